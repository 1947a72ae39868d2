/*
 * Stores, reads and deletes books in a SQLite database: a language-independent base record with
 * its reference lists, and per-language info, sections, parts and covers kept in tables chosen by
 * language. Helpers in the unnamed namespaces build SQL fragments and turn rows into objects by
 * column position, so a select and its reader must change together. Text from callers is bound as
 * a value, while table names are pasted into the SQL. Writes of several statements run in a
 * transaction. Parts have no book id of their own and are reached through the sections, which
 * fixes the order in which a book is deleted.
 */
#include "database/KestrovaDB.h"

#include "core/Book.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/DataStreamContainers.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/NaturalSort.h"
#include "database/DBException.h"
#include "database/DBTransaction.h"
#include "database/LibraryTables.h"
#include "database/Rows.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMetaType>
#include <QtDebug>

#include <algorithm>
#include <map>

namespace {

using Language = KestrovaConstants::Language;

// Ids that mean "none" are stored as NULL.
QVariant zeroAsNull(int value)
{
    // The null keeps the int type. Reading needs no reverse step, because QVariant::toInt() gives
    // 0 for a NULL column: an archiBookId of 0 is stored as NULL and comes back as 0, while 12 is
    // stored and read as 12.
    return value == 0 ? QVariant(QMetaType::fromType<int>()) : QVariant(value);
}

// Translates at the time of the call, so the message follows the translator installed at that
// moment. The Russian text is also the lookup key in the translation data, and changing it here
// loses its existing translations.
QString sectionNotFoundText()
{
    return QCoreApplication::translate("QApplication", "Раздел книги не найден!");
}

// The five reference lists of a base record, in their fixed order.
struct ReferenceList
{
    // A pointer to member names the vector without tying it to an object: `book.*reference.list`
    // gives that book's own vector, read-only when the book is const, as on insert, and writable
    // when a select fills it.
    std::vector<int> BookBase::*list;
    const char *table;
    // Serves twice: as the column name in the SQL and, with a colon in front, as the name of the
    // placeholder in insertReferencesIds.
    const char *valueColumn;
};

// Insert and select of base records loop over this table, so a new list needs just one entry here
// for both. The deletes don't use it: deleteBookBase and deleteAll spell out the table names
// themselves and must be extended by hand.
const ReferenceList g_referenceLists[] = {
    {&BookBase::authors, "BookBaseAuthors", "authorId"},
    {&BookBase::commentators, "BookBaseCommentators", "commentatorId"},
    {&BookBase::categories, "BookBaseCategories", "categoryId"},
    {&BookBase::relatedBooks, "BookBaseRelatedBooks", "relatedBookId"},
    {&BookBase::otherPublications, "BookBaseOtherPublications", "otherPublicationId"},
};

const QString g_bookIdColumn = QStringLiteral("bookId");

// The order is a contract with g_projectionColumns, since rows are read by position. The table
// must carry the alias bi in the query. A listing may append columns of its own after
// searchMacrosSection, which has index 13; the listing of all categories puts categoryId at 14.
const QString g_bookInfoProjection = QStringLiteral(
    "bi.id, bi.name, bi.shortName, bi.cover, bi.annotation, bi.parentTranslatorId, bi.translatorId, bi.editorId, "
    "bi.publisherId, bi.publishingYear, bi.pagesCount, bi.bookCopies, bi.downloadFiles, bi.searchMacrosSection");

// Where a book-info select puts the id, the run of columns from name to downloadFiles, and
// searchMacrosSection. An id column of -1: the id is the one asked for.
struct BookInfoColumns
{
    // A negative value makes readBookInfo take the id from its bookId argument instead of from the
    // row.
    int id;
    // Start of a run of twelve adjacent columns in the order that readBookInfo reads them, so
    // downloadFiles is found at name + 11.
    int name;
    // Kept apart from the run because a select may put another column between downloadFiles and
    // this one, as selectBookInfoByName does with the id.
    int searchMacrosSection;
};

// For g_bookInfoProjection: id at 0, the run at 1 to 12, searchMacrosSection at 13.
constexpr BookInfoColumns g_projectionColumns{0, 1, 13};
// For selectBookInfo by id, which doesn't select the id: the run is at 0 to 11 and
// searchMacrosSection follows at 12.
constexpr BookInfoColumns g_singleInfoColumns{-1, 0, 12};
// For selectBookInfoByName: the run is at 0 to 11, then comes the id at 12, and
// searchMacrosSection at 13.
constexpr BookInfoColumns g_byNameColumns{12, 0, 13};

QByteArray writeFiles(const std::vector<BookInfo::File> &files)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // QDataStream's encoding depends on its version, which by default follows the Qt in use.
    // Fixing it keeps stored values readable after a Qt upgrade; readFiles must set the same one,
    // and changing the constant affects data already in the database.
    stream.setVersion(g_storedDataStreamVersion);
    stream << files;
    return bytes;
}

// NULL, empty and damaged values all give an empty list.
std::vector<BookInfo::File> readFiles(const QByteArray &bytes)
{
    std::vector<BookInfo::File> files;
    QDataStream stream(bytes);
    stream.setVersion(g_storedDataStreamVersion);
    stream >> files;
    return files;
}

// Builds one book info from the current row, for the three select layouts described by
// BookInfoColumns. The query must already stand on a row. The bookId argument counts only when the
// layout has no id column. The language isn't read from the row, since the table was chosen by it;
// the caller passes it in.
std::shared_ptr<BookInfo> readBookInfo(const QSqlQuery &query, const BookInfoColumns &columns, int bookId,
                                       Language language)
{
    auto info = std::make_shared<BookInfo>();
    info->id = columns.id < 0 ? bookId : query.value(columns.id).toInt();
    info->language = language;
    // From here the columns are taken strictly one after another, so the order of these statements
    // is the order of the select. Swapping two of them would silently mix up fields, because the
    // conversions of QVariant don't fail on a wrong column.
    int column = columns.name;
    info->name = query.value(column++).toString();
    info->shortName = query.value(column++).toString();
    info->cover = query.value(column++).toString();
    info->annotation = query.value(column++).toString();
    info->parentTranslatorId = query.value(column++).toInt();
    info->translatorId = query.value(column++).toInt();
    info->editorId = query.value(column++).toInt();
    info->publisherId = query.value(column++).toInt();
    info->publishingYear = query.value(column++).toInt();
    info->pagesCount = query.value(column++).toInt();
    info->bookCopies = query.value(column++).toInt();
    // Last column of the run, hence no increment; searchMacrosSection is addressed by its own
    // index.
    info->downloadFiles = readFiles(query.value(column).toByteArray());
    info->searchMacrosSection = query.value(columns.searchMacrosSection).toString();
    return info;
}

// Natural order of the short titles as shown, ties by id; the SQL order only feeds the sort.
void sortBooks(std::vector<std::shared_ptr<BookInfo>> &books)
{
    std::stable_sort(books.begin(), books.end(),
                     [](const std::shared_ptr<BookInfo> &a, const std::shared_ptr<BookInfo> &b) {
                         // The id makes the order complete: two books with equal short titles and
                         // the ids 9 and 3 come out as 3, 9 whatever order the rows had. Both
                         // conditions together keep this a strict ordering, as std::stable_sort
                         // requires.
                         const int order = NaturalSort::compare(a->shortName, b->shortName);
                         return order < 0 || (order == 0 && a->id < b->id);
                     });
}

// Common tail of the listings that select g_bookInfoProjection, or the same columns in the same
// order. It consumes the query, passes 0 as the book id because this layout has an id column, and
// returns an empty vector when there are no rows.
std::vector<std::shared_ptr<BookInfo>> readBookInfos(const Database &db, QSqlQuery &query, Language language)
{
    std::vector<std::shared_ptr<BookInfo>> books;
    while (Rows::next(db, query))
        books.push_back(readBookInfo(query, g_projectionColumns, 0, language));
    sortBooks(books);
    return books;
}

// Reads column 0 of the remaining rows and keeps the order of the query, without the natural sort
// that readBookInfos applies. A caller that needs an order must ask for it in the SQL.
std::vector<int> readIds(const Database &db, QSqlQuery &query)
{
    std::vector<int> ids;
    while (Rows::next(db, query))
        ids.push_back(query.value(0).toInt());
    return ids;
}

// A count(*) without GROUP BY gives exactly one row even when nothing matches, so a missing row is
// an error and not a zero. The error text tells the callers apart, though some of them share a
// code.
int readCount(const Database &db, QSqlQuery &query, const char *error)
{
    if (!Rows::next(db, query))
        throw Exception(error);
    return query.value(0).toInt();
}

// " AND bi.id IN(...)" for a given id set; nothing for none.
QString idSetClause(const std::unordered_set<int> *ids)
{
    // A null pointer means no restriction, which is different from an empty set. The count by
    // category handles the empty set before it gets here.
    if (!ids)
        return QString();
    QString clause = QStringLiteral(" AND bi.id IN(");
    joinIds(clause, *ids);
    // The leading " AND" lets the clause be appended straight to a join condition or a WHERE; the
    // query must use the alias bi and put its ORDER BY after the clause.
    return clause + QLatin1Char(')');
}

