// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "indexing/SearchIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

namespace {

// A holder over a directory of the test's own, with the optimize flag in memory and the prepared-library
// switch in the test's hand.
class TestIndex : public SearchIndex
{
public:
    explicit TestIndex(const QString &directory)
        : m_directory(directory)
    {
        // Called here and not from the base constructor: a virtual call made while the base is
        // being built would not reach the overrides below, and m_directory would not be set yet.
        initSearchIndex();
    }

    QString indexDir() const override { return m_directory; }
    bool immutableLibrary() const override { return immutable; }
    bool optimizeError() const override { return optimizeFailed; }
    void setOptimizeError(bool value) override { optimizeFailed = value; }

    using SearchIndex::openOrCreate;
    using SearchIndex::writer;

    // Handed to the base through immutableLibrary(). The tests set it after construction and
    // before the first open().
    bool immutable = false;
    // Public so that a test can read the flag directly after the base has set or cleared it
    // through setOptimizeError().
    bool optimizeFailed = false;

private:
    QString m_directory;
};

// Ways for damage() to spoil one file. The data tables carry them as int, and
// damagedIndexIsDamage() casts them back.
enum Damage { CutInHalf, UnknownFormat, WrongChecksum, WrongEntryCount };

Lucene::FSDirectoryPtr directoryOf(const QString &path)
{
    return Lucene::FSDirectory::open(path.toStdWString());
}

// The id is indexed as one unanalyzed term, so documentsWithId() can find it by exact match. The
// second field goes through the writer's analyzer and gives the segment some ordinary text.
Lucene::DocumentPtr document(int id)
{
    auto doc = Lucene::newLucene<Lucene::Document>();
    doc->add(Lucene::newLucene<Lucene::Field>(L"id", Lucene::StringUtils::toString(id), Lucene::Field::STORE_YES,
                                              Lucene::Field::INDEX_NOT_ANALYZED));
    doc->add(Lucene::newLucene<Lucene::Field>(L"t", L"dharma of the field", Lucene::Field::STORE_YES,
                                              Lucene::Field::INDEX_ANALYZED));
    return doc;
}

// A committed index of documents 1..count, written by a plain writer as an older run of the program would
// have left it.
void writeIndex(const QString &path, int count)
{
    QVERIFY(QDir().mkpath(path));
    // The true asks for a new index, so whatever the directory held before is replaced.
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(
        directoryOf(path), Lucene::newLucene<Lucene::WhitespaceAnalyzer>(), true,
        Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    for (int id = 1; id <= count; ++id)
        writer->addDocument(document(id));
    // Closing commits the documents and frees the write lock. Without it a fresh reader would find
    // no documents, and a TestIndex opened for writing on the same path would run into the lock.
    writer->close();
}

// What a fresh reader finds in the directory: "missing", "no index", "damaged" or "<n> documents".
QString indexState(const QString &path)
{
    // Asked first, so that a missing directory gets an answer of its own and does not end in one
    // of the catches below.
    if (!QFileInfo(path).isDir())
        return QStringLiteral("missing");
    try {
        // Opened read-only, so it takes no write lock and sees the last commit alone. That lets a
        // test call this while a writer is open and learn what is really committed.
        const Lucene::IndexReaderPtr reader = Lucene::IndexReader::open(directoryOf(path), true);
        const int count = reader->numDocs();
        reader->close();
        return QStringLiteral("%1 documents").arg(count);
    } catch (const Lucene::FileNotFoundException &) {
        // This catch has to stand before the one for LuceneException, its base class, or an empty
        // directory would be reported as damaged.
        return QStringLiteral("no index");
    } catch (const Lucene::LuceneException &) {
        return QStringLiteral("damaged");
    }
}

// Counts the documents holding exactly this id as a term. The enumeration starts before its first
// match, so next() comes before each count, and an unknown id gives 0.
int documentsWithId(const Lucene::IndexReaderPtr &reader, int id)
{
    const Lucene::TermDocsPtr docs =
        reader->termDocs(Lucene::newLucene<Lucene::Term>(L"id", Lucene::StringUtils::toString(id)));
    int count = 0;
    while (docs->next())
        ++count;
    docs->close();
    return count;
}

// Turns the outcome of a call into text, so that one QCOMPARE checks both that it threw and what
// it said. A call that returns normally gives a text of its own, which then shows up in the
// failure message.
QString thrownText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("nothing thrown");
}

// Damages the largest file of the index whose name matches the pattern.
void damage(const QString &path, const QString &pattern, Damage kind)
{
    // QDir::Size sorts the largest first, which makes files.first() the largest match.
    const QStringList files = QDir(path).entryList({pattern}, QDir::Files, QDir::Size);
    QVERIFY2(!files.isEmpty(), qPrintable(pattern));
    QFile file(path + QLatin1Char('/') + files.first());
    // ReadWrite keeps the content; WriteOnly alone would empty the file, and there would be no old
    // bytes left to damage.
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    switch (kind) {
    case CutInHalf:
        QVERIFY(file.resize(size / 2));
        break;
    // The file has just been opened, so the write lands at offset 0 and replaces four bytes
    // without changing the length. Read as a big-endian signed integer, ff ff ff 00 is -256.
    case UnknownFormat:
        // The commit file starts with its format number; -256 is newer than any this Lucene++ reads.
        QVERIFY(file.write(QByteArray::fromHex("ffffff00")) == 4);
        break;
    case WrongChecksum: {
        // The commit file ends with the checksum of all that comes before it.
        QVERIFY(file.seek(size - 1));
        const char last = file.read(1).at(0);
        // Reading the byte moved the position to the end of the file. Without this second seek the
        // write would append a byte and leave the old checksum whole.
        QVERIFY(file.seek(size - 1));
        // Flipping the lowest bit gives a different value whatever the byte was: 0x3c becomes
        // 0x3d, and 0x3d becomes 0x3c.
        QVERIFY(file.write(QByteArray(1, char(last ^ 0x01))) == 1);
        break;
    }
    // The count is a variable-length integer whose high bit marks a further byte. 0x7f has that
    // bit clear, so this one byte reads as a full count of 127, far more than the files really
    // held.
    case WrongEntryCount:
        // A compound file starts with the number of the files it holds.
        QVERIFY(file.write(QByteArray(1, '\x7f')) == 1);
        break;
    }
}

} // namespace

