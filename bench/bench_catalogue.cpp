// The category catalogue on a generated library, per language, as the window and the library update use it.
//
//   bench_catalogue [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// The library is generated and written into a library file before any clock runs. For each language,
// the best of the runs, each on a fresh model:
//   - first level: reload(false) and hasChildren of every root row (goal 20 ms);
//   - through the tree view proxy, expanding the category with the most books of the language, then the
//     book with the most top-level sections, with hasChildren of each new row (goal 20 ms each);
//   - the update's whole-tree walk with the books and sections preloaded (preload, walk, numbering;
//     goal 1 s), beside the two preload queries alone and the same walk in lazy mode.

#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "models/CatalogCategoriesModel.h"
#include "models/TreeViewProxyModel.h"

#include "BenchSample.h"
#include "BenchTree.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace {

using KC = KestrovaConstants;

double bestOf(int runs, const std::function<void(QElapsedTimer &)> &run)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        run(clock);
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

// The proxy row whose role "id" is the given value among the children of the row `parent` (-1: the top
// level).
int childRow(const TreeViewProxyModel &proxy, int parent, const QVariant &id)
{
    return kestrova::bench::childRow(proxy, parent, [&](const QModelIndex &index) {
        return proxy.getData(index, QStringLiteral("id")) == id;
    });
}

QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    KestrovaText::initTextTables();

    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_catalogue [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db"));
    QElapsedTimer preparing;
    preparing.start();
    {
        auto db = std::make_shared<KestrovaDB>();
        db->open(path, 60000, QStringLiteral("WAL"));
        db->init();
        SampleLibrary::generate(options).writeLibrary(*db);
    }
    std::printf("bench_catalogue: sample library \"%s\" (seed %u), prepared in %.1f s (not timed); best of %d runs\n",
                qPrintable(SampleLibraryOptions::sizeName(options.size)), options.seed, preparing.elapsed() / 1000.0, runs);

    auto db = std::make_shared<KestrovaDB>();
    db->open(path, 60000, QStringLiteral("WAL"));
    bool ok = true;
    for (const KC::Language language : KC::getAllLanguages()) {
        QLocale::setDefault(KC::languageToLocale(language == KC::Russian ? KC::Russian : KC::English));

        const double firstLevel = bestOf(runs, [&](QElapsedTimer &clock) {
            CatalogCategoriesModel model(db, nullptr);
            model.setLanguage(language);
            clock.start();
            model.reload(false);
            for (int row = 0; row < model.rowCount(); ++row)
                model.hasChildren(model.index(row, 0));
        });

        // The category with the most books and the book with the most top-level sections, and their paths.
        int largestCategory = 0;
        int largestBook = 0;
        {
            std::map<int, size_t> booksByCategory;
            for (const auto &[category, books] : db->selectBooksInfoByCategory(language))
                booksByCategory[category] = books.size();
            size_t most = 0;
            for (const auto &[category, books] : booksByCategory) {
                if (books > most) {
                    most = books;
                    largestCategory = category;
                }
            }
            size_t sections = 0;
            for (const auto &book : db->selectBooksInfoByCategory(largestCategory, language, nullptr)) {
                const size_t top = size_t(db->selectBookSectionCount(book->id, language, QString()));
                if (top > sections) {
                    sections = top;
                    largestBook = book->id;
                }
            }
        }
        const QVariantList categoryPath = [&] {
            CatalogCategoriesModel model(db, nullptr);
            model.setLanguage(language);
            return model.getParentHierarchy(largestCategory, KC::Category);
        }();

        double expandCategory = 0;
        double expandBook = 0;
        {
            std::vector<double> categoryTimes;
            std::vector<double> bookTimes;
            for (int i = 0; i < runs; ++i) {
                CatalogCategoriesModel model(db, nullptr);
                model.setLanguage(language);
                model.reload(false);
                TreeViewProxyModel proxy;
                proxy.setSourceModel(&model);
                // Down to the category's parent, untimed: the view shows that much already.
                int categoryRow = -1;
                for (const QVariant &step : categoryPath) {
                    const QVariant id = step.toMap().value(QStringLiteral("id"));
                    categoryRow = childRow(proxy, categoryRow, id);
                    if (id.toInt() == largestCategory)
                        break;
                    proxy.expand(proxy.index(categoryRow, 0));
                }
                const auto expandTimed = [&proxy](int target) {
                    QElapsedTimer clock;
                    const int before = proxy.rowCount();
                    clock.start();
                    proxy.expand(proxy.index(target, 0));
                    const int added = proxy.rowCount() - before;
                    for (int r = target + 1; r <= target + added; ++r)
                        proxy.getData(proxy.index(r, 0), QStringLiteral("hasChildren"));
                    return clock.nsecsElapsed() / 1e6;
                };
                categoryTimes.push_back(expandTimed(categoryRow));
                bookTimes.push_back(expandTimed(childRow(proxy, categoryRow, largestBook)));
            }
            expandCategory = *std::min_element(categoryTimes.begin(), categoryTimes.end());
            expandBook = *std::min_element(bookTimes.begin(), bookTimes.end());
        }

        const auto wholeWalk = [&](bool loadAll) {
            return bestOf(runs, [&](QElapsedTimer &clock) {
                clock.start();
                kestrova::bench::catalogPositions(db, language, loadAll);
            });
        };
        const double preloaded = wholeWalk(true);
        const double lazy = wholeWalk(false);
        const double preloadQueries = bestOf(runs, [&](QElapsedTimer &clock) {
            clock.start();
            db->selectBooksInfoByCategory(language);
            db->selectBookSections(language);
        });

        const bool met = firstLevel <= 20 && expandCategory <= 20 && expandBook <= 20 && preloaded <= 1000;
        ok = ok && met;
        std::printf("%s: first level %s; expand category %d %s, book %d %s; whole walk %s (preload queries %s, "
                    "lazy walk %s)%s\n",
                    qPrintable(KC::languageToShortString(language)), qPrintable(ms(firstLevel)), largestCategory,
                    qPrintable(ms(expandCategory)), largestBook, qPrintable(ms(expandBook)), qPrintable(ms(preloaded)),
                    qPrintable(ms(preloadQueries)), qPrintable(ms(lazy)), met ? "" : "  GOAL MISSED");
    }
    return ok ? 0 : 1;
}