// The LIKE pattern of the titles that start with a letter; the titles are stored in lower case.
QString letterPattern(const QChar &letter)
{
    // For the letter "B" this gives "b%". Callers may thus pass the upper-case letters returned by
    // selectBookInfoShortNameFirstLetters.
    return QString(letter.toLower()) + QLatin1Char('%');
}

// "parentCode" is followed by this; a code is bound, the top level is NULL.
QString parentClause(const QString &parentCode)
{
    // SQL needs two forms here, because "parentCode=NULL" is never true. With the code "x1" the
    // condition reads "parentCode=?", with an empty code "parentCode IS NULL".
    return parentCode.isEmpty() ? QStringLiteral(" IS NULL") : QStringLiteral("=?");
}

// Counterpart of parentClause and must test the code in the same way: a value bound without its
// marker, or a marker left without a value, breaks the query. As binding goes by position, call it
// before the values of any markers that follow the parent clause.
void bindParent(QSqlQuery &query, const QString &parentCode)
{
    if (!parentCode.isEmpty())
        query.addBindValue(parentCode);
}

// Expects left, right and depth in three adjacent columns that start at the given one.
void readBounds(const QSqlQuery &query, int column, BookSection &section)
{
    section.left = query.value(column).toInt();
    section.right = query.value(column + 1).toInt();
    section.depth = query.value(column + 2).toInt();
}

// slug, name, numberCodeSection, numberCodeChapter, numberCodePoem, numberOtherPoems, title.
void readNamesAndNumbers(const QSqlQuery &query, int column, BookSection &section)
{
    section.slug = query.value(column).toString();
    section.name = query.value(column + 1).toString();
    section.numberCodeSection = query.value(column + 2).toInt();
    section.numberCodeChapter = query.value(column + 3).toInt();
    section.numberCodePoem = query.value(column + 4).toInt();
    section.numberOtherPoems = query.value(column + 5).toInt();
    section.title = query.value(column + 6).toString();
}

// code, parentCode, left, right, depth, [index], then the names and numbers.
std::shared_ptr<BookSection> readSection(const QSqlQuery &query)
{
    // Fixed layout: the bounds take columns 2 to 4, the index 5 and the names and numbers 6 to 12.
    // Further columns may follow; the select over all books appends bookId at 13.
    auto section = std::make_shared<BookSection>();
    section->code = query.value(0).toString();
    section->parentCode = query.value(1).toString();
    readBounds(query, 2, *section);
    section->index = query.value(5).toInt();
    readNamesAndNumbers(query, 6, *section);
    return section;
}

// code, left, right, depth, [index], then the names and numbers; the parent is the one asked for.
std::vector<std::shared_ptr<BookSection>> readChildSections(const Database &db, QSqlQuery &query,
                                                            const QString &parentCode)
{
    std::vector<std::shared_ptr<BookSection>> sections;
    while (Rows::next(db, query)) {
        auto section = std::make_shared<BookSection>();
        section->code = query.value(0).toString();
        // Not selected, since the WHERE clause has already fixed it. That moves the later columns
        // one place to the left compared with readSection.
        section->parentCode = parentCode;
        readBounds(query, 1, *section);
        section->index = query.value(4).toInt();
        readNamesAndNumbers(query, 5, *section);
        sections.push_back(std::move(section));
    }
    return sections;
}

// Ends right after the column name on purpose: parentClause supplies the rest of the condition.
// The columns match readChildSections. The text is a template, so fill in %1 and %2 before adding
// the other clauses.
const QString g_childSectionsHead = QStringLiteral(
    "SELECT code, left, right, depth, [index], slug, name, numberCodeSection, numberCodeChapter, numberCodePoem, "
    "numberOtherPoems, title FROM %1 WHERE bookId=%2 AND parentCode");

// The index decides and left breaks ties. INDEX is a keyword in SQL, hence the brackets.
const QString g_sectionOrder = QStringLiteral(" ORDER BY [index] ASC, [left] ASC");

// Needs the format in column 0 and the bytes in column 1. The format is stored as the number of
// its enumerator, so renumbering ImageFormat would change the meaning of images already stored;
// the cast itself checks nothing.
std::pair<KestrovaDB::ImageFormat, QByteArray> readImage(const QSqlQuery &query)
{
    return {static_cast<KestrovaDB::ImageFormat>(query.value(0).toInt()), query.value(1).toByteArray()};
}

} // namespace

// ---- Base records ------------------------------------------------------------------------------------------

void KestrovaDB::insert(const BookBase &book)
{
    // Built once and then reused, which works because the table name doesn't depend on a language.
    static const QString sql =
        createInsertQuery(QStringLiteral("BookBase"),
                          {QStringLiteral("id"), QStringLiteral("archiBookId"), QStringLiteral("isArticle"),
                           QStringLiteral("slug"), QStringLiteral("name"), QStringLiteral("cover"),
                           QStringLiteral("languages")},
                          {});
    // Groups the base row and its reference rows into one unit, committed at the end. The call to
    // shared_from_this() requires that the database object is owned by a std::shared_ptr.
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query(sql);
    q.bindValue(QStringLiteral(":id"), book.id);
    q.bindValue(QStringLiteral(":archiBookId"), zeroAsNull(book.archiBookId));
    q.bindValue(QStringLiteral(":isArticle"), book.isArticle);
    q.bindValue(QStringLiteral(":slug"), book.slug);
    q.bindValue(QStringLiteral(":name"), book.name);
    q.bindValue(QStringLiteral(":cover"), book.cover);
    q.bindValue(QStringLiteral(":languages"), languagesToString(book.languages));
    exec(q);
    // Runs after the base row is written, so that the reference rows point to a record that
    // exists.
    for (const ReferenceList &reference : g_referenceLists) {
        insertReferencesIds(book.*reference.list, QLatin1String(reference.table), g_bookIdColumn, book.id,
                            QLatin1String(reference.valueColumn));
    }
    transaction.commit();
}

// Adds one row per id with a single prepared statement. For table BookBaseAuthors and book 7 the
// SQL is "INSERT INTO BookBaseAuthors (bookId, authorId) VALUES (7, :authorId)". Existing rows are
// left alone, so calling it again for the same book adds to the list and doesn't replace it. It
// opens no transaction; the insert of a base record provides one.
void KestrovaDB::insertReferencesIds(const std::vector<int> &ids, const QString &table, const QString &keyColumn,
                                     int bookId, const QString &valueColumn)
{
    if (ids.empty())
        return;
    const QString placeholder = QLatin1Char(':') + valueColumn;
    // The five arguments go into one arg() call, which replaces the markers in a single pass; text
    // that is put in is not searched for markers again.
    QSqlQuery q = query(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, %5)")
                            .arg(table, keyColumn, valueColumn, QString::number(bookId), placeholder));
    for (int id : ids) {
        // Rebinding the same placeholder replaces its value, so the statement is prepared once and
        // executed for each id.
        q.bindValue(placeholder, id);
        if (!q.exec())
            throwError(q);
    }
}

// Appends to the vector without clearing it, so pass an empty one to get exactly the stored list.
// The select has no ORDER BY, and the order of the ids is therefore not guaranteed to be that of
// insertion.
void KestrovaDB::selectReferencesIds(std::vector<int> &ids, const QString &table, const QString &keyColumn,
                                     int bookId, const QString &valueColumn)
{
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3=%4")
                           .arg(valueColumn, table, keyColumn, QString::number(bookId)),
                       true);
    while (Rows::next(*this, q))
        ids.push_back(q.value(0).toInt());
}

// Removes the reference rows first and the base row last, in one transaction. Info, sections,
// parts and covers are not touched here; deleteBook removes those before it calls this. Deleting
// an id that doesn't exist matches no rows and is not an error in SQL.
void KestrovaDB::deleteBookBase(int id)
{
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    q.setForwardOnly(true);
    const QString number = QString::number(id);
    // The literals end right before the value, and the number is appended as text. The tables are
    // the five of g_referenceLists, plus BookBase, whose key is id and not bookId.
    for (const char *statement :
         {"DELETE FROM BookBaseAuthors WHERE bookId=", "DELETE FROM BookBaseCommentators WHERE bookId=",
          "DELETE FROM BookBaseCategories WHERE bookId=", "DELETE FROM BookBaseRelatedBooks WHERE bookId=",
          "DELETE FROM BookBaseOtherPublications WHERE bookId=", "DELETE FROM BookBase WHERE id="}) {
        exec(q, QLatin1String(statement) + number);
    }
    transaction.commit();
}

// Reads the base row and then the five reference lists with a query each. Throws DBNotFound when
// there is no such record; a record without references gives empty vectors.
std::shared_ptr<BookBase> KestrovaDB::selectBookBase(int id)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT archiBookId, isArticle, slug, name, cover, languages FROM BookBase WHERE id=%1").arg(id),
        true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Book base not found"));
    auto book = std::make_shared<BookBase>();
    book->id = id;
    book->archiBookId = q.value(0).toInt();
    book->isArticle = q.value(1).toBool();
    book->slug = q.value(2).toString();
    book->name = q.value(3).toString();
    book->cover = q.value(4).toString();
    book->languages = languagesFromString(q.value(5).toString());
    // Releases the finished select before the next queries start. The row's values can't be read
    // after this, so the fields are copied first.
    q.finish();
    for (const ReferenceList &reference : g_referenceLists) {
        selectReferencesIds((*book).*reference.list, QLatin1String(reference.table), g_bookIdColumn, id,
                            QLatin1String(reference.valueColumn));
    }
    return book;
}

