// The search as its user meets it, in the whole program against the stand-in service with the demo library, on
// the real engine: signed in and indexed, a word typed into the tab's search bar with its suggestions and counts,
// the results page with its tree beside it, a book unticked there, a hit opened and stepped through, the search
// inside the open book, the word-by-word and glossary searches of the left menu, one ticked book as the scope,
// the catalogue's filter field, a query the parser refuses, and the history of the queries. Every step is done
// with the mouse and the keys and looked at as the window and the page show it; a picture of each is kept.

#include "ProgramSession.h"

#include "common/ViewPicture.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/Category.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/WordByWordIndex.h"
#include "models/SearchResultsModel.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchAnalysis.h"
#include "search/SearchResults2.h"
#include "search/SearchSettings.h"
#include "search/SearchSettingsCreator.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchSettings.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/SearchPageStatus.h"
#include "tabs/TabStatus.h"

#include "LuceneHeaders.h"

#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QJsonDocument>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::jsValue;
using kestrova::test::pageAnswer;
using kestrova::test::plainValue;
using kestrova::test::rowItem;

namespace {

// One line of JSON for the failure messages. QJsonDocument takes a map or a list at its top, so a
// bare string or number gives an empty text here.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// A property declared in QML may arrive as a QJSValue or as a plain object pointer. Both ways end
// in a null pointer when there is no object, so a caller can poll this until one appears.
QObject *objectOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toQObject();
    return value.value<QObject *>();
}

// The text without its non-spacing marks, lower-cased: how the exact-match fields and the word-by-word titles
// compare.
QString plain(const QString &text)
{
    // Form D splits a letter from its diacritics, and the loop then drops them: "Kṛṣṇa" becomes
    // "krsna". The Cyrillic "й" likewise turns into "и", which does no harm as long as both sides
    // of a comparison pass through here.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    for (const QChar c : decomposed) {
        // Spacing combining marks are kept, as they belong to another Unicode category.
        if (c.category() != QChar::Mark_NonSpacing)
            kept += c;
    }
    return kept.normalized(QString::NormalizationForm_C).toLower();
}

// The empty text is refused explicitly, because all_of is true over nothing. Each UTF-16 unit is
// tested by itself, so a word with digits, hyphens, combining marks or surrogate pairs does not
// count.
bool lettersOnly(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// The book id is the one part of the address asked for, and null is passed for the rest. The
// initial 0 is what the caller sees if no book id is written.
int bookOfAddress(const QString &address)
{
    int bookId = 0;
    UrlCreatorImpl::fromString(address).getIds(&bookId, nullptr, nullptr, nullptr, nullptr, nullptr);
    return bookId;
}

// The word of the field with the most weight over the documents holding it (one a document unless told otherwise),
// made of letters only and four or more long.
QString mostCommonTerm(const Lucene::IndexReaderPtr &reader, const std::wstring &field,
                       const std::function<int(int)> &weight = {})
{
    // One walk over the terms of the field, keeping the best so far. It stays empty when no word
    // qualifies or every weight is 0, and the caller checks for that.
    QString best;
    int bestCount = 0;
    // Terms are ordered by field and then by text, so a term with empty text places the
    // enumeration at the first word of the field.
    const Lucene::TermEnumPtr terms = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
    const Lucene::TermDocsPtr docs = reader->termDocs();
    // The enumeration runs on into the next field of the index, so a change of field ends the loop
    // as well as the end of the terms.
    for (Lucene::TermPtr term = terms->term(); term && term->field() == field;
         term = terms->next() ? terms->term() : nullptr) {
        const QString text = QString::fromStdWString(term->text());
        // The program's own marker word stands in every text it wraps.
        if (text.size() < 4 || !lettersOnly(text) || term->text() == luceneMatch)
            continue;
        // Without a weight the number of documents is read straight from the term. With one, the
        // documents holding the term have to be visited and their weights added up.
        int count = 0;
        if (!weight) {
            count = terms->docFreq();
        } else {
            // The same TermDocs is moved from term to term instead of opening a new one for each.
            docs->seek(term);
            while (docs->next())
                count += weight(docs->doc());
        }
        // Strictly greater, so a tie keeps the earlier word in term order: counts 3, 5, 5 give the
        // second word, and repeated runs over the same index pick the same one.
        if (count > bestCount) {
            best = text;
            bestCount = count;
        }
    }
    terms->close();
    docs->close();
    return best;
}

// One result item of a full-text page, as the document holds it.
struct PageItem
{
    // The element's id read as a number. It is the document number of the result too: it is what
    // isHidden() is asked about and what the items of the search results are compared with.
    int id = 0;
    bool hidden = false;
    // Whether the element has any box on the page. Kept apart from the hidden flag, which is just
    // the CSS class, so that a test can require the class to have its effect.
    bool drawn = false;
    QString href;
};

// The result items of a full-text results page, and whether the document is the one a navigation brought.
const char *const g_fullTextScript = R"(
(function() {
    var content = document.getElementById("content");
    if (!content)
        return null;
    return {
        fresh: window.acceptanceShownBefore === undefined,
        items: Array.from(content.children).filter(function(e) { return /^\d+$/.test(e.id); }).map(function(e) {
            var link = e.querySelector(":scope > a");
            return { id: Number(e.id), hidden: e.classList.contains("hide"), drawn: e.getClientRects().length > 0,
                     href: link ? link.getAttribute("href") : "" };
        })
    };
})()
)";

// The origins of a word-by-word page with the books their verses open.
const char *const g_wordPageScript = R"(
(function() {
    var content = document.getElementById("content");
    if (!content)
        return null;
    return {
        fresh: window.acceptanceShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        items: Array.from(content.getElementsByClassName("wbw-search-item")).map(function(item) {
            var title = item.querySelector(".wbw-search-item-title");
            return {
                title: title ? title.textContent : "",
                links: Array.from(item.querySelectorAll(".wbw-search-item-body span a")).map(function(a) {
                    return a.getAttribute("href");
                })
            };
        })
    };
})()
)";

// The glossaries of a glossary results page, by their element ids "<category id> <glossary id>".
const char *const g_glossaryPageScript = R"(
(function() {
    var content = document.getElementById("content");
    if (!content)
        return null;
    return {
        fresh: window.acceptanceShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        glossaries: Array.from(content.getElementsByClassName("glossary-glossary")).map(function(g) { return g.id; })
    };
})()
)";

// The marks of the reader's page: their texts, the mark in focus (its section and its number there, whether it is in
// the view), the marks of one section, and whether the mark of the given number there is in the view.
const char *const g_marksScript = R"(
(function(code, index) {
    if (typeof getContentElement !== "function" || !getContentElement())
        return null;
    var content = getContentElement();
    var marks = Array.from(content.getElementsByClassName("highlight"));
    var current = Array.from(content.getElementsByClassName("current-highlight"));
    var focus = null;
    var currentInView = false;
    if (current.length === 1) {
        var currentBox = current[0].getBoundingClientRect();
        currentInView = currentBox.height > 0 && currentBox.top >= 0 && currentBox.bottom <= window.innerHeight;
        var section = sectionOf(current[0]);
        focus = section ? section.id + "/"
                          + Array.from(section.getElementsByClassName("highlight")).indexOf(current[0]) : "?";
    }
    var own = code && typeof findSection === "function" ? findSection(code) : null;
    var target = own && index >= 0 ? own.getElementsByClassName("highlight")[index] : null;
    var box = target ? target.getBoundingClientRect() : null;
    return {
        targetInView: Boolean(box) && box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight,
        fresh: window.acceptanceShownBefore === undefined,
        texts: marks.map(function(mark) { return mark.textContent; }),
        current: current.length,
        focus: focus,
        currentInView: currentInView,
        sectionMarks: own ? own.querySelectorAll("mark.highlight").length : -1,
        text: content.textContent
    };
})(%1, %2)
)";

// The link of a result item scrolled into the middle of the view: where a click meets it.
const char *const g_itemLinkScript = R"(
(function(id) {
    var entry = document.getElementById(id);
    var link = entry ? entry.querySelector(":scope > a") : null;
    if (!link)
        return null;
    window.acceptanceTarget = link;
    if (!window.acceptanceFollowsPointer) {
        window.acceptanceFollowsPointer = true;
        window.acceptanceHover = false;
        document.addEventListener("mousemove", function(event) {
            var target = window.acceptanceTarget;
            window.acceptanceHover = Boolean(target) && (event.target === target || target.contains(event.target));
        }, true);
    }
    link.scrollIntoView({ block: "center" });
    var box = link.getClientRects()[0];
    if (!box)
        return null;
    var x = box.left + Math.min(box.width / 2, 12), y = box.top + box.height / 2;
    var at = document.elementFromPoint(x, y);
    return { x: x, y: y, hit: Boolean(at) && (at === link || link.contains(at)) };
})(%1)
)";

} // namespace

// The steps are one continuous session, not independent tests. Qt Test runs the slots in the order
// declared, and each starts from what the one before left: the unticked book matters to the F4
// step, the reader it opens is the one searched next, the book chosen in the first step is ticked
// and filtered for later, and the history expects the queries of them all. Moving or skipping a
// slot breaks those after it.
class TestSearchAcceptance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this after each test function and after each row of a data-driven one, so what
    // the program reported is charged to the step that caused it.
    void cleanup();
    void cleanupTestCase();

    void typedWordSearchesTheLibrary();
    void untickedBookLeavesThePage();
    void hitOpensTheReaderAndF4StepsOn();
    void searchInTheOpenBook();
    void leftMenuSearches_data();
    void leftMenuSearches();
    void tickedBookKeepsTheResultsToIt();
    void filterFieldNarrowsTheCategories();
    void brokenQueryShowsTheSyntaxError();
    void historyListsTheQueriesNewestFirst();

