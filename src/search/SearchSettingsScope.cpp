/*
 * Decides from a request's type which lists count as its scope, and makes the adjusted copy that
 * gets published. Both functions only read the request passed in; prepare changes nothing but its
 * clone.
 */
#include "search/SearchSettingsScope.h"

#include "search/FTSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/WBWSearchSettings.h"

using KC = KestrovaConstants;

bool SearchSettingsScope::hasSelectedElements(const std::shared_ptr<const SearchSettings> &settings)
{
    if (!settings)
        return false;
    // The casts below are unchecked, so searchType must name the request's real class. A new kind
    // of request needs its own case, or it counts as having no scope.
    switch (settings->searchType()) {
    case KC::FullText: {
        const auto &request = static_cast<const FTSearchSettings &>(*settings);
        return !request.categories.empty() || !request.books.empty() || !request.sections.isEmpty();
    }
    case KC::WordByWord: {
        const auto &request = static_cast<const WBWSearchSettings &>(*settings);
        return !request.categories.empty() || !request.books.empty() || !request.sections.isEmpty();
    }
    case KC::GlossarySearch: {
        const auto &request = static_cast<const GlossarySearchSettings &>(*settings);
        return !request.categories.empty() || !request.glossaries.empty();
    }
    case KC::FavoritesSearch:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<SearchSettings> SearchSettingsScope::prepare(const std::shared_ptr<const SearchSettings> &settings,
                                                             bool searchFilter, bool catalogLanguageMatches)
{
    if (!settings)
        return {};
    // The empty target makes the subclass create a fresh object, so later edits of the form do not
    // reach the result.
    std::shared_ptr<SearchSettings> result = settings->clone(nullptr);
    if (!searchFilter)
        return result;
    if (auto *fullText = dynamic_cast<FTSearchSettings *>(result.get())) {
        fullText->searchInBook = 0;
    } else if (auto *wordByWord = dynamic_cast<WBWSearchSettings *>(result.get()); wordByWord && !catalogLanguageMatches) {
        // Example: a word-by-word request with books 4 and 9 ticked comes out with all three lists
        // empty, while a full-text request keeps its lists whatever the catalogue's language.
        wordByWord->categories.clear();
        wordByWord->books.clear();
        wordByWord->sections.clear();
    }
    return result;
}
