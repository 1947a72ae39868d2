/*
 * Turns a text of words and translations into HTML with a search link on each word, and into a
 * list of pairs per book part. parse prepares the text, has WordByWordParserShared count its
 * semicolons and dashes, and calls the subclass's doParse, which adds pairs through addPair or
 * throws NotSupported. WordByWordParser1 chooses one separator from the counts and splits pairs at
 * semicolons, while WordByWordParser2 reads words in parentheses and splits at commas. The counts
 * must describe m_text, so a doParse that alters it goes through reparse.
 */
#include "update/WordByWordParser.h"

#include "core/KestrovaText.h"

#include <QUrl>
#include <QUrlQuery>

#include <tuple>

namespace {

constexpr QChar space = u' ';

} // namespace

void WordByWordParserShared::init(const std::shared_ptr<const BookPart> &part, const QString &text)
{
    // The part is compared by pointer and the text by content. The next parser given the same text
    // stops here and reuses the counts.
    if (part == m_part && text == m_text)
        return;
    m_part = part;
    m_text = text;
    m_semicolonCount = 0;
    m_dashCount = 0;
    m_longDashCount = 0;
    m_middleDashCount = 0;
    m_dashSpaceCount = 0;
    m_longDashSpaceCount = 0;
    m_middleDashSpaceCount = 0;
    m_doubleDashCount = 0;

    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text[i];
        const bool last = i == size - 1;
        const QChar next = last ? QChar() : text[i + 1];
        if (ch == u';') {
            ++m_semicolonCount;
            continue;
        }
        // At the very start a dash followed by a space already counts as spaced: nothing stands before it.
        const bool spaced = (i == 0 || text[i - 1] == space) && (last || next == space);
        // In "a--b" the first hyphen counts as a double dash and the second as a tight one, so a
        // double dash raises both counts.
        if (ch == u'-') {
            if (spaced)
                ++m_dashSpaceCount;
            else if (next == u'-')
                ++m_doubleDashCount;
            else
                ++m_dashCount;
        } else if (ch == longDash) {
            ++(spaced ? m_longDashSpaceCount : m_longDashCount);
        } else if (ch == middleDash) {
            ++(spaced ? m_middleDashSpaceCount : m_middleDashCount);
        }
    }
}

WordByWordParser::NotSupported::NotSupported()
    : Exception(QStringLiteral("WordByWordParser::NotSupported"))
{
}

void WordByWordParser::NotSupported::raise() const
{
    // Throws the exact type, so a catch of NotSupported still matches when the call was made
    // through a base class.
    throw *this;
}

WordByWordParser::NotSupported *WordByWordParser::NotSupported::clone() const
{
    return new NotSupported(*this);
}

WordByWordParser::WordByWordParser(std::shared_ptr<WordByWordParserShared> shared)
    : m_shared(std::move(shared))
{
}

WordByWordParser::~WordByWordParser() = default;

int WordByWordParser::minimumPairCount() const
{
    // A single dash is common in plain prose, so one pair alone does not prove the notation.
    return 2;
}

void WordByWordParser::init(KestrovaConstants::Language language)
{
    m_language = language;
}

void WordByWordParser::parse(const std::shared_ptr<const BookPart> &part, const QString &text)
{
    // reparse() hands in this parser's own members: copy before they are overwritten.
    const std::shared_ptr<const BookPart> partCopy = part;
    QString textCopy = text;
    m_html.clear();
    m_items.clear();
    m_part = partCopy;
    m_text = std::move(textCopy);
    KestrovaText::removeTags(m_text, KestrovaText::m_qsOpenTags, KestrovaText::m_qsTags);
    m_shared->init(m_part, m_text);
    // This may reparse, which runs a complete parse inside this one; the check below then looks at
    // the pairs that inner run left.
    doParse();
    if (minimumPairCount() > 0) {
        const auto found = m_items.find(m_part);
        const qsizetype pairs = found == m_items.end() ? 0 : qsizetype(found->second.size());
        // A refusal leaves the pairs found so far in place, so m_html and m_items count only after
        // parse returns normally.
        if (pairs < minimumPairCount())
            refuse();
    }
}

void WordByWordParser::reparse()
{
    parse(m_part, m_text);
}

