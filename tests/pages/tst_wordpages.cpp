/*
 * Checks the HTML that HTMLCreator writes for word-by-word search results, glossary pages and
 * glossary search results, mostly by comparing the page byte for byte with markup assembled here.
 * initTestCase seeds a library with a glossary tree, words and verse codes and registers the
 * shared services, so it has to run before any page is made. Search results are not searched for:
 * wordResults and glossaryResults build them by hand, and the tests hand them to the shared
 * m_creator. Expected pages are put together from the page start constants, small markup helpers
 * and the data rows. One test also loads a page in the web engine and inspects what is shown
 * there.
 */
#include "common/EnglishInterface.h"
#include "common/MessageLog.h"
#include "common/PageAddress.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ResourcePage.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/Settings.h"
#include "core/Exception.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearchStatus.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WBWSearchStatus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUrl>
#include <QWebEnginePage>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using kestrova::test::MessageLog;
using kestrova::test::address;
using KC = KestrovaConstants;

namespace {

// The hits of a word-by-word result, written compactly: book id, section code and hit id.
struct Hit
{
    // The id ends up in the page twice, as the id of the hit's span and as the SRItemId at the end
    // of its link, so ids within one result set should differ. The section is a code of the book
    // such as "2.4-6", and it has to be one that addGlossariesAndCodes numbers if the link text is
    // to match.
    int book = 0;
    QString section;
    int id = 0;
};

struct Translation
{
    QString text;
    QList<Hit> hits;
};

struct Origin
{
    QString text;
    QList<Translation> translations;
};

using Origins = QList<Origin>;

} // namespace

// QTest::addColumn and QFETCH carry a column in a QVariant, which needs the type declared to the
// meta-type system. The macro specialises a Qt template and so has to stand at global scope, which
// is why the unnamed namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(Origins)

