// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "FastCharStream.h"
#include "QueryParserToken.h"

#include "indexing/QueryParseError.h"
#include "indexing/QueryParserConstants.h"
#include "indexing/QueryParserTokenManager.h"
#include "indexing/StringReader.h"

#include "common/TestMain.h"

#include <boost/make_shared.hpp>

#include <string>

namespace {

using Kinds = kestrova::QueryParserConstants;
using kestrova::QueryParseError;
using kestrova::QueryParserTokenManager;

// One token as the tests compare it: its line is always 1 with the stream the parser uses.
struct Lexed
{
    // Holds one of the QueryParserConstants kinds, or -1 for the marker entry that lexAll adds. No
    // real token has kind -1, so a marker makes the list differ from the expected one.
    int kind = 0;
    QString image;
    // Columns are zero-based and the end is exclusive: "foo" at the start of a query spans 0 to 3,
    // so end minus begin is the length of the token.
    int beginColumn = 0;
    int endColumn = 0;

    // Compares all four fields, which lets QCOMPARE check whole QList<Lexed> values. A token with
    // the right text but a shifted column therefore fails the row.
    bool operator==(const Lexed &) const = default;
};

// Qt Test finds this overload through the argument's namespace when a comparison fails, and prints
// the entry as, say, (19, "foo", 0, 3). The returned buffer comes from QTest::toString, and Qt
// Test frees it after use.
char *toString(const Lexed &token)
{
    return QTest::toString(QStringLiteral("(%1, \"%2\", %3, %4)")
                               .arg(token.kind)
                               .arg(token.image)
                               .arg(token.beginColumn)
                               .arg(token.endColumn));
}

Lexed tok(int kind, const QString &image, int beginColumn, int endColumn)
{
    return {kind, image, beginColumn, endColumn};
}

// The end of input has an empty image and no width, so one column serves as both begin and end. It
// is the position after the last character read, counting skipped trailing whitespace.
Lexed eof(int column)
{
    return {Kinds::_EOF, QString(), column, column};
}

// Wraps the query in the reader and character stream the lexer reads from. The two readers serve
// the same stream type, so callers need not know which one was taken.
Lucene::QueryParserCharStreamPtr streamOver(const QString &text)
{
    // The expected columns count elements of this wide string. Where wchar_t has 32 bits, a
    // character beyond U+FFFF is one element here although it takes two in the QString.
    const std::wstring wide = text.toStdWString();
    // Lucene's own reader turns whatever follows a U+0000 into more U+0000; the program's reader keeps it.
    if (wide.find(L'\0') != std::wstring::npos) {
        return Lucene::newLucene<Lucene::FastCharStream>(
            Lucene::newLucene<kestrova::StringReader>(boost::make_shared<const std::wstring>(wide)));
    }
    return Lucene::newLucene<Lucene::FastCharStream>(Lucene::newLucene<Lucene::StringReader>(wide));
}

// Every token up to and including the end of input. A token on another line than 1, or one already linked
// to a next token, shows up as a kind -1 entry so that the comparison fails on it.
QList<Lexed> lexAll(QueryParserTokenManager &lexer, int limit)
{
    // Collects tokens in reading order for comparison with an expected list. A lexical error is
    // not caught here, so it leaves as an exception and fails the calling test.
    QList<Lexed> tokens;
    // The limit keeps a lexer that does not reach the end of input from looping forever. At most
    // limit + 1 tokens are read; a list cut off this way lacks the final end token and so fails
    // the comparison.
    for (int i = 0; i <= limit; ++i) {
        const Lucene::QueryParserTokenPtr token = lexer.getNextToken();
        if (token->beginLine != 1 || token->endLine != 1 || token->next)
            tokens.append({-1, QStringLiteral("line or next"), token->beginLine, token->endLine});
        // The token itself is added even after a marker, so the failure output shows both the odd
        // line numbers and the token they belong to.
        tokens.append({token->kind, QString::fromStdWString(token->image), token->beginColumn, token->endColumn});
        if (token->kind == Kinds::_EOF)
            break;
    }
    return tokens;
}

// Lexes the query with a fresh lexer in its default state, so no row of a table depends on an
// earlier one.
QList<Lexed> lexAll(const QString &query)
{
    // For "foo" the limit passed below is 4, which allows five reads where two are enough: the
    // term and the end of input.
    const auto lexer = Lucene::newLucene<QueryParserTokenManager>(streamOver(query));
    // Every token but the last takes at least one character.
    return lexAll(*lexer, int(query.toStdWString().size()) + 1);
}

// The text of the error that ends lexing the query, or a null string when none comes.
QString lexicalErrorOf(QueryParserTokenManager &lexer)
{
    // Reads and drops tokens until the lexer throws or reports the end. The lexer is taken by
    // reference so that a caller can go on using it after the error, as afterLexicalError does.
    try {
        while (lexer.getNextToken()->kind != Kinds::_EOF) {
        }
    } catch (const Lucene::QueryParserError &error) {
        // The error class alone does not settle the type code it carries, so that is checked too.
        // A wrong code gives a text that matches no expected message.
        if (error.getType() != Lucene::LuceneException::QueryParser)
            return QStringLiteral("wrong exception type");
        return QString::fromStdWString(error.getError());
    }
    // Null rather than merely empty, so that a caller can tell "no error came" from an error with
    // text by calling isNull().
    return QString();
}

// Built from a QChar because a plain "\0" converted through const char* would end at the zero and
// give an empty string.
QString nul()
{
    return QString(QChar(0));
}

} // namespace

// The macro specialises a Qt template and so has to stand outside the unnamed namespace. It
// registers Lexed as a metatype, for use in QList<Lexed> data columns.
Q_DECLARE_METATYPE(Lexed)

class TestQueryLexer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot with the suffix _data runs first and fills a
    // table, and the slot of the same name without the suffix then runs once per row.
    void tokens_data();
    void tokens();
    void lexicalErrors_data();
    void lexicalErrors();
    void afterLexicalError_data();
    void afterLexicalError();
    void switchToInvalidState_data();
    void switchToInvalidState();
    void constructorWithState();
    void reInit_data();
    void reInit();
    void longQueries_data();
    void longQueries();
    void tokenImages();
    void addEscapes_data();
    void addEscapes();
    void parseErrors_data();
    void parseErrors();
};

