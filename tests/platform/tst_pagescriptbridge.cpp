// The page side of the tab's channel on the real engine, off screen: a WebEngineView whose pages load
// qwebchannel.js at document start and talk to the bridge as the program's page scripts do, through the
// engine's own transport. Calls of the table reach the tab's channel and through it the application object;
// everything else a page may send is answered with nothing.

#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "app/Kestrova.h"
#include "app/Settings.h"
#include "platform/PageScriptBridge.h"
#include "tabs/TabStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWebEngineScript>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>

namespace {

// runJavaScript hands back its result later, through a callback. So ask returns a number at once,
// and the result can be picked up under that number when answered turns true. The view has a
// channel of its own from the start, because the engine gives a page qt.webChannelTransport only
// when the view has a channel, and the test page uses that object while it is being parsed.
const char *g_scene = R"QML(
import QtQuick
import QtWebEngine
import QtWebChannel

Item {
    id: root
    width: 400
    height: 300
    property alias view: view
    property var answers: ({})
    property int asked: 0

    // The answer of a script, kept as {value} under its number, so that undefined is an answer too.
    function ask(script) {
        const id = ++asked
        view.runJavaScript(script, function(result) { root.answers[id] = { "value": result } })
        return id
    }
    function answered(id) { return root.answers[id] !== undefined }
    function answer(id) { return root.answers[id].value }

    WebEngineView {
        id: view
        anchors.fill: parent
        webChannel: WebChannel {}
    }
}
)QML";

// The channel is opened as early as a page can: while the document is parsed, before any load event.
const char *g_page = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script>
var consoleErrors = [];
var incoming = [];
var answers = {};
var opened = false;
var bridge = null;
console.error = function () {
    consoleErrors.push(Array.prototype.join.call(arguments, " "));
};
var channel = new QWebChannel(qt.webChannelTransport, function (ready) {
    bridge = ready.objects.tabWebChannel || null;
    opened = true;
});
(function () {
    var transport = qt.webChannelTransport;
    var handle = transport.onmessage;
    transport.onmessage = function (message) {
        var data = message.data;
        incoming.push(typeof data === "string" ? data : JSON.stringify(data));
        handle(message);
    };
})();
// As the page scripts call: the arguments, then the callback last.
function callBridge(token, name, args) {
    bridge[name].apply(bridge, args.concat([function (result) { answers[token] = { value: result }; }]));
}
// A message of the protocol as any script of the page can send it.
function send(token, message) {
    channel.exec(message, function (result) { answers[token] = { value: result }; });
}
// The console errors so far. The program's scripts run in the order it asks for them, so what it wrote to
// this console before it asked for this is here.
function takeConsoleErrors() {
    var taken = consoleErrors;
    consoleErrors = [];
    return JSON.stringify(taken);
}
</script></head><body>bridge</body></html>
)HTML";

// Quotes text as a JavaScript string by way of JSON. QJsonDocument takes only an array or an
// object at the top, so the text goes into an array of one, and the brackets are cut off again:
// call-1 becomes the ten characters ["call-1"], and the eight from index 1 are the quoted string.
// Quotes and backslashes within the text come out escaped.
QString literal(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The console error expected for a refused call. The name is what the report quotes, which may be
// a method name, a full signature or an index written as text.
QString unsupported(const QString &name)
{
    return QStringLiteral("Native bridge: Unsupported native method: ") + name;
}

const QString g_unavailable = QStringLiteral("Native bridge: Tab bridge is unavailable");

} // namespace

// One application object, window, tab, bridge and loaded page serve all the tests, since loading a
// page is slow. The page is not reloaded between tests, so its list of incoming messages grows
// over the whole run, while init() gives the bridge its tab again and empties the console errors.
// A test may therefore take the tab away without putting it back, but must itself undo other
// changes to shared objects.
class TestPageScriptBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void footnoteNumbers_data();
    void footnoteNumbers();
    void answersComeFromTheTab();
    void favouriteCallsReachTheProgram_data();
    void favouriteCallsReachTheProgram();
    void bookIds_data();
    void bookIds();
    void withoutATabCallsAreRefused_data();
    void withoutATabCallsAreRefused();
    void clipboardTextBothWays();
    void onlyTheTableIsPublished();
    void callsOutsideTheTableReachNothing_data();
    void callsOutsideTheTableReachNothing();
    void writesAndConnectionsOutsideTheTableReachNothing();
    void pagesReachTheBridgeOnlyThroughIt();