private:
    // A copy of one row of the result tree. It does not follow the model: after a click the rows
    // have to be read again with treeRows().
    struct TreeRow
    {
        // The position in the proxy model, which is also what rowItem() needs to find the row as
        // drawn.
        int row = -1;
        int depth = 0;
        int type = 0;
        // Kept as the model gives it; the callers turn it into a number for books and glossaries.
        QVariant id;
        QString display;
        int freq = 0;
        // A Qt::CheckState as a number: 0 unticked, 1 partly ticked, 2 ticked.
        int checkState = Qt::Unchecked;
    };

    // By name among the tab's objects: pop-ups are reached through the objects that declared them.
    QQuickItem *item(const char *name) const
    {
        return kestrova::test::findItem<QQuickItem>(m_program.tab.data(), name);
    }
    // By name among the items drawn inside the root: the rows of views and repeaters.
    static QQuickItem *inside(QQuickItem *root, const char *name)
    {
        return kestrova::test::findItem(root, QString::fromLatin1(name));
    }
    // The catalogue rows are looked up below this item with inside(), as the rows and trees are
    // made by views.
    QQuickItem *panel() const { return item("bookCatalog"); }
    SearchPageStatus *searchPage() const
    {
        // Null while the tab shows some other kind of page, so the waiting loops test it on each
        // round. A pointer taken here should not be used after the page has changed.
        return qobject_cast<SearchPageStatus *>(m_program.tabStatus->pageStatus());
    }
    // Null unless the tab has a book open, as with searchPage().
    OpenBookStatus *reader() const { return qobject_cast<OpenBookStatus *>(m_program.tabStatus->pageStatus()); }
    QObject *suggestionBox() const
    {
        // The search control must exist already, as its property is read without a check. The box
        // is an object of its own and not an item drawn inside the control.
        return item("searchControl")->property("suggestionBox").value<QObject *>();
    }
    SearchSettingsCreator *form() const
    {
        return qobject_cast<SearchSettingsCreator *>(
            item("searchControl")->property("searchSettingsCreator").value<QObject *>());
    }
    // Adds the common prefix and the extension, so a caller gives just the numbered name:
    // "03-results" is kept as "searchacceptance-03-results.png". The numbers follow the order of
    // the steps.
    void keepPicture(const QString &name)
    {
        m_program.keepPicture(m_program.webView(), QStringLiteral("searchacceptance-") + name + QStringLiteral(".png"),
                              true);
    }

    // Enter in the query field, with no suggestion highlighted; the query goes into the history.
    void pressEnter();
    // Without a section code the answer describes the page as a whole, and its section count is
    // -1. Without an index, nothing is reported as the target in view.
    QVariantMap marks(const QString &sectionCode = QString(), int index = -1) const;
    // The controls drawn in nothing but the colour under them, in the window as it is now, by name (and text).
    QStringList unseen(const QList<QQuickItem *> &controls) const;
    // Each name has to be that of an existing item, since the overload it calls reads every
    // control it is given.
    QStringList unseen(const QList<const char *> &names) const
    {
        QList<QQuickItem *> controls;
        for (const char *name : names)
            controls << item(name);
        return unseen(controls);
    }
    // The stem the full-text search reads the word as; empty for a word it leaves out.
    QString stemOf(const QString &word) const;
    // A word the query marks: a query word stands for every stem it begins.
    bool marksOf(const QString &markText, const QString &query) const
    {
        // Two ways to match: the stem of the mark begins with the query as typed, or with the stem
        // of the query. The query must have a stem of its own, because every text starts with an
        // empty one; initTestCase() checks this for the tab's word and searchInTheOpenBook() for
        // the word it picks.
        const QString stem = stemOf(markText);
        return !stem.isEmpty() && (stem.startsWith(query.toLower()) || stem.startsWith(stemOf(query)));
    }

    // The tab shows a finished full-text results page of the query, settled, in a new document.
    void waitForFullTextPage(const QString &query, QList<PageItem> &items);
    // The flag is optional: the waiting loop needs to know that the document is new, while the
    // steps that stay on the same page do not ask.
    QList<PageItem> readItems(bool *fresh = nullptr) const;
    // The result tree of the page, shown in the panel beside the page, holding the page's search.
    QQuickItem *resultTree() const;
    // To be called once the results page has settled, since it compares the tree with the search
    // id of that page.
    void waitForResultTree();
    QList<TreeRow> treeRows() const;
    // The books of the tree as the page state found them, each with its count, drawn as such; the panel's
    // header with their totals.
    void verifyBookTree(const QSet<int> &pageBooks);
    // Does nothing when the panel already shows the catalogue, so it can be called from either
    // state.
    void leaveResultMode();
    void showBookCatalogue();
    TreeViewProxyModel *catalogRows(const char *tree) const;

    void waitForWordPage(const QString &word, QVariantMap &page);
    void waitForGlossaryPage(const QString &word, QVariantMap &page);

    // The running program and its window, one for all the steps. It is brought up in
    // initTestCase() and ended in cleanupTestCase().
    kestrova::test::ProgramSession m_program;
    // The language and the catalogue the tab starts with, read from it after the sign-in. The
    // later steps return to them after the searches of the left menu have switched the tab
    // elsewhere.
    KC::Language m_language = KC::InvalidLanguage;
    KC::Catalog m_catalog = KC::InvalidCatalog;
    // The word searched, and the book ticked and filtered for: one of those it is found in, whose name no other
    // book's name or category's name contains.
    QString m_word;
    // Chosen by the first step from the books found. 0 means that none has been chosen.
    int m_bookId = 0;
    QString m_bookName;
    // Every query searched through the bar, in order.
    QStringList m_queries;
};

// --- signed in, updated and indexed ----------------------------------------------------------------------------

void TestSearchAcceptance::initTestCase()
{
    // The service has to be there before the program signs in to it, and the library has to be
    // updated and indexed before any word can be looked up.
    CHECKED(m_program.serve(kestrova::test::demoLibrary(SampleLibraryOptions().seed)));
    m_program.noteErrors();
    CHECKED(m_program.signIn());
    QStringList dialogsShown;
    CHECKED(m_program.followFirstUpdate(&dialogsShown));
    // The helpers look for items in the session's tab and read its status, so none of them is used
    // before this point.
    CHECKED(m_program.takeCurrentTab());
    // The update, then the indexing, each in its dialog, both closed now: no window but the main one is shown.
    QCOMPARE(dialogsShown, (QStringList{QStringLiteral("DatabaseUpdateDlg.qml"), QStringLiteral("IndexingDlg.qml")}));
    QVERIFY(!m_program.main->property("showIndexing").toBool());
    // Closed dialogs may still exist as window objects, so a window counts against the test by
    // being visible, not by being in the list.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        QVERIFY2(window == m_program.window || !window->isVisible(), qPrintable(window->objectName()));

    // Key presses and active focus depend on the window being active. The later checks of
    // hasActiveFocus() would time out without this.
    m_program.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_program.window));
    m_catalog = m_program.tabStatus->catalog();
    m_language = m_program.tabStatus->language();
    m_word = kestrova::test::commonWord(m_language);
    // A word the full-text search leaves out would find nothing, and marksOf() would take any mark
    // as one of it.
    QVERIFY(!stemOf(m_word).isEmpty());
    // The first page loads in its own time; the picture waits for it so as not to show a
    // half-drawn window.
    QTRY_VERIFY_WITH_TIMEOUT(m_program.pageIdle(), 30000);
    CHECKED(keepPicture(QStringLiteral("01-signed-in")));
}

// The step that provokes an error on purpose checks and clears the list itself before this runs;
// any other warning or error fails the step. What initTestCase() leaves in the lists shows up here
// after the first step, as Qt Test calls no cleanup for it.
void TestSearchAcceptance::cleanup()
{
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    m_program.warnings.clear();
    m_program.errors.clear();
}

void TestSearchAcceptance::cleanupTestCase()
{
    m_program.finish();
}

// --- helpers -----------------------------------------------------------------------------------------------------

void TestSearchAcceptance::pressEnter()
{
    // Read before the key is pressed, since Enter starts a search and the field may show something
    // else afterwards. The text is noted exactly as sent, because the history is compared with it
    // word for word.
    const QString query = item("queryField")->property("text").toString();
    CHECKED(m_program.pressEnter());
    m_queries << query;
}

// A missing section is passed to the script as an unquoted null, which it takes as no section.
// When the page has no content yet the script answers null, which becomes an empty map here: its
// numbers read as 0 and its flags as false, so a waiting caller simply asks again.
QVariantMap TestSearchAcceptance::marks(const QString &sectionCode, int index) const
{
    return pageAnswer(m_program.webView(), QString::fromLatin1(g_marksScript)
                                     .arg(sectionCode.isEmpty() ? QStringLiteral("null") : jsValue(sectionCode))
                                     .arg(index))
        .toMap();
}

