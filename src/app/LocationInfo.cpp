#include "app/LocationInfo.h"

#include "app/Settings.h"
#include "core/Exception.h"
#include "database/LibraryFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

namespace {

const QString g_keyDataLocation = QStringLiteral("Locations/Data");
const QString g_dbFileName = QStringLiteral("/Kestrova.db");
// The index directories of a library directory: full text per language number, word by word, glossary.
const char *const g_indexDirs[] = {"Index_1", "Index_2", "Index_3", "Index2", "Index3"};
const QFileDevice::Permissions g_ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner;

QString accountKey(const QString &email)
{
    return email.trimmed().toLower();
}

bool sameOwner(const QString &owner, const QString &key)
{
    return owner.trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

// A private directory: an existing symbolic link is refused rather than followed.
enum class PrivateDir { Ready, IsSymlink, NotCreated, NotProtected };

PrivateDir makePrivateDir(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return PrivateDir::IsSymlink;
    if (!info.isDir() && !QDir().mkpath(path))
        return PrivateDir::NotCreated;
    if (!QFile::setPermissions(path, g_ownerOnly))
        return PrivateDir::NotProtected;
    return PrivateDir::Ready;
}

} // namespace

LocationInfo::LocationInfo(Settings *settings, QObject *parent)
    : QObject(parent)
{
    dataLocation = settings->value(g_keyDataLocation).toString();
    if (dataLocation.isEmpty())
        getDefaultLocation();
    settings->setValue(g_keyDataLocation, dataLocation);
}

LocationInfo::LocationInfo(QObject *parent)
    : QObject(parent)
    , dataLocation(QStringLiteral("."))
{
    qWarning("This constructor not supported");
}

QString LocationInfo::libraryBase() const
{
    return libraryDirectory.isEmpty() ? dataLocation : libraryDirectory;
}

QString LocationInfo::getDBFilePath() const
{
    return libraryBase() + g_dbFileName;
}

QString LocationInfo::getIndexDir(KestrovaConstants::Language language) const
{
    return libraryBase() + QStringLiteral("/Index_") + QString::number(static_cast<int>(language));
}

QString LocationInfo::getWordByWordIndexDir() const
{
    return libraryBase() + QStringLiteral("/Index2");
}

QString LocationInfo::getGlossaryIndexDir() const
{
    return libraryBase() + QStringLiteral("/Index3");
}

QString LocationInfo::getLogDir() const
{
    return dataLocation + QStringLiteral("/Log");
}

void LocationInfo::getDefaultLocation()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    for (const QString &location : locations) {
        if (checkDir(QDir(location), location))
            return;
    }
    throw Exception("Directory for data not found!");
}