namespace {

// The opening that all three kinds of page share; it stops before the head is closed, so that each
// page start can add its own script first. It has to stay above the constants built from it,
// because globals of one source file are initialised in the order they are written.
const QByteArray g_head = "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
                          "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
                          "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n"
                          "  <script type=\"application/javascript\" src=\"/resource/web/js/qwebchannel.js\"></script>\n"
                          "  <script type=\"application/javascript\" src=\"/resource/web/js/myscript.js\"></script>\n";
const QByteArray g_wbwStart = g_head
                              + "  <script type=\"application/javascript\" src=\"/resource/web/js/wbwsearch.js\">"
                                "</script></head>\n<body>\n<div id=\"page\" class=\"invisible content-inner dark\">\n"
                                "<div id=\"content\">\n";
// Unlike the other two page starts, this one closes the head without adding a script of its own.
const QByteArray g_glossaryStart =
    g_head + "</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner dark glossary-base\">\n"
             "<div id=\"content\">\n";
const QByteArray g_resultsStart =
    g_head + "  <script type=\"application/javascript\" src=\"/resource/web/js/glossary.js\"></script></head>\n"
             "<body>\n<div id=\"page\" class=\"invisible content-inner dark glossary-page\">\n<div id=\"content\">\n";
// Closes the two div elements that every page start leaves open, the content and the page, and
// then the body and the document.
const QByteArray g_end = "</div>\n</div>\n</body>\n</html>\n";

// An em dash as its three UTF-8 bytes between two no-break spaces, expected between a gloss and
// its first verse link. The ampersand after \x94 ends the hex escape, since it is no hex digit.
const QByteArray g_dash = "&nbsp;\xe2\x80\x94&nbsp;";
const QUrl g_searchUrl(QStringLiteral("kestrova://glossarysearch.en"));

// The verse link of a hit in book 100 or 101, as the catalogue tree places it, with the tab's id when not 0.
QByteArray verse(const QByteArray &path, int id, int tabId)
{
    // The result is text for an href attribute, so the ampersand between parameters is written as
    // &amp;. With path g_verse246, id 8 and tabId 3 it ends in
    // "Section-2.4-6/SRItemId-8?catalogTab=Categories&amp;tabId=3"; with tabId 0 it ends after
    // "Categories".
    QByteArray href = "kestrova://openbook.ru/Category-1/" + path + "/SRItemId-" + QByteArray::number(id)
                      + "?catalogTab=Categories";
    if (tabId != 0)
        href += "&amp;tabId=" + QByteArray::number(tabId);
    return href;
}

// Each level of a section code is a path item of its own that repeats the code so far: "1.1.1"
// gives three items, "2.4-6" two and "12" one.
const QByteArray g_verse111 = "Category-2/Book-100/Section-1/Section-1.1/Section-1.1.1";
const QByteArray g_verse246 = "Category-2/Book-100/Section-2/Section-2.4-6";
const QByteArray g_verse12 = "Category-3/Book-101/Section-12";

// The glossary tree: Scriptures (1) holds Purana (3) and Gita (2), listed in that order, and glossaries of its
// own; Philosophy (4) holds glossaries only; Biographies (5) only the category Saints (6).
struct GlossaryNode
{
    // The category is the direct parent, not the root, so glossary 30 names 3 and not 1. The order
    // numbers are shared with the categories and run through the tree from the top down:
    // Scriptures 1, its Purana 2, Purana Names 3, Gita 4, Gita Terms 5 and so on to 14. A node put
    // in between needs the later numbers moved on, here and in addGlossariesAndCodes.
    int category;
    int id;
    int order;
    const char *name;
    const char *shortName;
};

// Ids and order deliberately disagree: category 3 comes before category 2, and both come before
// the glossaries 10 and 11 of their parent. A page that sorted by id would therefore differ from
// the expected one. Glossary 41 gets no words and glossary 42 exactly one, for the counts on the
// glossary page.
const GlossaryNode g_glossaries[] = {{3, 30, 3, "Purana Names", "Purana"},
                                     {2, 20, 5, "Gita Terms", "Gita"},
                                     {1, 10, 6, "Sanskrit Terms", "Sanskrit"},
                                     {1, 11, 7, "Vedic Words", "Vedic"},
                                     {4, 40, 9, "Philosophy Glossary", "Philosophy"},
                                     {4, 41, 10, "Empty Glossary", "Empty"},
                                     {4, 42, 11, "Single Glossary", "Single"},
                                     {6, 60, 14, "Lives of Saints", "Saints"}};

// The nameLC is derived from the name with the normalisation for English, so the two cannot drift
// apart when a name is changed.
std::shared_ptr<GlossaryCategory> glossaryCategory(int id, int order, const QString &name)
{
    auto category = std::make_shared<GlossaryCategory>();
    category->id = id;
    category->order = order;
    category->name = name;
    category->nameLC = KestrovaText::normalizeText(KC::English, name);
    return category;
}

// The word is tied to one glossary through a map from category id to glossary ids. The category
// has to be the direct parent that g_glossaries gives for that glossary, as in 1 for glossary 10
// and 4 for glossary 42.
std::shared_ptr<const GlossaryWord> glossaryWord(int id, const std::vector<QString> &forms, int categoryId,
                                                 int glossaryId)
{
    auto word = std::make_shared<GlossaryWord>();
    word->id = id;
    word->words = forms;
    word->categories = {{categoryId, {glossaryId}}};
    return word;
}

// Fills the library database; initTestCase passes this function to ThreadLibrary. The category
// objects are linked through shared pointers first, and the finished tree is stored once, before
// the words that refer to its ids.
void addGlossariesAndCodes(KestrovaDB &db)
{
    std::map<int, std::shared_ptr<GlossaryCategory>> categories;
    categories[1] = glossaryCategory(1, 1, QStringLiteral("Scriptures"));
    categories[3] = glossaryCategory(3, 2, QStringLiteral("Purana"));
    categories[2] = glossaryCategory(2, 4, QStringLiteral("Gita"));
    categories[4] = glossaryCategory(4, 8, QStringLiteral("Philosophy"));
    categories[5] = glossaryCategory(5, 12, QStringLiteral("Biographies"));
    categories[6] = glossaryCategory(6, 13, QStringLiteral("Saints"));
    categories[1]->addCategory(categories[3]);
    categories[1]->addCategory(categories[2]);
    categories[5]->addCategory(categories[6]);
    // The subscript on the map would quietly insert a null pointer for an unknown id and the call
    // through it would crash, so each category named in g_glossaries has to be created above.
    for (const GlossaryNode &node : g_glossaries) {
        auto glossary = std::make_shared<Glossary>();
        glossary->id = node.id;
        glossary->order = node.order;
        glossary->name = QString::fromUtf8(node.name);
        glossary->shortName = QString::fromUtf8(node.shortName);
        glossary->shortNameLC = KestrovaText::normalizeText(KC::English, glossary->shortName);
        categories[node.category]->addGlossary(glossary);
    }
    GlossaryTree tree;
    // Only the roots go in here. Categories 3, 2 and 6 come along as children of 1 and 5, and
    // adding them again would list them twice.
    for (int root : {1, 4, 5})
        tree.addCategory(categories[root]);
    db.setGlossaryTree(tree);

    // Sanskrit Terms: two words sharing the form "atman" under "a", one under "b", one under "y" whose form
    // holds an ampersand, and one under a letter outside the alphabet. Single Glossary: one word.
    db.insertGlossaryWords({glossaryWord(1, {QStringLiteral("atma"), QStringLiteral("atman")}, 1, 10),
                            glossaryWord(2, {QStringLiteral("atman"), QStringLiteral("adhyatma")}, 1, 10),
                            glossaryWord(3, {QStringLiteral("brahman")}, 1, 10),
                            glossaryWord(4, {QStringLiteral("yoga & dhyana")}, 1, 10),
                            glossaryWord(5, {QStringLiteral("4 purushas")}, 1, 10),
                            glossaryWord(6, {QStringLiteral("karma")}, 4, 42)});

    // Numbering codes of the verses the word-by-word hits point to.
    const auto codes = [&db](int book, const QString &code, int section, int chapter, int poem) {
        // A table name cannot be a bound parameter, so the number of the language is put into the
        // text of the statement. The five values are bound by position and have to follow the
        // order of the question marks: three numbers first, then the book and the code.
        QSqlQuery q = db.query(QStringLiteral("UPDATE BookSections%1 SET numberCodeSection=?, numberCodeChapter=?, "
                                              "numberCodePoem=? WHERE bookId=? AND code=?")
                                   .arg(int(KC::Russian)));
        q.addBindValue(section);
        q.addBindValue(chapter);
        q.addBindValue(poem);
        q.addBindValue(book);
        q.addBindValue(code);
        db.exec(q);
    };
    // The link text of a verse is expected from these numbers and not from the code: section 2,
    // chapter 0, poem 5 shows as "2.5" although the code is "2.4-6", and 12, 0, 0 shows as "12". A
    // zero part is left out. Changing a number here changes the expected texts in
    // wordByWordPage_data.
    codes(100, QStringLiteral("1.1.1"), 1, 1, 1);
    codes(100, QStringLiteral("2.4-6"), 2, 0, 5);
    codes(101, QStringLiteral("12"), 12, 0, 0);
}

// A word-by-word result set over the Russian library, built by hand.
struct WordResults
{
    // The map finds the book of an id again while hits are being added, so that hits of one book
    // share one SRBook. The same pointers are also listed in the results themselves.
    std::shared_ptr<WBWSearchResults> results;
    std::map<int, std::shared_ptr<SRBook>> books;
};

// Turns the nested lists into linked result objects, keeping origins, translations and hits in the
// order given. Books are listed in the order their first hit appears, and a book or section that
// several hits name is made once. An empty list gives a result set without origins, which
// wordByWordNothingFound uses.
WordResults wordResults(const Origins &origins)
{
    const auto status = std::make_shared<WBWSearchStatus>(std::make_shared<WBWSearchSettings>(KC::Russian));
    WordResults made;
    made.results = WBWSearchResults::create(status);
    for (const Origin &origin : origins) {
        auto word = std::make_shared<WBWSROrigin>(origin.text);
        for (const Translation &translation : origin.translations) {
            auto translate = std::make_shared<WBWSRTranslate>(translation.text);
            for (const Hit &hit : translation.hits) {
                // The subscript inserts a null pointer for a book not met before, and the
                // reference lets the new book be stored straight into that entry. References into
                // a std::map stay valid when other entries are added.
                std::shared_ptr<SRBook> &book = made.books[hit.book];
                if (!book) {
                    book = std::make_shared<SRBook>(status, hit.book);
                    made.results->books.push_back(book);
                    made.results->booksById[hit.book] = book;
                }
                auto found = book->sectionsByCode.find(hit.section);
                // A section is made at its first hit and then looked up again, because the
                // iterator from the first search still points at the end. In the row with two
                // origins, hits 7 and 11 both land in section "1.1.1" of book 100 this way.
                if (found == book->sectionsByCode.end()) {
                    book->addSection(std::make_shared<WBWSRSection>(book, hit.section));
                    found = book->sectionsByCode.find(hit.section);
                }
                // The cast needs no check at run time because the sections put into these books
                // above are all WBWSRSection objects.
                auto section = std::static_pointer_cast<WBWSRSection>(found->second);
                auto item = std::make_shared<WBWSRItem>(section, hit.id, 1.0);
                section->addItem(item);
                // One item is entered in two places, under its section and under its translation,
                // so the same hit can be reached from the book and from the word.
                translate->items.push_back(item);
            }
            word->translates.push_back(translate);
        }
        made.results->origins.push_back(word);
    }
    return made;
}

// The alphabet of a glossary page: the linked letters lead to prefix + "/Letter-" + letter + query.
QByteArray alphabet(const QByteArray &linked, const QByteArray &prefix, const QByteArray &query)
{
    // Goes through the 26 letters and puts a dot between neighbours but none after Z. A letter in
    // the linked list becomes a link whose address has it in lower case and whose text has it in
    // upper case; the others are plain text. The prefix and query are copied as they are, so the
    // caller passes them already escaped for HTML. With "aby" only A, B and Y are links.
    QByteArray html = "<div class=\"glossary-base-alphabet\">";
    for (char c = 'a'; c <= 'z'; ++c) {
        const char upper = char(c - 'a' + 'A');
        if (linked.contains(c))
            html += "<a href=\"" + prefix + "/Letter-" + c + query + "\">" + upper + "</a>";
        else
            html += upper;
        if (c != 'z')
            html += "<div class=\"dot\"></div>";
    }
    return html + "</div>";
}

QByteArray phrase(const QByteArray &text, const QByteArray &query, int glossaryId)
{
    // The caller supplies the query already percent-encoded and the text as it should appear,
    // because the two differ when a phrase holds reserved characters: "yoga %26 dhyana" in the
    // address stands beside "yoga & dhyana" in the text.
    return "<a class=\"glossary-base-word\" href=\"kestrova://glossarysearch.en?query=" + query
           + "&amp;glossary=" + QByteArray::number(glossaryId) + "\">" + text + "</a>";
}

// Gives the message of an Exception, or an empty string if the call returns normally, so a missing
// failure shows up as a mismatch with the expected message. Exceptions of other types pass through
// to the test framework.
QString failure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The first form doubles as the query of the request. With no forms the word of the results is
// left unset, which is the case the page answers with its "not found" heading.
std::shared_ptr<GlossarySearchResults> glossaryResults(const std::vector<QString> &forms)
{
    auto request = std::make_shared<GlossarySearchSettings>(KC::English);
    request->query = forms.empty() ? QString() : forms.front();
    auto results = GlossarySearchResults::create(std::make_shared<GlossarySearchStatus>(request));
    if (!forms.empty()) {
        auto word = std::make_shared<GlossaryWord>();
        word->id = 1;
        word->words = forms;
        results->word = word;
    }
    return results;
}

} // namespace

