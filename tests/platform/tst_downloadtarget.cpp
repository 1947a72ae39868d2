/*
 * Checks that a download replaces the file the user chose only once it has fully arrived, and that
 * a failed, cancelled or declined one leaves that file as it was with nothing beside it. Some
 * tests write the temporary file themselves and report an end state to DownloadTarget::finish. The
 * others load an address of a small local web server in a real engine page, whose profile passes
 * each download request to DownloadTarget::start, which gets its destination from the chooser the
 * test installed. Server, profile and page are shared by the whole run, while folder, chooser and
 * recorded names belong to one test and are reset in cleanup().
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "platform/DownloadTarget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>

namespace {

// The two contents differ, so one comparison shows whether a destination was replaced or left
// alone.
const QByteArray c_oldContents = QByteArrayLiteral("what the user had before");
const QByteArray c_newContents = QByteArrayLiteral("the downloaded report, line 1\nline 2\n");

// A file that is missing or cannot be opened reads as empty, which equals neither of the contents
// above, so comparisons can be retried while a file is being replaced.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the file or overwrites it whole. The folder must exist already, since opening a file
// does not create one.
void write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

// Every entry of the directory, hidden ones too, so a left-over temporary file shows.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// A longer download, of which the server first sends only the start.
QByteArray longContents()
{
    // 8192 + 8192 + 37 = 16421 bytes. The first 8192 are all 'a', so a resumed file joined at the
    // wrong offset, or missing its second part, does not compare equal.
    return QByteArray(8192, 'a') + QByteArray(8192, 'b') + c_newContents;
}

// A web server on the loopback interface that answers each path its own way:
//   /report        the whole file as an attachment (the header in capitals, with a file name);
//   /failing-*     the start of a longer attachment, held back until the test drops the connection, after
//                  which the path only fails, so the engine's attempt to resume ends in a failure;
//   /resumable-*   the same, but after the drop the path answers again, from where the engine asks to go on.
class AttachmentServer : public QObject
{
    Q_OBJECT

public:
    AttachmentServer()
    {
        // No port is given, so the system picks a free one and url() has to ask the server for it.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, &AttachmentServer::accept);
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Breaks off each response that is still being held back. The path is recorded before the
    // abort, so a request that follows the break already finds it in m_dropped and gets the second
    // kind of answer.
    void dropHeld()
    {
        for (auto held = m_held.cbegin(); held != m_held.cend(); ++held) {
            m_dropped.insert(held.value());
            held.key()->abort();
        }
        m_held.clear();
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, hence the loop.
        // Sockets become children of this object and are not deleted earlier, which keeps the
        // pointers used as keys in the hashes valid.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    }

    // Collects the request until the blank line that ends its headers, as it may arrive in several
    // pieces, then picks the answer by path and by whether that path was dropped before.
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // For "GET /report HTTP/1.1" the second word is "/report".
        const QByteArray path = request.split(' ').value(1);
        const QByteArray from = rangeStart(request);
        // Path and range are copied out by now. Emptying the buffer lets the same connection carry
        // another request.
        request.clear();
        const QByteArray contents = longContents();
        if (path == "/report") {
            socket->write(header(c_newContents.size()) + c_newContents);
        } else if (!path.startsWith("/failing-") && !path.startsWith("/resumable-")) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        } else if (!m_dropped.contains(path)) {
            // More than the engine reads before it decides what the response is.
            socket->write(header(contents.size()) + contents.left(8192));
            // The header announced 16421 bytes and only 8192 were sent, so the download stays in
            // progress until dropHeld() aborts this socket or the test cancels.
            m_held.insert(socket, path);
        } else if (path.startsWith("/failing-")) {
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
        } else if (from.isEmpty()) {
            // Without a range the client starts over, so it gets the whole file.
            socket->write(header(contents.size()) + contents);
        } else {
            // For a start of 8192 this sends "Content-Range: bytes 8192-16420/16421" and a length
            // of 8229. The last position is one less than the size because ranges are inclusive.
            // The ETag equals the one in header(), which marks both parts as belonging to the same
            // file.
            const qsizetype start = from.toLongLong();
            socket->write(QByteArrayLiteral("HTTP/1.1 206 Range\r\nContent-Type: text/plain\r\n")
                          + QByteArrayLiteral("Content-Range: bytes ") + from + '-'
                          + QByteArray::number(contents.size() - 1) + '/' + QByteArray::number(contents.size())
                          + QByteArrayLiteral("\r\nETag: \"same\"\r\nContent-Length: ")
                          + QByteArray::number(contents.size() - start) + QByteArrayLiteral("\r\n\r\n")
                          + contents.mid(start));
        }
    }

    // Header names are matched in any case. "Range: bytes=8192-" gives "8192", and a request
    // without such a line gives an empty result, which answer() takes as a request for the whole
    // file.
    static QByteArray rangeStart(const QByteArray &request)
    {
        for (const QByteArray &line : request.split('\n')) {
            if (line.toLower().startsWith("range: bytes="))
                return line.mid(int(qstrlen("range: bytes="))).split('-').value(0).trimmed();
        }
        return {};
    }

    // The length is that of the whole file, even when the caller sends only its start.
    // Accept-Ranges and the ETag make resuming possible, and no-store keeps a second load of
    // /report from being answered out of a cache.
    static QByteArray header(qint64 length)
    {
        return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                 "Content-Disposition: ATTACHMENT; filename=\"report.txt\"\r\n"
                                 "Accept-Ranges: bytes\r\nETag: \"same\"\r\nCache-Control: no-store\r\n"
                                 "Content-Length: ")
               + QByteArray::number(length) + QByteArrayLiteral("\r\n\r\n");
    }

    QTcpServer m_server;
    // Bytes received on each socket that do not yet form a complete request.
    QHash<QTcpSocket *, QByteArray> m_requests;
    // Sockets with an unfinished response, each with the path it was asked for.
    QHash<QTcpSocket *, QByteArray> m_held;
    // Not cleared between tests, so a path is held back only until its first drop. Each test that
    // needs a held response must use a path of its own, hence /failing-1 and /failing-2.
    QSet<QByteArray> m_dropped;
};

} // namespace

class TestDownloadTarget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void offeredName_data();
    void offeredName();
    void temporaryFileBesideDestination();
    void completedReplacesDestination();
    void unfinishedKeepsDestination_data();
    void unfinishedKeepsDestination();
    void unreplaceableDestination();
    void downloadReplacesExistingFile();
    void failedDownloadKeepsExistingFile();
    void resumedDownloadReplacesExistingFile();
    void cancelledDownloadKeepsExistingFile();
    void declinedDownloadIsCancelled();

private:
    // Loads the address in a page of an off-the-record profile, which hands the attachment to the download
    // handling; returns the request once the engine reports it.
    QPointer<QWebEngineDownloadRequest> download(const QString &path);
    // A fresh folder holding a file of the name with the old contents; its path.
    QString existingFile(const QString &name);
    // Like existingFile, with the save dialog answering that file and keeping the names it offered.
    QString existingFileChosen(const QString &name);

    std::unique_ptr<AttachmentServer> m_server;
    // Resetting or replacing this deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    // One entry for each time the chooser was asked, so its length also shows that the user was
    // not asked twice.
    QStringList m_offered;
};

// Replaces m_dir, so a path returned by an earlier call no longer exists afterwards.
QString TestDownloadTarget::existingFile(const QString &name)
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString path = m_dir->filePath(name);
    write(path, c_oldContents);
    return path;
}

QString TestDownloadTarget::existingFileChosen(const QString &name)
{
    const QString path = existingFile(name);
    // The path is captured by value because the chooser is called after this function has
    // returned.
    DownloadTarget::setChooser([this, path](const QString &offered) {
        m_offered.append(offered);
        return path;
    });
    return path;
}

void TestDownloadTarget::initTestCase()
{
    m_server = std::make_unique<AttachmentServer>();
    m_profile = new QWebEngineProfile(this);
    QVERIFY(m_profile->isOffTheRecord());
    // Slots run in the order of connection. This one is made before any spy in download(), so
    // start() has returned when a spy records the request, and tests can check m_offered straight
    // away.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, &DownloadTarget::start);
    m_page = new QWebEnginePage(m_profile, this);
}

// Page and profile are both children of the test. Left to the parent, the profile would go first,
// as it was created first.
void TestDownloadTarget::cleanupTestCase()
{
    // The profile must outlive its pages.
    delete m_page;
    m_page = nullptr;
}

// Runs after every test and every data row. Held connections are dropped and the chooser is
// removed before the folder goes, because the chooser answers with a path inside it.
void TestDownloadTarget::cleanup()
{
    m_server->dropHeld();
    DownloadTarget::setChooser(nullptr);
    m_offered.clear();
    m_dir.reset();
}

// The spy exists before the load starts, so the signal cannot be missed. The result is null if no
// request comes within 20 seconds, and turns null if the request object is deleted later.
QPointer<QWebEngineDownloadRequest> TestDownloadTarget::download(const QString &path)
{
    QSignalSpy requested(m_profile, &QWebEngineProfile::downloadRequested);
    m_page->load(m_server->url(path));
    if (!requested.wait(20000))
        return nullptr;
    return requested.constFirst().constFirst().value<QWebEngineDownloadRequest *>();
}

// The offered name is the last non-empty part of the suggestion, split at either kind of slash.
// Where that leaves nothing usable, as with "/" or "a/..", it is "download".
void TestDownloadTarget::offeredName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("offered");

    QTest::newRow("empty") << QString() << QStringLiteral("download");
    QTest::newRow("plain name") << QStringLiteral("report.txt") << QStringLiteral("report.txt");
    QTest::newRow("path") << QStringLiteral("a/b/report.pdf") << QStringLiteral("report.pdf");
    QTest::newRow("trailing slash") << QStringLiteral("a/folder/") << QStringLiteral("folder");
    QTest::newRow("backslashes") << QStringLiteral("a\\b\\report.pdf") << QStringLiteral("report.pdf");
    QTest::newRow("only a slash") << QStringLiteral("/") << QStringLiteral("download");
    QTest::newRow("parent directory") << QStringLiteral("a/..") << QStringLiteral("download");
    QTest::newRow("spaces and letters") << QStringLiteral("Бхагавад-гита 1.2.txt")
                                        << QStringLiteral("Бхагавад-гита 1.2.txt");
}

void TestDownloadTarget::offeredName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, offered);

    QCOMPARE(DownloadTarget::offeredName(suggested), offered);
}

// The temporary file shares the destination's folder, so moving it into place stays within one
// file system. Two targets for one destination get different names and cannot write into each
// other's file.
void TestDownloadTarget::temporaryFileBesideDestination()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString destination = m_dir->filePath(QStringLiteral("report.txt"));
    const DownloadTarget first(destination);
    const DownloadTarget second(destination);
    QCOMPARE(first.destination(), destination);
    QCOMPARE(QFileInfo(first.temporaryPath()).absolutePath(), QFileInfo(destination).absolutePath());
    QVERIFY(first.temporaryPath() != destination);
    QVERIFY(first.temporaryPath() != second.temporaryPath());
    // Constructing a target only chooses the name and creates no file.
    QVERIFY(!QFileInfo::exists(first.temporaryPath()));
}

void TestDownloadTarget::completedReplacesDestination()
{
    const QString destination = existingFile(QStringLiteral("report.txt"));
    DownloadTarget target(destination);
    write(target.temporaryPath(), c_newContents);

    // A report of progress is not an end: it returns false, touches nothing and leaves the target
    // able to finish later.
    QVERIFY(!target.finish(QWebEngineDownloadRequest::DownloadInProgress));
    QCOMPARE(contentsOf(destination), c_oldContents);
    QVERIFY(target.finish(QWebEngineDownloadRequest::DownloadCompleted));
    QCOMPARE(contentsOf(destination), c_newContents);
    QCOMPARE(entriesOf(m_dir->path()), QStringList{QStringLiteral("report.txt")});
    // The end is final: a late report changes nothing.
    QVERIFY(!target.finish(QWebEngineDownloadRequest::DownloadCancelled));
    QCOMPARE(contentsOf(destination), c_newContents);
}

// A failure is logged with its reason, whereas a cancellation is the user's own wish and stays
// silent.
void TestDownloadTarget::unfinishedKeepsDestination_data()
{
    QTest::addColumn<QWebEngineDownloadRequest::DownloadState>("state");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("logged");

    QTest::newRow("failed") << QWebEngineDownloadRequest::DownloadInterrupted << QStringLiteral("Network Failed")
                            << true;
    QTest::newRow("cancelled") << QWebEngineDownloadRequest::DownloadCancelled << QString() << false;
}

void TestDownloadTarget::unfinishedKeepsDestination()
{
    QFETCH(QWebEngineDownloadRequest::DownloadState, state);
    QFETCH(QString, reason);
    QFETCH(bool, logged);

    const QString destination = existingFile(QStringLiteral("report.txt"));
    DownloadTarget target(destination);
    write(target.temporaryPath(), c_newContents.left(5));
    // What the engine keeps of a download that stopped half way, under a name made from the temporary one.
    write(target.temporaryPath() + QStringLiteral(".download"), c_newContents.left(9));

    kestrova::test::MessageLog log;
    QVERIFY(!target.finish(state, reason));
    QCOMPARE(contentsOf(destination), c_oldContents);
    // Both leftovers must be gone, the temporary file and the one with ".download" added to its
    // name.
    QCOMPARE(entriesOf(m_dir->path()), QStringList{QStringLiteral("report.txt")});
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Page view download failed: Network Failed")), logged ? 1 : 0);
    // The first end counts, so a later report of completion must not bring the new contents in.
    QVERIFY(!target.finish(QWebEngineDownloadRequest::DownloadCompleted));
    QCOMPARE(contentsOf(destination), c_oldContents);
}

void TestDownloadTarget::unreplaceableDestination()
{
    // A folder that is not empty cannot give way to a file.
    m_dir = std::make_unique<QTemporaryDir>();
    const QString destination = m_dir->filePath(QStringLiteral("report"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("report")));
    write(destination + QStringLiteral("/inside.txt"), c_oldContents);
    DownloadTarget target(destination);
    write(target.temporaryPath(), c_newContents);

    kestrova::test::MessageLog log;
    // The result tells whether the destination was replaced, so it is false here although the
    // download itself completed. The temporary file is removed in this case too.
    QVERIFY(!target.finish(QWebEngineDownloadRequest::DownloadCompleted));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Page view download cannot replace destination: ")), 1);
    QCOMPARE(entriesOf(m_dir->path()), QStringList{QStringLiteral("report")});
    QCOMPARE(contentsOf(destination + QStringLiteral("/inside.txt")), c_oldContents);
}

void TestDownloadTarget::downloadReplacesExistingFile()
{
    // The chosen name differs from the "report.txt" the server suggests, which shows that the
    // user's choice decides where the file goes.
    const QString destination = existingFileChosen(QStringLiteral("saved.txt"));

    const QPointer<QWebEngineDownloadRequest> request = download(QStringLiteral("/report"));
    QVERIFY(request);
    QCOMPARE(m_offered, QStringList{QStringLiteral("report.txt")});
    QTRY_COMPARE_WITH_TIMEOUT(request->state(), QWebEngineDownloadRequest::DownloadCompleted, 20000);
    // Compared without retrying, so the replacement has to be done by the time the completed state
    // is seen.
    QCOMPARE(contentsOf(destination), c_newContents);
    QCOMPARE(entriesOf(m_dir->path()), QStringList{QStringLiteral("saved.txt")});
}

void TestDownloadTarget::failedDownloadKeepsExistingFile()
{
    const QString destination = existingFileChosen(QStringLiteral("report.txt"));

    kestrova::test::MessageLog log;
    const QPointer<QWebEngineDownloadRequest> request = download(QStringLiteral("/failing-1"));
    QVERIFY(request);
    // Waits until data has arrived, so that the drop hits a running transfer and not one that has
    // yet to begin.
    QTRY_VERIFY_WITH_TIMEOUT(request->receivedBytes() > 0, 20000);
    m_server->dropHeld();
    // The transfer breaks twice, at the drop and again when the retry gets a 500, yet only one
    // warning may appear.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtWarningMsg, QStringLiteral("Page view download failed: ")), 1, 20000);
    // The engine's partial file goes as well, since nothing will resume the download.
    QTRY_COMPARE_WITH_TIMEOUT(entriesOf(m_dir->path()), QStringList{QStringLiteral("report.txt")}, 20000);
    QCOMPARE(contentsOf(destination), c_oldContents);
    // The engine's attempt to go on did not ask the user again.
    QCOMPARE(m_offered, QStringList{QStringLiteral("report.txt")});
}

void TestDownloadTarget::resumedDownloadReplacesExistingFile()
{
    const QString destination = existingFileChosen(QStringLiteral("report.txt"));

    kestrova::test::MessageLog log;
    const QPointer<QWebEngineDownloadRequest> request = download(QStringLiteral("/resumable-1"));
    QVERIFY(request);
    QTRY_VERIFY_WITH_TIMEOUT(request->receivedBytes() > 0, 20000);
    m_server->dropHeld();
    // Polls the file instead of the state: it holds the old contents until the joined download of
    // 16421 bytes takes their place.
    QTRY_COMPARE_WITH_TIMEOUT(contentsOf(destination), longContents(), 20000);
    QCOMPARE(entriesOf(m_dir->path()), QStringList{QStringLiteral("report.txt")});
    QCOMPARE(m_offered, QStringList{QStringLiteral("report.txt")});
    // A break that the engine recovers from must not be reported as a failure.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Page view download")), 0);
}

void TestDownloadTarget::cancelledDownloadKeepsExistingFile()
{
    const QString destination = existingFile(QStringLiteral("report.txt"));
    DownloadTarget::setChooser([destination](const QString &) { return destination; });

    kestrova::test::MessageLog log;
    const QPointer<QWebEngineDownloadRequest> request = download(QStringLiteral("/failing-2"));
    QVERIFY(request);
    QTRY_VERIFY_WITH_TIMEOUT(request->receivedBytes() > 0, 20000);
    // The server is still holding the connection, so this cancels a download that is only partly
    // received.
    request->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(request->state(), QWebEngineDownloadRequest::DownloadCancelled, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(entriesOf(m_dir->path()), QStringList{QStringLiteral("report.txt")}, 20000);
    QCOMPARE(contentsOf(destination), c_oldContents);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Page view download")), 0);
}

// An empty path from the chooser means the user declined. The request is still reported by the
// profile, but must end as cancelled without leaving a file.
void TestDownloadTarget::declinedDownloadIsCancelled()
{
    const QString destination = existingFile(QStringLiteral("report.txt"));
    DownloadTarget::setChooser([this](const QString &offered) {
        m_offered.append(offered);
        return QString();
    });

    const QPointer<QWebEngineDownloadRequest> request = download(QStringLiteral("/report"));
    QVERIFY(request);
    QCOMPARE(m_offered, QStringList{QStringLiteral("report.txt")});
    QTRY_COMPARE_WITH_TIMEOUT(request->state(), QWebEngineDownloadRequest::DownloadCancelled, 20000);
    QCOMPARE(contentsOf(destination), c_oldContents);
    QCOMPARE(entriesOf(m_dir->path()), QStringList{QStringLiteral("report.txt")});
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // The engine's sandbox refuses to run as root; the pages here come from the test itself.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs this attribute, and it has to be set before the application object
    // exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    kestrova::test::prepareApplication();
    // Declared after the application, so the test and the engine objects it owns are destroyed
    // first.
    TestDownloadTarget test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadtarget.moc"