QString WordByWordParser::getWBWSearchUrl(const QString &word) const
{
    // Without a language there is no host to build, and addPair then writes an empty link target.
    if (m_language == KestrovaConstants::InvalidLanguage)
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("kestrova"));
    url.setHost(QStringLiteral("wbwsearch.") + KestrovaConstants::languageToShortString(m_language));
    if (!word.isEmpty()) {
        // The query takes "%" as the start of an escape; a word that holds one must come back unchanged.
        QUrlQuery query;
        QString value = word;
        query.addQueryItem(QStringLiteral("original"), value.replace(QStringLiteral("%"), QStringLiteral("%25")));
        url.setQuery(query);
    }
    return url.toString();
}

// Gives a dash with a space on one side only its second space: "a- b" and "a -b" both become "a -
// b". Returns whether the text changed; callers reparse only on true, so a text with nothing left
// to restore ends the recursion.
bool WordByWordParser::tryRestoreSpaces(QChar ch)
{
    bool changed = false;
    // The first and last characters are left out because both neighbours are read.
    for (qsizetype i = 1; i < m_text.size() - 1; ++i) {
        if (m_text[i] != ch)
            continue;
        for (const qsizetype neighbour : {i - 1, i + 1}) {
            // Tabs, no-break spaces and the like become plain spaces, since the counting accepts
            // only the plain one beside a spaced dash.
            if (m_text[neighbour] != space && m_text[neighbour].isSpace()) {
                m_text[neighbour] = space;
                changed = true;
            }
        }
        const bool spaceBefore = m_text[i - 1] == space;
        const bool spaceAfter = m_text[i + 1] == space;
        if (spaceBefore == spaceAfter)
            continue; // spaced already, or tight between two words, which only a person could tell apart
        m_text.insert(spaceBefore ? i + 1 : i, space);
        changed = true;
        ++i; // past the inserted space, which is never examined again
    }
    return changed;
}

int WordByWordParser::semicolonCount() const
{
    return m_shared->m_semicolonCount;
}

int WordByWordParser::dashCount() const
{
    return m_shared->m_dashCount;
}

int WordByWordParser::longDashCount() const
{
    return m_shared->m_longDashCount;
}

int WordByWordParser::middleDashCount() const
{
    return m_shared->m_middleDashCount;
}

int WordByWordParser::dashSpaceCount() const
{
    return m_shared->m_dashSpaceCount;
}

int WordByWordParser::longDashSpaceCount() const
{
    return m_shared->m_longDashSpaceCount;
}

int WordByWordParser::middleDashSpaceCount() const
{
    return m_shared->m_middleDashSpaceCount;
}

int WordByWordParser::doubleDashCount() const
{
    return m_shared->m_doubleDashCount;
}

int WordByWordParser::sumDash() const
{
    return dashCount() + dashSpaceCount();
}

int WordByWordParser::sumLongDash() const
{
    return longDashCount() + longDashSpaceCount();
}

int WordByWordParser::sumMiddleDash() const
{
    return middleDashCount() + middleDashSpaceCount();
}

void WordByWordParser::refuse()
{
    // Does not return, so callers need no return after it. WordByWordLinker catches the exception
    // and tries its next parser.
    throw NotSupported();
}

bool WordByWordParser::isDash(QChar ch)
{
    return ch == dash || ch == longDash || ch == middleDash;
}

// Each doParse asks this first, so a text with this opening is turned down by every parser.
bool WordByWordParser::isWordNote() const
{
    return m_text.startsWith(u"word note", Qt::CaseInsensitive);
}

// The HTML keeps the word and translation with their own spaces, while the link and the stored
// pair use trimmed copies: " b " is shown as it stands and stored as "b". The joiner is written
// only between pairs.
void WordByWordParser::addPair(QStringView joiner, QStringView word, QStringView separator,
                               QStringView translation)
{
    const QString origin = word.trimmed().toString();
    if (!m_html.isEmpty())
        m_html += joiner;
    m_html.append(u"<i><a href=\"").append(getWBWSearchUrl(origin)).append(u"\">").append(word);
    m_html.append(u"</a></i>").append(separator).append(translation);
    m_items[m_part].push_back({origin, translation.trimmed().toString()});
}

