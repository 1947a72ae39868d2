#include "common/ArchiveInput.h"
#include "common/FuzzSupport.h"

// The book archive and the glossaries archive are read under different limits, so the same bytes go through
// both.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    for (const ArchiveLimits &limits : {ArchiveLimits::bookArchive(), ArchiveLimits::glossariesArchive()})
        Fuzz::run([&] { readArchiveEntries(bytes, limits, [](const QByteArray &) {}); });
    return 0;
}
