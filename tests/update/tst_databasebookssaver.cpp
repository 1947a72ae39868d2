// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "IndexFiles.h"
#include "StandInService.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/Book.h"
#include "core/BookBase.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/WordByWordIndex.h"
#include "update/DatabaseBooksSaver.h"

#include "SampleLibrary.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QSqlQuery>

#include <functional>
#include <memory>

using kestrova::test::MessageLog;

namespace {

using KC = KestrovaConstants;

// One entry of a test archive. The upper 16 bits of externalAttributes hold the Unix mode, which
// is how the symlink row marks its entry; 0 makes a plain entry.
struct Entry
{
    QString name;
    QByteArray data;
    quint32 externalAttributes = 0;
};
using Entries = QList<Entry>;

// Builds the archive in memory. Any failure returns an empty array, so callers check for that
// before using it; an archive without entries is not empty, as its closing record is still
// written.
QByteArray zipOf(const Entries &entries)
{
    QBuffer buffer;
    {
        // The inner scope destroys the zip object before the bytes are taken from the buffer it
        // writes to.
        QuaZip zip(&buffer);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate))
            return {};
        for (const Entry &entry : entries) {
            QuaZipNewInfo info(entry.name);
            info.externalAttr = entry.externalAttributes;
            QuaZipFile file(&zip);
            // A short write counts as a failure too, so an entry is never stored cut off without
            // notice.
            if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.data) != entry.data.size())
                return {};
            file.close();
        }
        // Closing writes the central directory, without which the archive cannot be opened again.
        zip.close();
    }
    return buffer.data();
}

// The first local header and the central directory record of a one-entry archive, patched: a 32-bit
// field at the given offsets of both (CRC: 14 and 16; uncompressed size: 22 and 24).
QByteArray patched(QByteArray archive, int localOffset, int centralOffset, quint32 value)
{
    // Zip fields are little-endian, lowest byte first: 100 is stored as 64 00 00 00 and 0x12345678
    // as 78 56 34 12.
    const auto put = [&archive, value](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            archive[at + i] = char((value >> (8 * i)) & 0xff);
    };
    // The first match of each signature is patched, which is why the archive may hold only one
    // entry. The format keeps these values twice, and both copies have to agree on the false one.
    const qsizetype local = archive.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = archive.indexOf(QByteArray("PK\x01\x02", 4));
    if (local < 0 || central < 0)
        return {};
    put(local + localOffset);
    put(central + centralOffset);
    return archive;
}

// The first arg call fills the language list, the second puts the id into all three places of %2:
// for 12 that is the id itself, book-12 and "Book 12".
QByteArray baseXml(int id, const QStringList &languages = {QStringLiteral("en")})
{
    QString list;
    for (const QString &language : languages)
        list += QStringLiteral("<language>%1</language>").arg(language);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data><languages>%1</languages><id>%2</id>"
                          "<slug>book-%2</slug><name>Book %2</name><categories><id>1</id></categories></data>")
        .arg(list)
        .arg(id)
        .toUtf8();
}

// The code identifies a section in the library, while the slug is what favourites are matched by
// when a new version changes the codes.
struct SectionEntry
{
    QString code;
    QString slug;
};

// A book file with one section per entry, each with a text and a word-by-word entity.
QByteArray bookXml(const QString &language, const QList<SectionEntry> &sections, const QString &extra = {})
{
    // Parts and sections are built side by side, so both lists hold the same codes. The index is
    // raised before use and runs from 1, as the parser expects. Each section brings two
    // word-by-word pairs, on which the count of indexed pairs in writeStoresRowsQueuesAndPairs
    // rests.
    QString parts;
    QString list;
    int index = 0;
    for (const SectionEntry &section : sections) {
        parts += QStringLiteral("<part><section-code>%1</section-code><text><![CDATA[<p>Text of %1</p>]]></text>"
                                "<word-by-word><![CDATA[dharma — duty; artha — wealth]]></word-by-word></part>")
                     .arg(section.code);
        list += QStringLiteral("<section><code>%1</code><depth>1</depth><index>%2</index><slug>%3</slug>"
                               "<name>Section %1</name></section>")
                    .arg(section.code)
                    .arg(++index)
                    .arg(section.slug);
    }
    // All four values go in at once, so nothing in the parts can be taken for a placeholder. An
    // empty language leaves an empty language element, which one of the error rows needs.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data><properties><name>Name %1</name>"
                          "<language>%1</language></properties><content><parts>%2</parts><sections>%3</sections>"
                          "</content>%4</data>")
        .arg(language, parts, list, extra)
        .toUtf8();
}

