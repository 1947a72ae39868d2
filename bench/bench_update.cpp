// The first full library update of a signed-in account, as the interface runs it: the DatabaseUpdater
// facade with the service's own timing, against the stand-in service in this process, into a fresh data
// directory.
//
//   bench_update [tiny|demo|large] [books] [seed]      (default large with its own 300 books, seed 1)
//
// e.g. "bench_update demo 1200" for 1,200 demo-sized books. The library is generated into memory before
// any clock runs. Then, one after the other:
//   - import: every archive through the book saver into a library of its own, then the final write and
//     completeUpdate, as bench_import times it;
//   - serving: every archive fetched from the stand-in with 8 requests in flight on one network manager
//     on a thread of its own, as the update's book transport sends them (Qt opens at most 6 connections
//     to one host per manager, so the same holds for both);
//   - the update, each phase timed from the facade's status changes.
// The update cannot be faster than the longest of three bounds: the client's request window (500 requests
// a minute, so every full 500 requests of the update, the catalogues and lists among them, wait out a
// minute), the stand-in's serving and the import; the glossaries and the final phase come after the books.
// The ceiling is that longest bound plus the update's own glossaries and final phase, and the update
// meets it when it takes at most 1.15 times as long. MB are 10^6 bytes of downloaded archives.

// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "app/ApplicationServices.h"
#include "app/DeviceId.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/WordByWordIndex.h"
#include "libraryservice/LibraryService.h"
#include "update/DatabaseBooksSaver.h"
#include "update/DatabaseUpdater.h"

#include "BenchImport.h"
#include "BenchSignIn.h"
#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <quazip/quazip.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int g_inFlight = 8;
constexpr int g_requestsPerWindow = 500;
constexpr int g_windowMs = 60000;
// The client lets a request through while fewer than 500 went in the last minute. Before the books it sends
// the four catalogues and the two book lists (the glossaries go past its count), so with N books the
// (k × 500 + 1)-th of the N + 6 requests waits for the k-th minute: floor((N + 5) / 500) minutes in all.
constexpr int g_requestsBeforeBooks = 6;
constexpr double g_goal = 1.15;
// An update that takes longer has gone wrong.
constexpr int g_updateLimitMs = 60 * 60 * 1000;

using namespace kestrova::bench;

double seconds(qint64 ms)
{
    return ms / 1000.0;
}

using Library = SampleAccountLibrary;

struct Serving
{
    qint64 ms = 0;
    qint64 bytes = 0;
    int failures = 0;
};

// Every archive, 8 requests in flight, read whole on arrival; the stand-in answers on this thread meanwhile.
Serving serveAll(const QString &baseUrl, const QByteArray &token, const std::vector<Archive> &archives)
{
    Serving serving;
    const QByteArray deviceId = DeviceId::get();
    QThread *thread = QThread::create([&] {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QEventLoop loop;
        size_t next = 0;
        int running = 0;
        std::function<void()> sendMore;
        sendMore = [&] {
            while (running < g_inFlight && next < archives.size()) {
                const Archive &archive = archives[next++];
                QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/books/download/%1").arg(archive.bookId)));
                request.setRawHeader("accept", KestrovaAPI::applicationJson);
                request.setRawHeader("device-id", deviceId);
                request.setRawHeader("Api-Authorization", token);
                QNetworkReply *reply = manager.get(request);
                ++running;
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, expected = archive.bytes.size()] {
                    --running;
                    const QByteArray body = reply->readAll();
                    if (reply->error() != QNetworkReply::NoError || body.size() != expected)
                        ++serving.failures;
                    serving.bytes += body.size();
                    reply->deleteLater();
                    if (next >= archives.size() && running == 0)
                        loop.quit();
                    else
                        sendMore();
                });
            }
        };
        QElapsedTimer clock;
        clock.start();
        sendMore();
        if (!archives.empty())
            loop.exec();
        serving.ms = clock.elapsed();
    });
    QEventLoop wait;
    QObject::connect(thread, &QThread::finished, &wait, &QEventLoop::quit);
    thread->start();
    wait.exec();
    thread->wait();
    delete thread;
    return serving;
}


