#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/ViewPicture.h"

#include "SignedInApplication.h"
#include "UpdaterStandIn.h"

#include "app/IndexingProgressInfo.h"
#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/UserObject.h"
#include "libraryservice/LibraryService.h"
#include "update/DatabaseUpdater.h"
#include "update/UpdateConnectionRetry.h"

#include "SampleLibrary.h"

#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

using Status = DatabaseUpdater::Status;

// Bounds the waits that depend on a whole update or on a request deep inside one. Waits for layout
// and for a click to take effect use the much shorter default of Qt Test.
constexpr int g_updateTimeoutMs = 120000;

// One account per case, so that every case starts from a library that has never been updated.
ServiceAccounts accounts()
{
    const char *config = R"({
      "accounts": [
        {"id": 21, "email": "phases@example.org", "password": "secret", "name": "Ann", "last_name": "Lee",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false},
        {"id": 22, "email": "abort-catalogues@example.org", "password": "secret", "name": "Bob", "last_name": "Roe",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false},
        {"id": 23, "email": "abort-books@example.org", "password": "secret", "name": "Cy", "last_name": "Fox",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false},
        {"id": 24, "email": "failure@example.org", "password": "secret", "name": "Dee", "last_name": "Ray",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false}
      ]
    })";
    // One arg() call fills the %1 of all four accounts, because QString::arg replaces each
    // occurrence of the lowest-numbered marker. The accounts therefore share the last subscribe
    // level of the sample library.
    return ServiceAccounts::fromJson(QString::fromUtf8(config).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

} // namespace

// Stands in for the summed progress of the index writers: the dialog's progress over no writers, with its counts
// set by hand (its own members hide those of the real one).
class IndexingStandIn : public IndexingProgressInfo
{
    Q_OBJECT
    Q_PROPERTY(int progress MEMBER progress NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal MEMBER progressTotal NOTIFY progressChanged)
    Q_PROPERTY(int progressInPercent MEMBER progressInPercent NOTIFY progressChanged)

public:
    IndexingStandIn()
        : IndexingProgressInfo({}, nullptr)
    {
    }

    // The three counts are independent: nothing derives the percentage from the other two, so a
    // case has to set values that agree, such as 40, 200 and 20.
    int progress = 0;
    int progressTotal = 0;
    int progressInPercent = 0;

signals:
    // One notification serves all three properties. Assigning a member from C++ does not emit it,
    // so a case sets its values first and then emits once; without that the dialog's bindings
    // would keep the old numbers.
    void progressChanged();
};

// The library update dialog over a real update against the stand-in service, its states over a stand-in
// facade, the prepared-library dialog and the indexing dialog.
class TestUpdateDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void updateShowsEachPhaseAndClosesWhenFinished();
    // Qt Test calls the slot with the _data suffix first and then runs its partner once for each
    // row, with init() and cleanup() around every row. Each row therefore gets a fresh dialog.
    void abortRejectsTheUpdate_data();
    void abortRejectsTheUpdate();
    void failedUpdateShowsItsErrorInATallerDialog();
    void statusProgressAndButton_data();
    void statusProgressAndButton();
    void longErrorScrollsInsteadOfWidening();
    void errorShowsWholeOrScrollsWithABar_data();
    void errorShowsWholeOrScrollsWithABar();
    void preparedUpdateStates_data();
    void preparedUpdateStates();
    void indexingTexts_data();
    void indexingTexts();
    void indexingCloseQuits();

private:
    // What the dialog showed at one moment.
    struct Seen
    {
        // Read from the dialog's own status property rather than from the facade, so a record
        // shows what the dialog had taken over by then.
        int status = 0;
        QString statusText;
        QString button;
        bool buttonEnabled = false;
        bool busy = false;
        QString progress; // empty while the progress line is hidden
        // Visibility of the window itself. It lets the full update case show that the finished
        // state was reached only after the dialog had closed.
        bool visible = false;
    };

    bool signIn(const QString &email);
    // Created in place of the main window's loader: under the main window, not yet shown.
    QQuickWindow *create(const QString &file);
    // Returns null when no item has that object name. Most callers use the result directly, so
    // renaming an item in the QML crashes a case instead of failing a check.
    QQuickItem *child(const char *name) const;
    QString text(const char *name) const;
    Seen seen() const;
    DatabaseUpdater *updater() const;
    void click(const char *name);
    // Pixels per dp as the dialog itself reports them. Expected sizes are multiplied by it, and
    // compared within a pixel because a window has whole-number sizes while this factor may be
    // fractional.
    qreal dp() const { return m_dialog->property("dp").toReal(); }

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QmlScene> m_scene;
    // Becomes null by itself when the window is destroyed, so cleanup() may delete through it even
    // in a case that never created a dialog.
    QPointer<QQuickWindow> m_dialog;
};

// The order matters: the service needs the sample library, and the style and the QML types have to
// be in place before the scene loads any QML. A failed check here makes Qt Test skip all the
// cases.
void TestUpdateDialogs::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(17, kestrova::test::applicationPort());
    m_service = kestrova::test::startStandInForApplication(m_library, accounts());
    QVERIFY(m_service);

    // Qt Quick Controls settles its style when it is first loaded, so setting the variable after
    // the scene exists would have no effect.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    ProgramEntry::registerQmlTypes(*app());
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // This window stands in for the main window. Its position and height enter the centring check
    // of the failed update case, which reads them from the window instead of repeating the
    // numbers.
    QVERIFY(m_scene->showWindow(QRect(100, 40, 700, 520), QmlScene::Wait::Exposed));
}

