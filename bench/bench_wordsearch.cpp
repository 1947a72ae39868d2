// The word-by-word search and the glossary search with their pages, on a generated library brought in by the
// program's own library update.
//
//   bench_wordsearch [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too): the library
// is generated and served by the stand-in service in this process; the demo account signs in and the
// DatabaseUpdater facade runs the first full update into a fresh data directory, which fills the library file,
// the word-by-word index (books) and the glossary index (glossaries). The indexes and the glossary tree holder
// stay registered for the searches.
//
// The words, per language (English and Russian), picked from the word-by-word index by their hits in that
// language, the book filter leaving every book in (all are in the library):
//   - origin words of the exact field (the Sanskrit words, Latin script) for each way of matching: for each of
//     about 10, 100 and 1,000 hits, the word whose hits in that way are closest at or below the target among
//     the words nearest below it by their own count (ExactWord: the word's own documents); the most frequent
//     origin word in all four ways;
//   - translation words of the analysed field (terms of the language's script, each searched as a word a book's
//     translation writes that analyses to it) for about 10, 100 and 1,000 hits the same way, and the most
//     frequent one.
// Each is searched as the program does for a page: a new WordByWordSearcher per search, made on this, the GUI
// thread, search() called synchronously (its busy cursor is looked at while it searches and after it), results()
// read, then HTMLCreator::getWBWSearchPage for a tab without hidden hits. Goals: search alone at most 20 ms and
// search with page at most 50 ms, for the results of up to 1,000 hits (larger ones are shown without a time
// goal). The most frequent words also run beside a raw Lucene++ anchor in the same run: the same query over
// the same index reader, no book filter, a plain collector that keeps the document numbers, then the stored
// fields "s", "wwso" and "wwst" of every hit read; goal: the search at most twice its anchor.
// The one-letter Contains query (the letter the analyser keeps with the most hits) is the largest result a
// word gives, since the searcher drops no hit: its search, its page, its page's size and the process's peak
// memory over the resident memory before it (the peak is reset through /proc/self/clear_refs before each run),
// and the allocator's bytes in use that the results and the page hold.
// For a row that misses a goal and for the most frequent words, where the time goes: the searcher's own steps
// made again outside it (the query with its term enumerations, the book filter, the collection with the
// program's collector and filter, and within it the filter's document bits, the occurrences counted afterwards)
// and the rest derived from the search's median; the page's first reads of the book and section records and its
// verse addresses, and the rest derived likewise.
//
// Glossaries: every word of the glossaries is looked up by its first form (the sample's 800 words cover every
// glossary): a new GlossarySearcher per search, search() and getGlossarySearchPage under the search's own
// address; goal 5 ms for search and page, for the median over the words and for the worst word. Then the
// glossary page of every glossary of the tree (a glossary under two categories counts twice) with each letter
// whose link the page offers, getGlossaryPage of the glossary's address with the Letter item: goal 10 ms, for
// the median and the worst.
// Every figure is the median of `runs` runs after one unmeasured run; "worst" is the largest of those medians.
// At the end the searches run once more in a child process with no GUI application (a QCoreApplication) on the
// same library: the busy cursor has nothing to take there and must change nothing.

// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>
#include <lucene++/PrefixTermEnum.h>
#include <lucene++/WildcardTermEnum.h>

#include "app/ApplicationServices.h"
#include "app/DeviceId.h"
#include "app/KestrovaAPI.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "indexing/ActiveBookFilter.h"
#include "indexing/IndexFieldNames.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearcher.h"
#include "search/ResultCollector.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WordByWordSearcher.h"
#include "update/DatabaseUpdater.h"

#include "libraryservice/LibraryService.h"

#include "BenchCommon.h"
#include "BenchSignIn.h"
#include "BenchSample.h"
#include "BenchSearch.h"
#include "BenchUpdate.h"
#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

using kestrova::bench::elapsedMs;
using kestrova::bench::fixed;
using kestrova::bench::loadAverage;
using kestrova::bench::median;
using kestrova::bench::say;

using KC = KestrovaConstants;

const std::vector<KC::Language> g_languages = {KC::English, KC::Russian};
const std::vector<KC::OriginalChoise> g_modes = {KC::ExactWord, KC::Exact, KC::Contains, KC::WordStartsWith};
const std::vector<int> g_targets = {10, 100, 1000};
// Results above this many hits have no time goal.
constexpr int g_goalHits = 1000;
constexpr double g_searchGoalMs = 20.0;
constexpr double g_searchPageGoalMs = 50.0;
constexpr double g_anchorGoalRatio = 2.0;
constexpr double g_glossaryGoalMs = 5.0;
constexpr double g_glossaryPageGoalMs = 10.0;
constexpr int g_tabId = 1;
// Words tried for one target, from the one nearest below it by its own count downwards.
constexpr int g_pickTries = 40;
constexpr int g_childLimitMs = 10 * 60 * 1000;
const QString g_withoutGui = QStringLiteral("--without-gui");

QString ms(double value)
{
    if (value < 0)
        return QStringLiteral("-");
    return QString::number(value, 'f', value < 10 ? 2 : (value < 1000 ? 1 : 0)) + QStringLiteral(" ms");
}

QString times(double value)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', 2) + QStringLiteral("x");
}

