#pragma once

#include "core/ItemPathCached.h"

#include <QString>
#include <QUuid>

// A catalogue path with the ids drawn from it kept at hand; the owner refreshes them with refreshIds()
// whenever it sets a new path.
class ItemPathCachedEx : public ItemPathCached
{
public:
    void refreshIds();

    int bookId() const { return m_bookId; }
    int authorId() const { return m_authorId; }
    const QString &sectionCode() const { return m_sectionCode; }
    int srItemId() const { return m_srItemId; }
    // Whether the path names a result item: item ids are document numbers, so 0 names one too.
    bool hasSrItemId() const { return m_hasSrItemId; }
    const QUuid &folderUuid() const { return m_folderUuid; }
    const QUuid &favoriteItemUuid() const { return m_favoriteItemUuid; }

private:
    int m_bookId = 0;
    int m_authorId = 0;
    QString m_sectionCode;
    int m_srItemId = 0;
    bool m_hasSrItemId = false;
    QUuid m_folderUuid;
    QUuid m_favoriteItemUuid;
};
