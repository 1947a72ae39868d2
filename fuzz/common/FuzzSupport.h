#pragma once

#include <core/Exception.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// What every fuzz target's entry shares. Each target defines
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
// and hands its reader to Fuzz::run; the same entry is linked with libFuzzer in the fuzz build and with the
// replay program in the normal one.
namespace Fuzz {

// Whether the target runs under a GUI application rather than a core one; false unless the target defines it.
bool needsGuiApplication();

// The input as the program holds what it reads: an owned, terminated copy.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Runs one input through a reader. Refusing it with the program's own Exception is what bad input must get;
// anything else (a crash, another exception, a sanitizer report) escapes and is a finding.
template<typename Read>
int run(Read &&read)
{
    try {
        read();
    } catch (const Exception &) {
    }
    return 0;
}

} // namespace Fuzz