// The base of the index holders, over real indexes in temporary directories: open modes, the shared reader,
// closing when unused, optimizing once, and telling a damaged index from a missing one.
class TestSearchIndex : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each row of
    // its data table, so no row sees an index left by another.
    void init();
    void cleanup();
    void invalidOpenModeClosesWhatWasOpen_data();
    void invalidOpenModeClosesWhatWasOpen();
    void preparedLibraryIsOnlyRead_data();
    void preparedLibraryIsOnlyRead();
    void readerOfAnOpenWriterSeesUncommittedDocuments();
    void readerIsOpenedWhenNothingIsOpen();
    void closeIfNotUsedWaitsForHolders_data();
    void closeIfNotUsedWaitsForHolders();
    void mergeThreadCount_data();
    void mergeThreadCount();
    void failedOptimizeIsNotTriedAgainUntilCreate();
    void damagedIndexIsDamage_data();
    void damagedIndexIsDamage();
    void otherFailuresAreNotDamage_data();
    void otherFailuresAreNotDamage();
    void openOrCreate_data();
    void openOrCreate();
    void openOrCreateLeavesPreparedLibraryAlone_data();
    void openOrCreateLeavesPreparedLibraryAlone();

private:
    // A subdirectory that init() names but does not make. Each test therefore starts from a
    // missing index directory and builds the state it needs.
    QString m_path;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSearchIndex::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->path() + QStringLiteral("/Index");
}

void TestSearchIndex::cleanup()
{
    // Destroying the QTemporaryDir deletes the directory with all in it. The test function has
    // returned by now, so its local readers, writers and holders are already gone.
    m_dir.reset();
}

