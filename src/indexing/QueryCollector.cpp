#include "indexing/QueryCollector.h"

#include "core/Exception.h"
#include "indexing/SearchStop.h"
#include "search/FTSearchSettings.h"

#include "BooleanClause.h"
#include "BooleanQuery.h"
#include "ConstantScoreQuery.h"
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
#include <unordered_map>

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

// The documents of a list, by absolute number, segment by segment as the searcher of the reader asks for them.
class DocumentsFilter : public Lucene::Filter
{
public:
    DocumentsFilter(const Lucene::IndexReaderPtr &reader, std::vector<int32_t> docs)
        : m_docs(std::move(docs))
    {
        std::sort(m_docs.begin(), m_docs.end());
        auto segments = Lucene::Collection<Lucene::IndexReaderPtr>::newInstance();
        Lucene::ReaderUtil::gatherSubReaders(segments, reader);
        int32_t base = 0;
        for (const Lucene::IndexReaderPtr &segment : segments) {
            m_bases.emplace(segment.get(), base);
            base += segment->maxDoc();
        }
        m_bases.emplace(reader.get(), 0);
    }
    static std::wstring _getClassName() { return L"DocumentsFilter"; }
    std::wstring getClassName() override { return _getClassName(); }

    Lucene::DocIdSetPtr getDocIdSet(const Lucene::IndexReaderPtr &reader) override
    {
        const int32_t size = reader->maxDoc();
        auto set = Lucene::newLucene<Lucene::OpenBitSet>(size);
        const auto base = m_bases.find(reader.get());
        if (base == m_bases.end())
            throw Exception("A reader the proximity matches were not collected on");
        const auto end = std::lower_bound(m_docs.begin(), m_docs.end(), base->second + size);
        for (auto doc = std::lower_bound(m_docs.begin(), m_docs.end(), base->second); doc != end; ++doc)
            set->set(*doc - base->second);
        return set;
    }

private:
    std::vector<int32_t> m_docs;
    std::unordered_map<const Lucene::IndexReader *, int32_t> m_bases;
};

} // namespace

SpanQueries::SpanQueries(std::size_t maxExpandedTerms)
    : m_maxExpandedTerms(maxExpandedTerms)
{
}

void SpanQueries::init(const std::shared_ptr<const FTSearchSettings> &settings,
                       const boost::shared_ptr<Lucene::IndexReader> &reader, const std::shared_ptr<SearchStop> &stop)
{
    m_stop = stop;
    const auto forget = qScopeGuard([this] { m_stop.reset(); });
    const int64_t started = Lucene::MiscUtils::currentTimeMillis();

    // The hit frequency can be summed while collecting only when every hit is a hit of every word: no
    // expansion, no proximity, no optional clause, and no scope list that drops documents afterwards.
    const bool scoped = settings && (!settings->categories.empty() || !settings->books.empty() ||
                                     !settings->sections.isEmpty());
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
        if (text.find_first_of(L"*?") != std::wstring::npos)
            addTerms(Lucene::newLucene<Lucene::WildcardTermEnum>(reader, term));
        else
            addTerms(Lucene::newLucene<Lucene::SingleTermEnum>(reader, term));
    }
    for (const auto &query : spanNearQueries)
        collectSpans(query, reader);

    qInfo("SpanQueries::init: %lldms. elapsed. fast freq %s",
          static_cast<long long>(Lucene::MiscUtils::currentTimeMillis() - started), fastFreq ? "enabled" : "disabled");
}

void SpanQueries::collectSpans(const boost::shared_ptr<Lucene::SpanNearQuery> &query,
                               const boost::shared_ptr<Lucene::IndexReader> &reader)
{
    // Before the walk: what it finds is highlighted also when it is stopped.
    fields.insert(query->getField());
    std::vector<int32_t> &found = m_foundDocs[query.get()];
    const boost::shared_ptr<Lucene::Spans> spans = query->getSpans(reader);
    while (spans->next()) {
        if (m_stop)
            m_stop->check();
        const int32_t doc = spans->doc();
        std::shared_ptr<Spans> &documentSpans = docSpans[doc];
        if (!documentSpans)
            documentSpans = std::make_shared<Spans>();
        documentSpans->emplace_back(spans->start(), spans->end());
        if (found.empty() || found.back() != doc)
            found.push_back(doc);
    }
}

boost::shared_ptr<Lucene::Query> SpanQueries::withDocumentsFound(const boost::shared_ptr<Lucene::Query> &query,
                                                                 const boost::shared_ptr<Lucene::IndexReader> &reader) const
{
    if (const auto near = boost::dynamic_pointer_cast<Lucene::SpanNearQuery>(query)) {
        const auto found = m_foundDocs.find(near.get());
        std::vector<int32_t> docs = found == m_foundDocs.end() ? std::vector<int32_t>() : found->second;
        return Lucene::newLucene<Lucene::ConstantScoreQuery>(
            Lucene::newLucene<DocumentsFilter>(reader, std::move(docs)));
    }
    const auto boolean = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(query);
    if (!boolean)
        return query;
    const auto copy = Lucene::newLucene<Lucene::BooleanQuery>(boolean->isCoordDisabled());
    copy->setBoost(boolean->getBoost());
    copy->setMinimumNumberShouldMatch(boolean->getMinimumNumberShouldMatch());
    for (const Lucene::BooleanClausePtr &clause : boolean->getClauses())
        copy->add(withDocumentsFound(clause->getQuery(), reader), clause->getOccur());
    return copy;
}

std::shared_ptr<SpanQueries::Spans> SpanQueries::getDocSpans(int doc) const
{
    const auto found = docSpans.find(doc);
    return found == docSpans.end() ? std::shared_ptr<Spans>() : found->second;
}

void SpanQueries::addTerms(const boost::shared_ptr<Lucene::TermEnum> &termEnum)
{
    do {
        if (const boost::shared_ptr<Lucene::Term> term = termEnum->term()) {
            if (m_stop && m_stop->stopped()) {
                termEnum->close();
                m_stop->check();
            }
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
    terms.push_back(term);
    fields.insert(term->field());
}