// Works in three stages: even out the spacing of the dashes, choose the separator from the counts,
// then walk the text pair by pair.
void WordByWordParser1::doParse()
{
    if (isWordNote())
        refuse();
    if (sumLongDash() == 0 && sumMiddleDash() == 0 && sumDash() == 0 && doubleDashCount() == 0)
        refuse();
    // A dash both tight and spaced in one text is most often a space lost in typing: restore it and
    // count again, or give the text up when nothing can be restored.
    for (const auto &[ch, tight, spaced] : {std::tuple{longDash, longDashCount(), longDashSpaceCount()},
                                            std::tuple{middleDash, middleDashCount(), middleDashSpaceCount()}}) {
        if (tight != 0 && spaced != 0) {
            if (!tryRestoreSpaces(ch))
                refuse();
            // The nested run has already filled the HTML and the pairs; going on here would add
            // them a second time.
            reparse();
            return;
        }
    }
    // No long or middle dash is both tight and spaced by now, so a sum above 1 means that both
    // kinds occur and neither can be preferred. Plain hyphens are left out because words contain
    // them.
    if ((middleDashCount() != 0) + (longDashCount() != 0) + (longDashSpaceCount() != 0)
            + (middleDashSpaceCount() != 0)
        > 1)
        refuse();

    QString sep;
    // Spaced dashes are preferred to tight ones, and the separator includes its spaces, so a
    // hyphen inside a word does not split it.
    if (dashSpaceCount() != 0 || longDashSpaceCount() != 0 || middleDashSpaceCount() != 0) {
        if (longDashSpaceCount() > middleDashSpaceCount()) {
            sep = QString(space) + longDash + space;
        } else if (middleDashSpaceCount() > longDashSpaceCount()) {
            sep = QString(space) + middleDash + space;
        } else {
            if (dashSpaceCount() == 0 || longDashSpaceCount() != 0 || middleDashSpaceCount() != 0)
                refuse();
            // Unlike the long dashes, tight hyphens that cannot be spaced are no reason to refuse:
            // "well-known - x" keeps its first hyphen as part of the word.
            if (dashCount() != 0 && tryRestoreSpaces(dash)) {
                reparse();
                return;
            }
            sep = QString(space) + dash + space;
        }
    } else if (longDashCount() > middleDashCount()) {
        sep = QString(longDash);
    } else if (middleDashCount() > longDashCount()) {
        sep = QString(middleDash);
    } else if (doubleDashCount() > longDashCount() && doubleDashCount() > middleDashCount()
               && doubleDashCount() > dashCount()) {
        sep = doubleDash.toString();
    } else if (dashCount() != 0 && longDashCount() == 0 && middleDashCount() == 0) {
        sep = QString(dash);
    } else {
        refuse();
    }

    // More semicolons than separators (one to spare) means the semicolons belong to prose, not to pairs.
    if (sep != doubleDash && m_text.count(sep) + m_text.count(doubleDash) + 1 < m_text.count(semicolon))
        refuse();

    const qsizetype size = m_text.size();
    // The scans stay below this position, which leaves at least one character after sep: with size
    // 10 and a separator of 3 the last start is 6, leaving index 9.
    const qsizetype end = size - sep.size();
    if (end <= 0)
        refuse();
    const QStringView text(m_text);
    const auto isDoubleDashAt = [&](qsizetype pos) {
        return text[pos] == dash && pos + 1 < size && text[pos + 1] == dash;
    };

    // The first pair's separator is the last one before the first semicolon, so that a first word which
    // itself holds the separator character stays whole.
    qsizetype sepPos = -1;
    QStringView sepText = sep;
    qsizetype firstSemicolon = -1;
    for (qsizetype i = 0; i < end; ++i) {
        // Refusing here leaves the parenthesised notation to WordByWordParser2, which the linker
        // tries next.
        if (text[i] == comma && isParenthesisedPairAt(i))
            refuse();
        if (text[i] == semicolon) {
            if (firstSemicolon < 0)
                firstSemicolon = i;
            else if (sepPos >= 0)
                break;
        } else if (isDoubleDashAt(i)) {
            // A double dash settles the matter at once, even after a single separator: "a-b--c"
            // splits into "a-b" and "c".
            sepPos = i;
            sepText = doubleDash;
            break;
        } else if (text.mid(i).startsWith(sep)) {
            if (firstSemicolon < 0) {
                // Overwritten by each later separator up to the semicolon: in "a-b-c; d-e" it
                // moves from 1 to 3, so the first word is "a-b".
                sepPos = i;
            } else {
                // No separator stood before the first semicolon, so the first one after it is
                // taken and the semicolon becomes part of the word.
                if (sepPos < 0)
                    sepPos = i;
                break;
            }
        }
    }
    if (sepPos < 0)
        refuse();

    qsizetype segmentStart = 0;
    for (;;) {
        const qsizetype translationStart = sepPos + sepText.size();
        qsizetype pairEnd = -1;
        qsizetype nextSepPos = -1;
        QStringView nextSepText = sep;
        // Finds the semicolon that ends this translation and then the separator of the next pair.
        // A semicolon met before that separator is passed over, so "a - x; y; c - d" gives "a"
        // with "x" and "y; c" with "d".
        for (qsizetype j = translationStart; j < end; ++j) {
            if (pairEnd < 0) {
                if (text[j] == semicolon)
                    pairEnd = j;
            } else if (isDoubleDashAt(j)) {
                // Replaces a single separator found earlier in the same segment, as in the first
                // pair.
                nextSepPos = j;
                nextSepText = doubleDash;
                break;
            } else if (text.mid(j).startsWith(sep)) {
                if (nextSepPos >= 0)
                    break;
                nextSepPos = j;
            } else if (text[j] == semicolon && nextSepPos >= 0) {
                break;
            }
        }
        addPair(u";", text.mid(segmentStart, sepPos - segmentStart), sepText,
                text.mid(translationStart, (pairEnd < 0 ? size : pairEnd) - translationStart));
        // Without a semicolon the translation ran to the end of the text; without a further
        // separator no other pair can begin.
        if (pairEnd < 0 || nextSepPos < 0)
            return;
        segmentStart = pairEnd + 1;
        sepPos = nextSepPos;
        sepText = nextSepText;
    }
}

