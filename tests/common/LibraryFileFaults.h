#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Library files as something other than the program left them: another program, an earlier version, a failing disk.
namespace kestrova::test {

// Runs one statement on the file through a connection of its own, which is closed again; whether it ran.
inline bool runOnFile(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("run on file");
    bool ran = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            ran = query.exec(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ran;
}

// What an earlier version's making of a fresh library left when the disk had no room: SQLite's first page, and an
// empty log beside it.
inline bool makeFirstPageOnly(const QString &path)
{
    QFile log(path + QStringLiteral("-wal"));
    return runOnFile(path, QStringLiteral("PRAGMA journal_mode=WAL")) && log.open(QIODevice::WriteOnly);
}

// Writes an empty leaf over the table list's page header, as a failing disk may: SQLite then lists no table and
// reports no error, and every row is still in the file.
inline bool emptyTableList(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(100)
           && file.write(QByteArray::fromHex("0d00000000100000")) == 8;
}

} // namespace kestrova::test
