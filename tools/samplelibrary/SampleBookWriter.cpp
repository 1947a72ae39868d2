/*
 * Turns a book plan into the book's XML archive, and into the records that reading the archive is
 * expected to give. sections() lays out the tree, languageText() fills it for one language, and
 * write() and records() both start from these two: the first writes XML through bookXml(), the
 * second fills the program's own objects. Random streams are derived from the plan's seed per
 * purpose, and the order of draws inside a stream is part of the result: one more draw changes
 * what follows it. The constructor gathers the leaves of the catalogue's books first, as links may
 * lead to any book.
 */
#include "SampleBookWriter.h"

#include "SampleRandom.h"
#include "SampleSanskrit.h"
#include "SampleVocabulary.h"
#include "SampleZip.h"

#include "core/BookEntity.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "update/WordByWordLinker.h"
#include "update/WordByWordParser.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Section = SampleBookWriter::Section;
using Kind = SampleBookWriter::Section::Kind;

// Keeps the streams of the languages apart: the result goes into derive() with the plan's seed,
// for the book and again for each section. Anything but ru and st shares 20, so a further language
// would need a number of its own to get draws that differ from those of en.
quint64 languageSalt(const QString &language)
{
    return language == QLatin1String("ru") ? 21 : language == QLatin1String("st") ? 22 : 20;
}

// Moves each decimal digit to the Devanagari block, where zero is U+0966: 12 becomes U+0967
// U+0968. A minus sign would be shifted as well, so the number must not be negative.
QString devanagariNumber(int number)
{
    QString text = QString::number(number);
    for (QChar &c : text)
        c = QChar(0x0966 + (c.unicode() - '0'));
    return text;
}

// Twelve digits, four fixed and eight drawn, then the ISBN-13 check digit: the digits are weighted
// 1, 3, 1, 3 and so on, and the last one lifts the sum to a multiple of ten. With eight zeros
// drawn the sum is 9 + 21 + 8 + 15 = 53 and the check digit 7, which gives 978-5-0000-0000-7.
QString isbn(SampleRandom &random)
{
    QString digits = QStringLiteral("9785");
    for (int i = 0; i < 8; ++i)
        digits += QChar('0' + int(random.below(10)));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits.at(i).unicode() - '0') * (i % 2 ? 3 : 1);
    // The outer remainder is for a sum that already ends in 0: 10 - 0 would otherwise give 10,
    // which is no digit.
    digits += QChar('0' + (10 - sum % 10) % 10);
    return digits.left(3) + QLatin1Char('-') + digits.mid(3, 1) + QLatin1Char('-') + digits.mid(4, 4) + QLatin1Char('-')
         + digits.mid(8, 4) + QLatin1Char('-') + digits.mid(12);
}

// Names of sections and their parts, per language.
QString sectionName(const Section &section, const QString &language)
{
    const bool ru = language == QLatin1String("ru");
    const bool st = language == QLatin1String("st");
    switch (section.kind) {
    case Kind::Preface:
        return ru ? QStringLiteral("Предисловие") : st ? QString::fromUtf8("Prastāvanā") : QStringLiteral("Preface");
    case Kind::Canto:
        return (ru ? QStringLiteral("Песнь %1") : st ? QStringLiteral("Skandhaḥ %1") : QStringLiteral("Canto %1")).arg(section.canto);
    case Kind::Chapter:
        return (ru ? QStringLiteral("Глава %1") : st ? QString::fromUtf8("Adhyāyaḥ %1") : QStringLiteral("Chapter %1")).arg(section.chapter);
    case Kind::ArticlePart:
        return (ru ? QStringLiteral("Часть %1") : st ? QString::fromUtf8("Bhāgaḥ %1") : QStringLiteral("Part %1")).arg(section.chapter);
    case Kind::ArticleLeaf:
        return (ru ? QStringLiteral("Раздел %1.%2") : st ? QString::fromUtf8("Khaṇḍaḥ %1.%2") : QStringLiteral("Section %1.%2"))
            .arg(section.chapter)
            .arg(section.verse);
    case Kind::Verse:
        break;
    }
    // verseEnd is 0 for a single verse. Verse 2 with verseEnd 4 is named Texts 2–4, verse 5 alone
    // Text 5.
    if (section.verseEnd > 0) {
        const QString range = QStringLiteral("%1–%2").arg(section.verse).arg(section.verseEnd);
        return (ru ? QStringLiteral("Тексты %1") : st ? QString::fromUtf8("Ślokāḥ %1") : QStringLiteral("Texts %1")).arg(range);
    }
    return (ru ? QStringLiteral("Текст %1") : st ? QString::fromUtf8("Ślokaḥ %1") : QStringLiteral("Text %1")).arg(section.verse);
}

// A verse: four quarters of Sanskrit words.
QStringList verseLines(SampleRandom &random)
{
    // Sanskrit whatever the book's language, and always two lines, which languageText() reads as
    // at(0) and at(1). A line takes 6 to 9 picks, and now and then a pick is a phrase instead of a
    // single word.
    const SampleVocabulary &sanskrit = SampleVocabulary::forLanguage(QStringLiteral("st"));
    QStringList lines;
    for (int line = 0; line < 2; ++line) {
        QStringList words;
        const int count = random.range(6, 9);
        for (int i = 0; i < count; ++i)
            words.append(random.chance(0.02) ? random.pick(sanskrit.phrases()) : sanskrit.word(random));
        lines.append(words.join(QLatin1Char(' ')));
    }
    return lines;
}

// The character references the generator writes, and what each stands for once the import has decoded
// it. Kept apart from the import's own table so that a reader that decodes wrongly shows up as a
// difference between the archive and the records.
struct Reference
{
    QStringView written;
    QStringView decoded;
};
// A reference that the code below starts to write needs a row here, or records() would leave it as
// written. The order of rows is free: each one ends in its only semicolon, so none is the
// beginning of another.
constexpr Reference references[] = {
    {u"&mdash;", u"\u2014"}, {u"&#8212;", u"\u2014"}, {u"&#x2014;", u"\u2014"}, {u"&ndash;", u"\u2013"},
    {u"&#8211;", u"\u2013"}, {u"&lsquo;", u"\u2018"}, {u"&rsquo;", u"\u2019"},  {u"&#x2019;", u"\u2019"},
    {u"&laquo;", u"\u00AB"}, {u"&raquo;", u"\u00BB"}, {u"&#171;", u"\u00AB"},   {u"&#187;", u"\u00BB"},
    {u"&hellip;", u"\u2026"}, {u"&#8230;", u"\u2026"}, {u"&nbsp;", u"\u00A0"},  {u"&amp;", u"&"},
};

// A text as the import stores it after decoding the character references that the generator writes.
QString decodeReferences(const QString &text)
{
    qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at < 0)
        return text;
    // Copies the text in runs: copied marks the end of what has been taken over, at the ampersand
    // under test, and next where the search goes on. In "a &mdash; b" the match at 2 appends "a "
    // and the dash and sets copied and next to 9; no ampersand follows, so the rest, " b", is
    // added after the loop.
    QString decoded;
    decoded.reserve(text.size());
    qsizetype copied = 0;
    while (at >= 0) {
        // What a reference decodes to is never read again: "&amp;amp;" leaves "&amp;".
        qsizetype next = at + 1;
        const QStringView rest = QStringView(text).mid(at);
        // An ampersand that starts none of the known references is passed over and stays in the
        // text, since copied does not move.
        for (const Reference &reference : references) {
            if (rest.startsWith(reference.written)) {
                decoded.append(QStringView(text).mid(copied, at - copied)).append(reference.decoded);
                copied = next = at + reference.written.size();
                break;
            }
        }
        at = text.indexOf(QLatin1Char('&'), next);
    }
    decoded.append(QStringView(text).mid(copied));
    return decoded;
}

