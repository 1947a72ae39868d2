#include "common/OffscreenScreen.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/ViewPicture.h"

#include "SignedInApplication.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <QDir>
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

private:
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

void TestMainWindowShot::mainWindowAfterTheFirstUpdate()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_warnings.watch(*m_engine);
    ProgramEntry::prepareEngine(*m_engine, *app());
    m_engine->load(ProgramEntry::g_mainPage);
    QCOMPARE(m_engine->rootObjects().size(), 1);
    QPointer<QQuickWindow> window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Signed in through the login page, as a reader does.
    QTRY_VERIFY(findItem(window, "signInButton"));
    QQuickItem *email = findItem(window, "emailField");
    QQuickItem *password = findItem(window, "passwordField");
    QVERIFY(email && password);
    email->setProperty("text", QStringLiteral("reader@example.org"));
    password->setProperty("text", QStringLiteral("reader secret"));
    QQuickItem *signIn = findItem(window, "signInButton");
    QTRY_VERIFY(signIn->isVisible() && signIn->opacity() == 1);
    QTest::mouseClick(window, Qt::LeftButton, {}, kestrova::test::centreInWindow(signIn));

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
