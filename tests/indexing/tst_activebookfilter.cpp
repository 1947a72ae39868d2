// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "indexing/ActiveBookFilter.h"
#include "indexing/IndexFieldNames.h"

#include "LibraryFixture.h"
#include "common/TestMain.h"

#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

namespace {

using Change = std::function<void(KestrovaDB &)>;

// Two documents of book 100, one of each other book of the library, one of a book the library never had,
// and one without a book id whose other fields hold book ids. Every document is named by its field "n".
const QStringList g_documents({"100a", "100b", "101", "102", "103", "999", "none"});

// Holds g_documents in RAM with a read-only reader open on them for the object's life. The reader
// is public so that a test can give it to a searcher, and the destructor closes it, so the index
// must outlive whatever reads through it.
class MemoryIndex
{
public:
    // Written in two commits, so the reader sees more than one segment.
    explicit MemoryIndex(const QStringList &deleted = {})
        : m_directory(Lucene::newLucene<Lucene::RAMDirectory>())
    {
        // The analyzer has no effect here: each field below is added unanalysed, so an id such as
        // "100" is indexed as one exact term.
        const Lucene::IndexWriterPtr writer = Lucene::newLucene<Lucene::IndexWriter>(
            m_directory, Lucene::newLucene<Lucene::WhitespaceAnalyzer>(), true,
            Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
        // Documents are numbered in the order they are added, which is why admitted() can be
        // compared with a list in the order of g_documents.
        for (const QString &name : g_documents) {
            const Lucene::DocumentPtr document = Lucene::newLucene<Lucene::Document>();
            document->add(Lucene::newLucene<Lucene::Field>(L"n", name.toStdWString(), Lucene::Field::STORE_YES,
                                                           Lucene::Field::INDEX_NOT_ANALYZED));
            // This document has no "bid", but it has 101 in "a" and 100 in "c". Lucene sorts terms
            // by field and then by text, so these two fields lie just before and just after "bid".
            // A filter that strays out of its own field while walking the terms would admit
            // "none".
            if (name == QLatin1String("none")) {
                document->add(Lucene::newLucene<Lucene::Field>(L"a", L"101", Lucene::Field::STORE_NO,
                                                               Lucene::Field::INDEX_NOT_ANALYZED));
                document->add(Lucene::newLucene<Lucene::Field>(L"c", L"100", Lucene::Field::STORE_NO,
                                                               Lucene::Field::INDEX_NOT_ANALYZED));
            } else {
                // The first three characters are the book id: "100a" and "100b" both give "100",
                // so one term leads to two documents.
                document->add(Lucene::newLucene<Lucene::Field>(BookFieldName::bookId, name.left(3).toStdWString(),
                                                               Lucene::Field::STORE_YES,
                                                               Lucene::Field::INDEX_NOT_ANALYZED));
            }
            writer->addDocument(document);
            // Three documents go into the first segment and the remaining four into the second,
            // where local numbering starts again at 0.
            if (name == QLatin1String("101"))
                writer->commit();
        }
        // Deleting by name rather than by book id can remove "100a" while "100b" stays, although
        // both belong to book 100.
        for (const QString &name : deleted)
            writer->deleteDocuments(Lucene::newLucene<Lucene::Term>(L"n", name.toStdWString()));
        writer->close();
        // Opened after close() has committed, so the second batch and the deletions are visible to
        // the reader.
        reader = Lucene::IndexReader::open(m_directory, true);
    }

    ~MemoryIndex() { reader->close(); }

    // The names of the documents the filter admits.
    QStringList admitted(const boost::shared_ptr<Lucene::Filter> &filter) const
    {
        // Asks the filter about the whole index at once, in ascending document order. The set and
        // its iterator are used unchecked, so a filter that admits nothing still has to return an
        // empty set with an iterator.
        QStringList names;
        const Lucene::DocIdSetIteratorPtr it = filter->getDocIdSet(reader)->iterator();
        for (int doc = it->nextDoc(); doc != Lucene::DocIdSetIterator::NO_MORE_DOCS; doc = it->nextDoc())
            names << QString::fromStdWString(reader->document(doc)->get(L"n"));
        return names;
    }

    Lucene::IndexReaderPtr reader;

private:
    Lucene::RAMDirectoryPtr m_directory;
};

// A book belongs to a language when it has a row in BookBase and one in that language's BookInfo
// table, so both are written. For example, id 500 and language 2 add 'book-500' to BookBase and
// 'Book 500' to BookInfo2. The id is 64 bits wide so that a test can store one that does not fit
// an int.
void addBook(KestrovaDB &db, qint64 id, int language)
{
    db.exec(QStringLiteral("INSERT INTO BookBase(id, slug) VALUES(%1, 'book-%1')").arg(id));
    db.exec(QStringLiteral("INSERT INTO BookInfo%1(id, name) VALUES(%2, 'Book %2')").arg(language).arg(id));
}

// Turns the outcome of a call into text that QCOMPARE can check: the message of a
// std::runtime_error, or an empty string when nothing was thrown. A missing refusal therefore
// fails the comparison with the expected message.
QString refusal(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Lets a Change travel through the test data table, as addColumn and QFETCH need a known metatype.
// The macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Change)

// The filter that lets a search see only the books the library holds in the searched language.
class TestActiveBookFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void admitsTheBooksOfTheLanguage_data();
    void admitsTheBooksOfTheLanguage();
    void filtersASearch();
    void refusedBeforeAnyQuery_data();
    void refusedBeforeAnyQuery();
    void refusedOnTheLibrary_data();
    void refusedOnTheLibrary();

private:
    // Lives as long as the test object, so the source library is there for all the tests.
    QTemporaryDir m_dir;
    QString m_source;
};

// Builds the source library once. The tests open it through openCopy, each in a temporary
// directory of its own, because many rows delete books or drop tables and the next row expects the
// full library.
void TestActiveBookFilter::initTestCase()
{
    KestrovaText::initTextTables();
    m_source = m_dir.filePath("source.db");
    LibraryFixture::createFile(m_source);
}

// Read together, the first three rows give the library's contents: English has books 100, 101 and
// 103, Russian 100 and 101, Sanskrit 100 and 102. Documents "999" and "none" are expected in no
// row.
void TestActiveBookFilter::admitsTheBooksOfTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("admitted");

