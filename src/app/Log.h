#pragma once

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <memory>

class QFile;
class QTextStream;
class LocationInfo;
class Settings;

// The process-wide message handler: two files a day in the log folder, "<date>.log" with every kept line
// and "<date>.error.log" with warnings and worse.
class Log
{
public:
    static void initialize(Settings *settings, const LocationInfo &locations);

    static void getFileName(QString &logName, QString &errorLogName, const QDate &date);
    static void getFilePath(QString &logPath, QString &errorLogPath, const QDate &date);
    static bool getOpenedFilePath(QString &logPath, QString &errorLogPath);
    static void openLogFile(QFile &file, QTextStream &stream, const QString &path);
    static void myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static bool flush();
    static void release();
};

// Writes a start line now and "<name> finished. <n> ms. elapsed" when finished or destroyed.
class ElapsedTimeLog
{
public:
    ElapsedTimeLog(const QByteArray &name, bool enabled);
    ElapsedTimeLog(const QString &name, bool enabled);
    ElapsedTimeLog(const char *name, bool enabled);
    ~ElapsedTimeLog();

    ElapsedTimeLog(const ElapsedTimeLog &) = delete;
    ElapsedTimeLog &operator=(const ElapsedTimeLog &) = delete;

    void finish(const char *name);

private:
    std::unique_ptr<QElapsedTimer> m_timer;
    QByteArray m_name;
    bool m_enabled;
};
