// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>
#include <lucene++/TermAttribute.h>

#include "search/GlossarySearcher.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTreeMngr.h"
#include "core/GlossaryWord.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/StoppableIndexReader.h"
#include "search/ContentType.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearchStatus.h"
#include "search/SearchAnalysis.h"

#include <QScopeGuard>
#include <QString>

#include <set>
#include <string>
#include <vector>

using KC = KestrovaConstants;

namespace {

// Adds one optional clause per distinct id, so {4, 7, 4} gives two clauses. The query built from
// them holds optional clauses only, which means a document has to match at least one.
void addIds(const boost::shared_ptr<Lucene::BooleanQuery> &query, const std::wstring &field,
            const std::vector<int> &ids)
{
    std::set<int> added;
    for (const int id : ids) {
        if (!added.insert(id).second)
            continue;
        query->add(Lucene::newLucene<Lucene::TermQuery>(Lucene::newLucene<Lucene::Term>(field, std::to_wstring(id))),
                   Lucene::BooleanClause::SHOULD);
    }
}

} // namespace

GlossarySearcher::GlossarySearcher(GlossaryIndex *index, QObject *parent)
    : Searcher(parent)
    , m_index(index)
{
}

GlossarySearcher::~GlossarySearcher() = default;

std::shared_ptr<const SearchSettings> GlossarySearcher::settings() const
{
    return m_last.settings();
}

std::shared_ptr<const SearchResults2> GlossarySearcher::results() const
{
    return m_last.results();
}

void GlossarySearcher::search(const std::shared_ptr<const SearchSettings> &settings)
{
    // release is handed over as the clean-up for a search that fails, so that no half-built
    // results stay behind.
    runOneAtATime("ERROR 0x61194766", "GlossarySearch", m_index, [&] { runSearch(settings); },
                  [this] { release(); });
}

void GlossarySearcher::runSearch(const std::shared_ptr<const SearchSettings> &settings)
{
    // Must come first: createQuery, processTopDocs and initGlossaryTree take no request as a
    // parameter but read it from m_last.
    m_last.start(settings, "ERROR 0x18671767");
    const std::shared_ptr<SearchStop> stop = beginStop();
    // The guard ends the stop on every way out of this method, an exception included.
    const auto forgetStop = qScopeGuard([this] { endStop(); });
    // The wrapped reader serves both the search and the later reading of documents. Document
    // numbers are only valid for the reader that produced them, so processTopDocs must not fetch a
    // fresh one.
    m_reader = StoppableIndexReader::wrap(m_index->getReader(), stop);
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(m_reader);

    const boost::shared_ptr<Lucene::Query> query = createQuery();

    // Room for maxDoc hits means that no match is cut off. This matters because the best hits may
    // still be rejected for their spelling or their glossaries, and a lower one is then taken.
    const auto collector = Lucene::TopScoreDocCollector::create(m_reader->maxDoc(), false);
    {
        // getNumberOfResults reads this pointer from other threads, so it is replaced under the
        // lock.
        const std::lock_guard lock(m_collectorMutex);
        m_collector = collector;
    }
    // Glossaries belong to no book: no book filter.
    bool stoppedEarly = false;
    // Without a query the collector stays empty, and the search finishes normally with no results.
    if (query)
        stoppedEarly = !runWithinTimeBudget(*stop, [&] { searcher->search(query, collector); });

    const std::shared_ptr<GlossarySearchResults> results = GlossarySearchResults::create(m_last.status());
    results->stoppedEarly = stoppedEarly;
    // Stored before it is filled, because processTopDocs reaches the results through m_last.
    m_last.setResults(results);
    processTopDocs();

    // The total is the number of distinct glossaries, not of definitions or index hits, and is
    // known only once processTopDocs has filled the list.
    results->totalFreq = int(results->glossaries.size());
    m_reader.reset();
    setStatus(KC::SearchFinished);
}

