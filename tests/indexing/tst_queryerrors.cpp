// What the query parser says when a text cannot be searched, read through QueryParser::parse as the searches
// see it: the whole message with the query in front, how numbers in the text are read whatever the C
// library's locale, and the bounds that keep a hostile text from costing the program its memory or minutes.

#include "QueryFixture.h"

#include <indexing/QueryParser.h>

#include "BooleanClause.h"
#include "BooleanQuery.h"
#include "FuzzyQuery.h"
#include "PhraseQuery.h"
#include "PrefixQuery.h"
#include "Query.h"
#include "SpanNearQuery.h"
#include "Term.h"
#include "TermQuery.h"

#include "common/TestMain.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <memory>
#include <optional>
#include <string>

namespace {

using kestrova::QueryParser;

// The settings each caller of the parser uses, and the parser's own defaults.
enum class Profile {
    // Field "A", OR, no leading wildcard, plain terms through the field's analysis.
    Defaults,
    // The full-text search that is not an exact-match search.
    FullText,
    // The full-text search for exact matches: field "E", AND, less-distance priority, no analysed prefixes.
    Exact,
    // The occurrence counter: field "E", OR, leading wildcards allowed.
    Counter,
};

// The query a text became, or the text of the error it raised.
struct Parsed
{
    Lucene::QueryPtr query;
    QString error;
};

Parsed parseWith(QueryParser &parser, const QString &text)
{
    try {
        return {parser.parse(text.toStdWString()), QString()};
    } catch (const Lucene::LuceneException &e) {
        const QString message = QString::fromStdWString(e.getError());
        // An error of another kind than the parser's shows up in the comparison with its type in front.
        if (e.getType() != Lucene::LuceneException::QueryParser)
            return {{}, QStringLiteral("[exception type %1] %2").arg(int(e.getType())).arg(message)};
        return {{}, message};
    }
}

// The current row's query parses, or fails with exactly the row's expected text.
void expectOutcome(QueryParser &parser)
{
    QFETCH(QString, query);
    QFETCH(QString, expected);

    const Parsed parsed = parseWith(parser, query);
    QCOMPARE(parsed.error, expected);
    if (expected.isNull())
        QVERIFY(parsed.query);
}

// Distinct words that no analyzer chain of the program drops or splits: "x" and three letters.
QString word(int i)
{
    QString w = QStringLiteral("x");
    w += QChar(u'a' + (i / 676) % 26);
    w += QChar(u'a' + (i / 26) % 26);
    w += QChar(u'a' + i % 26);
    return w;
}

QString words(int count, const QString &separator = QStringLiteral(" "))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word(i));
    return list.join(separator);
}

QString phrase(int count, const QString &operatorText = QString())
{
    return QLatin1Char('"') + words(count) + QLatin1Char('"') + operatorText;
}

QString cannotParse(const QString &query, const QString &cause)
{
    return QStringLiteral("Cannot parse '") + query + QStringLiteral("': ") + cause;
}

// Every word of the common-word index is in all its paragraphs, except where said.
const QStringList commonWords = {"alpha", "bravo",   "charlie", "delta", "echo",
                                 "foxtrot", "golf", "hotel",   "india"};

QString common(int count)
{
    return commonWords.mid(0, count).join(QLatin1Char(' '));
}

// The expected lists, one line per kind the parser would have accepted, in kind order; the replay of the
// field lookahead repeats kinds at the end.

