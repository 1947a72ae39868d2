// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "Analyzer.h"
#include "BooleanQuery.h"
#include "IndexReader.h"
#include "IndexSearcher.h"
#include "LuceneException.h"
#include "MiscUtils.h"
#include "PhraseQuery.h"
#include "Term.h"
#include "TermDocs.h"

#include "search/NumberOccurrencesHelper.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"
#include "indexing/StoppableIndexReader.h"
#include "search/BaseQueryCreator.h"
#include "search/ContentType.h"
#include "search/FTSearchSettings.h"
#include "search/ResultCollector.h"
#include "search/SearchAnalysis.h"
#include "search/SearchSettingsCreator.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using KC = KestrovaConstants;

namespace {

// A newer request came: what was counted no longer matters to anyone.
struct Cancelled
{
};

// How far apart, in positions moved, the words of a query may stand to count as occurring together.
constexpr int32_t g_nearSlop = 20;
// Postings read at once between two looks at whether the count is still wanted.
constexpr int32_t g_batchSize = 1024;

struct Analyzers
{
    boost::shared_ptr<Lucene::Analyzer> english;
    boost::shared_ptr<Lucene::Analyzer> russian;
};

const boost::shared_ptr<Lucene::Analyzer> &analyzerFor(const Analyzers &analyzers, KC::Language language)
{
    switch (language) {
    case KC::English:
    case KC::Sanskrit:
        return analyzers.english;
    case KC::Russian:
        return analyzers.russian;
    default:
        throw Exception("Invalid language");
    }
}

// Counts are read from the postings of the query's own words: a query that expands into other words or
// depends on positions would have its words counted where they do not make a hit.
bool onlyPlainWords(const SpanQueries &queries)
{
    return !queries.termQueries.empty() && queries.spanNearQueries.empty() && queries.prefixQueries.empty()
           && queries.wildcardQueries.empty() && queries.phraseQueries.empty() && queries.multiPhraseQueries.empty()
           && queries.fuzzyQueries.empty() && queries.matchAllDocsQueries.empty() && queries.termRangeQueries.empty();
}

struct Word
{
    Lucene::TermPtr term;
    int64_t freq = 0;
};

unsigned long long since(int64_t from, int64_t to)
{
    return static_cast<unsigned long long>(to - from);
}

// Leaves the counts in result as soon as they are all there, so that a cancellation after that point still
// hands them over.
void countOccurrences(const std::shared_ptr<const FTSearchSettings> &request, const Analyzers &analyzers,
                      const std::wstring &field, const std::shared_ptr<SearchStop> &stop,
                      const std::function<void()> &checkCurrent, QVariant &result)
{
    const int64_t started = Lucene::MiscUtils::currentTimeMillis();
    const auto spanQueries = std::make_shared<SpanQueries>();
    IndexWriterThread *writer = ApplicationServices::indexWriter(request->language);
    if (!writer)
        throw Exception("No full-text index");
    const Lucene::IndexReaderPtr indexReader = writer->getReader();
    if (!indexReader)
        throw Exception("No index reader");
    // Every walk of the postings below polls the stop.
    const Lucene::IndexReaderPtr reader = StoppableIndexReader::wrap(indexReader, stop);
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(reader);
    const boost::shared_ptr<Lucene::Analyzer> &analyzer = analyzerFor(analyzers, request->language);

    // Each word is counted in the documents that hold any of the query's words: two words that never meet in
    // one paragraph each still show how often they occur. The parser's own default operator is that OR.
    const auto parser = Lucene::newLucene<kestrova::QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, field,
                                                                 analyzer);
    parser->setAllowLeadingWildcard(true);
    parser->setQueryCollector(spanQueries);
    const Lucene::QueryPtr query = parser->parse(request->query.trimmed().toStdWString());

    if (!onlyPlainWords(*spanQueries))
        return;
    spanQueries->init(request, reader, stop);

    std::vector<Word> words;
    std::map<std::wstring, std::size_t> wordIndex;
    std::size_t length = 0;
    for (const Lucene::TermPtr &term : spanQueries->terms) {
        if (wordIndex.emplace(term->text(), words.size()).second) {
            words.push_back({term, 0});
            length += term->text().size();
        }
    }
    // Words this short are everywhere: their counts tell nothing and take the longest.
    if (length <= 2)
        return;

    const int64_t searchStarted = Lucene::MiscUtils::currentTimeMillis();
    const auto found = Lucene::newLucene<FastContainsCollector>(reader->maxDoc());
    searcher->search(BaseQueryCreator(request).create(query), found);

