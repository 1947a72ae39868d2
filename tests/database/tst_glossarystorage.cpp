/*
 * Tests how the glossary tree, the name-to-id manager, glossary words and their articles are
 * stored in a library database, and how GlossaryTreeMngr caches and searches that tree. The
 * helpers build fixed sample data whose ids the expected values refer to, so changing a sample
 * means recounting those values. init() creates a fresh library in a temporary directory and
 * cleanup() takes it apart in a fixed order. The storage tests write through m_db and read back by
 * getter or plain SQL. The holder tests store a tree through m_db first, then ask a holder that is
 * attached to the m_events hub.
 */
#include "common/TestMain.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/CborWriter.h"
#include "core/Exception.h"
#include "core/GlossariesIdMngr.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <thread>

using Words = std::vector<std::shared_ptr<const GlossaryWord>>;

namespace {

QString normal(const QString &text)
{
    return KestrovaText::normalizeText(KestrovaConstants::English, text);
}

// The first entry of forms decides the letter a word is listed under; the later ones are only
// stored with it. Each entry of categories is a category id followed by the ids of the glossaries
// in it that list the word.
std::shared_ptr<const GlossaryWord> word(int id, std::vector<QString> forms, std::vector<GlossaryWord::WordCategory> categories)
{
    auto w = std::make_shared<GlossaryWord>();
    w->id = id;
    w->words = std::move(forms);
    w->categories = std::move(categories);
    return w;
}

// Category 1 lists glossaries 10 and 11, category 2 glossary 10 again.
Words sampleWords()
{
    // These six words make eight (category, glossary) pairs: three for word 1 and one for each of
    // the others. Glossary 10 in category 1 lists words 1, 2, 3, 5 and 6, which is the total of 5
    // expected in letterQueries_data(). Word 5 has no form at all and word 6 an empty first form,
    // the two cases that get no letter.
    return {word(1, {QStringLiteral("Ātmā"), QStringLiteral("Atma")}, {{1, {10, 11}}, {2, {10}}}),
            word(2, {QStringLiteral("bhakti")}, {{1, {10}}}),
            word(3, {QStringLiteral("Dharma")}, {{1, {10}}}),
            word(4, {QStringLiteral("dharma-kṣetra")}, {{1, {11}}}),
            word(5, {}, {{1, {10}}}),
            word(6, {QString()}, {{1, {10}}})};
}

std::shared_ptr<GlossaryCategory> category(int id, const QString &name)
{
    auto c = std::make_shared<GlossaryCategory>();
    c->id = id;
    c->name = name;
    // The normalised name is filled in here by hand, with the same function for categories and
    // glossaries, so that searches can find the sample names without capitals or diacritics.
    c->nameLC = normal(name);
    return c;
}

std::shared_ptr<Glossary> glossary(int id, const QString &shortName)
{
    auto g = std::make_shared<Glossary>();
    g->id = id;
    g->name = shortName + QStringLiteral(" (full)");
    g->shortName = shortName;
    g->shortNameLC = normal(shortName);
    return g;
}

// Scriptures (1) > Gita commentaries (2) > Bhagavad Gita notes (3); Philosophy (4).
// Glossaries: Bhagavad-gītā (10) in 1, Gītā Māhātmya (11) in 2, Ādi Purāṇa (12) in 3, Nyāya (13) in 4.
std::shared_ptr<GlossaryTree> sampleTree()
{
    auto tree = std::make_shared<GlossaryTree>();
    auto scriptures = category(1, QStringLiteral("Scriptures"));
    auto commentaries = category(2, QStringLiteral("Gita commentaries"));
    auto notes = category(3, QStringLiteral("Bhagavad Gita notes"));
    auto philosophy = category(4, QStringLiteral("Philosophy"));
    tree->addCategory(scriptures);
    // Philosophy is added last at the top level, so a test can drop it together with glossary 13
    // by calling categories.pop_back(). This order also gives the breadth-first sequence 1, 4, 2,
    // 3 that search_data() expects.
    tree->addCategory(philosophy);
    scriptures->addCategory(commentaries);
    commentaries->addCategory(notes);
    scriptures->addGlossary(glossary(10, QStringLiteral("Bhagavad-gītā")));
    commentaries->addGlossary(glossary(11, QStringLiteral("Gītā Māhātmya")));
    notes->addGlossary(glossary(12, QStringLiteral("Ādi Purāṇa")));
    philosophy->addGlossary(glossary(13, QStringLiteral("Nyāya")));
    // Set by hand to match the four addGlossary() calls above; adjust it when the sample gains or
    // loses a glossary.
    tree->glossariesCount = 4;
    return tree;
}

// Lets two trees be compared by their serialised bytes instead of field by field. Anything the
// writer does not put out would go unnoticed in such a comparison.
template <typename T>
QByteArray encode(const T &value)
{
    QByteArray bytes;
    CborWriter writer(&bytes);
    writer << value;
    return bytes;
}

// A set drops order and repetition, so callers compare only which words came back. The number of
// rows is checked separately through selectGlossaryWordsCount().
std::set<int> idsOf(const Words &words)
{
    std::set<int> ids;
    for (const auto &w : words)
        ids.insert(w->id);
    return ids;
}

// Gives the text of an Exception or of a type derived from it; anything else thrown passes through
// to the caller. When the call does not throw, the result is a null string, which differs from
// each message the tests expect.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

int count(KestrovaDB &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql);
    // A query stands before its first row until next() is called. COUNT(*) without grouping yields
    // exactly one row, even for an empty table, so one step is enough.
    q.next();
    return q.value(0).toInt();
}

} // namespace

class TestGlossaryStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeAndIdManagerRoundTrip();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
    // init() and cleanup() surround each row, so no row sees what another one stored.
    void missingOrBrokenSettings_data();
    void missingOrBrokenSettings();
    void wordRowsAndReferences();
    void letterQueries_data();
    void letterQueries();
    void wordWithoutNormalFormFailsTheWholeCall();
    void wordData();
    void deletes();

    void holderLoadsOnceAndShares();
    void holderReloadsAfterTheHubSignal();
    void holderCachesNothingOnFailure();
    void holderServesOtherThreads();
    void search_data();
    void search();
    void searchResultLifecycle();

private:
    // Left to the destructor, the members would go in reverse order of declaration and m_db would
    // be last, after the manager it came from. cleanup() therefore resets them explicitly in the
    // order it needs.
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
    std::unique_ptr<KestrovaEvents> m_events;
};

// Qt Test calls this once, before init() and the first test, so the text tables are set up by the
// time the samples are normalised.
void TestGlossaryStorage::initTestCase()
{
    KestrovaText::initTextTables();
}

// The library is reached the way the program reaches it: through the registered connection manager.
void TestGlossaryStorage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<Settings>();
    // The data location must be set before LocationInfo is built on these settings, and both must
    // be in place before the connection is requested, so that the library is created inside the
    // temporary directory.
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
    m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    ApplicationServices::setLocationInfo(m_locations.get());
    // The manager is given the id of the thread that runs the tests, and has to be registered
    // before getThreadDB() is called below.
    m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
    ApplicationServices::setDBThreadMngr(m_manager.get());
    m_db = KestrovaDB::getThreadDB();
    m_db->init();
    m_events = std::make_unique<KestrovaEvents>();
}

// Undoes init() in reverse. The connection is given up before its manager, and each global pointer
// is cleared before the object behind it is destroyed, so ApplicationServices is not left pointing
// at freed memory. The directory goes last because QTemporaryDir deletes its files when destroyed,
// and the database should be released by then.
void TestGlossaryStorage::cleanup()
{
    m_events.reset();
    m_db.reset();
    ApplicationServices::setDBThreadMngr(nullptr);
    m_manager.reset();
    ApplicationServices::setLocationInfo(nullptr);
    m_locations.reset();
    m_settings.reset();
    m_dir.reset();
}