// After a complete clause at the top level: the end, a conjunction, a modifier, another clause, a boost or a
// fuzzy slop.
const QString afterTopLevelTerm = QStringLiteral("Was expecting one of:\n"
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

// Inside a group: as above, with the closing parenthesis in place of the end.
const QString afterGroupTerm = QStringLiteral("Was expecting one of:\n"
                                              "    <AND> ...\n"
                                              "    <OR> ...\n"
                                              "    <NOT> ...\n"
                                              "    \"+\" ...\n"
                                              "    \"-\" ...\n"
                                              "    \"(\" ...\n"
                                              "    \")\" ...\n"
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

// Where a clause must start and a modifier could still come; the lookahead for a field adds <TERM> and "*"
// again.
const QString clauseOrModifier = QStringLiteral("Was expecting one of:\n"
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

// The clause kinds alone, without the lookahead's repeats.
const QString clauseOnly = QStringLiteral("Was expecting one of:\n"
                                          "    \"(\" ...\n"
                                          "    \"*\" ...\n"
                                          "    <QUOTED> ...\n"
                                          "    <TERM> ...\n"
                                          "    <PREFIXTERM> ...\n"
                                          "    <WILDTERM> ...\n"
                                          "    \"[\" ...\n"
                                          "    \"{\" ...\n"
                                          "    <NUMBER> ...\n"
                                          "    ");

// The C library's numeric locale switched for one scope and switched back, which must not change how the
// parser reads the numbers of a query.
class NumericLocale
{
public:
    // localePath, when not empty, is where the C library looks for the locale while it is loaded.
    NumericLocale(const char *name, const QByteArray &localePath)
    {
        if (const char *current = std::setlocale(LC_NUMERIC, nullptr))
            m_previous = current;
        const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
        const QByteArray previousPath = qgetenv("LOCPATH");
        if (!localePath.isEmpty())
            qputenv("LOCPATH", localePath);
        m_active = std::setlocale(LC_NUMERIC, name) != nullptr;
        // The locale's data is read by setlocale; the path must not stay to hide the machine's own locales.
        if (hadPath)
            qputenv("LOCPATH", previousPath);
        else
            qunsetenv("LOCPATH");
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, m_previous.empty() ? "C" : m_previous.c_str()); }
    NumericLocale(const NumericLocale &) = delete;
    NumericLocale &operator=(const NumericLocale &) = delete;

    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

enum class Check {
    // The span-near query's slop, unordered.
    SpanSlop,
    PhraseSlop,
    Boost,
    Similarity,
    // No query: the error text.
    Error,
};

} // namespace

Q_DECLARE_METATYPE(Profile)
Q_DECLARE_METATYPE(Check)

class TestQueryErrors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void errorTexts_data();
    void errorTexts();
    void wildcardsThatParse_data();
    void wildcardsThatParse();
    void numbers_data();
    void numbers();
    void groupNesting_data();
    void groupNesting();
    void clauseCount_data();
    void clauseCount();
    void phraseLength_data();
    void phraseLength();
    void commonWordPhrases_data();
    void commonWordPhrases();
    void wideningBounds_data();
    void wideningBounds();
    void parserReusedAfterFailure_data();
    void parserReusedAfterFailure();

private:
    boost::shared_ptr<QueryParser> makeParser(Profile profile) const;
    // Empty when the comma-decimal locale is ready; else why not, and whether that is a reason to skip.
    QString prepareCommaLocale(bool *skip);

    Lucene::AnalyzerPtr m_analyzer;
    Lucene::IndexReaderPtr m_commonWordIndex;
    std::unique_ptr<QTemporaryDir> m_localeDir;
    std::optional<QString> m_localeProblem;
    bool m_localeSkip = false;
};

void TestQueryErrors::initTestCase()
{
    m_analyzer = QueryFixture::analyzer(false);

    // 200 paragraphs: the common words in all; "twice" in exactly 1 % of them, which is not more than 1 %;
    // "thrice" in 1.5 %; "rare" in one.
    std::vector<QueryFixture::Paragraph> paragraphs;
    for (int i = 0; i < 200; ++i) {
        std::wstring text = common(int(commonWords.size())).toStdWString() + L" " + word(i).toStdWString();
        if (i == 0)
            text += L" rare";
        if (i < 2)
            text += L" twice";
        if (i < 3)
            text += L" thrice";
        paragraphs.push_back({1 + i % 5, text});
    }
    m_commonWordIndex = QueryFixture::buildIndex(m_analyzer, paragraphs);
    QCOMPARE(m_commonWordIndex->numDocs(), 200);
    QCOMPARE(m_commonWordIndex->docFreq(Lucene::newLucene<Lucene::Term>(L"A", L"twice")), 2);
    QCOMPARE(m_commonWordIndex->docFreq(Lucene::newLucene<Lucene::Term>(L"E", L"india")), 200);
}

boost::shared_ptr<QueryParser> TestQueryErrors::makeParser(Profile profile) const
{
    if (profile == Profile::FullText || profile == Profile::Exact)
        return QueryParser::forFullTextSearch(profile == Profile::Exact ? L"E" : L"A", m_analyzer,
                                              profile == Profile::FullText);
    const bool counter = profile == Profile::Counter;
    auto parser = Lucene::newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT,
                                                 counter ? std::wstring(L"E") : std::wstring(L"A"), m_analyzer);
    if (counter)
        parser->setAllowLeadingWildcard(true);
    return parser;
}

