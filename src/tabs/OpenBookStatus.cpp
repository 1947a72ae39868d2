/*
 * Keeps the book shown in a tab in step with the tab's address, the library database and the
 * reader's scrolling. The page calls openBook to load the text, pulls further sections from the
 * book manager one at a time, and reports the visible section back, which updates the current
 * section, the tab's item path and the title. An address that no longer matches closes the book, a
 * lost library entry revokes it, and changed content is first marked, then reloaded by
 * refreshUpdatedBook once no update is running. The current section is a pointer and an index into
 * the manager's list, so it is reset whenever that list is dropped or replaced with new content.
 * Title changes usually wait for a short timer that gathers several requests into one.
 */
#include "tabs/OpenBookStatus.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteLogic.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/TabStatus.h"
#include "update/DatabaseUpdater.h"

#include <QMetaObject>
#include <QTimerEvent>
#include <QtDebug>

#include <exception>

using KC = KestrovaConstants;

namespace {

// Requests arriving within this time of the first one share a single title rebuild.
constexpr int g_titleDelayMs = 100;

// Every position until the book is opened again, and the cursor's own "none".
constexpr size_t g_none = OpenBookStatus::NoIndex;

// InvalidCatalogTab is accepted as well, so a book opened from no catalogue overwrites the one
// remembered before.
bool isCatalogTabOfBook(KC::CatalogTab tab)
{
    return tab == KC::InvalidCatalogTab || tab == KC::Categories || tab == KC::Authors || tab == KC::Names;
}

} // namespace

OpenBookStatus::OpenBookStatus(QObject *parent)
    : PageStatus(parent)
    , m_bookMngr(getDB())
{
    // The other-language answer depends on both the current section and the open book, so either
    // change announces it anew.
    connect(this, &OpenBookStatus::currentSectionChanged, this, &OpenBookStatus::anotherBookLanguageChanged);
    connect(this, &OpenBookStatus::isBookOpenChanged, this, &OpenBookStatus::anotherBookLanguageChanged);
}

OpenBookStatus::~OpenBookStatus()
{
    if (m_titleTimerId != 0)
        killTimer(m_titleTimerId);
}

UrlCreator::QueryType OpenBookStatus::type() const
{
    return UrlCreator::OpenBook;
}

void OpenBookStatus::initialize()
{
    // Null until this runs, which is why the other methods test the pointer before using it.
    m_favoriteLogic = new FavoriteLogic(tabStatus(), this);
    if (TabStatus *tab = tabStatus())
        connect(tab, &TabStatus::urlChanged, this, &OpenBookStatus::processCurrentUrl);
    // The updater signal goes straight to requestBookContentReload, which checks for itself
    // whether an update is still running; that is how a reload held back during the update gets
    // its turn.
    if (KestrovaEvents *events = ApplicationServices::events()) {
        connect(events, &KestrovaEvents::booksForIndexingChanged, this, &OpenBookStatus::revalidateBookAccess);
        connect(events, &KestrovaEvents::bookContentChanged, this, &OpenBookStatus::invalidateBookContent);
        connect(events, &KestrovaEvents::databaseUpdaterActiveChanged, this,
                &OpenBookStatus::requestBookContentReload);
    }
}

void OpenBookStatus::initializePage()
{
    processCurrentUrl();
}

// Both records must be present, since callers dereference bookBase() and bookInfo() after this
// single test.
bool OpenBookStatus::isBookOpen() const
{
    return m_bookMngr.bookBase() && m_bookMngr.bookInfo();
}

bool OpenBookStatus::showsOpenBook() const
{
    const TabStatus *tab = tabStatus();
    return isBookOpen() && tab && tab->pageType() == UrlCreator::OpenBook && m_bookMngr.bookId() == tab->bookId()
           && m_bookMngr.language() == tab->pageLanguage();
}

// Closes a book the address has moved away from but does not open the new one; that is left to
// openBook. An address within the same book and language leaves the text and the position alone.
void OpenBookStatus::processCurrentUrl()
{
    if (!showsOpenBook()) {
        closeBook();
        setCurrentSection(nullptr, g_none);
    }
    reloadTabTitle();
}

