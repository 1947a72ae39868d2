/*
 * Reads and writes the catalogue tables for categories, persons, publishers and archive books,
 * along with the work queues, the search result table and the slug lookups. Bulk writes build a
 * statement with named placeholders and pass it to one shared template, which calls the bind
 * overload for the record type inside a transaction. Reads pick the columns of the requested
 * language, run a query and turn its rows into objects or ids; a lookup of a single row throws
 * when there is none. A catalogue search first fills CatalogSearch with typed ids, and the select
 * methods in search mode then join against that table, so a search has to run before they are
 * called. The queues work in a similar two-step way: selecting an entry leaves it in place until
 * the matching delete method is called.
 */
#include "database/KestrovaDB.h"

#include "core/ArchiBook.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/LanguageString.h"
#include "core/Person.h"
#include "core/Publisher.h"
#include "database/DBException.h"
#include "database/DBNormalizedText.h"
#include "database/DBTransaction.h"
#include "database/LibraryTables.h"
#include "database/Rows.h"

#include <QCoreApplication>
#include <QMetaType>

// Every value that can come from outside (slugs, codes, letters, roles, typed search texts) is bound;
// only ids, table and column names and the program's own numbers are written into the statement text.

namespace {

using Language = KestrovaConstants::Language;

// The type column of CatalogSearch.
enum CatalogSearchType { SearchBook = 1, SearchCategory = 2, SearchAuthor = 3 };

QString number(int value)
{
    return QString::number(value);
}

QString column(const char *name, Language language)
{
    return languageColumnName(QLatin1String(name), language);
}

// The context "QApplication" has to match the one in the QT_TRANSLATE_NOOP marks of the callers,
// because Qt looks a translation up by context and source text together.
QString translated(const char *text)
{
    return QCoreApplication::translate("QApplication", text);
}

// The pattern of a LIKE that finds the text anywhere.
QString containsPattern(const QString &text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

// The pattern of a LIKE that finds the texts starting with the lower-cased letter.
QString startsWithPattern(const QChar &letter)
{
    return QString(letter.toLower()) + QLatin1Char('%');
}

// A null QString binds SQL NULL; a compared text that is empty must stay the empty text.
QString nonNull(const QString &text)
{
    return text.isNull() ? QString::fromLatin1("") : text;
}

// The search keys of the languages present. A missing language must stay NULL, and the shared null
// string must never reach the text functions: reading a null QString's characters turns it into an empty
// one for every later user.
LanguageString searchKeys(const LanguageString &names)
{
    LanguageString keys;
    for (const auto &[language, name] : names) {
        if (!name.isNull())
            keys.emplace(language, KestrovaText::normalizeText(language, name));
    }
    return keys;
}

// An id of 0 means "no parent" in the objects and is stored as SQL NULL, while 5 is stored as 5.
// Reading goes the other way without a helper, since toInt() on a NULL value gives 0. The null
// value carries the int type, so it is bound as NULL and not as the number 0.
QVariant idOrNull(int id)
{
    return id == 0 ? QVariant(QMetaType::fromType<int>()) : QVariant(id);
}

QSqlQuery execForwardOnly(KestrovaDB &db, const QString &sql)
{
    return db.exec(sql, true);
}

// The first row's first column as int; a statement without a row is corrupt.
int countOf(KestrovaDB &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql, true);
    if (!Rows::next(db, q))
        throw DBNotFound(QStringLiteral("Unknown error"));
    return q.value(0).toInt();
}

// Reads column 0 of each remaining row, so the statement must put the id first. The order of the
// rows is kept, and a result without rows gives an empty vector.
std::vector<int> idsOf(const Database &db, QSqlQuery &q)
{
    std::vector<int> ids;
    while (Rows::next(db, q))
        ids.push_back(q.value(0).toInt());
    return ids;
}

// The common path of the bulk insert and upsert methods. The type of Record selects the
// KestrovaDB::bind overload, so a new record type needs such an overload, and its placeholders
// must agree with the statement passed in. The record pointers are handed on without a null check
// here.
template <typename Record>
void writeRecords(KestrovaDB &db, const QString &sql, const char *name,
                  const std::vector<std::shared_ptr<Record>> &records)
{
    // shared_from_this() requires that the database object is already owned by a shared_ptr; on an
    // object created in another way the call throws.
    MassQueryTransaction transaction(db.shared_from_this(), name);
    // One query object serves the whole list: the values are bound anew for each record and the
    // same statement is executed again. A bind overload must therefore set every placeholder, or a
    // value of the previous record would remain bound.
    QSqlQuery q = db.query(sql);
    for (const std::shared_ptr<Record> &record : records) {
        db.bind(q, record);
        if (!q.exec())
            transaction.throwError(q);
    }
    // Reached once the whole list has gone through. An empty list also gets here and commits
    // without having written anything.
    transaction.commit();
}

// Expects the id in column 0 and the name in column 1, which is the contract of the statements
// that feed it. Just the entry of the requested language is filled in; the other fields keep the
// values of a new Person.
std::shared_ptr<Person> personWithSpiritalName(const QSqlQuery &q, Language language)
{
    auto person = std::make_shared<Person>();
    person->id = q.value(0).toInt();
    person->spiritualName[language] = q.value(1).toString();
    return person;
}

std::vector<std::shared_ptr<Person>> personsWithSpiritalName(const Database &db, QSqlQuery &q, Language language)
{
    std::vector<std::shared_ptr<Person>> persons;
    while (Rows::next(db, q))
        persons.push_back(personWithSpiritalName(q, language));
    return persons;
}

// The persons with the role and a book in the language, whose search key starts with the letter.
QString personsUnderLetter(const QString &projection, Language language, const QString &tail)
{
    // The join yields one row per person and book, so an author with three books in the language
    // appears three times. The callers pass a projection with DISTINCT to get the person once. The
    // filter is kept here in one place so that the list, the id list and the count agree with each
    // other.
    return QStringLiteral("SELECT %1 FROM Persons p INNER JOIN BookBaseAuthors bba, %2 bi ON bi.id=bba.bookId AND "
                          "bba.authorId=p.id WHERE p.%3 LIKE :letter AND p.roles LIKE :role")
               .arg(projection, bookInfoTable(language), column("spiritalNameLC", language))
        + tail;
}

// Completes a statement from personsUnderLetter: both placeholders, :letter and :role, have to
// occur in it. The query comes back already executed and placed before its first row, so the
// caller goes straight on to Rows::next.
QSqlQuery execPersonsUnderLetter(KestrovaDB &db, const QString &sql, const QChar &letter, const QString &role)
{
    QSqlQuery q = db.query(sql, true);
    q.bindValue(QStringLiteral(":letter"), startsWithPattern(letter));
    q.bindValue(QStringLiteral(":role"), containsPattern(role));
    db.exec(q);
    return q;
}

// Builds the start of a category select, which the callers extend with conditions and an order. In
// search mode the rows come from the CatalogSearch entries of the category type, otherwise from
// the children of one parent. Parent 0 becomes "c.parentId IS NULL", matching how bind stores top
// categories, and parent 7 becomes "c.parentId=7".
QString categoriesHead(const QString &projection, int parentId, bool searchMode)
{
    if (searchMode) {
        // Search results are not tied to a place in the tree, so a parent other than 0 contradicts
        // search mode and is refused.
        if (parentId != 0)
            throw Exception("selectCategoryNames: ERROR 1");
        // This form ends inside the ON clause and has no WHERE. A condition appended with AND
        // extends the join condition here and the WHERE of the other form; for an inner join both
        // have the same effect, so callers need not tell them apart.
        return QStringLiteral("SELECT %1 FROM Categories c INNER JOIN CatalogSearch cs ON cs.type=%2 AND cs.id=c.id ")
            .arg(projection, number(SearchCategory));
    }
    const QString parent = parentId == 0 ? QStringLiteral(" IS NULL") : QLatin1Char('=') + number(parentId);
    return QStringLiteral("SELECT %1 FROM Categories c WHERE c.parentId%2 ").arg(projection, parent);
}

// Two stored orderings exist: Russian sorts by left, and every other language sorts by leftEn.
QString categoriesOrder(Language language)
{
    return language == KestrovaConstants::Russian ? QStringLiteral(" ORDER BY c.left ASC")
                                                  : QStringLiteral(" ORDER BY c.leftEn ASC");
}

// Starts with AND because it is appended to a text from categoriesHead, which already ends in a
// condition. The trailing space keeps it apart from what follows.
QString booksExistsFilter(Language language)
{
    return QStringLiteral("AND c.%1!=0 ").arg(column("booksExists", language));
}

// Runs the section-slug select of one code on the query object; false when the section has no row.
bool selectSectionSlug(KestrovaDB &db, QSqlQuery &q, Language language, int bookId, const QString &code)
{
    db.prepare(q,
               QStringLiteral("SELECT slug FROM %1 WHERE bookId=%2 AND code=:code")
                   .arg(sectionsTable(language), number(bookId)));
    // A comparison with SQL NULL is true for no row, not even for one whose code is empty, so a
    // null code is turned into empty text before it is bound.
    q.bindValue(QStringLiteral(":code"), nonNull(code));
    db.exec(q);
    return Rows::next(db, q);
}

} // namespace

