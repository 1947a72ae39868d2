/*
 * Turns a finished network reply into values the caller can query without touching the network
 * again. The constructor copies the body out of the reply, and the envelope getters all go through
 * jsonObject(), which parses that copy when first asked. The error and token getters read the live
 * reply instead, so they lose their answers once it is destroyed, while the body and the JSON stay
 * available.
 */
#include "app/KestrovaAPIResult.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QtDebug>

KestrovaAPIResult::KestrovaAPIResult(QObject *parent)
    : QObject(parent)
{
}

KestrovaAPIResult::KestrovaAPIResult(QNetworkReply *reply, int id, qint64 time, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_time(time)
    , m_id(id)
{
    if (!m_reply)
        return;
    // From here the reply is deleted together with this result.
    m_reply->setParent(this);
    // An aborted reply is closed and has nothing to read.
    if (m_reply->isOpen())
        m_body = m_reply->readAll();
    // Clears the pointer if the reply is deleted first; otherwise the getters below would read a
    // dangling one.
    connect(m_reply, &QObject::destroyed, this, &KestrovaAPIResult::replyDestroyed);
}

QJsonObject KestrovaAPIResult::jsonObject() const
{
    // An empty object is parsed again on every call; only a non-empty one is kept.
    if (!m_object.isEmpty())
        return m_object;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(m_body, &error);
    // An empty or malformed body ends here: the warning is logged on every call and the caller
    // gets an empty object, so the getters fall back to their defaults.
    if (error.error != QJsonParseError::NoError) {
        qWarning("KestrovaAPIResult: Parse JSON error: %s", qUtf8Printable(error.errorString()));
        return m_object;
    }
    if (!document.isObject()) {
        qWarning("KestrovaAPIResult: root is not object");
        return m_object;
    }
    m_object = document.object();
    return m_object;
}

bool KestrovaAPIResult::isHttpError() const
{
    // A result without a reply counts as failed, although getHttpErrorCode() gives 0 and
    // getHttpError() an empty text for it.
    return !m_reply || m_reply->error() != QNetworkReply::NoError;
}

QString KestrovaAPIResult::getHttpError() const
{
    // The toolkit answers "Unknown error" for a reply that did not fail; that is no text to show.
    if (!m_reply || m_reply->error() == QNetworkReply::NoError)
        return QString();
    return m_reply->errorString();
}

int KestrovaAPIResult::getHttpErrorCode() const
{
    // This is Qt's NetworkError value, not the HTTP status: a 404 answer gives 203.
    return m_reply ? int(m_reply->error()) : 0;
}

bool KestrovaAPIResult::isSuccess() const
{
    const QJsonValue value = jsonObject().value(QLatin1String("success"));
    // Only a JSON true counts; 1 or "true" does not.
    return value.isBool() && value.toBool();
}

QString KestrovaAPIResult::getMessage() const
{
    return jsonObject().value(QLatin1String("message")).toString();
}

QString KestrovaAPIResult::getCode() const
{
    return jsonObject().value(QLatin1String("code")).toString();
}

QVariantMap KestrovaAPIResult::getErrors() const
{
    const QJsonValue value = jsonObject().value(QLatin1String("errors"));
    return value.isObject() ? value.toObject().toVariantMap() : QVariantMap();
}

QString KestrovaAPIResult::getErrorText() const
{
    // The service's own message wins over the network error text; with neither, the result is
    // empty.
    const QString message = getMessage();
    if (!message.isEmpty())
        return message;
    return getHttpError();
}

QJsonValue KestrovaAPIResult::getData() const
{
    // The local copy keeps the iterator below valid, as jsonObject() returns by value. A missing
    // "data" becomes Null, not Undefined.
    const QJsonObject object = jsonObject();
    const auto it = object.constFind(QLatin1String("data"));
    return it == object.constEnd() ? QJsonValue(QJsonValue::Null) : it.value();
}

QVariantMap KestrovaAPIResult::dataToMap() const
{
    const QJsonValue data = getData();
    return data.isObject() ? data.toObject().toVariantMap() : QVariantMap();
}

QVariantList KestrovaAPIResult::dataToList() const
{
    const QJsonValue data = getData();
    return data.isArray() ? data.toArray().toVariantList() : QVariantList();
}

QString KestrovaAPIResult::getToken() const
{
    if (!m_reply || !m_reply->hasRawHeader("api-token"))
        return QString();
    return QString::fromUtf8(m_reply->rawHeader("api-token"));
}

QByteArray KestrovaAPIResult::getDataHash() const
{
    const QJsonValue data = getData();
    if (data.isNull() || data.isUndefined())
        return QByteArray();
    if (data.isObject())
        return getDataHash(data.toObject());
    if (data.isArray())
        return getDataHash(data.toArray());
    // Reached for a bare string, number or boolean, such as "data": 5.
    qWarning("KestrovaAPIResult::getDataHash: Invalid data");
    return QByteArray();
}

QByteArray KestrovaAPIResult::getDataHash(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the order in which the service sent them does not
    // change the hash. An empty object still hashes its two characters, {}.
    return hashOfCompactJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray KestrovaAPIResult::getDataHash(const QJsonArray &array)
{
    return hashOfCompactJson(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QByteArray KestrovaAPIResult::hashOfCompactJson(const QByteArray &json)
{
    if (json.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(json, QCryptographicHash::Md5);
}

void KestrovaAPIResult::replyDestroyed()
{
    m_reply = nullptr;
    qWarning("KestrovaAPIResult::replyDestroyed");
}
