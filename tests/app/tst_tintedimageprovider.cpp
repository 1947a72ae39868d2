#include "common/TestMain.h"

#include "app/TintedImageProvider.h"

#include <QDir>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace {

// shape.svg is 100×50: an opaque square on the left, a half-transparent band top right, nothing bottom right.
const QString g_resourceIcon = QStringLiteral("qrc:/tinted/shape.svg");
// Each point lies well inside its region of the 100×50 shape, so smoothing along the edges cannot
// change the pixel read there.
const QPoint g_opaque(25, 25);
const QPoint g_halfTransparent(75, 12);
const QPoint g_transparent(75, 37);

// The id QML hands over for image://tinted-svg/?source=...&color=..., both values encoded as
// encodeURIComponent() does.
QString iconId(const QString &source, const QString &color, const QString &prefix = QStringLiteral("?"))
{
    // The colour's # becomes %23 and an & inside a source becomes %26, so neither can be taken for
    // a part of the id itself. The prefix can be left empty to test an id that arrives without its
    // question mark.
    return prefix + QStringLiteral("source=") + QString::fromLatin1(QUrl::toPercentEncoding(source))
           + QStringLiteral("&color=") + QString::fromLatin1(QUrl::toPercentEncoding(color));
}

// Empty when the pixel shows the colour at the given share of its alpha; else what it shows instead.
QString tintMismatch(const QColor &pixel, const QColor &color, double coverage, int tolerance = 3)
{
    // The shape's own coverage scales the colour's alpha: #80ff8000 has alpha 128, so the
    // half-transparent band should show 128 × 0.5 = 64.
    const int alpha = qRound(color.alpha() * coverage);
    const bool sameAlpha = qAbs(pixel.alpha() - alpha) <= tolerance;
    // Below a few steps of alpha the unpremultiplied channels carry no precision worth comparing.
    const bool sameColour = alpha < 16
                            || (qAbs(pixel.red() - color.red()) <= tolerance
                                && qAbs(pixel.green() - color.green()) <= tolerance
                                && qAbs(pixel.blue() - color.blue()) <= tolerance);
    if (sameAlpha && sameColour)
        return {};
    // An empty result means a match, so callers check isEmpty() and print the returned text when
    // the check fails.
    return QStringLiteral("pixel %1 alpha %2, expected %3 alpha %4")
        .arg(pixel.name(), QString::number(pixel.alpha()), color.name(), QString::number(alpha));
}

// Empty when the pixel shows the colour blended at the given alpha over white.
QString blendMismatch(const QColor &pixel, const QColor &color, double alpha, int tolerance = 3)
{
    // Source-over blending on an opaque white ground: a channel of 192 at alpha 0.5 gives 96 +
    // 127.5 = 223.5, rounded to 224.
    const auto over = [alpha](int channel) { return qRound(channel * alpha + 255 * (1.0 - alpha)); };
    const QColor expected(over(color.red()), over(color.green()), over(color.blue()));
    if (qAbs(pixel.red() - expected.red()) <= tolerance && qAbs(pixel.green() - expected.green()) <= tolerance
        && qAbs(pixel.blue() - expected.blue()) <= tolerance)
        return {};
    return QStringLiteral("pixel %1, expected %2").arg(pixel.name(), expected.name());
}

} // namespace

class TestTintedImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPixelTakesTheColourAndKeepsItsAlpha_data();
    void everyPixelTakesTheColourAndKeepsItsAlpha();
    void openSideKeepsProportions_data();
    void openSideKeepsProportions();
    void nothingForWhatCannotBeRead_data();
    void nothingForWhatCannotBeRead();
    void qmlImageShowsTheTintedIcon();

private:
    // The URL exists as text from the start, but it can be loaded only after initTestCase() has
    // copied the icon there.
    QString fileIcon() const { return QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("shape.svg"))).toString(); }

    QTemporaryDir m_dir;
};

