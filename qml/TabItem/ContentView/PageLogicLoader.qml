import QtQuick
import Kestrova

// Loads the page logic of the page kind the tab shows, with the tab item and the tab. A page of the same kind
// keeps its logic and page state; a kind without a logic of its own has none.
Loader {
    id: pageLogicLoader

    required property PageHost tabItem
    required property TabStatus tabStatus
    // The file loaded now; empty when none.
    property string logicFile: ""
    readonly property PageLogic logic: item as PageLogic

    function logicNameFor(type): string {
        switch (type) {
        case UrlCreator.OpenBook: return "OpenBookLogic.qml"
        case UrlCreator.OpenBookCover: return "OpenBookCoverLogic.qml"
        case UrlCreator.OpenAuthor: return "OpenAuthorLogic.qml"
        case UrlCreator.NewTab: return "NewTabLogic.qml"
        case UrlCreator.FTSearch: return "FTSearchLogic.qml"
        case UrlCreator.WBWSearch: return "WBWSearchLogic.qml"
        case UrlCreator.GlossarySearch: return "GlossarySearchLogic.qml"
        case UrlCreator.Glossary: return "GlossaryLogic.qml"
        case UrlCreator.Converter: return "ConverterLogic.qml"
        case UrlCreator.Favorites: return "FavoritesLogic.qml"
        case UrlCreator.FavoritesSearch: return "FavoritesSearchLogic.qml"
        case UrlCreator.Redirect: return ""
        default:
            console.warn("Invalid page type: " + type)
            return ""
        }
    }

    function load(type) {
        if (!tabStatus)
            return
        const name = logicNameFor(type)
        const file = name === "" ? "" : "qrc:/TabItem/PageLogic/" + name
        if (file === logicFile)
            return
        logicFile = file
        if (file === "") {
            source = ""
            return
        }
        setSource(file, { "tabItem": pageLogicLoader.tabItem, "tabStatus": pageLogicLoader.tabStatus })
    }

    onLoaded: {
        if (logic && logic.status)
            logic.status.initialize()
    }
    onStatusChanged: {
        if (status === Loader.Error)
            console.warn("ContentView: page logic not loaded: " + logicFile)
    }
}
