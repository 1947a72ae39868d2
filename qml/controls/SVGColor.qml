import QtQuick

// A one-colour SVG icon drawn in any colour. The tinted-icon image provider renders the vector picture at
// the final size in that colour, so edges stay sharp and no shader effect is needed.
Item {
    id: root

    property url source
    property color color: "black"
    property real leftPadding: 0
    property real rightPadding: 0
    property real topPadding: 0
    property real bottomPadding: 0

    Image {
        id: image
        x: root.leftPadding
        y: root.topPadding
        width: Math.max(0, root.width - root.leftPadding - root.rightPadding)
        height: Math.max(0, root.height - root.topPadding - root.bottomPadding)
        sourceSize.width: Math.round(width)
        sourceSize.height: Math.round(height)
        fillMode: Image.PreserveAspectFit
        // The provider reads the file itself, so it gets the address resolved here, beside the kit's icons.
        source: String(root.source) === "" || width < 1 || height < 1
                ? ""
                : "image://tinted-svg/?source=" + encodeURIComponent(String(Qt.resolvedUrl(root.source)))
                  + "&color=" + encodeURIComponent(root.color.toString())
    }
}
