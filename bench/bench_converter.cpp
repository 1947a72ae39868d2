// A keystroke on the converter page holding 20,000 pasted characters, from the key going into the window to the
// converted text shown in the result area, on three routes: IAST to Cyrillic (Russian), Cyrillic (Ukrainian) to
// Cyrillic (Russian) and HK to Cyrillic IAST (Russian); beside it ConverterPageStatus::convertText alone on the
// same text.
//
//   bench_converter [runs]      (default 15)
//
// The page is the real one: the program's content view (qrc:/TabItem/ContentView.qml with its page logic) bound
// to a tab in an off-screen window, the converter page served by the program's scheme into the web engine, and
// the conversion reached through the tab's channel as the page's own script calls it on input. The text is a
// few verses of Sanskrit in IAST repeated, turned by convertText into the route's source encoding and cut to
// 20,000 UTF-16 units (never between a letter and its mark), so that every run converts the same text.
//
// Untimed before each run: the source area gets the text back with the caret at its end and the focus, the
// lists get the route, the "ṃ" box is cleared, and two frames later, when the page is next idle, the page's
// marks are armed. Timed: a letter of the source script pressed into the window through Qt Test (and released),
// until the frame after the page's script set the result area is painted, marked as a requestAnimationFrame
// callback and a message posted from it. This engine lays the page out at the start of a frame, before its
// animation callbacks, so the callback comes after the result area's layout and the message after the frame's
// paint on the engine's main thread; its raster and the window's own frame come later (the window's first frame
// swapped after it is reported beside).
// The page notes with its own clock (performance.timeOrigin + performance.now(), read against this process's
// system clock by the tightest of a few script round trips) when the key reached it, when the engine's edit of
// the source area began and ended (beforeinput, input), when its script called the channel and when the answer
// came back, when the frame showing the typed letter and the result area's frame ran their animation callbacks
// and were painted; the page tells this process it is done by a console line, so that nothing asks it questions
// while it works. Each run's result is checked against convertText's and the source against the text with the
// letter typed at its end.
//
// Medians of `runs` runs per route after one unmeasured run. Beside them: convertText alone on this thread; the
// same channel call with the same text from the page with source and target equal, which the converter answers
// with the text unchanged (the channel's round trip for this much text without a conversion); the result area's
// style and layout alone, forced by reading its scroll height right after setting the result by script; and the
// same keystroke with 20 units pasted, what the page and the engine take whatever the text. For a missed goal
// the report lists where the time goes, step by step. The exit code is 0 when every goal is met.

#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "pages/UrlCreator.h"
#include "tabs/ConverterPageStatus.h"
#include "tabs/TabStatus.h"

#include "BenchCommon.h"
#include "BenchFavorites.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace kestrova::bench;
using Encoding = ConverterPageStatus::EncodeType;

constexpr qsizetype g_length = 20000;
constexpr double g_goalMs = 50;
constexpr int g_waitLimitMs = 60000;
const QString g_email = QStringLiteral("reader@example.org");
// The page's console lines that tell this process where the page is.
const QString g_marker = QStringLiteral("kestrova-bench ");

QString ms(double value)
{
    return value < 0 ? QStringLiteral("-") : kestrova::bench::ms(value, 2);
}

// Milliseconds since the epoch by the system clock, which the page's clock is read against.
double epochMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count())
           / 1000.0;
}

