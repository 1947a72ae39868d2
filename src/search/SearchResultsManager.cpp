/*
 * Makes result sets findable by id without keeping them alive: the map holds weak pointers, and
 * one mutex guards both the map and the id counter.
 */
#include "search/SearchResultsManager.h"

#include <QtGlobal>

SearchResultsManager &SearchResultsManager::get()
{
    // A local static is initialised once, even when several threads make the first call together.
    static SearchResultsManager manager;
    return manager;
}

int SearchResultsManager::add(const std::shared_ptr<const SearchResults2> &results)
{
    const std::lock_guard lock(m_mutex);
    // Incremented before use, so the first id is 1 and 0 stays free for unregistered sets.
    const int id = ++m_lastId;
    m_entries[id] = results;
    return id;
}

void SearchResultsManager::erase(int id)
{
    const std::lock_guard lock(m_mutex);
    if (m_entries.erase(id) == 0)
        qWarning("SearchResultsManager::erase: Object not found");
}

std::shared_ptr<const SearchResults2> SearchResultsManager::getSearchResults(int id) const
{
    std::weak_ptr<const SearchResults2> entry;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(id);
        if (found == m_entries.end()) {
            qWarning("SearchResultsManager::getSearchResults: Object not found");
            return {};
        }
        entry = found->second;
    }
    return std::shared_ptr<const SearchResults2>(entry);
}
