import QtQuick
import Kestrova

// The page builder writes the converter page whole; the page converts through the tab's channel as the user types.
PageLogic {
    status: ConverterPageStatus {}

    onPageLoaded: runScript("showPageDelay(100)")
}
