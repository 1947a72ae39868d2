// One library update in a process of its own, for the test that kills it and starts it again:
//   kestrova_updatechild <data directory> <service base URL> <token> <subscription level> [<status> <progress>]
// It sets up what the application gives an update (the library, created when absent, the thread
// connections, the word-by-word and glossary indexes, the events hub), runs one full update through the
// facade and exits with 0 when it ends Finished, 1 when it ends otherwise.
// With a status and a progress, it stops itself (SIGSTOP) once it has told a state past that status, or inside
// it with at least that progress (0: at once): a phase too short to meet from outside is met there, and the run
// cannot end by itself before the test kills it. The line that tells a new status does not count as inside
// it, unless the progress is 0: its progress is still that of the phase before.
// Standard output, one line each, flushed at once so that a killed run has told everything it saw:
//   library <path of the library file>
//   wordbyword <directory of the word-by-word index>
//   glossaries <directory of the glossary index>
//   status <status> progress <progress> total <total>   at the start and at every change of any of them

#include "app/ApplicationIdentity.h"
#include "app/Utf8Locale.h"
#include "core/KestrovaText.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/WordByWordIndex.h"
#include "update/DatabaseUpdater.h"

#include "SampleAccountLibrary.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void sayState(const DatabaseUpdater &updater)
{
    say(QByteArrayLiteral("status ") + QByteArray::number(int(updater.status())) + " progress "
        + QByteArray::number(updater.progress()) + " total " + QByteArray::number(updater.progressTotal()));
}

} // namespace

int main(int argc, char **argv)
{
    ensureUtf8Locale();
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    if (argc != 5 && argc != 7)
        return 2;
    const int stopStatus = argc == 7 ? std::atoi(argv[5]) : -1;
    const int stopProgress = argc == 7 ? std::atoi(argv[6]) : 0;
    const QString dataDirectory = QString::fromLocal8Bit(argv[1]);
    qputenv("KESTROVA_API_URL", argv[2]);
    const QString token = QString::fromUtf8(argv[3]);
    const QString level = QString::fromUtf8(argv[4]);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();

    int code = 3;
    try {
        SampleAccountLibrary account(dataDirectory);
        say("library " + account.dbFilePath().toUtf8());
        say("wordbyword " + WordByWordIndex::getIndexDir().toUtf8());
        say("glossaries " + GlossaryIndex::getIndexDir().toUtf8());

        {
            DatabaseUpdater updater;
            updater.setAccount(token, level);
            // A saved state that follows the downloads closely, so that a kill finds both books written
            // and still listed and books written and no longer listed.
            DatabaseUpdaterTiming timing;
            timing.saveStatusMs = 500;
            updater.setTiming(timing);
            int toldStatus = int(updater.status());
            const auto report = [&updater, &toldStatus, stopStatus, stopProgress] {
                sayState(updater);
                const int status = int(updater.status());
                const bool statusLine = status != toldStatus;
                toldStatus = status;
                const bool inside = status == stopStatus
                                    && (stopProgress == 0 || (!statusLine && updater.progress() >= stopProgress));
                if (stopStatus >= 0 && (status > stopStatus || inside))
                    std::raise(SIGSTOP);
            };
            QObject::connect(&updater, &DatabaseUpdater::progressChanged, &app, report);
            QObject::connect(&updater, &DatabaseUpdater::progressTotalChanged, &app, report);
            QObject::connect(&updater, &DatabaseUpdater::statusChanged, &app, [&updater, report] {
                report();
                if (updater.status() >= DatabaseUpdater::Finished)
                    QCoreApplication::exit(updater.status() == DatabaseUpdater::Finished ? 0 : 1);
            });
            sayState(updater);
            QTimer::singleShot(0, &updater, &DatabaseUpdater::updateBase);
            code = QCoreApplication::exec();
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kestrova_updatechild: %s\n", e.what());
        code = 3;
    }
    return code;
}
