import QtQuick

// The menu of a link: its one entry opens the link in a tab of its own, through the owner's callback.
KsMenu {
    id: control

    // Called without arguments when the entry is chosen.
    property var callback: null

    KsMenuItem {
        objectName: "openInNewTab"
        text: qsTr("Открыть в новой вкладке")
        icon.source: "../TabItem/new_tab.svg"
        // Qt 6.4's tool does not follow the let or const of a block.
        onTriggered: { // qmllint disable compiler
            const callback = control.callback
            if (typeof callback === "function")
                callback()
        }
    }
}
