/*
 * Runs crash-report packing and upload end to end: reports go over real sockets to a small FTP
 * server in the same thread, and packing hands over to a shell script that stands in for the
 * sender program. Before each test a fresh temporary folder becomes the data location, so the
 * report path, the logs and the script marker stay inside it. Host, port and login reach the code
 * under test through QSettings, and its log lines, caught by a message handler, are compared word
 * for word. Whatever was captured or stored is read only after the call under test has returned.
 */
#include "common/TestMain.h"

#include "app/ApplicationServices.h"
#include "app/CrashDumpCreator.h"
#include "app/LocationInfo.h"
#include "app/Log.h"
#include "app/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <memory>

namespace {

// Just enough of an FTP server for one client at a time to log in and store files. Only "/" and
// "/Reports" exist; a refused login answers 530.
class FtpReceiver : public QObject
{
public:
    // Port 0 lets the system pick a free port for each listener, so parallel runs do not collide.
    // One data listener serves every transfer; its port is what the EPSV and PASV answers give
    // out. A failed listen shows only through isListening(), which the tests check first.
    FtpReceiver(const QByteArray &user, const QByteArray &password)
        : m_user(user)
        , m_password(password)
    {
        m_control.listen(QHostAddress::LocalHost, 0);
        m_data.listen(QHostAddress::LocalHost, 0);
        connect(&m_control, &QTcpServer::newConnection, this, &FtpReceiver::acceptControl);
        connect(&m_data, &QTcpServer::newConnection, this, &FtpReceiver::acceptData);
    }

    bool isListening() const { return m_control.isListening() && m_data.isListening(); }
    quint16 port() const { return m_control.serverPort(); }
    int connections() const { return m_connections; }
    const QMap<QString, QByteArray> &files() const { return m_files; }
    bool refusedLogin() const { return m_refusedLogin; }

private:
    // Each control connection starts logged out and in "/", and becomes the one that replies go
    // to. The stored files, the connection count and the refused-login flag carry on across
    // connections.
    void acceptControl()
    {
        while (QTcpSocket *socket = m_control.nextPendingConnection()) {
            ++m_connections;
            m_session = socket;
            m_loggedIn = false;
            m_cwd = QStringLiteral("/");
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readCommands(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            reply("220 ready");
        }
    }

    // A client may open the data connection before or after its STOR is read, so the bytes are
    // gathered without knowing the target name yet. Clearing the buffer and the closed flag here
    // keeps one transfer out of the next.
    void acceptData()
    {
        while (QTcpSocket *socket = m_data.nextPendingConnection()) {
            m_dataClosed = false;
            m_incoming.clear();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { m_incoming += socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Bytes may still wait in the socket when it closes; without this last read the
                // end of the archive could be lost.
                m_incoming += socket->readAll();
                m_dataClosed = true;
                finishStore();
            });
        }
    }

    void readCommands(QTcpSocket *socket)
    {
        // A command split over two packets stays in the socket until its line end arrives, and
        // several commands in one packet are all handled in this loop.
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            // Only the first blank splits the line, so "PASS pa ss" gives the verb PASS and the
            // argument "pa ss". A password with blanks depends on this.
            const qsizetype blank = line.indexOf(' ');
            const QByteArray verb = (blank < 0 ? line : line.left(blank)).toUpper();
            const QByteArray argument = blank < 0 ? QByteArray() : line.mid(blank + 1);
            command(verb, argument);
        }
    }

