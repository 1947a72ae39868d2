#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/UrlCatcher.h"

#include "SignedInApplication.h"
#include "UpdaterStandIn.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"
#include "core/AppVersion.h"
#include "core/Exception.h"
#include "libraryservice/LibraryService.h"
#include "platform/LinuxAutoUpdater.h"
#include "platform/StoreAutoUpdater.h"
#include "platform/UpdateChecker.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

using kestrova::test::app;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;
using kestrova::test::UrlCatcher;

namespace {

// The short code of the interface language completes the path, as in /app-update/list/linux/ru.
const QString g_listPath = QStringLiteral("/app-update/list/linux/");

QString artefactDir()
{
#ifdef KESTROVA_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_ARTEFACT_DIR);
#else
    // Without a directory set at build time the pictures go beside the directory of the test
    // program: run from build/bin, to build/artefacts.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../artefacts"));
#endif
}

// An update list as the service writes it; without a link unless one is given.
QByteArray list(const QString &version, const std::optional<QString> &url = std::nullopt)
{
    QJsonObject object{{QStringLiteral("version"), version}};
    // An absent link and an empty one are different lists: the first has no "url" key, the second
    // has "url":"". The checker's rows use both.
    if (url)
        object.insert(QStringLiteral("url"), *url);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Read anew at each call, so it follows a language switch during a test.
QString languageCode()
{
    return KestrovaConstants::languageToShortString(app()->translatorMngr()->language());
}

// A list service of one prepared answer, given whole to every request or cut off in the middle of its body; it
// keeps the head of every request.
class CannedService : public QObject
{
public:
    // The answer is put together when a request comes in, so a test may change these fields
    // between two checks.
    int status = 200;
    QByteArray body;
    bool cut = false;
    QList<QByteArray> requests;

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &CannedService::accept);
        // Port 0 lets the system pick a free one, so baseUrl() is right only after this call.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // A served socket would otherwise stay with the server, its parent, until the service
            // goes.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A request head may arrive in several reads, so each connection collects its own. The
            // lambda shares ownership and frees the buffer with the connection.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                head->append(socket->readAll());
                const qsizetype end = head->indexOf("\r\n\r\n");
                // No blank line yet, so the head is not complete; the next read goes on from here.
                if (end < 0)
                    return;
                requests.append(head->left(end));
                head->clear();
                // The phrase matters: the "server error" row looks for "Internal Server Error" in
                // the logged failure.
                const QByteArray reason = status == 200 ? "OK" : status == 500 ? "Internal Server Error" : "Other";
                // A cut answer promises more than it sends before the connection goes.
                const qsizetype length = cut ? body.size() + 100 : body.size();
                socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                              + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(length)
                              + "\r\nConnection: close\r\n\r\n" + body);
                // Waits until the written bytes are sent and then closes. For a cut answer the
                // client thus gets the body and misses the 100 bytes still promised.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
};

// The texts an item's "text" takes, in order.
class TextRecorder : public QObject
{
    Q_OBJECT

public:
    QStringList texts;

public slots:
    // sender() is set only while a signal calls the slot, so this cannot be called directly. The
    // text is read at that moment, which keeps short-lived values too.
    void record() { texts.append(sender()->property("text").toString()); }
};

} // namespace

// The program's updater over the application object, made with "Update/ServiceUrl" naming the stand-in service:
// the Linux update list read by the checker from a canned list service, and the settings dialog's program-update
// row against the stand-in, signed in as the login page does.
class TestProgramUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void applicationMakesTheLinuxUpdater();
    void storeUpdaterFindsNothing();
    void checkerReadsTheList_data();
    void checkerReadsTheList();
    void secondCheckWhileOneRunsIsRefused();
    void releasePageOnlyAfterAGoodList();
    void dialogShowsTheCheck_data();
    void dialogShowsTheCheck();
    void pressAndHoldLeadsOnWhateverTheFlags_data();
    void pressAndHoldLeadsOnWhateverTheFlags();
    void answerFollowsTheInterfaceLanguage();

