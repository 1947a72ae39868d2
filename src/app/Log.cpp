#include "app/Log.h"

#include "app/LocationInfo.h"
#include "app/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringConverter>
#include <QTextStream>

#include <atomic>
#include <cstdlib>

namespace {

struct LogState
{
    QFile file;
    QTextStream stream;
    QFile errorFile;
    QTextStream errorStream;
    QString logDir;
    QMutex mutex;
    std::atomic<bool> debugLogsEnabled{false};
    QMetaObject::Connection settingsConnection;

    ~LogState()
    {
        // Messages logged during static destruction must not reach the streams destroyed here.
        qInstallMessageHandler(nullptr);
    }
};

LogState &state()
{
    static LogState s;
    return s;
}

// Set while this thread writes a line. Writing can make Qt itself warn (a log file that failed to open);
// that nested message would wait for the mutex this thread already holds, so it is dropped instead.
thread_local bool t_writing = false;

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug: ";
    case QtInfoMsg:
        return "Info: ";
    case QtWarningMsg:
        return "Warning: ";
    case QtCriticalMsg:
        return "Critical: ";
    case QtFatalMsg:
        return "Fatal: ";
    }
    return "";
}

// Holds the writers' lock with this thread marked as writing, so that a warning Qt raises from inside a
// write or flush is dropped instead of waiting for the lock this thread already holds.
class WriteLock
{
public:
    explicit WriteLock(QMutex &mutex)
    {
        t_writing = true;
        mutex.lock();
        m_mutex = &mutex;
    }
    ~WriteLock()
    {
        m_mutex->unlock();
        t_writing = false;
    }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    QMutex *m_mutex = nullptr;
};

// The line goes in with its newline in one piece: a text stream clears its buffer when a write to the device
// fails but keeps anything added after that, and after a failure it stops writing until its status is reset.
// Writing only to an open file and resetting the status after each failure means nothing is ever left
// buffered: a full disk or a closed file costs the lines it could not take, never memory, and a file opened
// later receives only its own lines.
void writeLine(QFile &file, QTextStream &stream, const QString &line)
{
    if (!file.isOpen())
        return;
    stream << line;
    stream.flush();
    if (stream.status() != QTextStream::Ok)
        stream.resetStatus();
}

} // namespace

void Log::initialize(Settings *settings, const LocationInfo &locations)
{
    LogState &s = state();
    s.debugLogsEnabled = settings->debugLogsEnabled();
    QObject::disconnect(s.settingsConnection);
    s.settingsConnection = QObject::connect(settings, &Settings::debugLogsEnabledChanged, settings,
                                            [settings] { state().debugLogsEnabled = settings->debugLogsEnabled(); });

    // Until the files are open, messages (the removals, an open failure) go to Qt's default output.
    qInstallMessageHandler(nullptr);
    const QString dir = locations.getLogDir();
    QDir().mkpath(dir);
    const QDate today = QDate::currentDate();
    QString logName;
    QString errorLogName;
    getFileName(logName, errorLogName, today);

    // "*.log" also matches the ".error.log" files: only today's two survive a start.
    const QStringList logs = QDir(dir).entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden);
    for (const QString &name : logs) {
        if (name == logName || name == errorLogName)
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        qDebug() << "Remove file" << path;
        QFile::remove(path);
    }

    {
        const WriteLock lock(s.mutex);
        s.logDir = dir;
        openLogFile(s.file, s.stream, dir + QLatin1Char('/') + logName);
        openLogFile(s.errorFile, s.errorStream, dir + QLatin1Char('/') + errorLogName);
    }
    qInstallMessageHandler(myMessageOutput);
}

void Log::getFileName(QString &logName, QString &errorLogName, const QDate &date)
{
    const QString day = date.toString(Qt::ISODate);
    logName = day + QStringLiteral(".log");
    errorLogName = day + QStringLiteral(".error.log");
}

void Log::getFilePath(QString &logPath, QString &errorLogPath, const QDate &date)
{
    QString logName;
    QString errorLogName;
    getFileName(logName, errorLogName, date);
    const QString &dir = state().logDir;
    logPath = dir + QLatin1Char('/') + logName;
    errorLogPath = dir + QLatin1Char('/') + errorLogName;
}

bool Log::getOpenedFilePath(QString &logPath, QString &errorLogPath)
{
    const LogState &s = state();
    if (!s.file.isOpen() || !s.errorFile.isOpen())
        return false;
    logPath = s.file.fileName();
    errorLogPath = s.errorFile.fileName();
    return true;
}

void Log::openLogFile(QFile &file, QTextStream &stream, const QString &path)
{
    if (file.isOpen()) {
        stream.flush();
        file.close();
    }
    file.setFileName(path);
    // Unbuffered: every line is flushed anyway, and a failed write leaves nothing behind in the file object.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        stream.setDevice(&file);
        stream.setEncoding(QStringConverter::Utf8);
    } else {
        qCritical() << "Open file" << file.fileName() << "Error:" << file.errorString();
        stream.setDevice(&file);
    }
}

void Log::myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context);
    LogState &s = state();
    if (t_writing)
        return;
    if (type == QtDebugMsg && !s.debugLogsEnabled)
        return;

    QString line;
    line.reserve(message.size() + 100);
    line += QDateTime::currentDateTime().toString(QStringLiteral("[dd.MM.yyyy hh:mm:ss] "));
    line += QLatin1String(levelWord(type));
    line += message;
    line += QLatin1Char('\n');

    {
        const WriteLock lock(s.mutex);
        writeLine(s.file, s.stream, line);
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            writeLine(s.errorFile, s.errorStream, line);
    }
    if (type == QtFatalMsg)
        std::abort();
}

bool Log::flush()
{
    LogState &s = state();
    const WriteLock lock(s.mutex);
    s.stream.flush();
    s.errorStream.flush();
    s.file.flush();
    return s.errorFile.flush();
}

void Log::release()
{
    LogState &s = state();
    const WriteLock lock(s.mutex);
    s.stream.flush();
    s.errorStream.flush();
    s.file.close();
    s.errorFile.close();
}

ElapsedTimeLog::ElapsedTimeLog(const QByteArray &name, bool enabled)
    : m_timer(std::make_unique<QElapsedTimer>())
    , m_name(name)
    , m_enabled(enabled)
{
    qDebug("%s", m_name.constData());
    m_timer->start();
}

ElapsedTimeLog::ElapsedTimeLog(const QString &name, bool enabled)
    : ElapsedTimeLog(name.toLatin1(), enabled)
{
}

ElapsedTimeLog::ElapsedTimeLog(const char *name, bool enabled)
    : ElapsedTimeLog(QByteArray(name), enabled)
{
}

ElapsedTimeLog::~ElapsedTimeLog()
{
    if (m_enabled && m_timer)
        qDebug("%s finished. %lld ms. elapsed", m_name.constData(), static_cast<long long>(m_timer->elapsed()));
}

void ElapsedTimeLog::finish(const char *name)
{
    if (!m_timer)
        return;
    qDebug("%s finished. %lld ms. elapsed", name, static_cast<long long>(m_timer->elapsed()));
    m_timer.reset();
}
