/*
 * Sorts the parts of a search query by kind and works out from them the terms, fields and word
 * positions to highlight. The queries are added first; init() then expands prefixes and masks into
 * terms and walks the proximity queries, noting per document where they match and per query how
 * far the walk came. When a stop breaks init() off by an exception, cut() uses those notes to
 * build a query and a filter that answer exactly for the documents already walked. The helper
 * filters translate between the reader's absolute document numbers and the numbers inside one
 * segment.
 */
#include "indexing/QueryCollector.h"

#include "core/Exception.h"
#include "indexing/SearchStop.h"
#include "search/FTSearchSettings.h"

#include "BooleanClause.h"
#include "BooleanQuery.h"
#include "ConstantScoreQuery.h"
#include "DocIdSet.h"
#include "DocIdSetIterator.h"
#include "Filter.h"
#include "FuzzyQuery.h"
#include "IndexReader.h"
#include "MatchAllDocsQuery.h"
#include "MiscUtils.h"
#include "MultiPhraseQuery.h"
#include "OpenBitSet.h"
#include "PhraseQuery.h"
#include "PrefixQuery.h"
#include "PrefixTermEnum.h"
#include "ReaderUtil.h"
#include "SingleTermEnum.h"
#include "SpanNearQuery.h"
#include "Spans.h"
#include "Term.h"
#include "TermQuery.h"
#include "TermRangeQuery.h"
#include "WildcardQuery.h"
#include "WildcardTermEnum.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <unordered_map>

// The overloads only store the query under its kind; nothing is read from it before init(), so a
// query added later than that is not taken into account. Repeated queries are kept as they come.
void QueryCollector::addQuery(const boost::shared_ptr<Lucene::SpanNearQuery> &query)
{
    spanNearQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::BooleanQuery> &query)
{
    booleanQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::TermQuery> &query)
{
    termQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::PhraseQuery> &query)
{
    phraseQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::MultiPhraseQuery> &query)
{
    multiPhraseQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::PrefixQuery> &query)
{
    prefixQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::FuzzyQuery> &query)
{
    fuzzyQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::TermRangeQuery> &query)
{
    termRangeQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::MatchAllDocsQuery> &query)
{
    matchAllDocsQueries.push_back(query);
}

void QueryCollector::addQuery(const boost::shared_ptr<Lucene::WildcardQuery> &query)
{
    wildcardQueries.push_back(query);
}

namespace {

// Where each segment of a reader starts among the reader's document numbers, for the filters that a searcher
// of the reader asks segment by segment.
class SegmentStarts
{
public:
    // Segments are numbered one after another by maxDoc(), which counts deleted documents too:
    // segments of 100 and 50 documents start at 0 and 100. The keys are bare pointers, so the
    // reader must outlive this object.
    explicit SegmentStarts(const Lucene::IndexReaderPtr &reader)
    {
        auto segments = Lucene::Collection<Lucene::IndexReaderPtr>::newInstance();
        Lucene::ReaderUtil::gatherSubReaders(segments, reader);
        int32_t start = 0;
        for (const Lucene::IndexReaderPtr &segment : segments) {
            m_starts.emplace(segment.get(), start);
            start += segment->maxDoc();
        }
        // A filter may also be asked for the whole reader at once, whose numbers are absolute
        // already. If the reader is its own only segment, the entry exists and stays 0.
        m_starts.emplace(reader.get(), 0);
    }

    int32_t of(const Lucene::IndexReaderPtr &segment) const
    {
        const auto start = m_starts.find(segment.get());
        // A reader opened separately has other segment objects, even over the same index. Guessing
        // a start for it would shift the matches to wrong documents, so the search fails instead.
        if (start == m_starts.end())
            throw Exception("A reader the proximity matches were not collected on");
        return start->second;
    }

private:
    std::unordered_map<const Lucene::IndexReader *, int32_t> m_starts;
};

// The documents of a list, by absolute number, segment by segment as the searcher of the reader asks for them.
class DocumentsFilter : public Lucene::Filter
{
public:
    DocumentsFilter(const Lucene::IndexReaderPtr &reader, std::vector<int32_t> docs)
        : m_docs(std::move(docs))
        , m_starts(reader)
    {
        // getDocIdSet() finds a segment's share by binary search, which needs ascending numbers.
        std::sort(m_docs.begin(), m_docs.end());
    }
    static std::wstring _getClassName() { return L"DocumentsFilter"; }
    std::wstring getClassName() override { return _getClassName(); }

