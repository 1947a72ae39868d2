/*
 * Reads a book's XML into a Book: the description, the list of sections, and the parts with their
 * texts. parse() sets up the result and readDocument() calls readData(), from which one method per
 * level descends, each consuming its own element before it returns. An entity's text passes
 * through three steps in a fixed order: character references are decoded, word-by-word text is
 * replaced by the linker's HTML, and the result is cut into paragraphs. Word-by-word items gather
 * beside the book in m_wordByWordData. The free functions at the top do the decoding on UTF-8
 * bytes, in place if wanted.
 */
#include "update/BookParser.h"


#include <QLatin1String>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// One row of the lookup table. A value must stay shorter than its reference with '&' and ';', or
// decoding in place would overwrite text not yet read; the shortest references take 4 bytes and
// the longest values 3.
struct NamedReference
{
    const char *name; // with its final ';'
    const char *value; // UTF-8
};

// Sorted by the bytes of the names with their ';', for bisection.
constexpr NamedReference namedReferences[] = {
    {"AElig;", "\xc3\x86"},
    {"Aacute;", "\xc3\x81"},
    {"Acirc;", "\xc3\x82"},
    {"Agrave;", "\xc3\x80"},
    {"Alpha;", "\xce\x91"},
    {"Aring;", "\xc3\x85"},
    {"Atilde;", "\xc3\x83"},
    {"Auml;", "\xc3\x84"},
    {"Beta;", "\xce\x92"},
    {"Ccedil;", "\xc3\x87"},
    {"Chi;", "\xce\xa7"},
    {"Dagger;", "\xe2\x80\xa1"},
    {"Delta;", "\xce\x94"},
    {"ETH;", "\xc3\x90"},
    {"Eacute;", "\xc3\x89"},
    {"Ecirc;", "\xc3\x8a"},
    {"Egrave;", "\xc3\x88"},
    {"Epsilon;", "\xce\x95"},
    {"Eta;", "\xce\x97"},
    {"Euml;", "\xc3\x8b"},
    {"Gamma;", "\xce\x93"},
    {"Iacute;", "\xc3\x8d"},
    {"Icirc;", "\xc3\x8e"},
    {"Igrave;", "\xc3\x8c"},
    {"Iota;", "\xce\x99"},
    {"Iuml;", "\xc3\x8f"},
    {"Kappa;", "\xce\x9a"},
    {"Lambda;", "\xce\x9b"},
    {"Mu;", "\xce\x9c"},
    {"Ntilde;", "\xc3\x91"},
    {"Nu;", "\xce\x9d"},
    {"OElig;", "\xc5\x92"},
    {"Oacute;", "\xc3\x93"},
    {"Ocirc;", "\xc3\x94"},
    {"Ograve;", "\xc3\x92"},
    {"Omega;", "\xce\xa9"},
    {"Omicron;", "\xce\x9f"},
    {"Oslash;", "\xc3\x98"},
    {"Otilde;", "\xc3\x95"},
    {"Ouml;", "\xc3\x96"},
    {"Phi;", "\xce\xa6"},
    {"Pi;", "\xce\xa0"},
    {"Prime;", "\xe2\x80\xb3"},
    {"Psi;", "\xce\xa8"},
    {"Rho;", "\xce\xa1"},
    {"Scaron;", "\xc5\xa0"},
    {"Sigma;", "\xce\xa3"},
    {"THORN;", "\xc3\x9e"},
    {"Tau;", "\xce\xa4"},
    {"Theta;", "\xce\x98"},
    {"Uacute;", "\xc3\x9a"},
    {"Ucirc;", "\xc3\x9b"},
    {"Ugrave;", "\xc3\x99"},
    {"Upsilon;", "\xce\xa5"},
    {"Uuml;", "\xc3\x9c"},
    {"Xi;", "\xce\x9e"},
    {"Yacute;", "\xc3\x9d"},
    {"Yuml;", "\xc5\xb8"},
    {"Zeta;", "\xce\x96"},
    {"aacute;", "\xc3\xa1"},
    {"acirc;", "\xc3\xa2"},
    {"acute;", "\xc2\xb4"},
    {"aelig;", "\xc3\xa6"},
    {"agrave;", "\xc3\xa0"},
    {"alefsym;", "\xe2\x84\xb5"},
    {"alpha;", "\xce\xb1"},
    {"amp;", "\x26"},
    {"and;", "\xe2\x88\xa7"},
    {"ang;", "\xe2\x88\xa0"},
    {"apos;", "\x27"},
    {"aring;", "\xc3\xa5"},
    {"asymp;", "\xe2\x89\x88"},
    {"atilde;", "\xc3\xa3"},
    {"auml;", "\xc3\xa4"},
    {"bdquo;", "\xe2\x80\x9e"},
    {"beta;", "\xce\xb2"},
    {"brvbar;", "\xc2\xa6"},
    {"bull;", "\xe2\x80\xa2"},
    {"cap;", "\xe2\x88\xa9"},
    {"ccedil;", "\xc3\xa7"},
    {"cedil;", "\xc2\xb8"},
    {"cent;", "\xc2\xa2"},
    {"chi;", "\xcf\x87"},
    {"circ;", "\xcb\x86"},
    {"clubs;", "\xe2\x99\xa3"},
    {"cong;", "\xe2\x89\x85"},
    {"copy;", "\xc2\xa9"},
    {"crarr;", "\xe2\x86\xb5"},
    {"cup;", "\xe2\x88\xaa"},
    {"curren;", "\xc2\xa4"},
    {"dArr;", "\xe2\x87\x93"},
    {"dagger;", "\xe2\x80\xa0"},
    {"darr;", "\xe2\x86\x93"},
    {"deg;", "\xc2\xb0"},
    {"delta;", "\xce\xb4"},
    {"diams;", "\xe2\x99\xa6"},
    {"divide;", "\xc3\xb7"},
    {"eacute;", "\xc3\xa9"},
    {"ecirc;", "\xc3\xaa"},
    {"egrave;", "\xc3\xa8"},
    {"empty;", "\xe2\x88\x85"},
    {"emsp;", "\xe2\x80\x83"},
    {"ensp;", "\xe2\x80\x82"},
    {"epsilon;", "\xce\xb5"},
    {"equiv;", "\xe2\x89\xa1"},
    {"eta;", "\xce\xb7"},
    {"eth;", "\xc3\xb0"},
    {"euml;", "\xc3\xab"},
    {"euro;", "\xe2\x82\xac"},
    {"exist;", "\xe2\x88\x83"},
    {"fnof;", "\xc6\x92"},
    {"forall;", "\xe2\x88\x80"},
    {"frac12;", "\xc2\xbd"},
    {"frac14;", "\xc2\xbc"},
    {"frac34;", "\xc2\xbe"},
    {"frasl;", "\xe2\x81\x84"},
    {"gamma;", "\xce\xb3"},
    {"ge;", "\xe2\x89\xa5"},
    {"gt;", "\x3e"},
    {"hArr;", "\xe2\x87\x94"},
    {"harr;", "\xe2\x86\x94"},
    {"hearts;", "\xe2\x99\xa5"},
    {"hellip;", "\xe2\x80\xa6"},
    {"iacute;", "\xc3\xad"},
    {"icirc;", "\xc3\xae"},
    {"iexcl;", "\xc2\xa1"},
    {"igrave;", "\xc3\xac"},
    {"image;", "\xe2\x84\x91"},
    {"infin;", "\xe2\x88\x9e"},
    {"int;", "\xe2\x88\xab"},
    {"iota;", "\xce\xb9"},
    {"iquest;", "\xc2\xbf"},
    {"isin;", "\xe2\x88\x88"},
    {"iuml;", "\xc3\xaf"},
    {"kappa;", "\xce\xba"},
    {"lArr;", "\xe2\x87\x90"},
    {"lambda;", "\xce\xbb"},
    {"lang;", "\xe3\x80\x88"},
    {"laquo;", "\xc2\xab"},
    {"larr;", "\xe2\x86\x90"},
    {"lceil;", "\xe2\x8c\x88"},
    {"ldquo;", "\xe2\x80\x9c"},
    {"le;", "\xe2\x89\xa4"},
    {"lfloor;", "\xe2\x8c\x8a"},
    {"lowast;", "\xe2\x88\x97"},
    {"loz;", "\xe2\x97\x8a"},
    {"lrm;", "\xe2\x80\x8e"},
    {"lsaquo;", "\xe2\x80\xb9"},
    {"lsquo;", "\xe2\x80\x98"},
    {"lt;", "\x3c"},
    {"macr;", "\xc2\xaf"},
    {"mdash;", "\xe2\x80\x94"},
    {"micro;", "\xc2\xb5"},
    {"middot;", "\xc2\xb7"},
    {"minus;", "\xe2\x88\x92"},
    {"mu;", "\xce\xbc"},
    {"nabla;", "\xe2\x88\x87"},
    {"nbsp;", "\xc2\xa0"},
    {"ndash;", "\xe2\x80\x93"},
    {"ne;", "\xe2\x89\xa0"},
    {"ni;", "\xe2\x88\x8b"},
    {"not;", "\xc2\xac"},
    {"notin;", "\xe2\x88\x89"},
    {"nsub;", "\xe2\x8a\x84"},
    {"ntilde;", "\xc3\xb1"},
    {"nu;", "\xce\xbd"},
    {"oacute;", "\xc3\xb3"},
    {"ocirc;", "\xc3\xb4"},
    {"oelig;", "\xc5\x93"},
    {"ograve;", "\xc3\xb2"},
    {"oline;", "\xe2\x80\xbe"},
    {"omega;", "\xcf\x89"},
    {"omicron;", "\xce\xbf"},
    {"oplus;", "\xe2\x8a\x95"},
    {"or;", "\xe2\x88\xa8"},
    {"ordf;", "\xc2\xaa"},
    {"ordm;", "\xc2\xba"},
    {"oslash;", "\xc3\xb8"},
    {"otilde;", "\xc3\xb5"},
    {"otimes;", "\xe2\x8a\x97"},
    {"ouml;", "\xc3\xb6"},
    {"para;", "\xc2\xb6"},
    {"part;", "\xe2\x88\x82"},
    {"permil;", "\xe2\x80\xb0"},
    {"perp;", "\xe2\x8a\xa5"},
    {"phi;", "\xcf\x86"},
    {"pi;", "\xcf\x80"},
    {"piv;", "\xcf\x96"},
    {"plusmn;", "\xc2\xb1"},
    {"pound;", "\xc2\xa3"},
    {"prime;", "\xe2\x80\xb2"},
    {"prod;", "\xe2\x88\x8f"},
    {"prop;", "\xe2\x88\x9d"},
    {"psi;", "\xcf\x88"},
    {"quot;", "\x22"},
    {"rArr;", "\xe2\x87\x92"},
    {"radic;", "\xe2\x88\x9a"},
    {"rang;", "\xe3\x80\x89"},
    {"raquo;", "\xc2\xbb"},
    {"rarr;", "\xe2\x86\x92"},
    {"rceil;", "\xe2\x8c\x89"},
    {"rdquo;", "\xe2\x80\x9d"},
    {"real;", "\xe2\x84\x9c"},
    {"reg;", "\xc2\xae"},
    {"rfloor;", "\xe2\x8c\x8b"},
    {"rho;", "\xcf\x81"},
    {"rlm;", "\xe2\x80\x8f"},
    {"rsaquo;", "\xe2\x80\xba"},
    {"rsquo;", "\xe2\x80\x99"},
    {"sbquo;", "\xe2\x80\x9a"},
    {"scaron;", "\xc5\xa1"},
    {"sdot;", "\xe2\x8b\x85"},
    {"sect;", "\xc2\xa7"},
    {"shy;", "\xc2\xad"},
    {"sigma;", "\xcf\x83"},
    {"sigmaf;", "\xcf\x82"},
    {"sim;", "\xe2\x88\xbc"},
    {"spades;", "\xe2\x99\xa0"},
    {"sub;", "\xe2\x8a\x82"},
    {"sube;", "\xe2\x8a\x86"},
    {"sum;", "\xe2\x88\x91"},
    {"sup1;", "\xc2\xb9"},
    {"sup2;", "\xc2\xb2"},
    {"sup3;", "\xc2\xb3"},
    {"sup;", "\xe2\x8a\x83"},
    {"supe;", "\xe2\x8a\x87"},
    {"szlig;", "\xc3\x9f"},
    {"tau;", "\xcf\x84"},
    {"there4;", "\xe2\x88\xb4"},
    {"theta;", "\xce\xb8"},
    {"thetasym;", "\xcf\x91"},
    {"thinsp;", "\xe2\x80\x89"},
    {"thorn;", "\xc3\xbe"},
    {"tilde;", "\xcb\x9c"},
    {"times;", "\xc3\x97"},
    {"trade;", "\xe2\x84\xa2"},
    {"uArr;", "\xe2\x87\x91"},
    {"uacute;", "\xc3\xba"},
    {"uarr;", "\xe2\x86\x91"},
    {"ucirc;", "\xc3\xbb"},
    {"ugrave;", "\xc3\xb9"},
    {"uml;", "\xc2\xa8"},
    {"upsih;", "\xcf\x92"},
    {"upsilon;", "\xcf\x85"},
    {"uuml;", "\xc3\xbc"},
    {"weierp;", "\xe2\x84\x98"},
    {"xi;", "\xce\xbe"},
    {"yacute;", "\xc3\xbd"},
    {"yen;", "\xc2\xa5"},
    {"yuml;", "\xc3\xbf"},
    {"zeta;", "\xce\xb6"},
    {"zwj;", "\xe2\x80\x8d"},
    {"zwnj;", "\xe2\x80\x8c"},
};

