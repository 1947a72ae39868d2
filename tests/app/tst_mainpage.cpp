/*
 * Runs the real main page in a window against a local test service and judges it by QML
 * properties, stored settings, drawn pixels and the web addresses it opens. The service, the
 * application object and the QML engine live for the whole run, while a test loads a fresh window
 * through loadMainPage(), acts on controls found by object name and waits for the page to follow.
 * The signed-out state is the common starting point, so cleanup() signs out, deletes the window
 * and puts settings and language back before the next data row. Tests that need a setting at load
 * time must therefore store it before calling loadMainPage().
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/UrlCatcher.h"

#include "SignedInApplication.h"

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"
#include "app/UserObject.h"
#include "libraryservice/LibraryService.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QJSValue>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtMath>

#include <cmath>
#include <map>
#include <memory>

using kestrova::test::app;
using kestrova::test::centredOver;
using kestrova::test::centreInWindow;
using kestrova::test::findItem;
using kestrova::test::g_sceneWaitMs;
using kestrova::test::UrlCatcher;

namespace {

// loadMainPage() insists on this source in the loader, and the tests compare with it again after a
// sign-out and after startupLoginRequired.
const QUrl g_loginPage(QStringLiteral("qrc:/Login/Login.qml"));
// The Russian wording, which matches because initTestCase() and cleanup() leave the interface in
// Russian and the test using it does not switch.
const QString g_emptyFields = QStringLiteral("Укажите корректные данные");

// A QML property can reach C++ as a QJSValue around the object rather than as the object pointer,
// so both forms are handled. A value that holds no object gives null, which the tests read as "no
// box" or "no pop-up".
QObject *objectOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toQObject();
    return value.value<QObject *>();
}

// The luminance of a colour as the contrast of two colours on a screen is figured (sRGB).
double luminance(const QColor &colour)
{
    // Undoes the sRGB curve: a straight line near black, a power above it. A channel of 0 stays 0,
    // 1 stays 1, and 0.5 becomes about 0.214.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1 and pure green 0.7152.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// 1 for the same colour, 21 for black on white; 4.5 is the least that ordinary text needs to be read.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger over the smaller makes the order of the arguments irrelevant. The 0.05
    // keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QVariantList listOf(const QVariant &value)
{
    // An array made in QML may arrive wrapped in a QJSValue, and it has to be turned into a plain
    // variant before toList() can give its elements.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant().toList();
    return value.toList();
}

// A click on the box's OK.
void clickOk(QQuickWindow *box)
{
    QQuickItem *ok = findItem(box->contentItem(), QStringLiteral("acceptButton"));
    // QVERIFY returns from this helper alone: the failure is recorded, but the calling test
    // carries on with its next line.
    QVERIFY(ok && ok->isVisible());
    QTest::mouseClick(box, Qt::LeftButton, {}, centreInWindow(ok));
}

} // namespace

// The main page with the real application object: the page switching, the message queues and the sign-in
// form against the stand-in service.
class TestMainPage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() and cleanupTestCase() once for the run, but init() and
    // cleanup() around every data row, so a row cannot count on anything the row before it left in
    // the window or the reset settings.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void boxesQueueWhilePopupsShowAlongside();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row;
    // renaming one of them without the other breaks the pair.
    void boxTitleReadsInEitherColourMode_data();
    void boxTitleReadsInEitherColourMode();
    void startupPageComesAndGoesWithTheSignals();
    void emptyFieldsSendNothing_data();
    void emptyFieldsSendNothing();
    void refusedSignInShowsTheServiceText_data();
    void refusedSignInShowsTheServiceText();
    void acceptedSignInOpensTheMainWindow_data();
    void acceptedSignInOpensTheMainWindow();
    void legalLinksFollowTheLanguage_data();
    void legalLinksFollowTheLanguage();
    void siteButtonsNeedTheSite_data();
    void siteButtonsNeedTheSite();
    void windowSizeIsKeptOnlyWhenWindowed_data();
    void windowSizeIsKeptOnlyWhenWindowed();

private:
    // Gives false rather than asserting, so that the QVERIFY around the call stops the test itself
    // and not just this helper.
    bool loadMainPage();
    QQuickItem *loginPage() const;
    QQuickItem *loginChild(const char *name) const;
    // The object holding the message queues. It is reached through the window, so loadMainPage()
    // must have succeeded first.
    QObject *logic() const { return m_window->property("logic").value<QObject *>(); }
    QUrl loaderSource() const;
    void fillIn(const QString &email, const QString &password);
    void trigger(const QString &how);
    void click(const char *name);

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Clears itself if the window is destroyed by anyone else, so cleanup() cannot delete it
    // twice.
    QPointer<QQuickWindow> m_window;
    // Collects what the engine complains about; a warning left here when a test ends makes
    // cleanup() fail that test.
    kestrova::test::QmlWarnings m_warnings;
    // Receives the https addresses the page opens, in the order they were opened.
    UrlCatcher m_urls;
};

void TestMainPage::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(5);
    m_service = kestrova::test::startStandInForApplication(m_library, kestrova::test::twoReaders());
    // A failure here makes Qt Test skip the test functions, which would otherwise use a null
    // service in init().
    QVERIFY(m_service);
    app()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
    // Opened https addresses now go to the slot named "open" on m_urls instead of a browser. Other
    // schemes are not caught, which is why the site addresses in the tests are https.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");

    // One engine for the whole run, as in the program: the application's singletons belong to one engine.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_warnings.watch(*m_engine);
    ProgramEntry::prepareEngine(*m_engine, *app());
}

void TestMainPage::init()
{
    // Warnings gathered before the first test, while the engine was being prepared, are dropped
    // here as well.
    m_warnings.clear();
    m_urls.urls.clear();
    // A fault that its test did not use up would otherwise spoil the next sign-in sent to the
    // service.
    m_service->clearFaults();
}

void TestMainPage::cleanup()
{
    // A test that never got as far as a sign-in has nothing to close and skips the wait.
    if (app()->runtimeReady() || app()->startupRestartRequired()) {
        app()->logout();
        // Signing out may go on after logout() returns. Both conditions are awaited, so the next
        // test does not start with the old account's runtime still closing.
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    // Null when the page did not load, and deleting null does nothing.
    delete m_window;
    m_window = nullptr;
    Settings *settings = app()->settings();
    // Tests set these values or have the page store them. Left behind, they would give the next
    // page a filled-in e-mail, visible site buttons or another window size.
    settings->setSiteUrl(QString());
    for (const char *key : {"Login/LastLoginEmail", "Window/width", "Window/height"})
        settings->remove(QString::fromLatin1(key));
    app()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
    // Last on purpose: a failing check returns at once, and the resets above must be done by then.
    // It also takes in warnings raised by the sign-out and by the window's destruction.
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

void TestMainPage::cleanupTestCase()
{
    // The handler points to a member of this object, so it has to be taken out before the object
    // goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The engine goes before the service, the reverse of the order in which they were made.
    m_engine.reset();
    m_service.reset();
}

bool TestMainPage::loadMainPage()
{
    // A page from the program's resources is loaded before load() returns, so the root objects can
    // be looked at straight away. The previous window was deleted by cleanup(), and an empty list
    // therefore means that this load failed.
    m_engine->load(ProgramEntry::g_mainPage);
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constLast());
    if (!m_window)
        return false;
    // Key presses and focus in the tests need an active window, which a window just shown need not
    // be.
    m_window->requestActivate();
    // Nobody is signed in: the page asks for a sign-in.
    return QTest::qWaitForWindowActive(m_window) && loaderSource() == g_loginPage && loginPage();
}

QQuickItem *TestMainPage::loginPage() const
{
    // Gives whatever item the loader holds at the moment, not necessarily the sign-in form: the
    // startup test gets the startup page from here. Null while the loader is empty.
    QObject *loader = m_window->property("contentLoader").value<QObject *>();
    return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
}

QQuickItem *TestMainPage::loginChild(const char *name) const
{
    // Searches the whole tree below the page by objectName, so those names in the QML are part of
    // what the tests rely on.
    QQuickItem *page = loginPage();
    return page ? page->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

QUrl TestMainPage::loaderSource() const
{
    // An empty URL stands for a missing loader as well as for a loader that was emptied; the
    // sign-out test expects the latter.
    QObject *loader = m_window->property("contentLoader").value<QObject *>();
    return loader ? loader->property("source").toUrl() : QUrl();
}

void TestMainPage::fillIn(const QString &email, const QString &password)
{
    // Sets the text as a property instead of typing it, so focus stays where it was. The sign-in
    // page must be loaded.
    loginChild("emailField")->setProperty("text", email);
    loginChild("passwordField")->setProperty("text", password);
}

// A click in the middle of a control of the sign-in page, which must lie inside the window.
void TestMainPage::click(const char *name)
{
    // The control's name doubles as the failure message, so the log tells which control was hidden
    // or out of the window.
    QQuickItem *item = loginChild(name);
    QVERIFY2(item && item->isVisible(), name);
    const QPoint centre = centreInWindow(item);
    QVERIFY2(QRect(QPoint(), m_window->size()).contains(centre), name);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre);
}

// A sign-in as the user starts it: the button, or Enter in one of the fields.
void TestMainPage::trigger(const QString &how)
{
    // Known words are "button" and "enter in e-mail"; anything else is taken as Enter in the
    // password field.
    if (how == QLatin1String("button")) {
        click("signInButton");
        return;
    }
    QQuickItem *field = loginChild(how == QLatin1String("enter in e-mail") ? "emailField" : "passwordField");
    // The named control carries the text and the error mark, but the keyboard focus belongs to the
    // item called "field" inside it. A key sent to the window goes to the item with active focus.
    QQuickItem *input = field->findChild<QQuickItem *>(QStringLiteral("field"));
    input->forceActiveFocus();
    QTest::keyClick(m_window, Qt::Key_Return);
}

void TestMainPage::boxesQueueWhilePopupsShowAlongside()
{
    QVERIFY(loadMainPage());
    QObject *pageLogic = logic();
    QVERIFY(pageLogic);
    // The logic object is reached as a plain QObject, with no C++ signal to name, so the change
    // signal is looked up through the property's metadata.
    QSignalSpy boxesActive(pageLogic, pageLogic->metaObject()
                                          ->property(pageLogic->metaObject()->indexOfProperty("msgBoxActive"))
                                          .notifySignal());

    // Texts of the service and the library may hold markup characters; a box shows them as they are.
    app()->showError(QStringLiteral("Книги"), QStringLiteral("First <b>error</b> & more"));
    // With one argument the string is the text and the title stays empty, as is checked once this
    // box shows.
    app()->showError(QStringLiteral("Second error"));
    app()->showMessage(QStringLiteral("Note"), QStringLiteral("Library <i>updated</i>"));
    app()->showMessage(QStringLiteral("Second note"), QStringLiteral("Shown while the box has the keyboard"));

    // Box and text are there as soon as showError() returns; only becoming visible needs a wait.
    QObject *box = objectOf(pageLogic->property("messageBox"));
    QVERIFY(box);
    QCOMPARE(box->property("title").toString(), QStringLiteral("Книги"));
    QCOMPARE(box->property("text").toString(), QStringLiteral("First <b>error</b> & more"));
    QTRY_VERIFY(box->property("visible").toBool());
    QVERIFY(pageLogic->property("msgBoxActive").toBool());
    // Of the two errors one is on show and one waits. The two messages are not counted, as they go
    // to the pop-up.
    QCOMPARE(listOf(pageLogic->property("msgBoxQueue")).size(), 1);
    // A guarded pointer, so that the test can later see the first box destroyed by finding this
    // null.
    QPointer<QQuickWindow> boxWindow = qobject_cast<QQuickWindow *>(box);
    QVERIFY(boxWindow);
    QQuickItem *label = findItem(boxWindow->contentItem(), QStringLiteral("textLabel"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), QStringLiteral("First <b>error</b> & more"));
    QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    QTRY_VERIFY_WITH_TIMEOUT(centredOver(boxWindow, m_window), g_sceneWaitMs);
    // The box has the keyboard, as it has for the reader once it shows.
    QVERIFY(QTest::qWaitForWindowActive(boxWindow, g_sceneWaitMs));

    // The pop-up does not wait for the box.
    QObject *popup = objectOf(pageLogic->property("messagePopup"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("opened").toBool());
    QCOMPARE(popup->property("title").toString(), QStringLiteral("Note"));
    QCOMPARE(popup->property("text").toString(), QStringLiteral("Library <i>updated</i>"));
    QVERIFY(pageLogic->property("msgPopupActive").toBool());
    // The next one shows in the window, not in the box that has the keyboard, which goes once it is read.
    QMetaObject::invokeMethod(popup, "close");
    // The property is read afresh on each try, because closing the first pop-up brings another
    // object, with possibly none in between.
    QTRY_VERIFY_WITH_TIMEOUT(objectOf(pageLogic->property("messagePopup"))
                                 && objectOf(pageLogic->property("messagePopup"))->property("title").toString()
                                        == "Second note",
                             g_sceneWaitMs);
    QPointer<QObject> secondPopup = objectOf(pageLogic->property("messagePopup"));
    QTRY_VERIFY_WITH_TIMEOUT(secondPopup->property("opened").toBool(), g_sceneWaitMs);
    QVERIFY(secondPopup->property("parent").value<QQuickItem *>());
    QCOMPARE(secondPopup->property("parent").value<QQuickItem *>()->window(), m_window.data());

    // Read: the next box takes its place at once, where the first one stood, and the queue of boxes is never idle
    // in between, which something waiting for the boxes to be read (the main window's dialogs) would take for the end.
    const int activeChanges = int(boxesActive.count());
    clickOk(boxWindow);
    QTRY_VERIFY(objectOf(pageLogic->property("messageBox"))
                && objectOf(pageLogic->property("messageBox"))->property("text").toString() == "Second error");
    box = objectOf(pageLogic->property("messageBox"));
    QCOMPARE(box->property("title").toString(), QString());
    QTRY_VERIFY(box->property("visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!boxWindow, g_sceneWaitMs);
    // A pause between the boxes would show as two more changes, to false and back to true.
    QCOMPARE(int(boxesActive.count()), activeChanges);
    QCOMPARE(listOf(pageLogic->property("msgBoxQueue")).size(), 0);
    boxWindow = qobject_cast<QQuickWindow *>(box);
    QTRY_VERIFY_WITH_TIMEOUT(centredOver(boxWindow, m_window), g_sceneWaitMs);
    // Replacing the box must leave the pop-up open; the pointer would be null had it been
    // destroyed.
    QVERIFY(secondPopup && secondPopup->property("opened").toBool());

    QVERIFY(QTest::qWaitForWindowActive(boxWindow, g_sceneWaitMs));
    // The second box is accepted by keyboard, the first was by mouse, so both ways are covered.
    QTest::keyClick(boxWindow, Qt::Key_Return);
    QTRY_VERIFY(!pageLogic->property("msgBoxActive").toBool());
    // With nothing left in the queue the property itself goes back to null, not just the box out
    // of sight.
    QVERIFY(!objectOf(pageLogic->property("messageBox")));

    QMetaObject::invokeMethod(secondPopup, "close");
    QTRY_VERIFY(!pageLogic->property("msgPopupActive").toBool());
    QVERIFY(!objectOf(pageLogic->property("messagePopup")));
}

void TestMainPage::boxTitleReadsInEitherColourMode_data()
{
    QTest::addColumn<int>("colorMode");
    QTest::addColumn<QString>("title");
    const QString title = QStringLiteral("Ошибка при поиске");
    QTest::newRow("light") << int(KestrovaConstants::Light) << title;
    QTest::newRow("dark") << int(KestrovaConstants::Dark) << title;
    // One mode is enough here, as the contrast is measured only for a box with a title.
    QTest::newRow("no title") << int(KestrovaConstants::Dark) << QString();
}

// A box as the reader sees it, in the look of a question: its title a bold headline in a colour that reads on
// the box's own colour, or no headline at all (and no empty band) when it has no title; its text as large as a
// question's, closed by Escape and by a cross in sight. The pictures are kept for a person to look at.
void TestMainPage::boxTitleReadsInEitherColourMode()
{
    QFETCH(int, colorMode);
    QFETCH(QString, title);
    const KestrovaConstants::ColorMode before = app()->settings()->colorMode();
    // Set before the page loads, so window and box are built in this mode from the start. The
    // guard below puts the old mode back even when a check returns early.
    app()->settings()->setColorMode(KestrovaConstants::ColorMode(colorMode));
    const auto restore = qScopeGuard([before] { app()->settings()->setColorMode(before); });
    QVERIFY(loadMainPage());

    const QString text = QStringLiteral("Поисковый индекс ещё не построен.");
    if (title.isEmpty())
        app()->showError(text);
    else
        app()->showError(title, text);
    QObject *box = nullptr;
    // The assignment sits inside the awaited condition, so after the wait the variable holds the
    // very object that was found visible.
    QTRY_VERIFY((box = objectOf(logic()->property("messageBox"))) && box->property("visible").toBool());
    auto *boxWindow = qobject_cast<QQuickWindow *>(box);
    QVERIFY(boxWindow);
    QVERIFY(QTest::qWaitForWindowExposed(boxWindow));
    const qreal dp = boxWindow->property("dp").toReal();
    QQuickItem *headline = findItem(boxWindow->contentItem(), QStringLiteral("headline"));
    QQuickItem *label = findItem(boxWindow->contentItem(), QStringLiteral("textLabel"));
    QVERIFY(headline && label && label->isVisible());
    QCOMPARE(label->property("text").toString(), text);
    // Pixel sizes are whole numbers, hence the rounding down: with dp at 1.1 the limit 17.6
    // becomes 17.
    QVERIFY(label->property("font").value<QFont>().pixelSize() >= qFloor(16 * dp));
    QQuickItem *cross = findItem(boxWindow->contentItem(), QStringLiteral("dialogCloseButton"));
    QVERIFY(cross && cross->isVisible());
    // The whole cross, not just its centre, must lie within the window.
    QVERIFY(QRectF(QPointF(), boxWindow->size()).contains(cross->mapRectToScene(cross->boundingRect())));

    // The picture once the box has been drawn.
    QImage picture;
    // A picture counts only once it has the window's full size in device pixels: a 400 by 200
    // window at a ratio of 2 has to give 800 by 400.
    QTRY_VERIFY(!(picture = boxWindow->grabWindow()).isNull() && picture.size() == boxWindow->size() * picture.devicePixelRatio());
    const QString artefacts = QStringLiteral(KESTROVA_ARTEFACT_DIR);
    QVERIFY(QDir().mkpath(artefacts));
    // Spaces are replaced in the finished name, so the row "no title" is saved as
    // messagebox-no-title.png.
    QVERIFY(picture.save(QDir(artefacts).absoluteFilePath(QStringLiteral("messagebox-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'))));

    if (title.isEmpty()) {
        // Nothing stands above the text but the box's padding.
        QVERIFY(!headline->isVisible());
        QVERIFY(label->mapToScene(QPointF()).y() <= 60 * dp);
    } else {
        QVERIFY(headline->isVisible());
        QCOMPARE(headline->property("text").toString(), title);
        const QFont font = headline->property("font").value<QFont>();
        QVERIFY(font.bold() && font.pixelSize() >= qFloor(22 * dp));

        // The box's colour is the one most of its picture shows; the title's glyphs are the pixels of the
        // title's own box that differ most from it.
        const qreal ratio = picture.devicePixelRatio();
        // Counts pixels by colour, with the alpha bits masked off so that they cannot split one
        // colour into two entries.
        std::map<QRgb, int> counts;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                ++counts[picture.pixel(x, y) & RGB_MASK];
        }
        // Compares the counts, not the colours, and takes the colour of the highest count.
        const QColor background(std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                                    return a.second < b.second;
                                })->first);
        // Item coordinates are in logical units and the picture in device pixels, so the edges are
        // multiplied by the ratio below: a top of 20 at 1.5 is row 30.
        const QRectF titleArea = headline->mapRectToScene(QRectF(0, 0, headline->width(), headline->height()));
        // Starts at the lowest contrast there is. Smoothed glyph edges blend into the background,
        // so the strongest pixel is the one that tells the colour of the letters.
        double best = 1;
        for (int y = qRound(titleArea.top() * ratio); y < qRound(titleArea.bottom() * ratio); ++y) {
            for (int x = qRound(titleArea.left() * ratio); x < qRound(titleArea.right() * ratio); ++x)
                best = std::max(best, contrast(QColor(picture.pixel(x, y)), background));
        }
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("title against %1: contrast %2")
                                             .arg(background.name())
                                             .arg(best)));
        // Checks the colour the title declares as well as the pixels drawn, since smoothing can
        // weaken the latter.
        QVERIFY(contrast(headline->property("color").value<QColor>(), background) >= 4.5);
    }

    // Escape closes it as its cross does.
    boxWindow->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(boxWindow, g_sceneWaitMs));
    QTest::keyClick(boxWindow, Qt::Key_Escape);
    QTRY_VERIFY(!logic()->property("msgBoxActive").toBool());
}

void TestMainPage::startupPageComesAndGoesWithTheSignals()
{
    QVERIFY(loadMainPage());
    // The signal is emitted by hand, with no startup behind it. The page reacts during the emit,
    // so the source is compared without waiting.
    emit app()->startupActivity();
    QCOMPARE(loaderSource(), QUrl(QStringLiteral("qrc:/Startup.qml")));
    // Here the loaded item is the startup page, despite the helper's name.
    QQuickItem *page = loginPage();
    QVERIFY(page);
    auto child = [page](const char *name) { return page->findChild<QQuickItem *>(QString::fromLatin1(name)); };
    QCOMPARE(child("startupHeading")->property("text").toString(), QStringLiteral("Подготовка библиотеки"));
    QCOMPARE(child("startupText")->property("text").toString(),
             QStringLiteral("Установленные данные сохраняются до завершения проверки новой библиотеки."));
    QVERIFY(child("retryButton")->isEnabled());
    QVERIFY(child("signInAgainButton")->isEnabled());
    QVERIFY(!child("offlineButton")->isVisible());

    // Set to true first, so that the check at the end shows the signal's handling has taken it
    // back.
    app()->setIsAuthorized(true);
    emit app()->startupLoginRequired();
    QCOMPARE(loaderSource(), g_loginPage);
    QVERIFY(!app()->isAuthorized());
}

void TestMainPage::emptyFieldsSendNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("how");

    // The rows cover both fields, either field alone, and each of the three ways to start a
    // sign-in.
    QTest::newRow("both empty, button") << QString() << QString() << QStringLiteral("button");
    QTest::newRow("no password, Enter") << QStringLiteral("reader@example.org") << QString()
                                        << QStringLiteral("enter in e-mail");
    QTest::newRow("no e-mail, Enter") << QString() << QStringLiteral("reader secret")
                                      << QStringLiteral("enter in password");
}

void TestMainPage::emptyFieldsSendNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, how);

    QVERIFY(loadMainPage());
    fillIn(email, password);
    // Compared below with <=, so a count that has dropped meanwhile passes, while an additional
    // request fails.
    const int requestsBefore = KestrovaAPI::getRequestCountInMin();
    trigger(how);

    QQuickItem *error = loginChild("loginErrorLabel");
    QVERIFY(error);
    QVERIFY(error->isVisible());
    QCOMPARE(error->property("text").toString(), g_emptyFields);
    // Only the empty field is marked: the row without a password marks the password field and
    // leaves the e-mail field alone.
    QCOMPARE(loginChild("emailField")->property("error").toBool(), email.isEmpty());
    QCOMPARE(loginChild("passwordField")->property("error").toBool(), password.isEmpty());
    // Zero means that no request is under way; a sign-in that was sent would show its number here.
    QCOMPARE(loginPage()->property("requestId").toInt(), 0);
    QVERIFY(KestrovaAPI::getRequestCountInMin() <= requestsBefore);
    QVERIFY(loginChild("loginForm")->isEnabled());
}

void TestMainPage::refusedSignInShowsTheServiceText_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("slow");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("shown"); // empty: the service's own words

    const int russian = KestrovaConstants::Russian;
    QTest::newRow("wrong password") << QStringLiteral("wrong secret") << QString() << false << russian << QString();
    QTest::newRow("refusal with markup") << QStringLiteral("reader secret")
                                         << QStringLiteral("Вход <b>закрыт</b> & <ждите>") << false << russian
                                         << QString();
    QTest::newRow("slow refusal") << QStringLiteral("wrong secret") << QString() << true << russian << QString();
    // A refusal the program knows reads in the interface's language; one it does not know, in the service's.
    QTest::newRow("wrong password, English") << QStringLiteral("wrong secret") << QString() << false
                                             << int(KestrovaConstants::English)
                                             << QStringLiteral("Invalid e-mail or password");
    QTest::newRow("unknown refusal, English") << QStringLiteral("reader secret") << QStringLiteral("Вход закрыт")
                                              << false << int(KestrovaConstants::English) << QString();
}

void TestMainPage::refusedSignInShowsTheServiceText()
{
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QFETCH(bool, slow);
    QFETCH(int, language);
    QFETCH(QString, shown);

    app()->translatorMngr()->setLanguage(KestrovaConstants::Language(language));
    QCOMPARE(int(app()->translatorMngr()->language()), language);
    const QString email = QStringLiteral("reader@example.org");
    // The expected text is the row's own wording if given, else the injected refusal. Rows with
    // neither, such as "wrong password", ask the service first.
    QString expected = shown.isEmpty() ? refusal : shown;
    if (expected.isEmpty()) {
        // The service's own words for a wrong password, asked the same way.
        KestrovaAPI *api = app()->api();
        // Sent before any fault is added, because a fault with one use left would be spent on this
        // request instead of on the page's.
        const int id = api->postMultiPart("/auth/login", QVariantMap{{"email", email}, {"password", password}});
        KestrovaAPIResult *result = kestrova::test::waitFor(*api, id);
        QVERIFY(result && !result->isSuccess());
        expected = result->getErrorText();
        api->removeResult(id);
        QVERIFY(!expected.isEmpty());
    }
    // These rows use the password that the accepted sign-in uses, so the refusal comes from the
    // fault alone.
    if (!refusal.isEmpty()) {
        ServiceFault fault;
        fault.kind = ServiceFault::Kind::Envelope;
        fault.path = QStringLiteral("/auth/login");
        fault.message = refusal;
        fault.remaining = 1;
        m_service->addFault(fault);
    }
    if (slow) {
        ServiceFault fault;
        fault.kind = ServiceFault::Kind::Trickle;
        fault.path = QStringLiteral("/auth/login");
        // Eight bytes every 150 ms stretch even a reply of 80 bytes to about a second and a half,
        // time enough for the loading page to appear.
        fault.bytes = 8;
        fault.intervalMs = 150;
        fault.remaining = 1;
        m_service->addFault(fault);
    }

    // An earlier address serves two checks: the page fills it in on loading, and the refused
    // sign-in removes it from the store.
    app()->settings()->set(QStringLiteral("Login/LastLoginEmail"), QStringLiteral("earlier@example.org"));
    QVERIFY(loadMainPage());
    QCOMPARE(loginChild("emailField")->property("text").toString(), QStringLiteral("earlier@example.org"));
    fillIn(email, password);
    QQuickItem *stack = loginChild("loginStack");
    QVERIFY(stack);
    // Connected before the sign-in starts, so that a quick change to the loading page and back is
    // not missed.
    QSignalSpy pageChanges(stack, SIGNAL(currentIndexChanged()));
    QElapsedTimer elapsed;
    elapsed.start();
    trigger(QStringLiteral("button"));
    // The request number is set and the form disabled before the click returns, so neither needs a
    // wait.
    QVERIFY(loginPage()->property("requestId").toInt() != 0);
    QVERIFY(!loginChild("loginForm")->isEnabled());

    if (slow)
        QTRY_COMPARE(stack->property("currentIndex").toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(loginPage()->property("requestId").toInt(), 0, 15000);
    // Taken when the page has dealt with the reply; it decides below whether a fast row can be
    // judged.
    const qint64 replyTime = elapsed.elapsed();

    QQuickItem *error = loginChild("loginErrorLabel");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->property("text").toString(), expected);
    QCOMPARE(error->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(app()->settings()->value("Login/LastLoginEmail").toString(), QString());
    QVERIFY(loginChild("loginForm")->isEnabled());
    QObject *timer = loginPage()->findChild<QObject *>(QStringLiteral("loadingTimer"));
    QVERIFY(timer);
    // A timer still running could bring up the loading page after the reply had been shown.
    QTRY_VERIFY(!timer->property("running").toBool());
    QTRY_COMPARE(stack->property("currentIndex").toInt(), 0);
    if (slow) {
        // Index 0 is the form and 1 the loading page, so a slow reply gives 0 to 1 and back, two
        // changes.
        QCOMPARE(pageChanges.count(), 2);
    } else {
        // A reply this late may rightly have brought up the loading page, so the row is skipped
        // rather than failed.
        if (replyTime >= 450)
            QSKIP("The stand-in answered too late to tell whether the loading page would show");
        QCOMPARE(pageChanges.count(), 0);
    }
}

void TestMainPage::acceptedSignInOpensTheMainWindow_data()
{
    QTest::addColumn<bool>("remember");

    QTest::newRow("remembered") << true;
    QTest::newRow("not remembered") << false;
}

void TestMainPage::acceptedSignInOpensTheMainWindow()
{
    QFETCH(bool, remember);

    QVERIFY(loadMainPage());
    QCOMPARE(m_window->property("mainWindowSource").toUrl(), QUrl(QStringLiteral("qrc:/MainWindow.qml")));
    // A page of its own in place of the main window, whose services this test does not start.
    QTemporaryDir dir;
    QFile stub(dir.filePath(QStringLiteral("MainWindow.qml")));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write("import QtQuick\nItem { objectName: \"mainWindowStandIn\" }\n");
    // Closed so that the text is written out before the engine reads the file.
    stub.close();
    const QUrl stubUrl = QUrl::fromLocalFile(stub.fileName());
    // Has to be replaced before the sign-in, which makes the loader take this source.
    m_window->setProperty("mainWindowSource", stubUrl);

    QSignalSpy ready(app(), &Kestrova::startupReady);
    fillIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret"));
    loginChild("rememberBox")->setProperty("checked", remember);
    trigger(QStringLiteral("enter in password"));

    QTRY_COMPARE_WITH_TIMEOUT(loaderSource(), stubUrl, 15000);
    QCOMPARE(ready.count(), 1);
    QVERIFY(app()->isAuthorized());
    QVERIFY(app()->runtimeReady());
    // The running session has a token in both rows; what "remember" decides is whether it is also
    // stored, as checked below.
    QVERIFY(!app()->api()->token().isEmpty());
    QCOMPARE(app()->user()->id(), 7);
    QCOMPARE(app()->settings()->value("Login/LastLoginEmail").toString(), QStringLiteral("reader@example.org"));
    QCOMPARE(app()->settings()->contains(QStringLiteral("Login/Token")), remember);

    // Signing out empties the window first, then asks for a sign-in again.
    // The page's handler was connected first, so it has run when this one runs.
    QList<QUrl> sourcesOnClosing;
    // Serves as the connection's context: when it goes out of scope the connection ends, so a
    // later sign-out cannot call the lambda with references to dead locals.
    QObject recorder;
    connect(app(), &Kestrova::accountRuntimeClosing, &recorder, [&] { sourcesOnClosing << loaderSource(); });
    app()->logout();
    QTRY_VERIFY(!app()->logoutInProgress());
    QTRY_COMPARE(loaderSource(), g_loginPage);
    // Exactly one entry, and an empty one: the signal came once, with the loader already cleared.
    QCOMPARE(sourcesOnClosing, QList<QUrl>{QUrl()});
    QVERIFY(!app()->isAuthorized());
}

void TestMainPage::legalLinksFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("Russian") << int(KestrovaConstants::Russian) << QStringLiteral("russian");
    QTest::newRow("English") << int(KestrovaConstants::English) << QStringLiteral("english");
}

void TestMainPage::legalLinksFollowTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, fragment);

    // Ends in a slash, yet the expected addresses have a single slash before the page name. The
    // other link test uses a site without one, so both forms are covered.
    app()->settings()->setSiteUrl(QStringLiteral("https://example.org/"));
    QVERIFY(loadMainPage());
    // Switched after the page has loaded, so the links must follow the language at the time of the
    // click.
    app()->translatorMngr()->setLanguage(KestrovaConstants::Language(language));
    click("privacyPolicyButton");
    click("termsOfUseButton");
    QTRY_COMPARE(m_urls.urls.size(), 2);
    QCOMPARE(m_urls.urls.at(0), QUrl("https://example.org/privacy-policy.html#" + fragment));
    QCOMPARE(m_urls.urls.at(1), QUrl("https://example.org/terms-of-use.html#" + fragment));
}

void TestMainPage::siteButtonsNeedTheSite_data()
{
    QTest::addColumn<QString>("site");

    QTest::newRow("no site") << QString();
    QTest::newRow("site") << QStringLiteral("https://example.org");
}

void TestMainPage::siteButtonsNeedTheSite()
{
    QFETCH(QString, site);

    app()->settings()->setSiteUrl(site);
    // Kept in the store for the next start.
    QCOMPARE(app()->settings()->value("Site/Url").toString(), site);
    // A second Settings object reads the value from the store, not from the first object's memory.
    QCOMPARE(Settings().siteUrl(), site);
    QVERIFY(loadMainPage());
    const char *buttons[] = {"forgotPasswordButton", "registrationButton", "privacyPolicyButton", "termsOfUseButton"};
    for (const char *name : buttons) {
        QQuickItem *button = loginChild(name);
        QVERIFY2(button, name);
        // Visibility must match in both directions: hidden without a site, shown with one.
        QVERIFY2(button->isVisible() == !site.isEmpty(), name);
    }
    if (site.isEmpty())
        return;
    click("forgotPasswordButton");
    click("registrationButton");
    QTRY_COMPARE(m_urls.urls.size(), 2);
    QCOMPARE(m_urls.urls.at(0), QUrl(site + "/forgot-password"));
    QCOMPARE(m_urls.urls.at(1), QUrl(site + "/registration"));

    // Emptied while the page shows: the buttons go.
    app()->settings()->setSiteUrl(QString());
    // Checked without a wait, so the buttons must go in the same step as the setting changes.
    for (const char *name : buttons)
        QVERIFY2(!loginChild(name)->isVisible(), name);
}

void TestMainPage::windowSizeIsKeptOnlyWhenWindowed_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<bool>("maximised");

    QTest::newRow("small, windowed") << QSize(700, 500) << false;
    QTest::newRow("small, maximised") << QSize(700, 500) << true;
    QTest::newRow("larger than the desktop, windowed") << QSize(9000, 7000) << false;
}

void TestMainPage::windowSizeIsKeptOnlyWhenWindowed()
{
    QFETCH(QSize, stored);
    QFETCH(bool, maximised);

    Settings *settings = app()->settings();
    // Stored before the page loads, because the window takes its size from there on loading.
    settings->set(QStringLiteral("Window/width"), stored.width());
    settings->set(QStringLiteral("Window/height"), stored.height());
    QVERIFY(loadMainPage());
    // Restored, but never larger than the desktop's free room.
    const QSize desktop = m_window->screen()->availableVirtualSize();
    // With a free area of 1920 by 1080, a stored 9000 by 7000 becomes 1920 by 1040, while 700 by
    // 500 stays as it is.
    QCOMPARE(m_window->width(), qMin(stored.width(), desktop.width()));
    QCOMPARE(m_window->height(), qMin(stored.height(), desktop.height() - 40));

    if (maximised) {
        m_window->showMaximized();
        QTRY_COMPARE(m_window->visibility(), QWindow::Maximized);
    } else {
        // Makes the size differ from the stored one, so that a window which saves nothing is
        // noticed: 700 by 500 becomes 690 by 480.
        m_window->resize(m_window->width() - 10, m_window->height() - 20);
    }
    const QSize size = m_window->size();
    m_window->close();
    QTRY_VERIFY(!m_window->isVisible());
    // A maximised window must leave the stored 700 by 500 untouched, while a windowed one replaces
    // it with its last size.
    const QSize expected = maximised ? stored : size;
    QCOMPARE(settings->value("Window/width").toInt(), expected.width());
    QCOMPARE(settings->value("Window/height").toInt(), expected.height());
}

int main(int argc, char **argv)
{
    // Environment, port and style are settled before the application object is made, since it and
    // the controls take such settings up at their start.
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestMainPage>(argc, argv);
}

#include "tst_mainpage.moc"
