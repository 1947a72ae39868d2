/*
 * Spreads queued ticks through a store of check states and reads the scope of a search back out of
 * it. Ticks enter m_queue, and a posted doIt takes them one at a time: each is written down to the
 * item's descendants, then its parents are recounted up to the root. m_tab decides what counts as
 * child and parent. getSelectedElements walks the store from the top into the caller's lists.
 * Runs, walks and resets lock the store and m_workMutex together, while m_queueMutex guards the
 * queue and m_idle, on which waitForCompletion waits.
 */
#include "models/CatalogTreeCheckerMngrThread.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/HandOver.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "models/CTCheckerMngrData.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>

using KC = KestrovaConstants;

namespace {

// The tri-state of an item from its children: a partly ticked change below makes it partly ticked at once;
// otherwise none Checked is Unchecked, all Checked is Checked, anything else partly. A partly ticked child
// counts as not Checked.
struct ChildCount
{
    int children = 0;
    int checked = 0;

    // Takes ids of any type the state function accepts: int for books and categories, QString for
    // section codes. Repeated calls add up, which lets a category count its subcategories and its
    // books as one set of children.
    template <typename Ids, typename State>
    void add(const Ids &ids, State state)
    {
        for (const auto &id : ids) {
            ++children;
            if (state(id) == Qt::Checked)
                ++checked;
        }
    }

    Qt::CheckState result(Qt::CheckState change) const
    {
        // Has to come first: callers skip the count for a partly ticked change, so both counters
        // are still 0 and the next test would answer Unchecked.
        if (change == Qt::PartiallyChecked)
            return Qt::PartiallyChecked;
        // Also the answer for no children at all; after the comparison below, 0 of 0 would read as
        // Checked. With 3 children, 2 Checked give partly ticked and 3 give Checked.
        if (checked == 0)
            return Qt::Unchecked;
        return checked == children ? Qt::Checked : Qt::PartiallyChecked;
    }
};

QString tabName(KC::CatalogTab tab)
{
    return KC::catalogTabToString(tab);
}

} // namespace

CatalogTreeCheckerMngrThread::CatalogTreeCheckerMngrThread(QObject *parent)
    : QObject(parent)
    , m_data(std::make_shared<CTCheckerMngrData>())
{
}

CatalogTreeCheckerMngrThread::~CatalogTreeCheckerMngrThread()
{
    HandOver::receive(this);
}

void CatalogTreeCheckerMngrThread::reset(KC::CatalogTab tab, KC::Language language)
{
    {
        std::unique_lock storeLock(m_data->mutex, std::defer_lock);
        std::unique_lock workLock(m_workMutex, std::defer_lock);
        std::unique_lock queueLock(m_queueMutex, std::defer_lock);
        // doIt holds the store's mutex and the work mutex for a whole run, so a reset waits for a
        // run in progress to end. With the queue locked as well, no tick can slip in between the
        // change of tab and the emptying of the queue. std::lock takes the three without deadlock,
        // although doIt locks the queue while it holds the other two.
        std::lock(storeLock, workLock, queueLock);
        m_tab = tab;
        m_language = language;
        m_data->clear();
        m_glossaryTree.reset();
        m_glossaryContainer.reset();
        m_glossaryCategories.clear();
        // Runs already posted for these ticks stay posted; they find the queue empty and end
        // without writing a state.
        m_queue.clear();
        m_idle = true;
    }
    m_idleCondition.notify_all();
}

void CatalogTreeCheckerMngrThread::processItem(QVariant &&bookId, QVariant &&type, QVariant &&id, Qt::CheckState state)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.emplace_back(std::move(bookId), std::move(type), std::move(id), state);
        m_idle = false;
    }
    // Each tick posts its own run. One that arrives just after a run found the queue empty is
    // therefore still picked up, and a run whose tick was already taken by an earlier one finds
    // nothing to do.
    QMetaObject::invokeMethod(this, HandOver::carried([this] { doIt(); }), Qt::QueuedConnection);
}

void CatalogTreeCheckerMngrThread::processItems(std::vector<WorkItem> &items)
{
    {
        std::lock_guard lock(m_queueMutex);
        for (WorkItem &item : items)
            m_queue.push_back(std::move(item));
        // Holds for an empty list too: the run posted below finds nothing and sets it back to
        // idle.
        m_idle = false;
    }
    items.clear();
    QMetaObject::invokeMethod(this, HandOver::carried([this] { doIt(); }), Qt::QueuedConnection);
}

