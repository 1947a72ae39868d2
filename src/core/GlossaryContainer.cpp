/*
 * Walks the tree once in the constructor and fills two indexes, one by category and glossary id,
 * the other by glossary id alone. The lookups only search these and never insert. The indexes
 * share ownership of what they hold, so results outlive the tree object.
 */
#include "core/GlossaryContainer.h"

GlossaryContainer::GlossaryContainer(const std::shared_ptr<const GlossaryTree> &tree)
{
    if (!tree)
        return;
    tree->visitGlossaries([this](const std::shared_ptr<const GlossaryCategory> &category,
                                 const std::shared_ptr<const Glossary> &glossary) {
        // The first visit to a category id creates its entry. If the id turns up again, the first
        // category object stays and the glossaries are merged under it.
        Entry &entry = m_categories[category->id];
        if (!entry.category)
            entry.category = category;
        // A repeated pair keeps its first glossary, whereas the list below takes every object:
        // glossary 7 under categories 1 and 2 ends up there twice.
        entry.glossaries.try_emplace(glossary->id, glossary);
        m_glossaries[glossary->id].push_back(glossary);
    });
}

std::shared_ptr<const GlossaryCategory> GlossaryContainer::getGlossaryCategory(int categoryId) const
{
    const auto it = m_categories.find(categoryId);
    return it == m_categories.end() ? nullptr : it->second.category;
}

std::shared_ptr<const Glossary> GlossaryContainer::getGlossary(int categoryId, int glossaryId) const
{
    const auto it = m_categories.find(categoryId);
    if (it == m_categories.end())
        return nullptr;
    const auto found = it->second.glossaries.find(glossaryId);
    return found == it->second.glossaries.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<const Glossary>> GlossaryContainer::getGlossaries(int glossaryId) const
{
    const auto it = m_glossaries.find(glossaryId);
    return it == m_glossaries.end() ? std::vector<std::shared_ptr<const Glossary>>() : it->second;
}