// Section codes are unique in the whole library, so they carry the book's id.
QList<SectionEntry> defaultSections(int bookId = 12)
{
    // Book 12 gets b12-1 and b12-2. The slugs one and two repeat from book to book.
    return {{QStringLiteral("b%1-1").arg(bookId), QStringLiteral("one")},
            {QStringLiteral("b%1-2").arg(bookId), QStringLiteral("two")}};
}

Entries bookEntries(int id, const QStringList &languages = {QStringLiteral("en")})
{
    // The record comes first, then one book file per language under the name the saver looks for,
    // such as book_en.xml. The record lists the same languages.
    Entries entries{{QStringLiteral("base.xml"), baseXml(id, languages)}};
    for (const QString &language : languages)
        entries.append({QStringLiteral("book_%1.xml").arg(language), bookXml(language, defaultSections(id))});
    return entries;
}

// Gives the first column of the first row, or -1 when the query yields no row, which no COUNT can
// return.
int count(KestrovaDB &db, const QString &sql)
{
    QSqlQuery query = db.exec(sql);
    return query.next() ? query.value(0).toInt() : -1;
}

// Catalogue record, queue entries and sections of the book in every language.
int bookRows(KestrovaDB &db, int id)
{
    // The result is only good for asking whether anything is there: 0 means no trace of the book
    // in these tables, and a larger sum does not say which table has it.
    int rows = count(db, QStringLiteral("SELECT COUNT(*) FROM BookBase WHERE id=%1").arg(id))
             + count(db, QStringLiteral("SELECT COUNT(*) FROM BFLC WHERE id=%1").arg(id));
    for (const KC::Language language : {KC::English, KC::Russian, KC::Sanskrit}) {
        rows += count(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id=%2").arg(bfiTable(language)).arg(id))
              + count(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE bookId=%2").arg(sectionsTable(language)).arg(id));
    }
    return rows;
}

} // namespace

// Most tests follow one path: zipOf builds an archive, process hands it to a saver, which buffers
// the book, and saveBufferedBooks writes the batch. The results are then read from the database,
// the log and the lists that the saver's callbacks fill. Each test function and data row gets a
// new library, event object and word-by-word index; only the sample library is shared.
class TestDatabaseBooksSaver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void archiveBecomesOneBufferedBook_data();
    void archiveBecomesOneBufferedBook();
    void hostileArchivesFailAndWriteNothing_data();
    void hostileArchivesFailAndWriteNothing();
    void standInFaultyArchivesFail_data();
    void standInFaultyArchivesFail();
    void unknownElementsLoseNothingAfterThem();
    void writeStoresRowsQueuesAndPairs();
    void batchWrittenAfterFiftyBooksOrOneSecond();
    void favouritesFollowTheirSlugs();
    void failedWriteInsideOuterTransactionLeavesNoRow();
    void refusedBookKeepsNoOtherOut();
    void completeUpdateRefusesBufferedBooks();
    void addBookImportsAFile();

private:
    std::unique_ptr<DatabaseBooksSaver> makeSaver(const ArchiveLimits &limits = ArchiveLimits::bookArchive());
    void process(DatabaseBooksSaver &saver, const QByteArray &archive, int bookId);

    // Generated once and const, so one test cannot change it for another.
    std::shared_ptr<const SampleLibrary> m_sample;
    std::unique_ptr<ThreadLibrary> m_library;
    // ApplicationServices gets a plain pointer to this and to the word-by-word index; the fixture
    // owns both and withdraws the pointers before deleting them.
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<WordByWordIndex> m_wordByWordIndex;
    std::shared_ptr<KestrovaDB> m_db;
    // One number per call of the saver's first callback: how many books the batch stored.
    std::vector<int> m_savedCounts;
    // One list of book ids per call of the second callback, so its length also tells how many
    // batches were reported.
    std::vector<std::vector<int>> m_savedIds;
};

void TestDatabaseBooksSaver::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // A fixed seed makes the same three books on each run, so a failure can be repeated.
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 11;
    options.books = 3;
    m_sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
}

// Runs before each test function and each data row. The library is set up first because the
// thread's database is taken from it afterwards, and the event object and the index are registered
// before a saver exists.
void TestDatabaseBooksSaver::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());
    m_wordByWordIndex = std::make_unique<WordByWordIndex>();
    m_wordByWordIndex->init();
    ApplicationServices::setWordByWordIndex(m_wordByWordIndex.get());
    m_db = KestrovaDB::getThreadDB();
    // The test object lives through all tests, so the callback lists would otherwise carry over.
    m_savedCounts.clear();
    m_savedIds.clear();
}

// Undoes init in reverse, also after a failed test: the database handle goes before the library,
// and each registered pointer is withdrawn before its object is deleted.
void TestDatabaseBooksSaver::cleanup()
{
    m_db.reset();
    ApplicationServices::setWordByWordIndex(nullptr);
    m_wordByWordIndex.reset();
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    m_library.reset();
}

