/*
 * Holds what a favorites search found, as folders, books and single favorites, and loads the
 * details of each item only when they are asked for. An item starts with just its record; its
 * getters fetch the address, counts, author or texts through KestrovaDB::getThreadDB() and keep
 * them for the next call. These const getters therefore write to the item and take no lock, so two
 * threads must not call them on the same item at once. When favorites change or are deleted, the
 * result lists are patched in place by uuid, and the caller is told which items were touched.
 */
#include "search/FavoritesSearchResults.h"

#include "core/BookInfo.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/ParentHierarchyItem.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"

#include <algorithm>
#include <iterator>
#include <utility>

using KC = KestrovaConstants;

namespace {

// Moves the items whose uuid is among the records to the end, keeping both parts in order, and erases them;
// their uuids in list order.
template<typename Item, typename Record, typename UuidOfItem>
std::vector<QUuid> removeByUuid(std::vector<Item> &items, const std::vector<std::shared_ptr<const Record>> &records,
                                UuidOfItem uuidOfItem)
{
    // Scans the records for every item, so the cost grows with items times records. Null records
    // are skipped, and a record that matches no item has no effect.
    const auto listed = [&records](const QUuid &uuid) {
        return std::any_of(records.cbegin(), records.cend(), [&uuid](const std::shared_ptr<const Record> &record) {
            return record && record->uuid() == uuid;
        });
    };
    // The predicate is true for the items to keep. With items A, B, C, D and records for B and D,
    // the order becomes A, C, B, D and removed points at B, so the returned uuids are B, D.
    const auto removed = std::stable_partition(items.begin(), items.end(),
                                               [&](const Item &item) { return !listed(uuidOfItem(item)); });
    // The uuids must be collected before the erase, which destroys the items they are read from.
    std::vector<QUuid> uuids;
    uuids.reserve(std::size_t(std::distance(removed, items.end())));
    for (auto it = removed; it != items.end(); ++it)
        uuids.push_back(uuidOfItem(*it));
    items.erase(removed, items.end());
    return uuids;
}

// Returns null when nothing matches, which the update methods use as their test. If two records
// carry the same uuid, the first one wins.
template<typename Record>
std::shared_ptr<const Record> firstWithUuid(const std::vector<std::shared_ptr<const Record>> &records,
                                            const QUuid &uuid)
{
    const auto found = std::find_if(records.cbegin(), records.cend(), [&uuid](const std::shared_ptr<const Record> &r) {
        return r && r->uuid() == uuid;
    });
    return found == records.cend() ? nullptr : *found;
}

} // namespace

// ---- FavoritesFoundFolder ---------------------------------------------------------------------------------

FavoritesFoundFolder::FavoritesFoundFolder(std::shared_ptr<const FavoriteFolder> &&folder)
    : m_folder(std::move(folder))
{
}

FavoritesFoundFolder::~FavoritesFoundFolder() = default;
// removeByUuid() shifts items inside their vector with these moves, so a record and whatever was
// already loaded for it travel together.
FavoritesFoundFolder::FavoritesFoundFolder(FavoritesFoundFolder &&other) noexcept = default;
FavoritesFoundFolder &FavoritesFoundFolder::operator=(FavoritesFoundFolder &&other) noexcept = default;

const QUuid &FavoritesFoundFolder::favoriteFolderUuid() const
{
    return m_folder->uuid();
}

const QString &FavoritesFoundFolder::name() const
{
    return m_folder->name();
}

void FavoritesFoundFolder::setFavoriteFolder(const std::shared_ptr<const FavoriteFolder> &folder)
{
    m_folder = folder;
}

const QString &FavoritesFoundFolder::getUrl(int tabId) const
{
    // One address is kept per item, for the tab asked for last: calls for tabs 1, 1, 2, 1 build it
    // three times. The test for an empty url also forces a new build when an earlier one threw
    // after m_address had been made.
    if (!m_url.isEmpty() && m_address && m_address->tabId == tabId)
        return m_url;
    if (!m_address)
        m_address = std::make_unique<UrlCreatorImpl>();
    // Folders are the same in every language; the path through the parent folders is read again, as a folder
    // may have moved since.
    m_address->createPath(KestrovaDB::getThreadDB(), KC::English, KC::AllFavorites,
                          m_folder->uuid().toString(QUuid::WithoutBraces), KC::FavoriteFolder);
    // The tab id goes into the address before toString(), and is also what the next call compares
    // with to decide whether m_url still fits.
    m_address->tabId = tabId;
    m_url = m_address->toString();
    return m_url;
}

