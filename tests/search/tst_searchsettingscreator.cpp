// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "common/MessageLog.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "CatalogTree.h"
#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookEntity.h"
#include "core/Exception.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/FavoritesSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SearchSettingsCreator.h"
#include "search/WBWSearchSettings.h"

#include <QSignalSpy>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <set>
#include <vector>

using kestrova::test::IndexedLibrary;
using kestrova::test::MessageLog;
using kestrova::test::RegisteredSecondThread;
using kestrova::test::waitForSearchEnd;

namespace {

using KC = KestrovaConstants;
using Tree = kestrova::test::CatalogTree;
using namespace LibraryFixture;

// Russian books added to the fixture's own (100 in Bhagavatam, 101 in Gita), each section one paragraph.
constexpr int g_pond = 300;   // Gita; the word in 300-1 and 300-2, not in 300-3
constexpr int g_river = 301;  // Biographies; the word in 301-1, not in 301-2
constexpr int g_temple = 302; // Scriptures itself, outside its sub-categories
constexpr int g_garden = 303; // Bhagavatam and Biographies

// The texts have the word in this form, at times with a capital. expectedParagraphs looks it up as
// an index term, so it relies on the index holding lower-case terms.
const QString g_word = QStringLiteral("лотос");
// The form logs this line each time it walks the ticks; counting it is how the tests see whether a
// walk took place.
const QString g_scopeRead = QStringLiteral("SearchSettingsCreator: scope read from the catalogue");
// What the user is told is the same for each cause; failedStarts finds the cause itself in the
// log.
const QString g_startFailed = QStringLiteral("Не удалось начать поиск!(0x54977751)");
const QString g_filterIgnored = QStringLiteral("Нельзя использовать фильтр по каталогу, если язык каталога не "
                                               "соответствует языку поиска!\nФильтр проигнорирован!");

// Packs one paragraph as the data of a book part. addLibrary puts it in place of a section's text,
// so the section then has a single paragraph and gives a search one possible hit.
QByteArray paragraph(const KestrovaDB &db, const QString &text)
{
    std::vector<QString> paragraphs{QStringLiteral("<p>%1</p>").arg(text)};
    return db.packData({std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                                           std::move(paragraphs))});
}

// Handed to IndexedLibrary, whose index() is called afterwards, so texts written here are what the
// searches find. The expected hits are read back from the tables and the index, so a new text
// needs no second list, but each scope in exactScope must still hold the word at least once.
void addLibrary(KestrovaDB &db)
{
    addBook(db, g_pond, KC::Russian,
            {QStringLiteral("Лотос растёт в пруду"), QStringLiteral("Лебедь и лотос"),
             QStringLiteral("Река течёт на восток")},
            g_gita);
    addBook(db, g_river, KC::Russian, {QStringLiteral("Лотос у реки"), QStringLiteral("Камыш у реки")},
            g_biographies);
    addBook(db, g_temple, KC::Russian, {QStringLiteral("Лотос в храме")}, g_scriptures);
    addBook(db, g_garden, KC::Russian, {QStringLiteral("Лотос в саду"), QStringLiteral("Белый лотос")}, g_bhagavatam);
    // addBook files the book under Bhagavatam; this row adds Biographies. The book then stands at
    // two places in the tree, c1/c2/b303 and c4/b303, and can be ticked at either.
    db.exec(QStringLiteral("INSERT INTO BookBaseCategories(bookId, categoryId) VALUES(%1, %2)")
                .arg(g_garden)
                .arg(g_biographies));

    // The fixture's Russian sections get the word, all but the two top-level ones of book 100 and the
    // chapter of book 101: a parent section of book 100 (1.1) holds it too.
    const std::pair<QString, QString> texts[] = {
        {QStringLiteral("1.1"), QStringLiteral("Лотос и мудрецы")},
        {QStringLiteral("1.1.1"), QStringLiteral("Лотос в первом тексте")},
        {QStringLiteral("1.1.2-3"), QStringLiteral("Лотос во втором тексте")},
        {QStringLiteral("2.4-6"), QStringLiteral("Лотос в четвёртом тексте")},
        {QStringLiteral("12.5–7"), QStringLiteral("Лотос в пятом тексте")},
    };
    for (const auto &[code, text] : texts) {
        // A table name cannot be a bound value, so the language number is put into the text. The
        // row is chosen by section code without a book: each Russian section with that code gets
        // the text. The added books have codes such as 300-1 and are not touched.
        QSqlQuery part =
            db.query(QStringLiteral("UPDATE BookParts%1 SET data=? WHERE sectionCode=?").arg(int(KC::Russian)));
        part.addBindValue(paragraph(db, text));
        part.addBindValue(code);
        db.exec(part);
    }
}

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool authorized);
};


// This has to be a macro: QVERIFY2 returns from the function it stands in, and a failed tick must
// end the test itself. Inside a helper function it would end only the helper, and the test would
// go on with the wrong ticks. For the same reason it fits only functions that return void.
#define TICK(tree, step) QVERIFY2((tree).tick(step), qPrintable(QStringLiteral("cannot tick ") + (step)))

// The form as a tab's search panel sets it up: bound to the tab's tree, Russian, an exact search for the
// word in the given type; the query goes to the translations of a word-by-word search.
void setUpForm(SearchSettingsCreator &form, Tree *tree, KC::SearchType type, bool filter)
{
    // A null tree leaves the form without a catalogue, which failedStarts needs. Otherwise the
    // form refers to the tree's helper without owning it.
    form.setCatalogTreeHelper(tree ? &tree->helper : nullptr);
    form.setLanguage(KC::Russian);
    form.setSearchType(type);
    form.setSearchFilter(filter);
    form.setExactMatch(true);
    // The area has to be chosen before the query is set: setQuery() sends the text to the areas
    // chosen at that moment. With neither chosen it logs an error, as the last row of
    // wordByWordAreas shows.
    form.setSearchAreaTranslate(true);
    form.setQuery(g_word);
}

// The scope lists of a request, whatever its type.
struct Scope
{
    // Lists a request's type does not have stay empty, so one set of checks fits each type: a
    // glossary request fills categories and glossaries, a favourites request none.
    QList<int> categories;
    QList<int> books;
    QStringList sections;
    QList<int> glossaries;
};

// The requests hold std::vector and the data columns QList. QCOMPARE wants one type on both sides,
// so the ids are copied over in the order they have.
QList<int> listOf(const std::vector<int> &ids)
{
    return QList<int>(ids.begin(), ids.end());
}