// The pages of the word-by-word search results, of a glossary and of the glossary search results, each compared
// byte for byte with the markup the page scripts and the style sheet rely on.
class TestWordPages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: the first two run before and after all the others, and a
    // slot ending in _data fills the rows for the slot of the same name without that ending.
    // Renaming one of a pair would separate the test from its rows.
    void initTestCase();
    void cleanupTestCase();

    void wordByWordNothingFound();
    void wordByWordPage_data();
    void wordByWordPage();
    void wordByWordGlossShowsAsTheReaderShowsIt_data();
    void wordByWordGlossShowsAsTheReaderShowsIt();
    void wordByWordNotices_data();
    void wordByWordNotices();

    void glossaryPage_data();
    void glossaryPage();
    void glossaryPageFailures_data();
    void glossaryPageFailures();

    void glossaryWordNotFound();
    void definitionsCount_data();
    void definitionsCount();
    void glossaryResultsByCategory();
    void definitionAnchors_data();
    void definitionAnchors();

private:
    // The definitions, as a search found them, of glossaries of the tree, by id.
    void addDefinitions(GlossarySearchResults &results, const std::vector<std::pair<int, QByteArray>> &definitions);

    // ApplicationServices is given the plain addresses of the settings and the glossary manager,
    // so both have to live until cleanupTestCase takes them back. The manager in turn is built on
    // the events object, which is declared before it and is therefore destroyed after it.
    Settings m_settings;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    std::shared_ptr<const HTMLCreator> m_creator;
};

// Sets up what all tests share, in order of dependence: the seeded library first, then the
// services, then the glossary manager, which needs the events object, and the page creator last.
// The Dark colour mode goes with the class "dark" in the expected page starts; another mode here
// would call for other constants.
void TestWordPages::initTestCase()
{
    m_library = std::make_unique<ThreadLibrary>(&addGlossariesAndCodes);
    ApplicationServices::setSettings(&m_settings);
    ApplicationServices::setZoomFactor(1.0);
    ApplicationServices::setColorMode(KC::Dark);
    m_events = std::make_unique<KestrovaEvents>();
    m_glossaries = std::make_unique<GlossaryTreeMngr>(m_events.get());
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    m_creator = std::make_shared<const HTMLCreator>();
}

// Takes each pointer out of ApplicationServices before the object behind it goes away, so no
// service is left pointing at a destroyed one. The glossary manager is released before the
// library.
void TestWordPages::cleanupTestCase()
{
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    ApplicationServices::setSettings(nullptr);
    m_library.reset();
}

// Enters each definition in two places, the list of found glossaries and the map from category to
// glossary to text. The glossaries are the very objects of the tree that m_glossaries holds, with
// their names and parents, so only ids listed in g_glossaries can be used.
void TestWordPages::addDefinitions(GlossarySearchResults &results,
                                   const std::vector<std::pair<int, QByteArray>> &definitions)
{
    std::shared_ptr<const GlossaryContainer> container;
    // Only the container is wanted here, so the place for the tree is passed as null.
    m_glossaries->pGetGlossaryTreeAndGlossaryContainer(nullptr, &container);
    for (const auto &[id, definition] : definitions) {
        std::shared_ptr<const Glossary> glossary;
        // The container is asked by category and glossary id together, so the category belonging
        // to the id is read from the table first.
        for (const GlossaryNode &node : g_glossaries) {
            if (node.id == id)
                glossary = container->getGlossary(node.category, id);
        }
        // Stops at an id that was not found, before its parent is read through a null pointer
        // below.
        QVERIFY(glossary);
        results.addGlossary(std::make_shared<const SRGlossary>(glossary));
        // The glossary refers to its parent weakly, so lock is needed to get the category pointer
        // that serves as the outer key.
        results.definitions[glossary->parent.lock()][glossary] = definition;
    }
}

