/*
 * Checks the set of hidden hits and the cursor that walks a list of search results around them.
 * HiddenSearchResults is keyed by document number, while SearchResultsPointer moves by position in
 * an SRItemsContainer, so the helpers build small sets in which the two numbers differ. The cursor
 * shares the hidden set with its owner: items hidden or shown after reset() affect the next step
 * without another reset. Two ways of moving are covered: getNext() and getPrevious(), which return
 * items, and getNextUrl() and getPreviousUrl(), which step to visible hits and return page
 * addresses. Building an address needs an open library, walking does not.
 */
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchResults.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

using KC = KestrovaConstants;

// The least a result set needs as its status: a search type and settings, without a search behind
// them. The word-by-word set below uses it too, so its type there differs from that of the
// results.
class PlainStatus : public SearchStatus
{
public:
    PlainStatus()
        : SearchStatus(nullptr)
    {
        settings = std::make_shared<FTSearchSettings>(KC::Russian, ContentType(false, false, false), QString());
    }
    KC::SearchType searchType() const override { return KC::FullText; }
};

// A set of a kind whose items the cursor cannot walk, as the glossary search makes.
class GlossaryLikeResults : public SearchResults2
{
public:
    static std::shared_ptr<GlossaryLikeResults> create()
    {
        // The constructor is private, which std::make_shared cannot reach, hence the plain new.
        std::shared_ptr<GlossaryLikeResults> results(new GlossaryLikeResults);
        // Runs after construction because it takes the shared pointer, which does not exist yet
        // inside the constructor.
        init(results, nullptr);
        return results;
    }
    KC::SearchType searchType() const override { return KC::GlossarySearch; }

private:
    GlossaryLikeResults() = default;
};

// Document numbers differ from positions, so a cursor mixing the two is caught.
int docOf(int index)
{
    // Position 4 becomes document 504. Code that passed a position where a document number is
    // expected would find nothing in these sets.
    return 500 + index;
}

int indexOf(const std::shared_ptr<const SRItem> &item)
{
    // No item gives -1, which is no position, so a missing item cannot be mistaken for the first
    // one at 0.
    return item ? item->docNumber - 500 : -1;
}

// A full-text set of `count` items in result order, all in one section of the fixture library (book 100,
// Russian), each in a paragraph entity of its own.
std::shared_ptr<FTSearchResults> makeSet(int count, const QString &sectionCode = QStringLiteral("1.1.1"))
{
    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(std::make_shared<PlainStatus>());
    const auto book = std::make_shared<FTSRBook>(results->status, 100);
    const auto section = std::make_shared<FTSRSection>(book, sectionCode);
    // The results hold the book, and the book has to hold the section: an item does not keep its
    // section alive, as urlsFailuresYieldNothing() shows with one whose section is gone.
    book->addSection(section);
    auto container = std::make_shared<SRItemsContainer>(count);
    for (int i = 0; i < count; ++i) {
        const auto entity = std::make_shared<FTSREntity>(i);
        section->addItem(entity);
        auto item = std::make_shared<FTSRItem>(section, entity, 0, docOf(i), 1.0);
        entity->addItem(item);
        // The container gives the order in which the cursor walks; the books, sections and
        // entities only group the same items. The pointer is moved here because this is its last
        // use.
        container->push(std::move(item));
    }
    results->setResults(BooksSearchResults::Books{book}, BooksSearchResults::BooksById{{100, book}}, container);
    return results;
}

void hide(HiddenSearchResults &hidden, int from, int to)
{
    // Both ends are included, and positions are turned into document numbers, the key of the
    // hidden set. hide(hidden, 1, 60) hides sixty items, documents 501 to 560.
    for (int i = from; i <= to; ++i)
        hidden.setHidden(docOf(i), true);
}

QList<int> range(int from, int to)
{
    QList<int> list;
    // Both ends are included: range(0, 99) has a hundred entries.
    for (int i = from; i <= to; ++i)
        list << i;
    return list;
}

