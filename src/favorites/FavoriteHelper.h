#pragma once

#include "core/KestrovaConstants.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Favorite;
class FavoriteFolder;
class KestrovaDB;
class SelectedPosition;

using FavoriteConstArray = std::vector<std::shared_ptr<const Favorite>>;
using FavoriteFolderConstArray = std::vector<std::shared_ptr<const FavoriteFolder>>;

// One edited favourite: as stored before the edit, and a copy carrying the new folder, title and note.
struct ChangedFavorite
{
    std::shared_ptr<const Favorite> before;
    std::shared_ptr<const Favorite> after;
};
using ChangedFavorites = std::vector<ChangedFavorite>;

Q_DECLARE_METATYPE(FavoriteConstArray)
Q_DECLARE_METATYPE(FavoriteFolderConstArray)
Q_DECLARE_METATYPE(ChangedFavorites)

// The one way favourites and their folders are made, edited and deleted. Each change is written with
// its entry in the sync journal in one transaction and then announced by one of the six signals, which
// are all the rest of the program learns of it; the import and the account sync emit them too.
// GUI thread, with the GUI thread's connection, except the folder-name search.
class FavoriteHelper : public QObject
{
    Q_OBJECT

public:
    // The folders whose name matched the last search; never changed once published.
    struct SearchResust
    {
        std::vector<std::shared_ptr<FavoriteFolder>> folders;
    };

    FavoriteHelper(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    ~FavoriteHelper() override;

    static void registerMetaTypes();

    // Where the service reads this device's wall clock, in ms since the epoch: the system clock, or one a test
    // puts in place (null brings the system clock back), so that installations in one process keep times of
    // their own.
    using WallClock = std::function<qint64()>;
    void setWallClock(WallClock clock);
    qint64 now() const;
    // The time of change of an edit of an item whose stored version is stamped `previous`: now, or just after
    // `previous` when this device's clock is behind the one that stamped it. Only times of change decide
    // between versions, and an edit must win over the version it was made from.
    qint64 timeOfChangeAfter(qint64 previous) const;

    Q_INVOKABLE QVariant getBookSectionName(int bookId, KestrovaConstants::Language language,
                                            const QString &sectionCode) const;
    Q_INVOKABLE bool hasFavoriteWithTitle(const QString &title, const QString &ignoreFavoriteUuid);
    Q_INVOKABLE QVariant getFavoriteTitleAndNote(const QString &favoriteUuid);
    // The two positions are maps as the reader page reports a selection's ends: "sectionCode",
    // "sectionIndex", "html" (the section element's HTML) and "offset" (into that HTML).
    Q_INVOKABLE void addFavorite(int bookId, KestrovaConstants::Language language,
                                 const QVariant &startSelectedPositionV, const QVariant &endSelectedPositionV,
                                 const QString &favoriteTitle, const QString &favoriteNote,
                                 const QString &favoriteText, const QString &favoriteFolder);
    Q_INVOKABLE QVariant getFavoriteInfo(const QString &favoriteUuid) const;
    Q_INVOKABLE void updateFavorite(const QString &favoriteUuid, const QString &favoriteTitle,
                                    const QString &favoriteNote, const QString &favoriteFolder);
    Q_INVOKABLE void deleteFavorite(const QString &favoriteUuid);
    Q_INVOKABLE void deleteBookFavorites(int bookId, KestrovaConstants::Language language);
    Q_INVOKABLE QString getFolderName(const QString &favoriteFolderUuid) const;
    Q_INVOKABLE void renameFolder(const QString &favoriteFolderUuid, const QString &newName);
    Q_INVOKABLE void removeFolder(const QString &favoriteFolderUuid);

    std::shared_ptr<FavoriteFolder> createFolder(const QUuid &parentUuid, const QString &name);
    // Deletes the folder with every folder and favourite below it. Throws for the null uuid, which names
    // no folder but the top level.
    void removeFolder(const QUuid &folderUuid);
    // Stores the whole record: the caller reads it just before, so that it changes nothing it did not mean to.
    void updateFavoriteFolder(const std::shared_ptr<FavoriteFolder> &folder);
    // Renames the folder as stored now; answers it so, renamed or not. Throws where the invokable shows.
    std::shared_ptr<FavoriteFolder> renameFolder(const QUuid &folderUuid, const QString &newName);

    // On the calling thread, with that thread's connection.
    void search(const QString &text);
    void resetSearch();
    std::shared_ptr<SearchResust> searchResult();

signals:
    void favoritesAdded(const FavoriteConstArray &favorites);
    void favoritesChanged(const ChangedFavorites &changedFavorites);
    void favoritesDeleted(const FavoriteConstArray &favorites);
    void favoriteFoldersAdded(const FavoriteFolderConstArray &favoriteFolders);
    void favoriteFoldersChanged(const FavoriteFolderConstArray &favoriteFolders);
    void favoriteFoldersDeleted(const FavoriteFolderConstArray &favoriteFolders);

private:
    void addFavoriteImpl(int bookId, KestrovaConstants::Language language, const QVariant &startSelectedPositionV,
                         const QVariant &endSelectedPositionV, const QString &favoriteTitle,
                         const QString &favoriteNote, const QString &favoriteText, const QString &favoriteFolder);
    void updateFavoriteImpl(const QString &favoriteUuid, const QString &favoriteTitle, const QString &favoriteNote,
                            const QString &favoriteFolder);
    void deleteBookFavoritesImpl(int bookId, KestrovaConstants::Language language);
    static void selectedPositionFromVariant(const QVariant &value, SelectedPosition &position, QString &html);
    void checkSectionSlug(KestrovaConstants::Language language, int bookId, SelectedPosition &position);

    std::shared_ptr<KestrovaDB> m_db;
    WallClock m_wallClock;
    std::mutex m_mutex;
    std::shared_ptr<SearchResust> m_searchResult;
};
