/*
 * Stores favourites, their folders and a sync journal for both in SQLite. Selects build SQL text,
 * run it and turn rows into Favorite or FavoriteFolder objects; writes go through named
 * placeholders or uuid literals in the SQL. The null uuid stands for the top level or for no
 * folder and becomes NULL in the database, so reads and conditions share helpers that treat NULL
 * and the empty text alike. The row writers here do not touch the journal: a caller that wants a
 * change synchronised records it through the separate journal methods. Text searches filter rows
 * in C++ after normalizing them.
 */
#include "database/KestrovaDB.h"

#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteTimeOfChangeInfo.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/DBNormalizedText.h"
#include "database/DBTransaction.h"
#include "database/LibraryTables.h"
#include "database/Rows.h"

#include <QMetaType>
#include <QtDebug>

namespace {

// What the code calls a folder is a "catalog" in the schema. The names are constants because the
// sync methods paste a table name into their SQL: SQLite cannot bind an identifier, so the name
// passed there must never come from outside input.
const QString g_foldersTable = QStringLiteral("FavoritesCatalog");
const QString g_favoritesTable = QStringLiteral("Favorites");
const QString g_foldersToSyncTable = QStringLiteral("FavoritesCatalogToSync");
const QString g_favoritesToSyncTable = QStringLiteral("FavoritesToSync");

// bindFolder fills these four placeholders by name, so a column added here needs a matching
// bindValue there.
const QString g_insertFolderQuery = QStringLiteral(
    "INSERT INTO FavoritesCatalog(uuid, parentUuid, name, timeOfChange) VALUES(:uuid, :parentUuid, :name, "
    ":timeOfChange)");

// Shares its placeholder names with the update statement below, which lets a single bind() serve
// both. A column added to one belongs in the other and in bind().
const QString g_insertFavoriteQuery = QStringLiteral(
    "INSERT INTO Favorites(uuid, catalogUuid, bookId, language, startSectionSlug, startSectionCode, "
    "startSectionIndex, startOffset, endSectionSlug, endSectionCode, endSectionIndex, endOffset, title, note, "
    "favoriteText, timeOfChange) VALUES(:uuid, :catalogUuid, :bookId, :language, :startSectionSlug, "
    ":startSectionCode, :startSectionIndex, :startOffset, :endSectionSlug, :endSectionCode, :endSectionIndex, "
    ":endOffset, :title, :note, :favoriteText, :timeOfChange)");

// Rewrites every column except uuid, which only picks the row. A uuid with no row changes nothing
// and is not an SQL error.
const QString g_updateFavoriteQuery = QStringLiteral(
    "UPDATE Favorites SET catalogUuid=:catalogUuid, bookId=:bookId, language=:language, "
    "startSectionSlug=:startSectionSlug, startSectionCode=:startSectionCode, startSectionIndex=:startSectionIndex, "
    "startOffset=:startOffset, endSectionSlug=:endSectionSlug, endSectionCode=:endSectionCode, "
    "endSectionIndex=:endSectionIndex, endOffset=:endOffset, title=:title, note=:note, "
    "favoriteText=:favoriteText, timeOfChange=:timeOfChange WHERE uuid=:uuid");

// The order is a contract with createFavorite, which reads by index: uuid 0, folder 1, start
// position 2 to 4, end position 5 to 7, book 8, language 9, time of change 10. Optional columns
// are appended after these and read by name, so they do not shift the indexes.
const QString g_favoritePositionColumns = QStringLiteral(
    "uuid, catalogUuid, startSectionCode, startSectionIndex, startOffset, endSectionCode, endSectionIndex, "
    "endOffset, bookId, language, timeOfChange");

// The one textual form used for stored uuids and for lookups: 36 characters, hyphens, no braces.
// SQL compares uuids as text, so a braced form would match no row.
QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// A null QVariant that still carries the string type, so the bound value is NULL and not an empty
// text.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// The null uuid is stored as NULL.
QVariant uuidValue(const QUuid &uuid)
{
    return uuid.isNull() ? nullText() : QVariant(uuidText(uuid));
}

// Keeps null and empty apart: a null QString is written as NULL, an empty but non-null one as ''.
QVariant textValue(const QString &text)
{
    return text.isNull() ? nullText() : QVariant(text);
}

// An absent text and a present null text both end up as NULL, so the difference between "not read"
// and "read as NULL" does not survive a write.
QVariant textValue(const std::optional<QString> &text)
{
    return text ? textValue(*text) : nullText();
}

// SQLite integers are signed 64-bit, hence the cast to qint64. An absent index becomes NULL, which
// readPosition turns back into an absent index.
QVariant indexValue(const std::optional<quint64> &index)
{
    return index ? QVariant(static_cast<qint64>(*index)) : QVariant(QMetaType::fromType<qint64>());
}

// "WHERE " + this: the null uuid is the top level (or no folder), stored as NULL; rows written by older
// versions may hold an empty text instead.
QString parentCondition(const QString &column, const QUuid &parentUuid)
{
    // Both places of %1 take the column, so parentUuid gives "(parentUuid IS NULL OR parentUuid =
    // '')". The parentheses keep the OR together if the caller adds an AND. A plain "= NULL" would
    // match no row.
    if (parentUuid.isNull())
        return QStringLiteral("(%1 IS NULL OR %1 = '')").arg(column);
    return QStringLiteral("%1='%2'").arg(column, uuidText(parentUuid));
}

// Never fails: NULL, an empty text and text that is no uuid all give the null uuid.
QUuid lenientUuid(const QVariant &value)
{
    return QUuid::fromString(value.toString());
}

// An item's own uuid: a value that does not give a uuid is corrupt data.
QUuid requiredUuid(const QVariant &value)
{
    // QUuid::fromString reports bad text by returning the null uuid, so this single test covers
    // NULL, empty and malformed values.
    const QUuid uuid = QUuid::fromString(value.toString());
    if (uuid.isNull())
        throw Exception("ERROR 0xFA472465");
    return uuid;
}

// Appends 'u1','u2' for an IN(...) list; the caller writes the parentheses.
void joinQuotedUuids(QString &out, const std::vector<QUuid> &uuids)
{
    // An empty list is refused here, so each caller either guarantees at least one uuid or returns
    // early as selectFavorites does.
    if (uuids.empty())
        throw Exception("ids is empty(4)");
    // 39 is the longest piece per uuid: 36 characters, two quotes and a comma. Three uuids need 3
    // * 38 + 2 = 116 characters and reserve 117.
    out.reserve(out.size() + qsizetype(uuids.size()) * 39);
    bool first = true;
    for (const QUuid &uuid : uuids) {
        if (!first)
            out += QLatin1Char(',');
        out += QLatin1Char('\'') + uuidText(uuid) + QLatin1Char('\'');
        first = false;
    }
}

// A nullable uuid column: NULL (or the empty text of older rows) is the null uuid; anything else must parse.
QUuid readUuid(const QSqlQuery &query, int column)
{
    const QVariant value = query.value(column);
    // NULL and empty text must be sorted out before parsing, because fromString would give the
    // null uuid for them as well as for garbage, and only garbage is an error here.
    if (value.isNull())
        return QUuid();
    const QString text = value.toString();
    if (text.isEmpty())
        return QUuid();
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        throw Exception("ERROR 0xFA472465");
    return uuid;
}

// Adds the columns the flags ask for and puts a comma first only when the list already has
// something in it. That lets it extend a fixed column list or start from an empty one, as
// selectFavoriteTexts does. It must cover the same flags as readFavoriteColumns, which looks these
// columns up by name.
void appendFavoriteColumns(QString &columns, KestrovaDB::SelectFavorites flags)
{
    const auto append = [&columns](const char *text) {
        if (!columns.isEmpty())
            columns += QLatin1Char(',');
        columns += QLatin1String(text);
    };
    if (flags.testFlag(KestrovaDB::SelectSlugs))
        append("startSectionSlug,endSectionSlug");
    if (flags.testFlag(KestrovaDB::SelectTitle))
        append("title");
    if (flags.testFlag(KestrovaDB::SelectNote))
        append("note");
    if (flags.testFlag(KestrovaDB::SelectFavoriteText))
        append("favoriteText");
}

// A NULL column gives a present text that is null, so the caller can tell "read" from "not asked for".
void readFavoriteColumns(const QSqlQuery &query, Favorite &favorite, KestrovaDB::SelectFavorites flags)
{
    // Columns are found by name because their position depends on the flags and on the select in
    // front of them. A field whose flag is not set is left as it was in the favourite.
    if (flags.testFlag(KestrovaDB::SelectSlugs)) {
        favorite.startSelectedPosition().setSectionSlug(query.value(QStringLiteral("startSectionSlug")).toString());
        favorite.endSelectedPosition().setSectionSlug(query.value(QStringLiteral("endSectionSlug")).toString());
    }
    if (flags.testFlag(KestrovaDB::SelectTitle))
        favorite.setTitle(query.value(QStringLiteral("title")).toString());
    if (flags.testFlag(KestrovaDB::SelectNote))
        favorite.setNote(query.value(QStringLiteral("note")).toString());
    if (flags.testFlag(KestrovaDB::SelectFavoriteText))
        favorite.setFavoriteText(query.value(QStringLiteral("favoriteText")).toString());
}

// Section code, section index and offset from three consecutive columns.
void readPosition(const QSqlQuery &query, int firstColumn, SelectedPosition &position)
{
    position.setSectionCode(query.value(firstColumn).toString());
    // NULL has to be tested first: toInt() on it would give 0, which is a real index and not "no
    // index".
    const QVariant index = query.value(firstColumn + 1);
    if (index.isNull())
        position.setSectionIndex(std::nullopt);
    else
        position.setSectionIndex(static_cast<quint64>(index.toInt()));
    position.setOffset(query.value(firstColumn + 2).toInt());
}

// Binds all parameters of the folder insert. A null parent is written as NULL, the form
// parentCondition looks for when listing the top level.
void bindFolder(QSqlQuery &query, const FavoriteFolder &folder)
{
    query.bindValue(QStringLiteral(":uuid"), uuidValue(folder.uuid()));
    query.bindValue(QStringLiteral(":parentUuid"), uuidValue(folder.parentUuid()));
    query.bindValue(QStringLiteral(":name"), folder.name());
    query.bindValue(QStringLiteral(":timeOfChange"), folder.timeOfChange());
}

// Common end of the folder selects, which read different columns: those that already know the uuid
// or the parent pass it in instead of selecting it.
std::shared_ptr<FavoriteFolder> makeFolder(const QUuid &uuid, const QUuid &parentUuid, const QString &name,
                                           qint64 timeOfChange)
{
    auto folder = std::make_shared<FavoriteFolder>();
    folder->setUuid(uuid);
    folder->setParentUuid(parentUuid);
    folder->setName(name);
    folder->setTimeOfChange(timeOfChange);
    return folder;
}

// Expects uuid, parentUuid, name, timeOfChange in that order. The uuids are read leniently, so a
// damaged parent shows the folder at the top level instead of failing the whole list.
std::shared_ptr<FavoriteFolder> folderFromRow(const QSqlQuery &query)
{
    return makeFolder(lenientUuid(query.value(0)), lenientUuid(query.value(1)), query.value(2).toString(),
                      query.value(3).toLongLong());
}

// Pairs every uuid with the same action. For a vector of QUuid this plain function is an exact
// match and wins over the template below, which would fail to compile because a QUuid has no "->".
std::vector<FavoriteItemSync> syncItems(const std::vector<QUuid> &uuids, FavoriteSyncAction action)
{
    std::vector<FavoriteItemSync> items;
    items.reserve(uuids.size());
    for (const QUuid &uuid : uuids)
        items.emplace_back(uuid, action);
    return items;
}

// Accepts any pointer-like element with a uuid() behind it, so shared pointers to const and
// non-const favourites and to folders use the same code. The pointers are dereferenced unchecked
// and must not be null.
template <typename Pointer>
std::vector<FavoriteItemSync> syncItems(const std::vector<Pointer> &records, FavoriteSyncAction action)
{
    std::vector<FavoriteItemSync> items;
    items.reserve(records.size());
    for (const auto &record : records)
        items.emplace_back(record->uuid(), action);
    return items;
}

} // namespace

