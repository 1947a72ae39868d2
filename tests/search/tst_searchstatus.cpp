/*
 * Checks the fingerprint that BookLibrarySnapshot::capture computes from a library database and
 * the verdict SearchStatus::isLibraryCurrent gives with it. The fingerprint tests work on
 * databases in their own temporary directories, mostly copies of one fixture file written once at
 * the start, so a change made by one row can't reach the next. Their data tables carry functions
 * that alter the open database between or before captures. The status tests use the library of the
 * current thread instead, with small subclasses that let a row choose the search type.
 */
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "database/KestrovaDB.h"
#include "search/BookLibrarySnapshot.h"
#include "search/SearchSettings.h"
#include "search/SearchStatus.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

namespace {

using KC = KestrovaConstants;
using Change = std::function<void(KestrovaDB &)>;

// The language is fixed to Russian, and currentUntilTheLibraryChanges() expects the status to
// report it.
class KindSettings : public SearchSettings
{
public:
    explicit KindSettings(KC::SearchType type)
        : SearchSettings(KC::Russian)
        , m_type(type)
    {
    }
    KC::SearchType searchType() const override { return m_type; }

private:
    KC::SearchType m_type;
};

class KindStatus : public SearchStatus
{
public:
    using SearchStatus::SearchStatus;
    KC::SearchType searchType() const override
    {
        // The "no request" row builds a status with null settings, hence the check. While the
        // SearchStatus constructor runs, this override is not yet in effect, so a type needed
        // there can't come through it.
        return settings ? settings->searchType() : KC::InvalidSearchType;
    }
};

// Adds one BookBase row and one BookInfo row per language: id 9 with {1, 2} goes into BookBase,
// BookInfo1 and BookInfo2. An empty list would leave a book without a language record.
void addBook(KestrovaDB &db, qint64 id, const QList<int> &languages)
{
    db.exec(QStringLiteral("INSERT INTO BookBase(id, slug) VALUES(%1, 'book-%1')").arg(id));
    for (const int language : languages)
        db.exec(QStringLiteral("INSERT INTO BookInfo%1(id, name) VALUES(%2, 'Book %2')").arg(language).arg(id));
}

// The fingerprint's byte stream written out by hand: big-endian lengths and numbers, strings as UTF-16.
class Stream
{
public:
    // The length goes first, so neighbouring fields can't run into each other: the 17 bytes of
    // "active-library-v1" follow 00 00 00 11.
    Stream &bytes(const QByteArray &value)
    {
        number<quint32>(quint32(value.size()));
        m_data += value;
        return *this;
    }
    Stream &text(const QString &value)
    {
        number<quint32>(quint32(value.size() * 2));
        for (const QChar c : value)
            number<quint16>(c.unicode());
        return *this;
    }
    // T decides the width written, so callers name it: number<qint8>(1) adds one byte, while a
    // bare 1 would be deduced as int and add four.
    template<typename T> Stream &number(T value)
    {
        const T big = qToBigEndian(value);
        m_data.append(reinterpret_cast<const char *>(&big), sizeof big);
        return *this;
    }
    QByteArray digest() const { return QCryptographicHash::hash(m_data, QCryptographicHash::Sha256); }

private:
    QByteArray m_data;
};

} // namespace

// Lets a Change travel through the QVariant cells of the test tables. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Change)

// The fingerprint of the library a search ran against, and whether a result still matches the library.
class TestSearchStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fingerprintFollowsTheBooks_data();
    void fingerprintFollowsTheBooks();
    void fingerprintOfAnotherFile();
    void noFingerprint_data();
    void noFingerprint();
    void fingerprintIsTheHashOfItsStream();
    void currencyWithoutALibrary_data();
    void currencyWithoutALibrary();
    void currentUntilTheLibraryChanges_data();
    void currentUntilTheLibraryChanges();

private:
    // Lives as long as the test object, which keeps the source file in place for every copy.
    QTemporaryDir m_dir;
    QString m_source;
};

void TestSearchStatus::initTestCase()
{
    KestrovaText::initTextTables();
    m_source = m_dir.filePath("source.db");
    LibraryFixture::createFile(m_source);
}

