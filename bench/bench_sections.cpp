// The reader's first screenfuls: a book of a generated library opened in the cursor and its first 30
// sections written as the reader shows them.
//
//   bench_sections [tiny|demo|large] [seed] [runs]      (default large, seed 1, 9 runs)
//
// The library is generated and written before any clock runs. For the first Russian book and for the
// longest book of the library, the median of the runs of:
//   - openBook, then 30 getNext with getBookSection of each (goal 100 ms);
//   - the bare reads of the same sections: selectBookSections and 30 selectBookPart, the rendering's base.

#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include "BenchSample.h"
#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using KC = KestrovaConstants;
constexpr int g_sections = 30;

double medianOf(int runs, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\ndefault.warning=false"));
    KestrovaText::initTextTables();

    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_sections [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments, 9);

    QTemporaryDir dir;
    SampleAccountLibrary account(dir.path());
    const std::shared_ptr<KestrovaDB> db = account.db();
    QElapsedTimer preparing;
    preparing.start();
    SampleLibrary::generate(options).writeLibrary(*db);
    std::printf("bench_sections: sample library \"%s\" (seed %u), prepared in %.1f s (not timed); median of %d runs\n",
                qPrintable(SampleLibraryOptions::sizeName(options.size)), options.seed, preparing.elapsed() / 1000.0,
                runs);

    // The first Russian book, and the book whose parts hold the most text.
    std::vector<std::pair<const char *, std::pair<int, KC::Language>>> books;
    {
        QSqlQuery first(QStringLiteral("SELECT min(id) FROM BookInfo2"), db->sqlDatabase());
        first.next();
        books.push_back({"first Russian book", {first.value(0).toInt(), KC::Russian}});
        int longest = 0;
        KC::Language longestLanguage = KC::Russian;
        qint64 most = -1;
        for (const KC::Language language : KC::getAllLanguages()) {
            QSqlQuery sizes(QStringLiteral("SELECT s.bookId, sum(length(p.data)) AS n FROM BookSections%1 s JOIN "
                                           "BookParts%1 p ON p.sectionCode=s.code GROUP BY s.bookId ORDER BY n DESC "
                                           "LIMIT 1")
                                .arg(int(language)),
                            db->sqlDatabase());
            if (sizes.next() && sizes.value(1).toLongLong() > most) {
                most = sizes.value(1).toLongLong();
                longest = sizes.value(0).toInt();
                longestLanguage = language;
            }
        }
        books.push_back({"longest book", {longest, longestLanguage}});
    }

    const HTMLCreator creator;
    bool ok = true;
    for (const auto &[label, book] : books) {
        // Named apart, not bound: the timed lambdas capture them.
        const int bookId = book.first;
        const KC::Language language = book.second;
        qint64 bytes = 0;
        const double rendering = medianOf(runs, [&] {
            BookMngr cursor(db);
            cursor.openBook(language, bookId);
            bytes = 0;
            for (int i = 0; i < g_sections && i < int(cursor.sections().size()); ++i)
                bytes += creator.getBookSection(cursor.bookInfo(), cursor.getNext(), nullptr).size();
        });
        const double reading = medianOf(runs, [&] {
            const auto sections = db->selectBookSections(bookId, language);
            for (int i = 0; i < g_sections && i < int(sections.size()); ++i)
                db->selectBookPart(sections[size_t(i)]->code, language, false);
        });
        const bool met = rendering <= 100;
        ok = ok && met;
        std::printf("  %-18s book %d (%s): open and write 30 sections %.1f ms (goal 100 ms%s), %lld characters; "
                    "bare reads %.1f ms (%.0f%% of the time)\n",
                    label, bookId, qPrintable(KC::languageToShortString(language)), rendering, met ? "" : ", MISSED",
                    static_cast<long long>(bytes), reading, rendering > 0 ? 100.0 * reading / rendering : 0.0);
    }
    return ok ? 0 : 1;
}
