/*
 * Shows the found books of a search as a tree of books and sections. loadRootItems makes one row
 * per book; the first request for a book's children or their number leads to loadSections, which
 * turns the flat list of found sections into that book's whole tree and reads missing ancestors
 * from the database. Sorting and summing of hits come next, so data and flags only read what the
 * items already hold. getBranchIds gathers the document numbers below a row, and restoreCheckState
 * uses such numbers to carry hidden hits back into the proxy's ticks.
 */
#include "models/BooksSearchResultsModel.h"

#include "app/ApplicationServices.h"
#include "app/OverrideCursor.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"
#include "models/TreeViewProxyModel.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchResults2.h"
#include "tabs/SearchPageStatus.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <utility>

using KC = KestrovaConstants;

namespace {

using BookItem = BooksSearchResultsModel::BookItem;
using SectionItem = BooksSearchResultsModel::SectionItem;

// A null item is fine, since dynamic_cast then gives null and the invalid type comes back.
// sortSections uses this as its fallback order.
KC::CatalogItemType typeOf(const TreeModelBase::TreeModelItem *item)
{
    if (const auto *book = dynamic_cast<const BookItem *>(item))
        return book->type;
    if (const auto *section = dynamic_cast<const SectionItem *>(item))
        return section->type;
    return KC::InvalidCatalogItemType;
}

QVariant bookData(const BookItem &item, int role)
{
    switch (role) {
    case BooksSearchResultsModel::Type:
        return int(item.type);
    case BooksSearchResultsModel::IsBook:
        return true;
    case BooksSearchResultsModel::Id:
        return item.srBook->bookInfo()->id;
    case Qt::DisplayRole:
    case BooksSearchResultsModel::Display:
        return item.srBook->bookInfo()->shortName;
    case BooksSearchResultsModel::Freq:
        return item.srBook->freq;
    case BooksSearchResultsModel::Language:
        return int(item.srBook->bookInfo()->language);
    default:
        return {};
    }
}

QVariant sectionData(const SectionItem &item, int role)
{
    switch (role) {
    case BooksSearchResultsModel::Type:
        return int(item.type);
    case BooksSearchResultsModel::IsBook:
        return false;
    case BooksSearchResultsModel::Id:
        // The id is a text code here but a number for a book, so a caller has to know the row's
        // type before it reads the value.
        return item.bookSection->code;
    case Qt::DisplayRole:
    case BooksSearchResultsModel::Display:
        return item.bookSection->name;
    case BooksSearchResultsModel::Freq:
        // This is the total of the whole branch once getSectionFreqAndSetChildLoaded has run, not
        // just the section's own hits.
        return item.freq;
    case BooksSearchResultsModel::Language:
        return int(item.srBook->bookInfo()->language);
    default:
        return {};
    }
}

} // namespace

BooksSearchResultsModel::SectionItem::SectionItem(const std::shared_ptr<const SRBook> &srBook,
                                                  const std::shared_ptr<const SRSection> &srSection)
    : srBook(srBook)
    , srSection(srSection)
    , bookSection(srSection->bookSection())
    , freq(srSection->freq)
{
}

// srSection stays null, and that is how the other methods tell a mere ancestor from a found
// section. freq stays 0 until the branch is summed.
BooksSearchResultsModel::SectionItem::SectionItem(const std::shared_ptr<const SRBook> &srBook,
                                                  const std::shared_ptr<const BookSection> &bookSection)
    : srBook(srBook)
    , bookSection(bookSection)
{
}

BooksSearchResultsModel::BooksSearchResultsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : SearchResultsModel(db, parent)
{
}

BooksSearchResultsModel::BooksSearchResultsModel(QObject *parent)
    : SearchResultsModel(parent)
{
}

BooksSearchResultsModel::~BooksSearchResultsModel() = default;

void BooksSearchResultsModel::loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    if (!m_searchResults) {
        qWarning("BooksSearchResultsModel::loadRootItems: searchResults=0");
        return;
    }
    // The cast turns away results of another kind of search. The list then stays empty, as it does
    // when there are no results at all.
    const auto results = std::dynamic_pointer_cast<const BooksSearchResults>(m_searchResults);
    if (!results) {
        qWarning("BooksSearchResultsModel::loadRootItems: convert to BooksSearchResults failed");
        return;
    }
    items.reserve(results->books.size());
    for (const std::shared_ptr<const SRBook> &srBook : results->books)
        items.push_back(std::make_shared<BookItem>(srBook));
}

