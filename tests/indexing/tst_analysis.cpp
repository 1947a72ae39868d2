/*
 * Checks how book text becomes index terms, from the tokenizers, the diacritics filter and the
 * HTML tag positions up to the complete English and Russian analyzers. Most tests take their rows
 * from a _data slot, turn the text into a reader, run it through a tokenizer, filter or analyzer
 * and compare the drained stream with a list of strings. The two analyzers are wrapped in one
 * struct of callbacks, so the same test body serves both languages. Analyzers keep their chains
 * for reuse, so a stream has to be read to its end and closed before the next text is given to the
 * same analyzer; the helpers that drain streams do this.
 */
#include "common/TestMain.h"

#include "core/KestrovaText.h"
#include "core/RemoveDiacritics.h"
#include "indexing/DiacriticsFilter.h"
#include "indexing/EnglishAnalyzer.h"
#include "indexing/KestrovaTokenizer.h"
#include "indexing/RussianAnalyzer.h"
#include "indexing/ShortNameTokenizer.h"
#include "indexing/SimpleHTMLFilter.h"
#include "search/ContentType.h"

#include "LuceneHeaders.h"
#include "OffsetAttribute.h"
#include "PositionIncrementAttribute.h"
#include "TermAttribute.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Has both й and ё, so chains that strip marks and chains that keep them give different terms. The
// sample lines are shared by many rows, and changing one changes the expected lists of several
// tests.
const QString russianLine = QStringLiteral("Такой йог обретёт покой, ещё живя в этом мире.");
const QString englishLine =
    QStringLiteral("For the mind is restless, turbulent, obstinate and very strong, O Kṛṣṇa.");
const QString possessiveLine = QStringLiteral("Śrīla Prabhupāda's books");
const QString iastLine = QStringLiteral("dharma-kṣetre kuru-kṣetre samavetā yuyutsavaḥ");
// The tokenizer test takes the first 25 characters: two words of 12 with a space between them.
const QString devanagariLine = QStringLiteral("धर्मक्षेत्रे कुरुक्षेत्रे समवेता युयुत्सवः");
// The private-use glyphs of the Russian books' fonts stand for letters with marks.
const QString privateUseLine = QString::fromUtf16(u"Кр\uF11Dна \uF101тма\uF111 — 108 имён");

// What the tests need of either analyzer, whichever class it is.
struct AnalyzerUnderTest
{
    // The same object the callbacks below hold, seen through its base class for tokenStream,
    // reusableTokenStream and clone.
    Lucene::AnalyzerPtr analyzer;
    std::function<void(const std::wstring &)> enableTags;
    std::function<void()> disableTags;
    // True while the analyzer holds tag positions, that is, between enabling and disabling the tag
    // filter.
    std::function<bool()> hasTagFilter;
    // The first argument is an output: the caller passes an empty pointer and finds the chain's
    // tokenizer in it, if a chain was built.
    std::function<Lucene::TokenStreamPtr(Lucene::TokenizerPtr &, const ContentType &, const Lucene::ReaderPtr &)>
        create;
};

// Needs no common base class beyond Lucene's: any analyzer with members of these names will do.
// Each lambda holds its own shared pointer, so the analyzer lives as long as a copy of the struct
// does.
template <class Analyzer>
AnalyzerUnderTest adapt(const boost::shared_ptr<Analyzer> &analyzer)
{
    return {analyzer,
            [analyzer](const std::wstring &text) { analyzer->enableHTMLTagsFilter(text); },
            [analyzer] { analyzer->disableHTMLTagsFilter(); },
            [analyzer] { return analyzer->htmlTagsPositions != nullptr; },
            [analyzer](Lucene::TokenizerPtr &tokenizer, const ContentType &type, const Lucene::ReaderPtr &reader) {
                return analyzer->create(tokenizer, type, reader);
            }};
}

// Finds the concrete class at run time, for a pointer such as clone() yields. The casts give
// pointers to the concrete class, for which the template is the better match, so this does not
// call itself. If neither cast succeeds the analyzer in the result is null, and the caller has to
// check it before using the callbacks.
AnalyzerUnderTest adapt(const Lucene::AnalyzerPtr &analyzer)
{
    if (auto english = boost::dynamic_pointer_cast<EnglishAnalyzer>(analyzer))
        return adapt(english);
    return adapt(boost::dynamic_pointer_cast<kestrova::RussianAnalyzer>(analyzer));
}

// An empty list means the analyzer's default stop words, not none at all. A list that is given
// replaces the defaults instead of adding to them.
AnalyzerUnderTest makeAnalyzer(const QString &language, const QStringList &stopWords = {})
{
    const auto version = Lucene::LuceneVersion::LUCENE_CURRENT;
    if (stopWords.isEmpty()) {
        if (language == QLatin1String("en"))
            return adapt(Lucene::newLucene<EnglishAnalyzer>(version));
        return adapt(Lucene::newLucene<kestrova::RussianAnalyzer>(version));
    }
    // Lucene++ collections are empty handles until newInstance() gives them storage, so a
    // default-constructed set could not be added to.
    Lucene::HashSet<Lucene::String> stopSet = Lucene::HashSet<Lucene::String>::newInstance();
    for (const QString &word : stopWords)
        stopSet.add(word.toStdWString());
    if (language == QLatin1String("en"))
        return adapt(Lucene::newLucene<EnglishAnalyzer>(version, stopSet));
    return adapt(Lucene::newLucene<kestrova::RussianAnalyzer>(version, stopSet));
}

