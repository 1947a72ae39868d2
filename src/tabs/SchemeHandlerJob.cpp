#include "tabs/SchemeHandlerJob.h"

#include "core/HandOver.h"
#include "tabs/SchemeHandlerException.h"

#include <QMetaObject>

#include <exception>

SchemeHandlerJob::SchemeHandlerJob(ContentRequest *request, const UrlCreatorImpl &address, const Body &body,
                                   QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_address(address)
    , m_body(body)
{
    setAutoDelete(false);
    // Made on the GUI thread and run on a pool thread, which Qt's pool hands it to out of the thread checker's
    // sight.
    HandOver::send(this);
}

SchemeHandlerJob::~SchemeHandlerJob() = default;

void SchemeHandlerJob::run()
{
    HandOver::receive(this);
    try {
        std::tie(m_mimeType, m_data) = m_body(m_address);
    } catch (const SchemeHandlerException &e) {
        qWarning("SchemeHandlerJob: Handle request error: %s", e.what());
        m_error = e.error();
        m_failed = true;
    } catch (const std::exception &e) {
        qWarning("SchemeHandlerJob: Handle request error: %s", e.what());
        m_error = ContentRequest::RequestFailed;
        m_failed = true;
    }
    // The last touch of the job on this thread: finished may delete it as soon as it runs.
    QMetaObject::invokeMethod(this, HandOver::carried([this] { finished(); }), Qt::QueuedConnection);
}

void SchemeHandlerJob::reply(ContentRequest *request, const QByteArray &mimeType, const QByteArray &data)
{
    request->reply(mimeType, data);
}

void SchemeHandlerJob::finished()
{
    if (!m_request)
        qWarning("SchemeHandlerJob: job=0");
    else if (m_failed)
        m_request->fail(m_error);
    else
        reply(m_request, m_mimeType, m_data);
    deleteLater();
}