// An empty result set has to give the same heading whether there is no hidden set at all or one
// that hides everything.
void TestWordPages::wordByWordNothingFound()
{
    auto hidden = std::make_shared<HiddenSearchResults>();
    hidden->setAllHidden();
    const std::shared_ptr<const HiddenSearchResults> none;
    // The braces need elements of one type for the loop to deduce, so the missing set is a typed
    // null pointer and the other is converted to a pointer to const.
    for (const auto &set : {none, std::shared_ptr<const HiddenSearchResults>(hidden)}) {
        const QByteArray page = m_creator->getWBWSearchPage(wordResults({}).results, 3, set);
        QCOMPARE(page, g_wbwStart + "<h2>Ничего не найдено!</h2>" + g_end);
    }
}

// Each body is what stands between the page start and the page end. The strings named item and
// body open their div elements without closing them, so each row closes a translation with one div
// end and a word with another.
void TestWordPages::wordByWordPage_data()
{
    QTest::addColumn<Origins>("origins");
    QTest::addColumn<int>("tabId");
    QTest::addColumn<bool>("withHiddenSet");
    QTest::addColumn<QList<int>>("hiddenIds");
    QTest::addColumn<QByteArray>("body");

    const QString agni = QStringLiteral("agni");
    const Hit first{100, QStringLiteral("1.1.1"), 7};
    const Hit second{100, QStringLiteral("2.4-6"), 8};
    const Hit third{101, QStringLiteral("12"), 9};
    const QByteArray item = "<div class=\"wbw-search-item\"><div class=\"search-item-title wbw-search-item-title\">";
    const QByteArray body = "<div class=\"wbw-search-item-body\">";

    QTest::newRow("one hit: no separator")
        << Origins{{agni, {{QStringLiteral("огонь"), {second}}}}} << 3 << false << QList<int>()
        << item + "agni</div>" + body + "огонь" + g_dash + "<span id=\"8\"><a href=\"" + verse(g_verse246, 8, 3)
               + "\">Том 9&nbsp;2.5</a></span></div></div>";

    const QByteArray firstHit = "<a href=\"" + verse(g_verse111, 7, 3) + "\">Том 9&nbsp;1.1.1</a>";
    const QByteArray secondHit = "<a href=\"" + verse(g_verse246, 8, 3) + "\">Том 9&nbsp;2.5</a>";
    const QByteArray thirdHit = "<a href=\"" + verse(g_verse12, 9, 3) + "\">том 10&nbsp;12</a>";
    QTest::newRow("three hits: separators after the first two")
        << Origins{{agni, {{QStringLiteral("огонь"), {first, second, third}}}}} << 3 << false << QList<int>()
        << item + "agni</div>" + body + "огонь" + g_dash + "<span id=\"7\">" + firstHit
               + ",&nbsp;</span><span id=\"8\">" + secondHit + ",&nbsp;</span><span id=\"9\">" + thirdHit
               + "</span></div></div>";
    // The comma belongs to the span of the hit before it, so the class "hide" on hit 7 covers its
    // separator as well. Hiding does not change which hits get a separator: the first two of three
    // still have one.
    QTest::newRow("hidden set: the class on hidden spans only, separators kept")
        << Origins{{agni, {{QStringLiteral("огонь"), {first, second, third}}}}} << 3 << true << QList<int>{7, 9}
        << item + "agni</div>" + body + "огонь" + g_dash + "<span id=\"7\" class=\"hide\">" + firstHit
               + ",&nbsp;</span><span id=\"8\">" + secondHit + ",&nbsp;</span><span id=\"9\" class=\"hide\">"
               + thirdHit + "</span></div></div>";
    // Here a hidden set is passed that holds no ids, as opposed to the rows above that pass none;
    // the markup has to come out the same.
    QTest::newRow("an empty hidden set marks nothing")
        << Origins{{agni, {{QStringLiteral("огонь"), {first}}}}} << 3 << true << QList<int>()
        << item + "agni</div>" + body + "огонь" + g_dash + "<span id=\"7\">" + firstHit + "</span></div></div>";
    QTest::newRow("tab id 0: links without a tab id")
        << Origins{{agni, {{QStringLiteral("огонь"), {second}}}}} << 0 << false << QList<int>()
        << item + "agni</div>" + body + "огонь" + g_dash + "<span id=\"8\"><a href=\"" + verse(g_verse246, 8, 0)
               + "\">Том 9&nbsp;2.5</a></span></div></div>";

    // The same verse as the first hit under another id, so their links differ in the SRItemId
    // alone.
    const Hit fourth{100, QStringLiteral("1.1.1"), 11};
    // The order given is unsorted on purpose: "soma" stands before "agni", and the hits come as 9,
    // 8, 7, 11. Sorting by word, by book or by id would each give a different page.
    QTest::newRow("two origins of two translations each, in the order held")
        << Origins{{QStringLiteral("soma"), {{QStringLiteral("сок"), {third}}, {QStringLiteral("луна"), {second}}}},
                   {agni, {{QStringLiteral("огонь"), {first}}, {QStringLiteral("жар"), {fourth}}}}}
        << 5 << false << QList<int>()
        << item + "soma</div>" + body + "сок" + g_dash + "<span id=\"9\"><a href=\"" + verse(g_verse12, 9, 5)
               + "\">том 10&nbsp;12</a></span></div>" + body + "луна" + g_dash + "<span id=\"8\"><a href=\""
               + verse(g_verse246, 8, 5) + "\">Том 9&nbsp;2.5</a></span></div></div>" + item + "agni</div>" + body
               + "огонь" + g_dash + "<span id=\"7\"><a href=\"" + verse(g_verse111, 7, 5)
               + "\">Том 9&nbsp;1.1.1</a></span></div>" + body + "жар" + g_dash + "<span id=\"11\"><a href=\""
               + verse(g_verse111, 11, 5) + "\">Том 9&nbsp;1.1.1</a></span></div></div>";
    // The tags of both the word and the gloss are expected unescaped in the page. The next test
    // checks that such a gloss is then displayed as formatted text.
    QTest::newRow("words and glosses as the library stores them, markup included")
        << Origins{{QStringLiteral("<i>agni</i>"), {{QStringLiteral("<b>told</b>"), {second}}}}} << 3 << false
        << QList<int>()
        << item + "<i>agni</i></div>" + body + "<b>told</b>" + g_dash + "<span id=\"8\"><a href=\""
               + verse(g_verse246, 8, 3) + "\">Том 9&nbsp;2.5</a></span></div></div>";
}