QList<int> walkToEnd(SearchResultsPointer &pointer)
{
    QList<int> walked;
    // The walk ends at the first null item and leaves the cursor at the end, so callers can go on
    // to test what lies behind it.
    while (const std::shared_ptr<const SRItem> item = pointer.getNext())
        walked << indexOf(item);
    return walked;
}

// The item a page address opens, or -1.
int indexInUrl(const QString &url)
{
    if (url.isEmpty())
        return -1;
    const UrlCreatorImpl address = UrlCreatorImpl::fromString(url);
    // A hit is addressed by the last element of the hierarchy. An address that ends in anything
    // else opens a page without a hit and counts as -1.
    if (address.parentHierarchyItems().empty() || address.parentHierarchyItems().back().type != KC::SRItemId)
        return -1;
    // The address carries the document number, so the offset of docOf() is taken off again: 511 is
    // position 11.
    return address.parentHierarchyItems().back().id.toInt() - 500;
}

} // namespace

// The items a results page hides, and the cursor with which the page fills itself and the search bar steps
// from hit to hit.
class TestHitNavigation : public QObject
{
    Q_OBJECT

private slots:
    void hiddenSet_data();
    void hiddenSet();
    void walkingThreeItems();
    void detachedCursor();
    void seek();
    void forwardWalk_data();
    void forwardWalk();
    void heldBackItemsShownAgain();
    void urlsOfVisibleHits_data();
    void urlsOfVisibleHits();
    void urlFailuresYieldNothing();
    void kindsOfSets();
};

void TestHitNavigation::hiddenSet_data()
{
    // Each row is a small script of words such as "hide 3" or "showAll", run in order on a new
    // set.
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QList<int>>("visible");
    QTest::addColumn<bool>("allVisible");

    QTest::newRow("new") << QStringList() << QList<int>() << QList<int>{0, 1000} << true;
    // Showing a number that was not hidden changes nothing, however large it is.
    QTest::newRow("showing past the end") << QStringList{"show 1000"} << QList<int>() << QList<int>{1000, 5000}
                                          << true;
    QTest::newRow("hiding one") << QStringList{"hide 1000"} << QList<int>{1000} << QList<int>{0, 999, 1001, 5000}
                                << false;
    // isAllVisible() is true again once the last hidden item is shown, so it reflects what is
    // hidden now and not whether the set was ever changed.
    QTest::newRow("showing it again") << QStringList{"hide 1000", "show 1000"} << QList<int>()
                                      << QList<int>{999, 1000, 1001} << true;
    // Hiding all also covers numbers the set has not met: 100000 is hidden although 3 is the
    // largest number named.
    QTest::newRow("hiding all reaches past the end")
        << QStringList{"hide 3", "hideAll"} << QList<int>{0, 3, 4, 5000, 100000} << QList<int>() << false;
    // Growing while everything is hidden must keep the new numbers hidden.
    QTest::newRow("showing one after hiding all")
        << QStringList{"hideAll", "show 5000"} << QList<int>{0, 4999, 5001, 100000} << QList<int>{5000} << false;
    // Showing all has to undo both the single entries and the hidden state of numbers not met yet,
    // or 5001 would stay hidden.
    QTest::newRow("showing all again") << QStringList{"hide 7", "hideAll", "show 5000", "showAll"} << QList<int>()
                                       << QList<int>{0, 7, 5000, 5001} << true;
    QTest::newRow("a negative number names no item")
        << QStringList{"hide -1"} << QList<int>() << QList<int>{-1, 0} << true;
}