bool LocationInfo::checkDir(QDir dir, QString location)
{
    const QString path = location + QStringLiteral("/Data");
    if (!dir.exists(path) && !dir.mkpath(path))
        return false;
    QFile probe(path + QStringLiteral("/kestrova.tmp"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    dataLocation = path;
    return true;
}

void LocationInfo::selectLegacyAccountLibrary(QString email)
{
    if (QThread::currentThread() != thread() || libraryDirectoryFrozen || accountLibrarySelected
        || preparedLibrary || email.trimmed().isEmpty()) {
        throw Exception("Legacy account library can only be selected once before worker startup");
    }
    const QString key = accountKey(email);
    setAsideLibrary.clear();
    unreadableLegacyLibrary.clear();

    // A damaged library here names no owner, so no account takes it, and it stays where it is.
    const LibraryFile::Inspection legacy = LibraryFile::inspect(dataLocation + g_dbFileName);
    if (legacy.state == LibraryFile::State::Damaged) {
        qWarning("The library in the data directory is damaged and belongs to no account: %s",
                 qUtf8Printable(legacy.damage));
        unreadableLegacyLibrary = dataLocation + g_dbFileName;
    } else if (!legacy.owner.isEmpty() && sameOwner(legacy.owner, key)) {
        accountLibrarySelected = true;
        return;
    }

    const QString accounts = dataLocation + QStringLiteral("/Accounts");
    switch (makePrivateDir(accounts)) {
    case PrivateDir::IsSymlink:
        throw Exception("Account libraries directory is a symlink");
    case PrivateDir::NotCreated:
        throw Exception("Cannot create account libraries directory");
    case PrivateDir::NotProtected:
        throw Exception("Cannot protect account libraries directory");
    case PrivateDir::Ready:
        break;
    }

    const QString library = accounts + QLatin1Char('/')
                            + QString::fromLatin1(
                                QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    switch (makePrivateDir(library)) {
    case PrivateDir::IsSymlink:
    case PrivateDir::NotCreated:
        throw Exception("Cannot create private account library directory");
    case PrivateDir::NotProtected:
        throw Exception("Cannot protect account library directory");
    case PrivateDir::Ready:
        break;
    }

    // A library of this account that cannot be read would stop every sign-in: it goes aside, whole, and the
    // account starts a fresh one.
    const QString path = library + g_dbFileName;
    const LibraryFile::Inspection found = LibraryFile::inspect(path);
    QString setAside;
    if (found.state == LibraryFile::State::Damaged) {
        setAside = setLibraryAside(path);
        qCritical("The account library was damaged (%s) and is kept as %s", qUtf8Printable(found.damage),
                  qUtf8Printable(setAside));
    } else if (found.state == LibraryFile::State::Empty) {
        qWarning("The account library holds nothing and is made again");
        LibraryFile::discard(path);
        removeIndexes(library);
    } else if (!found.owner.isEmpty() && !sameOwner(found.owner, key)) {
        throw Exception("Account library owner mismatch");
    }
    // No library here since a set-aside: the making of the fresh one did not finish (no room on the disk), and the
    // reader is told again where theirs is kept until it does.
    if (found.state != LibraryFile::State::Readable && setAside.isEmpty())
        setAside = LibraryFile::lastSetAside(path);

    libraryDirectory = library;
    accountLibrarySelected = true;
    setAsideLibrary = setAside;
}

QString LocationInfo::setLibraryAside(const QString &dbFilePath)
{
    const QString keptAs = LibraryFile::setAside(dbFilePath);
    removeIndexes(QFileInfo(dbFilePath).absolutePath());
    return keptAs;
}

// A search would otherwise find the passages of a library no longer there in the fresh one until its indexes are
// made anew. They are made from the library alone, so nothing of the reader's goes with them.
void LocationInfo::removeIndexes(const QString &directory)
{
    for (const char *name : g_indexDirs) {
        QDir index(directory + QLatin1Char('/') + QLatin1String(name));
        if (index.exists() && !index.removeRecursively())
            qWarning("Cannot remove the index of a library no longer there: %s", qUtf8Printable(index.path()));
    }
}

void LocationInfo::selectPreparedLibraryDirectory(QString directory)
{
    if (QThread::currentThread() != thread() || libraryDirectoryFrozen || !libraryDirectory.isEmpty())
        throw Exception("Library directory can only be selected once before worker startup");

    const QFileInfo dirInfo(directory);
    if (!dirInfo.isAbsolute() || !dirInfo.isDir() || dirInfo.isSymLink()
        || dirInfo.canonicalFilePath() != QDir::cleanPath(directory)) {
        throw Exception("Invalid prepared library directory");
    }
    const QFileInfo dbInfo(directory + g_dbFileName);
    if (!dbInfo.isFile() || dbInfo.isSymLink() || dbInfo.size() == 0)
        throw Exception("Prepared library database is missing");
    for (const char *name : g_indexDirs) {
        const QFileInfo indexInfo(directory + QLatin1Char('/') + QLatin1String(name));
        if (!indexInfo.isDir() || indexInfo.isSymLink())
            throw Exception("Prepared library index directory is missing");
    }
    libraryDirectory = directory;
    preparedLibrary = true;
}

void LocationInfo::requireOwnThread(const char *message) const
{
    if (QThread::currentThread() != thread())
        throw Exception(message);
}

void LocationInfo::freezeLibraryDirectory()
{
    requireOwnThread("Library paths must be frozen on the startup thread");
    libraryDirectoryFrozen = true;
}

void LocationInfo::releaseLibraryDirectory()
{
    requireOwnThread("Library paths must be released on the startup thread");
    libraryDirectoryFrozen = false;
    libraryDirectory.clear();
    preparedLibrary = false;
    accountLibrarySelected = false;
    setAsideLibrary.clear();
    unreadableLegacyLibrary.clear();
}
