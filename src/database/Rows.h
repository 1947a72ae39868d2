#pragma once

class Database;
class QSqlDatabase;
class QSqlQuery;
class QString;

// The one way the program steps through the rows of a select. Qt's SQLite driver reads every row after the first in
// QSqlQuery::next(), which answers false both after the last row and when SQLite could not read the next one (a
// damaged page, an I/O error), leaving the reason in the query's last error: a loop that stops at false would take
// what it read so far for all the rows, and a row it could not read for one that is not there. Here the second
// throws, as a failed statement does.
namespace Rows {

// Moves the query, run on db's connection, to its next row; false after the last. Throws DBDamaged when SQLite
// finds the file damaged (the application has then been told, from whatever thread), DBException for any other
// failure.
bool next(const Database &db, QSqlQuery &query);
// The same, for code handed Qt's connection alone.
bool next(const QSqlDatabase &db, QSqlQuery &query);

// What a statement that failed on the SQLite library at path throws, with the message: DBUniqueConstraint for a
// constraint, DBDamaged for damage, after telling the application, DBException otherwise.
[[noreturn]] void raise(const QSqlQuery &query, const QString &message, const QString &path);

} // namespace Rows