std::unique_ptr<DatabaseBooksSaver> TestDatabaseBooksSaver::makeSaver(const ArchiveLimits &limits)
{
    // The callbacks capture the fixture and append to its lists, so a saver must not outlive it;
    // the tests keep theirs as local variables.
    auto saver = std::make_unique<DatabaseBooksSaver>(
        m_db, [this](int n) { m_savedCounts.push_back(n); },
        [this](const std::vector<int> &ids) { m_savedIds.push_back(ids); }, limits);
    saver->init();
    return saver;
}

// QBuffer needs a changeable array, hence the copy. The zip is passed unopened, so errors in
// opening it come out of processBook, and exceptions go on to the caller. The declaration order
// makes the zip go before its buffer.
void TestDatabaseBooksSaver::process(DatabaseBooksSaver &saver, const QByteArray &archive, int bookId)
{
    QByteArray bytes = archive;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    saver.processBook(zip, bookId);
}

// A row with an error expects an exception with exactly that text and an empty buffer. The other
// rows expect book 12 to be buffered and stored in the listed languages.
void TestDatabaseBooksSaver::archiveBecomesOneBufferedBook_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("requested");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<int>>("languages"); // of the buffered book files, in archive order
    QTest::addColumn<QString>("warning");

    const QList<int> enRu{KC::English, KC::Russian};
    QTest::newRow("two languages") << bookEntries(12, {"en", "ru"}) << 12 << QString() << enRu << QString();
    // With 0 no particular book is asked for, so there is nothing to compare and the id 12 comes
    // from base.xml.
    QTest::newRow("requested as 0 takes the record's id")
        << bookEntries(12, {"en", "ru"}) << 0 << QString() << enRu << QString();
    // The record says 13 while 12 was requested, so the archive is refused as a whole.
    QTest::newRow("another book's record") << bookEntries(13) << 12
                                           << "Invalid book received(different identifiers)" << QList<int>() << QString();
    // Here the language in the file name is at fault; the next two rows have a good name and a bad
    // language inside.
    QTest::newRow("unknown language code")
        << Entries{{"base.xml", baseXml(12)}, {"book_xx.xml", bookXml("en", defaultSections())}} << 12
        << "Unknown book language: xx. File name: book_xx.xml" << QList<int>() << QString();
    // The book would be stored under its "language": one the program does not know names no tables.
    QTest::newRow("unknown language inside the book file")
        << Entries{{"base.xml", baseXml(12)}, {"book_en.xml", bookXml("de", defaultSections())}} << 12
        << "Unknown or missing book language in \"language\". File name: book_en.xml" << QList<int>() << QString();
    QTest::newRow("no language inside the book file")
        << Entries{{"base.xml", baseXml(12)}, {"book_en.xml", bookXml(QString(), defaultSections())}} << 12
        << "Unknown or missing book language in \"language\". File name: book_en.xml" << QList<int>() << QString();
    // The language is found in the name without an extension as well.
    QTest::newRow("book file name without a dot")
        << Entries{{"base.xml", baseXml(12)}, {"book_en", bookXml("en", defaultSections())}} << 12 << QString()
        << QList<int>{KC::English} << QString();
    // Without any book file the record alone is still a book that can be buffered and saved.
    QTest::newRow("only the record") << Entries{{"base.xml", baseXml(12)}} << 12 << QString() << QList<int>()
                                     << QString();
    // base2.xml is taken as a record too. It replaces the first one, so 12 matches the request
    // although 13 came before it.
    QTest::newRow("the last record counts")
        << Entries{{"base.xml", baseXml(13)}, {"base2.xml", baseXml(12)}} << 12 << QString() << QList<int>() << QString();
    // The folder makes the last name unknown, so its content, which is no XML, does no harm: it is
    // logged by name and the book is still accepted.
    QTest::newRow("other names only logged")
        << Entries{{"readme.txt", "hello"}, {"base.xml", baseXml(12)}, {"x/book_ru.xml", "not xml"}} << 12
        << QString() << QList<int>() << "Unknown file in archive. File name: x/book_ru.xml";
    QTest::newRow("record inside a folder") << Entries{{"x/base.xml", baseXml(12)}} << 12
                                            << "base.xml not found in archive" << QList<int>() << QString();
    QTest::newRow("empty archive") << Entries() << 12 << "Open zip error. Error code: -1000" << QList<int>() << QString();
}