Scope scopeOf(const std::shared_ptr<const SearchSettings> &request)
{
    Scope scope;
    // The class of the object decides and not its searchType(). A null pointer or a favourites
    // request passes all three casts and gives an empty scope.
    if (const auto fullText = std::dynamic_pointer_cast<const FTSearchSettings>(request)) {
        scope = {listOf(fullText->categories), listOf(fullText->books), fullText->sections, {}};
    } else if (const auto wordByWord = std::dynamic_pointer_cast<const WBWSearchSettings>(request)) {
        scope = {listOf(wordByWord->categories), listOf(wordByWord->books), wordByWord->sections, {}};
    } else if (const auto glossary = std::dynamic_pointer_cast<const GlossarySearchSettings>(request)) {
        scope.categories = listOf(glossary->categories);
        scope.glossaries = listOf(glossary->glossaries);
    }
    return scope;
}

// For checks in which the order of the walk does not matter. The expected list must then be
// written in ascending order of ids, as {g_gita, g_biographies} is.
QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The query a request carries in the field its search type reads it from.
QString queryOf(const std::shared_ptr<const SearchSettings> &request)
{
    if (const auto fullText = std::dynamic_pointer_cast<const FTSearchSettings>(request))
        return fullText->query;
    // Two query fields are shown as one string, so a test sees at once which is filled: "dharma|"
    // is a search in the original, "|dharma" one in the translations.
    if (const auto wordByWord = std::dynamic_pointer_cast<const WBWSearchSettings>(request))
        return wordByWord->origin + QLatin1Char('|') + wordByWord->translate;
    if (const auto glossary = std::dynamic_pointer_cast<const GlossarySearchSettings>(request))
        return glossary->query;
    // A request that is not a text search gives a marker, since an empty string would look the
    // same as a search for empty text.
    if (const auto favorites = std::dynamic_pointer_cast<const FavoritesSearchSettings>(request))
        return favorites->searchByText().value_or(QStringLiteral("<no text search>"));
    return {};
}

} // namespace

// The model behind a tab's search form: which request it publishes for each search type, with which scope
// from the ticks of the tab's catalogue tree, when it reads those ticks again, and how a start fails. The
// scope is finally checked against what a full-text search over the program's own index of a small
// library finds.
class TestSearchSettingsCreator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void scopeOfThePublishedRequest_data();
    void scopeOfThePublishedRequest();
    void catalogueScopeReplacesTheOpenBook_data();
    void catalogueScopeReplacesTheOpenBook();
    void favouritesSearchInTheQueryLanguage_data();
    void favouritesSearchInTheQueryLanguage();
    void everyRequestKeepsTheQuery();
    void wordByWordAreas_data();
    void wordByWordAreas();
    void failedStarts_data();
    void failedStarts();
    void publishedRequestIsACopy_data();
    void publishedRequestIsACopy();

    void ticksAreReadAgainOnlyAfterAChange_data();
    void ticksAreReadAgainOnlyAfterAChange();
    void treeGivenToTheCatalogueLater();
    void wordByWordFilterInAnotherLanguage_data();
    void wordByWordFilterInAnotherLanguage();

    void exactScope_data();
    void exactScope();
    void matchOptionChoosesTheField();

private:
    std::shared_ptr<KestrovaDB> db() const { return KestrovaDB::getThreadDB(); }
    std::set<int> booksUnder(int category) const;
    std::set<QString> sectionsAround(int book, const QString &code) const;
    std::set<int> expectedParagraphs(const QStringList &ticked, bool wholeLibrary) const;
    std::shared_ptr<const FTSearchResults> search(const std::shared_ptr<const FTSearchSettings> &request);

    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<RegisteredSecondThread> m_secondThread;
    std::unique_ptr<FTSearchThreadManager> m_pool;
    // Takes the place of the results page that asks for a searcher. The searchers are looked for
    // among its direct children at the end.
    QObject m_page;
    // What the user was told since the current test or data row began.
    QStringList m_errors;
};

void TestSearchSettingsCreator::initTestCase()
{
    registerSearchSettingsMetaTypes();
    // The library takes over ownership of the application object, so that object lives until
    // cleanupTestCase resets m_library.
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    // The receiver captures this, so it must be taken away again before the test object is
    // destroyed; cleanupTestCase does so.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
    // Indexing runs once for the whole class. The tests change forms and ticks but write nothing
    // to the index, so document numbers stay comparable from one reading to the next.
    QVERIFY(m_library->index());

    // The tick managers of the trees move their work onto this thread when they are made.
    m_secondThread = std::make_unique<RegisteredSecondThread>();
    m_pool = std::make_unique<FTSearchThreadManager>();
}

void TestSearchSettingsCreator::cleanupTestCase()
{
    // m_page is a member and outlives this function, so its searchers are deleted by hand. They go
    // first, then the pool, the second thread and the library: the reverse of the order in which
    // they were made, so that nothing is left working on an index already gone.
    qDeleteAll(m_page.findChildren<FTSearchThread *>(Qt::FindDirectChildrenOnly));
    m_pool.reset();
    m_secondThread.reset();
    m_library.reset();
    ApplicationServices::setErrorReceiver({});
}

void TestSearchSettingsCreator::init()
{
    // init() runs before each data row, so a message from one row cannot be counted in the next.
    m_errors.clear();
}

std::set<int> TestSearchSettingsCreator::booksUnder(int category) const
{
    // The walk starts with the category itself and adds sub-categories round by round. UNION drops
    // rows already found, so it would end even if categories formed a ring. For category 1 it
    // reaches 2 and 3, and the books found include 100, 101, 300, 302 and 303. DISTINCT matters
    // for book 303 when both of its categories are reached.
    QSqlQuery query = db()->exec(
        QStringLiteral("WITH RECURSIVE below(id) AS (SELECT %1 UNION SELECT Categories.id FROM Categories "
                       "JOIN below ON Categories.parentId = below.id) "
                       "SELECT DISTINCT bookId FROM BookBaseCategories WHERE categoryId IN (SELECT id FROM below)")
            .arg(category));
    std::set<int> books;
    while (query.next())
        books.insert(query.value(0).toInt());
    return books;
}

// The section with the sections below it, and the sections above it: a partly ticked section's own text
// goes with its ticked sub-sections.
std::set<QString> TestSearchSettingsCreator::sectionsAround(int book, const QString &code) const
{
    const QString table = QStringLiteral("BookSections%1").arg(int(KC::Russian));
    // The given code is the first row, so the section is in the result even without sub-sections.
    // From 1.1 in book 100 the walk goes on to 1.1.1 and 1.1.2-3. The book id in the recursive
    // step keeps out children of an equal code in another book.
    QSqlQuery below = db()->query(
        QStringLiteral("WITH RECURSIVE below(code) AS (SELECT ? UNION SELECT s.code FROM %1 s "
                       "JOIN below ON s.parentCode = below.code WHERE s.bookId = ?) SELECT code FROM below")
            .arg(table));
    below.addBindValue(code);
    below.addBindValue(book);
    db()->exec(below);
    std::set<QString> sections;
    while (below.next())
        sections.insert(below.value(0).toString());
    // This walk begins at the parent, because the section itself is already in the set. For 1.1.1
    // it gives 1.1 and then 1. Where the chain ends the parent code is null; the last WHERE drops
    // that row, so no empty code gets into the set.
    QSqlQuery above = db()->query(
        QStringLiteral("WITH RECURSIVE above(code) AS (SELECT parentCode FROM %1 WHERE code = ? AND bookId = ? "
                       "UNION SELECT s.parentCode FROM %1 s JOIN above ON s.code = above.code WHERE s.bookId = ?) "
                       "SELECT code FROM above WHERE code IS NOT NULL")
            .arg(table));
    // The three marks are filled in order: code and book for the start, then the book once more
    // for the recursive step. The table name stands twice in the text, but one arg() replaces
    // both.
    above.addBindValue(code);
    above.addBindValue(book);
    above.addBindValue(book);
    db()->exec(above);
    while (above.next())
        sections.insert(above.value(0).toString());
    return sections;
}

