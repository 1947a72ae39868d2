#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/UrlCatcher.h"

#include "SignedInApplication.h"
#include "UpdaterStandIn.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"
#include "app/UserObject.h"
#include "libraryservice/LibraryService.h"
#include "platform/StoreAutoUpdater.h"
#include "update/DatabaseUpdater.h"

#include "SampleLibrary.h"

#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;
using kestrova::test::UrlCatcher;

namespace {

// Upper limit for the real library check in the start-up test. The QTRY macros return as soon as
// their condition holds, so a quick check does not wait this long.
constexpr int g_updateTimeoutMs = 120000;

// Both accounts share the password that signIn() sends. They differ in the AI access and in the
// spiritual name, which accountRows() compares for the first one.
ServiceAccounts accounts()
{
    const char *config = R"({
      "accounts": [
        {"id": 31, "email": "reader@example.org", "password": "secret", "name": "Ann", "last_name": "Lee",
         "spiritual_name": "Ananta", "subscribe_level": "%1", "ai_access": true},
        {"id": 32, "email": "starting@example.org", "password": "secret", "name": "Bob", "last_name": "Roe",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false}
      ]
    })";
    // One arg() call replaces every "%1", so both accounts get the last subscribe level. The level
    // goes into the text before it is parsed, so it must be valid inside a JSON string.
    return ServiceAccounts::fromJson(QString::fromUtf8(config).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

} // namespace

// The settings dialog and the second settings dialog over the application object, signed in to the stand-in
// service; the library check runs for real.
class TestSettingsDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Qt Test calls a slot ending in _data before the test of the same name, then runs that test
    // once for each row, with init() and cleanup() around every run.
    void startUpDelaysTheLibraryCheck_data();
    void startUpDelaysTheLibraryCheck();
    void accountRows();
    void libraryButtonFollowsTheUpdater_data();
    void libraryButtonFollowsTheUpdater();
    void siteLinksOpenTheSiteWhenItIsKnown();
    void scaleStepsAndStopsAtTheBounds_data();
    void scaleStepsAndStopsAtTheBounds();
    void checkBoxesWriteTheirSettings_data();
    void checkBoxesWriteTheirSettings();
    void openGLNoticeOnEveryOtherToggle();
    void programVersionAloneWithoutUpdateService();
    void bothDialogsCloseByEscapeOrTheirCross_data();
    void bothDialogsCloseByEscapeOrTheirCross();

private:
    bool signIn(const QString &email, bool clearLevel = false);
    QQuickWindow *createSettings();
    QQuickWindow *openSecond();
    // Needs an open settings dialog, as m_dialog is dereferenced. For items of the second dialog
    // use the overload that takes the window.
    QQuickItem *child(const char *name) const { return child(m_dialog, name); }
    static QQuickItem *child(QQuickWindow *window, const char *name);
    QString text(const char *name) const;
    // Scrolls the settings until the item is in view.
    void reveal(QQuickItem *item);
    void click(QQuickWindow *window, QQuickItem *item);
    void click(const char *name) { click(m_dialog, child(name)); }

    // Kept for the whole run, because a stopped service has to come back on the port the library
    // was built with.
    quint16 m_port = 0;
    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QmlScene> m_scene;
    // Turns null by itself when the window is destroyed. Tests may therefore delete the dialog
    // early, and the delete in cleanup() then does nothing.
    QPointer<QQuickWindow> m_dialog;
    // Collects the https addresses that would otherwise open in the system browser.
    UrlCatcher m_browser;
};

// Builds what all tests share. The port comes first because the sample library is made for it, and
// the service then serves that library.
void TestSettingsDialogs::initTestCase()
{
    m_port = kestrova::test::applicationPort();
    m_library = kestrova::test::tinySampleLibrary(23, m_port);
    m_service = kestrova::test::startStandInForApplication(m_library, accounts());
    QVERIFY(m_service);
    // From here on QDesktopServices::openUrl() calls the "open" slot of m_browser for https
    // addresses, so a clicked link can be checked.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");

    // Qt Quick Controls settles on a style when it is first loaded, so the variable has to be set
    // before any QML is.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    ProgramEntry::registerQmlTypes(*app());
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QRect(40, 20, 720, 560), QmlScene::Wait::Exposed));
}

