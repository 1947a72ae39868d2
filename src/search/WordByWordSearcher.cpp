// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>
#include <lucene++/PrefixTermEnum.h>
#include <lucene++/TermAttribute.h>
#include <lucene++/WildcardTermEnum.h>

#include "search/WordByWordSearcher.h"

#include "core/Exception.h"
#include "database/KestrovaDB.h"
#include "indexing/ActiveBookFilter.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/StoppableIndexReader.h"
#include "indexing/WordByWordIndex.h"
#include "search/BaseQueryCreator.h"
#include "search/ContentType.h"
#include "search/ResultCollector.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchAnalysis.h"
#include "search/SearchEntitiesContainer.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WBWSearchStatus.h"

#include <QHash>
#include <QScopeGuard>
#include <QString>

#include <algorithm>

#include <map>
#include <string>
#include <unordered_map>

using KC = KestrovaConstants;

namespace {

constexpr int32_t g_postingsBatch = 1024;

} // namespace

WordByWordSearcher::WordByWordSearcher(WordByWordIndex *index, QObject *parent)
    : Searcher(parent)
    , m_index(index)
{
}

WordByWordSearcher::~WordByWordSearcher() = default;

std::shared_ptr<const SearchSettings> WordByWordSearcher::settings() const
{
    return m_last.settings();
}

std::shared_ptr<const SearchResults2> WordByWordSearcher::results() const
{
    return m_last.results();
}

void WordByWordSearcher::search(const std::shared_ptr<const SearchSettings> &settings)
{
    runOneAtATime("ERROR 0x18694766", "WBWSearch", m_index, [&] { runSearch(settings); }, [this] { release(); });
}

void WordByWordSearcher::runSearch(const std::shared_ptr<const SearchSettings> &settings)
{
    const std::shared_ptr<const WBWSearchSettings> request = m_last.start(settings, "ERROR 0x18694767");
    const std::shared_ptr<SearchStop> stop = beginStop();
    const auto forgetStop = qScopeGuard([this] { endStop(); });
    // Every walk of the index below, the term enumerations of the query included, polls the stop.
    m_reader = StoppableIndexReader::wrap(m_index->getReader(), stop);
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(m_reader);

    bool stoppedEarly = false;
    boost::shared_ptr<Lucene::Query> query;
    if (!runWithinTimeBudget(*stop, [&] { query = createQuery(); }))
        stoppedEarly = true;

    // Every match is counted; the best maxShownHits of them are kept.
    const auto collector = Lucene::newLucene<ResultCollector>(
        m_calculateFreq.load(), std::min(m_reader->maxDoc(), int32_t(WBWSearchResults::maxShownHits)));
    {
        const std::lock_guard lock(m_collectorMutex);
        m_collector = collector;
    }
    if (query && !stoppedEarly) {
        // An index may still hold pairs of books that have left the library since.
        const Lucene::FilterPtr filter =
            ActiveBookFilter::create(KestrovaDB::getThreadDB()->sqlDatabase(), request->language,
                                     BookFieldName::bookId);
        stoppedEarly = !runWithinTimeBudget(*stop, [&] { searcher->search(query, filter, collector); });
    }
    const std::shared_ptr<WBWSearchResults> results = WBWSearchResults::create(m_last.status());
    results->totalHits = collector->getTotalHits();
    results->stoppedEarly = stoppedEarly;
    m_last.setResults(results);
    processTopDocs(*stop);
    // Each kept hit holds its whole stored document; the results hold what the pages need.
    collector->releaseHits();

    m_reader.reset();
    setStatus(KC::SearchFinished);
}

