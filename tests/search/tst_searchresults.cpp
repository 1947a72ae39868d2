/*
 * Checks how search result sets register themselves and how the book, section and item records
 * below them fetch and keep what they need. A result set gets its id on creation and is looked up
 * by that id in the process-wide SearchResultsManager, so the id checks depend on which sets were
 * created earlier. The records are built by hand from a bare status, so no search runs. Tests that
 * read the library hold a ThreadLibrary and change its tables through the calling thread's
 * connection, which shows whether a value was kept or is read again.
 */
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "database/DBException.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FoundHits.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchResultsManager.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchResults.h"
#include "pages/UrlCreatorImpl.h"

#include <QThread>

namespace {

using KC = KestrovaConstants;

// A status of a full-text search with no fingerprint of its own, for the records alone.
class PlainStatus : public SearchStatus
{
public:
    explicit PlainStatus(KC::Language language)
        : SearchStatus(nullptr)
    {
        // Assigned in the body because settings is an inherited member, which a derived
        // constructor cannot name in its initializer list. The language given here is the one the
        // records' library reads go by.
        settings = std::make_shared<FTSearchSettings>(language, ContentType(false, false, false), QString());
    }
    KC::SearchType searchType() const override { return KC::FullText; }
};

// A set that leaves its registry entry behind, as one caught half-way through its destruction does.
class VanishingResults : public BooksSearchResults
{
public:
    // The private constructor rules out make_shared, hence the plain new. Registration is a
    // separate step because init needs the shared_ptr that already owns the object.
    static std::shared_ptr<VanishingResults> create()
    {
        std::shared_ptr<VanishingResults> results(new VanishingResults);
        init(results, nullptr);
        return results;
    }
    // A derived destructor body runs before the base destructors, so by the time those run the id
    // is already 0 and the entry under the real id stays.
    ~VanishingResults() override { searchId = 0; }
    KC::SearchType searchType() const override { return KC::FullText; }

private:
    VanishingResults() = default;
};

// Returns a new status on each call, so a test that compares statuses or sets an id on one has to
// hold on to the pointer.
std::shared_ptr<SearchStatus> status(KC::Language language = KC::Russian)
{
    return std::make_shared<PlainStatus>(language);
}

} // namespace

// Result sets: their ids in the registry, the records that group the found items, and the library
// records they read on first use.
class TestSearchResults : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared. This one has to stay first, as it
    // expects the ids 1, 2 and 3 from a registry that has handed out none yet.
    void idsCountUpAndAreNeverReused();
    void setsReleasedOnAnotherThreadLeaveTheRegistry();
    void aSetBeingDestroyedIsNotHandedOut();
    void itemsByDocNumber();
    void booksAndSections();
    void sectionOutlivingItsHits();
    void libraryRecordsAreReadOnce();
    void missingSectionTextIsNotKept();
    void itemAddressIsBuiltOnceAndRetargeted();
};

void TestSearchResults::idsCountUpAndAreNeverReused()
{
    const std::shared_ptr<SearchStatus> firstStatus = status();
    std::shared_ptr<FTSearchResults> first = FTSearchResults::create(firstStatus);
    // The first set of the process.
    QCOMPARE(first->searchId, 1);
    // Creating the set also writes its id into the status, which is how code holding just the
    // status can tell which set it belongs to.
    QCOMPARE(firstStatus->searchId, 1);
    QCOMPARE(first->status, firstStatus);
    QCOMPARE(first->searchType(), KC::FullText);
    const std::shared_ptr<WBWSearchResults> second = WBWSearchResults::create(status(KC::Sanskrit));
    QCOMPARE(second->searchId, 2);
    QCOMPARE(second->searchType(), KC::WordByWord);
    QCOMPARE(SearchResultsManager::get().getSearchResults(1), std::shared_ptr<const SearchResults2>(first));

    // This drops the last owner, since the registry does not keep a set alive. The lookup that
    // follows warns and returns null, and the warning has to be announced before the call that
    // raises it.
    first.reset();
    QTest::ignoreMessage(QtWarningMsg, "SearchResultsManager::getSearchResults: Object not found");
    QVERIFY(!SearchResultsManager::get().getSearchResults(1));
    // Id 1 is free again by now, yet the next set gets 3: ids continue from the last one given.
    // The set is a temporary and is gone at the end of the statement.
    QCOMPARE(FTSearchResults::create(status())->searchId, 3);
    QTest::ignoreMessage(QtWarningMsg, "SearchResultsManager::erase: Object not found");
    // Erasing an unknown id gives a warning and leaves the other entries alone, as the lookup of
    // set 2 then shows.
    SearchResultsManager::get().erase(1);
    QCOMPARE(SearchResultsManager::get().getSearchResults(2), std::shared_ptr<const SearchResults2>(second));
}

