// A book opened from full-text results, on the real engine, in the whole program against the stand-in service
// with the demo library: every section with hits as the reader writes it, the book opened from a result item at
// that item's own mark, the search bar's previous and next addresses walking the hits to both ends, and a
// favourite made from a selection running over marks.

#include "ProgramSession.h"

#include "app/ApplicationServices.h"
#include "core/BookEntity.h"
#include "core/BookPart.h"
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
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchResultsPointer.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>

#include <algorithm>
#include <map>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::commonWord;
using kestrova::test::g_enginePageTimeoutMs;
using kestrova::test::jsValue;
using kestrova::test::pageAnswer;

namespace {

const FTSREntity &entityOf(const FTSRItem &item)
{
    return *std::shared_ptr<const FTSREntity>(item.entity);
}

QString sectionCodeOf(const SRItem &item)
{
    return std::shared_ptr<const SRSection>(item.section)->sectionCode;
}

QString describe(const FTSRItem &item)
{
    return QStringLiteral("item %1 (section %2, entity %3, paragraph %4)")
        .arg(item.docNumber)
        .arg(sectionCodeOf(item))
        .arg(entityOf(item).entityIndex)
        .arg(item.paragraphIndex);
}

// A section's HTML writes each entity's paragraphs one after another into one element, and a stored paragraph may
// be bare text or several elements: a paragraph is found in the page by the span of text it takes there.
const char *const g_paragraphHelpers = R"(
    function textLengths(paragraphs) {
        return paragraphs.map(function(html) {
            var parsed = document.createElement("template");
            parsed.innerHTML = html;
            return parsed.content.textContent.length;
        });
    }
    // The offset in the holder's text at which the node's own text starts.
    function textOffset(holder, node) {
        var walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
        var offset = 0;
        while (walker.nextNode()) {
            var text = walker.currentNode;
            if (node.contains(text) || (node.compareDocumentPosition(text) & Node.DOCUMENT_POSITION_FOLLOWING))
                return offset;
            offset += text.length;
        }
        return offset;
    }
    function paragraphOf(holder, lengths, node) {
        var at = textOffset(holder, node);
        var start = 0;
        for (var p = 0; p < lengths.length; ++p) {
            if (at < start + lengths[p])
                return p;
            start += lengths[p];
        }
        return -1;
    }
    // Per entity, the element its paragraphs are written into (after the entity's label, when it has one).
    function holdersOf(section) {
        var body = section.querySelector(":scope > div");
        return body ? Array.from(body.children).map(function(entity) { return entity.lastElementChild; }) : [];
    }
)";

// Where the item's own mark stands in the page, and what stands at the centre of the view. The item's mark is
// the first mark of its paragraph; for the section's first paragraph, whose hits the title shares, the title's
// first mark when the title has one.
const char *const g_placeScript = R"(
(function(code, entity, paragraph, lengths) {
    %5
    if (window.readerHitsPageLeft)
        return { state: "the previous page" };
    var section = typeof findSection === "function" ? findSection(code) : null;
    if (!section)
        return { state: "no section " + code };
    var marks = Array.from(section.getElementsByClassName("highlight"));
    var title = section.querySelector(":scope > h1.book-page-title");
    var holder = holdersOf(section)[entity];
    var target = null;
    if (entity === 0 && paragraph === 0 && title)
        target = title.querySelector("mark.highlight");
    if (!target && holder) {
        target = Array.from(holder.getElementsByClassName("highlight")).find(function(mark) {
            return paragraphOf(holder, lengths, mark) === paragraph;
        }) || null;
    }
    var half = window.innerHeight / 2;
    var centred = [];
    for (var i = 0; i < marks.length; ++i) {
        var box = marks[i].getBoundingClientRect();
        if (Math.abs((box.top + box.bottom) / 2 - half) <= 2)
            centred.push(i);
    }
    var scroller = document.scrollingElement || document.documentElement;
    var targetBox = target ? target.getBoundingClientRect() : null;
    return {
        state: "ok",
        marks: marks.length,
        entityFound: Boolean(holder),
        target: target ? marks.indexOf(target) : -1,
        inTitle: Boolean(target && title && title.contains(target)),
        inParagraph: Boolean(target && holder && holder.contains(target)
                             && paragraphOf(holder, lengths, target) === paragraph),
        targetCentre: targetBox ? (targetBox.top + targetBox.bottom) / 2 : -1,
        half: half,
        centred: centred,
        atTop: scroller.scrollTop <= 0,
        atBottom: scroller.scrollTop + window.innerHeight >= scroller.scrollHeight - 1
    };
})(%1, %2, %3, %4)
)";