void TestTintedImageProvider::initTestCase()
{
    // A skip inside initTestCase() skips all the tests of the class, since without the plugin none
    // of them could draw the icon.
    if (!QImageReader::supportedImageFormats().contains("svg"))
        QSKIP("The SVG image plugin is not installed");
    // The resource is copied to disk so that the same shape can be requested through a file URL as
    // well as through qrc.
    QVERIFY(QFile::copy(QStringLiteral(":/tinted/shape.svg"), m_dir.filePath(QStringLiteral("shape.svg"))));
    // No GPU under the offscreen platform: the windows are drawn in software, which grabs exactly.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void TestTintedImageProvider::everyPixelTakesTheColourAndKeepsItsAlpha_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QColor>("color");

    QTest::newRow("resource, #RRGGBB") << iconId(g_resourceIcon, QStringLiteral("#d02020")) << QColor(0xd0, 0x20, 0x20);
    QTest::newRow("resource with authority, SVG name")
        << iconId(QStringLiteral("qrc:///tinted/shape.svg"), QStringLiteral("royalblue")) << QColor(65, 105, 225);
    // Alpha comes first in this notation: 0x80 is 128, which the QColor on the right takes as its
    // fourth argument.
    QTest::newRow("file, #AARRGGBB") << iconId(fileIcon(), QStringLiteral("#80ff8000")) << QColor(255, 128, 0, 128);
    QTest::newRow("file, id without question mark")
        << iconId(fileIcon(), QStringLiteral("#00a0ff"), QString()) << QColor(0, 160, 255);
}

void TestTintedImageProvider::everyPixelTakesTheColourAndKeepsItsAlpha()
{
    QFETCH(QString, id);
    QFETCH(QColor, color);

    TintedImageProvider provider;
    QSize size;
    // An invalid QSize() asks for no particular size, so the image comes out at the shape's
    // natural 100×50.
    const QImage image = provider.requestImage(id, &size, QSize());
    QCOMPARE(image.size(), QSize(100, 50));
    QCOMPARE(size, image.size());
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);

    QString mismatch = tintMismatch(image.pixelColor(g_opaque), color, 1.0);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = tintMismatch(image.pixelColor(g_halfTransparent), color, 0.5);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Comparing the whole pixel with 0 is stricter than checking its alpha: the empty region must
    // hold no trace of the tint either.
    QCOMPARE(image.pixel(g_transparent), 0u);
}

void TestTintedImageProvider::openSideKeepsProportions_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    // The open side follows from the 2:1 shape: width 24 gives height 24 × 50 / 100 = 12, and
    // height 10 gives width 20. Both -1 and 0 mean an open side.
    QTest::newRow("width only") << QSize(24, -1) << QSize(24, 12);
    QTest::newRow("width, zero height") << QSize(24, 0) << QSize(24, 12);
    QTest::newRow("height only") << QSize(-1, 10) << QSize(20, 10);
    // 3 × 50 / 100 is 1.5, which must become 2; cutting the fraction off would give 1.
    QTest::newRow("height rounds half up") << QSize(3, 0) << QSize(3, 2);
    // With both sides given the size is taken literally, even though 40×40 does not keep the 2:1
    // proportions.
    QTest::newRow("both sides") << QSize(40, 40) << QSize(40, 40);
    QTest::newRow("neither side") << QSize() << QSize(100, 50);
}

void TestTintedImageProvider::openSideKeepsProportions()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);

    TintedImageProvider provider;
    QSize size;
    const QImage image = provider.requestImage(iconId(g_resourceIcon, QStringLiteral("#d02020")), &size, requested);
    QCOMPARE(image.size(), expected);
    QCOMPARE(size, expected);
    // Drawn at that size, not cut from a larger one: the left half is the square, the bottom right is empty.
    QCOMPARE(image.pixelColor(expected.width() / 4, expected.height() / 2).alpha(), 255);
    // For 24×12 this reads (18, 11), and for the smallest case, 3×2, it reads (2, 1), still inside
    // the image and in the empty quarter.
    QCOMPARE(image.pixel(expected.width() * 3 / 4, expected.height() - 1), 0u);
    // QML may not ask for the size back.
    QCOMPARE(provider.requestImage(iconId(g_resourceIcon, QStringLiteral("#d02020")), nullptr, requested).size(),
             expected);
}

