/*
 * Scans page HTML as a string, without building a document tree, to normalise text, guess its
 * language, convert between HTML offsets and counts of visible characters, extract plain text,
 * drop tags and wrap stretches of content. The position, plain-text and wrapping code shares
 * getTag and getHTMLSpecialChar, which measure one tag or entity at a given offset; a tag counts
 * as no character, an entity as one. When either refuses, the "<" or "&" is taken as ordinary
 * text. initTextTables must run first, since the entity names and the tags that need no closing
 * partner come from tables filled there.
 */
#include "core/KestrovaText.h"

#include "core/Exception.h"
#include "core/RemoveDiacritics.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QFile>
#include <QtDebug>

// Shared by all callers of initTextTables, so the tables are filled once per process however many
// threads ask.
std::once_flag initializeApplicationTextTables;

std::vector<QString> KestrovaText::m_qsOpenTags;
std::vector<QString> KestrovaText::m_qsTags;
std::vector<QString> KestrovaText::m_qsAllTags;
QString KestrovaText::m_qsBrOpen;
QString KestrovaText::m_qsBrClose;
std::vector<std::wstring> KestrovaText::m_openTags;
std::vector<std::wstring> KestrovaText::m_tags;
std::vector<std::wstring> KestrovaText::m_allTags;
std::wstring KestrovaText::m_brOpen;
std::wstring KestrovaText::m_brClose;
std::vector<QString> KestrovaText::m_singletonTagsNames;
// Tied by index to m_htmlSpecialChars2: the name at one index stands for the character at the same
// index there.
std::vector<QString> KestrovaText::m_htmlSpecialCharNames;
std::vector<QChar> KestrovaText::m_htmlSpecialChars2;
std::atomic_bool KestrovaText::m_initialized = false;

namespace {

// One named entity, without its "&" and ";", and the single UTF-16 unit it becomes; a character
// beyond the BMP would not fit.
struct HtmlEntity
{
    const char *name;
    char16_t ch;
};

// "cent" and "pound" stand for the full-width signs on purpose: the book texts use them that way.
const HtmlEntity htmlEntities[] = {
    {"nbsp", 0x00A0},   {"shy", 0x00AD},    {"lt", 0x003C},     {"gt", 0x003E},     {"laquo", 0x00AB},
    {"raquo", 0x00BB},  {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"quot", 0x0022},   {"prime", 0x2032},
    {"Prime", 0x2033},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
    {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"amp", 0x0026},    {"apos", 0x0027},   {"sect", 0x00A7},
    {"copy", 0x00A9},   {"not", 0x00AC},    {"reg", 0x00AE},    {"macr", 0x00AF},   {"deg", 0x00B0},
    {"plusmn", 0x00B1}, {"sup1", 0x00B9},   {"sup2", 0x00B2},   {"sup3", 0x00B3},   {"frac14", 0x00BC},
    {"frac12", 0x00BD}, {"frac34", 0x00BE}, {"acute", 0x00B4},  {"micro", 0x00B5},  {"para", 0x00B6},
    {"middot", 0x00B7}, {"iquest", 0x00BF}, {"fnof", 0x0192},   {"trade", 0x2122},  {"bull", 0x2022},
    {"hellip", 0x2026}, {"oline", 0x203E},  {"ndash", 0x2013},  {"mdash", 0x2014},  {"permil", 0x2030},
    {"ne", 0x2260},     {"cong", 0x2245},   {"asymp", 0x2248},  {"le", 0x2264},     {"ge", 0x2265},
    {"ang", 0x2220},    {"perp", 0x22A5},   {"radic", 0x221A},  {"sum", 0x2211},    {"int", 0x222B},
    {"divide", 0x00F7}, {"infin", 0x221E},  {"larr", 0x2190},   {"uarr", 0x2191},   {"rarr", 0x2192},
    {"darr", 0x2193},   {"harr", 0x2194},   {"crarr", 0x21B5},  {"lArr", 0x21D0},   {"uArr", 0x21D1},
    {"rArr", 0x21D2},   {"dArr", 0x21D3},   {"hArr", 0x21D4},   {"spades", 0x2660}, {"clubs", 0x2663},
    {"hearts", 0x2665}, {"diams", 0x2666},  {"cent", 0xFFE0},   {"pound", 0xFFE1},  {"yen", 0x00A5},
    {"euro", 0x20AC},
};

// Highest code that fits one UTF-16 unit; normalizeText checks a lower-cased character against it
// before narrowing.
const char16_t maxBmp = 0xFFFF;

// Keeps the order of the list, so an index names the same tag in the QString table and in the wide
// one.
std::vector<std::wstring> toWide(const std::vector<QString> &list)
{
    std::vector<std::wstring> result;
    result.reserve(list.size());
    for (const QString &s : list)
        result.push_back(s.toStdWString());
    return result;
}

// Covers the Cyrillic block with its supplement, then the extended blocks C, A and B.
bool isCyrillic(char32_t c)
{
    return (c >= 0x0400 && c <= 0x052F) || (c >= 0x1C80 && c <= 0x1C8F) || (c >= 0x2DE0 && c <= 0x2DFF)
        || (c >= 0xA640 && c <= 0xA69F);
}

// ASCII only: accented Latin letters fail here, so getLanguage passes over them and getTag tests
// them separately.
bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Keeps letters, three kinds of number, private-use characters and whatever carries Unicode's
// Diacritic property; normalizeText turns the rest, such as spaces and commas, into word gaps. The
// general category is read as a one-bit mask, so a single AND tests all the kept categories.
bool belongsToNormalForm(char16_t c)
{
    constexpr uint32_t kept = U_GC_L_MASK | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK | U_GC_CO_MASK;
    return (U_GET_GC_MASK(c) & kept) != 0 || u_hasBinaryProperty(c, UCHAR_DIACRITIC);
}

} // namespace