// Both renderings of a section, parsed by the page: their texts, their marks, and the marks of every paragraph as
// the section lays its entities out.
const char *const g_parseScript = R"(
(function(batch) {
    %2
    return batch.map(function(entry) {
        var marked = htmlToElement(entry[1]);
        var plain = htmlToElement(entry[2]);
        if (!marked || !plain || marked.id !== entry[0] || plain.id !== entry[0])
            return { code: entry[0], parsed: false };
        var title = marked.querySelector(":scope > h1.book-page-title");
        var holders = holdersOf(marked);
        var lengths = entry[3].map(textLengths);
        var outside = 0;
        var laidOut = holders.length === lengths.length;
        var paragraphs = holders.map(function(holder, e) {
            var own = lengths[e] || [];
            laidOut = laidOut && holder.textContent.length === own.reduce(function(a, b) { return a + b; }, 0);
            var counts = own.map(function() { return 0; });
            Array.from(holder.getElementsByClassName("highlight")).forEach(function(mark) {
                var p = paragraphOf(holder, own, mark);
                if (p < 0)
                    ++outside;
                else
                    ++counts[p];
            });
            return counts;
        });
        var marks = Array.from(marked.querySelectorAll("mark.highlight"));
        return {
            code: entry[0],
            parsed: true,
            sameText: marked.textContent === plain.textContent,
            markedText: marked.textContent.substring(0, 2000),
            plainText: plain.textContent.substring(0, 2000),
            marks: marks.length,
            allMarks: marked.getElementsByTagName("mark").length,
            nested: marked.querySelectorAll("mark mark").length,
            empty: marks.filter(function(mark) { return mark.textContent.trim() === ""; }).length,
            plainMarks: plain.getElementsByTagName("mark").length,
            titleMarks: title ? title.getElementsByClassName("highlight").length : 0,
            laidOut: laidOut,
            outside: outside,
            lengths: lengths,
            paragraphs: paragraphs
        };
    });
})(%1)
)";

} // namespace

class TestReaderHits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void resultItemClickedOpensTheBookAtItsMark();
    void everySectionWithHitsInThePage();
    void itemOpensAtItsOwnMark_data();
    void itemOpensAtItsOwnMark();
    void navigatorWalksTheHitsToBothEnds();
    void favouriteOverMarksSpansTheSelectedText();

private:
    struct Rendering
    {
        QString marked;
        QString plain;
        int matchCount = 0;
        std::vector<std::vector<int>> counts;
        // The stored paragraphs of every entity.
        std::vector<std::vector<QString>> paragraphs;
        // Read from the page: the marks of the title, and the length of every paragraph's text.
        int titleMarks = -1;
        std::vector<std::vector<int>> lengths;
    };

    QQuickItem *webView() const { return m_program.tab->property("webView").value<QQuickItem *>(); }
    FTSearchData *searchData() const;
    std::shared_ptr<const FTSearchResults> results() const;
    std::shared_ptr<const FTSRItem> item(int docNumber) const;
    // Every section with hits, as the reader writes it with the results page's settings.
    void renderSectionsWithHits();
    // Opens an address in the tab as the search bar does.
    void openInTab(const QString &address);
    // The book open at the item's own mark, centred in the view, with every hit of its section marked; what is
    // wrong otherwise.
    QString openedAt(const FTSRItem &item);
    void verifyOpenedAt(const FTSRItem &item);
    void keepPicture(const QString &name) { m_program.keepPicture(webView(), name); }

    kestrova::test::ProgramSession m_program;
    KC::Language m_language = KC::InvalidLanguage;
    std::map<QString, Rendering> m_sections;
    // The items hidden through the results tree's calls.
    QSet<int> m_hidden;
};

// --- the program, signed in with the demo library indexed ----------------------------------------------------

void TestReaderHits::initTestCase()
{
    // The first update and the indexing of the whole library, once.
    CHECKED(m_program.startWithDemoLibrary(5));
    m_language = m_program.tabStatus->catalogLanguage();
}

void TestReaderHits::cleanupTestCase()
{
    m_program.finish();
}

void TestReaderHits::cleanup()
{
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
}

// --- helpers -------------------------------------------------------------------------------------------------

FTSearchData *TestReaderHits::searchData() const
{
    return qobject_cast<FTSearchData *>(m_program.tabStatus->searchDataStorage()->searchData());
}

