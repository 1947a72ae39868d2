import QtQuick
import QtQuick.Controls
import Kestrova

// A tab of the main tab bar. A click only asks for its tab: the tab control may first have to finish a scene
// change, so it alone checks the button, once the tab is really shown.
TabButton {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property int tabIndex: -1
    property string tabTitle
    property bool isSearchPage: false
    property bool darkColorMode: false
    readonly property color textColor: checked ? Constants.blackText : Constants.lightGray
    readonly property color backgroundColor: !checked ? Constants.blackText
                                             : darkColorMode ? Constants.darkGold
                                             : Constants.colorActive

    signal selectRequested()
    signal closeRequested()

    text: tabTitle
    implicitHeight: Math.ceil(28 * dp)
    topPadding: 4 * dp
    bottomPadding: 4 * dp
    leftPadding: 8 * dp
    rightPadding: 8 * dp
    spacing: 4 * dp
    font.pixelSize: 14 * dp
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: tabTitle

    // The keyboard asks like the mouse does; the button must not check itself here either.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!event.isAutoRepeat)
                control.selectRequested()
        }
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            event.accepted = true
    }

    background: Rectangle {
        color: control.backgroundColor
    }

    contentItem: Item {
        id: content

        readonly property real iconSpace: control.isSearchPage ? searchIcon.width + control.spacing : 0
        // The close button stands over the right end, inside the padding only in part.
        readonly property real closeSpace: Math.max(0, closeButton.width + closeButton.rightMargin
                                                       - control.rightPadding)
        // Too narrow for the centred title beside the icon, clear of the close button: the icon moves to the
        // left end and the title is cut short.
        readonly property bool narrow: width < implicitWidth + 2 * closeSpace

        implicitWidth: iconSpace + title.implicitWidth
        implicitHeight: Math.max(control.isSearchPage ? searchIcon.height : 0, title.implicitHeight)

        SearchIcon {
            id: searchIcon
            objectName: "searchIcon"
            dp: control.dp
            width: 20 * control.dp
            height: 20 * control.dp
            x: content.narrow ? 0 : Math.round((content.width - content.implicitWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
            color: control.textColor
            visible: control.isSearchPage
        }

        Text {
            id: title
            objectName: "title"
            x: content.narrow ? content.iconSpace : searchIcon.x + content.iconSpace
            width: content.narrow ? Math.max(0, content.width - content.iconSpace - content.closeSpace)
                                  : implicitWidth
            anchors.verticalCenter: parent.verticalCenter
            text: control.tabTitle
            // A title may hold what the reader typed, a search query: never markup.
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
            elide: Text.ElideRight
        }
    }

    // Takes the clicks before the tab button itself would check the tab.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onClicked: control.selectRequested()
    }

    CloseDarkButton {
        id: closeButton
        objectName: "closeButton"

        readonly property real rightMargin: 4 * control.dp

        dp: control.dp
        x: control.width - width - rightMargin
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: qsTranslate("MessagePopup", "Закрыть") + ": " + control.tabTitle
        // Clickable as soon as it starts to fade in.
        opacity: control.checked || control.hovered ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
        onClicked: control.closeRequested()
    }
}
