// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "BooleanQuery.h"
#include "Document.h"
#include "Filter.h"
#include "IndexReader.h"
#include "IndexSearcher.h"
#include "LuceneException.h"
#include "Collector.h"
#include "Scorer.h"
// Angle brackets: the program has a query parser of its own under the same file name.
#include <QueryParser.h>

#include "search/NameMatching.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "core/Person.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "indexing/ActiveBookFilter.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/SearchStop.h"
#include "pages/ArchiBookInfo.h"
#include "pages/UrlCreatorImpl.h"
#include "search/BaseQueryCreator.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/HitKeys.h"
#include "search/NameMatches.h"

#include <QDebug>

#include <boost/throw_exception.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>
#include <algorithm>

namespace NameMatching {

namespace {

using KC = KestrovaConstants;

const QString g_pathSeparator = QStringLiteral(" • ");

void stopIfAsked(const std::shared_ptr<SearchStop> &stop)
{
    if (stop && stop->reason() == SearchStop::Requested)
        boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
}

std::shared_ptr<const FTSearchSettings> requestOf(const FTSearchStatus &status)
{
    if (status.ftSettings)
        return status.ftSettings;
    return std::dynamic_pointer_cast<const FTSearchSettings>(status.settings);
}

std::shared_ptr<const FTSearchSettings> requireRequest(const std::shared_ptr<FTSearchStatus> &status)
{
    std::shared_ptr<const FTSearchSettings> request = status ? requestOf(*status) : nullptr;
    if (!request)
        throw Exception("cast search settings error");
    return request;
}

bool hasScope(const FTSearchSettings &request)
{
    return request.searchInBook != 0 || !request.categories.empty() || !request.books.empty()
           || !request.sections.empty();
}

bool isKnownLanguage(KC::Language language)
{
    for (const KC::Language each : KC::getAllLanguages()) {
        if (each == language)
            return true;
    }
    return false;
}

// An address of the catalogue place of an item, carrying the search id so that opening it keeps the search.
UrlCreatorImpl catalogAddress(const std::shared_ptr<KestrovaDB> &db, KC::Language language, const QVariant &id,
                              KC::CatalogItemType type, int searchId)
{
    UrlCreatorImpl url;
    url.searchId = searchId;
    url.tryCreateCategoryPath(db, language, id, type);
    return url;
}

// ---- query shape --------------------------------------------------------------------------------------

struct Shape
{
    int letters = 0;
    int digits = 0;
    int words = 0;
    bool operators = false;
};

Shape shapeOf(const QString &query)
{
    const QString text = query.toLower();
    Shape shape;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            if ((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'))
                ++shape.letters;
            else if (unit >= u'0' && unit <= u'9')
                ++shape.digits;
        } else if (c.isLetter()) {
            ++shape.letters;
        } else if (c.category() == QChar::Number_DecimalDigit) {
            ++shape.digits;
        }
    }
    shape.words = text.isEmpty() ? 0 : 1 + int(text.count(QLatin1Char(' ')));

    static const QString wordOperators[] = {QStringLiteral(" and "), QStringLiteral(" or "), QStringLiteral(" not ")};
    static const QString operatorCharacters = QStringLiteral("\"%&'*?|");
    for (const QString &word : wordOperators)
        shape.operators = shape.operators || text.contains(word);
    for (const QChar c : operatorCharacters)
        shape.operators = shape.operators || text.contains(c);
    return shape;
}

// ---- authors ------------------------------------------------------------------------------------------

// The person's books by id, each in the languages the library has it in (ascending).
using BooksByLanguage = std::map<KC::Language, std::shared_ptr<const BookInfo>>;

void fillAuthorBooks(const std::shared_ptr<KestrovaDB> &db, KC::Language searchLanguage, int searchId,
                     AuthorMatch &match)
{
    std::map<int, BooksByLanguage> books;
    for (const KC::Language language : KC::getAllLanguages()) {
        for (const std::shared_ptr<BookInfo> &book : db->selectBooksInfoByAuthor(match.person->id, language)) {
            // A book listed twice for the author is still one book of that language.
            if (!books[book->id].emplace(language, book).second)
                continue;
            ++match.booksCountByLanguage[language];
            ++match.booksCount;
        }
    }

    match.books.reserve(books.size());
    for (const auto &[bookId, editions] : books) {
        AuthorMatch::BookGroup group;
        group.bookId = bookId;
        const auto inSearchLanguage = editions.find(searchLanguage);
        group.name = (inSearchLanguage != editions.end() ? inSearchLanguage->second : editions.begin()->second)->name;
        for (const auto &[language, book] : editions)
            group.items.push_back({book, catalogAddress(db, language, bookId, KC::Book, searchId)});
        match.books.push_back(std::move(group));
    }
}

// ---- short names --------------------------------------------------------------------------------------

// The query the short-name search runs: the text as Lucene's own parser reads it (the program's parser
// knows nothing of the short-name field), within the request's scope. Empty when the parser refuses the
// text: the program's parser accepted it, so the search goes on without short-name matches.
Lucene::QueryPtr shortNameQuery(const FTSearchStatus &status, const std::shared_ptr<const FTSearchSettings> &request)
{
    if (!status.analyzer)
        throw Exception("Short name search: the query has not been parsed yet");
    Lucene::QueryPtr parsed;
    try {
        Lucene::QueryParserPtr parser = Lucene::newLucene<Lucene::QueryParser>(
            Lucene::LuceneVersion::LUCENE_CURRENT, FTFieldName::shortName, status.analyzer);
        parser->setDefaultOperator(Lucene::QueryParser::AND_OPERATOR);
        parsed = parser->parse(request->query.trimmed().toStdWString());
    } catch (const Lucene::LuceneException &e) {
        qWarning("Short name search: query not parsed: %s", e.what());
        return nullptr;
    }
    if (!parsed)
        return nullptr;

    return BaseQueryCreator(request).create(parsed);
}

struct Hit
{
    int doc;
    double score;
};

// Keeps every hit with its score; sorted, best first and among equal scores the lower document first, which
// is the order of Lucene's own top-score collector, without a queue the size of the index made beforehand.
class AllHitsCollector : public Lucene::Collector
{
public:
    static std::wstring _getClassName() { return L"AllHitsCollector"; }
    std::wstring getClassName() override { return _getClassName(); }

