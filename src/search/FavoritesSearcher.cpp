/*
 * Turns a favourites request into the lists of folders, book groups and favourites that a page
 * shows. search() runs runSearch() under the one-at-a-time guard, and the request goes on either
 * as a page, by tab and path, or as a text search. Each of these ways reads through the calling
 * thread's library connection, wraps the records and ends in publish(), which stores the results
 * in m_last for results() and takeResults(). A request that fits none of them ends in an exception
 * before publish(), so the earlier results stay.
 */
#include "search/FavoritesSearcher.h"

#include "core/BookInfo.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaText.h"
#include "database/DBNormalizedText.h"
#include "database/KestrovaDB.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"
#include "search/FavoritesSearchStatus.h"

#include <QUuid>

#include <algorithm>
#include <utility>

using KC = KestrovaConstants;

namespace {

// Moves the pointers out of the records, which are null afterwards, and keeps them as pointers to
// const: a found folder replaces its record as a whole instead of changing it.
std::vector<FavoritesFoundFolder> foundFolders(std::vector<std::shared_ptr<FavoriteFolder>> &&records)
{
    std::vector<FavoritesFoundFolder> folders;
    folders.reserve(records.size());
    for (std::shared_ptr<FavoriteFolder> &record : records)
        folders.emplace_back(std::shared_ptr<const FavoriteFolder>(std::move(record)));
    return folders;
}

// Unlike folders and books, the favourites stay writable, because their title, note and marked
// text are read into the record later, when first asked for.
std::vector<FoundFavorite> foundFavorites(std::vector<std::shared_ptr<Favorite>> &&records)
{
    std::vector<FoundFavorite> favorites;
    favorites.reserve(records.size());
    for (std::shared_ptr<Favorite> &record : records)
        favorites.emplace_back(std::move(record));
    return favorites;
}

std::vector<FavoritesFoundBook> foundBooks(std::vector<std::shared_ptr<BookInfo>> &&records)
{
    std::vector<FavoritesFoundBook> books;
    books.reserve(records.size());
    for (std::shared_ptr<BookInfo> &record : records)
        books.emplace_back(std::shared_ptr<const BookInfo>(std::move(record)));
    return books;
}

} // namespace

FavoritesSearcher::FavoritesSearcher(QObject *parent)
    : Searcher(parent)
{
}

FavoritesSearcher::~FavoritesSearcher() = default;

std::shared_ptr<const SearchSettings> FavoritesSearcher::settings() const
{
    return m_last.settings();
}

std::shared_ptr<const SearchResults2> FavoritesSearcher::results() const
{
    return m_last.results();
}

std::shared_ptr<FavoritesSearchResults> FavoritesSearcher::takeResults()
{
    return m_last.takeResults();
}

// The lambda holds the settings by reference, which is sound because the search runs whole on the
// calling thread before this call returns.
void FavoritesSearcher::search(const std::shared_ptr<const SearchSettings> &settings)
{
    // A failed search leaves the results of the one before: the page that shows them keeps them.
    runOneAtATime("ERROR 0x84526489", "FavoritesSearcher", nullptr, [&] { runSearch(settings); }, [] {});
}

// Settings made by the default constructor carry neither a page nor a text and end in the
// exception of the last branch.
void FavoritesSearcher::runSearch(const std::shared_ptr<const SearchSettings> &settings)
{
    const std::shared_ptr<const FavoritesSearchSettings> request = m_last.start(settings, "ERROR 0x88796581");

    if (request->showFavoritesPageSettings())
        showFavoritesPage(*request);
    else if (request->searchByText())
        searchByText(*request->searchByText());
    else
        throw Exception("ERROR 0x87414578");

    // Set after the results are stored, so that whoever reacts to the finished status finds them;
    // an exception in any branch skips this line.
    setStatus(KC::SearchFinished);
}

void FavoritesSearcher::showFavoritesPage(const FavoritesSearchSettings &request)
{
    // The optional is read without a test, so the caller must have checked that a page is set.
    switch (request.showFavoritesPageSettings()->catalogTab) {
    case KC::AllFavorites:
        allFavorites(request);
        break;
    case KC::FavoritesByBooks:
        favoritesByBooks(request);
        break;
    default:
        throw Exception("ERROR 0x87414579");
    }
}

