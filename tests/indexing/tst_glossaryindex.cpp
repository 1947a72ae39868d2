// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "IndexFiles.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "core/Exception.h"
#include "core/GlossaryWord.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexFieldNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

using kestrova::test::termsOf;

namespace {

using Words = std::vector<std::shared_ptr<const GlossaryWord>>;

// Splitting an empty string still yields one empty piece, and "4:" leaves an empty glossary list.
// Without this filter word() would turn such pieces into a category 0 or a glossary 0. The list is
// taken by value, so the caller's copy stays as it is.
QStringList nonEmpty(QStringList items)
{
    items.removeAll(QString());
    return items;
}

// "3:7,8;4:" is category 3 with glossaries 7 and 8, then category 4 with none.
std::shared_ptr<const GlossaryWord> word(int id, const QStringList &forms, const QString &categories = {})
{
    auto result = std::make_shared<GlossaryWord>();
    result->id = id;
    result->words.assign(forms.cbegin(), forms.cend());
    for (const QString &category : nonEmpty(categories.split(QLatin1Char(';')))) {
        GlossaryWord::WordCategory entry;
        // The id is the part before the first colon and the glossaries are everything after it.
        // "1:5,6;2:5" becomes category 1 with 5 and 6, then category 2 with 5; glossary 5 is kept
        // under both.
        entry.categoryId = category.section(QLatin1Char(':'), 0, 0).toInt();
        for (const QString &glossary : nonEmpty(category.section(QLatin1Char(':'), 1).split(QLatin1Char(','))))
            entry.glossaryIds.push_back(glossary.toInt());
        result->categories.push_back(entry);
    }
    return result;
}

// count words from id first on, each with a form of its own, in glossary 5 of category 1.
Words numberedWords(int first, int count)
{
    // numberedWords(10, 2) gives ids 10 and 11 with the forms "word10" and "word11". A count of 0
    // gives an empty list, which the rows without stored words rely on.
    Words words;
    for (int id = first; id < first + count; ++id)
        words.push_back(word(id, {QStringLiteral("word%1").arg(id)}, QStringLiteral("1:5")));
    return words;
}

std::shared_ptr<KestrovaDB> db()
{
    return KestrovaDB::getThreadDB();
}

QString indexDir()
{
    return GlossaryIndex::getIndexDir();
}

// Reads the directory apart from any GlossaryIndex, so it sees what was committed there and not
// what a writer still holds back. The caller closes the reader.
Lucene::IndexReaderPtr openCommitted()
{
    return kestrova::test::openCommitted(indexDir());
}

// The word ids of the live documents a fresh reader finds, in order.
QList<int> committedWordIds()
{
    const Lucene::IndexReaderPtr reader = openCommitted();
    QList<int> ids;
    // maxDoc() also counts documents deleted but not yet merged away, so the loop has to skip
    // those itself.
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (!reader->isDeleted(doc))
            ids << QString::fromStdWString(reader->document(doc)->get(GlossaryFieldName::wordId)).toInt();
    }
    reader->close();
    // Documents come in the order they were added, so the ids are sorted before they are compared.
    // Duplicates stay in the list: a word indexed twice makes the comparison fail.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<int> idsOf(const Words &words)
{
    QList<int> ids;
    for (const auto &w : words)
        ids << w->id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Fills the database alone and leaves the index behind it; the next init() of a GlossaryIndex has
// to notice the difference.
void storeWords(const Words &words)
{
    db()->insertGlossaryWords(words);
}

void cutInHalf(const QString &pattern)
{
    kestrova::test::cutInHalf(indexDir(), pattern);
}

} // namespace

// The glossary index in a library: the documents of the words, its rebuild by the library update, and its
// repair from the stored words when it is opened missing, damaged or incomplete.
class TestGlossaryIndex : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each of its data rows, so
    // every row starts with a library of its own. A slot ending in _data supplies the rows for the
    // slot of the same name.
    void init();
    void cleanup();
    void wordDocuments_data();
    void wordDocuments();
    void rebuildInLibraryUpdateOrder();
    void indexingNeedsInitIndexing();
    void finishIndexingRightAfterDeleteAllIsSkipped();
    void failedFinishIndexingIsLoggedNotThrown();
    void initFillsTheIndexFromStoredWords_data();
    void initFillsTheIndexFromStoredWords();
    void initCompletesAnInstallCutOff_data();
    void initCompletesAnInstallCutOff();
    void preparedLibraryIndexIsOnlyRead_data();
    void preparedLibraryIndexIsOnlyRead();
    void recordedOptimizeFailure();

private:
    // The glossary install as the library update runs it: old words out, then per batch one transaction
    // that stores the words and indexes them before it commits, and the index finished at the end.
    void install(GlossaryIndex &index, const std::vector<Words> &batches);