void TestSearchResults::setsReleasedOnAnotherThreadLeaveTheRegistry()
{
    std::shared_ptr<FTSearchResults> results = FTSearchResults::create(status());
    // The id is read before the pointer is moved into the lambda, because results is empty
    // afterwards.
    const int id = results->searchId;
    // Moving, not copying, makes the lambda the sole owner, so the set is destroyed on the other
    // thread. The lambda is mutable because reset changes its captured pointer.
    kestrova::test::runOnOtherThread([held = std::move(results)]() mutable { held.reset(); });
    QTest::ignoreMessage(QtWarningMsg, "SearchResultsManager::getSearchResults: Object not found");
    QVERIFY(!SearchResultsManager::get().getSearchResults(id));
}

void TestSearchResults::aSetBeingDestroyedIsNotHandedOut()
{
    int id = 0;
    {
        const std::shared_ptr<VanishingResults> results = VanishingResults::create();
        // Copied out while the set lives, as its destructor zeroes the member.
        id = results->searchId;
    }
    // The entry is still there but its object has expired, so the lookup throws. An id with no
    // entry gives a warning and null instead.
    QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, SearchResultsManager::get().getSearchResults(id));
    // Removes the entry the destructor left behind, so it does not linger in the registry shared
    // with the later tests.
    SearchResultsManager::get().erase(id);
}

void TestSearchResults::itemsByDocNumber()
{
    const auto book = std::make_shared<FTSRBook>(status(), 100);
    const auto section = std::make_shared<FTSRSection>(book, "1.1");
    const auto entity = std::make_shared<FTSREntity>(0);
    // Items made here share section and entity and differ in document number, so two calls with 7
    // give distinct objects under the same key.
    const auto item = [&](int docNumber) { return std::make_shared<FTSRItem>(section, entity, 0, docNumber, 1.0); };

    SRItemsContainer container(4);
    const std::shared_ptr<FTSRItem> first = item(7);
    const std::shared_ptr<FTSRItem> again = item(7);
    container.push(item(3));
    container.push(std::shared_ptr<SRItem>(first));
    container.push(std::shared_ptr<SRItem>(again));
    // The duplicate is stored too: three pushes give three items. The lookup by number, however,
    // stays with the first one pushed, so 7 leads to index 1 and not 2.
    QCOMPARE(container.items.size(), size_t(3));
    QCOMPARE(container.get(7), std::shared_ptr<const SRItem>(first));
    QCOMPARE(container.getIndex(7), size_t(1));
    QCOMPARE(container.getIndex(3), size_t(0));
    QVERIFY(!container.get(8));
    // An unknown number gives the largest size_t value, not a negative one. Compare with
    // size_t(-1) before using the result as an index.
    QCOMPARE(container.getIndex(8), size_t(-1));

    // Built from a sequence: the same rule.
    SRItemsContainer ordered(std::vector<std::shared_ptr<const SRItem>>{again, item(3), first});
    // Here the other object with number 7 comes first in the sequence, so it is the one found, at
    // index 0, and item 3 moves to index 1.
    QCOMPARE(ordered.get(7), std::shared_ptr<const SRItem>(again));
    QCOMPARE(ordered.getIndex(7), size_t(0));
    QCOMPARE(ordered.getIndex(3), size_t(1));
    QCOMPARE(first->searchStatus(), book->status);
    QCOMPARE(first->searchType(), KC::FullText);
}

