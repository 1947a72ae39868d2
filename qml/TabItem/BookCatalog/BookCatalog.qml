import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova 1.0
import "qrc:/controls"
import "../TreeView"

// The catalogue column of a tab: a header with the number of books or dictionaries, one tab per catalogue of
// the tab's catalogue kind, the tree of the selected catalogue and the buttons for ticks and branches. Each
// tree is made the first time its tab is selected and then kept, with its expansion and ticks.
Rectangle {
    id: bookCatalog
    objectName: "bookCatalog"

    // The scale of the window the control is in; a plain window has none.
    property real dp: Window.window && Window.window.dp !== undefined ? Window.window.dp : 1
    property TabStatus tabStatus: null

    // No tree update is waiting: the tree shows what the tab asks for.
    readonly property bool presentationReady: !treeUpdateTimer.running
    readonly property Item curTreeBookCatalog: treeOf(mode, currentCatalogTab)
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

    function loaderOf(kind, catalogTab) {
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

    function treeOf(kind, catalogTab) {
        const loader = loaderOf(kind, catalogTab)
        return loader ? loader.item : null
    }

    function activateCurrentTree() {
        const loader = loaderOf(mode, currentCatalogTab)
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

    // The selected tab must be one the catalogue kind offers; otherwise its first tab is taken.
    function checkMode() {
        if (!tabStatus)
            return
        const offered = tabsOf(mode)
        for (let i = 0; i < offered.length; ++i) {
            if (offered[i].tab === tabStatus.catalogTab) {
                if (offered[i].tab === KestrovaConstants.FavoritesByBooks
                        && favoritesLanguage === KestrovaConstants.InvalidLanguage)
                    favoritesLanguage = offered[i].language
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

    function updateTree() {
        const tree = curTreeBookCatalog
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
            if (tree.searchMode)
                tree.endSearch()
            if (model.rowCount() === 0) {
                model.reload(false)
                tree.loadSavedCheckStates()
            }
            if (tabStatus.pageType === UrlCreator.OpenBook && tabStatus.pageLanguage === tabStatus.language
                    && tabStatus.bookOfCatalog === tree.catalogTab)
                tree.showItem(tabStatus.itemPath)
        }
        checkMode()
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
        for (const loader of [categoriesLoader, authorsLoader, namesLoader, glossariesLoader, glossariesNamesLoader]) {
            if (loader.item)
                call(loader.item)
        }
    }

    // The library changed under the trees: the current one is read again, the others when next shown.
    function libraryChanged() {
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
    onLanguageChanged: requestTreeUpdate()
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

    Timer {
        id: treeUpdateTimer
        interval: 0
        repeat: false
        onTriggered: bookCatalog.updateTree()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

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
                        treeModel: CatalogGlossariesNamesModel {}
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
}
