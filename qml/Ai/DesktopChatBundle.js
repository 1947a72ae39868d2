// The AI chat application of the desktop program, run on a document of the AI service's own origin. The
// program hands it the session through the bootstrap script (window.__KESTROVA_DESKTOP_AUTH_TOKEN__ and
// window.__KESTROVA_DESKTOP_USER__, session storage, cookie); it talks to "/api" of its own origin, mounts
// itself into #app and marks the document's root ready (data-kestrova-ready) once the service has answered.
// Whatever the service or the user writes is shown as text: only https addresses in an answer become links.
(function () {
    "use strict";

    if (window.__kestrovaDesktopChat)
        return;
    window.__kestrovaDesktopChat = true;

    var HISTORY_KEY = "desktop-history-collapsed";
    var TOKEN_KEY = "kestrova-desktop-api-token";

    var TEXTS = {
        ru: {
            title: "AI-чат",
            history: "История",
            historyToggle: "Показать или скрыть историю",
            emptyHistory: "Вопросов пока не было",
            placeholder: "Задайте вопрос о книгах библиотеки",
            send: "Отправить",
            question: "Вопрос",
            answer: "Ответ",
            connecting: "Подключение…",
            unavailable: "Сервис AI недоступен",
            signInNeeded: "Войдите в программу, чтобы пользоваться AI-чатом.",
            failed: "Не удалось получить ответ: ",
            badAnswer: "сервис ответил не так, как ожидалось",
            welcome: "Спросите о книгах библиотеки: ответ назовёт книгу, которую можно открыть в программе."
        },
        en: {
            title: "AI chat",
            history: "History",
            historyToggle: "Show or hide the history",
            emptyHistory: "No questions yet",
            placeholder: "Ask about the books of the library",
            send: "Send",
            question: "Question",
            answer: "Answer",
            connecting: "Connecting…",
            unavailable: "The AI service is unavailable",
            signInNeeded: "Sign in to the program to use the AI chat.",
            failed: "No answer could be had: ",
            badAnswer: "the service answered in an unexpected way",
            welcome: "Ask about the books of the library: the answer names a book you can open in the program."
        }
    };

    function storageGet(storage, key) {
        try {
            return window[storage].getItem(key);
        } catch (error) {
            return null;
        }
    }

    function storageSet(storage, key, value) {
        try {
            window[storage].setItem(key, value);
        } catch (error) {
            // A page without storage keeps the state for this document only.
        }
    }

    function cookie(name) {
        var entries = (document.cookie || "").split(";");
        for (var i = 0; i < entries.length; ++i) {
            var entry = entries[i].trim();
            if (entry.indexOf(name + "=") === 0) {
                try {
                    return decodeURIComponent(entry.substring(name.length + 1));
                } catch (error) {
                    return "";
                }
            }
        }
        return "";
    }

    function apiToken() {
        var token = window.__KESTROVA_DESKTOP_AUTH_TOKEN__;
        if (typeof token === "string" && token !== "")
            return token;
        return storageGet("sessionStorage", TOKEN_KEY) || cookie("api_token");
    }

    function currentUser() {
        var user = window.__KESTROVA_DESKTOP_USER__;
        if (user && typeof user === "object" && user.id && user.email && user.subscribe_level)
            return user;
        return null;
    }

    function language() {
        return storageGet("localStorage", "language") || "ru";
    }

    function text(key) {
        var texts = TEXTS[language()] || TEXTS.ru;
        return texts[key];
    }

    // A request to the service's "/api"; resolves with the parsed JSON answer, rejects with an Error whose
    // message says what went wrong.
    function request(path, method, body) {
        var headers = { "Accept": "application/json", "Accept-Language": language() };
        var token = apiToken();
        if (token)
            headers["Authorization"] = "Bearer " + token;
        var options = { method: method, headers: headers, credentials: "same-origin", cache: "no-store" };
        if (body !== undefined) {
            headers["Content-Type"] = "application/json";
            options.body = JSON.stringify(body);
        }
        return fetch("/api" + path, options).then(function (response) {
            return response.text().then(function (raw) {
                var data = null;
                try {
                    data = raw ? JSON.parse(raw) : null;
                } catch (error) {
                    data = null;
                }
                if (!response.ok) {
                    var message = data && typeof data.message === "string" && data.message
                        ? data.message : "HTTP " + response.status;
                    var failure = new Error(message);
                    failure.status = response.status;
                    throw failure;
                }
                return data;
            });
        });
    }

    function element(tag, className, content) {
        var node = document.createElement(tag);
        if (className)
            node.className = className;
        if (content !== undefined)
            node.textContent = content;
        return node;
    }

    // The answer as text, with every https address in it made a link; the rest never becomes markup.
    function appendAnswerText(container, answer) {
        var pattern = /https:\/\/[^\s<>"'`]+/g;
        var last = 0;
        var match;
        while ((match = pattern.exec(answer)) !== null) {
            var address = match[0].replace(/[.,;:!?)\]»”]+$/, "");
            if (match.index > last)
                container.appendChild(document.createTextNode(answer.substring(last, match.index)));
            var link = element("a", "desktop-chat-link", address);
            link.href = address;
            // The program opens the library's book links itself; any other address is refused by it.
            link.target = "_blank";
            link.rel = "noopener noreferrer";
            container.appendChild(link);
            last = match.index + address.length;
            pattern.lastIndex = last;
        }
        if (last < answer.length)
            container.appendChild(document.createTextNode(answer.substring(last)));
    }

    var STYLE = [
        "#app { height: 100%; }",
        "html, body { height: 100%; margin: 0; }",
        "body { font-family: 'PT Sans', 'Noto Sans', sans-serif; background: #f2f2f2; color: #1f1f1f; }",
        ".desktop-chat { display: flex; height: 100%; box-sizing: border-box; }",
        ".desktop-chat-history { width: 16rem; flex: none; background: #ffffff; border-right: 1px solid #dcdcdc;",
        "  padding: 1rem; box-sizing: border-box; overflow-y: auto; }",
        ".desktop-chat-history.is-collapsed { display: none; }",
        ".desktop-chat-history h2 { font-size: 1rem; margin: 0 0 0.75rem; }",
        ".desktop-chat-history-list { list-style: none; margin: 0; padding: 0; }",
        ".desktop-chat-history-list li { padding: 0.4rem 0; border-bottom: 1px solid #eeeeee; font-size: 0.9rem;",
        "  overflow-wrap: anywhere; }",
        ".desktop-chat-history-empty { color: #8a8a8a; font-size: 0.9rem; }",
        ".desktop-chat-main { flex: 1; display: flex; flex-direction: column; min-width: 0; }",
        ".desktop-chat-toolbar { display: flex; align-items: center; gap: 0.75rem; padding: 0.6rem 1rem;",
        "  background: #ffffff; border-bottom: 1px solid #dcdcdc; }",
        ".desktop-chat-toolbar button { border: 1px solid #c9a96e; background: #ffffff; border-radius: 4px;",
        "  padding: 0.3rem 0.6rem; cursor: pointer; font: inherit; }",
        ".desktop-chat-title { font-weight: bold; flex: 1; }",
        ".desktop-chat-user { color: #6b6b6b; font-size: 0.9rem; }",
        ".desktop-chat-messages { flex: 1; overflow-y: auto; padding: 1rem; }",
        ".desktop-chat-message { max-width: 48rem; margin: 0 0 0.75rem; padding: 0.6rem 0.9rem; border-radius: 8px;",
        "  white-space: pre-wrap; overflow-wrap: anywhere; line-height: 1.4; }",
        ".desktop-chat-message-question { background: #e8dcc3; margin-left: auto; }",
        ".desktop-chat-message-answer { background: #ffffff; border: 1px solid #dcdcdc; }",
        ".desktop-chat-message-error { background: #fbe9e7; color: #8c1d18; }",
        ".desktop-chat-message-note { color: #6b6b6b; background: transparent; padding-left: 0; }",
        ".desktop-chat-link { color: #8a6420; }",
        ".desktop-chat-status { min-height: 1.2rem; padding: 0 1rem; color: #8c1d18; font-size: 0.9rem; }",
        ".desktop-chat-form { display: flex; gap: 0.6rem; padding: 0.75rem 1rem 1rem; background: #ffffff;",
        "  border-top: 1px solid #dcdcdc; }",
        ".desktop-chat-input { flex: 1; min-height: 2.6rem; resize: vertical; font: inherit; padding: 0.5rem;",
        "  border: 1px solid #c8c8c8; border-radius: 4px; box-sizing: border-box; }",
        ".desktop-chat-send { flex: none; border: none; border-radius: 4px; background: #b58b3e; color: #ffffff;",
        "  font: inherit; padding: 0 1.2rem; cursor: pointer; }",
        ".desktop-chat-send:disabled { background: #d3c3a3; cursor: default; }"
    ].join("\n");

    function Chat(mount) {
        this.mount = mount;
        this.pending = false;
        this.build();
    }

    Chat.prototype.build = function () {
        var self = this;
        if (!document.getElementById("kestrova-desktop-chat-style")) {
            var style = element("style");
            style.id = "kestrova-desktop-chat-style";
            style.textContent = STYLE;
            (document.head || document.documentElement).appendChild(style);
        }

        var chat = element("div", "desktop-chat");
        this.history = element("aside", "desktop-chat-history");
        this.history.appendChild(element("h2", "", text("history")));
        this.historyList = element("ol", "desktop-chat-history-list");
        this.historyEmpty = element("div", "desktop-chat-history-empty", text("emptyHistory"));
        this.history.appendChild(this.historyEmpty);
        this.history.appendChild(this.historyList);

        var main = element("section", "desktop-chat-main");
        var toolbar = element("header", "desktop-chat-toolbar");
        this.toggle = element("button", "desktop-chat-history-toggle", text("history"));
        this.toggle.type = "button";
        this.toggle.title = text("historyToggle");
        this.toggle.setAttribute("data-history-toggle", "");
        this.toggle.addEventListener("click", function () { self.setHistoryCollapsed(!self.historyCollapsed()); });
        toolbar.appendChild(this.toggle);
        toolbar.appendChild(element("span", "desktop-chat-title", text("title")));
        var user = currentUser();
        if (user) {
            var name = user.spiritual_name || [user.name, user.last_name].filter(Boolean).join(" ") || user.email;
            toolbar.appendChild(element("span", "desktop-chat-user", String(name)));
        }

        this.messages = element("div", "desktop-chat-messages");
        this.messages.setAttribute("role", "log");
        this.messages.setAttribute("aria-live", "polite");
        this.addMessage("note", apiToken() ? text("welcome") : text("signInNeeded"));
        this.status = element("div", "desktop-chat-status");

        this.form = element("form", "desktop-chat-form");
        this.input = element("textarea", "desktop-chat-input");
        this.input.name = "question";
        this.input.rows = 2;
        this.input.placeholder = text("placeholder");
        this.input.setAttribute("aria-label", text("question"));
        this.send = element("button", "desktop-chat-send", text("send"));
        this.send.type = "submit";
        this.send.title = text("send");
        this.form.appendChild(this.input);
        this.form.appendChild(this.send);
        this.form.addEventListener("submit", function (event) {
            event.preventDefault();
            self.ask();
        });
        this.input.addEventListener("keydown", function (event) {
            if (event.key === "Enter" && !event.shiftKey && !event.isComposing) {
                event.preventDefault();
                self.ask();
            }
        });

        main.appendChild(toolbar);
        main.appendChild(this.messages);
        main.appendChild(this.status);
        main.appendChild(this.form);
        chat.appendChild(this.history);
        chat.appendChild(main);
        this.mount.textContent = "";
        this.mount.appendChild(chat);
        this.applyHistoryState();
        this.updateSend();
    };

    Chat.prototype.historyCollapsed = function () {
        return storageGet("localStorage", HISTORY_KEY) === "true";
    };

    Chat.prototype.setHistoryCollapsed = function (collapsed) {
        storageSet("localStorage", HISTORY_KEY, collapsed ? "true" : "false");
        this.applyHistoryState();
    };

    Chat.prototype.applyHistoryState = function () {
        var collapsed = this.historyCollapsed();
        this.history.classList.toggle("is-collapsed", collapsed);
        this.toggle.setAttribute("aria-expanded", collapsed ? "false" : "true");
    };

    Chat.prototype.addMessage = function (kind, content) {
        var message = element("div", "desktop-chat-message desktop-chat-message-" + kind);
        if (kind === "answer")
            appendAnswerText(message, content);
        else
            message.textContent = content;
        this.messages.appendChild(message);
        this.messages.scrollTop = this.messages.scrollHeight;
        return message;
    };

    Chat.prototype.updateSend = function () {
        this.send.disabled = this.pending || !apiToken();
    };

    Chat.prototype.ask = function () {
        var self = this;
        var question = this.input.value.trim();
        if (!question || this.pending || !apiToken())
            return;
        this.pending = true;
        this.updateSend();
        this.status.textContent = "";
        this.input.value = "";
        this.addMessage("question", question);
        this.historyEmpty.remove();
        this.historyList.appendChild(element("li", "", question));
        request("/chat", "POST", { question: question }).then(function (data) {
            if (!data || typeof data.answer !== "string")
                throw new Error(text("badAnswer"));
            self.addMessage("answer", data.answer);
        }).catch(function (error) {
            self.addMessage("error", text("failed") + (error && error.message ? error.message : String(error)));
            // A failure of the connection itself: the chat counts as reloading until the service answers again.
            if (!error || error.status === undefined)
                connect(self);
        }).then(function () {
            self.pending = false;
            self.updateSend();
        });
    };

    function markReady(ready) {
        var root = document.documentElement;
        if (!root)
            return;
        if (ready) {
            root.dataset.kestrovaReady = "true";
            window.dispatchEvent(new Event("kestrova-ai-ready"));
        } else {
            delete root.dataset.kestrovaReady;
        }
    }

    // Asks the service whether it is there; the chat is ready only once it has said so.
    function connect(chat) {
        markReady(false);
        chat.status.textContent = text("connecting");
        return request("/health", "GET").then(function (data) {
            if (!data || data.status !== "ok")
                throw new Error(text("unavailable"));
            chat.status.textContent = "";
            markReady(true);
        }).catch(function (error) {
            chat.status.textContent = text("unavailable") + (error && error.message ? " (" + error.message + ")" : "");
        });
    }

    function start() {
        var mount = document.getElementById("app");
        if (!mount)
            return;
        connect(new Chat(mount));
    }

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", start);
    else
        start();
})();
