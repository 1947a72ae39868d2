// The query parser and its collector on the full-text indexes of a generated library, beside raw Lucene++
// top-50 searches of the same parsed queries.
//
//   bench_queryparser [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// The library is generated, written into a library file and indexed by the program's three writers
// (IndexWriterThread, started together) in a private temporary directory before any clock runs; the
// indexes are then opened read-only, one reader per language, as a search reads them. Nothing is kept
// outside that directory: the process's home points into it too.
//
// Each query is parsed as the full-text search parses it: a new parser per text, field "A" (the plain
// content type) with the language's analyzer, default operator AND, leading wildcards allowed, the
// less-distance priority, analysed prefix queries and the index as the frequency reader, a new SpanQueries
// as collector; and again as the exact search does (field "E", no analysed prefix queries). For each text
// the table gives the median over the runs of:
//   new     making the parser and setting it, ms;
//   parse   QueryParser::parse, ms (goal: under 1 ms);
//   init    SpanQueries::init on the whole index of the language, ms;
//   terms   terms.size() after init;  pairs  the (start, end) pairs of every document's spans;
//   top-50  a raw IndexSearcher::search(query, 50) of the parsed query, ms;  hits  its total hits.
// When a step throws, the note says which step and the exception's text (the echoed query shortened);
// the later steps still run when the query exists. A case whose first run takes more than a second in all
// is run once.
//
// The cases, per language: for the most common word of the index w (the word of the exact field in the
// most documents whose plain-field form survives the analysis) and a rare one r (of at least five letters
// and the fewest documents), both in the language's own script (Cyrillic for Russian, else Latin), each
// with a second word (for w the second most common word, for r the word w): the word alone, the two words
// (joined by AND; where they stay term queries, in the exact search, the less-distance priority adds
// phrases of them), their phrase plain, "~10", "@10" and "/10", a one-letter prefix ("x*", the word's
// first letter that the analyzer keeps) and a leading wildcard of the word's last two letters ("*yz"). Then the bounds: w repeated as an exact phrase, as "@10" and "/10"
// phrases and as plain words, just below and above each bound; "w ×(N-1) r" rows show the same lengths
// with one rare word, which the common-words bound lets through. Also the lengths an ordinary query has: w as
// an exact phrase of 5, 8 and 20 words, 40 plain words, and in Sanskrit "ca na"@10. The summary lists every
// case that took more than a second in all.
//
// The stop: for w ×20 and w ×1000 exact, w ×64 "@10" and w ×1024 plain, the walk of init and top-50 runs over
// the stoppable reader the searches read, and another thread asks its stop 100 ms in; the time from that
// request to the end of the walk (goal: 100 ms), or the walk's time when it ended first.

#include <lucene++/LuceneHeaders.h>

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"
#include "indexing/SearchStop.h"
#include "indexing/StoppableIndexReader.h"
#include "search/ContentType.h"
#include "search/FTSearchSettings.h"

#include "BenchCommon.h"
#include "BenchSample.h"
#include "BenchSearch.h"
#include "BenchSignedInLibrary.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using kestrova::bench::say;
using kestrova::bench::g_indexingLimitMs;
using kestrova::bench::loadAverage;
using kestrova::bench::median;
using kestrova::bench::analyse;
using kestrova::bench::SignedInLibrary;

using KC = KestrovaConstants;

const std::vector<KC::Language> g_languages = {KC::Russian, KC::English, KC::Sanskrit};
// A case whose first run takes longer is not run again.
constexpr double g_slowMs = 1000.0;

QString ms(double value)
{
    if (value < 0)
        return QStringLiteral("-");
    return QString::number(value, 'f', value < 10 ? 3 : 1);
}

QString text(const std::wstring &s)
{
    return QString::fromStdWString(s);
}


// Generates the library and runs the three writers together until each has emptied its queue; the
// index directories are left in the data directory. Returns the seconds taken, or -1.
double prepare(const QString &dataDir, const SampleLibraryOptions &options, int &books)
{
    QElapsedTimer clock;
    clock.start();
    SignedInLibrary library(dataDir);
    books = kestrova::bench::generateInto(
        library, options, [](const SampleLibrary &sample, KestrovaDB &db) { sample.writeBookRecords(db); });
    kestrova::bench::IndexWriters writers;
    const bool indexed = writers.index(g_languages, g_indexingLimitMs) >= 0;
    writers.clear();
    return indexed ? clock.elapsed() / 1000.0 : -1.0;
}

