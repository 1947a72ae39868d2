#include "common/LogWatch.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "SignedInApplication.h"
#include "tabs/TestWebView.h"

#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "database/BFIAction.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexWriterThread.h"
#include "libraryservice/LibraryService.h"
#include "update/DatabaseUpdater.h"

#include "SampleLibrary.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::LogWatch;

namespace {

constexpr int g_updateTimeoutMs = 120000;
const QString g_email = QStringLiteral("completion@example.org");
const QString g_key = QStringLiteral("UpdateCompleterVersion");
const QString g_spoiled = QStringLiteral("spoiled");
const QString g_errorStart = QStringLiteral("Произошла ошибка при завершении обновлении базы.\n"
                                            "При следующем запуске программы будет предпринята повторная попытка.\n"
                                            "Текст ошибки: ");

ServiceAccounts accounts()
{
    const char *config = R"({
      "accounts": [
        {"id": 31, "email": "completion@example.org", "password": "secret", "name": "Eve", "last_name": "Moss",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false}
      ]
    })";
    return ServiceAccounts::fromJson(QString::fromUtf8(config).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

QString storedVersion(KestrovaDB &db)
{
    const QVariant value = db.getSettingsValue(g_key, QVariant());
    return value.isNull() ? QStringLiteral("<absent>") : value.toString();
}

// Rows of the catalogue and the Russian section titles whose normal form is not what the program makes now.
int spoiledRows(KestrovaDB &db)
{
    QSqlQuery rows = db.exec(QStringLiteral("SELECT (SELECT count(*) FROM Categories WHERE nameLC_ru='%1') + "
                                            "(SELECT count(*) FROM BookSections2 WHERE nameLC='%1')")
                                 .arg(g_spoiled));
    return rows.next() ? rows.value(0).toInt() : -1;
}

} // namespace

// Each dialog the library update loader of the main window loads, and those it loads while the application
// object still has its post-update completer.
class DialogRecorder : public QObject
{
    Q_OBJECT

public:
    explicit DialogRecorder(QObject *loader)
        : m_loader(loader)
    {
        QQmlProperty(loader, QStringLiteral("item")).connectNotifySignal(this, SLOT(itemChanged()));
        itemChanged();
    }

    QStringList loaded;
    QStringList loadedUnderCompleter;

private slots:
    void itemChanged()
    {
        if (!m_loader || !m_loader->property("item").value<QObject *>())
            return;
        QString source = m_loader->property("source").toString();
        source = source.mid(source.indexOf(QLatin1String("dialog/")));
        loaded << source;
        if (app()->updateCompleter())
            loadedUnderCompleter << source;
    }

private:
    QPointer<QObject> m_loader;
};

// The steps after a program update in the signed-in application with its main window: a library an older
// program wrote is completed once, under the completion dialog, before its library update and its indexing.
class TestUpdateCompletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oldLibraryIsCompletedOnceBeforeUpdateAndIndexing();
    void failedStepIsShownAndRunsAgainAtTheNextStart();

private:
    bool signIn();
    void signOut();
    // Changes the library file of the account while nobody is signed in, as an older program left it.
    void editLibrary(const std::function<void(KestrovaDB &)> &edit);
    void oldLibrary(KestrovaDB &db, KestrovaDB::DatabaseStatus status);
    QQuickItem *showMainWindow();
    QObject *updateLoader() const { return m_main->property("updateDialogLoader").value<QObject *>(); }
    QQuickWindow *updateDialog() const { return updateLoader()->property("item").value<QQuickWindow *>(); }
    bool indexingDone() const;

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    kestrova::test::QmlWarnings m_warnings;
    std::unique_ptr<LogWatch> m_log;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_main;
    QString m_libraryPath;
};

void TestUpdateCompletion::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    m_library = kestrova::test::tinySampleLibrary(23, kestrova::test::applicationPort());
    m_service = kestrova::test::startStandInForApplication(m_library, accounts());
    QVERIFY(m_service);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    ProgramEntry::prepareEngine(*m_engine, *app(), QUrl(QStringLiteral("qrc:/completiontest/Root.qml")));
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");
    m_warnings.watch(*m_engine);
}

void TestUpdateCompletion::cleanupTestCase()
{
    m_engine.reset();
    m_service.reset();
    m_log.reset();
}

void TestUpdateCompletion::init()
{
    m_warnings.clear();
}

