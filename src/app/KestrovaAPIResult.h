#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QNetworkReply;

// One finished reply of the web service: the network outcome, the whole body and, parsed on first use, the
// JSON envelope the service wraps around every answer.
class KestrovaAPIResult : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id CONSTANT)

public:
    explicit KestrovaAPIResult(QObject *parent = nullptr);
    // Takes the reply over as its child and reads its whole body now.
    KestrovaAPIResult(QNetworkReply *reply, int id, qint64 time, QObject *parent);

    int id() const { return m_id; }
    // Milliseconds since the epoch when the reply finished.
    qint64 time() const { return m_time; }
    // Null when there is none or it was destroyed.
    QNetworkReply *reply() const { return m_reply; }
    const QByteArray &body() const { return m_body; }

    QJsonObject jsonObject() const;

    bool isHttpError() const;
    QString getHttpError() const;
    int getHttpErrorCode() const;

    Q_INVOKABLE bool isSuccess() const;
    QString getMessage() const;
    Q_INVOKABLE QString getCode() const;
    QVariantMap getErrors() const;
    Q_INVOKABLE QString getErrorText() const;
    QJsonValue getData() const;
    QVariantMap dataToMap() const;
    QVariantList dataToList() const;
    Q_INVOKABLE QString getToken() const;
    QByteArray getDataHash() const;

    static QByteArray getDataHash(const QJsonObject &object);
    static QByteArray getDataHash(const QJsonArray &array);

private slots:
    void replyDestroyed();

private:
    static QByteArray hashOfCompactJson(const QByteArray &json);

    QNetworkReply *m_reply = nullptr;
    mutable QJsonObject m_object;
    qint64 m_time = 0;
    int m_id = 0;
    QByteArray m_body;
};