// Threads that call this at the same time wait until the tables are full, so the plain vectors
// need no lock when they are read afterwards.
void KestrovaText::initTextTables()
{
    std::call_once(initializeApplicationTextTables, [] {
        RemoveDiacritics::init();
        KestrovaText::init();
    });
}

// The wide lists are copies of the QString ones and must be made after them. The entity lists are
// appended to rather than assigned, so a second run would double them; going through call_once in
// initTextTables prevents that.
void KestrovaText::init()
{
    // These entries have no closing bracket because attributes may follow the name; removeTags
    // looks for the bracket itself.
    m_qsOpenTags = {"<div", "<a", "<span", "<h1", "<h2", "<h3"};
    m_qsTags = {"<p>",    "</p>",  "</div>", "</a>", "<strong>", "</strong>", "<i>",  "</i>",
                "<ol>",   "</ol>", "<li>",   "</li>", "</span>", "<ul>",      "</ul>", "<h1>",
                "<h2>",   "<h3>",  "</h1>",  "</h2>", "</h3>",   "<em>",      "</em>"};
    m_qsBrOpen = QStringLiteral("<br>");
    m_qsBrClose = QStringLiteral("</br>");
    // The full list is m_qsTags plus the two line-break forms, so stripping with m_qsTags alone
    // leaves the breaks in place.
    m_qsAllTags = m_qsTags;
    m_qsAllTags.push_back(m_qsBrOpen);
    m_qsAllTags.push_back(m_qsBrClose);
    m_openTags = toWide(m_qsOpenTags);
    m_tags = toWide(m_qsTags);
    m_allTags = toWide(m_qsAllTags);
    m_brOpen = m_qsBrOpen.toStdWString();
    m_brClose = m_qsBrClose.toStdWString();
    // The enclose helper does not record these as open, since no closing tag would come to take
    // them off its list.
    m_singletonTagsNames = {"br", "img"};
    for (const HtmlEntity &entity : htmlEntities) {
        m_htmlSpecialCharNames.push_back(QString::fromLatin1(entity.name));
        m_htmlSpecialChars2.push_back(QChar(entity.ch));
    }
    // Set last, so a thread that sees true through isInitialized also sees the filled tables.
    m_initialized = true;
}

bool KestrovaText::isInitialized()
{
    return m_initialized;
}

