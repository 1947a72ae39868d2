// The rows are made only by this file's own view, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import Kestrova

// The books and sections a full-text or word-by-word search found, each with its number of hits. A row's
// tick hides or shows its results on the page; its name opens that place of the library in the tab, with
// the search kept, so that the hits can be shown there.
SearchResultsTree {
    id: booksTree

    property TabStatus tabStatus: null

    // Opens the book or section of the row in the tab; the address carries the search of the page.
    function openRow(language, id, type) {
        if (!tabStatus || !tabStatus.tabItem)
            return
        var address = tabStatus.newUrlCreator()
        if (address.tryCreateCategoryPath(language, id, type)) {
            // Any other page has no search to carry.
            var page = tabStatus.pageStatus as SearchPageStatus
            address.searchId = page ? page.getSearchId() : 0
            tabStatus.openUrl(address.url)
        }
        address.destroy()
    }

    readonly property BooksSearchResultsModel resultsModel: BooksSearchResultsModel {}

    treeModel: resultsModel

    delegate: Item {
        id: row

        required property var model
        required property int index

        readonly property real dp: booksTree.dp
        // Qt 6.4's tool does not type a delegate's model data.
        readonly property bool isBook: !!model.isBook // qmllint disable compiler
        readonly property bool hasChildren: !!model.hasChildren // qmllint disable compiler
        readonly property bool expanded: !!model.isExpanded // qmllint disable compiler
        readonly property int checkState: model.checkState !== undefined ? model.checkState : Qt.Unchecked // qmllint disable compiler
        // The middle of the name's first line: the marker, the count and the tick box line up with it.
        readonly property real firstLineCentre: nameLabel.y + nameLabel.height * 0.5
                                                / Math.max(nameLabel.lineCount, 1)

        width: booksTree.width
        height: Math.floor(1.4 * nameLabel.implicitHeight)

        Item {
            id: branch
            objectName: "branch"
            // Qt 6.4's tool does not type a delegate's model data.
            x: 50 * row.dp + (row.model.depth || 0) * 27 * row.dp // qmllint disable compiler
            y: row.firstLineCentre - height / 2
            width: (row.isBook ? 18 : 12) * row.dp
            height: width

            property color color: branchArea.containsMouse ? Constants.colorPressed : Constants.lightBlack
            Behavior on color { ColorAnimation { duration: 100 } }

            Rectangle {
                objectName: "minus"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1 * row.dp
                radius: height / 2
                color: branch.color
                visible: !row.isBook && row.hasChildren
            }

            Rectangle {
                objectName: "plus"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 1 * row.dp
                height: parent.height
                radius: width / 2
                color: branch.color
                visible: !row.isBook && row.hasChildren && !row.expanded
            }

            SVGColor {
                objectName: "bookIcon"
                anchors.fill: parent
                source: Qt.resolvedUrl("IconBook.svg")
                color: branch.color
                visible: row.isBook
            }

            Rectangle {
                objectName: "dot"
                anchors.centerIn: parent
                width: 2 * row.dp
                height: width
                radius: width / 2
                color: branch.color
                visible: !row.isBook && !row.hasChildren
            }

            MouseArea {
                id: branchArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                // Qt 6.4's tool does not type a delegate's model data.
                onClicked: row.model.isExpanded = !row.expanded // qmllint disable compiler
            }
        }

        Text {
            id: countLabel
            objectName: "count"
            x: Math.max(0, branch.x - implicitWidth - 8 * row.dp)
            width: Math.min(implicitWidth, branch.x - x - 4 * row.dp)
            anchors.verticalCenter: branch.verticalCenter
            textFormat: Text.PlainText
            // Qt 6.4's tool does not type a delegate's model data.
            text: row.model.freq !== undefined ? String(row.model.freq) : "" // qmllint disable compiler
            font.pixelSize: 13 * row.dp
            color: Constants.lightBlack
            elide: Text.ElideRight
        }

        CheckBoxIndicator {
            id: checkBox
            objectName: "checkBox"
            dp: row.dp
            x: branch.x + branch.width + 13 * row.dp
            y: row.firstLineCentre - height / 2
            // Qt 6.4's tool does not type a delegate's model data.
            visible: !!row.model.checkable // qmllint disable compiler
            checkState: row.checkState
            colorStatic: Constants.lightBlack
            colorActive: Constants.lightBlack
            colorHover: Constants.colorActive
            // A partly ticked branch is ticked whole.
            // Qt 6.4's tool does not type an untyped argument or a script value.
            onClicked: row.model.checkState = row.checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked // qmllint disable compiler
        }

        Text {
            id: nameLabel
            objectName: "name"
            x: (checkBox.visible ? checkBox.x + checkBox.width : branch.x + branch.width) + 13 * row.dp
            y: (row.height - height) / 2
            width: Math.max(0, row.width - x)
            textFormat: Text.PlainText
            // Qt 6.4's tool does not type a delegate's model data.
            text: row.model.display !== undefined ? String(row.model.display) : "" // qmllint disable compiler
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            // Qt 6.4's tool does not type a delegate's model data.
            font.pixelSize: (row.model.type === KestrovaConstants.Section ? 14 : 16) * row.dp // qmllint disable compiler
            font.bold: row.model.type !== KestrovaConstants.Section // qmllint disable compiler
            color: nameArea.containsMouse ? Constants.colorPressed : Constants.lightBlack
            Behavior on color { ColorAnimation { duration: 100 } }

            MouseArea {
                id: nameArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
                // Qt 6.4's tool does not type a delegate's model data.
                onClicked: booksTree.openRow(row.model.language, row.model.id, row.model.type) // qmllint disable compiler
            }
        }
    }
}