// The number of direct children is known only once the found sections hang under their ancestors,
// so counting takes the same full build as loadChilds.
void BooksSearchResultsModel::loadChildCount(const std::shared_ptr<TreeModelItem> &item) const
{
    loadSections(item);
}

void BooksSearchResultsModel::loadChilds(const std::shared_ptr<TreeModelItem> &item) const
{
    loadSections(item);
}

// A book is built whole: its found sections hang under their real ancestors, each ancestor read once, so
// every row below the book knows its children and its hits from the start.
void BooksSearchResultsModel::loadSections(const std::shared_ptr<TreeModelItem> &item) const
{
    const OverrideCursor cursor(Qt::BusyCursor);
    const auto book = std::dynamic_pointer_cast<BookItem>(item);
    // Sections are not expected here, because the build of their book has already marked them as
    // loaded.
    if (!book) {
        qCritical("BooksSearchResultsModel::loadSections: Item is not book!");
        return;
    }
    try {
        const KC::Language language = book->srBook->bookInfo()->language;
        // A build that failed halfway may have left children behind; without this the next try
        // would add the same sections again.
        book->childs.clear();

        // All found sections are entered by code before the loop starts, so a parent that is
        // itself a hit is recognised whatever the order of the list. work holds the items that
        // still have to be hung somewhere.
        QHash<QString, std::shared_ptr<SectionItem>> byCode;
        std::vector<std::shared_ptr<SectionItem>> work;
        for (const std::shared_ptr<const SRSection> &srSection : book->srBook->sections) {
            auto section = std::make_shared<SectionItem>(book->srBook, srSection);
            byCode.insert(section->bookSection->code, section);
            work.push_back(std::move(section));
        }
        // Take found sections 1.1 and 1.2 under a section 1 that has no hits. 1.2 comes off first,
        // so 1 is read, entered and queued. 1 comes next, has no parent code and goes under the
        // book. 1.1 then finds 1 in byCode without another read. Each item enters work once and so
        // lands in exactly one list of children.
        while (!work.empty()) {
            const std::shared_ptr<SectionItem> section = std::move(work.back());
            work.pop_back();
            const QString &parentCode = section->bookSection->parentCode;
            if (parentCode.isEmpty()) {
                section->parent = book;
                book->childs.push_back(section);
                continue;
            }
            std::shared_ptr<SectionItem> parent = byCode.value(parentCode);
            if (!parent) {
                // The database is needed only for an ancestor that is not a hit. Results that
                // contain all their ancestors build without one.
                if (!m_db)
                    throw Exception("No library is open");
                const std::shared_ptr<const BookSection> record = m_db->selectBookSection(parentCode, language).first;
                parent = std::make_shared<SectionItem>(book->srBook, record);
                byCode.insert(parentCode, parent);
                // Its own parent is looked for in turn.
                work.push_back(parent);
            }
            section->parent = parent;
            parent->childs.push_back(section);
        }

        // Sorting waits until everything is hung: work is emptied from its end, so children arrive
        // out of order.
        sortSections(book->childs);
        int total = 0;
        for (const std::shared_ptr<TreeModelItem> &section : book->childs)
            total += getSectionFreqAndSetChildLoaded(section);
        // The sum over the top sections should equal the count that came with the book. A
        // difference is only logged, and the tree is used all the same.
        if (total != book->srBook->freq)
            qWarning("BooksSearchResultsModel::loadSections: bookFreq != total sectionFreq");
        book->setChildsLoaded();
    } catch (const std::exception &e) {
        // The bits stay clear: the next access to the book builds it again.
        qWarning("BooksSearchResultsModel::loadSections: %s", e.what());
        const QString text = tr("Ошибка при загрузке результатов поиска: %1").arg(QString::fromUtf8(e.what()));
        ApplicationServices::qShowError(QString(), text);
    }
}

// Each list of children is sorted by itself, so an index is compared only with those of its
// siblings. loadSections hangs nothing but sections, so the fallback by type is not expected to
// run; it still gives the sort an answer for other items.
void BooksSearchResultsModel::sortSections(std::vector<std::shared_ptr<TreeModelItem>> &items) const
{
    std::sort(items.begin(), items.end(),
              [](const std::shared_ptr<TreeModelItem> &a, const std::shared_ptr<TreeModelItem> &b) {
                  const auto *first = dynamic_cast<const SectionItem *>(a.get());
                  const auto *second = dynamic_cast<const SectionItem *>(b.get());
                  if (first && second)
                      return first->bookSection->index < second->bookSection->index;
                  qWarning("BooksSearchResultsModel::processSections: Not section!");
                  return typeOf(a.get()) < typeOf(b.get());
              });
    for (const std::shared_ptr<TreeModelItem> &item : items) {
        if (!item->childs.empty())
            sortSections(item->childs);
    }
}