boost::shared_ptr<Lucene::Query> WordByWordSearcher::createQuery()
{
    const std::shared_ptr<const WBWSearchSettings> request = m_last.settings();

    const Lucene::AnalyzerPtr analyzer = SearchAnalysis::analyzerFor(request->language);

    m_calculateFreq = false;
    m_terms.clear();

    QString text;
    ContentType type;
    KC::OriginalChoise choise = KC::InvalidOriginalChoise;
    if (!request->origin.isEmpty()) {
        text = request->origin;
        choise = request->originalChoise;
        // Whole words are matched without the language's stemming; parts of words in the full analysis.
        switch (choise) {
        case KC::ExactWord:
        case KC::Exact:
            type = ContentType(ContentType::E);
            break;
        case KC::Contains:
        case KC::WordStartsWith:
            type = ContentType(ContentType::A);
            break;
        default:
            throw Exception(tr("Режим не поддерживается!"));
        }
        type.suffix = WBWFieldName::origin;
    } else if (!request->translate.isEmpty()) {
        text = request->translate;
        type = ContentType(ContentType::A);
        type.suffix = WBWFieldName::translate;
    } else {
        throw Exception(tr("Ничего не указано!"));
    }

    const std::wstring field = type.toString();
    const std::vector<std::wstring> tokens = SearchAnalysis::analyse(analyzer, field, text);
    const auto termOf = [&field](const std::wstring &token) { return Lucene::newLucene<Lucene::Term>(field, token); };

    boost::shared_ptr<Lucene::Query> textQuery;
    if (choise == KC::Exact && tokens.empty()) {
        // The two markers alone would match the pairs without an origin.
        qWarning("Query is empty (0x26519562)");
    } else if (choise == KC::Exact) {
        // Between the two markers the index puts around every origin: only the whole origin matches.
        const auto phrase = Lucene::newLucene<Lucene::PhraseQuery>();
        phrase->add(termOf(luceneMatch));
        for (const std::wstring &token : tokens) {
            const Lucene::TermPtr term = termOf(token);
            phrase->add(term);
            m_terms.push_back(term);
        }
        phrase->add(termOf(luceneMatch));
        phrase->setSlop(0);
        textQuery = phrase;
        m_calculateFreq = true;
    } else if (choise == KC::Contains) {
        std::vector<boost::shared_ptr<Lucene::Query>> queries;
        for (const std::wstring &token : tokens) {
            const Lucene::TermPtr pattern = termOf(L"*" + token + L"*");
            queries.push_back(Lucene::newLucene<Lucene::WildcardQuery>(pattern));
            addTerms(Lucene::newLucene<Lucene::WildcardTermEnum>(m_reader, pattern));
        }
        textQuery = createBooleanQueryIsNeed(queries);
    } else if (choise == KC::WordStartsWith) {
        std::vector<boost::shared_ptr<Lucene::Query>> queries;
        for (const std::wstring &token : tokens) {
            const Lucene::TermPtr prefix = termOf(token);
            queries.push_back(Lucene::newLucene<Lucene::PrefixQuery>(prefix));
            addTerms(Lucene::newLucene<Lucene::PrefixTermEnum>(m_reader, prefix));
        }
        textQuery = createBooleanQueryIsNeed(queries);
    } else {
        // A translation, or an origin matched word by word.
        std::vector<boost::shared_ptr<Lucene::Query>> queries;
        for (const std::wstring &token : tokens) {
            const Lucene::TermPtr term = termOf(token);
            queries.push_back(Lucene::newLucene<Lucene::TermQuery>(term));
            m_terms.push_back(term);
        }
        textQuery = createBooleanQueryIsNeed(queries);
        m_calculateFreq = true;
    }
    if (!textQuery)
        return {};

    const auto query = Lucene::newLucene<Lucene::BooleanQuery>(false);
    const std::wstring language = KC::languageToShortString(request->language).toStdWString();
    query->add(Lucene::newLucene<Lucene::TermQuery>(Lucene::newLucene<Lucene::Term>(WBWFieldName::language, language)),
               Lucene::BooleanClause::MUST);
    const auto scope = BaseQueryCreator::createFilterQuery(request->categories, request->books, request->sections);
    if (scope) {
        query->add(scope, Lucene::BooleanClause::MUST);
        // The collector would count the scope's terms as occurrences.
        m_calculateFreq = false;
    }
    query->add(textQuery, Lucene::BooleanClause::MUST);
    return query;
}

boost::shared_ptr<Lucene::Query>
WordByWordSearcher::createBooleanQueryIsNeed(const std::vector<boost::shared_ptr<Lucene::Query>> &queries) const
{
    if (queries.empty()) {
        qWarning("Query is empty (0x26519562)");
        return {};
    }
    if (queries.size() == 1)
        return queries.front();
    const auto query = Lucene::newLucene<Lucene::BooleanQuery>(false);
    for (const boost::shared_ptr<Lucene::Query> &clause : queries)
        query->add(clause, Lucene::BooleanClause::MUST);
    return query;
}

void WordByWordSearcher::addTerms(const boost::shared_ptr<Lucene::TermEnum> &termEnum)
{
    // The enumeration already stands on its first matching term.
    do {
        if (const Lucene::TermPtr term = termEnum->term())
            m_terms.push_back(term);
    } while (termEnum->next());
    termEnum->close();
}

void WordByWordSearcher::addTerms(const Lucene::Collection<boost::shared_ptr<Lucene::Term>> &collection)
{
    for (const Lucene::TermPtr &term : collection)
        m_terms.push_back(term);
}

