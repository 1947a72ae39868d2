#include "common/LogWatch.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"
#include "search/WordIndexFixture.h"

#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/SearchStop.h"
#include "indexing/WordByWordIndex.h"
#include "search/AutocompletHelper.h"
#include "search/SearchSettingsCreator.h"

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

using kestrova::test::IndexedLibrary;
using kestrova::test::LogWatch;

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;

// Words of the full-text indexes, one document per section. None of the fixture library's own words begins
// like these.
//   English, by the number of sections holding them: lotus 3, love 3, lord 2, loka 1, kalpa 1, zebra 1, лотос 1
//   Russian: лотос 2, лодка 1, lotus 1
void addLibrary(KestrovaDB &db)
{
    addBook(db, 500, KC::English,
            {QStringLiteral("Lotus lord"), QStringLiteral("Lotus love"), QStringLiteral("Lotus love kalpa")}, g_gita);
    addBook(db, 501, KC::English, {QStringLiteral("Love loka zebra"), QStringLiteral("Lord")}, g_biographies);
    addBook(db, 502, KC::English, {QStringLiteral("Лотос")}, g_gita);
    addBook(db, 510, KC::Russian, {QStringLiteral("Лотос и лодка"), QStringLiteral("Лотос lotus")}, g_gita);

    // Glossary words, one document each: karma 2, kala, kama, kapha and yoga 1.
    std::vector<kestrova::test::GlossaryEntry> words;
    int id = 1;
    for (const char *word : {"Karma", "Karma Yoga", "Kama", "Kala", "Kapha"})
        words.push_back({id++, {QString::fromLatin1(word)}, {{{1, 10}, QByteArrayLiteral("definition")}}});
    kestrova::test::addGlossaries(db, {{1, 0, 1, QStringLiteral("Terms")}},
                                  {{1, 10, 1, QStringLiteral("Words"), QStringLiteral("W")}}, words);
}

// Word-by-word pairs, origins: karma 3, kama 1, kavi 1, yoga 1.
const std::vector<kestrova::test::WordPair> g_pairs = {
    {KC::English, g_bhagavatamBook, g_bhagavatam, QStringLiteral("1"), QStringLiteral("karma yoga"),
     QStringLiteral("the yoga of action")},
    {KC::English, g_bhagavatamBook, g_bhagavatam, QStringLiteral("1"), QStringLiteral("karma"),
     QStringLiteral("action")},
    {KC::English, g_gitaBook, g_gita, QStringLiteral("12"), QStringLiteral("kama"), QStringLiteral("desire")},
    {KC::English, g_gitaBook, g_gita, QStringLiteral("12"), QStringLiteral("kavi"), QStringLiteral("poet")},
    {KC::Russian, g_bhagavatamBook, g_bhagavatam, QStringLiteral("1"), QStringLiteral("karma"),
     QStringLiteral("действие")},
};

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool authorized);
};

// The form as the search panel leaves it when the user types text into the field of that search type.
void setUpForm(SearchSettingsCreator &form, KC::SearchType type, KC::Language language, bool original,
               const QString &text)
{
    form.setLanguage(language);
    form.setSearchType(type);
    form.setSearchAreaOriginal(original);
    form.setSearchAreaTranslate(!original);
    form.setQuery(text);
}

QStringList wordsOffered(const AutocompletHelper &helper)
{
    return helper.getResults().toStringList();
}

// Asks for the words and waits for a list to be accepted; whether one was.
bool asked(AutocompletHelper &helper, const QString &prefix)
{
    QSignalSpy finished(&helper, &AutocompletHelper::finished);
    helper.setPrefix(prefix);
    return !finished.isEmpty() || finished.wait(30000);
}

} // namespace