// The sample texts stay within the Basic Multilingual Plane, so one QChar becomes one wchar_t
// whatever its width, and token offsets agree with positions in the QString.
Lucene::ReaderPtr readerOf(const QString &text)
{
    return Lucene::newLucene<Lucene::StringReader>(text.toStdWString());
}

// Reads the stream to its end the way indexing does, closing it afterwards.
QStringList termsOf(const Lucene::TokenStreamPtr &stream)
{
    // The stream has one term attribute and overwrites it at each incrementToken(), so the text is
    // copied out inside the loop.
    const auto term = stream->addAttribute<Lucene::TermAttribute>();
    QStringList terms;
    while (stream->incrementToken())
        terms << QString::fromStdWString(term->term());
    // Lucene's order for a consumer is incrementToken() until it returns false, then end(), then
    // close(). A chain kept for reuse gets its next text after that.
    stream->end();
    stream->close();
    return terms;
}

// Each token as "term [start,end) +increment".
QStringList tokensOf(const Lucene::TokenStreamPtr &stream)
{
    const auto term = stream->addAttribute<Lucene::TermAttribute>();
    const auto offset = stream->addAttribute<Lucene::OffsetAttribute>();
    const auto increment = stream->addAttribute<Lucene::PositionIncrementAttribute>();
    QStringList tokens;
    while (stream->incrementToken()) {
        // The range is half-open and counts characters of the source text. For "<p>Om</p><p>the
        // mind</p>" the term mind gives "mind [16,20) +2", where +2 says that one position before
        // it was left empty.
        tokens << QStringLiteral("%1 [%2,%3) +%4")
                      .arg(QString::fromStdWString(term->term()))
                      .arg(offset->startOffset())
                      .arg(offset->endOffset())
                      .arg(increment->getPositionIncrement());
    }
    stream->end();
    stream->close();
    return tokens;
}

// Asks for a fresh chain through tokenStream().
QStringList analyse(const AnalyzerUnderTest &analyzer, const QString &field, const QString &text)
{
    return termsOf(analyzer.analyzer->tokenStream(field.toStdWString(), readerOf(text)));
}

// Asks for the chain the analyzer keeps for this thread and field, building it at the first call.
QStringList analyseReusing(const AnalyzerUnderTest &analyzer, const QString &field, const QString &text)
{
    return termsOf(analyzer.analyzer->reusableTokenStream(field.toStdWString(), readerOf(text)));
}

// 'x' for a character inside a tag, '.' for text.
QString maskOf(const HTMLTagsPositions &positions)
{
    // Gives one mark per flag, so comparing masks also checks that there are as many flags as
    // characters.
    QString mask;
    for (const int8_t flag : positions.tagFlags)
        mask += flag ? QLatin1Char('x') : QLatin1Char('.');
    return mask;
}

// Builds, with dots(), the expected masks from run lengths, so a row can be checked by counting
// the characters of each tag.
QString xs(int count)
{
    return QString(count, QLatin1Char('x'));
}

QString dots(int count)
{
    return QString(count, QLatin1Char('.'));
}

} // namespace

// Qt Test runs the slots in the order they are declared, after initTestCase(), and calls a slot
// once for each row that its _data partner adds.
class TestAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void analysedFields_data();
    void analysedFields();
    void kestrovaTokenizer_data();
    void kestrovaTokenizer();
    void shortNameTokenizer_data();
    void shortNameTokenizer();
    void diacriticsFilter_data();
    void diacriticsFilter();
    void plainTermsNeedNoTransliteration();
    void termLanguage_data();
    void termLanguage();
    void tagPositions_data();
    void tagPositions();
    void tagPositionsReset();
    void isTag_data();
    void isTag();
    void droppedTagsLeaveNoGap_data();
    void droppedTagsLeaveNoGap();
    void tagFilterOnAndOff_data();
    void tagFilterOnAndOff();
    void chainsByContentType_data();
    void chainsByContentType();
    void reuseAcrossFields_data();
    void reuseAcrossFields();
    void cloneKeepsOnlyVersion_data();
    void cloneKeepsOnlyVersion();
};

void TestAnalysis::initTestCase()
{
    KestrovaText::initTextTables();
}