// A section kept after the hits of its search are gone answers with the records made before, and fails
// loudly for records never made, instead of answering that it has no hits.
void TestSearchResults::sectionOutlivingItsHits()
{
    const auto book = std::make_shared<FTSRBook>(status(), 100);
    const auto made = std::make_shared<FTSRSection>(book, "1.1");
    const auto never = std::make_shared<FTSRSection>(book, "2.4-6");
    {
        const auto found = std::make_shared<FoundHits>();
        // The hit refers to its section by what addSection returns. The leading 7 is the document
        // number the item record carries later.
        found->add(FoundHits::Hit{7, 1, 1.0, found->addSection(made), 0, 0, 0});
        found->add(FoundHits::Hit{9, 1, 1.0, found->addSection(never), 0, 0, 0});
        // This call makes the records while the hits still exist. The section named never is not
        // asked here, so it has nothing to fall back on once the block ends.
        QCOMPARE(made->getAllItems().size(), std::size_t(1));
    }
    const std::vector<std::shared_ptr<const SRItem>> items = made->getAllItems();
    QCOMPARE(items.size(), std::size_t(1));
    QCOMPARE(items.front()->docNumber, 7);
    QCOMPARE(made->docNumbers(), std::vector<int>{7});
    // Both ways of asking throw, so a caller cannot mistake lost hits for a section without
    // matches.
    QVERIFY_THROWS_EXCEPTION(Exception, never->getAllItems());
    QVERIFY_THROWS_EXCEPTION(Exception, never->docNumbers());
}

void TestSearchResults::booksAndSections()
{
    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(status());
    const auto book = std::make_shared<FTSRBook>(results->status, 100);
    const auto section = std::make_shared<FTSRSection>(book, "1.1");
    book->addSection(section);
    // A second section with a code the book already has is dropped: three calls leave two
    // sections, and the first object stays in both the list and the map.
    book->addSection(std::make_shared<FTSRSection>(book, "1.1"));
    book->addSection(std::make_shared<FTSRSection>(book, "2.4-6"));
    QCOMPARE(book->sections.size(), size_t(2));
    QCOMPARE(book->sections.front(), std::shared_ptr<const SRSection>(section));
    QCOMPARE(book->sectionsByCode.at("1.1"), std::shared_ptr<SRSection>(section));

    // The items of a section, entity after entity.
    const auto e1 = std::make_shared<FTSREntity>(4);
    const auto e2 = std::make_shared<FTSREntity>(9);
    const auto i1 = std::make_shared<FTSRItem>(section, e1, 0, 11, 0.5);
    const auto i2 = std::make_shared<FTSRItem>(section, e1, 1, 12, 0.4);
    const auto i3 = std::make_shared<FTSRItem>(section, e2, 0, 13, 0.3);
    e1->addItem(i1);
    e1->addItem(i2);
    e2->addItem(i3);
    section->addItem(e1);
    section->addItem(e2);
    const std::vector<std::shared_ptr<const SRItem>> all = section->getAllItems();
    QCOMPARE(all, (std::vector<std::shared_ptr<const SRItem>>{i1, i2, i3}));

    const auto wbwBook = std::make_shared<SRBook>(results->status, 101);
    const auto wbwSection = std::make_shared<WBWSRSection>(wbwBook, "12");
    const auto w1 = std::make_shared<WBWSRItem>(wbwSection, 21, 1.0);
    const auto w2 = std::make_shared<WBWSRItem>(wbwSection, 22, 1.0);
    // Word-by-word sections take items directly, with no entity level between, and return them in
    // the order added.
    wbwSection->addItem(w1);
    wbwSection->addItem(w2);
    QCOMPARE(wbwSection->getAllItems(), (std::vector<std::shared_ptr<const SRItem>>{w1, w2}));
    QCOMPARE(w1->searchType(), KC::WordByWord);

    // The books go in twice, as the ordered list and as the map by id, and the caller has to keep
    // the two in step. Item 13 is third in the sequence, hence index 2.
    results->setResults(BooksSearchResults::Books{book}, BooksSearchResults::BooksById{{100, book}},
                        std::make_shared<SRItemsContainer>(std::vector<std::shared_ptr<const SRItem>>(all)));
    QCOMPARE(results->getBook(100), std::shared_ptr<const SRBook>(book));
    QVERIFY(!results->getBook(101));
    QCOMPARE(results->items->getIndex(13), size_t(2));

    // A detached item cannot reach its search.
    const auto orphan = std::make_shared<WBWSRItem>(std::make_shared<WBWSRSection>(wbwBook, "x"), 1, 0);
    QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, orphan->searchStatus());
}

