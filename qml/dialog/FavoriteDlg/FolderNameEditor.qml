import QtQuick
import Kestrova

// The input over a folder's name while the folder picker renames it. Escape gives the edit up.
InputField {
    id: editor

    signal cancelled()

    objectName: "folderNameEditor"
    topPadding: Math.floor(3 * dp)
    bottomPadding: Math.floor(3 * dp)
    leftPadding: Math.floor(6 * dp)
    rightPadding: Math.floor(6 * dp)
    font.pixelSize: Math.ceil(15 * dp)
    // Before the dialog's own Escape, which would close it.
    Keys.onShortcutOverride: function(event) {
        event.accepted = event.key === Qt.Key_Escape
    }
    Keys.onEscapePressed: function(event) {
        event.accepted = true
        editor.cancelled()
    }
}