// The index documents (paragraphs) of the Russian library holding the word that lie under the rows the tree
// shows ticked, the catalogue read from its tables.
std::set<int> TestSearchSettingsCreator::expectedParagraphs(const QStringList &ticked, bool wholeLibrary) const
{
    // Kept apart because they match differently: a book listed here matches with any of its
    // sections, while a section code counts only together with its own book.
    std::set<int> books;
    std::map<int, std::set<QString>> sections;
    for (const QString &path : ticked) {
        const QStringList steps = path.split(QLatin1Char('/'));
        const QString &last = steps.last();
        // The last step tells what kind of row the path names, and mid(1) cuts off its letter.
        // "c1/c3" stands for the books at and below category 3, "c4/b301" for book 301 alone, and
        // "c1/c3/b300/s300-2" for a section of book 300.
        if (last.startsWith(QLatin1Char('c'))) {
            const std::set<int> under = booksUnder(last.mid(1).toInt());
            books.insert(under.begin(), under.end());
        } else if (last.startsWith(QLatin1Char('b'))) {
            // The categories on the way to the book are ignored: book 303 has the same paragraphs
            // at either of its places.
            books.insert(last.mid(1).toInt());
        } else {
            // Sections can be nested, as in "c1/c2/b100/s1/s1.1/s1.1.1", so the book is found by
            // its letter and not by counting from the end. The result is used unchecked: a section
            // path must contain a book step.
            const auto bookStep = std::find_if(steps.begin(), steps.end(),
                                               [](const QString &step) { return step.startsWith(QLatin1Char('b')); });
            const int book = bookStep->mid(1).toInt();
            const std::set<QString> around = sectionsAround(book, last.mid(1));
            sections[book].insert(around.begin(), around.end());
        }
    }

    // Lucene's document numbers hold for one state of an index. They can be set against docNumber
    // of the hits because nothing is written between this reading and the search.
    const Lucene::IndexReaderPtr reader = ApplicationServices::indexWriter(KC::Russian)->getReader();
    std::set<int> paragraphs;
    // The term is looked up straight in field E, which belongs to the exact match option. The
    // expected set thus owes nothing to the query parsing or the scope filter that exactScope
    // tests.
    const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(L"E", g_word.toStdWString()));
    while (docs->next()) {
        const Lucene::DocumentPtr document = reader->document(docs->doc());
        const int book = QString::fromStdWString(document->get(BookFieldName::bookId)).toInt();
        const QString section = QString::fromStdWString(document->get(BookFieldName::sectionCode));
        const auto bookSections = sections.find(book);
        // With wholeLibrary the place in the catalogue no longer matters, but the term still does:
        // paragraphs without the word are not in this loop at all.
        if (wholeLibrary || books.count(book)
            || (bookSections != sections.end() && bookSections->second.count(section)))
            paragraphs.insert(docs->doc());
    }
    docs->close();
    return paragraphs;
}

// Runs the request as a results page does and waits for its end; empty when it did not finish.
std::shared_ptr<const FTSearchResults>
TestSearchSettingsCreator::search(const std::shared_ptr<const FTSearchSettings> &request)
{
    FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
    // The spies are connected before the search starts, or a quick search could end unseen.
    QSignalSpy statuses(searcher, &Searcher::statusChanged);
    QSignalSpy errors(searcher, &Searcher::error);
    searcher->search(request);
    // A searcher that has not ended is not given back, as the pool could hand it out while it is
    // still busy. It stays a child of m_page until cleanupTestCase.
    if (!waitForSearchEnd(statuses))
        return {};
    // Delivers what is still queued for this thread, so that an error signal sent near the end is
    // counted before errors is read.
    QCoreApplication::sendPostedEvents();
    std::shared_ptr<const FTSearchResults> results;
    // A finished status alone is not enough: one error signal also makes the answer null, and the
    // test that called fails on it.
    if (searcher->status() == KC::SearchFinished && errors.isEmpty())
        results = std::dynamic_pointer_cast<const FTSearchResults>(searcher->results());
    else
        qWarning("search failed: %s", errors.isEmpty() ? "" : qPrintable(errors.front().front().toString()));
    // Given back after success and failure alike. The shared pointer keeps the results alive
    // whatever the searcher does next.
    m_pool->pushSearchThread(searcher);
    return results;
}

void TestSearchSettingsCreator::scopeOfThePublishedRequest_data()
{
    QTest::addColumn<KC::SearchType>("type");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<bool>("validScope");
    QTest::addColumn<QList<int>>("categories");

    // A step is a sign and a path from the top row down: + ticks and - unticks, c stands before a
    // category id, b before a book id and s before a section code. Here category 3 inside category
    // 1 is ticked.
    const QStringList gita{QStringLiteral("+c1/c3")};
    const QList<int> none;
    const std::pair<KC::SearchType, const char *> types[] = {{KC::FullText, "full text"},
                                                             {KC::WordByWord, "word by word"},
                                                             {KC::GlossarySearch, "glossary"},
                                                             {KC::FavoritesSearch, "favourites"}};
    for (const auto &[type, name] : types) {
        // Favourites take no scope from the catalogue: with the filter on they are valid even with
        // nothing ticked, and a tick does not reach the request. The other three types need a tick
        // as soon as the filter is on.
        const bool favourites = type == KC::FavoritesSearch;
        QTest::addRow("%s, filter off, nothing ticked", name) << type << false << QStringList() << true << none;
        QTest::addRow("%s, filter off, a category ticked", name) << type << false << gita << true << none;
        QTest::addRow("%s, filter on, nothing ticked", name) << type << true << QStringList() << favourites << none;
        QTest::addRow("%s, filter on, a category ticked", name)
            << type << true << gita << true << (favourites ? none : QList<int>{g_gita});
    }
    // Ticked and unticked again: nothing is left.
    QTest::newRow("full text, filter on, a category ticked and unticked")
        << KC::FullText << true << QStringList{QStringLiteral("+c1/c3"), QStringLiteral("-c1/c3")} << false << none;
}