// Each record reads its library record once, through the connection of the thread that asks; after that
// the library is not asked again, even when it changed.
void TestSearchResults::libraryRecordsAreReadOnce()
{
    const ThreadLibrary library;
    const auto book = std::make_shared<FTSRBook>(status(KC::Russian), 100);
    const auto section = std::make_shared<FTSRSection>(book, "1.1");
    QStringList read;
    // The first reads happen on the other thread, and the checks below use the same records from
    // this one, so a kept record is not bound to the thread that read it.
    kestrova::test::runOnOtherThread([&] {
        read << book->bookInfo()->name << section->bookSection()->name << section->bookPart()->title;
    });
    QCOMPARE(read, QStringList({"Шримад-Бхагаватам. Песнь 1", "Вопросы мудрецов", "Вопросы мудрецов"}));
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    // With the tables emptied, a further read would find no row, so correct answers below can come
    // just from the kept records. The tables ending in 2 belong to the Russian status used here.
    db->exec("DELETE FROM BookInfo2");
    db->exec("DELETE FROM BookSections2");
    db->exec("DELETE FROM BookParts2");
    QCOMPARE(book->bookInfo()->name, QStringLiteral("Шримад-Бхагаватам. Песнь 1"));
    QCOMPARE(section->bookInfo(), book->bookInfo());
    QCOMPARE(section->bookSection()->code, QStringLiteral("1.1"));
    QCOMPARE(section->bookPart()->sectionCode, QStringLiteral("1.1"));

    // A record handed over is not read either.
    const auto other = std::make_shared<FTSRSection>(book, "2.4-6");
    auto handed = std::make_shared<BookSection>();
    handed->name = QStringLiteral("handed over");
    // Set before the first bookSection call, so the emptied table is not consulted.
    other->setBookSection(handed);
    QCOMPARE(other->bookSection()->name, QStringLiteral("handed over"));
    // Nothing was kept for this book, so it does ask the library, and a missing row surfaces as
    // DBNotFound, not as a null record.
    QVERIFY_THROWS_EXCEPTION(DBNotFound, std::make_shared<SRBook>(book->status, 101)->bookInfo());
}

void TestSearchResults::missingSectionTextIsNotKept()
{
    const ThreadLibrary library;
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    // The row is set aside so that it can be put back unchanged. A temporary table is visible just
    // to the connection that created it, so the restore has to go through the same db.
    db->exec("CREATE TEMP TABLE Kept AS SELECT * FROM BookParts1 WHERE sectionCode='a1'");
    db->exec("DELETE FROM BookParts1 WHERE sectionCode='a1'");
    const auto book = std::make_shared<FTSRBook>(status(KC::English), 103);
    const auto section = std::make_shared<FTSRSection>(book, "a1");
    // Caught by hand because the message is checked as well as the type. QFAIL leaves the test
    // function if nothing is thrown.
    try {
        section->bookPart();
        QFAIL("a missing section text was read");
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Раздел книги не найден!"));
    }
    db->exec("INSERT INTO BookParts1 SELECT * FROM Kept");
    // The same section object is asked again: the failed read left no empty record behind, so it
    // goes back to the library and finds the restored row.
    QCOMPARE(section->bookPart()->title, QStringLiteral("Early Years"));
}


