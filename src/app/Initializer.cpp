/*
 * Requests the user once, compares the answer with the user already held, and reports the verdict
 * through finished(). The verdict starts as a match, and just a 401 or 403 status or a different
 * account turns it; other failures, such as a missing reply with status 0, leave it standing.
 */
#include "app/Initializer.h"

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/UserObject.h"
#include "core/User.h"

#include <QJsonObject>
#include <QNetworkReply>

namespace {

// Ids below 1 and blank emails never match, so two empty users don't count as one account.
bool sameAccount(const User &a, const User &b)
{
    return a.id >= 1 && a.id == b.id && !a.email.trimmed().isEmpty() && !b.email.trimmed().isEmpty()
           && a.email.trimmed().compare(b.email.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

Initializer::Initializer(bool loadUser, Kestrova *app)
    : QObject(app)
    , m_app(app)
{
    connect(m_app->api(), &KestrovaAPI::received, this, &Initializer::apiReceived);
    // Without a request, finished() is emitted inside the constructor, before the creator can
    // connect; isFinished() tells it afterwards.
    if (loadUser)
        m_requestId = m_app->api()->get(QStringLiteral("/user"));
    else
        finish();
}

void Initializer::apiReceived(int id)
{
    // The signal carries the ids of other requests too.
    if (id != m_requestId || m_isFinished)
        return;
    if (const KestrovaAPIResult *result = m_app->api()->getResult(id)) {
        const int status =
            result->reply() ? result->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (!result->isSuccess() && (status == 401 || status == 403)) {
            m_accountMatches = false;
            qWarning("Saved account session rejected; refusing cached library");
        } else if (!result->isSuccess()) {
            qWarning("Could not refresh saved account; opening only its cached library");
        } else {
            User fresh;
            fresh.fromJson(result->getData().toObject());
            const std::shared_ptr<User> known = m_app->user()->toUser();
            if (sameAccount(*known, fresh)) {
                m_app->user()->fromUser(std::make_shared<const User>(fresh));
                m_app->recordFreshAiAccess();
                // The earlier user was fetched before fromUser, so this saves only when the
                // refresh changed something.
                if (*m_app->user()->toUser() != *known)
                    m_app->saveUser();
            } else {
                qCritical("Restored token belongs to a different account; refusing the selected library");
                m_accountMatches = false;
            }
        }
        m_app->api()->removeResult(id);
    }
    finish();
}

void Initializer::finish()
{
    m_isFinished = true;
    qDebug("Initializer::finish");
    emit finished(m_accountMatches);
    deleteLater();
}