void CatalogTreeCheckerMngrThread::waitForCompletion()
{
    QThread *home = thread();
    // The worker's own thread must not wait here: only it empties the queue, so it would wait for
    // itself. It goes on to the direct call at the end instead.
    if (home != QThread::currentThread() && home && home->isRunning()) {
        std::unique_lock lock(m_queueMutex);
        // An empty queue alone is not enough. With a single tick, the queue is empty as soon as
        // the tick is taken, but m_idle stays false until the tick is worked off and the next take
        // finds nothing.
        m_idleCondition.wait(lock, [this] { return m_idle && m_queue.empty(); });
        return;
    }
    if (home != QThread::currentThread()) {
        std::lock_guard lock(m_queueMutex);
        if (!m_idle || !m_queue.empty())
            qWarning("CatalogTreeCheckerMngrThread: its thread no longer runs; the queued ticks are worked off here");
    }
    // Nothing else can be working the queue off now: its own thread is this one or has ended.
    doIt();
}

bool CatalogTreeCheckerMngrThread::takeNextItemToProcess(WorkItem &item)
{
    {
        std::lock_guard lock(m_queueMutex);
        if (!m_queue.empty()) {
            item = std::move(m_queue.front());
            m_queue.pop_front();
            return true;
        }
        // Set under the same lock as the test for an empty queue; otherwise a tick pushed in
        // between would have its m_idle = false overwritten.
        m_idle = true;
    }
    m_idleCondition.notify_all();
    return false;
}

// Taken on the first read of a run, on the thread of the run.
KestrovaDB &CatalogTreeCheckerMngrThread::db()
{
    if (!m_runDb)
        m_runDb = KestrovaDB::getThreadDB();
    return *m_runDb;
}

void CatalogTreeCheckerMngrThread::doIt()
{
    std::unique_lock storeLock(m_data->mutex, std::defer_lock);
    std::unique_lock workLock(m_workMutex, std::defer_lock);
    // Held until the queue is empty, so that a reset or a walk for the scope does not meet a tick
    // that has been written down but not yet counted up.
    std::lock(storeLock, workLock);
    m_currentState = Qt::Unchecked;
    WorkItem item;
    while (takeNextItemToProcess(item)) {
        // The downward methods read the state from m_currentState; the upward ones take it as an
        // argument, because it can change from level to level.
        m_currentState = std::get<3>(item);
        // Caught for each tick, so that one failure does not stop the ticks behind it. States
        // written before the throw stay in the store.
        try {
            processItemNow(item);
        } catch (const std::exception &e) {
            qWarning("CatalogTreeCheckerMngrThread::doIt: Error: %s", e.what());
        }
    }
    m_currentState = Qt::Unchecked;
    // A connection is used on its own thread only: the next run may be on another one.
    m_runDb.reset();
}

