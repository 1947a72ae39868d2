import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The user's settings and account. It lives only while it is open, so its library check starts afresh with
// every opening.
KsDialog {
    id: dialog

    signal updateBaseClicked()

    // Opened while the account was still being checked: the library check waits for the check to end.
    property bool waitingForProfile: false
    // The library check this dialog shows; a test may show another in its place.
    property DatabaseUpdater updater: DatabaseUpdater {}

    readonly property bool starting: Kestrova.initializer !== null
    readonly property real margin: dp * 40
    readonly property string siteUrl: Kestrova.settings.siteUrl
    readonly property UserObject user: Kestrova.user

    function init() {
        checkBookUpdates()
        if (!Kestrova.storeBuild)
            checkUpdate()
    }

    function checkBookUpdates() {
        waitingForProfile = Kestrova.initializer !== null
        if (waitingForProfile)
            return
        updater.checkUpdateOnly()
    }

    function checkUpdate() {
        programUpdateButton.performed = true
        programUpdateButton.answer = ""
        // The program's updater; a store build never asks it.
        Kestrova.autoUpdater.checkForUpdateInformation()
    }

    // The updater leads the user on to the newer version, and the dialog is no longer needed.
    function startProgramUpdate() {
        Kestrova.autoUpdater.checkForUpdates()
        accept()
    }

    function libraryButtonText(): var {
        if (starting)
            return qsTr("Подождите...")
        if (updater.isActive)
            return qsTr("Проверка...")
        switch (updater.status) {
        case DatabaseUpdater.Finished:
            return updater.isUpdateExists ? qsTr("Есть обновления") : qsTr("Обновлений нет")
        case DatabaseUpdater.Failed:
        case DatabaseUpdater.Rejected:
            return qsTr("Ошибка")
        }
        return qsTr("ERROR")
    }

    function libraryButtonClicked() {
        if (starting || updater.isActive)
            return
        switch (updater.status) {
        case DatabaseUpdater.Finished:
            if (updater.isUpdateExists)
                updateBaseClicked()
            else
                updater.checkUpdateOnly()
            return
        case DatabaseUpdater.Failed:
        case DatabaseUpdater.Rejected:
            updater.checkUpdateOnly()
            return
        }
        console.warn("Unknown status(0x57115561)")
    }

    function openSite() {
        Qt.openUrlExternally(siteUrl)
    }

    closeButtonVisible: true
    title: qsTr("Настройки")
    width: Math.min(dp * 540, Screen.desktopAvailableWidth)
    height: Math.min(content.implicitHeight + 2 * margin, Screen.desktopAvailableHeight - 40)
    minimumWidth: width
    maximumWidth: width

    Connections {
        target: Kestrova.autoUpdater
        enabled: !Kestrova.storeBuild
        function onFindValidUpdate(version) {
            programUpdateButton.foundVersion = version
            programUpdateButton.answer = "found"
            programUpdateButton.performed = false
            programUpdateButton.existUpdate = true
        }
        function onNotFindUpdate() {
            programUpdateButton.answer = "none"
            programUpdateButton.performed = false
            programUpdateButton.existUpdate = false
        }
        function onErrorCheckingUpdate() {
            programUpdateButton.answer = "error"
            programUpdateButton.performed = false
            programUpdateButton.existUpdate = false
        }
    }

    Connections {
        target: Kestrova
        function onInitializerChanged() {
            if (!Kestrova.initializer && dialog.waitingForProfile && dialog.visible)
                dialog.checkBookUpdates()
        }
    }

    ScrollView {
        id: scrollView
        objectName: "scrollView"
        anchors.fill: parent
        anchors.margins: dialog.margin
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: content
            width: scrollView.availableWidth
            spacing: dialog.dp * 20

            Label {
                text: qsTr("Настройки")
                font.pixelSize: dialog.dp * 22
                Layout.alignment: Qt.AlignHCenter
            }

            KsSwitcher {
                objectName: "languageSwitcher"
                dp: dialog.dp
                font.pixelSize: dialog.dp * 17
                text: qsTr("Язык интерфейса")
                text1: qsTr("Русский")
                text2: qsTr("English (Английский)")
                value1: KestrovaConstants.Russian
                value2: KestrovaConstants.English
                currentValue: Kestrova.translatorMngr.language
                // The manager decides; the switcher shows what it then reports.
                autoChecked: false
                onClicked: function(value) {
                    Kestrova.translatorMngr.language = value
                }
            }

            KestrovaSeparator {
                dp: dialog.dp
                color: Constants.grayStroke
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: dialog.dp * 6
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.dp * 30

                Label {
                    text: qsTr("Уровень доступа:")
                    font.pixelSize: dialog.dp * 17
                }

                Label {
                    objectName: "accessLevel"
                    text: dialog.user.subscribeLevel !== "" ? dialog.user.subscribeLevel
                          : dialog.starting ? qsTr("Подождите...") : qsTr("Гость")
                    font.pixelSize: dialog.dp * 17
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            RowLayout {
                spacing: dialog.dp * 6
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.dp * 30

                Label {
                    text: qsTr("Доступ к AI:")
                    font.pixelSize: dialog.dp * 17
                }

                Label {
                    objectName: "aiAccess"
                    text: dialog.user.aiAccess ? qsTr("Доступен") : qsTr("Нет доступа")
                    color: dialog.user.aiAccess ? Constants.lightGold : Constants.grayText
                    font.pixelSize: dialog.dp * 17
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            RowLayout {
                spacing: dialog.dp * 6
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.dp * 30

                Label {
                    objectName: "programVersion"
                    text: qsTr("Версия программы: ") + Kestrova.sVersion
                    font.pixelSize: dialog.dp * 15
                    color: Constants.grayText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                TextButton {
                    id: programUpdateButton
                    objectName: "programUpdateButton"

                    // A check is running.
                    property bool performed: false
                    // The last check found a newer version.
                    property bool existUpdate: false
                    // What the last check answered ("found", "none", "error"; empty while none has), kept apart
                    // from its words so that they follow a change of the interface language.
                    property string answer: ""
                    property string foundVersion: ""

                    dp: dialog.dp
                    font.pixelSize: dialog.dp * 15
                    colorStatic: Constants.lightGold
                    visible: !Kestrova.storeBuild
                    text: answer === "found" ? qsTr("Доступна версия ") + foundVersion
                          : answer === "none" ? qsTr("Актуальная версия")
                          : answer === "error" ? qsTr("Ошибка")
                          : performed ? qsTr("Подождите...") : ""
                    onClicked: {
                        if (performed)
                            return
                        if (existUpdate)
                            dialog.startProgramUpdate()
                        else
                            dialog.checkUpdate()
                    }
                    // Whatever the last check said.
                    onPressAndHold: dialog.startProgramUpdate()
                }
            }

            RowLayout {
                spacing: dialog.dp * 6
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.dp * 30

                Label {
                    objectName: "libraryVersion"
                    text: dialog.updater.databaseUpdateDate !== ""
                          ? qsTr("Версия базы книг: от ") + dialog.updater.databaseUpdateDate
                          : qsTr("База книг: загрузка не завершена")
                    font.pixelSize: dialog.dp * 15
                    color: Constants.grayText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                TextButton {
                    objectName: "libraryButton"
                    dp: dialog.dp
                    font.pixelSize: dialog.dp * 15
                    colorStatic: Constants.lightGold
                    text: dialog.libraryButtonText()
                    onClicked: dialog.libraryButtonClicked()
                    // Forces an update even when the service offers nothing newer.
                    onPressAndHold: {
                        if (!dialog.starting && dialog.updater.status === DatabaseUpdater.Finished)
                            dialog.updateBaseClicked()
                    }
                }
            }

            KestrovaSeparator {
                dp: dialog.dp
                color: Constants.grayStroke
                Layout.fillWidth: true
            }

            PersonalData {
                dp: dialog.dp
                spacing: dialog.dp * 20
                user: dialog.user
                siteUrl: dialog.siteUrl
                Layout.fillWidth: true
                onSiteRequested: dialog.openSite()
            }

            KestrovaSeparator {
                dp: dialog.dp
                color: Constants.grayStroke
                Layout.fillWidth: true
            }

            ScaleControl {
                objectName: "scaleControl"
                dp: dialog.dp
                text: qsTr("Масштаб интерфейса:")
                scale: Kestrova.settings.defaultScale
                minScale: 0.75
                maxScale: 1.5
                // Whole hundredths, so that repeated steps land exactly on the bounds.
                onMinusClicked: Kestrova.settings.defaultScale = Math.max(minScale,
                                                                          Math.round((scale - 0.05) * 100) / 100)
                onPlusClicked: Kestrova.settings.defaultScale = Math.min(maxScale,
                                                                         Math.round((scale + 0.05) * 100) / 100)
            }

            TextButton {
                objectName: "otherButton"
                dp: dialog.dp
                font.pixelSize: dialog.dp * 15
                colorStatic: Constants.lightGold
                text: qsTr("Другое")
                Layout.alignment: Qt.AlignLeft
                onClicked: {
                    advancedSettingsLoader.active = true
                    var advancedSettings = advancedSettingsLoader.item as AdvancedSettingsDlg
                    advancedSettings.open()
                }
            }
        }
    }

    Loader {
        id: advancedSettingsLoader
        objectName: "advancedSettingsLoader"
        active: false
        source: "AdvancedSettingsDlg.qml"
    }
}