// Finds the row whose name the text after '&' begins with, or null. The text runs on past the
// reference, so only as many bytes as the row's name has are compared. The final ';' makes this
// exact: no name is the beginning of another, and "sup1;" sorts before "sup;" because '1' is a
// lower byte than ';'. A new row must keep that order, or the bisection will miss names.
const NamedReference *findNamedReference(const char *text)
{
    std::size_t low = 0;
    std::size_t high = std::size(namedReferences);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const NamedReference &entry = namedReferences[middle];
        const int order = std::strncmp(text, entry.name, std::strlen(entry.name));
        if (order == 0)
            return &entry;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// Writes one code point as one to four bytes without a terminating zero and returns the number
// written. The caller keeps the value below 0x110000. The first byte holds the length mark and the
// highest bits, each further byte six bits after the mark 0x80.
std::size_t writeUtf8(char *dest, unsigned long codePoint)
{
    if (codePoint < 0x80) {
        dest[0] = char(codePoint);
        return 1;
    }
    // 0xE9 gives C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    if (codePoint < 0x800) {
        dest[0] = char(0xC0 | (codePoint >> 6));
        dest[1] = char(0x80 | (codePoint & 0x3F));
        return 2;
    }
    // 0x20AC gives E2 82 AC, from the bit groups 2, 2 and 0x2C.
    if (codePoint < 0x10000) {
        dest[0] = char(0xE0 | (codePoint >> 12));
        dest[1] = char(0x80 | ((codePoint >> 6) & 0x3F));
        dest[2] = char(0x80 | (codePoint & 0x3F));
        return 3;
    }
    // 0x1F600 gives F0 9F 98 80, from the bit groups 0, 0x1F, 0x18 and 0.
    dest[0] = char(0xF0 | (codePoint >> 18));
    dest[1] = char(0x80 | ((codePoint >> 12) & 0x3F));
    dest[2] = char(0x80 | ((codePoint >> 6) & 0x3F));
    dest[3] = char(0x80 | (codePoint & 0x3F));
    return 4;
}

