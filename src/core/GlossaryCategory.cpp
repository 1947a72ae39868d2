/*
 * Links categories and glossaries into a tree and stores that tree recursively, each category
 * writing its sub-categories and glossaries inside its own map. Ownership runs downwards through
 * shared pointers, and the parent links go back up as weak ones. Those links are not stored, so
 * the reader sets them again after each list of children, without going through addCategory or
 * addGlossary.
 */
#include "core/GlossaryCategory.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"

namespace {

enum CategoryKey : qint8 {
    IdKey = 1,
    NameKey = 2,
    CategoriesKey = 4,
    GlossariesKey = 5,
    OrderKey = 7,
    NameLCKey = 8
};

} // namespace

// All checks, and the call to shared_from_this, which throws if no shared pointer owns this
// category, come before the first change, so a refused child leaves both sides as they were.
void GlossaryCategory::addCategory(const std::shared_ptr<GlossaryCategory> &category)
{
    if (!category || !category->parent.expired())
        throw Exception("ERROR 0x77845414");
    // A category placed under itself or one of its own descendants would close a loop that no walk
    // of the tree ever leaves.
    const std::shared_ptr<GlossaryCategory> self = shared_from_this();
    // The parent check above lets a root through, so only this walk catches a loop. With A over B
    // over C, adding A to C visits C, then B, then A, and throws.
    for (std::shared_ptr<GlossaryCategory> ancestor = self; ancestor; ancestor = ancestor->parent.lock()) {
        if (ancestor == category)
            throw Exception("ERROR 0x77845414");
    }
    categories.push_back(category);
    category->parent = self;
}

void GlossaryCategory::addGlossary(const std::shared_ptr<Glossary> &glossary)
{
    // A glossary has no children and cannot close a loop, so the parent check is enough here.
    if (!glossary || !glossary->parent.expired())
        throw Exception("ERROR 0x77845415");
    glossaries.push_back(glossary);
    glossary->parent = shared_from_this();
}

CborWriter &operator<<(CborWriter &writer, const GlossaryCategory &category)
{
    writer.startMap(6);
    writer << IdKey << category.id;
    writer << NameKey << category.name;
    writer << CategoriesKey << category.categories;
    writer << GlossariesKey << category.glossaries;
    writer << OrderKey << category.order;
    writer << NameLCKey << category.nameLC;
    writer.endMap();
    return writer;
}

CborWriter &operator<<(CborWriter &writer, const std::shared_ptr<GlossaryCategory> &category)
{
    if (!category)
        return writer << GlossaryCategory();
    return writer << *category;
}

CborReader &operator>>(CborReader &reader, std::shared_ptr<GlossaryCategory> &category)
{
    // The category exists before its fields are read, so that children can be linked to it
    // whatever order the keys come in.
    category = std::make_shared<GlossaryCategory>();
    readKeyedMap<qint8>(reader, [&](qint8 key) {
        switch (key) {
        case IdKey:
            reader >> category->id;
            return true;
        case NameKey:
            reader >> category->name;
            return true;
        case CategoriesKey:
            reader >> category->categories;
            // The link is weak, so parent and child do not keep each other alive.
            for (const auto &child : category->categories)
                child->parent = category;
            return true;
        case GlossariesKey:
            reader >> category->glossaries;
            for (const auto &glossary : category->glossaries)
                glossary->parent = category;
            return true;
        case OrderKey:
            reader >> category->order;
            return true;
        case NameLCKey:
            reader >> category->nameLC;
            return true;
        default:
            return false;
        }
    });
    return reader;
}
