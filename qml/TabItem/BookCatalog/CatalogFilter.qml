import QtQuick
import Kestrova

// Filters the catalogue trees by a text: the search runs in a thread of its own, and its answer is taken only
// for the text last asked for; the trees then show only what it found.
Item {
    id: catalogFilter

    // The tree shown; its catalogue tab sets what is searched.
    property CatalogTree tree: null
    // The language searched in when the tree keeps none of its own.
    property int language: KestrovaConstants.InvalidLanguage
    // The trees show only what the filter text found.
    readonly property bool active: d.active
    readonly property string text: d.text
    // An answer is awaited.
    readonly property bool awaiting: d.awaitedText !== ""
    // A favourites-by-books tree keeps its own language whatever the tab's, and its categories are found by
    // the names it shows.
    readonly property int searchLanguage: tree && tree.catalogTab === KestrovaConstants.FavoritesByBooks
                                          ? tree.catalogModel.language : language

    component FilterState: QtObject {
        // The text whose answer is awaited; an answer for any other text comes too late and is dropped.
        property string awaitedText: ""
        property bool active: false
        property string text: ""
    }
    readonly property FilterState d: FilterState {}

    function searchModeOf(catalogTab): int {
        switch (catalogTab) {
        case KestrovaConstants.Categories:
        case KestrovaConstants.FavoritesByBooks:
            return FilterSearchThread.Categories
        case KestrovaConstants.Authors:
            return FilterSearchThread.Authors
        case KestrovaConstants.Names:
            return FilterSearchThread.BooksOnly
        case KestrovaConstants.Glossaries:
            return FilterSearchThread.Glossaries
        case KestrovaConstants.GlossariesNames:
            return FilterSearchThread.GlossariesNames
        case KestrovaConstants.AllFavorites:
            return FilterSearchThread.AllFavorites
        default:
            return -1
        }
    }

    function start(text: string, catalogTab: int) {
        if (text === "") {
            end()
            return
        }
        const searchMode = searchModeOf(catalogTab)
        if (searchMode < 0) {
            console.log("startSearch: invalid mode: " + catalogTab)
            return
        }
        d.awaitedText = text
        filterSearch.search(text, searchMode)
    }

    // The filter results of one catalogue mean nothing to another: a tree shown in filter mode is searched
    // anew in its own mode, and stays empty until the answer comes.
    function searchAgain(tree: CatalogTree) {
        const searchMode = searchModeOf(tree.catalogTab)
        tree.catalogModel.clear()
        tree.searchMode = true
        tree.searchText = d.text
        if (searchMode < 0) {
            console.log("startSearch: invalid mode: " + tree.catalogTab)
            return
        }
        d.awaitedText = d.text
        filterSearch.search(d.text, searchMode)
    }

    // The trees show everything again.
    function end() {
        forget()
        if (tree && tree.searchMode)
            tree.endSearch()
    }

    // The filter is off; the trees are left as they are.
    function forget() {
        d.awaitedText = ""
        d.active = false
        d.text = ""
    }

    // An answer still on its way belongs to the tree as it was.
    function forgetAnswer() {
        d.awaitedText = ""
    }

    function finished(text) {
        if (text !== d.awaitedText || text === "")
            return
        d.awaitedText = ""
        d.active = true
        d.text = text
        if (tree)
            tree.useSearch(text)
    }

    function failed(text) {
        if (text === d.awaitedText && text !== "")
            end()
    }

    FilterSearchThread {
        id: filterSearch
        onSearchFinished: function(searchText) { catalogFilter.finished(searchText) }
        onSearchError: function(searchText) { catalogFilter.failed(searchText) }
    }

    Binding {
        target: filterSearch
        property: "language"
        value: catalogFilter.searchLanguage
        when: catalogFilter.searchLanguage !== KestrovaConstants.InvalidLanguage
        restoreMode: Binding.RestoreNone
    }
}
