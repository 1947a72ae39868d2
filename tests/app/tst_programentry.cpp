/*
 * Takes the program's start apart and checks its steps one at a time: the guard that turns
 * exceptions into exit codes, the reading of the command line, the fonts, the preparation of a QML
 * engine, and the command-line flags that limit where the web engine may connect. Pages written
 * into a temporary directory are loaded into a prepared engine, and the results are read back as
 * properties of the root object. The QML tests share the one application object that main creates,
 * after the process and graphics steps that have to come before it.
 */
#include "common/TestMain.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "core/Exception.h"
#include "platform/EngineNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// A QVERIFY that fails here marks the test as failed but returns only from this helper, so the
// caller goes on to load a page that was not written.
void writeFile(const QString &path, const QByteArray &text)
{
    // QFile creates a file but no directories, and the pages lie in subdirectories such as module/
    // or selector/+appstore/.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// The steps of the program's entry in this process, with a real application object: what the main page finds
// in the engine, and how the last border for exceptions ends the program.
class TestProgramEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void escapedExceptionsEndTheProgram_data();
    void escapedExceptionsEndTheProgram();
    void onlyTheReportOptionIsRead_data();
    void onlyTheReportOptionIsRead();
    void fontsThatCannotBeAddedAreSkipped();
    void mainPageFindsTheModule();
    void uncreatableTypesGiveTheirReasons_data();
    void uncreatableTypesGiveTheirReasons();
    void appstoreVariantsAreChosen();
    void mainPageThatCannotBeCreatedEndsTheProgram();
    void engineConnectsOnlyToTheAllowedOrigin_data();
    void engineConnectsOnlyToTheAllowedOrigin();
    void systemProxyServesOnlyTheAllowedOrigin();

private:
    QTemporaryDir m_dir;
    QStringList m_boxes;
};

void TestProgramEntry::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ProgramEntry::setWarningBoxHook([this](const QString &text) { m_boxes.append(text); });
}

void TestProgramEntry::cleanupTestCase()
{
    // The hook's lambda holds this object, which main destroys before the application, so the hook
    // must not outlast the tests.
    ProgramEntry::setWarningBoxHook(nullptr);
}

// The kind picks the branch of the function under guard. The exit code tells the three sorts of
// exception apart, and an exception that carries no text is logged without one and shows no box.
void TestProgramEntry::escapedExceptionsEndTheProgram_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("normal end") << 0 << 3 << QString() << QStringList();
    QTest::newRow("program's exception") << 1 << -2 << "main: Error: Приложение уже запущено!"
                                         << QStringList{"Приложение уже запущено!"};
    QTest::newRow("standard exception") << 2 << -3 << "main: Unknown exception: disk full"
                                        << QStringList{"disk full"};
    QTest::newRow("anything else") << 3 << -4 << "main: Unknown exception" << QStringList();
}

void TestProgramEntry::escapedExceptionsEndTheProgram()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, logged);
    QFETCH(QStringList, boxes);
    m_boxes.clear();
    // ignoreMessage also requires the message: the row fails if the line is not logged exactly so.
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(logged));
    // Kind 0 reaches the default branch and returns 3, which is none of the guard's own codes, so
    // the result shows that a normal return value comes through unchanged.
    const int result = ProgramEntry::runGuarded([kind]() -> int {
        switch (kind) {
        case 1:
            throw Exception(QStringLiteral("Приложение уже запущено!"));
        case 2:
            throw std::runtime_error("disk full");
        case 3:
            throw 42;
        default:
            return 3;
        }
    });
    QCOMPARE(result, code);
    QCOMPARE(m_boxes, boxes);
}

// The option counts among other arguments too, but only in its exact spelling: in lower case or
// without the dashes it is one more unknown argument, and unknown ones are passed over.
void TestProgramEntry::onlyTheReportOptionIsRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("sendReport");
    QTest::newRow("none") << QStringList{"kestrova"} << false;
    QTest::newRow("report") << QStringList{"kestrova", "--SENDREPORT"} << true;
    QTest::newRow("report among unknown ones")
        << QStringList{"kestrova", "--unknown", "-x", "--SENDREPORT", "file.txt"} << true;
    QTest::newRow("unknown ones") << QStringList{"kestrova", "--sendreport", "--other=1", "SENDREPORT"} << false;
}

