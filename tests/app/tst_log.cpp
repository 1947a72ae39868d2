/*
 * Checks which messages Log writes to the day's main and error files, what it deletes or keeps at
 * its start, and that it neither blocks nor hoards text when a file cannot be written. init()
 * prepares the settings, the log directory and the two expected file names but does not start the
 * log; each test calls start() once its files and switches are in place, then reads the files back
 * through lines(). Log takes over Qt's message handler for the whole process, so cleanup() has to
 * release it and restore the handler QtTest had installed.
 */
#include "common/TestMain.h"

#include "app/LocationInfo.h"
#include "app/Log.h"
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <memory>

#include <unistd.h>

// gcc names AddressSanitizer in a macro, clang 14 only as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTROVA_ADDRESS_SANITIZER
#endif
#endif

#ifdef KESTROVA_ADDRESS_SANITIZER
// From the sanitizer's run-time, whose headers the compiler does not ship.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Resident memory of the process in bytes (0 when it cannot be read). Under AddressSanitizer freed blocks
// wait in its quarantine and stay resident, so there the heap still in use is what counts.
qint64 residentBytes()
{
#ifdef KESTROVA_ADDRESS_SANITIZER
    return qint64(__sanitizer_get_current_allocated_bytes());
#endif
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the number of resident pages: 2500 pages of 4096 bytes come to 10240000.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

enum class Failure { ErrorLogNotOpened, ErrorLogOnFullDisk, Released };

} // namespace

// Lets QtTest hold a Failure in a table column; addColumn() and QFETCH need the type to be known
// to Qt's meta-type system.
Q_DECLARE_METATYPE(Failure)

class TestLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void levelsRouteToTheirFiles_data();
    void levelsRouteToTheirFiles();
    void startKeepsOnlyTodaysLogs();
    void debugSwitchTakesEffectAtOnce();
    void elapsedTimeLines();
    void unopenedErrorLogNeitherBlocksNorLosesTheMainLine();
    void failedWritesKeepNothing_data();
    void failedWritesKeepNothing();

private:
    void start();
    QStringList lines(bool errorLog) const;

    QtMessageHandler m_testHandler = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    QString m_logPath;
    QString m_errorLogPath;
};

void TestLog::initTestCase()
{
    // Qt offers no way to ask for the current handler: installing a null one returns it, and the
    // next line puts it back.
    m_testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(m_testHandler);
}

void TestLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<Settings>();
    m_settings->clear();
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
    m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    // Made here rather than left to the log, so that a test can put files into it before start().
    QDir().mkpath(m_locations->getLogDir());
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    m_logPath = m_locations->getLogDir() + "/" + day + ".log";
    m_errorLogPath = m_locations->getLogDir() + "/" + day + ".error.log";
}

void TestLog::cleanup()
{
    // The log was given the settings and the locations, so it is released before either is
    // destroyed.
    Log::release();
    qInstallMessageHandler(m_testHandler);
    m_locations.reset();
    m_settings.reset();
    m_dir.reset();
}

void TestLog::start()
{
    Log::initialize(m_settings.get(), *m_locations);
}

// A file that cannot be opened gives an empty list, so no file and an empty file look alike to a
// test.
QStringList TestLog::lines(bool errorLog) const
{
    QFile file(errorLog ? m_errorLogPath : m_logPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestLog::levelsRouteToTheirFiles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("debugEnabled");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("inMain");
    QTest::addColumn<bool>("inError");
    QTest::newRow("debug off") << int(QtDebugMsg) << false << "Debug" << false << false;
    QTest::newRow("debug on") << int(QtDebugMsg) << true << "Debug" << true << false;
    QTest::newRow("info") << int(QtInfoMsg) << false << "Info" << true << false;
    QTest::newRow("warning") << int(QtWarningMsg) << false << "Warning" << true << true;
    // QtFatalMsg has no row, since Qt ends the process once such a message has been handled.
    QTest::newRow("critical") << int(QtCriticalMsg) << false << "Critical" << true << true;
}

void TestLog::levelsRouteToTheirFiles()
{
    QFETCH(int, type);
    QFETCH(bool, debugEnabled);
    QFETCH(QString, word);
    QFETCH(bool, inMain);
    QFETCH(bool, inError);
    m_settings->setDebugLogsEnabled(debugEnabled);
    start();
    const QString text = QStringLiteral("сообщение ātman");
    // Passes the message on with a type chosen at run time, which qDebug() and its like cannot do.
    qt_message_output(QtMsgType(type), QMessageLogContext(), text);

    // Matches a whole line such as "[05.03.2024 10:20:30] Warning: сообщение ātman"; the non-ASCII
    // text must come back unchanged.
    const QRegularExpression expected(QStringLiteral(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] %1: %2$)")
                                          .arg(word, text));
    // Only lines of this form are counted, so others in the file do not disturb the result.
    QCOMPARE(lines(false).filter(expected).size(), inMain ? 1 : 0);
    QCOMPARE(lines(true).filter(expected).size(), inError ? 1 : 0);
    QString logPath, errorLogPath;
    QVERIFY(Log::getOpenedFilePath(logPath, errorLogPath));
    QCOMPARE(logPath, m_logPath);
    QCOMPARE(errorLogPath, m_errorLogPath);
}