// Returns the names of the controls that cannot be made out, empty when all can. The caller must
// have the controls on screen, as they are judged by the pixels of the window.
QStringList TestSearchAcceptance::unseen(const QList<QQuickItem *> &controls) const
{
    // A button fades into the colour of its state (enabled, hovered): it is looked at in that colour, not on the
    // way there.
    const auto settled = [](QQuickItem *control) { return kestrova::test::coloursSettled(control); };
    QStringList names;
    // A colour still changing after 30 seconds is reported by itself, and the picture is then not
    // judged at all.
    if (!QTest::qWaitFor([&] { return std::all_of(controls.begin(), controls.end(), settled); }, 30000)) {
        for (QQuickItem *control : controls) {
            if (!settled(control))
                names << control->objectName() + QStringLiteral(" (its colour never settles)");
        }
        return names;
    }
    // A single picture serves for all the controls, so they are judged in the same state.
    const QImage picture = m_program.window->grabWindow();
    for (QQuickItem *control : controls) {
        // The rectangle is rounded outwards to whole pixels, so an edge at 10.4 begins at pixel
        // 10, and then clipped to the picture, so that no pixel outside it is asked for.
        const QRect area = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()))
                               .toAlignedRect()
                               .intersected(picture.rect());
        // Every pixel, against the colour at the control's corner: an icon's strokes are a pixel or two wide, and
        // the faint edge of a stroke drawn in the background's own colour is not something one sees.
        const QColor under = picture.pixelColor(area.topLeft());
        // The largest difference in a single colour channel over all the pixels. With (250, 250,
        // 250) underneath, a pixel of (240, 200, 245) differs by 10, 50 and 5 and so counts as 50.
        int strongest = 0;
        // The bottom and right of a QRect are the last pixels inside it, hence the loops include
        // them.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor colour = picture.pixelColor(x, y);
                strongest = std::max({strongest, qAbs(colour.red() - under.red()),
                                      qAbs(colour.green() - under.green()), qAbs(colour.blue() - under.blue())});
            }
        }
        // A difference of 47 is taken as invisible, one of 48 as visible. The text is added to the
        // name because rows made from one delegate, such as the queries of the history, share
        // their object name.
        if (strongest < 48) {
            const QString text = control->property("text").toString();
            names << control->objectName() + (text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
        }
    }
    return names;
}

QString TestSearchAcceptance::stemOf(const QString &word) const
{
    // Uses the program's own analyser with the stemmed field, not the exact one, so the tests read
    // a word the way the search does.
    const std::vector<std::wstring> tokens = SearchAnalysis::analyse(
        SearchAnalysis::analyzerFor(m_language), ContentType(false, false, false).toString(), word);
    // No token means the search leaves the word out; more than one means it is not a single word
    // to the search. Both give an empty stem.
    return tokens.size() == 1 ? QString::fromStdWString(tokens.front()) : QString();
}

// A page that has not answered, or has no content element, gives an empty list. The callers
// therefore repeat the call until items come.
QList<PageItem> TestSearchAcceptance::readItems(bool *fresh) const
{
    QList<PageItem> items;
    const QVariantMap state = pageAnswer(m_program.webView(), QString::fromLatin1(g_fullTextScript)).toMap();
    // An empty answer is not a new document: without this check a page still loading could not be
    // told from one that has been looked at before.
    if (fresh)
        *fresh = !state.isEmpty() && state.value(QStringLiteral("fresh")).toBool();
    for (const QVariant &value : state.value(QStringLiteral("items")).toList()) {
        const QVariantMap entry = value.toMap();
        // The values stand in the order of the fields of PageItem: id, hidden, drawn, href.
        items.append({entry.value(QStringLiteral("id")).toInt(), entry.value(QStringLiteral("hidden")).toBool(),
                      entry.value(QStringLiteral("drawn")).toBool(), entry.value(QStringLiteral("href")).toString()});
    }
    return items;
}

void TestSearchAcceptance::waitForFullTextPage(const QString &query, QList<PageItem> &items)
{
    // Set before each check in the lambda, so when time runs out the message names the stage at
    // which the page was stuck.
    QString waitingFor;
    // The checks go from the program's state to the page itself, so the script is not run until
    // the cheaper conditions hold. All of them have to be true in the same round.
    const auto settled = [&] {
        SearchPageStatus *page = searchPage();
        waitingFor = QStringLiteral("a finished full-text page");
        if (m_program.tabStatus->pageType() != UrlCreator::FTSearch || !page
            || page->status() != KC::SearchFinished)
            return false;
        const std::shared_ptr<const SearchResults2> &results = page->searchResults();
        // The cast gives null for a search of another kind, so results left from a word-by-word or
        // glossary search do not pass.
        const auto request = results && results->status
                                 ? std::dynamic_pointer_cast<const FTSearchSettings>(results->status->settings)
                                 : nullptr;
        waitingFor = QStringLiteral("the results of \"%1\"").arg(query);
        // The tab may still hold the finished results of an earlier query; comparing the text
        // keeps them from being taken for the new ones.
        if (!request || request->query != query)
            return false;
        waitingFor = QStringLiteral("the page loaded, its scripts and refills over");
        if (!m_program.pageIdle())
            return false;
        QObject *logic = m_program.tabStatus->pageLogic();
        // A helper object of the page logic that has an idleTicks property and is still needed has
        // work left, so the page may yet get more items. Children without that property are passed
        // over.
        for (QObject *child : logic->findChildren<QObject *>()) {
            if (child->property("idleTicks").isValid() && child->property("needed").toBool())
                return false;
        }
        bool fresh = false;
        // Filled on each round, so the caller receives the items of the round that passed and need
        // not ask the page again.
        items = readItems(&fresh);
        waitingFor = QStringLiteral("the new document with every item handed out");
        // The page is filled bit by bit. With 50 results returned and 20 items in the document
        // this is still false; it becomes true when both numbers are 50. The callers mark the old
        // document before the search, which is how a new one is told apart.
        return fresh && !items.isEmpty() && items.size() == page->returnedSearchResultsToDocIdsArray().size();
    };
    QVERIFY2(QTest::qWaitFor(settled, 60000),
             qPrintable(QStringLiteral("The results page does not settle: waiting for %1; the tab shows %2")
                            .arg(waitingFor, m_program.tabStatus->url().toString())));
}

// The tree is recognised by its proxyModel property among the direct children of the results area.
// Null until it has been created.
QQuickItem *TestSearchAcceptance::resultTree() const
{
    QQuickItem *area = item("resultsArea");
    if (!area)
        return nullptr;
    for (QQuickItem *child : area->childItems()) {
        if (child->property("proxyModel").isValid())
            return child;
    }
    return nullptr;
}

// Waits for the panel to switch over and for the tree to be filled, which happen apart from the
// loading of the page.
void TestSearchAcceptance::waitForResultTree()
{
    const auto shown = [&] {
        QQuickItem *tree = resultTree();
        SearchPageStatus *page = searchPage();
        if (!tree || !page || !panel()->property("resultMode").toBool() || !item("resultsView")->isVisible()
            || !tree->isVisible())
            return false;
        auto *model = qobject_cast<SearchResultsModel *>(tree->property("treeModel").value<QObject *>());
        // The search ids must agree: a tree left from the previous search is visible and has rows
        // too, and would otherwise pass.
        return model && model->getSearchResultsId() == page->getSearchId() && !treeRows().isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(shown, 30000), "the panel does not show the page's result tree");
}

// Reads the rows from the model and not from the drawn items, so rows scrolled out of the view are
// included. Empty when the tree or its model is not there.
QList<TestSearchAcceptance::TreeRow> TestSearchAcceptance::treeRows() const
{
    QList<TreeRow> rows;
    QQuickItem *tree = resultTree();
    auto *proxy = tree ? qobject_cast<TreeViewProxyModel *>(tree->property("proxyModel").value<QObject *>()) : nullptr;
    if (!proxy)
        return rows;
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex index = proxy->index(row, 0);
        // The values stand in the order of the fields of TreeRow, starting with the position.
        rows.append({row, proxy->getData(index, QStringLiteral("depth")).toInt(),
                     proxy->getData(index, QStringLiteral("type")).toInt(), proxy->getData(index, QStringLiteral("id")),
                     proxy->getData(index, QStringLiteral("display")).toString(),
                     proxy->getData(index, QStringLiteral("freq")).toInt(),
                     proxy->getData(index, QStringLiteral("checkState")).toInt()});
    }
    return rows;
}

void TestSearchAcceptance::verifyBookTree(const QSet<int> &pageBooks)
{
    // Null when the results are not of the kind that lists books, which fails the check instead of
    // comparing an empty tree with nothing.
    const auto results = std::dynamic_pointer_cast<const BooksSearchResults>(searchPage()->searchResults());
    QVERIFY(results);
    // Keyed by book id, so that each row can be looked up and the number of books compared with
    // the number of rows at the end.
    std::map<int, std::shared_ptr<const SRBook>> found;
    for (const std::shared_ptr<const SRBook> &book : results->books)
        found[book->bookId] = book;

    const QList<TreeRow> rows = treeRows();
    QSet<int> shownBooks;
    int total = 0;
    for (const TreeRow &row : rows) {
        // The result tree of a book search is flat, with no categories above the books.
        QCOMPARE(row.depth, 0);
        QCOMPARE(row.type, int(KC::Book));
        const int bookId = row.id.toInt();
        QVERIFY2(found.count(bookId), qPrintable(QStringLiteral("the tree lists book %1, not found").arg(bookId)));
        QCOMPARE(row.freq, found.at(bookId)->freq);
        QVERIFY(row.freq > 0);
        QCOMPARE(row.display, found.at(bookId)->bookInfo()->shortName);
        shownBooks.insert(bookId);
        total += row.freq;

        // Drawn as the user reads it: the count left of the book, then its name.
        QQuickItem *drawn = nullptr;
        // The drawn item is fetched anew on each try, since a view creates its rows as they are
        // needed.
        QTRY_VERIFY((drawn = rowItem(resultTree(), row.row)) && drawn->isVisible());
        QCOMPARE(inside(drawn, "count")->property("text").toString(), QString::number(row.freq));
        QCOMPARE(inside(drawn, "name")->property("text").toString(), row.display);
    }
    // Looking at the rows one by one may leave the view scrolled down; it goes back to its first
    // row for the pictures and clicks that follow.
    QMetaObject::invokeMethod(resultTree(), "positionViewAtBeginning");
    // Each row has been found among the results above; the equal number shows that the tree has
    // not left any out.
    QCOMPARE(rows.size(), qsizetype(found.size()));
    // One direction is enough here: a book of the results need not have an item on the page, but
    // each book on the page must have its row.
    QVERIFY2(pageBooks - shownBooks == QSet<int>(), "a book of the page is missing from the tree");
    // The header counts hits, not items of the page: books with 3 and 4 hits give "Найдено: 7" and
    // "Книг: 2".
    QTRY_COMPARE(item("totalFreqLabel")->property("text").toString(), QStringLiteral("Найдено: %1").arg(total));
    QTRY_COMPARE(item("booksFoundLabel")->property("text").toString(), QStringLiteral("Книг: %1").arg(rows.size()));
}