// The field decides the chain. A and C drop stop words, and in Russian also stem; E and G keep
// whole words. A and E take the marks off, C and G keep them. Other fields, such as "bid" and "B",
// fall back to Lucene's own analysis, and "sn" splits at white space and changes nothing else.
void TestAnalysis::analysedFields_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Russian: marks off, then stop words, then stems. Without ё and й, "ещё" is the stop word "еще" and
    // "такой" is no longer one.
    QTest::newRow("ru A") << "ru" << "A" << russianLine
                          << QStringList{"тако", "иог", "обретет", "поко", "жив", "эт", "мир"};
    // A longer field name with the letter A in it must be analysed exactly as field A is.
    QTest::newRow("ru word field A") << "ru" << "cts1Awwo" << russianLine
                                     << QStringList{"тако", "иог", "обретет", "поко", "жив", "эт", "мир"};
    // With the marks kept, "такой" is found among the stop words and "ещё" is not, the reverse of
    // field A. The stems differ as well: "покой" loses "ой" and leaves "пок", while "покои" in
    // field A loses just its last letter and leaves "поко".
    QTest::newRow("ru C") << "ru" << "C" << russianLine
                          << QStringList{"йог", "обретёт", "пок", "ещё", "жив", "эт", "мир"};
    // Neither stop words nor stems are applied, so even "в" stays; the changes are lower case and
    // the marks, with й read as и and ё as е.
    QTest::newRow("ru E") << "ru" << "E" << russianLine
                          << QStringList{"такои", "иог", "обретет", "покои", "еще", "живя", "в", "этом", "мире"};
    QTest::newRow("ru G") << "ru" << "G" << russianLine
                          << QStringList{"такой", "йог", "обретёт", "покой", "ещё", "живя", "в", "этом", "мире"};
    QTest::newRow("ru other field") << "ru" << "bid" << russianLine
                                    << QStringList{"йог", "обретёт", "пок", "ещё", "жив", "эт", "мир"};
    // Short names keep their capitals and punctuation, as in "покой," and "мире.".
    QTest::newRow("ru short name")
        << "ru" << "sn" << russianLine
        << QStringList{"Такой", "йог", "обретёт", "покой,", "ещё", "живя", "в", "этом", "мире."};
    // The glyphs become letters before stemming; Lucene's own tokenizer breaks the words at them.
    QTest::newRow("ru A, private use") << "ru" << "A" << privateUseLine
                                       << QStringList{"кршна", "атма", "108", "им"};
    QTest::newRow("ru B, private use") << "ru" << "B" << privateUseLine
                                       << QStringList{"кр", "тма", "108", "имён"};
    // The Russian chain has no English stop words and leaves Latin words unstemmed, so "the" and
    // "is" remain, while "Kṛṣṇa" still loses its marks.
    QTest::newRow("ru A, English text")
        << "ru" << "A" << englishLine
        << QStringList{"for", "the", "mind", "is", "restless", "turbulent", "obstinate", "and", "very", "strong",
                       "o", "krsna"};
    QTest::newRow("ru A, IAST") << "ru" << "A" << iastLine
                                << QStringList{"dharma", "ksetre", "kuru", "ksetre", "samaveta", "yuyutsavah"};
    QTest::newRow("ru G, Devanagari") << "ru" << "G" << devanagariLine
                                      << QStringList{"धर्मक्षेत्रे", "कुरुक्षेत्रे", "समवेता", "युयुत्सवः"};

    // The stop words for, the, is and and are gone. English has no stemming: the possessive row
    // below keeps "books".
    QTest::newRow("en A") << "en" << "A" << englishLine
                          << QStringList{"mind", "restless", "turbulent", "obstinate", "very", "strong", "o", "krsna"};
    QTest::newRow("en C") << "en" << "C" << englishLine
                          << QStringList{"mind", "restless", "turbulent", "obstinate", "very", "strong", "o", "kṛṣṇa"};
    QTest::newRow("en E")
        << "en" << "E" << englishLine
        << QStringList{"for", "the", "mind", "is", "restless", "turbulent", "obstinate", "and", "very", "strong",
                       "o", "krsna"};
    QTest::newRow("en G")
        << "en" << "G" << englishLine
        << QStringList{"for", "the", "mind", "is", "restless", "turbulent", "obstinate", "and", "very", "strong",
                       "o", "kṛṣṇa"};
    QTest::newRow("en other field")
        << "en" << "bid" << englishLine
        << QStringList{"mind", "restless", "turbulent", "obstinate", "very", "strong", "o", "kṛṣṇa"};
    QTest::newRow("en short name")
        << "en" << "sn" << englishLine
        << QStringList{"For", "the", "mind", "is", "restless,", "turbulent,", "obstinate", "and", "very", "strong,",
                       "O", "Kṛṣṇa."};
    // The marks come off by the rules of the term's own script, not of the analyzer's language: й
    // becomes и here too. No Russian stop word is dropped and nothing is stemmed.
    QTest::newRow("en A, Russian text")
        << "en" << "A" << russianLine
        << QStringList{"такои", "иог", "обретет", "покои", "еще", "живя", "в", "этом", "мире"};
    // The standard analysis takes the possessive off; ours splits at the apostrophe.
    QTest::newRow("en A, possessive") << "en" << "A" << possessiveLine
                                      << QStringList{"srila", "prabhupada", "s", "books"};
    QTest::newRow("en C, possessive") << "en" << "C" << possessiveLine
                                      << QStringList{"śrīla", "prabhupāda", "s", "books"};
    // A field without a chain of its own goes to the standard analysis, so no separate "s" is
    // left, unlike in fields A and C.
    QTest::newRow("en B, possessive") << "en" << "B" << possessiveLine
                                      << QStringList{"śrīla", "prabhupāda", "books"};
    // The English counterpart of the Russian word field: the E inside the name selects the same
    // treatment as field E.
    QTest::newRow("en word field E, IAST")
        << "en" << "cts1Ewwo" << iastLine
        << QStringList{"dharma", "ksetre", "kuru", "ksetre", "samaveta", "yuyutsavah"};
    QTest::newRow("en G, IAST") << "en" << "G" << iastLine
                                << QStringList{"dharma", "kṣetre", "kuru", "kṣetre", "samavetā", "yuyutsavaḥ"};
    QTest::newRow("en G, Devanagari") << "en" << "G" << devanagariLine
                                      << QStringList{"धर्मक्षेत्रे", "कुरुक्षेत्रे", "समवेता", "युयुत्सवः"};
    // Virama and the vowel signs below and above are nonspacing marks; the aa sign and visarga are spacing.
    QTest::newRow("en E, Devanagari") << "en" << "E" << devanagariLine
                                      << QStringList{"धरमकषतर", "करकषतर", "समवता", "ययतसवः"};
    // The standard analysis breaks Devanagari words at every vowel sign and virama.
    QTest::newRow("en F, Devanagari")
        << "en" << "F" << devanagariLine
        << QStringList{"धर", "मक", "ष", "त", "र", "क", "र", "क", "ष", "त", "र", "समव", "त", "य", "य", "त", "सव"};
}

