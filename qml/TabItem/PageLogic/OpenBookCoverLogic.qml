import QtQuick
import Kestrova

// The page builder writes this page whole; it shows itself once its layout has settled.
PageLogic {
    status: OpenBookCoverStatus {}

    onPageLoaded: runScript("showPageDelay(100)")
}
