import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The reader's colour mode: one sample per mode, the one in force marked. The setting is the only state,
// so every reader tab and the page follow a choice made in any of them.
RowLayout {
    id: control

    readonly property int colorMode: Kestrova.settings.colorMode

    spacing: Math.floor(10 * DPCalculate.dp)

    function choose(mode: int) {
        Kestrova.settings.colorMode = mode
    }

    Text {
        text: qsTr("Цветовой режим:")
        font.pixelSize: 16 * DPCalculate.dp
        color: Constants.grayText
        Layout.alignment: Qt.AlignVCenter
    }

    ColorButton {
        objectName: "mixedButton"
        firstColor: Constants.lightGray
        secondColor: Constants.lightGold
        checked: control.colorMode === KestrovaConstants.Mixed
        Layout.fillHeight: true
        onClicked: control.choose(KestrovaConstants.Mixed)
    }

    ColorButton {
        objectName: "lightButton"
        firstColor: Constants.white
        checked: control.colorMode === KestrovaConstants.Light
        Layout.fillHeight: true
        onClicked: control.choose(KestrovaConstants.Light)
    }

    ColorButton {
        objectName: "darkButton"
        firstColor: Constants.lightBlack
        checked: control.colorMode === KestrovaConstants.Dark
        Layout.fillHeight: true
        onClicked: control.choose(KestrovaConstants.Dark)
    }
}
