#pragma once

#include <QSqlDatabase>

#include <functional>

// Keeps a copy of a book that the web service no longer offers in shadow tables ("Retained_" + table)
// with an inventory row in "RetainedBookState", then runs the caller's deactivation step; copy and
// deactivation happen together or not at all (one savepoint inside the caller's transaction).
class RetainedBookStorage
{
public:
    // Every failure is a std::runtime_error "Cannot preserve unavailable book: ...", or whatever the
    // deactivation step throws; either way the database is left as it was before the call.
    static void retainAndDeactivate(QSqlDatabase db, int bookId, long long verifiedThrough,
                                    const std::function<void()> &deactivate);
};
