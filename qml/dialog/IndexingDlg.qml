import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The full-text indexing after an update. Searches would miss what is not indexed yet, so the dialog offers
// no way back into the program: its one button quits.
KsDialog {
    id: dialog

    // The program's indexing progress; a test may show another in its place.
    property IndexingProgressInfo info: Kestrova.indexingProgressInfo

    readonly property int progress: info ? info.progress : 0
    readonly property int progressTotal: info ? info.progressTotal : 0
    readonly property int progressInPercent: info ? info.progressInPercent : 0
    // Everything is written; what is left is the closing flush, which counts nothing.
    readonly property bool counting: progressTotal !== 0 && progressTotal !== progress

    title: qsTr("Индексация")
    width: dp * 400
    height: dp * 200
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Component.onCompleted: show()

    ColumnLayout {
        x: dialog.dp * 16
        y: dialog.dp * 12
        width: dialog.width - 2 * x
        height: closeButton.y - dialog.dp * 12 - y
        spacing: dialog.dp * 6

        Item {
            Layout.fillHeight: true
        }

        Label {
            objectName: "headline"
            text: dialog.progressTotal !== 0 && dialog.progressTotal === dialog.progress
                  ? qsTr("Завершение индексации") : qsTr("Индексация")
            font.pixelSize: dialog.dp * 20
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        LoaderGray {
            objectName: "busyIndicator"
            dp: dialog.dp
            visible: !dialog.counting
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            objectName: "progressText"
            visible: dialog.counting
            text: qsTr("Прогресс: ") + dialog.progressInPercent + "% (" + dialog.progress + "/" + dialog.progressTotal
                  + ")"
            font.pixelSize: dialog.dp * 16
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }

        Item {
            Layout.fillHeight: true
        }
    }

    GrayBlankButton {
        id: closeButton
        objectName: "closeButton"
        x: dialog.width - width - dialog.dp * 10
        y: dialog.height - height - dialog.dp * 10
        dp: dialog.dp
        text: qsTr("Закрыть")
        onClicked: {
            dialog.accept()
            Qt.quit()
        }
    }
}
