#include "common/ArchiveInput.h"
#include "common/FuzzSupport.h"

#include <core/CborReader.h>
#include <core/CborWriter.h>
#include <core/GlossariesIdMngr.h>
#include <core/GlossaryTree.h>
#include <core/GlossaryWord.h>
#include <update/GlossaryTreeParser.h>
#include <update/GlossaryWordParser.h>
#include <update/GlossariesArchive.h>

#include <memory>

namespace {

// A record as the library stores it, and read back as the next start reads it. What the readers accepted
// was installed, so a stored record that does not read back is a fault, not a refusal.
template <typename Record>
void store(const Record &record)
{
    QByteArray blob;
    {
        CborWriter writer(&blob);
        writer << record;
    }
    try {
        Record back;
        CborReader reader(blob);
        reader >> back;
    } catch (const Exception &e) {
        qFatal("A stored glossary record does not read back: %s", e.what());
    }
}

// A tree as the catalogue of glossaries reads it, and as it is stored.
void useTree(const std::shared_ptr<GlossaryTree> &tree)
{
    tree->getGlossariesByLetters();
    store(*tree);
}

void parseTree(const std::shared_ptr<GlossariesIdMngr> &ids, const QByteArray &bytes)
{
    useTree(GlossaryTreeParser(ids, bytes).parse());
}

void parseWord(const std::shared_ptr<GlossariesIdMngr> &ids, const QByteArray &bytes)
{
    store(*GlossaryWordParser(ids, bytes).parse());
}

// The archive as the install reads it: the program's own walk, one id manager for the whole archive, what it
// takes stored as the install stores it.
void importArchive(const QByteArray &bytes)
{
    withArchive(bytes, [](QuaZip &zip) {
        Fuzz::run([&] {
            const auto ids = std::make_shared<GlossariesIdMngr>();
            readGlossariesArchive(zip, ids,
                                  {.entry = [](int) {},
                                   .tree = useTree,
                                   .word = [](const std::shared_ptr<const GlossaryWord> &word) { store(*word); },
                                   .definition = [](KestrovaDB::GlossaryWordData &&) {}});
            store(*ids);
        });
    });
}

} // namespace

// An input that starts as a ZIP file does is an archive, whole. ZIP bytes mutate poorly, and the walk reads an
// entry only under one of its names, so any other first byte hands the rest straight to the tree reader or
// the word reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] == 'P') {
        importArchive(Fuzz::bytes(data, size));
        return 0;
    }
    const QByteArray bytes = Fuzz::bytes(data + 1, size - 1);
    Fuzz::run([&] {
        const auto ids = std::make_shared<GlossariesIdMngr>();
        if (data[0] % 2 == 0)
            parseTree(ids, bytes);
        else
            parseWord(ids, bytes);
        store(*ids);
    });
    return 0;
}