// A section without sections below it: one that has a text of its own to read.
bool isLeaf(const Section &section)
{
    return section.kind == Kind::Preface || section.kind == Kind::Verse || section.kind == Kind::ArticleLeaf;
}

QString pickOf(SampleRandom &random, std::initializer_list<const char16_t *> choices)
{
    return QString::fromUtf16(*(choices.begin() + random.below(quint32(choices.size()))));
}

// Dresses plain generated text the way real book texts are dressed: words in markup, ordinary links,
// footnotes and character references. One dresser per part, so that footnotes are numbered within it;
// it draws from its own random stream, so the words themselves stay what they were without it.
class Dresser
{
public:
    // Keeps references to the stream and to both vocabularies, so the stream must outlive the
    // dresser. Word notes of st books come from the English vocabulary, like the glosses in
    // wordByWord().
    Dresser(SampleRandom &random, const QString &language, const QStringList &names, const QString &linkBase)
        : m_random(random)
        , m_language(language)
        , m_vocabulary(SampleVocabulary::forLanguage(language))
        , m_glossVocabulary(SampleVocabulary::forLanguage(language == QLatin1String("st") ? QStringLiteral("en") : language))
        , m_names(names)
        , m_linkBase(linkBase)
    {
    }

    QStringList prose(const QStringList &paragraphs)
    {
        QStringList dressed;
        for (const QString &paragraph : paragraphs)
            dressed.append(prose(paragraph));
        return dressed;
    }

    // A "<p>...</p>" paragraph of the vocabulary's prose; only the words between its own tags are touched.
    QString prose(const QString &paragraph)
    {
        const QLatin1String open("<p>");
        const QLatin1String close("</p>");
        // Text that does not start and end with the paragraph tags comes back untouched and costs
        // no draw.
        if (!paragraph.startsWith(open) || !paragraph.endsWith(close))
            return paragraph;
        // Split at single spaces and joined by them again at the end, so a paragraph in which
        // nothing is dressed comes back letter for letter.
        QStringList tokens = paragraph.mid(open.size(), paragraph.size() - open.size() - close.size()).split(QLatin1Char(' '));
        // Holds positions in tokens, not words. A token counts when it is all letters once its
        // closing punctuation is off: "soul," does, "&mdash;" does not, so tokens with references
        // from decorate() are not dressed again.
        QList<int> words;
        for (int i = 0; i < tokens.size(); ++i) {
            if (isPlainWord(core(tokens.at(i))))
                words.append(i);
        }
        // Each word is dressed once at most: markup inside markup is not what the texts carry.
        const auto take = [&]() { return words.isEmpty() ? -1 : words.takeAt(int(m_random.below(quint32(words.size())))); };
        // A position of -1 means the words have run out and nothing is wrapped. The markup closes
        // before the punctuation, so the comma of "soul," stays outside the tags.
        const auto wrap = [&](int i, const QString &before, const QString &after) {
            if (i >= 0)
                tokens[i] = before + core(tokens.at(i)) + after + tail(tokens.at(i));
        };
        if (m_random.chance(0.3)) {
            for (int n = m_random.range(1, 2); n > 0; --n)
                wrap(take(), QStringLiteral("<i>"), QStringLiteral("</i>"));
        }
        if (m_random.chance(0.12))
            wrap(take(), QStringLiteral("<b>"), QStringLiteral("</b>"));
        // The markup is drawn before the word it dresses, one draw a statement: the order of two draws in
        // one call is the compiler's choice, and the same seed must give the same library whatever compiled it.
        if (m_random.chance(0.12)) {
            const QString span = QStringLiteral("<span class=\"%1\">").arg(pickOf(m_random, {u"term", u"name", u"accent"}));
            wrap(take(), span, QStringLiteral("</span>"));
        }
        if (m_random.chance(0.06)) {
            const QString anchor = QStringLiteral("<a href=\"%1\">").arg(link());
            wrap(take(), anchor, QStringLiteral("</a>"));
        }
        if (m_random.chance(0.07)) {
            const QString note = footnote();
            wrap(take(), QString(), note);
        }
        // The whole token is handed over, since reference() places a dash after the punctuation
        // but other references before it. It also needs to know whether a token follows, as a dash
        // or an ampersand is only written between two words.
        if (m_random.chance(0.15)) {
            const int i = take();
            if (i >= 0)
                tokens[i] = reference(tokens.at(i), i + 1 < tokens.size());
        }
        return open + tokens.join(QLatin1Char(' ')) + close;
    }

    // A Sanskrit word of a word-by-word text: only markup that every notation removes before it reads
    // the word, since the word becomes a search address.
    QString word(const QString &word)
    {
        // One draw decides and is made for every word: about 4 in 100 come out in italics, 2 in a
        // span, the rest bare.
        const double roll = m_random.real();
        if (roll < 0.04)
            return QStringLiteral("<i>") + word + QStringLiteral("</i>");
        if (roll < 0.06)
            return QStringLiteral("<span class=\"sanskrit\">") + word + QStringLiteral("</span>");
        return word;
    }

    // The translation of one word: any markup, since a translation is carried over as it stands.
    QString gloss(const QString &gloss)
    {
        QString text = gloss;
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        // Only a gloss of several words can take an ampersand, in place of its first space; a
        // single word skips the draw altogether.
        if (space > 0 && m_random.chance(0.04))
            text.replace(space, 1, QStringLiteral(" &amp; "));
        // The references end in a semicolon, the mark that also parts the pairs. records()
        // therefore decodes them before a parser reads the text.
        if (m_language == QLatin1String("en") && m_random.chance(0.02))
            text += pickOf(m_random, {u"&rsquo;s", u"&#x2019;s"});
        // Shares of one draw: 5 in 100 italic, 3 bold, 3 in a span, 2 linked, 87 as they are.
        const double roll = m_random.real();
        if (roll < 0.05)
            return QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (roll < 0.08)
            return QStringLiteral("<b>") + text + QStringLiteral("</b>");
        if (roll < 0.11)
            return QStringLiteral("<span class=\"gloss\">") + text + QStringLiteral("</span>");
        if (roll < 0.13)
            return QStringLiteral("<a href=\"%1\">").arg(link()) + text + QStringLiteral("</a>");
        return text;
    }

    // A note a word-by-word text may end with; no dash or semicolon in it, as those would be taken for pairs.
    QString wordNote()
    {
        return QStringLiteral(". <i>Word note:</i> ") + m_glossVocabulary.sentence(m_random, {}, 4, 10);
    }

    SampleRandom &random() { return m_random; }

private:
    // core() and tail() split a token before its closing run of . , ? and !, and put together they
    // give the token back: "soul?!" is "soul" and "?!". A token of punctuation alone has an empty
    // core.
    static QString core(const QString &token)
    {
        qsizetype end = token.size();
        while (end > 0 && QStringView(u".,?!").contains(token.at(end - 1)))
            --end;
        return token.left(end);
    }
    static QString tail(const QString &token) { return token.mid(core(token).size()); }
    // Combining marks pass, as a letter with a diacritic may be written as two characters. Digits,
    // hyphens, quotation marks and references fail, and so does an empty text.
    static bool isPlainWord(const QString &text)
    {
        if (text.isEmpty())
            return false;
        for (const QChar c : text) {
            if (!c.isLetter() && !c.isMark())
                return false;
        }
        return true;
    }

    QString link() { return m_linkBase + QStringLiteral("#%1").arg(m_random.range(1, 40)); }

