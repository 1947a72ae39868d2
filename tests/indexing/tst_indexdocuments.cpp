// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "indexing/BookIndexDocuments.h"
#include "indexing/CachedDocument.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/StringReader.h"

#include "common/TestMain.h"

#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"

#include <stdexcept>

namespace {

using KC = KestrovaConstants;
using Lucene::AbstractField;
using Paragraphs = QList<QStringList>; // the paragraphs of each entity of a part

// Both directions go through Qt's conversions because QString holds UTF-16, while the width of
// wchar_t depends on the platform: 16 bits on Windows, 32 on Linux.
std::wstring w(const QString &text)
{
    return text.toStdWString();
}

QString q(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

// The string is made once and then only shared, which lets closedReaderIsEmpty() count its owners
// to see whether a reader still holds it.
boost::shared_ptr<const std::wstring> sharedText(const QString &text)
{
    return boost::make_shared<const std::wstring>(text.toStdWString());
}

// The names of the document's fields, in the document's order.
QStringList fieldNames(const boost::shared_ptr<Lucene::Document> &document)
{
    QStringList names;
    for (const Lucene::FieldablePtr &field : document->getFields())
        names << q(field->name());
    return names;
}

// Sections and parts are two independent lists, related only by the section code. Nothing here
// checks that a part's code names a section, so the tests can build books whose parts have no
// match or come in the wrong order.
struct TestBook
{
    std::shared_ptr<BookBase> base = std::make_shared<BookBase>();
    std::shared_ptr<BookInfo> info = std::make_shared<BookInfo>();
    std::vector<std::shared_ptr<BookSection>> sections;
    std::vector<std::shared_ptr<BookPart>> parts;

    // Base and info get the same id. The categories and searchMacrosSection keep their defaults;
    // with these, the tests expect neither a "c" nor an "sn" field in the documents.
    TestBook(int id, KC::Language language)
    {
        base->id = id;
        base->slug = QStringLiteral("sb");
        info->id = id;
        info->language = language;
    }

    void addSection(const QString &code, const QString &slug, const QString &title)
    {
        auto section = std::make_shared<BookSection>();
        section->code = code;
        section->slug = slug;
        section->title = title;
        sections.push_back(section);
    }

    // Appends one part per call, even for an empty list. The outer list gives the entities and
    // each inner list the paragraphs of one entity: {{"a", "b"}, {"c"}} makes two entities, the
    // first with two paragraphs.
    void addSectionText(const QString &sectionCode, const Paragraphs &entities)
    {
        auto part = std::make_shared<BookPart>();
        part->sectionCode = sectionCode;
        for (const QStringList &paragraphs : entities)
            part->entities.push_back(std::make_shared<const BookEntity>(
                BookEntity::Text, std::map<QString, QString>{},
                std::vector<QString>(paragraphs.cbegin(), paragraphs.cend())));
        parts.push_back(part);
    }
};

// What addDocument saw of one document.
struct Handed
{
    // Names and text are copied at the moment of the call, because the same document is changed
    // for the next paragraph and would later show only its last state.
    QStringList fields;
    QString text;
};

// A real index in memory that takes the emitted documents the way the indexer does.
class MemoryIndex
{
public:
    // The whitespace analyzer neither lowercases nor strips anything, so the terms show exactly
    // what text was read: "<p>first words</p>" gives "<p>first" and "words</p>". The unlimited
    // field length keeps long texts from being cut, and the flag true creates a new index.
    MemoryIndex()
        : m_directory(Lucene::newLucene<Lucene::RAMDirectory>())
        , m_writer(Lucene::newLucene<Lucene::IndexWriter>(
              m_directory, Lucene::newLucene<Lucene::WhitespaceAnalyzer>(), true,
              Lucene::IndexWriter::MaxFieldLengthUNLIMITED))
    {
    }

    // Several calls add to the same index and go on using the same cached document. The tests call
    // document.init() once before the first add and not between adds, since a new init() would
    // drop the fields whose reuse they check.
    void add(TestBook &book, KC::Language language, const std::function<void()> &checkCancel = [] {})
    {
        emitBookIndexDocuments(language, document, book.base, book.info, book.sections, book.parts, checkCancel,
                               [this](const boost::shared_ptr<Lucene::Document> &doc, const std::wstring &text) {
                                   handed.push_back({fieldNames(doc), q(text)});
                                   handedDocuments.push_back(doc);
                                   // The writer reads the field values, readers included, before
                                   // addDocument() returns. Only therefore may the caller refill
                                   // the same document for the next paragraph. If the emitting
                                   // throws later on, the documents added up to then stay in the
                                   // writer and appear in storedDocuments().
                                   m_writer->addDocument(doc);
                               });
    }

    // The stored fields of every document, as "bid=..|s=..|ei=..|pi=..|sn=..|c=..", absent fields left out.
    QStringList storedDocuments()
    {
        QStringList documents;
        const Lucene::IndexReaderPtr reader = openReader();
        // Going up to maxDoc() without asking for deleted documents is enough because this class
        // only adds. Document numbers follow the order of adding, so the result can be compared
        // with an ordered list.
        for (int i = 0; i < reader->maxDoc(); ++i) {
            const Lucene::DocumentPtr doc = reader->document(i);
            QStringList values;
            for (const std::wstring &name : {BookFieldName::bookId, BookFieldName::sectionCode,
                                             FTFieldName::entityIndex, FTFieldName::paragraphIndex,
                                             FTFieldName::shortName, FieldName::categories}) {
                // Tests for the field itself, not for an empty value, so that a field stored with
                // an empty text would show as "sn=" and differ from a missing one.
                if (doc->getField(name))
                    values << q(name) + QLatin1Char('=') + q(doc->get(name));
            }
            documents << values.join(QLatin1Char('|'));
        }
        reader->close();
        return documents;
    }

    // Every term of the field as "text:documents".
    QStringList terms(const std::wstring &field)
    {
        QStringList terms;
        const Lucene::IndexReaderPtr reader = openReader();
        // The enumeration already stands on the first term at or after the given one, hence the
        // do-while: calling next() first would skip a term. Terms are sorted by field and then by
        // text, so the first term of another field ends the list. A field without terms gives an
        // empty list the same way.
        const Lucene::TermEnumPtr termEnum = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
        do {
            const Lucene::TermPtr term = termEnum->term();
            if (!term || term->field() != field)
                break;
            // docFreq() counts documents, not occurrences: a word found twice in one document
            // still gives 1.
            terms << q(term->text()) + QLatin1Char(':') + QString::number(termEnum->docFreq());
        } while (termEnum->next());
        termEnum->close();
        reader->close();
        return terms;
    }

    QStringList handedTexts() const
    {
        QStringList texts;
        for (const Handed &h : handed)
            texts << h.text;
        return texts;
    }

    // Public so that a test can call init() on it before adding and look at its fields between two
    // books.
    CachedDocument document;
    std::vector<Handed> handed;
    // Kept to compare identities only; the contents of these documents change with each paragraph.
    std::vector<boost::shared_ptr<Lucene::Document>> handedDocuments;

private:
    Lucene::IndexReaderPtr openReader()
    {
        // A reader sees the index as it was at the last commit, so the pending documents are
        // committed first and a new reader is opened for each query. The caller closes it.
        m_writer->commit();
        return Lucene::IndexReader::open(m_directory, true);
    }

    // Must stay declared before the writer: members are initialized in the order of declaration,
    // and the writer is built on this directory.
    Lucene::RAMDirectoryPtr m_directory;
    Lucene::IndexWriterPtr m_writer;
};

// One single-paragraph part per code, its section titled after it.
TestBook bookOf(const QStringList &sectionCodes, const QStringList &partCodes)
{
    // The code of a section also serves as its slug. partCodes may name codes that are not in
    // sectionCodes, which is how sectionWalk() provokes its errors.
    TestBook book(100, KC::English);
    for (const QString &code : sectionCodes)
        book.addSection(code, code, QStringLiteral("Title ") + code);
    for (const QString &code : partCodes)
        book.addSectionText(code, {{QStringLiteral("text ") + code}});
    return book;
}

// An empty result means that the call went through. Only Exception is caught; anything else,
// Cancelled for example, passes on to the caller.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Derives from nothing, so neither a handler for Exception nor one for std::exception catches it,
// and the test sees that the cancelling itself came through.
struct Cancelled
{
};

using Set = std::function<void(CachedDocument &)>;

// Captures by value, because the returned function is kept in a test data row and runs long after
// the arguments are gone. Both setters write the field "f", so any two of them meet on the same
// cached field.
Set setText(AbstractField::Store store, AbstractField::Index index, const QString &value)
{
    return [=](CachedDocument &document) { document.set(L"f", w(value), store, index); };
}

// The reader is created when the function runs, not when the row is built, so each run has an
// unread one.
Set setReader(AbstractField::TermVector termVector, const QString &value)
{
    return [=](CachedDocument &document) {
        document.set(L"f", Lucene::newLucene<kestrova::StringReader>(sharedText(value)), termVector);
    };
}

} // namespace

// Lets QTest keep a Set in a data column and QFETCH take it out again. The macro specializes a Qt
// template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Set)

// The documents of the full-text index: the reader their text fields share, the document filled anew for
// each paragraph, and the documents of a book as an index holds them.
class TestIndexDocuments : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots in the order of their declaration. One whose name ends in _data
    // is not run as a test of its own but supplies the rows for the slot of the same name without
    // the ending.
    void readerGivesCharactersOneByOne();
    void readerFillsBuffer_data();
    void readerFillsBuffer();
    void closedReaderIsEmpty();
    void resetStartsAgain();

