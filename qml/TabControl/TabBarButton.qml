import QtQuick
import Kestrova

// A button of the tab bar; it knows the tab it stands for.
BKTabButton {
    property TabItem tabItem: null
    readonly property TabStatus tabStatus: tabItem ? tabItem.tabStatus : null
}