// With the filter off the ticks do not count and the published request has no scope; with it on, whether
// there is a scope depends on the search type, and the published request carries the ticked one.
void TestSearchSettingsCreator::scopeOfThePublishedRequest()
{
    QFETCH(KC::SearchType, type);
    QFETCH(bool, filter);
    QFETCH(QStringList, ticks);
    QFETCH(bool, validScope);
    QFETCH(QList<int>, categories);

    Tree tree(KC::Russian);
    SearchSettingsCreator form;
    setUpForm(form, &tree, type, filter);
    for (const QString &step : ticks)
        TICK(tree, step);

    QCOMPARE(form.hasValidSearchScope(), validScope);
    UrlCreator url;
    // The start succeeds also in the rows where the scope was just found invalid.
    // hasValidSearchScope() only answers the question; it does not hold setSearch() back, and the
    // request then goes out with empty lists, as it does with the filter off.
    QVERIFY(form.setSearch(&url));
    QVERIFY(m_errors.isEmpty());
    const std::shared_ptr<SearchSettings> published = url.impl().searchSettings();
    QVERIFY(published);
    QCOMPARE(published->searchType(), type);
    QCOMPARE(published->language, KC::Russian);
    const Scope scope = scopeOf(published);
    QCOMPARE(scope.categories, categories);
    // A category ticked as a whole is listed by its own id. The books and sections below it are
    // not listed one by one, so these lists stay empty.
    QCOMPARE(scope.books, QList<int>());
    QCOMPARE(scope.sections, QStringList());
    QCOMPARE(scope.glossaries, QList<int>());
}

void TestSearchSettingsCreator::catalogueScopeReplacesTheOpenBook_data()
{
    QTest::addColumn<bool>("filter");
    QTest::addColumn<int>("searchInBook");
    QTest::addColumn<QList<int>>("categories");

    // The second value is the book in the published request. 0 there means that no single book
    // limits the search.
    QTest::newRow("filter off: the open book") << false << g_pond << QList<int>();
    QTest::newRow("filter on: the ticks") << true << 0 << QList<int>{g_gita};
}

// The form's book check box and the catalogue filter both on: the catalogue wins, yet the form keeps the
// book for when the filter goes off again.
void TestSearchSettingsCreator::catalogueScopeReplacesTheOpenBook()
{
    QFETCH(bool, filter);
    QFETCH(int, searchInBook);
    QFETCH(QList<int>, categories);

    Tree tree(KC::Russian);
    // Ticked before the form exists, so the form has to read the state of the tree it is given and
    // cannot rely on being told of each tick.
    TICK(tree, QStringLiteral("+c1/c3"));
    SearchSettingsCreator form;
    setUpForm(form, &tree, KC::FullText, filter);
    QSignalSpy changed(&form, &SearchSettingsCreator::searchInBookChanged);
    form.setSearchInBook(g_pond);
    // The same value again must not be signalled, so the count stays at 1.
    form.setSearchInBook(g_pond);
    QCOMPARE(changed.size(), 1);

    UrlCreator url;
    QVERIFY(form.setSearch(&url));
    const auto published = std::dynamic_pointer_cast<const FTSearchSettings>(url.impl().searchSettings());
    QVERIFY(published);
    QCOMPARE(published->searchInBook, searchInBook);
    QCOMPARE(listOf(published->categories), categories);
    // Only the published copy lost the book when the filter was on; the form's own value is
    // untouched.
    QCOMPARE(form.searchInBook(), g_pond);
}

void TestSearchSettingsCreator::favouritesSearchInTheQueryLanguage_data()
{
    QTest::addColumn<KC::Language>("formLanguage");
    QTest::addColumn<QString>("query");
    QTest::addColumn<KC::Language>("language");

    // In these rows the first letter decides and digits are passed over: "108 лотосов" is Russian,
    // and "Gita гита" is English although Cyrillic follows.
    QTest::newRow("Cyrillic query, English form") << KC::English << "лотос" << KC::Russian;
    QTest::newRow("Cyrillic after digits") << KC::English << "108 лотосов" << KC::Russian;
    QTest::newRow("Latin query, English form") << KC::English << "lotus" << KC::English;
    QTest::newRow("Latin query, Russian form") << KC::Russian << "lotus" << KC::English;
    QTest::newRow("Latin letter first") << KC::Russian << "Gita гита" << KC::English;
    QTest::newRow("Cyrillic query, Russian form") << KC::Russian << "лотос" << KC::Russian;
    // With no letter to go by the answer is English, even on a Russian form.
    QTest::newRow("no letter at all") << KC::Russian << "108" << KC::English;
}

// Favourites are searched in the language of the text typed, whatever the tab's language; only the
// published copy changes language, and the change is logged.
void TestSearchSettingsCreator::favouritesSearchInTheQueryLanguage()
{
    QFETCH(KC::Language, formLanguage);
    QFETCH(QString, query);
    QFETCH(KC::Language, language);

    SearchSettingsCreator form;
    form.setSearchType(KC::FavoritesSearch);
    form.setSearchAreaTranslate(true);
    form.setLanguage(formLanguage);
    form.setQuery(query);
    QCOMPARE(form.getSearchTypeLanguage(), language);

    // The log is opened after getSearchTypeLanguage() was asked, so the counts below belong to
    // setSearch().
    MessageLog log;
    UrlCreator url;
    QVERIFY(form.setSearch(&url));
    const std::shared_ptr<SearchSettings> published = url.impl().searchSettings();
    QVERIFY(published);
    QCOMPARE(published->searchType(), KC::FavoritesSearch);
    QCOMPARE(published->language, language);
    QCOMPARE(url.language(), language);
    QCOMPARE(queryOf(published), query);
    // This count takes in a change to whatever language, the next one only a change to the
    // expected one. Both being 1 means a single change to the right language; both are 0 when the
    // form already has it.
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SearchSettingsCreator: language changed to ")),
             language == formLanguage ? 0 : 1);
    QCOMPARE(log.count(QtDebugMsg,
                       QStringLiteral("SearchSettingsCreator: language changed to ") + KC::languageToString(language)),
             language == formLanguage ? 0 : 1);
    QCOMPARE(form.language(), formLanguage);
    QCOMPARE(form.currentSearchSettings()->language, formLanguage);
}

