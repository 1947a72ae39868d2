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
        onTriggered: {
            const callback = control.callback
            if (typeof callback === "function")
                callback()
        }
    }
}