QString mb(double kb)
{
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

QString missedMark(bool met)
{
    return met ? QString() : QStringLiteral(", MISSED");
}

QString modeName(KC::OriginalChoise mode)
{
    return QString::fromLatin1(QMetaEnum::fromType<KC::OriginalChoise>().valueToKey(mode));
}

// The update that brings the library in.
using kestrova::bench::runUpdate;
using kestrova::bench::Update;

// ---- the queries as the searcher builds them ----------------------------------------------------------------

// What one word-by-word search asks: an origin word matched one way, or (origin false) a translation word.
struct Ask
{
    KC::Language language = KC::English;
    QString text;
    bool origin = true;
    KC::OriginalChoise mode = KC::ExactWord;
};

std::shared_ptr<const WBWSearchSettings> settingsOf(const Ask &ask)
{
    auto settings = std::make_shared<WBWSearchSettings>(ask.language);
    if (ask.origin) {
        settings->origin = ask.text;
        settings->originalChoise = ask.mode;
    } else {
        settings->translate = ask.text;
    }
    return settings;
}

std::wstring fieldOf(const Ask &ask)
{
    const bool exact = ask.origin && (ask.mode == KC::ExactWord || ask.mode == KC::Exact);
    ContentType type(exact ? ContentType::E : ContentType::A);
    type.suffix = ask.origin ? WBWFieldName::origin : WBWFieldName::translate;
    return type.toString();
}

struct Built
{
    Lucene::QueryPtr query; // empty when the analyser leaves no word
    bool countsWhileCollecting = false;
    // The terms whose occurrences are counted afterwards: every index term a wildcard or prefix matched.
    std::vector<Lucene::TermPtr> enumerated;
};

// The searcher's query for the request, built the same way; with `enumerate`, the index terms that the wildcard
// and prefix words match are listed as the searcher lists them.
Built buildQuery(const Lucene::IndexReaderPtr &reader, const Ask &ask, bool enumerate)
{
    Built built;
    const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(ask.language);
    const std::wstring field = fieldOf(ask);
    const std::vector<std::wstring> tokens = kestrova::bench::analyse(analyzer, field, ask.text.toStdWString());
    const auto termOf = [&field](const std::wstring &text) { return Lucene::newLucene<Lucene::Term>(field, text); };
    const auto takeAll = [&built](const Lucene::TermEnumPtr &terms) {
        do {
            if (const Lucene::TermPtr term = terms->term())
                built.enumerated.push_back(term);
        } while (terms->next());
        terms->close();
    };

    std::vector<Lucene::QueryPtr> queries;
    if (ask.origin && ask.mode == KC::Exact) {
        const auto phrase = Lucene::newLucene<Lucene::PhraseQuery>();
        phrase->add(termOf(luceneMatch));
        for (const std::wstring &token : tokens)
            phrase->add(termOf(token));
        phrase->add(termOf(luceneMatch));
        phrase->setSlop(0);
        queries.push_back(phrase);
        built.countsWhileCollecting = true;
    } else if (ask.origin && ask.mode == KC::Contains) {
        for (const std::wstring &token : tokens) {
            const Lucene::TermPtr pattern = termOf(L"*" + token + L"*");
            queries.push_back(Lucene::newLucene<Lucene::WildcardQuery>(pattern));
            if (enumerate)
                takeAll(Lucene::newLucene<Lucene::WildcardTermEnum>(reader, pattern));
        }
    } else if (ask.origin && ask.mode == KC::WordStartsWith) {
        for (const std::wstring &token : tokens) {
            queries.push_back(Lucene::newLucene<Lucene::PrefixQuery>(termOf(token)));
            if (enumerate)
                takeAll(Lucene::newLucene<Lucene::PrefixTermEnum>(reader, termOf(token)));
        }
    } else {
        for (const std::wstring &token : tokens)
            queries.push_back(Lucene::newLucene<Lucene::TermQuery>(termOf(token)));
        built.countsWhileCollecting = true;
    }
    if (queries.empty())
        return built;
    Lucene::QueryPtr text = queries.front();
    if (queries.size() > 1) {
        const auto all = Lucene::newLucene<Lucene::BooleanQuery>(false);
        for (const Lucene::QueryPtr &query : queries)
            all->add(query, Lucene::BooleanClause::MUST);
        text = all;
    }
    const auto query = Lucene::newLucene<Lucene::BooleanQuery>(false);
    const std::wstring code = KC::languageToShortString(ask.language).toStdWString();
    query->add(Lucene::newLucene<Lucene::TermQuery>(Lucene::newLucene<Lucene::Term>(WBWFieldName::language, code)),
               Lucene::BooleanClause::MUST);
    query->add(text, Lucene::BooleanClause::MUST);
    built.query = query;
    return built;
}

// Keeps the document numbers of the matches and nothing else: what a bare Lucene++ program would collect.
class PlainCollector : public Lucene::Collector
{
public:
    static std::wstring _getClassName() { return L"PlainCollector"; }
    std::wstring getClassName() override { return _getClassName(); }

    void setScorer(const Lucene::ScorerPtr &) override {}
    void collect(int32_t doc) override { docs.push_back(m_docBase + doc); }
    void setNextReader(const Lucene::IndexReaderPtr &, int32_t docBase) override { m_docBase = docBase; }
    bool acceptsDocsOutOfOrder() override { return true; }

    std::vector<int32_t> docs;

private:
    int32_t m_docBase = 0;
};

std::vector<int32_t> matches(const Lucene::IndexReaderPtr &reader, const Ask &ask)
{
    const Built built = buildQuery(reader, ask, false);
    if (!built.query)
        return {};
    const auto collector = Lucene::newLucene<PlainCollector>();
    Lucene::newLucene<Lucene::IndexSearcher>(reader)->search(built.query, collector);
    return collector->docs;
}

// The raw anchor, in ms: the query built, searched with the plain collector, and the three stored fields of
// every hit read. `hits` gets the matches.
double rawAnchor(const Lucene::IndexReaderPtr &reader, const Ask &ask, int &hits)
{
    QElapsedTimer clock;
    clock.start();
    const std::vector<int32_t> docs = matches(reader, ask);
    std::size_t chars = 0;
    for (const int32_t doc : docs) {
        const Lucene::DocumentPtr document = reader->document(doc);
        chars += document->get(BookFieldName::sectionCode).size() + document->get(WBWFieldName::sourceOrigin).size()
                 + document->get(WBWFieldName::sourceTranslate).size();
    }
    const double taken = elapsedMs(clock);
    hits = chars > 0 ? int(docs.size()) : 0;
    return taken;
}

// ---- the words ----------------------------------------------------------------------------------------------

std::vector<bool> languageDocuments(const Lucene::IndexReaderPtr &reader, KC::Language language)
{
    std::vector<bool> in(std::size_t(reader->maxDoc()), false);
    const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(
        WBWFieldName::language, KC::languageToShortString(language).toStdWString()));
    while (docs->next())
        in[std::size_t(docs->doc())] = true;
    docs->close();
    return in;
}

struct Candidate
{
    int count = 0;
    QString word;
};

// The field's terms that `keep` takes, with the documents of the language holding them, most first.
std::vector<Candidate> languageTerms(const Lucene::IndexReaderPtr &reader, const std::wstring &field,
                                     const std::vector<bool> &inLanguage,
                                     const std::function<bool(const QString &)> &keep)
{
    std::vector<Candidate> candidates;
    const Lucene::TermDocsPtr docs = reader->termDocs();
    kestrova::bench::forEachTerm(reader, field, [&](const std::wstring &term, int) {
        const QString word = QString::fromStdWString(term);
        if (!keep(word))
            return;
        docs->seek(Lucene::newLucene<Lucene::Term>(field, term));
        int count = 0;
        while (docs->next())
            count += inLanguage[std::size_t(docs->doc())] ? 1 : 0;
        if (count > 0)
            candidates.push_back({count, word});
    });
    docs->close();
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.count > b.count; });
    return candidates;
}

// See the head of this file: from the word nearest below the target by its own count downwards, the one whose
// hits are closest at or below it; the one with the fewest hits when none is.
std::optional<Candidate> pickByHits(const std::vector<Candidate> &byCount, int target,
                                    const std::function<int(const QString &)> &hitsOf)
{
    auto it = std::find_if(byCount.begin(), byCount.end(), [target](const Candidate &c) { return c.count <= target; });
    std::optional<Candidate> best;
    std::optional<Candidate> fewest;
    for (int tried = 0; it != byCount.end() && tried < g_pickTries; ++it, ++tried) {
        const int hits = hitsOf(it->word);
        if (hits <= 0)
            continue;
        if (hits <= target && (!best || hits > best->count))
            best = Candidate{hits, it->word};
        if (!fewest || hits < fewest->count)
            fewest = Candidate{hits, it->word};
        if (hits == target)
            break;
    }
    return best ? best : fewest;
}