    std::unique_ptr<ThreadLibrary> m_library;
    // Set only by the prepared library test and null in the others.
    std::unique_ptr<QTemporaryDir> m_prepared;
};

void TestGlossaryIndex::init()
{
    m_library = std::make_unique<ThreadLibrary>();
}

void TestGlossaryIndex::cleanup()
{
    // The library goes first, because the selected location may still point into the prepared
    // directory that is removed next.
    m_library.reset();
    m_prepared.reset();
}

void TestGlossaryIndex::install(GlossaryIndex &index, const std::vector<Words> &batches)
{
    // The words are deleted and inserted here, so a caller must not store the same batches
    // beforehand. initIndexing() has to come before the first index() call, which throws without
    // it.
    db()->deleteGlossaryWords();
    index.initIndexing();
    index.deleteAll();
    for (const Words &batch : batches) {
        // The transaction lives for one pass of the loop. If index() throws, commit() is not
        // reached for that batch, while the batches before it are already committed.
        DBTransaction transaction(db());
        db()->insertGlossaryWords(batch);
        index.index(batch);
        transaction.commit();
    }
    index.finishIndexing();
}

void TestGlossaryIndex::wordDocuments_data()
{
    QTest::addColumn<QStringList>("forms");
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QString>("storedCategories"); // "-" when the field is absent
    QTest::addColumn<QString>("storedGlossaries");
    // Expected terms are listed in sorted order, and a term that occurs more than once in the
    // document carries its count, as in "5×2".
    QTest::addColumn<QStringList>("glossaryTerms");
    QTest::addColumn<QStringList>("exactTerms");

    // Case and diacritics are folded, so "Kṛṣṇa" is found as "krsna". "The" stays as a term:
    // common words are not dropped from the written forms.
    QTest::newRow("forms under one glossary")
        << QStringList{"Kṛṣṇa", "The Lord"} << "3:7" << "3" << "7" << QStringList{"7"}
        << QStringList{"krsna", "lord", "the"};
    QTest::newRow("no categories") << QStringList{"ātmā"} << "" << "-" << "-" << QStringList{} << QStringList{"atma"};
    QTest::newRow("category without glossaries")
        << QStringList{"Prema"} << "4:" << "4" << "-" << QStringList{} << QStringList{"prema"};
    // Glossary 5 is stored once per category, giving "5 6 5", and so its term has a frequency of 2
    // while 6 has 1.
    QTest::newRow("glossary under two categories")
        << QStringList{"Dharma"} << "1:5,6;2:5" << "1 2" << "5 6 5" << QStringList{"5×2", "6"}
        << QStringList{"dharma"};
    QTest::newRow("forms stay separate") << QStringList{"rama", "sita"} << "1:5" << "1" << "5" << QStringList{"5"}
                                      << QStringList{"rama", "sita"};
    // A word without forms still gets its document, with categories and glossaries but no term
    // from a written form.
    QTest::newRow("no written forms") << QStringList{} << "1:5" << "1" << "5" << QStringList{"5"} << QStringList{};
}

