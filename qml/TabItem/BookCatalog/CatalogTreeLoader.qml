import QtQuick
import Kestrova

// One catalogue tree, made the first time it is asked for and then kept with its expansion and ticks; seen
// only while it is the tree the panel shows.
Loader {
    property CatalogTree shownTree: null

    anchors.fill: parent
    active: false
    visible: shownTree !== null && item === shownTree
}