private:
    QQuickWindow *openSettings();
    QQuickItem *button() const;
    int listRequests() const;
    void keepRowPicture(const QString &state);

    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QmlScene> m_scene;
    // Set by openSettings() and deleted in cleanup(); it turns null by itself when the dialog goes
    // some other way.
    QPointer<QQuickWindow> m_dialog;
    UpdaterStandIn m_libraryUpdater;
    UrlCatcher m_browser;
    // The program-update row in each state it was seen in, for the picture.
    QList<QPair<QString, QImage>> m_rowPictures;
};

void TestProgramUpdate::initTestCase()
{
    // The port is the one main reserved and the application was pointed at, so the service has to
    // start on exactly that one.
    m_service = kestrova::test::startStandInForApplication(
        kestrova::test::tinySampleLibrary(36, kestrova::test::applicationPort()), kestrova::test::twoReaders());
    QVERIFY(m_service);
    // From here on addresses of both schemes go to m_browser.open() and not to the desktop's
    // browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");

    // Qt Quick Controls reads the style when it is first loaded, so it is set before the scene
    // exists.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    ProgramEntry::registerQmlTypes(*app());
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QRect(40, 20, 720, 560), QmlScene::Wait::Exposed));

    // The dialog shows the account: signed in once for every test.
    QVERIFY(kestrova::test::signInAs(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")));
    QVERIFY(app()->loginApplication(false));
    // Signing in goes on in the event loop after the call returns; it is over when the initializer
    // is gone.
    QTRY_VERIFY(!app()->initializer());
}

void TestProgramUpdate::cleanupTestCase()
{
    if (!m_rowPictures.isEmpty()) {
        int width = 0;
        int height = 0;
        // The first pass measures, the second paints. Rows 400 and 420 wide and 40 high give a
        // sheet of 420 by 84: the widest row, and each height with a gap of 2.
        for (const auto &[state, picture] : std::as_const(m_rowPictures)) {
            width = qMax(width, picture.width());
            height += picture.height() + 2;
        }
        QImage sheet(width, height, QImage::Format_ARGB32);
        sheet.fill(Qt::black);
        QPainter painter(&sheet);
        int y = 0;
        for (const auto &[state, picture] : std::as_const(m_rowPictures)) {
            painter.drawImage(0, y, picture);
            y += picture.height() + 2;
        }
        // The painter has to let go of the image before it is saved.
        painter.end();
        QDir().mkpath(artefactDir());
        QVERIFY(sheet.save(QDir(artefactDir()).absoluteFilePath(QStringLiteral("programupdate-row.png"))));
    }
    app()->logout();
    // Logging out goes on after the call, with the service still there; both conditions must hold
    // before the scene and the service are released.
    QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), 30000);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_scene.reset();
    m_service.reset();
}

void TestProgramUpdate::init()
{
    m_scene->warnings().clear();
    m_browser.urls.clear();
    // Makes listRequests() count from zero in each test.
    m_service->clearReceivedRequests();
    // The expected button texts are Russian, and an earlier test may have left English.
    app()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
}

