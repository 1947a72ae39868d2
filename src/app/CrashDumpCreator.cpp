/*
 * Packs crash files and logs into one archive and, in a second run of the program, uploads it by
 * FTP. prepareReportAndSend() writes the archive, deletes what it packed and starts that run;
 * sendReport() opens the same path, builds the address from the settings and gives an Upload to a
 * worker thread. The file and the Upload live on the stack of sendReport(), so it has to wait for
 * the worker before leaving. An unknown data directory makes getReportFilePath() throw in either
 * step.
 */
#include "app/CrashDumpCreator.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Log.h"
#include "core/Exception.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QUrl>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

const QString g_reportFileName = QStringLiteral("CrashReport.zip");
const QString g_defaultLogin = QStringLiteral("plomixut");
constexpr int g_defaultPort = 21;

// Stores each file under its bare name, without its directory. The first failure ends the loop and
// returns false, leaving an incomplete archive for packFiles() to remove.
bool writeArchive(const QList<QString> &files, const QString &path)
{
    QuaZip zip(path);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    bool ok = true;
    for (const QString &file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            ok = false;
            break;
        }
        QuaZipFile out(&zip);
        if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(file).fileName(), file))) {
            ok = false;
            break;
        }
        while (ok && !in.atEnd()) {
            // An empty chunk before the end means a read error, while an empty file never enters
            // the loop. A file of 150000 bytes goes through as 65536, 65536 and 18928.
            const QByteArray chunk = in.read(1 << 16);
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        out.close();
        if (!ok || out.getZipError() != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // Closing writes the archive's directory, so the error state is read once more afterwards.
    zip.close();
    return ok && zip.getZipError() == ZIP_OK;
}

// Packs beside the archive first, so a failure leaves an earlier, still unsent report as it was.
bool packFiles(const QList<QString> &files, const QString &archivePath)
{
    const QString partPath = archivePath + QStringLiteral(".part");
    QFile::remove(partPath);
    bool ok = writeArchive(files, partPath);
    if (ok) {
        // QFile::rename() does not overwrite, so the old archive has to go first, and it goes only
        // once the new one is complete.
        QFile::remove(archivePath);
        ok = QFile::rename(partPath, archivePath);
    }
    if (!ok)
        QFile::remove(partPath);
    return ok;
}

// The saved e-mail becomes part of a path on the server: it must not be able to leave "/Reports".
QString uploadFileName(const QString &email, const QDateTime &now)
{
    QString name = email + QLatin1Char(' ') + now.toString(QStringLiteral("dd-MM-yyyy hh-mm-ss"))
                   + QStringLiteral(".zip");
    for (QChar &c : name) {
        // With both separators replaced the name stays a single path segment: "a/../b" becomes
        // "a_.._b". Control characters go too, as a line break could split an FTP command.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return name;
}

// Carries the request to the worker and the error text back. The body is borrowed and must stay
// open until performUpload() returns.
struct Upload
{
    QByteArray url;
    QByteArray user;
    QByteArray password;
    QFile *body = nullptr;
    QString error;
};

size_t readBody(char *buffer, size_t size, size_t count, void *userData)
{
    auto *body = static_cast<QFile *>(userData);
    const qint64 read = body->read(buffer, qint64(size * count));
    // Returning 0 tells curl the body has ended, so a read error needs the abort code to keep a
    // truncated report from passing as complete.
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

// Blocking; runs on a thread of its own. Returns false with the error text in upload.error.
bool performUpload(Upload &upload)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        upload.error = QStringLiteral("Cannot start the FTP client");
        return false;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its time-outs, which do not suit a thread other than the
    // main one.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(handle, CURLOPT_URL, upload.url.constData());
    curl_easy_setopt(handle, CURLOPT_USERNAME, upload.user.constData());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, upload.password.constData());
    // The logs may hold personal data and the login travels with them: encrypt when the server can.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(handle, CURLOPT_READDATA, upload.body);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.body->size()));
    // Nobody waits for this run; it must still end on a dead server or a stalled transfer.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    // Gives up when the speed stays below 1 byte per second for 60 seconds.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);

    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_OK)
        return true;
    // The buffer can stay empty on failure; the general text for the code is used then.
    upload.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
    return false;
}

} // namespace

