#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"
#include "Collector.h"
#include "HitQueueBase.h"
#include "ScoreDoc.h"
#include "Scorer.h"
#include "TopDocsCollector.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class HitKeys;

// One hit as ResultCollector hands it out through topDocs(): besides score and absolute document number, the
// occurrences of the query's words in it (only when the collector counts them), its book and its stored document,
// loaded once while collecting so that the result processing reads "s", "ei" and "pi" without going back to the
// index (not loaded when the collector has the reader's keys).
class ScoreDocEx : public Lucene::ScoreDoc
{
public:
    ScoreDocEx(int doc, double score);
    ~ScoreDocEx() override;

    static std::wstring _getClassName() { return L"ScoreDocEx"; }
    std::wstring getClassName() override { return _getClassName(); }

    float freq = 0;
    int bookId = 0;
    boost::shared_ptr<Lucene::Document> document;
};

// One hit as ResultCollector keeps it: the values of a ScoreDocEx, held by value so that a search of many
// thousand hits makes no object per hit.
struct CollectedHit
{
    int doc = 0;
    float freq = 0;
    double score = 0;
    int bookId = 0;
    boost::shared_ptr<Lucene::Document> document;
};

// A bounded priority queue of ScoreDocEx whose top is the weakest hit: the lowest score and, among equal
// scores, the highest document number. Pre-populated, it starts full of entries every real hit beats.
class HitQueue : public Lucene::HitQueueBase
{
public:
    HitQueue(int size, bool prePopulate);
    ~HitQueue() override;

    static std::wstring _getClassName() { return L"HitQueue"; }
    std::wstring getClassName() override { return _getClassName(); }

    // The order of the results: a ranks below b. A score that is no number ranks below every other.
    static bool ranksBelow(const Lucene::ScoreDoc &a, const Lucene::ScoreDoc &b);

    bool prePopulate;

protected:
    bool lessThan(const Lucene::ScoreDocPtr &first, const Lucene::ScoreDocPtr &second) override;
    Lucene::ScoreDocPtr getSentinelObject() override;
};

// Gathers the scorers whose per-document frequencies make up the occurrence counts: every scorer of the
// query that can report a frequency (term, phrase and span scorers), except term scorers on fields that name
// no content type (the scope fields "bid", "c" and "s"), which would count the scope as occurrences.
// Prohibited clauses never add to a document that is found and are left out.
//
// The walk of Lucene++ 3.0.8 (Scorer::visitScorers) cannot be used: it is not virtual, so no scorer
// presents its sub-scorers, and it dereferences Scorer::weight, which no scorer of that build sets. gather()
// walks the tree itself and presents each sub-scorer through this visitor interface.
//
// Serves one segment at a time: the documents must come in increasing order.
class MockScorerVisitor : public Lucene::ScorerVisitor
{
public:
    // Visits the scorer of a segment and, below a Boolean scorer, its required and optional sub-scorers.
    void gather(const Lucene::ScorerPtr &root, const Lucene::IndexReaderPtr &reader);
    // Keeps the iterator when it is a scorer that counts occurrences.
    void visit(const Lucene::DocIdSetIteratorPtr &iterator);
    // The occurrences in the document, each kept scorer's frequency rounded up: a sloppy phrase or span
    // match, whose frequency is fractional, counts as whole occurrences.
    float occurrences(int32_t doc);
    void clear();

    void visitOptional(Lucene::QueryPtr parent, Lucene::QueryPtr child, Lucene::ScorerPtr scorer) override;
    void visitRequired(Lucene::QueryPtr parent, Lucene::QueryPtr child, Lucene::ScorerPtr scorer) override;
    void visitProhibited(Lucene::QueryPtr parent, Lucene::QueryPtr child, Lucene::ScorerPtr scorer) override;

    std::set<Lucene::ScorerPtr> scorers;

private:
    void walkSubScorers(const Lucene::ScorerPtr &scorer);

    Lucene::IndexReaderPtr m_reader;
    // One per kept scorer, of the same query on the same segment.
    std::vector<Lucene::ScorerPtr> m_counters;
};

// Receives every matching document of a search and keeps the best numHits of them (the searchers pass the
// reader's maxDoc, so every one), with book id, stored document and, when asked for, the occurrences of the
// query's words. Counts hits, distinct books and occurrences while the search runs.
//
// Collection runs on the search's thread. rejectSearch(), getTotalHits(), getNumberOfBooks() and totalFreq()
// may be called from any other thread meanwhile; topDocs() only once the search has ended.
class ResultCollector : public Lucene::TopDocsCollector
{
public:
    ResultCollector(bool calculateFreq, int numHits);
    ~ResultCollector() override;