// Appends the ids to the text separated by commas, with no brackets, so the caller writes "IN("
// before the call and ")" after it. A std::set iterates in ascending order: {9, 2, 5} is appended
// as "2,5,9".
void joinIds(QString &out, const std::set<int> &ids)
{
    // An empty set is refused before anything is appended, so a caller of this overload has to
    // deal with "no ids" beforehand or expect the exception.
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

// ---- Categories -----------------------------------------------------------------------------------------

void KestrovaDB::deleteCategories()
{
    exec(QStringLiteral("DELETE FROM Categories"));
}

// The statement text is built on the first call and kept for later ones, which works because it
// does not depend on a language or on the records. The column lists here, those of the upsert and
// the placeholders in bind have to be changed together.
void KestrovaDB::insert(const std::vector<std::shared_ptr<Category>> &categories)
{
    static const QString sql = createInsertQuery(
        QStringLiteral("Categories"),
        {QStringLiteral("id"), QStringLiteral("parentId"), QStringLiteral("depth"), QStringLiteral("left"),
         QStringLiteral("right"), QStringLiteral("leftEn"), QStringLiteral("rightEn")},
        {QStringLiteral("name"), QStringLiteral("nameLC")});
    writeRecords(*this, sql, "insert categories", categories);
}

// Takes the same columns as the insert, but id is passed separately as the key that decides
// whether a row is already there.
void KestrovaDB::upsert(const std::vector<std::shared_ptr<Category>> &categories)
{
    static const QString sql
        = createUpsertQuery(QStringLiteral("Categories"), QStringLiteral("id"),
                            {QStringLiteral("parentId"), QStringLiteral("depth"), QStringLiteral("left"),
                             QStringLiteral("right"), QStringLiteral("leftEn"), QStringLiteral("rightEn")},
                            {QStringLiteral("name"), QStringLiteral("nameLC")});
    writeRecords(*this, sql, "upsert categories", categories);
}

void KestrovaDB::bind(QSqlQuery &query, const std::shared_ptr<Category> &category) const
{
    query.bindValue(QStringLiteral(":id"), category->id);
    query.bindValue(QStringLiteral(":parentId"), idOrNull(category->parentId));
    query.bindValue(QStringLiteral(":depth"), category->depth);
    query.bindValue(QStringLiteral(":left"), category->left);
    query.bindValue(QStringLiteral(":right"), category->right);
    query.bindValue(QStringLiteral(":leftEn"), category->leftEn);
    query.bindValue(QStringLiteral(":rightEn"), category->rightEn);
    bindLanguages(query, QStringLiteral("name"), category->name);
    // The search key is derived from the name at each write and is not a field of Category. The
    // LIKE in searchByCategories compares against this column, so a change to the normalization
    // also needs the stored keys to be rewritten.
    bindLanguages(query, QStringLiteral("nameLC"), searchKeys(category->name));
}

// Loads the name in one language; the other languages of the returned object stay without an
// entry. A top category has NULL as its parent, which toInt() turns into parentId 0. An unknown id
// throws DBNotFound.
std::shared_ptr<Category> KestrovaDB::selectCategory(int id, Language language)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT id, parentId, %1 FROM Categories WHERE id=%2").arg(column("name", language), number(id)),
        true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Category not found"));
    auto category = std::make_shared<Category>();
    category->id = q.value(0).toInt();
    category->parentId = q.value(1).toInt();
    category->name[language] = q.value(2).toString();
    return category;
}

