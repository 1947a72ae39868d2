#pragma once

#include "core/FavoriteItemSync.h"
#include "core/FavoriteTimeOfChangeInfo.h"
#include "core/KestrovaConstants.h"
#include "database/SQLiteDatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>

#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class DBNormalizedText;
class Favorite;
class FavoriteFolder;
class LanguageString;
class PersonRoles;
class SectionsCatalogPositions;
class MassQueryTransaction;

// The library database: one object per thread and connection, on the account library's file.
class KestrovaDB : public SQLiteDatabase
{
public:
    // The physical columns of one multilingual logical column.
    struct LanguageColumnNames
    {
        std::map<KestrovaConstants::Language, QString> byLanguage; // ascending language number
        QList<QString> names;                                      // Russian, English, Sanskrit
    };

    enum DatabaseStatus { NeedsUpdate = 0, Updating = 1, Complete = 2 };
    enum CompressMode : char { NoCompression = 0, Compressed = 1 };

    // Optional columns a favourites select brings along, appended in this order.
    enum SelectFavorite { SelectSlugs = 0x1, SelectTitle = 0x2, SelectNote = 0x4, SelectFavoriteText = 0x8 };
    Q_DECLARE_FLAGS(SelectFavorites, SelectFavorite)

    static const QString m_delimiter;

    KestrovaDB();
    ~KestrovaDB() override;

    // The calling thread's connection, opened with a busy time-out of 60000 ms on first use.
    static std::shared_ptr<KestrovaDB> getThreadDB();

    void open(int busyTimeoutMs);
    void open(const QString &path, int busyTimeoutMs, const QString &journalMode);

    void init() override;
    QStringList getQueriesForCreateTables() const override;

    // Library state kept in the settings table.
    DatabaseStatus getDatabaseStatus() const;
    void setDatabaseStatus(DatabaseStatus status);
    QByteArray getGlossariesMD5() const;
    void setGlossariesMD5(const QByteArray &md5);
    bool needFavoritesSync() const;
    void setNeedFavoritesSync(bool need);
    qint64 getFavoritesSyncTime() const;
    QDateTime favoritesSyncTimeToDateTime() const;
    void setFavoritesSyncTime(qint64 msecs);
    void setFavoritesSyncTime(const QDateTime &time);
    std::shared_ptr<SectionsCatalogPositions> getSectionsCatalogPositions(KestrovaConstants::Language language) const;
    void setSectionsCatalogPositions(KestrovaConstants::Language language, const SectionsCatalogPositions &positions);
    bool isEmpty() const;

    QStringList getCreateIndexesQueries() const;
    void createIndexes();
    void dropIndexes();

    // Statement builders over multilingual columns.
    const LanguageColumnNames &getLanguageColumnNames(const QString &name) const;
    QString lcntsForCreate(const QList<QString> &names, const QString &type) const;
    QString lcntsForCreate(const QString &name, const QString &type) const;
    QString lcntsForPrepare(const QList<QString> &names) const;
    QString lcntsForPrepare(const QString &name) const;
    QString lcntsForInsert(const QList<QString> &names) const;
    QString lcntsForInsert(const QString &name) const;
    QString lcntsForUpdate(const QList<QString> &names) const;
    QString lcntsForUpdate(const QString &name) const;
    QString columnsToString(const QList<QString> &columns, const QString &prefix, const QString &suffix,
                            const QString &delimiter) const;
    QString columnsToStringForUpdate(const QList<QString> &columns) const;
    QString languageColumnNamesToString(const QString &prefix, const QString &name, const QString &suffix,
                                        const QString &delimiter) const;
    QString createInsertQuery(const QString &table, const QList<QString> &columns,
                              const QList<QString> &languageColumns) const;
    QString createUpsertQuery(const QString &table, const QString &conflictColumn, const QList<QString> &columns,
                              const QList<QString> &languageColumns) const;
    QString createUpdateQuery(const QString &table, const QList<QString> &columns,
                              const QList<QString> &languageColumns) const;
    void bindLanguages(QSqlQuery &query, const QString &name, const LanguageString &text) const;
    void bindLanguages(QSqlQuery &query, const QString &name, const LanguageString &text, bool normalize) const;
    QString rolesToString(const std::shared_ptr<PersonRoles> &roles) const;

