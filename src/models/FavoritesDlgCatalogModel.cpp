/*
 * Builds and edits the folder tree of a picker dialog from the library's favourite folders. init()
 * loads the top rows only while the reload flag is up; child counts and children are read folder
 * by folder through the load methods. Creating, renaming and removing go to the favourites service
 * first and to the matching row afterwards, with the service's signals muted meanwhile, while
 * signals that arrive at other times raise the reload flag. The public editing calls turn
 * exceptions into a message and a false result.
 */
#include "models/FavoritesDlgCatalogModel.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/FavoriteFolder.h"
#include "core/ParentHierarchyItem.h"
#include "database/AutoCursorOff.h"
#include "database/KestrovaDB.h"

#include <QDebug>

using KC = KestrovaConstants;
using Item = FavoritesDlgCatalogModel::FavoriteFolderItem;

namespace {

// The service's announcements of the model's own change must not mark the tree stale; the flag is down again
// on every way out.
class IgnoreSignals
{
public:
    // Guards must not be nested on one flag, since the inner destructor lowers it while the outer
    // scope is still running. Only signals delivered before the scope closes are muted, so the
    // service call has to stand inside it.
    explicit IgnoreSignals(bool &flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~IgnoreSignals() { m_flag = false; }
    IgnoreSignals(const IgnoreSignals &) = delete;
    IgnoreSignals &operator=(const IgnoreSignals &) = delete;

private:
    bool &m_flag;
};

// Turns a missing library into an exception, which the callers' try blocks report like a failed
// query. The reference carries no ownership: it is good only while the owner of the passed pointer
// keeps the database.
KestrovaDB &databaseOf(const std::shared_ptr<KestrovaDB> &db)
{
    if (!db)
        throw Exception("No library is open");
    return *db;
}

// Gives null for a null item as well as for a row of another class, so one test after the call
// covers both.
std::shared_ptr<Item> folderItemOf(const std::shared_ptr<TreeModelBase::TreeModelItem> &item)
{
    return std::dynamic_pointer_cast<Item>(item);
}

} // namespace

FavoritesDlgCatalogModel::FavoritesDlgCatalogModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : TreeModelBase(db, parent)
{
    connectFavoriteHelper();
}

FavoritesDlgCatalogModel::FavoritesDlgCatalogModel(QObject *parent)
    : TreeModelBase(parent)
{
    connectFavoriteHelper();
}

// Qt drops these connections when either end is destroyed. Without a service the constructor still
// succeeds, but then no signal raises the reload flag again after the first init().
void FavoritesDlgCatalogModel::connectFavoriteHelper()
{
    FavoriteHelper *helper = ApplicationServices::favoriteHelper();
    if (!helper) {
        qWarning("FavoritesDlgCatalogModel: no favourites service, changes made elsewhere will not be seen");
        return;
    }
    connect(helper, &FavoriteHelper::favoriteFoldersAdded, this, &FavoritesDlgCatalogModel::onFavoriteFoldersAdded);
    connect(helper, &FavoriteHelper::favoriteFoldersChanged, this,
            &FavoritesDlgCatalogModel::onFavoriteFoldersChanged);
    connect(helper, &FavoriteHelper::favoriteFoldersDeleted, this,
            &FavoritesDlgCatalogModel::onFavoriteFoldersDeleted);
}

// Looks the service up at each call instead of keeping the pointer, and throws where
// connectFavoriteHelper() only warns, because an edit cannot go on without it.
FavoriteHelper &FavoritesDlgCatalogModel::favoriteHelper()
{
    FavoriteHelper *helper = ApplicationServices::favoriteHelper();
    if (!helper)
        throw Exception("No favourites service");
    return *helper;
}

// The folder is null for the two special rows. The parent link is weak, so a child does not keep
// its parent alive; it is empty for top-level rows, and createFolderImpl() leaves it empty and
// hands the row to insertItem().
std::shared_ptr<Item> FavoritesDlgCatalogModel::makeRow(qint32 type, const std::shared_ptr<FavoriteFolder> &folder,
                                                        const std::shared_ptr<TreeModelItem> &parent)
{
    auto row = std::make_shared<Item>();
    row->type = type;
    row->favoriteFolder = folder;
    row->parent = parent;
    return row;
}

// Measures depth by the parent links: no parent is level one, a parent without a parent is level
// two. For A > B > C, A and B give true, while C gives false because its parent B still has the
// parent A.
bool FavoritesDlgCatalogModel::isNeedCreateFolderItem(const std::shared_ptr<TreeModelItem> &folderItem)
{
    const std::shared_ptr<TreeModelItem> parent = folderItem->parent.lock();
    if (!parent)
        return true;
    return !parent->parent.lock();
}

// The tree is not edited from the signals: it is rebuilt by the next init(), when the dialog opens again.
void FavoritesDlgCatalogModel::markStale()
{
    // During the model's own change the flag is left as it was, not lowered, so staleness noted
    // earlier from elsewhere survives the edit.
    if (!m_ignoreFolderSignals)
        m_needReload = true;
}

// The folder list is not looked at, here or in the two slots below: whichever folders are named,
// the whole tree counts as old.
void FavoritesDlgCatalogModel::onFavoriteFoldersAdded(const FavoriteFolderConstArray &)
{
    markStale();
}

void FavoritesDlgCatalogModel::onFavoriteFoldersChanged(const FavoriteFolderConstArray &)
{
    markStale();
}

void FavoritesDlgCatalogModel::onFavoriteFoldersDeleted(const FavoriteFolderConstArray &)
{
    markStale();
}

// Can be called at each opening: with the flag down the loaded rows are kept. The flag starts
// raised, so the first call loads.
void FavoritesDlgCatalogModel::init()
{
    if (!m_needReload) {
        qDebug("FavoritesDlgCatalogModel::init: items actual");
        return;
    }
    qDebug("FavoritesDlgCatalogModel::init: load root items");
    TreeModelBase::loadRootItems();
    m_needReload = false;
}

void FavoritesDlgCatalogModel::loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    try {
        // The null uuid stands for the top level, as in createFolderImpl(). The query runs before
        // the first push_back, so when it throws, no rows have been added.
        const std::vector<std::shared_ptr<FavoriteFolder>> folders = databaseOf(m_db).selectFavoriteFolders(QUuid());
        // Two more than the folders, for the fixed rows: 5 folders make 7 rows, the first folder
        // being row 2.
        items.reserve(folders.size() + 2);
        items.push_back(makeRow(Item::RootCatalogItem, nullptr, nullptr));
        items.push_back(makeRow(Item::CreateFolderItem, nullptr, nullptr));
        for (const std::shared_ptr<FavoriteFolder> &folder : folders)
            items.push_back(makeRow(Item::FolderItem, folder, nullptr));
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(
            QString(), tr("Ошибка при загрузке каталога избранного: %1").arg(QString::fromUtf8(e.what())));
    }
}

