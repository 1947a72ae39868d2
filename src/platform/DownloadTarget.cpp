#include "platform/DownloadTarget.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QRandomGenerator>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

DownloadTarget::Chooser &chooserSlot()
{
    static DownloadTarget::Chooser chooser;
    return chooser;
}

QString askUser(const QString &offeredName)
{
    return QFileDialog::getSaveFileName(nullptr, QString(), offeredName);
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Beside the destination, so the final rename stays on one file system; a dot in front and a partial mark
// behind, so a download that is still running is not taken for the file.
QString freeTemporaryPath(const QString &destination)
{
    const QFileInfo info(destination);
    const QString stem = QStringLiteral(".") + info.fileName().left(64) + QLatin1Char('.');
    for (;;) {
        const QString candidate =
            info.dir().filePath(stem + QString::number(QRandomGenerator::global()->generate(), 36)
                                + QStringLiteral(".part"));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// The engine resumes a download that lost its connection under a new request object with the same id, from
// the same profile; it goes on into the same temporary file, without asking the user again, and only the
// newest request speaks for the download.
using DownloadKey = QPair<const QObject *, quint32>;

struct Running
{
    std::shared_ptr<DownloadTarget> target;
    QPointer<QObject> follower;
};

QHash<DownloadKey, Running> &running()
{
    static QHash<DownloadKey, Running> downloads;
    return downloads;
}

void follow(QWebEngineDownloadRequest *request, const DownloadKey &key, const std::shared_ptr<DownloadTarget> &target)
{
    const QFileInfo temporary(target->temporaryPath());
    request->setDownloadDirectory(temporary.absolutePath());
    request->setDownloadFileName(temporary.fileName());
    Running &download = running()[key];
    delete download.follower;
    // Dies with the request, so a request the profile drops takes its connection along.
    auto *follower = new QObject(request);
    download = {target, follower};
    QObject::connect(request, &QWebEngineDownloadRequest::stateChanged, follower,
                     [request, follower, key, target](QWebEngineDownloadRequest::DownloadState state) {
                         if (state == QWebEngineDownloadRequest::DownloadRequested
                             || state == QWebEngineDownloadRequest::DownloadInProgress)
                             return;
                         running().remove(key);
                         target->finish(state, request->interruptReasonString());
                         // The engine would keep an interrupted download for resuming, which nothing does
                         // here. Queued, as the request is still reporting this state.
                         if (state == QWebEngineDownloadRequest::DownloadInterrupted)
                             QMetaObject::invokeMethod(request, &QWebEngineDownloadRequest::cancel,
                                                       Qt::QueuedConnection);
                         follower->deleteLater();
                     });
    request->accept();
    target->setTemporaryPath(QDir(request->downloadDirectory()).filePath(request->downloadFileName()));
}

// The temporary file and whatever the engine keeps under names made from it (its partial file of a download
// that stopped half way): the random part of the name makes them this download's own.
void removeTemporary(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo temporary(path);
    const QDir directory = temporary.dir();
    const QStringList names = directory.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString file = directory.filePath(name);
        // The engine may remove its partial file of a cancelled download at the same moment.
        if (name.startsWith(temporary.fileName()) && !QFile::remove(file) && QFile::exists(file))
            qWarning("Page view download cannot remove its temporary file: %s", qUtf8Printable(file));
    }
}

} // namespace

QString DownloadTarget::offeredName(const QString &suggestedFileName)
{
    qsizetype end = suggestedFileName.size();
    while (end > 0 && isSeparator(suggestedFileName.at(end - 1)))
        --end;
    qsizetype begin = end;
    while (begin > 0 && !isSeparator(suggestedFileName.at(begin - 1)))
        --begin;
    const QString name = suggestedFileName.mid(begin, end - begin);
    // A name that means a directory would save beside or above the folder the user picks.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    return name;
}

void DownloadTarget::setChooser(Chooser chooser)
{
    chooserSlot() = std::move(chooser);
}

bool DownloadTarget::start(QWebEngineDownloadRequest *request)
{
    if (!request || request->state() != QWebEngineDownloadRequest::DownloadRequested)
        return false;
    const DownloadKey key{request->parent(), request->id()};
    if (const std::shared_ptr<DownloadTarget> resumed = running().value(key).target) {
        follow(request, key, resumed);
        return true;
    }

    const QString offered = offeredName(request->suggestedFileName());
    const Chooser &chooser = chooserSlot();
    const QString chosen = chooser ? chooser(offered) : askUser(offered);
    if (chosen.isEmpty()) {
        request->cancel();
        return false;
    }
    follow(request, key, std::make_shared<DownloadTarget>(QFileInfo(chosen).absoluteFilePath()));
    return true;
}

DownloadTarget::DownloadTarget(const QString &destination)
    : m_destination(destination)
    , m_temporaryPath(freeTemporaryPath(destination))
{
}

bool DownloadTarget::finish(QWebEngineDownloadRequest::DownloadState state, const QString &reason)
{
    if (m_finished)
        return false;
    switch (state) {
    case QWebEngineDownloadRequest::DownloadCompleted: {
        m_finished = true;
        // One rename replaces the old file at once: there is never a moment without either file.
        std::error_code error;
        std::filesystem::rename(QFileInfo(m_temporaryPath).filesystemFilePath(),
                                QFileInfo(m_destination).filesystemFilePath(), error);
        if (!error)
            return true;
        qWarning("Page view download cannot replace destination: %s", error.message().c_str());
        removeTemporary(m_temporaryPath);
        return false;
    }
    case QWebEngineDownloadRequest::DownloadInterrupted:
        m_finished = true;
        qWarning("Page view download failed: %s", qUtf8Printable(reason));
        removeTemporary(m_temporaryPath);
        return false;
    case QWebEngineDownloadRequest::DownloadCancelled:
        m_finished = true;
        removeTemporary(m_temporaryPath);
        return false;
    default:
        return false;
    }
}