    // A footnote as the reader shows it: its number in the text, its content in an attribute. The content
    // is plain prose, which holds no quotation mark that could end the attribute.
    QString footnote()
    {
        const int number = ++m_footnotes;
        QString content = m_vocabulary.sentence(m_random, m_names, 3, 10);
        if (m_random.chance(0.2)) {
            const qsizetype space = content.indexOf(QLatin1Char(' '));
            if (space > 0)
                content.replace(space, 1, QStringLiteral(" &amp; "));
        }
        // The number fills both places marked %1. The content is put in last, so nothing after it
        // can replace a place marker it might hold.
        return QStringLiteral("<span class=\"footnote\" data-footnote-number=\"%1\" data-footnote-content=\"%2\">%1</span>")
            .arg(number)
            .arg(content);
    }

    // A character reference next to a word. Every one decodes to a character that is plain text in
    // HTML; an ampersand is always followed by a space, so that it cannot start another reference.
    QString reference(const QString &token, bool wordFollows)
    {
        // A following token allows an ampersand, if no punctuation stands between, or a dash after
        // the punctuation; otherwise the word gets the language's own apostrophe or quotation
        // marks. For "soul," with a word after it and a draw of 0.2, the comma rules out the
        // ampersand and the second test adds a dash, as in "soul, &mdash;".
        const QString word = core(token);
        const QString rest = tail(token);
        const double roll = m_random.real();
        if (wordFollows && rest.isEmpty() && roll < 0.3)
            return word + QStringLiteral(" &amp;");
        if (wordFollows && roll < 0.6)
            return word + rest + QLatin1Char(' ') + pickOf(m_random, {u"&mdash;", u"&#8212;", u"&#x2014;"});
        if (m_language == QLatin1String("en"))
            return word + pickOf(m_random, {u"&rsquo;s", u"&#x2019;s"}) + rest;
        if (m_language == QLatin1String("ru")) {
            // One draw for both marks, so that a numeric opening quotation mark never meets a
            // named closing one.
            const bool numeric = m_random.chance(0.5);
            return (numeric ? QStringLiteral("&#171;") : QStringLiteral("&laquo;")) + word
                 + (numeric ? QStringLiteral("&#187;") : QStringLiteral("&raquo;")) + rest;
        }
        return QStringLiteral("&lsquo;") + word + QStringLiteral("&rsquo;") + rest;
    }

    SampleRandom &m_random;
    QString m_language;
    const SampleVocabulary &m_vocabulary;
    const SampleVocabulary &m_glossVocabulary;
    QStringList m_names;
    QString m_linkBase;
    int m_footnotes = 0;
};

// Word, separator, translation per pair; `separators` holds each pair's own separator.
QString joinPairs(const QStringList &words, const QStringList &glosses, const QStringList &separators, const QString &joiner)
{
    QStringList pairs;
    for (int i = 0; i < words.size(); ++i)
        pairs.append(words.at(i) + separators.at(i) + glosses.at(i));
    return pairs.join(joiner);
}

// The word-by-word text of the verse words, mostly as "word — gloss; word — gloss", now and then in one
// of the other notations and dash forms the program's parsers accept: parenthesised words, hyphens and
// en dashes, tight, spaced or (repaired by the parser) half-spaced, double hyphens, dashes written as
// character references, and texts that only the one-dash parser takes. The forms are drawn from the
// dresser's stream, so the words and glosses are those of the plain notations.
QString wordByWord(SampleRandom &random, Dresser &dresser, const QStringList &verseWords, const QString &language)
{
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language == QLatin1String("st") ? QStringLiteral("en") : language);
    // Takes the first twelve different words in the order of the verse; repeats and later words
    // get no gloss.
    QStringList words;
    for (const QString &word : verseWords) {
        if (!words.contains(word))
            words.append(word);
        if (words.size() >= 12)
            break;
    }
    // Glosses of one to three picks, drawn from the text stream before any dressing, so they are
    // the same whatever markup or notation follows.
    QStringList glosses;
    for (int i = 0; i < words.size(); ++i) {
        QStringList gloss;
        const int count = random.range(1, 3);
        for (int g = 0; g < count; ++g)
            gloss.append(vocabulary.commonWord(random));
        glosses.append(gloss.join(QLatin1Char(' ')));
    }
    // Dressed only after the duplicates are out, as the same word in different markup would not be
    // seen as equal.
    for (QString &word : words)
        word = dresser.word(word);
    for (QString &gloss : glosses)
        gloss = dresser.gloss(gloss);

    SampleRandom &form = dresser.random();
    const int count = int(words.size());
    const auto every = [count](const QString &separator) { return QStringList(count, separator); };
    // One pair of the text with the space on one side of its dash lost; never the only spaced pair.
    const auto halfSpaced = [&](QStringList separators, QChar dash) {
        // With the em dash "word — gloss" turns into "word— gloss" or "word —gloss". A text of
        // fewer than two pairs keeps its separators as they are.
        const int pair = count < 2 ? -1 : int(form.below(quint32(count)));
        if (pair >= 0)
            separators[pair] = form.chance(0.5) ? QString(dash) + QLatin1Char(' ') : QLatin1Char(' ') + QString(dash);
        return separators;
    };
    const QString em = QString::fromUtf8(" — ");
    const QString en = QString::fromUtf8(" – ");
    const QString semicolon = QStringLiteral("; ");

    // Two draws from two streams: roll picks the family of notations and is the last draw here on
    // the text stream, variant picks the form within it from the dresser's. Of 100 texts about 84
    // use em dashes, 4 en dashes, 3 hyphens or tight dashes, 5 words in parentheses and 4 the
    // forms for the one-dash parser.
    const double roll = random.real();
    const double variant = form.real();
    if (roll < 0.84 || count < 2) {
        // With a single pair only the spaced em dash is used, as character or reference; a roll
        // for another family is overridden here.
        if (count < 2)
            return joinPairs(words, glosses, every(variant < 0.1 ? QStringLiteral(" &mdash; ") : em), semicolon);
        // Out of 100 of these texts about 8 and 5 write the dash as a reference, 6 lose a space, 5
        // have a no-break space, 4 end in a semicolon, 2 in a note, and 70 are plain.
        if (variant < 0.08)
            return joinPairs(words, glosses, every(QStringLiteral(" &mdash; ")), semicolon);
        if (variant < 0.13)
            return joinPairs(words, glosses, every(QStringLiteral(" &#8212; ")), semicolon);
        if (variant < 0.19)
            return joinPairs(words, glosses, halfSpaced(every(em), QChar(0x2014)), semicolon);
        if (variant < 0.24) {
            // A no-break space before the dash, which the parser turns into a plain one.
            QStringList separators = every(em);
            separators[int(form.below(quint32(count)))] = QString::fromUtf8("&nbsp;— ");
            return joinPairs(words, glosses, separators, semicolon);
        }
        if (variant < 0.28)
            return joinPairs(words, glosses, every(em), semicolon) + QLatin1Char(';');
        if (variant < 0.30)
            return joinPairs(words, glosses, every(em), semicolon) + dresser.wordNote();
        return joinPairs(words, glosses, every(em), semicolon);
    }
    if (roll < 0.88) {
        if (variant < 0.15)
            return joinPairs(words, glosses, every(QStringLiteral(" &ndash; ")), semicolon);
        if (variant < 0.25)
            return joinPairs(words, glosses, every(QStringLiteral(" &#8211; ")), semicolon);
        if (variant < 0.4)
            return joinPairs(words, glosses, halfSpaced(every(en), QChar(0x2013)), semicolon);
        return joinPairs(words, glosses, every(en), semicolon);
    }
    if (roll < 0.91) {
        // Within one text each pair has the same form here, except where halfSpaced() changes one.
        // The single and double hyphen at the top and the two dashes at the end are tight.
        if (variant < 0.3)
            return joinPairs(words, glosses, every(QStringLiteral("-")), semicolon);
        if (variant < 0.5)
            return joinPairs(words, glosses, every(QStringLiteral("--")), semicolon);
        if (variant < 0.7)
            return joinPairs(words, glosses, every(QStringLiteral(" - ")), semicolon);
        if (variant < 0.8)
            return joinPairs(words, glosses, halfSpaced(every(QStringLiteral(" - ")), QLatin1Char('-')), semicolon);
        if (variant < 0.9)
            return joinPairs(words, glosses, every(QString::fromUtf8("—")), semicolon);
        return joinPairs(words, glosses, every(QString::fromUtf8("–")), semicolon);
    }
    if (roll < 0.96) {
        // The brackets go round the word with its markup, and the pairs are parted by commas, in
        // one text of five with a line break after each comma. The last separator, " --", has a
        // space on its left only.
        QStringList parenthesised;
        for (const QString &word : std::as_const(words))
            parenthesised.append(QLatin1Char('(') + word + QLatin1Char(')'));
        const QString separator = variant < 0.6 ? em : variant < 0.75 ? en : variant < 0.85 ? QStringLiteral(" - ") : QStringLiteral(" --");
        return joinPairs(parenthesised, glosses, every(separator), form.chance(0.2) ? QStringLiteral(",\n") : QStringLiteral(", "));
    }
    // Texts that only the one-dash parser takes: a single pair, or dashes the other notations refuse to mix.
    if (variant < 0.4)
        return words.first() + em + glosses.first();
    if (variant < 0.55)
        return words.first() + em + glosses.first() + QLatin1Char(';');
    if (variant < 0.8) {
        // Pair 0 gets an em dash, pair 1 an en dash, and so on in turn; count is at least 2 here,
        // so both kinds occur.
        QStringList separators;
        for (int i = 0; i < count; ++i)
            separators.append(i % 2 ? en : em);
        return joinPairs(words, glosses, separators, semicolon);
    }
    // A tight em dash among spaced ones, which no space can be restored to.
    QStringList separators = every(em);
    separators[0] = QString::fromUtf8("—");
    return joinPairs(words, glosses, separators, semicolon);
}