// ", (word) - " is where the parenthesised notation begins its next pair.
bool WordByWordParser1::isParenthesisedPairAt(qsizetype pos) const
{
    const qsizetype size = m_text.size();
    // In "x, (b) - y" the comma at 1 is followed by a space, the parentheses at 3 and 5, a space
    // and the dash at 7, so the answer is true; "x, (b), y" fails at the last test.
    if (pos + 2 >= size || !m_text[pos + 1].isSpace() || m_text[pos + 2] != u'(')
        return false;
    const qsizetype close = m_text.indexOf(u')', pos + 3);
    return close >= 0 && close + 2 < size && m_text[close + 1].isSpace() && isDash(m_text[close + 2]);
}

// Reads "(a) - x, z, (b) - y" as "a" with "x, z" and "b" with "y". Each round handles one pair and
// starts just after the comma that ended the last one.
void WordByWordParser2::doParse()
{
    if (isWordNote())
        refuse();
    const QStringView text(m_text);
    const qsizetype size = text.size();
    qsizetype pos = 0;
    while (pos < size) {
        // Only punctuation and spaces may stand outside the parentheses before the dash; a letter there
        // means this is some other notation or plain prose.
        qsizetype open = pos;
        for (; open < size && text[open] != u'('; ++open) {
            if (text[open].isLetterOrNumber())
                refuse();
        }
        if (open == size)
            refuse();
        const qsizetype close = text.indexOf(u')', open + 1);
        if (close < 0)
            refuse();
        qsizetype dashPos = close + 1;
        // A letter or digit before the dash refuses the whole text, pairs already added included,
        // so "(a) - x, (b) see - y" is not accepted in part.
        for (; dashPos < size && !isDash(text[dashPos]); ++dashPos) {
            if (text[dashPos].isLetterOrNumber())
                refuse();
        }
        // A dash as the very last character would leave no translation.
        if (dashPos >= size - 1)
            refuse();

        qsizetype nextComma = -1;
        // Only a comma followed by an opening parenthesis, with or without spaces between, ends
        // the translation; other commas belong to it.
        for (qsizetype i = text.indexOf(comma, dashPos + 1); i >= 0; i = text.indexOf(comma, i + 1)) {
            qsizetype after = i + 1;
            while (after < size && text[after].isSpace())
                ++after;
            if (after < size && text[after] == u'(') {
                nextComma = i;
                break;
            }
        }
        const qsizetype translationEnd = nextComma < 0 ? size : nextComma;
        // The separator runs from behind the closing parenthesis through the dash, so the original
        // spacing is kept, while the parentheses themselves are dropped from the output.
        addPair(u" , ", text.mid(open + 1, close - open - 1), text.mid(close + 1, dashPos - close),
                text.mid(dashPos + 1, translationEnd - dashPos - 1));
        if (nextComma < 0)
            return;
        pos = nextComma + 1;
    }
}
