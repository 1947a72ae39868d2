import QtQuick
import QtQuick.Controls
import Kestrova

// The search panel above the page of a tab: the query field with its suggestions, the word-by-word switches,
// the scope check boxes and the history. It keeps the search form bound to what the user chose and turns a
// query into a search page in the tab, or into a search inside the open book.
Item {
    id: searchControl

    property TabStatus tabStatus: null
    property alias catalogTreeHelper: settingsCreator.catalogTreeHelper
    property alias selectBooksButtonChecked: selectBooksCheckBox.checked

    readonly property alias searchSettingsCreator: settingsCreator
    readonly property alias inputField: inputField
    readonly property alias suggestionBox: suggestionBox
    readonly property int catalog: tabStatus ? tabStatus.catalog : KestrovaConstants.InvalidCatalog
    readonly property bool favoritesCatalog: catalog === KestrovaConstants.FavoritesCatalog
    readonly property bool bookSearchAvailable: inputField.bookOpen && !favoritesCatalog
    // The history is read from the database only when the user first asks for it.
    property HistoryPopup historyPopup: null

    implicitHeight: column.implicitHeight + 2 * column.y

    function searchTypeOf(catalog): int {
        switch (catalog) {
        case KestrovaConstants.EnglishCatalog:
        case KestrovaConstants.RussianCatalog:
        case KestrovaConstants.SanskritCatalog:
        case KestrovaConstants.ConverterCatalog:
            return KestrovaConstants.FullText
        case KestrovaConstants.WordByWordCatalog:
            return KestrovaConstants.WordByWord
        case KestrovaConstants.GlossaryCatalog:
            return KestrovaConstants.GlossarySearch
        case KestrovaConstants.FavoritesCatalog:
            return KestrovaConstants.FavoritesSearch
        default:
            console.warn("Invalid catalog(0x76618441)")
            return KestrovaConstants.InvalidSearchType
        }
    }

    function search() {
        if (settingsCreator.query.trim().length === 0) {
            suggestionBox.close()
            return
        }
        if (!settingsCreator.hasValidSearchScope()) {
            Kestrova.showMessage(qsTr("Выберите хотя бы одну книгу, секцию, категорию или словарь для поиска."))
            return
        }
        if (settingsCreator.searchInBook !== 0) {
            // Searching in the book is offered only while the tab shows a book.
            (tabStatus.pageStatus as OpenBookStatus).searchInBookStatus.startSearchInBook(settingsCreator.query)
        } else {
            var urlCreator = tabStatus.newUrlCreator()
            if (!settingsCreator.setSearch(urlCreator)) {
                urlCreator.destroy()
                return
            }
            var address = settingsCreator.searchType === KestrovaConstants.GlossarySearch
                    ? urlCreator.createRedirectUrl() : urlCreator.url
            tabStatus.openUrl(address)
            urlCreator.destroy()
        }
        suggestionBox.close()
        Kestrova.addHistoryQuery(settingsCreator.query)
    }

    function setFocusToSearchField() {
        inputField.setFocusToTextField()
    }

    // A new catalogue is a new scope: what was chosen in the old one no longer applies. The query, the ticks
    // kept in the trees and the history stay.
    function resetCatalogScope() {
        selectBooksCheckBox.checked = false
        bookSearchCheckBox.checked = false
        suggestionBox.close()
    }

    // Everything up to and including the last space stays; the word replaces what follows it.
    function replaceLastWord(word) {
        const text = inputField.text
        const space = text.lastIndexOf(" ")
        setTextQuietly(space >= 0 ? text.substring(0, space + 1) + word : word)
    }

    // The program, not the user, changes the text: nothing is suggested for it.
    function setTextQuietly(text: string) {
        internal.settingText = true
        inputField.text = text
        internal.settingText = false
        suggestionBox.setPrefix("")
    }

    function searchFromField() {
        const word = suggestionBox.currentWord
        if (word !== null && word !== undefined)
            replaceLastWord(word)
        if (inputField.text.length > 0)
            search()
        else
            console.log("Search text is empty")
    }

    function textEdited() {
        if (internal.settingText)
            return
        const field = inputField.textField
        if (field.cursorPosition !== field.text.length) {
            suggestionBox.setPrefix("")
            return
        }
        const text = field.text
        suggestionBox.setPrefix(text.substring(text.lastIndexOf(" ") + 1))
        suggestionBox.open()
    }

    function showHistory() {
        if (!historyPopup) {
            // Qt 6.4's tool sees a loader's item as a plain QObject.
            historyPopup = historyComponent.createObject(searchControl) // qmllint disable compiler
            historyPopup.historyItemClicked.connect(function(query) {
                inputField.text = query
                searchControl.search()
            })
        }
        historyPopup.show()
    }

    QtObject {
        id: internal
        property bool settingText: false
    }

    // The query stays for the pages it serves (the searches, the book whose hits it steps through, the favourites
    // it filters); a page that is no search of any kind shows an empty field, not a query of another page.
    Connections {
        target: searchControl.tabStatus
        function onUrlChanged() {
            const type = searchControl.tabStatus.pageType
            if (type === UrlCreator.Converter || type === UrlCreator.OpenAuthor || type === UrlCreator.OpenBookCover
                    || type === UrlCreator.NewTab) {
                // An empty box left open would lie, unseen, over the options under the field and take their
                // clicks.
                suggestionBox.close()
                searchControl.setTextQuietly("")
            }
        }
    }

    SearchSettingsCreator {
        id: settingsCreator
        searchType: searchControl.tabStatus ? searchControl.searchTypeOf(searchControl.catalog)
                                            : KestrovaConstants.InvalidSearchType
        language: searchControl.tabStatus ? searchControl.tabStatus.language : KestrovaConstants.InvalidLanguage
        searchFilter: selectBooksCheckBox.checked
        searchAreaOriginal: areaSwitcher.currentValue === "original"
        searchAreaTranslate: areaSwitcher.currentValue === "translate"
        originalChoise: inputField.originalChoise
        searchInBook: bookSearchCheckBox.checked && inputField.bookOpen ? searchControl.tabStatus.bookId : 0
        query: inputField.text
    }

    Component {
        id: historyComponent
        HistoryPopup {}
    }

    Column {
        id: column
        x: 15 * DPCalculate.dp
        y: 10 * DPCalculate.dp
        width: searchControl.width - 2 * x
        spacing: 8 * DPCalculate.dp

        SearchInputField {
            id: inputField
            objectName: "searchInputField"
            width: parent.width
            tabStatus: searchControl.tabStatus
            onSearchClicked: searchControl.searchFromField()
            onPreviousWordRequested: suggestionBox.previousWord()
            onNextWordRequested: suggestionBox.nextWord()
            onSuggestionsDismissRequested: suggestionBox.close()
        }

        Item {
            width: parent.width
            height: Math.max(optionsRow.height, historyButton.height)

            Row {
                id: optionsRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: inputField.controlsSpacing

                KsSwitcher {
                    id: catalogSwitcher
                    objectName: "catalogSwitcher"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: inputField.wbwMode
                    text: qsTr("Каталог")
                    text1: qsTr("Русский")
                    value1: KestrovaConstants.Russian
                    text2: qsTr("Английский")
                    value2: KestrovaConstants.English
                    currentValue: searchControl.tabStatus ? searchControl.tabStatus.catalogLanguage
                                                          : KestrovaConstants.InvalidLanguage
                    autoChecked: false
                    onClicked: (value) => searchControl.tabStatus.tabItem.selectSearchCatalog(
                                   KestrovaConstants.WordByWordCatalog, value, UrlCreator.WBWSearch)
                }

                KsSwitcher {
                    id: areaSwitcher
                    objectName: "areaSwitcher"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: inputField.wbwMode
                    text: qsTr("Область поиска")
                    text1: qsTr("Санскрит")
                    value1: "original"
                    text2: qsTr("Перевод")
                    value2: "translate"
                    currentValue: "original"
                }

                KsCheckBox {
                    id: selectBooksCheckBox
                    objectName: "selectBooksCheckBox"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !searchControl.favoritesCatalog
                             && (!bookSearchCheckBox.checked || !bookSearchCheckBox.visible)
                    text: searchControl.catalog === KestrovaConstants.GlossaryCatalog ? qsTr("Выбрать источники")
                                                                                       : qsTr("Выбрать книги")
                    onCheckedChanged: {
                        if (checked)
                            bookSearchCheckBox.checked = false
                    }
                }

                KsCheckBox {
                    id: bookSearchCheckBox
                    objectName: "bookSearchCheckBox"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: searchControl.bookSearchAvailable
                    text: qsTr("По книге")
                    onCheckedChanged: {
                        if (checked)
                            selectBooksCheckBox.checked = false
                    }
                }
            }

            HistoryButton {
                id: historyButton
                objectName: "historyButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: searchControl.showHistory()
            }
        }
    }

    Connections {
        target: inputField.textField
        function onTextChanged() {
            searchControl.textEdited()
        }
    }

    onFavoritesCatalogChanged: {
        if (favoritesCatalog)
            selectBooksCheckBox.checked = false
    }
    onBookSearchAvailableChanged: {
        if (!bookSearchAvailable)
            bookSearchCheckBox.checked = false
    }

    SuggestionBox {
        id: suggestionBox
        objectName: "suggestionBox"
        anchorItem: searchControl
        searchSettingsCreator: settingsCreator
        x: column.x + inputField.hintXSuggestionBox
        y: column.y + inputField.height
        width: inputField.width - inputField.hintXSuggestionBox
        maximumHeight: searchControl.parent ? searchControl.parent.height / 2 : 400 * DPCalculate.dp
        onWordSelected: (word) => {
            searchControl.replaceLastWord(word)
            searchControl.search()
        }
    }
}