void TestSearchAcceptance::leaveResultMode()
{
    if (!panel()->property("resultMode").toBool())
        return;
    CHECKED(m_program.click(item("returnButton"), QStringLiteral("the return button of the panel")));
    // Waits for both, as the mode may change before the catalogue is drawn again and the next
    // click would miss it.
    QTRY_VERIFY(!panel()->property("resultMode").toBool() && item("catalogView")->isVisible());
}

void TestSearchAcceptance::showBookCatalogue()
{
    // The catalogues of books that have an entry here; starting in any other one fails the check
    // below.
    static const std::map<KC::Catalog, const char *> buttons{{KC::RussianCatalog, "rusCatalogButton"},
                                                             {KC::EnglishCatalog, "engCatalogButton"},
                                                             {KC::SanskritCatalog, "sanCatalogButton"}};
    QVERIFY(buttons.count(m_catalog));
    // The entry is clicked only when the tab is elsewhere, so a page already in the right
    // catalogue stays as it is.
    if (m_program.tabStatus->catalog() != m_catalog) {
        CHECKED(m_program.click(kestrova::test::findItem(m_program.window, buttons.at(m_catalog)),
                      QStringLiteral("the catalogue's entry of the left menu")));
        QTRY_COMPARE(m_program.tabStatus->catalog(), m_catalog);
        // The search of the other catalogue gives way to the new-tab page, whose field is empty and suggests
        // nothing: no box, however empty, lies over the options under the field to take their clicks.
        QTRY_COMPARE(m_program.tabStatus->pageType(), UrlCreator::NewTab);
        QCOMPARE(item("queryField")->property("text").toString(), QString());
        QVERIFY(!suggestionBox()->property("visible").toBool());
    }
    // Choosing a catalogue sets the language too. The stems and the word searched belong to the
    // first language, so it has to be the same again.
    QCOMPARE(m_program.tabStatus->language(), m_language);
    CHECKED(leaveResultMode());
    // The panel may still be preparing its rows after the switch, and clicks on a tree not ready
    // yet would find nothing.
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());
}

// Null when the panel has no such tree at the moment. The pointer should be fetched after the tab
// of the panel has been chosen.
TreeViewProxyModel *TestSearchAcceptance::catalogRows(const char *tree) const
{
    QQuickItem *view = inside(panel(), tree);
    return view ? qobject_cast<TreeViewProxyModel *>(view->property("proxyModel").value<QObject *>()) : nullptr;
}

void TestSearchAcceptance::waitForWordPage(const QString &word, QVariantMap &page)
{
    // Passes when the program and the page agree: a finished word-by-word search of this very
    // request, and a new document showing it.
    const auto settled = [&] {
        SearchPageStatus *state = searchPage();
        if (m_program.tabStatus->pageType() != UrlCreator::WBWSearch || !state
            || state->status() != KC::SearchFinished || !m_program.pageIdle())
            return false;
        const std::shared_ptr<const SearchResults2> &results = state->searchResults();
        const auto request = results && results->status
                                 ? std::dynamic_pointer_cast<const WBWSearchSettings>(results->status->settings)
                                 : nullptr;
        // The word must have been searched in the original as an exact word, with no word for the
        // translation. This catches a match mode or an area switch that was clicked but did not
        // reach the request.
        if (!request || request->origin != word || request->originalChoise != KC::ExactWord
            || !request->translate.isEmpty())
            return false;
        page = pageAnswer(m_program.webView(), QString::fromLatin1(g_wordPageScript)).toMap();
        // The page may keep its content in an invisible block until it is ready, so being loaded
        // is not yet being shown.
        return page.value(QStringLiteral("fresh")).toBool() && page.value(QStringLiteral("shown")).toBool();
    };
    QVERIFY2(QTest::qWaitFor(settled, 60000),
             qPrintable(QStringLiteral("no word-by-word page of \"%1\"; the tab shows %2")
                            .arg(word, m_program.tabStatus->url().toString())));
}

void TestSearchAcceptance::waitForGlossaryPage(const QString &word, QVariantMap &page)
{
    // The same conditions as for a word-by-word page, with the glossary request and its single
    // query.
    const auto settled = [&] {
        SearchPageStatus *state = searchPage();
        if (m_program.tabStatus->pageType() != UrlCreator::GlossarySearch || !state
            || state->status() != KC::SearchFinished || !m_program.pageIdle())
            return false;
        const std::shared_ptr<const SearchResults2> &results = state->searchResults();
        const auto request = results && results->status
                                 ? std::dynamic_pointer_cast<const GlossarySearchSettings>(results->status->settings)
                                 : nullptr;
        if (!request || request->query != word)
            return false;
        page = pageAnswer(m_program.webView(), QString::fromLatin1(g_glossaryPageScript)).toMap();
        return page.value(QStringLiteral("fresh")).toBool() && page.value(QStringLiteral("shown")).toBool();
    };
    QVERIFY2(QTest::qWaitFor(settled, 60000),
             qPrintable(QStringLiteral("no glossary results page of \"%1\"; the tab shows %2")
                            .arg(word, m_program.tabStatus->url().toString())));
}

// --- the steps -------------------------------------------------------------------------------------------------

// The word typed into the search bar: the index words completing it, most common first, and how often it occurs;
// Enter gives the results page and, beside it, the tree of the books found with their counts.
void TestSearchAcceptance::typedWordSearchesTheLibrary()
{
    // The index is read directly, so the suggestions are compared with its own numbers and not
    // with what the program says of them.
    const Lucene::IndexReaderPtr reader = ApplicationServices::indexWriter(m_language)->getReader();
    const std::wstring exact = ContentType(true, false, false).toString();
    QObject *box = suggestionBox();
    // The list of a shorter prefix typed before stays until the one of the text typed comes.
    QStringList words;
    // Waits up to 20 seconds for a list that belongs to the prefix and leaves it in words, also
    // for the failure message. An empty list is refused expressly, since all_of would accept it.
    const auto completing = [&](const QString &prefix) {
        return QTest::qWaitFor([&] {
            words = plainValue(box->property("words")).toStringList();
            return !words.isEmpty() && std::all_of(words.begin(), words.end(), [&](const QString &word) {
                return word.startsWith(prefix);
            });
        }, 20000);
    };

    // The first letters: words of the index beginning with them, one per number of documents, the most common
    // first.
    const QString prefix = m_word.left(2);
    // Two letters first and the rest later, to see the suggestions follow the typing.
    CHECKED(m_program.typeQuery(prefix));
    QTRY_VERIFY(box->property("visible").toBool());
    QVERIFY2(completing(prefix), qPrintable(words.join(QLatin1Char(' '))));
    // Starts at the highest number so that the first word passes. The comparison is strict: 9, 5,
    // 2 is accepted, while 9, 5, 5 fails at the third word.
    int previous = std::numeric_limits<int>::max();
    for (const QString &word : std::as_const(words)) {
        const int documents = reader->docFreq(Lucene::newLucene<Lucene::Term>(exact, word.toStdWString()));
        QVERIFY2(documents > 0 && documents < previous,
                 qPrintable(QStringLiteral("\"%1\" is in %2 documents, after %3")
                                .arg(word)
                                .arg(documents)
                                .arg(previous)));
        previous = documents;
    }

    // The rest of the word: the word itself among the words completing it.
    m_program.typeKeys(m_word.mid(prefix.size()));
    // The keys have to be added to the prefix already there; a field that had selected its text
    // would hold just the second part.
    QCOMPARE(item("queryField")->property("text").toString(), m_word);
    QVERIFY2(completing(m_word), qPrintable(words.join(QLatin1Char(' '))));
    QVERIFY2(words.contains(m_word), qPrintable(words.join(QLatin1Char(' '))));
    QQuickItem *first = nullptr;
    // The view may rebuild its rows when a new list arrives, so the row is looked up again on each
    // try.
    QTRY_VERIFY((first = rowItem(item("suggestionList"), 0)) && first->isVisible());
    QCOMPARE(inside(first, "suggestion")->property("text").toString(), words.first());

    // Counts: the word as the index holds it, how often it occurs in what it finds.
    QQuickItem *counts = item("countsArea");
    QQuickItem *label = nullptr;
    // The label, the end of the counting and the term are required together. Otherwise the count
    // of the prefix typed before could be read while the new one is being worked out.
    QTRY_VERIFY_WITH_TIMEOUT((label = inside(counts, "countLabel")) && label->isVisible()
                                 && !item("countsBusy")->isVisible()
                                 && inside(label, "countTerm")->property("text").toString() == m_word.toLower(),
                             30000);
    QVERIFY(inside(label, "countFreq")->property("text").toInt() > 0);
    CHECKED(keepPicture(QStringLiteral("02-suggestions")));

    // The document shown now is marked before Enter is pressed, so the wait below cannot be
    // satisfied by it.
    m_program.markDocument();
    CHECKED(pressEnter());
    QTRY_VERIFY(!box->property("visible").toBool());
    QList<PageItem> items;
    CHECKED(waitForFullTextPage(m_word, items));
    CHECKED(waitForResultTree());
    QSet<int> pageBooks;
    for (const PageItem &entry : std::as_const(items)) {
        // No book has been unticked yet, so an item that is hidden or not drawn is an error.
        QVERIFY2(entry.drawn && !entry.hidden, qPrintable(entry.href));
        pageBooks.insert(bookOfAddress(entry.href));
    }
    CHECKED(verifyBookTree(pageBooks));
    const auto results = std::dynamic_pointer_cast<const BooksSearchResults>(searchPage()->searchResults());
    // Two books are needed by the next step, which hides one of them and expects others to remain
    // on the page.
    QVERIFY2(results->books.size() >= 2, "the word is found in one book only");

    // The book of the later steps: found, and named so that filtering by its name finds it alone.
    const std::shared_ptr<KestrovaDB> db = app()->db();
    // Names of categories count as well as those of books, because the filter of the catalogue
    // searches both and a matching category would appear beside the book.
    QStringList otherNames;
    std::map<int, QString> names;
    for (const auto &[category, books] : db->selectBooksInfoByCategory(m_language)) {
        for (const std::shared_ptr<BookInfo> &book : books)
            names[book->id] = book->shortName.toLower();
    }
    // Walks down the tree of categories, starting below the root 0. The function is held in a
    // std::function so that it can call itself.
    std::function<void(int)> categories = [&](int parent) {
        for (const std::shared_ptr<Category> &category :
             db->selectCategoryNames(parent, m_language, true, false, false, nullptr)) {
            otherNames << category->name[m_language].toLower();
            categories(category->id);
        }
    };
    categories(0);
    for (const std::shared_ptr<const SRBook> &book : results->books) {
        const QString name = book->bookInfo()->shortName;
        // A blank name is ruled out first, as an empty text is contained in every other one.
        bool alone = !name.trimmed().isEmpty();
        // Compared without regard to case. "Gita" is refused if another book is called "Gita
        // Mahatmya", while the longer name may still pass. The book itself is skipped by its id.
        for (const auto &[id, other] : names)
            alone = alone && (id == book->bookId || !other.contains(name.toLower()));
        for (const QString &other : std::as_const(otherNames))
            alone = alone && !other.contains(name.toLower());
        // The first book in the order of the results is taken, which keeps the choice the same
        // from run to run.
        if (alone) {
            m_bookId = book->bookId;
            m_bookName = name;
            break;
        }
    }
    // Without a book the ticking and filtering steps have nothing to work with, so the failure is
    // reported here with its cause.
    QVERIFY2(m_bookId, "no book found has a name of its own");
    CHECKED(keepPicture(QStringLiteral("03-results")));
}

