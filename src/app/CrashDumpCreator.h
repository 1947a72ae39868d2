#pragma once

#include <QList>
#include <QString>

// The crash report: the logs packed into "CrashReport.zip" in the data directory, and the upload of that
// archive to the crash-report server by a separate run of the program (started with --SENDREPORT).
// The server's host, port and login live in the settings store; without a host nothing is sent.
class CrashDumpCreator
{
public:
    static constexpr const char *g_hostKey = "CrashReport/Host";
    static constexpr const char *g_portKey = "CrashReport/Port";
    static constexpr const char *g_userKey = "CrashReport/User";
    static constexpr const char *g_passwordKey = "CrashReport/Password";

    virtual ~CrashDumpCreator();

    static CrashDumpCreator *create();
    static QString getReportFilePath();

    void prepareReportAndSend(QList<QString> files);
    void sendReport();

protected:
    CrashDumpCreator() = default;

    // The program started with --SENDREPORT once the archive is ready.
    virtual QString senderProgram() const;
};
