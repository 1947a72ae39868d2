/*
 * Runs the scripts a tab sends through PageView in a private QJSEngine, so a tab can be driven
 * without a browser engine. A request is evaluated at once, while the new geometry and the
 * callback follow from a zero timer. Loading a document replaces the engine and raises a document
 * number, which queued work compares before it touches the view's geometry or loading state. The
 * log of scripts and the errors live in the view and outlast a navigation, whereas the sections
 * and the call log belong to the page and go with it.
 */
#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QList>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "platform/PageView.h"

#include <memory>

// The reader page as its scripts see it: sections kept as {code, index, html} in page order, a scroll
// offset of 100 pixels per section, and a log of the calls that carry section codes, so a test can see
// exactly which string reached the page.
inline const char *fakePageScript()
{
    // Plain literals: moc cannot read raw strings, and it reads this header.
    return "var sections = [];\n"
           "var calls = [];\n"
           "var scrollY = 0;\n"
           "var sectionHeight = 100;\n"
           "var pageShown = false;\n"
           "var pageElement = { className: \"invisible\" };\n"
           "var window = {\n"
           "    innerWidth: 800, innerHeight: 600,\n"
           "    getSelection: function() { return { removeAllRanges: function() {} }; }\n"
           "};\n"
           "var document = {\n"
           "    body: { style: {}, classList: { toggle: function() {} } },\n"
           "    documentElement: { style: { setProperty: function() {} } },\n"
           "    querySelector: function(selector) { return pageShown ? null : pageElement; }\n"
           "};\n"
           "function getComputedStyle(element) { return { opacity: pageShown ? \"1\" : \"0\" }; }\n"
           "function decodeHtml(text) {\n"
           "    return text.replace(/&quot;/g, '\"').replace(/&#39;/g, \"'\")"
           ".replace(/&lt;/g, \"<\").replace(/&gt;/g, \">\")\n"
           "               .replace(/&amp;/g, \"&\");\n"
           "}\n"
           "function parseSection(html) {\n"
           "    var id = /id=\"([^\"]*)\"/.exec(html);\n"
           "    var index = /data-section-index=\"(\\d+)\"/.exec(html);\n"
           "    if (!id || !index)\n"
           "        return null;\n"
           "    return { code: decodeHtml(id[1]), index: parseInt(index[1], 10), html: html };\n"
           "}\n"
           "function showPage() { pageShown = true; }\n"
           "function showPageDelay(delay) { pageShown = true; }\n"
           "function appendSection(html, flag) {\n"
           "    var section = parseSection(html);\n"
           "    if (!section)\n"
           "        return undefined;\n"
           "    sections.push(section);\n"
           "    return String(section.index);\n"
           "}\n"
           "function prependSection(html, flag) {\n"
           "    var section = parseSection(html);\n"
           "    if (!section)\n"
           "        return undefined;\n"
           "    sections.unshift(section);\n"
           "    scrollY += sectionHeight;\n"
           "    return String(section.index);\n"
           "}\n"
           "function replaceSection(code, html, flag) {\n"
           "    for (var i = 0; i < sections.length; ++i) {\n"
           "        if (sections[i].code === code) {\n"
           "            var section = parseSection(html);\n"
           "            calls.push([\"replaceSection\", code, Boolean(section)]);\n"
           "            if (!section)\n"
           "                return false;\n"
           "            sections[i] = section;\n"
           "            return true;\n"
           "        }\n"
           "    }\n"
           "    calls.push([\"replaceSection\", code, false]);\n"
           "    return false;\n"
           "}\n"
           "function getSectionsRange() {\n"
           "    if (sections.length === 0)\n"
           "        return undefined;\n"
           "    return { start: sections[0].index, end: sections[sections.length - 1].index };\n"
           "}\n"
           "function clearContent() { sections = []; scrollY = 0; }\n"
           "function scrollToSection(code) {\n"
           "    for (var i = 0; i < sections.length; ++i) {\n"
           "        if (sections[i].code === code) {\n"
           "            calls.push([\"scrollToSection\", code, true]);\n"
           "            scrollY = i * sectionHeight;\n"
           "            return true;\n"
           "        }\n"
           "    }\n"
           "    calls.push([\"scrollToSection\", code, false]);\n"
           "    return false;\n"
           "}\n"
           "function scrollToFavorite(uuid) { calls.push([\"scrollToFavorite\", uuid, false]); return false; }\n"
           "function scrollToSearchResult(code, index) { return scrollToSection(code) ? {} : null; }\n"
           "function getSectionCodeByCoords(x, y) {\n"
           "    if (sections.length === 0)\n"
           "        return undefined;\n"
           "    return { sectionCode: sections[0].code, sectionIndex: String(sections[0].index) };\n"
           "}\n"
           "function getContentElement() {\n"
           "    if (sections.length === 0)\n"
           "        return { firstElementChild: null };\n"
           "    var first = sections[0];\n"
           "    return { firstElementChild: { id: first.code,"
           " getAttribute: function(name) { return String(first.index); } } };\n"
           "}\n"
           "function captureBookReadingAnchor() { return undefined; }\n"
           "function restoreBookReadingAnchor(anchor) { return false; }\n"
           "function updateFavoriteButtonsPositionDelay() {}\n"
           "function setColorMode(name) {}\n"
           "function showContent(name) {}\n"
           "function hideContent(name) {}\n"
           "function saveScrollPosition() {}\n"
           "function restoreScrollPosition() {}\n"
           "function removeSavedScrollPosition() {}\n"
           "function endSearchInBook() {}\n"
           "function probe(tag) { return tag; }\n";
}


