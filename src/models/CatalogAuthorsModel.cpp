/*
 * Builds a tree of letters, authors, books and sections for one language, asking the database for
 * one level at a time. fillRootItems makes the top rows, then countChilds and fillChilds switch on
 * a row's type to announce and to make the rows below it. Those two have to use the same cases and
 * filters, or a view is told a number that the rows do not match. Failures are thrown as
 * exceptions and caught in the base class, which reports them.
 */
#include "models/CatalogAuthorsModel.h"

#include "core/BookInfo.h"
#include "core/Exception.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"

using KC = KestrovaConstants;

CatalogAuthorsModel::CatalogAuthorsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogLettersModel(db, parent)
{
}

CatalogAuthorsModel::CatalogAuthorsModel(QObject *parent)
    : CatalogLettersModel(parent)
{
}

std::shared_ptr<CatalogModelBase::CatalogItem> CatalogAuthorsModel::makeItem() const
{
    // One class serves letter, author, book and section rows alike: the base builds its rows
    // through this factory and data casts whatever it finds to CatalogAuthorsItem.
    return std::make_shared<CatalogAuthorsItem>();
}

std::shared_ptr<CatalogAuthorsModel::CatalogAuthorsItem> CatalogAuthorsModel::makeAuthorRow(
    const std::shared_ptr<Person> &author) const
{
    // The parent stays unset, which suits a root row in search mode; fillChilds sets it for an
    // author below a letter.
    auto row = std::make_shared<CatalogAuthorsItem>();
    row->type = KC::Author;
    row->author = author;
    return row;
}

void CatalogAuthorsModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    if (searchMode()) {
        for (const std::shared_ptr<Person> &author : db().selectPersonSpiritalNamesSearchMode(language(), g_authorRole))
            items.push_back(makeAuthorRow(author));
        return;
    }
    appendLetterRows(db().selectPersonSpiritalNameFirstLetters(language(), g_authorRole), items);
}

int CatalogAuthorsModel::countChilds(const CatalogItem &item) const
{
    switch (item.type) {
    case KC::Letter:
        // A search tree has no letter level, so a letter row met in search mode means the mode and
        // the rows disagree.
        if (searchMode())
            throw Exception("unknown error 0x77896519");
        return db().selectPersonSpiritalNameCount(language(), static_cast<const LetterItem &>(item).letter,
                                                  g_authorRole);
    case KC::Author:
        return db().selectBooksInfoCountByAuthor(static_cast<const CatalogAuthorsItem &>(item).author->id, language());
    case KC::Book:
    case KC::Section:
        return countBookSections(item);
    default:
        throw Exception("Invalid type");
    }
}

void CatalogAuthorsModel::fillChilds(const std::shared_ptr<CatalogItem> &item) const
{
    switch (item->type) {
    case KC::Letter:
        if (searchMode())
            throw Exception("unknown error 0x77896521");
        for (const std::shared_ptr<Person> &author : db().selectPersonSpiritalNames(
                 language(), std::static_pointer_cast<LetterItem>(item)->letter, g_authorRole)) {
            auto row = makeAuthorRow(author);
            row->parent = item;
            item->childs.push_back(std::move(row));
        }
        break;
    case KC::Author:
        for (const std::shared_ptr<BookInfo> &book :
             db().selectBooksInfoByAuthor(std::static_pointer_cast<CatalogAuthorsItem>(item)->author->id, language()))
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

QVariant CatalogAuthorsModel::data(const QModelIndex &index, int role) const
{
    // Answered before the row lookup, so the index comes back even when no row stands behind it.
    if (role == GetIndex)
        return index;
    const auto item = itemCast<CatalogAuthorsItem>(getItem(index));
    if (!item)
        return {};
    switch (item->type) {
    case KC::Letter:
        return letterData(item->letter, role);
    case KC::Author:
        break;
    default:
        return bookData(*item, index, role);
    }
    if (!item->author)
        return {};
    switch (role) {
    case Type:
        return int(KC::Author);
    case IsBook:
        return false;
    case Id:
        return item->author->id;
    case Qt::DisplayRole:
    case Display: {
        // An author without a name in the current language shows as an empty string, not as an
        // invalid value.
        const auto name = item->author->spiritualName.find(language());
        return name == item->author->spiritualName.end() ? QString() : name->second;
    }
    default:
        return {};
    }
}
