// The search inside the open book on the real engine, in the whole program against the stand-in service with the
// demo library, driven through the calls the search bar makes on the reader's page logic: the first hit shown at
// the reading place, previous and next over every mark of the book, quick steps and steps after a pause, a
// search that finds nothing, the four ways the search ends, and a section code that must reach the page as data.

#include "ProgramSession.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/KestrovaConstants.h"
#include "core/SelectedPosition.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "pages/BookMngr.h"
#include "pages/FindTextHelper.h"
#include "pages/HTMLCreator.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "pages/SRPage.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::jsValue;
using kestrova::test::pageAnswer;

namespace {

// The word searched in the book: every book of the demo library uses it, in the language the catalogue starts in.
QString bookWord(KC::Language language)
{
    return kestrova::test::commonWord(language);
}

// The word of the tab's own search, another vocabulary word.
QString tabWord(KC::Language language)
{
    return language == KC::Russian ? QStringLiteral("река") : QStringLiteral("river");
}

// No book holds it.
QString absentWord()
{
    return QStringLiteral("qzxvjwq");
}

// How long the in-book search counts steps as quick.
constexpr qint64 g_quickStepMs = 1000;

// Every section of the earlier snapshot still there, the same element.
QVariantList allKept(const QVariantMap &before)
{
    return QVariantList(before.value(QStringLiteral("ids")).toList().size(), QVariant(true));
}

QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// The mark in focus, with its section and its number among the section's marks, and whether the view shows it.
const char *const g_currentScript = R"(
(function() {
    if (typeof getContentElement !== "function" || !getContentElement())
        return { state: "no reader page" };
    var current = getContentElement().getElementsByClassName("current-highlight");
    if (current.length !== 1)
        return { state: "marks in focus: " + current.length };
    var mark = current[0];
    var section = sectionOf(mark);
    if (!section)
        return { state: "the mark in focus lies outside the sections" };
    var marks = Array.from(section.getElementsByClassName("highlight"));
    var box = mark.getBoundingClientRect();
    return {
        state: "ok",
        section: section.id,
        index: marks.indexOf(mark),
        marks: marks.length,
        text: mark.textContent,
        inTitle: mark.closest("h1") !== null,
        shown: box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight
    };
})()
)";

// Every section of the page with the texts of its marks.
const char *const g_marksScript = R"(
(function() {
    var content = getContentElement();
    return content ? Array.from(content.children).map(function(section) {
        return {
            id: section.id,
            marks: Array.from(section.getElementsByClassName("highlight")).map(function(mark) {
                return mark.textContent;
            })
        };
    }) : null;
})()
)";

// What the page holds: its sections (tagged when asked, to tell a rewritten section from one left in place), their
// texts, favourite spans and marks, the whole content and the scroll offset.
const char *const g_snapshotScript = R"(
(function(tag) {
    var content = getContentElement();
    if (!content)
        return null;
    var sections = Array.from(content.children);
    var kept = sections.map(function(section) { return section.searchInBookKept === true; });
    if (tag)
        sections.forEach(function(section) { section.searchInBookKept = true; });
    var scroller = document.scrollingElement || document.documentElement;
    return {
        ids: sections.map(function(section) { return section.id; }),
        kept: kept,
        texts: sections.map(function(section) { return section.textContent; }),
        favourites: Array.from(content.querySelectorAll("span.favorite")).map(function(span) {
            return (span.id || "") + ":" + span.textContent;
        }),
        buttons: content.getElementsByClassName("favorite-button").length,
        marks: content.getElementsByClassName("highlight").length,
        allMarks: content.getElementsByTagName("mark").length,
        current: content.getElementsByClassName("current-highlight").length,
        html: content.innerHTML,
        scroll: scroller.scrollTop
    };
})(%1)
)";

// The sections as the reader writes them, parsed by the page: the texts of their marks and which stand in a title.
const char *const g_parseScript = R"(
(function(batch) {
    return batch.map(function(entry) {
        var section = htmlToElement(entry[1]);
        var marks = section ? Array.from(section.getElementsByClassName("highlight")) : [];
        return {
            code: entry[0],
            parsed: Boolean(section) && section.id === entry[0],
            texts: marks.map(function(mark) { return mark.textContent; }),
            titles: marks.map(function(mark) { return mark.closest("h1") !== null; })
        };
    });
})(%1)
)";

// A selection running from a few letters before the first mark of a paragraph of the section to a few after its
// last, as the reader makes it for a favourite, turned into positions by the page.
const char *const g_selectScript = R"(
(function(code) {
    var section = findSection(code);
    var paragraphs = section ? section.querySelectorAll(".paragraph > div:last-child > *") : [];
    for (var i = 0; i < paragraphs.length; ++i) {
        var marks = paragraphs[i].querySelectorAll("mark.highlight");
        if (marks.length === 0)
            continue;
        var before = marks[0].previousSibling;
        var after = marks[marks.length - 1].nextSibling;
        if (!before || !after || before.nodeType !== Node.TEXT_NODE || after.nodeType !== Node.TEXT_NODE
                || before.length < 6 || after.length < 6)
            continue;
        var range = document.createRange();
        range.setStart(before, before.length - 5);
        range.setEnd(after, 5);
        var selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        var position = getSelectionTextPosition();
        var selected = selection.toString();
        selection.removeAllRanges();
        if (!position)
            return { failed: "no position" };
        return { position: position, selected: selected };
    }
    return { failed: "no paragraph with marks between text" };
})(%1)
)";

} // namespace

class TestSearchInBookView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void nothingFoundLeavesThePageAsItIs();
    void firstHitAtOrAfterTheReadingPlace_data();
    void firstHitAtOrAfterTheReadingPlace();
    void nextAndPreviousWalkEveryMark();
    void quickStepsFollowTheHitsWhileTheReaderLags();
    void afterAPauseTheReadersSectionCounts_data();
    void afterAPauseTheReadersSectionCounts();
    void endingWithoutTabResultsUnwrapsTheMarksInPlace();
    void endingRestoresTheMarksOfTheTabsOwnSearch();
    void endingWithTheTabsOwnQueryLeavesThePage();
    void endingWithoutAReadingAnchorOnlyRemovesTheMarks();
    void sectionCodeReachesThePageAsData_data();
    void sectionCodeReachesThePageAsData();

