#pragma once

#include <memory>

class SearchSettings;

// The two scope rules of the search form: whether a request names anything to search in, and how a request
// to publish follows the catalogue filter switch and the catalogue's language.
class SearchSettingsScope
{
public:
    // Favourites searches need no scope; other kinds need a ticked item of their own lists.
    static bool hasSelectedElements(const std::shared_ptr<const SearchSettings> &settings);

    // An independent copy of settings. With the filter on, the catalogue scope replaces the open book of a
    // full-text request, and a word-by-word request from a catalogue of another language loses its scope.
    static std::shared_ptr<SearchSettings> prepare(const std::shared_ptr<const SearchSettings> &settings,
                                                   bool searchFilter, bool catalogLanguageMatches);
};
