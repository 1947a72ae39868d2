#pragma once

#include <QString>

class QSqlError;

// The library database file as a whole: what a look at it can tell without reading all of it, and, once it is
// found damaged, its removal from use without losing a byte of it.
namespace LibraryFile {

enum class State { Missing, Readable, Damaged };

struct Inspection
{
    State state = State::Missing;
    QString owner;  // "DBOwned" of a readable library, empty when it has none
    QString damage; // what was found wrong, for the log
};

// Reads, without writing, the file's list of tables and its owner. Damaged: a file of 0 bytes (SQLite would read
// it as an empty library and drop a log beside it), one SQLite finds damaged or no database at all on these reads
// (a cut file is caught here), one without a settings table, and one of the current schema without one of its
// tables. Damage in a page these reads do not touch shows when the page is first read. Throws Exception for
// a path that is no regular file and for any other failure to read (a lock, a missing permission): nothing says
// such a file is damaged.
Inspection inspect(const QString &path);

// Whether SQLite reported the file damaged or not a database at all.
bool isDamage(const QSqlError &error);

// Renames the file, and its write-ahead log, shared memory and rollback journal with it, to a name beside it that
// says it is damaged and no earlier file has; returns the file's new path. No connection may be open on it.
// Throws Exception when it cannot, leaving the file where it was.
QString setAside(const QString &path);

} // namespace LibraryFile
