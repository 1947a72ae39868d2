// The favourites sync scheduler in the application object signed in to the stand-in service: it lives with the
// account, brings favourites made by another installation, and drives the sign-out question and the debug
// window's switch, shown in off-screen windows.

#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "SignedInApplication.h"
#include "SyncClient.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "favorites/FavoritesSyncManagerImpl.h"

#include "LibraryFixture.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;
using kestrova::test::signInAs;
using kestrova::test::SyncClient;

namespace {

constexpr int g_readerId = 7;
const QString g_enabledKey = QStringLiteral("FavoritesSyncEnabled");
const QString g_unsyncedLine = QStringLiteral(
    "Несинхронизированное избранное останется на этом устройстве и синхронизируется при следующем входе в тот же "
    "аккаунт.");

// Pictures land beside those of the other tests, for people to look at.
QString artefactDir()
{
#ifdef KESTROVA_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_ARTEFACT_DIR);
#else
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artefacts"));
#endif
}

} // namespace

class TestFavoritesSyncApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void managerLivesWithTheAccountRuntime();
    void favouriteFromAnotherInstallationArrives();
    void logoutQuestionTellsOfUnsyncedFavourites();
    void debugWindowSwitchFollowsTheManager();

private:
    // Signs the reader in as the login page and the main page do; before the main page marks the user signed
    // in, `beforeAuthorized` may prepare the library.
    bool signIn(const std::function<void()> &beforeAuthorized = {});
    // Runs the scheduler's next run now, once its timer waits (or lets the run the timer started go on), and
    // waits for its end; whether it finished without error.
    bool runScheduled(int intervalMs);
    bool saveArtefact(const QImage &picture, const QString &name);

    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QmlScene> m_scene;
    QTemporaryDir m_dir;
    QString m_template;
};

void TestFavoritesSyncApp::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    LibraryFixture::createFile(m_template, [](KestrovaDB &db) { db.deleteAllFavorites(); });
    m_service = kestrova::test::startStandInForApplication(kestrova::test::tinySampleLibrary(17),
                                                          kestrova::test::twoReaders());
    QVERIFY(m_service);
    ProgramEntry::registerQmlTypes(*app());
    app()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QSize(900, 700), QmlScene::Wait::Exposed));
}

void TestFavoritesSyncApp::init()
{
    m_scene->warnings().clear();
    app()->settings()->remove(g_enabledKey);
}

