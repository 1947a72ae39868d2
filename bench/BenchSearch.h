#pragma once

// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>
#include <lucene++/TermAttribute.h>

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "indexing/EnglishAnalyzer.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/RussianAnalyzer.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchThread.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchSettings.h"
#include "search/Searcher.h"

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the full-text benchmarks share: the program's writers indexing a library, the words they pick from an
// index, the searcher's log, and a search waited for on this thread as the search page waits for it.
namespace kestrova::bench {

// How long the benchmarks give the program's writers to index a library, and one search to end.
constexpr int g_indexingLimitMs = 40 * 60 * 1000;
constexpr int g_searchLimitMs = 10 * 60 * 1000;

// ---- the writers ------------------------------------------------------------------------------------------

// The program's writers, one per language, run together over the library file's queue tables.
class IndexWriters
{
public:
    // Runs them until each has emptied its queue table; they stay open. Returns the seconds taken, or -1 when
    // they had not finished after `limitMs`.
    double index(const std::vector<KestrovaConstants::Language> &languages, int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
        std::set<KestrovaConstants::Language> done;
        std::vector<QMetaObject::Connection> connections;
        for (KestrovaConstants::Language language : languages) {
            m_threads.push_back(std::make_unique<IndexWriterThread>(language));
            IndexWriterThread *writer = m_threads.back().get();
            const auto finished = [&, writer, language] {
                // Inactive with an empty queue table is the end; it also goes inactive for other reasons.
                if (writer->active() || done.count(language) || db->selectBookForIndexingCount(language) != 0)
                    return;
                done.insert(language);
                if (done.size() == languages.size())
                    QCoreApplication::quit();
            };
            connections.push_back(QObject::connect(writer, &IndexWriterThread::activeChanged, writer, finished));
        }
        QTimer::singleShot(limitMs, [] { QCoreApplication::exit(7); });
        for (const auto &writer : m_threads)
            writer->init();
        const int result = QCoreApplication::exec();
        for (const auto &connection : connections)
            QObject::disconnect(connection);
        return result == 0 ? clock.elapsed() / 1000.0 : -1.0;
    }

    // Registered as the application registers them, so that the searches reach their indexes.
    void registerForSearches() const
    {
        std::vector<IndexWriterThread *> registered;
        for (const auto &writer : m_threads)
            registered.push_back(writer.get());
        ApplicationServices::setIndexWriters(registered);
        registerSearchSettingsMetaTypes();
    }

    // Unregistered, each released with its index closed, and gone.
    void release()
    {
        ApplicationServices::setIndexWriters({});
        for (const auto &writer : m_threads)
            writer->release(true);
        m_threads.clear();
    }

    // Gone as they are.
    void clear() { m_threads.clear(); }

private:
    std::vector<std::unique_ptr<IndexWriterThread>> m_threads;
};

// ---- the words --------------------------------------------------------------------------------------------

// The analyser the program's writer and searcher use for a language.
inline Lucene::AnalyzerPtr programAnalyzer(KestrovaConstants::Language language)
{
    if (language == KestrovaConstants::Russian)
        return Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    return Lucene::newLucene<EnglishAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
}

// The language's own script: Cyrillic for Russian, else Latin.
inline QChar::Script languageScript(KestrovaConstants::Language language)
{
    return language == KestrovaConstants::Russian ? QChar::Script_Cyrillic : QChar::Script_Latin;
}

inline std::vector<std::wstring> analyse(const Lucene::AnalyzerPtr &analyzer, const std::wstring &field,
                                         const std::wstring &input)
{
    std::vector<std::wstring> words;
    const Lucene::TokenStreamPtr stream = analyzer->tokenStream(field, Lucene::newLucene<Lucene::StringReader>(input));
    const Lucene::TermAttributePtr term = stream->addAttribute<Lucene::TermAttribute>();
    stream->reset();
    while (stream->incrementToken())
        words.push_back(term->term());
    stream->end();
    stream->close();
    return words;
}

// Words of the language's own script: the books quote other scripts, whose words are no typical query.
inline bool ofScript(const QString &s, QChar::Script script)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [script](QChar c) {
        return (c.isLetter() && c.script() == script) || c.isMark();
    });
}

// Every term of the field, in the index's order, with the documents that hold it.
inline void forEachTerm(const Lucene::IndexReaderPtr &reader, const std::wstring &field,
                        const std::function<void(const std::wstring &term, int documents)> &take)
{
    const Lucene::TermEnumPtr terms = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
    do {
        const Lucene::TermPtr term = terms->term();
        if (!term || term->field() != field)
            break;
        take(term->text(), terms->docFreq());
    } while (terms->next());
    terms->close();
}

