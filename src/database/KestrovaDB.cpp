/*
 * Opens the library's SQLite file, builds and upgrades its schema, and supplies the settings, SQL
 * text and blob packing used to work with it. Opening a file and bringing its schema up to date
 * are separate calls, with init() running after open(). Texts in several languages take two forms:
 * one column per language, named by languageColumnName(), or one table per language, numbered
 * through perLanguage(). The lcnts helpers expand a base name into matching column and placeholder
 * lists, from which the insert, upsert and update statements are put together, and bindLanguages()
 * fills those same placeholders.
 */
#include "database/KestrovaDB.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaText.h"
#include "core/LanguageString.h"
#include "core/Person.h"
#include "core/SectionsCatalogPositions.h"
#include "database/DBThreadMngr.h"
#include "database/DBTransaction.h"
#include "database/LibraryTables.h"
#include "database/Rows.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QtDebug>
#include <QtEndian>

#include <zlib.h>

#include <thread>

namespace {

// These keys are stored in the file's settings, so a renamed key no longer finds the value an
// existing file holds and its getter returns the default.
const QString g_keyDatabaseVersion = QStringLiteral("DatabaseVersion");
const QString g_keyDatabaseStatus = QStringLiteral("DatabaseStatus");
const QString g_keyGlossariesMD5 = QStringLiteral("GlossariesMD5");
const QString g_keyNeedFavoritesSync = QStringLiteral("needFavoritesSync");
const QString g_keyFavoritesSyncTime = QStringLiteral("favoritesSyncTime");
// Stands between a column and its placeholder in an assignment, so slug becomes slug=:slug.
const QString g_updatePairSeparator = QStringLiteral("=:");

// A schema change needs this number raised and a matching step in init(), because a file already
// at this number returns from init() before the upgrade steps.
constexpr int g_currentVersion = 12;
// Handed to the thread manager by getThreadDB(): 60000 milliseconds is one minute of waiting on a
// locked file.
constexpr int g_threadBusyTimeoutMs = 60000;

// One index that is not per language: its name, and the table with its columns exactly as they
// follow ON in the statement.
struct IndexDefinition
{
    const char *name;
    const char *target;
};

// An index added here reaches new files and createIndexes(), but an existing file gets it only
// when createIndexes() or a step of init() runs. It also needs an entry in the drop list if
// dropIndexes() is to remove it.
const IndexDefinition g_indexes[] = {
    {"CategoriesIndex", "Categories(parentId)"},
    {"PersonsIndex", "Persons(slug)"},
    {"BookBaseIndex", "BookBase(slug)"},
    {"BookBaseIndex2", "BookBase(archiBookId)"},
    {"BookBaseAuthorsIndex1", "BookBaseAuthors(bookId)"},
    {"BookBaseAuthorsIndex2", "BookBaseAuthors(authorId)"},
    {"BookBaseCommentatorsIndex1", "BookBaseCommentators(bookId)"},
    {"BookBaseCommentatorsIndex2", "BookBaseCommentators(commentatorId)"},
    {"BookBaseCategoriesIndex1", "BookBaseCategories(bookId)"},
    {"BookBaseCategoriesIndex2", "BookBaseCategories(categoryId)"},
    {"BookBaseRelatedBooksIndex1", "BookBaseRelatedBooks(bookId)"},
    {"BookBaseRelatedBooksIndex2", "BookBaseRelatedBooks(relatedBookId)"},
    {"BookBaseOtherPublicationsIndex1", "BookBaseOtherPublications(bookId)"},
    {"BookBaseOtherPublicationsIndex2", "BookBaseOtherPublications(otherPublicationId)"},
    {"GlossaryWordsIndex", "GlossaryWords(id)"},
    {"GlossaryWordsDataIndex", "GlossaryWordsData(glossaryCategoryId, glossaryId, glossaryWordId)"},
    {"GlossaryWordsReferencesIndex", "GlossaryWordsReferences(categoryId, glossaryId, firstLetter)"},
    {"FavoritesIdx1", "Favorites(catalogUuid)"},
    {"FavoritesIdx2", "Favorites(bookId)"},
};

// The drop list differs from the create list: the sections' book-id index stays, and an index that only
// older files have is dropped too.
const char *const g_droppedIndexes[] = {
    "CategoriesIndex", "PersonsIndex", "BookBaseIndex", "BookBaseIndex2", "BookBaseAuthorsIndex1",
    "BookBaseAuthorsIndex2", "BookBaseCommentatorsIndex1", "BookBaseCommentatorsIndex2",
    "BookBaseCategoriesIndex1", "BookBaseCategoriesIndex2", "BookBaseRelatedBooksIndex1",
    "BookBaseRelatedBooksIndex2", "BookBaseOtherPublicationsIndex1", "BookBaseOtherPublicationsIndex2",
    "GlossaryWordsIndex", "GlossaryWordsIndex2", "GlossaryWordsDataIndex", "GlossaryWordsReferencesIndex",
    "FavoritesIdx1", "FavoritesIdx2",
};

// Puts the language's number in place of every %1, so with number 1 the text BookSections%1Index1
// ON BookSections%1(bookId) becomes BookSections1Index1 ON BookSections1(bookId). The enum values
// are therefore part of the table names, and renumbering a language would point it at another
// language's tables. A digit must not directly follow %1, since QString::arg would read both as
// one two-digit marker.
QString perLanguage(const char *statement, KestrovaConstants::Language language)
{
    return QString::fromLatin1(statement).arg(static_cast<int>(language));
}

} // namespace

