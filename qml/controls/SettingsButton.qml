import QtQuick

// The gear that opens the settings.
SVGButton {
    source: "IconSettingsGray.svg"
    sourceSize: Qt.size(20, 20)
    Accessible.name: qsTranslate("SettingsDlg", "Настройки")
}