void TestUpdateDialogs::cleanupTestCase()
{
    // The scene goes before the service, so no window or engine is left when the service is
    // destroyed.
    m_scene.reset();
    m_service.reset();
}

void TestUpdateDialogs::init()
{
    // The warnings are collected by the shared scene, so they are emptied here to let cleanup()
    // judge only what the coming case caused.
    m_scene->warnings().clear();
}

void TestUpdateDialogs::cleanup()
{
    // The dialog goes first. The update facade is its child, so it is destroyed too and no update
    // is left running when the logout starts.
    delete m_dialog;
    m_service->clearFaults();
    // Only the cases that signed in have anything to undo. The logout is waited for because the
    // next case may sign in with another account, and that must not begin while the old session is
    // still closing.
    if (app()->runtimeReady() || app()->startupRestartRequired()) {
        app()->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), 30000);
    }
    // Stands last so that warnings raised while the dialog is torn down count as well. A case that
    // passed all its own checks still fails here if the QML complained.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

// Stops at the first step that fails. The login goes on after loginApplication() has returned, so
// the last step waits until the application no longer has an initializer, and a timeout there
// gives false.
bool TestUpdateDialogs::signIn(const QString &email)
{
    if (!kestrova::test::signInAs(email, QStringLiteral("secret")) || !app()->loginApplication(false))
        return false;
    return QTest::qWaitFor([] { return !app()->initializer(); });
}

// Stores the new dialog for the helpers and returns it so that the caller can check for null. The
// former pointer is overwritten without a delete, so a case may create only one dialog.
QQuickWindow *TestUpdateDialogs::create(const QString &file)
{
    m_dialog = m_scene->createDialog(QUrl(QStringLiteral("qrc:/dialog/") + file));
    return m_dialog;
}

QQuickItem *TestUpdateDialogs::child(const char *name) const
{
    return m_dialog->findChild<QQuickItem *>(QString::fromLatin1(name));
}