// The URL handler points at a member of this object, so it is taken away while that member still
// exists. The scene goes before the service.
void TestSettingsDialogs::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_scene.reset();
    m_service.reset();
}

// Starts each run with empty lists, so that warnings and opened addresses belong to the current
// test alone.
void TestSettingsDialogs::init()
{
    m_scene->warnings().clear();
    m_browser.urls.clear();
}

// Runs after every row, even one that failed halfway, so it can't assume how far the test got. The
// dialog goes first: its bindings then no longer react while settings and account are reset.
void TestSettingsDialogs::cleanup()
{
    delete m_dialog;
    m_service->clearFaults();
    // The start-up test stops the service and starts it again; if it fails between the two, the
    // next test would find nobody to sign in to.
    if (!m_service->isRunning())
        m_service->start(m_port);
    Settings *settings = app()->settings();
    settings->setDefaultScale(1.0);
    settings->setSiteUrl(QString());
    // Without a runtime or a pending restart there is nothing to log out of. Otherwise the wait
    // covers both the runtime and the logout itself, so that the next signIn() begins signed out.
    if (app()->runtimeReady() || app()->startupRestartRequired()) {
        app()->logout();
        QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), 30000);
    }
    // Checked last, so that warnings raised while the dialog is destroyed or the account logged
    // out fail the test too.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

// Signs in as the login page does and opens the account's library; the account check is left running.
bool TestSettingsDialogs::signIn(const QString &email, bool clearLevel)
{
    // On a refused sign-in the library is not opened, and the caller's QVERIFY reports it.
    if (!kestrova::test::signInAs(email, QStringLiteral("secret")))
        return false;
    // The level is cleared between signing in and opening the library, so the account stands
    // without one while its check is still running. The start-up test needs this state for its
    // "Подождите..." text.
    if (clearLevel)
        app()->user()->setSubscribeLevel(QString());
    return app()->loginApplication(false);
}

// The window is only created here; tests call show() themselves, after they have attached spies or
// replaced the "updater" property.
QQuickWindow *TestSettingsDialogs::createSettings()
{
    m_dialog = m_scene->createDialog(QUrl(QStringLiteral("qrc:/dialog/SettingsDlg.qml")));
    return m_dialog;
}

// What "Другое" does: the second dialog, loaded and shown.
QQuickWindow *TestSettingsDialogs::openSecond()
{
    QQuickItem *other = child("otherButton");
    reveal(other);
    click(m_dialog, other);
    // A QML Loader has a null "item" until it has loaded something. A missing loader, an empty one
    // and an item that is no window all end in nullptr, which the callers check.
    QObject *loader = m_dialog->findChild<QObject *>(QStringLiteral("advancedSettingsLoader"));
    auto *second = loader ? qobject_cast<QQuickWindow *>(loader->property("item").value<QObject *>()) : nullptr;
    if (second && !QTest::qWaitForWindowExposed(second))
        return nullptr;
    return second;
}

