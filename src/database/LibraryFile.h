#pragma once

#include <QString>

class QSqlError;

// The library database file as a whole: what a look at it can tell without reading all of it, and, once it is
// found damaged, its removal from use without losing a byte of it.
namespace LibraryFile {

// Empty: SQLite's first page alone, listing no table and holding nothing else, with no journal that holds anything:
// what an earlier version's making of a fresh library left when it stopped (no room on the disk). Nothing of the
// reader's can be in it. A file that lists no table and holds more than that is Damaged.
enum class State { Missing, Readable, Damaged, Empty };

struct Inspection
{
    State state = State::Missing;
    QString owner;  // "DBOwned" of a readable library, empty when it has none
    QString damage; // what was found wrong, for the log
};

// Reads, without writing, the file's list of tables and its owner. Damaged: a file of 0 bytes (SQLite would read
// it as an empty library and drop a log beside it), one SQLite finds damaged or no database at all on these reads
// (a cut file is caught here), one that lists no table but is not Empty, one without a settings table, and one of the
// current schema without one of its tables. Damage in a page these reads do not touch shows when the page is first read. Throws Exception for
// a path that is no regular file and for any other failure to read (a lock, a missing permission): nothing says
// such a file is damaged.
Inspection inspect(const QString &path);

// Whether SQLite reported the file damaged or not a database at all.
bool isDamage(const QSqlError &error);

// Renames the file, and its write-ahead log, shared memory and rollback journal with it, to a name beside it that
// says it is damaged and no earlier file has; returns the file's new path. No connection may be open on it.
// Throws Exception when it cannot, leaving the file where it was.
QString setAside(const QString &path);

// The newest name setAside gave a file of this path, by the time and number in the name; empty when there is none.
QString lastSetAside(const QString &path);

// Makes the library at the path, with its whole schema, unless a file is there. The file is made under a name of its
// own and takes the path only once it is whole, so that a making that stops (no room on the disk) never leaves a
// file the next start would take for the reader's library. Throws Exception when it cannot; nothing is left then.
void create(const QString &path);

// Removes a file inspect found Empty, with what SQLite keeps beside it. Throws Exception, removing nothing, when the
// file is not Empty (any more) or cannot be removed.
void discard(const QString &path);

} // namespace LibraryFile