void TestSearchIndex::invalidOpenModeClosesWhatWasOpen_data()
{
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("invalid");
    // NotOpen is a state the holder can be in, but not one that may be asked for; the value 5 in
    // the other rows lies past the last mode.
    QTest::newRow("reader, not open") << int(SearchIndex::ReadOnly) << int(SearchIndex::NotOpen);
    QTest::newRow("reader, past create") << int(SearchIndex::ReadOnly) << 5;
    QTest::newRow("writer, not open") << int(SearchIndex::Write) << int(SearchIndex::NotOpen);
    QTest::newRow("writer, past create") << int(SearchIndex::Write) << 5;
}

void TestSearchIndex::invalidOpenModeClosesWhatWasOpen()
{
    QFETCH(int, previous);
    QFETCH(int, invalid);
    writeIndex(m_path, 1);
    TestIndex index(m_path);
    index.open(SearchIndex::Lock, previous);
    // Held across the failing call so that the reader object outlives the holder's own pointer and
    // its count can still be read. The writer rows take no reader.
    const Lucene::IndexReaderPtr reader = previous == SearchIndex::ReadOnly ? index.getReader() : nullptr;

    QCOMPARE(thrownText([&] { index.open(SearchIndex::Lock, invalid); }), QStringLiteral("Invalid open mode"));
    QCOMPARE(index.openMode(), int(SearchIndex::NotOpen));
    // Zero shows that the reader was really closed. A holder that merely dropped its pointer would
    // leave the count above zero.
    if (reader)
        QCOMPARE(reader->getRefCount(), 0);
    // Matters most in the writer rows: a writer left open would still hold the write lock.
    QVERIFY(!Lucene::IndexWriter::isLocked(directoryOf(m_path)));
    QCOMPARE(indexState(m_path), QStringLiteral("1 documents"));
}

void TestSearchIndex::preparedLibraryIsOnlyRead_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("write") << "write";
    QTest::newRow("create") << "create";
    QTest::newRow("read-write") << "read-write";
    QTest::newRow("optimize") << "optimize";
}

void TestSearchIndex::preparedLibraryIsOnlyRead()
{
    QFETCH(QString, action);
    writeIndex(m_path, 2);
    TestIndex index(m_path);
    // Set before the first open(). Reading must still work with it, which the next two lines check
    // before any refused action is tried.
    index.immutable = true;
    index.open(SearchIndex::Lock, SearchIndex::ReadOnly);
    QCOMPARE(index.getReader()->numDocs(), 2);

    const QString text = thrownText([&] {
        if (action == QLatin1String("write"))
            index.open(SearchIndex::Lock, SearchIndex::Write);
        else if (action == QLatin1String("create"))
            index.open(SearchIndex::Lock, SearchIndex::Create);
        else if (action == QLatin1String("read-write"))
            index.open(SearchIndex::Lock, SearchIndex::ReadWrite);
        else
            index.optimizeIndex();
    });
    QCOMPARE(text, QStringLiteral("Prepared library indexes are read-only"));
    QVERIFY(!Lucene::IndexWriter::isLocked(directoryOf(m_path)));
    // The refusal is thrown to the caller and not recorded as a failed optimize, unlike the
    // missing writer in failedOptimizeIsNotTriedAgainUntilCreate().
    QVERIFY(!index.optimizeFailed);
    QCOMPARE(indexState(m_path), QStringLiteral("2 documents"));
}

void TestSearchIndex::readerOfAnOpenWriterSeesUncommittedDocuments()
{
    writeIndex(m_path, 1);
    TestIndex index(m_path);
    index.open(SearchIndex::Lock, SearchIndex::Write);
    index.writer()->addDocument(document(7));

    const Lucene::IndexReaderPtr reader = index.getReader();
    // One committed document from writeIndex() plus the one still pending in the writer.
    QCOMPARE(reader->numDocs(), 2);
    QCOMPARE(documentsWithId(reader, 7), 1);
    // A fresh reader still finds the single committed document, so getReader() did not commit to
    // show the new one.
    QCOMPARE(indexState(m_path), QStringLiteral("1 documents"));
    // Handing out a reader must not switch the holder away from writing.
    QCOMPARE(index.openMode(), int(SearchIndex::Write));
}