// Character references that the book reader decodes, sprinkled into prose.
QString decorate(SampleRandom &random, const QString &text, const QString &language)
{
    // Draws from the text stream, not from the dresser's, so a change here changes the words that
    // follow. The addition is a quoted phrase in ru, and elsewhere a dash with a phrase or a
    // no-break space with an ellipsis.
    if (!random.chance(0.15))
        return text;
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language);
    if (language == QLatin1String("ru"))
        return text + QStringLiteral(" &laquo;") + random.pick(vocabulary.phrases()) + QStringLiteral("&raquo;.");
    if (random.chance(0.5))
        return text + QStringLiteral(" &mdash; ") + random.pick(vocabulary.phrases()) + QLatin1Char('.');
    return text + QStringLiteral("&nbsp;&#8230;");
}

// "<p>...</p>" paragraphs of 120 to 900 characters until `budget` characters are written, so that
// the reader's cutting at "<p>" after 501 characters has work to do.
QStringList paragraphs(SampleRandom &random, const QString &language, const QStringList &names, int budget)
{
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language);
    QStringList list;
    // Tags count towards the length, 7 characters a paragraph. The test comes after writing, so
    // even a budget of 0 gives one paragraph, and the last may overshoot: with 300, paragraphs of
    // 250 and 500 characters give 750.
    qsizetype length = 0;
    do {
        list.append(QStringLiteral("<p>") + decorate(random, vocabulary.paragraph(random, names, random.range(120, 900)), language)
                    + QStringLiteral("</p>"));
        length += list.last().size();
    } while (length < budget);
    return list;
}

// Builds one XML document in memory. Plain values go through text() and number(), where the stream
// writer escapes them; book texts go through rich(), which keeps them as they are. finish() ends
// the document and must come last.
class XmlOut
{
public:
    XmlOut() : m_buffer(&m_bytes), m_writer(&m_buffer)
    {
        m_buffer.open(QIODevice::WriteOnly);
        m_writer.writeStartDocument();
        m_writer.writeCharacters(QStringLiteral("\n"));
    }
    QXmlStreamWriter &writer() { return m_writer; }
    void start(const QString &name) { m_writer.writeStartElement(name); }
    void end(bool newline = false)
    {
        m_writer.writeEndElement();
        if (newline)
            m_writer.writeCharacters(QStringLiteral("\n"));
    }
    void text(const QString &name, const QString &value) { m_writer.writeTextElement(name, value); }
    void number(const QString &name, qint64 value) { m_writer.writeTextElement(name, QString::number(value)); }
    // In a CDATA section tags and references pass through the XML reader unread, so "&mdash;"
    // reaches the importer as written. Attributes can only be added between the start tag and the
    // content.
    void rich(const QString &name, const QString &value, const QList<QPair<QString, QString>> &attributes = {})
    {
        m_writer.writeStartElement(name);
        for (const auto &[attribute, attributeValue] : attributes)
            m_writer.writeAttribute(attribute, attributeValue);
        m_writer.writeCDATA(value);
        m_writer.writeEndElement();
    }
    void list(const QString &name, const QList<int> &values)
    {
        m_writer.writeStartElement(name);
        for (int value : values)
            m_writer.writeTextElement(QStringLiteral("item"), QString::number(value));
        m_writer.writeEndElement();
    }
    QByteArray finish()
    {
        m_writer.writeEndDocument();
        m_buffer.close();
        return m_bytes;
    }

private:
    // Each member works on the one before it, the buffer on the bytes and the writer on the
    // buffer, so the order of declaration is the order in which they must be built.
    QByteArray m_bytes;
    QBuffer m_buffer;
    QXmlStreamWriter m_writer;
};

} // namespace

SampleBookWriter::SampleBookWriter(const SampleCatalogue &catalogue, const SampleLibraryOptions &options)
    : m_options(options)
{
    for (const QString &language : SampleCatalogue::languages())
        m_names.insert(language, catalogue.recurringNames(language));
    for (const SamplePerson &person : catalogue.persons())
        m_personSlugs.insert(person.id, person.slug);
    // Runs sections() for every plan and keeps only the leaves, since links lead nowhere else. The
    // books stay in catalogue order, which crossReference() uses to find the next one.
    for (const SampleBookPlan &plan : catalogue.plans()) {
        LinkTarget target;
        target.bookId = plan.book.id;
        target.slug = plan.book.slug;
        target.languages = plan.book.languages;
        target.names = plan.names;
        for (const Section &section : sections(plan)) {
            if (isLeaf(section))
                target.leaves.append(section);
        }
        m_linkTargetIndex.insert(plan.book.id, int(m_linkTargets.size()));
        m_linkTargets.append(target);
    }
}

