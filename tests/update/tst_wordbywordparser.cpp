/*
 * Checks how word-by-word texts such as "dharma — duty; artha — wealth" are turned into linked
 * HTML and into word and translation pairs. Most rows go through checkChain(), which offers the
 * text to three parsers in a fixed order and compares the name of the first that accepts it, its
 * HTML and its pairs. The parsers of one chain share a statistics object holding the separator
 * counts of the current text. The remaining tests call one parser or that shared object directly,
 * to look at the counts, the restoring of spaces around dashes, the search links and the clearing
 * of results between parses.
 */
#include "common/TestMain.h"

#include "core/BookPart.h"
#include "core/KestrovaText.h"
#include "update/WBWEasyParser.h"
#include "update/WordByWordParser.h"

#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <utility>
#include <vector>

namespace {

using KC = KestrovaConstants;

// Parses nothing: lets the shared steps of parse() (tag removal, counting) and the space restoring be
// driven on a text of the test's choosing.
class PlainParser : public WordByWordParser
{
public:
    using WordByWordParser::WordByWordParser;
    // Zero, since doParse() below yields no pairs.
    int minimumPairCount() const override { return 0; }

protected:
    // With no work done here, text() still holds what the shared steps made of the input, which is
    // what restoringSpaces() needs before it calls tryRestoreSpaces().
    void doParse() override {}
};

// The three notations in the order the book reader tries them, over one shared statistics object.
struct Chain
{
    // The default language puts ".en" into the links the rows expect. InvalidLanguage leaves
    // init() uncalled, which withoutLanguageLinksAreEmpty() relies on.
    explicit Chain(KC::Language language = KC::English)
    {
        // The order decides the result, because run() stops at the first parser that accepts.
        // Tests also reach parsers by place: front() is WordByWordParser1 and back() is
        // WBWEasyParser. The strings are what the "accepted" column is compared with.
        parsers.emplace_back("WordByWordParser1", std::make_unique<WordByWordParser1>(shared));
        parsers.emplace_back("WordByWordParser2", std::make_unique<WordByWordParser2>(shared));
        parsers.emplace_back("WBWEasyParser", std::make_unique<WBWEasyParser>(shared));
        if (language != KC::InvalidLanguage) {
            for (auto &entry : parsers)
                entry.second->init(language);
        }
    }

    // The first parser that accepts the text gives the result; when all refuse the text stays as it was.
    void run(const QString &text)
    {
        for (auto &[name, parser] : parsers) {
            try {
                // A refusal arrives as NotSupported and passes the text on to the next parser; an
                // exception of another type leaves run() and fails the test.
                parser->parse(part, text);
            } catch (const WordByWordParser::NotSupported &) {
                continue;
            }
            // Results are copied after parse() has returned, so nothing a refusing parser may have
            // built gets into these fields.
            accepted = name;
            html = parser->html();
            pairs = pairsOf(*parser);
            return;
        }
        // The fields are reset because a chain can be run more than once. The HTML is the argument
        // itself, markup and spacing included, and not a parser's text(), so a space restored by a
        // parser that then refused does not show.
        accepted.clear();
        html = text;
        pairs.clear();
    }

    // "word|translation" per pair; a pair filed under any key but the parsed BookPart shows as a marker.
    QStringList pairsOf(const WordByWordParser &parser) const
    {
        QStringList result;
        for (const auto &[key, items] : parser.items()) {
            // The keys are compared as pointers: another BookPart with the same contents still
            // counts as a foreign key.
            if (key != part)
                result << QStringLiteral("<filed under another key>");
            for (const WordByWordDataForIndex::Item &item : items)
                result << item.origin + u'|' + item.translate;
        }
        return result;
    }