// Lists the base records of one work; an unknown work gives an empty vector and no exception. The
// reference lists cost five extra queries per book, so leave withReferences off when the lists
// aren't needed: the vectors then stay empty, which does not mean that the book has none.
std::vector<std::shared_ptr<BookBase>> KestrovaDB::selectBookBaseByArchiBook(int archiBookId, bool withReferences)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT id, isArticle, slug, name, cover, languages FROM BookBase WHERE archiBookId=%1")
            .arg(archiBookId),
        true);
    std::vector<std::shared_ptr<BookBase>> books;
    while (Rows::next(*this, q)) {
        auto book = std::make_shared<BookBase>();
        book->id = q.value(0).toInt();
        book->archiBookId = archiBookId;
        book->isArticle = q.value(1).toBool();
        book->slug = q.value(2).toString();
        book->name = q.value(3).toString();
        book->cover = q.value(4).toString();
        book->languages = languagesFromString(q.value(5).toString());
        books.push_back(std::move(book));
    }
    // Done after the loop over the rows has ended, so these selects don't run in the middle of
    // reading the first one.
    if (withReferences) {
        for (const auto &book : books) {
            for (const ReferenceList &reference : g_referenceLists) {
                selectReferencesIds((*book).*reference.list, QLatin1String(reference.table), g_bookIdColumn,
                                    book->id, QLatin1String(reference.valueColumn));
            }
        }
    }
    return books;
}

// Throws when the record is missing; a record whose cover is NULL or empty gives an empty string.
QString KestrovaDB::selectBookBaseCover(int id)
{
    QSqlQuery q = exec(QStringLiteral("SELECT cover FROM BookBase WHERE id=%1").arg(id), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Book base not found"));
    return q.value(0).toString();
}

bool KestrovaDB::selectBookBaseExists(int id)
{
    QSqlQuery q = exec(QStringLiteral("SELECT EXISTS(SELECT * FROM BookBase WHERE id=%1)").arg(id), true);
    // EXISTS yields one row holding 0 or 1, so having no row means that the query failed to
    // deliver, not that the book is absent.
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x85796542");
    return q.value(0).toInt() != 0;
}

std::vector<int> KestrovaDB::selectBookBaseIds()
{
    QSqlQuery q = exec(QStringLiteral("SELECT id FROM BookBase"), true);
    return readIds(*this, q);
}

// Gives the same ids as selectBookBaseIds, but as a hash set for quick membership tests and
// without an order.
std::unordered_set<int> KestrovaDB::selectBookBaseIdsMap()
{
    QSqlQuery q = exec(QStringLiteral("SELECT id FROM BookBase"), true);
    std::unordered_set<int> ids;
    while (Rows::next(*this, q))
        ids.insert(q.value(0).toInt());
    return ids;
}

// Counts the books of a work that have a section with this slug in at least one language. The ids
// are gathered over the section tables of the languages and counted at the end, because adding up
// the counts per language would count a translated book several times.
int KestrovaDB::selectArchiBookCount(int archiBookId, const QString &sectionSlug)
{
    // Also absorbs repeats within a language, where two sections of one book share the slug. With
    // books 4 and 9 found in one language and 9 in another, the result is 2 and not 3.
    std::set<int> ids;
    for (Language language : KestrovaConstants::getAllLanguages()) {
        // The slug comes from a page address: bound, never pasted.
        QSqlQuery q = query(QStringLiteral("SELECT b.id FROM BookBase b INNER JOIN %1 s ON b.archiBookId=%2 AND "
                                           "b.id=s.bookId AND s.slug=?")
                                .arg(sectionsTable(language))
                                .arg(archiBookId),
                            true);
        q.addBindValue(sectionSlug);
        exec(q);
        while (Rows::next(*this, q))
            ids.insert(q.value(0).toInt());
    }
    return static_cast<int>(ids.size());
}

// Counts the books of a work that have a section in at least one language. DISTINCT keeps the
// result to one row per book and language instead of one per section; the set then removes repeats
// between languages.
int KestrovaDB::selectArchiBookCount(int archiBookId)
{
    std::set<int> ids;
    for (Language language : KestrovaConstants::getAllLanguages()) {
        QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT b.id FROM BookBase b INNER JOIN %1 s ON b.archiBookId=%2 "
                                          "AND b.id=s.bookId")
                               .arg(sectionsTable(language))
                               .arg(archiBookId),
                           true);
        while (Rows::next(*this, q))
            ids.insert(q.value(0).toInt());
    }
    return static_cast<int>(ids.size());
}

// Puts a semicolon after each code, the last one included, so two languages give the form "a;b;".
// languagesFromString relies on this separator, and a short code must not contain it.
QString KestrovaDB::languagesToString(const std::vector<KestrovaConstants::Language> &languages) const
{
    QString text;
    for (Language language : languages)
        text += KestrovaConstants::languageToShortString(language) + QLatin1Char(';');
    return text;
}

std::vector<KestrovaConstants::Language> KestrovaDB::languagesFromString(const QString &text) const
{
    std::vector<Language> languages;
    // Skipping empty parts drops the one that the final semicolon leaves behind; an empty text
    // gives no languages.
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const Language language = KestrovaConstants::languageFromShortString(part);
        if (language == KestrovaConstants::InvalidLanguage) {
            // A code that isn't recognised is logged and left out, so one bad entry doesn't make
            // the whole book unreadable. If such a record is written back, the code is lost.
            qWarning("Unknown language");
            continue;
        }
        languages.push_back(language);
    }
    return languages;
}

// ---- Book info per language --------------------------------------------------------------------------------

void KestrovaDB::insert(const BookInfo &info)
{
    // Not static, unlike the SQL for base records: the table depends on the language, and a static
    // string would keep the table of the first call.
    const QString sql = createInsertQuery(
        bookInfoTable(info.language),
        {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("shortName"), QStringLiteral("shortNameLC"),
         QStringLiteral("cover"), QStringLiteral("annotation"), QStringLiteral("parentTranslatorId"),
         QStringLiteral("translatorId"), QStringLiteral("editorId"), QStringLiteral("publisherId"),
         QStringLiteral("publishingYear"), QStringLiteral("pagesCount"), QStringLiteral("bookCopies"),
         QStringLiteral("downloadFiles"), QStringLiteral("searchMacrosSection")},
        {});
    QSqlQuery q = query(sql);
    q.bindValue(QStringLiteral(":id"), info.id);
    q.bindValue(QStringLiteral(":name"), info.name);
    q.bindValue(QStringLiteral(":shortName"), info.shortName);
    // A derived search key that the letter and name lookups compare against. It has to be made by
    // the same normalization as in selectBookInfoByName; if normalizeText changes, rows stored
    // earlier no longer match until they are written again.
    q.bindValue(QStringLiteral(":shortNameLC"), KestrovaText::normalizeText(info.language, info.shortName));
    q.bindValue(QStringLiteral(":cover"), info.cover);
    q.bindValue(QStringLiteral(":annotation"), info.annotation);
    q.bindValue(QStringLiteral(":parentTranslatorId"), info.parentTranslatorId);
    q.bindValue(QStringLiteral(":translatorId"), info.translatorId);
    q.bindValue(QStringLiteral(":editorId"), info.editorId);
    // A missing publisher becomes NULL, while the translator and editor ids above are stored as
    // they are, zero included. Readers see 0 in both cases, but SQL conditions on these columns
    // must tell them apart.
    q.bindValue(QStringLiteral(":publisherId"), zeroAsNull(info.publisherId));
    q.bindValue(QStringLiteral(":publishingYear"), info.publishingYear);
    q.bindValue(QStringLiteral(":pagesCount"), info.pagesCount);
    q.bindValue(QStringLiteral(":bookCopies"), info.bookCopies);
    q.bindValue(QStringLiteral(":downloadFiles"), writeFiles(info.downloadFiles));
    q.bindValue(QStringLiteral(":searchMacrosSection"), info.searchMacrosSection);
    exec(q);
}

// Removes the info row for one language. Sections, parts and covers of that language remain;
// deleteBook clears them as well.
void KestrovaDB::deleteBookInfo(int bookId, KestrovaConstants::Language language)
{
    exec(QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(bookInfoTable(language)).arg(bookId));
}

// The message of the exception carries the book and the language, since a book may well exist and
// still have no info in the language asked for.
std::shared_ptr<BookInfo> KestrovaDB::selectBookInfo(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT name, shortName, cover, annotation, parentTranslatorId, translatorId, "
                                      "editorId, publisherId, publishingYear, pagesCount, bookCopies, downloadFiles, "
                                      "searchMacrosSection FROM %1 WHERE id=%2")
                           .arg(bookInfoTable(language))
                           .arg(bookId),
                       true);
    if (!Rows::next(*this, q)) {
        throw DBNotFound(QStringLiteral("Book info not found (bookId=%1 language=%2)")
                             .arg(bookId)
                             .arg(static_cast<int>(language)));
    }
    // This select leaves out the id, so the bookId argument supplies it.
    return readBookInfo(q, g_singleInfoColumns, bookId, language);
}