void TestProgramEntry::onlyTheReportOptionIsRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, sendReport);
    QCOMPARE(ProgramEntry::sendReportRequested(arguments), sendReport);
}

void TestProgramEntry::fontsThatCannotBeAddedAreSkipped()
{
    QTest::ignoreMessage(QtCriticalMsg, "Load font '://font/PTSans-Missing.ttf' error");
    const QStringList families = ProgramEntry::loadFonts(
        {"://font/PTSans-Bold.ttf", "://font/PTSans-Missing.ttf", "://font/PTSans-Regular.ttf"});
    // One entry for each file that was added: the bold and the regular face belong to the same
    // family, so its name comes twice.
    QCOMPARE(families, QStringList({"PT Sans", "PT Sans"}));
}

// The module as the main page will use it: the singletons, enumerations and creatable types, the fonts
// and the tinted icons.
void TestProgramEntry::mainPageFindsTheModule()
{
    const QString page = m_dir.filePath("module/main.qml");
    // The page copies what it finds into properties of its root, which C++ can read by name. An
    // unknown type keeps the whole page from being created; an unknown singleton leaves its
    // property at the default value.
    writeFile(page, R"(
import QtQuick
import Kestrova 1.0
Item {
    property string version: Kestrova.sVersion
    property bool sameSettings: Kestrova.settings === Kestrova.settings
    property int english: KestrovaConstants.English
    property int dark: KestrovaConstants.Dark
    property bool constants: Constants === Kestrova.constants
    property bool events: Events === Kestrova.events
    property DPCalculate dpCalculate: DPCalculate {}
    property SqlQueryModel model: SqlQueryModel {}
    property WindowGeometry geometry: WindowGeometry {}
    property CatalogCategoriesModel categories: CatalogCategoriesModel { language: KestrovaConstants.English }
    property CatalogAuthorsModel authors: CatalogAuthorsModel {}
    property CatalogNamesModel names: CatalogNamesModel {}
    property TreeViewProxyModel proxy: TreeViewProxyModel { sourceModel: categories }
    property CatalogTreeHelper helper: CatalogTreeHelper { catalogModel: categories; treeViewProxyModel: proxy }
    property var catalogueModes: [categories.mode, authors.mode, names.mode]
    property bool fontAvailable: Qt.fontFamilies().indexOf("PT Sans") >= 0
    Image {
        id: icon
        source: "image://tinted-svg/?source=" + encodeURIComponent("qrc:/icons/WindowIcon.png") + "&color=red"
    }
    property int iconWidth: icon.implicitWidth
}
)");
    QQmlApplicationEngine engine;
    // Has to come before the load, which resolves the module import and needs the image provider
    // for the icon.
    ProgramEntry::prepareEngine(engine, *Kestrova::instance(), QUrl::fromLocalFile(page));
    engine.load(QUrl::fromLocalFile(page));
    QCOMPARE(engine.rootObjects().size(), 1);
    QObject *root = engine.rootObjects().first();
    QCOMPARE(root->property("version").toString(), Kestrova::instance()->sVersion());
    QCOMPARE(root->property("english").toInt(), int(KestrovaConstants::English));
    QCOMPARE(root->property("dark").toInt(), int(KestrovaConstants::Dark));
    QVERIFY(root->property("constants").toBool());
    QVERIFY(root->property("events").toBool());
    QVERIFY(root->property("dpCalculate").value<QObject *>());
    QVERIFY(root->property("model").value<QObject *>());
    QVERIFY(root->property("geometry").value<QObject *>());
    QCOMPARE(root->property("catalogueModes").toList(), (QVariantList{0, 1, 2}));
    QVERIFY(root->property("helper").value<QObject *>()->property("treeViewProxyModel").value<QObject *>());
    QVERIFY(root->property("fontAvailable").toBool());
    // The width is 0 until the image has arrived, which may be after the load returns, so it is
    // waited for.
    QTRY_COMPARE(root->property("iconWidth").toInt(), 256);
}

