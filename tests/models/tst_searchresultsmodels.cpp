/*
 * Feeds small hand-made result sets to the book and glossary result models and compares the rows,
 * hit counts, ticks, document ids and messages that come out. A set written as short strings goes
 * through booksResults into a ResultPage, from there into the model by setSearchResults, and
 * restoreCheckState then carries the page's hidden documents into the ticks of a proxy on top.
 * dumpModel and dumpProxy turn both trees back into strings for comparison. The tests share one
 * library database, while the error list is emptied before each test. Expected log messages must
 * be announced before the call that writes them.
 */
#include "common/PlainSearchStatus.h"
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "database/KestrovaDB.h"
#include "models/BooksSearchResultsModel.h"
#include "models/GlossarySearchResultsModel.h"
#include "models/TreeViewProxyModel.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearchStatus.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WBWSearchStatus.h"
#include "tabs/SearchPageStatus.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

using KC = KestrovaConstants;
using Role = SearchResultsModel::Role;
using namespace LibraryFixture;

// Beside the fixture's Russian sections of book 100: "2.10", whose index follows "2.4-6" although its code
// sorts before it, and "9.9", whose parent section "9" is missing until a test adds it.
void addSections(KestrovaDB &db)
{
    // The language number is part of the table name, which cannot be a bound value, so it goes in
    // through arg; the row's own values are bound. "index" stands in brackets because it is an SQL
    // keyword.
    const QString insert = QStringLiteral("INSERT INTO BookSections%1(code, bookId, parentCode, left, right, depth, "
                                          "[index], slug, name, nameLC, title) VALUES(?, ?, ?, 0, 0, 2, ?, ?, ?, ?, ?)")
                               .arg(int(KC::Russian));
    // Takes what differs between the added sections; the slug repeats the code, and the title and
    // lower-case name come from the name.
    const auto section = [&](const QString &code, const QString &parent, int index, const QString &name) {
        QSqlQuery q = db.query(insert);
        // The order must match the eight question marks of the statement: code, book, parent,
        // index, slug, name, lower-case name, title.
        for (const QVariant &value : {QVariant(code), QVariant(g_bhagavatamBook), QVariant(parent), QVariant(index),
                                      QVariant(code), QVariant(name), QVariant(name.toLower()), QVariant(name)})
            q.addBindValue(value);
        db.exec(q);
    };
    section(QStringLiteral("2.10"), QStringLiteral("2"), 7, QStringLiteral("Текст 10"));
    // Index 9 leaves room for the parent "9", which failedBookIsShownAndBuiltAgain inserts with
    // index 8.
    section(QStringLiteral("9.9"), QStringLiteral("9"), 9, QStringLiteral("Текст 9.9"));
}

using PlainStatus = kestrova::test::PlainSearchStatus;

// The state of a result page, its result set and hidden results set by the test.
class ResultPage : public SearchPageStatus
{
public:
    using SearchPageStatus::SearchPageStatus;

    // A page without results answers 0, the same number a model without results gives, so the two
    // ids can be compared in that case too.
    int getSearchId() const override { return results ? results->searchId : 0; }
    // Returns a reference to the member, so a set assigned to the page later is what the next call
    // sees. The member needs exactly this pointer type: a converted pointer would be a temporary
    // and the reference to it would dangle.
    const std::shared_ptr<const SearchResults2> &searchResults() const override { return results; }
    const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const override { return hidden; }
    QList<QVariant> returnedSearchResultsToDocIdsArray() const override { return {}; }

    std::shared_ptr<const SearchResults2> results;
    // Starts as an empty set, not as null; a test that needs a page without hidden results has to
    // reset it.
    std::shared_ptr<HiddenSearchResults> hidden = std::make_shared<HiddenSearchResults>();
};