    const Change none = [](KestrovaDB &) {};
    QTest::newRow("English") << 1 << none << QStringList() << QStringList({"100a", "100b", "101", "103"});
    QTest::newRow("Russian") << 2 << none << QStringList() << QStringList({"100a", "100b", "101"});
    QTest::newRow("Sanskrit") << 3 << none << QStringList() << QStringList({"100a", "100b", "102"});
    // An empty language table is a valid state: the filter is created and admits nothing, instead
    // of refusing.
    QTest::newRow("no book of the language") << 3 << Change([](KestrovaDB &db) { db.exec("DELETE FROM BookInfo3"); })
                                             << QStringList() << QStringList();
    // The statement leaves BookInfo3 alone, yet nothing may be admitted: a language row without
    // its BookBase row does not count.
    QTest::newRow("books of the language left the library") << 3 << Change([](KestrovaDB &db) {
        db.exec("DELETE FROM BookBase WHERE id IN (100, 102)");
    }) << QStringList() << QStringList();
    QTest::newRow("book removed from BookBase only") << 2 << Change([](KestrovaDB &db) {
        db.exec("DELETE FROM BookBase WHERE id=101");
    }) << QStringList() << QStringList({"100a", "100b"});
    // Book 500 has no term in the index, so looking it up must neither fail nor disturb the ids
    // that are found.
    QTest::newRow("book new to the library, not in the index") << 2 << Change([](KestrovaDB &db) {
        addBook(db, 500, 2);
    }) << QStringList() << QStringList({"100a", "100b", "101"});
    // Books 100 and 103 are still in the library, so the filter itself has to pass over documents
    // the index has marked as deleted.
    QTest::newRow("deleted documents") << 1 << none << QStringList({"100a", "103"})
                                       << QStringList({"100b", "101"});
}

void TestActiveBookFilter::admitsTheBooksOfTheLanguage()
{
    QFETCH(int, language);
    QFETCH(Change, change);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, admitted);

    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_source, dir.path());
    change(*db);
    // The change comes first because the filter is created from the library as it stands at this
    // moment.
    const boost::shared_ptr<Lucene::Filter> filter =
        ActiveBookFilter::create(db->sqlDatabase(), language, BookFieldName::bookId);
    const MemoryIndex index(deleted);
    QCOMPARE(index.admitted(filter), admitted);
}