    // Recomputes every stored normal form of a name from its source column, in one transaction.
    void fixNormalixedTexts();

    // Stored blobs: the payload, optionally compressed, then the compression mode and a reserved 0 byte.
    static QByteArray pack(QByteArray data, CompressMode mode);
    static QByteArray unpack(QByteArray &&blob);

    // ---- Favourites storage ----------------------------------------------------------------------------

    // A partial update of one favourite: every present member becomes one SET clause.
    struct UpdateFavoriteData
    {
        UpdateFavoriteData() = default;
        explicit UpdateFavoriteData(const QDateTime &time);

        std::optional<qint64> timeOfChange;
        std::optional<QUuid> catalogUuid; // the null uuid takes the favourite out of its folder
        std::optional<QString> startSectionCode;
        std::optional<std::optional<quint64>> startSectionIndex; // an empty inner value stores NULL
        std::optional<QString> endSectionCode;
        std::optional<std::optional<quint64>> endSectionIndex;
        std::optional<QString> title;
        std::optional<QString> note;
    };

    // Folders.
    std::vector<std::shared_ptr<FavoriteFolder>> selectFavoriteFolders(const std::optional<std::vector<QUuid>> &uuids);
    // The children of a folder; the null uuid stands for the top level.
    std::vector<std::shared_ptr<FavoriteFolder>> selectFavoriteFolders(const QUuid &parentUuid);
    // The folders whose normalised name contains the normalised text.
    std::vector<std::shared_ptr<FavoriteFolder>> selectFavoriteFolders(KestrovaConstants::Language language,
                                                                       const DBNormalizedText &text);
    std::shared_ptr<FavoriteFolder> selectFavoriteFolder(const QUuid &uuid);
    std::vector<QUuid> selectFavoriteFolderUuids(const QUuid &parentUuid);
    int selectFavoriteFoldersCount(const QUuid &parentUuid);
    QUuid selectParentFavoriteFolder(const QUuid &uuid);
    bool hasFavoriteFolder(const QUuid &uuid);
    void insertFavoriteFolder(const FavoriteFolder &folder);
    void insertFavoriteFolders(const std::vector<std::shared_ptr<FavoriteFolder>> &folders);
    void updateFavoriteFolder(const FavoriteFolder &folder);
    void deleteFavoriteFolders(const std::vector<QUuid> &uuids);

    // Favourites.
    std::vector<std::shared_ptr<Favorite>> selectFavorites(const std::optional<QUuid> &folderUuid, bool newestFirst,
                                                           SelectFavorites flags);
    // An empty list selects nothing.
    std::vector<std::shared_ptr<Favorite>> selectFavorites(const std::vector<QUuid> &uuids, SelectFavorites flags);
    std::shared_ptr<Favorite> selectFavorite(const QUuid &uuid, SelectFavorites flags);
    // Fills the flagged text members of the favourite in place.
    void selectFavoriteTexts(const std::shared_ptr<Favorite> &favorite, SelectFavorites flags);
    QUuid selectFavoriteFolderUuid(const QUuid &uuid);
    std::pair<QString, QString> selectFavoriteTitleAndNote(const QUuid &uuid);
    QString selectFavoriteText(const QUuid &uuid);
    bool hasFavorite(const QUuid &uuid);
    // Whether a favourite other than exceptUuid has exactly this title.
    bool hasFavoriteWithTitle(const QString &title, const QUuid &exceptUuid);
    void insertFavorite(const Favorite &favorite);
    void insertFavorites(const std::vector<std::shared_ptr<Favorite>> &favorites);
    void updateFavorite(const Favorite &favorite);
    void updateFavorite(const QUuid &uuid, const UpdateFavoriteData &data);
    void deleteFavorite(const QUuid &uuid);
    void deleteFavorites(const std::vector<QUuid> &uuids);
    void bind(QSqlQuery &query, const Favorite &favorite) const;
    // The current row of a favourites select: the eleven position columns, then the flagged ones by name.
    std::shared_ptr<Favorite> createFavorite(const QSqlQuery &query, SelectFavorites flags) const;
    // The current row of a select by book: uuid, folder and the two positions, then the time of change.
    std::shared_ptr<Favorite> createFavorite(const QSqlQuery &query, int bookId,
                                             KestrovaConstants::Language language) const;

