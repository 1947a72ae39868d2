// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"
#include "search/SearcherChecks.h"
#include "search/WordIndexFixture.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTreeMngr.h"
#include "core/GlossaryWord.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearchStatus.h"
#include "search/GlossarySearcher.h"
#include "search/WBWSearchSettings.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using KC = KestrovaConstants;
using kestrova::test::GlossaryEntry;

// A word defined in each glossary it lists, once however often it lists it; a definition names its word,
// category and glossary: "w1 c3 g30".
GlossaryEntry definedWord(int id, const std::vector<QString> &forms,
                          const std::vector<GlossaryWord::WordCategory> &listed)
{
    // The listing is stored as given, repeats included, and only the definitions are freed of
    // duplicates. Word 8 lists glossary 10 twice under category 1, so its entry keeps {10, 10} but
    // gets a single definition "w8 c1 g10".
    GlossaryEntry entry{id, forms, {}, listed};
    for (const auto &[category, glossaries] : listed) {
        for (const int glossary : glossaries) {
            const std::pair<int, int> place{category, glossary};
            // Category and glossary are compared as a pair, not the glossary alone: word 2 lists
            // glossary 10 under categories 1 and 3 and needs a definition for each place.
            if (std::none_of(entry.definitions.cbegin(), entry.definitions.cend(),
                             [&](const auto &definition) { return definition.first == place; }))
                entry.definitions.push_back(
                    {place, QStringLiteral("w%1 c%2 g%3").arg(id).arg(category).arg(glossary).toUtf8()});
        }
    }
    return entry;
}

// Every word has a definition in each glossary it lists, except "Undefined".
const std::vector<GlossaryEntry> g_words = {
    definedWord(1, {"Karma"}, {{1, {10, 11}}, {3, {30}}}),
    definedWord(2, {"Dharma"}, {{2, {20}}, {1, {10}}, {3, {10}}}),
    definedWord(3, {"Bhagavad Gita"}, {{1, {11}}}),
    definedWord(4, {"rama", "sita"}, {{1, {10}}}),
    definedWord(5, {"Yoga"}, {{1, {}}, {3, {30}}}),
    definedWord(6, {"yoga"}, {{1, {11}}, {3, {}}}),
    definedWord(7, {"Prana"}, {{1, {}}, {3, {30}}}),
    definedWord(8, {"Ātmā"}, {{1, {10, 10}}}),
    definedWord(9, {"Unknown"}, {{9, {99}}}),
    {10, {"Undefined"}, {}, {{1, {11}}}},
};

// The library's glossaries as the update leaves them: the words above under the tree, positions in file order,
//   Terms (1): Names (2): glossary 20; glossaries 10 and 11
//   Places (3): glossaries 30 and 10
// Glossary 10 stands under two categories.
void storeGlossaries(KestrovaDB &db)
{
    // The third number is the position in the tree. Glossary 20 has 3 and glossary 10 has 4 under
    // Terms and 8 under Places, which is why the expected order puts 2/20 before 1/10 and 1/10
    // before 3/10. Category 9 and glossary 99, which word 9 lists, are left out on purpose: a
    // failure row needs a word that points outside the tree.
    kestrova::test::addGlossaries(db, {{1, 0, 1, "Terms"}, {2, 1, 2, "Names"}, {3, 0, 6, "Places"}},
                                  {{2, 20, 3, {}, "G20"}, {1, 10, 4, {}, "G10"}, {1, 11, 5, {}, "G11"},
                                   {3, 30, 7, {}, "G30"}, {3, 10, 8, {}, "G10"}},
                                  g_words);
}

std::shared_ptr<GlossarySearchSettings> request(const QString &query, const QList<int> &categories = {},
                                                const QList<int> &glossaries = {},
                                                KC::Language language = KC::English)
{
    // Empty lists mean no restriction, so a request with only a query looks in the whole tree.
    // Repeated ids are kept, which the clause maximum test relies on.
    auto settings = std::make_shared<GlossarySearchSettings>(language);
    settings->query = query;
    settings->categories.assign(categories.cbegin(), categories.cend());
    settings->glossaries.assign(glossaries.cbegin(), glossaries.cend());
    return settings;
}

QString pairOf(const std::shared_ptr<const Glossary> &glossary)
{
    // The category is part of the text because a glossary id alone is ambiguous here: glossary 10
    // gives "1/10" or "3/10" depending on the place.
    return QStringLiteral("%1/%2").arg(std::shared_ptr<GlossaryCategory>(glossary->parent)->id).arg(glossary->id);
}