// Expected tokens for queries that lex without error. The rows pin down three things together: the
// longest match wins, the lexer's state decides what a character means, and columns run on through
// skipped whitespace.
void TestQueryLexer::tokens_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<Lexed>>("expected");

    // Lets rows pass plain literals, which convert to QString on the call. Rows with characters
    // outside ASCII use QStringLiteral.
    auto row = [](const char *name, const QString &query, const QList<Lexed> &expected) {
        QTest::newRow(name) << query << expected;
    };

    row("term", "foo", {tok(Kinds::TERM, "foo", 0, 3), eof(3)});
    // Skipped spaces still count: two before "foo", two between the terms and one at the end put
    // the end of input at 11, not at 10 where "bar" stops.
    row("spaces around terms", "  foo  bar ", {tok(Kinds::TERM, "foo", 2, 5), tok(Kinds::TERM, "bar", 7, 10), eof(11)});
    row("empty", "", {eof(0)});
    // Carriage return and line feed are whitespace like the rest, and each takes one column. The
    // line stays 1, which lexAll checks for every token.
    row("only whitespace", " \t\r\n", {eof(4)});
    row("whitespace kinds", "a\tb\nc\rd",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::TERM, "b", 2, 3), tok(Kinds::TERM, "c", 4, 5),
         tok(Kinds::TERM, "d", 6, 7), eof(7)});
    // U+3000 separates terms in the default state. Inside a range it does not; see the range row
    // with the same character.
    row("ideographic space", QStringLiteral("foo\u3000bar\u3000"),
        {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::TERM, "bar", 4, 7), eof(8)});

    // Escapes stay in the image; the grammar removes them.
    row("escaped colon", R"(a\:b)", {tok(Kinds::TERM, R"(a\:b)", 0, 4), eof(4)});
    // The backslash makes the space part of the term, so this is one token of eight characters.
    // Without it there would be two terms.
    row("escaped space", R"(foo\ bar)", {tok(Kinds::TERM, R"(foo\ bar)", 0, 8), eof(8)});
    row("escaped backslash", R"(\\x)", {tok(Kinds::TERM, R"(\\x)", 0, 3), eof(3)});
    row("escaped slash first", R"(\/usr)", {tok(Kinds::TERM, R"(\/usr)", 0, 5), eof(5)});
    row("escaped star", R"(foo\*)", {tok(Kinds::TERM, R"(foo\*)", 0, 5), eof(5)});

    row("AND", "a AND b",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::AND, "AND", 2, 5), tok(Kinds::TERM, "b", 6, 7), eof(7)});
    row("&&", "a && b",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::AND, "&&", 2, 4), tok(Kinds::TERM, "b", 5, 6), eof(6)});
    row("OR", "a OR b", {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::OR, "OR", 2, 4), tok(Kinds::TERM, "b", 5, 6), eof(6)});
    row("||", "a || b", {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::OR, "||", 2, 4), tok(Kinds::TERM, "b", 5, 6), eof(6)});
    row("NOT", "NOT a", {tok(Kinds::NOT, "NOT", 0, 3), tok(Kinds::TERM, "a", 4, 5), eof(5)});
    row("!", "!x", {tok(Kinds::NOT, "!", 0, 1), tok(Kinds::TERM, "x", 1, 2), eof(2)});
    // The longest match wins: "ANDROID" matches AND for three characters but TERM for seven. At
    // equal length the operator wins, which is why a bare "AND" is not a TERM.
    row("words that begin like operators", "ANDROID ORDER NOTE AN N",
        {tok(Kinds::TERM, "ANDROID", 0, 7), tok(Kinds::TERM, "ORDER", 8, 13), tok(Kinds::TERM, "NOTE", 14, 18),
         tok(Kinds::TERM, "AN", 19, 21), tok(Kinds::TERM, "N", 22, 23), eof(23)});
    // Operator words are recognised in upper case alone; in lower case they are ordinary terms.
    row("operators in lower case", "and or not",
        {tok(Kinds::TERM, "and", 0, 3), tok(Kinds::TERM, "or", 4, 6), tok(Kinds::TERM, "not", 7, 10), eof(10)});
    row("single ampersand", "&", {tok(Kinds::TERM, "&", 0, 1), eof(1)});
    // Two ampersands alone are an AND, but a third gives TERM the longer match, so the run is one
    // term and not an operator followed by "&".
    row("three ampersands", "&&&", {tok(Kinds::TERM, "&&&", 0, 3), eof(3)});
    row("single bar", "|", {tok(Kinds::TERM, "|", 0, 1), eof(1)});
    row("ampersands inside a term", "a&&b", {tok(Kinds::TERM, "a&&b", 0, 4), eof(4)});
    // As a prefix term the text has four characters against three for the operator, so the star
    // turns the word AND into a PREFIXTERM.
    row("AND with a star", "AND*", {tok(Kinds::PREFIXTERM, "AND*", 0, 4), eof(4)});
    // Unlike "&", "+" and "-", an exclamation mark cannot continue a term. It ends "a" and becomes
    // a NOT even without spaces around it.
    row("! ends a term", "a!b",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::NOT, "!", 1, 2), tok(Kinds::TERM, "b", 2, 3), eof(3)});

    // The order matters because brackets change the state: "[" enters the inclusive range state
    // and "]" leaves it, and the braces do the same for the exclusive one. After "^" the "2" is
    // read in Boost, which makes it a NUMBER; in the default state it would be a TERM.
    row("one-character tokens", "+-()[]{}:*^2",
        {tok(Kinds::PLUS, "+", 0, 1), tok(Kinds::MINUS, "-", 1, 2), tok(Kinds::LPAREN, "(", 2, 3),
         tok(Kinds::RPAREN, ")", 3, 4), tok(Kinds::RANGEIN_START, "[", 4, 5), tok(Kinds::RANGEIN_END, "]", 5, 6),
         tok(Kinds::RANGEEX_START, "{", 6, 7), tok(Kinds::RANGEEX_END, "}", 7, 8), tok(Kinds::COLON, ":", 8, 9),
         tok(Kinds::STAR, "*", 9, 10), tok(Kinds::CARAT, "^", 10, 11), tok(Kinds::NUMBER, "2", 11, 12), eof(12)});
    row("modifiers", "+a -b",
        {tok(Kinds::PLUS, "+", 0, 1), tok(Kinds::TERM, "a", 1, 2), tok(Kinds::MINUS, "-", 3, 4),
         tok(Kinds::TERM, "b", 4, 5), eof(5)});
    row("field", "title:foo",
        {tok(Kinds::TERM, "title", 0, 5), tok(Kinds::COLON, ":", 5, 6), tok(Kinds::TERM, "foo", 6, 9), eof(9)});
    row("closing group", "foo )", {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::RPAREN, ")", 4, 5), eof(5)});
    // Plus and minus are operators only where a token starts. Within a term they are plain
    // characters, so "a-b" is not split.
    row("minus and plus inside terms", "a-b a+b",
        {tok(Kinds::TERM, "a-b", 0, 3), tok(Kinds::TERM, "a+b", 4, 7), eof(7)});
    // "@" and "/" may continue a term but not start one. Here they follow a letter and are
    // absorbed; the next two rows put them first, where they become slop tokens.
    row("at and slash inside terms", "foo@bar a/b a@2",
        {tok(Kinds::TERM, "foo@bar", 0, 7), tok(Kinds::TERM, "a/b", 8, 11), tok(Kinds::TERM, "a@2", 12, 15), eof(15)});
    // The slop token is the slash alone because no digit follows it, and the rest starts a new
    // term at column 1. A path therefore has to be escaped, as in the earlier row with a
    // backslash.
    row("slash starts a slop", "/usr", {tok(Kinds::CLEAR_SLOP, "/", 0, 1), tok(Kinds::TERM, "usr", 1, 4), eof(4)});
    row("at starts a slop", "@home", {tok(Kinds::FUZZY_SLOP2, "@", 0, 1), tok(Kinds::TERM, "home", 1, 5), eof(5)});

    row("phrase", R"("foo bar")", {tok(Kinds::QUOTED, R"("foo bar")", 0, 9), eof(9)});
    // An escaped quote does not end the phrase, and the doubled backslash before the last quote is
    // an escape of its own, so that quote does. The image keeps the quotes and all the
    // backslashes.
    row("phrase with escapes", R"("a \"b\" c\\")", {tok(Kinds::QUOTED, R"("a \"b\" c\\")", 0, 13), eof(13)});
    row("empty phrase", R"("")", {tok(Kinds::QUOTED, R"("")", 0, 2), eof(2)});
    row("phrase holding operators", R"("(a) [b]: ~c^")", {tok(Kinds::QUOTED, R"("(a) [b]: ~c^")", 0, 14), eof(14)});
    // "@" with an integer after a phrase gives FUZZY_SLOP2, while "/" with an integer gives
    // CLEAR_SLOP, so the kind tells which sign was written.
    row("phrase then @3", R"("a b"@3)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP2, "@3", 5, 7), eof(7)});
    row("phrase then space and /2", R"("a b" /2)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::CLEAR_SLOP, "/2", 6, 8), eof(8)});
    row("phrase then bare @", R"("a b"@)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP2, "@", 5, 6), eof(6)});
    row("phrase then bare /", R"("a b"/)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::CLEAR_SLOP, "/", 5, 6), eof(6)});
    // A fraction changes the kind: "@2.5", "/2.5" and "~2.5" all become FUZZY_SLOP, because that
    // match is longer than "@2" or "/2".
    row("phrase then @2.5", R"("a b"@2.5)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP, "@2.5", 5, 9), eof(9)});
    row("phrase then /2.5", R"("a b"/2.5)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP, "/2.5", 5, 9), eof(9)});
    row("phrase then ~2.5", R"("a b"~2.5)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP, "~2.5", 5, 9), eof(9)});
    // A point belongs to the number only when a digit follows. "@2" ends at column 7 and the point
    // becomes a term of its own.
    row("phrase then @2 and a point", R"("a b"@2.)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP2, "@2", 5, 7), tok(Kinds::TERM, ".", 7, 8),
         eof(8)});
    row("phrase then /10", R"("a b"/10)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::CLEAR_SLOP, "/10", 5, 8), eof(8)});
    // The first slop ends where its digits end. The slash then starts a second token rather than
    // continuing the first; whether two slops make sense is not decided by the lexer.
    row("phrase then two slops", R"("a b"@12/34)",
        {tok(Kinds::QUOTED, R"("a b")", 0, 5), tok(Kinds::FUZZY_SLOP2, "@12", 5, 8),
         tok(Kinds::CLEAR_SLOP, "/34", 8, 11), eof(11)});

    row("fuzzy", "foo~", {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::FUZZY_SLOP, "~", 3, 4), eof(4)});
    row("fuzzy with an integer", "foo~2", {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::FUZZY_SLOP, "~2", 3, 5), eof(5)});
    row("fuzzy with a fraction", "foo~0.5",
        {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::FUZZY_SLOP, "~0.5", 3, 7), eof(7)});
    // The number after "~" needs a digit before the point. With ".5" the tilde stands alone and
    // ".5" is read as a term.
    row("fuzzy with a point first", "foo~.5",
        {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::FUZZY_SLOP, "~", 3, 4), tok(Kinds::TERM, ".5", 4, 6), eof(6)});
    row("fuzzy with a trailing point", "foo~2.",
        {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::FUZZY_SLOP, "~2", 3, 5), tok(Kinds::TERM, ".", 5, 6), eof(6)});
    row("fuzzy then a term", "foo~2 bar",
        {tok(Kinds::TERM, "foo", 0, 3), tok(Kinds::FUZZY_SLOP, "~2", 3, 5), tok(Kinds::TERM, "bar", 6, 9), eof(9)});
    row("bare tilde", "~", {tok(Kinds::FUZZY_SLOP, "~", 0, 1), eof(1)});
    row("at with a fraction", "@2.5", {tok(Kinds::FUZZY_SLOP, "@2.5", 0, 4), eof(4)});
    row("slash with a fraction", "/2.5", {tok(Kinds::FUZZY_SLOP, "/2.5", 0, 4), eof(4)});
    row("at with digits", "@2", {tok(Kinds::FUZZY_SLOP2, "@2", 0, 2), eof(2)});

    // A term whose only wildcard is one star at its end is a PREFIXTERM. A question mark, or a
    // star elsewhere or repeated, makes it a WILDTERM.
    row("prefix", "foo*", {tok(Kinds::PREFIXTERM, "foo*", 0, 4), eof(4)});
    row("prefix with an escape", R"(f\:o*)", {tok(Kinds::PREFIXTERM, R"(f\:o*)", 0, 5), eof(5)});
    row("star inside", "f*o", {tok(Kinds::WILDTERM, "f*o", 0, 3), eof(3)});
    row("question mark first", "?oo", {tok(Kinds::WILDTERM, "?oo", 0, 3), eof(3)});
    row("question mark alone", "?", {tok(Kinds::WILDTERM, "?", 0, 1), eof(1)});
    // A star with nothing around it has its own kind. PREFIXTERM needs a character before the
    // star, and one more character in the run, as in "**", makes it a WILDTERM.
    row("star alone", "*", {tok(Kinds::STAR, "*", 0, 1), eof(1)});
    row("star first", "*foo", {tok(Kinds::WILDTERM, "*foo", 0, 4), eof(4)});
    row("two stars", "**", {tok(Kinds::WILDTERM, "**", 0, 2), eof(2)});
    row("term then two stars", "foo**", {tok(Kinds::WILDTERM, "foo**", 0, 5), eof(5)});
    row("escape in a wildcard", R"(te?t\ x)", {tok(Kinds::WILDTERM, R"(te?t\ x)", 0, 7), eof(7)});
    // The colon ends a term, so neither star has a neighbour to join with and both come out as
    // STAR.
    row("every field", "*:*",
        {tok(Kinds::STAR, "*", 0, 1), tok(Kinds::COLON, ":", 1, 2), tok(Kinds::STAR, "*", 2, 3), eof(3)});
    row("star then tilde", "*~", {tok(Kinds::STAR, "*", 0, 1), tok(Kinds::FUZZY_SLOP, "~", 1, 2), eof(2)});

    row("boost", "a^2.5",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::CARAT, "^", 1, 2), tok(Kinds::NUMBER, "2.5", 2, 5), eof(5)});
    // The number ends the Boost state. If it did not, the space at column 3 would be a lexical
    // error, since Boost skips no whitespace.
    row("boost returns to the default state", "a^2 b",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::CARAT, "^", 1, 2), tok(Kinds::NUMBER, "2", 2, 3),
         tok(Kinds::TERM, "b", 4, 5), eof(5)});
    // The point is left out of the number because no digit follows it. Back in the default state
    // it starts the term ".x" at column 3.
    row("boost with a trailing point", "a^2.x",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::CARAT, "^", 1, 2), tok(Kinds::NUMBER, "2", 2, 3),
         tok(Kinds::TERM, ".x", 3, 5), eof(5)});
    row("boost then fuzzy", "a^2.5~",
        {tok(Kinds::TERM, "a", 0, 1), tok(Kinds::CARAT, "^", 1, 2), tok(Kinds::NUMBER, "2.5", 2, 5),
         tok(Kinds::FUZZY_SLOP, "~", 5, 6), eof(6)});
    row("group boost", "(a)^10",
        {tok(Kinds::LPAREN, "(", 0, 1), tok(Kinds::TERM, "a", 1, 2), tok(Kinds::RPAREN, ")", 2, 3),
         tok(Kinds::CARAT, "^", 3, 4), tok(Kinds::NUMBER, "10", 4, 6), eof(6)});

    // Inside the brackets words are RANGEIN_GOOP and a "TO" standing alone is RANGEIN_TO. The
    // closing bracket belongs to the range state too and returns the lexer to the default one.
    row("inclusive range", "[a TO b]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a", 1, 2), tok(Kinds::RANGEIN_TO, "TO", 3, 5),
         tok(Kinds::RANGEIN_GOOP, "b", 6, 7), tok(Kinds::RANGEIN_END, "]", 7, 8), eof(8)});
    // A "TO" within a longer run does not split it: "bTOP" is one piece of goop from 6 to 10.
    row("goop that begins with TO", "[a TO bTOP]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a", 1, 2), tok(Kinds::RANGEIN_TO, "TO", 3, 5),
         tok(Kinds::RANGEIN_GOOP, "bTOP", 6, 10), tok(Kinds::RANGEIN_END, "]", 10, 11), eof(11)});
    // The lexer gives RANGEIN_TO wherever the word stands, even as a bound; sorting that out is
    // left to the grammar. "TOP" is goop because it is longer than "TO".
    row("TO against goop", "[TO TO TOP]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_TO, "TO", 1, 3), tok(Kinds::RANGEIN_TO, "TO", 4, 6),
         tok(Kinds::RANGEIN_GOOP, "TOP", 7, 10), tok(Kinds::RANGEIN_END, "]", 10, 11), eof(11)});
    row("range then term", "[a TO b] c",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a", 1, 2), tok(Kinds::RANGEIN_TO, "TO", 3, 5),
         tok(Kinds::RANGEIN_GOOP, "b", 6, 7), tok(Kinds::RANGEIN_END, "]", 7, 8), tok(Kinds::TERM, "c", 9, 10),
         eof(10)});
    // The exclusive range reads the same text but has kinds of its own, so the grammar can tell
    // which sort of range it is in from any token.
    row("exclusive range", "{a TO b}",
        {tok(Kinds::RANGEEX_START, "{", 0, 1), tok(Kinds::RANGEEX_GOOP, "a", 1, 2), tok(Kinds::RANGEEX_TO, "TO", 3, 5),
         tok(Kinds::RANGEEX_GOOP, "b", 6, 7), tok(Kinds::RANGEEX_END, "}", 7, 8), eof(8)});
    // Quotes keep the space inside one bound: the token covers all five characters from 1 to 6,
    // quotes included.
    row("exclusive range with a quoted lower bound", R"({"a b" TO c})",
        {tok(Kinds::RANGEEX_START, "{", 0, 1), tok(Kinds::RANGEEX_QUOTED, R"("a b")", 1, 6),
         tok(Kinds::RANGEEX_TO, "TO", 7, 9), tok(Kinds::RANGEEX_GOOP, "c", 10, 11),
         tok(Kinds::RANGEEX_END, "}", 11, 12), eof(12)});
    row("inclusive range with a quoted upper bound", R"([a TO "y z"])",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a", 1, 2), tok(Kinds::RANGEIN_TO, "TO", 3, 5),
         tok(Kinds::RANGEIN_QUOTED, R"("y z")", 6, 11), tok(Kinds::RANGEIN_END, "]", 11, 12), eof(12)});
    row("quoted bound with an escaped quote", R"(["a\"b" TO c])",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_QUOTED, R"("a\"b")", 1, 7),
         tok(Kinds::RANGEIN_TO, "TO", 8, 10), tok(Kinds::RANGEIN_GOOP, "c", 11, 12),
         tok(Kinds::RANGEIN_END, "]", 12, 13), eof(13)});
    // As a quoted bound the text would stop after three characters, but goop may contain quotes
    // and reaches four. The longer match wins, and the quotes become ordinary characters.
    row("quote followed by goop", R"(["a"b TO c])",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, R"("a"b)", 1, 5),
         tok(Kinds::RANGEIN_TO, "TO", 6, 8), tok(Kinds::RANGEIN_GOOP, "c", 9, 10), tok(Kinds::RANGEIN_END, "]", 10, 11),
         eof(11)});
    // In the default state the same two characters are a QUOTED token. In a range the quoted kind
    // does not match an empty pair, so they are read as goop.
    row("empty quotes are goop", R"([""])",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, R"("")", 1, 3),
         tok(Kinds::RANGEIN_END, "]", 3, 4), eof(4)});
    // Goop ends at the closing sign of its own range kind alone. The other sign is a plain
    // character here, and the next row shows the reverse.
    row("brace inside an inclusive range", "[a}b TO c]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a}b", 1, 4),
         tok(Kinds::RANGEIN_TO, "TO", 5, 7),
         tok(Kinds::RANGEIN_GOOP, "c", 8, 9), tok(Kinds::RANGEIN_END, "]", 9, 10), eof(10)});
    row("bracket inside an exclusive range", "{a]b TO c}",
        {tok(Kinds::RANGEEX_START, "{", 0, 1), tok(Kinds::RANGEEX_GOOP, "a]b", 1, 4),
         tok(Kinds::RANGEEX_TO, "TO", 5, 7),
         tok(Kinds::RANGEEX_GOOP, "c", 8, 9), tok(Kinds::RANGEEX_END, "}", 9, 10), eof(10)});
    // Stars and tildes have no meaning of their own inside a range; they stay in the goop with
    // their neighbours.
    row("term syntax inside a range", "[a* TO b~2]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a*", 1, 3), tok(Kinds::RANGEIN_TO, "TO", 4, 6),
         tok(Kinds::RANGEIN_GOOP, "b~2", 7, 10), tok(Kinds::RANGEIN_END, "]", 10, 11), eof(11)});
    // A tab can be both skipped whitespace and a goop character. Followed by "a" it gives goop a
    // match of two characters against one, so the tab ends up in the image.
    row("tab followed by goop", "[\ta TO b]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "\ta", 1, 3),
         tok(Kinds::RANGEIN_TO, "TO", 4, 6),
         tok(Kinds::RANGEIN_GOOP, "b", 7, 8), tok(Kinds::RANGEIN_END, "]", 8, 9), eof(9)});
    // Here the tab has a space on either side, so both readings match one character and skipping
    // wins. Columns 2 to 4 are passed over and "TO" starts at 5.
    row("tab alone", "[a \t TO b]",
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, "a", 1, 2), tok(Kinds::RANGEIN_TO, "TO", 5, 7),
         tok(Kinds::RANGEIN_GOOP, "b", 8, 9), tok(Kinds::RANGEIN_END, "]", 9, 10), eof(10)});
    row("tab before the bracket", "{\t}",
        {tok(Kinds::RANGEEX_START, "{", 0, 1), tok(Kinds::RANGEEX_END, "}", 2, 3), eof(3)});
    // Range whitespace does not include U+3000, so it joins the goop both before "a" and after
    // "b". The plain spaces around "TO" still separate.
    row("ideographic space inside a range", QStringLiteral("[\u3000a TO b\u3000]"),
        {tok(Kinds::RANGEIN_START, "[", 0, 1), tok(Kinds::RANGEIN_GOOP, QStringLiteral("\u3000a"), 1, 3),
         tok(Kinds::RANGEIN_TO, "TO", 4, 6), tok(Kinds::RANGEIN_GOOP, QStringLiteral("b\u3000"), 7, 9),
         tok(Kinds::RANGEIN_END, "]", 9, 10), eof(10)});

    // Columns count code points: a character beyond U+FFFF is one.
    row("beyond the BMP", QStringLiteral("𝔸𝕓 😀"),
        {tok(Kinds::TERM, QStringLiteral("𝔸𝕓"), 0, 2), tok(Kinds::TERM, QStringLiteral("😀"), 3, 4), eof(4)});
    // The phrase has five code points, two quotes, the emoji, a space and "x", and so ends at 5.
    // Its QString has six units, so a column taken from QString::size() would be off by one.
    row("phrase beyond the BMP", QStringLiteral("\"😀 x\"@2"),
        {tok(Kinds::QUOTED, QStringLiteral("\"😀 x\""), 0, 5), tok(Kinds::FUZZY_SLOP2, "@2", 5, 7), eof(7)});
    row("Cyrillic", QStringLiteral("собака лиса"),
        {tok(Kinds::TERM, QStringLiteral("собака"), 0, 6), tok(Kinds::TERM, QStringLiteral("лиса"), 7, 11), eof(11)});
    row("Cyrillic field and prefix", QStringLiteral("заглавие:ёжик*"),
        {tok(Kinds::TERM, QStringLiteral("заглавие"), 0, 8), tok(Kinds::COLON, ":", 8, 9),
         tok(Kinds::PREFIXTERM, QStringLiteral("ёжик*"), 9, 14), eof(14)});
    row("IAST", QStringLiteral("k\u1E5B\u1E63\u1E47a \u0101tman"),
        {tok(Kinds::TERM, QStringLiteral("k\u1E5B\u1E63\u1E47a"), 0, 5),
         tok(Kinds::TERM, QStringLiteral("\u0101tman"), 6, 11), eof(11)});
    // A combining mark takes a column of its own: U+0325 after "r" brings the word to six,
    // although it shows as five letters.
    row("combining mark", QStringLiteral("kr\u0325\u1E63\u1E47a"),
        {tok(Kinds::TERM, QStringLiteral("kr\u0325\u1E63\u1E47a"), 0, 6), eof(6)});
    // Vowel signs and viramas count as code points and stay inside the term, so each word is 12
    // columns wide whatever number of syllables it shows.
    row("Devanagari", QStringLiteral("धर्मक्षेत्रे कुरुक्षेत्रे"),
        {tok(Kinds::TERM, QStringLiteral("धर्मक्षेत्रे"), 0, 12),
         tok(Kinds::TERM, QStringLiteral("कुरुक्षेत्रे"), 13, 25), eof(25)});
    row("non-ASCII punctuation", QStringLiteral("«a»"), {tok(Kinds::TERM, QStringLiteral("«a»"), 0, 3), eof(3)});
    // This query takes the StringReader branch of streamOver. U+0000 may continue a term but not
    // start one; the lexical error table has the row where it comes first.
    row("U+0000 inside a term", "a" + nul() + "b", {tok(Kinds::TERM, "a" + nul() + "b", 0, 3), eof(3)});
}