    // All three parsers get this one object. It keeps its counts while part and text stay the
    // same, as countsAreKeptForTheSameTextOfTheSamePart() checks.
    std::shared_ptr<WordByWordParserShared> shared = std::make_shared<WordByWordParserShared>();
    // One part serves the whole life of the chain, so pairsOf() can tell by its identity whether
    // pairs were filed correctly.
    std::shared_ptr<const BookPart> part = std::make_shared<const BookPart>();
    std::vector<std::pair<QString, std::unique_ptr<WordByWordParser>>> parsers;
    QString accepted;
    QString html;
    QStringList pairs;
};

// The names and types must match the QFETCH lines of checkChain(), which look columns up by name
// at run time, and each row must stream its values in this order.
void addChainColumns()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("pairs");
}

// A failing QCOMPARE returns from this helper and not from the calling slot, so the slots call it
// as their last statement. Each row gets a new Chain, so no counts pass from one row to the next.
void checkChain()
{
    QFETCH(QString, text);
    QFETCH(QString, accepted);
    QFETCH(QString, html);
    QFETCH(QStringList, pairs);

    Chain chain;
    chain.run(text);
    QCOMPARE(chain.accepted, accepted);
    QCOMPARE(chain.html, html);
    QCOMPARE(chain.pairs, pairs);
}

} // namespace

// Qt Test pairs a slot with its "_data" namesake by name and runs the slot once for each row that
// function adds.
class TestWordByWordParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void workedExamples_data();
    void workedExamples();
    void notations_data();
    void notations();
    void wordNotesAreRefusedByEveryNotation_data();
    void wordNotesAreRefusedByEveryNotation();
    void separatorCounts_data();
    void separatorCounts();
    void countsAreKeptForTheSameTextOfTheSamePart();
    void restoringSpaces_data();
    void restoringSpaces();
    void restoredTextIsParsedAgain();
    void searchUrl_data();
    void searchUrl();
    void searchUrlKeepsTheHrefWhole_data();
    void searchUrlKeepsTheHrefWhole();
    void withoutLanguageLinksAreEmpty();
    void everyParseStartsFromAnEmptyResult();
};

// Qt Test calls this once ahead of the other slots, so the text tables are filled before the first
// parser sees a text.
void TestWordByWordParser::initTestCase()
{
    KestrovaText::initTextTables();
}

void TestWordByWordParser::workedExamples_data()
{
    addChainColumns();
    // The space after the semicolon ends up inside the second link's visible text, yet neither in
    // its address nor in the pair: " artha" is shown, "artha" is searched and indexed.
    QTest::newRow("spaced em dashes")
        << u"dharma — duty; artha — wealth"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i> — wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // The parentheses disappear from the HTML, and the comma between the pairs is written with a
    // space on both sides.
    QTest::newRow("parenthesised")
        << u"(dharma) — duty, (artha) — wealth"_qs << u"WordByWordParser2"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty , "
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\">artha</a></i> — wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // With a single pair the text falls through to the last parser. Its link takes in the space
    // before the dash, "dharma </a></i>— duty", where WordByWordParser1 leaves that space outside
    // the link.
    QTest::newRow("one pair")
        << u"dharma — duty"_qs << u"WBWEasyParser"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma </a></i>— duty"_qs
        << QStringList{"dharma|duty"};
    // One tight and one spaced em dash are too uneven for the first two parsers; the last one cuts
    // each segment at its own dash and keeps the spacing as it was.
    QTest::newRow("tight and spaced em dash")
        << u"dharma—duty; artha — wealth"_qs << u"WBWEasyParser"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i>—duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha </a></i>— wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // A hyphen and an em dash in the same segment leave two places to cut, so all three refuse and
    // the text comes back unchanged.
    QTest::newRow("two dashes in one pair")
        << u"yoga-sutra — aphorism"_qs << QString() << u"yoga-sutra — aphorism"_qs << QStringList();
}

void TestWordByWordParser::workedExamples()
{
    checkChain();
}

