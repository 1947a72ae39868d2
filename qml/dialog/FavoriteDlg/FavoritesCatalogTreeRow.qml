import QtQuick
import QtQuick.Controls
import Kestrova

// One row of the folder picker: "all favourites", a "create folder" row or a folder, indented by its depth.
// A folder row in edit shows an input over its name.
Rectangle {
    id: row

    property Item tree: null
    readonly property real dp: tree ? tree.dp : 1

    // "index" is a role of the tree's rows; the row's place in the list is "row".
    readonly property int rowNumber: model.row
    readonly property bool isRoot: !!model.isRootCatalogItem
    readonly property bool isCreate: !!model.isCreateFolderItem
    readonly property bool isFolder: !!model.isFolderItem
    readonly property string label: model.display !== undefined && model.display !== null ? String(model.display)
                                                                                          : ""
    readonly property int depth: model.depth !== undefined ? model.depth : 0
    readonly property bool hasChildren: !!model.hasChildren
    readonly property bool expanded: !!model.isExpanded
    readonly property bool selected: tree !== null && tree.currentIndex === rowNumber
    readonly property bool editing: tree !== null && tree.editRow === rowNumber
    // What the editor holds while the row is in edit.
    readonly property string editorText: editorLoader.item ? editorLoader.item.text : ""
    readonly property color textColor: isCreate ? (rowArea.containsMouse ? Constants.colorHover : Constants.lightGold)
                                       : selected ? Constants.colorActive : Constants.lightGray

    objectName: "treeRow"
    width: tree ? tree.width : 0
    height: tree ? tree.rowHeight : Math.ceil(30 * dp)
    color: selected ? Constants.blackMenu : rowArea.containsMouse ? Qt.darker(Constants.lightBlack, 1.15)
                                                                   : "transparent"

    MouseArea {
        id: rowArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton)
                row.tree.rowRightClicked(row.rowNumber)
            else
                row.tree.rowClicked(row.rowNumber)
        }
        onDoubleClicked: function(mouse) {
            if (mouse.button === Qt.LeftButton && row.hasChildren)
                row.tree.toggleExpansion(row.rowNumber)
        }
    }

    Item {
        id: branch
        objectName: "branchMark"
        x: Math.ceil(8 * row.dp) + row.depth * Math.ceil(18 * row.dp)
        width: Math.ceil(16 * row.dp)
        height: parent.height

        SVGColor {
            anchors.centerIn: parent
            width: Math.ceil(8 * row.dp)
            height: Math.ceil(8 * row.dp)
            visible: row.hasChildren
            rotation: row.expanded ? 90 : 0
            source: Qt.resolvedUrl("Arrow.svg")
            color: branchArea.containsMouse ? Constants.colorHover : Constants.grayText
        }

        MouseArea {
            id: branchArea
            anchors.fill: parent
            enabled: row.hasChildren
            hoverEnabled: true
            onClicked: row.tree.toggleExpansion(row.rowNumber)
        }
    }

    SVGColor {
        id: icon
        x: branch.x + branch.width + Math.ceil(4 * row.dp)
        anchors.verticalCenter: parent.verticalCenter
        width: Math.ceil(16 * row.dp)
        height: Math.ceil(16 * row.dp)
        source: row.isCreate ? "qrc:/controls/Plus.svg"
                             : row.isRoot ? Qt.resolvedUrl("AllFavorites.svg") : Qt.resolvedUrl("Folder.svg")
        color: row.textColor
    }

    Text {
        id: labelText
        objectName: "label"
        anchors.left: icon.right
        anchors.leftMargin: Math.ceil(8 * row.dp)
        anchors.right: parent.right
        anchors.rightMargin: Math.ceil(8 * row.dp)
        anchors.verticalCenter: parent.verticalCenter
        visible: !row.editing
        // Folder names are the user's own words; one that looks like markup is still shown as typed.
        textFormat: Text.PlainText
        text: row.label
        elide: Text.ElideRight
        font.pixelSize: Math.ceil(15 * row.dp)
        color: row.textColor
    }

    Loader {
        id: editorLoader
        anchors.left: labelText.left
        anchors.right: labelText.right
        anchors.verticalCenter: parent.verticalCenter
        active: row.editing

        sourceComponent: InputField {
            objectName: "folderNameEditor"
            dp: row.dp
            topPadding: Math.floor(3 * row.dp)
            bottomPadding: Math.floor(3 * row.dp)
            leftPadding: Math.floor(6 * row.dp)
            rightPadding: Math.floor(6 * row.dp)
            font.pixelSize: Math.ceil(15 * row.dp)
            onEditingFinished: row.tree.finishEdit(text)
            Keys.onEscapePressed: function(event) {
                event.accepted = true
                row.tree.cancelEdit()
            }
        }

        onLoaded: {
            item.text = row.label
            item.selectAll()
            item.forceActiveFocus()
        }
    }
}