void TestHitNavigation::hiddenSet()
{
    QFETCH(QStringList, operations);
    QFETCH(QList<int>, hidden);
    QFETCH(QList<int>, visible);
    QFETCH(bool, allVisible);

    HiddenSearchResults set;
    for (const QString &operation : operations) {
        // The number is the second word; "hideAll" and "showAll" have none, so words[1] may be
        // read only in the first two branches. Any word not matched by a branch counts as
        // "showAll".
        const QStringList words = operation.split(' ');
        if (words[0] == "hide")
            set.setHidden(words[1].toInt(), true);
        else if (words[0] == "show")
            set.setHidden(words[1].toInt(), false);
        else if (words[0] == "hideAll")
            set.setAllHidden();
        else
            set.setAllVisible();
    }
    // The number is given as the failure text, because the loop would otherwise not tell which
    // entry failed.
    for (const int doc : hidden)
        QVERIFY2(set.isHidden(doc), qPrintable(QString::number(doc)));
    for (const int doc : visible)
        QVERIFY2(!set.isHidden(doc), qPrintable(QString::number(doc)));
    QCOMPARE(set.isAllVisible(), allVisible);
}

void TestHitNavigation::walkingThreeItems()
{
    SearchResultsPointer pointer(true, nullptr);
    // The spy is set before reset(), so attaching the set is the first change counted.
    QSignalSpy changed(&pointer, &SearchResultsPointer::changed);
    pointer.reset(makeSet(3), std::make_shared<HiddenSearchResults>());
    QCOMPARE(changed.count(), 1);
    // QML reads the answers as properties.
    QCOMPARE(pointer.property("hasPrevious").toBool(), false);
    QCOMPARE(pointer.property("hasNext").toBool(), true);

    QCOMPARE(indexOf(pointer.getNext()), 0);
    // After reset() the cursor stands before the first item. The first getNext() moves it onto
    // item 0, which has nothing before it.
    QVERIFY(!pointer.hasPrevious());
    QCOMPARE(indexOf(pointer.getNext()), 1);
    QVERIFY(pointer.hasPrevious());
    QVERIFY(pointer.hasNext());
    QCOMPARE(indexOf(pointer.getNext()), 2);
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.getNext());
    // One change for the reset and one for each of the three steps. The getNext() that found
    // nothing is not counted, as the cursor did not move.
    QCOMPARE(changed.count(), 4);

    // The failed step left the cursor on item 2, so going back gives 1 and not 2 again.
    QCOMPARE(indexOf(pointer.getPrevious()), 1);
    QCOMPARE(indexOf(pointer.getPrevious()), 0);
    QVERIFY(!pointer.hasPrevious());
    QVERIFY(!pointer.getPrevious());
    // Two steps back add two changes to the four; the failed one adds none.
    QCOMPARE(changed.count(), 6);
    // Forward again from the first item.
    QCOMPARE(indexOf(pointer.getNext()), 1);
}

void TestHitNavigation::detachedCursor()
{
    SearchResultsPointer pointer;
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.hasPrevious());
    QVERIFY(!pointer.getNext());
    QVERIFY(!pointer.getPrevious());
    // Without a set seek() returns false. With one it returns true even when the document is not
    // in it, so the answer tells whether a set is attached and not whether the item was found.
    QVERIFY(!pointer.seek(docOf(0)));
    QCOMPARE(pointer.getNextUrl(1), QString());
    QCOMPARE(pointer.getPreviousUrl(1), QString());

    pointer.reset(makeSet(3), std::make_shared<HiddenSearchResults>());
    QVERIFY(pointer.hasNext());
    QSignalSpy changed(&pointer, &SearchResultsPointer::changed);
    pointer.reset();
    // Detaching is a change as well, since hasNext() turns from true to false.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.getNext());

    // No results is no set to walk either.
    pointer.reset(makeSet(3), std::make_shared<HiddenSearchResults>());
    // A hidden set without results is treated like reset() without arguments: no steps, and seek()
    // returns false.
    pointer.reset(nullptr, std::make_shared<HiddenSearchResults>());
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.seek(docOf(0)));
}

