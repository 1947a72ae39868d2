#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <memory>

class FTSREntity;
class SearchStatus;
class SRSection;
class UrlCreatorImpl;

// One found item: one document of the searched index, named everywhere by its document number.
class SRItem
{
public:
    SRItem(int docNumber, const std::shared_ptr<const SRSection> &section, double score);
    virtual ~SRItem();

    virtual KestrovaConstants::SearchType searchType() const = 0;
    // The status of the item's section; throws std::bad_weak_ptr when the section is gone.
    std::shared_ptr<const SearchStatus> searchStatus() const;
    // Fills `url` (the page that opens the item, for that tab) and `readablePath`. The catalogue path is read
    // from the calling thread's library once; another tab id only rewrites the text.
    void createUrl(int tabId) const;

    int docNumber = 0;
    int freq = 0;
    std::weak_ptr<const SRSection> section;
    double score = 0;
    mutable QString url;
    mutable QString readablePath;
    mutable std::unique_ptr<UrlCreatorImpl> urlCreator;
};

class FTSRItem : public SRItem
{
public:
    FTSRItem(const std::shared_ptr<const SRSection> &section, const std::shared_ptr<const FTSREntity> &entity,
             unsigned long paragraphIndex, int docNumber, double score);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }

    std::weak_ptr<const FTSREntity> entity;
    unsigned long paragraphIndex = 0;
};

class WBWSRItem : public SRItem
{
public:
    WBWSRItem(const std::shared_ptr<const SRSection> &section, int docNumber, double score);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }
};
