/*
 * Counts failures per request key and re-sends the waiting requests together from one single-shot
 * timer. A caller judges a reply with isRetryableFailure, hands schedule the key and the action
 * that repeats the request, and calls succeeded once the key gets through. m_pending is emptied at
 * each round, while m_attempts lasts across rounds until succeeded or clear, which is what lets a
 * key run out of attempts. The two free functions at the end work apart from the timer and only
 * compute the wait that a 429 answer asks for.
 */
#include "update/UpdateConnectionRetry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkRequest>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// retryText and giveUpText spell out this 10 in their wording, so the number and both texts must
// change together.
const int g_maxAttempts = 10;

// Gives 0 when no HTTP answer arrived, which the callers' comparisons with 400 treat as no HTTP
// error.
int httpStatus(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A 429 is left out here because rateLimitDelay gives it a wait of its own; other refusals such as
// 404 would only be repeated by a new request.
bool isRetryableStatus(int status)
{
    return status == 408 || status == 502 || status == 503 || status == 504;
}

// OperationCanceledError falls to the default, so the error has to pass through networkError
// first, which turns unwanted aborts into time-outs.
bool isRetryableNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ContentReSendError:
        return true;
    default:
        return false;
    }
}

// Whole seconds for the user, rounded up so that a wait is never announced shorter than it is.
qint64 wholeSeconds(int delayMs)
{
    // 3000 gives 3, 3001 gives 4 and 0 gives 1. The sum is made in 64 bits because a delay near
    // INT_MAX would overflow an int.
    return std::max<qint64>(1, (qint64(delayMs) + 999) / 1000);
}

// Qt's RFC 2822 reader knows numeric zones only, while HTTP dates always end in "GMT"; the two mean the same.
QString withNumericGmt(QString date)
{
    qsizetype end = date.size();
    while (end > 0 && date.at(end - 1).isSpace())
        --end;
    // "10:00:00 GMT" becomes "10:00:00 +0000". The space before the zone is required, so a longer
    // word that ends in these letters stays as it is.
    if (end >= 4 && QStringView(date).sliced(end - 3, 3) == u"GMT" && date.at(end - 4).isSpace())
        date.replace(end - 3, 3, QStringLiteral("+0000"));
    return date;
}

} // namespace

// An interval below 2, zero and negatives included, becomes 1 ms.
UpdateConnectionRetry::UpdateConnectionRetry(QObject *parent, int interval)
    : QObject(parent)
    // A child, so that the timer follows the policy when its owner is moved to the worker's thread.
    , m_timer(this)
    , m_interval(interval < 2 ? 1 : interval)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { runPending(); });
}

UpdateConnectionRetry::~UpdateConnectionRetry() = default;

// Ends in one of three ways: the key already waits and gets the same answer again, its attempts
// are used up, or the action is stored and the common timer set.
UpdateConnectionRetry::RetryDecision UpdateConnectionRetry::schedule(const QString &key,
                                                                     const std::function<void()> &action)
{
    const auto delay = [this] {
        // remainingTime is -1 for a stopped timer and 0 for an overdue one; both are reported as
        // 1.
        const int remaining = m_timer.remainingTime();
        return remaining < 2 ? 1 : remaining;
    };

    if (m_pending.count(key)) {
        const auto counted = m_attempts.find(key);
        return {true, (counted == m_attempts.end() ? 0 : counted->second) + 1, delay()};
    }

    int &count = m_attempts[key];
    const int previous = count;
    count = previous + 1;
    // The first failure finds previous at 0 and announces attempt 2, the ninth finds 8 and
    // announces attempt 10, and the tenth finds 9 and gives up. The count is kept, so the key is
    // refused again until succeeded or clear removes it.
    if (previous > g_maxAttempts - 2)
        return {false, g_maxAttempts, 0};

    m_pending[key] = action;
    // Every newly failed request moves the common firing time to a full interval from now, so requests that
    // fail close together are re-sent together once the connection has had a full pause.
    if (!m_timer.isActive() || m_timer.remainingTime() < m_interval)
        m_timer.start(m_interval);
    return {true, previous + 2, delay()};
}

void UpdateConnectionRetry::succeeded(const QString &key)
{
    // Only the count goes; an action still waiting under this key is not withdrawn.
    m_attempts.erase(key);
}

void UpdateConnectionRetry::clear()
{
    m_timer.stop();
    m_attempts.clear();
    m_pending.clear();
}

bool UpdateConnectionRetry::hasPending() const
{
    return !m_pending.empty();
}

void UpdateConnectionRetry::runPending()
{
    // Taken out first: an action may fail at once and schedule its key again, or end the update and clear
    // the policy, while the others of this round still have to run.
    const std::map<QString, std::function<void()>> actions = std::exchange(m_pending, {});
    // A key that fails again during this loop is no longer in m_pending, so it counts as a new
    // failure and waits for the next round.
    for (const auto &[key, action] : actions) {
        // Calling an empty std::function would throw and cut off the remaining actions.
        if (action)
            action();
    }
}

