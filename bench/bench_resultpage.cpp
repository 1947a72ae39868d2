// The full-text results page on a generated library: from finished results to the first page's HTML, and the
// reader's first batch of sections opened from a result, beside what they are made of.
//
//   bench_resultpage [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too): the library
// is generated and written into a library file with the works and publishers an update loads; the program's
// three writers index it and stay registered for the searches.
//
// The word, per language: the exact field's word whose document frequency is closest to a tenth of the
// documents (at least four characters of the language's own script, one term in the searched field), searched
// as a term in field A through a searcher of the program's pool on this, the GUI thread.
//
// Each run searches twice, each search on results of its own, since a found section keeps what was read for it:
//   - the search itself: from search() until SearchFinished has arrived here (both searches of the run count);
//   - on the first search's results, the first 10 items (the page's visible ones):
//       the other records the page reads (book record, section record, address) as bench_ftsearch reads them;
//       the bare reads: each item's section text record (bookPart), no highlighting;
//       a raw contrib highlighter: Lucene::Highlighter with a QueryScorer of the search's own query and a
//       SimpleHTMLFormatter with the page's mark, the best 5 fragments of each item's text (the paragraph, or
//       the section title, two line breaks and the paragraph for a section's first), through the program's
//       analyser in field A, the highlighter made in the timing;
//   - on the second search's results, the first page (goal 30 ms): an SRPage made from the results (its
//     settings and its three priority blocks), the 10 visible items appended with appendSRItem, then
//     HTMLCreator::getSearchBase of the search's address and the page.
// Then the reader's first batch from the first visible item: its book opened in a BookMngr (not timed), 30
// consecutive sections from the item's section on (earlier when fewer follow it) stepped with getNext and each
// rendered: plainly with getBookSection, and highlighted with getBookSectionSearchResults with the settings of
// a fresh page of the results, the results and a FindTextHelper over the open book made in the timing (goal:
// at most twice the plain batch, the reads counted in both).
// Every figure is the median of `runs` runs after one unmeasured run.

// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>
#include <lucene++/Highlighter.h>
#include <lucene++/QueryScorer.h>
#include <lucene++/SimpleHTMLFormatter.h>

#include "app/LocationInfo.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "indexing/QueryCollector.h"
#include "pages/BookMngr.h"
#include "pages/FindTextHelper.h"
#include "pages/HTMLCreator.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"

#include "BenchCommon.h"
#include "BenchSample.h"
#include "BenchSearch.h"
#include "BenchSignedInLibrary.h"
#include "SampleLibrary.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using kestrova::bench::say;
using kestrova::bench::g_searchLimitMs;
using kestrova::bench::g_indexingLimitMs;
using kestrova::bench::loadAverage;
using kestrova::bench::median;
using kestrova::bench::elapsedMs;
using kestrova::bench::IndexWriters;
using kestrova::bench::PageTimes;
using kestrova::bench::SignedInLibrary;

using KC = KestrovaConstants;

const std::vector<KC::Language> g_languages = {KC::English, KC::Russian, KC::Sanskrit};
constexpr std::size_t g_visible = 10;
constexpr int g_batch = 30;
constexpr int g_tabId = 1;
// As many fragments as the page asks its highlighter for.
constexpr int g_fragments = 5;
constexpr double g_pageGoalMs = 30.0;
constexpr double g_batchGoalRatio = 2.0;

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

int marksIn(const QString &html)
{
    return int(html.count(HTMLCreator::m_qsHighlightTagOpen));
}

// See the head of this file.
QString pickWord(const QString &indexDir, KC::Language language, int &documents, int &total)
{
    const Lucene::IndexReaderPtr reader =
        Lucene::IndexReader::open(Lucene::FSDirectory::open(indexDir.toStdWString()), true);
    const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(language);
    const QChar::Script script = kestrova::bench::languageScript(language);
    total = reader->numDocs();
    const auto candidates =
        kestrova::bench::exactWordsNear(reader, std::max(1, total / 10), [script](const QString &word) {
            return word.size() >= 4 && kestrova::bench::ofScript(word, script);
        });
    QString word;
    for (const auto &[docs, candidate] : candidates) {
        const int plain = kestrova::bench::plainDocs(reader, analyzer, candidate.toStdWString());
        if (plain > 0) {
            word = candidate;
            documents = plain;
            break;
        }
    }
    reader->close();
    return word;
}