// Searches the whole object tree below the window and gives nullptr when no item has that name.
QQuickItem *TestSettingsDialogs::child(QQuickWindow *window, const char *name)
{
    return window->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// A missing item yields a text such as "<no email>" instead of a crash, so the failing comparison
// names what was not found.
QString TestSettingsDialogs::text(const char *name) const
{
    const QQuickItem *item = child(name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// Works only for items of m_dialog. Long content would otherwise leave the item outside the
// window, where click() refuses it.
void TestSettingsDialogs::reveal(QQuickItem *item)
{
    QQuickItem *view = child("scrollView");
    auto *flickable = view->property("contentItem").value<QQuickItem *>();
    QVERIFY(flickable);
    // Measured against the moving content and not the window, so the result does not depend on how
    // far the view is scrolled already.
    const qreal top = item->mapToItem(flickable->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
    // The largest valid scroll offset, or 0 when the content is shorter than the view.
    const qreal most = qMax<qreal>(0, flickable->property("contentHeight").toReal() - flickable->height());
    // Brings the item's top to the middle of the view, within the bounds. With a view of 400 and
    // content of 1200 the limit is 800: an item at 900 scrolls to 700, one at 1150 to 800 instead
    // of 950, and one at 100 to 0.
    flickable->setProperty("contentY", qBound<qreal>(0, top - flickable->height() / 2, most));
}

// Sends a real mouse click to the window, so the item must be visible, enabled and scrolled into
// view first. The check on the centre names the item when it lies outside the window.
void TestSettingsDialogs::click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item && item->isVisible() && item->isEnabled());
    const QPoint centre = centreInWindow(item);
    QVERIFY2(QRect(QPoint(0, 0), window->size()).contains(centre), item->objectName().toUtf8().constData());
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

void TestSettingsDialogs::startUpDelaysTheLibraryCheck_data()
{
    QTest::addColumn<bool>("openAtTheEnd");
    QTest::newRow("still open") << true;
    QTest::newRow("closed before") << false;
}

// Opened while the account is still being checked, the dialog says "Подождите..." and starts the library
// check only when the check has ended, and only if it is still open.
void TestSettingsDialogs::startUpDelaysTheLibraryCheck()
{
    QFETCH(bool, openAtTheEnd);

    // The account check's question goes unanswered until the service is started again.
    m_service->addFault(QStringLiteral("silent,path=/user"));
    // Set once the service has reported a request for "/user", which shows that the account check
    // has got as far as its question.
    bool held = false;
    QStringList catalogues;
    // Context object of the connection below. It is declared after the variables the lambda
    // captures by reference, so it is destroyed before them and the connection ends with it,
    // though the service lives on.
    QObject scope;
    connect(m_service.get(), &LibraryService::requestServed, &scope, [&](const QString &, const QString &path, int) {
        held = held || path == QStringLiteral("/user");
        if (path.startsWith(QStringLiteral("/base/")))
            catalogues << path;
    });
    // The cleared level makes the dialog treat the profile as not yet known.
    QVERIFY(signIn(QStringLiteral("starting@example.org"), true));
    QTRY_VERIFY(held);
    QVERIFY(app()->initializer());

    QVERIFY(createSettings());
    QSignalSpy updateBase(m_dialog.data(), SIGNAL(updateBaseClicked()));
    auto *updater = qobject_cast<DatabaseUpdater *>(m_dialog->property("updater").value<QObject *>());
    QVERIFY(updater);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QMetaObject::invokeMethod(m_dialog.data(), "init");
    QVERIFY(m_dialog->property("waitingForProfile").toBool());
    QCOMPARE(text("accessLevel"), QStringLiteral("Подождите..."));
    QCOMPARE(text("libraryButton"), QStringLiteral("Подождите..."));
    reveal(child("libraryButton"));
    // While waiting, a click must have no effect at all: the status stays Invalid, no "/base/"
    // request goes out and no update is asked for.
    click("libraryButton");
    QCOMPARE(updater->status(), DatabaseUpdater::Invalid);
    QVERIFY(catalogues.isEmpty());
    QCOMPARE(updateBase.count(), 0);

    if (!openAtTheEnd)
        m_dialog->close();
    // The fault has to go before the restart, or the repeated question would be held back again.
    // The same port is required because the application keeps asking there.
    m_service->clearFaults();
    m_service->stop();
    QCOMPARE(m_service->start(m_port), m_port);
    QTRY_VERIFY(!app()->initializer());

    // The check starts, or not, the moment the account check is gone.
    QCOMPARE(updater->worker() != nullptr, openAtTheEnd);
    // For a dialog closed in time the test ends here, as no worker was created and there is no
    // result to wait for.
    if (!openAtTheEnd)
        return;
    // The wait ends on any status from Finished upwards and not just on success, so the next line
    // can report the actual status at once instead of after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(updater->status() >= DatabaseUpdater::Finished, g_updateTimeoutMs);
    QCOMPARE(updater->status(), DatabaseUpdater::Finished);
    QVERIFY(!catalogues.isEmpty());
    QVERIFY(updater->isUpdateExists());
    QCOMPARE(text("libraryButton"), QStringLiteral("Есть обновления"));
    QCOMPARE(text("libraryVersion"), QStringLiteral("База книг: загрузка не завершена"));
    reveal(child("libraryButton"));
    click("libraryButton");
    // The same button that ignored the click during the wait now asks for the update, exactly
    // once.
    QCOMPARE(updateBase.count(), 1);
}

// What the dialog tells about the signed-in account and the program.
void TestSettingsDialogs::accountRows()
{
    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    QVERIFY(createSettings());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QCOMPARE(m_dialog->title(), QStringLiteral("Настройки"));
    const qreal dp = m_dialog->property("dp").toReal();
    // The width is limited to 540 density-independent units; the extra 0.5 allows for rounding to
    // whole pixels. With dp at 1.25 the limit is 675.5. Equal minimum and maximum widths then keep
    // the user from changing it.
    QVERIFY(m_dialog->width() <= dp * 540 + 0.5);
    QCOMPARE(m_dialog->minimumWidth(), m_dialog->width());
    QCOMPARE(m_dialog->maximumWidth(), m_dialog->width());

    QCOMPARE(text("accessLevel"), SampleLibrary::subscribeLevels().last());
    QCOMPARE(text("aiAccess"), QStringLiteral("Доступен"));
    QCOMPARE(child("aiAccess")->property("color").value<QColor>(), app()->constants()->lightGold());
    // Changed while the dialog is open: the text and the colour must follow the user object
    // through their bindings, with no reopening.
    app()->user()->setAiAccess(false);
    QCOMPARE(text("aiAccess"), QStringLiteral("Нет доступа"));
    QCOMPARE(child("aiAccess")->property("color").value<QColor>(), app()->constants()->grayText());
    // A signed-in account whose level is unknown.
    app()->user()->setSubscribeLevel(QString());
    QCOMPARE(text("accessLevel"), QStringLiteral("Гость"));

    QCOMPARE(text("programVersion"), QStringLiteral("Версия программы: ") + app()->sVersion());
    QCOMPARE(text("libraryVersion"), QStringLiteral("База книг: загрузка не завершена"));
    QCOMPARE(text("spiritualName"), QStringLiteral("Ananta"));
    QCOMPARE(text("name"), QStringLiteral("Ann"));
    QCOMPARE(text("lastName"), QStringLiteral("Lee"));
    QCOMPARE(text("email"), QStringLiteral("reader@example.org"));
    QObject *switcher = child("languageSwitcher");
    QCOMPARE(switcher->property("currentValue").toInt(),
             int(app()->translatorMngr()->language()));
}

// Gives each updater status the text the button must show, what a click does and whether a long
// press asks for an update. Both busy statuses share one text and ignore click and hold alike.
void TestSettingsDialogs::libraryButtonFollowsTheUpdater_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("click"); // "update", "check", "warning" or nothing
    QTest::addColumn<bool>("holdUpdates");

    QTest::newRow("checking") << int(DatabaseUpdater::LoadingCatalogs) << false << "Проверка..." << "" << false;
    QTest::newRow("final phase") << int(DatabaseUpdater::FinalAction) << false << "Проверка..." << "" << false;
    QTest::newRow("update exists") << int(DatabaseUpdater::Finished) << true << "Есть обновления" << "update" << true;
    // A press and hold forces an update even so.
    QTest::newRow("no update") << int(DatabaseUpdater::Finished) << false << "Обновлений нет" << "check" << true;
    QTest::newRow("failed") << int(DatabaseUpdater::Failed) << false << "Ошибка" << "check" << false;
    QTest::newRow("rejected") << int(DatabaseUpdater::Rejected) << false << "Ошибка" << "check" << false;
    // Invalid has no branch of its own in the button, so the click ends in a logged warning, which
    // the test expects.
    QTest::newRow("never run") << int(DatabaseUpdater::Invalid) << false << "ERROR" << "warning" << false;
}

void TestSettingsDialogs::libraryButtonFollowsTheUpdater()
{
    QFETCH(int, status);
    QFETCH(bool, exists);
    QFETCH(QString, text);
    QFETCH(QString, click);
    QFETCH(bool, holdUpdates);

    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    // Must outlive the dialog that shows it, hence the explicit delete at the end of the test.
    UpdaterStandIn standIn;
    standIn.status = status;
    standIn.isUpdateExists = exists;
    standIn.databaseUpdateDate = QStringLiteral("05.03.2025");
    QVERIFY(createSettings());
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(&standIn));
    QSignalSpy updateBase(m_dialog.data(), SIGNAL(updateBaseClicked()));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QMetaObject::invokeMethod(m_dialog.data(), "init");
    // The one check made by "init" is the baseline: after a click that checks again the counter
    // must read 2, and 1 after any other.
    QCOMPARE(standIn.checks, 1);
    // The fetched columns "text" and "click" hide the methods of the same names, so those are
    // called through this.
    QCOMPARE(this->text("libraryVersion"), QStringLiteral("Версия базы книг: от 05.03.2025"));
    QCOMPARE(this->text("libraryButton"), text);

    QQuickItem *button = child("libraryButton");
    reveal(button);
    // Announced only for the row that logs it, because ignoreMessage() also fails the test when
    // the message does not come.
    if (click == QLatin1String("warning"))
        QTest::ignoreMessage(QtWarningMsg, "Unknown status(0x57115561)");
    this->click("libraryButton");
    QCOMPARE(updateBase.count(), click == QLatin1String("update") ? 1 : 0);
    QCOMPARE(standIn.checks, click == QLatin1String("check") ? 2 : 1);

    // Forgets the signal of the click, so that the count after the long press stands alone.
    updateBase.clear();
    QSignalSpy held(button, SIGNAL(pressAndHold()));
    const QPoint centre = centreInWindow(button);
    // Press and release are sent apart, since a plain click would let go too early. The button
    // stays down until pressAndHold arrives, or wait() gives up.
    QTest::mousePress(m_dialog.data(), Qt::LeftButton, {}, centre);
    QVERIFY(held.wait());
    QTest::mouseRelease(m_dialog.data(), Qt::LeftButton, {}, centre);
    QCOMPARE(updateBase.count(), holdUpdates ? 1 : 0);
    // Gone before the stand-in it shows.
    delete m_dialog;
}

// The three links to the web site open the address in the settings, and are hidden while there is none.
void TestSettingsDialogs::siteLinksOpenTheSiteWhenItIsKnown()
{
    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    QVERIFY(createSettings());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    const char *links[] = {"changePersonalDataButton", "changeEmailButton", "changePasswordButton"};
    for (const char *name : links)
        QVERIFY2(!child(name)->isVisible(), name);

    const QUrl site(QStringLiteral("https://library.example.org/account"));
    // Set with the dialog already open, so the links have to appear through their bindings.
    app()->settings()->setSiteUrl(site.toString());
    for (const char *name : links) {
        QQuickItem *link = child(name);
        QVERIFY2(link->isVisible(), name);
        // A link that has just become visible gets its height from a later layout pass. Scrolling
        // before that would use a wrong position.
        QTRY_VERIFY(link->height() > 0);
        reveal(link);
        click(m_dialog, link);
    }
    // Compares number and order at once: each click opens the site exactly once.
    QCOMPARE(m_browser.urls, QList<QUrl>({site, site, site}));
}

// Every step is 0.05. The last two rows walk to the bounds, for example 0.85 to 0.8 to 0.75, where
// the button must go dead.
void TestSettingsDialogs::scaleStepsAndStopsAtTheBounds_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<double>>("steps"); // the scale after each click, while the button is enabled

    QTest::newRow("one step up") << 1.0 << "plusButton" << QList<double>{1.05};
    QTest::newRow("one step down") << 1.0 << "minusButton" << QList<double>{0.95};
    QTest::newRow("down to the lower bound") << 0.85 << "minusButton" << QList<double>{0.8, 0.75};
    QTest::newRow("up to the upper bound") << 1.4 << "plusButton" << QList<double>{1.45, 1.5};
}