    // The order of the branches is the access rule: QUIT, USER and PASS work without a login, and
    // everything below the m_loggedIn check is reached only after a correct PASS.
    void command(const QByteArray &verb, const QByteArray &argument)
    {
        if (verb == "QUIT") {
            reply("221 bye");
            m_session->disconnectFromHost();
        } else if (verb == "USER") {
            m_sentUser = argument;
            reply("331 password please");
        } else if (verb == "PASS") {
            m_loggedIn = m_sentUser == m_user && argument == m_password;
            // Holds the outcome of the latest PASS, so a later good login would clear it again.
            m_refusedLogin = !m_loggedIn;
            reply(m_loggedIn ? "230 logged in" : "530 Login incorrect");
        } else if (!m_loggedIn) {
            // Answering AUTH with 502 tells the client that TLS is not offered, so it can go on
            // with a plain login instead of taking the answer for a refused one.
            reply(verb == "AUTH" ? "502 no TLS here" : "530 log in first");
        } else if (verb == "PWD") {
            reply("257 \"" + m_cwd.toUtf8() + "\"");
        } else if (verb == "CWD") {
            const QString target = resolve(argument);
            const bool exists = target == QLatin1String("/") || target == QLatin1String("/Reports");
            if (exists)
                m_cwd = target;
            reply(exists ? "250 ok" : "550 no such directory");
        } else if (verb == "TYPE") {
            reply("200 ok");
        } else if (verb == "EPSV") {
            reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(m_data.serverPort()) + "|)");
        } else if (verb == "PASV") {
            const quint16 p = m_data.serverPort();
            // The port travels as two decimal bytes, high one first: 50000 becomes 195,80, since
            // 195 * 256 + 80 = 50000.
            reply("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p >> 8) + ","
                  + QByteArray::number(p & 0xff) + ")");
        } else if (verb == "STOR") {
            m_storePath = resolve(argument);
            reply("150 send it");
            // The data connection may already have come and gone by now; then nothing else would
            // trigger the store, and the client would wait for its 226 forever.
            finishStore();
        } else {
            reply("502 not here");
        }
    }

    // Called both from STOR and from the closing of the data connection, and does its work for
    // whichever comes second. Clearing the path afterwards keeps the same transfer from being
    // stored and answered twice.
    void finishStore()
    {
        if (m_storePath.isEmpty() || !m_dataClosed)
            return;
        m_files.insert(m_storePath, m_incoming);
        m_storePath.clear();
        reply("226 stored");
    }

    // Makes a client path absolute: "a.zip" becomes "/Reports/a.zip" in "/Reports", and "/a.zip"
    // in "/", where the root is replaced by an empty string to avoid a double slash. Dots are not
    // resolved, so a name holding "../" would show up unchanged in files().
    QString resolve(const QByteArray &argument) const
    {
        const QString path = QString::fromUtf8(argument);
        if (path.startsWith(QLatin1Char('/')))
            return path;
        return (m_cwd == QLatin1String("/") ? QString() : m_cwd) + QLatin1Char('/') + path;
    }

    void reply(const QByteArray &line)
    {
        if (m_session)
            m_session->write(line + "\r\n");
    }

    QTcpServer m_control;
    QTcpServer m_data;
    QByteArray m_user;
    QByteArray m_password;
    // Turns null by itself once the closed socket is deleted, which reply() checks before writing.
    QPointer<QTcpSocket> m_session;
    int m_connections = 0;
    bool m_loggedIn = false;
    bool m_refusedLogin = false;
    QByteArray m_sentUser;
    QString m_cwd;
    // Empty means that no STOR is waiting for its data.
    QString m_storePath;
    QByteArray m_incoming;
    bool m_dataClosed = false;
    QMap<QString, QByteArray> m_files;
};

// Every message while it lives, kept in place of the test's own output.
class MessageCapture
{
public:
    MessageCapture() { m_previous = qInstallMessageHandler(&MessageCapture::handler); }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }

    // Static, because a Qt message handler is a plain function without an object. The list
    // therefore outlives the capture and can be checked after it has ended, but it is never
    // emptied by a new capture; init() does that.
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }

    QtMessageHandler m_previous = nullptr;
};

// Starts a script of the test's own in place of the program, so the arguments can be checked.
class TestCrashDumpCreator : public CrashDumpCreator
{
public:
    explicit TestCrashDumpCreator(const QString &program)
        : m_program(program)
    {
    }

    // Counts how often the sender's path was asked for, not how many processes came up: a program
    // that fails to start still counts.
    int starts() const { return m_starts; }

protected:
    QString senderProgram() const override
    {
        ++m_starts;
        return m_program;
    }

private:
    QString m_program;
    // Mutable because senderProgram() is const in the base class.
    mutable int m_starts = 0;
};

// A failed check returns from this helper only. The test is marked as failed, but its next lines
// still run.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that is missing or cannot be opened reads as empty, so comparing the result with
// non-empty bytes also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entries come back sorted by name, not in archive order. An archive that cannot be opened gives
// an empty map, and an entry that cannot be opened is left out, so the callers' comparison of the
// key list catches both.
QMap<QString, QByteArray> archiveEntries(const QString &path)
{
    QMap<QString, QByteArray> entries;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (entry.open(QIODevice::ReadOnly))
            entries.insert(entry.getActualFileName(), entry.readAll());
    }
    return entries;
}

} // namespace

// The folder, settings and locations are rebuilt around every test and every data row, so no row
// sees the files of another.
class TestCrashDump : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void uploadsTheArchiveWhole_data();
    void uploadsTheArchiveWhole();
    void refusedLoginIsReported();
    void nothingIsSent_data();
    void nothingIsSent();
    void preparePacksAndStartsTheSender();
    void preparePacksTheOpenLogs();
    void failedPackingKeepsEverything();
    void senderThatCannotStartIsReported();