// Stands in for the tab's web view. Scripts run in a script engine holding the fake reader page; their
// results come back on a later turn of the event loop, as a real view answers, or, while the view is told not
// to answer, never (as the engine leaves a script that was still busy when its page went away). A navigation
// to another document starts a new, empty page.
class TestWebView : public PageView
{
    Q_OBJECT

public:
    struct Script
    {
        QString source;
    };

    explicit TestWebView(QQuickItem *parent = nullptr)
        : PageView(parent)
    {
        // Makes the first page before the signals are connected, so m_page is already set when a
        // script or an accessor such as sectionCodes() needs it; m_document is 1 from here.
        newDocument();
        connect(this, &PageView::javaScriptRequested, this, &TestWebView::answerScript);
        connect(this, &PageView::reloadRequested, this, &TestWebView::load);
        connect(this, &PageView::goBackRequested, this, &TestWebView::back);
    }

    // A change of fragment alone keeps the page and its sections, yet still adds a history entry:
    // from "a" to "a#x" nothing is loaded, but going back becomes possible, while from "a" to "b"
    // a new empty page is loaded. The first address has nothing before it, so it loads and leaves
    // no entry.
    void setUrl(const QUrl &url) override
    {
        if (url == this->url())
            return;
        const QUrl before = this->url();
        const bool sameDocument = !before.isEmpty()
                                  && url.adjusted(QUrl::RemoveFragment) == before.adjusted(QUrl::RemoveFragment);
        if (!before.isEmpty())
            m_history.append(before);
        setCanGoBack(!m_history.isEmpty());
        PageView::setUrl(url);
        if (!sameDocument)
            load();
    }

    // For the tests: scripts run from now on never answer, or answer again.
    void setAnswering(bool answering) { m_answering = answering; }

    // For the tests: the reader scrolls.
    void scrollTo(qreal y)
    {
        // The offset is written into the page rather than straight into the view, because
        // updateGeometryFromPage() reads it back after an answered script and would otherwise undo
        // the scroll.
        m_page->globalObject().setProperty(QStringLiteral("scrollY"), y);
        updateGeometryFromPage();
    }

