// The rows reach the dialog through its id.
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Kestrova

// The program's file dialog for choosing a file to save to or to open: a window of its own, in the program's
// colours, with the files of one folder, a name field and a button that says what will happen. Enter accepts
// the name typed; a name may also be a whole path, or name a folder to go to. The chosen file is selectedFile,
// a local file address, when accepted() is emitted.
// Qt 6.4's own QML file dialog draws inside the window that opens it (here a small question box), in colours the
// program's dark palette makes unreadable, says "Open" when saving and ignores Enter; the desktop's native
// dialog is not there on every system the program runs on.
KsDialog {
    id: dialog

    enum FileMode { OpenFile, SaveFile }

    property int fileMode: KsFileDialog.OpenFile
    // Texts such as "Books (*.kbm *.txt)": the patterns in the brackets choose the files shown.
    property var nameFilters: []
    // Added to a name typed without a suffix of its own when saving.
    property string defaultSuffix
    property url currentFolder
    property url selectedFile
    readonly property bool saving: fileMode === KsFileDialog.SaveFile
    property string acceptLabel: saving ? qsTr("Сохранить") : qsTr("Открыть")

    readonly property string currentPath: localFiles.localPath(currentFolder)

    function patterns() {
        const globs = []
        // Qt 6.4's tool does not follow a for-of loop.
        for (var filter of dialog.nameFilters) { // qmllint disable compiler
            var inBrackets = /\(([^)]*)\)/.exec(String(filter))
            for (var glob of (inBrackets ? inBrackets[1] : String(filter)).split(" ")) {
                if (glob !== "")
                    globs.push(glob)
            }
        }
        return globs.length > 0 ? globs : ["*"]
    }

    function goToFolder(path) {
        problem.text = ""
        currentFolder = localFiles.fileUrl(path)
        fileList.currentIndex = -1
    }

    function goUp() {
        const parent = localFiles.parentFolder(currentPath)
        if (parent !== "")
            goToFolder(parent)
    }

    // A row chosen in the list: a folder is entered, a file taken as the name.
    function openRow(index, andAccept) {
        if (!folderModel || index < 0 || index >= folderModel.count)
            return
        const path = localFiles.localPath(folderModel.get(index, "fileUrl"))
        if (folderModel.get(index, "fileIsDir")) {
            goToFolder(path)
            return
        }
        nameField.text = folderModel.get(index, "fileName")
        if (andAccept)
            acceptName()
    }

    // The name field's text, taken as a reader means it: a folder is gone into; a file is chosen when it can be
    // (when opening, only a file that is there).
    function acceptName() {
        var typed = nameField.text.trim()
        if (typed === "")
            return
        var path = localFiles.resolve(currentPath, typed)
        if (localFiles.isFolder(path)) {
            nameField.text = ""
            goToFolder(path)
            return
        }
        if (saving) {
            if (dialog.defaultSuffix !== "" && localFiles.suffix(path) === "")
                path += "." + dialog.defaultSuffix
            if (localFiles.isFolder(path) || !localFiles.isFolder(localFiles.parentFolder(path))) {
                problem.text = qsTr("Нельзя сохранить в \"%1\"").arg(path)
                return
            }
        } else if (!localFiles.isFile(path)) {
            problem.text = qsTr("Файл \"%1\" не найден").arg(path)
            return
        }
        selectedFile = localFiles.fileUrl(path)
        accept()
    }

    title: saving ? qsTr("Сохранить файл") : qsTr("Открыть файл")
    color: Constants.lightBlack
    width: Math.floor(760 * dp)
    height: Math.floor(540 * dp)
    minimumWidth: Math.floor(520 * dp)
    minimumHeight: Math.floor(380 * dp)

    onVisibleChanged: {
        if (!visible)
            return
        problem.text = ""
        // The folder set, else that of the proposed file, else the home folder; when saving, the proposed file's
        // name is offered.
        var proposed = localFiles.localPath(selectedFile)
        if (proposed !== "" && localFiles.isFolder(localFiles.parentFolder(proposed))
                && localFiles.localPath(currentFolder) === "")
            currentFolder = localFiles.fileUrl(localFiles.parentFolder(proposed))
        if (!localFiles.isFolder(currentPath))
            currentFolder = localFiles.fileUrl(localFiles.homePath())
        nameField.text = saving && proposed !== "" ? localFiles.fileName(proposed) : ""
        listFolder()
        fileList.currentIndex = -1
        nameField.forceActiveFocus()
        // The proposed name is selected, so that typing replaces it.
        nameField.selectAll()
    }

    LocalFiles {
        id: localFiles
    }

    // As in the desktop's file dialogs: the folder's path, ready to be typed over.
    Shortcut {
        sequence: "Ctrl+L"
        onActivated: {
            folderField.forceActiveFocus()
            folderField.selectAll()
        }
    }

    // A folder's files are listed by a model of its own, made with its folder: a listing model whose folder
    // changes can still deliver the files of the folder it listed before (the one it starts with is the
    // program's working folder), and they would show under the new folder's path.
    property FolderListModel folderModel: null

    function listFolder() {
        const previous = folderModel
        folderModel = folderModelComponent.createObject(dialog, {
            folder: currentFolder,
            nameFilters: patterns()
        }) as FolderListModel
        if (previous)
            previous.destroy()
    }

    onCurrentFolderChanged: {
        if (visible)
            listFolder()
    }
    onCurrentPathChanged: folderField.text = currentPath

    Component {
        id: folderModelComponent

        FolderListModel {
            showDirsFirst: true
            showDotAndDotDot: false
            sortCaseSensitive: false
        }
    }

    FocusScope {
        id: content
        objectName: "content"

        readonly property real padding: Math.floor(24 * dialog.dp)

        anchors.fill: parent
        focus: true

        Keys.onEscapePressed: dialog.reject()

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: content.padding
            spacing: Math.floor(12 * dialog.dp)

            Label {
                objectName: "titleLabel"
                Layout.fillWidth: true
                text: dialog.title
                color: Constants.lightGray
                font.bold: true
                font.pixelSize: Math.floor(20 * dialog.dp)
                elide: Text.ElideRight
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Math.floor(10 * dialog.dp)

                GrayBlankButton {
                    objectName: "upButton"
                    text: qsTr("Вверх")
                    horizontalPadding: Math.floor(14 * dialog.dp)
                    enabled: localFiles.parentFolder(dialog.currentPath) !== ""
                    onClicked: dialog.goUp()
                }

                InputField {
                    id: folderField
                    objectName: "folderField"
                    dp: dialog.dp
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Папка")
                    Component.onCompleted: text = dialog.currentPath
                    onAccepted: {
                        var path = localFiles.resolve(dialog.currentPath, text.trim())
                        if (localFiles.isFolder(path))
                            dialog.goToFolder(path)
                        else
                            problem.text = qsTr("Папка \"%1\" не найдена").arg(path)
                    }
                    Keys.onEscapePressed: dialog.reject()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Constants.lightGray
                radius: 2 * dialog.dp
                border.width: Math.round(dialog.dp)
                border.color: Constants.grayStroke

                ListView {
                    id: fileList
                    objectName: "fileList"

                    readonly property real sizeWidth: Math.floor(90 * dialog.dp)
                    readonly property real dateWidth: Math.floor(140 * dialog.dp)

                    anchors.fill: parent
                    anchors.margins: Math.round(dialog.dp)
                    clip: true
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.folderModel
                    activeFocusOnTab: true
                    ScrollBar.vertical: ScrollBar {}

                    Keys.onReturnPressed: dialog.openRow(currentIndex, true)
                    Keys.onEnterPressed: dialog.openRow(currentIndex, true)
                    Keys.onEscapePressed: dialog.reject()
                    Keys.onPressed: function(event) {
                        if (event.key === Qt.Key_Backspace) {
                            dialog.goUp()
                            event.accepted = true
                        }
                    }

                    delegate: ItemDelegate {
                        id: row

                        required property int index
                        required property string fileName
                        required property url fileUrl
                        required property bool fileIsDir
                        required property double fileSize
                        required property date fileModified

                        width: ListView.view.width
                        height: Math.floor(34 * dialog.dp)
                        highlighted: ListView.isCurrentItem
                        focusPolicy: Qt.NoFocus
                        Accessible.name: row.fileName

                        background: Rectangle {
                            color: row.highlighted ? Constants.lightGold
                                                   : row.hovered ? Constants.grayStroke : "transparent"
                        }

                        contentItem: RowLayout {
                            spacing: Math.floor(12 * dialog.dp)

                            Label {
                                Layout.fillWidth: true
                                text: row.fileIsDir ? row.fileName + "/" : row.fileName
                                color: Constants.blackText
                                font.pixelSize: Math.floor(15 * dialog.dp)
                                font.bold: row.fileIsDir
                                elide: Text.ElideMiddle
                            }
                            Label {
                                Layout.preferredWidth: fileList.sizeWidth
                                text: row.fileIsDir ? "" : localFiles.sizeText(row.fileSize)
                                color: Constants.lightBlack
                                font.pixelSize: Math.floor(14 * dialog.dp)
                                horizontalAlignment: Text.AlignRight
                            }
                            Label {
                                Layout.preferredWidth: fileList.dateWidth
                                text: Qt.formatDateTime(row.fileModified, "dd.MM.yyyy hh:mm")
                                color: Constants.lightBlack
                                font.pixelSize: Math.floor(14 * dialog.dp)
                            }
                        }

                        onClicked: {
                            fileList.currentIndex = row.index
                            if (!row.fileIsDir)
                                nameField.text = row.fileName
                        }
                        onDoubleClicked: dialog.openRow(row.index, true)
                    }
                }

                Label {
                    anchors.centerIn: parent
                    visible: fileList.count === 0
                    text: qsTr("Здесь нет подходящих файлов")
                    color: Constants.lightBlack
                    font.pixelSize: Math.floor(15 * dialog.dp)
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: Math.floor(12 * dialog.dp)
                rowSpacing: Math.floor(8 * dialog.dp)

                Label {
                    text: qsTr("Имя файла:")
                    color: Constants.lightGray
                    font.pixelSize: Math.floor(15 * dialog.dp)
                }
                InputField {
                    id: nameField
                    objectName: "fileNameTextField"
                    dp: dialog.dp
                    Layout.fillWidth: true
                    Accessible.name: qsTr("Имя файла")
                    onTextEdited: problem.text = ""
                    onAccepted: dialog.acceptName()
                    Keys.onEscapePressed: dialog.reject()
                }

                Label {
                    text: qsTr("Тип файла:")
                    color: Constants.lightGray
                    font.pixelSize: Math.floor(15 * dialog.dp)
                }
                Label {
                    objectName: "filterLabel"
                    Layout.fillWidth: true
                    text: dialog.nameFilters.join(", ")
                    color: Constants.lightGray
                    font.pixelSize: Math.floor(15 * dialog.dp)
                    elide: Text.ElideRight
                }
            }

            Label {
                id: problem
                objectName: "problemLabel"
                Layout.fillWidth: true
                visible: text !== ""
                color: Constants.orange
                font.pixelSize: Math.floor(14 * dialog.dp)
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Math.floor(12 * dialog.dp)

                GrayBlankButton {
                    objectName: "fileRejectButton"
                    text: qsTr("Отмена")
                    onClicked: dialog.reject()
                }

                DarkGoldButton {
                    objectName: "fileAcceptButton"
                    text: dialog.acceptLabel
                    enabled: nameField.text.trim() !== ""
                    onClicked: dialog.acceptName()
                }
            }
        }
    }
}