// Every definition of the results as "category/glossary=data", in the maps' order of categories by tree
// position.
QStringList definitionsOf(const GlossarySearchResults &results)
{
    QStringList definitions;
    for (const auto &[category, byGlossary] : results.definitions) {
        for (const auto &[glossary, data] : byGlossary) {
            // On failure QCOMPARE executes a plain return, which does not compile in a function
            // that returns a list, so it sits in a lambda called on the spot. A mismatch is
            // recorded as a test failure while the loop goes on. The names from the structured
            // bindings are captured through initializers because C++17 lambdas cannot capture such
            // bindings directly.
            [&, &glossary = glossary, &category = category] {
                QCOMPARE(std::shared_ptr<const GlossaryCategory>(glossary->parent), category);
            }();
            definitions << pairOf(glossary) + QLatin1Char('=') + QString::fromUtf8(data);
        }
    }
    // Sorting makes the rows independent of tree order: "dharma" is expected as 1/10, 2/20, 3/10
    // although 2/20 stands first in the tree. The order itself is checked by glossariesOf() and
    // arrangedInTreeOrder().
    definitions.sort();
    return definitions;
}

QStringList glossariesOf(const GlossarySearchResults &results)
{
    QStringList glossaries;
    // The order is left as the searcher made it, since the callers compare it. A glossary found
    // under two categories appears once, with its first allowed place.
    for (const auto &entry : results.glossaries) {
        glossaries << pairOf(entry->glossary);
        // The lookup by id has to lead to the same entry as the ordered list, or the two views of
        // the results have drifted apart. The lambda is there for the same reason as in
        // definitionsOf().
        [&] { QCOMPARE(results.glossariesById.at(entry->glossary->id), entry); }();
    }
    return glossaries;
}

} // namespace

// The glossary searcher over the glossary index of a fixture library with a glossary tree: the spelling
// looked up, the ticked categories and glossaries, the definitions collected and arranged in tree order,
// and what a failed or overlapping search leaves.
class TestGlossarySearcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around every data row as well as every test function, so a
    // row may delete words or close the index reader without touching the next one.
    void init();
    void cleanup();
    void lookUp_data();
    void lookUp();
    void arrangedInTreeOrder();
    void clauseMaximumRaised_data();
    void clauseMaximumRaised();
    void failure_data();
    void failure();
    void secondCallWhileSearchingThrows();
    void busyCursorWhileSearching();

private:
    // Runs a search on m_searcher and hands back its results; callers check them for null before
    // use.
    std::shared_ptr<const GlossarySearchResults> search(const std::shared_ptr<const SearchSettings> &settings);

    // Each later member is built on the earlier ones: the tree and the index read the library, and
    // the searcher holds a plain pointer to the index. cleanup() therefore releases them from last
    // to first.
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<GlossaryTreeMngr> m_treeHolder;
    std::unique_ptr<GlossaryIndex> m_index;
    std::unique_ptr<GlossarySearcher> m_searcher;
};

void TestGlossarySearcher::initTestCase()
{
    // A spy or a queued connection can carry an argument of this enum only when its type is known
    // to the meta-object system, so it is registered once before the first test.
    qRegisterMetaType<KC::SearchStatus>();
}

void TestGlossarySearcher::init()
{
    // The library comes first, because the tree manager and the index below are filled from what
    // storeGlossaries() puts into it.
    m_library = std::make_unique<ThreadLibrary>(storeGlossaries);
    m_treeHolder = std::make_unique<GlossaryTreeMngr>(nullptr);
    // Only a plain pointer is registered; m_treeHolder stays the owner, and cleanup() has to
    // withdraw the pointer before the manager is destroyed.
    ApplicationServices::setGlossaryTreeMngr(m_treeHolder.get());
    // Opened over the stored words, the index is filled from them, one document per word in id order.
    m_index = std::make_unique<GlossaryIndex>();
    m_index->init();
    // A wrong document count would make every later hit count misleading, so the setup stops here.
    // Ten words must give ten documents.
    QCOMPARE(m_index->getReader()->numDocs(), int(g_words.size()));
    m_searcher = std::make_unique<GlossarySearcher>(m_index.get());
}