void TestQueryLexer::tokens()
{
    QFETCH(QString, query);
    QFETCH(QList<Lexed>, expected);

    QCOMPARE(lexAll(query), expected);
}

// Expected message texts, compared in full. When more input follows, the column counts up to and
// including the refused character: 3 for the space in "a^ 2". At the end of input it is one more
// than the characters read, "a^b" giving 4, and <EOF> stands in place of the character while the
// number in parentheses is still the code of the last one read, 98 for "b".
void TestQueryLexer::lexicalErrors_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");

    // Boost knows only numbers and skips nothing.
    QTest::newRow("letter after ^ at the end") << QStringLiteral("a^b")
        << QString(R"x(Lexical error at line 1, column 4.  Encountered:<EOF> (98), after : "")x");
    QTest::newRow("space after ^") << QStringLiteral("a^ 2")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:" " (32), after : "")x");
    QTest::newRow("tab after ^") << QStringLiteral("a^\tb")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"\t" (9), after : "")x");
    // The refused character is shown with the escapes that addEscapes makes, hence the backslash
    // before the apostrophe. The number beside it is the plain decimal code.
    QTest::newRow("apostrophe after ^") << QStringLiteral("a^'b")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"\'" (39), after : "")x");
    QTest::newRow("quote after ^") << QStringLiteral("a^\"b\"")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"\"" (34), after : "")x");
    QTest::newRow("non-ASCII after ^") << QStringLiteral("a^é b")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"\u00e9" (233), after : "")x");
    QTest::newRow("Cyrillic after ^ at the end") << QStringLiteral("a^я")
        << QString(R"x(Lexical error at line 1, column 4.  Encountered:<EOF> (1103), after : "")x");
    // The code is the full 128512, which is hexadecimal 1f600, but the escape keeps the last four
    // digits and shows f600.
    QTest::newRow("beyond the BMP after ^") << QStringLiteral("a^😀 b")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"\uf600" (128512), after : "")x");
    QTest::newRow("ideographic space after ^") << QStringLiteral("a^\u3000b")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"\u3000" (12288), after : "")x");
    QTest::newRow("after a boosted group") << QStringLiteral("title:(foo OR bar)^x")
        << QString(R"x(Lexical error at line 1, column 21.  Encountered:<EOF> (120), after : "")x");

    // An attempt cut off by the end of the input reports all it read.
    QTest::newRow("unterminated phrase") << QStringLiteral("\"foo bar")
        << QString(R"x(Lexical error at line 1, column 9.  Encountered:<EOF> (114), after : "\"foo bar")x");
    QTest::newRow("unterminated phrase after a term") << QStringLiteral("a \"b c")
        << QString(R"x(Lexical error at line 1, column 7.  Encountered:<EOF> (99), after : "\"b c")x");
    QTest::newRow("line feed in the text read") << QStringLiteral("\"a\nb")
        << QString(R"x(Lexical error at line 1, column 5.  Encountered:<EOF> (98), after : "\"a\nb")x");
    QTest::newRow("line feed read last") << QStringLiteral("\"ab\n")
        << QString(R"x(Lexical error at line 2, column 0.  Encountered:<EOF> (10), after : "\"ab\n")x");
    QTest::newRow("carriage return read last") << QStringLiteral("\"ab\r")
        << QString(R"x(Lexical error at line 2, column 0.  Encountered:<EOF> (13), after : "\"ab\r")x");
    QTest::newRow("phrase ending in a backslash") << QStringLiteral("\"a\\")
        << QString(R"x(Lexical error at line 1, column 4.  Encountered:<EOF> (92), after : "\"a\\")x");
    // Unlike the phrase above, the text after "after" is empty. The rows here quote what was read
    // only when the failed attempt got beyond its first character, and this attempt is the
    // backslash alone.
    QTest::newRow("term ending in a backslash") << QStringLiteral("foo\\")
        << QString(R"x(Lexical error at line 1, column 5.  Encountered:<EOF> (92), after : "")x");

    // Characters that start no token in the default state.
    QTest::newRow("closing bracket") << QStringLiteral("a ] b")
        << QString(R"x(Lexical error at line 1, column 3.  Encountered:"]" (93), after : "")x");
    // The brace is both the refused character and the last of the input, so the message names
    // <EOF> and gives the brace by its code, 125.
    QTest::newRow("closing brace alone") << QStringLiteral("}")
        << QString(R"x(Lexical error at line 1, column 2.  Encountered:<EOF> (125), after : "")x");
    // The quotes are empty because addEscapes drops U+0000, so the code 0 is what identifies the
    // character.
    QTest::newRow("U+0000 first") << nul() + QStringLiteral("x")
        << QString(R"x(Lexical error at line 1, column 1.  Encountered:"" (0), after : "")x");
}