// The code point of "&#...;" whose ';' is at semicolon, or nothing when the reference is not a valid one.
std::optional<unsigned long> numericReference(const char *afterHash, const char *semicolon)
{
    const bool hex = *afterHash == 'x' || *afterHash == 'X';
    const char *digits = hex ? afterHash + 1 : afterHash;
    // Without a digit there is no number, although strtoul reports no error for it.
    if (digits == semicolon)
        return std::nullopt;
    char *end = nullptr;
    // strtoul() sets errno when the number overflows but does not clear it on success, so an old
    // error would otherwise reject a good reference.
    errno = 0;
    const unsigned long value = std::strtoul(digits, &end, hex ? 16 : 10);
    // The number has to reach exactly to the ';': "&#12a;" stops at the 'a' and is refused.
    // 0x10FFFF is the last code point of Unicode.
    if (errno != 0 || end != semicolon || value >= 0x110000)
        return std::nullopt;
    return value;
}

} // namespace

// Replaces the character references in a zero-terminated UTF-8 text and returns the new length
// without the zero. Called with a null src it works inside dest, which is possible because a
// decoded reference is shorter than its source, so the write position never passes the read
// position. With a separate src, dest needs room for the whole source and its zero. Output is not
// scanned again: "&amp;lt;" becomes "&lt;" and stays so. References that are unknown, malformed or
// lack their ';' are kept as they are.
std::size_t decode_html_entities_utf8(char *dest, const char *src)
{
    if (!src)
        src = dest;
    char *out = dest;
    // The next ';' at or after the read position, looked for again only once passed: a text of many '&'
    // and few ';' must not be scanned to its end for every '&'.
    const char *nextSemicolon = nullptr;
    bool semicolonsLeft = true;
    for (;;) {
        const char *amp = std::strchr(src, '&');
        if (!amp) {
            // No '&' is left, so the rest is moved as one block. In place the ranges can overlap,
            // hence memmove. The terminating zero is written separately, since the length leaves
            // it out.
            const std::size_t rest = std::strlen(src);
            std::memmove(out, src, rest);
            out += rest;
            *out = '\0';
            return std::size_t(out - dest);
        }
        const std::size_t plain = std::size_t(amp - src);
        std::memmove(out, src, plain);
        out += plain;
        // Reading goes on just behind the '&', so if nothing is decoded only this one character is
        // copied and the text after it is examined anew: in "&&lt;" the second '&' still decodes.
        src = amp + 1;

        // The remembered ';' stays valid in place too, because writing never reaches the bytes
        // ahead of src. Once a search finds none, semicolonsLeft stays false and no later '&'
        // searches again.
        if (semicolonsLeft && (!nextSemicolon || nextSemicolon < src)) {
            nextSemicolon = std::strchr(src, ';');
            semicolonsLeft = nextSemicolon != nullptr;
        }
        const char *semicolon = semicolonsLeft ? nextSemicolon : nullptr;
        bool decoded = false;
        if (semicolon) {
            if (*src != '#') {
                // A name matches only together with its ';' and contains no other one, so the ';'
                // that ended the match is the one semicolon points to, and reading can go on right
                // behind it.
                if (const NamedReference *entry = findNamedReference(src)) {
                    const std::size_t length = std::strlen(entry->value);
                    std::memcpy(out, entry->value, length);
                    out += length;
                    decoded = true;
                }
            } else if (const std::optional<unsigned long> codePoint = numericReference(src + 1, semicolon)) {
                // A numeric reference is also longer than its result: four bytes of UTF-8 need at
                // least 0x10000, which takes nine characters as "&#x10000;".
                out += writeUtf8(out, *codePoint);
                decoded = true;
            }
        }
        if (decoded)
            src = semicolon + 1;
        else
            *out++ = '&';
    }
}