void TestGlossarySearcher::cleanup()
{
    // The searcher goes before the index it points to.
    m_searcher.reset();
    m_index.reset();
    // The registered pointer is cleared while the manager still exists, so that nothing can reach
    // a destroyed tree through ApplicationServices.
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_treeHolder.reset();
    m_library.reset();
}

std::shared_ptr<const GlossarySearchResults>
TestGlossarySearcher::search(const std::shared_ptr<const SearchSettings> &settings)
{
    // The results are read as soon as the call returns, so this helper counts on the search having
    // ended by then.
    m_searcher->search(settings);
    return kestrova::test::resultsOf<GlossarySearchResults>(*m_searcher);
}

void TestGlossarySearcher::lookUp_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("glossaries");
    QTest::addColumn<int>("language");
    // The hits are the index documents that match, while wordId is the one word whose definitions
    // are taken. The two can disagree: a row may have one hit and no word, or two hits and the
    // second word.
    QTest::addColumn<int>("hits");
    QTest::addColumn<int>("wordId"); // 0: nothing found
    QTest::addColumn<QStringList>("definitions");
    QTest::addColumn<QStringList>("found"); // the found glossaries in order, "category/glossary"
    QTest::addColumn<int>("categoryCount");
    QTest::addColumn<int>("wordsCount"); // of the phrase warning; 0 without one

    const QList<int> none;
    // A plain int, because the data stream checks each value against the column's exact type and
    // would reject the enum.
    const int en = KC::English;

    // Three definitions in two categories: glossaries 10 and 11 share category 1 and glossary 30
    // is in category 3, so categoryCount is 2 while three glossaries are found.
    QTest::newRow("three glossaries, two under one category")
        << "karma" << none << none << en << 1 << 1 << QStringList{"1/10=w1 c1 g10", "1/11=w1 c1 g11", "3/30=w1 c3 g30"}
        << QStringList{"1/10", "1/11", "3/30"} << 2 << 0;
    QTest::newRow("spelling in another case") << "KARMA" << none << none << en << 1 << 1
                                              << QStringList{"1/10=w1 c1 g10", "1/11=w1 c1 g11", "3/30=w1 c3 g30"}
                                              << QStringList{"1/10", "1/11", "3/30"} << 2 << 0;
    QTest::newRow("spelling without diacritics") << "atma" << none << none << en << 1 << 8
                                                 << QStringList{"1/10=w8 c1 g10"} << QStringList{"1/10"} << 1 << 0;
    // The language of the request does not change what is found: the row expects the same answer
    // as the English one.
    QTest::newRow("Russian request") << "karma" << none << none << int(KC::Russian) << 1 << 1
                                     << QStringList{"1/10=w1 c1 g10", "1/11=w1 c1 g11", "3/30=w1 c3 g30"}
                                     << QStringList{"1/10", "1/11", "3/30"} << 2 << 0;
    // A query without words is not an error. The search finishes with a results object that has no
    // word, no definitions and no hits.
    QTest::newRow("empty query") << "" << none << none << en << 0 << 0 << QStringList{} << QStringList{} << 0 << 0;
    QTest::newRow("words the analyzer drops") << "?! —" << none << none << en << 0 << 0 << QStringList{}
                                              << QStringList{} << 0 << 0;
    QTest::newRow("unknown word") << "moksha" << none << none << en << 0 << 0 << QStringList{} << QStringList{} << 0
                                  << 0;
    QTest::newRow("two words in order") << "Bhagavad Gita" << none << none << en << 1 << 3
                                        << QStringList{"1/11=w3 c1 g11"} << QStringList{"1/11"} << 1 << 2;
    // The phrase warning is expected even with no hits, because it is logged while the query is
    // built and depends only on the number of words.
    QTest::newRow("two words reversed") << "gita bhagavad" << none << none << en << 0 << 0 << QStringList{}
                                        << QStringList{} << 0 << 2;
    // The phrase runs across the word's two spellings, but neither spelling is the query.
    QTest::newRow("indexed words of two spellings") << "rama sita" << none << none << en << 1 << 0 << QStringList{}
                                                    << QStringList{} << 0 << 2;
    // Three definitions but two found glossaries: glossary 10 counts once although it is defined
    // under categories 1 and 3. It is reported as 1/10, the earlier of its places in the tree.
    QTest::newRow("glossary under two categories")
        << "dharma" << none << none << en << 1 << 2 << QStringList{"1/10=w2 c1 g10", "2/20=w2 c2 g20", "3/10=w2 c3 g10"}
        << QStringList{"2/20", "1/10"} << 3 << 0;
    QTest::newRow("same glossary listed twice") << "Ātmā" << none << none << en << 1 << 8
                                                << QStringList{"1/10=w8 c1 g10"} << QStringList{"1/10"} << 1 << 0;

    // A ticked category allows the word's glossaries listed under its id, not those of its sub-categories.
    QTest::newRow("category ticked") << "dharma" << QList<int>{1} << none << en << 1 << 2
                                     << QStringList{"1/10=w2 c1 g10"} << QStringList{"1/10"} << 1 << 0;
    // Ticking a glossary allows it wherever it stands, so both definitions of glossary 10 are
    // collected, in two categories, while the list of found glossaries has one entry.
    QTest::newRow("glossary ticked, under every category")
        << "dharma" << none << QList<int>{10} << en << 1 << 2 << QStringList{"1/10=w2 c1 g10", "3/10=w2 c3 g10"}
        << QStringList{"1/10"} << 2 << 0;
    // The two kinds of ticks are joined by "or". Category 3 lets in 3/10 and glossary 20 lets in
    // 2/20; 1/10 matches neither. Glossary 10 is now reported as 3/10, since its earlier place is
    // not allowed.
    QTest::newRow("category and glossary ticked")
        << "dharma" << QList<int>{3} << QList<int>{20} << en << 1 << 2
        << QStringList{"2/20=w2 c2 g20", "3/10=w2 c3 g10"} << QStringList{"2/20", "3/10"} << 2 << 0;
    // Both "yoga" words score alike; 5 comes first. Within the ticks 5 has no definition: 6 is taken.
    QTest::newRow("best hit qualifies") << "yoga" << none << none << en << 2 << 5 << QStringList{"3/30=w5 c3 g30"}
                                        << QStringList{"3/30"} << 1 << 0;
    // Word 5 lists category 1 without any glossary, so it still matches the ticked category and
    // counts as a hit, but it has nothing to show there. The search goes on to word 6, which has a
    // definition in 1/11.
    QTest::newRow("best hit has no allowed definition") << "yoga" << QList<int>{1} << none << en << 2 << 6
                                                        << QStringList{"1/11=w6 c1 g11"} << QStringList{"1/11"} << 1
                                                        << 0;
    // The same situation with no second hit to fall back on: the hit is counted, yet the results
    // have no word.
    QTest::newRow("only hit has no allowed definition") << "prana" << QList<int>{1} << none << en << 1 << 0
                                                        << QStringList{} << QStringList{} << 0 << 0;
    // Unlike the row above, the word lists neither category 2 nor glossary 20, so the ticks
    // already exclude it from the index query and there are no hits at all.
    QTest::newRow("scope without the word") << "karma" << QList<int>{2} << QList<int>{20} << en << 0 << 0
                                            << QStringList{} << QStringList{} << 0 << 0;
}

