// Reader page. The frame arrives empty; the open-book logic of the tab fills the content block with section
// fragments one script call at a time and moves through the book with the functions below. The content
// block holds section elements only, in ascending index without gaps.

// The section of the last explicit navigation and the window's scroll offset right after it. It stands for
// the current section until the reader scrolls: a hit centred in the view may leave the previous section
// at the sampling point.
var g_navigationSection = null;

// The named character references of the library's texts, as the native text utilities know them. "cent"
// and "pound" stand for the full-width signs: the book texts use them that way.
var c_htmlSpecialChars = Object.freeze(Object.assign(Object.create(null), {
    nbsp: 0x00A0, shy: 0x00AD, lt: 0x003C, gt: 0x003E, laquo: 0x00AB,
    raquo: 0x00BB, lsaquo: 0x2039, rsaquo: 0x203A, quot: 0x0022, prime: 0x2032,
    Prime: 0x2033, lsquo: 0x2018, rsquo: 0x2019, sbquo: 0x201A, ldquo: 0x201C,
    rdquo: 0x201D, bdquo: 0x201E, amp: 0x0026, apos: 0x0027, sect: 0x00A7,
    copy: 0x00A9, not: 0x00AC, reg: 0x00AE, macr: 0x00AF, deg: 0x00B0,
    plusmn: 0x00B1, sup1: 0x00B9, sup2: 0x00B2, sup3: 0x00B3, frac14: 0x00BC,
    frac12: 0x00BD, frac34: 0x00BE, acute: 0x00B4, micro: 0x00B5, para: 0x00B6,
    middot: 0x00B7, iquest: 0x00BF, fnof: 0x0192, trade: 0x2122, bull: 0x2022,
    hellip: 0x2026, oline: 0x203E, ndash: 0x2013, mdash: 0x2014, permil: 0x2030,
    ne: 0x2260, cong: 0x2245, asymp: 0x2248, le: 0x2264, ge: 0x2265,
    ang: 0x2220, perp: 0x22A5, radic: 0x221A, sum: 0x2211, int: 0x222B,
    divide: 0x00F7, infin: 0x221E, larr: 0x2190, uarr: 0x2191, rarr: 0x2192,
    darr: 0x2193, harr: 0x2194, crarr: 0x21B5, lArr: 0x21D0, uArr: 0x21D1,
    rArr: 0x21D2, dArr: 0x21D3, hArr: 0x21D4, spades: 0x2660, clubs: 0x2663,
    hearts: 0x2665, diams: 0x2666, cent: 0xFFE0, pound: 0xFFE1, yen: 0x00A5,
    euro: 0x20AC,
}));

// --- sections --------------------------------------------------------------------------------------------

function isSectionElement(element) {
    return Boolean(element) && element.nodeType === Node.ELEMENT_NODE && element.hasAttribute("data-section-index");
}

function sectionIndexOf(element) {
    return parseInt(element.getAttribute("data-section-index"), 10);
}

// By scanning the content block rather than the whole document: a section code may equal the id of some
// other element of the page.
function findSection(code) {
    const content = getContentElement();
    if (!content)
        return null;
    for (const child of content.children) {
        if (child.id === code && isSectionElement(child))
            return child;
    }
    return null;
}

function sectionOf(node) {
    let element = node && node.nodeType === Node.ELEMENT_NODE ? node : (node ? node.parentElement : null);
    while (element && !isSectionElement(element))
        element = element.parentElement;
    return element;
}

function parseSection(html, caller) {
    const section = htmlToElement(html);
    if (!isSectionElement(section)) {
        console.error(caller + ": not a section");
        return null;
    }
    return section;
}

function appendSection(html, placeFavoriteButtons = false) {
    const content = getContentElement();
    const section = parseSection(html, "appendSection");
    if (!content || !section)
        return undefined;
    const index = section.getAttribute("data-section-index");
    const last = content.lastElementChild;
    if (last && sectionIndexOf(last) + 1 !== parseInt(index, 10))
        console.error("CRITICAL ERROR 0x89631245: Book view corrupted(" + sectionIndexOf(last) + ", " + index + ")");
    processLinks(section);
    content.appendChild(section);
    if (placeFavoriteButtons)
        updateFavoriteButtonsPosition(section);
    return index;
}

