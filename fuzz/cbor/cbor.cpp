#include "common/FuzzSupport.h"

#include <core/CborReader.h>
#include <core/GlossariesIdMngr.h>
#include <core/GlossaryTree.h>
#include <core/GlossaryWord.h>

// The records the library database keeps as CBOR: the glossary tree, a glossary word and the glossary
// identities. A stored blob could hold any of them, so every input is read as each.
template <typename Record>
void readAs(const QByteArray &bytes)
{
    Fuzz::run([&] {
        Record record;
        CborReader reader(bytes);
        reader >> record;
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    readAs<GlossaryTree>(bytes);
    readAs<GlossaryWord>(bytes);
    readAs<GlossariesIdMngr>(bytes);
    return 0;
}
