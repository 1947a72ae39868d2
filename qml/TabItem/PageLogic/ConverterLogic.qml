import QtQuick
import Kestrova 1.0
import ".."

// The page builder writes the converter page whole; the page converts through the tab's channel as the user types.
PageLogic {
    status: ConverterPageStatus {}

    onPageLoaded: runScript("showPageDelay(100)")
}