void TestQueryLexer::lexicalErrors()
{
    QFETCH(QString, query);
    QFETCH(QString, message);

    const auto lexer = Lucene::newLucene<QueryParserTokenManager>(streamOver(query));
    // A query that lexes without error gives a null string here, which differs from every expected
    // message and fails the row.
    QCOMPARE(lexicalErrorOf(*lexer), message);
}

// Says what state the lexer is in once it has thrown, for the two ways an attempt can fail.
void TestQueryLexer::afterLexicalError_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("sameErrorAgain");

    // A refused character is pushed back and refused again; an attempt that met the end leaves nothing.
    QTest::newRow("refused character") << QStringLiteral("a ] b") << true;
    QTest::newRow("refused character in Boost") << QStringLiteral("a^x y") << true;
    QTest::newRow("end of input") << QStringLiteral("a \"b") << false;
}

void TestQueryLexer::afterLexicalError()
{
    QFETCH(QString, query);
    QFETCH(bool, sameErrorAgain);

    const auto lexer = Lucene::newLucene<QueryParserTokenManager>(streamOver(query));
    const QString first = lexicalErrorOf(*lexer);
    QVERIFY(!first.isNull());
    if (sameErrorAgain) {
        // The text includes the column, so equality shows that the lexer did not move. A caller
        // that simply retries gets the same error again and makes no progress.
        QCOMPARE(lexicalErrorOf(*lexer), first);
    } else {
        // The unfinished phrase has been used up, so the next call gives an ordinary end token at
        // the end of the query, column 4 for this row.
        const Lucene::QueryParserTokenPtr token = lexer->getNextToken();
        QCOMPARE(token->kind, int(Kinds::_EOF));
        // QString::size() counts UTF-16 units and equals the column only because the query has no
        // character beyond U+FFFF. Keep that in mind when adding rows.
        QCOMPARE(token->beginColumn, int(query.size()));
    }
}

