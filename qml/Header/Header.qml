import QtQuick
import Kestrova

// The bar above the tabs: the logo, the reading-mode switch with its text settings, the user and the way
// out of the account. Every item sits on the bar's middle line.
Rectangle {
    id: header

    property alias contentSettingsVisible: contentSettingsButton.checked
    property bool aiActive: false

    readonly property TabStatus tabStatus: Kestrova.curTabStatus
    readonly property UserObject user: Kestrova.user
    readonly property alias logo: logo
    readonly property alias contentSettingsButton: contentSettingsButton
    readonly property alias bookModeButton: bookModeButton
    readonly property alias userNameButton: userNameButton
    readonly property alias logoutButton: logoutButton

    implicitHeight: Math.max(32 * DPCalculate.dp, logo.implicitHeight, contentSettingsButton.implicitHeight,
                             bookModeButton.implicitHeight, userNameButton.implicitHeight,
                             logoutButton.implicitHeight)
    color: Constants.blackBackground

    function userName(): string {
        if (!user)
            return ""
        if (user.spiritualName !== "")
            return user.spiritualName
        return user.name + " " + user.lastName
    }

    function openLogout() {
        if (!logoutLoader.item)
            logoutLoader.source = "../dialog/Logout.qml"
        const dialog = logoutLoader.item as Logout
        if (dialog)
            dialog.open()
    }

    SVGButton {
        id: logo
        objectName: "logo"
        x: 16 * DPCalculate.dp
        anchors.verticalCenter: parent.verticalCenter
        source: Qt.resolvedUrl("LogoKestrova.svg")
        sourceSize: Qt.size(92, 14)
        Accessible.name: "Kestrova"
    }

    ContentSettingsButton {
        id: contentSettingsButton
        objectName: "contentSettingsButton"
        // Close to the reading-mode switch it belongs to, but never over the logo.
        x: Math.max(bookModeButton.x - 30 * DPCalculate.dp - implicitWidth, logo.x + logo.width)
        width: Math.max(0, Math.min(implicitWidth, bookModeButton.x - x))
        anchors.verticalCenter: parent.verticalCenter
        visible: !header.aiActive && Kestrova.curTabBookMode
    }

    ReadingModeButton {
        id: bookModeButton
        objectName: "bookModeButton"
        x: Math.max(Math.round((header.width - implicitWidth) / 2), logo.x + logo.width)
        width: Math.max(0, Math.min(implicitWidth, userNameButton.x - x))
        anchors.verticalCenter: parent.verticalCenter
        visible: !header.aiActive
        active: Kestrova.curTabBookMode
        enabled: header.tabStatus !== null
                 && (header.tabStatus.pageType === UrlCreator.OpenBook || header.tabStatus.bookMode)
        onClicked: {
            var tab = header.tabStatus ? header.tabStatus.tabItem as TabItem : null
            if (tab)
                tab.changeBookMode()
        }
    }

    Text {
        id: aiTitle
        objectName: "aiTitle"
        anchors.centerIn: parent
        visible: header.aiActive
        text: Kestrova.translatorMngr && Kestrova.translatorMngr.language === KestrovaConstants.English
              ? "AI chat" : qsTr("AI-чат")
        color: Constants.white
        font.pixelSize: 15 * DPCalculate.dp
    }

    TextButton {
        id: userNameButton
        objectName: "userNameButton"
        width: Math.min(implicitWidth, header.width / 5)
        x: logoutButton.x - 16 * DPCalculate.dp - width
        anchors.verticalCenter: parent.verticalCenter
        text: header.userName()
    }

    SVGButton {
        id: logoutButton
        objectName: "logoutButton"
        x: header.width - 16 * DPCalculate.dp - width
        anchors.verticalCenter: parent.verticalCenter
        source: Qt.resolvedUrl("Logout.svg")
        sourceSize: Qt.size(12, 14)
        Accessible.name: qsTranslate("Logout", "Выйти")
        onClicked: header.openLogout()
    }

    Loader {
        id: logoutLoader
    }
}
