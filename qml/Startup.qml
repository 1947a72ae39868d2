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
            // Qt 6.4's tool does not type the application object held as var (the tests stand in for it).
            text: page.kestrova.startupPhase === "fresh-identity" ? qsTr("Проверка аккаунта") // qmllint disable compiler
                                                                 : qsTr("Подготовка библиотеки")
        }

        ProgressBar {
            Layout.fillWidth: true
            from: 0
            // Qt 6.4's tool does not type the application object held as var (the tests stand in for it).
            to: Math.max(1, page.kestrova.startupTotal) // qmllint disable compiler
            value: page.kestrova.startupCompleted // qmllint disable compiler
            indeterminate: page.kestrova.startupBusy && page.kestrova.startupTotal <= 0 // qmllint disable compiler
        }

        Label {
            objectName: "startupText"
            Layout.fillWidth: true
            Layout.minimumHeight: 90
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            // Qt 6.4's tool does not type the application object held as var (the tests stand in for it).
            text: page.kestrova.startupError !== "" // qmllint disable compiler
                  ? page.kestrova.startupError
                  : qsTr("Установленные данные сохраняются до завершения проверки новой библиотеки.")
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            Button {
                objectName: "retryButton"
                text: qsTr("Повторить")
                // Qt 6.4's tool does not type the application object held as var (the tests stand in for it).
                enabled: !page.kestrova.startupBusy && !page.kestrova.startupRestartRequired // qmllint disable compiler
                onClicked: page.kestrova.retryStartup()
            }

            Button {
                objectName: "signInAgainButton"
                text: qsTr("Войти снова")
                // Qt 6.4's tool does not type the application object held as var (the tests stand in for it).
                enabled: !page.kestrova.startupBusy && !page.kestrova.startupRestartRequired // qmllint disable compiler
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
            // Qt 6.4's tool does not type the application object held as var (the tests stand in for it).
            visible: page.kestrova.startupOfflineAvailable // qmllint disable compiler
            enabled: !page.kestrova.startupBusy // qmllint disable compiler
            onClicked: page.kestrova.openStartupOffline()
        }
    }
}
