#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Small covers and photographs drawn pixel by pixel (no fonts, so no GUI application is needed) and
// encoded as the address's extension says: ".png" as PNG, anything else as JPEG.
class SampleImages
{
public:
    static QByteArray cover(quint64 seed, const QString &path, int width, int height);
    static QByteArray photo(quint64 seed, const QString &path, int width, int height);
};
