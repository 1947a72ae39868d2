// The tabs are made only by this file's own repeater, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kestrova

// One tab per catalogue tab of the panel's catalogue kind. A tab follows the tab's catalogue tab, never its own
// clicks: a click only asks for it.
RowLayout {
    id: tabBar

    // {text, tab, language}: the language only for a favourites-by-books tab.
    property var tabs: []
    property int catalogTab: KestrovaConstants.Categories
    property int favoritesLanguage: KestrovaConstants.InvalidLanguage

    signal tabClicked(var entry)

    spacing: Math.ceil(4 * DPCalculate.dp)

    function isSelected(entry) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (entry.tab !== catalogTab) // qmllint disable compiler
            return false
        return entry.language === undefined || entry.language === favoritesLanguage
    }

    Repeater {
        model: tabBar.tabs
        delegate: KsTabButton {
            objectName: "catalogTab" + index
            required property var modelData
            required property int index
            // Qt 6.4's tool does not type a delegate's model data.
            text: modelData.text // qmllint disable compiler
            checkable: false
            checked: tabBar.isSelected(modelData)
            focusPolicy: Qt.NoFocus
            palette.windowText: checked ? Constants.colorActive : hovered ? Constants.colorHover
                                                                          : Constants.lightGray
            onClicked: tabBar.tabClicked(modelData)
        }
    }

    Item {
        Layout.fillWidth: true
    }
}
