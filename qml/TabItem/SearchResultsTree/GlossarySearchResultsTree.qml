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
        readonly property bool expanded: !!model.isExpanded
        readonly property int checkState: model.checkState !== undefined ? model.checkState : Qt.Unchecked
        readonly property real firstLineCentre: nameLabel.y + nameLabel.height * 0.5
                                                / Math.max(nameLabel.lineCount, 1)

        width: glossaryTree.width
        height: Math.floor(1.4 * nameLabel.implicitHeight)

        Item {
            id: branch
            objectName: "branch"
            x: 50 * row.dp + (row.model.depth || 0) * 27 * row.dp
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
                onClicked: row.model.isExpanded = !row.expanded
            }
        }

        CheckBoxIndicator {
            id: checkBox
            objectName: "checkBox"
            dp: row.dp
            x: branch.x + branch.width + 13 * row.dp
            y: row.firstLineCentre - height / 2
            visible: !!row.model.checkable
            checkState: row.checkState
            colorStatic: Constants.lightBlack
            colorActive: Constants.lightBlack
            colorHover: Constants.colorActive
            onClicked: row.model.checkState = row.checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked
        }

        Text {
            id: nameLabel
            objectName: "name"
            x: (checkBox.visible ? checkBox.x + checkBox.width : branch.x + branch.width) + 13 * row.dp
            y: (row.height - height) / 2
            width: Math.max(0, row.width - x)
            textFormat: Text.PlainText
            text: row.model.display !== undefined ? String(row.model.display) : ""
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