void TestWordPages::wordByWordPage()
{
    QFETCH(Origins, origins);
    QFETCH(int, tabId);
    QFETCH(bool, withHiddenSet);
    QFETCH(QList<int>, hiddenIds);
    QFETCH(QByteArray, body);

    // The pointer stays null unless the row asks for a set, which keeps "no set" and "a set with
    // nothing hidden" apart as two inputs.
    std::shared_ptr<HiddenSearchResults> hidden;
    if (withHiddenSet) {
        hidden = std::make_shared<HiddenSearchResults>();
        for (int id : hiddenIds)
            hidden->setHidden(id, true);
    }
    const WordResults made = wordResults(origins);
    QCOMPARE(m_creator->getWBWSearchPage(made.results, tabId, hidden), g_wbwStart + body + g_end);
}

void TestWordPages::wordByWordGlossShowsAsTheReaderShowsIt_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("gloss");
    QTest::addColumn<QString>("shownGloss"); // the text a reader sees
    QTest::addColumn<QString>("boldText");   // the part shown in bold, empty for none

    QTest::newRow("a bold gloss") << QStringLiteral("karma") << QStringLiteral("<b>told</b>")
                                  << QStringLiteral("told") << QStringLiteral("told");
    QTest::newRow("a gloss with a bold part")
        << QStringLiteral("grāma") << QStringLiteral("without <b>village</b>") << QStringLiteral("without village")
        << QStringLiteral("village");
    QTest::newRow("a plain gloss") << QStringLiteral("dina") << QStringLiteral("день") << QStringLiteral("день")
                                   << QString();
}

// The results page in the real engine: a gloss the library stores with markup shows as the book shows it, bold
// where the book is bold, and no tag text reaches the page.
void TestWordPages::wordByWordGlossShowsAsTheReaderShowsIt()
{
    QFETCH(QString, word);
    QFETCH(QString, gloss);
    QFETCH(QString, shownGloss);
    QFETCH(QString, boldText);

    // A single hit is enough here, since the test looks at the title and the gloss and not at the
    // links.
    const WordResults made = wordResults({{word, {{gloss, {{100, QStringLiteral("2.4-6"), 8}}}}}});
    const QByteArray html = m_creator->getWBWSearchPage(made.results, 3, nullptr);

    QObject owner;
    const kestrova::test::ResourcePage web = kestrova::test::makeResourcePage(&owner);
    QVERIFY(web.page);
    // The handler is given the finished HTML before the load starts, as it has to have the page
    // ready when the engine asks for the address.
    web.handler->page = html;
    // The spy is attached before load is called so that the signal cannot be missed. Its one
    // argument, checked below, tells whether the load succeeded.
    QSignalSpy loaded(web.page, &QWebEnginePage::loadFinished);
    web.page->load(QUrl(QStringLiteral("kestrova://wbwsearch.ru/")));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QVERIFY(loaded.first().first().toBool());

    // Collects three things in one call: the title text, the bold parts of the gloss and all
    // visible text. Links sit inside span elements, so leaving out whatever has a span around it
    // keeps the elements of the gloss. Bold is judged by the computed font weight and not by tag
    // name, so the effect of the style sheet counts too. For "without <b>village</b>" the bold
    // field is "village"; for a plain gloss the joined list is an empty string.
    const QString script = QStringLiteral(
        "(function () {"
        "  const body = document.querySelector('.wbw-search-item-body');"
        "  const bold = body ? Array.from(body.querySelectorAll('*')).filter(e => e.closest('span') === null"
        "      && parseInt(getComputedStyle(e).fontWeight) >= 600) : [];"
        "  return JSON.stringify({"
        "    title: document.querySelector('.wbw-search-item-title').innerText,"
        "    bold: bold.map(e => e.textContent).join('|'),"
        "    page: document.body.innerText"
        "  });"
        "})()");
    // The script runs asynchronously and its callback writes into this local variable. The
    // optional tells "no answer yet" from an empty answer, and the wait that follows keeps the
    // variable in scope until the callback has run.
    std::optional<QString> answer;
    web.page->runJavaScript(script, [&answer](const QVariant &result) { answer = result.toString(); });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
    const QJsonObject seen = QJsonDocument::fromJson(answer->toUtf8()).object();

    // A "<" in the visible text would mean that a tag was escaped and is being read as text.
    QVERIFY2(!seen.value(QStringLiteral("page")).toString().contains(u'<'), qPrintable(*answer));
    QCOMPARE(seen.value(QStringLiteral("title")).toString(), word);
    // The engine has turned the entities into characters by now, so the gloss is followed by a
    // real no-break space and em dash. Including them ties the match to the end of the gloss.
    QVERIFY2(seen.value(QStringLiteral("page")).toString().contains(shownGloss + QStringLiteral("\u00a0\u2014")),
             qPrintable(*answer));
    QCOMPARE(seen.value(QStringLiteral("bold")).toString(), boldText);
    QCOMPARE(web.page->errors, QStringList());
    // The page is deleted while owner is still alive, since a web engine page must not outlive the
    // profile it uses.
    delete web.page;
}

void TestWordPages::wordByWordNotices_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("totalHits");
    QTest::addColumn<bool>("stoppedEarly");
    QTest::addColumn<QByteArray>("notices");

    const QByteArray first = "<p class=\"search-notice\">Найдено пар: 163352. Показаны первые 10000; уточните "
                             "запрос, чтобы увидеть остальные.</p>";
    const QByteArray stopped = "<p class=\"search-notice\">Поиск шёл слишком долго и был остановлен: показано "
                               "найденное до остановки. Уточните запрос.</p>";
    // The C locale writes numbers without group separators, which keeps the first rows free of any
    // language's habits.
    const QLocale plain = QLocale::c();
    QTest::newRow("every pair shown") << plain << 10000 << false << QByteArray();
    QTest::newRow("more pairs than the page shows") << plain << 163352 << false << first;
    QTest::newRow("stopped by the time budget") << plain << 1 << true << stopped;
    QTest::newRow("both") << plain << 163352 << true << first + stopped;
    // The numbers grouped as the interface language groups them.
    QTest::newRow("Russian digit groups")
        << QLocale(QLocale::Russian) << 163352 << false
        << QByteArray("<p class=\"search-notice\">Найдено пар: 163\u00a0352. Показаны первые 10\u00a0000; "
                      "уточните запрос, чтобы увидеть остальные.</p>");
    // The sentence stays Russian while the digits are grouped with commas: the locale governs the
    // numbers and not the language of the notice.
    QTest::newRow("English digit groups")
        << QLocale(QLocale::English) << 163352 << false
        << QByteArray("<p class=\"search-notice\">Найдено пар: 163,352. Показаны первые 10,000; уточните "
                      "запрос, чтобы увидеть остальные.</p>");
}