QString TestQueryErrors::prepareCommaLocale(bool *skip)
{
    if (!m_localeProblem) {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        const QString source = QStringLiteral("/usr/share/i18n/locales/ru_RU");
        const bool charmap = QFileInfo::exists(QStringLiteral("/usr/share/i18n/charmaps/UTF-8.gz")) ||
                             QFileInfo::exists(QStringLiteral("/usr/share/i18n/charmaps/UTF-8"));
        if (localedef.isEmpty() || !QFileInfo::exists(source) || !charmap) {
            m_localeSkip = true;
            m_localeProblem = QStringLiteral("no comma-decimal locale to test with: needs localedef, %1 and the "
                                             "UTF-8 charmap (package locales)")
                                  .arg(source);
        } else {
            m_localeDir = std::make_unique<QTemporaryDir>();
            QProcess process;
            process.start(localedef, {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                      QStringLiteral("UTF-8"), m_localeDir->filePath(QStringLiteral("ru_RU.UTF-8"))});
            const bool finished = process.waitForFinished(300000);
            if (!finished || !QFileInfo::exists(m_localeDir->filePath(QStringLiteral("ru_RU.UTF-8/LC_NUMERIC")))) {
                m_localeProblem = QStringLiteral("localedef did not build ru_RU.UTF-8 (exit %1): %2")
                                      .arg(process.exitCode())
                                      .arg(QString::fromLocal8Bit(process.readAllStandardError()));
            } else {
                m_localeProblem = QString();
            }
        }
    }
    *skip = m_localeSkip;
    return *m_localeProblem;
}

