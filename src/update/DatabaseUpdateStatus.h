#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <set>
#include <vector>

// Everything a library update needs to go on after an interruption, stored as one data-stream blob
// (stream version 18) under "DatabaseUpdateStatus" in the library's settings.
struct DatabaseUpdateStatus
{
    bool categoriesLoaded = false;
    bool personsLoaded = false;
    bool publishersLoaded = false;
    bool archiBooksLoaded = false;
    bool availableIdsProcessed = false;
    bool changedIdsProcessed = false;
    bool updateCompleted = false;
    std::set<int> booksToLoad;
    std::vector<int> missingBookIds;
    qint64 booksUpdateTime = 0; // seconds since the epoch when the changed ids were asked for
    QByteArray glossariesMd5;
    QString subscribeLevel;

    static constexpr int streamVersion = QDataStream::Qt_5_12;

    QByteArray toBlob() const;
    // A record read whole, or none: an empty, damaged or foreign blob starts the update afresh.
    static bool fromBlob(const QByteArray &blob, DatabaseUpdateStatus &status);

    bool operator==(const DatabaseUpdateStatus &) const = default;
};

QDataStream &operator<<(QDataStream &stream, const DatabaseUpdateStatus &status);
QDataStream &operator>>(QDataStream &stream, DatabaseUpdateStatus &status);