// Above the hits, the page says why it may not hold every pair.
void TestWordPages::wordByWordNotices()
{
    QFETCH(QLocale, locale);
    QFETCH(int, totalHits);
    QFETCH(bool, stoppedEarly);
    QFETCH(QByteArray, notices);

    // A default-constructed QLocale is a copy of the current default. The guard puts it back on
    // every way out, including the early return of a failed check, so the other tests do not
    // inherit the row's locale.
    const QLocale before;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });

    const WordResults made =
        wordResults({{QStringLiteral("agni"), {{QStringLiteral("огонь"), {{100, QStringLiteral("2.4-6"), 8}}}}}});
    made.results->totalHits = totalHits;
    made.results->stoppedEarly = stoppedEarly;
    const QByteArray page = m_creator->getWBWSearchPage(made.results, 3, nullptr);
    // Only the beginning of the page is compared. Ending the expected text with the first hit's
    // div proves that the notices stand directly above the hits, and that nothing is there when no
    // notice is due.
    QVERIFY(page.startsWith(g_wbwStart + notices + "<div class=\"wbw-search-item\">"));
}

// Sanskrit Terms has five words, but only A, B and Y become links: "4 purushas" starts with no
// letter of the alphabet, yet it counts among the five when no letter is chosen. The header and
// the sentence use the short name of the glossary.
void TestWordPages::glossaryPage_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("body");

    const QByteArray sanskrit = "kestrova://glossary.en/Category-1/Glossary-10";
    const QByteArray tab = "?catalogTab=Glossaries";
    const QByteArray header = "<div class=\"glossary-base-header\">Sanskrit</div>";
    const QByteArray lineStart = "<div class=\"glossary-base-text1\">The Sanskrit glossary, ";
    const QByteArray select = ", select a phrase below for the definitions and references</div>";

    QTest::newRow("no letter: the whole glossary's count, no table")
        << QString::fromUtf8(sanskrit + tab)
        << header + alphabet("aby", sanskrit, tab) + lineStart + "contains 5 definitions</div>";
    QTest::newRow("no letter, one word")
        << QStringLiteral("kestrova://glossary.en/Category-4/Glossary-42?catalogTab=Glossaries")
        << "<div class=\"glossary-base-header\">Single</div>"
               + alphabet("k", "kestrova://glossary.en/Category-4/Glossary-42", tab)
               + "<div class=\"glossary-base-text1\">The Single glossary, contains 1 definition</div>";
    // The address has no query here, and a glossary without words links no letters, so the
    // alphabet is plain text throughout.
    QTest::newRow("no letter, no word")
        << QStringLiteral("kestrova://glossary.en/Category-4/Glossary-41")
        << "<div class=\"glossary-base-header\">Empty</div>" + alphabet("", "", "")
               + "<div class=\"glossary-base-text1\">The Empty glossary, contains 0 definition</div>";
    // Words 1 and 2 have the forms atma, atman and atman, adhyatma. That makes two definitions but
    // three distinct phrases, listed in alphabetical order. The string literal is split before the
    // A because A is a hex digit and would otherwise be read as part of the escape \x9c.
    QTest::newRow("letter: a form two words share is offered once, both words counted")
        << QString::fromUtf8(sanskrit + "/Letter-a" + tab)
        << header + alphabet("aby", sanskrit, tab) + lineStart
               + "starting with the letter \xe2\x80\x9c" "A\xe2\x80\x9d, contains 2 definitions" + select
               + "<div class=\"glossay-base-table\">" + phrase("adhyatma", "adhyatma", 10) + phrase("atma", "atma", 10)
               + phrase("atman", "atman", 10) + "</div>";
    // On the page of letter b the links lead to a, b and y and not to paths with two letters. The
    // parameters are carried over in their order, with each ampersand escaped for the attribute.
    QTest::newRow("letter link replaces the letter and keeps the rest of the address")
        << QString::fromUtf8(sanskrit + "/Letter-b?catalogTab=Glossaries&searchId=4&tabId=3")
        << header + alphabet("aby", sanskrit, "?catalogTab=Glossaries&amp;searchId=4&amp;tabId=3") + lineStart
               + "starting with the letter \xe2\x80\x9c" "B\xe2\x80\x9d, contains 1 definition" + select
               + "<div class=\"glossay-base-table\">" + phrase("brahman", "brahman", 10) + "</div>";
    QTest::newRow("letter no word starts with: no table")
        << QString::fromUtf8(sanskrit + "/Letter-c" + tab)
        << header + alphabet("aby", sanskrit, tab) + lineStart
               + "starting with the letter \xe2\x80\x9c" "C\xe2\x80\x9d, contains 0 definition" + select;
    // The ampersand is percent-encoded in the address, where it would otherwise begin a new
    // parameter, while the visible phrase keeps it exactly as stored. The blanks stay blanks in
    // both.
    QTest::newRow("phrase as stored, its address escaped")
        << QString::fromUtf8(sanskrit + "/Letter-y" + tab)
        << header + alphabet("aby", sanskrit, tab) + lineStart
               + "starting with the letter \xe2\x80\x9c" "Y\xe2\x80\x9d, contains 1 definition" + select
               + "<div class=\"glossay-base-table\">" + phrase("yoga & dhyana", "yoga %26 dhyana", 10) + "</div>";
}

// The address helper turns the text of the row into the parsed address that getGlossaryPage takes.
void TestWordPages::glossaryPage()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, body);
    QCOMPARE(m_creator->getGlossaryPage(address(url)), g_glossaryStart + body + g_end);
}

