import QtQuick

// The left-menu entry of the English books; the filled cover marks the catalogue the tab is in.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: checked ? "EngCatalogSelected.svg" : "EngCatalog.svg"
    accessibleName: qsTranslate("LeftMenu", "Каталог английских книг")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
