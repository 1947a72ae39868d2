/*
 * Holds what the request kinds share: the language and sort order are copied by clone and graded
 * by compare, and both request pointer types are registered so that queued calls can carry them.
 */
#include "search/SearchSettings.h"

#include "core/Exception.h"

SearchSettings::SearchSettings(KestrovaConstants::Language language)
    : language(language)
{
}

SearchSettings::~SearchSettings() = default;

std::shared_ptr<SearchSettings> SearchSettings::clone(const std::shared_ptr<SearchSettings> &target) const
{
    if (!target)
        throw Exception("clone must not be null");
    // Copying one class's fields into an object of another would leave a request that is neither.
    const SearchSettings &targetSettings = *target;
    if (typeid(targetSettings) != typeid(*this))
        throw Exception("clone: the target is a request of another kind");
    target->language = language;
    target->searchSort = searchSort;
    return target;
}

int SearchSettings::compare(const std::shared_ptr<const SearchSettings> &other) const
{
    // The order is looked at last: a request that differs in both language and sort order gets 1,
    // since sorting the old results again would not help.
    if (!other || other->searchType() != searchType() || other->language != language)
        return 1;
    return other->searchSort != searchSort ? 2 : 0;
}

void registerSearchSettingsMetaTypes()
{
    qRegisterMetaType<SearchSettingsPtr>();
    qRegisterMetaType<SearchSettingsConstPtr>("SearchSettingsConstPtr");
}