// All three passes must give the same terms. A difference between the first and the others points
// to the reuse of chains, not to the analysis itself. The analyzer is new for each row, so no
// saved chain comes from an earlier one.
void TestAnalysis::analysedFields()
{
    QFETCH(QString, language);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const AnalyzerUnderTest analyzer = makeAnalyzer(language);
    QCOMPARE(analyse(analyzer, field, text), expected);
    QCOMPARE(analyseReusing(analyzer, field, text), expected);
    // The second time round the saved chain is used.
    QCOMPARE(analyseReusing(analyzer, field, text), expected);
}

// The tokenizer is run alone, so case and marks come out as they went in. Offsets are positions in
// the text, with the end excluded.
void TestAnalysis::kestrovaTokenizer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // The hyphen at 5 and the space at 12 belong to no token, and neither leaves a gap in the
    // positions: each token is one step after the last.
    QTest::newRow("hyphen and number")
        << "pūrṇa-candra 108" << QStringList{"pūrṇa [0,5) +1", "candra [6,12) +1", "108 [13,16) +1"};
    // A chapter and verse number becomes two terms, "2" and "13", because the full stop separates.
    QTest::newRow("full stop") << "Bhagavad-gītā 2.13"
                               << QStringList{"Bhagavad [0,8) +1", "gītā [9,13) +1", "2 [14,15) +1",
                                              "13 [16,18) +1"};
    QTest::newRow("apostrophe") << "Kṛṣṇa's" << QStringList{"Kṛṣṇa [0,5) +1", "s [6,7) +1"};
    QTest::newRow("punctuation and case kept") << "Om, tat sat!"
                                               << QStringList{"Om [0,2) +1", "tat [4,7) +1", "sat [8,11) +1"};
    QTest::newRow("private use inside words")
        << QString::fromUtf16(u"Кр\uF11Dна \uF101тма\uF111")
        << QStringList{QString::fromUtf16(u"Кр\uF11Dна [0,5) +1"), QString::fromUtf16(u"\uF101тма\uF111 [6,11) +1")};
    // Vowel signs and viramas are marks rather than letters and must not end a word; each word
    // here is one token of 12 characters.
    QTest::newRow("Devanagari words whole")
        << devanagariLine.left(25) << QStringList{"धर्मक्षेत्रे [0,12) +1", "कुरुक्षेत्रे [13,25) +1"};
    // Offsets count characters, not visible letters: "Kṛṣṇa" written with three combining marks
    // has five letters but ends at 8.
    QTest::newRow("combining marks of decomposed IAST")
        << QString::fromUtf16(u"Kr\u0325s\u0323n\u0323a")
        << QStringList{QString::fromUtf16(u"Kr\u0325s\u0323n\u0323a [0,8) +1")};
    // The middle dot is punctuation by category but carries the Diacritic property.
    QTest::newRow("diacritic that is no letter") << "col·lecció" << QStringList{"col·lecció [0,10) +1"};
}

void TestAnalysis::kestrovaTokenizer()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QCOMPARE(tokensOf(Lucene::newLucene<KestrovaTokenizer>(readerOf(text))), expected);
}

// This tokenizer separates at white space and nowhere else, so hyphens, full stops and brackets
// stay inside the token.
void TestAnalysis::shortNameTokenizer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("name with chapter") << "Pūrṇa-candra Ch.2"
                                       << QStringList{"Pūrṇa-candra [0,12) +1", "Ch.2 [13,17) +1"};
    // Runs of spaces and the tab yield no empty tokens and no extra increments; the offsets still
    // count every character, so "2.13" starts at 7 after two spaces.
    QTest::newRow("runs of white space")
        << "  Bg.  2.13\t(Śrī)" << QStringList{"Bg. [2,5) +1", "2.13 [7,11) +1", "(Śrī) [12,17) +1"};
}

void TestAnalysis::shortNameTokenizer()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QCOMPARE(tokensOf(Lucene::newLucene<ShortNameTokenizer>(readerOf(text))), expected);
}

// Each term is a single token, and the expected text shows which rules were applied. There is no
// lower-casing in this chain, so capitals stay.
void TestAnalysis::diacriticsFilter_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("expected");

    QTest::newRow("IAST by English rules") << "Kṛṣṇa" << "Krsna";
    QTest::newRow("IAST starting with a marked letter") << "ātmā" << "atma";
    QTest::newRow("Cyrillic by Russian rules") << "Ёжик" << "Ежик";
    // Russian rules turn the glyphs into Cyrillic letters.
    QTest::newRow("Cyrillic with private-use glyphs") << QString::fromUtf16(u"\uF101тма\uF111") << "атман";
    QTest::newRow("digits alone") << "108" << "108";
    // The same marked letter follows the language of the first letter that has one.
    QTest::newRow("digits, then Latin") << QString::fromUtf16(u"108\u0101tm\u0101") << "108atma";
    // The letter ā stands before т here, yet the Russian rules apply: ā does not settle the
    // language, and the search goes on to the first letter that does.
    QTest::newRow("digits, then Cyrillic") << QString::fromUtf16(u"108\u0101тм\u0101") << "108атма";
}

