#pragma once

#include "search/SearchSettings.h"

#include <QString>
#include <QStringList>

#include <vector>

// The request of a word-by-word search: a Sanskrit origin word matched one of four ways, or, when no
// origin is given, words of the translation; within the ticked categories, books and sections, or the
// whole library when none is ticked.
class WBWSearchSettings : public SearchSettings
{
public:
    WBWSearchSettings() = default;
    explicit WBWSearchSettings(KestrovaConstants::Language language);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }
    std::shared_ptr<SearchSettings> clone(const std::shared_ptr<SearchSettings> &target) const override;
    int compare(const std::shared_ptr<const SearchSettings> &other) const override;

    QString origin;
    QString translate;
    KestrovaConstants::OriginalChoise originalChoise = KestrovaConstants::InvalidOriginalChoise;
    std::vector<int> categories;
    std::vector<int> books;
    QStringList sections;
};
