// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/TestMain.h"

#include "BookDescription.h"
#include "IndexFiles.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/Book.h"
#include "core/BookBase.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/WordByWordIndex.h"
#include "update/BookParser.h"
#include "update/DatabaseBooksSaver.h"
#include "update/WordByWordLinker.h"
#include "update/WordByWordParser.h"

#include "SampleBookWriter.h"
#include "SampleCatalogue.h"
#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <quazip/quazip.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

using KC = KestrovaConstants;
using kestrova::test::describe;

// The word-by-word pairs the parsers find in a raw text of the book file, as "origin|translation".
QStringList pairsOf(const QString &raw, KC::Language language)
{
    // A null source makes the decoder work in place, so the buffer has to be a writable copy, and
    // only the first length bytes are text afterwards. An empty text skips the decoder and counts
    // as length 0.
    QByteArray utf8 = raw.toUtf8();
    const std::size_t length = utf8.isEmpty() ? 0 : decode_html_entities_utf8(utf8.data(), nullptr);
    const QString text = QString::fromUtf8(utf8.constData(), qsizetype(length));
    WordByWordLinker linker(language);
    const WordByWordParser *parser = linker.parse(std::make_shared<BookPart>(), text);
    QStringList pairs;
    // A null parser means that none recognised the text. The list then stays empty, which the
    // caller takes as an entity without pairs.
    if (parser) {
        for (const auto &[part, items] : parser->items()) {
            for (const WordByWordDataForIndex::Item &item : items)
                pairs << item.origin + QLatin1Char('|') + item.translate;
        }
    }
    return pairs;
}

} // namespace

// Runs one full import in initTestCase and lets every test read its outcome, so a test that
// changed the database or the index would disturb the tests after it.
class TestSampleImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void booksMatchTheirArchives();
    void queuesHoldEveryBook();
    void firstWordByWordEntityOfEachPartIsIndexed();

private:
    SampleLibraryOptions m_options;
    std::unique_ptr<SampleLibrary> m_sample;
    // Members are destroyed in reverse order, so the directory declared here outlives the account
    // library and the database handle that work inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<SampleAccountLibrary> m_account;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestSampleImport::initTestCase()
{
    KestrovaText::initTextTables();
    m_options.size = SampleLibraryOptions::Size::Demo;
    m_sample = std::make_unique<SampleLibrary>(SampleLibrary::generate(m_options));

    m_account = std::make_unique<SampleAccountLibrary>(m_dir.path());
    m_db = m_account->db();

    DatabaseBooksSaver saver(m_db, [](int) {}, [](const std::vector<int> &) {});
    saver.init();
    for (const SampleBook &book : m_sample->books()) {
        // The buffer refers to this byte array without copying it, and the zip reads through the
        // buffer. All three must therefore live until processBook returns, and the declaration
        // order destroys them in the right sequence.
        QByteArray archive = m_sample->bookArchive(book.id);
        QBuffer buffer(&archive);
        QuaZip zip(&buffer);
        saver.processBook(zip, book.id);
    }
    // Books may still be held in memory after the loop. They are written out first and only then
    // is the update completed, because the tests read the stored database and the committed index.
    saver.saveBufferedBooks();
    saver.completeUpdate();
}

void TestSampleImport::cleanupTestCase()
{
    // The shared handle goes before the account library that gave it out, so that this class does
    // not keep the database alive past its owner.
    m_db.reset();
    m_account.reset();
}

// The generator makes each book's records straight from its texts, without the archive: the import of
// the archive must come to the same.
void TestSampleImport::booksMatchTheirArchives()
{
    const SampleCatalogue catalogue(m_options);
    const SampleBookWriter writer(catalogue, m_options);
    // The loop below walks the catalogue's plans only, so equal counts are needed for it to stand
    // for the whole sample.
    QCOMPARE(catalogue.plans().size(), m_sample->books().size());
    for (const SampleBookPlan &plan : catalogue.plans()) {
        const SampleBookRecords records = writer.records(plan);
        const std::shared_ptr<BookBase> base = m_db->selectBookBase(plan.book.id);
        QVERIFY(base);
        QCOMPARE(describe(*base), describe(*records.base));
        for (const std::shared_ptr<Book> &expected : records.books) {
            const std::shared_ptr<Book> stored = m_db->selectBook(plan.book.id, expected->info->language);
            QVERIFY(stored);
            const QStringList storedLines = describe(*stored);
            const QStringList expectedLines = describe(*expected);
            // The common lines are compared first so that a failure names the first line that
            // differs. With 5 stored and 7 expected lines that agree so far, the loop passes and
            // the size check below fails.
            for (qsizetype i = 0; i < std::min(storedLines.size(), expectedLines.size()); ++i) {
                QVERIFY2(storedLines.at(i) == expectedLines.at(i),
                         qUtf8Printable(QStringLiteral("book %1, line %2:\n  stored   %3\n  expected %4")
                                            .arg(plan.book.id)
                                            .arg(i)
                                            .arg(storedLines.at(i), expectedLines.at(i))));
            }
            QCOMPARE(storedLines.size(), expectedLines.size());
            // Paragraphs are cut where a paragraph begins.
            for (const std::shared_ptr<BookPart> &part : stored->parts) {
                for (const std::shared_ptr<const BookEntity> &entity : part->entities) {
                    // The first paragraph is exempt, since text may precede it. An entity with one
                    // paragraph or none passes without a check.
                    for (std::size_t i = 1; i < entity->paragraphs.size(); ++i)
                        QVERIFY(entity->paragraphs[i].startsWith(QLatin1String("<p>")));
                }
            }
        }
    }
}

