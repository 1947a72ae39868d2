#include "common/FuzzSupport.h"

#include <app/ApplicationServices.h>
#include <core/KestrovaText.h>
#include <pages/HTMLCreator.h>
#include <tabs/ContentRequest.h>
#include <tabs/KestrovaSchemeHandler.h>

#include <QCoreApplication>
#include <QList>
#include <QThreadPool>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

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

// The page builder the pages that need no library are written by. No library is open: the pages and
// images that need it are refused by their job, as when the library is gone.
void setUpOnce()
{
    static const bool done = [] {
        KestrovaText::initTextTables();
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

// One request of the program's scheme from a tab's page view with no tab behind it. The input is lines:
// the URL, then the method (GET when absent) and the initiating page (none when absent). The handler must
// answer it exactly once, at once or when its job is done.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    const QList<QByteArray> lines = Fuzz::bytes(data, size).split('\n');
    const QUrl url(QString::fromUtf8(lines.value(0)));
    const QByteArray method = lines.size() > 1 ? lines.at(1) : KestrovaSchemeHandler::GET;
    const QUrl initiator(QString::fromUtf8(lines.value(2)));
    return Fuzz::run([&] {
        FakeRequest request(method, url, initiator);
        KestrovaSchemeHandler handler(nullptr, nullptr);
        handler.handleContentRequest(&request);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (request.answers != 1) {
            fprintf(stderr, "Request answered %d times: %s\n", request.answers, qUtf8Printable(url.toString()));
            std::abort();
        }
    });
}
