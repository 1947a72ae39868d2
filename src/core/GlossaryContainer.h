#pragma once

#include "core/GlossaryTree.h"

#include <memory>
#include <unordered_map>
#include <vector>

// Constant-time lookup of the categories and glossaries of one loaded tree; read-only once built.
class GlossaryContainer
{
public:
    explicit GlossaryContainer(const std::shared_ptr<const GlossaryTree> &tree);

    // Null for a category that holds no glossary of its own.
    std::shared_ptr<const GlossaryCategory> getGlossaryCategory(int categoryId) const;
    std::shared_ptr<const Glossary> getGlossary(int categoryId, int glossaryId) const;
    // Every glossary object with that id, under whichever category.
    std::vector<std::shared_ptr<const Glossary>> getGlossaries(int glossaryId) const;

private:
    struct Entry
    {
        std::shared_ptr<const GlossaryCategory> category;
        std::unordered_map<int, std::shared_ptr<const Glossary>> glossaries;
    };

    std::unordered_map<int, Entry> m_categories;
    std::unordered_map<int, std::vector<std::shared_ptr<const Glossary>>> m_glossaries;
};
