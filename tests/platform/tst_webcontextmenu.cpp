// The page view's context menu and edit actions on the real engine, shown off screen: one tab of the program,
// with its own page view, over the hand-made library and a generated one, a book of the generated library open
// in it. The view is made once and every case works on the page it shows.

#include "common/MessageLog.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabApplication.h"
#include "SampleLibrary.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatusMngr.h"

#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QJSValue>
#include <QMutex>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>
#include <vector>

using KC = KestrovaConstants;
using kestrova::test::QmlScene;
using kestrova::test::TabApplication;
using kestrova::test::g_enginePageTimeoutMs;

namespace {

// --- the page --------------------------------------------------------------------------------------------------

const QString g_translatorKey = QStringLiteral("Translator/ServiceUrl");

// The path holds one element, the book itself with no chapter below it. openPage compares the
// result with the page's own location.href, so the address must already have the form the engine
// reports back; otherwise the wait there would run into its timeout.
QUrl bookPage(int bookId, KC::Language language)
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(language);
    address.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookId}});
    return QUrl(address.toString());
}

// The tab, and what the cases ask of its page: scripts whose answers are kept, and the indexes a menu reported.
const QByteArray g_scene = R"QML(
import QtQuick
import "qrc:/TabItem"

Item {
    id: root
    width: 1000
    height: 700
    property alias tab: tab
    readonly property Item view: tab.webView
    property var answers: ({})
    property int asked: 0
    property var chosen: []

    // The answer of a script, kept as {value} under its number, so that undefined is an answer too.
    function ask(script) {
        const id = ++asked
        view.runJavaScript(script, function(result) { root.answers[id] = { "value": result } })
        return id
    }
    function answered(id) { return root.answers[id] !== undefined }
    function answer(id) { return root.answers[id].value }
    function showMenu(entries) {
        view.showContextMenu(entries, function(index) { root.chosen = root.chosen.concat([index]) })
    }

    TabItem {
        id: tab
        anchors.fill: parent
    }
}
)QML";

// Page helpers of the cases, installed in the book's document: the places a right-click goes to, in the page's
// coordinates. Probe elements sit at the right, away from the book's text, which starts at the left.
const QString g_probes = QStringLiteral(R"JS(
window.menuProbe = window.menuProbe || {
    centre: function(rect) {
        return { "x": rect.left + rect.width / 2, "y": rect.top + rect.height / 2 };
    },
    firstText: function() {
        const paragraph = document.querySelector("[data-section-index] p");
        const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
            if (walker.currentNode.data.trim().length > 3)
                return walker.currentNode;
        }
        return null;
    },
    // The first characters of the book's text, with nothing selected.
    plain: function() {
        window.getSelection().removeAllRanges();
        const text = this.firstText();
        const range = document.createRange();
        range.setStart(text, 0);
        range.setEnd(text, 3);
        return this.centre(range.getBoundingClientRect());
    },
    // The first paragraph of the book selected; the place is inside the selection.
    selected: function() {
        const text = this.firstText();
        const range = document.createRange();
        range.selectNodeContents(text.parentNode.closest("p"));
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        const start = document.createRange();
        start.setStart(text, 0);
        start.setEnd(text, 3);
        return this.centre(start.getBoundingClientRect());
    },
    // A selection of exactly `length` characters as the page reads it, in a long paragraph added to the book's
    // first section. The page reads a selection as rendered, so the range is widened until the count is right.
    longSelected: function(length) {
        let paragraph = document.getElementById("probe-long");
        if (!paragraph) {
            paragraph = document.createElement("p");
            paragraph.id = "probe-long";
            paragraph.textContent = "слово ".repeat(Math.ceil(length / 5));
            document.querySelector("[data-section-index] p").after(paragraph);
        }
        const text = paragraph.firstChild;
        const range = document.createRange();
        const selection = window.getSelection();
        let end = length;
        for (let round = 0; round < 10; ++round) {
            range.setStart(text, 0);
            range.setEnd(text, end);
            selection.removeAllRanges();
            selection.addRange(range);
            const missing = length - selection.toString().length;
            if (missing === 0)
                break;
            end += missing;
        }
        const start = document.createRange();
        start.setStart(text, 0);
        start.setEnd(text, 3);
        return this.centre(start.getBoundingClientRect());
    },
    element: function(id, tag, style, setUp) {
        let element = document.getElementById(id);
        if (!element) {
            element = document.createElement(tag);
            element.id = id;
            element.style.cssText = "position: fixed; right: 20px; width: 240px; height: 32px; z-index: 10;"
                                    + style;
            document.body.appendChild(element);
        }
        setUp(element);
        return element;
    },
    input: function(value) {
        return this.element("probe-input", "input", "top: 20px;", function(input) {
            input.value = value;
        });
    },
    editable: function() {
        window.getSelection().removeAllRanges();
        return this.centre(this.input("").getBoundingClientRect());
    },
    // An input whose whole text is selected.
    editableSelected: function() {
        const input = this.input("Кришна");
        input.focus();
        input.select();
        return this.centre(input.getBoundingClientRect());
    },
    link: function(href) {
        window.getSelection().removeAllRanges();
        const link = this.element("probe-link", "a", "top: 80px; display: block;", function(element) {
            element.href = href;
            element.textContent = "ссылка";
        });
        return this.centre(link.getBoundingClientRect());
    }
};
)JS");

