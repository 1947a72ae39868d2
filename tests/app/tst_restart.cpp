#include "common/TestMain.h"

#include "StandInService.h"

#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QSettings>

#include <memory>

namespace {

const QString g_rejected = QStringLiteral(
    "Сохранённая сессия принадлежит другому аккаунту. Книги не удалены. Закройте приложение и войдите снова.");

struct ChildRun
{
    int exitCode = -1000;
    QByteArray output;
    QJsonObject outcome;
};

} // namespace

// Every run of the program here is a process of its own on this test's settings and data; this process
// never takes the profile lock.
class TestRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savedSignInOnRestart_data();
    void savedSignInOnRestart();
    void aSecondInstanceIsRefused();
    void anIndexThatCannotOpenEndsTheProgramWithItsReason();

private:
    ChildRun run(const QStringList &arguments);
    QString dataLocation() const;

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
    quint16 m_port = 0;
};

void TestRestart::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 5;
    m_library = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    m_service = kestrova::test::startStandIn(m_library, kestrova::test::twoReaders());
    QVERIFY(m_service);
    m_port = QUrl(m_service->baseUrl()).port();
}

ChildRun TestRestart::run(const QStringList &arguments)
{
    ChildRun result;
    QProcess child;
    child.setProgram(QStringLiteral(KESTROVA_TEST_CHILD));
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    // The stand-in answers in this process's event loop while the child waits for it. The limit only ends a hang: a
    // child that starts the whole program with its web engine, on a busy machine and under a sanitizer, takes minutes.
    if (!QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 5 * 60 * 1000)) {
        child.kill();
        child.waitForFinished();
        return result;
    }
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? qint8(child.exitCode()) : -1000;
    result.output = child.readAllStandardOutput();
    const QList<QByteArray> lines = result.output.trimmed().split('\n');
    result.outcome = QJsonDocument::fromJson(lines.last()).object();
    return result;
}

QString TestRestart::dataLocation() const
{
    Settings settings;
    return LocationInfo(&settings, nullptr).getDataLocation();
}

void TestRestart::savedSignInOnRestart_data()
{
    QTest::addColumn<QString>("fault"); // of the stand-in while the restarted program asks for "/user"
    QTest::addColumn<bool>("serviceStopped");
    QTest::addColumn<bool>("otherAccountsToken");
    QTest::addColumn<bool>("kept");
    QTest::newRow("service answers") << "" << false << false << true;
    QTest::newRow("service stopped") << "" << true << false << true;
    QTest::newRow("service unavailable") << "status=503,path=/user" << false << false << true;
    QTest::newRow("session rejected 401") << "status=401,path=/user" << false << false << false;
    QTest::newRow("session rejected 403") << "status=403,path=/user" << false << false << false;
    QTest::newRow("another account's token") << "" << false << true << false;
}

// A saved sign-in opens the library without the login page, also offline; a session the service refuses,
// or one of another account, takes the saved sign-in away and keeps the books.
void TestRestart::savedSignInOnRestart()
{
    QFETCH(QString, fault);
    QFETCH(bool, serviceStopped);
    QFETCH(bool, otherAccountsToken);
    QFETCH(bool, kept);

    const ChildRun login = run({"login", "reader@example.org", "reader secret"});
    QCOMPARE(login.exitCode, 0);
    QVERIFY2(login.outcome.value("ready").toBool(), login.output.constData());
    const QString library = login.outcome.value("library").toString();
    QVERIFY(QFileInfo::exists(library));
    if (otherAccountsToken)
        QCOMPARE(run({"token", "other@example.org", "other secret"}).exitCode, 0);
    if (!fault.isEmpty())
        m_service->addFault(fault + ",count=1");
    if (serviceStopped)
        m_service->stop();

    const ChildRun restart = run({"restore"});
    if (serviceStopped)
        QCOMPARE(m_service->start(m_port), m_port);
    m_service->clearFaults();
    QCOMPARE(restart.exitCode, 0);
    const QJsonObject outcome = restart.outcome;
    QVERIFY2(!outcome.isEmpty(), restart.output.constData());
    QVERIFY(!outcome.value("loginRequired").toBool());
    QCOMPARE(outcome.value("ready").toBool(), kept);
    QCOMPARE(outcome.value("restartRequired").toBool(), !kept);
    QCOMPARE(outcome.value("error").toString(), kept ? QString() : g_rejected);
    if (kept)
        QCOMPARE(outcome.value("library").toString(), library);

    const QSettings settings;
    QCOMPARE(settings.contains("Login/Token"), kept);
    QCOMPARE(settings.childGroups().contains("User"), kept);
    QVERIFY(QFileInfo::exists(library));
    if (!kept) {
        // Without a saved sign-in the next start asks for one.
        const ChildRun next = run({"restore"});
        QVERIFY(next.outcome.value("loginRequired").toBool());
        QVERIFY(!next.outcome.value("runtimeReady").toBool());
    }
}

void TestRestart::aSecondInstanceIsRefused()
{
    QProcess holder;
    holder.setProgram(QStringLiteral(KESTROVA_TEST_CHILD));
    holder.setArguments({"hold"});
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start();
    QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    const ChildRun second = run({"program", "--some-option"});
    QCOMPARE(second.exitCode, -2);
    QCOMPARE(second.output.trimmed(), QStringLiteral("BOX:Приложение уже запущено!").toUtf8());

    // Sending the report needs no lock, and no window.
    const ChildRun report = run({"program", "--SENDREPORT"});
    QCOMPARE(report.exitCode, 0);
    QVERIFY(!report.output.contains("BOX:"));

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitCode(), 0);

    // Both runs began their log with the program's name, version and platform.
    QFile log(dataLocation() + "/Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QCOMPARE(text.count("Info: Kestrova 2.1.28.0 Linux"), 2);
    QVERIFY(text.contains("\"--SENDREPORT\""));
}

// A failure the program cannot mend still ends it, with the writer's exit code, but the reader reads why first.
void TestRestart::anIndexThatCannotOpenEndsTheProgramWithItsReason()
{
    const ChildRun login = run({"login", "reader@example.org", "reader secret"});
    QVERIFY2(login.outcome.value("ready").toBool(), login.output.constData());
    // A file where the English index's directory belongs: the writer can neither open nor make it.
    const QString index = QFileInfo(login.outcome.value("library").toString()).absolutePath() + "/Index_1";
    QVERIFY(QDir(index).removeRecursively());
    QFile blocker(index);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const ChildRun program = run({"program"});
    QVERIFY(blocker.remove());
    QCOMPARE(program.exitCode, qint8(0x81354679u & 0xff));
    QList<QByteArray> boxes;
    for (const QByteArray &line : program.output.split('\n')) {
        if (line.startsWith("BOX:"))
            boxes << line;
    }
    QCOMPARE(boxes.size(), 1);
    const QString shown = QString::fromUtf8(boxes.first());
    QVERIFY2(shown.startsWith(QStringLiteral("BOX:Не удалось открыть поисковый индекс библиотеки, и приложение будет "
                                             "закрыто. Данные сохранены. Ошибка: init error: ")),
             qPrintable(shown));
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(false);
    QCoreApplication app(argc, argv);
    kestrova::test::prepareApplication();
    TestRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restart.moc"