// A result set over the Russian fixture, one entry per found book in result order:
// "<book id>[*<book hits>]: <code>=<doc>,<doc>; <code>=<doc>". The book's hits default to the sum of its
// sections' hits; every hit of a section is one document number.
std::shared_ptr<BooksSearchResults> booksResults(const QStringList &books, bool wordByWord = false)
{
    // Held as the common base of both search kinds, so that the callers need not know which one
    // was made.
    std::shared_ptr<BooksSearchResults> results;
    if (wordByWord)
        results = WBWSearchResults::create(
            std::make_shared<WBWSearchStatus>(std::make_shared<WBWSearchSettings>(KC::Russian)));
    else
        results = FTSearchResults::create(std::make_shared<PlainStatus>());
    for (const QString &entry : books) {
        // "100*7: 2.4-6=20" gives the head "100*7" and the body "2.4-6=20". For "101:" the body is
        // empty, the loop over sections does not run and the book ends with no sections and 0
        // hits.
        const QString head = entry.section(QLatin1Char(':'), 0, 0);
        const QString body = entry.section(QLatin1Char(':'), 1).trimmed();
        // Without a star the whole head is the first part, so "101" and "100*7" both give their
        // book id.
        const int bookId = head.section(QLatin1Char('*'), 0, 0).toInt();
        const auto book = wordByWord ? std::make_shared<SRBook>(results->status, bookId)
                                     : std::make_shared<FTSRBook>(results->status, bookId);
        int total = 0;
        for (const QString &found : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Trimmed because the blank after a semicolon would otherwise become part of the code,
            // and the section would not be found in the library.
            const QString code = found.section(QLatin1Char('='), 0, 0).trimmed();
            const QStringList docs = found.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (wordByWord) {
                // In a word-by-word set the items hang directly on the section, one for each
                // document number.
                const auto section = std::make_shared<WBWSRSection>(book, code);
                for (const QString &doc : docs)
                    section->addItem(std::make_shared<WBWSRItem>(section, doc.toInt(), 1.0));
                section->freq = int(docs.size());
                book->addSection(section);
            } else {
                const auto section = std::make_shared<FTSRSection>(book, code);
                // In a full-text set the items hang on an entity, which in turn is added to the
                // section; a single entity takes all hits of the section here.
                const auto entity = std::make_shared<FTSREntity>(0);
                for (const QString &doc : docs)
                    entity->addItem(std::make_shared<FTSRItem>(section, entity, 0, doc.toInt(), 1.0));
                section->addItem(entity);
                // The hit count is written by hand from the number of documents, separately from
                // adding the items. The sum for the book below relies on the same number.
                section->freq = int(docs.size());
                book->addSection(section);
            }
            total += int(docs.size());
        }
        // The star makes a book claim a total that its sections do not reach: "100*7: 2.4-6=20"
        // claims 7 while the sections sum to 1.
        book->freq = head.contains(QLatin1Char('*')) ? head.section(QLatin1Char('*'), 1).toInt() : total;
        // The list keeps the order in which the books are shown, the map finds a book by its id;
        // both must hold the same book object.
        results->books.push_back(book);
        results->booksById.emplace(bookId, book);
    }
    return results;
}

// Keeps the category next to the result set because the set does not keep it alive: glossaryRows
// lets go of the category here and the model can then no longer name the glossary's definitions.
// Hold the whole struct as long as identifiers are needed.
struct Glossaries
{
    std::shared_ptr<GlossarySearchResults> results;
    std::shared_ptr<GlossaryCategory> category;
};

// Glossaries 11 and 10 of category 2, found in that order.
Glossaries glossaryResults()
{
    Glossaries made;
    made.results = GlossarySearchResults::create(
        std::make_shared<GlossarySearchStatus>(std::make_shared<GlossarySearchSettings>(KC::English)));
    made.category = std::make_shared<GlossaryCategory>();
    made.category->id = 2;
    // The pairs deduce their second type as a plain character pointer, so names of different
    // length still fit in one list. They are UTF-8 and hold letters outside ASCII, hence fromUtf8
    // below.
    for (const auto &[id, name] : {std::pair{11, "Gītā Māhātmya"}, std::pair{10, "Bhagavad-gītā"}}) {
        auto glossary = std::make_shared<Glossary>();
        glossary->id = id;
        glossary->shortName = QString::fromUtf8(name);
        // The same glossary object goes into the category and into the results, which is how an
        // identifier such as "2 11" can join the category's id with the glossary's.
        made.category->addGlossary(glossary);
        made.results->addGlossary(std::make_shared<SRGlossary>(glossary));
    }
    return made;
}

// Follows a path of row numbers down from the root: {1, 0, 0} is the first child of the first
// child of the second top row, and an empty path gives the root itself. Each row must exist, since
// an invalid index also stands for the root and the next step would count from the top again.
QModelIndex at(const QAbstractItemModel &model, const QList<int> &rows)
{
    QModelIndex index;
    for (int row : rows)
        index = model.index(row, 0, index);
    return index;
}

// The tree as "<id>:<freq>", indented two blanks per level, "+" where the row has a tick box.
void dumpModel(const QAbstractItemModel &model, const QModelIndex &parent, int depth, QStringList &rows)
{
    // Asking for the row count is also what makes a lazily built book load its sections, so a dump
    // can cause log messages and errors.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const bool checkable = model.flags(index) & Qt::ItemIsUserCheckable;
        rows << QString(depth * 2, QLatin1Char(' ')) + model.data(index, Role::Id).toString() + QLatin1Char(':')
                    + model.data(index, Role::Freq).toString() + (checkable ? QStringLiteral("+") : QString());
        // Children are written directly after their own row, before its next sibling, which gives
        // the order of a fully expanded tree.
        dumpModel(model, index, depth + 1, rows);
    }
}