// ---- the search -------------------------------------------------------------------------------------------

struct Searched
{
    QString error;
    double ms = -1;
    std::shared_ptr<const FTSearchResults> results;
};

Searched runSearch(FTSearchThread *searcher, const std::shared_ptr<const FTSearchSettings> &settings)
{
    Searched out;
    kestrova::bench::SearchEnd end(searcher);
    QElapsedTimer clock;
    clock.start();
    try {
        searcher->search(settings);
    } catch (const std::exception &e) {
        out.error = QStringLiteral("search refused: ") + QString::fromUtf8(e.what());
        return out;
    }
    end.wait(g_searchLimitMs);
    out.ms = elapsedMs(clock);
    end.disconnect();
    if (end.finished(out.error))
        out.results = kestrova::bench::finishedResults(searcher, out.error);
    return out;
}

std::vector<std::shared_ptr<const SRItem>> visibleItems(const FTSearchResults &results)
{
    const auto &items = results.items->items;
    return {items.begin(), items.begin() + std::ptrdiff_t(std::min(g_visible, items.size()))};
}

const FTSearchStatus &statusOf(const FTSearchResults &results)
{
    return static_cast<const FTSearchStatus &>(*results.status);
}

// The contrib highlighter alone over the texts, made in the timing: its ms, and its marks in `marks`.
double rawHighlight(const std::vector<QString> &texts, const FTSearchResults &results, KC::Language language,
                    int &marks)
{
    const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(language);
    const std::wstring field = ContentType(ContentType::A).toString();
    QElapsedTimer clock;
    clock.start();
    const auto formatter = Lucene::newLucene<Lucene::SimpleHTMLFormatter>(HTMLCreator::m_highlightTagOpen,
                                                                          HTMLCreator::m_highlightTagClose);
    const auto scorer = Lucene::newLucene<Lucene::QueryScorer>(statusOf(results).query);
    const auto highlighter = Lucene::newLucene<Lucene::Highlighter>(formatter, scorer);
    highlighter->setMaxDocCharsToAnalyze(std::numeric_limits<int32_t>::max());
    std::vector<std::wstring> excerpts;
    excerpts.reserve(texts.size());
    for (const QString &text : texts) {
        const std::wstring wide = text.toStdWString();
        const Lucene::TokenStreamPtr tokens =
            analyzer->tokenStream(field, Lucene::newLucene<Lucene::StringReader>(wide));
        excerpts.push_back(highlighter->getBestFragments(tokens, wide, g_fragments, L"..."));
    }
    const double taken = elapsedMs(clock);
    marks = 0;
    for (const std::wstring &excerpt : excerpts)
        marks += marksIn(QString::fromStdWString(excerpt));
    return taken;
}

// ---- beside the page: the reads and the raw highlighter ---------------------------------------------------

struct Beside
{
    PageTimes others;
    double textReads = -1;
    double raw = -1;
    int rawMarks = 0;
    int textChars = 0;
};

// The text the page highlights for an item: a section's first paragraph comes with the section title.
QString itemText(const FTSRItem &item)
{
    const std::shared_ptr<const SRSection> section(item.section);
    const std::shared_ptr<const FTSREntity> entity(item.entity);
    const auto &entities = section->bookPart()->entities;
    if (entity->entityIndex == 0 && item.paragraphIndex == 0)
        return section->bookSection()->title + QStringLiteral("\n\n") + entities.at(0)->paragraphs.at(0);
    return entities.at(entity->entityIndex)->paragraphs.at(item.paragraphIndex);
}

