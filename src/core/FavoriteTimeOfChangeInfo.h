#pragma once

#include <QUuid>

#include <map>

// When a folder or favourite last changed, on this side or in the account: the sync compares the two.
class FavoriteTimeOfChangeInfo
{
public:
    FavoriteTimeOfChangeInfo() = default;
    FavoriteTimeOfChangeInfo(const QUuid &uuid, qint64 timeOfChange);

    const QUuid &uuid() const { return m_uuid; }
    // Milliseconds since 1970-01-01 00:00 UTC, the clock of Favorite and FavoriteFolder.
    qint64 timeOfChange() const { return m_timeOfChange; }

    void setUuid(const QUuid &uuid) { m_uuid = uuid; }
    void setTimeOfChange(qint64 timeOfChange) { m_timeOfChange = timeOfChange; }

private:
    QUuid m_uuid;
    qint64 m_timeOfChange = 0;
};

// Keyed by the info's own uuid.
using FavoriteTimeOfChangeInfoMap = std::map<QUuid, FavoriteTimeOfChangeInfo>;
