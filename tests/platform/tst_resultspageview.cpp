// The full-text results page of the whole program on the real engine: the demo library taken from the stand-in
// service, indexed by the program's own writers, then searched in tabs as the search bar will do it, and the
// page read back from its document.

#include "ProgramSession.h"

#include "app/ApplicationServices.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexWriterThread.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "platform/PageView.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include "LuceneHeaders.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::pageAnswer;
using kestrova::test::SignalWatch;

namespace {

QObject *objectOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toQObject();
    return value.value<QObject *>();
}

// What the content element of a results page holds, in document order.
struct PageContent
{
    QStringList blocks;     // ids of the priority blocks
    QList<int> items;       // ids of the result items (their document numbers)
    QList<int> hiddenItems; // those of them with the class "hide"
    bool blocksFirst = true;
    QStringList itemLinks;  // the address of every result item
    QStringList links;      // every address of the content written for a tab
    bool valid = false;
};

const QString g_contentScript = QStringLiteral(
    "(function() {\n"
    "    var content = document.getElementById('content');\n"
    "    if (!content)\n"
    "        return null;\n"
    "    var children = [];\n"
    "    for (var i = 0; i < content.children.length; ++i) {\n"
    "        var e = content.children[i];\n"
    "        var link = e.querySelector(':scope > a');\n"
    "        children.push({ id: e.id, hidden: e.classList.contains('hide'),\n"
    "                        href: link ? link.getAttribute('href') : '' });\n"
    "    }\n"
    "    var links = [];\n"
    "    content.querySelectorAll('a[href]').forEach(function(a) { links.push(a.getAttribute('href')); });\n"
    "    return { children: children, links: links };\n"
    "})()");

PageContent readContent(QQuickItem *view)
{
    PageContent content;
    const QVariantMap answer = pageAnswer(view, g_contentScript).toMap();
    if (answer.isEmpty())
        return content;
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    for (const QVariant &child : answer.value(QStringLiteral("children")).toList()) {
        const QVariantMap element = child.toMap();
        const QString id = element.value(QStringLiteral("id")).toString();
        if (number.match(id).hasMatch()) {
            content.items.append(id.toInt());
            content.itemLinks.append(element.value(QStringLiteral("href")).toString());
            if (element.value(QStringLiteral("hidden")).toBool())
                content.hiddenItems.append(id.toInt());
        } else {
            if (!content.items.isEmpty())
                content.blocksFirst = false;
            content.blocks.append(id);
        }
    }
    for (const QVariant &link : answer.value(QStringLiteral("links")).toList())
        content.links.append(link.toString());
    content.valid = true;
    return content;
}

QString listText(const QList<int> &list)
{
    QStringList texts;
    for (int value : list)
        texts.append(QString::number(value));
    return texts.join(QLatin1Char(' '));
}

// The tab id an address carries, or 0.
int tabIdOf(const QString &address)
{
    return QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("tabId")).toInt();
}

// Made-up words, unlike each other and unlike any word of the library or any stop word.
QStringList madeUpWords(int count)
{
    static const QStringList syllables{"ба", "ву", "гэ", "дю", "жо", "зы", "кя", "лё", "мю", "ны",
                                       "пэ", "ру", "сё", "тю", "фа", "хо", "цу", "чё", "шэ", "щю"};
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(syllables[i % 20] + syllables[(i / 20) % 20] + syllables[(i / 400) % 20] + QStringLiteral("щ"));
    return words;
}

} // namespace

class TestResultsPageView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void itemsFollowTheResultOrder_data();
    void itemsFollowTheResultOrder();
    void treeHidesAndShowsItems();
    void backFromABookRestoresThePage();
    void anotherTabRestoresWithItsOwnId();
    void reloadDuringRefillsKeepsEveryResultOnce();
    void middleClickOpensAResultInANewTab();
    void sortLinkGoesThroughTheWindow();
    void hostileQueriesWithinTheBounds_data();
    void hostileQueriesWithinTheBounds();
    void queryThatFindsNothingSaysSo();
    void queriesPastABoundShowTheSearchError_data();
    void queriesPastABoundShowTheSearchError();

