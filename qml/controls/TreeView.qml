import QtQuick
import Kestrova

// A tree drawn as a list: the proxy lists the visible items of treeModel in depth-first order, each row
// with its depth, expansion and tick, and loads one level of a lazy model per expand. The rows are the
// user's delegate.
ListView {
    id: treeView

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    // The tree shown: any item model, flattened by the proxy.
    property alias treeModel: proxy.sourceModel
    readonly property alias proxyModel: proxy
    property real wheelScrollMultiplier: 3.0

    signal itemChecked(var index)
    signal itemUnchecked(var index)
    signal allChecked()
    signal allUnchecked()

    function expand(index) {
        // Qt 6.4's tool has no description of QModelIndex.
        proxy.expand(index) // qmllint disable compiler
    }

    function collapse(index) {
        // Qt 6.4's tool has no description of QModelIndex.
        proxy.collapse(index) // qmllint disable compiler
    }

    function expandAll() {
        proxy.expandAll()
    }

    function collapseAll() {
        proxy.collapseAll()
    }

    function setCheckState(index, checkState) {
        // Qt 6.4's tool has no description of QModelIndex.
        return proxy.setCheckState(index, checkState) // qmllint disable compiler
    }

    function checkAll() {
        proxy.checkAll()
    }

    function uncheckAll() {
        proxy.uncheckAll()
    }

    // The list's own wheel handling scrolls by the multiplier only and would keep a flick running; a step
    // here moves the content at once and stops at its ends.
    function scrollByWheel(wheel) {
        if (flicking || moving)
            cancelFlick()
        // Qt 6.4's tool does not type an untyped argument or a script value.
        const delta = wheel.pixelDelta.y !== 0 ? -wheel.pixelDelta.y * wheelScrollMultiplier // qmllint disable compiler
                                               : -wheel.angleDelta.y / 120 * 60 * wheelScrollMultiplier
        const top = originY
        const bottom = Math.max(top, originY + contentHeight - height)
        contentY = Math.max(top, Math.min(bottom, contentY + delta))
        wheel.accepted = true
    }

    model: proxy
    clip: true
    maximumFlickVelocity: 3750
    flickDeceleration: 1000
    boundsBehavior: Flickable.StopAtBounds
    pixelAligned: true
    cacheBuffer: Math.max(2 * height, 600)

    TreeViewProxyModel {
        id: proxy
        onItemChecked: function(proxyIndex) { treeView.itemChecked(proxyIndex) }
        onItemUnchecked: function(proxyIndex) { treeView.itemUnchecked(proxyIndex) }
        onAllChecked: treeView.allChecked()
        onAllUnchecked: treeView.allUnchecked()
    }

    // Over the rows, taking only the wheel: presses and hover still reach the rows below.
    MouseArea {
        parent: treeView
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) { treeView.scrollByWheel(wheel) }
    }
}
