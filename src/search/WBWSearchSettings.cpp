#include "search/WBWSearchSettings.h"

WBWSearchSettings::WBWSearchSettings(KestrovaConstants::Language language)
    : SearchSettings(language)
{
}

std::shared_ptr<SearchSettings> WBWSearchSettings::clone(const std::shared_ptr<SearchSettings> &target) const
{
    const std::shared_ptr<SearchSettings> result = target ? target : std::make_shared<WBWSearchSettings>();
    // The base refuses a target of another class, so the cast below holds.
    SearchSettings::clone(result);
    auto *copy = static_cast<WBWSearchSettings *>(result.get());
    copy->origin = origin;
    copy->translate = translate;
    copy->originalChoise = originalChoise;
    copy->categories = categories;
    copy->books = books;
    copy->sections = sections;
    return result;
}

int WBWSearchSettings::compare(const std::shared_ptr<const SearchSettings> &other) const
{
    const int grade = SearchSettings::compare(other);
    if (grade == 1)
        return 1;
    const auto *wbw = dynamic_cast<const WBWSearchSettings *>(other.get());
    if (!wbw || wbw->origin != origin || wbw->translate != translate || wbw->originalChoise != originalChoise
        || wbw->categories != categories || wbw->books != books || wbw->sections != sections)
        return 1;
    return grade;
}
