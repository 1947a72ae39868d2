/*
 * Builds, copies and compares the request of a glossary search. Both clone and compare leave the
 * common fields to the base class and then handle the spelling and the two id lists, so a field
 * added to the class must be added to both.
 */
#include "search/GlossarySearchSettings.h"

GlossarySearchSettings::GlossarySearchSettings(KestrovaConstants::Language language)
    : SearchSettings(language)
{
}

GlossarySearchSettings::GlossarySearchSettings(KestrovaConstants::Language language, const QString &query)
    : SearchSettings(language)
    , query(query)
{
}

std::shared_ptr<SearchSettings> GlossarySearchSettings::clone(const std::shared_ptr<SearchSettings> &target) const
{
    const std::shared_ptr<SearchSettings> result = target ? target : std::make_shared<GlossarySearchSettings>();
    // The base refuses a target of another class, so the cast below holds.
    SearchSettings::clone(result);
    auto *copy = static_cast<GlossarySearchSettings *>(result.get());
    copy->query = query;
    copy->categories = categories;
    copy->glossaries = glossaries;
    return result;
}

int GlossarySearchSettings::compare(const std::shared_ptr<const SearchSettings> &other) const
{
    const int grade = SearchSettings::compare(other);
    if (grade == 1)
        return 1;
    const auto *glossary = dynamic_cast<const GlossarySearchSettings *>(other.get());
    // The id lists are compared element by element, so {1, 2} and {2, 1} count as different
    // requests.
    if (!glossary || glossary->query != query || glossary->categories != categories
        || glossary->glossaries != glossaries)
        return 1;
    return grade;
}
