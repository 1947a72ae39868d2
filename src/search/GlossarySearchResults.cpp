/*
 * Fills the outcome of a glossary search and rearranges it for display. A result object starts
 * empty from create, takes glossaries and definitions while the search reads its hits, and is then
 * copied into maps sorted by the order field of categories and glossaries. The copy is made once,
 * in the constructor, so definitions added afterwards do not show up in it.
 */
#include "search/GlossarySearchResults.h"

#include "core/Glossary.h"
#include "core/GlossaryCategory.h"

std::shared_ptr<GlossarySearchResults> GlossarySearchResults::create(const std::shared_ptr<SearchStatus> &status)
{
    // The constructor is private, so std::make_shared could not reach it; new inside a member can.
    std::shared_ptr<GlossarySearchResults> results(new GlossarySearchResults);
    init(results, status);
    return results;
}

void GlossarySearchResults::addGlossary(const std::shared_ptr<const SRGlossary> &entry)
{
    if (glossariesById.emplace(entry->glossary->id, entry).second)
        glossaries.push_back(entry);
}

int GlossarySearchResults::getDefinitions() const
{
    // Counts pairs of category and glossary: two categories with 3 and 2 glossaries give 5.
    int count = 0;
    for (const auto &[category, byGlossary] : definitions)
        count += int(byGlossary.size());
    return count;
}

bool GlossarySearchResultsPrepared::ByTreeOrder::operator()(const std::shared_ptr<const GlossaryCategory> &a,
                                                            const std::shared_ptr<const GlossaryCategory> &b) const
{
    return a->order < b->order;
}

bool GlossarySearchResultsPrepared::ByTreeOrder::operator()(const std::shared_ptr<const Glossary> &a,
                                                            const std::shared_ptr<const Glossary> &b) const
{
    return a->order < b->order;
}

GlossarySearchResultsPrepared::GlossarySearchResultsPrepared(const std::shared_ptr<const GlossarySearchResults> &results)
{
    for (const auto &[category, byGlossary] : results->definitions) {
        Glossaries *target = nullptr;
        if (category->parent.expired()) {
            // operator[] creates the node on first use; below, a root without definitions of its
            // own still appears through its sub-category.
            target = &rootCategories[category].glossaries;
        } else {
            const std::shared_ptr<const GlossaryCategory> parent(category->parent);
            target = &rootCategories[parent].subcategories[category];
        }
        // A glossary met again keeps the definition it was first given.
        for (const auto &entry : byGlossary)
            target->insert(entry);
    }
}