private:
    QString reportPath() const { return m_dir->path() + QStringLiteral("/CrashReport.zip"); }
    QString senderScript(const QString &marker) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    QByteArray m_archive;
};

void TestCrashDump::initTestCase()
{
    // A proxy named in the environment could draw the FTP connection away from the local receiver.
    // The variables are dropped for the whole process, before any upload.
    for (const char *name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestCrashDump::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<Settings>();
    m_settings->clear();
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
    m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    ApplicationServices::setLocationInfo(m_locations.get());
    // Checks that the creator follows the location set above; otherwise the tests would write
    // their archive where the code under test does not look.
    QCOMPARE(CrashDumpCreator::getReportFilePath(), reportPath());

    // Large enough to take several reads of the upload.
    QRandomGenerator random(7);
    m_archive.resize(300000);
    // The count is in 32-bit words: 300000 / 4 = 75000, which fills the array exactly. Among so
    // many random bytes are zeros and line ends, so a transfer that stopped at a zero or converted
    // line ends would show. The fixed seed gives the same bytes on each run.
    random.fillRange(reinterpret_cast<quint32 *>(m_archive.data()), m_archive.size() / 4);
    MessageCapture::lines().clear();
}

void TestCrashDump::cleanup()
{
    // The shared pointer is cleared first, so that it never points to a destroyed object, and the
    // locations go before the settings they were built on.
    ApplicationServices::setLocationInfo(nullptr);
    m_locations.reset();
    m_settings->clear();
    m_settings.reset();
    m_dir.reset();
}

// Writes a script that puts each of its arguments on a line of its own. It fills a ".tmp" file and
// then renames it, so once the marker exists its content is complete and a test need only wait for
// the name.
QString TestCrashDump::senderScript(const QString &marker) const
{
    const QString path = m_dir->path() + QStringLiteral("/sender.sh");
    writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker.toUtf8() + ".tmp\"\nmv \"" + marker.toUtf8()
                        + ".tmp\" \"" + marker.toUtf8() + "\"\n");
    // Without the execute permission the script could not be started as a program.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

void TestCrashDump::uploadsTheArchiveWhole_data()
{
    // An empty user or password means that no login is stored, and the receiver then expects the
    // built-in one. The prefix ends in a blank that parts the e-mail from the time, so without an
    // account the blank alone remains.
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("namePrefix");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("saved account, built-in login") << "reader@example.org" << "reader@example.org " << QByteArray()
                                                   << QByteArray();
    QTest::newRow("no saved account") << "" << " " << QByteArray() << QByteArray();
    QTest::newRow("login from the settings") << "reader@example.org" << "reader@example.org " << QByteArray("uploader")
                                             << QByteArray("pa ss:wörd");
    // The saved e-mail is outside input: it must not lead the file out of the reports folder.
    QTest::newRow("e-mail with path separators") << "../../etc/x@y" << ".._.._etc_x@y " << QByteArray()
                                                 << QByteArray();
}

void TestCrashDump::uploadsTheArchiveWhole()
{
    QFETCH(QString, email);
    QFETCH(QString, namePrefix);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    FtpReceiver receiver(user.isEmpty() ? QByteArray("plomixut") : user,
                         password.isEmpty() ? QByteArray("plomixut") : password);
    QVERIFY(receiver.isListening());
    QSettings settings;
    settings.setValue(QLatin1String(CrashDumpCreator::g_hostKey), QStringLiteral("127.0.0.1"));
    settings.setValue(QLatin1String(CrashDumpCreator::g_portKey), receiver.port());
    if (!user.isEmpty()) {
        settings.setValue(QLatin1String(CrashDumpCreator::g_userKey), QString::fromUtf8(user));
        settings.setValue(QLatin1String(CrashDumpCreator::g_passwordKey), QString::fromUtf8(password));
    }
    if (!email.isEmpty())
        settings.setValue(QStringLiteral("User/email"), email);
    writeFile(reportPath(), m_archive);

    // The file name carries whole seconds. A report sent at 10:20:30.700 reads back as
    // 10:20:30.000, which would lie before an unshifted start time of 10:20:30.600.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    {
        MessageCapture capture;
        // The receiver lives in this same thread and answers from the event loop, so the checks
        // below hold only if events are handled while this statement runs. No waiting follows it.
        std::unique_ptr<CrashDumpCreator>(CrashDumpCreator::create())->sendReport();
    }
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(MessageCapture::lines(), (QStringList{"CrashDumpCreator::sendReport", "Report sent"}));
    QCOMPARE(receiver.files().size(), 1);
    const QString stored = receiver.files().firstKey();
    const QString prefix = QStringLiteral("/Reports/") + namePrefix;
    QVERIFY2(stored.startsWith(prefix) && stored.endsWith(QStringLiteral(".zip")), qPrintable(stored));
    // Cuts off the prefix and the four characters of ".zip", which leaves just the time to parse.
    const QDateTime sentAt = QDateTime::fromString(stored.mid(prefix.size()).chopped(4),
                                                   QStringLiteral("dd-MM-yyyy hh-mm-ss"));
    QVERIFY2(sentAt >= before && sentAt <= after, qPrintable(stored));
    QCOMPARE(receiver.files().first(), m_archive);
    // A sent report stays where it is.
    QCOMPARE(readFile(reportPath()), m_archive);
}

