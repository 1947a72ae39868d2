#pragma once

#include <map>
#include <memory>
#include <mutex>

class SearchResults2;

// The process-wide registry of result sets: hands every new set its search id (1, 2, ..., never reused
// while the program runs), under which pages and cursors find the set again.
class SearchResultsManager
{
public:
    static SearchResultsManager &get();

    int add(const std::shared_ptr<const SearchResults2> &results);
    void erase(int id);
    // Empty, with a warning, for an id without a set; a set being destroyed throws std::bad_weak_ptr.
    std::shared_ptr<const SearchResults2> getSearchResults(int id) const;

private:
    SearchResultsManager() = default;

    mutable std::mutex m_mutex;
    int m_lastId = 0;
    std::map<int, std::weak_ptr<const SearchResults2>> m_entries;
};
