#include "ProgramSession.h"

#include "common/ViewPicture.h"

#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchSettings.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/TabStatus.h"
#include "update/DatabaseUpdater.h"

#include "SampleLibrary.h"

#include <QDir>
#include <QImage>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>

namespace kestrova::test {

// runJavaScript hands its result to a JavaScript callback, so the call is made from a small
// function evaluated in the view's own engine, and the event loop runs until that callback has
// fired. A null view, a view without an engine and a timeout all give an invalid QVariant, which
// callers read as "no" or "not yet".
QVariant pageAnswer(QQuickItem *view, const QString &script)
{
    QQmlEngine *engine = view ? qmlEngine(view) : nullptr;
    if (!engine)
        return {};
    // The result goes into a JavaScript object rather than a local variable, so a callback that
    // comes after the timeout still has somewhere valid to write.
    QJSValue holder = engine->newObject();
    QJSValue ask = engine->evaluate(QStringLiteral(
        "(function(view, script, holder) {"
        "    view.runJavaScript(script, function(result) { holder.result = result; holder.done = true })"
        "})"));
    ask.call({engine->toScriptValue(view), script, holder});
    if (!QTest::qWaitFor([&] { return holder.property(QStringLiteral("done")).toBool(); }, g_enginePageTimeoutMs))
        return {};
    return holder.property(QStringLiteral("result")).toVariant();
}

QString jsString(const QString &text)
{
    QString quoted = text;
    // Backslashes are doubled first; the other way round, those just added before the quotes would
    // be doubled too. For example a[title="x"] becomes "a[title=\"x\"]".
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString jsValue(const QJsonValue &value)
{
    // A JSON document holds an array or an object at its top, so a single value is wrapped in an
    // array and the script takes it out again: 5 becomes [5][0].
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)) + QStringLiteral("[0]");
}

QVariant plainValue(const QVariant &value)
{
    // A QML property can hand over a QJSValue inside the QVariant, and such a variant is not null
    // even when the JavaScript value is. Unwrapping makes isNull() and comparisons act on the
    // value itself.
    return value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

QQuickItem *rowItem(QQuickItem *view, int row)
{
    // An item view creates items only around its visible part, so the row is scrolled in first;
    // otherwise itemAtIndex could return null for a row that exists.
    QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* Contain */));
    QQuickItem *found = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, row));
    return found;
}

QString commonWord(KestrovaConstants::Language language)
{
    return language == KestrovaConstants::Russian ? QStringLiteral("свет") : QStringLiteral("light");
}

std::shared_ptr<const SampleLibrary> demoLibrary(quint32 seed)
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Demo;
    options.seed = seed;
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(applicationPort());
    return std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
}

SignalWatch::SignalWatch(QObject *source, const char *signal, std::function<void()> call)
    : m_call(std::move(call))
{
    // The string form of connect accepts signals named at run time, such as a QML Loader's
    // loaded(). The watch is the receiver, so the connection ends when the watch is destroyed.
    connect(source, signal, this, SLOT(fire()));
}

ProgramSession::ProgramSession() = default;

ProgramSession::~ProgramSession() = default;

void ProgramSession::serve(std::shared_ptr<const SampleLibrary> served)
{
    library = std::move(served);
    service = startStandInForApplication(library, twoReaders());
    QVERIFY(service);
}

void ProgramSession::noteErrors()
{
    // Connected anew on each call, so calling this twice would record every message twice.
    connect(app(), &Kestrova::errorMessage, this, [this](const QString &title, const QString &message) {
        errors.append(title + QStringLiteral(": ") + message);
    });
}

void ProgramSession::signIn()
{
    app()->acquireProfileLock();
    engine = std::make_unique<QQmlApplicationEngine>();
    // Watching starts before the load, so that warnings raised while the main page is being
    // created are caught as well.
    warnings.watch(*engine);
    ProgramEntry::prepareEngine(*engine, *app());
    engine->load(ProgramEntry::g_mainPage);
    QCOMPARE(engine->rootObjects().size(), 1);
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "signInButton"), g_sceneWaitMs);
    QQuickItem *email = findItem(window, "emailField");
    QQuickItem *password = findItem(window, "passwordField");
    QVERIFY(email && password);
    email->setProperty("text", QStringLiteral("reader@example.org"));
    password->setProperty("text", QStringLiteral("reader secret"));
    QQuickItem *signInButton = findItem(window, "signInButton");
    // The click is sent to a point in the window, not to the button, so the button must be fully
    // shown before its centre is worked out.
    QTRY_VERIFY(signInButton->isVisible() && signInButton->opacity() == 1);
    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(signInButton));

    QTRY_VERIFY_WITH_TIMEOUT(findItem(window, "tabControl"), g_workWaitMs);
    main = findItem(window, "contentLoader")->property("item").value<QObject *>();
    QVERIFY(main);
}

