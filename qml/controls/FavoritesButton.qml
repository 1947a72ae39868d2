import QtQuick

// The left-menu entry of the favourites.
SVGSimpleButton {
    id: control

    implicitWidth: Math.floor(32 * dp)
    implicitHeight: Math.floor(32 * dp)
    source: checked ? "FavoritesSelected.svg" : "Favorites.svg"
    accessibleName: qsTranslate("LeftMenu", "Избранное")

    LeftMenuToolTip {
        dp: control.dp
        text: control.accessibleName
    }
}
