/*
 * Copies and compares full-text requests on top of what the base class does with the common
 * settings.
 */
#include "search/FTSearchSettings.h"

FTSearchSettings::FTSearchSettings(KestrovaConstants::Language language, const ContentType &contentType,
                                   const QString &query)
    : SearchSettings(language)
    , query(query)
    , contentType(contentType)
{
}

std::shared_ptr<SearchSettings> FTSearchSettings::clone(const std::shared_ptr<SearchSettings> &target) const
{
    // A null target gets a new object; a given one is overwritten and returned.
    const std::shared_ptr<SearchSettings> result = target ? target : std::make_shared<FTSearchSettings>();
    // The base refuses a target of another class, so the cast below holds.
    SearchSettings::clone(result);
    auto *copy = static_cast<FTSearchSettings *>(result.get());
    copy->query = query;
    copy->contentType = contentType;
    copy->categories = categories;
    copy->books = books;
    copy->sections = sections;
    copy->searchInBook = searchInBook;
    return result;
}

int FTSearchSettings::compare(const std::shared_ptr<const SearchSettings> &other) const
{
    // The worker sorts its previous results anew instead of searching when the grade is 2. A
    // difference that changes the hits therefore has to give 1 here, whatever the base found.
    const int grade = SearchSettings::compare(other);
    if (grade == 1)
        return 1;
    const auto *ft = dynamic_cast<const FTSearchSettings *>(other.get());
    if (!ft)
        return 1;
    if (ft->query != query || ft->searchInBook != searchInBook || ft->contentType != contentType)
        return 1;
    if (ft->categories != categories || ft->books != books || ft->sections != sections)
        return 1;
    return grade;
}
