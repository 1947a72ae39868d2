#include "app/LocalFiles.h"

#include "core/LocalFilePath.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

LocalFiles::LocalFiles(QObject *parent)
    : QObject(parent)
{
}

QString LocalFiles::localPath(const QUrl &url) const
{
    const QString path = localFilePath(url);
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QUrl LocalFiles::fileUrl(const QString &path) const
{
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir::cleanPath(path));
}

QString LocalFiles::resolve(const QString &folder, const QString &typed) const
{
    if (typed == QLatin1String("~"))
        return QDir::homePath();
    if (typed.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + typed.mid(1));
    return QDir::cleanPath(QDir(folder).absoluteFilePath(typed));
}

QString LocalFiles::parentFolder(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || QDir(clean).isRoot())
        return QString();
    return QFileInfo(clean).absolutePath();
}

QString LocalFiles::fileName(const QString &path) const
{
    return QFileInfo(path).fileName();
}

QString LocalFiles::suffix(const QString &path) const
{
    return QFileInfo(path).suffix();
}

bool LocalFiles::isFolder(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool LocalFiles::isFile(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString LocalFiles::homePath() const
{
    return QDir::homePath();
}

QString LocalFiles::sizeText(double bytes) const
{
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}
