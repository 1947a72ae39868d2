import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The account's personal data in the settings: the names and the mail address as the account holds them,
// with the links that change them, and the password's, on the site.
ColumnLayout {
    id: personalData

    // The scale of the window the page is in; a plain window has none.
    property real dp: DPCalculate.dp
    required property UserObject user
    // The site the data is changed on; empty: nowhere, and no link is shown.
    property string siteUrl: ""

    // One of the links to the site was clicked.
    signal siteRequested()

    GridLayout {
        columns: 2
        columnSpacing: personalData.dp * 6
        rowSpacing: personalData.dp * 6
        Layout.fillWidth: true

        Label {
            text: qsTr("Духовное имя:")
            font.pixelSize: personalData.dp * 15
            color: Constants.grayText
        }

        Label {
            objectName: "spiritualName"
            text: personalData.user.spiritualName
            font.pixelSize: personalData.dp * 17
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Label {
            text: qsTr("Имя:")
            font.pixelSize: personalData.dp * 15
            color: Constants.grayText
        }

        Label {
            objectName: "name"
            text: personalData.user.name
            font.pixelSize: personalData.dp * 17
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        Label {
            text: qsTr("Фамилия:")
            font.pixelSize: personalData.dp * 15
            color: Constants.grayText
        }

        Label {
            objectName: "lastName"
            text: personalData.user.lastName
            font.pixelSize: personalData.dp * 17
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }

    TextButton {
        objectName: "changePersonalDataButton"
        dp: personalData.dp
        font.pixelSize: personalData.dp * 15
        colorStatic: Constants.lightGold
        text: qsTr("Изменить личные данные")
        visible: personalData.siteUrl !== ""
        onClicked: personalData.siteRequested()
    }

    KestrovaSeparator {
        dp: personalData.dp
        color: Constants.grayStroke
        Layout.fillWidth: true
    }

    GridLayout {
        columns: 2
        columnSpacing: personalData.dp * 6
        Layout.fillWidth: true

        Label {
            // The first letter is the Cyrillic one.
            text: qsTr("Е-mail адрес")
            font.pixelSize: personalData.dp * 15
            color: Constants.grayText
        }

        Label {
            objectName: "email"
            text: personalData.user.email
            font.pixelSize: personalData.dp * 17
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }

    TextButton {
        objectName: "changeEmailButton"
        dp: personalData.dp
        font.pixelSize: personalData.dp * 15
        colorStatic: Constants.lightGold
        text: qsTr("Изменить")
        visible: personalData.siteUrl !== ""
        onClicked: personalData.siteRequested()
    }

    KestrovaSeparator {
        dp: personalData.dp
        color: Constants.grayStroke
        visible: personalData.siteUrl !== ""
        Layout.fillWidth: true
    }

    TextButton {
        objectName: "changePasswordButton"
        dp: personalData.dp
        font.pixelSize: personalData.dp * 15
        colorStatic: Constants.lightGold
        text: qsTr("Изменить пароль")
        visible: personalData.siteUrl !== ""
        onClicked: personalData.siteRequested()
    }
}
