/*
 * Fills a lazy tree in which two id sets read from the database decide which categories and books
 * get a row, and one list of section codes per book decides the same for sections. Filling the
 * root reads the sets first, because the later child counts and child queries take them as
 * filters. Counting and filling are separate steps that must agree, since a level may be counted
 * long before its rows are made. Signals of the favourites service drive later changes: an
 * addition empties the tree, while a deletion reloads the sets, refills the lists, corrects the
 * stored counts and then removes rows, in that order.
 */
#include "models/FavoritesByBooksModel.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "database/KestrovaDB.h"

using KC = KestrovaConstants;

FavoritesByBooksModel::FavoritesByBooksModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogModelBase(db, parent)
{
    connectFavoriteHelper();
}

FavoritesByBooksModel::FavoritesByBooksModel(QObject *parent)
    : CatalogModelBase(parent)
{
    connectFavoriteHelper();
}

// Edits of a favourite's title, note or folder change nothing this tree shows, nor do folders.
void FavoritesByBooksModel::connectFavoriteHelper()
{
    FavoriteHelper *helper = ApplicationServices::favoriteHelper();
    if (!helper) {
        qWarning("FavoritesByBooksModel: no favourites service, the tree will not follow changes");
        return;
    }
    connect(helper, &FavoriteHelper::favoritesAdded, this, &FavoritesByBooksModel::onFavoritesAdded);
    connect(helper, &FavoriteHelper::favoritesDeleted, this, &FavoritesByBooksModel::onFavoritesDeleted);
}

// Counting, filling and trimming cast rows to FavoritesByBooksItem and throw when the cast fails,
// so the row made here has to be of that type.
std::shared_ptr<CatalogModelBase::CatalogItem> FavoritesByBooksModel::makeItem() const
{
    return std::make_shared<FavoritesByBooksItem>();
}

// A null parent marks a root row. The book id and the section list stay unset, as category rows
// are filtered by the id sets alone.
std::shared_ptr<FavoritesByBooksModel::FavoritesByBooksItem> FavoritesByBooksModel::makeCategoryRow(
    const std::shared_ptr<Category> &category, const std::shared_ptr<TreeModelItem> &parent) const
{
    auto row = std::make_shared<FavoritesByBooksItem>();
    row->type = KC::Category;
    row->category = category;
    row->parent = parent;
    return row;
}

std::shared_ptr<FavoritesByBooksModel::FavoritesByBooksItem> FavoritesByBooksModel::makeBookRow(
    const std::shared_ptr<BookInfo> &book, const std::shared_ptr<TreeModelItem> &parent) const
{
    auto row = std::make_shared<FavoritesByBooksItem>();
    row->type = KC::Book;
    row->bookId = book->id;
    row->book = book;
    // The list starts empty but not null: empty means the codes are still to be read, whereas a
    // null pointer makes loadStartSectionCodesWithFavorites throw. The first count or fill of the
    // book reads them.
    row->startSectionCodes = std::make_shared<QList<QString>>();
    row->parent = parent;
    return row;
}

// Both sets are replaced together and for the model's language, so the categories and the books
// that pass the filters come from the same reading.
void FavoritesByBooksModel::loadCategoriesAndBooksWithFavorites()
{
    m_categoriesWithFavorites = db().selectCategoriesWithFavorites(language());
    m_booksWithFavorites = db().selectBooksWithFavorites(language());
}

void FavoritesByBooksModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    // The title counts every favourite, whatever its language.
    setTotalCount(db().selectFavoritesCount());
    // Has to come before the selects below, which receive pointers to these sets.
    loadCategoriesAndBooksWithFavorites();
    if (m_categoriesWithFavorites.empty()) {
        qDebug("Избранное отсутствует");
        if (!m_booksWithFavorites.empty())
            qCritical("Неизвестная ошибка: книга с избранным не находится не в одной из котегорий!");
        // Without a category the root stays empty, even if the book set has entries.
        return;
    }
    // The first argument is the parent category: 0 asks for the top level here, and fillChilds
    // passes a category's own id to get the level below it.
    for (const std::shared_ptr<Category> &category :
         db().selectCategoryNames(0, language(), true, searchMode(), true, &m_categoriesWithFavorites))
        items.push_back(makeCategoryRow(category, nullptr));
    // Search mode puts matching books directly at the root, after the categories. Outside it,
    // books appear only below their category.
    if (searchMode() && !m_booksWithFavorites.empty()) {
        for (const std::shared_ptr<BookInfo> &book : db().selectBooksInfoSearchMode(language(), &m_booksWithFavorites))
            items.push_back(makeBookRow(book, nullptr));
    }
}

// Reads a book's codes on first need. The method can be const because it writes to the list behind
// the shared pointer and not to the row itself. As empty stands for not read yet, a book whose
// query finds nothing is queried again on each call.
void FavoritesByBooksModel::loadStartSectionCodesWithFavorites(const FavoritesByBooksItem &item) const
{
    if (!item.startSectionCodes)
        throw Exception("startSectionCodes=0");
    if (item.startSectionCodes->isEmpty())
        *item.startSectionCodes = db().selectStartSectionCodesWithFavorites(item.bookId, language());
}