QString TestUpdateDialogs::text(const char *name) const
{
    const QQuickItem *item = child(name);
    // A missing item gives a text such as "<no button>" instead of an empty one, so a comparison
    // fails with the name of the item and cannot pass by accident where an empty text is expected.
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Reads everything at once without waiting, so it is right only after the bindings of the dialog
// have run. The button, the busy indicator and the progress line must exist, as they are used
// unchecked.
TestUpdateDialogs::Seen TestUpdateDialogs::seen() const
{
    Seen now;
    now.status = m_dialog->property("status").toInt();
    now.statusText = text("statusText");
    now.button = text("button");
    now.buttonEnabled = child("button")->isEnabled();
    now.busy = child("busyIndicator")->isVisible();
    if (child("progressText")->isVisible())
        now.progress = text("progressText");
    now.visible = m_dialog->isVisible();
    return now;
}

// Gives null when the property holds nothing or an object of another class, hence the check in the
// case that runs a full update.
DatabaseUpdater *TestUpdateDialogs::updater() const
{
    return qobject_cast<DatabaseUpdater *>(m_dialog->property("updater").value<QObject *>());
}

// Sends a real mouse click to the middle of the item, so an item covered by another one would not
// react. A failed check leaves only this helper: the case itself goes on and normally fails at its
// next comparison.
void TestUpdateDialogs::click(const char *name)
{
    QQuickItem *item = child(name);
    QVERIFY(item && item->isVisible() && item->isEnabled());
    QTest::mouseClick(m_dialog.data(), Qt::LeftButton, {}, centreInWindow(item));
}

// Every phase of an update of a new library, with the progress it counts, and the dialog closing itself
// at the end.
void TestUpdateDialogs::updateShowsEachPhaseAndClosesWhenFinished()
{
    QVERIFY(signIn(QStringLiteral("phases@example.org")));
    QVERIFY(create(QStringLiteral("DatabaseUpdateDlg.qml")));
    DatabaseUpdater *facade = updater();
    QVERIFY(facade);
    // Being a child of the dialog, the facade lives until cleanup(), so the raw pointer stays
    // usable after the dialog has closed itself.
    QCOMPARE(facade->parent(), m_dialog.data());
    // The dialog is held as a QQuickWindow, which has no accepted or rejected member in C++, so
    // the signals are looked up by name at run time.
    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    QSignalSpy rejected(m_dialog.data(), SIGNAL(rejected()));
    QCOMPARE(m_dialog->title(), QStringLiteral("Обновление базы"));

    // The dialog's bindings run before these connections: each record is what the user saw then.
    QList<Seen> history;
    const auto record = [&] { history.append(seen()); };
    // Context object for the four connections. Declared after the history and the lambda, it is
    // destroyed before them, so no late signal can reach a record function whose captured
    // variables are gone.
    QObject scope;
    connect(facade, &DatabaseUpdater::statusChanged, &scope, record);
    connect(facade, &DatabaseUpdater::progressChanged, &scope, record);
    connect(facade, &DatabaseUpdater::progressTotalChanged, &scope, record);
    connect(facade, &DatabaseUpdater::progressInPercentChanged, &scope, record);

    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    // Started only once the window is exposed, so the records of the running phases are taken from
    // a dialog that is really on the screen.
    QMetaObject::invokeMethod(m_dialog.data(), "startUpdate");
    // Waits for Finished or any status numbered above it, so an update that ends in another such
    // way stops the wait early, and the next comparison names the status it ended with.
    QTRY_VERIFY_WITH_TIMEOUT(facade->status() >= DatabaseUpdater::Finished, g_updateTimeoutMs);
    QCOMPARE(facade->status(), DatabaseUpdater::Finished);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    QVERIFY(!m_dialog->isVisible());

    // Finds the first record of a phase, optionally one that also meets a condition. The result
    // points into the history, so nothing may be appended while it is in use; this holds because
    // the rest of the case runs no event loop.
    const auto find = [&](Status status, const std::function<bool(const Seen &)> &also = {}) -> const Seen * {
        for (const Seen &one : history) {
            if (one.status == status && (!also || also(one)))
                return &one;
        }
        return nullptr;
    };
    QStringList statuses;
    // One line per record, used as the failure message of the checks below. The three texts go in
    // through a single arg() call, which does not search inserted text for markers; that matters
    // as a progress text may itself contain a per cent sign.
    for (const Seen &one : history)
        statuses << QStringLiteral("%1 '%2' '%3' '%4'").arg(one.status).arg(one.statusText, one.button, one.progress);
    const QByteArray shown = statuses.join(QLatin1Char('\n')).toUtf8();

    const Seen *catalogues = find(DatabaseUpdater::LoadingCatalogs);
    QVERIFY2(catalogues, shown.constData());
    QCOMPARE(catalogues->statusText, QStringLiteral("Обновление справочников"));
    QCOMPARE(catalogues->button, QStringLiteral("Прервать"));
    QVERIFY(catalogues->buttonEnabled);
    QVERIFY(catalogues->busy);
    QCOMPARE(catalogues->progress, QString());

    const QRegularExpression bookCount(QStringLiteral("^Ход загрузки: (\\d+) из (\\d+)$"));
    // The condition passes over the records from before the number of books was known, when the
    // phase shows the busy indicator and no count. The first record with a count must already name
    // the full total of the library.
    const Seen *books = find(DatabaseUpdater::LoadingBooks, [&](const Seen &one) { return !one.progress.isEmpty(); });
    QVERIFY2(books, shown.constData());
    QCOMPARE(books->statusText, QStringLiteral("Загрузка книг"));
    QCOMPARE(books->button, QStringLiteral("Прервать"));
    QVERIFY2(bookCount.match(books->progress).hasMatch(), qPrintable(books->progress));
    QCOMPARE(bookCount.match(books->progress).captured(2).toInt(), int(m_library->books().size()));
    QVERIFY(!books->busy);
    QVERIFY2(find(DatabaseUpdater::LoadingBooks,
                  [&](const Seen &one) {
                      // Both markers are filled by the same number, so a library of three books
                      // has to reach "3 из 3". Without this check a counter that stopped one book
                      // short would go unnoticed.
                      return one.progress == QStringLiteral("Ход загрузки: %1 из %1").arg(m_library->books().size());
                  }),
             shown.constData());

    const Seen *glossaries = find(DatabaseUpdater::LoadingGlossaries,
                                  [](const Seen &one) { return !one.progress.isEmpty(); });
    QVERIFY2(glossaries, shown.constData());
    QCOMPARE(glossaries->statusText, QStringLiteral("Загрузка словарей"));
    QCOMPARE(glossaries->button, QStringLiteral("Прервать"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Ход загрузки: \\d+%$")).match(glossaries->progress).hasMatch(),
             qPrintable(glossaries->progress));

    const Seen *install = find(DatabaseUpdater::InstallGlossaries);
    QVERIFY2(install, shown.constData());
    QCOMPARE(install->statusText, QStringLiteral("Установка словарей"));
    QCOMPARE(install->button, QStringLiteral("Прервать"));
    // The install counts in per cent, without the prefix.
    QVERIFY2(find(DatabaseUpdater::InstallGlossaries,
                  [](const Seen &one) {
                      // Accepts 1 to 99 without a leading zero: "5%" and "10%" match, while "0%"
                      // and "100%" do not. At least one record must therefore come from the middle
                      // of the installation, not just from its ends.
                      return QRegularExpression(QStringLiteral("^([1-9]|[1-9]\\d)%$")).match(one.progress).hasMatch();
                  }),
             shown.constData());

    // The word is special in C++ only after a class name or a virtual function declarator, so it
    // can name a variable here.
    const Seen *final = find(DatabaseUpdater::FinalAction);
    QVERIFY2(final, shown.constData());
    QCOMPARE(final->statusText, QStringLiteral("Завершение обновления базы"));
    QCOMPARE(final->button, QStringLiteral("Подождите"));
    QVERIFY(!final->buttonEnabled);
    QVERIFY(final->busy);

    // Accepted the moment the update finished: its "Закрыть" was never there to see.
    const Seen *finished = find(DatabaseUpdater::Finished);
    QVERIFY2(finished, shown.constData());
    QVERIFY(!finished->visible);
}

void TestUpdateDialogs::abortRejectsTheUpdate_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("fault"); // holds the update in the phase
    QTest::addColumn<QString>("held");  // the path the held request goes to, or its prefix ending in "/"
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("progress");

    // This request has a fixed path, so it is compared as a whole. The phase shows no count, hence
    // the empty progress.
    QTest::newRow("catalogues") << "abort-catalogues@example.org" << "silent,path=/base/archi_books"
                                << "/base/archi_books" << int(DatabaseUpdater::LoadingCatalogs)
                                << "Обновление справочников" << "";
    // The path goes on after the slash, so only its start is compared. The total is known before
    // the first book arrives, which gives 0 out of the 3 books of the sample library.
    QTest::newRow("books") << "abort-books@example.org" << "silent,path=/books/download/" << "/books/download/"
                           << int(DatabaseUpdater::LoadingBooks) << "Загрузка книг" << "Ход загрузки: 0 из 3";
}

// "Прервать" ends the update; the dialog stays with the interruption until the user closes it.
void TestUpdateDialogs::abortRejectsTheUpdate()
{
    QFETCH(QString, email);
    QFETCH(QString, fault);
    QFETCH(QString, held);
    QFETCH(int, phase);
    QFETCH(QString, statusText);
    QFETCH(QString, progress);

    QVERIFY(signIn(email));
    // The fault has to be in place before startUpdate, otherwise the request could be answered and
    // the update would run past the phase.
    m_service->addFault(fault);
    bool reached = false;
    QObject scope;
    // The service outlives this case and reports every request it serves, so the connection is
    // bound to the local scope object and ends with it. The flag stays set once the wanted request
    // has been seen, whatever comes after it.
    connect(m_service.get(), &LibraryService::requestServed, &scope, [&](const QString &, const QString &path, int) {
        reached = reached || (held.endsWith(QLatin1Char('/')) ? path.startsWith(held) : path == held);
    });
    QVERIFY(create(QStringLiteral("DatabaseUpdateDlg.qml")));
    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QMetaObject::invokeMethod(m_dialog.data(), "startUpdate");
    // Waits for the request and not just for the status, since a phase can begin before its
    // request goes out. The abort below thus meets an update that is waiting for an answer.
    QTRY_VERIFY_WITH_TIMEOUT(reached, g_updateTimeoutMs);

    QTRY_COMPARE(updater()->status(), Status(phase));
    QCOMPARE(text("statusText"), statusText);
    QCOMPARE(text("button"), QStringLiteral("Прервать"));
    QTRY_COMPARE(child("progressText")->isVisible() ? text("progressText") : QString(), progress);
    QVERIFY(qAbs(m_dialog->height() - dp() * 180) < 1);

    // The same button is pressed twice in this case: here it interrupts and must not accept the
    // dialog, further down it closes and must accept it exactly once.
    click("button");
    QTRY_COMPARE(updater()->status(), DatabaseUpdater::Rejected);
    QCOMPARE(text("statusText"), QStringLiteral("Прервано"));
    QCOMPARE(text("button"), QStringLiteral("Закрыть"));
    QVERIFY(!child("busyIndicator")->isVisible());
    QVERIFY(!child("progressText")->isVisible());
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(text("databaseUpdateError"), updater()->errorText());

    // The height is waited for because it may follow the status a little later. With a dp of 1.25
    // the window would grow from 225 to 325 pixels.
    QTRY_VERIFY(qAbs(m_dialog->height() - dp() * 260) < 1);
    click("button");
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!m_dialog->isVisible());
}

