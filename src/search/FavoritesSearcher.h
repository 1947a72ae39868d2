#pragma once

#include "search/SearchRecord.h"
#include "search/Searcher.h"

#include <memory>
#include <vector>

class FavoritesFoundBook;
class FavoritesFoundFolder;
class FavoritesSearchResults;
class FavoritesSearchSettings;
class FavoritesSearchStatus;
class FoundFavorite;

// Finds what a favourites page lists: one level of the folder tree, the favourites grouped by book, or the
// folders and favourites matching a text. It reads the library database only. One search runs at a time,
// whole, on the calling thread; its request, status record and results stay until the next search, and the
// results until they are taken. A failed search keeps the results of the one before.
//
// settings(), results() and takeResults() may be called from other threads while a search runs.
class FavoritesSearcher : public Searcher
{
    Q_OBJECT

public:
    explicit FavoritesSearcher(QObject *parent = nullptr);
    ~FavoritesSearcher() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FavoritesSearch; }
    std::shared_ptr<const SearchSettings> settings() const override;
    std::shared_ptr<const SearchResults2> results() const override;
    // Throws Exception "ERROR 0x84526489" while a search of this searcher runs. Every failure of the search
    // itself is reported through error().
    void search(const std::shared_ptr<const SearchSettings> &settings) override;
    // The favourites pages show no found counts: nothing is written.
    void getNumberOfResults(int &books, int &items, int &totalFreq) override;

    // Moves the results out; the searcher holds none afterwards.
    std::shared_ptr<FavoritesSearchResults> takeResults();

private:
    void runSearch(const std::shared_ptr<const SearchSettings> &settings);
    void showFavoritesPage(const FavoritesSearchSettings &request);
    void allFavorites(const FavoritesSearchSettings &request);
    void favoritesByBooks(const FavoritesSearchSettings &request);
    void searchByText(const QString &text);
    void publish(std::vector<FavoritesFoundFolder> &&folders, std::vector<FavoritesFoundBook> &&books,
                 std::vector<FoundFavorite> &&favorites);

    SearchRecord<FavoritesSearchSettings, FavoritesSearchStatus, FavoritesSearchResults> m_last;
};