void TestSettingsDialogs::scaleStepsAndStopsAtTheBounds()
{
    QFETCH(double, start);
    QFETCH(QString, button);
    QFETCH(QList<double>, steps);

    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    Settings *settings = app()->settings();
    // Set before the dialog is created, which must pick it up as its first value; cleanup() sets
    // the scale back to 1.0.
    settings->setDefaultScale(start);
    QVERIFY(createSettings());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QQuickItem *control = child("scaleControl");
    QCOMPARE(control->property("text").toString(), QStringLiteral("Масштаб интерфейса:"));
    QCOMPARE(control->property("scale").toDouble(), start);

    QQuickItem *step = control->findChild<QQuickItem *>(button);
    QVERIFY(step);
    for (const double expected : steps) {
        QVERIFY(step->isEnabled());
        // The dialog follows the new scale: the button is found again after every step.
        QTRY_VERIFY(m_dialog->isExposed());
        reveal(step);
        click(m_dialog, step);
        // QCOMPARE allows for rounding when it compares doubles, so a sum such as 1.0 + 0.05 need
        // not match the literal bit for bit.
        QCOMPARE(settings->defaultScale(), expected);
        QCOMPARE(control->property("scale").toDouble(), expected);
    }
    // Plain equality is enough here: the values come from the literals in the table, not from the
    // arithmetic of the dialog. Rows that end between the bounds expect the button to stay
    // enabled.
    const bool atBound = steps.last() == 0.75 || steps.last() == 1.5;
    QCOMPARE(step->isEnabled(), !atBound);
}