private:
    // The caller owns the scene and deletes it: the window's content item becomes its visual
    // parent only, which does not delete it.
    QQuickItem *makeScene();
    static QQuickItem *viewOf(QQuickItem *scene) { return scene->property("view").value<QQuickItem *>(); }
    // Loads the test page and waits until its channel is open.
    bool loadPage(QQuickItem *scene);
    QVariant evaluate(QQuickItem *scene, const QString &script);
    QVariant evaluate(const QString &script) { return evaluate(m_scene, script); }
    // The page's answer to the call made under the token, as JSON text; empty when none came.
    QString answerOf(const QString &token);
    QString call(const QString &name, const QString &args);
    QString send(const QString &message);
    QStringList takeConsoleErrors(QQuickItem *scene);
    QStringList takeConsoleErrors() { return takeConsoleErrors(m_scene); }

    // Not owned: the object lives on the stack of main() and outlives the test.
    Kestrova *m_app = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TabStatus> m_tab;
    std::unique_ptr<PageScriptBridge> m_bridge;
    // Turns null when the scene is deleted, so cleanup also works when initTestCase() failed
    // before there was a scene.
    QPointer<QQuickItem> m_scene;
    // Counts on through the whole run, so that no two calls share a token and an old answer left
    // in the page is never taken for a new one.
    int m_tokens = 0;
};

// A failed check here makes Qt Test skip all the test functions, so the others can rely on a
// loaded page with an open channel and a published bridge.
void TestPageScriptBridge::initTestCase()
{
    m_app = Kestrova::instance();
    QVERIFY(m_app);
    m_engine = std::make_unique<QQmlEngine>();
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(400, 300);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    m_tab = std::make_unique<TabStatus>();
    m_bridge = std::make_unique<PageScriptBridge>();
    m_scene = makeScene();
    QVERIFY(m_scene);
    // Served before the view has loaded anything: the engine connects the page afterwards.
    m_bridge->serveView(viewOf(m_scene));
    QVERIFY(loadPage(m_scene));
    QCOMPARE(evaluate(QStringLiteral("bridge !== null")).toBool(), true);
}

void TestPageScriptBridge::init()
{
    m_bridge->setTabStatus(m_tab.get());
    takeConsoleErrors();
}

// The scene goes first, while the bridge that serves its view and the engine that created it still
// exist. Objects given to deleteLater() on the way are deleted by the explicit flush, because no
// event loop runs between these lines, and the engine goes last.
void TestPageScriptBridge::cleanupTestCase()
{
    delete m_scene.data();
    m_bridge.reset();
    m_tab.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_window.reset();
    m_engine.reset();
}

QQuickItem *TestPageScriptBridge::makeScene()
{
    QQmlComponent component(m_engine.get());
    component.setData(g_scene, QUrl(QStringLiteral("qrc:/pagescriptbridgetest/Scene.qml")));
    auto *scene = qobject_cast<QQuickItem *>(component.create());
    // create() returns null when the QML does not compile, for example because a module is
    // missing. The reason is held only by the component, which ends with this function, so it is
    // printed here.
    if (!scene) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    scene->setParentItem(m_window->contentItem());
    // The test page calls new QWebChannel in an inline script of its head, so the library has to
    // be there before the document's own scripts run. It also has to be in the main world: a class
    // defined in an isolated world is not visible to the page.
    QWebEngineScript script;
    script.setName(QStringLiteral("webchannel"));
    script.setSourceUrl(QUrl(QStringLiteral("qrc:///qtwebchannel/qwebchannel.js")));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // The collection of scripts is reached through the property and by method name, so its C++
    // type is not needed here.
    QObject *scripts = viewOf(scene)->property("userScripts").value<QObject *>();
    QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QList<QWebEngineScript>, QList<QWebEngineScript>{script}));
    return scene;
}