// A value assigned by script to a var property can reach C++ wrapped in a QJSValue, and a direct
// toList() on that wrapper is not dependable. Unwrapping here lets chosen() read the list the same
// way whether init() set it from C++ or the scene's concat made it. Other values pass through
// unchanged.
QVariant plain(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, not once per function, while the tab,
// its page and the library live from initTestCase() to cleanupTestCase(). A case must therefore
// leave the page at m_book's address: those that move it with history.replaceState put it back
// themselves, and what they add to the document stays for later rows.
class TestWebContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void entryMapsMakeTheMenu_data();
    void entryMapsMakeTheMenu();
    void secondMenuClosesTheFirst();
    void closingWithoutAChoiceClearsTheSelection_data();
    void closingWithoutAChoiceClearsTheSelection();
    void emptyListShowsNothing();
    void pageMenuOffersWhatItsTargetAllows_data();
    void pageMenuOffersWhatItsTargetAllows();
    void pageMenuEntriesAct_data();
    void pageMenuEntriesAct();
    void staleMenuDoesNothing();
    void editActionsAndKeysActOnAnEditable_data();
    void editActionsAndKeysActOnAnEditable();
    void unknownEditActionOnlyWarns();

private:
    // Read from the scene root on each call instead of being kept, so it follows the tab's webView
    // property. It needs a live m_root, so it is usable only between initTestCase() and
    // cleanupTestCase().
    QQuickItem *view() const { return m_root->property("view").value<QQuickItem *>(); }
    // Returns the script's answer to the caller directly, so it also serves as a round trip: a
    // script sent to the page earlier has had its turn when this one answers. Several cases
    // evaluate a bare 1 for that alone.
    QVariant evaluate(const QString &script);
    // Runs the probe of the name with the argument and answers the place it gives, in the window.
    QPoint probe(const QString &call);
    bool pageSettled();
    bool openPage(const QUrl &url);
    // Null when the view has no menu. Cases use this both to find a new menu and to show that none
    // is left.
    QObject *shownMenu() const { return view()->property("contextMenu").value<QObject *>(); }
    // The menu of the view once it is open; null when none opened.
    QObject *waitForMenu();
    void rightClick(const QPoint &point);
    // Each entry's text, "-" for a separator, a disabled entry's text in brackets.
    static QStringList entriesOf(QObject *menu);
    static QQuickItem *entryItem(QObject *menu, int index);
    void choose(QObject *menu, const QString &text);
    void showMenu(const QVariantList &entries);
    QVariantList chosen() const { return plain(m_root->property("chosen")).toList(); }
    QString selectionText() { return evaluate(QStringLiteral("window.getSelection().toString()")).toString(); }
    void closeMenus();

    // Declared first and so destroyed last, which keeps the log in place while the other members
    // go.
    std::unique_ptr<kestrova::test::MessageLog> m_messages;
    // Where the warnings of the running case begin.
    qsizetype m_warningsMark = 0;
    // Its settings object is handed out as a raw pointer to ApplicationServices and to
    // TabApplication, so the library has to exist before both.
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<TabStatusMngr> m_tabManager;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    std::unique_ptr<QmlScene> m_scene;
    // Turns null by itself when the item is deleted, so a deleted scene item is not left as a
    // dangling pointer.
    QPointer<QQuickItem> m_root;
    QUrl m_firstPage;
    // The address every case starts from. Cases that change the fragment build the expected
    // address from it and compare with it again after restoring.
    QUrl m_book;
    int m_bookId = 0;
    // QML warnings a case brings about on purpose, by their beginning.
    QStringList m_expectedWarnings;
};

