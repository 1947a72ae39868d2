/*
 * Checks generated sample libraries for reproducible bytes, for agreement between their parts, and
 * for being readable by the program's own parsers and database. The helpers unzip archives in
 * memory, turn XML into a Node tree and test it against tables of permitted children; readBook
 * chains these steps into one ReadBook per archive, which the content tests then walk. Tests that
 * only read take libraries from a static cache filled once per size with seed 7, while the
 * determinism tests generate their own. The tag tables filled by initTestCase must be in place
 * before a word-by-word parser runs. The closing test writes a library into a temporary database
 * and compares the rows with what BookParser makes of the same archives.
 */
#include "common/TestMain.h"

#include "SampleLibrary.h"

#include "core/ArchiBook.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookName.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "core/Publisher.h"
#include "database/KestrovaDB.h"
#include "update/BookParser.h"
#include "update/WBWEasyParser.h"
#include "update/WordByWordParser.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <functional>
#include <map>
#include <memory>

namespace {

// ---- archive and XML helpers -------------------------------------------------------------------

using Entries = QList<QPair<QString, QByteArray>>;

// Entries come out in the archive's own order, which the tests on entry names and on the bundle's
// manifest position depend on. An archive that does not open gives an empty list, and so does one
// with an entry that cannot be opened, so a list cut short at such an entry is not returned.
Entries unzip(const QByteArray &bytes)
{
    Entries entries;
    // QuaZip reads through this device by pointer, so the buffer is declared first and destroyed
    // after the zip object.
    QBuffer buffer;
    buffer.setData(bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    // goToNextFile returns false after the last entry, which ends the walk; an archive without
    // entries does not enter the loop at all.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // A QuaZipFile built on the zip reads whatever entry the zip stands on. It lives for one
        // pass only, so its destructor closes the entry before the zip moves to the next one.
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        entries.append({zip.getCurrentFileName(), file.readAll()});
    }
    return entries;
}

// The modification times of all entries.
QList<QDateTime> entryTimes(const QByteArray &bytes)
{
    // The times are taken from the archive's directory, without opening the entries. An entry
    // whose information cannot be read is left out, so the list can be shorter than the number of
    // entries.
    QList<QDateTime> times;
    QBuffer buffer;
    buffer.setData(bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return times;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (zip.getCurrentFileInfo(&info))
            times.append(info.dateTime);
    }
    return times;
}

// One XML element. The children are held by shared pointers, so holding the root keeps the whole
// tree alive, and the raw pointers given out by child() are good only for as long as the root is
// held.
struct Node
{
    // The local name without a namespace prefix, whereas attributes keep theirs: an attribute
    // written xml:lang stays "xml:lang" as a key.
    QString name;
    // Only the characters directly inside this element, joined across child elements: for an
    // element holding a, then a child with x, then c, the text is "ac" and the child has "x".
    QString text;
    QMap<QString, QString> attributes; // by qualified name, as written
    QList<std::shared_ptr<Node>> children;

    // Looks at direct children only and returns the first match, so a second child of the same
    // name goes unseen here. Callers that chain calls must know that the inner element exists,
    // since a missing one gives null.
    const Node *child(const QString &childName) const
    {
        for (const auto &c : children) {
            if (c->name == childName)
                return c.get();
        }
        return nullptr;
    }
    // A missing child and an empty one both give an empty string, and toInt() on that gives 0.
    // Tests that must tell the two apart have to use child() instead.
    QString childText(const QString &childName) const
    {
        const Node *c = child(childName);
        return c ? c->text : QString();
    }
};

// The whole document as a tree; null when the XML is not well-formed.
std::shared_ptr<Node> parseXml(const QByteArray &bytes, QString *error = nullptr)
{
    QXmlStreamReader reader(bytes);
    std::shared_ptr<Node> root;
    // The elements still open, innermost last. The pointers do not own anything: the nodes belong
    // to the root or to the children list of their parent.
    QList<Node *> stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto node = std::make_shared<Node>();
            node->name = reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                node->attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            // An empty stack at a start tag means the document's root element, as every other
            // element starts inside an open one.
            if (stack.isEmpty())
                root = node;
            else
                stack.last()->children.append(node);
            // Pushed only after the node has been linked to the root or to its parent. The local
            // shared pointer ends with this block, so without that link the raw pointer on the
            // stack would dangle.
            stack.append(node.get());
        } else if (reader.isEndElement()) {
            // The reader reports an end tag only for an element that it has reported as started,
            // so there is something to remove here.
            stack.removeLast();
        } else if (reader.isCharacters() && !stack.isEmpty()) {
            // Appended rather than assigned, because the reader may deliver the text of one
            // element in several pieces, for example before and after a child element.
            stack.last()->text += reader.text();
        }
    }
    // An error also makes atEnd() true and so ends the loop, which is why it is looked for
    // afterwards. The partly built tree is dropped, so callers get a whole document or null.
    if (reader.hasError()) {
        if (error)
            *error = reader.errorString();
        return nullptr;
    }
    return root;
}

// Which children each element may have, keyed by "parent/element"; an element missing from the table
// must hold text only. "*" marks a list whose items may be named anything but hold text only.
const QHash<QString, QStringList> &bookSchema()
{
    // Only the direct parent is part of a key, not the whole path. The outer file element has the
    // key "download_files/file" and may hold children; the file element inside it has the key
    // "file/file", which is not in the table, so it is text only. The entity elements of a part
    // have no key either, so markup in their texts must arrive escaped or as character data, not
    // as XML elements.
    static const QHash<QString, QStringList> schema = {
        {QStringLiteral("/data"), {QStringLiteral("properties"), QStringLiteral("content")}},
        {QStringLiteral("data/properties"),
         {QStringLiteral("name"), QStringLiteral("short_name"), QStringLiteral("language"), QStringLiteral("cover"),
          QStringLiteral("annotation"), QStringLiteral("search_macros_section"), QStringLiteral("ISBN"),
          QStringLiteral("parent_translator_id"), QStringLiteral("translator_id"), QStringLiteral("editor_id"),
          QStringLiteral("publisher_id"), QStringLiteral("publishing_year"), QStringLiteral("pages_count"),
          QStringLiteral("book_copies"), QStringLiteral("download_files")}},
        {QStringLiteral("properties/download_files"), {QStringLiteral("file")}},
        {QStringLiteral("download_files/file"),
         {QStringLiteral("file"), QStringLiteral("name"), QStringLiteral("extension"), QStringLiteral("size"), QStringLiteral("order")}},
        {QStringLiteral("data/content"), {QStringLiteral("sections"), QStringLiteral("parts")}},
        {QStringLiteral("content/sections"), {QStringLiteral("section")}},
        {QStringLiteral("sections/section"),
         {QStringLiteral("code"), QStringLiteral("parent_code"), QStringLiteral("left"), QStringLiteral("right"),
          QStringLiteral("depth"), QStringLiteral("index"), QStringLiteral("slug"), QStringLiteral("name"), QStringLiteral("title"),
          QStringLiteral("number_code_section"), QStringLiteral("number_code_chapter"), QStringLiteral("number_code_poem"),
          QStringLiteral("number_other_poems")}},
        {QStringLiteral("content/parts"), {QStringLiteral("part")}},
        {QStringLiteral("parts/part"),
         {QStringLiteral("title"), QStringLiteral("section-code"), QStringLiteral("unallocated"), QStringLiteral("sanskrit"),
          QStringLiteral("diacritic"), QStringLiteral("word-by-word"), QStringLiteral("literary"), QStringLiteral("comment"),
          QStringLiteral("comment-plus"), QStringLiteral("text"), QStringLiteral("quote-sanskrit"),
          QStringLiteral("quote-sanskrit-translate")}},
    };
    return schema;
}

// The root key "/data" is the same as in the book schema but permits other children, so the two
// tables cannot be merged; readBook picks one by the entry's name.
const QHash<QString, QStringList> &baseSchema()
{
    static const QHash<QString, QStringList> schema = {
        {QStringLiteral("/data"),
         {QStringLiteral("id"), QStringLiteral("archi_book_id"), QStringLiteral("is_article"), QStringLiteral("slug"),
          QStringLiteral("name"), QStringLiteral("cover"), QStringLiteral("authors"), QStringLiteral("commentators"),
          QStringLiteral("categories"), QStringLiteral("languages"), QStringLiteral("related_books"),
          QStringLiteral("other_publications")}},
        {QStringLiteral("data/authors"), {QStringLiteral("*")}},
        {QStringLiteral("data/commentators"), {QStringLiteral("*")}},
        {QStringLiteral("data/categories"), {QStringLiteral("*")}},
        {QStringLiteral("data/languages"), {QStringLiteral("*")}},
        {QStringLiteral("data/related_books"), {QStringLiteral("*")}},
        {QStringLiteral("data/other_publications"), {QStringLiteral("*")}},
    };
    return schema;
}

// Categories nest to any depth with a fixed number of rules: both "data/categories" and
// "category/categories" lead to "categories/category", which again permits a categories child.
const QHash<QString, QStringList> &glossaryTreeSchema()
{
    static const QHash<QString, QStringList> schema = {
        {QStringLiteral("/data"), {QStringLiteral("categories")}},
        {QStringLiteral("data/categories"), {QStringLiteral("category")}},
        {QStringLiteral("category/categories"), {QStringLiteral("category")}},
        {QStringLiteral("categories/category"),
         {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("categories"), QStringLiteral("glossaries")}},
        {QStringLiteral("category/glossaries"), {QStringLiteral("glossary")}},
        {QStringLiteral("glossaries/glossary"), {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("short_name")}},
    };
    return schema;
}

// Here a glossary element holds nothing but text, while in the tree document the same key
// "glossaries/glossary" has children. That is why the two glossary documents need separate tables.
const QHash<QString, QStringList> &glossaryWordSchema()
{
    static const QHash<QString, QStringList> schema = {
        {QStringLiteral("/data"), {QStringLiteral("id"), QStringLiteral("words"), QStringLiteral("where"), QStringLiteral("introduction")}},
        {QStringLiteral("data/words"), {QStringLiteral("word")}},
        {QStringLiteral("data/where"), {QStringLiteral("category")}},
        {QStringLiteral("where/category"), {QStringLiteral("category_id"), QStringLiteral("glossaries")}},
        {QStringLiteral("category/glossaries"), {QStringLiteral("glossary")}},
    };
    return schema;
}