void TestProgramUpdate::cleanup()
{
    // Null when the test opened no dialog; deleting it does nothing then. The dialog goes before
    // the check below is made to fail, so it no longer shows that failure.
    delete m_dialog;
    m_service->clearFaults();
    // A list the service still holds back fails when the service goes; the next check must find the checker idle.
    auto *updater = qobject_cast<LinuxAutoUpdater *>(app()->autoUpdater());
    if (updater && updater->checker()->performed()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Check update error: ")));
        // Stopping the service breaks the held request, the checker reports an error and is idle
        // again. The restart must get the same port, because the application's updater keeps the
        // address it was made with.
        m_service->stop();
        QTRY_VERIFY(!updater->checker()->performed());
        QCOMPARE(m_service->start(kestrova::test::applicationPort()), kestrova::test::applicationPort());
    }
    // Objects left to deleteLater() are destroyed now, so that warnings they cause belong to this
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_service->setAppUpdate(QStringLiteral("1.0.0"));
    // Last, so that warnings from the dialog's destruction count as well.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

// With "Update/ServiceUrl" set when the application object is made, it makes the Linux updater, switched to
// check only when asked, and the settings show the update button.
void TestProgramUpdate::applicationMakesTheLinuxUpdater()
{
    auto *updater = qobject_cast<LinuxAutoUpdater *>(app()->autoUpdater());
    QVERIFY(updater);
    // QML reaches the updater through this property, which must be the same object.
    QCOMPARE(app()->property("autoUpdater").value<QObject *>(), updater);
    QVERIFY(!app()->storeBuild());
    QVERIFY(!updater->automaticallyChecksForUpdates());
    QVERIFY(!updater->automaticallyDownloadsUpdates());
    QVERIFY(!updater->justUpdated());
    // Switching them on changes nothing: the updater never acts on its own.
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    QVERIFY(!updater->automaticallyChecksForUpdates());
    QVERIFY(!updater->automaticallyDownloadsUpdates());
}

// The store updater answers before the call returns, and never finds anything.
void TestProgramUpdate::storeUpdaterFindsNothing()
{
    StoreAutoUpdater updater(nullptr);
    QSignalSpy found(&updater, &AutoUpdater::findValidUpdate);
    QSignalSpy current(&updater, &AutoUpdater::notFindUpdate);
    QSignalSpy failed(&updater, &AutoUpdater::errorCheckingUpdate);
    // Called by name, as QML does; it returns false if the method is not invokable.
    QVERIFY(QMetaObject::invokeMethod(&updater, "checkForUpdateInformation"));
    // No event loop has run since the call, so a queued signal would not be counted yet.
    QCOMPARE(current.count(), 1);
    QCOMPARE(found.count() + failed.count(), 0);
    updater.checkForUpdates();
    updater.setAutomaticallyChecksForUpdates(true);
    QVERIFY(!updater.automaticallyChecksForUpdates());
    QVERIFY(!updater.automaticallyDownloadsUpdates());
    QVERIFY(!updater.justUpdated());
    // Neither checkForUpdates() nor the switch has brought a further answer.
    QCOMPARE(current.count(), 1);
}

void TestProgramUpdate::checkerReadsTheList_data()
{
    QTest::addColumn<QString>("service");  // the service's address; empty: the canned service
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("outcome");  // "found", "current" or "error"
    QTest::addColumn<QString>("version");  // the checker's version afterwards
    QTest::addColumn<QString>("link");     // the checker's link afterwards
    QTest::addColumn<QString>("failure");  // the logged failure, a pattern

    const int ru = KestrovaConstants::Russian;
    const int en = KestrovaConstants::English;
    // The versions are worked out from the running one, so the rows keep their meaning with each
    // release. For 2.1.3: newer is 2.2.0, newerPatch 2.1.4 and older 1.9.9.
    const AppVersion running = app()->version();
    const QString same = running.toString();
    const QString newer = AppVersion(running.major, running.minor + 1, 0).toString();
    const QString newerPatch = AppVersion(running.major, running.minor, running.patch + 1).toString();
    const QString older = AppVersion(running.major - 1, 9, 9).toString();
    const QString page = QStringLiteral("https://releases.example.org/kestrova/latest");
    // A default version, "0.0.0", is what the checker holds while no list has given it one.
    const QString none = AppVersion().toString();
    const QString unsafeLink = QStringLiteral("Update link is neither https nor plain http to a loopback host");

    QTest::newRow("newer") << "" << ru << 200 << list(newer, page) << false << "found" << newer << page << "";
    QTest::newRow("newer patch, English list") << "" << en << 200 << list(newerPatch, page) << false << "found"
                                               << newerPatch << page << "";
    QTest::newRow("newer, plain http to loopback") << "" << ru << 200 << list(newer, "http://127.0.0.1:9/release")
                                                   << false << "found" << newer << "http://127.0.0.1:9/release" << "";
    QTest::newRow("same version") << "" << ru << 200 << list(same, page) << false << "current" << same << page << "";
    QTest::newRow("older version") << "" << ru << 200 << list(older, page) << false << "current" << older << page
                                   << "";
    // The new version is kept although the list fails.
    QTest::newRow("empty link") << "" << ru << 200 << list(newer, "") << false << "error" << newer << ""
                                << "Update link is empty";
    QTest::newRow("no link") << "" << ru << 200 << list(newer) << false << "error" << newer << ""
                             << "Update link is empty";
    QTest::newRow("file link") << "" << ru << 200 << list(newer, "file:///etc/hosts") << false << "error" << newer
                               << "" << unsafeLink;
    QTest::newRow("plain http link elsewhere") << "" << ru << 200 << list(newer, "http://releases.example.org/")
                                               << false << "error" << newer << "" << unsafeLink;
    QTest::newRow("array") << "" << ru << 200 << "[" + list(newer, page) + "]" << false << "error" << none << ""
                           << "Invalid json format";
    const QByteArray html = "<html>" + newer.toUtf8() + "</html>";
    // The expected text comes from the parser itself, so the row does not depend on Qt's wording.
    QJsonParseError parseError;
    QJsonDocument::fromJson(html, &parseError);
    QTest::newRow("not JSON") << "" << ru << 200 << html << false << "error" << none << ""
                              << QRegularExpression::escape(parseError.errorString());
    QString versionError;
    // Likewise the program's own wording for a version that cannot be read.
    try {
        AppVersion::fromString(QStringLiteral("2.x.0"));
    } catch (const Exception &e) {
        versionError = QString::fromUtf8(e.what());
    }
    QTest::newRow("unreadable version") << "" << ru << 200 << list("2.x.0", page) << false << "error" << none << ""
                                        << QRegularExpression::escape(versionError);
    // The body is a good list with a newer version; the status alone must keep it from being read.
    QTest::newRow("server error") << "" << ru << 500 << list(newer, page) << false << "error" << none << ""
                                  << ".*Internal Server Error.*";
    QTest::newRow("connection cut") << "" << ru << 200 << list(newer, page) << true << "error" << none << "" << ".+";
    // The link alone is longer than the limit by the length of page. The version stays 0.0.0, so
    // the list is turned down before a version is taken from it.
    QTest::newRow("too large") << "" << ru << 200 << list(newer, page + QString(UpdateChecker::maxListBytes, 'a'))
                               << false << "error" << none << ""
                               << QStringLiteral("The update list is larger than %1 bytes").arg(UpdateChecker::maxListBytes);
    // Held to the web client's rule before anything is sent.
    QTest::newRow("plain http elsewhere") << "http://updates.example.org" << ru << 200 << QByteArray() << false
                                          << "error" << none << ""
                                          << "Refused to read the update list at http://updates\\.example\\.org: .*";
    QTest::newRow("no web address") << "file:///tmp" << ru << 200 << QByteArray() << false << "error" << none << ""
                                    << "Refused to read the update list at file://: .*";
}

// One check of the list, from the request to the one signal of the updater.
void TestProgramUpdate::checkerReadsTheList()
{
    QFETCH(QString, service);
    QFETCH(int, language);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, cut);
    QFETCH(QString, outcome);
    QFETCH(QString, version);
    QFETCH(QString, link);
    QFETCH(QString, failure);

    // Set before the check, which takes the last part of the list's path from it.
    app()->translatorMngr()->setLanguage(KestrovaConstants::Language(language));
    CannedService canned;
    QVERIFY(canned.listen());
    canned.status = status;
    canned.body = body;
    canned.cut = cut;
    LinuxAutoUpdater updater(service.isEmpty() ? canned.baseUrl() + QLatin1Char('/') : service, nullptr);
    UpdateChecker *checker = updater.checker();
    QSignalSpy found(&updater, &AutoUpdater::findValidUpdate);
    QSignalSpy current(&updater, &AutoUpdater::notFindUpdate);
    QSignalSpy failed(&updater, &AutoUpdater::errorCheckingUpdate);
    QSignalSpy versionChanged(checker, &UpdateChecker::actualChanged);
    QSignalSpy finished(checker, &UpdateChecker::finished);
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Check update error: %1$").arg(failure)));

    QVERIFY(QMetaObject::invokeMethod(&updater, "checkForUpdateInformation"));
    // Holds even for an address that is refused: its error too comes later, through the event
    // loop.
    QVERIFY(checker->performed());
    QTRY_COMPARE(finished.count(), 1);
    // One answer in all: a list that fails after its version was read must not be announced as
    // found too.
    QCOMPARE(found.count() + current.count() + failed.count(), 1);
    QCOMPARE(found.count(), outcome == QLatin1String("found") ? 1 : 0);
    QCOMPARE(current.count(), outcome == QLatin1String("current") ? 1 : 0);
    QCOMPARE(failed.count(), outcome == QLatin1String("error") ? 1 : 0);
    if (!found.isEmpty())
        QCOMPARE(found.first().first().toString(), version);
    QVERIFY(!checker->performed());
    QCOMPARE(checker->error(), outcome == QLatin1String("error"));
    QCOMPARE(checker->actualVersion(), version);
    // A link that is refused is not kept, so it is empty here though the version may be set.
    QCOMPARE(checker->actualVersionLink(), link);
    // The signal follows the version read, not the outcome: it comes also for an older version and
    // for a list that fails only by its link.
    QCOMPARE(versionChanged.count(), version == QLatin1String("0.0.0") ? 0 : 1);

    if (!service.isEmpty()) {
        QVERIFY(canned.requests.isEmpty());
        return;
    }
    QCOMPARE(canned.requests.size(), 1);
    const QByteArray head = canned.requests.first();
    const QString code = language == KestrovaConstants::English ? QStringLiteral("en") : QStringLiteral("ru");
    // The whole request line is compared, so a slash doubled between the address and the path
    // would show.
    QCOMPARE(head.left(head.indexOf("\r\n")), "GET " + (g_listPath + code).toUtf8() + " HTTP/1.1");
    // The update host is not the library service: it gets neither the device nor the session.
    QVERIFY2(!head.toLower().contains("device-id") && !head.toLower().contains("authorization"), head.constData());
}