void TestDatabaseBooksSaver::archiveBecomesOneBufferedBook()
{
    QFETCH(Entries, entries);
    QFETCH(int, requested);
    QFETCH(QString, error);
    QFETCH(QList<int>, languages);
    QFETCH(QString, warning);

    // Created before the saver, so it catches what is logged while the archive is read.
    MessageLog log;
    auto saver = makeSaver();
    const QByteArray archive = zipOf(entries);
    QVERIFY(!archive.isEmpty());
    try {
        process(*saver, archive, requested);
        // Reached when nothing was thrown; in a row that expects an error this fails and prints
        // that error.
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
        QVERIFY(saver->empty());
        return;
    }
    // The count is of books, not of language files: an archive with two languages is one.
    QCOMPARE(saver->bufferedBooksCount(), 1);
    // Also holds for the row that requested 0, as the id is then taken from the record.
    QVERIFY(saver->isBookBuffered(12));
    QVERIFY(!saver->isBookBuffered(13));
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);

    saver->saveBufferedBooks();
    // One save of one book must bring exactly one report with one id.
    QCOMPARE(m_savedIds, std::vector<std::vector<int>>{{12}});
    for (const int language : languages) {
        const std::shared_ptr<Book> book = m_db->selectBook(12, KC::Language(language));
        QVERIFY(book);
        QCOMPARE(book->id(), 12);
        // defaultSections gives two sections to each book file.
        QCOMPARE(book->sections.size(), size_t(2));
    }
}

// Each row passes its own limits, so a case about something else uses the real caps and cannot
// fail because of size. The error column is only the beginning of the message.
void TestDatabaseBooksSaver::hostileArchivesFailAndWriteNothing_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint64>("entryLimit");
    QTest::addColumn<qint64>("totalLimit");
    QTest::addColumn<QString>("error");

    const qint64 entryCap = ArchiveLimits::bookArchive().entryBytes;
    const qint64 totalCap = ArchiveLimits::bookArchive().totalBytes;
    const QByteArray book = bookXml("en", defaultSections());

    // Names are matched, never used as paths; a link is only its stored bytes.
    QTest::newRow("parent and absolute names")
        << zipOf({{"../base.xml", baseXml(12)}, {"/base.xml", baseXml(12)}, {"/etc/book_en.xml", book}}) << entryCap
        << totalCap << "base.xml not found in archive";
    // The stored bytes are the path of a file that exists. 0120777 is the Unix mode of a symbolic
    // link, moved into the upper half of the attributes. What gets parsed is the path, and that is
    // not XML.
    const QByteArray target = QFile::encodeName(QFINDTESTDATA("tst_databasebookssaver.cpp"));
    QTest::newRow("symlink entry")
        << zipOf({{"base.xml", baseXml(12)}, {"book_en.xml", target, 0120777u << 16}}) << entryCap << totalCap
        << "XML parse error";

    // Small limits stand for the real ones, which the large entry only has to pass.
    QTest::newRow("entry over the limit") << zipOf({{"base.xml", baseXml(12)}, {"book_en.xml", book}})
                                          << qint64(baseXml(12).size()) << totalCap
                                          << "Archive entry too large: book_en.xml";
    // The book alone would fit into its own size plus 100 bytes, but base.xml is longer than 100
    // and has already used part of the total.
    QTest::newRow("entries over the total")
        << zipOf({{"base.xml", baseXml(12)}, {"book_en.xml", book}}) << entryCap << qint64(book.size() + 100)
        << "Archive entry too large: book_en.xml";
    // Four MiB of one letter pack into very little. The headers then claim 100 bytes, so the
    // declared size passes the limit of 1 MiB and the failure comes only when the entry is read.
    const QByteArray large(4 << 20, 'x');
    QTest::newRow("header hides the size")
        << patched(zipOf({{"base.xml", large}}), 22, 24, 100) << qint64(1 << 20) << totalCap
        << "Error read zip archive. Error code: -105";
    // Only the checksum is changed, at 14 in the local header and 16 in the central record; the
    // data itself is intact.
    QTest::newRow("wrong checksum") << patched(zipOf({{"base.xml", baseXml(12)}}), 14, 16, 0x12345678u) << entryCap
                                    << totalCap << "Error read zip archive. Error code: -105";
    // Ten references to a ten-letter entity would make an id of 100 characters. The declarations
    // are refused before that matters.
    const QByteArray entities = "<?xml version=\"1.0\"?><!DOCTYPE data [<!ENTITY a \"aaaaaaaaaa\">"
                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><data><id>&b;</id></data>";
    QTest::newRow("DTD declaring entities")
        << zipOf({{"base.xml", entities}}) << entryCap << totalCap
        << "XML parse error: DTD entity declarations are not accepted";
    // The text begins with the letters PK but has no zip records, so it already fails on opening.
    QTest::newRow("not an archive") << QByteArray("PK not a zip at all") << entryCap << totalCap << "Open zip error";
}

