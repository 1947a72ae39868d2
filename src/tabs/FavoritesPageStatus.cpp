/*
 * Keeps a tab's favourites page in step with its search results and with later changes. A searcher
 * set through setSearcher reports its status, followSearch stores the results, and
 * getNextFavoriteItem walks them with three cursors: folders, then books, then favourites. Change
 * notifications edit the same results and send the page new HTML or ids to remove; nothing here
 * inserts a card, so content that has to appear asks for a reload. Results and cursors are shared
 * by all these paths, so removing from a list needs its cursor saved before and restored after.
 */
#include "tabs/FavoritesPageStatus.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/KestrovaEvents.h"
#include "core/BookInfo.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearcher.h"
#include "tabs/SearcherHandOver.h"
#include "tabs/TabStatus.h"
#include "update/DatabaseUpdater.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <utility>

using KC = KestrovaConstants;

namespace {

// The longest wait for results is 100 rounds of 10 ms, about one second, before waitForResults
// gives up.
constexpr int g_waitRounds = 100;
constexpr int g_waitRoundMs = 10;

// Serves the log lines only; getPageInfo writes the folder id without braces.
QString braced(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithBraces);
}

// The ids reach a page script as script strings: written as JSON, no character of an id can end the string
// early, whatever the id holds.
QString scriptStrings(const QStringList &ids)
{
    QJsonArray array;
    for (const QString &id : ids)
        array.append(id);
    // Ids a and b become ["a","b"] here and leave as "a","b". An empty list becomes [] and leaves
    // as an empty string, because mid is then asked for 0 bytes.
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // Without the brackets: the page logic writes the list around them.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Turns an absent builder into an exception, so callers use the result without a check. The shared
// pointer keeps the builder alive while a card is being made.
std::shared_ptr<const HTMLCreator> pageBuilder()
{
    std::shared_ptr<const HTMLCreator> creator = PageStatus::htmlCreator();
    if (!creator)
        throw Exception("FavoritesPageStatus: no page builder");
    return creator;
}

// Records which items the page already has by uuid, not by position, because positions shift when
// items are removed. The list is meant for cursorAfter once the removal is done.
template<typename Item, typename UuidOf>
std::vector<QUuid> handedOut(const std::vector<Item> &items, std::size_t cursor, UuidOf uuidOf)
{
    std::vector<QUuid> uuids;
    // Capping at the list's size keeps the loop inside the list even if the cursor stands beyond
    // its end.
    const std::size_t end = std::min(cursor, items.size());
    uuids.reserve(end);
    for (std::size_t i = 0; i < end; ++i)
        uuids.push_back(uuidOf(items[i]));
    return uuids;
}

// Just after the last item handed out that is still there; the first item when none is.
template<typename Item, typename UuidOf>
std::size_t cursorAfter(const std::vector<Item> &items, const std::vector<QUuid> &uuids, UuidOf uuidOf)
{
    // Runs from the last item handed out backwards, so the nearest survivor decides. Take items A,
    // B, C, D with A, B, C handed out: if C is removed, C is not found, B is found at 1, and the
    // cursor becomes 2, which is D in the shortened list.
    for (auto uuid = uuids.crbegin(); uuid != uuids.crend(); ++uuid) {
        const auto found = std::find_if(items.cbegin(), items.cend(),
                                        [&](const Item &item) { return uuidOf(item) == *uuid; });
        if (found != items.cend())
            return std::size_t(std::distance(items.cbegin(), found)) + 1;
    }
    return 0;
}

// A null uuid is a usable argument: it matches folders whose parent is null, which is how the page
// of all favourites asks about top-level folders. Null entries in the list are skipped.
bool isParentOfAny(const FavoriteFolderConstArray &folders, const QUuid &uuid)
{
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&uuid](const auto &folder) { return folder && folder->parentUuid() == uuid; });
}

// Tells recountFolders whether a batch of added or deleted favourites touches a folder, so that
// untouched folders are not counted again.
bool holdsAny(const FavoriteConstArray &favorites, const QUuid &folderUuid)
{
    return std::any_of(favorites.cbegin(), favorites.cend(), [&folderUuid](const auto &favorite) {
        return favorite && favorite->folderUuid() == folderUuid;
    });
}

bool containsFolder(const FavoriteFolderConstArray &folders, const QUuid &uuid)
{
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&uuid](const auto &folder) { return folder && folder->uuid() == uuid; });
}

// Passed as UuidOf, together with favoriteUuidOf below, so that one pair of templates serves both
// the folder list and the favourite list.
const QUuid &folderUuidOf(const FavoritesFoundFolder &folder)
{
    return folder.favoriteFolderUuid();
}

const QUuid &favoriteUuidOf(const FoundFavorite &favorite)
{
    return favorite.favoriteUuid();
}

} // namespace

struct FavoritesPageStatus::Private
{
    // Becomes null by itself when the searcher is destroyed elsewhere, so the destructor and the
    // sender check do not meet a dangling pointer.
    QPointer<Searcher> searcher;
    bool delayedPageReload = false;
    // Null before the first finished search, while a search runs and after a status that could not
    // be followed. Public entry points and slots check it; refreshParentFolders, recountFolders
    // and updateFolders rely on their callers having done so.
    std::shared_ptr<FavoritesSearchResults> results;
    // Cursors as positions into the three lists of the results: the next item to hand to the page.
    std::size_t folderCursor = 0;
    // Has no save and restore pair like the other two cursors, because no method here asks the
    // results to remove a book.
    std::size_t bookCursor = 0;
    std::size_t favoriteCursor = 0;
};