// Anything but checked or partly checked reads as "U", including a missing value, which converts
// to 0. dumpProxy therefore asks for the tick box first.
QString stateLetter(int state)
{
    return state == Qt::Checked ? QStringLiteral("C") : state == Qt::PartiallyChecked ? QStringLiteral("P")
                                                                                      : QStringLiteral("U");
}

// The proxy's rows as "<id>[:<tick>]", indented two blanks per level; rows without a tick box show none.
QStringList dumpProxy(const TreeViewProxyModel &proxy)
{
    QStringList rows;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        QString text = QString(proxy.data(index, TreeViewProxyModel::DepthRole).toInt() * 2, QLatin1Char(' '))
                     + proxy.data(index, Role::Id).toString();
        if (proxy.data(index, TreeViewProxyModel::CheckableRole).toBool())
            text += QLatin1Char(':') + stateLetter(proxy.data(index, TreeViewProxyModel::CheckStateRole).toInt());
        rows << text;
    }
    return rows;
}

// Makes document ids comparable with a plain list of numbers. A value that is no number would turn
// into 0, so the text identifiers of glossaries are compared without it.
QList<int> ints(const QVariantList &values)
{
    QList<int> list;
    for (const QVariant &value : values)
        list << value.toInt();
    return list;
}

// "warning:<text>" or "critical:<text>", expected exactly.
void expectMessages(const QStringList &messages)
{
    for (const QString &message : messages) {
        // A prefix other than "critical:" counts as a warning.
        const QtMsgType type = message.startsWith(QLatin1String("critical:")) ? QtCriticalMsg : QtWarningMsg;
        // Takes all that follows the first colon, so colons inside the message, as in
        // "BooksSearchResultsModel::loadSections: ...", survive. An announced message that never
        // comes fails the test as well.
        QTest::ignoreMessage(type, qPrintable(message.section(QLatin1Char(':'), 1)));
    }
}

} // namespace

// The result trees beside the full-text, word-by-word and glossary result pages, over hand-made result sets
// of the fixture library.
class TestSearchResultsModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void booksTreeTicksAndBranches_data();
    void booksTreeTicksAndBranches();
    void bookRowsAndSectionRowsAnswerTheirRoles_data();
    void bookRowsAndSectionRowsAnswerTheirRoles();
    void resultSetIsTakenFromThePageAndKept();
    void wrongOrMissingResultSetGivesNoRows_data();
    void wrongOrMissingResultSetGivesNoRows();
    void restoreNeedsAPageWithResults_data();
    void restoreNeedsAPageWithResults();
    void failedBookIsShownAndBuiltAgain();
    void glossaryRows();

private:
    // One library for all tests, made in initTestCase. What a test writes to it stays for those
    // that run later, such as the section "9" added by failedBookIsShownAndBuiltAgain.
    std::unique_ptr<ThreadLibrary> m_library;
    // Messages meant for the user in the running test, in the order they were reported.
    QStringList m_errors;
};

void TestSearchResultsModels::initTestCase()
{
    m_library = std::make_unique<ThreadLibrary>(&addSections);
}