void TestQueryErrors::errorTexts_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, Profile profile, const QString &query, const QString &cause) {
        QTest::newRow(name) << profile << query << cannotParse(query, cause);
    };

    // The end of the input was expected after the complete query "foo"; the closing parenthesis is shown
    // with its kind's image and its own.
    row("foo )", Profile::Defaults, "foo )",
        QStringLiteral("Encountered \" \")\" \") \"\" at line 1, column 4.\n") + afterTopLevelTerm);
    // The settings change the queries built, not the grammar.
    row("foo ) full-text", Profile::FullText, "foo )",
        QStringLiteral("Encountered \" \")\" \") \"\" at line 1, column 4.\n") + afterTopLevelTerm);
    row("foo)", Profile::Defaults, "foo)",
        QStringLiteral("Encountered \" \")\" \") \"\" at line 1, column 3.\n") + afterTopLevelTerm);
    row("foo AND", Profile::Defaults, "foo AND",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 7.\n") + clauseOrModifier);
    row("foo AND full-text", Profile::FullText, "foo AND",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 7.\n") + clauseOrModifier);
    // A modifier consumed: only a clause may come, and the lookahead still adds its repeats.
    row("+ alone", Profile::Defaults, "+",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 1.\n"
                       "Was expecting one of:\n"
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
                       "    "));
    // After a field the lookahead matched and is not replayed.
    row("title:", Profile::Defaults, "title:",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 6.\n") + clauseOnly);

    // The grammar needs a clause.
    row("empty", Profile::Defaults, "", QStringLiteral("Encountered \"<EOF>\" at line 1, column 0.\n") + clauseOrModifier);
    row("empty full-text", Profile::FullText, "",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 0.\n") + clauseOrModifier);
    // The end of input begins after the blanks the lexer skipped.
    row("blanks", Profile::Defaults, "   ",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 3.\n") + clauseOrModifier);

    // The program's slop operators after a term: not accepted, and not named among the expected kinds.
    row("a @3", Profile::Defaults, "a @3",
        QStringLiteral("Encountered \" <FUZZY_SLOP2> \"@3 \"\" at line 1, column 2.\n") + afterTopLevelTerm);
    row("a @3 full-text", Profile::FullText, "a @3",
        QStringLiteral("Encountered \" <FUZZY_SLOP2> \"@3 \"\" at line 1, column 2.\n") + afterTopLevelTerm);
    row("a / b", Profile::Defaults, "a / b",
        QStringLiteral("Encountered \" <CLEAR_SLOP> \"/ \"\" at line 1, column 2.\n") + afterTopLevelTerm);

    row("(foo", Profile::Defaults, "(foo",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 4.\n") + afterGroupTerm);
    row("[a TO", Profile::Defaults, "[a TO",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 5.\n"
                       "Was expecting one of:\n"
                       "    <RANGEIN_QUOTED> ...\n"
                       "    <RANGEIN_GOOP> ...\n"
                       "    "));
    // One expected kind reads "Was expecting:".
    row("{a TO b", Profile::Defaults, "{a TO b",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 7.\n"
                       "Was expecting:\n"
                       "    \"}\" ...\n"
                       "    "));
    row("foo^", Profile::Defaults, "foo^",
        QStringLiteral("Encountered \"<EOF>\" at line 1, column 4.\n"
                       "Was expecting:\n"
                       "    <NUMBER> ...\n"
                       "    "));

    // Lexical errors pass through the grammar unchanged; the query in front is as typed, the part after
    // it escaped.
    row("a^b", Profile::Defaults, "a^b",
        QStringLiteral("Lexical error at line 1, column 4.  Encountered:<EOF> (98), after : \"\""));
    row("non-ASCII after ^", Profile::Defaults, QStringLiteral("a^é b"),
        QStringLiteral("Lexical error at line 1, column 3.  Encountered:\"\\u00e9\" (233), after : \"\""));
    row("line feed in the text read", Profile::Defaults, QStringLiteral("\"a\nb"),
        QStringLiteral("Lexical error at line 1, column 5.  Encountered:<EOF> (98), after : \"\\\"a\\nb\""));
    row("unclosed phrase", Profile::Defaults, "\"unclosed",
        QStringLiteral("Lexical error at line 1, column 10.  Encountered:<EOF> (100), after : \"\\\"unclosed\""));
    // Raised while the field lookahead reads ahead.
    row("bracket in the lookahead", Profile::Defaults, "a ] b",
        QStringLiteral("Lexical error at line 1, column 3.  Encountered:\"]\" (93), after : \"\""));

    row("foo~2", Profile::Defaults, "foo~2",
        QStringLiteral("Minimum similarity for a FuzzyQuery has to be between 0.0 and 1.0"));
    row("foo~2 full-text", Profile::FullText, "foo~2",
        QStringLiteral("Minimum similarity for a FuzzyQuery has to be between 0.0 and 1.0"));
    row("*foo", Profile::Defaults, "*foo", QStringLiteral("'*' or '?' not allowed as first character in WildcardQuery"));
    row("*foo*", Profile::Defaults, "*foo*",
        QStringLiteral("'*' or '?' not allowed as first character in WildcardQuery"));
    row("?oo", Profile::Defaults, "?oo", QStringLiteral("'*' or '?' not allowed as first character in WildcardQuery"));
    row("escaped star then prefix", Profile::Defaults, "\\*foo*",
        QStringLiteral("'*' not allowed as first character in PrefixQuery"));
    row("truncated unicode escape", Profile::Defaults, "foo\\u12", QStringLiteral("Truncated unicode escape sequence."));
    row("non-hex unicode escape", Profile::Defaults, "foo\\u00zz",
        QStringLiteral("None-hex character in unicode escape sequence: z"));
}

void TestQueryErrors::errorTexts()
{
    QFETCH(Profile, profile);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    const Parsed parsed = parseWith(*makeParser(profile), query);
    QVERIFY2(!parsed.query, "the query parsed");
    QCOMPARE(parsed.error, expected);
}

void TestQueryErrors::wildcardsThatParse_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("query");

    // Only a leading wildcard is refused, and only where the settings say so.
    QTest::newRow("foo*") << Profile::Defaults << QStringLiteral("foo*");
    QTest::newRow("f*o") << Profile::Defaults << QStringLiteral("f*o");
    QTest::newRow("fo?") << Profile::Defaults << QStringLiteral("fo?");
    QTest::newRow("*foo full-text") << Profile::FullText << QStringLiteral("*foo");
    QTest::newRow("*foo* full-text") << Profile::FullText << QStringLiteral("*foo*");
    QTest::newRow("?oo counter") << Profile::Counter << QStringLiteral("?oo");
}

void TestQueryErrors::wildcardsThatParse()
{
    QFETCH(Profile, profile);
    QFETCH(QString, query);

    const Parsed parsed = parseWith(*makeParser(profile), query);
    QVERIFY2(parsed.query, qPrintable(parsed.error));
}

void TestQueryErrors::numbers_data()
{
    QTest::addColumn<bool>("commaLocale");
    QTest::addColumn<QString>("query");
    QTest::addColumn<Check>("check");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("error");

    // The parser's phrase slop is 3 and its fuzzy similarity 0.7 here, so that a kept setting shows.
    const QString huge = QStringLiteral("9").repeated(400);
    struct Row
    {
        const char *name;
        QString query;
        Check check;
        double expected;
        QString error;
    };
    const QList<Row> rows = {
        {"span-near slop beyond int", "\"foo bar\"@99999999999999999999", Check::SpanSlop, 3, {}},
        {"span-near slop int max", "\"foo bar\"@2147483647", Check::SpanSlop, 2147483647, {}},
        {"span-near slop one beyond int max", "\"foo bar\"@2147483648", Check::SpanSlop, 3, {}},
        {"phrase slop beyond int", "\"foo bar\"~99999999999999999999", Check::PhraseSlop, 3, {}},
        {"phrase slop with a fraction", "\"foo bar\"~2.5", Check::PhraseSlop, 2, {}},
        {"@ with a fraction is a sloppy phrase", "\"foo bar\"@2.5", Check::PhraseSlop, 2, {}},
        {"term boost", "foo^2.5", Check::Boost, 2.5, {}},
        {"term boost below one", "foo^0.5", Check::Boost, 0.5, {}},
        {"term boost of 400 digits", "foo^" + huge, Check::Boost, 1.0, {}},
        {"group boost", "(foo bar)^2.5", Check::Boost, 2.5, {}},
        {"group boost of 400 digits", "(foo bar)^" + huge, Check::Boost, 1.0, {}},
        // The group's single clause keeps the boost it had.
        {"group boost of 400 digits left alone", "(foo^3)^" + huge, Check::Boost, 3.0, {}},
        {"similarity", "foo~0.5", Check::Similarity, 0.5, {}},
        {"similarity after a boost", "foo^2~0.25", Check::Similarity, 0.25, {}},
        {"bare similarity", "foo~", Check::Similarity, 0.7, {}},
        {"similarity of 400 digits", "foo~" + huge, Check::Similarity, 0.7, {}},
        {"similarity above one", "foo~1.5", Check::Error, 0,
         cannotParse("foo~1.5", "Minimum similarity for a FuzzyQuery has to be between 0.0 and 1.0")},
    };
    for (const bool comma : {false, true}) {
        for (const Row &r : rows) {
            QTest::addRow("%s, %s", r.name, comma ? "ru_RU" : "C")
                << comma << r.query << r.check << r.expected << r.error;
        }
    }
}

void TestQueryErrors::numbers()
{
    QFETCH(bool, commaLocale);
    QFETCH(QString, query);
    QFETCH(Check, check);
    QFETCH(double, expected);
    QFETCH(QString, error);

    std::optional<NumericLocale> locale;
    if (commaLocale) {
        bool skip = false;
        const QString problem = prepareCommaLocale(&skip);
        if (skip)
            QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        locale.emplace("ru_RU.UTF-8", QFile::encodeName(m_localeDir->path()));
        QVERIFY2(locale->active(), "setlocale(LC_NUMERIC, \"ru_RU.UTF-8\") failed");
    } else {
        locale.emplace("C", QByteArray());
        QVERIFY(locale->active());
    }
    QCOMPARE(QString::fromLatin1(std::localeconv()->decimal_point), commaLocale ? QStringLiteral(",")
                                                                                : QStringLiteral("."));

    const auto parser = makeParser(Profile::Defaults);
    parser->setPhraseSlop(3);
    parser->setFuzzyMinSim(0.7);
    const Parsed parsed = parseWith(*parser, query);

    if (check == Check::Error) {
        QCOMPARE(parsed.error, error);
        return;
    }
    QVERIFY2(parsed.query, qPrintable(parsed.error));
    const QString shape = QString::fromStdWString(parsed.query->toString());
    switch (check) {
    case Check::SpanSlop: {
        const auto spanNear = boost::dynamic_pointer_cast<Lucene::SpanNearQuery>(parsed.query);
        QVERIFY2(spanNear, qPrintable(shape));
        QVERIFY(!spanNear->isInOrder());
        QCOMPARE(double(spanNear->getSlop()), expected);
        break;
    }
    case Check::PhraseSlop: {
        const auto phraseQuery = boost::dynamic_pointer_cast<Lucene::PhraseQuery>(parsed.query);
        QVERIFY2(phraseQuery, qPrintable(shape));
        QCOMPARE(double(phraseQuery->getSlop()), expected);
        break;
    }
    case Check::Boost:
        QCOMPARE(parsed.query->getBoost(), expected);
        break;
    case Check::Similarity: {
        const auto fuzzy = boost::dynamic_pointer_cast<Lucene::FuzzyQuery>(parsed.query);
        QVERIFY2(fuzzy, qPrintable(shape));
        QCOMPARE(fuzzy->getMinSimilarity(), expected);
        break;
    }
    case Check::Error:
        break;
    }
}

void TestQueryErrors::groupNesting_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const QString tooDeep = QStringLiteral("too many nested groups (more than 32)");
    const auto nested = [](int depth, const QString &inner) {
        return QStringLiteral("(").repeated(depth) + inner + QStringLiteral(")").repeated(depth);
    };

    QTest::newRow("32 groups") << nested(32, "foo") << QString();
    // Depth is the nesting, not the number of groups.
    QTest::newRow("two 32-deep groups side by side") << nested(32, "foo") + " " + nested(32, "bar") << QString();
    QTest::newRow("33 groups") << nested(33, "foo") << cannotParse(nested(33, "foo"), tooDeep);
    const QString opened = QStringLiteral("(").repeated(10000);
    QTest::newRow("10,000 opened groups") << opened << cannotParse(opened, tooDeep);
    QTest::newRow("10,000 groups around a word") << nested(10000, "foo") << cannotParse(nested(10000, "foo"), tooDeep);
}

