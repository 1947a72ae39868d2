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

// Every ordered pair of encodings, with and without the dot below, and the values just outside the list: the
// seven encodings must convert any text without refusal, and equal encodings must give the text back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ConverterPageStatus converter;
    const QString text = textOf(data, size);
    for (int source = 0; source <= g_lastEncoding + 1; ++source) {
        for (int target = 0; target <= g_lastEncoding + 1; ++target) {
            const bool listed = source >= 1 && source <= g_lastEncoding && target >= 1 && target <= g_lastEncoding;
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