void TestGlossaryStorage::treeAndIdManagerRoundTrip()
{
    const auto tree = sampleTree();
    m_db->setGlossaryTree(*tree);
    const std::shared_ptr<GlossaryTree> read = m_db->getGlossaryTree();
    QCOMPARE(encode(*read), encode(*tree));
    // Compares pointers, not contents: the parent of the first subcategory must be the very object
    // that sits in the tree that was read, so the links have to be restored after loading.
    QCOMPARE(read->categories.at(0)->categories.at(0)->parent.lock(), read->categories.at(0));

    GlossariesIdMngr manager;
    // Asking for an unknown name hands out the next number, starting at 1: "scriptures" gets 1 and
    // "philosophy" 2. Words are numbered separately, so "atma" starts at 1 again.
    QCOMPARE(manager.getCategoryId(QStringLiteral("scriptures")), 1);
    QCOMPARE(manager.getCategoryId(QStringLiteral("philosophy")), 2);
    QCOMPARE(manager.getWordId(QStringLiteral("atma")), 1);
    m_db->setGlossariesIdMngr(manager);
    const std::shared_ptr<GlossariesIdMngr> readManager = m_db->getGlossariesIdMngr();
    // The const reference makes these plain lookups. A lookup that adds missing names would give
    // "atma" the number 1 even in an empty manager, and a lost entry would go unnoticed.
    const GlossariesIdMngr &constManager = *readManager;
    QCOMPARE(constManager.getCategoryId(QStringLiteral("philosophy")), 2);
    QCOMPARE(constManager.getWordId(QStringLiteral("atma")), 1);
    // New keys continue after the stored ones.
    QCOMPARE(readManager->getCategoryId(QStringLiteral("new")), 3);

    // Written again, the setting holds the new value only.
    tree->categories.pop_back();
    m_db->setGlossaryTree(*tree);
    QCOMPARE(m_db->getGlossaryTree()->categories.size(), std::size_t(1));
}

void TestGlossaryStorage::missingOrBrokenSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("notFound");
    // An empty stored value marks a row for which nothing is written, so the key is absent from
    // the settings rather than present with empty content.
    QTest::newRow("no tree") << QStringLiteral("GlossaryTree") << QByteArray() << true;
    QTest::newRow("no id manager") << QStringLiteral("GlossariesIdMngr") << QByteArray() << true;
    QTest::newRow("tree that is no CBOR record") << QStringLiteral("GlossaryTree") << QByteArray("\x83\x01", 2) << false;
    QTest::newRow("id manager that is no CBOR record")
        << QStringLiteral("GlossariesIdMngr") << QByteArray("\xff\xff", 2) << false;
}

void TestGlossaryStorage::missingOrBrokenSettings()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(bool, notFound);

    if (!stored.isEmpty())
        m_db->setSettingsValue(key, stored);
    const auto read = [&] {
        if (key == QLatin1String("GlossaryTree"))
            m_db->getGlossaryTree();
        else
            m_db->getGlossariesIdMngr();
    };
    if (notFound) {
        // The read runs twice because the macro checks only the type of the exception; messageOf()
        // then checks its text, for example "GlossaryTree Not found".
        QVERIFY_THROWS_EXCEPTION(DBNotFound, read());
        QCOMPARE(messageOf(read), key + QStringLiteral(" Not found"));
    } else {
        // Here any type derived from Exception is accepted, since only the failure itself matters
        // for content that cannot be decoded.
        QVERIFY_THROWS_EXCEPTION(Exception, read());
    }
}