// Lower-cases what removeDiacritics leaves and joins the words with single spaces. A dropped
// character only sets a flag; the space is written when another kept character follows, so the
// result has none at either end. If removeDiacritics leaves "Foo -- 12!", the result is "foo 12".
QString KestrovaText::normalizeText(Language language, const QString &text)
{
    icu::UnicodeString t;
    RemoveDiacritics::removeDiacritics(t, language, text);
    const int32_t length = t.length();
    // The pointer belongs to t and holds only as long as t is not changed.
    const char16_t *source = t.getBuffer();

    // Long enough for the worst case: a space is written only where at least one character was
    // dropped, so n never passes length. The unused tail is cut off at the end.
    QString result(length, Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype n = 0;
    bool separated = false;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = source[i];
        if (!belongsToNormalForm(c)) {
            separated = true;
            continue;
        }
        if (separated && n > 0)
            out[n++] = QChar(u' ');
        separated = false;
        const UChar32 lower = u_tolower(c);
        // One unit is written per character read, so a lower-case form that needs two units is not
        // used and the character stays as it is.
        out[n++] = QChar(lower <= maxBmp ? static_cast<char16_t>(lower) : c);
    }
    result.truncate(n);
    return result;
}

// The first Cyrillic or ASCII letter decides and the rest is not looked at: "CD-диск" is English,
// "12 дней" is Russian. Text with neither, the empty string included, counts as English.
KestrovaText::Language KestrovaText::getLanguage(const QString &text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isCyrillic(c))
            return KestrovaConstants::Russian;
        if (isAsciiLetter(c))
            return KestrovaConstants::English;
    }
    return KestrovaConstants::English;
}

// Unlike the string overload, this gives InvalidLanguage for a character that is neither, so the
// caller can tell a digit from an English letter.
KestrovaText::Language KestrovaText::getLanguage(wchar_t c)
{
    const auto code = static_cast<char32_t>(c);
    if (isCyrillic(code))
        return KestrovaConstants::Russian;
    if (isAsciiLetter(code))
        return KestrovaConstants::English;
    return KestrovaConstants::InvalidLanguage;
}

// Measures the tag that starts at pos, through the next ">", and fills tag only on success. The
// name is a view into html, so it must not be used after that string changes or goes away. A
// closing p tag has size 4 and name "p"; an opening a tag with href="x" has size 12 and name "a".
bool KestrovaText::getTag(const QString &html, int pos, bool withName, TagInfo &tag)
{
    // The shortest tag has three characters, a single letter between brackets; the check also
    // keeps pos + 1 within the string.
    if (pos < 0 || html.size() - pos < 3 || html.at(pos) != u'<')
        return false;
    const QChar next = html.at(pos + 1);
    qsizetype nameStart = 0;
    TagInfo::Type type = TagInfo::None;
    // Only a letter or a slash may follow the "<". A comment, a doctype or a space is refused with
    // a warning.
    if (isAsciiLetter(next.unicode()) || (next.unicode() >= 0x80 && next.isLetter())) {
        nameStart = pos + 1;
        type = TagInfo::Opening;
    } else if (next == u'/') {
        nameStart = pos + 2;
        type = TagInfo::Closing;
    } else {
        qWarning("KestrovaText::getTag: Invalid tag: %s", qUtf8Printable(html.mid(pos, 20)));
        return false;
    }
    // The search starts one past the first character of the name, so a name is never empty.
    const qsizetype close = html.indexOf(u'>', nameStart + 1);
    if (close < 0) {
        qWarning("KestrovaText::getTag: Invalid tag: %s", qUtf8Printable(html.mid(pos, 100)));
        return false;
    }
    tag.type = type;
    tag.size = static_cast<int>(close - pos + 1);
    if (withName) {
        // The name never reaches past the tag's own ">".
        qsizetype nameEnd = html.indexOf(u' ', nameStart + 1);
        if (nameEnd < 0 || nameEnd > close)
            nameEnd = close;
        tag.name = QStringView(html).mid(nameStart, nameEnd - nameStart);
    } else {
        tag.name = QStringView();
    }
    return true;
}

