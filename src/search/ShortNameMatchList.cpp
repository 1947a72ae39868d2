#include "search/ShortNameMatchList.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "pages/ArchiBookInfo.h"
#include "search/NameMatches.h"

#include <algorithm>
#include <set>

bool ShortNamePlace::namesBook(int id) const
{
    const auto lists = [id](const std::vector<int> &ids) {
        return std::find(ids.cbegin(), ids.cend(), id) != ids.cend();
    };
    if (bookBase && (bookBase->id == id || lists(bookBase->relatedBooks) || lists(bookBase->otherPublications)))
        return true;
    return std::binary_search(editions.cbegin(), editions.cend(), id);
}

ShortNamePlace ShortNamePlace::of(const ShortNameMatch &match)
{
    ShortNamePlace place;
    place.bookId = match.bookInfo ? match.bookInfo->id : match.bookBase ? match.bookBase->id : 0;
    place.bookBase = match.bookBase;
    if (!match.sections.empty() && match.sections.front().section)
        place.sectionCode = match.sections.front().section->code;
    const KestrovaConstants::Language language =
        match.sections.empty() ? KestrovaConstants::InvalidLanguage : match.sections.front().language;
    if (match.archiBookInfo) {
        std::set<int> all, inLanguage;
        for (const ArchiBookInfoItem &item : match.archiBookInfo->items) {
            if (!item.bookInfo)
                continue;
            all.insert(item.bookInfo->id);
            if (std::find(item.languages.cbegin(), item.languages.cend(), language) != item.languages.cend())
                inLanguage.insert(item.bookInfo->id);
        }
        place.editions.assign(all.cbegin(), all.cend());
        place.editionsInLanguage.assign(inLanguage.cbegin(), inLanguage.cend());
    }
    return place;
}

void ShortNameMatchList::push_back(const std::shared_ptr<const ShortNameMatch> &match)
{
    auto entry = std::make_shared<Entry>();
    if (match)
        entry->place = ShortNamePlace::of(*match);
    entry->made = match;
    m_entries.push_back(std::move(entry));
}

void ShortNameMatchList::push_back(ShortNamePlace place, Make make)
{
    auto entry = std::make_shared<Entry>();
    entry->place = std::move(place);
    entry->make = std::move(make);
    m_entries.push_back(std::move(entry));
}

std::shared_ptr<const ShortNameMatch> ShortNameMatchList::at(std::size_t i) const
{
    Entry &entry = *m_entries.at(i);
    const std::lock_guard<std::mutex> lock(entry.mutex);
    if (!entry.made && entry.make) {
        entry.made = entry.make();
        entry.make = nullptr;
    }
    return entry.made;
}

std::size_t ShortNameMatchList::madeCount() const
{
    std::size_t made = 0;
    for (const std::shared_ptr<Entry> &entry : m_entries) {
        const std::lock_guard<std::mutex> lock(entry->mutex);
        made += entry->made ? 1 : 0;
    }
    return made;
}
