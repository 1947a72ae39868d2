import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The catalogue column of a tab: a header with the number of books or dictionaries, one tab per catalogue of
// the tab's catalogue kind, a filter field, the tree of the selected catalogue and the buttons for ticks and
// branches. Each tree is made the first time its tab is selected and then kept, with its expansion and ticks.
// While the tab shows search results, the column shows the result page's own tree in place of all that.
Rectangle {
    id: bookCatalog
    objectName: "bookCatalog"

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property TabStatus tabStatus: null

    // No tree update is waiting: the tree shows what the tab asks for.
    readonly property bool presentationReady: !treeUpdateTimer.running
    readonly property Item curTreeBookCatalog: treeOf(mode, currentCatalogTab, favoritesLanguage)
    readonly property CatalogTreeHelper catalogTreeHelper: curTreeBookCatalog ? curTreeBookCatalog.catalogTreeHelper
                                                                              : null

    readonly property int booksMode: 0
    readonly property int glossariesMode: 1
    readonly property int favoritesMode: 2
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
        const model = curTreeBookCatalog ? curTreeBookCatalog.treeModel : null
        return model && model.totalCount !== -1 ? model.totalCount : catalogHelper.bookCount
    }

    // --- filter ---------------------------------------------------------------------------------------------

    // The text whose filter answer is awaited; an answer for any other text comes too late and is dropped.
    property string awaitedFilterText: ""
    // The trees show only what the filter text found.
    property bool filterMode: false
    property string filterText: ""
    // A favourites-by-books tree keeps its own language whatever the tab's, and its categories are found by
    // the names it shows.
    readonly property int filterLanguage: curTreeBookCatalog
                                          && curTreeBookCatalog.catalogTab === KestrovaConstants.FavoritesByBooks
                                          ? curTreeBookCatalog.treeModel.language : language

    function filterSearchModeOf(catalogTab) {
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

    function startSearch(text) {
        if (text === "") {
            endSearch()
            return
        }
        const searchMode = filterSearchModeOf(currentCatalogTab)
        if (searchMode < 0) {
            console.log("startSearch: invalid mode: " + currentCatalogTab)
            return
        }
        awaitedFilterText = text
        filterSearch.search(text, searchMode)
    }

    // The filter results of one catalogue mean nothing to another: a tree shown in filter mode is searched
    // anew in its own mode, and stays empty until the answer comes.
    function searchTreeAgain(tree) {
        const searchMode = filterSearchModeOf(tree.catalogTab)
        tree.treeModel.clear()
        tree.searchMode = true
        tree.searchText = filterText
        if (searchMode < 0) {
            console.log("startSearch: invalid mode: " + tree.catalogTab)
            return
        }
        awaitedFilterText = filterText
        filterSearch.search(filterText, searchMode)
    }

    function endSearch() {
        awaitedFilterText = ""
        filterMode = false
        filterText = ""
        const tree = curTreeBookCatalog
        if (tree && tree.searchMode)
            tree.endSearch()
    }

    // The trees are about to be read afresh; the field forgets its text with the filter.
    function endFiltering() {
        awaitedFilterText = ""
        filterMode = false
        filterText = ""
        filterField.reset()
    }

    function filterSearchFinished(text) {
        if (text !== awaitedFilterText || text === "")
            return
        awaitedFilterText = ""
        filterMode = true
        filterText = text
        if (curTreeBookCatalog)
            curTreeBookCatalog.useSearch(text)
    }

    function filterSearchFailed(text) {
        if (text === awaitedFilterText && text !== "")
            endSearch()
    }

    // --- search results -------------------------------------------------------------------------------------

    readonly property QtObject pageLogic: tabStatus ? tabStatus.pageLogic : null
    // The logic of any other page has no tree: undefined reads as none.
    readonly property Item resultsTree: pageLogic && pageLogic.searchResultsTree ? pageLogic.searchResultsTree : null
    readonly property QtObject resultsPage: resultsTree && pageLogic.status ? pageLogic.status : null
    readonly property int pageType: tabStatus ? tabStatus.pageType : UrlCreator.InvalidQuery
    readonly property bool resultPageType: pageType === UrlCreator.FTSearch || pageType === UrlCreator.WBWSearch
                                           || pageType === UrlCreator.GlossarySearch
    readonly property bool resultsPageRestored: !!resultsPage && resultsPage.resultsPageRestored === true
    // Set by the return button, until the tab shows results anew.
    property bool resultsLeft: false
    readonly property bool resultMode: resultPageType && resultsTree !== null && !resultsLeft
                                       && (!tabStatus.urlHasFragment || resultsPageRestored)
    readonly property bool searching: !!resultsPage && resultsPage.status === KestrovaConstants.Searching
    readonly property bool searchFinished: !!resultsPage && resultsPage.status === KestrovaConstants.SearchFinished
    // The counts run up while the search is going, and stand still once it is over.
    property real shownTotalFreq: resultsPage ? resultsPage.totalFreq : 0
    property real shownBooksFound: resultsPage ? resultsPage.numberBooksFound : 0
    Behavior on shownTotalFreq {
        enabled: bookCatalog.searching
        NumberAnimation { duration: 100 }
    }
    Behavior on shownBooksFound {
        enabled: bookCatalog.searching
        NumberAnimation { duration: 100 }
    }
    // The tree shown in the results area; it stays its page logic's, which makes and destroys it.
    property Item placedTree: null

    function placeResultsTree() {
        const tree = resultMode ? resultsTree : null
        if (placedTree === tree)
            return
        if (placedTree) {
            placedTree.visible = false
            placedTree.anchors.fill = undefined
            placedTree.parent = null
        }
        placedTree = tree
        if (!tree)
            return
        tree.parent = resultsArea
        tree.anchors.fill = resultsArea
        tree.visible = Qt.binding(function() { return bookCatalog.searchFinished })
    }

    function leaveResults() {
        resultsLeft = true
    }

    onResultModeChanged: placeResultsTree()
    onResultsTreeChanged: placeResultsTree()
    // The tree outlives the panel when its page logic does; it must not keep pointing into a panel gone.
    Component.onDestruction: {
        if (!placedTree)
            return
        placedTree.visible = false
        placedTree.anchors.fill = undefined
        placedTree.parent = null
    }

    Connections {
        target: bookCatalog.tabStatus
        function onUrlChanged() { bookCatalog.resultsLeft = false }
    }

    Connections {
        target: bookCatalog.resultsPage
        function onStatusChanged() {
            if (bookCatalog.resultsPage.status === KestrovaConstants.Searching)
                bookCatalog.resultsLeft = false
        }
    }

    onResultsPageRestoredChanged: {
        if (resultsPageRestored)
            resultsLeft = false
    }

    // --------------------------------------------------------------------------------------------------------

    function interfaceLanguage() {
        const translator = Kestrova.translatorMngr
        return translator && translator.language !== undefined ? translator.language : KestrovaConstants.Russian
    }

    function tabsOf(kind) {
        if (kind === glossariesMode) {
            return [{ "text": qsTr("СЛОВАРИ"), "tab": KestrovaConstants.Glossaries },
                    { "text": qsTr("НАЗВАНИЯ"), "tab": KestrovaConstants.GlossariesNames }]
        }
        if (kind === favoritesMode) {
            const russian = { "text": qsTr("КНИГИ RU"), "tab": KestrovaConstants.FavoritesByBooks,
                              "language": KestrovaConstants.Russian }
            const english = { "text": qsTr("КНИГИ EN"), "tab": KestrovaConstants.FavoritesByBooks,
                              "language": KestrovaConstants.English }
            const all = { "text": qsTr("ВСЕ"), "tab": KestrovaConstants.AllFavorites }
            return interfaceLanguage() === KestrovaConstants.English ? [all, english, russian] : [all, russian, english]
        }
        return [{ "text": qsTr("КАТЕГОРИИ"), "tab": KestrovaConstants.Categories },
                { "text": qsTr("АВТОРЫ"), "tab": KestrovaConstants.Authors },
                { "text": qsTr("НАЗВАНИЯ"), "tab": KestrovaConstants.Names }]
    }

    function isSelected(entry) {
        if (entry.tab !== currentCatalogTab)
            return false
        return entry.language === undefined || entry.language === favoritesLanguage
    }

    // booksLanguage picks one of the two favourites-by-books trees.
    function loaderOf(kind, catalogTab, booksLanguage) {
        if (kind === glossariesMode) {
            switch (catalogTab) {
            case KestrovaConstants.Glossaries:
                return glossariesLoader
            case KestrovaConstants.GlossariesNames:
                return glossariesNamesLoader
            default:
                return null
            }
        }
        if (kind === favoritesMode) {
            switch (catalogTab) {
            case KestrovaConstants.AllFavorites:
                return allFavoritesLoader
            case KestrovaConstants.FavoritesByBooks:
                return booksLanguage === KestrovaConstants.English ? englishFavoritesLoader : russianFavoritesLoader
            default:
                return null
            }
        }
        if (kind !== booksMode)
            return null
        switch (catalogTab) {
        case KestrovaConstants.Categories:
            return categoriesLoader
        case KestrovaConstants.Authors:
            return authorsLoader
        case KestrovaConstants.Names:
            return namesLoader
        default:
            return null
        }
    }

    function treeOf(kind, catalogTab, booksLanguage) {
        const loader = loaderOf(kind, catalogTab, booksLanguage)
        return loader ? loader.item : null
    }

    function activateCurrentTree() {
        const loader = loaderOf(mode, currentCatalogTab, favoritesLanguage)
        if (loader)
            loader.active = true
    }

    function selectTab(entry) {
        if (!tabStatus)
            return
        if (entry.language !== undefined)
            favoritesLanguage = entry.language
        tabStatus.catalogTab = entry.tab
        activateCurrentTree()
        requestTreeUpdate()
        if (curTreeBookCatalog)
            curTreeBookCatalog.forceActiveFocus()
        if (entry.tab === KestrovaConstants.AllFavorites)
            tabStatus.openAllFavorites()
        else if (entry.tab === KestrovaConstants.FavoritesByBooks)
            tabStatus.openFavoritesByBooks(entry.language)
    }

    // A tab restored on a favourites-by-books page shows the tree of that page's language.
    function favoritesPageLanguage(fallback) {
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
        const offered = tabsOf(mode)
        for (let i = 0; i < offered.length; ++i) {
            if (offered[i].tab === tabStatus.catalogTab) {
                if (offered[i].tab === KestrovaConstants.FavoritesByBooks
                        && favoritesLanguage === KestrovaConstants.InvalidLanguage)
                    favoritesLanguage = favoritesPageLanguage(offered[i].language)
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

    // Set while the update itself empties or reads the current tree.
    property bool updatingTree: false
    // The current tree whose model emptied itself since the last update.
    property Item emptiedTree: null

    // A favourites-by-books model empties itself when a favourite is added and waits for the catalogue to
    // read it again. A sync run or an import adds favourites while such a tree is shown, and nothing else
    // would ask for it then: an emptied current tree gets an update as a change of tree does.
    function treeModelEmptied() {
        const tree = curTreeBookCatalog
        if (updatingTree || !tree || tree.treeModel.rowCount() !== 0)
            return
        emptiedTree = tree
        requestTreeUpdate()
    }

    function updateTree() {
        updatingTree = true
        let shownRow = -1
        try {
            shownRow = updateCurrentTree()
        } finally {
            updatingTree = false
            emptiedTree = null
        }
        checkMode()
        completeTransition(shownRow)
    }

    // Answers the row of the tab's catalogue path the tree shows, -1 when it shows none.
    function updateCurrentTree() {
        const tree = curTreeBookCatalog
        let shownRow = -1
        if (tree && tabStatus) {
            const model = tree.treeModel
            const treeLanguage = tree.catalogTab === KestrovaConstants.FavoritesByBooks ? model.language
                                                                                          : tabStatus.language
            if (tree.language !== treeLanguage || model.language !== treeLanguage) {
                tree.resetSearch()
                model.language = treeLanguage
                tree.language = treeLanguage
                model.clear()
            }
            // A filter answer still on its way belongs to the tree as it was.
            awaitedFilterText = ""
            if (filterMode) {
                if (!tree.searchMode || tree.searchText !== filterText)
                    searchTreeAgain(tree)
            } else if (tree.searchMode) {
                tree.endSearch()
            }
            // Filtered to nothing is a true answer, not a tree still to be read; but a filtered tree that
            // emptied itself lost its answer and reads it again.
            if (model.rowCount() === 0 && awaitedFilterText === ""
                    && (!tree.searchMode || emptiedTree === tree)) {
                model.reload(tree.searchMode)
                tree.loadSavedCheckStates()
            }
            if (tabStatus.pageType === UrlCreator.OpenBook && tabStatus.pageLanguage === tabStatus.language
                    && tabStatus.bookOfCatalog === tree.catalogTab)
                shownRow = tree.showItem(tabStatus.itemPath)
        }
        return shownRow
    }

    // --- the tab's transitions ------------------------------------------------------------------------------

    // The generation of the tab's transition the panel joins, 0 when none, and the callback waiting
    // for the tree to show the page's path.
    property int transitionGeneration: 0
    property var transitionCallback: null
    property var transitionShown: null

    function beginTransition(generation) {
        transitionGeneration = generation
        transitionCallback = null
        transitionShown = null
    }

    // callback(ready): whether the current tree shows the catalogue path of the page the tab shows now.
    function prepareTransition(generation, callback) {
        if (generation === 0 || generation !== transitionGeneration) {
            if (typeof callback === "function")
                callback(false)
            return
        }
        transitionCallback = callback
        transitionShown = null
        requestTreeUpdate()
    }

    function releaseTransition(generation) {
        if (generation !== transitionGeneration)
            return
        transitionGeneration = 0
        transitionCallback = null
        transitionShown = null
        transitionShowTimer.stop()
    }

    // At the end of a tree update: a tree of another language or catalogue tab than the page's, or a path it
    // cannot show, is no ready catalogue. The rows the walk opened are laid out by the next turn of the event
    // loop, and only then is the path shown where it stays.
    function completeTransition(shownRow) {
        const callback = transitionCallback
        if (typeof callback !== "function")
            return
        transitionCallback = null
        const tree = curTreeBookCatalog
        const matches = tree !== null && tabStatus !== null && tabStatus.pageType === UrlCreator.OpenBook
                && tabStatus.pageLanguage === tabStatus.language && tree.language === tabStatus.language
                && tabStatus.bookOfCatalog === tree.catalogTab
        if (!matches || shownRow < 0) {
            callback(false)
            return
        }
        transitionShown = { "generation": transitionGeneration, "callback": callback }
        transitionShowTimer.restart()
    }

    Timer {
        id: transitionShowTimer
        interval: 0
        repeat: false
        onTriggered: {
            const shown = bookCatalog.transitionShown
            bookCatalog.transitionShown = null
            if (!shown || shown.generation !== bookCatalog.transitionGeneration)
                return
            const tree = bookCatalog.curTreeBookCatalog
            const row = tree && bookCatalog.tabStatus ? tree.showItem(bookCatalog.tabStatus.itemPath) : -1
            shown.callback(row >= 0)
        }
    }

    // A long jump of the row count leaves the old position meaningless, so the view starts at the top.
    function changeBranches(expand) {
        const tree = curTreeBookCatalog
        if (!tree)
            return
        const before = tree.proxyModel.rowCount()
        if (!expand)
            tree.collapseAll()
        else if (mode === booksMode || mode === glossariesMode)
            tree.expandAllCategories()
        else
            tree.expandAll()
        if (Math.abs(tree.proxyModel.rowCount() - before) > 200)
            tree.positionViewAtBeginning()
    }

    function checkAll() {
        if (curTreeBookCatalog)
            curTreeBookCatalog.checkAll()
    }

    function uncheckAll() {
        if (curTreeBookCatalog)
            curTreeBookCatalog.uncheckAll()
    }

    function forEachTree(call) {
        for (const loader of [categoriesLoader, authorsLoader, namesLoader, glossariesLoader, glossariesNamesLoader,
                              allFavoritesLoader, russianFavoritesLoader, englishFavoritesLoader]) {
            if (loader.item)
                call(loader.item)
        }
    }

    // The library changed under the trees: the current one is read again, the others when next shown.
    function libraryChanged() {
        endFiltering()
        const current = curTreeBookCatalog
        forEachTree(function(tree) {
            if (tree === current)
                tree.treeModel.reload(false)
            else
                tree.treeModel.clear()
            tree.resetSearch()
        })
        requestTreeUpdate()
    }

    onModeChanged: {
        checkMode()
        activateCurrentTree()
        requestTreeUpdate()
    }
    onCurrentCatalogTabChanged: {
        activateCurrentTree()
        requestTreeUpdate()
    }
    onLanguageChanged: {
        endFiltering()
        requestTreeUpdate()
    }
    Component.onCompleted: {
        checkMode()
        activateCurrentTree()
        requestTreeUpdate()
    }

    color: Constants.blackText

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

    FilterSearchThread {
        id: filterSearch
        onSearchFinished: function(searchText) { bookCatalog.filterSearchFinished(searchText) }
        onSearchError: function(searchText) { bookCatalog.filterSearchFailed(searchText) }
    }

    Binding {
        target: filterSearch
        property: "language"
        value: bookCatalog.filterLanguage
        when: bookCatalog.filterLanguage !== KestrovaConstants.InvalidLanguage
        restoreMode: Binding.RestoreNone
    }

    Connections {
        target: bookCatalog.curTreeBookCatalog ? bookCatalog.curTreeBookCatalog.treeModel : null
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
            Layout.topMargin: Math.ceil(14 * bookCatalog.dp)
            Layout.leftMargin: Math.ceil(16 * bookCatalog.dp)
            Layout.rightMargin: Math.ceil(16 * bookCatalog.dp)
            text: bookCatalog.title + " (" + bookCatalog.bookCount + ")"
            elide: Text.ElideRight
            color: Constants.white
            font.pixelSize: Math.ceil(16 * bookCatalog.dp)
            font.bold: true
        }

        RowLayout {
            id: tabBar
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(10 * bookCatalog.dp)
            Layout.leftMargin: Math.ceil(12 * bookCatalog.dp)
            Layout.rightMargin: Math.ceil(12 * bookCatalog.dp)
            spacing: Math.ceil(4 * bookCatalog.dp)

            Repeater {
                model: bookCatalog.tabs
                delegate: KsTabButton {
                    objectName: "catalogTab" + index
                    required property var modelData
                    required property int index
                    text: modelData.text
                    // The tab follows the tab's catalogue tab, never its own clicks.
                    checkable: false
                    checked: bookCatalog.isSelected(modelData)
                    focusPolicy: Qt.NoFocus
                    palette.windowText: checked ? Constants.colorActive : hovered ? Constants.colorHover
                                                                                  : Constants.lightGray
                    onClicked: bookCatalog.selectTab(modelData)
                }
            }

            Item {
                Layout.fillWidth: true
            }
        }

        SearchField {
            id: filterField
            objectName: "filterField"
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(8 * bookCatalog.dp)
            Layout.leftMargin: Math.ceil(12 * bookCatalog.dp)
            Layout.rightMargin: Math.ceil(12 * bookCatalog.dp)
            placeholderText: qsTr("Поиск по каталогу")
            font.pixelSize: Math.ceil(14 * bookCatalog.dp)
            // Filtering reads the whole catalogue: it runs on Enter, not on every letter.
            acceptedOnTextChanged: false
            onAccepted: bookCatalog.startSearch(text.trim())
            onCancelClicked: bookCatalog.endSearch()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(6 * bookCatalog.dp)
            Layout.preferredHeight: Math.max(1, Math.round(bookCatalog.dp))
            color: Constants.lightBlack
        }

        Item {
            id: treeArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: categoriesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "categoriesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: CatalogCategoriesModel {}
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: authorsLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "authorsTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: CatalogAuthorsModel {}
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: namesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "namesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: CatalogNamesModel {}
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: glossariesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "glossariesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: CatalogGlossariesModel {}
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: glossariesNamesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "glossariesNamesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: CatalogGlossariesNamesModel {}
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: allFavoritesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "allFavoritesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: FavoritesCatalogModel {}
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: russianFavoritesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "russianFavoritesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: FavoritesByBooksModel {
                            language: KestrovaConstants.Russian
                        }
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }

            Loader {
                id: englishFavoritesLoader
                anchors.fill: parent
                active: false
                visible: bookCatalog.curTreeBookCatalog !== null && item === bookCatalog.curTreeBookCatalog
                sourceComponent: Component {
                    CatalogTree {
                        objectName: "englishFavoritesTree"
                        tabStatus: bookCatalog.tabStatus
                        onFoundElementEntered: bookCatalog.endFiltering()
                        treeModel: FavoritesByBooksModel {
                            language: KestrovaConstants.English
                        }
                    }
                }
                onLoaded: bookCatalog.requestTreeUpdate()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(1, Math.round(bookCatalog.dp))
            color: Constants.lightBlack
            visible: bookCatalog.curTreeBookCatalog !== null
        }

        Flow {
            id: buttons
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(8 * bookCatalog.dp)
            Layout.bottomMargin: Math.ceil(8 * bookCatalog.dp)
            Layout.leftMargin: Math.ceil(16 * bookCatalog.dp)
            Layout.rightMargin: Math.ceil(16 * bookCatalog.dp)
            spacing: Math.ceil(14 * bookCatalog.dp)
            visible: bookCatalog.curTreeBookCatalog !== null

            KsSimpleTextButton {
                objectName: "checkAllButton"
                text: qsTr("Выбрать все")
                // Ticks only mean something where the tick boxes are shown.
                visible: !!Kestrova.settings && Kestrova.settings.advancedSearch
                onClicked: bookCatalog.checkAll()
            }

            KsSimpleTextButton {
                objectName: "uncheckAllButton"
                text: qsTr("Сбросить")
                visible: !!Kestrova.settings && Kestrova.settings.advancedSearch
                onClicked: bookCatalog.uncheckAll()
            }

            KsSimpleTextButton {
                objectName: "collapseButton"
                text: qsTr("Свернуть все ветки")
                onClicked: bookCatalog.changeBranches(false)
            }

            KsSimpleTextButton {
                objectName: "expandButton"
                text: qsTr("Развернуть")
                onClicked: bookCatalog.changeBranches(true)
            }
        }
    }

    ColumnLayout {
        id: resultsView
        objectName: "resultsView"
        anchors.fill: parent
        spacing: 0
        visible: bookCatalog.resultMode

        RowLayout {
            objectName: "resultsHeader"
            Layout.fillWidth: true
            Layout.topMargin: Math.ceil(14 * bookCatalog.dp)
            Layout.bottomMargin: Math.ceil(10 * bookCatalog.dp)
            Layout.leftMargin: Math.ceil(16 * bookCatalog.dp)
            Layout.rightMargin: Math.ceil(16 * bookCatalog.dp)
            spacing: Math.ceil(16 * bookCatalog.dp)

            Text {
                objectName: "totalFreqLabel"
                textFormat: Text.PlainText
                text: (bookCatalog.pageType === UrlCreator.GlossarySearch ? qsTr("Источников:") : qsTr("Найдено:"))
                      + " " + Math.round(bookCatalog.shownTotalFreq)
                color: Constants.white
                font.pixelSize: Math.ceil(16 * bookCatalog.dp)
                font.bold: true
            }

            Text {
                objectName: "booksFoundLabel"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: qsTr("Книг:") + " " + Math.round(bookCatalog.shownBooksFound)
                elide: Text.ElideRight
                color: Constants.white
                font.pixelSize: Math.ceil(16 * bookCatalog.dp)
                font.bold: true
            }
        }

        // The result tree draws dark on light.
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Constants.lightGray

            Item {
                id: resultsArea
                objectName: "resultsArea"
                anchors.fill: parent
                anchors.topMargin: Math.ceil(8 * bookCatalog.dp)
            }
        }

        KsSimpleTextButton {
            objectName: "returnButton"
            Layout.topMargin: Math.ceil(8 * bookCatalog.dp)
            Layout.bottomMargin: Math.ceil(8 * bookCatalog.dp)
            Layout.leftMargin: Math.ceil(16 * bookCatalog.dp)
            text: !!Kestrova.settings && Kestrova.settings.advancedSearch ? qsTr("Выбрать область поиска в каталоге")
                                                                         : qsTr("Вернуться к каталогу")
            onClicked: bookCatalog.leaveResults()
        }
    }
}