// A new form's request searches the field of the option the panel writes, also when the option keeps its value.
void TestSearchSettingsCreator::matchOptionChoosesTheField()
{
    SearchSettingsCreator form;
    form.setLanguage(KC::Russian);
    form.setSearchType(KC::FullText);
    QSignalSpy changed(&form, &SearchSettingsCreator::exactMatchChanged);
    // False is the value the form begins with, so nothing is signalled. The call must still leave
    // the request with type A, the stemmed field, and not with whatever a new request starts with.
    form.setExactMatch(false);
    QCOMPARE(changed.size(), 0);
    // The static cast is valid because the search type was set to full text above.
    const auto stemmed = std::static_pointer_cast<const FTSearchSettings>(form.getSearchSettings());
    QCOMPARE(stemmed->contentType.type, ContentType::A);
    form.setExactMatch(true);
    QCOMPARE(changed.size(), 1);
    const auto exact = std::static_pointer_cast<const FTSearchSettings>(form.getSearchSettings());
    QCOMPARE(exact->contentType.type, ContentType::E);
}

// The query typed once is in all four requests: switching the catalogue, and with it the search type,
// publishes the same text.
void TestSearchSettingsCreator::everyRequestKeepsTheQuery()
{
    const QString text = QStringLiteral("Бхагавад-гита");
    SearchSettingsCreator form;
    form.setLanguage(KC::Russian);
    form.setSearchType(KC::FullText);
    form.setSearchAreaTranslate(true);
    QSignalSpy changed(&form, &SearchSettingsCreator::queryChanged);
    form.setQuery(text);
    form.setQuery(text);
    QCOMPARE(changed.size(), 1);

    // Full text comes last, so the form returns to the type in which the query was typed. The
    // word-by-word text has an empty first part because only the translations were chosen.
    const std::pair<KC::SearchType, QString> expected[] = {{KC::WordByWord, QLatin1Char('|') + text},
                                                           {KC::GlossarySearch, text},
                                                           {KC::FavoritesSearch, text},
                                                           {KC::FullText, text}};
    for (const auto &[type, query] : expected) {
        form.setSearchType(type);
        QCOMPARE(form.query(), text);
        // The form's own request must have the text as soon as the type is switched, before a
        // start copies it.
        QCOMPARE(queryOf(form.currentSearchSettings()), query);
        UrlCreator url;
        QVERIFY(form.setSearch(&url));
        QCOMPARE(url.impl().searchSettings()->searchType(), type);
        QCOMPARE(queryOf(url.impl().searchSettings()), query);
    }
    QVERIFY(m_errors.isEmpty());
}

void TestSearchSettingsCreator::wordByWordAreas_data()
{
    QTest::addColumn<bool>("original");
    QTest::addColumn<bool>("translate");
    QTest::addColumn<QString>("queries"); // origin|translate of the published request
    QTest::addColumn<int>("errors");

    QTest::newRow("original") << true << false << "dharma|" << 0;
    QTest::newRow("translations") << false << true << "|dharma" << 0;
    QTest::newRow("both: the original wins") << true << true << "dharma|" << 0;
    QTest::newRow("neither: the translations take it") << false << false << "|dharma" << 1;
}

// A query typed goes to the part of the word-by-word search the form's areas choose; ticking an area
// afterwards moves the query there, unticking it empties that part.
void TestSearchSettingsCreator::wordByWordAreas()
{
    QFETCH(bool, original);
    QFETCH(bool, translate);
    QFETCH(QString, queries);
    QFETCH(int, errors);

    const QString text = QStringLiteral("dharma");
    SearchSettingsCreator form;
    form.setLanguage(KC::Sanskrit);
    form.setSearchType(KC::WordByWord);
    form.setSearchAreaOriginal(original);
    form.setSearchAreaTranslate(translate);
    {
        // The log lives for this block alone, so only what setQuery() writes is counted.
        MessageLog log;
        form.setQuery(text);
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("ERROR 0x88797451")), errors);
    }
    UrlCreator url;
    QVERIFY(form.setSearch(&url));
    QCOMPARE(queryOf(url.impl().searchSettings()), queries);

    // The areas switched afterwards, one at a time.
    QSignalSpy originalChanged(&form, &SearchSettingsCreator::searchAreaOriginalChanged);
    QSignalSpy translateChanged(&form, &SearchSettingsCreator::searchAreaTranslateChanged);
    // The part after the bar: "dharma" for "|dharma", empty for "dharma|". Switching the original
    // area must leave it alone.
    const QString translated = queries.section(QLatin1Char('|'), 1);
    const QString none;
    // Traced for the row "translations": "|dharma" becomes "dharma|dharma" when the original area
    // is ticked and "|dharma" when it is unticked. Unticking the translations at the end leaves
    // "|".
    form.setSearchAreaOriginal(!original);
    QCOMPARE(queryOf(form.currentSearchSettings()), (original ? none : text) + QLatin1Char('|') + translated);
    form.setSearchAreaOriginal(original);
    QCOMPARE(queryOf(form.currentSearchSettings()), (original ? text : none) + QLatin1Char('|') + translated);
    // Setting the value it already has gives no third signal.
    form.setSearchAreaOriginal(original);
    QCOMPARE(originalChanged.size(), 2);
    form.setSearchAreaTranslate(!translate);
    QCOMPARE(queryOf(form.currentSearchSettings()),
             (original ? text : none) + QLatin1Char('|') + (translate ? none : text));
    QCOMPARE(translateChanged.size(), 1);
    // The form remembers the query on its own. In the rows with one area chosen, or none, this is
    // what allows an area ticked later to be filled without typing again.
    QCOMPARE(form.query(), text);
}

void TestSearchSettingsCreator::failedStarts_data()
{
    QTest::addColumn<QString>("catalogue"); // "none", "gone", "gone after a read" or "bound"
    QTest::addColumn<KC::SearchType>("type");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("validScope");
    QTest::addColumn<QString>("scopeLog");
    QTest::addColumn<QString>("error");

    QTest::newRow("invalid search type") << "bound" << KC::InvalidSearchType << false << true << QString()
                                         << "Invalid search type(2)!(fulltext;)";
    QTest::newRow("invalid search type, filter on")
        << "bound" << KC::InvalidSearchType << true << true << QString()
        << "Invalid search type(2)!(fulltext;)";
    QTest::newRow("filter on without a catalogue")
        << "none" << KC::FullText << true << false << "Search scope validation failed: catalogTreeHelper=nullptr"
        << "catalogTreeHelper=nullptr";
    // Favourites do not use the scope, yet with the filter on a missing catalogue stops their
    // start as well.
    QTest::newRow("filter on without a catalogue, favourites")
        << "none" << KC::FavoritesSearch << true << false
        << "Search scope validation failed: catalogTreeHelper=nullptr" << "catalogTreeHelper=nullptr";
    QTest::newRow("filter on, the catalogue gone")
        << "gone" << KC::FullText << true << false << "Search scope validation failed: catalogTreeHelper=nullptr"
        << "catalogTreeHelper=nullptr";
    // The ticks read before went with the catalogue: they are not published.
    QTest::newRow("filter on, the catalogue gone after its ticks were read")
        << "gone after a read" << KC::FullText << true << false
        << "Search scope validation failed: catalogTreeHelper=nullptr" << "catalogTreeHelper=nullptr";
}