private:
    // One mark of the book, as the reader writes it.
    struct Hit
    {
        QString section;
        int position = -1; // of the section in the book
        int index = 0;     // among the section's marks
        int count = 0;     // marks of the section
        QString text;
        bool inTitle = false;
    };
    struct Rendered
    {
        QString code;
        int position = -1;
        QString html;
        int count = 0;
    };

    QQuickItem *webView() const
    {
        return m_program.tab ? m_program.tab->property("webView").value<QQuickItem *>() : nullptr;
    }
    QObject *logic() const { return m_program.tabStatus ? m_program.tabStatus->pageLogic() : nullptr; }
    SearchInBookStatus *inBook() const;
    OpenBookStatus *reader() const { return qobject_cast<OpenBookStatus *>(m_program.tabStatus->pageStatus()); }
    // Runs the body as the search bar would, with `logic` the reader's page logic and a, b the arguments.
    QJSValue callOnLogic(const QString &body, const QJSValueList &arguments = {});
    bool step(bool forward)
    {
        return callOnLogic(forward ? QStringLiteral("logic.searchInBook.goToNextBookSearchResult()")
                                   : QStringLiteral("logic.searchInBook.goToPreviousBookSearchResult()"))
            .toBool();
    }

    std::shared_ptr<const FTSearchResults> searchLibrary(const QString &query);
    // Every section of the book with hits of the results, as the reader writes it, in book order.
    std::vector<Rendered> render(int bookId, const std::shared_ptr<const FTSearchResults> &results,
                                 const std::shared_ptr<const HTMLCreatorSRSettings> &settings);
    // The marks of the rendered sections as the page parses them.
    void parseMarks(const std::vector<Rendered> &sections, std::vector<Hit> &hits,
                    std::map<QString, QStringList> &marks);
    int firstHitAtOrAfter(int position) const;
    QString describe(const Hit &hit) const;

    void openInTab(const QString &address);
    // No script queued or running, no navigation, no refill armed.
    bool pageIdle() const;
    // Idle, and still so after every timer of the page logic has had its turn.
    void waitQuiet();
    // The reader moved to the section as the page logic moves it, and the tab's section is that one.
    void moveReader(const QString &code);
    // Starts the search as the search bar does and waits until it has finished and its first hit is in focus; the
    // timer runs from a moment after the search's own step timer restarted.
    void searchInBook(const QString &query, QElapsedTimer *sinceFinished = nullptr);
    void verifyCurrent(const Hit &expected, const QString &where);
    void stepTo(bool forward, const Hit &expected, const QString &where);
    // Every section of the page carries exactly the marks given for it, none elsewhere.
    void verifyPageMarks(const std::map<QString, QStringList> &expected, const QString &what);
    QVariantMap snapshot(bool tag);
    void keepPicture(const QString &name) { m_program.keepPicture(webView(), name); }

    kestrova::test::ProgramSession m_program;
    KC::Language m_language = KC::InvalidLanguage;

    // The book and its marks of the word searched in it.
    int m_bookId = 0;
    QStringList m_sectionCodes;
    std::vector<Hit> m_hits;
    std::map<QString, QStringList> m_marksOf;
    // A section with two marks or more and marks before and after it, four sections from either end at least.
    int m_middle = -1;
    // A section without marks, with marks before and after it.
    int m_between = -1;
};

// --- the program, signed in with the demo library indexed, and the book chosen --------------------------------

