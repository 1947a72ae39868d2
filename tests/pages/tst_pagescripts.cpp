// The page scripts and the style sheet, driven in a real web page: a fixed-size view shown off screen, the
// program's scheme and page processes, served by a test handler from hand-written pages that name the common
// scripts as the page builder does and from the program's resources, and a stand-in for the tab's channel object.

#include "common/TestMain.h"

#include "app/ProgramEntry.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "platform/EngineFlags.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using KC = KestrovaConstants;

namespace {

// Ends in a slash because names are appended to it directly: resource("css/app.css") opens
// ":/web/css/app.css". The scheme handler builds the same form from an address after cutting off
// "/resource/web/".
const QString c_resourceRoot = QStringLiteral(":/web/");
// How long a wait for the page may last: reached by a fault, not by a busy machine.
constexpr int kFaultLimit = 60000;

// --- the scheme --------------------------------------------------------------------------------------------

// Answers "/resource/web/..." from the program's resources and every other request with the page fixture
// registered for the request's host; a request for "/held/..." stays unanswered until the test fails it.
class TestSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Keyed by host, so a host has one fixture at a time and the rest of the address plays no part
    // in the lookup. Serving a page for "openbook.ru" again replaces the earlier one. Both the key
    // and the lookup take the host from a QUrl, so they agree on its letter case.
    QHash<QString, QByteArray> pages;
    // Guarded pointers, because the jobs belong to the engine, which may destroy one while it
    // waits here, for example when its page goes away.
    QList<QPointer<QWebEngineUrlRequestJob>> held;

    // Ends the waiting requests with "not found". A test uses this to choose the moment at which a
    // load that the page is waiting for comes to its end.
    void failHeld()
    {
        for (const QPointer<QWebEngineUrlRequestJob> &job : std::as_const(held)) {
            // A job that the engine has destroyed in the meantime reads as null here and is passed
            // over.
            if (job)
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        }
        // A job must be answered once; emptying the list makes a second call do nothing.
        held.clear();
    }

    // The checks run from the most special to the most general: held paths first, whatever their
    // host, then resources, then the fixture of the host. A resource path therefore works on every
    // fixture's host, which is what the root-relative addresses in the pages rely on. Apart from
    // the held ones, each request is replied to or failed before this returns.
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        // Fully decoded, so that escapes such as "%2F" in an address do not hide a prefix or a
        // file name from the comparisons below.
        const QString path = url.path(QUrl::FullyDecoded);
        QByteArray data;
        QByteArray mime;
        // Returning with neither a reply nor a failure leaves the request open. The page then sees
        // the resource as still loading until failHeld() is called.
        if (path.startsWith(QLatin1String("/held/"))) {
            held.append(job);
            return;
        }
        if (path.startsWith(QLatin1String("/resource/web/"))) {
            // The prefix is 14 characters long, so "/resource/web/css/app.css" becomes
            // "css/app.css" and the file opened is ":/web/css/app.css".
            QFile file(c_resourceRoot + path.mid(int(qstrlen("/resource/web/"))));
            // A name that the resources lack is reported as a failed request rather than answered
            // with empty data, so a misspelt name shows in the page as a load error.
            if (!file.open(QIODevice::ReadOnly)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            data = file.readAll();
            mime = mimeOf(path);
        } else if (pages.contains(url.host())) {
            data = pages.value(url.host());
            mime = QByteArrayLiteral("text/html");
        } else {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the device after this function has returned, so the buffer cannot be a
        // local. As a child of the job it lives exactly as long as the request needs it.
        auto *buffer = new QBuffer(job);
        // The data goes in before the buffer is opened, because QBuffer ignores setData() while it
        // is open.
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    }

private:
    // Decides by the end of the name, case-sensitively. Style sheets and scripts need their proper
    // type for the browser to accept them; a suffix not listed here falls through to the general
    // binary type. The fixtures do not come this way, as they are labelled text/html above.
    static QByteArray mimeOf(const QString &path)
    {
        if (path.endsWith(QLatin1String(".css")))
            return QByteArrayLiteral("text/css");
        if (path.endsWith(QLatin1String(".js")))
            return QByteArrayLiteral("application/javascript");
        if (path.endsWith(QLatin1String(".woff2")))
            return QByteArrayLiteral("font/woff2");
        if (path.endsWith(QLatin1String(".svg")))
            return QByteArrayLiteral("image/svg+xml");
        return QByteArrayLiteral("application/octet-stream");
    }
};

// --- the tab's channel object --------------------------------------------------------------------------------

class TabWebChannelStub : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One entry per call in the form "name(arguments)", in order of arrival. Tests compare the
    // whole list, so a call that arrives twice fails as surely as one that is missing. The load
    // helpers empty it once the page is ready.
    QStringList calls;
    // The answer isExistsFovoritesInOpenedBook() gives to the page; it stays false throughout
    // these tests.
    bool favoritesInBook = false;

    Q_INVOKABLE void showFootNote(const QString &number, const QString &content)
    {
        // Both values go in through one arg() call, which replaces in a single pass. With two
        // chained calls, a "%2" inside the number text would be taken for a placeholder.
        calls << QStringLiteral("showFootNote(%1,%2)").arg(number, content);
    }
    Q_INVOKABLE void favoriteMessageButtonClicked(const QString &uuid)
    {
        calls << QStringLiteral("favoriteMessageButtonClicked(%1)").arg(uuid);
    }
    // Not recorded in the calls, on purpose for its use here: a test asks this question merely to
    // wait for the answer, and an entry for it would spoil the comparison with the expected list.
    // The name must stay as spelt, since the page calls it by that name.
    Q_INVOKABLE bool isExistsFovoritesInOpenedBook() { return favoritesInBook; }
    Q_INVOKABLE void favoriteItemMenuClicked(const QString &uuid)
    {
        calls << QStringLiteral("favoriteItemMenuClicked(%1)").arg(uuid);
    }
    Q_INVOKABLE void favoriteExportClicked() { calls << QStringLiteral("favoriteExportClicked()"); }
};

// --- the page, with its console ------------------------------------------------------------------------------

struct ConsoleLine
{
    QWebEnginePage::JavaScriptConsoleMessageLevel level;
    QString text;
};

// Keeps the page's console output so that tests can check what the scripts log and that they log
// nothing else. Uncaught script errors also arrive here, as error messages, which is how a test
// can prove that a click broke nothing.
class ConsolePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    // Cleared by navigate() just before the new load begins, so the counts cover the current page
    // from its first script onwards, including messages logged while it was loading.
    QList<ConsoleLine> console;

    // Matches the level exactly and the text as a part of the line, so a test can leave out the
    // changing tail of a message. The conditional covers the whole "and" expression: a line adds 1
    // when both parts hold and 0 otherwise.
    int count(JavaScriptConsoleMessageLevel level, const QString &text) const
    {
        int n = 0;
        for (const ConsoleLine &line : console)
            n += line.level == level && line.text.contains(text) ? 1 : 0;
        return n;
    }

protected:
    // The base implementation is not called, so the messages are kept and not printed. navigate()
    // prints them when a load goes wrong.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                  const QString &) override
    {
        console.append({level, message});
    }
};

// --- fixtures --------------------------------------------------------------------------------------------------

QByteArray resource(const QString &name)
{
    QFile file(c_resourceRoot + name);
    // A file that cannot be opened gives an empty array, so a caller cannot tell a missing file
    // from an empty one; the presence test rejects both.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frame as the page builder writes it: style sheet lines, the common scripts, the page's script on one line
// with the end of the head, the page element and, on most pages, the content block.
QByteArray frame(const QByteArray &script, const QByteArray &pageClasses, const QByteArray &onClick,
                 const QByteArray &content, bool contentBlock = true)
{
    // The links are root-relative, so they resolve to the scheme and host of whichever fixture is
    // being served, and come back to TestSchemeHandler as "/resource/web/..." requests.
    QByteArray page = "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
                      "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
                      "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n";
    // loadWithChannelHeld() searches this output for the end of the tag that loads qwebchannel.js,
    // followed by a line break. If the builder writes that tag differently, the helper stops with
    // its own message.
    page += HTMLCreator::commonScriptElements();
    // With an empty name the page gets the common scripts alone, as in the short-name match test.
    if (!script.isEmpty())
        page += HTMLCreator::scriptElement(script);
    // The classes are joined straight on to "invisible", so a non-empty list must begin with a
    // blank: " content-inner light" gives "invisible content-inner light". Since pages start with
    // the invisible class, tests that take a picture or send mouse clicks run showPage() first.
    page += "</head>\n<body>\n<div id=\"page\" class=\"invisible" + pageClasses + "\"";
    if (!onClick.isEmpty())
        page += " onclick=\"" + onClick + "(this, event)\"";
    page += ">\n";
    // The line break after the block's closing tag matters: it becomes the text node that follows
    // the content element, and the selection helper uses that node as its "after-content" end.
    // Without the block, the caller's content stands directly in the page element.
    if (contentBlock)
        page += "<div id=\"content\">\n" + content + "</div>\n";
    else
        page += content;
    page += "</div>\n</body>\n</html>\n";
    return page;
}

// The content block is left empty. Tests fill it through the page's own appendSection() and
// prependSection(), so the insertion code is exercised by every reader test that needs text.
QByteArray readerFrame()
{
    return frame("book.js", " content-inner light", "contentClicked", QByteArray());
}

// The cover page's list of other editions with its two buttons, as the cover page writes them.
QByteArray coverPage(int editions)
{
    QByteArray body = "<div class=\"page cover-book\"><div class=\"cover-book-section\">"
                      "<div class=\"cover-book-section-title\">Другие издания</div>";
    // The fourth edition and those after it start hidden. With editions = 4, i = 3 is the first to
    // get the hide class, so three are shown and one waits for the expand button.
    for (int i = 0; i < editions; ++i) {
        body += "<div class=\"flex cover-book-book-item" + QByteArray(i >= 3 ? " hide" : "") + "\">Издание "
                + QByteArray::number(i + 1) + "&nbsp;—&nbsp;<div><a href=\"kestrova://openbookcover.ru/Book-"
                + QByteArray::number(i + 1) + "\">рус</a></div></div>";
    }
    // Up to three editions nothing is hidden and no buttons are written. coverExpandAndCollapse()
    // uses that case to see what the scripts do when their two buttons are absent.
    if (editions > 3) {
        // The two buttons start in opposite states, expand shown and collapse hidden, matching a
        // list that starts collapsed.
        body += "<div><div><button type=\"button\" data-button-type=\"expand\" class=\"link\" "
                "onclick=\"coverBookExpandBooks()\">Смотреть весь список</button></div><div>"
                "<button type=\"button\" data-button-type=\"collapse\" class=\"link hide\" "
                "onclick=\"coverBookCollapseBooks()\">Свернуть</button></div></div>";
    }
    body += "</div></div>\n";
    return frame("coverbook.js", " content-inner light", QByteArray(), body);
}

// One block of a section: a type class, an optional label above it and the text itself. All three
// are put into the markup as they are, so characters that are special in HTML must already be
// escaped by the caller.
struct Entity
{
    QString typeClass; // empty for an unallocated entity
    QString label;
    // HTML, not plain text: "Tom &amp; Jerry" shows as "Tom & Jerry", and the caller brings its
    // own paragraph tags.
    QString text;
};

// One section as the section writer makes it: buttons, headings, then one wrapper holding the entities.
QString sectionHtml(int index, const QList<Entity> &entities, const QString &buttons = QString())
{
    // Both placeholders are %1 and take the same number: index 5 gives the id "s5" and the
    // data-section-index "5". The tests use the first as the section code and the second as the
    // section's place in the book.
    QString html = QStringLiteral("<div id=\"s%1\" class=\"book-page\" data-section-index=\"%1\">").arg(index);
    html += buttons;
    // Section 0 alone carries the book's title above its own heading, so a picture that starts at
    // section 0 shows both kinds of heading.
    if (index == 0)
        html += QStringLiteral("<h1 class=\"book-title\">Бхагавад-гита</h1>");
    html += QStringLiteral("<h1 class=\"book-page-title\">Текст %1</h1>").arg(index);
    // A section without entities has no wrapper at all, just its heading. The tests of section
    // order use such bare sections, as their height and text do not matter there.
    if (!entities.isEmpty()) {
        html += QStringLiteral("<div>");
        for (const Entity &entity : entities) {
            html += QStringLiteral("<div class=\"paragraph ") + entity.typeClass + QStringLiteral("\">");
            // The label element is left out when there is no label, so an empty one cannot take up
            // space or be mistaken for a note.
            if (!entity.label.isEmpty())
                html += QStringLiteral("<div class=\"note\">") + entity.label + QStringLiteral("</div>");
            html += QStringLiteral("<div>") + entity.text + QStringLiteral("</div></div>");
        }
        html += QStringLiteral("</div>");
    }
    return html + QStringLiteral("</div>");
}

// Builds a paragraph of the wanted length by repeating the four sentences in turn, with an
// optional piece of markup near the middle. For prose(3, x) the middle is sentence index 1, so the
// result is two sentences, x, then the third. With no sentences the inner piece is dropped too,
// because it is placed from within the loop.
QString prose(int sentences, const QString &inner = QString())
{
    static const QStringList words = {
        QStringLiteral("Тот, кто видит бездействие в действии и действие в бездействии, мудр среди людей."),
        QStringLiteral("Он пребывает в трансцендентном положении, хотя и занят разнообразной деятельностью."),
        QStringLiteral("Мудрец не радуется приятному и не печалится, получив неприятное."),
        QStringLiteral("Так говорят знающие истину, и так учили они своих учеников."),
    };
    QString text = QStringLiteral("<p>");
    for (int i = 0; i < sentences; ++i) {
        // The blank goes after the last sentence as well; the selection row that runs past the end
        // of the book expects it in its text.
        text += words.at(i % words.size()) + QLatin1Char(' ');
        // Put in without escaping, because callers pass marks, favourite spans and footnotes here.
        if (i == sentences / 2 && !inner.isEmpty())
            text += inner + QLatin1Char(' ');
    }
    return text + QStringLiteral("</p>");
}

// A verse with every kind of layer the display toggles switch.
QString verse(int index, const QString &literaryInner = QString(), const QString &commentInner = QString(),
              const QString &buttons = QString())
{
    // The order of the blocks is part of what tests rely on: counting the heading as 0, the
    // translation is element 4 and the comment element 5 in the reading anchor. The comment is two
    // paragraphs of 16 and 12 sentences, which makes a verse tall enough to scroll within; its
    // inner markup stands after the ninth sentence of the first.
    return sectionHtml(index,
                       {{QStringLiteral("paragraph--type-sanskrit"), QString(),
                         QStringLiteral("<p>कर्मण्येवाधिकारस्ते मा फलेषु कदाचन</p>")},
                        {QStringLiteral("paragraph--type-diacritic"), QString(),
                         QStringLiteral("<p>karmaṇy evādhikāras te mā phaleṣu kadācana</p>")},
                        {QStringLiteral("paragraph--type-word-by-word"), QStringLiteral("Пословный перевод:"),
                         QStringLiteral("<p>карман̣и — в предписанных обязанностях; эва — несомненно</p>")},
                        {QStringLiteral("paragraph--type-literary"), QStringLiteral("Перевод:"),
                         prose(3, literaryInner)},
                        {QStringLiteral("paragraph--type-comment"), QStringLiteral("Комментарий:"),
                         prose(16, commentInner) + prose(12)}},
                       buttons);
}

// The favorite-span-id names the element beside which the page places this button, so it must
// equal the id that favoriteSpan() writes for the same uuid. The click handler is written into the
// markup and goes through g_tabWebChannel by name, not through the page script's click function.
QString favoriteButton(const QString &uuid)
{
    return QStringLiteral("<button type=\"button\" class=\"favorite-button\" favorite-span-id=\"favorite_%1_span_1\" "
                          "onclick=\"g_tabWebChannel.favoriteMessageButtonClicked('%1')\">"
                          "<img src=\"/resource/web/images/favorite_message.svg\" width=\"16\" height=\"16\">"
                          "</button>")
        .arg(uuid);
}

// The favourites page with its header and one favourite's card in the first column, as the page builder
// writes them.
QByteArray favoritesPage(const QString &uuid)
{
    // The card's id is written with a hyphen, "favorite-" and the uuid, unlike the spans in a
    // book, which use underscores and end in "_span_1". The menu button passes the bare uuid.
    const QString card =
        QStringLiteral("<div id=\"favorite-%1\" class=\"favorite-item\"><div class=\"favorite-item-ref-block\">"
                       "<a class=\"favorite-item-ref\" href=\"kestrova://openbook.ru/Book-1/Section-s5\">Гита</a>"
                       "<button type=\"button\" class=\"favorite-item-menu-button\" "
                       "onclick=\"g_tabWebChannel.favoriteItemMenuClicked('%1')\">"
                       "<img src=\"/resource/web/images/favorite-item-menu.svg\" width=\"16\" height=\"16\"></button>"
                       "</div><div class=\"favorite-item-text-block\">мудр среди людей</div></div>")
            .arg(uuid);
    // The button with the class favorite-import-button calls favoriteExportClicked(). The click
    // test finds the export button by that class, so renaming it here would break the test.
    const QByteArray content =
        "<div class=\"favorite-page-header\"><div class=\"favorite-page-title\">Избранное</div>"
        "<div class=\"favorite-import-button-block\"><button type=\"button\" class=\"favorite-import-button\" "
        "onclick=\"g_tabWebChannel.favoriteExportClicked()\"><img src=\"/resource/web/images/favorite-export-icon.svg\" "
        "width=\"16\" height=\"16\">Экспорт</button></div></div>"
        "<div class=\"favorite-content\"><div id=\"favorite-column-1\" class=\"favorite-column-left\">"
        + card.toUtf8() + "</div><div id=\"favorite-column-2\" class=\"favorite-column-right\"></div></div>";
    // No content block: the header and the two columns stand directly in the page element, and the
    // card is already in the first column when the page loads.
    return frame("favorites.js", " content-inner light", QByteArray(), content, false);
}

// The id must keep the form that favoriteButton() refers to, "favorite_" then the uuid then
// "_span_1". The text may hold markup, and both values go in with one arg() call, so a per cent
// sign in the text is left alone.
QString favoriteSpan(const QString &uuid, const QString &text)
{
    return QStringLiteral("<span id=\"favorite_%1_span_1\" class=\"favorite\">%2</span>").arg(uuid, text);
}

// A search hit as the book shows it. The text may contain other elements; one test puts a
// favourite inside a hit to see that it survives when the hit is removed.
QString mark(const QString &text)
{
    return QStringLiteral("<mark class=\"highlight\">") + text + QStringLiteral("</mark>");
}

// A text as a script literal.
QString js(const QString &text)
{
    // The text is written as the single element of a JSON array and the two brackets are cut off,
    // leaving a quoted literal with quotes, backslashes and line breaks escaped. For a"b the array
    // is ["a\"b"] and the result "a\"b". The array is needed because a JSON document cannot hold a
    // bare text.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The same for other values. Objects and lists come out as script literals, which is how a reading
// anchor or a list of ids is handed back to the page.
QString js(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Finds a text in the page and selects from it to another text (its end) or to the white space that follows
// the content block.
const char *c_selectionHelpers = R"(
function testTextNode(root, text) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
        const i = walker.currentNode.data.indexOf(text);
        if (i >= 0)
            return [walker.currentNode, i];
    }
    return null;
}
function testSelect(startSelector, startText, endSelector, endText) {
    const start = testTextNode(document.querySelector(startSelector), startText);
    let end;
    if (endSelector === "after-content") {
        const node = document.getElementById("content").nextSibling;
        end = [node, node.data.length];
    } else {
        const found = testTextNode(document.querySelector(endSelector), endText);
        end = [found[0], found[1] + endText.length];
    }
    const range = document.createRange();
    range.setStart(start[0], start[1]);
    range.setEnd(end[0], end[1]);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
}
)";

} // namespace