void TestSearchResults::itemAddressIsBuiltOnceAndRetargeted()
{
    const ThreadLibrary library;
    const std::shared_ptr<SearchStatus> found = status(KC::Russian);
    // Set by hand because no result set is created here to assign it. The address picks it up from
    // the status.
    found->searchId = 41;
    const auto book = std::make_shared<FTSRBook>(found, 100);
    const auto section = std::make_shared<FTSRSection>(book, "1.1.1");
    const auto item = std::make_shared<FTSRItem>(section, std::make_shared<FTSREntity>(0), 0, 17, 1.0);

    item->createUrl(5);
    const UrlCreatorImpl address = UrlCreatorImpl::fromString(item->url);
    QCOMPARE(address.queryType, UrlCreator::OpenBook);
    QCOMPARE(address.language(), KC::Russian);
    QCOMPARE(address.catalogTab, KC::Categories);
    QCOMPARE(address.searchId, 41);
    QCOMPARE(address.tabId, 5);
    QCOMPARE(address.getSectionCode(), QStringLiteral("1.1.1"));
    // The last step of the path is the item itself, identified by its document number, 17. The
    // steps before it lead down to the section.
    QCOMPARE(address.parentHierarchyItems().back().type, KC::SRItemId);
    QCOMPARE(address.parentHierarchyItems().back().id.toInt(), 17);
    QVERIFY(item->readablePath.contains(QStringLiteral(" • ")));

    // The path is not read again: the library may have lost the book meanwhile.
    const QString firstUrl = item->url;
    const QString readable = item->readablePath;
    // From here on, building the path from the library would fail, so the calls below have to work
    // from what was kept.
    KestrovaDB::getThreadDB()->exec("DELETE FROM BookSections2");
    item->createUrl(5);
    QCOMPARE(item->url, firstUrl);
    item->createUrl(7);
    QCOMPARE(item->readablePath, readable);
    // A new tab id changes that one part of the address: putting 5 back in place of 7 gives the
    // first address again. The replacement works on a copy because replace edits the string in
    // place.
    QCOMPARE(QString(item->url).replace(QStringLiteral("tabId=7"), QStringLiteral("tabId=5")), firstUrl);

    // Another item of the section takes the path its section read for the first.
    const auto sibling = std::make_shared<FTSRItem>(section, std::make_shared<FTSREntity>(0), 0, 19, 1.0);
    // The first createUrl on this item, yet it works with the section table emptied, since the
    // shared section already holds the path.
    sibling->createUrl(5);
    QCOMPARE(sibling->readablePath, readable);
    const UrlCreatorImpl siblingAddress = UrlCreatorImpl::fromString(sibling->url);
    const std::vector<ParentHierarchyItem> &path = address.parentHierarchyItems();
    const std::vector<ParentHierarchyItem> &siblingPath = siblingAddress.parentHierarchyItems();
    QCOMPARE(siblingPath.size(), path.size());
    // Compares the steps up to the last, which differs by design: 17 for the first item, 19 for
    // the sibling. Writing i + 1 < size avoids the wrap-around that size() - 1 has on an empty
    // path.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        QCOMPARE(siblingPath[i].type, path[i].type);
        QCOMPARE(siblingPath[i].id, path[i].id);
    }
    QCOMPARE(siblingPath.back().type, KC::SRItemId);
    QCOMPARE(siblingPath.back().id.toInt(), 19);
    QCOMPARE(siblingAddress.searchId, 41);
    QCOMPARE(siblingAddress.tabId, 5);

    // Without its section the item has no address.
    const auto orphan = std::make_shared<FTSRItem>(std::make_shared<FTSRSection>(book, "1.1"),
                                                   std::make_shared<FTSREntity>(0), 0, 18, 1.0);
    // As with the status lookup, the item's section was a temporary and is gone, so createUrl
    // throws and does not build a partial address.
    QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, orphan->createUrl(1));
}

// The test class is declared with Q_OBJECT in a .cpp file, so its moc output is included below,
// after the class definition it needs.
KESTROVA_TEST_MAIN(TestSearchResults)
#include "tst_searchresults.moc"