// Runs the event loop until `done`, or the limit; whether it came.
bool waitUntil(const std::function<bool()> &done, int limitMs = g_waitLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// ---- the text ----------------------------------------------------------------------------------------------

// Verses of the Bhagavad-gītā and the Īśopaniṣad in IAST, each with its reference, as a reader pastes them.
const char16_t *const g_verses[] = {
    u"Bhagavad-gītā 1.1\n"
    u"dharma-kṣetre kuru-kṣetre\nsamavetā yuyutsavaḥ\nmāmakāḥ pāṇḍavāś caiva\nkim akurvata sañjaya",
    u"Bhagavad-gītā 2.7\n"
    u"kārpaṇya-doṣopahata-svabhāvaḥ\npṛcchāmi tvāṁ dharma-sammūḍha-cetāḥ\n"
    u"yac chreyaḥ syān niścitaṁ brūhi tan me\nśiṣyas te 'haṁ śādhi māṁ tvāṁ prapannam",
    u"Bhagavad-gītā 2.13\n"
    u"dehino 'smin yathā dehe\nkaumāraṁ yauvanaṁ jarā\ntathā dehāntara-prāptir\ndhīras tatra na muhyati",
    u"Bhagavad-gītā 2.20\n"
    u"na jāyate mriyate vā kadācin\nnāyaṁ bhūtvā bhavitā vā na bhūyaḥ\n"
    u"ajo nityaḥ śāśvato 'yaṁ purāṇo\nna hanyate hanyamāne śarīre",
    u"Bhagavad-gītā 2.22\n"
    u"vāsāṁsi jīrṇāni yathā vihāya\nnavāni gṛhṇāti naro 'parāṇi\n"
    u"tathā śarīrāṇi vihāya jīrṇāny\nanyāni saṁyāti navāni dehī",
    u"Bhagavad-gītā 2.47\n"
    u"karmaṇy evādhikāras te\nmā phaleṣu kadācana\nmā karma-phala-hetur bhūr\nmā te saṅgo 'stv akarmaṇi",
    u"Bhagavad-gītā 4.7\n"
    u"yadā yadā hi dharmasya\nglānir bhavati bhārata\nabhyutthānam adharmasya\ntadātmānaṁ sṛjāmy aham",
    u"Bhagavad-gītā 4.8\n"
    u"paritrāṇāya sādhūnāṁ\nvināśāya ca duṣkṛtām\ndharma-saṁsthāpanārthāya\nsambhavāmi yuge yuge",
    u"Bhagavad-gītā 9.34\n"
    u"man-manā bhava mad-bhakto\nmad-yājī māṁ namaskuru\nmām evaiṣyasi yuktvaivam\nātmānaṁ mat-parāyaṇaḥ",
    u"Bhagavad-gītā 18.66\n"
    u"sarva-dharmān parityajya\nmām ekaṁ śaraṇaṁ vraja\nahaṁ tvāṁ sarva-pāpebhyo\nmokṣayiṣyāmi mā śucaḥ",
    u"Īśopaniṣad, invocation\n"
    u"oṁ pūrṇam adaḥ pūrṇam idaṁ\npūrṇāt pūrṇam udacyate\npūrṇasya pūrṇam ādāya\npūrṇam evāvaśiṣyate",
    u"Īśopaniṣad 1\n"
    u"īśāvāsyam idaṁ sarvaṁ\nyat kiñca jagatyāṁ jagat\ntena tyaktena bhuñjīthā\nmā gṛdhaḥ kasya svid dhanam",
};

// The verses in turn, a blank line between them, until the text holds `atLeast` units.
QString iastSample(qsizetype atLeast)
{
    QString text;
    for (std::size_t v = 0; text.size() < atLeast; ++v) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QString::fromUtf16(g_verses[v % std::size(g_verses)]);
    }
    return text;
}

// The first `length` units, fewer where the cut would leave a mark without its letter or half a pair.
QString cut(const QString &text, qsizetype length)
{
    qsizetype end = std::min(length, text.size());
    while (end > 0 && end < text.size() && (text[end].isMark() || text[end].isLowSurrogate()))
        --end;
    return text.left(end);
}

// ---- the routes --------------------------------------------------------------------------------------------

struct Route
{
    QString name;
    Encoding source;
    Encoding target;
    // A letter of the source script, typed at the end of the text.
    QChar letter;
};

const std::vector<Route> &routes()
{
    static const std::vector<Route> all{
        {QStringLiteral("IAST -> Cyrillic (Russian)"), ConverterPageStatus::IAST, ConverterPageStatus::CyrillicRussian,
         QChar(u'a')},
        {QStringLiteral("Cyrillic (Ukrainian) -> Cyrillic (Russian)"), ConverterPageStatus::CyrillicUkrainian,
         ConverterPageStatus::CyrillicRussian, QChar(u'а')},
        {QStringLiteral("HK -> Cyrillic IAST (Russian)"), ConverterPageStatus::HK,
         ConverterPageStatus::CyrillicIASTRussian, QChar(u'a')},
    };
    return all;
}

// ---- what the page tells this process ----------------------------------------------------------------------

// The page's console lines of this benchmark, each counted with the time it came; every other message goes on
// to the warning log.
struct PageLines
{
    static inline QtMessageHandler s_next = nullptr;
    static inline std::map<QString, int> s_count;
    static inline std::map<QString, double> s_at;

    static void install() { s_next = qInstallMessageHandler(&onMessage); }

    static int count(const QString &line) { return s_count[line]; }
    static double at(const QString &line) { return s_at[line]; }

private:
    static void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const qsizetype at = message.indexOf(g_marker);
        if (at >= 0) {
            const QString line = message.mid(at + g_marker.size()).trimmed();
            s_at[line] = epochMs();
            ++s_count[line];
            return;
        }
        if (s_next)
            s_next(type, context, message);
    }
};

// The times this process saw a script's answer come and the window swap a frame; the window may swap on its
// render thread.
class Clocked : public QObject
{
    Q_OBJECT

public:
    double answeredAt = -1;

    void clearFrames()
    {
        const std::lock_guard lock(m_mutex);
        m_frames.clear();
    }

    // The first frame swapped at or after `at`, -1 for none yet.
    double frameFrom(double at)
    {
        const std::lock_guard lock(m_mutex);
        for (const double swapped : m_frames) {
            if (swapped >= at)
                return swapped;
        }
        return -1;
    }

public slots:
    void answered() { answeredAt = epochMs(); }
    void frameSwapped()
    {
        const double at = epochMs();
        const std::lock_guard lock(m_mutex);
        m_frames.push_back(at);
    }

private:
    std::mutex m_mutex;
    std::vector<double> m_frames;
};

