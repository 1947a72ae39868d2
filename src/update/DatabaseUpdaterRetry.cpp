// The update worker's side of the connection retries: which request a failed reply belongs to, and what
// re-sends it.

#include "update/DatabaseUpdaterPrivate.h"

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "update/UpdateConnectionRetry.h"

#include <QNetworkReply>

// The state is checked when the action runs, not when it is queued: by then the update may have
// been rejected or have left LoadingCatalogs. The references let sendCatalog work on the updater's
// own request id and loaded flag.
void DatabaseUpdaterPrivate::retryCatalog(int &requestId, bool &loaded, const char *path)
{
    if (!m_rejected && m_status == LoadingCatalogs)
        sendCatalog(requestId, loaded, path);
}

// True means the failed reply was dealt with here and its result is gone from m_api. False leaves
// the result in place: it has no reply, the current stage does not know its id, or it is no
// retryable failure.
bool DatabaseUpdaterPrivate::deferConnectionFailure(int requestId)
{
    KestrovaAPIResult *result = m_api->getResult(requestId);
    if (!result || !result->reply())
        return false;

    QString key;
    std::function<void()> action;
    if (m_status == LoadingCatalogs) {
        if (requestId == m_categoriesRequest) {
            key = QStringLiteral("categories");
            action = [this] { retryCatalog(m_categoriesRequest, m_state.categoriesLoaded, "/base/categories"); };
        } else if (requestId == m_personsRequest) {
            key = QStringLiteral("persons");
            action = [this] { retryCatalog(m_personsRequest, m_state.personsLoaded, "/base/persons"); };
        } else if (requestId == m_publishersRequest) {
            key = QStringLiteral("publishers");
            action = [this] { retryCatalog(m_publishersRequest, m_state.publishersLoaded, "/base/publishers"); };
        } else if (requestId == m_archiBooksRequest) {
            key = QStringLiteral("archibooks");
            action = [this] { retryCatalog(m_archiBooksRequest, m_state.archiBooksLoaded, "/base/archi_books"); };
        }
    } else if (m_status == LoadingBooks) {
        if (requestId == m_bookIdsRequest) {
            // Captured by value, so the retry asks for the same kind of list even if
            // availableIdsProcessed changes before it runs.
            const bool changedOnly = m_state.availableIdsProcessed;
            key = changedOnly ? QStringLiteral("changed-ids") : QStringLiteral("available-ids");
            action = [this, changedOnly] {
                if (!m_rejected && m_status == LoadingBooks)
                    loadBookIds(changedOnly);
            };
        } else {
            const auto entry = std::find_if(m_requestsInFlight.begin(), m_requestsInFlight.end(),
                                            [requestId](const auto &e) { return e.first == requestId; });
            if (entry != m_requestsInFlight.end()) {
                // The key uses the second number of the pair: request 7 paired with 120 gives
                // "book-120". The action does not carry that number; it calls loadBooks(-1).
                key = QStringLiteral("book-") + QString::number(entry->second);
                action = [this] {
                    if (!m_rejected && m_status == LoadingBooks)
                        loadBooks(-1);
                };
            }
        }
    }
    if (key.isEmpty())
        return false;

    // A request to be retried must stop counting as in flight. This is the test
    // deferConnectionReply makes first, so a success or a final failure keeps its entry when false
    // is returned.
    if (UpdateConnectionRetry::isRetryableFailure(*result->reply()) && key.startsWith(QLatin1String("book-"))) {
        const auto entry = std::find_if(m_requestsInFlight.begin(), m_requestsInFlight.end(),
                                        [requestId](const auto &e) { return e.first == requestId; });
        if (entry != m_requestsInFlight.end())
            m_requestsInFlight.erase(entry);
        else
            qWarning("Invalid id");
    }
    if (!deferConnectionReply(result->reply(), key, std::move(action)))
        return false;
    // Removed only now, because deferConnectionReply still reads the status and error from the
    // reply.
    m_api->removeResult(requestId);
    return true;
}

bool DatabaseUpdaterPrivate::deferConnectionReply(QNetworkReply *reply, const QString &key,
                                                  std::function<void()> action)
{
    // Only a success is reported for the key; a failure that is not retryable leaves the key's
    // record untouched.
    if (!UpdateConnectionRetry::isRetryableFailure(*reply)) {
        if (UpdateConnectionRetry::isSuccess(*reply))
            m_connectionRetry->succeeded(key);
        return false;
    }
    const UpdateConnectionRetry::RetryDecision decision = m_connectionRetry->schedule(key, std::move(action));
    // The status is 0 when no HTTP answer arrived at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString message = UpdateConnectionRetry::connectionMessage(status, UpdateConnectionRetry::networkError(*reply));
    saveStatus(true);
    // Giving up ends the update as Failed here, so true is returned on both paths.
    if (decision.scheduled)
        setErrorText(message + QLatin1Char('\n') + UpdateConnectionRetry::retryText(decision.delayMs, decision.attempt));
    else
        completeUpdate(Failed, message + QLatin1Char('\n') + UpdateConnectionRetry::giveUpText());
    return true;
}
