// The message box and pop-up components below reach the window's logic: they are bound to this file.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kestrova

// The one top-level window of the program. It shows the start-up page, the sign-in page or the main
// window as start-up and sign-out go, and it shows the program's messages one at a time: the boxes and the
// message pop-ups each in a queue of their own, so a pop-up does not wait for a box.
KestrovaWindow {
    id: window

    readonly property KestrovaApp kestrova: Kestrova
    // The pages the window switches between; a test may point the main window at a page of its own.
    property url mainWindowSource: Qt.resolvedUrl("MainWindow.qml")
    readonly property url loginSource: Qt.resolvedUrl("Login/Login.qml")
    readonly property url startupSource: Qt.resolvedUrl("Startup.qml")
    readonly property alias logic: logic
    readonly property alias contentLoader: contentLoader
    readonly property IndexingProgressInfo indexingInfo: kestrova.indexingProgressInfo

    function show(title, text) {
        logic.show(title, text)
    }

    function showMessage(title, msg) {
        logic.showMessage(title, msg)
    }

    visible: true
    minimumWidth: Math.min(dp * 1088, Screen.desktopAvailableWidth)
    minimumHeight: Math.min(dp * 612, Screen.desktopAvailableHeight - 40)
    title: "Kestrova" + (indexingInfo && indexingInfo.indexingActive
                         ? " (" + qsTr("Индексация") + " " + indexingInfo.progressInPercent + "%)"
                         : "")

    Component.onCompleted: {
        // Read once: the user's later resizing is not undone by a change of the scale.
        width = Math.min(Number(kestrova.settings.get("Window/width", dp * 1248)), Screen.desktopAvailableWidth)
        height = Math.min(Number(kestrova.settings.get("Window/height", dp * 702)),
                          Screen.desktopAvailableHeight - 40)
        kestrova.startApplication()
    }

    onClosing: {
        // A maximised or full-screen size is not the size the user chose for the window.
        if (visibility === Window.Windowed) {
            kestrova.settings.set("Window/width", width)
            kestrova.settings.set("Window/height", height)
        }
    }

    FocusScope {
        anchors.fill: parent
        focus: true

        Loader {
            id: contentLoader
            objectName: "contentLoader"
            anchors.fill: parent
            focus: true
        }
    }

    Connections {
        target: window.kestrova

        function onStartupReady() {
            window.kestrova.isAuthorized = true
            contentLoader.source = window.mainWindowSource
        }
        function onStartupLoginRequired() {
            window.kestrova.isAuthorized = false
            contentLoader.source = window.loginSource
        }
        function onStartupActivity() {
            contentLoader.source = window.startupSource
        }
        function onAccountRuntimeClosing() {
            contentLoader.source = ""
        }
        function onInformationMessage(title, msg) {
            window.show(title, msg)
        }
        function onWarningMessage(title, msg) {
            window.show(title, msg)
        }
        function onErrorMessage(title, msg) {
            window.show(title, msg)
        }
        function onMessage(title, msg) {
            window.showMessage(title, msg)
        }
    }

    QtObject {
        id: logic
        objectName: "mainPageLogic"

        property var msgBoxQueue: []
        property var msgQueue: []
        property bool msgBoxActive: false
        property bool msgPopupActive: false
        // The box and the pop-up open now, if any.
        property MessageBoxDlg messageBox: null
        property MessagePopup messagePopup: null

        function popupWindow(): var {
            const parentWindow = window.kestrova.getParentWindowForPopup()
            // Only a Qt Quick window can hold the pop-up. (The tools know the window by its base class only and
            // cannot name a Qt Quick window's type.) Never the box: it goes as soon as it is read, and a box or a
            // pop-up placed over it would lose its place and go with it, or cover its OK.
            return parentWindow && parentWindow.contentItem && parentWindow !== messageBox // qmllint disable type compiler
                    ? parentWindow : window
        }

        function show(title, text) {
            if (msgBoxActive) {
                msgBoxQueue.push({ "title": title, "text": text })
                return
            }
            msgBoxActive = true
            openBox(title, text)
        }

        function openBox(title, text) {
            const shownIn = popupWindow()
            messageBox = messageBoxComponent.createObject(window, {
                "transientParent": shownIn,
                "title": title,
                "text": text
            }) as MessageBoxDlg
            messageBox.open()
        }

        // The next box takes the place of the one read at once: the queue is not idle in between, which what waits for
        // the boxes to be read (the main window's dialogs) would take for the end.
        function showNext() {
            // Qt 6.4's tool does not type a value held in a var property.
            if (msgBoxQueue.length > 0) { // qmllint disable compiler
                const next = msgBoxQueue.shift()
                openBox(next.title, next.text)
                return
            }
            msgBoxActive = false
            messageBox = null
        }

        function showMessage(title, msg) {
            if (msgPopupActive) {
                msgQueue.push({ "title": title, "msg": msg })
                return
            }
            msgPopupActive = true
            // Qt 6.4's tool does not type an untyped argument or a script value.
            messagePopup = messagePopupComponent.createObject(popupWindow().contentItem, { // qmllint disable compiler
                "title": title,
                "text": msg
            }) as MessagePopup
            messagePopup.open()
        }

        function showNextMessage() {
            msgPopupActive = false
            messagePopup = null
            // Qt 6.4's tool does not type a value held in a var property.
            if (msgQueue.length > 0) { // qmllint disable compiler
                const next = msgQueue.shift()
                showMessage(next.title, next.msg)
            }
        }
    }

    Component {
        id: messageBoxComponent

        MessageBoxDlg {
            id: box

            property bool finished: false

            function finish() {
                if (finished)
                    return
                finished = true
                // Qt 6.4's tools take Qt.callLater for a script value that may not be callable.
                Qt.callLater(window.logic.showNext) // qmllint disable type compiler
                box.destroy()
            }

            objectName: "messageBox"
            onAccepted: finish()
            onRejected: finish()
        }
    }

    Component {
        id: messagePopupComponent

        MessagePopup {
            id: messagePopup

            onClosed: {
                // Qt 6.4's tools take Qt.callLater for a script value that may not be callable.
                Qt.callLater(window.logic.showNextMessage) // qmllint disable type compiler
                messagePopup.destroy()
            }
        }
    }
}
