#include "app/TintedImageProvider.h"

#include <QColor>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

// Where the image behind a source URL is read from; empty for anything that would need the network.
QString localPath(const QUrl &source)
{
    if (source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + source.path();
    if (source.isLocalFile())
        return source.toLocalFile();
    return {};
}

// A requested size with one side left open keeps the image's proportions.
QSize targetSize(const QSize &imageSize, QSize target)
{
    // An unknown size, or one with a zero side, gives no proportions to keep.
    if (imageSize.isEmpty())
        return target;
    if (target.width() < 1 && target.height() >= 1) {
        const double width = std::round(double(imageSize.width()) * target.height() / imageSize.height());
        target.setWidth(qMax(1, int(width)));
    } else if (target.height() < 1 && target.width() >= 1) {
        const double height = std::round(double(imageSize.height()) * target.width() / imageSize.width());
        target.setHeight(qMax(1, int(height)));
    }
    return target;
}

} // namespace

TintedImageProvider::TintedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage TintedImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QUrlQuery query(id.startsWith(QLatin1Char('?')) ? id.mid(1) : id);
    const QUrl source(query.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded));
    const QColor color = QColor::fromString(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
    const QString path = localPath(source);
    if (path.isEmpty() || !color.isValid())
        return {};

    QImageReader reader(path);
    // Vector images are drawn at the final size rather than scaled afterwards, so edges stay sharp.
    const QSize target = targetSize(reader.size(), requestedSize);
    if (target.width() >= 1 && target.height() >= 1)
        reader.setScaledSize(target);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};

    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();

    if (size)
        *size = image.size();
    return image;
}