void TestWebContextMenu::initTestCase()
{
    m_messages = std::make_unique<kestrova::test::MessageLog>();
    m_library = std::make_unique<ThreadLibrary>();
    const SampleLibrary sample = SampleLibrary::generate(SampleLibraryOptions());
    sample.writeLibrary(*KestrovaDB::getThreadDB());
    // Takes the first generated book that exists in Russian, since the page is opened in that
    // language. Zero serves as the mark for none found, which the check below turns into a failure
    // of the whole run.
    for (const SampleBook &book : sample.books()) {
        if (book.languages.contains(QStringLiteral("ru"))) {
            m_bookId = book.id;
            break;
        }
    }
    QVERIFY(m_bookId != 0);
    ApplicationServices::setSettings(&m_library->settings());
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    m_tabManager = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabManager.get());
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_library->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // Active, so that keys reach the page and a menu is not closed by the window turning active later.
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/webcontextmenutest/Scene.qml")), g_scene);
    QVERIFY(m_root);

    // Two pages, so that the book's page can go back and not forward.
    m_firstPage = bookPage(LibraryFixture::g_bhagavatamBook, KC::Russian);
    m_book = bookPage(m_bookId, KC::Russian);
    QVERIFY(openPage(m_firstPage));
    QVERIFY(openPage(m_book));
    // The plain page row expects an enabled back entry and a disabled forward entry. Checking the
    // history here makes a wrong start show up as a setup failure, not as a wrong menu.
    QVERIFY(view()->property("canGoBack").toBool());
    QVERIFY(!view()->property("canGoForward").toBool());
}

// Brings the shared state to a known start before each row: no translator, no recorded
// translations or tabs, an empty clipboard and nothing chosen. Without it a row that expects an
// empty clipboard could see the text copied by the row before.
void TestWebContextMenu::init()
{
    // The page's console reaches the log as warnings, by the content view's design.
    m_expectedWarnings = {QStringLiteral("[WebView] ")};
    m_library->settings().remove(g_translatorKey);
    m_app->translated.clear();
    m_app->tabs.opened.clear();
    QGuiApplication::clipboard()->clear();
    // The helpers go into the current document, so the page has to be settled first. Installing
    // them again is harmless because the script keeps an existing menuProbe, and the answer
    // "object" proves that the script ran.
    QVERIFY(pageSettled());
    QCOMPARE(evaluate(g_probes + QStringLiteral("; typeof window.menuProbe")).toString(), QStringLiteral("object"));
    m_root->setProperty("chosen", QVariantList());
}

// Menus are closed before the log is read, so that warnings from the closing count for this case
// and not for the next one.
void TestWebContextMenu::cleanup()
{
    closeMenus();
    const QStringList warnings = m_messages->qmlWarningsSince(m_warningsMark, m_expectedWarnings);
    // The mark moves before the checks below, because a failing QVERIFY2 returns at once. Set
    // afterwards, it would stay behind and the same warnings would be reported for the next case
    // as well.
    m_warningsMark = m_messages->mark();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

// Takes things down against the order of use: the scene first, then each service pointer is
// cleared before the object behind it is destroyed, so ApplicationServices does not point at a
// deleted object in between.
void TestWebContextMenu::cleanupTestCase()
{
    delete m_root;
    // Deferred deletes are not carried out by processEvents(), so they are sent explicitly.
    // Objects that were released with deleteLater() are gone before the scene itself is reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    m_scene.reset();
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    ApplicationServices::setTabStatusMngr(nullptr);
    m_tabManager.reset();
    ApplicationServices::setHtmlCreator(nullptr);
    ApplicationServices::setSettings(nullptr);
    m_library.reset();
}

QVariant TestWebContextMenu::evaluate(const QString &script)
{
    return kestrova::test::evaluateInPage(m_root, script);
}

// The helper answers in page coordinates, which are taken as the view's own and then moved into
// the window. In a viewport 1000 wide, the link probe, if the stylesheet adds no padding, has its
// centre at x = 1000 - 20 - 120 = 860 and y = 80 + 16 = 96; mapToScene adds the view's offset. If
// the script gives no point, the answer is (-1, -1), outside the window.
QPoint TestWebContextMenu::probe(const QString &call)
{
    const QVariantMap point = evaluate(QStringLiteral("window.menuProbe.") + call).toMap();
    if (!point.contains(QStringLiteral("x")))
        return {-1, -1};
    return view()
        ->mapToScene(QPointF(point.value(QStringLiteral("x")).toDouble(), point.value(QStringLiteral("y")).toDouble()))
        .toPoint();
}

// Waits in two stages. The first watches the view and the tab until loading is over, the view is
// visible and no script is active; the second asks the document itself for a paragraph inside a
// section. The probes look up that same paragraph and would throw on a document that lacks it.
// Each stage has its own full timeout.
bool TestWebContextMenu::pageSettled()
{
    QQuickItem *page = view();
    return QTest::qWaitFor(
        [&] {
            return page && !page->property("loading").toBool() && page->isVisible()
                   && m_root->property("tab").value<QObject *>()->property("activeScriptCount").toInt() == 0;
        },
        g_enginePageTimeoutMs)
           && QTest::qWaitFor(
               [&] {
                   return evaluate(QStringLiteral("document.querySelector('[data-section-index] p') !== null"))
                       .toBool();
               },
               g_enginePageTimeoutMs);
}

bool TestWebContextMenu::openPage(const QUrl &url)
{
    // Parameters of an untyped QML function appear to the meta-object system as QVariant, hence
    // the wrapping. The call's own result is not looked at: if it fails, the address never matches
    // and the wait below returns false.
    QMetaObject::invokeMethod(m_root->property("tab").value<QObject *>(), "openUrl", Q_ARG(QVariant, url));
    // The address is the view's at once; the document only once the load has got far enough.
    return QTest::qWaitFor([&] { return evaluate(QStringLiteral("location.href")).toUrl() == url; },
                           g_enginePageTimeoutMs)
           && pageSettled();
}

// Waits for opened and not just visible, because a popup is opened only when its enter transition
// has finished and its entries stand where a click will look for them. The property is read afresh
// at each poll, so a menu replaced in the meantime is not returned.
QObject *TestWebContextMenu::waitForMenu()
{
    QObject *menu = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
            menu = shownMenu();
            return menu && menu->property("opened").toBool();
        },
        10000);
    return opened ? menu : nullptr;
}

