import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// One library update from start to end: its phase, its progress and its errors. It closes itself once the
// update has finished, so the user only has to close it after a failure or an interruption.
KsDialog {
    id: dialog

    // The update this dialog shows; a test may show another in its place.
    property DatabaseUpdater updater: DatabaseUpdater {}

    readonly property bool hasError: updater !== null && updater.errorText !== ""
    readonly property int status: updater ? updater.status : DatabaseUpdater.Invalid
    readonly property string bundlePhase: updater ? updater.bundlePhase : ""
    readonly property bool bundleCounting: bundlePhase === "download" || bundlePhase === "verify"
    readonly property bool ended: status === DatabaseUpdater.Finished || status === DatabaseUpdater.Failed
                                  || status === DatabaseUpdater.Rejected
    readonly property bool loadingStatus: status === DatabaseUpdater.LoadingBooks
                                          || status === DatabaseUpdater.LoadingGlossaries
                                          || status === DatabaseUpdater.InstallGlossaries

    function startUpdate() {
        updater.updateBase()
    }

    function statusText(): var {
        switch (status) {
        case DatabaseUpdater.LoadingCatalogs:
            return qsTr("Обновление справочников")
        case DatabaseUpdater.LoadingBooks:
            if (bundlePhase === "download")
                return qsTr("Загрузка архива библиотеки")
            if (bundlePhase === "verify")
                return qsTr("Проверка архива библиотеки")
            if (bundlePhase === "import")
                return qsTr("Установка книг из архива")
            return qsTr("Загрузка книг")
        case DatabaseUpdater.LoadingGlossaries:
            return qsTr("Загрузка словарей")
        case DatabaseUpdater.InstallGlossaries:
            return qsTr("Установка словарей")
        case DatabaseUpdater.FinalAction:
            return qsTr("Завершение обновления базы")
        case DatabaseUpdater.Failed:
            return qsTr("Ошибка загрузки")
        case DatabaseUpdater.Rejected:
            return qsTr("Прервано")
        }
        return ""
    }

    function busy(): bool {
        if (status === DatabaseUpdater.LoadingCatalogs || status === DatabaseUpdater.FinalAction)
            return true
        if (!loadingStatus)
            return false
        // Until the size of what is being counted is known there is nothing to show but activity. The lint of
        // Qt 6.4 knows no 64-bit integers, the type of the updater's counts.
        return bundleCounting ? updater.bundleTotal <= 0 : updater.progressTotal === 0 // qmllint disable type compiler
    }

    function progressText() {
        if (bundlePhase === "download") {
            // The lint of Qt 6.4 knows no 64-bit integers, the type of the updater's counts.
            var total = updater.bundleTotal // qmllint disable type compiler
            if (total <= 0)
                return ""
            var received = updater.bundleReceived
            return qsTr("Загружено: %1 из %2 МБ (%3%)").arg((received / 1000000).toFixed(1))
                                                      .arg((total / 1000000).toFixed(1))
                                                      .arg(Math.floor(received * 100 / total))
        }
        if (bundlePhase === "verify")
            return qsTr("Проверено книг: %1 из %2").arg(updater.bundleReceived).arg(updater.bundleTotal)
        const prefix = status === DatabaseUpdater.InstallGlossaries ? "" : qsTr("Ход загрузки: ")
        if (status === DatabaseUpdater.LoadingBooks)
            return prefix + updater.progress + qsTr(" из ") + updater.progressTotal
        return prefix + updater.progressInPercent + "%"
    }

    function buttonText(): string {
        switch (status) {
        case DatabaseUpdater.Invalid:
            return ""
        case DatabaseUpdater.LoadingCatalogs:
        case DatabaseUpdater.LoadingBooks:
        case DatabaseUpdater.LoadingGlossaries:
        case DatabaseUpdater.InstallGlossaries:
            return qsTr("Прервать")
        case DatabaseUpdater.FinalAction:
            return qsTr("Подождите")
        case DatabaseUpdater.Finished:
        case DatabaseUpdater.Failed:
        case DatabaseUpdater.Rejected:
            return qsTr("Закрыть")
        }
        console.warn("Unknown status(0x57188561): " + status)
        return qsTr("Неизвестный статус")
    }

    function buttonClicked() {
        switch (status) {
        case DatabaseUpdater.LoadingCatalogs:
        case DatabaseUpdater.LoadingBooks:
        case DatabaseUpdater.LoadingGlossaries:
        case DatabaseUpdater.InstallGlossaries:
            updater.reject()
            return
        case DatabaseUpdater.FinalAction:
            return
        case DatabaseUpdater.Finished:
        case DatabaseUpdater.Failed:
        case DatabaseUpdater.Rejected:
            dialog.accept()
            return
        }
        console.warn("Unknown status(0x57188562): " + status)
    }

    function keepCentredVertically() {
        const main = dialog.ownerWindow()
        if (!main || main === dialog)
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        y = Math.floor(main.y + (main.height - height) * 0.5) // qmllint disable compiler
    }

    title: qsTr("Обновление базы")
    width: dp * 480
    height: hasError ? dp * 260 : dp * 180
    minimumWidth: dp * 480
    maximumWidth: dp * 480
    minimumHeight: height
    maximumHeight: height

    // The error area appears and disappears while the dialog is shown.
    onHeightChanged: {
        if (visible)
            keepCentredVertically()
    }

    Connections {
        target: dialog.updater
        function onStatusChanged() {
            if (dialog.status === DatabaseUpdater.Finished)
                dialog.accept()
        }
    }

    ColumnLayout {
        id: column
        x: dialog.dp * 16
        y: dialog.dp * 12
        width: dialog.width - 2 * x
        height: button.y - dialog.dp * 12 - y
        spacing: dialog.dp * 6

        Item {
            Layout.fillHeight: true
        }

        ScrollView {
            id: errorArea
            objectName: "errorArea"
            visible: dialog.hasError
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            // The style shows its bar only while the text is being scrolled, which would leave a text longer than
            // the area cut off with nothing to say there is more: the bar stays in sight whenever it has to scroll.
            ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            Layout.fillWidth: true
            // As high as the error, up to all the room the other lines leave: the error is read whole unless it
            // does not fit the dialog.
            Layout.preferredHeight: Math.min(errorText.implicitHeight,
                                             column.height - statusText.height - (indicatorSlot.visible
                                                 ? indicatorSlot.height + column.spacing : 0)
                                             - (progressText.visible ? progressText.height + column.spacing : 0)
                                             - 3 * column.spacing)

            Label {
                id: errorText
                objectName: "databaseUpdateError"
                width: errorArea.availableWidth
                // Room for the bar on both sides, so that it covers no letter and the text stays centred.
                leftPadding: errorArea.ScrollBar.vertical.width
                rightPadding: errorArea.ScrollBar.vertical.width
                text: dialog.updater ? dialog.updater.errorText : ""
                textFormat: Text.PlainText
                font.pixelSize: dialog.dp * 16
                color: "#ff6262"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Label {
            id: statusText
            objectName: "statusText"
            text: dialog.statusText()
            font.pixelSize: dialog.dp * 20
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        // The space stays while the indicator rests, so that the lines around it do not jump; once the update has
        // ended it goes to the error.
        Item {
            id: indicatorSlot
            visible: !dialog.ended
            implicitWidth: busyIndicator.implicitWidth
            implicitHeight: busyIndicator.implicitHeight
            Layout.alignment: Qt.AlignHCenter

            LoaderGray {
                id: busyIndicator
                objectName: "busyIndicator"
                anchors.fill: parent
                dp: dialog.dp
                visible: dialog.busy()
            }
        }

        Label {
            id: progressText
            objectName: "progressText"
            // The lint of Qt 6.4 knows no 64-bit integers, the type of the updater's counts.
            visible: dialog.loadingStatus && dialog.updater !== null
                     && (dialog.updater.progressTotal !== 0 || dialog.updater.bundleTotal > 0) // qmllint disable type compiler
            text: visible ? dialog.progressText() : ""
            font.pixelSize: dialog.dp * 16
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }
    }

    GrayBlankButton {
        id: button
        objectName: "button"
        x: dialog.width - width - dialog.dp * 10
        y: dialog.height - height - dialog.dp * 10
        dp: dialog.dp
        text: dialog.buttonText()
        enabled: dialog.status !== DatabaseUpdater.FinalAction
        onClicked: dialog.buttonClicked()
    }
}
