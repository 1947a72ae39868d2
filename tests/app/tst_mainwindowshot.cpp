#include "common/OffscreenScreen.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/ViewPicture.h"

#include "SignedInApplication.h"

#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPainter>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>

using kestrova::test::app;

namespace {

template<typename T = QQuickItem>
T *findItem(QObject *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// The reader's e-mail and password typed into the login page, and its button clicked.
void signInThroughTheLoginPage(QQuickWindow *window)
{
    QTRY_VERIFY(findItem(window, "signInButton"));
    QQuickItem *email = findItem(window, "emailField");
    QQuickItem *password = findItem(window, "passwordField");
    QVERIFY(email && password);
    email->setProperty("text", QStringLiteral("reader@example.org"));
    password->setProperty("text", QStringLiteral("reader secret"));
    QQuickItem *signIn = findItem(window, "signInButton");
    QTRY_VERIFY(signIn->isVisible() && signIn->opacity() == 1);
    QTest::mouseClick(window, Qt::LeftButton, {}, kestrova::test::centreInWindow(signIn));
}

} // namespace

// The program's own main page in this process, from the login page to the main window over a freshly updated
// library; the window's picture is kept for people to look at.
class TestMainWindowShot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainWindowAfterTheFirstUpdate();
    void setAsideMessageIsReadBeforeTheDownload();

private:
    QQuickWindow *mainWindow();

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    kestrova::test::QmlWarnings m_warnings;
};

void TestMainWindowShot::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(11);
    m_service = kestrova::test::startStandInForApplication(m_library, kestrova::test::twoReaders());
    QVERIFY(m_service);
}

void TestMainWindowShot::cleanupTestCase()
{
    if (app()->runtimeReady()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    m_engine.reset();
    m_service.reset();
}

// The program's window, made by whichever test comes first; a later test goes on in it, as a reader's next sign-in
// does.
QQuickWindow *TestMainWindowShot::mainWindow()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_warnings.watch(*m_engine);
        ProgramEntry::prepareEngine(*m_engine, *app());
        m_engine->load(ProgramEntry::g_mainPage);
    }
    const QList<QObject *> roots = m_engine->rootObjects();
    return roots.size() == 1 ? qobject_cast<QQuickWindow *>(roots.first()) : nullptr;
}

void TestMainWindowShot::mainWindowAfterTheFirstUpdate()
{
    QPointer<QQuickWindow> window = mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Signed in through the login page, as a reader does.
    signInThroughTheLoginPage(window);
    if (QTest::currentTestFailed())
        return;

    QQuickItem *contentLoader = findItem(window, "contentLoader");
    QVERIFY(contentLoader);
    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "tabControl"), 30000);
    QObject *main = contentLoader->property("item").value<QObject *>();
    QVERIFY(main && main->property("tabControl").isValid());

    // The new library needs its first update; the dialog runs it and goes away by itself at the end.
    QObject *updateLoader = main->property("updateDialogLoader").value<QObject *>();
    QVERIFY(updateLoader);
    QTRY_VERIFY_WITH_TIMEOUT(updateLoader->property("item").value<QObject *>(), 30000);
    QVERIFY(updateLoader->property("source").toString().endsWith(QStringLiteral("dialog/DatabaseUpdateDlg.qml")));
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("showUpdate").toBool(), 120000);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);

    // The categories of the Russian books, opened one level below the first.
    QObject *tab = main->property("tabControl").value<QObject *>()->property("currentTab").value<QObject *>();
    QVERIFY(tab);
    QQuickItem *tree = findItem(tab, "categoriesTree");
    QTRY_VERIFY_WITH_TIMEOUT((tree = findItem(tab, "categoriesTree")) && tree->property("count").toInt() > 0, 30000);
    const int topLevel = tree->property("count").toInt();
    QMetaObject::invokeMethod(tree, "toggleExpansion", Q_ARG(QVariant, 0));
    QTRY_VERIFY(tree->property("count").toInt() > topLevel);
    QVERIFY(tree->isVisible());
    for (int row = 0; row < 2; ++row) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        QVERIFY2(item && item->isVisible() && item->height() > 0, qPrintable(QStringLiteral("row %1").arg(row)));
        const QRectF inTree = item->mapRectToItem(tree, item->boundingRect());
        QVERIFY(QRectF(0, 0, tree->width(), tree->height()).intersects(inTree));
    }

    // Once the last frames have settled (the colour animations of the controls run for a while).
    const QImage picture = kestrova::test::settledPicture(window);
    QVERIFY2(!picture.isNull(), "The controls never settle in their colours");
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/mainwindow.png");
    QVERIFY(picture.save(path));
    qInfo("Main window picture: %s", qUtf8Printable(path));
    QCOMPARE(picture.size(), (window->size() * window->devicePixelRatio()));
    QVERIFY(kestrova::test::colourCount(picture, 16) >= 16);

    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