// Sends a real mouse event to the window, so the engine works out what lies under the point and
// the page's own menu is asked for. The menu comes later, so callers go on with waitForMenu().
// showMenu() instead hands its entries straight to the view.
void TestWebContextMenu::rightClick(const QPoint &point)
{
    QTest::mouseClick(m_scene->window(), Qt::RightButton, {}, point);
}

// Stays null when the menu has no item at the index; callers keep to indexes from 0 to count - 1.
QQuickItem *TestWebContextMenu::entryItem(QObject *menu, int index)
{
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
    return item;
}

// A separator is told apart by having no text property at all: property() then gives an invalid
// QVariant, whereas an entry with an empty text would still give a valid one. A disabled entry
// "Три" comes out as "[Три]", so one list comparison covers order, texts and enabled state.
QStringList TestWebContextMenu::entriesOf(QObject *menu)
{
    QStringList entries;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        const QQuickItem *item = entryItem(menu, i);
        const QVariant text = item->property("text");
        if (!text.isValid())
            entries << QStringLiteral("-");
        else
            entries << (item->isEnabled() ? text.toString() : QLatin1Char('[') + text.toString() + QLatin1Char(']'));
    }
    return entries;
}

// The text must match exactly, and the first match is clicked. When nothing matches, QFAIL records
// the failure but leaves only this helper; the calling case goes on to its next check.
void TestWebContextMenu::choose(QObject *menu, const QString &text)
{
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        const QQuickItem *item = entryItem(menu, i);
        if (item->property("text").toString() == text) {
            // Returns straight after the click, since choosing closes the menu and its items may
            // be destroyed; asking the menu for further items would then be unsafe.
            QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, kestrova::test::centreInWindow(item));
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("No entry ") + text));
}

void TestWebContextMenu::showMenu(const QVariantList &entries)
{
    QMetaObject::invokeMethod(m_root, "showMenu", Q_ARG(QVariant, entries));
}

// Does nothing when no menu is shown. Otherwise it waits until the view has let go of the menu, so
// that the next row's waitForMenu() cannot pick up the old one.
void TestWebContextMenu::closeMenus()
{
    if (QObject *menu = shownMenu())
        QMetaObject::invokeMethod(menu, "close");
    QTRY_VERIFY(!shownMenu());
}

// --- the view's menu -------------------------------------------------------------------------------------------

void TestWebContextMenu::entryMapsMakeTheMenu_data()
{
    QTest::addColumn<int>("row");          // the row clicked
    QTest::addColumn<QVariantList>("reported");

    // The first column is the position in the menu, the second the list of indexes reported.
    // Position 0 has no index in its map and gives {0}; position 2 carries index 7 and gives {7},
    // which shows that the map's index is reported and not the position; position 3 is disabled,
    // so its index 9 must not appear.
    QTest::newRow("no index reports 0") << 0 << QVariantList{0};
    QTest::newRow("the index given") << 2 << QVariantList{7};
    QTest::newRow("a disabled entry is not chosen") << 3 << QVariantList{};
}

void TestWebContextMenu::entryMapsMakeTheMenu()
{
    QFETCH(int, row);
    QFETCH(QVariantList, reported);

    // The separator's map carries a text as well, to show that the separator flag wins: the
    // expected list below has "-" in that place and not the text.
    showMenu({QVariantMap{{QStringLiteral("text"), QStringLiteral("Один")}},
              QVariantMap{{QStringLiteral("separator"), true}, {QStringLiteral("text"), QStringLiteral("не видно")}},
              QVariantMap{{QStringLiteral("text"), QStringLiteral("Два")}, {QStringLiteral("index"), 7}},
              QVariantMap{{QStringLiteral("text"), QStringLiteral("Три")},
                          {QStringLiteral("enabled"), false},
                          {QStringLiteral("index"), 9}}});
    QObject *menu = waitForMenu();
    QVERIFY(menu);
    const QStringList entries{QStringLiteral("Один"), QStringLiteral("-"), QStringLiteral("Два"),
                              QStringLiteral("[Три]")};
    QCOMPARE(entriesOf(menu), entries);

    // A choice makes the view destroy the menu, so the pointer must notice that. The disabled row
    // uses the same pointer to show that the menu is still there.
    QPointer<QObject> shown(menu);
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, kestrova::test::centreInWindow(entryItem(menu, row)));
    if (reported.isEmpty()) {
        // Still open after a round trip through the page, and nothing reported.
        QCOMPARE(evaluate(QStringLiteral("1")).toInt(), 1);
        QVERIFY(shown && shown->property("visible").toBool());
        QCOMPARE(chosen(), QVariantList());
        return;
    }
    QTRY_COMPARE(chosen(), reported);
    QTRY_VERIFY(!shown);
    QVERIFY(!shownMenu());
}