void TestSearchStatus::fingerprintFollowsTheBooks_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("changes");
    QTest::newRow("book added") << Change([](KestrovaDB &db) { addBook(db, 200, {2}); }) << true;
    QTest::newRow("book removed") << Change([](KestrovaDB &db) {
        db.exec("DELETE FROM BookInfo1 WHERE id=103");
        db.exec("DELETE FROM BookBase WHERE id=103");
    }) << true;
    // The number of books and languages stays the same here; only the id differs, so the
    // fingerprint must cover the ids themselves.
    QTest::newRow("re-imported under a new id") << Change([](KestrovaDB &db) {
        db.exec("UPDATE BookBase SET id=104 WHERE id=103");
        db.exec("UPDATE BookInfo1 SET id=104 WHERE id=103");
    }) << true;
    // BookBase is untouched: a further language of a known book is enough to change the
    // fingerprint.
    QTest::newRow("another language") << Change([](KestrovaDB &db) {
        db.exec("INSERT INTO BookInfo2(id, name) VALUES(103, 'Статья')");
    }) << true;
    QTest::newRow("another owner") << Change([](KestrovaDB &db) {
        db.setSettingsValue("DBOwned", "other@example.org");
    }) << true;
    QTest::newRow("language record without its book") << Change([](KestrovaDB &db) {
        db.exec("INSERT INTO BookInfo3(id, name) VALUES(500, 'Orphan')");
    }) << false;
    QTest::newRow("other tables") << Change([](KestrovaDB &db) { db.exec("DELETE FROM Favorites"); }) << false;
}

void TestSearchStatus::fingerprintFollowsTheBooks()
{
    QFETCH(Change, change);
    QFETCH(bool, changes);
    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_source, dir.path());
    const QByteArray before = BookLibrarySnapshot::capture(db->sqlDatabase());
    QCOMPARE(before.size(), 32);
    // Capturing twice without a change must agree, or a difference after the change would prove
    // nothing.
    QCOMPARE(BookLibrarySnapshot::capture(db->sqlDatabase()), before);
    change(*db);
    const QByteArray after = BookLibrarySnapshot::capture(db->sqlDatabase());
    // A failed capture is empty and would also differ from before, so the size is checked before
    // the comparison.
    QCOMPARE(after.size(), 32);
    QCOMPARE(after != before, changes);
}

void TestSearchStatus::fingerprintOfAnotherFile()
{
    QTemporaryDir first, second;
    // The temporary shared pointer lives to the end of the full expression, so the database stays
    // open during the capture.
    const QByteArray one = BookLibrarySnapshot::capture(LibraryFixture::openCopy(m_source, first.path())->sqlDatabase());
    const QByteArray two = BookLibrarySnapshot::capture(LibraryFixture::openCopy(m_source, second.path())->sqlDatabase());
    QCOMPARE(one.size(), 32);
    QCOMPARE(two.size(), 32);
    // The copies hold the same books and owner; the file path in the stream sets them apart.
    QVERIFY(one != two);

    // A library without books still has its owner row.
    const auto empty = std::make_shared<KestrovaDB>();
    empty->open(first.filePath("empty.db"), 1000, QStringLiteral("WAL"));
    empty->init();
    QCOMPARE(BookLibrarySnapshot::capture(empty->sqlDatabase()).size(), 32);
}

void TestSearchStatus::noFingerprint_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("book id 0") << Change([](KestrovaDB &db) { addBook(db, 0, {1}); });
    // One above 2147483647, the largest signed 32-bit value; with the row for 0 this tests just
    // outside both ends of the positive range.
    QTest::newRow("book id 2147483648") << Change([](KestrovaDB &db) { addBook(db, 2147483648LL, {3}); });
    QTest::newRow("negative book id") << Change([](KestrovaDB &db) { addBook(db, -5, {2}); });
    QTest::newRow("closed connection") << Change([](KestrovaDB &db) { db.close(); });
    // Losing the table of a single language is enough to get no fingerprint.
    QTest::newRow("no book tables") << Change([](KestrovaDB &db) { db.exec("DROP TABLE BookInfo2"); });
}