// The first element that breaks the schema, as "parent/element"; empty when all is well.
QString schemaViolation(const Node &node, const QString &parent, const QHash<QString, QStringList> &schema)
{
    // The root is checked with an empty parent, so its key is "/data"; a section in a list has the
    // key "sections/section".
    const QString key = parent + QLatin1Char('/') + node.name;
    const auto rule = schema.constFind(key);
    // An element without a rule is a text element: it passes when it has no children, and its own
    // key is reported when it has some.
    if (rule == schema.constEnd())
        return node.children.isEmpty() ? QString() : key + QStringLiteral(" (child of a text element)");
    for (const auto &child : node.children) {
        // For a wildcard list the items' names are free, and one look at each item is enough: an
        // item without children has nothing below it to check.
        if (rule->contains(QStringLiteral("*"))) {
            if (!child->children.isEmpty())
                return key + QLatin1Char('/') + child->name + QStringLiteral(" (list item with children)");
            continue;
        }
        // The name has to be tested before the recursion. An unknown element has no rule of its
        // own, so the recursive call would accept it as a text element if it had no children.
        if (!rule->contains(child->name))
            return key + QLatin1Char('/') + child->name;
        // The recursion goes depth first and stops at the first problem, so the element reported
        // is the earliest offender in document order.
        const QString violation = schemaViolation(*child, node.name, schema);
        if (!violation.isEmpty())
            return violation;
    }
    return {};
}

// ---- the import's reading of entity texts ------------------------------------------------------

// An entity text as the import has it before any word-by-word parser sees it: references decoded.
QString decodedAsImported(const QString &text)
{
    // The decoder works in place on this byte copy and leaves the caller's string alone. It
    // returns the new length, and only that many bytes are read back: "a &amp; b" goes in with 9
    // bytes and comes out as "a & b" with 5.
    QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return text;
    const std::size_t length = decode_html_entities_utf8(utf8.data(), nullptr);
    return QString::fromUtf8(utf8.constData(), qsizetype(length));
}

// The program's word-by-word parsers in the import's order.
struct Notations
{
    // One object serves one language, since each parser is initialised here for the language
    // given; a file in another language needs an object of its own.
    explicit Notations(KestrovaConstants::Language language)
    {
        // accepting() tries the parsers in the order of these lines and stops at the first that
        // takes the text. Another order could credit a text to a different parser and so change
        // the set of forms that wordByWordNotations expects.
        parsers.emplace_back(QStringLiteral("WordByWordParser1"), std::make_unique<WordByWordParser1>(shared));
        parsers.emplace_back(QStringLiteral("WordByWordParser2"), std::make_unique<WordByWordParser2>(shared));
        parsers.emplace_back(QStringLiteral("WBWEasyParser"), std::make_unique<WBWEasyParser>(shared));
        for (auto &entry : parsers)
            entry.second->init(language);
    }

    // The parser that accepts the text, or null when none does.
    const std::pair<QString, std::unique_ptr<WordByWordParser>> *accepting(const QString &text)
    {
        // The pointer returned goes into the parsers vector, which does not change after
        // construction. The outcome of the parse is read from the accepting parser through html()
        // and text(), so read it before the next call.
        for (const auto &entry : parsers) {
            // Only NotSupported means that the next parser should have a try. Any other exception
            // leaves this method and reaches the test.
            try {
                entry.second->parse(part, text);
            } catch (const WordByWordParser::NotSupported &) {
                continue;
            }
            return &entry;
        }
        return nullptr;
    }

    // Handed to all three parsers. Members with initialisers are ready before the constructor's
    // body runs, so the parsers get a real object, and being declared earlier it is released after
    // them.
    std::shared_ptr<WordByWordParserShared> shared = std::make_shared<WordByWordParserShared>();
    // parse() wants a part along with the text; one default-constructed part is passed for all
    // texts.
    std::shared_ptr<const BookPart> part = std::make_shared<const BookPart>();
    std::vector<std::pair<QString, std::unique_ptr<WordByWordParser>>> parsers;
};

// The separator the linked HTML carries after the first word, as the text wrote it.
QString firstSeparator(const QString &html)
{
    // The order matters where one separator begins with another: "--" stands before "-", because a
    // text going on with "--" also starts with "-" and would otherwise be reported as a single
    // hyphen.
    static const QStringList separators = {QString::fromUtf8(" — "), QString::fromUtf8(" – "), QStringLiteral(" - "),
                                           QStringLiteral(" --"), QStringLiteral("--"), QString::fromUtf8("—"),
                                           QString::fromUtf8("–"), QStringLiteral("-")};
    // Takes everything behind the first closing pair of link and italics, including later words;
    // the loop below looks only at its beginning. Without such a pair the string is empty and no
    // separator matches.
    const QString afterWord = html.section(QStringLiteral("</a></i>"), 1);
    for (const QString &separator : separators) {
        if (afterWord.startsWith(separator))
            return separator;
    }
    // The mark is in none of the expected forms, so an unknown separator after a text taken by
    // WordByWordParser1 or WordByWordParser2 makes wordByWordNotations fail instead of passing
    // unnoticed.
    return QStringLiteral("?");
}

// ---- one book read back --------------------------------------------------------------------------

struct ReadBook
{
    QString error; // first problem found
    // In the archive's order, including the entry at which reading stopped because of an error.
    QStringList entryNames;
    // Set only when an entry named base.xml has been read without a problem, and null until then.
    std::shared_ptr<Node> base;
    QMap<QString, std::shared_ptr<Node>> files; // language -> book file
    // Kept beside the tree so that the import's own BookParser can be run on the very same bytes.
    QMap<QString, QByteArray> fileBytes;        // language -> book file as the archive holds it
};

// Reads an archive up to the first entry that is not well-formed or breaks its schema. The error
// names that entry, and the maps then hold only what came before it, so callers check the error
// first and use the trees afterwards.
ReadBook readBook(const QByteArray &archive)
{
    ReadBook book;
    const Entries entries = unzip(archive);
    // unzip() answers with an empty list both for an unreadable archive and for one without
    // entries, so the two share this message; the loop below then does nothing.
    if (entries.isEmpty())
        book.error = QStringLiteral("not a readable ZIP");
    for (const auto &entry : entries) {
        book.entryNames.append(entry.first);
        QString xmlError;
        const auto root = parseXml(entry.second, &xmlError);
        if (!root) {
            book.error = entry.first + QStringLiteral(": ") + xmlError;
            return book;
        }
        // Decides both which schema applies and where the tree is stored; an entry of any other
        // name counts as a book file.
        const bool isBase = entry.first == QLatin1String("base.xml");
        // The root's name is checked separately because the schemas know only "/data". A root of
        // another name would have no rule, and without children it would pass as a text element.
        const QString violation = root->name != QLatin1String("data")
                                      ? QStringLiteral("root ") + root->name
                                      : schemaViolation(*root, QString(), isBase ? baseSchema() : bookSchema());
        if (!violation.isEmpty()) {
            book.error = entry.first + QStringLiteral(": unexpected element ") + violation;
            return book;
        }
        if (isBase)
            book.base = root;
        else {
            // Cuts the language out of the entry name: "book_en.xml" without its first five
            // characters is "en.xml", and the piece before the first dot is "en".
            const QString language = entry.first.mid(5).section(QLatin1Char('.'), 0, 0);
            book.files.insert(language, root);
            book.fileBytes.insert(language, entry.second);
        }
    }
    return book;
}

// Accepts the direct result of child(), so a list missing from the document reads as an empty one.
// The items' element names play no part.
QStringList listTexts(const Node *list)
{
    QStringList texts;
    if (list) {
        for (const auto &item : list->children)
            texts.append(item->text);
    }
    return texts;
}

// The ten children of a part that hold its texts; the schema's other two, title and section-code,
// are not entities. bookArchivesReadBack wants to meet each of these in a library, so a name added
// here also needs a generated example.
const QStringList entityTypes = {
    QStringLiteral("unallocated"), QStringLiteral("sanskrit"), QStringLiteral("diacritic"), QStringLiteral("word-by-word"),
    QStringLiteral("literary"), QStringLiteral("comment"), QStringLiteral("comment-plus"), QStringLiteral("text"),
    QStringLiteral("quote-sanskrit"), QStringLiteral("quote-sanskrit-translate"),
};

// The path of an absolute address, when it is one the program downloads images from.
QString imagePathOf(const QString &address)
{
    // An address with another scheme, https included, or with a query gives an empty string, which
    // imagesAtTheirAddresses treats as a failure.
    const QUrl url(address);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.hasQuery())
        return {};
    const QString path = url.path();
    static const QRegularExpression image(QStringLiteral("\\.(jpg|jpeg|png)$"));
    // Lower case is used for the match only. The path is returned as written, because it is then
    // looked for among the keys of images(), where case counts: "/covers/A.JPG" matches and comes
    // back as "/covers/A.JPG".
    return image.match(path.toLower()).hasMatch() ? path : QString();
}

// Fields other than size and seed keep the defaults of SampleLibraryOptions.
SampleLibraryOptions optionsFor(SampleLibraryOptions::Size size, quint32 seed)
{
    SampleLibraryOptions options;
    options.size = size;
    options.seed = seed;
    return options;
}

// Shared by the tests that only read: each size is generated once per run.
const SampleLibrary &library(SampleLibraryOptions::Size size)
{
    // A map keeps its elements in place when another is inserted, so a reference handed out for
    // one size stays good after the other size is generated, until the program ends.
    static std::map<SampleLibraryOptions::Size, SampleLibrary> cache;
    auto it = cache.find(size);
    // The seed is fixed here. directoryRoundTrip generates with 7 on its own and compares the
    // result with this library, so both numbers have to change together.
    if (it == cache.end())
        it = cache.emplace(size, SampleLibrary::generate(optionsFor(size, 7))).first;
    return it->second;
}