    Lucene::DocIdSetPtr getDocIdSet(const Lucene::IndexReaderPtr &reader) override
    {
        const int32_t size = reader->maxDoc();
        auto set = Lucene::newLucene<Lucene::OpenBitSet>(size);
        const int32_t start = m_starts.of(reader);
        // The share of a segment is the half-open range from start to start + size. With start 100
        // and size 50, document 120 sets bit 20, and document 150 belongs to the next segment.
        const auto end = std::lower_bound(m_docs.begin(), m_docs.end(), start + size);
        for (auto doc = std::lower_bound(m_docs.begin(), m_docs.end(), start); doc != end; ++doc)
            set->set(*doc - start);
        return set;
    }

private:
    std::vector<int32_t> m_docs;
    SegmentStarts m_starts;
};

// The documents of a set up to the last one given, which ends the set.
class UpToIterator : public Lucene::DocIdSetIterator
{
public:
    UpToIterator(Lucene::DocIdSetIteratorPtr in, int32_t last)
        : m_in(std::move(in))
        , m_last(last)
    {
    }
    static std::wstring _getClassName() { return L"UpToIterator"; }
    std::wstring getClassName() override { return _getClassName(); }

    int32_t docID() override { return m_doc; }
    // Once the end was reported it stays the answer, and the inner iterator, which may still have
    // documents past the last one, is not moved again.
    int32_t nextDoc() override { return m_doc = m_doc == NO_MORE_DOCS ? NO_MORE_DOCS : upToLast(m_in->nextDoc()); }
    int32_t advance(int32_t target) override
    {
        // A target past the last document ends the set without the cost of moving the inner
        // iterator.
        return m_doc = m_doc == NO_MORE_DOCS || target > m_last ? NO_MORE_DOCS : upToLast(m_in->advance(target));
    }

private:
    // The last document itself still belongs to the set: with a last of 20, 20 passes and 21
    // becomes the end.
    int32_t upToLast(int32_t doc) const { return doc > m_last ? NO_MORE_DOCS : doc; }

    Lucene::DocIdSetIteratorPtr m_in;
    const int32_t m_last;
    int32_t m_doc = -1;
};

// Wraps a segment's set so that its iterators end at the given document, which is numbered within
// that segment.
class UpToSet : public Lucene::DocIdSet
{
public:
    UpToSet(Lucene::DocIdSetPtr in, int32_t last)
        : m_in(std::move(in))
        , m_last(last)
    {
    }
    static std::wstring _getClassName() { return L"UpToSet"; }
    std::wstring getClassName() override { return _getClassName(); }

    Lucene::DocIdSetIteratorPtr iterator() override
    {
        Lucene::DocIdSetIteratorPtr in = m_in->iterator();
        // A set without documents may give no iterator at all; that is passed on as it is.
        if (!in)
            return in;
        return Lucene::newLucene<UpToIterator>(std::move(in), m_last);
    }
    bool isCacheable() override { return m_in->isCacheable(); }

private:
    Lucene::DocIdSetPtr m_in;
    const int32_t m_last;
};

// The documents of a filter up to a last one, by the reader's absolute numbers.
class UpToFilter : public Lucene::Filter
{
public:
    UpToFilter(Lucene::FilterPtr in, const Lucene::IndexReaderPtr &reader, int32_t last)
        : m_in(std::move(in))
        , m_starts(reader)
        , m_last(last)
    {
    }
    static std::wstring _getClassName() { return L"UpToFilter"; }
    std::wstring getClassName() override { return _getClassName(); }

    Lucene::DocIdSetPtr getDocIdSet(const Lucene::IndexReaderPtr &reader) override
    {
        // The limit becomes relative to the segment. With a last document of 120, a segment
        // starting at 100 is cut after its document 20, one starting at 150 gets -30 and so is
        // empty, and one of 100 documents starting at 0 gets 120, beyond its end, and keeps its
        // set unwrapped.
        const int32_t last = m_last - m_starts.of(reader);
        if (last < 0)
            return Lucene::DocIdSet::EMPTY_DOCIDSET();
        Lucene::DocIdSetPtr in = m_in->getDocIdSet(reader);
        if (!in || last >= reader->maxDoc() - 1)
            return in;
        return Lucene::newLucene<UpToSet>(std::move(in), last);
    }

private:
    Lucene::FilterPtr m_in;
    SegmentStarts m_starts;
    const int32_t m_last;
};

} // namespace