void TestWordByWordParser::notations_data()
{
    addChainColumns();
    QTest::newRow("tight hyphens")
        << u"dharma-duty; artha-wealth"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i>-duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i>-wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // Both hyphens stay between link and translation in the HTML, and the pair is "dharma|duty"
    // with no hyphen left over, unlike the parenthesised double hyphen further down.
    QTest::newRow("double hyphens")
        << u"dharma--duty; artha--wealth"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i>--duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i>--wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    QTest::newRow("tight en dashes")
        << u"dharma–duty; artha–wealth"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i>–duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i>–wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // The cut falls at the last hyphen of the segment: "yoga-sutra-aphorism" gives the word
    // "yoga-sutra" and the translation "aphorism".
    QTest::newRow("tight hyphens, compound first word")
        << u"yoga-sutra-aphorism; dharma-duty"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=yoga-sutra\">yoga-sutra</a></i>-aphorism;"
           "<i><a href=\"kestrova://wbwsearch.en?original=dharma\"> dharma</a></i>-duty"_qs
        << QStringList{"yoga-sutra|aphorism", "dharma|duty"};
    // Here " - " with its spaces is the separator, so the tight hyphen inside "yoga-sutra" does
    // not cut the word.
    QTest::newRow("spaced hyphens keep compound words whole")
        << u"yoga-sutra - aphorism; dharma - duty"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=yoga-sutra\">yoga-sutra</a></i> - aphorism;"
           "<i><a href=\"kestrova://wbwsearch.en?original=dharma\"> dharma</a></i> - duty"_qs
        << QStringList{"yoga-sutra|aphorism", "dharma|duty"};
    // The other separator is spaced, so " -wealth" is brought into line as " - wealth" before the
    // cut, and the HTML shows the restored space.
    QTest::newRow("half-spaced hyphen restored")
        << u"dharma - duty; artha -wealth"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> - duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i> - wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    QTest::newRow("half-spaced em dash restored")
        << u"dharma — duty; artha— wealth"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i> — wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // Two dashes but no semicolon between the pairs, so restoring the space does not help. The
    // expected HTML still has "artha—" without its space because run() hands back the original
    // text.
    QTest::newRow("restored text still one pair")
        << u"dharma — duty artha— wealth"_qs << QString() << u"dharma — duty artha— wealth"_qs << QStringList();
    // The tags are removed before parsing, so the result equals that of the plain text in the
    // first worked example.
    QTest::newRow("markup removed")
        << u"<p>dharma — <i>duty</i>; <span class=\"w\">artha</span> — wealth</p>"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i> — wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // WordByWordParser1 treats a semicolon as something between pairs; the closing one has no pair
    // after it and stays, both in the HTML and in the pair "artha|wealth;".
    QTest::newRow("last semicolon stays in the translation")
        << u"dharma — duty; artha — wealth;"_qs << u"WordByWordParser1"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha</a></i> — wealth;"_qs
        << QStringList{"dharma|duty", "artha|wealth;"};
    // Four semicolons stand against two dashes, so some segments hold no pair and every notation
    // refuses.
    QTest::newRow("semicolons of prose")
        << u"dharma — duty; artha — wealth; see; also; here"_qs << QString()
        << u"dharma — duty; artha — wealth; see; also; here"_qs << QStringList();
    QTest::newRow("trailing prose")
        << u"dharma — duty; see also"_qs << QString() << u"dharma — duty; see also"_qs << QStringList();
    // Each kind of dash occurs once, which the first two parsers refuse; the last parser accepts a
    // different dash in each segment.
    QTest::newRow("em and en dash mixed")
        << u"dharma — duty; artha – wealth"_qs << u"WBWEasyParser"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma </a></i>— duty;"
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\"> artha </a></i>– wealth"_qs
        << QStringList{"dharma|duty", "artha|wealth"};
    // WBWEasyParser drops the closing semicolon from both HTML and pair, where WordByWordParser1
    // keeps it.
    QTest::newRow("one pair and a closing semicolon")
        << u"dharma — duty;"_qs << u"WBWEasyParser"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma </a></i>— duty"_qs
        << QStringList{"dharma|duty"};
    // Differs from the accepted mixed-dash row by one more semicolon: the empty segment between
    // the two is enough for a refusal.
    QTest::newRow("empty segment")
        << u"dharma — duty;; artha – wealth"_qs << QString() << u"dharma — duty;; artha – wealth"_qs << QStringList();
    // Accepted with no pairs at all, so a parser's name in "accepted" does not promise that there
    // is something to index.
    QTest::newRow("empty text") << QString() << u"WBWEasyParser"_qs << QString() << QStringList();
    // A comma separates pairs when a parenthesised word follows it: the one before "law" stays in
    // the translation, the one before "(artha)" cuts.
    QTest::newRow("parenthesised, comma inside a translation")
        << u"(dharma) — duty, law, (artha) — wealth"_qs << u"WordByWordParser2"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty, law , "
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\">artha</a></i> — wealth"_qs
        << QStringList{"dharma|duty, law", "artha|wealth"};
    QTest::newRow("parenthesised, semicolons inside translations")
        << u"(dharma) — duty; law, (artha) — wealth; gain"_qs << u"WordByWordParser2"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> — duty; law , "
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\">artha</a></i> — wealth; gain"_qs
        << QStringList{"dharma|duty; law", "artha|wealth; gain"};
    // One hyphen is taken as the separator and the second stays with the translation, giving
    // "-duty". The newline after the comma becomes a plain space in the HTML.
    QTest::newRow("parenthesised, double hyphen")
        << u"(dharma) --duty,\n(artha) --wealth"_qs << u"WordByWordParser2"_qs
        << u"<i><a href=\"kestrova://wbwsearch.en?original=dharma\">dharma</a></i> --duty , "
           "<i><a href=\"kestrova://wbwsearch.en?original=artha\">artha</a></i> --wealth"_qs
        << QStringList{"dharma|-duty", "artha|-wealth"};
    // Text ahead of the first parenthesis makes WordByWordParser2 refuse a line it takes without
    // the "1. ".
    QTest::newRow("parenthesised, number before the word")
        << u"1. (dharma) — duty, (artha) — wealth"_qs << QString() << u"1. (dharma) — duty, (artha) — wealth"_qs
        << QStringList();
    // The last word has a dash but no translation after it, and the whole text is refused rather
    // than its first pair kept.
    QTest::newRow("parenthesised, dash at the end")
        << u"(dharma) — duty, (artha) —"_qs << QString() << u"(dharma) — duty, (artha) —"_qs << QStringList();
}

