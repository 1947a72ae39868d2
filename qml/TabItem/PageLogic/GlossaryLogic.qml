import QtQuick
import Kestrova

// The page builder writes this page whole; it shows itself once its layout has settled.
PageLogic {
    status: GlossaryPageStatus {}

    onPageLoaded: runScript("showPageDelay(100)")
}