// Returns the length of the first entry that the text at pos begins with, or 0 for none. For an
// entry without its bracket, like those of m_qsOpenTags, this is the length of the entry, not of
// the whole tag. An empty entry ends the search with 0, so entries after it are not tried.
int KestrovaText::getTagSize(const QString &html, int pos, const std::vector<QString> &tags)
{
    if (pos < 0)
        return 0;
    const QStringView rest = QStringView(html).mid(pos);
    for (const QString &entry : tags) {
        if (entry.size() > rest.size())
            continue;
        if (entry.isEmpty())
            return 0;
        if (rest.startsWith(entry))
            return static_cast<int>(entry.size());
    }
    return 0;
}

// Reads one entity, named or decimal, and gives its character and its full length including "&"
// and ";": "&#8212;" has size 7 and gives code 8212. Names are looked up in the tables of init and
// case counts, so "prime" and "Prime" differ. On failure sc keeps its old value.
bool KestrovaText::getHTMLSpecialChar(const QString &html, int pos, SpecialChar &sc)
{
    if (pos < 0 || html.size() - pos < 3 || html.at(pos) != u'&')
        return false;
    // Starting at pos + 2 demands at least one character between the "&" and the semicolon.
    const qsizetype semicolon = html.indexOf(u';', pos + 2);
    // Farther away than any entity name: a bare "&" in running text.
    if (semicolon < 0 || semicolon - pos >= 21)
        return false;
    if (html.at(pos + 1) == u'#') {
        const QStringView digits = QStringView(html).mid(pos + 2, semicolon - pos - 2);
        bool ok = false;
        // An empty text, letters and numbers above 65535 are refused, so the code fits one QChar.
        const ushort code = digits.toUShort(&ok, 10);
        if (!ok) {
            qWarning("KestrovaText::getHTMLSpecialChar: Invalid special character: %s",
                     qUtf8Printable(digits.toString()));
            return false;
        }
        sc.ch = QChar(code);
    } else {
        const QStringView name = QStringView(html).mid(pos + 1, semicolon - pos - 1);
        std::size_t index = 0;
        while (index < m_htmlSpecialCharNames.size() && m_htmlSpecialCharNames[index] != name)
            ++index;
        if (index == m_htmlSpecialCharNames.size()) {
            qWarning("KestrovaText::getHTMLSpecialChar: Unknown special character: %s",
                     qUtf8Printable(name.toString()));
            return false;
        }
        sc.ch = m_htmlSpecialChars2[index];
    }
    sc.size = static_cast<int>(semicolon - pos + 1);
    return true;
}

// Counts the visible characters before an HTML offset. In "a&amp;b" offset 6 gives 2, while offset
// 3 lies inside the entity and gives -1 with a warning, as do offsets inside a tag, negative ones
// and ones past the end. The offsets just before and just after a tag give the same count.
int KestrovaText::getAbsolutePosition(const QString &html, int offset)
{
    if (offset == 0)
        return 0;
    const qsizetype size = html.size();
    qsizetype i = 0;
    int n = 0;
    KestrovaText::SpecialChar sc;
    TagInfo tag;
    while (i < size) {
        const QChar c = html.at(i);
        if (c == u'&' && getHTMLSpecialChar(html, static_cast<int>(i), sc)) {
            i += sc.size;
            ++n;
        } else if (c == u'<' && getTag(html, static_cast<int>(i), false, tag)) {
            i += tag.size;
        } else {
            if (c == u'<')
                qWarning("KestrovaText::getAbsolutePosition: Invalid tag: %s", qUtf8Printable(html.mid(i, 30)));
            ++i;
            ++n;
        }
        // Tested after each whole step, so only the borders between characters, entities and tags
        // can match.
        if (i == offset)
            return n;
    }
    if (size == offset)
        return n;
    if (offset > size)
        qWarning("KestrovaText::getAbsolutePosition: offset(%d) > html.size(%lld)", offset,
                 static_cast<long long>(size));
    else
        qWarning("KestrovaText::getAbsolutePosition: offset(%d) not found in: %s", offset, qUtf8Printable(html));
    return -1;
}

