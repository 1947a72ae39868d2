// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "CachingWrapperFilter.h"
#include "Filter.h"
#include "IndexReader.h"
#include "OpenBitSet.h"
#include "Term.h"
#include "TermDocs.h"

#include "indexing/ActiveBookFilter.h"
#include "indexing/FieldTerms.h"

#include "database/DBException.h"
#include "database/Rows.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ActiveBookFilter {

namespace {

constexpr qint64 g_maxBookId = 2147483647;

// Admits the documents with one of the given terms in its field.
class MembershipFilter : public Lucene::Filter
{
public:
    MembershipFilter(const std::wstring &field, std::unordered_set<std::wstring> &&bookIds)
        : m_field(field)
        , m_bookIds(std::move(bookIds))
    {
    }

    static std::wstring _getClassName() { return L"MembershipFilter"; }
    std::wstring getClassName() override { return _getClassName(); }

    Lucene::DocIdSetPtr getDocIdSet(const Lucene::IndexReaderPtr &reader) override
    {
        const auto bits = Lucene::newLucene<Lucene::OpenBitSet>(int64_t(reader->maxDoc()));
        if (m_bookIds.empty())
            return bits;
        forEachFieldTerm(reader, m_field, [&](const Lucene::TermPtr &term, const Lucene::TermDocsPtr &docs) {
            if (m_bookIds.count(term->text()) == 0)
                return;
            docs->seek(term);
            while (docs->next())
                bits->set(docs->doc());
        });
        return bits;
    }

private:
    std::wstring m_field;
    std::unordered_set<std::wstring> m_bookIds;
};

// The filter last made for a language and field, with the books it admits. Its documents are kept per
// index segment (by the segment's cache key, weakly), so a search over the same reader and the same books
// reuses them instead of walking the field's terms again; a segment that goes takes its documents along.
struct CachedFilter
{
    std::vector<qint64> bookIds; // ascending
    boost::shared_ptr<Lucene::Filter> filter;
};

std::mutex g_cacheMutex;
std::map<std::pair<int, std::wstring>, CachedFilter> g_cache;

} // namespace

boost::shared_ptr<Lucene::Filter> create(QSqlDatabase database, int language, const std::wstring &field)
{
    if (language < 1 || language > 3 || field.empty() || !database.isOpen()
        || database.driverName() != QLatin1String("QSQLITE"))
        throw std::runtime_error("Cannot verify active search library");

    QSqlQuery query(database);
    query.setForwardOnly(true);
    // A language record whose book has left BookBase is no longer a book of the library.
    const QString sql =
        QStringLiteral("SELECT info.id FROM BookInfo%1 AS info INNER JOIN BookBase AS base ON base.id=info.id");
    if (!query.exec(sql.arg(language)))
        throw std::runtime_error("Cannot read active search library");

    std::vector<qint64> ids;
    try {
        while (Rows::next(database, query)) {
            bool ok = false;
            const qint64 id = query.value(0).toLongLong(&ok);
            // One wrong id makes the whole list untrustworthy.
            if (!ok || id < 1 || id > g_maxBookId)
                throw std::runtime_error("Invalid active search library membership");
            ids.push_back(id);
        }
    } catch (const DBException &) {
        // Logged, and damage told to the application, by the step.
        throw std::runtime_error("Cannot finish reading active search library");
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    const std::pair<int, std::wstring> key{language, field};
    {
        const std::lock_guard lock(g_cacheMutex);
        const auto found = g_cache.find(key);
        if (found != g_cache.end() && found->second.bookIds == ids)
            return found->second.filter;
    }

    std::unordered_set<std::wstring> bookIds;
    bookIds.reserve(ids.size());
    for (const qint64 id : ids)
        bookIds.insert(std::to_wstring(id));
    auto membership = boost::make_shared<MembershipFilter>(field, std::move(bookIds));
    membership->initialize();
    auto filter = Lucene::newLucene<Lucene::CachingWrapperFilter>(membership);
    const std::lock_guard lock(g_cacheMutex);
    g_cache[key] = CachedFilter{std::move(ids), filter};
    return filter;
}

} // namespace ActiveBookFilter