std::shared_ptr<const FTSearchResults> TestReaderHits::results() const
{
    const FTSearchData *data = searchData();
    return data ? std::dynamic_pointer_cast<const FTSearchResults>(data->searchResults()) : nullptr;
}

std::shared_ptr<const FTSRItem> TestReaderHits::item(int docNumber) const
{
    return std::dynamic_pointer_cast<const FTSRItem>(results()->items->get(docNumber));
}

void TestReaderHits::openInTab(const QString &address)
{
    // The page it replaces is marked, so that nothing is read from it once the address is asked for.
    pageAnswer(webView(), QStringLiteral("window.readerHitsPageLeft = true"));
    QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QVariant(address)));
}

void TestReaderHits::renderSectionsWithHits()
{
    const std::shared_ptr<const FTSearchResults> found = results();
    QVERIFY(found);
    const std::shared_ptr<const HTMLCreatorSRSettings> settings =
        searchData()->srContentCollector()->htmlCreatorSRSettings();
    const std::shared_ptr<const HTMLCreator> creator = ApplicationServices::htmlCreator();
    QVERIFY(creator);
    m_sections.clear();
    for (const std::shared_ptr<const SRBook> &book : found->books) {
        if (book->sections.empty())
            continue;
        BookMngr cursor(app()->db());
        cursor.openBook(m_language, book->bookId);
        const auto helper = std::make_shared<FindTextHelper>(&cursor, book);
        for (const std::shared_ptr<const SRSection> &section : book->sections) {
            const std::shared_ptr<const BookMngr::Item> sectionItem =
                cursor.getItem(cursor.findSection(section->sectionCode));
            Rendering rendering;
            rendering.marked = creator->getBookSectionSearchResults(cursor.bookInfo(), sectionItem, nullptr, settings,
                                                                    found, helper);
            rendering.plain = creator->getBookSection(cursor.bookInfo(), sectionItem, nullptr);
            QVERIFY(sectionItem->part);
            for (const std::shared_ptr<const BookEntity> &entity : sectionItem->part->entities)
                rendering.paragraphs.push_back(entity->paragraphs);
            const std::shared_ptr<FindTextSection> counted = helper->getSection(section->sectionCode);
            QVERIFY(counted);
            rendering.matchCount = counted->matchCount;
            rendering.counts = counted->paragraphMatchCounts;
            QVERIFY2(m_sections.emplace(section->sectionCode, std::move(rendering)).second,
                     qPrintable(section->sectionCode));
        }
    }
}