void TestSearchInBookView::initTestCase()
{
    // The first update and the indexing of the whole library, once.
    CHECKED(m_program.startWithDemoLibrary(5));
    m_language = m_program.tabStatus->catalogLanguage();

    // The book: many sections with the word, some without it between them, the tab's word in it too; one with
    // a marked title is preferred, then the one with the fewest marks, so that walking them all stays short.
    const std::shared_ptr<const FTSearchResults> inLibrary = searchLibrary(bookWord(m_language));
    const std::shared_ptr<const FTSearchResults> tabResults = searchLibrary(tabWord(m_language));
    QVERIFY(inLibrary && tabResults);
    const std::shared_ptr<const HTMLCreatorSRSettings> settings = HTMLCreatorSRSettings::create(0, inLibrary);
    static const QRegularExpression markedTitle(QStringLiteral("<h1[^>]*>(?:(?!</h1>).)*<mark[^>]*highlight"),
                                                QRegularExpression::DotMatchesEverythingOption);
    struct Candidate
    {
        int bookId = 0;
        std::vector<Rendered> sections;
        int marks = 0;
        bool titleMarked = false;
    };
    std::vector<Candidate> candidates;
    for (const std::shared_ptr<const SRBook> &book : inLibrary->books) {
        const std::shared_ptr<const SRBook> other = tabResults->getBook(book->bookId);
        if (book->bookInfo()->language != m_language || book->sections.size() < 6 || !other
            || other->sections.size() < 2)
            continue;
        Candidate candidate;
        candidate.bookId = book->bookId;
        CHECKED(candidate.sections = render(book->bookId, inLibrary, settings));
        BookMngr cursor(app()->db());
        cursor.openBook(m_language, book->bookId);
        const int sectionCount = int(cursor.sections().size());
        bool gap = false;
        bool middle = false;
        for (std::size_t i = 0; i < candidate.sections.size(); ++i) {
            const Rendered &section = candidate.sections[i];
            candidate.marks += section.count;
            candidate.titleMarked = candidate.titleMarked || markedTitle.match(section.html).hasMatch();
            if (i > 0 && section.position > candidate.sections[i - 1].position + 1)
                gap = true;
            if (i > 0 && i + 1 < candidate.sections.size() && section.count >= 2 && section.position >= 4
                && section.position + 4 <= sectionCount)
                middle = true;
        }
        if (gap && middle)
            candidates.push_back(std::move(candidate));
    }
    QVERIFY2(!candidates.empty(), "no book of the demo library fits");
    const auto chosen = std::min_element(candidates.begin(), candidates.end(),
                                         [](const Candidate &a, const Candidate &b) {
                                             if (a.titleMarked != b.titleMarked)
                                                 return a.titleMarked;
                                             return a.marks < b.marks;
                                         });
    m_bookId = chosen->bookId;
    {
        BookMngr cursor(app()->db());
        cursor.openBook(m_language, m_bookId);
        for (const std::shared_ptr<const BookSection> &section : cursor.sections())
            m_sectionCodes.append(section->code);
    }

    // Opened at its first section, so that the page can parse what the reader writes.
    UrlCreatorImpl address;
    address.createPath(app()->db(), m_language, KC::Categories, QVariant(m_sectionCodes.first()), KC::Section);
    openInTab(address.toString(m_program.tabStatus->id()));
    QTRY_VERIFY_WITH_TIMEOUT(m_program.tabStatus->pageType() == UrlCreator::OpenBook
                                 && m_program.tabStatus->bookId() == m_bookId && reader() && logic(),
                             20000);
    CHECKED(waitQuiet());
    CHECKED(parseMarks(chosen->sections, m_hits, m_marksOf));

    // The reading places.
    const auto hitsIn = [this](int position) {
        return std::count_if(m_hits.begin(), m_hits.end(), [&](const Hit &hit) { return hit.position == position; });
    };
    const int firstMarked = m_hits.front().position;
    const int lastMarked = m_hits.back().position;
    const int centre = (firstMarked + lastMarked) / 2;
    for (int position = 4; position + 4 <= int(m_sectionCodes.size()); ++position) {
        if (position > firstMarked && position < lastMarked && hitsIn(position) >= 2
            && (m_middle < 0 || qAbs(position - centre) < qAbs(m_middle - centre)))
            m_middle = position;
    }
    for (int position = firstMarked + 1; position < lastMarked; ++position) {
        if (hitsIn(position) == 0 && (m_between < 0 || qAbs(position - m_middle) < qAbs(m_between - m_middle)))
            m_between = position;
    }
    QVERIFY(m_middle >= 0 && m_between >= 0);
    qInfo("Book %d: %lld sections, %zu marks in %zu of them, reading in section %d (%s), a section without marks at "
          "%d; a marked title: %s",
          m_bookId, qlonglong(m_sectionCodes.size()), m_hits.size(), chosen->sections.size(), m_middle,
          qUtf8Printable(m_sectionCodes[m_middle]), m_between, chosen->titleMarked ? "yes" : "no");

    // The book opened again in the middle, by the section's address: no search of the tab's own.
    UrlCreatorImpl middle;
    middle.createPath(app()->db(), m_language, KC::Categories, QVariant(m_sectionCodes[m_middle]), KC::Section);
    openInTab(middle.toString(m_program.tabStatus->id()));
    QTRY_VERIFY_WITH_TIMEOUT(m_program.tabStatus->sectionCode() == m_sectionCodes[m_middle] && reader() && logic()
                                 && pageAnswer(webView(), QStringLiteral("Boolean(findSection(%1))")
                                                              .arg(jsValue(m_sectionCodes[m_middle])))
                                        .toBool(),
                             20000);
    CHECKED(waitQuiet());
    QCOMPARE(m_program.tabStatus->sectionCode(), m_sectionCodes[m_middle]);
    QVERIFY(!m_program.tabStatus->searchDataStorage()->hasSearchResults());
}

void TestSearchInBookView::cleanupTestCase()
{
    m_program.finish();
}

void TestSearchInBookView::cleanup()
{
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    m_program.warnings.clear();
    m_program.errors.clear();
}

// --- helpers -----------------------------------------------------------------------------------------------

SearchInBookStatus *TestSearchInBookView::inBook() const
{
    QObject *pageLogic = logic();
    QObject *searchInBook = pageLogic ? pageLogic->property("searchInBook").value<QObject *>() : nullptr;
    return searchInBook ? searchInBook->property("searchInBookStatus").value<SearchInBookStatus *>() : nullptr;
}

QJSValue TestSearchInBookView::callOnLogic(const QString &body, const QJSValueList &arguments)
{
    QObject *pageLogic = logic();
    QQmlEngine *engine = pageLogic ? qmlEngine(pageLogic) : nullptr;
    if (!engine)
        return QJSValue(QJSValue::UndefinedValue);
    QJSValue function = engine->evaluate(QStringLiteral("(function(logic, a, b) { return %1 })").arg(body));
    QJSValueList all{engine->toScriptValue(pageLogic)};
    all += arguments;
    const QJSValue result = function.call(all);
    if (result.isError())
        qWarning("%s: %s", qUtf8Printable(body), qUtf8Printable(result.toString()));
    return result;
}

std::shared_ptr<const FTSearchResults> TestSearchInBookView::searchLibrary(const QString &query)
{
    // A searcher of the program's own pool, over the whole library.
    FTSearchThreadManager *pool = ApplicationServices::ftSearchThreadManager();
    if (!pool)
        return nullptr;
    FTSearchThread *searcher = pool->getSearchThread(this);
    const auto request = std::make_shared<const FTSearchSettings>(m_language, ContentType(false, false, false), query);
    bool finished = false;
    const QMetaObject::Connection connection =
        connect(searcher, &Searcher::statusChanged, this, [&](KC::SearchStatus status) {
            finished = finished || status == KC::SearchFinished;
        });
    searcher->search(request);
    finished = QTest::qWaitFor([&] { return finished; }, 60000);
    disconnect(connection);
    const auto results = std::dynamic_pointer_cast<const FTSearchResults>(searcher->results());
    pool->pushSearchThread(searcher);
    return finished && results && results->status && results->status->settings == request ? results : nullptr;
}

std::vector<TestSearchInBookView::Rendered>
TestSearchInBookView::render(int bookId, const std::shared_ptr<const FTSearchResults> &results,
                             const std::shared_ptr<const HTMLCreatorSRSettings> &settings)
{
    std::vector<Rendered> rendered;
    const std::shared_ptr<const SRBook> book = results->getBook(bookId);
    const std::shared_ptr<const HTMLCreator> creator = ApplicationServices::htmlCreator();
    if (!book || !creator)
        return rendered;
    BookMngr cursor(app()->db());
    cursor.openBook(m_language, bookId);
    const auto helper = std::make_shared<FindTextHelper>(&cursor, book);
    for (const std::shared_ptr<const SRSection> &section : book->sections) {
        Rendered entry;
        entry.code = section->sectionCode;
        const quint64 position = cursor.findSection(entry.code);
        entry.position = int(position);
        entry.html = creator->getBookSectionSearchResults(cursor.bookInfo(), cursor.getItem(position), nullptr,
                                                          settings, results, helper);
        entry.count = helper->getSection(entry.code)->matchCount;
        rendered.push_back(std::move(entry));
    }
    std::sort(rendered.begin(), rendered.end(),
              [](const Rendered &a, const Rendered &b) { return a.position < b.position; });
    return rendered;
}