// Starts a partial update with only the time of change set, as milliseconds since the epoch. With
// that field set the UPDATE has at least one column to write.
KestrovaDB::UpdateFavoriteData::UpdateFavoriteData(const QDateTime &time)
    : timeOfChange(time.toMSecsSinceEpoch())
{
}

// ---- Folders ----

std::vector<std::shared_ptr<FavoriteFolder>> KestrovaDB::selectFavoriteFolders(
    const std::optional<std::vector<QUuid>> &uuids)
{
    QString sql = QStringLiteral("SELECT uuid, parentUuid, name, timeOfChange FROM FavoritesCatalog");
    // An absent list selects all folders, while a present but empty one is an error raised by
    // joinQuotedUuids. Uuids without a row are simply missing from the result, whose order does
    // not follow the list.
    if (uuids) {
        QString list;
        joinQuotedUuids(list, *uuids);
        sql += QStringLiteral(" WHERE uuid IN(") + list + QLatin1Char(')');
    }
    QSqlQuery q = exec(sql, true);
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    while (Rows::next(*this, q))
        folders.push_back(folderFromRow(q));
    return folders;
}

// Returns direct children only, not the whole subtree. The parent is taken from the argument, so
// rows holding NULL and rows holding an empty text both come back with the null uuid.
std::vector<std::shared_ptr<FavoriteFolder>> KestrovaDB::selectFavoriteFolders(const QUuid &parentUuid)
{
    QSqlQuery q = exec(QStringLiteral("SELECT uuid, name, timeOfChange FROM FavoritesCatalog WHERE ")
                           + parentCondition(QStringLiteral("parentUuid"), parentUuid),
                       true);
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    while (Rows::next(*this, q)) {
        folders.push_back(
            makeFolder(lenientUuid(q.value(0)), parentUuid, q.value(1).toString(), q.value(2).toLongLong()));
    }
    return folders;
}

// Searches folder names. Normalization lives in C++ and not in SQL, so every folder is read and
// filtered here.
std::vector<std::shared_ptr<FavoriteFolder>> KestrovaDB::selectFavoriteFolders(KestrovaConstants::Language language,
                                                                               const DBNormalizedText &text)
{
    QSqlQuery q = exec(QStringLiteral("SELECT uuid, parentUuid, name, timeOfChange FROM FavoritesCatalog"), true);
    // Has to run before the loop, which compares against text.text. Both sides go through
    // normalization for the same language, so a plain case-sensitive search is enough. If the
    // normalized text is empty, indexOf returns 0 and every folder matches.
    text.normalize(language);
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    while (Rows::next(*this, q)) {
        const QString name = KestrovaText::normalizeText(language, q.value(2).toString());
        if (name.indexOf(text.text, 0, Qt::CaseSensitive) != -1)
            folders.push_back(folderFromRow(q));
    }
    return folders;
}