// The suggestions under the search field: which index and field each search type takes its words from, in
// which order and how many, and which lists the box shows when the user types faster than they come.
class TestAutocompletHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void suggestions_data();
    void suggestions();
    void emptiedAtOnce_data();
    void emptiedAtOnce();
    void newerPrefixDropsTheOlderList();
    void reopenedBoxOffersTheWordsAgain();
    void searchTypeAloneKeepsTheList();
    void indexErrorKeepsTheList();
    void formGoing();
    void destroyedWhileWorking();
    void stoppedWhileListing_data();
    void stoppedWhileListing();
    void timeBudgetKeepsTheWordsFound();

private:
    // A helper of a form whose full-text English list for "zeb" is shown: whatever comes next differs.
    void prime(SearchSettingsCreator &form, AutocompletHelper &helper);

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<WordByWordIndex> m_wordByWordIndex;
    std::unique_ptr<GlossaryIndex> m_glossaryIndex;
};

void TestAutocompletHelper::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    QVERIFY(m_library->index());
    m_wordByWordIndex = std::make_unique<WordByWordIndex>();
    kestrova::test::fillWordByWordIndex(*m_wordByWordIndex, g_pairs);
    ApplicationServices::setWordByWordIndex(m_wordByWordIndex.get());
    // Opened over the stored words, the index fills itself from them.
    m_glossaryIndex = std::make_unique<GlossaryIndex>();
    m_glossaryIndex->init();
    ApplicationServices::setGlossaryIndex(m_glossaryIndex.get());
}

void TestAutocompletHelper::cleanupTestCase()
{
    ApplicationServices::setGlossaryIndex(nullptr);
    ApplicationServices::setWordByWordIndex(nullptr);
    m_glossaryIndex.reset();
    m_wordByWordIndex.reset();
    m_library.reset();
    m_log.reset();
}

void TestAutocompletHelper::init()
{
    m_log->reset();
}

void TestAutocompletHelper::prime(SearchSettingsCreator &form, AutocompletHelper &helper)
{
    setUpForm(form, KC::FullText, KC::English, false, QStringLiteral("zeb"));
    helper.setSearchSettingsCreator(&form);
    QVERIFY(asked(helper, QStringLiteral("zeb")));
    QCOMPARE(wordsOffered(helper), QStringList{QStringLiteral("zebra")});
}

void TestAutocompletHelper::suggestions_data()
{
    QTest::addColumn<KC::SearchType>("type");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<bool>("original");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");

    // Document frequencies 3 (lotus and love), 2 and 1: love comes after lotus in the index and gives way.
    QTest::newRow("full text: the most common first, one word a frequency")
        << KC::FullText << KC::English << false << "lo" << QStringList{"lotus", "lord", "loka"};
    QTest::newRow("full text: a word alone at its frequency")
        << KC::FullText << KC::English << false << "lov" << QStringList{"love"};
    QTest::newRow("full text: a capital finds nothing in lower-case words")
        << KC::FullText << KC::English << false << "Lo" << QStringList();
    QTest::newRow("full text: no word begins so") << KC::FullText << KC::English << false << "lox" << QStringList();
    QTest::newRow("full text: a Cyrillic prefix in the English index")
        << KC::FullText << KC::English << false << "лот" << QStringList{"лотос"};
    QTest::newRow("full text: the Russian index")
        << KC::FullText << KC::Russian << false << "ло" << QStringList{"лотос", "лодка"};
    QTest::newRow("full text: a Latin prefix in the Russian index")
        << KC::FullText << KC::Russian << false << "lo" << QStringList{"lotus"};
    // The English index has only "лотос".
    QTest::newRow("favourites: the index of the text's language, not the form's")
        << KC::FavoritesSearch << KC::English << false << "ло" << QStringList{"лотос", "лодка"};
    // kama and kavi are equally common: kama comes first in the index.
    QTest::newRow("word by word, origin: the words of the pairs")
        << KC::WordByWord << KC::English << true << "ka" << QStringList{"karma", "kama"};
    // Every origin is stored between two markers, which are nobody's word.
    QTest::newRow("word by word, origin: no marker") << KC::WordByWord << KC::English << true << "lu" << QStringList();
    QTest::newRow("word by word, translation: the words of the language's texts")
        << KC::WordByWord << KC::English << false << "ka" << QStringList{"kalpa"};
    QTest::newRow("glossary: every word, in alphabetical order")
        << KC::GlossarySearch << KC::English << false << "ka" << QStringList{"kala", "kama", "kapha", "karma"};
    QTest::newRow("glossary: a word of a phrase") << KC::GlossarySearch << KC::English << false << "yo"
                                                  << QStringList{"yoga"};
}

