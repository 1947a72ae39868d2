// One installation's favourites sync scheduler in a process of its own, for the test that kills it and starts it
// again:
//   kestrova_favoritessyncdriver <data directory> <device id> <session token> [--now]
// The service is the one at KESTROVA_API_URL. The data directory holds the installation's library file
// (library.db) and, below "home", its platform settings store, where the device id is written before the web
// client reads it, as on the first start of the program. The scheduler (switched on) is told the user is signed
// in; its timer then waits five seconds, or, with --now, the run starts as soon as the timer is seen armed. The
// program exits when that one run ends: 0 when it finished, 1 when it failed.
// Standard output, one line each, flushed at once so that a killed run has told everything it saw:
//   device <the web client's device id>
//   armed <interval of the sync timer in ms>
//   run                               the scheduler made its run
//   applied <signal> <count>          the run announced changes applied from the server
//   waiting / resumed                 the run waits on its restart timer (another device synchronises) / stops
//   finished / error                  the run ended

#include "app/ApplicationIdentity.h"
#include "app/KestrovaAPI.h"
#include "app/Settings.h"
#include "app/Utf8Locale.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "favorites/FavoritesSyncManagerImpl.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    ensureUtf8Locale();
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "--now") == 0)) {
        std::fprintf(stderr, "usage: %s <data directory> <device id> <session token> [--now]\n", argv[0]);
        return 2;
    }
    const QString dataDirectory = QString::fromLocal8Bit(argv[1]);
    const QByteArray deviceId = argv[2];
    const QString token = QString::fromUtf8(argv[3]);
    const bool now = argc == 5;

    // The settings store of this installation, not of whoever started the process.
    const QByteArray home = QDir(dataDirectory).filePath(QStringLiteral("home")).toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(home));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CACHE_HOME", home + "/cache");

    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();

    int code = 3;
    try {
        QSettings().setValue(QStringLiteral("deviceId"), deviceId);
        Settings settings;
        auto db = std::make_shared<KestrovaDB>();
        db->open(QDir(dataDirectory).filePath(QStringLiteral("library.db")), 60000, QStringLiteral("WAL"));
        // Only a power loss can undo a commit the disk was not waited for; a killed process loses nothing it wrote,
        // so the kills test the same either way, without a wait for a busy disk at every commit.
        db->exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        db->init();
        KestrovaAPI api(nullptr);
        say("device " + api.deviceId());
        api.setToken(token);
        FavoriteHelper helper(db, nullptr);
        FavoritesSyncManager manager(&settings, &api, db, &helper, nullptr);
        manager.setEnabled(true);

        // Only the run's own announcements: the user changes nothing here.
        const auto applied = [&manager](const char *signal, size_t count) {
            if (manager.run() && manager.run()->emitChangedSignals())
                say(QByteArray("applied ") + signal + ' ' + QByteArray::number(qulonglong(count)));
        };
        const auto count = [applied](const char *signal) {
            return [applied, signal](const auto &items) { applied(signal, items.size()); };
        };
        QObject::connect(&helper, &FavoriteHelper::favoriteFoldersAdded, &app, count("foldersAdded"));
        QObject::connect(&helper, &FavoriteHelper::favoriteFoldersChanged, &app, count("foldersChanged"));
        QObject::connect(&helper, &FavoriteHelper::favoriteFoldersDeleted, &app, count("foldersDeleted"));
        QObject::connect(&helper, &FavoriteHelper::favoritesAdded, &app, count("favoritesAdded"));
        QObject::connect(&helper, &FavoriteHelper::favoritesChanged, &app, count("favoritesChanged"));
        QObject::connect(&helper, &FavoriteHelper::favoritesDeleted, &app, count("favoritesDeleted"));

        // The run is the scheduler's; it is followed from the moment the scheduler says it has one.
        FavoritesSyncManagerImpl *followed = nullptr;
        const auto follow = [&manager, &followed, &app] {
            FavoritesSyncManagerImpl *run = manager.run();
            if (!run || run == followed)
                return;
            followed = run;
            say("run");
            QObject::connect(run, &FavoritesSyncManagerImpl::syncFinished, &app, [] {
                say("finished");
                QCoreApplication::exit(0);
            });
            QObject::connect(run, &FavoritesSyncManagerImpl::syncError, &app, [] {
                say("error");
                QCoreApplication::exit(1);
            });
            QObject::connect(run, &FavoritesSyncManagerImpl::timerRestartActiveChanged, &app, [run] {
                say(run->timerRestartActive() ? "waiting" : "resumed");
            });
        };
        QObject::connect(&manager, &FavoritesSyncManager::activeChanged, &app, follow);

        manager.setIsAuthorized(true);
        const QTimer *timer = manager.syncTimer();
        say("armed " + QByteArray::number(timer->isActive() ? timer->interval() : -1));
        if (now && timer->isActive())
            QTimer::singleShot(0, &manager, &FavoritesSyncManager::onTimerStartSyncTimeout);
        code = QCoreApplication::exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kestrova_favoritessyncdriver: %s\n", e.what());
        code = 3;
    }
    return code;
}