void TestQueryErrors::groupNesting()
{
    expectOutcome(*makeParser(Profile::Defaults));
}

void TestQueryErrors::clauseCount_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("query");
    // The clauses of the top query when it parses.
    QTest::addColumn<int>("clauses");
    QTest::addColumn<QString>("expected");

    QCOMPARE(Lucene::BooleanQuery::getMaxClauseCount(), 1024);
    const QString tooMany = QStringLiteral("too many boolean clauses");
    const auto failing = [&](const char *name, Profile profile, const QString &query) {
        QTest::newRow(name) << profile << query << 0 << cannotParse(query, tooMany);
    };

    // A pasted sentence is an ordinary query: only Lucene's own default limit bounds it.
    QTest::newRow("33 words") << Profile::Counter << words(33) << 33 << QString();
    QTest::newRow("1,024 words") << Profile::Counter << words(1024) << 1024 << QString();
    failing("1,025 words", Profile::Counter, words(1025));
    failing("5,000 words", Profile::Counter, words(5000));
    failing("1,025 words full-text", Profile::FullText, words(1025));
    // Words in groups count as much as words outside them.
    failing("1,025 words in two groups", Profile::Counter, "(" + words(512) + ") (" + words(513) + ")");
    // One term of the query, many words of the analyzer: each becomes a prefix query of its own.
    QTest::newRow("one term of 1,024 words") << Profile::FullText << words(1024, "-") << 1024 << QString();
    failing("one term of 1,025 words", Profile::FullText, words(1025, "-"));
    failing("one term of 5,000 words", Profile::FullText, words(5000, "-"));
}