// ---- the page ----------------------------------------------------------------------------------------------

// The tab item of the program reduced to what its page needs: the content view with its page logic, bound to
// a tab as TabItem.qml binds them, and a way to ask the page a question.
const QByteArray g_scene = R"QML(
import QtQuick
import Kestrova 1.0
import "qrc:/TabItem"

Item {
    id: tabItem
    width: 1248
    height: 702

    property alias tabStatus: tabStatus
    property alias contentView: contentView
    readonly property Item webView: contentView.webView
    readonly property int activeScriptCount: contentView.activeScriptCount

    function runScript(script, callback) {
        contentView.runScript(script, callback)
    }

    function openUrl(address) {
        contentView.openUrl(address)
    }

    // A script's answer, kept; answerCount counts the answers.
    property var lastAnswer
    property int answerCount: 0

    function evaluate(script) {
        webView.runJavaScript(script, function(result) {
            lastAnswer = result
            ++answerCount
        })
    }

    TabStatus {
        id: tabStatus
        tabItem: tabItem
        language: KestrovaConstants.Russian
        pageLoading: contentView.webView ? contentView.webView.loading : false
        url: contentView.webView ? contentView.webView.url : ""
        pageLogic: contentView.pageLogic
        pageStatus: contentView.pageLogic ? contentView.pageLogic.status : null
    }

    ContentView {
        id: contentView
        tabItem: tabItem
        tabStatus: tabStatus
        anchors.fill: parent
    }
}
)QML";

// The page's marks, set up once a document: the key, the input event, the channel call and its answer, the
// result area set and the frame after it, noted only while armed; the channel's own call kept for the run
// without a conversion. The page's functions and elements are wrapped, not changed.
const QString g_instrumentScript = QStringLiteral(R"JS(
(function() {
    if (window.benchMarks)
        return true;
    var source = document.getElementById('textSource');
    var result = document.getElementById('textResult');
    if (!source || !result || !g_tabWebChannel || typeof g_tabWebChannel.convertText !== 'function')
        return false;
    var now = function() { return performance.timeOrigin + performance.now(); };
    var marks = window.benchMarks = { armed: false, calls: 0 };
    document.addEventListener('keydown', function() {
        if (marks.armed && !marks.key)
            marks.key = now();
    }, true);
    document.addEventListener('beforeinput', function() {
        if (marks.armed && !marks.beforeinput)
            marks.beforeinput = now();
    }, true);
    // The frame that shows the letter in the source area; the edit asks for that frame anyway.
    document.addEventListener('input', function() {
        if (!marks.armed || marks.input)
            return;
        marks.input = now();
        requestAnimationFrame(function() {
            marks.editFrame = now();
            var channel = new MessageChannel();
            channel.port1.onmessage = function() {
                marks.editPainted = now();
            };
            channel.port2.postMessage(0);
        });
    }, true);
    var convert = g_tabWebChannel.convertText;
    window.benchConvert = convert;
    g_tabWebChannel.convertText = function() {
        var args = Array.prototype.slice.call(arguments);
        var counted = marks.armed;
        if (counted) {
            ++marks.calls;
            if (!marks.call)
                marks.call = now();
            var callback = args[args.length - 1];
            if (typeof callback === 'function') {
                args[args.length - 1] = function(answer) {
                    if (!marks.answer)
                        marks.answer = now();
                    return callback(answer);
                };
            }
        }
        var returned = convert.apply(this, args);
        if (counted && !marks.sent)
            marks.sent = now();
        return returned;
    };
    var value = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
    Object.defineProperty(result, 'value', {
        configurable: true,
        get: function() { return value.get.call(this); },
        set: function(text) {
            value.set.call(this, text);
            if (!marks.armed || marks.set)
                return;
            marks.set = now();
            requestAnimationFrame(function() {
                marks.frame = now();
                var channel = new MessageChannel();
                channel.port1.onmessage = function() {
                    marks.painted = now();
                    marks.armed = false;
                    console.log('kestrova-bench shown');
                };
                channel.port2.postMessage(0);
            });
        }
    });
    return true;
})()
)JS");

// The run's starting point: the text back in the source area with the caret at its end and the focus, the lists
// on the route, the box cleared, the result area emptied; armed two frames later, once the text put back is
// laid out, when the page is next idle.
const QString g_armScript = QStringLiteral(R"JS(
(function() {
    var marks = window.benchMarks;
    var source = document.getElementById('textSource');
    marks.armed = false;
    document.getElementById('comboBoxSource').value = %1;
    document.getElementById('comboBoxTarget').value = %2;
    document.getElementById('checkBoxUseM').checked = false;
    source.value = window.benchText;
    document.getElementById('textResult').value = '';
    source.focus();
    source.setSelectionRange(source.value.length, source.value.length);
    var names = ['key', 'beforeinput', 'input', 'editFrame', 'editPainted', 'call', 'sent', 'answer', 'set', 'frame',
                 'painted'];
    names.forEach(function(name) {
        marks[name] = 0;
    });
    marks.calls = 0;
    requestAnimationFrame(function() {
        requestAnimationFrame(function() {
            // Behind the idle work queued so far (the engine collecting what putting the text back left), so that
            // the key does not wait for it.
            requestIdleCallback(function() {
                marks.armed = true;
                console.log('kestrova-bench armed');
            }, { timeout: 1000 });
        });
    });
    return true;
})()
)JS");