void TestWordByWordParser::notations()
{
    checkChain();
}

void TestWordByWordParser::wordNotesAreRefusedByEveryNotation_data()
{
    // Apart from the heading, these are texts WordByWordParser1 would accept, so the refusal comes
    // from the words "word note" in whatever case, also when they stand inside a tag.
    QTest::addColumn<QString>("text");
    QTest::newRow("title case") << u"Word Note: dharma — duty; artha — wealth"_qs;
    QTest::newRow("upper case") << u"WORD NOTE dharma-duty; artha-wealth"_qs;
    QTest::newRow("behind markup") << u"<p>Word note</p>dharma — duty; artha — wealth"_qs;
}

void TestWordByWordParser::wordNotesAreRefusedByEveryNotation()
{
    QFETCH(QString, text);
    Chain chain;
    for (auto &[name, parser] : chain.parsers) {
        QVERIFY_THROWS_EXCEPTION(WordByWordParser::NotSupported, parser->parse(chain.part, text));
    }
    // The macro above does not hand out the exception, so one more refusal is provoked to compare
    // what(). That the parser throws at all is already required by the loop.
    try {
        chain.parsers.front().second->parse(chain.part, text);
    } catch (const WordByWordParser::NotSupported &refusal) {
        QCOMPARE(refusal.what(), "WordByWordParser::NotSupported");
    }
}