// A failed comparison returns from this helper only: the running test is marked as failed, but its
// caller carries on with the next line.
void compareLibraries(const SampleLibrary &a, const SampleLibrary &b)
{
    // The records are compared as serialised text, so their order within a catalogue counts as
    // well as their contents.
    for (const QString &kind : SampleLibrary::catalogueKinds())
        QCOMPARE(QJsonDocument(a.catalogue(kind)).toJson(), QJsonDocument(b.catalogue(kind)).toJson());
    QCOMPARE(QJsonDocument(SampleLibrary::bookList(a.books())).toJson(), QJsonDocument(SampleLibrary::bookList(b.books())).toJson());
    // Checked before the loop, which uses the same index for both lists.
    QCOMPARE(a.books().size(), b.books().size());
    for (int i = 0; i < a.books().size(); ++i) {
        const SampleBook &x = a.books().at(i);
        const SampleBook &y = b.books().at(i);
        // The book list compared above carries only id and name, so these fields need a comparison
        // of their own.
        QCOMPARE(x.changeTime, y.changeTime);
        QCOMPARE(x.languages, y.languages);
        QCOMPARE(x.subscribeLevel, y.subscribeLevel);
        // Without this, two libraries that both return nothing for a book would count as equal.
        const QByteArray archive = a.bookArchive(x.id);
        QVERIFY(!archive.isEmpty());
        // Compared with a plain equality so that a failure names the book by its id.
        QVERIFY2(archive == b.bookArchive(y.id), qPrintable(QStringLiteral("book %1 differs").arg(x.id)));
    }
    QCOMPARE(a.glossariesArchive(), b.glossariesArchive());
    QCOMPARE(a.glossariesMd5File(), b.glossariesMd5File());
    QCOMPARE(a.images(), b.images());
}

} // namespace

// Qt Test runs each private slot as a test, initTestCase before the others. A slot ending in _data
// fills the rows for the test of the same name, which then runs once per row. A failed check ends
// the current run of its own slot, not the others.
class TestSampleLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameSeedSameBytes_data();
    void sameSeedSameBytes();
    void otherSeedOtherLibrary();
    void directoryRoundTrip();
    void bookArchivesReadBack_data();
    void bookArchivesReadBack();
    void wordByWordNotations();
    void entityTextsCarryMarkupFootnotesAndReferences();
    void entityAttributes();
    void crossReferencesNameSectionsOfTheLibrary();
    void catalogueRecords();
    void catalogueRecordsReadByTheProgram();
    void glossariesArchive();
    void imagesAtTheirAddresses();
    void changeTimesAndLevels();
    void bundleMatchesItsManifest();
    void bookRecordsCarryTheArchiveTexts_data();
    void bookRecordsCarryTheArchiveTexts();
};

// Besides the parsers, wordByWordNotations itself passes two of these tables to removeTags, so the
// set-up has to come before any test.
void TestSampleLibrary::initTestCase()
{
    // The word-by-word parsers take markup out by the program's tag tables.
    KestrovaText::initTextTables();
}

// The size travels as an int and is cast back in the test; the column name must be the same as the
// variable named in QFETCH.
void TestSampleLibrary::sameSeedSameBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("tiny") << int(SampleLibraryOptions::Size::Tiny);
    QTest::newRow("demo") << int(SampleLibraryOptions::Size::Demo);
}

void TestSampleLibrary::sameSeedSameBytes()
{
    // Parallel generation, hash iteration orders and ZIP entry times must not leak into the bytes.
    QFETCH(int, size);
    // Both libraries are generated afresh with the same options. Taking them from the cache would
    // compare one object with itself.
    const auto options = optionsFor(SampleLibraryOptions::Size(size), 42);
    const SampleLibrary first = SampleLibrary::generate(options);
    compareLibraries(first, SampleLibrary::generate(options));

    // Two runs within the same two seconds would hide a clock in the entry times: look at them directly.
    QList<QDateTime> times = entryTimes(first.glossariesArchive());
    for (const SampleBook &book : first.books())
        times += entryTimes(first.bookArchive(book.id));
    // An empty list would let the loop below pass without checking anything.
    QVERIFY(!times.isEmpty());
    for (const QDateTime &time : std::as_const(times)) {
        // All entries of all archives must carry one and the same time.
        QCOMPARE(time, times.first());
        // A time taken from the clock would carry the current date, so the common time must lie on
        // another day.
        QVERIFY(time.date() != QDate::currentDate());
    }
}

void TestSampleLibrary::otherSeedOtherLibrary()
{
    // Each library is asked for its own first book, since the two seeds need not give the same
    // ids. Besides the archive, the persons catalogue has to differ too.
    const SampleLibrary a = SampleLibrary::generate(optionsFor(SampleLibraryOptions::Size::Tiny, 1));
    const SampleLibrary b = SampleLibrary::generate(optionsFor(SampleLibraryOptions::Size::Tiny, 2));
    QVERIFY(a.bookArchive(a.books().first().id) != b.bookArchive(b.books().first().id));
    QVERIFY(a.catalogue(QStringLiteral("persons")) != b.catalogue(QStringLiteral("persons")));
}

void TestSampleLibrary::directoryRoundTrip()
{
    // What a saved or streamed library serves must be exactly what the in-memory one serves.
    const auto options = optionsFor(SampleLibraryOptions::Size::Tiny, 7);
    // The cached library was made with the same size and seed as the options above, and this is
    // what makes the comparisons below meaningful.
    const SampleLibrary &memory = library(SampleLibraryOptions::Size::Tiny);
    QTemporaryDir streamed;
    QTemporaryDir saved;
    QVERIFY(streamed.isValid() && saved.isValid());
    // Covers the streaming route twice: through the object returned by generateTo, and on the next
    // line through a fresh load of the directory it wrote.
    const SampleLibrary written = SampleLibrary::generateTo(options, streamed.path());
    compareLibraries(memory, written);
    compareLibraries(memory, SampleLibrary::load(streamed.path()));
    // Covers the other route, in which a library held in memory is written out and read back.
    QVERIFY(memory.save(saved.path()));
    const SampleLibrary loaded = SampleLibrary::load(saved.path());
    compareLibraries(memory, loaded);
    QCOMPARE(loaded.summary(), memory.summary());
    // load() is given nothing but the path, so the seed and the base address must have been stored
    // in the directory.
    QCOMPARE(loaded.options().seed, options.seed);
    QCOMPARE(loaded.options().baseUrl, options.baseUrl);

    // A directory without a library must raise an Exception; it may not be taken for an empty
    // library.
    QTemporaryDir empty;
    QVERIFY_THROWS_EXCEPTION(Exception, SampleLibrary::load(empty.path()));
}

void TestSampleLibrary::bookArchivesReadBack_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("tiny") << int(SampleLibraryOptions::Size::Tiny);
    QTest::newRow("demo") << int(SampleLibraryOptions::Size::Demo);
}