SpanQueries::SpanQueries(std::size_t maxExpandedTerms)
    : m_maxExpandedTerms(maxExpandedTerms)
{
}

// Expects the queries to have been added. The stop or too wide a mask leaves it by an exception,
// and what was gathered until then stays in place for highlighting and for cut().
void SpanQueries::init(const std::shared_ptr<const FTSearchSettings> &settings,
                       const boost::shared_ptr<Lucene::IndexReader> &reader, const std::shared_ptr<SearchStop> &stop,
                       const boost::shared_ptr<Lucene::Filter> &scope)
{
    m_stop = stop;
    m_scope = scope;
    // The stop is let go on an exception too, so it serves this call only; cut() brings its own.
    const auto forget = qScopeGuard([this] { m_stop.reset(); });
    const int64_t started = Lucene::MiscUtils::currentTimeMillis();

    // The hit frequency can be summed while collecting only when every hit is a hit of every word: no
    // expansion, no proximity, no optional clause, and no scope list that drops documents afterwards.
    const bool scoped = settings && (!settings->categories.empty() || !settings->books.empty() ||
                                     !settings->sections.isEmpty());
    // With no boolean query the test passes, so a lone term keeps the fast count; a single
    // optional or excluded clause turns it off.
    const bool allRequired = std::all_of(booleanQueries.begin(), booleanQueries.end(), [](const auto &query) {
        const auto clauses = query->getClauses();
        return std::all_of(clauses.begin(), clauses.end(),
                           [](const auto &clause) { return clause->getOccur() == Lucene::BooleanClause::MUST; });
    });
    fastFreq = prefixQueries.empty() && wildcardQueries.empty() && spanNearQueries.empty() && !scoped && allRequired;

    if (!multiPhraseQueries.empty())
        qWarning("multiPhraseQueries is not empty!!!");
    if (!matchAllDocsQueries.empty())
        qWarning("matchAllDocsQueries is not empty!!!");
    if (!termRangeQueries.empty())
        qWarning("termRangeQueries is not empty!!!");

    // Phrases add only their fields; their words do not go into the list of terms.
    for (const auto &query : phraseQueries) {
        for (const boost::shared_ptr<Lucene::Term> &term : query->getTerms())
            fields.insert(term->field());
    }
    for (const auto &query : termQueries)
        addTerm(query->getTerm());
    for (const auto &query : prefixQueries)
        addTerms(Lucene::newLucene<Lucene::PrefixTermEnum>(reader, query->getPrefix()));
    for (const auto &query : wildcardQueries) {
        const boost::shared_ptr<Lucene::Term> term = query->getTerm();
        const std::wstring &text = term->text();
        // A mask without wildcard characters names one exact term, so looking up that term is
        // enough.
        if (text.find_first_of(L"*?") != std::wstring::npos)
            addTerms(Lucene::newLucene<Lucene::WildcardTermEnum>(reader, term));
        else
            addTerms(Lucene::newLucene<Lucene::SingleTermEnum>(reader, term));
    }
    // The walks come after the expansions because cut() takes an empty m_walks as the sign that
    // the list of words was not finished.
    for (const auto &query : spanNearQueries)
        collectSpans(query, reader);

    qInfo("SpanQueries::init: %lldms. elapsed. fast freq %s",
          static_cast<long long>(Lucene::MiscUtils::currentTimeMillis() - started), fastFreq ? "enabled" : "disabled");
}