void TestGlossaryStorage::wordRowsAndReferences()
{
    m_db->insertGlossaryWords(sampleWords());

    // Words 5 and 6 count too: having no letter does not keep a word out of the table.
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWords")), 6);
    // One reference per (category, glossary) pair that lists the word.
    QSqlQuery q = m_db->exec(QStringLiteral(
        "SELECT categoryId, glossaryId, firstLetter FROM GlossaryWordsReferences WHERE wordId=1 ORDER BY rowid"));
    // Rows are collected in rowid order, so the comparison below also fixes the order in which the
    // pairs were written: the glossaries of the first category, then those of the second.
    QList<QVariantList> references;
    while (q.next())
        references << QVariantList{q.value(0), q.value(1), q.value(2)};
    // The letter is stored as the character code of the normalised form, so "Ātmā" is found under
    // 97, the code of a plain lower-case a. QVariant compares integers by value, so the width the
    // SQL driver returns does not matter.
    const QVariant a = int(QChar(u'a').unicode());
    QCOMPARE(references, (QList<QVariantList>{{1, 10, a}, {1, 11, a}, {2, 10, a}}));
    // No written form, or an empty first one: listed under no letter.
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWordsReferences WHERE wordId IN(5, 6) AND "
                                         "firstLetter IS NULL")),
             2);

    // Stored compressed, read back whole.
    QSqlQuery blob = m_db->exec(QStringLiteral("SELECT data FROM GlossaryWords WHERE id=1"));
    QVERIFY(blob.next());
    // The length is given explicitly because the last byte is zero; without it QByteArray would
    // stop there and hold one byte only.
    QCOMPARE(blob.value(0).toByteArray().right(2), QByteArray("\x01\x00", 2));
    const auto read = m_db->selectGlossaryWord(1);
    QCOMPARE(read->id, 1);
    QCOMPARE(read->words, (std::vector<QString>{QStringLiteral("Ātmā"), QStringLiteral("Atma")}));
    QCOMPARE(read->categories.size(), std::size_t(2));
    QCOMPARE(read->categories[0].glossaryIds, (std::vector<int>{10, 11}));
    QCOMPARE(read->categories[1].categoryId, 2);

    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectGlossaryWord(42));
    QCOMPARE(messageOf([&] { m_db->selectGlossaryWord(42); }), QStringLiteral("Glossary word not found!"));
}

void TestGlossaryStorage::letterQueries_data()
{
    QTest::addColumn<int>("categoryId");
    QTest::addColumn<int>("glossaryId");
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("total");

    // Both sides are normalised: the stored "Ātmā" is listed under a, and the requested A has to
    // lead to the same letter.
    QTest::newRow("upper-case letter of a diacritic form") << 1 << 10 << QChar(u'A') << QList<int>{1} << 1;
    QTest::newRow("lower-case letter") << 1 << 10 << QChar(u'd') << QList<int>{3} << 1;
    QTest::newRow("other glossary of the category") << 1 << 11 << QChar(u'D') << QList<int>{4} << 1;
    QTest::newRow("same glossary id under another category") << 2 << 10 << QChar(u'a') << QList<int>{1} << 1;
    QTest::newRow("letter without words") << 1 << 10 << QChar(u'z') << QList<int>{} << 0;
    // A quote must behave like any other letter without words instead of upsetting the SQL
    // statement.
    QTest::newRow("quote as letter") << 1 << 10 << QChar(u'\'') << QList<int>{} << 0;
    // The null character counts every word the glossary lists, those without a letter too.
    QTest::newRow("every word") << 1 << 10 << QChar() << QList<int>{} << 5;
    QTest::newRow("unknown glossary") << 7 << 70 << QChar() << QList<int>{} << 0;
}

void TestGlossaryStorage::letterQueries()
{
    QFETCH(int, categoryId);
    QFETCH(int, glossaryId);
    QFETCH(QChar, letter);
    QFETCH(QList<int>, expected);
    QFETCH(int, total);

    m_db->insertGlossaryWords(sampleWords());
    QCOMPARE(m_db->selectGlossaryWordsCount(categoryId, glossaryId, letter), qint64(total));
    // The null character is tried only with the count, so expected stays unused in those rows. For
    // glossary 10 in category 1 the count is 5, while only words 1, 2 and 3 there have a letter.
    if (letter.isNull())
        return;
    const std::set<int> ids(expected.cbegin(), expected.cend());
    QCOMPARE(idsOf(m_db->selectGlossaryWords(categoryId, glossaryId, letter)), ids);
    // The existence check must agree with the list: true exactly when at least one word is
    // expected for that letter.
    QCOMPARE(m_db->glossaryWordsFirstLetterExists(categoryId, glossaryId, letter), !ids.empty());
}

