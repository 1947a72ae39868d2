// Fits the chat application to a desktop window: its layout rules for the window's widths, the program's text
// scale, labels for buttons that only have a title, and a history panel folded away when the window turns
// narrow. The chat rebuilds its page in places at any time, so every step is repeated on each change.
(function () {
    "use strict";

    if (window.__kestrovaDesktopResponsive)
        return;
    window.__kestrovaDesktopResponsive = true;

    var STYLE_ID = "kestrova-desktop-ai-responsive-style";
    var COMPACT_QUERY = "(max-width: 760px)";

    var RULES = [
        "html.kestrova-desktop, html.kestrova-desktop body { width: 100%; max-width: 100%; overflow-x: hidden; }",
        ".desktop-chat, .desktop-chat-main, .desktop-chat-messages { max-width: 100%; min-width: 0; }",
        ".desktop-chat-toolbar, .desktop-model-selector { flex-wrap: wrap; min-width: 0; }",
        ".desktop-chat-toolbar > *, .desktop-model-selector > * { min-width: 0; flex-shrink: 1; }",
        ".desktop-model-selector select { max-width: 100%; min-width: 0; }",
        ".desktop-chat-message { max-width: min(48rem, 100%); box-sizing: border-box; }",
        "html.kestrova-desktop-large-text .desktop-chat-history { width: 19rem; }",
        "html.kestrova-desktop-large-text .desktop-chat-input { min-height: 3.2rem; }",
        "html.kestrova-desktop-large-text .desktop-chat-toolbar button { padding: 0.4rem 0.8rem; }",
        "@media (max-width: 1050px) {",
        "  .desktop-chat-history { width: 13rem; }",
        "  .desktop-chat-message { max-width: 100%; }",
        "}",
        "@media (max-width: 760px) {",
        "  .desktop-chat-history { position: absolute; z-index: 2; top: 0; bottom: 0; left: 0;",
        "    box-shadow: 0 0 12px rgba(0, 0, 0, 0.2); }",
        "  .desktop-chat { position: relative; }",
        "  .desktop-chat-messages { padding: 0.75rem; }",
        "}",
        "@media (max-width: 420px) {",
        "  .desktop-chat-history { width: 100%; }",
        "  .desktop-chat-user { display: none; }",
        "  .desktop-chat-form { flex-direction: column; }",
        "  .desktop-chat-send { padding: 0.5rem; }",
        "}"
    ].join("\n");

    // Once per entry into the compact width: leaving it arms the folding again.
    var compactArmed = true;

    function ensureStyle() {
        if (document.getElementById(STYLE_ID))
            return;
        var style = document.createElement("style");
        style.id = STYLE_ID;
        style.textContent = RULES;
        (document.head || document.documentElement).appendChild(style);
    }

    function applyTextScale() {
        var root = document.documentElement;
        if (!root)
            return;
        var scale = Number(window.__KESTROVA_DESKTOP_TEXT_SCALE__);
        if (window.__KESTROVA_DESKTOP_TEXT_SCALE__ === undefined || window.__KESTROVA_DESKTOP_TEXT_SCALE__ === null
            || !isFinite(scale))
            scale = 1;
        scale = Math.min(1.5, Math.max(1, scale));
        root.style.fontSize = (16 * scale) + "px";
        root.classList.toggle("kestrova-desktop-large-text", scale > 1.001);
    }

    function labelButtons() {
        var buttons = document.querySelectorAll("button[title]:not([aria-label])");
        for (var i = 0; i < buttons.length; ++i)
            buttons[i].setAttribute("aria-label", buttons[i].getAttribute("title"));
    }

    function compactHistory() {
        if (!window.matchMedia || !window.matchMedia(COMPACT_QUERY).matches) {
            compactArmed = true;
            return;
        }
        if (!compactArmed)
            return;
        var panel = document.querySelector(".desktop-chat-history");
        var toggle = document.querySelector("[data-history-toggle]");
        if (!panel || !toggle)
            return;
        compactArmed = false;
        if (!panel.classList.contains("is-collapsed"))
            toggle.click();
    }

    function applyAll() {
        ensureStyle();
        applyTextScale();
        labelButtons();
        compactHistory();
    }

    setTimeout(applyAll, 0);
    document.addEventListener("DOMContentLoaded", applyAll);
    window.addEventListener("resize", applyAll);

    var observer = new MutationObserver(function () {
        ensureStyle();
        labelButtons();
        compactHistory();
    });
    observer.observe(document, { childList: true, subtree: true });
})();