void TestSampleLibrary::bookArchivesReadBack()
{
    QFETCH(int, size);
    const SampleLibrary &lib = library(SampleLibraryOptions::Size(size));
    // These sets and flags gather what the whole library contains, and the checks after the loop
    // demand that each was met. They run for either row, so the tiny library has to show every
    // variety too.
    QSet<QString> typesSeen;
    QSet<QString> languagesSeen;
    // One set per language, indexed by the position in languageOrder. A further language needs its
    // place in that list and a larger array.
    QSet<QString> codesPerLanguage[3];
    bool rangeSeen = false;
    bool threeLevelsSeen = false;
    bool cutSeen = false;
    const QStringList languageOrder = {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("st")};
    // Numbers joined by dots, with an optional range at the very end: "12.3.4-6" is accepted,
    // "12." and "12.3-4.5" are not.
    const QRegularExpression codeForm(QStringLiteral("^\\d+(\\.\\d+)*(-\\d+)?$"));

    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY2(read.error.isEmpty(), qPrintable(QStringLiteral("book %1: %2").arg(book.id).arg(read.error)));
        // The entry order is fixed as well: base.xml first, then one file per language in the
        // order of book.languages.
        QStringList expected = {QStringLiteral("base.xml")};
        for (const QString &language : book.languages)
            expected.append(QStringLiteral("book_%1.xml").arg(language));
        QCOMPARE(read.entryNames, expected);
        QVERIFY(!book.languages.isEmpty() && book.languages.size() <= 3);

        QCOMPARE(read.base->childText(QStringLiteral("id")), QString::number(book.id));
        QCOMPARE(listTexts(read.base->child(QStringLiteral("languages"))), book.languages);
        QCOMPARE(read.base->childText(QStringLiteral("slug")), book.slug);

        // Every language shares one section tree.
        QStringList firstCodes;
        for (const QString &language : book.languages) {
            languagesSeen.insert(language);
            const Node *data = read.files.value(language).get();
            // A language without a file gives a null pointer from the map, which has to be caught
            // before the tree is used.
            QVERIFY(data);
            QCOMPARE(data->child(QStringLiteral("properties"))->childText(QStringLiteral("language")), language);
            const Node *sections = data->child(QStringLiteral("content"))->child(QStringLiteral("sections"));
            const Node *parts = data->child(QStringLiteral("content"))->child(QStringLiteral("parts"));
            QVERIFY(sections && parts);

            // Filled while the loop runs, so looking up a parent finds only sections already read.
            // This is what shows that parents come first.
            QHash<QString, const Node *> byCode;
            QSet<QString> slugs;
            QStringList codes;
            int index = 0;
            for (const auto &section : sections->children) {
                ++index;
                const QString code = section->childText(QStringLiteral("code"));
                QVERIFY2(codeForm.match(code).hasMatch(), qPrintable(code));
                // The dot belongs to the prefix: without it, book 1 would accept a code such as
                // "12.3" from book 12.
                QVERIFY2(code.startsWith(QString::number(book.id) + QLatin1Char('.')), qPrintable(code));
                QVERIFY2(!byCode.contains(code), qPrintable(code));
                // The index is the section's position in the file counted from 1.
                QCOMPARE(section->childText(QStringLiteral("index")).toInt(), index);
                const QString slug = section->childText(QStringLiteral("slug"));
                QVERIFY(!slug.isEmpty());
                QVERIFY2(!slugs.contains(slug), qPrintable(QStringLiteral("book %1 slug %2 twice").arg(book.id).arg(slug)));
                slugs.insert(slug);
                const int left = section->childText(QStringLiteral("left")).toInt();
                const int right = section->childText(QStringLiteral("right")).toInt();
                // Also catches a section without either bound, as both would then read as 0.
                QVERIFY(left < right);
                const QString parentCode = section->childText(QStringLiteral("parent_code"));
                const int depth = section->childText(QStringLiteral("depth")).toInt();
                // A section without a parent code is a root and has depth 0. Any other section is
                // measured against its parent, one level deeper each time.
                if (parentCode.isEmpty()) {
                    QCOMPARE(depth, 0);
                } else {
                    // A parent comes before its children and encloses them in the nested set.
                    const Node *parent = byCode.value(parentCode);
                    QVERIFY2(parent, qPrintable(parentCode));
                    QVERIFY(parent->childText(QStringLiteral("left")).toInt() < left);
                    QVERIFY(parent->childText(QStringLiteral("right")).toInt() > right);
                    QCOMPARE(depth, parent->childText(QStringLiteral("depth")).toInt() + 1);
                    QVERIFY(code.startsWith(parentCode + QLatin1Char('.')));
                }
                // Roots have depth 0, so a depth of 2 is the third level.
                threeLevelsSeen = threeLevelsSeen || depth == 2;
                rangeSeen = rangeSeen || code.contains(QLatin1Char('-'));
                byCode.insert(code, section.get());
                codes.append(code);
                // Codes are the key of a language's section table: no other book may use them.
                const int slot = int(languageOrder.indexOf(language));
                QVERIFY2(!codesPerLanguage[slot].contains(code), qPrintable(code));
                codesPerLanguage[slot].insert(code);
            }
            QVERIFY(!codes.isEmpty());
            // The first language sets the list, and each later one must have the same codes in the
            // same order.
            if (firstCodes.isEmpty())
                firstCodes = codes;
            QCOMPARE(codes, firstCodes);

            // One part for each section, including sections that only group others.
            QCOMPARE(parts->children.size(), sections->children.size());
            for (const auto &part : parts->children) {
                // The reader needs the section code before the entities.
                QCOMPARE(part->children.first()->name, QStringLiteral("section-code"));
                QVERIFY(byCode.contains(part->childText(QStringLiteral("section-code"))));
                for (const auto &entity : part->children) {
                    if (!entityTypes.contains(entity->name))
                        continue;
                    typesSeen.insert(entity->name);
                    QVERIFY(!entity->text.isEmpty());
                    // The search starts at position 501, so the paragraph tag that opens a text is
                    // not counted. The result is -1 when no further paragraph starts from there
                    // on, and the flag is set only when one does.
                    const int cut = int(entity->text.indexOf(QStringLiteral("<p>"), 501));
                    cutSeen = cutSeen || cut >= 501;
                }
            }
        }
    }
    QCOMPARE(typesSeen.size(), entityTypes.size());
    QCOMPARE(languagesSeen.size(), 3);
    QVERIFY(rangeSeen);
    QVERIFY(threeLevelsSeen);
    QVERIFY(cutSeen);
}

void TestSampleLibrary::wordByWordNotations()
{
    // Every text must be taken by one of the program's parsers: one that none takes is stored unlinked
    // and adds nothing to the word-by-word index.
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    // Collected so that the test can demand the exact set of notations at the end, with none
    // missing and none extra.
    QSet<QString> forms; // parser name and the separator after the first word
    int total = 0;
    // Compared with the total at the end: ten times this count must reach eight times the total,
    // so 200 texts need at least 160 of this form.
    int spacedEmDashes = 0;
    bool referencesSeen = false;
    bool repairedSeen = false;
    bool wordNoteSeen = false;
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY(read.error.isEmpty());
        for (auto file = read.files.cbegin(); file != read.files.cend(); ++file) {
            // Built once per file, because the language is fixed when the parsers are set up.
            Notations notations(KestrovaConstants::languageFromShortString(file.key()));
            for (const auto &part : file.value()->child(QStringLiteral("content"))->child(QStringLiteral("parts"))->children) {
                for (const auto &entity : part->children) {
                    if (entity->name != QLatin1String("word-by-word"))
                        continue;
                    // The parsers get the text after the references are decoded, as in the import;
                    // a dash written as a reference would otherwise not be there for them to find.
                    const QString text = decodedAsImported(entity->text);
                    const auto *accepted = notations.accepting(text);
                    QVERIFY2(accepted, qPrintable(QStringLiteral("book %1: %2").arg(book.id).arg(entity->text)));
                    ++total;
                    const QString separator = firstSeparator(accepted->second->html());
                    // The form is the parser's name, a bar and the separator, as in
                    // "WordByWordParser1|--". For WBWEasyParser the separator is left out, so all
                    // its texts give the one form "WBWEasyParser|".
                    forms.insert(accepted->first + QLatin1Char('|')
                                 + (accepted->first == QLatin1String("WBWEasyParser") ? QString() : separator));
                    if (accepted->first == QLatin1String("WordByWordParser1") && separator == QString::fromUtf8(" — "))
                        ++spacedEmDashes;
                    // Decoding changes a text only when it holds a reference, so any difference
                    // proves that one was there.
                    referencesSeen = referencesSeen || text != entity->text;
                    wordNoteSeen = wordNoteSeen || text.contains(QLatin1String("Word note"));
                    // The parser worked on a text with a space it put back around a dash.
                    QString stripped = text;
                    // removeTags changes its argument, so it works on a copy. If the parser had
                    // used the text as it stood, the two plain texts would be equal.
                    KestrovaText::removeTags(stripped, KestrovaText::m_qsOpenTags, KestrovaText::m_qsTags);
                    repairedSeen = repairedSeen || accepted->second->text() != stripped;
                }
            }
        }
    }
    QVERIFY(total > 100);
    // Mostly the spaced em dash with semicolons; the other notations only now and then.
    QVERIFY2(spacedEmDashes * 10 >= total * 8, qPrintable(QStringLiteral("%1 of %2").arg(spacedEmDashes).arg(total)));
    // Seven forms for WordByWordParser1, four for WordByWordParser2 and one for WBWEasyParser. The
    // comparison is for equality, so a notation added to the generator has to be listed here too.
    const QSet<QString> expected = {
        QString::fromUtf8("WordByWordParser1| — "), QString::fromUtf8("WordByWordParser1| – "),
        QStringLiteral("WordByWordParser1| - "),    QStringLiteral("WordByWordParser1|-"),
        QStringLiteral("WordByWordParser1|--"),     QString::fromUtf8("WordByWordParser1|—"),
        QString::fromUtf8("WordByWordParser1|–"),   QString::fromUtf8("WordByWordParser2| — "),
        QString::fromUtf8("WordByWordParser2| – "), QStringLiteral("WordByWordParser2| - "),
        QStringLiteral("WordByWordParser2| --"),    QStringLiteral("WBWEasyParser|"),
    };
    QCOMPARE(forms, expected);
    QVERIFY(referencesSeen);
    QVERIFY(repairedSeen);
    QVERIFY(wordNoteSeen);
}

void TestSampleLibrary::entityTextsCarryMarkupFootnotesAndReferences()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    // Takes decimal, hexadecimal and named references, such as "&#8212;", "&#x2014;" and
    // "&mdash;". The captured part starts with a number sign for the first two, which is how they
    // are told from named ones.
    static const QRegularExpression reference(QStringLiteral("&(#x?[0-9A-Fa-f]+|[A-Za-z]+);"));
    // Captures the number in the attribute, the content and the number shown. The content may hold
    // no quote or angle bracket, since either would end the attribute or look like a tag.
    static const QRegularExpression footnote(QStringLiteral("<span class=\"footnote\" data-footnote-number=\"(\\d+)\" "
                                                            "data-footnote-content=\"([^\"<>]+)\">(\\d+)</span>"));
    // The link's text may hold no tags, so a link around other markup does not match and fails the
    // count of links below.
    static const QRegularExpression link(QStringLiteral("<a href=\"https?://[^\"<>]+\">[^<>]+</a>"));
    static const QRegularExpression crossReference(QStringLiteral(
        "<a class=\"link-to-poem\" data-book-id=\"[^\"<>]+\" data-poem-id=\"[^\"<>]+\">[^<>]+</a>"));
    QSet<QString> markupSeen;
    QSet<QString> referencesSeen;
    bool footnoteSeen = false;
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY(read.error.isEmpty());
        for (const auto &file : read.files) {
            for (const auto &part : file->child(QStringLiteral("content"))->child(QStringLiteral("parts"))->children) {
                // Starts again for each part and runs on through its entities in document order.
                int lastFootnote = 0;
                for (const auto &entity : part->children) {
                    if (!entityTypes.contains(entity->name))
                        continue;
                    const QString &text = entity->text;
                    // These are beginnings of tags, so that any class and any address count. A hit
                    // is stored as element and tag together, for instance "comment <i>".
                    for (const char *tag : {"<i>", "<b>", "<span class=", "<a href="}) {
                        if (text.contains(QLatin1String(tag)))
                            markupSeen.insert(entity->name + QLatin1Char(' ') + QLatin1String(tag));
                    }
                    for (auto it = reference.globalMatch(text); it.hasNext();)
                        referencesSeen.insert(it.next().captured(1).startsWith(QLatin1Char('#')) ? QStringLiteral("numeric")
                                                                                                  : QStringLiteral("named"));
                    // Ordinary links and cross-references only, each with its address or target and its text.
                    QCOMPARE(text.count(QLatin1String("<a ")), text.count(link) + text.count(crossReference));
                    // The loose count must equal the strict one, so a footnote whose attributes
                    // are missing, reordered or malformed makes the test fail.
                    QCOMPARE(text.count(QLatin1String("class=\"footnote\"")), text.count(footnote));
                    for (auto it = footnote.globalMatch(text); it.hasNext();) {
                        // Numbered within the part, and shown by the number it carries.
                        const QRegularExpressionMatch match = it.next();
                        QCOMPARE(match.captured(1), match.captured(3));
                        // The expected number goes up by one with each footnote, so numbers 1, 2,
                        // 4 fail at the third, where 3 is expected.
                        QCOMPARE(match.captured(1).toInt(), ++lastFootnote);
                        footnoteSeen = true;
                    }

                    // What the import makes of the references is still text of the same markup: no tag,
                    // attribute quote or new reference comes out of decoding.
                    const QString decoded = decodedAsImported(text);
                    // Decoding must not change the number of these characters. A text with "&lt;"
                    // would fail, as it has one more opening bracket afterwards.
                    for (const QChar c : {u'<', u'>', u'"'})
                        QCOMPARE(decoded.count(c), text.count(c));
                    // An ampersand left after decoding must be followed by a space. "&amp; "
                    // passes as "& ", but "&amp;lt;" becomes "&lt;", where a letter follows, and a
                    // second decoding would change it again. An ampersand at the very end fails
                    // too.
                    for (qsizetype at = decoded.indexOf(QLatin1Char('&')); at >= 0; at = decoded.indexOf(QLatin1Char('&'), at + 1))
                        QVERIFY2(at + 1 < decoded.size() && decoded.at(at + 1) == QLatin1Char(' '), qPrintable(decoded));
                }
            }
        }
    }
    // These six elements must each show all four kinds of markup somewhere in the library, 24
    // combinations in all. The remaining entity types are not required to carry any.
    for (const char *element : {"comment", "text", "literary", "comment-plus", "quote-sanskrit-translate", "word-by-word"}) {
        for (const char *tag : {"<i>", "<b>", "<span class=", "<a href="}) {
            const QString seen = QLatin1String(element) + QLatin1Char(' ') + QLatin1String(tag);
            QVERIFY2(markupSeen.contains(seen), qPrintable(seen));
        }
    }
    QCOMPARE(referencesSeen, (QSet<QString>{QStringLiteral("named"), QStringLiteral("numeric")}));
    QVERIFY(footnoteSeen);
}

