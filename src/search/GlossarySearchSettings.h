#pragma once

#include "search/SearchSettings.h"

#include <QString>

#include <vector>

// The request of a glossary search: one spelling, looked up in every glossary or in the ticked glossary
// categories and glossaries.
class GlossarySearchSettings : public SearchSettings
{
public:
    GlossarySearchSettings() = default;
    explicit GlossarySearchSettings(KestrovaConstants::Language language);
    GlossarySearchSettings(KestrovaConstants::Language language, const QString &query);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::GlossarySearch; }
    std::shared_ptr<SearchSettings> clone(const std::shared_ptr<SearchSettings> &target) const override;
    int compare(const std::shared_ptr<const SearchSettings> &other) const override;

    QString query;
    std::vector<int> categories;
    std::vector<int> glossaries;
};
