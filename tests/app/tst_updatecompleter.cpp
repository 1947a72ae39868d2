/*
 * Drives UpdateCompleter against a small library database and checks when its steps are due, what
 * a run changes and stores, and how its end or failure is reported. init() sets up a log watch,
 * the library, the events hub, an error receiver and the second thread; cleanup() takes them down
 * in an order that lets the thread go before the things it works with. Tests spoil or empty the
 * library, store a step number and start a completer, then read the database, the log, the
 * collected errors and the cursor. Where timing matters, the log watch holds the run at a chosen
 * line.
 */
#include "common/LogWatch.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "database/KestrovaDB.h"
#include "platform/UpdateCompleter.h"
#include "platform/UpdateCompleterImpl.h"
#include "update/DatabaseUpdater.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::LogWatch;
using kestrova::test::RegisteredSecondThread;

namespace {

const QString g_key = QStringLiteral("UpdateCompleterVersion");
// The fixed start of the message the user sees. run() checks for it and cuts it off to get at the
// failure's own text.
const QString g_errorStart = QStringLiteral("Произошла ошибка при завершении обновлении базы.\n"
                                            "При следующем запуске программы будет предпринята повторная попытка.\n"
                                            "Текст ошибки: ");
// Written over the stored normal forms, so any row still holding it afterwards was not repaired.
const QString g_spoiled = QStringLiteral("spoiled");

// What the settings table holds under the key: absent, or the stored text.
QString storedText(KestrovaDB &db)
{
    // An invalid default lets a missing key be told apart from one that holds an empty text.
    const QVariant value = db.getSettingsValue(g_key, QVariant());
    return value.isNull() ? QStringLiteral("<absent>") : value.toString();
}

} // namespace

// The post-update steps over the hand-made library on the program's second thread, with the application's
// events hub and error receiver standing in.
class TestUpdateCompleter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void isNeed_data();
    void isNeed();
    void preparedLibraryNeedsNothing();
    void run_data();
    void run();
    void waitsWhileALibraryUpdateRuns();
    void secondStartIsRefused();
    void busyCursorOnlyWhenNoneIsUp_data();
    void busyCursorOnlyWhenNoneIsUp();
    void completerGoingFirstLeavesTheRunToFinish();

private:
    // Looked up at each use and not kept in a member, so the fixture holds no database handle of
    // its own when cleanup() drops the library.
    std::shared_ptr<KestrovaDB> db() const { return KestrovaDB::getThreadDB(); }
    void store(const QVariant &value);
    void empty();
    void spoil();
    bool repaired();

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<RegisteredSecondThread> m_second;
    // The messages passed to the error receiver since init(), in order of arrival.
    QStringList m_errors;
};

void TestUpdateCompleter::init()
{
    // The watch comes first, so what is logged while the rest is set up is already seen.
    m_log = std::make_unique<LogWatch>();
    m_library = std::make_unique<ThreadLibrary>();
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());
    m_errors.clear();
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
    // Started last, when the library, the events hub and the error receiver are all in place for
    // the code that runs on it.
    m_second = std::make_unique<RegisteredSecondThread>();
    QVERIFY(m_second->started());
}