void TestSampleLibrary::crossReferencesNameSectionsOfTheLibrary()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    // Captures the target book, the target section and the link's text. Both targets are slugs,
    // not ids or codes, as the lookups below show.
    static const QRegularExpression crossReference(QStringLiteral(
        "<a class=\"link-to-poem\" data-book-id=\"([^\"<>]+)\" data-poem-id=\"([^\"<>]+)\">([^<>]+)</a>"));
    // Every book's sections by slug, and where the texts say they link to, as the archives carry them.
    QHash<QString, int> bookBySlug;
    QHash<int, QHash<QString, QString>> codeBySlug; // book id -> section slug -> code
    QHash<int, QStringList> leavesInOrder;           // book id -> codes of the sections without children
    QMap<QPair<int, QString>, QSet<QString>> linksFound; // (book id, section code) -> "book slug/section slug"
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY(read.error.isEmpty());
        bookBySlug.insert(read.base->childText(QStringLiteral("slug")), book.id);
        for (auto file = read.files.cbegin(); file != read.files.cend(); ++file) {
            const Node *content = file.value()->child(QStringLiteral("content"));
            // Holds each code that some section names as its parent. Roots add an empty string,
            // which equals no code and does no harm. With sections 5.1, 5.1.1 and 5.1.2 the set
            // has 5.1, so the leaves are 5.1.1 and 5.1.2.
            QSet<QString> parents;
            QStringList codes;
            for (const auto &section : content->child(QStringLiteral("sections"))->children) {
                codes.append(section->childText(QStringLiteral("code")));
                parents.insert(section->childText(QStringLiteral("parent_code")));
                codeBySlug[book.id].insert(section->childText(QStringLiteral("slug")), codes.last());
            }
            QStringList leaves;
            for (const QString &code : std::as_const(codes)) {
                if (!parents.contains(code))
                    leaves.append(code);
            }
            leavesInOrder.insert(book.id, leaves);
            for (const auto &part : content->child(QStringLiteral("parts"))->children) {
                const QString code = part->childText(QStringLiteral("section-code"));
                // The index operator creates an entry even for a part without links, so this map
                // ends up with one entry per part. The count further down therefore has to skip
                // the empty ones.
                QSet<QString> &found = linksFound[{book.id, code}];
                QSet<QString> here;
                for (const auto &entity : part->children) {
                    for (auto it = crossReference.globalMatch(entity->text); it.hasNext();) {
                        const QRegularExpressionMatch match = it.next();
                        // A link whose text is nothing but spaces would give the reader nothing to
                        // click on.
                        QVERIFY(!match.captured(3).trimmed().isEmpty());
                        here.insert(match.captured(1) + QLatin1Char('/') + match.captured(2));
                    }
                }
                // The same link in every language of the book.
                if (file != read.files.cbegin())
                    QCOMPARE(here, found);
                found = here;
            }
        }
    }

    // The list names exactly the links the texts carry, each at a section of the library.
    QMap<QPair<int, QString>, QSet<QString>> listed;
    QSet<int> crossBook;
    for (const SampleCrossReference &reference : lib.crossReferences()) {
        // Links start only from sections without children.
        QVERIFY(leavesInOrder.value(reference.bookId).contains(reference.sectionCode));
        // An unknown slug gives 0 from the hash, which is no book's id, so the comparison fails
        // rather than passing by accident.
        QCOMPARE(bookBySlug.value(reference.targetBookSlug), reference.targetBookId);
        QCOMPARE(codeBySlug.value(reference.targetBookId).value(reference.targetSectionSlug),
                 reference.targetSectionCode);
        // A section may link to another one of its own book but not to itself.
        QVERIFY(reference.bookId != reference.targetBookId || reference.sectionCode != reference.targetSectionCode);
        listed[{reference.bookId, reference.sectionCode}].insert(reference.targetBookSlug + QLatin1Char('/')
                                                                  + reference.targetSectionSlug);
        if (reference.bookId != reference.targetBookId)
            crossBook.insert(reference.bookId);
    }
    // First direction: for each part, the links in the text equal those listed. A section missing
    // from the list gives an empty set here.
    for (auto it = linksFound.cbegin(); it != linksFound.cend(); ++it) {
        QVERIFY2(listed.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("book %1 section %2").arg(it.key().first).arg(it.key().second)));
    }
    // Second direction: every section with links is already known to be listed, so equal counts
    // leave no room for a listed section that the texts do not have.
    QCOMPARE(listed.size(), qsizetype(std::count_if(linksFound.cbegin(), linksFound.cend(),
                                                    [](const QSet<QString> &links) { return !links.isEmpty(); })));
    // Every book links to another from its first section that has a text of its own, and now and then elsewhere.
    for (const SampleBook &book : lib.books()) {
        // value(0) picks the first leaf in document order. A book without leaves gives an empty
        // code, finds no links and fails.
        QVERIFY(!listed.value({book.id, leavesInOrder.value(book.id).value(0)}).isEmpty());
        QVERIFY(crossBook.contains(book.id));
    }
    // More linking sections than books means that at least one book links from more than one
    // place.
    QVERIFY(listed.size() > lib.books().size());
}

void TestSampleLibrary::entityAttributes()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    // Persons are numbered in base.xml but named by slug in the author-id attribute, so this table
    // is needed to join the two.
    QHash<int, QString> slugs;
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("persons")))
        slugs.insert(value.toObject().value(QStringLiteral("id")).toInt(), value.toObject().value(QStringLiteral("slug")).toString());
    bool signedSeen = false;
    bool unsignedSeen = false;
    QSet<QString> otherAttributes;
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY(read.error.isEmpty());
        // A commentary is signed by a person of the book, by the slug the catalogue knows the person by.
        QSet<QString> bookPeople;
        // An id missing from the catalogue puts an empty slug into this set. The signature check
        // below therefore also refuses an empty slug, which could otherwise match.
        for (const QString &id : listTexts(read.base->child(QStringLiteral("authors"))) + listTexts(read.base->child(QStringLiteral("commentators"))))
            bookPeople.insert(slugs.value(id.toInt()));
        for (const auto &file : read.files) {
            for (const auto &part : file->child(QStringLiteral("content"))->child(QStringLiteral("parts"))->children) {
                for (const auto &entity : part->children) {
                    // For other elements the names of attributes are only collected, as element
                    // and attribute, and compared as one set at the end.
                    if (entity->name != QLatin1String("comment-plus")) {
                        for (auto it = entity->attributes.cbegin(); it != entity->attributes.cend(); ++it)
                            otherAttributes.insert(entity->name + QLatin1Char(' ') + it.key());
                        continue;
                    }
                    // A commentary may go unsigned, but the library must contain both kinds.
                    if (entity->attributes.isEmpty()) {
                        unsignedSeen = true;
                        continue;
                    }
                    // When a commentary has attributes at all, author-id must be the only one.
                    QCOMPARE(entity->attributes.keys(), QStringList{QStringLiteral("author-id")});
                    const QString slug = entity->attributes.value(QStringLiteral("author-id"));
                    QVERIFY2(!slug.isEmpty() && bookPeople.contains(slug), qPrintable(QStringLiteral("book %1: %2").arg(book.id).arg(slug)));
                    signedSeen = true;
                }
            }
        }
    }
    QVERIFY(signedSeen);
    QVERIFY(unsignedSeen);
    // An exact set: an attribute of any further kind fails here just as a missing one does.
    QCOMPARE(otherAttributes, (QSet<QString>{QStringLiteral("sanskrit lang"), QStringLiteral("diacritic xml:lang"),
                                             QStringLiteral("quote-sanskrit source"), QStringLiteral("text id")}));
}

