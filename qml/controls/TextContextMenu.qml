import QtQuick
import QtQuick.Controls

// The right-click menu of a text input: cut, copy and paste. It covers the input (its parent) but takes only
// the right button; everything else goes on to the input.
Item {
    id: root

    property bool allowCut: true
    property bool allowPaste: true
    // The input the menu serves: its parent, a one-line text input.
    readonly property TextInput input: parent as TextInput
    readonly property alias menu: menu
    readonly property bool menuVisible: menu.visible
    // From the moment the menu starts to hide until just after it is gone; the input getting its focus back in
    // that time must not take it for a new visit and select all.
    readonly property bool closing: internal.closing

    readonly property bool hasSelection: input !== null && input.selectedText.length > 0
    readonly property bool showsText: input !== null && input.echoMode === TextInput.Normal
    readonly property bool readOnly: input !== null && input.readOnly === true

    // Opens the menu at a point of the input.
    function openAt(x, y) {
        if (!input)
            return
        // The selection must stay visible while the menu has the focus.
        internal.savedPersistentSelection = input.persistentSelection
        input.persistentSelection = true
        internal.selectionSaved = true
        menu.popup(x, y)
    }

    anchors.fill: parent

    QtObject {
        id: internal
        property bool closing: false
        property bool selectionSaved: false
        property bool savedPersistentSelection: false
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        propagateComposedEvents: true
        onClicked: (mouse) => root.openAt(mouse.x, mouse.y)
        // A long press opens it too, but only from a real mouse: a touch has its own way with text.
        onPressAndHold: (mouse) => {
            if (mouse.source === Qt.MouseEventNotSynthesized)
                root.openAt(mouse.x, mouse.y)
            else
                mouse.accepted = false
        }
    }

    KsMenu {
        id: menu

        onAboutToHide: internal.closing = true
        onClosed: {
            if (internal.selectionSaved && root.input)
                root.input.persistentSelection = internal.savedPersistentSelection
            internal.selectionSaved = false
            // The lint of Qt 6.4 takes Qt.callLater, described by Qt as a script value, for a non-function.
            Qt.callLater(() => { internal.closing = false }) // qmllint disable type compiler
        }

        KsMenuItem {
            objectName: "cutItem"
            text: qsTr("Вырезать")
            visible: root.allowCut
            // A password is never put on the clipboard.
            enabled: root.hasSelection && root.showsText && !root.readOnly
            onTriggered: root.input.cut()
        }

        KsMenuItem {
            objectName: "copyItem"
            text: qsTr("Копировать")
            enabled: root.hasSelection && root.showsText
            onTriggered: root.input.copy()
        }

        KsMenuItem {
            objectName: "pasteItem"
            text: qsTr("Вставить")
            visible: root.allowPaste
            enabled: !root.readOnly && root.input !== null && root.input.canPaste === true
            onTriggered: root.input.paste()
        }
    }
}