FavoritesPageStatus::FavoritesPageStatus(QObject *parent)
    : PageStatus(parent)
    , d(std::make_unique<Private>())
{
    // Either service may be absent, and each is connected only when present. The connections name
    // this object as receiver, so Qt drops them when the page state is destroyed.
    if (KestrovaEvents *events = ApplicationServices::events())
        connect(events, &KestrovaEvents::databaseUpdateFinished, this, &FavoritesPageStatus::onDatabaseUpdateFinished);
    if (FavoriteHelper *helper = ApplicationServices::favoriteHelper()) {
        connect(helper, &FavoriteHelper::favoriteFoldersAdded, this, &FavoritesPageStatus::onFavoriteFoldersAdded);
        connect(helper, &FavoriteHelper::favoriteFoldersChanged, this,
                &FavoritesPageStatus::onFavoriteFoldersChanged);
        connect(helper, &FavoriteHelper::favoriteFoldersDeleted, this,
                &FavoritesPageStatus::onFavoriteFoldersDeleted);
        connect(helper, &FavoriteHelper::favoritesAdded, this, &FavoritesPageStatus::onFavoritesAdded);
        connect(helper, &FavoriteHelper::favoritesChanged, this, &FavoritesPageStatus::onFavoritesChanged);
        connect(helper, &FavoriteHelper::favoritesDeleted, this, &FavoritesPageStatus::onFavoritesDeleted);
    } else {
        qWarning("FavoritesPageStatus: no favourites service; the page will not follow changes");
    }
}

FavoritesPageStatus::~FavoritesPageStatus()
{
    // The searcher may still be at work on its pool thread, so it goes to SearcherHandOver instead
    // of being deleted here. The destructor is defined in this file because Private is a complete
    // type only here.
    if (d->searcher)
        SearcherHandOver::discard(d->searcher);
}

void FavoritesPageStatus::initialize()
{
    reloadTabTitle();
}

void FavoritesPageStatus::initializePage()
{
    reloadTabTitle();
}

void FavoritesPageStatus::reloadTabTitle()
{
    setTabTitle(tr("Избранное"));
}

bool FavoritesPageStatus::delayedPageReload() const
{
    return d->delayedPageReload;
}

// While the flag is set, the slots for favourites and folders return at once and leave results and
// cards as they are. The slot for a finished database update does not look at it.
void FavoritesPageStatus::setDelayedPageReload(bool delayed)
{
    // The signal goes out only on a real change, so setting the same value twice notifies once.
    if (delayed == d->delayedPageReload)
        return;
    d->delayedPageReload = delayed;
    emit delayedPageReloadChanged();
}

// ---- searcher and results -------------------------------------------------------------------------------

Searcher *FavoritesPageStatus::searcher() const
{
    return d->searcher;
}

// Null detaches the current searcher. The results are not touched here: the old ones stay until a
// status of the new searcher replaces or clears them.
void FavoritesPageStatus::setSearcher(Searcher *searcher)
{
    // Without this return, setting the same searcher again would discard the one about to be used.
    if (searcher == d->searcher)
        return;
    if (d->searcher) {
        // Disconnected before the discard, so that nothing the old searcher emits from then on is
        // connected to this page. Statuses queued earlier are stopped by the sender check in
        // searchThreadStatusChanged.
        disconnect(d->searcher, nullptr, this, nullptr);
        SearcherHandOver::discard(d->searcher);
    }
    d->searcher = searcher;
    if (!searcher)
        return;
    // The search runs on a pool thread; what it reports is taken on this one.
    connect(searcher, &Searcher::statusChanged, this, &FavoritesPageStatus::searchThreadStatusChanged,
            Qt::QueuedConnection);
    connect(searcher, &Searcher::error, this, &FavoritesPageStatus::onSearchError, Qt::QueuedConnection);
}

const std::shared_ptr<FavoritesSearchResults> &FavoritesPageStatus::searchResults() const
{
    return d->results;
}

// Null is accepted and drops the results. The cursors must go back to 0 in either case, since they
// are positions in the old lists: a cursor left at 10 would make the page miss the first ten cards
// of the new list.
void FavoritesPageStatus::setSearchResults(std::shared_ptr<FavoritesSearchResults> results)
{
    d->results = std::move(results);
    resetIterators();
}

void FavoritesPageStatus::resetIterators()
{
    d->folderCursor = 0;
    d->bookCursor = 0;
    d->favoriteCursor = 0;
}

