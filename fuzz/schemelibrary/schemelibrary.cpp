#include "common/FuzzSupport.h"

#include <ThreadLibrary.h>

#include <app/ApplicationServices.h>
#include <pages/HTMLCreator.h>
#include <pages/UrlCreatorImpl.h>
#include <tabs/ContentRequest.h>
#include <tabs/FTSearchPageStatus.h>
#include <tabs/FavoritesPageStatus.h>
#include <tabs/GlossarySearchPageStatus.h>
#include <tabs/KestrovaSchemeHandler.h>
#include <tabs/TabStatus.h>
#include <tabs/TabStatusMngr.h>
#include <tabs/WBWSearchPageStatus.h>

#include <QCoreApplication>
#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

bool Fuzz::needsGuiApplication()
{
    return true;
}

namespace {

// Stands in for the page view's request and counts its answers.
class FakeRequest : public ContentRequest
{
public:
    FakeRequest(const QByteArray &method, const QUrl &url, const QUrl &initiator)
        : m_method(method)
        , m_url(url)
        , m_initiator(initiator)
    {
    }

    QByteArray requestMethod() const override { return m_method; }
    QUrl requestUrl() const override { return m_url; }
    QUrl initiator() const override { return m_initiator; }
    void reply(const QByteArray &, const QByteArray &) override { ++answers; }
    void redirect(const QUrl &) override { ++answers; }
    void fail(int) override { ++answers; }

    int answers = 0;

private:
    QByteArray m_method;
    QUrl m_url;
    QUrl m_initiator;
};

// The program after a sign-in: the hand-made library (books in three languages, covers, people, favourites),
// the registry of tabs and the page builder.
struct Library
{
    Library()
    {
        ApplicationServices::setTabStatusMngr(&tabs);
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    }

    ThreadLibrary library;
    TabStatusMngr tabs;
};

// The page state a tab holds while it shows a page of the address's kind, as its page logic makes it; none
// for the pages that keep no state of their own.
PageStatus *pageStateFor(const QUrl &url)
{
    switch (UrlCreatorImpl::queryTypeFromString(url.host().section(QLatin1Char('.'), 0, 0))) {
    case UrlCreator::FTSearch:
        return new FTSearchPageStatus;
    case UrlCreator::WBWSearch:
        return new WBWSearchPageStatus;
    case UrlCreator::GlossarySearch:
        return new GlossarySearchPageStatus;
    case UrlCreator::Favorites:
        return new FavoritesPageStatus;
    case UrlCreator::FavoritesSearch:
        return new FavoritesSearchPageStatus;
    default:
        return nullptr;
    }
}

} // namespace

// One request of the program's scheme from the page view of an open tab, with the library open behind it:
// book pages, covers and photographs read from the library, search pages reach their page state. The input is
// lines as for the scheme request without a tab: the URL, then the method (GET when absent) and the initiating
// page (none when absent). The handler must answer exactly once, at once or when its job is done.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run, as the program keeps its library open.
    static Library *library = new Library;
    Q_UNUSED(library);
    const QList<QByteArray> lines = Fuzz::bytes(data, size).split('\n');
    const QUrl url(QString::fromUtf8(lines.value(0)));
    const QByteArray method = lines.size() > 1 ? lines.at(1) : KestrovaSchemeHandler::GET;
    const QUrl initiator(QString::fromUtf8(lines.value(2)));
    return Fuzz::run([&] {
        TabStatus tab;
        std::unique_ptr<PageStatus> page(pageStateFor(url));
        if (page) {
            page->setTabStatus(&tab);
            tab.setPageStatus(page.get());
            page->initialize();
        }
        FakeRequest request(method, url, initiator);
        {
            KestrovaSchemeHandler handler(&tab, nullptr);
            handler.handleContentRequest(&request);
            // A job may answer through the page state on this thread, which may start another job.
            do {
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::processEvents();
            } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
        }
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (request.answers != 1) {
            fprintf(stderr, "Request answered %d times: %s\n", request.answers, qUtf8Printable(url.toString()));
            std::abort();
        }
    });
}