void TestDatabaseBooksSaver::hostileArchivesFailAndWriteNothing()
{
    QFETCH(QByteArray, archive);
    QFETCH(qint64, entryLimit);
    QFETCH(qint64, totalLimit);
    QFETCH(QString, error);

    // zipOf and patched report their own failure as an empty array, which would otherwise pass for
    // an archive that was refused.
    QVERIFY(!archive.isEmpty());
    auto saver = makeSaver({entryLimit, totalLimit});
    // Id 11 has as many digits as 12, so its base.xml has the same length and just fits the row
    // whose entry limit is the size of that file. An entry of exactly the limit is accepted.
    process(*saver, zipOf({{"base.xml", baseXml(11)}}), 11); // buffered before, kept after
    try {
        process(*saver, archive, 12);
        QFAIL("the archive was accepted");
    } catch (const Exception &e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
    }
    // The failed archive neither joined the buffer nor threw out what was there; the save below
    // then writes book 11 alone.
    QCOMPARE(saver->bufferedBooksCount(), 1);
    QVERIFY(!saver->isBookBuffered(12));
    saver->saveBufferedBooks();
    QCOMPARE(bookRows(*m_db, 12), 0);
    QVERIFY(bookRows(*m_db, 11) > 0);
}

void TestDatabaseBooksSaver::standInFaultyArchivesFail_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");

    QTest::newRow("truncated") << "truncate" << "Open zip error. Error code: ";
    QTest::newRow("garbled") << "garble" << "Error read zip archive. Error code: ";
    QTest::newRow("another book's id") << "wrong-id" << "Invalid book received(different identifiers)";
    // Without a fault the same path has to succeed, which shows that the other rows fail because
    // of their fault.
    QTest::newRow("as served") << QString() << QString();
}

void TestDatabaseBooksSaver::standInFaultyArchivesFail()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);

    const std::unique_ptr<LibraryService> service = kestrova::test::startStandIn(m_sample, kestrova::test::twoReaders());
    QVERIFY(service);
    const int bookId = m_sample->books().first().id;
    // The fault is bound to one book, giving a text such as "truncate,book=" followed by its id.
    if (!fault.isEmpty())
        service->addFault(QStringLiteral("%1,book=%2").arg(fault).arg(bookId));
    KestrovaAPI api(nullptr);
    api.setToken(kestrova::test::signInReader(api));
    KestrovaAPIResult *result = kestrova::test::waitFor(api, api.getBook(bookId));
    QVERIFY(result);
    const QByteArray archive = result->body();
    // The environment belongs to the whole process, so a variable left set would reach the tests
    // that follow.
    qunsetenv("KESTROVA_API_URL");
    QVERIFY(!archive.isEmpty());

    auto saver = makeSaver();
    try {
        process(*saver, archive, bookId);
        // Saving stays inside the try block, so the row without a fault is checked all the way to
        // the stored rows.
        saver->saveBufferedBooks();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(bookRows(*m_db, bookId) > 0);
    } catch (const Exception &e) {
        // Fails too when the row expected no error, and then shows the message that came.
        QVERIFY2(!error.isEmpty() && QString::fromUtf8(e.what()).startsWith(error), e.what());
        QVERIFY(saver->empty());
        QCOMPARE(bookRows(*m_db, bookId), 0);
    }
}

// A newer archive may carry elements this reader does not know; they are skipped whole.
void TestDatabaseBooksSaver::unknownElementsLoseNothingAfterThem()
{
    // The unknown element stands before the known ones and has an id of its own, 5, which must not
    // be taken for the book's 12.
    const QByteArray base = QByteArray(baseXml(12)).replace("<languages>", "<future><id>5</id></future><languages>");
    QByteArray book = bookXml("en", defaultSections());
    book.replace("<language>en</language>", "<language>en</language><future><name>x</name></future>");
    // This replaces every occurrence, so both parts get an unknown entity in front of the two
    // known ones.
    book.replace("<text>", "<verse><![CDATA[new]]></verse><text>");
    auto saver = makeSaver();
    process(*saver, zipOf({{"base.xml", base}, {"book_en.xml", book}}), 12);
    saver->saveBufferedBooks();

    const std::shared_ptr<BookBase> record = m_db->selectBookBase(12);
    QVERIFY(record);
    QCOMPARE(record->languages, std::vector<KC::Language>{KC::English});
    const std::shared_ptr<Book> stored = m_db->selectBook(12, KC::English);
    QVERIFY(stored);
    QCOMPARE(stored->sections.size(), size_t(2));
    QCOMPARE(stored->parts.size(), size_t(2));
    QCOMPARE(stored->parts[0]->entities.size(), size_t(2)); // text and word-by-word after the unknown one
}

