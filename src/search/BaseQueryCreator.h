#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include <QStringList>

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

class FTSearchSettings;

// Turns a user query into the query that is run: the request's scope becomes required clauses on the
// identifier fields of the index, so that scope and text are matched in one pass.
class BaseQueryCreator
{
public:
    explicit BaseQueryCreator(const std::shared_ptr<const FTSearchSettings> &settings);

    // The scope alone. A request without scope (or no request) matches every document.
    boost::shared_ptr<Lucene::BooleanQuery> create() const;
    // The scope with the query as one more required clause.
    boost::shared_ptr<Lucene::BooleanQuery> create(const boost::shared_ptr<Lucene::Query> &query) const;
    // The documents of the scope as a filter, for the work a search does beside its query; null when the
    // request has no scope.
    boost::shared_ptr<Lucene::Filter> scopeFilter() const;

    // A document is in the returned scope when it carries any of the categories ("c"), books ("bid") or
    // section codes ("s"). Empty when all three lists are. Raises the process-wide clause maximum of
    // Lucene's Boolean queries when the scope would not fit under it; never lowers it.
    static boost::shared_ptr<Lucene::BooleanQuery> createFilterQuery(const std::vector<int> &categories,
                                                                     const std::vector<int> &books,
                                                                     const QStringList &sections);

private:
    // The one book, or the lists; null without a scope.
    boost::shared_ptr<Lucene::Query> scope() const;

    std::shared_ptr<const FTSearchSettings> m_settings;
};