// The documents whose plain field, the one a full-text search searches, holds the word's form there: 0 when the
// analyser makes no term or more than one of it. `form`, when given, gets that one term.
inline int plainDocs(const Lucene::IndexReaderPtr &reader, const Lucene::AnalyzerPtr &analyzer,
                     const std::wstring &word, std::wstring *form = nullptr)
{
    const std::wstring plain = ContentType(ContentType::A).toString();
    const std::vector<std::wstring> forms = analyse(analyzer, plain, word);
    if (forms.size() != 1)
        return 0;
    if (form)
        *form = forms.front();
    return reader->docFreq(Lucene::newLucene<Lucene::Term>(plain, forms.front()));
}

// The exact field's words that `keep` takes, with their documents, those nearest to `target` documents first
// (among equals in the index's order).
inline std::vector<std::pair<int, QString>> exactWordsNear(const Lucene::IndexReaderPtr &reader, int target,
                                                           const std::function<bool(const QString &)> &keep)
{
    std::vector<std::pair<int, QString>> words;
    forEachTerm(reader, ContentType(ContentType::E).toString(), [&](const std::wstring &term, int documents) {
        const QString word = QString::fromStdWString(term);
        if (keep(word))
            words.emplace_back(documents, word);
    });
    std::stable_sort(words.begin(), words.end(), [target](const auto &a, const auto &b) {
        return std::abs(a.first - target) < std::abs(b.first - target);
    });
    return words;
}

// ---- the searcher's log -----------------------------------------------------------------------------------

// The phases of the last search, from its log lines; moments in ms of nowMs().
struct Logged
{
    double queryAt = -1;  // the "Query:" line: the query is built, the index search starts
    double phasesAt = -1; // the "Search time:" line: sorted
    double total = -1;
    double search = -1;
    double waitNames = -1;
    double process = -1;
    double sort = -1;
    int sectionsLogged = -1;
    double errorAt = -1;  // "Search error: ...": the worker caught the failure
    double reopenAt = -1; // "getReader: Try open for read...": the index had been closed
};

inline QElapsedTimer g_logClock;
inline std::mutex g_logMutex;
inline Logged g_logged;
inline int g_warnings = 0;

inline double nowMs()
{
    return double(g_logClock.nsecsElapsed()) / 1e6;
}

inline void logHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtInfoMsg) {
        if (message.startsWith(QLatin1String("Query: "))) {
            const std::lock_guard lock(g_logMutex);
            g_logged.queryAt = nowMs();
        } else if (message.startsWith(QLatin1String("Search time: "))) {
            static const QRegularExpression line(QStringLiteral(
                "Search time: (\\d+) milliseconds\\(searchDuration=(\\d+) waitResultsDuration=(\\d+) "
                "processDocsDuration=(\\d+) sortDuration=(\\d+)\\).* and (\\d+) section found"));
            const QRegularExpressionMatch match = line.match(message);
            const std::lock_guard lock(g_logMutex);
            g_logged.phasesAt = nowMs();
            if (match.hasMatch()) {
                g_logged.total = match.captured(1).toDouble();
                g_logged.search = match.captured(2).toDouble();
                g_logged.waitNames = match.captured(3).toDouble();
                g_logged.process = match.captured(4).toDouble();
                g_logged.sort = match.captured(5).toDouble();
                g_logged.sectionsLogged = match.captured(6).toInt();
            }
        }
        return;
    }
    if (type == QtDebugMsg)
        return;
    // Warnings and worse go to the error stream: the report stays readable and they stay visible.
    {
        const std::lock_guard lock(g_logMutex);
        ++g_warnings;
        if (message.startsWith(QLatin1String("Search error")))
            g_logged.errorAt = nowMs();
        else if (message.startsWith(QLatin1String("getReader: Try open")))
            g_logged.reopenAt = nowMs();
    }
    std::fprintf(stderr, "[program] %s\n", qPrintable(message));
    if (type == QtFatalMsg)
        std::abort();
}

// The last search's phases, forgotten here.
inline Logged takeLogged()
{
    const std::lock_guard lock(g_logMutex);
    Logged logged = g_logged;
    g_logged = Logged();
    return logged;
}

inline void sayWarnings()
{
    int warnings = 0;
    {
        const std::lock_guard lock(g_logMutex);
        warnings = g_warnings;
    }
    say(QStringLiteral("warnings from the program: %1 (on the error stream); load average at the end %2")
            .arg(warnings)
            .arg(loadAverage()));
}