void TestGlossarySearcher::lookUp()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, glossaries);
    QFETCH(int, language);
    QFETCH(int, hits);
    QFETCH(int, wordId);
    QFETCH(QStringList, definitions);
    QFETCH(QStringList, found);
    QFETCH(int, categoryCount);
    QFETCH(int, wordsCount);

    const auto settings = request(query, categories, glossaries, KC::Language(language));
    // The log has to exist before the search starts, since the warnings checked below are written
    // during it.
    kestrova::test::MessageLog log;
    const auto results = kestrova::test::finishedSearch<GlossarySearchResults>(*m_searcher, settings);
    QVERIFY(results);
    QCOMPARE(results->searchType(), KC::GlossarySearch);

    // No word is written as 0, which is free because the fixture's ids start at 1.
    QCOMPARE(results->word ? results->word->id : 0, wordId);
    QCOMPARE(definitionsOf(*results), definitions);
    QCOMPARE(glossariesOf(*results), found);
    QCOMPARE(int(results->definitions.size()), categoryCount);
    // getDefinitions() counts single definitions over all categories, whereas the size of the map
    // above counts categories: 3 against 2 for "karma".
    QCOMPARE(results->getDefinitions(), definitions.size());
    // The total is the number of different glossaries, not of definitions: 2 for "dharma", which
    // has three definitions.
    QCOMPARE(int(results->totalFreq), found.size());

    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("GlossarySearcher::createQuery: Words count: ")),
             wordsCount ? 1 : 0);
    // The check above matches only the start of the message, so the number itself is checked here,
    // where a warning is expected.
    if (wordsCount != 0)
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Words count: %1").arg(wordsCount)), 1);
    // Several hits for one spelling are worth a warning; none or one is normal. For "yoga" the
    // message must say docCount=2 exactly once.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("GlossarySearcher::processTopDocs: docCount=%1").arg(hits)),
             hits >= 2 ? 1 : 0);

    // What the page reads: hits as items, the found glossaries as the total, no books.
    QCOMPARE(m_searcher->numberItemsFound(), hits);
    QCOMPARE(m_searcher->totalFreq(), found.size());
    QCOMPARE(m_searcher->numberBooksFound(), 0);
}

