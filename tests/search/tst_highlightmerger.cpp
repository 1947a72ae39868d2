#include "common/TestMain.h"

#include "search/HighlightMerger.h"

#include <QStringList>

namespace {

// Short tags keep the rows readable; the merger takes any two non-empty tags.
const std::wstring g_open = L"<m>";
const std::wstring g_close = L"</m>";

std::vector<std::wstring> wide(const QStringList &copies)
{
    std::vector<std::wstring> result;
    for (const QString &copy : copies)
        result.push_back(copy.toStdWString());
    return result;
}

QList<qsizetype> list(const std::vector<std::size_t> &values)
{
    return QList<qsizetype>(values.begin(), values.end());
}

QList<qsizetype> list(const std::vector<std::int32_t> &values)
{
    return QList<qsizetype>(values.begin(), values.end());
}

} // namespace

// Copies of one text marked by different highlighting passes become one text marked wherever any copy is,
// and positions of every copy can be carried into it.
class TestHighlightMerger : public QObject
{
    Q_OBJECT

private slots:
    void merge_data();
    void merge();
    void offsetsCarryFragmentEnds();
    void disagreeingCopies();
    void longerTagsThanText();
};

void TestHighlightMerger::merge_data()
{
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QString>("text");

    QTest::newRow("one copy, touching runs joined") << QStringList{"<m>a</m><m>b</m>"} << "<m>ab</m>";
    QTest::newRow("overlapping runs of two copies") << QStringList{"<m>ab</m>cd", "ab<m>cd</m>"} << "<m>abcd</m>";
    QTest::newRow("apart runs of two copies") << QStringList{"<m>a</m>bcd", "abc<m>d</m>"} << "<m>a</m>bc<m>d</m>";
    QTest::newRow("an opening tag without a closing one") << QStringList{"a<m>bc"} << "a<m>bc</m>";
    QTest::newRow("a closing tag without an opening one") << QStringList{"ab</m>c"} << "abc";
    QTest::newRow("an opening tag inside a run") << QStringList{"<m>a<m>b</m>c"} << "<m>ab</m>c";
    QTest::newRow("nothing marked") << QStringList{"abc", "abc"} << "abc";
    QTest::newRow("empty texts") << QStringList{"", ""} << "";
    QTest::newRow("three copies, Cyrillic") << QStringList{"<m>л</m>отос", "ло<m>т</m>ос", "лот<m>ос</m>"}
                                            << "<m>л</m>о<m>тос</m>";
    QTest::newRow("text that looks like part of a tag") << QStringList{"<m <m>x</m>/m>"} << "<m <m>x</m>/m>";
}

void TestHighlightMerger::merge()
{
    QFETCH(QStringList, copies);
    QFETCH(QString, text);

    const HighlightMerger::MergeResult result = HighlightMerger::merge(wide(copies), g_open, g_close);
    QVERIFY(result.merged);
    QCOMPARE(QString::fromStdWString(result.text), text);
    QCOMPARE(result.variantToPlain.size(), std::size_t(copies.size()));
    for (std::size_t i = 0; i < result.variantToPlain.size(); ++i)
        QCOMPARE(result.variantToPlain[i].size(), std::size_t(copies.at(qsizetype(i)).size()) + 1);
    QCOMPARE(result.plainToText.empty() ? -1 : result.plainToText.back(), std::int32_t(result.text.size()));
}

// A letter, the opening tag, a letter and the closing tag: a position inside a tag stands for the character
// after it, and a plain character maps to just before the tag that opens at it.
void TestHighlightMerger::offsetsCarryFragmentEnds()
{
    const std::wstring copy = L"a<m>b</m>";
    const HighlightMerger::MergeResult result = HighlightMerger::merge({copy}, g_open, g_close);
    QVERIFY(result.merged);
    QCOMPARE(result.text, copy);
    QCOMPARE(list(result.variantToPlain.front()), (QList<qsizetype>{0, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    QCOMPARE(list(result.plainToText), (QList<qsizetype>{0, 1, qsizetype(copy.size())}));

    // The second copy's run over "cd" starts at its position 2; in the merged text the run began earlier, and
    // the position lands on the "c" inside the joined run.
    const HighlightMerger::MergeResult two = HighlightMerger::merge({L"<m>ab</m>cd", L"ab<m>cd</m>"}, g_open, g_close);
    const std::size_t plain = two.variantToPlain[1][2];
    QCOMPARE(plain, std::size_t(2));
    QCOMPARE(two.text.substr(std::size_t(two.plainToText[plain]), 2), std::wstring(L"cd"));
}

void TestHighlightMerger::disagreeingCopies()
{
    const std::vector<std::wstring> copies{L"<m>ab</m>", L"a<m>b</m>", L"ab!", L"ab"};
    const HighlightMerger::MergeResult result = HighlightMerger::merge(copies, g_open, g_close);
    QVERIFY(!result.merged);
    QCOMPARE(result.text, copies.front());
    QVERIFY(result.plainToText.empty());
    QCOMPARE(result.variantToPlain.size(), std::size_t(2));

    const HighlightMerger::MergeResult none = HighlightMerger::merge({}, g_open, g_close);
    QVERIFY(none.merged);
    QVERIFY(none.text.empty() && none.variantToPlain.empty() && none.plainToText.empty());
}

// A tag cut off by the end of the text is text.
void TestHighlightMerger::longerTagsThanText()
{
    const HighlightMerger::MergeResult result = HighlightMerger::merge({L"a<m", L"a<m"}, g_open, g_close);
    QVERIFY(result.merged);
    QCOMPARE(result.text, std::wstring(L"a<m"));
    QCOMPARE(list(result.plainToText), (QList<qsizetype>{0, 1, 2, 3}));
}

KESTROVA_TEST_MAIN(TestHighlightMerger)
#include "tst_highlightmerger.moc"