QString KestrovaDB::selectBookInfoCover(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT cover FROM %1 WHERE id=%2").arg(bookInfoTable(language)).arg(bookId),
                       true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Book info not found"));
    return q.value(0).toString();
}

// Returns the categories of a book in catalogue order, but only if the book has info in the given
// language: the join with the info table contributes no columns and serves as that filter. Without
// such info the result is empty.
std::vector<int> KestrovaDB::selectBookCategories(int bookId, KestrovaConstants::Language language)
{
    // Sanskrit has no catalogue order of its own and follows the English one.
    const QString order =
        language == KestrovaConstants::Russian ? QStringLiteral(" ORDER BY c.left ASC") : QStringLiteral(" ORDER BY c.leftEn ASC");
    // The order is added after arg() has filled in the table and the id. The single ON clause
    // holds the conditions for both joined tables.
    QSqlQuery q = exec(QStringLiteral("SELECT bbc.categoryId FROM BookBaseCategories bbc INNER JOIN %1 bi, Categories "
                                      "c ON bbc.bookId=%2 AND bbc.bookId=bi.id AND c.id=bbc.categoryId")
                               .arg(bookInfoTable(language))
                               .arg(bookId)
                           + order,
                       true);
    return readIds(*this, q);
}

// As with the categories, the join with the info table restricts the result to books available in
// the language. There is no ORDER BY, so callers can't rely on the order of the authors.
std::vector<int> KestrovaDB::selectBookAuthors(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT bba.authorId FROM BookBaseAuthors bba INNER JOIN %1 bi ON "
                                      "bba.bookId=%2 AND bba.bookId=bi.id")
                           .arg(bookInfoTable(language))
                           .arg(bookId),
                       true);
    return readIds(*this, q);
}

// ---- Catalogue listings --------------------------------------------------------------------------------------

std::unordered_map<int, std::vector<std::shared_ptr<BookInfo>>>
KestrovaDB::selectBooksInfoByCategory(KestrovaConstants::Language language)
{
    // The placeholder %1 stands only in the second literal, so arg() applies to that one before
    // the parts are joined.
    QSqlQuery q = exec(QStringLiteral("SELECT ") + g_bookInfoProjection
                           + QStringLiteral(", c.categoryId FROM %1 bi INNER JOIN BookBaseCategories c ON "
                                            "bi.id=c.bookId ORDER BY bi.shortNameLC ASC")
                                 .arg(bookInfoTable(language)),
                       true);
    std::unordered_map<int, std::vector<std::shared_ptr<BookInfo>>> books;
    // Remembers the list of the previous row to save a lookup when the category repeats. The
    // pointer stays valid while the map grows, because std::unordered_map doesn't move its
    // elements on rehashing.
    std::vector<std::shared_ptr<BookInfo>> *current = nullptr;
    int currentCategory = 0;
    while (Rows::next(*this, q)) {
        const int category = q.value(14).toInt();
        // The test for null covers the first row, where currentCategory still holds 0 and would
        // match a category with the id 0. The rows are ordered by title, so a category may come
        // back after others; the lookup then finds its existing list.
        if (!current || category != currentCategory) {
            current = &books[category];
            currentCategory = category;
        }
        current->push_back(readBookInfo(q, g_projectionColumns, 0, language));
    }
    // Each list gets the same order as the listing of a single category.
    for (auto &[category, list] : books)
        sortBooks(list);
    return books;
}

// Lists one category, optionally narrowed to the given ids; a null pointer means no narrowing. The
// ids are placed in the join condition, which for an inner join has the same effect as a WHERE.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBooksInfoByCategory(int categoryId,
                                                                             KestrovaConstants::Language language,
                                                                             const std::unordered_set<int> *ids)
{
    const QString clause = idSetClause(ids);
    QSqlQuery q = exec(QStringLiteral("SELECT ") + g_bookInfoProjection
                           + QStringLiteral(" FROM %1 bi INNER JOIN BookBaseCategories c ON c.categoryId=%2 AND "
                                            "bi.id=c.bookId")
                                 .arg(bookInfoTable(language))
                                 .arg(categoryId)
                           + clause + QStringLiteral(" ORDER BY bi.shortNameLC ASC"),
                       true);
    return readBookInfos(*this, q, language);
}

// Gives ids in the order of the SQL sort on shortNameLC. The listing with full infos is sorted
// again by readBookInfos, so positions in the two results need not agree.
std::vector<int> KestrovaDB::selectBooksInfoIdsByCategory(int categoryId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT bi.id FROM %1 bi INNER JOIN BookBaseCategories c ON c.categoryId=%2 AND "
                                      "bi.id=c.bookId ORDER BY bi.shortNameLC ASC")
                           .arg(bookInfoTable(language))
                           .arg(categoryId),
                       true);
    return readIds(*this, q);
}

// Joins through the author references of the base record, so the author ids are shared by the
// languages and the language only decides which infos are available.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBooksInfoByAuthor(int authorId,
                                                                           KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT ") + g_bookInfoProjection
                           + QStringLiteral(" FROM %1 bi INNER JOIN BookBaseAuthors a ON a.authorId=%2 AND "
                                            "bi.id=a.bookId ORDER BY bi.shortNameLC ASC")
                                 .arg(bookInfoTable(language))
                                 .arg(authorId),
                       true);
    return readBookInfos(*this, q, language);
}

// Ids of the books that selectBooksInfoByAuthor lists, but in the order of the database and
// without the natural sort.
std::vector<int> KestrovaDB::selectBooksInfoByAuthorIds(int authorId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT bi.id FROM %1 bi INNER JOIN BookBaseAuthors a ON a.authorId=%2 AND "
                                      "bi.id=a.bookId ORDER BY bi.shortNameLC ASC")
                           .arg(bookInfoTable(language))
                           .arg(authorId),
                       true);
    return readIds(*this, q);
}

std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBooksInfoByCommentator(int commentatorId,
                                                                                KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT ") + g_bookInfoProjection
                           + QStringLiteral(" FROM %1 bi INNER JOIN BookBaseCommentators c ON c.commentatorId=%2 AND "
                                            "bi.id=c.bookId ORDER BY bi.shortNameLC ASC")
                                 .arg(bookInfoTable(language))
                                 .arg(commentatorId),
                       true);
    return readBookInfos(*this, q, language);
}

// Lists the books of a work that have both info and a section with this slug in the same language.
// The join gives one row per matching section. A slug stored as NULL matches nothing, since the
// comparison with NULL is not true.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBooksInfoByArchiBook(int archiBookId,
                                                                              KestrovaConstants::Language language,
                                                                              const QString &sectionSlug)
{
    QSqlQuery q = query(QStringLiteral("SELECT ") + g_bookInfoProjection
                            + QStringLiteral(" FROM %1 bi INNER JOIN BookBase b, %2 s ON b.archiBookId=%3 AND "
                                             "b.id=s.bookId AND s.slug=? AND bi.id=b.id")
                                  .arg(bookInfoTable(language), sectionsTable(language))
                                  .arg(archiBookId),
                        true);
    q.addBindValue(sectionSlug);
    exec(q);
    return readBookInfos(*this, q, language);
}

// For each given section code, finds the books of a work that have a section with the same slug,
// and returns pairs of code and book id. The codes are looked up in the tables of
// sectionsLanguage, the books in those of language. Codes that are unknown or have no slug produce
// no pairs. The pairs don't follow the order of the codes, so callers must group them by code
// themselves.
std::vector<std::pair<QString, int>> KestrovaDB::selectArchiBookEditions(int archiBookId,
                                                                        KestrovaConstants::Language sectionsLanguage,
                                                                        const QStringList &codes,
                                                                        KestrovaConstants::Language language)
{
    // Well below SQLite's limit of bound values.
    constexpr qsizetype chunk = 400;
    // Builds the inside of an IN list: a count of 3 gives "?,?,?".
    const auto marks = [](qsizetype count) {
        QStringList list;
        list.fill(QStringLiteral("?"), count);
        return list.join(QLatin1Char(','));
    };
    std::vector<std::pair<QString, int>> editions;
    // Each pass runs its two queries on at most 400 codes: 900 codes are handled as 400, 400 and
    // 100. An empty list skips the loop and gives an empty result.
    for (qsizetype from = 0; from < codes.size(); from += chunk) {
        const QStringList some = codes.mid(from, chunk);
        // The sections' slugs first; a slug that is NULL matches nothing, as in selectBooksInfoByArchiBook.
        QSqlQuery slugs = query(QStringLiteral("SELECT code, slug FROM %1 WHERE code IN (%2) AND slug IS NOT NULL")
                                    .arg(sectionsTable(sectionsLanguage), marks(some.size())),
                                true);
        for (const QString &code : some)
            slugs.addBindValue(code);
        exec(slugs);
        // Several codes may have the same slug, so a slug keeps a list of codes. The keys then
        // serve as the distinct slugs for the second query, which are never more than the codes of
        // this pass.
        std::map<QString, QStringList> codesBySlug;
        while (Rows::next(*this, slugs))
            codesBySlug[slugs.value(1).toString()] << slugs.value(0).toString();
        // No slug was found for this group, so the second query would have nothing to look for;
        // later groups may still have some.
        if (codesBySlug.empty())
            continue;
        // Then the work's books and their sections, by book: a common slug is shared by sections of every book
        // of the library, a work has few books.
        QStringList slugList;
        for (const auto &[slug, unused] : codesBySlug)
            slugList << slug;
        // SQLite keeps the table order of a CROSS JOIN, so the search starts from the few books of
        // the work. The unary plus in +s.slug stops the planner from using an index on slug, which
        // leads the lookup of sections through bookId. Writing this as an ordinary join would give
        // the same pairs, possibly by the slow path.
        QSqlQuery q = query(QStringLiteral("SELECT s.slug, s.bookId FROM BookBase b CROSS JOIN %1 bi CROSS JOIN %2 s "
                                           "WHERE b.archiBookId=? AND bi.id=b.id AND s.bookId=b.id AND +s.slug IN (%3)")
                                .arg(bookInfoTable(language), sectionsTable(language), marks(slugList.size())),
                            true);
        // Bound first, because its question mark stands before those of the slugs in the SQL.
        q.addBindValue(archiBookId);
        for (const QString &slug : slugList)
            q.addBindValue(slug);
        exec(q);
        // A row stands for one section of one book and is spread over the codes that share its
        // slug: if two codes have the slug and three rows come back for it, six pairs are added.
        while (Rows::next(*this, q)) {
            for (const QString &code : codesBySlug[q.value(0).toString()])
                editions.emplace_back(code, q.value(1).toInt());
        }
    }
    return editions;
}