// Analyses the typed spelling into terms, turns them into a term or phrase query, and joins that
// with the filter when something is ticked. Text that the analyser reduces to nothing gives an
// empty pointer, which runSearch takes as nothing to look up.
boost::shared_ptr<Lucene::Query> GlossarySearcher::createQuery()
{
    const std::shared_ptr<const GlossarySearchSettings> request = m_last.settings();

    const Lucene::AnalyzerPtr analyzer = SearchAnalysis::analyzerFor(request->language);

    // The spellings are indexed with the exact-match chain only.
    const std::wstring field = ContentType(ContentType::E).toString();
    std::vector<Lucene::TermPtr> terms;
    for (const std::wstring &token : SearchAnalysis::analyse(analyzer, field, request->query))
        terms.push_back(Lucene::newLucene<Lucene::Term>(field, token));

    if (terms.empty())
        return {};
    boost::shared_ptr<Lucene::Query> query;
    if (terms.size() == 1) {
        query = Lucene::newLucene<Lucene::TermQuery>(terms.front());
    } else {
        qWarning("GlossarySearcher::createQuery: Words count: %d", int(terms.size()));
        const auto phrase = Lucene::newLucene<Lucene::PhraseQuery>();
        for (const Lucene::TermPtr &term : terms)
            phrase->add(term);
        // Slop 0 demands that the words stand next to each other in the typed order.
        phrase->setSlop(0);
        query = phrase;
    }

    const boost::shared_ptr<Lucene::Query> filter = createFilterQuery();
    if (!filter)
        return query;
    const auto scoped = Lucene::newLucene<Lucene::BooleanQuery>(false);
    // Both parts are required: a word has to match the spelling and stand in a ticked category or
    // glossary.
    scoped->add(filter, Lucene::BooleanClause::MUST);
    scoped->add(query, Lucene::BooleanClause::MUST);
    return scoped;
}

// Narrows the hits to words with at least one ticked category or glossary. Such a word may have
// definitions elsewhere too, so processTopDocs still checks each one with isAllow.
boost::shared_ptr<Lucene::Query> GlossarySearcher::createFilterQuery()
{
    const std::shared_ptr<const GlossarySearchSettings> request = m_last.settings();
    if (request->categories.empty() && request->glossaries.empty())
        return {};

    const auto query = Lucene::newLucene<Lucene::BooleanQuery>();
    // The maximum is shared by the whole process and needed high elsewhere too: it only ever grows here.
    const int clauses = int(request->categories.size() + request->glossaries.size());
    // Adding more clauses than the maximum makes Lucene throw. With a maximum of 1024, 1023 ids
    // leave it alone and 1024 raise it to 1025. Repeated ids are counted here although addIds
    // drops them, so the estimate is never too low.
    if (Lucene::BooleanQuery::getMaxClauseCount() <= clauses) {
        Lucene::BooleanQuery::setMaxClauseCount(clauses + 1);
        qWarning("BooleanQuery::maxClauseCount changed to %d", clauses + 1);
    }
    addIds(query, FieldName::categories, request->categories);
    addIds(query, GlossaryFieldName::glossaries, request->glossaries);
    return query;
}