// All tests share one profile, page and view, set up in initTestCase(). Before each test, and each
// data row, init() loads an empty reader page, so nothing of an earlier test is left in the
// document; a test of another page loads that page itself. The tests then call the page's
// functions through run(), read the document back, and check the stub's calls and the console.
class TestPageScripts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void resourcesArePresent_data();
    void resourcesArePresent();
    void imagesLoadInPage_data();
    void imagesLoadInPage();
    void fontsLoadFromResources_data();
    void fontsLoadFromResources();

    void prependKeepsVisibleText_data();
    void prependKeepsVisibleText();
    void gapLogsCorruptionAndStillInserts_data();
    void gapLogsCorruptionAndStillInserts();
    void replaceSectionRedrawsInPlace();

    void hidingLayerKeepsReadingAnchor_data();
    void hidingLayerKeepsReadingAnchor();
    void hidingTheParagraphInViewBringsSectionTitleUp();
    void layerChangeAtBookEndKeepsEndInView_data();
    void layerChangeAtBookEndKeepsEndInView();
    void readingAnchorSurvivesRedraw();
    void resultsPlaceHoldsWhileFacesLoad();

    void scrollToSectionAlignsTop();
    void scrollToSearchResult_data();
    void scrollToSearchResult();
    void showSearchResultMarksOneCurrentHit();
    void navigationSectionHoldsUntilReaderScrolls();
    void endSearchInBookKeepsTextAndFavourites();

    void noteButtonsStandAtTheirSpans_data();
    void noteButtonsStandAtTheirSpans();
    void noteButtonsFollowWhenLayerHides();
    void clicksReachTheTab_data();
    void clicksReachTheTab();
    void clicksBeforeTheChannelReachTheTabOnce_data();
    void clicksBeforeTheChannelReachTheTabOnce();

    void coverExpandAndCollapse_data();
    void coverExpandAndCollapse();
    void colourModes_data();
    void colourModes();
    void displayToggles_data();
    void displayToggles();

    void addressOfDocumentedExample();
    void addressParseOfDocumentedExample();
    void addressParseFailures_data();
    void addressParseFailures();
    void addressMirror_data();
    void addressMirror();
    void crossReferenceLinksBecomeSlugAddresses();

    void selectionGivesPositionsInSectionHtml_data();
    void selectionGivesPositionsInSectionHtml();
    void selectionNote_data();
    void selectionNote();
    void characterReferences_data();
    void characterReferences();

    void wordByWordSeparators_data();
    void wordByWordSeparators();
    void glossaryCategoriesFollowTheirGlossaries();
    void favouriteCardsGoToTheShorterColumn();
    void languageSwitchOfShortNameMatch();

    void readerScreenshot();

private:
    QVariant run(const QString &script);
    bool navigate(const QString &url, const QByteArray &html);
    void load(const QString &url, const QByteArray &html);
    void loadWithChannelHeld(const QString &url, const QByteArray &html);
    void clickOn(const QString &selector);
    void loadReader();
    void appendSections(const QStringList &sections);
    bool waitFor(const std::function<bool()> &condition, int timeout);
    // An answer that is no number, or a script that throws or times out, reads as 0, so a
    // comparison with 0 needs another check beside it.
    double number(const QString &script) { return run(script).toDouble(); }
    // Relative to the view's upper edge, not to the document: an element that starts 20 pixels
    // above the view gives -20. The selector goes in as a script literal, so it may contain
    // quotes.
    double topOf(const QString &selector)
    {
        return number(QStringLiteral("document.querySelector(%1).getBoundingClientRect().top").arg(js(selector)));
    }
    // Pixels of the document below the view. With a height of 3000, a scroll position of 2300 and
    // a window of 700 this is 0: the end of the book is in view. Tests allow a little above 0 for
    // fractions of a pixel.
    double remainingBelow()
    {
        return number(QStringLiteral("(function(){ const s = document.scrollingElement;"
                                     " return s.scrollHeight - (s.scrollTop + window.innerHeight); })()"));
    }

    // The handler, profile, channel and stub are children of the test object and go with it. The
    // page has that parent too but is deleted earlier by cleanupTestCase(), and the view, which
    // has no parent, is deleted there as well.
    TestSchemeHandler *m_handler = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    ConsolePage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
    QWebChannel *m_channel = nullptr;
    TabWebChannelStub *m_tab = nullptr;
};

// --- harness -------------------------------------------------------------------------------------------------

