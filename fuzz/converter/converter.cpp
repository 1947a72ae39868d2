#include "common/FuzzSupport.h"

#include <tabs/ConverterPageStatus.h>

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int g_lastEncoding = ConverterPageStatus::CyrillicIASTRussian;

// Text as the converter page hands it over. The first byte says how the rest is read: with its lowest bit set
// as UTF-16 code units as they come (so lone surrogates and stray combining marks reach the converter), else as
// UTF-8.
QString textOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    if (data[0] & 1) {
        QString text;
        for (size_t i = 1; i + 1 < size; i += 2)
            text += QChar(char16_t(data[i] | (data[i + 1] << 8)));
        return text;
    }
    return QString::fromUtf8(Fuzz::bytes(data + 1, size - 1));
}

[[noreturn]] void finding(const char *what, int source, int target, bool useM)
{
    fprintf(stderr, "%s: %d to %d%s\n", what, source, target, useM ? " with the dot below" : "");
    std::abort();
}

} // namespace

// Every ordered pair of the encodings the converter can be handed, with and without the dot below: the seven of
// the list, which must convert any text without refusal, and 0, what a list value that is no number becomes,
// which is refused unless both sides are equal; equal encodings must give the text back. The text is also read
// as a list value: it names an encoding of the list, none, or is refused, and never becomes anything else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ConverterPageStatus converter;
    const QString text = textOf(data, size);
    Fuzz::run([&] {
        const int encoding = ConverterPageStatus::encodingOf(text);
        if (encoding < 0 || encoding > g_lastEncoding)
            finding("A list value became no encoding of the list", encoding, encoding, false);
    });
    for (int source = 0; source <= g_lastEncoding; ++source) {
        for (int target = 0; target <= g_lastEncoding; ++target) {
            const bool listed = source >= 1 && target >= 1;
            for (const bool useM : {false, true}) {
                Fuzz::run([&] {
                    try {
                        const QString result =
                            converter.convertText(text, ConverterPageStatus::EncodeType(source),
                                                  ConverterPageStatus::EncodeType(target), useM);
                        if (source == target && result != text)
                            finding("Equal encodings changed the text", source, target, useM);
                    } catch (const Exception &) {
                        if (listed)
                            finding("A listed pair was refused", source, target, useM);
                        throw;
                    }
                });
            }
        }
    }
    return 0;
}
