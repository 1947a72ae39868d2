/*
 * Holds the root categories and answers letter queries by walking the whole tree through
 * visitGlossaries, the single traversal in this code. Nothing is cached, so each query costs a
 * full walk and its results come in visiting order. The stored form holds the roots, which bring
 * their descendants with them, and the glossary count.
 */
#include "core/GlossaryTree.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"

namespace {

enum TreeKey : qint8 { CategoriesKey = 4, GlossariesCountKey = 6 };

} // namespace

// The parent of a root stays empty, which is what ends the upward walk in
// GlossaryCategory::addCategory.
void GlossaryTree::addCategory(const std::shared_ptr<GlossaryCategory> &category)
{
    if (!category || !category->parent.expired())
        throw Exception("ERROR 0x51845414");
    categories.push_back(category);
}

std::map<QChar, std::vector<std::shared_ptr<const Glossary>>> GlossaryTree::getGlossariesByLetters() const
{
    std::map<QChar, std::vector<std::shared_ptr<const Glossary>>> result;
    visitGlossaries([&result](const std::shared_ptr<const GlossaryCategory> &,
                              const std::shared_ptr<const Glossary> &glossary) {
        // The emptiness test has to come first, as at(0) needs a character. A shortNameLC of
        // "genesis" is filed under 'G'.
        if (!glossary->shortNameLC.isEmpty())
            result[glossary->shortNameLC.at(0).toUpper()].push_back(glossary);
    });
    return result;
}

std::vector<std::shared_ptr<const Glossary>> GlossaryTree::getGlossariesByLetter(const QChar &letter) const
{
    // The stored form is compared in lower case, so 'G' and 'g' find the same glossaries.
    const QChar lower = letter.toLower();
    std::vector<std::shared_ptr<const Glossary>> result;
    visitGlossaries([&result, lower](const std::shared_ptr<const GlossaryCategory> &,
                                     const std::shared_ptr<const Glossary> &glossary) {
        if (!glossary->shortNameLC.isEmpty() && glossary->shortNameLC.at(0) == lower)
            result.push_back(glossary);
    });
    return result;
}

// With roots A and B, and B holding B1 and B2, the glossaries come in the order B, B2, B1, A,
// because the stack hands back what was pushed last. The explicit stack also keeps deep trees from
// using up the call stack.
void GlossaryTree::visitGlossaries(const GlossaryVisitor &visit) const
{
    std::vector<std::shared_ptr<const GlossaryCategory>> stack(categories.begin(), categories.end());
    while (!stack.empty()) {
        // The pointer is moved into a local before the pop, since the insert below may reallocate
        // the stack while the category is still in use.
        const std::shared_ptr<const GlossaryCategory> category = std::move(stack.back());
        stack.pop_back();
        if (!category)
            continue;
        stack.insert(stack.end(), category->categories.begin(), category->categories.end());
        for (const auto &glossary : category->glossaries) {
            if (glossary)
                visit(category, glossary);
        }
    }
}

CborWriter &operator<<(CborWriter &writer, const GlossaryTree &tree)
{
    writer.startMap(2);
    writer << CategoriesKey << tree.categories;
    writer << GlossariesCountKey << tree.glossariesCount;
    writer.endMap();
    return writer;
}

CborReader &operator>>(CborReader &reader, GlossaryTree &tree)
{
    readKeyedMap<qint8>(reader, [&](qint8 key) {
        switch (key) {
        case CategoriesKey:
            reader >> tree.categories;
            return true;
        case GlossariesCountKey:
            // The count is taken as stored; neither this reader nor addCategory works it out from
            // the categories.
            reader >> tree.glossariesCount;
            return true;
        default:
            return false;
        }
    });
    return reader;
}
