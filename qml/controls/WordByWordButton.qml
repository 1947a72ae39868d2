import QtQuick

// The left-menu entry of the search in the word-by-word translations.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: checked ? "WordByWordSelected.svg" : "WordByWord.svg"
    accessibleName: qsTranslate("LeftMenu", "Поиск в пословном переводе")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
