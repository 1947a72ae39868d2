// The rows are made only by this file's own view, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrova

// The list of numbers of one level of the open book; a chosen number is handed on and the list closes.
KsPopup {
    id: popup

    property var numbers: []
    property int currentNumber: 0
    property real rowHeight: 30 * dp
    // Longer lists scroll inside a fixed height.
    property int visibleRows: 5
    property real scrolledHeight: 165 * dp
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property int count: numbers ? numbers.length : 0 // qmllint disable compiler

    signal numberChosen(int number)

    padding: 0
    height: count > visibleRows ? scrolledHeight : count * rowHeight

    onOpened: {
        list.currentIndex = popup.numbers.indexOf(popup.currentNumber)
        if (list.currentIndex >= 0)
            list.positionViewAtIndex(list.currentIndex, ListView.Center)
        else
            list.positionViewAtBeginning()
    }

    contentItem: ListView {
        id: list
        objectName: "numberList"
        clip: true
        model: popup.numbers
        boundsBehavior: Flickable.StopAtBounds
        highlightFollowsCurrentItem: false
        ScrollBar.vertical: ScrollBar {}

        delegate: Rectangle {
            id: row
            required property int index
            required property var modelData
            readonly property int number: modelData
            width: ListView.view.width
            height: popup.rowHeight
            color: rowMouse.containsMouse || row.ListView.isCurrentItem ? Constants.grayText : Constants.grayStroke

            Text {
                anchors.fill: parent
                text: String(row.number)
                font.pixelSize: 14 * popup.dp
                font.bold: row.ListView.isCurrentItem
                color: Constants.lightBlack
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    popup.numberChosen(row.number)
                    popup.close()
                }
            }
        }
    }
}