int FavoritesFoundFolder::getNumberFavorites() const
{
    // Subfolders and favorites are counted together: 2 folders and 5 favorites give 7. A count of
    // 0 is remembered too, since only an unset value leads to the queries, and if either query
    // throws the value stays unset.
    if (!m_numberFavorites) {
        const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
        const int folders = db->selectFavoriteFoldersCount(m_folder->uuid());
        m_numberFavorites = folders + db->selectFavoritesCountInFolder(m_folder->uuid());
    }
    return *m_numberFavorites;
}

void FavoritesFoundFolder::resetNumberFavorites()
{
    // The next getNumberFavorites() counts again.
    m_numberFavorites.reset();
}

// ---- FavoritesFoundBook -----------------------------------------------------------------------------------

FavoritesFoundBook::FavoritesFoundBook(std::shared_ptr<const BookInfo> &&book)
    : m_book(std::move(book))
{
}

FavoritesFoundBook::~FavoritesFoundBook() = default;
FavoritesFoundBook::FavoritesFoundBook(FavoritesFoundBook &&other) noexcept = default;
FavoritesFoundBook &FavoritesFoundBook::operator=(FavoritesFoundBook &&other) noexcept = default;

int FavoritesFoundBook::bookId() const
{
    return m_book->id;
}

KC::Language FavoritesFoundBook::language() const
{
    return m_book->language;
}

const QString &FavoritesFoundBook::getBookName() const
{
    return m_book->name;
}

const QString &FavoritesFoundBook::getUrl(int tabId) const
{
    if (!m_url.isEmpty() && m_address && m_address->tabId == tabId)
        return m_url;
    if (!m_address)
        m_address = std::make_unique<UrlCreatorImpl>();
    m_address->createPath(KestrovaDB::getThreadDB(), m_book->language, KC::FavoritesByBooks, m_book->id, KC::Book);
    m_address->tabId = tabId;
    m_url = m_address->toString();
    return m_url;
}

QString FavoritesFoundBook::getAuthorSpiritalName() const
{
    // Only the first author of the book is used, and the person record is kept rather than the
    // name. When the book has no author nothing is kept, so each further call repeats the query
    // and the warning.
    if (!m_author) {
        const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
        const std::vector<int> authors = db->selectBookAuthors(m_book->id, m_book->language);
        if (authors.empty()) {
            qWarning("FavoritesFoundBook::getAuthorSpiritalName: author not found");
            return QString();
        }
        m_author = db->selectPersonSpiritalName(m_book->language, authors.front());
    }
    return m_author->spiritualName.getByLanguageOrAny(m_book->language);
}

int FavoritesFoundBook::getNumberFavorites() const
{
    if (!m_numberFavorites)
        m_numberFavorites = KestrovaDB::getThreadDB()->selectFavoritesCount(m_book->id, m_book->language);
    return *m_numberFavorites;
}

// ---- FoundFavorite ----------------------------------------------------------------------------------------

FoundFavorite::FoundFavorite(std::shared_ptr<Favorite> &&favorite)
    : m_favorite(std::move(favorite))
{
}

FoundFavorite::~FoundFavorite() = default;
FoundFavorite::FoundFavorite(FoundFavorite &&other) noexcept = default;
FoundFavorite &FoundFavorite::operator=(FoundFavorite &&other) noexcept = default;

const QUuid &FoundFavorite::favoriteUuid() const
{
    return m_favorite->uuid();
}

void FoundFavorite::setFavorite(std::shared_ptr<Favorite> &&favorite)
{
    m_favorite = std::move(favorite);
}

// Makes the address with its path but not the url string, which getUrl() derives from it. getUrl()
// and getReadablePath() both rely on m_address being set after this call, and whichever comes
// first pays for the path.
void FoundFavorite::createUrl() const
{
    if (m_address)
        return;
    // Built aside, so that a failed build leaves no half-made address behind.
    auto address = std::make_unique<UrlCreatorImpl>();
    address->tryCreateFavoritePath(KestrovaDB::getThreadDB(), m_favorite->language(),
                                   m_favorite->startSelectedPosition().sectionCode(), KC::Section, m_favorite->uuid());
    m_address = std::move(address);
}

const QString &FoundFavorite::getUrl(int tabId) const
{
    if (!m_url.isEmpty() && m_address && m_address->tabId == tabId)
        return m_url;
    // Unlike folders and books, a change of tab does not read the path again; only the tab id and
    // the string are renewed.
    createUrl();
    m_address->tabId = tabId;
    m_url = m_address->toString();
    return m_url;
}

