#pragma once

#include "core/User.h"

#include <QObject>
#include <QString>

#include <memory>

class KestrovaAPIResult;

// The signed-in account as QML and the program see it. Every setter signals only a real change.
class UserObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString lastName READ lastName WRITE setLastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString spiritualName READ spiritualName WRITE setSpiritualName NOTIFY spiritualNameChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString subscribeLevel READ subscribeLevel WRITE setSubscribeLevel NOTIFY subscribeLevelChanged)
    Q_PROPERTY(bool aiAccess READ aiAccess WRITE setAiAccess NOTIFY aiAccessChanged)

public:
    explicit UserObject(QObject *parent = nullptr);

    int id() const { return m_id; }
    QString name() const { return m_name; }
    QString lastName() const { return m_lastName; }
    QString spiritualName() const { return m_spiritualName; }
    QString email() const { return m_email; }
    QString subscribeLevel() const { return m_subscribeLevel; }
    bool aiAccess() const { return m_aiAccess; }

    void setId(int id);
    void setName(const QString &name);
    void setLastName(const QString &lastName);
    void setSpiritualName(const QString &spiritualName);
    void setEmail(const QString &email);
    void setSubscribeLevel(const QString &subscribeLevel);
    void setAiAccess(bool aiAccess);

    Q_INVOKABLE void clear();
    // Reads the user from the reply's "data" object.
    Q_INVOKABLE void fromResult(KestrovaAPIResult *result);
    void fromUser(const std::shared_ptr<const User> &user);
    std::shared_ptr<User> toUser() const;

signals:
    void idChanged();
    void nameChanged();
    void lastNameChanged();
    void spiritualNameChanged();
    void emailChanged();
    void subscribeLevelChanged();
    void aiAccessChanged();

private:
    int m_id = 0;
    QString m_name;
    QString m_lastName;
    QString m_spiritualName;
    QString m_email;
    QString m_subscribeLevel;
    bool m_aiAccess = false;
};