// Loading is asynchronous, and a page loaded earlier also has opened set to true. The old window
// is therefore marked first, and only a window without the mark counts. Since opened is set in the
// callback of QWebChannel, a true result also means that the handshake is over and the page's
// bridge variable has its final value. Gives false after 20 seconds.
bool TestPageScriptBridge::loadPage(QQuickItem *scene)
{
    // Until the new document replaces it, the old one answers.
    evaluate(scene, QStringLiteral("window.replaced = true"));
    QMetaObject::invokeMethod(viewOf(scene), "loadHtml", Q_ARG(QString, QString::fromUtf8(g_page)));
    const QString opened = QStringLiteral("window.replaced !== true && window.opened === true");
    return QTest::qWaitFor([&] { return evaluate(scene, opened).toBool(); }, 20000);
}

QVariant TestPageScriptBridge::evaluate(QQuickItem *scene, const QString &script)
{
    return kestrova::test::evaluateInPage(scene, script);
}

// Polls, because the answer arrives in the page some time after the script that made the call has
// ended. JSON text keeps the kinds of answer apart from no answer: null comes as the four letters
// null and an empty text as a pair of quotes, so neither looks empty to the loop. After 10 seconds
// without an answer the result is a null string.
QString TestPageScriptBridge::answerOf(const QString &token)
{
    const QString script = QStringLiteral("%1 in answers ? JSON.stringify(answers[%1].value) : ''").arg(literal(token));
    QString answer;
    const bool answered = QTest::qWaitFor(
        [&] {
            answer = evaluate(script).toString();
            return !answer.isEmpty();
        },
        10000);
    return answered ? answer : QString();
}

// The arguments are JavaScript source, put between the brackets of an array as they stand: "13,
// 'more'" becomes [13, 'more'], and an empty string becomes an empty array. The three values are
// filled in by one arg() call, so a percent sign with a digit inside an argument is not taken for
// a placeholder. The final true gives the script a plain result.
QString TestPageScriptBridge::call(const QString &name, const QString &args)
{
    const QString token = QStringLiteral("call-%1").arg(++m_tokens);
    evaluate(QStringLiteral("callBridge(%1, %2, [%3]); true").arg(literal(token), literal(name), args));
    return answerOf(token);
}

// Unlike call(), this does not need a function of that name on the page's bridge object. The
// message is the source of an object literal, and channel.exec adds the id under which the answer
// finds its callback, so messages that the page's own bridge object would never build can be sent
// too.
QString TestPageScriptBridge::send(const QString &message)
{
    const QString token = QStringLiteral("send-%1").arg(++m_tokens);
    evaluate(QStringLiteral("send(%1, %2); true").arg(literal(token), message));
    return answerOf(token);
}

// Taking empties the list in the page, so each check sees only what was reported since the last
// one. The list travels as JSON text, and text that holds no array gives an empty list.
QStringList TestPageScriptBridge::takeConsoleErrors(QQuickItem *scene)
{
    const QJsonArray taken = QJsonDocument::fromJson(evaluate(scene, QStringLiteral("takeConsoleErrors()"))
                                                         .toString()
                                                         .toUtf8())
                                 .array();
    QStringList errors;
    for (const QJsonValue &error : taken)
        errors.append(error.toString());
    return errors;
}

// The number column is JavaScript source: '12' in quotes reaches the bridge as a string and 3 as a
// number. In the other column -1 means that the call is refused. That mark cannot clash with a
// real number, because negative numbers are refused as well.
void TestPageScriptBridge::footnoteNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("shown");

    QTest::newRow("digits with spaces around") << "' 7 '" << 7;
    QTest::newRow("digits") << "'12'" << 12;
    QTest::newRow("whole number") << "3" << 3;
    QTest::newRow("zero") << "0" << 0;
    // This is 2^31 - 1, the last value an int can hold. The row "beyond int" is one more and has
    // to be refused, not wrapped round to a negative number.
    QTest::newRow("largest int") << "2147483647" << 2147483647;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("fraction") << "2.5" << -1;
    QTest::newRow("digits and a letter") << "'1a'" << -1;
    QTest::newRow("signed digits") << "'+4'" << -1;
    QTest::newRow("only spaces") << "'  '" << -1;
    QTest::newRow("beyond int") << "2147483648" << -1;
    QTest::newRow("digits beyond int") << "'99999999999'" << -1;
    QTest::newRow("missing attribute") << "null" << -1;
    // JavaScript would turn true into 1 in arithmetic; here it must not pass for footnote 1.
    QTest::newRow("true") << "true" << -1;
}

