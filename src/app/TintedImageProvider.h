#pragma once

#include <QQuickImageProvider>

// Draws a one-colour icon in any colour QML asks for, from an SVG or any other image with an alpha channel:
// image://tinted-svg/?source=<URL-encoded image URL>&color=<URL-encoded colour>. Only local files and
// resources are read.
class TintedImageProvider : public QQuickImageProvider
{
public:
    TintedImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