// The id comes from the caller and is not looked for in the file; the language goes to the linker
// and to the word-by-word data.
BookParser::BookParser(KestrovaConstants::Language language, const QByteArray &data, int bookId)
    : XMLParser(data)
    , m_linker(language)
    , m_language(language)
    , m_bookId(bookId)
{
}

// Each call starts a new book and new word-by-word data, so an earlier result is not written to
// again. The readers below fill m_book directly, which is why both objects must exist before
// readDocument() runs.
std::shared_ptr<Book> BookParser::parse()
{
    m_book = std::make_shared<Book>();
    m_book->setId(m_bookId);
    m_wordByWordData = std::make_shared<WordByWordDataForIndex>(m_language);
    readDocument([this] { readData(); });
    return m_book;
}

// Both blocks are optional and may come in either order. As in the loops below, every branch must
// leave the reader at the end of its element, or the loop would take an inner end tag for its own.
void BookParser::readData()
{
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("properties"))
            readProperties();
        else if (name == QLatin1String("content"))
            readContent();
        else
            skipUnknownElement();
    }
}

// No value is required: a description with a hole in it is still worth showing.
void BookParser::readProperties()
{
    BookInfo &info = *m_book->info;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("name"))
            info.name = reader.readElementText();
        else if (name == QLatin1String("short_name"))
            info.shortName = reader.readElementText();
        else if (name == QLatin1String("language"))
            info.language = readLanguage(false);
        else if (name == QLatin1String("cover"))
            info.cover = reader.readElementText();
        else if (name == QLatin1String("annotation"))
            info.annotation = readCData(false);
        else if (name == QLatin1String("search_macros_section"))
            info.searchMacrosSection = readCData(false);
        else if (name == QLatin1String("ISBN"))
            info.ISBN = reader.readElementText();
        else if (name == QLatin1String("parent_translator_id"))
            info.parentTranslatorId = readInt(false);
        else if (name == QLatin1String("translator_id"))
            info.translatorId = readInt(false);
        else if (name == QLatin1String("editor_id"))
            info.editorId = readInt(false);
        else if (name == QLatin1String("publisher_id"))
            info.publisherId = readInt(false);
        else if (name == QLatin1String("publishing_year"))
            info.publishingYear = readInt(false);
        else if (name == QLatin1String("pages_count"))
            info.pagesCount = readInt(false);
        else if (name == QLatin1String("book_copies"))
            info.bookCopies = readInt(false);
        else if (name == QLatin1String("download_files"))
            readDownloadFiles();
        else
            skipUnknownElement();
    }
    // Done after the loop because "short_name" may stand before or after "name", or be missing.
    if (info.shortName.isEmpty())
        info.shortName = info.name;
}

