/*
 * Checks how ResultOrders arranges the books and items of a full-text result set. buildSet turns a
 * short list of hits into linked books, sections, entities and items, sortBoth applies the book
 * order and then the item order, and docsOf and booksOf read the outcome back as plain numbers.
 * The orders that use section positions read them from a library, so a ThreadLibrary filled by
 * storePositions has to be alive while they run; some checks leave it out on purpose to see which
 * calls need it. Records point to their parents weakly, so a set must own its books and sections
 * for a sort to succeed.
 */
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "core/Exception.h"
#include "core/SectionsCatalogPositions.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/ResultOrders.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"

#include <map>
#include <utility>

namespace {

using KC = KestrovaConstants;

class PlainStatus : public SearchStatus
{
public:
    PlainStatus()
        : SearchStatus(nullptr)
    {
    }
    KC::SearchType searchType() const override { return KC::FullText; }
};

// One found item: its book, section, paragraph entity, paragraph, document number and score.
struct Hit
{
    // The rows below fill this as an aggregate, so the field order is part of their meaning: {1,
    // "p5", 0, 0, 30} is book 1, section p5, entity 0, paragraph 0, document 30. The score comes
    // last so that rows which don't sort by it can leave it out.
    int book = 0;
    QString section;
    unsigned long entity = 0;
    unsigned long paragraph = 0;
    int doc = 0;
    double score = 1.0;
};
using Hits = QList<Hit>;
using Counts = QMap<int, int>;

// Russian has a positions table, English none at all.
void storePositions(KestrovaDB &db)
{
    // Gives p2 < p5 < p7. Any other code in the rows, such as "nowhere" or "x1", has no position
    // on purpose.
    SectionsCatalogPositions positions;
    positions.set(QStringLiteral("p2"), 2);
    positions.set(QStringLiteral("p5"), 5);
    positions.set(QStringLiteral("p7"), 7);
    db.setSectionsCatalogPositions(KC::Russian, positions);
}

// Builds a full-text set: first the books that only a name match put in the set (so the orders must move
// them), then the hits in collector order. A book's count is the number of its hits unless `counts` gives it.
std::shared_ptr<FTSearchResults> buildSet(const Hits &hits, const Counts &counts = {},
                                          const QList<int> &namedOnly = {})
{
    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(std::make_shared<PlainStatus>());
    std::map<int, std::shared_ptr<FTSRBook>> books;
    // Keyed by book and code together, so the same code in two books makes two section objects,
    // each with its own parent.
    std::map<std::pair<int, QString>, std::shared_ptr<FTSRSection>> sections;
    BooksSearchResults::Books order;
    auto container = std::make_shared<SRItemsContainer>(hits.size());
    // These books enter the order before any book with a hit, with no sections. A book listed here
    // that also has hits keeps this early place, as the hit loop finds it in the map.
    for (const int id : namedOnly) {
        auto book = std::make_shared<FTSRBook>(results->status, id);
        books[id] = book;
        order.push_back(book);
    }
    for (const Hit &hit : hits) {
        // A reference into the map: a missing id inserts a null pointer, and the assignment below
        // then fills the map entry itself. The section lookup works the same way.
        std::shared_ptr<FTSRBook> &book = books[hit.book];
        if (!book) {
            book = std::make_shared<FTSRBook>(results->status, hit.book);
            order.push_back(book);
        }
        std::shared_ptr<FTSRSection> &section = sections[{hit.book, hit.section}];
        if (!section) {
            section = std::make_shared<FTSRSection>(book, hit.section);
            // The item's link to its section does not keep it alive and the local map dies on
            // return, so the book has to hold the section.
            book->addSection(section);
        }
        std::shared_ptr<FTSREntity> entity;
        // Hits of one section with the same entity index share one entity object, which the rows
        // about paragraph order rely on.
        for (const std::shared_ptr<FTSREntity> &e : section->entities)
            if (e->entityIndex == hit.entity)
                entity = e;
        if (!entity) {
            entity = std::make_shared<FTSREntity>(hit.entity);
            section->addItem(entity);
        }
        auto item = std::make_shared<FTSRItem>(section, entity, hit.paragraph, hit.doc, hit.score);
        // Must come before the push, which moves the pointer out of `item`.
        entity->addItem(item);
        container->push(std::move(item));
        ++book->freq;
    }
    BooksSearchResults::BooksById byId;
    for (const auto &[id, book] : books) {
        // Replaces the tally of hits only where the row names the book. With Counts{{2, 5}}, book
        // 2 gets 5 although it has one hit, and book 1 keeps its two.
        book->freq = counts.value(id, book->freq);
        byId.emplace(id, book);
    }
    results->setResults(std::move(order), std::move(byId), container);
    return results;
}

// Document numbers differ within each row, so they identify the items. The set must have a
// container: a set that was never filled has a null one.
QList<int> docsOf(const BooksSearchResults &results)
{
    QList<int> docs;
    for (const auto &item : results.items->items)
        docs << item->docNumber;
    return docs;
}

QList<int> booksOf(const BooksSearchResults &results)
{
    QList<int> ids;
    for (const auto &book : results.books)
        ids << book->bookId;
    return ids;
}

// Only the language and the sort vary between requests; the query text stays empty.
std::shared_ptr<FTSearchSettings> request(KC::Language language, KC::SearchSort sort)
{
    auto settings = std::make_shared<FTSearchSettings>(language, ContentType(false, false, false), QString());
    settings->searchSort = sort;
    return settings;
}

// Each call picks its order from the same settings. Expected values in the rows describe the set
// after both have run.
void sortBoth(BooksSearchResults &results, const SearchSettings &settings)
{
    ResultOrders::sortBooks(results, settings);
    ResultOrders::sortSections(results, settings);
}

} // namespace