    void fieldObjectsAreReused();
    void removedFieldComesBackAtTheEnd();
    void otherFlagsAreRefused_data();
    void otherFlagsAreRefused();
    void removingAnAbsentFieldChangesNothing();
    void initStartsAfreshAndReleaseDrops();

    void sectionWalk_data();
    void sectionWalk();
    void documentsReadBackFromTheIndex();
    void firstDocumentCarriesTheTitle_data();
    void firstDocumentCarriesTheTitle();
    void shortName_data();
    void shortName();
    void reusedDocumentFollowsEachBook();
    void otherLanguageIsIndexedWithAWarning();
    void cancelIsCheckedPerSectionText_data();
    void cancelIsCheckedPerSectionText();
};

void TestIndexDocuments::readerGivesCharactersOneByOne()
{
    // The second letter is outside ASCII: length and position count wide characters, not encoded
    // bytes, so the length is 2. The end is read twice to see that it stays the end.
    kestrova::StringReader reader(sharedText(QStringLiteral("aё")));
    QCOMPARE(reader.length(), int64_t(2));
    QCOMPARE(reader.read(), int(L'a'));
    QCOMPARE(reader.read(), int(L'ё'));
    QCOMPARE(reader.read(), Lucene::Reader::READER_EOF);
    QCOMPARE(reader.read(), Lucene::Reader::READER_EOF);
}

