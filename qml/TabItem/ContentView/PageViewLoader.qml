import QtQuick
import Kestrova

// Makes the tab's page view, hidden until the tab shows its page: the program's web view, given its tab before
// it completes (its host serves the tab's pages from then on), or the view a test's component makes.
Loader {
    id: pageViewLoader

    required property TabStatus tabStatus
    // Makes a view in place of the web view; null: the web view. Read once, when the view is made.
    property Component viewComponent: null
    readonly property PageView view: item as PageView

    onLoaded: view.visible = false

    Component.onCompleted: {
        if (viewComponent)
            sourceComponent = viewComponent
        else
            setSource(Qt.resolvedUrl("../ContentWebView.qml"), { "tabStatus": tabStatus })
    }
}
