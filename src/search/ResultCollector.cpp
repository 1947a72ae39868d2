// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "BooleanScorer2.h"
#include "Document.h"
#include "ExactPhraseScorer.h"
#include "IndexReader.h"
#include "LuceneException.h"
#include "PhraseScorer.h"
#include "SloppyPhraseScorer.h"
#include "SpanScorer.h"
#include "Term.h"
#include "TermQuery.h"
#include "TermScorer.h"
#include "TopDocs.h"
#include "Weight.h"

#include "search/ResultCollector.h"

#include "core/Exception.h"
#include "indexing/IndexFieldNames.h"
#include "search/HitKeys.h"
#include "search/ContentType.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

// A score that is no number would break the sorting of the hits; it ranks below every other.
double rankingScore(double score)
{
    return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
}

bool hitRanksBelow(double scoreA, int docA, double scoreB, int docB)
{
    const double a = rankingScore(scoreA);
    const double b = rankingScore(scoreB);
    if (a == b)
        return docA > docB;
    return a < b;
}

bool ranksAbove(const CollectedHit &a, const CollectedHit &b)
{
    return hitRanksBelow(b.score, b.doc, a.score, a.doc);
}

// The parts of Lucene++ scorers that their classes keep to themselves, reached the one way the language
// allows: a pointer to a protected member named through a derived class. Nothing of these types is ever
// made.
struct TermScorerParts : Lucene::TermScorer
{
    static Lucene::WeightPtr weightOf(const Lucene::TermScorer &scorer) { return scorer.*(&TermScorerParts::weight); }
};

struct SpanScorerParts : Lucene::SpanScorer
{
    static Lucene::WeightPtr weightOf(const Lucene::SpanScorer &scorer) { return scorer.*(&SpanScorerParts::weight); }
};

// Lucene++ does not export the type information of the phrase and Boolean scorers: they are told by their
// class names, and the undefined-behaviour sanitizer, which would compare type information, is kept from
// checking the casts to them.
#define KESTROVA_UNEXPORTED_TYPE_CAST __attribute__((no_sanitize("vptr")))

struct PhraseScorerParts : Lucene::PhraseScorer
{
    // Only for a scorer whose class name is that of a phrase scorer.
    KESTROVA_UNEXPORTED_TYPE_CAST static Lucene::WeightPtr weightOf(const Lucene::Scorer *scorer)
    {
        return static_cast<const Lucene::PhraseScorer *>(scorer)->*(&PhraseScorerParts::weight);
    }
};

struct BooleanScorer2Parts : Lucene::BooleanScorer2
{
    // Only for a scorer whose class name is that of the Boolean scorer.
    KESTROVA_UNEXPORTED_TYPE_CAST static Lucene::Collection<Lucene::ScorerPtr> required(const Lucene::Scorer *scorer)
    {
        return static_cast<const Lucene::BooleanScorer2 *>(scorer)->*(&BooleanScorer2Parts::requiredScorers);
    }
    KESTROVA_UNEXPORTED_TYPE_CAST static Lucene::Collection<Lucene::ScorerPtr> optional(const Lucene::Scorer *scorer)
    {
        return static_cast<const Lucene::BooleanScorer2 *>(scorer)->*(&BooleanScorer2Parts::optionalScorers);
    }
};

bool hasClass(const Lucene::ScorerPtr &scorer, std::initializer_list<std::wstring> names)
{
    const std::wstring name = scorer->getClassName();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The weight of a scorer that reports frequencies, from which a scorer of the same query is made. Empty for
// any other scorer.
Lucene::WeightPtr weightOf(const Lucene::ScorerPtr &scorer)
{
    if (const auto term = boost::dynamic_pointer_cast<Lucene::TermScorer>(scorer))
        return TermScorerParts::weightOf(*term);
    if (const auto span = boost::dynamic_pointer_cast<Lucene::SpanScorer>(scorer))
        return SpanScorerParts::weightOf(*span);
    if (hasClass(scorer, {Lucene::ExactPhraseScorer::_getClassName(), Lucene::SloppyPhraseScorer::_getClassName()}))
        return PhraseScorerParts::weightOf(scorer.get());
    return {};
}

// A term query on "bid", "c", "s" or any other field that is no text field of a content type.
bool isScopeTerm(const Lucene::WeightPtr &weight)
{
    const auto query = boost::dynamic_pointer_cast<Lucene::TermQuery>(weight->getQuery());
    return query && ContentType(query->getTerm()->field()).type == ContentType::None;
}

[[noreturn]] void throwRejected()
{
    throw Lucene::RuntimeException(L"Search rejected");
}

int readBookId(const Lucene::DocumentPtr &document)
{
    bool ok = false;
    const int bookId = QString::fromStdWString(document->get(BookFieldName::bookId)).toInt(&ok);
    if (!ok || bookId == 0)
        throw Exception("Read bookId failed");
    return bookId;
}

} // namespace