void TestAnalysis::diacriticsFilter()
{
    QFETCH(QString, term);
    QFETCH(QString, expected);

    const auto filter = Lucene::newLucene<DiacriticsFilter>(Lucene::newLucene<KestrovaTokenizer>(readerOf(term)));
    // The filter rewrites the term but not its offsets, which must go on covering the original
    // word. The term has no separators, so its range is from 0 to its full length.
    const QString unchangedOffsets = QStringLiteral(" [0,%1) +1").arg(term.size());
    QCOMPARE(tokensOf(filter), QStringList{expected + unchangedOffsets});
}

// The filter leaves plain ASCII (Latin rules) and Cyrillic without й and ё (Russian rules) as they are
// without asking the transliterator: the rules themselves must agree, letter by letter and in words.
void TestAnalysis::plainTermsNeedNoTransliteration()
{
    // Tells whether the transliterator, called directly and not through the filter, returns the
    // text as it was given.
    const auto unchanged = [](KestrovaConstants::Language language, const std::wstring &text) {
        const icu::UnicodeString result =
            RemoveDiacritics::removeDiacritics(language, text.data(), int(text.size()));
        // ICU and Qt both store UTF-16, so the buffer can be read as QChars. The length is passed
        // along because ICU does not promise a terminating zero.
        return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length())
               == QString::fromStdWString(text);
    };
    std::wstring ascii;
    // From "!" to "~", the printable ASCII characters without the space. Each is tried alone
    // first, so a failure names the character.
    for (wchar_t c = 0x21; c < 0x7F; ++c) {
        ascii += c;
        QVERIFY2(unchanged(KestrovaConstants::English, std::wstring(1, c)), qPrintable(QString(QChar(c))));
    }
    // The whole run is tried as well, since a transliteration rule may depend on neighbouring
    // characters.
    QVERIFY(unchanged(KestrovaConstants::English, ascii));
    std::wstring cyrillic = L"0123456789";
    // The range runs from А to я. Ё and ё lie outside it, and the two codes skipped are Й and й,
    // which the rules do change.
    for (wchar_t c = 0x0410; c <= 0x044F; ++c) {
        if (c == 0x0419 || c == 0x0439)
            continue;
        cyrillic += c;
        QVERIFY2(unchanged(KestrovaConstants::Russian, std::wstring(1, c)), qPrintable(QString(QChar(c))));
    }
    QVERIFY(unchanged(KestrovaConstants::Russian, cyrillic));
    // Real words bring letter combinations that the alphabet in order does not contain, such as
    // "тс" and "сх".
    for (const wchar_t *word : {L"шри", L"щедрость", L"сознание", L"ЧЕЛОВЕК", L"тсх", L"схема"})
        QVERIFY(unchanged(KestrovaConstants::Russian, word));
}

// The result is Russian when a Cyrillic letter is found within the given length and English in the
// other cases, including text with no letters at all.
void TestAnalysis::termLanguage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");

    const int english = KestrovaConstants::English;
    const int russian = KestrovaConstants::Russian;
    QTest::newRow("empty") << "" << 0 << english;
    QTest::newRow("digits") << "108" << 3 << english;
    QTest::newRow("IAST") << "ṛṣi" << 3 << english;
    // Devanagari has no rules of its own here and falls under the default.
    QTest::newRow("Devanagari") << "धर्म" << 4 << english;
    QTest::newRow("Cyrillic") << "Ёжик" << 4 << russian;
    // A private-use glyph says nothing about the language, so the scan passes it and decides at т.
    QTest::newRow("glyph before Cyrillic") << QString::fromUtf16(u"\uF101тма\uF111") << 5 << russian;
    QTest::newRow("digits before Cyrillic") << "108й" << 4 << russian;
    // The length counts, not the terminating zero: in the first two characters there are just
    // digits. Lucene's term buffers may hold leftovers beyond the current term, which must not
    // influence the choice.
    QTest::newRow("Cyrillic beyond the length") << "12ёж" << 2 << english;
}

void TestAnalysis::termLanguage()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(int, expected);

    // A filter cannot be built without an input stream, so it gets an empty one; the text under
    // test goes straight to getLanguage().
    const auto filter = Lucene::newLucene<DiacriticsFilter>(Lucene::newLucene<KestrovaTokenizer>(readerOf({})));
    const std::wstring wide = text.toStdWString();
    QCOMPARE(int(filter->getLanguage(wide.c_str(), length)), expected);
}