void TestSearchStatus::noFingerprint()
{
    QFETCH(Change, change);
    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_source, dir.path());
    change(*db);
    QCOMPARE(BookLibrarySnapshot::capture(db->sqlDatabase()), QByteArray());
    QCOMPARE(BookLibrarySnapshot::capture(QSqlDatabase()), QByteArray());
}

void TestSearchStatus::fingerprintIsTheHashOfItsStream()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two-books.db");
    const auto db = std::make_shared<KestrovaDB>();
    db->open(path, 1000, QStringLiteral("WAL"));
    db->init();
    db->setSettingsValue("DBOwned", "reader@example.org");
    // Book 9 goes in before book 5, so the expected order below can't come from insertion order.
    addBook(*db, 9, {1, 2});
    addBook(*db, 5, {2});

    Stream expected;
    expected.bytes("active-library-v1").text(QFileInfo(path).absoluteFilePath());
    // The owner is written as a record with language 0 and id 0, ahead of the books.
    expected.number<qint8>(0).number<qint64>(0).text("reader@example.org");
    // One record per language and book, sorted by language and then id: (1, 9), (2, 5), (2, 9).
    expected.number<qint8>(1).number<qint64>(9);
    expected.number<qint8>(2).number<qint64>(5);
    expected.number<qint8>(2).number<qint64>(9);
    QCOMPARE(BookLibrarySnapshot::capture(db->sqlDatabase()), expected.digest());
}

void TestSearchStatus::currencyWithoutALibrary_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("current");
    QTest::newRow("no request") << int(KC::InvalidSearchType) << false;
    QTest::newRow("full text") << int(KC::FullText) << false;
    QTest::newRow("word by word") << int(KC::WordByWord) << false;
    QTest::newRow("glossary") << int(KC::GlossarySearch) << true;
    QTest::newRow("favourites") << int(KC::FavoritesSearch) << true;
}

// A thread without a library takes no fingerprint: searches of the library count as stale, the others
// never go stale.
void TestSearchStatus::currencyWithoutALibrary()
{
    QFETCH(int, type);
    QFETCH(bool, current);
    std::shared_ptr<const SearchSettings> settings;
    if (type != KC::InvalidSearchType)
        settings = std::make_shared<KindSettings>(KC::SearchType(type));
    // Must be registered before the status exists. Qt Test fails a row whose announced message
    // never arrives, so this also proves that the warning is given.
    if (type == KC::FullText || type == KC::WordByWord)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SearchStatus: no library fingerprint"));
    const KindStatus status(settings);
    QVERIFY(status.librarySnapshot.isEmpty());
    QCOMPARE(status.isLibraryCurrent(), current);
    QCOMPARE(status.searchId, 0);
    QVERIFY(status.results.expired());
}

void TestSearchStatus::currentUntilTheLibraryChanges_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("full text") << int(KC::FullText);
    QTest::newRow("word by word") << int(KC::WordByWord);
}

void TestSearchStatus::currentUntilTheLibraryChanges()
{
    QFETCH(int, type);
    // Comes before the status, whose snapshot is compared with this library's, and outlives it by
    // being declared first.
    const ThreadLibrary library;
    const KindStatus status(std::make_shared<KindSettings>(KC::SearchType(type)));
    QCOMPARE(status.language(), KC::Russian);
    QCOMPARE(status.librarySnapshot, BookLibrarySnapshot::capture(KestrovaDB::getThreadDB()->sqlDatabase()));
    QVERIFY(status.isLibraryCurrent());
    addBook(*KestrovaDB::getThreadDB(), 300, {1});
    // The same object answered true a moment ago: the stored snapshot stays, and the library is
    // read anew for each answer.
    QVERIFY(!status.isLibraryCurrent());
    // The glossary searches of the same library stay current.
    QVERIFY(KindStatus(std::make_shared<KindSettings>(KC::GlossarySearch)).isLibraryCurrent());
}

KESTROVA_TEST_MAIN(TestSearchStatus)

#include "tst_searchstatus.moc"
