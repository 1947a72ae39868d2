import QtQuick

// The left-menu entry of the Russian books; the filled cover marks the catalogue the tab is in.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: checked ? "RusCatalogSelected.svg" : "RusCatalog.svg"
    accessibleName: qsTranslate("LeftMenu", "Каталог русских книг")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