// Has to stand outside the anonymous namespace, because the macro specialises a Qt template. It
// lets a list of hits serve as a test data column.
Q_DECLARE_METATYPE(Hit)

// The orders of found books and items; the item order is the one the result page, the result tree and
// the hit navigation follow.
class TestResultOrders : public QObject
{
    Q_OBJECT

private slots:
    void emptySetsReadNoLibrary();
    // Qt Test runs this before orders() because of the _data suffix, then calls orders() once for
    // each row.
    void orders_data();
    void orders();
    void failuresLeaveTheOrder();
};

// An empty result is the common outcome of a search; it must not touch a library that may be busy or gone.
void TestResultOrders::emptySetsReadNoLibrary()
{
    // Two kinds of empty: this set never got a container, so its items pointer is null, while
    // buildSet({}) gives a container with nothing in it. No ThreadLibrary exists in this test, so
    // a sort that tried to read positions would throw.
    const std::shared_ptr<FTSearchResults> unfilled = FTSearchResults::create(std::make_shared<PlainStatus>());
    const std::shared_ptr<FTSearchResults> empty = buildSet({});
    for (const KC::SearchSort sort : {KC::ByRelevance, KC::ByCatalog, KC::ByMatch}) {
        sortBoth(*unfilled, *request(KC::Russian, sort));
        sortBoth(*empty, *request(KC::Russian, sort));
    }
    // Sorting must leave the null pointer null and not put an empty container in its place.
    QVERIFY(!unfilled->items);
    QVERIFY(empty->items->items.empty());
    QVERIFY(empty->books.empty());

    // The same call on a set with an item does go to the library, which is not there.
    const std::shared_ptr<FTSearchResults> one = buildSet({{1, "p2", 0, 0, 10}});
    QVERIFY_THROWS_EXCEPTION(Exception, sortBoth(*one, *request(KC::Russian, KC::ByCatalog)));
}

