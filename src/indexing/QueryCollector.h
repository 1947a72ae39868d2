#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class FTSearchSettings;
class SearchStop;

// Receives every query the query parser builds while it parses one text, by kind. It holds the very objects
// of the parsed query, so later changes the parser makes to them (terms added to a phrase, a slop) show
// here too. Nothing is merged: a query reported twice stands twice.
class QueryCollector
{
public:
    virtual ~QueryCollector() = default;
    virtual void addQuery(const boost::shared_ptr<Lucene::SpanNearQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::BooleanQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::TermQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::PhraseQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::MultiPhraseQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::PrefixQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::FuzzyQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::TermRangeQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::MatchAllDocsQuery> &query);
    virtual void addQuery(const boost::shared_ptr<Lucene::WildcardQuery> &query);

    std::vector<boost::shared_ptr<Lucene::TermQuery>> termQueries;
    std::vector<boost::shared_ptr<Lucene::SpanNearQuery>> spanNearQueries;
    std::vector<boost::shared_ptr<Lucene::BooleanQuery>> booleanQueries;
    std::vector<boost::shared_ptr<Lucene::PrefixQuery>> prefixQueries;
    std::vector<boost::shared_ptr<Lucene::WildcardQuery>> wildcardQueries;
    std::vector<boost::shared_ptr<Lucene::PhraseQuery>> phraseQueries;
    std::vector<boost::shared_ptr<Lucene::MultiPhraseQuery>> multiPhraseQueries;
    std::vector<boost::shared_ptr<Lucene::FuzzyQuery>> fuzzyQueries;
    std::vector<boost::shared_ptr<Lucene::MatchAllDocsQuery>> matchAllDocsQueries;
    std::vector<boost::shared_ptr<Lucene::TermRangeQuery>> termRangeQueries;
};

// What a full-text search needs of its query beside the query itself: the index terms whose occurrences
// count as hits, the fields to highlight, the spans of the proximity phrases per document, and whether the
// hit frequency may be summed while the hits are collected.
class SpanQueries : public QueryCollector
{
public:
    using Spans = std::vector<std::pair<int32_t, int32_t>>;

    static constexpr std::size_t defaultMaxExpandedTerms = 200000;

    // The bound keeps the list of terms in memory: more index terms matched by the query's prefixes and
    // wildcards than this make init fail. How many proximity matches there are sets no bound: the walk
    // ends when the search is stopped or its time is up.
    explicit SpanQueries(std::size_t maxExpandedTerms = defaultMaxExpandedTerms);

    // Once, after the parse that reported here. reader is the whole full-text index of the search language.
    // scope, when given, holds the documents the search is confined to: the proximity walks skip from one of
    // them to the next, so that a search within a book costs that book, and record spans of those only.
    // Throws Exception when the bound is passed, the stop's exception when stop is stopped (polled between
    // every few proximity matches and terms), and lets the index's own exceptions through; what was
    // recorded before stays.
    void init(const std::shared_ptr<const FTSearchSettings> &settings,
              const boost::shared_ptr<Lucene::IndexReader> &reader,
              const std::shared_ptr<SearchStop> &stop = nullptr,
              const boost::shared_ptr<Lucene::Filter> &scope = nullptr);

    // The spans of one document in the order found, or empty when it has none.
    std::shared_ptr<Spans> getDocSpans(int doc) const;

    // What a search whose time has ended searches in place of its query, and with which filter.
    struct Cut
    {
        boost::shared_ptr<Lucene::Query> query;
        boost::shared_ptr<Lucene::Filter> filter;
    };
    // For a search whose time ended in init or after it: the query and filter that show the whole answer up to
    // the last document every proximity walk has reached, and nothing after it (the whole answer once every walk
    // is whole). The walks init never came to are taken that far first; stop ends them only when a stop was
    // requested, as the time is up already. Each proximity query becomes the documents its walk found, at one
    // score, so that the search walks none of their matches again. filter is the search's own (not null);
    // reader is the one init walked. When the time ended before any walk began (while the prefixes were
    // expanded, say), no document was reached: the query is null, and nothing is to be searched.
    Cut cut(const boost::shared_ptr<Lucene::Query> &query, const boost::shared_ptr<Lucene::Filter> &filter,
            const boost::shared_ptr<Lucene::IndexReader> &reader, const std::shared_ptr<SearchStop> &stop);

    // Records every term of the enumeration and closes it.
    void addTerms(const boost::shared_ptr<Lucene::TermEnum> &termEnum);

    bool fastFreq = true;
    // In the order collected, duplicates kept: a term counted twice is counted twice.
    std::vector<boost::shared_ptr<Lucene::Term>> terms;
    std::unordered_map<int32_t, std::shared_ptr<Spans>> docSpans;
    std::set<std::wstring> fields;

private:
    // The spans come in document order: a walk ended early knows every document up to the last one it found.
    struct Walk
    {
        // In the order found.
        std::vector<int32_t> docs;
        // The last document up to which docs and docSpans hold every match; -1 before the first.
        int32_t reached = -1;
    };

    void addTerm(const boost::shared_ptr<Lucene::Term> &term);
    // Walks the query's spans in the scope up to the document last.
    void collectSpans(const boost::shared_ptr<Lucene::SpanNearQuery> &query,
                      const boost::shared_ptr<Lucene::IndexReader> &reader,
                      int32_t last = std::numeric_limits<int32_t>::max());
    // The scope's documents by the reader's numbers, read once; null when the walks cover every document.
    boost::shared_ptr<Lucene::OpenBitSet> scopeDocuments(const boost::shared_ptr<Lucene::IndexReader> &reader);
    boost::shared_ptr<Lucene::Query> withDocumentsFound(const boost::shared_ptr<Lucene::Query> &query,
                                                        const boost::shared_ptr<Lucene::IndexReader> &reader) const;

    // Of each proximity query walked, or being walked.
    std::unordered_map<const Lucene::SpanNearQuery *, Walk> m_walks;
    std::size_t m_maxExpandedTerms;
    std::size_t m_expandedTerms = 0;
    std::shared_ptr<SearchStop> m_stop;
    boost::shared_ptr<Lucene::Filter> m_scope;
    boost::shared_ptr<Lucene::OpenBitSet> m_scopeDocuments;
};