// The reverse of getAbsolutePosition: finds the HTML offset just after the given number of visible
// characters and before the tags that follow. In "a&amp;b" position 2 gives 6. Position 0 has more
// than one answer when the HTML begins with tags, so policy chooses between the very start, the
// point after the leading tags and an error.
int KestrovaText::getPosition(const QString &html, int absolutePosition, AbsolutePositionPolicy policy)
{
    const qsizetype size = html.size();
    TagInfo tag;
    if (absolutePosition == 0) {
        switch (policy) {
        case ZeroAtHtmlStart:
            return 0;
        case ZeroAfterLeadingTags:
            for (qsizetype i = 0; i < size;) {
                if (html.at(i) != u'<' || !getTag(html, static_cast<int>(i), false, tag)) {
                    // A "<" that opens no tag is the first character of the text, like any other.
                    if (html.at(i) == u'<')
                        qWarning("KestrovaText::getPosition: Invalid tag: %s", qUtf8Printable(html.mid(i, 30)));
                    return static_cast<int>(i);
                }
                i += tag.size;
            }
            // Reached when html is empty or holds nothing but tags: the end is then the place
            // after them.
            return static_cast<int>(size);
        case ZeroIsInvalid:
        default:
            qWarning("KestrovaText::getPosition: Error: absolutePosition is 0, html: %s", qUtf8Printable(html));
            return -1;
        }
    }
    qsizetype i = 0;
    int n = 0;
    KestrovaText::SpecialChar sc;
    while (i < size) {
        const QChar c = html.at(i);
        if (c == u'&' && getHTMLSpecialChar(html, static_cast<int>(i), sc)) {
            i += sc.size;
            ++n;
        } else if (c == u'<' && getTag(html, static_cast<int>(i), false, tag)) {
            // A tag leaves n as it was, and a matching count has already returned before the tag,
            // so the test below is not needed here.
            i += tag.size;
            continue;
        } else {
            if (c == u'<')
                qWarning("KestrovaText::getPosition: Invalid tag: %s", qUtf8Printable(html.mid(i, 30)));
            ++i;
            ++n;
        }
        if (n == absolutePosition)
            return static_cast<int>(i);
    }
    if (absolutePosition > size)
        qWarning("KestrovaText::getPosition: absolutePosition(%d) > html.size(%lld)", absolutePosition,
                 static_cast<long long>(size));
    else
        qWarning("KestrovaText::getPosition: absolutePosition(%d) not found in: %s", absolutePosition,
                 qUtf8Printable(html));
    return -1;
}