Beside measureBeside(const FTSearchResults &results, KC::Language language, QString &error)
{
    Beside out;
    const auto items = visibleItems(results);
    kestrova::bench::readFirstPage(items, items.size(), g_tabId, error, &out.others);
    if (!error.isEmpty())
        return out;

    QElapsedTimer clock;
    clock.start();
    std::size_t held = 0;
    for (const auto &item : items)
        held += std::shared_ptr<const SRSection>(item->section)->bookPart()->entities.size();
    out.textReads = elapsedMs(clock);
    if (held == 0)
        error = QStringLiteral("the visible items' sections hold no entities");

    std::vector<QString> texts;
    for (const auto &item : items) {
        texts.push_back(itemText(static_cast<const FTSRItem &>(*item)));
        out.textChars += int(texts.back().size());
    }

    out.raw = rawHighlight(texts, results, language, out.rawMarks);
    return out;
}

// ---- the first page ---------------------------------------------------------------------------------------

struct PageRun
{
    double total = -1;
    double made = -1;     // the SRPage: its settings and priority blocks
    double appended = -1; // the visible items
    double base = -1;     // getSearchBase
    int blocks = 0;
    int items = 0;
    qsizetype bytes = 0;
    int marks = 0;
};

PageRun buildFirstPage(const std::shared_ptr<const HTMLCreator> &creator, const UrlCreatorImpl &address,
                       const std::shared_ptr<const FTSearchResults> &results)
{
    PageRun run;
    const auto items = visibleItems(*results);
    QElapsedTimer clock;
    QElapsedTimer part;
    clock.start();
    part.start();
    const auto page = std::make_shared<SRPage>(creator, g_tabId, results);
    // The verse blocks the page logic shows first (a page's worth); the rest wait for the reader.
    for (std::size_t i = 0; i < std::min<std::size_t>(page->shortNameMatchCount(), 10); ++i)
        page->shortNameMatch(i);
    run.made = elapsedMs(part);
    part.start();
    for (const auto &item : items)
        page->appendSRItem(item, false);
    run.appended = elapsedMs(part);
    part.start();
    const QByteArray html = creator->getSearchBase(address, page);
    run.base = elapsedMs(part);
    run.total = elapsedMs(clock);
    run.blocks = int(page->authorMatches.size() + page->bookNameMatches.size() + page->shortNameMatches.size());
    run.items = int(page->items.size());
    run.bytes = html.size();
    run.marks = marksIn(QString::fromUtf8(html));
    return run;
}

// ---- the reader's first batch -----------------------------------------------------------------------------

struct BatchPlace
{
    int bookId = 0;
    QString bookName;
    QString itemSection;
    QString firstSection;
    int bookSections = 0;
};

struct BatchRun
{
    double total = -1;
    double reads = -1;  // getNext
    double helper = -1; // the FindTextHelper
    double render = -1;
    int sections = 0;
    int withHits = 0;
    int marks = 0;
    qsizetype chars = 0;
    // Highlighted: the texts of the sections with hits (titles and paragraphs), and those of them that came out
    // with a mark; only the paragraphs the search found are given to the highlighter.
    std::vector<QString> highlightedTexts;
    int textsWithMarks = 0;
};

BatchPlace placeBatch(const FTSearchResults &results, KC::Language language)
{
    BatchPlace place;
    const auto items = visibleItems(results);
    if (items.empty())
        return place;
    const std::shared_ptr<const SRSection> section(items.front()->section);
    place.bookId = section->bookInfo()->id;
    place.bookName = section->bookInfo()->name;
    place.itemSection = section->sectionCode;
    BookMngr book(KestrovaDB::getThreadDB());
    book.openBook(language, place.bookId);
    place.bookSections = int(book.sections().size());
    const quint64 at = book.findSection(place.itemSection);
    const quint64 last = quint64(std::max(0, place.bookSections - g_batch));
    place.firstSection = book.sections().at(std::size_t(std::min(at, last)))->code;
    return place;
}