// The tick box of a book in the tree, clicked: that book's items are hidden in the page, and only they.
void TestSearchAcceptance::untickedBookLeavesThePage()
{
    // The page answers its scripts in its own time.
    QList<PageItem> items;
    QTRY_VERIFY_WITH_TIMEOUT(!(items = readItems()).isEmpty(), 30000);
    // The book of the first item, because it is then certain that the page has something to hide.
    const int untickedBook = bookOfAddress(items.first().href);
    const QList<TreeRow> rows = treeRows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const TreeRow &r) { return r.id.toInt() == untickedBook; });
    QVERIFY(row != rows.end());
    // All books start ticked; a click on a box already empty would show the book instead of hiding
    // it.
    QCOMPARE(row->checkState, int(Qt::Checked));
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(resultTree(), row->row)) && drawn->isVisible());
    CHECKED(m_program.click(inside(drawn, "checkBox"), QStringLiteral("the book's tick box")));
    // Ticking does not reorder the tree, so the row is read again at the same position.
    QTRY_COMPARE(treeRows().at(row->row).checkState, int(Qt::Unchecked));

    QString seen;
    // Checks the whole page in each round and leaves the items that do not fit in the message.
    const auto onlyTheBookHidden = [&] {
        if (!m_program.pageIdle())
            return false;
        items = readItems();
        int hidden = 0;
        int shown = 0;
        QStringList wrong;
        for (const PageItem &entry : std::as_const(items)) {
            const bool ofTheBook = bookOfAddress(entry.href) == untickedBook;
            // Two things are required of each item: it is hidden exactly when it belongs to the
            // book, and it is drawn exactly when it is not hidden. Hidden 1 with drawn 1 means
            // that the class is set but has no effect.
            if (ofTheBook != entry.hidden || entry.hidden == entry.drawn)
                wrong << QStringLiteral("%1 (book %2, hidden %3, drawn %4)")
                             .arg(entry.id)
                             .arg(bookOfAddress(entry.href))
                             .arg(entry.hidden)
                             .arg(entry.drawn);
            (entry.hidden ? hidden : shown) += 1;
        }
        seen = wrong.join(QStringLiteral("; "));
        // Both counts must be above zero, so an empty page or one hidden as a whole does not pass.
        return wrong.isEmpty() && hidden > 0 && shown > 0;
    };
    QVERIFY2(QTest::qWaitFor(onlyTheBookHidden, 30000), qPrintable(seen));
    // The page and the program keep the hidden items separately. F4 goes by the program's record,
    // so it is compared with the page here.
    for (const PageItem &entry : std::as_const(items))
        QCOMPARE(searchPage()->hiddenSearchResults()->isHidden(entry.id), entry.hidden);
    CHECKED(keepPicture(QStringLiteral("04-book-unticked")));
}

// A hit clicked in the page opens the reader at its section with the hits marked; F4 in the search bar goes to the
// next hit not hidden, past those of the unticked book.
void TestSearchAcceptance::hitOpensTheReaderAndF4StepsOn()
{
    QList<PageItem> items;
    QTRY_VERIFY_WITH_TIMEOUT(!(items = readItems()).isEmpty(), 30000);
    // The first item still visible; those of the unticked book have no place to be clicked.
    const auto first = std::find_if(items.begin(), items.end(), [](const PageItem &entry) { return !entry.hidden; });
    QVERIFY(first != items.end());
    const int openedHit = first->id;
    // Taken now, because searchPage() is null once the reader has replaced the results. The shared
    // pointers keep the results and the hidden marks alive through the rest of the step.
    const auto results = std::dynamic_pointer_cast<const BooksSearchResults>(searchPage()->searchResults());
    const std::shared_ptr<HiddenSearchResults> hidden = searchPage()->hiddenSearchResults();
    int next = -1;
    bool passed = false;
    // The expected target of F4 is worked out from the results in their order. If 7 is opened and
    // the hits are 4, 7, 9 and 12 with 9 hidden, the loop passes 7, skips 9 and stops at 12.
    for (const std::shared_ptr<const SRItem> &entry : results->items->items) {
        if (passed && !hidden->isHidden(entry->docNumber)) {
            next = entry->docNumber;
            break;
        }
        // Set after the test above, so the opened hit cannot be taken as its own next one.
        passed = passed || entry->docNumber == openedHit;
    }
    QVERIFY2(next >= 0, "no visible hit after the first one");
    const auto sectionOfHit = [&](int docNumber) {
        return std::shared_ptr<const SRSection>(results->items->get(docNumber)->section)->sectionCode;
    };

    // Clicked where the page draws its link, once the page sees the pointer there.
    const QString linkScript = QString::fromLatin1(g_itemLinkScript).arg(jsValue(QString::number(openedHit)));
    QVariantMap target;
    // The script scrolls the link into the middle and answers with a point on it. The wait goes on
    // until the topmost element at that point is the link itself, as anything lying over it would
    // take the click.
    QTRY_VERIFY_WITH_TIMEOUT(
        (target = pageAnswer(m_program.webView(), linkScript).toMap()).value(QStringLiteral("hit")).toBool(), 20000);
    // The script gives the point relative to the web view, while mouse events are sent in the
    // coordinates of the window.
    const QPoint at = m_program.webView()
                          ->mapToScene(QPointF(target.value(QStringLiteral("x")).toDouble(),
                                               target.value(QStringLiteral("y")).toDouble()))
                          .toPoint();
    // Marked before the click and not after it, or the mark could land in the reader's new
    // document.
    m_program.markDocument();
    int moves = 0;
    // A move to the same place may give no event, so the pointer alternates between two
    // neighbouring pixels until the page reports it over the link.
    QVERIFY(QTest::qWaitFor([&] {
        QTest::mouseMove(m_program.window, at + QPoint(0, moves++ % 2));
        return pageAnswer(m_program.webView(), QStringLiteral("window.acceptanceHover === true")).toBool();
    }, 30000));
    // Clicks where the last move went: after three moves the offsets were 0, 1, 0, and (3 - 1) % 2
    // is 0. A click elsewhere would come before the page had seen the pointer there.
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, at + QPoint(0, (moves - 1) % 2));

    // In the document the step brought, the hit's section with every mark one of the word, and the hit's own mark
    // in the view.
    const auto shownWithMarks = [&](int docNumber) {
        const QString code = sectionOfHit(docNumber);
        // All the conditions are read again in each round, since the reader goes on loading and
        // scrolling after the address has changed.
        return QTest::qWaitFor([&] {
            if (m_program.tabStatus->pageType() != UrlCreator::OpenBook || m_program.tabStatus->srItemId() != docNumber
                || !m_program.pageIdle() || !reader())
                return false;
            // A section can hold several hits. The match index tells which of its marks belongs to
            // this one, and the script reports whether that very mark is in view.
            const QVariantMap now = marks(code, reader()->getMatchIndex(code, docNumber));
            if (!now.value(QStringLiteral("targetInView")).toBool())
                return false;
            if (!now.value(QStringLiteral("fresh")).toBool())
                return false;
            // The section has to be loaded and marked; the script answers -1 for a section it does
            // not find.
            if (now.value(QStringLiteral("sectionMarks")).toInt() <= 0)
                return false;
            // Looks at the marks of all the sections loaded, so a stray mark in a neighbouring
            // section fails too.
            for (const QVariant &text : now.value(QStringLiteral("texts")).toList()) {
                if (!marksOf(text.toString(), m_word))
                    return false;
            }
            return true;
        }, 30000);
    };
    QVERIFY2(shownWithMarks(openedHit),
             qPrintable(QStringLiteral("the reader does not show hit %1 marked: %2")
                            .arg(openedHit)
                            .arg(m_program.tabStatus->url().toString())));
    QQuickItem *steps = item("resultNavigation");
    QTRY_VERIFY(steps->isVisible());
    CHECKED(keepPicture(QStringLiteral("05-reader-at-hit")));

    CHECKED(m_program.click(item("queryField"), QStringLiteral("the query field")));
    // F4 belongs to the search bar, so the key is not sent until the field has the focus.
    QTRY_VERIFY(item("queryField")->hasActiveFocus());
    // The step to the next hit must bring a document of its own, so the present one is marked
    // again.
    m_program.markDocument();
    QTest::keyClick(m_program.window, Qt::Key_F4);
    QVERIFY2(shownWithMarks(next), qPrintable(QStringLiteral("F4 from hit %1: the tab shows %2, not hit %3")
                                                  .arg(openedHit)
                                                  .arg(m_program.tabStatus->url().toString())
                                                  .arg(next)));
    CHECKED(keepPicture(QStringLiteral("06-reader-next-hit")));
    // The steps of the bar are there to be clicked, so they must show against the field.
    QTRY_VERIFY(item("previousHitButton")->isEnabled() && item("nextHitButton")->isEnabled());
    // Looked at after both buttons are enabled, because a disabled button may be drawn in a
    // fainter colour.
    const QStringList unseenSteps = unseen({"backToResultsButton", "previousHitButton", "nextHitButton"});
    QVERIFY2(unseenSteps.isEmpty(), qPrintable(QStringLiteral("drawn in the colour of the field: ")
                                               + unseenSteps.join(QStringLiteral(", "))));
}

