// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "Highlighter.h"
#include "NullFragmenter.h"
#include "QueryScorer.h"
#include "SimpleHTMLFormatter.h"
#include "TextFragment.h"
#include "indexing/QueryFixture.h"

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"
#include "pages/HTMLCreator.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"

#include <QRegularExpression>

using KC = KestrovaConstants;
using kestrova::test::MessageLog;

namespace {

// The words of the texts below, so that every query term exists in the index the query is parsed against.
const std::vector<QueryFixture::Paragraph> g_russianTexts{
    {1, L"Белый лотос и розовый лотос"}, {1, L"Лебедь плывёт к лотосу"}, {1, L"class verse href 160 nbsp"}};
const std::vector<QueryFixture::Paragraph> g_englishTexts{{1, L"Kṛṣṇa speaks to Arjuna"}, {1, L"the lotus"}};

// The results of a search for query as the searcher parses it, ready to render.
std::shared_ptr<const HTMLCreatorSRSettings> settingsFor(KC::Language language, const QString &query)
{
    const bool russian = language == KC::Russian;
    const Lucene::AnalyzerPtr analyzer = QueryFixture::analyzer(russian);
    const Lucene::IndexReaderPtr reader = QueryFixture::buildIndex(analyzer, russian ? g_russianTexts : g_englishTexts);
    const auto request = std::make_shared<FTSearchSettings>(language, ContentType(ContentType::A), query);
    const auto status = std::make_shared<FTSearchStatus>(request, reader);
    status->analyzer = analyzer;
    const auto parser = kestrova::QueryParser::forFullTextSearch(L"A", analyzer, true, status->spanQueries, reader);
    status->query = parser->parse(query.toStdWString());
    status->spanQueries->init(request, reader);
    return HTMLCreatorSRSettings::create(1, FTSearchResults::create(status));
}

QStringList marks(const QString &text)
{
    static const QRegularExpression mark(QStringLiteral("<mark class=\"highlight\">(.*?)</mark>"));
    QStringList found;
    for (auto match = mark.globalMatch(text); match.hasNext();)
        found << match.next().captured(1);
    return found;
}

QString unmarked(QString text)
{
    return text.remove(HTMLCreator::m_qsHighlightTagOpen).remove(HTMLCreator::m_qsHighlightTagClose);
}

} // namespace

// The words a query matched are marked in the stored HTML of a text, for every field the query searches, the
// fields' marks merged; tags and character references are never marked, and the text itself is kept.
class TestHitHighlighting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KestrovaText::initTextTables(); }
    void marksInText_data();
    void marksInText();
    void settingsOwnTheirAnalyzer();
    void mergedFragmentsJoinOverlaps();
    void failures();
};

void TestHitHighlighting::marksInText_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("marked");

    const KC::Language ru = KC::Russian;
    QTest::newRow("a word and its forms") << ru << "лотос" << "<p>Лотос плывёт к лотосу</p>"
                                          << QStringList{"Лотос", "лотосу"};
    QTest::newRow("inside nested inline tags") << ru << "лотос" << "<p><b><i>лотос</i></b> и лотос</p>"
                                               << QStringList{"лотос", "лотос"};
    QTest::newRow("a word only inside a tag") << ru << "class" << "<p class=\"verse\">лотос</p>" << QStringList();
    QTest::newRow("a word only inside a link's address") << ru << "href" << "<a href=\"href.html\">лотос</a>"
                                                         << QStringList();
    QTest::newRow("a numeric reference") << ru << "160" << "лотос&#160;лотос" << QStringList();
    QTest::newRow("a named reference") << ru << "nbsp" << "лотос&nbsp;лотос" << QStringList();
    QTest::newRow("beside a reference") << ru << "лотос" << "лотос&#160;лотос" << QStringList{"лотос", "лотос"};
    QTest::newRow("a phrase, not its words elsewhere")
        << ru << "\"белый лотос\"" << "<p>Белый лотос и розовый лотос</p>" << QStringList{"Белый", "лотос"};
    QTest::newRow("a prefix") << ru << "лот*" << "Лотос и лотосу" << QStringList{"Лотос", "лотосу"};
    QTest::newRow("a character beyond the basic plane") << ru << "лотос" << u"𝄞 лотос 𝄞"_qs << QStringList{"лотос"};
    QTest::newRow("nothing matches") << ru << "лебедь" << "<p>лотос</p>" << QStringList();
    QTest::newRow("a footnote") << ru << "лотос" << "лотос<sup class=\"fn\"><a href=\"#n1\">1</a></sup>"
                                << QStringList{"лотос"};
    QTest::newRow("IAST") << KC::English << "krsna" << u"<p>Kṛṣṇa speaks</p>"_qs << QStringList{u"Kṛṣṇa"_qs};
    QTest::newRow("English") << KC::English << "lotus" << "<i>the</i> lotus" << QStringList{"lotus"};
}