void TestGlossarySearcher::arrangedInTreeOrder()
{
    const auto dharma = search(request(QStringLiteral("dharma")));
    QVERIFY(dharma && dharma->word);
    const GlossarySearchResultsPrepared prepared(dharma);

    // The roots of the tree in tree order, each with its own glossaries and, per sub-category, those under it.
    QStringList layout;
    // Only Terms and Places are roots. Names is a child of Terms, so its glossary 20 is expected
    // inside the node of Terms and not as an entry of its own.
    for (const auto &[root, node] : prepared.rootCategories) {
        QStringList parts;
        // A root's own glossaries are written before its sub-categories. That is why 10 precedes
        // Names{20} in the expected text although glossary 20 has the earlier tree position.
        for (const auto &[glossary, data] : node.glossaries)
            parts << QStringLiteral("%1=%2").arg(glossary->id).arg(QString::fromUtf8(data));
        for (const auto &[sub, byGlossary] : node.subcategories) {
            QStringList subParts;
            for (const auto &[glossary, data] : byGlossary)
                subParts << QStringLiteral("%1=%2").arg(glossary->id).arg(QString::fromUtf8(data));
            parts << sub->name + QLatin1Char('{') + subParts.join(QLatin1Char(' ')) + QLatin1Char('}');
        }
        layout << root->name + QLatin1String(": ") + parts.join(QLatin1String(", "));
    }
    QCOMPARE(layout, (QStringList{"Terms: 10=w2 c1 g10, Names{20=w2 c2 g20}", "Places: 10=w2 c3 g10"}));

    const auto karma = search(request(QStringLiteral("karma")));
    QVERIFY(karma && karma->word);
    const GlossarySearchResultsPrepared karmaPrepared(karma);
    QStringList order;
    for (const auto &[root, node] : karmaPrepared.rootCategories) {
        // Names belongs to Terms in the tree, but "karma" has no definition there. A sub-category
        // without definitions must not show up as an empty group.
        QVERIFY(node.subcategories.empty());
        for (const auto &[glossary, data] : node.glossaries)
            order << QStringLiteral("%1/%2").arg(root->id).arg(glossary->id);
    }
    QCOMPARE(order, (QStringList{"1/10", "1/11", "3/30"}));
}

void TestGlossarySearcher::clauseMaximumRaised_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("raisedTo"); // 0: left as it was

    // One category listed twice and one glossary: three ids, two clauses.
    QTest::newRow("maximum equal to the ids") << 3 << 4;
    // The maximum goes straight to one more than the number of ids: three ids give 4, whether it
    // was 3 or 1 before. Repeated ids are counted, though they add no clause.
    QTest::newRow("maximum below the ids") << 1 << 4;
    // Four already exceeds the three ids, so the maximum stays and no warning is logged.
    QTest::newRow("maximum above the ids") << 4 << 0;
}

void TestGlossarySearcher::clauseMaximumRaised()
{
    QFETCH(int, maximum);
    QFETCH(int, raisedTo);
    // The clause maximum is a static setting of Lucene++ shared by the whole process, so its value
    // is saved for the tests that follow.
    const int32_t before = Lucene::BooleanQuery::getMaxClauseCount();
    // A guard is used instead of a last statement because a failing QCOMPARE returns early and
    // would leave the changed maximum behind.
    const auto restore = qScopeGuard([before] { Lucene::BooleanQuery::setMaxClauseCount(before); });
    Lucene::BooleanQuery::setMaxClauseCount(maximum);

    kestrova::test::MessageLog log;
    const auto results = search(request(QStringLiteral("dharma"), {1, 1}, {20}));
    QCOMPARE(Lucene::BooleanQuery::getMaxClauseCount(), raisedTo ? raisedTo : maximum);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("BooleanQuery::maxClauseCount changed to %1").arg(raisedTo)),
             raisedTo ? 1 : 0);
    QVERIFY(results);
    // The category ticked twice gives its definition once. 3/10 is missing because neither
    // category 1 nor glossary 20 covers it.
    QCOMPARE(definitionsOf(*results), (QStringList{"1/10=w2 c1 g10", "2/20=w2 c2 g20"}));
}

