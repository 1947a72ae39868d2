// The rows are made only by this file's own view, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import Kestrova

// The glossaries a glossary search found. A row's tick hides or shows the glossary's definitions on the
// page; the names open nothing, the definitions being on the page already.
SearchResultsTree {
    id: glossaryTree

    readonly property GlossarySearchResultsModel resultsModel: GlossarySearchResultsModel {}

    treeModel: resultsModel

    delegate: Item {
        id: row

        required property var model
        required property int index

        readonly property real dp: glossaryTree.dp
        // Qt 6.4's tool does not type a delegate's model data.
        readonly property bool expanded: !!model.isExpanded // qmllint disable compiler
        readonly property int checkState: model.checkState !== undefined ? model.checkState : Qt.Unchecked // qmllint disable compiler
        readonly property real firstLineCentre: nameLabel.y + nameLabel.height * 0.5
                                                / Math.max(nameLabel.lineCount, 1)

        width: glossaryTree.width
        height: Math.floor(1.4 * nameLabel.implicitHeight)

        Item {
            id: branch
            objectName: "branch"
            // Qt 6.4's tool does not type a delegate's model data.
            x: 50 * row.dp + (row.model.depth || 0) * 27 * row.dp // qmllint disable compiler
            y: row.firstLineCentre - height / 2
            width: 18 * row.dp
            height: width

            property color color: branchArea.containsMouse ? Constants.colorPressed : Constants.lightBlack
            Behavior on color { ColorAnimation { duration: 100 } }

            SVGColor {
                objectName: "bookIcon"
                anchors.fill: parent
                source: Qt.resolvedUrl("IconBook.svg")
                color: branch.color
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
            font.pixelSize: 16 * row.dp
            font.bold: true
            color: nameArea.containsMouse ? Constants.colorPressed : Constants.lightBlack
            Behavior on color { ColorAnimation { duration: 100 } }

            MouseArea {
                id: nameArea
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton
            }
        }
    }
}
