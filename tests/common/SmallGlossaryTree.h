/*
 * Builds a small fixed glossary tree for tests. Two helpers make the records and derive the
 * normalised form of each name from the name itself, so the two cannot disagree; smallGlossaryTree
 * then links them into a nesting two categories deep.
 */
#pragma once

#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"

#include <QString>

#include <memory>

// A glossary tree small enough to read every row of (KestrovaText's tables must be initialised):
//   Scriptures (1): Gita Commentaries (2): Gītā Māhātmya (11); Bhagavad-gītā (10), Bhakti (14)
//   Philosophy (3): Nyāya (13)
namespace kestrova::test {

inline std::shared_ptr<GlossaryCategory> glossaryCategory(int id, const QString &name)
{
    auto category = std::make_shared<GlossaryCategory>();
    category->id = id;
    category->name = name;
    category->nameLC = KestrovaText::normalizeText(KestrovaConstants::English, name);
    return category;
}

inline std::shared_ptr<Glossary> glossary(int id, const QString &shortName)
{
    auto item = std::make_shared<Glossary>();
    item->id = id;
    // Both names get the same text, so a test cannot tell by this tree which of the two was used.
    item->name = shortName;
    item->shortName = shortName;
    item->shortNameLC = KestrovaText::normalizeText(KestrovaConstants::English, shortName);
    return item;
}

inline GlossaryTree smallGlossaryTree()
{
    GlossaryTree tree;
    auto scriptures = glossaryCategory(1, QStringLiteral("Scriptures"));
    auto commentaries = glossaryCategory(2, QStringLiteral("Gita Commentaries"));
    auto philosophy = glossaryCategory(3, QStringLiteral("Philosophy"));
    tree.addCategory(scriptures);
    tree.addCategory(philosophy);
    // Hung below scriptures and not the tree itself, which gives the second level.
    scriptures->addCategory(commentaries);
    commentaries->addGlossary(glossary(11, QStringLiteral("Gītā Māhātmya")));
    scriptures->addGlossary(glossary(10, QStringLiteral("Bhagavad-gītā")));
    scriptures->addGlossary(glossary(14, QStringLiteral("Bhakti")));
    philosophy->addGlossary(glossary(13, QStringLiteral("Nyāya")));
    // Set by hand: it has to match the four addGlossary calls above when one is added or removed.
    tree.glossariesCount = 4;
    return tree;
}

} // namespace kestrova::test