void TestFavoritesSyncApp::cleanup()
{
    if (app()->runtimeReady()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app()->settings()->remove(g_enabledKey);
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestFavoritesSyncApp::cleanupTestCase()
{
    m_scene.reset();
    m_service.reset();
}

bool TestFavoritesSyncApp::signIn(const std::function<void()> &beforeAuthorized)
{
    if (!signInAs(QStringLiteral("reader@example.org"), QStringLiteral("reader secret"))
        || !app()->loginApplication(false))
        return false;
    if (beforeAuthorized)
        beforeAuthorized();
    app()->setIsAuthorized(true);
    return app()->favoritesSyncMngr() != nullptr;
}

bool TestFavoritesSyncApp::runScheduled(int intervalMs)
{
    FavoritesSyncManager *manager = app()->favoritesSyncMngr();
    if (!manager->run()) {
        if (!manager->syncTimer()->isActive() || manager->syncTimer()->interval() != intervalMs)
            return false;
        manager->onTimerStartSyncTimeout();
    }
    QPointer<FavoritesSyncManagerImpl> run = manager->run();
    if (!run)
        return false;
    QSignalSpy finished(run.data(), &FavoritesSyncManagerImpl::syncFinished);
    QSignalSpy failed(run.data(), &FavoritesSyncManagerImpl::syncError);
    return QTest::qWaitFor([&] { return run.isNull(); }, 30000) && finished.size() == 1 && failed.isEmpty();
}

bool TestFavoritesSyncApp::saveArtefact(const QImage &picture, const QString &name)
{
    return !picture.isNull() && QDir().mkpath(artefactDir()) && picture.save(QDir(artefactDir()).filePath(name));
}

// Made by the runtime of a sign-in, started by the main page's sign-in mark, gone with the runtime; a run under
// way at sign-out goes with it.
void TestFavoritesSyncApp::managerLivesWithTheAccountRuntime()
{
    QVERIFY(!app()->favoritesSyncMngr());
    QSignalSpy initialized(app(), &Kestrova::runtimeInitialized);
    QVERIFY(signInAs(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")));
    QVERIFY(app()->loginApplication(false));
    QPointer<FavoritesSyncManager> manager = app()->favoritesSyncMngr();
    QVERIFY(manager);
    QVERIFY(!initialized.isEmpty());
    QCOMPARE(app()->property("favoritesSyncMngr").value<FavoritesSyncManager *>(), manager.data());
    QCOMPARE(manager->parent(), app());
    QCOMPARE(manager->db(), app()->db());
    QCOMPARE(manager->favoriteHelper(), app()->favoriteHelper());
    // Not yet marked signed in: nothing scheduled.
    QVERIFY(!manager->syncTimer()->isActive());

    app()->setIsAuthorized(true);
    QVERIFY(manager->syncTimer()->isActive());
    QCOMPARE(manager->syncTimer()->interval(), 5000);
    QVERIFY(app()->favoriteHelper()->createFolder(QUuid(), QStringLiteral("Папка")));
    QVERIFY(manager->isNeedFavoritesSync());
    QCOMPARE(manager->syncTimer()->interval(), 1000);

    // Signed out while the run has told the service it starts.
    QPointer<FavoritesSyncManagerImpl> run;
    connect(m_service.get(), &LibraryService::requestServed, this, [&](const QString &, const QString &path) {
        if (path == QLatin1String("/favorites/status/started") && !run && manager) {
            run = manager->run();
            app()->logout();
        }
    });
    const auto disconnectService = qScopeGuard([&] { disconnect(m_service.get(), nullptr, this, nullptr); });
    QTest::ignoreMessage(QtWarningMsg, "Прерывание синхронизации избранного после logout'а");
    manager->onTimerStartSyncTimeout();
    QVERIFY(manager->run());
    QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), 30000);
    QVERIFY(manager.isNull());
    QVERIFY(!app()->favoritesSyncMngr());
    QTRY_VERIFY(run.isNull());
    QCOMPARE(m_service->syncStatus(g_readerId)->status, QStringLiteral("started"));
    QCOMPARE(m_service->syncStatus(g_readerId)->deviceId, app()->api()->deviceId());

    // The next sign-in makes a new one, whose run goes on from this device's start.
    QVERIFY(signIn());
    QVERIFY(app()->favoritesSyncMngr());
    QVERIFY(app()->favoritesSyncMngr()->isNeedFavoritesSync());
    QVERIFY(runScheduled(5000));
    QCOMPARE(m_service->syncStatus(g_readerId)->status, QStringLiteral("completed"));
    QVERIFY(!app()->favoritesSyncMngr()->isNeedFavoritesSync());
}

void TestFavoritesSyncApp::favouriteFromAnotherInstallationArrives()
{
    // The other installation writes its device id where the program keeps it; this one's web client has read
    // its own already.
    const QVariant ownDeviceId = QSettings().value(QStringLiteral("deviceId"));
    SyncClient other(m_template, "another-installation", LibraryFixture::g_bhagavatamBook,
                     KestrovaConstants::Russian);
    if (ownDeviceId.isValid())
        QSettings().setValue(QStringLiteral("deviceId"), ownDeviceId);
    else
        QSettings().remove(QStringLiteral("deviceId"));
    QVERIFY(other.isValid());
    QVERIFY(other.signIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")));
    const auto folder = other.favorites().createFolder(QUuid(), QStringLiteral("Из другой установки"));
    QVERIFY(folder);
    const auto favorite = other.addFavorite(folder->uuid(), QStringLiteral("Стих о преданности"), 0,
                                            QStringLiteral("Заметка"));
    QVERIFY(favorite);
    QCOMPARE(other.runOnce(), SyncClient::Outcome::Finished);
    QCOMPARE(m_service->favorites(g_readerId).size(), 1);

    // This installation's library has the same books.
    QVERIFY(signIn([] { LibraryFixture::fill(*app()->db()); app()->db()->deleteAllFavorites(); }));
    QVERIFY(!app()->db()->hasFavorite(favorite->uuid()));
    QSignalSpy added(app()->favoriteHelper(), &FavoriteHelper::favoritesAdded);
    QVERIFY(runScheduled(5000));

    QVERIFY(app()->db()->hasFavoriteFolder(folder->uuid()));
    const auto stored = app()->db()->selectFavorite(
        favorite->uuid(), KestrovaDB::SelectFavorites(KestrovaDB::SelectTitle | KestrovaDB::SelectNote));
    QVERIFY(stored);
    QCOMPARE(stored->title(), std::optional(QStringLiteral("Стих о преданности")));
    QCOMPARE(stored->note(), std::optional(QStringLiteral("Заметка")));
    QCOMPARE(stored->folderUuid(), folder->uuid());
    // The pages hear of it as of any new favourite.
    QCOMPARE(added.size(), 1);
    QVERIFY(!app()->favoritesSyncMngr()->syncTimer()->isActive());
}

// The line is asked for each time the question opens.
void TestFavoritesSyncApp::logoutQuestionTellsOfUnsyncedFavourites()
{
    QVERIFY(signIn());
    FavoritesSyncManager *manager = app()->favoritesSyncMngr();
    // Switched off, a change only marks the library.
    manager->setEnabled(false);
    QVERIFY(app()->favoriteHelper()->createFolder(QUuid(), QStringLiteral("Несинхронизированная папка")));
    QVERIFY(manager->isNeedFavoritesSync());
    QVERIFY(!manager->syncTimer()->isActive());

    std::unique_ptr<QQuickWindow> dialog(m_scene->createDialog(QUrl(QStringLiteral("qrc:/dialog/Logout.qml"))));
    QVERIFY(dialog);
    auto *headline = dialog->findChild<QQuickItem *>(QStringLiteral("headline"));
    auto *body = dialog->findChild<QQuickItem *>(QStringLiteral("body"));
    QVERIFY(headline && body);
    const auto open = [&] {
        QMetaObject::invokeMethod(dialog.get(), "open");
        return QTest::qWaitForWindowExposed(dialog.get());
    };
    const auto close = [&] {
        QMetaObject::invokeMethod(dialog.get(), "reject");
        return QTest::qWaitFor([&] { return !dialog->isVisible(); });
    };

    QVERIFY(open());
    QCOMPARE(headline->property("text").toString(),
             QStringLiteral("Выйти из аккаунта? Скачанные книги и избранное сохранятся."));
    QCOMPARE(body->property("text").toString(), g_unsyncedLine);
    QVERIFY(body->isVisible());
    // The line is drawn: its area is not blank.
    QTRY_VERIFY(dialog->grabWindow().width() > 0);
    const QImage picture = dialog->grabWindow();
    QVERIFY(saveArtefact(picture, QStringLiteral("favoritessync-logout.png")));
    const QRectF bodyArea = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
    const qreal ratio = picture.devicePixelRatio();
    const QRect bodyPixels(int(bodyArea.x() * ratio), int(bodyArea.y() * ratio), int(bodyArea.width() * ratio),
                           int(bodyArea.height() * ratio));
    QVERIFY(kestrova::test::colourCount(picture, bodyPixels, 3) >= 3);
    QVERIFY(close());

    // Synchronised meanwhile: the next opening has no line.
    manager->setEnabled(true);
    QVERIFY(runScheduled(1));
    QVERIFY(!manager->isNeedFavoritesSync());
    QVERIFY(open());
    QCOMPARE(dialog->property("message").toString(), QString());
    QVERIFY(!body->isVisible());
    QVERIFY(close());

    // Changed again while the question is closed: the line is back at the next opening, not before.
    manager->setEnabled(false);
    QVERIFY(app()->favoriteHelper()->createFolder(QUuid(), QStringLiteral("Ещё одна папка")));
    QCOMPARE(dialog->property("message").toString(), QString());
    QVERIFY(open());
    QCOMPARE(dialog->property("message").toString(), g_unsyncedLine);
    QVERIFY(close());
    // Declining leaves the user signed in.
    QVERIFY(app()->runtimeReady());
}

// The check box, the manager's switch and the stored setting agree whichever of the first two changes; a new
// sign-in's manager reads the setting again.
void TestFavoritesSyncApp::debugWindowSwitchFollowsTheManager()
{
    QVERIFY(signIn());
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow *>(m_scene->create(QUrl(QStringLiteral("qrc:/debug/DebugWindow.qml")))));
    QVERIFY(window);
    window->show();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *tab = window->findChild<QQuickItem *>(QStringLiteral("favoritesTab"));
    auto *box = window->findChild<QQuickItem *>(QStringLiteral("autoSyncBox"));
    QVERIFY(tab && box);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreInWindow(tab));
    QTRY_VERIFY(box->isVisible() && box->width() > 0);
    QCOMPARE(box->property("text").toString(), QStringLiteral("Авто синхронизация"));
    QVERIFY(box->isEnabled());

    FavoritesSyncManager *manager = app()->favoritesSyncMngr();
    Settings *settings = app()->settings();
    QVERIFY(manager->enabled());
    QVERIFY(box->property("checked").toBool());
    QTRY_VERIFY(window->grabWindow().width() > 0);
    QVERIFY(saveArtefact(window->grabWindow(), QStringLiteral("favoritessync-debugwindow.png")));

    // Box to manager and setting.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreInWindow(box));
    QVERIFY(!box->property("checked").toBool());
    QVERIFY(!manager->enabled());
    QCOMPARE(settings->value(g_enabledKey).toString(), QStringLiteral("false"));
    QVERIFY(!manager->syncTimer()->isActive());

    // Manager to box and setting, after the box was clicked.
    manager->setEnabled(true);
    QVERIFY(box->property("checked").toBool());
    QCOMPARE(settings->value(g_enabledKey).toString(), QStringLiteral("true"));
    QCOMPARE(manager->syncTimer()->interval(), 1);

    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreInWindow(box));
    QVERIFY(!manager->enabled());
    QVERIFY(!box->property("checked").toBool());
    manager->setEnabled(false);
    QVERIFY(!box->property("checked").toBool());

    // Signed out, there is nothing to switch.
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->property("checked").toBool());

    // The next sign-in's manager starts from the stored setting, and the box shows it.
    QVERIFY(signIn());
    manager = app()->favoritesSyncMngr();
    QVERIFY(!manager->enabled());
    QVERIFY(!manager->syncTimer()->isActive());
    QTRY_VERIFY(box->isEnabled());
    QVERIFY(!box->property("checked").toBool());
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centreInWindow(box));
    QVERIFY(manager->enabled());
    QVERIFY(box->property("checked").toBool());
    QCOMPARE(settings->value(g_enabledKey).toString(), QStringLiteral("true"));
    // Switched on while signed in: the run comes at once (the click's events may have started it already).
    QVERIFY(manager->run() || (manager->syncTimer()->isActive() && manager->syncTimer()->interval() == 1));
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestFavoritesSyncApp>(argc, argv);
}

#include "tst_favoritessyncapp.moc"
