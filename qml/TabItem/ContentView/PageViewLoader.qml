import QtQuick
import Kestrova

// Makes the tab's page view, shown while the tab says so: the program's web view, given its tab before it
// completes (its host serves the tab's pages from then on), or the view a test's component makes.
Loader {
    id: pageViewLoader

    required property TabStatus tabStatus
    // The page may be seen; the view is hidden otherwise, and from the moment it is made.
    required property bool shown
    // Makes a view in place of the web view; null: the web view. Read once, when the view is made.
    property Component viewComponent: null
    readonly property PageView view: item as PageView

    Binding {
        target: pageViewLoader.view
        property: "visible"
        value: pageViewLoader.shown
    }

    Component.onCompleted: {
        if (viewComponent)
            sourceComponent = viewComponent
        else
            setSource(Qt.resolvedUrl("../ContentWebView.qml"), { "tabStatus": tabStatus })
    }
}