// Opening a menu over an open one counts neither as a choice nor as a dismissal: nothing is
// reported, and the selection, which a dismissal would clear, is kept.
void TestWebContextMenu::secondMenuClosesTheFirst()
{
    const QString selected = evaluate(QStringLiteral("window.menuProbe.selected(); window.getSelection().toString()"))
                                 .toString();
    QVERIFY(!selected.isEmpty());
    showMenu({QVariantMap{{QStringLiteral("text"), QStringLiteral("Первое")}}});
    QPointer<QObject> first(waitForMenu());
    QVERIFY(first);

    showMenu({QVariantMap{{QStringLiteral("text"), QStringLiteral("Второе")}}});
    // The first menu has to be gone before the second is awaited; otherwise waitForMenu() could
    // return the first one, which is already open.
    QTRY_VERIFY(!first);
    QObject *second = waitForMenu();
    QVERIFY(second);
    QCOMPARE(entriesOf(second), QStringList{QStringLiteral("Второе")});
    // The selection the new menu was opened on stays.
    QCOMPARE(selectionText(), selected);
    QCOMPARE(chosen(), QVariantList());
}

void TestWebContextMenu::closingWithoutAChoiceClearsTheSelection_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cleared");

    // Only the plain dismissal clears the selection. A choice leaves it to the entry chosen, and
    // after a change of address the page is no longer the one the menu was opened on, so it is
    // left alone.
    QTest::newRow("dismissed") << QStringLiteral("escape") << true;
    QTest::newRow("chosen") << QStringLiteral("choose") << false;
    QTest::newRow("dismissed after the address changed") << QStringLiteral("moved") << false;
}

void TestWebContextMenu::closingWithoutAChoiceClearsTheSelection()
{
    QFETCH(QString, how);
    QFETCH(bool, cleared);

    const QString selected = evaluate(QStringLiteral("window.menuProbe.selected(); window.getSelection().toString()"))
                                 .toString();
    QVERIFY(!selected.isEmpty());
    showMenu({QVariantMap{{QStringLiteral("text"), QStringLiteral("Пункт")}, {QStringLiteral("index"), 3}}});
    QPointer<QObject> menu(waitForMenu());
    QVERIFY(menu);

    if (how == QLatin1String("choose")) {
        choose(menu, QStringLiteral("Пункт"));
        QTRY_COMPARE(chosen(), QVariantList{3});
    } else {
        if (how == QLatin1String("moved")) {
            // replaceState changes the address without loading anything, so the document, its
            // helpers and the selection survive. Only the fragment differs, which makes m_book
            // with that fragment the expected address.
            QUrl moved = m_book;
            moved.setFragment(QStringLiteral("elsewhere"));
            evaluate(QStringLiteral("history.replaceState(null, '', '#elsewhere'); 1"));
            // The view learns of the new address separately from the script's answer. Pressing
            // Escape before its url has followed would test an ordinary dismissal instead.
            QTRY_COMPARE(view()->property("url").toUrl(), moved);
        }
        QTest::keyClick(m_scene->window(), Qt::Key_Escape);
    }
    QTRY_VERIFY(!menu);
    // A round trip through the page: a clearing script sent at the close has run by then.
    QCOMPARE(selectionText(), cleared ? QString() : selected);
    // Path and query without the fragment give m_book's address again, which later rows take as
    // their start.
    if (how == QLatin1String("moved")) {
        evaluate(QStringLiteral("history.replaceState(null, '', location.pathname + location.search); 1"));
        QTRY_COMPARE(view()->property("url").toUrl(), m_book);
    }
}

// An empty list still closes the menu that was open but puts no new one in its place. Since there
// is no event to wait for, the round trip through the page gives a menu that came late the chance
// to show up before the check.
void TestWebContextMenu::emptyListShowsNothing()
{
    showMenu({QVariantMap{{QStringLiteral("text"), QStringLiteral("Пункт")}}});
    QPointer<QObject> open(waitForMenu());
    QVERIFY(open);

    showMenu({});
    QTRY_VERIFY(!open);
    QCOMPARE(evaluate(QStringLiteral("1")).toInt(), 1);
    QVERIFY(!shownMenu());
    QCOMPARE(chosen(), QVariantList());
}

