/*
 * Carries what the catalogues share: language and search state, loading of levels with error
 * reporting, and the rows and data of books, sections and letters. A reload resets the state and
 * starts the root; deeper levels are then counted by loadChildCount and filled by loadChilds.
 * These wrap the virtual fillRootItems, countChilds and fillChilds of the concrete catalogue,
 * which may throw freely, as the wrappers catch standard exceptions and pass them to
 * reportFailure. The concrete catalogue's makeItem decides the row class, so the shared row
 * builders depend on it returning a suitable type.
 */
#include "models/CatalogModelBase.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/ParentHierarchyItem.h"
#include "database/AutoCursorOff.h"
#include "database/KestrovaDB.h"

#include <QCoreApplication>

#include <algorithm>

using KC = KestrovaConstants;

CatalogModelBase::CatalogModelBase(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : KestrovaModelBase(db, parent)
{
}

CatalogModelBase::CatalogModelBase(QObject *parent)
    : KestrovaModelBase(parent)
{
}

void CatalogModelBase::setLanguage(KC::Language language)
{
    // An unchanged language sends no signal. A changed one is only stored and announced here; the
    // rows are rebuilt by reload.
    if (language == m_language)
        return;
    m_language = language;
    emit languageChanged();
}

void CatalogModelBase::setTotalCount(int count)
{
    if (count == m_totalCount)
        return;
    m_totalCount = count;
    emit totalCountChanged();
}

// Throws instead of returning null, so a query made inside a load ends in that load's catch block.
KestrovaDB &CatalogModelBase::db() const
{
    if (!m_db)
        throw Exception("No library is open");
    return *m_db;
}

void CatalogModelBase::reload(bool searchMode)
{
    qDebug("CatalogModelBase::reload");
    // The mode and the failure records are set before the load, because fillRootItems reads the
    // mode and a failure during this load must be shown anew.
    m_searchMode = searchMode;
    m_loadFailed = false;
    m_reportedLevels.clear();
    m_rootReported = false;
    if (m_language != KC::InvalidLanguage) {
        // The qualification is needed: the overload of this class that takes a vector hides the
        // base's name.
        TreeModelBase::loadRootItems();
    } else {
        qWarning("CatalogModelBase::reload: invalid language ERROR 0x5478F416");
        clear();
    }
}

// The error goes through the registration point, which carries it to the GUI thread from any thread
// (the library update walks a catalogue on its own).
void CatalogModelBase::reportFailure(const TreeModelItem *level, const std::exception &e) const
{
    // Set for repeated failures too, although those are no longer shown to the user.
    m_loadFailed = true;
    bool reported = false;
    // A null level stands for the root, which has no row to use as a key and so has a flag of its
    // own.
    if (!level) {
        reported = m_rootReported;
        m_rootReported = true;
    } else {
        // A weak pointer does not keep the row alive, yet it still identifies it by ownership, so
        // a later row at the same address is not taken for one already reported.
        const std::weak_ptr<const TreeModelItem> key = level->weak_from_this();
        // insert tells whether the key was new. The first failure of a level inserts it and shows
        // a message; the second finds it there and is only logged.
        reported = !m_reportedLevels.insert(key).second;
    }
    if (reported) {
        qWarning("%s: %s", metaObject()->className(), e.what());
        return;
    }
    const QString text = QCoreApplication::translate(metaObject()->className(), "Ошибка при загрузке каталога: %1")
                             .arg(QString::fromUtf8(e.what()));
    ApplicationServices::qShowError(QString(), text);
}

void CatalogModelBase::loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    try {
        fillRootItems(items);
    } catch (const std::exception &e) {
        reportFailure(nullptr, e);
    }
}

void CatalogModelBase::loadChildCount(const std::shared_ptr<TreeModelItem> &item) const
{
    // Declared outside the try block, so the guard also lasts through the failure report.
    const AutoCursorOff cursorOff(m_db);
    try {
        const auto catalogItem = itemCast<CatalogItem>(item);
        if (!catalogItem)
            throw Exception("Invalid type");
        // The count is marked as loaded only after countChilds has returned. If it throws, the
        // item keeps its former count and stays unmarked.
        item->childCount = countChilds(*catalogItem);
        item->setChildCountLoaded();
    } catch (const std::exception &e) {
        reportFailure(item.get(), e);
    }
}

