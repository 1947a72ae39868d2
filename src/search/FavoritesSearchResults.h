#pragma once

#include "search/SearchResults2.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class Favorite;
class FavoriteFolder;
class UrlCreatorImpl;
struct BookInfo;
struct Person;

// One folder a favourites page lists. What the page shows beyond the folder record (its address, the number of
// items in it) is read from the library on first use, through the connection of the thread that asks, and kept.
class FavoritesFoundFolder
{
public:
    explicit FavoritesFoundFolder(std::shared_ptr<const FavoriteFolder> &&folder);
    ~FavoritesFoundFolder();
    FavoritesFoundFolder(FavoritesFoundFolder &&other) noexcept;
    FavoritesFoundFolder &operator=(FavoritesFoundFolder &&other) noexcept;
    FavoritesFoundFolder(const FavoritesFoundFolder &) = delete;
    FavoritesFoundFolder &operator=(const FavoritesFoundFolder &) = delete;

    const std::shared_ptr<const FavoriteFolder> &favoriteFolder() const { return m_folder; }
    const QUuid &favoriteFolderUuid() const;
    const QString &name() const;
    // Keeps the address and the count: a renamed folder stays where it was.
    void setFavoriteFolder(const std::shared_ptr<const FavoriteFolder> &folder);

    // The page address of the folder for that tab; its path is read from the library again only for another tab.
    const QString &getUrl(int tabId) const;
    // Sub-folders and favourites directly in the folder, counted once until resetNumberFavorites().
    int getNumberFavorites() const;
    void resetNumberFavorites();

private:
    std::shared_ptr<const FavoriteFolder> m_folder;
    mutable std::unique_ptr<UrlCreatorImpl> m_address;
    mutable QString m_url;
    mutable std::optional<int> m_numberFavorites;
};

// One book of the favourites by books, in one language.
class FavoritesFoundBook
{
public:
    explicit FavoritesFoundBook(std::shared_ptr<const BookInfo> &&book);
    ~FavoritesFoundBook();
    FavoritesFoundBook(FavoritesFoundBook &&other) noexcept;
    FavoritesFoundBook &operator=(FavoritesFoundBook &&other) noexcept;
    FavoritesFoundBook(const FavoritesFoundBook &) = delete;
    FavoritesFoundBook &operator=(const FavoritesFoundBook &) = delete;

    const std::shared_ptr<const BookInfo> &book() const { return m_book; }
    int bookId() const;
    KestrovaConstants::Language language() const;
    const QString &getBookName() const;

    // The address of the book's page of favourites for that tab.
    const QString &getUrl(int tabId) const;
    // The spiritual name of the book's first author; empty, and asked again next time, when the book has none.
    QString getAuthorSpiritalName() const;
    // The favourites of the book in its language, counted once.
    int getNumberFavorites() const;

private:
    std::shared_ptr<const BookInfo> m_book;
    mutable std::shared_ptr<const Person> m_author;
    mutable std::unique_ptr<UrlCreatorImpl> m_address;
    mutable QString m_url;
    mutable std::optional<int> m_numberFavorites;
};

// One favourite a page lists. The searches read favourites without their texts; title, note and marked text
// are read into the record when first asked for, and the address and the readable path once per item.
class FoundFavorite
{
public:
    explicit FoundFavorite(std::shared_ptr<Favorite> &&favorite);
    ~FoundFavorite();
    FoundFavorite(FoundFavorite &&other) noexcept;
    FoundFavorite &operator=(FoundFavorite &&other) noexcept;
    FoundFavorite(const FoundFavorite &) = delete;
    FoundFavorite &operator=(const FoundFavorite &) = delete;

    const std::shared_ptr<Favorite> &favorite() const { return m_favorite; }
    const QUuid &favoriteUuid() const;
    // Keeps the address and the readable path made for the record before.
    void setFavorite(std::shared_ptr<Favorite> &&favorite);

    // The address that opens the book at the favourite, for that tab.
    const QString &getUrl(int tabId) const;
    // Builds the address from the library unless it was built already.
    void createUrl() const;
    // The catalogue path of the favourite's start section, for people.
    const QString &getReadablePath() const;

    const std::optional<QString> &title() const;
    const std::optional<QString> &note() const;
    const std::optional<QString> &getFavoriteText() const;
    // Reads title and note together unless the record has both.
    void getFavoriteStrings() const;

private:
    std::shared_ptr<Favorite> m_favorite;
    mutable std::unique_ptr<UrlCreatorImpl> m_address;
    mutable QString m_url;
    mutable QString m_readablePath;
};

// What one favourites search found: folders, book groups and favourites, each list in the order the library
// gave them. The page that shows them keeps them up to date in place when favourites or folders change, rather
// than searching again.
class FavoritesSearchResults : public SearchResults2
{
public:
    static std::shared_ptr<FavoritesSearchResults> create(const std::shared_ptr<SearchStatus> &status);
    ~FavoritesSearchResults() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FavoritesSearch; }

    const std::vector<FavoritesFoundFolder> &foundFolders() const { return m_foundFolders; }
    const std::vector<FavoritesFoundBook> &foundbooks() const { return m_foundBooks; }
    const std::vector<FoundFavorite> &foundFavorites() const { return m_foundFavorites; }
    void setFoundFolders(std::vector<FavoritesFoundFolder> &&folders);
    void setFoundbooks(std::vector<FavoritesFoundBook> &&books);
    void setFoundFavorites(std::vector<FoundFavorite> &&favorites);

    // The found folders whose record was replaced by the first changed one of the same uuid.
    std::vector<FavoritesFoundFolder *> updateFavoriteFolders(
        const std::vector<std::shared_ptr<const FavoriteFolder>> &changed);
    // The uuids of the found folders removed, in list order; the others keep their order.
    std::vector<QUuid> deleteFavoriteFolders(const std::vector<std::shared_ptr<const FavoriteFolder>> &deleted);
    // Throws std::out_of_range for an index past the found folders.
    void resetNumberFavorites(std::size_t index);
    // The found favourites that took a copy of the first changed record of the same uuid.
    std::vector<FoundFavorite *> updateFavorites(const std::vector<std::shared_ptr<const Favorite>> &changed);
    // The uuids of the found favourites removed, in list order; the others keep their order.
    std::vector<QUuid> deleteFavorites(const std::vector<std::shared_ptr<const Favorite>> &deleted);

private:
    FavoritesSearchResults() = default;

    std::vector<FavoritesFoundFolder> m_foundFolders;
    std::vector<FavoritesFoundBook> m_foundBooks;
    std::vector<FoundFavorite> m_foundFavorites;
};