void TestQueryErrors::clauseCount()
{
    QFETCH(Profile, profile);
    QFETCH(QString, query);
    QFETCH(int, clauses);
    QFETCH(QString, expected);

    const Parsed parsed = parseWith(*makeParser(profile), query);
    QCOMPARE(parsed.error, expected);
    if (!expected.isNull())
        return;
    const auto booleanQuery = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(parsed.query);
    QVERIFY(booleanQuery);
    QCOMPARE(booleanQuery->getClauses().size(), clauses);
}

void TestQueryErrors::phraseLength_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const auto passing = [](const char *name, const QString &query) { QTest::newRow(name) << query << QString(); };
    const auto failing = [](const char *name, const QString &query, int bound) {
        QTest::newRow(name) << query
                            << cannotParse(query, QStringLiteral("too many words in one phrase (more than %1)").arg(bound));
    };

    passing("64 words ~2", phrase(64, "~2"));
    failing("65 words ~2", phrase(65, "~2"), 64);
    failing("65 words ~1", phrase(65, "~1"), 64);
    passing("64 words @3", phrase(64, "@3"));
    failing("65 words @3", phrase(65, "@3"), 64);
    passing("64 words /3", phrase(64, "/3"));
    failing("65 words /3", phrase(65, "/3"), 64);
    // A span-near query compares positions whatever its slop.
    failing("65 words @0", phrase(65, "@0"), 64);
    failing("1,001 words @3", phrase(1001, "@3"), 64);

    passing("1,000 words exact", phrase(1000));
    failing("1,001 words exact", phrase(1001), 1000);
    passing("1,000 words ~0", phrase(1000, "~0"));
    failing("1,001 words ~0", phrase(1001, "~0"), 1000);
    failing("5,000 words exact", phrase(5000), 1000);

    // Words are counted after analysis: stop words in field "A" do not count.
    QStringList withStopWords;
    for (int i = 0; i < 64; ++i) {
        withStopWords << word(i);
        if (i % 6 == 0)
            withStopWords << QStringLiteral("the");
    }
    passing("64 words and stop words ~2", "\"" + withStopWords.join(' ') + "\"~2");
}