// With `results`, highlighted as a reader opened from them; else plain.
BatchRun renderBatch(const std::shared_ptr<const HTMLCreator> &creator, const BatchPlace &place, KC::Language language,
                     const std::shared_ptr<const FTSearchResults> &results)
{
    BatchRun run;
    BookMngr book(KestrovaDB::getThreadDB());
    book.openBook(language, place.bookId);
    book.seekSection(place.firstSection);
    std::shared_ptr<const HTMLCreatorSRSettings> settings;
    std::shared_ptr<const SRBook> found;
    if (results) {
        settings = SRPage(creator, g_tabId, results).settings;
        found = results->getBook(place.bookId);
    }

    std::vector<QString> rendered;
    rendered.reserve(g_batch);
    std::vector<std::shared_ptr<const BookMngr::Item>> got;
    got.reserve(g_batch);
    double reads = 0;
    double render = 0;
    QElapsedTimer clock;
    QElapsedTimer part;
    clock.start();
    std::shared_ptr<FindTextHelper> helper;
    if (results) {
        part.start();
        helper = std::make_shared<FindTextHelper>(&book, found);
        run.helper = elapsedMs(part);
    }
    for (int i = 0; i < g_batch && book.lastPosition() + 1 < book.sections().size(); ++i) {
        part.start();
        const std::shared_ptr<const BookMngr::Item> item = book.getNext();
        reads += elapsedMs(part);
        part.start();
        rendered.push_back(results ? creator->getBookSectionSearchResults(book.bookInfo(), item, nullptr, settings,
                                                                          results, helper)
                                   : creator->getBookSection(book.bookInfo(), item, nullptr));
        render += elapsedMs(part);
        got.push_back(item);
    }
    run.total = elapsedMs(clock);
    for (const auto &item : got) {
        const auto section = helper ? helper->getSection(item->section->code) : nullptr;
        if (!section || !item->part)
            continue;
        run.highlightedTexts.push_back(item->section->title);
        for (const auto &entity : item->part->entities)
            run.highlightedTexts.insert(run.highlightedTexts.end(), entity->paragraphs.begin(),
                                        entity->paragraphs.end());
        for (const std::vector<int> &counts : section->paragraphMatchCounts)
            run.textsWithMarks += int(std::count_if(counts.begin(), counts.end(), [](int n) { return n > 0; }));
    }
    run.reads = reads;
    run.render = render;
    run.sections = int(rendered.size());
    for (const QString &html : rendered) {
        const int marks = marksIn(html);
        run.marks += marks;
        run.withHits += marks > 0;
        run.chars += html.size();
    }
    return run;
}

// ---- one language ------------------------------------------------------------------------------------------

struct Figures
{
    std::vector<double> search;
    std::vector<double> page, made, appended, base;
    std::vector<double> textReads, books, sections, urls, raw;
    std::vector<double> plain, plainReads, plainRender;
    std::vector<double> marked, markedReads, markedHelper, markedRender;
    std::vector<double> ratio, renderRatio;
    std::vector<double> batchRaw;
};