    // In the order requested, including scripts that threw and those left unanswered.
    const QList<Script> &scripts() const { return m_scripts; }
    const QStringList &errors() const { return m_errors; }
    QStringList sectionCodes() const
    {
        QStringList codes;
        // A top-level var of the page script is a property of the engine's global object, which is
        // how C++ reaches it; declared with let or const it would not be found here.
        const QJSValue sections = m_page->globalObject().property(QStringLiteral("sections"));
        const int length = sections.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < length; ++i)
            codes.append(sections.property(quint32(i)).property(QStringLiteral("code")).toString());
        return codes;
    }
    // [name, code, found] of every call that named a section.
    QVariantList calls() const { return m_page->globalObject().property(QStringLiteral("calls")).toVariant().toList(); }

private:
    // The script takes effect on the page even when no answer is to come: m_answering only decides
    // whether the geometry update and the callback are queued. It is read now, so switching it
    // later does not hold back an answer already queued.
    void answerScript(const QString &script, const QJSValue &callback)
    {
        m_scripts.append({script});
        // The result belongs to this page's engine, which a navigation may destroy before the
        // timer fires and which is not the callback's engine, so it is turned into a QVariant
        // here.
        const QJSValue result = m_page->evaluate(script);
        QVariant value;
        // An uncaught exception is recorded and leaves value invalid, so the callback receives
        // undefined, just as for a script without a result.
        if (result.isError())
            m_errors.append(result.toString());
        else
            value = result.toVariant();
        if (!m_answering)
            return;
        const int document = m_document;
        QTimer::singleShot(0, this, [this, callback, value, document]() {
            // The geometry goes first, so the callback already sees the scroll offset and contents
            // size the script produced. If the page was replaced meanwhile, the geometry is left
            // alone but the callback still gets the old page's result.
            if (document == m_document)
                updateGeometryFromPage();
            if (callback.isCallable()) {
                QJSValue function = callback;
                // The argument must come from the callback's own engine; qmlEngine() finds it only
                // for a view created by QML, which handing back a value therefore requires.
                QQmlEngine *engine = qmlEngine(this);
                function.call({value.isValid() ? engine->toScriptValue(value) : QJSValue(QJSValue::UndefinedValue)});
            }
        });
    }
    void back()
    {
        if (m_history.isEmpty())
            return;
        const QUrl previous = m_history.takeLast();
        setCanGoBack(!m_history.isEmpty());
        // PageView's setter is called directly, because the override would put the page being left
        // on the history again. The earlier address is then loaded as a new empty page even when
        // just the fragment differs.
        PageView::setUrl(previous);
        load();
    }

    void newDocument()
    {
        // Timers started for the previous page hold the old number and so recognise that it is
        // gone.
        ++m_document;
        // Replacing the engine drops sections, offset and calls together; a test that needs
        // calls() must read it before navigating.
        m_page = std::make_unique<QJSEngine>();
        m_page->evaluate(QString::fromUtf8(fakePageScript()));
        setScrollPosition({});
        setContentsSize({});
    }

    void load()
    {
        newDocument();
        setLoading(true);
        const int document = m_document;
        // If a second load starts before this fires, say document 3 after document 2, the timer of
        // 2 finds 3 and does nothing, so loading ends only with the newest document.
        QTimer::singleShot(0, this, [this, document]() {
            if (document == m_document)
                setLoading(false);
        });
    }

    // Derives the view's geometry from the page: three sections give a contents height of 3 * 100
    // = 300, and scrollToSection() on the third puts the position at 2 * 100 = 200.
    void updateGeometryFromPage()
    {
        const QJSValue global = m_page->globalObject();
        const qreal y = global.property(QStringLiteral("scrollY")).toNumber();
        const qreal sectionHeight = global.property(QStringLiteral("sectionHeight")).toNumber();
        const int count = global.property(QStringLiteral("sections")).property(QStringLiteral("length")).toInt();
        setContentsSize(QSizeF(width(), count * sectionHeight));
        setScrollPosition(QPointF(0, y));
    }

    std::unique_ptr<QJSEngine> m_page;
    int m_document = 0;
    // Addresses left behind, newest last; the current one is added only when it is left.
    QList<QUrl> m_history;
    bool m_answering = true;
    QList<Script> m_scripts;
    QStringList m_errors;
};