void TestPageScriptBridge::footnoteNumbers()
{
    QFETCH(QString, number);
    QFETCH(int, shown);
    QSignalSpy messages(m_app, &Kestrova::message);

    // As the book page passes the footnote element's attributes.
    QCOMPARE(call(QStringLiteral("showFootNote"), number + QStringLiteral(", 'The note «ā»'")), QStringLiteral("null"));

    // The page gets null either way, so a refusal shows only in the missing message and in the
    // console error. The count can be read without waiting, since the call has been answered by
    // now.
    if (shown < 0) {
        QCOMPARE(messages.count(), 0);
        QCOMPARE(takeConsoleErrors(), QStringList{QStringLiteral("Native bridge: Invalid footnote number")});
    } else {
        QCOMPARE(messages.count(), 1);
        // The title is built from the parsed number and not from the text sent: ' 7 ' gives a
        // title ending in 7, without the spaces.
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Примечание №%1").arg(shown));
        QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("The note «ā»"));
        QCOMPARE(takeConsoleErrors(), QStringList());
    }
}

// Both answers differ from the null that a refused call gets, which shows that the tab was really
// asked.
void TestPageScriptBridge::answersComeFromTheTab()
{
    QSignalSpy errors(m_app, &Kestrova::errorMessage);
    // No page state of this tab is a book, so it has no favourites to tell of: false, not nothing.
    QCOMPARE(call(QStringLiteral("isExistsFovoritesInOpenedBook"), QString()), QStringLiteral("false"));
    // Only the converter page converts; any other page gets an empty text and the program shows an error.
    QCOMPARE(call(QStringLiteral("convertText"), QStringLiteral("'ātmā', 'IAST', 'Devanagari', true")),
             QStringLiteral("\"\""));
    // The error is waited for, as it may come after the page has its answer.
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("ERROR 0x58578221"));
    QCOMPARE(takeConsoleErrors(), QStringList());
}

// The signal column holds the signature as the meta-object spells it, without spaces or parameter
// names, because the spy is made from this text.
void TestPageScriptBridge::favouriteCallsReachTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariantList>("arguments");

    QTest::newRow("message button") << "favoriteMessageButtonClicked" << "'f-1'"
                                    << QByteArray("favoriteMessageButtonClicked(QString)") << QVariantList{"f-1"};
    QTest::newRow("folder menu") << "favoriteFolderMenuClicked" << "'folder-2'"
                                 << QByteArray("favoriteFolderMenuClicked(QString)") << QVariantList{"folder-2"};
    QTest::newRow("book menu") << "favoriteBookMenuClicked" << "12" << QByteArray("favoriteBookMenuClicked(int)")
                               << QVariantList{12};
    // Surplus arguments are dropped and the call still goes through: of 13 and 'more' only 13
    // arrives. Too few arguments are refused, as callsOutsideTheTableReachNothing() checks.
    QTest::newRow("more arguments than taken") << "favoriteBookMenuClicked" << "13, 'more'"
                                               << QByteArray("favoriteBookMenuClicked(int)") << QVariantList{13};
    QTest::newRow("item menu") << "favoriteItemMenuClicked" << "'item-3'"
                               << QByteArray("favoriteItemMenuClicked(QString)") << QVariantList{"item-3"};
    QTest::newRow("export") << "favoriteExportClicked" << "" << QByteArray("favoriteExportClicked()")
                            << QVariantList{};
    QTest::newRow("import") << "favoriteImportClicked" << "" << QByteArray("favoriteImportClicked()")
                            << QVariantList{};
}

void TestPageScriptBridge::favouriteCallsReachTheProgram()
{
    QFETCH(QString, name);
    QFETCH(QString, args);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);
    // The leading 2 is what the SIGNAL() macro puts before a signature, and the text constructor
    // of QSignalSpy expects it. A signature that matches no signal gives an invalid spy that would
    // count nothing, hence the check below.
    QSignalSpy spy(m_app, QByteArray("2" + signal).constData());
    QVERIFY(spy.isValid());

    QCOMPARE(call(name, args), QStringLiteral("null"));
    QCOMPARE(spy.count(), 1);
    // The whole list is compared, so an argument too many or of another value fails the test as
    // well.
    QCOMPARE(spy.at(0), arguments);
    QCOMPARE(takeConsoleErrors(), QStringList());
}