std::optional<SampleCrossReference> SampleBookWriter::crossReference(const SampleBookPlan &plan,
                                                                     const QList<Section> &tree, int index) const
{
    const Section &section = tree.at(index);
    const auto own = m_linkTargetIndex.constFind(plan.book.id);
    if (!isLeaf(section) || own == m_linkTargetIndex.cend())
        return std::nullopt;
    // The search needs no end test: the section at index is a leaf, so a leaf is found there at
    // the latest.
    int firstLeaf = 0;
    while (!isLeaf(tree.at(firstLeaf)))
        ++firstLeaf;
    // A stream of its own: the texts stay what they were, and the links can be listed without writing them.
    SampleRandom random(SampleRandom::derive(plan.seed, 37, quint64(index)));
    // The first leaf of a book links to the next book of the catalogue, and the last book to the
    // first: with three books 0 leads to 1, 1 to 2 and 2 to 0. Where there are two books or more,
    // each is thus linked to at least once. Other leaves link in about 4 of 100 cases, to any
    // book, their own included.
    int target = 0;
    if (index == firstLeaf)
        target = (own.value() + 1) % int(m_linkTargets.size());
    else if (random.chance(0.04))
        target = int(random.below(quint32(m_linkTargets.size())));
    else
        return std::nullopt;
    const LinkTarget &book = m_linkTargets.at(target);
    int leaf = int(random.below(quint32(book.leaves.size())));
    // A link to the section it stands in would lead nowhere.
    if (book.bookId == plan.book.id && book.leaves.at(leaf).code == section.code) {
        // A book with a single leaf has no other place to lead to; otherwise the next leaf is
        // taken, and after the last the first.
        if (book.leaves.size() == 1)
            return std::nullopt;
        leaf = (leaf + 1) % int(book.leaves.size());
    }
    SampleCrossReference reference;
    reference.bookId = plan.book.id;
    reference.sectionCode = section.code;
    reference.targetBookId = book.bookId;
    reference.targetBookSlug = book.slug;
    reference.targetSectionCode = book.leaves.at(leaf).code;
    reference.targetSectionSlug = book.leaves.at(leaf).slug;
    return reference;
}

QList<SampleCrossReference> SampleBookWriter::crossReferences(const SampleBookPlan &plan) const
{
    // Asks crossReference() as languageText() does, so the list agrees with the links in the
    // texts. No language is involved: a link stands in the same section in each of the book's
    // languages.
    const QList<Section> tree = sections(plan);
    QList<SampleCrossReference> references;
    for (int i = 0; i < tree.size(); ++i) {
        if (const std::optional<SampleCrossReference> reference = crossReference(plan, tree, i))
            references.append(*reference);
    }
    return references;
}

QString SampleBookWriter::crossReferenceParagraph(const SampleCrossReference &reference, const QString &language) const
{
    const LinkTarget &book = m_linkTargets.at(m_linkTargetIndex.value(reference.targetBookId));
    // Named as the book is named in the text's language, or in its own first language when it has not this one.
    const QString shown = book.languages.contains(language) ? language : book.languages.first();
    // The target's name and section follow this choice, while the lead below follows the text: a
    // ru text that points to a book without ru opens with Russian words and goes on with a name in
    // that book's first language.
    QString sectionText;
    for (const Section &leaf : book.leaves) {
        if (leaf.code == reference.targetSectionCode)
            sectionText = sectionName(leaf, shown);
    }
    const QString lead = language == QLatin1String("ru")   ? QStringLiteral("См. также")
                         : language == QLatin1String("st") ? QString::fromUtf8("Tulanā")
                                                           : QStringLiteral("See also");
    // The two data attributes hold slugs, not numbers. All four values go into one arg() call,
    // which replaces the markers in one pass, so a percent sign in a book's name is left alone.
    return QStringLiteral("<p>%1 <a class=\"link-to-poem\" data-book-id=\"%2\" data-poem-id=\"%3\">%4</a>.</p>")
        .arg(lead, reference.targetBookSlug, reference.targetSectionSlug,
             book.names.value(shown) + QStringLiteral(", ") + sectionText);
}

QList<SampleBookWriter::Section> SampleBookWriter::sections(const SampleBookPlan &plan)
{
    // Codes carry the book id in front: a section code is the key of its language's section table, so
    // it must differ between books.
    SampleRandom random(SampleRandom::derive(plan.seed, 1));
    const QString prefix = QString::number(plan.book.id);
    QList<Section> list;
    // One counter numbers the tree as nested sets: open() gives left on the way in, close() gives
    // right on the way out. A chapter with two leaves gets 1 and 6, its leaves 2 and 3, and 4 and
    // 5, so whatever lies below a section has its numbers between the section's two.
    int counter = 1;
    auto open = [&](Section section, const QString &parentCode, int depth) {
        section.parentCode = parentCode;
        section.depth = depth;
        section.left = counter++;
        list.append(section);
        // An index and not a reference, because appending the children may move the list's
        // elements.
        return int(list.size() - 1);
    };
    auto close = [&](int index) { list[index].right = counter++; };
    // Leaves of one chapter; the second leaf of the first chapter is always a range so every book has one.
    auto leaves = [&](const QString &parentCode, const QString &slugPrefix, int depth, int canto, int chapter, bool firstChapter) {
        const int count = random.range(plan.leafMin, plan.leafMax);
        int verse = 1;
        for (int leaf = 0; leaf < count; ++leaf) {
            Section section;
            section.canto = canto;
            section.chapter = chapter;
            section.verse = verse;
            if (plan.isArticle) {
                section.kind = Kind::ArticleLeaf;
                section.code = parentCode + QLatin1Char('.') + QString::number(verse);
                section.slug = slugPrefix + QStringLiteral("-section-%1").arg(verse);
                ++verse;
            } else {
                section.kind = Kind::Verse;
                const bool range = (firstChapter && leaf == 1) || random.chance(0.15);
                const int span = range ? random.range(2, 3) : 1;
                // Example in book 17, chapter 1, with two levels: at verse 2 a span of 3 gives
                // verseEnd 4, the code 17.1.2-4 and the slug text-1-2-to-4, and the next leaf
                // starts at verse 5.
                section.verseEnd = range ? verse + span - 1 : 0;
                const QString number = range ? QStringLiteral("%1-%2").arg(verse).arg(section.verseEnd) : QString::number(verse);
                section.code = parentCode + QLatin1Char('.') + number;
                section.slug = QStringLiteral("text-") + slugPrefix + QLatin1Char('-')
                             + (range ? QStringLiteral("%1-to-%2").arg(verse).arg(section.verseEnd) : QString::number(verse));
                verse += span;
            }
            // Closed at once, as a leaf has nothing below it: right is left + 1.
            close(open(section, parentCode, depth));
        }
    };

    if (plan.preface) {
        Section preface;
        preface.kind = Kind::Preface;
        preface.code = prefix + QStringLiteral(".0");
        preface.slug = QStringLiteral("preface");
        close(open(preface, QString(), 0));
    }
    for (int top = 1; top <= plan.topCount; ++top) {
        Section section;
        section.code = prefix + QLatin1Char('.') + QString::number(top);
        if (plan.threeLevels) {
            section.kind = Kind::Canto;
            section.canto = top;
            section.slug = QStringLiteral("canto-%1").arg(top);
            const int canto = open(section, QString(), 0);
            const int chapters = random.range(plan.middleMin, plan.middleMax);
            for (int chapterNumber = 1; chapterNumber <= chapters; ++chapterNumber) {
                Section chapter;
                chapter.kind = Kind::Chapter;
                chapter.canto = top;
                chapter.chapter = chapterNumber;
                chapter.code = section.code + QLatin1Char('.') + QString::number(chapterNumber);
                chapter.slug = QStringLiteral("canto-%1-chapter-%2").arg(top).arg(chapterNumber);
                const int chapterIndex = open(chapter, section.code, 1);
                leaves(chapter.code, QStringLiteral("%1-%2").arg(top).arg(chapterNumber), 2, top, chapterNumber,
                       top == 1 && chapterNumber == 1);
                close(chapterIndex);
            }
            // Closed only after its last chapter, or its right would not enclose theirs.
            close(canto);
        } else {
            section.kind = plan.isArticle ? Kind::ArticlePart : Kind::Chapter;
            section.chapter = top;
            section.slug = QStringLiteral("%1-%2").arg(plan.isArticle ? QStringLiteral("part") : QStringLiteral("chapter")).arg(top);
            const int chapter = open(section, QString(), 0);
            leaves(section.code, QString::number(top), 1, 0, top, top == 1);
            close(chapter);
        }
    }
    return list;
}