// The whole of a full-text benchmark's main: a private home; a GUI application as the program's, so that the
// busy cursors take their way (no screen needed); the searcher's info lines, which carry its phases, caught, and
// the debug lines (every book the writers index) dropped.
inline int runSearchBenchmark(int argc, char **argv, int (*benchmark)(const QStringList &arguments))
{
    usePrivateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_logClock.start();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(logHandler);
    return benchmark(QCoreApplication::arguments());
}

// ---- a search, as the search page waits for it -------------------------------------------------------------

// The end of a searcher's search as this thread's event loop sees it: its status leaving Searching. Made before
// the search starts, so that no status change goes by unseen.
class SearchEnd
{
public:
    explicit SearchEnd(Searcher *searcher)
    {
        const auto changed = [this](KestrovaConstants::SearchStatus s) {
            if (s == KestrovaConstants::Searching)
                return;
            m_last = s;
            m_ended = true;
            m_loop.quit();
        };
        m_status = QObject::connect(searcher, &Searcher::statusChanged, &m_loop, changed);
        m_failed = QObject::connect(searcher, &Searcher::error, &m_loop, [this](const QString &m) { m_error = m; });
        m_limit.setSingleShot(true);
        QObject::connect(&m_limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    }

    ~SearchEnd() { disconnect(); }

    SearchEnd(const SearchEnd &) = delete;
    SearchEnd &operator=(const SearchEnd &) = delete;

    // Until the end, or `limitMs` from now.
    void wait(int limitMs)
    {
        m_limitMs = limitMs;
        m_limit.start(limitMs);
        if (!m_ended)
            m_loop.exec();
    }

    // No status change or error is seen after this.
    void disconnect()
    {
        QObject::disconnect(m_status);
        QObject::disconnect(m_failed);
    }

    bool ended() const { return m_ended; }
    KestrovaConstants::SearchStatus last() const { return m_last; }

    // Whether it ended as SearchFinished; if not, why not in `error`.
    bool finished(QString &error)
    {
        if (!m_ended) {
            error = QStringLiteral("no end of search within %1 s").arg(m_limitMs / 1000);
            return false;
        }
        if (m_last != KestrovaConstants::SearchFinished) {
            // The error follows the status change in the queue.
            QCoreApplication::processEvents();
            error = m_error.isEmpty() ? QStringLiteral("ended without results") : m_error;
            return false;
        }
        return true;
    }

private:
    QEventLoop m_loop;
    bool m_ended = false;
    KestrovaConstants::SearchStatus m_last = KestrovaConstants::InvalidSearchStatus;
    QString m_error;
    QMetaObject::Connection m_status;
    QMetaObject::Connection m_failed;
    QTimer m_limit;
    int m_limitMs = 0;
};

// The results of a search that finished; nullptr, with why in `error`, when it has none.
inline std::shared_ptr<const FTSearchResults> finishedResults(const FTSearchThread *searcher, QString &error)
{
    auto results = std::dynamic_pointer_cast<const FTSearchResults>(searcher->results());
    if (!results || !results->items) {
        error = QStringLiteral("SearchFinished without results");
        return nullptr;
    }
    return results;
}

// The first page's reads, added up over its items, in ms.
struct PageTimes
{
    double books = 0;    // the book records
    double sections = 0; // the section records
    double urls = 0;     // the addresses
};

// Reads the first `count` items as the result page reads them: each with its book's record, its section's record
// and its address, for the tab `tabId`. Returns the characters read, so that none of it goes unused; a failure
// leaves the reason in `error`. With `times`, each kind of read is timed into it.
// Items: anything read like a list of item records (a vector of them, or a result set's items, whose records are
// made as they are read).
template <typename Items>
qint64 readFirstPage(const Items &items, std::size_t count, int tabId, QString &error, PageTimes *times = nullptr)
{
    qint64 touched = 0;
    try {
        QElapsedTimer part;
        for (std::size_t i = 0; i < std::min(count, items.size()); ++i) {
            const std::shared_ptr<const SRItem> item = items[i];
            const std::shared_ptr<const SRSection> section = item->section.lock();
            if (!section)
                throw Exception("an item without its section");
            if (times)
                part.start();
            const std::shared_ptr<const BookInfo> book = section->bookInfo();
            if (times) {
                times->books += elapsedMs(part);
                part.start();
            }
            const std::shared_ptr<const BookSection> &record = section->bookSection();
            if (times) {
                times->sections += elapsedMs(part);
                part.start();
            }
            item->createUrl(tabId);
            if (times)
                times->urls += elapsedMs(part);
            touched += book->name.size() + record->name.size() + item->url.size();
        }
    } catch (const std::exception &e) {
        error = QStringLiteral("first page: ") + QString::fromUtf8(e.what());
    }
    return touched;
}

} // namespace kestrova::bench