function prependSection(html, placeFavoriteButtons = false) {
    const content = getContentElement();
    const section = parseSection(html, "prependSection");
    if (!content || !section)
        return undefined;
    const index = section.getAttribute("data-section-index");
    const first = content.firstElementChild;
    const oldTop = first ? first.getBoundingClientRect().top : 0;
    const navigation = isNavigationSectionInForce();
    if (first && sectionIndexOf(first) - 1 !== parseInt(index, 10))
        console.error("CRITICAL ERROR 0x89631244: Book view corrupted(" + sectionIndexOf(first) + ", " + index + ")");
    processLinks(section);
    content.insertBefore(section, content.firstChild);
    if (placeFavoriteButtons)
        updateFavoriteButtonsPosition(section);
    if (first) {
        // The text the reader looks at must not move.
        const shift = first.getBoundingClientRect().top - oldTop;
        if (shift !== 0)
            window.scrollBy(0, shift);
    }
    if (navigation)
        g_navigationSection.scrollY = window.scrollY;
    return index;
}

function replaceSection(code, html, placeFavoriteButtons = false) {
    const old = findSection(code);
    if (!old) {
        console.error("Section not found", code);
        return false;
    }
    const section = parseSection(html, "replaceSection");
    if (!section)
        return false;
    processLinks(section);
    old.replaceWith(section);
    if (g_navigationSection && g_navigationSection.element === old)
        g_navigationSection.element = section;
    if (placeFavoriteButtons)
        updateFavoriteButtonsPosition(section);
    return true;
}

function getSectionsRange() {
    const content = getContentElement();
    if (!content || !content.firstElementChild)
        return undefined;
    return { start: sectionIndexOf(content.firstElementChild), end: sectionIndexOf(content.lastElementChild) };
}

// Cross-reference links name a book and a poem by their slugs; they become slug addresses in the page's own
// language, which the tab resolves (in another language when this one lacks the book).
function processLinks(element) {
    const links = element.getElementsByClassName("link-to-poem");
    if (links.length === 0)
        return;
    const url = new UrlCreator();
    if (!url.fromUrl(window.location.href)) {
        console.error("processLinks error(0x45651236)");
        return;
    }
    const language = url.language;
    url.clear();
    url.language = language;
    url.queryType = QueryType.OpenBookSlug;
    url.findInAnotherLanguageIfNotExists = true;
    for (const link of links) {
        url.itemPath = [];
        url.addItemPath(CatalogItemType.Book, link.getAttribute("data-book-id") || "");
        url.addItemPath(CatalogItemType.Section, link.getAttribute("data-poem-id") || "");
        link.setAttribute("href", url.toUrl());
    }
}

// --- navigation ------------------------------------------------------------------------------------------

function setNavigationSection(section) {
    g_navigationSection = { element: section, scrollY: window.scrollY };
}

function isNavigationSectionInForce() {
    if (!g_navigationSection)
        return false;
    if (Math.abs(window.scrollY - g_navigationSection.scrollY) >= 1)
        return false;
    if (!g_navigationSection.element.isConnected) {
        // Redrawn meanwhile: the same section under its new element.
        const section = findSection(g_navigationSection.element.id);
        if (!section)
            return false;
        g_navigationSection.element = section;
    }
    return true;
}

function scrollToSection(code) {
    const section = findSection(code);
    if (!section)
        return false;
    section.scrollIntoView({ block: "start", inline: "nearest" });
    setNavigationSection(section);
    return true;
}

function scrollToSearchResult(code, index) {
    const section = findSection(code);
    if (!section)
        return null;
    const hits = section.getElementsByClassName("highlight");
    let target = null;
    if (index === -1) {
        if (hits.length > 0)
            target = hits[hits.length - 1];
    } else if (index >= 0 && index < hits.length) {
        target = hits[index];
    }
    if (!target) {
        console.warn("Element for scroll not found", index, hits.length);
        return null;
    }
    target.scrollIntoView({ block: "center", inline: "nearest", behavior: "auto" });
    setNavigationSection(section);
    return target;
}