// "По книге" and Enter search the open book for another word: its marks replace the tab's, F4 steps through them,
// and the close button of the bar ends the search and gives the tab's marks back.
void TestSearchAcceptance::searchInTheOpenBook()
{
    // The book is the one left open by the step before, at the hit F4 reached.
    OpenBookStatus *book = reader();
    QVERIFY(book && book->searchInBookStatus());
    SearchInBookStatus *inBook = book->searchInBookStatus();

    // The word: the one the loaded sections use most, other than the tab's, that the search does not leave out.
    QVariantMap before;
    // Waits until the marks of the tab's search are there, because the text is read from the same
    // answer. The rest of the state is printed if they do not come.
    QTRY_VERIFY2_WITH_TIMEOUT(!(before = marks()).value(QStringLiteral("texts")).toList().isEmpty(),
                              qPrintable(json(before.value(QStringLiteral("texts"))) + QStringLiteral(" focus ")
                                         + before.value(QStringLiteral("focus")).toString()
                                         + QStringLiteral(" current ")
                                         + before.value(QStringLiteral("current")).toString()
                                         + QStringLiteral(" text ")
                                         + before.value(QStringLiteral("text")).toString().left(200)),
                              30000);
    std::map<QString, int> uses;
    // The words in the order of their first use. The map alone would give them alphabetically, and
    // ties would then not go to the word met first.
    QStringList order;
    static const QRegularExpression wordPattern(QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = wordPattern.globalMatch(before.value(QStringLiteral("text")).toString()); it.hasNext();) {
        const QString word = it.next().captured().toLower();
        // The pattern also matches digits and underscores, hence the test for letters. Words
        // shorter than five letters are passed over.
        if (word.size() < 5 || !lettersOnly(word))
            continue;
        if (!uses.count(word))
            order << word;
        ++uses[word];
    }
    QString bookWord;
    for (const QString &word : std::as_const(order)) {
        // Two uses at least, as F4 needs a second mark to go to. Only a larger count replaces the
        // word chosen so far, so among equals the earlier one stays.
        if (uses[word] < 2 || (!bookWord.isEmpty() && uses[word] <= uses[bookWord]))
            continue;
        // Neither word may mark what the other marks.
        const QStringList starts{stemOf(word), word};
        // Both the stem and the full word are compared, the same two beginnings that marksOf()
        // accepts.
        const QStringList tabStarts{stemOf(m_word), m_word.toLower()};
        bool apart = !starts.first().isEmpty();
        // Four pairs, each tried in both directions. "karma" and "karmas" are refused since one
        // begins the other, and the marks of the one search could be taken for those of the other.
        for (const QString &start : starts) {
            for (const QString &tabStart : tabStarts)
                apart = apart && !start.startsWith(tabStart) && !tabStart.startsWith(start);
        }
        if (apart)
            bookWord = word;
    }
    QVERIFY2(!bookWord.isEmpty(), "the open sections repeat no word");

    CHECKED(m_program.click(item("bookSearchCheckBox"), QStringLiteral("\"По книге\"")));
    QCOMPARE(item("bookSearchCheckBox")->property("text").toString(), QStringLiteral("По книге"));
    QTRY_VERIFY(item("bookSearchCheckBox")->property("checked").toBool());
    // Kept to show that a search in the book is not a navigation: the address is the same during
    // it and after it.
    const QUrl address = m_program.tabStatus->url();
    CHECKED(m_program.typeQuery(bookWord));
    CHECKED(pressEnter());

    QTRY_COMPARE_WITH_TIMEOUT(inBook->status(), KC::SearchFinished, 30000);
    QCOMPARE(m_program.tabStatus->url(), address);
    // The bar has two sets of step buttons, and those of the tab's search have to give way to
    // those of the book.
    QTRY_VERIFY(item("inBookNavigation")->isVisible() && !item("resultNavigation")->isVisible());
    QVariantMap during;
    // Keeps the last answer in the outer variable, which gives both the mark in focus and the
    // message on failure.
    const auto ownMarks = [&] {
        if (!m_program.pageIdle())
            return false;
        during = marks();
        const QVariantList texts = during.value(QStringLiteral("texts")).toList();
        // At least two marks, exactly one of them in focus and that one within the view, as the
        // search is to bring the reader to a hit.
        if (texts.size() < 2 || during.value(QStringLiteral("current")).toInt() != 1
            || !during.value(QStringLiteral("currentInView")).toBool())
            return false;
        for (const QVariant &text : texts) {
            if (!marksOf(text.toString(), bookWord))
                return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(ownMarks, 30000), qPrintable(json(during.value(QStringLiteral("texts")))));
    // The section of the mark and its number there, such as "12/0", so two marks with the same
    // text can be told apart.
    const QString focus = during.value(QStringLiteral("focus")).toString();
    CHECKED(keepPicture(QStringLiteral("07-in-book-search")));
    // Has to be looked at now, while the buttons are on the bar. The result is checked at the end
    // of the step, so the stepping and closing are gone through even if a button cannot be seen.
    const QStringList unseenSteps = unseen({"previousInBookButton", "nextInBookButton", "endInBookButton"});

    CHECKED(m_program.click(item("queryField"), QStringLiteral("the query field")));
    QTRY_VERIFY(item("queryField")->hasActiveFocus());
    QTest::keyClick(m_program.window, Qt::Key_F4);
    // The marks must still be those of the word in the book, with the focus on another one.
    const auto stepped = [&] { return ownMarks() && during.value(QStringLiteral("focus")).toString() != focus; };
    QVERIFY2(QTest::qWaitFor(stepped, 20000),
             qPrintable(QStringLiteral("F4: the mark in focus stays %1 among %2")
                            .arg(focus, json(during.value(QStringLiteral("texts"))))));
    CHECKED(keepPicture(QStringLiteral("08-in-book-next")));

    // Closed: the search ends, its steps leave the bar, the tab's own steps and marks come back.
    CHECKED(m_program.click(item("endInBookButton"), QStringLiteral("the close button of the search in the book")));
    // The search ends once the page has told where the reader stands.
    QTRY_COMPARE_WITH_TIMEOUT(inBook->status(), KC::InvalidSearchStatus, 30000);
    // Awaited after the status, as the bar follows the end of the search.
    QTRY_VERIFY(!item("inBookNavigation")->isVisible() && item("resultNavigation")->isVisible());
    QVariantMap after;
    const auto tabMarksBack = [&] {
        if (!m_program.pageIdle())
            return false;
        after = marks();
        const QVariantList texts = after.value(QStringLiteral("texts")).toList();
        // The tab's marks come back without one in focus, which also tells them from the state
        // during the search in the book.
        if (texts.isEmpty() || after.value(QStringLiteral("current")).toInt() != 0)
            return false;
        for (const QVariant &text : texts) {
            if (!marksOf(text.toString(), m_word))
                return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(tabMarksBack, 30000),
             qPrintable(QStringLiteral("marks %1, %2 in focus")
                            .arg(json(after.value(QStringLiteral("texts"))))
                            .arg(after.value(QStringLiteral("current")).toInt())));
    QCOMPARE(m_program.tabStatus->url(), address);
    CHECKED(keepPicture(QStringLiteral("09-in-book-ended")));
    QVERIFY2(unseenSteps.isEmpty(), qPrintable(QStringLiteral("drawn in the colour of the field: ")
                                               + unseenSteps.join(QStringLiteral(", "))));
}

void TestSearchAcceptance::leftMenuSearches_data()
{
    // The catalogue is passed as a number and compared as one, so the enum needs no registration
    // with the meta-type system.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("catalog");
    QTest::addColumn<QString>("picture");

    QTest::newRow("word by word, Sanskrit, exact word")
        << QStringLiteral("wordByWordButton") << int(KC::WordByWordCatalog) << QStringLiteral("10-word-by-word");
    QTest::newRow("Sanskrit glossaries") << QStringLiteral("dictionaryButton") << int(KC::GlossaryCatalog)
                                         << QStringLiteral("11-glossary");
}

// The left menu's entry chooses the search; a word of its index, typed and sent, gives its page and its tree.
void TestSearchAcceptance::leftMenuSearches()
{
    QFETCH(QString, entry);
    QFETCH(int, catalog);
    QFETCH(QString, picture);
    // The rows share the clicking, typing and waiting. They differ in the options chosen before
    // and in the page expected after.
    const bool wordByWord = catalog == KC::WordByWordCatalog;

    // Looked up in the window and not in the tab, since the menu on the left is outside the tabs.
    QQuickItem *button = kestrova::test::findItem(m_program.window, entry.toLatin1().constData());
    QVERIFY(button);
    QCOMPARE(button->property("accessibleName").toString(),
             wordByWord ? QStringLiteral("Поиск в пословном переводе") : QStringLiteral("Санскритские словари"));
    CHECKED(m_program.click(button, entry));
    // The options below the field belong to the catalogue, so nothing is looked for there until
    // the switch has happened.
    QTRY_COMPARE(int(m_program.tabStatus->catalog()), catalog);

    QString word;
    if (wordByWord) {
        QCOMPARE(item("queryField")->property("placeholderText").toString(), QStringLiteral("Введите слово"));
        QQuickItem *sanskrit = inside(item("areaSwitcher"), "button1");
        QVERIFY(sanskrit);
        QCOMPARE(sanskrit->property("text").toString(), QStringLiteral("Санскрит"));
        CHECKED(m_program.click(sanskrit, QStringLiteral("\"Санскрит\"")));
        QTRY_COMPARE(item("areaSwitcher")->property("currentValue").toString(), QStringLiteral("original"));

        QQuickItem *modes = item("matchModeBox");
        const qreal dp = m_program.window->property("dp").toReal();
        // The box is clicked once its width is within one pixel of its final 175 units, which are
        // 350 pixels at a dp of 2. While it is still being laid out the click could miss it.
        QTRY_VERIFY(modes->isVisible() && qAbs(modes->width() - 175 * dp) < 1);
        CHECKED(m_program.click(modes, QStringLiteral("the match mode")));
        // The pop-up is a child object of the box, but its items are drawn elsewhere, so it is
        // reached through the object tree.
        QObject *popup = modes->findChild<QObject *>(QStringLiteral("listPopup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        QQuickItem *exactWord = nullptr;
        // The lambda is called at once and run again by the macro on each try, until the list has
        // created its rows.
        QTRY_VERIFY([&] {
            for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
                // The row is known by the text of one of its children, so the choice does not
                // depend on its place in the list.
                for (QQuickItem *text : row->childItems()) {
                    if (text->property("text").toString() == QStringLiteral("Точное слово"))
                        exactWord = row;
                }
            }
            return exactWord != nullptr;
        }());
        CHECKED(m_program.click(exactWord, QStringLiteral("\"Точное слово\"")));
        // The pop-up must be gone before the next click, which it would take otherwise.
        QTRY_VERIFY(!popup->property("visible").toBool());
        QCOMPARE(modes->property("currentText").toString(), QStringLiteral("Точное слово"));
        // Checks that the choice has reached the search form and not just the label of the box.
        QCOMPARE(form()->originalChoise(), KC::ExactWord);

        // The origin linked in the most pairs of the catalogue's language.
        const Lucene::IndexReaderPtr reader = ApplicationServices::wordByWordIndex()->getReader();
        // The index holds pairs for more than one language, so the documents of the catalogue's
        // language are collected first.
        QSet<int> ofLanguage;
        const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(
            WBWFieldName::language, KC::languageToShortString(m_program.tabStatus->catalogLanguage()).toStdWString()));
        while (docs->next())
            ofLanguage.insert(docs->doc());
        docs->close();
        // A document counts 1 if it is of the language and 0 if not: a word in ten documents,
        // three of them of the language, weighs 3. Words of other languages weigh 0 and are not
        // chosen.
        word = mostCommonTerm(reader, ContentType(true, false, false, WBWFieldName::origin).toString(),
                              [&](int doc) { return ofLanguage.contains(doc) ? 1 : 0; });
    } else {
        QCOMPARE(item("selectBooksCheckBox")->property("text").toString(), QStringLiteral("Выбрать источники"));
        // The spelling defined in the most glossaries.
        const Lucene::IndexReaderPtr reader = ApplicationServices::glossaryIndex()->getReader();
        word = mostCommonTerm(reader, ContentType(true, false, false).toString(), [&](int doc) {
            // The field holds the glossary ids separated by spaces. They are put in a set, so "12
            // 15 12" weighs 2 and a glossary is not counted twice within a document.
            const std::wstring glossaries = reader->document(doc)->get(GlossaryFieldName::glossaries);
            const QStringList ids = QString::fromStdWString(glossaries).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return int(QSet<QString>(ids.begin(), ids.end()).size());
        });
    }
    QVERIFY2(!word.isEmpty(), "the index has no word to search for");
    // The word depends on the index, so the log tells which one was used.
    qInfo("Searched for \"%s\"", qUtf8Printable(word));

    m_program.markDocument();
    CHECKED(m_program.typeQuery(word));
    CHECKED(pressEnter());
    QVariantMap page;
    if (wordByWord) {
        CHECKED(waitForWordPage(word, page));
        // Every origin listed holds the word; the books its verses open are those of the tree.
        const QVariantList origins = page.value(QStringLiteral("items")).toList();
        QVERIFY(!origins.isEmpty());
        QSet<int> books;
        for (const QVariant &value : origins) {
            const QVariantMap origin = value.toMap();
            // Compared without diacritics and case, and as a part, since the title may hold more
            // than the word searched.
            QVERIFY2(plain(origin.value(QStringLiteral("title")).toString()).contains(plain(word)),
                     qPrintable(origin.value(QStringLiteral("title")).toString()));
            const QVariantList links = origin.value(QStringLiteral("links")).toList();
            // An origin without a link would add nothing to the books and go unnoticed in the
            // comparison.
            QVERIFY(!links.isEmpty());
            for (const QVariant &link : links)
                books.insert(bookOfAddress(link.toString()));
        }
        CHECKED(waitForResultTree());
        CHECKED(verifyBookTree(books));
        QSet<int> treeBooks;
        for (const TreeRow &row : treeRows())
            treeBooks.insert(row.id.toInt());
        // verifyBookTree() lets the tree hold books that the page does not show. A word-by-word
        // page lists them all, so here the two sets must be equal.
        QCOMPARE(treeBooks, books);
    } else {
        CHECKED(waitForGlossaryPage(word, page));
        QSet<int> glossaries;
        // The id is the category and then the glossary: "7 31" gives 31, the part after the first
        // space.
        for (const QVariant &id : page.value(QStringLiteral("glossaries")).toList())
            glossaries.insert(id.toString().section(QLatin1Char(' '), 1).toInt());
        QVERIFY(!glossaries.isEmpty());
        CHECKED(waitForResultTree());
        const QList<TreeRow> rows = treeRows();
        // The same glossary may stand in more than one category, so sets are compared and not
        // numbers of elements.
        QSet<int> treeGlossaries;
        for (const TreeRow &row : rows) {
            QCOMPARE(row.type, int(KC::Glossary));
            QVERIFY(!row.display.isEmpty());
            treeGlossaries.insert(row.id.toInt());
            QQuickItem *drawn = nullptr;
            QTRY_VERIFY((drawn = rowItem(resultTree(), row.row)) && drawn->isVisible());
            QCOMPARE(inside(drawn, "name")->property("text").toString(), row.display);
        }
        QCOMPARE(treeGlossaries, glossaries);
        // Counts the rows of the tree and not the hits in them, unlike the header of a book
        // search.
        QTRY_COMPARE(item("totalFreqLabel")->property("text").toString(),
                     QStringLiteral("Источников: %1").arg(rows.size()));
    }
    CHECKED(keepPicture(picture));
}

// "Выбрать книги" with one book ticked in the catalogue: the search finds that book's hits and nothing else.
void TestSearchAcceptance::tickedBookKeepsTheResultsToIt()
{
    // The tab comes here from the glossaries, so the catalogue of books has to be brought back
    // first.
    CHECKED(showBookCatalogue());
    QQuickItem *filter = item("selectBooksCheckBox");
    QCOMPARE(filter->property("text").toString(), QStringLiteral("Выбрать книги"));
    CHECKED(m_program.click(filter, QStringLiteral("\"Выбрать книги\"")));
    QTRY_VERIFY(filter->property("checked").toBool());

    // Under "НАЗВАНИЯ", the letter of the book opened, the book's tick box clicked.
    QQuickItem *namesTab = inside(panel(), "catalogTab2");
    QVERIFY(namesTab);
    QCOMPARE(namesTab->property("text").toString(), QStringLiteral("НАЗВАНИЯ"));
    CHECKED(m_program.click(namesTab, QStringLiteral("\"НАЗВАНИЯ\"")));
    TreeViewProxyModel *rows = nullptr;
    // The model is fetched on each try, as the tree is not there until its tab has been chosen.
    QTRY_VERIFY((rows = catalogRows("namesTree")) && rows->rowCount() > 0
                && inside(panel(), "namesTree")->isVisible());
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());
    QQuickItem *names = inside(panel(), "namesTree");
    // The first row of the given type whose id passes the test, or -1. The type is compared too,
    // because ids of different types are of different kinds: text for a letter, a number for a
    // book.
    const auto rowOf = [&](int type, const std::function<bool(const QVariant &)> &id) {
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            if (rows->getData(index, QStringLiteral("type")).toInt() == type
                && id(rows->getData(index, QStringLiteral("id"))))
                return row;
        }
        return -1;
    };
    const QString initial = m_bookName.left(1);
    // Case is ignored, so a name beginning with a small letter is found under its capital.
    const int letter = rowOf(KC::Letter, [&](const QVariant &id) {
        return id.toString().compare(initial, Qt::CaseInsensitive) == 0;
    });
    QVERIFY2(letter >= 0, qPrintable(initial));
    QQuickItem *letterRow = nullptr;
    QTRY_VERIFY((letterRow = rowItem(names, letter)) && letterRow->isVisible());
    CHECKED(m_program.click(letterRow, QStringLiteral("the letter ") + initial));
    int bookRow = -1;
    // The books of a letter enter the model when it is opened, so the search for the row is
    // repeated. The positions below the letter shift then, and a row number taken earlier would
    // not do.
    QTRY_VERIFY((bookRow = rowOf(KC::Book, [&](const QVariant &id) { return id.toInt() == m_bookId; })) >= 0);
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(names, bookRow)) && drawn->isVisible());
    CHECKED(m_program.click(inside(drawn, "checkBox"), QStringLiteral("the book's tick box")));
    QTRY_COMPARE(rows->getData(rows->index(bookRow, 0), QStringLiteral("checkState")).toInt(), int(Qt::Checked));
    // The tick in the tree has to reach the search form before the query is sent, or the search
    // would run with the earlier scope.
    QTRY_VERIFY(form()->hasValidSearchScope());

    m_program.markDocument();
    CHECKED(m_program.typeQuery(m_word));
    CHECKED(pressEnter());
    QList<PageItem> items;
    CHECKED(waitForFullTextPage(m_word, items));
    QSet<int> pageBooks;
    for (const PageItem &entry : std::as_const(items))
        pageBooks.insert(bookOfAddress(entry.href));
    // Equal sets mean that there are hits of the ticked book and none of another.
    QCOMPARE(pageBooks, QSet<int>{m_bookId});
    const auto results = std::dynamic_pointer_cast<const BooksSearchResults>(searchPage()->searchResults());
    // The page could be filled in part, so the results behind it are checked for a second book as
    // well.
    QCOMPARE(results->books.size(), std::size_t(1));
    QCOMPARE(results->books.front()->bookId, m_bookId);
    CHECKED(waitForResultTree());
    CHECKED(verifyBookTree(pageBooks));
    CHECKED(keepPicture(QStringLiteral("12-ticked-book")));

    // The whole library again for what follows.
    CHECKED(m_program.click(filter, QStringLiteral("\"Выбрать книги\"")));
    QTRY_VERIFY(!filter->property("checked").toBool());
    // Drawn empty again once the box's fill has shrunk away.
    QQuickItem *box = filter->property("indicator").value<QQuickItem *>();
    // The box is captured by value, since it is a pointer held by the enclosing step. A fill still
    // shrinking is visible and delays the next step.
    const auto drawnEmpty = [box] {
        const QList<QQuickItem *> fills = box->childItems();
        return std::none_of(fills.begin(), fills.end(), [](QQuickItem *fill) { return fill->isVisible(); });
    };
    QTRY_VERIFY(drawnEmpty());
}