private:
    QObject *tab(int index) const;
    static TabStatus *statusOf(QObject *tab) { return tab->property("tabStatus").value<TabStatus *>(); }
    static QQuickItem *viewOf(QObject *tab) { return tab->property("webView").value<QQuickItem *>(); }
    static QObject *contentViewOf(QObject *tab) { return tab->property("contentView").value<QObject *>(); }
    static QObject *logicOf(QObject *tab) { return contentViewOf(tab)->property("pageLogic").value<QObject *>(); }
    static FTSearchPageStatus *pageOf(QObject *tab)
    {
        return qobject_cast<FTSearchPageStatus *>(statusOf(tab)->pageStatus());
    }
    static std::shared_ptr<const FTSearchResults> resultsOf(QObject *tab);
    static QList<int> resultOrder(QObject *tab);
    std::shared_ptr<FTSearchSettings> settings(const QString &query, KC::SearchSort sort) const;
    static QString addressOf(const std::shared_ptr<FTSearchSettings> &settings, int tabId);
    static void open(QObject *tab, const QString &address);
    // Waits until the results page of the tab stands still for the request: loaded, searched, its scripts run
    // and its refills over, and the document holding every item the page state has handed out.
    void waitSettled(QObject *tab, const std::shared_ptr<const SearchSettings> &request, PageContent &content,
                     const std::function<bool(const PageContent &)> &also = {});
    // Does what brings a new document into the tab, and waits until that document, a results page of the request,
    // settles.
    void settleAfter(QObject *tab, const std::function<void()> &navigation,
                     const std::shared_ptr<const SearchSettings> &request, PageContent &content);
    // The request searched in the tab as the search bar will open it, the page settled.
    void search(QObject *tab, const std::shared_ptr<FTSearchSettings> &request, PageContent &content);
    // Scrolls to the end of the page until it holds `wanted` items, or all there are; every round must append
    // after what was there.
    void scrollForMore(QObject *tab, const std::shared_ptr<const SearchSettings> &request, PageContent &content,
                       int wanted);
    void waitForBook(QObject *tab, int srItemId);
    void keepPicture(QObject *tab, const QString &name) { m_program.keepPicture(viewOf(tab), name, true); }

    kestrova::test::ProgramSession m_program;
    // The language searched; an author's name, whose words the demo library's texts use hundreds of times; and a
    // word found in hundreds of paragraphs.
    const KC::Language m_language = KC::Russian;
    const QString m_author = QStringLiteral("Крипа Муни");
    const QString m_word = QStringLiteral("душа");
};

QObject *TestResultsPageView::tab(int index) const
{
    QVariant item;
    QMetaObject::invokeMethod(m_program.tabControl, "tabAt", Q_RETURN_ARG(QVariant, item), Q_ARG(QVariant, index));
    return objectOf(item);
}

std::shared_ptr<const FTSearchResults> TestResultsPageView::resultsOf(QObject *tab)
{
    FTSearchPageStatus *page = pageOf(tab);
    return page ? std::dynamic_pointer_cast<const FTSearchResults>(page->searchResults()) : nullptr;
}

QList<int> TestResultsPageView::resultOrder(QObject *tab)
{
    QList<int> order;
    const std::shared_ptr<const FTSearchResults> results = resultsOf(tab);
    if (results && results->items) {
        for (const std::shared_ptr<const SRItem> &item : results->items->items)
            order.append(item->docNumber);
    }
    return order;
}

std::shared_ptr<FTSearchSettings> TestResultsPageView::settings(const QString &query, KC::SearchSort sort) const
{
    auto request = std::make_shared<FTSearchSettings>(m_language, ContentType(ContentType::A), query);
    request->searchSort = sort;
    return request;
}

QString TestResultsPageView::addressOf(const std::shared_ptr<FTSearchSettings> &settings, int tabId)
{
    UrlCreatorImpl address;
    address.setSearch(settings);
    return address.toString(tabId);
}

void TestResultsPageView::open(QObject *tab, const QString &address)
{
    QMetaObject::invokeMethod(tab, "openUrl", Q_ARG(QVariant, QVariant(address)));
}

void TestResultsPageView::waitSettled(QObject *tab, const std::shared_ptr<const SearchSettings> &request,
                                      PageContent &content, const std::function<bool(const PageContent &)> &also)
{
    QString waitingFor;
    const auto settled = [&] {
        FTSearchPageStatus *page = pageOf(tab);
        QQuickItem *view = viewOf(tab);
        waitingFor = QStringLiteral("the page loaded and searched");
        if (!page || !view || view->property("loading").toBool() || page->status() != KC::SearchFinished)
            return false;
        const std::shared_ptr<const FTSearchResults> results = resultsOf(tab);
        waitingFor = QStringLiteral("the results of the request");
        if (!results || !results->status || results->status->settings->compare(request) != 0)
            return false;
        waitingFor = QStringLiteral("the page scripts run");
        if (contentViewOf(tab)->property("activeScriptCount").toInt() != 0)
            return false;
        // The refill timer of the page logic, known by its idle counter, has given up.
        QObject *timer = nullptr;
        for (QObject *child : logicOf(tab)->findChildren<QObject *>()) {
            if (child->property("idleTicks").isValid())
                timer = child;
        }
        waitingFor = QStringLiteral("the refills over");
        if (!timer || timer->property("needed").toBool())
            return false;
        content = readContent(view);
        const qsizetype handedOut = page->returnedSearchResultsToDocIdsArray().size();
        waitingFor = QStringLiteral("every item handed out (%1) in the document").arg(handedOut);
        if (!content.valid || content.items.size() != handedOut)
            return false;
        waitingFor = QStringLiteral("what the test waits for");
        return !also || also(content);
    };
    QVERIFY2(QTest::qWaitFor(settled, 120000),
             qPrintable(QStringLiteral("The results page does not settle: waiting for %1; %2 items in the document: %3")
                            .arg(waitingFor)
                            .arg(content.items.size())
                            .arg(listText(content.items.mid(0, 40)))));
}

