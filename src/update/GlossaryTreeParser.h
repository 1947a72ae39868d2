#pragma once

#include "core/GlossariesIdMngr.h"
#include "core/GlossaryTree.h"
#include "update/XMLParser.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// Reads the glossary tree file of the glossaries archive ("glossary_tree.xml"): the categories, nested to
// any depth, and the glossaries in them, their text keys turned into ids by the manager shared with the
// word files of the same archive.
class GlossaryTreeParser : public XMLParser
{
public:
    GlossaryTreeParser(const std::shared_ptr<GlossariesIdMngr> &idMngr, const QByteArray &data);

    // A new tree for every call; empty when the root is not "data". Throws Exception when the file is
    // malformed. Keys met for the first time are given ids in the manager on the way.
    std::shared_ptr<GlossaryTree> parse();

private:
    void readData();
    // A null parent reads the root categories into the tree.
    void readCategories(const std::shared_ptr<GlossaryCategory> &parent);
    void readCategory(const std::shared_ptr<GlossaryCategory> &parent);
    void readGlossaries(const std::shared_ptr<GlossaryCategory> &category);
    void readGlossary(std::vector<std::shared_ptr<Glossary>> &list);
    QString readText();

    std::shared_ptr<GlossariesIdMngr> m_idMngr;
    std::shared_ptr<GlossaryTree> m_tree;
    std::uint32_t m_order = 0;
    int m_categoryDepth = 0;
    std::set<int> m_glossaryIds;
};