void TestResultOrders::orders_data()
{
    // Column names and types must match the QFETCH lines in orders(), which look them up by name
    // at run time.
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<KC::SearchSort>("sort");
    QTest::addColumn<Hits>("hits");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QList<int>>("namedOnly");
    QTest::addColumn<QList<int>>("docs");
    QTest::addColumn<QList<int>>("books");

    // The order named by relevance still lists the books by count.
    QTest::newRow("relevance: items by score, books by count")
        << KC::Russian << KC::ByRelevance
        << Hits{{1, "p2", 0, 0, 10, 0.5}, {1, "p5", 0, 0, 11, 0.9}, {2, "p7", 0, 0, 20, 0.7}} << Counts{{2, 5}}
        << QList<int>() << QList<int>{11, 20, 10} << QList<int>{2, 1};
    // Long enough that an unstable sort would move equal keys.
    Hits equal;
    QList<int> equalDocs;
    QList<int> equalBooks;
    for (int i = 0; i < 40; ++i) {
        // Every hit ties with the others in all three orders: the same score, the same section
        // code, entity and paragraph, and one match in each book. So the expected lists are simply
        // the input order, documents 1000 to 1039 and books 1 to 40.
        equal << Hit{i + 1, "p2", 0, 0, 1000 + i, 0.5};
        equalDocs << 1000 + i;
        equalBooks << i + 1;
    }
    QTest::newRow("relevance: many equal keys keep their order")
        << KC::Russian << KC::ByRelevance << equal << Counts() << QList<int>() << equalDocs << equalBooks;
    QTest::newRow("catalogue: many equal keys keep their order")
        << KC::Russian << KC::ByCatalog << equal << Counts() << QList<int>() << equalDocs << equalBooks;
    QTest::newRow("match: many equal keys keep their order")
        << KC::Russian << KC::ByMatch << equal << Counts() << QList<int>() << equalDocs << equalBooks;
    // Positions are 5, none and 2, so the items come out as 32, 30, 31. Book 1 counts as position
    // 5 and book 2 as 2, which puts book 2 first.
    QTest::newRow("catalogue: positioned sections first, the unpositioned last")
        << KC::Russian << KC::ByCatalog
        << Hits{{1, "p5", 0, 0, 30}, {1, "nowhere", 0, 0, 31}, {2, "p2", 0, 0, 32}} << Counts() << QList<int>()
        << QList<int>{32, 30, 31} << QList<int>{2, 1};
    // The entity outranks the paragraph: entity 1 with paragraph 9 precedes entity 3 with
    // paragraph 0.
    QTest::newRow("catalogue: one section, entities in order")
        << KC::Russian << KC::ByCatalog << Hits{{1, "p2", 3, 0, 40}, {1, "p2", 1, 9, 41}} << Counts()
        << QList<int>() << QList<int>{41, 40} << QList<int>{1};
    QTest::newRow("catalogue: one entity, paragraphs in order")
        << KC::Russian << KC::ByCatalog << Hits{{1, "p2", 1, 4, 50}, {1, "p2", 1, 2, 51}} << Counts()
        << QList<int>() << QList<int>{51, 50} << QList<int>{1};
    // Indices past 32 bits must not wrap into small ones.
    QTest::newRow("catalogue: wide indices compare whole")
        << KC::Russian << KC::ByCatalog
        << Hits{{1, "p2", 0x100000000UL, 0, 52}, {1, "p2", 1, 0x100000001UL, 53}, {1, "p2", 1, 7, 54}} << Counts()
        << QList<int>() << QList<int>{54, 53, 52} << QList<int>{1};
    // The books by the first section the search met in them, not their smallest position.
    QTest::newRow("catalogue: books by their first found section")
        << KC::Russian << KC::ByCatalog
        << Hits{{1, "p7", 0, 0, 60}, {1, "p2", 0, 0, 61}, {2, "p5", 0, 0, 62}} << Counts() << QList<int>()
        << QList<int>{61, 62, 60} << QList<int>{2, 1};
    // The set starts as 9, 8, 1, 2. Books 2 and 1 move ahead by positions 2 and 7, and 9 stays
    // before 8, so the tail is not sorted by id.
    QTest::newRow("catalogue: books named only by name matches come last, in their order")
        << KC::Russian << KC::ByCatalog << Hits{{1, "p7", 0, 0, 70}, {2, "p2", 0, 0, 71}} << Counts()
        << QList<int>{9, 8} << QList<int>{71, 70} << QList<int>{2, 1, 9, 8};
    // Entity 1 precedes entity 2 whatever the code, and within entity 1 paragraph 3 precedes 5,
    // giving 82, 81, 80. Both books lack a position and keep their order.
    QTest::newRow("catalogue: codes the table lacks fall back to entities and paragraphs")
        << KC::Russian << KC::ByCatalog
        << Hits{{1, "x1", 2, 0, 80}, {2, "x2", 1, 5, 81}, {2, "x2", 1, 3, 82}} << Counts() << QList<int>()
        << QList<int>{82, 81, 80} << QList<int>{1, 2};
    // With the Russian table the items would be 91, 92, 90 and book 2 would lead. Here the
    // entities 0, 1, 2 alone decide the items, and the books stay put.
    QTest::newRow("catalogue: a language without a table sorts all as unpositioned")
        << KC::English << KC::ByCatalog
        << Hits{{1, "p7", 2, 0, 90}, {2, "p2", 1, 0, 91}, {1, "p5", 0, 0, 92}} << Counts() << QList<int>()
        << QList<int>{92, 91, 90} << QList<int>{1, 2};
    // Book 2 leads with 9 matches against 7, so its p5 and p7 items come before even the p2 item
    // of book 1. Inside each book the positions decide.
    QTest::newRow("match: the book with more matches first, each by catalogue")
        << KC::Russian << KC::ByMatch
        << Hits{{1, "p2", 0, 0, 100}, {1, "p7", 0, 0, 101}, {2, "p7", 0, 0, 110}, {2, "p5", 0, 0, 111}}
        << Counts{{1, 7}, {2, 9}} << QList<int>() << QList<int>{111, 110, 100, 101} << QList<int>{2, 1};
    // With 7 matches each, the books tie and positions 2, 5, 7 order the items across both, so
    // book 2's item lands between the two of book 1. The book list itself keeps its order.
    QTest::newRow("match: equal counts mix the books by position")
        << KC::Russian << KC::ByMatch
        << Hits{{1, "p7", 0, 0, 120}, {1, "p2", 0, 0, 121}, {2, "p5", 0, 0, 130}} << Counts{{1, 7}, {2, 7}}
        << QList<int>() << QList<int>{121, 130, 120} << QList<int>{1, 2};
    // Match order does not look inside a section.
    QTest::newRow("match: one section keeps the collector order")
        << KC::Russian << KC::ByMatch << Hits{{1, "p2", 5, 0, 140}, {1, "p2", 1, 0, 141}} << Counts()
        << QList<int>() << QList<int>{140, 141} << QList<int>{1};
    // The one value past the known orders that the type can hold.
    QTest::newRow("an unknown order changes nothing")
        << KC::Russian << KC::SearchSort(3) << Hits{{1, "p7", 0, 0, 150, 0.1}, {2, "p2", 0, 0, 151, 0.9}}
        << Counts{{2, 9}} << QList<int>() << QList<int>{150, 151} << QList<int>{1, 2};
}

