// The rows are made only by this file's own view, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrova

// The queries searched for, newest first, kept in the library database; a click searches for one again.
// Queries are the user's own text, so they are shown as typed, never as markup.
KsPopup {
    id: popup

    signal historyItemClicked(string query)

    function reload() {
        // The view takes the model's roles when it is given the model, and they exist only once a statement ran.
        historyList.model = null
        historyModel.query = "SELECT query FROM QueriesHistory ORDER BY rowId DESC"
        historyList.model = historyModel
    }

    function show() {
        console.log("show history query")
        reload()
        open()
    }

    function clearHistory() {
        historyList.model = null
        historyModel.query = "DELETE FROM QueriesHistory"
        reload()
    }

    parent: Overlay.overlay
    modal: true
    acceptsFocus: true
    width: 520 * dp
    height: parent ? parent.height * 0.7 : 400 * dp
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 20 * dp

    // Dark text on light, as the suggestion box under the field.
    background: Rectangle {
        color: Constants.lightGray
        border.width: Math.round(popup.dp)
        border.color: Constants.grayStroke
    }

    SqlQueryModel {
        id: historyModel
    }

    contentItem: Item {
        Text {
            id: title
            objectName: "historyTitle"
            text: qsTr("История поиска")
            font.pixelSize: 20 * popup.dp
            font.bold: true
            color: Constants.lightBlack
        }

        CloseDarkButton {
            objectName: "historyCloseButton"
            anchors.right: parent.right
            anchors.verticalCenter: title.verticalCenter
            onClicked: popup.close()
        }

        ListView {
            id: historyList
            objectName: "historyList"
            anchors.top: title.bottom
            anchors.topMargin: 12 * popup.dp
            anchors.bottom: clearButton.top
            anchors.bottomMargin: 12 * popup.dp
            width: parent.width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                required property int index
                required property var model
                width: ListView.view.width
                height: Math.ceil(36 * popup.dp)
                color: rowArea.containsMouse ? Constants.grayStroke : "transparent"

                Text {
                    objectName: "historyQuery"
                    anchors.fill: parent
                    leftPadding: 8 * popup.dp
                    rightPadding: 8 * popup.dp
                    // Qt 6.4's tool does not type a delegate's model data.
                    text: row.model.query === undefined || row.model.query === null ? "" : String(row.model.query) // qmllint disable compiler
                    textFormat: Text.PlainText
                    font.pixelSize: 16 * popup.dp
                    color: Constants.lightBlack
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        // Qt 6.4's tool does not type a delegate's model data.
                        var query = String(row.model.query) // qmllint disable compiler
                        popup.close()
                        popup.historyItemClicked(query)
                    }
                }
            }
        }

        TextButton {
            id: clearButton
            objectName: "historyClearButton"
            colorStatic: Constants.grayText
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            text: qsTr("Очистить")
            onClicked: popup.clearHistory()
        }
    }
}