void TestUpdateCompletion::cleanup()
{
    delete m_window;
    if (app()->runtimeReady())
        signOut();
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

bool TestUpdateCompletion::signIn()
{
    if (!kestrova::test::signInAs(g_email, QStringLiteral("secret")) || !app()->loginApplication(false))
        return false;
    if (!QTest::qWaitFor([] { return !app()->initializer(); }))
        return false;
    m_libraryPath = app()->locationInfo()->getDBFilePath();
    // As the main page does when it opens the main window: only then do the index writers work.
    app()->setIsAuthorized(true);
    return app()->runtimeReady();
}

void TestUpdateCompletion::signOut()
{
    delete m_window;
    app()->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), 30000);
}

void TestUpdateCompletion::editLibrary(const std::function<void(KestrovaDB &)> &edit)
{
    QVERIFY(!app()->runtimeReady());
    QVERIFY(QFile::exists(m_libraryPath));
    auto db = std::make_shared<KestrovaDB>();
    db->open(m_libraryPath, 60000, QStringLiteral("WAL"));
    edit(*db);
}

// As a program before the steps left a library: no step recorded, normal forms of its own making, and books
// waiting for the index.
void TestUpdateCompletion::oldLibrary(KestrovaDB &db, KestrovaDB::DatabaseStatus status)
{
    db.exec(QStringLiteral("DELETE FROM Settings WHERE key='%1'").arg(g_key));
    db.exec(QStringLiteral("UPDATE Categories SET nameLC_ru='%1' WHERE name_ru IS NOT NULL").arg(g_spoiled));
    db.exec(QStringLiteral("UPDATE BookSections2 SET nameLC='%1' WHERE name IS NOT NULL").arg(g_spoiled));
    for (const KC::Language language : KC::getAllLanguages())
        db.insertBooksForIndexingFromBookInfo(language, BFIAction::Index);
    db.setDatabaseStatus(status);
}

QQuickItem *TestUpdateCompletion::showMainWindow()
{
    QObject *object = kestrova::test::createFromQml(*m_engine, QUrl(QStringLiteral("qrc:/completiontest/Root.qml")),
                                                    R"QML(
import QtQuick
import "qrc:/"
import KestrovaTest 1.0

KestrovaWindow {
    width: 1000
    height: 680
    visible: true
    property alias mainWindow: mainWindow

    MainWindow {
        id: mainWindow
        anchors.fill: parent
        webViewComponent: Component { TestWebView {} }
    }
}
)QML");
    m_window = qobject_cast<QQuickWindow *>(object);
    if (!m_window)
        return nullptr;
    m_main = m_window->property("mainWindow").value<QQuickItem *>();
    if (!QTest::qWaitForWindowExposed(m_window))
        return nullptr;
    return m_main;
}

bool TestUpdateCompletion::indexingDone() const
{
    for (IndexWriterThread *writer : app()->indexWriterThreads()) {
        if (writer->active())
            return false;
    }
    for (const KC::Language language : KC::getAllLanguages()) {
        if (app()->db()->selectBookForIndexingCount(language) != 0)
            return false;
    }
    return true;
}