QNetworkReply::NetworkError UpdateConnectionRetry::networkError(const QNetworkReply &reply)
{
    if (reply.property("KAPI_connectionRecovery").toBool())
        return QNetworkReply::TimeoutError;
    // An abort marked KAPI_cancelled keeps its own error, which is not retryable, so a deliberate
    // stop is not undone by a reconnect.
    if (reply.error() == QNetworkReply::OperationCanceledError && !reply.property("KAPI_cancelled").toBool())
        return QNetworkReply::TimeoutError;
    return reply.error();
}

bool UpdateConnectionRetry::isRetryableFailure(const QNetworkReply &reply)
{
    // The status is judged first, since Qt also sets a network error for a failed status. A 200
    // whose body broke off passes on to the network error and can be retried.
    const int status = httpStatus(reply);
    if (status >= 400)
        return isRetryableStatus(status);
    return isRetryableNetworkError(networkError(reply));
}

// Not the opposite of isRetryableFailure: a 404 is neither a success nor worth another try.
bool UpdateConnectionRetry::isSuccess(const QNetworkReply &reply)
{
    return httpStatus(reply) < 400 && reply.error() == QNetworkReply::NoError;
}

QString UpdateConnectionRetry::connectionMessage(int httpStatus, QNetworkReply::NetworkError error)
{
    if (httpStatus >= 400)
        return QCoreApplication::translate("DatabaseUpdaterPrivate",
                                           "Сервер библиотеки временно недоступен (HTTP %1).")
            .arg(httpStatus);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return QCoreApplication::translate("DatabaseUpdaterPrivate", "Сервер библиотеки отклонил соединение.");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ContentReSendError:
        return QCoreApplication::translate("DatabaseUpdaterPrivate", "Соединение с сервером библиотеки оборвалось.");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return QCoreApplication::translate(
            "DatabaseUpdaterPrivate",
            "Не удалось найти сервер библиотеки. Проверьте подключение к интернету и DNS.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return QCoreApplication::translate(
            "DatabaseUpdaterPrivate",
            "Сервер библиотеки не ответил вовремя. Возможны проблемы с соединением или нагрузкой сервера.");
    default:
        return QCoreApplication::translate("DatabaseUpdaterPrivate",
                                           "Не удалось связаться с сервером библиотеки (сетевая ошибка %1). "
                                           "Проверьте подключение к интернету.")
            .arg(int(error));
    }
}

QString UpdateConnectionRetry::retryText(int delayMs, int attempt)
{
    // The order of the arg calls matters, as each fills the lowest open place: a delay of 2500 ms
    // and attempt 3 give 3 seconds, then 3.
    return QCoreApplication::translate("DatabaseUpdaterPrivate",
                                       "Повторное подключение через %1 с — попытка %2 из 10. "
                                       "Уже загруженные книги сохраняются.")
        .arg(wholeSeconds(delayMs))
        .arg(attempt);
}

QString UpdateConnectionRetry::giveUpText()
{
    return QCoreApplication::translate("DatabaseUpdaterPrivate",
                                       "Не удалось продолжить загрузку после 10 попыток. Загруженные книги и "
                                       "очередь оставшихся сохранены. Восстановите соединение и повторите "
                                       "обновление, чтобы продолжить загрузку.");
}

int retryAfterDelay(const QByteArray &value, qint64 nowMs, int fallbackMs)
{
    // 2147483 seconds, the longest wait whose milliseconds still fit an int.
    const qint64 maxSeconds = INT_MAX / 1000;
    qint64 ms = 0;
    const QByteArray trimmed = value.trimmed();
    const bool isSeconds = !trimmed.isEmpty() && std::all_of(trimmed.cbegin(), trimmed.cend(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (isSeconds) {
        qint64 seconds = 0;
        // Digit by digit, so that a number too long for any integer type still counts as too long a wait.
        for (const char c : trimmed) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > maxSeconds)
                return INT_MAX;
        }
        ms = seconds * 1000;
    } else {
        const QDateTime date = QDateTime::fromString(withNumericGmt(QString::fromLatin1(value)), Qt::RFC2822Date);
        // A date already past gives a negative wait, which the lower limit below raises to 1000.
        // The fallback goes through the same limits.
        ms = date.isValid() ? date.toMSecsSinceEpoch() - nowMs : fallbackMs;
    }
    if (ms <= 1000)
        return 1000;
    if (ms >= INT_MAX)
        return INT_MAX;
    return int(ms);
}

std::optional<int> rateLimitDelay(const QNetworkReply *reply, qint64 nowMs, int fallbackMs)
{
    if (!reply || httpStatus(*reply) != 429)
        return std::nullopt;
    // A missing header reads as an empty value and so yields the fallback; a 429 therefore gets a
    // wait in every case.
    return retryAfterDelay(reply->rawHeader("Retry-After"), nowMs, fallbackMs);
}