// Lists one level of the folder tree. The last item of the path names the folder; the items before
// it are not looked at, only counted.
void FavoritesSearcher::allFavorites(const FavoritesSearchSettings &request)
{
    const std::vector<ParentHierarchyItem> &path = request.showFavoritesPageSettings()->path;
    if (path.empty())
        throw Exception("ERROR 0x87414580");
    if (path.back().type != KC::FavoriteFolder)
        throw Exception("ERROR 0x87414581");
    // The top level is a folder item without a uuid.
    const QUuid folder(path.back().id.toString());
    // QUuid is null too when the string is not a uuid. One item with a null uuid means the top
    // level; two items ending in a null uuid are refused, since the top level cannot lie inside
    // another folder.
    const bool topLevel = folder.isNull();
    if (topLevel && path.size() != 1)
        throw Exception("ERROR 0x87414582");

    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    // At the top level the null uuid itself is passed on as the parent folder, while the
    // favourites query below gets no folder at all.
    std::vector<FavoritesFoundFolder> folders = foundFolders(db->selectFavoriteFolders(folder));
    // The top level lists every favourite of the library, the newest on top; a folder only its own.
    std::vector<FoundFavorite> favorites = foundFavorites(
        db->selectFavorites(topLevel ? std::nullopt : std::optional<QUuid>(folder), topLevel, {}));
    qDebug("FavoritesSearcher::allFavorites: foundFolders=%d foundFavorites=%d", int(folders.size()),
           int(favorites.size()));
    publish(std::move(folders), {}, std::move(favorites));
}

// The path decides between two kinds of page: an empty one lists the books that have favourites,
// any other lists the favourites of a book or section. So one of the two lists stays empty.
void FavoritesSearcher::favoritesByBooks(const FavoritesSearchSettings &request)
{
    const std::vector<ParentHierarchyItem> &path = request.showFavoritesPageSettings()->path;
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    std::vector<FavoritesFoundBook> books;
    std::vector<FoundFavorite> favorites;
    if (path.empty()) {
        books = foundBooks(db->selectBooksInfoWithFavorites(request.language));
    } else if (path.back().type == KC::Book) {
        favorites = foundFavorites(db->selectFavorites(path.back().id.toInt(), request.language));
    } else if (path.back().type == KC::Section) {
        // The query for a section needs its book as well, which is taken from the first book item
        // of the path. With a path of book 12 and then a section, 12 and the section's id are
        // passed; a section with no book in its path is refused.
        const auto book = std::find_if(path.cbegin(), path.cend(),
                                       [](const ParentHierarchyItem &item) { return item.type == KC::Book; });
        if (book == path.cend())
            throw Exception("ERROR 0x66745130");
        favorites =
            foundFavorites(db->selectFavorites(book->id.toInt(), request.language, path.back().id.toString()));
    } else {
        throw Exception("ERROR 0x66745131");
    }
    qDebug("FavoritesSearcher::favoritesByBooks: foundBooks=%d foundFavorites=%d", int(books.size()),
           int(favorites.size()));
    publish({}, std::move(books), std::move(favorites));
}

// Folders and favourites are searched with the same normalised query and the same language, so
// both lists answer the same text.
void FavoritesSearcher::searchByText(const QString &text)
{
    // The text is normalised as the script it is typed in, whatever the language of the page.
    const KC::Language language = KestrovaText::getLanguage(text);
    const DBNormalizedText query(text);
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    std::vector<FavoritesFoundFolder> folders = foundFolders(db->selectFavoriteFolders(language, query));
    std::vector<FoundFavorite> favorites = foundFavorites(db->selectFavorites(language, query));
    qDebug("FavoritesSearcher::searchByText: foundFolders=%d foundFavorites=%d", int(folders.size()),
           int(favorites.size()));
    publish(std::move(folders), {}, std::move(favorites));
}

// Fills the results completely before handing them to m_last, because another thread may call
// results() at any moment and must not see half-filled lists. A list that the kind of page does
// not use comes in empty.
void FavoritesSearcher::publish(std::vector<FavoritesFoundFolder> &&folders, std::vector<FavoritesFoundBook> &&books,
                                std::vector<FoundFavorite> &&favorites)
{
    std::shared_ptr<FavoritesSearchResults> results = FavoritesSearchResults::create(m_last.status());
    results->setFoundFolders(std::move(folders));
    results->setFoundbooks(std::move(books));
    results->setFoundFavorites(std::move(favorites));
    m_last.setResults(std::move(results));
}

void FavoritesSearcher::getNumberOfResults(int &, int &, int &)
{
    qDebug("FavoritesSearcher::getNumberOfResults not supported");
}