// Walks the hits from the best score down and stops at the first word that has the right spelling
// and an allowed definition. All results therefore belong to one word.
void GlossarySearcher::processTopDocs()
{
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    const Lucene::Collection<Lucene::ScoreDocPtr> hits = m_collector->topDocs()->scoreDocs;
    if (hits.size() >= 2)
        qWarning("GlossarySearcher::processTopDocs: docCount=%d", int(hits.size()));

    const std::shared_ptr<const GlossarySearchSettings> request = m_last.settings();
    initGlossaryTree();
    GlossarySearchResults &results = *m_last.results();
    const QString &query = request->query;
    for (const Lucene::ScoreDocPtr &hit : hits) {
        const Lucene::DocumentPtr document = m_reader->document(hit->doc);
        // toInt gives 0 for a missing or non-numeric field, so 0 cannot serve as a word id.
        const int wordId = QString::fromStdWString(document->get(GlossaryFieldName::wordId)).toInt();
        if (wordId == 0)
            throw Exception("Read wordId failed");

        const std::shared_ptr<const GlossaryWord> word = db->selectGlossaryWord(wordId);
        // The index matches analysed words; only the stored spelling says whether it is the word asked for.
        if (!word->containsWord(query))
            continue;

        for (const GlossaryWord::WordCategory &category : word->categories) {
            for (const int glossaryId : category.glossaryIds) {
                if (!isAllow(category.categoryId, glossaryId))
                    continue;
                const std::shared_ptr<const Glossary> glossary = getGlossary(category.categoryId, glossaryId);
                const std::shared_ptr<const GlossaryCategory> parent(glossary->parent);
                results.definitions[parent][glossary] =
                    db->selectGlossaryWordData(category.categoryId, glossaryId, wordId);
                // A glossary id met again under another category is not listed twice, so it counts
                // once in totalFreq.
                results.addGlossary(std::make_shared<const SRGlossary>(glossary));
            }
        }
        // If every glossary of this word was filtered out, the map is still empty and the next hit
        // gets its turn.
        if (!results.definitions.empty()) {
            results.word = word;
            break;
        }
    }
    // An exception above skips this line; the tree is then dropped by release.
    releaseGlossaryTree();
}

void GlossarySearcher::initGlossaryTree()
{
    // The ticks are inserted into the sets below, so leftovers of an earlier request would widen
    // what isAllow accepts.
    releaseGlossaryTree();
    GlossaryTreeMngr *manager = ApplicationServices::glossaryTreeMngr();
    if (!manager)
        throw Exception("No glossary tree holder");
    manager->pGetGlossaryTreeAndGlossaryContainer(&m_glossaryTree, &m_glossaryContainer);
    const std::shared_ptr<const GlossarySearchSettings> request = m_last.settings();
    if (!request)
        return;
    m_allowedCategories.insert(request->categories.cbegin(), request->categories.cend());
    m_allowedGlossaries.insert(request->glossaries.cbegin(), request->glossaries.cend());
}

void GlossarySearcher::releaseGlossaryTree()
{
    m_allowedCategories.clear();
    m_allowedGlossaries.clear();
    m_glossaryTree.reset();
    m_glossaryContainer.reset();
}

// One tick is enough. With category 3 and glossary 8 ticked, the pairs (3, 5) and (4, 8) pass and
// (4, 5) does not. This is the same either-or rule that createFilterQuery applies to whole words.
bool GlossarySearcher::isAllow(int categoryId, int glossaryId) const
{
    if (m_allowedCategories.empty() && m_allowedGlossaries.empty())
        return true;
    return m_allowedCategories.count(categoryId) != 0 || m_allowedGlossaries.count(glossaryId) != 0;
}

std::shared_ptr<const Glossary> GlossarySearcher::getGlossary(int categoryId, int glossaryId) const
{
    std::shared_ptr<const Glossary> glossary;
    // A container that was not supplied ends in the same exception as an unknown glossary.
    if (m_glossaryContainer)
        glossary = m_glossaryContainer->getGlossary(categoryId, glossaryId);
    if (!glossary)
        throw Exception("ERROR 0x76819416");
    return glossary;
}

// items counts the index hits before the spelling check, whereas totalFreq counts glossaries, so
// the two can differ. With no collector or no results the caller's value is left as it was.
void GlossarySearcher::getNumberOfResults(int &, int &items, int &totalFreq)
{
    {
        const std::lock_guard lock(m_collectorMutex);
        if (m_collector)
            items = m_collector->getTotalHits();
    }
    if (const std::shared_ptr<GlossarySearchResults> results = m_last.results())
        totalFreq = results->totalFreq;
}

void GlossarySearcher::release()
{
    m_reader.reset();
    m_last.clear();
    {
        const std::lock_guard lock(m_collectorMutex);
        m_collector.reset();
    }
    releaseGlossaryTree();
    // Set last, when nothing of the old search is left to be read.
    setStatus(KC::InvalidSearchStatus);
}
