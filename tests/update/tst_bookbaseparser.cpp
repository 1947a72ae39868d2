/*
 * Checks how BookBaseParser turns the XML of one record into a BookBase, and when it throws
 * instead. Rows that give only the children of the root go through parseChildren, which wraps and
 * parses them and lets changedFields write the result as text, so one comparison also catches
 * values that should not have been set. For failures, reasonOf cuts the reason out of the
 * exception's text, leaving the position aside. Logged warnings are checked as well: outside the
 * malformed files, an XMLParser warning that a test did not announce fails it.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "update/BookBaseParser.h"

#include <QMetaEnum>
#include <QRegularExpression>

namespace {

using KC = KestrovaConstants;

// QCOMPARE has an overload for QList that names the first differing index and both values, so the
// vectors are copied into lists before they are compared.
QList<int> listOf(const std::vector<int> &values)
{
    return QList<int>(values.begin(), values.end());
}

QList<KC::Language> listOf(const std::vector<KC::Language> &values)
{
    return QList<KC::Language>(values.begin(), values.end());
}

// The fields of a record that differ from a new record's, as "field=value" lines in the record's order,
// so that a table row names only what a file sets and still notices anything else that got set.
QStringList changedFields(const BookBase &base)
{
    // The order of the lines is that of the checks below, not of the XML. A field set explicitly
    // to its default leaves no line, so it looks the same as one never set.
    QStringList lines;
    const auto add = [&](const char *field, const QString &value) { lines << QString::fromLatin1(field) + u'=' + value; };
    const auto addInts = [&](const char *field, const std::vector<int> &values) {
        if (values.empty())
            return;
        QStringList texts;
        for (int value : values)
            texts << QString::number(value);
        add(field, texts.join(u','));
    };

    if (base.id != 0)
        add("id", QString::number(base.id));
    if (base.archiBookId != 0)
        add("archiBookId", QString::number(base.archiBookId));
    if (base.isArticle)
        add("isArticle", QStringLiteral("true"));
    if (!base.slug.isEmpty())
        add("slug", base.slug);
    if (!base.name.isEmpty())
        add("name", base.name);
    if (!base.cover.isEmpty())
        add("cover", base.cover);
    addInts("authors", base.authors);
    addInts("commentators", base.commentators);
    addInts("categories", base.categories);
    if (!base.languages.empty()) {
        // The enumerator's name is used in place of its number, so a row can say
        // "languages=Russian,English". A value without an enumerator would show as an empty name.
        const QMetaEnum languageEnum = QMetaEnum::fromType<KC::Language>();
        QStringList names;
        for (KC::Language language : base.languages)
            names << QString::fromLatin1(languageEnum.valueToKey(language));
        add("languages", names.join(u','));
    }
    addInts("relatedBooks", base.relatedBooks);
    addInts("otherPublications", base.otherPublications);
    return lines;
}

// The children are inserted as raw markup, so a row must escape its own special characters. An
// exception from the parser passes through to the caller. A null result becomes a line that no row
// expects, which fails the comparison instead of crashing the test.
QStringList parseChildren(const QString &children)
{
    const std::shared_ptr<BookBase> base = BookBaseParser(("<data>" + children + "</data>").toUtf8()).parse();
    if (!base)
        return {QStringLiteral("no record")};
    return changedFields(*base);
}

// The reason in "XML parse error: <reason>\nLine <l>, column <c>"; empty when the text is not of
// that shape.
QString reasonOf(const Exception &e)
{
    // The pattern is anchored at both ends, and the dot also matches line breaks because a reason
    // may quote text that spans lines. "XML parse error: Premature end of document.\nLine 1,
    // column 9" gives "Premature end of document." Every reason expected in the tables has text,
    // so a message of another shape fails the comparison.
    static const QRegularExpression shape(QStringLiteral("^XML parse error: (.*)\\nLine \\d+, column \\d+$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return shape.match(QString::fromUtf8(e.what())).captured(1);
}

} // namespace

// Qt Test finds the private slots by name: one ending in _data fills the table for the slot
// without that ending, which then runs once per row. Renaming one of a pair without the other
// breaks the link.
class TestBookBaseParser : public QObject
{
    Q_OBJECT

private slots:
    void completeRecord();
    void values_data();
    void values();
    void unknownElementsAreSkippedWhole_data();
    void unknownElementsAreSkippedWhole();
    void rootIsNotData_data();
    void rootIsNotData();
    void malformedFiles_data();
    void malformedFiles();
};

void TestBookBaseParser::completeRecord()
{
    // An XML declaration must be the very first characters of a document, so the raw string opens
    // directly before it. The languages stand ahead of the id to show that the order of elements
    // is free. The name joins a CDATA part, whose angle brackets are plain text, with ordinary
    // text whose entity has to be decoded.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<data>
    <languages><language>ru</language><language>en</language><language>st</language></languages>
    <id>1042</id>
    <archi_book_id>77</archi_book_id>
    <is_article>true</is_article>
    <slug>bhagavad-gita</slug>
    <name><![CDATA[Бхагавад-гита <как она есть>]]> &amp; комментарии</name>
    <cover>https://example.org/covers/1042.jpg?size=big&amp;v=2</cover>
    <authors><id>3</id><id>5</id></authors>
    <commentators><id>8</id></commentators>
    <categories><id>12</id><id>14</id><id>-1</id></categories>
    <related_books><id>1043</id><id>1044</id></related_books>
    <other_publications><id>2001</id></other_publications>
</data>
)";

    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    const std::shared_ptr<BookBase> base = BookBaseParser(xml).parse();
    QVERIFY(base);
    QCOMPARE(base->id, 1042);
    QCOMPARE(base->archiBookId, 77);
    QCOMPARE(base->isArticle, true);
    QCOMPARE(base->slug, QStringLiteral("bhagavad-gita"));
    QCOMPARE(base->name, QStringLiteral("Бхагавад-гита <как она есть> & комментарии"));
    QCOMPARE(base->cover, QStringLiteral("https://example.org/covers/1042.jpg?size=big&v=2"));
    QCOMPARE(listOf(base->authors), (QList<int>{3, 5}));
    QCOMPARE(listOf(base->commentators), (QList<int>{8}));
    // The -1 shows that list items may be negative.
    QCOMPARE(listOf(base->categories), (QList<int>{12, 14, -1}));
    QCOMPARE(listOf(base->languages), (QList<KC::Language>{KC::Russian, KC::English, KC::Sanskrit}));
    QCOMPARE(listOf(base->relatedBooks), (QList<int>{1043, 1044}));
    QCOMPARE(listOf(base->otherPublications), (QList<int>{2001}));
}

void TestBookBaseParser::values_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("error");

    const QString noError;
    // Each row fills the marker with the text the parser was given, since the message quotes it.
    const QString intError = QStringLiteral("Convert to int error. Text was: \"%1\"");

    QTest::newRow("only id") << "<id>9</id>" << QStringList{"id=9"} << noError;
    QTest::newRow("no id") << "<name>n</name>" << QStringList{"name=n"} << noError;
    // A missing id is no error, only an unreadable one is; an empty root gives a record with
    // nothing changed.
    QTest::newRow("empty data") << "" << QStringList() << noError;
    QTest::newRow("id not a number") << "<name>n</name><id>x9</id>" << QStringList() << intError.arg("x9");
    QTest::newRow("id empty") << "<id/>" << QStringList() << intError.arg("");
    // One more than 2147483647, the largest signed 32-bit value: it must be refused, not wrapped
    // to a negative id.
    QTest::newRow("id beyond 32 bits") << "<id>2147483648</id>" << QStringList() << intError.arg("2147483648");
    // For a repeated single value the last one wins, here 2 over 1.
    QTest::newRow("id repeated") << "<id>1</id><name>n</name><id>2</id>" << QStringList{"id=2", "name=n"} << noError;

    QTest::newRow("archi_book_id unreadable") << "<id>1</id><archi_book_id>x</archi_book_id>" << QStringList{"id=1"}
                                              << noError;
    // The unreadable second value also discards the first: 5 goes back to 0, so only the id is
    // listed.
    QTest::newRow("archi_book_id unreadable after a readable one")
        << "<archi_book_id>5</archi_book_id><archi_book_id>x</archi_book_id><id>1</id>" << QStringList{"id=1"}
        << noError;

    // Of the spellings tried here only "1" and "true" turn the flag on; "yes" and "TRUE" leave it
    // off without an error, and a later "0" turns it off again.
    QTest::newRow("is_article 1") << "<is_article>1</is_article>" << QStringList{"isArticle=true"} << noError;
    QTest::newRow("is_article yes") << "<is_article>yes</is_article><id>1</id>" << QStringList{"id=1"} << noError;
    QTest::newRow("is_article upper case") << "<is_article>TRUE</is_article>" << QStringList() << noError;
    QTest::newRow("is_article true then false") << "<is_article>true</is_article><is_article>0</is_article>"
                                                << QStringList() << noError;

    // Items are read whatever their element is called, and one that does not read is dropped while
    // its neighbours stay.
    QTest::newRow("languages with an unknown code") << "<languages><a>ru</a><b>xx</b><c>en</c></languages>"
                                                    << QStringList{"languages=Russian,English"} << noError;
    QTest::newRow("integer list with an unreadable item")
        << "<categories><c>3</c><c>x</c><c>4</c></categories><id>1</id>" << QStringList{"id=1", "categories=3,4"}
        << noError;
    // A repeated list replaces the earlier one instead of adding to it: 1,2 followed by 3 leaves
    // 3, and an empty list leaves none.
    QTest::newRow("authors twice") << "<authors><id>1</id><id>2</id></authors><authors><id>3</id></authors>"
                                   << QStringList{"authors=3"} << noError;
    QTest::newRow("related_books emptied by a later empty list")
        << "<related_books><id>1</id></related_books><related_books/>" << QStringList() << noError;

    QTest::newRow("name repeated") << "<name>a</name><name>b</name>" << QStringList{"name=b"} << noError;
    // Text is kept exactly as written, line breaks and indentation included.
    QTest::newRow("slug on lines of its own") << "<slug>\n  s\n</slug>" << QStringList{"slug=\n  s\n"} << noError;
    // A text field may not hold elements; the whole parse fails, even though "c" was already read.
    QTest::newRow("cover with a child element") << "<cover>c<b/></cover>" << QStringList()
                                                << "Expected character data.";
    // Elements are matched by local name, so a namespace prefix makes no difference.
    QTest::newRow("prefixed names") << "<k:id xmlns:k=\"urn:k\">4</k:id><k:slug xmlns:k=\"urn:k\">s</k:slug>"
                                    << QStringList{"id=4", "slug=s"} << noError;
}

// Only the id is read in the required form: any other value that does not read is left at its default
// without stopping the file.
void TestBookBaseParser::values()
{
    QFETCH(QString, children);
    QFETCH(QStringList, fields);
    QFETCH(QString, error);

    // Unreadable values must be passed over silently: an XMLParser warning fails the row even when
    // the fields are right.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    if (error.isEmpty()) {
        QCOMPARE(parseChildren(children), fields);
        return;
    }
    try {
        parseChildren(children);
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), error);
    }
}

void TestBookBaseParser::unknownElementsAreSkippedWhole_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("warnings");

    // The last column counts the skipped elements that are direct children of the root. What lies
    // inside them adds no warning of its own.
    QTest::newRow("text only, before known siblings") << "<year>1972</year><id>1</id><name>n</name>"
                                                      << QStringList{"id=1", "name=n"} << 1;
    // The inner id 2, name and author 9 must not reach the record, although their names are known
    // ones at the level above.
    QTest::newRow("holding known names") << "<id>1</id><translation><id>2</id><name>inner</name>"
                                            "<authors><a>9</a></authors></translation><name>n</name><authors><a>3</a></authors>"
                                         << QStringList{"id=1", "name=n", "authors=3"} << 1;
    // An unreadable id normally stops the parse, so this row passes only if the content of the
    // skipped element is never interpreted.
    QTest::newRow("holding an unreadable id") << "<old><id>x</id></old><id>5</id>" << QStringList{"id=5"} << 1;
    QTest::newRow("nested, then the rest of the record")
        << "<a><b><c><slug>deep</slug></c></b></a><slug>s</slug><languages><l>st</l></languages>"
        << QStringList{"slug=s", "languages=Sanskrit"} << 1;
    // Three warnings, for x, y and z; the name inside z is not counted.
    QTest::newRow("several, between known ones") << "<x/><id>1</id><y>t</y><cover>c</cover><z><name>q</name></z>"
                                                 << QStringList{"id=1", "cover=c"} << 3;
    // Names are case-sensitive, so ID and Name are both unknown and only the last element sets the
    // id.
    QTest::newRow("letter case") << "<ID>1</ID><Name>N</Name><id>2</id>" << QStringList{"id=2"} << 2;
}

void TestBookBaseParser::unknownElementsAreSkippedWhole()
{
    QFETCH(QString, children);
    QFETCH(QStringList, fields);
    QFETCH(int, warnings);

    // Each call accounts for one message, so it is repeated for the expected count. A message that
    // does not arrive fails the test, and one too many is caught by failOnWarning below, which
    // does not see the ignored ones.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "XMLParser: Unknown element");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    QCOMPARE(parseChildren(children), fields);
}

void TestBookBaseParser::rootIsNotData_data()
{
    QTest::addColumn<QString>("xml");

    QTest::newRow("another name") << "<book><id>1</id><name>n</name></book>";
    QTest::newRow("letter case") << "<Data><id>1</id></Data>";
}

void TestBookBaseParser::rootIsNotData()
{
    QFETCH(QString, xml);

    // A wrong root is reported by a warning and not by an exception: the caller still gets a
    // record, with all its fields at their defaults.
    QTest::ignoreMessage(QtWarningMsg, "XMLParser: Invalid format");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XMLParser")));
    const std::shared_ptr<BookBase> base = BookBaseParser(xml.toUtf8()).parse();
    QVERIFY(base);
    QCOMPARE(changedFields(*base), QStringList());
}

void TestBookBaseParser::malformedFiles_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << "" << "Premature end of document.";
    // Both children are complete here and only the closing root tag is missing, yet the parse must
    // throw.
    QTest::newRow("cut off after the id") << "<data><id>1</id><name>n</name>" << "Premature end of document.";
    QTest::newRow("mismatched") << "<data><id>1</id><authors><a>1</a></data>" << "Opening and ending tag mismatch.";
}

// A broken file never yields what of the record came before the break.
void TestBookBaseParser::malformedFiles()
{
    QFETCH(QString, xml);
    QFETCH(QString, error);

    try {
        BookBaseParser(xml.toUtf8()).parse();
        // Reached only when the parser returned normally, which is itself the failure.
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), error);
    }
}

KESTROVA_TEST_MAIN(TestBookBaseParser)

#include "tst_bookbaseparser.moc"
