#pragma once

#include "core/GlossaryCategory.h"

#include <QChar>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// The glossary tree of the library: root categories in display order. Once published it is shared
// as a pointer to const and never changed again.
struct GlossaryTree
{
    std::vector<std::shared_ptr<GlossaryCategory>> categories;
    int glossariesCount = 0; // distinct glossary ids, counted by the archive reader

    // Appends a root category; roots get no parent, and a category that has one is refused.
    void addCategory(const std::shared_ptr<GlossaryCategory> &category);

    // Grouped by the upper-cased first character of shortNameLC; glossaries without one are left out.
    std::map<QChar, std::vector<std::shared_ptr<const Glossary>>> getGlossariesByLetters() const;
    std::vector<std::shared_ptr<const Glossary>> getGlossariesByLetter(const QChar &letter) const;

    using GlossaryVisitor =
        std::function<void(const std::shared_ptr<const GlossaryCategory> &, const std::shared_ptr<const Glossary> &)>;
    // Depth first from the last root: each category's sub-categories are stacked in order, then its
    // glossaries visited in order.
    void visitGlossaries(const GlossaryVisitor &visit) const;
};

CborWriter &operator<<(CborWriter &writer, const GlossaryTree &tree);
CborReader &operator>>(CborReader &reader, GlossaryTree &tree);