QString TestReaderHits::openedAt(const FTSRItem &item)
{
    const QString code = sectionCodeOf(item);
    const int entity = int(entityOf(item).entityIndex);
    const int paragraph = int(item.paragraphIndex);
    const QString name = describe(item) + QStringLiteral(": ");
    const bool shown = QTest::qWaitFor([&] {
        return m_program.tabStatus->pageType() == UrlCreator::OpenBook
               && m_program.tabStatus->srItemId() == item.docNumber && m_program.tabStatus->sectionCode() == code;
    }, g_enginePageTimeoutMs);
    if (!shown)
        return name + QStringLiteral("the tab shows %1").arg(m_program.tabStatus->url().toString());
    const auto found = m_sections.find(code);
    if (found == m_sections.end())
        return name + QStringLiteral("no section with hits");

    QJsonArray lengths;
    if (std::size_t(entity) < found->second.lengths.size()) {
        for (const int length : found->second.lengths[std::size_t(entity)])
            lengths.append(length);
    }
    const QString script = QString::fromLatin1(g_placeScript)
                               .arg(jsValue(code), QString::number(entity), QString::number(paragraph),
                                    jsValue(lengths), QString::fromLatin1(g_paragraphHelpers));
    QVariantMap place;
    const auto centredOnTarget = [&] {
        place = pageAnswer(webView(), script).toMap();
        if (place.value(QStringLiteral("state")).toString() != QLatin1String("ok"))
            return false;
        const double centre = place.value(QStringLiteral("targetCentre")).toDouble();
        const double half = place.value(QStringLiteral("half")).toDouble();
        if (place.value(QStringLiteral("target")).toInt() < 0 || centre <= 0 || centre >= 2 * half)
            return false;
        // At either end of what the page holds the view cannot move the mark further towards its centre.
        return qAbs(centre - half) <= 2 || (place.value(QStringLiteral("atTop")).toBool() && centre < half)
               || (place.value(QStringLiteral("atBottom")).toBool() && centre > half);
    };
    const bool centred = QTest::qWaitFor(centredOnTarget, g_enginePageTimeoutMs);
    const QString seen = QString::fromUtf8(QJsonDocument::fromVariant(place).toJson(QJsonDocument::Compact));
    if (!place.value(QStringLiteral("entityFound")).toBool())
        return name + QStringLiteral("its entity is not in the page: ") + seen;
    const int target = place.value(QStringLiteral("target")).toInt();
    if (target < 0)
        return name + QStringLiteral("no mark in its paragraph: ") + seen;
    if (!centred)
        return name + QStringLiteral("its mark is not centred: ") + seen;
    // Once the page has stopped filling, the mark is still in view (the sections added below it later may leave it
    // short of the centre).
    QObject *logic = m_program.tabStatus->pageLogic();
    const bool settled = logic && QTest::qWaitFor([logic] {
        return !logic->property("ignoreScroll").toBool() && !logic->property("refillArmed").toBool()
               && logic->property("activeScriptCount").toInt() == 0;
    }, g_enginePageTimeoutMs);
    const QVariantMap after = pageAnswer(webView(), script).toMap();
    const double centre = after.value(QStringLiteral("targetCentre")).toDouble();
    const double half = after.value(QStringLiteral("half")).toDouble();
    if (!settled || after.value(QStringLiteral("target")) != place.value(QStringLiteral("target")) || centre <= 0
        || centre >= 2 * half) {
        return name + QStringLiteral("its mark leaves the view: ")
               + QString::fromUtf8(QJsonDocument::fromVariant(after).toJson(QJsonDocument::Compact));
    }
    if (qAbs(centre - half) > 2)
        qInfo("%s: the mark settles %.0f px below the centre of a %.0f px view", qUtf8Printable(describe(item)),
              centre - half, 2 * half);

    // Every hit of the section is marked, and the mark in the view is the item's own, in its paragraph (or the
    // title's first, which the first paragraph's hits follow).
    if (place.value(QStringLiteral("marks")).toInt() != found->second.matchCount)
        return name + QStringLiteral("%1 hits, the section has %2 marks: ")
                                  .arg(found->second.matchCount)
                                  .arg(place.value(QStringLiteral("marks")).toInt())
               + seen;
    const bool titleFirst = entity == 0 && paragraph == 0 && place.value(QStringLiteral("inTitle")).toBool();
    if (titleFirst ? target != 0 : !place.value(QStringLiteral("inParagraph")).toBool())
        return name + QStringLiteral("the mark is not the item's own: ") + seen;
    auto *reader = qobject_cast<OpenBookStatus *>(m_program.tabStatus->pageStatus());
    if (!reader)
        return name + QStringLiteral("no reader");
    const int matchIndex = reader->getMatchIndex(code, item.docNumber);
    if (matchIndex != target)
        return name
               + QStringLiteral("the reader counts it as match %1, the page as mark %2").arg(matchIndex).arg(target);
    return {};
}