void TestResultsPageView::settleAfter(QObject *tab, const std::function<void()> &navigation,
                                      const std::shared_ptr<const SearchSettings> &request, PageContent &content)
{
    // The document shown before is marked, so that only the one the navigation brings counts.
    QQuickItem *view = viewOf(tab);
    pageAnswer(view, QStringLiteral("window.shownBefore = true"));
    navigation();
    CHECKED(waitSettled(tab, request, content, [view](const PageContent &) {
        return pageAnswer(view, QStringLiteral("window.shownBefore === undefined")).toBool();
    }));
}

void TestResultsPageView::search(QObject *tab, const std::shared_ptr<FTSearchSettings> &request,
                                 PageContent &content)
{
    CHECKED(settleAfter(tab, [&] { open(tab, addressOf(request, statusOf(tab)->id())); }, request, content));
}

void TestResultsPageView::scrollForMore(QObject *tab, const std::shared_ptr<const SearchSettings> &request,
                                        PageContent &content, int wanted)
{
    const int available = int(resultOrder(tab).size());
    while (content.items.size() < std::min(wanted, available)) {
        const QList<int> before = content.items;
        pageAnswer(viewOf(tab), QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight); true"));
        CHECKED(waitSettled(tab, request, content,
                            [&](const PageContent &now) { return now.items.size() > before.size(); }));
        QCOMPARE(content.items.mid(0, before.size()), before);
    }
}

void TestResultsPageView::waitForBook(QObject *tab, int srItemId)
{
    TabStatus *status = statusOf(tab);
    QTRY_VERIFY_WITH_TIMEOUT(status->pageType() == UrlCreator::OpenBook && status->srItemId() == srItemId
                                 && !viewOf(tab)->property("loading").toBool()
                                 && contentViewOf(tab)->property("activeScriptCount").toInt() == 0,
                             30000);
}

void TestResultsPageView::initTestCase()
{
    CHECKED(m_program.serve(kestrova::test::demoLibrary(SampleLibraryOptions().seed)));

    // As the program's main goes on after the application object, signed in; the first update brings the
    // library, and the indexing dialog shows until the program's index writers have written it.
    CHECKED(m_program.signIn());
    CHECKED(m_program.waitForLibrary());
    QVERIFY(ApplicationServices::indexWriter(m_language)->getReader()->numDocs() > 1000);
    QCOMPARE(m_program.tabControl->property("count").toInt(), 1);
}

void TestResultsPageView::cleanup()
{
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    m_program.warnings.clear();
    // Every test starts in the first tab alone.
    while (m_program.tabControl && m_program.tabControl->property("count").toInt() > 1) {
        const int last = m_program.tabControl->property("count").toInt() - 1;
        QMetaObject::invokeMethod(m_program.tabControl, "closeTab", Q_ARG(QVariant, last));
    }
}

void TestResultsPageView::cleanupTestCase()
{
    m_program.finish();
}

void TestResultsPageView::itemsFollowTheResultOrder_data()
{
    QTest::addColumn<int>("sort");
    QTest::newRow("by relevance") << int(KC::ByRelevance);
    QTest::newRow("by catalogue") << int(KC::ByCatalog);
    QTest::newRow("by matches") << int(KC::ByMatch);
}