// A level is filled whole or emptied. A load that fails half way (rows made, then a query refused)
// drops the rows it made: no view has seen them, and kept they would be freed silently by the next
// attempt while an index still pointed at them. The rows the level's count announced are removed with
// the model's signals, so that views and the rows agree; fetchMore (a view expanding the row) asks the
// library again.
void CatalogModelBase::loadChilds(const std::shared_ptr<TreeModelItem> &item) const
{
    // A level is loaded once (only a failed load leaves it unloaded, and then empty): it holds no rows yet.
    item->childs.clear();
    try {
        const auto catalogItem = itemCast<CatalogItem>(item);
        if (!catalogItem)
            throw Exception("Invalid type");
        // fillChilds appends straight to the item's rows, so the level counts as loaded only once
        // it has returned.
        fillChilds(catalogItem);
        item->setChildsLoaded();
    } catch (const std::exception &e) {
        // The level is emptied before the report, so the failure is announced when the rows are
        // already consistent.
        emptyFailedLevel(item);
        reportFailure(item.get(), e);
    }
}

QVariantList CatalogModelBase::getParentHierarchy(const QVariant &id, KC::CatalogItemType type)
{
    try {
        return ParentHierarchyItem::parentHierarchyItemsToVariant(
            ParentHierarchyItem::getParentHierarchyItems(m_db, m_language, mode(), id, type, {}, nullptr));
    } catch (const std::exception &e) {
        // A failure here is only logged, and the caller sees an empty list.
        qWarning("getParentHierarchy: Error: %s", e.what());
        return {};
    }
}

QVariantList CatalogModelBase::getParentHierarchyByIndex(QModelIndex index)
{
    QVariantList list;
    list.reserve(10);
    // Climbs from the given row to the root and then reverses the list, so a section collected as
    // section, book, category is returned as category, book, section. A level without a type or id
    // ends the climb, and what was collected below it is kept.
    while (index.isValid()) {
        const QVariant type = data(index, Type);
        if (!type.isValid())
            break;
        const QVariant id = data(index, Id);
        if (!id.isValid())
            break;
        list.append(QVariantMap{{QStringLiteral("type"), type}, {QStringLiteral("id"), id}});
        index = parent(index);
    }
    std::reverse(list.begin(), list.end());
    return list;
}

// Walks down from the selected rows with an explicit stack and collects book ids. The last row
// pushed is taken first: with A holding books 1 and 2 and B holding book 3, selecting A and B
// gives 3, 2, 1. Nothing removes duplicates, so a book selected both by itself and through its
// category is listed twice.
std::vector<int> CatalogModelBase::getSelectedBooks(const QList<QModelIndex> &indexes) const
{
    std::vector<std::shared_ptr<CatalogItem>> stack;
    for (const QModelIndex &index : indexes) {
        const auto item = itemCast<CatalogItem>(getItem(index));
        if (!item) {
            qWarning("CatalogModelBase::getSelectedBooks: Invalid index");
            continue;
        }
        stack.push_back(item);
    }
    std::vector<int> books;
    while (!stack.empty()) {
        const std::shared_ptr<CatalogItem> item = stack.back();
        stack.pop_back();
        switch (item->type) {
        case KC::Book:
            books.push_back(item->bookId);
            break;
        case KC::Letter:
        case KC::Category:
        case KC::Author:
            // The rows below may not have been loaded yet, so the level is requested before childs
            // is read. A level that failed to load is empty and adds no books.
            loadLevel(item);
            for (const std::shared_ptr<TreeModelItem> &child : item->childs) {
                if (const auto catalogChild = itemCast<CatalogItem>(child))
                    stack.push_back(catalogChild);
            }
            break;
        // Sections, glossaries and other types contribute nothing, even though flags lets them be
        // selected.
        default:
            break;
        }
    }
    return books;
}

Qt::ItemFlags CatalogModelBase::flags(const QModelIndex &index) const
{
    const auto item = itemCast<CatalogItem>(getItem(index));
    if (!item)
        return Qt::NoItemFlags;
    // A type missing from this list gets no flags, so its rows can be neither selected nor ticked;
    // a new row type has to be added here.
    switch (item->type) {
    case KC::Letter:
    case KC::Category:
    case KC::Author:
    case KC::Book:
    case KC::Section:
    case KC::Glossary:
    case KC::FavoriteFolder:
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    default:
        return Qt::NoItemFlags;
    }
}

