#pragma once

#include "core/FavoriteItemSync.h"
#include "core/FavoriteTimeOfChangeInfo.h"
#include "core/KestrovaConstants.h"
#include "database/BFIAction.h"
#include "database/SQLiteDatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct DBNormalizedText;
class Favorite;
class FavoriteFolder;
class GlossariesIdMngr;
class LanguageString;
class MassQueryTransaction;
class PersonRoles;
class SectionsCatalogPositions;
struct ArchiBook;
struct Book;
struct BookBase;
struct BookEntity;
struct BookInfo;
struct BookPart;
struct BookSection;
struct Category;
struct GlossaryTree;
struct GlossaryWord;
struct Person;
struct Publisher;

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
    // The schema version this program writes, and the tables a library of that version holds.
    static int currentVersion();
    static const QStringList &tableNames();

    // Library state kept in the settings table.
    DatabaseStatus getDatabaseStatus() const;
    void setDatabaseStatus(DatabaseStatus status);
    // Makes the next library update start from a fresh state; with the update time it asks for every book
    // again. No transaction of its own.
    void resetUpdateStatus(bool withUpdateTime);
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
    // An edit made here: an entry that says more (added here) stays as it is. No transaction of their own.
    void journalFavoriteFolderChange(const QUuid &uuid);
    void journalFavoriteChange(const QUuid &uuid);
    void journalFavoriteItemChange(const QString &table, const QUuid &uuid);
    // The entries, while they still hold the action given, become changes made here.
    void turnFavoriteFoldersToSyncIntoChanges(const std::vector<FavoriteItemSync> &items);
    void turnFavoritesToSyncIntoChanges(const std::vector<FavoriteItemSync> &items);
    void turnFavoriteItemsToSyncIntoChanges(const QString &table, const std::vector<FavoriteItemSync> &items);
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

    // Categories. A parent id of 0 stands for the roots (stored as NULL).
    void deleteCategories();
    void insert(const std::vector<std::shared_ptr<Category>> &categories);
    void upsert(const std::vector<std::shared_ptr<Category>> &categories);
    void bind(QSqlQuery &query, const std::shared_ptr<Category> &category) const;
    std::shared_ptr<Category> selectCategory(int id, KestrovaConstants::Language language);
    // Search mode lists the categories the last filter search found (parentId must then be 0); ids, when
    // given, keep only those categories.
    std::vector<std::shared_ptr<Category>> selectCategoryNames(int parentId, KestrovaConstants::Language language,
                                                               bool booksExistsOnly, bool searchMode, bool ordered,
                                                               const std::unordered_set<int> *ids);
    std::vector<int> selectCategoryNamesIds(int parentId, KestrovaConstants::Language language, bool booksExistsOnly,
                                            bool searchMode);
    int selectCategoriesCount(int parentId, KestrovaConstants::Language language, bool booksExistsOnly,
                              const std::unordered_set<int> *ids);
    void resetCategoriesExistsBooks();
    std::vector<int> selectCategoryIdsWithBooks(KestrovaConstants::Language language);
    int selectParentCategory(int id);
    void updateCategoriesBooksExists(const std::set<int> &ids, KestrovaConstants::Language language, bool exists);

    // Persons. The selects by name fill only the language asked for.
    void deletePersons();
    void insert(const std::vector<std::shared_ptr<Person>> &persons);
    void upsert(const std::vector<std::shared_ptr<Person>> &persons);
    void bind(QSqlQuery &query, const std::shared_ptr<Person> &person) const;
    std::shared_ptr<Person> selectPerson(KestrovaConstants::Language language, int id);
    std::shared_ptr<PersonRoles> rolesFromString(const QString &text) const;
    std::shared_ptr<Person> selectPersonSpiritalName(KestrovaConstants::Language language, int id);
    std::shared_ptr<Person> selectPersonSpiritalName(KestrovaConstants::Language language, const QString &slug);
    std::vector<std::shared_ptr<Person>> selectPersonSpiritalNames(KestrovaConstants::Language language,
                                                                   const std::vector<int> &ids);
    // The null character when the person has no spiritual name in the language.
    QChar selectPersonSpiritalNameFirstLetter(int id, KestrovaConstants::Language language);
    // The first letters of the persons with the role and a book in the language.
    std::set<QChar> selectPersonSpiritalNameFirstLetters(KestrovaConstants::Language language, const QString &role);
    std::vector<std::shared_ptr<Person>> selectPersonSpiritalNames(KestrovaConstants::Language language,
                                                                   const QChar &letter, const QString &role);
    std::vector<int> selectPersonSpiritalNamesIds(KestrovaConstants::Language language, const QChar &letter,
                                                  const QString &role);
    int selectPersonSpiritalNameCount(KestrovaConstants::Language language, const QChar &letter, const QString &role);
    std::vector<std::shared_ptr<Person>> selectPersonSpiritalNamesSearchMode(KestrovaConstants::Language language,
                                                                             const QString &role);
    std::vector<std::shared_ptr<Person>> selectPersonsBySpiritalName(KestrovaConstants::Language language,
                                                                     const QString &spiritalName,
                                                                     const QString &role);
    QString selectPersonPhotoDonwloadLink(int id);

    // Publishers and archive books.
    void deletePublishers();
    void insert(const std::vector<std::shared_ptr<Publisher>> &publishers);
    void upsert(const std::vector<std::shared_ptr<Publisher>> &publishers);
    void bind(QSqlQuery &query, const std::shared_ptr<Publisher> &publisher) const;
    std::shared_ptr<Publisher> selectPublisher(int id, KestrovaConstants::Language language);
    void deleteArchiBooks();
    void insert(const std::vector<std::shared_ptr<ArchiBook>> &archiBooks);
    void upsert(const std::vector<std::shared_ptr<ArchiBook>> &archiBooks);
    void bind(QSqlQuery &query, const std::shared_ptr<ArchiBook> &archiBook) const;
    std::shared_ptr<ArchiBook> selectArchiBook(int id, KestrovaConstants::Language language);

    // Work queues: books to index per language, books whose covers and persons whose photos are to be
    // loaded. The batch upserts open no transaction: the library update runs them inside its own.
    void upsertBookForIndexing(KestrovaConstants::Language language, int bookId, BFIAction action);
    void upsertBookForIndexing(int bookId, BFIAction action);
    void upsertBookForIndexing(KestrovaConstants::Language language, const std::vector<int> &bookIds,
                               BFIAction action);
    void upsertBookForIndexing(const std::vector<int> &bookIds, BFIAction action);
    void deleteBookForIndexing(KestrovaConstants::Language language, int bookId);
    void deleteBookForIndexing(KestrovaConstants::Language language, const std::vector<int> &bookIds);
    std::pair<int, BFIAction> selectBookForIndexing(KestrovaConstants::Language language);
    std::vector<std::pair<int, BFIAction>> selectBooksForIndexing(KestrovaConstants::Language language);
    int selectBookForIndexingCount(KestrovaConstants::Language language);
    // Replaces the language's queue by every book of that language.
    void insertBooksForIndexingFromBookInfo(KestrovaConstants::Language language, BFIAction action);
    void upsertBookForLoadCovers(const std::vector<int> &bookIds);
    int selectBookForLoadCovers();
    int selectBookForLoadCoversCount();
    void deleteBookForLoadCovers(int bookId);
    void upsertPersonForLoadPhoto(const std::vector<std::shared_ptr<Person>> &persons);
    // The first queued person not passed over; throws DBNotFound when there is none.
    int selectPersonForLoadPhoto(const std::vector<int> &passedOver = {});
    int selectPersonForLoadPhotoCount();
    void deletePersonForLoadPhoto(int personId);
    void deletePersonForLoadPhoto();

    // Catalogue filter search: the hits replace the rows of CatalogSearch (1 book, 2 category, 3 author).
    void resetSearch();
    void searchBooks(KestrovaConstants::Language language, const DBNormalizedText &text);
    // Only the insert of the book hits, on the caller's statement object and transaction.
    void searchBooks(QSqlQuery &query, KestrovaConstants::Language language, const DBNormalizedText &text);
    void searchByCategories(KestrovaConstants::Language language, const DBNormalizedText &text);
    void searchByAuthors(KestrovaConstants::Language language, const DBNormalizedText &text);

    // Slugs of books and sections.
    void searchBySlug(int &bookId, KestrovaConstants::Language language, const QString &bookSlug);
    void searchBySlug(int &bookId, QString &sectionCode, KestrovaConstants::Language language,
                      const QString &bookSlug, const QString &sectionSlug);
    QString getBookSlug(int bookId);
    QString getBookSectionSlug(KestrovaConstants::Language language, int bookId, const QString &code);
    void getBookSectionSlug(QString &bookSlug, QString &sectionSlug, KestrovaConstants::Language language, int bookId,
                            const QString &code);
    std::vector<QString> getSectionCodesBySlug(KestrovaConstants::Language language, int bookId, const QString &slug);
    // ---- end of catalogue -------------------------------------------------------------------------------

    // ---- Books ------------------------------------------------------------------------------------------
    // Stored image formats of covers and photographs.
    enum ImageFormat { JPEG = 1, PNG = 2 };

    // Base records and their reference lists.
    void insert(const BookBase &book);
    void deleteBookBase(int id);
    std::shared_ptr<BookBase> selectBookBase(int id);
    std::vector<std::shared_ptr<BookBase>> selectBookBaseByArchiBook(int archiBookId, bool withReferences);
    QString selectBookBaseCover(int id);
    bool selectBookBaseExists(int id);
    std::vector<int> selectBookBaseIds();
    std::unordered_set<int> selectBookBaseIdsMap();
    // Books of the archive book with a section of this slug in any language.
    int selectArchiBookCount(int archiBookId, const QString &sectionSlug);
    // Books of the archive book with sections in any language.
    int selectArchiBookCount(int archiBookId);
    QString languagesToString(const std::vector<KestrovaConstants::Language> &languages) const;
    std::vector<KestrovaConstants::Language> languagesFromString(const QString &text) const;
    void insertReferencesIds(const std::vector<int> &ids, const QString &table, const QString &keyColumn, int bookId,
                             const QString &valueColumn);
    void selectReferencesIds(std::vector<int> &ids, const QString &table, const QString &keyColumn, int bookId,
                             const QString &valueColumn);

    // Book info per language; a book is present in a language when it has a row there.
    void insert(const BookInfo &info);
    void deleteBookInfo(int bookId, KestrovaConstants::Language language);
    std::shared_ptr<BookInfo> selectBookInfo(int bookId, KestrovaConstants::Language language);
    QString selectBookInfoCover(int bookId, KestrovaConstants::Language language);
    // In the nested-set order of the language's catalogue.
    std::vector<int> selectBookCategories(int bookId, KestrovaConstants::Language language);
    std::vector<int> selectBookAuthors(int bookId, KestrovaConstants::Language language);

    // Catalogue listings. Book lists come in natural order of the short titles, ties by id; id lists in the
    // text order of the normalised titles. An id set, when given, limits the books and must not be empty.
    std::unordered_map<int, std::vector<std::shared_ptr<BookInfo>>> selectBooksInfoByCategory(
        KestrovaConstants::Language language);
    std::vector<std::shared_ptr<BookInfo>> selectBooksInfoByCategory(int categoryId, KestrovaConstants::Language language,
                                                                     const std::unordered_set<int> *ids);
    std::vector<int> selectBooksInfoIdsByCategory(int categoryId, KestrovaConstants::Language language);
    std::vector<std::shared_ptr<BookInfo>> selectBooksInfoByAuthor(int authorId, KestrovaConstants::Language language);
    std::vector<int> selectBooksInfoByAuthorIds(int authorId, KestrovaConstants::Language language);
    std::vector<std::shared_ptr<BookInfo>> selectBooksInfoByCommentator(int commentatorId,
                                                                        KestrovaConstants::Language language);
    std::vector<std::shared_ptr<BookInfo>> selectBooksInfoByArchiBook(int archiBookId,
                                                                      KestrovaConstants::Language language,
                                                                      const QString &sectionSlug);
    // For each section named (codes of `sectionsLanguage`), the books of the work with an edition in `language`
    // that hold a section of its slug, as selectBooksInfoByArchiBook finds them: pairs of code and book id.
    std::vector<std::pair<QString, int>> selectArchiBookEditions(int archiBookId,
                                                                 KestrovaConstants::Language sectionsLanguage,
                                                                 const QStringList &codes,
                                                                 KestrovaConstants::Language language);
    // The book hits of the last catalogue filter search.
    std::vector<std::shared_ptr<BookInfo>> selectBooksInfoSearchMode(KestrovaConstants::Language language,
                                                                     const std::unordered_set<int> *ids);
    // Exact match of the normalised short title.
    std::vector<std::shared_ptr<BookInfo>> selectBookInfoByName(KestrovaConstants::Language language,
                                                                const QString &name);
    std::vector<std::shared_ptr<BookInfo>> selectBookInfo(KestrovaConstants::Language language, const QChar &letter);
    std::vector<int> selectBookInfoIds(KestrovaConstants::Language language, const QChar &letter);
    std::vector<std::shared_ptr<BookInfo>> selectBooksInfoWithFavorites(KestrovaConstants::Language language);
    int selectBookInfoCount(KestrovaConstants::Language language);
    int selectBooksInfoCountByCategory(int categoryId, KestrovaConstants::Language language,
                                       const std::unordered_set<int> *ids);
    int selectBooksInfoCountByAuthor(int authorId, KestrovaConstants::Language language);
    int selectBookInfoCount(KestrovaConstants::Language language, const QChar &letter);
    // Upper case; the null character for an empty title.
    QChar selectBookInfoShortNameFirstLetter(int bookId, KestrovaConstants::Language language);
    std::set<QChar> selectBookInfoShortNameFirstLetters(KestrovaConstants::Language language);

    // Book sections. Section order is [index], then [left]; an empty parent code is the top of the book.
    void deleteBookSections(int bookId, KestrovaConstants::Language language);
    void insert(int bookId, KestrovaConstants::Language language,
                const std::vector<std::shared_ptr<BookSection>> &sections);
    std::pair<std::shared_ptr<BookSection>, int> selectBookSection(const QString &code,
                                                                   KestrovaConstants::Language language);
    std::shared_ptr<BookSection> selectBookSection(int bookId, KestrovaConstants::Language language, int index);
    std::shared_ptr<BookSection> selectBookSection(int bookId, KestrovaConstants::Language language,
                                                   int numberCodeSection, int numberCodeChapter, int numberCodePoem);
    int selectSectionBookId(const QString &code, KestrovaConstants::Language language);
    // Without found, a missing section throws; with it, the flag tells and an empty text comes back.
    QString selectParentSection(const QString &code, KestrovaConstants::Language language, bool *found = nullptr);
    int selectSectionIndex(const QString &code, KestrovaConstants::Language language);
    std::unordered_map<int, std::vector<std::shared_ptr<BookSection>>> selectBookSections(
        KestrovaConstants::Language language);
    std::vector<std::shared_ptr<BookSection>> selectBookSections(int bookId, KestrovaConstants::Language language);
    std::vector<std::shared_ptr<BookSection>> selectBookSections(int bookId, KestrovaConstants::Language language,
                                                                 const QString &parentCode);
    // An empty code list throws "ids is empty(2)".
    std::vector<std::shared_ptr<BookSection>> selectBookSections(int bookId, KestrovaConstants::Language language,
                                                                 const QString &parentCode,
                                                                 const QList<QString> &codes);
    std::vector<QString> selectBookSectionCodes(int bookId, KestrovaConstants::Language language);
    std::vector<QString> selectBookSectionCodes(int bookId, KestrovaConstants::Language language,
                                                const QString &parentCode);
    std::vector<std::pair<QString, QString>> selectBookSectionCodesAndSlugs(int bookId,
                                                                           KestrovaConstants::Language language);
    int selectBookSectionCount(int bookId, KestrovaConstants::Language language, const QString &parentCode);
    // An empty code list counts 0.
    int selectBookSectionCount(int bookId, KestrovaConstants::Language language, const QString &parentCode,
                               const QList<QString> &codes);
    // Codes come from links and imported files, so a code list is written as one positional placeholder per
    // code ("?,?,?") and bound afterwards, in the same order, with bindQuotedStrings. An empty list throws
    // "ids is empty(2)".
    static void joinQuotedStrings(QString &out, const QList<QString> &codes);
    static void bindQuotedStrings(QSqlQuery &query, const QList<QString> &codes);

    // Book parts: one packed entity list per section.
    void deleteBookParts(int bookId, KestrovaConstants::Language language);
    void insert(KestrovaConstants::Language language, const std::vector<std::shared_ptr<BookPart>> &parts);
    // Null for a missing part unless throwIfMissing.
    std::shared_ptr<BookPart> selectBookPart(const QString &code, KestrovaConstants::Language language,
                                             bool throwIfMissing);
    std::vector<std::shared_ptr<BookPart>> selectBookParts(int bookId, KestrovaConstants::Language language);
    QByteArray packData(const std::vector<std::shared_ptr<const BookEntity>> &entities) const;
    // Static so that the stored-blob fuzz target reads book parts without opening a database.
    static std::vector<std::shared_ptr<const BookEntity>> unpackData(QByteArray &&data);

    // Covers (the book's own and one per language edition) and photographs of persons.
    void deletePersonPhoto(int personId);
    std::pair<ImageFormat, QByteArray> selectPersonPhoto(int personId);
    QString selectSavedPersonPhotoDonwloadLink(int personId);
    void upsertPersonPhoto(int personId, ImageFormat format, const QByteArray &data, const QString &downloadLink);
    void deleteCover(int bookId);
    std::pair<ImageFormat, QByteArray> selectCover(int bookId);
    void upsertCover(int bookId, ImageFormat format, const QByteArray &data);
    void deleteCover(int bookId, KestrovaConstants::Language language);
    // With the fallback, an edition without a cover of its own gives the book's cover.
    std::pair<ImageFormat, QByteArray> selectCover(int bookId, KestrovaConstants::Language language,
                                                   bool fallbackToBookCover);
    void upsertCover(int bookId, KestrovaConstants::Language language, ImageFormat format, const QByteArray &data);

    // Whole books: an edition is written, and a book removed, all or nothing.
    void insert(const std::shared_ptr<Book> &book);
    void deleteBook(int bookId);
    std::shared_ptr<Book> selectBook(int bookId, KestrovaConstants::Language language);
    // Empties the catalogue, books, covers, queues, history and filter-search tables; favourites, glossaries,
    // settings and retained books stay.
    void deleteAll();
    void addHistoryQuery(const QString &query);
    // ---- end of books -----------------------------------------------------------------------------------

    // ---- Glossaries -------------------------------------------------------------------------------------
    // The data of one word in one glossary, as the glossaries import hands it in.
    struct GlossaryWordData
    {
        int categoryId = 0;
        int glossaryId = 0;
        int wordId = 0;
        QByteArray data;
    };

    // The tree and the id manager live in the settings table; a library without glossaries throws DBNotFound.
    std::shared_ptr<GlossaryTree> getGlossaryTree() const;
    void setGlossaryTree(const GlossaryTree &tree);
    std::shared_ptr<GlossariesIdMngr> getGlossariesIdMngr() const;
    void setGlossariesIdMngr(const GlossariesIdMngr &manager);

    void deleteGlossaryWords();
    void insertGlossaryWords(const std::vector<std::shared_ptr<const GlossaryWord>> &words);
    std::shared_ptr<const GlossaryWord> selectGlossaryWord(int id);
    qint64 selectGlossaryWordsCount();
    // Every stored word, in id order, handed out in batches of at most batchSize.
    void selectAllGlossaryWords(int batchSize,
                                const std::function<void(std::vector<std::shared_ptr<const GlossaryWord>> &&)> &batch);
    // The letter is compared with the first character of the word's normalised first form, lower-cased.
    bool glossaryWordsFirstLetterExists(int categoryId, int glossaryId, QChar letter);
    // The null character counts every word the glossary lists.
    qint64 selectGlossaryWordsCount(int categoryId, int glossaryId, QChar letter);
    std::vector<std::shared_ptr<const GlossaryWord>> selectGlossaryWords(int categoryId, int glossaryId, QChar letter);
    void deleteGlossaryWordsData();
    // Opens no transaction: the import runs it inside its own.
    void insertGlossaryWordsData(const std::vector<GlossaryWordData> &rows);
    QByteArray selectGlossaryWordData(int categoryId, int glossaryId, int wordId);
    // ---- end of glossaries ------------------------------------------------------------------------------

    // ---- Favourites queries -----------------------------------------------------------------------------
    // Positions only: slugs, title, note and text stay absent.
    std::vector<std::shared_ptr<Favorite>> selectFavorites(int bookId, KestrovaConstants::Language language);
    // The favourites that start in the section or below it; an empty code stands for the book's whole tree.
    std::vector<std::shared_ptr<Favorite>> selectFavorites(int bookId, KestrovaConstants::Language language,
                                                           const QString &sectionCode);
    // Title, note or text containing the text, each normalised in the query's language; the three texts
    // come filled.
    std::vector<std::shared_ptr<Favorite>> selectFavorites(KestrovaConstants::Language language,
                                                           const DBNormalizedText &text);
    // Only the uuid and the start and end section slugs.
    std::vector<std::shared_ptr<Favorite>> selectFavoritesSlugs(int bookId, KestrovaConstants::Language language);
    int selectFavoritesCount();
    int selectFavoritesCount(int bookId, KestrovaConstants::Language language);
    // The null uuid addresses the favourites in no folder.
    std::vector<QUuid> selectFavoriteUuidsByFolder(const QUuid &folderUuid);
    int selectFavoritesCountInFolder(const QUuid &folderUuid);
    bool hasFavoriteInFolder(const QUuid &folderUuid);
    // The categories of the books with favourites in the language, with all their ancestors.
    std::unordered_set<int> selectCategoriesWithFavorites(KestrovaConstants::Language language);
    std::unordered_set<int> selectBooksWithFavorites(KestrovaConstants::Language language);
    // The start sections of the book's favourites and all their ancestors, in no defined order.
    QStringList selectStartSectionCodesWithFavorites(int bookId, KestrovaConstants::Language language);
    // ---- end of favourites queries ----------------------------------------------------------------------

private:
    void repairNormalizedColumn(const QString &table, const QString &keyColumn, const QString &sourceColumn,
                                const QString &targetColumn, KestrovaConstants::Language language,
                                MassQueryTransaction &transaction);
    // Queues every folder and favourite as added, for the first synchronisation with the account.
    void queueAllFavoritesForSync();
    std::vector<FavoriteItemSync> syncItemsOfReadableUuids(const QString &table, const char *kind);

    mutable std::map<QString, LanguageColumnNames> m_languageColumnNames;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(KestrovaDB::SelectFavorites)

QString languageColumnName(const QString &name, KestrovaConstants::Language language);

// Append decimal ids joined by ","; an empty container throws "ids is empty".
void joinIds(QString &out, const std::unordered_set<int> &ids);
void joinIds(QString &out, const std::vector<int> &ids);
// Ascending order.
void joinIds(QString &out, const std::set<int> &ids);