function showSearchResultInBook(code, index) {
    const target = scrollToSearchResult(code, index);
    if (!target)
        return false;
    for (const current of Array.from(document.getElementsByClassName("current-highlight")))
        current.classList.remove("current-highlight");
    target.classList.add("current-highlight");
    return true;
}

function scrollToFavorite(uuid) {
    const id = "favorite_" + uuid + "_span_1";
    const span = document.getElementById(id);
    if (!span) {
        console.warn("Favorite span(" + id + ") not found");
        return false;
    }
    span.scrollIntoView({ block: "center", inline: "nearest" });
    const section = sectionOf(span);
    if (section)
        setNavigationSection(section);
    console.log("scrollToFavorite: " + id);
    return true;
}

function endSearchInBook() {
    for (const hit of Array.from(document.getElementsByClassName("highlight"))) {
        const parent = hit.parentNode;
        if (!parent)
            continue;
        while (hit.firstChild)
            parent.insertBefore(hit.firstChild, hit);
        parent.removeChild(hit);
        // The text reads as if the mark had never been there.
        parent.normalize();
    }
}

function getSectionCodeByCoords(x, y) {
    let element;
    if (isNavigationSectionInForce()) {
        element = g_navigationSection.element;
    } else {
        g_navigationSection = null;
        element = document.elementFromPoint(x, y);
    }
    while (element && !isSectionElement(element))
        element = element.parentElement;
    if (!element)
        return undefined;
    return { sectionCode: element.id, sectionIndex: element.getAttribute("data-section-index") };
}

// --- reading position ------------------------------------------------------------------------------------

// The engine may or may not count a CSS zoom on the body in the boxes it reports; measure which it does.
function bookViewportRect(element) {
    const box = element.getBoundingClientRect();
    const body = document.body;
    const zoom = body ? parseFloat(getComputedStyle(body).zoom) : 1;
    if (!body || !zoom || zoom === 1)
        return { top: box.top, bottom: box.bottom, height: box.height, unscaledBodyZoom: false };
    const bodyBox = body.getBoundingClientRect();
    const styleWidth = parseFloat(getComputedStyle(body).width);
    const applied = styleWidth > 0 ? bodyBox.width / styleWidth : 1;
    const scale = Math.abs(applied - zoom) < Math.abs(applied - 1) ? 1 : zoom;
    return {
        top: (box.top - bodyBox.top) * scale + bodyBox.top,
        bottom: (box.bottom - bodyBox.top) * scale + bodyBox.top,
        height: box.height * scale,
        unscaledBodyZoom: scale !== 1,
    };
}

function readingElementsOf(section) {
    return section.querySelectorAll(".book-title, .book-page-title, .paragraph");
}

function isVisibleInViewport(rect) {
    return rect.height > 0 && rect.bottom > 0 && rect.top < window.innerHeight;
}

// The first reading element that shows in the viewport, with its section and corrected box.
function firstVisibleReadingElement() {
    const content = getContentElement();
    if (!content)
        return null;
    for (const section of content.children) {
        if (!isSectionElement(section) || !section.id)
            continue;
        const sectionRect = bookViewportRect(section);
        if (sectionRect.bottom <= 0)
            continue;
        if (sectionRect.top >= window.innerHeight)
            break;
        const elements = readingElementsOf(section);
        for (let i = 0; i < elements.length; ++i) {
            const rect = bookViewportRect(elements[i]);
            if (isVisibleInViewport(rect))
                return { section: section, element: elements[i], elementIndex: i, rect: rect };
        }
    }
    return null;
}

function captureBookReadingAnchor() {
    const found = firstVisibleReadingElement();
    if (!found)
        return null;
    return { sectionCode: found.section.id, elementIndex: found.elementIndex, top: found.rect.top };
}

function scrollingElement() {
    return document.scrollingElement || document.documentElement;
}

