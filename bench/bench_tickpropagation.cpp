// The catalogue ticks on a generated library: how long the window waits for their propagation on the second
// thread, and what a search scoped by them costs beside the same search unscoped.
//
//   bench_tickpropagation [tiny|demo|large] [seed] [runs] [ticks]   (default large, seed 1, 5 runs; "ticks"
//                                                                    leaves the searches and their indexing out)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too): the
// library is generated and written into a library file with the works and publishers an update loads; the
// program's three writers index it and stay registered for the searches; the second thread of the account
// runtime (SecondThread) is started and registered, so that every tree's tick manager works there.
//
// Each tick is made on a fresh tree as the window builds one: the program's catalogue model, reloaded, under a
// TreeViewProxyModel and a CatalogTreeHelper (which owns the tree's tick manager); the rows down to the row
// ticked are expanded first, untimed. Per language:
//   1. Categories tree: the category with the most books in it and below it is ticked (setCheckState on its
//      row, as a click does);
//   2. Authors tree: "Выбрать все" (the proxy's checkAll);
//   3. Categories tree: the book with the most sections is ticked and worked off (untimed), opened, and its
//      first section unticked: the first section change of a ticked book writes all its sections Checked
//      before it works the change off.
// The figures of each, medians of `runs` runs after one unmeasured run, each on its own fresh tree:
//   - on the GUI: the tick itself (the proxy's own work and the queueing);
//   - worked off: from the tick until the tick manager's data() returns, which waits until the second thread
//     has worked the queue off (goal 50 ms: a window asking for the ticks waits that long);
//   - walk: getSelectedElements right after, with nothing left to wait for (the scope walk alone);
//   - getSelectedElements: on another fresh tree, called right after the tick, as a search started at once
//     would: the GUI thread's wait and walk together (goal 50 ms).
//   4. A full-text search of one word through a searcher of the program's pool, its request made by a
//      SearchSettingsCreator bound to the tree's helper with the filter on: scoped to the ticked category of 1,
//      and to the long book of 3 partly ticked, beside the same query with the filter off. End to end: from
//      getSearchSettings (the scope read from the ticks, already worked off) until SearchFinished has arrived on
//      this, the GUI thread, and the first 50 items have been read with their book's and section's records and
//      their address, as bench_ftsearch reads them. The phases come from the searcher's "Search time:" log
//      line. The word: the exact field's word whose document frequency is closest to a tenth of the
//      documents (at least four letters of the language's own script, one term in the searched field).

#include <lucene++/LuceneHeaders.h>

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/SecondThread.h"
#include "core/BookInfo.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "models/CTCheckerMngrData.h"
#include "models/CatalogAuthorsModel.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeCheckerMngr.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchSettings.h"
#include "search/SearchSettingsCreator.h"

#include "BenchCommon.h"
#include "BenchSample.h"
#include "BenchSearch.h"
#include "BenchSignedInLibrary.h"
#include "BenchTree.h"
#include "SampleLibrary.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
using kestrova::bench::Logged;
using kestrova::bench::takeLogged;
using kestrova::bench::SignedInLibrary;

using KC = KestrovaConstants;
using Role = CatalogModelBase::Role;

const std::vector<KC::Language> g_languages = {KC::English, KC::Russian, KC::Sanskrit};
constexpr double g_goalMs = 50.0;
constexpr int g_pageSize = 50;
constexpr int g_tabId = 1;

QString ms(double value)
{
    if (value < 0)
        return QStringLiteral("-");
    return QString::number(value, 'f', value < 10 ? 2 : (value < 1000 ? 1 : 0)) + QStringLiteral(" ms");
}

// ---- verdicts -------------------------------------------------------------------------------------------

struct Verdicts : kestrova::bench::Verdicts
{
    // The goal beside the figure, as the report line shows it.
    QString judge(const QString &what, double value)
    {
        const QString line = QStringLiteral("%1: %2 (goal %3)").arg(what, ms(value), ms(g_goalMs));
        check(value >= 0 && value <= g_goalMs, line);
        return QStringLiteral("%1 (goal %2%3)")
            .arg(ms(value), ms(g_goalMs), value >= 0 && value <= g_goalMs ? QString() : QStringLiteral(", MISSED"));
    }
};

// ---- the library ------------------------------------------------------------------------------------------