void TestHitNavigation::seek()
{
    const auto hidden = std::make_shared<HiddenSearchResults>();
    hide(*hidden, 3, 3);
    SearchResultsPointer pointer(true, nullptr);
    pointer.reset(makeSet(10), hidden);
    QSignalSpy changed(&pointer, &SearchResultsPointer::changed);

    QVERIFY(pointer.seek(docOf(4)));
    QCOMPARE(changed.count(), 1);
    QVERIFY(pointer.seek(docOf(4)));
    // Seeking the item the cursor is already on succeeds without a second signal.
    QCOMPARE(changed.count(), 1);
    QVERIFY(pointer.hasPrevious());
    QCOMPARE(indexOf(pointer.getNext()), 5);

    pointer.seek(docOf(4));
    // Item 3 is hidden, so the step back from 4 lands on 2.
    QCOMPARE(indexOf(pointer.getPrevious()), 2);

    // Only hidden items before the current one: nothing to go back to.
    hide(*hidden, 0, 2);
    // The items were hidden after reset(). The cursor sees that because it holds the same hidden
    // set.
    pointer.seek(docOf(4));
    QVERIFY(!pointer.hasPrevious());
    QVERIFY(!pointer.getPrevious());

    // A document number the set lacks leaves the cursor on no item, until a seek finds one again.
    QTest::ignoreMessage(QtWarningMsg, "SearchResultsPointer::seek: srItem not found!");
    // The set ends at document 509, so 510 is not in it. The call still returns true, with a
    // warning.
    QVERIFY(pointer.seek(docOf(10)));
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.hasPrevious());
    QVERIFY(!pointer.getNext());
    QVERIFY(!pointer.getPrevious());
    // A later seek recovers the cursor without a new reset().
    QVERIFY(pointer.seek(docOf(8)));
    QCOMPARE(indexOf(pointer.getNext()), 9);
}

void TestHitNavigation::forwardWalk_data()
{
    QTest::addColumn<bool>("postpone");
    QTest::addColumn<int>("hiddenFrom");
    QTest::addColumn<int>("hiddenTo");
    QTest::addColumn<QList<int>>("walked");

    // Short runs are handed out (the page renders them hidden); runs of more than fifty are held back.
    QTest::newRow("short run") << true << 1 << 10 << range(0, 99);
    QTest::newRow("fifty") << true << 1 << 50 << range(0, 99);
    // Fifty-one hidden items, 1 to 51, are one more than the limit: the walk goes from 0 straight
    // to 52.
    QTest::newRow("fifty-one") << true << 1 << 51 << (QList<int>{0} + range(52, 99));
    QTest::newRow("sixty") << true << 1 << 60 << (QList<int>{0} + range(61, 99));
    // Fewer than fifty items after a hidden one: no look-ahead, it is handed out.
    QTest::newRow("short tail") << true << 51 << 99 << range(0, 99);
    // Items 40 to 99 are sixty hidden ones reaching the end, so the walk stops after 39. In the
    // row above, 51 to 99 are forty-nine and are handed out.
    QTest::newRow("long tail") << true << 40 << 99 << range(0, 39);
    QTest::newRow("everything") << true << 0 << 99 << QList<int>();
    // With holding back switched off the length of a run does not matter.
    QTest::newRow("long run, nothing held back") << false << 1 << 60 << range(0, 99);
}

void TestHitNavigation::forwardWalk()
{
    QFETCH(bool, postpone);
    QFETCH(int, hiddenFrom);
    QFETCH(int, hiddenTo);
    QFETCH(QList<int>, walked);

    const auto hidden = std::make_shared<HiddenSearchResults>();
    hide(*hidden, hiddenFrom, hiddenTo);
    SearchResultsPointer pointer(postpone, nullptr);
    pointer.reset(makeSet(100), hidden);
    QCOMPARE(walkToEnd(pointer), walked);
    // Items held back and still hidden do not count as something ahead, otherwise a page that
    // fills itself would keep asking for more.
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.isHiddenResultsBecameVisible());
}