// A start that cannot be made tells the user, answers false and leaves the page address alone.
void TestSearchSettingsCreator::failedStarts()
{
    QFETCH(QString, catalogue);
    QFETCH(KC::SearchType, type);
    QFETCH(bool, filter);
    QFETCH(bool, validScope);
    QFETCH(QString, scopeLog);
    QFETCH(QString, error);

    // Held by pointer so that a row can destroy the tree while the form is still bound to it.
    auto tree = std::make_unique<Tree>(KC::Russian);
    TICK(*tree, QStringLiteral("+c1/c3"));
    SearchSettingsCreator form;
    setUpForm(form, catalogue == QLatin1String("none") ? nullptr : tree.get(), type, filter);
    if (catalogue.startsWith(QLatin1String("gone"))) {
        // Asking for the scope makes the form read the ticks. The start below then has lists from
        // an earlier walk at hand and must still fail.
        if (catalogue == QLatin1String("gone after a read"))
            QVERIFY(form.hasValidSearchScope());
        QSignalSpy changed(&form, &SearchSettingsCreator::catalogTreeHelperChanged);
        tree.reset();
        // The form notices by itself that the catalogue was destroyed: it signals once and answers
        // null, where a plain pointer would be left dangling.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(form.catalogTreeHelper(), nullptr);
    }

    MessageLog log;
    QCOMPARE(form.hasValidSearchScope(), validScope);
    // Counted before anything else is asked, so the one message comes from hasValidSearchScope().
    if (!scopeLog.isEmpty())
        QCOMPARE(log.count(QtCriticalMsg, scopeLog), 1);

    // getSearchSettings() passes the failure on as an exception. setSearch() below meets the same
    // failure but turns it into false, a message for the user and a log line with the cause.
    try {
        form.getSearchSettings();
        QFAIL("a request was built");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }

    UrlCreator url;
    QVERIFY(!form.setSearch(&url));
    QCOMPARE(m_errors, QStringList{g_startFailed});
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("setSearch failed: ") + error), 1);
    // An address just made has no query type and no request, so these two values show that the
    // failed start wrote nothing.
    QCOMPARE(url.queryType(), UrlCreator::InvalidQuery);
    QVERIFY(!url.impl().searchSettings());
}

void TestSearchSettingsCreator::publishedRequestIsACopy_data()
{
    QTest::addColumn<KC::SearchType>("type");

    QTest::newRow("full text") << KC::FullText;
    QTest::newRow("word by word") << KC::WordByWord;
    QTest::newRow("glossary") << KC::GlossarySearch;
    QTest::newRow("favourites") << KC::FavoritesSearch;
}

// A running search never sees later edits of the form, ticks included: the address holds a copy of its own.
void TestSearchSettingsCreator::publishedRequestIsACopy()
{
    QFETCH(KC::SearchType, type);

    Tree tree(KC::Russian);
    TICK(tree, QStringLiteral("+c1/c3"));
    SearchSettingsCreator form;
    setUpForm(form, &tree, type, true);
    form.setSearchInBook(g_pond);
    form.setOriginalChoise(KC::ExactWord);

    UrlCreator first;
    QVERIFY(form.setSearch(&first));
    const std::shared_ptr<SearchSettings> published = first.impl().searchSettings();
    QVERIFY(published);
    QVERIFY(published != form.currentSearchSettings());
    // A second copy, taken before the edits, is the measure for what follows. The form's own
    // request cannot serve, as it is about to change.
    const std::shared_ptr<SearchSettings> snapshot = published->clone(nullptr);

    // Every input of the form changed, and the ticks read again.
    TICK(tree, QStringLiteral("+c4"));
    TICK(tree, QStringLiteral("+c1/c2/b100/s1"));
    // Makes the form read the new ticks now, so its own request is refilled while the published
    // one is still held. Lists shared between the two would change here.
    QVERIFY(form.hasValidSearchScope());
    form.setQuery(QStringLiteral("камыш"));
    form.setExactMatch(false);
    form.setSearchInBook(g_river);
    form.setOriginalChoise(KC::Contains);
    form.setSearchAreaOriginal(true);
    // There and back: the language ends as it was, but a change of language makes the form read
    // the ticks afresh, so the next check walks again.
    form.setLanguage(KC::English);
    form.setLanguage(KC::Russian);
    QVERIFY(form.hasValidSearchScope());

    QCOMPARE(published->compare(snapshot), 0);
    QCOMPARE(queryOf(published), queryOf(snapshot));
    QCOMPARE(scopeOf(published).categories, scopeOf(snapshot).categories);

    // The next start publishes the edits, into a copy of its own again.
    UrlCreator second;
    QVERIFY(form.setSearch(&second));
    const std::shared_ptr<SearchSettings> next = second.impl().searchSettings();
    QVERIFY(next != published);
    QVERIFY(next != form.currentSearchSettings());
    // The query alone is enough for a 1: it was changed to another word.
    QCOMPARE(next->compare(published), 1);
    QCOMPARE(published->compare(snapshot), 0);
    // The section ticked in book 100 is not a category, so Gita and Biographies are the two ids
    // expected. Favourites are left out because they carry no scope.
    if (type != KC::FavoritesSearch)
        QCOMPARE(sorted(scopeOf(next).categories), (QList<int>{g_gita, g_biographies}));
}

// The four requests' lists written in one walk, so that the type that starts does not matter.
enum class Change {
    Tick,
    Untick,
    CheckAll,
    UncheckAll,
    Query,
    ExactMatch,
    SearchInBook,
    SearchType,
    Language,
    FilterOffAndOn,
    CatalogueAgain,
};

void TestSearchSettingsCreator::ticksAreReadAgainOnlyAfterAChange_data()
{
    // The enum goes through the table as int and is turned back with Change(change), so it needs
    // no meta-type of its own.
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("walks");
    QTest::addColumn<QList<int>>("categories");

    const QList<int> gita{g_gita};
    QTest::newRow("a tick") << int(Change::Tick) << 1 << QList<int>{g_gita, g_biographies};
    QTest::newRow("an untick") << int(Change::Untick) << 1 << QList<int>();
    // With a category and what lies under it ticked, the sub-categories are listed beside it:
    // Scriptures with its two, then Biographies.
    QTest::newRow("all ticked") << int(Change::CheckAll) << 1
                                << QList<int>{g_scriptures, g_bhagavatam, g_gita, g_biographies};
    QTest::newRow("all unticked") << int(Change::UncheckAll) << 1 << QList<int>();
    QTest::newRow("the query") << int(Change::Query) << 0 << gita;
    QTest::newRow("exact match") << int(Change::ExactMatch) << 0 << gita;
    QTest::newRow("the open book") << int(Change::SearchInBook) << 0 << gita;
    // The word-by-word request already has its lists from the walk made while full text was
    // chosen, so no walk is added.
    QTest::newRow("the search type") << int(Change::SearchType) << 0 << gita;
    // The form is English after this and the tree still Russian. Full text keeps the category all
    // the same; a word-by-word search would drop it, as wordByWordFilterInAnotherLanguage shows.
    QTest::newRow("the language") << int(Change::Language) << 1 << gita;
    QTest::newRow("the filter off and on") << int(Change::FilterOffAndOn) << 1 << gita;
    QTest::newRow("the catalogue unbound and bound") << int(Change::CatalogueAgain) << 1 << gita;
}