void TestSearchResultsModels::init()
{
    m_errors.clear();
    // The receiver captures this object, so it must not outlive the test; cleanup takes it out
    // again, also after a failed test.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

void TestSearchResultsModels::cleanup()
{
    ApplicationServices::setErrorReceiver({});
}

void TestSearchResultsModels::cleanupTestCase()
{
    m_library.reset();
}

void TestSearchResultsModels::booksTreeTicksAndBranches_data()
{
    QTest::addColumn<QStringList>("books");      // see booksResults
    QTest::addColumn<bool>("wordByWord");
    QTest::addColumn<QStringList>("tree");       // see dumpModel
    QTest::addColumn<QList<int>>("branchRow");   // a row path, and the ids its branch answers
    QTest::addColumn<QList<int>>("branchIds");
    QTest::addColumn<QList<int>>("hidden");      // document numbers hidden on the page
    QTest::addColumn<int>("expansions");         // rows the restore expanded in the proxy
    QTest::addColumn<QStringList>("roots");      // the proxy's rows right after the restore
    QTest::addColumn<QStringList>("expanded");   // the proxy's rows once all is expanded
    QTest::addColumn<QStringList>("messages");

    // Found sections of book 100 out of order; its missing ancestors "1" and "2" come in with the sums below
    // them. "12" of book 101 is top-level: the book is the only tick box of its branch.
    const QStringList spread{"101: 12=30,31", "100: 2.10=21; 2.4-6=20; 1.1.2-3=12,13; 1.1=10; 1.1.1=11"};
    // A row's number is its own hits plus those below it. "1.1" has 1 of its own, 1 from "1.1.1"
    // and 2 from "1.1.2-3", which makes 4; "1" passes on the 4, "2" has 1 + 1, and book 100
    // arrives at 6.
    const QStringList spreadTree{"101:2+", "  12:2", "100:6+", "  1:4+", "    1.1:4+", "      1.1.1:1",
                                 "      1.1.2-3:2", "  2:2+", "    2.4-6:1", "    2.10:1"};
    // The lowest sections carry no tick box and so show no letter; their state is that of the
    // branch above.
    const QStringList allTicked{"101:C", "  12", "100:C", "  1:C", "    1.1:C", "      1.1.1", "      1.1.2-3",
                                "  2:C", "    2.4-6", "    2.10"};

    // The path {1, 0, 0} is "1.1" of book 100. Its own hit 10 comes first, then the children from
    // the last one up: 12 and 13 of "1.1.2-3", then 11 of "1.1.1".
    QTest::newRow("nothing hidden: all ticked, nothing expanded")
        << spread << false << spreadTree << QList<int>{1, 0, 0} << QList<int>{10, 12, 13, 11} << QList<int>()
        << 0 << QStringList{"101:C", "100:C"} << allTicked << QStringList();
    // For the whole book, "2" comes before "1" and within it "2.10" before "2.4-6", hence 21, 20
    // and then the ids of "1".
    QTest::newRow("a book's branch lists its hits from the last child up")
        << spread << true << spreadTree << QList<int>{1} << QList<int>{21, 20, 10, 12, 13, 11} << QList<int>()
        << 0 << QStringList{"101:C", "100:C"} << allTicked << QStringList();
    // The hits belong to "12", which has no tick box, so the tick of book 101 answers for them.
    // Expanding that one row is enough to reach it.
    QTest::newRow("hidden top-level section: its book unticked, the other stays")
        << spread << false << spreadTree << QList<int>{0} << QList<int>{30, 31} << QList<int>{30, 31} << 1
        << QStringList{"101:U", "100:C"}
        << QStringList{"101:U", "  12", "100:C", "  1:C", "    1.1:C", "      1.1.1", "      1.1.2-3", "  2:C",
                       "    2.4-6", "    2.10"}
        << QStringList();
    // Two rows are expanded, book 100 and its section "2". The branch "1" keeps its tick, which
    // leaves the book partly ticked.
    QTest::newRow("one branch hidden: only its path expanded, the book partly ticked")
        << spread << true << spreadTree << QList<int>{1, 1} << QList<int>{21, 20} << QList<int>{20, 21} << 2
        << QStringList{"101:C", "100:P"}
        << QStringList{"101:C", "  12", "100:P", "  1:C", "    1.1:C", "      1.1.1", "      1.1.2-3", "  2:U",
                       "    2.4-6", "    2.10"}
        << QStringList();
    // With every hit hidden, the book, "1" and "1.1" are expanded on the way down and all three
    // end unticked.
    QTest::newRow("two found sections share one missing parent")
        << QStringList{"100: 1.1.2-3=12,13; 1.1.1=11"} << false
        << QStringList{"100:3+", "  1:3+", "    1.1:3+", "      1.1.1:1", "      1.1.2-3:2"} << QList<int>{0, 0}
        << QList<int>{12, 13, 11} << QList<int>{11, 12, 13} << 3 << QStringList{"100:U"}
        << QStringList{"100:U", "  1:U", "    1.1:U", "      1.1.1", "      1.1.2-3"} << QStringList();
    // Document 10 is a hit of "1.1" itself. The tick follows the bottom section "1.1.1", whose hit
    // 11 is not hidden, so nothing is expanded and all stays ticked.
    QTest::newRow("own hits of a section with subsections are not its bottom's")
        << QStringList{"100: 1.1=10; 1.1.1=11"} << false
        << QStringList{"100:2+", "  1:2+", "    1.1:2+", "      1.1.1:1"} << QList<int>{0, 0, 0}
        << QList<int>{10, 11} << QList<int>{10} << 0 << QStringList{"100:C"}
        << QStringList{"100:C", "  1:C", "    1.1:C", "      1.1.1"} << QStringList();
    // Document 11 is hidden while 12 and 13 under the same tick box are not. The restore reports
    // this as critical, unticks the branch and goes on.
    QTest::newRow("some bottom hits of a branch hidden, others not: unticked all the same")
        << QStringList{"100: 1.1.1=11; 1.1.2-3=12,13"} << false
        << QStringList{"100:3+", "  1:3+", "    1.1:3+", "      1.1.1:1", "      1.1.2-3:2"} << QList<int>{0, 0, 0, 1}
        << QList<int>{12, 13} << QList<int>{11} << 3 << QStringList{"100:U"}
        << QStringList{"100:U", "  1:U", "    1.1:U", "      1.1.1", "      1.1.2-3"}
        << QStringList{"critical:UNKNOWN ERROR (0x64886310)"};
    // Book 101 has no hits and therefore neither tick box nor branch ids. Book 100 shows the 7 it
    // claims, its section shows 1, and the difference is logged as a warning.
    QTest::newRow("book found by name only, and a book whose hits do not add up")
        << QStringList{"101:", "100*7: 2.4-6=20"} << false << QStringList{"101:0", "100:7+", "  2:1+", "    2.4-6:1"}
        << QList<int>{0} << QList<int>() << QList<int>{20} << 2 << QStringList{"101", "100:U"}
        << QStringList{"101", "100:U", "  2:U", "    2.4-6"}
        << QStringList{"warning:BooksSearchResultsModel::loadSections: bookFreq != total sectionFreq"};
}

void TestSearchResultsModels::booksTreeTicksAndBranches()
{
    QFETCH(QStringList, books);
    QFETCH(bool, wordByWord);
    QFETCH(QStringList, tree);
    QFETCH(QList<int>, branchRow);
    QFETCH(QList<int>, branchIds);
    QFETCH(QList<int>, hidden);
    QFETCH(int, expansions);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, expanded);
    QFETCH(QStringList, messages);

    expectMessages(messages);
    // The pattern fits any warning that has text, so one that was not announced fails the row. An
    // announced warning counts once, which also proves that restoring, dumping and expanding do
    // not build a book's sections twice.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    BooksSearchResultsModel model;
    // Attached while the model is still empty, so that the consistency checks also follow the
    // insertion of the rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);

    // As the page logic does it for a new result set: take it, then put the page's hidden results into the ticks.
    ResultPage page;
    page.results = booksResults(books, wordByWord);
    for (int doc : hidden)
        page.hidden->setHidden(doc, true);
    model.setSearchResults(&page);
    QCOMPARE(model.getSearchResultsId(), page.getSearchId());
    // The spies start after the set was loaded; otherwise the rows inserted for the books would be
    // counted as expansions.
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
    model.restoreCheckState(&proxy, &page);
    QCOMPARE(inserted.size(), expansions);
    // As many removals as insertions: the restore collapses again what it expanded, and the proxy
    // shows only the roots afterwards.
    QCOMPARE(removed.size(), expansions);
    QCOMPARE(dumpProxy(proxy), roots);

    QStringList rows;
    dumpModel(model, QModelIndex(), 0, rows);
    QCOMPARE(rows, tree);
    QCOMPARE(ints(model.getBranchIds(at(model, branchRow))), branchIds);

    // Shows that the ticks put in by the restore are still right for rows that become visible
    // later.
    proxy.expandAll();
    QCOMPARE(dumpProxy(proxy), expanded);
    QVERIFY(m_errors.isEmpty());
}

