/*
 * Small XML documents are turned into Book objects by BookParser, and the tests compare the stored
 * fields, the logged warnings and the reasons of thrown exceptions with expected values. The
 * helpers wrap a fragment in the enclosing elements the parser needs, so a row spells out only
 * what it is about. Tests that expect warnings register them first and then make other warnings
 * fail, which pins both their text and their number. The text tables are filled once, before the
 * first parse. Word-by-word pairs are asked of the parser object after it has parsed, so that test
 * keeps the parser alive.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "update/BookParser.h"

#include <QRegularExpression>

#include <cstring>

namespace {

using KC = KestrovaConstants;

// The default id 7 appears in the expected log messages as bookId=7 and "book 7", so changing it
// breaks those tests. The parser is a temporary; the shared pointer keeps the book alive after it
// is gone.
std::shared_ptr<Book> parseXml(const QString &xml, int bookId = 7)
{
    return BookParser(KC::English, xml.toUtf8(), bookId).parse();
}

std::shared_ptr<Book> parseParts(const QString &parts)
{
    return parseXml("<data><content><parts>" + parts + "</parts></content></data>");
}

// Gives the text of the only entity of the only part. Any other count returns a marker text, so
// the caller's comparison fails and shows why, and the size checks run before anything is indexed.
QString entityText(const QString &entity)
{
    const std::shared_ptr<Book> book = parseParts("<part><section-code>1</section-code>" + entity + "</part>");
    if (book->parts.size() != 1 || book->parts[0]->entities.size() != 1)
        return QStringLiteral("no single entity");
    return book->parts[0]->entities[0]->joinParagraphs();
}

// One line per record in file order, so that a row can say what a file yields as a whole.
QStringList describe(const Book &book)
{
    QStringList lines;
    const BookInfo &info = *book.info;
    // The three values go into one arg call, which fills them in a single pass, so a percent sign
    // inside a name is not taken for a placeholder.
    lines << QStringLiteral("info name=%1 short=%2 cover=%3").arg(info.name, info.shortName, info.cover);
    // Absent texts leave their spaces standing and absent numbers print as 0: a file with only
    // file f and size 9 gives "file f", three spaces, then "9 0".
    for (const BookInfo::File &file : info.downloadFiles)
        lines << QStringLiteral("file %1 %2 %3 %4 %5").arg(file.file, file.name, file.extension).arg(file.size).arg(file.order);
    for (const auto &section : book.sections)
        lines << QStringLiteral("section %1 code=%2 name=%3").arg(section->index).arg(section->code, section->name);
    for (const auto &part : book.parts) {
        lines << QStringLiteral("part %1 title=%2").arg(part->sectionCode, part->title);
        for (const auto &entity : part->entities) {
            QStringList attributes;
            // The attributes are a std::map, so they come out sorted by name and not in file
            // order.
            for (const auto &[name, value] : entity->attributes)
                attributes << name + u'=' + value;
            lines << QStringLiteral("entity %1 [%2] %3")
                         .arg(BookPart::entityTypeToString(entity->type), attributes.join(u' '), entity->joinParagraphs());
        }
    }
    return lines;
}

QString reasonOf(const Exception &e)
{
    // The dot has to match line breaks too, or a reason of several lines would not be captured.
    static const QRegularExpression shape(QStringLiteral("^XML parse error: (.*)\\nLine \\d+, column \\d+$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return shape.match(QString::fromUtf8(e.what())).captured(1);
}

// The decoded form of the text in section 1.2 of wordByWordTexts. The references have become
// dashes, but there are no links, because the second word has no translation after its dash.
const QString refusedWordByWord = QStringLiteral("(dharma) — duty, (artha) —");

} // namespace

// Qt Test finds the tests as private slots. A slot ending in _data fills the table for its
// namesake, which then runs once per row.
class TestBookParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void completeBook();
    void sectionIndexes_data();
    void sectionIndexes();
    void references_data();
    void references();
    void decodesIntoAnotherBuffer();
    void paragraphs_data();
    void paragraphs();
    void wordByWordTexts();
    void unknownElementsLoseNothingAfterThem_data();
    void unknownElementsLoseNothingAfterThem();
    void errors_data();
    void errors();
};

// Qt Test calls this once before the first test function, so the tables are in place for every
// parse.
void TestBookParser::initTestCase()
{
    KestrovaText::initTextTables();
}

// Reads one document that fills nearly all fields and mixes in odd cases: a count that is no
// number, a download with only a name, parts without elements, an attribute from another namespace
// and an entity without content.
void TestBookParser::completeBook()
{
    // The XML declaration has to be the very first characters of a document, so the literal opens
    // with it, without a line break before. In a raw string the references and quotes need no
    // escaping.
    const QString xml = uR"(<?xml version="1.0" encoding="UTF-8"?>
<data xmlns:k="urn:k">
  <properties>
    <name>Bhagavad-gita As It Is</name>
    <short_name>Gita</short_name>
    <language>ru</language>
    <cover>covers/bg.jpg</cover>
    <annotation><![CDATA[<p>About &amp; more</p>]]></annotation>
    <search_macros_section><![CDATA[$chapter]]></search_macros_section>
    <ISBN>978-0</ISBN>
    <parent_translator_id>1</parent_translator_id>
    <translator_id>2</translator_id>
    <editor_id>3</editor_id>
    <publisher_id>4</publisher_id>
    <publishing_year>1972</publishing_year>
    <pages_count>900</pages_count>
    <book_copies>x</book_copies>
    <download_files>
      <file><file>f/bg.pdf</file><name>PDF</name><extension>pdf</extension><size>1024</size><order>2</order></file>
      <file><name>EPUB</name></file>
    </download_files>
  </properties>
  <content>
    <parts>
      <part>
        <section-code>1.1</section-code>
        <title><![CDATA[Text <b>1</b>]]></title>
        <sanskrit lang="sa" k:lang="other" id="s1"><![CDATA[dharma&#x41;]]></sanskrit>
        <literary><![CDATA[O Sanjaya &copy;]]></literary>
        <quote-sanskrit-translate/>
      </part>
      <part/>
      <part>text only</part>
    </parts>
    <sections>
      <section><code>1</code><depth>1</depth><left>1</left><right>4</right><index>1</index><slug>ch1</slug>
        <name>Chapter 1</name><title>Observing</title><number_code_section>1</number_code_section></section>
      <section><code>1.1</code><parent_code>1</parent_code><number_code_chapter>2</number_code_chapter>
        <number_code_poem>3</number_code_poem><number_other_poems>4</number_other_poems></section>
    </sections>
  </content>
</data>)"_qs;

    // Set before the parse, so the odd values in this document must be read without a warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    // An id other than the default shows that the book takes the one handed to the parser.
    const std::shared_ptr<Book> book = parseXml(xml, 42);
    QVERIFY(book);
    QCOMPARE(book->id(), 42);

    const BookInfo &info = *book->info;
    QCOMPARE(info.name, u"Bhagavad-gita As It Is"_qs);
    QCOMPARE(info.shortName, u"Gita"_qs);
    QCOMPARE(info.language, KC::Russian);
    QCOMPARE(info.cover, u"covers/bg.jpg"_qs);
    QCOMPARE(info.annotation, u"<p>About &amp; more</p>"_qs); // only entity texts are decoded
    QCOMPARE(info.searchMacrosSection, u"$chapter"_qs);
    QCOMPARE(info.ISBN, u"978-0"_qs);
    QCOMPARE(info.parentTranslatorId, 1);
    QCOMPARE(info.translatorId, 2);
    QCOMPARE(info.editorId, 3);
    QCOMPARE(info.publisherId, 4);
    QCOMPARE(info.publishingYear, 1972);
    QCOMPARE(info.pagesCount, 900);
    // The file has x here, which ends up as 0.
    QCOMPARE(info.bookCopies, 0);
    QCOMPARE(info.downloadFiles.size(), size_t(2));
    QCOMPARE(info.downloadFiles[0].file, u"f/bg.pdf"_qs);
    QCOMPARE(info.downloadFiles[0].name, u"PDF"_qs);
    QCOMPARE(info.downloadFiles[0].extension, u"pdf"_qs);
    QCOMPARE(info.downloadFiles[0].size, 1024);
    QCOMPARE(info.downloadFiles[0].order, 2);
    QCOMPARE(info.downloadFiles[1].name, u"EPUB"_qs);
    // A null QString equals an empty one, so this holds for an absent file element without telling
    // the two apart.
    QCOMPARE(info.downloadFiles[1].file, QString());

    QCOMPARE(book->sections.size(), size_t(2));
    const BookSection &first = *book->sections[0];
    QCOMPARE(first.code, u"1"_qs);
    QCOMPARE(first.parentCode, QString());
    QCOMPARE(first.left, 1);
    QCOMPARE(first.right, 4);
    QCOMPARE(first.depth, 1);
    QCOMPARE(first.index, 1);
    QCOMPARE(first.slug, u"ch1"_qs);
    QCOMPARE(first.name, u"Chapter 1"_qs);
    QCOMPARE(first.title, u"Observing"_qs);
    QCOMPARE(first.numberCodeSection, 1);
    const BookSection &second = *book->sections[1];
    QCOMPARE(second.code, u"1.1"_qs);
    QCOMPARE(second.parentCode, u"1"_qs);
    // The second section has no index element; its number is its position, counted from 1.
    QCOMPARE(second.index, 2);
    QCOMPARE(second.numberCodeChapter, 2);
    QCOMPARE(second.numberCodePoem, 3);
    QCOMPARE(second.numberOtherPoems, 4);

    // Three part elements give one part: the empty one and the one with nothing but text leave no
    // entry behind.
    QCOMPARE(book->parts.size(), size_t(1));
    const BookPart &part = *book->parts[0];
    QCOMPARE(part.sectionCode, u"1.1"_qs);
    QCOMPARE(part.title, u"Text <b>1</b>"_qs);
    QCOMPARE(part.entities.size(), size_t(3));
    QCOMPARE(part.entities[0]->type, BookEntity::Sanskrit);
    // k:lang belongs to another namespace and must neither be stored nor replace the plain lang,
    // so "sa" stays and "other" is absent.
    QCOMPARE(part.entities[0]->attributes,
             (std::map<QString, QString>{{u"id"_qs, u"s1"_qs}, {u"lang"_qs, u"sa"_qs}}));
    // Inside CDATA the XML reader leaves the reference alone, so it is the decoding of entity
    // texts that turns hexadecimal 41 into A.
    QCOMPARE(part.entities[0]->paragraphs, std::vector<QString>{u"dharmaA"_qs});
    QCOMPARE(part.entities[1]->type, BookEntity::Literary);
    QCOMPARE(part.entities[1]->paragraphs, std::vector<QString>{u"O Sanjaya ©"_qs});
    QCOMPARE(part.entities[2]->type, BookEntity::QuoteSanskritTranslate);
    // An empty element still counts as an entity and holds one empty paragraph, not an empty list.
    QCOMPARE(part.entities[2]->paragraphs, std::vector<QString>{QString()});
}

// The warning column holds the expected messages separated by line breaks; emptySections is how
// many critical messages about empty sections must come.
void TestBookParser::sectionIndexes_data()
{
    QTest::addColumn<QString>("sections");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("emptySections");

    // A null index leaves the index element out altogether, which is not the same as a wrong
    // number.
    const auto section = [](const char *code, const char *index) {
        return QStringLiteral("<section><code>%1</code>%2</section>")
            .arg(QLatin1String(code), index ? QStringLiteral("<index>%1</index>").arg(QLatin1String(index)) : QString());
    };
    // Filled by three arg calls in the order code, received index, desired index. The book id 7 is
    // the default of parseXml.
    const QString warning = u"BookParser::readSection: индексы секций книги повреждены "
                            "(bookId=7 sectionCode='%1' receivedIndex=%2 desiredIndex=%3)"_qs;

    // The third section states no number, gets 3 and causes no warning.
    QTest::newRow("indexes agree") << section("a", "1") + section("b", "2") + section("c", nullptr)
                                   << QStringList{"a", "b", "c"} << QList<int>{1, 2, 3} << QString() << 0;
    // b says 5 at position 2 and c says 6 at position 3, but only the first mismatch is reported.
    QTest::newRow("second and third wrong, warned once")
        << section("a", "1") + section("b", "5") + section("c", "6") << QStringList{"a", "b", "c"}
        << QList<int>{1, 2, 3} << warning.arg("b").arg(5).arg(2) << 0;
    // The warning names the code x although the index precedes it, so the numbers cannot be
    // reported at the moment the index is read.
    QTest::newRow("index before the code") << "<section><index>3</index><code>x</code></section>" << QStringList{"x"}
                                           << QList<int>{1} << warning.arg("x").arg(3).arg(1) << 0;
    // Both empty forms are reported and take no position, so b is still the second section.
    QTest::newRow("empty sections are not counted")
        << section("a", "1") + "<section/><section>text</section>" + section("b", "2") << QStringList{"a", "b"}
        << QList<int>{1, 2} << QString() << 2;
    // The text closes the wrapper's sections element and opens another. Numbering restarts, so c
    // gets 1, and so does the one warning allowed: a and c are reported, b is not.
    QTest::newRow("each sections element counts and warns anew")
        << section("a", "2") + section("b", "3") + "</sections><sections>" + section("c", "9")
        << QStringList{"a", "b", "c"} << QList<int>{1, 2, 1} << warning.arg("a").arg(2).arg(1) + '\n'
               + warning.arg("c").arg(9).arg(1)
        << 0;
}

// The position is stored whatever the file says; a wrong number is only reported.
void TestBookParser::sectionIndexes()
{
    QFETCH(QString, sections);
    QFETCH(QStringList, codes);
    QFETCH(QList<int>, indexes);
    QFETCH(QString, warning);
    QFETCH(int, emptySections);

    // Splitting an empty string yields one empty line, and the test would then wait for an empty
    // message. The check avoids that.
    if (!warning.isEmpty())
        for (const QString &line : warning.split(u'\n'))
            QTest::ignoreMessage(QtWarningMsg, line.toUtf8().constData());
    // One call accounts for one message, and a registered message that never arrives fails the
    // test.
    for (int i = 0; i < emptySections; ++i)
        QTest::ignoreMessage(QtCriticalMsg, "BookParser::readSection: section is empty (bookId=7)");
    // Messages registered above are taken out before this rule applies, so only unexpected
    // warnings fail.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    const std::shared_ptr<Book> book =
        parseXml("<data><content><sections>" + sections + "</sections></content></data>");
    QStringList readCodes;
    QList<int> readIndexes;
    for (const auto &s : book->sections) {
        readCodes << s->code;
        readIndexes << s->index;
    }
    QCOMPARE(readCodes, codes);
    QCOMPARE(readIndexes, indexes);
}

void TestBookParser::references_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");

    // Hexadecimal 41 is 65, the letter A; decimal 66 is B.
    QTest::newRow("named and numeric") << "a &amp; b &copy; &#x41;&#66;" << u"a & b © AB"_qs;
    QTest::newRow("upper-case X") << "&#X3a9;" << u"Ω"_qs;
    // An unknown name and a reference without its semicolon stay exactly as written.
    QTest::newRow("unknown name") << "&bogus; &amp" << "&bogus; &amp";
    QTest::newRow("not hexadecimal digits") << "&#xZZ; &#12a;" << "&#xZZ; &#12a;";
    // The semicolon stands before the ampersand and must not be taken as its end.
    QTest::newRow("no semicolon after the ampersand") << "x; &amp" << "x; &amp";
    QTest::newRow("no digits") << "&#; &#x;" << "&#; &#x;";
    QTest::newRow("lang, rang and apos") << "&lang;&rang;&apos;" << u"\u3008\u3009'"_qs;
    // 1114111 is hexadecimal 10FFFF, the highest Unicode code point. The next row is one beyond
    // it, in both notations, and stays text.
    QTest::newRow("last code point") << "&#1114111;" << QString::fromUcs4(U"\U0010FFFF");
    QTest::newRow("beyond the last code point") << "&#1114112;&#x110000;" << "&#1114112;&#x110000;";
    // The name has to be compared up to the semicolon: a match by prefix would read sup3 as sup
    // and leave a 3 behind.
    QTest::newRow("names whose prefixes are names") << "&sup;&sup3;&sub;&sube;&not;&notin;"
                                                    << u"\u2283\u00b3\u2282\u2286\u00ac\u2209"_qs;
    // In UTF-8 the results take two, three and two bytes, so the output cannot be written as one
    // byte per reference.
    QTest::newRow("two and three byte values") << "&eacute;&hellip;&#960;" << u"é…π"_qs;
    // Names are case-sensitive: Eacute is the capital letter, while AMP in capitals is unknown and
    // stays.
    QTest::newRow("letter case of names") << "&Eacute;&AMP;" << u"É&AMP;"_qs;
    // The text is decoded once. A second pass would turn the result into a bare ampersand.
    QTest::newRow("reference spelt by a reference") << "&amp;amp;" << "&amp;";
    QTest::newRow("Cyrillic around") << "мир&nbsp;тебе" << u"мир\u00a0тебе"_qs;
    // Outside input: a long text of ampersands and one late reference decodes whole.
    const QString ampersands(200000, u'&');
    // The only semicolon is at the very end. Looking for it anew from each ampersand would take
    // about 200000 times 100000, or 20 thousand million, steps.
    QTest::newRow("many ampersands, one late reference") << ampersands + "&amp;" << ampersands + "&";
}

void TestBookParser::references()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);

    // CDATA hands the references to the entity decoder untouched. Outside it the XML reader would
    // resolve them itself and reject names such as copy, which XML does not define.
    QCOMPARE(entityText("<text><![CDATA[" + text + "]]></text>"), decoded);
}

// The decoder is called directly with separate source and destination, and the source has to stay
// unchanged.
void TestBookParser::decodesIntoAnotherBuffer()
{
    const char source[] = "&lt;b&gt; &#x10FFFF;";
    char dest[sizeof source];
    // The fill leaves no zero byte in dest, so the terminator that ends the text read back below
    // has to come from the decoder.
    std::memset(dest, 'z', sizeof dest);
    // Three bytes for the tag, one for the space and four for U+10FFFF make 8; the terminator is
    // not counted.
    QCOMPARE(decode_html_entities_utf8(dest, source), size_t(8));
    QCOMPARE(QByteArray(dest), QByteArray("<b> \xf4\x8f\xbf\xbf"));
    QCOMPARE(QByteArray(source), QByteArray("&lt;b&gt; &#x10FFFF;"));
}

// The starts column lists the offsets in the text at which the paragraphs begin; the first is 0
// even for an empty text.
void TestBookParser::paragraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("starts");

    // Each separator overwrites three characters, so the length and the later positions do not
    // shift. Positions must therefore be at least three apart and leave room at the end.
    const auto textWithSeparatorsAt = [](qsizetype length, QList<int> positions) {
        QString text(length, u'x');
        for (int position : positions)
            text.replace(position, 3, QStringLiteral("<p>"));
        return text;
    };

    QTest::newRow("empty") << QString() << QList<int>{0};
    QTest::newRow("short paragraphs stay together") << textWithSeparatorsAt(400, {0, 100, 200}) << QList<int>{0};
    // At 400 too little has gathered, at 700 the text is cut, and 1100 is only 400 past that cut.
    QTest::newRow("cut where at least the threshold has gathered")
        << textWithSeparatorsAt(1200, {0, 400, 700, 1100}) << QList<int>{0, 700};
    // A separator 501 characters after the start of its paragraph cuts; at 500, in the next row,
    // it does not.
    QTest::newRow("exactly the threshold") << textWithSeparatorsAt(900, {501}) << QList<int>{0, 501};
    QTest::newRow("one short of the threshold") << textWithSeparatorsAt(900, {500}) << QList<int>{0};
    QTest::newRow("long text without separators") << QString(2000, u'y') << QList<int>{0};
    QTest::newRow("a separator right at the start does not cut") << textWithSeparatorsAt(600, {0}) << QList<int>{0};
    // Distances count from the last cut: 600, then 1200 less 600, then 1300 less 1200, which is
    // too short, then 1900 less 1200.
    QTest::newRow("every long paragraph cut")
        << textWithSeparatorsAt(2000, {600, 1200, 1300, 1900}) << QList<int>{0, 600, 1200, 1900};
    // Only the lower-case tag separates, so 900 characters stay in one piece.
    QTest::newRow("upper-case separator") << textWithSeparatorsAt(900, {}).replace(600, 3, u"<P>"_qs) << QList<int>{0};
}

// The starts are recovered by adding up the paragraph lengths, and joining the paragraphs must
// give back the text, so a cut may neither drop nor add a character.
void TestBookParser::paragraphs()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, starts);

    const std::shared_ptr<Book> book =
        parseParts("<part><section-code>1</section-code><comment><![CDATA[" + text + "]]></comment></part>");
    QCOMPARE(book->parts.size(), size_t(1));
    const std::vector<QString> &paragraphs = book->parts[0]->entities.at(0)->paragraphs;
    QList<int> readStarts;
    int position = 0;
    for (const QString &paragraph : paragraphs) {
        readStarts << position;
        position += int(paragraph.size());
    }
    QCOMPARE(readStarts, starts);
    QCOMPARE(book->parts[0]->entities.at(0)->joinParagraphs(), text);
}

// Accepted texts become links and give their pairs; a refused one stays as decoded and gives none. Of two
// word-by-word texts in one part only the first one's pairs are indexed.
void TestBookParser::wordByWordTexts()
{
    // Section 1.1 has two word-by-word texts, one plain and one with bracketed words, and an
    // ordinary text of the same form. Section 1.2 has a text whose last word lacks its
    // translation.
    const QString xml = u"<data><content><parts>"
                        "<part><section-code>1.1</section-code>"
                        "<word-by-word><![CDATA[dharma &mdash; duty; artha &mdash; wealth]]></word-by-word>"
                        "<word-by-word><![CDATA[(kama) — desire, (moksa) — release]]></word-by-word>"
                        "<text><![CDATA[dharma — duty; artha — wealth]]></text></part>"
                        "<part><section-code>1.2</section-code>"
                        "<word-by-word><![CDATA[(dharma) &mdash; duty, (artha) &mdash;]]></word-by-word></part>"
                        "</parts></content></data>"_qs;

    QTest::ignoreMessage(QtWarningMsg, "processWordByWord for book 7 section \"1.2\" failed");
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    // The parser is a named object here because its pairs are fetched after parse has returned.
    BookParser parser(KC::English, xml.toUtf8(), 7);
    const std::shared_ptr<Book> book = parser.parse();
    QCOMPARE(book->parts.size(), size_t(2));

    const BookPart &accepted = *book->parts[0];
    // The space after the semicolon lands inside the second link's text, while the address holds
    // the trimmed word.
    QCOMPARE(accepted.entities.at(0)->joinParagraphs(),
             u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty;"
             "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i> — wealth"_qs);
    // The brackets are dropped, and the comma between the pairs comes out with a space on either
    // side.
    QCOMPARE(accepted.entities.at(1)->joinParagraphs(),
             u"<i><a href=\"kestrova://wbwsearch.en?original=kama\">kama</a></i> — desire , "
             "<i><a href=\"kestrova://wbwsearch.en?original=moksa\">moksa</a></i> — release"_qs);
    // The form alone does not make links: a text entity stays as it is.
    QCOMPARE(accepted.entities.at(2)->joinParagraphs(), u"dharma — duty; artha — wealth"_qs);
    QCOMPARE(book->parts[1]->entities.at(0)->joinParagraphs(), refusedWordByWord);

    const std::shared_ptr<WordByWordDataForIndex> data = parser.wordByWordData();
    QVERIFY(data);
    QCOMPARE(data->language, KC::English);
    QCOMPARE(data->items.size(), size_t(1));
    // The pairs are keyed by the part object itself, not by its section code.
    const auto found = data->items.find(book->parts[0]);
    QVERIFY(found != data->items.end());
    QStringList pairs;
    for (const WordByWordDataForIndex::Item &item : found->second)
        pairs << item.origin + u'|' + item.translate;
    // kama and moksa are missing although their text did become links.
    QCOMPARE(pairs, (QStringList{"dharma|duty", "artha|wealth"}));
}

// Known names are put inside the unknown elements on purpose: a parser that descends into them
// would pick up inner values, and one that skips too far would lose what follows.
void TestBookParser::unknownElementsLoseNothingAfterThem_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("warnings");

    // Here the sections come before the parts, the reverse of the document in completeBook.
    const QString tail = u"<content><sections><section><code>1</code><name>One</name></section></sections>"
                         "<parts><part><section-code>1</section-code><text>t</text></part></parts></content>"_qs;
    const QStringList tailLines{"section 1 code=1 name=One", "part 1 title=", "entity text [] t"};
    const QString noInfo = u"info name= short= cover="_qs;

    // One warning covers the whole unknown element, whatever it holds.
    QTest::newRow("in data, holding known names")
        << "<data><extra><properties><name>inner</name></properties><content/></extra>" + tail + "</data>"
        << QStringList{noInfo} + tailLines << 1;
    // Without a short_name the short name equals the name, so N appears twice.
    QTest::newRow("in properties, holding known names")
        << "<data><properties><year><name>inner</name><cover>c0</cover></year><name>N</name><cover>c</cover>"
           "</properties>" + tail + "</data>"
        << QStringList{"info name=N short=N cover=c"} + tailLines << 1;
    // The size inside hash is 1, but the file keeps its own 9, and the file inside link is no
    // download.
    QTest::newRow("in download_files and in a file")
        << "<data><properties><download_files><link><file>x</file></link><file><hash><size>1</size></hash>"
           "<file>f</file><size>9</size></file></download_files><cover>c</cover></properties>" + tail + "</data>"
        << QStringList{"info name= short= cover=c", "file f   9 0"} + tailLines << 2;
    // If the index inside rank were read, it would also bring a mismatch warning of its own, 9
    // against 1.
    QTest::newRow("in content and sections")
        << "<data><content><chapters><sections><section><code>0</code></section></sections></chapters>"
           "<sections><note><section><code>z</code></section></note><section><code>1</code><name>One</name>"
           "<rank><index>9</index></rank></section></sections>"
           "<parts><part><section-code>1</section-code><text>t</text></part></parts></content></data>"
        << QStringList{noInfo} + tailLines << 3;
    // Element names are case-sensitive, so Text is as unknown as verse.
    QTest::newRow("entity of an unknown kind in a part")
        << u"<data><content><parts><part><section-code>1</section-code><verse><text>v</text></verse>"
           "<Text>T</Text><text>t</text></part></parts></content></data>"_qs
        << QStringList{noInfo, "part 1 title=", "entity text [] t"} << 2;
    QTest::newRow("in parts") << "<data><content><parts><chapter><part><text>x</text></part></chapter>"
                                 "<part><section-code>1</section-code><text>t</text></part></parts></content></data>"
                              << QStringList{noInfo, "part 1 title=", "entity text [] t"} << 1;
}

void TestBookParser::unknownElementsLoseNothingAfterThem()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, lines);
    QFETCH(int, warnings);

    // The count is exact: a warning too few leaves a registration unused, and one too many meets
    // the rule below. Both fail the test.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, "XMLParser: Unknown element");
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QCOMPARE(describe(*parseXml(xml)), lines);
}

// The expected error is only the reason, without the prefix and the position that reasonOf strips.
void TestBookParser::errors_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << "" << "Premature end of document.";
    // The text entity is complete, yet a cut-off document throws instead of giving a partial book.
    QTest::newRow("cut off inside a part") << "<data><content><parts><part><text>t</text>"
                                           << "Premature end of document.";
    QTest::newRow("mismatched") << "<data><properties><name>n</name></data>" << "Opening and ending tag mismatch.";
    // An element inside a field that holds plain text is an error, unlike an unknown element
    // between fields, which is skipped.
    QTest::newRow("element inside a name") << "<data><properties><name>n<b/></name></properties></data>"
                                           << "Expected character data.";
    QTest::newRow("element inside a section code")
        << "<data><content><parts><part><section-code>1<i/></section-code></part></parts></content></data>"
        << "Expected character data.";
    QTest::newRow("element inside a file name")
        << "<data><properties><download_files><file><name><b/></name></file></download_files></properties></data>"
        << "Expected character data.";
    // The declaration alone is refused: the entity a is never used.
    QTest::newRow("entity declarations") << "<!DOCTYPE data [<!ENTITY a \"b\">]><data/>"
                                         << "DTD entity declarations are not accepted";
}

void TestBookParser::errors()
{
    QFETCH(QString, xml);
    QFETCH(QString, error);

    try {
        parseXml(xml);
        // Reached only when the parse did not throw. QFAIL records the failure and returns.
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(reasonOf(e), error);
    }
}

// Q_OBJECT is used in a .cpp here, so the moc output has to be included after the class; without
// it the meta-object would be missing at link time.
KESTROVA_TEST_MAIN(TestBookParser)

#include "tst_bookparser.moc"
