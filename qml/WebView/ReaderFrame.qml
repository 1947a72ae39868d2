import QtQuick
import QtWebEngine
import Kestrova

// The reader frame of a page view. While an open book is switched to another language, a picture of the page
// lies over the view and takes every click, wheel turn and key, so that the reader never sees the translation
// half laid out. Every call carries the switch's generation; whatever arrives for a generation that is no
// longer current is dropped.
Item {
    id: frame

    // The view the picture is taken of and whose page is asked.
    required property WebEngineView engineView
    // The address the page view was asked to show: only the page at the switch's target answers.
    property url pageUrl
    // The page view's host: it tells whether a picture of the view shows nothing the engine drew.
    required property KestrovaWebViewHost host
    // How long a picture of one colour is taken again, waiting for the engine to draw the page, in milliseconds;
    // past it the picture is laid as it is, since a page can be of one colour where it is scrolled to.
    property int drawTimeout: 1000

    // The page opened under the frame shows its section, or could not.
    signal pageReady(int generation)
    signal pageFailed(int generation, string message)

    objectName: "readerFrame"
    visible: false
    Keys.onPressed: (event) => { event.accepted = true }
    Keys.onReleased: (event) => { event.accepted = true }

    // callback(captured): the picture of the page is over the view; target is the address about to be opened.
    function capture(generation, target, callback) {
        frame.release(reader.generation, false)
        reader.generation = generation
        reader.target = target
        const answer = function(captured) {
            if (typeof callback === "function")
                callback(captured)
        }
        if (!reader.window || !engineView.visible || engineView.width <= 0 || engineView.height <= 0) {
            // Qt 6.4's tool does not follow the let or const of a block.
            answer(false) // qmllint disable compiler
            return
        }
        // Over the view from now on, even while its picture is still being taken: the page gets no more input.
        frame.visible = true
        frame.focus = true
        reader.takePicture(generation, Date.now() + frame.drawTimeout, 1, answer)
    }

    // callback(presented): true once the window has presented a frame drawn after this call, false when the
    // window cannot present one.
    function waitForSceneFrame(generation, callback) {
        if (generation !== reader.generation)
            return
        if (!reader.armGate(false, generation, callback) && typeof callback === "function")
            // Qt 6.4's tool cannot call a function held in a value.
            callback(false) // qmllint disable compiler
    }

    // Asks the page whether it shows the section (an empty code: whatever it shows) once its fonts are in and
    // two of its frames have gone by; answers with pageReady or pageFailed.
    function waitForPage(generation, sectionCode) {
        if (generation !== reader.generation || String(frame.pageUrl) !== String(reader.target))
            return
        reader.stopProbe()
        const code = sectionCode === undefined || sectionCode === null ? "" : String(sectionCode)
        // The page may move the section while its fonts load after the first seek, so the seek is made again.
        // The answer is left in the page and fetched from there: a script's promise does not come back.
        const script = "(function(generation, code) {\n"
                + "    try {\n"
                + "        var answer = function(type) {\n"
                + "            window.kestrovaReaderFrame = { type: type, generation: generation, url: location.href };\n"
                + "        };\n"
                + "        window.kestrovaReaderFrame = null;\n"
                + "        Promise.resolve(document.fonts ? document.fonts.ready : undefined).then(function() {\n"
                + "            if (code !== \"\" && scrollToSection(code) === false)\n"
                + "                throw new Error(\"Target section is unavailable\");\n"
                + "            return new Promise(function(resolve) {\n"
                + "                requestAnimationFrame(function() { requestAnimationFrame(resolve); });\n"
                + "            });\n"
                + "        }).then(function() { answer(\"readerFrameReady\"); },\n"
                + "                function() { answer(\"readerFrameFailed\"); });\n"
                + "        return true;\n"
                + "    } catch (error) {\n"
                + "        return { error: String(error) };\n"
                + "    }\n"
                + "})(" + Number(generation) + ", " + JSON.stringify(code) + ")"
        engineView.runJavaScript(script, function(result) {
            if (reader.generation !== generation)
                return
            if (result !== true) {
                const message = result && result.error ? String(result.error) : "The reader probe did not run"
                frame.pageFailed(generation, message)
                return
            }
            reader.probeGeneration = generation
        })
    }

    // Takes the picture away, at once or, with afterSceneFrame, once the window has presented the page under it
    // (at once when the window cannot present).
    function release(generation, afterSceneFrame) {
        if (generation !== reader.generation)
            return
        if (afterSceneFrame === true && reader.armGate(true, generation, null))
            return
        reader.sceneGate = null
        reader.releaseGate = null
        reader.stopProbe()
        reader.pictureRetry = null
        retryTimer.stop()
        frame.visible = false
        if (frame.focus)
            engineView.focus = true
        pictureImage.source = ""
        reader.picture = null
        reader.generation = 0
        reader.target = ""
        if (generation !== 0)
            console.info("Reader transition generation=" + generation + " phase=released")
    }

    QtObject {
        id: reader
        property int generation: 0
        property url target
        // The grab the picture shows; its image lives as long as it does.
        property var picture: null
        // {generation, callback, animated}: an action waiting for the next presented frame.
        property var sceneGate: null
        property var releaseGate: null
        // The generation whose page answer is being fetched; 0 when none.
        property int probeGeneration: 0
        property bool probeAsked: false
        readonly property QtObject window: frame.Window.window
        // {generation, deadline, attempt, answer}: a picture to be taken again once the engine may have drawn
        // the view.
        property var pictureRetry: null

        // A view the engine has not drawn since it was shown (one page process for all tabs may drop a
        // hidden view's frame) is grabbed as one colour: such a picture would lay a blank page over the
        // view and the tab, so it is taken again until the engine has drawn, within the deadline.
        function takePicture(forGeneration, deadline, attempt, answer) {
            pictureRetry = null
            const started = frame.engineView.grabToImage(function(result) {
                if (generation !== forGeneration)
                    return
                const blank = frame.host.pictureBlank(result.image)
                if (blank && Date.now() < deadline) {
                    pictureRetry = { "generation": forGeneration, "deadline": deadline, "attempt": attempt + 1,
                                     "answer": answer }
                    retryTimer.restart()
                    return
                }
                picture = result
                pictureImage.source = result.url
                const captured = pictureImage.status === Image.Ready
                console.info("Reader transition generation=" + forGeneration + " phase=captured ready="
                             + (captured ? 1 : 0) + " width=" + Math.round(frame.width) + " height="
                             + Math.round(frame.height) + " attempts=" + attempt + (blank ? " blank=1" : ""))
                answer(captured)
            })
            if (!started)
                // Qt 6.4's tool cannot call a function held in a value.
                answer(false) // qmllint disable compiler
        }

        function retryPicture() {
            const retry = pictureRetry
            pictureRetry = null
            // Qt 6.4's tool does not type a value held in a var property.
            if (retry && retry.generation === generation) // qmllint disable compiler
                takePicture(retry.generation, retry.deadline, retry.attempt, retry.answer)
        }

        // A frame drawn after the gate was armed must have been presented: the frame is only known to be a
        // later one once the scene has animated after the arming.
        function armGate(release, forGeneration, callback): bool {
            const shown = frame.Window.window
            if (!shown || !shown.visible || shown.visibility === Window.Hidden
                    || shown.visibility === Window.Minimized || shown.width <= 0 || shown.height <= 0)
                return false
            const gate = { "generation": forGeneration, "callback": callback, "animated": false }
            if (release)
                releaseGate = gate
            else
                sceneGate = gate
            shown.update()
            return true
        }

        function sceneAnimated() {
            if (sceneGate)
                // Qt 6.4's tool does not type a value held in a var property.
                sceneGate.animated = true // qmllint disable compiler
            if (releaseGate)
                releaseGate.animated = true
        }

        function framePresented() {
            const scene = sceneGate
            // Qt 6.4's tool does not type a value held in a var property.
            if (scene && scene.animated) { // qmllint disable compiler
                sceneGate = null
                if (scene.generation === generation) {
                    console.info("Reader transition generation=" + scene.generation + " phase=capture-presented")
                    if (typeof scene.callback === "function")
                        scene.callback(true)
                }
            }
            const gate = releaseGate
            if (gate && gate.animated) {
                releaseGate = null
                frame.release(gate.generation, false)
            }
        }

        function stopProbe() {
            probeGeneration = 0
            probeAsked = false
        }

        // Only the answer of this generation's page, at the address the switch went to, counts.
        function sameAddress(address): bool {
            return String(Qt.resolvedUrl(String(address))) === String(target)
                    && String(frame.pageUrl) === String(target)
        }

        function fetchAnswer() {
            if (probeGeneration === 0 || probeAsked)
                return
            // Qt 6.4's tool does not follow a variable a nested function shares.
            const asked = probeGeneration // qmllint disable compiler
            probeAsked = true
            frame.engineView.runJavaScript("window.kestrovaReaderFrame || null", function(answer) {
                if (probeGeneration !== asked)
                    return
                probeAsked = false
                if (!answer || Number(answer.generation) !== asked || asked !== generation
                        || !sameAddress(answer.url))
                    return
                if (answer.type === "readerFrameReady") {
                    stopProbe()
                    frame.pageReady(asked)
                } else if (answer.type === "readerFrameFailed") {
                    stopProbe()
                    frame.pageFailed(asked, "Target section is unavailable")
                }
            })
        }

        onWindowChanged: {
            if (generation === 0)
                return
            var lost = generation
            frame.release(lost, false)
            frame.pageFailed(lost, "Reader window changed")
        }
    }

    Connections {
        target: reader.sceneGate || reader.releaseGate ? reader.window : null
        function onAfterAnimating() {
            reader.sceneAnimated()
        }
        function onFrameSwapped() {
            reader.framePresented()
        }
    }

    // Page answers are fetched until one comes; the page posts nothing by itself.
    Timer {
        interval: 16
        repeat: true
        running: reader.probeGeneration !== 0
        onTriggered: reader.fetchAnswer()
    }

    Timer {
        id: retryTimer
        interval: 16
        repeat: false
        onTriggered: reader.retryPicture()
    }

    Image {
        id: pictureImage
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