// The name "file" is used on two levels: directly in the list it opens an entry, and inside an
// entry it is one of the entry's fields. The nested loops keep the two apart.
void BookParser::readDownloadFiles()
{
    std::vector<BookInfo::File> &files = m_book->info->downloadFiles;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("file")) {
            skipUnknownElement();
            continue;
        }
        // The entry is added before its fields are read, so an empty "file" element still leaves
        // an entry with default values.
        files.emplace_back();
        while (reader.readNextStartElement()) {
            BookInfo::File &file = files.back();
            const QStringView name = reader.name();
            if (name == QLatin1String("file"))
                file.file = reader.readElementText();
            else if (name == QLatin1String("name"))
                file.name = reader.readElementText();
            else if (name == QLatin1String("extension"))
                file.extension = reader.readElementText();
            else if (name == QLatin1String("size"))
                file.size = readInt(false);
            else if (name == QLatin1String("order"))
                file.order = readInt(false);
            else
                skipUnknownElement();
        }
    }
}

void BookParser::readContent()
{
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == QLatin1String("sections"))
            readSections();
        else if (name == QLatin1String("parts"))
            readParts();
        else
            skipUnknownElement();
    }
}

void BookParser::readSections()
{
    // The numbering and the single warning start afresh with every "sections" list, while the
    // sections themselves are appended to the same vector.
    m_sectionIndex = 0;
    m_sectionIndexWarned = false;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("section"))
            readSection();
        else
            skipUnknownElement();
    }
}