CrashDumpCreator::~CrashDumpCreator() = default;

CrashDumpCreator *CrashDumpCreator::create()
{
    return new CrashDumpCreator();
}

QString CrashDumpCreator::getReportFilePath()
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    if (!locations)
        throw Exception("Data directory is not known");
    return locations->getDataLocation() + QLatin1Char('/') + g_reportFileName;
}

QString CrashDumpCreator::senderProgram() const
{
    return QCoreApplication::applicationFilePath();
}

void CrashDumpCreator::prepareReportAndSend(QList<QString> files)
{
    qInfo("sendReport");
    QString logPath;
    QString errorLogPath;
    if (Log::getOpenedFilePath(logPath, errorLogPath)) {
        files.append(logPath);
        files.append(errorLogPath);
        // Only logs that are packed need their last lines on disk; flushing unopened ones just warns.
        Log::flush();
    }

    // On failure the files stay where they are and no sender is started.
    if (!packFiles(files, getReportFilePath())) {
        qWarning("Create report archive error");
        return;
    }
    // The open logs lose their names only; they go on receiving lines until the process ends.
    for (const QString &file : std::as_const(files))
        QFile::remove(file);

    QProcess process;
    process.setProgram(senderProgram());
    process.setArguments({QStringLiteral("--SENDREPORT")});
    // Detached, so the sender can outlive this process.
    if (process.startDetached())
        qDebug("Process for send report was created");
    else
        qCritical("Start process for send report error: %s", qPrintable(process.errorString()));
}

void CrashDumpCreator::sendReport()
{
    qInfo("CrashDumpCreator::sendReport");
    QFile archive(getReportFilePath());
    if (!archive.open(QIODevice::ReadOnly)) {
        qWarning("Open report file error");
        return;
    }

    const QSettings settings;
    const QString host = settings.value(QLatin1String(g_hostKey)).toString().trimmed();
    if (host.isEmpty()) {
        qWarning("Send report error: no crash-report server is configured");
        return;
    }
    bool portOk = false;
    // A missing port gives 21. Text such as "abc" clears portOk, and a number such as 70000 is
    // caught by the range check below.
    const int port = settings.value(QLatin1String(g_portKey), g_defaultPort).toInt(&portOk);

    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(host);
    url.setPort(port);
    const QString email = settings.value(QStringLiteral("User/email")).toString();
    // Decoded mode takes a percent sign in the e-mail literally, so "%2F" is not turned into a
    // slash.
    url.setPath(QStringLiteral("/Reports/") + uploadFileName(email, QDateTime::currentDateTime()), QUrl::DecodedMode);
    if (!portOk || port <= 0 || port > 65535 || !url.isValid() || url.host().isEmpty()) {
        qWarning("Send report error: the crash-report server address is not valid");
        return;
    }

    Upload upload;
    upload.url = url.toEncoded();
    upload.user = settings.value(QLatin1String(g_userKey), g_defaultLogin).toString().toUtf8();
    upload.password = settings.value(QLatin1String(g_passwordKey), g_defaultLogin).toString().toUtf8();
    upload.body = &archive;

    // Global set-up has to be finished before the worker makes its first handle, and it happens
    // once per process.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // The transfer blocks, so it runs on a thread of its own while this one waits in a local loop.
    bool sent = false;
    std::unique_ptr<QThread> worker(QThread::create([&upload, &sent] { sent = performUpload(upload); }));
    QEventLoop loop;
    // Connected before the start so the end cannot be missed: the signal is queued to this thread
    // and still ends the loop if the worker finishes before exec().
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // A QThread must not be destroyed while it runs, and the results are read only after this
    // wait.
    worker->wait();

    if (sent)
        qInfo("Report sent");
    else
        qWarning("Send report error: %s", qPrintable(upload.error));
    archive.close();
}