void TestIndexDocuments::readerFillsBuffer_data()
{
    QTest::addColumn<int>("skipped"); // characters read one by one first
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("buffer");
    // Shows that a bulk read moves the position by exactly the number of characters it returned,
    // and not at all when it returned 0 or the end.
    QTest::addColumn<int>("next"); // what read() gives afterwards

    const int eof = Lucene::Reader::READER_EOF;
    QTest::newRow("the first characters") << 0 << 0 << 3 << 3 << "abc....." << int(L'd');
    QTest::newRow("at an offset") << 1 << 2 << 2 << 2 << "..bc...." << int(L'd');
    // After two single reads "cdef" remains. Ten are asked for at offset 1, which would run past
    // the buffer of eight, so the reader must write only the four it has, into places 1 to 4.
    QTest::newRow("longer than what remains") << 2 << 1 << 10 << 4 << ".cdef..." << eof;
    QTest::newRow("exactly what remains") << 0 << 0 << 6 << 6 << "abcdef.." << eof;
    // A request for zero characters gives 0 as long as text remains, but the end marker once it is
    // used up, as the next row shows. The end thus takes precedence over the length.
    QTest::newRow("nothing asked before the end") << 3 << 0 << 0 << 0 << "........" << int(L'd');
    QTest::newRow("nothing asked at the end") << 6 << 0 << 0 << eof << "........" << eof;
    QTest::newRow("asked at the end") << 6 << 0 << 4 << eof << "........" << eof;
}

void TestIndexDocuments::readerFillsBuffer()
{
    QFETCH(int, skipped);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(int, result);
    QFETCH(QString, buffer);
    QFETCH(int, next);

    kestrova::StringReader reader(sharedText(QStringLiteral("abcdef")));
    for (int i = 0; i < skipped; ++i)
        reader.read();
    // Filled with dots so that a write before the offset or behind the returned count shows up in
    // the comparison.
    std::wstring chars(8, L'.');
    QCOMPARE(reader.read(chars.data(), offset, length), result);
    QCOMPARE(q(chars), buffer);
    QCOMPARE(reader.read(), next);
}

void TestIndexDocuments::closedReaderIsEmpty()
{
    const auto text = sharedText(QStringLiteral("abc"));
    kestrova::StringReader reader(text);
    QCOMPARE(reader.read(), int(L'a'));
    reader.close();
    // With the reader closed, the local variable is the only owner left: close() gives up the text
    // and does not merely move to the end.
    QCOMPARE(text.use_count(), 1L);
    QCOMPARE(reader.length(), int64_t(0));
    QCOMPARE(reader.read(), Lucene::Reader::READER_EOF);
    wchar_t buffer[4] = {};
    QCOMPARE(reader.read(buffer, 0, 4), Lucene::Reader::READER_EOF);
    // reset() rewinds but cannot bring back a text that was given up, so a closed reader stays
    // empty.
    reader.reset();
    QCOMPARE(reader.read(), Lucene::Reader::READER_EOF);
}

