import QtCore
import QtQuick
import Kestrova

// The first step of an import: says what is asked for, then lets the user choose the exchange file. The dialog
// is accepted only once a file has been chosen; the file is then in fileUrl.
QuestionDlg {
    id: dialog

    property url fileUrl
    readonly property alias fileDialog: fileDialog

    title: qsTr("Импорт избранного")
    text: qsTr("Импорт избранного")
    message: qsTr("Для импорта \"избранного\" другого пользователя выберите переданный вам файл")
    btnAcceptText: qsTr("Выбрать файл")
    btnRejectText: qsTr("Отмена")
    acceptHandler: function() { fileDialog.open() }

    KsFileDialog {
        id: fileDialog
        objectName: "fileDialog"
        title: qsTr("Выберите файл")
        fileMode: KsFileDialog.OpenFile
        // Where the export proposes its files; a folder gone to later is kept while the dialog is.
        currentFolder: StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
        nameFilters: [qsTr("Kestrova избранное (*.kbm)")]
        onAccepted: {
            dialog.fileUrl = selectedFile
            dialog.accept()
        }
    }
}