// Only tags from a known set are marked, with their brackets and attributes. Everything else that
// looks like markup remains text and stays searchable.
void TestAnalysis::tagPositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unknown tag is text") << "a<b>c" << dots(5);
    // The opening tag is 16 characters long with its attribute, the word 4 and the closing tag 7.
    QTest::newRow("opening with attributes") << "<span class='x'>word</span>" << xs(16) + dots(4) + xs(7);
    QTest::newRow("heading") << "<h1>Bhagavad-gītā</h1>" << xs(4) + dots(13) + xs(5);
    // Three tags in a row, "</p>", "<br>" and "<em>", merge into one run of 4 + 4 + 4 = 12.
    QTest::newRow("complete tags") << "<p>Om</p><br><em>tat</em>" << xs(3) + dots(2) + xs(12) + dots(3) + xs(5);
    QTest::newRow("link") << "<a href='#n1'>1</a>" << xs(14) + dots(1) + xs(4);
    // Brackets are matched in pairs: the ">" of the inner "<b>" is the 13th character and does not
    // end the tag, which runs on to the 15th.
    QTest::newRow("nested brackets") << "<a title='<b>'>x</a>" << xs(15) + dots(1) + xs(4);
    // Without a closing bracket the tag reaches to the end of the text, so the last word is
    // swallowed too.
    QTest::newRow("unclosed opening") << "Verse <div class='v' word" << dots(6) + xs(19);
    // A tag that may carry attributes is recognised by its beginning, so "<a" is enough even where
    // the text stops.
    QTest::newRow("prefix at the end") << "text<a" << dots(4) + xs(2);
    // A closing tag has to match in full, so without its ">" it stays text, unlike the "<a" above.
    QTest::newRow("complete tag cut off") << "x</p" << dots(4);
    // The comparison is case-sensitive: upper-case tags are treated as text.
    QTest::newRow("upper case") << "<P>Om</P>" << dots(9);
    QTest::newRow("comparison signs") << "1 < 2 > 0" << dots(9);
    QTest::newRow("lone bracket") << "<" << dots(1);
    QTest::newRow("empty") << "" << QString();
}

void TestAnalysis::tagPositions()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(maskOf(HTMLTagsPositions(text.toStdWString())), expected);
}

// The second text is shorter than the first and has its tag elsewhere, so leftover flags or a
// leftover length would show in the mask: 3 + 3 + 3 + 4 = 13 characters.
void TestAnalysis::tagPositionsReset()
{
    HTMLTagsPositions positions(L"<span class='verse'>Om</span> tat sat");
    positions.reset(L"Om <i>tat</i>");
    QCOMPARE(maskOf(positions), dots(3) + xs(3) + dots(3) + xs(4));
}

// A range counts as a tag as soon as one of its characters is inside a tag. The end is excluded,
// so 3 to 7 covers just the word.
void TestAnalysis::isTag_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("expected");

    // Over "<p>Word</p>": the tags are [0,3) and [7,11).
    QTest::newRow("word") << 3 << 7 << false;
    QTest::newRow("first character") << 0 << 1 << true;
    // Character 2 is the ">" of the first tag, and that one character is enough.
    QTest::newRow("touching the first tag") << 2 << 4 << true;
    QTest::newRow("touching the second tag") << 6 << 8 << true;
    QTest::newRow("empty range") << 3 << 3 << false;
    // An empty range holds no character, so the answer is false even in the middle of a tag.
    QTest::newRow("empty range at a tag") << 1 << 1 << false;
    QTest::newRow("reversed range") << 7 << 3 << false;
    // A negative start rejects the range as a whole; it is not cut to 0, or the first tag would
    // make this true.
    QTest::newRow("negative start") << -1 << 3 << false;
    // The text has 11 characters, so 11 is the first start that lies outside.
    QTest::newRow("start at the end") << 11 << 12 << false;
    QTest::newRow("start after the end") << 12 << 20 << false;
    // An end that is too large is cut to the text, in contrast to a bad start: 8 to 100 is
    // examined as 8 to 11.
    QTest::newRow("end beyond the text") << 8 << 100 << true;
    QTest::newRow("word to beyond the text") << 3 << 100 << true;
}

void TestAnalysis::isTag()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, expected);

    const HTMLTagsPositions positions(L"<p>Word</p>");
    QCOMPARE(positions.isTag(start, end), expected);
}

// Tag names are tokens like any other until the tag filter drops them. If the dropped tokens left
// gaps, a phrase that runs across a tag would no longer match; the +1 of "arjuna", two tags after
// "krsna", rules that out.
void TestAnalysis::droppedTagsLeaveNoGap_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("en E") << "en" << "E" << "<p>Śrī Kṛṣṇa</p><p>Arjuna</p>"
                          << QStringList{"sri [3,6) +1", "krsna [7,12) +1", "arjuna [19,25) +1"};
    // A stop word leaves its gap; the tags around it do not add to it.
    QTest::newRow("en A") << "en" << "A" << "<p>Om</p><p>the mind</p>"
                          << QStringList{"om [3,5) +1", "mind [16,20) +2"};
    // Offsets still refer to the text with its tags: "Ёжик" starts at 15, behind two tags of four
    // characters, a space, the first word and its opening tag.
    QTest::newRow("ru G") << "ru" << "G" << "<i>Йог</i> <em>Ёжик</em>"
                          << QStringList{"йог [3,6) +1", "ёжик [15,19) +1"};
}

void TestAnalysis::droppedTagsLeaveNoGap()
{
    QFETCH(QString, language);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    const AnalyzerUnderTest analyzer = makeAnalyzer(language);
    // The tags are looked up by token offset, so the text given here has to be the very text the
    // reader supplies afterwards.
    analyzer.enableTags(text.toStdWString());
    QCOMPARE(tokensOf(analyzer.analyzer->tokenStream(field.toStdWString(), readerOf(text))), expected);
    QCOMPARE(tokensOf(analyzer.analyzer->reusableTokenStream(field.toStdWString(), readerOf(text))), expected);
}