void TestSampleLibrary::catalogueRecords()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    // QJsonObject gives its keys in sorted order, so each list here has to stay sorted for the
    // comparison to hold.
    const QHash<QString, QStringList> keys = {
        {QStringLiteral("categories"),
         {QStringLiteral("depth"), QStringLiteral("id"), QStringLiteral("left"), QStringLiteral("left_en"), QStringLiteral("name"),
          QStringLiteral("parent_id"), QStringLiteral("right"), QStringLiteral("right_en")}},
        {QStringLiteral("persons"),
         {QStringLiteral("birthday_day"), QStringLiteral("birthday_month"), QStringLiteral("birthday_year"),
          QStringLiteral("description"), QStringLiteral("id"), QStringLiteral("last_name"), QStringLiteral("middle_name"),
          QStringLiteral("name"), QStringLiteral("photo"), QStringLiteral("roles"), QStringLiteral("slug"),
          QStringLiteral("spiritual_name")}},
        {QStringLiteral("publishers"), {QStringLiteral("id"), QStringLiteral("name")}},
        {QStringLiteral("archi_books"), {QStringLiteral("id"), QStringLiteral("name")}},
    };
    const QSet<QString> perLanguage = {QStringLiteral("name"), QStringLiteral("last_name"), QStringLiteral("middle_name"),
                                       QStringLiteral("spiritual_name"), QStringLiteral("description")};
    const QSet<QString> languages = {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("st")};
    for (const QString &kind : SampleLibrary::catalogueKinds()) {
        const QJsonArray records = lib.catalogue(kind);
        QVERIFY2(!records.isEmpty(), qPrintable(kind));
        QSet<int> ids;
        for (const QJsonValue &value : records) {
            const QJsonObject record = value.toObject();
            QCOMPARE(record.keys(), keys.value(kind));
            QVERIFY(record.value(QStringLiteral("id")).isDouble());
            const int id = record.value(QStringLiteral("id")).toInt();
            // Ids start above 0, because a parent_id of 0 stands for no parent in the category
            // checks below.
            QVERIFY(id > 0 && !ids.contains(id));
            ids.insert(id);
            for (const QString &key : record.keys()) {
                if (!perLanguage.contains(key))
                    continue;
                // The object may lack a language or be empty, but a language that is present must
                // have a text.
                const QJsonObject texts = record.value(key).toObject();
                QVERIFY(record.value(key).isObject());
                for (auto it = texts.begin(); it != texts.end(); ++it) {
                    QVERIFY2(languages.contains(it.key()), qPrintable(it.key()));
                    QVERIFY(it.value().isString() && !it.value().toString().isEmpty());
                }
            }
        }
    }
    // An unknown kind gives an empty list and does not raise an error.
    QVERIFY(lib.catalogue(QStringLiteral("nothing")).isEmpty());

    // Persons: roles are strings, authors among them, and some authors carry spiritual names.
    bool author = false;
    bool spiritualAuthor = false;
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("persons"))) {
        const QJsonObject person = value.toObject();
        for (const QJsonValue &role : person.value(QStringLiteral("roles")).toArray())
            QVERIFY(role.isString());
        if (person.value(QStringLiteral("roles")).toArray().contains(QStringLiteral("author"))) {
            author = true;
            spiritualAuthor = spiritualAuthor || !person.value(QStringLiteral("spiritual_name")).toObject().isEmpty();
        }
    }
    QVERIFY(author && spiritualAuthor);

    // Categories: parent chains lead to a root, and both nested-set orders enclose exactly the subtree.
    QHash<int, QJsonObject> categories;
    // Keyed by id so that the parent chains below can be followed in either direction of the
    // catalogue's order.
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("categories")))
        categories.insert(value.toObject().value(QStringLiteral("id")).toInt(), value.toObject());
    // The categories carry two independent nested sets, one with plain keys and one with the
    // suffix _en, and both go through the same checks.
    for (const char *order : {"", "_en"}) {
        const QString leftKey = QStringLiteral("left") + QLatin1String(order);
        const QString rightKey = QStringLiteral("right") + QLatin1String(order);
        QSet<int> bounds;
        for (const QJsonObject &category : std::as_const(categories)) {
            bounds.insert(category.value(leftKey).toInt());
            bounds.insert(category.value(rightKey).toInt());
        }
        // With the next two lines this shows that the bounds are exactly 1 to twice the number of
        // categories: three categories need six different values, the lowest 1 and the highest 6.
        QCOMPARE(bounds.size(), 2 * categories.size());
        QCOMPARE(*std::min_element(bounds.begin(), bounds.end()), 1);
        QCOMPARE(*std::max_element(bounds.begin(), bounds.end()), 2 * int(categories.size()));
        for (const QJsonObject &category : std::as_const(categories)) {
            const int id = category.value(QStringLiteral("id")).toInt();
            int depth = 0;
            QSet<int> ancestors;
            // Climbs from parent to parent until it meets 0; the number of steps must equal the
            // stored depth.
            for (int parent = category.value(QStringLiteral("parent_id")).toInt(); parent != 0;
                 parent = categories.value(parent).value(QStringLiteral("parent_id")).toInt()) {
                // An unknown parent or one met before ends the test here, so a ring of parents
                // cannot keep this loop going.
                QVERIFY2(categories.contains(parent) && !ancestors.contains(parent), qPrintable(QString::number(id)));
                ancestors.insert(parent);
                ++depth;
            }
            QCOMPARE(category.value(QStringLiteral("depth")).toInt(), depth);
            for (const QJsonObject &other : std::as_const(categories)) {
                // Strict on both sides, so a category is not inside itself. With A at 1 and 6, B
                // at 2 and 3 and C at 4 and 5, B lies in A since 2 is above 1 and 3 below 6, but B
                // and C do not enclose each other.
                const bool inside = other.value(leftKey).toInt() > category.value(leftKey).toInt()
                                 && other.value(rightKey).toInt() < category.value(rightKey).toInt();
                bool descendant = false;
                for (int parent = other.value(QStringLiteral("parent_id")).toInt(); parent != 0 && !descendant;
                     parent = categories.value(parent).value(QStringLiteral("parent_id")).toInt())
                    descendant = parent == id;
                QCOMPARE(inside, descendant);
            }
        }
    }

    // Books point at records that exist.
    QSet<int> personIds, categoryIds, workIds, bookIds;
    for (const QJsonValue &v : lib.catalogue(QStringLiteral("persons")))
        personIds.insert(v.toObject().value(QStringLiteral("id")).toInt());
    for (const QJsonValue &v : lib.catalogue(QStringLiteral("archi_books")))
        workIds.insert(v.toObject().value(QStringLiteral("id")).toInt());
    categoryIds = QSet<int>(categories.keyBegin(), categories.keyEnd());
    // All ids are gathered before any book is checked, because a related book may come later in
    // the list.
    for (const SampleBook &book : lib.books())
        bookIds.insert(book.id);
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY(workIds.contains(read.base->childText(QStringLiteral("archi_book_id")).toInt()));
        for (const QString &id : listTexts(read.base->child(QStringLiteral("authors"))) + listTexts(read.base->child(QStringLiteral("commentators"))))
            QVERIFY(personIds.contains(id.toInt()));
        for (const QString &id : listTexts(read.base->child(QStringLiteral("categories"))))
            QVERIFY(categoryIds.contains(id.toInt()));
        for (const QString &id : listTexts(read.base->child(QStringLiteral("related_books"))) + listTexts(read.base->child(QStringLiteral("other_publications"))))
            QVERIFY(bookIds.contains(id.toInt()));
        for (const auto &file : read.files) {
            for (const char *key : {"translator_id", "parent_translator_id", "editor_id"}) {
                // An absent or empty element reads as 0 and means that nobody is named; any other
                // number must be a known person.
                const int id = file->child(QStringLiteral("properties"))->childText(QLatin1String(key)).toInt();
                QVERIFY(id == 0 || personIds.contains(id));
            }
        }
    }
}

void TestSampleLibrary::catalogueRecordsReadByTheProgram()
{
    // The program's readers log every key and language they do not know: a clean read means the
    // records carry nothing the program would drop.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("categories"))) {
        Category category;
        category.fromJson(value.toObject());
        QCOMPARE(category.id, value.toObject().value(QStringLiteral("id")).toInt());
        // Checks the second nested set separately, as mixing up the two pairs of bounds would
        // leave the id and the name untouched.
        QCOMPARE(category.leftEn, value.toObject().value(QStringLiteral("left_en")).toInt());
        QVERIFY(!category.name.empty());
    }
    int authors = 0;
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("persons"))) {
        Person person;
        person.fromJson(value.toObject());
        QCOMPARE(person.slug, value.toObject().value(QStringLiteral("slug")).toString());
        QVERIFY(!person.roles->empty());
        // Counts the persons who have the program's own author role, so the check after the loop
        // fails if the role's spelling in the catalogue does not agree with the program's.
        authors += int(person.roles->count(g_authorRole));
    }
    QVERIFY(authors > 0);
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("publishers"))) {
        Publisher publisher;
        publisher.fromJson(value.toObject());
        QVERIFY(publisher.id > 0 && !publisher.name.empty());
    }
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("archi_books"))) {
        ArchiBook work;
        work.fromJson(value.toObject());
        QVERIFY(work.id > 0 && !work.name.empty());
    }
    // The book list gives each name as one plain text, unlike the catalogues, where a name holds
    // one text per language.
    for (const QJsonValue &value : SampleLibrary::bookList(lib.books())) {
        BookName name;
        name.fromJson(value.toObject());
        QVERIFY(name.id > 0 && !name.name.isEmpty());
    }
}