// What the run left: the marks, and whether the areas hold what they should.
const QString g_checkScript = QStringLiteral(R"JS(
JSON.stringify({
    marks: window.benchMarks,
    result: document.getElementById('textResult').value === window.benchExpected,
    source: document.getElementById('textSource').value === window.benchText + %1,
    resultLength: document.getElementById('textResult').value.length,
    focused: document.activeElement ? document.activeElement.id : ''
})
)JS");

// The channel's call with source and target equal, which the converter answers with the text unchanged.
const QString g_echoScript = QStringLiteral(R"JS(
(function() {
    var started = performance.now();
    window.benchEcho = -1;
    window.benchConvert(window.benchText + %1, %2, %2, false, function(answer) {
        window.benchEcho = performance.now() - started;
        window.benchEchoLength = answer ? answer.length : -1;
        console.log('kestrova-bench echo');
    });
    return true;
})()
)JS");

// The result area's style and layout alone: emptied and laid out, then set to the expected result without the
// marks and laid out again, forced by reading its scroll height; [set, layout] in ms.
const QString g_layoutScript = QStringLiteral(R"JS(
(function() {
    var result = document.getElementById('textResult');
    var value = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value');
    value.set.call(result, '');
    void result.scrollHeight;
    var started = performance.now();
    value.set.call(result, window.benchExpected);
    var set = performance.now();
    void result.scrollHeight;
    return JSON.stringify([set - started, performance.now() - set]);
})()
)JS");

class RealPage
{
public:
    bool make(QString &failure)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1248, 702);
        m_window->show();
        if (!waitUntil([&] { return m_window->isExposed(); }, 10000)) {
            failure = QStringLiteral("the window was not shown");
            return false;
        }
        m_window->requestActivate();
        waitUntil([&] { return m_window->isActive(); }, 5000);
        QQmlComponent component(&m_engine);
        component.setData(g_scene, QUrl(QStringLiteral("qrc:/converterbench/Tab.qml")));
        m_root = qobject_cast<QQuickItem *>(component.create());
        if (!m_root) {
            failure = QStringLiteral("the tab did not load: %1").arg(component.errorString());
            return false;
        }
        m_root->setParentItem(m_window->contentItem());
        m_tab = m_root->property("tabStatus").value<TabStatus *>();
        if (!m_tab) {
            failure = QStringLiteral("the tab has no TabStatus");
            return false;
        }
        QObject::connect(m_root, SIGNAL(answerCountChanged()), &m_clocked, SLOT(answered()));
        QObject::connect(m_window.get(), SIGNAL(frameSwapped()), &m_clocked, SLOT(frameSwapped()),
                         Qt::DirectConnection);
        return true;
    }

    ~RealPage()
    {
        delete m_root.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_window.reset();
    }

    TabStatus *tab() const { return m_tab; }
    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *webView() const { return m_root ? m_root->property("webView").value<QQuickItem *>() : nullptr; }
    Clocked &clocked() { return m_clocked; }

    // The script's answer in the page; invalid when none came.
    QVariant evaluate(const QString &script)
    {
        const int before = m_root->property("answerCount").toInt();
        QMetaObject::invokeMethod(m_root, "evaluate", Q_ARG(QVariant, script));
        if (!waitUntil([&] { return m_root->property("answerCount").toInt() > before; }, 10000))
            return QVariant();
        return m_root->property("lastAnswer");
    }

    // The converter page shown in the tab with its channel open and its marks set up; the reason when not.
    QString openConverter()
    {
        m_tab->openConverter();
        if (!waitUntil([&] { return m_tab->pageType() == UrlCreator::Converter && !m_tab->pageLoading(); }))
            return QStringLiteral("the converter page did not load");
        QQuickItem *view = webView();
        if (!view || !waitUntil([&] { return view->isVisible(); }, 10000))
            return QStringLiteral("the content view did not show the page");
        const QString ready = QStringLiteral(
            "document.querySelector('div.invisible') === null && typeof g_tabWebChannel === 'object' "
            "&& g_tabWebChannel !== null && document.getElementById('textSource') !== null");
        if (!waitUntil([&] { return evaluate(ready).toBool(); }, 10000))
            return QStringLiteral("the page's channel did not open");
        if (!evaluate(g_instrumentScript).toBool())
            return QStringLiteral("the page's marks could not be set up");
        // Keys go to the item with the window's focus, and in it to the focused element.
        view->forceActiveFocus();
        if (!waitUntil([&] { return view->hasActiveFocus(); }, 5000))
            return QStringLiteral("the page view did not take the focus");
        return QString();
    }

    // How far the page's clock is ahead of this process's, from the tightest of a few script round trips: the
    // page read its clock between the call and the answer. Its uncertainty in `spread`.
    double clockOffset(double &spread)
    {
        double lower = -std::numeric_limits<double>::infinity();
        double upper = std::numeric_limits<double>::infinity();
        double tightest = std::numeric_limits<double>::infinity();
        double tightestOffset = 0;
        for (int i = 0; i < 25; ++i) {
            const double asked = epochMs();
            const QVariant answer = evaluate(QStringLiteral("performance.timeOrigin + performance.now()"));
            const double answered = m_clocked.answeredAt;
            if (!answer.isValid())
                continue;
            const double page = answer.toDouble();
            lower = std::max(lower, page - answered);
            upper = std::min(upper, page - asked);
            if (answered - asked < tightest) {
                tightest = answered - asked;
                tightestOffset = page - (asked + answered) / 2;
            }
        }
        // Clocks that drift leave no common window: the single tightest trip stands then.
        if (lower > upper) {
            spread = tightest / 2;
            return tightestOffset;
        }
        spread = (upper - lower) / 2;
        return (upper + lower) / 2;
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QPointer<TabStatus> m_tab;
    Clocked m_clocked;
};

