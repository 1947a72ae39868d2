/*
 * Builds a tree of categories, books and sections for one language, either by a query for each
 * level or from a cache filled once at the root. With m_loadAll set, fillRootItems reads the books
 * and sections of the language into m_loadAllData, and countChilds and fillChilds then take those
 * levels from it. Categories are queried in both modes. The flag and the cache have to agree, so a
 * change of the flag needs a reload before further levels are read.
 */
#include "models/CatalogCategoriesModel.h"

#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"

using KC = KestrovaConstants;

CatalogCategoriesModel::CatalogCategoriesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogModelBase(db, parent)
{
}

CatalogCategoriesModel::CatalogCategoriesModel(QObject *parent)
    : CatalogModelBase(parent)
{
}

CatalogCategoriesModel::~CatalogCategoriesModel() = default;

std::shared_ptr<CatalogModelBase::CatalogItem> CatalogCategoriesModel::makeItem() const
{
    return std::make_shared<CatalogCategoriesItem>();
}

std::shared_ptr<CatalogCategoriesModel::CatalogCategoriesItem> CatalogCategoriesModel::makeCategoryRow(
    const std::shared_ptr<Category> &category) const
{
    auto row = std::make_shared<CatalogCategoriesItem>();
    row->type = KC::Category;
    row->category = category;
    return row;
}

const CatalogCategoriesModel::LoadAllData &CatalogCategoriesModel::loadAllData() const
{
    // The cache exists only after a root fill that ran with m_loadAll set. If the flag is switched
    // on without a reload, the next book or section lookup ends here, and the base reports the
    // level as failed.
    if (!m_loadAllData)
        throw Exception("m_loadAllData=0");
    return *m_loadAllData;
}

const std::vector<std::shared_ptr<BookInfo>> &CatalogCategoriesModel::getBooksInfo(int categoryId) const
{
    const LoadAllData &data = loadAllData();
    const auto found = data.booksByCategory.find(categoryId);
    // A category without books gets the cache's own empty vector, so the returned reference never
    // points at a temporary. Either reference dies with the cache at the next root fill.
    return found == data.booksByCategory.end() ? data.emptyBooks : found->second;
}

const std::vector<std::shared_ptr<BookSection>> &CatalogCategoriesModel::getBookSections(int bookId,
                                                                                        const QString &parentCode) const
{
    const LoadAllData &data = loadAllData();
    const auto book = data.sectionsByBook.find(bookId);
    if (book == data.sectionsByBook.end())
        return data.emptySections;
    // Sections are found in two steps, by book and then by the code of the parent section. A miss
    // in either step means no rows, not an error.
    const auto sections = book->second.find(parentCode);
    return sections == book->second.end() ? data.emptySections : sections->second;
}

int CatalogCategoriesModel::getBookSectionsCount(int bookId, const QString &parentCode) const
{
    return int(getBookSections(bookId, parentCode).size());
}

void CatalogCategoriesModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    if (m_loadAll) {
        // A fresh cache replaces the former one, so books of the previous language cannot linger
        // in it. References handed out by getBooksInfo or getBookSections end here.
        m_loadAllData = std::make_unique<LoadAllData>();
        m_loadAllData->booksByCategory = db().selectBooksInfoByCategory(language());
        for (const auto &[bookId, sections] : db().selectBookSections(language())) {
            // The flat list of a book is regrouped by parent code, keeping its order within each
            // group. If sections A1 and A2 both have parentCode A, byParent[A] holds two entries,
            // and the row of section A counts 2 and gets those two rows.
            auto &byParent = m_loadAllData->sectionsByBook[bookId];
            for (const std::shared_ptr<BookSection> &section : sections)
                byParent[section->parentCode].push_back(section);
        }
    } else {
        m_loadAllData.reset();
    }

    // Parent id 0 asks for the top level. searchMode() is passed only here; fillChilds passes
    // false in its place, so the levels below a found category are not narrowed by the search.
    for (const std::shared_ptr<Category> &category :
         db().selectCategoryNames(0, language(), true, searchMode(), true, nullptr))
        items.push_back(makeCategoryRow(category));
    // Found books follow the found categories as root rows and therefore have no parent.
    if (searchMode()) {
        for (const std::shared_ptr<BookInfo> &book : db().selectBooksInfoSearchMode(language(), nullptr))
            items.push_back(makeBookRow(book, nullptr));
    }
}

int CatalogCategoriesModel::countChilds(const CatalogItem &item) const
{
    switch (item.type) {
    case KC::Category: {
        const int id = static_cast<const CatalogCategoriesItem &>(item).category->id;
        // The sum has to equal the rows fillChilds makes: 3 sub-categories and 5 books announce 8
        // rows.
        const int categories = db().selectCategoriesCount(id, language(), true, nullptr);
        const int books = m_loadAll ? int(getBooksInfo(id).size())
                                    : db().selectBooksInfoCountByCategory(id, language(), nullptr);
        return categories + books;
    }
    case KC::Book:
    case KC::Section: {
        if (!m_loadAll)
            return countBookSections(item);
        const auto &bookItem = static_cast<const CatalogBookItem &>(item);
        // A book row has no section and asks with a default code, while a section row asks with
        // its own code to get the level below it.
        return getBookSectionsCount(item.bookId, bookItem.section ? bookItem.section->code : QString());
    }
    default:
        throw Exception("Invalid type");
    }
}

void CatalogCategoriesModel::fillChilds(const std::shared_ptr<CatalogItem> &item) const
{
    switch (item->type) {
    case KC::Category: {
        const int id = std::static_pointer_cast<CatalogCategoriesItem>(item)->category->id;
        // Sub-categories are added before the books, and this order fixes the row numbers of both
        // groups.
        for (const std::shared_ptr<Category> &category :
             db().selectCategoryNames(id, language(), true, false, true, nullptr)) {
            auto row = makeCategoryRow(category);
            row->parent = item;
            item->childs.push_back(std::move(row));
        }
        // The two branches differ in kind, a reference and a temporary, so the cached list is
        // copied here. The copy holds shared pointers, not the books themselves.
        const std::vector<std::shared_ptr<BookInfo>> books =
            m_loadAll ? getBooksInfo(id) : db().selectBooksInfoByCategory(id, language(), nullptr);
        for (const std::shared_ptr<BookInfo> &book : books)
            item->childs.push_back(makeBookRow(book, item));
        break;
    }
    case KC::Book:
    case KC::Section: {
        if (!m_loadAll) {
            fillBookSections(item, selectBookSections(*item));
            break;
        }
        const auto bookItem = std::static_pointer_cast<CatalogBookItem>(item);
        fillBookSections(item, getBookSections(item->bookId, bookItem->section ? bookItem->section->code : QString()));
        break;
    }
    default:
        throw Exception("Invalid type");
    }
}

QVariant CatalogCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (role == GetIndex)
        return index;
    const auto item = itemCast<CatalogCategoriesItem>(getItem(index));
    if (!item)
        return {};
    // Book and section rows are of the same class as category rows but have no category set, so
    // they have to leave before it is read.
    if (item->type != KC::Category)
        return bookData(*item, index, role);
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
        const auto name = item->category->name.find(language());
        return name == item->category->name.end() ? QString() : name->second;
    }
    default:
        return {};
    }
}
