import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The second step of an import: the folder the favourites of the loaded file go into. The file is read before
// the dialog is shown, so a file that cannot be imported never gets this far.
KsDialog {
    id: dialog

    readonly property alias importer: importer
    readonly property alias catalogTree: tree

    // Whether the file could be read; the dialog is to be shown only then.
    function init(fileUrl): var {
        if (!importer.loadFavorites(fileUrl)) {
            console.warn("loadFavorites failed")
            return false
        }
        tree.init()
        return true
    }

    function importFavorites() {
        tree.commitEdit()
        const folderUuid = tree.getSelectedFolderUuid()
        if (folderUuid === tree.notSelectedFolder) {
            Kestrova.showInformation(qsTr("Не выбрана папка для избранного!"))
            return
        }
        // "import" is a reserved word of the script language, usable only as a quoted member name.
        if (importer["import"](folderUuid))
            accept()
    }

    title: qsTr("Импорт избранного")
    width: Math.floor(480 * dp)
    height: Math.floor(520 * dp)
    minimumWidth: Math.floor(400 * dp)
    minimumHeight: Math.floor(400 * dp)

    onVisibleChanged: {
        if (visible)
            content.forceActiveFocus()
    }

    FavoritesImporter {
        id: importer
    }

    FocusScope {
        id: content
        objectName: "content"

        readonly property real padding: Math.floor(30 * dialog.dp)

        anchors.fill: parent
        focus: true

        Keys.onEscapePressed: dialog.reject()

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: content.padding
            spacing: Math.floor(16 * dialog.dp)

            Label {
                objectName: "headline"
                Layout.fillWidth: true
                text: qsTr("Выберите папку для импорта")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.bold: true
                font.pixelSize: Math.floor(20 * dialog.dp)
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: "transparent"
                border.width: Math.round(dialog.dp)
                border.color: Constants.darkGray
                radius: 2 * dialog.dp

                FavoritesCatalogTree {
                    id: tree
                    objectName: "favoritesCatalogTree"
                    anchors.fill: parent
                    anchors.margins: Math.round(dialog.dp)
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: Math.floor(12 * dialog.dp)

                GrayBlankButton {
                    objectName: "rejectButton"
                    text: qsTr("Отмена")
                    onClicked: dialog.reject()
                }

                DarkGoldButton {
                    objectName: "importButton"
                    text: qsTr("Импорт")
                    onClicked: dialog.importFavorites()
                }
            }
        }
    }
}