// ---- one route ---------------------------------------------------------------------------------------------

// One keystroke's times in ms from the key pressed, by the page's clock read against this process's; -1 where a
// mark is missing.
struct Run
{
    double keyIn = -1;       // the page's keydown handler
    double beforeInput = -1; // the edit of the source area about to begin
    double input = -1;       // the input event: the edit done
    double editFrame = -1;   // the frame showing the letter in the source area ran its animation callbacks
    double editPainted = -1; // that frame painted on the engine's main thread
    double call = -1;        // the page's script called the channel
    double sent = -1;        // the call handed to the channel
    double answer = -1;      // the answer came back to the page
    double set = -1;         // the result area set
    double frame = -1;       // the frame after it ran its animation callbacks, its style and layout done
    double shown = -1;       // that frame painted on the engine's main thread
    double heard = -1;       // this process heard of it
    double windowFrame = -1; // the window's first frame swapped after it
    double windowEditFrame = -1; // the window's first frame swapped after the frame showing the letter
    double pressCall = -1;   // the key press call itself, here
};

double of(const std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run &run : runs) {
        if (run.*field >= 0)
            values.push_back(run.*field);
    }
    return median(values);
}

// The median of the span from one mark to a later one, over the runs that have both.
double span(const std::vector<Run> &runs, double Run::*from, double Run::*to)
{
    std::vector<double> values;
    for (const Run &run : runs) {
        if (run.*from >= 0 && run.*to >= 0)
            values.push_back(run.*to - run.*from);
    }
    return median(values);
}

struct Outcome
{
    Route route;
    qsizetype length = 0;
    qsizetype resultLength = 0;
    double bare = -1;
    double bareMin = -1;
    double echo = -1;
    // The result area's style and layout alone, and the set before it.
    double layout = -1;
    double layoutSet = -1;
    std::vector<Run> runs;
    double shown = -1;
    double shownMin = -1;
    double shownMax = -1;
    // The same keystroke with a few units pasted: what the page and the engine take whatever the text.
    std::vector<Run> shortRuns;
    QString failure;

    bool met() const { return failure.isEmpty() && shown >= 0 && shown <= g_goalMs; }
};

constexpr qsizetype g_shortLength = 20;