void TestReaderHits::verifyOpenedAt(const FTSRItem &item)
{
    const QString problem = openedAt(item);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// --- the tests -----------------------------------------------------------------------------------------------

void TestReaderHits::resultItemClickedOpensTheBookAtItsMark()
{
    // The results page of a search for a common word.
    openInTab(m_program.searchAddress(m_language, commonWord(m_language)));
    CHECKED(m_program.waitForSearchPage());
    const std::shared_ptr<const FTSearchResults> found = results();
    QVERIFY(found && found->items);
    QVERIFY(!found->items->items.empty());
    qInfo("%zu result items in %zu books", found->items->items.size(), found->books.size());
    CHECKED(renderSectionsWithHits());

    // Items hidden through the results tree's calls, which the navigator steps over: the second item, and the
    // middle of the results but two, in runs long enough for the navigator to hold them back.
    const std::vector<std::shared_ptr<const SRItem>> items(found->items->items);
    QVERIFY2(items.size() >= 200, qPrintable(QString::number(items.size())));
    QVariantList hide;
    for (std::size_t index = 1; index < items.size() - 10; index = index == 1 ? 12 : index + 1) {
        if (index == items.size() / 3 || index == 2 * items.size() / 3)
            continue;
        hide.append(items[index]->docNumber);
        m_hidden.insert(items[index]->docNumber);
    }
    QObject *logic = m_program.tabStatus->pageLogic();
    QVERIFY(logic);
    QVERIFY(QMetaObject::invokeMethod(logic, "branchUnchecked", Q_ARG(QVariant, QVariant(hide))));
    QTRY_VERIFY(searchData()->hiddenSearchResults()->isHidden(items[1]->docNumber));

    // The first item on the page, clicked: its link carries the item and the tab.
    const auto first = std::dynamic_pointer_cast<const FTSRItem>(items.front());
    QVERIFY(first);
    const QString linkScript = QStringLiteral(
        "(function() {\n"
        "    var entry = document.getElementById(%1);\n"
        "    var link = entry ? entry.querySelector('a') : null;\n"
        "    if (!link)\n"
        "        return null;\n"
        "    link.scrollIntoView({ block: 'center' });\n"
        "    var box = link.getBoundingClientRect();\n"
        "    return { href: link.getAttribute('href'), x: box.left + Math.min(20, box.width / 2),\n"
        "             y: box.top + Math.min(10, box.height / 2) };\n"
        "})()")
                                   .arg(jsValue(QString::number(first->docNumber)));
    QVariantMap link;
    QTRY_VERIFY_WITH_TIMEOUT(!(link = pageAnswer(webView(), linkScript).toMap()).isEmpty(), g_enginePageTimeoutMs);
    const QString href = link.value(QStringLiteral("href")).toString();
    first->createUrl(m_program.tabStatus->id());
    QCOMPARE(href, first->url);
    int srItemId = 0;
    QString sectionCode;
    const UrlCreatorImpl target = UrlCreatorImpl::fromString(href);
    target.getIds(nullptr, nullptr, &sectionCode, &srItemId, nullptr, nullptr);
    QCOMPARE(target.tabId, m_program.tabStatus->id());
    QCOMPARE(srItemId, first->docNumber);
    QCOMPARE(sectionCode, sectionCodeOf(*first));

    const QPointF inPage(link.value(QStringLiteral("x")).toDouble(), link.value(QStringLiteral("y")).toDouble());
    const QString linkUnderPoint =
        QStringLiteral("document.elementFromPoint(%1, %2).closest('a') !== null").arg(inPage.x()).arg(inPage.y());
    QTRY_COMPARE_WITH_TIMEOUT(pageAnswer(webView(), linkUnderPoint).toBool(), true, g_enginePageTimeoutMs);
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, webView()->mapToScene(inPage).toPoint());
    CHECKED(verifyOpenedAt(*first));
}

