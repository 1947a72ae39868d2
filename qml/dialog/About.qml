import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova
import "../LegalDocuments.js" as LegalDocuments

// What the program is and who made it, with a way to the video lessons on the maker's site.
KsDialog {
    id: dialog

    // The lint of Qt 6.4 does not follow a script imported by path when it maps the files to their resources: it
    // sees an empty object in place of the script's functions.
    readonly property string siteRoot: LegalDocuments.siteRoot(Kestrova.settings.siteUrl) // qmllint disable type compiler
    readonly property bool russian: Kestrova.translatorMngr.language === KestrovaConstants.Russian

    function tutorialUrl(): string {
        return siteRoot + (russian ? "/kestrova" : "/en/kestrova") + "#tutorial"
    }

    closeButtonVisible: true
    title: qsTr("О программе Kestrova")
    width: Math.max(2 * Math.floor(84 * dp) + content.implicitWidth, Math.floor(520 * dp))
    height: 2 * Math.floor(44 * dp) + content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        spacing: Math.floor(45 * dialog.dp)

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.floor(70 * dialog.dp)
            Layout.preferredHeight: Math.floor(85 * dialog.dp)
            source: "about_header.svg"
            sourceSize.width: Math.floor(70 * dialog.dp)
            sourceSize.height: Math.floor(85 * dialog.dp)
            fillMode: Image.PreserveAspectFit
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 0

            SVGColor {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.floor(324 * dialog.dp)
                Layout.preferredHeight: Math.floor(38 * dialog.dp)
                source: Qt.resolvedUrl("KestrovaAboutLogo.svg")
                color: Constants.darkGold
            }

            Label {
                objectName: "subtitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 7 * dialog.dp
                text: qsTr("Электронная библиотека книг на русском, английском и санскрите")
                font.pixelSize: 16 * dialog.dp
                horizontalAlignment: Text.AlignHCenter
            }

            Label {
                objectName: "version"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 7 * dialog.dp
                text: qsTr("Версия %1").arg(Kestrova.sVersion)
                font.pixelSize: 14 * dialog.dp
                color: Constants.grayText
                horizontalAlignment: Text.AlignHCenter
            }

            IconButton {
                objectName: "tutorialButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 37 * dialog.dp
                visible: dialog.siteRoot !== ""
                svgSource: Qt.resolvedUrl("youtube.svg")
                svgWidth: Math.floor(font.pixelSize + 4 * dialog.dp)
                svgHeight: svgWidth
                colorStatic: Constants.lightGold
                leftPadding: 0
                text: qsTr("Обучение работе с программой")
                onClicked: Qt.openUrlExternally(dialog.tutorialUrl())
            }

            Label {
                objectName: "credits"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 36 * dialog.dp
                Layout.maximumWidth: Math.ceil(330 * dialog.dp)
                text: qsTr("Над программой работали:") + " "
                      + qsTr("команда разработчиков Kestrova, редакторы и переводчики библиотеки, а также "
                             + "все, кто присылал замечания и проверял новые версии.")
                font.pixelSize: 14 * dialog.dp
                color: Constants.grayText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