void TestDatabaseBooksSaver::writeStoresRowsQueuesAndPairs()
{
    // The spies have to exist before the saver works, as a signal sent earlier would not be
    // recorded.
    QSignalSpy content(m_events.get(), &KestrovaEvents::bookContentChanged);
    QSignalSpy indexing(m_events.get(), &KestrovaEvents::booksForIndexingChanged);
    QSignalSpy covers(m_events.get(), &KestrovaEvents::booksForLoadCoversChanged);
    QSignalSpy bases(m_events.get(), &KestrovaEvents::booksBaseChanged);

    auto saver = makeSaver();
    process(*saver, zipOf(bookEntries(12, {"en", "ru"})), 12);
    // Book 14 has a record but no book files. It is queued by the languages its record names, and
    // it adds no word-by-word pairs. The code st stands for Sanskrit here.
    process(*saver, zipOf({{"base.xml", baseXml(14, {"ru", "st"})}}), 14);
    QCOMPARE(bookRows(*m_db, 12), 0); // within the second nothing is written
    saver->saveBufferedBooks();
    QVERIFY(saver->empty());
    QCOMPARE(m_savedCounts, std::vector<int>{2});
    // Both books go out in one batch, in the order in which they were processed.
    QCOMPARE(m_savedIds, (std::vector<std::vector<int>>{{12, 14}}));

    // Counts the queue entries with action 1 in one language's table; exactly one is expected for
    // each language of the record.
    const auto queued = [this](KC::Language language, int id) {
        return count(*m_db,
                     QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id=%2 AND action=1").arg(bfiTable(language)).arg(id));
    };
    QCOMPARE(queued(KC::English, 12), 1);
    QCOMPARE(queued(KC::Russian, 12), 1);
    // The record of book 12 names English and Russian only.
    QCOMPARE(queued(KC::Sanskrit, 12), 0);
    QCOMPARE(queued(KC::Russian, 14), 1);
    QCOMPARE(queued(KC::Sanskrit, 14), 1);
    // The cover queue has no language: one row per book, even for two languages.
    QCOMPARE(count(*m_db, "SELECT COUNT(*) FROM BFLC WHERE id IN (12, 14)"), 2);

    // The pairs are committed with the batch, before the update ends.
    const Lucene::IndexReaderPtr reader = kestrova::test::openCommitted(WordByWordIndex::getIndexDir());
    QCOMPARE(reader->numDocs(), 8); // two pairs in each of two sections of two languages
    reader->close();
    // The signals checked below are awaited only after this call, which needs an empty buffer.
    saver->completeUpdate();

    // Runs the event loop until both signals are in; the lists compared after it rely on that
    // wait.
    QTRY_COMPARE(bases.size(), 2);
    QCOMPARE(bases.at(0).at(0).value<KC::Language>(), KC::English);
    QCOMPARE(bases.at(1).at(0).value<KC::Language>(), KC::Russian);
    // One signal per book and not per language, although book 12 came in two.
    QCOMPARE(content.size(), 2);
    QCOMPARE(content.at(0).at(0).toInt(), 12);
    QCOMPARE(content.at(1).at(0).toInt(), 14);
    // These two announce the queues as a whole, so one signal each is enough for the batch.
    QCOMPARE(indexing.size(), 1);
    QCOMPARE(covers.size(), 1);
}

void TestDatabaseBooksSaver::batchWrittenAfterFiftyBooksOrOneSecond()
{
    // The saver's clock moves only when the test says so: however long the books take to read, they are read
    // within the second until then.
    qint64 now = 0;
    auto saver = makeSaver();
    // The lambda refers to now, which is declared before the saver and so outlives it.
    saver->setClock([&now] { return now; });
    for (int id = 1001; id <= 1050; ++id)
        process(*saver, zipOf({{"base.xml", baseXml(id)}}), id);
    // Fifty books still wait. It is the next one that sets off the write, and it is written with
    // them, which makes 51.
    QCOMPARE(saver->bufferedBooksCount(), 50);
    QVERIFY(m_savedIds.empty());
    QCOMPARE(count(*m_db, "SELECT COUNT(*) FROM BookBase WHERE id > 1000"), 0);
    process(*saver, zipOf({{"base.xml", baseXml(1051)}}), 1051);
    QVERIFY(saver->empty());
    QCOMPARE(m_savedIds.size(), size_t(1));
    QCOMPARE(m_savedIds.front().size(), size_t(51));
    QCOMPARE(count(*m_db, "SELECT COUNT(*) FROM BookBase WHERE id > 1000"), 51);

    // The clock starts with the first book of an empty buffer; a book a second later takes all with it.
    now += 5000;
    // Five seconds have passed since the first batch, yet this book only starts a new one: an
    // empty buffer has no age.
    process(*saver, zipOf({{"base.xml", baseXml(1052)}}), 1052);
    process(*saver, zipOf({{"base.xml", baseXml(1053)}}), 1053);
    QCOMPARE(saver->bufferedBooksCount(), 2);
    now += 1000;
    // The clock stands at 6000, exactly 1000 after book 1052. The limit has to be exceeded, so
    // nothing is written yet; at 6001 the next book takes all four with it.
    process(*saver, zipOf({{"base.xml", baseXml(1054)}}), 1054);
    QCOMPARE(saver->bufferedBooksCount(), 3);
    now += 1;
    process(*saver, zipOf({{"base.xml", baseXml(1055)}}), 1055);
    QVERIFY(saver->empty());
    QCOMPARE(m_savedIds.back(), (std::vector<int>{1052, 1053, 1054, 1055}));
}

// A favourite keeps a section's slug together with its code and index. When a new version of the
// book is saved, code and index are looked up again by slug, and both ends of the selection have
// to be found for either to be kept.
void TestDatabaseBooksSaver::favouritesFollowTheirSlugs()
{
    auto saver = makeSaver();
    process(*saver, zipOf(bookEntries(12)), 12);
    saver->saveBufferedBooks();

    // The code "old" and the index 7 match no section, so a position that was left alone can be
    // told from one that was found again or cleared.
    const auto favourite = [this](const QString &uuid, const QString &startSlug, const QString &endSlug) {
        Favorite favorite;
        favorite.setUuid(QUuid(uuid));
        favorite.setBookId(12);
        favorite.setLanguage(KC::English);
        favorite.startSelectedPosition().setSectionSlug(startSlug);
        favorite.startSelectedPosition().setSectionCode(QStringLiteral("old"));
        favorite.startSelectedPosition().setSectionIndex(7);
        favorite.endSelectedPosition().setSectionSlug(endSlug);
        favorite.endSelectedPosition().setSectionCode(QStringLiteral("old"));
        favorite.endSelectedPosition().setSectionIndex(7);
        m_db->insertFavorite(favorite);
        return favorite.uuid();
    };
    const QUuid across = favourite("{00000000-0000-0000-0000-000000000001}", "one", "three");
    // Only the start is missing from the new version; the end, three, exists there.
    const QUuid lost = favourite("{00000000-0000-0000-0000-000000000002}", "gone", "three");
    const QUuid twice = favourite("{00000000-0000-0000-0000-000000000003}", "dup", "dup");

    // The new version renumbers its sections and names one slug twice.
    MessageLog log;
    // The order is changed as well: three is now first, with index 0, and one second, with index
    // 1. In favourites the index counts from 0, unlike in the book file.
    const QList<SectionEntry> sections{{"n-a", "three"}, {"n-b", "one"}, {"n-c", "dup"}, {"n-d", "dup"}};
    process(*saver, zipOf({{"base.xml", baseXml(12)}, {"book_en.xml", bookXml("en", sections)}}), 12);
    saver->saveBufferedBooks();

    // Writes a position as code@index, with a dash for an absent index, so a cleared position
    // reads "@-".
    const auto position = [this](const QUuid &uuid, bool start) {
        const std::shared_ptr<Favorite> stored = m_db->selectFavorite(uuid, {});
        const SelectedPosition &p = start ? stored->startSelectedPosition() : stored->endSelectedPosition();
        return QStringLiteral("%1@%2").arg(p.sectionCode(), p.sectionIndex() ? QString::number(*p.sectionIndex())
                                                                               : QStringLiteral("-"));
    };
    // one is now n-b at index 1, and three is n-a at index 0.
    QCOMPARE(position(across, true), u"n-b@1"_qs);
    QCOMPARE(position(across, false), u"n-a@0"_qs);
    QCOMPARE(position(lost, true), u"@-"_qs);
    // three could be found, but the end is cleared along with the lost start, so no half-valid
    // selection remains.
    QCOMPARE(position(lost, false), u"@-"_qs);
    // A slug that two sections share does not say which is meant, so it counts as not found.
    QCOMPARE(position(twice, true), u"@-"_qs);
    QCOMPARE(position(twice, false), u"@-"_qs);
    QCOMPARE(log.count(QtWarningMsg, "Restore favorite section codes failed. favorite uuid: " + lost.toString()), 1);
    QCOMPARE(log.count(QtWarningMsg, "Restore favorites section codes error: slugs duplicate found! bookId=12 slug='dup'"),
             1);
    // The favourite still belongs to the same book: only its positions were rewritten.
    QCOMPARE(m_db->selectFavorite(across, {})->bookId(), 12);
}

// The save runs inside a transaction of the caller. Its failure must undo its own rows, already
// inserted when the cover queue refuses, and leave the caller's work and its commit intact.
void TestDatabaseBooksSaver::failedWriteInsideOuterTransactionLeavesNoRow()
{
    auto saver = makeSaver();
    process(*saver, zipOf(bookEntries(12, {"en", "ru"})), 12);
    // The cover queue refuses the batch after its book rows went in.
    m_db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON BFLC BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END"));
    MessageLog log;
    {
        DBTransaction outer(m_db);
        // Marks the outer transaction's own work, which has to survive the failed save and be
        // there after the commit.
        m_db->setSettingsValue(QStringLiteral("Outer"), 1);
        QVERIFY_THROWS_EXCEPTION(std::exception, saver->saveBufferedBooks());
        outer.commit();
    }
    // The failed batch is dropped, not kept for another attempt, and no book is reported as saved.
    QVERIFY(saver->empty());
    QVERIFY(m_savedIds.empty());
    QCOMPARE(log.count(QtWarningMsg, "Save buffered books error: "), 1);
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("Outer")).toInt(), 1);
    QCOMPARE(bookRows(*m_db, 12), 0);
}