struct UpdateRun
{
    DatabaseUpdater::Status status = DatabaseUpdater::Invalid;
    QString errorText;
    qint64 totalMs = 0;
    // Status -> when the facade first reported it, from the start.
    std::map<int, qint64> entered;
    int books = 0;
};

UpdateRun runUpdate(const QString &dataDir, const QString &token, const QString &level)
{
    UpdateRun run;
    Library library(dataDir);
    {
        DatabaseUpdater updater;
        updater.setAccount(token, level);
        QElapsedTimer clock;
        QEventLoop loop;
        QObject::connect(&updater, &DatabaseUpdater::statusChanged, &loop, [&] {
            const int status = updater.status();
            run.entered.try_emplace(status, clock.elapsed());
            if (status >= DatabaseUpdater::Finished)
                loop.quit();
        });
        QTimer::singleShot(g_updateLimitMs, &loop, &QEventLoop::quit);
        clock.start();
        updater.updateBase();
        loop.exec();
        run.totalMs = clock.elapsed();
        run.status = updater.status();
        run.errorText = updater.errorText();
        if (run.status == DatabaseUpdater::Finished)
            run.entered.try_emplace(DatabaseUpdater::Finished, run.totalMs);
    }
    run.books = int(library.db()->selectBookBaseIdsMap().size());
    return run;
}

// From the phase's first report to the next phase's (or the end); 0 for a phase never reported.
qint64 phaseMs(const UpdateRun &run, DatabaseUpdater::Status phase)
{
    const auto it = run.entered.find(phase);
    if (it == run.entered.end())
        return 0;
    const auto next = std::next(it);
    return (next == run.entered.end() ? run.totalMs : next->second) - it->second;
}

} // namespace