// A second check while one runs is refused and leaves the running one to answer alone.
void TestProgramUpdate::secondCheckWhileOneRunsIsRefused()
{
    CannedService canned;
    QVERIFY(canned.listen());
    canned.body = R"({"version":"99.0.0","url":"https://releases.example.org/kestrova/2.2.0"})";
    LinuxAutoUpdater updater(canned.baseUrl(), nullptr);
    QSignalSpy found(&updater, &AutoUpdater::findValidUpdate);
    QSignalSpy finished(updater.checker(), &UpdateChecker::finished);
    updater.checkForUpdateInformation();
    QTest::ignoreMessage(QtWarningMsg, "UpdateChecker::check: busy");
    updater.checkForUpdateInformation();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(found.count(), 1);
    // The refused call sent nothing, and its refusal was not reported through the signals.
    QCOMPARE(canned.requests.size(), 1);
}

// The release page opens only from a good list: not before any check, nor after a failed one, whose stale link
// stays unused.
void TestProgramUpdate::releasePageOnlyAfterAGoodList()
{
    CannedService canned;
    QVERIFY(canned.listen());
    LinuxAutoUpdater updater(canned.baseUrl(), nullptr);
    QSignalSpy finished(updater.checker(), &UpdateChecker::finished);

    QTest::ignoreMessage(QtWarningMsg, "LinuxAutoUpdater::checkForUpdates: no release page known");
    updater.checkForUpdates();
    QVERIFY(m_browser.urls.isEmpty());

    canned.body = R"({"version":"99.0.0","url":"https://releases.example.org/kestrova/2.2.0"})";
    updater.checkForUpdateInformation();
    QTRY_COMPARE(finished.count(), 1);
    updater.checkForUpdates();
    QCOMPARE(m_browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://releases.example.org/kestrova/2.2.0"))});

    canned.status = 500;
    // Destroys what the first check may have left to deleteLater() before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Check update error: ")));
    updater.checkForUpdateInformation();
    QTRY_COMPARE(finished.count(), 2);
    // A failed request leaves the earlier link standing, so below it is the failure that keeps the
    // page shut, not a missing link.
    QCOMPARE(updater.checker()->actualVersionLink(), QStringLiteral("https://releases.example.org/kestrova/2.2.0"));
    QTest::ignoreMessage(QtWarningMsg, "LinuxAutoUpdater::checkForUpdates: no release page known");
    updater.checkForUpdates();
    QCOMPARE(m_browser.urls.size(), 1);
}

// Shows the dialog but does not start its check: the tests call init() themselves, after attaching
// their recorders and spies. Returns null when the dialog cannot be made or shown, so callers test
// the result.
QQuickWindow *TestProgramUpdate::openSettings()
{
    m_dialog = m_scene->createDialog(QUrl(QStringLiteral("qrc:/dialog/SettingsDlg.qml")));
    if (!m_dialog)
        return nullptr;
    // The library check is another row's business.
    m_dialog->setProperty("updater", QVariant::fromValue<QObject *>(&m_libraryUpdater));
    m_dialog->show();
    if (!QTest::qWaitForWindowExposed(m_dialog.data()))
        return nullptr;
    return m_dialog;
}

// Needs an open dialog; null if it holds no item of that object name.
QQuickItem *TestProgramUpdate::button() const
{
    return m_dialog->findChild<QQuickItem *>(QStringLiteral("programUpdateButton"));
}

// Counts only requests for the present language's list, by their exact path.
int TestProgramUpdate::listRequests() const
{
    int count = 0;
    for (const LibraryService::ReceivedRequest &request : m_service->receivedRequests())
        count += request.path == g_listPath + languageCode() ? 1 : 0;
    return count;
}

// The row (the version and the button) as the window shows it now.
void TestProgramUpdate::keepRowPicture(const QString &state)
{
    QQuickItem *row = m_dialog->findChild<QQuickItem *>(QStringLiteral("programVersion"))->parentItem();
    const QImage window = m_dialog->grabWindow();
    // The grabbed picture is in device pixels, the items in logical ones. A window 600 wide
    // grabbed 1200 wide gives ratio 2, so a row at x 10 starts, with its margin of 8, at pixel 4.
    const qreal ratio = window.width() / qreal(m_dialog->width());
    const QRectF area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).adjusted(-8, -4, 8, 4);
    const QRect pixels(QPoint(qRound(area.left() * ratio), qRound(area.top() * ratio)),
                       QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    m_rowPictures.append({state, window.copy(pixels)});
}

void TestProgramUpdate::dialogShowsTheCheck_data()
{
    QTest::addColumn<QString>("version"); // of the stand-in's list
    QTest::addColumn<QString>("link");    // of the stand-in's list; empty: its own release page
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens"); // a click opens the release page; else it checks again

    const AppVersion running = app()->version();
    const QString newer = AppVersion(running.major, running.minor + 1, 0).toString();
    const QString newest = AppVersion(running.major + 1, 0, 0).toString();
    QTest::newRow("newer version") << newer << "https://releases.example.org/kestrova/latest" << ""
                                   << "Доступна версия " + newer << true;
    QTest::newRow("newer version, the service's own page") << newest << "" << "" << "Доступна версия " + newest
                                                           << true;
    QTest::newRow("current version") << running.toString() << "https://releases.example.org/kestrova/latest" << ""
                                     << "Актуальная версия" << false;
    QTest::newRow("service error") << newer << "" << "status=500,path=/app-update/" << "Ошибка" << false;
    // The version is newer, but an unusable link makes the whole list an error.
    QTest::newRow("file link") << newer << "file:///etc/hosts" << "" << "Ошибка" << false;
}

// The dialog asks as it opens and shows the answer on its button; a click then opens the release page and closes
// the dialog, or asks again.
void TestProgramUpdate::dialogShowsTheCheck()
{
    QFETCH(QString, version);
    QFETCH(QString, link);
    QFETCH(QString, fault);
    QFETCH(QString, text);
    QFETCH(bool, opens);

    m_service->setAppUpdate(version, link);
    if (!fault.isEmpty())
        m_service->addFault(fault);
    // Has to be announced before init() starts the check that logs it.
    if (text == QStringLiteral("Ошибка"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Check update error: ")));
    QVERIFY(openSettings());
    QQuickItem *update = button();
    QVERIFY(update && update->isVisible());
    TextRecorder recorder;
    // The item comes from QML, so C++ knows its signal by name only.
    QVERIFY(connect(update, SIGNAL(textChanged()), &recorder, SLOT(record())));
    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));

    QMetaObject::invokeMethod(m_dialog.data(), "init");
    // init() has already started the check when it returns.
    QVERIFY(update->property("performed").toBool());
    if (m_rowPictures.isEmpty())
        keepRowPicture(QStringLiteral("waiting"));
    QTRY_COMPARE(update->property("text").toString(), text);
    // Exactly the two texts, with no other in between.
    QCOMPARE(recorder.texts, QStringList({QStringLiteral("Подождите..."), text}));
    QCOMPARE(update->property("existUpdate").toBool(), opens);
    QCOMPARE(listRequests(), 1);
    QCOMPARE(m_dialog->findChild<QQuickItem *>(QStringLiteral("programVersion"))->property("text").toString(),
             QStringLiteral("Версия программы: ") + app()->sVersion());
    keepRowPicture(QString::fromLatin1(QTest::currentDataTag()));

    recorder.texts.clear();
    // An announced message covers one occurrence, and the click below makes the same check fail
    // again.
    if (text == QStringLiteral("Ошибка"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Check update error: ")));
    QTest::mouseClick(m_dialog.data(), Qt::LeftButton, {}, centreInWindow(update));
    if (opens) {
        QCOMPARE(m_browser.urls, QList<QUrl>{QUrl(m_service->appUpdateUrl())});
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(listRequests(), 1);
        return;
    }
    QTRY_COMPARE(listRequests(), 2);
    QTRY_COMPARE(recorder.texts, QStringList({QStringLiteral("Подождите..."), text}));
    QVERIFY(m_browser.urls.isEmpty());
    QCOMPARE(accepted.count(), 0);
    QVERIFY(m_dialog->isVisible());
}

void TestProgramUpdate::pressAndHoldLeadsOnWhateverTheFlags_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("opens");

    // The list names the running version: no newer one, but its page is known.
    QTest::newRow("after a current list") << "" << true;
    // Nothing known yet: the dialog goes, nothing opens.
    QTest::newRow("while the check runs") << "silent,path=/app-update/" << false;
}

// A press and hold leads on to the release page and closes the dialog whatever the button says; a click while the
// check runs does nothing.
void TestProgramUpdate::pressAndHoldLeadsOnWhateverTheFlags()
{
    QFETCH(QString, fault);
    QFETCH(bool, opens);

    const QString page = QStringLiteral("https://releases.example.org/kestrova/latest");
    m_service->setAppUpdate(app()->sVersion(), page);
    if (!fault.isEmpty())
        m_service->addFault(fault);
    QVERIFY(openSettings());
    QQuickItem *update = button();
    QSignalSpy accepted(m_dialog.data(), SIGNAL(accepted()));
    QMetaObject::invokeMethod(m_dialog.data(), "init");
    const QString text = opens ? QStringLiteral("Актуальная версия") : QStringLiteral("Подождите...");
    // The button shows the waiting text before the request has gone out, so the arrival of the
    // request is waited for first.
    QTRY_COMPARE(listRequests(), 1);
    QTRY_COMPARE(update->property("text").toString(), text);
    if (!opens) {
        QTest::mouseClick(m_dialog.data(), Qt::LeftButton, {}, centreInWindow(update));
        QCOMPARE(update->property("text").toString(), text);
        QVERIFY(m_dialog->isVisible());
        // The hold below calls the updater, which knows no page yet and logs it.
        QTest::ignoreMessage(QtWarningMsg, "LinuxAutoUpdater::checkForUpdates: no release page known");
    }

    QSignalSpy held(update, SIGNAL(pressAndHold()));
    const QPoint centre = centreInWindow(update);
    QTest::mousePress(m_dialog.data(), Qt::LeftButton, {}, centre);
    // Runs the event loop with the button down until the hold time is over; the release comes only
    // afterwards.
    QVERIFY(held.wait());
    QTest::mouseRelease(m_dialog.data(), Qt::LeftButton, {}, centre);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_browser.urls, opens ? QList<QUrl>{QUrl(page)} : QList<QUrl>());
    // Neither the click during the check nor the release after the hold has asked again.
    QCOMPARE(listRequests(), 1);
}

// The button's answer is read in the language of the interface, switched either way while the dialog is open.
void TestProgramUpdate::answerFollowsTheInterfaceLanguage()
{
    m_service->setAppUpdate(app()->sVersion(), QStringLiteral("https://releases.example.org/kestrova/latest"));
    // As the program's engine does.
    const QMetaObject::Connection retranslate =
        connect(app()->translatorMngr(), &TranslatorMngr::languageChanged, &m_scene->engine(),
                &QQmlEngine::retranslate, Qt::DirectConnection);
    // A failed comparison returns early; the guard undoes the connection then too, as both of its
    // ends outlive this test.
    const auto disconnect = qScopeGuard([retranslate] { QObject::disconnect(retranslate); });
    app()->translatorMngr()->setLanguage(KestrovaConstants::English);
    QVERIFY(openSettings());
    QQuickItem *update = button();
    QMetaObject::invokeMethod(m_dialog.data(), "init");
    QTRY_COMPARE(update->property("text").toString(), QStringLiteral("Up to date"));
    app()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
    // No waiting here: the direct connection retranslates before setLanguage() returns, so the
    // text has to be right at once.
    QCOMPARE(update->property("text").toString(), QStringLiteral("Актуальная версия"));
    app()->translatorMngr()->setLanguage(KestrovaConstants::English);
    QCOMPARE(update->property("text").toString(), QStringLiteral("Up to date"));
}

int main(int argc, char **argv)
{
    // The environment, the port and the application's addresses are settled before the application
    // object is made, since it takes the update address as it is made. initTestCase later starts
    // the service on the reserved port.
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    kestrova::test::prepareApplication();
    // Declared before the application, which is given a pointer to it.
    Settings settings;
    // Read when the application object is made: the stand-in listens where the web client was pointed.
    settings.setValue(QStringLiteral("Update/ServiceUrl"), qEnvironmentVariable("KESTROVA_API_URL"));
    Kestrova kestrova(argc, argv, &settings);
    TestProgramUpdate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programupdate.moc"