QVariant TestPageScripts::run(const QString &script)
{
    // An event loop rather than polling with sleeps: the engine's work is driven by this thread's events,
    // and every sleep holds the page up.
    struct State
    {
        // Shared between run() and the callback, because the answer may come after the time limit,
        // when run() has already returned. References to locals would be dangling by then; the
        // shared state stays alive until the callback is dropped.
        bool done = false;
        QVariant result;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    // Run in the main world, where the page's own scripts live, so that their functions and
    // variables can be used by name.
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [state](const QVariant &result) {
        state->result = result;
        state->done = true;
        state->loop.quit();
    });
    // If the answer has come before the loop starts, quitting it had no effect, and starting it
    // now would wait for the whole limit.
    if (!state->done) {
        // The loop is the timer's receiver, so once the state is destroyed after a normal answer,
        // the timer no longer has anything to call.
        QTimer::singleShot(kFaultLimit, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    // After a time-out the result is an invalid variant, which callers read as false, 0 or an
    // empty text. The warning tells such a failure from a wrong answer.
    if (!state->done)
        qWarning() << "script timed out:" << script.left(200);
    return state->result;
}

// Until the condition holds or the time is up, without sleeping.
bool TestPageScripts::waitFor(const std::function<bool()> &condition, int timeout)
{
    // The condition may itself call run(), which turns its own event loop, so a wait can outlast
    // the timeout by one evaluation of the condition. Given a condition that never holds, this
    // serves as a plain pause that keeps the page running, and the false result is then ignored.
    QElapsedTimer timer;
    timer.start();
    // The condition is looked at before the clock, so it is tried at least once, and one that
    // already holds returns at once.
    while (!condition()) {
        if (timer.elapsed() > timeout)
            return false;
        // Five milliseconds of event processing between tries: the page gets its events, and the
        // condition is not asked in a tight circle.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Serves the page at the address and loads it, until the engine reports that load's end. Scripts asked of the page
// before the new document is in run in the old one, or their answers are dropped with it.
bool TestPageScripts::navigate(const QString &url, const QByteArray &html)
{
    // Registered before the load starts, because the scheme handler looks the page up by its host
    // when the request comes in.
    m_handler->pages.insert(QUrl(url).host(), html);
    // The page that is going away is marked, so that the readiness checks see the new one only.
    run(QStringLiteral("window.testLeaving = true"));
    // After the old page's last script and before the new load, so that the message counts belong
    // to the new page alone.
    m_page->console.clear();
    // Empty until the engine reports an end, which keeps "no report yet" apart from any real
    // status.
    std::optional<QWebEngineLoadingInfo::LoadStatus> ended;
    const QMetaObject::Connection watch
        = connect(m_page, &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo &info) {
              // Reports for other addresses and the mere start of a load are passed over, so a
              // late report about the page going away does not end the wait unless it has the same
              // address.
              if (info.url() == QUrl(url) && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                  ended = info.status();
          });
    m_page->load(QUrl(url));
    const bool reached = waitFor([&] { return ended.has_value(); }, kFaultLimit);
    // The connected function holds references to this call's locals. Left connected, it would
    // write through them at the next load, after this call has returned.
    disconnect(watch);
    // The status is read only when the wait succeeded; on a time-out there is none to read. Any
    // end other than success counts as a failure, and the console kept so far is printed to help
    // find the cause.
    if (!reached || *ended != QWebEngineLoadingInfo::LoadSucceededStatus) {
        qWarning().noquote() << url << (reached ? "failed to load" : "never finished loading");
        for (const ConsoleLine &line : std::as_const(m_page->console))
            qWarning().noquote() << line.text;
        return false;
    }
    return true;
}

void TestPageScripts::load(const QString &url, const QByteArray &html)
{
    // A failed check here returns from this helper, not from the test that called it. A caller
    // that must not go on has to ask QTest::currentTestFailed().
    QVERIFY2(navigate(url, html), qPrintable(url));
    // The end of the load is not enough: the channel's handshake runs asynchronously, and a call
    // to the tab needs its object. The typeof test comes first because naming an undeclared
    // variable would throw. The mark set by navigate() rules out an answer from the old page.
    const QString ready = QStringLiteral("window.testLeaving !== true && document.readyState === 'complete'"
                                         " && typeof g_tabWebChannel !== 'undefined' && g_tabWebChannel !== null");
    QVERIFY2(waitFor([&] { return run(ready).toBool(); }, kFaultLimit), qPrintable(url));
    // Last of all, so that whatever a page told the tab while starting up is not counted as an
    // effect of the test.
    m_tab->calls.clear();
}

// Loads a page whose channel handshake waits until the page runs testReleaseChannel(): right after the channel's
// client, the page replaces it by one that only keeps the request, before the common script starts the handshake.
void TestPageScripts::loadWithChannelHeld(const QString &url, const QByteArray &html)
{
    const QByteArray client = "qwebchannel.js\"></script>\n";
    // The extra script must run between the channel's client, which defines QWebChannel, and the
    // common script, which uses it. Script elements run in document order, so the place right
    // after the client's tag does that.
    const qsizetype after = html.indexOf(client);
    QVERIFY2(after >= 0, "the page names no channel client");
    QByteArray held = html;
    // The replacement constructor keeps the transport and the ready function in a closure. Calling
    // testReleaseChannel() then builds the real channel from them, so the handshake goes on just
    // as the page had asked for it.
    held.insert(after + client.size(), R"(<script>(function () {
    const RealChannel = QWebChannel;
    QWebChannel = function (transport, ready) {
        window.testReleaseChannel = function () { new RealChannel(transport, ready); };
    };
})();</script>
)");
    QVERIFY2(navigate(url, held), qPrintable(url));
    // The normal readiness test would wait for ever here, as it wants the channel's object. The
    // release function exists once the common script has asked for a channel, so it shows that the
    // handshake was reached and is being held.
    const QString ready = QStringLiteral("window.testLeaving !== true && document.readyState === 'complete'"
                                         " && typeof testReleaseChannel === 'function'");
    QVERIFY2(waitFor([&] { return run(ready).toBool(); }, kFaultLimit), qPrintable(url));
    // Confirms the state the test is about: the common script has declared the object but it is
    // not there yet. Without this check a page that connected in some other way would pass
    // unnoticed.
    QCOMPARE(run(QStringLiteral("g_tabWebChannel === null")).toBool(), true);
    m_tab->calls.clear();
}

// A real mouse click in the middle of the element's first 40 pixels.
void TestPageScripts::clickOn(const QString &selector)
{
    // Mouse events are given in view coordinates, so the element has to be in view before its box
    // is read.
    run(QStringLiteral("document.querySelector(%1).scrollIntoView({block: 'center'})").arg(js(selector)));
    // Near the left edge rather than in the centre, so that a click on a wide block lands on its
    // first words: a box 16 pixels wide is hit 8 pixels in, one 600 wide at 20. The box is
    // relative to the page's window, which fills the view, so the same numbers serve for the
    // widget.
    const QVariantMap box = run(QStringLiteral("(function(){ const r = document.querySelector(%1).getBoundingClientRect();"
                                               " return {x: r.left + Math.min(r.width / 2, 20), y: r.top + r.height / 2}; })()")
                                    .arg(js(selector)))
                                .toMap();
    // The web view takes its input through an inner widget, which it names as its focus proxy;
    // events sent to the view itself would not reach the page. The view is the fall-back when
    // there is no proxy.
    QWidget *input = m_view->focusProxy() ? m_view->focusProxy() : m_view;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(qRound(box.value("x").toDouble()), qRound(box.value("y").toDouble())));
}

void TestPageScripts::loadReader()
{
    load(QStringLiteral("kestrova://openbook.ru/Book-1/Section-s5"), readerFrame());
}

void TestPageScripts::appendSections(const QStringList &sections)
{
    // One script call per section, each finished before the next, so the sections are in the page
    // in the given order when this returns. Their numbers should follow on from the last one
    // present, since a gap makes the page log an error.
    for (const QString &section : sections)
        run(QStringLiteral("appendSection(%1, true)").arg(js(section)));
}

void TestPageScripts::initTestCase()
{
    // Checked first: with no page files in the program, every later test would fail with a less
    // telling message.
    QVERIFY2(QFile::exists(c_resourceRoot + QStringLiteral("js/myscript.js")), "the page files are not in the resources");

    // Made before the profile it is installed in. The profile does not take it over, so the test
    // object owns it.
    m_handler = new TestSchemeHandler(this);
    // Off the record: nothing reaches the disk. The engine starts with the program's flags.
    EngineFlags::startEngine([&] { m_profile = new QWebEngineProfile(this); });
    m_profile->installUrlSchemeHandler("kestrova", m_handler);

    // The page is bound to the profile when it is made, and through it to the handler; its
    // requests for the scheme come to the test from then on.
    m_page = new ConsolePage(m_profile, this);

    m_tab = new TabWebChannelStub(this);
    m_channel = new QWebChannel(this);
    // The name under which the page finds the stub among the channel's objects; it must match the
    // one the common script asks for.
    m_channel->registerObject(QStringLiteral("tabWebChannel"), m_tab);
    // In the main world, as the page's own scripts are the ones that open the channel. In another
    // world the transport would be invisible to them.
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    // A widget cannot have a plain object as its parent, so the view is made without one and
    // deleted by hand in cleanupTestCase().
    m_view = new QWebEngineView();
    m_view->setPage(m_page);
    // The size is part of the tests: the lines break by its width, half its height is where a
    // search hit is expected, and the screenshot is compared with 900 by 700.
    m_view->resize(900, 700);
    m_view->show();
    // Until the window is exposed nothing is painted and the page may count as hidden, which would
    // hold up its drawing.
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestPageScripts::init()
{
    // A fresh document drops the sections, the display classes and the window variables that the
    // last test left behind. It also empties the console and the stub's list of calls.
    loadReader();
}

void TestPageScripts::cleanupTestCase()
{
    // The view goes first, while the page it shows still exists. It does not own the page, which
    // was made with another parent.
    delete m_view;
    m_view = nullptr;
    // Before its profile, which goes with the test object's other children.
    delete m_page;
    // The pointer is cleared as the view's was, so a second deletion would do nothing.
    m_page = nullptr;
}

// --- resources ---------------------------------------------------------------------------------------------------

void TestPageScripts::resourcesArePresent_data()
{
    QTest::addColumn<QString>("file");
    // The file's path serves as the row's name too, so a failure names the missing file directly.
    for (const char *file : {"js/myscript.js", "js/book.js", "js/coverbook.js", "js/wbwsearch.js", "js/glossary.js",
                             "js/converter.js", "js/favorites.js", "js/qwebchannel.js", "css/app.css", "css/PTSans.css",
                             "css/PTSerif.css", "css/KestrovaSerif.css", "fonts/KestrovaSerif-Regular.woff2",
                             "fonts/KestrovaSerif-Italic.woff2", "fonts/KestrovaSerif-Bold.woff2",
                             "fonts/KestrovaSerif-BoldItalic.woff2", "fonts/PTSans-Regular.woff2",
                             "fonts/PTSerif-Regular.woff2", "images/favorite_message.svg",
                             "images/favorite-export-icon.svg", "images/favorite-import-icon.svg",
                             "images/favorite-item-menu.svg", "images/IconsBook.svg"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestPageScripts::resourcesArePresent()
{
    QFETCH(QString, file);
    // Read from the resources without a page in between, so a failure here points to the build and
    // not to the scheme or the scripts. An empty file fails like a missing one.
    QVERIFY2(!resource(file).isEmpty(), qPrintable(file));
}

void TestPageScripts::imagesLoadInPage_data()
{
    QTest::addColumn<QString>("image");
    for (const char *image : {"favorite_message.svg", "favorite-export-icon.svg", "favorite-import-icon.svg",
                              "favorite-item-menu.svg", "IconsBook.svg"})
        QTest::newRow(image) << QString::fromLatin1(image);
}

void TestPageScripts::imagesLoadInPage()
{
    QFETCH(QString, image);
    run(QStringLiteral("window.testImage = new Image(); window.testImage.src = %1;")
            .arg(js(QStringLiteral("/resource/web/images/") + image)));
    // An image counts as complete when its load has failed as well, so this wait ends in either
    // case. The size checks decide: a picture that failed has a natural width of 0.
    QVERIFY(waitFor([&] { return run(QStringLiteral("window.testImage.complete")).toBool(); }, kFaultLimit));
    // The icons' own size, as written in the files; the width and height in the page's markup do
    // not affect it.
    QCOMPARE(number(QStringLiteral("window.testImage.naturalWidth")), 16.0);
    QCOMPARE(number(QStringLiteral("window.testImage.naturalHeight")), 16.0);
}

void TestPageScripts::fontsLoadFromResources_data()
{
    QTest::addColumn<QString>("font");
    // Each value has the form of the CSS font property, with style and weight before the size. The
    // rows for one family differ just in those, so each asks for its own face.
    QTest::newRow("book regular") << QStringLiteral("20px 'Kestrova Serif'");
    QTest::newRow("book italic") << QStringLiteral("italic 20px 'Kestrova Serif'");
    QTest::newRow("book bold") << QStringLiteral("700 20px 'Kestrova Serif'");
    QTest::newRow("book bold italic") << QStringLiteral("italic 700 20px 'Kestrova Serif'");
    QTest::newRow("interface") << QStringLiteral("14px 'PT Sans'");
    QTest::newRow("headings") << QStringLiteral("14px 'PT Serif'");
}

void TestPageScripts::fontsLoadFromResources()
{
    QFETCH(QString, font);
    // Transliterated Sanskrit and Cyrillic: both must come from the face, not from a fall-back.
    run(QStringLiteral("window.testFonts = null; document.fonts.load(%1, 'ṛṣṇa Кришна')"
                       ".then(f => { window.testFonts = f.map(x => x.status); }, e => { window.testFonts = ['error']; });")
            .arg(js(font)));
    // The variable stays null until the promise is settled, whichever way: faces give their
    // states, a failure gives the word "error", which then fails the comparison below.
    QVERIFY(waitFor([&] { return run(QStringLiteral("window.testFonts !== null")).toBool(); }, kFaultLimit));
    const QStringList statuses = run(QStringLiteral("window.testFonts")).toStringList();
    // Loading succeeds with an empty list when no declared face fits the font and the text.
    // Without this check the loop would have nothing to compare and the test would pass.
    QVERIFY2(!statuses.isEmpty(), "no face of the family matched");
    for (const QString &status : statuses)
        QCOMPARE(status, QStringLiteral("loaded"));
    QVERIFY(run(QStringLiteral("document.fonts.check(%1, 'ṛṣṇa Кришна')").arg(js(font))).toBool());
}

// --- inserting sections --------------------------------------------------------------------------------------------

void TestPageScripts::prependKeepsVisibleText_data()
{
    QTest::addColumn<QString>("scroll");
    // The value is a script expression that goes into scrollTo() as it stands. In the second row
    // the section's place in the view plus the scroll position gives its place in the document,
    // and 137 more puts the upper edge of the view well inside it.
    QTest::newRow("at the top of the page") << QStringLiteral("0");
    QTest::newRow("inside the second section")
        << QStringLiteral("document.getElementById('s6').getBoundingClientRect().top + window.scrollY + 137");
}

void TestPageScripts::prependKeepsVisibleText()
{
    QFETCH(QString, scroll);
    appendSections({verse(5), verse(6), verse(7)});
    run(QStringLiteral("window.scrollTo(0, %1)").arg(scroll));
    // Two places in the same section are remembered, so that a shift is noticed and not hidden by
    // a change within the section.
    const double titleTop = topOf(QStringLiteral("#s6 .book-page-title"));
    const double literaryTop = topOf(QStringLiteral("#s6 .paragraph--type-literary"));
    const double scrollBefore = number(QStringLiteral("window.scrollY"));

    // The page answers with the number of the section it inserted, as text.
    QCOMPARE(run(QStringLiteral("prependSection(%1)").arg(js(verse(4)))).toString(), QStringLiteral("4"));

    // Measured against the view, nothing may have moved, although a whole verse now stands above.
    // This must hold at scroll position 0 too, where the page has to scroll down to keep the text
    // in place.
    QVERIFY(std::abs(topOf(QStringLiteral("#s6 .book-page-title")) - titleTop) < 1);
    QVERIFY(std::abs(topOf(QStringLiteral("#s6 .paragraph--type-literary")) - literaryTop) < 1);
    // The distance between the starts of the new section and the next one is what the insertion
    // added above the text, margins included.
    const double added = number(QStringLiteral("document.getElementById('s5').getBoundingClientRect().top"
                                               " - document.getElementById('s4').getBoundingClientRect().top"));
    // Makes sure the new section is tall enough for an uncorrected jump to be plain to see.
    QVERIFY(added > 500);
    // The scroll position has to grow by the height added: from 900, with 1200 added, to 2100. The
    // slightly wider margin allows for rounding in three measurements.
    QVERIFY(std::abs(number(QStringLiteral("window.scrollY")) - scrollBefore - added) < 1.5);
    const QVariantMap range = run(QStringLiteral("getSectionsRange()")).toMap();
    QCOMPARE(range.value(QStringLiteral("start")).toInt(), 4);
    QCOMPARE(range.value(QStringLiteral("end")).toInt(), 7);
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("Book view corrupted")), 0);
}

void TestPageScripts::gapLogsCorruptionAndStillInserts_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("order");
    // The open book holds 5 and 6 in each row. Appending 8 skips 7, so the page must log the
    // error, yet still insert the section. An empty error text in the later rows means that
    // nothing may be logged.
    QTest::newRow("append after a gap") << QStringLiteral("appendSection") << 8
                                        << QStringLiteral("CRITICAL ERROR 0x89631245: Book view corrupted")
                                        << QStringLiteral("5,6,8");
    // The expected text stops after the second number, because messages are matched by a part of
    // the line; it pins the two section numbers 5 and 3 and leaves the rest open.
    QTest::newRow("prepend before a gap") << QStringLiteral("prependSection") << 3
                                          << QStringLiteral("CRITICAL ERROR 0x89631244: Book view corrupted(5, 3")
                                          << QStringLiteral("3,5,6");
    QTest::newRow("append the next") << QStringLiteral("appendSection") << 7 << QString() << QStringLiteral("5,6,7");
    QTest::newRow("prepend the previous") << QStringLiteral("prependSection") << 4 << QString()
                                          << QStringLiteral("4,5,6");
}

void TestPageScripts::gapLogsCorruptionAndStillInserts()
{
    QFETCH(QString, call);
    QFETCH(int, index);
    QFETCH(QString, error);
    QFETCH(QString, order);
    appendSections({sectionHtml(5, {}), sectionHtml(6, {})});
    QCOMPARE(run(QStringLiteral("%1(%2)").arg(call, js(sectionHtml(index, {})))).toString(), QString::number(index));
    // Reads the order from the document itself, so a section put in the wrong place is noticed
    // even when the returned number is right.
    QCOMPARE(run(QStringLiteral("Array.from(getContentElement().children)"
                                ".map(e => e.getAttribute('data-section-index')).join(',')"))
                 .toString(),
             order);
    // First the number of corruption messages of either kind, then below the exact text. Together
    // they show that the expected message came once and no other came with it.
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("Book view corrupted")),
             error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, error), 1);
}

void TestPageScripts::replaceSectionRedrawsInPlace()
{
    appendSections({verse(5), verse(6)});
    QVERIFY(run(QStringLiteral("replaceSection('s5', %1)").arg(js(sectionHtml(5, {{QString(), QString(),
                                                                                   QStringLiteral("<p>Новый</p>")}}))))
                .toBool());
    // The heading and the new paragraph run together since no white space stands between them in
    // the markup. None of the old verse's text may be left.
    QCOMPARE(run(QStringLiteral("getContentElement().firstElementChild.textContent")).toString(),
             QStringLiteral("Текст 5Новый"));
    // Still two sections: the new one took the old one's place and was not added beside it.
    QCOMPARE(run(QStringLiteral("getContentElement().children.length")).toInt(), 2);
    // An unknown id must change nothing, answer false and log one error.
    QVERIFY(!run(QStringLiteral("replaceSection('s9', %1)").arg(js(sectionHtml(9, {})))).toBool());
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("Section not found")), 1);
}

// --- reading position while layers change -----------------------------------------------------------------------------

void TestPageScripts::hidingLayerKeepsReadingAnchor_data()
{
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("comments") << QStringLiteral("hide-comment") << QStringLiteral(".paragraph--type-comment");
    QTest::newRow("word by word") << QStringLiteral("hide-word-by-word")
                                  << QStringLiteral(".paragraph--type-word-by-word");
    QTest::newRow("transliteration") << QStringLiteral("hide-diacritic")
                                     << QStringLiteral(".paragraph--type-diacritic");
    QTest::newRow("devanagari") << QStringLiteral("hide-sanskrit") << QStringLiteral(".paragraph--type-sanskrit");
}

