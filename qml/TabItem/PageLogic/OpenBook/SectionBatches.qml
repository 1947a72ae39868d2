import QtQuick
import Kestrova

// The batches of sections that fill an emptied reader frame: after every load, and after a jump to a section
// the page does not hold. Each batch is one page script, so that the page is never presented half filled.
QtObject {
    id: batches

    // The logic whose tab runs the scripts, and the book the sections come from.
    required property PageLogic pageLogic
    required property OpenBookStatus book
    // Each way, at most this many sections and about this much HTML.
    readonly property int countLimit: 30
    readonly property int lengthLimit: 2500

    function isSection(section) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return section !== undefined && section !== null && section.html !== undefined // qmllint disable compiler
    }

    // Sections after the book's position and, unless forwardOnly, before it, added to script; then
    // postInsertionScript, which positions the page and must hold. callback(success) once the page has told
    // the range it holds, unless isCurrent() says the answer has come too late.
    // The section HTML comes escaped for a double-quoted script string.
    function fill(forwardOnly, script, callback, postInsertionScript, isCurrent) {
        let needUpdate = false
        let taken = 0
        let start = script.length
        while (taken < countLimit && script.length - start < lengthLimit) {
            var section = book.getNextSection()
            if (!isSection(section))
                break
            // Qt 6.4's tool does not type an untyped argument or a script value.
            script += "appendSection(\"" + section.html + "\");\n" // qmllint disable compiler
            needUpdate = needUpdate || Boolean(section.needUpdateFavoriteButtonsPosition)
            ++taken
        }
        if (!forwardOnly) {
            taken = 0
            start = script.length
            while (taken < countLimit && script.length - start < lengthLimit) {
                const section = book.getPreviousSection()
                if (!isSection(section))
                    break
                script += "prependSection(\"" + section.html + "\");\n"
                needUpdate = needUpdate || Boolean(section.needUpdateFavoriteButtonsPosition)
                ++taken
            }
        }
        if (needUpdate) {
            console.log("addSectionsInView: needUpdateFavoriteButtonsPosition=true")
            script += "updateFavoriteButtonsPositionDelay();\n"
        }
        // Positioning in the same page task as the insertion: the page is never presented in between.
        if (postInsertionScript)
            script += "\nif (!(" + postInsertionScript + ")) throw new Error('Section positioning failed');\n"
        script += "getSectionsRange();"
        pageLogic.runScript(script, function(range) {
            if (typeof isCurrent === "function" && !isCurrent())
                return
            if (!range || range.start === undefined || range.start === null || range.end === undefined
                    || range.end === null) {
                if (typeof callback === "function")
                    callback(false)
                return
            }
            batches.book.setStartPartIndex(Number(range.start))
            batches.book.setLastPartIndex(Number(range.end))
            if (typeof callback === "function")
                callback(true)
        })
    }
}