// A word of a translation as the book writes it whose analysis is the analysed term `term`, from the stored
// translations of the pairs holding the term; the term itself when none is.
QString writtenWord(const Lucene::IndexReaderPtr &reader, const Lucene::AnalyzerPtr &analyzer,
                    const std::wstring &field, const QString &term)
{
    static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}\\p{M}]+"));
    const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(field, term.toStdWString()));
    QString written;
    for (int looked = 0; written.isEmpty() && looked < 20 && docs->next(); ++looked) {
        const QString translation =
            QString::fromStdWString(reader->document(docs->doc())->get(WBWFieldName::sourceTranslate));
        for (const QString &word : translation.split(nonLetters, Qt::SkipEmptyParts)) {
            const auto tokens = kestrova::bench::analyse(analyzer, field, word.toStdWString());
            if (tokens.size() == 1 && tokens.front() == term.toStdWString()) {
                written = word;
                break;
            }
        }
    }
    docs->close();
    return written.isEmpty() ? term : written;
}

// ---- one word-by-word search, as a page runs it ----------------------------------------------------------------

// Whether the busy cursor was up while the searcher searched and down again afterwards, over every search.
struct CursorSeen
{
    int searches = 0;
    int upWhileSearching = 0;
    int leftUp = 0;
};

CursorSeen g_cursor;

bool guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

void watchCursor(Searcher &searcher)
{
    QObject::connect(&searcher, &Searcher::statusChanged, &searcher, [](KC::SearchStatus status) {
        if (status == KC::Searching && guiApplication() && QGuiApplication::overrideCursor())
            ++g_cursor.upWhileSearching;
    });
}

void cursorAfter()
{
    ++g_cursor.searches;
    if (guiApplication() && QGuiApplication::overrideCursor())
        ++g_cursor.leftUp;
}

struct Searched
{
    QString error;
    double search = -1;
    double page = -1;
    std::shared_ptr<const WBWSearchResults> results;
    int hits = 0;
    int books = 0;
    int origins = 0;
    qsizetype bytes = 0;
    // With the results held, and with the page too: the allocator's bytes in use over those before the search.
    qint64 heldByResults = -1;
    qint64 heldWithPage = -1;
    // The same once the searcher is gone, with the results and the page still held.
    qint64 heldWithoutSearcher = -1;
};

qint64 heapInUse();

// A new searcher searches; with `page`, the page is made from its results.
Searched searchWordByWord(WordByWordIndex *index, const HTMLCreator &creator, const Ask &ask, bool page)
{
    const qint64 heapBefore = heapInUse();
    Searched out;
    const std::shared_ptr<const WBWSearchSettings> settings = settingsOf(ask);
    QElapsedTimer clock;
    clock.start();
    auto searcher = std::make_unique<WordByWordSearcher>(index, nullptr);
    watchCursor(*searcher);
    QObject::connect(searcher.get(), &Searcher::error, searcher.get(),
                     [&out](const QString &message) { out.error = message; });
    try {
        searcher->search(settings);
    } catch (const std::exception &e) {
        out.error = QStringLiteral("search refused: ") + QString::fromUtf8(e.what());
        return out;
    }
    out.results = std::dynamic_pointer_cast<const WBWSearchResults>(searcher->results());
    out.search = elapsedMs(clock);
    cursorAfter();
    if (!out.error.isEmpty())
        return out;
    if (searcher->status() != KC::SearchFinished || !out.results || !out.results->items) {
        out.error = QStringLiteral("no finished results");
        return out;
    }
    out.hits = int(out.results->items->items.size());
    out.books = int(out.results->books.size());
    out.origins = int(out.results->origins.size());
    if (page) {
        const qint64 heapWithResults = heapInUse();
        clock.start();
        QByteArray html;
        try {
            html = creator.getWBWSearchPage(out.results, g_tabId, nullptr);
        } catch (const std::exception &e) {
            out.error = QStringLiteral("page: ") + QString::fromUtf8(e.what());
        }
        out.page = elapsedMs(clock);
        out.bytes = html.size();
        out.heldByResults = heapWithResults - heapBefore;
        out.heldWithPage = heapInUse() - heapBefore;
        // The page's state keeps the searcher, and with it its collector, as long as the page is shown.
        searcher.reset();
        out.heldWithoutSearcher = heapInUse() - heapBefore;
    }
    return out;
}

// ---- where the time goes ------------------------------------------------------------------------------------

struct Parts
{
    std::vector<double> query, filter, bits, collect, count;
    std::vector<double> records, addresses;
    int enumerated = 0;
};

// The searcher's steps made again outside it, once.
void measureSearchParts(const Lucene::IndexReaderPtr &reader, const Ask &ask, Parts &parts)
{
    QElapsedTimer clock;
    clock.start();
    const Built built = buildQuery(reader, ask, true);
    parts.query.push_back(elapsedMs(clock));
    parts.enumerated = int(built.enumerated.size());
    if (!built.query)
        return;

    clock.start();
    const Lucene::FilterPtr filter =
        ActiveBookFilter::create(KestrovaDB::getThreadDB()->sqlDatabase(), ask.language, BookFieldName::bookId);
    parts.filter.push_back(elapsedMs(clock));

    // The search asks the filter for its documents once per segment: the same calls alone.
    Lucene::Collection<Lucene::IndexReaderPtr> segments = reader->getSequentialSubReaders();
    if (!segments) {
        segments = Lucene::Collection<Lucene::IndexReaderPtr>::newInstance();
        segments.add(reader);
    }
    clock.start();
    int admitting = 0;
    for (const Lucene::IndexReaderPtr &segment : segments)
        admitting += filter->getDocIdSet(segment) ? 1 : 0;
    parts.bits.push_back(admitting > 0 ? elapsedMs(clock) : -1);

    clock.start();
    const auto collector = Lucene::newLucene<ResultCollector>(built.countsWhileCollecting, reader->maxDoc());
    Lucene::newLucene<Lucene::IndexSearcher>(reader)->search(built.query, filter, collector);
    parts.collect.push_back(elapsedMs(clock));

    if (built.countsWhileCollecting)
        return;
    std::vector<bool> hit(std::size_t(reader->maxDoc()), false);
    const Lucene::TopDocsPtr top = collector->topDocs();
    for (const Lucene::ScoreDocPtr &scoreDoc : top->scoreDocs)
        hit[std::size_t(scoreDoc->doc)] = true;
    clock.start();
    const Lucene::TermDocsPtr termDocs = reader->termDocs();
    auto docs = Lucene::Collection<int32_t>::newInstance(1024);
    auto freqs = Lucene::Collection<int32_t>::newInstance(1024);
    qint64 occurrences = 0;
    for (const Lucene::TermPtr &term : built.enumerated) {
        termDocs->seek(term);
        for (int32_t read = termDocs->read(docs, freqs); read > 0; read = termDocs->read(docs, freqs)) {
            for (int32_t i = 0; i < read; ++i)
                occurrences += hit[std::size_t(docs[i])] ? freqs[i] : 0;
        }
    }
    termDocs->close();
    parts.count.push_back(occurrences >= 0 ? elapsedMs(clock) : -1);
}