const QString KestrovaDB::m_delimiter = QStringLiteral(", ");

KestrovaDB::KestrovaDB() = default;

KestrovaDB::~KestrovaDB() = default;

// Asks the manager for the connection that belongs to the calling thread. The result must stay on
// that thread, because a Qt SQL connection may not be used from another one.
std::shared_ptr<KestrovaDB> KestrovaDB::getThreadDB()
{
    DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
    // There is no manager to ask while no library is open, so this throws and callers never get a
    // null pointer from this branch.
    if (!manager)
        throw Exception("KestrovaDB::getThreadDB: no library is open ERROR 0x3D1B7A21");
    return manager->getDatabase(std::this_thread::get_id(), true, g_threadBusyTimeoutMs);
}

// Opens the current library's own file in write-ahead logging mode, in which readers and a writer
// do not block each other. The other overload takes a path and a journal mode of the caller's
// choice.
void KestrovaDB::open(int busyTimeoutMs)
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    if (!locations)
        throw Exception("KestrovaDB::open: library location unknown ERROR 0x3D1B7A22");
    open(locations->getDBFilePath(), busyTimeoutMs, QStringLiteral("WAL"));
}

void KestrovaDB::open(const QString &path, int busyTimeoutMs, const QString &journalMode)
{
    // The connection has to exist before the journal mode can be set on it. A refused mode is only
    // logged, as the file can be read and written in its old mode too.
    SQLiteDatabase::open(path, busyTimeoutMs);
    if (!setJournalMode(journalMode))
        qWarning("Change database journal mode error");
}

