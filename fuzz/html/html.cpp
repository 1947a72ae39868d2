#include "common/FuzzSupport.h"

#include <core/KestrovaText.h>
#include <indexing/SimpleHTMLFilter.h>

#include <QString>

#include <cstring>

namespace {

// The first bytes of an input are the positions a caller would hand in with the text (a favourite's
// plain-text offsets, a length, an HTML offset); the rest is the section HTML as a book file stores it.
struct Input
{
    quint8 flags = 0;
    qint16 first = 0;
    qint16 second = 0;
    QString html;
};

constexpr size_t g_headerSize = 1 + 2 * sizeof(qint16);

Input split(const uint8_t *data, size_t size)
{
    Input input;
    if (size < g_headerSize)
        return input;
    input.flags = data[0];
    std::memcpy(&input.first, data + 1, sizeof(qint16));
    std::memcpy(&input.second, data + 1 + sizeof(qint16), sizeof(qint16));
    input.html = QString::fromUtf8(reinterpret_cast<const char *>(data + g_headerSize),
                                   qsizetype(size - g_headerSize));
    return input;
}

} // namespace

// The HTML helpers that map between plain-text positions and offsets in a section's HTML, mark a range of it
// and strip its tags, and the index's map of which characters belong to tags.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KestrovaText::initTextTables();
    const Input input = split(data, size);
    const QString &html = input.html;
    const int first = input.first;
    const int second = input.second;

    Fuzz::run([&] { KestrovaText::getPlainText(html, second); });
    Fuzz::run([&] { KestrovaText::getAbsolutePosition(html, first); });
    for (const auto policy : {KestrovaText::ZeroIsInvalid, KestrovaText::ZeroAtHtmlStart,
                              KestrovaText::ZeroAfterLeadingTags})
        Fuzz::run([&] { KestrovaText::getPosition(html, first, policy); });
    Fuzz::run([&] {
        KestrovaText::TagInfo tag;
        KestrovaText::getTag(html, first, input.flags & 1, tag);
        KestrovaText::getTagSize(html, first, KestrovaText::m_qsAllTags);
        KestrovaText::SpecialChar special;
        KestrovaText::getHTMLSpecialChar(html, first, special);
    });
    Fuzz::run([&] {
        QString stripped = html;
        KestrovaText::removeTags(stripped, KestrovaText::m_qsOpenTags, KestrovaText::m_qsTags);
    });

    const auto open = [] { return QStringLiteral("<span class=\"favorite\">"); };
    const auto close = [] { return QStringLiteral("</span>"); };
    // As the page writer marks a favourite: its plain-text offsets mapped into the HTML first.
    Fuzz::run([&] {
        const int start = KestrovaText::getPosition(html, first, KestrovaText::ZeroAtHtmlStart);
        const int end = KestrovaText::getPosition(html, second, KestrovaText::ZeroIsInvalid);
        if (start >= 0 && end >= 0)
            KestrovaText::enclose(html, open, close, start, end);
    });
    Fuzz::run([&] { KestrovaText::enclose(html, open, close, first, second); });

    Fuzz::run([&] {
        const auto language = KestrovaConstants::Language(input.flags >> 6);
        KestrovaText::normalizeText(language, html);
    });
    Fuzz::run([&] {
        KestrovaText::getLanguage(html);
        if (!html.isEmpty())
            KestrovaText::getLanguage(wchar_t(html.at(0).unicode()));
    });
    Fuzz::run([&] {
        const HTMLTagsPositions positions(html.toStdWString());
        positions.isTag(first, second);
    });
    return 0;
}
