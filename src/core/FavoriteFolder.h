/*
 * Describes one folder, which names its parent by uuid and holds no pointer to it or to its
 * children, so the tree is found by matching parentUuid() with uuid().
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// A folder of the favourites tree.
class FavoriteFolder
{
public:
    const QUuid &uuid() const { return m_uuid; }
    // Null for a top-level folder.
    const QUuid &parentUuid() const { return m_parentUuid; }
    const QString &name() const { return m_name; }
    // Milliseconds since 1970-01-01 00:00 UTC.
    qint64 timeOfChange() const { return m_timeOfChange; }
    QDateTime timeOfChangeToDateTime() const;

    void setUuid(const QUuid &uuid) { m_uuid = uuid; }
    void setParentUuid(const QUuid &parentUuid) { m_parentUuid = parentUuid; }
    void setName(const QString &name) { m_name = name; }
    void setTimeOfChange(qint64 timeOfChange) { m_timeOfChange = timeOfChange; }
    void setTimeOfChange(const QDateTime &timeOfChange);

private:
    QUuid m_uuid;
    QUuid m_parentUuid;
    QString m_name;
    // Renaming or moving the folder does not update this; the caller sets it separately.
    qint64 m_timeOfChange = 0;
};