void TestPageScripts::hidingLayerKeepsReadingAnchor()
{
    QFETCH(QString, toggle);
    QFETCH(QString, hidden);
    // Enough below the view that the window can keep the text where it was once the layer is gone.
    appendSections({verse(5), verse(6), verse(7), verse(8), verse(9)});
    // The translation of the second verse starts just above the view: it is the first text in view, and
    // the layers of the verse before it, and of its own beginning, lie above.
    const QString anchor = QStringLiteral("#s6 .paragraph--type-literary");
    // If the translation starts 1500 pixels below the view's upper edge, the page scrolls by 1520
    // and the translation ends up 20 above it. Every position checked below is measured from that
    // -20.
    run(QStringLiteral("window.scrollBy(0, document.querySelector(%1).getBoundingClientRect().top + 20)").arg(js(anchor)));
    QVERIFY(std::abs(topOf(anchor) + 20) < 1);
    // Element 4, counting the section's heading as 0 and its blocks after it, so the translation
    // is what the page will hold in place.
    QCOMPARE(run(QStringLiteral("captureBookReadingAnchor().elementIndex")).toInt(), 4);

    // Hiding a layer removes it from both the verse before and, apart from the comment, from the
    // part of this verse above the translation. Without correction the text would slide up by the
    // height of what went.
    run(QStringLiteral("hideContent(%1)").arg(js(toggle)));
    QVERIFY(run(QStringLiteral("getContentInnerElement().classList.contains(%1)").arg(js(toggle))).toBool());
    // Read from the computed style, so the check covers the style sheet's rule as well as the
    // class set by the script.
    QCOMPARE(run(QStringLiteral("getComputedStyle(document.querySelector('#s5 %1')).display").arg(hidden)).toString(),
             QStringLiteral("none"));
    // The place after hiding becomes the reference for showing again, so that an error in one step
    // is not offset by one in the other.
    const double afterHiding = topOf(anchor);
    QVERIFY2(std::abs(afterHiding + 20) < 1, qPrintable(QString::number(afterHiding)));

    run(QStringLiteral("showContent(%1)").arg(js(toggle)));
    QVERIFY(!run(QStringLiteral("getContentInnerElement().classList.contains(%1)").arg(js(toggle))).toBool());
    QCOMPARE(run(QStringLiteral("getComputedStyle(document.querySelector('#s5 %1')).display").arg(hidden)).toString(),
             QStringLiteral("block"));
    QVERIFY2(std::abs(topOf(anchor) - afterHiding) < 1, qPrintable(QString::number(topOf(anchor))));
}

void TestPageScripts::hidingTheParagraphInViewBringsSectionTitleUp()
{
    appendSections({verse(5), verse(6), verse(7)});
    // The middle of a comment in view: nothing of the verse above it shows.
    run(QStringLiteral("window.scrollBy(0, document.querySelector('#s6 .paragraph--type-comment')"
                       ".getBoundingClientRect().top + 200)"));
    // Element 5 is the comment, the very block about to disappear. The page therefore cannot put
    // its anchor back where it was.
    QCOMPARE(run(QStringLiteral("captureBookReadingAnchor().elementIndex")).toInt(), 5);
    run(QStringLiteral("hideContent('hide-comment')"));
    // With the anchor hidden, the section's heading has to come to the top of the view, so the
    // reader stays in the same verse.
    QVERIFY2(std::abs(topOf(QStringLiteral("#s6 .book-page-title"))) < 1,
             qPrintable(QString::number(topOf(QStringLiteral("#s6 .book-page-title")))));
}

void TestPageScripts::layerChangeAtBookEndKeepsEndInView_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("change");
    // An empty first value means that the change starts from the full text. The last row hides the
    // comments beforehand, so that its change makes the book grow and not shrink.
    QTest::newRow("hiding comments") << QString() << QStringLiteral("hideContent('hide-comment')");
    QTest::newRow("hiding translations") << QString() << QStringLiteral("hideContent('hide-translate')");
    QTest::newRow("showing comments") << QStringLiteral("hideContent('hide-comment')")
                                      << QStringLiteral("showContent('hide-comment')");
}

void TestPageScripts::layerChangeAtBookEndKeepsEndInView()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    appendSections({verse(5), verse(6), verse(7)});
    if (!before.isEmpty())
        run(before);
    // The full height is beyond the largest possible scroll position, and the browser limits it to
    // the end of the page.
    run(QStringLiteral("document.scrollingElement.scrollTop = document.scrollingElement.scrollHeight"));
    QVERIFY(remainingBelow() < 2);
    const double heightBefore = number(QStringLiteral("document.scrollingElement.scrollHeight"));
    run(change);
    // The change has to alter the book's height noticeably; otherwise the end would stay in view
    // even if nothing had been done about it.
    QVERIFY(std::abs(number(QStringLiteral("document.scrollingElement.scrollHeight")) - heightBefore) > 100);
    QVERIFY2(remainingBelow() < 2, qPrintable(QString::number(remainingBelow())));
}

void TestPageScripts::readingAnchorSurvivesRedraw()
{
    appendSections({verse(5), verse(6), verse(7)});
    run(QStringLiteral("window.scrollBy(0, document.querySelector('#s6 .paragraph--type-literary')"
                       ".getBoundingClientRect().top - 80)"));
    // The anchor is a plain object with sectionCode, elementIndex and top. It can leave the page
    // and come back later, which is what allows the place to be kept while the page is drawn anew.
    const QVariantMap anchor = run(QStringLiteral("captureBookReadingAnchor()")).toMap();
    QCOMPARE(anchor.value(QStringLiteral("sectionCode")).toString(), QStringLiteral("s6"));
    run(QStringLiteral("window.scrollTo(0, 0)"));
    // The page has been scrolled to its start in between, so the position can come only from the
    // anchor that is passed back.
    QVERIFY(run(QStringLiteral("restoreBookReadingAnchor(%1)").arg(js(QJsonObject::fromVariantMap(anchor))))
                .toBool());
    QVERIFY(std::abs(topOf(QStringLiteral("#s6 .paragraph--type-literary")) - 80) < 1);
    // An index beyond the section's elements and one that is no whole number must be refused with
    // false rather than lead to some other element.
    QVERIFY(!run(QStringLiteral("restoreBookReadingAnchor({sectionCode: 's6', elementIndex: 99, top: 0})")).toBool());
    QVERIFY(!run(QStringLiteral("restoreBookReadingAnchor({sectionCode: 's6', elementIndex: 1.5, top: 0})")).toBool());
}

// The results page puts the reader's item back where it stood; faces still loading then lay the page out again
// (here: something grows above the item) and the item goes back to its place once they are in.
void TestPageScripts::resultsPlaceHoldsWhileFacesLoad()
{
    appendSections({verse(5), verse(6), verse(7)});
    // The face's file is held by the scheme until the page has been laid out again: a face that failed at once
    // would be through before the item is placed.
    QVERIFY(run(QStringLiteral("window.lateFace = new FontFace('LateFace', 'url(/held/late.woff2)');"
                               "document.fonts.add(window.lateFace);"
                               "window.lateFace.load().catch(function() {});"
                               "document.fonts.status === 'loading'"))
                .toBool());
    // The request travels from the page to the handler asynchronously. Failing the held jobs
    // before it has arrived would end nothing, and the face would go on loading.
    QVERIFY(QTest::qWaitFor([&] { return !m_handler->held.isEmpty(); }, kFaultLimit));
    // Placing the item and growing the page happen in one script, so no loading event can come
    // between them. The last expression proves that the face was still loading when both were
    // done.
    QVERIFY(run(QStringLiteral("restoreElementScrollPosition('s6', 37);"
                               "var grown = document.createElement('div');"
                               "grown.style.height = '19px';"
                               "document.getElementById('s5').before(grown);"
                               "document.fonts.status === 'loading'"))
                .toBool());
    const auto top = [&] { return topOf(QStringLiteral("#s6")); };
    // The item was placed at 37 and a block of 19 was put above it, so it now stands at 56. This
    // shows that the shift is real before the test asks for its repair.
    QVERIFY2(std::abs(top() - 56) < 1, qPrintable(QString::number(top())));
    // A failed load ends the waiting as a successful one would: the document's set of faces goes
    // from loading to loaded.
    m_handler->failHeld();
    QVERIFY(QTest::qWaitFor([&] { return run(QStringLiteral("document.fonts.status")).toString() == "loaded"; },
                            kFaultLimit));
    // The page may react a moment after the state has changed, so the position is asked repeatedly
    // until it is back at 37 or the limit is reached.
    QTRY_VERIFY2_WITH_TIMEOUT(std::abs(top() - 37) < 1, qPrintable(QString::number(top())), kFaultLimit);
    run(QStringLiteral("document.fonts.delete(window.lateFace); true"));
}

// --- navigation -------------------------------------------------------------------------------------------------------

void TestPageScripts::scrollToSectionAlignsTop()
{
    appendSections({verse(5), verse(6), verse(7)});
    QVERIFY(run(QStringLiteral("scrollToSection('s6')")).toBool());
    QVERIFY(std::abs(topOf(QStringLiteral("#s6"))) < 1);
    // A point inside the view, measured from its upper left corner. The section found there comes
    // back with its number as text, taken from the attribute in the markup.
    const QVariantMap current = run(QStringLiteral("getSectionCodeByCoords(135, 105)")).toMap();
    QCOMPARE(current.value(QStringLiteral("sectionCode")).toString(), QStringLiteral("s6"));
    QCOMPARE(current.value(QStringLiteral("sectionIndex")).toString(), QStringLiteral("6"));
    // A section that is not in the page gives false, so the caller can tell that no scrolling took
    // place.
    QVERIFY(!run(QStringLiteral("scrollToSection('s9')")).toBool());
}

void TestPageScripts::scrollToSearchResult_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("target"); // -1: none
    // An index of -1 asks for the last hit. The section has three hits, so it leads to index 2,
    // the same one as in the third row; index 3 is the first beyond the end.
    QTest::newRow("last hit") << -1 << 2;
    QTest::newRow("first hit") << 0 << 0;
    QTest::newRow("third hit") << 2 << 2;
    QTest::newRow("beyond the hits") << 3 << -1;
}

void TestPageScripts::scrollToSearchResult()
{
    QFETCH(int, index);
    QFETCH(int, target);
    // The hits are numbered through the whole section in document order, across blocks: one in the
    // translation, then two in the comment.
    appendSections({verse(5), verse(6, mark(QStringLiteral("Кришна")),
                              mark(QStringLiteral("Арджуна")) + QStringLiteral(" и ") + mark(QStringLiteral("Санджая"))),
                    verse(7)});
    const double scrollBefore = number(QStringLiteral("window.scrollY"));
    // The page returns an element, which cannot be handed to the program as a value, so the
    // comparison with null is made in the page and just its outcome comes back.
    const QVariant found = run(QStringLiteral("scrollToSearchResult('s6', %1) !== null").arg(index));
    QCOMPARE(found.toBool(), target >= 0);
    if (target < 0) {
        // With no such hit the page must stay where it is and log one warning.
        QCOMPARE(number(QStringLiteral("window.scrollY")), scrollBefore);
        QCOMPARE(m_page->count(QWebEnginePage::WarningMessageLevel, QStringLiteral("Element for scroll not found")), 1);
        return;
    }
    const double middle = number(QStringLiteral("(function(){ const r = document.querySelectorAll('#s6 .highlight')[%1]"
                                                ".getBoundingClientRect(); return r.top + r.height / 2; })()")
                                     .arg(target));
    // The hit is to stand in the middle of the window: with a height of 700, its own middle is
    // expected at 350, give or take two pixels.
    QVERIFY2(std::abs(middle - number(QStringLiteral("window.innerHeight")) / 2) < 2, qPrintable(QString::number(middle)));
    QCOMPARE(run(QStringLiteral("getSectionCodeByCoords(10, 10).sectionCode")).toString(), QStringLiteral("s6"));
}

void TestPageScripts::showSearchResultMarksOneCurrentHit()
{
    appendSections({verse(5, mark(QStringLiteral("Кришна"))),
                    verse(6, mark(QStringLiteral("Арджуна")), mark(QStringLiteral("Санджая")))});
    QVERIFY(run(QStringLiteral("showSearchResultInBook('s6', 0)")).toBool());
    QVERIFY(run(QStringLiteral("showSearchResultInBook('s6', 1)")).toBool());
    // The second call must take the mark from the first hit. If it did not, two texts joined by a
    // bar would come back.
    QCOMPARE(run(QStringLiteral("Array.from(document.getElementsByClassName('current-highlight'))"
                                ".map(e => e.textContent).join('|')"))
                 .toString(),
             QStringLiteral("Санджая"));
    // Asking for a hit that does not exist answers false and leaves the current mark where it was.
    QVERIFY(!run(QStringLiteral("showSearchResultInBook('s6', 5)")).toBool());
    QCOMPARE(run(QStringLiteral("document.querySelector('.current-highlight').textContent")).toString(),
             QStringLiteral("Санджая"));
    // The current hit is drawn in its own colour.
    QCOMPARE(run(QStringLiteral("getComputedStyle(document.querySelector('.current-highlight')).backgroundColor"))
                 .toString(),
             QStringLiteral("rgb(239, 200, 105)"));
    // The hit in the other section keeps the ordinary colour, so the two comparisons also show
    // that the mark stands out.
    QCOMPARE(run(QStringLiteral("getComputedStyle(document.querySelector('#s5 .highlight')).backgroundColor"))
                 .toString(),
             QStringLiteral("rgb(248, 229, 113)"));
}

void TestPageScripts::navigationSectionHoldsUntilReaderScrolls()
{
    // A hit close to the start of the verse: centred, it leaves the verse before at the sampling point.
    appendSections({verse(5), sectionHtml(6, {{QStringLiteral("paragraph--type-literary"), QStringLiteral("Перевод:"),
                                               QStringLiteral("<p>") + mark(QStringLiteral("Кришна"))
                                                   + QStringLiteral(" сказал.</p>") + prose(30)}}),
                    verse(7)});
    // Centred in the window, a hit so near the verse's start leaves a good part of the verse
    // before it above, and that verse covers the point at which the page asks for the current
    // section.
    QVERIFY(run(QStringLiteral("scrollToSearchResult('s6', 0) !== null")).toBool());
    const QString sampled = QStringLiteral("sectionOf(document.elementFromPoint(135, 105)).id");
    // What is really drawn at the point. This guards the set-up: if the verse before did not reach
    // it, the following checks would prove nothing.
    QCOMPARE(run(sampled).toString(), QStringLiteral("s5"));
    QCOMPARE(run(QStringLiteral("getSectionCodeByCoords(135, 105).sectionCode")).toString(), QStringLiteral("s6"));
    // Asked a second time, since the question itself must not end the hold on the section that was
    // navigated to.
    QCOMPARE(run(QStringLiteral("getSectionCodeByCoords(135, 105).sectionCode")).toString(), QStringLiteral("s6"));
    run(QStringLiteral("window.scrollBy(0, -1)"));
    // A scroll of one pixel is enough to count as the reader's own, and from then on the answer is
    // again the section drawn at the point.
    QCOMPARE(run(QStringLiteral("getSectionCodeByCoords(135, 105).sectionCode")).toString(), QStringLiteral("s5"));
}

