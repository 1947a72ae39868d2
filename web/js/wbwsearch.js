// Word-by-word results page. Hits are hidden and shown by element id (showElements, hideElements); the
// separators between the hits of a body and the visibility of bodies and items are derived again after.

var c_wbwSeparator = ",\u00A0"; // ",&nbsp;" as the page builder writes it

// Whether the element's markup ends with the separator: its last node is a text ending with it.
function wbwEndsWithSeparator(element) {
    const last = element.lastChild;
    return Boolean(last) && last.nodeType === Node.TEXT_NODE && last.data.endsWith(c_wbwSeparator);
}

function wbwAppendSeparator(element) {
    if (!wbwEndsWithSeparator(element))
        element.appendChild(document.createTextNode(c_wbwSeparator));
}

function wbwRemoveSeparator(element) {
    if (!wbwEndsWithSeparator(element))
        return;
    const last = element.lastChild;
    last.data = last.data.substring(0, last.data.length - c_wbwSeparator.length);
    if (last.data.length === 0)
        element.removeChild(last);
}

function wbwSearchProcessHiddenElements() {
    const content = getContentElement();
    if (!content)
        return;
    for (const item of content.children) {
        const bodies = item.getElementsByClassName("wbw-search-item-body");
        let anyBodyVisible = false;
        for (const body of bodies) {
            let lastVisible = null;
            // The hits are the body's spans with a result id; the translation before them is library text whose
            // own markup is no hit.
            const children = body.querySelectorAll(":scope > span[id]");
            for (let i = 0; i < children.length; ++i) {
                const child = children[i];
                if (child.classList.contains("hide"))
                    continue;
                lastVisible = child;
                if (i !== children.length - 1)
                    wbwAppendSeparator(child);
            }
            if (lastVisible)
                wbwRemoveSeparator(lastVisible);
            body.classList.toggle("hide", !lastVisible);
            anyBodyVisible = anyBodyVisible || Boolean(lastVisible);
        }
        if (bodies.length > 0)
            item.classList.toggle("hide", !anyBodyVisible);
    }
}