void TestAutocompletHelper::suggestions()
{
    QFETCH(KC::SearchType, type);
    QFETCH(KC::Language, language);
    QFETCH(bool, original);
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);

    SearchSettingsCreator form;
    AutocompletHelper helper;
    prime(form, helper);
    setUpForm(form, type, language, original, prefix);
    QVERIFY(asked(helper, prefix));
    QCOMPARE(wordsOffered(helper), expected);
    QCOMPARE(helper.getResults().typeId(), QMetaType::QVariantList);
}

void TestAutocompletHelper::emptiedAtOnce_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("an empty prefix") << "empty prefix";
    QTest::newRow("reset by the closing box") << "reset";
    QTest::newRow("a form without a search type") << "no search type";
}

// Nothing to look up: the list empties before the call returns, without a word from the worker.
void TestAutocompletHelper::emptiedAtOnce()
{
    QFETCH(QString, how);

    SearchSettingsCreator form;
    AutocompletHelper helper;
    prime(form, helper);

    QSignalSpy finished(&helper, &AutocompletHelper::finished);
    if (how == QLatin1String("empty prefix")) {
        helper.setPrefix(QString());
    } else if (how == QLatin1String("reset")) {
        helper.reset();
    } else {
        form.setSearchType(KC::InvalidSearchType);
        helper.setPrefix(QStringLiteral("lo"));
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(wordsOffered(helper), QStringList());
}

// The worker is held at "lo" while the user types on to "lot": the list of "lo" is stopped or, if it was
// done, dropped; the box takes only the one of "lot".
void TestAutocompletHelper::newerPrefixDropsTheOlderList()
{
    SearchSettingsCreator form;
    setUpForm(form, KC::FullText, KC::English, false, QStringLiteral("lo"));
    AutocompletHelper helper;
    helper.setSearchSettingsCreator(&form);
    QSignalSpy finished(&helper, &AutocompletHelper::finished);

    const qsizetype mark = m_log->mark();
    m_log->holdAt(QStringLiteral("Autocomplet for: lo"));
    helper.setPrefix(QStringLiteral("lo"));
    QVERIFY(m_log->waitHeld());
    helper.setPrefix(QStringLiteral("lot"));
    m_log->open();

    QTRY_COMPARE(wordsOffered(helper), QStringList{QStringLiteral("lotus")});
    QCOMPARE(finished.size(), 1);
    // Both were computed, "lo" first.
    QCOMPARE(m_log->count(QStringLiteral("Autocomplet for: lo"), mark), 2);
    QCOMPARE(m_log->count(QStringLiteral("Autocomplet for: lot"), mark), 1);
}

// The box closes (reset) and opens again on the same word before the worker has looked at the empty request:
// the words come back all the same.
void TestAutocompletHelper::reopenedBoxOffersTheWordsAgain()
{
    SearchSettingsCreator form;
    AutocompletHelper helper;
    prime(form, helper);
    helper.reset();
    helper.setPrefix(QStringLiteral("zeb"));
    QTRY_COMPARE(wordsOffered(helper), QStringList{QStringLiteral("zebra")});
}

// Switching the catalogue leaves the prefix as it is: the words offered stay until the next keystroke, which
// takes them from the new index.
void TestAutocompletHelper::searchTypeAloneKeepsTheList()
{
    SearchSettingsCreator form;
    setUpForm(form, KC::FullText, KC::English, false, QStringLiteral("ka"));
    AutocompletHelper helper;
    helper.setSearchSettingsCreator(&form);
    QVERIFY(asked(helper, QStringLiteral("ka")));
    QCOMPARE(wordsOffered(helper), QStringList{QStringLiteral("kalpa")});

    QSignalSpy finished(&helper, &AutocompletHelper::finished);
    form.setSearchType(KC::GlossarySearch);
    helper.setPrefix(QStringLiteral("ka"));
    QCOMPARE(wordsOffered(helper), QStringList{QStringLiteral("kalpa")});

    // The glossary's own list for "ka" would come first if "ka" had been looked up again.
    helper.setPrefix(QStringLiteral("kar"));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(wordsOffered(helper), QStringList{QStringLiteral("karma")});
}

// Without the word-by-word index the worker only logs; the words offered before stay.
void TestAutocompletHelper::indexErrorKeepsTheList()
{
    SearchSettingsCreator form;
    AutocompletHelper helper;
    prime(form, helper);

    QSignalSpy finished(&helper, &AutocompletHelper::finished);
    ApplicationServices::setWordByWordIndex(nullptr);
    const auto restore = qScopeGuard([this] { ApplicationServices::setWordByWordIndex(m_wordByWordIndex.get()); });
    const qsizetype mark = m_log->mark();
    setUpForm(form, KC::WordByWord, KC::English, true, QStringLiteral("ka"));
    helper.setPrefix(QStringLiteral("ka"));
    QTRY_COMPARE(m_log->count(QStringLiteral("AutocompletHelper::thread: Error: "), mark), 1);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(wordsOffered(helper), QStringList{QStringLiteral("zebra")});

    ApplicationServices::setWordByWordIndex(m_wordByWordIndex.get());
    helper.setPrefix(QStringLiteral("kar"));
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(wordsOffered(helper), QStringList{QStringLiteral("karma")});
}

void TestAutocompletHelper::formGoing()
{
    AutocompletHelper helper;
    QSignalSpy changed(&helper, &AutocompletHelper::searchSettingsCreatorChanged);
    auto form = std::make_unique<SearchSettingsCreator>();
    SearchSettingsCreator other;
    helper.setSearchSettingsCreator(form.get());
    helper.setSearchSettingsCreator(form.get());
    QCOMPARE(changed.size(), 1);

    // A form let go of no longer clears the field when it goes.
    helper.setSearchSettingsCreator(&other);
    helper.setSearchSettingsCreator(form.get());
    helper.setSearchSettingsCreator(&other);
    QCOMPARE(changed.size(), 4);
    form.reset();
    QCOMPARE(helper.searchSettingsCreator(), &other);
    QCOMPARE(changed.size(), 4);

    helper.setSearchSettingsCreator(nullptr);
    auto held = std::make_unique<SearchSettingsCreator>();
    helper.setSearchSettingsCreator(held.get());
    changed.clear();
    held.reset();
    QCOMPARE(helper.searchSettingsCreator(), nullptr);
    QCOMPARE(changed.size(), 1);

    // Without a form a prefix asks for nothing.
    helper.setPrefix(QStringLiteral("lo"));
    QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("AutocompletHelper::setPrefix: no searchSettingsCreator")), 1);
    QCOMPARE(wordsOffered(helper), QStringList());
}