// The position in the file is the index that counts: the file's own numbers are known to go wrong, and
// saying so once per list is enough to point at the book.
void BookParser::readSection()
{
    // False means either an element without children or a broken document, and only hasError()
    // tells them apart. An empty section is logged and takes no number: the section after it gets
    // the index it would have had.
    if (!reader.readNextStartElement()) {
        if (reader.hasError())
            throwError();
        qCritical("BookParser::readSection: section is empty (bookId=%d)", m_bookId);
        return;
    }
    auto section = std::make_shared<BookSection>();
    section->index = int(++m_sectionIndex);
    // Stays empty when the file gives no index, so a missing number is not reported as a wrong
    // one.
    std::optional<int> receivedIndex;
    // The first child is already open from the check above; a plain while loop would step past it
    // and lose its value.
    do {
        const QStringView name = reader.name();
        if (name == QLatin1String("code"))
            section->code = reader.readElementText();
        else if (name == QLatin1String("parent_code"))
            section->parentCode = reader.readElementText();
        else if (name == QLatin1String("left"))
            section->left = readInt(false);
        else if (name == QLatin1String("right"))
            section->right = readInt(false);
        else if (name == QLatin1String("depth"))
            section->depth = readInt(false);
        else if (name == QLatin1String("index"))
            receivedIndex = readInt(false);
        else if (name == QLatin1String("slug"))
            section->slug = reader.readElementText();
        else if (name == QLatin1String("name"))
            section->name = reader.readElementText();
        else if (name == QLatin1String("title"))
            section->title = reader.readElementText();
        else if (name == QLatin1String("number_code_section"))
            section->numberCodeSection = readInt(false);
        else if (name == QLatin1String("number_code_chapter"))
            section->numberCodeChapter = readInt(false);
        else if (name == QLatin1String("number_code_poem"))
            section->numberCodePoem = readInt(false);
        else if (name == QLatin1String("number_other_poems"))
            section->numberOtherPoems = readInt(false);
        else
            skipUnknownElement();
    } while (reader.readNextStartElement());

    // If three sections are numbered 1, 2 and 4, the third keeps index 3 and the log shows
    // received 4, desired 3. The check waits for the end of the loop so that the section code is
    // known wherever it stands. The message says in Russian that the section indexes of the book
    // are damaged.
    if (receivedIndex && *receivedIndex != section->index && !m_sectionIndexWarned) {
        m_sectionIndexWarned = true;
        qWarning("BookParser::readSection: индексы секций книги повреждены (bookId=%d sectionCode='%s' "
                 "receivedIndex=%d desiredIndex=%d)",
                 m_bookId, qUtf8Printable(section->code), *receivedIndex, section->index);
    }
    m_book->sections.push_back(section);
}