void TestWordByWordParser::separatorCounts_data()
{
    // semicolons, tight -, tight —, tight –, spaced -, spaced —, spaced –, "--"
    QTest::addColumn<QString>("text");
    // A dash is spaced when each side is a plain space or an edge of the text, and tight
    // otherwise, so one space as in "a -b" still counts as tight.
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("spaced hyphen") << u"a - b"_qs << QList<int>{0, 0, 0, 0, 1, 0, 0, 0};
    QTest::newRow("tight hyphen") << u"a-b"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("hyphen after a space") << u"a -b"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("hyphen before a space") << u"a- b"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("double hyphen") << u"a--b"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 1};
    // A run of hyphens counts as one tight hyphen, while each neighbouring couple in it counts as
    // a double: "a---b" gives 1 and 2.
    QTest::newRow("triple hyphen") << u"a---b"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 2};
    QTest::newRow("spaced double hyphen") << u"a -- b"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 1};
    // Both neighbours are edges of the text, and an edge counts as a space.
    QTest::newRow("hyphen alone") << u"-"_qs << QList<int>{0, 0, 0, 0, 1, 0, 0, 0};
    QTest::newRow("leading spaced hyphen") << u"- a"_qs << QList<int>{0, 0, 0, 0, 1, 0, 0, 0};
    QTest::newRow("leading double hyphen") << u"--a"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 1};
    QTest::newRow("trailing hyphen after a space") << u"a -"_qs << QList<int>{0, 0, 0, 0, 1, 0, 0, 0};
    QTest::newRow("trailing tight hyphen") << u"a-"_qs << QList<int>{0, 1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("leading em dash, spaced") << u"— a"_qs << QList<int>{0, 0, 0, 0, 0, 1, 0, 0};
    QTest::newRow("leading en dash, tight") << u"–a"_qs << QList<int>{0, 0, 0, 1, 0, 0, 0, 0};
    QTest::newRow("trailing dashes") << u"a — b —"_qs << QList<int>{0, 0, 0, 0, 0, 2, 0, 0};
    QTest::newRow("dashes of all kinds")
        << u"a—b; c – d; e–f; g — h;"_qs << QList<int>{4, 0, 1, 1, 0, 1, 1, 0};
    // The no-break space and the tab do not count as spaces here, although tryRestoreSpaces() does
    // treat them as whitespace to be replaced.
    QTest::newRow("only a plain space spaces a dash") << u"a\u00A0—\tb"_qs << QList<int>{0, 0, 1, 0, 0, 0, 0, 0};
}

void TestWordByWordParser::separatorCounts()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, counts);
    Chain chain;
    WordByWordParser &parser = *chain.parsers.front().second;
    // The shared object is filled directly and read through a parser, so the raw text is counted
    // without parse() refusing it or restoring spaces first.
    chain.shared->init(chain.part, text);
    // The order must follow the columns named in separatorCounts_data(); the sums below rely on
    // the same positions.
    const QList<int> counted{parser.semicolonCount(),       parser.dashCount(),          parser.longDashCount(),
                             parser.middleDashCount(),      parser.dashSpaceCount(),     parser.longDashSpaceCount(),
                             parser.middleDashSpaceCount(), parser.doubleDashCount()};
    QCOMPARE(counted, counts);
    // Each sum is tight plus spaced of one dash: for "a - b" it is 0 + 1. The double hyphens at
    // position 7 are left out of it.
    QCOMPARE(parser.sumDash(), counts[1] + counts[4]);
    QCOMPARE(parser.sumLongDash(), counts[2] + counts[5]);
    QCOMPARE(parser.sumMiddleDash(), counts[3] + counts[6]);
}

void TestWordByWordParser::countsAreKeptForTheSameTextOfTheSamePart()
{
    WordByWordParserShared shared;
    const auto part = std::make_shared<const BookPart>();
    shared.init(part, u"a-b"_qs);
    QCOMPARE(shared.m_dashCount, 1);

    shared.m_dashCount = 7; // marks whether the next call counts again
    // Same part and same text: the planted 7 survives, so nothing was counted again.
    shared.init(part, u"a-b"_qs);
    QCOMPARE(shared.m_dashCount, 7);

    // The new part is as empty as the old one and the text is equal, so the identity of the part
    // alone forces the new count.
    shared.init(std::make_shared<const BookPart>(), u"a-b"_qs);
    QCOMPARE(shared.m_dashCount, 1);

    shared.m_dashCount = 7;
    // Passing the stored part back leaves the text as the one difference, which must be enough to
    // count again.
    shared.init(shared.m_part, u"a-c"_qs);
    QCOMPARE(shared.m_dashCount, 1);
}