// The page's reads on fresh results: the records of the books and sections first, then every verse address.
void measurePageParts(const std::shared_ptr<const WBWSearchResults> &results, KC::Language language, Parts &parts)
{
    const auto &items = results->items->items;
    QElapsedTimer clock;
    clock.start();
    qsizetype chars = 0;
    for (const auto &item : items) {
        const std::shared_ptr<const SRSection> section(item->section);
        const std::shared_ptr<const SRBook> book(section->book);
        chars += book->bookInfo()->shortName.size() + section->bookSection()->numberCodesToString().size();
    }
    parts.records.push_back(elapsedMs(clock));

    clock.start();
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    UrlCreatorImpl address;
    address.tabId = g_tabId;
    for (const auto &item : items) {
        const std::shared_ptr<const SRSection> section(item->section);
        address.tryCreateCategorySRItemPath(db, language, section->sectionCode, item->docNumber);
        chars += address.toString().size();
    }
    parts.addresses.push_back(chars > 0 ? elapsedMs(clock) : -1);
}

// ---- the rows -----------------------------------------------------------------------------------------------

struct Row
{
    QString label;
    Ask ask;
    bool mostFrequent = false;
    QString error;
    int hits = 0;
    int books = 0;
    int origins = 0;
    qsizetype bytes = 0;
    std::vector<double> search, page, total, anchor, ratio;
    int anchorHits = 0;
    Parts parts;
    bool partsMeasured = false;
};

void runRow(Row &row, WordByWordIndex *index, const Lucene::IndexReaderPtr &reader, const HTMLCreator &creator,
            int runs)
{
    for (int i = -1; i < runs; ++i) {
        const Searched searched = searchWordByWord(index, creator, row.ask, true);
        if (!searched.error.isEmpty()) {
            row.error = searched.error;
            return;
        }
        double anchor = -1;
        if (row.mostFrequent)
            anchor = rawAnchor(reader, row.ask, row.anchorHits);
        if (i < 0) {
            row.hits = searched.hits;
            row.books = searched.books;
            row.origins = searched.origins;
            row.bytes = searched.bytes;
            continue;
        }
        row.search.push_back(searched.search);
        row.page.push_back(searched.page);
        row.total.push_back(searched.search + searched.page);
        if (row.mostFrequent) {
            row.anchor.push_back(anchor);
            row.ratio.push_back(searched.search / anchor);
        }
    }
}

void measureParts(Row &row, WordByWordIndex *index, const Lucene::IndexReaderPtr &reader,
                  const HTMLCreator &creator, int runs)
{
    for (int i = 0; i < runs; ++i) {
        measureSearchParts(reader, row.ask, row.parts);
        const Searched fresh = searchWordByWord(index, creator, row.ask, false);
        if (!fresh.error.isEmpty())
            return;
        measurePageParts(fresh.results, row.ask.language, row.parts);
    }
    row.partsMeasured = true;
}

bool timeGoalsApply(const Row &row)
{
    return row.hits <= g_goalHits;
}

void reportRow(const Row &row, const QString &code, kestrova::bench::Verdicts &verdicts)
{
    const QString head = QStringLiteral("  %1 \"%2\"").arg(row.label, row.ask.text);
    if (!row.error.isEmpty()) {
        say(QStringLiteral("%1: FAILED: %2").arg(head, row.error));
        verdicts.check(false, QStringLiteral("%1 %2 \"%3\": failed").arg(code, row.label, row.ask.text));
        return;
    }
    const double search = median(row.search);
    const double total = median(row.total);
    QString line = QStringLiteral("%1: %2 hits, %3 books, %4 origins; search %5")
                       .arg(head)
                       .arg(row.hits)
                       .arg(row.books)
                       .arg(row.origins)
                       .arg(ms(search));
    const QString name = QStringLiteral("%1 %2 \"%3\" (%4 hits)").arg(code, row.label, row.ask.text).arg(row.hits);
    if (timeGoalsApply(row)) {
        const bool searchMet = search >= 0 && search <= g_searchGoalMs;
        const bool totalMet = total >= 0 && total <= g_searchPageGoalMs;
        line += QStringLiteral(" (goal %1%2), search + page %3 (goal %4%5)")
                    .arg(ms(g_searchGoalMs), missedMark(searchMet), ms(total), ms(g_searchPageGoalMs),
                         missedMark(totalMet));
        verdicts.check(searchMet, QStringLiteral("%1: search %2 (goal %3)").arg(name, ms(search), ms(g_searchGoalMs)));
        verdicts.check(totalMet, QStringLiteral("%1: search + page %2 (goal %3)")
                                     .arg(name, ms(total), ms(g_searchPageGoalMs)));
    } else {
        line += QStringLiteral(", search + page %1 (no time goal above %2 hits)").arg(ms(total)).arg(g_goalHits);
    }
    line += QStringLiteral("; page %1, %2 bytes").arg(ms(median(row.page))).arg(row.bytes);
    say(line);
    if (row.mostFrequent) {
        const double ratio = median(row.ratio);
        const bool met = ratio >= 0 && ratio <= g_anchorGoalRatio;
        say(QStringLiteral("    raw Lucene++ anchor (same query, plain collector, \"s\", \"wwso\", \"wwst\" of its %1 "
                           "hits read) %2: the search is %3 its anchor (goal %4%5)")
                .arg(row.anchorHits)
                .arg(ms(median(row.anchor)), times(ratio), times(g_anchorGoalRatio), missedMark(met)));
        verdicts.check(met, QStringLiteral("%1: search %2 the raw anchor (goal %3)")
                                .arg(name, times(ratio), times(g_anchorGoalRatio)));
    }
    if (row.partsMeasured) {
        const Parts &p = row.parts;
        // The filter's bits are made again inside the collection: they are part of it.
        const double known = std::max(0.0, median(p.query)) + std::max(0.0, median(p.filter))
                             + std::max(0.0, median(p.collect)) + std::max(0.0, median(p.count));
        QString counted;
        if (!p.count.empty())
            counted = QStringLiteral(", occurrences counted afterwards over %1 enumerated terms %2")
                          .arg(p.enumerated)
                          .arg(ms(median(p.count)));
        say(QStringLiteral("    where the search goes: query built %1, book filter made %2, collection with the "
                           "program's collector and filter %3 (of which the filter's document bits, one pass over the "
                           "book ids of every document, %4)%5; the rest (status, grouping in processTopDocs, "
                           "derived) %6")
                .arg(ms(median(p.query)), ms(median(p.filter)), ms(median(p.collect)), ms(median(p.bits)), counted,
                     ms(std::max(0.0, search - known))));
        const double page = median(row.page);
        const double reads = median(p.records) + median(p.addresses);
        say(QStringLiteral("    where the page goes: first reads of the book and section records %1, the %2 verse "
                           "addresses %3; the rest (markup, derived) %4")
                .arg(ms(median(p.records)))
                .arg(row.hits)
                .arg(ms(median(p.addresses)), ms(std::max(0.0, page - reads))));
    }
}

