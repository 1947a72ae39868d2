import QtQuick

// Opens and closes the panel of text settings in the reading mode.
DropDownIconButton {
    svgSource: "ContentSettingsIcon.svg"
    svgWidth: 20 * dp
    svgHeight: 20 * dp
    text: qsTr("Настройки текста")
}
