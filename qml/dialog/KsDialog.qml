import QtQuick
import Kestrova

// The base of every dialog: an application-modal window that tells a close by accept() or reject() from
// a close by its own close button, which counts as a rejection. Escape closes it as that button would; a
// dialog with no button of its own that closes it shows a cross, since without a window manager's title bar
// nothing else would.
KestrovaWindow {
    id: dialog

    property bool closingByCall: false
    property bool closeButtonVisible: false
    // The window the dialog is placed over had the keyboard when the dialog appeared: it gets it back.
    property bool keyboardFromOwner: false

    signal accepted()
    signal rejected()

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    visible: false

    function open() {
        // Through the property, not show(): a dialog declared inside another window that has just appeared
        // still has the declared visibility handed to it from the event loop, which would hide it again.
        visible = true
    }

    function finish(acceptedByCall) {
        closingByCall = true
        close()
        if (acceptedByCall)
            accepted()
        else
            rejected()
        closingByCall = false
    }

    // What Escape does; a dialog whose refusal is a step of its own gives its own.
    function dismiss(): void {
        dialog.close()
    }

    function accept() {
        finish(true)
    }

    function reject() {
        finish(false)
    }

    // The window the dialog is placed over: a dialog declared inside the main window has it as its transient
    // parent; any other goes over the window the program shows its pop-ups over.
    function ownerWindow(): var {
        return transientParent ? transientParent : Kestrova.getParentWindowForPopup()
    }

    function centreOverMainWindow() {
        if (width === 0 || height === 0) {
            console.warn("Width or height is null")
            return
        }
        const main = ownerWindow()
        if (!main || main === dialog)
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        x = Math.floor(main.x + (main.width - width) / 2) // qmllint disable compiler
        y = Math.floor(main.y + (main.height - height) / 2)
    }

    onClosing: function(close) {
        if (!closingByCall)
            rejected()
    }

    onVisibleChanged: {
        if (visible) {
            keyboardFromOwner = transientParent !== null && transientParent.active
            centreOverMainWindow()
        } else if (keyboardFromOwner && transientParent && transientParent.visible) {
            // Without a window manager nothing hands the keyboard back to the window underneath, and its Escape
            // and keys would reach no one.
            transientParent.requestActivate()
        }
    }

    // Wherever the focus is; an item that gives Escape a meaning of its own while it is busy (an edit given up, a
    // list closed) claims the key first through its shortcut override.
    Shortcut {
        sequence: "Esc"
        enabled: dialog.visible
        onActivated: dialog.dismiss()
    }

    CloseGrayButton {
        objectName: "dialogCloseButton"
        x: dialog.width - width - Math.floor(12 * dialog.dp)
        y: Math.floor(12 * dialog.dp)
        z: 1
        dp: dialog.dp
        visible: dialog.closeButtonVisible
        onClicked: dialog.close()
    }
}