void TestReaderHits::everySectionWithHitsInThePage()
{
    QVERIFY(!m_sections.empty());
    QVERIFY(webView());
    // The page parses the sections with its own helpers: the document the tab shows has run its scripts.
    QTRY_VERIFY_WITH_TIMEOUT(pageAnswer(webView(), QStringLiteral("typeof htmlToElement === 'function'")).toBool(),
                             g_enginePageTimeoutMs);
    // In batches, so that no script grows too long.
    int checked = 0;
    auto next = m_sections.begin();
    while (next != m_sections.end()) {
        QJsonArray batch;
        qsizetype size = 0;
        for (; next != m_sections.end() && size < 400000; ++next) {
            QJsonArray paragraphs;
            for (const std::vector<QString> &entity : next->second.paragraphs)
                paragraphs.append(QJsonArray::fromStringList(QStringList(entity.begin(), entity.end())));
            batch.append(QJsonArray{next->first, next->second.marked, next->second.plain, paragraphs});
            size += 2 * (next->second.marked.size() + next->second.plain.size());
        }
        const QVariantList answers =
            pageAnswer(webView(), QString::fromLatin1(g_parseScript)
                                       .arg(jsValue(batch), QString::fromLatin1(g_paragraphHelpers)))
                .toList();
        QCOMPARE(answers.size(), batch.size());
        for (const QVariant &value : answers) {
            const QVariantMap answer = value.toMap();
            const QString code = answer.value(QStringLiteral("code")).toString();
            Rendering &rendering = m_sections.at(code);
            const QByteArray where = code.toUtf8();
            QVERIFY2(answer.value(QStringLiteral("parsed")).toBool(), where.constData());
            // Marks take nothing from the text and add nothing to it.
            QVERIFY2(answer.value(QStringLiteral("sameText")).toBool(),
                     qPrintable(code + QStringLiteral("\nmarked: ")
                                + answer.value(QStringLiteral("markedText")).toString() + QStringLiteral("\nplain:  ")
                                + answer.value(QStringLiteral("plainText")).toString()));
            QCOMPARE(answer.value(QStringLiteral("plainMarks")).toInt(), 0);
            // As many marks as the cursor steps through, none empty, none inside another.
            QVERIFY2(rendering.matchCount > 0, where.constData());
            QCOMPARE(answer.value(QStringLiteral("marks")).toInt(), rendering.matchCount);
            QCOMPARE(answer.value(QStringLiteral("allMarks")).toInt(), rendering.matchCount);
            QCOMPARE(answer.value(QStringLiteral("nested")).toInt(), 0);
            QCOMPARE(answer.value(QStringLiteral("empty")).toInt(), 0);
            // The counts per paragraph are the marks of the paragraphs as the page lays them out, the title's
            // with the first paragraph's.
            QVERIFY2(answer.value(QStringLiteral("laidOut")).toBool(), where.constData());
            QCOMPARE(answer.value(QStringLiteral("outside")).toInt(), 0);
            rendering.lengths.clear();
            for (const QVariant &entity : answer.value(QStringLiteral("lengths")).toList()) {
                std::vector<int> &lengths = rendering.lengths.emplace_back();
                for (const QVariant &length : entity.toList())
                    lengths.push_back(length.toInt());
            }
            std::vector<std::vector<int>> seen;
            for (const QVariant &entity : answer.value(QStringLiteral("paragraphs")).toList()) {
                std::vector<int> &counts = seen.emplace_back();
                for (const QVariant &count : entity.toList())
                    counts.push_back(count.toInt());
            }
            rendering.titleMarks = answer.value(QStringLiteral("titleMarks")).toInt();
            if (const int title = rendering.titleMarks) {
                if (seen.empty())
                    seen.push_back({title});
                else if (seen.front().empty())
                    seen.front().push_back(title);
                else
                    seen.front().front() += title;
            }
            QVERIFY2(seen == rendering.counts, where.constData());
            ++checked;
        }
    }
    QCOMPARE(checked, int(m_sections.size()));
    qInfo("%d sections with hits, %zu result items", checked, results()->items->items.size());
}

void TestReaderHits::itemOpensAtItsOwnMark_data()
{
    QTest::addColumn<int>("docNumber");
    QTest::addColumn<QString>("picture");

    // Items whose mark only counts right over the whole section: after marks of earlier entities, and beside a
    // marked title.
    int laterEntity = -1;
    int firstParagraph = -1;
    int laterParagraph = -1;
    bool firstDocument = false;
    for (const std::shared_ptr<const SRItem> &candidate : results()->items->items) {
        const auto hit = std::dynamic_pointer_cast<const FTSRItem>(candidate);
        if (hit->docNumber == 0) {
            firstDocument = true;
            continue;
        }
        const Rendering &section = m_sections.at(sectionCodeOf(*hit));
        const unsigned long entity = entityOf(*hit).entityIndex;
        int before = 0;
        for (unsigned long e = 0; e < entity && e < section.counts.size(); ++e) {
            for (const int count : section.counts[e])
                before += count;
        }
        if (laterEntity < 0 && entity > 0 && before > 0)
            laterEntity = hit->docNumber;
        if (firstParagraph < 0 && entity == 0 && hit->paragraphIndex == 0 && section.titleMarks > 0)
            firstParagraph = hit->docNumber;
        if (laterParagraph < 0 && entity == 0 && hit->paragraphIndex > 0 && section.titleMarks > 0)
            laterParagraph = hit->docNumber;
    }
    QTest::newRow("in a later entity, after marks of earlier ones") << laterEntity
                                                                     << QStringLiteral("readerhits-marks.png");
    QTest::newRow("in the first paragraph, under a marked title") << firstParagraph << QString();
    QTest::newRow("in a later paragraph, under a marked title") << laterParagraph << QString();
    QTest::newRow("the last item of the results") << results()->items->items.back()->docNumber << QString();
    // Document numbers start at 0: the first paragraph of the first section of the library.
    if (firstDocument)
        QTest::newRow("the index's first document") << 0 << QString();
}