    const int64_t freqStarted = Lucene::MiscUtils::currentTimeMillis();
    {
        const Lucene::TermDocsPtr postings = reader->termDocs();
        const auto closePostings = qScopeGuard([&postings] { postings->close(); });
        auto docs = Lucene::Collection<int32_t>::newInstance(g_batchSize);
        auto freqs = Lucene::Collection<int32_t>::newInstance(g_batchSize);
        // Every entry of the list, as the search counts its hits: a word listed twice counts twice.
        for (const Lucene::TermPtr &term : spanQueries->terms) {
            int64_t &freq = words[wordIndex.at(term->text())].freq;
            postings->seek(term);
            for (;;) {
                checkCurrent();
                const int32_t read = postings->read(docs, freqs);
                if (read == 0)
                    break;
                for (int32_t i = 0; i < read; ++i) {
                    if (found->contains(docs[i]))
                        freq += freqs[i];
                }
            }
        }
    }

    const int64_t totalStarted = Lucene::MiscUtils::currentTimeMillis();
    int totalFreq = 0;
    if (words.size() >= 2) {
        const auto phrase = Lucene::newLucene<Lucene::PhraseQuery>();
        for (const Word &word : words)
            phrase->add(word.term);
        phrase->setSlop(g_nearSlop);
        const auto collector = Lucene::newLucene<ResultCollector>(true, reader->maxDoc());
        searcher->search(BaseQueryCreator(request).create(phrase), collector);
        totalFreq = int(collector->totalFreq());
    } else {
        totalFreq = int(words.front().freq);
    }
    const int64_t finished = Lucene::MiscUtils::currentTimeMillis();

    QVariantList terms;
    for (const Word &word : words)
        terms.append(QVariantMap{{QStringLiteral("term"), QString::fromStdWString(word.term->text())},
                                 {QStringLiteral("freq"), int(word.freq)}});
    result = QVariantMap{{QStringLiteral("totalFreq"), totalFreq}, {QStringLiteral("terms"), terms}};
    checkCurrent();
    qInfo("NumberOccurrences time: %llu milliseconds(searchDuration=%llu getFreqDuration=%llu "
          "getTotalFreqDuration=%llu",
          since(started, finished), since(searchStarted, freqStarted), since(freqStarted, totalStarted),
          since(totalStarted, finished));
}

} // namespace

NumberOccurrencesHelper::NumberOccurrencesHelper(QObject *parent)
    : QObject(parent)
{
}

NumberOccurrencesHelper::~NumberOccurrencesHelper()
{
    if (!m_threadStarted)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        if (m_currentStop)
            m_currentStop->request();
    }
    qDebug("NumberOccurrencesHelper: stopping the worker");
    m_wakeUp.notify_all();
    m_worker.join();
}

void NumberOccurrencesHelper::setSearchSettingsCreator(SearchSettingsCreator *form)
{
    if (form == m_searchSettingsCreator)
        return;
    if (m_searchSettingsCreator) {
        disconnect(m_searchSettingsCreator, &QObject::destroyed, this,
                   &NumberOccurrencesHelper::searchSettingsCreatorDestroyed);
        disconnect(m_searchSettingsCreator, &SearchSettingsCreator::queryChanged, this,
                   &NumberOccurrencesHelper::onQueryChanged);
    }
    m_searchSettingsCreator = form;
    if (form) {
        connect(form, &QObject::destroyed, this, &NumberOccurrencesHelper::searchSettingsCreatorDestroyed);
        connect(form, &SearchSettingsCreator::queryChanged, this, &NumberOccurrencesHelper::onQueryChanged);
    }
    emit searchSettingsCreatorChanged();
}

void NumberOccurrencesHelper::searchSettingsCreatorDestroyed(QObject *object)
{
    if (object != m_searchSettingsCreator)
        return;
    m_searchSettingsCreator = nullptr;
    emit searchSettingsCreatorChanged();
}

void NumberOccurrencesHelper::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
}

QVariant NumberOccurrencesHelper::getResult() const
{
    return m_result;
}

void NumberOccurrencesHelper::reset()
{
    clearRequest();
}

void NumberOccurrencesHelper::initThread()
{
    if (m_threadStarted)
        return;
    m_worker = std::thread(&NumberOccurrencesHelper::thread, this);
    m_threadStarted = true;
}

