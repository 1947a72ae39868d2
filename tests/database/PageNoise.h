#pragma once

#include "database/SQLiteDatabase.h"

#include <QFile>
#include <QList>
#include <QSqlQuery>
#include <QString>

// Noise where a failing disk leaves it: over one whole page of a library file that no connection has open, the
// page found with SQLite's dbstat, which the look at sign-in and the first row of a read do not touch.
namespace PageNoise {

constexpr qint64 g_pageSize = 4096;

// The pages of the leaves of a table's (or an index's) b-tree, left to right: a scan in rowid order reads them in
// this order. Empty when the file cannot be read.
inline QList<qint64> leafPages(const QString &path, const QString &table)
{
    QList<qint64> pages;
    SQLiteDatabase db;
    db.open(path, 1000);
    QSqlQuery size = db.exec(QStringLiteral("PRAGMA page_size"));
    if (!size.next() || size.value(0).toLongLong() != g_pageSize)
        return pages;
    QSqlQuery q = db.query(QStringLiteral("SELECT pageno FROM dbstat WHERE name=? AND pagetype='leaf' ORDER BY path"));
    q.addBindValue(table);
    db.exec(q);
    while (q.next())
        pages << q.value(0).toLongLong();
    return pages;
}

// Writes 4 KiB of noise over the page, counted from 1; whether it was written.
inline bool write(const QString &path, qint64 page)
{
    QByteArray noise(g_pageSize, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(0xa5 ^ (i * 7919 % 251));
    QFile file(path);
    return page > 0 && file.open(QIODevice::ReadWrite) && file.seek((page - 1) * g_pageSize)
           && file.write(noise) == g_pageSize;
}

// Noise over the last leaf of the table, which holds its last rows: a read of the whole table meets it only after
// its first rows. False when the table has a single page, or the noise could not be written.
inline bool overLastLeaf(const QString &path, const QString &table)
{
    const QList<qint64> pages = leafPages(path, table);
    return pages.size() > 1 && write(path, pages.last());
}

} // namespace PageNoise