// Gives the complete schema of a new file at the current version, starting with the base class's
// statements. A table changed here must be changed in the upgrade steps of init() as well, or
// upgraded files will differ from new ones. Each statement has to begin with CREATE TABLE and the
// table name for tableNames() to find it.
QStringList KestrovaDB::getQueriesForCreateTables() const
{
    QStringList statements = SQLiteDatabase::getQueriesForCreateTables();
    statements.reserve(65);
    // Language columns are expanded in place: a base name such as name yields one column per
    // language, each with the type behind it. The LC columns hold the normalized form of their
    // source text, which fixNormalixedTexts() can recompute.
    statements << QStringLiteral("CREATE TABLE Categories (id INTEGER PRIMARY KEY, parentId INTEGER, depth INTEGER, "
                                 "left INTEGER, right INTEGER, leftEn INTEGER, rightEn INTEGER, ")
                      + lcntsForCreate({QStringLiteral("name"), QStringLiteral("nameLC")}, QStringLiteral("TEXT"))
                      + m_delimiter + lcntsForCreate(QStringLiteral("booksExists"), QStringLiteral("INTEGER"))
                      + QLatin1Char(')')
               << QStringLiteral("CREATE TABLE Persons (id INTEGER PRIMARY KEY, birthdayDay INTEGER, birthdayMonth "
                                 "INTEGER, birthdayYear INTEGER, slug TEXT, photo TEXT, roles TEXT, ")
                      + lcntsForCreate({QStringLiteral("name"), QStringLiteral("lastName"), QStringLiteral("middleName"),
                                        QStringLiteral("spiritalName"), QStringLiteral("spiritalNameLC"),
                                        QStringLiteral("description")},
                                       QStringLiteral("TEXT"))
                      + QLatin1Char(')')
               << QStringLiteral("CREATE TABLE PersonsPhotos(personId INTEGER PRIMARY KEY, format INTEGER, data BLOB, "
                                 "downloadLink TEXT)")
               << QStringLiteral("CREATE TABLE PFLP(id INTEGER PRIMARY KEY)")
               << QStringLiteral("CREATE TABLE Publishers (id INTEGER PRIMARY KEY, ")
                      + lcntsForCreate(QStringLiteral("name"), QStringLiteral("TEXT")) + QLatin1Char(')')
               << QStringLiteral("CREATE TABLE ArchiBooks (id INTEGER PRIMARY KEY, ")
                      + lcntsForCreate(QStringLiteral("name"), QStringLiteral("TEXT")) + QLatin1Char(')')
               << QStringLiteral("CREATE TABLE BFLC(id INTEGER PRIMARY KEY)")
               << QStringLiteral("CREATE TABLE CatalogSearch(id INTEGER, type INTEGER)")
               << QStringLiteral("CREATE INDEX CatalogSearchIndex ON CatalogSearch(type, id)")
               << QStringLiteral("CREATE TABLE BookBase(id INTEGER PRIMARY KEY, archiBookId INTEGER, isArticle "
                                 "INTEGER, slug TEXT, name TEXT, cover TEXT, languages TEXT)")
               << QStringLiteral("CREATE TABLE BookBaseAuthors(bookId INTEGER, authorId INTEGER)")
               << QStringLiteral("CREATE TABLE BookBaseCommentators(bookId INTEGER, commentatorId INTEGER)")
               << QStringLiteral("CREATE TABLE BookBaseCategories(bookId INTEGER, categoryId INTEGER)")
               << QStringLiteral("CREATE TABLE BookBaseRelatedBooks(bookId INTEGER, relatedBookId INTEGER)")
               << QStringLiteral("CREATE TABLE BookBaseOtherPublications(bookId INTEGER, otherPublicationId INTEGER)")
               << QStringLiteral("CREATE TABLE BooksCovers(bookId INTEGER PRIMARY KEY, format INTEGER, data BLOB)")
               << QStringLiteral("CREATE TABLE QueriesHistory([query] TEXT)")
               << QStringLiteral("CREATE TABLE GlossaryWords(id INTEGER, data BLOB)")
               << QStringLiteral("CREATE TABLE GlossaryWordsReferences(categoryId INTEGER, glossaryId INTEGER, "
                                 "firstLetter INTEGER, wordId INTEGER)")
               << QStringLiteral("CREATE TABLE GlossaryWordsData(glossaryCategoryId INTEGER, glossaryId INTEGER, "
                                 "glossaryWordId INTEGER, data BLOB)")
               << QStringLiteral("CREATE TABLE FavoritesCatalog(uuid TEXT PRIMARY KEY, parentUuid TEXT , name TEXT, "
                                 "timeOfChange INTEGER)")
               << QStringLiteral("CREATE TABLE Favorites(uuid TEXT PRIMARY KEY, catalogUuid TEXT , bookId INTEGER , "
                                 "language INTEGER, startSectionSlug TEXT , startSectionCode TEXT, startSectionIndex "
                                 "INTEGER, startOffset INTEGER, endSectionSlug TEXT , endSectionCode TEXT, "
                                 "endSectionIndex INTEGER, endOffset INTEGER, title TEXT, note TEXT, favoriteText "
                                 "TEXT, timeOfChange INTEGER)")
               << QStringLiteral("CREATE TABLE FavoritesCatalogToSync(itemUuid TEXT PRIMARY KEY, action INTEGER)")
               << QStringLiteral("CREATE TABLE FavoritesToSync(itemUuid TEXT PRIMARY KEY, action INTEGER)");
    // Book data is split into separate tables for each language, so these five are repeated with
    // the language's number in their names.
    for (KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        statements << perLanguage("CREATE TABLE BFI%1 (id INTEGER PRIMARY KEY, action INTEGER)", language)
                   << perLanguage("CREATE TABLE BookInfo%1(id INTEGER PRIMARY KEY, name TEXT, shortName TEXT, "
                                  "shortNameLC TEXT, cover TEXT, annotation TEXT, parentTranslatorId INTEGER, "
                                  "translatorId INTEGER, editorId INTEGER, publisherId INTEGER, publishingYear "
                                  "INTEGER, ISBN TEXT, pagesCount INTEGER, bookCopies INTEGER, downloadFiles BLOB, "
                                  "searchMacrosSection TEXT)",
                                  language)
                   << perLanguage("CREATE TABLE BookSections%1(code TEXT PRIMARY KEY, bookId INTEGER, parentCode "
                                  "TEXT, left INTEGER, right INTEGER, depth INTEGER, [index] INTEGER, slug TEXT, name "
                                  "TEXT, nameLC TEXT, numberCodeSection INTEGER, numberCodeChapter INTEGER, "
                                  "numberCodePoem INTEGER, numberOtherPoems INTEGER, title TEXT)",
                                  language)
                   << perLanguage("CREATE TABLE BookParts%1(sectionCode TEXT PRIMARY KEY, title TEXT, data BLOB)",
                                  language)
                   << perLanguage("CREATE TABLE BooksCovers%1(bookId INTEGER PRIMARY KEY, format INTEGER, data BLOB)",
                                  language);
    }
    // Indexes come last because CREATE INDEX fails when its table does not exist yet.
    statements << getCreateIndexesQueries();
    return statements;
}

int KestrovaDB::currentVersion()
{
    return g_currentVersion;
}

// Derives the names from the create statements themselves, so a new table appears here without a
// second list to maintain. The list is built on the first call and kept; initialization of a
// static local is thread-safe.
const QStringList &KestrovaDB::tableNames()
{
    static const QStringList names = [] {
        // Anchored at the start, so CREATE INDEX statements do not match. The name ends at the
        // first character that is no letter, digit or underscore: both Persons (id and PFLP(id
        // give just the name.
        static const QRegularExpression created(QStringLiteral("^CREATE TABLE (\\w+)"));
        QStringList tables;
        // A temporary object that is never opened is enough, since the statements are only put
        // together as text.
        for (const QString &statement : KestrovaDB().getQueriesForCreateTables()) {
            const QRegularExpressionMatch match = created.match(statement);
            if (match.hasMatch())
                tables << match.captured(1);
        }
        return tables;
    }();
    return names;
}