// Lists the books that are entered in CatalogSearch with type 1, optionally narrowed to the given
// ids. The join needs both conditions, since the type is part of what identifies an entry there.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBooksInfoSearchMode(KestrovaConstants::Language language,
                                                                             const std::unordered_set<int> *ids)
{
    const QString clause = idSetClause(ids);
    QSqlQuery q = exec(QStringLiteral("SELECT ") + g_bookInfoProjection
                           + QStringLiteral(" FROM %1 bi INNER JOIN CatalogSearch cs ON cs.type=%2 AND cs.id=bi.id")
                                 .arg(bookInfoTable(language))
                                 .arg(1)
                           + clause + QStringLiteral(" ORDER BY bi.shortNameLC ASC"),
                       true);
    return readBookInfos(*this, q, language);
}

// Finds books by their whole short title, not by a part of it. Different books may have the same
// one, hence the vector, which is empty when nothing matches. The select has its own column order,
// with the id near the end, and so uses g_byNameColumns.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBookInfoByName(KestrovaConstants::Language language,
                                                                        const QString &name)
{
    QSqlQuery q = query(QStringLiteral("SELECT name, shortName, cover, annotation, parentTranslatorId, translatorId, "
                                       "editorId, publisherId, publishingYear, pagesCount, bookCopies, downloadFiles, "
                                       "id, searchMacrosSection FROM %1 WHERE shortNameLC = ?")
                            .arg(bookInfoTable(language)),
                        true);
    // The name goes through the same normalization, with the same language, as the stored key.
    // Comparing the raw name would miss titles whose key differs from their spelling.
    q.addBindValue(KestrovaText::normalizeText(language, name));
    exec(q);
    std::vector<std::shared_ptr<BookInfo>> books;
    while (Rows::next(*this, q))
        books.push_back(readBookInfo(q, g_byNameColumns, 0, language));
    sortBooks(books);
    return books;
}

// Lists the books whose normalized short title begins with the letter. The pattern is bound, so a
// quote character passed as the letter can't end the SQL string.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBookInfo(KestrovaConstants::Language language,
                                                                  const QChar &letter)
{
    QSqlQuery q = query(QStringLiteral("SELECT ") + g_bookInfoProjection
                            + QStringLiteral(" FROM %1 bi WHERE bi.shortNameLC LIKE ? ORDER BY bi.shortNameLC")
                                  .arg(bookInfoTable(language)),
                        true);
    q.addBindValue(letterPattern(letter));
    exec(q);
    return readBookInfos(*this, q, language);
}

// The letter is matched as in selectBookInfo, but the ids keep the order of the database sort.
std::vector<int> KestrovaDB::selectBookInfoIds(KestrovaConstants::Language language, const QChar &letter)
{
    QSqlQuery q = query(QStringLiteral("SELECT bi.id FROM %1 bi WHERE bi.shortNameLC LIKE ? ORDER BY bi.shortNameLC")
                            .arg(bookInfoTable(language)),
                        true);
    q.addBindValue(letterPattern(letter));
    exec(q);
    return readIds(*this, q);
}

// Lists the books with at least one favourite in this language. The subquery keeps a book to one
// row however many favourites point to it. The columns are written out without the alias but in
// the order of g_bookInfoProjection, as readBookInfos requires. No ORDER BY is needed, because the
// sort there settles the order.
std::vector<std::shared_ptr<BookInfo>> KestrovaDB::selectBooksInfoWithFavorites(KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, name, shortName, cover, annotation, parentTranslatorId, translatorId, "
                                      "editorId, publisherId, publishingYear, pagesCount, bookCopies, downloadFiles, "
                                      "searchMacrosSection FROM %1 WHERE id IN(SELECT DISTINCT bookId from Favorites "
                                      "WHERE language=%2)")
                           .arg(bookInfoTable(language))
                           .arg(static_cast<int>(language)),
                       true);
    return readBookInfos(*this, q, language);
}

int KestrovaDB::selectBookInfoCount(KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT count(*) FROM ") + bookInfoTable(language), true);
    return readCount(*this, q, "ERROR 0x87985236");
}

// Counts with the same conditions as the listing by category, so the two stay in step if they are
// changed together.
int KestrovaDB::selectBooksInfoCountByCategory(int categoryId, KestrovaConstants::Language language,
                                               const std::unordered_set<int> *ids)
{
    // An empty set can match no book, so the answer is known without a query and no IN list is
    // built from nothing. A null pointer goes on and counts the whole category.
    if (ids && ids->empty())
        return 0;
    QSqlQuery q = exec(QStringLiteral("SELECT count(*) FROM %1 bi INNER JOIN BookBaseCategories c ON c.categoryId=%2 "
                                      "AND bi.id=c.bookId")
                               .arg(bookInfoTable(language))
                               .arg(categoryId)
                           + idSetClause(ids),
                       true);
    return readCount(*this, q, "ERROR 0x87985459");
}

int KestrovaDB::selectBooksInfoCountByAuthor(int authorId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT count(*) FROM %1 bi INNER JOIN BookBaseAuthors a ON a.authorId=%2 AND "
                                      "bi.id=a.bookId")
                           .arg(bookInfoTable(language))
                           .arg(authorId),
                       true);
    return readCount(*this, q, "ERROR 0x87985459");
}

// Uses the same pattern as the listing by letter, so the count equals the size of that list as
// long as the data doesn't change in between.
int KestrovaDB::selectBookInfoCount(KestrovaConstants::Language language, const QChar &letter)
{
    QSqlQuery q = query(QStringLiteral("SELECT count(*) FROM %1 WHERE shortNameLC LIKE ?").arg(bookInfoTable(language)),
                        true);
    q.addBindValue(letterPattern(letter));
    exec(q);
    return readCount(*this, q, "ERROR 0x87985236");
}

// Gives the letter under which a book stands in the alphabetical listing. It is taken from the
// normalized title and may differ from the first character of the title as displayed. A missing
// book throws Exception here, not the DBNotFound that the other lookups by book id use, so a
// handler for DBNotFound alone may not catch it.
QChar KestrovaDB::selectBookInfoShortNameFirstLetter(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT SUBSTR(shortNameLC, 1, 1) FROM %1 WHERE id=%2")
                           .arg(bookInfoTable(language))
                           .arg(bookId),
                       true);
    if (!Rows::next(*this, q))
        throw Exception("Book not found");
    const QString value = q.value(0).toString();
    // An empty title gives a null QChar, which callers must check before showing it; front() on an
    // empty string is not allowed.
    return value.isEmpty() ? QChar() : value.front().toUpper();
}

// Collects the letters for which the language has books. The set orders them by character code,
// which isn't necessarily the order of the alphabet. The upper case is for the caller;
// letterPattern turns it back to lower case.
std::set<QChar> KestrovaDB::selectBookInfoShortNameFirstLetters(KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT DISTINCT(SUBSTR(shortNameLC, 1, 1)) FROM %1").arg(bookInfoTable(language)),
                       true);
    std::set<QChar> letters;
    while (Rows::next(*this, q)) {
        const QString value = q.value(0).toString();
        // Skips titles that are empty or NULL, since they have no letter.
        if (!value.isEmpty())
            letters.insert(value.front().toUpper());
    }
    return letters;
}

// ---- Book sections ---------------------------------------------------------------------------------------------

void KestrovaDB::joinQuotedStrings(QString &out, const QList<QString> &codes)
{
    if (codes.isEmpty())
        throw Exception("ids is empty(2)");
    // Room for a mark and a comma per code, one character more than is used.
    out.reserve(out.size() + codes.size() * 2);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('?');
    }
}