void TestUpdateCompleter::cleanup()
{
    // This calls LogWatch's own reset() on the object; the pointer itself is released further
    // down, after the thread and the library are gone.
    m_log->reset();
    // The thread must end before the receiver, the hub and the library go, because a run still
    // under way could use them.
    m_second.reset();
    ApplicationServices::setErrorReceiver(nullptr);
    // Unregistered before it is deleted, so ApplicationServices never holds a pointer to a
    // destroyed hub.
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    m_library.reset();
    m_log.reset();
    // Override cursors form a stack, so one restore may not be enough. A test that failed halfway
    // can leave some behind, and they would disturb the cursor checks of the next.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TestUpdateCompleter::store(const QVariant &value)
{
    // An invalid value stands for "no such key" and deletes the row; writing an empty value
    // instead would be a different case.
    if (value.isValid())
        db()->setSettingsValue(g_key, value);
    else
        db()->exec(QStringLiteral("DELETE FROM Settings WHERE key='%1'").arg(g_key));
}

// A library that never got any data: none of the tables that tell it holds one.
void TestUpdateCompleter::empty()
{
    for (const char *table : {"BookBase", "Persons", "Publishers", "Categories"})
        db()->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    QVERIFY(db()->isEmpty());
}

// Normal forms as an older program wrote them, which the catalogue searches no longer match.
void TestUpdateCompleter::spoil()
{
    // Rows without a name are left alone, so the spoiled ones are exactly those with a text from
    // which the normal form can be made again.
    db()->exec(QStringLiteral("UPDATE Categories SET nameLC_ru='%1' WHERE name_ru IS NOT NULL").arg(g_spoiled));
    db()->exec(QStringLiteral("UPDATE BookSections2 SET nameLC='%1' WHERE name IS NOT NULL").arg(g_spoiled));
}

bool TestUpdateCompleter::repaired()
{
    // Adds up the spoiled rows of both tables in one query; a single one left means the repair is
    // incomplete.
    QSqlQuery left = db()->exec(QStringLiteral("SELECT (SELECT count(*) FROM Categories WHERE nameLC_ru='%1') + "
                                               "(SELECT count(*) FROM BookSections2 WHERE nameLC='%1')")
                                    .arg(g_spoiled));
    if (!left.next() || left.value(0).toInt() != 0)
        return false;
    // The absence of the marker is not enough, since a step that merely blanked the column would
    // pass. One known category must hold the normal form computed from its own name.
    QSqlQuery category = db()->exec(QStringLiteral("SELECT name_ru, nameLC_ru FROM Categories WHERE id=%1")
                                        .arg(LibraryFixture::g_scriptures));
    return category.next()
           && category.value(1).toString() == KestrovaText::normalizeText(KC::Russian, category.value(0).toString());
}

void TestUpdateCompleter::isNeed_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no value
    QTest::addColumn<bool>("emptyLibrary");
    QTest::addColumn<bool>("needed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("warning"); // empty: none

    const QVariant absent;
    // The only row where the check itself writes: the key goes from absent to 1, so a library
    // filled later does not look like an old one.
    QTest::newRow("empty library at first start") << absent << true << false << "1" << "";
    // Asking must not store anything here; the number appears only once the steps have run.
    QTest::newRow("library without the value") << absent << false << true << "<absent>" << "";
    QTest::newRow("step 1 applied") << QVariant(1) << false << false << "1" << "";
    QTest::newRow("a later step applied") << QVariant(7) << false << false << "7" << "";
    // 4294967295 is 2^32 - 1, the last value an unsigned 32-bit number can hold. It still reads as
    // a step number, while the row with 4294967296 is one too far and gives a warning.
    QTest::newRow("largest number") << QVariant(qulonglong(4294967295u)) << false << false << "4294967295" << "";
    QTest::newRow("text that is no number")
        << QVariant(QStringLiteral("abc")) << false << false << "abc"
        << "UpdateCompleter::isNeed: UpdateCompleterVersion is not a step number: \"abc\"";
    QTest::newRow("negative number") << QVariant(-1) << false << false << "-1"
                                     << "UpdateCompleter::isNeed: UpdateCompleterVersion is not a step number";
    QTest::newRow("beyond the unsigned range") << QVariant(qlonglong(4294967296)) << false << false << "4294967296"
                                               << "UpdateCompleter::isNeed: UpdateCompleterVersion is not";
}

// Whether the steps are due is decided from the stored number and whether the library holds data; an empty
// library is marked done at once, and a value it cannot read counts as no need.
void TestUpdateCompleter::isNeed()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, emptyLibrary);
    QFETCH(bool, needed);
    QFETCH(QString, after);
    QFETCH(QString, warning);

    if (emptyLibrary)
        empty();
    store(stored);
    QCOMPARE(UpdateCompleter::isNeed(db()), needed);
    // Read after the call on purpose, since isNeed() may have changed the value.
    QCOMPARE(storedText(*db()), after);
    QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("UpdateCompleter: First start")), emptyLibrary ? 1 : 0);
    if (!warning.isEmpty())
        QCOMPARE(m_log->count(QtWarningMsg, warning), 1);
    // Counts by the common start of the warnings, so a second one with another wording would be
    // noticed too.
    QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("UpdateCompleter::isNeed")), warning.isEmpty() ? 0 : 1);
}

