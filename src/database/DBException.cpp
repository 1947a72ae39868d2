/*
 * Gives each database failure its own raise() and clone(), the pair Qt calls to carry an exception
 * from a worker to the thread that reads the future.
 */
#include "database/DBException.h"

DBException::DBException(const QString &message)
    : Exception(message)
{
}

void DBException::raise() const
{
    // Throws by static type: a subclass without its own override would arrive as a plain
    // DBException.
    throw *this;
}

DBException *DBException::clone() const
{
    return new DBException(*this);
}

DBNotFound::DBNotFound(const QString &message)
    : DBException(message)
{
}

void DBNotFound::raise() const
{
    throw *this;
}

DBNotFound *DBNotFound::clone() const
{
    return new DBNotFound(*this);
}

DBUniqueConstraint::DBUniqueConstraint(const QString &message)
    : DBException(message)
{
}

void DBUniqueConstraint::raise() const
{
    throw *this;
}

DBUniqueConstraint *DBUniqueConstraint::clone() const
{
    return new DBUniqueConstraint(*this);
}

DBDamaged::DBDamaged(const QString &message)
    : DBException(message)
{
}

void DBDamaged::raise() const
{
    throw *this;
}

DBDamaged *DBDamaged::clone() const
{
    return new DBDamaged(*this);
}
