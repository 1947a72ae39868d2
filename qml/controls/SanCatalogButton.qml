import QtQuick

// The left-menu entry of the Sanskrit books; the filled cover marks the catalogue the tab is in.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: checked ? "SanCatalogSelected.svg" : "SanCatalog.svg"
    leftPadding: 4 * dp
    rightPadding: 4 * dp
    topPadding: 5 * dp
    bottomPadding: 5 * dp
    accessibleName: qsTranslate("LeftMenu", "Каталог книг на санскрите")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