void TestSearchInBookView::parseMarks(const std::vector<Rendered> &sections, std::vector<Hit> &hits,
                                      std::map<QString, QStringList> &marks)
{
    hits.clear();
    marks.clear();
    QJsonArray batch;
    for (const Rendered &section : sections)
        batch.append(QJsonArray{section.code, section.html});
    const QVariantList answers = pageAnswer(webView(), QString::fromLatin1(g_parseScript).arg(jsValue(batch))).toList();
    QCOMPARE(answers.size(), qsizetype(sections.size()));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const QVariantMap answer = answers[qsizetype(i)].toMap();
        const Rendered &section = sections[i];
        QVERIFY2(answer.value(QStringLiteral("parsed")).toBool(), qPrintable(section.code));
        const QStringList texts = answer.value(QStringLiteral("texts")).toStringList();
        const QVariantList titles = answer.value(QStringLiteral("titles")).toList();
        // The marks the cursor counts are the marks the page holds.
        QVERIFY2(texts.size() == section.count,
                 qPrintable(QStringLiteral("%1: %2 marks counted, %3 written").arg(section.code).arg(section.count)
                                .arg(texts.size())));
        if (section.count == 0)
            continue;
        marks[section.code] = texts;
        for (int index = 0; index < section.count; ++index)
            hits.push_back(
                {section.code, section.position, index, section.count, texts[index], titles[index].toBool()});
    }
    QVERIFY(!hits.empty());
}

int TestSearchInBookView::firstHitAtOrAfter(int position) const
{
    for (std::size_t i = 0; i < m_hits.size(); ++i) {
        if (m_hits[i].position >= position)
            return int(i);
    }
    return -1;
}

QString TestSearchInBookView::describe(const Hit &hit) const
{
    return QStringLiteral("mark %1 of %2 in section %3 (position %4), \"%5\"%6")
        .arg(hit.index)
        .arg(hit.count)
        .arg(hit.section)
        .arg(hit.position)
        .arg(hit.text, hit.inTitle ? QStringLiteral(", in a title") : QString());
}

void TestSearchInBookView::openInTab(const QString &address)
{
    QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QVariant(address)));
}

bool TestSearchInBookView::pageIdle() const
{
    QObject *pageLogic = logic();
    QQuickItem *view = webView();
    return pageLogic && view && !view->property("loading").toBool() && !pageLogic->property("ignoreScroll").toBool()
           && pageLogic->property("activeScriptCount").toInt() == 0 && !pageLogic->property("refillArmed").toBool();
}

void TestSearchInBookView::waitQuiet()
{
    // A navigation that has just finished may still bring scroll reports, and with them a refill or a sample of
    // the current section; the page counts as quiet once it has been idle, with no sample due, for longer than the
    // sampling delay (250 ms) and the refill period (100 ms).
    QElapsedTimer idle;
    const bool quiet = QTest::qWaitFor([&] {
        QObject *pageLogic = logic();
        const QObject *sampling = pageLogic ? pageLogic->findChild<QObject *>(QStringLiteral("sampleTimer")) : nullptr;
        if (!pageIdle() || !sampling || sampling->property("running").toBool()) {
            idle.invalidate();
            return false;
        }
        if (!idle.isValid())
            idle.start();
        return idle.elapsed() > 400;
    }, 120000);
    QVERIFY2(quiet, "the reader page does not come to rest");
}

void TestSearchInBookView::moveReader(const QString &code)
{
    callOnLogic(QStringLiteral("logic.seekSection(a)"), {QJSValue(code)});
    QTRY_VERIFY2_WITH_TIMEOUT(pageIdle() && m_program.tabStatus->sectionCode() == code,
                              qPrintable(QStringLiteral("the reader does not reach section ") + code), 20000);
    CHECKED(waitQuiet());
    QCOMPARE(m_program.tabStatus->sectionCode(), code);
}

void TestSearchInBookView::searchInBook(const QString &query, QElapsedTimer *sinceFinished)
{
    QPointer<SearchInBookStatus> status = inBook();
    QVERIFY(status);
    bool searching = false;
    bool finished = false;
    QElapsedTimer timer;
    const QMetaObject::Connection connection = connect(status, &SearchInBookStatus::statusChanged, this, [&] {
        // The page logic reacts first: by now a finished search has made its first step.
        if (status->status() == KC::Searching)
            searching = true;
        else if (searching && status->status() == KC::SearchFinished && !finished) {
            finished = true;
            timer.start();
        }
    });
    callOnLogic(QStringLiteral("logic.searchInBook.searchInBookStatus.startSearchInBook(a)"), {QJSValue(query)});
    const bool done = QTest::qWaitFor([&] { return finished; }, 60000);
    disconnect(connection);
    QVERIFY2(done, qPrintable(QStringLiteral("the search for \"%1\" does not finish").arg(query)));
    QCOMPARE(status->status(), KC::SearchFinished);
    QVERIFY(!status->nothingFound());
    if (sinceFinished)
        *sinceFinished = timer;
}

void TestSearchInBookView::verifyCurrent(const Hit &expected, const QString &where)
{
    QVariantMap seen;
    const auto reached = [&] {
        if (!pageIdle())
            return false;
        seen = pageAnswer(webView(), QString::fromLatin1(g_currentScript)).toMap();
        return seen.value(QStringLiteral("state")).toString() == QLatin1String("ok")
               && seen.value(QStringLiteral("section")).toString() == expected.section
               && seen.value(QStringLiteral("index")).toInt() == expected.index
               && seen.value(QStringLiteral("shown")).toBool();
    };
    const bool shown = QTest::qWaitFor(reached, 20000);
    QVERIFY2(shown, qPrintable(where + QStringLiteral(": expected ") + describe(expected) + QStringLiteral(", seen ")
                               + json(seen)));
    QCOMPARE(seen.value(QStringLiteral("text")).toString(), expected.text);
    QCOMPARE(seen.value(QStringLiteral("marks")).toInt(), expected.count);
    QCOMPARE(seen.value(QStringLiteral("inTitle")).toBool(), expected.inTitle);
    // The reader's section follows the mark in focus.
    QTRY_COMPARE_WITH_TIMEOUT(m_program.tabStatus->sectionCode(), expected.section, 10000);
}

