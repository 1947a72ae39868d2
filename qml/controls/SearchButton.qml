import QtQuick
import Kestrova

// The magnifier that starts a search.
SVGButton {
    source: "Search.svg"
    sourceSize: Qt.size(20, 20)
    colorStatic: Constants.lightBlack
    Accessible.name: qsTranslate("FTSearchPageStatus", "Поиск")
}