void TestSearchResultsModels::bookRowsAndSectionRowsAnswerTheirRoles_data()
{
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("freq");

    // A book's id is a number, a section's id is its code as text.
    QTest::newRow("book") << QList<int>{0} << int(KC::Book) << QVariant(g_bhagavatamBook) << u"Том 9"_qs << 3;
    // "2" was not found itself; its 3 hits are the sum of 2 from "2.10" and 1 from "2.4-6".
    QTest::newRow("ancestor without hits") << QList<int>{0, 0} << int(KC::Section) << QVariant(u"2"_qs)
                                           << u"Песнь вторая"_qs << 3;
    QTest::newRow("found section") << QList<int>{0, 0, 1} << int(KC::Section) << QVariant(u"2.10"_qs)
                                   << u"Текст 10"_qs << 2;
}

void TestSearchResultsModels::bookRowsAndSectionRowsAnswerTheirRoles()
{
    QFETCH(QList<int>, path);
    QFETCH(int, type);
    QFETCH(QVariant, id);
    QFETCH(QString, display);
    QFETCH(int, freq);

    BooksSearchResultsModel model;
    ResultPage page;
    page.results = booksResults({"100: 2.10=21,22; 2.4-6=20"});
    model.setSearchResults(&page);
    // No row count is asked for first, so the model has to build the book's sections from the
    // index calls alone.
    const QModelIndex index = at(model, path);
    QVERIFY(index.isValid());

    QCOMPARE(model.data(index, Role::Type), QVariant(type));
    QCOMPARE(model.data(index, Role::IsBook), QVariant(type == KC::Book));
    QCOMPARE(model.data(index, Role::Id), id);
    // Variants holding different number types can compare equal, so the type is checked apart from
    // the value.
    QCOMPARE(model.data(index, Role::Id).metaType(), id.metaType());
    QCOMPARE(model.data(index, Role::Display), QVariant(display));
    QCOMPARE(model.data(index, Qt::DisplayRole), QVariant(display));
    QCOMPARE(model.data(index, Role::Freq), QVariant(freq));
    QCOMPARE(model.data(index, Role::Language), QVariant(int(KC::Russian)));
    QCOMPARE(model.data(index, Role::GetIndex).value<QModelIndex>(), index);
    QCOMPARE(model.data(index, Qt::ToolTipRole), QVariant());

    // Not a row of this model: nothing but the index itself.
    QCOMPARE(model.data(QModelIndex(), Role::GetIndex).value<QModelIndex>(), QModelIndex());
    QCOMPARE(model.data(QModelIndex(), Role::Type), QVariant());
    QCOMPARE(int(model.flags(QModelIndex())), int(Qt::NoItemFlags));
    QTest::ignoreMessage(QtWarningMsg, "BooksSearchResultsModel::getBranchIds: Invalid index");
    QVERIFY(model.getBranchIds(QModelIndex()).isEmpty());

    // Compared as a whole, so the default role names of Qt must not be mixed in; there "display"
    // belongs to Qt::DisplayRole, not to the model's own role.
    const QHash<int, QByteArray> names{{Role::Type, "type"}, {Role::IsBook, "isBook"}, {Role::GetIndex, "getIndex"},
                                       {Role::Id, "id"},     {Role::Display, "display"}, {Role::Freq, "freq"},
                                       {Role::Language, "language"}};
    QCOMPARE(model.roleNames(), names);
    // 256 is Qt::UserRole, the first value free for an application's own roles.
    QCOMPARE(int(Role::Type), 256);
}