// The blocks of what the query names come first, then the items in the order of the result set, and more of them
// at the end as the reader scrolls down.
void TestResultsPageView::itemsFollowTheResultOrder()
{
    QFETCH(int, sort);
    QObject *first = tab(0);
    const std::shared_ptr<FTSearchSettings> request = settings(m_author, KC::SearchSort(sort));
    PageContent content;
    CHECKED(search(first, request, content));

    const std::shared_ptr<const FTSearchResults> results = resultsOf(first);
    QCOMPARE(int(results->status->settings->searchSort), sort);
    const QList<int> order = resultOrder(first);
    QVERIFY2(order.size() > 100, qPrintable(QString::number(order.size())));
    QVERIFY(content.blocksFirst);
    QStringList blocks;
    blocks.fill(QStringLiteral("authorMatch"), qsizetype(results->authorMatches.size()));
    blocks += QStringList(qsizetype(results->bookNameMatches.size()), QStringLiteral("bookNameMatch"));
    blocks += QStringList(qsizetype(results->shortNameMatches.size()), QStringLiteral("shortNameMatch"));
    QVERIFY2(!blocks.isEmpty(), "The word names nothing: the blocks go untested");
    QStringList kinds;
    for (const QString &id : content.blocks)
        kinds << QString(id).remove(QRegularExpression(QStringLiteral("\\d.*$")));
    QCOMPARE(kinds, blocks);
    const int firstFill = std::max(0, 10 - int(results->authorMatches.size() + results->bookNameMatches.size()));
    QVERIFY2(content.items.size() >= firstFill, qPrintable(listText(content.items)));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
    QVERIFY(content.hiddenItems.isEmpty());

    // The bar marks the order shown; its other two links ask for the other orders of the same search.
    const QVariantMap bar = pageAnswer(viewOf(first), QStringLiteral(
        "(function() {\n"
        "    var links = document.querySelectorAll('.search-sort a');\n"
        "    var current = document.querySelectorAll('.search-sort a[aria-current=\"true\"]');\n"
        "    var others = [];\n"
        "    links.forEach(function(a) { if (a.hasAttribute('href')) others.push(a.getAttribute('href')); });\n"
        "    return { links: links.length, current: current.length, others: others };\n"
        "})()")).toMap();
    QCOMPARE(bar.value(QStringLiteral("links")).toInt(), 3);
    QCOMPARE(bar.value(QStringLiteral("current")).toInt(), 1);
    QSet<int> otherSorts;
    for (const QVariant &href : bar.value(QStringLiteral("others")).toList()) {
        const UrlCreatorImpl other = UrlCreatorImpl::fromString(href.toString());
        QVERIFY(other.searchSettings());
        auto expected = settings(m_author, other.searchSettings()->searchSort);
        QCOMPARE(other.searchSettings()->compare(expected), 0);
        otherSorts.insert(int(other.searchSettings()->searchSort));
    }
    QSet<int> allSorts{int(KC::ByRelevance), int(KC::ByCatalog), int(KC::ByMatch)};
    allSorts.remove(sort);
    QCOMPARE(otherSorts, allSorts);

    if (sort == KC::ByRelevance)
        CHECKED(keepPicture(first, QStringLiteral("resultspage.png")));

    // Scrolled to the end, the page grows at its end, in the same order, without repeating an item.
    const int shown = int(content.items.size());
    CHECKED(scrollForMore(first, request, content, shown + 30));
    QVERIFY(content.items.size() >= shown + 30);
    QCOMPARE(content.items, order.mid(0, content.items.size()));
    QCOMPARE(content.blocks.size(), blocks.size());
}

