#include "app/UserObject.h"

#include "app/KestrovaAPIResult.h"
#include "core/PropertyChange.h"

#include <QJsonObject>
#include <QtDebug>

UserObject::UserObject(QObject *parent)
    : QObject(parent)
{
}

void UserObject::setId(int id)
{
    assignAndNotify(this, m_id, id, &UserObject::idChanged);
}

void UserObject::setName(const QString &name)
{
    assignAndNotify(this, m_name, name, &UserObject::nameChanged);
}

void UserObject::setLastName(const QString &lastName)
{
    assignAndNotify(this, m_lastName, lastName, &UserObject::lastNameChanged);
}

void UserObject::setSpiritualName(const QString &spiritualName)
{
    assignAndNotify(this, m_spiritualName, spiritualName, &UserObject::spiritualNameChanged);
}

void UserObject::setEmail(const QString &email)
{
    assignAndNotify(this, m_email, email, &UserObject::emailChanged);
}

void UserObject::setSubscribeLevel(const QString &subscribeLevel)
{
    assignAndNotify(this, m_subscribeLevel, subscribeLevel, &UserObject::subscribeLevelChanged);
}

void UserObject::setAiAccess(bool aiAccess)
{
    assignAndNotify(this, m_aiAccess, aiAccess, &UserObject::aiAccessChanged);
}

void UserObject::clear()
{
    fromUser(std::make_shared<const User>());
}

void UserObject::fromResult(KestrovaAPIResult *result)
{
    // QML hands over whatever getResult gave, null for an unknown id.
    if (!result) {
        qWarning("UserObject::fromResult: no result");
        return;
    }
    auto user = std::make_shared<User>();
    user->fromJson(result->getData().toObject());
    fromUser(user);
}

void UserObject::fromUser(const std::shared_ptr<const User> &user)
{
    if (!user)
        return;
    // One field after the other: a handler of an early signal still sees the later fields old.
    setId(user->id);
    setName(user->name);
    setLastName(user->lastName);
    setSpiritualName(user->spiritualName);
    setEmail(user->email);
    setSubscribeLevel(user->subscribeLevel);
    setAiAccess(user->aiAccess);
}

std::shared_ptr<User> UserObject::toUser() const
{
    auto user = std::make_shared<User>();
    user->id = m_id;
    user->name = m_name;
    user->lastName = m_lastName;
    user->spiritualName = m_spiritualName;
    user->email = m_email;
    user->subscribeLevel = m_subscribeLevel;
    user->aiAccess = m_aiAccess;
    return user;
}
