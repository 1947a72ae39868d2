import QtQuick

// Leads to the same book in the other languages of the library. While the switch to another language takes
// longer than a moment, the globe turns, so that the reader sees the program at work while the page stays.
IconButton {
    id: button

    // The switch is under way.
    property bool busy: false
    // Shown once the switch has taken this long, in milliseconds.
    property int busyDelay: 250
    readonly property bool busyShown: busy && busyTimer.shown

    checked: busyShown

    Timer {
        id: busyTimer
        property bool shown: false
        interval: button.busyDelay
        running: button.busy && !shown
        onTriggered: shown = true
    }

    Connections {
        target: button
        function onBusyChanged() {
            if (!button.busy)
                busyTimer.shown = false
        }
    }

    NumberAnimation on iconRotation {
        running: button.busyShown
        from: 0
        to: 360
        duration: 1200
        loops: Animation.Infinite
        onStopped: button.iconRotation = 0
    }

    svgSource: "IconGlobus.svg"
    svgWidth: 16 * dp
    svgHeight: 16 * dp
}