void TestQueryLexer::switchToInvalidState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");

    // The message repeats the refused number, so these rows also check how it is formatted, the
    // minus sign included.
    QTest::newRow("7") << 7 << QStringLiteral("Error: Ignoring invalid lexical state : 7. State unchanged.");
    QTest::newRow("4") << 4 << QStringLiteral("Error: Ignoring invalid lexical state : 4. State unchanged.");
    QTest::newRow("-1") << -1 << QStringLiteral("Error: Ignoring invalid lexical state : -1. State unchanged.");
}

void TestQueryLexer::switchToInvalidState()
{
    QFETCH(int, state);
    QFETCH(QString, message);

    const auto lexer = Lucene::newLucene<QueryParserTokenManager>(streamOver(QStringLiteral("2.5")));
    // Leaves the default state first. Otherwise a refused switch that fell back to the default
    // state would look the same as one that changed nothing.
    lexer->SwitchTo(Kinds::Boost);
    // Stays null if SwitchTo does not throw, and the comparison after the catch block then fails.
    // No separate check for the exception is needed.
    QString thrown;
    try {
        lexer->SwitchTo(state);
    } catch (const Lucene::QueryParserError &error) {
        QCOMPARE(error.getType(), Lucene::LuceneException::QueryParser);
        thrown = QString::fromStdWString(error.getError());
    }
    QCOMPARE(thrown, message);
    // Still in Boost: the default state would read a term.
    QCOMPARE(lexAll(*lexer, 2), QList<Lexed>({tok(Kinds::NUMBER, "2.5", 0, 3), eof(3)}));
}