ScoreDocEx::ScoreDocEx(int doc, double score)
    : Lucene::ScoreDoc(doc, score)
{
}

ScoreDocEx::~ScoreDocEx() = default;

HitQueue::HitQueue(int size, bool prePopulate)
    : Lucene::HitQueueBase(size)
    , prePopulate(prePopulate)
{
}

HitQueue::~HitQueue() = default;

bool HitQueue::ranksBelow(const Lucene::ScoreDoc &a, const Lucene::ScoreDoc &b)
{
    return hitRanksBelow(a.score, a.doc, b.score, b.doc);
}

bool HitQueue::lessThan(const Lucene::ScoreDocPtr &first, const Lucene::ScoreDocPtr &second)
{
    return ranksBelow(*first, *second);
}

Lucene::ScoreDocPtr HitQueue::getSentinelObject()
{
    if (!prePopulate)
        return {};
    return Lucene::newLucene<ScoreDocEx>(std::numeric_limits<int32_t>::max(),
                                         -std::numeric_limits<double>::infinity());
}

void MockScorerVisitor::gather(const Lucene::ScorerPtr &root, const Lucene::IndexReaderPtr &reader)
{
    m_reader = reader;
    if (!root)
        return;
    visit(root);
    walkSubScorers(root);
}

void MockScorerVisitor::walkSubScorers(const Lucene::ScorerPtr &scorer)
{
    // Boolean queries are the only ones whose scorers are made of other scorers that count: the scorers of
    // terms, phrases and spans report their own frequency.
    if (!hasClass(scorer, {Lucene::BooleanScorer2::_getClassName()}))
        return;
    for (const Lucene::ScorerPtr &sub : BooleanScorer2Parts::required(scorer.get()))
        visitRequired({}, {}, sub);
    for (const Lucene::ScorerPtr &sub : BooleanScorer2Parts::optional(scorer.get()))
        visitOptional({}, {}, sub);
}

void MockScorerVisitor::visitOptional(Lucene::QueryPtr, Lucene::QueryPtr, Lucene::ScorerPtr scorer)
{
    visit(scorer);
    walkSubScorers(scorer);
}

void MockScorerVisitor::visitRequired(Lucene::QueryPtr, Lucene::QueryPtr, Lucene::ScorerPtr scorer)
{
    visit(scorer);
    walkSubScorers(scorer);
}

void MockScorerVisitor::visitProhibited(Lucene::QueryPtr, Lucene::QueryPtr, Lucene::ScorerPtr)
{
}

void MockScorerVisitor::visit(const Lucene::DocIdSetIteratorPtr &iterator)
{
    const auto scorer = boost::dynamic_pointer_cast<Lucene::Scorer>(iterator);
    if (!scorer || !m_reader || scorers.count(scorer) != 0)
        return;
    try {
        scorer->termFreq();
    } catch (const Lucene::LuceneException &) {
        return; // counts no occurrences
    }
    const Lucene::WeightPtr weight = weightOf(scorer);
    if (!weight || isScopeTerm(weight))
        return;
    // Lucene's own scorer cannot be asked: a disjunction moves its sub-scorers past a document before the
    // document is collected. A scorer of the same query on the same segment, moved by the collector alone,
    // stands on the collected document whenever that query matches it.
    const Lucene::ScorerPtr counter = weight->scorer(m_reader, true, false);
    if (!counter)
        return;
    scorers.insert(scorer);
    m_counters.push_back(counter);
}

