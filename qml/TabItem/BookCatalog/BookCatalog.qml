import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The catalogue column of a tab: a header with the number of books or dictionaries, one tab per catalogue of
// the tab's catalogue kind, a filter field, the tree of the selected catalogue and the buttons for ticks and
// branches. Each tree is made the first time its tab is selected and then kept, with its expansion and ticks.
// While the tab shows search results, the column shows the result page's own tree in place of all that.
// The parts are in this folder: the trees, the filter, the tab bar, the tree buttons, the results view and the
// panel's part in the tab's transitions.
Rectangle {
    id: bookCatalog
    objectName: "bookCatalog"

    property TabStatus tabStatus: null

    // No tree update is waiting: the tree shows what the tab asks for.
    readonly property bool presentationReady: !treeUpdateTimer.running
    readonly property CatalogTree curTreeBookCatalog: trees.treeOf(mode, currentCatalogTab, favoritesLanguage)
    readonly property CatalogTreeHelper catalogTreeHelper: curTreeBookCatalog ? curTreeBookCatalog.catalogTreeHelper
                                                                              : null

    readonly property int booksMode: trees.booksMode
    readonly property int glossariesMode: trees.glossariesMode
    readonly property int favoritesMode: trees.favoritesMode
    readonly property int catalog: tabStatus ? tabStatus.catalog : KestrovaConstants.InvalidCatalog
    readonly property int mode: catalog === KestrovaConstants.GlossaryCatalog ? glossariesMode
                              : catalog === KestrovaConstants.FavoritesCatalog ? favoritesMode
                              : booksMode
    readonly property int language: tabStatus ? tabStatus.language : KestrovaConstants.InvalidLanguage
    readonly property int currentCatalogTab: tabStatus ? tabStatus.catalogTab : KestrovaConstants.Categories
    // Which of the two favourites-by-books tabs is selected; both store the same catalogue tab.
    property int favoritesLanguage: KestrovaConstants.InvalidLanguage

    readonly property var tabs: tabsOf(mode)
    readonly property string title: {
        if (mode === glossariesMode)
            return qsTr("Санскритские словари")
        if (mode === favoritesMode)
            return qsTr("Избранное")
        switch (language) {
        case KestrovaConstants.English:
            return qsTr("Книги на английском")
        case KestrovaConstants.Russian:
            return qsTr("Книги на русском")
        case KestrovaConstants.Sanskrit:
            return qsTr("Книги на санскрите")
        default:
            return ""
        }
    }
    readonly property int bookCount: {
        var model = curTreeBookCatalog ? curTreeBookCatalog.catalogModel : null
        return model && model.totalCount !== -1 ? model.totalCount : catalogHelper.bookCount
    }

    // The trees show only what the filter text found.
    readonly property bool filterMode: filter.active
    readonly property string filterText: filter.text
    // The column shows the result page's tree.
    readonly property bool resultMode: resultsView.resultMode

    // Set while the update itself empties or reads the current tree.
    property bool updatingTree: false
    // The current tree whose model emptied itself since the last update.
    property Item emptiedTree: null

    color: Constants.blackText

    function interfaceLanguage(): int {
        const translator = Kestrova.translatorMngr
        return translator && translator.language !== undefined ? translator.language : KestrovaConstants.Russian
    }

    function tabsOf(kind): var {
        if (kind === glossariesMode) {
            return [{ "text": qsTr("СЛОВАРИ"), "tab": KestrovaConstants.Glossaries },
                    { "text": qsTr("НАЗВАНИЯ"), "tab": KestrovaConstants.GlossariesNames }]
        }
        if (kind === favoritesMode) {
            var russian = { "text": qsTr("КНИГИ RU"), "tab": KestrovaConstants.FavoritesByBooks,
                              "language": KestrovaConstants.Russian }
            var english = { "text": qsTr("КНИГИ EN"), "tab": KestrovaConstants.FavoritesByBooks,
                              "language": KestrovaConstants.English }
            var all = { "text": qsTr("ВСЕ"), "tab": KestrovaConstants.AllFavorites }
            return interfaceLanguage() === KestrovaConstants.English ? [all, english, russian] : [all, russian, english]
        }
        return [{ "text": qsTr("КАТЕГОРИИ"), "tab": KestrovaConstants.Categories },
                { "text": qsTr("АВТОРЫ"), "tab": KestrovaConstants.Authors },
                { "text": qsTr("НАЗВАНИЯ"), "tab": KestrovaConstants.Names }]
    }

    function selectTab(entry) {
        if (!tabStatus)
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (entry.language !== undefined) // qmllint disable compiler
            favoritesLanguage = entry.language
        tabStatus.catalogTab = entry.tab
        trees.activate(mode, currentCatalogTab, favoritesLanguage)
        requestTreeUpdate()
        if (curTreeBookCatalog)
            curTreeBookCatalog.forceActiveFocus()
        if (entry.tab === KestrovaConstants.AllFavorites)
            tabStatus.openAllFavorites()
        else if (entry.tab === KestrovaConstants.FavoritesByBooks)
            tabStatus.openFavoritesByBooks(entry.language)
    }

    // A tab restored on a favourites-by-books page shows the tree of that page's language.
    function favoritesPageLanguage(fallback): int {
        if (tabStatus.pageType === UrlCreator.Favorites
                && (tabStatus.pageLanguage === KestrovaConstants.Russian
                    || tabStatus.pageLanguage === KestrovaConstants.English))
            return tabStatus.pageLanguage
        return fallback
    }

    // The selected tab must be one the catalogue kind offers; otherwise its first tab is taken.
    function checkMode() {
        if (!tabStatus)
            return
        var offered = tabsOf(mode)
        for (var i = 0; i < offered.length; ++i) {
            if (offered[i].tab === tabStatus.catalogTab) {
                if (offered[i].tab === KestrovaConstants.FavoritesByBooks
                        && favoritesLanguage === KestrovaConstants.InvalidLanguage)
                    // Qt 6.4's tool does not type an untyped argument or a script value.
                    favoritesLanguage = favoritesPageLanguage(offered[i].language) // qmllint disable compiler
                return
            }
        }
        tabStatus.catalogTab = offered[0].tab
    }

    // Many requests in one pass of the event loop make one update.
    function requestTreeUpdate() {
        if (!treeUpdateTimer.running)
            treeUpdateTimer.start()
    }

    // A favourites-by-books model empties itself when a favourite is added and waits for the catalogue to
    // read it again. A sync run or an import adds favourites while such a tree is shown, and nothing else
    // would ask for it then: an emptied current tree gets an update as a change of tree does.
    function treeModelEmptied() {
        const tree = curTreeBookCatalog
        if (updatingTree || !tree || tree.catalogModel.rowCount() !== 0)
            return
        emptiedTree = tree
        requestTreeUpdate()
    }

    function updateTree() {
        updatingTree = true
        let shownRow = -1
        try {
            // Qt 6.4's tool does not follow a try block.
            shownRow = updateCurrentTree() // qmllint disable compiler
        } finally {
            updatingTree = false
            emptiedTree = null
        }
        checkMode()
        transition.complete(shownRow)
    }

    // Answers the row of the tab's catalogue path the tree shows, -1 when it shows none.
    function updateCurrentTree(): int {
        var tree = curTreeBookCatalog
        var shownRow = -1
        if (tree && tabStatus) {
            var model = tree.catalogModel
            var treeLanguage = tree.catalogTab === KestrovaConstants.FavoritesByBooks ? model.language
                                                                                          : tabStatus.language
            if (tree.language !== treeLanguage || model.language !== treeLanguage) {
                tree.resetSearch()
                model.language = treeLanguage
                tree.language = treeLanguage
                model.clear()
            }
            filter.forgetAnswer()
            if (filter.active) {
                if (!tree.searchMode || tree.searchText !== filter.text)
                    filter.searchAgain(tree)
            } else if (tree.searchMode) {
                tree.endSearch()
            }
            // Filtered to nothing is a true answer, not a tree still to be read; but a filtered tree that
            // emptied itself lost its answer and reads it again.
            if (model.rowCount() === 0 && !filter.awaiting && (!tree.searchMode || emptiedTree === tree)) {
                model.reload(tree.searchMode)
                tree.loadSavedCheckStates()
            }
            if (tabStatus.pageType === UrlCreator.OpenBook && tabStatus.pageLanguage === tabStatus.language
                    && tabStatus.bookOfCatalog === tree.catalogTab)
                shownRow = tree.showItem(tabStatus.itemPath)
        }
        return shownRow
    }

    // The trees of the current catalogue tab show only what the text finds; an empty text ends the filter.
    function startSearch(text) {
        filter.start(text, currentCatalogTab)
    }

    function endSearch() {
        filter.end()
    }

    // The trees are about to be read afresh; the field forgets its text with the filter.
    function endFiltering() {
        filter.forget()
        filterField.reset()
    }

    // The library changed under the trees: the current one is read again, the others when next shown.
    function libraryChanged() {
        endFiltering()
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const current = curTreeBookCatalog // qmllint disable compiler
        trees.forEachTree(function(tree) {
            if (tree === current)
                tree.catalogModel.reload(false)
            else
                tree.catalogModel.clear()
            tree.resetSearch()
        })
        requestTreeUpdate()
    }

    function beginTransition(generation) {
        transition.begin(generation)
    }

    // callback(ready): whether the current tree shows the catalogue path of the page the tab shows now.
    function prepareTransition(generation, callback) {
        transition.prepare(generation, callback)
    }

    function releaseTransition(generation) {
        transition.release(generation)
    }

    onModeChanged: {
        checkMode()
        trees.activate(mode, currentCatalogTab, favoritesLanguage)
        requestTreeUpdate()
    }
    onCurrentCatalogTabChanged: {
        trees.activate(mode, currentCatalogTab, favoritesLanguage)
        requestTreeUpdate()
    }
    onLanguageChanged: {
        endFiltering()
        requestTreeUpdate()
    }
    Component.onCompleted: {
        checkMode()
        trees.activate(mode, currentCatalogTab, favoritesLanguage)
        requestTreeUpdate()
    }

    CatalogHelper {
        id: catalogHelper
        onBookBaseChanged: bookCatalog.libraryChanged()
        onGlossaryTreeChanged: bookCatalog.libraryChanged()
    }

    // The favourites take the language of the last book catalogue, none before one was chosen; the count
    // then stays that of the language before, and no count is asked for a language that is none.
    Binding {
        target: catalogHelper
        property: "language"
        value: bookCatalog.language
        when: bookCatalog.language !== KestrovaConstants.InvalidLanguage
        restoreMode: Binding.RestoreNone
    }

    CatalogFilter {
        id: filter
        tree: bookCatalog.curTreeBookCatalog
        language: bookCatalog.language
    }

    CatalogTransition {
        id: transition
        tabStatus: bookCatalog.tabStatus
        tree: bookCatalog.curTreeBookCatalog
        onUpdateRequested: bookCatalog.requestTreeUpdate()
    }

    Connections {
        target: bookCatalog.curTreeBookCatalog ? bookCatalog.curTreeBookCatalog.catalogModel : null
        function onRowsRemoved() { bookCatalog.treeModelEmptied() }
        function onModelReset() { bookCatalog.treeModelEmptied() }
    }

    Timer {
        id: treeUpdateTimer
        interval: 0
        repeat: false
        onTriggered: bookCatalog.updateTree()
    }

    ColumnLayout {
        id: catalogView
        objectName: "catalogView"
        anchors.fill: parent
        spacing: 0
        visible: !bookCatalog.resultMode

        Text {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(14 * DPCalculate.dp)
            Layout.leftMargin: Math.ceil(16 * DPCalculate.dp)
            Layout.rightMargin: Math.ceil(16 * DPCalculate.dp)
            text: bookCatalog.title + " (" + bookCatalog.bookCount + ")"
            elide: Text.ElideRight
            color: Constants.white
            font.pixelSize: Math.ceil(16 * DPCalculate.dp)
            font.bold: true
        }

        CatalogTabBar {
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(10 * DPCalculate.dp)
            Layout.leftMargin: Math.ceil(12 * DPCalculate.dp)
            Layout.rightMargin: Math.ceil(12 * DPCalculate.dp)
            tabs: bookCatalog.tabs
            catalogTab: bookCatalog.currentCatalogTab
            favoritesLanguage: bookCatalog.favoritesLanguage
            onTabClicked: (entry) => bookCatalog.selectTab(entry)
        }

        SearchField {
            id: filterField
            objectName: "filterField"
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(8 * DPCalculate.dp)
            Layout.leftMargin: Math.ceil(12 * DPCalculate.dp)
            Layout.rightMargin: Math.ceil(12 * DPCalculate.dp)
            placeholderText: qsTr("Поиск по каталогу")
            font.pixelSize: Math.ceil(14 * DPCalculate.dp)
            // Filtering reads the whole catalogue: it runs on Enter, not on every letter.
            acceptedOnTextChanged: false
            onAccepted: bookCatalog.startSearch(text.trim())
            onCancelClicked: bookCatalog.endSearch()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(6 * DPCalculate.dp)
            Layout.preferredHeight: Math.max(1, Math.round(DPCalculate.dp))
            color: Constants.lightBlack
        }

        CatalogTrees {
            id: trees
            Layout.fillWidth: true
            Layout.fillHeight: true
            tabStatus: bookCatalog.tabStatus
            current: bookCatalog.curTreeBookCatalog
            onTreeLoaded: bookCatalog.requestTreeUpdate()
            onFoundElementEntered: bookCatalog.endFiltering()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(1, Math.round(DPCalculate.dp))
            color: Constants.lightBlack
            visible: bookCatalog.curTreeBookCatalog !== null
        }

        CatalogTreeButtons {
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(8 * DPCalculate.dp)
            Layout.bottomMargin: Math.ceil(8 * DPCalculate.dp)
            Layout.leftMargin: Math.ceil(16 * DPCalculate.dp)
            Layout.rightMargin: Math.ceil(16 * DPCalculate.dp)
            visible: bookCatalog.curTreeBookCatalog !== null
            tree: bookCatalog.curTreeBookCatalog
            categoriesOnly: bookCatalog.mode === bookCatalog.booksMode || bookCatalog.mode === bookCatalog.glossariesMode
        }
    }

    CatalogResultsView {
        id: resultsView
        objectName: "resultsView"
        anchors.fill: parent
        tabStatus: bookCatalog.tabStatus
    }
}
