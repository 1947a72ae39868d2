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
        if (entry.tab !== catalogTab)
            return false
        return entry.language === undefined || entry.language === favoritesLanguage
    }

    Repeater {
        model: tabBar.tabs
        delegate: KsTabButton {
            objectName: "catalogTab" + index
            required property var modelData
            required property int index
            text: modelData.text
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