void TestLog::startKeepsOnlyTodaysLogs()
{
    const QString dir = m_locations->getLogDir();
    // The first three must go, notes.log too although its name has no date; keep.txt stays because
    // it does not end in .log.
    for (const char *name : {"2024-03-05.log", "2024-03-05.error.log", "notes.log", "keep.txt"}) {
        QFile f(dir + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFile today(m_logPath);
    QVERIFY(today.open(QIODevice::WriteOnly));
    // Must still be the first line afterwards: today's file is continued, not emptied.
    today.write("earlier line\n");
    today.close();

    start();
    qInfo("later line");
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    QStringList remaining = QDir(dir).entryList(QDir::Files);
    remaining.sort();
    QCOMPARE(remaining, (QStringList{day + ".error.log", day + ".log", "keep.txt"}));
    const QStringList main = lines(false);
    QCOMPARE(main.size(), 2);
    QCOMPARE(main.first(), QStringLiteral("earlier line"));
    QVERIFY(main.last().endsWith(QStringLiteral("Info: later line")));
}

void TestLog::debugSwitchTakesEffectAtOnce()
{
    start();
    qDebug("before");
    // Changed with the log already running. "before" is dropped when it is logged and does not
    // turn up later.
    m_settings->setDebugLogsEnabled(true);
    qDebug("after");
    const QStringList main = lines(false);
    QCOMPARE(main.size(), 1);
    QVERIFY(main.first().endsWith(QStringLiteral("Debug: after")));
}

void TestLog::elapsedTimeLines()
{
    // The lines under test are debug messages, so with the switch off there would be nothing to
    // read. Each object logs its name when it is made; the second argument decides whether the end
    // is logged.
    m_settings->setDebugLogsEnabled(true);
    start();
    { ElapsedTimeLog quiet("Quiet phase", false); }
    {
        // finish() logs the end under the name it is given, and the destructor then adds no second
        // line, so the closings hold X but not Create indexes.
        ElapsedTimeLog named(QStringLiteral("Create indexes"), true);
        named.finish("X");
    }
    { ElapsedTimeLog closing(QByteArray("Completing update"), true); }

    const QRegularExpression finished(QStringLiteral(R"(Debug: (.+) finished\. \d+ ms\. elapsed$)"));
    QStringList closings;
    QStringList starts;
    // A line that is not a closing counts as a start, so an unexpected line would show up in the
    // comparison.
    for (const QString &line : lines(false)) {
        const QRegularExpressionMatch m = finished.match(line);
        if (m.hasMatch())
            closings << m.captured(1);
        else
            starts << line.section(QStringLiteral("Debug: "), 1);
    }
    QCOMPARE(starts, (QStringList{"Quiet phase", "Create indexes", "Completing update"}));
    QCOMPARE(closings, (QStringList{"X", "Completing update"}));
}

// Writing to a log that failed to open makes Qt warn from inside the handler; with the writer's
// mutex held, that nested warning must be dropped rather than wait on the mutex for ever.
void TestLog::unopenedErrorLogNeitherBlocksNorLosesTheMainLine()
{
    // A directory under the error log's name makes opening the file fail.
    QVERIFY(QDir().mkpath(m_errorLogPath));
    start();
    QString logPath, errorLogPath;
    QVERIFY(!Log::getOpenedFilePath(logPath, errorLogPath));

    // Logged from another thread, so that a handler stuck on its mutex shows up as a wait of 10
    // seconds that runs out, not as a test that hangs here.
    QFuture<void> writer = QtConcurrent::run([] { qWarning("warned while the error log is missing"); });
    QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 10000);
    qWarning("and again from the main thread");
    const QStringList main = lines(false);
    // Just the two messages: Qt's own nested warnings do not reach the main log either.
    QCOMPARE(main.size(), 2);
    QVERIFY(main.first().endsWith(QStringLiteral("Warning: warned while the error log is missing")));
}

void TestLog::failedWritesKeepNothing_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::newRow("error log could not be opened") << Failure::ErrorLogNotOpened;
    QTest::newRow("error log on a full disk") << Failure::ErrorLogOnFullDisk;
    QTest::newRow("logging after release") << Failure::Released;
}

// Lines that cannot be written are dropped: they neither pile up in memory nor reach a log opened later.
void TestLog::failedWritesKeepNothing()
{
    QFETCH(Failure, failure);
    switch (failure) {
    case Failure::ErrorLogNotOpened:
        QVERIFY(QDir().mkpath(m_errorLogPath));
        start();
        break;
    case Failure::ErrorLogOnFullDisk:
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this machine");
        // The Linux device /dev/full can be opened, but each write to it fails for lack of space,
        // which is how a full disk behaves.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), m_errorLogPath));
        start();
        break;
    case Failure::Released:
        start();
        Log::release();
        break;
    }

    // About 16 MB of warnings from several threads: kept in memory, they would take twice that as text.
    const QString text = QString(16 * 1024, QLatin1Char('x'));
    const qint64 before = residentBytes();
    QList<QFuture<void>> writers;
    for (int thread = 0; thread < 4; ++thread)
        writers << QtConcurrent::run([text] {
            for (int i = 0; i < 256; ++i)
                qWarning("%s", qPrintable(text));
        });
    for (QFuture<void> &writer : writers)
        writer.waitForFinished();
    const qint64 grown = residentBytes() - before;
    // 4 threads with 256 warnings of 16 KiB make 16 MiB, or 32 MiB as UTF-16. The limit of 12 MiB
    // lies below both and leaves room for the threads themselves.
    QVERIFY2(grown < 12 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));

    // A good log later holds only its own lines.
    Log::release();
    QFile::remove(m_logPath);
    // By now the name may belong to a directory, a link or a plain file, so both ways of removing
    // are tried. Removing the link leaves its target alone.
    QDir(m_errorLogPath).removeRecursively();
    QFile::remove(m_errorLogPath);
    start();
    qWarning("a line of its own");
    for (const bool errorLog : {false, true}) {
        const QStringList written = lines(errorLog);
        QCOMPARE(written.size(), 1);
        QVERIFY(written.first().endsWith(QStringLiteral("Warning: a line of its own")));
    }
}

KESTROVA_TEST_MAIN(TestLog)
#include "tst_log.moc"