const QString &FoundFavorite::getReadablePath() const
{
    // An empty string stands for "not built yet", so a path that comes out empty is built again on
    // each call.
    if (m_readablePath.isEmpty()) {
        createUrl();
        m_readablePath = ParentHierarchyItem::toReadablePath(KestrovaDB::getThreadDB(), m_favorite->language(),
                                                             m_address->parentHierarchyItems());
    }
    return m_readablePath;
}

void FoundFavorite::getFavoriteStrings() const
{
    // Title and note come from one query. If just one of them is missing, both are overwritten
    // with the database's values.
    if (m_favorite->title() && m_favorite->note())
        return;
    const auto [title, note] = KestrovaDB::getThreadDB()->selectFavoriteTitleAndNote(m_favorite->uuid());
    m_favorite->setTitle(title);
    m_favorite->setNote(note);
}

const std::optional<QString> &FoundFavorite::title() const
{
    getFavoriteStrings();
    return m_favorite->title();
}

const std::optional<QString> &FoundFavorite::note() const
{
    getFavoriteStrings();
    return m_favorite->note();
}

const std::optional<QString> &FoundFavorite::getFavoriteText() const
{
    // The text has a query of its own, so asking for the title or note does not load it.
    if (!m_favorite->favoriteText())
        m_favorite->setFavoriteText(KestrovaDB::getThreadDB()->selectFavoriteText(m_favorite->uuid()));
    return m_favorite->favoriteText();
}

// ---- FavoritesSearchResults -------------------------------------------------------------------------------

std::shared_ptr<FavoritesSearchResults> FavoritesSearchResults::create(const std::shared_ptr<SearchStatus> &status)
{
    std::shared_ptr<FavoritesSearchResults> results(new FavoritesSearchResults);
    init(results, status);
    return results;
}

FavoritesSearchResults::~FavoritesSearchResults() = default;

void FavoritesSearchResults::setFoundFolders(std::vector<FavoritesFoundFolder> &&folders)
{
    m_foundFolders = std::move(folders);
}

void FavoritesSearchResults::setFoundbooks(std::vector<FavoritesFoundBook> &&books)
{
    m_foundBooks = std::move(books);
}

void FavoritesSearchResults::setFoundFavorites(std::vector<FoundFavorite> &&favorites)
{
    m_foundFavorites = std::move(favorites);
}

// Swaps in the new record for each listed folder found in changed; records of folders not in the
// list add nothing. The result follows the order of the list, not of changed. Its pointers lead
// into m_foundFolders, so they hold only until that vector is replaced or has items removed.
std::vector<FavoritesFoundFolder *> FavoritesSearchResults::updateFavoriteFolders(
    const std::vector<std::shared_ptr<const FavoriteFolder>> &changed)
{
    std::vector<FavoritesFoundFolder *> updated;
    for (FavoritesFoundFolder &folder : m_foundFolders) {
        if (const auto record = firstWithUuid(changed, folder.favoriteFolderUuid())) {
            folder.setFavoriteFolder(record);
            updated.push_back(&folder);
        }
    }
    return updated;
}

// Returns the uuids of the folders that really were in the list, which may be fewer than were
// passed in. Removal shifts the remaining items, so indexes and pointers taken earlier no longer
// fit.
std::vector<QUuid> FavoritesSearchResults::deleteFavoriteFolders(
    const std::vector<std::shared_ptr<const FavoriteFolder>> &deleted)
{
    return removeByUuid(m_foundFolders, deleted,
                        [](const FavoritesFoundFolder &folder) { return folder.favoriteFolderUuid(); });
}

void FavoritesSearchResults::resetNumberFavorites(std::size_t index)
{
    // The index is the folder's current position in m_foundFolders; one out of range throws
    // std::out_of_range.
    m_foundFolders.at(index).resetNumberFavorites();
}

// Works like updateFavoriteFolders(), with the same limit on how long the returned pointers stay
// valid.
std::vector<FoundFavorite *> FavoritesSearchResults::updateFavorites(
    const std::vector<std::shared_ptr<const Favorite>> &changed)
{
    std::vector<FoundFavorite *> updated;
    for (FoundFavorite &favorite : m_foundFavorites) {
        if (const auto record = firstWithUuid(changed, favorite.favoriteUuid())) {
            // A copy of its own: the texts loaded later go into this item's record only.
            favorite.setFavorite(std::make_shared<Favorite>(*record));
            updated.push_back(&favorite);
        }
    }
    return updated;
}

std::vector<QUuid> FavoritesSearchResults::deleteFavorites(const std::vector<std::shared_ptr<const Favorite>> &deleted)
{
    return removeByUuid(m_foundFavorites, deleted,
                        [](const FoundFavorite &favorite) { return favorite.favoriteUuid(); });
}