void BookParser::readParts()
{
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("part"))
            readPart();
        else
            skipUnknownElement();
    }
}

// Collects a title, a section code and any number of entities, in the order of the file. A part
// without children is dropped without a message, unlike an empty section.
void BookParser::readPart()
{
    if (!reader.readNextStartElement()) {
        if (reader.hasError())
            throwError();
        return;
    }
    auto part = std::make_shared<BookPart>();
    do {
        const QStringView name = reader.name();
        if (name == QLatin1String("title")) {
            part->title = readCData(false);
        } else if (name == QLatin1String("section-code")) {
            // The code should precede word-by-word text: the linker receives the part as filled so
            // far, and the warning about a failure prints this code.
            part->sectionCode = reader.readElementText();
        } else {
            // The element's name itself selects the kind of text, so a new kind has to be known to
            // entityTypeFromString() or its elements are skipped here.
            const BookEntity::Type type = BookPart::entityTypeFromString(name.toString());
            if (type == BookEntity::Invalid)
                skipUnknownElement();
            else
                readEntity(part, type);
        }
    } while (reader.readNextStartElement());
    m_book->parts.push_back(part);
}

// Adds one text to the part. The attributes are copied first, because reading the text moves the
// reader off the start tag that holds them.
void BookParser::readEntity(const std::shared_ptr<BookPart> &part, BookEntity::Type type)
{
    auto entity = std::make_shared<BookEntity>(type);
    for (const QXmlStreamAttribute &attribute : reader.attributes())
        entity->attributes.emplace(attribute.name().toString(), attribute.value().toString());

    QString text = readCData(false);
    // An empty array shares a read-only buffer, and there is nothing in it to decode anyway.
    QByteArray utf8 = text.toUtf8();
    // Decoding works in the array's own buffer. Every decoded reference makes the text shorter,
    // "&le;" for one going from 4 bytes to 3, so an equal length proves that nothing changed and
    // the conversion back can be spared.
    if (!utf8.isEmpty()) {
        const std::size_t length = decode_html_entities_utf8(utf8.data(), nullptr);
        if (length != std::size_t(utf8.size()))
            text = QString::fromUtf8(utf8.constData(), qsizetype(length));
    }

    // This has to come before the cutting, since it may replace the whole text with generated
    // HTML, and the paragraphs must be cut from that.
    if (type == BookEntity::WordByWord)
        processWordByWord(part, text);
    entity->paragraphs = cutIntoParagraphs(text);
    part->entities.push_back(entity);
}