int main(int argc, char **argv)
{
    usePrivateHome();
    QCoreApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // The update, the saver and the stand-in log every step; the table is what this program is for.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    KestrovaText::initTextTables();

    const QStringList arguments = QCoreApplication::arguments();
    const auto size = SampleLibraryOptions::sizeFromName(arguments.value(1, QStringLiteral("large")));
    bool numbers = true;
    const int books = arguments.size() > 2 ? arguments.value(2).toInt(&numbers) : 0;
    const uint seed = arguments.size() > 3 ? arguments.value(3).toUInt(&numbers) : 1;
    if (!size || !numbers || books < 0) {
        std::fprintf(stderr, "usage: bench_update [tiny|demo|large] [books] [seed]\n");
        return 2;
    }

    SampleLibraryOptions options;
    options.size = *size;
    options.books = books;
    options.seed = seed;
    const ServiceAccounts accounts = ServiceAccounts::demo();
    const ServiceAccount *account = accounts.demoAccount();
    // The stand-in's port must be known before the archives are made: they carry its address.
    LibraryService service;
    service.setAccounts(accounts);
    if (service.start(0) == 0) {
        std::fprintf(stderr, "bench_update: the stand-in cannot listen\n");
        return 1;
    }
    options.baseUrl = service.baseUrl();
    qputenv("KESTROVA_API_URL", service.baseUrl().toUtf8());

    QElapsedTimer preparing;
    preparing.start();
    auto sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    service.setLibrary(sample);
    std::vector<Archive> archives;
    qint64 zipped = 0;
    for (const SampleBook &book : sample->books()) {
        if (!SampleLibrary::isOffered(book, account->subscribeLevel))
            continue;
        archives.push_back({book.id, sample->bookArchive(book.id)});
        zipped += archives.back().bytes.size();
    }
    std::sort(archives.begin(), archives.end(), [](const Archive &a, const Archive &b) { return a.bookId < b.bookId; });
    const int count = int(archives.size());
    say(QStringLiteral("bench_update: sample library \"%1\" (seed %2), %3 books offered to the demo account, %4 MB "
                       "of archives, prepared in %5 s (not timed); %6 logical processors")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(count)
            .arg(fixed(zipped / 1e6, 1))
            .arg(fixed(seconds(preparing.elapsed()), 1))
            .arg(QThread::idealThreadCount()));

    const ScratchDir dirs;
    try {
        const qint64 importMs = importAll(dirs.folder(QStringLiteral("import")), archives);
        say(QStringLiteral("import alone   %1 s").arg(fixed(seconds(importMs), 2)));

        const QString token = kestrova::bench::signInOverHttp(service.baseUrl(), *account);
        if (token.isEmpty()) {
            std::fprintf(stderr, "bench_update: the demo account could not sign in\n");
            return 1;
        }
        const Serving serving = serveAll(service.baseUrl(), token.toUtf8(), archives);
        say(QStringLiteral("serving        %1 s at %2 in flight (%3 MB)%4")
                .arg(fixed(seconds(serving.ms), 2))
                .arg(g_inFlight)
                .arg(fixed(serving.bytes / 1e6, 1))
                .arg(serving.failures ? QStringLiteral(", %1 failed").arg(serving.failures) : QString()));

        const UpdateRun run = runUpdate(dirs.folder(QStringLiteral("update")), token, account->subscribeLevel);
        if (run.status != DatabaseUpdater::Finished || run.books != count) {
            std::fprintf(stderr, "bench_update: the update ended with status %d and %d of %d books: %s\n",
                         int(run.status), run.books, count, qUtf8Printable(run.errorText));
            return 1;
        }
        if (!run.errorText.isEmpty())
            say(QStringLiteral("note: the update finished with the message \"%1\"").arg(run.errorText));

        const qint64 catalogs = phaseMs(run, DatabaseUpdater::LoadingCatalogs);
        const qint64 loading = phaseMs(run, DatabaseUpdater::LoadingBooks);
        const qint64 glossaries =
            phaseMs(run, DatabaseUpdater::LoadingGlossaries) + phaseMs(run, DatabaseUpdater::InstallGlossaries);
        const qint64 finalMs = phaseMs(run, DatabaseUpdater::FinalAction);
        const double booksSeconds = std::max(0.001, seconds(loading));
        say(QStringLiteral("update         %1 books   %2 MB   %3 archives/s over the books phase")
                .arg(count)
                .arg(fixed(zipped / 1e6, 1))
                .arg(fixed(count / booksSeconds, 1)));
        const std::pair<const char *, DatabaseUpdater::Status> phases[] = {
            {"catalogues", DatabaseUpdater::LoadingCatalogs},
            {"books", DatabaseUpdater::LoadingBooks},
            {"glossaries", DatabaseUpdater::LoadingGlossaries},
            {"install glossaries", DatabaseUpdater::InstallGlossaries},
            {"final", DatabaseUpdater::FinalAction},
        };
        for (const auto &[name, phase] : phases)
            say(QStringLiteral("  %1 %2 s").arg(QString::fromLatin1(name).leftJustified(20), fixed(seconds(phaseMs(run, phase)), 2)));
        say(QStringLiteral("  %1 %2 s").arg(QStringLiteral("total").leftJustified(20), fixed(seconds(run.totalMs), 2)));

        const qint64 windowMs =
            qint64(g_windowMs) * ((count + g_requestsBeforeBooks - 1) / g_requestsPerWindow);
        const qint64 bound = std::max({windowMs, serving.ms, importMs});
        const qint64 ceiling = bound + glossaries + finalMs;
        const double ratio = double(run.totalMs) / double(std::max<qint64>(1, ceiling));
        say(QStringLiteral("ceiling        %1 s = max(request window %2 s, serving %3 s, import %4 s) + glossaries "
                           "%5 s + final %6 s")
                .arg(fixed(seconds(ceiling), 2), fixed(seconds(windowMs), 2), fixed(seconds(serving.ms), 2),
                     fixed(seconds(importMs), 2), fixed(seconds(glossaries), 2), fixed(seconds(finalMs), 2)));
        say(QStringLiteral("total/ceiling  %1   %2 (goal <= %3); catalogues %4 s outside the ceiling")
                .arg(fixed(ratio, 3), ratio <= g_goal ? QStringLiteral("meets") : QStringLiteral("MISSES"),
                     fixed(g_goal, 2), fixed(seconds(catalogs), 2)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_update: %s\n", e.what());
        return 1;
    }
    return 0;
}