// Book 13 holds one section code twice, which the library refuses: the batch is written again a book at a
// time, the others are stored and reported, and the refusal names book 13 alone, logged once.
void TestDatabaseBooksSaver::refusedBookKeepsNoOtherOut()
{
    auto saver = makeSaver();
    // Good books stand on both sides of the refused one, so the test shows that neither those
    // before it nor those after it are lost.
    process(*saver, zipOf(bookEntries(12, {"en", "ru"})), 12);
    // The two sections differ in slug only; the code they share breaks the rule that codes are
    // unique.
    const QList<SectionEntry> twice{{QStringLiteral("b13-1"), QStringLiteral("one")},
                                    {QStringLiteral("b13-1"), QStringLiteral("two")}};
    process(*saver,
            zipOf({{QStringLiteral("base.xml"), baseXml(13)}, {QStringLiteral("book_en.xml"), bookXml("en", twice)}}),
            13);
    process(*saver, zipOf(bookEntries(14)), 14);
    QCOMPARE(saver->bufferedBooksCount(), 3);

    MessageLog log;
    std::vector<BooksRefused::Refusal> refusals;
    try {
        saver->saveBufferedBooks();
        QFAIL("the refused book is not reported");
    } catch (const BooksRefused &refused) {
        // The exception is gone once the handler ends, so its list is copied out and checked
        // afterwards.
        refusals = refused.refusals();
    }
    QCOMPARE(refusals.size(), size_t(1));
    QCOMPARE(refusals.front().bookId, 13);
    QVERIFY2(refusals.front().error.contains(u"UNIQUE constraint failed"_qs), qUtf8Printable(refusals.front().error));
    // This line repeats the database's text, so the search for the constraint message finds it as
    // well; the check that follows subtracts it. Two hits less one leave the database's single
    // report.
    QCOMPARE(log.count(QtWarningMsg, "Save buffered books error: book 13: "), 1);
    // The database's own report of the refused statement, once as well: the batch stopped at it first.
    QCOMPARE(log.count(QtWarningMsg, "UNIQUE constraint failed")
                 - log.count(QtWarningMsg, "Save buffered books error: book 13: "),
             1);

    QVERIFY(saver->empty());
    // Though the books were written one at a time, they are reported in a single call, with a
    // count of 2.
    QCOMPARE(m_savedIds, (std::vector<std::vector<int>>{{12, 14}}));
    QCOMPARE(m_savedCounts, std::vector<int>{2});
    QVERIFY(m_db->selectBook(12, KC::Russian));
    QVERIFY(m_db->selectBook(14, KC::English));
    QCOMPARE(bookRows(*m_db, 13), 0);
    QVERIFY(bookRows(*m_db, 14) > 0);
}