// Supplies the values for the marks of joinQuotedStrings, in the same order. Values for marks that
// stand earlier in the SQL must have been bound before this call.
void KestrovaDB::bindQuotedStrings(QSqlQuery &query, const QList<QString> &codes)
{
    for (const QString &code : codes)
        query.addBindValue(code);
}

// Call deleteBookParts first: it finds the parts by the codes stored in these rows, and once they
// are gone the parts of the book can't be found that way.
void KestrovaDB::deleteBookSections(int bookId, KestrovaConstants::Language language)
{
    exec(QStringLiteral("DELETE FROM %1 WHERE bookId=%2").arg(sectionsTable(language)).arg(bookId));
}

// Writes the sections of one book in one language, reusing a single prepared statement. Sections
// already stored are not removed, so replacing them takes a delete beforehand.
void KestrovaDB::insert(int bookId, KestrovaConstants::Language language,
                        const std::vector<std::shared_ptr<BookSection>> &sections)
{
    QSqlQuery q = query(QStringLiteral("INSERT INTO %1(code, bookId, parentCode, left, right, depth, [index], slug, "
                                       "name, nameLC, numberCodeSection, numberCodeChapter, numberCodePoem, "
                                       "numberOtherPoems, title) VALUES(:code, :bookId, :parentCode, :left, :right, "
                                       ":depth, :index, :slug, :name, :nameLC, :numberCodeSection, :numberCodeChapter, "
                                       ":numberCodePoem, :numberOtherPoems, :title)")
                            .arg(sectionsTable(language)));
    MassQueryTransaction transaction(shared_from_this(), "insert BookSections");
    for (const auto &section : sections) {
        // A null parent code is stored as NULL, the mark of the top level.
        q.bindValue(QStringLiteral(":code"), section->code);
        q.bindValue(QStringLiteral(":bookId"), bookId);
        // The value must be null for a top-level section, not merely empty: an empty string that
        // isn't null would be stored as text, and the "IS NULL" condition of parentClause would
        // not find the section.
        q.bindValue(QStringLiteral(":parentCode"), section->parentCode);
        q.bindValue(QStringLiteral(":left"), section->left);
        q.bindValue(QStringLiteral(":right"), section->right);
        q.bindValue(QStringLiteral(":depth"), section->depth);
        q.bindValue(QStringLiteral(":index"), section->index);
        q.bindValue(QStringLiteral(":slug"), section->slug);
        q.bindValue(QStringLiteral(":name"), section->name);
        // Second form of the name for searching; like the key of the short title, it depends on
        // the language and on normalizeText staying the same.
        q.bindValue(QStringLiteral(":nameLC"), KestrovaText::normalizeText(language, section->name));
        q.bindValue(QStringLiteral(":numberCodeSection"), section->numberCodeSection);
        q.bindValue(QStringLiteral(":numberCodeChapter"), section->numberCodeChapter);
        q.bindValue(QStringLiteral(":numberCodePoem"), section->numberCodePoem);
        q.bindValue(QStringLiteral(":numberOtherPoems"), section->numberOtherPoems);
        q.bindValue(QStringLiteral(":title"), section->title);
        // Executed directly on the query so that a failure is reported through the mass
        // transaction, which was opened with a label for this work.
        if (!q.exec())
            transaction.throwError(q);
    }
    transaction.commit();
}

// Looks a section up by code alone and returns it with the id of the book it belongs to. One row
// is read, so the code is expected to be unique within the tables of a language.
std::pair<std::shared_ptr<BookSection>, int> KestrovaDB::selectBookSection(const QString &code,
                                                                           KestrovaConstants::Language language)
{
    QSqlQuery q = query(QStringLiteral("SELECT code, bookId, parentCode, left, right, depth, [index], slug, name, "
                                       "numberCodeSection, numberCodeChapter, numberCodePoem, numberOtherPoems, title "
                                       "FROM %1 WHERE code=?")
                            .arg(sectionsTable(language)),
                        true);
    q.addBindValue(code);
    exec(q);
    if (!Rows::next(*this, q)) {
        throw DBNotFound(QStringLiteral("Book section not found (code=\"%1\" language=%2)")
                             .arg(code, QString::number(static_cast<int>(language))));
    }
    auto section = std::make_shared<BookSection>();
    section->code = q.value(0).toString();
    // Column 1 holds the book id, which puts the parent at 2, the bounds at 3 to 5, the index at 6
    // and the names from 7 on.
    section->parentCode = q.value(2).toString();
    readBounds(q, 3, *section);
    section->index = q.value(6).toInt();
    readNamesAndNumbers(q, 7, *section);
    return {section, q.value(1).toInt()};
}

// Finds a section by its index within the book. The index is known from the call and not selected,
// so the names start at column 5. The select has no ORDER BY and takes the first row, which is
// well defined as long as an index occurs once per book.
std::shared_ptr<BookSection> KestrovaDB::selectBookSection(int bookId, KestrovaConstants::Language language, int index)
{
    QSqlQuery q = exec(QStringLiteral("SELECT code, parentCode, left, right, depth, slug, name, numberCodeSection, "
                                      "numberCodeChapter, numberCodePoem, numberOtherPoems, title FROM %1 WHERE "
                                      "bookId=%2 AND [index]=%3")
                           .arg(sectionsTable(language))
                           .arg(bookId)
                           .arg(index),
                       true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Book section not found"));
    auto section = std::make_shared<BookSection>();
    section->code = q.value(0).toString();
    section->parentCode = q.value(1).toString();
    readBounds(q, 2, *section);
    section->index = index;
    readNamesAndNumbers(q, 5, *section);
    return section;
}

// Finds a section by its three code numbers, which have to match together. The numbers are copied
// from the arguments and not selected, so the remaining columns don't have the layout of
// readNamesAndNumbers and are read singly.
std::shared_ptr<BookSection> KestrovaDB::selectBookSection(int bookId, KestrovaConstants::Language language,
                                                           int numberCodeSection, int numberCodeChapter,
                                                           int numberCodePoem)
{
    QSqlQuery q = exec(QStringLiteral("SELECT code, parentCode, left, right, depth, [index], slug, name, "
                                      "numberOtherPoems, title FROM %1 WHERE bookId=%2 AND numberCodeSection=%3 AND "
                                      "numberCodeChapter=%4 AND numberCodePoem=%5")
                           .arg(sectionsTable(language))
                           .arg(bookId)
                           .arg(numberCodeSection)
                           .arg(numberCodeChapter)
                           .arg(numberCodePoem),
                       true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QCoreApplication::translate("QApplication", "Раздел книги не найден!(0x87968545)"));
    auto section = std::make_shared<BookSection>();
    section->code = q.value(0).toString();
    section->parentCode = q.value(1).toString();
    readBounds(q, 2, *section);
    section->index = q.value(5).toInt();
    section->slug = q.value(6).toString();
    section->name = q.value(7).toString();
    section->numberCodeSection = numberCodeSection;
    section->numberCodeChapter = numberCodeChapter;
    section->numberCodePoem = numberCodePoem;
    section->numberOtherPoems = q.value(8).toInt();
    section->title = q.value(9).toString();
    return section;
}

int KestrovaDB::selectSectionBookId(const QString &code, KestrovaConstants::Language language)
{
    QSqlQuery q = query(QStringLiteral("SELECT bookId FROM %1 WHERE code=?").arg(sectionsTable(language)), true);
    q.addBindValue(code);
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("selectSectionBookId: Section not found"));
    return q.value(0).toInt();
}

// Returns the code of the parent, which is empty for a top-level section. As an unknown section
// would also give an empty code, `found` tells the two apart: with a pointer the result is
// reported through it, without one an unknown section throws DBNotFound.
QString KestrovaDB::selectParentSection(const QString &code, KestrovaConstants::Language language, bool *found)
{
    QSqlQuery q = query(QStringLiteral("SELECT parentCode FROM %1 WHERE code=?").arg(sectionsTable(language)), true);
    q.addBindValue(code);
    exec(q);
    if (!Rows::next(*this, q)) {
        if (!found) {
            throw DBNotFound(QStringLiteral("selectParentSection: Section not found(code=\"%1\" language=%2)")
                                 .arg(code, QString::number(static_cast<int>(language))));
        }
        *found = false;
        return QString();
    }
    if (found)
        *found = true;
    return q.value(0).toString();
}

int KestrovaDB::selectSectionIndex(const QString &code, KestrovaConstants::Language language)
{
    QSqlQuery q = query(QStringLiteral("SELECT [index] FROM %1 WHERE code=?").arg(sectionsTable(language)), true);
    q.addBindValue(code);
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("selectSectionIndex: Section not found"));
    return q.value(0).toInt();
}