void TestResultOrders::orders()
{
    QFETCH(KC::Language, language);
    QFETCH(KC::SearchSort, sort);
    QFETCH(Hits, hits);
    QFETCH(Counts, counts);
    QFETCH(QList<int>, namedOnly);
    QFETCH(QList<int>, docs);
    QFETCH(QList<int>, books);

    // Must outlive the sort below, which reads the positions through it.
    const ThreadLibrary library(storePositions);
    const std::shared_ptr<FTSearchResults> results = buildSet(hits, counts, namedOnly);
    // A copy taken before the sort. The last check compares it with the set's map, so a sort may
    // reorder the book list but not alter the lookup by id.
    const BooksSearchResults::BooksById byId = results->booksById;
    sortBoth(*results, *request(language, sort));

    // Stops the test on a mismatch, so the index loop below runs only when the items are exactly
    // the expected ones.
    QCOMPARE(docsOf(*results), docs);
    QCOMPARE(booksOf(*results), books);
    // The doc-number index follows the new order, which the navigation seeks by.
    for (qsizetype i = 0; i < docs.size(); ++i)
        QCOMPARE(results->items->getIndex(docs[i]), std::size_t(i));
    QVERIFY(results->booksById == byId);
}

// A set whose records lost their parents, or a library that cannot be read, stops the sort before
// anything changed.
void TestResultOrders::failuresLeaveTheOrder()
{
    const auto status = std::make_shared<PlainStatus>();
    const auto book = std::make_shared<FTSRBook>(status, 1);
    const auto section = std::make_shared<FTSRSection>(book, "p7");
    const auto entity = std::make_shared<FTSREntity>(0);
    const auto kept = std::make_shared<FTSRItem>(section, entity, 0, 1, 0.1);
    // The temporary section is destroyed at the end of this statement, leaving the item with an
    // expired link. The two other broken items are made the same way, one through its section's
    // book and one through its entity.
    const auto sectionGone =
        std::make_shared<FTSRItem>(std::make_shared<FTSRSection>(book, "p2"), entity, 0, 2, 0.9);
    const auto orphanSection = std::make_shared<FTSRSection>(std::make_shared<FTSRBook>(status, 2), "p2");
    const auto bookGone = std::make_shared<FTSRItem>(orphanSection, entity, 0, 3, 0.9);
    const auto entityGone = std::make_shared<FTSRItem>(section, std::make_shared<FTSREntity>(0), 0, 4, 0.9);

    // The intact item (p7, score 0.1) goes first and the broken one (score 0.9) second, so an
    // untouched set reads {1, n} and any order that did run by score would show as {n, 1}.
    const auto setOf = [&](const std::shared_ptr<FTSRItem> &broken) {
        const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(status);
        std::vector<std::shared_ptr<const SRItem>> items{kept, broken};
        results->setResults(BooksSearchResults::Books{book}, BooksSearchResults::BooksById{{1, book}},
                            std::make_shared<SRItemsContainer>(std::move(items)));
        return results;
    };

    {
        const ThreadLibrary library(storePositions);
        const std::shared_ptr<FTSearchResults> results = setOf(sectionGone);
        // Holding the old container also keeps its address in use, so a replacement could not pass
        // the pointer comparison below by chance.
        const std::shared_ptr<const SRItemsContainer> before = results->items;
        QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, ResultOrders::sortByCatalog(*results, KC::Russian));
        QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, ResultOrders::sortByMatch(*results, KC::Russian));
        QCOMPARE(results->items, before);

        const std::shared_ptr<FTSearchResults> noBook = setOf(bookGone);
        // Match order needs the book for its count, and this item's section has lost its book.
        // This check has to precede the catalogue sort, which succeeds and reorders the set: p2
        // before p7 gives {3, 1}.
        QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, ResultOrders::sortByMatch(*noBook, KC::Russian));
        QCOMPARE(docsOf(*noBook), QList<int>({1, 3}));
        // The catalogue order needs no book.
        ResultOrders::sortByCatalog(*noBook, KC::Russian);
        QCOMPARE(docsOf(*noBook), QList<int>({3, 1}));

        const std::shared_ptr<FTSearchResults> noEntity = setOf(entityGone);
        // Both items are in p7, so their position ties and the entity is needed to order them.
        QVERIFY_THROWS_EXCEPTION(std::bad_weak_ptr, ResultOrders::sortByCatalog(*noEntity, KC::Russian));
        QCOMPARE(docsOf(*noEntity), QList<int>({1, 4}));
    }

    // Without a library the positions cannot be read.
    const std::shared_ptr<FTSearchResults> results = setOf(entityGone);
    // The library above ended with its block, so none is available here, and the expected type is
    // the library's Exception, not std::bad_weak_ptr.
    QVERIFY_THROWS_EXCEPTION(Exception, ResultOrders::sortByMatch(*results, KC::Russian));
    QVERIFY_THROWS_EXCEPTION(Exception, ResultOrders::sortBooksByCatalog(*results, KC::Russian));
    QCOMPARE(docsOf(*results), QList<int>({1, 4}));
    // The relevance order reads no library.
    ResultOrders::sortByRelevance(*results);
    // Scores 0.9 and 0.1 put document 4 first, even though its entity is gone: this order needs no
    // parent records either.
    QCOMPARE(docsOf(*results), QList<int>({4, 1}));
}

// The Q_OBJECT class is defined in this .cpp, so the moc output is included at the end, where the
// full class is already known.
KESTROVA_TEST_MAIN(TestResultOrders)
#include "tst_resultorders.moc"