// --- the page's menu -------------------------------------------------------------------------------------------

void TestWebContextMenu::pageMenuOffersWhatItsTargetAllows_data()
{
    QTest::addColumn<QString>("target"); // the probe giving the place clicked
    QTest::addColumn<bool>("translator");
    QTest::addColumn<QStringList>("entries");

    // The translator is set in this row, and in the editable and link rows too, to show that the
    // setting alone adds no entry: translating is offered for selected text of the book.
    QTest::newRow("plain page") << QStringLiteral("plain()") << true
                                << QStringList{QStringLiteral("Назад"), QStringLiteral("[Вперёд]")};
    // The probe input is empty and nothing is selected; the copy entry is the one expected
    // disabled, while the others stay enabled.
    QTest::newRow("editable") << QStringLiteral("editable()") << true
                              << QStringList{QStringLiteral("Отменить"), QStringLiteral("Повторить"),
                                             QStringLiteral("-"), QStringLiteral("Вырезать"),
                                             QStringLiteral("[Копировать]"), QStringLiteral("Вставить"),
                                             QStringLiteral("Выделить всё")};
    // Differs from the next row only in the missing translator, and the entry for translating is
    // the only difference between the two lists.
    QTest::newRow("text selected in the book")
        << QStringLiteral("selected()") << false
        << QStringList{QStringLiteral("Копировать"), QStringLiteral("Копировать с источником"),
                       QStringLiteral("-"), QStringLiteral("Добавить в избранное"),
                       QStringLiteral("Убрать выделение")};
    QTest::newRow("text selected in the book, with a translator")
        << QStringLiteral("selected()") << true
        << QStringList{QStringLiteral("Копировать"), QStringLiteral("Копировать с источником"),
                       QStringLiteral("-"), QStringLiteral("Добавить в избранное"),
                       QStringLiteral("Перевести в Google"), QStringLiteral("Убрать выделение")};
    // A passage too long to keep as a favourite.
    QTest::newRow("50000 characters selected in the book")
        << QStringLiteral("longSelected(50000)") << false
        << QStringList{QStringLiteral("Копировать"), QStringLiteral("Копировать с источником"),
                       QStringLiteral("Убрать выделение")};
    // Together with the row above this pins the limit: 49999 characters can still be kept as a
    // favourite, 50000 cannot, and then the separator goes too. Both lengths give ceil(length / 5)
    // = 10000 repeats of six characters, a paragraph of 60000, so the second row can reuse the
    // paragraph of the first and there is room to widen the range.
    QTest::newRow("49999 characters selected in the book")
        << QStringLiteral("longSelected(49999)") << false
        << QStringList{QStringLiteral("Копировать"), QStringLiteral("Копировать с источником"),
                       QStringLiteral("-"), QStringLiteral("Добавить в избранное"),
                       QStringLiteral("Убрать выделение")};
    QTest::newRow("link") << QStringLiteral("link('kestrova://openbook.ru/Book-100')") << true
                          << QStringList{QStringLiteral("Открыть в новой вкладке")};
}

void TestWebContextMenu::pageMenuOffersWhatItsTargetAllows()
{
    QFETCH(QString, target);
    QFETCH(bool, translator);
    QFETCH(QStringList, entries);

    // Set before the click, so that the menu is built with it; init() removes it again for the
    // next row.
    if (translator)
        m_library->settings().setValue(g_translatorKey, QStringLiteral("https://translator.example.org/"));
    const QPoint point = probe(target);
    // Catches a probe that gave no point, as (-1, -1) lies outside, and an element that ended up
    // beyond the window, where the click would miss the page.
    QVERIFY(m_scene->window()->contentItem()->contains(point));
    rightClick(point);
    QObject *menu = waitForMenu();
    QVERIFY(menu);
    QCOMPARE(entriesOf(menu), entries);
}