// The length limits the HTML characters read, not the text produced; a tag or entity that begins
// before the limit is still taken whole. Two p elements holding One and Two give "One\n\nTwo\n":
// the closing p writes the first line feed, and the tag after it adds the second.
QString KestrovaText::getPlainText(const QString &html, int length)
{
    static const QString p = QStringLiteral("p");
    static const QString div = QStringLiteral("div");
    static const QString br = QStringLiteral("br");
    static const QString ol = QStringLiteral("ol");
    static const QString li = QStringLiteral("li");

    const qsizetype n = std::min<qsizetype>(length, html.size());
    QString text;
    if (n < 1)
        return text;
    text.reserve(n);

    // Prevents an empty first line, and doubled breaks where block tags meet.
    const auto lineBreakIfNeeded = [&text] {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text.append(u'\n');
    };
    // Spaces in front of a block border would otherwise stay at the end of the line; line feeds
    // are not touched.
    const auto stripSpaces = [&text] {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == u' ')
            --end;
        text.truncate(end);
    };

    // The last valid tag, remembered across the text that follows it; its name is a view into
    // html.
    TagInfo lastTag;
    // Set after an opening ol and after a closing li in a list. What stands between list items is
    // layout, so characters are dropped until the next tag.
    bool listGap = false;
    bool inList = false;
    KestrovaText::SpecialChar sc;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c != u'<') {
            // A raw line feed in the HTML is layout as well and is dropped.
            if (listGap || c == u'\n') {
                ++i;
            } else if (c == u'&' && getHTMLSpecialChar(html, static_cast<int>(i), sc)) {
                text.append(sc.ch);
                i += sc.size;
            } else {
                text.append(c);
                ++i;
            }
            continue;
        }

        TagInfo tag;
        if (!getTag(html, static_cast<int>(i), true, tag)) {
            qWarning("KestrovaText::getClearText: Invalid tag: %s", qUtf8Printable(html.mid(i, 30)));
            // Forgets a preceding closing p, so the next tag does not add a paragraph break for
            // it.
            lastTag = TagInfo();
            text.append(u'<');
            ++i;
            continue;
        }

        const bool opening = tag.type == TagInfo::Opening;
        // The first tag after a gap ends it. An ol with the items a and b gives "a\nb\n": the
        // second li breaks the line after a, and the closing ol breaks the one after b.
        if (listGap) {
            if ((lastTag.type == TagInfo::Closing && tag.name == ol) || tag.name == li)
                lineBreakIfNeeded();
            else
                qWarning("ERROR 0xF4787416");
            listGap = false;
        } else if (tag.name == br) {
            text.append(u'\n');
        } else {
            // Second half of a paragraph break: the closing p wrote one line feed, and this one
            // makes the blank line. A br, or a tag that ends a list gap, does not come here.
            if (lastTag.type == TagInfo::Closing && lastTag.name == p)
                text.append(u'\n');
            if (opening && tag.name == div) {
                lineBreakIfNeeded();
            } else if (opening && tag.name == ol) {
                listGap = true;
                inList = true;
            } else if (!opening && tag.name == li && inList) {
                stripSpaces();
                listGap = true;
            } else if (tag.name == p && !text.isEmpty()) {
                stripSpaces();
                if (!opening) {
                    text.append(u'\n');
                } else if (!text.isEmpty() && !text.endsWith(u'\n')
                           && !(text.size() >= 2 && text.at(text.size() - 2) == u'\n')) {
                    // After stripping there may be nothing left: no paragraph gap before the first text.
                    text.append(u'\n');
                }
            } else if (tag.name.size() == 2 && tag.name.at(0) == u'h' && tag.name.at(1).isDigit()) {
                // Reached for opening and closing heading tags alike, so a heading stands on a
                // line of its own.
                stripSpaces();
                lineBreakIfNeeded();
            }
        }
        lastTag = tag;
        i += tag.size;
    }
    return text;
}

// An entry of openTags is a prefix and is removed with everything up to the next ">"; an entry of
// tags must match in full, and only its own characters go. The text between tags stays. The
// prefixes are tried first.
void KestrovaText::removeTags(QString &html, const std::vector<QString> &openTags, const std::vector<QString> &tags)
{
    // One pass into a new string: after a removal the search goes on right after the removed tag, which is
    // where the shifted text would put it, and the text before it never changes again.
    const QStringView source(html);
    const qsizetype size = source.size();
    QString result;
    qsizetype copied = 0;
    qsizetype i = source.indexOf(u'<');
    // Returns the first entry that the HTML at pos begins with, as a pointer into the caller's
    // list. Empty entries are passed over: one in tags would match everywhere, remove nothing and
    // hold the search at the same "<" for ever.
    const auto matchAt = [&source](qsizetype pos, const std::vector<QString> &list) -> const QString * {
        const QStringView rest = source.mid(pos);
        for (const QString &entry : list) {
            if (!entry.isEmpty() && rest.startsWith(entry))
                return &entry;
        }
        return nullptr;
    };
    while (i >= 0) {
        qsizetype removeEnd = -1;
        if (const QString *open = matchAt(i, openTags)) {
            const qsizetype close = source.indexOf(u'>', i + open->size());
            if (close < 0)
                break; // an unterminated tag: leave the rest as it is
            removeEnd = close + 1;
        } else if (const QString *tag = matchAt(i, tags)) {
            removeEnd = i + tag->size();
        }
        if (removeEnd < 0) {
            i = source.indexOf(u'<', i + 1);
            continue;
        }
        // A null result means that nothing has been removed yet. Reserving ends that state even
        // when no text precedes the first tag, so HTML made of removed tags alone is still
        // replaced by an empty string below.
        if (result.isNull())
            result.reserve(size);
        result.append(source.mid(copied, i - copied));
        copied = removeEnd;
        i = source.indexOf(u'<', removeEnd);
    }
    if (result.isNull())
        return;
    result.append(source.mid(copied));
    // This must come last, since source is a view into html.
    html = std::move(result);
}

