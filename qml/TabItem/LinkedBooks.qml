// The rows are made only by this file's own views, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrova

// The panel that slides up from the view bar with the other books of the work holding the section being read,
// each with a button per language that opens it there at the same place. Names come from the library as they
// are, so they are shown as plain text.
Rectangle {
    id: panel

    required property TabStatus tabStatus
    // How far the panel is up, 0 to 1; the tab item animates it.
    property real progress: 0
    // The tallest the panel may be; longer lists scroll.
    property real maximumHeight: 0
    // The answer of getArchiBookInfo; null while the panel holds nothing.
    property var info: null
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property var books: info && info.books ? info.books : [] // qmllint disable compiler
    readonly property real padding: Math.floor(24 * DPCalculate.dp)
    readonly property real rowHeight: Math.ceil(28 * DPCalculate.dp)

    signal closeClicked()
    // The tab opens the address in its place.
    signal openRequested(url address)

    // False, with closeClicked, when there is nothing to show.
    function init(): var {
        releaseTimer.stop()
        info = null
        // Only an open book has other editions; any other page shows nothing.
        const book = tabStatus.pageStatus as OpenBookStatus
        const answer = book ? book.getArchiBookInfo() : undefined
        if (!answer) {
            closeClicked()
            return false
        }
        info = answer
        return true
    }

    function languageText(language): var {
        switch (language) {
        case KestrovaConstants.Russian:
            return qsTr("рус")
        case KestrovaConstants.English:
            return "eng"
        case KestrovaConstants.Sanskrit:
            return "san"
        }
        return ""
    }

    // The languages a row offers, without the ones no button is made for.
    function shownLanguages(languages) {
        const shown = []
        // Qt 6.4's tool does not type an untyped argument or a script value.
        for (var i = 0; i < (languages ? languages.length : 0); ++i) { // qmllint disable compiler
            if (languageText(languages[i]) === "")
                console.warn("Unknown language: " + languages[i])
            else
                shown.push(languages[i])
        }
        return shown
    }

    // The book in the language at the section of the same slug, here or in a new tab; the panel closes either way.
    function openBook(bookId, language, inNewTab) {
        var creator = tabStatus.newUrlCreator()
        creator.queryType = UrlCreator.OpenBook
        creator.language = tabStatus.pageLanguage
        creator.itemPath = tabStatus.itemPath
        var slug = Kestrova.getBookSlug(bookId)
        if (creator.toSlugMode() && slug !== "") {
            creator.language = language
            var path = creator.itemPath
            var rebuilt = []
            for (var i = 0; i < path.length; ++i) {
                var item = path[i]
                // Qt 6.4's tool does not type an untyped argument or a script value.
                rebuilt.push(item.type === KestrovaConstants.Book ? { "type": item.type, "id": slug } : item) // qmllint disable compiler
            }
            creator.itemPath = rebuilt
            if (inNewTab) {
                Kestrova.openInNewTab(creator.url)
            } else {
                openRequested(creator.url)
            }
        }
        closeClicked()
        creator.destroy()
    }

    // Counted from the rows rather than read from the list, whose height follows from this one.
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property real rowsHeight: books.length * rowHeight + Math.max(0, books.length - 1) * list.spacing // qmllint disable compiler
    readonly property real naturalHeight: 2 * padding + heading.implicitHeight + list.spacing + rowsHeight
    height: Math.ceil(maximumHeight > 0 ? Math.min(naturalHeight, maximumHeight) : naturalHeight)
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

    Text {
        id: heading
        objectName: "linkedBooksHeading"
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding - closeButton.width
        // Qt 6.4's tool does not type a value held in a var property.
        text: qsTr("Текст ") + (panel.info && panel.info.archiBookName ? panel.info.archiBookName : "") // qmllint disable compiler
              + qsTr(" в других книгах")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 18 * DPCalculate.dp
        font.bold: true
        color: Constants.white
    }

    ListView {
        id: list
        objectName: "linkedBooksList"
        x: panel.padding
        y: heading.y + heading.height + spacing
        width: heading.width
        height: Math.max(0, panel.height - y - panel.padding)
        spacing: Math.floor(8 * DPCalculate.dp)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: panel.books
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: Row {
            id: bookRow
            required property var modelData
            // Qt 6.4's tool does not type a delegate's model data.
            readonly property int bookId: modelData.id // qmllint disable compiler
            objectName: "linkedBook" + bookId
            height: panel.rowHeight
            spacing: Math.floor(6 * DPCalculate.dp)

            Text {
                anchors.verticalCenter: parent.verticalCenter
                // Qt 6.4's tool does not type a delegate's model data.
                text: bookRow.modelData.name + " — " // qmllint disable compiler
                textFormat: Text.PlainText
                font.pixelSize: 17 * DPCalculate.dp
                color: Constants.lightGray
            }

            Repeater {
                // Qt 6.4's tool does not type a delegate's model data.
                model: panel.shownLanguages(bookRow.modelData.languages) // qmllint disable compiler
                delegate: Row {
                    id: languageCell
                    required property int index
                    required property var modelData
                    // Its row by name: while the panel is torn down the cell can outlive its parent link.
                    anchors.verticalCenter: bookRow.verticalCenter
                    spacing: Math.floor(6 * DPCalculate.dp)

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: languageCell.index > 0
                        text: "|"
                        font.pixelSize: 17 * DPCalculate.dp
                        color: Constants.darkGray
                    }

                    TextButton {
                        id: languageButton
                        objectName: "language" + bookRow.bookId + "_" + panel.languageText(languageCell.modelData)
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.languageText(languageCell.modelData)
                        font.pixelSize: 17 * DPCalculate.dp
                        colorStatic: Constants.darkGold
                        colorHover: Constants.lightGold
                        padding: 0
                        onClicked: panel.openBook(bookRow.bookId, languageCell.modelData, false)

                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            // Qt 6.4's tool does not follow a block whose names a nested function keeps.
                            onClicked: { // qmllint disable compiler
                                const bookId = bookRow.bookId
                                const language = languageCell.modelData
                                newTabMenu.callback = function() { panel.openBook(bookId, language, true) }
                                newTabMenu.open()
                            }
                        }
                    }
                }
            }
        }
    }

    CloseGrayButton {
        id: closeButton
        objectName: "linkedBooksClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Math.floor(12 * DPCalculate.dp)
        onClicked: panel.closeClicked()
    }

    OpenNewTabMenu {
        id: newTabMenu
        objectName: "linkedBooksNewTabMenu"
    }
}
