import QtQuick
import QtQuick.Controls
import Kestrova

// A search input that searches by itself shortly after the typing stops, with a search button and a
// clear button inside it.
InputField {
    id: control

    // Every text change restarts the delay after which the search runs.
    property bool acceptedOnTextChanged: true
    readonly property bool focusLook: activeFocus || contextMenuVisible
    readonly property color buttonColor: focusLook ? Constants.lightBlack : Constants.grayText

    signal cancelClicked()

    // Empties the text without searching for the empty text; a search still pending for the old text is
    // dropped as well.
    function reset() {
        internal.resetting = true
        control.clear()
        internal.resetting = false
        acceptedTimer.stop()
    }

    color: focusLook ? Constants.blackText : Constants.grayText
    // The text keeps clear of both buttons, with a little air before the clear button.
    rightPadding: Math.ceil(1.1 * (15 * dp + searchButton.width + 10 * dp + clearButton.width))

    background: Rectangle {
        color: control.focusLook ? Constants.lightGray : "transparent"
        radius: 2 * control.dp
        border.width: Math.round(control.dp)
        border.color: control.focusLook ? Constants.grayStroke : Constants.grayText
        Behavior on color { ColorAnimation { duration: 50 } }
    }

    onTextChanged: {
        if (acceptedOnTextChanged && !internal.resetting)
            acceptedTimer.restart()
    }
    onAccepted: acceptedTimer.stop()
    onActiveFocusChanged: {
        if (activeFocus && !contextMenuClosing)
            selectAll()
    }

    QtObject {
        id: internal
        property bool resetting: false
    }

    Timer {
        id: acceptedTimer
        objectName: "acceptedTimer"
        interval: 100
        repeat: false
        onTriggered: control.accepted()
    }

    // Children of the field are drawn above its text, so the buttons get their own clicks.
    SVGButton {
        id: searchButton
        objectName: "searchButton"
        dp: control.dp
        x: control.width - width - 15 * control.dp
        anchors.verticalCenter: parent.verticalCenter
        source: "Search.svg"
        sourceSize: Qt.size(20, 20)
        colorStatic: control.buttonColor
        Accessible.name: qsTranslate("FTSearchPageStatus", "Поиск")
        onClicked: control.accepted()
    }

    SVGButton {
        id: clearButton
        objectName: "clearButton"
        dp: control.dp
        x: searchButton.x - width - 10 * control.dp
        anchors.verticalCenter: parent.verticalCenter
        source: "CloseDark.svg"
        sourceSize: Qt.size(12, 12)
        colorStatic: control.buttonColor
        // Clickable from the first letter on, while it is still fading in.
        opacity: control.text.length > 0 ? 1 : 0
        visible: control.text.length > 0 || opacity > 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
        onClicked: {
            if (!control.activeFocus)
                control.forceActiveFocus()
            control.reset()
            control.cancelClicked()
        }
    }
}
