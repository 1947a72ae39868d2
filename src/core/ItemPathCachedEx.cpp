#include "core/ItemPathCachedEx.h"

void ItemPathCachedEx::refreshIds()
{
    ParentHierarchyItem::getIds(&m_bookId, &m_authorId, &m_sectionCode, &m_srItemId, &m_folderUuid,
                                &m_favoriteItemUuid, items());
}
