import QtQuick
import Kestrova

// One row of a catalogue tree: indentation by depth, the branch mark, the tick box of the search scope,
// the item's icon and its name.
Rectangle {
    id: row

    // The row's item, as the tree's model gives it.
    required property var model
    // What the tree tells each row: its helper marks the path of the page the tab shows, and its filter text
    // is highlighted in the names.
    required property CatalogTreeHelper helper
    property bool searchMode: false
    property string searchText: ""
    // The item is the page the tab shows; the tree knows.
    property bool current: false

    // The user's clicks on the row, its branch mark and its tick box; the tree answers them.
    signal rowClicked(int rowNumber)
    signal expansionToggled(int rowNumber)
    signal checkToggled(int rowNumber)

    // Qt 6.4's tool does not type a delegate's model data.
    readonly property int rowNumber: model.row // qmllint disable compiler
    readonly property int itemType: model.type !== undefined ? Number(model.type) : 0 // qmllint disable compiler
    readonly property var itemId: model.id // qmllint disable compiler
    readonly property var bookId: model.bookId // qmllint disable compiler
    readonly property int depth: model.depth !== undefined ? model.depth : 0 // qmllint disable compiler
    readonly property bool hasChildren: !!model.hasChildren // qmllint disable compiler
    readonly property bool expanded: !!model.isExpanded // qmllint disable compiler
    readonly property bool checkable: !!model.checkable // qmllint disable compiler
    readonly property int checkState: model.checkState !== undefined ? model.checkState : Qt.Unchecked // qmllint disable compiler
    readonly property string itemLabel: model.display !== undefined ? String(model.display) : "" // qmllint disable compiler
    readonly property bool marked: helper !== null && helper.parentHierarchyCount !== 0
                                   && helper.isExistsInParentHierarchy(itemId, itemType)
    readonly property bool showCheckBox: checkable && Kestrova.settings && Kestrova.settings.advancedSearch

    height: Math.ceil(30 * DPCalculate.dp)
    color: current ? Constants.lightBlack : rowArea.containsMouse ? Constants.blackMenu : "transparent"

    MouseArea {
        id: rowArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.rowClicked(row.rowNumber)
    }

    Item {
        id: branch
        objectName: "branchMark"
        x: Math.ceil(8 * DPCalculate.dp) + row.depth * Math.ceil(16 * DPCalculate.dp)
        width: Math.ceil(16 * DPCalculate.dp)
        height: parent.height

        SVGColor {
            anchors.centerIn: parent
            width: Math.ceil(8 * DPCalculate.dp)
            height: Math.ceil(8 * DPCalculate.dp)
            visible: row.hasChildren
            rotation: row.expanded ? 90 : 0
            source: Qt.resolvedUrl("ArrowTree.svg")
            color: branchArea.containsMouse ? Constants.colorHover : Constants.grayText
        }

        MouseArea {
            id: branchArea
            anchors.fill: parent
            enabled: row.hasChildren
            hoverEnabled: true
            onClicked: row.expansionToggled(row.rowNumber)
        }
    }

    CheckBoxIndicator {
        id: checkBox
        objectName: "checkBox"
        x: branch.x + branch.width + Math.ceil(2 * DPCalculate.dp)
        anchors.verticalCenter: parent.verticalCenter
        visible: row.showCheckBox
        checkState: row.checkState
        onClicked: row.checkToggled(row.rowNumber)
    }

    SVGColor {
        id: icon
        x: (checkBox.visible ? checkBox.x + checkBox.width : branch.x + branch.width) + Math.ceil(6 * DPCalculate.dp)
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? Math.ceil(14 * DPCalculate.dp) : 0
        height: Math.ceil(14 * DPCalculate.dp)
        visible: row.itemType === KestrovaConstants.Book || row.itemType === KestrovaConstants.FavoriteFolder
        source: row.itemType === KestrovaConstants.FavoriteFolder ? Qt.resolvedUrl("IconFolder.svg")
                                                                  : Qt.resolvedUrl("IconBook.svg")
        color: labelText.color
    }

    Text {
        id: labelText
        objectName: "label"
        anchors.left: icon.visible ? icon.right : icon.left
        anchors.leftMargin: icon.visible ? Math.ceil(6 * DPCalculate.dp) : 0
        anchors.right: parent.right
        anchors.rightMargin: Math.ceil(8 * DPCalculate.dp)
        anchors.verticalCenter: parent.verticalCenter
        // The filter text is highlighted in the names at the root and in found folders. Names are the
        // library's and the user's own text: shown plain, unless the helper made them styled text, which it
        // escapes; a name without the filter text comes back from it as it was, raw.
        readonly property bool highlightable: (row.depth === 0 || row.itemType === KestrovaConstants.FavoriteFolder)
                                              && row.helper !== null && row.searchMode && row.searchText !== ""
        readonly property string processed: highlightable ? row.helper.processText(row.itemLabel)
                                                          : row.itemLabel
        readonly property bool styled: highlightable && processed !== row.itemLabel
        textFormat: styled ? Text.StyledText : Text.PlainText
        text: styled ? processed : row.itemLabel
        elide: Text.ElideRight
        font.pixelSize: Math.ceil(14 * DPCalculate.dp)
        font.bold: row.current
        color: row.current ? Constants.colorActive : row.marked ? Constants.lightGold : Constants.lightGray
    }
}