void TestGlossaryStorage::wordWithoutNormalFormFailsTheWholeCall()
{
    Words words = sampleWords();
    // This form is not empty, but nothing is left of it after normalising, which is an error,
    // whereas the empty form of word 6 is accepted. It stands last, so six valid words come before
    // it, and the zero counts below show that none of them, nor their references, stays behind.
    words.push_back(word(7, {QStringLiteral(" — !")}, {{1, {10}}}));
    QCOMPARE(messageOf([&] { m_db->insertGlossaryWords(words); }), QStringLiteral("ERROR 0x87587413"));
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWords")), 0);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWordsReferences")), 0);
}

void TestGlossaryStorage::wordData()
{
    // An empty list is allowed and writes nothing.
    m_db->insertGlossaryWordsData({});
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWordsData")), 0);

    const QByteArray article = QStringLiteral("<p>ātmā — the self</p>").toUtf8();
    // The two articles differ only in their first number, so reading each one back shows that it
    // is part of the key. The first contains non-ASCII text and must return byte for byte.
    m_db->insertGlossaryWordsData({{1, 10, 1, article}, {2, 10, 1, QByteArray("other")}});
    QCOMPARE(m_db->selectGlossaryWordData(1, 10, 1), article);
    QCOMPARE(m_db->selectGlossaryWordData(2, 10, 1), QByteArray("other"));
    QCOMPARE(messageOf([&] { m_db->selectGlossaryWordData(1, 11, 1); }), QStringLiteral("Glossary word data not found!"));
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectGlossaryWordData(1, 11, 1));
}

void TestGlossaryStorage::deletes()
{
    m_db->insertGlossaryWords(sampleWords());
    m_db->insertGlossaryWordsData({{1, 10, 1, QByteArray("x")}});
    m_db->deleteGlossaryWords();
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWords")), 0);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWordsReferences")), 0);
    // Deleting the words clears their references as well but leaves the articles, which need their
    // own call. Code that wants both gone has to make both calls.
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWordsData")), 1);
    m_db->deleteGlossaryWordsData();
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM GlossaryWordsData")), 0);
}

void TestGlossaryStorage::holderLoadsOnceAndShares()
{
    m_db->setGlossaryTree(*sampleTree());
    GlossaryTreeMngr holder(m_events.get());

    std::shared_ptr<const GlossaryTree> tree;
    // Either output pointer may be null when the caller wants only the tree or only the container.
    holder.pGetGlossaryTreeAndGlossaryContainer(&tree, nullptr);
    QVERIFY(tree);
    QCOMPARE(tree->categories.size(), std::size_t(2));

    std::shared_ptr<const GlossaryTree> again;
    std::shared_ptr<const GlossaryContainer> container;
    holder.pGetGlossaryTreeAndGlossaryContainer(&again, &container);
    std::shared_ptr<const GlossaryContainer> containerAgain;
    holder.pGetGlossaryTreeAndGlossaryContainer(nullptr, &containerAgain);
    // Comparing shared pointers tests identity: each request must return the same object, not an
    // equal copy. The same holds for the container, whichever combination of outputs was asked
    // for.
    QCOMPARE(again, tree);
    QVERIFY(container);
    QCOMPARE(containerAgain, container);
    // The index is built over the same tree that was handed out.
    QCOMPARE(container->getGlossary(2, 11)->parent.lock(), tree->categories[0]->categories[0]);
    // Loaded once: a change of the stored tree alone is not seen.
    m_db->setGlossaryTree(GlossaryTree());
    holder.pGetGlossaryTreeAndGlossaryContainer(&again, nullptr);
    QCOMPARE(again, tree);
}

