#include "common/TestMain.h"

#include "IndexFiles.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "database/KestrovaDB.h"
#include "indexing/IndexFieldNames.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <lucene++/LuceneHeaders.h>

#include <map>

namespace {

using KC = KestrovaConstants;

// Documents per book in the index of a directory, as a fresh reader of what was committed sees them.
std::map<int, int> documentsByBook(const QString &directory)
{
    std::map<int, int> books;
    const Lucene::IndexReaderPtr reader = kestrova::test::openCommitted(directory);
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (!reader->isDeleted(doc))
            ++books[std::stoi(reader->document(doc)->get(BookFieldName::bookId))];
    }
    reader->close();
    return books;
}

} // namespace

// The indexes across a killed process and damaged files: what was committed stays, what was not is done
// again, nothing twice, and a damaged index is built anew from the library.
class TestIndexReliability : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void killedWriterLosesAndDoublesNothing();
    void damagedIndexIsBuiltAgain_data();
    void damagedIndexIsBuiltAgain();
    void committedPairsSurviveAKill();

private:
    // Runs the Russian writer in a child process until its queue is done.
    void runWriter(int retryMs = 10);
    QString dataDirectory() const { return QFileInfo(m_library->path()).absolutePath(); }
    QString indexDirectory() const { return dataDirectory() + "/Index_2"; }
    std::map<int, int> expected() const;

    std::unique_ptr<ThreadLibrary> m_library;
};

void TestIndexReliability::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    for (int id = 200; id < 230; ++id)
        LibraryFixture::addBook(*db, id, KC::Russian, {"Первая глава", "Вторая глава", "Третья глава"});
}

void TestIndexReliability::cleanup()
{
    m_library.reset();
}

std::map<int, int> TestIndexReliability::expected() const
{
    std::map<int, int> books{{LibraryFixture::g_bhagavatamBook, 6}, {LibraryFixture::g_gitaBook, 2}};
    for (int id = 200; id < 230; ++id)
        books[id] = 3;
    return books;
}

void TestIndexReliability::runWriter(int retryMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(KESTROVA_INDEX_CHILD), {"writer", dataDirectory(), "2", QString::number(retryMs)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.readAllStandardOutput().contains("idle"));
}

// Killed in the middle of a run, the writer has committed nothing: every row is still queued, and the next
// run indexes each book once.
void TestIndexReliability::killedWriterLosesAndDoublesNothing()
{
    // While a library update runs, a run that has done its books waits for more instead of committing: the
    // kill finds every book added and none committed, whenever it comes.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(KESTROVA_INDEX_CHILD), {"writer", dataDirectory(), "2", "1000", "updating"});
    const int queued = int(expected().size());
    QByteArray output;
    QVERIFY(QTest::qWaitFor([&] {
        output += child.readAllStandardOutput();
        return output.contains("progress " + QByteArray::number(queued) + "\n")
            || child.state() == QProcess::NotRunning;
    }, 60000));
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    QCOMPARE(db->selectBookForIndexingCount(KC::Russian), queued);
    QVERIFY(documentsByBook(indexDirectory()).empty());

    runWriter();
    QCOMPARE(documentsByBook(indexDirectory()), expected());
    QCOMPARE(db->selectBookForIndexingCount(KC::Russian), 0);
}

void TestIndexReliability::damagedIndexIsBuiltAgain_data()
{
    QTest::addColumn<QString>("file"); // the prefix of the file names to cut
    QTest::newRow("commit file") << "segments_";
    QTest::newRow("segment file") << "_";
}

void TestIndexReliability::damagedIndexIsBuiltAgain()
{
    QFETCH(QString, file);
    runWriter();
    QCOMPARE(documentsByBook(indexDirectory()), expected());
    kestrova::test::cutInHalf(indexDirectory(), file + "*");
    QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, documentsByBook(indexDirectory()));

    runWriter();
    QCOMPARE(documentsByBook(indexDirectory()), expected());
}

// Each batch of pairs is committed when it is written: the library update does not load a saved book again.
void TestIndexReliability::committedPairsSurviveAKill()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(KESTROVA_INDEX_CHILD),
                {"wordbyword", dataDirectory(), QString::number(LibraryFixture::g_sanskritBook)});
    QByteArray output;
    QVERIFY(QTest::qWaitFor([&] {
        output += child.readAllStandardOutput();
        return output.contains("indexed") || child.state() == QProcess::NotRunning;
    }, 60000));
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(documentsByBook(dataDirectory() + "/Index2"),
             (std::map<int, int>{{LibraryFixture::g_sanskritBook, 2}}));
}

KESTROVA_TEST_MAIN(TestIndexReliability)

#include "tst_indexreliability.moc"