void TestCrashDump::refusedLoginIsReported()
{
    FtpReceiver receiver("plomixut", "plomixut");
    QVERIFY(receiver.isListening());
    QSettings settings;
    settings.setValue(QLatin1String(CrashDumpCreator::g_hostKey), QStringLiteral("127.0.0.1"));
    settings.setValue(QLatin1String(CrashDumpCreator::g_portKey), receiver.port());
    // Only the password is stored, so the user name stays the built-in one and the refusal comes
    // from the password alone.
    settings.setValue(QLatin1String(CrashDumpCreator::g_passwordKey), QStringLiteral("not-the-password"));
    writeFile(reportPath(), m_archive);
    {
        MessageCapture capture;
        std::unique_ptr<CrashDumpCreator>(CrashDumpCreator::create())->sendReport();
    }

    QVERIFY(receiver.refusedLogin());
    QVERIFY(receiver.files().isEmpty());
    const QStringList lines = MessageCapture::lines();
    QCOMPARE(lines.size(), 2);
    // The fixed text is 19 characters long, so a longer line means that a reason follows it.
    QVERIFY2(lines.last().startsWith(QStringLiteral("Send report error: ")) && lines.last().size() > 19,
             qPrintable(lines.last()));
    // The log itself can end up in a report, so the password must not appear in any message.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("not-the-password")));
    // Kept for a later run.
    QCOMPARE(readFile(reportPath()), m_archive);
}

void TestCrashDump::nothingIsSent_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("warning");
    // Each row takes away one of the two things an upload needs and leaves the other in place, so
    // the warning can be tied to its cause.
    QTest::newRow("no archive") << false << true << "Open report file error";
    QTest::newRow("no server configured") << true << false << "Send report error: no crash-report server is configured";
}

void TestCrashDump::nothingIsSent()
{
    QFETCH(bool, archive);
    QFETCH(bool, configured);
    QFETCH(QString, warning);
    FtpReceiver receiver("plomixut", "plomixut");
    QVERIFY(receiver.isListening());
    if (configured) {
        QSettings settings;
        settings.setValue(QLatin1String(CrashDumpCreator::g_hostKey), QStringLiteral("127.0.0.1"));
        settings.setValue(QLatin1String(CrashDumpCreator::g_portKey), receiver.port());
    }
    if (archive)
        writeFile(reportPath(), m_archive);
    {
        MessageCapture capture;
        std::unique_ptr<CrashDumpCreator>(CrashDumpCreator::create())->sendReport();
    }
    QCOMPARE(MessageCapture::lines(), (QStringList{"CrashDumpCreator::sendReport", warning}));
    // A connection made by mistake would still be waiting in the listener. Handling events lets it
    // be accepted and counted, which gives the zero below its meaning.
    QCoreApplication::processEvents();
    QCOMPARE(receiver.connections(), 0);
}

