#include "common/LogWatch.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "CatalogTree.h"
#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "core/BookEntity.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"
#include "search/NumberOccurrencesHelper.h"
#include "search/SearchSettingsCreator.h"

#include <QSignalSpy>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <vector>

using kestrova::test::IndexedLibrary;
using kestrova::test::LogWatch;
using kestrova::test::RegisteredSecondThread;

namespace {

using KC = KestrovaConstants;
using Tree = kestrova::test::CatalogTree;
using namespace LibraryFixture;

// The texts of the index documents, one paragraph a section under the title "Verse"; heron and lily occur
//   400-1 (Gita)         heron lily                           1 and 1, side by side
//   400-2 (Gita)         heron heron heron                    3 and 0
//   401-1 (Biographies)  heron reed reed lily heron           2 and 1, lily two words after the first heron
//   401-2 (Biographies)  ox ox yak
//   401-3 (Biographies)  lily pond                            0 and 1
//   402-1 (Bhagavatam)   heron heron, 25 reeds, lily          2 and 1, too far apart for the nearness total
// and in Russian 410-1 (Gita) "Лотос и лебедь".
const QString g_farApart = QStringLiteral("heron heron ") + QStringLiteral("reed ").repeated(25)
                           + QStringLiteral("lily");

QByteArray paragraph(const KestrovaDB &db, const QString &text)
{
    std::vector<QString> paragraphs{QStringLiteral("<p>%1</p>").arg(text)};
    return db.packData({std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                                           std::move(paragraphs))});
}

// A book whose sections are titled "Verse" and hold one paragraph each.
void addVerses(KestrovaDB &db, int id, KC::Language language, const QStringList &texts, int category)
{
    addBook(db, id, language, QStringList(texts.size(), QStringLiteral("Verse")), category);
    for (int i = 0; i < texts.size(); ++i) {
        QSqlQuery part =
            db.query(QStringLiteral("UPDATE BookParts%1 SET data=? WHERE sectionCode=?").arg(int(language)));
        part.addBindValue(paragraph(db, texts.at(i)));
        part.addBindValue(QStringLiteral("%1-%2").arg(id).arg(i + 1));
        db.exec(part);
    }
}

void addLibrary(KestrovaDB &db)
{
    addVerses(db, 400, KC::English, {QStringLiteral("heron lily"), QStringLiteral("heron heron heron")}, g_gita);
    addVerses(db, 401, KC::English,
              {QStringLiteral("heron reed reed lily heron"), QStringLiteral("ox ox yak"), QStringLiteral("lily pond")},
              g_biographies);
    addVerses(db, 402, KC::English, {g_farApart}, g_bhagavatam);
    addVerses(db, 410, KC::Russian, {QStringLiteral("Лотос и лебедь")}, g_gita);
}

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool authorized);
};


// The counts as the box shows them: "word=count ... | total n", or "none".
QString countsOf(const QVariant &result)
{
    if (!result.isValid())
        return QStringLiteral("none");
    const QVariantMap map = result.toMap();
    QStringList words;
    for (const QVariant &term : map.value(QStringLiteral("terms")).toList()) {
        const QVariantMap entry = term.toMap();
        words << entry.value(QStringLiteral("term")).toString() + QLatin1Char('=')
                     + QString::number(entry.value(QStringLiteral("freq")).toInt());
    }
    return words.join(QLatin1Char(' ')) + QStringLiteral(" | total ")
           + QString::number(map.value(QStringLiteral("totalFreq")).toInt());
}

// Types the query into the form and waits for new counts to be accepted; whether they were.
bool typed(SearchSettingsCreator &form, NumberOccurrencesHelper &helper, const QString &query)
{
    QSignalSpy finished(&helper, &NumberOccurrencesHelper::finished);
    form.setQuery(query);
    return finished.wait(30000);
}

// Counted word by word, but failing when the total is counted.
const QString g_twoFields = QStringLiteral("heron A:lily");
const QString g_bothCounts = QStringLiteral("heron=8 lily=4 | total 2");
const QString g_lilyCounts = QStringLiteral("lily=4 | total 4");

} // namespace