// Records each status the updater passes through and returns once the update has finished and the
// dialogs are gone. It needs an update dialog that is open now or still to come; waitForLibrary
// goes by the database status alone. dialogsShown may be null.
void ProgramSession::followFirstUpdate(QStringList *dialogsShown)
{
    auto *dialogs = main->property("updateDialogLoader").value<QObject *>();
    QVERIFY(dialogs);
    QPointer<DatabaseUpdater> updater;
    QList<int> statuses;
    // Declared empty and filled in below because the two need each other: the watch calls this
    // function, and its body uses the watch as the context of a connection.
    std::function<void()> noteDialog;
    // Also the owner of the updater's connection, which must not outlive this function.
    SignalWatch dialogLoads(dialogs, SIGNAL(loaded()), [&] { noteDialog(); });
    noteDialog = [&] {
        QObject *dialog = dialogs->property("item").value<QObject *>();
        if (dialog && dialogsShown)
            dialogsShown->append(dialogs->property("source").toUrl().fileName());
        auto *shown = dialog ? dialog->property("updater").value<DatabaseUpdater *>() : nullptr;
        // A later dialog can show the same updater; connecting again would record each of its
        // statuses twice.
        if (!shown || shown == updater)
            return;
        updater = shown;
        // statusChanged tells only of later changes, so the status at this moment is stored by
        // hand. An updater that has already finished then still ends the wait below.
        statuses.append(updater->status());
        connect(updater, &DatabaseUpdater::statusChanged, &dialogLoads, [&] { statuses.append(updater->status()); });
    };
    // Covers a dialog that was loaded before the watch was connected.
    noteDialog();
    // The recorded history is searched rather than the updater asked, since the updater may have
    // moved on or been deleted by the time of the check.
    QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(DatabaseUpdater::Finished), g_workWaitMs);
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
    CHECKED(waitForDialogsClosed(dialogs));
}

void ProgramSession::waitForLibrary()
{
    auto *dialogs = main->property("updateDialogLoader").value<QObject *>();
    QVERIFY(dialogs);
    // db() is tested first because it can still be null while the wait is polling.
    QTRY_VERIFY_WITH_TIMEOUT(app()->db() && app()->db()->getDatabaseStatus() == KestrovaDB::Complete, g_workWaitMs);
    CHECKED(waitForDialogsClosed(dialogs));
}

void ProgramSession::waitForDialogsClosed(QObject *dialogs)
{
    // Both flags must be off and the loader empty, so a dialog that is still closing cannot cover
    // the clicks that follow.
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("showUpdate").toBool() && !main->property("showIndexing").toBool()
                                 && !dialogs->property("item").value<QObject *>(),
                             g_workWaitMs);
    tabControl = main->property("tabControl").value<QObject *>();
    QVERIFY(tabControl);
}

// Needs tabControl, so the dialogs must have closed first. The stored pointers do not follow the
// program: call this again after the current tab changes.
void ProgramSession::takeCurrentTab()
{
    tab = tabControl->property("currentTab").value<QObject *>();
    QVERIFY(tab);
    tabStatus = tab->property("tabStatus").value<TabStatus *>();
    QVERIFY(tabStatus);
}

void ProgramSession::startWithDemoLibrary(quint32 seed)
{
    CHECKED(serve(demoLibrary(seed)));
    // Connected before signing in, so that errors from the sign-in and the first update are
    // collected too.
    noteErrors();
    CHECKED(signIn());
    CHECKED(followFirstUpdate());
    CHECKED(takeCurrentTab());
}