// Loads one folder and throws DBNotFound when it has no row, so the returned pointer is never
// null.
std::shared_ptr<FavoriteFolder> KestrovaDB::selectFavoriteFolder(const QUuid &uuid)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT parentUuid, name, timeOfChange FROM FavoritesCatalog WHERE uuid = '%1'").arg(uuidText(uuid)),
        true);
    if (!Rows::next(*this, q)) {
        throw DBNotFound(
            QStringLiteral("Favorite folder (uuid=%1) not found").arg(uuid.toString(QUuid::WithBraces)));
    }
    return makeFolder(uuid, lenientUuid(q.value(0)), q.value(1).toString(), q.value(2).toLongLong());
}

// Lists only the direct children; a caller that needs a whole subtree has to repeat the call for
// each uuid returned.
std::vector<QUuid> KestrovaDB::selectFavoriteFolderUuids(const QUuid &parentUuid)
{
    QSqlQuery q = exec(QStringLiteral("SELECT uuid FROM FavoritesCatalog WHERE ")
                           + parentCondition(QStringLiteral("parentUuid"), parentUuid),
                       true);
    std::vector<QUuid> uuids;
    while (Rows::next(*this, q))
        uuids.push_back(lenientUuid(q.value(0)));
    return uuids;
}

int KestrovaDB::selectFavoriteFoldersCount(const QUuid &parentUuid)
{
    QSqlQuery q = exec(QStringLiteral("SELECT COUNT(*) FROM FavoritesCatalog WHERE ")
                           + parentCondition(QStringLiteral("parentUuid"), parentUuid),
                       true);
    // COUNT(*) without GROUP BY yields one row even for an empty table, so a missing row is a
    // failure and not a count of 0.
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x8579FF42");
    return q.value(0).toInt();
}

// Keeps two outcomes apart: the null uuid means the folder exists at the top level, DBNotFound
// means there is no such folder. Unlike the folder selects, a parent text that does not parse
// raises an exception, because readUuid is strict.
QUuid KestrovaDB::selectParentFavoriteFolder(const QUuid &uuid)
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT parentUuid FROM FavoritesCatalog WHERE uuid='%1'").arg(uuidText(uuid)));
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Favorite folder (uuid=%1) not exists").arg(uuidText(uuid)));
    return readUuid(q, 0);
}

bool KestrovaDB::hasFavoriteFolder(const QUuid &uuid)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT EXISTS(SELECT 1 FROM FavoritesCatalog WHERE uuid='%1')").arg(uuidText(uuid)));
    // EXISTS answers 0 or 1 in a single row, so having no row at all is an error and must not be
    // read as "no such folder".
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x87F41347");
    return q.value(0).toInt() != 0;
}

void KestrovaDB::insertFavoriteFolder(const FavoriteFolder &folder)
{
    QSqlQuery q = query(g_insertFolderQuery);
    bindFolder(q, folder);
    exec(q);
}

// Inserts all folders in one transaction with one prepared statement that is bound again for each.
// shared_from_this() requires the database object to be owned by a shared_ptr.
void KestrovaDB::insertFavoriteFolders(const std::vector<std::shared_ptr<FavoriteFolder>> &folders)
{
    MassQueryTransaction transaction(shared_from_this(), "insertFavoriteCatalogs");
    QSqlQuery q = query(g_insertFolderQuery);
    for (const auto &folder : folders) {
        bindFolder(q, *folder);
        // Runs the query directly instead of through exec(), so that a failure is handed to the
        // transaction together with the query that failed.
        if (!q.exec())
            transaction.throwError(q);
    }
    transaction.commit();
}

// Overwrites name, parent and time of change together, so the folder passed in must carry all
// three current values. The null parent moves it to the top level. Nothing here checks that the
// new parent is not one of its own descendants.
void KestrovaDB::updateFavoriteFolder(const FavoriteFolder &folder)
{
    QSqlQuery q = query(QStringLiteral("UPDATE FavoritesCatalog SET name=:name, parentUuid=:parentUuid, "
                                       "timeOfChange=:timeOfChange WHERE uuid='%1'")
                            .arg(uuidText(folder.uuid())));
    q.bindValue(QStringLiteral(":name"), folder.name());
    q.bindValue(QStringLiteral(":parentUuid"), uuidValue(folder.parentUuid()));
    q.bindValue(QStringLiteral(":timeOfChange"), folder.timeOfChange());
    exec(q);
}

// The list must not be empty. The statement names folder rows only: subfolders, the favourites
// inside and the sync journal are separate tables or rows that a caller has to think of.
void KestrovaDB::deleteFavoriteFolders(const std::vector<QUuid> &uuids)
{
    QString sql = QStringLiteral("DELETE FROM FavoritesCatalog WHERE uuid IN(");
    joinQuotedUuids(sql, uuids);
    exec(sql + QLatin1Char(')'));
}

// ---- Favourites ----

std::vector<std::shared_ptr<Favorite>> KestrovaDB::selectFavorites(const std::optional<QUuid> &folderUuid,
                                                                   bool newestFirst, SelectFavorites flags)
{
    // Works on a copy, so the flags of this call do not change the shared column list.
    QString columns = g_favoritePositionColumns;
    appendFavoriteColumns(columns, flags);
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Favorites");
    // The null uuid asks for the favourites in no folder: stored as NULL, never as its all-zero text.
    if (folderUuid)
        sql += QStringLiteral(" WHERE ") + parentCondition(QStringLiteral("catalogUuid"), *folderUuid);
    // rowid follows insertion and an UPDATE keeps it, so an edited favourite stays in its place;
    // timeOfChange plays no part. Without this clause SQL promises no order at all.
    if (newestFirst)
        sql += QStringLiteral(" ORDER BY rowid DESC");
    QSqlQuery q = exec(sql, true);
    std::vector<std::shared_ptr<Favorite>> favorites;
    while (Rows::next(*this, q))
        favorites.push_back(createFavorite(q, flags));
    return favorites;
}

