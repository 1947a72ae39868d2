import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova
import "../LegalDocuments.js" as LegalDocuments

// The sign-in form. It asks the web service itself and hands over to the application object only once the
// service has accepted the account; the main page then replaces it.
Rectangle {
    id: page

    readonly property KestrovaApp kestrova: Kestrova
    // The sign-in request in flight; 0 while there is none. The web client reports every request of the
    // program, so replies are matched by it.
    property int requestId: 0
    readonly property bool english: kestrova.translatorMngr.language === KestrovaConstants.English
    // The lint of Qt 6.4 does not follow a script imported by path when it maps the files to their resources: it
    // sees an empty object in place of the script's functions.
    readonly property string siteRoot: LegalDocuments.siteRoot(kestrova.settings.siteUrl) // qmllint disable type compiler
    readonly property bool siteAvailable: siteRoot !== ""

    color: Constants.blackMenu

    // The room between two groups of the form: it gives way first when the window is low.
    component LoginSpacer: Item {
        property real maximum: 0

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 0
        Layout.preferredHeight: DPCalculate.dp * maximum
        Layout.maximumHeight: DPCalculate.dp * maximum
    }

    function showError(text) {
        errorLabel.text = text
        errorLabel.visible = true
    }

    function hideError() {
        errorLabel.visible = false
        errorLabel.text = ""
    }

    function openSitePage(path) {
        if (siteAvailable)
            Qt.openUrlExternally(siteRoot + path)
    }

    function signIn() {
        if (requestId !== 0)
            return
        emailField.error = emailField.text === ""
        passwordField.error = passwordField.text === ""
        if (emailField.error || passwordField.error) {
            showError(qsTr("Укажите корректные данные"))
            return
        }
        hideError()
        requestId = kestrova.api.postMultiPart("/auth/login",
                                               { "email": emailField.text, "password": passwordField.text })
        loadingTimer.restart()
    }

    // The refusals the program knows it tells in the interface's language; any other in the service's words.
    function refusalText(result): string {
        switch (result.getCode()) {
        case "INVALID_CREDENTIALS":
            return qsTr("Неверный e-mail или пароль")
        case "TOO_MANY_REQUESTS":
            return qsTr("Слишком много попыток входа. Повторите позже.")
        }
        return result.getErrorText()
    }

    function takeReply(id) {
        if (id !== requestId || requestId === 0)
            return
        const api = kestrova.api
        const result = api.getResult(id)
        var accepted = false
        var token = ""
        if (!result) {
            // Only an expired store loses a reply; the user may simply try again.
            showError(qsTr("Не удалось получить ответ сервера"))
        } else if (result.isSuccess()) {
            kestrova.user.fromResult(result)
            token = result.getToken()
            accepted = kestrova.user.id !== 0 && token !== ""
        } else {
            showError(refusalText(result))
        }
        api.removeResult(id)
        requestId = 0

        if (!accepted) {
            stack.currentIndexAnimation = 0
            kestrova.settings.set("Login/LastLoginEmail", "")
            return
        }
        api.token = token
        kestrova.settings.set("Login/LastLoginEmail", emailField.text)
        // On success the main page drops this page on startupReady, so nothing may follow the call.
        if (!kestrova.loginApplication(rememberBox.checked))
            stack.currentIndexAnimation = 0
    }

    Connections {
        target: page.kestrova.api
        function onReceived(id) {
            page.takeReply(id)
        }
    }

    Timer {
        id: loadingTimer
        objectName: "loadingTimer"
        interval: 500
        onTriggered: {
            if (page.requestId !== 0)
                stack.currentIndexAnimation = 1
        }
    }

    StackLayoutAnimation {
        id: stack
        objectName: "loginStack"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top

        FocusScope {
            id: formPage
            focus: true

            ColumnLayout {
                id: form
                objectName: "loginForm"
                anchors.centerIn: parent
                width: Math.min(DPCalculate.dp * 380, formPage.width)
                height: Math.min(implicitHeight, formPage.height)
                spacing: 0
                enabled: page.requestId === 0

                Image {
                    Layout.preferredWidth: DPCalculate.dp * 380
                    Layout.preferredHeight: DPCalculate.dp * 44
                    Layout.maximumWidth: form.width
                    Layout.alignment: Qt.AlignHCenter
                    source: "Kestrova.svg"
                    sourceSize.width: Math.round(DPCalculate.dp * 380)
                    sourceSize.height: Math.round(DPCalculate.dp * 44)
                    fillMode: Image.PreserveAspectFit
                }

                LoginSpacer { maximum: 50 }

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Вход в систему")
                    color: Constants.white
                    font.pixelSize: DPCalculate.dp * 20
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                LoginSpacer { maximum: 25 }

                Label {
                    Layout.fillWidth: true
                    Layout.bottomMargin: DPCalculate.dp * 6
                    text: qsTr("E-mail адрес")
                    color: Constants.lightGray
                    font.pixelSize: DPCalculate.dp * 14
                }

                InputFieldError {
                    id: emailField
                    objectName: "emailField"
                    Layout.fillWidth: true
                    focus: true
                    reserveErrorSpace: true
                    text: page.kestrova.settings.getString("Login/LastLoginEmail")
                    placeholderText: "name@example.com"
                    errorText: qsTr("Поле E-Mail адрес обязательно для заполнения.")
                    KeyNavigation.tab: passwordField
                    onTextEdited: error = false
                    onAccepted: page.signIn()
                }

                LoginSpacer { maximum: 25 }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: DPCalculate.dp * 6

                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Пароль")
                        color: Constants.lightGray
                        font.pixelSize: DPCalculate.dp * 14
                    }

                    LightGoldTextButton {
                        objectName: "forgotPasswordButton"
                        text: qsTr("Забыли пароль?")
                        focusPolicy: Qt.NoFocus
                        padding: 0
                        visible: page.siteAvailable
                        onClicked: page.openSitePage("/forgot-password")
                    }
                }

                InputFieldError {
                    id: passwordField
                    objectName: "passwordField"
                    Layout.fillWidth: true
                    reserveErrorSpace: true
                    echoMode: TextInput.Password
                    errorText: qsTr("Поле Пароль обязательно для заполнения.")
                    onTextEdited: error = false
                    onAccepted: page.signIn()
                }

                LoginSpacer { maximum: 20 }

                RowLayout {
                    Layout.fillWidth: true

                    KsCheckBox {
                        id: rememberBox
                        objectName: "rememberBox"
                        Layout.fillWidth: true
                        text: qsTr("Запомнить меня")
                    }

                    DarkGoldButton {
                        objectName: "signInButton"
                        text: qsTr("Войти")
                        onClicked: page.signIn()
                    }
                }

                LoginSpacer { maximum: 20 }

                ScrollView {
                    id: errorArea
                    Layout.fillWidth: true
                    Layout.preferredHeight: DPCalculate.dp * 56
                    Layout.maximumHeight: DPCalculate.dp * 56
                    clip: true
                    contentWidth: availableWidth

                    Label {
                        id: errorLabel
                        objectName: "loginErrorLabel"
                        width: errorArea.availableWidth
                        visible: false
                        color: Constants.orange
                        font.pixelSize: DPCalculate.dp * 16
                        wrapMode: Text.Wrap
                        // Service texts may hold anything, markup included.
                        textFormat: Text.PlainText
                    }
                }

                LoginSpacer { maximum: 80 }

                DarkGoldBlankButton {
                    objectName: "registrationButton"
                    Layout.fillWidth: true
                    text: qsTr("Регистрация")
                    visible: page.siteAvailable
                    onClicked: page.openSitePage("/registration")
                }
            }
        }

        Item {
            id: loadingPage

            LoaderGray {
                objectName: "loginLoader"
                anchors.centerIn: parent
            }
        }
    }

    Rectangle {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(DPCalculate.dp * 40, links.implicitHeight + DPCalculate.dp * 10)
        color: Constants.blackText

        Row {
            id: links
            anchors.centerIn: parent
            spacing: DPCalculate.dp * 8
            visible: page.siteAvailable

            GrayStrokeTextButton {
                objectName: "privacyPolicyButton"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Политика конфиденциальности")
                // The lint of Qt 6.4 sees an empty object in place of a script imported by path (see siteRoot).
                onClicked: Qt.openUrlExternally(LegalDocuments.privacyPolicyUrl(page.english, // qmllint disable type compiler
                                                                                page.kestrova.settings.siteUrl))
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: DPCalculate.dp * 2
                height: width
                radius: width / 2
                color: Constants.grayStroke
            }

            GrayStrokeTextButton {
                objectName: "termsOfUseButton"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Пользовательское соглашение")
                // The lint of Qt 6.4 sees an empty object in place of a script imported by path (see siteRoot).
                onClicked: Qt.openUrlExternally(LegalDocuments.termsOfUseUrl(page.english, // qmllint disable type compiler
                                                                             page.kestrova.settings.siteUrl))
            }
        }
    }
}
