// How the worker of a full-text search turns the collected hits into found books, sections, entities and
// items, and counts the occurrences of the query in them.

#include "search/FTSearchThreadImpl.h"

#include "core/Exception.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/QueryCollector.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/FoundHits.h"
#include "search/HitKeys.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "search/NameMatches.h"
#include "search/OffThePath.h"
#include "search/ResultCollector.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"

#include "Document.h"
#include "IndexReader.h"
#include "LuceneException.h"
#include "Term.h"
#include "TermDocs.h"
#include "TopDocs.h"


#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

using KC = KestrovaConstants;

namespace {

// A stored index number, written by the indexer in decimal; anything else is a damaged index.
unsigned long indexNumber(const std::wstring &text)
{
    std::size_t end = 0;
    const unsigned long value = std::stoul(text, &end);
    if (end != text.size())
        throw std::invalid_argument("stoul");
    return value;
}


} // namespace

void FTSearchThreadImpl::clearWorkingTables()
{
    m_bookList.clear();
    m_bookTable.clear();
    m_sectionTable.clear();
    m_sectionByKey.clear();
    m_found.reset();
    m_currentBook.reset();
    m_currentSection = nullptr;
}

void FTSearchThreadImpl::getBook(int bookId)
{
    if (m_currentBook && m_currentBook->bookId == bookId)
        return;
    const auto [found, added] = m_bookTable.try_emplace(bookId, std::uint32_t(m_bookList.size()));
    if (added)
        m_bookList.push_back(std::make_shared<FTSRBook>(m_results->status, bookId));
    m_currentBookIndex = found->second;
    m_currentBook = m_bookList[found->second];
}

void FTSearchThreadImpl::getSection(const QString &code)
{
    const auto found = m_sectionTable.constFind(code);
    if (found != m_sectionTable.constEnd()) {
        m_currentSectionIndex = found.value();
        m_currentSection = m_found->sections[found.value()].get();
        return;
    }
    auto section = std::make_shared<FTSRSection>(m_currentBook, code);
    m_currentSectionIndex = m_found->addSection(section);
    m_currentSection = section.get();
    m_sectionTable.insert(code, m_currentSectionIndex);
    m_currentBook->addSection(section);
}