// The occurrence counts beside the suggestions: the words of a full-text query counted in the documents the
// whole query finds within the form's scope, the nearness total of several words, the queries that get no
// counts, and which counts the box shows when queries follow each other faster than they are counted.
class TestNumberOccurrences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void counts_data();
    void counts();
    void noCounts_data();
    void noCounts();
    void scope_data();
    void scope();
    void countsDropped_data();
    void countsDropped();
    void activeWhileCounting();
    void sameRequestNotCountedAgain();
    void finishedCountOfAReplacedQueryDropped();
    void countStoppedByANewerQuery();
    void destroyedWhileCounting();
    void formGoing();

private:
    // A form for full-text searches of the language, without a filter, and a helper following it.
    void setUp(SearchSettingsCreator &form, NumberOccurrencesHelper &helper, KC::Language language = KC::English);

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<RegisteredSecondThread> m_secondThread;
};

void TestNumberOccurrences::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    QVERIFY(m_library->index());
    // The tick managers of the trees move their work onto this thread when they are made.
    m_secondThread = std::make_unique<RegisteredSecondThread>();
}

void TestNumberOccurrences::cleanupTestCase()
{
    m_secondThread.reset();
    m_library.reset();
    m_log.reset();
}

void TestNumberOccurrences::init()
{
    m_log->reset();
}

void TestNumberOccurrences::setUp(SearchSettingsCreator &form, NumberOccurrencesHelper &helper, KC::Language language)
{
    form.setLanguage(language);
    form.setSearchType(KC::FullText);
    // Where the form puts the text for a word-by-word search; the counts never read it.
    form.setSearchAreaTranslate(true);
    helper.setSearchSettingsCreator(&form);
}

void TestNumberOccurrences::counts_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one word: its count is the total") << KC::English << "heron" << "heron=8 | total 8";
    QTest::newRow("a word as the index has it") << KC::English << "HERON" << "heron=8 | total 8";
    // Each word counts in every section that holds any of the words. Near each other they are in 400-1
    // (one match) and 401-1 (two matches two positions apart, a third each, one when rounded up).
    QTest::newRow("two words") << KC::English << "heron lily" << g_bothCounts;
    QTest::newRow("the words in the order typed") << KC::English << "lily heron" << "lily=4 heron=8 | total 2";
    // Never in one paragraph: each still shows how often it occurs.
    QTest::newRow("two words that never meet") << KC::English << "yak pond" << "yak=1 pond=1 | total 0";
    QTest::newRow("three characters are enough") << KC::English << "yak" << "yak=1 | total 1";
    QTest::newRow("two short words together") << KC::English << "ox yak" << "ox=2 yak=1 | total 1";
    QTest::newRow("a word of no document") << KC::English << "heron egret" << "heron=8 egret=0 | total 0";
    QTest::newRow("Russian") << KC::Russian << "ЛОТОС" << "лотос=1 | total 1";
}

void TestNumberOccurrences::counts()
{
    QFETCH(KC::Language, language);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    SearchSettingsCreator form;
    NumberOccurrencesHelper helper;
    setUp(form, helper, language);
    QVERIFY(typed(form, helper, query));
    QCOMPARE(countsOf(helper.getResult()), expected);

    const QVariantMap result = helper.getResult().toMap();
    QCOMPARE(result.value(QStringLiteral("totalFreq")).typeId(), QMetaType::Int);
    const QVariantMap first = result.value(QStringLiteral("terms")).toList().value(0).toMap();
    QCOMPARE(first.value(QStringLiteral("term")).typeId(), QMetaType::QString);
    QCOMPARE(first.value(QStringLiteral("freq")).typeId(), QMetaType::Int);
}

void TestNumberOccurrences::noCounts_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("warning");

    QTest::newRow("a phrase") << "\"heron lily\"" << QString();
    QTest::newRow("words within a distance") << "\"heron lily\"@5" << QString();
    QTest::newRow("a prefix") << "her*" << QString();
    QTest::newRow("a leading wildcard") << "*ron" << QString();
    QTest::newRow("a wildcard") << "h?ron" << QString();
    QTest::newRow("a fuzzy word") << "heron~" << QString();
    QTest::newRow("a range") << "[heron TO lily]" << QString();
    QTest::newRow("a phrase beside a word") << "heron \"lily pond\"" << QString();
    QTest::newRow("a word of two characters") << "ox" << QString();
    QTest::newRow("a word of two characters twice") << "ox ox" << QString();
    QTest::newRow("two words of one character") << "o x" << QString();
    QTest::newRow("only spaces") << "   " << QString();
    QTest::newRow("a syntax error") << "heron AND (" << "NumberOccurrencesHelper::thread: Error: ";
    // The words are counted, but a phrase of words of two fields cannot be made for the total.
    QTest::newRow("words of two fields") << g_twoFields << "NumberOccurrencesHelper::thread: Error: ";
}

