#include "database/Rows.h"

#include "app/ApplicationServices.h"
#include "database/DBException.h"
#include "database/Database.h"
#include "database/LibraryFile.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace Rows {

bool next(const Database &db, QSqlQuery &query)
{
    if (query.next())
        return true;
    if (query.lastError().isValid())
        db.throwError(query);
    return false;
}

bool next(const QSqlDatabase &db, QSqlQuery &query)
{
    if (query.next())
        return true;
    if (!query.lastError().isValid())
        return false;
    QString statement = query.lastQuery();
    if (statement.size() > 300)
        statement = statement.left(300) + QStringLiteral("...");
    const QString message =
        QStringLiteral("Cannot read a row: %1\nStatement: %2").arg(query.lastError().text(), statement);
    qWarning("%s", qUtf8Printable(message));
    raise(query, message, db.databaseName());
}

void raise(const QSqlQuery &query, const QString &message, const QString &path)
{
    // Qt's driver reports SQLite's extended result codes (1555 for a primary key, 2067 for a unique
    // column); their low byte is the primary code, 19 for every constraint violation.
    bool ok = false;
    const int code = query.lastError().nativeErrorCode().toInt(&ok);
    if (ok && (code & 0xff) == 19)
        throw DBUniqueConstraint(message);
    if (LibraryFile::isDamage(query.lastError())) {
        // Whoever meets it first, on whatever thread: the library must be replaced, not only this statement failed.
        ApplicationServices::reportLibraryDamage(path, message);
        throw DBDamaged(message);
    }
    throw DBException(message);
}

} // namespace Rows
