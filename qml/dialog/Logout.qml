import QtQuick
import Kestrova

// Asks before signing out. Favourites not yet synchronised stay on this device, and the user is told so.
QuestionDlg {
    id: dialog

    function unsyncedFavoritesMessage(): var {
        const syncManager = Kestrova.favoritesSyncMngr
        if (syncManager && syncManager.isNeedFavoritesSync())
            return qsTr("Несинхронизированное избранное останется на этом устройстве и синхронизируется при следующем входе в тот же аккаунт.")
        return ""
    }

    text: qsTr("Выйти из аккаунта? Скачанные книги и избранное сохранятся.")
    btnRejectText: qsTr("Отмена")
    btnAcceptText: qsTr("Выйти")

    onVisibleChanged: {
        if (visible)
            // Qt 6.4's tool does not type an untyped argument or a script value.
            message = unsyncedFavoritesMessage() // qmllint disable compiler
    }

    onAccepted: {
        console.debug("Logout clicked")
        Kestrova.logout()
    }
}