    // Sync journal: one entry per item, the latest action wins.
    FavoriteTimeOfChangeInfoMap selectFavoriteFoldersTimeOfChangeInfo();
    FavoriteTimeOfChangeInfoMap selectFavoritesTimeOfChangeInfo();
    FavoriteTimeOfChangeInfoMap selectFavoriteTimeOfChangeInfo(const QString &table);
    std::vector<FavoriteItemSync> selectFavoriteFoldersToSync();
    std::vector<FavoriteItemSync> selectFavoritesToSync();
    std::vector<FavoriteItemSync> selectFavoriteItemsToSync(const QString &table);
    void upsertFavoriteFoldersToSync(const std::vector<FavoriteItemSync> &items);
    void upsertFavoriteFoldersToSync(const std::vector<std::shared_ptr<const FavoriteFolder>> &folders,
                                     FavoriteSyncAction action);
    void upsertFavoriteFoldersToSync(const std::vector<QUuid> &uuids, FavoriteSyncAction action);
    void upsertFavoritesToSync(const std::vector<FavoriteItemSync> &items);
    void upsertFavoritesToSync(const std::vector<std::shared_ptr<const Favorite>> &favorites,
                               FavoriteSyncAction action);
    void upsertFavoritesToSync(const std::vector<std::shared_ptr<Favorite>> &favorites, FavoriteSyncAction action);
    void upsertFavoritesToSync(const std::vector<QUuid> &uuids, FavoriteSyncAction action);
    void upsertFavoriteItemsToSync(const QString &table, const std::vector<FavoriteItemSync> &items);
    // The single upserts open no transaction: they run inside the one of the change they record.
    void upsertFavoriteFolderToSync(const FavoriteItemSync &item);
    void upsertFavoriteToSync(const FavoriteItemSync &item);
    void upsertFavoriteToSync(const Favorite &favorite, FavoriteSyncAction action);
    void upsertFavoriteItemToSync(const QString &table, const FavoriteItemSync &item);
    // Removes an entry only while it still holds the action given, so a later change survives.
    void deleteFavoriteFoldersToSync(const std::vector<FavoriteItemSync> &items);
    void deleteFavoritesToSync(const std::vector<FavoriteItemSync> &items);
    void deleteFavoriteItemsToSync(const QString &table, const std::vector<FavoriteItemSync> &items);
    QString getUpsertFavoriteItemsToSyncQuery(const QString &table) const;
    void bind(QSqlQuery &query, const FavoriteItemSync &item) const;
    // Empties favourites, folders and both queues, and forgets the sync state, in one transaction.
    void deleteAllFavorites();
    // ---- end of favourites storage ---------------------------------------------------------------------

    // ---- Catalogue --------------------------------------------------------------------------------------
    // ---- end of catalogue -------------------------------------------------------------------------------

    // ---- Books ------------------------------------------------------------------------------------------
    // ---- end of books -----------------------------------------------------------------------------------

    // ---- Glossaries -------------------------------------------------------------------------------------
    // ---- end of glossaries ------------------------------------------------------------------------------

    // ---- Favourites queries -----------------------------------------------------------------------------
    // ---- end of favourites queries ----------------------------------------------------------------------

private:
    void repairNormalizedColumn(const QString &table, const QString &keyColumn, const QString &sourceColumn,
                                const QString &targetColumn, KestrovaConstants::Language language,
                                MassQueryTransaction &transaction);
    // Queues every folder and favourite as added, for the first synchronisation with the account.
    void queueAllFavoritesForSync();

    mutable std::map<QString, LanguageColumnNames> m_languageColumnNames;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KestrovaDB::SelectFavorites)

QString languageColumnName(const QString &name, KestrovaConstants::Language language);

// Append decimal ids joined by ","; an empty container throws "ids is empty".
void joinIds(QString &out, const std::unordered_set<int> &ids);
void joinIds(QString &out, const std::vector<int> &ids);
