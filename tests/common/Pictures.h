#pragma once

#include <QImage>
#include <QRect>
#include <QSet>

namespace kestrova::test {

// The distinct colours of a region of a picture, counted up to `enough`: a blank area has one, text many.
inline int colourCount(const QImage &image, const QRect &area, int enough)
{
    QSet<QRgb> colours;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= enough)
                return colours.size();
        }
    }
    return colours.size();
}

inline int colourCount(const QImage &image, int enough)
{
    return colourCount(image, image.rect(), enough);
}

} // namespace kestrova::test
