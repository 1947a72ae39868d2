import QtQuick

// The left-menu entry of the AI chat; the chat being shown shows in the active colour alone.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: "Ai.svg"
    accessibleName: qsTranslate("LeftMenu", "AI-чат")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