void TestHitHighlighting::marksInText()
{
    QFETCH(KC::Language, language);
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(QStringList, marked);

    const HTMLCreator creator;
    const auto settings = settingsFor(language, query);
    QVERIFY(settings->analyzer);
    const HTMLCreatorSRSettings::Highlighters &highlighters = *settings->highlighters;
    QVERIFY(!highlighters.sectionHighlighter);

    for (const bool textOnly : {true, false}) {
        std::wstring merged;
        Lucene::Collection<Lucene::TextFragmentPtr> fragments;
        // A highlighter over the whole text, as a section is marked.
        const auto highlighter = Lucene::newLucene<Lucene::Highlighter>(
            Lucene::newLucene<Lucene::SimpleHTMLFormatter>(HTMLCreator::m_highlightTagOpen,
                                                          HTMLCreator::m_highlightTagClose),
            Lucene::newLucene<Lucene::QueryScorer>(
                std::static_pointer_cast<const FTSearchStatus>(settings->searchResults->status)->query));
        highlighter->setTextFragmenter(Lucene::newLucene<Lucene::NullFragmenter>());
        creator.getTextFragments(merged, fragments, textOnly, highlighter, settings, text);
        if (marked.isEmpty()) {
            QVERIFY(merged.empty());
            QCOMPARE(fragments.size(), 0);
            continue;
        }
        int count = 0;
        const QString result = creator.processMarkedUpText(count, merged);
        QCOMPARE(marks(result), marked);
        QCOMPARE(count, marked.size());
        QCOMPARE(unmarked(result), text);
    }
}

// Each result page marks with an analyzer of its own: the tag filter set for one text touches nothing else.
void TestHitHighlighting::settingsOwnTheirAnalyzer()
{
    const auto first = settingsFor(KC::Russian, QStringLiteral("лотос"));
    const auto second = HTMLCreatorSRSettings::create(2, first->searchResults);
    const auto &status = static_cast<const FTSearchStatus &>(*first->searchResults->status);
    QVERIFY(first->analyzer && second->analyzer);
    QVERIFY(first->analyzer != second->analyzer);
    QVERIFY(first->analyzer != status.analyzer);

    const HTMLCreator creator;
    creator.getAnalyzer(first, L"<p class=\"a\">лотос</p>");
    const auto own = [](const Lucene::AnalyzerPtr &analyzer) {
        return boost::dynamic_pointer_cast<kestrova::RussianAnalyzer>(analyzer)->htmlTagsPositions != nullptr;
    };
    QVERIFY(own(first->analyzer));
    QVERIFY(!own(second->analyzer));
    QVERIFY(!own(status.analyzer));
}

// Two fragments of one text, the first reaching into the second, become one from the first's start to the
// second's end, its slot emptied; fragments apart keep their places, both on the merged text.
void TestHitHighlighting::mergedFragmentsJoinOverlaps()
{
    const HTMLCreator creator;
    const std::wstring variantA = L"<mark class=\"highlight\">ab</mark>cdefgh";
    const std::wstring variantB = L"ab<mark class=\"highlight\">cd</mark>efgh";
    const auto bufferOf = [](const std::wstring &text) {
        const auto buffer = Lucene::newLucene<Lucene::StringBuffer>();
        buffer->append(text);
        return buffer;
    };
    const auto a = Lucene::newLucene<Lucene::TextFragment>(bufferOf(variantA), 0, 0);
    a->textEndPos = int32_t(variantA.find(L"cd"));
    const auto bBuffer = bufferOf(variantB);
    const auto b = Lucene::newLucene<Lucene::TextFragment>(bBuffer, 2, 1);
    b->textEndPos = int32_t(variantB.size());

    auto fragments = Lucene::Collection<Lucene::TextFragmentPtr>::newInstance();
    fragments.add(b);
    fragments.add(a);
    std::wstring merged;
    creator.mergeFragments(merged, fragments, false);
    QCOMPARE(QString::fromStdWString(merged), u"<mark class=\"highlight\">abcd</mark>efgh"_qs);
    QVERIFY(!fragments[0]);
    QVERIFY(fragments[1]);
    QCOMPARE(QString::fromStdWString(fragments[1]->toString()), QString::fromStdWString(merged));

    // textOnly: the fragments stay as they were made.
    fragments = Lucene::Collection<Lucene::TextFragmentPtr>::newInstance();
    const auto c = Lucene::newLucene<Lucene::TextFragment>(bufferOf(variantA), 0, 0);
    c->textEndPos = 3;
    fragments.add(c);
    fragments.add(Lucene::newLucene<Lucene::TextFragment>(bBuffer, 0, 1));
    creator.mergeFragments(merged, fragments, true);
    QVERIFY(fragments[0] == c && fragments[0]->textEndPos == 3);
}

void TestHitHighlighting::failures()
{
    const HTMLCreator creator;
    const auto noAnalyzer = std::make_shared<const HTMLCreatorSRSettings>(
        1, KC::Russian, settingsFor(KC::Russian, QStringLiteral("лотос"))->searchResults, nullptr);
    QVERIFY_THROWS_EXCEPTION(Exception, creator.getAnalyzer(noAnalyzer, L"лотос"));
}

KESTROVA_TEST_MAIN(TestHitHighlighting)
#include "tst_hithighlighting.moc"