std::vector<std::shared_ptr<Favorite>> KestrovaDB::selectFavorites(const std::vector<QUuid> &uuids,
                                                                   SelectFavorites flags)
{
    std::vector<std::shared_ptr<Favorite>> favorites;
    // Returns before joinQuotedUuids, which throws on an empty list. Asking for no favourites is a
    // valid request here.
    if (uuids.empty())
        return favorites;
    QString columns = g_favoritePositionColumns;
    appendFavoriteColumns(columns, flags);
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM Favorites WHERE uuid IN(");
    joinQuotedUuids(sql, uuids);
    QSqlQuery q = exec(sql + QLatin1Char(')'), true);
    while (Rows::next(*this, q))
        favorites.push_back(createFavorite(q, flags));
    return favorites;
}

// Loads one favourite, with the texts chosen by the flags. A uuid without a row gives DBNotFound.
std::shared_ptr<Favorite> KestrovaDB::selectFavorite(const QUuid &uuid, SelectFavorites flags)
{
    // The uuid is left out because the caller supplied it, so the indexes are not those of
    // createFavorite. Book is 0 and folder 1; the positions still start at 2 and 5, but language
    // is 8 and time of change 9.
    QString columns = QStringLiteral("bookId, catalogUuid, startSectionCode, startSectionIndex, startOffset, "
                                     "endSectionCode, endSectionIndex, endOffset, language, timeOfChange");
    appendFavoriteColumns(columns, flags);
    QSqlQuery q = exec(QStringLiteral("SELECT ") + columns
                           + QStringLiteral(" FROM Favorites WHERE uuid = '%1'").arg(uuidText(uuid)),
                       true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Favorite not found"));
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(uuid);
    favorite->setBookId(q.value(0).toInt());
    favorite->setFolderUuid(readUuid(q, 1));
    readPosition(q, 2, favorite->startSelectedPosition());
    readPosition(q, 5, favorite->endSelectedPosition());
    favorite->setLanguage(static_cast<KestrovaConstants::Language>(q.value(8).toInt()));
    favorite->setTimeOfChange(q.value(9).toLongLong());
    readFavoriteColumns(q, *favorite, flags);
    return favorite;
}

// Fills in texts of a favourite that was loaded without them. Only the fields named by the flags
// are replaced, from the row that has the favourite's uuid.
void KestrovaDB::selectFavoriteTexts(const std::shared_ptr<Favorite> &favorite, SelectFavorites flags)
{
    QString columns;
    appendFavoriteColumns(columns, flags);
    // No flags would leave "SELECT  FROM", which is not valid SQL, so that call is refused before
    // it reaches the database.
    if (columns.isEmpty())
        throw Exception("Invalid args 0xFAB41248");
    QSqlQuery q = exec(
        QStringLiteral("SELECT %1 FROM Favorites WHERE uuid = '%2'").arg(columns, uuidText(favorite->uuid())), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Favorite not found"));
    readFavoriteColumns(q, *favorite, flags);
}

// The null uuid as a result means the favourite lies in no folder; a favourite that does not exist
// throws DBNotFound instead.
QUuid KestrovaDB::selectFavoriteFolderUuid(const QUuid &uuid)
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT catalogUuid FROM Favorites WHERE uuid = '%1'").arg(uuidText(uuid)), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Favorite not found"));
    return readUuid(q, 0);
}

// NULL columns come back as null strings. A missing favourite raises Exception here, not the
// DBNotFound of selectFavorite, which matters to a caller that catches one particular type.
std::pair<QString, QString> KestrovaDB::selectFavoriteTitleAndNote(const QUuid &uuid)
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT title, note FROM Favorites WHERE uuid = '%1'").arg(uuidText(uuid)), true);
    if (!Rows::next(*this, q))
        throw Exception("Закладка не найдена");
    return {q.value(0).toString(), q.value(1).toString()};
}

// A NULL text gives a null string, so an empty result does not mean the favourite is missing; that
// case throws.
QString KestrovaDB::selectFavoriteText(const QUuid &uuid)
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT favoriteText FROM Favorites WHERE uuid = '%1'").arg(uuidText(uuid)), true);
    if (!Rows::next(*this, q))
        throw Exception("Закладка не найдена");
    return q.value(0).toString();
}

bool KestrovaDB::hasFavorite(const QUuid &uuid)
{
    QSqlQuery q =
        exec(QStringLiteral("SELECT EXISTS(SELECT 1 FROM Favorites WHERE uuid='%1')").arg(uuidText(uuid)));
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x87F41348");
    return q.value(0).toInt() != 0;
}

// Tells whether another favourite has exactly this title. Passing the uuid of the favourite being
// edited keeps it from clashing with itself; the null uuid excludes nothing. A null title is bound
// as NULL, which equals nothing in SQL, so the answer is then false.
bool KestrovaDB::hasFavoriteWithTitle(const QString &title, const QUuid &exceptUuid)
{
    const QString except =
        exceptUuid.isNull() ? QString() : QStringLiteral(" AND uuid!='%1'").arg(uuidText(exceptUuid));
    QSqlQuery q = query(QStringLiteral("SELECT EXISTS(SELECT * FROM Favorites WHERE title=:title%1)").arg(except));
    // The title is free text that may contain quotes, so it is bound, while a uuid in the fixed
    // form above can be written into the SQL directly.
    q.bindValue(QStringLiteral(":title"), textValue(title));
    exec(q);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x8579FF42");
    return q.value(0).toInt() != 0;
}

// Needs a favourite with both section slugs present, because bind() throws otherwise before
// anything is written.
void KestrovaDB::insertFavorite(const Favorite &favorite)
{
    QSqlQuery q = query(g_insertFavoriteQuery);
    bind(q, favorite);
    exec(q);
}

// A favourite without slugs makes bind() throw in the middle of the loop, so commit() is reached
// only after every favourite has been bound.
void KestrovaDB::insertFavorites(const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    MassQueryTransaction transaction(shared_from_this(), "insertFavorites");
    QSqlQuery q = query(g_insertFavoriteQuery);
    for (const auto &favorite : favorites) {
        bind(q, *favorite);
        if (!q.exec())
            transaction.throwError(q);
    }
    transaction.commit();
}

// Writes the whole favourite, including fields that were never loaded: a note that was not
// selected is absent and would be stored as NULL over the existing one. Load it with all texts
// first, or use the partial update for single fields.
void KestrovaDB::updateFavorite(const Favorite &favorite)
{
    QSqlQuery q = query(g_updateFavoriteQuery);
    bind(q, favorite);
    exec(q);
}

// Updates only the columns whose field in data is present. It makes two passes over the same
// conditions, first for the SET list and then for the values, so a new field must be added to
// both. At least one field has to be present, since SQL does not allow an empty SET list.
void KestrovaDB::updateFavorite(const QUuid &uuid, const UpdateFavoriteData &data)
{
    QStringList clauses;
    if (data.timeOfChange)
        clauses << QStringLiteral("timeOfChange=:timeOfChange");
    if (data.startSectionCode)
        clauses << QStringLiteral("startSectionCode=:startSectionCode");
    if (data.startSectionIndex)
        clauses << QStringLiteral("startSectionIndex=:startSectionIndex");
    if (data.endSectionCode)
        clauses << QStringLiteral("endSectionCode=:endSectionCode");
    if (data.endSectionIndex)
        clauses << QStringLiteral("endSectionIndex=:endSectionIndex");
    if (data.catalogUuid)
        clauses << QStringLiteral("catalogUuid=:catalogUuid");
    if (data.title)
        clauses << QStringLiteral("title=:title");
    if (data.note)
        clauses << QStringLiteral("note=:note");

    // The clauses contain placeholders only and the values are bound below. With a time and a
    // title set, this reads "SET timeOfChange=:timeOfChange,title=:title WHERE uuid='...'".
    QSqlQuery q = query(QStringLiteral("UPDATE Favorites SET ") + clauses.join(QLatin1Char(','))
                        + QStringLiteral(" WHERE uuid='%1'").arg(uuidText(uuid)));
    if (data.timeOfChange)
        q.bindValue(QStringLiteral(":timeOfChange"), *data.timeOfChange);
    if (data.startSectionCode)
        q.bindValue(QStringLiteral(":startSectionCode"), textValue(*data.startSectionCode));
    if (data.startSectionIndex)
        q.bindValue(QStringLiteral(":startSectionIndex"), indexValue(*data.startSectionIndex));
    if (data.endSectionCode)
        q.bindValue(QStringLiteral(":endSectionCode"), textValue(*data.endSectionCode));
    if (data.endSectionIndex)
        q.bindValue(QStringLiteral(":endSectionIndex"), indexValue(*data.endSectionIndex));
    // Present and null are different things here: an absent field leaves the folder alone, while a
    // present null uuid writes NULL and takes the favourite out of its folder.
    if (data.catalogUuid)
        q.bindValue(QStringLiteral(":catalogUuid"), uuidValue(*data.catalogUuid));
    if (data.title)
        q.bindValue(QStringLiteral(":title"), textValue(*data.title));
    if (data.note)
        q.bindValue(QStringLiteral(":note"), textValue(*data.note));
    exec(q);
}