// The second column is the name of a Settings property, read by name in the test, so a renamed
// property needs a change here too.
void TestSettingsDialogs::checkBoxesWriteTheirSettings_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("text");

    QTest::newRow("high density") << "highDpiCheckBox" << "enableHighDpiScaling"
                                  << "Масштабирование при большой плотности пикселей";
    QTest::newRow("OpenGL ES") << "openGLESCheckBox" << "useOpenGLES" << "Использовать OpenGL ES";
    QTest::newRow("debug logs") << "debugLogsCheckBox" << "debugLogsEnabled" << "Включить отладочные логи";
}

// Each box shows its setting and writes it back at once.
void TestSettingsDialogs::checkBoxesWriteTheirSettings()
{
    QFETCH(QString, box);
    QFETCH(QString, setting);
    QFETCH(QString, text);

    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    Settings *settings = app()->settings();
    // Read instead of assumed, so the test works whatever the setting's value is at the start.
    const bool initial = settings->property(qPrintable(setting)).toBool();
    QVERIFY(createSettings());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QQuickWindow *second = openSecond();
    QVERIFY(second);
    QCOMPARE(second->title(), QStringLiteral("Настройки"));
    QQuickItem *check = child(second, qPrintable(box));
    QVERIFY(check);
    QCOMPARE(check->property("text").toString(), text);
    QCOMPARE(check->property("checked").toBool(), initial);

    // Two clicks cover both directions and end on the initial value, so the setting is left as it
    // was found.
    for (const bool expected : {!initial, initial}) {
        click(second, check);
        QCOMPARE(check->property("checked").toBool(), expected);
        QCOMPARE(settings->property(qPrintable(setting)).toBool(), expected);
    }
    second->close();
}

