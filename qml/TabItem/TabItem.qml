import QtQuick
import Kestrova

// One tab: its TabStatus bound to the web view, the catalogue column, the splitter, the page with the
// search bar above it and the view bar under it. The catalogue panel, the search bar, the view bar and the
// panels under the page are drawn by their own components into the slots left here.
PageHost {
    id: tabItem

    property alias tabStatus: tabStatus
    property alias webViewComponent: contentView.webViewComponent
    property alias contentView: contentView
    // What the page logic reads of its tab.
    webView: contentView.webView
    activeScriptCount: contentView.activeScriptCount
    languageTransitionActive: contentView.languageTransitionActive
    languageTransitionGeneration: contentView.languageTransitionGeneration
    // The catalogue panel has shown what the tab asks for, or is not shown at all.
    readonly property bool presentationCatalogReady: !catalogColumn.visible || !bookCatalog
                                                     || bookCatalog.presentationReady
    // The catalogue panel; null until it is made.
    readonly property BookCatalog bookCatalog: bookCatalogLoader.item as BookCatalog
    readonly property Item searchBar: searchControl
    // The catalogue filter of the search bar; a new tab takes it from the settings.
    property alias selectBooksButtonChecked: searchControl.selectBooksButtonChecked
    readonly property bool viewBarEnabled: viewControl.enabled
    // The panel over the view bar that is up or going up: "bookInfo", "linkedBooks" or none.
    property string shownPanel: ""
    readonly property OpenBookStatus openBookStatus: tabStatus.pageStatusType === UrlCreator.OpenBook
                                                     ? tabStatus.pageStatus as OpenBookStatus : null

    readonly property real catalogMinWidth: Math.ceil(288 * DPCalculate.dp)
    readonly property real catalogMaxWidth: Math.min(Math.floor(488 * DPCalculate.dp),
                                                     Math.max(Math.ceil(288 * DPCalculate.dp),
                                                              width - Math.ceil(320 * DPCalculate.dp)))
    property real catalogWidth: Math.ceil(288 * DPCalculate.dp)

    signal exportAllFavoritesClicked()
    signal readingModeRequested()

    function boundUrl(address): var {
        console.log("TabItem url binding: " + address)
        return address
    }

    function languageOfCatalog(catalog): int {
        switch (catalog) {
        case KestrovaConstants.EnglishCatalog:
            return KestrovaConstants.English
        case KestrovaConstants.RussianCatalog:
            return KestrovaConstants.Russian
        case KestrovaConstants.SanskritCatalog:
            return KestrovaConstants.Sanskrit
        case KestrovaConstants.WordByWordCatalog:
            return tabStatus.catalogLanguage
        case KestrovaConstants.GlossaryCatalog:
            return Constants.glossaryLanguage
        case KestrovaConstants.ConverterCatalog:
        case KestrovaConstants.FavoritesCatalog:
            return tabStatus.lastBookCatalogLanguage
        default:
            console.warn("Invalid catalog(0x16168591)")
            return KestrovaConstants.InvalidLanguage
        }
    }

    TabStatus {
        id: tabStatus
        tabItem: tabItem
        pageLoading: tabItem.webView ? tabItem.webView.loading : false
        webViewActiveFocus: contentView.webView ? contentView.webView.activeFocus : false
        url: tabItem.webView ? tabItem.boundUrl(tabItem.webView.url) : ""
        pageLogic: contentView.pageLogic
        pageStatus: contentView.pageLogic ? contentView.pageLogic.status : null
        language: tabItem.languageOfCatalog(tabStatus.catalog)
    }

    // --- catalogue and search scope ---------------------------------------------------------------------

    function isSearchType(type): bool {
        return type === UrlCreator.FTSearch || type === UrlCreator.WBWSearch || type === UrlCreator.GlossarySearch
                || type === UrlCreator.FavoritesSearch
    }

    function selectBookCatalog(catalog, language) {
        selectSearchCatalog(catalog, language, UrlCreator.FTSearch)
    }

    function selectSearchCatalog(catalog, language, resultType) {
        const scopeChanged = catalog !== tabStatus.catalog
                || (catalog === KestrovaConstants.WordByWordCatalog && language !== tabStatus.catalogLanguage)
        const type = tabStatus.pageType
        const incompatibleSearch = isSearchType(type)
                && (type !== resultType || tabStatus.pageLanguage !== language)
        tabStatus.catalog = catalog
        if (catalog === KestrovaConstants.WordByWordCatalog)
            tabStatus.catalogLanguage = language
        else if (resultType === UrlCreator.FTSearch)
            tabStatus.lastBookCatalogLanguage = language
        if (!scopeChanged)
            return
        searchControl.resetCatalogScope()
        if (incompatibleSearch)
            tabStatus.openBasePage()
    }

    // --- page -------------------------------------------------------------------------------------------

    onScriptRequested: function(script, callback, atOnce) {
        contentView.runScript(script, callback, atOnce)
    }
    onPageBusyRequested: function(busy) {
        contentView.pageLogicBusy = busy
    }
    // The reader logic's word on the translation a language switch opened.
    onLanguageSectionReady: function(generation, success) {
        contentView.languageSectionReady(generation, success)
    }

    function openUrl(address) {
        contentView.openUrl(address)
    }

    function openBookSection(language, bookOfCatalog, itemPath) {
        contentView.openBookSection(language, bookOfCatalog, itemPath)
    }

    function setZoomFactor(zoomFactor) {
        contentView.setZoomFactor(zoomFactor)
    }

    function changeBookMode() {
        if (tabStatus.pageType !== UrlCreator.OpenBook && !tabStatus.bookMode)
            return
        contentView.changeBookMode()
    }

    function setFocusToSearchControl() {
        searchControl.setFocusToSearchField()
    }

    // --- panels over the view bar -------------------------------------------------------------------------

    function closePanels() {
        shownPanel = ""
    }

    // The view bar's button opens its panel, or closes it when it is up; a panel with nothing to show stays down.
    function togglePanel(name, panel) {
        if (shownPanel === name) {
            closePanels()
            return
        }
        closePanels()
        if (panel.init())
            // Qt 6.4's tool does not type an untyped argument or a script value.
            shownPanel = name // qmllint disable compiler
    }

    // What the panels show belongs to the page and the section being read.
    onVisibleChanged: closePanels()

    Connections {
        target: tabStatus
        function onUrlChanged() {
            tabItem.closePanels()
        }
    }

    Connections {
        target: tabItem.openBookStatus
        ignoreUnknownSignals: true
        function onCurrentSectionChanged() {
            tabItem.closePanels()
        }
    }

    // --- layout -----------------------------------------------------------------------------------------

    Item {
        id: catalogColumn
        x: 0
        y: 0
        width: Math.max(tabItem.catalogMinWidth, Math.min(tabItem.catalogWidth, tabItem.catalogMaxWidth))
        height: parent.height
        clip: true

        Item {
            id: catalogPanelSlot
            anchors.fill: parent

            // Loaded by address, so the panel's folder needs no import of its own here.
            Loader {
                id: bookCatalogLoader
                anchors.fill: parent
                Component.onCompleted: setSource("BookCatalog/BookCatalog.qml", { "tabStatus": tabStatus })
            }
        }
    }

    Rectangle {
        id: splitter
        x: catalogColumn.width
        y: 0
        width: Math.max(1, Math.round(DPCalculate.dp))
        height: parent.height
        color: Constants.lightGray

        MouseArea {
            id: splitterGrab
            property real pressX: 0
            property real pressWidth: 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.ceil(24 * DPCalculate.dp)
            height: parent.height
            cursorShape: Qt.SplitHCursor
            onPressed: function(mouse) {
                pressX = mapToItem(tabItem, mouse.x, mouse.y).x
                pressWidth = catalogColumn.width
            }
            onPositionChanged: function(mouse) {
                if (!pressed)
                    return
                const shift = mapToItem(tabItem, mouse.x, mouse.y).x - pressX
                tabItem.catalogWidth = Math.max(tabItem.catalogMinWidth,
                                                Math.min(tabItem.catalogMaxWidth, pressWidth + shift))
            }
        }
    }

    Item {
        id: pageArea
        x: catalogColumn.visible ? splitter.x + splitter.width : 0
        y: 0
        width: parent.width - x
        height: parent.height

        Item {
            id: searchBarSlot
            width: parent.width
            height: searchControl.visible ? searchControl.height : 0
        }

        ContentView {
            id: contentView
            tabItem: tabItem
            tabStatus: tabStatus
            bookCatalog: tabItem.bookCatalog
            anchors.top: searchBarSlot.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: panelSlot.top
            onExportAllFavoritesClicked: tabItem.exportAllFavoritesClicked()
        }

        // Drawn over the page rather than inside its slot: its suggestions reach down to half the page.
        SearchControl {
            id: searchControl
            objectName: "searchControl"
            z: 1
            width: parent.width
            height: implicitHeight
            tabStatus: tabStatus
            catalogTreeHelper: tabItem.bookCatalog ? tabItem.bookCatalog.catalogTreeHelper : null
        }

        // Book information and linked-books panels slide up here; the page ends where they begin, so that the
        // page never lies under a panel.
        Item {
            id: panelSlot
            objectName: "panelSlot"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: viewBarSlot.top
            height: Math.max(bookInfoPanel.height * bookInfoPanel.progress,
                             linkedBooksPanel.height * linkedBooksPanel.progress)
            clip: true

            BookInfo {
                id: bookInfoPanel
                objectName: "bookInfoPanel"
                width: parent.width
                y: parent.height - height * progress
                tabStatus: tabStatus
                progress: tabItem.shownPanel === "bookInfo" ? 1 : 0
                onOpenRequested: (address) => tabItem.openUrl(address)
                Behavior on progress {
                    NumberAnimation { duration: 300; easing.type: Easing.OutQuad }
                }
                onCloseClicked: {
                    if (tabItem.shownPanel === "bookInfo")
                        tabItem.closePanels()
                }
            }

            LinkedBooks {
                id: linkedBooksPanel
                objectName: "linkedBooksPanel"
                width: parent.width
                y: parent.height - height * progress
                maximumHeight: 0.6 * (pageArea.height - searchBarSlot.height - viewBarSlot.height)
                tabStatus: tabStatus
                progress: tabItem.shownPanel === "linkedBooks" ? 1 : 0
                onOpenRequested: (address) => tabItem.openUrl(address)
                Behavior on progress {
                    NumberAnimation { duration: 300; easing.type: Easing.OutQuad }
                }
                onCloseClicked: {
                    if (tabItem.shownPanel === "linkedBooks")
                        tabItem.closePanels()
                }
            }
        }

        Item {
            id: viewBarSlot
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: tabItem.viewBarEnabled
            height: visible ? Math.ceil(40 * DPCalculate.dp) : 0

            ViewControl {
                id: viewControl
                objectName: "viewControl"
                anchors.fill: parent
                tabStatus: tabStatus
                bookInfoVisible: tabItem.shownPanel === "bookInfo"
                linkedBooksVisible: tabItem.shownPanel === "linkedBooks"
                languageSwitching: contentView.languageTransitionActive
                onBookInfoRequested: tabItem.togglePanel("bookInfo", bookInfoPanel)
                onLinkedBooksRequested: tabItem.togglePanel("linkedBooks", linkedBooksPanel)
                onOpenRequested: (address) => tabItem.openUrl(address)
                onZoomRequested: (zoomFactor) => tabItem.setZoomFactor(zoomFactor)
            }
        }
    }

    // While the open book is switched to another language, the tab lies under a picture of itself; the turning
    // globe of the view bar is laid over that picture, in its place, so that the reader sees the switch at work.
    Rectangle {
        id: languageBusyMark
        objectName: "languageBusyMark"
        readonly property AnyLangBookButton button: viewControl.languageButton
        readonly property bool shown: button !== null && button.busyShown
        z: 1001
        visible: shown
        color: Constants.blackText

        function place() {
            if (!button)
                return
            const at = button.mapToItem(tabItem, 0, 0)
            // Qt 6.4's tool does not type an untyped argument or a script value.
            x = at.x // qmllint disable compiler
            y = at.y
            width = button.width
            height = button.height
        }

        onShownChanged: place()

        SVGColor {
            anchors.centerIn: parent
            width: languageBusyMark.button ? languageBusyMark.button.svgWidth : 0
            height: languageBusyMark.button ? languageBusyMark.button.svgHeight : 0
            source: languageBusyMark.button ? languageBusyMark.button.svgSource : ""
            color: Constants.colorActive
            rotation: languageBusyMark.button ? languageBusyMark.button.iconRotation : 0
        }
    }

    states: [
        State {
            name: "bookMode"
            when: tabStatus.bookMode
            PropertyChanges { target: catalogColumn; visible: false }
            PropertyChanges { target: splitter; visible: false }
            PropertyChanges { target: searchBarSlot; visible: false; height: 0 }
            PropertyChanges { target: searchControl; visible: false }
        }
    ]
}