void TestSearchResultsModels::resultSetIsTakenFromThePageAndKept()
{
    BooksSearchResultsModel model;
    QCOMPARE(model.getSearchResultsId(), 0);
    QCOMPARE(model.rowCount(), 0);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    ResultPage page;
    std::shared_ptr<BooksSearchResults> first = booksResults({"101: 12=1", "100: 1.1.1=2"});
    // Watches the set without owning it, to see when the last owner lets go.
    const std::weak_ptr<BooksSearchResults> firstAlive = first;
    page.results = first;
    model.setSearchResults(&page);
    QCOMPARE(model.getSearchResultsId(), first->searchId);
    QCOMPARE(model.rowCount(), 2);
    // Both books arrive in one insertion, not one each.
    QCOMPARE(inserted.size(), 1);

    // The page moves on; the tree shows its set until it is given the new one, and keeps the old alive.
    page.results = booksResults({"100: 2.4-6=3"});
    // The page already holds another set, so after this the model is the only owner left.
    first.reset();
    QVERIFY(!firstAlive.expired());
    QCOMPARE(model.data(model.index(0, 0), Role::Id), QVariant(g_gitaBook));
    QVERIFY(model.getSearchResultsId() != page.getSearchId());

    model.setSearchResults(&page);
    QCOMPARE(model.getSearchResultsId(), page.getSearchId());
    QCOMPARE(model.rowCount(), 1);
    // The exchange is one removal and one more insertion, never a model reset, so an attached
    // proxy sees ordinary row changes.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(reset.size(), 0);
    // Loading the new set must release the old one completely; a row or cache that still pointed
    // to it would keep it alive.
    QVERIFY(firstAlive.expired());
}

void TestSearchResultsModels::wrongOrMissingResultSetGivesNoRows_data()
{
    QTest::addColumn<bool>("glossaryModel");
    QTest::addColumn<QString>("results"); // "none", "books" or "glossaries"
    QTest::addColumn<QString>("warning");

    QTest::newRow("books, none") << false << "none" << "BooksSearchResultsModel::loadRootItems: searchResults=0";
    QTest::newRow("books, glossaries")
        << false << "glossaries" << "BooksSearchResultsModel::loadRootItems: convert to BooksSearchResults failed";
    QTest::newRow("glossaries, none") << true << "none" << "GlossarySearchResultsModel::loadRootItems: searchResults=0";
    QTest::newRow("glossaries, books") << true << "books" << "GlossarySearchResultsModel::loadRootItems: Invalid mode";
}

