#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/IndexingProgressInfo.h"
#include "app/KestrovaEvents.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "update/DatabaseUpdater.h"

#include <QSignalSpy>

#include <lucene++/LuceneHeaders.h>

namespace {

using KC = KestrovaConstants;

// Stands in for the application object, whose sign-in notifications the writers follow.
class Application : public QObject
{
    Q_OBJECT

public:
    void setAuthorized(bool authorized)
    {
        ApplicationServices::setAuthorized(authorized);
        emit isAuthorizedChanged(authorized);
    }

signals:
    void isAuthorizedChanged(bool authorized);
};

int hits(const Lucene::IndexReaderPtr &reader, const std::wstring &field, const std::wstring &term)
{
    const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(field, term));
    int count = 0;
    while (docs->next())
        ++count;
    docs->close();
    return count;
}

int documentsOf(const Lucene::IndexReaderPtr &reader, int bookId)
{
    return hits(reader, BookFieldName::bookId, Lucene::StringUtils::toString(bookId));
}

} // namespace

// The background full-text writers on their own threads over a library file, driven as the application
// and the library update drive them.
class TestIndexWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void indexesEveryBookOfItsLanguage();
    void laterRowsRemoveAndAdd();
    void rowsAddedMidRunJoinIt();
    void runWaitsWhileAnUpdateRuns();
    void aBookThatAlwaysFailsIsSkipped();
    void signOutStopsAndSignInRestarts();
    void deletedLibraryEmptiesTheIndex();
    void progressOfAllWriters();
    void runTellsItsSizeBeforeItsFirstBook();
    void oneWritersEndIsNotTheEndOfAll();

private:
    // Starts the Russian writer and waits until its queue is done.
    void runWriter();
    // Book 301, whose stored text cannot be read: every try fails.
    void addDamagedBook();
    bool idle() const;
    std::shared_ptr<KestrovaDB> db() const { return KestrovaDB::getThreadDB(); }

    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<Application> m_application;
    std::unique_ptr<IndexWriterThread> m_writer;
};

void TestIndexWriter::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_events = std::make_unique<KestrovaEvents>();
    m_application = std::make_unique<Application>();
    ApplicationServices::setEvents(m_events.get());
    ApplicationServices::setApplication(m_application.get());
    ApplicationServices::setAuthorized(true);
    m_writer = std::make_unique<IndexWriterThread>(KC::Russian);
    m_writer->setTiming({10, 10});
}

void TestIndexWriter::cleanup()
{
    m_writer.reset();
    ApplicationServices::setApplication(nullptr);
    ApplicationServices::setEvents(nullptr);
    ApplicationServices::setAuthorized(false);
    m_application.reset();
    m_events.reset();
    m_library.reset();
}

void TestIndexWriter::addDamagedBook()
{
    LibraryFixture::addBook(*db(), 301, KC::Russian, {"Текст"});
    db()->exec("UPDATE BookParts2 SET data=x'00ff17' WHERE sectionCode='301-1'");
}

bool TestIndexWriter::idle() const
{
    return !m_writer->active() && db()->selectBookForIndexingCount(KC::Russian) == 0;
}

void TestIndexWriter::runWriter()
{
    QSignalSpy active(m_writer.get(), &IndexWriterThread::activeChanged);
    m_writer->init();
    QTRY_VERIFY_WITH_TIMEOUT(active.count() >= 2 && idle(), 20000);
}

// Starting without an index builds it from every book of the language; the queue empties only when the
// documents are committed.
void TestIndexWriter::indexesEveryBookOfItsLanguage()
{
    runWriter();
    const auto reader = Lucene::IndexReader::open(
        Lucene::FSDirectory::open(ApplicationServices::locationInfo()->getIndexDir(KC::Russian).toStdWString()), true);
    // One document per paragraph: six sections of book 100 and two of book 101, each of one paragraph.
    QCOMPARE(documentsOf(reader, LibraryFixture::g_bhagavatamBook), 6);
    QCOMPARE(documentsOf(reader, LibraryFixture::g_gitaBook), 2);
    QCOMPARE(documentsOf(reader, LibraryFixture::g_article), 0);
    // The exact field keeps the word form; the plain one stems it.
    QCOMPARE(hits(reader, L"E", L"мудрецов"), 1);
    QCOMPARE(hits(reader, L"E", L"p"), 0);
    QVERIFY(hits(reader, L"A", L"мудрец") >= 1);
    reader->close();
    QVERIFY(!db()->getSettingsValue("IndexOptimizeError", false).toBool());
}

