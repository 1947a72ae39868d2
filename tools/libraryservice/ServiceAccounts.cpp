/*
 * Builds the account list from JSON and answers sign-in and lookup from it. Loading checks each
 * entry before adding it, so one bad entry throws and no partial list comes out. Sign-in finds the
 * entry by normalised e-mail, derives a digest from the offered password with that entry's salt,
 * and compares it with the stored one. The lookups return pointers into the list itself, so they
 * hold only while this object lives and its entries stay unchanged.
 */
#include "libraryservice/ServiceAccounts.h"

#include "core/Exception.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSet>

namespace {

// Enough to make a leaked digest costly to reverse, cheap enough for tests that sign in many times.
constexpr int digestIterations = 4096;
// In bytes, the full output of SHA-256.
constexpr int digestLength = 32;

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of all bytes and tests them once at the end, so the time taken
    // does not show where the first difference lies. The early return above concerns only the
    // length, which is the same for all digests made here.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray randomSalt()
{
    // Four 32-bit words from the system's generator give a 16-byte salt.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words);
}

// Used both for the duplicate check on load and for sign-in; the two must agree, or two entries
// could answer to one address.
QString normalisedEmail(const QString &email)
{
    return email.trimmed().toCaseFolded();
}

} // namespace

QJsonObject ServiceAccount::toUserJson() const
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"last_name", lastName},
                       {"spiritual_name", spiritualName},
                       {"email", email},
                       {"subscribe_level", subscribeLevel},
                       {"ai_access", aiAccess}};
}

// The result depends on the salt, the iteration count and the length, so an attempt matches only
// when all three are those used on load.
QByteArray ServiceAccounts::digest(const QString &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              digestIterations, digestLength);
}

ServiceAccounts ServiceAccounts::fromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Exception(QStringLiteral("Accounts config is not JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        throw Exception("Accounts config must be a JSON object");
    const QJsonObject root = document.object();

    ServiceAccounts result;
    QSet<int> ids;
    QSet<QString> emails;
    // A missing or non-array "accounts" yields no rounds here and ends in the exception after the
    // loop.
    for (const QJsonValue &value : root.value("accounts").toArray()) {
        const QJsonObject object = value.toObject();
        Entry entry;
        ServiceAccount &account = entry.account;
        // A missing id, or one that is not a whole number, reads as 0 and is refused below, as is
        // an entry that is not an object.
        account.id = object.value("id").toInt();
        account.email = object.value("email").toString().trimmed();
        account.name = object.value("name").toString();
        account.lastName = object.value("last_name").toString();
        account.spiritualName = object.value("spiritual_name").toString();
        account.subscribeLevel = object.value("subscribe_level").toString();
        account.aiAccess = object.value("ai_access").toBool();
        const QString password = object.value("password").toString();

        if (account.id < 1 || ids.contains(account.id))
            throw Exception(QStringLiteral("Accounts config: account ids must be distinct and at least 1 (%1)")
                                .arg(account.email));
        if (account.email.isEmpty() || emails.contains(normalisedEmail(account.email)))
            throw Exception(QStringLiteral("Accounts config: missing or repeated e-mail (id %1)").arg(account.id));
        if (password.isEmpty())
            throw Exception(QStringLiteral("Accounts config: %1 has no password").arg(account.email));
        if (object.value("demo").toBool())
            account.demoPassword = password;

        // Each entry gets a fresh salt, so equal passwords have different digests, and loading the
        // same config twice gives different ones too.
        entry.salt = randomSalt();
        entry.digest = digest(password, entry.salt);
        ids.insert(account.id);
        emails.insert(normalisedEmail(account.email));
        result.m_entries.push_back(std::move(entry));
    }
    if (result.m_entries.empty())
        throw Exception("Accounts config: \"accounts\" is missing or empty");
    return result;
}

ServiceAccounts ServiceAccounts::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the accounts config %1: %2").arg(path, file.errorString()));
    return fromJson(file.readAll());
}

ServiceAccounts ServiceAccounts::demo()
{
    // The ":/" prefix names a Qt resource built into the program, so no file on disk is needed.
    return load(QStringLiteral(":/libraryservice/demo-accounts.json"));
}

const ServiceAccount *ServiceAccounts::authenticate(const QString &email, const QString &password) const
{
    const QString wanted = normalisedEmail(email);
    const Entry *found = nullptr;
    // Runs through the whole list without stopping at a match; fromJson refuses repeated
    // addresses, so at most one entry fits.
    for (const Entry &entry : m_entries) {
        if (normalisedEmail(entry.account.email) == wanted)
            found = &entry;
    }
    // An unknown e-mail costs the same digest as a known one, so timing does not tell which addresses exist.
    static const QByteArray unknownSalt = randomSalt();
    const QByteArray attempt = digest(password, found ? found->salt : unknownSalt);
    if (!found || !constantTimeEquals(attempt, found->digest))
        return nullptr;
    return &found->account;
}

const ServiceAccount *ServiceAccounts::byId(int id) const
{
    for (const Entry &entry : m_entries) {
        if (entry.account.id == id)
            return &entry.account;
    }
    return nullptr;
}

const ServiceAccount *ServiceAccounts::demoAccount() const
{
    for (const Entry &entry : m_entries) {
        // A non-empty text is enough of a mark, since fromJson refuses empty passwords. With
        // several marked entries the first in config order wins.
        if (!entry.account.demoPassword.isEmpty())
            return &entry.account;
    }
    return nullptr;
}

// Returns copies of the accounts, which outlive this object and carry neither salt nor digest.
QList<ServiceAccount> ServiceAccounts::accounts() const
{
    QList<ServiceAccount> result;
    for (const Entry &entry : m_entries)
        result.append(entry.account);
    return result;
}