// ---- the largest result: one letter, Contains ---------------------------------------------------------------

qint64 statusKb(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

// The bytes the allocator has handed out and not had back.
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

qint64 maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void reportOneLetter(WordByWordIndex *index, const Lucene::IndexReaderPtr &reader, const HTMLCreator &creator,
                     KC::Language language, int languagePairs, int runs, Row &largest)
{
    const QString code = KC::languageToShortString(language);
    const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(language);
    Ask ask{language, QString(), true, KC::Contains};
    int most = 0;
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        Ask letter = ask;
        letter.text = QString(QChar(c));
        const auto tokens = kestrova::bench::analyse(analyzer, fieldOf(letter), letter.text.toStdWString());
        if (tokens.size() != 1 || tokens.front() != letter.text.toStdWString())
            continue;
        const int hits = int(matches(reader, letter).size());
        if (hits > most) {
            most = hits;
            ask.text = letter.text;
        }
    }
    if (ask.text.isEmpty()) {
        say(QStringLiteral("  one-letter Contains: the analyser keeps no letter"));
        return;
    }

    std::vector<double> search, page, peak;
    Searched kept;
    qint64 rssBefore = 0;
    qint64 maxRssBefore = 0;
    qint64 maxRssAfter = 0;
    bool peakReset = true;
    for (int i = -1; i < runs; ++i) {
        rssBefore = statusKb("VmRSS:");
        peakReset = resetPeak() && peakReset;
        maxRssBefore = maxRssKb();
        Searched searched = searchWordByWord(index, creator, ask, true);
        const qint64 highWater = statusKb("VmHWM:");
        maxRssAfter = maxRssKb();
        if (!searched.error.isEmpty()) {
            say(QStringLiteral("  one-letter Contains \"%1\": FAILED: %2").arg(ask.text, searched.error));
            return;
        }
        if (i < 0) {
            kept.hits = searched.hits;
            kept.books = searched.books;
            kept.origins = searched.origins;
            kept.bytes = searched.bytes;
            kept.heldByResults = searched.heldByResults;
            kept.heldWithPage = searched.heldWithPage;
            kept.heldWithoutSearcher = searched.heldWithoutSearcher;
            continue;
        }
        search.push_back(searched.search);
        page.push_back(searched.page);
        peak.push_back(peakReset ? double(highWater - rssBefore) : double(maxRssAfter - maxRssBefore));
    }
    say(QStringLiteral("  one-letter Contains \"%1\" (the letter with the most hits): %2 hits of the language's %3 "
                       "pairs, %4 books, %5 origins; search %6, page %7 (%8 bytes, %9)")
            .arg(ask.text)
            .arg(kept.hits)
            .arg(languagePairs)
            .arg(kept.books)
            .arg(kept.origins)
            .arg(ms(median(search)), ms(median(page)))
            .arg(kept.bytes)
            .arg(mb(kept.bytes / 1024.0)));
    say(QStringLiteral("    peak memory of the search and page: %1 over the %2 resident before (%3; the largest "
                       "run %4); the process's ru_maxrss now %5. Allocator's bytes in use over those before the "
                       "search, first run: with the searcher and its results held %6, with the page too %7, the "
                       "searcher gone (its collector keeps every hit with its stored document) %8 (freed memory "
                       "kept by the allocator from earlier searches is used again, so the resident peak can be the "
                       "smaller)")
            .arg(mb(median(peak)), mb(double(rssBefore)),
                 peakReset ? QStringLiteral("VmHWM after resetting the peak") : QStringLiteral("ru_maxrss delta"),
                 mb(*std::max_element(peak.begin(), peak.end())), mb(double(maxRssAfter)),
                 mb(kept.heldByResults / 1024.0), mb(kept.heldWithPage / 1024.0))
            .arg(mb(kept.heldWithoutSearcher / 1024.0)));
    if (kept.hits > largest.hits) {
        largest.label = code + QStringLiteral(" one-letter Contains");
        largest.ask = ask;
        largest.hits = kept.hits;
        largest.books = kept.books;
        largest.bytes = kept.bytes;
    }
}

// ---- one language of the word-by-word search ----------------------------------------------------------------