void TestSampleImport::queuesHoldEveryBook()
{
    std::map<KC::Language, std::set<int>> expected;
    for (const SampleBook &book : m_sample->books()) {
        for (const QString &language : book.languages)
            expected[KC::languageFromShortString(language)].insert(book.id);
    }
    for (const KC::Language language : {KC::English, KC::Russian, KC::Sanskrit}) {
        std::set<int> queued;
        for (const auto &[id, action] : m_db->selectBooksForIndexing(language)) {
            QCOMPARE(action, BFIAction::Index);
            queued.insert(id);
        }
        // A language without books gets an empty set from operator[], so its queue must then be
        // empty too.
        QCOMPARE(queued, expected[language]);
    }
    // Covers are queued once for each book, however many languages it has.
    QCOMPARE(m_db->selectBookForLoadCoversCount(), int(m_sample->books().size()));
}

void TestSampleImport::firstWordByWordEntityOfEachPartIsIndexed()
{
    // Committed pairs by "book|language|section".
    std::map<QString, QStringList> committed;
    const Lucene::IndexReaderPtr reader = kestrova::test::openCommitted(WordByWordIndex::getIndexDir());
    // maxDoc also counts deleted documents, so the numbers have gaps that must be skipped before a
    // document is read.
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (reader->isDeleted(doc))
            continue;
        const Lucene::DocumentPtr document = reader->document(doc);
        const auto field = [&document](const std::wstring &name) { return QString::fromStdWString(document->get(name)); };
        // Each document holds one pair, so the pairs of a section gather here from several
        // documents.
        committed[field(BookFieldName::bookId) + QLatin1Char('|') + field(WBWFieldName::language) + QLatin1Char('|')
                  + field(BookFieldName::sectionCode)]
            << field(WBWFieldName::sourceOrigin) + QLatin1Char('|') + field(WBWFieldName::sourceTranslate);
    }
    reader->close();

    std::map<QString, QStringList> expected;
    const SampleCatalogue catalogue(m_options);
    const SampleBookWriter writer(catalogue, m_options);
    for (const SampleBookPlan &plan : catalogue.plans()) {
        const QList<SampleBookWriter::Section> tree = SampleBookWriter::sections(plan);
        for (const QString &code : plan.book.languages) {
            const SampleBookWriter::LanguageText text = writer.languageText(plan, code, tree);
            for (const SampleBookWriter::SectionText &section : text.texts) {
                for (const SampleBookWriter::Entity &entity : section.entities) {
                    if (entity.element != QLatin1String("word-by-word"))
                        continue;
                    // The paragraphs are joined without a separator, so that the entity is parsed
                    // as one raw text.
                    const QStringList pairs = pairsOf(entity.paragraphs.join(QString()), KC::languageFromShortString(code));
                    // A section without pairs gets no key, because it leaves no documents in the
                    // index and the map sizes are compared below.
                    if (!pairs.isEmpty())
                        expected[QStringLiteral("%1|%2|%3").arg(plan.book.id).arg(code, section.sectionCode)] = pairs;
                    // The search ends at the first word-by-word entity even if it gave no pairs;
                    // later ones in the section are not expected in the index.
                    break;
                }
            }
        }
    }
    // Without this check a sample with no word-by-word text would let the comparison pass on two
    // empty maps.
    QVERIFY(!expected.empty());
    // Sorting removes the document order from the comparison but keeps duplicates, so a pair
    // indexed twice still fails.
    for (auto &[key, pairs] : committed)
        pairs.sort();
    for (auto &[key, pairs] : expected)
        pairs.sort();
    // Equal sizes rule out surplus keys in the index. A missing key shows up below, where
    // operator[] yields an empty list that cannot equal the non-empty expected one.
    QCOMPARE(committed.size(), expected.size());
    for (const auto &[key, pairs] : expected)
        QCOMPARE(committed[key], pairs);
}

KESTROVA_TEST_MAIN(TestSampleImport)
#include "tst_sampleimport.moc"
