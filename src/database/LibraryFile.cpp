#include "database/LibraryFile.h"

#include "core/Exception.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "database/Rows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// What SQLite keeps beside a database under the database's name; it reads them by that name alone.
const char *const g_companions[] = {"-wal", "-shm", "-journal"};

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A name beside the file's, marked: "<dir>/<name><mark>" and "" or ".<suffix>", for what comes between to be added.
std::pair<QString, QString> markedParts(const QString &path, QLatin1String mark)
{
    const QFileInfo info(path);
    return {info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + mark,
            info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix()};
}

// The path of a set-aside file up to its time and after it.
std::pair<QString, QString> setAsideParts(const QString &path)
{
    return markedParts(path, QLatin1String(".damaged-"));
}

// SQLite's first page alone, as a fresh file's first write leaves it: the file's header, then an empty table list,
// and nothing but zeros after it, with no journal beside it that holds a byte. Bytes anywhere else may be the
// reader's: a page of the table list written over leaves the rest of the file as it was.
bool holdsNothing(const QString &path)
{
    for (const char *companion : {"-wal", "-journal"}) {
        const QFileInfo beside(path + QLatin1String(companion));
        if (beside.isSymLink() || (beside.exists() && (!beside.isFile() || beside.size() != 0)))
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The largest page SQLite writes, and one byte more to tell a larger file.
    const QByteArray bytes = file.read(65536 + 1);
    static constexpr int headerSize = 100;
    static constexpr int listHeaderSize = 8;
    if (bytes.size() < headerSize + listHeaderSize || !bytes.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return false;
    const auto byte = [&bytes](int at) { return quint8(bytes.at(at)); };
    const int pageSize = byte(16) == 0 && byte(17) == 1 ? 65536 : byte(16) << 8 | byte(17);
    if (bytes.size() != pageSize)
        return false;
    // A leaf of the table list with no free block, no cell and no fragment.
    if (byte(100) != 0x0d || byte(101) || byte(102) || byte(103) || byte(104) || byte(107))
        return false;
    return std::all_of(bytes.cbegin() + headerSize + listHeaderSize, bytes.cend(), [](char c) { return c == 0; });
}

bool removeWithCompanions(const QString &path)
{
    bool removed = !taken(path) || QFile::remove(path);
    for (const char *companion : g_companions) {
        const QString beside = path + QLatin1String(companion);
        removed = (!taken(beside) || QFile::remove(beside)) && removed;
    }
    return removed;
}

} // namespace

namespace LibraryFile {

Inspection inspect(const QString &path)
{
    const QFileInfo info(path);
    if (!taken(path))
        return {};
    if (info.isSymLink() || !info.isFile())
        throw Exception("Account library database is not a regular file");
    if (info.size() == 0)
        return {State::Damaged, QString(), QStringLiteral("the file is empty")};

    Inspection result{State::Readable, QString(), QString()};
    QString error;
    const QString connectionName = QStringLiteral("account-owner-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        const auto failed = [&](const QSqlError &sqlError) {
            if (isDamage(sqlError))
                result = {State::Damaged, QString(), sqlError.text()};
            else
                error = sqlError.text();
            return false;
        };
        // The next row; a row that cannot be read is found like a statement that fails.
        bool readFailed = false;
        const auto next = [&] {
            try {
                return Rows::next(db, query);
            } catch (const DBException &) {
                readFailed = true;
                failed(query.lastError());
                return false;
            }
        };
        // The first row's first column; empty when there is none.
        const auto read = [&](const QString &sql, QString *value) {
            if (!query.exec(sql))
                return failed(query.lastError());
            *value = next() ? query.value(0).toString() : QString();
            return !readFailed;
        };
        QSet<QString> tables;
        if (!db.open()) {
            failed(db.lastError());
        } else if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
            failed(query.lastError());
        } else {
            while (next())
                tables.insert(query.value(0).toString());
            QString version;
            if (readFailed) {
                // What failed() found is the answer.
            } else if (tables.isEmpty()) {
                result = {holdsNothing(path) ? State::Empty : State::Damaged, QString(),
                          QStringLiteral("no table at all")};
            } else if (!tables.contains(QStringLiteral("Settings"))) {
                result = {State::Damaged, QString(), QStringLiteral("no table Settings")};
            } else if (read(QStringLiteral("SELECT value FROM Settings WHERE key='DBOwned' LIMIT 1"), &result.owner)
                       && read(QStringLiteral("SELECT value FROM Settings WHERE key='DatabaseVersion' LIMIT 1"),
                               &version)
                       && version.toInt() >= KestrovaDB::currentVersion()) {
                // An older file gets its missing tables from the migration.
                for (const QString &table : KestrovaDB::tableNames()) {
                    if (!tables.contains(table)) {
                        result = {State::Damaged, QString(), QStringLiteral("no table ") + table};
                        break;
                    }
                }
            }
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);

    if (!error.isEmpty())
        throw Exception(QStringLiteral("Cannot inspect account library owner: ") + error);
    return result;
}

bool isDamage(const QSqlError &error)
{
    // Qt's driver reports SQLite's extended result codes; their low byte is the primary code: 11 a damaged
    // file, 26 a file that is no database.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

QString setAside(const QString &path)
{
    const auto [prefix, suffix] = setAsideParts(path);
    const QString stem = prefix + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target;
    for (int attempt = 1;; ++attempt) {
        target = stem + (attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString()) + suffix;
        bool free = !taken(target);
        for (const char *companion : g_companions)
            free = free && !taken(target + QLatin1String(companion));
        if (free)
            break;
    }

    // The logs go first: one left under the old name would be read into the fresh file made there.
    QStringList moved;
    const auto undo = [&] {
        for (const QString &companion : moved)
            QFile::rename(target + companion, path + companion);
    };
    for (const char *companion : g_companions) {
        const QString from = path + QLatin1String(companion);
        if (!taken(from))
            continue;
        QFile file(from);
        if (!file.rename(target + QLatin1String(companion))) {
            undo();
            throw Exception(QStringLiteral("Cannot set the damaged library aside: %1: %2").arg(from, file.errorString()));
        }
        moved << QLatin1String(companion);
    }
    QFile file(path);
    if (!file.rename(target)) {
        undo();
        throw Exception(QStringLiteral("Cannot set the damaged library aside: %1: %2").arg(path, file.errorString()));
    }
    return target;
}

QString lastSetAside(const QString &path)
{
    const auto [prefix, suffix] = setAsideParts(path);
    const QFileInfo first(prefix);
    const QRegularExpression name(QStringLiteral("^") + QRegularExpression::escape(first.fileName())
                                  + QStringLiteral("(\\d{8}-\\d{6})(?:-(\\d+))?") + QRegularExpression::escape(suffix)
                                  + QStringLiteral("$"));
    QString last;
    std::pair<QString, int> newest;
    const QStringList names = QDir(first.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : names) {
        const QRegularExpressionMatch match = name.match(candidate);
        if (!match.hasMatch())
            continue;
        const std::pair<QString, int> when{match.captured(1), match.captured(2).isEmpty() ? 1 : match.captured(2).toInt()};
        if (last.isEmpty() || when > newest) {
            newest = when;
            last = first.absolutePath() + QLatin1Char('/') + candidate;
        }
    }
    return last;
}

void create(const QString &path)
{
    if (taken(path))
        return;
    const auto [stem, suffix] = markedParts(path, QLatin1String(".making"));
    const QString making = stem + suffix;
    // One a stopped run left is the program's own.
    removeWithCompanions(making);
    try {
        {
            const auto db = std::make_shared<KestrovaDB>();
            // Its own journal beside it, gone at the commit: the finished file is whole without it.
            db->open(making, 60000, QStringLiteral("DELETE"));
            db->init();
        }
        QFile file(making);
        if (!file.rename(path))
            throw Exception(QStringLiteral("%1: %2").arg(path, file.errorString()));
    } catch (const std::exception &e) {
        removeWithCompanions(making);
        throw Exception(QStringLiteral("Cannot make a fresh library: ") + QString::fromUtf8(e.what()));
    }
}

void discard(const QString &path)
{
    if (!holdsNothing(path))
        throw Exception(QStringLiteral("Not removing a library that may hold the reader's data: ") + path);
    if (!removeWithCompanions(path))
        throw Exception(QStringLiteral("Cannot remove the empty library: ") + path);
}

} // namespace LibraryFile
