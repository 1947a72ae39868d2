/*
 * Builds found items and, on request, the address of the page that opens one. createUrl sets up
 * the catalogue place once and then only refreshes the tab and text, caching in mutable members
 * without a lock.
 */
#include "search/SRItem.h"

#include "pages/UrlCreatorImpl.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"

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

void SRItem::createUrl(int tabId) const
{
    if (!urlCreator)
        urlCreator = std::make_unique<UrlCreatorImpl>();
    if (urlCreator->empty() || readablePath.isEmpty()) {
        // The page's items share few sections: the catalogue path is the section's, read once for all of them.
        const std::shared_ptr<const SRSection> owner(section);
        // The address is copied into the item's own creator, so the search, tab and document set
        // below stay out of the section's.
        const SRSection::CataloguePlace place = owner->cataloguePlace();
        *urlCreator = *place.address;
        urlCreator->searchId = owner->status->searchId;
        urlCreator->tabId = 0;
        urlCreator->addSRItem(docNumber);
        readablePath = place.readablePath;
        // tabId was just set to 0, so a leftover text would pass the check below for tab 0 and be
        // returned stale.
        url.clear();
    }
    if (urlCreator->tabId == tabId && !url.isEmpty())
        return;
    urlCreator->tabId = tabId;
    url = urlCreator->toString();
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
