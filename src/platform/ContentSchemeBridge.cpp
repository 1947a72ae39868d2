#include "platform/ContentSchemeBridge.h"

#include "platform/NavigationPolicy.h"

#include "tabs/ContentRequest.h"
#include "tabs/KestrovaSchemeHandler.h"

#include <QBuffer>

#include <algorithm>

namespace {

// One request job of the engine as the content-scheme handler sees it. The first answer takes the job, so
// a second answer, or one after the engine has deleted the job, does nothing.
class EngineContentRequest : public ContentRequest
{
public:
    explicit EngineContentRequest(QWebEngineUrlRequestJob *job)
        : ContentRequest(job)
        , m_job(job)
    {
    }

    QByteArray requestMethod() const override { return m_job ? m_job->requestMethod() : QByteArray(); }
    QUrl requestUrl() const override { return m_job ? m_job->requestUrl() : QUrl(); }
    // The engine names the origin of the page that made the request; a navigation the program itself
    // started has none.
    QUrl initiator() const override { return m_job ? m_job->initiator() : QUrl(); }

    void reply(const QByteArray &mimeType, const QByteArray &data) override
    {
        QWebEngineUrlRequestJob *job = take();
        if (!job)
            return;
        // The engine reads the buffer after this returns; the job keeps it alive as long as it reads.
        auto *buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mimeType, buffer);
    }

    void redirect(const QUrl &url) override
    {
        if (QWebEngineUrlRequestJob *job = take())
            job->redirect(url);
    }

    void fail(int error) override
    {
        if (QWebEngineUrlRequestJob *job = take())
            job->fail(ContentSchemeBridge::jobError(error));
    }

private:
    QWebEngineUrlRequestJob *take()
    {
        QWebEngineUrlRequestJob *job = m_job;
        m_job = nullptr;
        return job;
    }

    QPointer<QWebEngineUrlRequestJob> m_job;
};

std::function<void(const QUrl &)> g_requestObserver;

} // namespace

ContentSchemeBridge::ContentSchemeBridge(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

ContentSchemeBridge::~ContentSchemeBridge() = default;

KestrovaSchemeHandler *ContentSchemeBridge::handler() const
{
    return m_handler;
}

void ContentSchemeBridge::setHandler(KestrovaSchemeHandler *handler)
{
    m_handler = handler;
}

void ContentSchemeBridge::setViewHandler(const QObject *view, KestrovaSchemeHandler *handler)
{
    m_views.insert(view, handler);
}

void ContentSchemeBridge::expectPage(const QObject *view, const QUrl &url, bool mainFrame)
{
    // A view waits for one main page at a time; a page it no longer waits for must not take another view's.
    if (mainFrame)
        dropExpected(view);
    m_expected.push_back({view, NavigationPolicy::engineAddress(url)});
}

void ContentSchemeBridge::forgetView(const QObject *view)
{
    dropExpected(view);
    m_views.remove(view);
}

void ContentSchemeBridge::dropExpected(const QObject *view)
{
    std::erase_if(m_expected, [view](const Expected &expected) { return expected.view == view; });
}

bool ContentSchemeBridge::expects(const QObject *view, const QUrl &url) const
{
    const QUrl key = NavigationPolicy::engineAddress(url);
    return std::any_of(m_expected.begin(), m_expected.end(),
                       [&](const Expected &expected) { return expected.view == view && expected.url == key; });
}

KestrovaSchemeHandler *ContentSchemeBridge::route(const QUrl &url, bool *announced)
{
    const QUrl key = NavigationPolicy::engineAddress(url);
    // The view that announced the page first is the first to ask for it.
    const auto found = std::find_if(m_expected.begin(), m_expected.end(),
                                    [&](const Expected &expected) { return expected.url == key; });
    *announced = found != m_expected.end();
    if (!*announced)
        return m_handler;
    const QObject *view = found->view;
    m_expected.erase(found);
    return m_views.value(view);
}

void ContentSchemeBridge::setRequestObserver(std::function<void(const QUrl &)> observer)
{
    g_requestObserver = std::move(observer);
}

void ContentSchemeBridge::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (g_requestObserver)
        g_requestObserver(job->requestUrl());
    bool announced = false;
    KestrovaSchemeHandler *handler = route(job->requestUrl(), &announced);
    if (!handler) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    handler->handleContentRequest(new EngineContentRequest(job));
}

QWebEngineUrlRequestJob::Error ContentSchemeBridge::jobError(int code)
{
    switch (code) {
    case ContentRequest::RequestDenied:
        return QWebEngineUrlRequestJob::RequestDenied;
    case ContentRequest::UrlNotFound:
        return QWebEngineUrlRequestJob::UrlNotFound;
    case ContentRequest::UrlInvalid:
        return QWebEngineUrlRequestJob::UrlInvalid;
    case ContentRequest::RequestFailed:
    default:
        return QWebEngineUrlRequestJob::RequestFailed;
    }
}
