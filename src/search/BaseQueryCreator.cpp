// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "BooleanQuery.h"
#include "MatchAllDocsQuery.h"
#include "QueryWrapperFilter.h"
#include "Term.h"
#include "TermQuery.h"

#include "search/BaseQueryCreator.h"

#include "indexing/IndexFieldNames.h"
#include "search/FTSearchSettings.h"

#include <QSet>
#include <QtGlobal>

#include <set>
#include <string>

namespace {

// Adds one alternative. In a query made only of SHOULD clauses at least one has to match, so the
// terms added this way act as a union.
void addScopeTerm(const boost::shared_ptr<Lucene::BooleanQuery> &query, const std::wstring &field,
                  const std::wstring &value)
{
    query->add(Lucene::newLucene<Lucene::TermQuery>(Lucene::newLucene<Lucene::Term>(field, value)),
               Lucene::BooleanClause::SHOULD);
}

// Repeated identifiers give one clause: 3, 3, 5 adds terms for 3 and 5. The number is written as
// decimal text, because terms are compared as text.
void addIds(const boost::shared_ptr<Lucene::BooleanQuery> &query, const std::wstring &field,
            const std::vector<int> &ids)
{
    std::set<int> added;
    for (const int id : ids) {
        if (added.insert(id).second)
            addScopeTerm(query, field, std::to_wstring(id));
    }
}

// The maximum is shared by every thread of the process, and other parts of the program need it high too:
// it only ever grows here.
void ensureClauseRoom(qsizetype clauseCount)
{
    // The count includes duplicates that are skipped later, so it is an upper bound. With 1500
    // entries it asks for 1501; a maximum of 1024 would be raised to that, one of 5000 left alone.
    const qsizetype needed = clauseCount + 1;
    if (Lucene::BooleanQuery::getMaxClauseCount() >= needed)
        return;
    qWarning("BooleanQuery::maxClauseCount changed to %d", int(needed));
    Lucene::BooleanQuery::setMaxClauseCount(int32_t(needed));
}

} // namespace

BaseQueryCreator::BaseQueryCreator(const std::shared_ptr<const FTSearchSettings> &settings)
    : m_settings(settings)
{
}

boost::shared_ptr<Lucene::BooleanQuery> BaseQueryCreator::create() const
{
    const auto query = Lucene::newLucene<Lucene::BooleanQuery>();
    // Without it a request with neither scope nor text would match nothing.
    query->add(Lucene::newLucene<Lucene::MatchAllDocsQuery>(), Lucene::BooleanClause::MUST);
    // The scope goes in as one nested required clause. Its SHOULD terms added directly beside the
    // MUST clause would become optional and would no longer restrict the result.
    if (const boost::shared_ptr<Lucene::Query> scoped = scope())
        query->add(scoped, Lucene::BooleanClause::MUST);
    return query;
}

boost::shared_ptr<Lucene::Filter> BaseQueryCreator::scopeFilter() const
{
    // Built from the bare scope, without the match-all clause of create(). A missing scope stays
    // null, so the caller can tell "no restriction" from a filter that lets nothing through.
    const boost::shared_ptr<Lucene::Query> scoped = scope();
    return scoped ? Lucene::newLucene<Lucene::QueryWrapperFilter>(scoped) : boost::shared_ptr<Lucene::Filter>();
}

// The single source of the restriction for both create() and scopeFilter(), so the query and the
// filter cover the same documents. A book number of 0 means that no single book is chosen.
boost::shared_ptr<Lucene::Query> BaseQueryCreator::scope() const
{
    if (!m_settings)
        return {};
    // One book: the lists are not looked at.
    if (m_settings->searchInBook != 0) {
        const auto book = Lucene::newLucene<Lucene::Term>(BookFieldName::bookId,
                                                          std::to_wstring(m_settings->searchInBook));
        return Lucene::newLucene<Lucene::TermQuery>(book);
    }
    return createFilterQuery(m_settings->categories, m_settings->books, m_settings->sections);
}

boost::shared_ptr<Lucene::BooleanQuery> BaseQueryCreator::create(const boost::shared_ptr<Lucene::Query> &query) const
{
    const auto scoped = create();
    // A null query adds no clause, which leaves the scope alone as the result.
    if (query)
        scoped->add(query, Lucene::BooleanClause::MUST);
    return scoped;
}

// The three lists widen each other: category 3 with book 7 accepts documents of either, not just
// those having both.
boost::shared_ptr<Lucene::BooleanQuery> BaseQueryCreator::createFilterQuery(const std::vector<int> &categories,
                                                                            const std::vector<int> &books,
                                                                            const QStringList &sections)
{
    if (categories.empty() && books.empty() && sections.isEmpty())
        return {};
    const auto query = Lucene::newLucene<Lucene::BooleanQuery>();
    // Has to come before the first clause is added, since Lucene throws when a clause goes over
    // the maximum.
    ensureClauseRoom(qsizetype(categories.size()) + qsizetype(books.size()) + sections.size());
    addIds(query, FieldName::categories, categories);
    addIds(query, BookFieldName::bookId, books);
    QSet<QString> added;
    for (const QString &section : sections) {
        if (added.contains(section))
            continue;
        added.insert(section);
        addScopeTerm(query, BookFieldName::sectionCode, section.toStdWString());
    }
    return query;
}