// A matching, unchanged book is reused with its position reset; anything else is loaded from the
// database. Returns false after showing the error.
bool OpenBookStatus::openBook()
{
    try {
        TabStatus *tab = tabStatus();
        if (!tab)
            throw Exception("ERROR 0x4F42A001");
        if (showsOpenBook() && !m_bookContentInvalid) {
            m_bookMngr.resetPosition();
            if (m_favoriteLogic)
                m_favoriteLogic->loadFavorite(m_bookMngr);
        } else {
            const bool wasInvalid = m_bookContentInvalid;
            clearOtherLanguages();
            m_bookMngr.openBook(tab->pageLanguage(), tab->bookId());
            // Find results, search data and the current section were made from the old text of the
            // book, so they are dropped along with it.
            if (wasInvalid) {
                resetFindTextHelper();
                resetSearchInBook();
                tab->searchDataStorage()->clear();
                setCurrentSection(nullptr, g_none);
            }
            // Cleared only after the load succeeded: if it throws, the mark stays and the next
            // call loads again instead of reusing old content.
            m_bookContentInvalid = false;
            reloadTabTitle();
            if (m_favoriteLogic)
                m_favoriteLogic->loadFavorite(m_bookMngr);
            emit isBookOpenChanged();
        }
        takeBookOfCatalog(tab->bookOfCatalog());
        return true;
    } catch (const std::exception &e) {
        qShowError(QString::fromUtf8(e.what()));
        // Sent on failure too, so that listeners read the state again after the attempt.
        emit isBookOpenChanged();
        return false;
    }
}

void OpenBookStatus::takeBookOfCatalog(KC::CatalogTab catalogTab)
{
    // Search results, glossaries and favourites are no catalogue the book was picked from.
    if (catalogTab == m_bookOfCatalog || !isCatalogTabOfBook(catalogTab))
        return;
    // A book picked from Authors and then reached through a search result keeps Authors here, and
    // canSeekSection goes on comparing addresses with that.
    m_bookOfCatalog = catalogTab;
    emit bookOfCatalogChanged();
}

// The search and the reload marks are reset even when no book is open. The current section is not
// touched: both callers clear it right afterwards.
void OpenBookStatus::closeBook()
{
    resetSearchInBook();
    m_bookContentInvalid = false;
    m_bookContentReloadPending = false;
    if (!isBookOpen())
        return;
    clearOtherLanguages();
    m_bookMngr.close();
    if (m_bookOfCatalog != KC::InvalidCatalogTab) {
        m_bookOfCatalog = KC::InvalidCatalogTab;
        emit bookOfCatalogChanged();
    }
    if (m_favoriteLogic)
        m_favoriteLogic->release();
    emit isBookOpenChanged();
}

void OpenBookStatus::clearOtherLanguages()
{
    m_otherLanguageSections.clear();
    // 0 marks the cache as belonging to no book, so the next language lookup starts from an empty
    // one.
    m_otherLanguageBookId = 0;
}

// The book stays open only when the database confirms it. A missing database, a negative answer
// and an exception all end in revokeAccess.
void OpenBookStatus::revalidateBookAccess()
{
    if (!isBookOpen())
        return;
    try {
        const std::shared_ptr<KestrovaDB> db = getDB();
        if (db && isBookInLibrary(db->sqlDatabase(), m_bookMngr.bookId(), m_bookMngr.language()))
            return;
    } catch (const std::exception &) {
        qWarning("Cannot verify open-book library membership; closing cached book");
    }
    revokeAccess();
}

void OpenBookStatus::revokeAccess()
{
    closeBook();
    resetFindTextHelper();
    setCurrentSection(nullptr, g_none);
    if (TabStatus *tab = tabStatus())
        tab->setBookMode(false);
    // Emitted last, when the book, the find helper and the current section are already gone, so a
    // listener does not see the revoked text.
    emit bookAccessRevoked();
}

// The mark is set for the open book only. The request below may follow in any case, because it
// returns at once when nothing is marked.
void OpenBookStatus::invalidateBookContent(int bookId)
{
    if (isBookOpen() && m_bookMngr.bookId() == bookId)
        m_bookContentInvalid = true;
    requestBookContentReload();
}

void OpenBookStatus::requestBookContentReload()
{
    // A book rewritten during an update is reloaded once, after the update.
    if (!m_bookContentInvalid || m_bookContentReloadPending || DatabaseUpdater::isUpdateInProcess())
        return;
    // Stays set until refreshUpdatedBook or closeBook clears it, so several changes in a row
    // produce one request.
    m_bookContentReloadPending = true;
    emit bookContentReloadRequested();
}