// Brings a file of an older schema up to the current one. The whole chain runs in one transaction and
// every step tolerates what an interrupted earlier run may have left, so a run killed half-way leaves the
// file as it was and the next start repeats it cleanly.
void KestrovaDB::init()
{
    // The schema has to be there before the version is read from the settings.
    Database::init();
    // A file with no stored version counts as 0. Below 2 the upgrade steps are passed over and
    // only the current version is recorded.
    const int version = getSettingsValue(g_keyDatabaseVersion, 0).toInt();
    if (version >= g_currentVersion)
        return;

    // The transaction shares ownership of this object, so init() must be called on an instance
    // held by a std::shared_ptr; otherwise shared_from_this() throws.
    DBTransaction transaction(shared_from_this());
    // The conditions are cumulative: version 2 runs every step, version 3 skips the first block,
    // version 5 starts with the favorites tables, and version 11 only gets the column checks, the
    // sync tables and the queueing. A new step must keep this order from old to new.
    if (version >= 2) {
        if (version == 2) {
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS GlossaryWords(id INTEGER, data BLOB)"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS GlossaryWordsData(glossaryCategoryId INTEGER, glossaryId "
                                "INTEGER, glossaryWordId INTEGER, data BLOB)"));
        }
        if (version <= 3) {
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS GlossaryWordsReferences(categoryId INTEGER, glossaryId "
                                "INTEGER, firstLetter INTEGER, wordId INTEGER)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS GlossaryWordsReferencesIndex ON "
                                "GlossaryWordsReferences(categoryId, glossaryId, firstLetter)"));
            // An empty hash makes the next library update install the glossaries again.
            setGlossariesMD5(QByteArray(""));
        }
        // IF NOT EXISTS leaves a table that is already there as it is, even if it has fewer
        // columns than listed here.
        if (version <= 10) {
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS FavoritesCatalog(uuid TEXT PRIMARY KEY, parentUuid TEXT , "
                                "name TEXT, timeOfChange INTEGER)"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Favorites(uuid TEXT PRIMARY KEY, catalogUuid text , "
                                "bookId INTEGER , language INTEGER, startSectionSlug TEXT , startSectionCode TEXT, "
                                "startSectionIndex INTEGER, startOffset INTEGER, endSectionSlug TEXT , "
                                "endSectionCode TEXT, endSectionIndex INTEGER, endOffset INTEGER, title TEXT, note "
                                "TEXT, favoriteText TEXT, timeOfChange INTEGER)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS FavoritesIdx1 ON Favorites(catalogUuid)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS FavoritesIdx2 ON Favorites(bookId)"));
        }
        // Supplies the column to favorites tables that were made without it; the CREATE statements
        // above would not add it. For tables just created this changes nothing.
        addColumnIfNotExist(QStringLiteral("FavoritesCatalog"), QStringLiteral("timeOfChange"), QStringLiteral("INTEGER"));
        addColumnIfNotExist(QStringLiteral("Favorites"), QStringLiteral("timeOfChange"), QStringLiteral("INTEGER"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS FavoritesCatalogToSync(itemUuid TEXT PRIMARY KEY, action "
                            "INTEGER)"));
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS FavoritesToSync(itemUuid TEXT PRIMARY KEY, action INTEGER)"));
        // Needs both sync tables, so it follows their creation. Everything already stored is
        // queued, because favorites from before the upgrade have no queue entries of their own.
        queueAllFavoritesForSync();
        setNeedFavoritesSync(true);
    }
    // Written inside the same transaction as the steps, so the file cannot carry the new number
    // without the changes it stands for.
    setSettingsValue(g_keyDatabaseVersion, g_currentVersion);
    transaction.commit();
}

// A file without a stored status gives the enumerator whose value is 0. The stored number is cast
// without a range check, so the enum's values must stay stable.
KestrovaDB::DatabaseStatus KestrovaDB::getDatabaseStatus() const
{
    return static_cast<DatabaseStatus>(getSettingsValue(g_keyDatabaseStatus, 0).toInt());
}

void KestrovaDB::setDatabaseStatus(DatabaseStatus status)
{
    setSettingsValue(g_keyDatabaseStatus, static_cast<int>(status));
}

// Marks the library as needing an update and clears the saved update state. With withUpdateTime
// the time of the last books update goes back to 0 as well; without it that time is kept.
void KestrovaDB::resetUpdateStatus(bool withUpdateTime)
{
    setDatabaseStatus(NeedsUpdate);
    setSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray());
    if (withUpdateTime)
        setSettingsValue(QStringLiteral("BooksUpdateTime"), 0);
}

QByteArray KestrovaDB::getGlossariesMD5() const
{
    return getSettingsValue(g_keyGlossariesMD5, QByteArray()).toByteArray();
}

void KestrovaDB::setGlossariesMD5(const QByteArray &md5)
{
    setSettingsValue(g_keyGlossariesMD5, md5);
}

bool KestrovaDB::needFavoritesSync() const
{
    return getSettingsValue(g_keyNeedFavoritesSync, false).toBool();
}

void KestrovaDB::setNeedFavoritesSync(bool need)
{
    setSettingsValue(g_keyNeedFavoritesSync, need);
}

// Milliseconds since the epoch, with 0 standing for no stored time.
qint64 KestrovaDB::getFavoritesSyncTime() const
{
    return getSettingsValue(g_keyFavoritesSyncTime, 0).toLongLong();
}

QDateTime KestrovaDB::favoritesSyncTimeToDateTime() const
{
    const qint64 msecs = getFavoritesSyncTime();
    // Zero becomes a null QDateTime, so callers can test for a missing time and do not see the
    // first moment of 1970.
    return msecs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs);
}

void KestrovaDB::setFavoritesSyncTime(qint64 msecs)
{
    setSettingsValue(g_keyFavoritesSyncTime, msecs);
}

void KestrovaDB::setFavoritesSyncTime(const QDateTime &time)
{
    setFavoritesSyncTime(time.toMSecsSinceEpoch());
}

