import QtQuick
import QtQuick.Layouts
import Kestrova

// What the catalogue column shows while the tab shows search results: the counts of the search and the result
// page's own tree, which stays its page logic's (the logic makes and destroys it) and is only placed here.
// The return button leaves the results until the tab shows results anew.
ColumnLayout {
    id: resultsView

    property TabStatus tabStatus: null

    // The logic of any other page has no tree.
    readonly property SearchLogic searchLogic: tabStatus ? tabStatus.pageLogic as SearchLogic : null
    readonly property Item resultsTree: searchLogic && searchLogic.searchResultsTree ? searchLogic.searchResultsTree
                                                                                    : null
    readonly property SearchPageStatus resultsPage: resultsTree ? searchLogic.status as SearchPageStatus : null
    readonly property int pageType: tabStatus ? tabStatus.pageType : UrlCreator.InvalidQuery
    readonly property bool resultPageType: pageType === UrlCreator.FTSearch || pageType === UrlCreator.WBWSearch
                                           || pageType === UrlCreator.GlossarySearch
    // Only full-text and word-by-word pages are written again from kept results.
    readonly property bool resultsPageRestored: {
        var fullText = resultsPage as FTSearchPageStatus
        if (fullText)
            return fullText.resultsPageRestored
        var wordByWord = resultsPage as WBWSearchPageStatus
        return !!wordByWord && wordByWord.resultsPageRestored
    }
    // Set by the return button, until the tab shows results anew.
    property bool resultsLeft: false
    readonly property bool resultMode: resultPageType && resultsTree !== null && !resultsLeft
                                       && (!tabStatus.urlHasFragment || resultsPageRestored)
    readonly property bool searching: !!resultsPage && resultsPage.status === KestrovaConstants.Searching
    readonly property bool searchFinished: !!resultsPage && resultsPage.status === KestrovaConstants.SearchFinished
    // The counts run up while the search is going, and stand still once it is over.
    property real shownTotalFreq: resultsPage ? resultsPage.totalFreq : 0
    property real shownBooksFound: resultsPage ? resultsPage.numberBooksFound : 0
    // The tree shown in the results area.
    property Item placedTree: null

    spacing: 0
    visible: resultMode

    Behavior on shownTotalFreq {
        enabled: resultsView.searching
        NumberAnimation { duration: 100 }
    }
    Behavior on shownBooksFound {
        enabled: resultsView.searching
        NumberAnimation { duration: 100 }
    }

    function placeResultsTree() {
        const tree = resultMode ? resultsTree : null
        if (placedTree === tree)
            return
        if (placedTree)
            unplace(placedTree)
        placedTree = tree
        if (!tree)
            return
        tree.parent = resultsArea
        tree.anchors.fill = resultsArea
        tree.visible = Qt.binding(function() { return resultsView.searchFinished })
    }

    function unplace(tree: Item) {
        tree.visible = false
        tree.anchors.fill = undefined
        tree.parent = null
    }

    onResultModeChanged: placeResultsTree()
    onResultsTreeChanged: placeResultsTree()
    // The tree outlives the panel when its page logic does; it must not keep pointing into a panel gone.
    Component.onDestruction: {
        if (placedTree)
            unplace(placedTree)
    }
    onResultsPageRestoredChanged: {
        if (resultsPageRestored)
            resultsLeft = false
    }

    Connections {
        target: resultsView.tabStatus
        function onUrlChanged() { resultsView.resultsLeft = false }
    }

    Connections {
        target: resultsView.resultsPage
        function onStatusChanged() {
            if (resultsView.resultsPage.status === KestrovaConstants.Searching)
                resultsView.resultsLeft = false
        }
    }

    RowLayout {
        objectName: "resultsHeader"
        Layout.fillWidth: true
        Layout.topMargin: Math.ceil(14 * DPCalculate.dp)
        Layout.bottomMargin: Math.ceil(10 * DPCalculate.dp)
        Layout.leftMargin: Math.ceil(16 * DPCalculate.dp)
        Layout.rightMargin: Math.ceil(16 * DPCalculate.dp)
        spacing: Math.ceil(16 * DPCalculate.dp)

        Text {
            objectName: "totalFreqLabel"
            textFormat: Text.PlainText
            text: (resultsView.pageType === UrlCreator.GlossarySearch ? qsTr("Источников:") : qsTr("Найдено:"))
                  + " " + Math.round(resultsView.shownTotalFreq)
            color: Constants.white
            font.pixelSize: Math.ceil(16 * DPCalculate.dp)
            font.bold: true
        }

        Text {
            objectName: "booksFoundLabel"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTr("Книг:") + " " + Math.round(resultsView.shownBooksFound)
            elide: Text.ElideRight
            color: Constants.white
            font.pixelSize: Math.ceil(16 * DPCalculate.dp)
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
            anchors.topMargin: Math.ceil(8 * DPCalculate.dp)
        }
    }

    KsSimpleTextButton {
        objectName: "returnButton"
        Layout.topMargin: Math.ceil(8 * DPCalculate.dp)
        Layout.bottomMargin: Math.ceil(8 * DPCalculate.dp)
        Layout.leftMargin: Math.ceil(16 * DPCalculate.dp)
        text: !!Kestrova.settings && Kestrova.settings.advancedSearch ? qsTr("Выбрать область поиска в каталоге")
                                                                     : qsTr("Вернуться к каталогу")
        onClicked: resultsView.resultsLeft = true
    }
}
