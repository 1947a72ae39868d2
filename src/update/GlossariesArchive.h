#pragma once

#include "database/KestrovaDB.h"

#include <functional>
#include <memory>

class GlossariesIdMngr;
struct GlossaryTree;
class QuaZip;
struct GlossaryWord;

// What the install takes from the glossaries archive, entry by entry in archive order, each read whole under
// the glossaries limits: the tree ("kestrova/glossary_tree.xml"), the words ("kestrova/words/<name>") and the
// definitions ("kestrova/glossary/<category>/<glossary>/<word>.<suffix>"), every name given its id by `ids`.
// Any other entry is passed over.
struct GlossariesArchiveVisitor
{
    // Before each entry, with its number: where the install shows its progress and stops when told to.
    std::function<void(int)> entry;
    std::function<void(const std::shared_ptr<GlossaryTree> &)> tree;
    std::function<void(const std::shared_ptr<const GlossaryWord> &)> word;
    std::function<void(KestrovaDB::GlossaryWordData &&)> definition;
};

// Walks the open archive. Throws Exception when the archive breaks off, an entry is refused by its reader or
// its limits, a definition's name has no suffix, or the archive has no tree; what the visitor throws ends
// the walk too.
void readGlossariesArchive(QuaZip &zip, const std::shared_ptr<GlossariesIdMngr> &ids,
                           const GlossariesArchiveVisitor &visitor);