void wordByWordReport(WordByWordIndex *index, const HTMLCreator &creator, KC::Language language, int runs,
                      kestrova::bench::Verdicts &verdicts, Row &largestWord, Row &largestLetter, Row &exactWordTop)
{
    const QString code = KC::languageToShortString(language);
    const Lucene::IndexReaderPtr reader = index->getReader();
    const std::vector<bool> inLanguage = languageDocuments(reader, language);
    const int pairs = int(std::count(inLanguage.begin(), inLanguage.end(), true));
    const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(language);

    QElapsedTimer picking;
    picking.start();
    Ask originAsk{language, QString(), true, KC::ExactWord};
    const std::vector<Candidate> origins =
        languageTerms(reader, fieldOf(originAsk), inLanguage, [](const QString &word) {
            // The marker around every origin is no word of a book.
            return word.size() >= 2 && word.toStdWString() != luceneMatch
                   && kestrova::bench::ofScript(word, QChar::Script_Latin);
        });
    const Ask translationAsk{language, QString(), false, KC::ExactWord};
    const std::wstring translationField = fieldOf(translationAsk);
    const QChar::Script script = kestrova::bench::languageScript(language);
    const std::vector<Candidate> translations =
        languageTerms(reader, translationField, inLanguage, [script](const QString &word) {
            return word.size() >= 3 && kestrova::bench::ofScript(word, script);
        });

    std::vector<Row> rows;
    const auto hitsOf = [&reader](Ask ask) {
        return [&reader, ask](const QString &word) mutable {
            ask.text = word;
            return int(matches(reader, ask).size());
        };
    };
    for (KC::OriginalChoise mode : g_modes) {
        Ask ask = originAsk;
        ask.mode = mode;
        QStringList picks;
        for (int target : g_targets) {
            const auto picked = pickByHits(origins, target, hitsOf(ask));
            // A small library may have no word near a larger target: the same word is searched once.
            if (picked && !picks.contains(picked->word)) {
                picks.append(picked->word);
                Row row;
                row.label = QStringLiteral("origin %1 ~%2").arg(modeName(mode)).arg(target);
                row.ask = ask;
                row.ask.text = picked->word;
                rows.push_back(row);
            }
        }
        if (!origins.empty()) {
            Row row;
            row.label = QStringLiteral("origin %1 most frequent").arg(modeName(mode));
            row.ask = ask;
            row.ask.text = origins.front().word;
            row.mostFrequent = true;
            rows.push_back(row);
        }
    }
    // The analysed terms are stems; the searches ask for a word as a book writes it, which analyses to the term.
    const auto writtenHits = [&](const QString &term) {
        Ask ask = translationAsk;
        ask.text = writtenWord(reader, analyzer, translationField, term);
        return int(matches(reader, ask).size());
    };
    QStringList picks;
    for (int target : g_targets) {
        const auto picked = pickByHits(translations, target, writtenHits);
        if (picked && !picks.contains(picked->word)) {
            picks.append(picked->word);
            Row row;
            row.label = QStringLiteral("translation ~%1").arg(target);
            row.ask = translationAsk;
            row.ask.text = writtenWord(reader, analyzer, translationField, picked->word);
            rows.push_back(row);
        }
    }
    if (!translations.empty()) {
        Row row;
        row.label = QStringLiteral("translation most frequent");
        row.ask = translationAsk;
        row.ask.text = writtenWord(reader, analyzer, translationField, translations.front().word);
        row.mostFrequent = true;
        rows.push_back(row);
    }

    say(QString());
    say(QStringLiteral("%1: %2 word-by-word pairs in the language (of %3 documents); %4 origin words, %5 translation "
                       "words to pick from; picked in %6 s, not timed; load average %7")
            .arg(code)
            .arg(pairs)
            .arg(reader->numDocs())
            .arg(origins.size())
            .arg(translations.size())
            .arg(fixed(picking.elapsed() / 1000.0, 1))
            .arg(loadAverage()));

    for (Row &row : rows) {
        runRow(row, index, reader, creator, runs);
        const bool missed = row.error.isEmpty() && timeGoalsApply(row)
                            && (median(row.search) > g_searchGoalMs || median(row.total) > g_searchPageGoalMs);
        const bool anchorMissed = row.mostFrequent && median(row.ratio) > g_anchorGoalRatio;
        if (row.error.isEmpty() && (missed || anchorMissed || row.mostFrequent))
            measureParts(row, index, reader, creator, runs);
        reportRow(row, code, verdicts);
        if (row.error.isEmpty() && row.mostFrequent && row.ask.origin && row.ask.mode == KC::ExactWord
            && exactWordTop.hits == 0)
            exactWordTop = row;
        if (row.error.isEmpty() && row.hits > largestWord.hits) {
            largestWord = row;
            largestWord.label = code + QLatin1Char(' ') + row.label;
        }
    }
    reportOneLetter(index, reader, creator, language, pairs, runs, largestLetter);
}

// ---- glossaries ---------------------------------------------------------------------------------------------

struct GlossaryLookup
{
    int wordId = 0;
    QString form;
    std::vector<double> total, search, page;
    QString error;
    bool other = false; // another word came back
    QString found;      // its forms
    int definitions = 0;
    qsizetype bytes = 0;
};

void lookUp(GlossaryIndex *index, const HTMLCreator &creator, GlossaryLookup &word, bool measured)
{
    auto settings = std::make_shared<GlossarySearchSettings>(KC::English);
    settings->query = word.form;
    UrlCreatorImpl address;
    address.setLanguage(KC::English);
    address.setSearch(settings);
    const QUrl url = address.toUrl(g_tabId);

    QElapsedTimer clock;
    clock.start();
    GlossarySearcher searcher(index, nullptr);
    watchCursor(searcher);
    QObject::connect(&searcher, &Searcher::error, &searcher, [&word](const QString &message) { word.error = message; });
    try {
        searcher.search(settings);
    } catch (const std::exception &e) {
        word.error = QStringLiteral("search refused: ") + QString::fromUtf8(e.what());
        return;
    }
    const auto results = std::dynamic_pointer_cast<const GlossarySearchResults>(searcher.results());
    const double search = elapsedMs(clock);
    cursorAfter();
    if (!word.error.isEmpty())
        return;
    if (searcher.status() != KC::SearchFinished || !results) {
        word.error = QStringLiteral("no finished results");
        return;
    }
    QElapsedTimer part;
    part.start();
    QByteArray html;
    try {
        html = creator.getGlossarySearchPage(results, url);
    } catch (const std::exception &e) {
        word.error = QStringLiteral("page: ") + QString::fromUtf8(e.what());
        return;
    }
    const double page = elapsedMs(part);
    const double total = elapsedMs(clock);
    word.other = !results->word || results->word->id != word.wordId;
    if (word.other && results->word) {
        QStringList forms;
        for (const QString &form : results->word->words)
            forms.append(form);
        word.found = forms.join(QStringLiteral(", "));
    }
    word.definitions = results->getDefinitions();
    word.bytes = html.size();
    if (!measured)
        return;
    word.total.push_back(total);
    word.search.push_back(search);
    word.page.push_back(page);
}

struct GlossaryPage
{
    QString name;
    QChar letter;
    UrlCreatorImpl address;
    std::vector<double> times;
    QString error;
    qsizetype bytes = 0;
    int phrases = 0;
};

// Median and worst of the per-item medians, and the worst item's name.
template <typename Item>
std::pair<double, double> medianAndWorst(const std::vector<Item> &items,
                                         const std::function<const std::vector<double> &(const Item &)> &times,
                                         const Item **worst)
{
    std::vector<double> medians;
    double largest = -1;
    for (const Item &item : items) {
        const double value = median(times(item));
        if (value < 0)
            continue;
        medians.push_back(value);
        if (value > largest) {
            largest = value;
            *worst = &item;
        }
    }
    return {median(medians), largest};
}