// `runs` keystrokes after one unmeasured on the page holding `text`, each checked against `expected`, into
// `out`; the failure when a run went wrong.
QString keystrokes(RealPage &page, const Route &route, const QString &text, const QString &expected, int runs,
                   double offset, std::vector<Run> &out)
{
    if (!page.evaluate(QStringLiteral("window.benchText = %1; window.benchExpected = %2; true")
                           .arg(jsString(text), jsString(expected)))
             .toBool())
        return QStringLiteral("the text could not be put in the page");
    const QString arm = g_armScript.arg(jsString(QString::number(int(route.source))),
                                        jsString(QString::number(int(route.target))));
    const QString check = g_checkScript.arg(jsString(QString(route.letter)));
    const Qt::Key key = Qt::Key(route.letter.toUpper().unicode());
    QQuickWindow *window = page.window();
    const QString armed = QStringLiteral("armed");
    const QString shown = QStringLiteral("shown");

    for (int i = -1; i < runs; ++i) {
        const int armedBefore = PageLines::count(armed);
        if (!page.evaluate(arm).toBool() || !waitUntil([&] { return PageLines::count(armed) > armedBefore; }))
            return QStringLiteral("the page could not be made ready for a run");
        const int shownBefore = PageLines::count(shown);
        page.clocked().clearFrames();
        Run run;
        // In the page's clock.
        const double pressed = epochMs() + offset;
        QTest::sendKeyEvent(QTest::Press, window, key, QString(route.letter), Qt::NoModifier);
        run.pressCall = epochMs() + offset - pressed;
        QTest::sendKeyEvent(QTest::Release, window, key, QString(route.letter), Qt::NoModifier);
        const bool came = waitUntil([&] { return PageLines::count(shown) > shownBefore; }, 20000);
        const QJsonObject left = QJsonDocument::fromJson(page.evaluate(check).toString().toUtf8()).object();
        const QJsonObject marks = left.value(QStringLiteral("marks")).toObject();
        if (!came) {
            return QStringLiteral("the result was not shown after the key (the page's marks: %1)")
                .arg(QString::fromUtf8(QJsonDocument(marks).toJson(QJsonDocument::Compact)));
        }
        run.heard = PageLines::at(shown) + offset - pressed;
        if (!left.value(QStringLiteral("result")).toBool() || !left.value(QStringLiteral("source")).toBool()) {
            return QStringLiteral("the page shows another text than convertText's (result %1, %2 units; source "
                                  "with the letter %3; focus on \"%4\")")
                .arg(left.value(QStringLiteral("result")).toBool() ? QStringLiteral("equal")
                                                                    : QStringLiteral("differs"))
                .arg(left.value(QStringLiteral("resultLength")).toInt())
                .arg(left.value(QStringLiteral("source")).toBool() ? QStringLiteral("equal")
                                                                    : QStringLiteral("differs"),
                     left.value(QStringLiteral("focused")).toString());
        }
        if (marks.value(QStringLiteral("calls")).toInt() != 1) {
            return QStringLiteral("the key made %1 channel calls, not one")
                .arg(marks.value(QStringLiteral("calls")).toInt());
        }
        const auto mark = [&](const char *name) {
            const double at = marks.value(QLatin1String(name)).toDouble();
            return at > 0 ? at - pressed : -1;
        };
        run.keyIn = mark("key");
        run.beforeInput = mark("beforeinput");
        run.input = mark("input");
        run.editFrame = mark("editFrame");
        run.editPainted = mark("editPainted");
        run.call = mark("call");
        run.sent = mark("sent");
        run.answer = mark("answer");
        run.set = mark("set");
        run.frame = mark("frame");
        run.shown = mark("painted");
        // The window's frames come after the engine's; a window that swaps none in a while has none to report.
        const double after = pressed + run.shown - offset;
        if (waitUntil([&] { return page.clocked().frameFrom(after) >= 0; }, 1000))
            run.windowFrame = page.clocked().frameFrom(after) + offset - pressed;
        if (run.editPainted >= 0) {
            const double letter = page.clocked().frameFrom(pressed + run.editPainted - offset);
            run.windowEditFrame = letter < 0 ? -1 : letter + offset - pressed;
        }
        if (i >= 0)
            out.push_back(run);
    }
    return QString();
}

Outcome measure(RealPage &page, const ConverterPageStatus &converter, const Route &route, int runs, double offset)
{
    Outcome out;
    out.route = route;
    const QString iast = iastSample(g_length * 3 / 2);
    const QString text =
        cut(route.source == ConverterPageStatus::IAST ? iast : converter.convertText(iast, ConverterPageStatus::IAST,
                                                                                      route.source, false),
            g_length);
    const QString typed = text + route.letter;
    out.length = text.size();

    // convertText alone, on this thread, on what the page converts after the key.
    std::vector<double> bare;
    QString expected;
    for (int i = -1; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        expected = converter.convertText(typed, route.source, route.target, false);
        if (i >= 0)
            bare.push_back(elapsedMs(clock));
    }
    out.bare = median(bare);
    out.bareMin = *std::min_element(bare.begin(), bare.end());
    out.resultLength = expected.size();

    out.failure = keystrokes(page, route, text, expected, runs, offset, out.runs);
    if (!out.failure.isEmpty())
        return out;
    std::vector<double> shownTimes;
    for (const Run &run : out.runs)
        shownTimes.push_back(run.shown);
    out.shown = median(shownTimes);
    out.shownMin = *std::min_element(shownTimes.begin(), shownTimes.end());
    out.shownMax = *std::max_element(shownTimes.begin(), shownTimes.end());

    // The channel alone: the same call with the text unchanged.
    std::vector<double> echoes;
    const QString echo =
        g_echoScript.arg(jsString(QString(route.letter)), jsString(QString::number(int(route.source))));
    const QString echoed = QStringLiteral("echo");
    for (int i = -1; i < runs; ++i) {
        const int before = PageLines::count(echoed);
        if (!page.evaluate(echo).toBool() || !waitUntil([&] { return PageLines::count(echoed) > before; })) {
            out.failure = QStringLiteral("the channel call without a conversion did not come back");
            return out;
        }
        const double took = page.evaluate(QStringLiteral("window.benchEchoLength === %1 ? window.benchEcho : -1")
                                              .arg(typed.size()))
                                .toDouble();
        if (i >= 0 && took >= 0)
            echoes.push_back(took);
    }
    out.echo = median(echoes);

    std::vector<double> layouts;
    std::vector<double> sets;
    for (int i = -1; i < runs; ++i) {
        const QJsonArray took = QJsonDocument::fromJson(page.evaluate(g_layoutScript).toString().toUtf8()).array();
        if (i >= 0 && took.size() == 2) {
            sets.push_back(took.at(0).toDouble());
            layouts.push_back(took.at(1).toDouble());
        }
    }
    out.layoutSet = median(sets);
    out.layout = median(layouts);

    const QString few = cut(text, g_shortLength);
    out.failure = keystrokes(page, route, few,
                             converter.convertText(few + route.letter, route.source, route.target, false), runs,
                             offset, out.shortRuns);
    if (!out.failure.isEmpty())
        out.failure = QStringLiteral("with %1 units pasted: %2").arg(g_shortLength).arg(out.failure);
    return out;
}