// A service that keeps failing: the error text appears in a dialog grown from 180 to 260 dp that stays
// centred on the main window; the status line and the button keep their places sideways.
void TestUpdateDialogs::failedUpdateShowsItsErrorInATallerDialog()
{
    QVERIFY(signIn(QStringLiteral("failure@example.org")));
    m_service->addFault(QStringLiteral("status=500,path=/base/persons"));
    QVERIFY(create(QStringLiteral("DatabaseUpdateDlg.qml")));
    // The update gives up only after repeated attempts. Pauses of 10 ms between them let it fail
    // well inside the time limit, and they must be set before the update starts.
    DatabaseUpdaterTiming timing;
    timing.errorResendMs = 10;
    timing.connectionRetryMs = 10;
    updater()->setTiming(timing);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));

    QVERIFY(qAbs(m_dialog->height() - dp() * 180) < 1);
    QVERIFY(qAbs(m_dialog->width() - dp() * 480) < 1);
    QVERIFY(!child("errorArea")->isVisible());
    // An item has no width until its first layout. Taking the reference positions earlier would
    // compare the later ones with zero.
    QTRY_VERIFY(child("statusText")->width() > 0);
    const int x = m_dialog->x();
    const QQuickItem *statusLine = child("statusText");
    const QRectF status = statusLine->mapRectToScene(QRectF(0, 0, statusLine->width(), statusLine->height()));

    QMetaObject::invokeMethod(m_dialog.data(), "startUpdate");
    QTRY_COMPARE_WITH_TIMEOUT(updater()->status(), DatabaseUpdater::Failed, g_updateTimeoutMs);
    QCOMPARE(text("statusText"), QStringLiteral("Ошибка загрузки"));
    QCOMPARE(text("button"), QStringLiteral("Закрыть"));
    QVERIFY(!updater()->errorText().isEmpty());
    QCOMPARE(text("databaseUpdateError"), updater()->errorText());
    QVERIFY(child("errorArea")->isVisible());
    QVERIFY(m_dialog->isVisible());

    QTRY_VERIFY(qAbs(m_dialog->height() - dp() * 260) < 1);
    QVERIFY(qAbs(m_dialog->width() - dp() * 480) < 1);
    const QQuickWindow *mainWindow = m_scene->window();
    // Half of the free height is added to the top of the main window. With a main window at y 40
    // and 520 high, a dialog of 260 lands at 40 + 130 = 170, where one of 180 stood at 210. The
    // wait allows the move to follow the growth.
    QTRY_COMPARE(m_dialog->y(), int(std::floor(mainWindow->y() + (mainWindow->height() - m_dialog->height()) * 0.5)));
    QCOMPARE(m_dialog->x(), x);
    const QRectF statusAfter = statusLine->mapRectToScene(QRectF(0, 0, statusLine->width(), statusLine->height()));
    QCOMPARE(statusAfter.left(), status.left());
    QCOMPARE(statusAfter.width(), status.width());
    const QQuickItem *button = child("button");
    // The gap between the button and the right and bottom edges must be 10 dp. The button's
    // position is relative to its parent, so the sum is right only while that parent starts at the
    // corner of the window.
    QVERIFY(qAbs(m_dialog->width() - (button->x() + button->width()) - dp() * 10) < 1);
    QVERIFY(qAbs(m_dialog->height() - (button->y() + button->height()) - dp() * 10) < 1);

    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    click("button");
    QCOMPARE(accepted.count(), 1);
}

