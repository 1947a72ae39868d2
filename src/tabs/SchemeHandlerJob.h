#pragma once

#include "pages/UrlCreatorImpl.h"
#include "tabs/ContentRequest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRunnable>

#include <functional>
#include <tuple>

// One request of the content scheme whose page or image needs the library: the body builds it on a pool
// thread, and the answer goes back to the request on the job's own (GUI) thread. The job deletes itself
// once it has answered; the pool does not delete it.
class SchemeHandlerJob : public QObject, public QRunnable
{
    Q_OBJECT

public:
    // Returns the MIME type and the bytes of the answer; runs on a pool thread.
    using Body = std::function<std::tuple<QByteArray, QByteArray>(const UrlCreatorImpl &address)>;

    SchemeHandlerJob(ContentRequest *request, const UrlCreatorImpl &address, const Body &body,
                     QObject *parent = nullptr);
    ~SchemeHandlerJob() override;

    void run() override;

    static void reply(ContentRequest *request, const QByteArray &mimeType, const QByteArray &data);

private slots:
    void finished();

private:
    // Written by run before finished is queued, read by finished after it arrives.
    QPointer<ContentRequest> m_request;
    UrlCreatorImpl m_address;
    Body m_body;
    QByteArray m_mimeType;
    QByteArray m_data;
    int m_error = ContentRequest::RequestFailed;
    bool m_failed = false;
};