// Loads the sections of a whole language, grouped by book, with one query. A book without sections
// has no entry in the map.
std::unordered_map<int, std::vector<std::shared_ptr<BookSection>>>
KestrovaDB::selectBookSections(KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT code, parentCode, left, right, depth, [index], slug, name, "
                                      "numberCodeSection, numberCodeChapter, numberCodePoem, numberOtherPoems, title, "
                                      "bookId FROM %1 ORDER BY bookId ASC, [index] ASC, [left] ASC")
                           .arg(sectionsTable(language)),
                       true);
    std::unordered_map<int, std::vector<std::shared_ptr<BookSection>>> sections;
    std::vector<std::shared_ptr<BookSection>> *current = nullptr;
    int currentBook = 0;
    while (Rows::next(*this, q)) {
        const int bookId = q.value(13).toInt();
        // Rows come sorted by book, so a new list is looked up once per book. The null test makes
        // the first row work even for a book id of 0, and the order by index within a book carries
        // over to its list.
        if (!current || bookId != currentBook) {
            current = &sections[bookId];
            currentBook = bookId;
        }
        current->push_back(readSection(q));
    }
    return sections;
}

// Returns the sections from every level of the book in one flat list. The tree can be rebuilt from
// parentCode; an unknown book gives an empty list.
std::vector<std::shared_ptr<BookSection>> KestrovaDB::selectBookSections(int bookId,
                                                                         KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT code, parentCode, left, right, depth, [index], slug, name, "
                                      "numberCodeSection, numberCodeChapter, numberCodePoem, numberOtherPoems, title "
                                      "FROM %1 WHERE bookId=%2 ORDER BY [index] ASC, [left] ASC")
                           .arg(sectionsTable(language))
                           .arg(bookId),
                       true);
    std::vector<std::shared_ptr<BookSection>> sections;
    while (Rows::next(*this, q))
        sections.push_back(readSection(q));
    return sections;
}

// Returns the direct children of a section, without deeper descendants; an empty parent code asks
// for the top level.
std::vector<std::shared_ptr<BookSection>> KestrovaDB::selectBookSections(int bookId,
                                                                         KestrovaConstants::Language language,
                                                                         const QString &parentCode)
{
    QSqlQuery q = query(g_childSectionsHead.arg(sectionsTable(language)).arg(bookId) + parentClause(parentCode)
                            + g_sectionOrder,
                        true);
    bindParent(q, parentCode);
    exec(q);
    return readChildSections(*this, q, parentCode);
}

// Like the overload without codes, but keeps only the children whose code is listed. An empty list
// of codes throws in joinQuotedStrings, whereas the count with the same arguments returns 0, so a
// caller can ask for the count first.
std::vector<std::shared_ptr<BookSection>> KestrovaDB::selectBookSections(int bookId,
                                                                         KestrovaConstants::Language language,
                                                                         const QString &parentCode,
                                                                         const QList<QString> &codes)
{
    QString sql = g_childSectionsHead.arg(sectionsTable(language)).arg(bookId) + parentClause(parentCode)
                  + QStringLiteral(" AND code IN(");
    joinQuotedStrings(sql, codes);
    sql += QLatin1Char(')') + g_sectionOrder;
    QSqlQuery q = query(sql, true);
    // The mark of the parent stands before those of the IN list, and the values have to be added
    // in that order. At the top level there is no such mark and nothing is bound here.
    bindParent(q, parentCode);
    bindQuotedStrings(q, codes);
    exec(q);
    return readChildSections(*this, q, parentCode);
}

// Gives the codes from all levels of the book in no particular order; the overload with a parent
// code keeps to the direct children.
std::vector<QString> KestrovaDB::selectBookSectionCodes(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT code FROM %1 WHERE bookId=%2").arg(sectionsTable(language)).arg(bookId),
                       true);
    std::vector<QString> codes;
    while (Rows::next(*this, q))
        codes.push_back(q.value(0).toString());
    return codes;
}

std::vector<QString> KestrovaDB::selectBookSectionCodes(int bookId, KestrovaConstants::Language language,
                                                        const QString &parentCode)
{
    QSqlQuery q = query(QStringLiteral("SELECT code FROM %1 WHERE bookId=%2 AND parentCode")
                                .arg(sectionsTable(language))
                                .arg(bookId)
                            + parentClause(parentCode),
                        true);
    bindParent(q, parentCode);
    exec(q);
    std::vector<QString> codes;
    while (Rows::next(*this, q))
        codes.push_back(q.value(0).toString());
    return codes;
}

std::vector<std::pair<QString, QString>> KestrovaDB::selectBookSectionCodesAndSlugs(int bookId,
                                                                                   KestrovaConstants::Language language)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT code, slug FROM %1 WHERE bookId=%2").arg(sectionsTable(language)).arg(bookId), true);
    std::vector<std::pair<QString, QString>> codes;
    while (Rows::next(*this, q))
        codes.emplace_back(q.value(0).toString(), q.value(1).toString());
    return codes;
}

// Counts the direct children of a section, or the top-level sections when the parent code is
// empty.
int KestrovaDB::selectBookSectionCount(int bookId, KestrovaConstants::Language language, const QString &parentCode)
{
    QSqlQuery q = query(QStringLiteral("SELECT count(*) FROM %1 WHERE bookId=%2 AND parentCode")
                                .arg(sectionsTable(language))
                                .arg(bookId)
                            + parentClause(parentCode),
                        true);
    bindParent(q, parentCode);
    exec(q);
    return readCount(*this, q, "ERROR 0x88975269");
}

int KestrovaDB::selectBookSectionCount(int bookId, KestrovaConstants::Language language, const QString &parentCode,
                                       const QList<QString> &codes)
{
    // Answers without a query, as joinQuotedStrings would throw on an empty list.
    if (codes.isEmpty())
        return 0;
    QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE bookId=%2 AND parentCode")
                      .arg(sectionsTable(language))
                      .arg(bookId)
                  + parentClause(parentCode) + QStringLiteral(" AND code IN(");
    joinQuotedStrings(sql, codes);
    sql += QLatin1Char(')');
    QSqlQuery q = query(sql, true);
    bindParent(q, parentCode);
    bindQuotedStrings(q, codes);
    exec(q);
    return readCount(*this, q, "ERROR 0x88975269");
}

// ---- Book parts ---------------------------------------------------------------------------------------------------

void KestrovaDB::deleteBookParts(int bookId, KestrovaConstants::Language language)
{
    exec(QStringLiteral("DELETE FROM %1 WHERE sectionCode IN (SELECT code FROM %2 WHERE bookId=%3)")
             .arg(partsTable(language), sectionsTable(language))
             .arg(bookId));
}

// Stores the parts of a book in one language. There is no book id among the arguments: the link
// runs through sectionCode, so a part whose section isn't stored can't be found by selectBookParts
// or deleteBookParts.
void KestrovaDB::insert(KestrovaConstants::Language language, const std::vector<std::shared_ptr<BookPart>> &parts)
{
    QSqlQuery q = query(createInsertQuery(
        partsTable(language), {QStringLiteral("sectionCode"), QStringLiteral("title"), QStringLiteral("data")}, {}));
    MassQueryTransaction transaction(shared_from_this(), "insert BookParts");
    for (const auto &part : parts) {
        q.bindValue(QStringLiteral(":sectionCode"), part->sectionCode);
        q.bindValue(QStringLiteral(":title"), part->title);
        q.bindValue(QStringLiteral(":data"), packData(part->entities));
        if (!q.exec())
            transaction.throwError(q);
    }
    transaction.commit();
}

// Loads the text of one section. A section may have no part; throwIfMissing decides whether that
// is an exception or a null pointer, so callers that pass false must test the result.
std::shared_ptr<BookPart> KestrovaDB::selectBookPart(const QString &code, KestrovaConstants::Language language,
                                                     bool throwIfMissing)
{
    QSqlQuery q = query(QStringLiteral("SELECT title, data FROM %1 WHERE sectionCode=?").arg(partsTable(language)),
                        true);
    q.addBindValue(code);
    exec(q);
    if (!Rows::next(*this, q)) {
        qDebug("Book part not found by code: %s", code.toLocal8Bit().constData());
        if (throwIfMissing)
            throw DBNotFound(sectionNotFoundText());
        return nullptr;
    }
    auto part = std::make_shared<BookPart>();
    part->sectionCode = code;
    part->title = q.value(0).toString();
    part->entities = unpackData(q.value(1).toByteArray());
    return part;
}

// The join with the sections finds the book of each part. Nothing sorts the rows, so match parts
// to sections by sectionCode and not by position.
std::vector<std::shared_ptr<BookPart>> KestrovaDB::selectBookParts(int bookId, KestrovaConstants::Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT p.sectionCode, p.title, p.data FROM %1 AS p INNER JOIN %2 AS s ON "
                                      "s.bookId=%3 AND p.sectionCode=s.code")
                           .arg(partsTable(language), sectionsTable(language))
                           .arg(bookId),
                       true);
    std::vector<std::shared_ptr<BookPart>> parts;
    while (Rows::next(*this, q)) {
        auto part = std::make_shared<BookPart>();
        part->sectionCode = q.value(0).toString();
        part->title = q.value(1).toString();
        part->entities = unpackData(q.value(2).toByteArray());
        parts.push_back(std::move(part));
    }
    return parts;
}

// Serializes the entities and then packs the bytes in compressed form. unpackData undoes the steps
// in reverse: unpack first, then read the stream.
QByteArray KestrovaDB::packData(const std::vector<std::shared_ptr<const BookEntity>> &entities) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(g_storedDataStreamVersion);
    stream << entities;
    return pack(std::move(bytes), Compressed);
}