// First start on a new, empty library: nothing to complete. Then the same library as an older program left
// it, with its library update due and books to index, while a library update of another window is still
// active: the completion dialog stands in front of everything, the steps run once the update is no longer
// active, and only then come the update dialog and the indexing. The start after that runs nothing.
void TestUpdateCompletion::oldLibraryIsCompletedOnceBeforeUpdateAndIndexing()
{
    // An empty library is marked done at once, without a completer or its dialog.
    QVERIFY(signIn());
    QVERIFY(!app()->updateCompleter());
    QCOMPARE(storedVersion(*app()->db()), QStringLiteral("1"));
    QCOMPARE(m_log->count(QStringLiteral("Need to complete the update")), 0);
    QCOMPARE(m_log->count(QtDebugMsg, QStringLiteral("UpdateCompleter: First start")), 1);
    QVERIFY(showMainWindow());
    {
        DialogRecorder first(updateLoader());
        QTRY_VERIFY(updateDialog());
        QTRY_VERIFY_WITH_TIMEOUT(!m_main->property("showUpdate").toBool(), g_updateTimeoutMs);
        QCOMPARE(first.loaded.first(), QStringLiteral("dialog/DatabaseUpdateDlg.qml"));
        QVERIFY(!first.loaded.contains(QStringLiteral("dialog/UpdateCompletingDlg.qml")));
    }
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
    signOut();

    editLibrary([this](KestrovaDB &db) {
        oldLibrary(db, KestrovaDB::NeedsUpdate);
        QVERIFY(spoiledRows(db) > 0);
    });
    // A library update is active: the steps must wait for it.
    auto update = std::make_unique<DatabaseUpdater>();
    QVERIFY(QMetaObject::invokeMethod(update.get(), "handleStatusChanged", Q_ARG(int, DatabaseUpdater::LoadingBooks)));

    // What the library holds the moment the completer goes, before anything else may write to it.
    int spoiledAtEnd = -1;
    QString versionAtEnd;
    QObject scope;
    connect(app(), &Kestrova::updateCompleterChanged, &scope, [&] {
        if (!app()->updateCompleter() && app()->db()) {
            spoiledAtEnd = spoiledRows(*app()->db());
            versionAtEnd = storedVersion(*app()->db());
        }
    });
    const qsizetype mark = m_log->mark();
    QVERIFY(signIn());
    QVERIFY(app()->updateCompleter());
    QCOMPARE(m_log->count(QStringLiteral("Need to complete the update"), mark), 1);
    QCOMPARE(m_log->count(QStringLiteral("UpdateCompleter: DatabaseUpdater is active"), mark), 1);

    // Every writer that starts does so after the completer has gone.
    int writerStartsUnderCompleter = 0;
    int writerStarts = 0;
    for (IndexWriterThread *writer : app()->indexWriterThreads()) {
        connect(writer, &IndexWriterThread::activeChanged, &scope, [&, writer] {
            if (!writer->active())
                return;
            ++writerStarts;
            writerStartsUnderCompleter += app()->updateCompleter() ? 1 : 0;
        });
    }

    // Each dialog the window loads, and those loaded while the completer existed.
    QVERIFY(showMainWindow());
    DialogRecorder recorder(updateLoader());
    QTRY_VERIFY(updateDialog());
    QCOMPARE(recorder.loaded, QStringList{QStringLiteral("dialog/UpdateCompletingDlg.qml")});
    // The update is due, yet held back: showUpdate is set, the dialog is the completion's.
    QVERIFY(m_main->property("showUpdate").toBool());
    QVERIFY(m_main->property("showUpdateCompleting").toBool());

    QPointer<QQuickWindow> dialog = updateDialog();
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("Завершение обновления"));
    QCOMPARE(dialog->modality(), Qt::ApplicationModal);
    const qreal dp = dialog->property("dp").toReal();
    QVERIFY(qAbs(dialog->width() - dp * 400) < 1 && qAbs(dialog->height() - dp * 160) < 1);
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QQuickItem *headline = kestrova::test::findItem(dialog->contentItem(), QStringLiteral("headline"));
    QVERIFY(headline && headline->isVisible());
    QCOMPARE(headline->property("text").toString(), QStringLiteral("Завершение обновления"));
    QQuickItem *busy = kestrova::test::findItem(dialog->contentItem(), QStringLiteral("busyIndicator"));
    QVERIFY(busy && busy->isVisible());
    // Nothing to press: the steps cannot be cut short.
    int buttons = 0;
    for (const QQuickItem *item : dialog->contentItem()->findChildren<QQuickItem *>())
        buttons += item->inherits("QQuickAbstractButton") ? 1 : 0;
    QCOMPARE(buttons, 0);

    // The picture, for people to look at.
    QTRY_VERIFY(headline->width() > 0 && busy->width() > 0);
    const QImage picture = dialog->grabWindow();
    QVERIFY(!picture.isNull());
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/updatecompletingdlg.png");
    QVERIFY(picture.save(path));
    qInfo("Update completion dialog picture: %s", qUtf8Printable(path));
    QVERIFY(kestrova::test::colourCount(picture, 8) >= 8);

    // Closing its window neither quits nor skips anything: it comes back.
    QSignalSpy quit(m_engine.get(), &QQmlEngine::quit);
    dialog->close();
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(dialog && dialog->isVisible());
    QCOMPARE(quit.count(), 0);
    QCOMPARE(updateDialog(), dialog.data());
    QVERIFY(app()->updateCompleter());
    QCOMPARE(writerStarts, 0);

    // The library update ends: the steps run, once, and the completer goes.
    update.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!app()->updateCompleter(), 60000);
    QCOMPARE(spoiledAtEnd, 0);
    QCOMPARE(versionAtEnd, QStringLiteral("1"));
    QCOMPARE(m_log->count(QStringLiteral("UpdateCompleterImpl: First start on old database"), mark), 1);
    QCOMPARE(m_log->count(QStringLiteral("fixNormalixedTexts"), mark), 1);
    QVERIFY(m_log->count(QStringLiteral("IndexWriterThreadImpl: wait UpdateCompleter finished"), mark) >= 1);

    // Then the due library update, and the indexing of the queued books.
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->property("showUpdate").toBool(), g_updateTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(indexingDone(), g_updateTimeoutMs);
    QVERIFY(writerStarts > 0);
    QCOMPARE(writerStartsUnderCompleter, 0);
    QVERIFY(recorder.loaded.contains(QStringLiteral("dialog/DatabaseUpdateDlg.qml")));
    QCOMPARE(recorder.loaded.first(), QStringLiteral("dialog/UpdateCompletingDlg.qml"));
    QCOMPARE(recorder.loadedUnderCompleter, QStringList{QStringLiteral("dialog/UpdateCompletingDlg.qml")});
    QCOMPARE(m_log->count(QStringLiteral("fixNormalixedTexts"), mark), 1);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
    signOut();

    // The start after that runs nothing.
    const qsizetype next = m_log->mark();
    QVERIFY(signIn());
    QVERIFY(!app()->updateCompleter());
    QCOMPARE(m_log->count(QStringLiteral("Need to complete the update"), next), 0);
    QCOMPARE(storedVersion(*app()->db()), QStringLiteral("1"));
    QCOMPARE(spoiledRows(*app()->db()), 0);
}

