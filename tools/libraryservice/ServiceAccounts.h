#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <vector>

// One account of the stand-in service, as "/auth/login" and "/user" describe it.
struct ServiceAccount
{
    int id = 0;
    QString email;
    QString name;
    QString lastName;
    QString spiritualName;
    QString subscribeLevel;
    bool aiAccess = false;
    // Kept only for the entry marked "demo", so the run command can tell a new user how to sign in.
    QString demoPassword;

    // The user object with exactly the keys the program reads.
    QJsonObject toUserJson() const;
};

// The accounts of a small JSON config file. Passwords never stay in memory: each is replaced on load by a
// salted PBKDF2 digest, and sign-in compares digests in constant time.
class ServiceAccounts
{
public:
    ServiceAccounts() = default;

    // Throws Exception with a reason when the text is not a valid config.
    static ServiceAccounts fromJson(const QByteArray &json);
    static ServiceAccounts load(const QString &path);
    // The built-in config with the demo account.
    static ServiceAccounts demo();

    // Null when the e-mail (trimmed, any letter case) is unknown or the password does not match.
    const ServiceAccount *authenticate(const QString &email, const QString &password) const;
    const ServiceAccount *byId(int id) const;
    // The demo account, or null when the config marks none.
    const ServiceAccount *demoAccount() const;

    QList<ServiceAccount> accounts() const;

private:
    struct Entry
    {
        ServiceAccount account;
        QByteArray salt;
        QByteArray digest;
    };

    static QByteArray digest(const QString &password, const QByteArray &salt);

    std::vector<Entry> m_entries;
};