void TestUpdateDialogs::statusProgressAndButton_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phase");
    // The unit of this pair depends on the phase: bytes while the bundle is downloaded, books
    // while it is verified.
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("bundleTotal");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("progressTotal");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("progressText"); // empty: the line is hidden
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("buttonEnabled");

    const int catalogs = DatabaseUpdater::LoadingCatalogs;
    const int books = DatabaseUpdater::LoadingBooks;
    const int glossaries = DatabaseUpdater::LoadingGlossaries;
    const int install = DatabaseUpdater::InstallGlossaries;
    const QString abort = QStringLiteral("Прервать");
    const QString close = QStringLiteral("Закрыть");
    // Typed as qint64 on purpose: the table insists on the exact type of its column, and a plain 0
    // would be an int.
    const qint64 none = 0;

    QTest::newRow("not started") << int(DatabaseUpdater::Invalid) << "" << none << none << 0 << 0 << 0 << "" << ""
                                 << false << "" << true;
    QTest::newRow("catalogues") << catalogs << "" << none << none << 0 << 0 << 0 << "Обновление справочников" << ""
                                << true << abort << true;
    // A total of zero means that the amount of work is not known yet, so the busy indicator takes
    // the place of the count.
    QTest::newRow("book list still being read") << books << "" << none << none << 0 << 0 << 0 << "Загрузка книг"
                                                << "" << true << abort << true;
    // The given percentage is not shown in this phase, only the two counts. The glossary phases do
    // the reverse and show just the percentage.
    QTest::newRow("books 120 of 3400") << books << "" << none << none << 120 << 3400 << 3 << "Загрузка книг"
                                       << "Ход загрузки: 120 из 3400" << false << abort << true;
    QTest::newRow("glossaries download 37%") << glossaries << "" << none << none << 370 << 1000 << 37
                                             << "Загрузка словарей" << "Ход загрузки: 37%" << false << abort << true;
    QTest::newRow("glossaries install 5%") << install << "" << none << none << 5 << 100 << 5 << "Установка словарей"
                                           << "5%" << false << abort << true;
    // A megabyte is a million bytes here: 1500000 of 3000000 gives 1.5 of 3.0 and 50 per cent.
    QTest::newRow("bundle download half") << books << "download" << qint64(1500000) << qint64(3000000) << 0 << 0 << 0
                                          << "Загрузка архива библиотеки" << "Загружено: 1.5 из 3.0 МБ (50%)" << false
                                          << abort << true;
    // The two numbers round differently. 999999 bytes are 0.999999 MB, shown with one decimal as
    // 1.0, while 33.3333 per cent is cut to 33.
    QTest::newRow("bundle download rounds down") << books << "download" << qint64(999999) << qint64(3000000) << 0
                                                 << 0 << 0 << "Загрузка архива библиотеки"
                                                 << "Загружено: 1.0 из 3.0 МБ (33%)" << false << abort << true;
    // Bytes have arrived but the total is zero, so no share can be worked out: the line stays
    // hidden and the busy indicator runs.
    QTest::newRow("bundle download of unknown size") << books << "download" << qint64(5000) << none << 0 << 0 << 0
                                                     << "Загрузка архива библиотеки" << "" << true << abort << true;
    QTest::newRow("bundle verify") << books << "verify" << qint64(3) << qint64(7) << 0 << 0 << 0
                                   << "Проверка архива библиотеки" << "Проверено книг: 3 из 7" << false << abort
                                   << true;
    // The import leaves the bundle pair at zero and counts with progress and progressTotal, so it
    // shares the wording of the ordinary book phase.
    QTest::newRow("bundle import") << books << "import" << none << none << 2 << 5 << 40
                                   << "Установка книг из архива" << "Ход загрузки: 2 из 5" << false << abort << true;
    QTest::newRow("final phase") << int(DatabaseUpdater::FinalAction) << "" << none << none << 3 << 3 << 100
                                 << "Завершение обновления базы" << "" << true << "Подождите" << false;
    QTest::newRow("failed") << int(DatabaseUpdater::Failed) << "" << none << none << 1 << 3 << 33 << "Ошибка загрузки"
                            << "" << false << close << true;
    QTest::newRow("rejected") << int(DatabaseUpdater::Rejected) << "" << none << none << 1 << 3 << 33 << "Прервано"
                              << "" << false << close << true;
    // A number outside the enumeration leaves the status line empty and puts the notice on the
    // button, which can still be pressed.
    QTest::newRow("unknown status") << 42 << "" << none << none << 0 << 0 << 0 << "" << "" << false
                                    << "Неизвестный статус" << true;
}