// A restart is asked for on the first, third, fifth ... toggle: the others only undo the one before.
void TestSettingsDialogs::openGLNoticeOnEveryOtherToggle()
{
    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    Settings *settings = app()->settings();
    const bool initial = settings->useOpenGLES();
    QSignalSpy information(app(), &Kestrova::informationMessage);
    QVERIFY(createSettings());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QQuickWindow *second = openSecond();
    QVERIFY(second);
    QQuickItem *check = child(second, "openGLESCheckBox");

    for (int toggle = 1; toggle <= 4; ++toggle) {
        click(second, check);
        QCOMPARE(settings->useOpenGLES(), toggle % 2 == 1 ? !initial : initial);
        // Integer division gives 1, 1, 2, 2 for toggles 1 to 4: the count grows on the odd ones
        // and stays on the even ones, which bring the initial value back.
        QCOMPARE(information.count(), (toggle + 1) / 2);
    }
    QCOMPARE(information.first().at(1).toString(), QStringLiteral("Перезапустите программу для применения изменений"));
    second->close();
}

// Made without "Update/ServiceUrl", the application has the store updater: the row names the running version, offers
// no check, and the updater is never asked.
void TestSettingsDialogs::programVersionAloneWithoutUpdateService()
{
    QVERIFY(app()->storeBuild());
    QVERIFY(qobject_cast<StoreAutoUpdater *>(app()->autoUpdater()));
    // The property that QML reads must be the same object as the one C++ gets from the accessor.
    QCOMPARE(app()->property("autoUpdater").value<QObject *>(), app()->autoUpdater());
    // Attached before the dialog exists, so any "nothing found" answer of the program updater
    // during the test is counted.
    QSignalSpy answered(app()->autoUpdater(), &AutoUpdater::notFindUpdate);

    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    UpdaterStandIn standIn;
    QVERIFY(createSettings());
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(&standIn));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QMetaObject::invokeMethod(m_dialog.data(), "init");
    // The library check still takes place, while the program updater has given no answer.
    QCOMPARE(standIn.checks, 1);
    QCOMPARE(answered.count(), 0);
    QCOMPARE(text("programVersion"), QStringLiteral("Версия программы: ") + app()->sVersion());
    QVERIFY(!child("programUpdateButton")->isVisible());

    QQuickItem *row = child("programVersion")->parentItem();
    const QImage window = m_dialog->grabWindow();
    // grabWindow() returns device pixels while item positions are logical ones. A 540 wide window
    // grabbed as 1080 pixels gives 2, so a left edge of 20 is cut at 40.
    const qreal ratio = window.width() / qreal(m_dialog->width());
    // A small margin keeps the edges of the row in the picture: 8 at the sides, 4 above and below.
    const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).adjusted(-8, -4, 8, 4);
    const QString artefacts = QStringLiteral(KESTROVA_ARTEFACT_DIR);
    QDir().mkpath(artefacts);
    QVERIFY(window.copy(QRect(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                              QSize(qRound(area.width() * ratio), qRound(area.height() * ratio))))
                .save(QDir(artefacts).absoluteFilePath(QStringLiteral("settings-programversion-store.png"))));
    // Gone before the stand-in it shows.
    delete m_dialog;
}