QHash<int, QByteArray> CatalogModelBase::roleNames() const
{
    // The name display belongs to the catalogue's own Display role. Qt::DisplayRole has no name
    // here, and the data methods answer it with the same value.
    return {{Type, "type"}, {IsBook, "isBook"}, {GetIndex, "getIndex"},
            {Id, "id"},     {Display, "display"}, {BookId, "bookId"}};
}

int CatalogModelBase::countBookSections(const CatalogItem &item) const
{
    // A book row has no section, so its code stays empty and its first level of sections is
    // counted. selectBookSections derives the code in the same way, which keeps count and rows in
    // step.
    const auto *bookItem = dynamic_cast<const CatalogBookItem *>(&item);
    const QString code = bookItem && bookItem->section ? bookItem->section->code : QString();
    return db().selectBookSectionCount(item.bookId, m_language, code);
}

std::vector<std::shared_ptr<BookSection>> CatalogModelBase::selectBookSections(const CatalogItem &item) const
{
    const auto *bookItem = dynamic_cast<const CatalogBookItem *>(&item);
    const QString code = bookItem && bookItem->section ? bookItem->section->code : QString();
    return db().selectBookSections(item.bookId, m_language, code);
}

void CatalogModelBase::fillBookSections(const std::shared_ptr<CatalogItem> &item,
                                        const std::vector<std::shared_ptr<BookSection>> &sections) const
{
    // Every row of a catalogue is of one class, so a section row is made as its parent was.
    for (const std::shared_ptr<BookSection> &section : sections) {
        // The cast result is used unchecked, so a catalogue calling this must return a
        // CatalogBookItem or a class derived from it from makeItem.
        auto row = std::dynamic_pointer_cast<CatalogBookItem>(makeItem());
        row->type = KC::Section;
        // The book id is handed down through every nesting level, because the query for a
        // section's own children needs it together with the code.
        row->bookId = item->bookId;
        row->section = section;
        row->parent = item;
        item->childs.push_back(std::move(row));
    }
}

std::shared_ptr<CatalogModelBase::CatalogBookItem> CatalogModelBase::makeBookRow(
    const std::shared_ptr<BookInfo> &book, const std::shared_ptr<TreeModelItem> &parent) const
{
    auto row = std::dynamic_pointer_cast<CatalogBookItem>(makeItem());
    row->type = KC::Book;
    // The id is also stored in the row itself, where the section queries and getSelectedBooks read
    // it without touching the BookInfo.
    row->bookId = book->id;
    row->book = book;
    row->parent = parent;
    return row;
}

QVariant CatalogModelBase::bookData(const CatalogBookItem &item, const QModelIndex &index, int role) const
{
    // A row counts as a book or section only if its object is set too, so the branches below can
    // dereference it without a further test.
    const bool isBook = item.type == KC::Book && item.book;
    const bool isSection = item.type == KC::Section && item.section;
    if (!isBook && !isSection)
        return {};
    switch (role) {
    case Type:
        return int(item.type);
    case IsBook:
        return isBook;
    case GetIndex:
        return index;
    case Id:
        // The type of the id depends on the row: a number for a book, a code string for a section.
        // A code need not identify the book, so BookId supplies that for both: section 2.1 of book
        // 7 answers 2.1 here and 7 there.
        return isBook ? QVariant(item.book->id) : QVariant(item.section->code);
    case Qt::DisplayRole:
    case Display:
        return isBook ? item.book->shortName : item.section->name;
    case BookId:
        return item.bookId;
    default:
        return {};
    }
}

// The letter serves as both id and text. GetIndex is not answered here because no index is passed
// in; the callers handle it first.
QVariant CatalogModelBase::letterData(QChar letter, int role) const
{
    switch (role) {
    case Type:
        return int(KC::Letter);
    case IsBook:
        return false;
    case Id:
    case Qt::DisplayRole:
    case Display:
        return letter;
    default:
        return {};
    }
}

void CatalogLettersModel::appendLetterRows(const std::set<QChar> &letters,
                                           std::vector<std::shared_ptr<TreeModelItem>> &items) const
{
    // The set holds each letter once and in order of its character code, so the rows follow that
    // order and not a language's own collation.
    for (const QChar letter : letters) {
        // The cast is unchecked: a letters catalogue that calls this has to return a LetterItem or
        // a class derived from it from makeItem. No parent is set, as letters stand at the root.
        auto row = std::static_pointer_cast<LetterItem>(makeItem());
        row->type = KC::Letter;
        row->letter = letter;
        items.push_back(std::move(row));
    }
}