void TestWordByWordParser::restoringSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("restored");
    QTest::addColumn<bool>("changed");
    // A dash with whitespace on one side gets a plain space on both; a tight one may belong to a
    // compound and is left alone.
    QTest::newRow("space missing after") << u"a —b"_qs << u"a — b"_qs << true;
    QTest::newRow("space missing before") << u"a— b"_qs << u"a — b"_qs << true;
    QTest::newRow("tight") << u"a—b"_qs << u"a—b"_qs << false;
    QTest::newRow("spaced") << u"a — b"_qs << u"a — b"_qs << false;
    QTest::newRow("other whitespace becomes a space") << u"a\u00A0—\tb"_qs << u"a — b"_qs << true;
    QTest::newRow("other whitespace on one side") << u"a\n—b"_qs << u"a — b"_qs << true;
    // A dash at either edge of the text lacks a neighbour on one side and is skipped, although the
    // counts treat such an edge as a space.
    QTest::newRow("first and last character left alone") << u"—a —"_qs << u"—a —"_qs << false;
    QTest::newRow("every occurrence") << u"a —b; c— d; e—f"_qs << u"a — b; c — d; e—f"_qs << true;
    // The space put after the first dash also serves as the space before the second, so one is
    // inserted and not two.
    QTest::newRow("dashes side by side") << u"a —— b"_qs << u"a — — b"_qs << true;
    QTest::newRow("other dashes untouched") << u"a -b; c –d"_qs << u"a -b; c –d"_qs << false;
}

void TestWordByWordParser::restoringSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, restored);
    QFETCH(bool, changed);
    PlainParser parser(std::make_shared<WordByWordParserShared>());
    parser.parse(std::make_shared<const BookPart>(), text);
    // This call rewrites the parser's own text, so text() must be read after it. The em dash is
    // the separator asked for, hence the row where " -b" and " –d" stay as they are.
    QCOMPARE(parser.tryRestoreSpaces(WordByWordParser::longDash), changed);
    QCOMPARE(parser.text(), restored);
}

void TestWordByWordParser::restoredTextIsParsedAgain()
{
    Chain chain;
    WordByWordParser &parser = *chain.parsers.front().second;
    // The second dash lacks its space in front. Restoring adds that one and keeps the two spaces
    // behind it in text(), while the pair comes out trimmed as "artha|wealth".
    parser.parse(chain.part, u"dharma — duty; artha—  wealth"_qs);
    QCOMPARE(parser.text(), u"dharma — duty; artha —  wealth"_qs);
    QCOMPARE(chain.pairsOf(parser), (QStringList{"dharma|duty", "artha|wealth"}));
    // The statistics describe the text that was parsed, not the one handed in.
    QCOMPARE(parser.longDashSpaceCount(), 2);
    // Counted on the text as handed in, this would be 1 and the spaced count above 1; after
    // restoring they are 0 and 2.
    QCOMPARE(parser.longDashCount(), 0);
}

void TestWordByWordParser::searchUrl_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("url");
    QTest::newRow("english") << KC::English << u"dharma"_qs << u"kestrova://wbwsearch.en?original=dharma"_qs;
    QTest::newRow("russian") << KC::Russian << u"дхарма"_qs << u"kestrova://wbwsearch.ru?original=дхарма"_qs;
    QTest::newRow("sanskrit") << KC::Sanskrit << u"dharmaḥ"_qs << u"kestrova://wbwsearch.st?original=dharmaḥ"_qs;
    // Without a word the address has no query at all, not an empty "original=".
    QTest::newRow("no word") << KC::English << QString() << u"kestrova://wbwsearch.en"_qs;
    // Here init() is called with InvalidLanguage, where Chain skips the call; the address is empty
    // either way.
    QTest::newRow("no language") << KC::InvalidLanguage << u"dharma"_qs << QString();
}