void WordByWordSearcher::processTopDocs(SearchStop &stop)
{
    const std::shared_ptr<WBWSearchResults> results = m_last.results();
    const std::shared_ptr<WBWSearchStatus> status = m_last.status();
    const Lucene::Collection<Lucene::ScoreDocPtr> hits = m_collector->topDocs()->scoreDocs;

    std::unique_ptr<SearchEntitiesContainer> container;
    if (!m_calculateFreq)
        container = std::make_unique<SearchEntitiesContainer>(m_reader->maxDoc());
    auto items = std::make_shared<SRItemsContainer>(hits.size());

    struct OriginEntry
    {
        std::shared_ptr<WBWSROrigin> origin;
        std::map<QString, std::shared_ptr<WBWSRTranslate>> translates;
    };
    BooksSearchResults::Books books;
    BooksSearchResults::BooksById booksById;
    std::unordered_map<int, std::shared_ptr<SRBook>> bookTable;
    QHash<QString, std::shared_ptr<WBWSRSection>> sectionTable;
    QHash<QString, OriginEntry> originTable;

    for (const Lucene::ScoreDocPtr &scoreDoc : hits) {
        const auto hit = boost::static_pointer_cast<ScoreDocEx>(scoreDoc);
        const Lucene::DocumentPtr &document = hit->document;
        const QString code = QString::fromStdWString(document->get(BookFieldName::sectionCode));
        const QString originText = QString::fromStdWString(document->get(WBWFieldName::sourceOrigin));
        const QString translateText = QString::fromStdWString(document->get(WBWFieldName::sourceTranslate));

        std::shared_ptr<SRBook> &book = bookTable[hit->bookId];
        if (!book) {
            book = std::make_shared<SRBook>(status, hit->bookId);
            books.push_back(book);
            booksById.emplace(hit->bookId, book);
        }

        std::shared_ptr<WBWSRSection> &section = sectionTable[code];
        if (!section) {
            section = std::make_shared<WBWSRSection>(book, code);
            book->addSection(section);
        }

        OriginEntry &origin = originTable[originText];
        if (!origin.origin) {
            origin.origin = std::make_shared<WBWSROrigin>(originText);
            results->origins.push_back(origin.origin);
        }
        std::shared_ptr<WBWSRTranslate> &translate = origin.translates[translateText];
        if (!translate) {
            translate = std::make_shared<WBWSRTranslate>(translateText);
            origin.origin->translates.push_back(translate);
        }

        auto item = std::make_shared<WBWSRItem>(section, hit->doc, hit->score);
        if (m_calculateFreq) {
            const int freq = int(hit->freq);
            book->freq += freq;
            section->freq += freq;
            results->totalFreq += freq;
            item->freq = freq;
        } else {
            auto entry = std::make_shared<SearchEntitiesContainer::Entry>(book, section, item);
            container->byDocument[std::size_t(hit->doc)] = entry;
            container->entries.push_back(entry);
        }
        section->addItem(item);
        translate->items.push_back(item);
        items->push(std::shared_ptr<SRItem>(item));
    }

    if (container)
        getFreq(container, stop);
    results->setResults(std::move(books), std::move(booksById), items);
}

void WordByWordSearcher::getFreq(const std::unique_ptr<SearchEntitiesContainer> &container, SearchStop &stop) const
{
    if (m_terms.empty())
        return;
    WBWSearchResults &results = *m_last.results();
    const Lucene::TermDocsPtr termDocs = m_reader->termDocs();
    auto docs = Lucene::Collection<int32_t>::newInstance(g_postingsBatch);
    auto freqs = Lucene::Collection<int32_t>::newInstance(g_postingsBatch);
    // The hits are found by now. A deadline met here ends no more than the finding would have: the hits are
    // still counted whole and shown, and the results say that the time ran out. The read it interrupted had
    // not moved (the reader polls before each step), so it is taken again. A request to stop ends the count
    // as it ends the search.
    const auto readBatch = [&] {
        int32_t read = 0;
        if (!runWithinTimeBudget(stop, [&] { read = termDocs->read(docs, freqs); })) {
            results.stoppedEarly = true;
            read = termDocs->read(docs, freqs);
        }
        return read;
    };
    for (const Lucene::TermPtr &term : m_terms) {
        termDocs->seek(term);
        for (int32_t read = readBatch(); read > 0; read = readBatch()) {
            for (int32_t i = 0; i < read; ++i) {
                if (docs[i] < 0 || std::size_t(docs[i]) >= container->byDocument.size())
                    throw Exception("ERROR 0x58895421");
                // Documents that are not hits have no entry.
                if (const auto &entry = container->byDocument[std::size_t(docs[i])])
                    SearchEntitiesContainer::addFreq(*entry, freqs[i], results);
            }
        }
    }
    termDocs->close();
}

void WordByWordSearcher::getNumberOfResults(int &books, int &items, int &totalFreq)
{
    const std::lock_guard lock(m_collectorMutex);
    if (m_collector) {
        books = m_collector->getNumberOfBooks();
        items = m_collector->getTotalHits();
    }
    if (m_calculateFreq) {
        if (m_collector)
            totalFreq = int(m_collector->totalFreq());
    } else if (const std::shared_ptr<WBWSearchResults> results = m_last.results()) {
        totalFreq = results->totalFreq;
    }
}

void WordByWordSearcher::release()
{
    m_reader.reset();
    m_last.clear();
    {
        const std::lock_guard lock(m_collectorMutex);
        m_collector.reset();
    }
    setStatus(KC::InvalidSearchStatus);
}
