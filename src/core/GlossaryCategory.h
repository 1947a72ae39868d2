#pragma once

#include "core/Glossary.h"

#include <QString>

#include <memory>
#include <vector>

// A category of the glossary tree: sub-categories and glossaries, in display order. Children know
// their category through a weak link, so a category must be owned by a shared pointer.
struct GlossaryCategory : public std::enable_shared_from_this<GlossaryCategory>
{
    int id = 0;
    int order = 0; // display order, one counter shared with the glossaries
    QString name;
    QString nameLC; // search normal form of name
    std::weak_ptr<GlossaryCategory> parent;
    std::vector<std::shared_ptr<GlossaryCategory>> categories;
    std::vector<std::shared_ptr<Glossary>> glossaries;

    // Both append the child and make this category its parent; a child that already has a live
    // parent is refused.
    void addCategory(const std::shared_ptr<GlossaryCategory> &category);
    void addGlossary(const std::shared_ptr<Glossary> &glossary);
};

CborWriter &operator<<(CborWriter &writer, const GlossaryCategory &category);
// A null pointer is written as a default category.
CborWriter &operator<<(CborWriter &writer, const std::shared_ptr<GlossaryCategory> &category);
// Always makes a new category and links the children read to it.
CborReader &operator>>(CborReader &reader, std::shared_ptr<GlossaryCategory> &category);