void TestProgramEntry::uncreatableTypesGiveTheirReasons_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reason");
    QTest::newRow("application") << "KestrovaApp" << "Kestrova is uncreatable type";
    for (const char *type : {"KestrovaConstants", "KestrovaEvents", "LocationInfo", "Settings", "KestrovaAPI",
                             "KestrovaAPIResult", "UserObject", "IndexWriterThread"})
        QTest::newRow(type) << type << "Error class uncreatable";
    QTest::newRow("indexing progress") << "IndexingProgressInfo" << "IndexingProgressInfo class uncreatable";
    QTest::newRow("favourites service") << "FavoriteHelper" << "FavoriteHelper class uncreatable";
    QTest::newRow("favourites of the open book") << "FavoriteLogic" << "FavoriteLogic class uncreatable";
    QTest::newRow("page address") << "UrlCreator" << "UrlCreator class uncreatable";
    QTest::newRow("hit navigation") << "SearchResultsPointer" << "SearchResultsPointer class uncreatable";
    // The shared bases the results views cast to.
    for (const char *type : {"SearchPageStatus", "SearchResultsModel"})
        QTest::newRow(type) << type << QStringLiteral("%1 class uncreatable").arg(QLatin1String(type));
}

void TestProgramEntry::uncreatableTypesGiveTheirReasons()
{
    QFETCH(QString, type);
    QFETCH(QString, reason);
    QQmlEngine engine;
    ProgramEntry::registerQmlTypes(*Kestrova::instance());
    QQmlComponent component(&engine);
    // For Settings the page reads "import Kestrova 1.0", then "Settings {}". The address is made
    // up and serves as the page's name in errors.
    component.setData(QStringLiteral("import Kestrova 1.0\n%1 {}\n").arg(type).toUtf8(), QUrl("memory:/page.qml"));
    QTRY_VERIFY(!component.isLoading());
    QVERIFY(component.isError());
    // A type that was never registered gives an error as well, so the reason text is what proves
    // the registration.
    QVERIFY2(component.errorString().contains(reason), qPrintable(component.errorString()));
}

void TestProgramEntry::appstoreVariantsAreChosen()
{
    const QString dir = m_dir.filePath("selector");
    writeFile(dir + "/main.qml", "import QtQuick\nItem { property string variant: part.name; Part { id: part } }\n");
    writeFile(dir + "/Part.qml", "import QtQuick\nItem { property string name: \"plain\" }\n");
    // Qt's file selectors replace a file by the one of the same name in a "+appstore" directory
    // beside it when that selector is on. main.qml names only Part and so takes whichever is
    // chosen.
    writeFile(dir + "/+appstore/Part.qml", "import QtQuick\nItem { property string name: \"appstore\" }\n");
    QQmlApplicationEngine engine;
    ProgramEntry::prepareEngine(engine, *Kestrova::instance(), QUrl::fromLocalFile(dir + "/main.qml"));
    engine.load(QUrl::fromLocalFile(dir + "/main.qml"));
    QCOMPARE(engine.rootObjects().size(), 1);
    QCOMPARE(engine.rootObjects().first()->property("variant").toString(), QStringLiteral("appstore"));
}

// The event loop ends at once with -1, as the program does without its main page.
void TestProgramEntry::mainPageThatCannotBeCreatedEndsTheProgram()
{
    const QString page = m_dir.filePath("broken/main.qml");
    // The property has a colon but no value: a syntax error on the second line, hence "main.qml:2"
    // in the expected message.
    writeFile(page, "import QtQuick\nItem { property int x: }\n");
    QQmlApplicationEngine engine;
    const QUrl url = QUrl::fromLocalFile(page);
    ProgramEntry::prepareEngine(engine, *Kestrova::instance(), url);
    QTest::ignoreMessage(QtWarningMsg, "QQmlApplicationEngine failed to load component");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("main.qml:2.*"));
    engine.load(url);
    // The load has already failed by now, and an exit asked for while no loop runs has no effect.
    // The -1 therefore shows that the request was kept until this loop ran; otherwise exec would
    // not return.
    QCOMPARE(QCoreApplication::exec(), -1);
}