// As with the footnote numbers, the ids are JavaScript source.
void TestPageScriptBridge::bookIds_data()
{
    QTest::addColumn<QString>("bookId");
    QTest::addColumn<int>("passed"); // -1: refused

    QTest::newRow("whole number") << "12" << 12;
    QTest::newRow("digits") << "'12'" << 12;
    QTest::newRow("largest int") << "2147483647" << 2147483647;
    // A double this large has no int value, and converting it in C++ is undefined behaviour, so
    // the range must be checked before the conversion. The next row is the nearest whole number
    // outside the range.
    QTest::newRow("far beyond int") << "1e300" << -1;
    QTest::newRow("beyond int") << "2147483648" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("fraction") << "2.5" << -1;
    QTest::newRow("a word") << "'twelve'" << -1;
    QTest::newRow("missing") << "null" << -1;
    QTest::newRow("true") << "true" << -1;
}

// The menu of a book card names the book by its id, which the page writes as a number; what the page sends
// instead reaches the program as that book or not at all.
void TestPageScriptBridge::bookIds()
{
    QFETCH(QString, bookId);
    QFETCH(int, passed);
    QSignalSpy spy(m_app, &Kestrova::favoriteBookMenuClicked);

    QCOMPARE(call(QStringLiteral("favoriteBookMenuClicked"), bookId), QStringLiteral("null"));
    if (passed < 0) {
        QCOMPARE(spy.count(), 0);
        QCOMPARE(takeConsoleErrors(), QStringList{QStringLiteral("Native bridge: Invalid book id")});
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), passed);
        QCOMPARE(takeConsoleErrors(), QStringList());
    }
}

// One row for each of the nine published methods, the same nine that onlyTheTableIsPublished()
// lists, so a new method needs an entry in both. The arguments are well formed, so that the
// missing tab is the only reason to refuse.
void TestPageScriptBridge::withoutATabCallsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("args");

    QTest::newRow("showFootNote") << "showFootNote" << "'3', 'note'";
    QTest::newRow("convertText") << "convertText" << "'a', 'b', 'c', false";
    QTest::newRow("isExistsFovoritesInOpenedBook") << "isExistsFovoritesInOpenedBook" << "";
    QTest::newRow("favoriteMessageButtonClicked") << "favoriteMessageButtonClicked" << "'f'";
    QTest::newRow("favoriteFolderMenuClicked") << "favoriteFolderMenuClicked" << "'f'";
    QTest::newRow("favoriteBookMenuClicked") << "favoriteBookMenuClicked" << "1";
    QTest::newRow("favoriteItemMenuClicked") << "favoriteItemMenuClicked" << "'f'";
    QTest::newRow("favoriteExportClicked") << "favoriteExportClicked" << "";
    QTest::newRow("favoriteImportClicked") << "favoriteImportClicked" << "";
}

void TestPageScriptBridge::withoutATabCallsAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, args);
    QSignalSpy messages(m_app, &Kestrova::message);
    QSignalSpy exports(m_app, &Kestrova::favoriteExportClicked);

    // The first way to have no tab: none is set. The next row has one again, through init().
    m_bridge->setTabStatus(nullptr);
    QCOMPARE(call(name, args), QStringLiteral("null"));
    QCOMPARE(takeConsoleErrors(), QStringList{g_unavailable});

    // A tab that goes away leaves the bridge without one.
    auto tab = std::make_unique<TabStatus>();
    m_bridge->setTabStatus(tab.get());
    // The second way: the tab is destroyed while the bridge still refers to it. The bridge has to
    // notice this by itself, or the next call would go to a deleted object.
    tab.reset();
    QCOMPARE(m_bridge->tabStatus(), nullptr);
    QCOMPARE(call(name, args), QStringLiteral("null"));
    QCOMPARE(takeConsoleErrors(), QStringList{g_unavailable});

    QCOMPARE(messages.count(), 0);
    QCOMPARE(exports.count(), 0);
}

