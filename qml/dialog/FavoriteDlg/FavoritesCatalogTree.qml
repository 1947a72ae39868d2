// The rows reach the picker through its id.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrova
import Kestrova as Kit

// The folder picker of the favourite and import dialogs: "all favourites" (no folder), then the folders. The
// selected row is the answer; folders can be created, renamed and deleted in place.
Kit.TreeView {
    id: folderTree

    // What getSelectedFolderUuid answers when no folder can be named.
    readonly property string notSelectedFolder: "not_select_favorite_folder"
    readonly property real rowHeight: Math.ceil(30 * dp)
    readonly property alias catalogModel: catalogModel
    readonly property alias folderMenu: folderMenu
    readonly property alias deleteQuestion: deleteQuestion
    // The row whose name is being edited, or -1.
    property int editRow: -1
    // The folder of the edited row: the edit is stored only on that folder.
    property string editFolderUuid

    function init() {
        cancelEdit()
        catalogModel.init()
        collapseAll()
        forceLayout()
        currentIndex = count > 0 ? 0 : -1
        positionViewAtBeginning()
    }

    function rowIndex(row) {
        // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
        return proxyModel.index(row, 0) // qmllint disable compiler
    }

    function rowIs(row, role) {
        // Qt 6.4's tool has no description of QModelIndex.
        return row >= 0 && row < proxyModel.rowCount() && !!proxyModel.getData(rowIndex(row), role) // qmllint disable compiler
    }

    // The id of a folder row, or an empty text for a row of another kind (which has none to ask for).
    function folderIdOf(row): string {
        if (!rowIs(row, "isFolderItem"))
            return ""
        // Qt 6.4's tool has no description of QModelIndex.
        const id = proxyModel.getData(rowIndex(row), "id") // qmllint disable compiler
        return id === undefined || id === null ? "" : String(id)
    }

    // Uuids arrive with and without braces and in either case.
    function sameUuid(left, right) {
        const plain = function(uuid) { return String(uuid).replace(/[{}]/g, "").toLowerCase() }
        // Qt 6.4's tool cannot call a function held in a value.
        return plain(left) === plain(right) // qmllint disable compiler
    }

    function findFolderRow(folderUuid): int {
        for (var row = 0; row < proxyModel.rowCount(); ++row) {
            if (rowIs(row, "isFolderItem") && sameUuid(folderIdOf(row), folderUuid))
                return row
        }
        return -1
    }

    function getSelectedFolderUuid(): var {
        // Rows inserted or removed since the last layout would otherwise leave the current row behind.
        forceLayout()
        if (currentIndex < 0 || currentIndex >= proxyModel.rowCount()) {
            console.log("FavoritesCatalogTree::getSelectedFolderUuid: selected nothing")
            return notSelectedFolder
        }
        if (rowIs(currentIndex, "isRootCatalogItem"))
            return ""
        if (rowIs(currentIndex, "isFolderItem"))
            return folderIdOf(currentIndex)
        console.warn("Unknown error 0x6543FF86")
        return notSelectedFolder
    }

    function selectRow(row: int) {
        forceLayout()
        currentIndex = row
        positionViewAtIndex(row, ListView.Contain)
    }

    function selectFolder(folderUuid): var {
        if (!folderUuid) {
            if (rowIs(0, "isRootCatalogItem")) {
                selectRow(0)
                return true
            }
            console.error("ERROR 0x87F54671")
            return false
        }
        const path = catalogModel.getPathToFolder(folderUuid)
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (!path || path.length === 0) { // qmllint disable compiler
            console.error("Path to folder not found")
            return false
        }
        let element = 0
        let end = proxyModel.rowCount()
        for (let row = 0; row < end; ++row) {
            if (!rowIs(row, "isFolderItem") || !sameUuid(folderIdOf(row), path[element]))
                continue
            if (element === path.length - 1) {
                selectRow(row)
                return true
            }
            const before = proxyModel.rowCount()
            proxyModel.expand(rowIndex(row))
            end += proxyModel.rowCount() - before
            ++element
        }
        console.error("Folder '%1' not found".arg(folderUuid), JSON.stringify(path))
        return false
    }

    function toggleExpansion(row) {
        const index = rowIndex(row)
        // Qt 6.4's tool has no description of QModelIndex.
        if (proxyModel.isExpanded(index)) // qmllint disable compiler
            proxyModel.collapse(index)
        else
            proxyModel.expand(index)
    }

    function rowClicked(row) {
        if (rowIs(row, "isCreateFolderItem"))
            createFolderAt(row)
        else if (editRow !== row)
            selectRow(row)
    }

    function rowRightClicked(row) {
        if (!rowIs(row, "isFolderItem"))
            return
        selectRow(row)
        folderMenu.row = row
        folderMenu.open()
    }

    function createFolderAt(row) {
        cancelEdit()
        // Qt 6.4's tool has no description of QModelIndex.
        const created = catalogModel.createFolder(proxyModel.mapToSource(rowIndex(row)), qsTr("Новая папка")) // qmllint disable compiler
        if (typeof created === "boolean" || !created)
            return
        const index = proxyModel.mapFromSource(created)
        if (!index.valid)
            return
        selectRow(index.row)
        startEdit(index.row)
    }

    function startEdit(row: int) {
        if (!rowIs(row, "isFolderItem"))
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        editFolderUuid = folderIdOf(row) // qmllint disable compiler
        editRow = row
    }

    function finishEdit(text) {
        if (editRow < 0)
            return
        const row = editRow
        const folderUuid = editFolderUuid
        editRow = -1
        editFolderUuid = ""
        const name = String(text).trim()
        if (name === "" || !sameUuid(folderIdOf(row), folderUuid))
            return
        // Qt 6.4's tool has no description of QModelIndex.
        const index = proxyModel.mapToSource(rowIndex(row)) // qmllint disable compiler
        if (String(catalogModel.data(index, FavoritesDlgCatalogModel.Display)) !== name)
            catalogModel.setData(index, name, FavoritesDlgCatalogModel.Display)
    }

    // Stores an edit still open, as if the user had finished it.
    function commitEdit() {
        if (editRow < 0)
            return
        const item = itemAtIndex(editRow) as FavoritesCatalogTreeRow
        if (item && item.editing)
            finishEdit(item.editorText)
        else
            cancelEdit()
    }

    function cancelEdit() {
        editRow = -1
        editFolderUuid = ""
    }

    // A folder holding anything is deleted only once the user has agreed to lose it all.
    function deleteFolderAt(row) {
        const folderUuid = folderIdOf(row)
        if (folderUuid === "")
            return
        cancelEdit()
        // Qt 6.4's tool has no description of QModelIndex.
        if (catalogModel.hasFoldersOrFavorites(proxyModel.mapToSource(rowIndex(row)))) { // qmllint disable compiler
            deleteQuestion.folderUuid = folderUuid
            deleteQuestion.open()
            return
        }
        removeFolderRow(row)
    }

    function removeFolder(folderUuid) {
        const row = findFolderRow(folderUuid)
        if (row >= 0)
            removeFolderRow(row)
    }

    function removeFolderRow(row) {
        forceLayout()
        // Qt 6.4's tool has no description of QModelIndex.
        const depth = proxyModel.getData(rowIndex(row), "depth") // qmllint disable compiler
        let last = row
        while (last + 1 < proxyModel.rowCount() && proxyModel.getData(rowIndex(last + 1), "depth") > depth)
            ++last
        let parentRow = row - 1
        while (parentRow > 0 && proxyModel.getData(rowIndex(parentRow), "depth") >= depth)
            --parentRow
        const selectionGoes = currentIndex >= row && currentIndex <= last
        if (!catalogModel.removeFolder(proxyModel.mapToSource(rowIndex(row))))
            return
        // The selection goes up to the folder that held the deleted one ("all favourites" for the top level).
        if (selectionGoes)
            selectRow(depth > 0 ? parentRow : 0)
    }

    currentIndex: -1
    treeModel: catalogModel
    delegate: FavoritesCatalogTreeRow {
        tree: folderTree
        rowHeight: folderTree.rowHeight
        editRow: folderTree.editRow
        onRowClicked: function(rowNumber) { folderTree.rowClicked(rowNumber) }
        onRowRightClicked: function(rowNumber) { folderTree.rowRightClicked(rowNumber) }
        onExpansionToggled: function(rowNumber) { folderTree.toggleExpansion(rowNumber) }
        onEditFinished: function(text) { folderTree.finishEdit(text) }
        onEditCancelled: folderTree.cancelEdit()
    }

    FavoritesDlgCatalogModel {
        id: catalogModel
    }

    Kit.KsMenu {
        id: folderMenu
        objectName: "folderMenu"

        property int row: -1
        // Acted on once the menu is gone, so that the focus it hands back does not end a new edit at once.
        property string pendingAction

        onClosed: {
            var action = pendingAction
            pendingAction = ""
            if (action === "rename")
                folderTree.startEdit(row)
            else if (action === "delete")
                folderTree.deleteFolderAt(row)
        }

        Kit.KsMenuItem {
            objectName: "renameItem"
            text: qsTr("Переименовать")
            onTriggered: folderMenu.pendingAction = "rename"
        }

        Kit.KsMenuItem {
            objectName: "deleteItem"
            text: qsTr("Удалить")
            onTriggered: folderMenu.pendingAction = "delete"
        }
    }

    QuestionDlg {
        id: deleteQuestion
        objectName: "deleteFolderQuestion"

        property string folderUuid

        text: qsTr("Вы действительно хотите удалить папку и всё содержимое?")
        btnAcceptText: qsTr("Да")
        btnRejectText: qsTr("Нет")
        onAccepted: folderTree.removeFolder(folderUuid)
    }
}
