#pragma once

#include <QUuid>
#include <QVariant>

// What the local sync journal has to send to the account for an item.
enum class FavoriteSyncAction : qint32 {
    NoAction = 0, // an empty journal entry; never written
    Upsert = 1,
    Delete = 2,
    // Changed here since the account last held this device's version. Only a tie needs it: an item both sides
    // hold at one time of change may still differ, when two devices stamped their edits of one version alike.
    Change = 3
};

// One entry of the local sync journal: a favourite's or a folder's uuid and what happened to it here.
class FavoriteItemSync
{
public:
    FavoriteItemSync() = default;
    FavoriteItemSync(const QUuid &itemUuid, FavoriteSyncAction action);

    const QUuid &itemUuid() const { return m_itemUuid; }
    FavoriteSyncAction action() const { return m_action; }

    void setItemUuid(const QUuid &itemUuid) { m_itemUuid = itemUuid; }
    void setAction(FavoriteSyncAction action) { m_action = action; }

    // The int bound to the journal's action column.
    QVariant actionToVariant() const;
    // Reads that column back; throws Exception for a value that is no int or no known action.
    static FavoriteSyncAction actionFromVariant(const QVariant &value);

private:
    QUuid m_itemUuid;
    FavoriteSyncAction m_action = FavoriteSyncAction::NoAction;
};
