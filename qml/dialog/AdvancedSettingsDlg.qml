import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The rarely changed settings: display density, the graphics back end and the log detail.
KsDialog {
    id: dialog

    // Flips with every toggle of the graphics back end: a toggle that only undoes the last one needs no
    // restart, so the notice comes every other time.
    property bool openGLNoticeDue: false

    readonly property real margin: dp * 40

    closeButtonVisible: true
    title: qsTr("Настройки")
    width: Math.min(dp * 540, Screen.desktopAvailableWidth)
    height: content.implicitHeight + 2 * margin
    minimumWidth: width
    maximumWidth: width

    ColumnLayout {
        id: content
        x: dialog.margin
        y: dialog.margin
        width: dialog.width - 2 * dialog.margin
        spacing: 0

        Label {
            objectName: "headline"
            text: qsTr("Другое")
            font.pixelSize: dialog.dp * 22
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: dialog.dp * 20
        }

        KsCheckBox {
            objectName: "highDpiCheckBox"
            dp: dialog.dp
            text: qsTr("Масштабирование при большой плотности пикселей")
            checked: Kestrova.settings.enableHighDpiScaling
            Layout.fillWidth: true
            onToggled: Kestrova.settings.enableHighDpiScaling = checked
        }

        KsCheckBox {
            objectName: "openGLESCheckBox"
            dp: dialog.dp
            text: qsTr("Использовать OpenGL ES")
            checked: Kestrova.settings.useOpenGLES
            Layout.fillWidth: true
            onToggled: {
                Kestrova.settings.useOpenGLES = checked
                dialog.openGLNoticeDue = !dialog.openGLNoticeDue
                if (dialog.openGLNoticeDue)
                    Kestrova.showInformation(qsTr("Перезапустите программу для применения изменений"))
            }
        }

        KsCheckBox {
            objectName: "debugLogsCheckBox"
            dp: dialog.dp
            text: qsTr("Включить отладочные логи")
            checked: Kestrova.settings.debugLogsEnabled
            Layout.fillWidth: true
            onToggled: Kestrova.settings.debugLogsEnabled = checked
        }

        KestrovaSeparator {
            dp: dialog.dp
            color: Constants.grayStroke
            Layout.fillWidth: true
        }
    }
}