void glossaryReport(SampleAccountLibrary &library, GlossaryTreeMngr &glossaryTree, const HTMLCreator &creator,
                    int runs, kestrova::bench::Verdicts &verdicts)
{
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    std::vector<GlossaryLookup> words;
    db->selectAllGlossaryWords(500, [&words](std::vector<std::shared_ptr<const GlossaryWord>> &&batch) {
        for (const auto &word : batch) {
            if (word->words.empty())
                continue;
            GlossaryLookup lookup;
            lookup.wordId = word->id;
            lookup.form = word->words.front();
            words.push_back(lookup);
        }
    });
    std::shared_ptr<const GlossaryTree> tree;
    glossaryTree.pGetGlossaryTreeAndGlossaryContainer(&tree, nullptr);
    std::vector<GlossaryPage> pages;
    std::set<std::pair<int, int>> defined; // (category, glossary) of the tree that some word is defined in
    int glossaries = 0;
    if (tree) {
        tree->visitGlossaries([&](const std::shared_ptr<const GlossaryCategory> &,
                                  const std::shared_ptr<const Glossary> &glossary) {
            ++glossaries;
            const std::shared_ptr<const GlossaryCategory> category(glossary->parent);
            for (char16_t c = u'a'; c <= u'z'; ++c) {
                if (!db->glossaryWordsFirstLetterExists(category->id, glossary->id, QChar(c)))
                    continue;
                GlossaryPage page;
                page.name = glossary->name;
                page.letter = QChar(c);
                page.address.tryCreateGlossariesPath(db, KC::English, glossary);
                std::vector<ParentHierarchyItem> path = page.address.parentHierarchyItems();
                path.emplace_back(KC::Letter, QVariant(QChar(c)));
                page.address.setItemPath(path);
                pages.push_back(page);
            }
        });
    }

    say(QString());
    say(QStringLiteral("glossaries: %1 words, every one looked up by its first form; %2 glossaries in the tree "
                       "(by category), %3 pages with a letter; load average %4")
            .arg(words.size())
            .arg(glossaries)
            .arg(pages.size())
            .arg(loadAverage()));

    for (int i = -1; i < runs; ++i) {
        for (GlossaryLookup &word : words) {
            if (word.error.isEmpty())
                lookUp(&library.glossaryIndex(), creator, word, i >= 0);
        }
    }
    int failed = 0;
    int others = 0;
    int definitions = 0;
    qsizetype largestPage = 0;
    for (const GlossaryLookup &word : words) {
        failed += word.error.isEmpty() ? 0 : 1;
        others += word.error.isEmpty() && word.other ? 1 : 0;
        definitions += word.definitions;
        largestPage = std::max(largestPage, word.bytes);
    }
    const GlossaryLookup *worstWord = nullptr;
    const auto [wordMedian, wordWorst] = medianAndWorst<GlossaryLookup>(
        words, [](const GlossaryLookup &w) -> const std::vector<double> & { return w.total; }, &worstWord);
    std::vector<double> searchMedians, pageMedians;
    for (const GlossaryLookup &word : words) {
        if (!word.search.empty()) {
            searchMedians.push_back(median(word.search));
            pageMedians.push_back(median(word.page));
        }
    }
    const bool medianMet = wordMedian >= 0 && wordMedian <= g_glossaryGoalMs && failed == 0;
    const bool worstMet = wordWorst >= 0 && wordWorst <= g_glossaryGoalMs && failed == 0;
    say(QStringLiteral("  search + getGlossarySearchPage: median over the words %1 (goal %2%3), worst %4 (\"%5\"; "
                       "goal %6%7); search alone median %8, page alone median %9")
            .arg(ms(wordMedian), ms(g_glossaryGoalMs), missedMark(medianMet), ms(wordWorst),
                 worstWord ? worstWord->form : QString(), ms(g_glossaryGoalMs), missedMark(worstMet),
                 ms(median(searchMedians)), ms(median(pageMedians))));
    say(QStringLiteral("    %1 words found themselves with %2 definitions in all (the largest page %3 bytes); %4 "
                       "found another word, %5 failed")
            .arg(int(words.size()) - failed - others)
            .arg(definitions)
            .arg(largestPage)
            .arg(others)
            .arg(failed));
    QStringList otherExamples;
    for (const GlossaryLookup &word : words) {
        if (word.error.isEmpty() && word.other && otherExamples.size() < 3)
            otherExamples.append(QStringLiteral("\"%1\" found \"%2\"").arg(word.form, word.found));
    }
    if (!otherExamples.isEmpty())
        say(QStringLiteral("    another word, e.g.: %1").arg(otherExamples.join(QStringLiteral("; "))));
    for (const GlossaryLookup &word : words) {
        if (!word.error.isEmpty()) {
            say(QStringLiteral("    FAILED \"%1\": %2").arg(word.form, word.error));
            break;
        }
    }
    verdicts.check(medianMet, QStringLiteral("glossary search + page, median over %1 words: %2 (goal %3)")
                                  .arg(words.size())
                                  .arg(ms(wordMedian), ms(g_glossaryGoalMs)));
    verdicts.check(worstMet, QStringLiteral("glossary search + page, worst word: %1 (goal %2)")
                                 .arg(ms(wordWorst), ms(g_glossaryGoalMs)));

    for (int i = -1; i < runs; ++i) {
        for (GlossaryPage &page : pages) {
            if (!page.error.isEmpty())
                continue;
            QElapsedTimer clock;
            clock.start();
            QByteArray html;
            try {
                html = creator.getGlossaryPage(page.address);
            } catch (const std::exception &e) {
                page.error = QString::fromUtf8(e.what());
                continue;
            }
            const double taken = elapsedMs(clock);
            page.bytes = html.size();
            page.phrases = int(html.count("class=\"glossary-base-word\""));
            if (i >= 0)
                page.times.push_back(taken);
        }
    }
    int pagesFailed = 0;
    int phrases = 0;
    for (const GlossaryPage &page : pages) {
        pagesFailed += page.error.isEmpty() ? 0 : 1;
        phrases = std::max(phrases, page.phrases);
    }
    const GlossaryPage *worstPage = nullptr;
    const auto [pageMedian, pageWorst] = medianAndWorst<GlossaryPage>(
        pages, [](const GlossaryPage &p) -> const std::vector<double> & { return p.times; }, &worstPage);
    const bool pageMedianMet = pageMedian >= 0 && pageMedian <= g_glossaryPageGoalMs && pagesFailed == 0;
    const bool pageWorstMet = pageWorst >= 0 && pageWorst <= g_glossaryPageGoalMs && pagesFailed == 0;
    say(QStringLiteral("  getGlossaryPage with a letter: median over the pages %1 (goal %2%3), worst %4 (%5, letter "
                       "%6, %7 bytes; goal %8%9); at most %10 phrases on a page; %11 failed")
            .arg(ms(pageMedian), ms(g_glossaryPageGoalMs), missedMark(pageMedianMet), ms(pageWorst),
                 worstPage ? worstPage->name : QString(),
                 worstPage ? QString(worstPage->letter.toUpper()) : QString(),
                 worstPage ? QString::number(worstPage->bytes) : QString(), ms(g_glossaryPageGoalMs),
                 missedMark(pageWorstMet))
            .arg(phrases)
            .arg(pagesFailed));
    for (const GlossaryPage &page : pages) {
        if (!page.error.isEmpty()) {
            say(QStringLiteral("    FAILED %1, letter %2: %3").arg(page.name, QString(page.letter), page.error));
            break;
        }
    }
    verdicts.check(pageMedianMet, QStringLiteral("glossary page with a letter, median over %1 pages: %2 (goal %3)")
                                      .arg(pages.size())
                                      .arg(ms(pageMedian), ms(g_glossaryPageGoalMs)));
    verdicts.check(pageWorstMet, QStringLiteral("glossary page with a letter, worst page: %1 (goal %2)")
                                     .arg(ms(pageWorst), ms(g_glossaryPageGoalMs)));
}

// ---- the searches with no GUI application ------------------------------------------------------------------

struct ChildCheck
{
    QString dataDir;
    Ask ask;
    int hits = 0;
    QString glossaryForm;
};