void TestGlossaryIndex::wordDocuments()
{
    QFETCH(QStringList, forms);
    QFETCH(QString, categories);
    QFETCH(QString, storedCategories);
    QFETCH(QString, storedGlossaries);
    QFETCH(QStringList, glossaryTerms);
    QFETCH(QStringList, exactTerms);

    GlossaryIndex index;
    index.init();
    index.initIndexing();
    index.deleteAll();
    // A word before it with every field set: the fields it leaves out must not be carried over.
    index.index({word(1, {"Bhakti"}, "9:90,91"), word(42, forms, categories)});
    index.finishIndexing();

    const Lucene::IndexReaderPtr reader = openCommitted();
    QCOMPARE(reader->numDocs(), 2);
    // The lookup by term works only if the word id is indexed as one whole term and not merely
    // stored.
    const Lucene::TermDocsPtr docs =
        reader->termDocs(Lucene::newLucene<Lucene::Term>(GlossaryFieldName::wordId, L"42"));
    QVERIFY(docs->next());
    const int doc = docs->doc();
    const Lucene::DocumentPtr document = reader->document(doc);
    // get() alone could not tell a missing field from an empty one, so getField() is asked first
    // and a missing field is shown as "-".
    const auto stored = [&](const std::wstring &field) {
        return document->getField(field) ? QString::fromStdWString(document->get(field)) : QStringLiteral("-");
    };
    QCOMPARE(stored(GlossaryFieldName::wordId), QStringLiteral("42"));
    QCOMPARE(stored(FieldName::categories), storedCategories);
    QCOMPARE(stored(GlossaryFieldName::glossaries), storedGlossaries);
    // The stored text "1 2" must also be indexed as the separate terms "1" and "2". The "-" marker
    // stands for no field, so it is mapped to an empty list and not split into a term.
    QCOMPARE(termsOf(reader, doc, FieldName::categories),
             storedCategories == QLatin1String("-") ? QStringList{} : storedCategories.split(QLatin1Char(' ')));
    QCOMPARE(termsOf(reader, doc, GlossaryFieldName::glossaries), glossaryTerms);
    QCOMPARE(termsOf(reader, doc, L"E"), exactTerms);
    // The exact field alone: no plain or diacritics-keeping variant is written.
    QCOMPARE(stored(L"E"), QStringLiteral("-"));
    QVERIFY(termsOf(reader, doc, L"A").isEmpty());
    reader->close();
}

void TestGlossaryIndex::rebuildInLibraryUpdateOrder()
{
    // The index is still missing at this point, so init() builds it from these three words. The
    // install below then has old documents to replace.
    storeWords(numberedWords(1, 3));
    GlossaryIndex index;
    index.init();
    QCOMPARE(committedWordIds(), (QList<int>{1, 2, 3}));

    // The new ids do not overlap with 1 to 3, so an old document that survived the install would
    // show up in the list. Two batches check that the second one does not replace the first.
    const Words first = numberedWords(10, 2);
    const Words second = numberedWords(12, 1);
    install(index, {first, second});

    QCOMPARE(committedWordIds(), (QList<int>{10, 11, 12}));
    QCOMPARE(db()->selectGlossaryWordsCount(), 3);
    const Lucene::IndexReaderPtr reader = openCommitted();
    QCOMPARE(reader->docFreq(Lucene::newLucene<Lucene::Term>(L"E", L"word12")), 1);
    reader->close();
}

void TestGlossaryIndex::indexingNeedsInitIndexing()
{
    GlossaryIndex index;
    index.init();
    // init() opens the index but does not start a run. The refused batches must leave nothing
    // behind, which the id list at the end confirms.
    QVERIFY_THROWS_EXCEPTION(Exception, index.index(numberedWords(1, 1)));
    index.initIndexing();
    index.index(numberedWords(1, 1));
    index.finishIndexing();
    // Finishing ends the run: another batch needs another start.
    QVERIFY_THROWS_EXCEPTION(Exception, index.index(numberedWords(2, 1)));
    QCOMPARE(committedWordIds(), QList<int>{1});
}

void TestGlossaryIndex::finishIndexingRightAfterDeleteAllIsSkipped()
{
    storeWords(numberedWords(1, 3));
    GlossaryIndex index;
    index.init();
    QCOMPARE(committedWordIds(), (QList<int>{1, 2, 3}));

    // The log starts after init(), so only messages of this run are counted.
    kestrova::test::MessageLog log;
    index.initIndexing();
    index.deleteAll();
    index.finishIndexing();
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("GlossaryIndex::finishIndexing: Skipped!")), 1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("GlossaryIndex::finishIndexing: Ok!")), 0);
    // The skipped finish still leaves the index usable: its own reader works and already shows the
    // deletion.
    QCOMPARE(index.getReader()->numDocs(), 0);
    // The index is closed before the directory is read afresh, so the check covers what remains on
    // disk once the index has let go of it.
    index.close(SearchIndex::Lock);
    QCOMPARE(committedWordIds(), QList<int>{});
}

