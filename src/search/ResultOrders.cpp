/*
 * Reorders a result set: the books by rearranging results.books, the items by putting a new
 * container in results.items, so a holder of the old container sees no change. Item orders take
 * one of two paths. A set backed by FoundHits has only its list of hit indexes sorted, which makes
 * no SRItem; otherwise the items are sorted directly or through records that carry copied keys.
 * Book counts must be final before sorting by match, since both the books and the items read them.
 */
#include "search/ResultOrders.h"

#include "core/SectionsCatalogPositions.h"
#include "database/KestrovaDB.h"
#include "search/FoundHits.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchResults2.h"
#include "search/SearchSettings.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using Items = std::vector<std::shared_ptr<const SRItem>>;

// A library without a stored table for the language (never updated, or a table that no longer reads)
// still sorts: every section then counts as unpositioned, which leaves the finer keys to decide.
std::shared_ptr<const SectionsCatalogPositions> readPositions(KestrovaConstants::Language language)
{
    std::shared_ptr<const SectionsCatalogPositions> positions =
        KestrovaDB::getThreadDB()->getSectionsCatalogPositions(language);
    if (!positions)
        positions = std::make_shared<const SectionsCatalogPositions>();
    return positions;
}

// A missing container and an empty one count the same, so the item orders return before touching
// the database for either.
bool hasItems(const BooksSearchResults &results)
{
    return results.items && !results.items->items.empty();
}

// The keys are copied into records before sorting, so that no comparison locks a weak reference.
template <typename Record>
void installItems(BooksSearchResults &results, const std::vector<Record> &records)
{
    Items sorted;
    sorted.reserve(records.size());
    for (const Record &record : records)
        sorted.push_back(record.item);
    results.items = std::make_shared<const SRItemsContainer>(std::move(sorted));
}

struct ReadingPlace
{
    std::shared_ptr<const SRItem> item;
    int position;
    // Items of other kinds than full text have no place inside their section and sort as its beginning.
    unsigned long entityIndex = 0;
    unsigned long paragraphIndex = 0;

    // A tuple of references into the record, compared left to right: (5, 2, 9) comes before (5, 3,
    // 0), because the positions tie and entity 2 is below 3. It must not outlive the record.
    auto key() const { return std::tie(position, entityIndex, paragraphIndex); }
};

ReadingPlace readingPlaceOf(const std::shared_ptr<const SRItem> &item, const SectionsCatalogPositions &positions)
{
    // The item holds its section weakly: constructing the shared pointer throws std::bad_weak_ptr
    // when the section is gone, so the sections must stay owned elsewhere while sorting.
    const std::shared_ptr<const SRSection> section(item->section);
    ReadingPlace place{item, positions.get(section->sectionCode)};
    if (const auto *fullText = dynamic_cast<const FTSRItem *>(item.get())) {
        place.entityIndex = std::shared_ptr<const FTSREntity>(fullText->entity)->entityIndex;
        place.paragraphIndex = fullText->paragraphIndex;
    }
    return place;
}

struct BookPlace
{
    std::shared_ptr<const SRItem> item;
    int bookFreq;
    int position;
};

BookPlace bookPlaceOf(const std::shared_ptr<const SRItem> &item, const SectionsCatalogPositions &positions)
{
    const std::shared_ptr<const SRSection> section(item->section);
    const std::shared_ptr<const SRBook> book(section->book);
    return {item, book->freq, positions.get(section->sectionCode)};
}

// A full-text search's hits are sorted by what the set keeps of each hit, without making its record: the
// same keys the records would give, in the same stable order.
const FoundHits *foundHitsOf(const BooksSearchResults &results)
{
    // Borrowed from the container, which keeps the hits alive; null means the items are ready-made
    // records and the caller must take the record path.
    return results.items ? results.items->foundHits().get() : nullptr;
}

template <typename Less>
void sortHits(BooksSearchResults &results, Less less)
{
    // The copy starts from the set's current order, which is what ties fall back to. less receives
    // hit indexes, not positions: with order {2, 0, 1} and scores 1, 3, 1 for hits 0, 1, 2,
    // descending score gives {1, 2, 0}.
    std::vector<std::uint32_t> order = results.items->hitOrder();
    std::stable_sort(order.begin(), order.end(), less);
    // The new container shares the same FoundHits but starts with an empty document number index,
    // since the old positions no longer hold.
    results.items = std::make_shared<const SRItemsContainer>(results.items->foundHits(), std::move(order));
}

// The catalogue position of each section of the set, by its index there.
std::vector<int> sectionPositions(const FoundHits &found, const SectionsCatalogPositions &positions)
{
    // Kept parallel to found.sections, so a hit's section index reads its position directly and
    // the table is asked once per section rather than in each comparison.
    std::vector<int> bySection;
    bySection.reserve(found.sections.size());
    for (const std::shared_ptr<FTSRSection> &section : found.sections)
        bySection.push_back(positions.get(section->sectionCode));
    return bySection;
}

} // namespace