void FavoritesPageStatus::searchThreadStatusChanged(KC::SearchStatus status)
{
    // A status still on its way from a searcher replaced since belongs to a page that is gone.
    if (sender() && sender() != d->searcher.data())
        return;
    // A direct call has no sender and gets this far too. Exceptions are caught here because they
    // must not leave a slot and pass into Qt's event loop.
    try {
        followSearch(status);
    } catch (const std::exception &e) {
        qCritical("FavoritesPageStatus::searchThreadStatusChanged: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        // After a failure no results remain, so the page cannot be served cards from the search
        // before.
        setSearchResults(nullptr);
    }
}

void FavoritesPageStatus::followSearch(KC::SearchStatus status)
{
    switch (status) {
    case KC::SearchFinished: {
        // The cast yields null both for a searcher already gone and for one of another kind.
        // Either way the exception ends in searchThreadStatusChanged, which clears the results.
        auto *favorites = qobject_cast<FavoritesSearcher *>(d->searcher.data());
        if (!favorites)
            throw Exception("ERROR 0xFA486541");
        std::shared_ptr<FavoritesSearchResults> results = favorites->takeResults();
        if (!results)
            throw Exception("searchResults=0");
        if (results->searchType() != KC::FavoritesSearch)
            throw Exception("Invalid search type");
        setSearchResults(std::move(results));
        break;
    }
    // Clearing at the start of a search makes a card request that comes meanwhile go through
    // waitForResults instead of being served from the previous search.
    case KC::Searching:
    case KC::InvalidSearchStatus:
        setSearchResults(nullptr);
        break;
    // Other statuses leave the results and the cursors as they are, so cards can still be handed
    // out.
    default:
        break;
    }
}

void FavoritesPageStatus::onSearchError(const QString &error)
{
    qShowError(tr("Ошибка при поиске"), error);
}

void FavoritesPageStatus::onDatabaseUpdateFinished()
{
    // A finish reported while an update is still in process is passed over, so the page is not
    // reloaded in the middle of one.
    if (DatabaseUpdater::isUpdateInProcess())
        return;
    qDebug("Страница избранного будет перезагружена после обновления базы");
    emit needReloadPage();
}

// ---- handing out cards ----------------------------------------------------------------------------------

void FavoritesPageStatus::waitForResults()
{
    // The searcher's status comes queued and may still be behind the page load that asks for the first cards:
    // events are let through, but not the reader's input, until it has come.
    qWarning("ERROR 0x58413555");
    QEventLoop loop;
    QTimer round;
    round.setInterval(g_waitRoundMs);
    connect(&round, &QTimer::timeout, &loop, &QEventLoop::quit);
    round.start();
    // Each exec returns when the timer fires, so the results are looked for about every 10 ms.
    // They arrive because the queued searchThreadStatusChanged runs inside this loop; a status
    // that clears them only lets the wait go on to its last round.
    for (int i = 0; i < g_waitRounds && !d->results; ++i)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Returning normally means the results are set, which getNextFavoriteItem relies on when it
    // dereferences them straight afterwards.
    if (!d->results)
        throw Exception("ERROR 0x58413556");
}

// Each call gives one card. An empty string means either that all three lists are used up or that
// an error occurred, which has then been shown to the reader.
QString FavoritesPageStatus::getNextFavoriteItem()
{
    try {
        if (!d->results)
            waitForResults();
        const FavoritesSearchResults &results = *d->results;
        const int tabId = tabStatus() ? tabStatus()->id() : 0;
        // With 2 folders, 1 book and 3 favourites, calls 1 and 2 give the folders, call 3 the
        // book, calls 4 to 6 the favourites, and call 7 an empty string. The cursor moves on
        // before the card is built, so a card that fails to build is not tried again by the next
        // call.
        if (d->folderCursor < results.foundFolders().size())
            return pageBuilder()->getFavoritesItem(tabId, results.foundFolders()[d->folderCursor++]);
        if (d->bookCursor < results.foundbooks().size())
            return pageBuilder()->getFavoritesItem(tabId, results.foundbooks()[d->bookCursor++]);
        if (d->favoriteCursor < results.foundFavorites().size())
            return pageBuilder()->getFavoritesItem(tabId, results.foundFavorites()[d->favoriteCursor++]);
        return QString();
    } catch (const std::exception &e) {
        qWarning("getNextFavoriteItem: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return QString();
    }
}

// ---- cursors across removals ----------------------------------------------------------------------------

std::vector<QUuid> FavoritesPageStatus::saveFoundFoldersIterators() const
{
    if (!d->results)
        return {};
    return handedOut(d->results->foundFolders(), d->folderCursor, &folderUuidOf);
}

// Expects what saveFoundFoldersIterators returned before the removal. Keeping the old number would
// not do: once a card already handed out is removed, the same position lies one item further on
// and a folder would be skipped.
void FavoritesPageStatus::restoreFoundFoldersIterators(const std::vector<QUuid> &uuids)
{
    d->folderCursor = d->results ? cursorAfter(d->results->foundFolders(), uuids, &folderUuidOf) : 0;
}

std::vector<QUuid> FavoritesPageStatus::saveFoundFavoritesIterators() const
{
    if (!d->results)
        return {};
    return handedOut(d->results->foundFavorites(), d->favoriteCursor, &favoriteUuidOf);
}

void FavoritesPageStatus::restoreFoundFavoritesIterators(const std::vector<QUuid> &uuids)
{
    d->favoriteCursor = d->results ? cursorAfter(d->results->foundFavorites(), uuids, &favoriteUuidOf) : 0;
}

// Removes favourites from the results first and from the page second, so both hold the same set.
// Favourites that are not among the results change nothing.
void FavoritesPageStatus::deleteFavorites(const FavoriteConstArray &favorites)
{
    if (favorites.empty() || !d->results)
        return;
    // Has to come before the removal, because the uuids are read from the list by position.
    const std::vector<QUuid> shown = saveFoundFavoritesIterators();
    const std::vector<QUuid> removed = d->results->deleteFavorites(favorites);
    // Only what the results really dropped counts. With nothing dropped, the cursor is still right
    // and the page gets no signal.
    if (removed.empty())
        return;
    restoreFoundFavoritesIterators(shown);
    QStringList ids;
    for (const QUuid &uuid : removed)
        ids << HTMLCreator::getFavoriteItemId(uuid);
    const QString text = scriptStrings(ids);
    qDebug().noquote() << "FavoritesPageStatus::deleteFavorites: favorites ids to remove:" << text;
    emit needRemoveElements(text);
}

// ---- what the tab shows ---------------------------------------------------------------------------------

KC::CatalogTab FavoritesPageStatus::catalogTab() const
{
    const TabStatus *tab = tabStatus();
    // Without a tab the value is InvalidCatalogTab, which the switches in the favourites slots
    // send to their default branch.
    return tab ? tab->address().catalogTab : KC::InvalidCatalogTab;
}

KC::Language FavoritesPageStatus::pageLanguage() const
{
    const TabStatus *tab = tabStatus();
    return tab ? tab->address().language() : KC::InvalidLanguage;
}

int FavoritesPageStatus::pageBookId() const
{
    const TabStatus *tab = tabStatus();
    return tab ? tab->bookId() : 0;
}

QUuid FavoritesPageStatus::pageFolder() const
{
    const TabStatus *tab = tabStatus();
    if (!tab)
        return QUuid();
    QUuid folder;
    // Only the folder id is asked for; the other outputs are passed as null. Callers read a null
    // uuid as no particular folder being shown, that is, the page of all favourites.
    ParentHierarchyItem::getIds(nullptr, nullptr, nullptr, nullptr, &folder, nullptr,
                                tab->address().parentHierarchyItems());
    return folder;
}

bool FavoritesPageStatus::isFoundFolder(const QUuid &uuid) const
{
    // A favourite kept in no folder has a null folder uuid, and it must not be taken for the
    // content of a folder card.
    if (!d->results || uuid.isNull())
        return false;
    const std::vector<FavoritesFoundFolder> &folders = d->results->foundFolders();
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&uuid](const FavoritesFoundFolder &folder) { return folder.favoriteFolderUuid() == uuid; });
}

