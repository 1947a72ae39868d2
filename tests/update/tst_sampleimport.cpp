// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/TestMain.h"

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

template <typename T>
QString joined(const std::vector<T> &values)
{
    QStringList texts;
    for (const T &value : values)
        texts << QString::number(int(value));
    return texts.join(QLatin1Char(','));
}

QStringList describe(const BookBase &base)
{
    return {QStringLiteral("id %1 work %2 article %3").arg(base.id).arg(base.archiBookId).arg(base.isArticle),
            base.slug,
            base.name,
            base.cover,
            QStringLiteral("authors ") + joined(base.authors),
            QStringLiteral("commentators ") + joined(base.commentators),
            QStringLiteral("categories ") + joined(base.categories),
            QStringLiteral("languages ") + joined(base.languages),
            QStringLiteral("related ") + joined(base.relatedBooks),
            QStringLiteral("other ") + joined(base.otherPublications)};
}

// Everything stored of a book in one language, its ISBN aside (the library has no column for it), each
// entity by its joined text: the import cuts paragraphs where it likes.
QStringList describe(const Book &book)
{
    const BookInfo &info = *book.info;
    QStringList lines{QStringLiteral("id %1 language %2").arg(info.id).arg(int(info.language)),
                      info.name,
                      info.shortName,
                      info.searchMacrosSection,
                      info.cover,
                      info.annotation,
                      QStringLiteral("people %1 %2 %3 publisher %4 year %5 pages %6 copies %7")
                          .arg(info.parentTranslatorId)
                          .arg(info.translatorId)
                          .arg(info.editorId)
                          .arg(info.publisherId)
                          .arg(info.publishingYear)
                          .arg(info.pagesCount)
                          .arg(info.bookCopies)};
    for (const BookInfo::File &file : info.downloadFiles)
        lines << QStringLiteral("file %1|%2|%3|%4|%5").arg(file.file, file.name, file.extension).arg(file.size).arg(file.order);
    for (const std::shared_ptr<BookSection> &s : book.sections) {
        lines << QStringLiteral("section %1|%2|%3-%4|%5|%6|%7|%8|%9")
                     .arg(s->code, s->parentCode)
                     .arg(s->left)
                     .arg(s->right)
                     .arg(s->depth)
                     .arg(s->index)
                     .arg(s->slug, s->name, s->title)
              + QStringLiteral(" numbers %1.%2.%3+%4")
                    .arg(s->numberCodeSection)
                    .arg(s->numberCodeChapter)
                    .arg(s->numberCodePoem)
                    .arg(s->numberOtherPoems);
    }
    for (const std::shared_ptr<BookPart> &part : book.parts) {
        lines << QStringLiteral("part %1|%2").arg(part->sectionCode, part->title);
        for (const std::shared_ptr<const BookEntity> &entity : part->entities) {
            QStringList attributes;
            for (const auto &[name, value] : entity->attributes)
                attributes << name + QLatin1Char('=') + value;
            lines << QStringLiteral("entity %1 [%2] %3")
                         .arg(int(entity->type))
                         .arg(attributes.join(QLatin1Char(' ')), entity->joinParagraphs());
        }
    }
    return lines;
}

// The word-by-word pairs the parsers find in a raw text of the book file, as "origin|translation".
QStringList pairsOf(const QString &raw, KC::Language language)
{
    QByteArray utf8 = raw.toUtf8();
    const std::size_t length = utf8.isEmpty() ? 0 : decode_html_entities_utf8(utf8.data(), nullptr);
    const QString text = QString::fromUtf8(utf8.constData(), qsizetype(length));
    WordByWordLinker linker(language);
    const WordByWordParser *parser = linker.parse(std::make_shared<BookPart>(), text);
    QStringList pairs;
    if (parser) {
        for (const auto &[part, items] : parser->items()) {
            for (const WordByWordDataForIndex::Item &item : items)
                pairs << item.origin + QLatin1Char('|') + item.translate;
        }
    }
    return pairs;
}

} // namespace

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
        QByteArray archive = m_sample->bookArchive(book.id);
        QBuffer buffer(&archive);
        QuaZip zip(&buffer);
        saver.processBook(zip, book.id);
    }
    saver.saveBufferedBooks();
    saver.completeUpdate();
}

void TestSampleImport::cleanupTestCase()
{
    m_db.reset();
    m_account.reset();
}

// The generator makes each book's records straight from its texts, without the archive: the import of
// the archive must come to the same.
void TestSampleImport::booksMatchTheirArchives()
{
    const SampleCatalogue catalogue(m_options);
    const SampleBookWriter writer(catalogue, m_options);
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
        QCOMPARE(queued, expected[language]);
    }
    QCOMPARE(m_db->selectBookForLoadCoversCount(), int(m_sample->books().size()));
}

void TestSampleImport::firstWordByWordEntityOfEachPartIsIndexed()
{
    // Committed pairs by "book|language|section".
    std::map<QString, QStringList> committed;
    const Lucene::IndexReaderPtr reader = kestrova::test::openCommitted(WordByWordIndex::getIndexDir());
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (reader->isDeleted(doc))
            continue;
        const Lucene::DocumentPtr document = reader->document(doc);
        const auto field = [&document](const std::wstring &name) { return QString::fromStdWString(document->get(name)); };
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
                    const QStringList pairs = pairsOf(entity.paragraphs.join(QString()), KC::languageFromShortString(code));
                    if (!pairs.isEmpty())
                        expected[QStringLiteral("%1|%2|%3").arg(plan.book.id).arg(code, section.sectionCode)] = pairs;
                    break;
                }
            }
        }
    }
    QVERIFY(!expected.empty());
    for (auto &[key, pairs] : committed)
        pairs.sort();
    for (auto &[key, pairs] : expected)
        pairs.sort();
    QCOMPARE(committed.size(), expected.size());
    for (const auto &[key, pairs] : expected)
        QCOMPARE(committed[key], pairs);
}

KESTROVA_TEST_MAIN(TestSampleImport)
#include "tst_sampleimport.moc"