// In the child: both searches once on the library the parent updated, with a QCoreApplication. Exit code 0 when
// both finish with what the parent found.
int withoutGui(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 7)
        return 2;
    KestrovaText::initTextTables();
    SampleAccountLibrary library(arguments.at(2));
    GlossaryTreeMngr glossaryTree(&library.events());
    ApplicationServices::setGlossaryTreeMngr(&glossaryTree);
    const HTMLCreator creator;
    Ask ask;
    ask.language = KC::Language(arguments.at(3).toInt());
    ask.text = arguments.at(4);
    ask.mode = KC::ExactWord;
    const Searched searched = searchWordByWord(&library.wordByWordIndex(), creator, ask, true);
    GlossaryLookup word;
    word.form = arguments.at(6);
    lookUp(&library.glossaryIndex(), creator, word, true);
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    std::printf("word-by-word: %d hits%s; glossary: %d definitions%s\n", searched.hits,
                searched.error.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + searched.error + u')'),
                word.definitions, word.error.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + word.error + u')'));
    const bool ok = searched.error.isEmpty() && searched.hits == arguments.at(5).toInt() && word.error.isEmpty()
                    && word.definitions > 0 && searched.bytes > 0;
    return ok ? 0 : 1;
}

void checkWithoutGui(const ChildCheck &check)
{
    if (check.ask.text.isEmpty() || check.glossaryForm.isEmpty()) {
        say(QStringLiteral("without a GUI application: not checked, no word to search"));
        return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {g_withoutGui, check.dataDir, QString::number(int(check.ask.language)), check.ask.text,
                 QString::number(check.hits), check.glossaryForm});
    const bool ended = child.waitForFinished(g_childLimitMs);
    const QString output = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const bool ok = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    say(QString());
    say(QStringLiteral("without a GUI application (a child process with a QCoreApplication on the same library): "
                       "ExactWord \"%1\" and the glossary word \"%2\": %3 (%4)")
            .arg(check.ask.text, check.glossaryForm, ok ? QStringLiteral("harmless") : QStringLiteral("FAILED"),
                 output.isEmpty() ? QStringLiteral("no output, exit code %1").arg(child.exitCode()) : output));
}

// ---- the run ------------------------------------------------------------------------------------------------

int benchmark(const QStringList &arguments)
{
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_wordsearch [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    SampleLibraryOptions options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();

    // ---- preparation, not timed ----
    const ServiceAccounts accounts = ServiceAccounts::demo();
    const ServiceAccount *account = accounts.demoAccount();
    LibraryService service;
    QElapsedTimer preparing;
    preparing.start();
    double generated = 0;
    const auto sample = kestrova::bench::serveGeneratedLibrary(service, accounts, options, "bench_wordsearch", generated);
    if (!sample)
        return 1;

    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));
    ChildCheck check;
    check.dataDir = dataDir;
    {
        SampleAccountLibrary library(dataDir);
        GlossaryTreeMngr glossaryTree(&library.events());
        ApplicationServices::setGlossaryTreeMngr(&glossaryTree);
        const QString token = kestrova::bench::signInOverHttp(service.baseUrl(), *account);
        if (token.isEmpty()) {
            std::fprintf(stderr, "bench_wordsearch: the demo account could not sign in\n");
            return 1;
        }
        const Update update = runUpdate(token, account->subscribeLevel);
        const int books = int(library.db()->selectBookBaseIdsMap().size());
        if (update.status != DatabaseUpdater::Finished) {
            std::fprintf(stderr, "bench_wordsearch: the update ended with status %d: %s\n", int(update.status),
                         qUtf8Printable(update.errorText));
            return 1;
        }

        say(QStringLiteral("bench_wordsearch: sample library \"%1\" (seed %2), %3 books and %4 glossary words "
                           "through the program's update; prepared in %5 s, not timed (generated %6 s, update %7 s); "
                           "medians of %8 runs after one unmeasured run; %9 logical processors; load average %10")
                .arg(SampleLibraryOptions::sizeName(options.size))
                .arg(options.seed)
                .arg(books)
                .arg(sample->stats().glossaryWords)
                .arg(preparing.elapsed() / 1000.0, 0, 'f', 1)
                .arg(generated, 0, 'f', 1)
                .arg(update.seconds, 0, 'f', 1)
                .arg(runs)
                .arg(std::thread::hardware_concurrency())
                .arg(loadAverage()));
        say(QStringLiteral("word-by-word: a new WordByWordSearcher per search on the GUI thread, search() "
                           "synchronously, then getWBWSearchPage; goals up to %1 hits: search %2, search + page %3; "
                           "the most frequent words: search at most %4 the raw Lucene++ anchor")
                .arg(g_goalHits)
                .arg(ms(g_searchGoalMs), ms(g_searchPageGoalMs), times(g_anchorGoalRatio)));

        const HTMLCreator creator;
        kestrova::bench::Verdicts verdicts;
        Row largestWord;
        Row largestLetter;
        Row exactWordTop;
        for (KC::Language language : g_languages)
            wordByWordReport(&library.wordByWordIndex(), creator, language, runs, verdicts, largestWord,
                             largestLetter, exactWordTop);
        say(QString());
        if (largestWord.hits > 0) {
            say(QStringLiteral("largest single-word result: %1 \"%2\": %3 hits in %4 books, page %5 bytes (%6)")
                    .arg(largestWord.label, largestWord.ask.text)
                    .arg(largestWord.hits)
                    .arg(largestWord.books)
                    .arg(largestWord.bytes)
                    .arg(mb(largestWord.bytes / 1024.0)));
        }
        if (largestLetter.hits > 0) {
            say(QStringLiteral("largest result of all (%1 \"%2\"): %3 hits in %4 books, page %5 bytes (%6)")
                    .arg(largestLetter.label, largestLetter.ask.text)
                    .arg(largestLetter.hits)
                    .arg(largestLetter.books)
                    .arg(largestLetter.bytes)
                    .arg(mb(largestLetter.bytes / 1024.0)));
        }

        glossaryReport(library, glossaryTree, creator, runs, verdicts);

        say(QString());
        say(QStringLiteral("busy cursor over %1 searches on the GUI thread: up while searching in %2, left up after "
                           "%3")
                .arg(g_cursor.searches)
                .arg(g_cursor.upWhileSearching)
                .arg(g_cursor.leftUp));
        verdicts.report();
        kestrova::bench::sayWarnings();

        // The child's searcher must find what this one found.
        check.ask = exactWordTop.ask;
        check.hits = exactWordTop.hits;
        library.db()->selectAllGlossaryWords(1, [&check](std::vector<std::shared_ptr<const GlossaryWord>> &&batch) {
            if (check.glossaryForm.isEmpty() && !batch.empty() && !batch.front()->words.empty())
                check.glossaryForm = batch.front()->words.front();
        });
        ApplicationServices::setGlossaryTreeMngr(nullptr);
    }
    // The library's indexes are closed now: the child opens them as a program of its own would.
    checkWithoutGui(check);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == g_withoutGui)
        return withoutGui(argc, argv);
    return kestrova::bench::runSearchBenchmark(argc, argv, benchmark);
}