void TestWordPages::glossaryPageFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    const QString notFound = QStringLiteral("Glossary not found!(0x54878852)");
    QTest::newRow("glossary not in the tree")
        << QStringLiteral("kestrova://glossary.en/Category-1/Glossary-99") << notFound;
    // Glossary 10 does exist, but under category 1. The category and the glossary of the address
    // have to belong together, so this counts as not found.
    QTest::newRow("glossary under another category")
        << QStringLiteral("kestrova://glossary.en/Category-4/Glossary-10") << notFound;
    QTest::newRow("letter not at the end of the path")
        << QStringLiteral("kestrova://glossary.en/Category-1/Glossary-10/Letter-b/SRItemId-3")
        << QStringLiteral("ERROR 0x58796321");
    // 98 is the code of "b": only the item's type tells it from the letter.
    QTest::newRow("last item holds the letter's code but is no letter")
        << QStringLiteral("kestrova://glossary.en/Category-1/Glossary-10/Letter-b/SRItemId-98")
        << QStringLiteral("ERROR 0x58796321");
}

void TestWordPages::glossaryPageFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, message);
    QCOMPARE(failure([&] { m_creator->getGlossaryPage(address(url)); }), message);
}

// A definition is supplied although the word is missing, to show that the missing word alone
// decides: the page holds the heading and nothing of the definition.
void TestWordPages::glossaryWordNotFound()
{
    auto results = glossaryResults({});
    addDefinitions(*results, {{40, "<p>unused</p>"}});
    const QByteArray page = m_creator->getGlossarySearchPage(results, g_searchUrl);
    QCOMPARE(page, g_resultsStart + "<h2>Слово не найдено!</h2>" + g_end);
}

// Russian picks the form by the last digit: 1, 21 and 101 take the first, 2 to 4, 22 and 104 the
// second. Numbers ending in 11 to 14 are the exception and take the third form along with 0, 5 to
// 9 and the round tens, which is why 11, 12, 14, 111 and 112 are tested beside 21 and 22. English
// needs only the split between 1 and everything else.
void TestWordPages::definitionsCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("english"); // the interface language
    for (int count : {1, 21, 101})
        QTest::addRow("%d", count) << count << QByteArray("определение") << false;
    for (int count : {2, 3, 4, 22, 104})
        QTest::addRow("%d", count) << count << QByteArray("определения") << false;
    for (int count : {0, 5, 11, 12, 14, 19, 20, 25, 111, 112})
        QTest::addRow("%d", count) << count << QByteArray("определений") << false;
    QTest::addRow("English 1") << 1 << QByteArray("definition") << true;
    for (int count : {0, 2, 21})
        QTest::addRow("English %d", count) << count << QByteArray("definitions") << true;
}

// Through the page: the found glossaries are counted, whatever definitions they bring.
void TestWordPages::definitionsCount()
{
    QFETCH(int, count);
    QFETCH(QByteArray, word);
    QFETCH(bool, english);
    // The optional creates the English interface for rows that ask for it and ends it when the
    // function returns, since the tests after this one expect Russian text again.
    std::optional<kestrova::test::EnglishInterface> interface;
    if (english)
        QVERIFY(interface.emplace().isInstalled());
    auto results = glossaryResults({QStringLiteral("atman")});
    // These glossaries have an id and nothing else, neither a parent nor a definition. The count
    // follows them, while the list of categories stays empty after its heading.
    for (int id = 1; id <= count; ++id) {
        auto glossary = std::make_shared<Glossary>();
        glossary->id = id;
        results->addGlossary(std::make_shared<const SRGlossary>(glossary));
    }
    const QByteArray page = m_creator->getGlossarySearchPage(results, g_searchUrl);
    QCOMPARE(page, g_resultsStart + "<div class=\"glossary-pageHeader\">atman</div><div class=\"glossary-definitions\">"
                       + QByteArray::number(count) + ' ' + word + "</div><div class=\"glossary-categories\"><div>"
                       + (english ? QByteArray("Word found in categories:") : QByteArray("Слово найдено в категориях:"))
                       + "</div></div>" + g_end);
}

// Categories in tree order, not in id order; Scriptures has both sub-categories and glossaries of its own, so it
// is reached through its sub-categories only, and its own block follows theirs.
void TestWordPages::glossaryResultsByCategory()
{
    auto results = glossaryResults({QStringLiteral("atman"), QStringLiteral("ātmā")});
    // The definitions are entered out of tree order, so the expected order has to come from the
    // page creator and not from the order of this list.
    addDefinitions(*results, {{60, "<p>saint</p>"},
                              {11, "<p>vedic</p>"},
                              {40, "<p>phil</p>"},
                              {10, "<p>terms <a href=\"#n1\">1</a></p><p id=\"n1\">note</p>"},
                              {20, "<p>gita</p>"},
                              {30, "<p>purana</p>"}});
    // The request carries a fragment of its own. The expected links start from the address without
    // it, so the anchors come out as "#3" or "#n1" and not as two fragments in a row.
    const QUrl url(QStringLiteral("kestrova://glossarysearch.en?query=atman&glossary=10#n1"));
    const QByteArray at = "kestrova://glossarysearch.en?query=atman&amp;glossary=10#";
    // The id of the block joins the category id and the glossary id with a blank, as in "3 30".
    // The path in contrast names every category from the root down, as in
    // Category-1/Category-3/Glossary-30.
    const auto glossary = [](const QByteArray &pair, const QByteArray &path, const QByteArray &name,
                             const QByteArray &definition) {
        return "<div id=\"" + pair + "\" class=\"glossary-glossary\"><a class=\"glossary-glossary-name\" "
               "href=\"kestrova://glossary.en/" + path + "?catalogTab=Glossaries\">" + name + "</a>" + definition
               + "</div>";
    };
    // Leaves the outer div open for the glossaries of the category; the expected text closes it
    // after the last of them.
    const auto category = [](const QByteArray &id, const QByteArray &name) {
        return "<div id=\"" + id + "\" class=\"glossary-category\"><div class=\"glossary-category-name\">" + name
               + "</div>";
    };
    // The list of links runs 3, 2, 4, 6, while the blocks below run 3, 2, 1, 4, 6: category 1 has
    // a block but no link. Biographies has no glossary of its own and so gets no block, only its
    // name in front of Saints. The link inside the definition of glossary 10 is rewritten to the
    // full address, and the paragraph it leads to keeps its plain id.
    const QByteArray expected =
        g_resultsStart + "<div class=\"glossary-pageHeader\">atman, ātmā</div>"
        + "<div class=\"glossary-definitions\">6 определений</div>"
        + "<div class=\"glossary-categories\"><div>Слово найдено в категориях:</div><a href=\"" + at
        + "3\">Scriptures: Purana</a>, <a href=\"" + at + "2\">Scriptures: Gita</a>, <a href=\"" + at
        + "4\">Philosophy</a>, <a href=\"" + at + "6\">Biographies: Saints</a></div>"
        + category("3", "Scriptures: Purana")
        + glossary("3 30", "Category-1/Category-3/Glossary-30", "Purana Names", "<p>purana</p>") + "</div>"
        + category("2", "Scriptures: Gita")
        + glossary("2 20", "Category-1/Category-2/Glossary-20", "Gita Terms", "<p>gita</p>") + "</div>"
        + category("1", "Scriptures")
        + glossary("1 10", "Category-1/Glossary-10", "Sanskrit Terms",
                   "<p>terms <a href=\"" + at + "n1\">1</a></p><p id=\"n1\">note</p>")
        + glossary("1 11", "Category-1/Glossary-11", "Vedic Words", "<p>vedic</p>") + "</div>"
        + category("4", "Philosophy")
        + glossary("4 40", "Category-4/Glossary-40", "Philosophy Glossary", "<p>phil</p>") + "</div>"
        + category("6", "Biographies: Saints")
        + glossary("6 60", "Category-5/Category-6/Glossary-60", "Lives of Saints", "<p>saint</p>") + "</div>" + g_end;
    QCOMPARE(m_creator->getGlossarySearchPage(results, url), expected);
}