// Loads the new text and returns the code of the section to show, trying in turn the same code, a
// corresponding section, the old position and the first section. An empty string means nothing was
// reloaded or the book had to be closed.
QString OpenBookStatus::refreshUpdatedBook(const QString &preferredSectionCode)
{
    // Cleared before the checks, so that an early return does not block later reload requests.
    m_bookContentReloadPending = false;
    TabStatus *tab = tabStatus();
    if (!m_bookContentInvalid || !isBookOpen() || DatabaseUpdater::isUpdateInProcess() || !tab
        || m_bookMngr.bookId() != tab->bookId() || m_bookMngr.language() != tab->pageLanguage())
        return {};
    try {
        // The section and its position must be read before openBook replaces the list; the shared
        // pointer keeps the old section alive for the comparison below.
        const std::shared_ptr<const BookSection> oldSection = m_bookMngr.getSection(preferredSectionCode);
        const quint64 oldPosition = m_bookMngr.findSection(preferredSectionCode);

        m_bookMngr.openBook(tab->pageLanguage(), tab->bookId());
        const auto &sections = m_bookMngr.sections();
        if (sections.empty())
            throw Exception(tr("В обновлённой книге нет разделов."));

        clearOtherLanguages();
        resetFindTextHelper();
        resetSearchInBook();
        tab->searchDataStorage()->clear();
        if (m_favoriteLogic)
            m_favoriteLogic->loadFavorite(m_bookMngr);
        setCurrentSection(nullptr, g_none);
        m_bookContentInvalid = false;
        // Sent explicitly because setCurrentSection stays silent when no section was current,
        // although the cached languages were dropped.
        emit anotherBookLanguageChanged();

        if (m_bookMngr.getSection(preferredSectionCode))
            return preferredSectionCode;
        if (oldSection) {
            if (const std::shared_ptr<const BookSection> found = findCorrespondingSection(*oldSection, sections))
                return found->code;
        }
        if (oldPosition == BookMngr::NoPosition)
            return sections.front()->code;
        // Clamped to the new length: an old position of 12 in a book that now has 10 sections
        // gives the last one, 9.
        return sections[std::min<quint64>(oldPosition, sections.size() - 1)]->code;
    } catch (const std::exception &e) {
        qWarning("Refresh updated book failed: %s", e.what());
        const QString text = QString::fromUtf8(e.what());
        qShowError(text.isEmpty() ? tr("Не удалось обновить открытую книгу. Откройте её повторно.")
                                  : text);
        clearOtherLanguages();
        resetFindTextHelper();
        resetSearchInBook();
        // If the failed load left no book open, closeBook inside revokeAccess returns before
        // releasing the favourites and sending its signal, so both are done here.
        if (!isBookOpen()) {
            if (m_favoriteLogic)
                m_favoriteLogic->release();
            emit isBookOpenChanged();
        }
        revokeAccess();
        return {};
    }
}

// Returns an invalid QVariant at the end of the book: with 10 sections and the last position at 9,
// 10 >= 10 stops it. An error gives the same result after a message.
QVariant OpenBookStatus::getNextSection()
{
    try {
        const quint64 last = m_bookMngr.lastPosition();
        if (last + 1 >= m_bookMngr.sections().size())
            return {};
        return sectionMap(m_bookMngr.getNext());
    } catch (const std::exception &e) {
        qShowError(QString::fromUtf8(e.what()));
        return {};
    }
}

QVariant OpenBookStatus::getPreviousSection()
{
    try {
        // The start at 0 wraps round to the largest value: nothing before the first section.
        const quint64 previous = m_bookMngr.firstPosition() - 1;
        if (previous >= m_bookMngr.sections().size())
            return {};
        return sectionMap(m_bookMngr.getPrevious());
    } catch (const std::exception &e) {
        qShowError(QString::fromUtf8(e.what()));
        return {};
    }
}

// getSection fills both locals through its reference parameters; the map hands them to the page as
// one value.
QVariant OpenBookStatus::sectionMap(const std::shared_ptr<const BookMngr::Item> &item)
{
    QString html;
    bool needUpdate = false;
    getSection(html, needUpdate, item);
    return QVariantMap{{QStringLiteral("html"), html},
                       {QStringLiteral("needUpdateFavoriteButtonsPosition"), needUpdate}};
}

void OpenBookStatus::setStartPartIndex(int index)
{
    m_bookMngr.setFirstPosition(static_cast<quint64>(index));
}

void OpenBookStatus::setLastPartIndex(int index)
{
    m_bookMngr.setLastPosition(static_cast<quint64>(index));
}