namespace {

// A half-open range of the HTML. The segments follow one another without gap or overlap, so
// joining them gives back the full HTML; the enclosed ones also get the open and close texts.
struct Segment
{
    qsizetype begin;
    qsizetype end;
    bool enclosed;
};

} // namespace

// The working state of one enclose call.
class KestrovaHtmlEncloseHelper
{
public:
    // The string and both callbacks are kept by reference, so they must live until run has
    // returned.
    KestrovaHtmlEncloseHelper(const QString &html, const std::function<QString()> &open,
                              const std::function<QString()> &close, int start, int end)
        : m_html(html)
        , m_open(open)
        , m_close(close)
        , m_start(start)
        , m_end(end)
    {
        m_segments.reserve(10);
    }

    QString run();

private:
    // Fills m_tagInfo, which applyTag then uses, so the two belong together in this order. A
    // failed read leaves the previous tag there.
    bool readTag(qsizetype pos) { return KestrovaText::getTag(m_html, static_cast<int>(pos), true, m_tagInfo); }
    // Used on openedTags for tags that are passed for good, and on a scratch copy while run looks
    // ahead.
    void applyTag(std::vector<KestrovaText::TagInfo> &list)
    {
        if (m_tagInfo.type == KestrovaText::TagInfo::Opening)
            openTag(list);
        else
            closeTag(list);
    }
    void openTag(std::vector<KestrovaText::TagInfo> &list);
    void closeTag(std::vector<KestrovaText::TagInfo> &list);

    const QString &m_html;
    const std::function<QString()> &m_open;
    const std::function<QString()> &m_close;
    const qsizetype m_start;
    const qsizetype m_end;
    // Everything before this offset is already covered by m_segments.
    qsizetype m_pos = 0;
    // The elements open at m_pos, innermost last.
    std::vector<KestrovaText::TagInfo> openedTags;
    KestrovaText::TagInfo m_tagInfo;
    std::vector<Segment> m_segments;
};

void KestrovaHtmlEncloseHelper::openTag(std::vector<KestrovaText::TagInfo> &list)
{
    for (const QString &name : KestrovaText::m_singletonTagsNames) {
        if (m_tagInfo.name == name)
            return;
    }
    list.push_back(m_tagInfo);
}

// Elements must nest strictly: a closing tag with nothing open, or with a name other than the
// innermost one, throws and ends the enclose call without a result.
void KestrovaHtmlEncloseHelper::closeTag(std::vector<KestrovaText::TagInfo> &list)
{
    if (list.empty())
        throw Exception("ERROR 0x8546FF14");
    if (list.back().name != m_tagInfo.name) {
        qWarning("KestrovaHtmlEncloseHelper::closeTag error: openedTags.back().name='%s' m_tagInfo.name='%s'",
                 qUtf8Printable(list.back().name.toString()), qUtf8Printable(m_tagInfo.name.toString()));
        throw Exception("ERROR 0x8546FF19");
    }
    list.pop_back();
}