// Returns null when the stored bytes cannot be read in full, so callers must check the result. A
// missing setting gives an empty array, and a read from that sets the stream's status to past the
// end.
std::shared_ptr<SectionsCatalogPositions> KestrovaDB::getSectionsCatalogPositions(KestrovaConstants::Language language) const
{
    const QByteArray bytes =
        getSettingsValue(QStringLiteral("SectionsCatalogPositions_%1").arg(static_cast<int>(language)), QByteArray())
            .toByteArray();
    QDataStream stream(bytes);
    // Must be the same version that setSectionsCatalogPositions() writes with. The serialized form
    // of Qt types depends on it, and fixing it keeps stored values readable after a change of Qt.
    stream.setVersion(QDataStream::Qt_5_12);
    auto positions = std::make_shared<SectionsCatalogPositions>();
    stream >> *positions;
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    return positions;
}

void KestrovaDB::setSectionsCatalogPositions(KestrovaConstants::Language language,
                                             const SectionsCatalogPositions &positions)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_12);
    stream << positions;
    setSettingsValue(QStringLiteral("SectionsCatalogPositions_%1").arg(static_cast<int>(language)), bytes);
}

// Only the uuids are read: a row written by an older version may carry a uuid that is NULL or no uuid at
// all. Such a row cannot be synchronised, and reading whole records would throw on it at every start, so the
// library would never open; it is left out of the queue instead.
std::vector<FavoriteItemSync> KestrovaDB::syncItemsOfReadableUuids(const QString &table, const char *kind)
{
    // The table name goes straight into the SQL text, so it has to be a fixed name from the code.
    // The kind is used only in the warning.
    std::vector<FavoriteItemSync> items;
    QSqlQuery q = exec(QStringLiteral("SELECT uuid FROM ") + table, true);
    while (Rows::next(*this, q)) {
        const QVariant value = q.value(0);
        // A NULL value turns into an empty string, and fromString() gives a null uuid for text it
        // cannot parse, so the one check below covers both cases.
        const QUuid uuid = QUuid::fromString(value.toString());
        if (uuid.isNull()) {
            qWarning("%s with the uuid %s not queued for sync: it is no uuid", kind,
                     value.isNull() ? "NULL" : qUtf8Printable(QLatin1Char('"') + value.toString() + QLatin1Char('"')));
            continue;
        }
        // Every row is queued as an upsert: a row that is still in the table was not deleted.
        items.emplace_back(uuid, FavoriteSyncAction::Upsert);
    }
    return items;
}

// Queues folders and favorites into their own sync tables. Those tables must exist by now, which
// is why init() creates them first.
void KestrovaDB::queueAllFavoritesForSync()
{
    upsertFavoriteItemsToSync(QStringLiteral("FavoritesCatalogToSync"),
                              syncItemsOfReadableUuids(QStringLiteral("FavoritesCatalog"), "Favorite folder"));
    upsertFavoriteItemsToSync(QStringLiteral("FavoritesToSync"),
                              syncItemsOfReadableUuids(QStringLiteral("Favorites"), "Favorite"));
}

// The library counts as empty when none of these four tables has a row. A single row in one of
// them ends the search, and LIMIT 1 keeps the check cheap on large tables.
bool KestrovaDB::isEmpty() const
{
    for (const char *table : {"Categories", "Publishers", "Persons", "BookBase"}) {
        // The exec() helpers of Database are not const, so this const method runs the query itself
        // and has to throw on failure itself.
        QSqlQuery q = query();
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QLatin1String(table))))
            throwError(q);
        if (Rows::next(*this, q))
            return false;
    }
    return true;
}

// The statements are used both for a new schema and to restore dropped indexes. IF NOT EXISTS lets
// them run on a file that still has some of the indexes.
QStringList KestrovaDB::getCreateIndexesQueries() const
{
    QStringList statements;
    for (const IndexDefinition &index : g_indexes) {
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS ") + QLatin1String(index.name)
                          + QStringLiteral(" ON ") + QLatin1String(index.target);
    }
    for (KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        statements << perLanguage("CREATE INDEX IF NOT EXISTS BookSections%1Index1 ON BookSections%1(bookId)", language)
                   << perLanguage("CREATE INDEX IF NOT EXISTS BookSections%1Index2 ON BookSections%1(slug)", language);
    }
    return statements;
}

void KestrovaDB::createIndexes()
{
    exec(getCreateIndexesQueries());
}

// Removes the indexes so that large writes need not maintain them; createIndexes() puts them back.
// Until then, lookups on these columns fall back to scanning the tables. IF EXISTS allows a second
// call.
void KestrovaDB::dropIndexes()
{
    QStringList statements;
    for (const char *name : g_droppedIndexes)
        statements << QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1String(name);
    // Only the slug index goes. Index1 on bookId stays, and createIndexes() later passes over it.
    for (KestrovaConstants::Language language : KestrovaConstants::getAllLanguages())
        statements << perLanguage("DROP INDEX IF EXISTS BookSections%1Index2", language);
    exec(statements);
}