// Children are summed before their parent. A section with 2 hits of its own and children with 3
// and 4 gets 9; an ancestor without hits over the same children gets 7.
int BooksSearchResultsModel::getSectionFreqAndSetChildLoaded(const std::shared_ptr<TreeModelItem> &item) const
{
    const auto section = std::dynamic_pointer_cast<SectionItem>(item);
    if (!section)
        throw Exception("getSectionFreq: Not section");
    // The sum starts from the search's own count and not from freq, which may already hold a
    // branch total, so a second run gives the same result.
    int freq = section->srSection ? section->srSection->freq : 0;
    for (const std::shared_ptr<TreeModelItem> &child : section->childs)
        freq += getSectionFreqAndSetChildLoaded(child);
    section->freq = freq;
    section->setChildsLoaded();
    return freq;
}

bool BooksSearchResultsModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_rootItems.empty();
    const std::shared_ptr<TreeModelItem> item = getItem(parent);
    if (!item)
        return false;
    // Each found section ends up in some branch of its book, so a non-empty list is enough to
    // promise a child row before the tree exists.
    if (!item->childCountLoaded()) {
        // The expander of a collapsed book must not build its sections.
        if (const auto book = std::dynamic_pointer_cast<BookItem>(item))
            return !book->srBook->sections.empty();
        qCritical("BooksSearchResultsModel::hasChildren: Item is not book!");
    }
    return item->childCount > 0;
}