function restoreBookReadingAnchor(anchor) {
    if (!anchor || !Number.isInteger(anchor.elementIndex) || !Number.isFinite(anchor.top))
        return false;
    const section = findSection(anchor.sectionCode);
    if (!section)
        return false;
    const element = readingElementsOf(section)[anchor.elementIndex];
    if (!element)
        return false;
    const rect = bookViewportRect(element);
    if (!(rect.height > 0))
        return false;
    const scroller = scrollingElement();
    let top = scroller.scrollTop + rect.top - anchor.top;
    if (rect.unscaledBodyZoom)
        top = Math.round(top);
    scroller.scrollTop = top;
    setNavigationSection(section);
    return true;
}

function isRendered(element) {
    return element.isConnected && element.getClientRects().length > 0;
}

function changeBookContentVisibility(page, className, show) {
    if (page.classList.contains(className) === !show)
        return;
    const scroller = scrollingElement();
    const remainingBelow = function () {
        return scroller.scrollHeight - (scroller.scrollTop + window.innerHeight);
    };
    const atBottom = scroller.scrollHeight > window.innerHeight && remainingBelow() < 2;
    const anchor = firstVisibleReadingElement();
    const navigation = isNavigationSectionInForce();

    if (show)
        page.classList.remove(className);
    else
        page.classList.add(className);

    if (atBottom) {
        // At the end of the book the end stays in view, whatever the layer did above.
        if (remainingBelow() >= 2)
            scroller.scrollTop = scroller.scrollHeight;
    } else if (anchor) {
        let element = anchor.element;
        let oldTop = anchor.rect.top;
        if (!isRendered(element)) {
            element = anchor.section.querySelector(".book-page-title") || anchor.section;
            oldTop = 0;
        }
        const rect = bookViewportRect(element);
        let delta = rect.top - oldTop;
        if (rect.unscaledBodyZoom)
            delta = Math.round(delta);
        if (delta !== 0)
            scroller.scrollTop = scroller.scrollTop + delta;
    }
    if (navigation)
        g_navigationSection.scrollY = window.scrollY;
    updateFavoriteButtonsPosition();
}

// --- favourite note buttons and footnotes ------------------------------------------------------------------

function updateFavoriteButtonsPosition(root = document) {
    const buttons = root.getElementsByClassName("favorite-button");
    console.log("updateFavoriteButtonsPosition: " + buttons.length + " buttons");
    for (const button of buttons) {
        const spanId = button.getAttribute("favorite-span-id");
        const span = spanId ? document.getElementById(spanId) : null;
        if (!span) {
            // Normal right after a favourite was deleted.
            console.log("Span not found. favoriteSpanId:", spanId);
            continue;
        }
        button.style.left = "85%";
        button.style.top = (span.offsetTop + 2) + "px";
    }
}

function updateFavoriteButtonsPositionDelay(delay = 100, root = document) {
    setTimeout(function () { updateFavoriteButtonsPosition(root); }, delay);
}

function contentClicked(page, event) {
    const target = event && event.target;
    if (!target || !target.closest)
        return;
    const footnote = target.closest(".footnote");
    if (!footnote || !page.contains(footnote))
        return;
    const number = footnote.getAttribute("data-footnote-number");
    const content = footnote.getAttribute("data-footnote-content");
    withTabWebChannel(function (channel) {
        channel.showFootNote(number, content);
    });
}

// Whether a question is already waiting for the channel: the window's events before the handshake ask once.
var g_bookWindowChangeWaiting = false;

function onBookWindowChanged() {
    if (g_bookWindowChangeWaiting)
        return;
    g_bookWindowChangeWaiting = !g_tabWebChannel;
    withTabWebChannel(function (channel) {
        g_bookWindowChangeWaiting = false;
        channel.isExistsFovoritesInOpenedBook(function (exists) {
            if (exists)
                updateFavoriteButtonsPositionDelay();
        });
    });
}

window.addEventListener("load", onBookWindowChanged);
window.addEventListener("resize", onBookWindowChanged);

// --- selection to positions in a section's HTML -------------------------------------------------------------

