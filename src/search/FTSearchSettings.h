#pragma once

#include "search/ContentType.h"
#include "search/SearchSettings.h"

#include <QString>
#include <QStringList>

#include <vector>

// The request of a full-text search: the query, the index field it searches and its scope. A non-zero
// searchInBook limits it to that book; otherwise the three lists, when any is set, limit it to what any of
// them names; all empty, the whole index is searched.
class FTSearchSettings : public SearchSettings
{
public:
    FTSearchSettings() = default;
    FTSearchSettings(KestrovaConstants::Language language, const ContentType &contentType, const QString &query);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }
    std::shared_ptr<SearchSettings> clone(const std::shared_ptr<SearchSettings> &target) const override;
    // Exact: another letter case of the query, or a list in another order, is another search.
    int compare(const std::shared_ptr<const SearchSettings> &other) const override;

    QString query;
    ContentType contentType;
    std::vector<int> categories;
    std::vector<int> books;
    QStringList sections;
    int searchInBook = 0;
};