// Deleting a uuid that has no row is no error. The sync journal is not written here.
void KestrovaDB::deleteFavorite(const QUuid &uuid)
{
    exec(QStringLiteral("DELETE FROM Favorites WHERE uuid='%1'").arg(uuidText(uuid)));
}

// An empty list throws in joinQuotedUuids before any SQL runs.
void KestrovaDB::deleteFavorites(const std::vector<QUuid> &uuids)
{
    QString sql = QStringLiteral("DELETE FROM Favorites WHERE uuid IN(");
    joinQuotedUuids(sql, uuids);
    exec(sql + QLatin1Char(')'));
}

// Binds all columns for both the insert and the full update, by name, so the different order of
// the two statements does not matter.
void KestrovaDB::bind(QSqlQuery &query, const Favorite &favorite) const
{
    const SelectedPosition &start = favorite.startSelectedPosition();
    const SelectedPosition &end = favorite.endSelectedPosition();
    // A favourite loaded without the slugs has none to write. Refusing it here keeps an update
    // from wiping the stored slugs. Title, note and text have no such check and become NULL when
    // absent.
    if (!start.sectionSlug() || !end.sectionSlug())
        throw Exception("Не удалось добавить избранное: ERROR 0xA7B41495");
    query.bindValue(QStringLiteral(":uuid"), uuidValue(favorite.uuid()));
    query.bindValue(QStringLiteral(":catalogUuid"), uuidValue(favorite.folderUuid()));
    query.bindValue(QStringLiteral(":bookId"), favorite.bookId());
    query.bindValue(QStringLiteral(":language"), static_cast<int>(favorite.language()));
    query.bindValue(QStringLiteral(":startSectionSlug"), textValue(*start.sectionSlug()));
    query.bindValue(QStringLiteral(":startSectionCode"), textValue(start.sectionCode()));
    query.bindValue(QStringLiteral(":startSectionIndex"), indexValue(start.sectionIndex()));
    query.bindValue(QStringLiteral(":startOffset"), start.offset());
    query.bindValue(QStringLiteral(":endSectionSlug"), textValue(*end.sectionSlug()));
    query.bindValue(QStringLiteral(":endSectionCode"), textValue(end.sectionCode()));
    query.bindValue(QStringLiteral(":endSectionIndex"), indexValue(end.sectionIndex()));
    query.bindValue(QStringLiteral(":endOffset"), end.offset());
    query.bindValue(QStringLiteral(":title"), textValue(favorite.title()));
    query.bindValue(QStringLiteral(":note"), textValue(favorite.note()));
    query.bindValue(QStringLiteral(":favoriteText"), textValue(favorite.favoriteText()));
    query.bindValue(QStringLiteral(":timeOfChange"), favorite.timeOfChange());
}

// Builds a favourite from a row that starts with g_favoritePositionColumns. The flags must be the
// ones the select was built with, since they decide which further columns are looked up by name.
std::shared_ptr<Favorite> KestrovaDB::createFavorite(const QSqlQuery &query, SelectFavorites flags) const
{
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(readUuid(query, 0));
    favorite->setFolderUuid(readUuid(query, 1));
    readPosition(query, 2, favorite->startSelectedPosition());
    readPosition(query, 5, favorite->endSelectedPosition());
    favorite->setBookId(query.value(8).toInt());
    favorite->setLanguage(static_cast<KestrovaConstants::Language>(query.value(9).toInt()));
    favorite->setTimeOfChange(query.value(10).toLongLong());
    readFavoriteColumns(query, *favorite, flags);
    return favorite;
}

// Variant for g_favoritesByBookQuery, where the book and language are fixed by the WHERE clause
// and not selected. The time of change therefore sits at column 8, right after the end position.
// Slugs and texts stay unread, so the result cannot go straight into updateFavorite.
std::shared_ptr<Favorite> KestrovaDB::createFavorite(const QSqlQuery &query, int bookId,
                                                     KestrovaConstants::Language language) const
{
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(readUuid(query, 0));
    favorite->setFolderUuid(readUuid(query, 1));
    favorite->setBookId(bookId);
    favorite->setLanguage(language);
    readPosition(query, 2, favorite->startSelectedPosition());
    readPosition(query, 5, favorite->endSelectedPosition());
    favorite->setTimeOfChange(query.value(8).toLongLong());
    return favorite;
}

// ---- Sync journal ----

FavoriteTimeOfChangeInfoMap KestrovaDB::selectFavoriteFoldersTimeOfChangeInfo()
{
    return selectFavoriteTimeOfChangeInfo(g_foldersTable);
}

FavoriteTimeOfChangeInfoMap KestrovaDB::selectFavoritesTimeOfChangeInfo()
{
    return selectFavoriteTimeOfChangeInfo(g_favoritesTable);
}

// Reads uuid and time of change for a whole table without building full objects. The table must be
// one of the constants above, as its name is pasted into the SQL.
FavoriteTimeOfChangeInfoMap KestrovaDB::selectFavoriteTimeOfChangeInfo(const QString &table)
{
    QSqlQuery q = exec(QStringLiteral("SELECT uuid, timeOfChange FROM ") + table, true);
    FavoriteTimeOfChangeInfoMap infos;
    while (Rows::next(*this, q)) {
        // The uuid is the key of the map, so a value that does not parse ends the whole read
        // instead of putting an entry under the null uuid.
        const QUuid uuid = requiredUuid(q.value(0));
        infos.insert_or_assign(uuid, FavoriteTimeOfChangeInfo(uuid, q.value(1).toLongLong()));
    }
    return infos;
}

std::vector<FavoriteItemSync> KestrovaDB::selectFavoriteFoldersToSync()
{
    return selectFavoriteItemsToSync(g_foldersToSyncTable);
}

std::vector<FavoriteItemSync> KestrovaDB::selectFavoritesToSync()
{
    return selectFavoriteItemsToSync(g_favoritesToSyncTable);
}

// Reads all pending entries of one journal table, each a uuid with the action stored for it. The
// entries stay in the table until deleteFavoriteItemsToSync removes them.
std::vector<FavoriteItemSync> KestrovaDB::selectFavoriteItemsToSync(const QString &table)
{
    QSqlQuery q = exec(QStringLiteral("SELECT itemUuid, action FROM ") + table, true);
    std::vector<FavoriteItemSync> items;
    while (Rows::next(*this, q)) {
        const QUuid uuid = requiredUuid(q.value(0));
        // Counterpart of actionToVariant used in bind(), so the stored form of an action is known
        // only to FavoriteItemSync.
        items.emplace_back(uuid, FavoriteItemSync::actionFromVariant(q.value(1)));
    }
    return items;
}

void KestrovaDB::upsertFavoriteFoldersToSync(const std::vector<FavoriteItemSync> &items)
{
    upsertFavoriteItemsToSync(g_foldersToSyncTable, items);
}

void KestrovaDB::upsertFavoriteFoldersToSync(const std::vector<std::shared_ptr<const FavoriteFolder>> &folders,
                                             FavoriteSyncAction action)
{
    upsertFavoriteItemsToSync(g_foldersToSyncTable, syncItems(folders, action));
}

void KestrovaDB::upsertFavoriteFoldersToSync(const std::vector<QUuid> &uuids, FavoriteSyncAction action)
{
    upsertFavoriteItemsToSync(g_foldersToSyncTable, syncItems(uuids, action));
}