void TestSearchIndex::readerIsOpenedWhenNothingIsOpen()
{
    writeIndex(m_path, 3);
    TestIndex index(m_path);
    kestrova::test::MessageLog log;
    // No open() came before this: getReader() opens the index for reading by itself and logs a
    // warning, which is counted below.
    QCOMPARE(index.getReader()->numDocs(), 3);
    QCOMPARE(index.openMode(), int(SearchIndex::ReadOnly));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("getReader: Try open for read...")), 1);
    // The held reader is handed out again, without opening anew.
    QCOMPARE(index.getReader(), index.getReader());
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("getReader: Try open for read...")), 1);
}

void TestSearchIndex::closeIfNotUsedWaitsForHolders_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("holdWriter"); // else the reader
    QTest::newRow("reader") << int(SearchIndex::ReadOnly) << false;
    QTest::newRow("writer") << int(SearchIndex::Write) << true;
    // Here the index is open for writing but the test holds just a reader taken from it; that
    // alone must keep the writer open.
    QTest::newRow("near-real-time reader") << int(SearchIndex::Write) << false;
}

void TestSearchIndex::closeIfNotUsedWaitsForHolders()
{
    QFETCH(int, mode);
    QFETCH(bool, holdWriter);
    writeIndex(m_path, 2);
    TestIndex index(m_path);
    index.open(SearchIndex::Lock, mode);
    Lucene::IndexReaderPtr reader;
    Lucene::IndexWriterPtr writer;
    if (holdWriter)
        writer = index.writer();
    else
        reader = index.getReader();

    // The test still holds a pointer, so this call must change nothing. The reader or writer is
    // then used to show that it is still open.
    index.closeIfNotUsed();
    QCOMPARE(index.openMode(), mode);
    if (reader) {
        QCOMPARE(reader->numDocs(), 2);
        QVERIFY(reader->getRefCount() > 0);
    }
    // Added after the first closeIfNotUsed(), so it proves the writer still works. It is also the
    // third document in the final count: 2 + 1.
    if (writer)
        writer->addDocument(document(3));

    // One of the two is null already, and resetting it does nothing. With the last outside pointer
    // gone, the next closeIfNotUsed() may close.
    reader.reset();
    writer.reset();
    index.closeIfNotUsed();
    QCOMPARE(index.openMode(), int(SearchIndex::NotOpen));
    QVERIFY(!Lucene::IndexWriter::isLocked(directoryOf(m_path)));
    // A writer is closed with a commit.
    QCOMPARE(indexState(m_path), holdWriter ? QStringLiteral("3 documents") : QStringLiteral("2 documents"));
}

void TestSearchIndex::mergeThreadCount_data()
{
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("threads");
    // The rows follow half the processors, rounded down, but at least one: 1 / 2 would give 0 and
    // must give 1, 3 / 2 gives 1, and 8 / 2 gives 4.
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("two") << 2 << 1;
    QTest::newRow("three") << 3 << 1;
    QTest::newRow("four") << 4 << 2;
    QTest::newRow("eight") << 8 << 4;
}

void TestSearchIndex::mergeThreadCount()
{
    QFETCH(int, processors);
    QFETCH(int, threads);
    QCOMPARE(SearchIndex::mergeThreadCount(processors), threads);
}