float MockScorerVisitor::occurrences(int32_t doc)
{
    float sum = 0;
    for (const Lucene::ScorerPtr &counter : m_counters) {
        int32_t at = counter->docID();
        if (at < doc)
            at = counter->advance(doc);
        if (at == doc)
            sum += std::ceil(counter->termFreq());
    }
    return sum;
}

void MockScorerVisitor::clear()
{
    scorers.clear();
    m_counters.clear();
    m_reader.reset();
}

ResultCollector::ResultCollector(bool calculateFreq, int numHits)
    // The base's queue stays empty: the hits are kept in m_hits.
    : Lucene::TopDocsCollector(Lucene::newLucene<HitQueue>(0, false))
    , m_calculateFreq(calculateFreq)
    , m_capacity(std::size_t(std::max(numHits, 0)))
{
}

ResultCollector::~ResultCollector() = default;

void ResultCollector::setScorer(const Lucene::ScorerPtr &scorer)
{
    if (m_rejected.load())
        throwRejected();
    m_scorer = scorer;
    if (!m_calculateFreq)
        return;
    // The counting scorers belong to the segment they were made for.
    m_visitor.clear();
    m_visitor.gather(scorer, m_reader);
}

void ResultCollector::setKeys(std::shared_ptr<const HitKeys> keys)
{
    m_keys = std::move(keys);
}

void ResultCollector::setNextReader(const Lucene::IndexReaderPtr &reader, int32_t docBase)
{
    m_reader = reader;
    m_docBase = docBase;
}

bool ResultCollector::acceptsDocsOutOfOrder()
{
    // The counting scorers only move forward.
    return !m_calculateFreq;
}

void ResultCollector::collect(int32_t doc)
{
    if (m_rejected.load())
        throwRejected();
    const Lucene::ScorerPtr scorer(m_scorer);
    const double score = scorer->score();
    m_totalHits.fetch_add(1);
    const int absoluteDoc = m_docBase + doc;
    if (!hasRoomFor(absoluteDoc, score))
        return;

    float freq = 0;
    if (m_calculateFreq) {
        freq = m_visitor.occurrences(doc);
        m_totalFreq.fetch_add(freq);
    }
    // With the reader's keys the book id is looked up; the stored document is read only for a document
    // without one, which then fails as it always has.
    const int knownBookId = m_keys ? m_keys->bookId(absoluteDoc) : 0;
    Lucene::DocumentPtr document;
    if (knownBookId == 0)
        document = m_reader->document(doc);
    const int bookId = knownBookId != 0 ? knownBookId : readBookId(document);

    keep(CollectedHit{absoluteDoc, freq, score, bookId, std::move(document)});
    // Hits come mostly in runs of one book: the set is asked only when the book changes.
    if (bookId != m_lastBookId && m_foundBooks.insert(bookId).second)
        m_numberOfBooks.store(int(m_foundBooks.size()));
    m_lastBookId = bookId;
}

bool ResultCollector::hasRoomFor(int absoluteDoc, double score)
{
    if (m_hits.size() < m_capacity)
        return true;
    if (m_capacity == 0)
        return false;
    if (!m_isHeap) {
        std::make_heap(m_hits.begin(), m_hits.end(), ranksAbove);
        m_isHeap = true;
    }
    const CollectedHit &weakest = m_hits.front();
    return hitRanksBelow(weakest.score, weakest.doc, score, absoluteDoc);
}

void ResultCollector::keep(CollectedHit &&hit)
{
    m_isSorted = false;
    if (m_hits.size() < m_capacity) {
        m_hits.push_back(std::move(hit));
        return;
    }
    // hasRoomFor has made the full list a heap and found the hit better than its weakest.
    std::pop_heap(m_hits.begin(), m_hits.end(), ranksAbove);
    m_hits.back() = std::move(hit);
    std::push_heap(m_hits.begin(), m_hits.end(), ranksAbove);
}

void ResultCollector::sortHits()
{
    if (m_isSorted)
        return;
    std::sort(m_hits.begin(), m_hits.end(), ranksAbove);
    m_isSorted = true;
    m_isHeap = false;
}

