import QtQuick
import QtQuick.Layouts
import Kestrova

// The bar under the page: the book's information, the same book in another language, its other editions, the
// section, chapter and verse steppers of the open book, the colour mode and the zoom. It has work to do only
// beside an open book or glossary results.
Rectangle {
    id: control

    // The tab: its page's type, language and path, newUrlCreator and, beside an open book, the book's page state
    // with its numbers and steps.
    required property TabStatus tabStatus
    readonly property OpenBookStatus openBookStatus: tabStatus.pageStatusType === UrlCreator.OpenBook
                                                     ? tabStatus.pageStatus as OpenBookStatus : null
    readonly property bool isBookOpen: openBookStatus ? openBookStatus.isBookOpen : false
    readonly property int anotherBookLanguage: openBookStatus ? openBookStatus.anotherBookLanguage
                                                              : KestrovaConstants.InvalidLanguage
    readonly property int archiBookCount: openBookStatus ? openBookStatus.archiBookCount : 0
    readonly property real zoomFactor: Kestrova.settings.zoomFactor
    // Whether the tab item shows the two panels; their buttons show it.
    property bool bookInfoVisible: false
    property bool linkedBooksVisible: false
    // The open book is being switched to another language.
    property bool languageSwitching: false
    // The button of the other language, for a mark of the switch laid over the tab.
    readonly property AnyLangBookButton languageButton: anotherLanguageButton

    signal bookInfoRequested()
    signal linkedBooksRequested()
    // The tab opens the address, or shows its page at the zoom factor.
    signal openRequested(url address)
    signal zoomRequested(real zoomFactor)

    enabled: isBookOpen || tabStatus.pageStatusType === UrlCreator.GlossarySearch
    color: Constants.blackText

    // The book's address in the other language keeps the section, so the reader stays where it was.
    function openAnotherLanguage() {
        if (!openBookStatus)
            return
        const language = anotherBookLanguage
        const creator = tabStatus.newUrlCreator()
        creator.queryType = UrlCreator.OpenBook
        creator.language = tabStatus.pageLanguage
        creator.catalogTab = openBookStatus.bookOfCatalog
        creator.itemPath = tabStatus.itemPath
        if (creator.findBookWithDifferentLanguage(language))
            openRequested(creator.url)
        else
            Kestrova.showError(qsTr("Книга не найдена"))
        creator.destroy()
    }

    // Tenths added one by one must not drift away from round percentages.
    function stepZoom(step) {
        zoomRequested(Math.round((zoomFactor + step) * 100) / 100)
    }

    function numbersOf(level): var {
        if (!openBookStatus)
            return []
        switch (level) {
        case "section":
            return openBookStatus.getSectionNumbers()
        case "chapter":
            return openBookStatus.getChapterNumbers()
        case "poem":
            return openBookStatus.getPoemNumbers()
        }
        return []
    }

    function openNumbers(level: string, stepper: SectionSelection, buttonCenter: point) {
        const numbers = numbersOf(level)
        if (!numbers || numbers.length === 0)
            return
        numbersPopup.level = level
        numbersPopup.numbers = numbers
        numbersPopup.currentNumber = stepper.currentSection
        numbersPopup.buttonCenter = mapFromItem(stepper, buttonCenter.x, buttonCenter.y)
        numbersPopup.open()
    }

    function goToNumber(level, number) {
        if (!openBookStatus)
            return
        switch (level) {
        case "section":
            openBookStatus.goToSection(number)
            break
        case "chapter":
            openBookStatus.goToChapter(number)
            break
        case "poem":
            openBookStatus.goToPoem(number)
            break
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Math.floor(12 * DPCalculate.dp)
        anchors.rightMargin: Math.floor(12 * DPCalculate.dp)
        spacing: Math.floor(20 * DPCalculate.dp)

        InfoButton {
            objectName: "bookInfoButton"
            visible: control.isBookOpen
            checked: control.bookInfoVisible
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            onClicked: control.bookInfoRequested()
        }

        AnyLangBookButton {
            id: anotherLanguageButton
            objectName: "anotherLanguageButton"
            busy: control.languageSwitching
            visible: control.anotherBookLanguage !== KestrovaConstants.InvalidLanguage
            text: visible ? Constants.convertLanguageToString(control.anotherBookLanguage).substring(0, 3) : ""
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            onClicked: control.openAnotherLanguage()
        }

        LinkedBooksButton {
            objectName: "linkedBooksButton"
            visible: control.archiBookCount > 0 && control.openBookStatus !== null
                     && control.openBookStatus.numberCodePoem !== 0
            text: String(control.archiBookCount)
            checked: control.linkedBooksVisible
            Layout.minimumWidth: implicitWidth
            Layout.alignment: Qt.AlignVCenter
            onClicked: control.linkedBooksRequested()
        }

        SectionSelection {
            id: sectionStepper
            objectName: "sectionStepper"
            // A narrow bar takes its room from the steppers, which give up their gaps and then their labels.
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: fixedWidth
            name: qsTr("Раздел")
            currentSection: control.openBookStatus ? control.openBookStatus.numberCodeSection : 0
            hasPreviousSection: control.openBookStatus ? control.openBookStatus.hasPreviouesSection !== 0 : false
            hasNextSection: control.openBookStatus ? control.openBookStatus.hasNextSection !== 0 : false
            Layout.alignment: Qt.AlignVCenter
            onPreviousClicked: control.openBookStatus.goToPreviousSection()
            onNextClicked: control.openBookStatus.goToNextSection()
            onPopupRequest: function(buttonCenter) { control.openNumbers("section", sectionStepper, buttonCenter) }
        }

        SectionSelection {
            id: chapterStepper
            objectName: "chapterStepper"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: fixedWidth
            name: qsTr("Глава")
            currentSection: control.openBookStatus ? control.openBookStatus.numberCodeChapter : 0
            hasPreviousSection: control.openBookStatus ? control.openBookStatus.hasPreviouesChapter !== 0 : false
            hasNextSection: control.openBookStatus ? control.openBookStatus.hasNextChapter !== 0 : false
            Layout.alignment: Qt.AlignVCenter
            onPreviousClicked: control.openBookStatus.goToPreviousChapter()
            onNextClicked: control.openBookStatus.goToNextChapter()
            onPopupRequest: function(buttonCenter) { control.openNumbers("chapter", chapterStepper, buttonCenter) }
        }

        SectionSelection {
            id: poemStepper
            objectName: "poemStepper"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: fixedWidth
            name: qsTr("Стих")
            includeChapterHeader: true
            currentSection: control.openBookStatus ? control.openBookStatus.numberCodePoem : 0
            hasPreviousSection: control.openBookStatus ? control.openBookStatus.hasPreviouesPoem !== 0 : false
            hasNextSection: control.openBookStatus ? control.openBookStatus.hasNextPoem !== 0 : false
            Layout.alignment: Qt.AlignVCenter
            onPreviousClicked: control.openBookStatus.goToPreviousPoem()
            onNextClicked: control.openBookStatus.goToNextPoem()
            onPopupRequest: function(buttonCenter) { control.openNumbers("poem", poemStepper, buttonCenter) }
        }

        Item {
            Layout.fillWidth: true
        }

        ColorModeControl {
            id: colorModeControl
            objectName: "colorModeControl"
            visible: Kestrova.curTabBookMode
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
        }

        ScaleControl {
            id: scaleControl
            objectName: "scaleControl"
            scale: control.zoomFactor
            Layout.alignment: Qt.AlignVCenter
            Layout.minimumWidth: implicitWidth
            onMinusClicked: control.stepZoom(-0.1)
            onPlusClicked: control.stepZoom(0.1)
        }
    }

    SectionNumbersPopup {
        id: numbersPopup
        objectName: "numbersPopup"

        property string level
        property point buttonCenter

        anchorItem: control
        width: 0.35 * scaleControl.width
        rowHeight: 1.5 * scaleControl.height
        x: buttonCenter.x - 0.3 * width
        y: -height
        onNumberChosen: function(number) { control.goToNumber(level, number) }
    }
}
