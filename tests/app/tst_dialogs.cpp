/*
 * Drives the QML dialogs, a message pop-up, an animated page stack and a focus area with synthetic
 * clicks, keys and close events, then checks their signals, properties and visibility. One scene
 * with one host window serves the whole run; each data row builds its own root object from a QML
 * string through create(), and openDialog() also opens it and waits until it is active. init()
 * empties the recorded warnings, the caught URLs and the clipboard, while cleanup() deletes the
 * object, restores site and language and fails the row if warnings were recorded. Roots that are
 * plain items are put into the host window, since they have none of their own.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "common/UrlCatcher.h"

#include "ApplicationMain.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

using kestrova::test::centreInWindow;
using kestrova::test::findItem;
using kestrova::test::QmlScene;
using kestrova::test::UrlCatcher;

namespace {

// Climbs to the topmost item of the window, so that a search from there also covers what an open
// pop-up shows outside the page's own item. A content item without a parent is returned itself.
QQuickItem *sceneRoot(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    while (root->parentItem())
        root = root->parentItem();
    return root;
}

// Put in front of every body given to create(). It ends in a line break, so a body may begin with
// imports of its own, as the stack and focus area tests do, before its root object.
const QString g_imports = QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Kestrova 1.0\n"
                                         "import \"qrc:/dialog\"\nimport \"qrc:/controls\"\n");

} // namespace

// The dialog kit as the pages use it: how the dialogs close and answer, and the message pop-up's copy.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void dialogAnswersOnceByHowItCloses_data();
    void dialogAnswersOnceByHowItCloses();
    void dialogsWithoutButtonsCloseByEscapeOrCross_data();
    void dialogsWithoutButtonsCloseByEscapeOrCross();
    void questionKeysRunTheHandlers_data();
    void questionKeysRunTheHandlers();
    void inputDialogAcceptsOnlyText_data();
    void inputDialogAcceptsOnlyText();
    void messagePopupCopiesSelectionOrWholeText_data();
    void messagePopupCopiesSelectionOrWholeText();
    void aboutNamesTheVersion();
    void aboutTutorialLinkNeedsTheSite_data();
    void aboutTutorialLinkNeedsTheSite();
    void stackFadesToTheRequestedPage_data();
    void stackFadesToTheRequestedPage();
    void focusAreaTakesFocusAndPassesThePress();

private:
    QObject *create(const QString &body);
    QQuickWindow *openDialog(const QString &body);

    // The window the message pop-up is shown in, as the main page shows it in its own.
    QQuickWindow *host() const { return m_scene->window(); }

    // Made in initTestCase() and shared by all rows, so whatever a row changes in it has to be
    // undone in init() or cleanup().
    std::unique_ptr<QmlScene> m_scene;
    // Root object of the current row, deleted by cleanup(). The guarded pointer turns null if the
    // object is destroyed earlier, and the delete then does nothing.
    QPointer<QObject> m_object;
    // Collects the https addresses the program asks the desktop to open; init() empties the list
    // for each row.
    UrlCatcher m_urls;
};

void TestDialogs::initTestCase()
{
    // The bodies import the Kestrova module, so its types have to be registered before the first
    // of them is compiled.
    ProgramEntry::registerQmlTypes(*Kestrova::instance());
    // Some expected texts below are written in Russian, so the run starts in that language and
    // cleanup() returns to it.
    Kestrova::instance()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
    // From here on an https address opened through QDesktopServices goes to the catcher's open
    // slot and not to a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");

    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QSize(900, 700), QmlScene::Wait::Exposed));
}

void TestDialogs::init()
{
    // Leaves only this row's warnings for cleanup() to judge.
    m_scene->warnings().clear();
    m_urls.urls.clear();
    // Text copied by an earlier row could otherwise pass for the result of this one.
    QGuiApplication::clipboard()->clear();
}

void TestDialogs::cleanup()
{
    // Deleted before the resets, so that they don't reach its bindings, and before the warnings
    // are read, so that those raised by its destruction count as well.
    delete m_object;
    Kestrova::instance()->settings()->setSiteUrl(QString());
    Kestrova::instance()->translatorMngr()->setLanguage(KestrovaConstants::Russian);
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestDialogs::cleanupTestCase()
{
    // The handler points to a member of this object, so it must be taken out before the object
    // goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The scene is released here, while the application is still running, and not later with the
    // test object.
    m_scene.reset();
}

// Compiles the shared imports and the body under a URL of its own, Root1.qml, Root2.qml and so on,
// and keeps the result in m_object. Call it once per row: a second call would replace the pointer,
// and cleanup() would no longer delete the first object. Callers cast the result and check it for
// null.
QObject *TestDialogs::create(const QString &body)
{
    // A name of its own for each, so that no compiled page of an earlier test is taken for it.
    static int count = 0;
    m_object = m_scene->create(QUrl(QStringLiteral("qrc:/dialogtests/Root%1.qml").arg(++count)),
                               (g_imports + body).toUtf8());
    return m_object;
}

// Builds the body, opens it and returns it once it is the active window. Null means that the root
// is not a window or that it did not become active in time, so callers verify the result first.
// The dialog stays in m_object, which cleanup() deletes.
QQuickWindow *TestDialogs::openDialog(const QString &body)
{
    auto *dialog = qobject_cast<QQuickWindow *>(create(body));
    if (!dialog)
        return nullptr;
    QMetaObject::invokeMethod(dialog, "open");
    // Key clicks reach the focused item only in an active window, so the tests that type depend on
    // this wait.
    dialog->requestActivate();
    if (!QTest::qWaitForWindowActive(dialog))
        return nullptr;
    return dialog;
}

// In each row the two expected counts add up to one: however a dialog closes, it gives a single
// answer. Logout has two rows, the other three dialogs four each, 14 in all.
void TestDialogs::dialogAnswersOnceByHowItCloses_data()
{
    QTest::addColumn<QString>("body");
    // Either the name of a method to invoke, accept or reject, or one of the words close and
    // closeEvent, which the test handles apart.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("rejected");

    const QString base = QStringLiteral("KsDialog { width: 300; height: 200 }");
    const QString question = QStringLiteral("QuestionDlg { text: \"Delete the folder?\" }");
    const QString input = QStringLiteral("InputTextDialog { message: \"Name\"; text: \"Folder\" }");
    // Only its refusals: accepting it signs out.
    const QString logout = QStringLiteral("Logout {}");
    QTest::newRow("logout, reject()") << logout << QStringLiteral("reject") << 0 << 1;
    QTest::newRow("logout, window closed") << logout << QStringLiteral("close") << 0 << 1;
    // The first pair is spelled out to give the list its element type. Its name decays to const
    // char *, which the %s of addRow() needs.
    for (const auto &[name, body] : {std::pair{"base", base}, {"question", question}, {"input", input}}) {
        QTest::addRow("%s, accept()", name) << body << QStringLiteral("accept") << 1 << 0;
        QTest::addRow("%s, reject()", name) << body << QStringLiteral("reject") << 0 << 1;
        QTest::addRow("%s, window closed", name) << body << QStringLiteral("close") << 0 << 1;
        QTest::addRow("%s, close event", name) << body << QStringLiteral("closeEvent") << 0 << 1;
    }
}

void TestDialogs::dialogAnswersOnceByHowItCloses()
{
    QFETCH(QString, body);
    QFETCH(QString, how);
    QFETCH(int, accepted);
    QFETCH(int, rejected);

    QQuickWindow *dialog = openDialog(body);
    QVERIFY(dialog);
    // Attached after opening, so only the signals of closing are counted. They are named by string
    // because QQuickWindow, the static type here, declares neither of them.
    QSignalSpy acceptedSpy(dialog, SIGNAL(accepted()));
    QSignalSpy rejectedSpy(dialog, SIGNAL(rejected()));

    if (how == QLatin1String("close")) {
        dialog->close();
    } else if (how == QLatin1String("closeEvent")) {
        // Delivers the event directly, without calling close(). It has to stay accepted, as an
        // ignored close event is how a window refuses to close.
        QCloseEvent event;
        QCoreApplication::sendEvent(dialog, &event);
        QVERIFY(event.isAccepted());
    } else {
        QMetaObject::invokeMethod(dialog, how.toLatin1().constData());
    }

    // Closing may take some turns of the event loop, so the counts are read only after the window
    // is gone. An answer given twice would show as 2.
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(acceptedSpy.count(), accepted);
    QCOMPARE(rejectedSpy.count(), rejected);
}

void TestDialogs::dialogsWithoutButtonsCloseByEscapeOrCross_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("byEscape");

    const QString about = QStringLiteral("About {}");
    const QString box = QStringLiteral("MessageBoxDlg { title: \"Ошибка\"; text: \"Нет соединения.\" }");
    for (const auto &[name, body] : {std::pair{"about", about}, {"message box", box}}) {
        QTest::addRow("%s, Escape", name) << body << true;
        QTest::addRow("%s, cross", name) << body << false;
    }
}

// Without a window manager's title bar a dialog still closes: by Escape, or by the cross in its corner; either is
// a refusal, as the window's own close button is.
void TestDialogs::dialogsWithoutButtonsCloseByEscapeOrCross()
{
    QFETCH(QString, body);
    QFETCH(bool, byEscape);

    QQuickWindow *dialog = openDialog(body);
    QVERIFY(dialog);
    QSignalSpy acceptedSpy(dialog, SIGNAL(accepted()));
    QSignalSpy rejectedSpy(dialog, SIGNAL(rejected()));
    QQuickItem *cross = dialog->findChild<QQuickItem *>(QStringLiteral("dialogCloseButton"));
    QVERIFY(cross && cross->isVisible());
    // The whole cross has to lie inside the window: one placed partly beyond the edge would still
    // count as visible.
    QVERIFY(QRectF(QPointF(), dialog->size()).contains(cross->mapRectToScene(cross->boundingRect())));
    if (byEscape)
        QTest::keyClick(dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(dialog, Qt::LeftButton, {}, centreInWindow(cross));
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(acceptedSpy.count(), 0);
    QCOMPARE(rejectedSpy.count(), 1);
}

void TestDialogs::questionKeysRunTheHandlers_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("rejects");
    QTest::addColumn<int>("accepts");

    // Return is the main key and Enter the one on the keypad. Qt gives them different codes, so
    // each needs a row.
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 1 << 0;
    QTest::newRow("Return") << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << 0 << 1;
}

// Each key has to raise just one of the two counters declared in the body: Escape leaves rejects
// at 1 and accepts at 0, Return and Enter the reverse. The dialog stays open and both spies stay
// at 0, since the handlers given here do nothing but count.
void TestDialogs::questionKeysRunTheHandlers()
{
    QFETCH(int, key);
    QFETCH(int, rejects);
    QFETCH(int, accepts);

    // The sign-out question of a user that checks something first: its handlers replace the closing.
    QQuickWindow *dialog = openDialog(QStringLiteral(
        "QuestionDlg {\n"
        "    property int rejects: 0\n"
        "    property int accepts: 0\n"
        "    text: \"Leave?\"\n"
        "    message: \"Everything is kept.\"\n"
        "    rejectHandler: function() { rejects++ }\n"
        "    acceptHandler: function() { accepts++ }\n"
        "}"));
    QVERIFY(dialog);
    QSignalSpy acceptedSpy(dialog, SIGNAL(accepted()));
    QSignalSpy rejectedSpy(dialog, SIGNAL(rejected()));

    QTest::keyClick(dialog, Qt::Key(key));
    QCOMPARE(dialog->property("rejects").toInt(), rejects);
    QCOMPARE(dialog->property("accepts").toInt(), accepts);
    QVERIFY(dialog->isVisible());
    QCOMPARE(acceptedSpy.count(), 0);
    QCOMPARE(rejectedSpy.count(), 0);

    // Fixed to its texts' size.
    QVERIFY(dialog->width() > 0 && dialog->height() > 0);
    // Equal minimum and maximum sizes leave the user nothing to resize. The check above for a size
    // over zero keeps three empty sizes from comparing equal.
    QCOMPARE(dialog->minimumSize(), dialog->size());
    QCOMPARE(dialog->maximumSize(), dialog->size());
}

void TestDialogs::inputDialogAcceptsOnlyText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("accepts");

    QTest::newRow("empty, Return") << QString() << int(Qt::Key_Return) << false;
    QTest::newRow("empty, Enter") << QString() << int(Qt::Key_Enter) << false;
    QTest::newRow("text, Return") << QStringLiteral("Notes") << int(Qt::Key_Return) << true;
    QTest::newRow("text, Enter") << QStringLiteral("Notes") << int(Qt::Key_Enter) << true;
}

// The accepts column decides three things at once: whether the accept button is enabled, whether
// the key gives the accepted signal, and whether the dialog closes. No text is set in the body, so
// the field starts empty and the rows without typing test just that state.
void TestDialogs::inputDialogAcceptsOnlyText()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, accepts);

    QQuickWindow *dialog = openDialog(QStringLiteral("InputTextDialog { message: \"Folder name\" }"));
    QVERIFY(dialog);
    QSignalSpy acceptedSpy(dialog, SIGNAL(accepted()));
    QSignalSpy rejectedSpy(dialog, SIGNAL(rejected()));
    QQuickItem *input = dialog->findChild<QQuickItem *>(QStringLiteral("input"));
    QQuickItem *acceptButton = dialog->findChild<QQuickItem *>(QStringLiteral("acceptButton"));
    QVERIFY(input && acceptButton);
    // Typed into the input, which takes the focus when the dialog shows.
    QTRY_VERIFY(input->hasActiveFocus());
    // Sent as one key click per character. Keep the typed column to plain ASCII: toLatin1() turns
    // a character outside Latin-1 into 0.
    for (const QChar character : typed)
        QTest::keyClick(dialog, character.toLatin1());
    QCOMPARE(dialog->property("text").toString(), typed);
    QCOMPARE(acceptButton->isEnabled(), accepts);

    QTest::keyClick(dialog, Qt::Key(key));
    QCOMPARE(acceptedSpy.count(), accepts ? 1 : 0);
    QCOMPARE(dialog->isVisible(), !accepts);
    QCOMPARE(rejectedSpy.count(), 0);

    // The refused key must leave the dialog usable: Escape still closes it and gives the only
    // rejection.
    if (!accepts) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(rejectedSpy.count(), 1);
        QVERIFY(!dialog->isVisible());
    }
}

// Selection positions count the characters shown, not the markup, and the end is exclusive. The
// note reads "Verse one & its note", so 6 to 9 is "one"; in "Books updated: 3", 0 to 5 is "Books".
// Equal positions mean no selection, and the whole text is expected, without tags and with the
// entity decoded.
void TestDialogs::messagePopupCopiesSelectionOrWholeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<QString>("copied");

    const QString note = QStringLiteral("<p>Verse <b>one</b> &amp; its <i>note</i></p>");
    QTest::newRow("HTML note, nothing selected") << note << 0 << 0 << QStringLiteral("Verse one & its note");
    QTest::newRow("HTML note, a word selected") << note << 6 << 9 << QStringLiteral("one");
    QTest::newRow("plain text, nothing selected")
        << QStringLiteral("Books updated: 3") << 0 << 0 << QStringLiteral("Books updated: 3");
    QTest::newRow("plain text, selected") << QStringLiteral("Books updated: 3") << 0 << 5 << QStringLiteral("Books");
}

void TestDialogs::messagePopupCopiesSelectionOrWholeText()
{
    QFETCH(QString, text);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QString, copied);

    // The pop-up is declared inside an Item, which can be given a parent in the host window. The
    // item is the root kept in m_object, so deleting it takes the pop-up along.
    auto *page = qobject_cast<QQuickItem *>(
        create(QStringLiteral("Item { anchors.fill: parent; MessagePopup { title: \"Note\" } }")));
    QVERIFY(page);
    // This sets only the visual parent and gives the pop-up a window to open in; cleanup() still
    // deletes the page.
    page->setParentItem(host()->contentItem());
    QObject *popup = page->findChild<QObject *>(QStringLiteral("messagePopup"));
    QVERIFY(popup);
    // Set as a property and not written into the body, so the markup needs no escaping in QML.
    popup->setProperty("text", text);
    QSignalSpy closed(popup, SIGNAL(closed()));
    QMetaObject::invokeMethod(popup, "open");
    // Becomes true only when the opening transition has ended, so the clicks below don't aim at an
    // item still in motion.
    QTRY_VERIFY(popup->property("opened").toBool());

    // Searched from the top of the scene, because an open pop-up's content is shown in the
    // window's overlay and not under the page.
    QQuickItem *textEdit = findItem(sceneRoot(host()), QStringLiteral("text"));
    QVERIFY(textEdit);
    if (selectionEnd > selectionStart)
        QMetaObject::invokeMethod(textEdit, "select", Q_ARG(int, selectionStart), Q_ARG(int, selectionEnd));

    // The copy goes through the text's context menu, as the user reaches it.
    QTest::mouseClick(host(), Qt::RightButton, {}, centreInWindow(textEdit));
    QQuickItem *copyItem = findItem(sceneRoot(host()), QStringLiteral("copyItem"));
    QVERIFY(copyItem);
    // The click position is worked out once, so the menu entry must first be visible, have a width
    // and reach full opacity.
    QTRY_VERIFY(copyItem->isVisible() && copyItem->width() > 0);
    QVERIFY(copyItem->isEnabled());
    QTRY_VERIFY(copyItem->property("opacity").toReal() == 1.0);
    QTest::mouseClick(host(), Qt::LeftButton, {}, centreInWindow(copyItem));

    QTRY_COMPARE(QGuiApplication::clipboard()->text(), copied);
    // The selection stayed while the menu was used; closing the pop-up drops it.
    QCOMPARE(textEdit->property("selectedText").toString().isEmpty(), selectionEnd == selectionStart);
    // Copying leaves the pop-up open; it closes only on the call below, and the selection is read
    // again after its closed signal.
    QVERIFY(popup->property("opened").toBool());
    QMetaObject::invokeMethod(popup, "close");
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(textEdit->property("selectedText").toString(), QString());
}

// The about dialog tells which version of the program runs.
void TestDialogs::aboutNamesTheVersion()
{
    QQuickWindow *dialog = openDialog(QStringLiteral("About {}"));
    QVERIFY(dialog);
    QQuickItem *version = dialog->findChild<QQuickItem *>(QStringLiteral("version"));
    QVERIFY(version && version->isVisible());
    // With an empty version the comparison below would pass on the bare prefix alone.
    QVERIFY(!Kestrova::instance()->sVersion().isEmpty());
    QCOMPARE(version->property("text").toString(), QStringLiteral("Версия ") + Kestrova::instance()->sVersion());
    QVERIFY(QRectF(QPointF(), dialog->size()).contains(version->mapRectToScene(version->boundingRect())));
}

// An empty expected address means that the tutorial button must be hidden. One site ends in a
// slash and the other does not, yet both addresses have a single slash after the host; English
// adds the part "en/", Russian adds none.
void TestDialogs::aboutTutorialLinkNeedsTheSite_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no site") << QString() << int(KestrovaConstants::Russian) << QString();
    QTest::newRow("Russian") << QStringLiteral("https://example.org/") << int(KestrovaConstants::Russian)
                             << QStringLiteral("https://example.org/kestrova#tutorial");
    QTest::newRow("English") << QStringLiteral("https://example.org") << int(KestrovaConstants::English)
                             << QStringLiteral("https://example.org/en/kestrova#tutorial");
}

void TestDialogs::aboutTutorialLinkNeedsTheSite()
{
    QFETCH(QString, site);
    QFETCH(int, language);
    QFETCH(QString, expected);

    // Site and language are set before the dialog is created, so it is built with them. cleanup()
    // puts both back for the next row.
    Kestrova::instance()->settings()->setSiteUrl(site);
    Kestrova::instance()->translatorMngr()->setLanguage(KestrovaConstants::Language(language));
    QQuickWindow *dialog = openDialog(QStringLiteral("About {}"));
    QVERIFY(dialog);
    if (language == KestrovaConstants::Russian)
        QCOMPARE(dialog->title(), QStringLiteral("О программе Kestrova"));
    QVERIFY(dialog->width() >= 520 && dialog->height() > 0);
    QQuickItem *tutorial = dialog->findChild<QQuickItem *>(QStringLiteral("tutorialButton"));
    QVERIFY(tutorial);
    QCOMPARE(tutorial->isVisible(), !expected.isEmpty());
    if (expected.isEmpty())
        return;
    QTest::mouseClick(dialog, Qt::LeftButton, {}, centreInWindow(tutorial));
    // Compares the whole list, so an address opened twice fails as a wrong one does.
    QTRY_COMPARE(m_urls.urls, QList<QUrl>{QUrl(expected)});
}

// The stack has two pages, 0 and 1, and starts at 0. Index 2 is the first one past the end, and
// the stack is expected to stay where it was.
void TestDialogs::stackFadesToTheRequestedPage_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("expected");

    QTest::newRow("another page") << 1 << 1;
    QTest::newRow("the current page") << 0 << 0;
    QTest::newRow("past the last page") << 2 << 0;
}

void TestDialogs::stackFadesToTheRequestedPage()
{
    QFETCH(int, target);
    QFETCH(int, expected);

    auto *stack = qobject_cast<QQuickItem *>(create(QStringLiteral(
        "import \"qrc:/\"\n"
        "StackLayoutAnimation {\n"
        "    width: 200; height: 100\n"
        "    FocusScope { objectName: \"first\" }\n"
        "    FocusScope { objectName: \"second\" }\n"
        "}")));
    QVERIFY(stack);
    stack->setParentItem(host()->contentItem());
    host()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(host()));
    QSignalSpy switched(stack, SIGNAL(currentIndexChanged()));
    // The announced message is also required: the row fails if the stack does not report the bad
    // index.
    if (target >= 2)
        QTest::ignoreMessage(QtCriticalMsg, "StackLayoutAnimation: Invalid index");
    // The request goes to currentIndexAnimation; currentIndex is only read, as the stack changes
    // it itself during the fade.
    stack->setProperty("currentIndexAnimation", target);

    // Relies on the two pages being the stack's first child items, in the order they are declared.
    auto *page = qobject_cast<QQuickItem *>(stack->childItems().at(expected));
    QTRY_COMPARE(stack->property("currentIndex").toInt(), expected);
    QTRY_COMPARE(page->opacity(), 1.0);
    // Moving to page 1 changes the index exactly once; the rows that end at 0 must not signal at
    // all.
    QCOMPARE(switched.count(), expected == 0 ? 0 : 1);
    if (expected != 0) {
        // The old page faded out before the switch, the new one has the focus.
        QCOMPARE(stack->childItems().at(0)->opacity(), 0.0);
        QVERIFY(page->hasActiveFocus());
    }
}

// The items lie side by side: the focus area with its button from x 0 to 100, the mouse area with
// the watcher from 100 to 200, the text input from 200. The click at (50, 50) therefore hits the
// button and the one at (150, 50) the watcher.
void TestDialogs::focusAreaTakesFocusAndPassesThePress()
{
    auto *root = qobject_cast<QQuickItem *>(create(QStringLiteral(
        "import \"qrc:/\"\n"
        "Item {\n"
        "    width: 300; height: 100\n"
        "    property int pressesBelow: 0\n"
        "    property int clicksBelow: 0\n"
        "    FocusArea {\n"
        "        objectName: \"area\"\n"
        "        width: 100; height: 100\n"
        "        Button { objectName: \"button\"; anchors.fill: parent; focusPolicy: Qt.NoFocus }\n"
        "    }\n"
        "    TextInput { objectName: \"other\"; x: 200; width: 100; height: 20; focus: true }\n"
        "    DebugRectangle {}\n"
        "    MouseArea {\n"
        "        x: 100; width: 100; height: 100\n"
        "        onPressed: pressesBelow++\n"
        "        onClicked: clicksBelow++\n"
        "        MouseAreaAutoPropagate { objectName: \"watcher\"; anchors.fill: parent }\n"
        "    }\n"
        "}")));
    QVERIFY(root);
    root->setParentItem(host()->contentItem());
    host()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(host()));
    QQuickItem *area = root->findChild<QQuickItem *>(QStringLiteral("area"));
    QQuickItem *other = root->findChild<QQuickItem *>(QStringLiteral("other"));
    QObject *button = root->findChild<QObject *>(QStringLiteral("button"));
    QVERIFY(area && other && button);
    // Focus starts on the text input, so finding it in the area afterwards proves that the click
    // moved it. The button cannot have taken it, as its focus policy is NoFocus.
    other->forceActiveFocus();
    QSignalSpy clicked(button, SIGNAL(clicked()));

    QTest::mouseClick(host(), Qt::LeftButton, {}, QPoint(50, 50));
    QVERIFY(area->hasActiveFocus());
    // The area took the focus without swallowing the press: the button under the pointer still got
    // its click.
    QCOMPARE(clicked.count(), 1);

    // The watcher above the mouse area leaves it every press and click.
    QTest::mouseClick(host(), Qt::LeftButton, {}, QPoint(150, 50));
    QCOMPARE(root->property("pressesBelow").toInt(), 1);
    QCOMPARE(root->property("clicksBelow").toInt(), 1);
}

// The environment is set before any QML is loaded, because Qt Quick Controls chooses its style
// once, when the controls are first used.
int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestDialogs>(argc, argv);
}

#include "tst_dialogs.moc"