void TestWebContextMenu::pageMenuEntriesAct_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("translator");
    QTest::addColumn<QString>("entry");
    // A script run afterwards and its answer; "=" stands for the text selected before.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    // The clipboard afterwards, "=" again the selected text; a source line, when given, follows it.
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QUrl>("newTab");     // the address a new tab was asked to open
    QTest::addColumn<bool>("translated"); // the selected text went to the translator

    const QString selection = QStringLiteral("window.getSelection().toString()");
    const QString inputValue = QStringLiteral("document.getElementById('probe-input').value");
    const QUrl link(QStringLiteral("kestrova://openbook.ru/Book-100"));
    // Cutting the whole text of the input leaves its value empty and puts "Кришна" on the
    // clipboard. This row names its clipboard text outright, since "=" stands for the document's
    // selection.
    QTest::newRow("cut") << QStringLiteral("editableSelected()") << false << QStringLiteral("Вырезать") << inputValue
                         << QString() << QStringLiteral("Кришна") << QString() << QUrl() << false;
    QTest::newRow("copy") << QStringLiteral("selected()") << false << QStringLiteral("Копировать") << selection
                          << QStringLiteral("=") << QStringLiteral("=") << QString() << QUrl() << false;
    QTest::newRow("copy with the source")
        << QStringLiteral("selected()") << false << QStringLiteral("Копировать с источником") << selection
        << QStringLiteral("=") << QStringLiteral("=") << QStringLiteral("\n\nИсточник: ") << QUrl() << false;
    // The one row where an entry is to take the selection away, so the script is expected to
    // answer with an empty text. The clipboard stays empty, which shows that nothing was copied on
    // the way.
    QTest::newRow("remove the selection")
        << QStringLiteral("selected()") << false << QStringLiteral("Убрать выделение") << selection << QString()
        << QString() << QString() << QUrl() << false;
    QTest::newRow("translate") << QStringLiteral("selected()") << true << QStringLiteral("Перевести в Google")
                               << selection << QStringLiteral("=") << QString() << QString() << QUrl() << true;
    // The page itself stays where it is.
    QTest::newRow("open in a new tab")
        << QStringLiteral("link('%1')").arg(link.toString()) << false << QStringLiteral("Открыть в новой вкладке")
        << QStringLiteral("String(document.getElementById('probe-link') !== null)") << QStringLiteral("true")
        << QString() << QString() << link << false;
}

// Runs one entry of the page's menu and then checks every place it could have left a trace:
// clipboard, page, opened tabs and translator. Each row thus also proves that its entry did
// nothing beyond its own job.
void TestWebContextMenu::pageMenuEntriesAct()
{
    QFETCH(QString, target);
    QFETCH(bool, translator);
    QFETCH(QString, entry);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(QString, clipboard);
    QFETCH(QString, source);
    QFETCH(QUrl, newTab);
    QFETCH(bool, translated);

    if (translator)
        m_library->settings().setValue(g_translatorKey, QStringLiteral("https://translator.example.org/"));
    const QPoint point = probe(target);
    // Read before the click, because the entry may remove the selection. The "=" marks below are
    // replaced by this text.
    const QString selectedText = selectionText();
    if (expected == QLatin1String("="))
        expected = selectedText;
    // The copied text is expected without surrounding white space, while the selection in the page
    // and the text sent to the translator are compared as they are.
    if (clipboard == QLatin1String("="))
        clipboard = selectedText.trimmed();
    rightClick(point);
    QPointer<QObject> menu(waitForMenu());
    QVERIFY(menu);
    choose(menu, entry);
    QTRY_VERIFY(!menu);

    const QClipboard *board = QGuiApplication::clipboard();
    if (source.isEmpty()) {
        QTRY_COMPARE(board->text(), clipboard);
    } else {
        // Only the beginning is compared, because the source named after the heading depends on
        // the book; on a failure the whole clipboard text is printed.
        QTRY_VERIFY2(board->text().startsWith(clipboard + source), qPrintable(board->text()));
    }
    QTRY_COMPARE(evaluate(check).toString(), expected);
    // Compared as whole lists, so a second tab or a tab in a row that expects none fails too. The
    // waiting checks above come first and give the entry time to act.
    QCOMPARE(m_app->tabs.opened, newTab.isEmpty() ? QList<QUrl>() : QList<QUrl>{newTab});
    QCOMPARE(m_app->translated, translated ? QStringList{selectedText} : QStringList());
}

// An entry chosen after the address has changed must have no effect. Removing the selection is
// used because its effect would be plain to see: the text would be gone.
void TestWebContextMenu::staleMenuDoesNothing()
{
    const QString selected = evaluate(QStringLiteral("window.menuProbe.selected(); window.getSelection().toString()"))
                                 .toString();
    QVERIFY(!selected.isEmpty());
    // The probe selects the same paragraph again and gives a point inside it, so the text read
    // above stays valid for the comparison at the end.
    rightClick(probe(QStringLiteral("selected()")));
    QPointer<QObject> menu(waitForMenu());
    QVERIFY(menu);

    // The same document at another address: the menu's page is no longer shown as it was.
    QUrl moved = m_book;
    moved.setFragment(QStringLiteral("elsewhere"));
    evaluate(QStringLiteral("history.replaceState(null, '', '#elsewhere'); 1"));
    QTRY_COMPARE(view()->property("url").toUrl(), moved);
    choose(menu, QStringLiteral("Убрать выделение"));
    QTRY_VERIFY(!menu);
    QCOMPARE(selectionText(), selected);

    // Puts the address back for the following cases, which expect the page at m_book.
    evaluate(QStringLiteral("history.replaceState(null, '', location.pathname + location.search); 1"));
    QTRY_COMPARE(view()->property("url").toUrl(), m_book);
}

// --- edit actions and keys -------------------------------------------------------------------------------------

