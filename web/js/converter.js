// Transliteration converter page: the conversion itself runs in the program.

function converterElement(id) {
    const element = document.getElementById(id);
    if (!element)
        console.error("converter: element(" + id + ") not found");
    return element;
}

function converterConvert() {
    const source = converterElement("textSource");
    const sourceKind = converterElement("comboBoxSource");
    const targetKind = converterElement("comboBoxTarget");
    const useM = converterElement("checkBoxUseM");
    if (!source || !sourceKind || !targetKind || !useM)
        return;
    // The values as they are now: a call that waits for the channel converts what the reader had typed.
    const text = source.value;
    const from = sourceKind.value;
    const to = targetKind.value;
    const withM = useM.checked === true;
    withTabWebChannel(function (channel) {
        channel.convertText(text, from, to, withM, function (result) {
            const target = converterElement("textResult");
            if (target)
                target.value = result;
        });
    });
}

// The link is never followed, whether the channel is there yet or not.
function converterInsertFromClipboard() {
    const source = converterElement("textSource");
    if (source) {
        withTabWebChannel(function (channel) {
            source.value = channel.clipboardText;
            converterConvert();
        });
    }
    return false;
}

function converterCopyText() {
    const result = converterElement("textResult");
    if (!result)
        return;
    const text = result.value;
    withTabWebChannel(function (channel) {
        channel.clipboardText = text;
    });
}

// --- the lists ---------------------------------------------------------------------------------------------
// The engine draws a list's choices in a window of its own, placed by the room on the screen rather than in the
// program's window: near the bottom of the window it opens below it, past the window's edge, and is cut off. The
// lists of this page open their choices inside the page instead: below the list when they fit there, otherwise
// on the side with more room (above, near the bottom), and never past the visible part of the page; choices that
// fit on neither side scroll. The list element itself keeps the choice, its keys and its change event.

var g_converterOpenList = null;

// The factor from the engine's element boxes to the page's own pixels: with a zoom on the body, an older engine
// measures boxes in the zoomed pixels already, a newer one in the window's.
function converterBoxScale() {
    const body = document.body;
    const zoom = parseFloat(body.style.zoom) || 1;
    if (zoom === 1)
        return { zoom: 1, scale: 1 };
    const measured = body.getBoundingClientRect().width / parseFloat(getComputedStyle(body).width);
    return { zoom: zoom, scale: Math.abs(measured - zoom) < Math.abs(measured - 1) ? 1 / zoom : 1 };
}

function converterCloseList(keepFocus) {
    const open = g_converterOpenList;
    if (!open)
        return;
    g_converterOpenList = null;
    open.element.remove();
    if (keepFocus)
        open.select.focus();
}

function converterChoose(select, index) {
    converterCloseList(true);
    if (index < 0 || index === select.selectedIndex)
        return;
    select.selectedIndex = index;
    select.dispatchEvent(new Event("input", { bubbles: true }));
    select.dispatchEvent(new Event("change", { bubbles: true }));
}

function converterMarkChoice(open, index) {
    const rows = open.element.children;
    if (index < 0 || index >= rows.length)
        return;
    for (let i = 0; i < rows.length; ++i)
        rows[i].classList.toggle("converter-list-current", i === index);
    open.current = index;
    rows[index].scrollIntoView({ block: "nearest" });
}

function converterOpenList(select) {
    converterCloseList(false);
    const page = document.getElementById("page") || document.body;
    const list = document.createElement("div");
    list.className = "converter-list";
    list.setAttribute("role", "listbox");
    for (let i = 0; i < select.options.length; ++i) {
        const row = document.createElement("div");
        row.className = "converter-list-option";
        row.setAttribute("role", "option");
        row.textContent = select.options[i].text;
        row.dataset.index = String(i);
        row.addEventListener("mousedown", function (event) {
            event.preventDefault();
        });
        row.addEventListener("click", function (event) {
            event.preventDefault();
            converterChoose(select, i);
        });
        list.appendChild(row);
    }
    page.appendChild(list);
    const open = { select: select, element: list, current: -1 };
    g_converterOpenList = open;

    // Placed in the page's own pixels, inside the visible part of the page.
    const boxes = converterBoxScale();
    const box = select.getBoundingClientRect();
    const top = box.top * boxes.scale;
    const bottom = box.bottom * boxes.scale;
    const left = box.left * boxes.scale;
    const viewHeight = window.innerHeight / boxes.zoom;
    const viewWidth = document.documentElement.clientWidth / boxes.zoom;
    const margin = 4;
    const natural = list.offsetHeight;
    const below = viewHeight - bottom - margin;
    const above = top - margin;
    const width = Math.min(Math.max(box.width * boxes.scale, list.offsetWidth), viewWidth - 2 * margin);
    let height = natural;
    let y = bottom;
    if (natural > below) {
        if (above > below) {
            height = Math.min(natural, above);
            y = top - height;
        } else {
            height = Math.max(below, 0);
        }
    }
    list.style.width = width + "px";
    list.style.height = height + "px";
    list.style.left = Math.max(margin, Math.min(left, viewWidth - margin - width)) + "px";
    list.style.top = y + "px";
    converterMarkChoice(open, select.selectedIndex);
}

function converterListKey(select, event) {
    const open = g_converterOpenList && g_converterOpenList.select === select ? g_converterOpenList : null;
    if (!open) {
        // The keys that would open the engine's own window open the page's list.
        if (event.key === " " || event.key === "Enter" || event.key === "F4"
                || (event.altKey && (event.key === "ArrowDown" || event.key === "ArrowUp"))) {
            event.preventDefault();
            converterOpenList(select);
        }
        return;
    }
    const count = select.options.length;
    switch (event.key) {
    case "ArrowDown":
        converterMarkChoice(open, Math.min(open.current + 1, count - 1));
        break;
    case "ArrowUp":
        converterMarkChoice(open, Math.max(open.current - 1, 0));
        break;
    case "Home":
    case "PageUp":
        converterMarkChoice(open, 0);
        break;
    case "End":
    case "PageDown":
        converterMarkChoice(open, count - 1);
        break;
    case "Enter":
    case " ":
        converterChoose(select, open.current);
        break;
    case "Escape":
        converterCloseList(true);
        break;
    case "Tab":
        converterCloseList(false);
        return;
    default:
        return;
    }
    event.preventDefault();
}

function converterPrepareLists() {
    const selects = document.querySelectorAll("select.converter-combobox");
    for (let i = 0; i < selects.length; ++i) {
        const select = selects[i];
        select.addEventListener("mousedown", function (event) {
            if (event.button !== 0)
                return;
            event.preventDefault();
            select.focus();
            if (g_converterOpenList && g_converterOpenList.select === select)
                converterCloseList(true);
            else
                converterOpenList(select);
        });
        select.addEventListener("keydown", function (event) {
            converterListKey(select, event);
        });
        select.addEventListener("blur", function () {
            if (g_converterOpenList && g_converterOpenList.select === select)
                converterCloseList(false);
        });
    }
    // A press anywhere else, a scroll or a new size closes an open list, as the engine's own would close.
    document.addEventListener("mousedown", function (event) {
        if (g_converterOpenList && !g_converterOpenList.element.contains(event.target)
                && event.target !== g_converterOpenList.select)
            converterCloseList(false);
    }, true);
    window.addEventListener("resize", function () {
        converterCloseList(false);
    });
    window.addEventListener("scroll", function () {
        converterCloseList(false);
    });
}

if (document.readyState === "loading")
    document.addEventListener("DOMContentLoaded", converterPrepareLists);
else
    converterPrepareLists();