// A prepared library is never written: nothing is due and nothing is stored, whatever it holds.
void TestUpdateCompleter::preparedLibraryNeedsNothing()
{
    QTemporaryDir prepared;
    QVERIFY(QFile::copy(m_library->path(), prepared.path() + QStringLiteral("/Kestrova.db")));
    // Together with the copied database these folders make up the directory that is selected as a
    // prepared library below.
    for (const char *name : {"Index_1", "Index_2", "Index_3", "Index2", "Index3"})
        QVERIFY(QDir(prepared.path()).mkdir(QLatin1String(name)));
    Settings settings;
    LocationInfo locations(&settings, nullptr);
    // The canonical path has symbolic links resolved, which matters where the temporary folder is
    // reached through one.
    locations.selectPreparedLibraryDirectory(QDir(prepared.path()).canonicalPath());
    LocationInfo *registered = ApplicationServices::locationInfo();
    ApplicationServices::setLocationInfo(&locations);
    // With data in the library and no number stored the steps would normally be due, so a "no" can
    // come only from the prepared mode.
    store(QVariant());
    const bool needed = UpdateCompleter::isNeed(db());
    // The former object is put back before the first check: a failing QVERIFY returns at once and
    // would leave a pointer to the local object registered.
    ApplicationServices::setLocationInfo(registered);

    QVERIFY(!needed);
    QCOMPARE(storedText(*db()), QStringLiteral("<absent>"));
    // The same library outside that mode still lacks its steps.
    QVERIFY(UpdateCompleter::isNeed(db()));
}

void TestUpdateCompleter::run_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no value
    QTest::addColumn<bool>("emptyLibrary");
    QTest::addColumn<bool>("failingStep");
    QTest::addColumn<QStringList>("lines"); // each logged once
    QTest::addColumn<bool>("stepRan");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("error"); // the failure's own text; empty: none

    const QVariant absent;
    // With no number stored the run begins at step 1 of 1, repairs the texts and records 1.
    QTest::newRow("old library")
        << absent << false << false
        << QStringList{"UpdateCompleterImpl: First start on old database", "UpdateCompleter: Processing 1/1",
                       "UpdateCompleterImpl: finished"}
        << true << "1" << "";
    // The run begins at 2, past the single step, so nothing is repaired, yet it ends normally and
    // stores 1.
    QTest::newRow("empty library") << absent << true << false
                                   << QStringList{"UpdateCompleterImpl: ERROR 0x84561478",
                                                  "UpdateCompleter: Processing 2/1", "UpdateCompleterImpl: finished"}
                                   << false << "1" << "";
    // The run goes on from the number after the stored one, 3 + 1 = 4. That is past the last step
    // too, so no repair takes place and 1 is stored at the end.
    QTest::newRow("from a recorded step")
        << QVariant(3) << false << false
        << QStringList{"UpdateCompleterImpl: Update from 3 to 4", "UpdateCompleter: Processing 4/1",
                       "UpdateCompleterImpl: finished"}
        << false << "1" << "";
    // Adding 1 to 4294967295 wraps round to 0 in unsigned 32-bit arithmetic. The run reports this
    // as an error and leaves the stored number as it was.
    QTest::newRow("no step after the largest number")
        << QVariant(qulonglong(4294967295u)) << false << false
        << QStringList{"UpdateCompleterImpl: Update from 4294967295 to 0",
                       "UpdateCompleterImpl: Error: ERROR 0x54259632"}
        << false << "4294967295" << "ERROR 0x54259632";
    // The step is entered but the database refuses its update. The key stays absent, so the steps
    // remain due at the next start.
    QTest::newRow("failing step") << absent << false << true
                                  << QStringList{"UpdateCompleter: Processing 1/1", "UpdateCompleterImpl: Error: ",
                                                 "UpdateCompleter: Error: "}
                                  << false << "<absent>" << "repair refused";
    QTest::newRow("unreadable number") << QVariant(QStringLiteral("x1")) << false << false
                                       << QStringList{"UpdateCompleterImpl: Error: UpdateCompleterVersion is not"}
                                       << false << "x1" << "UpdateCompleterVersion is not a step number: \"x1\"";
}

