/*
 * Draws covers and portrait-like pictures pixel by pixel from a seed and returns them as encoded
 * image bytes. cover() and photo() each start their own generator, draw all colours and random
 * sizes before painting, then hand the image to encode(), which picks the format from the path.
 */
#include "SampleImages.h"

#include "SampleRandom.h"

#include "core/Exception.h"

#include <QBuffer>
#include <QImage>

namespace {

// Blends each channel linearly: t = 0 gives a, t = 1 gives b, and 30 to 230 at 0.5 gives 130.
// Callers keep t within 0 to 1, so channels stay in range.
QRgb mixColour(QRgb a, QRgb b, double t)
{
    auto mix = [t](int x, int y) { return int(x + (y - x) * t); };
    return qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
}

QRgb randomColour(SampleRandom &random)
{
    // Drawn one by one, blue first: the order of several draws in one call is the compiler's choice, and the
    // same seed must give the same pictures whatever compiled it.
    const int blue = random.range(30, 230);
    const int green = random.range(30, 230);
    const int red = random.range(30, 230);
    return qRgb(red, green, blue);
}

QByteArray encode(const QImage &image, const QString &path)
{
    // Any extension other than .png, in either case, is encoded as JPEG at quality 85; -1 leaves
    // PNG at Qt's default.
    const bool png = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, png ? "PNG" : "JPG", png ? -1 : 85))
        throw Exception(QStringLiteral("Sample image: cannot encode %1 (is the image format plugin installed?)").arg(path));
    return bytes;
}

} // namespace

QByteArray SampleImages::cover(quint64 seed, const QString &path, int width, int height)
{
    SampleRandom random(seed);
    const QRgb top = randomColour(random);
    const QRgb bottom = randomColour(random);
    const QRgb band = randomColour(random);
    const int bandTop = random.range(height / 5, height / 2);
    const int bandHeight = random.range(height / 10, height / 5);
    const int frame = std::max(2, width / 20);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The last row reaches exactly the bottom colour; max() avoids dividing by zero for an
        // image one pixel high.
        const QRgb row = mixColour(top, bottom, double(y) / std::max(1, height - 1));
        for (int x = 0; x < width; ++x) {
            const bool inFrame = x < frame || y < frame || x >= width - frame || y >= height - frame;
            // The band keeps a gap as wide as the frame on both sides: at width 200 the frame is
            // 10 and the band covers x from 20 to 179.
            const bool inBand = y >= bandTop && y < bandTop + bandHeight && x >= 2 * frame && x < width - 2 * frame;
            line[x] = inFrame ? qRgb(240, 230, 200) : inBand ? band : row;
        }
    }
    return encode(image, path);
}

QByteArray SampleImages::photo(quint64 seed, const QString &path, int width, int height)
{
    SampleRandom random(seed);
    const QRgb background = randomColour(random);
    const int faceBlue = random.range(110, 170);
    const int faceGreen = random.range(140, 200);
    const int faceRed = random.range(180, 240);
    const QRgb face = qRgb(faceRed, faceGreen, faceBlue);
    const QRgb clothes = randomColour(random);
    QImage image(width, height, QImage::Format_RGB32);
    const double cx = width / 2.0;
    const double cy = height * 0.4;
    const double r = width * 0.22;
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx;
            const double dy = y - cy;
            // Weighting dy by 0.7 stretches the circle into an upright ellipse: at width 200 it
            // reaches 44 pixels sideways and about 52 up and down. The head wins where it overlaps
            // the body.
            const bool head = dx * dx + dy * dy * 0.7 <= r * r;
            const bool body = y > height * 0.65 && std::abs(dx) < width * 0.38;
            line[x] = head ? face : body ? clothes : mixColour(background, qRgb(255, 255, 255), double(y) / height * 0.4);
        }
    }
    return encode(image, path);
}
