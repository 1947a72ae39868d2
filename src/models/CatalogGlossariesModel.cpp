/*
 * Shows the glossary tree held in memory as rows of categories and glossaries, without querying
 * the database. Root rows come from the current tree or from the stored search result, and deeper
 * levels are read from the category object each row holds. The rows share ownership of those
 * objects, so they stay readable if the application moves on to another tree, and they show the
 * new one only after a reload. The static helpers throw when nothing is held, and the base turns
 * that into a reported failure during a load.
 */
#include "models/CatalogGlossariesModel.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"

using KC = KestrovaConstants;

CatalogGlossariesModel::CatalogGlossariesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogModelBase(db, parent)
{
}

CatalogGlossariesModel::CatalogGlossariesModel(QObject *parent)
    : CatalogModelBase(parent)
{
}

GlossaryTreeMngr &CatalogGlossariesModel::glossaryTreeMngr()
{
    GlossaryTreeMngr *manager = ApplicationServices::glossaryTreeMngr();
    if (!manager)
        throw Exception("No glossary tree is held");
    return *manager;
}

// The caller gets shared ownership of the tree, which keeps it alive while its categories are
// read. The second output is not wanted here, hence the null.
std::shared_ptr<const GlossaryTree> CatalogGlossariesModel::currentTree()
{
    std::shared_ptr<const GlossaryTree> tree;
    glossaryTreeMngr().pGetGlossaryTreeAndGlossaryContainer(&tree, nullptr);
    if (!tree)
        throw Exception("No glossary tree is held");
    return tree;
}

std::shared_ptr<CatalogModelBase::CatalogItem> CatalogGlossariesModel::makeItem() const
{
    // This class is not a CatalogBookItem, so makeBookRow and fillBookSections of the base, which
    // cast a made row to that type, must not be used with this model.
    return std::make_shared<CategoryItem>();
}

std::shared_ptr<CatalogGlossariesModel::CategoryItem> CatalogGlossariesModel::makeCategoryRow(
    const std::shared_ptr<const GlossaryCategory> &category, const std::shared_ptr<TreeModelItem> &parent) const
{
    auto row = std::make_shared<CategoryItem>();
    row->type = KC::Category;
    row->category = category;
    row->parent = parent;
    return row;
}

std::shared_ptr<CatalogGlossariesModel::GlossaryItem> CatalogGlossariesModel::makeGlossaryRow(
    const std::shared_ptr<const Glossary> &glossary, const std::shared_ptr<TreeModelItem> &parent)
{
    auto row = std::make_shared<GlossaryItem>();
    row->type = KC::Glossary;
    row->glossary = glossary;
    row->parent = parent;
    return row;
}

void CatalogGlossariesModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    const std::shared_ptr<const GlossaryTree> tree = currentTree();
    // The title counts every glossary of the library, also while a filter shows only some of them.
    setTotalCount(tree->glossariesCount);
    if (!searchMode()) {
        // Empty slots in the tree's category list are skipped, so a row's number may differ from
        // its category's position in that list.
        for (const std::shared_ptr<GlossaryCategory> &category : tree->categories) {
            if (category)
                items.push_back(makeCategoryRow(category, nullptr));
        }
        return;
    }
    // Search mode relies on a search having stored its result beforehand. A missing result is an
    // error, whereas a result with empty lists simply gives no rows.
    const std::shared_ptr<GlossaryTreeMngr::SearchResust> found = glossaryTreeMngr().searchResult();
    if (!found)
        throw Exception("ERROR 0x55781465");
    for (const std::shared_ptr<const GlossaryCategory> &category : found->categories)
        items.push_back(makeCategoryRow(category, nullptr));
    for (const std::shared_ptr<const Glossary> &glossary : found->glossaries)
        items.push_back(makeGlossaryRow(glossary, nullptr));
}

int CatalogGlossariesModel::countChilds(const CatalogItem &item) const
{
    switch (item.type) {
    case KC::Category: {
        const auto &category = *static_cast<const CategoryItem &>(item).category;
        // Both groups are counted because fillChilds lists both: 2 sub-categories and 7 glossaries
        // announce 9 rows.
        return int(category.categories.size() + category.glossaries.size());
    }
    // A glossary is a leaf. It counts 0, and an attempt to fill it throws.
    case KC::Glossary:
        return 0;
    default:
        throw Exception("Invalid type");
    }
}

void CatalogGlossariesModel::fillChilds(const std::shared_ptr<CatalogItem> &item) const
{
    if (item->type != KC::Category)
        throw Exception("Invalid type");
    // The reference stays valid through the loops because the row itself owns the category.
    const auto &category = *std::static_pointer_cast<CategoryItem>(item)->category;
    for (const std::shared_ptr<GlossaryCategory> &child : category.categories)
        item->childs.push_back(makeCategoryRow(child, item));
    for (const std::shared_ptr<Glossary> &glossary : category.glossaries)
        item->childs.push_back(makeGlossaryRow(glossary, item));
}

QVariant CatalogGlossariesModel::glossaryData(const GlossaryItem &item, int role)
{
    switch (role) {
    case Id:
        return item.glossary->id;
    case Qt::DisplayRole:
    case Display:
        return item.glossary->shortName;
    // The glossary refers to its category weakly, so the link is locked before use; if the
    // category is gone, the value is empty.
    case BookId:
        // A glossary is opened as the pair of its category and its own id.
        if (const std::shared_ptr<GlossaryCategory> category = item.glossary->parent.lock())
            return category->id;
        return {};
    default:
        return {};
    }
}

QVariant CatalogGlossariesModel::data(const QModelIndex &index, int role) const
{
    if (role == GetIndex)
        return index;
    if (role == IsBook)
        return false;
    // Rows come in two sibling classes, so the cast goes to their common base, and the type then
    // decides which static_cast is correct.
    const auto item = itemCast<CatalogItem>(getItem(index));
    if (!item)
        return {};
    if (role == Type)
        return int(item->type);
    if (item->type == KC::Glossary)
        return glossaryData(static_cast<const GlossaryItem &>(*item), role);
    if (item->type != KC::Category)
        return {};
    const GlossaryCategory &category = *static_cast<const CategoryItem &>(*item).category;
    switch (role) {
    case Id:
        return category.id;
    case Qt::DisplayRole:
    case Display:
        return category.name;
    default:
        return {};
    }
}