namespace ResultOrders {

void sortBooksByMatch(BooksSearchResults &results)
{
    // Strictly greater, so equal counts compare as ties: counts 3, 7, 3 become 7, 3, 3 with the
    // two 3s in their former order.
    std::stable_sort(results.books.begin(), results.books.end(),
                     [](const auto &a, const auto &b) { return a->freq > b->freq; });
}

void sortBooksByCatalog(BooksSearchResults &results, KestrovaConstants::Language language)
{
    if (results.books.empty())
        return;
    const std::shared_ptr<const SectionsCatalogPositions> positions = readPositions(language);

    struct Placed
    {
        std::shared_ptr<const SRBook> book;
        int position;
    };
    std::vector<Placed> placed;
    BooksSearchResults::Books namedOnly;
    placed.reserve(results.books.size());
    for (const std::shared_ptr<const SRBook> &book : results.books) {
        // The section the search met first stands for the book.
        if (book->sections.empty())
            namedOnly.push_back(book);
        else
            placed.push_back({book, positions->get(book->sections.front()->sectionCode)});
    }
    // Only books with a section take part: positions 40, none, 12 end as 12, 40, none once
    // namedOnly is appended below.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.position < b.position; });

    BooksSearchResults::Books sorted;
    sorted.reserve(results.books.size());
    for (const Placed &p : placed)
        sorted.push_back(p.book);
    sorted.insert(sorted.end(), namedOnly.begin(), namedOnly.end());
    results.books = std::move(sorted);
}

void sortByRelevance(BooksSearchResults &results)
{
    if (!hasItems(results))
        return;
    if (const FoundHits *found = foundHitsOf(results)) {
        sortHits(results, [found](std::uint32_t a, std::uint32_t b) { return found->hits[a].score > found->hits[b].score; });
        return;
    }
    // The explicit conversion copies the item pointers into a vector that can be sorted; the
    // records already exist on this path, so none is made.
    Items sorted(results.items->items);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a->score > b->score; });
    results.items = std::make_shared<const SRItemsContainer>(std::move(sorted));
}

void sortByCatalog(BooksSearchResults &results, KestrovaConstants::Language language)
{
    if (!hasItems(results))
        return;
    const std::shared_ptr<const SectionsCatalogPositions> positions = readPositions(language);
    if (const FoundHits *found = foundHitsOf(results)) {
        const std::vector<int> bySection = sectionPositions(*found, *positions);
        sortHits(results, [found, &bySection](std::uint32_t a, std::uint32_t b) {
            const FoundHits::Hit &x = found->hits[a];
            const FoundHits::Hit &y = found->hits[b];
            // The same keys in the same order as ReadingPlace::key(); the two must change together
            // or the paths would sort differently.
            return std::tie(bySection[x.section], x.entityIndex, x.paragraphIndex) <
                   std::tie(bySection[y.section], y.entityIndex, y.paragraphIndex);
        });
        return;
    }
    std::vector<ReadingPlace> records;
    records.reserve(results.items->items.size());
    for (const std::shared_ptr<const SRItem> &item : results.items->items)
        records.push_back(readingPlaceOf(item, *positions));
    std::stable_sort(records.begin(), records.end(),
                     [](const ReadingPlace &a, const ReadingPlace &b) { return a.key() < b.key(); });
    installItems(results, records);
}

void sortByMatch(BooksSearchResults &results, KestrovaConstants::Language language)
{
    if (!hasItems(results))
        return;
    const std::shared_ptr<const SectionsCatalogPositions> positions = readPositions(language);
    if (const FoundHits *found = foundHitsOf(results)) {
        const std::vector<int> bySection = sectionPositions(*found, *positions);
        // The count of the section's book, by the section's index (the book the records would reach).
        std::vector<int> bookFreq;
        bookFreq.reserve(found->sections.size());
        for (const std::shared_ptr<FTSRSection> &section : found->sections)
            bookFreq.push_back(std::shared_ptr<const SRBook>(section->book)->freq);
        sortHits(results, [found, &bySection, &bookFreq](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t x = found->hits[a].section;
            const std::uint32_t y = found->hits[b].section;
            // Higher count first, then lower position: count 9 at position 30 precedes count 4 at
            // position 1. Hits of one section tie and keep their order.
            if (bookFreq[x] != bookFreq[y])
                return bookFreq[x] > bookFreq[y];
            return bySection[x] < bySection[y];
        });
        return;
    }
    std::vector<BookPlace> records;
    records.reserve(results.items->items.size());
    for (const std::shared_ptr<const SRItem> &item : results.items->items)
        records.push_back(bookPlaceOf(item, *positions));
    // The book's count alone is the first key, not the book: books with equal counts mix their items by
    // catalogue position.
    std::stable_sort(records.begin(), records.end(), [](const BookPlace &a, const BookPlace &b) {
        if (a.bookFreq != b.bookFreq)
            return a.bookFreq > b.bookFreq;
        return a.position < b.position;
    });
    installItems(results, records);
}

void sortBooks(BooksSearchResults &results, const SearchSettings &settings)
{
    // Books carry a count but no score, so relevance falls back to the count. A value outside
    // these cases leaves the order as it was.
    switch (settings.searchSort) {
    case KestrovaConstants::ByRelevance:
    case KestrovaConstants::ByMatch:
        sortBooksByMatch(results);
        break;
    case KestrovaConstants::ByCatalog:
        sortBooksByCatalog(results, settings.language);
        break;
    }
}

void sortSections(BooksSearchResults &results, const SearchSettings &settings)
{
    // Independent of sortBooks: the items are ordered by the books' counts, not by their places in
    // results.books, so either may run first.
    switch (settings.searchSort) {
    case KestrovaConstants::ByRelevance:
        sortByRelevance(results);
        break;
    case KestrovaConstants::ByCatalog:
        sortByCatalog(results, settings.language);
        break;
    case KestrovaConstants::ByMatch:
        sortByMatch(results, settings.language);
        break;
    }
}

} // namespace ResultOrders
