#include "platform/ContentSchemeBridge.h"

#include "tabs/ContentRequest.h"
#include "tabs/KestrovaSchemeHandler.h"

#include <QBuffer>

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

void ContentSchemeBridge::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (!m_handler) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    m_handler->handleContentRequest(new EngineContentRequest(job));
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
