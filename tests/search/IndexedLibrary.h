#pragma once

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "common/SearchEnd.h"
#include "common/TestMain.h"
#include "core/HandOver.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexWriterThread.h"
#include "search/FTSearchThread.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace kestrova::test {

// The library as the program has it signed in, with its own index: the fixture library with what `more`
// adds, the events hub and the application object registered, and, once index() is through, the program's
// three index writers, one a language, idle over every book there is to index.
// The application object is the test's: the writers follow its sign-in signal "isAuthorizedChanged(bool)"
// by name, so it is a class with that signal, which only a test's own source gets its meta-object for.
class IndexedLibrary
{
public:
    IndexedLibrary(const std::function<void(KestrovaDB &)> &more, std::unique_ptr<QObject> application)
        : m_library(std::make_unique<ThreadLibrary>(more))
        , m_events(std::make_unique<KestrovaEvents>())
        , m_application(std::move(application))
    {
        ApplicationServices::setEvents(m_events.get());
        ApplicationServices::setApplication(m_application.get());
        ApplicationServices::setAuthorized(true);
    }
    ~IndexedLibrary()
    {
        ApplicationServices::setIndexWriters({});
        m_writers.clear();
        ApplicationServices::setApplication(nullptr);
        ApplicationServices::setEvents(nullptr);
        ApplicationServices::setAuthorized(false);
        m_application.reset();
        m_events.reset();
        m_library.reset();
    }
    IndexedLibrary(const IndexedLibrary &) = delete;
    IndexedLibrary &operator=(const IndexedLibrary &) = delete;

    ThreadLibrary &library() { return *m_library; }
    KestrovaEvents &events() { return *m_events; }
    // English, Russian and Sanskrit, as index() registers them.
    std::vector<IndexWriterThread *> writers() const
    {
        std::vector<IndexWriterThread *> writers;
        for (const auto &writer : m_writers)
            writers.push_back(writer.get());
        return writers;
    }

    // Starts the writers and registers them once each has run and no book waits for it; whether that came in
    // time.
    bool index()
    {
        std::vector<std::unique_ptr<QSignalSpy>> activity;
        for (const KestrovaConstants::Language language :
             {KestrovaConstants::English, KestrovaConstants::Russian, KestrovaConstants::Sanskrit}) {
            m_writers.push_back(std::make_unique<IndexWriterThread>(language));
            m_writers.back()->setTiming({10, 10});
            activity.push_back(
                std::make_unique<QSignalSpy>(m_writers.back().get(), &IndexWriterThread::activeChanged));
            m_writers.back()->init();
        }
        const auto idle = [&] {
            for (std::size_t i = 0; i < m_writers.size(); ++i) {
                if (activity[i]->count() < 2 || m_writers[i]->active()
                    || KestrovaDB::getThreadDB()->selectBookForIndexingCount(m_writers[i]->language()) != 0)
                    return false;
            }
            return true;
        };
        // However slow the machine, the writers get through the books; only a writer that does not get through
        // one for five minutes has failed. A run that begins or ends, a book done and rows written are what
        // the writers tell; the longest book of a fixture, indexed under the sanitizers on a busy machine, takes
        // a minute or two, and no writer tells anything while it is on one book.
        const auto progress = [&] {
            QList<qint64> state;
            for (std::size_t i = 0; i < m_writers.size(); ++i) {
                state << activity[i]->count() << m_writers[i]->progress() << m_writers[i]->progressTotal()
                      << KestrovaDB::getThreadDB()->selectBookForIndexingCount(m_writers[i]->language());
            }
            return state;
        };
        for (QList<qint64> before = progress(); !QTest::qWaitFor(idle, 300000); before = progress()) {
            if (progress() == before)
                return false;
        }
        ApplicationServices::setIndexWriters(writers());
        return true;
    }

private:
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<QObject> m_application;
    std::vector<std::unique_ptr<IndexWriterThread>> m_writers;
};

// Gives the book of that language a short name, which a search by name finds it by.
inline void setShortName(KestrovaDB &db, KestrovaConstants::Language language, int bookId, const QString &name)
{
    QSqlQuery info =
        db.query(QStringLiteral("UPDATE BookInfo%1 SET shortName=?, shortNameLC=? WHERE id=?").arg(int(language)));
    info.addBindValue(name);
    info.addBindValue(KestrovaText::normalizeText(language, name));
    info.addBindValue(bookId);
    db.exec(info);
}

// Runs an empty call on the searcher's worker thread and waits for it: whatever the worker posted before, the
// restoring of the cursor included, is posted by then.
inline void drainWorker(FTSearchThread *searcher)
{
    QThread *thread = searcher->findChild<QThread *>(QStringLiteral("SearchThread"));
    if (!thread || !thread->isRunning())
        return;
    auto *context = new QObject;
    context->moveToThread(thread);
    runOnThreadOf(context);
    context->deleteLater();
}

// Keeps the searcher's worker thread inside a call of its own until let go, as a long search would: whatever
// is asked of the searcher meanwhile waits in the worker's queue, and the test knows it has not begun.
class HeldWorker
{
public:
    explicit HeldWorker(FTSearchThread *searcher)
        : m_gates(std::make_shared<Gates>())
    {
        QThread *thread = searcher->findChild<QThread *>(QStringLiteral("SearchThread"));
        if (!thread)
            return;
        m_context = new QObject;
        m_context->moveToThread(thread);
        QMetaObject::invokeMethod(
            m_context,
            HandOver::carried([gates = m_gates] {
                gates->held.release();
                gates->go.acquire();
            }),
            Qt::QueuedConnection);
        // The bound only keeps a broken run from hanging.
        m_isHeld = m_gates->held.tryAcquire(1, 60000);
    }
    ~HeldWorker() { letGo(); }
    HeldWorker(const HeldWorker &) = delete;
    HeldWorker &operator=(const HeldWorker &) = delete;

    bool isHeld() const { return m_isHeld; }
    void letGo()
    {
        if (!m_context)
            return;
        m_gates->go.release();
        m_context->deleteLater();
        m_context = nullptr;
    }

private:
    struct Gates
    {
        QSemaphore held;
        QSemaphore go;
    };
    std::shared_ptr<Gates> m_gates;
    QObject *m_context = nullptr;
    bool m_isHeld = false;
};

} // namespace kestrova::test