void TestIndexWriter::laterRowsRemoveAndAdd()
{
    runWriter();
    QSignalSpy active(m_writer.get(), &IndexWriterThread::activeChanged);
    LibraryFixture::addBook(*db(), 300, KC::Russian, {"Первая глава", "Вторая глава"});
    db()->upsertBookForIndexing(KC::Russian, 300, BFIAction::Index);
    db()->upsertBookForIndexing(KC::Russian, LibraryFixture::g_gitaBook, BFIAction::Remove);
    emit m_events->booksForIndexingChanged();
    QTRY_VERIFY_WITH_TIMEOUT(active.count() >= 2 && idle(), 20000);
    const Lucene::IndexReaderPtr reader = m_writer->getReader();
    QCOMPARE(documentsOf(reader, 300), 2);
    QCOMPARE(documentsOf(reader, LibraryFixture::g_gitaBook), 0);
    QCOMPARE(documentsOf(reader, LibraryFixture::g_bhagavatamBook), 6);
}

void TestIndexWriter::rowsAddedMidRunJoinIt()
{
    // A book that keeps the run busy with its retries.
    addDamagedBook();
    m_writer->setTiming({10, 50});
    QSignalSpy active(m_writer.get(), &IndexWriterThread::activeChanged);
    m_writer->init();
    QTRY_VERIFY_WITH_TIMEOUT(m_writer->active(), 10000);
    LibraryFixture::addBook(*db(), 300, KC::Russian, {"Первая глава", "Вторая глава"});
    db()->upsertBookForIndexing(KC::Russian, 300, BFIAction::Index);
    emit m_events->booksForIndexingChanged();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QCOMPARE(active.count(), 2);
    QCOMPARE(documentsOf(m_writer->getReader(), 300), 2);
}

// An update still brings books: the run keeps waiting for them and ends only after the update.
void TestIndexWriter::runWaitsWhileAnUpdateRuns()
{
    DatabaseUpdater update;
    QVERIFY(QMetaObject::invokeMethod(&update, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::LoadingBooks)));
    QVERIFY(DatabaseUpdater::isUpdateInProcess());
    m_writer->setTiming({10, 10, 20});
    QSignalSpy active(m_writer.get(), &IndexWriterThread::activeChanged);
    m_writer->init();
    QTRY_VERIFY_WITH_TIMEOUT(m_writer->active(), 60000);
    // The run has done the books it found, and looks for more every 20 ms while the update runs.
    QTRY_VERIFY_WITH_TIMEOUT(m_writer->progressTotal() > 0 && m_writer->progress() == m_writer->progressTotal(),
                             60000);
    const int found = m_writer->progressTotal();

    // A book the update saves now joins the same run: a later look finds it, counts it in the run and does it,
    // and the run waits again. Through every look until then nothing was committed: the queue keeps its rows.
    LibraryFixture::addBook(*db(), 300, KC::Russian, {"Первая глава", "Вторая глава"});
    db()->upsertBookForIndexing(KC::Russian, 300, BFIAction::Index);
    QTRY_VERIFY_WITH_TIMEOUT(m_writer->progressTotal() == found + 1 && m_writer->progress() == found + 1, 60000);
    QVERIFY(m_writer->active());
    QCOMPARE(active.count(), 1);
    QVERIFY(db()->selectBookForIndexingCount(KC::Russian) > 0);

    QVERIFY(QMetaObject::invokeMethod(&update, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::Finished)));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    QCOMPARE(active.count(), 2);
    QCOMPARE(documentsOf(m_writer->getReader(), 300), 2);
}

// Tried once and ten times again, then skipped: its row leaves the queue with the run's end.
void TestIndexWriter::aBookThatAlwaysFailsIsSkipped()
{
    addDamagedBook();
    kestrova::test::MessageLog log;
    runWriter();
    QCOMPARE(log.count(QtWarningMsg, "Will try again..."), 10);
    QCOMPARE(log.count(QtWarningMsg, "Process book 301 error: "), 11);
    QCOMPARE(log.count(QtWarningMsg, "Book was skipped..."), 1);
    // The others are indexed all the same.
    QCOMPARE(documentsOf(m_writer->getReader(), LibraryFixture::g_gitaBook), 2);
}