void CatalogTreeCheckerMngrThread::processItemNow(const WorkItem &item)
{
    const QVariant &bookId = std::get<0>(item);
    const QVariant &id = std::get<2>(item);
    const auto type = KC::CatalogItemType(std::get<1>(item).toInt());
    const bool glossaryTab = m_tab == KC::Glossaries || m_tab == KC::GlossariesNames;

    switch (type) {
    case KC::Letter: {
        const QChar letter = id.toChar();
        // Tested before anything is written: processLetterChilds stores the letter's state before
        // it looks at the tab.
        if (m_tab != KC::Authors && m_tab != KC::Names && m_tab != KC::GlossariesNames)
            throw Exception(QStringLiteral("Unknown mode(0x85710759)(%1)").arg(tabName(m_tab)));
        processLetterChilds(letter);
        return;
    }
    case KC::Category: {
        const int categoryId = id.toInt();
        if (m_tab == KC::Categories) {
            processCategoryChilds(categoryId);
            // The category itself already has its new state, so the recount starts one level
            // higher; 0 stands for no parent.
            const int parent = db().selectParentCategory(categoryId);
            if (parent != 0)
                processCategory(m_currentState, parent);
        } else if (m_tab == KC::Glossaries) {
            const auto category = getGlossaryCategory(categoryId);
            processGlossaryCategoryChilds(category);
            processGlossaryCategoryParents(m_currentState, category);
        } else {
            throw Exception(QStringLiteral("Unknown mode (0x25196712)(%1)").arg(tabName(m_tab)));
        }
        return;
    }
    case KC::Author:
        processAuthorChilds(id.toInt());
        processAuthorParents(m_currentState, id.toInt());
        return;
    case KC::Book:
        writeBook(id.toInt());
        processBookParents(m_currentState, id.toInt());
        return;
    case KC::Section: {
        const int book = bookId.toInt();
        const QString code = id.toString();
        // A ticked book keeps no section of its own; once one of them changes, the others are what stays
        // ticked, so they are written first.
        if (m_data->getBookCheckState(book) == Qt::Checked) {
            for (const QString &section : db().selectBookSectionCodes(book, m_language))
                m_data->setSectionCheckState(book, section, Qt::Checked);
        }
        // For example, one of three top sections of a ticked book is unticked: all three are first
        // written Checked, this call unticks the one, and the way up counts 2 of 3 and marks the
        // book partly ticked.
        processSectionChilds(book, code);
        processSectionParents(m_currentState, book, code);
        return;
    }
    case KC::Glossary: {
        if (!glossaryTab)
            throw Exception(QStringLiteral("Invalid mode(0x12376912)(%1)").arg(tabName(m_tab)));
        // For a glossary row the first value of the work item is not a book: it is passed on as
        // the id of the glossary's category.
        const auto glossary = getGlossary(bookId.toInt(), id.toInt());
        m_data->setGlossaryCheckState(glossary->id, m_currentState);
        processGlossaryParents(m_currentState, glossary);
        return;
    }
    case KC::FavoriteFolder:
        qWarning("CatalogTreeCheckerMngrThread::doIt: FavoriteFolder not supported");
        [[fallthrough]];
    default:
        throw Exception(QStringLiteral("Invalid type(0x87864456)(%1)").arg(KC::catalogItemTypeToString(type)));
    }
}

// --- downwards ---------------------------------------------------------------------------------------------

// A book written from above carries no section state of its own any more: stale sections would come back
// into the scope with the next section tick.
void CatalogTreeCheckerMngrThread::writeBook(int bookId)
{
    m_data->clearBookSections(bookId);
    m_data->setBookCheckState(bookId, m_currentState);
}

void CatalogTreeCheckerMngrThread::processLetterChilds(const QChar &letter)
{
    // Set without a count, since what lies below the letter is about to get the same state.
    m_data->setLetterCheckState(letter, m_currentState);
    switch (m_tab) {
    case KC::Authors:
        for (const int author : db().selectPersonSpiritalNamesIds(m_language, letter, g_authorRole))
            processAuthorChilds(author);
        break;
    case KC::Names:
        for (const int book : db().selectBookInfoIds(m_language, letter))
            writeBook(book);
        break;
    case KC::GlossariesNames:
        // Called for its side effect: it fills m_glossaryTree, which the loop dereferences.
        getGlossaryTree();
        for (const auto &glossary : m_glossaryTree->getGlossariesByLetter(letter))
            m_data->setGlossaryCheckState(glossary->id, m_currentState);
        break;
    default:
        throw Exception(QStringLiteral("Unknown mode(0x85710759)(%1)").arg(tabName(m_tab)));
    }
}

void CatalogTreeCheckerMngrThread::processCategoryChilds(int categoryId)
{
    m_data->setCategoryCheckState(categoryId, m_currentState);
    for (const int book : db().selectBooksInfoIdsByCategory(categoryId, m_language))
        writeBook(book);
    for (const int child : db().selectCategoryNamesIds(categoryId, m_language, true, false))
        processCategoryChilds(child);
}

// Needs no database: the glossary tree is held in memory, and its subcategories and glossaries are
// followed by pointer.
void CatalogTreeCheckerMngrThread::processGlossaryCategoryChilds(const std::shared_ptr<const GlossaryCategory> &category)
{
    m_data->setCategoryCheckState(category->id, m_currentState);
    for (const auto &glossary : category->glossaries)
        m_data->setGlossaryCheckState(glossary->id, m_currentState);
    for (const auto &child : category->categories)
        processGlossaryCategoryChilds(child);
}