// A reload with a set the tree cannot show takes the old rows away and shows none.
void TestSearchResultsModels::wrongOrMissingResultSetGivesNoRows()
{
    QFETCH(bool, glossaryModel);
    QFETCH(QString, results);
    QFETCH(QString, warning);

    std::unique_ptr<SearchResultsModel> model;
    if (glossaryModel)
        model = std::make_unique<GlossarySearchResultsModel>();
    else
        model = std::make_unique<BooksSearchResultsModel>();
    const Glossaries glossaries = glossaryResults();
    ResultPage page;
    // The two result types have no common pointer type of their own, so each side is converted to
    // the base before the choice.
    page.results = glossaryModel ? std::shared_ptr<const SearchResults2>(glossaries.results)
                                 : std::shared_ptr<const SearchResults2>(booksResults({"100: 1.1.1=1"}));
    model->setSearchResults(&page);
    // The model must have rows first, or the removal checked below would prove nothing.
    QVERIFY(model->rowCount() > 0);

    page.results = results == QLatin1String("books")        ? booksResults({"100: 1.1.1=1"})
                 : results == QLatin1String("glossaries") ? std::shared_ptr<const SearchResults2>(glossaries.results)
                                                            : nullptr;
    // Made after the first load, so that they count the second one alone.
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    model->setSearchResults(&page);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), 0);
    // The model takes over the id even of a set it cannot show, and 0 when there is none.
    QCOMPARE(model->getSearchResultsId(), page.getSearchId());
}

void TestSearchResultsModels::restoreNeedsAPageWithResults_data()
{
    QTest::addColumn<QString>("page"); // "other kind", "no hidden set" or "no results"
    QTest::addColumn<QString>("critical");

    QTest::newRow("not a result page") << "other kind" << "INVALID searchPageStatus (0x57789545)";
    QTest::newRow("no hidden results") << "no hidden set" << "hiddenSearchResults is null (0x55789545)";
    QTest::newRow("no results") << "no results" << "searchResults is null (0x55789145)";
}

void TestSearchResultsModels::restoreNeedsAPageWithResults()
{
    QFETCH(QString, page);
    QFETCH(QString, critical);

    BooksSearchResultsModel model;
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    ResultPage results;
    results.results = booksResults({"100: 1.1.1=1"});
    // The model gets its set while the page is still complete; the page is spoiled only
    // afterwards, so a row exists whose tick can be checked.
    model.setSearchResults(&results);
    results.hidden->setHidden(1, true);

    // A page status of the general kind, which is no search page and so has neither results nor
    // hidden documents.
    PageStatus other;
    PageStatus *given = &results;
    if (page == QLatin1String("other kind"))
        given = &other;
    else if (page == QLatin1String("no hidden set"))
        results.hidden.reset();
    else
        results.results.reset();
    QSignalSpy allChecked(&proxy, &TreeViewProxyModel::allChecked);
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(critical));
    model.restoreCheckState(&proxy, given);
    // The restore gives up before it reports anything to the proxy's listeners, in each of the
    // three cases.
    QCOMPARE(allChecked.size(), 0);
    QCOMPARE(dumpProxy(proxy), QStringList{"100:U"});
}