void KestrovaDB::upsertFavoritesToSync(const std::vector<FavoriteItemSync> &items)
{
    upsertFavoriteItemsToSync(g_favoritesToSyncTable, items);
}

void KestrovaDB::upsertFavoritesToSync(const std::vector<std::shared_ptr<const Favorite>> &favorites,
                                       FavoriteSyncAction action)
{
    upsertFavoriteItemsToSync(g_favoritesToSyncTable, syncItems(favorites, action));
}

void KestrovaDB::upsertFavoritesToSync(const std::vector<std::shared_ptr<Favorite>> &favorites,
                                       FavoriteSyncAction action)
{
    upsertFavoriteItemsToSync(g_favoritesToSyncTable, syncItems(favorites, action));
}

void KestrovaDB::upsertFavoritesToSync(const std::vector<QUuid> &uuids, FavoriteSyncAction action)
{
    upsertFavoriteItemsToSync(g_favoritesToSyncTable, syncItems(uuids, action));
}

// All the list overloads end here, with only the table differing. One statement is prepared and
// bound again per item inside a single transaction; an empty list writes nothing.
void KestrovaDB::upsertFavoriteItemsToSync(const QString &table, const std::vector<FavoriteItemSync> &items)
{
    MassQueryTransaction transaction(shared_from_this(), "upsertFavoriteItemsToSync");
    QSqlQuery q = query(getUpsertFavoriteItemsToSyncQuery(table));
    for (const FavoriteItemSync &item : items) {
        bind(q, item);
        if (!q.exec())
            transaction.throwError(q);
    }
    transaction.commit();
}

void KestrovaDB::upsertFavoriteFolderToSync(const FavoriteItemSync &item)
{
    upsertFavoriteItemToSync(g_foldersToSyncTable, item);
}

void KestrovaDB::upsertFavoriteToSync(const FavoriteItemSync &item)
{
    upsertFavoriteItemToSync(g_favoritesToSyncTable, item);
}

void KestrovaDB::upsertFavoriteToSync(const Favorite &favorite, FavoriteSyncAction action)
{
    upsertFavoriteItemToSync(g_favoritesToSyncTable, FavoriteItemSync(favorite.uuid(), action));
}

// Writes a single entry without opening a transaction of its own, using the same upsert statement
// as the list version.
void KestrovaDB::upsertFavoriteItemToSync(const QString &table, const FavoriteItemSync &item)
{
    QSqlQuery q = query(getUpsertFavoriteItemsToSyncQuery(table));
    bind(q, item);
    exec(q);
}

void KestrovaDB::journalFavoriteFolderChange(const QUuid &uuid)
{
    journalFavoriteItemChange(g_foldersToSyncTable, uuid);
}

void KestrovaDB::journalFavoriteChange(const QUuid &uuid)
{
    journalFavoriteItemChange(g_favoritesToSyncTable, uuid);
}

// Records that an item changed unless the journal already holds an entry for it. OR IGNORE drops
// the new row when it would break a uniqueness constraint, so the action already waiting is kept.
// That relies on itemUuid being unique in the journal tables; the upsert methods are the way to
// replace an action.
void KestrovaDB::journalFavoriteItemChange(const QString &table, const QUuid &uuid)
{
    QSqlQuery q = query(QStringLiteral("INSERT OR IGNORE INTO %1 (itemUuid, action) VALUES (:itemUuid, :action)")
                            .arg(table));
    bind(q, FavoriteItemSync(uuid, FavoriteSyncAction::Change));
    exec(q);
}

void KestrovaDB::turnFavoriteFoldersToSyncIntoChanges(const std::vector<FavoriteItemSync> &items)
{
    turnFavoriteItemsToSyncIntoChanges(g_foldersToSyncTable, items);
}

void KestrovaDB::turnFavoritesToSyncIntoChanges(const std::vector<FavoriteItemSync> &items)
{
    turnFavoriteItemsToSyncIntoChanges(g_favoritesToSyncTable, items);
}

// Sets the action of the given entries to Change. The condition includes the action the caller
// read, so an entry that has since received another action is not matched and keeps it.
void KestrovaDB::turnFavoriteItemsToSyncIntoChanges(const QString &table, const std::vector<FavoriteItemSync> &items)
{
    QSqlQuery q = query(QStringLiteral("UPDATE %1 SET action=:change WHERE itemUuid=:itemUuid AND action=:action")
                            .arg(table));
    DBTransaction transaction(shared_from_this());
    for (const FavoriteItemSync &item : items) {
        bind(q, item);
        // bind() has set :itemUuid and :action, the old action; :change is the new one. It goes
        // through actionToVariant to be stored in the same form as bind() stores actions.
        q.bindValue(QStringLiteral(":change"),
                    FavoriteItemSync(item.itemUuid(), FavoriteSyncAction::Change).actionToVariant());
        exec(q);
    }
    transaction.commit();
}

void KestrovaDB::deleteFavoriteFoldersToSync(const std::vector<FavoriteItemSync> &items)
{
    deleteFavoriteItemsToSync(g_foldersToSyncTable, items);
}

void KestrovaDB::deleteFavoritesToSync(const std::vector<FavoriteItemSync> &items)
{
    deleteFavoriteItemsToSync(g_favoritesToSyncTable, items);
}

// Removes journal entries after they have been dealt with. Uuid and action must both match: if an
// item was given a different action after the list was read, its entry stays for the next round
// instead of being lost.
void KestrovaDB::deleteFavoriteItemsToSync(const QString &table, const std::vector<FavoriteItemSync> &items)
{
    QSqlQuery q = query(QStringLiteral("DELETE FROM %1 WHERE itemUuid=:itemUuid AND action=:action").arg(table));
    DBTransaction transaction(shared_from_this());
    for (const FavoriteItemSync &item : items) {
        bind(q, item);
        exec(q);
    }
    transaction.commit();
}

// itemUuid is the key and action the value to store. The generated SQL has to use the placeholders
// :itemUuid and :action, because bind() sets exactly those.
QString KestrovaDB::getUpsertFavoriteItemsToSyncQuery(const QString &table) const
{
    return createUpsertQuery(table, QStringLiteral("itemUuid"), {QStringLiteral("action")}, {});
}

// Shared by the upsert, insert, update and delete statements of the journal, which therefore all
// use these two placeholder names.
void KestrovaDB::bind(QSqlQuery &query, const FavoriteItemSync &item) const
{
    query.bindValue(QStringLiteral(":itemUuid"), uuidText(item.itemUuid()));
    query.bindValue(QStringLiteral(":action"), item.actionToVariant());
}

void KestrovaDB::deleteAllFavorites()
{
    qInfo("Удаление всего избранного");
    // One transaction covers the four tables and the two sync settings, so that commit() comes
    // only after every step has gone through.
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    exec(q, QStringLiteral("DELETE FROM Favorites"));
    exec(q, QStringLiteral("DELETE FROM FavoritesCatalog"));
    // The journals are emptied too. Entries left behind would refer to favourites and folders that
    // no longer exist, and with them gone the deletion itself is not journalled either.
    exec(q, QStringLiteral("DELETE FROM FavoritesToSync"));
    exec(q, QStringLiteral("DELETE FROM FavoritesCatalogToSync"));
    setFavoritesSyncTime(qint64(0));
    setNeedFavoritesSync(false);
    transaction.commit();
}

// ---- Favourites queries by book, folder and text ----

