// How the worker of a full-text search turns the collected hits into found books, sections, entities and
// items, and counts the occurrences of the query in them.

#include "search/FTSearchThreadImpl.h"

#include "core/Exception.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/QueryCollector.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/HitKeys.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "pages/ArchiBookInfo.h"
#include "search/NameMatches.h"
#include "search/ResultCollector.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchEntitiesContainer.h"

#include "Document.h"
#include "IndexReader.h"
#include "LuceneException.h"
#include "Term.h"
#include "TermDocs.h"
#include "TopDocs.h"

#include <algorithm>
#include <set>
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
    m_currentEntities = nullptr;
    m_currentBook.reset();
    m_currentSection.reset();
}

void FTSearchThreadImpl::getBook(int bookId)
{
    const auto found = m_bookTable.find(bookId);
    if (found != m_bookTable.end()) {
        m_currentBook = found->second;
        return;
    }
    m_currentBook = std::make_shared<FTSRBook>(m_results->status, bookId);
    m_bookTable.emplace(bookId, m_currentBook);
    m_bookList.push_back(m_currentBook);
}

void FTSearchThreadImpl::getSection(const QString &code)
{
    const auto found = m_sectionTable.find(code);
    if (found != m_sectionTable.end()) {
        m_currentSection = found->first;
        m_currentEntities = &found->second;
        return;
    }
    m_currentSection = std::make_shared<FTSRSection>(m_currentBook, code);
    auto inserted = m_sectionTable.insert(code, {m_currentSection, EntityTable()});
    m_currentEntities = &inserted->second;
    m_currentBook->addSection(m_currentSection);
}

void FTSearchThreadImpl::processResults()
{
    const std::shared_ptr<FTSearchResults> results = currentResults();
    const KC::Language language = results->status->language();
    const std::shared_ptr<const HitKeys> &keys = m_keys;
    const Lucene::TopDocsPtr top = m_collector->topDocs();
    const Lucene::Collection<Lucene::ScoreDocPtr> hits = top->scoreDocs;

    std::unique_ptr<SearchEntitiesContainer> container;
    if (m_wholeLibrary && !m_collectorCountsFreq)
        container = std::make_unique<SearchEntitiesContainer>(m_reader->maxDoc());
    auto items = std::make_shared<SRItemsContainer>(hits.size());
    clearWorkingTables();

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
    for (const auto &match : results->shortNameMatches) {
        std::set<int> noted;
        for (const ShortNameMatch::LanguageSection &section : match->sections) {
            if (section.language != language)
                continue;
            noted.insert(match->bookInfo->id);
            getBook(match->bookInfo->id);
            getSection(section.section->code);
            ++m_currentBook->freq;
            ++m_currentSection->freq;
        }
        if (!match->archiBookInfo)
            continue;
        for (const ArchiBookInfoItem &edition : match->archiBookInfo->items) {
            const int bookId = edition.bookInfo->id;
            if (noted.count(bookId) ||
                std::find(edition.languages.begin(), edition.languages.end(), language) == edition.languages.end())
                continue;
            noted.insert(bookId);
            getBook(bookId);
            ++m_currentBook->freq;
        }
    }

    for (const Lucene::ScoreDocPtr &scoreDoc : hits) {
        if (m_rejected)
            boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
        const auto hit = boost::static_pointer_cast<ScoreDocEx>(scoreDoc);
        // The place of the hit comes from the reader's keys; a document they have no whole place for is read
        // from its stored fields, which fail it as a damaged index.
        const int section = keys && !hit->document ? keys->section(hit->doc) : -1;
        const int entityKey = section >= 0 ? keys->entityIndex(hit->doc) : -1;
        const int paragraphKey = entityKey >= 0 ? keys->paragraphIndex(hit->doc) : -1;
        unsigned long entityIndex = 0;
        unsigned long paragraphIndex = 0;
        getBook(hit->bookId);
        if (paragraphKey >= 0) {
            entityIndex = (unsigned long)entityKey;
            paragraphIndex = (unsigned long)paragraphKey;
            getSection(keys->sectionCode(section));
        } else {
            const Lucene::DocumentPtr document = hit->document ? hit->document : m_reader->document(hit->doc);
            const QString sectionCode = QString::fromStdWString(document->get(BookFieldName::sectionCode));
            entityIndex = indexNumber(document->get(FTFieldName::entityIndex));
            paragraphIndex = indexNumber(document->get(FTFieldName::paragraphIndex));
            getSection(sectionCode);
        }
        std::shared_ptr<FTSREntity> &entity = (*m_currentEntities)[entityIndex];
        if (!entity) {
            entity = std::make_shared<FTSREntity>(entityIndex);
            m_currentSection->addItem(entity);
        }
        auto item = std::make_shared<FTSRItem>(m_currentSection, entity, paragraphIndex, hit->doc, hit->score);

        if (container) {
            if (hit->doc < 0 || std::size_t(hit->doc) >= container->byDocument.size())
                throw Exception("ERROR 0x58895422");
            auto entry = std::make_shared<SearchEntitiesContainer::Entry>(m_currentBook, m_currentSection, item);
            container->byDocument[std::size_t(hit->doc)] = entry;
            container->entries.push_back(entry);
        } else {
            const int freq = int(hit->freq);
            m_currentBook->freq += freq;
            m_currentSection->freq += freq;
            item->freq = freq;
            results->totalFreq += freq;
        }
        entity->addItem(item);
        items->push(std::move(item));
    }

    if (container)
        getFreq(container);

    BooksSearchResults::Books books(m_bookList.begin(), m_bookList.end());
    BooksSearchResults::BooksById booksById(m_bookTable.begin(), m_bookTable.end());
    results->setResults(std::move(books), std::move(booksById), items);
    // What an idle searcher keeps of its last search is its results and the counts.
    clearWorkingTables();
    m_collector->releaseHits();
}

void FTSearchThreadImpl::getFreq(const std::unique_ptr<SearchEntitiesContainer> &container) const
{
    const std::shared_ptr<FTSearchStatus> status = currentStatus();
    FTSearchResults &results = *currentResults();
    const SpanQueries &spans = *status->spanQueries;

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
                    if (docs[i] < 0 || std::size_t(docs[i]) >= container->byDocument.size())
                        throw Exception("ERROR 0x58895421");
                    if (const auto &entry = container->byDocument[std::size_t(docs[i])])
                        SearchEntitiesContainer::addFreq(*entry, freqs[i], results);
                }
            }
        }
        termDocs->close();
    }
    for (const auto &entry : container->entries) {
        if (m_rejected)
            boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
        if (const auto docSpans = spans.getDocSpans(std::get<2>(*entry)->docNumber))
            SearchEntitiesContainer::addFreq(*entry, int(docSpans->size()), results);
    }
}