void TestIndexDocuments::resetStartsAgain()
{
    kestrova::StringReader reader(sharedText(QStringLiteral("abc")));
    // The reader supports no marks, yet reset() works: it goes back to the start of the text.
    QVERIFY(!reader.markSupported());
    wchar_t buffer[3] = {};
    QCOMPARE(reader.read(buffer, 0, 3), 3);
    reader.reset();
    QCOMPARE(reader.read(), int(L'a'));
    // One character was read after the reset, so two of the three requested remain. The third
    // place still holds the "c" of the first read, which is why only two characters are compared
    // below.
    QCOMPARE(reader.read(buffer, 0, 3), 2);
    QCOMPARE(q(std::wstring(buffer, 2)), QStringLiteral("bc"));
}

void TestIndexDocuments::fieldObjectsAreReused()
{
    CachedDocument cached;
    cached.init();
    const boost::shared_ptr<Lucene::Document> document = cached.document();
    cached.set(L"id", L"1", AbstractField::STORE_YES, AbstractField::INDEX_NOT_ANALYZED);
    cached.set(L"A", Lucene::newLucene<kestrova::StringReader>(sharedText(QStringLiteral("one"))),
               AbstractField::TERM_VECTOR_NO);
    // Kept from the first round to compare identities: a second set() with the same flags must
    // change the value inside the existing Field and not put a new one into the document.
    const Lucene::FieldPtr id = document->getField(L"id");
    const Lucene::FieldPtr text = document->getField(L"A");

    const auto reader = Lucene::newLucene<kestrova::StringReader>(sharedText(QStringLiteral("two")));
    cached.set(L"id", L"2", AbstractField::STORE_YES, AbstractField::INDEX_NOT_ANALYZED);
    cached.set(L"A", reader, AbstractField::TERM_VECTOR_NO);

    QCOMPARE(cached.document(), document);
    QCOMPARE(fieldNames(document), QStringList({"id", "A"}));
    QCOMPARE(document->getField(L"id"), id);
    QCOMPARE(document->getField(L"A"), text);
    QCOMPARE(q(id->stringValue()), QStringLiteral("2"));
    // The field has to hold the very reader passed last, not the earlier one, whose text would
    // otherwise be indexed again.
    QCOMPARE(text->readerValue(), Lucene::ReaderPtr(reader));
}