// Gives the number of child rows without making them. It must use the same filters as fillChilds,
// because trimAfterDeletion compares this number with the stored one and announces the difference
// to the views.
int FavoritesByBooksModel::getChildCount(const FavoritesByBooksItem &item) const
{
    switch (item.type) {
    case KC::Category: {
        if (!item.category)
            throw Exception("Invalid type");
        const int id = item.category->id;
        // Subcategories and books share one level, so their numbers add up: 2 subcategories and 3
        // books give 5 rows.
        return db().selectCategoriesCount(id, language(), true, &m_categoriesWithFavorites)
            + db().selectBooksInfoCountByCategory(id, language(), &m_booksWithFavorites);
    }
    case KC::Book:
        loadStartSectionCodesWithFavorites(item);
        // The empty parent code asks for the book's top sections; a section row passes its own
        // code instead to count the level below it.
        return db().selectBookSectionCount(item.bookId, language(), QString(), *item.startSectionCodes);
    case KC::Section:
        if (!item.section || !item.startSectionCodes)
            throw Exception("Invalid type");
        return db().selectBookSectionCount(item.bookId, language(), item.section->code, *item.startSectionCodes);
    default:
        throw Exception("Invalid type");
    }
}

int FavoritesByBooksModel::countChilds(const CatalogItem &item) const
{
    const auto *row = dynamic_cast<const FavoritesByBooksItem *>(&item);
    if (!row)
        throw Exception("Invalid type");
    return getChildCount(*row);
}

// Section rows share the book row's list of codes.
void FavoritesByBooksModel::appendSectionRows(const std::shared_ptr<FavoritesByBooksItem> &item) const
{
    const QList<QString> &codes = *item->startSectionCodes;
    // The select refuses an empty list; a book without favourites has nothing to show.
    if (codes.isEmpty())
        return;
    // A book row has no section of its own, so it asks with an empty parent code, just as
    // getChildCount does.
    const QString parentCode = item->type == KC::Section ? item->section->code : QString();
    const std::vector<std::shared_ptr<BookSection>> sections =
        db().selectBookSections(item->bookId, language(), parentCode, codes);
    for (const std::shared_ptr<BookSection> &section : sections) {
        auto row = std::make_shared<FavoritesByBooksItem>();
        row->type = KC::Section;
        row->bookId = item->bookId;
        row->section = section;
        // Copies the pointer and not the list. A copy of the list would keep old codes after a
        // deletion, and the removal test in trimAfterDeletion would then keep rows that should go.
        row->startSectionCodes = item->startSectionCodes;
        row->parent = item;
        item->childs.push_back(std::move(row));
    }
}

// Appends the rows of one level to the item, with subcategories ahead of books in a category. A
// row of an unexpected type or with its data missing raises an exception instead of giving an
// empty level.
void FavoritesByBooksModel::fillChilds(const std::shared_ptr<CatalogItem> &catalogItem) const
{
    const auto item = std::dynamic_pointer_cast<FavoritesByBooksItem>(catalogItem);
    if (!item)
        throw Exception("Invalid type");
    switch (item->type) {
    case KC::Category: {
        if (!item->category)
            throw Exception("Invalid type");
        const int id = item->category->id;
        // The selects refuse an empty id set, which lets nothing through anyway.
        if (!m_categoriesWithFavorites.empty()) {
            // The fourth argument is fixed to false, where fillRootItems passes searchMode():
            // levels below the root are read the same way in both modes.
            for (const std::shared_ptr<Category> &category :
                 db().selectCategoryNames(id, language(), true, false, true, &m_categoriesWithFavorites))
                item->childs.push_back(makeCategoryRow(category, item));
        }
        if (!m_booksWithFavorites.empty()) {
            for (const std::shared_ptr<BookInfo> &book :
                 db().selectBooksInfoByCategory(id, language(), &m_booksWithFavorites))
                item->childs.push_back(makeBookRow(book, item));
        }
        break;
    }
    case KC::Book:
        // The codes must be read first, since appendSectionRows takes an empty list to mean that
        // there is nothing to show.
        loadStartSectionCodesWithFavorites(*item);
        appendSectionRows(item);
        break;
    case KC::Section:
        // Section rows do not read codes themselves; they rely on the list taken over from the row
        // above, so a missing one is an error.
        if (!item->section || !item->startSectionCodes)
            throw Exception("Invalid type");
        appendSectionRows(item);
        break;
    default:
        throw Exception("Invalid type");
    }
}