void report(const Outcome &out, Verdicts &verdicts)
{
    say(QString());
    say(QStringLiteral("%1: %2 units pasted, \"%3\" typed at the end; the result %4 units")
            .arg(out.route.name)
            .arg(out.length)
            .arg(QString(out.route.letter))
            .arg(out.resultLength));
    say(QStringLiteral("  convertText alone on this thread: %1 (min %2)").arg(ms(out.bare), ms(out.bareMin)));
    if (!out.failure.isEmpty()) {
        say(QStringLiteral("  FAILED: %1").arg(out.failure));
        verdicts.check(false, QStringLiteral("%1: keystroke to result shown: %2").arg(out.route.name, out.failure));
        return;
    }
    const std::vector<Run> &runs = out.runs;
    say(QStringLiteral("  keystroke to result shown: %1 (min %2, max %3; goal %4, %5); the same keystroke with %6 "
                       "units pasted %7")
            .arg(ms(out.shown), ms(out.shownMin), ms(out.shownMax), ms(g_goalMs),
                 out.met() ? QStringLiteral("met") : QStringLiteral("MISSED"))
            .arg(g_shortLength)
            .arg(ms(of(out.shortRuns, &Run::shown))));
    say(QStringLiteral("  from the key pressed, by the page's clock (medians): keydown in the page %1, the edit of the "
                       "source area begun %2 and done (input event) %3, the channel called %4 (handed over %5), the "
                       "frame showing the letter at its animation callbacks %6 and painted %7, the answer back %8, "
                       "the result area set %9")
            .arg(ms(of(runs, &Run::keyIn)), ms(of(runs, &Run::beforeInput)), ms(of(runs, &Run::input)),
                 ms(of(runs, &Run::call)), ms(of(runs, &Run::sent)), ms(of(runs, &Run::editFrame)),
                 ms(of(runs, &Run::editPainted)), ms(of(runs, &Run::answer)), ms(of(runs, &Run::set))));
    say(QStringLiteral("    its frame at its animation callbacks (laid out) %1 and painted %2; this process heard of "
                       "it at %3; the window's first frames "
                       "swapped after the letter's frame at %4 and after the result's at %5; the key press call here "
                       "took %6")
            .arg(ms(of(runs, &Run::frame)), ms(of(runs, &Run::shown)), ms(of(runs, &Run::heard)),
                 ms(of(runs, &Run::windowEditFrame)), ms(of(runs, &Run::windowFrame)),
                 ms(of(runs, &Run::pressCall))));
    const double roundTrip = span(runs, &Run::call, &Run::answer);
    say(QStringLiteral("  the channel's round trip with the conversion %1, beside it convertText alone %2 and the same "
                       "call with the text unchanged %3; from the result area set to its frame's animation callbacks "
                       "%4, beside it the area's style and layout alone %5 (the set before it %6)")
            .arg(ms(roundTrip), ms(out.bare), ms(out.echo), ms(span(runs, &Run::set, &Run::frame)), ms(out.layout),
                 ms(out.layoutSet)));
    // Consecutive, so that they add up to the whole; the conversion inside the round trip is taken as
    // convertText alone and the rest of the round trip as the channel.
    std::vector<std::pair<double, QString>> shares{
        {of(runs, &Run::beforeInput), QStringLiteral("the key to the page and its key events")},
        {span(runs, &Run::beforeInput, &Run::input),
         QStringLiteral("the engine's edit of the source area (beforeinput to input)")},
        {span(runs, &Run::input, &Run::call), QStringLiteral("the page's script up to the channel call")},
        {out.bare, QStringLiteral("convertText itself")},
        {roundTrip - out.bare, QStringLiteral("the channel around it (the text both ways)")},
        {span(runs, &Run::answer, &Run::set), QStringLiteral("the answer into the result area")},
        {span(runs, &Run::set, &Run::frame),
         QStringLiteral("the page's DOM update: the frame after the set up to its animation callbacks, mostly the "
                        "result area's style and layout (alone %1)")
             .arg(ms(out.layout))},
        {span(runs, &Run::frame, &Run::shown),
         QStringLiteral("the page's DOM update: the rest of that frame (prepaint, paint, commit)")},
    };
    if (!out.met()) {
        std::stable_sort(shares.begin(), shares.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        say(QStringLiteral("  where the time goes:"));
        for (const auto &[time, what] : shares)
            say(QStringLiteral("    %1 %2 (%3 %)").arg(ms(time), 9).arg(what).arg(fixed(100 * time / out.shown, 0)));
    }
    verdicts.check(out.met(), QStringLiteral("%1: keystroke to result shown %2 (goal %3; convertText alone %4)")
                                  .arg(out.route.name, ms(out.shown), ms(g_goalMs), ms(out.bare)));
}

void table(const std::vector<Outcome> &outcomes)
{
    say(QString());
    const QStringList heads{QStringLiteral("goal"),    QStringLiteral("shown"),   QStringLiteral("20 units"),
                            QStringLiteral("convert"), QStringLiteral("channel"), QStringLiteral("unchanged"),
                            QStringLiteral("edit"),    QStringLiteral("to frame"), QStringLiteral("layout"),
                            QStringLiteral("paint")};
    QString head = QStringLiteral("%1").arg(QStringLiteral("route"), -44);
    for (const QString &name : heads)
        head += QStringLiteral(" %1").arg(name, 10);
    say(head + QStringLiteral(" verdict"));
    for (const Outcome &out : outcomes) {
        const std::vector<double> figures{g_goalMs,
                                          out.shown,
                                          of(out.shortRuns, &Run::shown),
                                          out.bare,
                                          span(out.runs, &Run::call, &Run::answer),
                                          out.echo,
                                          span(out.runs, &Run::beforeInput, &Run::input),
                                          span(out.runs, &Run::set, &Run::frame),
                                          out.layout,
                                          span(out.runs, &Run::frame, &Run::shown)};
        QString line = QStringLiteral("%1").arg(out.route.name, -44);
        for (const double figure : figures)
            line += QStringLiteral(" %1").arg(ms(figure), 10);
        say(line + (out.met() ? QStringLiteral(" met") : QStringLiteral(" missed")));
    }
    say(QStringLiteral("shown: keystroke to the result's frame painted (median); 20 units: the same with 20 units "
                       "pasted; convert: convertText alone; channel: the page's call to its answer, the conversion "
                       "included; unchanged: the same call with the text unchanged; edit: the engine's edit of the "
                       "source area (beforeinput to input); to frame: the result area set to its frame's animation "
                       "callbacks, which this engine runs after the frame's style and layout; layout: the result "
                       "area's style and layout alone, forced by a script; paint: the rest of that frame"));
}

} // namespace

