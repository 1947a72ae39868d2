import QtQuick

// A focus scope that takes the focus on any press inside it, while the press still reaches the item under
// the mouse.
FocusScope {
    id: area

    MouseArea {
        anchors.fill: parent
        // Above the scope's own children, so that it sees their presses first.
        z: 10000
        propagateComposedEvents: true
        onPressed: function(mouse) {
            area.focus = true
            area.forceActiveFocus()
            mouse.accepted = false
        }
    }
}