void TestSearchIndex::failedOptimizeIsNotTriedAgainUntilCreate()
{
    writeIndex(m_path, 1);
    TestIndex index(m_path);
    kestrova::test::MessageLog log;
    index.open(SearchIndex::Lock, SearchIndex::ReadOnly);
    // With a reader open there is no writer to optimize with. The failure is logged and not
    // thrown, the flag is set, and the index ends up closed.
    index.optimizeIndex();
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Index optimize error: Index writer: Not open for write!")), 1);
    QVERIFY(index.optimizeFailed);
    QCOMPARE(index.openMode(), int(SearchIndex::NotOpen));

    // Now a writer is open, yet the flag alone decides.
    index.open(SearchIndex::Lock, SearchIndex::Write);
    index.optimizeIndex();
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Index optimize skipped")), 1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Index optimize error")), 1);
    // A skipped optimize leaves the writer open, whereas the failed one above closed the index.
    QCOMPARE(index.openMode(), int(SearchIndex::Write));
    QVERIFY(index.optimizeFailed);

    // Create clears the flag and starts an empty index. The document from writeIndex() is gone,
    // which is why three documents are expected at the end and not four.
    index.open(SearchIndex::Lock, SearchIndex::Create);
    QVERIFY(!index.optimizeFailed);
    // Three commits leave three segments; an optimize that runs merges them into one.
    for (int id = 1; id <= 3; ++id) {
        index.writer()->addDocument(document(id));
        index.writer()->commit();
    }
    index.optimizeIndex();
    index.close(SearchIndex::Lock);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Index optimize skipped")), 1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Index optimize finished")), 1);
    const Lucene::IndexReaderPtr reader = Lucene::IndexReader::open(directoryOf(m_path), true);
    QCOMPARE(reader->numDocs(), 3);
    // A reader has one sub-reader for each segment. The three commits would give 3 here had the
    // optimize been skipped.
    QCOMPARE(reader->getSequentialSubReaders().size(), 1);
    reader->close();
}

void TestSearchIndex::damagedIndexIsDamage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind");
    // The underscore in the pattern picks the numbered commit file and leaves out segments.gen,
    // which lies beside it.
    QTest::newRow("commit file cut short") << "segments_*" << int(CutInHalf);
    QTest::newRow("commit file of an unknown format") << "segments_*" << int(UnknownFormat);
    QTest::newRow("commit file with a wrong checksum") << "segments_*" << int(WrongChecksum);
    QTest::newRow("segment file cut short") << "*.cfs" << int(CutInHalf);
    QTest::newRow("segment file with a wrong entry count") << "*.cfs" << int(WrongEntryCount);
}

void TestSearchIndex::damagedIndexIsDamage()
{
    QFETCH(QString, file);
    QFETCH(int, kind);
    writeIndex(m_path, 3);
    damage(m_path, file, Damage(kind));
    try {
        // Opening alone must already fail for every row, including those that damage the segment
        // file. The close() is reached just when the open wrongly succeeds.
        Lucene::IndexReader::open(directoryOf(m_path), true)->close();
        QFAIL("the damaged index opened");
    } catch (const std::exception &e) {
        QVERIFY2(SearchIndex::isDamage(e), e.what());
    }
}

void TestSearchIndex::otherFailuresAreNotDamage_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("missing directory") << "missing directory";
    QTest::newRow("empty directory") << "empty directory";
    QTest::newRow("lock held elsewhere") << "lock held elsewhere";
    QTest::newRow("not from Lucene++") << "not from Lucene++";
}

