// The rows are made only by this file's own views, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrova

// The panel that slides up from the view bar with what the library says of the open book: its name, its
// authors and commentators (each opening the author's page) and the catalogue paths it stands on. The texts
// come from the library as they are, so they are shown as plain text.
Rectangle {
    id: panel

    required property TabStatus tabStatus
    // How far the panel is up, 0 to 1; the tab item animates it.
    property real progress: 0
    // The answer of getBookInfo; null while the panel holds nothing.
    property var info: null
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property var authors: info && info.authors ? info.authors : [] // qmllint disable compiler
    readonly property var commentators: info && info.commentators ? info.commentators : [] // qmllint disable compiler
    readonly property var categories: info && info.categories ? info.categories : [] // qmllint disable compiler
    readonly property real padding: Math.floor(24 * DPCalculate.dp)

    signal closeClicked()
    // The tab opens the address in its place.
    signal openRequested(url address)

    // False, with closeClicked, when there is nothing to show.
    function init() {
        releaseTimer.stop()
        info = null
        // Only an open book has these details; any other page shows nothing.
        const book = tabStatus.pageStatus as OpenBookStatus
        const answer = book ? book.getBookInfo() : undefined
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (!answer || answer.bookName === undefined) { // qmllint disable compiler
            closeClicked()
            return false
        }
        info = answer
        return true
    }

    // The author's page, here or in a new tab; the panel closes either way.
    function openPerson(personId, inNewTab) {
        var creator = tabStatus.newUrlCreator()
        if (creator.createPath(tabStatus.pageLanguage, KestrovaConstants.Authors, personId, KestrovaConstants.Author)) {
            if (inNewTab) {
                Kestrova.openInNewTab(creator.url)
            } else {
                openRequested(creator.url)
            }
        }
        closeClicked()
        creator.destroy()
    }

    height: Math.ceil(content.implicitHeight + 2 * padding)
    color: Constants.blackText
    visible: progress > 0

    // A hidden panel keeps nothing built for long: most books are read without it.
    onVisibleChanged: {
        if (visible)
            releaseTimer.stop()
        else
            releaseTimer.restart()
    }

    Timer {
        id: releaseTimer
        interval: 1000
        onTriggered: {
            if (!panel.visible)
                panel.info = null
        }
    }

    // Clicks and the wheel over the panel stay out of the page below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    Rectangle {
        width: parent.width
        height: Math.max(1, Math.round(DPCalculate.dp))
        color: Constants.darkGray
    }

    component PersonButton: TextButton {
        id: personButton
        required property var modelData
        // Qt 6.4's tool does not type a delegate's model data.
        objectName: "person" + modelData.id // qmllint disable compiler
        text: modelData.name // qmllint disable compiler
        font.pixelSize: 17 * DPCalculate.dp
        colorStatic: Constants.darkGold
        colorHover: Constants.lightGold
        leftPadding: 0
        rightPadding: Math.floor(12 * DPCalculate.dp)
        topPadding: 0
        bottomPadding: 0
        // Qt 6.4's tool does not type a delegate's model data.
        onClicked: panel.openPerson(modelData.id, false) // qmllint disable compiler
        contentItem: Text {
            text: personButton.text
            textFormat: Text.PlainText
            font: personButton.font
            color: personButton.currentColor
            verticalAlignment: Text.AlignVCenter
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            // Qt 6.4's tool does not follow a block whose names a nested function keeps.
            onClicked: { // qmllint disable compiler
                const id = personButton.modelData.id
                newTabMenu.callback = function() { panel.openPerson(id, true) }
                newTabMenu.open()
            }
        }
    }

    component RowHeader: Text {
        font.pixelSize: 17 * DPCalculate.dp
        color: Constants.grayText
        height: implicitHeight
    }

    Column {
        id: content
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding - closeButton.width
        spacing: Math.floor(10 * DPCalculate.dp)

        Text {
            objectName: "bookName"
            width: parent.width
            // Qt 6.4's tool does not type a value held in a var property.
            text: panel.info ? panel.info.bookName : "" // qmllint disable compiler
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18 * DPCalculate.dp
            font.bold: true
            color: Constants.white
        }

        Flow {
            objectName: "authorsRow"
            width: parent.width
            spacing: Math.floor(8 * DPCalculate.dp)

            RowHeader {
                // Qt 6.4's tool does not type a value held in a var property.
                text: panel.authors.length > 1 ? qsTr("Авторы:") : qsTr("Автор:") // qmllint disable compiler
            }
            Repeater {
                objectName: "authors"
                model: panel.authors
                delegate: PersonButton {}
            }
        }

        Flow {
            objectName: "commentatorsRow"
            width: parent.width
            spacing: Math.floor(8 * DPCalculate.dp)
            // Out of the column's layout when there is nobody to list.
            // Qt 6.4's tool does not type a value held in a var property.
            visible: panel.commentators.length > 0 // qmllint disable compiler

            RowHeader {
                text: qsTr("Комментарий: ")
            }
            Repeater {
                objectName: "commentators"
                model: panel.commentators
                delegate: PersonButton {}
            }
        }

        Column {
            width: parent.width
            spacing: Math.floor(4 * DPCalculate.dp)

            RowHeader {
                text: qsTr("Книга в категориях:")
            }
            Repeater {
                objectName: "categories"
                model: panel.categories
                delegate: Text {
                    required property var modelData
                    width: parent.width
                    text: modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 16 * DPCalculate.dp
                    color: Constants.grayText
                }
            }
        }
    }

    CloseGrayButton {
        id: closeButton
        objectName: "bookInfoClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Math.floor(12 * DPCalculate.dp)
        onClicked: panel.closeClicked()
    }

    OpenNewTabMenu {
        id: newTabMenu
        objectName: "bookInfoNewTabMenu"
    }
}