SampleBookResult SampleBookWriter::write(const SampleBookPlan &plan) const
{
    SampleBookResult result;
    result.bookId = plan.book.id;
    const QList<Section> tree = sections(plan);
    QList<SampleZip::Entry> entries;
    entries.append({QStringLiteral("base.xml"), baseXml(plan)});
    for (const QString &language : plan.book.languages) {
        // bookXml() adds to this count through a reference, so it starts at 0 for each language
        // and is read only after the call.
        qint64 characters = 0;
        entries.append({QStringLiteral("book_%1.xml").arg(language), bookXml(languageText(plan, language, tree), tree, characters)});
        result.sections.insert(language, int(tree.size()));
        result.characters.insert(language, characters);
    }
    result.archive = SampleZip::create(entries);
    return result;
}

QByteArray SampleBookWriter::baseXml(const SampleBookPlan &plan) const
{
    XmlOut xml;
    xml.start(QStringLiteral("data"));
    xml.number(QStringLiteral("id"), plan.book.id);
    xml.number(QStringLiteral("archi_book_id"), plan.archiBookId);
    xml.text(QStringLiteral("is_article"), plan.isArticle ? QStringLiteral("true") : QStringLiteral("false"));
    xml.text(QStringLiteral("slug"), plan.book.slug);
    xml.text(QStringLiteral("name"), plan.book.name);
    // The service's address becomes part of the archive, so a library made under another address
    // differs from this one even with the same seed.
    xml.text(QStringLiteral("cover"), m_options.baseUrl + plan.coverPath);
    xml.list(QStringLiteral("authors"), plan.authors);
    xml.list(QStringLiteral("commentators"), plan.commentators);
    xml.list(QStringLiteral("categories"), plan.categories);
    xml.writer().writeStartElement(QStringLiteral("languages"));
    for (const QString &language : plan.book.languages)
        xml.text(QStringLiteral("item"), language);
    xml.writer().writeEndElement();
    xml.list(QStringLiteral("related_books"), plan.relatedBooks);
    xml.list(QStringLiteral("other_publications"), plan.otherPublications);
    xml.end(true);
    return xml.finish();
}