void TestQueryErrors::phraseLength()
{
    expectOutcome(*makeParser(Profile::FullText));
}

void TestQueryErrors::commonWordPhrases_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("withFrequencies");
    QTest::addColumn<QString>("expected");

    const auto passing = [](const char *name, const QString &query, bool withFrequencies = true) {
        QTest::newRow(name) << query << withFrequencies << QString();
    };

    // How common the words are refuses nothing: a remembered sentence is the natural way to find a passage.
    const QString five = "\"" + common(5) + "\"";
    const QString nine = "\"" + common(9) + "\"";
    passing("5 common ~2", five + "~2");
    passing("5 common @2", five + "@2");
    passing("5 common /2", five + "/2");
    // Searched in "E", where the words are as common.
    passing("5 common exact", five);
    passing("5 common ~0", five + "~0");
    passing("9 common exact", nine);
    passing("9 common @2", nine + "@2");
    passing("9 common and a rare word ~2", "\"" + common(9) + " rare\"~2");
    passing("9 common without frequencies ~2", nine + "~2", false);
}

void TestQueryErrors::commonWordPhrases()
{
    QFETCH(bool, withFrequencies);

    const auto parser = makeParser(Profile::FullText);
    if (withFrequencies)
        parser->setFrequencyReader(m_commonWordIndex);
    expectOutcome(*parser);
}

void TestQueryErrors::wideningBounds_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("withFrequencies");
    QTest::addColumn<int>("terms");
    QTest::addColumn<bool>("widened");

    QTest::newRow("2 rare words") << words(2) << true << 2 << true;
    QTest::newRow("32 words") << words(32) << true << 32 << true;
    // Phrases of frequent words only cost seconds on a large index and rank nothing apart.
    QTest::newRow("2 common words") << common(2) << true << 2 << false;
    QTest::newRow("9 common words") << common(9) << true << 9 << false;
    QTest::newRow("9 common words and a rare one") << common(9) + " rare" << true << 10 << true;
    QTest::newRow("8 common words and one in 1 %") << common(8) + " twice" << true << 9 << true;
    QTest::newRow("8 common words and one in 1.5 %") << common(8) + " thrice" << true << 9 << false;
    QTest::newRow("9 common words without frequencies") << common(9) << false << 9 << true;
}