int main(int argc, char **argv)
{
    usePrivateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The engine's sandbox refuses to run as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ProgramEntry::prepareProcess();
    Settings settings;
    settings.setValue(QStringLiteral("Locations/Data"), qEnvironmentVariable("HOME") + QStringLiteral("/data"));
    // The one-time migrations are behind this installation: they would mark the empty library for a reload.
    settings.setValue(QStringLiteral("RELOADBOOKS"), 22);
    settings.setValue(QStringLiteral("REINDEX"), 14);
    settings.setValue(QStringLiteral("UPDATEBOOKS"), 3);
    ProgramEntry::prepareGraphics(settings);
    Kestrova app(argc, argv, &settings);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    WarningLog::install([](const QString &message) { return message.left(60); });
    PageLines::install();

    const QStringList arguments = QCoreApplication::arguments();
    const int runs = std::max(1, arguments.value(1, QStringLiteral("15")).toInt());

    // The converter needs no books: an empty library of an account, as after a first sign-in.
    try {
        app.locationInfo()->selectLegacyAccountLibrary(g_email);
        app.init(std::this_thread::get_id());
    } catch (const std::exception &e) {
        say(QStringLiteral("FAILED: the runtime did not start: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    ProgramEntry::registerQmlTypes(app);

    RealPage page;
    QString failure;
    if (page.make(failure))
        failure = page.openConverter();
    if (!failure.isEmpty()) {
        say(QStringLiteral("FAILED: %1").arg(failure));
        WarningLog::report(QStringLiteral("while the page was opened"));
        return 1;
    }
    double spread = 0;
    const double offset = page.clockOffset(spread);

    say(QStringLiteral("bench_converter: a keystroke on the converter page of the program's content view in an "
                       "off-screen window (the engine drawing in software), %1 units of Sanskrit verse pasted; "
                       "medians of %2 runs after one unmeasured run per route; the page's clock read against this "
                       "process's to within %3; %4 logical processors; load average %5")
            .arg(g_length)
            .arg(runs)
            .arg(ms(spread))
            .arg(QThread::idealThreadCount())
            .arg(loadAverage()));
    WarningLog::report(QStringLiteral("while the page was opened"));

    const ConverterPageStatus converter;
    std::vector<Outcome> outcomes;
    Verdicts verdicts;
    for (const Route &route : routes()) {
        outcomes.push_back(measure(page, converter, route, runs, offset));
        report(outcomes.back(), verdicts);
        WarningLog::report(QStringLiteral("on this route"));
    }
    table(outcomes);
    verdicts.report();
    say(QStringLiteral("load average at the end %1").arg(loadAverage()));
    return verdicts.missed.isEmpty() ? 0 : 1;
}

#include "bench_converter.moc"