void TestPageScripts::endSearchInBookKeepsTextAndFavourites()
{
    const QString uuid = QStringLiteral("0d6c3b5e-1f7a-4c2b-9a41-5b8e2f7c1a90");
    // The first hit ends in the middle of a word and holds a favourite's span. Taking the hit away
    // must keep its child elements and not just its text.
    appendSections({sectionHtml(5, {{QStringLiteral("paragraph--type-literary"), QStringLiteral("Перевод:"),
                                     QStringLiteral("<p>Сказал ") + mark(QStringLiteral("Кри") + favoriteSpan(uuid, QStringLiteral("шна")))
                                         + QStringLiteral(" и ") + mark(QStringLiteral("Арджуна")) + QStringLiteral(".</p>")}})});
    const QString text = run(QStringLiteral("document.getElementById('s5').textContent")).toString();
    run(QStringLiteral("endSearchInBook()"));
    QCOMPARE(run(QStringLiteral("document.getElementsByClassName('highlight').length")).toInt(), 0);
    // Removing the marks may not add, lose or reorder a single character.
    QCOMPARE(run(QStringLiteral("document.getElementById('s5').textContent")).toString(), text);
    QCOMPARE(run(QStringLiteral("document.getElementById('favorite_%1_span_1').textContent").arg(uuid)).toString(),
             QStringLiteral("шна"));
    // The exact markup: both marks are gone, their contents stand in their place, and the
    // favourite's span is unchanged with its id.
    QCOMPARE(run(QStringLiteral("document.querySelector('#s5 .paragraph--type-literary p').innerHTML")).toString(),
             QStringLiteral("Сказал Кри<span id=\"favorite_%1_span_1\" class=\"favorite\">шна</span> и Арджуна.").arg(uuid));
}

// --- favourites and clicks ------------------------------------------------------------------------------------------

void TestPageScripts::noteButtonsStandAtTheirSpans_data()
{
    // The call is a template whose %1 takes the section's markup as a literal. The last argument,
    // true, is given in every row.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("where"); // literary, comment or none
    QTest::newRow("appended, span in the translation") << QStringLiteral("appendSection(%1, true)") << QStringLiteral("literary");
    QTest::newRow("appended, span deep in the comment") << QStringLiteral("appendSection(%1, true)") << QStringLiteral("comment");
    QTest::newRow("prepended") << QStringLiteral("prependSection(%1, true)") << QStringLiteral("comment");
    QTest::newRow("redrawn") << QStringLiteral("replaceSection('s5', %1, true)") << QStringLiteral("comment");
    QTest::newRow("span of a deleted favourite") << QStringLiteral("appendSection(%1, true)") << QStringLiteral("none");
}

void TestPageScripts::noteButtonsStandAtTheirSpans()
{
    QFETCH(QString, call);
    QFETCH(QString, where);
    const QString uuid = QStringLiteral("7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31");
    const QString span = favoriteSpan(uuid, QStringLiteral("Держись своего долга"));
    appendSections({verse(5)});
    // Prepending and redrawing are tried with a section following, so the page holds 5 and 6
    // beforehand. For an append it holds 5 alone and 6 comes as the next.
    if (call.startsWith(QLatin1String("prepend")) || call.startsWith(QLatin1String("replace")))
        appendSections({verse(6)});
    // The number that continues the book without a gap: 6 after the last, 4 before the first, and
    // 5 for the redraw, which replaces that section.
    const int index = call.startsWith(QLatin1String("append")) ? 6 : call.startsWith(QLatin1String("prepend")) ? 4 : 5;
    const QString html = verse(index, where == QLatin1String("literary") ? span : QString(),
                               where == QLatin1String("comment") ? span : QString(), favoriteButton(uuid));
    run(call.arg(js(html)));

    const QString button = QStringLiteral("document.querySelector('#s%1 .favorite-button')").arg(index);
    if (where == QLatin1String("none")) {
        // With no span to stand at, the button gets no position at all, and the page notes it once
        // at the information level instead of failing.
        QCOMPARE(run(button + QStringLiteral(".style.top")).toString(), QString());
        QCOMPARE(m_page->count(QWebEnginePage::InfoMessageLevel, QStringLiteral("Span not found. favoriteSpanId:")), 1);
        return;
    }
    const QString spanElement = QStringLiteral("document.getElementById('favorite_%1_span_1')").arg(uuid);
    QCOMPARE(run(button + QStringLiteral(".style.left")).toString(), QStringLiteral("85%"));
    // Two pixels below the top of the span within its positioned ancestor: a span at 310 puts the
    // button at "312px". The style is compared as text, so the page has to write a whole number.
    QCOMPARE(run(button + QStringLiteral(".style.top")).toString(),
             QStringLiteral("%1px").arg(run(spanElement + QStringLiteral(".offsetTop")).toInt() + 2));
    // On screen: beside the span's first line, towards the right of the column.
    const double buttonTop = number(button + QStringLiteral(".getBoundingClientRect().top"));
    const double spanTop = number(spanElement + QStringLiteral(".getBoundingClientRect().top"));
    // The style value says little unless button and span are measured from the same ancestor.
    // Comparing them on screen shows that they are.
    QVERIFY2(std::abs(buttonTop - spanTop - 2) < 1, qPrintable(QStringLiteral("%1 %2").arg(buttonTop).arg(spanTop)));
    const double sectionLeft = number(QStringLiteral("document.getElementById('s%1').getBoundingClientRect().left").arg(index));
    const double sectionWidth = number(QStringLiteral("document.getElementById('s%1').getBoundingClientRect().width").arg(index));
    const double buttonLeft = number(button + QStringLiteral(".getBoundingClientRect().left"));
    // The same for the horizontal place: in a section 600 wide, 85 per cent puts the button's left
    // edge 510 from the section's.
    QVERIFY(std::abs(buttonLeft - sectionLeft - 0.85 * sectionWidth) < 2);
}

void TestPageScripts::noteButtonsFollowWhenLayerHides()
{
    const QString uuid = QStringLiteral("7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31");
    // The span is in the comment, below the word-by-word block, so hiding that block moves the
    // span up while the span itself stays visible.
    appendSections({verse(5, QString(), favoriteSpan(uuid, QStringLiteral("Держись своего долга")), favoriteButton(uuid))});
    const QString button = QStringLiteral("document.querySelector('.favorite-button')");
    const QString span = QStringLiteral("document.getElementById('favorite_%1_span_1')").arg(uuid);
    const int before = run(span + QStringLiteral(".offsetTop")).toInt();
    run(QStringLiteral("hideContent('hide-word-by-word')"));
    const int after = run(span + QStringLiteral(".offsetTop")).toInt();
    // Shows that the span moved; otherwise a button that was never placed anew would pass the next
    // check.
    QVERIFY(after < before);
    QCOMPARE(run(button + QStringLiteral(".style.top")).toString(), QStringLiteral("%1px").arg(after + 2));
}

void TestPageScripts::clicksReachTheTab_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("expected");
    // The attribute holds "&lt;b&gt;", which the HTML parser turns into a real tag's characters,
    // so the tab receives "<b>" and no escapes.
    QTest::newRow("footnote") << QStringLiteral(".footnote")
                              << QStringLiteral("showFootNote(3,Примечание <b>переводчика</b>)");
    QTest::newRow("note button") << QStringLiteral(".favorite-button")
                                 << QStringLiteral("favoriteMessageButtonClicked(7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31)");
    // An empty expectation means that the click must not reach the tab at all.
    QTest::newRow("plain text") << QStringLiteral(".paragraph--type-diacritic p") << QString();
}

void TestPageScripts::clicksReachTheTab()
{
    QFETCH(QString, selector);
    QFETCH(QString, expected);
    const QString uuid = QStringLiteral("7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31");
    const QString footnote = QStringLiteral("<span class=\"footnote\" data-footnote-number=\"3\" data-footnote-content="
                                            "\"Примечание &lt;b&gt;переводчика&lt;/b&gt;\">3</span>");
    // One verse with all three targets: the footnote in the translation, the favourite in the
    // comment and its button, so the rows differ only in where they click.
    appendSections({verse(5, footnote, favoriteSpan(uuid, QStringLiteral("долга")), favoriteButton(uuid))});
    // The page starts with the invisible class; it is shown before a real mouse click is sent to
    // it.
    run(QStringLiteral("showPage()"));
    run(QStringLiteral("document.querySelector(%1).scrollIntoView({block: 'center'})").arg(js(selector)));
    const QVariantMap box = run(QStringLiteral("(function(){ const r = document.querySelector(%1).getBoundingClientRect();"
                                               " return {x: r.left + Math.min(r.width / 2, 20), y: r.top + r.height / 2}; })()")
                                    .arg(js(selector)))
                                .toMap();
    // As in clickOn(): the inner widget takes the mouse events, at the place just read from the
    // page.
    QWidget *input = m_view->focusProxy() ? m_view->focusProxy() : m_view;
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(qRound(box.value("x").toDouble()), qRound(box.value("y").toDouble())));
    if (expected.isEmpty()) {
        // A click on text must not call out; give a wrong call the time to arrive.
        waitFor([] { return false; }, 300);
        // One more trip to the page and back after the pause, so that events still waiting in the
        // page have been dealt with before the list is looked at.
        run(QStringLiteral("0"));
        QVERIFY2(m_tab->calls.isEmpty(), qPrintable(m_tab->calls.join(QLatin1Char(';'))));
        return;
    }
    QVERIFY2(waitFor([&] { return !m_tab->calls.isEmpty(); }, kFaultLimit), "no call reached the tab");
    // Compares the whole list, so the call must have come with the right arguments and without a
    // second call beside it.
    QCOMPARE(m_tab->calls, QStringList{expected});
}

void TestPageScripts::clicksBeforeTheChannelReachTheTabOnce_data()
{
    // Chooses the fixture: the favourites page has the card menu and the export button, the reader
    // page has the note button and the footnote.
    QTest::addColumn<bool>("onFavoritesPage");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("expected");
    const QString uuid = QStringLiteral("7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31");
    // A call written into the button's markup, and one the page script makes.
    QTest::newRow("note button") << false << QStringLiteral(".favorite-button")
                                 << QStringLiteral("favoriteMessageButtonClicked(%1)").arg(uuid);
    QTest::newRow("footnote") << false << QStringLiteral(".footnote")
                              << QStringLiteral("showFootNote(3,Примечание <b>переводчика</b>)");
    QTest::newRow("favourite card menu") << true << QStringLiteral(".favorite-item-menu-button")
                                         << QStringLiteral("favoriteItemMenuClicked(%1)").arg(uuid);
    QTest::newRow("favourites export") << true << QStringLiteral(".favorite-import-button")
                                       << QStringLiteral("favoriteExportClicked()");
}

// A page can be clicked before its channel's handshake is done: the click reaches the tab once the channel is
// there, exactly once, and nothing fails in the page.
void TestPageScripts::clicksBeforeTheChannelReachTheTabOnce()
{
    QFETCH(bool, onFavoritesPage);
    QFETCH(QString, selector);
    QFETCH(QString, expected);
    const QString uuid = QStringLiteral("7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31");
    if (onFavoritesPage) {
        loadWithChannelHeld(QStringLiteral("kestrova://favorites.ru/"), favoritesPage(uuid));
    } else {
        loadWithChannelHeld(QStringLiteral("kestrova://openbook.ru/Book-1/Section-s5"), readerFrame());
        const QString footnote = QStringLiteral("<span class=\"footnote\" data-footnote-number=\"3\" data-footnote-content="
                                                "\"Примечание &lt;b&gt;переводчика&lt;/b&gt;\">3</span>");
        // The sections can be added while the channel is still held, which matches a reader that
        // shows its text before it can talk to the tab.
        appendSections({verse(5, footnote, favoriteSpan(uuid, QStringLiteral("долга")), favoriteButton(uuid))});
    }
    // A failed check inside the helper ends just the helper. Without this the test would go on to
    // click in a page that is not there.
    if (QTest::currentTestFailed())
        return;
    run(QStringLiteral("showPage()"));
    // The picture is taken in the card menu's row only; one of them is enough.
    if (onFavoritesPage && selector.contains(QLatin1String("menu"))) {
        // The page as the reader sees it when the click comes, the channel still away.
        waitFor([] { return false; }, 400); // a few frames after the page became visible
        const QImage image = m_view->grab().toImage();
        const QString folder = QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + QStringLiteral("/favorites-clicked-before-channel.png")));
    }
    clickOn(selector);
    // Waits until the page has answered once more after the click. The list is then still empty,
    // because the call has nowhere to go until the channel is released.
    run(QStringLiteral("0"));
    QVERIFY(m_tab->calls.isEmpty());

    run(QStringLiteral("testReleaseChannel()"));
    QVERIFY2(waitFor([&] { return !m_tab->calls.isEmpty(); }, kFaultLimit), "the click never reached the tab");
    // One more call through the channel and its answer: whatever the click sent is in by then.
    run(QStringLiteral("g_tabWebChannel.isExistsFovoritesInOpenedBook(function () { window.testRoundTrip = true; })"));
    QVERIFY(waitFor([&] { return run(QStringLiteral("window.testRoundTrip === true")).toBool(); }, kFaultLimit));
    // The click made before the handshake arrives once: neither lost nor sent again when the
    // channel came up.
    QCOMPARE(m_tab->calls, QStringList{expected});
    // A handler that used the missing object directly would have thrown and left an "Uncaught"
    // line here.
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("Uncaught")), 0);
}

// --- cover page, colour modes, toggles ---------------------------------------------------------------------------------

void TestPageScripts::coverExpandAndCollapse_data()
{
    QTest::addColumn<int>("editions");
    // The rows stand on both sides of the limit: three editions fit without buttons, four hide a
    // single one, seven hide several.
    QTest::newRow("three") << 3;
    QTest::newRow("four") << 4;
    QTest::newRow("seven") << 7;
}