void TestQueryLexer::constructorWithState()
{
    // Starts inside a range although the text has no opening bracket. That "a" comes out as goop
    // shows the start state was taken, and "c" as a TERM shows that "]" leads to the default state
    // even when "[" was not read.
    const auto lexer =
        Lucene::newLucene<QueryParserTokenManager>(streamOver(QStringLiteral("a TO b] c")), int(Kinds::RangeIn));
    QCOMPARE(lexAll(*lexer, 9),
             QList<Lexed>({tok(Kinds::RANGEIN_GOOP, "a", 0, 1), tok(Kinds::RANGEIN_TO, "TO", 2, 4),
                           tok(Kinds::RANGEIN_GOOP, "b", 5, 6), tok(Kinds::RANGEIN_END, "]", 6, 7),
                           tok(Kinds::TERM, "c", 8, 9), eof(9)}));

    // An invalid start state is refused while the lexer is being constructed, so no lexer in an
    // undefined state can come out of it.
    QVERIFY_THROWS_EXCEPTION(Lucene::QueryParserError,
                             Lucene::newLucene<QueryParserTokenManager>(streamOver(QStringLiteral("a")), 5));
}

void TestQueryLexer::reInit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<Lexed>>("expected");

    // Each first query leaves the lexer in another state than the default one.
    QTest::newRow("from Boost") << QStringLiteral("a^") << QStringLiteral("x^2")
                                << QList<Lexed>({tok(Kinds::TERM, "x", 0, 1), tok(Kinds::CARAT, "^", 1, 2),
                                                 tok(Kinds::NUMBER, "2", 2, 3), eof(3)});
    // The lexer is left inside the open bracket, where "b" and "c" would be goop. Getting TERM
    // shows that ReInit went back to the default state.
    QTest::newRow("from RangeIn") << QStringLiteral("[a") << QStringLiteral("b c")
                                  << QList<Lexed>({tok(Kinds::TERM, "b", 0, 1), tok(Kinds::TERM, "c", 2, 3), eof(3)});
    // In the exclusive range state "TO" would be RANGEEX_TO, which makes this one word enough to
    // tell the two states apart.
    QTest::newRow("from RangeEx") << QStringLiteral("{a TO") << QStringLiteral("TO")
                                  << QList<Lexed>({tok(Kinds::TERM, "TO", 0, 2), eof(2)});
    // The open phrase ends in a lexical error. The new query must lex by itself, without any of
    // the text read before the error.
    QTest::newRow("after an error") << QStringLiteral("\"open") << QStringLiteral("\"x\"")
                                    << QList<Lexed>({tok(Kinds::QUOTED, "\"x\"", 0, 3), eof(3)});
}

void TestQueryLexer::reInit()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QList<Lexed>, expected);

    const auto lexer = Lucene::newLucene<QueryParserTokenManager>(streamOver(before));
    try {
        // Runs the first query to its end, or to an error as in the last row. The empty catch is
        // deliberate, since this part only has to bring the lexer into a used condition.
        while (lexer->getNextToken()->kind != Kinds::_EOF) {
        }
    } catch (const Lucene::QueryParserError &) {
    }
    // Without a state argument ReInit selects the default state. The expected columns start at 0
    // again, so the position must come from the new stream.
    lexer->ReInit(streamOver(after));
    QCOMPARE(lexAll(*lexer, int(after.size()) + 1), expected);

    // Reuses the same lexer a second time, now with an explicit state. "1.5" would be a TERM in
    // the default state, so NUMBER shows that the argument was followed.
    lexer->ReInit(streamOver(QStringLiteral("1.5")), Kinds::Boost);
    QCOMPARE(lexAll(*lexer, 4), QList<Lexed>({tok(Kinds::NUMBER, "1.5", 0, 3), eof(3)}));
}

