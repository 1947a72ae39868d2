// A process that works on the indexes of a library and may be killed by the test that starts it:
//   writer <data directory> <language> <retry ms> [updating]
//                                                   runs the language's full-text writer; prints
//                                                   "progress <n>" per book and "idle" when a run is over
//                                                   and the queue is empty; with "updating" a library
//                                                   update runs all along, so the run does its books and
//                                                   then waits for more, committing nothing
//   wordbyword <data directory> <book id>           writes one committed batch of pairs of the book, prints
//                                                   "indexed" and waits to be killed
// The library is the one the test wrote into the data directory.

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "app/Utf8Locale.h"
#include "core/BookBase.h"
#include "core/BookPart.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/WordByWordDataForIndex.h"
#include "indexing/WordByWordIndex.h"
#include "update/DatabaseUpdater.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace {

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

int runWriter(KestrovaConstants::Language language, int retryMs, bool updating)
{
    std::optional<DatabaseUpdater> update;
    if (updating) {
        update.emplace();
        if (!QMetaObject::invokeMethod(&*update, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::LoadingBooks)))
            return 3;
    }
    IndexWriterThread writer(language);
    writer.setTiming({10, retryMs});
    QObject::connect(&writer, &IndexWriterThread::progressChanged, &writer,
                     [&writer] { say("progress " + QByteArray::number(writer.progress())); });
    // Every run of the test has work queued: done means a run went by and left nothing behind.
    bool ran = false;
    QObject::connect(&writer, &IndexWriterThread::activeChanged, &writer, [&] { ran = true; });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &writer, [&writer, &ran, language] {
        if (ran && !writer.active() && KestrovaDB::getThreadDB()->selectBookForIndexingCount(language) == 0) {
            say("idle");
            QCoreApplication::quit();
        }
    });
    writer.init();
    poll.start(50);
    return QCoreApplication::exec();
}

int writeWordByWord(int bookId)
{
    WordByWordIndex index;
    index.init();
    index.initIndexing();
    auto data = std::make_shared<WordByWordDataForIndex>(KestrovaConstants::Sanskrit);
    data->setBookBase(KestrovaDB::getThreadDB()->selectBookBase(bookId));
    auto part = std::make_shared<BookPart>();
    part->sectionCode = QStringLiteral("st1.1");
    data->append({{part, {{"dharma-kṣetre", "on the field of dharma"}, {"kuru-kṣetre", "on the field of Kuru"}}}});
    index.index({data});
    say("indexed");
    for (;;)
        QThread::sleep(1);
}

} // namespace

int main(int argc, char **argv)
{
    ensureUtf8Locale();
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    KestrovaText::initTextTables();
    Settings settings;
    settings.setValue(QStringLiteral("Locations/Data"), QString::fromLocal8Bit(argv[2]));
    LocationInfo locations(&settings, nullptr);
    ApplicationServices::setLocationInfo(&locations);
    DBThreadMngr manager(std::this_thread::get_id());
    ApplicationServices::setDBThreadMngr(&manager);
    KestrovaEvents events;
    ApplicationServices::setEvents(&events);
    ApplicationServices::setAuthorized(true);

    const QByteArray mode = argv[1];
    if (mode == "writer" && (argc == 5 || (argc == 6 && QByteArray(argv[5]) == "updating")))
        return runWriter(KestrovaConstants::Language(atoi(argv[3])), atoi(argv[4]), argc == 6);
    if (mode == "wordbyword")
        return writeWordByWord(atoi(argv[3]));
    return 2;
}