void languageReport(const std::shared_ptr<const HTMLCreator> &creator, FTSearchThread *searcher,
                    const SignedInLibrary &library, KC::Language language, int runs,
                    kestrova::bench::Verdicts &verdicts)
{
    const QString code = KC::languageToShortString(language);
    int documents = 0;
    int total = 0;
    const QString word = pickWord(library.locations()->getIndexDir(language), language, documents, total);
    say(QString());
    if (word.isEmpty()) {
        say(QStringLiteral("%1: no word to search").arg(code));
        return;
    }
    say(QStringLiteral("%1: \"%2\" in %3 of %4 documents (%5%); load average %6")
            .arg(code, word)
            .arg(documents)
            .arg(total)
            .arg(100.0 * documents / std::max(1, total), 0, 'f', 1)
            .arg(loadAverage()));

    const auto settings = std::make_shared<FTSearchSettings>(language, ContentType(ContentType::A), word);
    UrlCreatorImpl address;
    address.setSearch(settings);
    address.tabId = g_tabId;

    Figures f;
    PageRun page;
    Beside beside;
    BatchPlace place;
    BatchRun plain;
    BatchRun marked;
    int items = 0;
    int books = 0;
    int fields = 0;
    int batchRawMarks = 0;
    for (int i = -1; i < runs; ++i) {
        QString error;
        Searched first = runSearch(searcher, settings);
        if (first.results)
            beside = measureBeside(*first.results, language, error);
        first.results.reset();
        const Searched second = runSearch(searcher, settings);
        for (const QString &failed : {first.error, second.error, error}) {
            if (!failed.isEmpty()) {
                say(QStringLiteral("  FAILED: %1").arg(failed));
                return;
            }
        }
        const std::shared_ptr<const FTSearchResults> &results = second.results;
        page = buildFirstPage(creator, address, results);
        if (i < 0) {
            place = placeBatch(*results, language);
            items = int(results->items->items.size());
            books = int(results->books.size());
            const auto &queries = statusOf(*results).spanQueries;
            fields = queries ? int(queries->fields.size()) : 0;
        }
        plain = renderBatch(creator, place, language, nullptr);
        marked = renderBatch(creator, place, language, results);
        if (i < 0)
            continue;
        f.search.push_back(first.ms);
        f.search.push_back(second.ms);
        f.page.push_back(page.total);
        f.made.push_back(page.made);
        f.appended.push_back(page.appended);
        f.base.push_back(page.base);
        f.textReads.push_back(beside.textReads);
        f.books.push_back(beside.others.books);
        f.sections.push_back(beside.others.sections);
        f.urls.push_back(beside.others.urls);
        f.raw.push_back(beside.raw);
        f.plain.push_back(plain.total);
        f.plainReads.push_back(plain.reads);
        f.plainRender.push_back(plain.render);
        f.marked.push_back(marked.total);
        f.markedReads.push_back(marked.reads);
        f.markedHelper.push_back(marked.helper);
        f.markedRender.push_back(marked.render);
        f.batchRaw.push_back(rawHighlight(marked.highlightedTexts, *results, language, batchRawMarks));
        f.ratio.push_back(marked.total / plain.total);
        f.renderRatio.push_back(marked.render / plain.render);
    }

    const double searchMs = median(f.search);
    const double pageMs = median(f.page);
    const bool pageMet = pageMs >= 0 && pageMs <= g_pageGoalMs;
    verdicts.check(pageMet, QStringLiteral("%1 first page: %2 (goal %3)").arg(code, ms(pageMs), ms(g_pageGoalMs)));
    say(QStringLiteral("  search, query to SearchFinished on this thread: %1; %2 items, %3 books; the query "
                       "highlights %4 field(s)")
            .arg(ms(searchMs))
            .arg(items)
            .arg(books)
            .arg(fields));
    say(QStringLiteral("  first page, finished results to getSearchBase's HTML: %1 (goal %2%3)")
            .arg(ms(pageMs), ms(g_pageGoalMs), pageMet ? QString() : QStringLiteral(", MISSED")));
    say(QStringLiteral("    page made (settings, %1 priority blocks) %2; %3 items appended %4; getSearchBase %5; "
                       "%6 bytes, %7 marks")
            .arg(page.blocks)
            .arg(ms(median(f.made)))
            .arg(page.items)
            .arg(ms(median(f.appended)))
            .arg(ms(median(f.base)))
            .arg(page.bytes)
            .arg(page.marks));
    say(QStringLiteral("    beside it, the same %1 items: bare reads of their section texts %2 (other records: "
                       "books %3, sections %4, addresses %5); raw contrib highlighter over their %6 characters "
                       "%7 (%8 marks)")
            .arg(page.items)
            .arg(ms(median(f.textReads)), ms(median(f.books)), ms(median(f.sections)), ms(median(f.urls)))
            .arg(beside.textChars)
            .arg(ms(median(f.raw)))
            .arg(beside.rawMarks));
    say(QStringLiteral("    query to the first page's HTML: %1 (search and page)").arg(ms(searchMs + pageMs)));

    const double ratio = median(f.ratio);
    const bool batchMet = ratio >= 0 && ratio <= g_batchGoalRatio;
    verdicts.check(batchMet, QStringLiteral("%1 reader's first batch: %2 the plain batch (goal %3)")
                                 .arg(code, times(ratio), times(g_batchGoalRatio)));
    say(QStringLiteral("  reader's first batch from the first item: book %1 \"%2\" (%3 sections), item in section "
                       "%4, %5 sections from %6; highlighted %7 with hits, %8 marks, %9 characters")
            .arg(place.bookId)
            .arg(place.bookName)
            .arg(place.bookSections)
            .arg(place.itemSection)
            .arg(marked.sections)
            .arg(place.firstSection)
            .arg(marked.withHits)
            .arg(marked.marks)
            .arg(marked.chars));
    say(QStringLiteral("    highlighted %1 (helper %2, reads %3, render %4) / plain %5 (reads %6, render %7) = %8 "
                       "(goal %9%10); render alone %11")
            .arg(ms(median(f.marked)), ms(median(f.markedHelper)), ms(median(f.markedReads)),
                 ms(median(f.markedRender)), ms(median(f.plain)), ms(median(f.plainReads)),
                 ms(median(f.plainRender)), times(ratio), times(g_batchGoalRatio))
            .arg(batchMet ? QString() : QStringLiteral(", MISSED"), times(median(f.renderRatio))));
    say(QStringLiteral("    the sections with hits hold %1 texts (titles and paragraphs), %2 of them came out marked; "
                       "the raw contrib highlighter over all those texts %3 (%4 marks)")
            .arg(marked.highlightedTexts.size())
            .arg(marked.textsWithMarks)
            .arg(ms(median(f.batchRaw)))
            .arg(batchRawMarks));
}

