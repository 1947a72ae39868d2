import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// Shown while the library gets the steps a program update brought. They cannot be cut short, so the dialog
// offers nothing to press; closing its window only hides it until the main window shows it again.
KsDialog {
    id: dialog

    title: qsTr("Завершение обновления")
    width: dp * 400
    height: dp * 160
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    ColumnLayout {
        x: dialog.dp * 16
        y: dialog.dp * 12
        width: dialog.width - 2 * x
        height: dialog.height - 2 * y
        spacing: dialog.dp * 12

        Item {
            Layout.fillHeight: true
        }

        Label {
            objectName: "headline"
            text: qsTr("Завершение обновления")
            font.pixelSize: dialog.dp * 20
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        LoaderGray {
            objectName: "busyIndicator"
            dp: dialog.dp
            Layout.alignment: Qt.AlignHCenter
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