// Held-back items are not on the page: a step back passes over them even when shown again, and the walk
// hands them out, in the order it met them, once they are shown.
void TestHitNavigation::heldBackItemsShownAgain()
{
    const auto hidden = std::make_shared<HiddenSearchResults>();
    hide(*hidden, 1, 60);
    const std::shared_ptr<FTSearchResults> results = makeSet(100);

    SearchResultsPointer pointer(true, nullptr);
    pointer.reset(results, hidden);
    QCOMPARE(indexOf(pointer.getNext()), 0);
    // Items 1 to 60 are a run of sixty, so they are held back and the walk jumps to 61.
    QCOMPARE(indexOf(pointer.getNext()), 61);
    QVERIFY(!pointer.isHiddenResultsBecameVisible());
    QCOMPARE(walkToEnd(pointer), range(62, 99));

    // 45 is shown before 40, yet the walk below returns 40 first: the order is that of the
    // results, not of the showing.
    hidden->setHidden(docOf(45), false);
    hidden->setHidden(docOf(40), false);
    QVERIFY(pointer.isHiddenResultsBecameVisible());
    // At the end of the sequence, the shown items are still ahead.
    QVERIFY(pointer.hasNext());
    QSignalSpy changed(&pointer, &SearchResultsPointer::changed);
    QCOMPARE(indexOf(pointer.getNext()), 40);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(indexOf(pointer.getNext()), 45);
    // Both shown items have been handed out, and the other fifty-eight are still hidden, so
    // nothing is waiting any more.
    QVERIFY(!pointer.isHiddenResultsBecameVisible());
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.getNext());

    // A second cursor over the same results starts with no held-back items of its own.
    SearchResultsPointer back(true, nullptr);
    // Items 40 and 45 were shown above and have to be hidden again, or there would be no unbroken
    // run of sixty.
    hide(*hidden, 1, 60);
    back.reset(results, hidden);
    QCOMPARE(indexOf(back.getNext()), 0);
    QCOMPARE(indexOf(back.getNext()), 61);
    QCOMPARE(indexOf(back.getNext()), 62);
    hidden->setHidden(docOf(40), false);
    // The cursor was on 62. From 61 the next step back goes to 0 and passes over 40, which is
    // visible by now but was held back on the way forward.
    QCOMPARE(indexOf(back.getPrevious()), 61);
    QCOMPARE(indexOf(back.getPrevious()), 0);
}

void TestHitNavigation::urlsOfVisibleHits_data()
{
    QTest::addColumn<bool>("postpone");
    QTest::newRow("holding back") << true;
    QTest::newRow("handing out") << false;
}

// The search bar's buttons open visible hits only, whatever the walk hands out, and stop at both ends.
void TestHitNavigation::urlsOfVisibleHits()
{
    QFETCH(bool, postpone);
    // Addresses are built from the open library; without it getNextUrl() fails, as the next test
    // shows.
    const ThreadLibrary library;
    const auto hidden = std::make_shared<HiddenSearchResults>();
    hide(*hidden, 1, 10);
    // Seventy-one hidden items, enough to be held back, while the ten above are a short run that a
    // walk hands out. The addresses must skip both.
    hide(*hidden, 20, 90);
    SearchResultsPointer pointer(postpone, nullptr);
    pointer.reset(makeSet(100), hidden);

    // The call moves the cursor onto the hit it addresses, here from before the first item to item
    // 0. The argument becomes the tab of the address.
    const QString first = pointer.getNextUrl(5);
    QCOMPARE(indexInUrl(first), 0);
    QCOMPARE(UrlCreatorImpl::fromString(first).tabId, 5);
    QCOMPARE(indexInUrl(pointer.getNextUrl(5)), 11);
    QCOMPARE(indexInUrl(pointer.getPreviousUrl(5)), 0);
    QCOMPARE(pointer.getPreviousUrl(5), QString());

    pointer.seek(docOf(19));
    // The step from 19 passes over the hidden items 20 to 90.
    QCOMPARE(indexInUrl(pointer.getNextUrl(7)), 91);
    pointer.seek(docOf(99));
    QCOMPARE(pointer.getNextUrl(5), QString());
    QCOMPARE(indexInUrl(pointer.getPreviousUrl(5)), 98);
}

