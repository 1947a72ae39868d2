// The rows are made only by this file's own view, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import Kestrova

// One catalogue beside the page: its rows open books, sections and authors in the tab, the rows on the
// path of the page the tab shows are marked, and in search mode only the found items are listed.
TreeView {
    id: catalogTree

    // The catalogue shown; the tree's rows are its items.
    property alias catalogModel: helper.catalogModel
    property alias tabStatus: helper.tabStatus
    property alias language: helper.language
    property alias searchMode: helper.searchMode
    property alias searchText: helper.searchText
    readonly property alias catalogTreeHelper: helper
    readonly property int catalogTab: catalogModel ? catalogModel.mode : KestrovaConstants.InvalidCatalogTab
    readonly property real rowHeight: Math.ceil(30 * dp)

    // The row showItem found last, kept while the rows stay as they are, so showing it again only scrolls.
    property int shownRow: -1
    property var shownId
    property int shownType: KestrovaConstants.InvalidCatalogItemType

    signal foundElementEntered()

    function useSearch(text) {
        helper.searchMode = true
        helper.searchText = text
        if (catalogModel)
            catalogModel.reload(true)
        loadSavedCheckStates()
    }

    function endSearch() {
        helper.searchMode = false
        helper.searchText = ""
        if (catalogModel)
            catalogModel.reload(false)
        loadSavedCheckStates()
    }

    function resetSearch() {
        helper.searchMode = false
        helper.searchText = ""
        loadSavedCheckStates()
    }

    // Ticks live in the proxy's rows; a reload drops them, and the helper puts back what it has stored.
    function loadSavedCheckStates() {
        helper.loadSavedCheckStates()
    }

    function isCategoryLike(type): bool {
        return type === KestrovaConstants.Letter || type === KestrovaConstants.Category
                || type === KestrovaConstants.FavoriteFolder || type === KestrovaConstants.Author
    }

    function expandAllCategories() {
        for (var row = 0; row < proxyModel.rowCount(); ++row) {
            // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
            var index = proxyModel.index(row, 0) // qmllint disable compiler
            if (isCategoryLike(Number(proxyModel.getData(index, "type"))))
                proxyModel.expand(index)
        }
    }

    function isFavoritesTree(): bool {
        return catalogTab === KestrovaConstants.AllFavorites || catalogTab === KestrovaConstants.FavoritesByBooks
    }

    function sameItem(index, element): bool {
        // Qt 6.4's tool has no description of QModelIndex.
        const type = Number(proxyModel.getData(index, "type")) // qmllint disable compiler
        if (type !== Number(element.type))
            return false
        const id = proxyModel.getData(index, "id")
        if (type === KestrovaConstants.Letter)
            return String(id).toUpperCase() === String(element.id).toUpperCase()
        return String(id) === String(element.id)
    }

    function forgetShownRow() {
        shownRow = -1
    }

    // Shows the item at the end of a catalogue path, expanding the rows on the way; answers its row or -1.
    function showItem(itemPath) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (!itemPath || itemPath.length === 0) // qmllint disable compiler
            return -1
        let path = itemPath
        const lastType = Number(path[path.length - 1].type)
        // Results and favourites are not rows of a catalogue: the item before them is shown.
        if (lastType === KestrovaConstants.SRItemId || lastType === KestrovaConstants.FavoriteItemId)
            path = path.slice(0, path.length - 1)
        if (path.length === 0)
            return -1
        const target = path[path.length - 1]
        if (shownRow >= 0 && shownType === Number(target.type) && String(shownId) === String(target.id)) {
            scrollToRow(shownRow)
            return shownRow
        }
        let element = 0
        let end = proxyModel.rowCount()
        for (let row = 0; row < end; ++row) {
            const index = proxyModel.index(row, 0)
            if (!sameItem(index, path[element]))
                continue
            if (element === path.length - 1) {
                shownRow = row
                shownId = target.id
                shownType = Number(target.type)
                scrollToRow(row)
                return row
            }
            const before = proxyModel.rowCount()
            proxyModel.expand(index)
            end += proxyModel.rowCount() - before
            ++element
        }
        console.warn("Item for show not found. itemPath:", JSON.stringify(itemPath))
        return -1
    }

    // Near rows are reached by an animation, far ones at once: a long glide through the catalogue says
    // nothing and takes time.
    function scrollToRow(row) {
        scrollAnimation.stop()
        var from = contentY
        positionViewAtIndex(row, ListView.Center)
        var to = contentY
        if (Math.abs(to - from) < 2 * height && !dragging && !flicking && !moving) {
            contentY = from
            scrollAnimation.to = to
            scrollAnimation.start()
        }
    }

    function openRow(row) {
        // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
        const index = proxyModel.index(row, 0) // qmllint disable compiler
        if (!index.valid || !tabStatus)
            return
        const type = Number(proxyModel.getData(index, "type"))
        const opens = type === KestrovaConstants.Book || type === KestrovaConstants.Section
                || type === KestrovaConstants.Author || type === KestrovaConstants.FavoriteFolder
                || type === KestrovaConstants.Glossary
        if (!opens) {
            if (proxyModel.isExpanded(index))
                proxyModel.collapse(index)
            else
                proxyModel.expand(index)
            return
        }
        proxyModel.expand(index)
        const path = catalogModel.getParentHierarchyByIndex(proxyModel.getData(index, "getIndex"))
        if (isFavoritesTree()) {
            tabStatus.openFavoriteFolder(language, catalogTab, path)
            return
        }
        switch (type) {
        case KestrovaConstants.Book:
            tabStatus.openBookCover(language, catalogTab, path)
            break
        case KestrovaConstants.Section:
            if (tabStatus.tabItem)
                tabStatus.tabItem.openBookSection(language, catalogTab, path)
            break
        case KestrovaConstants.Author:
            tabStatus.openAuthor(language, catalogTab, path)
            break
        case KestrovaConstants.Glossary:
            tabStatus.openGlossary(catalogTab, path, Number(proxyModel.getData(index, "bookId")))
            break
        }
    }

    function rowClicked(row) {
        if (!searchMode) {
            openRow(row)
            return
        }
        // A found item is opened where it stands in the whole catalogue, so the user sees where it belongs.
        // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
        const index = proxyModel.index(row, 0) // qmllint disable compiler
        const id = proxyModel.getData(index, "id")
        const type = Number(proxyModel.getData(index, "type"))
        foundElementEntered()
        endSearch()
        const found = showItem(catalogModel.getParentHierarchy(id, type))
        if (found >= 0)
            openRow(found)
    }

    function toggleCheck(row) {
        // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
        const index = proxyModel.index(row, 0) // qmllint disable compiler
        const state = proxyModel.getData(index, "checkState")
        setCheckState(index, state === Qt.Checked ? Qt.Unchecked : Qt.Checked)
    }

    function toggleExpansion(row) {
        // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
        const index = proxyModel.index(row, 0) // qmllint disable compiler
        if (proxyModel.isExpanded(index))
            proxyModel.collapse(index)
        else
            proxyModel.expand(index)
    }

    // The page the tab shows, when it was opened from this catalogue in its language.
    readonly property bool pageOfThisCatalog: !!tabStatus && tabStatus.pageLanguage === language
                                              && tabStatus.bookOfCatalog === catalogTab

    function isCurrent(type, id, bookId): bool {
        if (!tabStatus)
            return false
        var pageType = tabStatus.pageType
        switch (type) {
        case KestrovaConstants.Section:
            return pageOfThisCatalog && pageType === UrlCreator.OpenBook && tabStatus.bookId === bookId
                    && tabStatus.sectionCode === String(id)
        case KestrovaConstants.Book:
            return pageOfThisCatalog && tabStatus.sectionCode === "" && tabStatus.bookId === Number(id)
                    && (pageType === UrlCreator.OpenBook || pageType === UrlCreator.OpenBookCover)
        case KestrovaConstants.Author:
            return pageType === UrlCreator.OpenAuthor && tabStatus.pageLanguage === language
                    && tabStatus.authorId === Number(id)
        default:
            return false
        }
    }

    focus: true
    treeModel: helper.catalogModel
    delegate: CatalogTreeRow {
        width: catalogTree.width
        height: catalogTree.rowHeight
        helper: catalogTree.catalogTreeHelper
        searchMode: catalogTree.searchMode
        searchText: catalogTree.searchText
        current: catalogTree.isCurrent(itemType, itemId, bookId)
        onRowClicked: (rowNumber) => catalogTree.rowClicked(rowNumber)
        onExpansionToggled: (rowNumber) => catalogTree.toggleExpansion(rowNumber)
        onCheckToggled: (rowNumber) => catalogTree.toggleCheck(rowNumber)
    }

    CatalogTreeHelper {
        id: helper
        treeViewProxyModel: catalogTree.proxyModel
    }

    NumberAnimation {
        id: scrollAnimation
        target: catalogTree
        property: "contentY"
        duration: 400
        easing.type: Easing.InOutQuad
    }

    Connections {
        target: catalogTree.proxyModel
        function onRowsInserted() { catalogTree.forgetShownRow() }
        function onRowsRemoved() { catalogTree.forgetShownRow() }
        function onModelReset() { catalogTree.forgetShownRow() }
        function onDataChanged() { catalogTree.forgetShownRow() }
    }
}