void TestUpdateDialogs::statusProgressAndButton()
{
    QFETCH(int, status);
    QFETCH(QString, phase);
    QFETCH(qint64, received);
    QFETCH(qint64, bundleTotal);
    QFETCH(int, progress);
    QFETCH(int, progressTotal);
    QFETCH(int, percent);
    QFETCH(QString, statusText);
    QFETCH(QString, progressText);
    QFETCH(bool, busy);
    QFETCH(QString, button);
    QFETCH(bool, buttonEnabled);

    UpdaterStandIn standIn;
    standIn.status = status;
    standIn.bundlePhase = phase;
    standIn.bundleReceived = received;
    standIn.bundleTotal = bundleTotal;
    standIn.progress = progress;
    standIn.progressTotal = progressTotal;
    standIn.progressInPercent = percent;
    QVERIFY(create(QStringLiteral("DatabaseUpdateDlg.qml")));
    if (status == 42)
        QTest::ignoreMessage(QtWarningMsg, "Unknown status(0x57188561): 42");
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(&standIn));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));

    const Seen now = seen();
    QCOMPARE(now.statusText, statusText);
    QCOMPARE(now.progress, progressText);
    QCOMPARE(now.busy, busy);
    QCOMPARE(now.button, button);
    QCOMPARE(now.buttonEnabled, buttonEnabled);
    QVERIFY(!child("errorArea")->isVisible());

    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    // Relies on the order of the enumeration: the phases that can be aborted lie between these
    // two, and the final action must stay outside them.
    const bool running = status >= DatabaseUpdater::LoadingCatalogs && status <= DatabaseUpdater::InstallGlossaries;
    const bool ended = status == DatabaseUpdater::Failed || status == DatabaseUpdater::Rejected;
    // These two states are neither running nor ended, so pressing the button makes the dialog warn
    // and do nothing else.
    if (status == DatabaseUpdater::Invalid || status == 42)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Unknown status(0x57188562): %1").arg(status)));
    // click() itself requires an enabled button, so the final phase is left out and has to end
    // with neither a reject nor an accept.
    if (buttonEnabled)
        click("button");
    QCOMPARE(standIn.rejects, running ? 1 : 0);
    QCOMPARE(accepted.count(), ended ? 1 : 0);
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(nullptr));
}

// A long error scrolls inside its area: the dialog keeps its size and the status line its place.
void TestUpdateDialogs::longErrorScrollsInsteadOfWidening()
{
    UpdaterStandIn standIn;
    standIn.status = DatabaseUpdater::Failed;
    QVERIFY(create(QStringLiteral("DatabaseUpdateDlg.qml")));
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(&standIn));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    // Two hard cases in one text: many words that have to wrap, and a run of 300 letters without a
    // space that cannot break between words.
    standIn.errorText = QStringLiteral("Ошибка соединения ").repeated(60) + QStringLiteral("https://example.org/")
                        + QStringLiteral("x").repeated(300);
    // The member was assigned directly while the dialog was already bound to it, so the change has
    // to be announced by hand.
    emit standIn.errorTextChanged();
    QTRY_VERIFY(qAbs(m_dialog->height() - dp() * 260) < 1);
    QVERIFY(qAbs(m_dialog->width() - dp() * 480) < 1);
    const QQuickItem *area = child("errorArea");
    QVERIFY(area->isVisible());
    // The label has to be taller than the area that shows it, otherwise there would be nothing to
    // scroll and the width check below would prove little.
    QTRY_VERIFY(area->width() > 0 && child("databaseUpdateError")->height() > area->height());
    QCOMPARE(child("databaseUpdateError")->width(), area->width());
    const QQuickItem *status = child("statusText");
    // Both edges are taken in window coordinates, since the two items need not share a parent. The
    // status line must begin below the error area and end above the button.
    QVERIFY(status->mapToScene(QPointF(0, 0)).y() >= area->mapToScene(QPointF(0, area->height())).y());
    QVERIFY(status->mapToScene(QPointF(0, status->height())).y() <= child("button")->y());
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(nullptr));
}

void TestUpdateDialogs::errorShowsWholeOrScrollsWithABar_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("fits"); // whether the whole text fits the area

    // Takes the text from the class that produces it, so a longer wording that no longer fits
    // makes this row fail.
    QTest::newRow("final download error") << UpdateConnectionRetry::giveUpText() << true;
    QTest::newRow("one short line") << QStringLiteral("Нет соединения с сервером.") << true;
    // As many lines as a download error of the service with its address may take.
    QTest::newRow("five lines") << QStringLiteral("Ошибка загрузки книги 17.\nСервер ответил: 503.\n"
                                                  "Адрес: https://example.org/books/17\nПовторов: 3.\n"
                                                  "Загрузка будет продолжена позже.")
                                << true;
    QTest::newRow("longer than the area")
        << QStringLiteral("Ошибка соединения ").repeated(30) + QStringLiteral("https://example.org/") << false;
}