void TestCrashDump::preparePacksAndStartsTheSender()
{
    // The name has a blank and Cyrillic letters, to check that it survives the archive, and the
    // second file lies in a subfolder, to check that entries are stored by bare file name.
    const QString first = m_dir->path() + QStringLiteral("/журнал 1.txt");
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/sub")));
    const QString second = m_dir->path() + QStringLiteral("/sub/trace.txt");
    writeFile(first, "первый");
    writeFile(second, m_archive);
    writeFile(reportPath(), "an earlier report");
    const QString marker = m_dir->path() + QStringLiteral("/started");
    TestCrashDumpCreator creator(senderScript(marker));

    // No log is open in this process: only the caller's files are packed.
    QString logPath, errorLogPath;
    QVERIFY(!Log::getOpenedFilePath(logPath, errorLogPath));
    creator.prepareReportAndSend({first, second});

    const QMap<QString, QByteArray> entries = archiveEntries(reportPath());
    // The earlier report was not a zip, so finding these two entries shows that it was replaced.
    // The map sorts by character code, which puts Latin "t" before Cyrillic "ж".
    QCOMPARE(entries.keys(), (QStringList{"trace.txt", "журнал 1.txt"}));
    QCOMPARE(entries.value("журнал 1.txt"), QByteArray("первый"));
    QCOMPARE(entries.value("trace.txt"), m_archive);
    QVERIFY(!QFile::exists(first));
    QVERIFY(!QFile::exists(second));
    QCOMPARE(creator.starts(), 1);
    // The sender is a process of its own and may still be running when prepareReportAndSend()
    // returns, so its marker is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
    QCOMPARE(readFile(marker), QByteArray("--SENDREPORT\n"));
}

void TestCrashDump::preparePacksTheOpenLogs()
{
    // Qt hands out the current handler only when another is installed, so it is swapped out and
    // put straight back. It is kept for restoring once the log has been released.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testHandler);
    Log::initialize(m_settings.get(), *m_locations);
    QString logPath, errorLogPath;
    // The paths are taken while the logs are open; they are needed after the release to find the
    // entries and to see that the files are gone.
    QVERIFY(Log::getOpenedFilePath(logPath, errorLogPath));
    qWarning("before the crash");

    const QString mine = m_dir->path() + QStringLiteral("/extra.txt");
    writeFile(mine, "extra");
    const QString marker = m_dir->path() + QStringLiteral("/started");
    TestCrashDumpCreator creator(senderScript(marker));
    creator.prepareReportAndSend({mine});
    Log::release();
    qInstallMessageHandler(testHandler);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);

    const QMap<QString, QByteArray> entries = archiveEntries(reportPath());
    const QString logName = QFileInfo(logPath).fileName();
    const QString errorLogName = QFileInfo(errorLogPath).fileName();
    // The list is in the map's sorted order, so the error log's name has to sort before the log's,
    // and both before "extra.txt".
    QCOMPARE(entries.keys(), (QStringList{errorLogName, logName, "extra.txt"}));
    // The logs are packed after the report's own line was flushed to them.
    QVERIFY(entries.value(logName).contains("Warning: before the crash"));
    QVERIFY(entries.value(logName).contains("Info: sendReport"));
    QVERIFY(entries.value(errorLogName).contains("Warning: before the crash"));
    QVERIFY(!QFile::exists(logPath));
    QVERIFY(!QFile::exists(errorLogPath));
    QVERIFY(!QFile::exists(mine));
}

void TestCrashDump::failedPackingKeepsEverything()
{
    const QString present = m_dir->path() + QStringLiteral("/present.txt");
    writeFile(present, "kept");
    writeFile(reportPath(), "an unsent report");
    TestCrashDumpCreator creator(senderScript(m_dir->path() + QStringLiteral("/started")));
    {
        MessageCapture capture;
        // One missing file fails the whole report. The existing file, the earlier archive and the
        // folder must look as before, with no partial archive left and no sender asked for.
        creator.prepareReportAndSend({present, m_dir->path() + QStringLiteral("/missing.txt")});
    }

    QCOMPARE(MessageCapture::lines(), (QStringList{"sendReport", "Create report archive error"}));
    QCOMPARE(readFile(present), QByteArray("kept"));
    QCOMPARE(readFile(reportPath()), QByteArray("an unsent report"));
    QCOMPARE(QDir(m_dir->path()).entryList({"*.part"}, QDir::Files), QStringList());
    QCOMPARE(creator.starts(), 0);
}

void TestCrashDump::senderThatCannotStartIsReported()
{
    const QString file = m_dir->path() + QStringLiteral("/file.txt");
    writeFile(file, "x");
    TestCrashDumpCreator creator(m_dir->path() + QStringLiteral("/no-such-program"));
    {
        MessageCapture capture;
        creator.prepareReportAndSend({file});
    }
    const QStringList lines = MessageCapture::lines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.last().startsWith(QStringLiteral("Start process for send report error: ")), qPrintable(lines.last()));
    // Packing comes before the start, so a sender that fails to start leaves a complete archive
    // behind, ready for a later attempt.
    QCOMPARE(archiveEntries(reportPath()).keys(), QStringList{"file.txt"});
}

KESTROVA_TEST_MAIN(TestCrashDump)
#include "tst_crashdumpcreator.moc"