void TestWordByWordParser::searchUrl()
{
    QFETCH(KC::Language, language);
    QFETCH(QString, word);
    QFETCH(QString, url);
    PlainParser parser(std::make_shared<WordByWordParserShared>());
    parser.init(language);
    QCOMPARE(parser.getWBWSearchUrl(word), url);
}

void TestWordByWordParser::searchUrlKeepsTheHrefWhole_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("quote") << u"say \"om\""_qs;
    QTest::newRow("markup") << u"<b>om</b>"_qs;
    // Left unescaped, "&" would start a second "original" item and "#" would cut the query off.
    QTest::newRow("query delimiters") << u"a&original=b#c=d+e"_qs;
    // Must come back as these six characters; decoding once too often would turn "%20" into a
    // space.
    QTest::newRow("percent") << u"100%20"_qs;
    QTest::newRow("spaces") << u"dharma kshetre"_qs;
}

void TestWordByWordParser::searchUrlKeepsTheHrefWhole()
{
    QFETCH(QString, word);
    PlainParser parser(std::make_shared<WordByWordParserShared>());
    parser.init(KC::English);
    const QString url = parser.getWBWSearchUrl(word);
    // The address is placed inside href="...", where a quote would end the attribute and an angle
    // bracket could be read as markup.
    for (const QChar forbidden : {u'"', u'<', u'>'})
        QVERIFY2(!url.contains(forbidden), qPrintable(url));
    // Spaces stay readable in the pretty-decoded text; the reader of the address tolerates them.
    const QUrl parsed(url);
    QVERIFY2(parsed.isValid(), qPrintable(parsed.errorString()));
    const QUrlQuery query(parsed);
    // Comparing the whole list checks two things: the word survives the round trip, and it has not
    // split into more than one "original" value.
    QCOMPARE(query.allQueryItemValues(u"original"_qs, QUrl::FullyDecoded), QStringList{word});
}

void TestWordByWordParser::withoutLanguageLinksAreEmpty()
{
    Chain chain(KC::InvalidLanguage);
    chain.run(u"dharma-duty; artha-wealth"_qs);
    QCOMPARE(chain.accepted, u"WordByWordParser1"_qs);
    // Without a language the text is still accepted and marked up as usual; just the addresses are
    // empty.
    QCOMPARE(chain.html, u"<i><a href=\"\">dharma</a></i>-duty;<i><a href=\"\"> artha</a></i>-wealth"_qs);
}

void TestWordByWordParser::everyParseStartsFromAnEmptyResult()
{
    Chain chain;
    // The last parser, WBWEasyParser, also takes the two-pair text when asked directly, though in
    // a chain WordByWordParser1 would get it first.
    WordByWordParser &parser = *chain.parsers.back().second;
    parser.parse(chain.part, u"dharma — duty; artha — wealth"_qs);
    const auto otherPart = std::make_shared<const BookPart>();
    // A different part is used so that pairs left over from the first call would show up under
    // their own key.
    parser.parse(otherPart, u"kama — desire"_qs);
    QCOMPARE(parser.html(), u"<i><a href=\"kestrova://wbwsearch.en?original=kama\">kama </a></i>— desire"_qs);
    // One key with one pair: the two pairs filed under chain.part by the first parse are gone, and
    // the HTML above holds nothing of them either.
    QCOMPARE(parser.items().size(), size_t(1));
    QVERIFY(parser.items().count(otherPart));
    QCOMPARE(parser.items().at(otherPart).size(), size_t(1));
}

KESTROVA_TEST_MAIN(TestWordByWordParser)

#include "tst_wordbywordparser.moc"