// Queries of about 100000 characters. Rather than a full token list, a row gives the kinds in one
// cycle and how often the cycle repeats.
void TestQueryLexer::longQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("cycle");
    QTest::addColumn<int>("repeats");

    // Far beyond the stream's first buffer, so tokens straddle its refills.
    const QString chunk = QStringLiteral("foo~2 \"a b\"@3 [a TO b] x^2 ");
    // The chunk has 27 characters, so 100000 / 27 is 3703 and the added one makes 3704 repeats,
    // 100008 characters in all. With 12 kinds to a cycle that is 44448 tokens. The trailing space
    // in the chunk keeps "x^2" and the next "foo" apart.
    const int repeats = 100000 / int(chunk.size()) + 1;
    QTest::newRow("many tokens") << chunk.repeated(repeats)
                                 << QList<int>({Kinds::TERM, Kinds::FUZZY_SLOP, Kinds::QUOTED, Kinds::FUZZY_SLOP2,
                                                Kinds::RANGEIN_START, Kinds::RANGEIN_GOOP, Kinds::RANGEIN_TO,
                                                Kinds::RANGEIN_GOOP, Kinds::RANGEIN_END, Kinds::TERM, Kinds::CARAT,
                                                Kinds::NUMBER})
                                 << repeats;
    // One token of 100001 characters: 33333 times three, plus the two quotes. The stream has to
    // keep its whole text until the closing quote arrives.
    QTest::newRow("one long phrase") << "\"" + QStringLiteral("ab ").repeated(33333) + "\""
                                     << QList<int>({Kinds::QUOTED}) << 1;
    QTest::newRow("one long term") << QStringLiteral("x").repeated(100000) << QList<int>({Kinds::TERM}) << 1;
}

void TestQueryLexer::longQueries()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, cycle);
    QFETCH(int, repeats);

    const auto lexer = Lucene::newLucene<QueryParserTokenManager>(streamOver(query));
    int count = 0;
    // End column of the previous token. Checking each begin against it shows that tokens neither
    // overlap nor run backwards when the stream refills its buffer.
    int lastEnd = 0;
    for (Lucene::QueryParserTokenPtr token = lexer->getNextToken(); token->kind != Kinds::_EOF;
         token = lexer->getNextToken()) {
        // Wraps round the cycle: with 12 kinds, token 12 is compared with entry 0 again. The index
        // is checked against the total after the loop.
        QCOMPARE(token->kind, cycle.at(count % cycle.size()));
        QVERIFY(token->beginColumn >= lastEnd);
        // The width in columns has to equal the length of the image, so a character lost or
        // doubled within a token at a refill is noticed even when its kind is right.
        QCOMPARE(token->endColumn - token->beginColumn, int(token->image.size()));
        lastEnd = token->endColumn;
        ++count;
    }
    // Catches a stream that ends early: the loop would stop with kinds that are all correct so far
    // but too few of them.
    QCOMPARE(count, int(cycle.size()) * repeats);
    // Only the trailing space of the last chunk follows the last token.
    QVERIFY(query.size() - lastEnd <= 1);
}

void TestQueryLexer::tokenImages()
{
    // The position in this list is the token's kind: 19 is <TERM> and 41 is <FUZZY_SLOP2>. The
    // seven empty strings fill 34 to 40, which keeps the last two at 41 and 42. "TO" appears
    // twice, at 26 and 30, once for each range state. The order must not change, because error
    // messages look up names by kind.
    const QStringList expected = {
        "<EOF>", "<_NUM_CHAR>", "<_ESCAPED_CHAR>", "<_TERM_START_CHAR>", "<_TERM_CHAR>", "<_WHITESPACE>",
        "<_QUOTED_CHAR>", "<token of kind 7>", "<AND>", "<OR>", "<NOT>", "\"+\"", "\"-\"", "\"(\"", "\")\"",
        "\":\"", "\"*\"", "\"^\"", "<QUOTED>", "<TERM>", "<FUZZY_SLOP>", "<PREFIXTERM>", "<WILDTERM>", "\"[\"",
        "\"{\"", "<NUMBER>", "\"TO\"", "\"]\"", "<RANGEIN_QUOTED>", "<RANGEIN_GOOP>", "\"TO\"", "\"}\"",
        "<RANGEEX_QUOTED>", "<RANGEEX_GOOP>", "", "", "", "", "", "", "", "<FUZZY_SLOP2>", "<CLEAR_SLOP>"};
    QStringList images;
    for (const std::wstring &image : Kinds::tokenImage)
        images.append(QString::fromStdWString(image));
    QCOMPARE(images, expected);
}

void TestQueryLexer::addEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("empty") << QString() << QString();
    // Printable ASCII passes through unchanged. The double quote, the apostrophe and the backslash
    // are left out of this text because they are escaped; they have a row of their own.
    QTest::newRow("printable ASCII") << QStringLiteral(" !#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~")
                                     << QStringLiteral(" !#$%&()*+,-./09:;<=>?@AZ[]^_`az{|}~");
    QTest::newRow("control characters with letters") << QStringLiteral("\b\t\n\f\r")
                                                     << QString(R"(\b\t\n\f\r)");
    QTest::newRow("quotes and backslash") << QString(R"("'\)") << QString(R"(\"\'\\)");
    QTest::newRow("U+0000 dropped") << nul() + "a" + nul() << QStringLiteral("a");
    QTest::newRow("other control characters") << QStringLiteral("\x01\x0b\x1f\x7f")
                                              << QString(R"(\u0001\u000b\u001f\u007f)");
    QTest::newRow("Latin-1") << QStringLiteral("é") << QString(R"(\u00e9)");
    QTest::newRow("Cyrillic") << QStringLiteral("ёж") << QString(R"(\u0451\u0436)");
    QTest::newRow("IAST") << QStringLiteral("ātma") << QString(R"(\u0101tma)");
    QTest::newRow("ideographic space") << QStringLiteral("\u3000") << QString(R"(\u3000)");
    // Beyond U+FFFF only the last four hexadecimal digits remain.
    QTest::newRow("emoji") << QStringLiteral("😀") << QString(R"(\uf600)");
    QTest::newRow("U+10000") << QStringLiteral("𐀀") << QString(R"(\u0000)");
    QTest::newRow("mixed") << QStringLiteral("say \"ok\"\n") << QString(R"(say \"ok\"\n)");
}

void TestQueryLexer::addEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);

    QCOMPARE(QString::fromStdWString(QueryParseError::addEscapes(text.toStdWString())), escaped);
}