void TestProgramEntry::engineConnectsOnlyToTheAllowedOrigin_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QUrl>("origin");
    QTest::addColumn<QByteArray>("expected");

    // Both pieces start with a blank that parts them from the flags before; where none are given,
    // mid(1) takes it off.
    const QByteArray noUdp = " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    // Chromium goes directly to loopback addresses by default; "<-loopback>" takes that exception
    // away, so these too meet the refusing proxy.
    const QByteArray refusing = " --proxy-server=http://127.0.0.1:4321 --proxy-bypass-list=<-loopback>";
    QTest::newRow("no origin") << QByteArray("--disable-gpu") << QUrl() << "--disable-gpu" + noUdp + refusing;
    QTest::newRow("the default port of https") << QByteArray() << QUrl("https://ai.example.org")
                                                << noUdp.mid(1) + refusing + ";ai.example.org:443";
    QTest::newRow("a loopback service") << QByteArray("--disable-gpu") << QUrl("http://127.0.0.1:8080")
                                        << "--disable-gpu" + noUdp + refusing + ";127.0.0.1:8080";
    QTest::newRow("an IPv6 address") << QByteArray() << QUrl("https://[::1]:9443")
                                     << noUdp.mid(1) + refusing + ";[::1]:9443";
    // A proxy given by hand keeps its place and no bypass list is added; the UDP policy still is.
    // The next row is the reverse case.
    QTest::newRow("the reader's own proxy") << QByteArray("--proxy-server=http://corp.lan:8080")
                                            << QUrl("https://ai.example.org")
                                            << "--proxy-server=http://corp.lan:8080" + noUdp;
    QTest::newRow("the reader's own policy") << QByteArray("--force-webrtc-ip-handling-policy=default")
                                             << QUrl() << "--force-webrtc-ip-handling-policy=default" + refusing;
}

// The engine's request filter never sees a real-time connection's sockets: no UDP at all, and every TCP
// connection through a proxy that refuses it, but for the allowed origin.
void TestProgramEntry::engineConnectsOnlyToTheAllowedOrigin()
{
    QFETCH(QByteArray, given);
    QFETCH(QUrl, origin);
    QFETCH(QByteArray, expected);
    QCOMPARE(EngineNetwork::flags(given, origin, QUrl(), 4321), expected);
}

// Only a proxy script can send one host through the system's proxy and the others nowhere.
void TestProgramEntry::systemProxyServesOnlyTheAllowedOrigin()
{
    const QByteArray flags = EngineNetwork::flags("--disable-gpu", QUrl("https://ai.example.org"),
                                                  QUrl("http://proxy.lan:3128"), 4321);
    const QByteArray prefix = "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64,";
    // Base64 holds no blanks, so the whole script stays one part. Three parts also mean that no
    // --proxy-server flag stands beside the script.
    const QList<QByteArray> parts = flags.split(' ');
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(1), QByteArray("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
    QVERIFY(parts.at(2).startsWith(prefix));
    QJSEngine engine;
    QVERIFY(!engine.evaluate(QString::fromUtf8(QByteArray::fromBase64(parts.at(2).mid(prefix.size())))).isError());
    const auto proxyFor = [&](const QString &url, const QString &host) {
        return engine.globalObject().property("FindProxyForURL").call({url, host}).toString();
    };
    QCOMPARE(proxyFor("https://ai.example.org/", "ai.example.org"), QStringLiteral("PROXY proxy.lan:3128"));
    QCOMPARE(proxyFor("https://relay.example.net:3478/", "relay.example.net"), QStringLiteral("PROXY 127.0.0.1:4321"));
    // The allowed name is only the beginning of this host, so the script has to compare whole
    // names.
    QCOMPARE(proxyFor("https://ai.example.org.evil.test/", "ai.example.org.evil.test"),
             QStringLiteral("PROXY 127.0.0.1:4321"));
}

int main(int argc, char **argv)
{
    // These steps come before the application object, since much of what Qt reads from the
    // environment is fixed once it exists. The settings are declared before the application that
    // is given a pointer to them, and so outlive it.
    kestrova::test::prepareEnvironment(true);
    ProgramEntry::prepareProcess();
    Settings settings;
    ProgramEntry::prepareGraphics(settings);
    Kestrova app(argc, argv, &settings);
    TestProgramEntry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programentry.moc"