// The book's name typed into "Поиск по каталогу" and sent: the categories tree shows that book alone.
void TestSearchAcceptance::filterFieldNarrowsTheCategories()
{
    // Also drops the result mode left from the step before; the filter field belongs to the
    // catalogue.
    CHECKED(showBookCatalogue());
    QQuickItem *categoriesTab = inside(panel(), "catalogTab0");
    QVERIFY(categoriesTab);
    QCOMPARE(categoriesTab->property("text").toString(), QStringLiteral("КАТЕГОРИИ"));
    CHECKED(m_program.click(categoriesTab, QStringLiteral("\"КАТЕГОРИИ\"")));
    QQuickItem *tree = nullptr;
    QTRY_VERIFY((tree = inside(panel(), "categoriesTree")) && tree->isVisible());
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());

    QQuickItem *field = item("filterField");
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("Поиск по каталогу"));
    CHECKED(m_program.click(field, QStringLiteral("the filter field")));
    QTRY_VERIFY(field->hasActiveFocus());
    m_program.typeKeys(m_bookName);
    // The name is compared with the text that arrived, so a key lost on the way is noticed before
    // the filter is blamed.
    QCOMPARE(field->property("text").toString(), m_bookName);
    QTest::keyClick(m_program.window, Qt::Key_Return);
    // The text is checked along with the mode, because the tree keeps the text it was filtered by
    // and the mode alone does not tell which.
    QTRY_VERIFY_WITH_TIMEOUT(tree->property("searchMode").toBool()
                                 && tree->property("searchText").toString() == m_bookName,
                             20000);

    TreeViewProxyModel *rows = catalogRows("categoriesTree");
    QTRY_VERIFY(rows->rowCount() > 0);
    QStringList others;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        // Only the top rows are results of the filter; rows below them are the contents of a
        // result and are not judged.
        if (rows->getData(index, QStringLiteral("depth")).toInt() != 0)
            continue;
        const int type = rows->getData(index, QStringLiteral("type")).toInt();
        const QVariant id = rows->getData(index, QStringLiteral("id"));
        if (type != KC::Book || id.toInt() != m_bookId)
            others << rows->getData(index, QStringLiteral("display")).toString();
    }
    QVERIFY2(others.isEmpty(), qPrintable(QStringLiteral("besides \"%1\": %2").arg(m_bookName, others.join(", "))));
    QQuickItem *drawn = nullptr;
    QTRY_VERIFY((drawn = rowItem(tree, 0)) && drawn->isVisible());
    // The label carries tags around the matching part, so they are removed first: "<b>Gi</b>ta"
    // becomes "Gita". The comparison ignores diacritics and case.
    QVERIFY(plain(inside(drawn, "label")->property("text").toString()
                      .remove(QRegularExpression(QStringLiteral("<[^>]*>"))))
                .contains(plain(m_bookName)));
    CHECKED(keepPicture(QStringLiteral("13-filtered-catalogue")));

    // The clear button gives the whole tree back.
    QQuickItem *clear = inside(field, "clearButton");
    // The button fades in, and the click waits until it is fully there.
    QTRY_VERIFY(clear && clear->isVisible() && clear->opacity() == 1.0);
    CHECKED(m_program.click(clear, QStringLiteral("the clear button of the filter")));
    QTRY_VERIFY(!tree->property("searchMode").toBool());
    QCOMPARE(field->property("text").toString(), QString());
}

