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

void GlossaryCategory::addCategory(const std::shared_ptr<GlossaryCategory> &category)
{
    if (!category || !category->parent.expired())
        throw Exception("ERROR 0x77845414");
    // A category placed under itself or one of its own descendants would close a loop that no walk
    // of the tree ever leaves.
    const std::shared_ptr<GlossaryCategory> self = shared_from_this();
    for (std::shared_ptr<GlossaryCategory> ancestor = self; ancestor; ancestor = ancestor->parent.lock()) {
        if (ancestor == category)
            throw Exception("ERROR 0x77845414");
    }
    categories.push_back(category);
    category->parent = self;
}

void GlossaryCategory::addGlossary(const std::shared_ptr<Glossary> &glossary)
{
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
    category = std::make_shared<GlossaryCategory>();
    reader.enterMap();
    while (reader.hasNext()) {
        qint8 key = 0;
        reader >> key;
        switch (key) {
        case IdKey:
            reader >> category->id;
            break;
        case NameKey:
            reader >> category->name;
            break;
        case CategoriesKey:
            reader >> category->categories;
            for (const auto &child : category->categories)
                child->parent = category;
            break;
        case GlossariesKey:
            reader >> category->glossaries;
            for (const auto &glossary : category->glossaries)
                glossary->parent = category;
            break;
        case OrderKey:
            reader >> category->order;
            break;
        case NameLCKey:
            reader >> category->nameLC;
            break;
        default:
            reader.skip(10000);
            break;
        }
    }
    reader.leaveMap();
    return reader;
}
