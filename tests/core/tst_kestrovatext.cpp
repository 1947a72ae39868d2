/*
 * Data-driven Qt Test cases check how text is turned into search keys, stripped of diacritics,
 * matched to a language and sorted in natural order. The setup slot runs first and fills the text
 * tables that the later slots rely on. Slots with a _data partner run once per row, fetching by
 * name the columns that the partner declared. A shared corpus of mixed English, Sanskrit and
 * Russian texts feeds the comparisons between languages, between string forms and between threads.
 * Expected values are exact, so a change to the letter mapping, the separators or the fallback
 * language shows up here as a failing row.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/NaturalSort.h"
#include "core/RemoveDiacritics.h"

#include <QLocale>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using Language = KestrovaConstants::Language;

// Test columns are stored through the Qt metatype system, which does not know this type by itself.
// The declaration has to stand outside any namespace and before the first addColumn that uses the
// type.
Q_DECLARE_METATYPE(std::u32string)

namespace {

// Both classes hold UTF-16 units, so the buffer is copied unit by unit without conversion. The
// length is passed because ICU does not promise a terminating zero. The result owns its copy and
// may outlive s.
QString fromUnicodeString(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Makes failure messages readable where glyphs look alike or have no font: Latin "a" gives U+0061
// and Cyrillic "а" gives U+0430.
QString codePoints(const QString &text)
{
    QStringList list;
    // Going through UCS-4 joins surrogate pairs, so an emoji prints as one entry such as U+1F600
    // and not as two halves. Four digits is only the minimum width.
    for (const char32_t c : text.toUcs4())
        list << QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper();
    return list.join(u' ');
}

// Mixed texts as the catalogue and the books hold them; the Russian ones carry Latin words too.
const std::vector<std::pair<Language, QString>> &corpus()
{
    // Built once on the first call and constant afterwards, so the worker threads can read it at
    // the same time without a lock.
    static const std::vector<std::pair<Language, QString>> texts = {
        {KestrovaConstants::English, QStringLiteral("Śrīmad-Bhāgavatam, Canto 1, Chapter 2.3")},
        {KestrovaConstants::English, QStringLiteral("Bhagavad-gītā As It Is — Kṛṣṇa speaks to Arjuna")},
        {KestrovaConstants::Sanskrit, QStringLiteral("dharma-kṣetre kuru-kṣetre samavetā yuyutsavaḥ")},
        {KestrovaConstants::Sanskrit, QStringLiteral("oṁ namo bhagavate vāsudevāya")},
        {KestrovaConstants::Russian, QStringLiteral("Шрӣмад-Бха̄гаватам, Песнь 1, Глава 2")},
        {KestrovaConstants::Russian, QStringLiteral("Ёжик и йогурт: «Бхагавад-гӣта̄ как она есть» (Bhagavad-gītā)")},
        {KestrovaConstants::Russian, QString::fromUtf16(u"Кр\uF11Dна \uF101тма\uF111 — 108 имён")},
        {KestrovaConstants::English, QStringLiteral("  --- !!! ")},
        {KestrovaConstants::English, QStringLiteral("x😀y 𝔄 z")},
    };
    return texts;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot and its _data partner are tied together by name alone, so they must be renamed together.
class TestKestrovaText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void normalizeText_data();
    void normalizeText();
    void normalizeTextIgnoresCompositionForm_data();
    void normalizeTextIgnoresCompositionForm();
    void sanskritAndEnglishAgree_data();
    void sanskritAndEnglishAgree();
    void unknownLanguageThrows_data();
    void unknownLanguageThrows();
    void nullInputStaysNull();

    void removeDiacriticsKeepsCaseAndPunctuation_data();
    void removeDiacriticsKeepsCaseAndPunctuation();
    void wideFormAgreesWithQStringForm_data();
    void wideFormAgreesWithQStringForm();
    void wideFormKeepsCharactersBeyondBmp_data();
    void wideFormKeepsCharactersBeyondBmp();

    void languageOfText_data();
    void languageOfText();
    void languageOfCharacter_data();
    void languageOfCharacter();

    void naturalSort_data();
    void naturalSort();
    void naturalSortOrdersAList();

    void normalisationFromManyThreads();
};

// A shared null string marks a missing language and is stored as SQL NULL; normalising it must not turn
// that shared marker into an empty string for the rest of the process.
void TestKestrovaText::nullInputStaysNull()
{
    // One object goes through every language and both functions, so a change made to it by any of
    // these calls is still visible in the last check.
    static const QString missing;
    for (KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        // isEmpty() holds for null and for empty strings alike, so the returned value may be
        // either.
        QVERIFY(KestrovaText::normalizeText(language, missing).isEmpty());
        QVERIFY(RemoveDiacritics::removeDiacritics(language, missing).isEmpty());
    }
    // Only isNull() tells a null string from an empty one; isEmpty() would pass even if the marker
    // had been changed.
    QVERIFY(missing.isNull());
}

// A failed check in this slot makes Qt Test skip all other slots, so none of them runs on
// half-filled tables.
void TestKestrovaText::initTestCase()
{
    // The program makes its interface language the default locale at start; the C locale of the test
    // environment has no collation (case and numeric mode would be ignored).
    QLocale::setDefault(QLocale(QLocale::Russian));

    // Several threads race for the first initialisation; the tables must come out filled exactly once
    // (init appends to the entity table, so a second run would double it).
    std::vector<std::unique_ptr<QThread>> threads;
    // All threads are created before the first one starts, which keeps the starts close together
    // and makes an overlap in the initialisation likely.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(QThread::create([] { KestrovaText::initTextTables(); }));
    for (auto &thread : threads)
        thread->start();
    // The wait comes before the size checks because the tables may still be growing until every
    // thread has ended. The limit is 30 seconds per thread.
    for (auto &thread : threads)
        QVERIFY(thread->wait(30000));
    // One more call after the race covers the plain repeated case; the sizes below must not change
    // through it either.
    KestrovaText::initTextTables();
    QVERIFY(KestrovaText::isInitialized());
    // A table that was appended to twice would hold 152 entries here.
    QCOMPARE(KestrovaText::m_htmlSpecialCharNames.size(), std::size_t(76));
    QCOMPARE(KestrovaText::m_htmlSpecialChars2.size(), std::size_t(76));
}

void TestKestrovaText::normalizeText_data()
{
    // Each row streams its values in the order of these columns, and the names must equal the
    // variable names in QFETCH.
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const Language en = KestrovaConstants::English;
    const Language ru = KestrovaConstants::Russian;
    // Covers the whole chain in one row: the outer spaces vanish, the hyphen, the dots and the
    // comma with its space each become one space, and the letters lose their marks and capitals.
    QTest::newRow("iast title with numbers") << en << QStringLiteral("  Śrīmad-Bhāgavatam, 1.2.3  ")
                                             << QStringLiteral("srimad bhagavatam 1 2 3");
    // A separator before the first letter must leave no space at the front of the key.
    QTest::newRow("leading dash") << en << QStringLiteral("- Gītā") << QStringLiteral("gita");
    // The four separators between the letters, space, two dashes and space, shrink to a single
    // space.
    QTest::newRow("run of separators") << en << QStringLiteral("a -- b") << QStringLiteral("a b");
    QTest::newRow("tabs and line feeds") << en << QStringLiteral("a\tb\r\nc") << QStringLiteral("a b c");
    QTest::newRow("dots below and tilde") << en << QStringLiteral("Kṛṣṇa jñāna ṛṣi")
                                          << QStringLiteral("krsna jnana rsi");
    // With nothing but separators no lone space may remain. The comparison treats null and empty
    // strings as equal, so either result passes.
    QTest::newRow("only punctuation") << en << QStringLiteral(" —…,;! ?« » ") << QString();
    QTest::newRow("empty") << en << QString() << QString();
    // The emoji takes two UTF-16 units but must still give one space.
    QTest::newRow("beyond bmp separates") << en << QStringLiteral("x😀y") << QStringLiteral("x y");
    QTest::newRow("cyrillic in english text") << en << QStringLiteral("Ёлка 10") << QStringLiteral("елка 10");
    // A spacing accent is a Diacritic character and stays.
    QTest::newRow("spacing accent kept") << en << QStringLiteral("don´t") << QStringLiteral("don´t");
    // The same U+F101 becomes a Cyrillic "а" under Russian, as the private-use row further down
    // shows; the mapping depends on the language.
    QTest::newRow("private use kept") << en << QString::fromUtf16(u"a\uF101b") << QString::fromUtf16(u"a\uF101b");

    // The combining mark U+0304 is dropped and the Cyrillic letter before it stays.
    QTest::newRow("combining macron") << ru << QString::fromUtf16(u"Бха\u0304гавата") << QStringLiteral("бхагавата");
    // Here the macron letter is the Latin U+0101 inside a Cyrillic word. It has to come out as
    // Cyrillic "а", or the key would look right and never match.
    QTest::newRow("latin a with macron") << ru << QString::fromUtf16(u"Бх\u0101гавата")
                                         << QStringLiteral("бхагавата");
    QTest::newRow("yo and short i") << ru << QStringLiteral("Ёлка, йога") << QStringLiteral("елка иога");
    QTest::newRow("upper yo") << ru << QStringLiteral("ЁЖИК") << QStringLiteral("ежик");
    QTest::newRow("cyrillic with macrons") << ru << QStringLiteral("Ӯ ӯ Ӣ ӣ") << QStringLiteral("у у и и");
    // Thirteen glyphs give thirteen letters, one each and in the same order: U+F101 gives "а",
    // U+F103 "д", and U+F105 and U+F107 both give "л". Different glyphs may share a letter, so the
    // mapping cannot be reversed.
    QTest::newRow("private-use glyphs") << ru
                                        << QString::fromUtf16(u"\uF101\uF103\uF105\uF107\uF109\uF10D\uF10F"
                                                              u"\uF111\uF113\uF115\uF119\uF11B\uF11D")
                                        << QStringLiteral("адллммнннртхш");
    // U+F10B lies between mapped glyphs but has no letter of its own, so it passes through
    // unchanged and does not act as a separator.
    QTest::newRow("unmapped private use kept") << ru << QString::fromUtf16(u"а\uF10Bб")
                                               << QString::fromUtf16(u"а\uF10Bб");
    // ICU's "ru_RU" transliterator turns Latin letters into Cyrillic ones.
    QTest::newRow("latin word in russian text") << ru << QStringLiteral("Кришна (Krishna)")
                                                << QStringLiteral("кришна крисхна");
    QTest::newRow("latin only in russian text") << ru << QStringLiteral("Hello, World!")
                                                << QStringLiteral("хелло уорлд");
    QTest::newRow("iast in russian text") << ru << QStringLiteral("Śrī Kṛṣṇa") << QStringLiteral("сри крсна");
}

void TestKestrovaText::normalizeText()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString actual = KestrovaText::normalizeText(language, text);
    // The message lists code points because a mismatch between Latin and Cyrillic look-alikes
    // would print as two identical strings.
    QVERIFY2(actual == expected, qPrintable(codePoints(actual) + QStringLiteral(" / ") + codePoints(expected)));
}

void TestKestrovaText::normalizeTextIgnoresCompositionForm_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    // Taking the languages from the list means that a newly added one is covered without a change
    // here.
    for (const Language language : KestrovaConstants::getAllLanguages()) {
        const QByteArray name = KestrovaConstants::languageToString(language).toLatin1();
        QTest::newRow(name + " iast") << language << QStringLiteral("Śrī Kṛṣṇa-jñāna ḥ ṁ ṅ ḍ ṭ ḷ ṝ āśrama yā");
        QTest::newRow(name + " cyrillic") << language << QStringLiteral("Ёлка йога ӣ ӯ Бха̄гавата ЙЁ");
    }
}

void TestKestrovaText::normalizeTextIgnoresCompositionForm()
{
    // Search keys of a book written with precomposed letters must match a query typed with combining marks.
    QFETCH(Language, language);
    QFETCH(QString, text);
    // Form C holds "ā" as the single U+0101, form D as "a" followed by U+0304. Cyrillic "а" with a
    // macron has no single code point, so it stays a pair in both forms.
    const QString composed = KestrovaText::normalizeText(language, text.normalized(QString::NormalizationForm_C));
    const QString decomposed = KestrovaText::normalizeText(language, text.normalized(QString::NormalizationForm_D));
    QCOMPARE(decomposed, composed);
    // Two empty keys would also compare equal, so this guards against a pass in which both texts
    // were lost.
    QVERIFY(!composed.isEmpty());
}

void TestKestrovaText::sanskritAndEnglishAgree_data()
{
    QTest::addColumn<QString>("text");
    // The language of the corpus entry is ignored on purpose: Russian texts go through both
    // Latin-script languages too.
    for (const auto &[language, text] : corpus())
        QTest::newRow(qPrintable(text)) << text;
}

void TestKestrovaText::sanskritAndEnglishAgree()
{
    QFETCH(QString, text);
    // Both languages must give the same key for any of these texts, so a key made under one can be
    // found under the other.
    QCOMPARE(KestrovaText::normalizeText(KestrovaConstants::Sanskrit, text),
             KestrovaText::normalizeText(KestrovaConstants::English, text));
}

void TestKestrovaText::unknownLanguageThrows_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid") << KestrovaConstants::InvalidLanguage << QStringLiteral("Gītā");
    // An empty text must not slip past the language check through an early return.
    QTest::newRow("invalid, empty text") << KestrovaConstants::InvalidLanguage << QString();
}

void TestKestrovaText::unknownLanguageThrows()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    const std::wstring wide = text.toStdWString();
    // Covers all four ways in: the normal form, and the diacritics removal with a returned string,
    // with an output parameter and with a wide buffer. The lambdas hold references to locals, so
    // they may run only inside this slot.
    const std::vector<std::function<void()>> calls = {
        [&] { KestrovaText::normalizeText(language, text); },
        [&] { RemoveDiacritics::removeDiacritics(language, text); },
        [&] {
            icu::UnicodeString result;
            RemoveDiacritics::removeDiacritics(result, language, text);
        },
        [&] { RemoveDiacritics::removeDiacritics(language, wide.c_str(), int(wide.size())); },
    };
    for (const auto &call : calls) {
        try {
            call();
            // Reached only when the call returned normally. An exception of another type is not
            // caught below and fails the slot as well.
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Unknown language"));
        }
    }
}

void TestKestrovaText::removeDiacriticsKeepsCaseAndPunctuation_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // In contrast to normalizeText, the leading spaces, the capitals and the punctuation all
    // survive; only the marks go.
    QTest::newRow("iast") << KestrovaConstants::English << QStringLiteral("  Śrī Kṛṣṇa, 1.2!")
                          << QStringLiteral("  Sri Krsna, 1.2!");
    QTest::newRow("sanskrit") << KestrovaConstants::Sanskrit << QStringLiteral("Ātmā") << QStringLiteral("Atma");
    QTest::newRow("russian") << KestrovaConstants::Russian << QStringLiteral("Ёлка, йога!")
                             << QStringLiteral("Елка, иога!");
    // Under Russian even plain Latin letters change script, and the capital is kept: "G" becomes
    // "Г".
    QTest::newRow("russian latin") << KestrovaConstants::Russian << QStringLiteral("Gita") << QStringLiteral("Гита");
    QTest::newRow("empty") << KestrovaConstants::Russian << QString() << QString();
}

void TestKestrovaText::removeDiacriticsKeepsCaseAndPunctuation()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(RemoveDiacritics::removeDiacritics(language, text), expected);
    // The output string starts with old content to prove that the call replaces it and does not
    // append.
    icu::UnicodeString result(u"left over from before");
    RemoveDiacritics::removeDiacritics(result, language, text);
    QCOMPARE(fromUnicodeString(result), expected);
}

void TestKestrovaText::wideFormAgreesWithQStringForm_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("text");
    for (const auto &[language, text] : corpus()) {
        // Each text is paired with every language and not just its own, since the two forms must
        // agree even on text in the wrong script.
        for (const Language other : KestrovaConstants::getAllLanguages())
            QTest::addRow("%s: %s", qPrintable(KestrovaConstants::languageToString(other)), qPrintable(text))
                << other << text;
        Q_UNUSED(language);
    }
}

void TestKestrovaText::wideFormAgreesWithQStringForm()
{
    QFETCH(Language, language);
    QFETCH(QString, text);
    // Where wchar_t has 32 bits, an emoji is one element here but two units in the QString, so the
    // two calls receive input of different lengths for the same text.
    const std::wstring wide = text.toStdWString();
    const icu::UnicodeString fromWide = RemoveDiacritics::removeDiacritics(language, wide.c_str(), int(wide.size()));
    QCOMPARE(fromUnicodeString(fromWide), RemoveDiacritics::removeDiacritics(language, text));
}

void TestKestrovaText::wideFormKeepsCharactersBeyondBmp_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<std::u32string>("text");
    QTest::addColumn<QString>("expected");
    for (const Language language : KestrovaConstants::getAllLanguages()) {
        const QByteArray name = KestrovaConstants::languageToString(language).toLatin1();
        // Cut to 16 bits these would be U+F101 (a Cyrillic "а" for Russian) and U+F600 (a private-use letter).
        QTest::newRow(name + " U+1F101") << language << std::u32string(U"\U0001F101")
                                         << QString::fromUcs4(U"\U0001F101");
        QTest::newRow(name + " emoji") << language << std::u32string(U"\U0001F600")
                                       << QString::fromUcs4(U"\U0001F600");
        // 0x110000 is one above the last code point, 0x10FFFF. It cannot be written as a character
        // literal, so the string is built from a count and a value; the result must be the
        // replacement character U+FFFD.
        QTest::newRow(name + " not a code point") << language << std::u32string(1, char32_t(0x110000))
                                                  << QString(QChar(0xFFFD));
        // With a signed 32-bit wchar_t this value arrives as -1, so a check against the upper
        // bound alone would let it through.
        QTest::newRow(name + " negative") << language << std::u32string(1, char32_t(0xFFFFFFFF))
                                          << QString(QChar(0xFFFD));
    }
    QTest::newRow("null buffer") << KestrovaConstants::Russian << std::u32string() << QString();
}

void TestKestrovaText::wideFormKeepsCharactersBeyondBmp()
{
    QFETCH(Language, language);
    QFETCH(std::u32string, text);
    QFETCH(QString, expected);
    // Copies one element per code point without any conversion, so the invalid values reach the
    // function unchanged. This needs a wchar_t of 32 bits.
    const std::wstring wide(text.begin(), text.end());
    // c_str() of an empty string is never null, so the null buffer has to be passed explicitly,
    // together with length 0.
    const icu::UnicodeString result
        = RemoveDiacritics::removeDiacritics(language, wide.empty() ? nullptr : wide.c_str(), int(wide.size()));
    QCOMPARE(codePoints(fromUnicodeString(result)), codePoints(expected));

    // The null-buffer row ends here, as it has no character to put between letters.
    if (wide.empty())
        return;
    // With letters around it the character is still one separator of the normal form, never a letter.
    const std::wstring framed = L"ab" + wide + L"cd";
    const QString normalForm
        = KestrovaText::normalizeText(language, fromUnicodeString(RemoveDiacritics::removeDiacritics(
                                                    language, framed.c_str(), int(framed.size()))));
    // English gives "ab cd": five units with the space at index 2. Russian gives Cyrillic letters
    // instead, so only the length and the space are checked.
    QVERIFY2(normalForm.size() == 5 && normalForm.at(2) == u' ', qPrintable(codePoints(normalForm)));
}

void TestKestrovaText::languageOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Language>("expected");
    // Digits do not decide the language; the search goes on to the first letter that does.
    QTest::newRow("digits then cyrillic") << QStringLiteral("123 Гита") << KestrovaConstants::Russian;
    // The quotation mark is skipped and "G" decides, although a Cyrillic letter follows later.
    QTest::newRow("first letter latin") << QStringLiteral("«Gita» и") << KestrovaConstants::English;
    // Without any deciding letter the answer falls back to English, and the same holds for empty
    // text.
    QTest::newRow("digits only") << QStringLiteral("123") << KestrovaConstants::English;
    QTest::newRow("empty") << QString() << KestrovaConstants::English;
    // "ā" counts for neither language, so "Г" decides. With no Cyrillic after it, as in the next
    // row, the fallback applies.
    QTest::newRow("iast letter is no ascii letter") << QStringLiteral("ā Гита") << KestrovaConstants::Russian;
    QTest::newRow("iast only") << QStringLiteral("āī") << KestrovaConstants::English;
    QTest::newRow("cyrillic supplement") << QString(QChar(0x0512)) << KestrovaConstants::Russian;
    QTest::newRow("cyrillic extended-c") << QString(QChar(0x1C80)) << KestrovaConstants::Russian;
    QTest::newRow("cyrillic extended-a") << QString(QChar(0x2DE0)) << KestrovaConstants::Russian;
    QTest::newRow("cyrillic extended-b") << QString(QChar(0xA69F)) << KestrovaConstants::Russian;
    // U+0531 lies just beyond the Cyrillic supplement, which ends at U+052F.
    QTest::newRow("armenian is not cyrillic") << QString(QChar(0x0531)) << KestrovaConstants::English;
}

void TestKestrovaText::languageOfText()
{
    QFETCH(QString, text);
    QFETCH(Language, expected);
    QCOMPARE(KestrovaText::getLanguage(text), expected);
}

void TestKestrovaText::languageOfCharacter_data()
{
    // The code is held as a plain number so that a row can carry a value above 16 bits.
    QTest::addColumn<uint>("character");
    QTest::addColumn<Language>("expected");
    QTest::newRow("u with macron") << 0x04EFu << KestrovaConstants::Russian;
    // A single character has no fallback: a digit gives InvalidLanguage here, while a text made of
    // digits gives English.
    QTest::newRow("digit") << uint('5') << KestrovaConstants::InvalidLanguage;
    QTest::newRow("latin") << uint('z') << KestrovaConstants::English;
    QTest::newRow("latin upper") << uint('A') << KestrovaConstants::English;
    // This and the following rows test both sides of the range limits, where an off-by-one would
    // show: 0x03FF is outside and 0x0400 inside.
    QTest::newRow("before cyrillic") << 0x03FFu << KestrovaConstants::InvalidLanguage;
    QTest::newRow("first cyrillic") << 0x0400u << KestrovaConstants::Russian;
    QTest::newRow("last supplement") << 0x052Fu << KestrovaConstants::Russian;
    QTest::newRow("after supplement") << 0x0530u << KestrovaConstants::InvalidLanguage;
    QTest::newRow("last extended-c") << 0x1C8Fu << KestrovaConstants::Russian;
    QTest::newRow("after extended-c") << 0x1C90u << KestrovaConstants::InvalidLanguage;
    QTest::newRow("first extended-b") << 0xA640u << KestrovaConstants::Russian;
    QTest::newRow("after extended-b") << 0xA6A0u << KestrovaConstants::InvalidLanguage;
    QTest::newRow("iast") << 0x0101u << KestrovaConstants::InvalidLanguage;
    // Beyond 16 bits: 0x10410 would be U+0410 (Cyrillic А) if cut.
    QTest::newRow("beyond bmp") << 0x10410u << KestrovaConstants::InvalidLanguage;
}

void TestKestrovaText::languageOfCharacter()
{
    QFETCH(uint, character);
    QFETCH(Language, expected);
    QCOMPARE(KestrovaText::getLanguage(static_cast<wchar_t>(character)), expected);
}

void TestKestrovaText::naturalSort_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // Only the sign of the comparison is fixed; its size is not part of the contract.
    QTest::addColumn<int>("sign");
    // Compared as plain text "10" would come before "9", and the capital would matter too.
    QTest::newRow("numbers by value, case ignored") << QStringLiteral("Том 9") << QStringLiteral("том 10") << -1;
    QTest::newRow("chapters") << QStringLiteral("Глава 2") << QStringLiteral("Глава 10") << -1;
    QTest::newRow("reversed") << QStringLiteral("Глава 10") << QStringLiteral("Глава 2") << 1;
    // Strings that differ only in case count as equal, so their order in a sorted list depends on
    // the sort being stable.
    QTest::newRow("case only") << QStringLiteral("abc") << QStringLiteral("ABC") << 0;
    QTest::newRow("cyrillic case only") << QStringLiteral("гита") << QStringLiteral("ГИТА") << 0;
    QTest::newRow("inner number") << QStringLiteral("a2b") << QStringLiteral("a10b") << -1;
    // The second letter decides, "a" before "h", so the numbers are never weighed.
    QTest::newRow("letters first") << QStringLiteral("Canto 1") << QStringLiteral("Chapter 1") << -1;
}

void TestKestrovaText::naturalSort()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // Reduces any result to -1, 0 or 1: for 7 it is 1 - 0, for -3 it is 0 - 1.
    const auto signOf = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(signOf(NaturalSort::compare(a, b)), sign);
    // Equal strings must give false, because the standard sort functions require a strict
    // ordering.
    QCOMPARE(NaturalSort::lessThan(a, b), sign < 0);
    // Each thread has a collator of its own; a fresh one must order the same way.
    int otherThread = 0;
    // The result is read right after this call, so the helper must not return before the lambda
    // has finished.
    kestrova::test::runOnOtherThread([&] { otherThread = NaturalSort::compare(a, b); });
    QCOMPARE(signOf(otherThread), sign);
}

void TestKestrovaText::naturalSortOrdersAList()
{
    QStringList titles = {QStringLiteral("Том 10"), QStringLiteral("том 2"), QStringLiteral("Том 1"),
                          QStringLiteral("том 100"), QStringLiteral("Том 9")};
    // Upper and lower case are mixed so that a case-sensitive order, which would group the titles
    // by their first letter, gives a different list.
    std::stable_sort(titles.begin(), titles.end(), NaturalSort::lessThan);
    QCOMPARE(titles, QStringList({QStringLiteral("Том 1"), QStringLiteral("том 2"), QStringLiteral("Том 9"),
                                  QStringLiteral("Том 10"), QStringLiteral("том 100")}));
}

void TestKestrovaText::normalisationFromManyThreads()
{
    // Every thread makes its own transliterators; results must not depend on which thread asks or on
    // what other threads do at the same time.
    std::vector<QString> expected;
    // The reference results come from this thread alone, before any worker starts, and share their
    // index with the corpus. The workers only read them.
    for (const auto &[language, text] : corpus())
        expected.push_back(KestrovaText::normalizeText(language, text));

    // Workers just count, and the checks run on the main thread after the join. Atomics keep
    // counts from being lost when several threads add at once.
    std::atomic_int mismatches = 0;
    std::atomic_int failures = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    // Eight threads with 200 rounds over nine texts make 14,400 calls.
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it before the threads run. The other
        // locals are captured by reference and have to outlive the threads.
        threads.emplace_back(QThread::create([&, t] {
            try {
                for (int round = 0; round < 200; ++round) {
                    for (std::size_t i = 0; i < corpus().size(); ++i) {
                        // Threads walk the corpus from different places so they hit different languages at once.
                        const std::size_t k = (i + std::size_t(t)) % corpus().size();
                        // For example, thread 3 at i = 7 takes entry 10 % 9 = 1.
                        const auto &[language, text] = corpus()[k];
                        if (KestrovaText::normalizeText(language, text) != expected[k])
                            ++mismatches;
                    }
                }
            } catch (...) {
                // An exception that left the thread function would end the whole process, so it is
                // counted here instead.
                ++failures;
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));
    // Checked first because an exception ends the remaining rounds of its thread, which makes the
    // mismatch count incomplete.
    QCOMPARE(failures.load(), 0);
    QCOMPARE(mismatches.load(), 0);
}

// The test class is defined in a source file, so the generated meta-object code is included after
// it, where the full class is known.
KESTROVA_TEST_MAIN(TestKestrovaText)
#include "tst_kestrovatext.moc"