void TestPageScripts::coverExpandAndCollapse()
{
    QFETCH(int, editions);
    load(QStringLiteral("kestrova://openbookcover.ru/Book-1"), coverPage(editions));
    // Counts by computed style and not by class name, so the style sheet's rule for hidden items
    // is tested with the script.
    const QString visible = QStringLiteral("Array.from(document.getElementsByClassName('cover-book-book-item'))"
                                           ".filter(e => getComputedStyle(e).display !== 'none').length");
    const QString shownButtons = QStringLiteral("Array.from(document.getElementsByTagName('button'))"
                                                ".filter(e => getComputedStyle(e).display !== 'none')"
                                                ".map(e => e.getAttribute('data-button-type')).join(',')");
    // The buttons' types in document order; with three editions there are none, and the expected
    // text is empty before and after each step.
    const QString collapsedButtons = editions > 3 ? QStringLiteral("expand") : QString();
    QCOMPARE(run(visible).toInt(), std::min(editions, 3));
    QCOMPARE(run(shownButtons).toString(), collapsedButtons);

    // Also run where no buttons exist. All the editions stay visible then, and the page may
    // complain but must not break off.
    run(QStringLiteral("coverBookExpandBooks()"));
    QCOMPARE(run(visible).toInt(), editions);
    QCOMPARE(run(shownButtons).toString(), editions > 3 ? QStringLiteral("collapse") : QString());

    run(QStringLiteral("coverBookCollapseBooks()"));
    QCOMPARE(run(visible).toInt(), std::min(editions, 3));
    QCOMPARE(run(shownButtons).toString(), collapsedButtons);
    // Without the buttons, expanding and collapsing each log the warning once, which makes two;
    // with them there is none.
    QCOMPARE(m_page->count(QWebEnginePage::WarningMessageLevel, QStringLiteral("Ожидалось 2 кнопки")),
             editions > 3 ? 0 : 2);
}

void TestPageScripts::colourModes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("text");
    QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("rgb(58, 60, 64)") << QStringLiteral("rgb(237, 237, 238)");
    QTest::newRow("mixed") << QStringLiteral("mixed") << QStringLiteral("rgb(237, 237, 238)") << QStringLiteral("rgb(58, 60, 64)");
    QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("rgb(254, 254, 254)") << QStringLiteral("rgb(58, 60, 64)");
}

void TestPageScripts::colourModes()
{
    QFETCH(QString, mode);
    QFETCH(QString, background);
    QFETCH(QString, text);
    appendSections({verse(5, mark(QStringLiteral("Кришна")))});
    // Goes through two other modes first, so the last call has old classes to remove. For the dark
    // row the same mode is also set twice running, which must leave a single class.
    run(QStringLiteral("setColorMode('mixed'); setColorMode('dark'); setColorMode(%1)").arg(js(mode)));
    const QString classes = run(QStringLiteral("getContentInnerElement().className")).toString();
    // Keeps just the three mode classes from the list. Comparing with a list of one shows that the
    // new class is there and the former ones are gone, whatever else the element carries.
    QCOMPARE(classes.split(QLatin1Char(' ')).filter(QRegularExpression(QStringLiteral("^(light|dark|mixed)$"))),
             QStringList{mode});
    QCOMPARE(run(QStringLiteral("getComputedStyle(getContentInnerElement()).backgroundColor")).toString(), background);
    QCOMPARE(run(QStringLiteral("getComputedStyle(document.querySelector('#s5 .paragraph--type-literary')).color"))
                 .toString(),
             text);
    // The mixed and light modes share one colour for hits, the dark mode has its own.
    QCOMPARE(run(QStringLiteral("getComputedStyle(document.querySelector('.highlight')).backgroundColor")).toString(),
             mode == QLatin1String("dark") ? QStringLiteral("rgb(183, 138, 84)") : QStringLiteral("rgb(248, 229, 113)"));
}

void TestPageScripts::displayToggles_data()
{
    QTest::addColumn<bool>("reader");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("hidden");
    const QList<QPair<QString, QString>> toggles = {
        {QStringLiteral("hide-sanskrit"), QStringLiteral(".paragraph--type-sanskrit")},
        {QStringLiteral("hide-diacritic"), QStringLiteral(".paragraph--type-diacritic")},
        {QStringLiteral("hide-word-by-word"), QStringLiteral(".paragraph--type-word-by-word")},
        {QStringLiteral("hide-translate"), QStringLiteral(".paragraph--type-literary")},
        {QStringLiteral("hide-comment"), QStringLiteral(".paragraph--type-comment")},
    };
    for (const auto &[toggle, hidden] : toggles)
        QTest::newRow(qPrintable(QStringLiteral("reader, ") + toggle)) << true << toggle << hidden;
    // A page without the reader's script: the class alone.
    QTest::newRow("cover page") << false << QStringLiteral("hide-comment") << QString();
}

void TestPageScripts::displayToggles()
{
    QFETCH(bool, reader);
    QFETCH(QString, toggle);
    QFETCH(QString, hidden);
    if (reader)
        appendSections({verse(5), verse(6)});
    else
        load(QStringLiteral("kestrova://openbookcover.ru/Book-1"), coverPage(2));
    const QString has = QStringLiteral("getContentInnerElement().classList.contains(%1)").arg(js(toggle));
    // Left with its %1 open, to be filled with a selector at each use: once for the layer and once
    // for the headings.
    const QString shownOfKind = QStringLiteral("Array.from(document.querySelectorAll(%1))"
                                               ".filter(e => getComputedStyle(e).display !== 'none').length");
    run(QStringLiteral("hideContent(%1)").arg(js(toggle)));
    QVERIFY(run(has).toBool());
    if (!hidden.isEmpty()) {
        QCOMPARE(run(shownOfKind.arg(js(hidden))).toInt(), 0);
        // Both headings remain, so a toggle takes away its own layer and not the sections.
        QCOMPARE(run(shownOfKind.arg(js(QStringLiteral(".book-page-title")))).toInt(), 2);
    }
    run(QStringLiteral("showContent(%1)").arg(js(toggle)));
    QVERIFY(!run(has).toBool());
    // One block of the kind in each of the two verses is back.
    if (!hidden.isEmpty())
        QCOMPARE(run(shownOfKind.arg(js(hidden))).toInt(), 2);
}

// --- page addresses ----------------------------------------------------------------------------------------------------

void TestPageScripts::addressOfDocumentedExample()
{
    // The kind and the language form the host, each item becomes "type-id" in the path, and the
    // flag is written as 1. The blank in 'x y' is escaped as %20, which is where this differs from
    // a plain joining of texts.
    QCOMPARE(run(QStringLiteral("(function(){ const u = new UrlCreator(); u.queryType = QueryType.OpenBookSlug;"
                                " u.language = Language.Russian; u.addItemPath(CatalogItemType.Book, 'x y');"
                                " u.addItemPath(CatalogItemType.Section, '1.2'); u.findInAnotherLanguageIfNotExists = true;"
                                " return u.toUrl(); })()"))
                 .toString(),
             QStringLiteral("kestrova://openbookslug.ru/Book-x%20y/Section-1.2?findInAnotherLanguageIfNotExists=1"));
    // Without a kind, language or item there is no address to write: the answer is empty and one
    // error is logged.
    QCOMPARE(run(QStringLiteral("new UrlCreator().toUrl()")).toString(), QString());
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("Invalid UrlCreator")), 1);
}

void TestPageScripts::addressParseOfDocumentedExample()
{
    // The book's id has to arrive as a number and the section's code as text, since "1.2.3" is no
    // number. The type is checked in the page, because the conversion to the program's values
    // would make "15" and 15 look alike.
    const QVariantMap parsed = run(QStringLiteral("(function(){ const u = new UrlCreator();"
                                                  " const ok = u.fromUrl('kestrova://openbook.en/Book-15/Section-1.2.3?tabId=4&sort=x');"
                                                  " return {ok: ok, u: u, book: u.getBookId(), section: u.getSectionCode(),"
                                                  " bookIsNumber: typeof u.getBookId() === 'number'}; })()"))
                                   .toMap();
    QVERIFY(parsed.value(QStringLiteral("ok")).toBool());
    QVERIFY(parsed.value(QStringLiteral("bookIsNumber")).toBool());
    QCOMPARE(parsed.value(QStringLiteral("book")).toInt(), 15);
    QCOMPARE(parsed.value(QStringLiteral("section")).toString(), QStringLiteral("1.2.3"));
    const QVariantMap u = parsed.value(QStringLiteral("u")).toMap();
    QCOMPARE(u.value(QStringLiteral("queryType")).toString(), QStringLiteral("openbook"));
    QCOMPARE(u.value(QStringLiteral("language")).toString(), QStringLiteral("en"));
    QCOMPARE(u.value(QStringLiteral("tabId")).toInt(), 4);
    // A parameter the page does not know costs one warning; the rest of the address is still read.
    QCOMPARE(m_page->count(QWebEnginePage::WarningMessageLevel, QStringLiteral("fromUrl: Unknown parameter: sort")), 1);
}

void TestPageScripts::addressParseFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::newRow("another scheme") << QStringLiteral("https://openbook.en/Book-15") << QStringLiteral("Invalid protocol");
    QTest::newRow("host without a dot") << QStringLiteral("kestrova://openbook/Book-15")
                                        << QStringLiteral("Parse url error 0x87896546");
}

void TestPageScripts::addressParseFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    // The object is given a tab and an item before the failing parse, so the test can tell whether
    // they are cleared.
    const QVariantMap parsed = run(QStringLiteral("(function(){ const u = new UrlCreator(); u.tabId = 7; u.addItemPath('Book', 1);"
                                                  " const ok = u.fromUrl(%1); return {ok: ok, u: u}; })()")
                                       .arg(js(url)))
                                   .toMap();
    // A failure must leave an empty object: the 7 and the book set beforehand are gone, and no
    // half-read address can be used by mistake.
    QVERIFY(!parsed.value(QStringLiteral("ok")).toBool());
    const QVariantMap u = parsed.value(QStringLiteral("u")).toMap();
    QCOMPARE(u.value(QStringLiteral("queryType")).toString(), QString());
    QCOMPARE(u.value(QStringLiteral("language")).toString(), QString());
    QCOMPARE(u.value(QStringLiteral("tabId")).toInt(), 0);
    QCOMPARE(u.value(QStringLiteral("itemPath")).toList().size(), 0);
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, error), 1);
}

void TestPageScripts::addressMirror_data()
{
    // Each row describes one address independently of its text. The rows concentrate on ids that
    // contain characters with a meaning in an address, as those must be escaped by one side and
    // restored by the other.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<QVariantList>("items"); // of {type, id text}
    QTest::addColumn<int>("catalogTab");
    QTest::addColumn<int>("tabId");
    QTest::addColumn<bool>("flag");
    const auto item = [](const char *type, const QString &id) { return QVariant(QStringList{QString::fromLatin1(type), id}); };
    const int slug = UrlCreator::OpenBookSlug;
    // The slash belongs to the id "2/4-6". Written unescaped, it would split the path into three
    // parts.
    QTest::newRow("slug with a slash") << slug << int(KC::Russian)
                                       << QVariantList{item("Book", QStringLiteral("bg")), item("Section", QStringLiteral("2/4-6"))}
                                       << int(KC::InvalidCatalogTab) << 0 << true;
    QTest::newRow("slug with quotes") << slug << int(KC::English)
                                      << QVariantList{item("Book", QStringLiteral("it's \"the\" book")), item("Section", QStringLiteral("1"))}
                                      << int(KC::InvalidCatalogTab) << 3 << true;
    QTest::newRow("slug with a blank") << slug << int(KC::Russian)
                                       << QVariantList{item("Book", QStringLiteral("x y")), item("Section", QStringLiteral("1.2"))}
                                       << int(KC::InvalidCatalogTab) << 0 << true;
    QTest::newRow("Cyrillic slug") << slug << int(KC::Russian)
                                   << QVariantList{item("Book", QStringLiteral("бхагавад-гита")), item("Section", QStringLiteral("глава-2"))}
                                   << int(KC::InvalidCatalogTab) << 12 << false;
    // These ids already look escaped. "a%20b%2Fc" must come back letter for letter, which fails if
    // either side leaves a per cent sign as it is or decodes twice.
    QTest::newRow("slug with per cent signs") << slug << int(KC::Sanskrit)
                                              << QVariantList{item("Book", QStringLiteral("100%-pure")), item("Section", QStringLiteral("a%20b%2Fc"))}
                                              << int(KC::InvalidCatalogTab) << 0 << true;
    // A question mark, a hash, an ampersand and an equals sign would start or divide the query if
    // left bare, and a plus sign is read as a blank by some decoders.
    QTest::newRow("slug with query delimiters") << slug << int(KC::English)
                                                << QVariantList{item("Book", QStringLiteral("a?b#c&d=e")), item("Section", QStringLiteral("+1+"))}
                                                << int(KC::InvalidCatalogTab) << 5 << true;
    QTest::newRow("book from the category tree")
        << int(UrlCreator::OpenBook) << int(KC::English)
        << QVariantList{item("Category", QStringLiteral("3")), item("Book", QStringLiteral("15")), item("Section", QStringLiteral("1.2.3"))}
        << int(KC::Categories) << 2 << false;
    QTest::newRow("favourites folder") << int(UrlCreator::Favorites) << int(KC::Russian)
                                       << QVariantList{item("FavoriteFolder", QStringLiteral("3f2a8c1e-0b7d-4e59-9c61-2a4b5d6e7f80"))}
                                       << int(KC::AllFavorites) << 0 << false;
    // The letter is neither a number nor, on the program's side, a text: the test passes it there
    // as a single character.
    QTest::newRow("glossary letter") << int(UrlCreator::Glossary) << int(KC::Russian)
                                     << QVariantList{item("Glossary", QStringLiteral("5")), item("Letter", QStringLiteral("Б"))}
                                     << int(KC::Glossaries) << 0 << false;
}

