#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

// One reconnect policy shared by every keyed request of a library update: a request that failed in a way a
// new connection may cure is re-sent after a common pause, and a request that keeps failing ends the update
// instead of hammering the service. The policy only counts and waits; the requests themselves, the state
// checks and the messages belong to the update worker. Lives on the worker's thread.
class UpdateConnectionRetry : public QObject
{
public:
    struct RetryDecision
    {
        bool scheduled = false;
        // The attempt the re-sent request will be, counting the first request as attempt 1.
        int attempt = 0;
        int delayMs = 0;
    };

    UpdateConnectionRetry(QObject *parent, int interval);
    ~UpdateConnectionRetry() override;

    // While the key already waits, the waiting action stays and the failure is not counted again, so a burst
    // of failures of one request uses up a single attempt.
    RetryDecision schedule(const QString &key, const std::function<void()> &action);
    void succeeded(const QString &key);
    void clear();
    bool hasPending() const;

    // The reply's network error as the policy judges it: aborts that the client made to recover a stalled
    // connection, or that nobody asked for (its transfer time-out), are time-outs.
    static QNetworkReply::NetworkError networkError(const QNetworkReply &reply);
    static bool isRetryableFailure(const QNetworkReply &reply);
    static bool isSuccess(const QNetworkReply &reply);

    // The user texts of a connection failure; the network error is the one networkError() gives.
    static QString connectionMessage(int httpStatus, QNetworkReply::NetworkError error);
    static QString retryText(int delayMs, int attempt);
    static QString giveUpText();

private:
    void runPending();

    QTimer m_timer;
    int m_interval;
    std::map<QString, int> m_attempts;
    std::map<QString, std::function<void()>> m_pending;
};

// The usual wait, in ms, of a rate limit answer that names none, or none that can be read.
constexpr int g_retryAfterFallbackMs = 60000;

// How long to wait, in ms, for a "Retry-After" header value (delay seconds or an HTTP date) received at
// nowMs since the epoch: at least 1000, at most INT_MAX, fallbackMs for a value that is neither (an empty one
// too).
int retryAfterDelay(const QByteArray &value, qint64 nowMs, int fallbackMs = g_retryAfterFallbackMs);
// When the reply turned its request away as too many (429), how long it asks to wait, in ms: its "Retry-After"
// as retryAfterDelay reads it, received at nowMs. Empty for any other reply.
std::optional<int> rateLimitDelay(const QNetworkReply *reply, qint64 nowMs, int fallbackMs = g_retryAfterFallbackMs);