void TestWebContextMenu::editActionsAndKeysActOnAnEditable_data()
{
    QTest::addColumn<bool>("keys");

    QTest::newRow("edit actions") << false;
    QTest::newRow("edit keys") << true;
}

// Both rows run the same steps, once through the view's triggerEditAction and once through key
// presses, and so must lead to the same values and clipboard contents.
void TestWebContextMenu::editActionsAndKeysActOnAnEditable()
{
    QFETCH(bool, keys);

    struct Step
    {
        QString action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString value;     // the input's value afterwards
        QString clipboard; // the clipboard afterwards
    };
    const QString text = QStringLiteral("abc def");
    // Each step starts from what the one before left, so the order cannot be changed. Starting
    // with "abc def" typed: selecting all changes nothing, copying fills the clipboard, cutting
    // empties the input, pasting brings the text back, undo empties it again and redo restores it.
    // The clipboard keeps the text from the copy onwards.
    const std::vector<Step> steps{
        {QStringLiteral("selectAll"), Qt::Key_A, Qt::ControlModifier, text, QString()},
        {QStringLiteral("copy"), Qt::Key_C, Qt::ControlModifier, text, text},
        {QStringLiteral("cut"), Qt::Key_X, Qt::ControlModifier, QString(), text},
        {QStringLiteral("paste"), Qt::Key_V, Qt::ControlModifier, text, text},
        {QStringLiteral("undo"), Qt::Key_Z, Qt::ControlModifier, QString(), text},
        {QStringLiteral("redo"), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, text, text},
    };

    const QString value = QStringLiteral("document.getElementById('probe-input').value");
    // Empties the input, which is kept in the document between rows and still holds the text from
    // the first one.
    evaluate(QStringLiteral("window.menuProbe.input(''); 1"));
    // Keys need focus at two levels: the view must have it in the window, and the input must have
    // it in the document. Each is awaited before the typing starts, or the first characters would
    // be lost.
    QMetaObject::invokeMethod(view(), "forceActiveFocus");
    QTRY_VERIFY(view()->hasActiveFocus());
    evaluate(QStringLiteral("document.getElementById('probe-input').focus(); 1"));
    QTRY_VERIFY(evaluate(QStringLiteral("document.activeElement.id")).toString() == QLatin1String("probe-input"));
    // Key presses are sent one character at a time; toLatin1() suffices because the text is plain
    // ASCII.
    for (const QChar character : text)
        QTest::keyClick(m_scene->window(), character.toLatin1());
    QTRY_COMPARE(evaluate(value).toString(), text);

    for (const Step &step : steps) {
        if (keys)
            QTest::keyClick(m_scene->window(), step.key, step.modifiers);
        else
            QMetaObject::invokeMethod(view(), "triggerEditAction", Q_ARG(QVariant, step.action));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(value).toString(), step.value, 5000);
        // Selecting all changes neither the value nor the clipboard, so those checks pass at once.
        // Without waiting for the selection itself, the copy step could run before anything is
        // selected. Text selected in an input may be missing from the document's selection, so the
        // script falls back to the input's own range.
        if (step.action == QLatin1String("selectAll"))
            QTRY_COMPARE(evaluate(QStringLiteral("window.getSelection().toString() || "
                                                 "document.activeElement.value.substring("
                                                 "document.activeElement.selectionStart, "
                                                 "document.activeElement.selectionEnd)"))
                             .toString(),
                         text);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), step.clipboard);
    }
}

// The warning is announced as expected first, or cleanup() would fail the case for it. The text is
// selected so that an action that did touch the selection would have something to work on.
void TestWebContextMenu::unknownEditActionOnlyWarns()
{
    m_expectedWarnings << QStringLiteral("KestrovaWebView: unknown edit action bold");
    evaluate(QStringLiteral("window.menuProbe.input('Кришна'); document.getElementById('probe-input').select(); 1"));
    QMetaObject::invokeMethod(view(), "triggerEditAction", Q_ARG(QVariant, QStringLiteral("bold")));
    // Needs no waiting: the call is made directly on the same thread, so the warning is already in
    // the log. The count also shows that it came just once.
    QCOMPARE(m_messages->count(QtWarningMsg, QStringLiteral("KestrovaWebView: unknown edit action bold")), 1);
    QCOMPARE(evaluate(QStringLiteral("document.getElementById('probe-input').value")).toString(),
             QStringLiteral("Кришна"));
}

// A main of its own, because the environment and the web engine have to be prepared before the
// application object exists, which Qt WebEngine requires, while prepareApplication() follows it.
int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::prepareWebEngine();
    // As in the program; the test library's mouse helpers take the application object for a QApplication.
    QApplication app(argc, argv);
    kestrova::test::prepareApplication();
    // Created after the application and so destroyed before it, as the objects it may still own
    // expect a living application.
    TestWebContextMenu test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webcontextmenu.moc"