void TestSampleLibrary::glossariesArchive()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    const QByteArray md5 = lib.glossariesMd5File();
    // Exactly the 32 digits: a trailing line break would never match the archive's checksum.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(md5)).hasMatch());
    // toHex gives lower-case digits without any separator, which is also the form the expression
    // above demands.
    QCOMPARE(md5, QCryptographicHash::hash(lib.glossariesArchive(), QCryptographicHash::Md5).toHex());
    QCOMPARE(SampleLibrary::glossariesArchivePath(), QStringLiteral("/storage/desktop-dictionaries-update/glossaries.zip"));
    QCOMPARE(SampleLibrary::glossariesMd5Path(), QStringLiteral("/storage/desktop-dictionaries-update/glossaries.zip.md5"));

    const Entries entries = unzip(lib.glossariesArchive());
    QVERIFY(!entries.isEmpty());
    QSet<QPair<QString, QString>> treePlaces; // (category key, glossary key) as the tree holds them
    QSet<QPair<QString, QString>> wordPlaces; // (category key, glossary key/word key) the words need
    QSet<QString> definitions;
    bool treeSeen = false;
    int words = 0;
    for (const auto &entry : entries) {
        // The number of path pieces tells the three kinds of entry apart: two for
        // kestrova/glossary_tree.xml, three for a word under kestrova/words, and five for a
        // definition under kestrova/glossary, with category, glossary and word file following.
        const QStringList parts = entry.first.split(QLatin1Char('/'));
        QCOMPARE(parts.first(), QStringLiteral("kestrova"));
        if (parts.size() == 2) {
            QCOMPARE(parts.at(1), QStringLiteral("glossary_tree.xml"));
            const auto root = parseXml(entry.second);
            QVERIFY(root);
            QCOMPARE(schemaViolation(*root, QString(), glossaryTreeSchema()), QString());
            // A std::function, because the lambda has to call itself for nested categories. It
            // captures by reference and is used only while this entry is being handled.
            std::function<void(const Node *)> walk = [&](const Node *categoriesNode) {
                for (const auto &category : categoriesNode->children) {
                    if (const Node *glossaries = category->child(QStringLiteral("glossaries"))) {
                        for (const auto &glossary : glossaries->children)
                            treePlaces.insert({category->childText(QStringLiteral("id")), glossary->childText(QStringLiteral("id"))});
                    }
                    if (const Node *sub = category->child(QStringLiteral("categories")))
                        walk(sub);
                }
            };
            walk(root->child(QStringLiteral("categories")));
            treeSeen = true;
        } else if (parts.size() == 3 && parts.at(1) == QLatin1String("words")) {
            ++words;
            const auto root = parseXml(entry.second);
            QVERIFY(root);
            QCOMPARE(schemaViolation(*root, QString(), glossaryWordSchema()), QString());
            // An introduction is not skipped by the reader, so anything after it would be lost.
            const Node *introduction = root->child(QStringLiteral("introduction"));
            QVERIFY(!introduction || root->children.last().get() == introduction);
            const QString key = root->childText(QStringLiteral("id"));
            // The file name must repeat the word's own key, since the definitions are matched by
            // that key below.
            QCOMPARE(parts.at(2), key + QStringLiteral(".xml"));
            QVERIFY(!listTexts(root->child(QStringLiteral("words"))).isEmpty());
            for (const auto &category : root->child(QStringLiteral("where"))->children) {
                // One word can stand in several categories and glossaries; each pair makes one
                // place that needs a definition.
                for (const QString &glossary : listTexts(category->child(QStringLiteral("glossaries"))))
                    wordPlaces.insert({category->childText(QStringLiteral("category_id")), glossary + QLatin1Char('/') + key});
            }
        } else {
            QCOMPARE(parts.size(), 5);
            QCOMPARE(parts.at(1), QStringLiteral("glossary"));
            QVERIFY(parts.at(4).contains(QLatin1Char('.')));
            QVERIFY(!entry.second.isEmpty());
            // Only the last extension is cut off, so a word key may itself contain dots:
            // "a.b.html" gives "a.b".
            definitions.insert(parts.at(2) + QLatin1Char('/') + parts.at(3) + QLatin1Char('/') + parts.at(4).section(QLatin1Char('.'), 0, -2));
        }
    }
    QVERIFY(treeSeen);
    QVERIFY(words >= 100);
    QSet<QString> needed;
    // Each place is turned into the form used for the definitions: category "3" with "7/word"
    // becomes "3/7/word". The category and glossary must also occur together in the tree.
    for (const auto &place : std::as_const(wordPlaces)) {
        const QString glossary = place.second.section(QLatin1Char('/'), 0, 0);
        QVERIFY2(treePlaces.contains({place.first, glossary}), qPrintable(place.first + QLatin1Char('/') + glossary));
        needed.insert(place.first + QLatin1Char('/') + place.second);
    }
    // Equality works both ways: no word lacks a definition, and no definition lies in the archive
    // without a word that points to it.
    QCOMPARE(definitions, needed);
}

void TestSampleLibrary::imagesAtTheirAddresses()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Tiny);
    const QHash<QString, QByteArray> images = lib.images();
    QSet<QString> named;
    for (const QJsonValue &value : lib.catalogue(QStringLiteral("persons"))) {
        const QString photo = value.toObject().value(QStringLiteral("photo")).toString();
        // A person may have no photo. One that is present is a path from the root, unlike a cover,
        // which is a full address.
        if (!photo.isEmpty()) {
            QVERIFY2(photo.startsWith(QLatin1Char('/')), qPrintable(photo));
            named.insert(photo);
        }
    }
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        // A book has a cover in base.xml and one for each language; any of them may be empty.
        QStringList covers = {read.base->childText(QStringLiteral("cover"))};
        for (const auto &file : read.files)
            covers.append(file->child(QStringLiteral("properties"))->childText(QStringLiteral("cover")));
        for (const QString &cover : std::as_const(covers)) {
            if (cover.isEmpty())
                continue;
            // Covers are fetched from their address as written, so it must be absolute and end with the format.
            QVERIFY2(cover.startsWith(lib.options().baseUrl + QLatin1Char('/')), qPrintable(cover));
            // Reduced to the path so that covers and photos can be compared with the keys of
            // images() in the same form.
            const QString path = imagePathOf(cover);
            QVERIFY2(!path.isEmpty(), qPrintable(cover));
            named.insert(path);
        }
    }
    // Equality in both directions: each address named has its image, and no image is there that
    // nothing names.
    QCOMPARE(QSet<QString>(images.keyBegin(), images.keyEnd()), named);
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        const bool png = it.key().endsWith(QLatin1String(".png"));
        // The content must agree with the extension: PNG data opens with the byte 89 and the
        // letters PNG, JPEG data with the bytes FF D8 FF.
        QVERIFY2(it.value().startsWith(png ? QByteArray("\x89PNG") : QByteArray("\xFF\xD8\xFF")), qPrintable(it.key()));
    }
}

void TestSampleLibrary::changeTimesAndLevels()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Demo);
    const QList<SampleBook> books = lib.books();
    // The levels are listed from lowest to highest, so the last one sees the whole library.
    const QString top = SampleLibrary::subscribeLevels().last();
    const QString bottom = SampleLibrary::subscribeLevels().first();

    // time=0 lists every book the level is offered; a time equal to a book's change time leaves it out.
    QCOMPARE(lib.booksChangedAfter(0, top).size(), books.size());
    QList<qint64> times;
    for (const SampleBook &book : books) {
        QVERIFY(book.changeTime > lib.options().baseTime);
        times.append(book.changeTime);
    }
    std::sort(times.begin(), times.end());
    // The element in the middle of the sorted times, so that some books lie after it and some do
    // not. The book with this very time has to be left out, as the comparison is strictly greater.
    const qint64 middle = times.at(times.size() / 2);
    const QList<SampleBook> changed = lib.booksChangedAfter(middle, top);
    QVERIFY(!changed.isEmpty() && changed.size() < books.size());
    for (const SampleBook &book : books) {
        bool listed = false;
        for (const SampleBook &c : changed)
            listed = listed || c.id == book.id;
        QCOMPARE(listed, book.changeTime > middle);
    }
    // Nothing is later than the latest change, so a client that is up to date gets an empty list.
    QVERIFY(lib.booksChangedAfter(times.last(), top).isEmpty());

    // A lower level sees a proper subset; an unknown level counts as the lowest.
    const QList<SampleBook> free = lib.booksChangedAfter(0, bottom);
    // The demo library must therefore hold both books of the lowest level and books above it.
    QVERIFY(!free.isEmpty() && free.size() < books.size());
    QCOMPARE(lib.booksChangedAfter(0, QStringLiteral("no-such-level")).size(), free.size());
    for (const SampleBook &book : free)
        QCOMPARE(book.subscribeLevel, bottom);

    const QJsonArray list = SampleLibrary::bookList(changed);
    QCOMPARE(list.size(), changed.size());
    for (const QJsonValue &value : list) {
        QCOMPARE(value.toObject().keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
        QVERIFY(value.toObject().value(QStringLiteral("id")).toInt() > 0);
        QVERIFY(!value.toObject().value(QStringLiteral("name")).toString().isEmpty());
    }
}