// The scope is walked from the ticks only when the ticks, the language, the filter or the catalogue changed
// since the last walk: a new query alone reuses the last walk, a new tick is never missed.
void TestSearchSettingsCreator::ticksAreReadAgainOnlyAfterAChange()
{
    QFETCH(int, change);
    QFETCH(int, walks);
    QFETCH(QList<int>, categories);

    Tree tree(KC::Russian);
    TICK(tree, QStringLiteral("+c1/c3"));
    SearchSettingsCreator form;
    setUpForm(form, &tree, KC::FullText, true);

    MessageLog log;
    QVERIFY(form.hasValidSearchScope());
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 1);
    UrlCreator first;
    // A start right after the check uses the lists just read, and so does the check after it:
    // three questions, one walk.
    QVERIFY(form.setSearch(&first));
    QVERIFY(form.hasValidSearchScope());
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 1);
    QCOMPARE(scopeOf(first.impl().searchSettings()).categories, QList<int>{g_gita});

    switch (Change(change)) {
    case Change::Tick:
        TICK(tree, QStringLiteral("+c4"));
        break;
    case Change::Untick:
        TICK(tree, QStringLiteral("-c1/c3"));
        break;
    case Change::CheckAll:
        tree.proxy.checkAll();
        break;
    case Change::UncheckAll:
        tree.proxy.uncheckAll();
        break;
    case Change::Query:
        form.setQuery(QStringLiteral("камыш"));
        break;
    case Change::ExactMatch:
        form.setExactMatch(false);
        break;
    case Change::SearchInBook:
        form.setSearchInBook(g_pond);
        break;
    case Change::SearchType:
        form.setSearchType(KC::WordByWord);
        break;
    case Change::Language:
        form.setLanguage(KC::English);
        break;
    case Change::FilterOffAndOn:
        // Two changes but one walk: ticks are read when the scope is asked for and not when a
        // setter is called, and nothing asks in between.
        form.setSearchFilter(false);
        form.setSearchFilter(true);
        break;
    case Change::CatalogueAgain:
        // The same catalogue comes back, yet what was read before the form was unbound is not
        // reused.
        form.setCatalogTreeHelper(nullptr);
        form.setCatalogTreeHelper(&tree.helper);
        break;
    }

    UrlCreator second;
    QVERIFY(form.setSearch(&second));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 1 + walks);
    QCOMPARE(sorted(scopeOf(second.impl().searchSettings()).categories), categories);
    QCOMPARE(form.hasValidSearchScope(), !categories.isEmpty());
    // Asking once more adds no walk, also in the rows where nothing is ticked: an empty list
    // counts as read and is not taken for a list still to be filled.
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 1 + walks);
}

// A form bound to a catalogue before the catalogue has its tree follows the tree it gets later.
void TestSearchSettingsCreator::treeGivenToTheCatalogueLater()
{
    // Built piece by piece and not with Tree, so that the form can be bound to a helper that has
    // no proxy yet. Each object is declared after the one it uses, so the form is destroyed first
    // and the model last.
    CatalogCategoriesModel model;
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    CatalogTreeHelper helper;
    helper.setCatalogModel(&model);
    helper.setLanguage(KC::Russian);

    SearchSettingsCreator form;
    form.setCatalogTreeHelper(&helper);
    form.setLanguage(KC::Russian);
    form.setSearchType(KC::FullText);
    form.setSearchFilter(true);

    MessageLog log;
    helper.setTreeViewProxyModel(&proxy);
    // The form was bound before the proxy arrived. It has to notice the new tree and walk it,
    // though nothing is ticked there.
    QVERIFY(!form.hasValidSearchScope());
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 1);

    proxy.setCheckState(proxy.index(0, 0), Qt::Checked);
    QVERIFY(form.hasValidSearchScope());
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 2);
    // Ticking the first top row lists Scriptures and both of its sub-categories. The list is
    // compared unsorted here: the parent comes before what lies under it.
    QCOMPARE(scopeOf(form.currentSearchSettings()).categories, (QList<int>{g_scriptures, g_bhagavatam, g_gita}));

    // A tree gone from the catalogue's form no longer reaches it.
    {
        // This proxy is destroyed at the end of the block while the helper still has it, so the
        // helper is left without a tree until the first one is set again.
        TreeViewProxyModel other;
        helper.setTreeViewProxyModel(&other);
    }
    helper.setTreeViewProxyModel(&proxy);
    proxy.setCheckState(proxy.index(0, 0), Qt::Unchecked);
    QVERIFY(!form.hasValidSearchScope());
    // The swap of trees and the untick all happened since the last reading, and together they cost
    // one walk.
    QCOMPARE(log.count(QtDebugMsg, g_scopeRead), 3);
    helper.setTreeViewProxyModel(nullptr);
}

void TestSearchSettingsCreator::wordByWordFilterInAnotherLanguage_data()
{
    QTest::addColumn<KC::Language>("catalogue");
    QTest::addColumn<KC::SearchType>("type");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<int>("messages"); // per start
    QTest::addColumn<QList<int>>("categories");

    const QStringList gita{QStringLiteral("+c1/c3")};
    // The message needs four things together: a word-by-word search, the filter on, a tick to
    // ignore and a catalogue in another language than the form's Russian. Each row after this one
    // takes one of them away.
    QTest::newRow("English catalogue, a category ticked")
        << KC::English << KC::WordByWord << true << gita << 1 << QList<int>();
    QTest::newRow("English catalogue, nothing ticked")
        << KC::English << KC::WordByWord << true << QStringList() << 0 << QList<int>();
    QTest::newRow("English catalogue, filter off")
        << KC::English << KC::WordByWord << false << gita << 0 << QList<int>();
    QTest::newRow("Russian catalogue") << KC::Russian << KC::WordByWord << true << gita << 0 << QList<int>{g_gita};
    QTest::newRow("English catalogue, full text keeps the scope")
        << KC::English << KC::FullText << true << gita << 0 << QList<int>{g_gita};
}

