// Common page script. Every page names it in its head, before its own script and markup, so every later
// script and every script call of the native side can rely on these names.
//
// Problems go to the console only (the host forwards it to the program log): a script call of the native
// side must never fail because one element of a page is missing.

var g_tabWebChannel = null;
var g_contentElement = null;
var g_savedScrollPosition = null;

// --- page-side mirror of the page address ----------------------------------------------------------------

var Language = Object.freeze({
    InvalidLanguage: "",
    English: "en",
    Russian: "ru",
    Sanskrit: "st",
});

var CatalogItemType = Object.freeze({
    InvalidCatalogItemType: "",
    Letter: "Letter",
    Category: "Category",
    Author: "Author",
    Book: "Book",
    Section: "Section",
    SRItemId: "SRItemId",
    Glossary: "Glossary",
    FavoriteFolder: "FavoriteFolder",
    FavoriteItemId: "FavoriteItemId",
});

var CatalogTab = Object.freeze({
    InvalidCatalogTab: "",
    Categories: "Categories",
    Authors: "Authors",
    Names: "Names",
    SearchResults: "SearchResults",
    Glossaries: "Glossaries",
    GlossariesNames: "GlossariesNames",
    AllFavorites: "AllFavorites",
    FavoritesByBooks: "FavoritesByBooks",
});

var QueryType = Object.freeze({
    InvalidQuery: "",
    OpenBook: "openbook",
    OpenBookSlug: "openbookslug",
    OpenBookCover: "openbookcover",
    GetBookCover: "getbookcover",
    OpenAuthor: "openauthor",
    NewTab: "newtab",
    FTSearch: "ftsearch",
    GetPersonPhoto: "getpersonphoto",
    WBWSearch: "wbwsearch",
    Glossary: "glossary",
    GlossarySearch: "glossarySearch",
    Redirect: "redirect",
    Converter: "converter",
    Favorites: "favorites",
    FavoritesSearch: "favoritesSearch",
});

// Ids the native side keeps as text; every other item id is a number.
var c_textItemTypes = Object.freeze([
    CatalogItemType.Letter,
    CatalogItemType.Section,
    CatalogItemType.FavoriteFolder,
    CatalogItemType.FavoriteItemId,
]);

// Like the native reader of addresses: what is not a well-formed escape stays as written instead of
// failing the whole address.
function decodeUrlText(text) {
    try {
        return decodeURIComponent(text);
    } catch (e) {
        return text.replace(/(?:%[0-9A-Fa-f]{2})+/g, function (run) {
            try {
                return decodeURIComponent(run);
            } catch (e2) {
                return run;
            }
        });
    }
}

// A base-10 integer, the whole text; anything else reads as 0, as on the native side.
function urlIntValue(text) {
    return /^[+-]?\d+$/.test(text) ? parseInt(text, 10) : 0;
}

class UrlCreator {
    constructor() {
        this.clear();
    }

    clear() {
        this.queryType = QueryType.InvalidQuery;
        this.language = Language.InvalidLanguage;
        this.catalogTab = CatalogTab.InvalidCatalogTab;
        this.searchId = 0;
        this.tabId = 0;
        this.findInAnotherLanguageIfNotExists = false;
        this.itemPath = [];
    }

    isValid() {
        return Boolean(this.queryType) && Boolean(this.language);
    }

    getBookId() {
        const item = this.itemPath.find(function (i) { return i.type === CatalogItemType.Book; });
        return item ? item.id : undefined;
    }

    getAuthorId() {
        const item = this.itemPath.find(function (i) { return i.type === CatalogItemType.Author; });
        return item ? item.id : undefined;
    }

    getSectionCode() {
        for (let i = this.itemPath.length - 1; i >= 0; --i) {
            if (this.itemPath[i].type === CatalogItemType.Section)
                return this.itemPath[i].id;
        }
        return undefined;
    }

    addItemPath(type, id) {
        this.itemPath.push({ type: type, id: id });
    }