void TestReaderHits::itemOpensAtItsOwnMark()
{
    QFETCH(int, docNumber);
    QFETCH(QString, picture);
    QVERIFY2(docNumber >= 0, "the demo library's results have no such item");
    const std::shared_ptr<const FTSRItem> opened = item(docNumber);
    QVERIFY(opened);
    const int tabId = m_program.tabStatus->id();
    opened->createUrl(tabId);
    openInTab(opened->url);
    CHECKED(verifyOpenedAt(*opened));
    if (!picture.isEmpty())
        CHECKED(keepPicture(picture));

    // The search bar's navigator stands on the item: its next address is the next visible item's.
    const std::vector<std::shared_ptr<const SRItem>> items(results()->items->items);
    auto after = std::find(items.begin(), items.end(), results()->items->get(docNumber));
    QVERIFY(after != items.end());
    do
        ++after;
    while (after != items.end() && m_hidden.contains((*after)->docNumber));
    QString expected;
    if (after != items.end()) {
        (*after)->createUrl(tabId);
        expected = (*after)->url;
    }
    auto *books = qobject_cast<PageBooksSearchData *>(m_program.tabStatus->searchDataStorage()->searchData());
    QVERIFY(books);
    QCOMPARE(books->searchResultsPointer()->getNextUrl(tabId), expected);
}

void TestReaderHits::navigatorWalksTheHitsToBothEnds()
{
    std::vector<std::shared_ptr<const FTSRItem>> visible;
    for (const std::shared_ptr<const SRItem> &candidate : results()->items->items) {
        if (!m_hidden.contains(candidate->docNumber))
            visible.push_back(std::dynamic_pointer_cast<const FTSRItem>(candidate));
    }
    QVERIFY(visible.size() >= 2);
    const int tabId = m_program.tabStatus->id();
    const auto pointer = [this] {
        auto *books = qobject_cast<PageBooksSearchData *>(m_program.tabStatus->searchDataStorage()->searchData());
        return books ? books->searchResultsPointer() : nullptr;
    };
    // Every step is opened and looked at; an item shown wrongly is noted and the walk goes on.
    QStringList misplaced;
    const auto open = [&](const std::shared_ptr<const FTSRItem> &item, const QString &address) {
        openInTab(address);
        const QString problem = openedAt(*item);
        if (!problem.isEmpty())
            misplaced.append(problem);
        return m_program.tabStatus->srItemId() == item->docNumber;
    };

    // From the last visible item: nothing after it.
    visible.back()->createUrl(tabId);
    QVERIFY(open(visible.back(), visible.back()->url));
    QVERIFY(pointer());
    QCOMPARE(pointer()->getNextUrl(tabId), QString());

    // Back to the first, every visible item once, then nothing before it.
    for (std::size_t i = visible.size() - 1; i-- > 0;) {
        const QString previous = pointer()->getPreviousUrl(tabId);
        visible[i]->createUrl(tabId);
        QVERIFY2(previous == visible[i]->url, qPrintable(QStringLiteral("step back to %1 gives %2 for %3")
                                                                 .arg(QString::number(i), previous,
                                                                      describe(*visible[i]))));
        QVERIFY(open(visible[i], previous));
    }
    QCOMPARE(pointer()->getPreviousUrl(tabId), QString());
    QCOMPARE(pointer()->getPreviousUrl(tabId), QString());

    // And forward to the last again.
    for (std::size_t i = 1; i < visible.size(); ++i) {
        const QString next = pointer()->getNextUrl(tabId);
        visible[i]->createUrl(tabId);
        QVERIFY2(next == visible[i]->url, qPrintable(QStringLiteral("step %1 forward gives %2 for %3")
                                                           .arg(QString::number(i), next, describe(*visible[i]))));
        QVERIFY(open(visible[i], next));
    }
    QCOMPARE(pointer()->getNextUrl(tabId), QString());
    QCOMPARE(m_program.tabStatus->srItemId(), visible.back()->docNumber);
    qInfo("%zu visible items walked both ways", visible.size());
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join(QLatin1Char('\n'))));
}