void TestSampleLibrary::bundleMatchesItsManifest()
{
    const SampleLibrary &lib = library(SampleLibraryOptions::Size::Tiny);
    QList<int> ids;
    for (const SampleBook &book : lib.books())
        ids.append(book.id);
    // With this id the request has one more entry than the library has books, so the count of
    // books checked further down shows whether it was dropped.
    ids.append(999999); // not in the library: left out
    const QString url = QStringLiteral("http://127.0.0.1:8765/books/bundle/archive.zip");
    const SampleBundle bundle = lib.bundle(ids, 1710000000, url);
    const QJsonObject manifest = bundle.manifest;
    const QRegularExpression sha(QStringLiteral("^[a-f0-9]{64}$"));

    QCOMPARE(manifest.value(QStringLiteral("format")).toString(), QStringLiteral("kestrova-book-bundle"));
    // JSON numbers are read as doubles, which hold whole numbers of this size exactly, so
    // comparing them for equality is fine.
    QCOMPARE(manifest.value(QStringLiteral("version")).toDouble(), 1.0);
    QVERIFY(sha.match(manifest.value(QStringLiteral("scope")).toString()).hasMatch());
    QCOMPARE(manifest.value(QStringLiteral("books_update_time")).toDouble(), 1710000000.0);
    const QJsonObject archive = manifest.value(QStringLiteral("archive")).toObject();
    const QString archiveSha = QString::fromLatin1(QCryptographicHash::hash(bundle.archive, QCryptographicHash::Sha256).toHex());
    QCOMPARE(archive.value(QStringLiteral("sha256")).toString(), archiveSha);
    // The archive's file name is made from its own checksum, so different contents get different
    // names.
    QCOMPARE(archive.value(QStringLiteral("file")).toString(), archiveSha + QStringLiteral(".zip"));
    QCOMPARE(archive.value(QStringLiteral("bytes")).toDouble(), double(bundle.archive.size()));
    QCOMPARE(archive.value(QStringLiteral("url")).toString(), url);

    const QJsonArray books = manifest.value(QStringLiteral("books")).toArray();
    QCOMPARE(manifest.value(QStringLiteral("book_count")).toInt(), int(books.size()));
    QCOMPARE(books.size(), lib.books().size());
    const Entries entries = unzip(bundle.archive);
    // One entry more than there are books, for the manifest itself.
    QCOMPARE(entries.size(), books.size() + 1);
    QCOMPARE(entries.first().first, QStringLiteral("manifest.json"));
    // The copy inside the archive cannot state the checksum of the archive that contains it. It
    // therefore lacks the archive object and must equal the rest of the manifest.
    QJsonObject withoutArchive = manifest;
    withoutArchive.remove(QStringLiteral("archive"));
    QCOMPARE(QJsonDocument::fromJson(entries.first().second).object(), withoutArchive);
    // Entry 0 is the manifest, so the book at position i of the manifest is entry i + 1 of the
    // archive, and the two orders have to agree.
    for (int i = 0; i < books.size(); ++i) {
        const QJsonObject book = books.at(i).toObject();
        const int id = book.value(QStringLiteral("id")).toInt();
        QCOMPARE(book.value(QStringLiteral("path")).toString(), QStringLiteral("books/%1.zip").arg(id));
        QCOMPARE(entries.at(i + 1).first, book.value(QStringLiteral("path")).toString());
        // The bundled book must be byte for byte the archive served for that book alone, so the
        // checksum below holds for both.
        QCOMPARE(entries.at(i + 1).second, lib.bookArchive(id));
        QCOMPARE(book.value(QStringLiteral("bytes")).toDouble(), double(lib.bookArchive(id).size()));
        QCOMPARE(book.value(QStringLiteral("sha256")).toString(),
                 QString::fromLatin1(QCryptographicHash::hash(lib.bookArchive(id), QCryptographicHash::Sha256).toHex()));
    }
}

void TestSampleLibrary::bookRecordsCarryTheArchiveTexts_data()
{
    // The demo library has every word-by-word form; the tiny one only some.
    QTest::addColumn<int>("size");
    QTest::newRow("tiny") << int(SampleLibraryOptions::Size::Tiny);
    QTest::newRow("demo") << int(SampleLibraryOptions::Size::Demo);
}

void TestSampleLibrary::bookRecordsCarryTheArchiveTexts()
{
    QFETCH(int, size);
    // The program's import of the same archives is what the records must hold; a word-by-word text that
    // no parser takes would be stored unlinked by both and so hide from the comparison.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("processWordByWord|word-by-word parser")));
    const SampleLibrary &lib = library(SampleLibraryOptions::Size(size));
    // Declared before the database, so the directory is removed only after the database object has
    // been released.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto db = std::make_shared<KestrovaDB>();
    db->open(dir.filePath(QStringLiteral("Kestrova.db")), 60000, QStringLiteral("WAL"));
    // The database is opened and initialised before the records are written, as the write needs
    // its tables.
    db->init();
    lib.writeBookRecords(*db);

    QCOMPARE(int(db->selectBookBaseIds().size()), lib.stats().books);
    bool severalParagraphs = false;
    for (const QString &code : {QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("st")}) {
        const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(code);
        QCOMPARE(db->selectBookInfoCount(language), lib.stats().booksPerLanguage.value(code));
        // Each language has its own tables, named by the base name and the language's number, as
        // in BookSections1 for number 1. A query without a row gives -1, which can equal no count.
        const auto count = [&](const char *table) {
            QSqlQuery q = db->exec(QStringLiteral("SELECT count(*) FROM %1%2").arg(QLatin1String(table)).arg(int(language)), true);
            return q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(count("BookSections"), lib.stats().sectionsPerLanguage.value(code));
        QCOMPARE(count("BookParts"), lib.stats().sectionsPerLanguage.value(code));
    }

    // Indexed by the language's number, so the array has to be larger than the highest one in use.
    QSet<QString> codesSeen[4];
    for (const SampleBook &book : lib.books()) {
        const ReadBook read = readBook(lib.bookArchive(book.id));
        QVERIFY(read.error.isEmpty());
        const std::shared_ptr<BookBase> base = db->selectBookBase(book.id);
        QCOMPARE(base->slug, book.slug);
        QCOMPARE(int(base->languages.size()), int(book.languages.size()));
        QCOMPARE(base->authors.empty(), listTexts(read.base->child(QStringLiteral("authors"))).isEmpty());
        for (const QString &code : book.languages) {
            const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(code);
            const Node *file = read.files.value(code).get();
            QVERIFY(file);
            const Node *properties = file->child(QStringLiteral("properties"));
            const std::shared_ptr<BookInfo> info = db->selectBookInfo(book.id, language);
            QCOMPARE(info->name, properties->childText(QStringLiteral("name")));
            QCOMPARE(info->annotation, properties->childText(QStringLiteral("annotation")));

            const Node *content = file->child(QStringLiteral("content"));
            const auto &fileSections = content->child(QStringLiteral("sections"))->children;
            const auto &fileTexts = content->child(QStringLiteral("parts"))->children;
            // Runs the program's own importer on the archive's bytes. Its result is the yardstick
            // for values that the importer derives itself, such as the short name and the
            // entities' attributes.
            const std::shared_ptr<Book> imported = BookParser(language, read.fileBytes.value(code), book.id).parse();
            QCOMPARE(info->shortName, imported->info->shortName);
            QCOMPARE(int(imported->parts.size()), int(fileTexts.size()));
            const auto sections = db->selectBookSections(book.id, language);
            QCOMPARE(int(sections.size()), int(fileSections.size()));
            // Sections are compared by position, so the database must return them in file order.
            // The stored index counts from 1.
            for (int i = 0; i < int(sections.size()); ++i) {
                QCOMPARE(sections[i]->code, fileSections.at(i)->childText(QStringLiteral("code")));
                QCOMPARE(sections[i]->title, fileSections.at(i)->childText(QStringLiteral("title")));
                QCOMPARE(sections[i]->index, i + 1);
                QVERIFY2(!codesSeen[int(language)].contains(sections[i]->code), qPrintable(sections[i]->code));
                codesSeen[int(language)].insert(sections[i]->code);
            }
            // The full-text writer walks the stored texts in the order of the sections.
            const auto stored = db->selectBookParts(book.id, language);
            QCOMPARE(int(stored.size()), int(fileTexts.size()));
            for (int i = 0; i < int(stored.size()); ++i) {
                QCOMPARE(stored[i]->sectionCode, sections[i]->code);
                QCOMPARE(stored[i]->title, fileTexts.at(i)->childText(QStringLiteral("title")));
                // Pointers into the tree held by read, without title and section-code, so that
                // position e means the same entity in the file, in the database and in the import.
                QList<const Node *> entities;
                for (const auto &child : fileTexts.at(i)->children) {
                    if (entityTypes.contains(child->name))
                        entities.append(child.get());
                }
                // Both counts are checked before the loop below uses one index for all three
                // lists.
                QCOMPARE(int(stored[i]->entities.size()), int(entities.size()));
                QCOMPARE(imported->parts[i]->entities.size(), stored[i]->entities.size());
                for (int e = 0; e < int(entities.size()); ++e) {
                    const BookEntity &entity = *stored[i]->entities[e];
                    const BookEntity &importedEntity = *imported->parts[i]->entities[e];
                    QCOMPARE(BookPart::entityTypeToString(entity.type), entities.at(e)->name);
                    QCOMPARE(entity.type, importedEntity.type);
                    QCOMPARE(entity.attributes, importedEntity.attributes);
                    // The import cuts paragraphs its own way; joined they are the same text.
                    QCOMPARE(entity.joinParagraphs(), importedEntity.joinParagraphs());
                    QVERIFY(!entity.paragraphs.empty());
                    // Only these two types are checked for paragraph tags; for the others the
                    // joined text compared above is enough.
                    if (entity.type == BookEntity::Comment || entity.type == BookEntity::Text) {
                        // One generated paragraph each: its own tags around text without another one.
                        for (const QString &paragraph : entity.paragraphs) {
                            QVERIFY(paragraph.startsWith(QStringLiteral("<p>")) && paragraph.endsWith(QStringLiteral("</p>")));
                            QCOMPARE(paragraph.count(QStringLiteral("<p>")), 1);
                        }
                        // At least one comment or text has to be stored in more than one
                        // paragraph, or the checks above would never meet a split text.
                        severalParagraphs = severalParagraphs || entity.paragraphs.size() > 1;
                    }
                }
            }
        }
    }
    QVERIFY(severalParagraphs);

    // One transaction: a second run meets the rows of the first and leaves the file as it was.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UNIQUE constraint failed: BookBase\\.id")));
    // The warning is announced before this call because ignoreMessage applies to messages still to
    // come; it also makes the test fail if the warning does not appear.
    QVERIFY_THROWS_EXCEPTION(std::exception, lib.writeBookRecords(*db));
    // The number of books is still that of the first run, so the failed write added none.
    QCOMPARE(int(db->selectBookBaseIds().size()), lib.stats().books);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so the code that moc
// makes for it has to be included at the end.
KESTROVA_TEST_MAIN(TestSampleLibrary)
#include "tst_samplelibrary.moc"