void TestAnalysis::tagFilterOnAndOff_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ru") << "ru";
}

// One analyzer goes through all the steps, because the order is what is tested: no filter, filter
// on, a new text with the filter on, filter off.
void TestAnalysis::tagFilterOnAndOff()
{
    QFETCH(QString, language);

    const AnalyzerUnderTest analyzer = makeAnalyzer(language);
    const QString paragraph = QStringLiteral("<p>Word</p>");
    // Without the filter the tag names are indexed as words. This call also leaves a saved chain
    // without a filter, which the next step needs.
    QCOMPARE(analyseReusing(analyzer, "E", paragraph), QStringList({"p", "word", "p"}));

    // The chain saved without the filter is not used any more.
    analyzer.enableTags(paragraph.toStdWString());
    QCOMPARE(analyseReusing(analyzer, "E", paragraph), QStringList{"word"});

    // A new text applies to the saved chain at once; "<b>" is no tag the books use.
    const QString verse = QStringLiteral("<i>Om</i> <b>tat</b>");
    analyzer.enableTags(verse.toStdWString());
    // The known "<i>" disappears while "b" from the unknown tag stays as a word on both sides of
    // "tat".
    QCOMPARE(analyseReusing(analyzer, "E", verse), QStringList({"om", "b", "tat", "b"}));
    QCOMPARE(analyse(analyzer, "E", verse), QStringList({"om", "b", "tat", "b"}));

    analyzer.disableTags();
    QVERIFY(!analyzer.hasTagFilter());
    // The chain last saved has the filter in it and must be replaced again, the reverse of the
    // change tested above.
    QCOMPARE(analyseReusing(analyzer, "E", paragraph), QStringList({"p", "word", "p"}));
    QCOMPARE(analyse(analyzer, "E", paragraph), QStringList({"p", "word", "p"}));
}

void TestAnalysis::chainsByContentType_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("chain");
    QTest::addColumn<bool>("warned");

    // The codes 65 to 72 are the letters A to H. The odd ones, A, C, E and G, have a chain; the
    // even ones are valid types without one and must stay silent. 0, 64 and 73 are no content
    // types, the last two being the direct neighbours of the range, and give a warning.
    for (const char *language : {"en", "ru"}) {
        for (const int code : {65, 67, 69, 71})
            QTest::addRow("%s %c", language, code) << language << code << true << false;
        for (const int code : {66, 68, 70, 72})
            QTest::addRow("%s %c without chain", language, code) << language << code << false << false;
        for (const int code : {0, 64, 73})
            QTest::addRow("%s code %d", language, code) << language << code << false << true;
    }
}

void TestAnalysis::chainsByContentType()
{
    QFETCH(QString, language);
    QFETCH(int, code);
    QFETCH(bool, chain);
    QFETCH(bool, warned);

    const AnalyzerUnderTest analyzer = makeAnalyzer(language);
    const QString className = language == QLatin1String("en") ? "EnglishAnalyzer" : "RussianAnalyzer";
    // Both expectations have to be set before create() runs. An announced message that never comes
    // fails the test, and so does any warning in the rows that expect none.
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(className + "::create: Unknown content type"));
    else
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    // Starts empty, so that the check below can tell whether create() filled it in.
    Lucene::TokenizerPtr tokenizer;
    const Lucene::TokenStreamPtr stream = analyzer.create(tokenizer, ContentType(ContentType::Type(code)),
                                                          readerOf(QStringLiteral("Om tat sat")));
    QCOMPARE(bool(stream), chain);
    // Where there is no chain, the output must not hold a KestrovaTokenizer either.
    QCOMPARE(bool(boost::dynamic_pointer_cast<KestrovaTokenizer>(tokenizer)), chain);
    // The stream is null when no chain was built, so it is read in the other case alone.
    if (chain)
        QCOMPARE(termsOf(stream), QStringList({"om", "tat", "sat"}));
}

void TestAnalysis::reuseAcrossFields_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ru") << "ru";
}