void TestPageScripts::addressMirror()
{
    QFETCH(int, kind);
    QFETCH(int, language);
    QFETCH(QVariantList, items);
    QFETCH(int, catalogTab);
    QFETCH(int, tabId);
    QFETCH(bool, flag);

    UrlCreatorImpl native;
    native.queryType = UrlCreator::QueryType(kind);
    native.setLanguage(KC::Language(language));
    native.catalogTab = KC::CatalogTab(catalogTab);
    native.tabId = tabId;
    native.findInAnotherLanguageIfNotExists = flag;
    std::vector<ParentHierarchyItem> path;
    QJsonArray pageItems;
    for (const QVariant &entry : items) {
        const QStringList pair = entry.toStringList();
        const KC::CatalogItemType type = KC::catalogItemTypeFromString(pair.at(0));
        QVariant id = pair.at(1);
        // The id's type depends on the kind of address. A slug address keeps all ids as text;
        // otherwise a letter is one character, sections and favourite folders are text, and the
        // rest are numbers. Converting the slug "bg" to a number would silently give 0.
        if (kind != UrlCreator::OpenBookSlug && type == KC::Letter)
            id = QVariant::fromValue(pair.at(1).at(0));
        else if (kind != UrlCreator::OpenBookSlug && type != KC::Section && type != KC::FavoriteFolder)
            id = pair.at(1).toInt();
        path.emplace_back(type, id);
        // The page gets numbers as numbers and everything else, the letter included, as text, so
        // that both sides start from the same item.
        const QJsonValue pageId = id.typeId() == QMetaType::Int ? QJsonValue(id.toInt()) : QJsonValue(pair.at(1));
        pageItems.append(QJsonObject{{QStringLiteral("type"), pair.at(0)}, {QStringLiteral("id"), pageId}});
    }
    native.setItemPath(path);

    // What the address means, in the terms both sides share.
    struct Meaning
    {
        QString kind, language, catalogTab;
        QStringList items;
        int tabId = 0;
        bool flag = false;
        // Compares all the members, so a difference in any part of the address fails the test and
        // a new member is included without further work.
        bool operator==(const Meaning &) const = default;
    };
    // Reduces the program's object to texts and plain values. An item becomes its type and id with
    // a bar between, for example "Book|15".
    const auto nativeMeaning = [](const UrlCreatorImpl &url) {
        Meaning meaning{UrlCreatorImpl::queryTypeToString(url.queryType), KC::languageToShortString(url.language()),
                        KC::catalogTabToString(url.catalogTab), {}, url.tabId, url.findInAnotherLanguageIfNotExists};
        for (const ParentHierarchyItem &item : url.parentHierarchyItems())
            meaning.items << KC::catalogItemTypeToString(item.type) + QLatin1Char('|') + item.id.toString();
        return meaning;
    };
    // The same for the page's object. The kind is put in lower case here, because the two sides
    // may spell it with different capitals and that makes no difference to its meaning.
    const auto pageMeaning = [](const QVariantMap &url) {
        Meaning meaning{url.value(QStringLiteral("queryType")).toString().toLower(), url.value(QStringLiteral("language")).toString(),
                        url.value(QStringLiteral("catalogTab")).toString(), {}, url.value(QStringLiteral("tabId")).toInt(),
                        url.value(QStringLiteral("findInAnotherLanguageIfNotExists")).toBool()};
        for (const QVariant &item : url.value(QStringLiteral("itemPath")).toList()) {
            const QVariantMap map = item.toMap();
            const QVariant id = map.value(QStringLiteral("id"));
            // A script number can arrive as a floating-point value. Going through a whole number
            // makes 15.0 into "15", the form in which the program's side writes the id.
            meaning.items << map.value(QStringLiteral("type")).toString() + QLatin1Char('|')
                                 + (id.typeId() == QMetaType::Double ? QString::number(id.toLongLong()) : id.toString());
        }
        return meaning;
    };
    const auto describe = [](const Meaning &m) {
        return QStringLiteral("%1.%2 [%3] tab=%4 tabId=%5 flag=%6")
            .arg(m.kind, m.language, m.items.join(QLatin1Char(',')), m.catalogTab)
            .arg(m.tabId)
            .arg(m.flag);
    };
    const Meaning expected = nativeMeaning(native);
    // Guards the comparison's own starting point: if the native object had dropped an item, both
    // sides could agree on too short a path.
    QCOMPARE(expected.items.size(), items.size());

    // The page writes, the program reads.
    const QString pageText = run(QStringLiteral("(function(){ const u = new UrlCreator(); u.queryType = %1; u.language = %2;"
                                                " u.catalogTab = %3; u.tabId = %4; u.findInAnotherLanguageIfNotExists = %5;"
                                                " for (const i of %6) u.addItemPath(i.type, i.id); return u.toUrl(); })()")
                                     .arg(js(UrlCreatorImpl::queryTypeToString(native.queryType)),
                                          js(KC::languageToShortString(native.language())),
                                          js(catalogTab == KC::InvalidCatalogTab ? QString() : KC::catalogTabToString(native.catalogTab)))
                                     .arg(tabId)
                                     .arg(flag ? QStringLiteral("true") : QStringLiteral("false"))
                                     .arg(QString::fromUtf8(QJsonDocument(pageItems).toJson(QJsonDocument::Compact))))
                                 .toString();
    // In the script above, the items are filled in by the last arg() call. Ids such as "a%20b%2Fc"
    // contain per cent signs followed by digits, which a later call would take for placeholders.
    const Meaning readByProgram = nativeMeaning(UrlCreatorImpl::fromString(pageText));
    QVERIFY2(readByProgram == expected, qPrintable(pageText + QStringLiteral(" read as ") + describe(readByProgram)));

    // The program writes, the page reads.
    const QString nativeText = native.toString();
    const QVariantMap parsed = run(QStringLiteral("(function(){ const u = new UrlCreator(); const ok = u.fromUrl(%1);"
                                                  " return {ok: ok, u: u}; })()")
                                       .arg(js(nativeText)))
                                   .toMap();
    QVERIFY(parsed.value(QStringLiteral("ok")).toBool());
    const Meaning readByPage = pageMeaning(parsed.value(QStringLiteral("u")).toMap());
    QVERIFY2(readByPage == expected, qPrintable(nativeText + QStringLiteral(" read as ") + describe(readByPage)));
}

void TestPageScripts::crossReferenceLinksBecomeSlugAddresses()
{
    // The ids contain a slash, a blank and a hash, which have to be escaped when the page turns
    // them into an address.
    const QString link = QStringLiteral("<a class=\"link-to-poem\" data-book-id=\"sb/1\" data-poem-id=\"1.2 #3\">ШБ 1.2</a>");
    appendSections({sectionHtml(5, {{QStringLiteral("paragraph--type-comment"), QStringLiteral("Комментарий:"),
                                     QStringLiteral("<p>См. ") + link + QStringLiteral(".</p>")}})});
    // Read as the attribute, so it is the text the page wrote and not the address as the browser
    // would resolve it.
    const QString href = run(QStringLiteral("document.querySelector('.link-to-poem').getAttribute('href')")).toString();
    QCOMPARE(href, QStringLiteral("kestrova://openbookslug.ru/Book-sb%2F1/Section-1.2%20%233?findInAnotherLanguageIfNotExists=1"));
    // The program reads the link back. Two items and the original ids show that the escaped slash
    // did not divide the path and that the hash did not cut it off.
    const UrlCreatorImpl url = UrlCreatorImpl::fromString(href);
    QCOMPARE(url.queryType, UrlCreator::OpenBookSlug);
    QCOMPARE(url.language(), KC::Russian);
    QVERIFY(url.findInAnotherLanguageIfNotExists);
    QCOMPARE(url.parentHierarchyItems().size(), std::size_t(2));
    QCOMPARE(url.parentHierarchyItems().at(0).id.toString(), QStringLiteral("sb/1"));
    QCOMPARE(url.parentHierarchyItems().at(1).id.toString(), QStringLiteral("1.2 #3"));
}

// --- selections ---------------------------------------------------------------------------------------------------------

void TestPageScripts::selectionGivesPositionsInSectionHtml_data()
{
    QTest::addColumn<QString>("startSelector");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<QString>("endSelector");
    QTest::addColumn<QString>("endText");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("text");
    const QString literary = QStringLiteral("#s6 .paragraph--type-literary p");
    QTest::newRow("one word") << literary << QStringLiteral("Jerry") << literary << QStringLiteral("Jerry")
                              << QStringLiteral("s6") << QStringLiteral("Jerry");
    // The ampersand takes five characters in the markup and one on screen, so positions counted in
    // the visible text would miss the end.
    QTest::newRow("across an ampersand") << literary << QStringLiteral("Tom") << literary << QStringLiteral("Jerry")
                                         << QStringLiteral("s6") << QStringLiteral("Tom & Jerry");
    // The word stands inside a favourite's span, so the tag before it has to be counted in the
    // position.
    QTest::newRow("inside a favourite") << literary << QStringLiteral("своего") << literary << QStringLiteral("своего")
                                        << QStringLiteral("s6") << QStringLiteral("своего");
    // The two pieces are in different elements with no white space between them, hence "6karmaṇy"
    // in one word.
    QTest::newRow("from the title into the text") << QStringLiteral("#s6 .book-page-title") << QStringLiteral("6")
                                                  << QStringLiteral("#s6 .paragraph--type-diacritic p")
                                                  << QStringLiteral("karmaṇy")
                                                  << QStringLiteral("s6") << QStringLiteral("6karmaṇy");
    // The selection ends in the white space outside the sections. Its end has to be taken back to
    // the end of the last section, and the blank after the last sentence still belongs to the
    // text.
    QTest::newRow("into the white space after the book") << QStringLiteral("#s6 .paragraph--type-comment p")
                                                         << QStringLiteral("учили") << QStringLiteral("after-content")
                                                         << QString() << QStringLiteral("s6")
                                                         << QStringLiteral("учили они своих учеников. ");
}

void TestPageScripts::selectionGivesPositionsInSectionHtml()
{
    QFETCH(QString, startSelector);
    QFETCH(QString, startText);
    QFETCH(QString, endSelector);
    QFETCH(QString, endText);
    QFETCH(QString, section);
    QFETCH(QString, text);
    const QString uuid = QStringLiteral("0d6c3b5e-1f7a-4c2b-9a41-5b8e2f7c1a90");
    appendSections({verse(5), sectionHtml(6, {{QStringLiteral("paragraph--type-diacritic"), QString(),
                                               QStringLiteral("<p>karmaṇy evādhikāras te</p>")},
                                              {QStringLiteral("paragraph--type-literary"), QStringLiteral("Перевод:"),
                                               QStringLiteral("<p>Tom &amp; Jerry&nbsp;— держись ")
                                                   + favoriteSpan(uuid, QStringLiteral("своего долга")) + QStringLiteral(".</p>")},
                                              {QStringLiteral("paragraph--type-comment"), QStringLiteral("Комментарий:"),
                                               prose(4)}})});
    // Defined anew in each row, since the page is loaded afresh and the functions are lost with
    // the old one.
    run(QString::fromLatin1(c_selectionHelpers));
    run(QStringLiteral("testSelect(%1, %2, %3, %4)").arg(js(startSelector), js(startText), js(endSelector), js(endText)));
    const QVariantMap answer = run(QStringLiteral("getSelectionTextPosition()")).toMap();
    QVERIFY(!answer.isEmpty());
    const QVariantMap start = answer.value(QStringLiteral("startPosition")).toMap();
    // The key is spelt this way in the page's answer; correcting it here alone would yield an
    // empty map.
    const QVariantMap end = answer.value(QStringLiteral("endPositon")).toMap();
    QCOMPARE(start.value(QStringLiteral("sectionCode")).toString(), section);
    QCOMPARE(end.value(QStringLiteral("sectionCode")).toString(), section);
    // The code is the letter s followed by the number, so "s6" without its first character is "6".
    QCOMPARE(start.value(QStringLiteral("sectionIndex")).toString(), section.mid(1));
    const QString html = start.value(QStringLiteral("html")).toString();
    // The offsets count characters in exactly this markup, the section element's own tags
    // included. They are of no use with any other form of the section.
    QCOMPARE(html, run(QStringLiteral("document.getElementById(%1).outerHTML").arg(js(section))).toString());
    // The two positions enclose exactly the selected text in the section's markup.
    const int from = start.value(QStringLiteral("offset")).toInt();
    const int to = end.value(QStringLiteral("offset")).toInt();
    // Checked before the piece is cut out, since a negative or too large offset would otherwise
    // give a different piece without any complaint.
    QVERIFY(0 <= from && from <= to && to <= html.size());
    // The piece between the offsets may contain tags without their partners, for instance a
    // closing tag alone. The browser's parser in a template copes with that and leaves the text,
    // with references such as "&amp;" already resolved. Non-breaking blanks are made ordinary to
    // match the rows.
    const QString enclosed = run(QStringLiteral("(function(){ const t = document.createElement('template'); t.innerHTML = %1;"
                                                " return t.content.textContent.replace(/\\u00A0/g, ' '); })()")
                                     .arg(js(html.mid(from, to - from))))
                                 .toString();
    QCOMPARE(enclosed, text);

    // As the favourites service keeps them: plain-text offsets, which mark the same text again when the
    // section is written with the favourite.
    const int plainFrom = KestrovaText::getAbsolutePosition(html, from);
    const int plainTo = KestrovaText::getAbsolutePosition(html, to);
    QVERIFY(plainFrom >= 0 && plainTo > plainFrom);
    // In this mode 0 is not accepted as a position, so a selection that begins with the section's
    // first character is handled here without the call.
    const int markFrom = plainFrom == 0 ? 0 : KestrovaText::getPosition(html, plainFrom, KestrovaText::ZeroIsInvalid);
    const int markTo = KestrovaText::getPosition(html, plainTo, KestrovaText::ZeroIsInvalid);
    QVERIFY(markFrom >= 0 && markTo > markFrom);
    const QString marked = KestrovaText::enclose(
        html, [] { return QStringLiteral("<span class=\"probe\">"); }, [] { return QStringLiteral("</span>"); },
        markFrom, markTo);
    // A selection that runs across elements can be marked with several spans, so their texts are
    // joined before the comparison. The result must be the selected text again, with nothing lost
    // or added on the way through the plain offsets.
    const QString remarked = run(QStringLiteral("(function(){ const t = document.createElement('template'); t.innerHTML = %1;"
                                                " return Array.from(t.content.querySelectorAll('.probe')).map(e => "
                                                "e.textContent).join('').replace(/\\u00A0/g, ' '); })()")
                                     .arg(js(marked)))
                                 .toString();
    QCOMPARE(remarked, text);
}

void TestPageScripts::selectionNote_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QVariant>("note");
    // The translation has a label too, "Перевод:", but the expected note for it is null: merely
    // having a label is not enough for a note.
    QTest::newRow("comment") << QStringLiteral("#s5 .paragraph--type-comment p") << QVariant(QStringLiteral("Комментарий:"));
    QTest::newRow("translation") << QStringLiteral("#s5 .paragraph--type-literary p") << QVariant();
}

void TestPageScripts::selectionNote()
{
    QFETCH(QString, selector);
    QFETCH(QVariant, note);
    appendSections({verse(5)});
    run(QString::fromLatin1(c_selectionHelpers));
    // Start and end are the same word, which occurs in the first of the repeated sentences and so
    // in both blocks; the selector decides which of the two is selected.
    run(QStringLiteral("testSelect(%1, 'мудр', %1, 'мудр')").arg(js(selector)));
    const QVariantMap answer = run(QStringLiteral("getSelectionTextNote()")).toMap();
    // The key has to be there even when its value is null, so that "no note" can be told from a
    // missing answer.
    QVERIFY(answer.contains(QStringLiteral("note")));
    QCOMPARE(answer.value(QStringLiteral("note")).isNull(), note.isNull());
    if (!note.isNull())
        QCOMPARE(answer.value(QStringLiteral("note")).toString(), note.toString());
}

void TestPageScripts::characterReferences_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("character"); // empty: none
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("log");
    // The length covers the whole reference with its ampersand and semicolon: "&#65;" is 5 long
    // and stands for the character with the number 65, an A.
    QTest::newRow("numeric 65") << QStringLiteral("x&#65;y") << QStringLiteral("A") << 5 << QString();
    // The expected characters for cent and pound are the full-width forms U+FFE0 and U+FFE1, not
    // U+00A2 and U+00A3.
    QTest::newRow("cent") << QStringLiteral("x&cent;") << QString(QChar(0xFFE0)) << 6 << QString();
    QTest::newRow("pound") << QStringLiteral("x&pound;") << QString(QChar(0xFFE1)) << 7 << QString();
    QTest::newRow("ampersand") << QStringLiteral("x&amp;") << QStringLiteral("&") << 5 << QString();
    QTest::newRow("unknown name") << QStringLiteral("x&bogus;") << QString() << 0
                                  << QStringLiteral("getHTMLSpecialChar: Unknown special character: bogus");
    QTest::newRow("not a number") << QStringLiteral("x&#x41;") << QString() << 0
                                  << QStringLiteral("getHTMLSpecialChar: Invalid special character: &#x41;");
    // Twenty-five letters come before the semicolon, too many for the search to reach it. An empty
    // log means that this test does not look at the console for the row.
    QTest::newRow("no end within reach") << QStringLiteral("x&aaaaaaaaaaaaaaaaaaaaaaaaa;") << QString() << 0 << QString();
}

