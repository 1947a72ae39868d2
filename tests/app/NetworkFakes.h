/*
 * Lets a test decide, request by request, whether the web API client gets a prepared answer or
 * real network traffic. Managers made through scriptedFactory share one NetworkLog; createRequest
 * asks its script, then builds a CannedReply or hands over to Qt, and logs the outcome either way.
 * The script is looked up at every request, so a test may set or swap it after the managers exist.
 * Queued replies finish only while the event loop runs, which waitFor sees to.
 */
#pragma once

// Stand-ins for what the stand-in service cannot produce (a reply that fails with a given network error)
// and a network manager that records every request the web API client hands it.

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "common/MessageLog.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova::test {

// A reply with a fixed outcome, finished on the next turn of the event loop (or at once).
class CannedReply : public QNetworkReply
{
public:
    struct Answer
    {
        int status = 0; // no HTTP status when 0
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
    };

    CannedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, Answer answer,
                QObject *parent, bool finishNow = false)
        : QNetworkReply(parent)
        , m_answer(std::move(answer))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        // Unbuffered reads go straight to readData, which keeps m_offset the measure of what was
        // consumed.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Finishing inside the constructor emits no signals, as nobody can be connected yet; the
        // receiver has to check isFinished().
        if (finishNow)
            finish(false);
        else
            QMetaObject::invokeMethod(this, [this] { finish(true); }, Qt::QueuedConnection);
    }

    // Replaces the whole answer, so a cancelled reply shows no status, headers or body. The finish
    // still queued by the constructor then finds the reply finished and does nothing.
    void abort() override
    {
        if (isFinished())
            return;
        m_answer = Answer();
        m_answer.error = QNetworkReply::OperationCanceledError;
        m_answer.errorText = QStringLiteral("Operation canceled");
        finish(true);
    }

    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_body.size() - m_offset);
        // Before the finish 0 means that data may still come; afterwards -1 marks the end. A
        // finished body of 10 bytes read 4 at a time gives 4, 4, 2, then -1.
        if (count <= 0)
            return isFinished() ? -1 : 0;
        std::copy_n(m_body.constData() + m_offset, count, data);
        m_offset += count;
        return count;
    }

private:
    void finish(bool announce)
    {
        if (isFinished())
            return;
        // With status 0 the attribute stays unset, as for a connection that never got a response.
        if (m_answer.status > 0)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_answer.status);
        for (const auto &[name, value] : std::as_const(m_answer.headers))
            setRawHeader(name, value);
        m_body = m_answer.body;
        if (m_answer.error != QNetworkReply::NoError)
            setError(m_answer.error, m_answer.errorText);
        // All state is in place before the first signal, so a slot on any of them already sees the
        // complete, finished reply.
        setFinished(true);
        if (!announce)
            return;
        emit metaDataChanged();
        if (!m_body.isEmpty()) {
            emit readyRead();
            emit downloadProgress(m_body.size(), m_body.size());
        }
        if (m_answer.error != QNetworkReply::NoError)
            emit errorOccurred(m_answer.error);
        emit finished();
    }

    Answer m_answer;
    QByteArray m_body;
    qint64 m_offset = 0;
};

// What one network manager family was asked to do.
struct NetworkLog
{
    struct Sent
    {
        QNetworkAccessManager::Operation operation;
        QNetworkRequest request;
        QByteArray verb;
        // Becomes null once the reply is deleted; the log owns no replies.
        QPointer<QNetworkReply> reply;
    };

    QList<Sent> sent;
    QList<QPointer<QNetworkAccessManager>> managers;
    // A canned answer for a request; none = sent for real.
    std::function<std::optional<CannedReply::Answer>(const QNetworkRequest &)> script;

    QStringList paths() const
    {
        QStringList result;
        for (const Sent &entry : sent)
            result << entry.request.url().path();
        return result;
    }
};

class ScriptedNetworkManager : public QNetworkAccessManager
{
public:
    ScriptedNetworkManager(std::shared_ptr<NetworkLog> log, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_log(std::move(log))
    {
        setProxy(QNetworkProxy::NoProxy);
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override
    {
        std::optional<CannedReply::Answer> answer = m_log->script ? m_log->script(request) : std::nullopt;
        // A canned answer leaves outgoingData unread.
        QNetworkReply *reply = answer ? new CannedReply(operation, request, *answer, this)
                                      : QNetworkAccessManager::createRequest(operation, request, outgoingData);
        m_log->sent.append({operation, request, request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray(),
                            reply});
        return reply;
    }

private:
    std::shared_ptr<NetworkLog> m_log;
};

inline std::function<QNetworkAccessManager *(QObject *)> scriptedFactory(const std::shared_ptr<NetworkLog> &log)
{
    // The captured pointer keeps the log alive as long as the factory exists; the managers belong
    // to the parent they are given.
    return [log](QObject *parent) {
        auto *manager = new ScriptedNetworkManager(log, parent);
        log->managers.append(manager);
        return manager;
    };
}

// The stored envelope of a request, once it has arrived (null when it did not in time).
inline KestrovaAPIResult *waitFor(const KestrovaAPI &api, int id, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!api.getResult(id) && !deadline.hasExpired())
        QTest::qWait(5);
    // Looks once more, so a result that came during the last wait still counts.
    return api.getResult(id);
}

} // namespace kestrova::test
