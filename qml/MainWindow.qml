import QtQuick
import QtQuick.Controls
import Kestrova

// The working surface of a signed-in user: the header, the left menu, the tabs and the text settings of the
// reading mode, with the dialogs the window opens. Changes of what the window shows (another tab, the
// reading mode, the AI chat) go through requestScene, so that a page view able to cover the window while the
// change runs can do so; the page views of this program cannot, and the change then applies at once.
Control {
    id: mainWindow

    readonly property KestrovaApp kestrova: Kestrova
    // The AI chat is shown in place of the tabs; its view is loaded from the first moment the user may use it
    // and kept while the access lasts, so that the chat goes on while the tabs are shown.
    property bool aiActive: false
    property bool aiLoaded: false
    readonly property bool aiAccess: !!Kestrova.user && Kestrova.user.aiAccess
    // The AiView, or a test's stand-in.
    readonly property AiPanel aiView: aiLoader.item as AiPanel
    // An AI view in place of the program's own (tests give a stand-in); null loads Ai/AiView.qml.
    property Component aiViewComponent: null

    // Scene transitions: the number of the last one, the running one and the error of the last failed one.
    property int sceneGeneration: 0
    property var sceneOperation: null
    property string sceneError: ""
    readonly property bool contentSettingsMoving: contentSettingsTransition.running

    // A page view for every tab in place of the tabs' own (tests give a stand-in); null keeps the tabs' own.
    property Component webViewComponent: null

    // The library update dialog shows one of these, first the completion, then the update, then indexing.
    property bool showUpdate: false
    // The post-update steps run while the application object has a completer.
    readonly property bool showUpdateCompleting: !!Kestrova.updateCompleter
    readonly property bool showIndexing: Kestrova.indexingProgressInfo !== null
                                         && Kestrova.indexingProgressInfo.indexingActive

    readonly property alias header: header
    readonly property alias leftMenu: leftMenu
    readonly property alias tabControl: tabControl
    readonly property alias contentSettings: contentSettings
    readonly property alias updateDialogLoader: updateDialogLoader
    // The note pop-up and the page item menu, once made.
    readonly property alias favoriteNotePopup: favorites.favoriteNotePopup
    readonly property alias favoritesPageItemMenu: favorites.favoritesPageItemMenu

    padding: 0

    // --- scene transitions ------------------------------------------------------------------------------

    function requestScene(action, targetAi, destinationTab) {
        const sourceTab = tabControl.currentTab
        const tab = destinationTab ? destinationTab : sourceTab
        if (!sourceTab || !tab || sceneOperation !== null || contentSettingsMoving)
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (sourceTab.languageTransitionActive || tab.languageTransitionActive) // qmllint disable compiler
            return
        if (targetAi && (!aiAccess || !aiView || !aiView.sceneWebView))
            return
        // The page views of this program cannot capture the window (they have no captureScene), so the
        // change applies at once.
        action()
    }

    // --- AI chat ----------------------------------------------------------------------------------------

    function showAi() {
        if (!aiAccess || sceneOperation !== null || aiActive)
            return
        aiLoaded = true
        requestScene(function() { mainWindow.aiActive = true }, true)
    }

    // A link of the chat to a book of the library opens the book in the current tab, and the tabs come back.
    function openAiSource(sourceUrl) {
        const status = Kestrova.curTabStatus
        const creator = status ? status.newUrlCreator() : null
        if (!creator)
            return
        const accepted = creator.fromWebBookUrl(sourceUrl)
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const address = accepted ? creator.toUrl() : "" // qmllint disable compiler
        creator.destroy()
        if (!accepted) {
            console.warn("MainWindow: the AI chat's link is no book of the library: " + sourceUrl)
            return
        }
        returnToReader(function() {
            const current = Kestrova.curTabStatus
            if (current)
                current.openUrl(address)
        })
    }

    Connections {
        target: Kestrova.user
        function onAiAccessChanged() {
            if (mainWindow.aiAccess) {
                mainWindow.aiLoaded = true
                return
            }
            // The chat holds the session: it goes at once, and the tabs come back.
            mainWindow.aiActive = false
            mainWindow.aiLoaded = false
        }
    }

    Connections {
        target: mainWindow.aiView
        function onOpenNativeSource(sourceUrl) { mainWindow.openAiSource(sourceUrl) }
    }

    function returnToReader(action) {
        const applied = function() {
            if (action)
                action()
            mainWindow.aiActive = false
            const tab = tabControl.currentTab
            if (tab)
                tab.tabStatus.bookMode = false
        }
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const tab = tabControl.currentTab // qmllint disable compiler
        if (aiActive || (tab && tab.tabStatus.bookMode) || sceneError !== "") {
            requestScene(applied, false)
            return
        }
        if (sceneOperation === null)
            applied()
    }

    // --- library update dialog --------------------------------------------------------------------------

    function updateDialogSource(): string {
        if (showUpdateCompleting)
            return "dialog/UpdateCompletingDlg.qml"
        if (showUpdate)
            return Kestrova.preparedLibraryEnabled ? "dialog/PreparedLibraryUpdateDlg.qml"
                                                   : "dialog/DatabaseUpdateDlg.qml"
        if (showIndexing)
            return "dialog/IndexingDlg.qml"
        return ""
    }

    // A box the main page showed as the window opened (where a damaged library is kept) is read before a library
    // dialog can open over it; once it has been, a later box waits for nothing here.
    property bool openingBoxRead: false
    // The main page's logic, a member of the window the tools know only by its base class.
    readonly property bool openingBoxOpen: !!Window.window && !!Window.window.logic && Window.window.logic.msgBoxActive // qmllint disable type compiler
    onOpeningBoxOpenChanged: {
        if (!openingBoxOpen)
            openingBoxRead = true
    }

    Loader {
        id: updateDialogLoader
        objectName: "updateDialogLoader"
        // Not before the account check after sign-in has finished: the library may still be refused.
        active: !Kestrova.initializer && mainWindow.openingBoxRead
                && (mainWindow.showUpdate || mainWindow.showUpdateCompleting || mainWindow.showIndexing)
        source: active ? mainWindow.updateDialogSource() : ""
        readonly property bool updateDialog: String(source).indexOf("UpdateDlg.qml") >= 0
        readonly property bool completingDialog: String(source).indexOf("UpdateCompletingDlg.qml") >= 0
        onLoaded: {
            (item as KsDialog).show()
            // The two update dialogs start their update at once; the others show steps already running.
            var prepared = item as PreparedLibraryUpdateDlg
            var update = item as DatabaseUpdateDlg
            if (prepared)
                prepared.startUpdate()
            else if (update)
                update.startUpdate()
        }
    }

    Connections {
        target: updateDialogLoader.item
        ignoreUnknownSignals: true
        function onAccepted() {
            if (!updateDialogLoader.updateDialog || mainWindow.showUpdateCompleting)
                return
            // Unloaded on the next turn, not inside the dialog's own signal. (Qt 6.4's tools take Qt.callLater for a
            // script value that may not be callable.)
            Qt.callLater(function() { mainWindow.showUpdate = false }) // qmllint disable type compiler
        }
        function onRejected() {
            // An account library is never used without its first update.
            if (updateDialogLoader.updateDialog)
                Qt.quit()
            // The steps go on whatever the user does: their window comes back after the close.
            // Qt 6.4's tool does not follow a block whose names a nested function keeps.
            if (updateDialogLoader.completingDialog) { // qmllint disable compiler
                const dialog = updateDialogLoader.item
                Qt.callLater(function() {
                    if (dialog && updateDialogLoader.item === dialog)
                        dialog.show()
                })
            }
        }
    }

    // --- favourites -------------------------------------------------------------------------------------

    // The favourites' dialogs; what opens them and what they do is in FavoritesActions.
    // Loaded on first use and kept: the dialog holds the selection between its question and the file.
    Loader {
        id: favoritesExportDlgLoader
        objectName: "favoritesExportDlgLoader"
        active: false
        source: "dialog/FavoritesExportDlg.qml"
    }

    Loader {
        id: favoritesImportSelectFileDlgLoader
        objectName: "favoritesImportSelectFileDlgLoader"
        active: false
        source: "dialog/FavoritesImportSelectFileDlg.qml"
    }

    Loader {
        id: favoritesImportDlgLoader
        objectName: "favoritesImportDlgLoader"
        active: false
        source: "dialog/FavoritesImportDlg.qml"
    }

    // The edit dialog stays loaded for a while after use: editing often comes in runs.
    Loader {
        id: favoriteDlgLoader
        objectName: "favoriteDlgLoader"
        active: false
        source: "dialog/FavoriteDlg.qml"
    }

    FavoritesActions {
        id: favorites
        exportLoader: favoritesExportDlgLoader
        importFileLoader: favoritesImportSelectFileDlgLoader
        importLoader: favoritesImportDlgLoader
        editLoader: favoriteDlgLoader
        popupParent: page
    }

    // --- start ------------------------------------------------------------------------------------------

    Component.onCompleted: {
        // The window is the program's own, whose scale the tools see only on KestrovaWindow.
        if (Window.window && Window.window.dpCalculate) // qmllint disable type compiler
            Kestrova.mainWindowDPCalculate = Window.window.dpCalculate
        Kestrova.tabControl = tabControl
        var tab = tabControl.addTab()
        if (tab)
            tab.tabStatus.openBasePage()
        showUpdate = !Kestrova.preparedLibraryEnabled && Kestrova.isNeedUpdateDatabase()
        aiLoaded = aiAccess
        openingBoxRead = !openingBoxOpen
    }

    // A page's "open in a new tab": no tab is made while the bar is full or busy, and then nothing opens.
    Connections {
        target: Kestrova
        function onNewTabRequested(url) {
            const tab = tabControl.addTab()
            if (tab)
                tab.openUrl(url)
        }
    }

    Binding {
        target: Kestrova
        property: "curTabStatus"
        value: tabControl.currentTab ? tabControl.currentTab.tabStatus : null
    }

    // The catalogue trees show their tick boxes while the current tab searches in chosen books.
    Binding {
        target: Kestrova.settings
        property: "advancedSearch"
        value: !!tabControl.currentTab && tabControl.currentTab.selectBooksButtonChecked === true
        when: !!Kestrova.settings && !!tabControl.currentTab
    }

    // --- regions ----------------------------------------------------------------------------------------

    contentItem: Item {
        id: page

        // Parked under the header; it slides out below it in the reading mode.
        ContentSettings {
            id: contentSettings
            objectName: "contentSettings"
            x: leftMenu.width
            y: header.height - height
            z: 1
            width: page.width - x
            height: 2 * implicitHeight
            visible: y > header.height - height
        }

        Header {
            id: header
            objectName: "header"
            z: 2
            width: page.width
            height: implicitHeight
            aiActive: mainWindow.aiActive
        }

        LeftMenu {
            id: leftMenu
            objectName: "leftMenu"
            y: header.height
            z: 2
            width: Math.floor(48 * DPCalculate.dp)
            height: page.height - y
            aiActive: mainWindow.aiActive
            aiAvailable: mainWindow.aiAccess
            presentationRequest: mainWindow.returnToReader
            onAiClicked: mainWindow.showAi()
            onUpdateBaseClicked: mainWindow.showUpdate = true
        }

        TabControl {
            id: tabControl
            objectName: "tabControl"
            x: Math.ceil(leftMenu.width)
            y: Math.ceil(header.height)
            width: Math.floor(page.width - x)
            height: Math.floor(page.height - y)
            visible: !mainWindow.aiActive
            webViewComponent: mainWindow.webViewComponent
            presentationBusy: mainWindow.sceneOperation !== null
            presentationRequest: function(destination, commit) {
                mainWindow.requestScene(commit, false, destination)
            }
            onExportAllFavoritesClicked: favorites.exportAll()
        }

        Loader {
            id: aiLoader
            objectName: "aiLoader"
            x: tabControl.x
            y: tabControl.y
            width: tabControl.width
            height: tabControl.height
            active: mainWindow.aiLoaded
            opacity: mainWindow.aiActive ? 1 : 0
            z: mainWindow.aiActive ? 1 : -1
            enabled: mainWindow.aiActive
            // Compiled only when first loaded: a user without the chat never loads the web engine's types for it.
            sourceComponent: mainWindow.aiViewComponent ? mainWindow.aiViewComponent
                                                        : active ? Qt.createComponent("Ai/AiView.qml") : null
        }
    }

    // Only the current tab asks; a tab in the background has no button to press.
    Connections {
        target: tabControl.currentTab
        ignoreUnknownSignals: true
        function onReadingModeRequested() {
            const tab = tabControl.currentTab
            // Qt 6.4's tool does not follow a variable a nested function shares.
            const status = tab.tabStatus // qmllint disable compiler
            if (status.pageType !== UrlCreator.OpenBook && !status.bookMode)
                return
            mainWindow.requestScene(function() { status.bookMode = !status.bookMode }, false)
        }
    }

    Connections {
        target: tabControl.currentTab ? tabControl.currentTab.contentView : null
        ignoreUnknownSignals: true
        function onSortNavigationRequested(url) {
            const tab = tabControl.currentTab
            // Qt 6.4's tool does not follow a variable a nested function shares.
            const view = tab.contentView.webView // qmllint disable compiler
            if (mainWindow.aiActive || mainWindow.sceneOperation !== null || !view)
                return
            mainWindow.requestScene(function() { view.url = url }, false)
        }
    }

    states: [
        State {
            name: "contentSettingsVisible"
            when: !mainWindow.aiActive && Kestrova.curTabBookMode && header.contentSettingsVisible
            PropertyChanges {
                target: contentSettings
                // Qt 6.4's tool does not resolve the properties a PropertyChanges sets on its target.
                y: header.height // qmllint disable compiler
            }
            PropertyChanges {
                target: tabControl
                // Qt 6.4's tool does not resolve the properties a PropertyChanges sets on its target.
                y: header.height + contentSettings.height // qmllint disable compiler
            }
        }
    ]

    transitions: [
        Transition {
            id: contentSettingsTransition
            NumberAnimation {
                targets: [contentSettings, tabControl]
                properties: "y"
                duration: 100
            }
        }
    ]
}
