import QtQuick
import Kestrova

// The content view reveals the new-tab page itself, once the page has laid out its text.
PageLogic {
    status: NewTabStatus {}
}