void NumberOccurrencesHelper::onQueryChanged()
{
    SearchSettingsCreator *form = m_searchSettingsCreator;
    if (!form)
        return;
    try {
        if (form->searchType() == KC::FullText && form->hasValidSearchScope()) {
            const std::shared_ptr<const SearchSettings> request = form->getSearchSettings();
            if (!request || request->searchType() != KC::FullText)
                throw Exception("ERROR 0x87941455");
            {
                const std::lock_guard lock(m_mutex);
                // The same query, scope and options: the counts shown are already theirs.
                if (m_request && m_request->compare(request) == 0)
                    return;
            }
            initThread();
            {
                const std::lock_guard lock(m_mutex);
                m_request = request;
                ++m_requestId;
                if (m_currentStop)
                    m_currentStop->request();
            }
            m_wakeUp.notify_one();
        } else {
            clearRequest();
        }
    } catch (const std::exception &e) {
        qCritical("NumberOccurrencesHelper: Error: %s", e.what());
    }
}

void NumberOccurrencesHelper::clearRequest()
{
    if (!m_threadStarted)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_request)
            return;
        m_request.reset();
        ++m_requestId;
        if (m_currentStop)
            m_currentStop->request();
    }
    m_wakeUp.notify_one();
}

void NumberOccurrencesHelper::threadCompleted(SearchSettingsConstPtr searchSettings, int requestId, QVariant result)
{
    {
        const std::lock_guard lock(m_mutex);
        if (requestId != m_requestId || searchSettings != m_request)
            return;
    }
    if (result == m_result)
        return;
    m_result = result;
    emit finished();
}

void NumberOccurrencesHelper::checkCurrent(int requestId)
{
    const std::lock_guard lock(m_mutex);
    if (m_stopRequested)
        throw Exception("Rejected");
    if (requestId != m_requestId)
        throw Cancelled();
}

void NumberOccurrencesHelper::deliver(const SearchSettingsConstPtr &request, int requestId, const QVariant &result)
{
    QMetaObject::invokeMethod(
        this,
        HandOver::carried([this, request, requestId, result] { threadCompleted(request, requestId, result); }),
        Qt::QueuedConnection);
}

void NumberOccurrencesHelper::thread()
{
    const Analyzers analyzers{SearchAnalysis::analyzerFor(KC::English), SearchAnalysis::analyzerFor(KC::Russian)};
    // The words as written, whatever matching the form asks for: the user counts the words typed.
    const std::wstring exactField = ContentType(true, false, false).toString();
    // Held, not just its address: a new request could otherwise come at the address of a freed one.
    SearchSettingsConstPtr handled;
    for (;;) {
        QMetaObject::invokeMethod(this, HandOver::carried([this] { setActive(false); }), Qt::QueuedConnection);

        SearchSettingsConstPtr request;
        int requestId = 0;
        std::shared_ptr<SearchStop> stop;
        {
            std::unique_lock lock(m_mutex);
            m_currentStop.reset();
            m_wakeUp.wait(lock, [&] { return m_stopRequested || m_request != handled; });
            if (m_stopRequested)
                return;
            request = m_request;
            requestId = m_requestId;
            // Made with the request taken: a stop made while waiting would be caught by a sign-out meanwhile.
            stop = std::make_shared<SearchStop>();
            m_currentStop = stop;
        }
        handled = request;

        QMetaObject::invokeMethod(this, HandOver::carried([this] { setActive(true); }), Qt::QueuedConnection);
        const auto fullText = std::dynamic_pointer_cast<const FTSearchSettings>(request);
        qInfo("NumberOccurrences for: %s", fullText ? qUtf8Printable(fullText->query) : "null");

        QVariant result;
        try {
            if (request && !fullText)
                throw Exception("ERROR 0x87941455");
            // Blanks alone leave nothing to parse.
            if (fullText && !fullText->query.trimmed().isEmpty() && fullText->language != KC::InvalidLanguage)
                countOccurrences(fullText, analyzers, exactField, stop,
                                 [this, requestId] { checkCurrent(requestId); }, result);
        } catch (const Cancelled &) {
        } catch (const Lucene::LuceneException &e) {
            // A stop is a newer request or the helper going, not a failure.
            if (stop->reason() == SearchStop::NotStopped)
                qWarning("NumberOccurrencesHelper::thread: Error: %s", e.what());
        } catch (const std::exception &e) {
            qWarning("NumberOccurrencesHelper::thread: Error: %s", e.what());
        }
        deliver(request, requestId, result);
    }
}
