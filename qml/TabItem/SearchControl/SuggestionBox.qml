// The rows are made only by this file's own views, so they are bound to this file and reach its ids as written.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kestrova

// Under the query field: on the left the index words that complete the word being typed, on the right how
// often each word of the query occurs in what the query finds. Words come from the index and the query
// from the user, so both are shown as plain text.
KsPopup {
    id: box

    required property SearchSettingsCreator searchSettingsCreator
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property var currentWord: list.currentIndex >= 0 && list.currentIndex < words.length // qmllint disable compiler
                                       ? words[list.currentIndex] : null
    // The most the owner lets the box grow to.
    property real maximumHeight: 400 * dp

    readonly property var words: internal.words
    readonly property var counts: internal.counts
    readonly property real rowHeight: Math.ceil(rowMetrics.height + 2 * 5 * dp)
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property real listHeight: Math.min(words.length, 9.6) * rowHeight // qmllint disable compiler
    readonly property real countsHeight: occurrences.active ? busy.height + 10 * dp
                                                            // Qt 6.4's tool does not type a value held in a var property.
                                                            : counts.terms.length * rowHeight // qmllint disable compiler
    readonly property bool hasContent: words.length > 0 || occurrences.active || counts.terms.length > 0 // qmllint disable compiler

    signal wordSelected(string word)

    function nextWord() {
        // Qt 6.4's tool does not type a value held in a var property.
        if (words.length === 0) // qmllint disable compiler
            return
        list.currentIndex = (list.currentIndex + 1) % words.length
    }

    function previousWord() {
        // Qt 6.4's tool does not type a value held in a var property.
        if (words.length === 0) // qmllint disable compiler
            return
        list.currentIndex = list.currentIndex <= 0 ? words.length - 1 : list.currentIndex - 1
    }

    function resetCurrentWord() {
        list.currentIndex = -1
    }

    function setPrefix(prefix) {
        autocomplet.setPrefix(prefix)
    }

    modal: false
    padding: 0
    height: Math.min(maximumHeight, Math.max(listHeight, countsHeight) + 2 * Math.round(dp))

    background: Rectangle {
        visible: box.hasContent
        color: Constants.lightGray
        border.width: Math.round(box.dp)
        border.color: Constants.grayStroke
    }

    onVisibleChanged: {
        if (visible)
            return
        autocomplet.reset()
        occurrences.reset()
        resetCurrentWord()
    }

    QtObject {
        id: internal
        property var words: []
        property var counts: ({ "terms": [], "totalFreq": 0 })
    }

    FontMetrics {
        id: rowMetrics
        font.pixelSize: 16 * box.dp
    }

    AutocompletHelper {
        id: autocomplet
        searchSettingsCreator: box.searchSettingsCreator
        onFinished: {
            list.currentIndex = -1
            var results = getResults()
            internal.words = results ? results : []
            list.currentIndex = -1
        }
    }

    NumberOccurrencesHelper {
        id: occurrences
        searchSettingsCreator: box.searchSettingsCreator
        onFinished: {
            internal.counts = { "terms": [], "totalFreq": 0 }
            var result = getResult()
            // Qt 6.4's tool does not type an untyped argument or a script value.
            if (result && result.terms && result.terms.length > 0) // qmllint disable compiler
                internal.counts = { "terms": result.terms, "totalFreq": result.totalFreq }
        }
    }

    contentItem: Item {
        // Clicks between the rows must not reach the page under the box.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => { wheel.accepted = true }
        }

        ListView {
            id: list
            objectName: "suggestionList"
            width: parent.width / 2
            height: parent.height
            clip: true
            currentIndex: -1
            model: box.words
            boundsBehavior: Flickable.StopAtBounds
            highlightFollowsCurrentItem: true
            ScrollBar.vertical: ScrollBar {
                // Qt 6.4's tool does not type a value held in a var property.
                policy: box.words.length > 9 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded // qmllint disable compiler
            }

            delegate: Rectangle {
                id: row
                required property int index
                required property var modelData
                width: ListView.view.width
                height: box.rowHeight
                color: ListView.isCurrentItem ? Constants.grayStroke : "transparent"

                Text {
                    objectName: "suggestion"
                    anchors.fill: parent
                    leftPadding: 12 * box.dp
                    rightPadding: 12 * box.dp
                    topPadding: 5 * box.dp
                    bottomPadding: 5 * box.dp
                    text: String(row.modelData)
                    textFormat: Text.PlainText
                    font.pixelSize: 16 * box.dp
                    color: Constants.lightBlack
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }

                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: list.currentIndex = row.index
                    onClicked: box.wordSelected(String(row.modelData))
                }
            }
        }

        Item {
            id: countsArea
            objectName: "countsArea"
            x: parent.width / 2
            width: parent.width / 2
            height: parent.height
            clip: true

            readonly property real labelMaxWidth: width * 3 / 4
            // Qt 6.4's tool does not type a value held in a var property.
            readonly property var terms: box.counts.terms // qmllint disable compiler
            readonly property real barX: {
                var widest = 0
                for (var i = 0; i < labels.count; ++i) {
                    var label = labels.itemAt(i)
                    if (label)
                        widest = Math.max(widest, label.width)
                }
                return 12 * box.dp + widest + 12 * box.dp
            }

            LoaderGray {
                id: busy
                objectName: "countsBusy"
                x: 12 * box.dp
                y: 5 * box.dp
                width: 24 * box.dp
                height: 24 * box.dp
                visible: occurrences.active
            }

            Repeater {
                id: labels
                model: occurrences.active ? [] : countsArea.terms

                Row {
                    id: label
                    objectName: "countLabel"
                    required property int index
                    required property var modelData
                    x: 12 * box.dp
                    y: index * box.rowHeight
                    height: box.rowHeight

                    Text {
                        id: termText
                        objectName: "countTerm"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth,
                                        countsArea.labelMaxWidth - separatorText.implicitWidth - freqText.implicitWidth)
                        // Qt 6.4's tool does not type a delegate's model data.
                        text: String(label.modelData.term) // qmllint disable compiler
                        textFormat: Text.PlainText
                        font.pixelSize: 16 * box.dp
                        font.family: "PT Sans"
                        color: Constants.lightBlack
                        elide: Text.ElideMiddle
                    }
                    Text {
                        id: separatorText
                        anchors.verticalCenter: parent.verticalCenter
                        text: " - "
                        textFormat: Text.PlainText
                        font: termText.font
                        color: Constants.lightBlack
                    }
                    Text {
                        id: freqText
                        objectName: "countFreq"
                        anchors.verticalCenter: parent.verticalCenter
                        // Qt 6.4's tool does not type a delegate's model data.
                        text: String(label.modelData.freq) // qmllint disable compiler
                        textFormat: Text.PlainText
                        font: termText.font
                        color: Constants.darkGold
                    }
                }
            }

            // Several words: a line from each word to one bar, and beside the bar how often they occur close
            // together.
            Repeater {
                // Qt 6.4's tool does not type a value held in a var property.
                model: !occurrences.active && countsArea.terms.length >= 2 ? labels.count : 0 // qmllint disable compiler

                Rectangle {
                    required property int index
                    readonly property Item label: labels.itemAt(index)
                    x: label ? label.x + label.width + 4 * box.dp : 0
                    y: label ? label.y + label.height / 2 : 0
                    width: Math.max(0, countsArea.barX - x)
                    height: Math.max(1, Math.round(box.dp))
                    color: Constants.grayText
                }
            }

            Rectangle {
                id: bar
                readonly property Item first: labels.count > 0 ? labels.itemAt(0) : null
                readonly property Item last: labels.count > 0 ? labels.itemAt(labels.count - 1) : null
                // Qt 6.4's tool does not type a value held in a var property.
                visible: !occurrences.active && countsArea.terms.length >= 2 && !!first && !!last // qmllint disable compiler
                x: countsArea.barX
                y: first ? first.y + first.height / 2 : 0
                width: Math.max(1, Math.round(box.dp))
                height: first && last ? last.y + last.height / 2 - (first.y + first.height / 2) + width : 0
                color: Constants.grayText
            }

            Text {
                objectName: "countTotal"
                visible: bar.visible
                x: bar.x + 8 * box.dp
                y: bar.y + bar.height / 2 - height / 2
                // Qt 6.4's tool does not type a value held in a var property.
                text: String(box.counts.totalFreq) // qmllint disable compiler
                textFormat: Text.PlainText
                font.pixelSize: 16 * box.dp
                font.family: "PT Sans"
                color: Constants.darkGold
            }
        }
    }
}