// The error area as the reader sees it: every line of a text that fits lies inside the area; a longer text has
// the scroll bar in sight, not only while it is being scrolled. The pictures are kept for a person to look at.
void TestUpdateDialogs::errorShowsWholeOrScrollsWithABar()
{
    QFETCH(QString, error);
    QFETCH(bool, fits);

    UpdaterStandIn standIn;
    standIn.status = DatabaseUpdater::Failed;
    standIn.errorText = error;
    QVERIFY(create(QStringLiteral("DatabaseUpdateDlg.qml")));
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(&standIn));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QQuickItem *area = child("errorArea");
    const QQuickItem *label = child("databaseUpdateError");
    QTRY_VERIFY(area->isVisible() && area->height() > 0 && label->height() > 0);

    QQuickItem *bar = nullptr;
    const QList<QQuickItem *> parts = area->childItems();
    for (QQuickItem *part : parts) {
        // The class of the scroll bar is private to Qt, so it is recognised by its class name. The
        // orientation is checked as well, because an area may have a horizontal bar of the same
        // class.
        if (part->inherits("QQuickScrollBar") && part->property("orientation").toInt() == Qt::Vertical)
            bar = part;
    }
    QVERIFY(bar);
    // The picture is taken once the controls have stopped changing. The bar is examined after
    // that, so a bar that shows only briefly and then fades is not taken for one in sight.
    const QImage picture = kestrova::test::settledPicture(m_dialog.data());
    QVERIFY2(!picture.isNull(), "The controls never settle in their colours");
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    // The row name becomes part of the file name with hyphens for spaces, as in
    // updatedialog-error-five-lines.png, so the rows do not overwrite each other's pictures.
    QVERIFY(picture.save(QStringLiteral(KESTROVA_ARTEFACT_DIR "/updatedialog-error-%1.png")
                             .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'))));

    // A bar is in sight when it is shown and its handle is drawn.
    const QQuickItem *handle = bar->property("contentItem").value<QQuickItem *>();
    const bool barInSight = bar->isVisible() && bar->opacity() > 0 && handle && handle->isVisible()
                            && handle->opacity() > 0 && bar->width() > 0 && bar->height() > 0;
    // Half a pixel is allowed because text heights and scaled areas need not be whole numbers.
    const bool whole = label->height() <= area->height() + 0.5;
    QCOMPARE(whole, fits);
    QVERIFY2(whole || barInSight, qPrintable(QStringLiteral("text %1 high in an area %2 high, no bar in sight")
                                                  .arg(label->height())
                                                  .arg(area->height())));
    // Stricter than the check before it, which only explains a missing bar with its measurements:
    // this one also refuses a bar beside a text that fits.
    QCOMPARE(barInSight, !whole);
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(nullptr));
}

void TestUpdateDialogs::preparedUpdateStates_data()
{
    QTest::addColumn<QVariant>("update"); // invalid: the application's, which this program never has
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("buttons"); // those shown besides "Закрыть окно"
    QTest::addColumn<bool>("progressBar");

    // Builds the value map the dialog reads in place of the application's update. It is plain data
    // without signals, so each row sets a state once, before the dialog is shown.
    const auto update = [](const QString &state, const QString &phase, bool busy, qint64 total, qint64 completed,
                           const QString &error) {
        return QVariant(QVariantMap{{"state", state}, {"phase", phase}, {"busy", busy}, {"total", total},
                                    {"completed", completed}, {"error", error}});
    };
    const QString reading = QStringLiteral("Можно продолжать чтение и поиск. Закрытие этого окна не отменяет загрузку. "
                                           "Текущая база сохранена.");
    QTest::newRow("none") << QVariant() << "" << "" << reading << QStringList() << false;
    QTest::newRow("checking") << update("checking", "", true, 0, 0, "") << "Проверка обновлений" << "" << reading
                              << QStringList{"cancelButton"} << true;
    // This dialog counts a megabyte as 1048576 bytes: 1572864 divided by that is 1.5, and 3145728
    // is 3.0. The update dialog divides by a million, so amounts cannot be copied between the two
    // tables.
    QTest::newRow("downloading") << update("downloading", "download", true, 3145728, 1572864, "")
                                 << "Загрузка архива библиотеки" << "Загружено: 1.5 из 3.0 МБ" << reading
                                 << QStringList{"cancelButton"} << true;
    // The state is the same as in the row before and only the phase differs. The numbers 4 and 10
    // are not bytes to download here, so the size line must stay empty although a total is given.
    QTest::newRow("preparing") << update("downloading", "unpack", true, 10, 4, "") << "Подготовка обновления" << ""
                               << reading << QStringList{"cancelButton"} << true;
    QTest::newRow("available") << update("available", "", false, 0, 0, "") << "Доступно обновление библиотеки" << ""
                               << reading << QStringList{"downloadButton"} << false;
    QTest::newRow("current") << update("current", "", false, 0, 0, "") << "Установлена актуальная библиотека" << ""
                             << reading << QStringList() << false;
    QTest::newRow("restart") << update("restart", "", false, 0, 0, "") << "Обновление подготовлено" << ""
                             << "База ещё не переключена. Закройте приложение этой кнопкой и откройте снова: "
                                "обновление будет проверено и установлено перед чтением."
                             << QStringList{"installButton"} << false;
    // The error text takes the place of the standing message about reading on, so the user sees
    // the reason and a way to try again.
    QTest::newRow("failed") << update("failed", "", false, 0, 0, "Нет места на диске")
                            << "Не удалось подготовить обновление" << "" << "Нет места на диске"
                            << QStringList{"retryButton"} << false;
    QTest::newRow("cancelled") << update("cancelled", "", false, 0, 0, "") << "Загрузка прервана" << "" << reading
                               << QStringList{"retryButton"} << false;
}