void TestIndexWriter::signOutStopsAndSignInRestarts()
{
    addDamagedBook();
    m_writer->setTiming({10, 300});
    m_writer->init();
    QTRY_VERIFY_WITH_TIMEOUT(m_writer->active(), 10000);
    m_application->setAuthorized(false);
    QTRY_VERIFY(!m_writer->active());
    // Nothing was committed: the queue still holds the books.
    QVERIFY(db()->selectBookForIndexingCount(KC::Russian) >= 1);
    QSignalSpy active(m_writer.get(), &IndexWriterThread::activeChanged);
    m_application->setAuthorized(true);
    QTRY_VERIFY_WITH_TIMEOUT(active.count() >= 2 && idle(), 20000);
}

void TestIndexWriter::deletedLibraryEmptiesTheIndex()
{
    runWriter();
    QVERIFY(m_writer->getReader()->numDocs() > 0);
    emit m_events->dbAllDataDeleted();
    QTRY_COMPARE(m_writer->getReader()->numDocs(), 0);
}

void TestIndexWriter::progressOfAllWriters()
{
    IndexWriterThread english(KC::English), russian(KC::Russian), sanskrit(KC::Sanskrit);
    IndexingProgressInfo info({&english, &russian, &sanskrit}, nullptr);
    QSignalSpy activity(&info, &IndexingProgressInfo::indexingActiveChanged);
    QSignalSpy progress(&info, &IndexingProgressInfo::progressChanged);
    english.implActiveChanged(true);
    russian.implActiveChanged(true);
    QCOMPARE(activity.count(), 1);
    QVERIFY(info.indexingActive());
    english.implProgress(1, 3);
    russian.implProgress(0, 4);
    QCOMPARE(info.progress(), 1);
    QCOMPARE(info.progressTotal(), 7);
    QCOMPARE(info.progressInPercent(), 14);
    // A report that changes neither sum publishes nothing.
    const int published = progress.count();
    sanskrit.implProgress(0, 0);
    QCOMPARE(progress.count(), published);
    english.implActiveChanged(false);
    QVERIFY(info.indexingActive());
    russian.implActiveChanged(false);
    QVERIFY(!info.indexingActive());
    QCOMPARE(activity.count(), 2);
}

// The first figures a run publishes already hold the size of its whole queue.
void TestIndexWriter::runTellsItsSizeBeforeItsFirstBook()
{
    QList<std::pair<int, int>> reports;
    connect(m_writer.get(), &IndexWriterThread::progressChanged, this,
            [&] { reports.append({m_writer->progress(), m_writer->progressTotal()}); });
    runWriter();
    reports.removeAll(std::pair{0, 0});
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.first().first, 0);
    QVERIFY(reports.first().second > 0);
    QCOMPARE(reports.last().first, reports.first().second);
}

// One writer done with its books while another has not counted its own is not the closing flush of the indexing,
// and what the dialog shows never falls back.
void TestIndexWriter::oneWritersEndIsNotTheEndOfAll()
{
    IndexWriterThread english(KC::English), russian(KC::Russian);
    IndexingProgressInfo info({&english, &russian}, nullptr);
    QList<std::pair<int, int>> shown;
    connect(&info, &IndexingProgressInfo::progressChanged, this,
            [&] { shown.append({info.progress(), info.progressTotal()}); });
    english.implActiveChanged(true);
    english.implProgress(0, 0);
    russian.implActiveChanged(true);
    russian.implProgress(0, 0);
    english.implProgress(0, 33);
    english.implProgress(33, 33);
    QVERIFY(info.progressTotal() == 0 || info.progress() != info.progressTotal());
    russian.implProgress(0, 3);
    QCOMPARE(info.progress(), 33);
    QCOMPARE(info.progressTotal(), 36);
    QCOMPARE(info.progressInPercent(), 91);
    russian.implProgress(3, 3);
    QCOMPARE(info.progressInPercent(), 100);
    int percent = 0;
    for (const auto &[progress, total] : std::as_const(shown)) {
        const int now = total == 0 ? 0 : progress * 100 / total;
        QVERIFY2(total == 0 || now >= percent, qPrintable(QStringLiteral("%1/%2 after %3%").arg(progress).arg(total).arg(percent)));
        // The closing flush is shown only at the end.
        const bool last = std::pair{progress, total} == shown.last();
        QVERIFY(total == 0 || progress != total || last);
        percent = total == 0 ? percent : now;
    }
}

KESTROVA_TEST_MAIN(TestIndexWriter)

#include "tst_indexwriter.moc"
