#include "common/FuzzSupport.h"
#include "common/SchemeRequest.h"

#include <ThreadLibrary.h>

#include <app/ApplicationServices.h>
#include <pages/HTMLCreator.h>
#include <pages/UrlCreatorImpl.h>
#include <tabs/FTSearchPageStatus.h>
#include <tabs/FavoritesPageStatus.h>
#include <tabs/GlossarySearchPageStatus.h>
#include <tabs/KestrovaSchemeHandler.h>
#include <tabs/TabStatus.h>
#include <tabs/TabStatusMngr.h>
#include <tabs/WBWSearchPageStatus.h>

#include <QCoreApplication>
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
// lines as for the scheme request without a tab. The handler must answer exactly once, at once or when its job
// is done.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run, as the program keeps its library open.
    static Library *library = new Library;
    Q_UNUSED(library);
    return Fuzz::run([&] {
        Fuzz::SchemeRequest request(data, size);
        TabStatus tab;
        std::unique_ptr<PageStatus> page(pageStateFor(request.requestUrl()));
        if (page) {
            page->setTabStatus(&tab);
            tab.setPageStatus(page.get());
            page->initialize();
        }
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
            fprintf(stderr, "Request answered %d times: %s\n", request.answers,
                    qUtf8Printable(request.requestUrl().toString()));
            std::abort();
        }
    });
}