void CatalogTreeCheckerMngrThread::processAuthorChilds(int authorId)
{
    m_data->setAuthorCheckState(authorId, m_currentState);
    for (const int book : db().selectBooksInfoByAuthorIds(authorId, m_language))
        writeBook(book);
}

// Writes the section and, by recursion, its whole subtree; a section without children gives an
// empty list, which ends the descent.
void CatalogTreeCheckerMngrThread::processSectionChilds(int bookId, const QString &code)
{
    m_data->setSectionCheckState(bookId, code, m_currentState);
    for (const QString &child : db().selectBookSectionCodes(bookId, m_language, code))
        processSectionChilds(bookId, child);
}

// --- upwards -----------------------------------------------------------------------------------------------

void CatalogTreeCheckerMngrThread::processCategory(Qt::CheckState change, int categoryId)
{
    // Climbs from the given category to the root, and change carries each level's result to the
    // next. Once a level is partly ticked, the levels above it are too, so they are set without
    // reading their children. A category with 2 of 3 children Checked thus makes its ancestors
    // partly ticked with no further count.
    for (int category = categoryId; category != 0; category = db().selectParentCategory(category)) {
        ChildCount count;
        if (change != Qt::PartiallyChecked) {
            const auto state = [this](int id) { return m_data->getCategoryCheckState(id); };
            count.add(db().selectCategoryNamesIds(category, m_language, true, false), state);
            // Books directly in the category count beside its subcategories: 2 ticked
            // subcategories and 2 of 3 ticked books make 4 of 5, partly ticked.
            count.add(db().selectBooksInfoIdsByCategory(category, m_language),
                      [this](int id) { return m_data->getBookCheckState(id); });
        }
        change = count.result(change);
        // Must be stored before the next turn, whose count for the parent reads this state back.
        m_data->setCategoryCheckState(category, change);
    }
}

// The glossary counterpart of processCategory, for one level: it stores the recounted state and
// lets processGlossaryCategoryParents call it again for the parent, until a category has none.
void CatalogTreeCheckerMngrThread::processGlossaryCategory(Qt::CheckState change,
                                                           const std::shared_ptr<const GlossaryCategory> &category)
{
    ChildCount count;
    if (change != Qt::PartiallyChecked) {
        std::vector<int> subCategories;
        for (const auto &child : category->categories)
            subCategories.push_back(child->id);
        count.add(subCategories, [this](int id) { return m_data->getCategoryCheckState(id); });
        std::vector<int> glossaries;
        for (const auto &glossary : category->glossaries)
            glossaries.push_back(glossary->id);
        count.add(glossaries, [this](int id) { return m_data->getGlossaryCheckState(id); });
    }
    change = count.result(change);
    m_data->setCategoryCheckState(category->id, change);
    processGlossaryCategoryParents(change, category);
}

void CatalogTreeCheckerMngrThread::processGlossaryCategoryParents(Qt::CheckState change,
                                                                  const std::shared_ptr<const GlossaryCategory> &category)
{
    if (category->parent.expired())
        return;
    processGlossaryCategory(change, getGlossaryCategory(std::shared_ptr<GlossaryCategory>(category->parent)->id));
}

void CatalogTreeCheckerMngrThread::processAuthorParents(Qt::CheckState change, int authorId)
{
    const QChar letter = db().selectPersonSpiritalNameFirstLetter(authorId, m_language);
    // Without a first letter in this language the author stands under no letter row, so there is
    // none to recount.
    if (letter.isNull())
        return;
    ChildCount count;
    if (change != Qt::PartiallyChecked)
        count.add(db().selectPersonSpiritalNamesIds(m_language, letter, g_authorRole),
                  [this](int id) { return m_data->getAuthorCheckState(id); });
    m_data->setLetterCheckState(letter, count.result(change));
}