// Runs different texts through one analyzer while switching fields, so that each saved chain comes
// back after others were used. A chain that kept its old text, or was handed to the wrong field,
// would give wrong terms.
void TestAnalysis::reuseAcrossFields()
{
    QFETCH(QString, language);

    struct Step
    {
        QString field;
        QString text;
        QStringList expected;
    };
    const bool english = language == QLatin1String("en");
    // The order matters: A, "sn" and the fields without a chain each come up at least twice, with
    // a different text when they return. The second step has to stay on field A, because the check
    // on the other thread uses its text and terms.
    const std::vector<Step> steps = english
        ? std::vector<Step>{
            {"bid", englishLine, {"mind", "restless", "turbulent", "obstinate", "very", "strong", "o", "kṛṣṇa"}},
            {"A", englishLine, {"mind", "restless", "turbulent", "obstinate", "very", "strong", "o", "krsna"}},
            {"bid", possessiveLine, {"śrīla", "prabhupāda", "books"}},
            {"sn", possessiveLine, {"Śrīla", "Prabhupāda's", "books"}},
            {"B", possessiveLine, {"śrīla", "prabhupāda", "books"}},
            {"A", possessiveLine, {"srila", "prabhupada", "s", "books"}},
            {"bid", englishLine, {"mind", "restless", "turbulent", "obstinate", "very", "strong", "o", "kṛṣṇa"}},
            {"sn", "Bg. 2.13", {"Bg.", "2.13"}},
        }
        : std::vector<Step>{
            {"bid", russianLine, {"йог", "обретёт", "пок", "ещё", "жив", "эт", "мир"}},
            {"A", russianLine, {"тако", "иог", "обретет", "поко", "жив", "эт", "мир"}},
            {"bid", privateUseLine, {"кр", "тма", "108", "имён"}},
            {"sn", privateUseLine,
             {QString::fromUtf16(u"Кр\uF11Dна"), QString::fromUtf16(u"\uF101тма\uF111"), "—", "108", "имён"}},
            {"B", privateUseLine, {"кр", "тма", "108", "имён"}},
            {"A", privateUseLine, {"кршна", "атма", "108", "им"}},
            {"bid", russianLine, {"йог", "обретёт", "пок", "ещё", "жив", "эт", "мир"}},
            {"sn", "Бг. 2.13", {"Бг.", "2.13"}},
        };

    const AnalyzerUnderTest analyzer = makeAnalyzer(language);
    // Each saved chain comes back every time; the fields without a chain of their own share the base
    // analyzer's single one.
    std::map<QString, Lucene::TokenStreamPtr> savedChains;
    for (const Step &step : steps) {
        const Lucene::TokenStreamPtr stream =
            analyzer.analyzer->reusableTokenStream(step.field.toStdWString(), readerOf(step.text));
        // A and "sn" have a chain each; "bid" and "B" are counted under the common key "base".
        const bool ownChain = step.field == QLatin1String("A") || step.field == QLatin1String("sn");
        // A key not seen before gives a null pointer, which the first stream fills. From then on
        // the comparison demands the same object.
        Lucene::TokenStreamPtr &saved = savedChains[ownChain ? step.field : QStringLiteral("base")];
        if (!saved)
            saved = stream;
        QVERIFY(stream == saved);
        // Draining the stream is more than a check: it finishes the chain before the next step
        // gives it another text.
        QCOMPARE(termsOf(stream), step.expected);
    }
    // Holding this pointer keeps the chain alive, so the address of the other thread's chain
    // cannot happen to be the same.
    const Lucene::TokenStreamPtr firstChain = savedChains["A"];

    // Another thread builds chains of its own.
    Lucene::TokenStreamPtr otherChain;
    // The lambda just collects results, and the comparisons follow on the test's own thread.
    QStringList otherTerms;
    kestrova::test::runOnOtherThread([&] {
        otherChain = analyzer.analyzer->reusableTokenStream(L"A", readerOf(steps[1].text));
        otherTerms = termsOf(otherChain);
    });
    // Analysis keeps state between tokens, so two threads sharing one chain would mix up their
    // texts.
    QVERIFY(otherChain != firstChain);
    QCOMPARE(otherTerms, steps[1].expected);
}

// The analyzer gets a single stop word in place of the defaults, which makes its terms differ from
// the clone's. In English, "mind" goes while "the" and "is" stay; the clone, back on the defaults,
// does the opposite.
void TestAnalysis::cloneKeepsOnlyVersion_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("stopWord");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ownTerms");
    QTest::addColumn<QStringList>("cloneTerms");

    QTest::newRow("en") << "en" << "EnglishAnalyzer" << "mind" << "The mind is restless"
                        << QStringList{"the", "is", "restless"} << QStringList{"mind", "restless"};
    // The stop words meet the terms without marks, before stemming.
    QTest::newRow("ru") << "ru" << "RussianAnalyzer" << "такои" << russianLine
                        << QStringList{"иог", "обретет", "поко", "ещ", "жив", "в", "эт", "мир"}
                        << QStringList{"тако", "иог", "обретет", "поко", "жив", "эт", "мир"};
}

void TestAnalysis::cloneKeepsOnlyVersion()
{
    QFETCH(QString, language);
    QFETCH(QString, className);
    QFETCH(QString, stopWord);
    QFETCH(QString, text);
    QFETCH(QStringList, ownTerms);
    QFETCH(QStringList, cloneTerms);

    const AnalyzerUnderTest analyzer = makeAnalyzer(language, {stopWord});
    QCOMPARE(analyse(analyzer, "A", text), ownTerms);
    // Enabled before cloning, so that the missing filter in the clone shows it is not copied.
    analyzer.enableTags(L"<p>Word</p>");

    const AnalyzerUnderTest copy =
        adapt(boost::dynamic_pointer_cast<Lucene::Analyzer>(analyzer.analyzer->clone()));
    // Has to come before the other checks on the copy, as adapt() yields a null analyzer for an
    // unexpected class.
    QVERIFY(copy.analyzer);
    QVERIFY(copy.analyzer != analyzer.analyzer);
    // Shows that the clone is of the derived class and not of a base class.
    QCOMPARE(QString::fromStdWString(copy.analyzer->getClassName()), className);
    QVERIFY(!copy.hasTagFilter());
    QCOMPARE(analyse(copy, "A", text), cloneTerms);
    // The tag names come through as words: the original's tag positions do not reach the clone's
    // chains.
    QCOMPARE(analyseReusing(copy, "E", "<p>Word</p>"), QStringList({"p", "word", "p"}));

    // When clone() is handed a target, it returns that object instead of making another.
    QVERIFY(analyzer.analyzer->clone(copy.analyzer) == copy.analyzer);
}

KESTROVA_TEST_MAIN(TestAnalysis)
#include "tst_analysis.moc"