namespace {

// A template: %1 takes the book and %2 the language. It ends inside the WHERE clause, so a caller
// can append further AND conditions. Its columns are read by index in the createFavorite overload
// that takes book and language.
const QString g_favoritesByBookQuery = QStringLiteral(
    "SELECT uuid, catalogUuid, startSectionCode, startSectionIndex, startOffset, endSectionCode, endSectionIndex, "
    "endOffset, timeOfChange FROM Favorites WHERE bookId = %1 AND language = %2");

// Codes bound per statement: under the smallest limit SQLite has had on bound parameters (999 before 3.32,
// 32766 since, 250000 in Debian's build), and few enough that their placeholders stay cheap: Qt gives each
// one a name, and SQLite looks every name up among the statement's earlier ones.
constexpr qsizetype g_codesPerStatement = 500;

// Title, note and favourite text of one row of the text search.
struct FavoriteTexts
{
    QString title;
    QString note;
    QString favoriteText;
};

// Reads the single number of a COUNT or EXISTS query. Such queries give a row even when nothing
// matches, so a missing row throws with the caller's error text.
int readCount(const Database &db, QSqlQuery &query, const char *error)
{
    if (!Rows::next(db, query))
        throw Exception(error);
    return query.value(0).toInt();
}

} // namespace

std::vector<std::shared_ptr<Favorite>> KestrovaDB::selectFavorites(int bookId, KestrovaConstants::Language language)
{
    // The first arg() replaces %1, the lowest marker, and the second %2, so the order is book and
    // then language.
    QSqlQuery q = exec(g_favoritesByBookQuery.arg(bookId).arg(int(language)), true);
    std::vector<std::shared_ptr<Favorite>> favorites;
    while (Rows::next(*this, q))
        favorites.push_back(createFavorite(q, bookId, language));
    return favorites;
}

// Returns the favourites that start in a section or anywhere below it. It loads the section tree,
// collects the codes of the subtree, keeps those that occur as a start code, and selects by these
// in batches. Only the start position counts: a favourite that merely ends in the subtree is not
// found.
std::vector<std::shared_ptr<Favorite>> KestrovaDB::selectFavorites(int bookId, KestrovaConstants::Language language,
                                                                   const QString &sectionCode)
{
    // The book's tree is read once and walked here: a children query per section scans the book's sections
    // each time, which adds up to over a second for a book of a few thousand sections.
    std::vector<QString> topCodes;
    // Maps a parent code to the codes of its direct children. A section without children has no
    // key here.
    std::unordered_map<QString, std::vector<QString>> childCodes;
    {
        QSqlQuery q = exec(
            QStringLiteral("SELECT code, parentCode FROM %1 WHERE bookId=%2").arg(sectionsTable(language)).arg(bookId),
            true);
        while (Rows::next(*this, q)) {
            if (q.isNull(1))
                topCodes.push_back(q.value(0).toString());
            else
                childCodes[q.value(1).toString()].push_back(q.value(0).toString());
        }
    }
    // As in the children queries, only NULL marks the top: a section whose parent is stored as an empty text
    // hangs under no section.
    const auto childrenOf = [&](const QString &code) -> const std::vector<QString> * {
        // An empty code stands for the root above the top sections, so an empty sectionCode makes
        // the walk cover everything that hangs under it.
        if (code.isEmpty())
            return &topCodes;
        // find() is used because operator[] would add an empty entry for each leaf. The returned
        // pointer stays valid since the map is not changed during the walk.
        const auto found = childCodes.find(code);
        return found == childCodes.cend() ? nullptr : &found->second;
    };

    // Every code of the subtree. A section reached twice can only be one that is its own descendant:
    // the tree comes from imported data, so such a loop is refused instead of walked for ever.
    std::set<QString> codes;
    // A stack of codes still to visit. With A the parent of B and C, starting at A collects A,
    // pushes B and C, then takes C and B. The order of the visits does not matter, because the
    // codes end up in a sorted set.
    std::vector<QString> pending{sectionCode};
    while (!pending.empty()) {
        const QString code = std::move(pending.back());
        pending.pop_back();
        // The code is recorded before its children are pushed, so a loop A, B, A is caught when A
        // comes up the second time.
        if (!codes.insert(code).second)
            throw Exception("Section tree has a cycle ERROR 0x5468FF88");
        if (const std::vector<QString> *children = childrenOf(code))
            pending.insert(pending.end(), children->cbegin(), children->cend());
    }

    // Only the codes some favourite of the edition starts on can match, so only those are bound: a big
    // book's whole tree would cost far more in placeholders than the walk. The select still does the matching.
    std::unordered_set<QString> startCodes;
    {
        QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT startSectionCode FROM Favorites WHERE bookId = %1 AND "
                                          "language = %2")
                               .arg(bookId)
                               .arg(int(language)),
                           true);
        while (Rows::next(*this, q))
            startCodes.insert(q.value(0).toString());
    }
    QList<QString> codeList;
    // Keeps the sorted order of the set and its distinctness. A code that matches no favourite is
    // dropped; if none remain, the loop below runs no query and the result is empty.
    for (const QString &code : codes) {
        if (startCodes.count(code))
            codeList << code;
    }

    const QString head =
        g_favoritesByBookQuery.arg(bookId).arg(int(language)) + QStringLiteral(" AND startSectionCode IN(");
    std::vector<std::shared_ptr<Favorite>> favorites;
    // 1200 codes make three statements, with 500, 500 and 200 codes; mid() stops at the end of the
    // list. Each favourite has one start code and the codes are distinct, so no favourite is
    // returned by two batches.
    for (qsizetype first = 0; first < codeList.size(); first += g_codesPerStatement) {
        const QList<QString> chunk = codeList.mid(first, g_codesPerStatement);
        QString sql = head;
        // The text and the bindings are made from the same chunk and must stay in step. The
        // opening parenthesis comes from head, the closing one is added below.
        joinQuotedStrings(sql, chunk);
        sql += QLatin1Char(')');
        QSqlQuery q = query(sql, true);
        bindQuotedStrings(q, chunk);
        exec(q);
        while (Rows::next(*this, q))
            favorites.push_back(createFavorite(q, bookId, language));
    }
    return favorites;
}

// Finds favourites whose title, note or text contains the given text. The language only selects
// how texts are normalized: favourites of all languages are searched. Matching happens on three
// text columns first, and the remaining fields are then loaded for the hits alone.
std::vector<std::shared_ptr<Favorite>> KestrovaDB::selectFavorites(KestrovaConstants::Language language,
                                                                   const DBNormalizedText &text)
{
    QSqlQuery q = exec(QStringLiteral("SELECT uuid, title, note, favoriteText FROM Favorites"), true);
    text.normalize(language);
    const auto contains = [&](const QString &value) {
        // Normalizes each stored value with the same language as the search text, so the
        // comparison itself can be exact. An empty normalized search text is found at index 0 and
        // matches every favourite.
        return KestrovaText::normalizeText(language, value).indexOf(text.text, 0, Qt::CaseSensitive) != -1;
    };
    std::vector<QUuid> uuids;
    std::map<QUuid, FavoriteTexts> texts;
    while (Rows::next(*this, q)) {
        FavoriteTexts row{q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
        if (!contains(row.title) && !contains(row.note) && !contains(row.favoriteText))
            continue;
        const QUuid uuid = readUuid(q, 0);
        uuids.push_back(uuid);
        // The texts are kept for the hits, so the second select does not have to read them again.
        // They are moved, so row must not be used after this.
        texts.insert_or_assign(uuid, std::move(row));
    }
    if (uuids.empty())
        return {};

    // Empty flags leave slugs and texts out. The result follows the order of this select and not
    // that of uuids, hence the lookup by uuid below.
    std::vector<std::shared_ptr<Favorite>> favorites = selectFavorites(uuids, SelectFavorites());
    for (const auto &favorite : favorites) {
        const auto found = texts.find(favorite->uuid());
        // The select was limited to uuids taken from this map, so a favourite without an entry
        // means the two reads disagree, and it is not returned half filled.
        if (found == texts.cend())
            throw Exception("ERROR 0x91238516");
        favorite->setTitle(found->second.title);
        favorite->setNote(found->second.note);
        favorite->setFavoriteText(found->second.favoriteText);
    }
    return favorites;
}

// Returns partly filled favourites that carry only the uuid and the two slugs. They satisfy the
// slug check in bind(), so passing one to updateFavorite would overwrite the other columns with
// unset values.
std::vector<std::shared_ptr<Favorite>> KestrovaDB::selectFavoritesSlugs(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT uuid, startSectionSlug, endSectionSlug FROM Favorites WHERE bookId = %1 "
                                      "AND language = %2")
                           .arg(bookId)
                           .arg(int(language)),
                       true);
    std::vector<std::shared_ptr<Favorite>> favorites;
    while (Rows::next(*this, q)) {
        auto favorite = std::make_shared<Favorite>();
        favorite->setUuid(readUuid(q, 0));
        favorite->startSelectedPosition().setSectionSlug(q.value(1).toString());
        favorite->endSelectedPosition().setSectionSlug(q.value(2).toString());
        favorites.push_back(std::move(favorite));
    }
    return favorites;
}