void CatalogTreeCheckerMngrThread::processBookParents(Qt::CheckState change, int bookId)
{
    switch (m_tab) {
    case KC::Categories:
        // A book can stand in several categories. Each climb takes change by value, so a partly
        // ticked result on one branch does not leak into the next.
        for (const int category : db().selectBookCategories(bookId, m_language))
            processCategory(change, category);
        return;
    case KC::Authors:
        for (const int author : db().selectBookAuthors(bookId, m_language)) {
            ChildCount count;
            if (change != Qt::PartiallyChecked)
                count.add(db().selectBooksInfoByAuthorIds(author, m_language),
                          [this](int id) { return m_data->getBookCheckState(id); });
            // Kept apart from change, which must reach the next author unaltered. One author whose
            // only book is ticked becomes Checked, a second with 1 of 2 books ticked becomes
            // partly ticked, and each passes its own state up to its letter.
            const Qt::CheckState state = count.result(change);
            m_data->setAuthorCheckState(author, state);
            processAuthorParents(state, author);
        }
        return;
    case KC::Names: {
        const QChar letter = db().selectBookInfoShortNameFirstLetter(bookId, m_language);
        ChildCount count;
        if (change != Qt::PartiallyChecked)
            count.add(db().selectBookInfoIds(m_language, letter),
                      [this](int id) { return m_data->getBookCheckState(id); });
        m_data->setLetterCheckState(letter, count.result(change));
        return;
    }
    default:
        throw Exception(QStringLiteral("Invalid mode(0x18956711)(%1)").arg(tabName(m_tab)));
    }
}

void CatalogTreeCheckerMngrThread::processSectionParents(Qt::CheckState change, int bookId, const QString &code)
{
    const auto sectionState = [this](const QString &section) { return m_data->getSectionCheckState(section); };
    // Each turn recounts the level on which child stands and gives the result to that level's
    // parent. A section without a parent is on the book's first level, so there the result becomes
    // the book's own state and the climb goes on from the book.
    for (QString child = code;;) {
        const QString parent = db().selectParentSection(child, m_language);
        ChildCount count;
        if (change != Qt::PartiallyChecked)
            count.add(db().selectBookSectionCodes(bookId, m_language, parent), sectionState);
        change = count.result(change);
        if (parent.isEmpty()) {
            m_data->setBookCheckState(bookId, change);
            processBookParents(change, bookId);
            return;
        }
        m_data->setSectionCheckState(bookId, parent, change);
        child = parent;
    }
}

void CatalogTreeCheckerMngrThread::processGlossaryParents(Qt::CheckState change,
                                                          const std::shared_ptr<const Glossary> &glossary)
{
    switch (m_tab) {
    case KC::Glossaries:
        processGlossaryCategory(change, getGlossaryCategory(std::shared_ptr<GlossaryCategory>(glossary->parent)->id));
        return;
    case KC::GlossariesNames: {
        if (glossary->shortNameLC.isEmpty()) {
            qWarning("ERROR 0x17657892");
            return;
        }
        // The letter is stored in upper case while the short name is not, so a name beginning with
        // "a" counts towards the row "A". The lookup of the siblings and the stored state have to
        // use this same letter.
        const QChar letter = glossary->shortNameLC.at(0).toUpper();
        std::vector<int> ids;
        for (const auto &sibling : getGlossaryTree().getGlossariesByLetter(letter))
            ids.push_back(sibling->id);
        ChildCount count;
        if (change != Qt::PartiallyChecked)
            count.add(ids, [this](int id) { return m_data->getGlossaryCheckState(id); });
        m_data->setLetterCheckState(letter, count.result(change));
        return;
    }
    default:
        throw Exception(QStringLiteral("Invalid mode(0x12376912)(%1)").arg(tabName(m_tab)));
    }
}

// --- glossary cache ----------------------------------------------------------------------------------------

