import QtQuick
import QtQuick.Layouts
import Kestrova

// The column of catalogues and tools at the left of the window. Its entries act on the current tab; while
// the tab cannot show the change at once (reading mode), the window decides how to present it.
Rectangle {
    id: leftMenu

    readonly property TabStatus curTabStatus: Kestrova.curTabStatus
    property bool aiActive: false
    // The user may use the AI chat: its entry is shown.
    property bool aiAvailable: false
    // Called with an entry's action in place of running it; null runs it here.
    property var presentationRequest: null

    readonly property int catalog: curTabStatus ? curTabStatus.catalog : KestrovaConstants.InvalidCatalog
    readonly property bool englishInterface: Kestrova.translatorMngr !== null
                                             && Kestrova.translatorMngr.language === KestrovaConstants.English

    signal clicked()
    // The AI chat's entry: the window shows the chat itself, it is no action on the tab.
    signal aiClicked()
    signal updateBaseClicked()

    color: Constants.blackMenu

    function activate(action) {
        const request = presentationRequest
        if (typeof request === "function") {
            // Qt 6.4's tool does not follow the let or const of a block.
            request(action) // qmllint disable compiler
            return
        }
        action()
        clicked()
    }

    function isChecked(entryCatalog): bool {
        return !aiActive && catalog === entryCatalog
    }

    // The actions read the tab when they run, which may be after a change of the current tab.
    function selectBookCatalog(bookCatalog, language) {
        activate(function() {
            const status = Kestrova.curTabStatus
            const tab = status ? status.tabItem as TabItem : null
            if (tab)
                tab.selectBookCatalog(bookCatalog, language)
        })
    }

    function selectWordByWord() {
        activate(function() {
            const status = Kestrova.curTabStatus
            const tab = status ? status.tabItem as TabItem : null
            if (!tab)
                return
            const language = status.catalog === KestrovaConstants.WordByWordCatalog
                    ? status.catalogLanguage : Kestrova.translatorMngr.language
            tab.selectSearchCatalog(KestrovaConstants.WordByWordCatalog, language, UrlCreator.WBWSearch)
        })
    }

    function selectDictionaries() {
        activate(function() {
            const status = Kestrova.curTabStatus
            const tab = status ? status.tabItem as TabItem : null
            if (tab)
                tab.selectSearchCatalog(KestrovaConstants.GlossaryCatalog, Constants.glossaryLanguage,
                                        UrlCreator.GlossarySearch)
        })
    }

    function openConverter() {
        activate(function() {
            const status = Kestrova.curTabStatus
            if (!status)
                return
            status.catalog = KestrovaConstants.ConverterCatalog
            if (status.pageType !== UrlCreator.Converter)
                status.openConverter()
        })
    }

    function openFavorites() {
        activate(function() {
            const status = Kestrova.curTabStatus
            if (!status)
                return
            status.catalog = KestrovaConstants.FavoritesCatalog
            if (status.pageType !== UrlCreator.Favorites)
                status.openAllFavorites()
        })
    }

    function openSettings() {
        if (!settingsLoader.item)
            settingsLoader.source = "dialog/SettingsDlg.qml"
        const dialog = settingsLoader.item as SettingsDlg
        if (!dialog)
            return
        dialog.init()
        dialog.show()
    }

    function openAbout() {
        if (!aboutLoader.item)
            aboutLoader.source = "dialog/About.qml"
        const dialog = aboutLoader.item as About
        if (dialog)
            dialog.show()
    }

    // A grid of one column, so that the interface language can reorder the catalogues by row number.
    GridLayout {
        id: upperColumn
        objectName: "upperColumn"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 21 * DPCalculate.dp
        columns: 1
        rowSpacing: 12 * DPCalculate.dp

        RusCatalogButton {
            objectName: "rusCatalogButton"
            Layout.row: leftMenu.englishInterface ? 1 : 0
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.RussianCatalog)
            onClicked: leftMenu.selectBookCatalog(KestrovaConstants.RussianCatalog, KestrovaConstants.Russian)
        }

        EngCatalogButton {
            objectName: "engCatalogButton"
            Layout.row: leftMenu.englishInterface ? 0 : 1
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.EnglishCatalog)
            onClicked: leftMenu.selectBookCatalog(KestrovaConstants.EnglishCatalog, KestrovaConstants.English)
        }

        SanCatalogButton {
            objectName: "sanCatalogButton"
            Layout.row: 2
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.SanskritCatalog)
            onClicked: leftMenu.selectBookCatalog(KestrovaConstants.SanskritCatalog, KestrovaConstants.Sanskrit)
        }

        MenuSeparatorSlot {
            Layout.row: 3
            Layout.alignment: Qt.AlignHCenter
        }

        AiButton {
            objectName: "aiButton"
            Layout.row: 4
            Layout.alignment: Qt.AlignHCenter
            visible: leftMenu.aiAvailable
            checked: leftMenu.aiActive
            onClicked: leftMenu.aiClicked()
        }

        WordByWordButton {
            objectName: "wordByWordButton"
            Layout.row: 5
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.WordByWordCatalog)
            onClicked: leftMenu.selectWordByWord()
        }

        DictionaryButton {
            objectName: "dictionaryButton"
            Layout.row: 6
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.GlossaryCatalog)
            onClicked: leftMenu.selectDictionaries()
        }

        ConverterButton {
            objectName: "converterButton"
            Layout.row: 7
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.ConverterCatalog)
            onClicked: leftMenu.openConverter()
        }

        MenuSeparatorSlot {
            Layout.row: 8
            Layout.alignment: Qt.AlignHCenter
        }

        FavoritesButton {
            objectName: "favoritesButton"
            Layout.row: 9
            Layout.alignment: Qt.AlignHCenter
            checked: leftMenu.isChecked(KestrovaConstants.FavoritesCatalog)
            onClicked: leftMenu.openFavorites()
        }
    }

    Column {
        id: lowerColumn
        objectName: "lowerColumn"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24 * DPCalculate.dp
        spacing: 12 * DPCalculate.dp

        SettingsButton {
            objectName: "debugButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: Constants.isDebug
            colorStatic: "firebrick"
            onClicked: {
                var window = debugLoader.item as DebugWindow
                if (window)
                    window.show()
            }
        }

        SettingsButton {
            objectName: "settingsButton"
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: leftMenu.openSettings()
        }

        Item {
            width: 1
            height: 5 * DPCalculate.dp
        }

        AboutButton {
            objectName: "aboutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: leftMenu.openAbout()
        }
    }

    // The developer's window comes with its button and only in debug mode.
    Loader {
        id: debugLoader
        active: Constants.isDebug
        source: "debug/DebugWindow.qml"
    }

    Loader {
        id: settingsLoader
        objectName: "settingsLoader"
    }

    Connections {
        target: settingsLoader.item
        function onClosing() {
            // Not from inside the dialog's own signal: the dialog would be deleted under it.
            // Qt 6.4's tools take Qt.callLater for a script value that may not be callable.
            Qt.callLater(function() { settingsLoader.source = "" }) // qmllint disable type compiler
        }
        function onUpdateBaseClicked() {
            (settingsLoader.item as SettingsDlg).accept()
            leftMenu.updateBaseClicked()
        }
    }

    Loader {
        id: aboutLoader
        objectName: "aboutLoader"
    }

    component MenuSeparatorSlot: Item {
        implicitWidth: 32 * DPCalculate.dp
        implicitHeight: separator.height + Math.floor(8 * DPCalculate.dp)

        KestrovaSeparator {
            id: separator
            anchors.centerIn: parent
            width: 32 * DPCalculate.dp
        }
    }
}