// ---- the index's words ----------------------------------------------------------------------------------

struct Word
{
    std::wstring exact; // as the exact field holds it, and as typed
    int exactDocs = 0;
    std::wstring plain; // its form in the plain field
    int plainDocs = 0;
};

struct Words
{
    Word common;
    Word second; // the next most common, of another plain form
    Word rare;
    int exactTerms = 0;
};

Words pickWords(const Lucene::IndexReaderPtr &reader, const Lucene::AnalyzerPtr &analyzer, QChar::Script script)
{
    std::vector<std::pair<int, std::wstring>> byDocs;
    Words words;
    kestrova::bench::forEachTerm(reader, L"E", [&](const std::wstring &term, int docs) {
        ++words.exactTerms;
        if (kestrova::bench::ofScript(text(term), script))
            byDocs.emplace_back(docs, term);
    });

    // The word as the plain field holds it; empty when the analyzer drops it or splits it.
    const auto plainForm = [&](const std::wstring &word, Word &out) {
        std::wstring form;
        const int docs = kestrova::bench::plainDocs(reader, analyzer, word, &form);
        if (docs == 0)
            return false;
        out.exact = word;
        out.exactDocs = reader->docFreq(Lucene::newLucene<Lucene::Term>(L"E", word));
        out.plain = form;
        out.plainDocs = docs;
        return true;
    };

    std::stable_sort(byDocs.begin(), byDocs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    int found = 0;
    for (const auto &[docs, word] : byDocs) {
        Word candidate;
        if (!plainForm(word, candidate) || word.size() < 2)
            continue;
        if (found == 0) {
            words.common = candidate;
            ++found;
        } else if (candidate.plain != words.common.plain) {
            words.second = candidate;
            break;
        }
    }
    for (auto it = byDocs.rbegin(); it != byDocs.rend(); ++it) {
        if (it->second.size() >= 5 && plainForm(it->second, words.rare))
            break;
    }
    return words;
}

// ---- one case -------------------------------------------------------------------------------------------

struct Search
{
    KC::Language language;
    Lucene::IndexReaderPtr reader;
    Lucene::AnalyzerPtr analyzer;
    Lucene::IndexSearcherPtr searcher;
};

struct Mode
{
    const char *name;
    ContentType::Type contentType;
    bool analysedPrefix;
};

struct Result
{
    bool parsed = false;
    double makeMs = -1;
    double parseMs = -1;
    double initMs = -1;
    double searchMs = -1;
    std::size_t terms = 0;
    std::size_t spanPairs = 0;
    int hits = -1;
    int runs = 0;
    QString note;

    double total() const { return std::max(0.0, parseMs) + std::max(0.0, initMs) + std::max(0.0, searchMs); }
};

// The exception's text with a long echoed query put short.
QString errorText(const QString &error, const std::wstring &query)
{
    const QString q = text(query);
    if (q.size() <= 60)
        return error;
    QString shortened = error;
    shortened.replace(q, QStringLiteral("<the query, %1 characters>").arg(q.size()));
    return shortened.size() > 300 ? shortened.left(300) + QStringLiteral("...") : shortened;
}

// The parser as the search worker sets it up.
boost::shared_ptr<kestrova::QueryParser> makeParser(const Search &search, const Mode &mode, const std::wstring &field,
                                                   const std::shared_ptr<SpanQueries> &collector)
{
    return kestrova::QueryParser::forFullTextSearch(field, search.analyzer, mode.analysedPrefix, collector,
                                                    search.reader);
}

Result runCase(const Search &search, const Mode &mode, const std::wstring &query, int runs)
{
    Result result;
    std::vector<double> make, parse, init, top;
    const std::wstring field = ContentType(mode.contentType).toString();
    for (int run = 0; run < runs; ++run) {
        QString note;
        const auto failed = [&](const char *step, const QString &what) {
            note = QStringLiteral("%1: %2").arg(QLatin1String(step), errorText(what, query));
        };
        // The table goes on after a failed step: its text is the result.
        const auto guarded = [&](const char *step, const std::function<void()> &work) {
            try {
                work();
            } catch (const Lucene::LuceneException &e) {
                failed(step, text(e.getError()));
            } catch (const Exception &e) {
                failed(step, QString::fromUtf8(e.what()));
            } catch (const std::exception &e) {
                failed(step, QStringLiteral("unexpected: ") + QString::fromUtf8(e.what()));
            }
        };
        const auto settings = std::make_shared<const FTSearchSettings>(search.language, ContentType(mode.contentType),
                                                                       text(query));
        const auto collector = std::make_shared<SpanQueries>();
        Lucene::QueryPtr parsed;
        QElapsedTimer clock;

        clock.start();
        const auto parser = makeParser(search, mode, field, collector);
        make.push_back(clock.nsecsElapsed() / 1e6);

        double runMs = 0;
        clock.start();
        guarded("parse", [&] { parsed = parser->parse(query); });
        parse.push_back(clock.nsecsElapsed() / 1e6);
        runMs += parse.back();

        if (parsed) {
            clock.start();
            guarded("init", [&] { collector->init(settings, search.reader); });
            init.push_back(clock.nsecsElapsed() / 1e6);
            runMs += init.back();
            result.terms = collector->terms.size();
            result.spanPairs = 0;
            for (const auto &[doc, spans] : collector->docSpans)
                result.spanPairs += spans->size();

            clock.start();
            guarded("top-50", [&] { result.hits = search.searcher->search(parsed, 50)->totalHits; });
            top.push_back(clock.nsecsElapsed() / 1e6);
            runMs += top.back();
        }
        result.parsed = bool(parsed);
        result.note = note;
        result.runs = run + 1;
        if (runMs > g_slowMs)
            break;
    }
    result.makeMs = median(make);
    result.parseMs = median(parse);
    result.initMs = median(init);
    result.searchMs = median(top);
    return result;
}

// ---- a stopped walk -------------------------------------------------------------------------------------

constexpr int g_stopAfterMs = 100;

struct StopResult
{
    bool stopped = false; // the request came before the walk ended
    double walkMs = -1;   // from the start of init to the end of the walk
    double latencyMs = -1; // from the request to the end of the walk
    QString note;
};

// The query parsed, then its span init and its top-50 search over a StoppableIndexReader, as a search walks
// the index; another thread asks the stop g_stopAfterMs after the walk began.
StopResult stopCase(const Search &search, const Mode &mode, const std::wstring &query)
{
    StopResult result;
    const std::wstring field = ContentType(mode.contentType).toString();
    const auto settings =
        std::make_shared<const FTSearchSettings>(search.language, ContentType(mode.contentType), text(query));
    const auto collector = std::make_shared<SpanQueries>();
    const auto parser = makeParser(search, mode, field, collector);
    Lucene::QueryPtr parsed;
    try {
        parsed = parser->parse(query);
    } catch (const Lucene::LuceneException &e) {
        result.note = QStringLiteral("parse: ") + errorText(text(e.getError()), query);
        return result;
    } catch (const std::exception &e) {
        result.note = QStringLiteral("parse: ") + QString::fromUtf8(e.what());
        return result;
    }

    const auto stop = std::make_shared<SearchStop>();
    const Lucene::IndexReaderPtr reader = StoppableIndexReader::wrap(search.reader, stop);
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(reader);
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> ended{false};
    std::atomic<Clock::rep> requestedAt{0};
    const Clock::time_point start = Clock::now();
    std::thread stopper([&] {
        const Clock::time_point due = start + std::chrono::milliseconds(g_stopAfterMs);
        while (!ended.load() && Clock::now() < due)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (ended.load())
            return;
        requestedAt.store(Clock::now().time_since_epoch().count());
        stop->request();
    });
    try {
        collector->init(settings, reader, stop);
        searcher->search(parsed, 50);
    } catch (const Lucene::LuceneException &e) {
        if (stop->reason() != SearchStop::Requested)
            result.note = errorText(text(e.getError()), query);
    } catch (const std::exception &e) {
        result.note = QString::fromUtf8(e.what());
    }
    const Clock::time_point end = Clock::now();
    ended.store(true);
    stopper.join();
    result.walkMs = std::chrono::duration<double, std::milli>(end - start).count();
    if (const Clock::rep at = requestedAt.load()) {
        result.stopped = true;
        result.latencyMs =
            std::chrono::duration<double, std::milli>(end - Clock::time_point(Clock::duration(at))).count();
    }
    return result;
}

// ---- the table ------------------------------------------------------------------------------------------

struct Slow
{
    QString where;
    Result result;
};

struct Totals
{
    double worstParseMs = 0;
    QString worstParse;
    int parsesOverGoal = 0;
    int cases = 0;
    std::vector<Slow> slow;
    double worstStopMs = -1;
    QString worstStop;
};

void header()
{
    say(QStringLiteral("    %1 %2 %3 %4 %5 %6 %7 %8 %9  note")
            .arg(QStringLiteral("case"), -28)
            .arg(QStringLiteral("query"), -30)
            .arg(QStringLiteral("new ms"), 8)
            .arg(QStringLiteral("parse ms"), 9)
            .arg(QStringLiteral("init ms"), 9)
            .arg(QStringLiteral("terms"), 8)
            .arg(QStringLiteral("pairs"), 9)
            .arg(QStringLiteral("top-50 ms"), 10)
            .arg(QStringLiteral("hits"), 8));
}

void row(const QString &label, const QString &shown, const Result &r)
{
    QString note = r.note;
    if (r.parseMs > 1.0)
        note = QStringLiteral("PARSE OVER 1 ms") + (note.isEmpty() ? QString() : QStringLiteral("; ") + note);
    if (r.total() > g_slowMs)
        note = QStringLiteral("SLOW %1 s").arg(r.total() / 1000.0, 0, 'f', 2) +
               (note.isEmpty() ? QString() : QStringLiteral("; ") + note);
    if (r.runs == 1)
        note = QStringLiteral("(1 run) ") + note;
    QString query = shown;
    if (query.size() > 30)
        query = query.left(27) + QStringLiteral("...");
    say(QStringLiteral("    %1 %2 %3 %4 %5 %6 %7 %8 %9  %10")
            .arg(label, -28)
            .arg(query, -30)
            .arg(ms(r.makeMs), 8)
            .arg(ms(r.parseMs), 9)
            .arg(r.parsed ? ms(r.initMs) : QStringLiteral("-"), 9)
            .arg(r.parsed ? QString::number(r.terms) : QStringLiteral("-"), 8)
            .arg(r.parsed ? QString::number(r.spanPairs) : QStringLiteral("-"), 9)
            .arg(r.parsed ? ms(r.searchMs) : QStringLiteral("-"), 10)
            .arg(r.hits >= 0 ? QString::number(r.hits) : QStringLiteral("-"), 8)
            .arg(note));
}

std::wstring repeated(const std::wstring &word, int times, const std::wstring &last = {})
{
    std::wstring out;
    for (int i = 0; i < times; ++i) {
        if (!out.empty())
            out += L' ';
        out += word;
    }
    if (!last.empty())
        out += L' ' + last;
    return out;
}

// The word's first letter that the analyzer keeps as a prefix of the field, else its first.
std::wstring prefixLetter(const Search &search, const std::wstring &field, const std::wstring &word)
{
    for (wchar_t c : word) {
        if (!analyse(search.analyzer, field, std::wstring(1, c)).empty())
            return std::wstring(1, c);
    }
    return word.substr(0, 1);
}

void runLanguage(const Search &search, const Words &words, int runs, Totals &totals)
{
    const std::vector<Mode> modes = {{"full-text search, field A", ContentType::A, true},
                                     {"exact search, field E", ContentType::E, false}};
    const QString lang = KC::languageToShortString(search.language);
    const std::wstring &w = words.common.exact;
    const std::wstring &r = words.rare.exact;

    for (const Mode &mode : modes) {
        say(QString());
        say(QStringLiteral("  %1, %2").arg(lang, QLatin1String(mode.name)));
        header();
        const std::wstring field = ContentType(mode.contentType).toString();
        const auto measure = [&](const QString &label, const std::wstring &query, const QString &shown, int n) {
            const Result result = runCase(search, mode, query, n);
            row(label, shown.isEmpty() ? text(query) : shown, result);
            ++totals.cases;
            if (result.parsed && result.parseMs > totals.worstParseMs) {
                totals.worstParseMs = result.parseMs;
                totals.worstParse = QStringLiteral("%1 %2: %3").arg(lang, QLatin1String(mode.name), label);
            }
            if (result.parseMs > 1.0)
                ++totals.parsesOverGoal;
            if (result.total() > g_slowMs)
                totals.slow.push_back({QStringLiteral("%1 %2: %3 %4").arg(lang, QLatin1String(mode.name), label,
                                                                          shown.isEmpty() ? text(query) : shown),
                                       result});
        };

        const std::vector<std::tuple<const char *, std::wstring, std::wstring>> pairs = {
            {"common", w, words.second.exact}, {"rare", r, w}};
        for (const auto &[kind, word, other] : pairs) {
            const QString k = QLatin1String(kind);
            const std::wstring phrase = L"\"" + word + L" " + other + L"\"";
            measure(QStringLiteral("%1: term").arg(k), word, {}, runs);
            measure(QStringLiteral("%1: two words").arg(k), word + L" " + other, {}, runs);
            measure(QStringLiteral("%1: phrase").arg(k), phrase, {}, runs);
            measure(QStringLiteral("%1: phrase ~10").arg(k), phrase + L"~10", {}, runs);
            measure(QStringLiteral("%1: phrase @10").arg(k), phrase + L"@10", {}, runs);
            measure(QStringLiteral("%1: phrase /10").arg(k), phrase + L"/10", {}, runs);
            measure(QStringLiteral("%1: one-letter prefix").arg(k), prefixLetter(search, field, word) + L"*", {}, runs);
            measure(QStringLiteral("%1: leading wildcard").arg(k), L"*" + word.substr(word.size() - 2), {}, runs);
        }

        const QString ws = text(w);
        const QString shownPhrase = QStringLiteral("\"%1 ×%2\"%3");
        const QString shownMixed = QStringLiteral("\"%1 ×%2 %3\"%4");
        for (int n : {2, 4, 5, 8, 20, 1000, 1001})
            measure(QStringLiteral("bound: exact phrase %1").arg(n), L"\"" + repeated(w, n) + L"\"",
                    shownPhrase.arg(ws).arg(n).arg(QString()), runs);
        for (int n : {5, 1000, 1001})
            measure(QStringLiteral("bound: exact phrase %1 +r").arg(n), L"\"" + repeated(w, n - 1, r) + L"\"",
                    shownMixed.arg(ws).arg(n - 1).arg(text(r), QString()), runs);
        for (const wchar_t *op : {L"@10", L"/10"}) {
            const QString o = text(op);
            for (int n : {2, 4, 5, 64, 65})
                measure(QStringLiteral("bound: %1 %2").arg(o).arg(n), L"\"" + repeated(w, n) + L"\"" + op,
                        shownPhrase.arg(ws).arg(n).arg(o), runs);
            for (int n : {5, 64, 65})
                measure(QStringLiteral("bound: %1 %2 +r").arg(o).arg(n), L"\"" + repeated(w, n - 1, r) + L"\"" + op,
                        shownMixed.arg(ws).arg(n - 1).arg(text(r), o), runs);
        }
        const int clauses = kestrova::QueryParser::maxQueryClauses;
        for (int n : {2, 8, 9, 40, clauses, clauses + 1})
            measure(QStringLiteral("bound: words %1").arg(n), repeated(w, n), QStringLiteral("%1 ×%2").arg(ws).arg(n),
                    runs);
        for (int n : {9, clauses})
            measure(QStringLiteral("bound: words %1 +r").arg(n), repeated(w, n - 1, r),
                    QStringLiteral("%1 ×%2 %3").arg(ws).arg(n - 1).arg(text(r)), runs);
        if (search.language == KC::Sanskrit)
            measure(QStringLiteral("proximity of two particles"), L"\"ca na\"@10", {}, runs);

        // The stop: the walks of the longest cases over a stoppable reader, asked to stop from another
        // thread g_stopAfterMs into the walk (goal: ended within 100 ms of the request).
        say(QStringLiteral("    stop requested %1 ms into the walk (init, then top-50), over the stoppable reader:")
                .arg(g_stopAfterMs));
        const std::vector<std::pair<QString, std::wstring>> stopped = {
            {shownPhrase.arg(ws).arg(20).arg(QString()), L"\"" + repeated(w, 20) + L"\""},
            {shownPhrase.arg(ws).arg(1000).arg(QString()), L"\"" + repeated(w, 1000) + L"\""},
            {shownPhrase.arg(ws).arg(64).arg(QStringLiteral("@10")), L"\"" + repeated(w, 64) + L"\"@10"},
            {QStringLiteral("%1 ×%2").arg(ws).arg(clauses), repeated(w, clauses)}};
        for (const auto &[shown, query] : stopped) {
            const StopResult r = stopCase(search, mode, query);
            say(QStringLiteral("      %1 %2")
                    .arg(shown, -30)
                    .arg(r.stopped ? QStringLiteral("ended %1 ms after the request (walk %2 ms in all)")
                                         .arg(ms(r.latencyMs), ms(r.walkMs))
                                   : QStringLiteral("ended by itself after %1 ms, before the request%2")
                                         .arg(ms(r.walkMs), r.note.isEmpty() ? QString() : QStringLiteral("; ") + r.note)));
            if (r.stopped && r.latencyMs > totals.worstStopMs) {
                totals.worstStopMs = r.latencyMs;
                totals.worstStop = QStringLiteral("%1 %2: %3").arg(lang, QLatin1String(mode.name), shown);
            }
        }
    }
}

int benchmark(const QStringList &arguments)
{
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_queryparser [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);

    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));
    int books = 0;
    const double prepared = prepare(dataDir, options, books);
    if (prepared < 0) {
        std::fprintf(stderr, "the writers did not finish\n");
        return 1;
    }
    say(QStringLiteral("bench_queryparser: sample library \"%1\" (seed %2), %3 books, indexed in %4 s (not timed); "
                       "median of %5 runs")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(prepared, 0, 'f', 1)
            .arg(runs));
    const QString loadBefore = loadAverage();

    Totals totals;
    for (KC::Language language : g_languages) {
        Search search;
        search.language = language;
        search.reader = Lucene::IndexReader::open(
            Lucene::FSDirectory::open(
                root.filePath(QStringLiteral("data/Index_%1").arg(int(language))).toStdWString()),
            true);
        search.analyzer = kestrova::bench::programAnalyzer(language);
        search.searcher = Lucene::newLucene<Lucene::IndexSearcher>(search.reader);
        const Words words = pickWords(search.reader, search.analyzer, kestrova::bench::languageScript(language));
        say(QString());
        say(QStringLiteral("%1: %2 documents, %3 terms in field E")
                .arg(KC::languageToShortString(language))
                .arg(search.reader->numDocs())
                .arg(words.exactTerms));
        for (const auto &[label, word] : std::vector<std::pair<const char *, const Word *>>{
                 {"common w", &words.common}, {"second", &words.second}, {"rare r", &words.rare}}) {
            say(QStringLiteral("  %1 \"%2\": in %3 documents (E); plain form \"%4\" in %5 (A)")
                    .arg(QLatin1String(label), text(word->exact))
                    .arg(word->exactDocs)
                    .arg(text(word->plain))
                    .arg(word->plainDocs));
        }
        if (words.common.exact.empty() || words.second.exact.empty() || words.rare.exact.empty()) {
            std::fprintf(stderr, "no words to search in %s\n", qPrintable(KC::languageToShortString(language)));
            return 1;
        }
        runLanguage(search, words, runs, totals);
        search.searcher->close();
        search.reader->close();
    }

    say(QString());
    say(QStringLiteral("%1 cases; slowest accepted parse %2 ms (%3); parses over the 1 ms goal: %4")
            .arg(totals.cases)
            .arg(ms(totals.worstParseMs), totals.worstParse)
            .arg(totals.parsesOverGoal));
    say(QStringLiteral("cases over %1 s in all (parse + init + top-50): %2")
            .arg(g_slowMs / 1000.0)
            .arg(totals.slow.size()));
    for (const Slow &slow : totals.slow) {
        say(QStringLiteral("  %1: parse %2, init %3, top-50 %4 ms%5")
                .arg(slow.where, ms(slow.result.parseMs), ms(slow.result.initMs), ms(slow.result.searchMs),
                     slow.result.note.isEmpty() ? QString() : QStringLiteral("; ") + slow.result.note));
    }
    say(QStringLiteral("slowest stop (request to the end of the walk; goal 100 ms): %1 ms (%2)")
            .arg(ms(totals.worstStopMs), totals.worstStop));
    say(QStringLiteral("load average (1, 5, 15 min) before the cases %1, at the end %2").arg(loadBefore, loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and every file the writers make stay in a private home.
    kestrova::bench::usePrivateHome();
    QCoreApplication app(argc, argv);
    // The writers log every book and init logs every query; the table is what this program is for.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    return benchmark(QCoreApplication::arguments());
}