void TestGlossaryIndex::failedFinishIndexingIsLoggedNotThrown()
{
    GlossaryIndex index;
    index.init();
    index.initIndexing();
    index.deleteAll();
    index.index(numberedWords(1, 2));
    // The files go from under the open writer.
    QVERIFY(QDir(indexDir()).removeRecursively());

    kestrova::test::MessageLog log;
    index.finishIndexing();
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("GlossaryIndex::finishIndexing: Indexing completion error: ")), 1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("GlossaryIndex::finishIndexing: Ok!")), 0);
    // The failure is not thrown, so the caller can tell it only from the log and from the index
    // being closed afterwards.
    QCOMPARE(index.openMode(), int(SearchIndex::NotOpen));
}

void TestGlossaryIndex::initFillsTheIndexFromStoredWords_data()
{
    QTest::addColumn<QString>("prepared"); // "missing", "empty", "intact", or the pattern of a file cut in half
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("refilled");
    // With no stored words there is nothing to fill in, so a new empty index is made without the
    // warning.
    QTest::newRow("missing directory, no words") << "missing" << 0 << false;
    QTest::newRow("empty directory, no words") << "empty" << 0 << false;
    QTest::newRow("missing directory, stored words") << "missing" << 3 << true;
    QTest::newRow("empty directory, stored words") << "empty" << 3 << true;
    QTest::newRow("damaged commit file") << "segments_*" << 3 << true;
    QTest::newRow("damaged segment file") << "*.cfs" << 3 << true;
    // Three documents for three stored words: the index is left as it is.
    QTest::newRow("intact index of every word") << "intact" << 3 << false;
}

void TestGlossaryIndex::initFillsTheIndexFromStoredWords()
{
    QFETCH(QString, prepared);
    QFETCH(int, stored);
    QFETCH(bool, refilled);
    const Words words = numberedWords(1, stored);
    if (prepared != QLatin1String("missing") && prepared != QLatin1String("empty")) {
        // An index of every word, as a finished install left it.
        GlossaryIndex earlier;
        earlier.init();
        // install() stores the words as well, so this branch does not call storeWords(). The block
        // ends before the files are cut, so the earlier index object is gone by then.
        install(earlier, {words});
    } else {
        storeWords(words);
        if (prepared == QLatin1String("empty"))
            QVERIFY(QDir().mkpath(indexDir()));
    }
    // Only the file patterns contain an asterisk; "intact" passes through both conditions and
    // keeps its finished index.
    if (prepared.contains(QLatin1Char('*')))
        cutInHalf(prepared);

    kestrova::test::MessageLog log;
    GlossaryIndex index;
    index.init();
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("filling it anew")), refilled ? 1 : 0);
    // Read both from disk and, below, through the index's own reader, so a refill that was
    // committed but not reopened would be noticed.
    QCOMPARE(committedWordIds(), idsOf(words));
    QCOMPARE(index.getReader()->numDocs(), stored);
}

void TestGlossaryIndex::initCompletesAnInstallCutOff_data()
{
    QTest::addColumn<bool>("oldWordsDeleted");
    QTest::addColumn<QList<int>>("words");
    QTest::newRow("old words deleted first") << true << QList<int>{10, 11};
    // Here the index was emptied while the database kept 1 to 3, so after the batch there are five
    // stored words but at most 10 and 11 in the index. init() has to bring the other three back.
    QTest::newRow("old words kept") << false << QList<int>{1, 2, 3, 10, 11};
}

// The library update stopped after its first batch: the index is made to agree with the stored words when
// the program opens it next.
void TestGlossaryIndex::initCompletesAnInstallCutOff()
{
    QFETCH(bool, oldWordsDeleted);
    QFETCH(QList<int>, words);
    storeWords(numberedWords(1, 3));
    {
        GlossaryIndex index;
        index.init();
        QCOMPARE(committedWordIds(), (QList<int>{1, 2, 3}));
        index.initIndexing();
        index.deleteAll();
        if (oldWordsDeleted)
            db()->deleteGlossaryWords();
        DBTransaction transaction(db());
        db()->insertGlossaryWords(numberedWords(10, 2));
        index.index(numberedWords(10, 2));
        transaction.commit();
        // Closed without finishIndexing(), after the batch was committed to the database: this is
        // where the update is cut off.
        index.close(SearchIndex::Lock);
    }
    GlossaryIndex index;
    index.init();
    QCOMPARE(db()->selectGlossaryWordsCount(), words.size());
    QCOMPARE(committedWordIds(), words);
    QCOMPARE(index.getReader()->numDocs(), words.size());
}

