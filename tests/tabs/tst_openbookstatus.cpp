/*
 * Exercises the page state behind the reader tab, and the titles of the book cover, author and
 * glossary pages, against a library database filled once before the first test. Each reader test
 * builds a tab, a recording page logic and a page state, opens a book and drives the state through
 * its methods, its properties or signals of the shared event hub. Results are read back from the
 * tab's address, the signal spies, the warning log and a list of reported errors. The library and
 * the registered services live for the whole run, so tests that change a book work on an id of
 * their own or first reset the rows they depend on. The services are set up in order in
 * initTestCase() and taken down in reverse.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "SampleLibrary.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoriteLogic.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/SimplePageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"
#include "update/DatabaseUpdater.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSqlQuery>

#include <algorithm>
#include <memory>
#include <vector>

using KC = KestrovaConstants;
using namespace LibraryFixture;
using Items = std::vector<ParentHierarchyItem>;

namespace {

// A Russian book of three levels (section, chapter, verse), short name "B400". In book order, each code naming
// its numbers:
//   n0, a preface; n1 > n1.1 > n1.1.1, n1.1.2; n1 > n1.2 > n1.2.1;
//   n2 > n2.1 > n2.1.1, n2.1.2; n2 > n2.2 > n2.2.1, n2.2.2; n2 > n2.3 > n2.3.1, n2.3.1b (verse 1 again), n2.3.2;
//   n3 > n3.1 > n3.1.1; n2.4, a top-level chapter 4 of section 2 after section 3.
constexpr int g_steps = 400;
// A Russian book named "B" with an introduction and verse 2.13.4, its authors set by each test.
constexpr int g_copyBook = 500;
// Persons: spiritual names "X" and "Y", and one with names but no spiritual name.
constexpr int g_personX = 600;
constexpr int g_personY = 601;
// The row has a first and a last name, but its spiritual name is NULL. copyWithSourceLine()
// expects such an author to be left out of the source line.
constexpr int g_personUnnamed = 602;
// An English edition of the work of book 101.
constexpr int g_otherEdition = 703;
// The three-level book of the generated library: three languages, about twenty sections.
constexpr int g_generatedBook = 1001;

// One row of the numbered test book. A zero means that the section has no number at that level, so
// a chapter row has verse 0 and the preface has three zeros.
struct StepSection
{
    const char *code;
    // Code of the enclosing section, or nullptr for a top-level one. n2.4 has numbers 2 and 4 but
    // no parent, so hierarchy and numbering have to be treated as separate facts.
    const char *parent;
    int section;
    int chapter;
    int verse;
};

// Row order is book order, because initTestCase() numbers the rows as it walks them. The positions
// the tests expect are zero-based offsets into this table: n1.1.1 is 3, n2.2 is 11, n2.3.2 is 17
// and n2.4 is 21. Inserting or moving a row shifts those numbers in the test data.
const StepSection g_stepSections[] = {
    {"n0", nullptr, 0, 0, 0}, {"n1", nullptr, 1, 0, 0}, {"n1.1", "n1", 1, 1, 0}, {"n1.1.1", "n1.1", 1, 1, 1},
    {"n1.1.2", "n1.1", 1, 1, 2}, {"n1.2", "n1", 1, 2, 0}, {"n1.2.1", "n1.2", 1, 2, 1}, {"n2", nullptr, 2, 0, 0},
    {"n2.1", "n2", 2, 1, 0}, {"n2.1.1", "n2.1", 2, 1, 1}, {"n2.1.2", "n2.1", 2, 1, 2}, {"n2.2", "n2", 2, 2, 0},
    {"n2.2.1", "n2.2", 2, 2, 1}, {"n2.2.2", "n2.2", 2, 2, 2}, {"n2.3", "n2", 2, 3, 0}, {"n2.3.1", "n2.3", 2, 3, 1},
    {"n2.3.1b", "n2.3", 2, 3, 1}, {"n2.3.2", "n2.3", 2, 3, 2}, {"n3", nullptr, 3, 0, 0}, {"n3.1", "n3", 3, 1, 0},
    {"n3.1.1", "n3.1", 3, 1, 1}, {"n2.4", nullptr, 2, 4, 0},
};

// The deepest nonzero number picks the form: (2, 3, 1) gives a verse name ending in 2.3.1, (2, 2,
// 0) a chapter name ending in 2.2, and three zeros the preface. n2.3.1 and n2.3.1b therefore share
// one name and differ just by code, which is why the tests compare codes.
QString nameOf(int section, int chapter, int verse)
{
    if (verse != 0)
        return QStringLiteral("Стих %1.%2.%3").arg(section).arg(chapter).arg(verse);
    if (chapter != 0)
        return QStringLiteral("Глава %1.%2").arg(section).arg(chapter);
    return section != 0 ? QStringLiteral("Песнь %1").arg(section) : QStringLiteral("Предисловие");
}

// Adds one row to the Russian section table. The code is reused as the slug and the name as the
// title; index is the 1-based place in the book, and an empty parent makes the section top-level.
void insertSection(KestrovaDB &db, int bookId, int index, const QString &code, const QString &parent,
                   const QString &name, int section, int chapter, int verse)
{
    // INDEX is an SQL keyword, so the column name needs its brackets.
    QSqlQuery q = db.query(QStringLiteral(
        "INSERT INTO BookSections2(code, bookId, parentCode, left, right, depth, [index], slug, name, nameLC, "
        "numberCodeSection, numberCodeChapter, numberCodePoem, numberOtherPoems, title) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // A verse is at depth 3 and a chapter with a parent at depth 2; the rest are at depth 1. n2.4
    // has a chapter number but no parent, so it gets 1 like n2 does.
    const int depth = verse != 0 ? 3 : chapter != 0 && !parent.isEmpty() ? 2 : 1;
    // The values are bound by position, so their order must follow the column list above. A
    // missing parent is bound as a null string variant and stored as NULL, not as empty text.
    // Index 5 gives left 10 and right 11: these ranges follow each other and do not nest, so the
    // hierarchy is expressed by parentCode and depth.
    for (const QVariant &value :
         {QVariant(code), QVariant(bookId),
          parent.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(parent), QVariant(2 * index),
          QVariant(2 * index + 1), QVariant(depth), QVariant(index), QVariant(code), QVariant(name),
          QVariant(KestrovaText::normalizeText(KC::Russian, name)), QVariant(section), QVariant(chapter),
          QVariant(verse), QVariant(0), QVariant(name)})
        q.addBindValue(value);
    db.exec(q);
}

// Adds an author whose first and last names are fixed, so that persons differ in id, slug and
// spiritual name. An empty spiritualName is stored as NULL.
void person(KestrovaDB &db, int id, const QString &spiritualName)
{
    QSqlQuery q = db.query(QStringLiteral("INSERT INTO Persons(id, slug, roles, name_ru, lastName_ru, spiritalName_ru) "
                                          "VALUES(?, ?, 'author;', 'Имя', 'Фамилия', ?)"));
    q.addBindValue(id);
    q.addBindValue(QStringLiteral("p%1").arg(id));
    q.addBindValue(spiritualName.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(spiritualName));
    db.exec(q);
}

// Builds a tab address from a readable path such as "/Book-400/Section-n1", so the test rows can
// state addresses as text.
UrlCreatorImpl addressOf(UrlCreator::QueryType type, KC::Language language, KC::CatalogTab catalogTab,
                         const QString &path)
{
    UrlCreatorImpl address;
    address.queryType = type;
    address.setLanguage(language);
    address.catalogTab = catalogTab;
    bool ok = false;
    address.setItemPath(ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, &ok));
    // qFatal ends the run, so a mistyped path in a test row cannot go on as an address with
    // missing items.
    if (!ok)
        qFatal("Malformed path %s", qPrintable(path));
    return address;
}

// The way back from addressOf(): items become text with the same flag value, so a path taken from
// a tab can be compared with the text in a test row.
QString pathOf(const Items &items)
{
    return ParentHierarchyItem::parentHierarchyItemsToPath(items, false);
}

// Puts the book id in place of each "%1", as in "/Book-%1/Section-%1-1" with 810. Text without the
// marker comes back unchanged, which the row preferring "elsewhere" needs; QString::arg() would
// log a warning there.
QString withId(QString text, int bookId)
{
    return text.replace(QLatin1String("%1"), QString::number(bookId));
}

// Stands in for the reader's page logic: records the sections the page state asks it to scroll to.
class PageLogicProbe : public QObject
{
    Q_OBJECT

public:
    // Invokable with three QVariant parameters, the signature a QML function has in the
    // meta-object system, so this object can take the place of the QML page logic when it is
    // called by name.
    Q_INVOKABLE void seekSection(QVariant code, QVariant script, QVariant callback)
    {
        sought << code.toString();
        // The page logic takes the two nulls as its omitted base script and callback.
        nonNullExtras += (script.isNull() ? 0 : 1) + (callback.isNull() ? 0 : 1);
    }

    // Section codes in the order of the calls, so a test sees a repeated scroll request as well as
    // a wrong one.
    QStringList sought;
    int nonNullExtras = 0;
};

// A tab showing the reader page, wired as the tab's content view wires it: the page state bound to the tab,
// the page logic registered and initialize() run once. The book is not opened yet.
class Reader
{
public:
    // The address is set before the page state is bound to the tab, and the page logic is
    // registered before initialize() runs. Each reader is opened from the Categories tab, the
    // value bookLeavingTheLibraryIsClosed() later expects from bookOfCatalog().
    explicit Reader(const QString &path, KC::Language language = KC::Russian)
    {
        tab.setUrl(addressOf(UrlCreator::OpenBook, language, KC::Categories, path).toUrl());
        status.setTabStatus(&tab);
        tab.setPageStatus(&status);
        tab.setPageLogic(&logic);
        status.initialize();
    }

    // Gives an empty string while no section is current, so tests can compare the result with an
    // empty expectation without testing the pointer first.
    QString currentCode() const { return status.currentSection() ? status.currentSection()->code : QString(); }

    // Members are destroyed in reverse order: the page state goes first, while the page logic and
    // the tab it was wired to still exist. Keep the tab first and the state last.
    TabStatus tab;
    PageLogicProbe logic;
    OpenBookStatus status;
};

} // namespace

// Qt Test calls initTestCase() once, then init() before each data row, and feeds each test from
// the function of the same name ending in _data. Changes to the library outlive a row, since
// nothing restores it between rows.
class TestOpenBookStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void handsOutSectionsToBothEnds_data();
    void handsOutSectionsToBothEnds();
    void visibleSectionWritesItsChain_data();
    void visibleSectionWritesItsChain();
    void titleRequestsMerge_data();
    void titleRequestsMerge();
    void bookChangedDuringAnUpdateIsReloadedAfterIt_data();
    void bookChangedDuringAnUpdateIsReloadedAfterIt();
    void updatedBookShowsTheBestSection_data();
    void updatedBookShowsTheBestSection();
    void bookLeavingTheLibraryIsClosed_data();
    void bookLeavingTheLibraryIsClosed();
    void stepperState_data();
    void stepperState();
    void stepperMoves_data();
    void stepperMoves();
    void otherLanguageAndEditions_data();
    void otherLanguageAndEditions();
    void copyWithSourceLine_data();
    void copyWithSourceLine();
    void pooledTitles_data();
    void pooledTitles();
    void glossaryTitle_data();
    void glossaryTitle();
    void favouritesRebuildTheirSections();

private:
    // Dereferences the thread's database pointer, so it may be used only while m_library exists.
    KestrovaDB &db() const { return *KestrovaDB::getThreadDB(); }
    // The book a mutating test works on: its own copy of four sections "<id>-1" to "<id>-4".
    void addFourSectionBook(int bookId);

    // Created before the first call of db() and released last in cleanupTestCase().
    std::unique_ptr<ThreadLibrary> m_library;
    // The hub registered with ApplicationServices. Tests emit its signals themselves to play the
    // part of a library update.
    KestrovaEvents m_events;
    std::unique_ptr<TabStatusMngr> m_tabs;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    // Messages collected by the error receiver and emptied in init(), so a test can compare the
    // whole list with the errors of its own row.
    QStringList m_errors;
};

// Fills the library first and registers the services afterwards, so the glossary tree is already
// stored when its manager is created.
void TestOpenBookStatus::initTestCase()
{
    // Comes before the library is filled, because insertSection() and the glossary below call
    // normalizeText().
    KestrovaText::initTextTables();
    m_library = std::make_unique<ThreadLibrary>();
    KestrovaDB &library = db();

    // The empty list adds the book without sections; the loop below supplies them with their
    // parents and numbers.
    addBook(library, g_steps, KC::Russian, {});
    // The stored index starts at 1 while the page state counts positions from 0, so n2.3.2 is
    // stored with index 18 and reported as 17.
    int index = 1;
    for (const StepSection &s : g_stepSections) {
        insertSection(library, g_steps, index++, QString::fromUtf8(s.code),
                      s.parent ? QString::fromUtf8(s.parent) : QString(), nameOf(s.section, s.chapter, s.verse),
                      s.section, s.chapter, s.verse);
    }

    addBook(library, g_copyBook, KC::Russian, {});
    // A one-letter name keeps the expected source lines short, as in "X. B, 2.13.4."
    library.exec(QStringLiteral("UPDATE BookInfo2 SET name='B' WHERE id=%1").arg(g_copyBook));
    // Three zeros make this the section without numbers, for which the source line ends after the
    // book name.
    insertSection(library, g_copyBook, 1, QStringLiteral("c-intro"), QString(), QStringLiteral("Введение"), 0, 0, 0);
    // The numbers 2, 13 and 4 stand on the row itself, with no section or chapter row above it;
    // the source line is expected to show all three.
    insertSection(library, g_copyBook, 2, QStringLiteral("c2.13.4"), QString(), QStringLiteral("Текст 4"), 2, 13, 4);
    // The persons are not linked to a book here; copyWithSourceLine() writes the author rows each
    // of its cases needs.
    person(library, g_personX, QStringLiteral("X"));
    person(library, g_personY, QStringLiteral("Y"));
    person(library, g_personUnnamed, QString());

    // The generated library as an update leaves it.
    SampleLibrary::generate(SampleLibraryOptions()).writeLibrary(library);

    // One more book of the work of book 101 (archive book 30), holding a section with the slug "12".
    addBook(library, g_otherEdition, KC::English, {QStringLiteral("Twelve")});
    // Sharing the archive book is what makes 703 another edition of book 101.
    library.exec(QStringLiteral("UPDATE BookBase SET archiBookId=%1 WHERE id=%2").arg(g_archiBook).arg(g_otherEdition));
    // The slug matches section "12" of book 101, so otherLanguageAndEditions() expects one other
    // edition there and none for "12.5–7".
    library.exec(QStringLiteral("UPDATE BookSections1 SET slug='12' WHERE bookId=%1").arg(g_otherEdition));

    // Scriptures (1) > Bhagavad-gītā (10).
    GlossaryTree tree;
    // The ids 1 and 10 are the ones glossaryTitle() puts into its paths as Category-1 and
    // Glossary-10.
    auto scriptures = std::make_shared<GlossaryCategory>();
    scriptures->id = 1;
    scriptures->name = QStringLiteral("Scriptures");
    tree.addCategory(scriptures);
    auto gita = std::make_shared<Glossary>();
    gita->id = 10;
    gita->shortName = QStringLiteral("Bhagavad-gītā");
    gita->shortNameLC = KestrovaText::normalizeText(KC::English, gita->shortName);
    scriptures->addGlossary(gita);
    // Stored after the glossary has been added to its category, so the tree goes into the library
    // complete.
    library.setGlossaryTree(tree);

    // The hub is registered before the managers are built; GlossaryTreeMngr also takes a pointer
    // to it.
    ApplicationServices::setEvents(&m_events);
    m_tabs = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabs.get());
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    m_glossaries = std::make_unique<GlossaryTreeMngr>(&m_events);
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    // The receiver keeps just the message and drops the first argument. It captures this, so it
    // must be removed before the test object goes away.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

// Undoes the setup in reverse: each service is unregistered before its object is destroyed, so no
// registered pointer is left dangling. The library goes last, after the managers.
void TestOpenBookStatus::cleanupTestCase()
{
    ApplicationServices::setErrorReceiver(nullptr);
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    ApplicationServices::setHtmlCreator(nullptr);
    ApplicationServices::setTabStatusMngr(nullptr);
    m_tabs.reset();
    ApplicationServices::setEvents(nullptr);
    m_library.reset();
}

// Runs before each data row, so errors of one row do not show up in the next.
void TestOpenBookStatus::init()
{
    m_errors.clear();
}

// Adds a Russian book whose sections have the words one to four as their texts. Each caller passes
// an id no other row uses, because the books stay in the library until the end of the run.
void TestOpenBookStatus::addFourSectionBook(int bookId)
{
    addBook(db(), bookId, KC::Russian,
            {QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три"), QStringLiteral("Четыре")});
}

void TestOpenBookStatus::handsOutSectionsToBothEnds_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<int>("seekAt"); // position to seek before fetching, past the end the last; -1: from the opening
    QTest::addColumn<QList<int>>("withFavourites"); // positions whose favourites ask to place their buttons again

    QTest::newRow("generated, just opened") << g_generatedBook << -1 << QList<int>{};
    QTest::newRow("generated, first section") << g_generatedBook << 0 << QList<int>{};
    QTest::newRow("generated, inside the book") << g_generatedBook << 7 << QList<int>{};
    // 1000 is past the end, and the test cuts it down to the last position. The forward list then
    // holds one section and the backward list all the others.
    QTest::newRow("generated, last section") << g_generatedBook << 1000 << QList<int>{};
    // Book 100 has favourites in 1.1.1 (position 2) and 2.4-6 (position 5).
    QTest::newRow("favourites") << g_bhagavatamBook << 3 << QList<int>{2, 5};
}

// Fetches the whole book from a starting section in both directions and identifies each fetched
// piece by its HTML. The expected HTML is made separately with BookMngr and HTMLCreator, so order,
// completeness and content are checked together.
void TestOpenBookStatus::handsOutSectionsToBothEnds()
{
    QFETCH(int, bookId);
    QFETCH(int, seekAt);
    QFETCH(QList<int>, withFavourites);

    // What the page builder writes for each section, with the book's favourites marked, as a script string.
    BookMngr reference(KestrovaDB::getThreadDB());
    reference.openBook(KC::Russian, bookId);
    // Loaded before rendering, because the expected HTML must contain the favourites' marks.
    FavoriteLogic favourites(KestrovaDB::getThreadDB(), nullptr);
    favourites.loadFavorite(reference);
    const int count = int(reference.sections().size());
    // The last checks read the HTML at position 2, so a shorter book could not be used.
    QVERIFY(count >= 3);
    QStringList htmls;
    for (int position = 0; position < count; ++position) {
        const QString html =
            HTMLCreator().getBookSection(reference.bookInfo(), reference.getItem(position), &favourites);
        htmls << PageStatus::escapeJS(html);
        // Escaping must change the text of each section; otherwise a page state that forgot to
        // escape would pass unnoticed.
        QVERIFY(htmls.back() != html);
    }

    Reader reader(QStringLiteral("/Book-%1").arg(bookId));
    QVERIFY(reader.status.openBook());
    // Without a seek the first fetch begins at position 0; a seek past the end means the last
    // section.
    const int start = seekAt < 0 ? 0 : std::min(seekAt, count - 1);
    if (seekAt >= 0)
        QVERIFY(reader.status.seekSection(reference.sections()[size_t(start)]->code));

    QList<int> forward;
    QList<int> backward;
    QList<int> marked;
    // Turns a fetched piece into its position in the book. Unknown HTML gives -1 and so fails the
    // later comparison. indexOf() finds the first match, so this depends on no two sections having
    // the same HTML.
    const auto take = [&](const QVariant &value, QList<int> &into) {
        const QVariantMap map = value.toMap();
        const int position = int(htmls.indexOf(map.value(QStringLiteral("html")).toString()));
        into << position;
        if (map.value(QStringLiteral("needUpdateFavoriteButtonsPosition")).toBool())
            marked << position;
    };
    // Both directions in turn, so each end is reached while the other is still being filled.
    for (bool more = true; more;) {
        // The loop stops after a pass in which neither direction returned anything, so one end may
        // run out long before the other.
        more = false;
        if (const QVariant next = reader.status.getNextSection(); next.isValid()) {
            take(next, forward);
            more = true;
        }
        if (const QVariant previous = reader.status.getPreviousSection(); previous.isValid()) {
            take(previous, backward);
            more = true;
        }
    }
    // The starting section belongs to the forward direction. From position 3, forward gives 3, 4,
    // 5 and so on, and backward gives 2, 1, 0.
    QList<int> expectedForward;
    for (int position = start; position < count; ++position)
        expectedForward << position;
    QList<int> expectedBackward;
    for (int position = start - 1; position >= 0; --position)
        expectedBackward << position;
    QCOMPARE(forward, expectedForward);
    QCOMPARE(backward, expectedBackward);
    // The two directions alternate, so marked positions arrive in fetch order; sorting makes the
    // comparison independent of where the reading started.
    std::sort(marked.begin(), marked.end());
    QCOMPARE(marked, withFavourites);
    // Past each end it stays so.
    QVERIFY(!reader.status.getNextSection().isValid());
    QVERIFY(!reader.status.getPreviousSection().isValid());

    // The page reports what it really holds; the next fetches continue from there.
    reader.status.setLastPartIndex(1);
    // With both ends set to position 1, the next section is 2 and the previous one is 0.
    reader.status.setStartPartIndex(1);
    QCOMPARE(reader.status.getNextSection().toMap().value(QStringLiteral("html")).toString(), htmls[2]);
    QCOMPARE(reader.status.getPreviousSection().toMap().value(QStringLiteral("html")).toString(), htmls[0]);
    QVERIFY(m_errors.isEmpty());
}

void TestOpenBookStatus::visibleSectionWritesItsChain_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("code");
    // The position the caller believes the section to have, or -1 for none. It is a hint: the code
    // decides which section becomes current.
    QTest::addColumn<int>("sectionIndex");
    QTest::addColumn<QString>("path"); // empty: refused, the address unchanged
    QTest::addColumn<int>("position");

    const QString uuid = QStringLiteral("9a7e1d20-5c4b-4e6a-8f31-00000000000a");
    // The address must name the ancestors as well, found through the parent codes: n2, then n2.3,
    // then the verse itself.
    QTest::newRow("verse after chapters with verses")
        << "/Book-400" << "n2.3.2" << -1 << "/Book-400/Section-n2/Section-n2.3/Section-n2.3.2" << 17;
    // Items before the book stay, while the whole old section chain is replaced, not extended.
    QTest::newRow("catalogue kept, old chain replaced")
        << "/Category-1/Book-400/Section-n1/Section-n1.1/Section-n1.1.1" << "n2.2.1" << -1
        << "/Category-1/Book-400/Section-n2/Section-n2.2/Section-n2.2.1" << 12;
    // The search result item has to stay last, so the new chain goes between the book and it. The
    // code with the suffix also shows that the second section of verse 1 is not mistaken for the
    // first.
    QTest::newRow("search result item after the chain")
        << "/Book-400/Section-n1.1.1/SRItemId-7" << "n2.3.1b" << -1
        << "/Book-400/Section-n2/Section-n2.3/Section-n2.3.1b/SRItemId-7" << 16;
    QTest::newRow("favourite item after the chain")
        << "/Book-400/Section-n1/FavoriteItemId-" + uuid << "n1.2" << 5
        << "/Book-400/Section-n1/Section-n1.2/FavoriteItemId-" + uuid << 5;
    QTest::newRow("top-level section") << "/Book-400/Section-n1.1.1" << "n2.4" << -1 << "/Book-400/Section-n2.4" << 21;
    QTest::newRow("chapter") << "/Book-400" << "n2.2" << 11 << "/Book-400/Section-n2/Section-n2.2" << 11;
    // Position 3 belongs to n1.1.1. The code wins, and the reported position is corrected to 17.
    QTest::newRow("position of another section") << "/Book-400" << "n2.3.2" << 3
                                                 << "/Book-400/Section-n2/Section-n2.3/Section-n2.3.2" << 17;
    QTest::newRow("unknown code") << "/Book-400/Section-n1" << "n9" << -1 << QString() << -1;
    // Position 1 is valid, yet without a code the commit is refused.
    QTest::newRow("no code") << "/Book-400/Section-n1" << QString() << 1 << QString() << -1;
}

// Commits a section as the page does after scrolling, then checks that the tab's items, its URL,
// the current section and the title agree. A refused commit must leave the address as it was and
// emit nothing.
void TestOpenBookStatus::visibleSectionWritesItsChain()
{
    QFETCH(QString, start);
    QFETCH(QString, code);
    QFETCH(int, sectionIndex);
    QFETCH(QString, path);
    QFETCH(int, position);

    Reader reader(start);
    QVERIFY(reader.status.openBook());
    // The spies start after the book is opened, so signals of the opening are not counted.
    QSignalSpy changed(&reader.status, &OpenBookStatus::currentSectionChanged);
    QSignalSpy addresses(&reader.tab, &TabStatus::urlChanged);
    const bool committed = reader.status.commitVisibleSection(code, sectionIndex);
    if (path.isEmpty()) {
        QVERIFY(!committed);
        QCOMPARE(pathOf(reader.tab.parentHierarchyItems()), start);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(addresses.count(), 0);
        return;
    }
    QVERIFY(committed);
    QCOMPARE(pathOf(reader.tab.parentHierarchyItems()), path);
    // The URL is parsed back on its own, to show that it carries the same chain as the tab's item
    // list.
    QCOMPARE(pathOf(UrlCreatorImpl::fromUrl(reader.tab.url()).parentHierarchyItems()), path);
    QCOMPARE(reader.tab.sectionCode(), code);
    QCOMPARE(reader.tab.bookId(), g_steps);
    QCOMPARE(reader.currentCode(), code);
    QCOMPARE(reader.status.currentSectionIndex(), size_t(position));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(addresses.count(), 1);
    // The title follows at once, without the title timer.
    QCOMPARE(reader.status.tabTitle(), QStringLiteral("B400 - ") + reader.status.currentSection()->name);

    // The section already current: nothing changes.
    QVERIFY(reader.status.commitVisibleSection(code, position));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(addresses.count(), 1);
    QVERIFY(m_errors.isEmpty());
}

void TestOpenBookStatus::titleRequestsMerge_data()
{
    QTest::addColumn<QString>("start");
    // An empty string inside the list stands for a bare title reload; a code makes that section
    // current through updateCurrentSection(), which puts the title off, unlike
    // commitVisibleSection().
    QTest::addColumn<QStringList>("requests"); // sections to make current with a deferred title; empty: reloadTabTitle
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("current");

    QTest::newRow("book alone") << "/Book-400" << QStringList{} << "B400" << QString();
    QTest::newRow("section of the address") << "/Book-400/Section-n2/Section-n2.2" << QStringList{}
                                            << "B400 - Глава 2.2" << "n2.2";
    // Four requests, two sections and two reloads, must end in one title: that of n2.2, the last
    // section asked for.
    QTest::newRow("requests within the delay") << "/Book-400" << QStringList{"n1.1.1", "", "n2.2", ""}
                                               << "B400 - Глава 2.2" << "n2.2";
}

// Checks that title requests made close together are answered by one change of title, showing the
// state at the end of the delay.
void TestOpenBookStatus::titleRequestsMerge()
{
    QFETCH(QString, start);
    QFETCH(QStringList, requests);
    QFETCH(QString, title);
    QFETCH(QString, current);

    Reader reader(start);
    // Created before openBook(), because opening asks for a title too; the rows without requests
    // get theirs from that alone.
    QSignalSpy titles(&reader.status, &PageStatus::tabTitleChanged);
    QVERIFY(reader.status.openBook());
    for (const QString &code : requests) {
        if (code.isEmpty())
            reader.status.reloadTabTitle();
        else
            reader.status.updateCurrentSection(code);
    }
    // The title waits for a timer, and the event loop has not run yet, so no signal can have come.
    QCOMPARE(titles.count(), 0);
    // Runs the event loop until the delayed title arrives. After that, a single signal covers the
    // opening and all the requests.
    QTRY_COMPARE(reader.status.tabTitle(), title);
    QCOMPARE(titles.count(), 1);
    QCOMPARE(reader.currentCode(), current);
    QCOMPARE(reader.tab.sectionCode(), current);
}

void TestOpenBookStatus::bookChangedDuringAnUpdateIsReloadedAfterIt_data()
{
    QTest::addColumn<bool>("updateRuns");
    // Reload requests expected before an update ends: none while one runs, and one without an
    // update, although the change is announced twice.
    QTest::addColumn<int>("requestsWhileChanging");

    QTest::newRow("during an update") << true << 0;
    QTest::newRow("no update") << false << 1;
}

// A changed book must be reloaded once. During an update the request waits for its end; without
// one it goes out at the first announcement, and further signals do not repeat it until
// refreshUpdatedBook() has answered.
void TestOpenBookStatus::bookChangedDuringAnUpdateIsReloadedAfterIt()
{
    QFETCH(bool, updateRuns);
    QFETCH(int, requestsWhileChanging);

    Reader reader(QStringLiteral("/Book-400/Section-n2.2"));
    QVERIFY(reader.status.openBook());
    QVERIFY(reader.status.commitVisibleSection(QStringLiteral("n2.2")));
    QSignalSpy requests(&reader.status, &OpenBookStatus::bookContentReloadRequested);

    DatabaseUpdater updater;
    if (updateRuns) {
        // The updater's status handler is called by name to put it into the loading state without
        // a real update. The Q_ARG type must be int, since invokeMethod matches parameters by type
        // name.
        QVERIFY(QMetaObject::invokeMethod(&updater, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::LoadingBooks)));
        QVERIFY(DatabaseUpdater::isUpdateInProcess());
    }
    // Announced twice on purpose: the two must merge into one request.
    emit m_events.bookContentChanged(g_steps);
    emit m_events.bookContentChanged(g_steps);
    // The updater announces its start through the hub, queued.
    QCoreApplication::processEvents();
    QCOMPARE(requests.count(), requestsWhileChanging);
    if (updateRuns) {
        QVERIFY(QMetaObject::invokeMethod(&updater, "handleStatusChanged", Q_ARG(int, DatabaseUpdater::Finished)));
        QVERIFY(!DatabaseUpdater::isUpdateInProcess());
        // Waits for the request, because the updater's state changes reach the hub through the
        // event loop.
        QTRY_COMPARE(requests.count(), 1);
    } else {
        // Another update's start or end while the request is pending does not repeat it.
        emit m_events.databaseUpdaterActiveChanged();
    }
    QCoreApplication::processEvents();
    QCOMPARE(requests.count(), 1);

    // The page logic answers with the reload; after it nothing more is asked.
    QCOMPARE(reader.status.refreshUpdatedBook(QStringLiteral("n2.2")), QStringLiteral("n2.2"));
    QVERIFY(reader.status.isBookOpen());
    // With the reload done, a further updater signal finds nothing pending, so the count stays at
    // 1.
    emit m_events.databaseUpdaterActiveChanged();
    QCOMPARE(requests.count(), 1);
    QVERIFY(m_errors.isEmpty());
}

void TestOpenBookStatus::updatedBookShowsTheBestSection_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QStringList>("update"); // what the library update runs; %1 is the book id
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QString>("shown"); // empty: the book is closed

    // Just the name changes. The code still exists, so the preferred section is shown.
    QTest::newRow("preferred section kept")
        << 810 << QStringList{"UPDATE BookSections2 SET name='Два, исправлено' WHERE code='%1-2'"} << "%1-2" << "%1-2";
    // The code changes in the section table and in the table of its parts, so the text stays
    // attached to the renamed section. Asking for the old code must give the new one.
    QTest::newRow("corresponding section")
        << 811
        << QStringList{"UPDATE BookSections2 SET code='%1-2n' WHERE code='%1-2'",
                       "UPDATE BookParts2 SET sectionCode='%1-2n' WHERE sectionCode='%1-2'"}
        << "%1-2" << "%1-2n";
    // Section 2 was at position 1; once it is deleted, section 3 stands there.
    QTest::newRow("section at the old position")
        << 812 << QStringList{"DELETE FROM BookSections2 WHERE code='%1-2'"} << "%1-2" << "%1-3";
    // Section 4 was at position 3 and two sections remain, so the choice falls back to the last
    // one, section 2.
    QTest::newRow("last section of a shorter book")
        << 813 << QStringList{"DELETE FROM BookSections2 WHERE code IN ('%1-3', '%1-4')"} << "%1-4" << "%1-2";
    // The preferred code was never in this book. The answer, section 2, is both the section
    // committed before the update and the first one left.
    QTest::newRow("section the book never had")
        << 814 << QStringList{"DELETE FROM BookSections2 WHERE code='%1-1'"} << "elsewhere" << "%1-2";
    QTest::newRow("no section left") << 815 << QStringList{"DELETE FROM BookSections2 WHERE bookId=%1"} << "%1-2"
                                     << QString();
}

// Changes the library behind an open book, announces the change, and checks which section
// refreshUpdatedBook() returns. If no section is left, the book is closed, book mode ends and the
// error is both reported and logged.
void TestOpenBookStatus::updatedBookShowsTheBestSection()
{
    QFETCH(int, bookId);
    QFETCH(QStringList, update);
    QFETCH(QString, preferred);
    QFETCH(QString, shown);

    addFourSectionBook(bookId);
    Reader reader(withId(QStringLiteral("/Book-%1/Section-%1-1"), bookId));
    QVERIFY(reader.status.openBook());
    QVERIFY(reader.status.commitVisibleSection(withId(QStringLiteral("%1-2"), bookId)));
    // Switched on so that the end of the test can show whether it survived the reload or went with
    // the closed book.
    reader.tab.setBookMode(true);
    QSignalSpy requests(&reader.status, &OpenBookStatus::bookContentReloadRequested);
    QSignalSpy revoked(&reader.status, &OpenBookStatus::bookAccessRevoked);
    QSignalSpy current(&reader.status, &OpenBookStatus::currentSectionChanged);
    kestrova::test::MessageLog log;

    for (const QString &statement : update)
        db().exec(withId(statement, bookId));
    emit m_events.bookContentChanged(bookId);
    // No update is running, so the request comes during the emit itself.
    QCOMPARE(requests.count(), 1);
    const QString result = reader.status.refreshUpdatedBook(withId(preferred, bookId));
    // The page logic commits the section it shows.
    QVERIFY(!reader.status.currentSection());
    QCOMPARE(current.count(), 1);

    if (shown.isEmpty()) {
        QCOMPARE(result, QString());
        QCOMPARE(m_errors, QStringList{"В обновлённой книге нет разделов."});
        QCOMPARE(log.count(QtWarningMsg, "Refresh updated book failed: В обновлённой книге нет разделов."), 1);
        QCOMPARE(revoked.count(), 1);
        QVERIFY(!reader.status.isBookOpen());
        QVERIFY(!reader.tab.bookMode());
        return;
    }
    QCOMPARE(result, withId(shown, bookId));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(revoked.count(), 0);
    QVERIFY(reader.status.isBookOpen());
    QVERIFY(reader.tab.bookMode());
    // The cursor holds the book as the update left it: the page can start with the section at once.
    QVERIFY(reader.status.seekSection(result));
    // The page receives HTML escaped for a script string, so the expected opening tag is escaped
    // in the same way before comparing.
    QVERIFY(reader.status.getNextSection()
                .toMap()
                .value(QStringLiteral("html"))
                .toString()
                .startsWith(PageStatus::escapeJS(QStringLiteral("<div id=\"%1\"").arg(result))));
    // Done: asked again, nothing is reopened.
    QCOMPARE(reader.status.refreshUpdatedBook(result), QString());
    QVERIFY(m_errors.isEmpty());
}

void TestOpenBookStatus::bookLeavingTheLibraryIsClosed_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("removal"); // empty: the book stays

    QTest::newRow("book still there") << 820 << QString();
    // Removes the Russian edition alone; the language-independent row in BookBase stays.
    QTest::newRow("edition of the language removed") << 821 << "DELETE FROM BookInfo2 WHERE id=%1";
    QTest::newRow("book removed") << 822 << "DELETE FROM BookBase WHERE id=%1";
}

// The signal carries no book id, so the page state has to look up for itself whether its book
// still exists. If so, nothing may change; if not, the book closes once and the current section,
// book mode and catalogue tab are reset, without an error message.
void TestOpenBookStatus::bookLeavingTheLibraryIsClosed()
{
    QFETCH(int, bookId);
    QFETCH(QString, removal);

    addFourSectionBook(bookId);
    Reader reader(withId(QStringLiteral("/Book-%1/Section-%1-1"), bookId));
    QVERIFY(reader.status.openBook());
    QVERIFY(reader.status.commitVisibleSection(withId(QStringLiteral("%1-2"), bookId)));
    QCOMPARE(reader.status.bookOfCatalog(), KC::Categories);
    reader.tab.setBookMode(true);
    QSignalSpy revoked(&reader.status, &OpenBookStatus::bookAccessRevoked);
    QSignalSpy open(&reader.status, &OpenBookStatus::isBookOpenChanged);
    QSignalSpy current(&reader.status, &OpenBookStatus::currentSectionChanged);

    if (!removal.isEmpty())
        db().exec(withId(removal, bookId));
    emit m_events.booksForIndexingChanged();

    const bool gone = !removal.isEmpty();
    QCOMPARE(revoked.count(), gone ? 1 : 0);
    QCOMPARE(reader.status.isBookOpen(), !gone);
    QCOMPARE(open.count(), gone ? 1 : 0);
    QCOMPARE(current.count(), gone ? 1 : 0);
    QCOMPARE(reader.currentCode(), gone ? QString() : withId(QStringLiteral("%1-2"), bookId));
    QCOMPARE(reader.tab.bookMode(), !gone);
    QCOMPARE(reader.status.bookOfCatalog(), gone ? KC::InvalidCatalogTab : KC::Categories);
    QVERIFY(m_errors.isEmpty());
}

void TestOpenBookStatus::stepperState_data()
{
    QTest::addColumn<QString>("current");     // empty: none
    QTest::addColumn<QList<int>>("numbers");  // section, chapter, verse
    // Six flags, 1 or 0, in pairs of previous and next for section, chapter and verse.
    QTest::addColumn<QList<int>>("has");      // previous and next section, chapter, verse
    QTest::addColumn<QVariantList>("chapters");
    QTest::addColumn<QVariantList>("verses");

    QTest::newRow("no current section") << QString() << QList<int>{0, 0, 0} << QList<int>{0, 0, 0, 0, 0, 0}
                                        << QVariantList{} << QVariantList{};
    QTest::newRow("preface") << "n0" << QList<int>{0, 0, 0} << QList<int>{0, 1, 0, 0, 0, 0} << QVariantList{}
                             << QVariantList{};
    QTest::newRow("first verse") << "n1.1.1" << QList<int>{1, 1, 1} << QList<int>{0, 1, 0, 1, 0, 1}
                                 << QVariantList{1, 2} << QVariantList{1, 2};
    // The chapters are those under n2, so 4 is not listed: n2.4 is a top-level section of its own.
    QTest::newRow("first chapter of section 2") << "n2.1.1" << QList<int>{2, 1, 1} << QList<int>{1, 1, 0, 1, 0, 1}
                                                << QVariantList{1, 2, 3} << QVariantList{1, 2};
    // Verse 1 appears twice in the list because two sections carry it. At its second section there
    // is still no previous verse, since a neighbour must have a different number.
    QTest::newRow("second section of a verse") << "n2.3.1b" << QList<int>{2, 3, 1} << QList<int>{1, 1, 1, 0, 0, 1}
                                               << QVariantList{1, 2, 3} << QVariantList{1, 1, 2};
    // Chapter 4 lies outside n2, so the next-chapter flag is 0 here, while goToNextChapter() from
    // the same section reaches n2.4 in stepperMoves().
    QTest::newRow("past the last chapter") << "n2.3.2" << QList<int>{2, 3, 2} << QList<int>{1, 1, 1, 0, 1, 0}
                                           << QVariantList{1, 2, 3} << QVariantList{1, 1, 2};
    // n2.4 follows in the book but has the lower number 2, so it does not count as a next section.
    QTest::newRow("last section number") << "n3.1.1" << QList<int>{3, 1, 1} << QList<int>{1, 0, 0, 0, 0, 0}
                                         << QVariantList{1} << QVariantList{1};
    // n3 has a higher number but stands earlier in the book, so there is no next section; the
    // previous one is n1. The chapter has no siblings and lists just itself.
    QTest::newRow("chapter after another section") << "n2.4" << QList<int>{2, 4, 0} << QList<int>{1, 0, 0, 0, 0, 0}
                                                   << QVariantList{4} << QVariantList{};
}

// Reads the numbers and flags as properties and the lists through their methods, for one current
// section per row.
void TestOpenBookStatus::stepperState()
{
    QFETCH(QString, current);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<int>, has);
    QFETCH(QVariantList, chapters);
    QFETCH(QVariantList, verses);

    Reader reader(QStringLiteral("/Book-400"));
    QVERIFY(reader.status.openBook());
    if (!current.isEmpty())
        QVERIFY(reader.status.commitVisibleSection(current));
    // As the view bar reads them.
    const auto value = [&reader](const char *name) { return reader.status.property(name).toInt(); };
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    QCOMPARE((QList<int>{value("numberCodeSection"), value("numberCodeChapter"), value("numberCodePoem")}), numbers);
    QCOMPARE((QList<int>{value("hasPreviouesSection"), value("hasNextSection"), value("hasPreviouesChapter"),
                         value("hasNextChapter"), value("hasPreviouesPoem"), value("hasNextPoem")}),
             has);
    // Top-level sections in book order: n1, n2, n3 and n2.4 give 1, 2, 3, 2. The preface has
    // number 0 and is left out. The list does not depend on the current section.
    QCOMPARE(reader.status.getSectionNumbers(), (QVariantList{1, 2, 3, 2}));
    QCOMPARE(reader.status.getChapterNumbers(), chapters);
    QCOMPARE(reader.status.getPoemNumbers(), verses);
}

void TestOpenBookStatus::stepperMoves_data()
{
    QTest::addColumn<QString>("current");   // empty: none
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("number");        // the argument of the go-to-number operations; -1: none
    QTest::addColumn<QString>("target");    // empty: the view stays
    QTest::addColumn<QString>("warning");   // logged when there is no target

    // Going back from section 3 leads to n2 itself, not to a chapter or verse in it, and not to
    // n2.4, which comes later.
    QTest::newRow("previous section") << "n3.1.1" << "goToPreviousSection" << -1 << "n2" << QString();
    // Before n2.4 come n3, with a higher number, and n2, with the same number; both are passed
    // over, which leaves n1.
    QTest::newRow("previous section over a later number") << "n2.4" << "goToPreviousSection" << -1 << "n1" << QString();
    QTest::newRow("previous section from 1") << "n1.1.1" << "goToPreviousSection" << -1 << QString()
                                             << "goToPreviousSection: Not found";
    QTest::newRow("next section") << "n2.3.2" << "goToNextSection" << -1 << "n3" << QString();
    QTest::newRow("next section from the preface") << "n0" << "goToNextSection" << -1 << "n1" << QString();
    QTest::newRow("next section at the last number") << "n3.1.1" << "goToNextSection" << -1 << QString()
                                                     << "goToNextSection: Not found";
    // The second section of verse 1 belongs to chapter 3, so the target is chapter n2.2, not the
    // neighbouring section.
    QTest::newRow("previous chapter at its first section") << "n2.3.1b" << "goToPreviousChapter" << -1 << "n2.2"
                                                           << QString();
    QTest::newRow("previous chapter from the first chapter") << "n2.1.1" << "goToPreviousChapter" << -1 << QString()
                                                             << "goToPreviousChapter: Not found";
    QTest::newRow("next chapter") << "n2.1.2" << "goToNextChapter" << -1 << "n2.2" << QString();
    QTest::newRow("next chapter after another section") << "n2.3.2" << "goToNextChapter" << -1 << "n2.4" << QString();
    // Verse 1 has two sections, n2.3.1 and n2.3.1b; going back lands on the first of them.
    QTest::newRow("previous verse at its first section") << "n2.3.2" << "goToPreviousPoem" << -1 << "n2.3.1"
                                                         << QString();
    QTest::newRow("previous verse from verse 1") << "n2.1.1" << "goToPreviousPoem" << -1 << QString()
                                                 << "goToPreviousPoem: Not found";
    // n2.3.1b comes next but is verse 1 again, so it is skipped.
    QTest::newRow("next verse over a repeated one") << "n2.3.1" << "goToNextPoem" << -1 << "n2.3.2" << QString();
    QTest::newRow("next verse at the chapter's end") << "n2.2.2" << "goToNextPoem" << -1 << QString()
                                                     << "goToNextPoem: Not found";
    // A section number can be found without a current section. Two top-level sections have number
    // 2, and the earlier one, n2, is taken.
    QTest::newRow("section by number, none current") << QString() << "goToSection" << 2 << "n2" << QString();
    QTest::newRow("section by unknown number") << "n1.1.1" << "goToSection" << 9 << QString()
                                               << "goToSection: Not found";
    QTest::newRow("chapter by number") << "n2.3.1" << "goToChapter" << 2 << "n2.2" << QString();
    // Chapter 4 is found by the current section number, 2, although it is not under n2.
    QTest::newRow("chapter by number after another section") << "n2.1.1" << "goToChapter" << 4 << "n2.4" << QString();
    // The book has a chapter 3 in section 2, but the search keeps to the current section number,
    // 1.
    QTest::newRow("chapter of another section number") << "n1.1.1" << "goToChapter" << 3 << QString()
                                                       << "goToChapter: Not found";
    QTest::newRow("verse by number") << "n2.2.1" << "goToPoem" << 2 << "n2.2.2" << QString();
    QTest::newRow("repeated verse by number") << "n2.3.2" << "goToPoem" << 1 << "n2.3.1" << QString();
    QTest::newRow("verse of another chapter") << "n1.2.1" << "goToPoem" << 2 << QString() << "goToPoem: Not found";
    // Chapters and verses are looked up relative to the current section. Without one the call does
    // nothing, and unlike a failed search it logs no warning.
    QTest::newRow("chapter by number, none current") << QString() << "goToChapter" << 1 << QString() << QString();
    QTest::newRow("previous section, none current") << QString() << "goToPreviousSection" << -1 << QString()
                                                    << QString();
    QTest::newRow("next verse, none current") << QString() << "goToNextPoem" << -1 << QString() << QString();
}

// Calls one stepper operation and checks which section the page logic is asked to show. A move
// without a target must leave the view alone.
void TestOpenBookStatus::stepperMoves()
{
    QFETCH(QString, current);
    QFETCH(QString, operation);
    QFETCH(int, number);
    QFETCH(QString, target);
    QFETCH(QString, warning);

    Reader reader(QStringLiteral("/Book-400"));
    QVERIFY(reader.status.openBook());
    if (!current.isEmpty())
        QVERIFY(reader.status.commitVisibleSection(current));
    kestrova::test::MessageLog log;
    // Held in a variable because invokeMethod receives a pointer into its data.
    const QByteArray name = operation.toLatin1();
    // A negative number selects the call without an argument. Calling by name also covers that the
    // operations are reachable through the meta-object system.
    QVERIFY(number < 0 ? QMetaObject::invokeMethod(&reader.status, name.constData())
                       : QMetaObject::invokeMethod(&reader.status, name.constData(), Q_ARG(int, number)));

    QCOMPARE(reader.logic.sought, target.isEmpty() ? QStringList() : QStringList{target});
    QCOMPARE(reader.logic.nonNullExtras, 0);
    // Counting the general text first shows that no other operation logged a failure besides the
    // expected one.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Not found")), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    // The section becomes current only when the page logic commits it after scrolling.
    QCOMPARE(reader.currentCode(), current);
}

void TestOpenBookStatus::otherLanguageAndEditions_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("current"); // empty: none
    QTest::addColumn<KC::Language>("otherLanguage");
    QTest::addColumn<int>("editions");

    // The book exists in two languages, as the next row shows, but without a current section no
    // other language is offered.
    QTest::newRow("no current section") << g_bhagavatamBook << KC::Russian << QString() << KC::InvalidLanguage << 0;
    QTest::newRow("book of no work") << g_bhagavatamBook << KC::Russian << "1.1.1" << KC::English << 0;
    // The other edition is book 703, whose section was given the slug "12" in initTestCase().
    QTest::newRow("section another edition holds") << g_gitaBook << KC::Russian << "12" << KC::English << 1;
    QTest::newRow("section no other edition holds") << g_gitaBook << KC::Russian << "12.5–7" << KC::English << 0;
    QTest::newRow("book in one language") << g_sanskritBook << KC::Sanskrit << "st1" << KC::InvalidLanguage << 0;
}

// Checks the other language offered for the current section and the number of other editions that
// hold it.
void TestOpenBookStatus::otherLanguageAndEditions()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, current);
    QFETCH(KC::Language, otherLanguage);
    QFETCH(int, editions);

    Reader reader(QStringLiteral("/Book-%1").arg(bookId), language);
    QSignalSpy reread(&reader.status, &OpenBookStatus::anotherBookLanguageChanged);
    QVERIFY(reader.status.openBook());
    if (!current.isEmpty())
        QVERIFY(reader.status.commitVisibleSection(current));
    // The view bar reads both again whenever the book or the current section changes.
    QCOMPARE(reread.count(), current.isEmpty() ? 1 : 2);
    QCOMPARE(reader.status.property("anotherBookLanguage").value<KC::Language>(), otherLanguage);
    QCOMPARE(reader.status.property("archiBookCount").toInt(), editions);
    QVERIFY(m_errors.isEmpty());
}

// The expected source line is built as authors, a full stop, the book name, the numbers, the note
// and a closing full stop; parts that are missing go together with their separators.
void TestOpenBookStatus::copyWithSourceLine_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QList<int>>("authors");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("error");

    const QString verse = QStringLiteral("c2.13.4");
    const QList<int> x{g_personX};
    QTest::newRow("one author, a verse") << true << x << verse << QString() << "abc\n\nИсточник: X. B, 2.13.4."
                                         << QString();
    // A colon at the end of the note is dropped, because the line closes with its own full stop.
    // The next row shows that a colon inside the note stays.
    QTest::newRow("note ending with a colon") << true << x << verse << "Комментарий:"
                                              << "abc\n\nИсточник: X. B, 2.13.4, Комментарий." << QString();
    QTest::newRow("colon inside the note") << true << x << verse << "Комментарий: стих"
                                           << "abc\n\nИсточник: X. B, 2.13.4, Комментарий: стих." << QString();
    QTest::newRow("two authors") << true << QList<int>{g_personX, g_personY} << verse << QString()
                                 << "abc\n\nИсточник: X, Y. B, 2.13.4." << QString();
    QTest::newRow("no authors") << true << QList<int>{} << verse << QString() << "abc\n\nИсточник: B, 2.13.4."
                                << QString();
    // The first and last names are not used instead: the line looks the same as with no author.
    QTest::newRow("author without a spiritual name") << true << QList<int>{g_personUnnamed} << verse << QString()
                                                     << "abc\n\nИсточник: B, 2.13.4." << QString();
    QTest::newRow("section without numbers") << true << x << "c-intro" << QString() << "abc\n\nИсточник: X. B."
                                             << QString();
    // The text is still copied, just without numbers, and a warning is logged. The user gets no
    // error.
    QTest::newRow("section the book does not have") << true << x << "elsewhere" << QString()
                                                    << "abc\n\nИсточник: X. B." << QString();
    QTest::newRow("no book open") << false << x << verse << QString() << "прежний текст" << "ERROR 0xF6415644";
}

// Sets the authors of the shared book for this row, copies a text and checks the clipboard, the
// errors and the log.
void TestOpenBookStatus::copyWithSourceLine()
{
    QFETCH(bool, open);
    QFETCH(QList<int>, authors);
    QFETCH(QString, code);
    QFETCH(QString, note);
    QFETCH(QString, clipboard);
    QFETCH(QString, error);

    // The rows share one book and the library keeps its changes, so the authors of the previous
    // row are removed first.
    db().exec(QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId=%1").arg(g_copyBook));
    for (const int author : authors)
        db().exec(QStringLiteral("INSERT INTO BookBaseAuthors(bookId, authorId) VALUES(%1, %2)")
                      .arg(g_copyBook)
                      .arg(author));
    Reader reader(QStringLiteral("/Book-%1").arg(g_copyBook));
    if (open)
        QVERIFY(reader.status.openBook());
    // A known old text makes it visible that the clipboard is left untouched when no book is open.
    QGuiApplication::clipboard()->setText(QStringLiteral("прежний текст"));
    kestrova::test::MessageLog log;

    // The blanks and the line break around the text must be gone in the result, where "abc" is
    // followed by one empty line and the source.
    reader.status.copyWithSource(code, QStringLiteral("  abc \n"), note);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("section not found")), code == QLatin1String("elsewhere") ? 1 : 0);
}

void TestOpenBookStatus::pooledTitles_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title"); // "before": left as it was
    QTest::addColumn<QString>("error");

    const int cover = UrlCreator::OpenBookCover;
    const int author = UrlCreator::OpenAuthor;
    QTest::newRow("book cover") << cover << "/Book-101" << "Бхагавад-гита как она есть" << QString();
    // Language 2 in the message is Russian, the language the tab is opened with.
    QTest::newRow("book not in the library") << cover << "/Book-999" << "before"
                                             << "Book info not found (bookId=999 language=2)";
    QTest::newRow("author") << author << "/Author-10" << "Шри Гопала Даса" << QString();
    // The author is found, so this is no error: the title is set to an empty text and the change
    // is signalled, unlike the row below, where the old title stays.
    QTest::newRow("author without a spiritual name") << author << "/Author-11" << QString() << QString();
    QTest::newRow("author not in the library") << author << "/Author-999" << "before" << "Person not found";
}

// Checks pages that fetch their title in a background task, each started twice to show that
// parallel loads do not disturb one another.
void TestOpenBookStatus::pooledTitles()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, error);

    const auto type = UrlCreator::QueryType(kind);
    TabStatus tab;
    const KC::CatalogTab catalogTab = type == UrlCreator::OpenAuthor ? KC::Authors : KC::Categories;
    tab.setUrl(addressOf(type, KC::Russian, catalogTab, path).toUrl());
    std::unique_ptr<PageStatus> status;
    if (type == UrlCreator::OpenBookCover)
        status = std::make_unique<OpenBookCoverStatus>();
    else
        status = std::make_unique<OpenAuthorStatus>();
    QCOMPARE(status->type(), type);
    status->setTabStatus(&tab);
    tab.setPageStatus(status.get());
    // Set before the spy exists, so this change is not counted and a title left alone can be
    // recognised.
    status->setTabTitle(QStringLiteral("before"));
    QSignalSpy titles(status.get(), &PageStatus::tabTitleChanged);

    // Loaded twice: two tasks, each with a watcher that goes once its result has arrived.
    status->initializePage();
    status->initializePage();
    // Both watchers are still there because their finished signals need the event loop, which has
    // not run since the start.
    QCOMPARE(status->findChildren<QFutureWatcherBase *>().size(), 2);
    QTRY_VERIFY(status->findChildren<QFutureWatcherBase *>().isEmpty());
    QCOMPARE(status->tabTitle(), title);
    // The second load brings the same title, so a successful pair gives one signal. A failed pair
    // gives none, but reports its error twice.
    QCOMPARE(titles.count(), title == QLatin1String("before") ? 0 : 1);
    QCOMPARE(m_errors, (error.isEmpty() ? QStringList() : QStringList{error, error}));
}

void TestOpenBookStatus::glossaryTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("error");

    QTest::newRow("with a letter") << "/Category-1/Glossary-10/Letter-А" << "Bhagavad-gītā словарь (А)" << QString();
    QTest::newRow("without a letter") << "/Category-1/Glossary-10" << "Bhagavad-gītā словарь" << QString();
    // An unknown glossary falls back to a general title, which is still signalled, and the error
    // is reported.
    QTest::newRow("glossary not in the tree") << "/Category-1/Glossary-99" << "Словарь"
                                              << "Glossary not found!(0x54878852)";
}

// The title is checked right after initializePage(), without waiting: it comes from the glossary
// tree during the call, not from a background task.
void TestOpenBookStatus::glossaryTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, error);

    TabStatus tab;
    tab.setUrl(addressOf(UrlCreator::Glossary, KC::English, KC::Glossaries, path).toUrl());
    GlossaryPageStatus status;
    QCOMPARE(status.type(), UrlCreator::Glossary);
    status.setTabStatus(&tab);
    tab.setPageStatus(&status);
    QSignalSpy titles(&status, &PageStatus::tabTitleChanged);
    kestrova::test::MessageLog log;

    status.initializePage();
    QCOMPARE(status.tabTitle(), title);
    QCOMPARE(titles.count(), 1);
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
    // The marker is counted alone first, so a second warning from the same place would fail the
    // test even if its text differed.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("(0x88224563)")), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, error + QStringLiteral("(0x88224563)")), 1);
}

// Adds and deletes favourites through the registered helper and checks which sections the open
// page is told to write again.
void TestOpenBookStatus::favouritesRebuildTheirSections()
{
    const int bookId = 830;
    addFourSectionBook(bookId);
    FavoriteHelper helper(KestrovaDB::getThreadDB(), nullptr);
    ApplicationServices::setFavoriteHelper(&helper);
    {
        // The inner block ends the reader before the helper is unregistered and destroyed.
        Reader reader(QStringLiteral("/Book-%1").arg(bookId));
        QVERIFY(reader.status.openBook());
        QSignalSpy reloads(&reader.status, &OpenBookStatus::needReloadSections);
        // A character or two into the section's three-letter text.
        const auto position = [](const QString &code, int index, int offset = 4) {
            return QVariantMap{{QStringLiteral("sectionCode"), code},
                               {QStringLiteral("sectionIndex"), index},
                               {QStringLiteral("html"), QStringLiteral("<p>Два</p>")},
                               {QStringLiteral("offset"), offset}};
        };
        // Removes the oldest recorded reload and returns its section codes and button flag, so
        // each check sees one signal. The list must not be empty when this is called.
        const auto reloaded = [&reloads]() {
            const QVariantMap payload = reloads.takeFirst().first().toMap();
            QStringList codes;
            for (const QVariant &section : payload.value(QStringLiteral("sections")).toList())
                codes << section.toMap().value(QStringLiteral("sectionCode")).toString();
            return std::make_pair(codes, payload.value(QStringLiteral("needUpdateFavoriteButtonsPosition")).toBool());
        };

        // A favourite over the second and third sections: both are written again, with its marks.
        QSignalSpy added(&helper, &FavoriteHelper::favoritesAdded);
        // The selection starts in section 2 and ends in section 3, so both have to be rebuilt.
        helper.addFavorite(bookId, KC::Russian, position(QStringLiteral("%1-2").arg(bookId), 1),
                           position(QStringLiteral("%1-3").arg(bookId), 2), QStringLiteral("t"), QString(), QString(),
                           QString());
        QCOMPARE(added.size(), 1);
        QCOMPARE(reloads.size(), 1);
        const QStringList touched{QStringLiteral("%1-2").arg(bookId), QStringLiteral("%1-3").arg(bookId)};
        QCOMPARE(reloaded(), std::make_pair(touched, true));
        QVERIFY(m_errors.isEmpty());

        // Another book's favourite still reaches the page, with nothing to write.
        helper.addFavorite(g_copyBook, KC::Russian, position(QStringLiteral("c2.13.4"), 1),
                           position(QStringLiteral("c2.13.4"), 1, 5), QStringLiteral("t"), QString(), QString(),
                           QString());
        // The reload is still signalled, but with no sections and no request to place the buttons.
        QCOMPARE(reloaded(), std::make_pair(QStringList(), false));

        // Entries of this spy are not removed, so the first one is still the favourite over two
        // sections, although another has been added since. Its deletion rewrites the same two
        // sections, this time without asking for the buttons to be placed.
        helper.deleteFavorite(added.first().first().value<FavoriteConstArray>().front()->uuid().toString());
        QCOMPARE(reloaded(), std::make_pair(touched, false));
    }
    // The helper is a local object, so it has to be unregistered before the function returns.
    ApplicationServices::setFavoriteHelper(nullptr);
}

// The moc output is included below because the Q_OBJECT classes are defined in this source file
// and not in a header.
KESTROVA_GUI_TEST_MAIN(TestOpenBookStatus)
#include "tst_openbookstatus.moc"