void TestSearchInBookView::stepTo(bool forward, const Hit &expected, const QString &where)
{
    QVERIFY2(step(forward), qPrintable(where + QStringLiteral(": no step to ") + describe(expected)));
    CHECKED(verifyCurrent(expected, where));
}

void TestSearchInBookView::verifyPageMarks(const std::map<QString, QStringList> &expected, const QString &what)
{
    const QVariantList sections = pageAnswer(webView(), QString::fromLatin1(g_marksScript)).toList();
    QVERIFY(!sections.isEmpty());
    for (const QVariant &value : sections) {
        const QVariantMap section = value.toMap();
        const QString code = section.value(QStringLiteral("id")).toString();
        const auto found = expected.find(code);
        const QStringList wanted = found == expected.end() ? QStringList() : found->second;
        QVERIFY2(section.value(QStringLiteral("marks")).toStringList() == wanted,
                 qPrintable(QStringLiteral("section %1 does not carry the marks of %2: %3 instead of %4")
                                .arg(code, what, json(section.value(QStringLiteral("marks"))), json(wanted))));
    }
}

QVariantMap TestSearchInBookView::snapshot(bool tag)
{
    return pageAnswer(webView(), QString::fromLatin1(g_snapshotScript).arg(tag ? "true" : "false")).toMap();
}

// --- the tests -----------------------------------------------------------------------------------------------

void TestSearchInBookView::nothingFoundLeavesThePageAsItIs()
{
    QPointer<SearchInBookStatus> status = inBook();
    QVERIFY(status);
    QCOMPARE(status->status(), KC::InvalidSearchStatus);
    CHECKED(waitQuiet());
    const QVariantMap before = snapshot(true);
    QVERIFY(!before.isEmpty());

    QList<bool> nothingFound;
    QList<int> statuses;
    connect(status, &SearchInBookStatus::nothingFoundChanged, this,
            [&] { nothingFound.append(status->nothingFound()); });
    connect(status, &SearchInBookStatus::statusChanged, this, [&] { statuses.append(status->status()); });
    callOnLogic(QStringLiteral("logic.searchInBook.searchInBookStatus.startSearchInBook(a)"), {QJSValue(absentWord())});
    QTRY_VERIFY_WITH_TIMEOUT(!nothingFound.isEmpty() && status->status() == KC::InvalidSearchStatus, 60000);
    status->disconnect(this);

    // The search bar learns that nothing was found; the search has ended by itself.
    QCOMPARE(nothingFound.first(), true);
    QVERIFY(statuses.contains(KC::Searching));
    QVERIFY(!status->searchResults());
    CHECKED(waitQuiet());
    const QVariantMap after = snapshot(false);
    QCOMPARE(after.value(QStringLiteral("kept")).toList(), allKept(before));
    QCOMPARE(after.value(QStringLiteral("ids")), before.value(QStringLiteral("ids")));
    QCOMPARE(after.value(QStringLiteral("html")).toString(), before.value(QStringLiteral("html")).toString());
    QCOMPARE(after.value(QStringLiteral("scroll")).toDouble(), before.value(QStringLiteral("scroll")).toDouble());
    QCOMPARE(m_program.tabStatus->sectionCode(), m_sectionCodes[m_middle]);
}

void TestSearchInBookView::firstHitAtOrAfterTheReadingPlace_data()
{
    QTest::addColumn<int>("reading");
    QTest::newRow("in a section with marks, between others") << m_middle;
    QTest::newRow("in a section without marks") << m_between;
}

void TestSearchInBookView::firstHitAtOrAfterTheReadingPlace()
{
    QFETCH(int, reading);
    const int first = firstHitAtOrAfter(reading);
    QVERIFY(first > 0);
    CHECKED(moveReader(m_sectionCodes[reading]));
    CHECKED(searchInBook(bookWord(m_language)));

    // The marks the search finds are those the book's own results carry.
    SearchInBookStatus *status = inBook();
    std::vector<Hit> found;
    std::map<QString, QStringList> foundMarks;
    CHECKED(parseMarks(render(m_bookId, status->searchResults(), status->srSettings()), found, foundMarks));
    QVERIFY(foundMarks == m_marksOf);

    CHECKED(verifyCurrent(m_hits[first], QStringLiteral("the first mark")));
    CHECKED(waitQuiet());
    // Every section written carries all its marks.
    CHECKED(verifyPageMarks(m_marksOf, QStringLiteral("the search")));
    if (QByteArray(QTest::currentDataTag()).startsWith("in a section with marks"))
        CHECKED(keepPicture(QStringLiteral("searchinbook-current-mark.png")));
}

void TestSearchInBookView::nextAndPreviousWalkEveryMark()
{
    CHECKED(moveReader(m_sectionCodes[m_middle]));
    CHECKED(searchInBook(bookWord(m_language)));
    const int start = firstHitAtOrAfter(m_middle);
    CHECKED(verifyCurrent(m_hits[start], QStringLiteral("the first mark")));

    // Forward to the last mark, one at a time; then no further.
    bool titleWalked = false;
    for (int i = start + 1; i < int(m_hits.size()); ++i) {
        CHECKED(stepTo(true, m_hits[i], QStringLiteral("step %1 forward").arg(i)));
        titleWalked = titleWalked || m_hits[i].inTitle;
    }
    QVERIFY(!step(true));
    CHECKED(verifyCurrent(m_hits.back(), QStringLiteral("after the last mark")));
    QVERIFY(!step(true));

    // Back to the first mark of the book; then no further.
    for (int i = int(m_hits.size()) - 2; i >= 0; --i) {
        CHECKED(stepTo(false, m_hits[i], QStringLiteral("step %1 back").arg(i)));
        titleWalked = titleWalked || m_hits[i].inTitle;
    }
    QVERIFY(!step(false));
    CHECKED(verifyCurrent(m_hits.front(), QStringLiteral("before the first mark")));
    QVERIFY(!step(false));

    const bool titleMarked = std::any_of(m_hits.begin(), m_hits.end(), [](const Hit &hit) { return hit.inTitle; });
    QCOMPARE(titleWalked, titleMarked);
    if (!titleMarked)
        qInfo("No title of the book carries the word; the walk met no marked title");
}