// ---- changes of favourites and folders ------------------------------------------------------------------

void FavoritesPageStatus::reload(const char *reason)
{
    qDebug("%s", reason);
    emit needReloadPage();
}

// Redraws each card that is the parent of a given folder, without comparing counts as
// recountFolders does. The format must contain exactly one %s, for the folder's uuid, and the
// results must be set.
void FavoritesPageStatus::refreshParentFolders(const FavoriteFolderConstArray &favoriteFolders, const char *logFormat)
{
    std::vector<std::size_t> refreshed;
    const std::vector<FavoritesFoundFolder> &found = d->results->foundFolders();
    for (std::size_t i = 0; i < found.size(); ++i) {
        const QUuid &uuid = found[i].favoriteFolderUuid();
        if (!isParentOfAny(favoriteFolders, uuid))
            continue;
        qDebug(logFormat, qUtf8Printable(braced(uuid)));
        // The count is reset before updateFolders builds the HTML, so the new card is drawn with a
        // fresh number.
        d->results->resetNumberFavorites(i);
        refreshed.push_back(i);
    }
    updateFolders(refreshed);
}

// Returns true only if a card already on the page was redrawn. A card that showed 5 and now counts
// 4 is sent again; one that still counts 5 is not, even when mayHaveChanged picked it. The results
// must be set.
bool FavoritesPageStatus::recountFolders(const std::function<bool(const QUuid &)> &mayHaveChanged)
{
    std::vector<std::size_t> recounted;
    const std::vector<FavoritesFoundFolder> &found = d->results->foundFolders();
    for (std::size_t i = 0; i < found.size(); ++i) {
        const QUuid &uuid = found[i].favoriteFolderUuid();
        if (!mayHaveChanged(uuid))
            continue;
        // A card not handed out yet is drawn with the new count when its turn comes.
        const bool onPage = i < d->folderCursor;
        // Read before the reset below, since afterwards the old number is lost. The 0 for a card
        // not on the page is never compared, because onPage is tested first.
        const int shown = onPage ? found[i].getNumberFavorites() : 0;
        d->results->resetNumberFavorites(i);
        if (onPage && found[i].getNumberFavorites() != shown) {
            qDebug("Изменилось содержимое папки %s, папка будет обновлена", qUtf8Printable(braced(uuid)));
            recounted.push_back(i);
        }
    }
    updateFolders(recounted);
    return !recounted.empty();
}