// A book whose sections cannot be built shows the error and stays unbuilt: each new access tries again.
void TestSearchResultsModels::failedBookIsShownAndBuiltAgain()
{
    BooksSearchResultsModel model;
    ResultPage page;
    // In book 100 "9.9" lacks its parent while "1.1.1" is complete; one such section is enough to
    // leave the whole book without rows. Book 999 is not in the library at all.
    page.results = booksResults({"100: 9.9=1; 1.1.1=2", "999: 1=3"});
    model.setSearchResults(&page);
    const QModelIndex book = model.index(0, 0);
    // Expander and tick box come from the result set: nothing is built for them.
    QVERIFY(model.hasChildren(book));
    QCOMPARE(int(model.flags(book)), int(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
    QVERIFY(m_errors.isEmpty());

    const QRegularExpression missing(QStringLiteral("^BooksSearchResultsModel::loadSections: .*\"9\""));
    // Two rounds show that the failure is not remembered: each row count tries anew and reports
    // one more error.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::ignoreMessage(QtWarningMsg, missing);
        QCOMPARE(model.rowCount(book), 0);
        QCOMPARE(m_errors.size(), attempt);
        QVERIFY2(m_errors.last().startsWith(u"Ошибка при загрузке результатов поиска: "_qs),
                 qUtf8Printable(m_errors.last()));
    }
    QTest::ignoreMessage(QtWarningMsg, missing);
    // Collecting the ids needs the sections too, so it makes the third attempt.
    model.getBranchIds(book);
    QCOMPARE(m_errors.size(), 3);

    // Adds the missing parent as a top-level section. The model is not given its results again;
    // the next access alone must pick up the new row.
    KestrovaDB::getThreadDB()->exec(
        QStringLiteral("INSERT INTO BookSections%1(code, bookId, parentCode, [index], name) "
                       "VALUES('9', %2, '', 8, 'Девять')")
            .arg(int(KC::Russian))
            .arg(g_bhagavatamBook));
    QStringList rows;
    // Starts below the book at depth 1, so the book's own row is left out and the sections keep
    // their usual indentation.
    dumpModel(model, book, 1, rows);
    QCOMPARE(rows, (QStringList{"  1:1+", "    1.1:1+", "      1.1.1:1", "  9:1+", "    9.9:1"}));
    // From the last child up again: document 1 lies under "9", document 2 under "1".
    QCOMPARE(ints(model.getBranchIds(book)), (QList<int>{1, 2}));
    QCOMPARE(m_errors.size(), 3);

    // A book the library does not hold: its row still tells its kind and hits, not what needs the record.
    const QModelIndex unknown = model.index(1, 0);
    QCOMPARE(model.data(unknown, Role::Type), QVariant(int(KC::Book)));
    QCOMPARE(model.data(unknown, Role::Freq), QVariant(1));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^BooksSearchResultsModel::data: ")));
    QCOMPARE(model.data(unknown, Role::Display), QVariant());
}

void TestSearchResultsModels::glossaryRows()
{
    GlossarySearchResultsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    // The language comes from the search, so there is none before a result set is given.
    QCOMPARE(model.data(QModelIndex(), Role::Language), QVariant());

    Glossaries glossaries = glossaryResults();
    ResultPage page;
    page.results = glossaries.results;
    model.setSearchResults(&page);
    QCOMPARE(model.rowCount(), 2);

    const QModelIndex first = model.index(0, 0);
    QCOMPARE(model.data(first, Role::Type), QVariant(int(KC::Glossary)));
    QCOMPARE(model.data(first, Role::Id), QVariant(11));
    QCOMPARE(model.data(first, Role::Display), QVariant(u"Gītā Māhātmya"_qs));
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole), QVariant(u"Bhagavad-gītā"_qs));
    QCOMPARE(model.data(first, Role::IsBook), QVariant(false));
    QCOMPARE(model.data(first, Role::Freq), QVariant());
    QCOMPARE(int(model.flags(first)), int(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
    // Glossaries form a flat list: a row has a tick box but nothing below it.
    QVERIFY(!model.hasChildren(first));
    QCOMPARE(model.rowCount(first), 0);
    // The search's language and the kind of row hold for any index, a row or none.
    QCOMPARE(model.data(QModelIndex(), Role::Language), QVariant(int(KC::English)));
    QCOMPARE(model.data(QModelIndex(), Role::IsBook), QVariant(false));
    QCOMPARE(model.data(QModelIndex(), Role::GetIndex).value<QModelIndex>(), QModelIndex());
    QCOMPARE(model.data(QModelIndex(), Role::Type), QVariant());
    QCOMPARE(model.roleNames().size(), 7);

    // The page names a glossary's definitions by "<category id> <glossary id>".
    QCOMPARE(model.getBranchIds(first), (QVariantList{QByteArray("2 11")}));
    // The identifier must be a byte array; the type is checked apart because a value comparison
    // alone need not tell it from other text.
    QCOMPARE(model.getBranchIds(first).first().metaType(), QMetaType::fromType<QByteArray>());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("which is different from this model")));
    QTest::ignoreMessage(QtWarningMsg, "BooksSearchResultsModel::getBranchIds: Invalid index");
    // An index of the proxy is refused even though it shows the same glossary; callers have to map
    // it to the source model first.
    QVERIFY(model.getBranchIds(proxy.index(0, 0)).isEmpty());

    // Whatever the page hides, every glossary is ticked again.
    page.hidden->setAllHidden();
    QSignalSpy allChecked(&proxy, &TreeViewProxyModel::allChecked);
    model.restoreCheckState(&proxy, &page);
    // The signal comes once for the whole restore, not once for each glossary.
    QCOMPARE(allChecked.size(), 1);
    QCOMPARE(dumpProxy(proxy), (QStringList{"11:C", "10:C"}));

    // A glossary whose category is gone answers no identifier rather than an error into the tick handler.
    glossaries.category.reset();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SearchResultsModel::getBranchIds: ")));
    QVERIFY(model.getBranchIds(first).isEmpty());
}

// The Q_OBJECT class is defined in this source file, so the generated moc code is included below,
// where the class is already known.
KESTROVA_TEST_MAIN(TestSearchResultsModels)
#include "tst_searchresultsmodels.moc"
