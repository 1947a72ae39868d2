import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// What the window shows while the account and its library are being checked, or when that failed. It
// makes nothing of its own: the installed library stays untouched until the check is done.
Item {
    id: page

    readonly property KestrovaApp kestrova: Kestrova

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
            // Qt 6.4's tools know no 64-bit integers, the type of the start-up's counts.
            to: Math.max(1, page.kestrova.startupTotal) // qmllint disable type compiler
            value: page.kestrova.startupCompleted // qmllint disable type compiler
            indeterminate: page.kestrova.startupBusy && page.kestrova.startupTotal <= 0 // qmllint disable type compiler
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