// The category with the most books in it and in its subcategories, with those books.
struct LargestCategory
{
    int id = 0;
    std::set<int> books;
    int subcategories = 0;
};

LargestCategory largestCategory(KestrovaDB &db, KC::Language language)
{
    LargestCategory best;
    std::function<LargestCategory(int)> below = [&](int category) {
        LargestCategory here;
        here.id = category;
        for (int book : db.selectBooksInfoIdsByCategory(category, language))
            here.books.insert(book);
        for (int child : db.selectCategoryNamesIds(category, language, true, false)) {
            const LargestCategory sub = below(child);
            here.books.insert(sub.books.begin(), sub.books.end());
            here.subcategories += 1 + sub.subcategories;
        }
        if (here.books.size() > best.books.size())
            best = here;
        return here;
    };
    for (int root : db.selectCategoryNamesIds(0, language, true, false))
        below(root);
    return best;
}

// The book with the most sections, all levels counted, among the books of the language's categories.
std::pair<int, int> longestBook(KestrovaDB &db, KC::Language language)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT bookId, COUNT(*) FROM BookSections%1 GROUP BY bookId "
                                         "ORDER BY COUNT(*) DESC, bookId")
                              .arg(int(language)),
                          true);
    while (q.next()) {
        if (!db.selectBookCategories(q.value(0).toInt(), language).empty())
            return {q.value(0).toInt(), q.value(1).toInt()};
    }
    return {0, 0};
}

// ---- a tree as the window has it ------------------------------------------------------------------------

struct Tree
{
    explicit Tree(std::unique_ptr<CatalogModelBase> catalogue, KC::Language language)
        : model(std::move(catalogue))
    {
        model->setLanguage(language);
        model->reload(false);
        proxy.setSourceModel(model.get());
        // In the order the tree control binds them.
        helper.setCatalogModel(model.get());
        helper.setTreeViewProxyModel(&proxy);
        helper.setLanguage(language);
        ticks = helper.findChild<CatalogTreeCheckerMngr *>();
        if (!ticks)
            throw Exception("the tree helper has no tick manager");
    }

    // Destroyed helper first, model last.
    std::unique_ptr<CatalogModelBase> model;
    TreeViewProxyModel proxy;
    CatalogTreeHelper helper;
    CatalogTreeCheckerMngr *ticks = nullptr;
};

// The proxy row of the given type and id among the children of the row `parent` (-1: the top level).
int childRow(const TreeViewProxyModel &proxy, int parent, int type, const QVariant &id)
{
    return kestrova::bench::childRow(proxy, parent, [&](const QModelIndex &index) {
        return proxy.getData(index, QStringLiteral("type")).toInt() == type
            && proxy.getData(index, QStringLiteral("id")).toString() == id.toString();
    });
}

// Expands the rows of a catalogue path down to its last item, whose row it returns.
int openPath(Tree &tree, const QVariantList &path)
{
    int row = -1;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QVariantMap step = path[i].toMap();
        row = childRow(tree.proxy, row, step.value(QStringLiteral("type")).toInt(), step.value(QStringLiteral("id")));
        if (row < 0)
            throw Exception(QStringLiteral("no row for step %1 of the path").arg(i));
        if (i + 1 < path.size())
            tree.proxy.expand(tree.proxy.index(row, 0));
    }
    return row;
}

struct Scope
{
    std::vector<int> categories;
    std::vector<int> glossaries;
    std::vector<int> books;
    QList<QString> sections;

    QString text() const
    {
        return QStringLiteral("%1 categories, %2 books, %3 sections")
            .arg(categories.size())
            .arg(books.size())
            .arg(sections.size());
    }
};

Scope readScope(const Tree &tree)
{
    Scope scope;
    tree.helper.getSelectedElements(scope.categories, scope.glossaries, scope.books, scope.sections);
    return scope;
}

// A fresh tree with the rows to the ticked row opened, and the tick, as the user makes it.
struct Prepared
{
    std::unique_ptr<Tree> tree;
    std::function<void()> tick;
};

struct TickFigures
{
    double gui = -1;
    double workedOff = -1;
    double walk = -1;
    double selected = -1;
    double selectedGui = -1;
    Scope scope;
};