// One run on the second thread: which steps it takes, what it stores, and how a failure reaches the user.
// Every run ends with finished(), once.
void TestUpdateCompleter::run()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, emptyLibrary);
    QFETCH(bool, failingStep);
    QFETCH(QStringList, lines);
    QFETCH(bool, stepRan);
    QFETCH(QString, after);
    QFETCH(QString, error);

    if (emptyLibrary)
        empty();
    else
        spoil();
    store(stored);
    // The trigger has to come after spoil(), which updates Categories itself and would be refused
    // as well.
    if (failingStep) {
        db()->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Categories BEGIN "
                                  "SELECT RAISE(ABORT, 'repair refused'); END"));
    }

    UpdateCompleter completer;
    QSignalSpy finished(&completer, &UpdateCompleter::finished);
    completer.start();
    // The run counts as started when start() returns, before this thread has handled any event.
    QVERIFY(completer.isRunning());
    // Waiting this way keeps the event loop turning, so signals sent over from the second thread
    // can arrive.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!completer.isRunning());

    for (const QString &line : lines)
        QVERIFY2(m_log->count(line) == 1, qPrintable(line));
    // Spelled as the program logs it. The line also appears when the step fails, as it is written
    // before the update is refused.
    QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("fixNormalixedTexts")), stepRan || failingStep ? 1 : 0);
    // repaired() looks up a category that empty() has deleted, so it can tell nothing about an
    // empty library.
    if (!emptyLibrary)
        QCOMPARE(repaired(), stepRan);
    QCOMPARE(storedText(*db()), after);
    if (error.isEmpty()) {
        QCOMPARE(m_errors, QStringList());
        // The count tells upper from lower case: the empty library logs a line with "ERROR", which
        // must not be counted here.
        QCOMPARE(m_log->count(QStringLiteral("Error")), 0);
    } else {
        // The user reads the failure's own text, unchanged, after the fixed lines.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().startsWith(g_errorStart), qPrintable(m_errors.first()));
        const QString failure = m_errors.first().mid(g_errorStart.size());
        // The database may put words of its own in front of the trigger's text, so for the failing
        // step it is enough that the text occurs somewhere.
        QVERIFY2(failure.startsWith(error) || (failingStep && failure.contains(error)), qPrintable(failure));
        // The same text must stand in the worker's log line and in the completer's, which shows
        // that it was passed on without change.
        QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("UpdateCompleterImpl: Error: ") + failure), 1);
        QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("UpdateCompleter: Error: ") + failure), 1);
    }
    QVERIFY(!QGuiApplication::overrideCursor());
    // Nothing comes after the end.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

// A library update changes what the steps work on: the run waits for it and starts when it is no longer
// active, not at a change between two of its phases.
void TestUpdateCompleter::waitsWhileALibraryUpdateRuns()
{
    spoil();
    store(QVariant());
    DatabaseUpdater update;
    // The status handler is called by name through the meta-object system, which puts the updater
    // into a running state without a real update. Both sides live on this thread, so the call has
    // taken effect when it returns.
    QVERIFY(QMetaObject::invokeMethod(&update, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::LoadingBooks)));
    QVERIFY(DatabaseUpdater::isUpdateInProcess());

    UpdateCompleter completer;
    QSignalSpy finished(&completer, &UpdateCompleter::finished);
    completer.start();
    QCOMPARE(m_log->count(QtCriticalMsg, QStringLiteral("UpdateCompleter: DatabaseUpdater is active")), 1);
    QVERIFY(completer.isStartRequested());
    QVERIFY(!completer.isRunning());
    // Waiting is not working: the busy cursor must not show before the run has begun.
    QVERIFY(!QGuiApplication::overrideCursor());

    QVERIFY(QMetaObject::invokeMethod(&update, "handleStatusChanged",
                                      Q_ARG(int, DatabaseUpdater::LoadingGlossaries)));
    QVERIFY(completer.isStartRequested());

    // The expected warning has to be announced before the call that causes it.
    QTest::ignoreMessage(QtWarningMsg, "DatabaseUpdater: Failed");
    // A failed update is over just as a successful one is, so this status must release the waiting
    // run.
    QVERIFY(QMetaObject::invokeMethod(&update, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::Failed)));
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!completer.isStartRequested());
    // Still 1: the change between phases did not lead to another attempt that was turned away.
    QCOMPARE(m_log->count(QtCriticalMsg, QStringLiteral("UpdateCompleter: DatabaseUpdater is active")), 1);
    QVERIFY(repaired());
    QCOMPARE(storedText(*db()), QStringLiteral("1"));
}