void TestGlossaryStorage::holderReloadsAfterTheHubSignal()
{
    m_db->setGlossaryTree(*sampleTree());
    GlossaryTreeMngr holder(m_events.get());
    std::shared_ptr<const GlossaryTree> oldTree;
    std::shared_ptr<const GlossaryContainer> oldContainer;
    holder.pGetGlossaryTreeAndGlossaryContainer(&oldTree, &oldContainer);

    auto smaller = sampleTree();
    smaller->categories.pop_back();
    m_db->setGlossaryTree(*smaller);
    // The spy has to exist before the hub signal is sent, or the holder's answer could be missed.
    QSignalSpy changed(&holder, &GlossaryTreeMngr::glossaryTreeChanged);
    m_events->emitGlossaryTreeChanged();
    // wait() runs the event loop and counts only signals that arrive meanwhile. The test therefore
    // relies on the holder answering from the event loop and not already inside
    // emitGlossaryTreeChanged().
    QVERIFY(changed.wait(5000));

    std::shared_ptr<const GlossaryTree> newTree;
    std::shared_ptr<const GlossaryContainer> newContainer;
    holder.pGetGlossaryTreeAndGlossaryContainer(&newTree, &newContainer);
    // The old tree is still held here, so its address cannot be reused and a different pointer
    // proves that the tree was loaded anew.
    QVERIFY(newTree != oldTree);
    QVERIFY(newContainer != oldContainer);
    QCOMPARE(newTree->categories.size(), std::size_t(1));
    // Category 4 was removed from the stored tree, so the new container has no glossary 13 and the
    // lookup gives null.
    QVERIFY(!newContainer->getGlossary(4, 13));
    // Those who took the old tree keep it whole.
    QCOMPARE(oldTree->categories.size(), std::size_t(2));
    QVERIFY(oldContainer->getGlossary(4, 13));
}

void TestGlossaryStorage::holderCachesNothingOnFailure()
{
    m_db->setGlossaryTree(*sampleTree());
    GlossaryTreeMngr holder(m_events.get());
    // An empty search matches the whole tree and leaves a result behind, so that its disappearance
    // can be seen further down.
    holder.search(QString());
    QVERIFY(holder.searchResult());

    // The glossaries are being reinstalled: the tree is gone for a moment.
    m_db->exec(QStringLiteral("DELETE FROM Settings WHERE key='GlossaryTree'"));
    QSignalSpy changed(&holder, &GlossaryTreeMngr::glossaryTreeChanged);
    m_events->emitGlossaryTreeChanged();
    // The change is announced even though no tree is stored any more. The missing tree shows up
    // only at the next request, as DBNotFound.
    QVERIFY(changed.wait(5000));
    std::shared_ptr<const GlossaryTree> tree;
    QVERIFY_THROWS_EXCEPTION(DBNotFound, holder.pGetGlossaryTreeAndGlossaryContainer(&tree, nullptr));
    QVERIFY_THROWS_EXCEPTION(DBNotFound, holder.search(QStringLiteral("gita")));
    // The failed search has already dropped the previous result.
    QVERIFY(!holder.searchResult());
    // The failed request must leave the caller's pointer null.
    QVERIFY(!tree);

    // No further hub signal is sent: since the failure was not remembered, the next request goes
    // back to the database and finds the tree.
    m_db->setGlossaryTree(*sampleTree());
    std::shared_ptr<const GlossaryContainer> container;
    holder.pGetGlossaryTreeAndGlossaryContainer(&tree, &container);
    QVERIFY(tree);
    QVERIFY(container);
}

void TestGlossaryStorage::holderServesOtherThreads()
{
    m_db->setGlossaryTree(*sampleTree());
    GlossaryTreeMngr holder(m_events.get());
    std::shared_ptr<const GlossaryTree> fromWorker;
    std::shared_ptr<const GlossaryContainer> containerFromWorker;
    // The first request comes from a worker: it loads on that thread's own connection.
    kestrova::test::runOnOtherThread([&] { holder.pGetGlossaryTreeAndGlossaryContainer(&fromWorker, &containerFromWorker); });
    std::shared_ptr<const GlossaryTree> here;
    std::shared_ptr<const GlossaryContainer> containerHere;
    holder.pGetGlossaryTreeAndGlossaryContainer(&here, &containerHere);
    QVERIFY(fromWorker);
    // Connections belong to one thread each, but the loaded tree and container are shared: this
    // thread receives the objects the worker loaded.
    QCOMPARE(here, fromWorker);
    QCOMPARE(containerHere, containerFromWorker);
}