// Counts favourites of all books and languages, including those in no folder.
int KestrovaDB::selectFavoritesCount()
{
    QSqlQuery q = exec(QStringLiteral("SELECT COUNT(*) FROM Favorites"));
    return readCount(*this, q, "ERROR 0x8579FF44");
}

int KestrovaDB::selectFavoritesCount(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT COUNT(*) FROM Favorites WHERE bookId=%1 AND language=%2").arg(bookId).arg(int(language)));
    return readCount(*this, q, "ERROR 0x8579FF43");
}

std::vector<QUuid> KestrovaDB::selectFavoriteUuidsByFolder(const QUuid &folderUuid)
{
    // Same folder condition as the folder's favourites select, so the three agree on "no folder".
    QSqlQuery q = exec(QStringLiteral("SELECT uuid FROM Favorites WHERE ")
                           + parentCondition(QStringLiteral("catalogUuid"), folderUuid),
                       true);
    std::vector<QUuid> uuids;
    while (Rows::next(*this, q))
        uuids.push_back(readUuid(q, 0));
    return uuids;
}

// Counts only favourites directly in the folder, not in its subfolders. The null uuid counts those
// in no folder.
int KestrovaDB::selectFavoritesCountInFolder(const QUuid &folderUuid)
{
    QSqlQuery q = exec(QStringLiteral("SELECT COUNT(*) FROM Favorites WHERE ")
                           + parentCondition(QStringLiteral("catalogUuid"), folderUuid),
                       true);
    return readCount(*this, q, "ERROR 0x85794912");
}

bool KestrovaDB::hasFavoriteInFolder(const QUuid &folderUuid)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT EXISTS(SELECT * FROM Favorites WHERE catalogUuid='%1')").arg(uuidText(folderUuid)));
    return readCount(*this, q, "ERROR 0x8579FAA1") != 0;
}

// Returns the categories of all books with a favourite in the language, together with every
// ancestor, so that a category tree can show the path down to them. The parent links are loaded
// once and then followed in memory.
std::unordered_set<int> KestrovaDB::selectCategoriesWithFavorites(KestrovaConstants::Language language)
{
    // The parent is kept as a QVariant because NULL marks a root category and would be lost as an
    // int.
    std::unordered_map<int, QVariant> parents;
    {
        QSqlQuery q = exec(QStringLiteral("SELECT id, parentId FROM Categories"), true);
        while (Rows::next(*this, q))
            parents.emplace(q.value(0).toInt(), q.value(1));
    }

    // DISTINCT matters because the joins give one row per favourite and category, so a book with
    // ten favourites would repeat each of its categories ten times.
    QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT c.id as categoryId, c.parentId as parentCategoryId FROM "
                                      "Categories c JOIN BookBaseCategories bbc ON bbc.categoryId=c.id JOIN Favorites f "
                                      "ON f.bookId=bbc.bookId WHERE f.language=%1")
                           .arg(int(language)),
                       true);
    std::unordered_set<int> categories;
    categories.max_load_factor(1.0f);
    while (Rows::next(*this, q)) {
        const int id = q.value(0).toInt();
        // A category already in the set came with all its ancestors.
        if (!categories.insert(id).second)
            continue;
        // Holds only the current chain, whereas categories grows over all rows. For 5 with parent
        // 6 and 6 with parent 5, the second 5 is found here and refused. This test has to come
        // before the one on categories, which also contains 5 and would end the walk silently.
        std::unordered_set<int> walked{id};
        QVariant parent = q.value(1);
        while (!parent.isNull()) {
            const int parentId = parent.toInt();
            // The catalogue comes from the web service: a parent chain that returns to itself is refused.
            if (!walked.insert(parentId).second)
                throw Exception("Category tree has a cycle ERROR 0x5468FF87");
            // The rest of the chain was added by an earlier row. If 7, 3, 1 are in the set and 8
            // also has parent 3, only 8 is new and the walk ends at 3.
            if (!categories.insert(parentId).second)
                break;
            const auto found = parents.find(parentId);
            // A parent id without a category row breaks the chain before its root, so the call
            // fails instead of returning a partial path.
            if (found == parents.cend())
                throw Exception("ERROR 0x5468FF86");
            parent = found->second;
        }
    }
    return categories;
}

// The query gives one row per favourite; the set reduces them to distinct books.
std::unordered_set<int> KestrovaDB::selectBooksWithFavorites(KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT bookId FROM Favorites WHERE language=") + QString::number(int(language)),
                       true);
    std::unordered_set<int> books;
    books.max_load_factor(1.0f);
    while (Rows::next(*this, q))
        books.insert(q.value(0).toInt());
    return books;
}

// Returns the codes of sections where favourites of the book start, plus the sections above them.
// If C lies under B and B under A, a favourite in C yields C, B and A; a second one in D under B
// adds only D. Rows with a NULL or empty start code add nothing.
QStringList KestrovaDB::selectStartSectionCodesWithFavorites(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT startSectionCode FROM Favorites WHERE bookId = %1 AND "
                                      "language = %2")
                           .arg(bookId)
                           .arg(int(language)),
                       true);
    std::unordered_set<QString> codes;
    while (Rows::next(*this, q)) {
        const QString startCode = q.value(0).toString();
        QString code = startCode;
        // Stops at the first code already collected: its ancestors are in, and a loop ends there too.
        while (!code.isEmpty()) {
            if (!codes.insert(code).second)
                break;
            bool found = false;
            // Moves one level up; an empty code ends the walk. The current code was inserted
            // before this lookup, so it stays in the result even when its section is not found.
            code = selectParentSection(code, language, &found);
            if (!found) {
                // Logs the code stored with the favourite, not the one that failed, because the
                // walk may already be several levels above it.
                qWarning("selectStartSectionCodesWithFavorites: section not found(bookId=%d code=\"%s\" language=%d)",
                         bookId, qUtf8Printable(startCode), int(language));
            }
        }
    }
    QStringList result;
    result.reserve(qsizetype(codes.size()));
    // The codes come out of a hash set, so callers must not rely on their order.
    for (const QString &code : codes)
        result << code;
    return result;
}
