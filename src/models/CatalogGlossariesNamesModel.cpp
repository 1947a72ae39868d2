/*
 * Lists the in-memory glossaries under their first letters, or as a flat list of found ones in
 * search mode. fillRootItems hands each letter row its own list of glossaries, and countChilds and
 * fillChilds work from that list without asking the tree again. A tree replaced in the meantime
 * therefore shows only after a reload. Glossary rows and their data come from the static helpers
 * of CatalogGlossariesModel, so both catalogues present them alike.
 */
#include "models/CatalogGlossariesNamesModel.h"

#include "core/Exception.h"
#include "core/Glossary.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"

using KC = KestrovaConstants;

CatalogGlossariesNamesModel::CatalogGlossariesNamesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : CatalogLettersModel(db, parent)
{
}

CatalogGlossariesNamesModel::CatalogGlossariesNamesModel(QObject *parent)
    : CatalogLettersModel(parent)
{
}

std::shared_ptr<CatalogModelBase::CatalogItem> CatalogGlossariesNamesModel::makeItem() const
{
    return std::make_shared<GlossariesLetterItem>();
}

void CatalogGlossariesNamesModel::fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    const std::shared_ptr<const GlossaryTree> tree = CatalogGlossariesModel::currentTree();
    // Set before the mode is looked at, so the count covers the whole tree even when a search
    // lists fewer glossaries.
    setTotalCount(tree->glossariesCount);
    if (searchMode()) {
        const std::shared_ptr<GlossaryTreeMngr::SearchResust> found =
            CatalogGlossariesModel::glossaryTreeMngr().searchResult();
        // A search has to have stored its result before the reload; without one the base reports
        // the root as failed.
        if (!found)
            throw Exception("ERROR 0x55611465");
        // Categories have no place among names: only the found glossaries are listed.
        for (const std::shared_ptr<const Glossary> &glossary : found->glossaries)
            items.push_back(CatalogGlossariesModel::makeGlossaryRow(glossary, nullptr));
        return;
    }
    // A tree without categories gives no letter rows and is not an error.
    if (tree->categories.empty())
        return;
    // The letters keep the lists they were made from, so a letter's rows and its count always agree.
    for (auto &[letter, glossaries] : tree->getGlossariesByLetters()) {
        auto row = std::make_shared<GlossariesLetterItem>();
        row->type = KC::Letter;
        row->letter = letter;
        row->glossaries = std::move(glossaries);
        items.push_back(std::move(row));
    }
}

int CatalogGlossariesNamesModel::countChilds(const CatalogItem &item) const
{
    switch (item.type) {
    case KC::Letter:
        // The count is the size of the stored list: a letter holding 4 glossaries announces 4
        // rows, and fillChilds makes those same 4.
        return int(static_cast<const GlossariesLetterItem &>(item).glossaries.size());
    case KC::Glossary:
        return 0;
    default:
        throw Exception("Invalid type");
    }
}

void CatalogGlossariesNamesModel::fillChilds(const std::shared_ptr<CatalogItem> &item) const
{
    if (item->type != KC::Letter)
        throw Exception("Invalid type");
    // The unchecked cast is correct only because the type was tested just above and letter rows
    // are created as GlossariesLetterItem.
    const auto letter = std::static_pointer_cast<GlossariesLetterItem>(item);
    for (const std::shared_ptr<const Glossary> &glossary : letter->glossaries)
        item->childs.push_back(CatalogGlossariesModel::makeGlossaryRow(glossary, item));
}

QVariant CatalogGlossariesNamesModel::data(const QModelIndex &index, int role) const
{
    if (role == GetIndex)
        return index;
    if (role == IsBook)
        return false;
    // Letter and glossary rows are of different classes, so only their common base is asked for
    // until the type is known.
    const auto item = itemCast<CatalogItem>(getItem(index));
    if (!item)
        return {};
    if (role == Type)
        return int(item->type);
    switch (item->type) {
    case KC::Letter:
        return letterData(static_cast<const LetterItem &>(*item).letter, role);
    case KC::Glossary:
        return CatalogGlossariesModel::glossaryData(static_cast<const GlossaryItem &>(*item), role);
    default:
        return {};
    }
}