TickFigures measureTick(const std::function<Prepared()> &prepare, int runs)
{
    std::vector<double> gui, workedOff, walk, selected, selectedGui;
    TickFigures figures;
    for (int i = -1; i < runs; ++i) {
        {
            Prepared prepared = prepare();
            QElapsedTimer clock;
            clock.start();
            prepared.tick();
            const double ticked = elapsedMs(clock);
            prepared.tree->ticks->data();
            const double done = elapsedMs(clock);
            clock.start();
            figures.scope = readScope(*prepared.tree);
            const double walked = elapsedMs(clock);
            if (i >= 0) {
                gui.push_back(ticked);
                workedOff.push_back(done);
                walk.push_back(walked);
            }
        }
        {
            Prepared prepared = prepare();
            QElapsedTimer clock;
            clock.start();
            prepared.tick();
            const double ticked = elapsedMs(clock);
            clock.start();
            readScope(*prepared.tree);
            if (i >= 0) {
                selected.push_back(elapsedMs(clock));
                selectedGui.push_back(ticked);
            }
        }
    }
    figures.gui = median(gui);
    figures.workedOff = median(workedOff);
    figures.walk = median(walk);
    figures.selected = median(selected);
    figures.selectedGui = median(selectedGui);
    return figures;
}

QString tickLine(const QString &what, const TickFigures &f, Verdicts &verdicts)
{
    return QStringLiteral("    on the GUI %1; worked off %2; walk alone %3; getSelectedElements right after the tick "
                          "(wait + walk) %4; scope %5")
        .arg(ms(f.gui), verdicts.judge(what + QStringLiteral(", worked off"), f.workedOff), ms(f.walk),
             verdicts.judge(what + QStringLiteral(", getSelectedElements"), f.selected), f.scope.text());
}