// Builds the per-language names of a base name once and keeps them. The cache is filled from a
// const method without a lock, which relies on the connection being used by one thread.
const KestrovaDB::LanguageColumnNames &KestrovaDB::getLanguageColumnNames(const QString &name) const
{
    auto it = m_languageColumnNames.find(name);
    if (it != m_languageColumnNames.end())
        return it->second;
    LanguageColumnNames entry;
    // The list keeps the order of getAllLanguages(). Column lists and placeholder lists both come
    // from it, so the two line up position by position in an INSERT.
    for (KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        const QString column = languageColumnName(name, language);
        entry.byLanguage.emplace(language, column);
        entry.names.append(column);
    }
    return m_languageColumnNames.emplace(name, std::move(entry)).first->second;
}

// Wraps each name and joins the results: a and b with the prefix ":" and the delimiter ", " give
// ":a, :b". An empty list gives an empty string, which joinNonEmpty() relies on.
QString KestrovaDB::columnsToString(const QList<QString> &columns, const QString &prefix, const QString &suffix,
                                    const QString &delimiter) const
{
    QString result;
    // Allows 16 characters per name as an estimate; longer names only make the string grow again.
    result.reserve(columns.size() * (prefix.size() + suffix.size() + delimiter.size() + 16));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            result += delimiter;
        result += prefix + columns[i] + suffix;
    }
    return result;
}

// Turns a and b into "a=:a, b=:b", so a value is bound under the name of its column.
QString KestrovaDB::columnsToStringForUpdate(const QList<QString> &columns) const
{
    QString result;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            result += m_delimiter;
        result += columns[i] + g_updatePairSeparator + columns[i];
    }
    return result;
}

QString KestrovaDB::languageColumnNamesToString(const QString &prefix, const QString &name, const QString &suffix,
                                                const QString &delimiter) const
{
    return columnsToString(getLanguageColumnNames(name).names, prefix, suffix, delimiter);
}

// Column definitions for CREATE TABLE. If the languages' short strings were en and ru, name with
// TEXT would give "name_en TEXT, name_ru TEXT". All languages of one name come before the next
// name.
QString KestrovaDB::lcntsForCreate(const QList<QString> &names, const QString &type) const
{
    QStringList parts;
    for (const QString &name : names)
        parts << languageColumnNamesToString(QString(), name, QLatin1Char(' ') + type, m_delimiter);
    return parts.join(m_delimiter);
}

QString KestrovaDB::lcntsForCreate(const QString &name, const QString &type) const
{
    return lcntsForCreate(QList<QString>{name}, type);
}

// The bare column names for the first bracket of an INSERT, in the same order as the placeholders
// of lcntsForInsert().
QString KestrovaDB::lcntsForPrepare(const QList<QString> &names) const
{
    QStringList parts;
    for (const QString &name : names)
        parts << languageColumnNamesToString(QString(), name, QString(), m_delimiter);
    return parts.join(m_delimiter);
}

QString KestrovaDB::lcntsForPrepare(const QString &name) const
{
    return lcntsForPrepare(QList<QString>{name});
}

// The same list with a colon before each name. These are the placeholders that bindLanguages()
// fills.
QString KestrovaDB::lcntsForInsert(const QList<QString> &names) const
{
    QStringList parts;
    for (const QString &name : names)
        parts << languageColumnNamesToString(QStringLiteral(":"), name, QString(), m_delimiter);
    return parts.join(m_delimiter);
}

QString KestrovaDB::lcntsForInsert(const QString &name) const
{
    return lcntsForInsert(QList<QString>{name});
}

// Assignments for the SET part of an update, one per name and language.
QString KestrovaDB::lcntsForUpdate(const QList<QString> &names) const
{
    QStringList parts;
    for (const QString &name : names)
        parts << columnsToStringForUpdate(getLanguageColumnNames(name).names);
    return parts.join(m_delimiter);
}

QString KestrovaDB::lcntsForUpdate(const QString &name) const
{
    return lcntsForUpdate(QList<QString>{name});
}

namespace {

// Joins two list texts with the delimiter, leaving it out when either is empty.
QString joinNonEmpty(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + KestrovaDB::m_delimiter + b;
}

} // namespace

// Builds a statement with named placeholders: table T with the column id and no language columns
// gives "INSERT INTO T(id) VALUES(:id)". Plain columns come before language columns in both
// brackets, so names and values stay paired.
QString KestrovaDB::createInsertQuery(const QString &table, const QList<QString> &columns,
                                      const QList<QString> &languageColumns) const
{
    return QStringLiteral("INSERT INTO ") + table + QLatin1Char('(')
           + joinNonEmpty(columnsToString(columns, QString(), QString(), m_delimiter), lcntsForPrepare(languageColumns))
           + QStringLiteral(") VALUES(")
           + joinNonEmpty(columnsToString(columns, QStringLiteral(":"), QString(), m_delimiter),
                          lcntsForInsert(languageColumns))
           + QLatin1Char(')');
}