QVariant FavoritesByBooksModel::data(const QModelIndex &index, int role) const
{
    // Answered before the row is looked up, so it works for an invalid index too.
    if (role == GetIndex)
        return index;
    const auto item = itemCast<FavoritesByBooksItem>(getItem(index));
    if (!item)
        return {};
    switch (item->type) {
    case KC::Category:
        if (!item->category)
            return {};
        switch (role) {
        case Type:
            return int(KC::Category);
        case IsBook:
            return false;
        case Id:
            return item->category->id;
        case Qt::DisplayRole:
        case Display: {
            // Looks the name up without inserting; a category with no name in this language shows
            // an empty text.
            const auto name = item->category->name.find(language());
            return name == item->category->name.end() ? QString() : name->second;
        }
        default:
            return {};
        }
    case KC::Book:
        if (!item->book)
            return {};
        switch (role) {
        case Type:
            return int(KC::Book);
        case IsBook:
            return true;
        case Id:
            return item->book->id;
        case Qt::DisplayRole:
        case Display:
            return item->book->shortName;
        default:
            return {};
        }
    case KC::Section:
        if (!item->section)
            return {};
        switch (role) {
        case Type:
            return int(KC::Section);
        case IsBook:
            return false;
        // A section's Id is its code, while categories and books return a number. BookId is
        // answered for section rows only and tells which book the code belongs to.
        case Id:
            return item->section->code;
        case Qt::DisplayRole:
        case Display:
            return item->section->name;
        case BookId:
            return item->bookId;
        default:
            return {};
        }
    default:
        return {};
    }
}

// Any favourite may open a category, book or section not in the tree: the cheap answer is a fresh tree,
// which the catalogue loads when it shows this tab again.
void FavoritesByBooksModel::onFavoritesAdded(const FavoriteConstArray &favorites)
{
    Q_UNUSED(favorites);
    qDebug("FavoritesByBooksModel::onFavoritesAdded");
    // An empty tree removes no rows: a reset tells the catalogue all the same, which reads it again.
    if (rowCount() == 0) {
        beginResetModel();
        endResetModel();
        return;
    }
    clear();
}

void FavoritesByBooksModel::onFavoritesDeleted(const FavoriteConstArray &favorites)
{
    qDebug("FavoritesByBooksModel::onFavoritesDeleted");
    // The trim queries the database and throws on unexpected rows. Qt does not support exceptions
    // leaving a slot through signal delivery, so they end here as a message to the user.
    try {
        trimAfterDeletion(favorites);
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(
            QString(), tr("Ошибка при обновление каталога избранного: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Works in two walks: the first brings section lists and stored counts up to date, the second
// removes made rows that no longer lead to a favourite. The second reads what the first has
// refilled, so they cannot be swapped.
void FavoritesByBooksModel::trimAfterDeletion(const FavoriteConstArray &favorites)
{
    std::unordered_set<int> books;
    // Favourites in other languages have no rows here. If nothing is left after this filter, the
    // tree and the sets stay untouched.
    for (const std::shared_ptr<const Favorite> &favorite : favorites) {
        if (favorite && favorite->language() == language())
            books.insert(favorite->bookId());
    }
    if (books.empty())
        return;

    // The containment tests and getChildCount below read these sets, so they must already reflect
    // the deletion.
    loadCategoriesAndBooksWithFavorites();

    forEach([this, &books](const ItemInfo &info) {
        const auto item = itemCast<FavoritesByBooksItem>(info.item);
        if (!item)
            throw Exception("Invalid type");
        // Only books that lost a favourite are queried again. If a list held codes "a" and "b" and
        // is refilled with "a" alone, the made row for "b" fails the contains test in the second
        // walk and goes.
        if (item->type == KC::Book && books.count(item->bookId) && item->startSectionCodes) {
            // Refilled in place: the section rows below hold the same list.
            if (bookContainsFavorites(item->bookId))
                *item->startSectionCodes = db().selectStartSectionCodesWithFavorites(item->bookId, language());
            else
                item->startSectionCodes->clear();
        }
        // Only levels that are counted but not made need correcting here. An uncounted level has
        // promised nothing to the views, and the rows of a made level are handled by removeIf.
        if (!item->childCountLoaded() || item->childsLoaded())
            return;
        const int stored = item->childCount;
        const int now = getChildCount(*item);
        // With 5 stored and 3 counted now, the last row announced is 5 - 3 - 1 = 1, so rows 0 to 1
        // go and the count becomes 3.
        if (now < stored) {
            // The rows were never made: the first ones are announced as gone. The count is set, not
            // decremented, in case a listener makes the level while it is told of the removal.
            beginRemoveRows(info.index, 0, stored - now - 1);
            item->childCount = now;
            endRemoveRows();
        } else if (now > stored) {
            // A deletion is not expected to add rows, so a larger count is only logged and the
            // stored one stays.
            qWarning("ERROR 0x846544FF");
        }
    });

    // Each row type has its own test: a section must still be in its book's list, a book or
    // category in the freshly read set.
    removeIf([this](const ItemInfo &info) {
        const auto item = itemCast<FavoritesByBooksItem>(info.item);
        if (!item)
            throw Exception("Invalid type");
        switch (item->type) {
        case KC::Section:
            return !item->section || !item->startSectionCodes
                || !item->startSectionCodes->contains(item->section->code);
        case KC::Book:
            return !bookContainsFavorites(item->bookId);
        case KC::Category:
            return !item->category || !categoryContainsFavorites(item->category->id);
        default:
            throw Exception("Invalid type");
        }
    });
}
