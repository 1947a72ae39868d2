/*
 * Shows the favourite folders as a lazy tree, headed outside search mode by one extra row that
 * stands for all favourites and has no folder behind it. Root rows come from the database or, in
 * search mode, from the result held by the favourites service; deeper levels are counted and read
 * by the parent folder's uuid. Signals of the service then patch the loaded tree in place. Each
 * patch has to tell apart levels whose rows exist, levels of which only the count is known, and
 * levels not yet counted, because the views must hear of changes in the first two.
 */
#include "models/FavoritesCatalogModel.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/TranslatorMngr.h"
#include "core/Exception.h"
#include "core/FavoriteFolder.h"
#include "database/AutoCursorOff.h"
#include "database/KestrovaDB.h"

#include <algorithm>
#include <map>

using KC = KestrovaConstants;


FavoritesCatalogModel::FavoritesCatalogModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogModelBase(db, parent)
{
    connectSignals();
}

FavoritesCatalogModel::FavoritesCatalogModel(QObject *parent)
    : CatalogModelBase(parent)
{
    connectSignals();
}

void FavoritesCatalogModel::connectSignals()
{
    if (FavoriteHelper *helper = ApplicationServices::favoriteHelper()) {
        connect(helper, &FavoriteHelper::favoriteFoldersAdded, this, &FavoritesCatalogModel::onFavoriteFoldersAdded);
        connect(helper, &FavoriteHelper::favoriteFoldersChanged, this,
                &FavoritesCatalogModel::onFavoriteFoldersChanged);
        connect(helper, &FavoriteHelper::favoriteFoldersDeleted, this,
                &FavoritesCatalogModel::onFavoriteFoldersDeleted);
        // Favourites come and go from the reader, an import or a sync while the tree is shown.
        connect(helper, &FavoriteHelper::favoritesAdded, this, &FavoritesCatalogModel::onFavoritesCountChanged);
        connect(helper, &FavoriteHelper::favoritesDeleted, this, &FavoritesCatalogModel::onFavoritesCountChanged);
    } else {
        qWarning("FavoritesCatalogModel: no favourites service, the tree will not follow changes");
    }
    // Without an application object or translator the model still works, but the translated label
    // of the first row is not refreshed on a language change.
    if (Kestrova *app = Kestrova::instance(); app && app->translatorMngr()) {
        connect(app->translatorMngr(), &TranslatorMngr::languageChanged, this,
                &FavoritesCatalogModel::onInterfaceLanguageChanged);
    }
}

std::shared_ptr<CatalogModelBase::CatalogItem> FavoritesCatalogModel::makeItem() const
{
    // A row with a null folder is a valid state in this model, so code that reads the folder has
    // to test it first.
    return makeFolderRow(nullptr, nullptr);
}

std::shared_ptr<FavoritesCatalogModel::FolderItem> FavoritesCatalogModel::makeFolderRow(
    const std::shared_ptr<const FavoriteFolder> &folder, const std::shared_ptr<TreeModelItem> &parent)
{
    auto row = std::make_shared<FolderItem>();
    row->type = KC::FavoriteFolder;
    row->favoriteFolder = folder;
    row->parent = parent;
    return row;
}

// Three conditions identify the extra row: it has no folder, no parent, and sits at position 0 of
// the root.
bool FavoritesCatalogModel::isAllFavoritesItem(const QModelIndex &parent, const QModelIndex &index,
                                               const FolderItem &item)
{
    return !item.favoriteFolder && !parent.isValid() && index.row() == 0;
}

// Gives the change handlers one test for rows that stand for a real folder. A non-null result
// guarantees a non-null favoriteFolder; null means the row is to be skipped. The pointer is
// borrowed from the ItemInfo, so it must not outlive that item.
const FavoritesCatalogModel::FolderItem *FavoritesCatalogModel::folderRow(const ItemInfo &info)
{
    const auto *item = dynamic_cast<const FolderItem *>(info.item.get());
    if (!item || isAllFavoritesItem(info.parent, info.index, *item) || !item->favoriteFolder)
        return nullptr;
    return item;
}

void FavoritesCatalogModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    setTotalCount(db().selectFavoritesCount());
    // Search results form the root by themselves, without the extra row. A missing result raises
    // an exception, so that it is not mistaken for a search that found no folders.
    if (searchMode()) {
        FavoriteHelper *helper = ApplicationServices::favoriteHelper();
        const std::shared_ptr<FavoriteHelper::SearchResust> found = helper ? helper->searchResult() : nullptr;
        if (!found)
            throw Exception("ERROR 0x55781465");
        items.reserve(found->folders.size());
        for (const std::shared_ptr<FavoriteFolder> &folder : found->folders)
            items.push_back(makeFolderRow(folder, nullptr));
        return;
    }
    // The null uuid asks for the top folders; onFavoriteFoldersAdded likewise treats a null parent
    // uuid as the root.
    const std::vector<std::shared_ptr<FavoriteFolder>> folders = db().selectFavoriteFolders(QUuid());
    // One more than the folders, for the extra row that goes first.
    items.reserve(folders.size() + 1);
    items.push_back(makeFolderRow(nullptr, nullptr));
    for (const std::shared_ptr<FavoriteFolder> &folder : folders)
        items.push_back(makeFolderRow(folder, nullptr));
}

int FavoritesCatalogModel::countChilds(const CatalogItem &item) const
{
    const auto *row = dynamic_cast<const FolderItem *>(&item);
    if (!row)
        throw Exception("Invalid type");
    // The extra row has no sub-folders, so it reports none and the database is not asked.
    if (!row->favoriteFolder)
        return 0;
    return db().selectFavoriteFoldersCount(row->favoriteFolder->uuid());
}

void FavoritesCatalogModel::fillChilds(const std::shared_ptr<CatalogItem> &item) const
{
    const auto row = std::dynamic_pointer_cast<FolderItem>(item);
    if (!row)
        throw Exception("Invalid type");
    if (!row->favoriteFolder) {
        qWarning("categoryItem->favoriteFolder=0");
        return;
    }
    const AutoCursorOff cursorOff(m_db);
    // Uses the same parent uuid as countChilds, so the rows made here correspond to the number
    // given earlier.
    const std::vector<std::shared_ptr<FavoriteFolder>> folders =
        db().selectFavoriteFolders(row->favoriteFolder->uuid());
    row->childs.reserve(folders.size());
    for (const std::shared_ptr<FavoriteFolder> &folder : folders)
        row->childs.push_back(makeFolderRow(folder, row));
}

QVariant FavoritesCatalogModel::data(const QModelIndex &index, int role) const
{
    if (role == GetIndex)
        return index;
    // This tree has no books, so the answer needs no row.
    if (role == IsBook)
        return false;
    const auto item = itemCast<FolderItem>(getItem(index));
    if (!item)
        return {};
    switch (role) {
    case Type:
        return int(KC::FavoriteFolder);
    case Id:
        // The extra row returns an empty Id, which sets it apart from folders; their uuid is given
        // as text without braces.
        return item->favoriteFolder ? item->favoriteFolder->uuid().toString(QUuid::WithoutBraces) : QString();
    case Qt::DisplayRole:
    case Display:
        return item->favoriteFolder ? item->favoriteFolder->name() : tr("Всё избранное");
    default:
        return {};
    }
}

void FavoritesCatalogModel::onFavoriteFoldersAdded(const FavoriteFolderConstArray &favoriteFolders)
{
    qDebug("FavoritesCatalogModel::onFavoriteFoldersAdded");
    for (const std::shared_ptr<const FavoriteFolder> &folder : favoriteFolders) {
        if (!folder)
            continue;
        // A top folder goes to the end of the root. The row count is read anew for each one, so
        // several folders in one signal keep their order.
        if (folder->parentUuid().isNull()) {
            insertItem(QModelIndex(), size_t(rowCount()), makeFolderRow(folder, nullptr));
            continue;
        }
        const QUuid parentUuid = folder->parentUuid();
        // The parent is searched among the rows by uuid. If it has no row, there is no level to
        // patch and the folder is passed over.
        const std::optional<ItemInfo> parent = findItem([&parentUuid](const ItemInfo &info) {
            const FolderItem *row = folderRow(info);
            return row && row->favoriteFolder->uuid() == parentUuid;
        });
        if (!parent) {
            qDebug("FavoritesCatalogModel::onFavoriteFoldersAdded: parent folder not found");
            continue;
        }
        const std::shared_ptr<TreeModelItem> &parentItem = parent->item;
        // A made level gets a real row at its end. A level with only a known count gets the
        // announcement below. One that is not even counted needs nothing, as its first count will
        // come from the database.
        if (parentItem->childsLoaded()) {
            insertItem(parent->index, size_t(rowCount(parent->index)), makeFolderRow(folder, parentItem));
        } else if (parentItem->childCountLoaded()) {
            // The row itself is made when the level loads. The count is set, not incremented, in case a
            // listener makes the level (with the new folder in it) while it is told of the insertion.
            const int count = parentItem->childCount;
            // The new row is announced at the end: with a count of 2 it is row 2, and the count
            // becomes 3. The count has to change between the begin and end calls, so that the
            // views find the new number when the insertion is completed.
            beginInsertRows(parent->index, count, count);
            parentItem->childCount = count + 1;
            endInsertRows();
        }
    }
}