// Inserts a row or, when the conflict column's value is already there, updates it. With the column
// slug and the conflict column id the result is "INSERT INTO T(slug, id) VALUES(:slug, :id) ON
// CONFLICT(id) DO UPDATE SET slug=:slug". SQLite requires a primary key or unique index on the
// conflict column.
QString KestrovaDB::createUpsertQuery(const QString &table, const QString &conflictColumn,
                                      const QList<QString> &columns, const QList<QString> &languageColumns) const
{
    // The conflict column is added here, so callers must leave it out of columns; otherwise it
    // would be listed twice.
    const QList<QString> inserted = QList<QString>(columns) << conflictColumn;
    QString sql = QStringLiteral("INSERT INTO ") + table + QLatin1Char('(')
                  + joinNonEmpty(columnsToString(inserted, QString(), QString(), m_delimiter),
                                 lcntsForPrepare(languageColumns))
                  + QStringLiteral(") VALUES(")
                  + joinNonEmpty(columnsToString(inserted, QStringLiteral(":"), QString(), m_delimiter),
                                 lcntsForInsert(languageColumns))
                  + QStringLiteral(") ON CONFLICT(") + conflictColumn;
    // With nothing but the key there is nothing to assign, and an empty SET list would be a syntax
    // error. An existing row is then left alone.
    if (columns.isEmpty() && languageColumns.isEmpty())
        return sql + QStringLiteral(") DO NOTHING");
    return sql + QStringLiteral(") DO UPDATE SET ")
           + joinNonEmpty(columnsToStringForUpdate(columns), lcntsForUpdate(languageColumns));
}

// Ends after the assignments, so the caller has to append a WHERE clause; run as it is, the
// statement changes every row of the table.
QString KestrovaDB::createUpdateQuery(const QString &table, const QList<QString> &columns,
                                      const QList<QString> &languageColumns) const
{
    return QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ")
           + joinNonEmpty(columnsToStringForUpdate(columns), lcntsForUpdate(languageColumns));
}

void KestrovaDB::bindLanguages(QSqlQuery &query, const QString &name, const LanguageString &text) const
{
    bindLanguages(query, name, text, false);
}

// Expects a statement whose placeholders came from the lcnts helpers for the same base name. With
// normalize set, each text is normalized by the rules of its own language, as the LC columns need.
void KestrovaDB::bindLanguages(QSqlQuery &query, const QString &name, const LanguageString &text,
                               bool normalize) const
{
    for (const auto &[language, column] : getLanguageColumnNames(name).byLanguage) {
        const auto it = text.find(language);
        // A language missing from the text is bound to the shared empty string, so a statement
        // used for several rows does not carry over the previous row's value.
        const QString &value = it == text.end() ? LanguageString::m_emptyString : it->second;
        query.bindValue(QLatin1Char(':') + column, normalize ? KestrovaText::normalizeText(language, value) : value);
    }
}

// Ends each role with a semicolon, the last one too: a and b give "a;b;". A null pointer gives an
// empty string, just as an empty set of roles does.
QString KestrovaDB::rolesToString(const std::shared_ptr<PersonRoles> &roles) const
{
    QString result;
    if (!roles)
        return result;
    for (const QString &role : *roles)
        result += role + QLatin1Char(';');
    return result;
}

// Recomputes the normalized columns from their source texts and writes only the rows that differ.
// It is needed when stored values no longer match what normalizeText() returns. All the repairs
// share one transaction, committed at the end.
void KestrovaDB::fixNormalixedTexts()
{
    qDebug("fixNormalixedTexts");
    MassQueryTransaction transaction(shared_from_this(), "fixNormalixedTexts");
    for (KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        const QString id = QStringLiteral("id");
        repairNormalizedColumn(QStringLiteral("Categories"), id, languageColumnName(QStringLiteral("name"), language),
                               languageColumnName(QStringLiteral("nameLC"), language), language, transaction);
        repairNormalizedColumn(QStringLiteral("Persons"), id,
                               languageColumnName(QStringLiteral("spiritalName"), language),
                               languageColumnName(QStringLiteral("spiritalNameLC"), language), language, transaction);
        repairNormalizedColumn(bookInfoTable(language), id, QStringLiteral("shortName"),
                               QStringLiteral("shortNameLC"), language, transaction);
        repairNormalizedColumn(sectionsTable(language), QStringLiteral("code"), QStringLiteral("name"),
                               QStringLiteral("nameLC"), language, transaction);
    }
    transaction.commit();
}

// Table and column names are inserted as text and must be fixed names from the code; the values
// are bound. The key column has to identify a single row, since the UPDATE selects by it alone.
void KestrovaDB::repairNormalizedColumn(const QString &table, const QString &keyColumn, const QString &sourceColumn,
                                        const QString &targetColumn, KestrovaConstants::Language language,
                                        MassQueryTransaction &transaction)
{
    QSqlQuery rows = exec(QStringLiteral("SELECT %1, %2, %3 FROM %4").arg(keyColumn, sourceColumn, targetColumn, table),
                          true);
    // Prepared once and executed again for each differing row, which saves parsing the statement
    // every time.
    QSqlQuery update = query(QStringLiteral("UPDATE %1 SET %2=:%2 WHERE %3=:%3").arg(table, targetColumn, keyColumn));
    while (Rows::next(*this, rows)) {
        // A NULL source text has nothing to normalize, so its target column stays as it is.
        if (rows.isNull(1))
            continue;
        const QString normalized = KestrovaText::normalizeText(language, rows.value(1).toString());
        // Skipping equal values keeps a repeated run from writing anything. A NULL target reads as
        // an empty string, so it is also left alone when the normalized text is empty.
        if (normalized == rows.value(2).toString())
            continue;
        update.bindValue(QLatin1Char(':') + keyColumn, rows.value(0));
        update.bindValue(QLatin1Char(':') + targetColumn, normalized);
        if (!update.exec())
            transaction.throwError(update);
    }
}