function getSelectionTextPosition() {
    const selection = window.getSelection();
    if (!selection) {
        console.log("getSelectionTextPosition: getSelection() = 0");
        return undefined;
    }
    if (selection.rangeCount !== 1) {
        console.log("getSelectionTextPosition: selection.rangeCount !== 1, selection.rangeCount=" + selection.rangeCount);
        return undefined;
    }
    const selectedText = selection.toString();
    if (!selectedText)
        return undefined;
    const boundaries = getSelectedBookTextBoundaries(selection.getRangeAt(0));
    if (!boundaries)
        return undefined;
    const start = getSectionTextPosition(boundaries.start.node, boundaries.start.offset);
    if (!start) {
        console.log("getSelectionTextPosition: Start position not found");
        return undefined;
    }
    const end = getSectionTextPosition(boundaries.end.node, boundaries.end.offset);
    if (!end) {
        console.log("getSelectionTextPosition: End position not found");
        return undefined;
    }
    return { startPosition: start, endPositon: end, selectedText: selectedText };
}

function getSelectedBookTextBoundaries(range) {
    const root = range.commonAncestorContainer;
    const nodes = [];
    if (root.nodeType === Node.TEXT_NODE) {
        nodes.push(root);
    } else {
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        while (walker.nextNode())
            nodes.push(walker.currentNode);
    }
    let start = null;
    let end = null;
    for (const node of nodes) {
        if (!range.intersectsNode(node))
            continue;
        const from = node === range.startContainer ? range.startOffset : 0;
        const to = node === range.endContainer ? range.endOffset : node.length;
        if (to <= from)
            continue;
        if (!sectionOf(node)) {
            // White space between sections or after the last one may be swept up by a selection.
            if (/^\s*$/.test(node.data.substring(from, to)))
                continue;
            return undefined;
        }
        if (!start)
            start = { node: node, offset: from };
        end = { node: node, offset: to };
    }
    return start ? { start: start, end: end } : undefined;
}

