import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// What the window shows while the account and its library are being checked, or when that failed. It
// makes nothing of its own: the installed library stays untouched until the check is done.
Item {
    id: page

    readonly property var kestrova: Kestrova

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 620)
        spacing: 20

        Label {
            objectName: "startupHeading"
            Layout.fillWidth: true
            font.pixelSize: 26
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.kestrova.startupPhase === "fresh-identity" ? qsTr("Проверка аккаунта")
                                                                 : qsTr("Подготовка библиотеки")
        }

        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, page.kestrova.startupTotal)
            value: page.kestrova.startupCompleted
            indeterminate: page.kestrova.startupBusy && page.kestrova.startupTotal <= 0
        }

        Label {
            objectName: "startupText"
            Layout.fillWidth: true
            Layout.minimumHeight: 90
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.kestrova.startupError !== ""
                  ? page.kestrova.startupError
                  : qsTr("Установленные данные сохраняются до завершения проверки новой библиотеки.")
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            Button {
                objectName: "retryButton"
                text: qsTr("Повторить")
                enabled: !page.kestrova.startupBusy && !page.kestrova.startupRestartRequired
                onClicked: page.kestrova.retryStartup()
            }

            Button {
                objectName: "signInAgainButton"
                text: qsTr("Войти снова")
                enabled: !page.kestrova.startupBusy && !page.kestrova.startupRestartRequired
                onClicked: page.kestrova.startupSignInAgain()
            }

            Button {
                objectName: "closeButton"
                text: qsTr("Закрыть")
                onClicked: Qt.quit()
            }
        }

        Button {
            objectName: "offlineButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Открыть установленную библиотеку без сети")
            visible: page.kestrova.startupOfflineAvailable
            enabled: !page.kestrova.startupBusy
            onClicked: page.kestrova.openStartupOffline()
        }
    }
}