void TestQueryErrors::wideningBounds()
{
    QFETCH(QString, query);
    QFETCH(bool, withFrequencies);
    QFETCH(int, terms);
    QFETCH(bool, widened);

    const auto parser = makeParser(Profile::Exact);
    if (withFrequencies)
        parser->setFrequencyReader(m_commonWordIndex);
    const Parsed parsed = parseWith(*parser, query);
    QVERIFY2(parsed.query, qPrintable(parsed.error));
    const auto result = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(parsed.query);
    QVERIFY(result);
    const Lucene::Collection<Lucene::BooleanClausePtr> clauses = result->getClauses();

    Lucene::BooleanQueryPtr plain = result;
    if (widened) {
        QCOMPARE(clauses.size(), 7);
        const int slops[] = {0, 1, 2, 4, 10, 100};
        for (int i = 0; i < 6; ++i) {
            const auto phraseQuery = boost::dynamic_pointer_cast<Lucene::PhraseQuery>(clauses[i]->getQuery());
            QVERIFY2(phraseQuery, qPrintable(QStringLiteral("clause %1 is no phrase").arg(i)));
            QCOMPARE(phraseQuery->getSlop(), slops[i]);
            QCOMPARE(phraseQuery->getTerms().size(), terms);
        }
        plain = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(clauses[6]->getQuery());
        QVERIFY(plain);
    }
    // The query as typed: one required term per word, and no phrase anywhere in it.
    const Lucene::Collection<Lucene::BooleanClausePtr> plainClauses = plain->getClauses();
    QCOMPARE(plainClauses.size(), terms);
    for (const Lucene::BooleanClausePtr &clause : plainClauses) {
        QVERIFY(boost::dynamic_pointer_cast<Lucene::TermQuery>(clause->getQuery()));
        QCOMPARE(clause->getOccur(), Lucene::BooleanClause::MUST);
    }
}

void TestQueryErrors::parserReusedAfterFailure_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("failing");

    QTest::newRow("parse error") << Profile::FullText << QStringLiteral("foo )");
    QTest::newRow("parse error in a group") << Profile::FullText << QStringLiteral("(foo");
    QTest::newRow("lexical error in Boost") << Profile::FullText << QStringLiteral("a^b");
    QTest::newRow("lexical error in a range") << Profile::FullText << QStringLiteral("[a TO \"b");
    QTest::newRow("open range") << Profile::Defaults << QStringLiteral("[a TO");
    QTest::newRow("unclosed phrase") << Profile::FullText << QStringLiteral("\"unclosed");
    QTest::newRow("too deep") << Profile::FullText << QStringLiteral("(").repeated(40) + "foo";
    QTest::newRow("too many clauses") << Profile::Counter << words(1100);
    QTest::newRow("too many words in a sloppy phrase") << Profile::FullText << phrase(65, "~2");
    QTest::newRow("too many words in a span-near phrase") << Profile::FullText << phrase(65, "@2");
    QTest::newRow("similarity") << Profile::Defaults << QStringLiteral("foo~2");
    QTest::newRow("leading wildcard") << Profile::Defaults << QStringLiteral("*foo");
}

void TestQueryErrors::parserReusedAfterFailure()
{
    QFETCH(Profile, profile);
    QFETCH(QString, failing);

    // Groups, a long exact phrase, a boost and a field: each would show state a failure left behind.
    const QString next = "(foo (bar)) " + phrase(100) + " baz^2 title:qux";
    const Parsed fresh = parseWith(*makeParser(profile), next);
    QVERIFY2(fresh.query, qPrintable(fresh.error));

    const auto parser = makeParser(profile);
    const Parsed first = parseWith(*parser, failing);
    QVERIFY2(!first.query, "the failing text parsed");
    QVERIFY(!first.error.isEmpty());

    const Parsed after = parseWith(*parser, next);
    QVERIFY2(after.query, qPrintable(after.error));
    QCOMPARE(QString::fromStdWString(after.query->toString()), QString::fromStdWString(fresh.query->toString()));

    // The same failure again reads the same.
    QCOMPARE(parseWith(*parser, failing).error, first.error);
}

KESTROVA_TEST_MAIN(TestQueryErrors)
#include "tst_queryerrors.moc"
