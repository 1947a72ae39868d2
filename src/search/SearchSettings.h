#pragma once

#include "core/KestrovaConstants.h"

#include <QMetaType>

#include <memory>

// The request of one search, published as a shared constant and never changed afterwards. Requests are
// compared by grade: 0 the same, 1 another search, 2 only the order of the results differs (so finished
// results can be sorted again instead of searched again).
class SearchSettings
{
public:
    SearchSettings() = default;
    explicit SearchSettings(KestrovaConstants::Language language);
    virtual ~SearchSettings();

    virtual KestrovaConstants::SearchType searchType() const = 0;
    // Copies this request into target and returns it. A subclass makes a fresh object of its own class for
    // an empty target; the base refuses one, and every class refuses a target of another class.
    virtual std::shared_ptr<SearchSettings> clone(const std::shared_ptr<SearchSettings> &target) const;
    virtual int compare(const std::shared_ptr<const SearchSettings> &other) const;

    KestrovaConstants::Language language = KestrovaConstants::InvalidLanguage;
    KestrovaConstants::SearchSort searchSort = KestrovaConstants::ByRelevance;

protected:
    SearchSettings(const SearchSettings &) = default;
    SearchSettings &operator=(const SearchSettings &) = default;
};

using SearchSettingsConstPtr = std::shared_ptr<const SearchSettings>;
using SearchSettingsPtr = std::shared_ptr<SearchSettings>;

// Requests travel through queued calls under this name.
Q_DECLARE_METATYPE(SearchSettingsConstPtr)
Q_DECLARE_METATYPE(SearchSettingsPtr)

// Registers both pointer types, the constant one as "SearchSettingsConstPtr". Once per process is enough.
void registerSearchSettingsMetaTypes();