// Shown counts go away for a query that is not counted.
void TestNumberOccurrences::noCounts()
{
    QFETCH(QString, query);
    QFETCH(QString, warning);

    SearchSettingsCreator form;
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    QVERIFY(typed(form, helper, QStringLiteral("lily")));
    QCOMPARE(countsOf(helper.getResult()), g_lilyCounts);

    const qsizetype mark = m_log->mark();
    QVERIFY(typed(form, helper, query));
    QCOMPARE(countsOf(helper.getResult()), QStringLiteral("none"));
    if (!warning.isEmpty())
        QCOMPARE(m_log->count(warning, mark), 1);
    else
        QCOMPARE(m_log->count(QStringLiteral("NumberOccurrencesHelper::thread: Error: "), mark), 0);
}

void TestNumberOccurrences::scope_data()
{
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole library") << QString() << "heron lily" << g_bothCounts;
    QTest::newRow("Gita") << "c1/c3" << "heron lily" << "heron=4 lily=1 | total 1";
    QTest::newRow("Biographies") << "c4" << "heron lily" << "heron=2 lily=2 | total 1";
    QTest::newRow("Bhagavatam: the words too far apart for the total")
        << "c1/c2" << "heron lily" << "heron=2 lily=1 | total 0";
    QTest::newRow("Gita, one word") << "c1/c3" << "heron" << "heron=4 | total 4";
}

// With the form's filter on, only the documents of the ticked catalogue count.
void TestNumberOccurrences::scope()
{
    QFETCH(QString, ticked);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    Tree tree(KC::English);
    SearchSettingsCreator form;
    form.setCatalogTreeHelper(&tree.helper);
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    if (!ticked.isEmpty()) {
        QVERIFY(tree.tick(QLatin1Char('+') + ticked));
        form.setSearchFilter(true);
    }
    QVERIFY(typed(form, helper, query));
    QCOMPARE(countsOf(helper.getResult()), expected);
}

void TestNumberOccurrences::countsDropped_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("word-by-word search") << "word by word";
    QTest::newRow("glossary search") << "glossary";
    QTest::newRow("favourites search") << "favourites";
    QTest::newRow("the filter on with nothing ticked") << "filter";
    QTest::newRow("the box closing") << "reset";
}

// Counts belong to full-text queries within a scope: the next query of another search type, or without
// anything to search in, drops them, as does the box when it closes.
void TestNumberOccurrences::countsDropped()
{
    QFETCH(QString, how);

    Tree tree(KC::English);
    SearchSettingsCreator form;
    form.setCatalogTreeHelper(&tree.helper);
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    QVERIFY(typed(form, helper, QStringLiteral("lily")));
    QCOMPARE(countsOf(helper.getResult()), g_lilyCounts);

    QSignalSpy finished(&helper, &NumberOccurrencesHelper::finished);
    if (how == QLatin1String("reset")) {
        helper.reset();
    } else {
        if (how == QLatin1String("word by word"))
            form.setSearchType(KC::WordByWord);
        else if (how == QLatin1String("glossary"))
            form.setSearchType(KC::GlossarySearch);
        else if (how == QLatin1String("favourites"))
            form.setSearchType(KC::FavoritesSearch);
        else
            form.setSearchFilter(true);
        form.setSearchAreaTranslate(true);
        form.setQuery(QStringLiteral("heron"));
    }
    QVERIFY(finished.wait(30000));
    QCOMPARE(countsOf(helper.getResult()), QStringLiteral("none"));
}

// The box shows a busy indicator while the worker counts.
void TestNumberOccurrences::activeWhileCounting()
{
    SearchSettingsCreator form;
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    QList<bool> states;
    connect(&helper, &NumberOccurrencesHelper::activeChanged, this, [&] { states << helper.active(); });

    QVERIFY(typed(form, helper, QStringLiteral("heron")));
    QTRY_COMPARE(states, (QList<bool>{true, false}));
    QVERIFY(!helper.active());
}