void TestGlossaryIndex::preparedLibraryIndexIsOnlyRead_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("fewer documents than words") << false;
    QTest::newRow("damaged") << true;
}

// A prepared library is read as it was shipped: its index is neither filled nor made anew.
void TestGlossaryIndex::preparedLibraryIndexIsOnlyRead()
{
    QFETCH(bool, damaged);
    storeWords(numberedWords(1, 3));
    {
        // The shipped index holds the first word only.
        GlossaryIndex index;
        index.init();
        // init() has just indexed all three stored words. Starting over with word 1 leaves one
        // document against three words, a difference that would cause a refill in an ordinary
        // library.
        index.initIndexing();
        index.deleteAll();
        index.index(numberedWords(1, 1));
        index.finishIndexing();
    }
    // A member and not a local, so the directory outlasts the test body, even when a failed check
    // returns early, and goes only after the library in cleanup().
    m_prepared = std::make_unique<QTemporaryDir>();
    const QString prepared = m_prepared->path();
    QVERIFY(QFile::copy(m_library->path(), prepared + QStringLiteral("/Kestrova.db")));
    for (const char *name : {"Index_1", "Index_2", "Index_3", "Index2", "Index3"})
        QVERIFY(QDir(prepared).mkpath(QLatin1String(name)));
    for (const QString &file : QDir(indexDir()).entryList(QDir::Files))
        QVERIFY(QFile::copy(indexDir() + QLatin1Char('/') + file, prepared + QStringLiteral("/Index3/") + file));
    // From here on indexDir() names the copy, so the cut below damages the prepared index and not
    // the one it was copied from.
    ApplicationServices::locationInfo()->selectPreparedLibraryDirectory(prepared);
    QCOMPARE(indexDir(), prepared + QStringLiteral("/Index3"));
    if (damaged)
        cutInHalf(QStringLiteral("segments_*"));
    // Taken after the damage and before init(), so a file added, removed or renamed by opening the
    // index shows up in the comparison at the end.
    const QStringList files = QDir(indexDir()).entryList(QDir::Files);

    kestrova::test::MessageLog log;
    GlossaryIndex index;
    if (damaged) {
        QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, index.init());
        // A fresh reader still fails after the failed init(), so the damaged commit file was not
        // replaced on the way.
        QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, openCommitted());
    } else {
        index.init();
        QCOMPARE(index.getReader()->numDocs(), 1);
        QCOMPARE(committedWordIds(), QList<int>{1});
    }
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("filling it anew")), 0);
    QCOMPARE(QDir(indexDir()).entryList(QDir::Files), files);
}

// A failed optimize is remembered in the library's settings until the index is made anew.
void TestGlossaryIndex::recordedOptimizeFailure()
{
    storeWords(numberedWords(1, 2));
    GlossaryIndex index;
    index.init();
    // Sets the flag by hand in place of a real failure; optimizeError() must report it at once, on
    // an index that is already open.
    db()->setSettingsValue(QStringLiteral("GlossaryIndexOptimizeError"), true);
    QVERIFY(index.optimizeError());

    kestrova::test::MessageLog log;
    index.initIndexing();
    // No deleteAll() in this run, so word 3 joins words 1 and 2 and the recorded failure stays in
    // force.
    index.index(numberedWords(3, 1));
    index.finishIndexing();
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Index optimize skipped")), 1);
    // Skipped, yet the words are committed.
    QCOMPARE(committedWordIds(), (QList<int>{1, 2, 3}));

    index.initIndexing();
    index.deleteAll();
    // Checked before any finishIndexing(): deleteAll() within a started run is enough to clear the
    // flag.
    QVERIFY(!db()->getSettingsValue(QStringLiteral("GlossaryIndexOptimizeError"), true).toBool());
}

// The test class is declared in a source file and uses Q_OBJECT, so its moc output has to be
// included here, below the class.
KESTROVA_TEST_MAIN(TestGlossaryIndex)

#include "tst_glossaryindex.moc"