// Each row gives a chain of tokens, the sequences of kinds that would have been accepted and the
// full message. The kinds are written as numbers, which are positions in the tokenImage table.
void TestQueryLexer::parseErrors_data()
{
    QTest::addColumn<QList<Lexed>>("chain");
    QTest::addColumn<QList<QList<int>>>("expected");
    QTest::addColumn<QString>("message");

    // The kinds that may follow a complete query of one term.
    const QList<QList<int>> afterTerm = {{0},  {8},  {9},  {10}, {11}, {12}, {13}, {16}, {17},
                                         {18}, {19}, {20}, {21}, {22}, {23}, {24}, {25}};
    // One line per sequence, in the order given. Kind 0, the end of input, is printed without the
    // dots that follow the others, since nothing can come after it. The four spaces at the end are
    // part of the message.
    const QString afterTermText = QStringLiteral("Was expecting one of:\n"
                                                 "    <EOF> \n"
                                                 "    <AND> ...\n"
                                                 "    <OR> ...\n"
                                                 "    <NOT> ...\n"
                                                 "    \"+\" ...\n"
                                                 "    \"-\" ...\n"
                                                 "    \"(\" ...\n"
                                                 "    \"*\" ...\n"
                                                 "    \"^\" ...\n"
                                                 "    <QUOTED> ...\n"
                                                 "    <TERM> ...\n"
                                                 "    <FUZZY_SLOP> ...\n"
                                                 "    <PREFIXTERM> ...\n"
                                                 "    <WILDTERM> ...\n"
                                                 "    \"[\" ...\n"
                                                 "    \"{\" ...\n"
                                                 "    <NUMBER> ...\n"
                                                 "    ");

    // The first token of a chain is the last one consumed.
    QTest::newRow("foo )") << QList<Lexed>({tok(19, "foo", 0, 3), tok(14, ")", 4, 5), eof(5)}) << afterTerm
                           << QString(R"x(Encountered " ")" ") "" at line 1, column 4.)x") + "\n"
            + afterTermText;
    // The position comes from the token after the last one consumed: "@3" begins at column 2,
    // while "a" at column 0 is not mentioned.
    QTest::newRow("a @3") << QList<Lexed>({tok(19, "a", 0, 1), tok(41, "@3", 2, 4), eof(4)}) << afterTerm
                          << QString(R"x(Encountered " <FUZZY_SLOP2> "@3 "" at line 1, column 2.)x") + "\n"
            + afterTermText;
    // When the end of input is the first unexpected token, it is shown as <EOF> without padding
    // and without an image. Kinds 19 and 16 are listed twice and printed twice, so duplicates are
    // not merged and the order is kept.
    QTest::newRow("foo AND") << QList<Lexed>({tok(8, "AND", 4, 7), eof(7)})
                             << QList<QList<int>>({{10}, {11}, {12}, {13}, {16}, {18}, {19}, {21}, {22}, {23}, {24},
                                                   {25}, {19}, {16}})
                             << QStringLiteral("Encountered \"<EOF>\" at line 1, column 7.\n"
                                               "Was expecting one of:\n"
                                               "    <NOT> ...\n"
                                               "    \"+\" ...\n"
                                               "    \"-\" ...\n"
                                               "    \"(\" ...\n"
                                               "    \"*\" ...\n"
                                               "    <QUOTED> ...\n"
                                               "    <TERM> ...\n"
                                               "    <PREFIXTERM> ...\n"
                                               "    <WILDTERM> ...\n"
                                               "    \"[\" ...\n"
                                               "    \"{\" ...\n"
                                               "    <NUMBER> ...\n"
                                               "    <TERM> ...\n"
                                               "    \"*\" ...\n"
                                               "    ");
    // With a single sequence the heading reads "Was expecting:" and not "Was expecting one of:".
    QTest::newRow("one sequence") << QList<Lexed>({tok(13, "(", 0, 1), tok(19, "foo", 1, 4), eof(4)})
                                  << QList<QList<int>>({{14}})
                                  << QStringLiteral("Encountered \" <TERM> \"foo \"\" at line 1, column 1.\n"
                                                    "Was expecting:\n"
                                                    "    \")\" ...\n"
                                                    "    ");
    // The longest sequence decides how many tokens are shown; images are escaped.
    QTest::newRow("two tokens shown")
        << QList<Lexed>({tok(19, "x", 0, 1), tok(18, "\"a b\"", 2, 7), tok(15, ":", 7, 8), tok(19, "c", 8, 9), eof(9)})
        << QList<QList<int>>({{18, 15}, {0}})
        << QString(R"x(Encountered " <QUOTED> "\"a b\" "  ":" ": "" at line 1, column 2.)x")
            + QStringLiteral("\nWas expecting one of:\n"
                             "    <QUOTED> \":\" ...\n"
                             "    <EOF> \n"
                             "    ");
    // The sequence has three kinds, so up to three tokens would be shown, but the chain reaches
    // its end at the second and the list stops there. The image a\"b is escaped again for the
    // message: the backslash doubles and the quote gets one of its own, giving a\\\"b.
    QTest::newRow("end of input within the shown tokens")
        << QList<Lexed>({tok(19, "x", 0, 1), tok(19, R"(a\"b)", 2, 6), eof(6)}) << QList<QList<int>>({{19, 19, 19}})
        << QString(R"x(Encountered " <TERM> "a\\\"b " <EOF>" at line 1, column 2.)x")
            + QStringLiteral("\nWas expecting:\n"
                             "    <TERM> <TERM> <TERM> ...\n"
                             "    ");
    QTest::newRow("non-ASCII image")
        << QList<Lexed>({tok(19, "x", 0, 1), tok(19, QStringLiteral("ātman"), 2, 7), eof(7)})
        << QList<QList<int>>({{0}})
        << QString(R"x(Encountered " <TERM> "\u0101tman "" at line 1, column 2.)x")
            + QStringLiteral("\nWas expecting:\n"
                             "    <EOF> \n"
                             "    ");
}

// Builds the token chain by hand, so the message is tested without running the lexer or the
// grammar.
void TestQueryLexer::parseErrors()
{
    QFETCH(QList<Lexed>, chain);
    QFETCH(QList<QList<int>>, expected);
    QFETCH(QString, message);

    // The head of the chain stands for the last consumed token, and the message starts from the
    // one after it. A chain therefore needs at least two entries.
    Lucene::QueryParserTokenPtr first;
    Lucene::QueryParserTokenPtr last;
    for (const Lexed &lexed : chain) {
        const auto token = Lucene::newLucene<Lucene::QueryParserToken>(lexed.kind, lexed.image.toStdWString());
        token->beginLine = 1;
        token->endLine = 1;
        token->beginColumn = lexed.beginColumn;
        token->endColumn = lexed.endColumn;
        // Links the tokens in list order. The last one, the end of input in these rows, is left
        // without a next token.
        if (last)
            last->next = token;
        else
            first = token;
        last = token;
    }
    // Lucene++ collections are handles, so newInstance is needed to get one with storage before
    // anything can be added.
    auto sequences = Lucene::Collection<Lucene::Collection<int>>::newInstance();
    for (const QList<int> &kinds : expected)
        sequences.add(Lucene::Collection<int>::newInstance(kinds.begin(), kinds.end()));

    // The table is passed in as an argument and turns the kinds, both expected and encountered,
    // into the names seen in the message.
    QCOMPARE(QString::fromStdWString(QueryParseError::parseError(first, sequences, Kinds::tokenImage)), message);
}

// The include after this line brings in the code moc generates for the test class. It is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
KESTROVA_TEST_MAIN(TestQueryLexer)
#include "tst_querylexer.moc"