// Turns an exception from the book manager into a message and false, so the page gets a plain
// answer.
bool OpenBookStatus::seekSection(const QString &sectionCode)
{
    try {
        m_bookMngr.seekSection(sectionCode);
        return true;
    } catch (const std::exception &e) {
        qShowError(QString::fromUtf8(e.what()));
        return false;
    }
}

// Both ends of a range are included: 2 to 4 renders three sections, and a range whose first
// exceeds its last renders none. All ranges go out in one signal, and a single section needing it
// is enough to set the button flag.
void OpenBookStatus::reloadSections(const std::vector<Range> &ranges)
{
    QVariantList sections;
    bool anyNeedUpdate = false;
    for (const auto &[first, last] : ranges) {
        for (size_t position = first; first <= last && position <= last; ++position) {
            const std::shared_ptr<const BookMngr::Item> item = m_bookMngr.getItem(position);
            QString html;
            bool needUpdate = false;
            getSection(html, needUpdate, item);
            sections.append(QVariantMap{{QStringLiteral("sectionCode"), item->section->code},
                                        {QStringLiteral("html"), html}});
            anyNeedUpdate = anyNeedUpdate || needUpdate;
        }
    }
    emit needReloadSections(QVariantMap{{QStringLiteral("sections"), sections},
                                        {QStringLiteral("needUpdateFavoriteButtonsPosition"), anyNeedUpdate}});
}

// Makes the section the reader sees the current one and updates the title at once. Returns false
// when there is no open book, no item path, or no such section.
bool OpenBookStatus::commitVisibleSection(const QString &sectionCode, int sectionIndex)
{
    TabStatus *tab = tabStatus();
    if (!isBookOpen() || sectionCode.isEmpty() || !tab || tab->parentHierarchyItems().empty())
        return false;
    const auto &sections = m_bookMngr.sections();
    size_t position = g_none;
    // The index is a shortcut, accepted only if the section there has the given code; otherwise
    // the code is searched for, so an index from an older list does no harm.
    if (sectionIndex >= 0 && static_cast<size_t>(sectionIndex) < sections.size()
        && sections[sectionIndex]->code == sectionCode)
        position = static_cast<size_t>(sectionIndex);
    else if (const quint64 found = m_bookMngr.findSection(sectionCode); found != BookMngr::NoPosition)
        position = static_cast<size_t>(found);
    if (position == g_none)
        return false;
    // Nothing moved, but a title may still be waiting for the timer, so it is rebuilt now and the
    // timer stopped.
    if (position == m_currentSectionIndex && sections[position] == m_currentSection
        && tab->sectionCode() == sectionCode) {
        rebuildTabTitle();
        checkTimer();
        return true;
    }
    reloadCurrentSection(position, true);
    return true;
}

// The deferred counterpart of commitVisibleSection. An index of -1 means the code has to be looked
// up; any other index is passed on, and reloadCurrentSection ignores it when it lies outside the
// list.
void OpenBookStatus::updateCurrentSection(const QString &sectionCode, int sectionIndex)
{
    TabStatus *tab = tabStatus();
    if (!tab || (!sectionCode.isEmpty() && sectionCode == tab->sectionCode()) || tab->parentHierarchyItems().empty())
        return;
    size_t position = static_cast<size_t>(sectionIndex);
    if (sectionIndex == -1) {
        const quint64 found = m_bookMngr.findSection(sectionCode);
        if (found == BookMngr::NoPosition)
            return;
        position = static_cast<size_t>(found);
    }
    reloadCurrentSection(position, false);
}