void TestPageScripts::characterReferences()
{
    QFETCH(QString, html);
    QFETCH(QString, character);
    QFETCH(int, length);
    QFETCH(QString, log);
    // The 1 is the position of the ampersand, after the leading x. A null answer becomes an empty
    // object, which reads as no character and a length of 0.
    const QVariantMap found = run(QStringLiteral("getHTMLSpecialChar(%1, 1) || {}").arg(js(html))).toMap();
    QCOMPARE(found.value(QStringLiteral("char")).toString(), character);
    QCOMPARE(found.value(QStringLiteral("length")).toInt(), length);
    if (!log.isEmpty())
        QCOMPARE(m_page->count(QWebEnginePage::InfoMessageLevel, log), 1);
}

// --- the other pages' scripts --------------------------------------------------------------------------------------

void TestPageScripts::wordByWordSeparators_data()
{
    QTest::addColumn<QStringList>("hide");
    QTest::addColumn<QStringList>("showAgain");
    QTest::addColumn<QString>("expected"); // per item: "-" hidden, else its bodies' visible hits, "|" between bodies
    // In the expected text an underscore stands for the non-breaking blank and a semicolon divides
    // the items. "a,_b,_c|x;y" is one item with two bodies followed by an item with one.
    QTest::newRow("nothing hidden") << QStringList() << QStringList() << QStringLiteral("a,_b,_c|x;y");
    // With c gone, b is the last visible hit and has to lose the comma that its own markup
    // carries.
    QTest::newRow("last hit hidden") << QStringList{"103"} << QStringList() << QStringLiteral("a,_b|x;y");
    QTest::newRow("middle hit hidden") << QStringList{"102"} << QStringList() << QStringLiteral("a,_c|x;y");
    QTest::newRow("first hit hidden") << QStringList{"101"} << QStringList() << QStringLiteral("b,_c|x;y");
    QTest::newRow("a body emptied") << QStringList{"101", "102", "103"} << QStringList() << QStringLiteral("-|x;y");
    QTest::newRow("an item emptied") << QStringList{"101", "102", "103", "201"} << QStringList() << QStringLiteral("-;y");
    QTest::newRow("last hit shown again") << QStringList{"103"} << QStringList{"103"} << QStringLiteral("a,_b,_c|x;y");
    // Everything in the first item is hidden, then b alone is shown. The item and its first body
    // come back, b stands without a comma, and the second body stays hidden as x still is.
    QTest::newRow("emptied item shown again") << QStringList{"101", "102", "103", "201"} << QStringList{"102"}
                                              << QStringLiteral("b|-;y");
}

void TestPageScripts::wordByWordSeparators()
{
    QFETCH(QStringList, hide);
    QFETCH(QStringList, showAgain);
    QFETCH(QString, expected);
    // The separator is inside the hit's own span, so hiding the span hides it as well; what
    // remains for the script is the comma of the hit that becomes the last.
    const auto hit = [](const char *id, const char *word, bool last) {
        return QByteArray("<span id=\"") + id + "\"><a href=\"kestrova://openbook.ru/Book-1/Section-2.1\">" + word + "</a>"
               + (last ? "" : ",&nbsp;") + "</span>";
    };
    const QByteArray content = "<div class=\"wbw-search-item\"><div class=\"search-item-title wbw-search-item-title\">dharma</div>"
                               "<div class=\"wbw-search-item-body\">долг&nbsp;—&nbsp;" + hit("101", "a", false)
                               + hit("102", "b", false) + hit("103", "c", true) + "</div>"
                               "<div class=\"wbw-search-item-body\">закон&nbsp;—&nbsp;" + hit("201", "x", true) + "</div></div>"
                               "<div class=\"wbw-search-item\"><div class=\"search-item-title wbw-search-item-title\">karma</div>"
                               "<div class=\"wbw-search-item-body\">дело&nbsp;—&nbsp;" + hit("301", "y", true) + "</div></div>\n";
    load(QStringLiteral("kestrova://wbwsearch.ru/"), frame("wbwsearch.js", " content-inner light", QByteArray(), content));
    const auto ids = [](const QStringList &list) { return js(QJsonArray::fromStringList(list)); };
    // Hiding marks the single hits; the second function then works out the commas, the bodies and
    // the items from them. It has to run after each change, as it does again below.
    run(QStringLiteral("hideElements(%1); wbwSearchProcessHiddenElements()").arg(ids(hide)));
    if (!showAgain.isEmpty())
        run(QStringLiteral("showElements(%1); wbwSearchProcessHiddenElements()").arg(ids(showAgain)));
    // Read by class and not by computed style, so this checks the script's decisions alone. Hidden
    // items and bodies are reduced to a hyphen without looking inside them.
    const QString shown = run(QStringLiteral(
        "Array.from(getContentElement().children).map(item => item.classList.contains('hide') ? '-' :"
        " Array.from(item.getElementsByClassName('wbw-search-item-body')).map(body => body.classList.contains('hide') ? '-' :"
        " Array.from(body.children).filter(s => !s.classList.contains('hide')).map(s => s.textContent).join(''))"
        ".join('|')).join(';').replace(/\u00A0/g, '_')")).toString();
    QCOMPARE(shown, expected);
}

void TestPageScripts::glossaryCategoriesFollowTheirGlossaries()
{
    const QByteArray content = "<div id=\"1\" class=\"glossary-category\"><div class=\"glossary-category-name\">Имена</div>"
                               "<div id=\"1 11\" class=\"glossary-glossary\">Кришна</div>"
                               "<div id=\"1 12\" class=\"glossary-glossary\">Арджуна</div></div>"
                               "<div id=\"2\" class=\"glossary-category\"><div class=\"glossary-category-name\">Места</div>"
                               "<div id=\"2 21\" class=\"glossary-glossary\">Курукшетра</div></div>\n";
    load(QStringLiteral("kestrova://glossarysearch.ru/"), frame("glossary.js", " content-inner light glossary-page", QByteArray(), content));
    const QString hiddenCategories = QStringLiteral("Array.from(document.getElementsByClassName('glossary-category'))"
                                                    ".filter(e => e.classList.contains('hide')).map(e => e.id).join(',')");
    // Category 1 keeps its second glossary and stays, while category 2 loses its only one and has
    // to go with it.
    run(QStringLiteral("hideElements(['1 11', '2 21']); glossarySearchProcessHiddenElements()"));
    QCOMPARE(run(hiddenCategories).toString(), QStringLiteral("2"));
    // The reverse for both: category 1 has now lost its second glossary too, and category 2 has
    // its own back. The id that nothing bears must not stop the rest from being processed.
    run(QStringLiteral("hideElements(['1 12']); showElements(['2 21', 'no such id']); glossarySearchProcessHiddenElements()"));
    QCOMPARE(run(hiddenCategories).toString(), QStringLiteral("1"));
}

void TestPageScripts::favouriteCardsGoToTheShorterColumn()
{
    const QByteArray content = "<div class=\"favorite-content\"><div id=\"favorite-column-1\" class=\"favorite-column-left\"></div>"
                               "<div id=\"favorite-column-2\" class=\"favorite-column-right\"></div></div>\n";
    load(QStringLiteral("kestrova://favorites.ru/"), frame("favorites.js", " content-inner light", QByteArray(), content));
    // The number of lines sets the card's height, which is what the choice of column depends on.
    const auto card = [](const QString &id, int lines) {
        QString text;
        for (int i = 0; i < lines; ++i)
            text += QStringLiteral("<div class=\"favorite-item-text\">Строка %1</div>").arg(i);
        return js(QStringLiteral("<div id=\"%1\" class=\"favorite-item\">%2</div>").arg(id, text));
    };
    const QString columns = QStringLiteral("[1, 2].map(n => Array.from(getFavoritesColumn(n).children).map(e => e.id).join(',')).join('|')");
    // With both columns empty the first card goes to the first column, and the second one to the
    // column that is still empty.
    run(QStringLiteral("appendFavorite(%1); appendFavorite(%2)").arg(card(QStringLiteral("c1"), 2), card(QStringLiteral("c2"), 10)));
    QCOMPARE(run(columns).toString(), QStringLiteral("c1|c2"));
    run(QStringLiteral("appendFavorite(%1); appendFavorite(%2)").arg(card(QStringLiteral("c3"), 1), card(QStringLiteral("c4"), 1)));
    // The first column has two lines against ten, so c3 goes there, and with three it is still the
    // shorter one when c4 comes.
    QCOMPARE(run(columns).toString(), QStringLiteral("c1,c3,c4|c2"));
    // The replacement takes over the place of c2 in the second column, whatever the heights. The
    // unknown id in the list is logged and does not keep c3 from being removed.
    run(QStringLiteral("replaceElement('c2', %1); removeElements(['c3', 'gone'])").arg(card(QStringLiteral("c5"), 1)));
    QCOMPARE(run(columns).toString(), QStringLiteral("c1,c4|c5"));
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("element(gone) not found")), 1);
    run(QStringLiteral("replaceElement('gone', %1)").arg(card(QStringLiteral("c6"), 1)));
    // Replacing a card that is not there must not add the new one anywhere; it is logged as a
    // second error.
    QCOMPARE(run(columns).toString(), QStringLiteral("c1,c4|c5"));
    QCOMPARE(m_page->count(QWebEnginePage::ErrorMessageLevel, QStringLiteral("element(gone) not found")), 2);
}

void TestPageScripts::languageSwitchOfShortNameMatch()
{
    // Three editions; the label of the Sanskrit one looks like markup and must be shown as text.
    const QByteArray block =
        "<div class=\"search-priority-book-section priority-results\" id=\"shortNameMatch1.2\">"
        "<div class=\"match-title\"><a href=\"kestrova://openbook.ru/Book-1/Section-1.2\">БГ 1.2</a></div>"
        "<div class=\"short-name-match-content\">"
        "<div class=\"short-name-match-content-inner\" data-language=\"ru\"><div class=\"short-name-match-content-left\">dharma</div>"
        "<div class=\"short-name-match-content-right\">долг</div></div>"
        "<div class=\"short-name-match-content-inner hide\" data-language=\"en\"><div class=\"short-name-match-content-left\">dharma</div>"
        "<div class=\"short-name-match-content-right\">duty</div></div>"
        "<div class=\"short-name-match-content-inner hide\" data-language=\"st\"><div class=\"short-name-match-content-left\">dharma</div>"
        "<div class=\"short-name-match-content-right\">dharma</div></div>"
        "<button type=\"button\" class=\"link dashed switch-content-language-button\" data-current-index=\"0\" "
        "onclick=\"var array = [ { text: 'Eng', language: 'ru' }, { text: '&lt;i&gt;San&lt;/i&gt;', language: 'en' }, "
        "{ text: 'Рус', language: 'st' } ];\nshortNameMatchAnyLangClicked(array, this, 'shortNameMatch1.2');\">Eng</button>"
        "</div></div>\n";
    // No page script is named, so the function behind the button must come from the common
    // scripts.
    load(QStringLiteral("kestrova://ftsearch.ru/"), frame(QByteArray(), " content-inner light", QByteArray(), block));
    // Evaluating this clicks the button once and then reads the result, so each of the three runs
    // below moves one step on.
    const QString state = QStringLiteral(
        "(function(){ const b = document.querySelector('.switch-content-language-button'); b.click();"
        " const shown = Array.from(document.getElementsByClassName('short-name-match-content-inner'))"
        ".filter(e => !e.classList.contains('hide')).map(e => e.getAttribute('data-language')).join(',');"
        " return [b.getAttribute('data-current-index'), b.textContent, String(b.children.length), shown].join(' '); })()");
    // The index becomes 1, and the label and the language shown are those of the list's second
    // entry. No child elements in the button proves that the label was set as text, with its angle
    // brackets visible.
    QCOMPARE(run(state).toString(), QStringLiteral("1 <i>San</i> 0 en"));
    QCOMPARE(run(state).toString(), QStringLiteral("2 Рус 0 st"));
    // After the last entry the index returns to 0 and the first edition is shown again.
    QCOMPARE(run(state).toString(), QStringLiteral("0 Eng 0 ru"));
}

// --- how it looks ---------------------------------------------------------------------------------------------------------

void TestPageScripts::readerScreenshot()
{
    const QString uuid = QStringLiteral("7b0e1c9a-3f55-4e8d-8a7b-2c6d1e0f9a31");
    // Section 0 brings the book's title into the picture, together with a hit, a favourite and its
    // button.
    appendSections({verse(0, mark(QStringLiteral("мудр")) + QLatin1Char(' ') + favoriteSpan(uuid, QStringLiteral("Так говорят знающие")),
                          QString(), favoriteButton(uuid)),
                    verse(1), verse(2)});
    // Marking the hit scrolls to it, so the page is taken back to the start before it is shown.
    run(QStringLiteral("showSearchResultInBook('s0', 0); window.scrollTo(0, 0); showPage()"));
    // The picture has to show the book's own faces; before they are in, the text would be drawn
    // with others or not at all.
    QVERIFY(waitFor([&] { return run(QStringLiteral("document.fonts.status")).toString() == QLatin1String("loaded"); },
                            kFaultLimit));
    waitFor([] { return false; }, 400); // a few frames after the page became visible
    const QImage image = m_view->grab().toImage();
    // The grabbed picture has the view's size in pixels, which supposes a scale factor of 1.
    QCOMPARE(image.size(), QSize(900, 700));
    // The page is shown (no longer transparent) in the light mode's paper colour.
    QCOMPARE(QColor(image.pixel(3, 3)).name(), QStringLiteral("#fefefe"));
    const QString folder = QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR);
    // The folder comes from the build's settings and may not exist yet; mkpath() also succeeds
    // when it is already there.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(image.save(folder + QStringLiteral("/reader-frame.png")));
}

int main(int argc, char **argv)
{
    // Called before anything else: settings in the environment take effect only if they are in
    // place before the application and the engine start.
    kestrova::test::prepareEnvironment(true);
    // The engine's sandbox refuses to run as root; the pages here are the program's own.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Switches off the graphics processor for the engine, unless whoever runs the test has given
    // flags of their own, which are then left untouched.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The scheme and the engine's page processes as the program has them.
    ProgramEntry::prepareProcess();
    // The web engine needs shared OpenGL contexts, and the attribute has an effect only when set
    // before the application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    kestrova::test::prepareApplication();
    // Declared after the application, so it is destroyed before it: the profile and the other
    // children still have a running application when they go.
    TestPageScripts test;
    // Returns the number of failed tests, so the process ends with 0 when all have passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagescripts.moc"