// A word-by-word search in another language than the catalogue's cannot use the ticks: each start says so
// once and goes ahead without them.
void TestSearchSettingsCreator::wordByWordFilterInAnotherLanguage()
{
    QFETCH(KC::Language, catalogue);
    QFETCH(KC::SearchType, type);
    QFETCH(bool, filter);
    QFETCH(QStringList, ticks);
    QFETCH(int, messages);
    QFETCH(QList<int>, categories);

    Tree tree(catalogue);
    for (const QString &step : ticks)
        TICK(tree, step);
    SearchSettingsCreator form;
    setUpForm(form, &tree, type, filter);

    MessageLog log;
    // Two starts show that the message belongs to each start and not to the first one only: where
    // one is expected, the count is 1 and then 2.
    for (int start = 1; start <= 2; ++start) {
        UrlCreator url;
        QVERIFY(form.setSearch(&url));
        QCOMPARE(log.count(QtInfoMsg, g_filterIgnored), start * messages);
        const std::shared_ptr<SearchSettings> published = url.impl().searchSettings();
        QCOMPARE(published->language, KC::Russian);
        const Scope scope = scopeOf(published);
        QCOMPARE(scope.categories, categories);
        QVERIFY(scope.books.isEmpty());
        QVERIFY(scope.sections.isEmpty());
    }
    QVERIFY(m_errors.isEmpty());
    // The form keeps the ticks for when the languages agree again.
    if (filter && !ticks.isEmpty())
        QCOMPARE(scopeOf(form.currentSearchSettings()).categories, QList<int>{g_gita});
}

void TestSearchSettingsCreator::exactScope_data()
{
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<QStringList>("ticked"); // the rows the tree then shows ticked

    // Book 300 under Scriptures > Gita, book 100 under Scriptures > Bhagavatam.
    const QString pond = QStringLiteral("c1/c3/b300");
    const QString canto = QStringLiteral("c1/c2/b100/s1");
    const auto on = [](const QString &path) { return QLatin1Char('+') + path; };
    const auto off = [](const QString &path) { return QLatin1Char('-') + path; };

    QTest::newRow("top-level category") << QStringList{"+c1"} << true << QStringList{"c1"};
    QTest::newRow("sub-category") << QStringList{"+c1/c3"} << true << QStringList{"c1/c3"};
    QTest::newRow("book") << QStringList{on(pond)} << true << QStringList{pond};
    QTest::newRow("section of a partly ticked book")
        << QStringList{on(pond + "/s300-2")} << true << QStringList{pond + "/s300-2"};
    QTest::newRow("nested section") << QStringList{on(canto + "/s1.1/s1.1.1")} << true
                                    << QStringList{canto + "/s1.1/s1.1.1"};
    // With its three sections ticked the book itself shows as ticked, so the row to expect is the
    // book.
    QTest::newRow("every section of a book")
        << QStringList{on(pond + "/s300-1"), on(pond + "/s300-2"), on(pond + "/s300-3")} << true
        << QStringList{pond};
    // Book 303 is ticked at its place under Biographies only; its two paragraphs must be found,
    // and neither of them twice.
    QTest::newRow("book in two categories") << QStringList{"+c4/b303"} << true << QStringList{"c4/b303"};
    QTest::newRow("category with a book of two categories") << QStringList{"+c4"} << true << QStringList{"c4"};
    QTest::newRow("category and a book of another") << QStringList{"+c1/c3", "+c4/b301"} << true
                                                    << QStringList{"c1/c3", "c4/b301"};
    // One unticked section breaks up the rows above it: neither the category nor book 300 is whole
    // any more. What remains whole is book 101 and the other two sections.
    QTest::newRow("category, then one section unticked: the others stay")
        << QStringList{"+c1/c3", off(pond + "/s300-2")} << true
        << QStringList{"c1/c3/b101", pond + "/s300-1", pond + "/s300-3"};
    // Whole rows are left at each level: category 3, books 302 and 303, section 2 of book 100 and
    // section 1.1.1. Sections 1 and 1.1 are only partly ticked and are not named here, but
    // sectionsAround adds them as the ones above 1.1.1, and the text of 1.1 holds the word.
    QTest::newRow("top-level category, then a nested section unticked")
        << QStringList{"+c1", off(canto + "/s1.1/s1.1.2-3")} << true
        << QStringList{"c1/c3", "c1/b302", "c1/c2/b303", "c1/c2/b100/s2", canto + "/s1.1/s1.1.1"};
    QTest::newRow("book, then one section unticked: the others stay")
        << QStringList{on(pond), off(pond + "/s300-2")} << true << QStringList{pond + "/s300-1", pond + "/s300-3"};
    // Earlier ticks must leave no trace. Section 300-2 was ticked with the book and holds the
    // word, so if unticking the book left it in the scope, it would show as a second hit beside
    // 300-1.
    QTest::newRow("book, a section and the book unticked, another section ticked")
        << QStringList{on(pond), off(pond + "/s300-3"), off(pond), on(pond + "/s300-1")} << true
        << QStringList{pond + "/s300-1"};
    // The tick stays visible in the tree but does not limit the search: hits outside Gita, such as
    // the one in book 301, are expected as well.
    QTest::newRow("filter off: the whole library") << QStringList{"+c1/c3"} << false << QStringList{"c1/c3"};
}

// The request the form builds from the ticks finds exactly the paragraphs with the word under the rows the
// tree shows ticked, as the catalogue's tables place books in categories and sections in books (a partly
// ticked section's own text going with its ticked sub-sections); with the filter off, the whole library.
void TestSearchSettingsCreator::exactScope()
{
    QFETCH(QStringList, ticks);
    QFETCH(bool, filter);
    QFETCH(QStringList, ticked);

    Tree tree(KC::Russian);
    SearchSettingsCreator form;
    setUpForm(form, &tree, KC::FullText, filter);
    for (const QString &step : ticks)
        TICK(tree, step);
    // The expected hits are worked out from these paths, so it is first made sure that the tree
    // really shows them ticked.
    for (const QString &path : ticked)
        QVERIFY2(tree.shown(path) == Qt::Checked, qPrintable(path));

    QVERIFY(form.hasValidSearchScope());
    const auto request = std::dynamic_pointer_cast<const FTSearchSettings>(form.getSearchSettings());
    QVERIFY(request);
    // The expected set is read from field E, so the request has to search that field too, or the
    // two sets would not be comparable.
    QCOMPARE(request->contentType.type, ContentType::E);
    const std::shared_ptr<const FTSearchResults> results = search(request);
    QVERIFY(results);

    std::set<int> found;
    for (const auto &item : results->items->items)
        found.insert(item->docNumber);
    const std::set<int> expected = expectedParagraphs(ticked, !filter);
    // Two empty sets are equal, so without this a scope that holds no hit would pass and prove
    // nothing.
    QVERIFY(!expected.empty());
    QCOMPARE(found, expected);
    // The set swallows repeats. Comparing the sizes catches a paragraph returned twice, as could
    // happen when a scope names it in two ways.
    QCOMPARE(results->items->items.size(), expected.size());
}

KESTROVA_GUI_TEST_MAIN(TestSearchSettingsCreator)

#include "tst_searchsettingscreator.moc"