void TestTintedImageProvider::nothingForWhatCannotBeRead_data()
{
    QTest::addColumn<QString>("id");

    // The rows up to the missing file fail on the id alone: a colour without a value, or a source
    // that is neither a resource nor a local file.
    QTest::newRow("colour that does not parse") << iconId(g_resourceIcon, QStringLiteral("not-a-colour"));
    QTest::newRow("empty colour") << iconId(g_resourceIcon, QString());
    QTest::newRow("web address") << iconId(QStringLiteral("https://example.com/shape.svg"), QStringLiteral("#d02020"));
    QTest::newRow("plain http") << iconId(QStringLiteral("http://127.0.0.1:8765/shape.svg"), QStringLiteral("red"));
    QTest::newRow("relative name") << iconId(QStringLiteral("shape.svg"), QStringLiteral("red"));
    QTest::newRow("no source") << QStringLiteral("?color=%23d02020");
    QTest::newRow("missing file")
        << iconId(QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/no-such-icon.svg")).toString(),
                  QStringLiteral("red"));
}

void TestTintedImageProvider::nothingForWhatCannotBeRead()
{
    QFETCH(QString, id);

    TintedImageProvider provider;
    // A size no image can have serves as a marker: if it is still there afterwards, the provider
    // did not write to the output on failure.
    QSize size(-7, -7);
    QVERIFY(provider.requestImage(id, &size, QSize(24, 24)).isNull());
    QCOMPARE(size, QSize(-7, -7));
}

void TestTintedImageProvider::qmlImageShowsTheTintedIcon()
{
    QQmlEngine engine;
    // The engine takes ownership of the provider, so it must be allocated with new and not deleted
    // here.
    engine.addImageProvider(QStringLiteral("tinted-svg"), new TintedImageProvider);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            required property url resourceIcon
            required property url fileIcon
            width: 140; height: 150; color: "white"; visible: true
            function tinted(icon, color) {
                return "image://tinted-svg/?source=" + encodeURIComponent(icon) + "&color=" + encodeURIComponent(color)
            }
            Image { objectName: "red"; x: 10; y: 10; sourceSize.width: 120; source: tinted(resourceIcon, "#c01830") }
            Image { objectName: "blue"; x: 10; y: 80; sourceSize.width: 120; source: tinted(fileIcon, "#8000a0ff") }
        }
    )",
                      QUrl());
    // Both properties are declared required, so they must be set during creation; assigning them
    // afterwards would be too late. The root is declared after the engine and is therefore
    // destroyed before it.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("resourceIcon"), QUrl(g_resourceIcon)}, {QStringLiteral("fileIcon"), QUrl(fileIcon())}}));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (const char *name : {"red", "blue"}) {
        QObject *image = window->findChild<QObject *>(QLatin1String(name));
        QVERIFY(image);
        // The image may become ready only after the event loop has run, so the status is polled
        // instead of compared once.
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        // Only sourceSize.width is set in the QML, so the height of 60 has to come from the
        // proportions: 120 × 50 / 100.
        QCOMPARE(image->property("implicitWidth").toInt(), 120);
        QCOMPARE(image->property("implicitHeight").toInt(), 60);
    }

    const QImage grab = window->grabWindow();
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    // The picture is saved before its pixels are checked, so it is there to look at when one of
    // the checks fails.
    QVERIFY(grab.save(QStringLiteral(KESTROVA_ARTEFACT_DIR "/tinted-svg.png")));

    // As a person sees it: each icon is 120×60, so the shape's regions sit at 1.2 times their place.
    const QColor red(0xc0, 0x18, 0x30);
    const QColor blue(0x00, 0xa0, 0xff);
    // Window points map back to the shape by taking off the icon's corner and dividing by 1.2:
    // (100, 25) is (90, 15) in the red icon and (75, 12.5) in the shape, the half-transparent
    // band. The blue colour has alpha 0x80, about 0.5, so its square expects 0.5 and its band
    // 0.25.
    const struct
    {
        QPoint at;
        QColor color;
        double alpha;
    } expectations[] = {
        {{5, 5}, Qt::white, 1.0},      {{40, 40}, red, 1.0},        {{100, 25}, red, 0.5},
        {{100, 55}, Qt::white, 1.0},   {{40, 110}, blue, 0.5},      {{100, 95}, blue, 0.25},
        {{100, 125}, Qt::white, 1.0},
    };
    for (const auto &expected : expectations) {
        const QString mismatch = blendMismatch(grab.pixelColor(expected.at), expected.color, expected.alpha);
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(QStringLiteral("at %1,%2: ").arg(expected.at.x()).arg(expected.at.y()) + mismatch));
    }
}

KESTROVA_GUI_TEST_MAIN(TestTintedImageProvider)
#include "tst_tintedimageprovider.moc"