// Lists either the children of a parent or, in search mode, the categories found by the last
// search. The conditions are added in turn to the text from categoriesHead: the books flag first,
// then the id list. Without ordered the sequence of rows is left to the database.
std::vector<std::shared_ptr<Category>> KestrovaDB::selectCategoryNames(int parentId, Language language,
                                                                       bool booksExistsOnly, bool searchMode,
                                                                       bool ordered, const std::unordered_set<int> *ids)
{
    const QString name = column("name", language);
    // The join with CatalogSearch brings in a second table, so the name column carries the alias c
    // in that form. The columns must stay in the order id, name, since they are read by position
    // below.
    QString sql = categoriesHead(searchMode ? QStringLiteral("c.id, c.") + name : QStringLiteral("c.id, ") + name,
                                 parentId, searchMode);
    if (booksExistsOnly)
        sql += booksExistsFilter(language);
    // A null pointer means "no restriction by id", which is different from a pointer to an empty
    // set.
    if (ids) {
        sql += QStringLiteral(" AND c.id IN(");
        joinIds(sql, *ids);
        sql += QLatin1Char(')');
    }
    if (ordered)
        sql += categoriesOrder(language);

    QSqlQuery q = execForwardOnly(*this, sql);
    std::vector<std::shared_ptr<Category>> categories;
    while (Rows::next(*this, q)) {
        auto category = std::make_shared<Category>();
        category->id = q.value(0).toInt();
        // The parent is not selected but taken from the argument. In search mode it is therefore 0
        // for each result, whatever parent the category has in the table.
        category->parentId = parentId;
        category->name[language] = q.value(1).toString();
        categories.push_back(std::move(category));
    }
    return categories;
}

// Gives the same categories in the same order as selectCategoryNames does when that is called with
// ordered set and no id list, but reads the ids alone.
std::vector<int> KestrovaDB::selectCategoryNamesIds(int parentId, Language language, bool booksExistsOnly,
                                                    bool searchMode)
{
    QString sql = categoriesHead(QStringLiteral("c.id"), parentId, searchMode);
    if (booksExistsOnly)
        sql += booksExistsFilter(language);
    sql += categoriesOrder(language);
    QSqlQuery q = execForwardOnly(*this, sql);
    return idsOf(*this, q);
}

// Counts the children of a parent without search mode, so its text is built here and not by
// categoriesHead. Parent 0 again has to be written as IS NULL, because "parentId=0" would miss the
// top categories stored with NULL.
int KestrovaDB::selectCategoriesCount(int parentId, Language language, bool booksExistsOnly,
                                      const std::unordered_set<int> *ids)
{
    QString sql = QStringLiteral("SELECT count(*) FROM Categories WHERE parentId")
        + (parentId == 0 ? QStringLiteral(" IS NULL") : QLatin1Char('=') + number(parentId));
    if (booksExistsOnly)
        sql += QStringLiteral(" AND %1!=0").arg(column("booksExists", language));
    // An existing but empty set allows no category, so the answer is 0 without asking the
    // database. This also keeps an empty list away from joinIds. A null pointer skips the
    // restriction.
    if (ids) {
        if (ids->empty())
            return 0;
        sql += QStringLiteral(" AND id IN(");
        joinIds(sql, *ids);
        sql += QLatin1Char(')');
    }
    QSqlQuery q = exec(sql, true);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x88975268");
    return q.value(0).toInt();
}

// Binds false to the booksExists column of every language. It is the counterpart of
// updateCategoriesBooksExists, which sets the flag for one language and a given set of ids.
void KestrovaDB::resetCategoriesExistsBooks()
{
    static const QString sql = createUpdateQuery(QStringLiteral("Categories"), {}, {QStringLiteral("booksExists")});
    QSqlQuery q = query(sql);
    for (const QString &name : getLanguageColumnNames(QStringLiteral("booksExists")).names)
        q.bindValue(QLatin1Char(':') + name, false);
    exec(q);
}

// Starts from the links between books and categories and keeps those whose book has a row in the
// info table of the language. Grouping returns a category once even if ten of its books qualify. A
// parent category appears here when books are linked to it directly; links of its children do not
// count.
std::vector<int> KestrovaDB::selectCategoryIdsWithBooks(Language language)
{
    QSqlQuery q = execForwardOnly(*this,
                                  QStringLiteral("SELECT bbc.categoryId FROM BookBaseCategories bbc INNER JOIN "
                                                 "%1 bi ON bi.id=bbc.bookId GROUP BY bbc.categoryId")
                                      .arg(bookInfoTable(language)));
    return idsOf(*this, q);
}