    void setScorer(const Lucene::ScorerPtr &scorer) override { m_scorer = scorer; }
    void collect(int32_t doc) override { m_hits.push_back({m_docBase + doc, m_scorer->score()}); }
    void setNextReader(const Lucene::IndexReaderPtr &, int32_t docBase) override { m_docBase = docBase; }
    bool acceptsDocsOutOfOrder() override { return false; }

    std::vector<Hit> sorted()
    {
        std::stable_sort(m_hits.begin(), m_hits.end(), [](const Hit &a, const Hit &b) {
            return a.score != b.score ? a.score > b.score : a.doc < b.doc;
        });
        return std::move(m_hits);
    }

private:
    Lucene::ScorerPtr m_scorer;
    int32_t m_docBase = 0;
    std::vector<Hit> m_hits;
};

// Every hit, best first, among the books the library holds now in the language.
std::vector<Hit> shortNameHits(const std::shared_ptr<KestrovaDB> &db,
                                                      const Lucene::IndexSearcherPtr &searcher,
                                                      KC::Language language, const Lucene::QueryPtr &query)
{
    boost::shared_ptr<Lucene::Filter> filter;
    try {
        filter = ActiveBookFilter::create(db->sqlDatabase(), int(language), BookFieldName::bookId);
    } catch (const std::runtime_error &e) {
        throw Exception(QStringLiteral("Short name search: %1").arg(QString::fromUtf8(e.what())));
    }
    try {
        const int maxDoc = searcher->getIndexReader()->maxDoc();
        if (maxDoc <= 0)
            return {};
        const auto collector = Lucene::newLucene<AllHitsCollector>();
        searcher->search(query, filter, collector);
        return collector->sorted();
    } catch (const Lucene::LuceneException &e) {
        // Carried through the pool thread's future only as the program's own exception.
        throw Exception(QStringLiteral("Short name search failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

// The book id and section code a hit's document stores, looked up in the reader's keys when they have both.
std::pair<int, QString> hitPlace(const Lucene::IndexReaderPtr &reader, const HitKeys &keys, int doc)
{
    const int knownBook = keys.bookId(doc);
    const int knownSection = keys.section(doc);
    if (knownBook > 0 && knownSection >= 0 && !keys.sectionCode(knownSection).isEmpty())
        return {knownBook, keys.sectionCode(knownSection)};
    Lucene::DocumentPtr document;
    try {
        document = reader->document(doc);
    } catch (const Lucene::LuceneException &e) {
        throw Exception(QStringLiteral("Short name search failed: %1").arg(QString::fromUtf8(e.what())));
    }
    bool ok = false;
    const int bookId = document ? QString::fromStdWString(document->get(BookFieldName::bookId)).toInt(&ok, 10) : 0;
    const QString code = document ? QString::fromStdWString(document->get(BookFieldName::sectionCode)) : QString();
    if (!ok || bookId == 0 || code.isEmpty())
        throw Exception("Read bookId or section code failed");
    return {bookId, code};
}

// The corresponding section in another language of the book, when that language has it with its text.
std::optional<ShortNameMatch::LanguageSection> otherLanguageSection(const std::shared_ptr<KestrovaDB> &db,
                                                                    const UrlCreatorImpl &url,
                                                                    KC::Language otherLanguage)
{
    try {
        UrlCreatorImpl moved(url);
        moved.findBookWithDifferentLanguage(db, otherLanguage);
        const QString code = moved.getSectionCode();
        std::shared_ptr<BookSection> section = db->selectBookSection(code, otherLanguage).first;
        std::shared_ptr<BookPart> part = db->selectBookPart(code, otherLanguage, true);
        return ShortNameMatch::LanguageSection{otherLanguage, std::move(section), std::move(part)};
    } catch (const DBNotFound &) {
        return std::nullopt;
    } catch (const DBException &) {
        throw;
    } catch (const Exception &e) {
        // The other edition numbers its sections differently: the passage is still shown in one language.
        qWarning("Short name search: no corresponding section in language %d: %s", int(otherLanguage), e.what());
        return std::nullopt;
    }
}

// What the short-name matches of one search share: each book's records and the sections above the found
// ones are read once, however many sections of the book the query names.
struct ShortNameRecords
{
    std::map<int, std::pair<std::shared_ptr<BookBase>, std::shared_ptr<BookInfo>>> books;
    std::map<QString, std::shared_ptr<BookSection>> parents;

    const std::pair<std::shared_ptr<BookBase>, std::shared_ptr<BookInfo>> &book(const std::shared_ptr<KestrovaDB> &db,
                                                                                KC::Language language, int bookId)
    {
        auto found = books.find(bookId);
        if (found == books.end()) {
            std::shared_ptr<BookBase> base = db->selectBookBase(bookId);
            std::shared_ptr<BookInfo> info = db->selectBookInfo(bookId, language);
            found = books.emplace(bookId, std::pair{std::move(base), std::move(info)}).first;
        }
        return found->second;
    }

    std::shared_ptr<BookSection> parent(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                        const QString &code)
    {
        auto found = parents.find(code);
        if (found == parents.end())
            found = parents.emplace(code, db->selectBookSection(code, language).first).first;
        return found->second;
    }
};

// The places of the found sections, in the order found: the editions of each work that hold them read in
// one go per language (the block's ArchiBookInfo::get reads them for its one section).
std::vector<ShortNamePlace> shortNamePlaces(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                            const std::vector<std::pair<int, QString>> &found,
                                            ShortNameRecords &records, const std::shared_ptr<SearchStop> &stop)
{
    std::vector<ShortNamePlace> places;
    places.reserve(found.size());
    std::map<int, QStringList> codesByWork;
    for (const auto &[bookId, code] : found) {
        stopIfAsked(stop);
        ShortNamePlace place;
        place.bookId = bookId;
        place.sectionCode = code;
        place.bookBase = records.book(db, language, bookId).first;
        if (place.bookBase->archiBookId != 0)
            codesByWork[place.bookBase->archiBookId] << code;
        places.push_back(std::move(place));
    }
    // Section code, then language: the books holding it.
    std::map<QString, std::map<KC::Language, std::set<int>>> editions;
    for (const auto &[work, codes] : codesByWork) {
        for (const KC::Language each : KC::getAllLanguages()) {
            stopIfAsked(stop);
            for (const auto &[code, bookId] : db->selectArchiBookEditions(work, language, codes, each))
                editions[code][each].insert(bookId);
        }
    }
    for (ShortNamePlace &place : places) {
        const auto byLanguage = editions.find(place.sectionCode);
        if (byLanguage == editions.end())
            continue;
        std::set<int> all;
        for (const auto &[each, books] : byLanguage->second) {
            all.insert(books.cbegin(), books.cend());
            if (each == language)
                place.editionsInLanguage.assign(books.cbegin(), books.cend());
        }
        place.editions.assign(all.cbegin(), all.cend());
    }
    return places;
}

// The book's short name followed by the names of the sections from the top of the book down to this one.
QString shortNameTitle(const std::shared_ptr<KestrovaDB> &db, KC::Language language, const BookInfo &book,
                       const BookSection &section, ShortNameRecords &records)
{
    QStringList names{section.name};
    std::set<QString> seen{section.code};
    for (QString parent = section.parentCode; !parent.isEmpty();) {
        // The tree comes from outside; a section that is its own ancestor must not hold the search.
        if (!seen.insert(parent).second) {
            qWarning("Short name search: section %s is its own ancestor", qUtf8Printable(parent));
            break;
        }
        const std::shared_ptr<BookSection> parentSection = records.parent(db, language, parent);
        names.prepend(parentSection->name);
        parent = parentSection->parentCode;
    }
    QString title = book.shortName;
    for (const QString &name : names)
        title += g_pathSeparator + name;
    return title;
}

std::shared_ptr<ShortNameMatch> shortNameMatch(const std::shared_ptr<KestrovaDB> &db, KC::Language language,
                                               int searchId, int bookId, const QString &code,
                                               ShortNameRecords &records)
{
    auto match = std::make_shared<ShortNameMatch>();
    const auto &[bookBase, bookInfo] = records.book(db, language, bookId);
    const std::shared_ptr<BookSection> section = db->selectBookSection(code, language).first;
    match->bookBase = bookBase;
    match->bookInfo = bookInfo;
    match->sections.push_back({language, section, db->selectBookPart(code, language, true)});
    match->url = catalogAddress(db, language, code, KC::Section, searchId);

    for (const KC::Language other : bookBase->languages) {
        if (other == language)
            continue;
        if (isKnownLanguage(other)) {
            if (std::optional<ShortNameMatch::LanguageSection> entry = otherLanguageSection(db, match->url, other))
                match->sections.push_back(std::move(*entry));
        }
        break;
    }

    // A book of no work has no other editions to show (and no work to read them from).
    if (bookBase->archiBookId != 0)
        match->archiBookInfo = ArchiBookInfo::get(db, language, bookBase->archiBookId, bookId, section, true, searchId);
    match->title = shortNameTitle(db, language, *bookInfo, *section, records);
    return match;
}

} // namespace

Searches chooseSearches(const QString &query)
{
    const Shape shape = shapeOf(query);
    Searches searches;
    if (shape.operators)
        return searches;
    searches.authors = shape.letters >= 4 && shape.words >= 1 && shape.words <= 5;
    searches.bookNames = shape.letters >= 4 && shape.words >= 1 && shape.words <= 10;
    searches.shortNames = shape.letters >= 1 && shape.digits >= 1 && (shape.words == 2 || shape.words == 3);
    return searches;
}

std::shared_ptr<FTSearchResults> searchByNameAuthorsEtc(std::shared_ptr<FTSearchStatus> status,
                                                        boost::shared_ptr<Lucene::IndexSearcher> searcher,
                                                        const std::shared_ptr<SearchStop> &stop)
{
    if (!status)
        throw Exception("cast search settings error");
    std::shared_ptr<FTSearchResults> results = FTSearchResults::create(status);
    const std::shared_ptr<const FTSearchSettings> request = requireRequest(status);
    if (hasScope(*request))
        return results;

    const Searches searches = chooseSearches(request->query);
    if (!searches.any())
        return results;
    qInfo("Matching names for the query: authors %d, books %d, short names %d", int(searches.authors),
          int(searches.bookNames), int(searches.shortNames));
    stopIfAsked(stop);
    // This pool thread's own connection (busy time-out 60000 ms), made on its first use.
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    if (searches.authors)
        searchAuthors(db, status, results, stop);
    if (searches.bookNames)
        searchByName(db, status, results, stop);
    if (searches.shortNames)
        searchByShortName(db, searcher, status, results, stop);
    return results;
}

void searchAuthors(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                   const std::shared_ptr<FTSearchResults> &results, const std::shared_ptr<SearchStop> &stop)
{
    const std::shared_ptr<const FTSearchSettings> request = requireRequest(status);
    const KC::Language language = status->language();
    for (const std::shared_ptr<Person> &person :
         db->selectPersonsBySpiritalName(language, request->query, g_authorRole)) {
        stopIfAsked(stop);
        auto match = std::make_shared<AuthorMatch>();
        match->person = person;
        match->url.searchId = results->searchId;
        match->url.createPath(db, language, KC::Authors, person->id, KC::Author);
        fillAuthorBooks(db, language, results->searchId, *match);
        if (match->booksCount > 0)
            results->addAuthorMatch(match);
    }
}

void searchByName(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                  const std::shared_ptr<FTSearchResults> &results, const std::shared_ptr<SearchStop> &stop)
{
    const std::shared_ptr<const FTSearchSettings> request = requireRequest(status);
    const KC::Language language = status->language();
    const int searchId = results->searchId;
    for (const std::shared_ptr<BookInfo> &book : db->selectBookInfoByName(language, request->query)) {
        stopIfAsked(stop);
        auto match = std::make_shared<BookNameMatch>();
        const std::shared_ptr<BookBase> bookBase = db->selectBookBase(book->id);
        match->bookBase = bookBase;
        match->bookInfo = book;
        if (bookBase->archiBookId != 0) {
            const int count = db->selectArchiBookCount(bookBase->archiBookId);
            match->archiBookCount = count > 0 ? count - 1 : count;
        }
        match->url = catalogAddress(db, language, book->id, KC::Book, searchId);
        if (!bookBase->authors.empty()) {
            for (const std::shared_ptr<Person> &author : db->selectPersonSpiritalNames(language, bookBase->authors))
                match->authors.push_back(author);
        }
        std::set<KC::Language> listed{language};
        for (const KC::Language other : bookBase->languages) {
            // The language list comes from outside: each language once, and only languages the library has.
            if (!isKnownLanguage(other) || !listed.insert(other).second)
                continue;
            std::shared_ptr<BookInfo> edition;
            try {
                edition = db->selectBookInfo(book->id, other);
            } catch (const DBNotFound &) {
                continue;
            }
            match->otherLanguages.push_back({other, edition, catalogAddress(db, other, book->id, KC::Book, searchId)});
        }
        results->addBookNameMatch(match);
    }
}

void searchByShortName(const std::shared_ptr<KestrovaDB> &db, const boost::shared_ptr<Lucene::IndexSearcher> &searcher,
                       const std::shared_ptr<FTSearchStatus> &status, const std::shared_ptr<FTSearchResults> &results,
                       const std::shared_ptr<SearchStop> &stop)
{
    const std::shared_ptr<const FTSearchSettings> request = requireRequest(status);
    if (!searcher)
        throw Exception("Short name search: no index searcher");
    const KC::Language language = request->language;
    const Lucene::QueryPtr query = shortNameQuery(*status, request);
    if (!query)
        return;

    const Lucene::IndexReaderPtr reader = searcher->getIndexReader();
    const std::shared_ptr<const HitKeys> keys = HitKeys::of(reader, [&stop] { stopIfAsked(stop); });
    std::set<QString> sections;
    std::vector<std::pair<int, QString>> found;
    for (const Hit &hit : shortNameHits(db, searcher, language, query)) {
        stopIfAsked(stop);
        auto place = hitPlace(reader, *keys, hit.doc);
        // Every paragraph of a section carries its short name; the section is named once.
        if (sections.insert(place.second).second)
            found.push_back(std::move(place));
    }
    if (found.empty())
        return;

    // Only the places are read now; each block is made when a page first shows it, on the page's thread,
    // with the records read so far.
    struct Blocks
    {
        std::mutex mutex;
        ShortNameRecords records;
    };
    const auto blocks = std::make_shared<Blocks>();
    const int searchId = results->searchId;
    const std::lock_guard<std::mutex> lock(blocks->mutex);
    for (ShortNamePlace &place : shortNamePlaces(db, language, found, blocks->records, stop)) {
        const int bookId = place.bookId;
        const QString code = place.sectionCode;
        results->addShortNameMatch(std::move(place), [blocks, language, searchId, bookId, code] {
            const std::lock_guard<std::mutex> making(blocks->mutex);
            return std::shared_ptr<const ShortNameMatch>(
                shortNameMatch(KestrovaDB::getThreadDB(), language, searchId, bookId, code, blocks->records));
        });
    }
}

} // namespace NameMatching
