/*
 * Checks the HTML side of KestrovaText: reading entities and tags, converting between HTML offsets
 * and plain-text positions, extracting plain text, removing tags and wrapping a range in markers.
 * Most slots are tables of hand-counted cases, with a _data slot that supplies the rows. Two slots
 * instead go through whole book-like fragments and compare the results with a small tokenizer
 * written here, which shares no code with the class under test. The text tables are static members
 * and must be initialised before any slot reads them. Since unannounced warnings fail a case, a
 * row without a warning also demands silence.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/KestrovaText.h"

#include <QRegularExpression>
#include <QTextDocument>

#include <vector>

using Policy = KestrovaText::AbsolutePositionPolicy;
using TagType = KestrovaText::TagInfo::Type;

namespace {

// An independent reading of well-formed fragments: a tag, an entity, or one character.
struct Token
{
    // Offsets are QString indexes and end is exclusive, so the end of one token is the start of
    // the next.
    int start;
    int end;
    bool tag;
};

// Splits the text without gaps: the last alternative takes any single character, line feeds
// included, so nothing is skipped. The order of alternatives matters, because a tag or entity must
// be tried before its "<" or "&" is taken as a plain character.
std::vector<Token> tokenize(const QString &html)
{
    // In "Tom & Jerry" a space follows the "&", so the entity alternative fails and the "&"
    // becomes a token of one character.
    static const QRegularExpression pattern(QStringLiteral("<[/\\p{L}][^>]*>|&(?:#\\d{1,5}|[A-Za-z0-9]+);|."),
                                            QRegularExpression::DotMatchesEverythingOption);
    std::vector<Token> tokens;
    for (auto it = pattern.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A lone "<" also starts with "<" but is a single character, so the size check keeps it
        // from counting as a tag.
        tokens.push_back({int(m.capturedStart()), int(m.capturedEnd()), m.captured().startsWith(u'<')
                                                                            && m.captured().size() > 1});
    }
    return tokens;
}

// Book markup as the page builder sees it: Cyrillic, IAST, named and numeric entities, nesting, leading
// and trailing tags, adjacent tags, a line feed, and a bare "&" that starts no entity.
const QStringList &fragments()
{
    static const QStringList list = {
        QStringLiteral("<p>Шрӣ Кр&#1096;на&nbsp;— <i>Верховная <b>Личность</b></i> Бога.</p>"),
        QStringLiteral("<div class=\"verse\"><p><i>dharma-kṣetre</i> kuru-kṣetre&nbsp;samavetā<br>yuyutsavaḥ</p>"
                       "</div>"),
        QStringLiteral("<h2>Глава&#8212;1</h2>\n<p>Tom &amp; Jerry &lt;tag&gt; <span class=\"x\"><em>ā</em>ī</span>"
                       "ū</p>"),
        QStringLiteral("<ol><li>a &mdash; b</li><li><strong>c</strong>&hellip;</li></ol>"),
        QStringLiteral("Tom & Jerry, <b>ātmā</b>&amp;<i></i>x"),
        QStringLiteral("&laquo;<p><a href=\"#n1\"><strong>1</strong></a>ё</p><p></p>&raquo;"),
    };
    return list;
}

// Wraps a range with two control characters that do not occur in the fragments. Deleting them from
// the result must therefore restore the input exactly, and each one found marks a wrapper border.
QString marked(const QString &html, int start, int end)
{
    return KestrovaText::enclose(
        html, [] { return QStringLiteral("\x01"); }, [] { return QStringLiteral("\x02"); }, start, end);
}

} // namespace

class TestKestrovaHtml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void tagLists();
    void entitiesStandForTheirHtmlCharacters();

    void getHTMLSpecialChar_data();
    void getHTMLSpecialChar();
    void getTag_data();
    void getTag();
    void getTagSize_data();
    void getTagSize();

    void getAbsolutePosition_data();
    void getAbsolutePosition();
    void getPosition_data();
    void getPosition();
    void positionsRoundTrip_data();
    void positionsRoundTrip();

    void getPlainText_data();
    void getPlainText();

    void removeTags_data();
    void removeTags();

    void enclose_data();
    void enclose();
    void encloseRefuses_data();
    void encloseRefuses();
    void encloseKeepsMarkupWellNested_data();
    void encloseKeepsMarkupWellNested();
};

void TestKestrovaHtml::initTestCase()
{
    // Runs once, before the first data slot. getTagSize_data already copies m_qsTags while it
    // builds its rows, so a later initialisation would be too late.
    KestrovaText::initTextTables();
}

void TestKestrovaHtml::init()
{
    // Warnings a case expects are announced with ignoreMessage; any other one is a fault.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestKestrovaHtml::tagLists()
{
    QCOMPARE(KestrovaText::m_qsOpenTags.size(), std::size_t(6));
    QCOMPARE(KestrovaText::m_qsTags.size(), std::size_t(23));
    // The full list has to be the 23 plain tags followed by the two br forms, which puts "<br>" at
    // index 23 and "</br>" at index 24. Code that chooses between the two lists relies on br being
    // the only difference.
    std::vector<QString> all = KestrovaText::m_qsTags;
    all.push_back(KestrovaText::m_qsBrOpen);
    all.push_back(KestrovaText::m_qsBrClose);
    QCOMPARE(KestrovaText::m_qsAllTags, all);
    QCOMPARE(KestrovaText::m_qsAllTags[23], QStringLiteral("<br>"));
    QCOMPARE(KestrovaText::m_qsAllTags[24], QStringLiteral("</br>"));

    // Compares a QString list with its std::wstring twin entry by entry. The sizes are compared
    // first, so the index stays within both lists.
    const auto sameTexts = [](const std::vector<QString> &narrow, const std::vector<std::wstring> &wide) {
        if (narrow.size() != wide.size())
            return false;
        for (std::size_t i = 0; i < narrow.size(); ++i) {
            if (QString::fromStdWString(wide[i]) != narrow[i])
                return false;
        }
        return true;
    };
    // Each list exists in two string types, so a tag added to one of them must be added at the
    // same place in the other.
    QVERIFY(sameTexts(KestrovaText::m_qsOpenTags, KestrovaText::m_openTags));
    QVERIFY(sameTexts(KestrovaText::m_qsTags, KestrovaText::m_tags));
    QVERIFY(sameTexts(KestrovaText::m_qsAllTags, KestrovaText::m_allTags));
    QCOMPARE(KestrovaText::m_brOpen, std::wstring(L"<br>"));
    QCOMPARE(KestrovaText::m_brClose, std::wstring(L"</br>"));
}

void TestKestrovaHtml::entitiesStandForTheirHtmlCharacters()
{
    // Checked against the HTML reader of the text document, except the two full-width signs the books use.
    QCOMPARE(KestrovaText::m_htmlSpecialCharNames.size(), std::size_t(76));
    for (std::size_t i = 0; i < KestrovaText::m_htmlSpecialCharNames.size(); ++i) {
        // Names and characters are parallel lists: the character for a name is found by its index,
        // so an insertion in one list shifts the meaning of every later entry unless the other
        // gets it too.
        const QString &name = KestrovaText::m_htmlSpecialCharNames[i];
        const QChar ch = KestrovaText::m_htmlSpecialChars2[i];
        if (name == u"cent") {
            QCOMPARE(ch, QChar(0xFFE0));
        } else if (name == u"pound") {
            QCOMPARE(ch, QChar(0xFFE1));
        } else {
            QTextDocument document;
            // The letters around the entity keep it away from the ends of the paragraph, where the
            // HTML reader could drop white space.
            document.setHtml(QStringLiteral("x&%1;y").arg(name));
            // toRawText is needed here because toPlainText would turn a no-break space into an
            // ordinary one.
            QVERIFY2(document.toRawText() == QStringLiteral("x%1y").arg(ch), qPrintable(name));
        }
    }
}

void TestKestrovaHtml::getHTMLSpecialChar_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("pos");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QChar>("ch");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("warning");

    // The warning ends with the text between "&#" and ";", or between "&" and ";" for a name.
    // "&#;" therefore gives the bare prefix.
    const QString invalid = QStringLiteral("KestrovaText::getHTMLSpecialChar: Invalid special character: ");
    const QString unknown = QStringLiteral("KestrovaText::getHTMLSpecialChar: Unknown special character: ");
    QTest::newRow("decimal cyrillic") << QStringLiteral("&#1090;") << 0 << true << QChar(0x0442) << 7 << QString();
    // A result is one QChar, so 65535 is the largest number that fits and 65536 is refused. The
    // size counts the whole entity with "&" and ";", here 8, and leaves out the "x" behind it.
    QTest::newRow("largest code unit") << QStringLiteral("&#65535;x") << 0 << true << QChar(0xFFFF) << 8 << QString();
    QTest::newRow("too large") << QStringLiteral("&#70000;") << 0 << false << QChar() << 0 << invalid + "70000";
    QTest::newRow("just too large") << QStringLiteral("&#65536;") << 0 << false << QChar() << 0 << invalid + "65536";
    // Only decimal numbers are read. The hexadecimal form is refused with a warning, although HTML
    // knows it.
    QTest::newRow("hexadecimal") << QStringLiteral("&#x41;") << 0 << false << QChar() << 0 << invalid + "x41";
    QTest::newRow("no digits") << QStringLiteral("&#;") << 0 << false << QChar() << 0 << invalid;
    QTest::newRow("named inside text") << QStringLiteral("abc&amp;d") << 3 << true << QChar(u'&') << 5 << QString();
    // This row and the next differ only in the case of the first letter and stand for different
    // characters, so names must not be compared without regard to case.
    QTest::newRow("Prime") << QStringLiteral("&Prime;") << 0 << true << QChar(0x2033) << 7 << QString();
    QTest::newRow("prime") << QStringLiteral("&prime;") << 0 << true << QChar(0x2032) << 7 << QString();
    QTest::newRow("lArr") << QStringLiteral("&lArr;") << 0 << true << QChar(0x21D0) << 6 << QString();
    QTest::newRow("case matters") << QStringLiteral("&AMP;") << 0 << false << QChar() << 0 << unknown + "AMP";
    QTest::newRow("unknown") << QStringLiteral("&foo;") << 0 << false << QChar() << 0 << unknown + "foo";
    // The semicolon is looked for at most 20 characters after the "&". With the 19 letters a to s
    // it stands at 20 and the name is reported as unknown; one letter more puts it at 21, and the
    // "&" is silently treated as no entity.
    QTest::newRow("semicolon 20 away") << QStringLiteral("&abcdefghijklmnopqrs;") << 0 << false << QChar() << 0
                                       << unknown + "abcdefghijklmnopqrs";
    QTest::newRow("semicolon 21 away") << QStringLiteral("&abcdefghijklmnopqrst;") << 0 << false << QChar() << 0
                                       << QString();
    QTest::newRow("semicolon 25 away") << QStringLiteral("& is a bare ampersand here;") << 0 << false << QChar()
                                       << 0 << QString();
    // An "&" that cannot begin an entity is ordinary text, so this and the following rows expect
    // false without a warning.
    QTest::newRow("no semicolon") << QStringLiteral("&amp") << 0 << false << QChar() << 0 << QString();
    QTest::newRow("too short") << QStringLiteral("x&;") << 1 << false << QChar() << 0 << QString();
    QTest::newRow("not an ampersand") << QStringLiteral("a&amp;") << 0 << false << QChar() << 0 << QString();
    QTest::newRow("negative position") << QStringLiteral("&amp;") << -1 << false << QChar() << 0 << QString();
}

void TestKestrovaHtml::getHTMLSpecialChar()
{
    QFETCH(QString, html);
    QFETCH(int, pos);
    QFETCH(bool, found);
    QFETCH(QChar, ch);
    QFETCH(int, size);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    KestrovaText::SpecialChar sc;
    QCOMPARE(KestrovaText::getHTMLSpecialChar(html, pos, sc), found);
    // On failure the character and size are not looked at, so the values in those rows are only
    // fillers.
    if (found) {
        QCOMPARE(sc.ch, ch);
        QCOMPARE(sc.size, size);
    }
}

void TestKestrovaHtml::getTag_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("pos");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");

    const QString invalid = QStringLiteral("KestrovaText::getTag: Invalid tag: ");
    // The warning quotes a limited piece of the HTML. When no tag name can start after "<", it is
    // cut at 20 characters, so this text of 44 is shortened.
    const QString longText = QStringLiteral("<1 ") + QString(40, u'x') + u'>';
    QTest::newRow("digit after <") << longText << 0 << false << 0 << 0 << QString() << invalid + longText.left(20);
    // When the name is good but no ">" follows, the quote may be 100 characters long. This text
    // has 128.
    const QString unterminated = QStringLiteral("<a href=") + QString(120, u'y');
    QTest::newRow("no >") << unterminated << 0 << false << 0 << 0 << QString() << invalid + unterminated.left(100);
    QTest::newRow("space after <") << QStringLiteral("a < b>") << 2 << false << 0 << 0 << QString()
                                   << invalid + "< b>";
    QTest::newRow("cyrillic name") << QStringLiteral("<Д>") << 0 << true << int(TagType::Opening) << 3
                                   << QStringLiteral("Д") << QString();
    // The name ends at the first space, while the size runs up to and including ">": "<a href=x>"
    // is 10 characters long and its name is "a".
    QTest::newRow("attributes") << QStringLiteral("<a href=x>t") << 0 << true << int(TagType::Opening) << 10
                                << QStringLiteral("a") << QString();
    // The slash before ">" stays in the name and the tag counts as opening, so code that looks for
    // "br" has to expect "br/" as well.
    QTest::newRow("self-closing") << QStringLiteral("<br/>") << 0 << true << int(TagType::Opening) << 5
                                  << QStringLiteral("br/") << QString();
    // For a closing tag the slash decides the type and is left out of the name.
    QTest::newRow("closing") << QStringLiteral("x</p>") << 1 << true << int(TagType::Closing) << 4
                             << QStringLiteral("p") << QString();
    // The space after ">" belongs to the text, not to the name.
    QTest::newRow("space after the tag") << QStringLiteral("<p>x y") << 0 << true << int(TagType::Opening) << 3
                                         << QStringLiteral("p") << QString();
    // Fewer than three characters cannot hold a tag, so this is refused silently, unlike the
    // longer unterminated text above.
    QTest::newRow("too short") << QStringLiteral("<b") << 0 << false << 0 << 0 << QString() << QString();
    QTest::newRow("not at <") << QStringLiteral("a<b>") << 0 << false << 0 << 0 << QString() << QString();
    QTest::newRow("negative position") << QStringLiteral("<b>") << -2 << false << 0 << 0 << QString() << QString();
}

void TestKestrovaHtml::getTag()
{
    QFETCH(QString, html);
    QFETCH(int, pos);
    QFETCH(bool, found);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QString, name);
    QFETCH(QString, warning);
    // Both modes must agree on everything but the name, which stays empty when it is not asked
    // for.
    for (const bool withName : {true, false}) {
        // One announcement covers one message, and the call is made twice, so the warning is
        // announced in each round.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        KestrovaText::TagInfo tag;
        QCOMPARE(KestrovaText::getTag(html, pos, withName, tag), found);
        if (!found)
            continue;
        QCOMPARE(int(tag.type), type);
        QCOMPARE(tag.size, size);
        QCOMPARE(tag.name.toString(), withName ? name : QString());
    }
}

void TestKestrovaHtml::getTagSize_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<int>("size");
    const QStringList tags(KestrovaText::m_qsTags.begin(), KestrovaText::m_qsTags.end());
    // The result is the length of the list entry that matches at the position, or 0 if none does:
    // "<p>" gives 3 and "<strong>" gives 8.
    QTest::newRow("paragraph") << QStringLiteral("<p>x") << 0 << tags << 3;
    QTest::newRow("strong inside") << QStringLiteral("a<strong>b") << 1 << tags << 8;
    QTest::newRow("cut short") << QStringLiteral("<stro") << 0 << tags << 0;
    // Entries are compared as whole texts, so "<p>" does not match a paragraph tag that carries
    // attributes.
    QTest::newRow("attributes are no whole tag") << QStringLiteral("<p class=x>") << 0 << tags << 0;
    // An empty entry ahead of the match gives 0 although "<p>" comes second. Behind the match, as
    // in the next row, it is not reached.
    QTest::newRow("empty entry first") << QStringLiteral("<p>") << 0 << QStringList({QString(), "<p>"}) << 0;
    QTest::newRow("empty entry after a match") << QStringLiteral("<p>") << 0 << QStringList({"<p>", QString()}) << 3;
    // With three characters left, an entry of seven cannot match. It has to be passed over without
    // reading beyond the text, and the next entry is still tried.
    QTest::newRow("entry longer than the rest skipped") << QStringLiteral("<b>") << 0
                                                        << QStringList({"<b>xxxx", "<b>"}) << 3;
}

void TestKestrovaHtml::getTagSize()
{
    QFETCH(QString, html);
    QFETCH(int, pos);
    QFETCH(QStringList, tags);
    QFETCH(int, size);
    QCOMPARE(KestrovaText::getTagSize(html, pos, std::vector<QString>(tags.begin(), tags.end())), size);
}

void TestKestrovaHtml::getAbsolutePosition_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("warnings");

    // The offsets: "a" is 0, the entity 1 to 5, "b" 6, "<i>" 7 to 9, "c" 10 and "</i>" 11 to 14.
    // An entity counts as one character and a tag as none, so offsets 7 and 10 both give position
    // 3.
    const QString html = QStringLiteral("a&amp;b<i>c</i>");
    QTest::newRow("after entity") << html << 6 << 2 << QStringList();
    QTest::newRow("after tag") << html << 10 << 3 << QStringList();
    QTest::newRow("before tag") << html << 7 << 3 << QStringList();
    QTest::newRow("end") << html << 15 << 4 << QStringList();
    QTest::newRow("zero") << html << 0 << 0 << QStringList();
    // Offset 3 falls within "&amp;", where no character border exists, so the answer is -1 and not
    // a rounded position.
    QTest::newRow("inside entity") << html << 3 << -1
                                   << QStringList("KestrovaText::getAbsolutePosition: offset(3) not found in: " + html);
    QTest::newRow("beyond the end") << html << 16 << -1
                                    << QStringList("KestrovaText::getAbsolutePosition: offset(16) > html.size(15)");
    // Positions count a line feed as a character, while getPlainText drops it. Positions are
    // therefore not simply indexes into that text.
    QTest::newRow("line feed counts") << QStringLiteral("a\nb") << 2 << 2 << QStringList();
    // Two warnings are expected, one from getTag and one from its caller, and then the "<" is
    // counted like any other character: "a", space, "<" and space make 4.
    QTest::newRow("bare < counts") << QStringLiteral("a < b") << 4 << 4
                                   << QStringList({"KestrovaText::getTag: Invalid tag: < b",
                                                   "KestrovaText::getAbsolutePosition: Invalid tag: < b"});
    QTest::newRow("empty html, beyond") << QString() << 1 << -1
                                        << QStringList("KestrovaText::getAbsolutePosition: offset(1) > html.size(0)");
}

void TestKestrovaHtml::getAbsolutePosition()
{
    QFETCH(QString, html);
    QFETCH(int, offset);
    QFETCH(int, position);
    QFETCH(QStringList, warnings);
    for (const QString &warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(KestrovaText::getAbsolutePosition(html, offset), position);
}

void TestKestrovaHtml::getPosition_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("warnings");

    const QString p = QStringLiteral("<p>ab</p>");
    // Position 2 lies behind "ab", so the offset is 3 for the tag plus 2.
    QTest::newRow("second character") << p << 2 << int(KestrovaText::ZeroIsInvalid) << 5 << QStringList();
    // Position 0 is ambiguous when the text begins with tags, and the policy settles it: behind
    // the leading tags gives 3, the start of the HTML gives 0, and ZeroIsInvalid gives -1 with a
    // warning.
    QTest::newRow("zero after leading tags") << p << 0 << int(KestrovaText::ZeroAfterLeadingTags) << 3
                                             << QStringList();
    QTest::newRow("zero at start") << p << 0 << int(KestrovaText::ZeroAtHtmlStart) << 0 << QStringList();
    QTest::newRow("zero invalid") << p << 0 << int(KestrovaText::ZeroIsInvalid) << -1
                                  << QStringList("KestrovaText::getPosition: Error: absolutePosition is 0, html: " + p);
    // With no character to stop at, the leading tags reach to the end of the HTML, so the offset
    // is its size, 7.
    QTest::newRow("zero after tags only") << QStringLiteral("<p></p>") << 0
                                          << int(KestrovaText::ZeroAfterLeadingTags) << 7 << QStringList();
    // A "<" that opens no tag is the first character, so position 0 stays before it.
    QTest::newRow("zero before a bare <") << QStringLiteral("<p>< b") << 0 << int(KestrovaText::ZeroAfterLeadingTags)
                                          << 3
                                          << QStringList({"KestrovaText::getTag: Invalid tag: < b",
                                                          "KestrovaText::getPosition: Invalid tag: < b"});
    QTest::newRow("entity") << QStringLiteral("a&amp;b") << 2 << int(KestrovaText::ZeroIsInvalid) << 6
                            << QStringList();
    // An offset stops directly behind the character, before any tag that follows: 1 here, not 4.
    QTest::newRow("before following tag") << QStringLiteral("a<b>c</b>") << 1 << int(KestrovaText::ZeroIsInvalid)
                                          << 1 << QStringList();
    QTest::newRow("past the text") << p << 3 << int(KestrovaText::ZeroIsInvalid) << -1
                                   << QStringList("KestrovaText::getPosition: absolutePosition(3) not found in: " + p);
    // A position larger than the HTML itself gets a different warning from one that is merely
    // larger than its text, such as 3 in the row above.
    QTest::newRow("past the html") << p << 10 << int(KestrovaText::ZeroIsInvalid) << -1
                                   << QStringList("KestrovaText::getPosition: absolutePosition(10) > html.size(9)");
}

void TestKestrovaHtml::getPosition()
{
    QFETCH(QString, html);
    QFETCH(int, position);
    QFETCH(int, policy);
    QFETCH(int, offset);
    QFETCH(QStringList, warnings);
    for (const QString &warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(KestrovaText::getPosition(html, position, Policy(policy)), offset);
}

void TestKestrovaHtml::positionsRoundTrip_data()
{
    QTest::addColumn<QString>("html");
    for (const QString &html : fragments())
        QTest::newRow(qPrintable(html.left(40).replace(u'\n', u' '))) << html;
}

// Walks the tokens while counting characters, and at each token border asks both conversions for
// the answer the count predicts. Going from offset to position and back is exact after a
// character, but after a tag it returns to the place before the tag. In "Tom & Jerry, <b>", offset
// 16 reads as position 13, and position 13 gives offset 13.
void TestKestrovaHtml::positionsRoundTrip()
{
    QFETCH(QString, html);
    const std::vector<Token> tokens = tokenize(html);

    int count = 0;
    int afterLastCharacter = -1; // -1: only tags so far
    int firstCharacter = -1;
    for (const Token &token : tokens) {
        if (!token.tag) {
            ++count;
            afterLastCharacter = token.end;
            if (firstCharacter < 0)
                firstCharacter = token.start;
        }
        QCOMPARE(KestrovaText::getAbsolutePosition(html, token.end), count);
        if (!token.tag) {
            QCOMPARE(KestrovaText::getPosition(html, count, KestrovaText::ZeroIsInvalid), token.end);
            // For positions above 0 the policy must make no difference.
            QCOMPARE(KestrovaText::getPosition(html, count, KestrovaText::ZeroAfterLeadingTags), token.end);
        } else if (count > 0) {
            // After a tag: back to just after the character or entity before it.
            QCOMPARE(KestrovaText::getPosition(html, count, KestrovaText::ZeroIsInvalid), afterLastCharacter);
        } else {
            // Only leading tags have been seen, so the count is 0 and the position needs a policy
            // that allows zero.
            QCOMPARE(KestrovaText::getPosition(html, 0, KestrovaText::ZeroAtHtmlStart), 0);
        }

        // Inside a tag or an entity no plain-text position exists.
        for (int inside = token.start + 1; inside < token.end; ++inside) {
            // The HTML is filled in last, so a percent sign in it could not be mistaken for a
            // placeholder.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("KestrovaText::getAbsolutePosition: "
                                                                         "offset(%1) not found in: %2")
                                                              .arg(inside)
                                                              .arg(html)));
            QCOMPARE(KestrovaText::getAbsolutePosition(html, inside), -1);
        }
    }
    // Without any character in the fragment, the next check would have nothing to compare with.
    QVERIFY(firstCharacter >= 0);
    QCOMPARE(KestrovaText::getPosition(html, 0, KestrovaText::ZeroAfterLeadingTags), firstCharacter);
    // One position past the last character. Since each fragment contains tags, count + 1 is still
    // no larger than the HTML size, and the expected message is "not found" rather than the one
    // about the size.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("KestrovaText::getPosition: absolutePosition(%1) "
                                                                 "not found in: %2")
                                                      .arg(count + 1)
                                                      .arg(html)));
    QCOMPARE(KestrovaText::getPosition(html, count + 1, KestrovaText::ZeroIsInvalid), -1);
}

void TestKestrovaHtml::getPlainText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    // 100 is more than the HTML of any row here and so means all of it. Two paragraphs are
    // separated by an empty line, and the last one ends with a single line feed.
    QTest::newRow("paragraphs") << QStringLiteral("<p>a</p><p>b</p>") << 100 << QStringLiteral("a\n\nb\n")
                                << QStringList();
    // A heading is followed by one line feed only, so the paragraph after it starts on the next
    // line without an empty one between.
    QTest::newRow("heading") << QStringLiteral("<h2>T</h2><p>x</p>") << 100 << QStringLiteral("T\nx\n")
                             << QStringList();
    // Line feeds between the tags of the source vanish, and the space at the end of an item is
    // stripped. The line breaks in the result come from the items.
    QTest::newRow("list") << QStringLiteral("<ol>\n<li>a </li>\n<li>b</li></ol>") << 100 << QStringLiteral("a\nb\n")
                          << QStringList();
    QTest::newRow("line break") << QStringLiteral("x<br>y") << 100 << QStringLiteral("x\ny") << QStringList();
    // The length is an offset into the HTML and not a number of text characters: 4 covers "<p>a",
    // so only "a" remains.
    QTest::newRow("cut inside") << QStringLiteral("<p>ab</p>") << 4 << QStringLiteral("a") << QStringList();
    QTest::newRow("line feed dropped") << QStringLiteral("a\nb") << 100 << QStringLiteral("ab") << QStringList();
    // The no-break space is kept as U+00A0 and is not turned into a plain space.
    QTest::newRow("entities") << QStringLiteral("Tom&nbsp;&amp;&#1096;") << 100
                              << QString::fromUtf16(u"Tom\u00A0&\u0448") << QStringList();
    // Offset 5 lies within the entity, which starts at 4. It is still read as a whole, so the
    // result may use a little more HTML than the length says.
    QTest::newRow("entity read whole at the cut") << QStringLiteral("<p>a&amp;b</p>") << 5 << QStringLiteral("a&")
                                                  << QStringList();
    QTest::newRow("divs") << QStringLiteral("<div>a</div><div class=q>b</div>") << 100 << QStringLiteral("a\nb")
                          << QStringList();
    // Only spaces before the end of a paragraph go. The one at the start of the second paragraph
    // stays.
    QTest::newRow("spaces stripped before paragraph end") << QStringLiteral("<p>a  </p><p> b</p>") << 100
                                                          << QStringLiteral("a\n\n b\n") << QStringList();
    QTest::newRow("carriage return, tab, double space") << QStringLiteral("a\r\tb  c") << 100
                                                        << QStringLiteral("a\r\tb  c") << QStringList();
    QTest::newRow("inline markup adds nothing") << QStringLiteral("<i>Śrī</i> <b>Kṛṣṇa</b>") << 100
                                                << QStringLiteral("Śrī Kṛṣṇa") << QStringList();
    QTest::newRow("zero length") << QStringLiteral("<p>a</p>") << 0 << QString() << QStringList();
    QTest::newRow("negative length") << QStringLiteral("abc") << -3 << QString() << QStringList();
    QTest::newRow("bare <") << QStringLiteral("a < b") << 100 << QStringLiteral("a < b")
                            << QStringList({"KestrovaText::getTag: Invalid tag: < b",
                                            "KestrovaText::getClearText: Invalid tag: < b"});
    // A tag that is not expected inside a list is reported, but the text is still returned.
    QTest::newRow("unexpected tag in a list") << QStringLiteral("<ol><p>x</p></ol>") << 100 << QStringLiteral("x\n\n")
                                              << QStringList("ERROR 0xF4787416");
    // Only spaces before the first paragraph: they go, and no empty line is left in their place.
    QTest::newRow("spaces before first paragraph") << QStringLiteral("  <p>x</p>") << 100 << QStringLiteral("x\n")
                                                   << QStringList();
}

void TestKestrovaHtml::getPlainText()
{
    QFETCH(QString, html);
    QFETCH(int, length);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);
    for (const QString &warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(KestrovaText::getPlainText(html, length), text);
}

void TestKestrovaHtml::removeTags_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("withBr");
    QTest::addColumn<QString>("expected");
    QTest::newRow("div with attributes") << QStringLiteral("<div class='q'><p>x</p></div>") << false
                                         << QStringLiteral("x");
    // Tags are compared with their case, so upper-case markup is left as text.
    QTest::newRow("upper case left alone") << QStringLiteral("<DIV>x</DIV>") << false << QStringLiteral("<DIV>x</DIV>");
    QTest::newRow("links and spans") << QStringLiteral("<a href=\"#1\">Гита</a> и <span class=s>ā</span>") << false
                                     << QStringLiteral("Гита и ā");
    // Whether br goes is decided by the list handed in, not by the function: m_qsTags leaves both
    // forms in place and m_qsAllTags removes them.
    QTest::newRow("br kept without the br list") << QStringLiteral("a<br>b</br>") << false
                                                 << QStringLiteral("a<br>b</br>");
    QTest::newRow("br removed with all tags") << QStringLiteral("a<br>b</br>") << true << QStringLiteral("ab");
    QTest::newRow("heading with attributes") << QStringLiteral("<h1 id=t>T</h1><h2>U</h2>") << true
                                             << QStringLiteral("TU");
    // The search goes on where the removed tag stood: the "<" before it is not looked at again.
    QTest::newRow("tag inside a tag") << QStringLiteral("<<p>p>") << false << QStringLiteral("<p>");
    // Without a ">" there is no end to cut at, so the rest must stay untouched instead of being
    // removed up to the end of the text.
    QTest::newRow("unterminated opening tag") << QStringLiteral("<p>x</p><span class=y</p") << false
                                              << QStringLiteral("x<span class=y</p");
    QTest::newRow("nothing to remove") << QStringLiteral("a < b & c") << true << QStringLiteral("a < b & c");
    QTest::newRow("empty") << QString() << true << QString();
}

void TestKestrovaHtml::removeTags()
{
    QFETCH(QString, html);
    QFETCH(bool, withBr);
    QFETCH(QString, expected);
    // The text is edited in place. QFETCH made a local copy of it, so the row itself is not
    // changed.
    KestrovaText::removeTags(html, KestrovaText::m_qsOpenTags,
                             withBr ? KestrovaText::m_qsAllTags : KestrovaText::m_qsTags);
    QCOMPARE(html, expected);
}

void TestKestrovaHtml::enclose_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("expected");

    // Start and end are HTML offsets, the end exclusive. "a" is 0, "<b>" 1 to 3, "bc" 4 and 5,
    // "</b>" 6 to 9 and "d" 10.
    const QString b = QStringLiteral("a<b>bc</b>d");
    QTest::newRow("whole") << b << 0 << 11 << QStringLiteral("[a<b>bc</b>d]");
    // The range starts within the element and goes on behind it. One wrapper would overlap "</b>",
    // so it is closed before the tag and a second one is opened after it.
    QTest::newRow("from inside an element") << b << 4 << 11 << QStringLiteral("a<b>[bc]</b>[d]");
    // An empty range inserts nothing, not even an empty pair.
    QTest::newRow("empty range") << b << 5 << 5 << b;
    // The range ends after "c", so "</i>" lies outside. The opening "<i>" therefore may not be in
    // a wrapper either, and the range is split around it.
    QTest::newRow("element closes after the range") << QStringLiteral("ab<i>cd</i>e") << 0 << 6
                                                    << QStringLiteral("[ab]<i>[c]d</i>e");
    QTest::newRow("range leaves an element") << QStringLiteral("a<i>bc</i>de") << 5 << 11
                                             << QStringLiteral("a<i>b[c]</i>[d]e");
    // "<i>" and "</i>" both lie within the range, so the wrapper can hold the whole element and is
    // not split.
    QTest::newRow("nested inside a paragraph") << QStringLiteral("<p>x<i>y</i>z</p>") << 3 << 13
                                               << QStringLiteral("<p>[x<i>y</i>z]</p>");
    // br and img have no closing tag. If they counted as opened elements, the wrapper would be
    // split at each of them.
    QTest::newRow("singletons") << QStringLiteral("a<br>b<img src=x>c") << 0 << 18
                                << QStringLiteral("[a<br>b<img src=x>c]");
    QTest::newRow("entity") << QStringLiteral("a&amp;b") << 0 << 7 << QStringLiteral("[a&amp;b]");
    // A negative start is treated as the beginning of the HTML.
    QTest::newRow("negative start") << QStringLiteral("ab") << -5 << 1 << QStringLiteral("[a]b");
    // No empty wrapper appears between "</p>" and "<p>", since no character stands there.
    QTest::newRow("across paragraphs") << QStringLiteral("<p>ab</p><p>cd</p>") << 4 << 13
                                       << QStringLiteral("<p>a[b]</p><p>[c]d</p>");
}

void TestKestrovaHtml::enclose()
{
    QFETCH(QString, html);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, expected);
    QString calls;
    const QString result = KestrovaText::enclose(
        html,
        [&] {
            calls += u'o';
            return QStringLiteral("[");
        },
        [&] {
            calls += u'c';
            return QStringLiteral("]");
        },
        start, end);
    QCOMPARE(result, expected);
    // Callers may number or count their markers in the callbacks, so the order is checked too:
    // each wrapper calls open once and then close once, before the next begins. The expected
    // number of pairs is taken from the "[" signs in the result.
    QCOMPARE(calls, QString(QStringLiteral("oc")).repeated(expected.count(u'[')));
}

void TestKestrovaHtml::encloseRefuses_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("warning");
    // Each refusal has its own error text, so a row shows not only that the call fails but which
    // check stopped it.
    QTest::newRow("end past the text") << QStringLiteral("ab") << 0 << 3 << QStringLiteral("ERROR 0x8546FF17")
                                       << QString();
    QTest::newRow("end inside a tag") << QStringLiteral("a<b>c</b>") << 0 << 2 << QStringLiteral("ERROR 0x8546FF16")
                                      << QString();
    // A start at the very end is an error even for an empty range, while an empty range further
    // inside, as in enclose_data, is accepted.
    QTest::newRow("start at the end") << QStringLiteral("ab") << 2 << 2 << QStringLiteral("ERROR 0x8546FF11")
                                      << QString();
    QTest::newRow("start inside an entity") << QStringLiteral("a&amp;b") << 3 << 7
                                            << QStringLiteral("ERROR 0x8546A527") << QString();
    QTest::newRow("start inside a tag") << QStringLiteral("a<b>c</b>") << 2 << 5 << QStringLiteral("ERROR 0x8546FF15")
                                        << QString();
    // Opening br is a singleton and allowed, but "</br>" closes nothing and is refused.
    QTest::newRow("closing br") << QStringLiteral("a</br>b") << 0 << 7 << QStringLiteral("ERROR 0x8546FF14")
                                << QString();
    // "</b>" arrives while "<i>" is the element opened last. The mismatch is first reported as a
    // warning with both names and then thrown.
    QTest::newRow("badly nested") << QStringLiteral("a<b><i>c</b></i>") << 0 << 16
                                  << QStringLiteral("ERROR 0x8546FF19")
                                  << QStringLiteral("KestrovaHtmlEncloseHelper::closeTag error: "
                                                    "openedTags.back().name='i' m_tagInfo.name='b'");
}

void TestKestrovaHtml::encloseRefuses()
{
    QFETCH(QString, html);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, error);
    QFETCH(QString, warning);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    try {
        marked(html, start, end);
        // Reached only if the call returned. Its result is dropped, because the error is all that
        // matters here.
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestKestrovaHtml::encloseKeepsMarkupWellNested_data()
{
    // Rows are added to the table of the test function being prepared, so calling the other data
    // slot directly fills this one with the same fragments.
    positionsRoundTrip_data();
}

void TestKestrovaHtml::encloseKeepsMarkupWellNested()
{
    // For every range between token borders: the wrapped stretches hold exactly the characters of the range,
    // each of them is balanced markup, and removing the wrappers gives the HTML back.
    QFETCH(QString, html);
    const std::vector<Token> tokens = tokenize(html);
    // The borders are 0 and the end of each token, the last being the size of the HTML. Ranges
    // between them never cut a tag or an entity, which enclose would refuse.
    std::vector<int> borders = {0};
    for (const Token &token : tokens)
        borders.push_back(token.end);

    for (const int start : borders) {
        // enclose throws for a start at the end of the text, so that border serves only as an end.
        if (start >= html.size())
            continue;
        for (const int end : borders) {
            // Equal borders are kept on purpose: the empty range must give a result without
            // markers.
            if (end < start)
                continue;
            const QString result = marked(html, start, end);
            const QString context = QStringLiteral("[%1, %2): %3").arg(start).arg(end).arg(result);

            QString unmarked = result;
            unmarked.remove(u'\x01').remove(u'\x02');
            // Must hold before the walk below, which uses offsets into html while stepping through
            // result.
            QVERIFY2(unmarked == html, qPrintable(context));

            // Moves on for each character of the HTML but not for markers, since those branches
            // skip the increment at the bottom of the loop.
            int original = 0; // offset into html while walking the result
            bool inside = false;
            int depth = 0;
            std::size_t next = 0;
            for (qsizetype i = 0; i < result.size(); ++i) {
                const QChar c = result.at(i);
                if (c == u'\x01') {
                    // A second opening marker before the closing one would mean nested wrappers.
                    QVERIFY2(!inside, qPrintable(context));
                    inside = true;
                    depth = 0;
                    continue;
                }
                if (c == u'\x02') {
                    // A depth other than 0 means an element opened within the wrapper is still
                    // open where the wrapper ends.
                    QVERIFY2(inside && depth == 0, qPrintable(context));
                    inside = false;
                    continue;
                }
                // True only at the first character of a token. The index then moves to the next
                // token, whose start lies further on, so the remaining characters of a tag or
                // entity pass without a check.
                if (next < tokens.size() && tokens[next].start == original) {
                    const Token &token = tokens[next++];
                    // Tags outside the wrappers are free. With "a<i>b[c]</i>[d]e" the "</i>"
                    // stands between two wrappers and is not counted.
                    if (token.tag && inside) {
                        const bool closing = html.at(token.start + 1) == u'/';
                        const bool singleton = html.mid(token.start, 3) == u"<br" || html.mid(token.start, 4) == u"<img";
                        depth += singleton ? 0 : (closing ? -1 : 1);
                        // Below 0, a closing tag has been wrapped without its opening tag.
                        QVERIFY2(depth >= 0, qPrintable(context));
                    }
                    if (!token.tag) {
                        // Works both ways: a character of the range outside a wrapper fails, and
                        // so does a wrapped character outside the range.
                        const bool inRange = token.start >= start && token.end <= end;
                        QVERIFY2(inRange == inside, qPrintable(context));
                    }
                }
                ++original;
            }
            // The last wrapper must have been closed before the text ended.
            QVERIFY2(!inside, qPrintable(context));
        }
    }
}

// The entity case uses QTextDocument, a class of Qt GUI, so this test takes the GUI form of the
// main macro.
KESTROVA_GUI_TEST_MAIN(TestKestrovaHtml)
#include "tst_kestrovahtml.moc"