// A failure shows its text and gives no address; the cursor stays where the step left it.
void TestHitNavigation::urlFailuresYieldNothing()
{
    SearchResultsPointer pointer(true, nullptr);
    pointer.reset(makeSet(3), std::make_shared<HiddenSearchResults>());
    QTest::ignoreMessage(QtWarningMsg, "SearchResultsPointer::getNextUrl: "
                                       "KestrovaDB::getThreadDB: no library is open ERROR 0x3D1B7A21");
    QCOMPARE(pointer.getNextUrl(1), QString());
    // The failed call had already moved the cursor to item 0, so the next item is 1.
    QCOMPARE(indexOf(pointer.getNext()), 1);

    // An item whose section is gone.
    const std::shared_ptr<FTSearchResults> results = makeSet(1);
    const auto book = std::make_shared<FTSRBook>(results->status, 100);
    // The section is a temporary that nothing else holds, and it is destroyed at the end of this
    // statement. The item is left with a reference that no longer leads anywhere.
    const auto orphan = std::make_shared<FTSRItem>(std::make_shared<FTSRSection>(book, "1.1"),
                                                   std::make_shared<FTSREntity>(0), 0, docOf(1), 1.0);
    // The orphan, document 501, is put at position 0 and the intact item, document 500, at
    // position 1. Seeking 500 therefore leaves the orphan as the previous item.
    results->items = std::make_shared<SRItemsContainer>(
        std::vector<std::shared_ptr<const SRItem>>{orphan, results->items->items[0]});
    pointer.reset(results, std::make_shared<HiddenSearchResults>());
    pointer.seek(docOf(0));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SearchResultsPointer::getPreviousUrl: .*bad_weak_ptr"));
    QCOMPARE(pointer.getPreviousUrl(1), QString());
    // The cursor moved onto the orphan at position 0 before the address failed, so nothing is left
    // before it.
    QVERIFY(!pointer.hasPrevious());
}

void TestHitNavigation::kindsOfSets()
{
    SearchResultsPointer pointer(true, nullptr);
    // setResults() is not called, so this is a set without items: the cursor takes it without a
    // warning and finds nothing to walk.
    const std::shared_ptr<FTSearchResults> unfilled = FTSearchResults::create(std::make_shared<PlainStatus>());
    pointer.reset(unfilled, std::make_shared<HiddenSearchResults>());
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.getNext());

    const std::shared_ptr<WBWSearchResults> wordByWord = WBWSearchResults::create(std::make_shared<PlainStatus>());
    const auto book = std::make_shared<SRBook>(wordByWord->status, 100);
    const auto section = std::make_shared<WBWSRSection>(book, "1.1.1");
    auto container = std::make_shared<SRItemsContainer>();
    // Word-by-word items hang directly on a section, without the paragraph entities of the
    // full-text set, and the cursor walks them all the same.
    container->push(std::make_shared<WBWSRItem>(section, docOf(0), 1.0));
    container->push(std::make_shared<WBWSRItem>(section, docOf(1), 1.0));
    wordByWord->setResults(BooksSearchResults::Books{book}, BooksSearchResults::BooksById{{100, book}}, container);
    pointer.reset(wordByWord, std::make_shared<HiddenSearchResults>());
    QCOMPARE(walkToEnd(pointer), QList<int>({0, 1}));

    // ignoreMessage() also demands the message: the test fails if reset() accepts this kind of set
    // silently.
    QTest::ignoreMessage(QtWarningMsg, "FATAL ERROR 0x81741275");
    pointer.reset(GlossaryLikeResults::create(), std::make_shared<HiddenSearchResults>());
    QVERIFY(!pointer.hasNext());
    QVERIFY(!pointer.getNext());
    // Attached, though to nothing.
    QTest::ignoreMessage(QtWarningMsg, "SearchResultsPointer::seek: srItem not found!");
    QVERIFY(pointer.seek(docOf(0)));
}

KESTROVA_TEST_MAIN(TestHitNavigation)
#include "tst_hitnavigation.moc"