    // Every id is escaped on its own, as the native side does, so that a "/", "?", "#" or "&" inside a slug
    // stays inside its item instead of splitting the path or starting the query.
    toUrl() {
        if (!this.isValid()) {
            console.error("Invalid UrlCreator");
            return "";
        }
        try {
            let url = "kestrova://" + this.queryType + "." + this.language;
            for (const item of this.itemPath)
                url += "/" + encodeURIComponent(String(item.type)) + "-" + encodeURIComponent(String(item.id));
            const query = [];
            if (this.catalogTab)
                query.push("catalogTab=" + encodeURIComponent(this.catalogTab));
            if (this.searchId !== 0)
                query.push("searchId=" + encodeURIComponent(String(this.searchId)));
            if (this.tabId !== 0)
                query.push("tabId=" + encodeURIComponent(String(this.tabId)));
            if (this.findInAnotherLanguageIfNotExists)
                query.push("findInAnotherLanguageIfNotExists=1");
            if (query.length > 0)
                url += "?" + query.join("&");
            return url;
        } catch (e) {
            // A lone surrogate cannot be escaped.
            console.error("Invalid UrlCreator: " + e);
            return "";
        }
    }

    fromUrl(text) {
        this.clear();
        const fail = (message) => {
            console.error(message);
            this.clear();
            return false;
        };
        if (typeof text !== "string" || !text.startsWith("kestrova:"))
            return fail("Invalid protocol");
        let url;
        try {
            url = new URL("https:" + text.substring(9));
        } catch (e) {
            return fail("Parse url error 0x87896546");
        }
        const host = url.hostname;
        const dot = host.indexOf(".");
        if (dot < 0)
            return fail("Parse url error 0x87896546");
        this.queryType = host.substring(0, dot);
        this.language = host.substring(dot + 1);

        const slugMode = this.queryType === QueryType.OpenBookSlug;
        // Split first and decode each segment after, so that an escaped "/" stays inside its id.
        for (const rawSegment of url.pathname.split("/")) {
            if (rawSegment === "")
                continue;
            const segment = decodeUrlText(rawSegment);
            const dash = segment.indexOf("-");
            if (dash < 0) {
                console.warn("fromUrl: ERROR 0x86549752", segment);
                continue;
            }
            let type = segment.substring(0, dash);
            const idText = segment.substring(dash + 1);
            if (!type || !Object.prototype.hasOwnProperty.call(CatalogItemType, type)) {
                console.warn("fromUrl: Invalid item type: " + type);
                type = CatalogItemType.InvalidCatalogItemType;
            }
            const asText = slugMode || c_textItemTypes.includes(type);
            this.addItemPath(type, asText ? idText : urlIntValue(idText));
        }

        let tabIdSeen = false;
        const search = url.search.startsWith("?") ? url.search.substring(1) : url.search;
        for (const pair of search.split("&")) {
            if (pair === "")
                continue;
            const equals = pair.indexOf("=");
            const name = decodeUrlText(equals < 0 ? pair : pair.substring(0, equals));
            const value = equals < 0 ? "" : decodeUrlText(pair.substring(equals + 1));
            if (name === "catalogTab") {
                this.catalogTab = value;
            } else if (name === "searchId") {
                this.searchId = urlIntValue(value);
            } else if (name === "tabId") {
                // The first one counts, as on the native side.
                if (!tabIdSeen)
                    this.tabId = urlIntValue(value);
                tabIdSeen = true;
            } else if (name === "findInAnotherLanguageIfNotExists") {
                this.findInAnotherLanguageIfNotExists = urlIntValue(value) !== 0;
            } else {
                console.warn("fromUrl: Unknown parameter: " + name);
            }
        }
        return true;
    }
}

// --- page elements ---------------------------------------------------------------------------------------

function htmlToElement(html) {
    const template = document.createElement("template");
    template.innerHTML = String(html).trim();
    return template.content.firstChild;
}

function showPage() {
    const page = document.querySelector("div.invisible");
    if (!page) {
        console.warn("div.invisible not found!");
        return;
    }
    page.classList.remove("invisible");
}

function showPageDelay(delay) {
    setTimeout(showPage, delay);
}

