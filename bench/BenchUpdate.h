#pragma once

#include "update/DatabaseUpdater.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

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

} // namespace kestrova::bench
