#pragma once

#include "search/SearchResults2.h"

#include <QByteArray>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

struct Glossary;
struct GlossaryCategory;
struct GlossaryWord;

// One glossary that holds a definition of the found word.
struct SRGlossary
{
    explicit SRGlossary(const std::shared_ptr<const Glossary> &glossary)
        : glossary(glossary)
    {
    }

    std::shared_ptr<const Glossary> glossary;
};

// The outcome of a glossary search: one word with its definitions, by the category the glossary stands
// under and by glossary.
class GlossarySearchResults : public SearchResults2
{
public:
    using GlossaryDefinitions = std::map<std::shared_ptr<const Glossary>, QByteArray>;
    using Definitions = std::map<std::shared_ptr<const GlossaryCategory>, GlossaryDefinitions>;

    static std::shared_ptr<GlossarySearchResults> create(const std::shared_ptr<SearchStatus> &status);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::GlossarySearch; }

    // A glossary already listed, by id, is not listed again.
    void addGlossary(const std::shared_ptr<const SRGlossary> &entry);
    int getDefinitions() const;

    std::vector<std::shared_ptr<const SRGlossary>> glossaries;
    std::unordered_map<int, std::shared_ptr<const SRGlossary>> glossariesById;
    // Empty when nothing was found.
    std::shared_ptr<const GlossaryWord> word;
    Definitions definitions;

private:
    GlossarySearchResults() = default;
};

// The definitions of one result set in the order of the glossary tree, for the result page: root categories,
// each with the definitions of its own glossaries and, per sub-category, of the sub-category's glossaries.
// Only one level of parents is looked at.
class GlossarySearchResultsPrepared
{
public:
    struct ByTreeOrder
    {
        bool operator()(const std::shared_ptr<const GlossaryCategory> &a,
                        const std::shared_ptr<const GlossaryCategory> &b) const;
        bool operator()(const std::shared_ptr<const Glossary> &a, const std::shared_ptr<const Glossary> &b) const;
    };
    using Glossaries = std::map<std::shared_ptr<const Glossary>, QByteArray, ByTreeOrder>;
    struct Node
    {
        std::map<std::shared_ptr<const GlossaryCategory>, Glossaries, ByTreeOrder> subcategories;
        Glossaries glossaries;
    };

    // Throws std::bad_weak_ptr for a sub-category whose parent is gone while being read.
    explicit GlossarySearchResultsPrepared(const std::shared_ptr<const GlossarySearchResults> &results);

    std::map<std::shared_ptr<const GlossaryCategory>, Node, ByTreeOrder> rootCategories;
};