void TestGlossarySearcher::failure_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("language");
    // Adds the two columns that failure() fetches after its own: the expected message and whether
    // closing the index is asked for. The order of the values in the rows depends on this call
    // coming last.
    kestrova::test::addFailureColumns();

    const int en = KC::English;
    // Word 9 is in the index, but its category 9 and glossary 99 are not in the tree.
    QTest::newRow("glossary missing from the tree") << "unknown" << en << "ERROR 0x76819416" << false;
    // Word 10 lists glossary 11, which exists, but has no definition stored for it.
    QTest::newRow("definition missing") << "undefined" << en << "Glossary word data not found!" << false;
    QTest::newRow("word missing") << "karma" << en << "Glossary word not found!" << false;
    QTest::newRow("no language") << "karma" << int(KC::InvalidLanguage) << "Invalid language" << false;
    QTest::newRow("request of another class") << "" << en << "ERROR 0x18671767" << false;
    // The one row that expects the index to be closed: here the index itself fails, while the
    // other failures lie in the data or the request.
    QTest::newRow("index reader closed") << "karma" << en << "this IndexReader is closed" << true;
}

void TestGlossarySearcher::failure()
{
    QFETCH(QString, query);
    QFETCH(int, language);
    QFETCH(QString, message);
    QFETCH(bool, indexCloseAsked);

    // A search that succeeded before: the failure drops it too.
    QVERIFY(search(request(QStringLiteral("dharma"))));

    // This request serves the rows that need no further preparation; the branches below change
    // either the request or the state behind it.
    std::shared_ptr<const SearchSettings> settings = request(query, {}, {}, KC::Language(language));
    if (QTest::currentDataTag() == QLatin1String("request of another class"))
        settings = std::make_shared<WBWSearchSettings>(KC::English);
    else if (QTest::currentDataTag() == QLatin1String("word missing"))
        KestrovaDB::getThreadDB()->exec(QStringLiteral("DELETE FROM GlossaryWords WHERE id=1"));
    else if (QTest::currentDataTag() == QLatin1String("index reader closed"))
        m_index->getReader()->close();

    kestrova::test::verifyFailingSearch(*m_searcher, settings, QStringLiteral("GlossarySearch"), message,
                                        indexCloseAsked);
}

void TestGlossarySearcher::secondCallWhileSearchingThrows()
{
    const auto first = request(QStringLiteral("karma"));
    // The spy shows that the refusal of the second call reaches its caller as an exception and is
    // not also reported as an error of the running search.
    QSignalSpy errors(m_searcher.get(), &Searcher::error);
    const auto call = kestrova::test::searchWithASecondCall(*m_searcher, first, request(QStringLiteral("dharma")));

    QVERIFY(call.answeredAtOnce);
    QCOMPARE(call.thrown, QStringLiteral("ERROR 0x61194766"));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    // The settings must still be the very object of the first request; the refused call may not
    // replace them.
    QCOMPARE(m_searcher->settings(), first);
    const auto results = kestrova::test::resultsOf<GlossarySearchResults>(*m_searcher);
    QVERIFY(results && results->word);
    // Word 1 is "karma". Word 2 here would mean that the second request had got into the first
    // one's results.
    QCOMPARE(results->word->id, 1);
}

void TestGlossarySearcher::busyCursorWhileSearching()
{
    QCOMPARE(kestrova::test::cursorShapesOf(*m_searcher, request(QStringLiteral("karma"))),
             (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
    // Qt returns null when no override cursor is set, so this shows that the search removed every
    // override it had pushed.
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Override cursors belong to QGuiApplication, so this test needs the GUI form of the main
// function.
KESTROVA_GUI_TEST_MAIN(TestGlossarySearcher)

#include "tst_glossarysearcher.moc"
