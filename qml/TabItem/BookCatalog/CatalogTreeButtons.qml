import QtQuick
import Kestrova

// The buttons under a catalogue tree: tick all, clear the ticks, fold and unfold the branches.
Flow {
    id: treeButtons

    property CatalogTree tree: null
    // Unfolding opens only the categories: a books or glossaries tree, whose leaves are many.
    property bool categoriesOnly: false

    spacing: Math.ceil(14 * DPCalculate.dp)

    // A long jump of the row count leaves the old position meaningless, so the view starts at the top.
    function changeBranches(expand) {
        if (!tree)
            return
        const before = tree.proxyModel.rowCount()
        if (!expand)
            tree.collapseAll()
        else if (categoriesOnly)
            tree.expandAllCategories()
        else
            tree.expandAll()
        if (Math.abs(tree.proxyModel.rowCount() - before) > 200)
            tree.positionViewAtBeginning()
    }

    KsSimpleTextButton {
        objectName: "checkAllButton"
        text: qsTr("Выбрать все")
        // Ticks only mean something where the tick boxes are shown.
        visible: !!Kestrova.settings && Kestrova.settings.advancedSearch
        onClicked: {
            if (treeButtons.tree)
                treeButtons.tree.checkAll()
        }
    }

    KsSimpleTextButton {
        objectName: "uncheckAllButton"
        text: qsTr("Сбросить")
        visible: !!Kestrova.settings && Kestrova.settings.advancedSearch
        onClicked: {
            if (treeButtons.tree)
                treeButtons.tree.uncheckAll()
        }
    }

    KsSimpleTextButton {
        objectName: "collapseButton"
        text: qsTr("Свернуть все ветки")
        onClicked: treeButtons.changeBranches(false)
    }

    KsSimpleTextButton {
        objectName: "expandButton"
        text: qsTr("Развернуть")
        onClicked: treeButtons.changeBranches(true)
    }
}
