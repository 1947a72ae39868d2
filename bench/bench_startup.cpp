// Start-up of a fresh process that restores a saved sign-in: from the process start to the opened library
// (runtimeInitialized) and to the account confirmed by the stand-in service with the demo library
// (startupReady), beside the start of a bare QApplication; and, in one process, the sign-in itself as the login
// page calls it once the service has accepted the account (loginApplication: the library chosen and looked at,
// the runtime opened, the owner checked), signed out again between the runs, and the choice of the library alone,
// where its file is looked at. Medians of several runs, in milliseconds.
//
//   bench_startup [runs] [library]   (default 15 runs; the process starts itself again for each run)
//
// library: "empty" (default), the account's library as the sign-in leaves it; "demo" or "large", the
// stand-in's demo or large library downloaded into it first, so that the start opens a library of that size.

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/LocationInfo.h"
#include "app/KestrovaAPIResult.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/UserObject.h"
#include "app/Utf8Locale.h"
#include "libraryservice/LibraryService.h"
#include "update/DatabaseUpdater.h"

#include "BenchSignIn.h"
#include "SampleLibrary.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// One run: "runtime" and "ready" are printed the moment they happen.
int child(int argc, char **argv, const QByteArray &mode)
{
    if (mode == "bare") {
        QApplication app(argc, argv);
        say("runtime");
        say("ready");
        return 0;
    }
    ensureUtf8Locale();
    ProgramEntry::prepareProcess();
    Settings settings;
    ProgramEntry::prepareGraphics(settings);
    Kestrova app(argc, argv, &settings);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    if (mode == "login")
        return kestrova::bench::signInDemoAccount(app);
    if (mode == "signins") {
        const int runs = argc >= 4 ? std::max(1, atoi(argv[3])) : 15;
        for (int i = 0; i < runs; ++i) {
            if (!kestrova::bench::signInDemoAccountAtService(app))
                return 3;
            // The choice of the account's library alone, which is where the library file is looked at.
            QElapsedTimer clock;
            clock.start();
            LocationInfo(&settings, nullptr).selectLegacyAccountLibrary(app.user()->email());
            say(qPrintable(QStringLiteral("choice %1").arg(clock.nsecsElapsed())));
            clock.start();
            if (!app.loginApplication(false))
                return 4;
            say(qPrintable(QStringLiteral("signin %1").arg(clock.nsecsElapsed())));
            app.logout();
            while (app.runtimeReady() || app.logoutInProgress())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return 0;
    }
    if (mode == "download") {
        // The first download, as the update dialog runs it, on the restored sign-in.
        app.startApplication();
        if (!app.runtimeReady())
            return 4;
        DatabaseUpdater updater;
        updater.updateBase();
        const QDeadlineTimer deadline(600000);
        while (updater.status() < DatabaseUpdater::Finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (updater.status() != DatabaseUpdater::Finished)
            return 5;
        say(qPrintable(QStringLiteral("library %1 bytes").arg(QFileInfo(app.locationInfo()->getDBFilePath()).size())));
        return 0;
    }

    ProgramEntry::startLog(app, settings, QCoreApplication::arguments());
    QObject::connect(&app, &Kestrova::runtimeInitialized, [] { say("runtime"); });
    QObject::connect(&app, &Kestrova::startupReady, &app, [] {
        say("ready");
        QCoreApplication::quit();
    });
    QObject::connect(&app, &Kestrova::startupLoginRequired, &app, [] { QCoreApplication::exit(5); });
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(6); });
    app.acquireProfileLock();
    app.startApplication();
    return QCoreApplication::exec();
}

struct Times
{
    qint64 runtime = -1;
    qint64 ready = -1;
};

// Starts one run and notes when its lines arrive; the stand-in answers in this process's event loop.
Times measure(const QString &mode)
{
    Times times;
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QStringLiteral("--child"), mode});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line == "runtime")
                times.runtime = clock.elapsed();
            else if (line == "ready")
                times.ready = clock.elapsed();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    process.start();
    loop.exec();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "run %s ended with %d\n", qPrintable(mode), process.exitCode());
    return times;
}

struct SignIns
{
    std::vector<qint64> choices; // nanoseconds each
    std::vector<qint64> signIns;
};

// The sign-ins of one process.
SignIns measureSignIns(int runs)
{
    SignIns times;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("signin "))
                times.signIns.push_back(line.mid(7).toLongLong());
            else if (line.startsWith("choice "))
                times.choices.push_back(line.mid(7).toLongLong());
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), QStringLiteral("signins"), QString::number(runs)});
    loop.exec();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "sign-ins ended with %d\n", process.exitCode());
    return times;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, argv[2]);

    // The runs share a private home with this process: settings, data and the saved sign-in.
    QTemporaryDir home;
    const QByteArray root = home.path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_RUNTIME_DIR", root);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 15;
    const QByteArray library = argc >= 3 ? QByteArray(argv[2]) : QByteArrayLiteral("empty");
    if (library != "empty" && library != "demo" && library != "large") {
        std::fprintf(stderr, "library: empty, demo or large\n");
        return 2;
    }

    SampleLibraryOptions options;
    options.size = library == "large" ? SampleLibraryOptions::Size::Large : SampleLibraryOptions::Size::Demo;
    LibraryService service;
    service.setAccounts(ServiceAccounts::demo());
    service.setLibrary(std::make_shared<const SampleLibrary>(SampleLibrary::generate(options)));
    if (service.start(0) == 0)
        return 1;
    qputenv("KESTROVA_API_URL", service.baseUrl().toUtf8());

    QProcess login;
    login.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    login.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("login")});
    QEventLoop loop;
    QObject::connect(&login, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (login.exitCode() != 0) {
        std::fprintf(stderr, "sign-in failed: %d\n", login.exitCode());
        return 1;
    }
    if (library != "empty") {
        QProcess download;
        download.setProcessChannelMode(QProcess::ForwardedChannels);
        download.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("download")});
        QObject::connect(&download, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (download.exitCode() != 0) {
            std::fprintf(stderr, "download failed: %d\n", download.exitCode());
            return 1;
        }
    }

    std::vector<qint64> bare;
    std::vector<qint64> runtime;
    std::vector<qint64> ready;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(measure(QStringLiteral("bare")).ready);
        const Times restored = measure(QStringLiteral("restore"));
        runtime.push_back(restored.runtime);
        ready.push_back(restored.ready);
    }
    // Last: signing out takes the saved sign-in the restored starts need.
    const SignIns signIns = measureSignIns(runs);
    std::printf("median of %d runs (ms), library %s\n", runs, library.constData());
    std::printf("  bare QApplication           %6lld\n", static_cast<long long>(median(bare)));
    std::printf("  restored: runtimeInitialized %6lld\n", static_cast<long long>(median(runtime)));
    std::printf("  restored: startupReady       %6lld   (goal <= 1000)\n", static_cast<long long>(median(ready)));
    std::printf("  sign-in (loginApplication)   %9.2f\n", double(median(signIns.signIns)) / 1e6);
    std::printf("  the library's choice alone   %9.2f\n", double(median(signIns.choices)) / 1e6);
    return 0;
}