void FTSearchThreadImpl::processResults()
{
    const std::shared_ptr<FTSearchResults> results = currentResults();
    const KC::Language language = results->status->language();
    const std::shared_ptr<const HitKeys> &keys = m_keys;
    // Read in place: a copy of many thousand hits would cost as much as the rest of the work.
    const std::vector<CollectedHit> &hits = m_collector->sortedHits();

    // Occurrences are counted after the hits are in, by document.
    const bool countLater = m_wholeLibrary && !m_collectorCountsFreq;
    std::vector<std::int32_t> hitByDocument;
    if (countLater)
        hitByDocument.assign(std::size_t(std::max(m_reader->maxDoc(), 0)), -1);
    clearWorkingTables();
    m_found = std::make_shared<FoundHits>();
    m_found->hits.reserve(hits.size());
    if (keys)
        m_sectionByKey.assign(std::size_t(keys->sectionCount()), -1);

    // The books and sections that names matched come first.
    for (const auto &author : results->authorMatches) {
        for (const AuthorMatch::BookGroup &group : author->books) {
            for (const BookEdition &edition : group.items) {
                if (edition.bookInfo->language != language)
                    continue;
                getBook(group.bookId);
                ++m_currentBook->freq;
            }
        }
    }
    for (const auto &match : results->bookNameMatches) {
        getBook(match->bookInfo->id);
        ++m_currentBook->freq;
    }
    // From the places of the short-name matches: their blocks are made when a page shows them.
    for (std::size_t i = 0; i < results->shortNameMatches.size(); ++i) {
        const ShortNamePlace &place = results->shortNameMatches.place(i);
        getBook(place.bookId);
        getSection(place.sectionCode);
        ++m_currentBook->freq;
        ++m_currentSection->freq;
        for (const int bookId : place.editionsInLanguage) {
            if (bookId == place.bookId)
                continue;
            getBook(bookId);
            ++m_currentBook->freq;
        }
    }

    // Each hit is entered with its book, section and place, and counted; its records wait until a page asks.
    for (const CollectedHit &hit : hits) {
        if (m_rejected)
            boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
        // The place of the hit comes from the reader's keys; a document they have no whole place for is read
        // from its stored fields, which fail it as a damaged index.
        const int section = keys && !hit.document ? keys->section(hit.doc) : -1;
        const int entityKey = section >= 0 ? keys->entityIndex(hit.doc) : -1;
        const int paragraphKey = entityKey >= 0 ? keys->paragraphIndex(hit.doc) : -1;
        FoundHits::Hit found;
        found.doc = hit.doc;
        found.score = hit.score;
        getBook(hit.bookId);
        if (paragraphKey >= 0) {
            found.entityIndex = (unsigned long)entityKey;
            found.paragraphIndex = (unsigned long)paragraphKey;
            std::int32_t &known = m_sectionByKey[std::size_t(section)];
            if (known < 0) {
                getSection(keys->sectionCode(section));
                known = std::int32_t(m_currentSectionIndex);
            } else if (std::uint32_t(known) != m_currentSectionIndex) {
                m_currentSectionIndex = std::uint32_t(known);
                m_currentSection = m_found->sections[std::size_t(known)].get();
            }
        } else {
            const Lucene::DocumentPtr document = hit.document ? hit.document : m_reader->document(hit.doc);
            const QString sectionCode = QString::fromStdWString(document->get(BookFieldName::sectionCode));
            found.entityIndex = indexNumber(document->get(FTFieldName::entityIndex));
            found.paragraphIndex = indexNumber(document->get(FTFieldName::paragraphIndex));
            getSection(sectionCode);
        }
        found.section = m_currentSectionIndex;
        found.book = m_currentBookIndex;

        if (countLater) {
            if (hit.doc < 0 || std::size_t(hit.doc) >= hitByDocument.size())
                throw Exception("ERROR 0x58895422");
            hitByDocument[std::size_t(hit.doc)] = std::int32_t(m_found->hits.size());
        } else {
            const int freq = int(hit.freq);
            m_currentBook->freq += freq;
            m_currentSection->freq += freq;
            found.freq = freq;
            results->totalFreq += freq;
        }
        m_found->add(found);
    }

    if (countLater)
        getFreq(hitByDocument);

    std::vector<std::uint32_t> order(m_found->hits.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    auto items = std::make_shared<SRItemsContainer>(m_found, std::move(order));

    BooksSearchResults::Books books(m_bookList.begin(), m_bookList.end());
    BooksSearchResults::BooksById booksById;
    for (const auto &[bookId, index] : m_bookTable)
        booksById.emplace(bookId, m_bookList[index]);
    results->setResults(std::move(books), std::move(booksById), items);
    // What an idle searcher keeps of its last search is its results and the counts. The collected hits
    // are many small objects: they are freed on the pool, not on the way to the first page.
    clearWorkingTables();
    OffThePath::letGo(m_collector->takeHits());
}

void FTSearchThreadImpl::getFreq(const std::vector<std::int32_t> &hitByDocument) const
{
    const std::shared_ptr<FTSearchStatus> status = currentStatus();
    FTSearchResults &results = *currentResults();
    const SpanQueries &spans = *status->spanQueries;
    FoundHits &found = *m_found;
    // Occurrences read afterwards count for the hit, its section and book, and the whole result.
    const auto addFreq = [&](std::size_t index, int freq) {
        FoundHits::Hit &hit = found.hits[index];
        hit.freq += freq;
        found.sections[hit.section]->freq += freq;
        m_bookList[hit.book]->freq += freq;
        results.totalFreq += freq;
    };

    if (!spans.terms.empty()) {
        const Lucene::TermDocsPtr termDocs = m_reader->termDocs();
        Lucene::Collection<int32_t> docs = Lucene::Collection<int32_t>::newInstance(1024);
        Lucene::Collection<int32_t> freqs = Lucene::Collection<int32_t>::newInstance(1024);
        for (const boost::shared_ptr<Lucene::Term> &term : spans.terms) {
            if (m_rejected)
                boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
            termDocs->seek(term);
            for (int32_t read = termDocs->read(docs, freqs); read > 0; read = termDocs->read(docs, freqs)) {
                for (int32_t i = 0; i < read; ++i) {
                    if (docs[i] < 0 || std::size_t(docs[i]) >= hitByDocument.size())
                        throw Exception("ERROR 0x58895421");
                    if (const std::int32_t index = hitByDocument[std::size_t(docs[i])]; index >= 0)
                        addFreq(std::size_t(index), freqs[i]);
                }
            }
        }
        termDocs->close();
    }
    for (std::size_t index = 0; index < found.hits.size(); ++index) {
        if (m_rejected)
            boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
        if (const auto docSpans = spans.getDocSpans(found.hits[index].doc))
            addFreq(index, int(docSpans->size()));
    }
}