// Finishing an update with books still in the buffer throws, and nothing is written on the way.
// Destroying the saver does not save them either: it logs a warning and they are lost, so
// saveBufferedBooks has to come first.
void TestDatabaseBooksSaver::completeUpdateRefusesBufferedBooks()
{
    auto saver = makeSaver();
    process(*saver, zipOf(bookEntries(12)), 12);
    QVERIFY_THROWS_EXCEPTION(Exception, saver->completeUpdate());
    MessageLog log;
    // The saver is destroyed by hand so that its warning falls within the life of the log.
    saver.reset();
    QCOMPARE(log.count(QtWarningMsg, "DatabaseBooksSaver: has buffered data"), 1);
    QCOMPARE(bookRows(*m_db, 12), 0);
}

// The static call does reading and saving in one step, from a path and without a saver of the
// caller's. Its rows are visible through m_db right away.
void TestDatabaseBooksSaver::addBookImportsAFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("book.zip")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(zipOf(bookEntries(12, {"en", "ru"})));
    // Closing flushes the bytes to disk; before that the import could read a file that is cut off.
    file.close();
    DatabaseBooksSaver::addBook(file.fileName());
    QVERIFY(m_db->selectBook(12, KC::Russian));
    QVERIFY(bookRows(*m_db, 12) > 0);
}

// The class is declared in a .cpp file, so the moc output follows here as well, after the full
// declaration.
KESTROVA_TEST_MAIN(TestDatabaseBooksSaver)
#include "tst_databasebookssaver.moc"