// A query the parser cannot read ends in the search error box, its text beginning with the parser's reason.
void TestSearchAcceptance::brokenQueryShowsTheSyntaxError()
{
    // A closing bracket with no opening one, which the query grammar does not allow.
    const QString query = QStringLiteral("foo )");
    CHECKED(m_program.typeQuery(query));
    // The query is noted for the history although it fails: what was sent is listed, not what was
    // found.
    CHECKED(pressEnter());
    QObject *logic = m_program.window->property("logic").value<QObject *>();
    QVERIFY(logic);
    QObject *box = nullptr;
    // The box is created when the error comes, so the property is read again on each try until it
    // holds a visible one.
    QTRY_VERIFY_WITH_TIMEOUT((box = objectOf(logic->property("messageBox"))) && box->property("visible").toBool(),
                             60000);
    QCOMPARE(box->property("title").toString(), QStringLiteral("Ошибка при поиске"));
    const QString text = box->property("text").toString();
    QVERIFY2(text.startsWith(QStringLiteral("Ошибка в синтаксисе запроса: Cannot parse 'foo )': Encountered")),
             qPrintable(text));
    CHECKED(keepPicture(QStringLiteral("14-syntax-error")));
    // The error is expected in the log, but exactly once and with nothing beside it.
    QVERIFY2(m_program.errors.size() == 1 && m_program.errors.first().startsWith(QStringLiteral("Ошибка при поиске: ")),
             qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    // Cleared here because cleanup() fails a step that leaves an error in the list.
    m_program.errors.clear();
    QMetaObject::invokeMethod(box, "accept");
    // The box must be gone before the next step, as it would keep the clicks from the window.
    QTRY_VERIFY(!logic->property("msgBoxActive").toBool());
}

// "История": every query sent from the bar, the newest first.
void TestSearchAcceptance::historyListsTheQueriesNewestFirst()
{
    QQuickItem *button = item("historyButton");
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), QStringLiteral("История"));
    CHECKED(m_program.click(button, QStringLiteral("\"История\"")));
    QQuickItem *list = nullptr;
    QTRY_VERIFY((list = item("historyList")) && list->isVisible());
    // A copy is turned round, so the record itself keeps its order. In a full run it holds six
    // queries: the word, the word in the book, the two of the left menu, the word again with the
    // book ticked, and the broken one. The repeated word is expected twice.
    QStringList expected = m_queries;
    std::reverse(expected.begin(), expected.end());
    // The number of entries is awaited first, since a longer list would pass the comparison of the
    // rows below.
    QTRY_COMPARE(list->property("count").toInt(), int(expected.size()));
    QStringList shown;
    for (int row = 0; row < expected.size(); ++row) {
        QQuickItem *drawn = nullptr;
        QTRY_VERIFY((drawn = rowItem(list, row)) && drawn->isVisible());
        shown << inside(drawn, "historyQuery")->property("text").toString();
    }
    QCOMPARE(shown, expected);
    QCOMPARE(item("historyTitle")->property("text").toString(), QStringLiteral("История поиска"));
    CHECKED(keepPicture(QStringLiteral("15-history")));
    // Readable: the title, the queries and the buttons stand out from the pop-up.
    QList<QQuickItem *> readable{item("historyTitle"), item("historyCloseButton"), item("historyClearButton")};
    for (int row = 0; row < expected.size(); ++row)
        readable << inside(rowItem(list, row), "historyQuery");
    // Judged while the pop-up is open, but checked after it has been closed, so a failure here
    // does not leave it lying over the window.
    const QStringList unreadable = unseen(readable);
    CHECKED(m_program.click(item("historyCloseButton"), QStringLiteral("the close button of the history")));
    QTRY_VERIFY(!list->isVisible());
    QVERIFY2(unreadable.isEmpty(), qPrintable(QStringLiteral("drawn in the colour of the pop-up: ")
                                              + unreadable.join(QStringLiteral(", "))));
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestSearchAcceptance>(argc, argv);
}

#include "tst_searchacceptance.moc"