// Rewrites the section part of the tab's path for the new section. For a path ending in book, old
// section, search result, the outcome is book, the new section with its ancestors, then the same
// search result.
void OpenBookStatus::reloadCurrentSection(size_t index, bool titleNow)
{
    TabStatus *tab = tabStatus();
    if (!tab || tab->parentHierarchyItems().empty())
        return;
    const auto &sections = m_bookMngr.sections();
    if (index >= sections.size())
        return;

    std::vector<ParentHierarchyItem> path = tab->parentHierarchyItems();
    std::vector<ParentHierarchyItem> kept;
    // Strips from the end back to the first item that is neither a section, a search result nor a
    // favourite; the last two are set aside and put back after the new sections.
    while (!path.empty()) {
        const KC::CatalogItemType type = path.back().type;
        if (type != KC::Section && type != KC::SRItemId && type != KC::FavoriteItemId)
            break;
        if (type != KC::Section)
            kept.push_back(path.back());
        path.pop_back();
    }

    // Ancestors come before their descendants in book order, so one walk back collects the whole chain.
    std::vector<std::shared_ptr<const BookSection>> chain{sections[index]};
    if (!chain.back()->parentCode.isEmpty()) {
        // Each match becomes the end of the chain, so the same walk then looks for that section's
        // own parent. For a verse in a chapter in a part, the chain grows as verse, chapter, part.
        // If a parent is not found, the chain simply ends there.
        for (size_t position = index + 1; position-- > 0;) {
            const std::shared_ptr<const BookSection> &candidate = sections[position];
            if (candidate->code != chain.back()->parentCode)
                continue;
            chain.push_back(candidate);
            if (candidate->parentCode.isEmpty())
                break;
        }
    }
    // The chain runs from child to ancestor and the path from ancestor to child, hence the reverse
    // order.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path.emplace_back(KC::Section, (*it)->code);
    path.insert(path.end(), kept.begin(), kept.end());

    const std::shared_ptr<const BookSection> &section = sections[index];
    // While scrolling, the change is announced first and the title follows by timer.
    if (!titleNow) {
        setCurrentSection(section, index);
        tab->setItemPath(std::move(path));
        reloadTabTitle();
        return;
    }
    // Compared before the fields are overwritten. In this branch the signal goes out last, so
    // listeners find the path and the title already matching the new section.
    const bool changed = section != m_currentSection || index != m_currentSectionIndex;
    m_currentSection = section;
    m_currentSectionIndex = index;
    tab->setItemPath(std::move(path));
    rebuildTabTitle();
    checkTimer();
    if (changed)
        emit currentSectionChanged();
}

// Both pointer and index are compared, so repeating the same section sends no signal, while the
// same section at another index does.
void OpenBookStatus::setCurrentSection(const std::shared_ptr<const BookSection> &section, size_t index)
{
    if (section == m_currentSection && index == m_currentSectionIndex)
        return;
    m_currentSection = section;
    m_currentSectionIndex = index;
    emit currentSectionChanged();
}

// A running timer is not restarted, so a stream of requests cannot keep pushing the title back.
void OpenBookStatus::reloadTabTitle()
{
    m_needReloadTitle = true;
    if (m_titleTimerId == 0)
        m_titleTimerId = startTimer(g_titleDelayMs, Qt::CoarseTimer);
}

void OpenBookStatus::rebuildTabTitle()
{
    m_needReloadTitle = false;
    if (!isBookOpen())
        return;
    QString title = m_bookMngr.bookInfo()->shortName;
    const TabStatus *tab = tabStatus();
    // The tab can name a section before any is current, for example after a reload cleared it. The
    // section is then adopted here, which also sends currentSectionChanged.
    if (tab && !tab->sectionCode().isEmpty() && !m_currentSection) {
        const quint64 found = m_bookMngr.findSection(tab->sectionCode());
        if (found != BookMngr::NoPosition)
            setCurrentSection(m_bookMngr.sections()[found], static_cast<size_t>(found));
    }
    if (m_currentSection)
        title += QStringLiteral(" - ") + m_currentSection->name;
    setTabTitle(title);
}

// startTimer repeats, so checkTimer has to stop the timer once the title is rebuilt and no new
// request is waiting.
void OpenBookStatus::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
    if (m_needReloadTitle)
        rebuildTabTitle();
    checkTimer();
}

void OpenBookStatus::checkTimer()
{
    // The timer should run exactly while a title is wanted. If both are true or both false nothing
    // is due; otherwise the timer is started or killed to match the flag.
    if (m_needReloadTitle == (m_titleTimerId != 0))
        return;
    if (m_needReloadTitle) {
        m_titleTimerId = startTimer(g_titleDelayMs, Qt::CoarseTimer);
    } else {
        killTimer(m_titleTimerId);
        m_titleTimerId = 0;
    }
}

// True when the address leads into the book this tab already shows, in the same language and from
// the same catalogue, so a scroll is enough. A different catalogue gives false even for the same
// book.
bool OpenBookStatus::canSeekSection(UrlCreator *urlCreator)
{
    const TabStatus *tab = tabStatus();
    if (!urlCreator || !tab)
        return false;
    const UrlCreatorImpl &address = urlCreator->impl();
    return address.getBookId() == tab->bookId() && address.queryType == type()
           && tab->pageLanguage() == address.language() && m_bookOfCatalog == address.catalogTab;
}