// ---- the run ----------------------------------------------------------------------------------------------

int benchmark(const QStringList &arguments)
{
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_resultpage [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);

    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));

    // ---- preparation, not timed ----
    QElapsedTimer preparing;
    preparing.start();
    SignedInLibrary library(dataDir);
    const int books = kestrova::bench::generateInto(library, options, kestrova::bench::writeUpdatedLibrary);
    const double generated = preparing.elapsed() / 1000.0;
    IndexWriters writers;
    const double indexed = writers.index(g_languages, g_indexingLimitMs);
    if (indexed < 0) {
        std::fprintf(stderr, "the writers did not finish\n");
        return 1;
    }
    writers.registerForSearches();

    say(QStringLiteral("bench_resultpage: sample library \"%1\" (seed %2), %3 books; prepared in %4 s, not timed "
                       "(generated %5 s, indexed by the program's writers %6 s); medians of %7 runs after one "
                       "unmeasured run; %8 logical processors; load average %9")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(preparing.elapsed() / 1000.0, 0, 'f', 1)
            .arg(generated, 0, 'f', 1)
            .arg(indexed, 0, 'f', 1)
            .arg(runs)
            .arg(std::thread::hardware_concurrency())
            .arg(loadAverage()));
    say(QStringLiteral("first page: an SRPage from the results with its priority blocks, %1 visible items appended, "
                       "getSearchBase; reader's batch: %2 consecutive sections from the first item's section, "
                       "highlighted (getBookSectionSearchResults) against plain (getBookSection), reads counted in "
                       "both")
            .arg(g_visible)
            .arg(g_batch));

    const auto creator = std::make_shared<const HTMLCreator>();
    FTSearchThreadManager pool;
    QObject tab;
    FTSearchThread *searcher = pool.getSearchThread(&tab);
    kestrova::bench::Verdicts verdicts;
    for (KC::Language language : g_languages)
        languageReport(creator, searcher, library, language, runs, verdicts);
    pool.pushSearchThread(searcher);

    verdicts.report();
    kestrova::bench::sayWarnings();

    writers.release();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return kestrova::bench::runSearchBenchmark(argc, argv, benchmark);
}
