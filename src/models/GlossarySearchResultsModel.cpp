/*
 * Presents the glossaries found by a search as a flat, checkable list. Root rows are made from the
 * current search results, and the child loaders mark each row as an already loaded leaf. data()
 * answers a few roles without looking at the row and takes the rest from the glossary the row
 * holds.
 */
#include "models/GlossarySearchResultsModel.h"

#include "core/Glossary.h"
#include "models/TreeViewProxyModel.h"
#include "search/GlossarySearchResults.h"
#include "search/SearchStatus.h"

using KC = KestrovaConstants;

GlossarySearchResultsModel::GlossarySearchResultsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : SearchResultsModel(db, parent)
{
}

GlossarySearchResultsModel::GlossarySearchResultsModel(QObject *parent)
    : SearchResultsModel(parent)
{
}

GlossarySearchResultsModel::~GlossarySearchResultsModel() = default;

void GlossarySearchResultsModel::loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items)
{
    if (!m_searchResults) {
        qWarning("GlossarySearchResultsModel::loadRootItems: searchResults=0");
        return;
    }
    // Both the declared search type and the actual class must fit. Results of another kind give a
    // null pointer, a warning and an empty list.
    const auto results = m_searchResults->searchType() == KC::GlossarySearch
                             ? std::dynamic_pointer_cast<const GlossarySearchResults>(m_searchResults)
                             : nullptr;
    if (!results) {
        qWarning("GlossarySearchResultsModel::loadRootItems: Invalid mode");
        return;
    }
    items.reserve(results->glossaries.size());
    for (const std::shared_ptr<const SRGlossary> &glossary : results->glossaries)
        items.push_back(std::make_shared<GlossaryItem>(glossary));
}

// Zero is recorded as a loaded answer, so the row counts as a known leaf and not as one still to
// be read.
void GlossarySearchResultsModel::loadChildCount(const std::shared_ptr<TreeModelItem> &item) const
{
    item->childCount = 0;
    item->setChildCountLoaded();
}

void GlossarySearchResultsModel::loadChilds(const std::shared_ptr<TreeModelItem> &item) const
{
    item->childs.clear();
    item->setChildsLoaded();
}

// With no levels above it, a row's branch is just its own category pair id. An item of another
// class or without a glossary gives an empty list.
QVariantList GlossarySearchResultsModel::getBranchIds(const std::shared_ptr<KestrovaModelItem> &item) const
{
    const auto *glossary = dynamic_cast<const GlossaryItem *>(item.get());
    if (!glossary || !glossary->srGlossary || !glossary->srGlossary->glossary)
        return {};
    return {QVariant(glossary->srGlossary->glossary->getCategoryPairId())};
}

// The saved page status is ignored: every restore ticks all glossaries again, whatever was ticked
// before.
void GlossarySearchResultsModel::restoreCheckState(TreeViewProxyModel *proxyModel, PageStatus *searchPageStatus)
{
    Q_UNUSED(searchPageStatus)
    if (!proxyModel) {
        qCritical("GlossarySearchResultsModel::restoreCheckState: proxyModel is null");
        return;
    }
    proxyModel->checkAll();
}

Qt::ItemFlags GlossarySearchResultsModel::flags(const QModelIndex &index) const
{
    // An index without a row gets no flags, so it can be neither selected nor ticked.
    if (!getItem(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

QVariant GlossarySearchResultsModel::data(const QModelIndex &index, int role) const
{
    try {
        // These roles come before the row lookup because they do not depend on it, so they are
        // answered even for an index without a glossary.
        switch (role) {
        case GetIndex:
            return index;
        case IsBook:
            return false;
        case Language:
            // The glossaries of a search are shown in its language, whatever the row.
            if (m_searchResults && m_searchResults->status)
                return int(m_searchResults->status->language());
            return {};
        default:
            break;
        }
        const auto *item = dynamic_cast<const GlossaryItem *>(getItem(index).get());
        // Each link from row to glossary can be empty; any gap gives an invalid value before the
        // reference below is formed.
        if (!item || !item->srGlossary || !item->srGlossary->glossary)
            return {};
        const Glossary &glossary = *item->srGlossary->glossary;
        switch (role) {
        case Type:
            return int(item->type);
        case Id:
            return glossary.id;
        case Qt::DisplayRole:
        case Display:
            return glossary.shortName;
        default:
            return {};
        }
    } catch (const std::exception &e) {
        qWarning("GlossarySearchResultsModel::data: %s", e.what());
        return {};
    }
}