function getContentElement() {
    // Kept only once found: a lookup before the block is parsed must not stick.
    if (!g_contentElement || !g_contentElement.isConnected)
        g_contentElement = document.getElementById("content");
    return g_contentElement;
}

function getContentInnerElement() {
    return document.body ? document.body.firstElementChild : null;
}

function appendContent(html) {
    const content = getContentElement();
    const element = htmlToElement(html);
    if (!content || !element) {
        console.error("appendContent: content not found");
        return;
    }
    content.appendChild(element);
}

function prependContent(html) {
    const content = getContentElement();
    const element = htmlToElement(html);
    if (!content || !element) {
        console.error("prependContent: content not found");
        return;
    }
    content.insertBefore(element, content.firstChild);
}

function clearContent() {
    const content = getContentElement();
    if (!content)
        return;
    while (content.lastChild)
        content.removeChild(content.lastChild);
}

// --- scroll positions ------------------------------------------------------------------------------------

function getElementScrollPosition() {
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    for (let i = 1; i <= 9; ++i) {
        let element = document.elementFromPoint(width / 2, height * i / 10);
        while (element && !element.id)
            element = element.parentElement;
        if (!element || element.id === "content")
            continue;
        return { id: element.id, yOffset: element.getBoundingClientRect().top };
    }
    return null;
}

function restoreElementScrollPosition(id, yOffset) {
    const element = document.getElementById(id);
    if (!element) {
        console.error("restoreElementScrollPosition: Element not found");
        return;
    }
    const place = function() {
        element.scrollIntoView();
        window.scrollBy(0, -yOffset);
    };
    place();
    // Faces that come in later lay the items out again and would move the item from its place: it is put back.
    if (document.fonts && document.fonts.status !== "loaded")
        document.fonts.ready.then(place);
}

function saveScrollPosition(unused1, unused2) {
    const element = document.elementFromPoint(document.documentElement.clientWidth / 2,
                                              document.documentElement.clientHeight / 2);
    if (!element) {
        g_savedScrollPosition = null;
        console.warn("Element by point not found");
        return;
    }
    g_savedScrollPosition = { element: element, rect: element.getBoundingClientRect() };
}

function restoreScrollPosition() {
    if (!g_savedScrollPosition) {
        console.warn("g_savedScrollPosition = 0");
        return;
    }
    g_savedScrollPosition.element.scrollIntoView();
    window.scrollBy(0, -g_savedScrollPosition.rect.top);
}

function removeSavedScrollPosition() {
    g_savedScrollPosition = null;
}

// --- colour mode, display toggles, hidden elements ---------------------------------------------------------

function setColorMode(className) {
    const page = getContentInnerElement();
    if (!page) {
        console.warn("setColorMode: content not found");
        return;
    }
    page.classList.remove("light", "dark", "mixed");
    page.classList.add(className);
}

function showContent(className) {
    const page = getContentInnerElement();
    if (!page) {
        console.error("showContent: content not found");
        return;
    }
    // The reader keeps its reading position while a layer appears.
    if (typeof changeBookContentVisibility === "function")
        changeBookContentVisibility(page, className, true);
    else
        page.classList.remove(className);
}

function hideContent(className) {
    const page = getContentInnerElement();
    if (!page) {
        console.error("hideContent: content not found");
        return;
    }
    if (typeof changeBookContentVisibility === "function")
        changeBookContentVisibility(page, className, false);
    else
        page.classList.add(className);
}

function showElements(ids) {
    for (const id of ids) {
        const element = document.getElementById(id);
        if (element)
            element.classList.remove("hide");
    }
}

function hideElements(ids) {
    for (const id of ids) {
        const element = document.getElementById(id);
        if (element)
            element.classList.add("hide");
    }
}

// --- book lists of the author-match blocks and of the cover page -------------------------------------------

