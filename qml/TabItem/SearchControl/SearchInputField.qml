import QtQuick
import QtQuick.Controls
import Kestrova

// The query field of a tab: the match mode of a word-by-word search before the text, and after it the clear
// button, the steps through the hits of the tab's own search or of the search in the open book, and the
// search button.
Control {
    id: control

    property TabStatus tabStatus: null

    readonly property SearchResultsPointer searchResultsPointer: {
        var data = tabStatus ? tabStatus.searchDataStorage.searchData : null
        // The tools know the page's search data by its base class only; a book search's has the pointer.
        return data && data.searchResultsPointer ? data.searchResultsPointer : null // qmllint disable type compiler
    }
    readonly property OpenBookStatus openBookStatus: tabStatus && tabStatus.pageStatusType === UrlCreator.OpenBook
                                                     ? tabStatus.pageStatus as OpenBookStatus : null
    readonly property int originalChoise: {
        var mode = matchModes[matchModeBox.currentIndex]
        return mode ? mode.value : KestrovaConstants.ExactWord
    }
    readonly property bool bookOpen: !!openBookStatus && openBookStatus.isBookOpen
    readonly property bool hasFTSearchResults: !!tabStatus && tabStatus.searchDataStorage.hasSearchResults
    // Beside an open book the tab's page logic is the reader's, whose search in the book steps from hit to hit.
    readonly property OpenBookLogic readerLogic: tabStatus ? tabStatus.pageLogic as OpenBookLogic : null
    readonly property SearchInBookStatus inBookStatus: openBookStatus ? openBookStatus.searchInBookStatus : null
    readonly property bool searchInBook: !!inBookStatus
                                         && inBookStatus.status !== KestrovaConstants.InvalidSearchStatus
    readonly property bool searchNavigationVisible: bookOpen && !searchInBook && hasFTSearchResults
    readonly property bool searchNavigationInBookVisible: bookOpen && searchInBook
                                                          && inBookStatus.status === KestrovaConstants.SearchFinished
    readonly property bool wbwMode: !!tabStatus && tabStatus.catalog === KestrovaConstants.WordByWordCatalog
    readonly property real hintXSuggestionBox: wbwMode ? matchModeBox.width : 0
    readonly property real controlsSpacing: DPCalculate.dp * 15

    readonly property var matchModes: [
        { "text": qsTr("Точное слово"), "value": KestrovaConstants.ExactWord },
        { "text": qsTr("Полное совпадение"), "value": KestrovaConstants.Exact },
        { "text": qsTr("Содержит"), "value": KestrovaConstants.Contains },
        { "text": qsTr("Начинается с"), "value": KestrovaConstants.WordStartsWith }
    ]

    property alias text: textField.text
    property alias textField: textField

    signal searchClicked()
    signal cancelClicked()
    // Up and Down in the field move the highlight of the suggestions, which the field does not own.
    signal previousWordRequested()
    signal nextWordRequested()
    // The suggestions never take the focus from the field, so Escape reaches the field and not them.
    signal suggestionsDismissRequested()

    function setFocusToTextField() {
        textField.forceActiveFocus()
    }

    function goToPreviousHit() {
        if (searchNavigationVisible && previousHitButton.enabled)
            previousHitButton.clicked()
        else if (searchNavigationInBookVisible)
            readerLogic.searchInBook.goToPreviousBookSearchResult()
    }

    function goToNextHit() {
        if (searchNavigationVisible && nextHitButton.enabled)
            nextHitButton.clicked()
        else if (searchNavigationInBookVisible)
            readerLogic.searchInBook.goToNextBookSearchResult()
    }

    implicitHeight: Math.ceil(40 * DPCalculate.dp)
    padding: 0

    background: Rectangle {
        color: Constants.lightGray
        radius: 2 * DPCalculate.dp
        border.width: Math.round(DPCalculate.dp)
        border.color: textField.activeFocus ? Constants.colorActive : Constants.grayStroke
    }

    contentItem: Item {
        KsComboBox {
            id: matchModeBox
            objectName: "matchModeBox"
            height: parent.height
            width: control.wbwMode ? 175 * DPCalculate.dp : 0
            visible: control.wbwMode || width > 0
            clip: true
            model: control.matchModes
            Behavior on width { NumberAnimation { duration: 100 } }
        }

        InputField {
            id: textField
            objectName: "queryField"
            x: matchModeBox.visible ? matchModeBox.width : 0
            width: buttons.x - x
            height: parent.height
            placeholderText: control.wbwMode ? qsTr("Введите слово") : qsTr("Введите запрос")
            background: null

            onActiveFocusChanged: {
                if (activeFocus && !contextMenuClosing)
                    selectAll()
            }

            Keys.onUpPressed: control.previousWordRequested()
            Keys.onDownPressed: control.nextWordRequested()
            Keys.onReturnPressed: control.searchClicked()
            Keys.onEnterPressed: control.searchClicked()
            Keys.onEscapePressed: control.suggestionsDismissRequested()
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_F3) {
                    control.goToPreviousHit()
                    event.accepted = true
                } else if (event.key === Qt.Key_F4) {
                    control.goToNextHit()
                    event.accepted = true
                }
            }
        }

        Row {
            id: buttons
            x: parent.width - width - 10 * DPCalculate.dp
            height: parent.height
            spacing: 6 * DPCalculate.dp

            SVGButton {
                id: clearButton
                objectName: "clearButton"
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/controls/CloseDark.svg"
                sourceSize: Qt.size(12, 12)
                colorStatic: Constants.grayText
                Accessible.name: qsTranslate("MessagePopup", "Закрыть")
                opacity: textField.text.length > 0 ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 100 } }
                onClicked: {
                    textField.clear()
                    control.cancelClicked()
                }
            }

            // The kit's buttons are drawn for the dark bars; here they stand on the light field.
            Row {
                id: resultNavigation
                objectName: "resultNavigation"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.searchNavigationVisible
                spacing: 4 * DPCalculate.dp

                ReturnButton {
                    id: backToResultsButton
                    objectName: "backToResultsButton"
                    colorStatic: Constants.lightBlack
                    colorDisabled: Constants.grayStroke
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: control.hasFTSearchResults
                    onClicked: control.tabStatus.openUrl(control.tabStatus.searchDataStorage.getSearchUrl())
                }
                ArrowLeft {
                    id: previousHitButton
                    objectName: "previousHitButton"
                    colorStatic: Constants.lightBlack
                    colorDisabled: Constants.grayStroke
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!control.searchResultsPointer && control.searchResultsPointer.hasPrevious
                    onClicked: control.tabStatus.openUrl(
                                   control.searchResultsPointer.getPreviousUrl(control.tabStatus.id))
                }
                ArrowRight {
                    id: nextHitButton
                    objectName: "nextHitButton"
                    colorStatic: Constants.lightBlack
                    colorDisabled: Constants.grayStroke
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !!control.searchResultsPointer && control.searchResultsPointer.hasNext
                    onClicked: control.tabStatus.openUrl(
                                   control.searchResultsPointer.getNextUrl(control.tabStatus.id))
                }
            }

            Row {
                id: inBookNavigation
                objectName: "inBookNavigation"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.searchNavigationInBookVisible
                spacing: 4 * DPCalculate.dp

                ArrowLeft {
                    objectName: "previousInBookButton"
                    colorStatic: Constants.lightBlack
                    colorDisabled: Constants.grayStroke
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: control.readerLogic.searchInBook.goToPreviousBookSearchResult()
                }
                ArrowRight {
                    objectName: "nextInBookButton"
                    colorStatic: Constants.lightBlack
                    colorDisabled: Constants.grayStroke
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: control.readerLogic.searchInBook.goToNextBookSearchResult()
                }
                SVGButton {
                    objectName: "endInBookButton"
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/controls/CloseDark.svg"
                    sourceSize: Qt.size(12, 12)
                    colorStatic: Constants.lightBlack
                    Accessible.name: qsTranslate("MessagePopup", "Закрыть")
                    onClicked: control.readerLogic.searchInBook.endSearchInBook()
                }
            }

            SearchButton {
                objectName: "searchButton"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: control.searchClicked()
            }
        }
    }
}
