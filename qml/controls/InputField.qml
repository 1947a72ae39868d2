import QtQuick
import QtQuick.Controls
import Kestrova

// The program's one-line text input.
TextField {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property bool useBorderSettings: false
    property real borderWidth: Math.round(dp)
    property color borderColor: Constants.grayStroke
    // The right-click menu of the input.
    readonly property TextContextMenu textContextMenu: contextMenu
    readonly property bool contextMenuVisible: textContextMenu !== null && textContextMenu.menuVisible === true
    // The focus coming back from a closing menu must not select all.
    readonly property bool contextMenuClosing: textContextMenu !== null && textContextMenu.closing === true

    implicitWidth: Math.floor(100 * dp)
    leftPadding: Math.floor(12 * dp)
    rightPadding: Math.floor(12 * dp)
    topPadding: Math.floor(8 * dp)
    bottomPadding: Math.floor(8 * dp)
    font.pixelSize: 16 * dp
    color: Constants.blackText
    placeholderTextColor: Constants.grayText
    selectByMouse: true

    background: Rectangle {
        color: Constants.lightGray
        radius: 2 * control.dp
        border.width: control.useBorderSettings ? control.borderWidth : Math.round(control.dp)
        border.color: control.useBorderSettings ? control.borderColor : Constants.grayStroke
    }

    TextContextMenu {
        id: contextMenu
        objectName: "textContextMenu"
    }

    onActiveFocusChanged: {
        if (activeFocus && !contextMenuClosing
                && (focusReason === Qt.TabFocusReason || focusReason === Qt.BacktabFocusReason))
            selectAll()
    }
}
