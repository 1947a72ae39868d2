#include "tabs/WebResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

const QString WebResource::prefix = QStringLiteral("/resource/web/");

namespace {

const QString g_resourceRoot = QStringLiteral(":/web/");
// The length of "/resource", which the resource path drops.
constexpr qsizetype g_resourceSegmentLength = 9;

QByteArray mimeTypeOf(const QString &path)
{
    // The database does not name the web fonts the same on every system; pages expect these two.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("woff2"))
        return QByteArrayLiteral("font/woff2");
    if (suffix == QLatin1String("ttf"))
        return QByteArrayLiteral("font/ttf");
    QByteArray mimeType = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
    if (mimeType.isEmpty())
        mimeType = QByteArrayLiteral("application/octet-stream");
    return mimeType;
}

} // namespace

bool WebResource::isRequest(const QUrl &url)
{
    return url.path(QUrl::FullyDecoded).startsWith(prefix);
}

bool WebResource::load(const QUrl &url, QByteArray &mimeType, QByteArray &data)
{
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(prefix))
        return false;
    // Decoded, ".." and "/" may come percent-encoded. A path that climbs past the resource root cleans to
    // a relative file name, which QFile would look up in the working directory: only what stays under the
    // web folder is served.
    const QString resourcePath = QDir::cleanPath(QLatin1Char(':') + path.mid(g_resourceSegmentLength));
    if (!resourcePath.startsWith(g_resourceRoot))
        return false;
    // A resource folder opens too, with nothing to read.
    QFile file(resourcePath);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    mimeType = mimeTypeOf(resourcePath);
    data = file.readAll();
    return true;
}