// Wraps the range piece by piece, so that no inserted pair crosses the border of an element. Take
// two p elements holding "one" and "two", 20 characters of HTML, and the range 3 to 16: the
// segments are 0-3 plain, 3-6 enclosed, 6-13 plain, 13-16 enclosed and 16-20 plain. Each word gets
// its own pair and the p tags stay outside.
QString KestrovaHtmlEncloseHelper::run()
{
    const qsizetype size = m_html.size();
    KestrovaText::SpecialChar sc;

    // The part before the range is read only to learn which elements are open where it starts. A
    // start inside a tag or an entity throws; a start of 0 begins with none open.
    if (m_start > 0) {
        if (m_start >= size)
            throw Exception("ERROR 0x8546FF11");
        qsizetype p = 0;
        while (p < m_start) {
            const QChar c = m_html.at(p);
            if (c == u'&' && KestrovaText::getHTMLSpecialChar(m_html, static_cast<int>(p), sc)) {
                if (p + sc.size > m_start)
                    throw Exception("ERROR 0x8546A527");
                p += sc.size;
            } else if (c == u'<' && readTag(p)) {
                if (p + m_tagInfo.size > m_start)
                    throw Exception("ERROR 0x8546FF15");
                applyTag(openedTags);
                p += m_tagInfo.size;
            } else {
                ++p;
            }
        }
        m_segments.push_back({0, m_start, false});
        m_pos = m_start;
    }

    while (m_pos < m_end) {
        // Reached when the end lies past the HTML: m_pos has then come to size and is still below
        // m_end.
        if (m_pos >= size)
            throw Exception("ERROR 0x8546FF17");

        // The longest stretch from here that leaves the open elements as they were.
        const qsizetype limit = std::min(m_end, size);
        // The look-ahead works on a copy, because tags beyond the chosen stretch will be read
        // again and must not be counted twice.
        std::vector<KestrovaText::TagInfo> scratch = openedTags;
        qsizetype balanced = -1;
        for (qsizetype q = m_pos; q < limit;) {
            if (m_html.at(q) == u'<' && readTag(q)) {
                // The range ends inside this tag, which cannot be split.
                if (q + m_tagInfo.size > limit)
                    throw Exception("ERROR 0x8546FF16");
                applyTag(scratch);
                if (scratch.size() < openedTags.size())
                    break; // closes an element opened before the stretch
                q += m_tagInfo.size;
            } else {
                ++q;
            }
            // Equal size means the same elements, since the loop has already stopped if one of the
            // original ones was closed. An element that opens in the range but closes after it
            // therefore ends the stretch before its opening tag, and the text inside it gets its
            // own pair in a later round.
            if (scratch.size() == openedTags.size())
                balanced = q;
        }
        // When a tag right at m_pos changes the open elements for the whole range, nothing is
        // enclosed here. The tag loop below then moves m_pos on, so no round stands still.
        if (balanced > m_pos) {
            m_segments.push_back({m_pos, balanced, true});
            m_pos = balanced;
        }

        const qsizetype runStart = m_pos;
        // Keeps openedTags up to date for the next round. It may pass m_end, because tags right
        // behind the range are copied without a pair in either case.
        while (m_pos < size && m_html.at(m_pos) == u'<' && readTag(m_pos)) {
            applyTag(openedTags);
            m_pos += m_tagInfo.size;
        }
        m_segments.push_back({runStart, m_pos, false});
    }

    if (m_pos != size)
        m_segments.push_back({m_pos, size, false});

    qsizetype enclosedCount = 0;
    for (const Segment &segment : m_segments)
        enclosedCount += segment.enclosed ? 1 : 0;
    QString result;
    // An estimate to save reallocations: 1000 characters with two enclosed segments reserve 1712.
    // Longer callback texts still fit, since append grows the string.
    result.reserve(static_cast<int>(size * 1.2 + 256 * enclosedCount));
    const QStringView html(m_html);
    for (const Segment &segment : m_segments) {
        // The callbacks run once for each enclosed segment, in text order, so they may return a
        // different text each time.
        if (segment.enclosed) {
            result.append(m_open());
            result.append(html.mid(segment.begin, segment.end - segment.begin));
            result.append(m_close());
        } else {
            result.append(html.mid(segment.begin, segment.end - segment.begin));
        }
    }
    return result;
}

// The range is given in HTML offsets, not in visible characters; getPosition converts the latter.
// If end is not above start nothing is wrapped and the callbacks are not called, but a start above
// 0 must still lie within html and on a tag or entity border.
QString KestrovaText::enclose(const QString &html, const std::function<QString()> &open,
                              const std::function<QString()> &close, int start, int end)
{
    KestrovaHtmlEncloseHelper helper(html, open, close, start, end);
    return helper.run();
}

// Replaces an earlier file of the same name; an empty name stands for "page". If the file cannot
// be opened, the call does nothing.
void KestrovaText::debugSave(const QByteArray &data, const QString &name)
{
    QFile file(QStringLiteral("d:/test/") + (name.isEmpty() ? QStringLiteral("page") : name)
               + QStringLiteral(".html"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

// Saves the text as UTF-8 through the byte overload.
void KestrovaText::debugSave(const QString &text, const QString &name)
{
    debugSave(text.toUtf8(), name);
}