// A step that fails shows the user the fixed lines with the failure's own text, leaves no step recorded and
// ends the completion all the same; the next start runs the steps again, and they hold then.
void TestUpdateCompletion::failedStepIsShownAndRunsAgainAtTheNextStart()
{
    QVERIFY(signIn());
    if (app()->db()->isEmpty()) {
        DatabaseUpdater update;
        update.updateBase();
        QTRY_COMPARE_WITH_TIMEOUT(update.status(), DatabaseUpdater::Finished, g_updateTimeoutMs);
    }
    signOut();
    editLibrary([this](KestrovaDB &db) {
        oldLibrary(db, KestrovaDB::Complete);
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Categories BEGIN "
                               "SELECT RAISE(ABORT, 'repair refused'); END"));
    });

    QSignalSpy errors(app(), &Kestrova::errorMessage);
    const qsizetype mark = m_log->mark();
    QVERIFY(signIn());
    QTRY_VERIFY_WITH_TIMEOUT(!app()->updateCompleter(), 60000);
    QCOMPARE(m_log->count(QStringLiteral("Need to complete the update"), mark), 1);
    QTRY_COMPARE(errors.count(), 1);
    const QString message = errors.first().at(1).toString();
    QVERIFY2(message.startsWith(g_errorStart), qPrintable(message));
    const QString failure = message.mid(g_errorStart.size());
    QVERIFY2(failure.contains(QStringLiteral("repair refused")), qPrintable(failure));
    QCOMPARE(m_log->count(QStringLiteral("UpdateCompleterImpl: Error: ") + failure, mark), 1);
    QCOMPARE(storedVersion(*app()->db()), QStringLiteral("<absent>"));
    QVERIFY(spoiledRows(*app()->db()) > 0);
    // The program goes on: the books are indexed after the completion as after a successful one.
    QTRY_VERIFY_WITH_TIMEOUT(indexingDone(), g_updateTimeoutMs);
    signOut();

    editLibrary([](KestrovaDB &db) { db.exec(QStringLiteral("DROP TRIGGER refuse")); });
    errors.clear();
    const qsizetype again = m_log->mark();
    QVERIFY(signIn());
    QTRY_VERIFY_WITH_TIMEOUT(!app()->updateCompleter(), 60000);
    QCOMPARE(m_log->count(QStringLiteral("Need to complete the update"), again), 1);
    QCOMPARE(m_log->count(QStringLiteral("UpdateCompleterImpl: First start on old database"), again), 1);
    QCOMPARE(m_log->count(QStringLiteral("fixNormalixedTexts"), again), 1);
    QCOMPARE(storedVersion(*app()->db()), QStringLiteral("1"));
    QCOMPARE(spoiledRows(*app()->db()), 0);
    QCOMPARE(errors.count(), 0);
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestUpdateCompletion>(argc, argv);
}

#include "tst_updatecompletion.moc"