Qt::ItemFlags BooksSearchResultsModel::flags(const QModelIndex &index) const
{
    const std::shared_ptr<TreeModelItem> item = getItem(index);
    bool checkable = false;
    // A book is judged by the search's list and not by its children, so asking for flags does not
    // force the build. A section exists only after the build, so its children can be trusted to be
    // there.
    if (const auto book = std::dynamic_pointer_cast<BookItem>(item))
        checkable = !book->srBook->sections.empty();
    else if (const auto section = std::dynamic_pointer_cast<SectionItem>(item))
        // Hiding works branch by branch: the bottom sections carry no tick of their own.
        checkable = !section->childs.empty();
    else
        return Qt::NoItemFlags;
    if (checkable)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant BooksSearchResultsModel::data(const QModelIndex &index, int role) const
{
    // This is answered before any item is looked up. Through a proxy that forwards data, the
    // caller thus gets the index of this model, not the proxy's.
    if (role == GetIndex)
        return index;
    const std::shared_ptr<TreeModelItem> item = getItem(index);
    try {
        if (const auto *book = dynamic_cast<const BookItem *>(item.get()))
            return bookData(*book, role);
        if (const auto *section = dynamic_cast<const SectionItem *>(item.get()))
            return sectionData(*section, role);
    } catch (const std::exception &e) {
        // Qt calls data from its own event handling, where an exception must not pass through, so
        // a failure only leaves the cell empty. A null item also ends in the empty value below.
        qWarning("BooksSearchResultsModel::data: %s", e.what());
    }
    return {};
}

QVariantList BooksSearchResultsModel::getBranchIds(const std::shared_ptr<KestrovaModelItem> &item) const
{
    QVariantList ids;
    // The item must not be null. Children are read as they stand and nothing is loaded, so a book
    // that is not built yet gives no ids. The ids come in stack order, not in the order of the
    // rows.
    std::vector<std::shared_ptr<TreeModelItem>> stack{item};
    while (!stack.empty()) {
        const std::shared_ptr<TreeModelItem> current = std::move(stack.back());
        stack.pop_back();
        const auto *section = dynamic_cast<const SectionItem *>(current.get());
        if (section && section->srSection) {
            for (const int docNumber : section->srSection->docNumbers())
                ids.append(QVariant(docNumber));
        }
        stack.insert(stack.end(), current->childs.begin(), current->childs.end());
    }
    return ids;
}

void BooksSearchResultsModel::restoreCheckState(TreeViewProxyModel *proxyModel, PageStatus *searchPageStatus)
{
    // Every return before checkAll leaves the proxy's ticks as they were.
    const auto *page = qobject_cast<SearchPageStatus *>(searchPageStatus);
    if (!page) {
        qCritical("INVALID searchPageStatus (0x57789545)");
        return;
    }
    const std::shared_ptr<HiddenSearchResults> hidden = page->hiddenSearchResults();
    if (!hidden) {
        qCritical("hiddenSearchResults is null (0x55789545)");
        return;
    }
    if (!page->searchResults()) {
        qCritical("searchResults is null (0x55789145)");
        return;
    }
    if (!proxyModel) {
        qCritical("BooksSearchResultsModel::restoreCheckState: proxyModel is null");
        return;
    }
    // With every row ticked first, only the hidden branches need work below, and if nothing is
    // hidden the job is already done.
    proxyModel->checkAll();
    if (hidden->isAllVisible())
        return;

    // The proxy follows a tree just reloaded: nothing is expanded yet.
    const int n = rowCount();
    // If the row counts differ, the proxy does not reflect this tree and mapping indexes between
    // the two would mean nothing, so the program stops.
    if (proxyModel->rowCount() != n)
        qFatal("ERROR 0x55789525");
    const OverrideCursor cursor(Qt::BusyCursor);
    if (n == 0)
        return;

    // By document number: the hits' records are not needed for it.
    const auto isHidden = [&hidden](int docNumber) { return hidden->isHidden(docNumber); };
    std::vector<QModelIndex> stack;
    for (int row = 0; row < n; ++row) {
        const QModelIndex bookIndex = index(row, 0);
        const auto *book = dynamic_cast<const BookItem *>(getItem(bookIndex).get());
        if (!book)
            continue;
        // This test uses the search's flat list, so books without hidden hits are left out here
        // and their sections need not be built.
        const bool anyHidden = std::any_of(book->srBook->sections.begin(), book->srBook->sections.end(),
                                           [&isHidden](const std::shared_ptr<const SRSection> &section) {
                                               const std::vector<int> hits = section->docNumbers();
                                               return std::any_of(hits.begin(), hits.end(), isHidden);
                                           });
        if (anyHidden)
            stack.push_back(bookIndex);
    }

    // Per parent of bottom sections: how many of their hits are visible and how many hidden.
    std::map<QModelIndex, std::pair<qint32, qint32>> counts;
    bool anyHidden = false;
    while (!stack.empty()) {
        const QModelIndex parent = stack.back();
        stack.pop_back();
        // Asking for the rows of a book is what gets its sections loaded if they are not there
        // yet.
        const int children = rowCount(parent);
        for (int row = 0; row < children; ++row) {
            const QModelIndex child = index(row, 0, parent);
            const auto *section = dynamic_cast<const SectionItem *>(getItem(child).get());
            // A row with children is only walked through. Hits are counted at the bottom sections
            // but kept under their parent, because flags gives the bottom sections no tick and the
            // parent's tick stands for them.
            if (!section || !section->childs.empty()) {
                stack.push_back(child);
                continue;
            }
            // For a parent whose two bottom sections have the hits 4, 5 and 9, all hidden, the
            // pair ends as 0 visible and 3 hidden.
            std::pair<qint32, qint32> &count = counts[parent];
            if (!section->srSection)
                continue;
            for (const int hit : section->srSection->docNumbers()) {
                if (isHidden(hit)) {
                    ++count.second;
                    anyHidden = true;
                } else {
                    ++count.first;
                }
            }
        }
    }
    if (!anyHidden)
        return;

    for (const auto &[entry, count] : counts) {
        if (count.second <= 0)
            continue;
        // Hiding takes the bottom sections of a branch together, so visible hits beside hidden
        // ones are not expected. The case is logged and the branch is unticked all the same.
        if (count.first > 0)
            qCritical("UNKNOWN ERROR (0x64886310)");
        // The path is gathered upwards and then walked from the book down, so each row is expanded
        // after the one it hangs under. For section 1.2 under section 1 the order is the book, 1,
        // 1.2. Each index is mapped only when its turn comes, since the expansions before it may
        // change the proxy's rows.
        std::vector<QModelIndex> path;
        for (QModelIndex at = entry; at.isValid(); at = parent(at))
            path.push_back(at);
        for (auto at = path.rbegin(); at != path.rend(); ++at)
            proxyModel->expand(proxyModel->mapFromSource(*at));
        proxyModel->setCheckState(proxyModel->mapFromSource(entry), Qt::Unchecked);
    }
    proxyModel->collapseAll();
}
