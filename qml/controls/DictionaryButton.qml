import QtQuick

// The left-menu entry of the Sanskrit dictionaries.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: checked ? "DictionarySelected.svg" : "Dictionary.svg"
    accessibleName: qsTranslate("LeftMenu", "Санскритские словари")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