const GlossaryTree &CatalogTreeCheckerMngrThread::getGlossaryTree()
{
    if (m_glossaryTree)
        return *m_glossaryTree;
    m_glossaryContainer.reset();
    m_glossaryCategories.clear();
    GlossaryTreeMngr *manager = ApplicationServices::glossaryTreeMngr();
    if (!manager)
        throw Exception("GlossaryCategory not found!");
    std::shared_ptr<const GlossaryTree> tree;
    std::shared_ptr<const GlossaryContainer> container;
    manager->pGetGlossaryTreeAndGlossaryContainer(&tree, &container);
    if (!tree || !container)
        throw Exception("GlossaryCategory not found!");
    // Flattens the nested categories into a map by id, with a vector as the stack instead of
    // recursion. The order of the visits does not matter, as each category is only filed under its
    // id.
    std::vector<std::shared_ptr<const GlossaryCategory>> pending(tree->categories.begin(), tree->categories.end());
    while (!pending.empty()) {
        const auto category = pending.back();
        pending.pop_back();
        m_glossaryCategories[category->id] = category;
        pending.insert(pending.end(), category->categories.begin(), category->categories.end());
    }
    // Assigned only once the map is complete, because a set m_glossaryTree makes later calls
    // return at once. After a throw further up it is still null, and the next call starts again
    // from the beginning.
    m_glossaryTree = tree;
    m_glossaryContainer = container;
    return *m_glossaryTree;
}

std::shared_ptr<const GlossaryCategory> CatalogTreeCheckerMngrThread::getGlossaryCategory(int id)
{
    getGlossaryTree();
    const auto found = m_glossaryCategories.find(id);
    if (found == m_glossaryCategories.end())
        throw Exception("GlossaryCategory not found!");
    return found->second;
}

std::shared_ptr<const Glossary> CatalogTreeCheckerMngrThread::getGlossary(int categoryId, int glossaryId)
{
    getGlossaryTree();
    auto glossary = m_glossaryContainer->getGlossary(categoryId, glossaryId);
    if (!glossary)
        throw Exception("Glossary not found!");
    return glossary;
}

// --- the scope of a search ---------------------------------------------------------------------------------

void CatalogTreeCheckerMngrThread::getSelectedElements(std::vector<int> &categories, std::vector<int> &glossaries,
                                                       std::vector<int> &books, QList<QString> &sections)
{
    std::unique_lock storeLock(m_data->mutex, std::defer_lock);
    std::unique_lock workLock(m_workMutex, std::defer_lock);
    std::lock(storeLock, workLock);
    // The helpers below append through these pointers. They lead into the caller's own lists, so
    // they are valid only for this call.
    m_outCategories = &categories;
    m_outGlossaries = &glossaries;
    m_outBooks = &books;
    m_outSections = &sections;
    // Runs on a throw as well as on a return, and before the locks are released, being declared
    // after them. The connection goes too: this walk may be on the caller's thread, and the next
    // user of m_runDb on another.
    const auto release = qScopeGuard([this] {
        m_outCategories = nullptr;
        m_outGlossaries = nullptr;
        m_outBooks = nullptr;
        m_outSections = nullptr;
        m_runDb.reset();
    });

    switch (m_tab) {
    case KC::Categories:
        for (const int category : db().selectCategoryNamesIds(0, m_language, true, false))
            getSelectedElementsCategory(category);
        return;
    case KC::Authors:
        for (const QChar letter : db().selectPersonSpiritalNameFirstLetters(m_language, g_authorRole))
            getSelectedElementsLetterAuthorsMode(letter);
        return;
    case KC::Names:
        for (const QChar letter : db().selectBookInfoShortNameFirstLetters(m_language))
            getSelectedElementsLetterNamesMode(letter);
        return;
    case KC::Glossaries:
        for (const auto &category : getGlossaryTree().categories)
            getSelectedElementsGlossaryCategory(category);
        return;
    case KC::GlossariesNames:
        for (const auto &[letter, unused] : getGlossaryTree().getGlossariesByLetters())
            getSelectedElementsLetterGlossaryMode(letter);
        return;
    default:
        throw Exception(QStringLiteral("Unknown mode(0x85761759)(%1)").arg(tabName(m_tab)));
    }
}

void CatalogTreeCheckerMngrThread::getSelectedElementsCategory(int categoryId)
{
    switch (m_data->getCategoryCheckState(categoryId)) {
    // A ticked category stands for its books, which are not listed one by one, but its ticked
    // subcategories are listed beside it.
    case Qt::Checked:
        m_outCategories->push_back(categoryId);
        for (const int child : db().selectCategoryNamesIds(categoryId, m_language, true, false))
            getSelectedElementsCategory(child);
        return;
    // The category's own id would cover too much, so only what is ticked below it is listed. With
    // a ticked subcategory 7 and a ticked book 20 under category 5, the lists get 7 and 20 but not
    // 5.
    case Qt::PartiallyChecked:
        for (const int child : db().selectCategoryNamesIds(categoryId, m_language, true, false))
            getSelectedElementsCategory(child);
        for (const int book : db().selectBooksInfoIdsByCategory(categoryId, m_language))
            getSelectedElementsBook(book);
        return;
    default:
        return;
    }
}

