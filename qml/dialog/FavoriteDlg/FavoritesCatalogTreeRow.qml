import QtQuick
import QtQuick.Controls
import Kestrova
import Kestrova as Kit

// One row of the folder picker: "all favourites", a "create folder" row or a folder, indented by its depth.
// A folder row in edit shows an input over its name. The picker gives the row its height and the row in edit,
// and does what the row's signals ask.
Rectangle {
    id: row

    // The picker's rows, as the proxy of its tree gives them.
    required property var model
    // The tree the row is drawn in: its scale, its width and its current row.
    property Kit.TreeView tree: null
    readonly property real dp: tree ? tree.dp : 1
    property real rowHeight: Math.ceil(30 * dp)
    // The row whose name is being edited, or -1.
    property int editRow: -1

    // A click on the row, with the left or the right button; a click on its branch mark or a double click.
    signal rowClicked(int rowNumber)
    signal rowRightClicked(int rowNumber)
    signal expansionToggled(int rowNumber)
    // The name edit ends with the text, or is given up.
    signal editFinished(string text)
    signal editCancelled()

    // "index" is a role of the tree's rows; the row's place in the list is "row".
    // Qt 6.4's tool does not type a delegate's model data.
    readonly property int rowNumber: model.row // qmllint disable compiler
    readonly property bool isRoot: !!model.isRootCatalogItem // qmllint disable compiler
    readonly property bool isCreate: !!model.isCreateFolderItem // qmllint disable compiler
    readonly property bool isFolder: !!model.isFolderItem // qmllint disable compiler
    readonly property string label: model.display !== undefined && model.display !== null ? String(model.display) // qmllint disable compiler
                                                                                          : ""
    // Qt 6.4's tool does not type a delegate's model data.
    readonly property int depth: model.depth !== undefined ? model.depth : 0 // qmllint disable compiler
    readonly property bool hasChildren: !!model.hasChildren // qmllint disable compiler
    readonly property bool expanded: !!model.isExpanded // qmllint disable compiler
    readonly property bool selected: tree !== null && tree.currentIndex === rowNumber
    readonly property bool editing: tree !== null && editRow === rowNumber
    // What the editor holds while the row is in edit.
    readonly property string editorText: editorLoader.item ? (editorLoader.item as FolderNameEditor).text : ""
    readonly property color textColor: isCreate ? (rowArea.containsMouse ? Constants.colorHover : Constants.lightGold)
                                       : selected ? Constants.colorActive : Constants.lightGray

    objectName: "treeRow"
    width: tree ? tree.width : 0
    height: rowHeight
    color: selected ? Constants.blackMenu : rowArea.containsMouse ? Qt.darker(Constants.lightBlack, 1.15)
                                                                   : "transparent"

    MouseArea {
        id: rowArea
        anchors.fill: parent
        hoverEnabled: true
        // Qt 6.4's tool knows no bitwise or.
        acceptedButtons: Qt.LeftButton | Qt.RightButton // qmllint disable compiler
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton)
                row.rowRightClicked(row.rowNumber)
            else
                row.rowClicked(row.rowNumber)
        }
        onDoubleClicked: function(mouse) {
            if (mouse.button === Qt.LeftButton && row.hasChildren)
                row.expansionToggled(row.rowNumber)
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
            onClicked: row.expansionToggled(row.rowNumber)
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

        // Given the row's scale, name and answers here: the component itself reaches nothing of the row.
        sourceComponent: FolderNameEditor {}

        // Qt 6.4's tool does not follow a block whose names a nested function keeps.
        onLoaded: { // qmllint disable compiler
            const editor = item as FolderNameEditor
            editor.dp = Qt.binding(() => row.dp)
            editor.editingFinished.connect(() => row.editFinished(editor.text))
            editor.cancelled.connect(() => row.editCancelled())
            editor.text = row.label
            editor.selectAll()
            editor.forceActiveFocus()
        }
    }
}