    static std::wstring _getClassName() { return L"ResultCollector"; }
    std::wstring getClassName() override { return _getClassName(); }

    // Both throw Lucene::RuntimeException "Search rejected" once the search has been rejected.
    void setScorer(const Lucene::ScorerPtr &scorer) override;
    // Throws Exception "Read bookId failed" for a document whose "bid" is no non-zero number.
    void collect(int32_t doc) override;
    void setNextReader(const Lucene::IndexReaderPtr &reader, int32_t docBase) override;
    // Out of order only without frequencies, which are counted by scorers that move forward only.
    bool acceptsDocsOutOfOrder() override;

    // The keys of the searched reader, by absolute document number: with them a hit's book id is looked up
    // and its stored document is not read (the hit's document stays empty).
    void setKeys(std::shared_ptr<const HitKeys> keys);

    int getNumberOfBooks() const;
    int32_t getTotalHits() override;
    double totalFreq() const;
    // The search ends at its next hit or segment.
    void rejectSearch();
    // Lets go of the hits and of the scorers once the results are built from them; the counts stay.
    void releaseHits();
    // The same, giving the hits to the caller (to be freed where it suits).
    std::vector<CollectedHit> takeHits();
    // The kept hits by descending score and then ascending document number, read in place.
    const std::vector<CollectedHit> &sortedHits();

    // The kept hits as ScoreDocEx, by descending score and then ascending document number.
    Lucene::TopDocsPtr topDocs() override;
    Lucene::TopDocsPtr topDocs(int32_t start) override;
    Lucene::TopDocsPtr topDocs(int32_t start, int32_t howMany) override;

protected:
    Lucene::TopDocsPtr newTopDocs(Lucene::Collection<Lucene::ScoreDocPtr> results, int32_t start) override;

private:
    bool hasRoomFor(int absoluteDoc, double score);
    void keep(CollectedHit &&hit);
    void sortHits();

    const bool m_calculateFreq;
    // How many hits are kept at most.
    const std::size_t m_capacity;
    int32_t m_docBase = 0;
    Lucene::IndexReaderPtr m_reader;
    std::shared_ptr<const HitKeys> m_keys;
    boost::weak_ptr<Lucene::Scorer> m_scorer;
    MockScorerVisitor m_visitor;

    // Grows with the hits instead of starting full of placeholders; once the capacity is reached it turns
    // into a heap with the weakest hit in front, and it is sorted once when the results are asked for.
    std::vector<CollectedHit> m_hits;
    bool m_isHeap = false;
    bool m_isSorted = true;
    std::set<int> m_foundBooks;
    // No book has id 0 (see HitKeys).
    int m_lastBookId = 0;

    // Read and written across threads.
    std::atomic<bool> m_rejected = false;
    std::atomic<int32_t> m_totalHits = 0;
    std::atomic<int> m_numberOfBooks = 0;
    std::atomic<double> m_totalFreq = 0;
};

// Only marks which documents match, one bit per document of the index.
class FastContainsCollector : public Lucene::Collector
{
public:
    explicit FastContainsCollector(int numHits);
    ~FastContainsCollector() override;

    static std::wstring _getClassName() { return L"FastContainsCollector"; }
    std::wstring getClassName() override { return _getClassName(); }

    void setScorer(const Lucene::ScorerPtr &scorer) override;
    // Throws Exception "FastContainsCollector: doc number > num hits" for a document outside the bits.
    void collect(int32_t doc) override;
    void setNextReader(const Lucene::IndexReaderPtr &reader, int32_t docBase) override;
    bool acceptsDocsOutOfOrder() override;

    bool contains(int doc) const;

private:
    int32_t m_docBase = 0;
    std::vector<bool> m_bits;
};

// Lists the absolute numbers of the matching documents in the order they arrive.
class SimpleCollector : public Lucene::Collector
{
public:
    explicit SimpleCollector(int capacity);
    ~SimpleCollector() override;

    static std::wstring _getClassName() { return L"SimpleCollector"; }
    std::wstring getClassName() override { return _getClassName(); }

    void setScorer(const Lucene::ScorerPtr &scorer) override;
    void collect(int32_t doc) override;
    void setNextReader(const Lucene::IndexReaderPtr &reader, int32_t docBase) override;
    bool acceptsDocsOutOfOrder() override;

    std::vector<int> docs;

private:
    int32_t m_docBase = 0;
};