// The helper goes while its worker is in the middle of a list: the worker ends and is waited for, and its
// list is never delivered.
void TestAutocompletHelper::destroyedWhileWorking()
{
    SearchSettingsCreator form;
    setUpForm(form, KC::FullText, KC::English, false, QStringLiteral("lo"));
    auto helper = std::make_unique<AutocompletHelper>();
    helper->setSearchSettingsCreator(&form);
    QSignalSpy finished(helper.get(), &AutocompletHelper::finished);

    m_log->holdAt(QStringLiteral("Autocomplet for: lo"), QStringLiteral("AutocompletHelper: stopping the worker"));
    helper->setPrefix(QStringLiteral("lo"));
    QVERIFY(m_log->waitHeld());
    helper.reset();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 0);
}

void TestAutocompletHelper::stoppedWhileListing_data()
{
    QTest::addColumn<QString>("by");

    QTest::newRow("a newer prefix") << "newer prefix";
    QTest::newRow("the helper going") << "helper going";
    QTest::newRow("sign-out") << "sign-out";
}

// The worker has taken "lo" and is about to walk the index's words when it is stopped: the walk ends at its
// first step, nothing of "lo" is delivered, and the stop is no error. A newer prefix is then listed; the
// words of a stop by sign-out stay what they were.
void TestAutocompletHelper::stoppedWhileListing()
{
    QFETCH(QString, by);

    SearchSettingsCreator form;
    auto helper = std::make_unique<AutocompletHelper>();
    prime(form, *helper);
    setUpForm(form, KC::FullText, KC::English, false, QStringLiteral("lo"));
    QSignalSpy finished(helper.get(), &AutocompletHelper::finished);
    const auto allow = qScopeGuard([] { SearchStop::allowAll(); });

    const qsizetype mark = m_log->mark();
    // The helper going lets the worker go itself, once it has asked it to stop.
    m_log->holdAt(QStringLiteral("Autocomplet for: lo"),
                  by == QLatin1String("helper going") ? QStringLiteral("AutocompletHelper: stopping the worker")
                                                      : QString());
    helper->setPrefix(QStringLiteral("lo"));
    QVERIFY(m_log->waitHeld());
    if (by == QLatin1String("newer prefix")) {
        helper->setPrefix(QStringLiteral("lot"));
        m_log->open();
        QTRY_COMPARE(wordsOffered(*helper), QStringList{QStringLiteral("lotus")});
        QCOMPARE(finished.size(), 1);
    } else if (by == QLatin1String("helper going")) {
        helper.reset();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.size(), 0);
    } else {
        SearchStop::stopAll();
        m_log->open();
        QTRY_COMPARE(m_log->count(QStringLiteral("Autocomplet stopped for: lo"), mark), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(wordsOffered(*helper), QStringList{QStringLiteral("zebra")});
    }
    QTRY_COMPARE(m_log->count(QStringLiteral("Autocomplet stopped for: lo"), mark), 1);
    QCOMPARE(m_log->count(QStringLiteral("AutocompletHelper::thread: Error"), mark), 0);
}

