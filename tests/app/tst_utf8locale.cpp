// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "FSDirectory.h"

#include "common/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <clocale>
#include <langinfo.h>

// Runs under "env -i": the test main must have switched the process to a UTF-8 locale, or Lucene++
// (through boost::filesystem) cannot create an index under a non-ASCII path.
class TestUtf8Locale : public QObject
{
    Q_OBJECT

private slots:
    void indexUnderNonAsciiPath();
};

void TestUtf8Locale::indexUnderNonAsciiPath()
{
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("UTF-8"));

    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("Библиотека ātman/Index_2"));
    QVERIFY(QDir().mkpath(path));
    using namespace Lucene;
    try {
        const IndexWriterPtr writer = newLucene<IndexWriter>(
            FSDirectory::open(path.toStdWString()), newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT), true,
            IndexWriter::MaxFieldLengthUNLIMITED);
        const DocumentPtr doc = newLucene<Document>();
        doc->add(newLucene<Field>(L"text", L"ёжик kṛṣṇa", Field::STORE_YES, Field::INDEX_ANALYZED));
        writer->addDocument(doc);
        writer->close();

        const IndexReaderPtr reader = IndexReader::open(FSDirectory::open(path.toStdWString()), true);
        QCOMPARE(reader->numDocs(), 1);
        reader->close();
    } catch (const LuceneException &e) {
        QFAIL(qPrintable(QString::fromStdWString(e.getError())));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

KESTROVA_TEST_MAIN(TestUtf8Locale)
#include "tst_utf8locale.moc"