// The text as the HTML serialiser writes it inside an element.
function escapeHtmlText(text) {
    return text.replace(/&/g, "&amp;").replace(/\u00A0/g, "&nbsp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function serializedNode(node) {
    if (node.nodeType === Node.TEXT_NODE)
        return escapeHtmlText(node.data);
    if (node.nodeType === Node.ELEMENT_NODE)
        return node.outerHTML;
    if (node.nodeType === Node.COMMENT_NODE)
        return "<!--" + node.data + "-->";
    return "";
}

function getSectionTextPosition(node, offset) {
    let current = node;
    if (current.nodeType === Node.TEXT_NODE)
        offset = escapeHtmlText(current.data.substring(0, offset)).length;
    let firstClimb = true;
    while (current) {
        if (isSectionElement(current)) {
            return {
                sectionCode: current.id,
                sectionIndex: current.getAttribute("data-section-index"),
                html: current.outerHTML,
                offset: offset,
            };
        }
        const parent = current.parentNode;
        if (!parent || parent.nodeType !== Node.ELEMENT_NODE)
            break;
        let joined = serializedNode(current);
        let prepended = false;
        for (let sibling = current.previousSibling; sibling; sibling = sibling.previousSibling) {
            const text = serializedNode(sibling);
            if (!text) {
                console.log("getSectionTextPosition: Unknown error 0x58549ff3. element: ", sibling);
                return undefined;
            }
            joined = text + joined;
            offset += text.length;
            prepended = true;
        }
        const found = kestrovaIndexOf(parent.outerHTML, joined, offset, firstClimb && !prepended);
        if (!found) {
            console.log("getSectionTextPosition: Unknown error 0x58549ff2");
            return undefined;
        }
        offset += found.index + found.addOffset;
        current = parent;
        firstClimb = false;
    }
    console.log("getSectionTextPosition: Unknown error 0x58549ff3");
    return undefined;
}

// One character of s at pos: a character reference decoded, or the character itself (a surrogate pair
// whole).
function htmlCharAt(s, pos) {
    if (s[pos] === "&") {
        const special = getHTMLSpecialChar(s, pos, true);
        if (special)
            return { text: special.char, length: special.length };
    }
    const code = s.codePointAt(pos);
    const text = String.fromCodePoint(code);
    return { text: text, length: text.length };
}

// The first place at which needle stands in s, where a character reference on either side matches the
// character it stands for and a line feed of s (the serialiser may add one) is stepped over. addOffset
// turns a position of needle's first `offset` characters into a position of s: the difference in length
// between the two sides up to there.
function kestrovaIndexOf(s, needle, offset, skipTags) {
    if (needle.length === 0)
        return { index: 0, addOffset: 0 };
    let start = 0;
    while (start < s.length) {
        if (skipTags && s[start] === "<") {
            const tag = getTag(s, start);
            if (tag) {
                start += tag.length;
            } else {
                console.log("kestrovaIndexOf: Invalid tag");
                start += 1;
            }
            continue;
        }
        let i = start;
        let j = 0;
        let addOffset = 0;
        while (j < needle.length && i < s.length) {
            if (s[i] === needle[j] && s[i] !== "&") {
                ++i;
                ++j;
                continue;
            }
            const a = htmlCharAt(s, i);
            const b = htmlCharAt(needle, j);
            if (a.text === b.text) {
                if (j < offset)
                    addOffset += a.length - b.length;
                i += a.length;
                j += b.length;
            } else if (s[i] === "\n") {
                if (j < offset)
                    addOffset += 1;
                ++i;
            } else {
                break;
            }
        }
        if (j >= needle.length)
            return { index: start, addOffset: addOffset };
        ++start;
    }
    return undefined;
}

// quiet: probing every "&" of a text while matching must not fill the log with its ampersands.
function getHTMLSpecialChar(html, pos, quiet = false) {
    if (html.length - pos < 3 || html[pos] !== "&")
        return undefined;
    const end = html.indexOf(";", pos + 2);
    if (end < 0 || end - pos > 20)
        return undefined;
    const body = html.substring(pos + 1, end);
    let code;
    if (body[0] === "#") {
        code = /^#\d+$/.test(body) ? parseInt(body.substring(1), 10) : NaN;
        if (Number.isNaN(code) || code > 0x10FFFF) {
            if (!quiet)
                console.log("getHTMLSpecialChar: Invalid special character: " + html.substring(pos, end + 1));
            return undefined;
        }
    } else {
        code = c_htmlSpecialChars[body];
        if (code === undefined) {
            if (!quiet)
                console.log("getHTMLSpecialChar: Unknown special character: " + body);
            return undefined;
        }
    }
    return { char: String.fromCodePoint(code), length: end - pos + 1 };
}

function getTag(html, pos) {
    if (html.length - pos < 3)
        return undefined;
    if (html[pos] !== "<")
        return false;
    const next = html[pos + 1];
    let nameStart;
    if (/[A-Za-z]/.test(next))
        nameStart = pos + 1;
    else if (next === "/")
        nameStart = pos + 2;
    else {
        console.log("getTag: Invalid tag: " + html.substr(pos, 20));
        return undefined;
    }
    const close = html.indexOf(">", nameStart + 1);
    if (close < 0) {
        console.log("getTag: Invalid tag: " + html.substr(pos, 100));
        return undefined;
    }
    return { length: close - pos + 1 };
}

function getSelectionTextNote() {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount !== 1)
        return undefined;
    for (let node = selection.getRangeAt(0).startContainer; node; node = node.parentNode) {
        if (node.nodeType !== Node.ELEMENT_NODE)
            continue;
        const classes = node.classList;
        if (classes.contains("paragraph--type-comment") || classes.contains("paragraph--type-comment-plus")) {
            const notes = Array.from(node.children).filter(function (child) { return child.classList.contains("note"); });
            if (notes.length === 1)
                return { note: notes[0].innerText };
            if (notes.length > 1)
                console.warn("Найдено " + notes.length + " дочерних элементов с классом note");
            break;
        }
        if (classes.contains("book-page") || classes.contains("content") || node.id === "content"
            || classes.contains("paragraph"))
            break;
    }
    return { note: null };
}
