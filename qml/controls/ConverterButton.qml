import QtQuick

// The left-menu entry of the converter between the encodings of Sanskrit text.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: "Converter.svg"
    leftPadding: Math.floor(6 * dp)
    rightPadding: Math.floor(6 * dp)
    topPadding: Math.floor(6 * dp)
    bottomPadding: Math.floor(5 * dp)
    accessibleName: qsTranslate("LeftMenu", "Конвертер кодировок")

    // The arrows have no filled variant, so a dot between them marks the converter being open.
    Rectangle {
        objectName: "checkedDot"
        width: 4 * control.dp
        height: width
        radius: width / 2
        anchors.centerIn: parent
        color: control.colorActive
        visible: control.checked
    }

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
