#pragma once

#include "core/KestrovaConstants.h"
#include "favorites/FavoriteHelper.h"

#include <QObject>
#include <QString>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class BookMngr;
class Favorite;
class KestrovaDB;
class TabStatus;

// The favourites of the book open in one tab, filed under every section index their marked range covers,
// for the page builder that marks them in a section's HTML. Follows the additions and deletions the
// favourites service announces and has the touched sections of the page rebuilt. GUI thread only.
class FavoriteLogic : public QObject
{
    Q_OBJECT

public:
    using Range = std::pair<size_t, size_t>;

    // The favourites of the book open in the tab, whose page has the touched sections rebuilt.
    FavoriteLogic(TabStatus *tab, QObject *parent);
    // Without a tab: nothing can be rebuilt, so every change of the book's favourites reports an error.
    FavoriteLogic(const std::shared_ptr<KestrovaDB> &db, QObject *parent);

    // Loads the favourites of the book open in the reader: its id, its language and its section codes in
    // reading order (an id of 0: no book is open). Does nothing when that book is loaded already. Never
    // throws: a failure leaves nothing loaded and is shown to the user.
    void loadFavorite(int bookId, KestrovaConstants::Language language, const std::vector<QString> &sectionCodes);
    // The same for the book open in the cursor.
    void loadFavorite(const BookMngr &book);
    void release();

    // The favourites whose range covers the section; valid until this object changes.
    const std::vector<std::shared_ptr<Favorite>> &getFavorites(size_t sectionIndex);
    quint32 returnedFavoriteCount() const { return m_returnedFavoriteCount; }
    void resetReturnedFavoriteCount() { m_returnedFavoriteCount = 0; }

    Q_INVOKABLE bool isExistsFovorites() const { return !m_favorites.empty(); }

    // How the section lies in the favourite's range: 0 outside it (or without section indexes), 2 at its
    // first or last section, 1 strictly between them.
    static int getSelectedType(const std::shared_ptr<const Favorite> &favorite, size_t sectionIndex);
    bool isCurrentBook(const std::shared_ptr<const Favorite> &favorite) const;
    static Range getIndexesRange(const std::shared_ptr<const Favorite> &favorite);
    void addFavoriteInMap(const std::shared_ptr<Favorite> &favorite);
    // A favourite of the loaded book could not be marked in its section (the book changed since it was
    // made): the user hears of it once per loaded book.
    void reportMarkupFailure();
    // Has the tab's page rebuild the sections of the ranges.
    void reloadSections(const std::vector<Range> &ranges);

private:
    void onfavoritesAdded(const FavoriteConstArray &favorites);
    void onFavoritesDeleted(const FavoriteConstArray &favorites);

    TabStatus *m_tab = nullptr;
    std::shared_ptr<KestrovaDB> m_db;
    int m_bookId = 0;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    std::vector<std::shared_ptr<Favorite>> m_favorites;
    std::unordered_map<size_t, std::vector<std::shared_ptr<Favorite>>> m_sectionFavorites;
    quint32 m_returnedFavoriteCount = 0;
    bool m_markupFailureReported = false;
    const std::vector<std::shared_ptr<Favorite>> m_emptyFavorites;
};
