#pragma once

#include "libraryservice/LibraryService.h"
#include "libraryservice/ServiceAccounts.h"
#include "update/DatabaseUpdater.h"

#include "SampleLibrary.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace kestrova::bench {

// How a whole library update ended, and how long it took.
struct Update
{
    DatabaseUpdater::Status status = DatabaseUpdater::Invalid;
    QString errorText;
    double seconds = -1;
};

// The whole update into the registered library, as the interface starts it; given up after an hour.
inline Update runUpdate(const QString &token, const QString &level)
{
    constexpr int limitMs = 60 * 60 * 1000;
    Update run;
    DatabaseUpdater updater;
    updater.setAccount(token, level);
    QEventLoop loop;
    QObject::connect(&updater, &DatabaseUpdater::statusChanged, &loop, [&] {
        if (updater.status() >= DatabaseUpdater::Finished)
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    updater.updateBase();
    if (updater.status() < DatabaseUpdater::Finished)
        loop.exec();
    run.seconds = clock.elapsed() / 1000.0;
    run.status = updater.status();
    run.errorText = updater.errorText();
    return run;
}

// The stand-in with the accounts, listening on a free port, serving a library generated for its address (the
// archives carry it) and named to the program by KESTROVA_API_URL; null, with a line on the error stream, when
// the stand-in cannot listen. `seconds` gets the generation's time.
inline std::shared_ptr<const SampleLibrary> serveGeneratedLibrary(LibraryService &service,
                                                                  const ServiceAccounts &accounts,
                                                                  SampleLibraryOptions options, const char *program,
                                                                  double &seconds)
{
    service.setAccounts(accounts);
    if (service.start(0) == 0) {
        std::fprintf(stderr, "%s: the stand-in cannot listen\n", program);
        return nullptr;
    }
    options.baseUrl = service.baseUrl();
    qputenv("KESTROVA_API_URL", service.baseUrl().toUtf8());
    QElapsedTimer clock;
    clock.start();
    auto sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    service.setLibrary(sample);
    seconds = clock.elapsed() / 1000.0;
    return sample;
}

} // namespace kestrova::bench