// Expanding shows every item; collapsing keeps the first three. The two buttons swap places.
function expandCollapseBookList(root, itemClass, expand) {
    const items = root.getElementsByClassName(itemClass);
    for (let i = 0; i < items.length; ++i) {
        if (expand)
            items[i].classList.remove("hide");
        else if (i >= 3)
            items[i].classList.add("hide");
    }
    const buttons = root.getElementsByTagName("button");
    if (buttons.length !== 2)
        console.warn("Ожидалось 2 кнопки");
    for (const button of buttons) {
        const type = button.getAttribute("data-button-type");
        if (type === "expand")
            button.classList.toggle("hide", expand);
        else if (type === "collapse")
            button.classList.toggle("hide", !expand);
        else
            console.warn("Неизвестный тип кнопки");
    }
}

function authorMatchExpandBooks(id) {
    const block = document.getElementById(id);
    if (!block) {
        console.error("Error 0x85796512");
        return;
    }
    expandCollapseBookList(block, "author-book-item", true);
}

function authorMatchCollapseBooks(id) {
    const block = document.getElementById(id);
    if (!block) {
        console.error("Error 0x85796512");
        return;
    }
    expandCollapseBookList(block, "author-book-item", false);
}

function shortNameMatchAnyLangClicked(array, button, id) {
    if (!array || array.length === 0)
        return;
    let index = parseInt(button.getAttribute("data-current-index"), 10);
    index = Number.isNaN(index) ? 0 : index + 1;
    if (index >= array.length)
        index = 0;
    button.setAttribute("data-current-index", String(index));
    const entry = array[index];
    // The label is a text, never markup.
    button.textContent = entry.text;
    const block = document.getElementById(id);
    if (!block) {
        console.error("Error 0x85794112");
        return;
    }
    const inners = block.getElementsByClassName("short-name-match-content-inner");
    if (inners.length === 0) {
        console.error("Error 0x85794111");
        return;
    }
    for (const inner of inners)
        inner.classList.toggle("hide", inner.getAttribute("data-language") !== entry.language);
}

// --- the tab's channel -----------------------------------------------------------------------------------
// The channel object exists only after its handshake, which ends some time after the page's content is loaded.
// A call the page makes before then waits and is made once the handshake is done, in the order the calls came:
// a click on a page that has only just appeared must reach the program, not fail in the page.

var g_tabWebChannelWaiting = [];

// Runs call(channel) at once when the channel is there, otherwise as soon as it is.
function withTabWebChannel(call) {
    if (g_tabWebChannel)
        call(g_tabWebChannel);
    else
        g_tabWebChannelWaiting.push(call);
}

function tabWebChannelReady(channelObject) {
    g_tabWebChannel = channelObject;
    const waiting = g_tabWebChannelWaiting;
    g_tabWebChannelWaiting = [];
    for (const call of waiting) {
        try {
            call(g_tabWebChannel);
        } catch (e) {
            console.error("withTabWebChannel: " + e);
        }
    }
}

// The page builder writes some calls of the channel straight into the markup of buttons
// (onclick="g_tabWebChannel.…"). Before the handshake such a handler would fail on the missing object, so the
// event is held back here, ahead of every handler, and the inline handlers it would have reached run once the
// channel is there. Its default action is held back with it: whether the handler would have let it happen
// cannot be known before it runs.
function holdChannelEventUntilReady(event) {
    if (g_tabWebChannel)
        return;
    const attribute = "on" + event.type;
    const path = [];
    let needsChannel = false;
    for (let node = event.target; node && node.nodeType === Node.ELEMENT_NODE; node = node.parentElement) {
        const code = node.getAttribute(attribute);
        if (code === null)
            continue;
        path.push(node);
        needsChannel = needsChannel || code.indexOf("g_tabWebChannel") >= 0;
    }
    if (!needsChannel)
        return;
    event.stopImmediatePropagation();
    event.preventDefault();
    withTabWebChannel(function () {
        for (const node of path) {
            if (node[attribute])
                node[attribute].call(node, event);
        }
    });
}

for (const type of ["click", "change", "input"])
    window.addEventListener(type, holdChannelEventUntilReady, true);

document.addEventListener("DOMContentLoaded", function () {
    if (typeof QWebChannel === "undefined" || typeof qt === "undefined" || !qt.webChannelTransport) {
        console.warn("No web channel in this view");
        return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        tabWebChannelReady(channel.objects.tabWebChannel);
    });
});
