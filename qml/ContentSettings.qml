import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The layers of a book's text the reader shows. The boxes keep the user's choice for the whole run, while
// the settings hold it only in book mode: every other page shows all layers.
RowLayout {
    id: root

    spacing: 0

    function applyToSettings() {
        const bookMode = Kestrova.curTabBookMode
        const settings = Kestrova.settings
        settings.showSanskrit = !bookMode || sanskritBox.checked
        settings.showDiacritic = !bookMode || diacriticBox.checked
        settings.showWordByWord = !bookMode || wordByWordBox.checked
        settings.showTranslate = !bookMode || translateBox.checked
        settings.showComment = !bookMode || commentBox.checked
    }

    Connections {
        target: Kestrova
        function onCurTabBookModeChanged() {
            root.applyToSettings()
        }
    }

    Item {
        implicitWidth: 20 * DPCalculate.dp
    }

    Label {
        Layout.minimumWidth: 0
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
        text: qsTr("Показывать:")
        font.pixelSize: 16 * DPCalculate.dp
        color: Constants.lightGray
        elide: Text.ElideRight
    }

    Item {
        Layout.fillWidth: true
        Layout.maximumWidth: 20 * DPCalculate.dp
    }

    KsCheckBox {
        id: sanskritBox
        objectName: "showSanskrit"
        text: qsTr("Санскрит")
        checked: true
        onCheckedChanged: Kestrova.settings.showSanskrit = checked
    }

    Item {
        Layout.fillWidth: true
        Layout.maximumWidth: 20 * DPCalculate.dp
    }

    KsCheckBox {
        id: diacriticBox
        objectName: "showDiacritic"
        text: qsTr("Диакритика")
        checked: true
        onCheckedChanged: Kestrova.settings.showDiacritic = checked
    }

    Item {
        Layout.fillWidth: true
        Layout.maximumWidth: 20 * DPCalculate.dp
    }

    KsCheckBox {
        id: wordByWordBox
        objectName: "showWordByWord"
        text: qsTr("Пословный перевод")
        checked: true
        onCheckedChanged: Kestrova.settings.showWordByWord = checked
    }

    Item {
        Layout.fillWidth: true
        Layout.maximumWidth: 20 * DPCalculate.dp
    }

    KsCheckBox {
        id: translateBox
        objectName: "showTranslate"
        text: qsTr("Перевод")
        checked: true
        onCheckedChanged: Kestrova.settings.showTranslate = checked
    }

    Item {
        Layout.fillWidth: true
        Layout.maximumWidth: 20 * DPCalculate.dp
    }

    KsCheckBox {
        id: commentBox
        objectName: "showComment"
        text: qsTr("Комментарий")
        checked: true
        onCheckedChanged: Kestrova.settings.showComment = checked
    }

    Item {
        Layout.fillWidth: true
    }
}