// The searcher calls the filter once per segment, with that segment's reader, while admitted()
// passes the whole reader. This covers document numbers relative to a segment: "102" is the first
// document of the second one.
void TestActiveBookFilter::filtersASearch()
{
    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_source, dir.path());
    const MemoryIndex index;
    const Lucene::IndexSearcherPtr searcher = Lucene::newLucene<Lucene::IndexSearcher>(index.reader);
    // The limit of 100 is well above the seven documents, so a missing name is the filter's doing
    // and not a cut-off.
    const Lucene::TopDocsPtr found = searcher->search(
        Lucene::newLucene<Lucene::MatchAllDocsQuery>(),
        ActiveBookFilter::create(db->sqlDatabase(), 3, BookFieldName::bookId), 100);
    QStringList names;
    for (const Lucene::ScoreDocPtr &hit : found->scoreDocs)
        names << QString::fromStdWString(searcher->doc(hit->doc)->get(L"n"));
    // Sorted because the test is about which documents are found, not about their ranking.
    names.sort();
    QCOMPARE(names, QStringList({"100a", "100b", "102"}));
}

void TestActiveBookFilter::refusedBeforeAnyQuery_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("closed");

    // Languages 0 and 4 have no table and an empty field would read well: only the refusal gives this text.
    QTest::newRow("language 0") << 0 << "bid" << false;
    // The rows that succeed use languages 1 to 3, so 0 and 4 are the nearest values on either
    // side.
    QTest::newRow("language 4") << 4 << "bid" << false;
    QTest::newRow("no field") << 1 << "" << false;
    // Language and field are valid here, which leaves the closed connection as the sole reason to
    // refuse.
    QTest::newRow("closed library") << 1 << "bid" << true;
}

void TestActiveBookFilter::refusedBeforeAnyQuery()
{
    QFETCH(int, language);
    QFETCH(QString, field);
    QFETCH(bool, closed);

    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_source, dir.path());
    QSqlDatabase connection = db->sqlDatabase();
    // QSqlDatabase objects are handles to a shared connection, so closing this one closes the
    // library's connection too.
    if (closed)
        connection.close();
    QCOMPARE(refusal([&] { ActiveBookFilter::create(connection, language, field.toStdWString()); }),
             QStringLiteral("Cannot verify active search library"));
    // A default-constructed QSqlDatabase has no driver at all, a different case from a closed
    // connection, and has to give the same message.
    QCOMPARE(refusal([&] { ActiveBookFilter::create(QSqlDatabase(), 1, BookFieldName::bookId); }),
             QStringLiteral("Cannot verify active search library"));
}

void TestActiveBookFilter::refusedOnTheLibrary_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("message");

    // An id has to be positive and fit a 32-bit int. 0 and -5 fail the first condition;
    // 2147483648, one more than the largest int, fails the second.
    const QString invalid = QStringLiteral("Invalid active search library membership");
    QTest::newRow("book id 0") << Change([](KestrovaDB &db) { addBook(db, 0, 2); }) << invalid;
    QTest::newRow("negative book id") << Change([](KestrovaDB &db) { addBook(db, -5, 2); }) << invalid;
    QTest::newRow("book id 2147483648") << Change([](KestrovaDB &db) { addBook(db, 2147483648LL, 2); }) << invalid;
    QTest::newRow("no language table") << Change([](KestrovaDB &db) { db.exec("DROP TABLE BookInfo2"); })
                                       << QStringLiteral("Cannot read active search library");
    // The row of book 101 fails only when it is stepped to, after the rows before it were read.
    QTest::newRow("failing while reading") << Change([](KestrovaDB &db) {
        // The table has to go first, since a view cannot take a name that is in use.
        db.exec("DROP TABLE BookInfo2");
        // The expression is -9223372036854775808, the smallest 64-bit integer. It has no positive
        // counterpart, so SQLite's abs() raises an overflow error for it. It is written as a
        // subtraction because 9223372036854775808 itself does not fit an integer literal.
        db.exec("CREATE VIEW BookInfo2 AS SELECT CASE WHEN id=101 THEN abs(-9223372036854775807 - 1) ELSE id END "
                "AS id FROM BookBase");
    }) << QStringLiteral("Cannot finish reading active search library");
}

void TestActiveBookFilter::refusedOnTheLibrary()
{
    QFETCH(Change, change);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_source, dir.path());
    change(*db);
    // Language 2 is fixed because the rows above damage the Russian table or add their bad ids to
    // it.
    QCOMPARE(refusal([&] { ActiveBookFilter::create(db->sqlDatabase(), 2, BookFieldName::bookId); }), message);
    // Another language of the same library is still read.
    QVERIFY(ActiveBookFilter::create(db->sqlDatabase(), 1, BookFieldName::bookId));
}

KESTROVA_TEST_MAIN(TestActiveBookFilter)

#include "tst_activebookfilter.moc"