void TestSearchIndex::otherFailuresAreNotDamage()
{
    QFETCH(QString, failure);
    // Declared outside the lambda so that this writer, and with it the lock, lives on after the
    // exception has left open().
    Lucene::IndexWriterPtr other;
    const auto open = [&] {
        if (failure == QLatin1String("missing directory")) {
            Lucene::IndexReader::open(directoryOf(m_path), true);
        } else if (failure == QLatin1String("empty directory")) {
            QVERIFY(QDir().mkpath(m_path));
            Lucene::IndexReader::open(directoryOf(m_path), true);
        } else if (failure == QLatin1String("lock held elsewhere")) {
            writeIndex(m_path, 1);
            // No create flag here: it opens the index just written and keeps the write lock, so
            // the holder's own writer below cannot get it.
            other = Lucene::newLucene<Lucene::IndexWriter>(directoryOf(m_path),
                                                           Lucene::newLucene<Lucene::WhitespaceAnalyzer>(),
                                                           Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
            TestIndex index(m_path);
            index.open(SearchIndex::Lock, SearchIndex::Write);
        } else {
            // The words alone do not make damage.
            throw std::runtime_error("read past EOF");
        }
    };
    try {
        open();
        QFAIL("nothing thrown");
    } catch (const std::exception &e) {
        QVERIFY2(!SearchIndex::isDamage(e), e.what());
    }
    // Frees the lock and the open files before cleanup() deletes the directory.
    if (other)
        other->close();
}

void TestSearchIndex::openOrCreate_data()
{
    // Any value other than the three words is used as a file pattern and passed to damage().
    QTest::addColumn<QString>("prepared"); // "missing", "empty", "intact", or a damaged file pattern
    QTest::addColumn<QString>("before");   // as a fresh reader finds the directory
    QTest::addColumn<bool>("created");
    QTest::newRow("missing directory") << "missing" << "missing" << true;
    QTest::newRow("empty directory") << "empty" << "no index" << true;
    QTest::newRow("damaged commit file") << "segments_*" << "damaged" << true;
    QTest::newRow("damaged segment file") << "*.cfs" << "damaged" << true;
    QTest::newRow("intact index") << "intact" << "3 documents" << false;
}

void TestSearchIndex::openOrCreate()
{
    QFETCH(QString, prepared);
    QFETCH(QString, before);
    QFETCH(bool, created);
    if (prepared == QLatin1String("empty")) {
        QVERIFY(QDir().mkpath(m_path));
    } else if (prepared != QLatin1String("missing")) {
        writeIndex(m_path, 3);
        if (prepared != QLatin1String("intact"))
            damage(m_path, prepared, CutInHalf);
    }
    // Checks the starting point, so that a preparation that went wrong is not taken for a fault of
    // openOrCreate().
    QCOMPARE(indexState(m_path), before);

    TestIndex index(m_path);
    kestrova::test::MessageLog log;
    // Each call of the callback adds what a fresh reader finds at that moment. One comparison with
    // a one-item list thus checks how often it ran and that the old index had not yet been
    // replaced.
    QStringList seenWhenLost;
    QCOMPARE(index.openOrCreate("TestIndex", [&] { seenWhenLost << indexState(m_path); }), created);

    // The loss is told once, while the old state is still there to see.
    QCOMPARE(seenWhenLost, created ? QStringList{before} : QStringList{});
    // Only damage is worth a warning; a missing or empty directory is made into an index without
    // one.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("TestIndex damaged, made anew")),
             before == QLatin1String("damaged") ? 1 : 0);
    if (!created) {
        QCOMPARE(index.openMode(), int(SearchIndex::ReadOnly));
        QCOMPARE(index.getReader()->numDocs(), 3);
        return;
    }
    QCOMPARE(index.openMode(), int(SearchIndex::Create));
    // Nothing of the three old documents may survive in the damaged rows. The document added next
    // shows that the new index can be written, and that close() commits it.
    QCOMPARE(index.getReader()->numDocs(), 0);
    index.writer()->addDocument(document(9));
    index.close(SearchIndex::Lock);
    QCOMPARE(indexState(m_path), QStringLiteral("1 documents"));
}

void TestSearchIndex::openOrCreateLeavesPreparedLibraryAlone_data()
{
    // There is no "intact" row here, so the test passes every value but "missing" and "empty"
    // straight to damage().
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<QString>("before");
    QTest::newRow("missing directory") << "missing" << "missing";
    QTest::newRow("empty directory") << "empty" << "no index";
    QTest::newRow("damaged commit file") << "segments_*" << "damaged";
}

void TestSearchIndex::openOrCreateLeavesPreparedLibraryAlone()
{
    QFETCH(QString, prepared);
    QFETCH(QString, before);
    if (prepared == QLatin1String("empty")) {
        QVERIFY(QDir().mkpath(m_path));
    } else if (prepared != QLatin1String("missing")) {
        writeIndex(m_path, 3);
        damage(m_path, prepared, CutInHalf);
    }
    TestIndex index(m_path);
    index.immutable = true;
    int lost = 0;
    // The failure to open must reach the caller as the library's own exception, with no attempt to
    // make a new index.
    QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, index.openOrCreate("TestIndex", [&] { ++lost; }));
    QCOMPARE(lost, 0);
    QCOMPARE(index.openMode(), int(SearchIndex::NotOpen));
    // The directory must be just as it was found: a missing one is not even created, and a damaged
    // index stays damaged.
    QCOMPARE(indexState(m_path), before);
}

KESTROVA_TEST_MAIN(TestSearchIndex)

#include "tst_searchindex.moc"