void FavoritesDlgCatalogModel::loadChildCount(const std::shared_ptr<TreeModelItem> &item) const
{
    const AutoCursorOff cursorOff(m_db);
    try {
        const std::shared_ptr<Item> row = folderItemOf(item);
        if (row && row->type == Item::FolderItem && row->favoriteFolder) {
            // Has to agree with the rows loadChilds() builds: a top-level folder with 3
            // sub-folders counts 3 + 1 = 4, a third-level one with 3 counts just 3.
            item->childCount = databaseOf(m_db).selectFavoriteFoldersCount(row->favoriteFolder->uuid())
                + (isNeedCreateFolderItem(item) ? 1 : 0);
        } else {
            item->childCount = 0;
        }
        // Reached only once a count is set; a failed query leaves the item unmarked.
        item->setChildCountLoaded();
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(
            QString(), tr("Ошибка при загрузке каталога избранного: %1").arg(QString::fromUtf8(e.what())));
    }
}

void FavoritesDlgCatalogModel::loadChilds(const std::shared_ptr<TreeModelItem> &item) const
{
    const std::shared_ptr<Item> row = folderItemOf(item);
    // The other kinds of row have no children to read, so they return unchanged and are not marked
    // as loaded.
    if (!row || row->type != Item::FolderItem || !row->favoriteFolder) {
        qWarning("favoriteFolderItem->type != FavoriteFolderItem::FolderItem");
        return;
    }
    const AutoCursorOff cursorOff(m_db);
    try {
        // Queried before the old children are cleared, so a failing query leaves the item's rows
        // as they were.
        const std::vector<std::shared_ptr<FavoriteFolder>> folders =
            databaseOf(m_db).selectFavoriteFolders(row->favoriteFolder->uuid());
        item->childs.clear();
        item->childs.reserve(folders.size() + 1);
        // The create-folder row comes first, so sub-folders start at row 1 on the first two levels
        // and at row 0 below them.
        if (isNeedCreateFolderItem(item))
            item->childs.push_back(makeRow(Item::CreateFolderItem, nullptr, item));
        // Each child gets item as its parent, the link by which isNeedCreateFolderItem() later
        // finds the child's depth.
        for (const std::shared_ptr<FavoriteFolder> &folder : folders)
            item->childs.push_back(makeRow(Item::FolderItem, folder, item));
        item->setChildsLoaded();
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(
            QString(), tr("Ошибка при загрузке каталога избранного: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Reads the hierarchy from the database instead of the loaded rows, so the answer does not depend
// on which branches have been opened.
QVariant FavoritesDlgCatalogModel::getPathToFolder(const QString &folderUuid) const
{
    try {
        const std::vector<ParentHierarchyItem> items = ParentHierarchyItem::getParentHierarchyItems(
            KestrovaDB::getThreadDB(), KC::InvalidLanguage, KC::AllFavorites, QVariant(folderUuid), KC::FavoriteFolder,
            {}, nullptr);
        QVariantList path;
        path.reserve(qsizetype(items.size()));
        for (const ParentHierarchyItem &item : items)
            path.append(item.id.toString());
        qDebug() << "FavoritesDlgCatalogModel::getPathToFolder" << folderUuid << path;
        return path;
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
        return {};
    }
}

// The result holds either a model index or the boolean false, so a caller has to tell the two
// apart before using it as an index.
QVariant FavoritesDlgCatalogModel::createFolder(const QModelIndex &index, const QString &name)
{
    try {
        return createFolderImpl(index, name);
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), tr("Не удалось создать папку: %1").arg(QString::fromUtf8(e.what())));
        return QVariant(false);
    }
}

QVariant FavoritesDlgCatalogModel::createFolderImpl(const QModelIndex &index, const QString &name)
{
    // The new folder becomes a sibling of the clicked row, so that row's parent is the target. An
    // index that belongs to no model gives an invalid parent, which means the top level and keeps
    // parentUuid null.
    const QModelIndex parent = index.model() ? index.parent() : QModelIndex();
    QUuid parentUuid;
    if (parent.isValid()) {
        const std::shared_ptr<Item> parentItem = folderItemOf(getItem(parent));
        if (!parentItem)
            throw Exception("ERROR 0x1987541F");
        // Only a folder can hold folders; a parent of another kind is refused before anything is
        // stored.
        if (parentItem->type != Item::FolderItem || !parentItem->favoriteFolder)
            throw Exception("ERROR 0x1987E41F");
        parentUuid = parentItem->favoriteFolder->uuid();
    }
    std::shared_ptr<FavoriteFolder> folder;
    {
        // The service stores the folder before the tree is touched; if it throws, no row is
        // inserted.
        const IgnoreSignals ignore(m_ignoreFolderSignals);
        folder = favoriteHelper().createFolder(parentUuid, name);
    }
    // The row goes to the end: under a parent showing a create-folder row and 2 sub-folders, the
    // new one becomes row 3. The next rebuild takes the order of the query instead.
    const int row = rowCount(parent);
    if (!insertItem(parent, size_t(row), makeRow(Item::FolderItem, folder, nullptr)))
        throw Exception("ERROR 0x2987541F");
    return QVariant(this->index(row, 0, parent));
}

bool FavoritesDlgCatalogModel::removeFolder(const QModelIndex &index)
{
    try {
        removeFolderImpl(index);
        return true;
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), tr("Не удалось удалить папку: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void FavoritesDlgCatalogModel::removeFolderImpl(const QModelIndex &index)
{
    const std::shared_ptr<Item> item = folderItemOf(getItem(index));
    if (!item)
        throw Exception("ERROR 0x1988B401");
    if (item->type != Item::FolderItem || !item->favoriteFolder)
        throw Exception("ERROR 0x1988B402");
    {
        const IgnoreSignals ignore(m_ignoreFolderSignals);
        // The stored folder goes first, so a refusal by the service leaves the row in place.
        // Nothing here asks whether the folder is empty; hasFoldersOrFavorites() is there for that
        // question.
        favoriteHelper().removeFolder(item->favoriteFolder->uuid());
    }
    if (!removeItem(index))
        throw Exception("ERROR 0x1988B403");
}

bool FavoritesDlgCatalogModel::hasFoldersOrFavorites(const QModelIndex &index)
{
    try {
        return hasFoldersOrFavoritesImpl(index);
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), tr("Произошла ошибка: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

bool FavoritesDlgCatalogModel::hasFoldersOrFavoritesImpl(const QModelIndex &index)
{
    const std::shared_ptr<Item> item = folderItemOf(getItem(index));
    if (!item)
        throw Exception("ERROR 0x1988B401");
    // The special rows simply answer false here, whereas removeFolderImpl() treats them as an
    // error.
    if (item->type != Item::FolderItem || !item->favoriteFolder)
        return false;
    if (!item->childsLoaded())
        loadChilds(item);
    // The children can include the create-folder row, so their number proves nothing: a new
    // top-level folder has one child and no sub-folder. The database is asked about favourites
    // only when no sub-folder is found.
    for (const std::shared_ptr<TreeModelItem> &child : item->childs) {
        const std::shared_ptr<Item> childItem = folderItemOf(child);
        if (childItem && childItem->type == Item::FolderItem)
            return true;
    }
    return databaseOf(m_db).hasFavoriteInFolder(item->favoriteFolder->uuid());
}

bool FavoritesDlgCatalogModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Display && role != Qt::DisplayRole)
        return false;
    try {
        const std::shared_ptr<Item> item = folderItemOf(getItem(index));
        if (!item)
            throw Exception("ERROR 0x5987541F");
        if (item->type != Item::FolderItem || !item->favoriteFolder)
            throw Exception("ERROR 0x5987541C");
        const QString name = value.toString();
        // An unchanged name is no edit: it returns false without a service call, a signal or a
        // message.
        if (name == item->favoriteFolder->name())
            return false;
        // Only the name is the reader's: the rest of the row's record may be older than what a run stored
        // since the tree was loaded. The row takes the folder as stored once renamed.
        std::shared_ptr<FavoriteFolder> renamed;
        {
            const IgnoreSignals ignore(m_ignoreFolderSignals);
            renamed = favoriteHelper().renameFolder(item->favoriteFolder->uuid(), name);
        }
        item->favoriteFolder = renamed;
        emit dataChanged(index, index, {role});
        return true;
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(),
                                        tr("Не удалось переименовать папку: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

// Answers from the loaded row alone, without a query. A folder row lacking its folder gives an
// invalid id and an empty name.
QVariant FavoritesDlgCatalogModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<Item> item = folderItemOf(getItem(index));
    if (!item)
        return {};
    switch (role) {
    case IsRootCatalogItem:
        return item->type == Item::RootCatalogItem;
    case IsCreateFolderItem:
        return item->type == Item::CreateFolderItem;
    case IsFolderItem:
        return item->type == Item::FolderItem;
    case Id:
        switch (item->type) {
        case Item::FolderItem:
            return item->favoriteFolder ? item->favoriteFolder->uuid().toString(QUuid::WithoutBraces) : QVariant();
        case Item::CreateFolderItem:
            qWarning("FavoritesDlgCatalogModel::data: id not exists for CreateFolderItem");
            return {};
        default:
            qWarning("FavoritesDlgCatalogModel::data: id not exists for RootCatalogItem");
            return {};
        }
    case Qt::DisplayRole:
    case Display:
        switch (item->type) {
        case Item::FolderItem:
            return item->favoriteFolder ? item->favoriteFolder->name() : QString();
        case Item::CreateFolderItem:
            return tr("Создать папку");
        default:
            return tr("Всё избранное");
        }
    default:
        return {};
    }
}

// QML delegates read the roles by these names. Qt::DisplayRole is not listed, so "display" leads
// to the model's own Display, and data() and setData() accept both.
QHash<int, QByteArray> FavoritesDlgCatalogModel::roleNames() const
{
    return {{IsRootCatalogItem, "isRootCatalogItem"},
            {IsCreateFolderItem, "isCreateFolderItem"},
            {IsFolderItem, "isFolderItem"},
            {Id, "id"},
            {Display, "display"}};
}