// A queued call's hop from this thread to the second one and back to being run there: the floor under every
// propagation.
double secondThreadHop(SecondThread &second, int runs)
{
    std::vector<double> hops;
    for (int i = -1; i < runs; ++i) {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        double at = 0;
        QMetaObject::invokeMethod(
            &second,
            [&] {
                const std::lock_guard lock(mutex);
                at = elapsedMs(clock);
                done = true;
                ran.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex);
        ran.wait(lock, [&] { return done; });
        if (i >= 0)
            hops.push_back(at);
    }
    return median(hops);
}

// ---- the search -------------------------------------------------------------------------------------------

// See the head of this file. At least four characters, marks counted (bench_ftsearch counts letters only).
QString pickWord(const QString &indexDir, KC::Language language)
{
    const Lucene::IndexReaderPtr reader =
        Lucene::IndexReader::open(Lucene::FSDirectory::open(indexDir.toStdWString()), true);
    const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(language);
    const QChar::Script script = kestrova::bench::languageScript(language);
    const auto candidates =
        kestrova::bench::exactWordsNear(reader, std::max(1, reader->numDocs() / 10), [script](const QString &word) {
            return word.size() >= 4 && kestrova::bench::ofScript(word, script);
        });
    QString word;
    for (const auto &[docs, candidate] : candidates) {
        if (kestrova::bench::plainDocs(reader, analyzer, candidate.toStdWString()) > 0) {
            word = candidate;
            break;
        }
    }
    reader->close();
    return word;
}

struct SearchRun
{
    QString error;
    double scopeMs = -1; // getSearchSettings: the scope read from the ticks
    double totalMs = -1; // and the search, until its first page is read
    int items = 0;
    int books = 0;
    int outside = 0; // items of books outside the scope
    Logged logged;
};

// The form as the search panel binds it; with `helper`, the book filter is on.
std::unique_ptr<SearchSettingsCreator> makeForm(const CatalogTreeHelper *helper, KC::Language language,
                                                const QString &query)
{
    auto form = std::make_unique<SearchSettingsCreator>();
    form->setCatalogTreeHelper(const_cast<CatalogTreeHelper *>(helper));
    form->setSearchType(KC::FullText);
    form->setLanguage(language);
    // The search-area switch always shows one of its two sides.
    form->setSearchAreaTranslate(true);
    form->setQuery(query);
    form->setExactMatch(false);
    form->setSearchFilter(helper != nullptr);
    return form;
}

SearchRun runSearch(FTSearchThread *searcher, SearchSettingsCreator &form, const std::set<int> &scopeBooks)
{
    SearchRun run;
    takeLogged();
    kestrova::bench::SearchEnd end(searcher);

    QElapsedTimer clock;
    clock.start();
    try {
        const std::shared_ptr<SearchSettings> settings = form.getSearchSettings();
        run.scopeMs = elapsedMs(clock);
        searcher->search(settings);
    } catch (const std::exception &e) {
        run.error = QStringLiteral("search refused: ") + QString::fromUtf8(e.what());
        return run;
    }
    end.wait(g_searchLimitMs);
    if (!end.finished(run.error))
        return run;
    const auto results = kestrova::bench::finishedResults(searcher, run.error);
    if (!results)
        return run;
    const auto &items = results->items->items;
    const qint64 touched = kestrova::bench::readFirstPage(items, g_pageSize, g_tabId, run.error);
    run.totalMs = elapsedMs(clock);
    if (touched == 0 && !items.empty() && run.error.isEmpty())
        run.error = QStringLiteral("first page empty");
    run.items = int(items.size());
    run.books = int(results->books.size());
    if (!scopeBooks.empty()) {
        for (const auto &item : items) {
            const auto section = item->section.lock();
            if (section && !scopeBooks.count(section->bookInfo()->id))
                ++run.outside;
        }
    }
    run.logged = takeLogged();
    return run;
}

struct SearchFigures
{
    double scopeMs = -1;
    double totalMs = -1;
    Logged logged; // medians
    SearchRun last;
};

SearchFigures measureSearch(FTSearchThread *searcher,
                            const std::function<std::unique_ptr<SearchSettingsCreator>()> &form,
                            const std::set<int> &scopeBooks, int runs)
{
    std::vector<double> scope, total, search, waitNames, process, sort;
    SearchFigures figures;
    for (int i = -1; i < runs; ++i) {
        // A fresh form reads the scope anew, as after a tick.
        const auto fresh = form();
        figures.last = runSearch(searcher, *fresh, scopeBooks);
        if (!figures.last.error.isEmpty())
            break;
        if (i < 0)
            continue;
        scope.push_back(figures.last.scopeMs);
        total.push_back(figures.last.totalMs);
        search.push_back(figures.last.logged.search);
        waitNames.push_back(figures.last.logged.waitNames);
        process.push_back(figures.last.logged.process);
        sort.push_back(figures.last.logged.sort);
    }
    figures.scopeMs = median(scope);
    figures.totalMs = median(total);
    figures.logged.search = median(search);
    figures.logged.waitNames = median(waitNames);
    figures.logged.process = median(process);
    figures.logged.sort = median(sort);
    return figures;
}

QString searchLine(const QString &what, const SearchFigures &f, const SearchFigures *unscoped)
{
    const SearchRun &r = f.last;
    if (!r.error.isEmpty())
        return QStringLiteral("    %1: FAILED: %2").arg(what, r.error);
    QString ratio;
    if (unscoped && unscoped->totalMs > 0)
        ratio = QStringLiteral(", %1 x unscoped").arg(f.totalMs / unscoped->totalMs, 0, 'f', 2);
    return QStringLiteral("    %1: %2%3 (scope read %4; search %5, wait for names %6, records %7, sort %8); %9 items, "
                          "%10 books%11")
        .arg(what, ms(f.totalMs), ratio, ms(f.scopeMs), ms(f.logged.search), ms(f.logged.waitNames),
             ms(f.logged.process), ms(f.logged.sort))
        .arg(r.items)
        .arg(r.books)
        .arg(r.outside ? QStringLiteral(", %1 OF THEM OUTSIDE THE SCOPE").arg(r.outside) : QString());
}

// ---- the benchmark ----------------------------------------------------------------------------------------

int benchmark(const QStringList &arguments)
{
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_tickpropagation [tiny|demo|large] [seed] [runs] [ticks]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);
    const bool searches = arguments.value(4) != QLatin1String("ticks");

    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));

    // ---- preparation, not timed ----
    QElapsedTimer preparing;
    preparing.start();
    SignedInLibrary library(dataDir);
    const int books = kestrova::bench::generateInto(library, options, kestrova::bench::writeUpdatedLibrary);
    const double generated = preparing.elapsed() / 1000.0;
    IndexWriters writers;
    double indexed = 0;
    if (searches) {
        indexed = writers.index(g_languages, g_indexingLimitMs);
        if (indexed < 0) {
            std::fprintf(stderr, "the writers did not finish\n");
            return 1;
        }
        writers.registerForSearches();
    }

    SecondThread second;
    ApplicationServices::setSecondThread(&second);
    second.init();
    const auto unregister = qScopeGuard([] { ApplicationServices::setSecondThread(nullptr); });

    say(QStringLiteral("bench_tickpropagation: sample library \"%1\" (seed %2), %3 books; prepared in %4 s, not timed "
                       "(generated %5 s, indexed by the program's writers %6 s); medians of %7 runs after one "
                       "unmeasured run, each on a fresh tree; %8 logical processors; load average %9")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(preparing.elapsed() / 1000.0, 0, 'f', 1)
            .arg(generated, 0, 'f', 1)
            .arg(searches ? QString::number(indexed, 'f', 1) : QStringLiteral("-"))
            .arg(runs)
            .arg(std::thread::hardware_concurrency())
            .arg(loadAverage()));
    say(QStringLiteral("a queued call's hop to the second thread: %1").arg(ms(secondThreadHop(second, runs))));

    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    std::unique_ptr<FTSearchThreadManager> pool;
    FTSearchThread *searcher = nullptr;
    QObject page;
    if (searches) {
        pool = std::make_unique<FTSearchThreadManager>();
        searcher = pool->getSearchThread(&page);
    }
    Verdicts verdicts;

    for (KC::Language language : g_languages) {
        const QString code = KC::languageToShortString(language);
        QLocale::setDefault(KC::languageToLocale(language == KC::Russian ? KC::Russian : KC::English));
        say(QString());
        say(QStringLiteral("%1: load average %2").arg(code, loadAverage()));

        // 1. The largest category.
        const LargestCategory category = largestCategory(*db, language);
        if (category.id == 0) {
            say(QStringLiteral("  no category with books"));
            continue;
        }
        const QVariantList categoryPath = [&] {
            CatalogCategoriesModel model;
            model.setLanguage(language);
            return model.getParentHierarchy(category.id, KC::Category);
        }();
        const auto prepareCategory = [&] {
            Prepared prepared;
            prepared.tree = std::make_unique<Tree>(std::make_unique<CatalogCategoriesModel>(), language);
            Tree *tree = prepared.tree.get();
            const int row = openPath(*tree, categoryPath);
            prepared.tick = [tree, row] { tree->proxy.setCheckState(tree->proxy.index(row, 0), Qt::Checked); };
            return prepared;
        };
        const TickFigures categoryTick = measureTick(prepareCategory, runs);
        say(QStringLiteral("  1. Categories: category %1 ticked (%2 books in it and below, %3 subcategories, at "
                           "depth %4)")
                .arg(category.id)
                .arg(category.books.size())
                .arg(category.subcategories)
                .arg(categoryPath.size() - 1));
        say(tickLine(code + QStringLiteral(" category tick"), categoryTick, verdicts));

        // 2. Authors: everything.
        {
            int letters = 0;
            int authors = 0;
            std::set<int> authorBooks;
            for (const QChar letter : db->selectPersonSpiritalNameFirstLetters(language, g_authorRole)) {
                ++letters;
                for (int author : db->selectPersonSpiritalNamesIds(language, letter, g_authorRole)) {
                    ++authors;
                    for (int book : db->selectBooksInfoByAuthorIds(author, language))
                        authorBooks.insert(book);
                }
            }
            const auto prepareAll = [&] {
                Prepared prepared;
                prepared.tree = std::make_unique<Tree>(std::make_unique<CatalogAuthorsModel>(), language);
                Tree *tree = prepared.tree.get();
                prepared.tick = [tree] { tree->proxy.checkAll(); };
                return prepared;
            };
            const TickFigures all = measureTick(prepareAll, runs);
            say(QStringLiteral("  2. Authors: \"Выбрать все\" (%1 letters, %2 authors, %3 books)")
                    .arg(letters)
                    .arg(authors)
                    .arg(authorBooks.size()));
            say(tickLine(code + QStringLiteral(" authors, all"), all, verdicts));
        }

        // 3. The longest book: ticked, then one section unticked.
        const std::pair<int, int> longest = longestBook(*db, language);
        const int bookId = longest.first;
        const int bookSections = longest.second;
        QVariantList bookPath;
        QString untickedCode;
        int untickedBelow = 0;
        if (bookId != 0) {
            CatalogCategoriesModel model;
            model.setLanguage(language);
            bookPath = model.getParentHierarchy(bookId, KC::Book);
        }
        std::vector<double> bookTicks;
        const auto prepareBook = [&](bool untick) {
            Prepared prepared;
            prepared.tree = std::make_unique<Tree>(std::make_unique<CatalogCategoriesModel>(), language);
            Tree *tree = prepared.tree.get();
            const int row = openPath(*tree, bookPath);
            QElapsedTimer clock;
            clock.start();
            tree->proxy.setCheckState(tree->proxy.index(row, 0), Qt::Checked);
            tree->ticks->data();
            bookTicks.push_back(elapsedMs(clock));
            if (!untick)
                return prepared;
            tree->proxy.expand(tree->proxy.index(row, 0));
            const int sectionRow = row + 1;
            const QModelIndex section = tree->proxy.index(sectionRow, 0);
            if (tree->proxy.getData(section, QStringLiteral("depth")).toInt()
                != tree->proxy.getData(tree->proxy.index(row, 0), QStringLiteral("depth")).toInt() + 1)
                throw Exception("the book shows no sections");
            untickedCode = tree->proxy.getData(section, QStringLiteral("id")).toString();
            prepared.tick = [tree, sectionRow] {
                tree->proxy.setCheckState(tree->proxy.index(sectionRow, 0), Qt::Unchecked);
            };
            return prepared;
        };
        TickFigures sectionTick;
        if (bookId == 0 || bookPath.isEmpty()) {
            say(QStringLiteral("  3. no book in a category"));
        } else {
            sectionTick = measureTick([&] { return prepareBook(true); }, runs);
            untickedBelow = int(db->selectBookSectionCodes(bookId, language, untickedCode).size());
            // The book's own tick, worked off, was made before each section change: its figures come along.
            say(QStringLiteral("  3. the longest book %1 (%2 sections, at depth %3) ticked (worked off %4), opened, "
                               "its first section \"%5\" (%6 sections directly below it) unticked")
                    .arg(bookId)
                    .arg(bookSections)
                    .arg(bookPath.size() - 1)
                    .arg(ms(median(bookTicks)))
                    .arg(untickedCode)
                    .arg(untickedBelow));
            say(tickLine(code + QStringLiteral(" first section change"), sectionTick, verdicts));
        }

        // 4. The searches.
        if (!searches)
            continue;
        const QString word = pickWord(library.locations()->getIndexDir(language), language);
        if (word.isEmpty()) {
            say(QStringLiteral("  4. no word to search"));
            continue;
        }
        say(QStringLiteral("  4. full-text search of \"%1\", end to end (scope read from the ticks, search, first %2 "
                           "items read)")
                .arg(word)
                .arg(g_pageSize));
        const SearchFigures unscoped = measureSearch(
            searcher, [&] { return makeForm(nullptr, language, word); }, {}, runs);
        say(searchLine(QStringLiteral("unscoped"), unscoped, nullptr));

        {
            Prepared prepared = prepareCategory();
            prepared.tick();
            prepared.tree->ticks->data();
            const Tree *tree = prepared.tree.get();
            const SearchFigures scoped = measureSearch(
                searcher, [&] { return makeForm(&tree->helper, language, word); }, category.books, runs);
            say(searchLine(QStringLiteral("category %1 ticked (%2)").arg(category.id).arg(readScope(*tree).text()),
                           scoped, &unscoped));
        }
        if (bookId != 0 && !bookPath.isEmpty()) {
            Prepared prepared = prepareBook(true);
            prepared.tick();
            prepared.tree->ticks->data();
            const Tree *tree = prepared.tree.get();
            const SearchFigures scoped = measureSearch(
                searcher, [&] { return makeForm(&tree->helper, language, word); }, {bookId}, runs);
            say(searchLine(QStringLiteral("book %1 partly ticked (%2)").arg(bookId).arg(readScope(*tree).text()),
                           scoped, &unscoped));
        }
    }
    if (searcher)
        pool->pushSearchThread(searcher);

    verdicts.report();
    kestrova::bench::sayWarnings();

    pool.reset();
    writers.release();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return kestrova::bench::runSearchBenchmark(argc, argv, benchmark);
}