void CatalogTreeCheckerMngrThread::getSelectedElementsBook(int bookId)
{
    switch (m_data->getBookCheckState(bookId)) {
    case Qt::Checked:
        m_outBooks->push_back(bookId);
        return;
    // Only sections are listed for such a book; its id would bring in the unticked ones as well.
    case Qt::PartiallyChecked:
        for (const QString &section : db().selectBookSectionCodes(bookId, m_language, QString()))
            getSelectedElementsSection(bookId, section);
        return;
    default:
        return;
    }
}

void CatalogTreeCheckerMngrThread::getSelectedElementsSection(int bookId, const QString &code)
{
    // An unticked section ends the walk on its branch. A partly ticked one is listed like a ticked
    // one, and the walk goes on below both.
    if (m_data->getSectionCheckState(code) == Qt::Unchecked)
        return;
    m_outSections->append(code);
    for (const QString &child : db().selectBookSectionCodes(bookId, m_language, code))
        getSelectedElementsSection(bookId, child);
}

// There is no list for letters or authors, so both come out as books. Under a ticked letter the
// books are appended without a look at their own states; under a partly ticked one each book
// decides for itself. A book found under two authors can be appended twice.
void CatalogTreeCheckerMngrThread::getSelectedElementsLetterAuthorsMode(const QChar &letter)
{
    const Qt::CheckState state = m_data->getLetterCheckState(letter);
    if (state == Qt::Unchecked)
        return;
    for (const int author : db().selectPersonSpiritalNamesIds(m_language, letter, g_authorRole)) {
        for (const int book : db().selectBooksInfoByAuthorIds(author, m_language)) {
            if (state == Qt::Checked)
                m_outBooks->push_back(book);
            else
                getSelectedElementsBook(book);
        }
    }
}

void CatalogTreeCheckerMngrThread::getSelectedElementsLetterNamesMode(const QChar &letter)
{
    const Qt::CheckState state = m_data->getLetterCheckState(letter);
    if (state == Qt::Unchecked)
        return;
    for (const int book : db().selectBookInfoIds(m_language, letter)) {
        if (state == Qt::Checked)
            m_outBooks->push_back(book);
        else
            getSelectedElementsBook(book);
    }
}

void CatalogTreeCheckerMngrThread::getSelectedElementsGlossaryCategory(
    const std::shared_ptr<const GlossaryCategory> &category)
{
    switch (m_data->getCategoryCheckState(category->id)) {
    case Qt::Checked:
        m_outCategories->push_back(category->id);
        break;
    case Qt::PartiallyChecked:
        for (const auto &child : category->categories)
            getSelectedElementsGlossaryCategory(child);
        break;
    default:
        return;
    }
    // Reached for ticked and partly ticked categories alike, so the glossaries directly in a
    // ticked category are listed beside its id. Its subcategories are not visited; only the partly
    // ticked case descends.
    for (const auto &glossary : category->glossaries)
        getSelectedElementsGlossary(glossary);
}

void CatalogTreeCheckerMngrThread::getSelectedElementsGlossary(const std::shared_ptr<const Glossary> &glossary)
{
    if (m_data->getGlossaryCheckState(glossary->id) != Qt::Unchecked)
        m_outGlossaries->push_back(glossary->id);
}

void CatalogTreeCheckerMngrThread::getSelectedElementsLetterGlossaryMode(const QChar &letter)
{
    const Qt::CheckState state = m_data->getLetterCheckState(letter);
    if (state == Qt::Unchecked)
        return;
    // Uses m_glossaryTree directly: getSelectedElements has already filled it through
    // getGlossaryTree to get the letters.
    for (const auto &glossary : m_glossaryTree->getGlossariesByLetter(letter)) {
        if (state == Qt::Checked)
            m_outGlossaries->push_back(glossary->id);
        else
            getSelectedElementsGlossary(glossary);
    }
}