// The time budget ends a walk with the words it found: held past a budget of a millisecond, the worker finds
// the first word of the index that begins with "lo" (loka) and offers it, without an error.
void TestAutocompletHelper::timeBudgetKeepsTheWordsFound()
{
    SearchSettingsCreator form;
    AutocompletHelper helper;
    prime(form, helper);
    setUpForm(form, KC::FullText, KC::English, false, QStringLiteral("lo"));
    const int budget = ApplicationServices::searchTimeBudget();
    ApplicationServices::setSearchTimeBudget(1);
    const auto restore = qScopeGuard([budget] { ApplicationServices::setSearchTimeBudget(budget); });

    // The search's own clock, moved by the test: the budget begins before the hold and is over after it.
    static std::atomic<qint64> nowMs{0};
    SearchStop::setClock([] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); });
    const auto realClock = qScopeGuard([] { SearchStop::setClock(nullptr); });

    const qsizetype mark = m_log->mark();
    m_log->holdAt(QStringLiteral("Autocomplet for: lo"));
    helper.setPrefix(QStringLiteral("lo"));
    QVERIFY(m_log->waitHeld());
    nowMs += 20;
    m_log->open();
    QTRY_COMPARE(wordsOffered(helper), QStringList{QStringLiteral("loka")});
    QCOMPARE(m_log->count(QStringLiteral("AutocompletHelper::thread: Error"), mark), 0);
    QCOMPARE(m_log->count(QStringLiteral("Autocomplet stopped for: lo"), mark), 0);
}

KESTROVA_TEST_MAIN(TestAutocompletHelper)

#include "tst_autocomplethelper.moc"