// Walks the matches in document order up to and including the last document. The rule cut() relies
// on is that the answer for documents up to walk.reached is final, so reached may only move
// forward over documents that are done with.
void SpanQueries::collectSpans(const boost::shared_ptr<Lucene::SpanNearQuery> &query,
                               const boost::shared_ptr<Lucene::IndexReader> &reader, int32_t last)
{
    // Before the walk: what it finds is highlighted also when it is stopped.
    fields.insert(query->getField());
    Walk &walk = m_walks[query.get()];
    // A query reported twice is walked anew.
    walk = Walk();
    // Begun from here: a stop while the scope is read leaves the walk where it starts, before every document.
    const Lucene::OpenBitSetPtr scope = scopeDocuments(reader);
    // The first document of the scope, and after each match outside it the next one: the spans skip the
    // documents between, which the search never shows.
    const auto nextInScope = [&scope](int32_t doc) -> int32_t {
        // The search for a bit includes the given document itself. A negative result means that no
        // document of the scope is left.
        const int64_t next = scope->nextSetBit(int64_t(doc));
        return next < 0 || next > std::numeric_limits<int32_t>::max() ? Lucene::DocIdSetIterator::NO_MORE_DOCS
                                                                        : int32_t(next);
    };
    int32_t target = scope ? nextInScope(0) : 0;
    // The scope has nothing up to the last document, so the walk is complete without reading any
    // positions.
    if (target == Lucene::DocIdSetIterator::NO_MORE_DOCS || target > last) {
        walk.reached = last;
        return;
    }
    const boost::shared_ptr<Lucene::Spans> spans = query->getSpans(reader);
    // Fresh spans stand before their first match, and one of these calls must place them on it
    // before doc() is read.
    bool more = scope ? spans->skipTo(target) : spans->next();
    while (more) {
        if (m_stop)
            m_stop->check();
        const int32_t doc = spans->doc();
        if (doc > last)
            break;
        if (scope && !scope->fastGet(doc)) {
            // The document at hand is outside the scope, so the target lies beyond it and the walk
            // moves on. With documents 5 and 40 in the scope, a match in 12 gives the target 40
            // and a reached of 39.
            target = nextInScope(doc);
            if (target == Lucene::DocIdSetIterator::NO_MORE_DOCS || target > last)
                break;
            // No document of the scope lies between the last one walked and the next.
            walk.reached = target - 1;
            more = spans->skipTo(target);
            continue;
        }
        // The list is shared by the proximity queries, so a document matched by two of them holds
        // the positions of both.
        std::shared_ptr<Spans> &documentSpans = docSpans[doc];
        if (!documentSpans)
            documentSpans = std::make_shared<Spans>();
        documentSpans->emplace_back(spans->start(), spans->end());
        // Matches come in document order, so comparing with the last entry lists a document once:
        // three matches in document 7 give three positions but one entry.
        if (walk.docs.empty() || walk.docs.back() != doc) {
            // The documents before it are whole; it is whole once the walk leaves it, and until then its count
            // would fall short.
            walk.reached = doc - 1;
            // The document is listed before its matches are all read. After a stop inside document
            // 7 reached is 6, and the filter from cut() keeps 7 out of the results.
            walk.docs.push_back(doc);
        }
        more = spans->next();
    }
    // Set only when the loop ended by itself; an exception from the stop skips it and leaves the
    // smaller number.
    walk.reached = last;
}

// Reads the scope filter into a bit set once and reuses it for the later walks, so one object
// serves one reader and one scope. Null means that there is no scope and all documents count; a
// filter that gives no set or no iterator makes an empty scope.
Lucene::OpenBitSetPtr SpanQueries::scopeDocuments(const Lucene::IndexReaderPtr &reader)
{
    if (!m_scope || m_scopeDocuments)
        return m_scopeDocuments;
    const auto documents = Lucene::newLucene<Lucene::OpenBitSet>(reader->maxDoc());
    if (const Lucene::DocIdSetPtr set = m_scope->getDocIdSet(reader)) {
        if (const Lucene::DocIdSetIteratorPtr in = set->iterator()) {
            for (int32_t doc = in->nextDoc(); doc != Lucene::DocIdSetIterator::NO_MORE_DOCS; doc = in->nextDoc())
                documents->set(doc);
        }
    }
    // Kept only when filled to the end, so an exception on the way leaves no half-read scope
    // behind.
    m_scopeDocuments = documents;
    return m_scopeDocuments;
}

