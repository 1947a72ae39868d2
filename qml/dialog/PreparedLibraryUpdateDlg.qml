import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The prepared-library update: checked, downloaded and installed by the application while reading goes on,
// so the window may be closed at any time without stopping it.
KsDialog {
    id: dialog

    // A plain record of the update (state, phase, busy, total, completed, error): no class of the program holds
    // one, and the application's is always null.
    property var update: Kestrova.preparedUpdate

    // Qt 6.4's tool does not type a value held in a var property.
    readonly property string updateState: update ? update.state : "" // qmllint disable compiler
    readonly property bool busy: update ? update.busy : false // qmllint disable compiler

    function startUpdate() {
        // Qt 6.4's tool does not type a value held in a var property.
        if (!update || update.busy || update.state === "restart") // qmllint disable compiler
            return
        if (update.state === "available")
            Kestrova.downloadPreparedUpdate()
        else
            Kestrova.checkPreparedUpdate()
    }

    function statusText(): string {
        if (!update)
            return ""
        switch (updateState) {
        case "checking":
            return qsTr("Проверка обновлений")
        case "downloading":
            // Qt 6.4's tool does not type a value held in a var property.
            return update.phase === "download" ? qsTr("Загрузка архива библиотеки") : qsTr("Подготовка обновления") // qmllint disable compiler
        case "cancelling":
            return qsTr("Отмена операции")
        case "cancelled":
            return qsTr("Загрузка прервана")
        case "available":
            return qsTr("Доступно обновление библиотеки")
        case "current":
            return qsTr("Установлена актуальная библиотека")
        case "restart":
            return qsTr("Обновление подготовлено")
        case "failed":
            return qsTr("Не удалось подготовить обновление")
        }
        return qsTr("Обновление библиотеки")
    }

    function sizeText() {
        // Qt 6.4's tool does not type a value held in a var property.
        if (!update || update.phase !== "download" || !(update.total > 0)) // qmllint disable compiler
            return ""
        // Mebibytes here, as the application counts the archive.
        return qsTr("Загружено: %1 из %2 МБ").arg((update.completed / 1048576).toFixed(1))
                                             .arg((update.total / 1048576).toFixed(1))
    }

    function messageText() {
        // Qt 6.4's tool does not type a value held in a var property.
        if (update && update.error) // qmllint disable compiler
            return update.error
        if (updateState === "restart")
            return qsTr("База ещё не переключена. Закройте приложение этой кнопкой и откройте снова: обновление будет "
                        + "проверено и установлено перед чтением.")
        return qsTr("Можно продолжать чтение и поиск. Закрытие этого окна не отменяет загрузку. "
                    + "Текущая база сохранена.")
    }

    title: qsTr("Обновление библиотеки")
    modality: Qt.NonModal
    minimumWidth: dp * 520
    minimumHeight: dp * 370
    width: dp * 520
    height: dp * 370

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: dialog.dp * 20
        spacing: dialog.dp * 12

        Label {
            objectName: "statusText"
            text: dialog.statusText()
            font.pixelSize: dialog.dp * 21
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        ProgressBar {
            objectName: "progressBar"
            visible: dialog.busy
            from: 0
            // Qt 6.4's tool does not type a value held in a var property.
            to: dialog.update ? Math.max(1, dialog.update.total) : 1 // qmllint disable compiler
            value: dialog.update ? dialog.update.completed : 0 // qmllint disable compiler
            indeterminate: !dialog.update || !(dialog.update.total > 0) // qmllint disable compiler
            Layout.fillWidth: true
        }

        Label {
            objectName: "sizeText"
            text: dialog.sizeText()
            font.pixelSize: dialog.dp * 15
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        ScrollView {
            id: messageArea
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: dialog.dp * 110

            Label {
                objectName: "messageText"
                width: messageArea.availableWidth
                text: dialog.messageText()
                textFormat: Text.PlainText
                font.pixelSize: dialog.dp * 16
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        RowLayout {
            spacing: dialog.dp * 8
            Layout.alignment: Qt.AlignHCenter

            GrayBlankButton {
                objectName: "closeWindowButton"
                dp: dialog.dp
                text: qsTr("Закрыть окно")
                onClicked: dialog.accept()
            }

            GrayBlankButton {
                objectName: "cancelButton"
                dp: dialog.dp
                text: qsTr("Прервать загрузку")
                visible: dialog.busy
                enabled: dialog.updateState !== "cancelling"
                onClicked: Kestrova.cancelPreparedUpdate()
            }

            DarkGoldButton {
                objectName: "downloadButton"
                dp: dialog.dp
                text: qsTr("Скачать обновление")
                visible: dialog.updateState === "available"
                onClicked: Kestrova.downloadPreparedUpdate()
            }

            DarkGoldButton {
                objectName: "retryButton"
                dp: dialog.dp
                text: qsTr("Повторить")
                visible: dialog.updateState === "failed" || dialog.updateState === "cancelled"
                onClicked: Kestrova.downloadPreparedUpdate()
            }

            DarkGoldButton {
                objectName: "installButton"
                dp: dialog.dp
                text: qsTr("Закрыть для установки")
                visible: dialog.updateState === "restart"
                onClicked: Kestrova.applyPreparedUpdateAndQuit()
            }
        }
    }
}
