import QtQuick
import Kestrova

// Runs the page scripts of one document one at a time, in the order they were asked for. A script's callback
// runs only in the document it was queued in: `drop` ends the queue with its document, and an answer that
// comes later for it changes nothing (the engine may even never answer for a page that is gone).
QtObject {
    id: scriptQueue

    // The view the scripts run in.
    required property PageView webView
    // The scripts asked for and not answered yet, the running one included.
    // Qt 6.4's tool does not type a value held in a var property.
    readonly property int count: d.entries.length // qmllint disable compiler
    // A script runs and its answer is awaited.
    readonly property bool busy: d.running
    // Goes up with every document the queue is ended for.
    readonly property int generation: d.generation

    // {source, callback, generation}, the running one first; replaced, never changed in place, so that
    // bindings see it change.
    component QueueState: QtObject {
        property var entries: []
        property bool running: false
        property int generation: 0
    }
    readonly property QueueState d: QueueState {}

    // callback(result), when given, runs with the script's answer.
    function run(script, callback) {
        d.entries = d.entries.concat([{ "source": script, "callback": callback, "generation": d.generation }])
        runNext()
    }

    // Runs at once, beside the queue: a read of the page that must not wait behind queued insertions. Its answer,
    // too, counts only in the document it was asked in.
    function runAtOnce(script, callback) {
        if (!webView)
            return
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const generation = d.generation // qmllint disable compiler
        webView.runJavaScript(script, function(result) {
            if (generation === d.generation && typeof callback === "function")
                callback(result)
        })
    }

    // The queue belongs to one document: scripts queued for a document that is gone would act on the next one,
    // and the script still running there is no longer waited for.
    function drop() {
        ++d.generation
        d.entries = []
        d.running = false
    }

    function runNext() {
        // Qt 6.4's tool does not type a value held in a var property.
        if (d.running || d.entries.length === 0 || !webView) // qmllint disable compiler
            return
        const entry = d.entries[0]
        d.running = true
        webView.runJavaScript(entry.source, function(result) {
            if (entry.generation !== d.generation)
                return
            d.entries = d.entries.slice(1)
            d.running = false
            if (entry.callback)
                entry.callback(result)
            runNext()
        })
    }
}