void TestReaderHits::favouriteOverMarksSpansTheSelectedText()
{
    // A paragraph of the section on screen whose marks have text on both sides; the selection starts a few
    // letters before its first mark and ends a few after its last.
    const QString code = m_program.tabStatus->sectionCode();
    const Rendering &section = m_sections.at(code);
    const QString selectScript = QStringLiteral(R"(
(function(code) {
    var section = findSection(code);
    var paragraphs = section ? Array.from(section.querySelectorAll(".paragraph > div:last-child > *")) : [];
    // Over two marks where a paragraph has them.
    paragraphs.sort(function(a, b) {
        return Math.min(b.getElementsByClassName("highlight").length, 2)
            - Math.min(a.getElementsByClassName("highlight").length, 2);
    });
    for (var i = 0; i < paragraphs.length; ++i) {
        var marks = paragraphs[i].querySelectorAll("mark.highlight");
        if (marks.length === 0)
            continue;
        var before = marks[0].previousSibling;
        var after = marks[marks.length - 1].nextSibling;
        if (!before || !after || before.nodeType !== Node.TEXT_NODE || after.nodeType !== Node.TEXT_NODE
                || before.length < 6 || after.length < 6)
            continue;
        paragraphs[i].scrollIntoView({ block: "center" });
        var range = document.createRange();
        range.setStart(before, before.length - 5);
        range.setEnd(after, 5);
        var selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        var position = getSelectionTextPosition();
        if (!position)
            return { failed: "no position" };
        return { position: position, selected: selection.toString(), marks: marks.length };
    }
    return { failed: "no paragraph with marks between text" };
})(%1)
)")
                                     .arg(jsValue(code));
    const QVariantMap selection = pageAnswer(webView(), selectScript).toMap();
    QVERIFY2(!selection.contains(QStringLiteral("failed")),
             qPrintable(selection.value(QStringLiteral("failed")).toString()));
    const QString selected = selection.value(QStringLiteral("selected")).toString();
    const QVariantMap position = selection.value(QStringLiteral("position")).toMap();
    QCOMPARE(position.value(QStringLiteral("selectedText")).toString(), selected);
    QVERIFY(position.value(QStringLiteral("startPosition")).toMap().value(QStringLiteral("html")).toString().contains(
        HTMLCreator::m_qsHighlightTagOpen));

    // Made as the reader makes it from the selection.
    FavoriteHelper *helper = app()->favoriteHelper();
    QVERIFY(helper);
    QSignalSpy added(helper, &FavoriteHelper::favoritesAdded);
    helper->addFavorite(m_program.tabStatus->bookId(), m_program.tabStatus->pageLanguage(),
                        position.value(QStringLiteral("startPosition")), position.value(QStringLiteral("endPositon")),
                        QStringLiteral("Отмеченные слова"), QString(), selected, QString());
    QCOMPARE(added.size(), 1);
    const std::shared_ptr<const Favorite> favorite = added.first().first().value<FavoriteConstArray>().front();
    QCOMPARE(favorite->favoriteText().value_or(QString()), selected);
    QCOMPARE(favorite->startSelectedPosition().sectionCode(), code);
    QCOMPARE(favorite->endSelectedPosition().sectionCode(), code);

    // Its range in the section's own text is exactly the selected text: the marks count for nothing.
    const QString plainText = pageAnswer(webView(), QStringLiteral("htmlToElement(%1).textContent")
                                                        .arg(jsValue(section.plain)))
                                  .toString();
    const int start = favorite->startSelectedPosition().offset();
    const int end = favorite->endSelectedPosition().offset();
    QCOMPARE(plainText.mid(start, end - start), selected);

    // The page writes the section again with the favourite over the marks: its spans hold the selected text, and
    // every hit is still marked.
    const QString spanId = QStringLiteral("favorite_") + favorite->uuid().toString(QUuid::WithoutBraces)
                           + QStringLiteral("_span_1");
    const QString spansScript = QStringLiteral(
        "(function(code, id) {\n"
        "    var section = findSection(code);\n"
        "    if (!section || !document.getElementById(id))\n"
        "        return null;\n"
        "    var spans = Array.from(section.querySelectorAll('span.favorite'));\n"
        "    return { text: spans.map(function(span) { return span.textContent; }).join(''),\n"
        "             marks: section.getElementsByClassName('highlight').length,\n"
        "             markedInside: spans.some(function(span) { return span.querySelector('mark.highlight') })\n"
        "                 || section.querySelectorAll('mark.highlight span.favorite').length > 0 };\n"
        "})(%1, %2)")
                                    .arg(jsValue(code), jsValue(spanId));
    QVariantMap spans;
    QTRY_VERIFY_WITH_TIMEOUT(!(spans = pageAnswer(webView(), spansScript).toMap()).isEmpty(), g_enginePageTimeoutMs);
    QCOMPARE(spans.value(QStringLiteral("text")).toString(), selected);
    QCOMPARE(spans.value(QStringLiteral("marks")).toInt(), section.matchCount);
    QVERIFY(spans.value(QStringLiteral("markedInside")).toBool());
    CHECKED(keepPicture(QStringLiteral("readerhits-favourite.png")));
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestReaderHits>(argc, argv);
}

#include "tst_readerhits.moc"