void TestSettingsDialogs::bothDialogsCloseByEscapeOrTheirCross_data()
{
    QTest::addColumn<bool>("other"); // "Другое" opened over the settings, and closed
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("settings, Escape") << false << true;
    QTest::newRow("settings, cross") << false << false;
    QTest::newRow("other, Escape") << true << true;
    QTest::newRow("other, cross") << true << false;
}

// With no window manager's title bar, "Другое" says what it is, and each of the two windows closes by Escape or by
// a cross in its corner; closing "Другое" leaves the settings under it open, with the keyboard back in them, so
// that the same means closes them next.
void TestSettingsDialogs::bothDialogsCloseByEscapeOrTheirCross()
{
    QFETCH(bool, other);
    QFETCH(bool, byEscape);
    QVERIFY(signIn(QStringLiteral("reader@example.org")));
    QTRY_VERIFY(!app()->initializer());
    QVERIFY(createSettings());
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
    QQuickWindow *window = m_dialog.data();
    if (other) {
        window = openSecond();
        QVERIFY(window);
        QCOMPARE(child(window, "headline")->property("text").toString(), QStringLiteral("Другое"));
        QVERIFY(child(window, "headline")->isVisible());
    }

    // Attached to whichever window is to be closed first. Both ways of closing must count as one
    // rejection, not just hide the window.
    QSignalSpy rejected(window, SIGNAL(rejected()));
    QQuickItem *cross = child(window, "dialogCloseButton");
    QVERIFY(cross && cross->isVisible());
    // The whole cross has to lie inside the window, not only its centre, which is all that click()
    // checks.
    QVERIFY(QRectF(QPointF(), window->size()).contains(cross->mapRectToScene(cross->boundingRect())));
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    if (byEscape)
        QTest::keyClick(window, Qt::Key_Escape);
    else
        click(window, cross);
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(rejected.count(), 1);
    // Closing the second dialog must leave the settings visible; without it, the settings
    // themselves were just closed.
    QCOMPARE(m_dialog->isVisible(), other);
    if (!other)
        return;

    QSignalSpy settingsRejected(m_dialog.data(), SIGNAL(rejected()));
    if (byEscape) {
        // Focus moves back some time after the upper window has gone. keyClick() delivers to the
        // window it is given, so only this comparison proves that the keyboard has returned.
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_dialog.data());
        QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
    } else {
        click(m_dialog, child("dialogCloseButton"));
    }
    QTRY_VERIFY(!m_dialog->isVisible());
    QCOMPARE(settingsRejected.count(), 1);
}

// The environment and the port are settled before the tests run on the application, because
// initTestCase() reads the port and builds the library for it.
int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    return kestrova::test::execOnApplication<TestSettingsDialogs>(argc, argv);
}

#include "tst_settingsdialogs.moc"