// The screen as a person sees it: the main window, and over it the program's other windows that show, the later
// shown over the earlier, as a window manager stacks them.
QImage screenPicture(QQuickWindow *window, const QList<QQuickWindow *> &shownInOrder)
{
    QImage screen = window->grabWindow();
    QPainter painter(&screen);
    for (QQuickWindow *shown : shownInOrder) {
        if (shown && shown->isVisible())
            painter.drawImage(shown->position() - window->position(), shown->grabWindow());
    }
    return screen;
}

// A damaged library is set aside as the reader signs in, and the window opens on a fresh one that needs its first
// download: the box that says where the reader's library is kept is read first, not hidden under the download's
// dialog, which opens once the box is closed.
void TestMainWindowShot::setAsideMessageIsReadBeforeTheDownload()
{
    QPointer<QQuickWindow> window = mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (app()->runtimeReady()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    // The account's library, left empty by a full disk.
    const QString directory =
        app()->locationInfo()->getDataLocation() + QStringLiteral("/Accounts/")
        + QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayLiteral("reader@example.org"), QCryptographicHash::Sha256).toHex());
    QVERIFY(QDir(directory).removeRecursively() && QDir().mkpath(directory));
    {
        QFile empty(directory + QStringLiteral("/Kestrova.db"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    // The program's other windows that show, in the order they were made, which is the order they show in.
    QList<QQuickWindow *> shownInOrder;
    const auto watch = [&] {
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            auto *quick = qobject_cast<QQuickWindow *>(top);
            if (quick && quick != window && quick->isVisible() && !shownInOrder.contains(quick))
                shownInOrder << quick;
        }
        shownInOrder.removeIf([](QQuickWindow *shown) { return !shown->isVisible(); });
    };
    signInThroughTheLoginPage(window);
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "tabControl"), 30000);
    QObject *main = findItem(window, "contentLoader")->property("item").value<QObject *>();
    QVERIFY(main);
    QObject *updateLoader = main->property("updateDialogLoader").value<QObject *>();
    QObject *logic = window->findChild<QObject *>(QStringLiteral("mainPageLogic"));
    QVERIFY(updateLoader && logic);
    // Once the account check has ended, nothing holds the download's dialog back but the box.
    QTRY_VERIFY_WITH_TIMEOUT(!app()->initializer(), 30000);
    auto *box = qobject_cast<QQuickWindow *>(logic->property("messageBox").value<QObject *>());
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    watch();
    const QStringList kept = QDir(directory).entryList({QStringLiteral("Kestrova.damaged-*.db")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY(box->property("text").toString().contains(QStringLiteral("«%1/%2»").arg(directory, kept.first())));

    const QImage picture = screenPicture(window, shownInOrder);
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/setaside-message.png");
    QVERIFY(picture.save(path));
    qInfo("Set-aside message picture: %s", qUtf8Printable(path));
    // The box is the last window shown, so nothing covers it.
    QVERIFY2(!updateLoader->property("item").value<QObject *>(), "The download's dialog opened over the box");
    QCOMPARE(shownInOrder.isEmpty() ? nullptr : shownInOrder.last(), box);
    // Its text, drawn in the picture where the box is.
    const QRect boxArea(box->position() - window->position(), box->size());
    QVERIFY(kestrova::test::colourCount(picture, boxArea, 8) >= 8);

    // Read, then closed: the download's dialog opens and fills the fresh library.
    QMetaObject::invokeMethod(box, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(updateLoader->property("item").value<QObject *>(), 30000);
    QVERIFY(updateLoader->property("source").toString().endsWith(QStringLiteral("dialog/DatabaseUpdateDlg.qml")));
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("showUpdate").toBool(), 120000);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    QTemporaryDir screen;
    if (!kestrova::test::useLaptopScreen(screen.path()))
        return 1;
    kestrova::test::reserveStandInPort();
    kestrova::test::prepareWebEngine();
    return kestrova::test::execOnApplication<TestMainWindowShot>(argc, argv);
}

#include "tst_mainwindowshot.moc"