// Stored paragraphs are what a page loads at a time, so short ones are merged up to the threshold
// rather than kept one per "<p>".
std::vector<QString> BookParser::cutIntoParagraphs(const QString &text) const
{
    // Lengths are counted in QChar units of the text, markup included. The threshold is a minimum
    // for every piece but the last, not a maximum: a long paragraph is never split.
    constexpr qsizetype threshold = 501;
    const qsizetype separatorLength = m_paragraphSeparator.size();
    std::vector<QString> paragraphs;
    // start is where the current piece begins, last the separator found most recently. They differ
    // while short paragraphs are being merged.
    qsizetype start = 0;
    qsizetype last = 0;
    for (;;) {
        // The search begins behind the previous separator, or it would find the same one for ever.
        // On the first round this also passes over a separator at position 0, which would only cut
        // off an empty piece.
        const qsizetype next = text.indexOf(m_paragraphSeparator, last + separatorLength);
        if (next < 0) {
            // The remainder is stored whatever its length, so the result has at least one element,
            // and an empty text gives one empty paragraph.
            paragraphs.push_back(text.mid(start));
            return paragraphs;
        }
        // With separators at 0, 200, 600 and 900, the one at 200 is too near, 600 closes the piece
        // 0 to 599, 900 is only 300 further on, and the rest from 600 becomes the last piece. Each
        // separator stays at the head of its piece, so the pieces joined together give the text
        // again.
        if (next - start >= threshold) {
            paragraphs.push_back(text.mid(start, next - start));
            start = next;
        }
        last = next;
    }
}

// Hands the text to the linker and, on success, puts the parser's HTML in its place for the caller
// to cut, while the items are added to those of the earlier parts. The parser is only borrowed
// from the linker and is not deleted here.
void BookParser::processWordByWord(const std::shared_ptr<BookPart> &part, QString &text)
{
    if (WordByWordParser *parser = m_linker.parse(part, text)) {
        text = parser->html();
        m_wordByWordData->append(parser->items());
        return;
    }
    // A failure does not stop the book: no items are added, and the caller goes on to store the
    // text it has.
    qWarning("processWordByWord for book %d section \"%s\" failed", m_bookId, qUtf8Printable(part->sectionCode));
}
