#pragma once

#include "favorites/FavoriteHelper.h"
#include "tabs/PageStatus.h"

#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class FavoritesSearchResults;
class Searcher;

// The page state of a favourites page: one level of the folder tree, the favourites grouped by book, or what a
// text search over the favourites found. The page's job writes only its frame; the cards are handed out here
// one at a time as the reader scrolls. While the page is open it follows every change of favourites and
// folders made anywhere in the program, patching the cards shown where it can and asking for a reload where
// it cannot.
class FavoritesPageStatus : public PageStatus
{
    Q_OBJECT
    Q_PROPERTY(bool delayedPageReload READ delayedPageReload WRITE setDelayedPageReload
                   NOTIFY delayedPageReloadChanged)

public:
    explicit FavoritesPageStatus(QObject *parent = nullptr);
    ~FavoritesPageStatus() override;

    UrlCreator::QueryType type() const override { return UrlCreator::Favorites; }
    void initialize() override;
    void initializePage() override;
    void reloadTabTitle();

    bool delayedPageReload() const;
    void setDelayedPageReload(bool delayed);

    // The searcher of the page's next load, made by the content handler; the one bound before is deleted later.
    void setSearcher(Searcher *searcher);
    Searcher *searcher() const;
    // Takes the results over with every cursor at its beginning; null drops them.
    void setSearchResults(std::shared_ptr<FavoritesSearchResults> results);
    const std::shared_ptr<FavoritesSearchResults> &searchResults() const;
    void resetIterators();

    // Removes the favourites from the results and from the page; the cursor keeps to the first card not shown.
    void deleteFavorites(const FavoriteConstArray &favorites);
    // The uuids of the items already handed to the page, and the cursor put back after a removal.
    std::vector<QUuid> saveFoundFoldersIterators() const;
    void restoreFoundFoldersIterators(const std::vector<QUuid> &uuids);
    std::vector<QUuid> saveFoundFavoritesIterators() const;
    void restoreFoundFavoritesIterators(const std::vector<QUuid> &uuids);

    // The HTML of the next card, or an empty text when every card was handed out.
    Q_INVOKABLE QString getNextFavoriteItem();
    Q_INVOKABLE void copyFavorite(const QString &favoriteUuid);
    Q_INVOKABLE QString getFavoriteFolderName(const QString &favoriteFolderUuid);
    Q_INVOKABLE QString getBookName(int bookId, KestrovaConstants::Language language);
    // What the export command exports from this page: "allFavorites", "bookId", "favoriteFolderUuid".
    Q_INVOKABLE QVariant getPageInfo();

signals:
    void delayedPageReloadChanged();
    void needReloadPage();
    // A list of maps with "elementId" and "html".
    void needUpdateElements(QVariant element);
    // The element ids as page-script strings, separated by commas.
    void needRemoveElements(QVariant stringIds);

private slots:
    void searchThreadStatusChanged(KestrovaConstants::SearchStatus status);
    void onSearchError(const QString &error);
    void onDatabaseUpdateFinished();
    void onFavoriteFoldersAdded(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoriteFoldersChanged(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoriteFoldersDeleted(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoritesAdded(const FavoriteConstArray &favorites);
    void onFavoritesChanged(const ChangedFavorites &changedFavorites);
    void onFavoritesDeleted(const FavoriteConstArray &favorites);

private:
    struct Private;

    void followSearch(KestrovaConstants::SearchStatus status);
    void waitForResults();
    // Logs the reason and asks the page logic for a reload.
    void reload(const char *reason);
    void updateFolders(const std::vector<std::size_t> &indexes);
    // The shown folders that are parents of the changed ones count their contents again and are redrawn.
    void refreshParentFolders(const FavoriteFolderConstArray &favoriteFolders, const char *logFormat);
    // The found folders for which the predicate holds count their contents again; those already on the page
    // whose count changed are redrawn. Whether any was.
    bool recountFolders(const std::function<bool(const QUuid &)> &mayHaveChanged);
    KestrovaConstants::CatalogTab catalogTab() const;
    KestrovaConstants::Language pageLanguage() const;
    int pageBookId() const;
    // The folder the page shows; null for the top level and for pages of no folder.
    QUuid pageFolder() const;
    bool isFoundFolder(const QUuid &uuid) const;
    bool patchesFavorites() const;
    bool showsFavorite(const Favorite &favorite) const;

    std::unique_ptr<Private> d;
};

// The page state of the results of a text search over the favourites: it hands out cards as the favourites
// page does but is not kept in step with changed favourites.
class FavoritesSearchPageStatus : public FavoritesPageStatus
{
    Q_OBJECT

public:
    explicit FavoritesSearchPageStatus(QObject *parent = nullptr);
    ~FavoritesSearchPageStatus() override;

    UrlCreator::QueryType type() const override { return UrlCreator::FavoritesSearch; }
};
