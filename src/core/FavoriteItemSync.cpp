#include "core/FavoriteItemSync.h"

#include "core/Exception.h"

FavoriteItemSync::FavoriteItemSync(const QUuid &itemUuid, FavoriteSyncAction action)
    : m_itemUuid(itemUuid)
    , m_action(action)
{
}

QVariant FavoriteItemSync::actionToVariant() const
{
    return QVariant(int(m_action));
}

FavoriteSyncAction FavoriteItemSync::actionFromVariant(const QVariant &value)
{
    // Wide, not toInt: QVariant cuts a 64-bit column value to int silently, and 2^32 + 2 would read as Delete.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        throw Exception("ERROR 0xF4716748");
    if (number < qlonglong(FavoriteSyncAction::NoAction) || number > qlonglong(FavoriteSyncAction::Change))
        throw Exception("ERROR 0xF4716749");
    return FavoriteSyncAction(int(number));
}
