#include "search/SRItem.h"

#include "search/SRSection.h"

SRItem::SRItem(int docNumber, const std::shared_ptr<const SRSection> &section, double score)
    : docNumber(docNumber)
    , section(section)
    , score(score)
{
}

SRItem::~SRItem() = default;

std::shared_ptr<const SearchStatus> SRItem::searchStatus() const
{
    return std::shared_ptr<const SRSection>(section)->status;
}

FTSRItem::FTSRItem(const std::shared_ptr<const SRSection> &section, const std::shared_ptr<const FTSREntity> &entity,
                   unsigned long paragraphIndex, int docNumber, double score)
    : SRItem(docNumber, section, score)
    , entity(entity)
    , paragraphIndex(paragraphIndex)
{
}

WBWSRItem::WBWSRItem(const std::shared_ptr<const SRSection> &section, int docNumber, double score)
    : SRItem(docNumber, section, score)
{
}
