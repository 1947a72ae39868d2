import QtQuick
import QtQuick.Controls
import Kestrova

// One level of the reader's numbering: its name, the arrows to the neighbouring numbers and the current
// number, whose button asks for the list of numbers to jump to.
Item {
    id: control

    property string name
    property bool hasPreviousSection: false
    property bool hasNextSection: false
    property int currentSection: 0
    // A chapter heading has no verse number of its own, but the verses around it are still worth a stepper.
    property bool includeChapterHeader: false
    property real spacing: 6 * DPCalculate.dp

    signal previousClicked()
    signal nextClicked()
    // The centre of the number button, in this control's coordinates.
    signal popupRequest(point buttonCenter)

    // Hidden arrows keep their place, so the number does not jump when the first or last one is reached.
    readonly property real fixedWidth: previousArrow.implicitWidth + numberButton.implicitWidth
                                       + nextArrow.implicitWidth
    // A narrow bar takes the room from the gaps first and only then from the label.
    readonly property real gap: Math.max(0, Math.min(spacing, (width - fixedWidth - label.implicitWidth) / 3))

    visible: currentSection !== 0 || (includeChapterHeader && (hasPreviousSection || hasNextSection))
    implicitWidth: label.implicitWidth + fixedWidth + 3 * spacing
    implicitHeight: Math.max(label.implicitHeight, previousArrow.implicitHeight, numberButton.implicitHeight,
                             nextArrow.implicitHeight)

    Text {
        id: label
        objectName: "label"
        x: 0
        width: Math.max(0, control.width - control.fixedWidth - 3 * control.gap)
        anchors.verticalCenter: parent.verticalCenter
        text: control.name + ":"
        font.pixelSize: 16 * DPCalculate.dp
        color: Constants.grayText
        elide: Text.ElideRight
    }

    ArrowLeft {
        id: previousArrow
        objectName: "previousArrow"
        x: label.x + label.width + control.gap
        anchors.verticalCenter: parent.verticalCenter
        visible: control.hasPreviousSection
        onClicked: control.previousClicked()
    }

    TextButton {
        id: numberButton
        objectName: "numberButton"
        x: previousArrow.x + previousArrow.implicitWidth + control.gap
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        text: control.currentSection !== 0 ? String(control.currentSection) : "—"
        font.pixelSize: 16 * DPCalculate.dp
        font.bold: true
        onClicked: control.popupRequest(Qt.point(x + width / 2, y + height / 2))
    }

    ArrowRight {
        id: nextArrow
        objectName: "nextArrow"
        x: numberButton.x + numberButton.implicitWidth + control.gap
        anchors.verticalCenter: parent.verticalCenter
        visible: control.hasNextSection
        onClicked: control.nextClicked()
    }
}
