import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The developer's window of debug mode. The application's helper exists only while a library is open,
// so every action asks for it first.
KestrovaWindow {
    id: window

    readonly property DebugHelper debugHelper: Kestrova.debugHelper
    // Each page's frame is titled with the text of its tab.
    readonly property string homeTitle: "Home"
    readonly property string booksTitle: qsTr("База книг")
    readonly property string favoritesTitle: qsTr("Избранное")

    title: qsTr("Окно для отладки")
    width: dpFloor(800)
    height: dpFloor(600)
    font.pixelSize: 14 * dp

    // Application-wide, so the script can be run again while the main window has the focus.
    Shortcut {
        sequence: "F2"
        context: Qt.ApplicationShortcut
        onActivated: {
            if (window.debugHelper)
                window.debugHelper.runDebugScript()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabBar
            Layout.fillWidth: true

            TabButton {
                text: window.homeTitle
            }
            TabButton {
                objectName: "booksTab"
                text: window.booksTitle
            }
            TabButton {
                objectName: "favoritesTab"
                text: window.favoritesTitle
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            GroupBox {
                title: window.homeTitle

                Label {
                    objectName: "scriptLabel"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: qsTr("Для запуска JS скрипта(%1) в текущей вкладке нажмите F2").arg(
                              window.debugHelper ? window.debugHelper.scriptPath : "")
                }
            }

            GroupBox {
                title: window.booksTitle

                ColumnLayout {
                    width: parent.width

                    RowLayout {
                        Button {
                            text: qsTr("Удалить все книги")
                            enabled: window.debugHelper !== null
                            onClicked: window.debugHelper.deleteAllBooks()
                        }
                        Button {
                            text: qsTr("Добавить книгу")
                            enabled: window.debugHelper !== null
                            onClicked: window.debugHelper.addBook()
                        }
                    }

                    RowLayout {
                        KsCheckBox {
                            id: archiveDirBox
                            objectName: "archiveDirBox"
                            text: qsTr("Папка для сохранения скачанных архивов книг:")
                            checked: Kestrova.settings.debugSaveBookArchivesDir !== ""
                            onToggled: {
                                if (!checked)
                                    archiveDirField.clear()
                            }
                        }
                        InputField {
                            id: archiveDirField
                            objectName: "archiveDirField"
                            Layout.preferredWidth: 350 * window.dp
                            enabled: archiveDirBox.checked
                            text: Kestrova.settings.debugSaveBookArchivesDir
                            onTextChanged: Kestrova.settings.debugSaveBookArchivesDir = text
                        }
                    }
                }
            }

            GroupBox {
                title: window.favoritesTitle

                KsCheckBox {
                    objectName: "autoSyncBox"
                    readonly property FavoritesSyncManager syncManager: Kestrova.favoritesSyncMngr
                    text: qsTr("Авто синхронизация")
                    enabled: syncManager !== null
                    checked: syncManager !== null && syncManager.enabled
                    onToggled: syncManager.enabled = checked
                }
            }
        }
    }
}
