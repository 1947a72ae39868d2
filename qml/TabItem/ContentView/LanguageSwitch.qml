import QtQuick
import Kestrova

// The switch of the open book to another language. The page's picture is laid over the view, the whole tab's
// over the tab, a frame is presented with them, and only then is the view sent to the translation; the
// pictures go once the translation shows its section and the catalogue its path. Every step is tied to the
// switch's generation, so a step of a switch that has ended does nothing.
Item {
    id: languageSwitch

    required property Item tabItem
    required property TabStatus tabStatus
    // Only a view that can lay a picture of its page over itself can hide the translation while it is laid
    // out; null when the tab's view cannot.
    required property KestrovaWebView webView
    required property BookCatalog catalog
    // The page shown is a failure, not a book.
    property bool pageFailed: false
    // How long a switch may take before it is given up, in milliseconds.
    property int timeout: 15000

    readonly property int generation: d.generation
    readonly property bool active: d.active
    // The view was sent to the target.
    readonly property bool started: d.started
    readonly property url target: d.target
    // The picture of the whole tab laid over it during a switch; null when none.
    readonly property Item picture: d.picture

    // The switch was given up; the view is stopped by whoever shows the failure.
    signal failed()
    // Another page was asked for while the switch ran.
    signal cancelled()

    component SwitchState: QtObject {
        property int generation: 0
        property bool active: false
        property bool started: false
        property url target
        // Which of the page and the catalogue are ready.
        property bool readerReady: false
        property bool catalogReady: false
        property Item picture: null
        // Where the keys went before the switch; they go there again when the picture goes.
        property Item focusBefore: null
    }
    readonly property SwitchState d: SwitchState {}

    // The same book in another language, from a book the tab shows whole and still.
    function possible(address): bool {
        if (!webView || webView.loading || !webView.visible || pageFailed || !tabStatus
                || tabStatus.pageType !== UrlCreator.OpenBook)
            return false
        const status = tabStatus.pageStatus as OpenBookStatus
        if (!status || status.type !== UrlCreator.OpenBook || !status.isBookOpen)
            return false
        const creator = tabStatus.newUrlCreator()
        const sameBook = creator.fromUrl(address) && creator.queryType === UrlCreator.OpenBook
                && creator.getBookId() === tabStatus.bookId && creator.language !== tabStatus.pageLanguage
        creator.destroy()
        return sameBook
    }

    function current(forGeneration): bool {
        return d.active && forGeneration === d.generation
    }

    function start(address) {
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const generation = ++d.generation // qmllint disable compiler
        d.target = address
        d.readerReady = false
        d.catalogReady = false
        d.started = false
        d.active = true
        d.focusBefore = languageSwitch.Window.activeFocusItem
        watchdog.interval = timeout
        watchdog.restart()
        console.info("Reader transition generation=" + generation + " phase=started")
        webView.captureReaderFrame(generation, address, function(captured) {
            if (!current(generation))
                return
            if (!captured) {
                fail(generation, "the page's picture was not taken")
                return
            }
            if (catalog)
                catalog.beginTransition(generation)
            captureTabPicture(generation, function(shown) {
                if (!current(generation))
                    return
                if (!shown) {
                    fail(generation, "the tab's picture was not taken")
                    return
                }
                webView.waitForSceneFrame(generation, function(presented) {
                    if (!current(generation))
                        return
                    if (!presented) {
                        fail(generation, "the window presents no frame")
                        return
                    }
                    d.started = true
                    webView.url = address
                })
            })
        })
    }

    function captureTabPicture(generation, callback) {
        if (!tabItem) {
            // Qt 6.4's tool cannot call a function held in a value.
            callback(false) // qmllint disable compiler
            return
        }
        const started = tabItem.grabToImage(function(result) {
            if (!current(generation))
                return
            releaseTabPicture(false)
            const picture = tabPictureComponent.createObject(tabItem, { "grab": result })
            if (!picture) {
                callback(false)
                return
            }
            picture.source = result.url
            d.picture = picture
            if (picture.status !== Image.Ready) {
                callback(false)
                return
            }
            picture.forceActiveFocus()
            callback(true)
        })
        if (!started)
            callback(false)
    }

    function releaseTabPicture(restoreFocus) {
        const picture = d.picture
        d.picture = null
        if (!picture)
            return
        const hadFocus = picture.activeFocus
        picture.visible = false
        picture.destroy()
        if (restoreFocus && hadFocus && d.focusBefore)
            d.focusBefore.forceActiveFocus()
    }

    function end(generation) {
        watchdog.stop()
        d.active = false
        d.started = false
        if (catalog)
            catalog.releaseTransition(generation)
        releaseTabPicture(true)
        d.focusBefore = null
    }

    // The reader logic has laid out the translation at its section: the catalogue shows the new path (not in
    // reading mode, where it is hidden) and the page confirms the section is drawn.
    function sectionReady(generation, success) {
        if (!current(generation) || !d.started)
            return
        if (!success) {
            fail(generation, "the reader did not reach the section")
            return
        }
        if (!catalog || tabStatus.bookMode) {
            d.catalogReady = true
        } else {
            catalog.prepareTransition(generation, function(ready) {
                if (!current(generation))
                    return
                if (!ready) {
                    fail(generation, "the catalogue cannot show the book")
                    return
                }
                d.catalogReady = true
                finish(generation)
            })
        }
        webView.waitForReaderFrame(generation, tabStatus.sectionCode)
    }

    function finish(generation) {
        if (!current(generation) || !d.readerReady || !d.catalogReady)
            return
        end(generation)
        // The page's picture stays until the window has presented the translation under it.
        webView.releaseReaderFrame(generation, true)
        console.info("Reader transition generation=" + generation + " phase=finished")
    }

    function fail(generation, reason) {
        if (!current(generation))
            return
        console.info("Reader transition generation=" + generation + " phase=failed: " + reason)
        end(generation)
        if (webView)
            webView.releaseReaderFrame(generation, false)
        failed()
    }

    // Another page was asked for: the switch ends without a word, and the pictures go at once.
    function cancel() {
        if (!d.active)
            return
        const generation = d.generation
        console.info("Reader transition generation=" + generation + " phase=cancelled")
        end(generation)
        if (!webView)
            return
        webView.releaseReaderFrame(generation, false)
        cancelled()
    }

    Connections {
        target: languageSwitch.webView
        function onReaderFrameReady(generation) {
            if (!languageSwitch.current(generation))
                return
            languageSwitch.d.readerReady = true
            languageSwitch.finish(generation)
        }
        function onReaderFrameFailed(generation, message) {
            languageSwitch.fail(generation, message)
        }
    }

    Timer {
        id: watchdog
        repeat: false
        onTriggered: languageSwitch.fail(languageSwitch.d.generation, "timed out")
    }

    // The whole tab as it was, over the tab: catalogue, search bar, page, panels and view bar stay still while
    // the translation is laid out under it, and no click, wheel turn or key reaches them.
    Component {
        id: tabPictureComponent
        Item {
            objectName: "languageTransitionPicture"
            property var grab: null
            property alias source: tabImage.source
            readonly property int status: tabImage.status
            anchors.fill: parent
            z: 1000
            Keys.onPressed: (event) => { event.accepted = true }
            Keys.onReleased: (event) => { event.accepted = true }

            Image {
                id: tabImage
                anchors.fill: parent
                cache: false
                smooth: false
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
                onWheel: (wheel) => { wheel.accepted = true }
            }
        }
    }
}