// The same query, scope and options again: the counts shown are theirs, nothing is counted.
void TestNumberOccurrences::sameRequestNotCountedAgain()
{
    SearchSettingsCreator form;
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    QVERIFY(typed(form, helper, QStringLiteral("heron")));

    const qsizetype mark = m_log->mark();
    QSignalSpy finished(&helper, &NumberOccurrencesHelper::finished);
    helper.onQueryChanged();
    // The worker takes requests in order: a second count of "heron" would be logged before the next one.
    QVERIFY(typed(form, helper, QStringLiteral("lily")));
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrences for: "), mark), 1);
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrences for: lily"), mark), 1);
    QCOMPARE(finished.size(), 1);
}

// The worker has counted "heron lily" in full when the user types on: those counts still come, under the
// old request, and are dropped; only the counts of the new query are shown.
void TestNumberOccurrences::finishedCountOfAReplacedQueryDropped()
{
    SearchSettingsCreator form;
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    QSignalSpy finished(&helper, &NumberOccurrencesHelper::finished);

    const qsizetype mark = m_log->mark();
    m_log->holdAt(QStringLiteral("NumberOccurrences time: "));
    form.setQuery(QStringLiteral("heron lily"));
    QVERIFY(m_log->waitHeld());
    form.setQuery(QStringLiteral("lily"));
    m_log->open();

    QTRY_COMPARE(countsOf(helper.getResult()), g_lilyCounts);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrences time: "), mark), 2);
}

// A newer query comes while the worker is about to read the postings of the words: the old count stops at
// its first batch, before its total would fail, and only the new query is counted to its end.
void TestNumberOccurrences::countStoppedByANewerQuery()
{
    SearchSettingsCreator form;
    NumberOccurrencesHelper helper;
    setUp(form, helper);
    QSignalSpy finished(&helper, &NumberOccurrencesHelper::finished);

    m_log->holdAt(QStringLiteral("SpanQueries::init"));
    form.setQuery(g_twoFields);
    QVERIFY(m_log->waitHeld());
    const qsizetype mark = m_log->mark();
    form.setQuery(QStringLiteral("lily"));
    m_log->open();

    QTRY_COMPARE(countsOf(helper.getResult()), g_lilyCounts);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrences time: "), mark), 1);
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrencesHelper::thread: Error: "), mark), 0);
}

// The helper goes while its worker counts: its stop ends the count where it is, before its total would
// fail, which is no error, and the worker is waited for.
void TestNumberOccurrences::destroyedWhileCounting()
{
    SearchSettingsCreator form;
    auto helper = std::make_unique<NumberOccurrencesHelper>();
    setUp(form, *helper);
    QSignalSpy finished(helper.get(), &NumberOccurrencesHelper::finished);

    const qsizetype mark = m_log->mark();
    m_log->holdAt(QStringLiteral("SpanQueries::init"), QStringLiteral("NumberOccurrencesHelper: stopping the worker"));
    form.setQuery(g_twoFields);
    QVERIFY(m_log->waitHeld());
    helper.reset();
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrencesHelper::thread: Error: "), mark), 0);
    QCOMPARE(m_log->count(QStringLiteral("NumberOccurrences time: "), mark), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 0);

    // The form lives on without it.
    form.setQuery(QStringLiteral("lily"));
}

void TestNumberOccurrences::formGoing()
{
    NumberOccurrencesHelper helper;
    QSignalSpy changed(&helper, &NumberOccurrencesHelper::searchSettingsCreatorChanged);
    auto form = std::make_unique<SearchSettingsCreator>();
    SearchSettingsCreator other;
    helper.setSearchSettingsCreator(form.get());
    helper.setSearchSettingsCreator(form.get());
    QCOMPARE(changed.size(), 1);

    // A form let go of no longer clears the field when it goes.
    helper.setSearchSettingsCreator(&other);
    form.reset();
    QCOMPARE(helper.searchSettingsCreator(), &other);
    QCOMPARE(changed.size(), 2);

    auto held = std::make_unique<SearchSettingsCreator>();
    helper.setSearchSettingsCreator(held.get());
    changed.clear();
    held.reset();
    QCOMPARE(helper.searchSettingsCreator(), nullptr);
    QCOMPARE(changed.size(), 1);
}

KESTROVA_TEST_MAIN(TestNumberOccurrences)

#include "tst_numberoccurrences.moc"