// The random draws come in the order the book file is written in, so the archive stays what it was
// before the texts were kept apart from their XML.
SampleBookWriter::LanguageText SampleBookWriter::languageText(const SampleBookPlan &plan, const QString &language,
                                                              const QList<Section> &tree) const
{
    // Depends on the plan, the language, the tree and what the constructor stored, so write() and
    // records() can each call it and get the same texts.
    const SampleVocabulary &vocabulary = SampleVocabulary::forLanguage(language);
    const QStringList names = m_names.value(language);
    SampleRandom random(SampleRandom::derive(plan.seed, languageSalt(language)));
    LanguageText book;
    book.language = language;
    book.name = plan.names.value(language);
    // What the plan lacks for this language stays unset, and bookXml() then leaves the element
    // out.
    if (plan.shortNames.contains(language))
        book.shortName = plan.shortNames.value(language);
    if (plan.coverPaths.contains(language))
        book.cover = m_options.baseUrl + plan.coverPaths.value(language);
    book.annotation = paragraphs(random, language, names, 300).join(QString());
    if (random.chance(0.25))
        book.searchMacrosSection = QStringLiteral("<p>") + vocabulary.sentence(random, names, 4, 8) + QStringLiteral("</p>");
    if (random.chance(0.8))
        book.isbn = isbn(random);
    book.parentTranslatorId = plan.parentTranslator.value(language);
    book.translatorId = plan.translator.value(language);
    book.editorId = plan.editor.value(language);
    book.publisherId = plan.publisher.value(language);
    book.publishingYear = random.range(1965, 2023);
    book.pagesCount = random.range(40, 1200);
    book.bookCopies = random.chance(0.3) ? 0 : random.range(1000, 50000);
    const int files = random.chance(0.5) ? random.range(1, 2) : 0;
    for (int f = 1; f <= files; ++f) {
        DownloadFile file;
        file.extension = f == 1 ? QStringLiteral("pdf") : QStringLiteral("epub");
        file.file = QStringLiteral("%1/storage/files/%2-%3.%4").arg(m_options.baseUrl).arg(plan.book.id).arg(language, file.extension);
        file.name = file.extension.toUpper();
        file.size = random.range(100000, 40000000);
        file.order = f;
        book.downloadFiles.append(file);
    }

    int leafCount = 0;
    for (const Section &section : tree) {
        // The preface is not counted, though it is a leaf too: its text of twice the budget comes
        // on top of the target.
        if (section.kind == Kind::Verse || section.kind == Kind::ArticleLeaf)
            ++leafCount;
        // Names and titles get one entry per section, so position i in either list is position i
        // in the tree. A verse has an empty title and costs no draw for one.
        book.sectionNames.append(sectionName(section, language));
        book.sectionTitles.append(section.kind == Kind::Verse ? QString() : vocabulary.title(random, random.range(2, 5)));
    }

    // 90000 characters over 60 leaves give 1500 each. The max() keeps a tree without such leaves
    // from dividing by zero.
    const int leafBudget = plan.targetCharacters / std::max(1, leafCount);
    // The first verse of a book carries every entity type, so that even a tiny library has them all.
    int showcase = -1;
    // Stays -1 for a tree without verses, and then no index matches it.
    for (int i = 0; i < tree.size() && showcase < 0; ++i) {
        if (tree.at(i).kind == Kind::Verse)
            showcase = i;
    }
    // Commentaries are signed by one of the book's authors or commentators, by the slug the catalogue
    // knows them by.
    QStringList signers;
    // A person who is both author and commentator enters once, and an id without a known slug is
    // passed over; if none is left, the commentaries go unsigned.
    for (const int id : plan.authors + plan.commentators) {
        const QString slug = m_personSlugs.value(id);
        if (!slug.isEmpty() && !signers.contains(slug))
            signers.append(slug);
    }
    auto one = [](const QString &text) { return QStringList{text}; };
    for (int i = 0; i < tree.size(); ++i) {
        const Section &section = tree.at(i);
        // Each section has its own pair of streams, text for the words and dressing, derived from
        // the same seed, for markup and attributes. More draws in one section thus leave the
        // others as they were, and new markup leaves the words alone.
        const quint64 sectionSeed = SampleRandom::derive(plan.seed, languageSalt(language), quint64(i));
        SampleRandom text(sectionSeed);
        SampleRandom dressing(SampleRandom::derive(sectionSeed, 31));
        // The dresser shares the dressing stream with the attribute draws below, so the order of
        // dressing calls and attribute draws matters.
        Dresser dress(dressing, language, names,
                      QStringLiteral("https://example.org/%1/%2").arg(plan.book.slug, section.slug));
        const auto prose = [&dress](const QString &element, const QStringList &list) {
            return Entity{element, dress.prose(list), {}};
        };
        QList<Entity> entities;
        switch (section.kind) {
        case Kind::Preface:
            entities.append(prose(QStringLiteral("text"), paragraphs(text, language, names, 2 * leafBudget)));
            if (dressing.chance(0.5))
                entities.last().attributes.append({QStringLiteral("id"), section.slug});
            break;
        case Kind::Canto:
            if (text.chance(0.5))
                entities.append(prose(QStringLiteral("unallocated"), paragraphs(text, language, names, 200)));
            break;
        case Kind::Chapter:
        case Kind::ArticlePart:
            // An introduction of a quarter of a leaf's budget, but never asked for less than 200
            // characters: a budget of 1500 gives 375, one of 400 gives 200.
            entities.append(prose(QStringLiteral("text"), paragraphs(text, language, names, std::max(200, leafBudget / 4))));
            break;
        case Kind::ArticleLeaf:
            entities.append(prose(QStringLiteral("text"), paragraphs(text, language, names, leafBudget)));
            if (text.chance(0.2))
                entities.append(prose(QStringLiteral("comment"), paragraphs(text, language, names, leafBudget / 4)));
            break;
        case Kind::Verse: {
            // The verse is the same in every language; only what explains it differs.
            SampleRandom verseRandom(SampleRandom::derive(plan.seed, 2, quint64(i)));
            QStringList iast;
            QStringList devanagari;
            QStringList words;
            // A range writes out each of its verses: 2 to 4 is three verses of text in one
            // section, each ending in its own number.
            const int last = section.verseEnd > 0 ? section.verseEnd : section.verse;
            for (int number = section.verse; number <= last; ++number) {
                const QStringList lines = verseLines(verseRandom);
                iast.append(lines.join(QStringLiteral("<br>")));
                // The script is converted from the transliterated lines, so the two elements show
                // the same verse. A single danda closes the first line; the second ends with the
                // number between double dandas, as in ॥२॥ for verse 2.
                devanagari.append(SampleSanskrit::toDevanagari(lines.at(0)) + QString::fromUtf8(" ।<br>")
                                  + SampleSanskrit::toDevanagari(lines.at(1)) + QString::fromUtf8(" ॥") + devanagariNumber(number)
                                  + QString::fromUtf8("॥"));
                for (const QString &line : lines)
                    words += line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
            entities.append({QStringLiteral("sanskrit"), one(devanagari.join(QStringLiteral("<br><br>"))), {}});
            if (dressing.chance(0.3))
                entities.last().attributes.append({QStringLiteral("lang"), QStringLiteral("sa-Deva")});
            entities.append({QStringLiteral("diacritic"), one(iast.join(QStringLiteral("<br><br>"))), {}});
            // A namespaced attribute, which the import stores under its local name.
            if (dressing.chance(0.2))
                entities.last().attributes.append({QStringLiteral("xml:lang"), QStringLiteral("sa-Latn")});
            entities.append({QStringLiteral("word-by-word"), one(wordByWord(text, dress, words, language)), {}});
            entities.append(prose(QStringLiteral("literary"),
                                  one(QStringLiteral("<p>") + vocabulary.paragraph(text, names, text.range(80, 300)) + QStringLiteral("</p>"))));
            // The commentary is asked for the leaf's budget less 700 characters, but for at least
            // 300: a budget of 1500 gives 800, one of 900 gives 300.
            const int commentBudget = std::max(300, leafBudget - 700);
            // The chance is tested first, so that the showcase verse makes the same draw as the
            // others. The commentary then comes in two halves round a quoted verse and its
            // translation.
            if (text.chance(0.25) || i == showcase) {
                entities.append(prose(QStringLiteral("comment"), paragraphs(text, language, names, commentBudget / 2)));
                // Drawn from the language's own stream, so unlike the verse itself the quote
                // differs between languages.
                const QStringList quote = verseLines(text);
                entities.append({QStringLiteral("quote-sanskrit"), one(quote.join(QStringLiteral("<br>"))), {}});
                if (dressing.chance(0.4))
                    entities.last().attributes.append({QStringLiteral("source"), plan.book.slug});
                entities.append(prose(QStringLiteral("quote-sanskrit-translate"),
                                      one(QStringLiteral("<p>") + vocabulary.sentence(text, names, 8, 20) + QStringLiteral("</p>"))));
                entities.append(prose(QStringLiteral("comment"), paragraphs(text, language, names, commentBudget / 2)));
            } else {
                entities.append(prose(QStringLiteral("comment"), paragraphs(text, language, names, commentBudget)));
            }
            if (text.chance(0.1) || i == showcase) {
                entities.append(prose(QStringLiteral("comment-plus"), paragraphs(text, language, names, 300)));
                // Now and then unsigned, as some commentaries are; the reader labels those as plain ones.
                if (!signers.isEmpty() && dressing.chance(0.85))
                    entities.last().attributes.append({QStringLiteral("author-id"), dressing.pick(signers)});
            }
            if (text.chance(0.05) || i == showcase)
                entities.append(prose(QStringLiteral("unallocated"), paragraphs(text, language, names, 150)));
            break;
        }
        }
        // Where the reader meets it: under the commentary of a verse, in the text of a preface or an article.
        if (const std::optional<SampleCrossReference> reference = crossReference(plan, tree, i)) {
            // Only the first such element gets the link, the first half where a commentary is
            // split. It is added after the dressing, so no markup is put inside it and no draw is
            // spent on it. Each leaf has a text or a comment, so a link that crossReferences()
            // lists is also written.
            for (Entity &entity : entities) {
                if (entity.element == QLatin1String("comment") || entity.element == QLatin1String("text")) {
                    entity.paragraphs.append(crossReferenceParagraph(*reference, language));
                    break;
                }
            }
        }
        // A verse has no title, so its part is headed by its name, such as Text 5.
        book.texts.append({section.code, section.kind == Kind::Verse ? book.sectionNames.at(i) : book.sectionTitles.at(i),
                           entities});
    }
    return book;
}

// Makes no draws: whatever varies between books is settled in languageText(), which lets records()
// describe the same book without reading the XML. characters grows by the joined entity texts,
// tags and references included, but not by titles or properties.
QByteArray SampleBookWriter::bookXml(const LanguageText &book, const QList<Section> &tree, qint64 &characters)
{
    XmlOut xml;
    xml.start(QStringLiteral("data"));
    xml.writer().writeCharacters(QStringLiteral("\n"));

    xml.start(QStringLiteral("properties"));
    xml.text(QStringLiteral("name"), book.name);
    if (book.shortName)
        xml.text(QStringLiteral("short_name"), *book.shortName);
    xml.text(QStringLiteral("language"), book.language);
    if (book.cover)
        xml.text(QStringLiteral("cover"), *book.cover);
    xml.rich(QStringLiteral("annotation"), book.annotation);
    if (book.searchMacrosSection)
        xml.rich(QStringLiteral("search_macros_section"), *book.searchMacrosSection);
    if (book.isbn)
        xml.text(QStringLiteral("ISBN"), *book.isbn);
    xml.number(QStringLiteral("parent_translator_id"), book.parentTranslatorId);
    xml.number(QStringLiteral("translator_id"), book.translatorId);
    xml.number(QStringLiteral("editor_id"), book.editorId);
    xml.number(QStringLiteral("publisher_id"), book.publisherId);
    xml.number(QStringLiteral("publishing_year"), book.publishingYear);
    xml.number(QStringLiteral("pages_count"), book.pagesCount);
    xml.number(QStringLiteral("book_copies"), book.bookCopies);
    if (!book.downloadFiles.isEmpty()) {
        xml.start(QStringLiteral("download_files"));
        for (const DownloadFile &file : book.downloadFiles) {
            xml.start(QStringLiteral("file"));
            xml.text(QStringLiteral("file"), file.file);
            xml.text(QStringLiteral("name"), file.name);
            xml.text(QStringLiteral("extension"), file.extension);
            xml.number(QStringLiteral("size"), file.size);
            xml.number(QStringLiteral("order"), file.order);
            xml.end();
        }
        xml.end();
    }
    xml.end(true);

    xml.start(QStringLiteral("content"));
    xml.writer().writeCharacters(QStringLiteral("\n"));
    xml.start(QStringLiteral("sections"));
    xml.writer().writeCharacters(QStringLiteral("\n"));
    for (int i = 0; i < tree.size(); ++i) {
        const Section &section = tree.at(i);
        xml.start(QStringLiteral("section"));
        xml.text(QStringLiteral("code"), section.code);
        // Top sections have no parent, and for them the element is left out, not written empty.
        if (!section.parentCode.isEmpty())
            xml.text(QStringLiteral("parent_code"), section.parentCode);
        xml.number(QStringLiteral("left"), section.left);
        xml.number(QStringLiteral("right"), section.right);
        xml.number(QStringLiteral("depth"), section.depth);
        // The index counts from 1 in tree order; records() must number in the same way.
        xml.number(QStringLiteral("index"), i + 1);
        xml.text(QStringLiteral("slug"), section.slug);
        xml.text(QStringLiteral("name"), book.sectionNames.at(i));
        if (section.kind != Kind::Verse)
            xml.text(QStringLiteral("title"), book.sectionTitles.at(i));
        xml.number(QStringLiteral("number_code_section"), section.canto);
        xml.number(QStringLiteral("number_code_chapter"), section.chapter);
        // Only verses fill the poem number: the leaves of an article are counted in the same field
        // but write 0. The next element holds the last verse of a range, so verses 2 to 4 give 2
        // here and 4 there, and a single verse gives 0 there.
        xml.number(QStringLiteral("number_code_poem"), section.kind == Kind::Verse ? section.verse : 0);
        xml.number(QStringLiteral("number_other_poems"), section.verseEnd);
        xml.end(true);
    }
    xml.end(true);

    xml.start(QStringLiteral("parts"));
    xml.writer().writeCharacters(QStringLiteral("\n"));
    for (const SectionText &text : book.texts) {
        xml.start(QStringLiteral("part"));
        xml.text(QStringLiteral("section-code"), text.sectionCode);
        xml.rich(QStringLiteral("title"), text.title);
        for (const Entity &entity : text.entities) {
            // Joined without a separator, so only the paragraph tags still show where one ends.
            const QString joined = entity.paragraphs.join(QString());
            xml.rich(entity.element, joined, entity.attributes);
            characters += joined.size();
        }
        xml.end(true);
    }
    xml.end(true);
    xml.end(true);
    xml.end(true);
    return xml.finish();
}

// Builds the expected records from the same tree and texts as write(), not by reading the archive,
// so a difference from imported records points to the writing or the reading of the XML. A change
// to an element or number in baseXml() or bookXml() has to be repeated here.
SampleBookRecords SampleBookWriter::records(const SampleBookPlan &plan) const
{
    using KC = KestrovaConstants;
    // The parsers take the markup out of a text by the program's tag tables.
    KestrovaText::initTextTables();
    const QList<Section> tree = sections(plan);
    SampleBookRecords records;
    records.base = std::make_shared<BookBase>();
    BookBase &base = *records.base;
    base.id = plan.book.id;
    base.archiBookId = plan.archiBookId;
    base.isArticle = plan.isArticle;
    base.slug = plan.book.slug;
    base.name = plan.book.name;
    base.cover = m_options.baseUrl + plan.coverPath;
    base.authors.assign(plan.authors.cbegin(), plan.authors.cend());
    base.commentators.assign(plan.commentators.cbegin(), plan.commentators.cend());
    base.categories.assign(plan.categories.cbegin(), plan.categories.cend());
    base.relatedBooks.assign(plan.relatedBooks.cbegin(), plan.relatedBooks.cend());
    base.otherPublications.assign(plan.otherPublications.cbegin(), plan.otherPublications.cend());
    for (const QString &language : plan.book.languages)
        base.languages.push_back(KC::languageFromShortString(language));

    for (const QString &code : plan.book.languages) {
        const LanguageText text = languageText(plan, code, tree);
        auto book = std::make_shared<Book>();
        BookInfo &info = *book->info;
        info.id = plan.book.id;
        info.language = KC::languageFromShortString(code);
        info.name = text.name;
        // A book file without a short name gets its name as one.
        info.shortName = text.shortName.value_or(QString());
        if (info.shortName.isEmpty())
            info.shortName = text.name;
        info.searchMacrosSection = text.searchMacrosSection.value_or(QString());
        info.cover = text.cover.value_or(QString());
        // Taken over as written: references in the annotation stay references here, unlike those
        // in the parts.
        info.annotation = text.annotation;
        info.parentTranslatorId = text.parentTranslatorId;
        info.translatorId = text.translatorId;
        info.editorId = text.editorId;
        info.publisherId = text.publisherId;
        info.publishingYear = text.publishingYear;
        info.ISBN = text.isbn.value_or(QString());
        info.pagesCount = text.pagesCount;
        info.bookCopies = text.bookCopies;
        for (const DownloadFile &file : text.downloadFiles)
            info.downloadFiles.push_back({file.file, file.name, file.extension, file.size, file.order});

        for (int i = 0; i < tree.size(); ++i) {
            const Section &from = tree.at(i);
            auto section = std::make_shared<BookSection>();
            section->code = from.code;
            section->parentCode = from.parentCode;
            section->left = from.left;
            section->right = from.right;
            section->depth = from.depth;
            section->index = i + 1;
            section->slug = from.slug;
            section->name = text.sectionNames.at(i);
            section->numberCodeSection = from.canto;
            section->numberCodeChapter = from.chapter;
            section->numberCodePoem = from.kind == Kind::Verse ? from.verse : 0;
            section->numberOtherPoems = from.verseEnd;
            section->title = text.sectionTitles.at(i);
            book->sections.push_back(std::move(section));
        }
        WordByWordLinker linker(info.language);
        for (const SectionText &sectionText : text.texts) {
            auto stored = std::make_shared<BookPart>();
            stored->sectionCode = sectionText.sectionCode;
            stored->title = sectionText.title;
            for (const Entity &entity : sectionText.entities) {
                const BookEntity::Type type = BookPart::entityTypeFromString(entity.element);
                std::map<QString, QString> attributes;
                // Keeps what follows the last colon: xml:lang is stored as lang, and source stays
                // source.
                for (const auto &[name, value] : entity.attributes)
                    attributes.emplace(name.section(QLatin1Char(':'), -1), value);
                std::vector<QString> paragraphs;
                if (type == BookEntity::WordByWord) {
                    // References are decoded before the parsers read the text, as the import does.
                    const QString decoded = decodeReferences(entity.paragraphs.join(QString()));
                    // A parsed text is stored as the parser gives it back, not as the archive has
                    // it. When no parser accepts the text, the decoded text is stored and a
                    // warning names the book and the section.
                    const WordByWordParser *parser = linker.parse(stored, decoded);
                    if (!parser)
                        qWarning("SampleBookWriter: no word-by-word parser accepts the text of book %d section \"%s\"",
                                 plan.book.id, qUtf8Printable(sectionText.sectionCode));
                    paragraphs.push_back(parser ? parser->html() : decoded);
                } else {
                    for (const QString &paragraph : entity.paragraphs)
                        paragraphs.push_back(decodeReferences(paragraph));
                }
                stored->entities.push_back(std::make_shared<const BookEntity>(type, attributes, std::move(paragraphs)));
            }
            book->parts.push_back(std::move(stored));
        }
        records.books.push_back(std::move(book));
    }
    return records;
}