void TestGlossaryStorage::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("glossaries");

    // Categories breadth first, glossaries in the order their categories were taken.
    QTest::newRow("empty text matches everything") << QString() << QList<int>{1, 4, 2, 3} << QList<int>{10, 13, 11, 12};
    QTest::newRow("text that normalises to nothing") << QStringLiteral("!!") << QList<int>{1, 4, 2, 3}
                                                     << QList<int>{10, 13, 11, 12};
    QTest::newRow("nothing matches") << QStringLiteral("XYZ") << QList<int>{} << QList<int>{};
    // "gita" occurs in the names of categories 2 and 3 and of glossaries 10 and 11. Glossary 12 is
    // left out although its category 3 matches, so a category does not bring in its glossaries.
    QTest::newRow("deep category after the higher one") << QStringLiteral("gita") << QList<int>{2, 3} << QList<int>{10, 11};
    QTest::newRow("diacritics and punctuation of the query") << QStringLiteral("Gītā!") << QList<int>{2, 3}
                                                             << QList<int>{10, 11};
    // "ya" is found inside "nyaya" and at the end of "mahatmya". Glossary 13 comes before 11
    // because its category 4 is at the top level, while category 2 lies one level deeper.
    QTest::newRow("part of a word") << QStringLiteral("ya") << QList<int>{} << QList<int>{13, 11};
    // Glossary 12 is found although category 3 above it does not match, and that category is not
    // added to the result.
    QTest::newRow("glossary without its category") << QStringLiteral("purana") << QList<int>{} << QList<int>{12};
}

void TestGlossaryStorage::search()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, glossaries);

    m_db->setGlossaryTree(*sampleTree());
    GlossaryTreeMngr holder(m_events.get());
    holder.search(text);
    const auto result = holder.searchResult();
    QVERIFY(result);
    // Ids are gathered into lists, not sets as in idsOf(), because here the order of the result is
    // part of what is tested.
    QList<int> categoryIds;
    for (const auto &c : result->categories)
        categoryIds << c->id;
    QList<int> glossaryIds;
    for (const auto &g : result->glossaries)
        glossaryIds << g->id;
    QCOMPARE(categoryIds, categories);
    QCOMPARE(glossaryIds, glossaries);
}

void TestGlossaryStorage::searchResultLifecycle()
{
    m_db->setGlossaryTree(*sampleTree());
    GlossaryTreeMngr holder(m_events.get());
    // Before the first search there is no result at all, which differs from the result with empty
    // lists that a search without matches leaves.
    QVERIFY(!holder.searchResult());
    holder.search(QStringLiteral("gita"));
    const auto first = holder.searchResult();
    QVERIFY(first);

    // A tree change leaves the stored result alone.
    QSignalSpy changed(&holder, &GlossaryTreeMngr::glossaryTreeChanged);
    m_events->emitGlossaryTreeChanged();
    QVERIFY(changed.wait(5000));
    // The same pointer comes back, so the search was not repeated for the new tree; a caller that
    // wants fresh matches has to search again.
    QCOMPARE(holder.searchResult(), first);

    holder.search(QStringLiteral("nyaya"));
    // first keeps the earlier result alive, so the differing pointer shows that a new search puts
    // a new object in place instead of altering the one already handed out.
    QVERIFY(holder.searchResult() != first);
    holder.resetSearch();
    QVERIFY(!holder.searchResult());
}

// The generated moc code has to be included below because the Q_OBJECT class is declared in a
// source file; without it the test would not link.
KESTROVA_TEST_MAIN(TestGlossaryStorage)
#include "tst_glossarystorage.moc"
