/*
 * Serves the books of one language as a tree with letters at the root, books below them and
 * sections below the books. The base class's loaders call fillRootItems, countChilds and
 * fillChilds for one level at a time, and these read it through db(). In search mode the letter
 * level falls away and the found books are the root rows. Rows of different types share
 * LetterItem, made by makeItem, so that one cast serves letters, books and sections alike.
 */
#include "models/CatalogNamesModel.h"

#include "core/BookInfo.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"

using KC = KestrovaConstants;

CatalogNamesModel::CatalogNamesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogLettersModel(db, parent)
{
}

CatalogNamesModel::CatalogNamesModel(QObject *parent)
    : CatalogLettersModel(parent)
{
}

std::shared_ptr<CatalogModelBase::CatalogItem> CatalogNamesModel::makeItem() const
{
    return std::make_shared<LetterItem>();
}

void CatalogNamesModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    if (searchMode()) {
        for (const std::shared_ptr<BookInfo> &book : db().selectBooksInfoSearchMode(language(), nullptr))
            items.push_back(makeBookRow(book, nullptr));
        return;
    }
    appendLetterRows(db().selectBookInfoShortNameFirstLetters(language()), items);
}

int CatalogNamesModel::countChilds(const CatalogItem &item) const
{
    switch (item.type) {
    case KC::Letter:
        // Search mode puts no letter at the root, so a letter row met here belongs to the other
        // mode and has no count to give.
        if (searchMode())
            throw Exception("error 0x88478965");
        return db().selectBookInfoCount(language(), static_cast<const LetterItem &>(item).letter);
    case KC::Book:
    case KC::Section:
        return countBookSections(item);
    default:
        throw Exception("Invalid type");
    }
}

void CatalogNamesModel::fillChilds(const std::shared_ptr<CatalogItem> &item) const
{
    switch (item->type) {
    case KC::Letter:
        if (searchMode())
            throw Exception("error 0x88478966");
        for (const std::shared_ptr<BookInfo> &book :
             db().selectBookInfo(language(), std::static_pointer_cast<LetterItem>(item)->letter))
            item->childs.push_back(makeBookRow(book, item));
        break;
    case KC::Book:
    case KC::Section:
        fillBookSections(item, selectBookSections(*item));
        break;
    default:
        throw Exception("Invalid type");
    }
}

QVariant CatalogNamesModel::data(const QModelIndex &index, int role) const
{
    // Answered before the item is looked up, so this role returns the index even where no item can
    // be found.
    if (role == GetIndex)
        return index;
    const auto item = itemCast<LetterItem>(getItem(index));
    if (!item)
        return {};
    if (item->type == KC::Letter)
        return letterData(item->letter, role);
    return bookData(*item, index, role);
}