void TestPageScriptBridge::clipboardTextBothWays()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("from the program"));
    // The page reads clipboardText from a copy kept by qwebchannel.js, which changes when an
    // update arrives from the program. So the value is polled and not read once.
    QTRY_COMPARE(evaluate(QStringLiteral("bridge.clipboardText")).toString(), QStringLiteral("from the program"));

    // As the converter page copies its result.
    evaluate(QStringLiteral("bridge.clipboardText = 'from the page «ā»'; true"));
    QTRY_COMPARE(clipboard->text(), QStringLiteral("from the page «ā»"));

    // Without a tab the page reads no text, and what it writes goes nowhere.
    m_bridge->setTabStatus(nullptr);
    QTRY_COMPARE(evaluate(QStringLiteral("bridge.clipboardText")).toString(), QString());
    evaluate(QStringLiteral("bridge.clipboardText = 'nowhere'; true"));
    // A write to a property gets no answer to wait for. This call is sent after it, so when its
    // null is back the write has been handled too, and the unchanged clipboard below proves
    // something.
    QCOMPARE(call(QStringLiteral("isExistsFovoritesInOpenedBook"), QString()), QStringLiteral("null"));
    QCOMPARE(clipboard->text(), QStringLiteral("from the page «ā»"));

    m_bridge->setTabStatus(m_tab.get());
    // The page's own assignment also changed its local copy to 'nowhere'. The real text shows up
    // again only because the bridge sends it when it gets a tab.
    QTRY_COMPARE(evaluate(QStringLiteral("bridge.clipboardText")).toString(), QStringLiteral("from the page «ā»"));
}

void TestPageScriptBridge::onlyTheTableIsPublished()
{
    // The first message a page receives is the answer to its handshake, which describes the
    // published objects. The page puts its recorder in front of the handler in the same script
    // that opens the channel, so no message can arrive before it is in place. In this description
    // a method is a pair with the name first, and a property has its name second.
    const QString described = QStringLiteral("JSON.parse(incoming[0]).data");
    QCOMPARE(evaluate(QStringLiteral("JSON.stringify(Object.keys(%1))").arg(described)).toString(),
             QStringLiteral("[\"tabWebChannel\"]"));
    QCOMPARE(evaluate(QStringLiteral("%1.tabWebChannel.methods.map(m => m[0]).sort().join()").arg(described))
                 .toString(),
             QStringLiteral("convertText,favoriteBookMenuClicked,favoriteExportClicked,favoriteFolderMenuClicked,"
                            "favoriteImportClicked,favoriteItemMenuClicked,favoriteMessageButtonClicked,"
                            "isExistsFovoritesInOpenedBook,showFootNote"));
    QCOMPARE(evaluate(QStringLiteral("%1.tabWebChannel.properties.map(p => p[1]).join()").arg(described)).toString(),
             QStringLiteral("clipboardText"));
    QCOMPARE(evaluate(QStringLiteral("%1.tabWebChannel.signals.length").arg(described)).toInt(), 0);

    // These belong to QObject itself, and a plain QWebChannel publishes them for any registered
    // object. They must be missing both from the page's bridge object and from the text of
    // everything received so far, since a script can read the raw messages as well.
    for (const char *name : {"deleteLater", "objectName", "destroyed", "objectNameChanged"}) {
        QCOMPARE(evaluate(QStringLiteral("typeof bridge.%1").arg(QLatin1String(name))).toString(),
                 QStringLiteral("undefined"));
        QCOMPARE(evaluate(QStringLiteral("incoming.some(m => m.indexOf('%1') >= 0)").arg(QLatin1String(name)))
                     .toBool(),
                 false);
    }
}