void TestSearchInBookView::quickStepsFollowTheHitsWhileTheReaderLags()
{
    // Goes on from the walk: its search still shows, every section of the book has been written with its marks
    // counted, and the first mark of the book is in focus with the reader in its section.
    SearchInBookStatus *status = inBook();
    QVERIFY(status && status->status() == KC::SearchFinished);
    const std::shared_ptr<FindTextHelper> helper = reader()->cachedFindTextHelper();
    QVERIFY(helper && helper->current());
    for (const auto &[code, marks] : m_marksOf)
        QCOMPARE(helper->getSection(code)->matchCount, int(marks.size()));
    CHECKED(verifyCurrent(m_hits.front(), QStringLiteral("before the quick steps")));
    const QString lagging = m_program.tabStatus->sectionCode();

    // Quick steps far past the reader's section: the step that leaves from a mark more than two sections after
    // it must still go on to the next mark.
    int far = -1;
    for (std::size_t i = 0; i < m_hits.size(); ++i) {
        if (m_hits[i].position > m_hits.front().position + 3) {
            far = int(i);
            break;
        }
    }
    QVERIFY2(far > 0 && far + 1 < int(m_hits.size()), "the marks do not run far enough past the first");
    const int steps = far + 1;
    // Every step of these counts as quick however long a busy machine takes over it; the tests after this one step
    // by the usual interval again.
    const QPointer<SearchInBookStatus> stepping = status;
    stepping->setQuickStepInterval(std::numeric_limits<qint64>::max());
    const auto usualInterval = qScopeGuard([stepping] {
        if (stepping)
            stepping->setQuickStepInterval(g_quickStepMs);
    });
    const QJSValue moved = callOnLogic(QStringLiteral(
        "(function() {"
        "    var moved = [];"
        "    for (var i = 0; i < a; ++i)"
        "        moved.push(logic.searchInBook.goToNextBookSearchResult());"
        "    return moved;"
        "})()"), {QJSValue(steps)});
    // Nothing could commit the reader's section meanwhile: the calls ran in one go.
    QCOMPARE(m_program.tabStatus->sectionCode(), lagging);
    QCOMPARE(moved.property(QStringLiteral("length")).toInt(), steps);
    for (int i = 0; i < steps; ++i)
        QVERIFY2(moved.property(quint32(i)).toBool(), qPrintable(QStringLiteral("quick step %1").arg(i)));
    QCOMPARE(helper->current()->sectionCode(), m_hits[steps].section);
    QCOMPARE(helper->matchIndex(), m_hits[steps].index);
    CHECKED(verifyCurrent(m_hits[steps], QStringLiteral("after %1 quick steps").arg(steps)));
}

void TestSearchInBookView::afterAPauseTheReadersSectionCounts_data()
{
    QTest::addColumn<int>("moved");
    QTest::addColumn<bool>("startsAgain");

    // Sections counted from the section of the mark in focus.
    QTest::newRow("four sections before: starts again") << -4 << true;
    QTest::newRow("three sections before: goes on") << -3 << false;
    QTest::newRow("two sections after: goes on") << 2 << false;
    QTest::newRow("three sections after: starts again") << 3 << true;
}

void TestSearchInBookView::afterAPauseTheReadersSectionCounts()
{
    QFETCH(int, moved);
    QFETCH(bool, startsAgain);

    // A search started in the middle section puts its first mark in focus; the section has another mark after it.
    const int first = firstHitAtOrAfter(m_middle);
    QCOMPARE(m_hits[first].position, m_middle);
    QCOMPARE(m_hits[first + 1].position, m_middle);
    CHECKED(moveReader(m_sectionCodes[m_middle]));
    QElapsedTimer sinceStep;
    CHECKED(searchInBook(bookWord(m_language), &sinceStep));
    CHECKED(verifyCurrent(m_hits[first], QStringLiteral("the first mark")));

    // The reader goes elsewhere and pauses: the search's own timer restarted before this one did, so once this
    // one is past the quick-step time, so is the search's.
    const int readerAt = m_middle + moved;
    CHECKED(moveReader(m_sectionCodes[readerAt]));
    QVERIFY(QTest::qWaitFor([&] { return sinceStep.elapsed() > g_quickStepMs; }, 10000));
    QCOMPARE(m_program.tabStatus->sectionCode(), m_sectionCodes[readerAt]);

    const int expected = startsAgain ? firstHitAtOrAfter(readerAt) : first + 1;
    QVERIFY(expected >= 0);
    CHECKED(stepTo(true, m_hits[expected], QStringLiteral("the step after the pause")));
}

