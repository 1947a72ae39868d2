// The tab and tab button components below reach the tab control: they are bound to this file.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The tabs of the window: a bar of tab buttons with the "+" at its end, a coloured stripe, and the stack of
// tab items under it. A click on a tab only asks for it; the tab becomes current when the window commits
// it, which it may do after presenting the change.
Item {
    id: tabControl

    readonly property int maxTabCount: 15
    readonly property int count: tabBar.count
    readonly property int currentIndex: tabBar.currentIndex
    readonly property TabItem currentTab: tabBar.currentItem ? (tabBar.currentItem as TabBarButton).tabItem : null
    // Called as presentationRequest(destination tab, commit function) in place of committing at once.
    property var presentationRequest: null
    property bool presentationBusy: false
    // A page view for every new tab in place of the tab's own (tests give a stand-in); null keeps the tab's own.
    property Component webViewComponent: null
    readonly property alias tabBar: tabBar
    readonly property alias plusButton: plusButton

    signal exportAllFavoritesClicked()

    function tabAt(index): var {
        const button = tabBar.itemAt(index) as TabBarButton
        return button ? button.tabItem : null
    }

    function addTab(): var {
        if (presentationBusy)
            return null
        if (tabBar.count >= maxTabCount) {
            Kestrova.showError(qsTr("Открыто максимальное количество вкладок!"))
            return null
        }
        const tab = (webViewComponent ? tabComponent.createObject(stack, { "webViewComponent": webViewComponent })
                                      : tabComponent.createObject(stack)) as TabItem
        tab.selectBooksButtonChecked = Kestrova.settings.advancedSearch
        const button = tabButtonComponent.createObject(tabBar, { "tabItem": tab }) as TabBarButton
        tabBar.addItem(button)
        // The bar takes its height with its first button, and the stack its size with it.
        tab.width = stack.width
        tab.height = stack.height
        button.checked = true
        return tab
    }

    function closeTab(index) {
        if (presentationBusy || index < 0 || index >= tabBar.count)
            return
        if (tabBar.count === 1) {
            tabAt(0).tabStatus.openBasePage()
            return
        }
        const tab = tabAt(index)
        commitTab(index === 0 ? 1 : index - 1)
        const button = tabBar.takeItem(index)
        // Out of the stack at once, so that the stack's indices stay those of the bar.
        tab.parent = null
        tab.destroy()
        button.destroy()
    }

    function selectTab(index) {
        if (presentationBusy || index === tabBar.currentIndex || index < 0 || index >= tabBar.count)
            return
        const request = presentationRequest
        if (typeof request === "function")
            // Qt 6.4's tool cannot call a function held in a value.
            request(tabAt(index), function() { tabControl.commitTab(index) }) // qmllint disable compiler
        else
            commitTab(index)
    }

    function commitTab(index) {
        const button = tabBar.itemAt(index) as TabBarButton
        if (button)
            button.checked = true
    }

    Component {
        id: tabComponent

        TabItem {
            onExportAllFavoritesClicked: tabControl.exportAllFavoritesClicked()
        }
    }

    Component {
        id: tabButtonComponent

        TabBarButton {
            tabIndex: TabBar.index
            tabTitle: tabStatus && tabStatus.pageStatus ? tabStatus.pageStatus.tabTitle : ""
            isSearchPage: tabStatus ? tabStatus.pageStatusIsSearch : false
            darkColorMode: Kestrova.currentColorMode === KestrovaConstants.Dark
            onSelectRequested: tabControl.selectTab(tabIndex)
            onCloseRequested: tabControl.closeTab(tabIndex)
        }
    }

    TabBar {
        id: tabBar
        objectName: "tabBar"
        anchors.left: parent.left
        anchors.right: plusBackground.left
        spacing: 0
        background: Rectangle {
            color: Constants.blackText
        }

        contentItem: ListView {
            model: tabBar.contentModel
            currentIndex: tabBar.currentIndex
            spacing: tabBar.spacing
            orientation: ListView.Horizontal
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.AutoFlickIfNeeded
            snapMode: ListView.SnapToItem
            highlightMoveDuration: 0
            highlightRangeMode: ListView.ApplyRange
            preferredHighlightBegin: 40 * DPCalculate.dp
            preferredHighlightEnd: width - 40 * DPCalculate.dp
            // The arrows go to the tab control, which asks for the tab like a click does.
            keyNavigationEnabled: false
        }

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Left) {
                event.accepted = true
                tabControl.selectTab(Math.max(0, tabBar.currentIndex - 1))
            } else if (event.key === Qt.Key_Right) {
                event.accepted = true
                tabControl.selectTab(Math.min(tabBar.count - 1, tabBar.currentIndex + 1))
            }
        }
    }

    Rectangle {
        id: plusBackground
        anchors.right: parent.right
        width: plusButton.width
        height: tabBar.height
        color: Constants.blackBackground

        PlusButton {
            id: plusButton
            objectName: "plusButton"
            padding: Math.max(0, (tabBar.height - 18 * DPCalculate.dp) / 2)
            horizontalPadding: padding
            width: tabBar.height
            height: tabBar.height
            enabled: tabBar.count < tabControl.maxTabCount
            onClicked: {
                var tab = tabControl.addTab()
                if (!tab)
                    return
                // Qt 6.4's tool does not type addTab's tab, a var so that C++ callers take it as a QVariant.
                tab.tabStatus.openBasePage() // qmllint disable compiler
                tab.setFocusToSearchControl()
            }
        }
    }

    Rectangle {
        id: stripe
        objectName: "stripe"
        anchors.top: tabBar.bottom
        width: parent.width
        height: Math.ceil(4 * DPCalculate.dp)
        color: Kestrova.currentColorMode === KestrovaConstants.Dark ? Constants.darkGold : Constants.colorActive
    }

    StackLayout {
        id: stack
        objectName: "stack"
        anchors.top: stripe.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabBar.currentIndex
    }
}
