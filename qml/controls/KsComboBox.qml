// The rows of the list are made here and read the box by its id, so they stay bound to this file.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrova

// A combo box over a plain array of objects, its list a pop-up just below it.
AbstractButton {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    // An array of objects; the text of an item is its textRole value.
    property var model: []
    property string textRole: "text"
    property int currentIndex: 0
    property int highlightedIndex: -1
    // Qt 6.4's tool does not type a delegate's model data.
    readonly property int count: model && model.length !== undefined ? model.length : 0 // qmllint disable compiler
    readonly property string currentText: textAt(currentIndex)
    readonly property Popup popup: listPopup

    signal activated(int index)

    function textAt(index): string {
        if (index < 0 || index >= count)
            return ""
        const item = model[index]
        if (item === undefined || item === null)
            return ""
        const value = item[textRole]
        return value === undefined || value === null ? "" : String(value)
    }

    // Keeps both indices inside the model, or at -1 while it is empty.
    function normalizeIndices() {
        if (count <= 0) {
            currentIndex = -1
            highlightedIndex = -1
            listPopup.close()
            return
        }
        if (currentIndex < 0 || currentIndex >= count)
            currentIndex = 0
        if (highlightedIndex < 0 || highlightedIndex >= count)
            highlightedIndex = currentIndex
    }

    function openList() {
        if (count <= 0)
            return
        normalizeIndices()
        forceActiveFocus()
        highlightedIndex = currentIndex
        listPopup.open()
        list.positionViewAtIndex(highlightedIndex, ListView.Contain)
    }

    function choose(index: int) {
        if (index < 0 || index >= count)
            return
        currentIndex = index
        activated(index)
        listPopup.close()
        forceActiveFocus()
    }

    implicitWidth: 120 * dp
    implicitHeight: 40 * dp
    padding: 16 * dp
    spacing: 8 * dp
    font.pixelSize: 14 * dp
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Accessible.role: Accessible.ComboBox
    Accessible.name: currentText

    // Before completion the count is still settling inside the first evaluation of the bindings that read
    // it; normalising then would change the indices under them.
    onCountChanged: {
        if (internal.completed)
            normalizeIndices()
    }
    Component.onCompleted: {
        internal.completed = true
        normalizeIndices()
    }
    onHighlightedIndexChanged: {
        if (listPopup.visible && highlightedIndex >= 0)
            list.positionViewAtIndex(highlightedIndex, ListView.Contain)
    }

    onClicked: {
        if (listPopup.visible)
            listPopup.close()
        else
            openList()
    }

    // An open list is closed by Escape before the dialog around it takes the key.
    Keys.onShortcutOverride: (event) => {
        event.accepted = event.key === Qt.Key_Escape && listPopup.visible
    }
    Keys.onPressed: (event) => {
        switch (event.key) {
        case Qt.Key_Down:
            if (!listPopup.visible)
                openList()
            else if (highlightedIndex < count - 1)
                ++highlightedIndex
            event.accepted = true
            break
        case Qt.Key_Up:
            if (!listPopup.visible)
                openList()
            else if (highlightedIndex > 0)
                --highlightedIndex
            event.accepted = true
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            if (listPopup.visible)
                choose(highlightedIndex)
            else
                openList()
            event.accepted = true
            break
        case Qt.Key_Escape:
            // A closed list leaves Escape to the items around, a dialog's reject for one.
            event.accepted = listPopup.visible
            listPopup.close()
            break
        default:
            event.accepted = false
        }
    }
    // The press of Space was handled above, so the button must not click on its release as well.
    Keys.onReleased: (event) => { event.accepted = event.key === Qt.Key_Space }

    background: Rectangle {
        color: Constants.grayStroke
        radius: 2 * control.dp
    }

    contentItem: Text {
        text: control.currentText
        font: control.font
        color: Constants.lightBlack
        rightPadding: 18 * control.dp
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: SVGColor {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: (control.height - height) / 2
        width: 10 * control.dp
        height: 6 * control.dp
        source: "KsComboBoxIndicator.svg"
        color: Constants.lightBlack
    }

    QtObject {
        id: internal
        property bool completed: false
    }

    KsPopup {
        id: listPopup
        objectName: "listPopup"
        anchorItem: control
        // The box itself toggles the list on a click, so only presses beyond it close the list here;
        // Escape is the box's own key.
        closePolicy: Popup.CloseOnPressOutsideParent
        x: 0
        y: control.height
        width: control.width
        height: Math.min(control.count * 40 * control.dp,
                         control.Window.window ? control.Window.window.height * 0.6 : 240 * control.dp)
        padding: 0

        contentItem: ListView {
            id: list
            clip: true
            model: control.count
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                required property int index
                width: ListView.view.width
                height: 40 * control.dp
                color: index === control.highlightedIndex ? Constants.grayText : Constants.grayStroke

                Text {
                    anchors.fill: parent
                    leftPadding: control.leftPadding
                    rightPadding: control.rightPadding
                    text: control.textAt(row.index)
                    font: control.font
                    color: Constants.lightBlack
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: control.choose(row.index)
                }
            }
        }
    }
}
