import QtQuick

// Enters and leaves the reading mode; it tells which of the two a click will do.
IconButton {
    property bool active: false

    svgSource: active ? "BookModeOff.svg" : "BookMode.svg"
    svgWidth: (active ? 16 : 20) * dp
    svgHeight: 16 * dp
    text: active ? qsTr("Выйти из режима чтения") : qsTr("Перейти в режим чтения")
}
