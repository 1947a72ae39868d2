import QtQuick

// A mouse area that only watches: every press and click goes on to the items below it.
MouseArea {
    propagateComposedEvents: true
    onPressed: function(mouse) { mouse.accepted = false }
    onClicked: function(mouse) { mouse.accepted = false }
    onDoubleClicked: function(mouse) { mouse.accepted = false }
    onPressAndHold: function(mouse) { mouse.accepted = false }
}