void TestIndexDocuments::removedFieldComesBackAtTheEnd()
{
    CachedDocument cached;
    cached.init();
    for (const wchar_t *name : {L"a", L"b", L"c"})
        cached.set(name, L"x", AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
    const Lucene::FieldPtr a = cached.document()->getField(L"a");

    // The field leaves the document but stays in the cache. The set() further down puts the same
    // object back, behind the others: a, b, c becomes b, c and then b, c, a.
    cached.remove(L"a");
    QCOMPARE(fieldNames(cached.document()), QStringList({"b", "c"}));
    // Removing the field a second time must neither fail nor touch its neighbours.
    cached.remove(L"a");
    QCOMPARE(fieldNames(cached.document()), QStringList({"b", "c"}));

    cached.set(L"a", L"y", AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
    QCOMPARE(fieldNames(cached.document()), QStringList({"b", "c", "a"}));
    QCOMPARE(cached.document()->getField(L"a"), a);
    QCOMPARE(q(a->stringValue()), QStringLiteral("y"));
}

void TestIndexDocuments::otherFlagsAreRefused_data()
{
    QTest::addColumn<Set>("first");
    // The rows with true show that the flags outlive the removal: a field waiting in the cache
    // still accepts only the flags it was created with.
    QTest::addColumn<bool>("removed"); // taken out of the document before the second set
    QTest::addColumn<Set>("second");

    const QString old = QStringLiteral("old");
    const QString value = QStringLiteral("new");
    const Set stored = setText(AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED, old);
    QTest::newRow("other store")
        << stored << false << setText(AbstractField::STORE_NO, AbstractField::INDEX_ANALYZED, value);
    QTest::newRow("other index")
        << stored << false << setText(AbstractField::STORE_YES, AbstractField::INDEX_NOT_ANALYZED, value);
    QTest::newRow("other index of a removed field")
        << stored << true << setText(AbstractField::STORE_YES, AbstractField::INDEX_NOT_ANALYZED, value);
    QTest::newRow("other term vector")
        << setReader(AbstractField::TERM_VECTOR_NO, old) << false << setReader(AbstractField::TERM_VECTOR_YES, value);
    QTest::newRow("other term vector of a removed field")
        << setReader(AbstractField::TERM_VECTOR_YES, old) << true << setReader(AbstractField::TERM_VECTOR_NO, value);
    // Here the kind of value differs: a field created with a stored text does not accept a reader.
    QTest::newRow("reader for a stored text") << stored << false << setReader(AbstractField::TERM_VECTOR_NO, value);
}

void TestIndexDocuments::otherFlagsAreRefused()
{
    QFETCH(Set, first);
    QFETCH(bool, removed);
    QFETCH(Set, second);

    CachedDocument cached;
    cached.init();
    // The field "f" stands between two others, so that taking it out and adding it again during
    // the refused call would show as a changed order of names.
    cached.set(L"before", L"x", AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
    first(cached);
    cached.set(L"after", L"x", AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
    if (removed)
        cached.remove(L"f");
    // Null in the rows that removed the field. The comparison after the refused call then checks
    // that it was not put back.
    const Lucene::FieldPtr field = cached.document()->getField(L"f");
    const Lucene::ReaderPtr readerValue = field ? field->readerValue() : Lucene::ReaderPtr();
    const QStringList names = fieldNames(cached.document());

    QString message;
    try {
        second(cached);
    } catch (const std::invalid_argument &e) {
        message = QString::fromUtf8(e.what());
    }
    // Stays empty if nothing was thrown, so a call that is accepted fails here. The checks that
    // follow make sure that the refusal came before any change.
    QCOMPARE(message, QStringLiteral("CachedDocument::set: Invalid arguments"));
    QCOMPARE(fieldNames(cached.document()), names);
    QCOMPARE(cached.document()->getField(L"f"), field);
    if (field) {
        QCOMPARE(field->readerValue(), readerValue);
        if (!readerValue)
            QCOMPARE(q(field->stringValue()), QStringLiteral("old"));
    }
}

void TestIndexDocuments::removingAnAbsentFieldChangesNothing()
{
    CachedDocument cached;
    // There is no document before init(). Removing is allowed even then and must not create one.
    cached.remove(L"a");
    QVERIFY(!cached.document());

    cached.init();
    cached.set(L"a", L"x", AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
    cached.remove(L"b");
    QCOMPARE(fieldNames(cached.document()), QStringList({"a"}));
}

void TestIndexDocuments::initStartsAfreshAndReleaseDrops()
{
    CachedDocument cached;
    QVERIFY(!cached.document());
    cached.init();
    // This shared pointer keeps the first document alive over the next init(), so that the test
    // can see it keep its own field.
    const boost::shared_ptr<Lucene::Document> first = cached.document();
    QVERIFY(first);
    QVERIFY(first->getFields().empty());
    cached.set(L"a", L"x", AbstractField::STORE_YES, AbstractField::INDEX_ANALYZED);
    const Lucene::FieldPtr a = first->getField(L"a");

    cached.init();
    QVERIFY(cached.document() != first);
    QVERIFY(cached.document()->getFields().empty());
    // The cached fields went with the old document: another set starts a new field, even with other flags.
    cached.set(L"a", L"y", AbstractField::STORE_NO, AbstractField::INDEX_ANALYZED);
    QVERIFY(cached.document()->getField(L"a") != a);
    QCOMPARE(fieldNames(first), QStringList({"a"}));

    cached.release();
    QVERIFY(!cached.document());
    // After release() the state is the same as before the first init(), and removing is harmless
    // again.
    cached.remove(L"a");
    QVERIFY(!cached.document());
}

void TestIndexDocuments::sectionWalk_data()
{
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QStringList>("documents"); // the section codes of the emitted documents
    QTest::addColumn<QString>("error");
    // One check for each part that found its section. A part without a match raises its error
    // before the check: with parts 1 and 5, only part 1 is counted.
    QTest::addColumn<int>("cancelChecks");

    const QString unmatched = QStringLiteral("Indexing Unknown error 0x54657898");
    const QString tooMany = QStringLiteral("Indexing Unknown error 0x54657896");
    QTest::newRow("no sections, no parts") << QStringList() << QStringList() << QStringList() << QString() << 0;
    QTest::newRow("sections without parts")
        << QStringList({"1", "2"}) << QStringList() << QStringList() << QString() << 0;
    QTest::newRow("a part for each section")
        << QStringList({"1", "2"}) << QStringList({"1", "2"}) << QStringList({"1", "2"}) << QString() << 2;
    // The walk moves forward through the sections until the code matches, passing over section 2
    // on the way from 1 to 3.
    QTest::newRow("a section without part is skipped")
        << QStringList({"1", "2", "3"}) << QStringList({"1", "3"}) << QStringList({"1", "3"}) << QString() << 2;
    QTest::newRow("a part of no section")
        << QStringList({"1", "2"}) << QStringList({"1", "5"}) << QStringList({"1"}) << unmatched << 1;
    // Finding part 2 uses up both sections. The walk never goes back, so part 1 finds none left,
    // while the document of part 2 has already been emitted.
    QTest::newRow("parts out of order")
        << QStringList({"1", "2"}) << QStringList({"2", "1"}) << QStringList({"2"}) << unmatched << 1;
    QTest::newRow("codes differ in case")
        << QStringList({"a", "b"}) << QStringList({"a", "B"}) << QStringList({"a"}) << unmatched << 1;
    // The counts are compared before the walk begins, so unlike the errors above this one leaves
    // no document, not even for the part that matches.
    QTest::newRow("more parts than sections")
        << QStringList({"1"}) << QStringList({"1", "2"}) << QStringList() << tooMany << 0;
}

void TestIndexDocuments::sectionWalk()
{
    QFETCH(QStringList, sections);
    QFETCH(QStringList, parts);
    QFETCH(QStringList, documents);
    QFETCH(QString, error);
    QFETCH(int, cancelChecks);

    TestBook book = bookOf(sections, parts);
    MemoryIndex index;
    index.document.init();
    int checks = 0;
    QCOMPARE(errorOf([&] { index.add(book, KC::English, [&] { ++checks; }); }), error);
    QCOMPARE(checks, cancelChecks);

    QStringList expected;
    for (const QString &code : documents)
        expected << QStringLiteral("bid=100|s=%1|ei=0|pi=0").arg(code);
    // Checked after an error too: the documents emitted before it are expected in the index.
    QCOMPARE(index.storedDocuments(), expected);
}

void TestIndexDocuments::documentsReadBackFromTheIndex()
{
    TestBook book(100, KC::Russian);
    book.base->slug = QStringLiteral("sb");
    // Deliberately not in ascending order: the stored value is "12 3" as given, while the terms
    // further down come sorted as text.
    book.base->categories = {12, 3};
    // Both placeholders are replaced by slugs. For the first section, with book slug "sb" and
    // section slug "1/1", this gives "SB sb/1/1".
    book.info->searchMacrosSection = QStringLiteral("SB :book_slug/:section_slug");
    book.addSection(QStringLiteral("1.1"), QStringLiteral("1/1"), QStringLiteral("Canto One"));
    book.addSection(QStringLiteral("1.2"), QStringLiteral("1/2"), QStringLiteral("Canto Two"));
    // Two entities with two paragraphs and one: the entity index runs through the part, while the
    // paragraph index starts again at 0 in each entity, giving 0/0, 0/1 and 1/0.
    book.addSectionText(QStringLiteral("1.1"), {{QStringLiteral("<p>first words</p>"), QStringLiteral("second")},
                                         {QStringLiteral("<i>third</i>")}});
    book.addSectionText(QStringLiteral("1.2"), {{QStringLiteral("fourth")}});

    MemoryIndex index;
    index.document.init();
    index.add(book, KC::Russian);

    QCOMPARE(index.storedDocuments(),
             QStringList({"bid=100|s=1.1|ei=0|pi=0|sn=SB sb/1/1|c=12 3",
                          "bid=100|s=1.1|ei=0|pi=1|sn=SB sb/1/1|c=12 3",
                          "bid=100|s=1.1|ei=1|pi=0|sn=SB sb/1/1|c=12 3",
                          "bid=100|s=1.2|ei=0|pi=0|sn=SB sb/1/2|c=12 3"}));
    QCOMPARE(index.handedTexts(), QStringList({"Canto One\n\n<p>first words</p>", "second", "<i>third</i>",
                                               "Canto Two\n\nfourth"}));
    for (const Handed &handed : index.handed)
        QCOMPARE(handed.fields, QStringList({"bid", "s", "ei", "pi", "sn", "c", "A", "E"}));
    // Every document is the one cached document, filled anew.
    for (const auto &document : index.handedDocuments)
        QCOMPARE(document, index.document.document());

    QCOMPARE(index.terms(BookFieldName::bookId), QStringList({"100:4"}));
    QCOMPARE(index.terms(BookFieldName::sectionCode), QStringList({"1.1:3", "1.2:1"}));
    QCOMPARE(index.terms(FieldName::categories), QStringList({"12:4", "3:4"}));
    // Both text fields read the whole text of each document, the title only with the first paragraph.
    const QStringList words({"<i>third</i>:1", "<p>first:1", "Canto:2", "One:1", "Two:1", "fourth:1", "second:1",
                             "words</p>:1"});
    QCOMPARE(index.terms(L"A"), words);
    // The same words must come out of the second field although the text has already been read to
    // its end for the first one. Without a rewind between them, one of the two fields would have
    // no terms.
    QCOMPARE(index.terms(L"E"), words);
}

void TestIndexDocuments::firstDocumentCarriesTheTitle_data()
{
    QTest::addColumn<Paragraphs>("entities");
    QTest::addColumn<QStringList>("positions"); // "ei.pi" of each document
    QTest::addColumn<QStringList>("texts");

    // The title belongs to entity 0, paragraph 0, and not to whichever document comes first: here
    // the first document is 1.0 and has no title.
    QTest::newRow("first entity without paragraphs")
        << Paragraphs({{}, {"x", "y"}}) << QStringList({"1.0", "1.1"}) << QStringList({"x", "y"});
    QTest::newRow("middle entity without paragraphs")
        << Paragraphs({{"x"}, {}, {"y"}}) << QStringList({"0.0", "2.0"}) << QStringList({"Title\n\nx", "y"});
    // An empty paragraph still gives a document, unlike an entity without paragraphs. The title
    // and its two line breaks go before it even when nothing follows.
    QTest::newRow("empty first paragraph")
        << Paragraphs({{""}, {""}}) << QStringList({"0.0", "1.0"}) << QStringList({"Title\n\n", ""});
    QTest::newRow("no paragraphs at all") << Paragraphs({{}, {}}) << QStringList() << QStringList();
}

void TestIndexDocuments::firstDocumentCarriesTheTitle()
{
    QFETCH(Paragraphs, entities);
    QFETCH(QStringList, positions);
    QFETCH(QStringList, texts);

    TestBook book(7, KC::English);
    book.addSection(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Title"));
    book.addSectionText(QStringLiteral("1"), entities);
    MemoryIndex index;
    index.document.init();
    index.add(book, KC::English);

    QStringList expected;
    // Splits at the point: "2.0" gives ei=2 and pi=0.
    for (const QString &position : positions)
        expected << QStringLiteral("bid=7|s=1|ei=%1|pi=%2").arg(position.section('.', 0, 0), position.section('.', 1));
    QCOMPARE(index.storedDocuments(), expected);
    QCOMPARE(index.handedTexts(), texts);
}

void TestIndexDocuments::shortName_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("shortNames"); // of sections "1/1" and "2"; empty: no field

    QTest::newRow("book and section") << ":book_slug/:section_slug" << QStringList({"sb/1/1", "sb/2"});
    QTest::newRow("the section twice") << ":section_slug-:section_slug" << QStringList({"1/1-1/1", "2-2"});
    QTest::newRow("no section") << "SB :book_slug" << QStringList({"SB sb", "SB sb"});
    // The placeholders are matched with case, and text that matches none is kept literally.
    QTest::newRow("other case stays") << ":BOOK_SLUG :Section_slug" << QStringList({":BOOK_SLUG :Section_slug",
                                                                                    ":BOOK_SLUG :Section_slug"});
    // An empty pattern leaves the field out altogether instead of storing an empty one.
    QTest::newRow("none") << "" << QStringList({"", ""});
}

void TestIndexDocuments::shortName()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, shortNames);

    TestBook book(5, KC::English);
    book.info->searchMacrosSection = pattern;
    // Code and slug differ on purpose, so that a short name built from the code would be noticed.
    book.addSection(QStringLiteral("1.1"), QStringLiteral("1/1"), QStringLiteral("One"));
    book.addSection(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("Two"));
    book.addSectionText(QStringLiteral("1.1"), {{QStringLiteral("x")}});
    book.addSectionText(QStringLiteral("2"), {{QStringLiteral("y")}});
    MemoryIndex index;
    index.document.init();
    index.add(book, KC::English);

    QStringList expected;
    for (int i = 0; i < shortNames.size(); ++i) {
        expected << QStringLiteral("bid=5|s=%1|ei=0|pi=0").arg(i == 0 ? "1.1" : "2");
        if (!shortNames[i].isEmpty())
            expected.last() += QStringLiteral("|sn=") + shortNames[i];
    }
    QCOMPARE(index.storedDocuments(), expected);
}

void TestIndexDocuments::reusedDocumentFollowsEachBook()
{
    TestBook full(1, KC::English);
    full.base->categories = {4};
    full.info->searchMacrosSection = QStringLiteral(":section_slug");
    full.addSection(QStringLiteral("1"), QStringLiteral("s1"), QStringLiteral("T"));
    full.addSectionText(QStringLiteral("1"), {{QStringLiteral("x")}});

    // Has neither categories nor a pattern, so the two fields left in the shared document by the
    // previous book must be taken out, or this book would be found under category 4.
    TestBook bare(2, KC::English);
    bare.addSection(QStringLiteral("1"), QStringLiteral("s1"), QStringLiteral("T"));
    bare.addSectionText(QStringLiteral("1"), {{QStringLiteral("y")}});

    MemoryIndex index;
    index.document.init();
    index.add(full, KC::English);
    const Lucene::FieldPtr categories = index.document.document()->getField(FieldName::categories);
    index.add(bare, KC::English);
    QVERIFY(!index.document.document()->getField(FieldName::categories));
    index.add(full, KC::English);

    QCOMPARE(index.storedDocuments(),
             QStringList({"bid=1|s=1|ei=0|pi=0|sn=s1|c=4", "bid=2|s=1|ei=0|pi=0", "bid=1|s=1|ei=0|pi=0|sn=s1|c=4"}));
    QCOMPARE(index.handed[1].fields, QStringList({"bid", "s", "ei", "pi", "A", "E"}));
    // The returning fields go to the end: the first book gave "sn" and "c" before "A" and "E", the
    // third add gives them after. The order within the document may thus vary between books.
    QCOMPARE(index.handed[2].fields, QStringList({"bid", "s", "ei", "pi", "A", "E", "sn", "c"}));
    QCOMPARE(index.document.document()->getField(FieldName::categories), categories);
    // Two of the three documents carry category 4, so nothing was carried over into the second
    // book.
    QCOMPARE(index.terms(FieldName::categories), QStringList({"4:2"}));
}

void TestIndexDocuments::otherLanguageIsIndexedWithAWarning()
{
    TestBook book(42, KC::Russian);
    book.addSection(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("T"));
    book.addSectionText(QStringLiteral("1"), {{QStringLiteral("x")}});
    MemoryIndex index;
    index.document.init();
    // Has to be announced before the call. QTest fails the test if an announced message does not
    // come, so this checks the warning as well as silencing it. The numbers are the values of the
    // two languages, the book's first.
    QTest::ignoreMessage(QtWarningMsg, "Book language(2) != index language(1)");
    QTest::ignoreMessage(QtDebugMsg, "Indexing bookId=42");
    index.add(book, KC::English);
    QCOMPARE(index.storedDocuments(), QStringList({"bid=42|s=1|ei=0|pi=0"}));
}

void TestIndexDocuments::cancelIsCheckedPerSectionText_data()
{
    QTest::addColumn<int>("cancelAt"); // the check that throws; 0 for none
    QTest::addColumn<int>("checks");
    QTest::addColumn<QStringList>("sections"); // of the emitted documents

    QTest::newRow("never cancelled") << 0 << 4 << QStringList({"1", "4"});
    QTest::newRow("cancelled at the first text") << 1 << 1 << QStringList();
    QTest::newRow("cancelled at a text without paragraphs") << 2 << 2 << QStringList({"1"});
    // The check comes before the documents of its text, so section 4 is missing although its check
    // was reached.
    QTest::newRow("cancelled at the last text") << 4 << 4 << QStringList({"1"});
}

void TestIndexDocuments::cancelIsCheckedPerSectionText()
{
    QFETCH(int, cancelAt);
    QFETCH(int, checks);
    QFETCH(QStringList, sections);

    // The texts of sections 2 and 3 give no document: no entities, an entity without paragraphs.
    TestBook book = bookOf({"1", "2", "3", "4"}, {});
    book.addSectionText(QStringLiteral("1"), {{QStringLiteral("text 1")}});
    book.addSectionText(QStringLiteral("2"), Paragraphs());
    // One entity without paragraphs, in contrast to the line above, which has no entities at all.
    // Both still count as a text to check.
    book.addSectionText(QStringLiteral("3"), Paragraphs{QStringList()});
    book.addSectionText(QStringLiteral("4"), {{QStringLiteral("text 4")}});

    MemoryIndex index;
    index.document.init();
    int calls = 0;
    const auto checkCancel = [&] {
        // Counts first and compares then, so the first check is number 1 and a cancelAt of 0 never
        // matches.
        if (++calls == cancelAt)
            throw Cancelled();
    };
    if (cancelAt)
        QVERIFY_THROWS_EXCEPTION(Cancelled, index.add(book, KC::English, checkCancel));
    else
        index.add(book, KC::English, checkCancel);
    QCOMPARE(calls, checks);
    QStringList expected;
    for (const QString &code : sections)
        expected << QStringLiteral("bid=100|s=%1|ei=0|pi=0").arg(code);
    // What was added before the cancelling stays in the index; the emitting takes nothing back.
    QCOMPARE(index.storedDocuments(), expected);
}

KESTROVA_TEST_MAIN(TestIndexDocuments)

#include "tst_indexdocuments.moc"
