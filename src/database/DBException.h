#pragma once

#include "core/Exception.h"

// Failures of the database layer. Each overrides raise() and clone() so that it crosses a Qt Concurrent
// future as its own type.
class DBException : public Exception
{
public:
    explicit DBException(const QString &message);
    void raise() const override;
    DBException *clone() const override;
};

// A select that must find one row found none.
class DBNotFound : public DBException
{
public:
    explicit DBNotFound(const QString &message);
    void raise() const override;
    DBNotFound *clone() const override;
};

// SQLite reported a constraint violation (primary result code 19).
class DBUniqueConstraint : public DBException
{
public:
    explicit DBUniqueConstraint(const QString &message);
    void raise() const override;
    DBUniqueConstraint *clone() const override;
};

// SQLite found the file damaged or no database at all (primary result codes 11 and 26): no statement on it can
// be trusted to succeed again.
class DBDamaged : public DBException
{
public:
    explicit DBDamaged(const QString &message);
    void raise() const override;
    DBDamaged *clone() const override;
};