// Returns 0 for a top category, because its stored NULL reads as 0 through toInt(). A caller
// climbing the tree can stop there; an id that does not exist throws instead.
int KestrovaDB::selectParentCategory(int id)
{
    QSqlQuery q = exec(QStringLiteral("SELECT parentId FROM Categories WHERE id=") + number(id), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Category not exists"));
    return q.value(0).toInt();
}

// An empty set makes joinIds throw before any statement is run. The flag is changed for one
// language, and categories outside the set keep their value.
void KestrovaDB::updateCategoriesBooksExists(const std::set<int> &ids, Language language, bool exists)
{
    QString sql = QStringLiteral("UPDATE Categories SET %1=%2 WHERE id IN(")
                      .arg(column("booksExists", language), exists ? QStringLiteral("1") : QStringLiteral("0"));
    joinIds(sql, ids);
    sql += QLatin1Char(')');
    exec(sql);
}

// ---- Persons --------------------------------------------------------------------------------------------

void KestrovaDB::deletePersons()
{
    exec(QStringLiteral("DELETE FROM Persons"));
}

namespace {

// Shared by the insert and the upsert so that both write the same language columns. A column added
// here needs a matching bindLanguages call in bind for Person, since its placeholders would
// otherwise have no value.
const QList<QString> &personLanguageColumns()
{
    static const QList<QString> columns{QStringLiteral("name"),           QStringLiteral("lastName"),
                                        QStringLiteral("middleName"),     QStringLiteral("spiritalName"),
                                        QStringLiteral("spiritalNameLC"), QStringLiteral("description")};
    return columns;
}

} // namespace

void KestrovaDB::insert(const std::vector<std::shared_ptr<Person>> &persons)
{
    static const QString sql = createInsertQuery(
        QStringLiteral("Persons"),
        {QStringLiteral("id"), QStringLiteral("birthdayDay"), QStringLiteral("birthdayMonth"),
         QStringLiteral("birthdayYear"), QStringLiteral("slug"), QStringLiteral("photo"), QStringLiteral("roles")},
        personLanguageColumns());
    writeRecords(*this, sql, "insert persons", persons);
}

void KestrovaDB::upsert(const std::vector<std::shared_ptr<Person>> &persons)
{
    static const QString sql = createUpsertQuery(QStringLiteral("Persons"), QStringLiteral("id"),
                                                 {QStringLiteral("birthdayDay"), QStringLiteral("birthdayMonth"),
                                                  QStringLiteral("birthdayYear"), QStringLiteral("slug"),
                                                  QStringLiteral("photo"), QStringLiteral("roles")},
                                                 personLanguageColumns());
    writeRecords(*this, sql, "upsert persons", persons);
}

// Serves the insert and the upsert alike, as both use the same placeholders. The column is spelled
// spiritalName while the field is spelled spiritualName, so each spelling has to be kept on its
// own side.
void KestrovaDB::bind(QSqlQuery &query, const std::shared_ptr<Person> &person) const
{
    query.bindValue(QStringLiteral(":id"), person->id);
    query.bindValue(QStringLiteral(":birthdayDay"), person->birthdayDay);
    query.bindValue(QStringLiteral(":birthdayMonth"), person->birthdayMonth);
    query.bindValue(QStringLiteral(":birthdayYear"), person->birthdayYear);
    query.bindValue(QStringLiteral(":slug"), person->slug);
    query.bindValue(QStringLiteral(":photo"), person->photo);
    // A person without roles is stored with empty text and not with NULL, so the column can be
    // compared and split like that of any other person.
    query.bindValue(QStringLiteral(":roles"), nonNull(rolesToString(person->roles)));
    bindLanguages(query, QStringLiteral("name"), person->name);
    bindLanguages(query, QStringLiteral("lastName"), person->lastName);
    bindLanguages(query, QStringLiteral("middleName"), person->middleName);
    bindLanguages(query, QStringLiteral("spiritalName"), person->spiritualName);
    // Derived from the spiritual name at each write. The letter index, the author search and the
    // lookup by name compare against this key, while the readable name is kept for display and
    // sorting.
    bindLanguages(query, QStringLiteral("spiritalNameLC"), searchKeys(person->spiritualName));
    bindLanguages(query, QStringLiteral("description"), person->description);
}

// The columns are read by position, so the select list and the indexes below must be changed
// together: the description, for example, is %2 in the text but column 8 in the row. The language
// fields get an entry for the requested language alone.
std::shared_ptr<Person> KestrovaDB::selectPerson(Language language, int id)
{
    QSqlQuery q
        = exec(QStringLiteral("SELECT id, %1, photo, birthdayDay, birthdayMonth, birthdayYear, slug, roles, %2, "
                              "%3, %4, %5 FROM Persons WHERE id=%6")
                   .arg(column("spiritalName", language), column("description", language), column("name", language),
                        column("lastName", language), column("middleName", language), number(id)),
               true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person not found"));
    auto person = std::make_shared<Person>();
    person->id = q.value(0).toInt();
    person->spiritualName[language] = q.value(1).toString();
    person->photo = q.value(2).toString();
    person->birthdayDay = q.value(3).toInt();
    person->birthdayMonth = q.value(4).toInt();
    person->birthdayYear = q.value(5).toInt();
    person->slug = q.value(6).toString();
    person->roles = rolesFromString(q.value(7).toString());
    person->description[language] = q.value(8).toString();
    person->name[language] = q.value(9).toString();
    person->lastName[language] = q.value(10).toString();
    person->middleName[language] = q.value(11).toString();
    return person;
}

// Splits at semicolons and drops empty parts, so "a;;b;" gives a and b. Empty text gives an empty
// set of roles, and the returned pointer is not null in either case.
std::shared_ptr<PersonRoles> KestrovaDB::rolesFromString(const QString &text) const
{
    auto roles = std::make_shared<PersonRoles>();
    for (const QString &role : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        roles->insert(role);
    return roles;
}

std::shared_ptr<Person> KestrovaDB::selectPersonSpiritalName(Language language, int id)
{
    QSqlQuery q = exec(
        QStringLiteral("SELECT id, %1 FROM Persons WHERE id=%2").arg(column("spiritalName", language), number(id)),
        true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person not found"));
    return personWithSpiritalName(q, language);
}

std::shared_ptr<Person> KestrovaDB::selectPersonSpiritalName(Language language, const QString &slug)
{
    QSqlQuery q = query(
        QStringLiteral("SELECT id, %1 FROM Persons WHERE slug=:slug").arg(column("spiritalName", language)), true);
    q.bindValue(QStringLiteral(":slug"), nonNull(slug));
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person not found"));
    return personWithSpiritalName(q, language);
}

// The result has no fixed order and does not follow the order of the ids, as the statement has no
// ORDER BY. Ids without a row are left out silently, so the result can be shorter than the list
// passed in.
std::vector<std::shared_ptr<Person>> KestrovaDB::selectPersonSpiritalNames(Language language,
                                                                           const std::vector<int> &ids)
{
    QString sql = QStringLiteral("SELECT id, %1 FROM Persons WHERE id IN(").arg(column("spiritalName", language));
    joinIds(sql, ids);
    sql += QLatin1Char(')');
    QSqlQuery q = execForwardOnly(*this, sql);
    return personsWithSpiritalName(*this, q, language);
}

// Takes the letter from the normalized key, not from the displayed name, so it agrees with the
// letters offered by selectPersonSpiritalNameFirstLetters.
QChar KestrovaDB::selectPersonSpiritalNameFirstLetter(int id, Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT SUBSTR(%1, 1, 1) FROM Persons WHERE id=%2")
                           .arg(column("spiritalNameLC", language), number(id)),
                       true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person not found"));
    const QString letter = q.value(0).toString();
    // A NULL key and an empty one both read as empty text and give a null QChar. Otherwise the
    // stored lower-case letter is returned in upper case.
    return letter.isEmpty() ? QChar() : letter.at(0).toUpper();
}

// Collects the letters under which at least one person with the role has a book in the language.
// Persons without a key are skipped. The letters are returned in upper case, and startsWithPattern
// lowers them again, so "B" from this set later searches with "b%".
std::set<QChar> KestrovaDB::selectPersonSpiritalNameFirstLetters(Language language, const QString &role)
{
    const QString key = column("spiritalNameLC", language);
    QSqlQuery q = query(QStringLiteral("SELECT DISTINCT(SUBSTR(p.%1, 1, 1)) as l FROM Persons p INNER JOIN "
                                       "BookBaseAuthors bba, %2 bi ON bi.id=bba.bookId AND bba.authorId=p.id WHERE "
                                       "p.%1 IS NOT NULL AND p.roles LIKE :role")
                            .arg(key, bookInfoTable(language)),
                        true);
    q.bindValue(QStringLiteral(":role"), containsPattern(role));
    exec(q);
    // The set removes letters that become equal once they are in upper case and returns them in
    // code point order, which need not be the alphabetical order of a language.
    std::set<QChar> letters;
    while (Rows::next(*this, q)) {
        const QString letter = q.value(0).toString();
        if (!letter.isEmpty())
            letters.insert(letter.at(0).toUpper());
    }
    return letters;
}

// DISTINCT applies to the whole row of id and name, not to the id in brackets alone. As the name
// depends on the id, an author joined to several books still comes out once.
std::vector<std::shared_ptr<Person>> KestrovaDB::selectPersonSpiritalNames(Language language, const QChar &letter,
                                                                           const QString &role)
{
    const QString name = column("spiritalName", language);
    QSqlQuery q = execPersonsUnderLetter(*this,
                                         personsUnderLetter(QStringLiteral("DISTINCT(p.id), p.") + name, language,
                                                            QStringLiteral(" ORDER BY p.%1 ASC").arg(name)),
                                         letter, role);
    return personsWithSpiritalName(*this, q, language);
}

// Uses the filter and the order of the list above, so the position of an id here is that of the
// person there, as far as names are not equal.
std::vector<int> KestrovaDB::selectPersonSpiritalNamesIds(Language language, const QChar &letter, const QString &role)
{
    QSqlQuery q = execPersonsUnderLetter(
        *this,
        personsUnderLetter(QStringLiteral("DISTINCT(p.id)"), language,
                           QStringLiteral(" ORDER BY p.%1 ASC").arg(column("spiritalName", language))),
        letter, role);
    return idsOf(*this, q);
}

// The count has to be taken over distinct ids: an author with three books gives three joined rows
// but counts as 1. No order is needed, so the tail is empty.
int KestrovaDB::selectPersonSpiritalNameCount(Language language, const QChar &letter, const QString &role)
{
    QSqlQuery q = execPersonsUnderLetter(
        *this, personsUnderLetter(QStringLiteral("count(DISTINCT(p.id))"), language, {}), letter, role);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x88967528");
    return q.value(0).toInt();
}

// Works on what searchByAuthors has left in CatalogSearch. That search stores a person once and
// has already checked for a book in the language, so neither DISTINCT nor the join with the books
// is needed here; the role is the one condition added.
std::vector<std::shared_ptr<Person>> KestrovaDB::selectPersonSpiritalNamesSearchMode(Language language,
                                                                                     const QString &role)
{
    QSqlQuery q = query(QStringLiteral("SELECT p.id, p.%1 FROM Persons p INNER JOIN CatalogSearch cs ON cs.type=%2 AND "
                                       "cs.id=p.id WHERE p.roles LIKE :role ORDER BY p.%1 ASC")
                            .arg(column("spiritalName", language), number(SearchAuthor)),
                        true);
    q.bindValue(QStringLiteral(":role"), containsPattern(role));
    exec(q);
    return personsWithSpiritalName(*this, q, language);
}

// Compares normalized text with the stored key for equality, so spellings that normalize to the
// same key find the same persons. Several persons may match, and no match gives an empty vector
// and not an exception.
std::vector<std::shared_ptr<Person>>
KestrovaDB::selectPersonsBySpiritalName(Language language, const QString &spiritalName, const QString &role)
{
    QSqlQuery q = query(QStringLiteral("SELECT id, %1 FROM Persons WHERE %2 = :name AND roles LIKE :role")
                            .arg(column("spiritalName", language), column("spiritalNameLC", language)),
                        true);
    const QString name = spiritalName; // normalised as a copy: the caller's text may be a shared one
    q.bindValue(QStringLiteral(":name"), nonNull(KestrovaText::normalizeText(language, name)));
    q.bindValue(QStringLiteral(":role"), containsPattern(role));
    exec(q);
    return personsWithSpiritalName(*this, q, language);
}

QString KestrovaDB::selectPersonPhotoDonwloadLink(int id)
{
    QSqlQuery q = exec(QStringLiteral("SELECT photo FROM Persons WHERE id=") + number(id), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Person not found"));
    return q.value(0).toString();
}

// ---- Publishers and archive books -----------------------------------------------------------------------

void KestrovaDB::deletePublishers()
{
    exec(QStringLiteral("DELETE FROM Publishers"));
}

void KestrovaDB::insert(const std::vector<std::shared_ptr<Publisher>> &publishers)
{
    static const QString sql
        = createInsertQuery(QStringLiteral("Publishers"), {QStringLiteral("id")}, {QStringLiteral("name")});
    writeRecords(*this, sql, "insert publishers", publishers);
}

void KestrovaDB::upsert(const std::vector<std::shared_ptr<Publisher>> &publishers)
{
    static const QString sql
        = createUpsertQuery(QStringLiteral("Publishers"), QStringLiteral("id"), {}, {QStringLiteral("name")});
    writeRecords(*this, sql, "upsert publishers", publishers);
}

void KestrovaDB::bind(QSqlQuery &query, const std::shared_ptr<Publisher> &publisher) const
{
    query.bindValue(QStringLiteral(":id"), publisher->id);
    bindLanguages(query, QStringLiteral("name"), publisher->name);
}

// The id of the returned object is the argument itself, since the statement reads the name alone.
// An unknown id throws DBNotFound.
std::shared_ptr<Publisher> KestrovaDB::selectPublisher(int id, Language language)
{
    QSqlQuery q
        = exec(QStringLiteral("SELECT %1 FROM Publishers WHERE id=").arg(column("name", language)) + number(id), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Publisher not found"));
    auto publisher = std::make_shared<Publisher>();
    publisher->id = id;
    publisher->name[language] = q.value(0).toString();
    return publisher;
}

void KestrovaDB::deleteArchiBooks()
{
    exec(QStringLiteral("DELETE FROM ArchiBooks"));
}

// Follows the pattern of the publishers: the id and the name per language are the whole record,
// and there is no search key to keep in step.
void KestrovaDB::insert(const std::vector<std::shared_ptr<ArchiBook>> &archiBooks)
{
    static const QString sql
        = createInsertQuery(QStringLiteral("ArchiBooks"), {QStringLiteral("id")}, {QStringLiteral("name")});
    writeRecords(*this, sql, "insert archiBooks", archiBooks);
}

void KestrovaDB::upsert(const std::vector<std::shared_ptr<ArchiBook>> &archiBooks)
{
    static const QString sql
        = createUpsertQuery(QStringLiteral("ArchiBooks"), QStringLiteral("id"), {}, {QStringLiteral("name")});
    writeRecords(*this, sql, "upsert archiBooks", archiBooks);
}

void KestrovaDB::bind(QSqlQuery &query, const std::shared_ptr<ArchiBook> &archiBook) const
{
    query.bindValue(QStringLiteral(":id"), archiBook->id);
    bindLanguages(query, QStringLiteral("name"), archiBook->name);
}

std::shared_ptr<ArchiBook> KestrovaDB::selectArchiBook(int id, Language language)
{
    QSqlQuery q
        = exec(QStringLiteral("SELECT %1 FROM ArchiBooks WHERE id=%2").arg(column("name", language), number(id)), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Archi book not found"));
    auto archiBook = std::make_shared<ArchiBook>();
    archiBook->id = id;
    archiBook->name[language] = q.value(0).toString();
    return archiBook;
}

// ---- Work queues ----------------------------------------------------------------------------------------

namespace {

// Fills the two placeholders of an indexing queue statement. Both have to be bound for each entry,
// because the callers reuse the query for a whole list.
void bindQueueEntry(QSqlQuery &q, int id, BFIAction action)
{
    q.bindValue(QStringLiteral(":action"), static_cast<int>(action));
    q.bindValue(QStringLiteral(":id"), id);
}

// Expects the columns in the order id, action. The action is cut to eight bits before it becomes a
// BFIAction, so a stored 257 would read as 1.
std::pair<int, BFIAction> queueEntry(const QSqlQuery &q)
{
    return {q.value(0).toInt(), static_cast<BFIAction>(static_cast<quint8>(q.value(1).toInt()))};
}

// One queued id; an empty queue has nothing to give.
int firstQueuedId(KestrovaDB &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql, true);
    if (!Rows::next(db, q))
        throw DBNotFound(QString());
    return q.value(0).toInt();
}

// Executes one prepared statement per id; an empty list executes nothing. The statement may have
// :id as its sole placeholder. No transaction is opened here.
void queueIds(KestrovaDB &db, const QString &sql, const std::vector<int> &ids)
{
    QSqlQuery q = db.query(sql);
    for (int id : ids) {
        q.bindValue(QStringLiteral(":id"), id);
        db.exec(q);
    }
}

} // namespace

// The queue table depends on the language, so the statement is built at each call and is not kept
// in a static variable. With id as the key, queueing a book again concerns its existing entry and
// its action, not a second entry.
void KestrovaDB::upsertBookForIndexing(Language language, int bookId, BFIAction action)
{
    QSqlQuery q = query(createUpsertQuery(bfiTable(language), QStringLiteral("id"), {QStringLiteral("action")}, {}));
    bindQueueEntry(q, bookId, action);
    exec(q);
}

void KestrovaDB::upsertBookForIndexing(int bookId, BFIAction action)
{
    for (Language language : KestrovaConstants::getAllLanguages())
        upsertBookForIndexing(language, bookId, action);
}

// The list form prepares the statement once and executes it for each book, instead of calling the
// single form and building the text anew each time.
void KestrovaDB::upsertBookForIndexing(Language language, const std::vector<int> &bookIds, BFIAction action)
{
    QSqlQuery q = query(createUpsertQuery(bfiTable(language), QStringLiteral("id"), {QStringLiteral("action")}, {}));
    for (int id : bookIds) {
        bindQueueEntry(q, id, action);
        exec(q);
    }
}

void KestrovaDB::upsertBookForIndexing(const std::vector<int> &bookIds, BFIAction action)
{
    for (Language language : KestrovaConstants::getAllLanguages())
        upsertBookForIndexing(language, bookIds, action);
}

void KestrovaDB::deleteBookForIndexing(Language language, int bookId)
{
    exec(QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(bfiTable(language), number(bookId)));
}

void KestrovaDB::deleteBookForIndexing(Language language, const std::vector<int> &bookIds)
{
    QString sql = QStringLiteral("DELETE FROM %1 WHERE id IN(").arg(bfiTable(language));
    joinIds(sql, bookIds);
    sql += QLatin1Char(')');
    exec(sql);
}

// The entry remains in the queue: after the work is done the caller has to remove it with
// deleteBookForIndexing, or a later call can return it again. Without ORDER BY it is up to the
// database which entry comes first. An empty queue throws DBNotFound.
std::pair<int, BFIAction> KestrovaDB::selectBookForIndexing(Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, action FROM %1 LIMIT 1").arg(bfiTable(language)), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QString());
    return queueEntry(q);
}

// Reads the whole queue without removing anything. An empty queue gives an empty vector here,
// unlike selectBookForIndexing, which throws.
std::vector<std::pair<int, BFIAction>> KestrovaDB::selectBooksForIndexing(Language language)
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, action FROM %1").arg(bfiTable(language)), true);
    std::vector<std::pair<int, BFIAction>> entries;
    while (Rows::next(*this, q))
        entries.push_back(queueEntry(q));
    return entries;
}

int KestrovaDB::selectBookForIndexingCount(Language language)
{
    return countOf(*this, QStringLiteral("SELECT count(*) FROM ") + bfiTable(language));
}

// Rebuilds the queue of a language from its book info table, giving each book the same action.
// Clearing and filling share a transaction, so that a failure in between does not leave the queue
// empty.
void KestrovaDB::insertBooksForIndexingFromBookInfo(Language language, BFIAction action)
{
    const QString queue = bfiTable(language);
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    q.setForwardOnly(true);
    exec(q, QStringLiteral("DELETE FROM ") + queue);
    // The database copies the ids itself, so they do not pass through the program. The action is
    // written as quoted text; queueEntry reads it through toInt(), which accepts a number as well
    // as its text form.
    exec(q,
         QStringLiteral("INSERT INTO %1(id, action) SELECT id, '%2' FROM %3")
             .arg(queue, number(static_cast<int>(action)), bookInfoTable(language)));
    transaction.commit();
}

// The queue holds nothing but ids, so the upsert has no other columns to update and a book that is
// already waiting needs no second entry.
void KestrovaDB::upsertBookForLoadCovers(const std::vector<int> &bookIds)
{
    static const QString sql = createUpsertQuery(QStringLiteral("BFLC"), QStringLiteral("id"), {}, {});
    queueIds(*this, sql, bookIds);
}

int KestrovaDB::selectBookForLoadCovers()
{
    return firstQueuedId(*this, QStringLiteral("SELECT id FROM BFLC LIMIT 1"));
}

int KestrovaDB::selectBookForLoadCoversCount()
{
    return countOf(*this, QStringLiteral("SELECT count(*) FROM BFLC"));
}

void KestrovaDB::deleteBookForLoadCovers(int bookId)
{
    exec(QStringLiteral("DELETE FROM BFLC WHERE id=") + number(bookId));
}

// Takes the ids out of the person objects first, so that the common queueIds can do the writing.
// The pointers must not be null.
void KestrovaDB::upsertPersonForLoadPhoto(const std::vector<std::shared_ptr<Person>> &persons)
{
    static const QString sql = createUpsertQuery(QStringLiteral("PFLP"), QStringLiteral("id"), {}, {});
    std::vector<int> ids;
    ids.reserve(persons.size());
    for (const std::shared_ptr<Person> &person : persons)
        ids.push_back(person->id);
    queueIds(*this, sql, ids);
}

// Entries stay in the queue until they are deleted, so a caller that could not handle a person
// passes its id here to get another one. With 4 and 7 passed over the condition is " WHERE id NOT
// IN (4,7)"; with none it is left out. When no other entry remains, DBNotFound is thrown, even
// though the queue itself may still hold those ids.
int KestrovaDB::selectPersonForLoadPhoto(const std::vector<int> &passedOver)
{
    QStringList excluded;
    for (int id : passedOver)
        excluded.append(number(id));
    const QString where =
        excluded.isEmpty() ? QString() : QStringLiteral(" WHERE id NOT IN (%1)").arg(excluded.join(QLatin1Char(',')));
    return firstQueuedId(*this, QStringLiteral("SELECT id FROM PFLP%1 LIMIT 1").arg(where));
}

int KestrovaDB::selectPersonForLoadPhotoCount()
{
    return countOf(*this, QStringLiteral("SELECT count(*) FROM PFLP"));
}

void KestrovaDB::deletePersonForLoadPhoto(int personId)
{
    exec(QStringLiteral("DELETE FROM PFLP WHERE id=") + number(personId));
}

void KestrovaDB::deletePersonForLoadPhoto()
{
    exec(QStringLiteral("DELETE FROM PFLP"));
}

// ---- Catalogue filter search ----------------------------------------------------------------------------

void KestrovaDB::resetSearch()
{
    exec(QStringLiteral("DELETE FROM CatalogSearch"));
}

// Replaces the previous search result with the books that match. Deleting and inserting form one
// transaction, so the old result is not given up unless the new one is complete.
void KestrovaDB::searchBooks(Language language, const DBNormalizedText &text)
{
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    text.normalize(language);
    exec(q, QStringLiteral("DELETE FROM CatalogSearch"));
    searchBooks(q, language, text);
    transaction.commit();
}

// Adds books to CatalogSearch on a query supplied by the caller and neither clears the table nor
// commits. Both public searches that include books go through it within their own transaction. It
// normalizes the text itself, so it does not depend on the caller having done so.
void KestrovaDB::searchBooks(QSqlQuery &query, Language language, const DBNormalizedText &text)
{
    text.normalize(language);
    prepare(query,
            QStringLiteral("INSERT INTO CatalogSearch (id, type) SELECT id, %1 FROM %2 WHERE shortNameLC LIKE "
                           ":pattern")
                .arg(number(SearchBook), bookInfoTable(language)));
    // text.text must be read after normalize(), as shortNameLC is compared with the normalized
    // form. If that form is empty the pattern is "%%", which matches each book whose key is not
    // NULL.
    query.bindValue(QStringLiteral(":pattern"), containsPattern(text.text));
    exec(query);
}

// Stores matching books and matching categories side by side, and the type column tells them
// apart, since a book and a category can have the same id. Categories whose booksExists flag is 0
// for the language are left out, so the flags must be up to date before the search.
void KestrovaDB::searchByCategories(Language language, const DBNormalizedText &text)
{
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    text.normalize(language);
    exec(q, QStringLiteral("DELETE FROM CatalogSearch"));
    // Leaves the query prepared with the book statement, so the category statement has to be
    // prepared afterwards and :pattern bound again.
    searchBooks(q, language, text);
    prepare(q,
            QStringLiteral("INSERT INTO CatalogSearch (id, type) SELECT id, %1 FROM Categories WHERE %2!=0 AND %3 "
                           "LIKE :pattern")
                .arg(number(SearchCategory), column("booksExists", language), column("nameLC", language)));
    q.bindValue(QStringLiteral(":pattern"), containsPattern(text.text));
    exec(q);
    transaction.commit();
}

// Stores persons alone: the books of an earlier search are deleted and not searched again.
// Grouping by person turns the one row per book of the join into a single entry, on which
// selectPersonSpiritalNamesSearchMode relies.
void KestrovaDB::searchByAuthors(Language language, const DBNormalizedText &text)
{
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    text.normalize(language);
    exec(q, QStringLiteral("DELETE FROM CatalogSearch"));
    prepare(q,
            QStringLiteral("INSERT INTO CatalogSearch (id, type) SELECT p.id, %1 FROM Persons p INNER JOIN "
                           "BookBaseAuthors bba, %2 bi ON bi.id=bba.bookId AND bba.authorId=p.id WHERE p.%3 LIKE "
                           ":pattern GROUP BY p.id")
                .arg(number(SearchAuthor), bookInfoTable(language), column("spiritalNameLC", language)));
    q.bindValue(QStringLiteral(":pattern"), containsPattern(text.text));
    exec(q);
    transaction.commit();
}

// ---- Slugs ----------------------------------------------------------------------------------------------

void KestrovaDB::searchBySlug(int &bookId, Language language, const QString &bookSlug)
{
    QSqlQuery q = query(QStringLiteral("SELECT b.id FROM BookBase AS b INNER JOIN %1 AS i ON b.slug=:bookSlug AND "
                                       "b.id=i.id")
                            .arg(bookInfoTable(language)),
                        true);
    q.bindValue(QStringLiteral(":bookSlug"), nonNull(bookSlug));
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(translated(QT_TRANSLATE_NOOP("QApplication", "Книга не найдена!")));
    bookId = q.value(0).toInt();
}

// Resolves both slugs in one statement: the section must belong to the book found, so a section
// slug that exists in another book alone gives no row. Both output values stay untouched when
// nothing is found.
void KestrovaDB::searchBySlug(int &bookId, QString &sectionCode, Language language, const QString &bookSlug,
                              const QString &sectionSlug)
{
    QSqlQuery q = query(QStringLiteral("SELECT b.id, s.code FROM BookBase AS b INNER JOIN %1 AS i, %2 AS s ON "
                                       "b.slug=:bookSlug AND s.slug=:sectionSlug AND b.id = i.id AND b.id = s.bookId")
                            .arg(bookInfoTable(language), sectionsTable(language)),
                        true);
    q.bindValue(QStringLiteral(":bookSlug"), nonNull(bookSlug));
    q.bindValue(QStringLiteral(":sectionSlug"), nonNull(sectionSlug));
    exec(q);
    if (!Rows::next(*this, q))
        throw DBNotFound(translated(QT_TRANSLATE_NOOP("QApplication", "Книга не найдена!")));
    bookId = q.value(0).toInt();
    sectionCode = q.value(1).toString();
}

QString KestrovaDB::getBookSlug(int bookId)
{
    QSqlQuery q = exec(QStringLiteral("SELECT slug FROM BookBase WHERE id=") + number(bookId), true);
    if (!Rows::next(*this, q))
        throw DBNotFound(QStringLiteral("Book not found(0x89742536)"));
    return q.value(0).toString();
}

// An unknown section throws DBNotFound and an empty stored slug throws a general Exception, so a
// caller can tell a missing section from unusable data. A returned slug is therefore not empty.
QString KestrovaDB::getBookSectionSlug(Language language, int bookId, const QString &code)
{
    QSqlQuery q = query();
    q.setForwardOnly(true);
    if (!selectSectionSlug(*this, q, language, bookId, code))
        throw DBNotFound(translated(QT_TRANSLATE_NOOP("QApplication", "Раздел книги не найден!(0x89742577)")));
    const QString slug = q.value(0).toString();
    if (slug.isEmpty())
        throw Exception("ERROR 0xB4794175: section slug is empty");
    return slug;
}

void KestrovaDB::getBookSectionSlug(QString &bookSlug, QString &sectionSlug, Language language, int bookId,
                                    const QString &code)
{
    QSqlQuery q = query();
    q.setForwardOnly(true);
    if (!selectSectionSlug(*this, q, language, bookId, code))
        throw DBNotFound(translated(QT_TRANSLATE_NOOP("QApplication", "Раздел книги не найден!(0x89742575)")));
    // The section slug has to be copied out before the next statement, because running that on the
    // same query object discards the current row. If the book then turns out to be missing,
    // sectionSlug has already been changed while bookSlug has not.
    sectionSlug = q.value(0).toString();
    exec(q, QStringLiteral("SELECT slug FROM BookBase WHERE id=") + number(bookId));
    if (!Rows::next(*this, q))
        throw DBNotFound(translated(QT_TRANSLATE_NOOP("QApplication", "Книга не найдена!(0x89742579)")));
    bookSlug = q.value(0).toString();
}

// Goes from a slug back to the codes and returns a list, as several sections of a book may have
// the same slug. No match gives an empty vector; a section with an empty code ends the whole call
// with an exception, not just that entry.
std::vector<QString> KestrovaDB::getSectionCodesBySlug(Language language, int bookId, const QString &slug)
{
    QSqlQuery q = query(QStringLiteral("SELECT code FROM %1 WHERE bookId=%2 AND slug=:slug")
                            .arg(sectionsTable(language), number(bookId)),
                        true);
    q.bindValue(QStringLiteral(":slug"), nonNull(slug));
    exec(q);
    std::vector<QString> codes;
    while (Rows::next(*this, q)) {
        QString code = q.value(0).toString();
        if (code.isEmpty())
            throw Exception("ERROR 0xF4579457");
        codes.push_back(std::move(code));
    }
    return codes;
}