// Only builds the address, without opening it. The tab's id goes into it, so takeCurrentTab must
// have run before.
QString ProgramSession::searchAddress(KestrovaConstants::Language language, const QString &query) const
{
    auto request = std::make_shared<FTSearchSettings>(language, ContentType(false, false, false), query);
    UrlCreatorImpl address;
    address.setSearch(request);
    address.tabId = tabStatus->id();
    return address.toString();
}

void ProgramSession::waitForSearchPage()
{
    // The page status is fetched again at each poll because navigation can replace it; the cast
    // gives null while another kind of page is current. A search page that has already finished
    // ends the wait at once.
    const auto searchPage = [this] { return qobject_cast<FTSearchPageStatus *>(tabStatus->pageStatus()); };
    QTRY_VERIFY_WITH_TIMEOUT(tabStatus->pageType() == UrlCreator::FTSearch && searchPage()
                                 && searchPage()->status() == KestrovaConstants::SearchFinished,
                             g_workWaitMs);
}

void ProgramSession::finish()
{
    if (app()->runtimeReady()) {
        app()->logout();
        // Logging out goes on after the call returns, so both conditions are awaited while the
        // engine and the service are still there to complete it.
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    engine.reset();
    service.reset();
}

QQuickItem *ProgramSession::tabItem(const char *name) const
{
    return findItem<QQuickItem>(tab.data(), name);
}

QQuickItem *ProgramSession::webView() const
{
    return tab->property("webView").value<QQuickItem *>();
}

QObject *ProgramSession::contentView() const
{
    return tab->property("contentView").value<QObject *>();
}

bool ProgramSession::pageIdle() const
{
    // A loaded page may still have scripts running, so both must have ended. The view and the
    // content view have to exist.
    return !webView()->property("loading").toBool() && contentView()->property("activeScriptCount").toInt() == 0;
}

void ProgramSession::markDocument()
{
    // The mark lives on the page's window object: it stays while the same document is shown and is
    // gone after a reload or a new document, which lets a test tell the two apart.
    pageAnswer(webView(), QStringLiteral("window.acceptanceShownBefore = true; true"));
}

void ProgramSession::click(QQuickItem *target, const QString &what)
{
    QVERIFY2(target, qPrintable(what + QStringLiteral(": not there")));
    QTRY_VERIFY2(target->isVisible() && target->width() > 0 && target->height() > 0 && target->window(),
                 qPrintable(what));
    // The event goes to the target's own window, which for an item in a separate popup window is
    // not the main one.
    QTest::mouseClick(target->window(), Qt::LeftButton, {}, centreInWindow(target));
}

// Each character is sent as a key code with its own text. The code comes from the upper-case
// character, which matches Qt::Key for Latin letters, while the text keeps case and script: "a"
// goes as Key_A with the text "a". Without a receiver the main window gets the keys.
void ProgramSession::typeKeys(const QString &text, QWindow *to)
{
    QWindow *receiver = to ? to : window.data();
    for (const QChar character : text) {
        const Qt::Key key = character == u' ' ? Qt::Key_Space : Qt::Key(character.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, receiver, key, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, receiver, key, QString(character), Qt::NoModifier);
    }
}

void ProgramSession::typeQuery(const QString &text)
{
    QQuickItem *field = tabItem("queryField");
    CHECKED(click(field, QStringLiteral("the query field")));
    QTRY_VERIFY(field->hasActiveFocus());
    // Selects the old query so that the first typed character replaces it. An empty text replaces
    // nothing, so the comparison at the end then holds only for a field that was already empty.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    typeKeys(text);
    QCOMPARE(field->property("text").toString(), text);
}

void ProgramSession::pressEnter()
{
    QObject *suggestions = tabItem("searchControl")->property("suggestionBox").value<QObject *>();
    QVERIFY(suggestions);
    // A pointer resting over the suggestions would highlight a row, and Enter would take that word instead.
    QTest::mouseMove(window, QPoint(window->width() - 4, 4));
    // The word may arrive as a wrapped JavaScript null, hence plainValue; a bare isNull() would
    // stay false and the wait would time out.
    QTRY_VERIFY(plainValue(suggestions->property("currentWord")).isNull());
    QTest::keyClick(window, Qt::Key_Return);
}

void ProgramSession::clickInPage(const QString &selector, const QString &what, Qt::MouseButton button)
{
    // The element is brought into the middle of the view only when some of it is out.
    const QString finder = QStringLiteral("function() {"
                                          "    var element = document.querySelector(%1);"
                                          "    if (!element)"
                                          "        return null;"
                                          "    var box = element.getBoundingClientRect();"
                                          "    if (box.top < 0 || box.bottom > window.innerHeight || box.left < 0"
                                          "        || box.right > window.innerWidth)"
                                          "        element.scrollIntoView({ block: \"center\", inline: \"center\" });"
                                          "    return { element: element };"
                                          "}")
                               .arg(jsString(selector));
    // The finder runs again at every poll, so an element that appears late is still found, and one
    // pushed out of view is scrolled back.
    clickInPageAt(finder, what, button);
}

// finder is the source of a JavaScript function that returns null or an object with the element
// and, optionally, a box to aim at instead of the element's whole rectangle.
void ProgramSession::clickInPageAt(const QString &finder, const QString &what, Qt::MouseButton button)
{
    // Where the place is drawn; from then on the page notes whether the pointer is over its element, so that the
    // click waits until the page would take it as the user's.
    static const char *const pointScript = R"(
(function(finder) {
    var found = finder();
    if (!found || !found.element)
        return null;
    if (window.acceptanceTarget !== found.element) {
        window.acceptanceTarget = found.element;
        window.acceptanceHover = false;
    }
    if (!window.acceptanceFollowsPointer) {
        window.acceptanceFollowsPointer = true;
        document.addEventListener("mousemove", function(event) {
            var target = window.acceptanceTarget;
            window.acceptanceHover = Boolean(target) && (event.target === target || target.contains(event.target));
        }, true);
    }
    var box = found.box || found.element.getBoundingClientRect();
    if (!box || box.width <= 0 || box.height <= 0)
        return null;
    var x = box.left + box.width / 2, y = box.top + box.height / 2;
    var at = document.elementFromPoint(x, y);
    return { x: x, y: y, hit: Boolean(at) && (at === found.element || found.element.contains(at)) };
})(%1)
)";
    // The script aims at the middle of the box: left 100 and width 40 give x 120. hit is true only
    // if the element or something inside it is topmost there, so a covered element does not count.
    // A new target resets the hover note, so one left from an earlier click cannot pass for it.
    const QString script = QString::fromLatin1(pointScript).arg(finder);
    QVariantMap target;
    QVERIFY2(QTest::qWaitFor([&] {
        // A missing element or an unanswered script gives an empty map, which reads as no hit, and
        // the wait goes on.
        return (target = pageAnswer(webView(), script).toMap()).value(QStringLiteral("hit")).toBool();
    }, g_enginePageTimeoutMs), qPrintable(what + QStringLiteral(": not drawn in the view")));
    QPoint at;
    int moves = 0;
    // The element may still move while the page settles (cards arriving, a column growing): its place is read
    // again before every move.
    QVERIFY2(QTest::qWaitFor([&] {
        const QVariantMap now = pageAnswer(webView(), script).toMap();
        // When the element is covered or missing for a moment, the last good place is kept.
        if (now.value(QStringLiteral("hit")).toBool())
            target = now;
        // Page coordinates count from the view's corner: a point at (120, 60) in an unscaled view
        // placed at (300, 80) lands at (420, 140) in the window.
        at = webView()
                 ->mapToScene(QPointF(target.value(QStringLiteral("x")).toDouble(),
                                      target.value(QStringLiteral("y")).toDouble()))
                 .toPoint();
        // The pointer alternates between two rows one pixel apart, so each try is a real movement
        // even when the element stays put, and the page gets a new mousemove to judge.
        QTest::mouseMove(window, at + QPoint(0, moves++ % 2));
        return pageAnswer(webView(), QStringLiteral("window.acceptanceHover === true")).toBool();
    }, g_enginePageTimeoutMs), qPrintable(what + QStringLiteral(": the page never sees the pointer over it")));
    // Clicks exactly where the pointer last went. After three moves the offsets were 0, 1, 0, and
    // (3 - 1) % 2 gives 0 again.
    QTest::mouseClick(window, button, {}, at + QPoint(0, (moves - 1) % 2));
}

void ProgramSession::keepPicture(QQuickItem *view, const QString &name, bool viewVisible)
{
    keepViewPicture(window, view, name, viewVisible);
}

} // namespace kestrova::test
