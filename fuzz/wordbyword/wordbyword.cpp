#include "common/FuzzSupport.h"

#include <core/BookPart.h>
#include <core/KestrovaText.h>
#include <update/BookParser.h>
#include <update/WBWEasyParser.h>
#include <update/WordByWordLinker.h>
#include <update/WordByWordParser.h>

#include <QString>

#include <memory>

namespace {

// The text of a word-by-word element as the book reader hands it on: its entities decoded in place.
QString entityText(const uint8_t *data, size_t size)
{
    QByteArray utf8 = Fuzz::bytes(data, size);
    if (utf8.isEmpty())
        return {};
    const std::size_t length = decode_html_entities_utf8(utf8.data(), nullptr);
    return QString::fromUtf8(utf8.constData(), qsizetype(length));
}

template <typename Parser>
void parseAlone(const std::shared_ptr<const BookPart> &part, KestrovaConstants::Language language,
                const QString &text)
{
    Fuzz::run([&] {
        Parser parser(std::make_shared<WordByWordParserShared>());
        parser.init(language);
        parser.parse(part, text);
    });
}

} // namespace

// The word-by-word notations. The first byte picks the book's language, the rest is the element's text. The
// chain of notations runs as the book reader runs it, and each notation also alone, so that the later ones
// see texts an earlier one would have taken.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KestrovaText::initTextTables();
    if (size < 1)
        return 0;
    const auto language = KestrovaConstants::Language(data[0] & 3);
    const QString text = entityText(data + 1, size - 1);
    auto part = std::make_shared<BookPart>();
    part->sectionCode = QStringLiteral("1.1");

    Fuzz::run([&] {
        WordByWordLinker linker(language);
        linker.parse(part, text);
    });
    parseAlone<WordByWordParser1>(part, language, text);
    parseAlone<WordByWordParser2>(part, language, text);
    parseAlone<WBWEasyParser>(part, language, text);
    return 0;
}