std::vector<std::shared_ptr<const BookEntity>> KestrovaDB::unpackData(QByteArray &&data)
{
    const QByteArray payload = unpack(std::move(data));
    QDataStream stream(payload);
    // Must equal the version used in packData and has to be set before the first read; otherwise
    // stored entities could be decoded wrongly.
    stream.setVersion(g_storedDataStreamVersion);
    std::vector<std::shared_ptr<const BookEntity>> entities;
    stream >> entities;
    return entities;
}

// ---- Covers and photographs -----------------------------------------------------------------------------------

void KestrovaDB::deletePersonPhoto(int personId)
{
    exec(QStringLiteral("DELETE FROM PersonsPhotos WHERE personId=%1").arg(personId));
}

std::pair<KestrovaDB::ImageFormat, QByteArray> KestrovaDB::selectPersonPhoto(int personId)
{
    QSqlQuery q = exec(QStringLiteral("SELECT format, data FROM PersonsPhotos WHERE personId=%1").arg(personId), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person photo not found"));
    return readImage(q);
}

// The link is kept in the same row as the image, so it is available only while a photo is stored
// and disappears with deletePersonPhoto.
QString KestrovaDB::selectSavedPersonPhotoDonwloadLink(int personId)
{
    QSqlQuery q = exec(QStringLiteral("SELECT downloadLink FROM PersonsPhotos WHERE personId=%1").arg(personId), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person photo not found"));
    return q.value(0).toString();
}

// Writes image, format and link together, so the link belongs to the stored bytes. The person id
// is the key that decides between a new row and an update of the existing one.
void KestrovaDB::upsertPersonPhoto(int personId, ImageFormat format, const QByteArray &data,
                                   const QString &downloadLink)
{
    static const QString sql = createUpsertQuery(
        QStringLiteral("PersonsPhotos"), QStringLiteral("personId"),
        {QStringLiteral("format"), QStringLiteral("data"), QStringLiteral("downloadLink")}, {});
    QSqlQuery q = query(sql);
    q.bindValue(QStringLiteral(":personId"), personId);
    q.bindValue(QStringLiteral(":format"), static_cast<int>(format));
    q.bindValue(QStringLiteral(":data"), data);
    q.bindValue(QStringLiteral(":downloadLink"), downloadLink);
    exec(q);
}

void KestrovaDB::deleteCover(int bookId)
{
    exec(QStringLiteral("DELETE FROM BooksCovers WHERE bookId=%1").arg(bookId));
}

// Reads the cover shared by the languages. The overload with a language can fall back to this same
// table.
std::pair<KestrovaDB::ImageFormat, QByteArray> KestrovaDB::selectCover(int bookId)
{
    QSqlQuery q = exec(QStringLiteral("SELECT format, data FROM BooksCovers WHERE bookId=%1").arg(bookId), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Book cover not found"));
    return readImage(q);
}

namespace {

// Shared by the two cover upserts, whose statements use the same three placeholders; only the
// table differs.
void bindCover(QSqlQuery &query, int bookId, KestrovaDB::ImageFormat format, const QByteArray &data)
{
    query.bindValue(QStringLiteral(":bookId"), bookId);
    query.bindValue(QStringLiteral(":format"), static_cast<int>(format));
    query.bindValue(QStringLiteral(":data"), data);
}

// Columns that an upsert sets besides the key bookId. A column added here also needs a value in
// bindCover.
const QList<QString> g_coverColumns{QStringLiteral("format"), QStringLiteral("data")};

} // namespace

void KestrovaDB::upsertCover(int bookId, ImageFormat format, const QByteArray &data)
{
    static const QString sql =
        createUpsertQuery(QStringLiteral("BooksCovers"), QStringLiteral("bookId"), g_coverColumns, {});
    QSqlQuery q = query(sql);
    bindCover(q, bookId, format, data);
    exec(q);
}

// Removes the cover of one language; the shared cover in BooksCovers stays and can still serve as
// the fallback.
void KestrovaDB::deleteCover(int bookId, KestrovaConstants::Language language)
{
    exec(QStringLiteral("DELETE FROM %1 WHERE bookId=%2").arg(coversTable(language)).arg(bookId));
}

// Looks for the cover of the language first and, if fallbackToBookCover is set, for the shared
// one. The result doesn't say which of the two was found. DBNotFound is thrown when neither
// applies.
std::pair<KestrovaDB::ImageFormat, QByteArray> KestrovaDB::selectCover(int bookId, KestrovaConstants::Language language,
                                                                       bool fallbackToBookCover)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT format, data FROM %1 WHERE bookId=%2").arg(coversTable(language)).arg(bookId), true);
    if (Rows::next(*this, q))
        return readImage(q);
    if (fallbackToBookCover) {
        // Reuses the query object, whose first result had no row and is no longer needed.
        exec(q, QStringLiteral("SELECT format, data FROM BooksCovers WHERE bookId=%1").arg(bookId));
        if (Rows::next(*this, q))
            return readImage(q);
    }
    throw DBNotFound(QStringLiteral("Book cover not found"));
}

void KestrovaDB::upsertCover(int bookId, KestrovaConstants::Language language, ImageFormat format,
                             const QByteArray &data)
{
    // Built on each call, because the table name changes with the language.
    QSqlQuery q = query(createUpsertQuery(coversTable(language), QStringLiteral("bookId"), g_coverColumns, {}));
    bindCover(q, bookId, format, data);
    exec(q);
}

// ---- Whole books, history and clearing ---------------------------------------------------------------------------

void KestrovaDB::insert(const std::shared_ptr<Book> &book)
{
    const BookInfo &info = *book->info;
    qDebug("Insert book: id=%d language=%s", info.id,
           KestrovaConstants::languageToShortString(info.language).toLocal8Bit().constData());
    // Encloses the three inserts, two of which open a mass transaction of their own inside this
    // one, so the transaction classes have to cope with nesting.
    DBTransaction transaction(shared_from_this());
    insert(info);
    // The id and language come from the info, so the three groups of rows are stored under the
    // same book and language.
    insert(info.id, info.language, book->sections);
    insert(info.language, book->parts);
    transaction.commit();
}

// Removes a book in every language along with its shared cover and base record. Languages in which
// the book doesn't exist simply match no rows.
void KestrovaDB::deleteBook(int bookId)
{
    qDebug("Delete book %d...", bookId);
    DBTransaction transaction(shared_from_this());
    for (Language language : KestrovaConstants::getAllLanguages()) {
        deleteCover(bookId, language);
        // The parts are found through the sections, so they go first.
        deleteBookParts(bookId, language);
        deleteBookSections(bookId, language);
        deleteBookInfo(bookId, language);
    }
    deleteCover(bookId);
    // Comes last, after the rows that depend on the book. It opens a transaction inside the
    // current one.
    deleteBookBase(bookId);
    transaction.commit();
    qDebug("Book %d deleted", bookId);
}

// Loads one language edition with three queries. Missing info ends the call with DBNotFound, while
// missing sections or parts just give empty vectors. The base record isn't included.
std::shared_ptr<Book> KestrovaDB::selectBook(int bookId, KestrovaConstants::Language language)
{
    qDebug("Select book %d with language %d...", bookId, static_cast<int>(language));
    auto book = std::make_shared<Book>();
    book->info = selectBookInfo(bookId, language);
    book->sections = selectBookSections(bookId, language);
    book->parts = selectBookParts(bookId, language);
    return book;
}

// Empties the listed tables but keeps the tables themselves. A new table with book data has to be
// added by hand: to the first list if it exists per language, otherwise to the second.
void KestrovaDB::deleteAll()
{
    qDebug("Delete all from db...");
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    q.setForwardOnly(true);
    for (Language language : KestrovaConstants::getAllLanguages()) {
        // These are base names that languageTableName turns into the table of a language.
        // BooksCovers thus appears in both lists: here for the covers per language, below for the
        // shared table.
        for (const char *base : {"BFI", "BooksCovers", "BookParts", "BookSections", "BookInfo"})
            exec(q, QStringLiteral("DELETE FROM ") + languageTableName(base, language));
    }
    // Rows that refer to others go before the rows they point to: the reference tables before
    // BookBase, PersonsPhotos before Persons, and BookBaseCategories before Categories.
    for (const char *table :
         {"QueriesHistory", "BooksCovers", "BookBaseOtherPublications", "BookBaseRelatedBooks", "BookBaseCategories",
          "BookBaseCommentators", "BookBaseAuthors", "BookBase", "CatalogSearch", "BFLC", "ArchiBooks", "Publishers",
          "PFLP", "PersonsPhotos", "Persons", "Categories"}) {
        exec(q, QStringLiteral("DELETE FROM ") + QLatin1String(table));
    }
    transaction.commit();
}

void KestrovaDB::addHistoryQuery(const QString &text)
{
    // The text is bound, so quotes and other special characters in it are stored as they are and
    // need no escaping.
    QSqlQuery q = query(QStringLiteral("INSERT INTO QueriesHistory(query) VALUES(:query)"));
    q.bindValue(QStringLiteral(":query"), text);
    exec(q);
}
