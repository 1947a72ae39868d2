import QtQuick
import QtQuick.Controls

// A line between groups of a menu's rows, in the menu's mid colour; hidden, it takes no room either.
MenuSeparator {
    height: visible ? implicitHeight : 0
}