void FavoritesCatalogModel::onFavoriteFoldersChanged(const FavoriteFolderConstArray &favoriteFolders)
{
    // Keyed by uuid, so one walk over the tree serves all changed folders; if a uuid occurs twice,
    // the later entry wins.
    std::map<QUuid, std::shared_ptr<const FavoriteFolder>> changed;
    for (const std::shared_ptr<const FavoriteFolder> &folder : favoriteFolders) {
        if (folder)
            changed[folder->uuid()] = folder;
    }
    forEach([this, &changed](const ItemInfo &info) {
        const FolderItem *row = folderRow(info);
        if (!row)
            return;
        // Swapping the folder object in the row is enough, since data() reads name and uuid from
        // it on each request. The cast below needs no check, because folderRow has already
        // confirmed the row type.
        const auto found = changed.find(row->favoriteFolder->uuid());
        if (found == changed.end())
            return;
        // Renamed rows keep their place, also where the order or a search would now put them elsewhere.
        std::static_pointer_cast<FolderItem>(info.item)->favoriteFolder = found->second;
        emit dataChanged(info.index, info.index);
    });
}

// Reads the total again instead of adding or subtracting, so one slot serves both additions and
// deletions. If the query fails, the problem is logged and the previous total stays.
void FavoritesCatalogModel::onFavoritesCountChanged()
{
    try {
        const AutoCursorOff cursorOff(m_db);
        setTotalCount(db().selectFavoritesCount());
    } catch (const std::exception &e) {
        qWarning("FavoritesCatalogModel::onFavoritesCountChanged: %s", e.what());
    }
}

// Removes in two passes: first the rows that exist, noting which folders were met, then the
// remaining folders through the stored counts of their parents.
void FavoritesCatalogModel::onFavoriteFoldersDeleted(const FavoriteFolderConstArray &favoriteFolders)
{
    // The flag tells whether a row was found for the folder. It starts as false, and the removal
    // test below sets it.
    std::map<QUuid, bool> removed;
    for (const std::shared_ptr<const FavoriteFolder> &folder : favoriteFolders) {
        if (folder)
            removed.emplace(folder->uuid(), false);
    }
    // The test also records its hits, so a folder still marked false afterwards had no row that
    // the walk reached.
    removeIf([&removed](const ItemInfo &info) {
        const FolderItem *row = folderRow(info);
        if (!row)
            return false;
        const auto found = removed.find(row->favoriteFolder->uuid());
        if (found == removed.end())
            return false;
        found->second = true;
        return true;
    });

    // A folder whose row was never made still counts in its parent's known count: one row less per such
    // folder, as a sync run may delete several sub-folders of one collapsed folder at once.
    std::map<QUuid, int> vanished;
    for (const std::shared_ptr<const FavoriteFolder> &folder : favoriteFolders) {
        // The key is sure to exist, as the first loop entered each non-null folder, so this access
        // only reads the flag.
        if (folder && !removed[folder->uuid()])
            ++vanished[folder->parentUuid()];
    }
    if (vanished.empty())
        return;
    forEach([this, &vanished](const ItemInfo &info) {
        const FolderItem *row = folderRow(info);
        if (!row)
            return;
        const auto found = vanished.find(row->favoriteFolder->uuid());
        if (found == vanished.end())
            return;
        const std::shared_ptr<TreeModelItem> &item = info.item;
        // A made level held the rows, and the removal above took them.
        if (!item->childCountLoaded() || item->childsLoaded() || item->childCount <= 0)
            return;
        const int count = item->childCount;
        // Caps the loss at the known count, so it cannot go below zero. With a count of 3 and 2
        // folders gone, rows 0 to 1 are announced and 1 remains; with 5 gone, rows 0 to 2 are
        // announced and 0 remains.
        const int gone = std::min(found->second, count);
        beginRemoveRows(info.index, 0, gone - 1);
        item->childCount = count - gone;
        endRemoveRows();
    });
}

void FavoritesCatalogModel::onInterfaceLanguageChanged()
{
    // Search mode has no translated row, and an empty tree has no first row to report.
    if (searchMode() || rowCount() == 0)
        return;
    // Only the extra row takes its text from tr(); folder names are stored data and do not depend
    // on the interface language.
    const QModelIndex first = index(0, 0);
    emit dataChanged(first, first, {Display});
}