// The rows pin down which links in a definition are rewritten: only those where a blank is
// followed by href, a double quote and "#". The request address is put in front of the "#", and
// everything else in the definition is copied unchanged.
void TestWordPages::definitionAnchors_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QByteArray>("written"); // {} stands for the escaped request URL and "#"
    QTest::addColumn<int>("warnings");

    const QString plain = QStringLiteral("kestrova://glossarysearch.en?query=karma&glossary=40");
    QTest::newRow("no link") << plain << QByteArray("<p>karma</p>") << QByteArray("<p>karma</p>") << 0;
    QTest::newRow("empty definition") << plain << QByteArray() << QByteArray() << 0;
    QTest::newRow("two same-document links")
        << plain << QByteArray("<p><a href=\"#n1\">1</a> and <a class=\"x\" href=\"#n2\">2</a></p>")
        << QByteArray("<p><a href=\"{}n1\">1</a> and <a class=\"x\" href=\"{}n2\">2</a></p>") << 0;
    QTest::newRow("empty anchor name") << plain << QByteArray("<a href=\"#\">top</a>")
                                       << QByteArray("<a href=\"{}\">top</a>") << 0;
    QTest::newRow("single quotes left alone") << plain << QByteArray("<a href='#n1'>1</a>")
                                              << QByteArray("<a href='#n1'>1</a>") << 0;
    QTest::newRow("no blank before href left alone")
        << plain << QByteArray("<a\nhref=\"#n1\">1</a><a data-href=\"#n2\">2</a>")
        << QByteArray("<a\nhref=\"#n1\">1</a><a data-href=\"#n2\">2</a>") << 0;
    QTest::newRow("other addresses left alone")
        << plain << QByteArray("<a href=\"https://example.org/#n1\">1</a><a href=\"kestrova://glossary.en#n2\">2</a>")
        << QByteArray("<a href=\"https://example.org/#n1\">1</a><a href=\"kestrova://glossary.en#n2\">2</a>") << 0;
    // The first link lacks its closing quote, so its name reaches to the quote that opens the next
    // attribute. That second address is thereby used up as part of the name and is left as it is,
    // and no warning is given.
    QTest::newRow("the anchor name runs to the next double quote")
        << plain << QByteArray("<a href=\"#n1>1</a><a href=\"x\">")
        << QByteArray("<a href=\"{}n1>1</a><a href=\"x\">") << 0;
    // After the second link opens there is no further double quote, so its name has no end. The
    // link before it has already been rewritten and stays so; from there on the text is copied,
    // with one warning.
    QTest::newRow("no closing quote: warned, the rest copied as it is")
        << plain << QByteArray("<a href=\"#n1\">1</a><p>x <a href=\"#n2>2</a> <a href=#n3>3</a>")
        << QByteArray("<a href=\"{}n1\">1</a><p>x <a href=\"#n2>2</a> <a href=#n3>3</a>") << 1;
    QTest::newRow("request URL with a fragment and characters to escape")
        << QStringLiteral("kestrova://glossarysearch.en?query=a%26b&glossary=40&tabId=2#n1")
        << QByteArray("<a href=\"#n1\">1</a>") << QByteArray("<a href=\"{}n1\">1</a>") << 0;
}

void TestWordPages::definitionAnchors()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, definition);
    QFETCH(QByteArray, written);
    QFETCH(int, warnings);

    QUrl request(url);
    // A null string removes the fragment together with its "#", so that exactly one "#" is added
    // below.
    request.setFragment(QString());
    const QByteArray at = (request.toString() + u'#').toHtmlEscaped().toUtf8();
    // The address is placed inside a double-quoted attribute, so it must hold neither a quote nor
    // a tag opening after escaping.
    QVERIFY(!at.contains('"') && !at.contains('<'));

    auto results = glossaryResults({QStringLiteral("karma")});
    addDefinitions(*results, {{40, definition}});
    // Created just before the page is made, so that the count covers the messages of this one
    // call.
    MessageLog log;
    const QByteArray page = m_creator->getGlossarySearchPage(results, QUrl(url));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("ERROR 0x87412435")), warnings);
    // The replacement works in place, so it is done on a copy of the column value. It fills every
    // {} in the row, which matters for the row with two links.
    QCOMPARE(page, g_resultsStart + "<div class=\"glossary-pageHeader\">karma</div>"
                       + "<div class=\"glossary-definitions\">1 определение</div>"
                       + "<div class=\"glossary-categories\"><div>Слово найдено в категориях:</div><a href=\"" + at
                       + "4\">Philosophy</a></div><div id=\"4\" class=\"glossary-category\">"
                       + "<div class=\"glossary-category-name\">Philosophy</div>"
                       + "<div id=\"4 40\" class=\"glossary-glossary\">"
                       + "<a class=\"glossary-glossary-name\" href=\"kestrova://glossary.en/Category-4/Glossary-40?"
                       + "catalogTab=Glossaries\">Philosophy Glossary</a>" + QByteArray(written).replace("{}", at)
                       + "</div></div>" + g_end);
}

// The macro supplies the main function. Since the class with Q_OBJECT is defined in this source
// file and not in a header, the output of moc has to be included after it; without that the class
// would lack its meta-object code and not link.
KESTROVA_WEB_PAGE_TEST_MAIN(TestWordPages)
#include "tst_wordpages.moc"