void FavoritesPageStatus::updateFolders(const std::vector<std::size_t> &indexes)
{
    // Stops before pageBuilder, which throws when there is no builder, and spares the page a
    // signal with an empty list.
    if (indexes.empty())
        return;
    const int tabId = tabStatus() ? tabStatus()->id() : 0;
    const std::shared_ptr<const HTMLCreator> creator = pageBuilder();
    QVariantList elements;
    for (const std::size_t index : indexes) {
        // Positions refer to the list as it is now, so they must be collected after any removal. A
        // position outside the list makes at throw instead of reading past the end.
        const FavoritesFoundFolder &folder = d->results->foundFolders().at(index);
        elements.append(QVariantMap{{QStringLiteral("elementId"),
                                     HTMLCreator::getFavoriteFolderItemId(folder.favoriteFolderUuid())},
                                    {QStringLiteral("html"), creator->getFavoritesItem(tabId, folder)}});
    }
    emit needUpdateElements(elements);
}

void FavoritesPageStatus::onFavoriteFoldersAdded(const FavoriteFolderConstArray &favoriteFolders)
{
    qDebug("FavoritesPageStatus::onFavoriteFoldersAdded");
    // The page is to be read again anyway.
    if (d->delayedPageReload)
        return;
    try {
        if (catalogTab() != KC::AllFavorites)
            return;
        const QUuid shown = pageFolder();
        // On the page of all favourites the shown uuid is null, so a new folder with a null parent
        // counts as added into the page.
        const bool intoShown = isParentOfAny(favoriteFolders, shown);
        qDebug("FavoritesPageStatus::onFavoriteFoldersAdded: need reload = %d", intoShown ? 1 : 0);
        // Decided before the results are checked, because a reload does not need them.
        if (intoShown) {
            emit needReloadPage();
            return;
        }
        if (!d->results) {
            qWarning("ERROR 0xF45924FA");
            return;
        }
        refreshParentFolders(favoriteFolders, "Была добавлена папка в дочернюю папку, папка %s будет обновлена");
    } catch (const std::exception &e) {
        qCritical("FavoritesPageStatus::onFavoriteFoldersAdded: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}

void FavoritesPageStatus::onFavoriteFoldersChanged(const FavoriteFolderConstArray &favoriteFolders)
{
    qDebug("FavoritesPageStatus::onFavoriteFoldersChanged");
    if (d->delayedPageReload)
        return;
    try {
        // Has to precede the search for moved folders: without results isFoundFolder is false for
        // each folder, and a folder lying where it should would look newly moved in.
        if (!d->results) {
            qWarning("ERROR 0xF4592439");
            return;
        }
        // The check for moves applies only where cards stand for the contents of a folder. Other
        // pages, the search page included, go straight to updating the cards they have.
        if (type() == UrlCreator::Favorites && catalogTab() == KC::AllFavorites) {
            // A folder moved into the folder shown, or out of it, comes or goes as a card.
            const QUuid shown = pageFolder();
            for (const std::shared_ptr<const FavoriteFolder> &folder : favoriteFolders) {
                // The two sides disagree exactly when a card has to come or go. A folder whose
                // parent is the shown one but has no card was moved in; one with a card but
                // another parent was moved out. A mere rename gives true on both sides, or false
                // on both, and is patched below.
                if (folder && (folder->parentUuid() == shown) != isFoundFolder(folder->uuid())) {
                    reload("Папка избранного перенесена в текущую папку или из неё, перезагрузка страницы...");
                    return;
                }
            }
        }
        // The returned pointers point into the list of found folders, so the distance from its
        // first element is the position: the third folder gives 2. This holds only while the list
        // is not resized between the update and the subtraction.
        const std::vector<FavoritesFoundFolder *> updated = d->results->updateFavoriteFolders(favoriteFolders);
        std::vector<std::size_t> indexes;
        const FavoritesFoundFolder *first = d->results->foundFolders().data();
        for (const FavoritesFoundFolder *folder : updated)
            indexes.push_back(std::size_t(folder - first));
        updateFolders(indexes);
        // A folder moved from one shown folder into another changes what both hold; where it was is not told.
        recountFolders([](const QUuid &) { return true; });
    } catch (const std::exception &e) {
        qCritical("FavoritesPageStatus::onFavoriteFoldersChanged: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}

void FavoritesPageStatus::onFavoriteFoldersDeleted(const FavoriteFolderConstArray &favoriteFolders)
{
    qDebug("FavoritesPageStatus::onFavoriteFoldersDeleted");
    if (d->delayedPageReload)
        return;
    try {
        if (type() == UrlCreator::Favorites && catalogTab() == KC::AllFavorites) {
            const QUuid shown = pageFolder();
            // The page of all favourites has a null folder, so there is no shown folder to lose
            // and it goes on to removing cards.
            if (!shown.isNull() && containsFolder(favoriteFolders, shown)) {
                qDebug("Current folder deleted, will open all favorites");
                // The tab needs no check here: pageFolder gives a non-null uuid only when there is
                // a tab. Returning at once leaves the results of the deleted folder's page
                // unedited.
                tabStatus()->openAllFavorites();
                return;
            }
        }
        if (!d->results) {
            qWarning("ERROR 0xF4592438");
            return;
        }
        // Saved ahead of the removal and restored after it, so the next card handed out is neither
        // one the page already has nor one further on than it should be.
        const std::vector<QUuid> shownFolders = saveFoundFoldersIterators();
        const std::vector<QUuid> removed = d->results->deleteFavoriteFolders(favoriteFolders);
        if (!removed.empty()) {
            restoreFoundFoldersIterators(shownFolders);
            QStringList ids;
            for (const QUuid &uuid : removed)
                ids << HTMLCreator::getFavoriteFolderItemId(uuid);
            const QString text = scriptStrings(ids);
            qDebug().noquote() << "FavoritesPageStatus::onFavoriteFoldersDeleted: ids to remove:" << text;
            emit needRemoveElements(text);
        }
        // Runs even if no card was removed, because a deleted folder may lie one level below a
        // folder shown as a card, whose count then changes. It comes after the removal so that the
        // positions it collects are those of the shortened list.
        refreshParentFolders(favoriteFolders, "Была удалена папка из дочерней папки, папка %s будет обновлена");
    } catch (const std::exception &e) {
        qCritical("FavoritesPageStatus::onFavoriteFoldersDeleted: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}

// A reload put off until the page shows again reads everything then, and a search page keeps what it found.
bool FavoritesPageStatus::patchesFavorites() const
{
    if (d->delayedPageReload)
        return false;
    if (type() == UrlCreator::FavoritesSearch) {
        qDebug("Обновление страницы для поиска не производится");
        return false;
    }
    return true;
}

// The favourite is one of this page's own cards: of the shown book in the page's language, or in the shown
// folder (every favourite on the page of all favourites).
bool FavoritesPageStatus::showsFavorite(const Favorite &favorite) const
{
    switch (catalogTab()) {
    case KC::FavoritesByBooks:
        return favorite.language() == pageLanguage() && favorite.bookId() == pageBookId();
    case KC::AllFavorites: {
        const QUuid shown = pageFolder();
        return shown.isNull() || favorite.folderUuid() == shown;
    }
    default:
        return false;
    }
}

void FavoritesPageStatus::onFavoritesAdded(const FavoriteConstArray &favorites)
{
    qDebug("FavoritesPageStatus::onFavoritesAdded");
    if (!patchesFavorites())
        return;
    switch (catalogTab()) {
    case KC::FavoritesByBooks: {
        const int book = pageBookId();
        // Book id 0 means the root page of favourites by book, where an addition may change the
        // list of books itself, so the page reloads whichever book was added to.
        if (book == 0) {
            reload("Открыта корневая страница с избранным по книгам, перезагрузка страницы...");
            return;
        }
        const bool intoBook = std::any_of(favorites.cbegin(), favorites.cend(), [this](const auto &favorite) {
            return favorite && showsFavorite(*favorite);
        });
        if (intoBook) {
            reload("Избранное добавлено в открытую книгу, перезагрузка страницы...");
            return;
        }
        qDebug("Обновление страницы не требуется");
        return;
    }
    case KC::AllFavorites: {
        const QUuid shown = pageFolder();
        // With no folder shown each favourite belongs on the page, so there is no need to look at
        // which ones were added.
        if (shown.isNull()) {
            reload("Открыта страница со всем избранным, перезагрузка страницы...");
            return;
        }
        const bool intoFolder = std::any_of(favorites.cbegin(), favorites.cend(), [this](const auto &favorite) {
            return favorite && showsFavorite(*favorite);
        });
        if (intoFolder) {
            reload("Избранное добавлено в текущую папку, перезагрузка страницы...");
            return;
        }
        // Added into a folder shown as a card: it holds more.
        if (!d->results || !recountFolders([&favorites](const QUuid &uuid) { return holdsAny(favorites, uuid); }))
            qDebug("Обновление страницы не требуется");
        return;
    }
    default:
        qWarning("FavoritesPageStatus::onFavoritesAdded: invalid mode");
        return;
    }
}

// The loop only sorts the changes into updates and removals; the results are edited after it. A
// reload discovered halfway therefore returns with results and page still matching.
void FavoritesPageStatus::onFavoritesChanged(const ChangedFavorites &changedFavorites)
{
    qDebug("FavoritesPageStatus::onFavoritesChanged");
    if (!patchesFavorites())
        return;
    try {
        if (!d->results) {
            qWarning("ERROR 0xF459FA38");
            return;
        }
        const KC::CatalogTab tab = catalogTab();
        FavoriteConstArray toDelete;
        FavoriteConstArray toUpdate;
        for (const ChangedFavorite &change : changedFavorites) {
            // The comparison of folders needs both states, so a change lacking either is passed
            // over.
            if (!change.before || !change.after)
                continue;
            const Favorite &after = *change.after;
            bool belongs = false;
            switch (tab) {
            case KC::FavoritesByBooks:
                belongs = showsFavorite(after);
                break;
            case KC::AllFavorites: {
                const QUuid &from = change.before->folderUuid();
                const QUuid &to = after.folderUuid();
                // Moving a favourite from folder A to folder B changes the content of each, so if
                // either is shown as a card the page reloads. A change that stays within one
                // folder never gets in here.
                if (from != to && (isFoundFolder(from) || isFoundFolder(to))) {
                    reload("Изменена папка избранного дочерней папки текущей страницы, перезагрузка страницы...");
                    return;
                }
                belongs = showsFavorite(after);
                break;
            }
            default:
                qWarning("FavoritesPageStatus::onFavoritesChanged: invalid mode");
                continue;
            }
            const std::vector<FoundFavorite> &found = d->results->foundFavorites();
            // The found list also holds favourites whose turn has not come, so onPage means among
            // the results, not necessarily drawn already.
            const bool onPage = std::any_of(found.cbegin(), found.cend(), [&after](const FoundFavorite &favorite) {
                return favorite.favoriteUuid() == after.uuid();
            });
            // On the page of folder F, with no other folder involved shown as a card: a favourite
            // retitled inside F is updated, one moved from F to H is deleted, and one moved from H
            // into F has no card and causes a reload. One that is neither here nor belongs here
            // needs nothing.
            if (onPage && belongs) {
                qDebug("Избранное %s будет обновленно", qUtf8Printable(braced(after.uuid())));
                toUpdate.push_back(change.after);
            } else if (onPage) {
                qDebug("Избранное %s будет удалено", qUtf8Printable(braced(after.uuid())));
                toDelete.push_back(change.before);
            } else if (belongs) {
                reload("Избранное после изменения должно было попасть на эту страницу(но сейчас его на странице нет), "
                       "перезагрузка страницы...");
                return;
            }
        }
        // Removal comes first because updateFavorites returns pointers into the list, and taking
        // items out afterwards could leave those pointers at the wrong favourite.
        deleteFavorites(toDelete);
        const std::vector<FoundFavorite *> updated = d->results->updateFavorites(toUpdate);
        // Also reached when there were only removals; deleteFavorites has already told the page
        // about those.
        if (updated.empty()) {
            qDebug("Обновление страницы не требуется");
            return;
        }
        const int tabId = tabStatus() ? tabStatus()->id() : 0;
        const std::shared_ptr<const HTMLCreator> creator = pageBuilder();
        QVariantList elements;
        for (const FoundFavorite *favorite : updated) {
            elements.append(QVariantMap{{QStringLiteral("elementId"),
                                         HTMLCreator::getFavoriteItemId(favorite->favoriteUuid())},
                                        {QStringLiteral("html"), creator->getFavoritesItem(tabId, *favorite)}});
        }
        emit needUpdateElements(elements);
    } catch (const std::exception &e) {
        qCritical("FavoritesPageStatus::onFavoritesChanged: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}

// Collects the page's own cards for removal and reloads when a deleted favourite lay inside a book
// or folder shown as a card. As in onFavoritesChanged, nothing is removed until the loop has
// ended, so an early return leaves the results whole.
void FavoritesPageStatus::onFavoritesDeleted(const FavoriteConstArray &favorites)
{
    qDebug("FavoritesPageStatus::onFavoritesDeleted");
    if (!patchesFavorites())
        return;
    try {
        if (!d->results) {
            qWarning("ERROR 0xF459FA38");
            return;
        }
        const KC::CatalogTab tab = catalogTab();
        FavoriteConstArray collected;
        for (const std::shared_ptr<const Favorite> &favorite : favorites) {
            if (!favorite)
                continue;
            bool collect = false;
            switch (tab) {
            case KC::FavoritesByBooks: {
                // Inside the switch, continue goes on to the next favourite, so one in another
                // language reaches neither the book cards nor the collection.
                if (favorite->language() != pageLanguage())
                    continue;
                if (showsFavorite(*favorite)) {
                    collect = true;
                    break;
                }
                const std::vector<FavoritesFoundBook> &books = d->results->foundbooks();
                // Id and language must both match for the card to be that book's. A match leads to
                // a reload because only folder and favourite cards can be redrawn in place here.
                const bool bookShown = std::any_of(books.cbegin(), books.cend(), [&](const FavoritesFoundBook &book) {
                    return book.bookId() == favorite->bookId() && book.language() == favorite->language();
                });
                if (bookShown) {
                    reload("Удалено избранное дочерней книги текущей страницы, перезагрузка страницы...");
                    return;
                }
                break;
            }
            // On the page of folder F with a card for G, a favourite deleted from G reloads the
            // page. On the page of all favourites showsFavorite is true for the same favourite, so
            // its own card is collected instead, and G is left to the recount at the end, for
            // example from 5 to 4.
            case KC::AllFavorites:
                if (showsFavorite(*favorite)) {
                    collect = true;
                } else if (isFoundFolder(favorite->folderUuid())) {
                    reload("Удалено избранное дочерней папки текущей страницы, перезагрузка страницы...");
                    return;
                }
                break;
            default:
                qWarning("FavoritesPageStatus::onFavoritesDeleted: invalid mode");
                continue;
            }
            if (collect) {
                qDebug("Избранное %s будет удалено", qUtf8Printable(braced(favorite->uuid())));
                collected.push_back(favorite);
            }
        }
        // Gets an empty list when nothing was collected and then returns without a signal.
        deleteFavorites(collected);
        // The folders shown as cards that held them hold less.
        if (!recountFolders([&favorites](const QUuid &uuid) { return holdsAny(favorites, uuid); }))
            qDebug("Обновление страницы не требуется");
    } catch (const std::exception &e) {
        qCritical("FavoritesPageStatus::onFavoritesDeleted: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}

// ---- the context menu and the export command ------------------------------------------------------------

void FavoritesPageStatus::copyFavorite(const QString &favoriteUuid)
{
    qDebug() << "FavoritesPageStatus::copyFavorite" << favoriteUuid;
    try {
        if (!d->results)
            throw Exception("ERROR 0x5841AC55");
        const QUuid uuid = QUuid::fromString(favoriteUuid);
        const std::vector<FoundFavorite> &found = d->results->foundFavorites();
        const auto favorite = std::find_if(found.cbegin(), found.cend(),
                                           [&uuid](const FoundFavorite &item) { return item.favoriteUuid() == uuid; });
        // Text that is not a uuid parses to a null one and is refused here, even if the search
        // above matched something. The end test must come before the iterator is used below.
        if (uuid.isNull() || favorite == found.cend())
            throw Exception("ERROR 0x861FF641");
        // Title T, text X and note N give T, an empty line, X, an empty line, the note caption and
        // N on the line after it. An empty title or note is left out along with its separators, so
        // a favourite with neither is copied as its bare text.
        QString text;
        const QString title = favorite->title().value_or(QString());
        if (!title.isEmpty())
            text += title + QStringLiteral("\n\n");
        text += favorite->getFavoriteText().value_or(QString());
        const QString note = favorite->note().value_or(QString());
        if (!note.isEmpty())
            text += QStringLiteral("\n\n") + tr("Заметка:") + QLatin1Char('\n') + note;
        // Plain text: titles and notes are typed by people, never markup.
        if (Kestrova *app = Kestrova::instance())
            app->setClipboardText(text, false);
        else if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text, QClipboard::Clipboard);
    } catch (const std::exception &e) {
        qWarning("copyFavorite: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}

QString FavoritesPageStatus::getFavoriteFolderName(const QString &favoriteFolderUuid)
{
    try {
        if (!d->results)
            throw Exception("ERROR 0x5841F781");
        const QUuid uuid = QUuid::fromString(favoriteFolderUuid);
        // An unreadable uuid is stopped here, before it can be looked up among the cards or in the
        // database.
        if (uuid.isNull())
            throw Exception("ERROR 0xF7847547");
        const std::vector<FavoritesFoundFolder> &found = d->results->foundFolders();
        const auto folder = std::find_if(found.cbegin(), found.cend(), [&uuid](const FavoritesFoundFolder &item) {
            return item.favoriteFolderUuid() == uuid;
        });
        // A folder with a card is answered from the results, and the database is asked only for
        // folders the page does not list. A failure of either is shown and gives an empty name.
        if (folder != found.cend())
            return folder->name();
        return getDB()->selectFavoriteFolder(uuid)->name();
    } catch (const std::exception &e) {
        qWarning("FavoritesPageStatus::getFavoriteFolderName: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return QString();
    }
}

QString FavoritesPageStatus::getBookName(int bookId, KC::Language language)
{
    try {
        if (!d->results)
            throw Exception("ERROR 0x5841F782");
        const std::vector<FavoritesFoundBook> &found = d->results->foundbooks();
        const auto book = std::find_if(found.cbegin(), found.cend(), [&](const FavoritesFoundBook &item) {
            return item.bookId() == bookId && item.language() == language;
        });
        // Same order as for folder names: the page's own cards first, the database second. The
        // search matched id and language together, so a card of the same book in another language
        // does not answer.
        if (book != found.cend())
            return book->getBookName();
        return getDB()->selectBookInfo(bookId, language)->name;
    } catch (const std::exception &e) {
        qWarning("FavoritesPageStatus::getBookName: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return QString();
    }
}

QVariant FavoritesPageStatus::getPageInfo()
{
    try {
        const TabStatus *tab = tabStatus();
        // Both this object's type and the address of its tab must say favourites. Otherwise, as on
        // the search page, the answer is allFavorites false, book id 0 and an empty folder uuid.
        const bool favoritesPage = type() == UrlCreator::Favorites && tab
                                   && tab->address().queryType == UrlCreator::Favorites;
        const int bookId = favoritesPage ? pageBookId() : 0;
        const QUuid folder = favoritesPage ? pageFolder() : QUuid();
        QVariantMap info;
        // True only with neither a book nor a folder shown: book id 0 and a null folder give true,
        // while book id 12, or a folder, gives false.
        info.insert(QStringLiteral("allFavorites"), favoritesPage && bookId == 0 && folder.isNull());
        info.insert(QStringLiteral("bookId"), bookId);
        info.insert(QStringLiteral("favoriteFolderUuid"),
                    folder.isNull() ? QString() : folder.toString(QUuid::WithoutBraces));
        qDebug() << "FavoritesPageStatus::getPageInfo:" << info;
        return info;
    } catch (const std::exception &e) {
        qWarning("FavoritesPageStatus::getPageInfo: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return QVariant();
    }
}

// ---- the search page ------------------------------------------------------------------------------------

FavoritesSearchPageStatus::FavoritesSearchPageStatus(QObject *parent)
    : FavoritesPageStatus(parent)
{
}

// Releases nothing of its own; the searcher is discarded by the base class destructor, which runs
// after this one.
FavoritesSearchPageStatus::~FavoritesSearchPageStatus() = default;