void TestSearchInBookView::endingWithoutTabResultsUnwrapsTheMarksInPlace()
{
    QVERIFY(!m_program.tabStatus->searchDataStorage()->hasSearchResults());
    CHECKED(moveReader(m_sectionCodes[m_middle]));
    CHECKED(searchInBook(bookWord(m_language)));
    const QString code = m_sectionCodes[m_middle];
    CHECKED(verifyCurrent(m_hits[firstHitAtOrAfter(m_middle)], QStringLiteral("the first mark")));

    // A favourite over marks of the section, made from a selection as the reader makes it.
    const QVariantMap selection = pageAnswer(webView(), QString::fromLatin1(g_selectScript).arg(jsValue(code))).toMap();
    QVERIFY2(!selection.contains(QStringLiteral("failed")),
             qPrintable(selection.value(QStringLiteral("failed")).toString()));
    FavoriteHelper *favourites = app()->favoriteHelper();
    QVERIFY(favourites);
    QSignalSpy added(favourites, &FavoriteHelper::favoritesAdded);
    const QVariantMap position = selection.value(QStringLiteral("position")).toMap();
    favourites->addFavorite(m_bookId, m_language, position.value(QStringLiteral("startPosition")),
                            position.value(QStringLiteral("endPositon")), QStringLiteral("Над отметками"), QString(),
                            selection.value(QStringLiteral("selected")).toString(), QString());
    QCOMPARE(added.size(), 1);
    const std::shared_ptr<const Favorite> favourite = added.first().first().value<FavoriteConstArray>().front();
    const QString spanId = QStringLiteral("favorite_") + favourite->uuid().toString(QUuid::WithoutBraces)
                           + QStringLiteral("_span_1");
    QTRY_VERIFY_WITH_TIMEOUT(pageAnswer(webView(), QStringLiteral("Boolean(document.getElementById(%1))")
                                                       .arg(jsValue(spanId)))
                                 .toBool(),
                             20000);
    CHECKED(waitQuiet());
    CHECKED(verifyPageMarks(m_marksOf, QStringLiteral("the search")));
    const QVariantMap before = snapshot(true);
    QVERIFY(before.value(QStringLiteral("marks")).toInt() > 0);
    QVERIFY(!before.value(QStringLiteral("favourites")).toStringList().isEmpty());

    callOnLogic(QStringLiteral("logic.searchInBook.endSearchInBook()"));
    QCOMPARE(inBook()->status(), KC::InvalidSearchStatus);
    QVariantMap after;
    QTRY_VERIFY_WITH_TIMEOUT(pageIdle() && (after = snapshot(false)).value(QStringLiteral("allMarks")).toInt() == 0,
                             20000);
    CHECKED(waitQuiet());
    after = snapshot(false);

    // The same sections, each left where it was, with its text and its favourite spans; only the marks are gone.
    QCOMPARE(after.value(QStringLiteral("ids")), before.value(QStringLiteral("ids")));
    QCOMPARE(after.value(QStringLiteral("kept")).toList(), allKept(before));
    QCOMPARE(after.value(QStringLiteral("texts")), before.value(QStringLiteral("texts")));
    QCOMPARE(after.value(QStringLiteral("favourites")), before.value(QStringLiteral("favourites")));
    QCOMPARE(after.value(QStringLiteral("buttons")), before.value(QStringLiteral("buttons")));
    QCOMPARE(after.value(QStringLiteral("current")).toInt(), 0);
    QCOMPARE(after.value(QStringLiteral("scroll")).toDouble(), before.value(QStringLiteral("scroll")).toDouble());
}

void TestSearchInBookView::endingRestoresTheMarksOfTheTabsOwnSearch()
{
    // The tab's own search for another word, and the book opened from its item nearest the middle section.
    openInTab(m_program.searchAddress(m_language, tabWord(m_language)));
    CHECKED(m_program.waitForSearchPage());
    auto *data = qobject_cast<FTSearchData *>(m_program.tabStatus->searchDataStorage()->searchData());
    QVERIFY(data);
    const auto results = std::dynamic_pointer_cast<const FTSearchResults>(data->searchResults());
    QVERIFY(results && results->items);
    std::shared_ptr<const FTSRItem> item;
    int distance = 0;
    for (const std::shared_ptr<const SRItem> &candidate : results->items->items) {
        const std::shared_ptr<const SRSection> section(candidate->section);
        const std::shared_ptr<const SRBook> book = section->book.lock();
        const int position = int(m_sectionCodes.indexOf(section->sectionCode));
        if (!book || book->bookId != m_bookId || position < 0)
            continue;
        if (!item || qAbs(position - m_middle) < distance) {
            item = std::dynamic_pointer_cast<const FTSRItem>(candidate);
            distance = qAbs(position - m_middle);
        }
    }
    QVERIFY2(item, "the tab's search has no item in the book");
    std::map<QString, QStringList> tabMarks;
    {
        std::vector<Hit> tabHits;
        CHECKED(parseMarks(render(m_bookId, results, data->srContentCollector()->htmlCreatorSRSettings()), tabHits,
                           tabMarks));
    }
    item->createUrl(m_program.tabStatus->id());
    openInTab(item->url);
    QTRY_VERIFY_WITH_TIMEOUT(m_program.tabStatus->pageType() == UrlCreator::OpenBook
                                 && m_program.tabStatus->srItemId() == item->docNumber && reader() && inBook(),
                             20000);
    CHECKED(waitQuiet());
    CHECKED(verifyPageMarks(tabMarks, QStringLiteral("the tab's search")));

    // The search in the book: its marks, and its steps, replace the tab's.
    const int reading = int(m_sectionCodes.indexOf(m_program.tabStatus->sectionCode()));
    const int first = firstHitAtOrAfter(reading);
    QVERIFY(first >= 0 && first + 1 < int(m_hits.size()));
    CHECKED(searchInBook(bookWord(m_language)));
    CHECKED(verifyCurrent(m_hits[first], QStringLiteral("the first mark")));
    CHECKED(stepTo(true, m_hits[first + 1], QStringLiteral("the next mark")));
    CHECKED(waitQuiet());
    CHECKED(verifyPageMarks(m_marksOf, QStringLiteral("the search in the book")));

    // Ended: the sections around the reading place written anew with the tab's marks, the reader where he was.
    const QVariantMap anchor = pageAnswer(webView(), QStringLiteral("captureBookReadingAnchor()")).toMap();
    QVERIFY(!anchor.value(QStringLiteral("sectionCode")).toString().isEmpty());
    snapshot(true);
    callOnLogic(QStringLiteral("logic.searchInBook.endSearchInBook()"));
    QVariantMap after;
    const auto rewritten = [&] {
        if (!pageIdle())
            return false;
        after = snapshot(false);
        const QVariantList kept = after.value(QStringLiteral("kept")).toList();
        return !kept.isEmpty() && !kept.contains(QVariant(true));
    };
    QVERIFY2(QTest::qWaitFor(rewritten, 20000), qPrintable(json(after.value(QStringLiteral("kept")))));
    QCOMPARE(inBook()->status(), KC::InvalidSearchStatus);
    CHECKED(waitQuiet());
    CHECKED(verifyPageMarks(tabMarks, QStringLiteral("the tab's search")));
    after = snapshot(false);
    QVERIFY(after.value(QStringLiteral("marks")).toInt() > 0);
    QCOMPARE(after.value(QStringLiteral("current")).toInt(), 0);
    const QVariantMap restored = pageAnswer(webView(), QStringLiteral("captureBookReadingAnchor()")).toMap();
    QCOMPARE(restored.value(QStringLiteral("sectionCode")), anchor.value(QStringLiteral("sectionCode")));
    QCOMPARE(restored.value(QStringLiteral("elementIndex")), anchor.value(QStringLiteral("elementIndex")));
    const double moved =
        restored.value(QStringLiteral("top")).toDouble() - anchor.value(QStringLiteral("top")).toDouble();
    QVERIFY2(qAbs(moved) <= 1, qPrintable(json(anchor) + QStringLiteral(" became ") + json(restored)));
}

