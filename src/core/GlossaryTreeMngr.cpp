/*
 * Loads the glossary tree on first request, keeps it with its lookup index until the library
 * reports a change, and filters it by text. One mutex guards the cached pair, the other the search
 * result. Callers receive shared pointers, so a tree already handed out stays valid after the
 * cache drops it.
 */
#include "core/GlossaryTreeMngr.h"

#include "app/KestrovaEvents.h"
#include "core/GlossaryContainer.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"

#include <deque>

GlossaryTreeMngr::GlossaryTreeMngr(KestrovaEvents *events, QObject *parent)
    : QObject(parent)
{
    if (events)
        connect(events, &KestrovaEvents::glossaryTreeChanged, this, &GlossaryTreeMngr::handleGlossaryTreeChanged);
}

void GlossaryTreeMngr::pGetGlossaryTreeAndGlossaryContainer(std::shared_ptr<const GlossaryTree> *tree,
                                                            std::shared_ptr<const GlossaryContainer> *container)
{
    // The lock is held through the load, so threads asking at once wait for one read and do not
    // each start their own. It also ensures that the index handed out was built from the tree
    // handed out with it.
    std::lock_guard<std::mutex> lock(m_treeMutex);
    if (!m_glossaryTree)
        m_glossaryTree = KestrovaDB::getThreadDB()->getGlossaryTree();
    if (container) {
        // The index is built only when a caller first asks for it; search passes null and avoids
        // that cost.
        if (!m_glossaryContainer)
            m_glossaryContainer = std::make_shared<const GlossaryContainer>(m_glossaryTree);
        *container = m_glossaryContainer;
    }
    if (tree)
        *tree = m_glossaryTree;
}

void GlossaryTreeMngr::search(const QString &text)
{
    // Glossaries are searched in English whatever the interface language.
    const QString normal = KestrovaText::normalizeText(KestrovaConstants::English, text);

    std::lock_guard<std::mutex> lock(m_searchMutex);
    // The old result goes first: if loading the tree throws, searchResult() gives null and not the
    // matches of an earlier text.
    m_searchResult.reset();
    std::shared_ptr<const GlossaryTree> tree;
    pGetGlossaryTreeAndGlossaryContainer(&tree, nullptr);

    auto result = std::make_shared<SearchResust>();
    // Breadth first, so the matches of a higher level come before those below them.
    std::deque<std::shared_ptr<const GlossaryCategory>> categories(tree->categories.cbegin(), tree->categories.cend());
    std::deque<std::shared_ptr<const Glossary>> glossaries;
    while (!categories.empty()) {
        const std::shared_ptr<const GlossaryCategory> category = categories.front();
        categories.pop_front();
        categories.insert(categories.end(), category->categories.cbegin(), category->categories.cend());
        glossaries.insert(glossaries.end(), category->glossaries.cbegin(), category->glossaries.cend());
        // The match may start anywhere in the name. An empty normal form is found at position 0,
        // so it matches every category, and every glossary below.
        if (category->nameLC.indexOf(normal, 0, Qt::CaseSensitive) != -1)
            result->categories.push_back(category);
    }
    for (const auto &glossary : glossaries) {
        if (glossary->shortNameLC.indexOf(normal, 0, Qt::CaseSensitive) != -1)
            result->glossaries.push_back(glossary);
    }
    // Published only once complete. A later search puts a new object here, so a result a caller
    // already holds is not changed by it.
    m_searchResult = std::move(result);
}

void GlossaryTreeMngr::resetSearch()
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    m_searchResult.reset();
}

std::shared_ptr<GlossaryTreeMngr::SearchResust> GlossaryTreeMngr::searchResult()
{
    std::lock_guard<std::mutex> lock(m_searchMutex);
    return m_searchResult;
}

void GlossaryTreeMngr::handleGlossaryTreeChanged()
{
    {
        // The inner scope releases the mutex before the signal goes out. A slot connected directly
        // may ask for the tree at once, and locking this non-recursive mutex again on the same
        // thread would deadlock.
        std::lock_guard<std::mutex> lock(m_treeMutex);
        m_glossaryTree.reset();
        m_glossaryContainer.reset();
    }
    emit glossaryTreeChanged();
}