// The results tree hides and shows items through the page logic: elements take and lose the class "hide", and
// items held back while hidden make the page be read again, in order, when they are shown.
void TestResultsPageView::treeHidesAndShowsItems()
{
    QObject *first = tab(0);
    const std::shared_ptr<FTSearchSettings> request = settings(m_author, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    const QList<int> order = resultOrder(first);
    QObject *logic = logicOf(first);

    // A section's branch: its items, on the page or still to come.
    const std::shared_ptr<const FTSearchResults> results = resultsOf(first);
    const std::shared_ptr<const SRSection> section(results->items->get(content.items.first())->section);
    QVariantList branch;
    QList<int> branchNumbers;
    for (const std::shared_ptr<const SRItem> &item : section->getAllItems()) {
        branch.append(item->docNumber);
        branchNumbers.append(item->docNumber);
    }
    QVERIFY(pageAnswer(viewOf(first), QStringLiteral("window.sameDocument = true")).toBool());

    QMetaObject::invokeMethod(logic, "branchUnchecked", Q_ARG(QVariant, QVariant(branch)));
    const auto onlyBranchHidden = [&](const PageContent &now) {
        for (int id : now.items) {
            if (branchNumbers.contains(id) != now.hiddenItems.contains(id))
                return false;
        }
        return true;
    };
    CHECKED(waitSettled(first, request, content, onlyBranchHidden));
    QVERIFY(!content.hiddenItems.isEmpty());
    QVERIFY2(content.items.size() - content.hiddenItems.size() >= 10, qPrintable(listText(content.items)));
    QCOMPARE(content.items, order.mid(0, content.items.size()));

    QMetaObject::invokeMethod(logic, "branchChecked", Q_ARG(QVariant, QVariant(branch)));
    CHECKED(waitSettled(first, request, content, [](const PageContent &now) { return now.hiddenItems.isEmpty(); }));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
    QVERIFY2(pageAnswer(viewOf(first), QStringLiteral("window.sameDocument === true")).toBool(),
             "Items hidden on the page and shown again read the page again");

    // Everything unticked: every item of the page hidden, the rest held back.
    QMetaObject::invokeMethod(logic, "allUnchecked");
    CHECKED(waitSettled(first, request, content,
                        [](const PageContent &now) { return now.hiddenItems.size() == now.items.size(); }));
    QVERIFY(!content.items.isEmpty());
    QVERIFY(content.items.size() < order.size());
    QVERIFY(pageAnswer(viewOf(first), QStringLiteral("window.sameDocument === true")).toBool());

    // Ticked again: the held-back items come back in their place, the page read anew from the first item.
    QMetaObject::invokeMethod(logic, "allChecked");
    CHECKED(waitSettled(first, request, content, [&](const PageContent &now) {
        return now.hiddenItems.isEmpty()
               && pageAnswer(viewOf(first), QStringLiteral("window.sameDocument === undefined")).toBool();
    }));
    QVERIFY2(content.items.size() >= 10, qPrintable(listText(content.items)));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
    QVERIFY(!pageOf(first)->resultsPageRestored());
}

// Back from a book opened from an item, the page shows again what it held, where the reader left it, and goes
// on after its last item.
void TestResultsPageView::backFromABookRestoresThePage()
{
    QObject *first = tab(0);
    QQuickItem *view = viewOf(first);
    const std::shared_ptr<FTSearchSettings> request = settings(m_author, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    CHECKED(scrollForMore(first, request, content, int(content.items.size()) + 30));
    const QList<int> order = resultOrder(first);

    // An item in the middle of the page near the top of the view, as the reader left it.
    const int middle = content.items.at(content.items.size() / 2);
    pageAnswer(view, QStringLiteral("document.getElementById('%1').scrollIntoView(); window.scrollBy(0, -37); true")
                         .arg(middle));
    QVariantMap shown;
    QVariantMap kept;
    const auto positionKept = [&] {
        shown = pageAnswer(view, QStringLiteral("getElementScrollPosition()")).toMap();
        kept = pageOf(first)->getSavedElemendScrollPositon().toMap();
        return !shown.isEmpty() && shown.value("id") == kept.value("id")
               && std::abs(shown.value("yOffset").toDouble() - kept.value("yOffset").toDouble()) < 1;
    };
    QVERIFY(QTest::qWaitFor(positionKept, 10000));
    CHECKED(waitSettled(first, request, content));
    QVERIFY2(positionKept(), qPrintable(QStringLiteral("in the page %1 at %2, kept %3 at %4")
                                            .arg(shown.value("id").toString(), shown.value("yOffset").toString(),
                                                 kept.value("id").toString(), kept.value("yOffset").toString())));
    const QList<int> before = content.items;

    // An item in the lower part of the view, clicked where the page shows it.
    const QVariantMap target = pageAnswer(view, QStringLiteral(
        "(function() {\n"
        "    var links = document.querySelectorAll('#content > div > a');\n"
        "    for (var i = 0; i < links.length; ++i) {\n"
        "        var box = links[i].getBoundingClientRect();\n"
        "        var x = box.left + Math.min(20, box.width / 2), y = box.top + Math.min(10, box.height / 2);\n"
        "        if (y < window.innerHeight * 0.4 || y > window.innerHeight * 0.95)\n"
        "            continue;\n"
        "        if (document.elementFromPoint(x, y).closest('a') === links[i])\n"
        "            return { id: links[i].parentElement.id, x: x, y: y };\n"
        "    }\n"
        "    return null;\n"
        "})()")).toMap();
    const int opened = target.value(QStringLiteral("id")).toInt();
    QVERIFY2(before.contains(opened) && opened != before.last(), qPrintable(target.value("id").toString()));
    const QPointF inPage(target.value(QStringLiteral("x")).toDouble(), target.value(QStringLiteral("y")).toDouble());
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, view->mapToScene(inPage).toPoint());
    CHECKED(waitForBook(first, opened));

    CHECKED(settleAfter(first, [&] { QMetaObject::invokeMethod(view, "goBack"); }, request, content));
    QVERIFY(pageOf(first)->resultsPageRestored());
    QCOMPARE(content.items.mid(0, before.size()), before);
    // On a loaded machine the page may still be laying out the restored items when their element is first back.
    QVariantMap restored;
    const bool backAtItsPlace = QTest::qWaitFor([&] {
        restored = pageAnswer(view, QStringLiteral("getElementScrollPosition()")).toMap();
        return restored.value("id") == kept.value("id")
               && std::abs(restored.value("yOffset").toDouble() - kept.value("yOffset").toDouble()) < 1;
    }, 10000);
    QVERIFY2(backAtItsPlace, qPrintable(QStringLiteral("%1 at %2, kept %3 at %4")
                                            .arg(restored.value("id").toString(),
                                                 restored.value("yOffset").toString(), kept.value("id").toString(),
                                                 kept.value("yOffset").toString())));

    // The next items follow the last one the page held.
    CHECKED(scrollForMore(first, request, content, int(content.items.size()) + 20));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
}

// A book opened in a new tab from an item takes the tab's results along; the search address of the new tab then
// shows the page the first tab built, with the items the first tab hides hidden, and every address in it for
// the new tab.
void TestResultsPageView::anotherTabRestoresWithItsOwnId()
{
    QObject *first = tab(0);
    const int firstId = statusOf(first)->id();
    const std::shared_ptr<FTSearchSettings> request = settings(m_author, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    CHECKED(scrollForMore(first, request, content, int(content.items.size()) + 10));
    const QList<int> order = resultOrder(first);
    const QVariantList unticked{content.items.at(0), content.items.at(2)};
    QMetaObject::invokeMethod(logicOf(first), "branchUnchecked", Q_ARG(QVariant, QVariant(unticked)));
    CHECKED(waitSettled(first, request, content,
                        [](const PageContent &now) { return now.hiddenItems.size() == 2; }));
    const PageContent source = content;
    QCOMPARE(source.hiddenItems, (QList<int>{source.items.at(0), source.items.at(2)}));
    for (const QString &link : source.itemLinks)
        QCOMPARE(tabIdOf(link), firstId);

    // As "open in a new tab" does with an item's link.
    QVariant made;
    QMetaObject::invokeMethod(m_program.tabControl, "addTab", Q_RETURN_ARG(QVariant, made));
    QObject *second = objectOf(made);
    QVERIFY(second);
    const int secondId = statusOf(second)->id();
    QVERIFY(secondId != firstId);
    open(second, source.itemLinks.at(1));
    CHECKED(waitForBook(second, source.items.at(1)));

    // The search address the tab holds results for, with its own id, as the search bar will open it.
    const QString address = statusOf(second)->searchDataStorage()->getSearchUrl();
    QCOMPARE(tabIdOf(address), secondId);
    CHECKED(settleAfter(second, [&] { open(second, address); }, request, content));
    QVERIFY(pageOf(second)->resultsPageRestored());
    QCOMPARE(content.blocks, source.blocks);
    QCOMPARE(content.items.mid(0, source.items.size()), source.items);
    QCOMPARE(content.hiddenItems, source.hiddenItems);
    int tabLinks = 0;
    for (const QString &link : content.links) {
        if (!link.contains(QStringLiteral("tabId=")))
            continue;
        ++tabLinks;
        QVERIFY2(tabIdOf(link) == secondId, qPrintable(link));
    }
    QVERIFY(tabLinks >= content.items.size());

    // Refills go on after the copied items; the first tab's page keeps its own addresses.
    CHECKED(scrollForMore(second, request, content, int(content.items.size()) + 10));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
    for (const QString &link : readContent(viewOf(first)).itemLinks)
        QCOMPARE(tabIdOf(link), firstId);

    // The first tab's search address typed into a third tab is searched there, for that tab.
    QMetaObject::invokeMethod(m_program.tabControl, "addTab", Q_RETURN_ARG(QVariant, made));
    QObject *third = objectOf(made);
    QVERIFY(third);
    const int thirdId = statusOf(third)->id();
    CHECKED(settleAfter(third, [&] { open(third, addressOf(request, firstId)); }, request, content));
    QVERIFY(!pageOf(third)->resultsPageRestored());
    QCOMPARE(content.items, resultOrder(third).mid(0, content.items.size()));
    QVERIFY(content.hiddenItems.isEmpty());
    for (const QString &link : content.itemLinks)
        QCOMPARE(tabIdOf(link), thirdId);
}

// A middle click on a result, as a reader opens several books from one search: the book opens in a second tab
// at the result's address, and the results page stays as it is.
void TestResultsPageView::middleClickOpensAResultInANewTab()
{
    QObject *first = tab(0);
    m_program.tab = first;
    const std::shared_ptr<FTSearchSettings> request = settings(m_author, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    QVERIFY(!content.items.isEmpty());
    const int item = content.items.at(0);
    pageAnswer(viewOf(first), QStringLiteral("window.sameDocument = true"));

    CHECKED(m_program.clickInPage(QStringLiteral("[id='%1'] > a").arg(item), QStringLiteral("the first result"),
                                  Qt::MiddleButton));
    QTRY_COMPARE(m_program.tabControl->property("count").toInt(), 2);
    QObject *second = tab(1);
    CHECKED(waitForBook(second, item));
    QCOMPARE(statusOf(second)->url().adjusted(QUrl::RemoveFragment).toString(),
             QUrl(content.itemLinks.at(0)).adjusted(QUrl::RemoveFragment).toString());
    // Whatever else the click asked of the program has come by the time both pages have answered a question
    // asked after it, and the events they posted are delivered.
    QCOMPARE(pageAnswer(viewOf(first), QStringLiteral("window.sameDocument === true")).toBool(), true);
    QVERIFY(pageAnswer(viewOf(second), QStringLiteral("true")).toBool());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_program.tabControl->property("count").toInt(), 2);
    QCOMPARE(statusOf(first)->pageType(), UrlCreator::FTSearch);
    QCOMPARE(pageAnswer(viewOf(first), QStringLiteral("window.sameDocument === true")).toBool(), true);

    QMetaObject::invokeMethod(m_program.tabControl, "selectTab", Q_ARG(QVariant, 1));
    QTRY_COMPARE(m_program.tabControl->property("currentIndex").toInt(), 1);
    // A tab in the background fills its book once it is shown.
    QTRY_VERIFY_WITH_TIMEOUT(
        pageAnswer(viewOf(second), QStringLiteral("document.body !== null && document.body.innerText.length > 0"))
            .toBool(),
        20000);
    CHECKED(keepPicture(second, QStringLiteral("resultspage-new-tab.png")));
}

// A sort link of the results bar clicked as a reader clicks it: the view hands it to the main window, which loads
// the page in the new order.
void TestResultsPageView::sortLinkGoesThroughTheWindow()
{
    QObject *first = tab(0);
    m_program.tab = first;
    const std::shared_ptr<FTSearchSettings> request = settings(m_author, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));

    QSignalSpy handed(viewOf(first), SIGNAL(nativeSortUrlRequested(QUrl)));
    QSignalSpy windowAsked(contentViewOf(first), SIGNAL(sortNavigationRequested(QUrl)));
    QVERIFY(handed.isValid() && windowAsked.isValid());
    const std::shared_ptr<FTSearchSettings> sorted = settings(m_author, KC::ByCatalog);
    QString selector;
    const QVariantList links = pageAnswer(viewOf(first), QStringLiteral(
        "Array.prototype.map.call(document.querySelectorAll('.search-sort a[href]'),"
        " function(a) { return a.getAttribute('href'); })")).toList();
    for (int i = 0; i < links.size(); ++i) {
        const UrlCreatorImpl other = UrlCreatorImpl::fromString(links.at(i).toString());
        if (other.searchSettings() && other.searchSettings()->searchSort == KC::ByCatalog)
            selector = QStringLiteral(".search-sort a[href=\"%1\"]").arg(links.at(i).toString());
    }
    QVERIFY2(!selector.isEmpty(), "No link for the catalogue order");

    CHECKED(settleAfter(first, [&] { m_program.clickInPage(selector, QStringLiteral("the catalogue order")); },
                        sorted, content));
    QCOMPARE(handed.size(), 1);
    QCOMPARE(windowAsked.size(), 1);
    QCOMPARE(int(resultsOf(first)->status->settings->searchSort), int(KC::ByCatalog));
    QCOMPARE(content.items, resultOrder(first).mid(0, content.items.size()));
}

// The page read again (as after a change of the interface language) while refills are appending to it: the
// restored document and the refills after it hold every result once, in the order of the result set.
void TestResultsPageView::reloadDuringRefillsKeepsEveryResultOnce()
{
    QObject *first = tab(0);
    QQuickItem *view = viewOf(first);
    const std::shared_ptr<FTSearchSettings> request = settings(m_word, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    const QList<int> order = resultOrder(first);
    QVERIFY2(order.size() > 300, qPrintable(QString::number(order.size())));

    const QString toTheEnd = QStringLiteral("window.scrollTo(0, document.documentElement.scrollHeight); true");
    const auto running = [&] { return contentViewOf(first)->property("activeScriptCount").toInt(); };
    // Each round lets one refill more land before the reload, which so meets the refills at another point.
    int landed = 0;
    SignalWatch landing(contentViewOf(first), SIGNAL(activeScriptCountChanged()), [&] {
        if (running() == 0)
            ++landed;
    });
    for (int round = 0; round < 4; ++round) {
        // The end of the page in view: the refill timer appends item after item.
        pageAnswer(view, toTheEnd);
        QVERIFY(QTest::qWaitFor([&] { return running() > 0; }, 30000));
        landed = 0;
        QVERIFY2(QTest::qWaitFor([&] {
            if (landed < round && running() == 0)
                qobject_cast<PageView *>(view)->runJavaScript(toTheEnd);
            return landed >= round;
        }, 30000), qPrintable(QStringLiteral("%1 of %2 refills landed").arg(landed).arg(round)));
        CHECKED(settleAfter(first, [&] { QMetaObject::invokeMethod(view, "reload"); }, request, content));
        QVERIFY(pageOf(first)->resultsPageRestored());
        const QList<int> handedOut = [&] {
            QList<int> ids;
            for (const QVariant &id : pageOf(first)->returnedSearchResultsToDocIdsArray())
                ids.append(id.toInt());
            return ids;
        }();
        QCOMPARE(content.items, handedOut);
        QCOMPARE(content.items, order.mid(0, content.items.size()));
    }
    CHECKED(scrollForMore(first, request, content, int(content.items.size()) + 20));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
}

void TestResultsPageView::hostileQueriesWithinTheBounds_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("everyParagraph");

    QTest::newRow("32 nested groups") << QString(32, QLatin1Char('(')) + m_word + QString(32, QLatin1Char(')'))
                                      << false;
    // Phrases of the most words a phrase may have, beside the word: thousands of terms in four clauses.
    const QStringList words = madeUpWords(3000);
    QStringList clauses;
    for (int i = 0; i < 3; ++i)
        clauses << QLatin1Char('"') + words.mid(1000 * i, 1000).join(QLatin1Char(' ')) + QLatin1Char('"');
    clauses << m_word;
    QTest::newRow("3000 words in three phrases") << clauses.join(QStringLiteral(" OR ")) << false;
    QTest::newRow("1024 clauses") << (madeUpWords(1023) << m_word).join(QStringLiteral(" OR ")) << false;
    QTest::newRow("wildcard over every term") << QStringLiteral("*") << true;
}

void TestResultsPageView::hostileQueriesWithinTheBounds()
{
    QFETCH(QString, query);
    QFETCH(bool, everyParagraph);

    // What is checked here is the whole answer; how soon it comes is the benchmark's to measure, and a sanitized
    // build on a busy machine runs past the reader's ten seconds on the longest of these.
    const int budget = ApplicationServices::searchTimeBudget();
    ApplicationServices::setSearchTimeBudget(3600 * 1000);
    const auto restoreBudget = qScopeGuard([budget] { ApplicationServices::setSearchTimeBudget(budget); });
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QObject *first = tab(0);
    const std::shared_ptr<FTSearchSettings> request = settings(query, KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    const QList<int> order = resultOrder(first);
    QVERIFY(!order.isEmpty());
    if (everyParagraph) {
        // Every paragraph with a word the analysis keeps; one of stop words only has none.
        const Lucene::IndexReaderPtr reader = ApplicationServices::indexWriter(m_language)->getReader();
        const std::wstring field = ContentType(ContentType::A).toString();
        QSet<int> withWords;
        const Lucene::TermEnumPtr terms = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
        const Lucene::TermDocsPtr docs = reader->termDocs();
        for (Lucene::TermPtr term = terms->term(); term && term->field() == field;
             term = terms->next() ? terms->term() : nullptr) {
            docs->seek(term);
            while (docs->next())
                withWords.insert(docs->doc());
        }
        terms->close();
        docs->close();
        QCOMPARE(QSet<int>(order.begin(), order.end()), withWords);
    }
    QVERIFY2(content.items.size() >= std::min<qsizetype>(10 - content.blocks.size(), order.size()),
             qPrintable(listText(content.items)));
    QCOMPARE(content.items, order.mid(0, content.items.size()));
    QCOMPARE(errors.count(), 0);
}

// A query that finds nothing says so on its page, in place of an empty page.
void TestResultsPageView::queryThatFindsNothingSaysSo()
{
    QObject *first = tab(0);
    const std::shared_ptr<FTSearchSettings> request = settings(madeUpWords(1).first(), KC::ByRelevance);
    PageContent content;
    CHECKED(search(first, request, content));
    QVERIFY(content.items.isEmpty());
    QCOMPARE(content.blocks, QStringList{QStringLiteral("nothing-found")});
    QCOMPARE(pageAnswer(viewOf(first), QStringLiteral("document.getElementById('nothing-found').textContent")).toString(),
             QStringLiteral("Ничего не найдено!"));
    CHECKED(keepPicture(first, QStringLiteral("resultspageview-nothing-found.png")));
}

void TestResultsPageView::queriesPastABoundShowTheSearchError_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("bound");

    QTest::newRow("33 nested groups") << QString(33, QLatin1Char('(')) + m_word + QString(33, QLatin1Char(')'))
                                      << "too many nested groups (more than 32)";
    QTest::newRow("a phrase of 1001 words")
        << QLatin1Char('"') + madeUpWords(1001).join(QLatin1Char(' ')) + QLatin1Char('"')
        << "too many words in one phrase (more than 1000)";
    QTest::newRow("1025 clauses") << (madeUpWords(1024) << m_word).join(QStringLiteral(" OR "))
                                << "too many boolean clauses";
}

// A query past a bound of the query language ends in the search error box with the bound, and the tab searches
// on afterwards.
void TestResultsPageView::queriesPastABoundShowTheSearchError()
{
    QFETCH(QString, query);
    QFETCH(QString, bound);

    const QString title = QStringLiteral("Ошибка при поиске");
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^showError: Title: %1; Msg: .*%2$")
                                                .arg(QRegularExpression::escape(title),
                                                     QRegularExpression::escape(bound))));
    QObject *first = tab(0);
    open(first, addressOf(settings(query, KC::ByRelevance), statusOf(first)->id()));

    QObject *logic = m_program.window->property("logic").value<QObject *>();
    QVERIFY(logic);
    QObject *box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = objectOf(logic->property("messageBox"))) && box->property("visible").toBool(),
                             60000);
    QCOMPARE(box->property("title").toString(), title);
    QVERIFY2(box->property("text").toString().endsWith(bound), qPrintable(box->property("text").toString().right(200)));
    FTSearchPageStatus *page = pageOf(first);
    QVERIFY(page);
    QTRY_COMPARE(int(page->status()), int(KC::InvalidSearchStatus));
    QTRY_VERIFY(!contentViewOf(first)->property("pageLogicBusy").toBool());
    QTRY_VERIFY(readContent(viewOf(first)).valid && readContent(viewOf(first)).items.isEmpty());
    QMetaObject::invokeMethod(box, "accept");
    QTRY_VERIFY(!logic->property("msgBoxActive").toBool());

    // The tab is as good as before.
    PageContent content;
    CHECKED(search(first, settings(m_author, KC::ByRelevance), content));
    QVERIFY(!content.items.isEmpty());
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestResultsPageView>(argc, argv);
}

#include "tst_resultspageview.moc"