// A message may name a method by its index instead of its name, so hiding the names is not enough.
// The indexes are looked up at run time because they move when the class changes.
void TestPageScriptBridge::callsOutsideTheTableReachNothing_data()
{
    const QMetaObject &meta = PageScriptBridge::staticMetaObject;
    const QString deleteLater = QString::number(meta.indexOfMethod("deleteLater()"));
    const QString destroyed = QString::number(meta.indexOfSignal("destroyed(QObject*)"));
    const QString footnote = QString::number(meta.indexOfMethod("showFootNote(QJsonValue,QJsonValue)"));

    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");

    QTest::newRow("deleteLater by name")
        << "{type: 6, object: 'tabWebChannel', method: 'deleteLater', args: []}" << unsupported("deleteLater");
    QTest::newRow("deleteLater by index")
        << QStringLiteral("{type: 6, object: 'tabWebChannel', method: %1, args: []}").arg(deleteLater)
        << unsupported(deleteLater);
    QTest::newRow("destroyed by index")
        << QStringLiteral("{type: 6, object: 'tabWebChannel', method: %1, args: [null]}").arg(destroyed)
        << unsupported(destroyed);
    QTest::newRow("notify signal by name")
        << "{type: 6, object: 'tabWebChannel', method: 'clipboardTextChanged', args: []}"
        << unsupported("clipboardTextChanged");
    QTest::newRow("property by name")
        << "{type: 6, object: 'tabWebChannel', method: 'clipboardText', args: ['x']}" << unsupported("clipboardText");
    QTest::newRow("full signature") << "{type: 6, object: 'tabWebChannel', "
                                       "method: 'showFootNote(QJsonValue,QJsonValue)', args: [3, 'x']}"
                                    << unsupported("showFootNote(QJsonValue,QJsonValue)");
    QTest::newRow("too few arguments") << "{type: 6, object: 'tabWebChannel', method: 'showFootNote', args: [3]}"
                                       << unsupported("showFootNote");
    // An index that belongs to the table is turned back into its name for the report, while the
    // deleteLater and destroyed rows get the bare index quoted.
    QTest::newRow("too few arguments by index")
        << QStringLiteral("{type: 6, object: 'tabWebChannel', method: %1, args: [3]}").arg(footnote)
        << unsupported("showFootNote");
    // The method exists in the table, but the object does not: the name alone must not be enough
    // to reach the bridge.
    QTest::newRow("another object") << "{type: 6, object: 'other', method: 'favoriteExportClicked', args: []}"
                                    << unsupported("favoriteExportClicked");
}

void TestPageScriptBridge::callsOutsideTheTableReachNothing()
{
    QFETCH(QString, message);
    QFETCH(QString, error);
    QSignalSpy messages(m_app, &Kestrova::message);
    QSignalSpy exports(m_app, &Kestrova::favoriteExportClicked);
    // Turns null if the bridge is destroyed, which the owning pointer in m_bridge would not
    // notice.
    const QPointer<PageScriptBridge> bridge(m_bridge.get());

    QCOMPARE(send(message), QStringLiteral("null"));
    QCOMPARE(takeConsoleErrors(), QStringList{error});
    // A deleteLater() that got through would only have posted an event. Handling such events now
    // makes the deletion happen here, where the next check sees it, and not in some later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(bridge);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(exports.count(), 0);
}

void TestPageScriptBridge::writesAndConnectionsOutsideTheTableReachNothing()
{
    const QMetaObject &meta = PageScriptBridge::staticMetaObject;
    const int clipboard = meta.indexOfProperty("clipboardText");
    QSignalSpy exports(m_app, &Kestrova::favoriteExportClicked);
    QSignalSpy names(m_bridge.get(), &QObject::objectNameChanged);

    // These go out by channel.send, which adds no id, so none of them has an answer to check. In
    // turn: a write to an inherited property, a write to an object that is not published,
    // connections to three QObject signals, a text for the program's output, and a method call
    // without an id.
    const QStringList messages{
        QStringLiteral("{type: 9, object: 'tabWebChannel', property: %1, value: 'taken'}")
            .arg(meta.indexOfProperty("objectName")),
        QStringLiteral("{type: 9, object: 'other', property: %1, value: 'elsewhere'}").arg(clipboard),
        QStringLiteral("{type: 7, object: 'tabWebChannel', signal: %1}").arg(meta.indexOfSignal("destroyed(QObject*)")),
        QStringLiteral("{type: 7, object: 'tabWebChannel', signal: %1}").arg(meta.indexOfSignal("destroyed()")),
        QStringLiteral("{type: 7, object: 'tabWebChannel', signal: %1}")
            .arg(meta.indexOfSignal("objectNameChanged(QString)")),
        QStringLiteral("{type: 5, data: 'to the program output'}"),
        // A call without an id would go unanswered; it goes nowhere.
        QStringLiteral("{type: 6, object: 'tabWebChannel', method: 'favoriteExportClicked', args: []}"),
    };
    for (const QString &message : messages)
        evaluate(QStringLiteral("channel.send(%1); true").arg(message));
    // The transport keeps the order of a page's messages: once this is answered, those above were handled.
    QCOMPARE(call(QStringLiteral("isExistsFovoritesInOpenedBook"), QString()), QStringLiteral("false"));
    // Nothing changed and nothing was reported: unlike the refused calls in the test before, these
    // messages are dropped without a console error.
    QCOMPARE(m_bridge->objectName(), QString());
    QCOMPARE(names.count(), 0);
    QCOMPARE(exports.count(), 0);
    QCOMPARE(takeConsoleErrors(), QStringList());

    // A change of QObject's own property goes out with the next update of the clipboard text, and is cut away.
    m_bridge->setObjectName(QStringLiteral("renamed"));
    QGuiApplication::clipboard()->setText(QStringLiteral("after the rename"));
    // Waiting for the new clipboard text is what gives the checks below their meaning: once it is
    // there, the update that could have carried the new name has arrived too.
    QTRY_COMPARE(evaluate(QStringLiteral("bridge.clipboardText")).toString(), QStringLiteral("after the rename"));
    m_bridge->setObjectName(QString());
    QCOMPARE(evaluate(QStringLiteral("incoming.some(m => m.indexOf('renamed') >= 0)")).toBool(), false);
    // The page asked above to be connected to objectNameChanged, and the rename has emitted it,
    // yet no message of this type has come.
    QCOMPARE(evaluate(QStringLiteral("incoming.some(m => JSON.parse(m).type === 1)")).toBool(), false);
}