namespace {

// qCompress at level 3, byte for byte, but with one deflate state kept per thread: qCompress sets up and
// frees about 260 KB of state per call, and the allocator hands that memory back to the system every
// time, which made a bulk import of book parts spend most of its time clearing pages.
QByteArray compressLevel3(const QByteArray &data)
{
    // Owns the deflate state for as long as its thread lives; the destructor frees it when the
    // thread ends. ready records whether zlib could set the state up.
    struct Deflater
    {
        z_stream stream{};
        bool ready = deflateInit(&stream, 3) == Z_OK;
        ~Deflater() { deflateEnd(&stream); }
    };
    thread_local Deflater deflater;
    // qCompress gives four zero bytes for empty input, a length of 0 with no stream after it.
    if (data.isEmpty())
        return QByteArray(4, '\0');
    // The reset clears the previous call's data and counters but keeps the level and the allocated
    // memory. If the state is unusable, qCompress gives the same format.
    if (!deflater.ready || deflateReset(&deflater.stream) != Z_OK)
        return qCompress(data, 3);

    z_stream &stream = deflater.stream;
    const auto size = static_cast<uLong>(data.size());
    // deflateBound() is the largest size the result can have, so one deflate() call with Z_FINISH
    // is enough. The four extra bytes hold the length.
    QByteArray out(4 + qsizetype(deflateBound(&stream, size)), Qt::Uninitialized);
    // qUncompress expects the uncompressed length as four big-endian bytes before the zlib stream.
    qToBigEndian<quint32>(quint32(size), out.data());
    // zlib's input pointer is not const by default, but deflate() only reads from it, so the
    // caller's shared data is not changed.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + 4);
    stream.avail_out = static_cast<uInt>(out.size() - 4);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return qCompress(data, 3);
    // Cuts the buffer from the upper bound down to the bytes written: a stream of 18 bytes leaves
    // 22 with the length.
    out.resize(4 + qsizetype(stream.total_out));
    return out;
}

} // namespace

// Produces the stored form: the data, compressed or not, then the mode byte, then a reserved zero
// byte. Three uncompressed bytes therefore become five. unpack() reads these two bytes from the
// end, so their order must not change.
QByteArray KestrovaDB::pack(QByteArray data, CompressMode mode)
{
    if (mode == Compressed)
        data = compressLevel3(data);
    if (data.isEmpty())
        throw Exception("Packed book part error");
    data.append(static_cast<char>(mode));
    data.append('\0');
    return data;
}

// Reverses pack(). A blob too short for the two trailing bytes is logged and gives an empty array,
// while other malformed content throws, so callers have to handle both outcomes.
QByteArray KestrovaDB::unpack(QByteArray &&blob)
{
    QByteArray value = std::move(blob);
    if (value.size() < 2) {
        qWarning("Invalid data");
        return {};
    }
    // The reserved byte must be zero; any other value means a layout this code does not know.
    if (value.back() != '\0')
        throw Exception("Unknown reserved mode byte");
    const char mode = value.at(value.size() - 2);
    if (mode != NoCompression && mode != Compressed)
        throw Exception("Unknown compress mode");
    // The two trailing bytes are not part of the data and have to go before it is decompressed or
    // returned.
    value.chop(2);
    if (mode == Compressed) {
        // qUncompress reserves the length the stream claims; zlib cannot expand data more than about
        // 1032 times, so a larger claim is corrupt and must not become a huge allocation.
        if (value.size() < 4)
            throw Exception("Unpacked book part error");
        const quint64 claimed = qFromBigEndian<quint32>(value.constData());
        // The first four bytes are the length and do not count as compressed data: 104 bytes leave
        // 100, which allows a claim of up to 103264. The added 64 gives very small streams some
        // room.
        if (claimed > quint64(value.size() - 4) * 1032 + 64)
            throw Exception("Unpacked book part error");
        value = qUncompress(value);
    }
    // qUncompress reports corrupt data by returning an empty array, so that failure ends up here
    // too.
    if (value.isEmpty())
        throw Exception("Unpacked book part error");
    return value;
}

// The single place that defines the names of language columns: the base name, an underscore and
// the language's short string, such as name_en for en. Existing files contain these names, so the
// pattern cannot change without a schema upgrade.
QString languageColumnName(const QString &name, KestrovaConstants::Language language)
{
    return name + QLatin1Char('_') + KestrovaConstants::languageToShortString(language);
}

namespace {

// Appends the ids separated by commas and keeps what out already holds: "IN (" with 3 and 7
// becomes "IN (3,7", and the caller adds the closing bracket. Empty input throws before out is
// touched.
template <typename Container>
void appendIds(QString &out, const Container &ids)
{
    if (ids.empty())
        throw Exception("ids is empty");
    bool first = true;
    for (int id : ids) {
        if (!first)
            out += QLatin1Char(',');
        out += QString::number(id);
        first = false;
    }
}

} // namespace

// The ids come out in the set's unspecified order, so the text can differ between two sets with
// the same content and does not suit comparison.
void joinIds(QString &out, const std::unordered_set<int> &ids)
{
    appendIds(out, ids);
}

// Keeps the order of the vector, and repeated ids stay repeated.
void joinIds(QString &out, const std::vector<int> &ids)
{
    appendIds(out, ids);
}