void TestUpdateDialogs::preparedUpdateStates()
{
    QFETCH(QVariant, update);
    QFETCH(QString, statusText);
    QFETCH(QString, sizeText);
    QFETCH(QString, message);
    QFETCH(QStringList, buttons);
    QFETCH(bool, progressBar);

    QVERIFY(create(QStringLiteral("PreparedLibraryUpdateDlg.qml")));
    // The row without a map leaves the property as the dialog set it, which tests the default
    // binding as well.
    if (update.isValid())
        m_dialog->setProperty("update", update);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QCOMPARE(m_dialog->title(), QStringLiteral("Обновление библиотеки"));
    QCOMPARE(m_dialog->modality(), Qt::NonModal);
    // The size is a lower bound and not an exact value, unlike in the other two dialogs, with half
    // a pixel allowed for rounding.
    QVERIFY(m_dialog->width() >= dp() * 520 - 0.5 && m_dialog->height() >= dp() * 370 - 0.5);

    QCOMPARE(text("statusText"), statusText);
    QCOMPARE(text("sizeText"), sizeText);
    QCOMPARE(text("messageText"), message);
    QCOMPARE(child("progressBar")->isVisible(), progressBar);
    QVERIFY(child("closeWindowButton")->isVisible());
    // Every button is checked in every row, so one that is wrongly visible fails just like a
    // missing one, and the message gives its name.
    for (const char *name : {"cancelButton", "downloadButton", "retryButton", "installButton"})
        QVERIFY2(child(name)->isVisible() == buttons.contains(QLatin1String(name)), name);
    // Without a prepared update there is nothing to start.
    QMetaObject::invokeMethod(m_dialog.data(), "startUpdate");

    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    click("closeWindowButton");
    QCOMPARE(accepted.count(), 1);
}

void TestUpdateDialogs::indexingTexts_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("progressText"); // empty: hidden

    // Here, too, the progress equals the total, yet the headline must not speak of finishing. Only
    // a total above zero that has been reached means the end, as in the last row.
    QTest::newRow("nothing counted yet") << 0 << 0 << 0 << "Индексация" << true << "";
    QTest::newRow("counting") << 40 << 200 << 20 << "Индексация" << false << "Прогресс: 20% (40/200)";
    // 1999 of 2000 is 99.95 per cent, given as 99: the display must not reach 100 while a book is
    // still outstanding.
    QTest::newRow("almost done") << 1999 << 2000 << 99 << "Индексация" << false << "Прогресс: 99% (1999/2000)";
    QTest::newRow("closing flush") << 200 << 200 << 100 << "Завершение индексации" << true << "";
}

void TestUpdateDialogs::indexingTexts()
{
    QFETCH(int, progress);
    QFETCH(int, total);
    QFETCH(int, percent);
    QFETCH(QString, headline);
    QFETCH(bool, busy);
    QFETCH(QString, progressText);

    IndexingStandIn standIn;
    QVERIFY(create(QStringLiteral("IndexingDlg.qml")));
    m_dialog->setProperty("info", QVariant::fromValue<QObject *>(&standIn));
    // It shows itself once loaded.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QCOMPARE(m_dialog->title(), QStringLiteral("Индексация"));
    QCOMPARE(m_dialog->modality(), Qt::ApplicationModal);
    QVERIFY(qAbs(m_dialog->width() - dp() * 400) < 1 && qAbs(m_dialog->height() - dp() * 200) < 1);

    standIn.progress = progress;
    standIn.progressTotal = total;
    standIn.progressInPercent = percent;
    // Emitted once after all three values are in place, so the dialog never works with a mix of
    // old and new counts. The bindings run during the emit, which is why the comparisons below
    // need no wait.
    emit standIn.progressChanged();
    QCOMPARE(text("headline"), headline);
    QCOMPARE(child("busyIndicator")->isVisible(), busy);
    QCOMPARE(child("progressText")->isVisible() ? text("progressText") : QString(), progressText);
    m_dialog->setProperty("info", QVariant::fromValue<QObject *>(nullptr));
}

// "Закрыть" ends the program; the window's own close control only hides the dialog.
void TestUpdateDialogs::indexingCloseQuits()
{
    QVERIFY(create(QStringLiteral("IndexingDlg.qml")));
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    // The engine emits this signal when QML calls Qt.quit(), so the request to end the program can
    // be counted while the test itself keeps running.
    QSignalSpy quit(&m_scene->engine(), &QQmlEngine::quit);
    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    // Closing only hides the window and does not destroy it, so the same dialog can be shown again
    // below for the press of its own button.
    m_dialog->close();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(quit.count(), 0);

    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    click("closeButton");
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(quit.count(), 1);
    QVERIFY(!m_dialog->isVisible());
}

// The environment and the port are prepared before execOnApplication() starts the cases, since
// initTestCase() builds its service on the application's port.
int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    return kestrova::test::execOnApplication<TestUpdateDialogs>(argc, argv);
}

#include "tst_updatedialogs.moc"