// Uses a second bridge and a second view beside the shared ones, with the same tab. That way it
// also shows that two bridges do not disturb each other.
void TestPageScriptBridge::pagesReachTheBridgeOnlyThroughIt()
{
    // A view whose page opened its channel before the bridge served it: the page found nothing on it.
    PageScriptBridge bridge;
    bridge.setTabStatus(m_tab.get());
    QPointer<QQuickItem> scene = makeScene();
    QVERIFY(scene);
    QVERIFY(loadPage(scene));
    QCOMPARE(evaluate(scene, QStringLiteral("bridge === null")).toBool(), true);

    // Served now: the next document of the view has the bridge, and its calls arrive.
    bridge.serveView(viewOf(scene));
    QVERIFY(loadPage(scene));
    QCOMPARE(evaluate(scene, QStringLiteral("bridge !== null")).toBool(), true);
    QSignalSpy exports(m_app, &Kestrova::favoriteExportClicked);
    // The script is run directly because call() speaks to the shared page and not to this scene.
    evaluate(scene, QStringLiteral("callBridge('late', 'favoriteExportClicked', []); true"));
    QTRY_COMPARE(exports.count(), 1);

    // Given another channel, the engine connects the page to that one, and the bridge takes it from there: the
    // page's handshake is answered once, by the bridge.
    viewOf(scene)->setProperty("webChannel", QVariant::fromValue(new QQmlWebChannel(scene)));
    QVERIFY(loadPage(scene));
    QCOMPARE(evaluate(scene, QStringLiteral("bridge !== null")).toBool(), true);
    // The list of incoming messages starts empty in each document, so this counts the answers to
    // this page only. Two would mean that the new channel had answered beside the bridge.
    QCOMPARE(evaluate(scene, QStringLiteral("incoming.filter(m => JSON.parse(m).type === 10).length")).toInt(), 1);

    // Serving no view cuts the pages of this one off; the view of the other bridge is untouched.
    bridge.serveView(nullptr);
    evaluate(scene, QStringLiteral("callBridge('cut', 'favoriteExportClicked', []); true"));
    QCOMPARE(call(QStringLiteral("favoriteExportClicked"), QString()), QStringLiteral("null"));
    // One export came from 'late' and one from the shared page just now. Had the call 'cut'
    // arrived, there would be three.
    QCOMPARE(exports.count(), 2);
    QCOMPARE(evaluate(scene, QStringLiteral("'cut' in answers")).toBool(), false);
    delete scene.data();
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // The engine's sandbox refuses to run as root; the pages here are the test's own.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine has to be initialised before the application object is created, so this must
    // stay above the lines that set the application up.
    QtWebEngineQuick::initialize();
    kestrova::test::prepareApplication();
    // The application object is given a pointer to the settings, so they are declared first and
    // destroyed after it. The test object comes last for the same reason: it finds the application
    // through Kestrova::instance().
    Settings settings;
    Kestrova kestrova(argc, argv, &settings);
    TestPageScriptBridge test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagescriptbridge.moc"