int ResultCollector::getNumberOfBooks() const
{
    return m_numberOfBooks.load();
}

int32_t ResultCollector::getTotalHits()
{
    return m_totalHits.load();
}

double ResultCollector::totalFreq() const
{
    return m_totalFreq.load();
}

void ResultCollector::releaseHits()
{
    takeHits();
}

std::vector<CollectedHit> ResultCollector::takeHits()
{
    std::vector<CollectedHit> hits;
    hits.swap(m_hits);
    m_isHeap = false;
    m_isSorted = true;
    m_visitor.clear();
    m_reader.reset();
    m_scorer.reset();
    return hits;
}

const std::vector<CollectedHit> &ResultCollector::sortedHits()
{
    sortHits();
    return m_hits;
}

void ResultCollector::rejectSearch()
{
    m_rejected.store(true);
}

Lucene::TopDocsPtr ResultCollector::topDocs()
{
    return topDocs(0, int32_t(m_hits.size()));
}

Lucene::TopDocsPtr ResultCollector::topDocs(int32_t start)
{
    return topDocs(start, int32_t(m_hits.size()));
}

Lucene::TopDocsPtr ResultCollector::topDocs(int32_t start, int32_t howMany)
{
    sortHits();
    const auto size = int32_t(m_hits.size());
    if (start < 0 || start >= size || howMany <= 0)
        return newTopDocs(Lucene::Collection<Lucene::ScoreDocPtr>(), start);
    const int32_t count = std::min(size - start, howMany);
    auto results = Lucene::Collection<Lucene::ScoreDocPtr>::newInstance(count);
    for (int32_t i = 0; i < count; ++i) {
        const CollectedHit &kept = m_hits[std::size_t(start + i)];
        const auto hit = Lucene::newLucene<ScoreDocEx>(kept.doc, kept.score);
        hit->freq = kept.freq;
        hit->bookId = kept.bookId;
        hit->document = kept.document;
        results[i] = hit;
    }
    return newTopDocs(results, start);
}

Lucene::TopDocsPtr ResultCollector::newTopDocs(Lucene::Collection<Lucene::ScoreDocPtr> results, int32_t)
{
    if (!results || results.empty())
        return EMPTY_TOPDOCS();
    // The best of all hits, whichever page was asked for.
    return Lucene::newLucene<Lucene::TopDocs>(m_totalHits.load(), results, m_hits.front().score);
}

FastContainsCollector::FastContainsCollector(int numHits)
    : m_bits(std::size_t(std::max(numHits, 0)), false)
{
}

FastContainsCollector::~FastContainsCollector() = default;

void FastContainsCollector::setScorer(const Lucene::ScorerPtr &)
{
}

void FastContainsCollector::collect(int32_t doc)
{
    const int64_t absoluteDoc = int64_t(m_docBase) + doc;
    if (absoluteDoc < 0 || absoluteDoc >= int64_t(m_bits.size()))
        throw Exception("FastContainsCollector: doc number > num hits");
    m_bits[std::size_t(absoluteDoc)] = true;
}

void FastContainsCollector::setNextReader(const Lucene::IndexReaderPtr &, int32_t docBase)
{
    m_docBase = docBase;
}

bool FastContainsCollector::acceptsDocsOutOfOrder()
{
    return true;
}

bool FastContainsCollector::contains(int doc) const
{
    return doc >= 0 && std::size_t(doc) < m_bits.size() && m_bits[std::size_t(doc)];
}

SimpleCollector::SimpleCollector(int capacity)
{
    docs.reserve(std::size_t(std::max(capacity, 0)));
}

SimpleCollector::~SimpleCollector() = default;

void SimpleCollector::setScorer(const Lucene::ScorerPtr &)
{
}

void SimpleCollector::collect(int32_t doc)
{
    docs.push_back(m_docBase + doc);
}

void SimpleCollector::setNextReader(const Lucene::IndexReaderPtr &, int32_t docBase)
{
    m_docBase = docBase;
}

bool SimpleCollector::acceptsDocsOutOfOrder()
{
    return true;
}