// Gives the query and filter that can still be run after init() was stopped; a null query means
// that no document is answered yet. The given filter must keep to the scope of init(), since the
// walks skipped the documents outside it, and it must not be null when a limit is put on it.
SpanQueries::Cut SpanQueries::cut(const boost::shared_ptr<Lucene::Query> &query,
                                  const boost::shared_ptr<Lucene::Filter> &filter,
                                  const boost::shared_ptr<Lucene::IndexReader> &reader,
                                  const std::shared_ptr<SearchStop> &stop)
{
    m_stop = stop;
    const auto forget = qScopeGuard([this] { m_stop.reset(); });
    // Past the last document every walk reached, some clause of the query is unknown; up to it, the answer is
    // exact whether the clause is required, optional or excluded. With no walk begun, the time ended while the
    // prefixes and masks were expanded: their list of words is not whole, and no document has been reached.
    if (m_walks.empty())
        return Cut{nullptr, filter};
    // The slowest walk decides: with walks that reached 500 and 800, only the documents up to 500
    // are known for both.
    int32_t last = std::numeric_limits<int32_t>::max();
    for (const auto &walked : m_walks)
        last = std::min(last, walked.second.reached);
    // A stop inside document 0 leaves reached at -1, so not even the first document is whole.
    if (last < 0)
        return Cut{nullptr, filter};
    // Queries whose turn had not come in init() are walked now, but only as far as the others
    // came. The new stop can break this off by an exception as well.
    for (const auto &near : spanNearQueries) {
        if (!m_walks.count(near.get()))
            collectSpans(near, reader, last);
    }
    Cut cut{withDocumentsFound(query, reader), filter};
    if (last < std::numeric_limits<int32_t>::max())
        cut.filter = Lucene::newLucene<UpToFilter>(filter, reader, last);
    return cut;
}

// Rebuilds the query tree with the proximity queries replaced by the documents their walks found,
// so that running it reads no positions again. Boolean queries are copied, since the caller's tree
// must stay unchanged; other kinds are shared as they are.
boost::shared_ptr<Lucene::Query> SpanQueries::withDocumentsFound(const boost::shared_ptr<Lucene::Query> &query,
                                                                 const boost::shared_ptr<Lucene::IndexReader> &reader) const
{
    if (const auto near = boost::dynamic_pointer_cast<Lucene::SpanNearQuery>(query)) {
        // Walks are found by the address of the query, so the tree must hold the same objects that
        // were added. One without a walk gets an empty list and matches nothing.
        const auto walked = m_walks.find(near.get());
        std::vector<int32_t> docs = walked == m_walks.end() ? std::vector<int32_t>() : walked->second.docs;
        const auto documents =
            Lucene::newLucene<Lucene::ConstantScoreQuery>(Lucene::newLucene<DocumentsFilter>(reader, std::move(docs)));
        // The found documents score alike by the boost, no longer by how near the words stand.
        documents->setBoost(near->getBoost());
        return documents;
    }
    const auto boolean = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(query);
    if (!boolean)
        return query;
    // The settings that decide matching and scoring are carried over along with the clauses and
    // their order.
    const auto copy = Lucene::newLucene<Lucene::BooleanQuery>(boolean->isCoordDisabled());
    copy->setBoost(boolean->getBoost());
    copy->setMinimumNumberShouldMatch(boolean->getMinimumNumberShouldMatch());
    for (const Lucene::BooleanClausePtr &clause : boolean->getClauses())
        copy->add(withDocumentsFound(clause->getQuery(), reader), clause->getOccur());
    return copy;
}

// Null for a document without proximity matches. The lookup uses find() so that asking does not
// add an empty entry.
std::shared_ptr<SpanQueries::Spans> SpanQueries::getDocSpans(int doc) const
{
    const auto found = docSpans.find(doc);
    return found == docSpans.end() ? std::shared_ptr<Spans>() : found->second;
}

void SpanQueries::addTerms(const boost::shared_ptr<Lucene::TermEnum> &termEnum)
{
    // These enumerators stand on their first match from the start, so the term is read before
    // next() is called; when nothing matches it is null.
    do {
        if (const boost::shared_ptr<Lucene::Term> term = termEnum->term()) {
            // The enumerator is closed first, because check() leaves by an exception.
            if (m_stop && m_stop->stopped()) {
                termEnum->close();
                m_stop->check();
            }
            // The count runs on across all prefixes and masks of the object, and a word matched by
            // two of them counts twice. With a limit of 1000 the 1001st word throws.
            if (++m_expandedTerms > m_maxExpandedTerms) {
                termEnum->close();
                throw Exception(QCoreApplication::translate(
                                    "SpanQueries", "Запрос слишком широкий: с его префиксами и масками совпадает "
                                                   "больше %1 слов. Добавьте буквы перед «*» или «?».")
                                    .arg(m_maxExpandedTerms));
            }
            addTerm(term);
        }
    } while (termEnum->next());
    termEnum->close();
}

void SpanQueries::addTerm(const boost::shared_ptr<Lucene::Term> &term)
{
    // Terms are not made unique here: a word that is both typed and matched by a prefix stands in
    // the list twice.
    terms.push_back(term);
    fields.insert(term->field());
}