// start() is called once; a second call while its worker exists changes nothing.
void TestUpdateCompleter::secondStartIsRefused()
{
    spoil();
    store(QVariant());
    // Set before start(), so the worker cannot pass the line unnoticed. While it is held there,
    // the second start() is sure to meet a run in progress.
    m_log->holdAt(QStringLiteral("UpdateCompleter: Processing"));
    UpdateCompleter completer;
    QSignalSpy finished(&completer, &UpdateCompleter::finished);
    completer.start();
    QVERIFY(m_log->waitHeld());
    completer.start();
    QCOMPARE(m_log->count(QtCriticalMsg, QStringLiteral("ERROR 0x54256987")), 1);
    // The refused call is dropped and not kept for later; otherwise a second run would follow the
    // first.
    QVERIFY(!completer.isStartRequested());
    m_log->open();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("fixNormalixedTexts")), 1);
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
}

void TestUpdateCompleter::busyCursorOnlyWhenNoneIsUp_data()
{
    QTest::addColumn<bool>("otherCursor");
    QTest::newRow("no other cursor") << false;
    QTest::newRow("another cursor up") << true;
}

// The busy cursor shows for the whole run, set and taken down on the GUI thread, and only when no other
// override cursor is up, which it then leaves alone.
void TestUpdateCompleter::busyCursorOnlyWhenNoneIsUp()
{
    QFETCH(bool, otherCursor);
    // An absent key over a library with data makes step 1 run, so the "Processing" line the test
    // holds at is reached.
    store(QVariant());
    if (otherCursor)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_log->holdAt(QStringLiteral("UpdateCompleter: Processing"));
    UpdateCompleter completer;
    QSignalSpy finished(&completer, &UpdateCompleter::finished);
    completer.start();
    QVERIFY(m_log->waitHeld());
    // Checked while the worker is held, so the cursor is seen in the middle of the run and not by
    // chance.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), otherCursor ? Qt::WaitCursor : Qt::BusyCursor);
    m_log->open();
    QTRY_COMPARE(finished.count(), 1);
    if (otherCursor) {
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Takes down the test's own cursor. The check after it then shows that the run left none
        // of its own beneath.
        QGuiApplication::restoreOverrideCursor();
    }
    QVERIFY(!QGuiApplication::overrideCursor());
}

// A completer deleted during its run (a sign-out) takes its cursor down at once; the run still ends on its
// thread, with no word to anyone.
void TestUpdateCompleter::completerGoingFirstLeavesTheRunToFinish()
{
    spoil();
    store(QVariant());
    m_log->holdAt(QStringLiteral("UpdateCompleter: Processing"));
    // Held by pointer so that it can be deleted in the middle of the run.
    auto completer = std::make_unique<UpdateCompleter>();
    QSignalSpy finished(completer.get(), &UpdateCompleter::finished);
    completer->start();
    QVERIFY(m_log->waitHeld());
    completer.reset();
    // No events have been handled since the deletion, so the cursor must have been taken down by
    // the destructor itself.
    QVERIFY(!QGuiApplication::overrideCursor());
    m_log->open();
    // With the completer gone no finished() can arrive, so the stored number is polled to learn
    // that the run has done its work.
    QTRY_COMPARE(storedText(*db()), QStringLiteral("1"));
    QVERIFY(repaired());
    QCOMPARE(m_log->count(QStringLiteral("UpdateCompleterImpl: finished")), 1);
    // Delivers whatever the run may have queued for this thread, so the two checks below would see
    // a late signal or error.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_errors, QStringList());
}

KESTROVA_GUI_TEST_MAIN(TestUpdateCompleter)
#include "tst_updatecompleter.moc"