void TestSearchInBookView::endingWithTheTabsOwnQueryLeavesThePage()
{
    // Goes on in the book opened from the tab's own results.
    QVERIFY(m_program.tabStatus->searchDataStorage()->hasSearchResults());
    CHECKED(searchInBook(tabWord(m_language)));
    QTRY_VERIFY_WITH_TIMEOUT(pageIdle()
                                 && pageAnswer(webView(), QString::fromLatin1(g_currentScript))
                                            .toMap()
                                            .value(QStringLiteral("state"))
                                        == QStringLiteral("ok"),
                             20000);
    CHECKED(waitQuiet());
    const QVariantMap before = snapshot(true);
    QVERIFY(before.value(QStringLiteral("marks")).toInt() > 0);

    callOnLogic(QStringLiteral("logic.searchInBook.endSearchInBook()"));
    QCOMPARE(inBook()->status(), KC::InvalidSearchStatus);
    // Nothing was asked of the page: no script queued, no navigation running.
    QVERIFY(pageIdle());
    const QVariantMap after = snapshot(false);
    QCOMPARE(after.value(QStringLiteral("kept")).toList(), allKept(before));
    QCOMPARE(after.value(QStringLiteral("html")).toString(), before.value(QStringLiteral("html")).toString());
    QCOMPARE(after.value(QStringLiteral("scroll")).toDouble(), before.value(QStringLiteral("scroll")).toDouble());
}

void TestSearchInBookView::endingWithoutAReadingAnchorOnlyRemovesTheMarks()
{
    QVERIFY(m_program.tabStatus->searchDataStorage()->hasSearchResults());
    CHECKED(searchInBook(bookWord(m_language)));
    QTRY_VERIFY_WITH_TIMEOUT(pageIdle()
                                 && pageAnswer(webView(), QString::fromLatin1(g_currentScript))
                                            .toMap()
                                            .value(QStringLiteral("state"))
                                        == QStringLiteral("ok"),
                             20000);
    CHECKED(waitQuiet());

    // The page cannot tell where the reader is.
    QVERIFY(pageAnswer(webView(), QStringLiteral("window.searchInBookCapture = captureBookReadingAnchor;"
                                                 "captureBookReadingAnchor = function() { return null; };"
                                                 "captureBookReadingAnchor() === null"))
                .toBool());
    const QVariantMap before = snapshot(true);
    QVERIFY(before.value(QStringLiteral("marks")).toInt() > 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reading anchor unavailable")));
    callOnLogic(QStringLiteral("logic.searchInBook.endSearchInBook()"));
    QVariantMap after;
    QTRY_VERIFY_WITH_TIMEOUT(pageIdle() && (after = snapshot(false)).value(QStringLiteral("allMarks")).toInt() == 0,
                             20000);
    QCOMPARE(inBook()->status(), KC::InvalidSearchStatus);
    CHECKED(waitQuiet());
    after = snapshot(false);
    pageAnswer(webView(), QStringLiteral("captureBookReadingAnchor = window.searchInBookCapture; true"));

    QCOMPARE(after.value(QStringLiteral("ids")), before.value(QStringLiteral("ids")));
    QCOMPARE(after.value(QStringLiteral("kept")).toList(), allKept(before));
    QCOMPARE(after.value(QStringLiteral("texts")), before.value(QStringLiteral("texts")));
    QCOMPARE(after.value(QStringLiteral("scroll")).toDouble(), before.value(QStringLiteral("scroll")).toDouble());
}

void TestSearchInBookView::sectionCodeReachesThePageAsData_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("a quote") << QStringLiteral("12.\"3\"");
    QTest::newRow("a backslash") << QStringLiteral("12.\\3");
    QTest::newRow("a line break") << QStringLiteral("12.\n3");
    QTest::newRow("all three, shaped to end the string")
        << QStringLiteral("12.3\\\", 0); window.searchInBookBrokeOut = true; (\"\n");
}

void TestSearchInBookView::sectionCodeReachesThePageAsData()
{
    QFETCH(QString, code);
    // The page's function, watched: what it is given, and nothing else run.
    QVERIFY(pageAnswer(webView(), QStringLiteral(
                                      "window.searchInBookShow = showSearchResultInBook;"
                                      "window.searchInBookCalls = [];"
                                      "window.searchInBookBrokeOut = false;"
                                      "showSearchResultInBook = function(code, index) {"
                                      "    window.searchInBookCalls.push({ code: code, index: index,"
                                      "                                    type: typeof code });"
                                      "    return true;"
                                      "};"
                                      "true"))
                .toBool());
    callOnLogic(QStringLiteral("logic.searchInBook.showSearchResultInBook(a, b)"), {QJSValue(code), QJSValue(2)});
    QVariantList calls;
    const auto called = [&] {
        calls = pageAnswer(webView(), QStringLiteral("window.searchInBookCalls")).toList();
        return !calls.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(pageIdle() && called(), 10000);
    const bool brokeOut = pageAnswer(webView(), QStringLiteral("window.searchInBookBrokeOut")).toBool();
    pageAnswer(webView(), QStringLiteral("showSearchResultInBook = window.searchInBookShow; true"));

    QCOMPARE(calls.size(), 1);
    const QVariantMap call = calls.first().toMap();
    QCOMPARE(call.value(QStringLiteral("type")).toString(), QStringLiteral("string"));
    QCOMPARE(call.value(QStringLiteral("code")).toString(), code);
    QCOMPARE(call.value(QStringLiteral("index")).toInt(), 2);
    QVERIFY(!brokeOut);
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestSearchInBookView>(argc, argv);
}

#include "tst_searchinbookview.moc"
