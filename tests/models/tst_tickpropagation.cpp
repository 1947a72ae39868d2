/*
 * Checks how a tick or untick on a catalogue tree row spreads to the rows above and below it, and
 * which elements then count as the selected scope. Test rows are written as short strings: steps
 * or work items go in through the tree proxy or straight into a propagation object, the second
 * thread works them off, and dump() and scopeText() turn the results back into strings to compare.
 * The CTCheckerMngrData store is also tested alone, without propagation. Further tests cover items
 * that fail, resets with ticks queued or running, trees that have no scope, and a second thread
 * that has ended. All expected strings rest on the small library that addTickLibrary() adds to the
 * fixture's.
 */
#include "common/LogWatch.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/SecondThread.h"
#include "core/Exception.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "models/CTCheckerMngrData.h"
#include "models/CatalogAuthorsModel.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogNamesModel.h"
#include "models/CatalogTreeCheckerMngr.h"
#include "models/CatalogTreeCheckerMngrThread.h"
#include "models/TreeViewProxyModel.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

using namespace LibraryFixture;
using kestrova::test::LogWatch;
using kestrova::test::RegisteredSecondThread;

namespace {

using KC = KestrovaConstants;
using Role = CatalogModelBase::Role;
using WorkItem = CatalogTreeCheckerMngrThread::WorkItem;

// The library beside the fixture's (English view):
//   Biographies (4): B201, Notes (103)
//   Scriptures (1): Bhagavatam (2): B200, Volume 9 (100); Gita (3): B201, Volume 10 (101); and B202 of its own
// Book 201 stands in two categories and has two authors; book 202 is the only book of a second author.
// Authors by letter: B: Bhakti Tirtha (12: 201), Bhrigu Muni (13: 202); S: Sri Gopala Dasa (10: every other book).
// Names by letter: B: 200, 201, 202; N: 103; V: 101, 100 ("volume 10" sorts before "volume 9").
// Sections of book 100: 1 > 1.1 > 1.1.1, 1.1.2-3; 2 > 2.4-6.
// Glossary tree: Scriptures (1): Bhagavad-gita (10), Bhakti (14), and Commentaries (2): Gita Mahatmya (11);
// Philosophy (3): Nyaya (13) and a glossary without a short name (15).
constexpr int g_twoAuthorsBook = 201;
constexpr int g_secondAuthor = 12;
constexpr int g_thirdAuthor = 13;

// Writes the spiritual name twice, as given and normalised for English, and derives the slug from
// the id, so id 12 becomes "person-12". An id can be used once per library.
void person(KestrovaDB &db, int id, const QString &spiritualName)
{
    QSqlQuery q = db.query(QStringLiteral("INSERT INTO Persons(id, slug, roles, spiritalName_en, spiritalNameLC_en) "
                                          "VALUES(?, ?, 'author;', ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(QStringLiteral("person-%1").arg(id));
    q.addBindValue(spiritualName);
    q.addBindValue(KestrovaText::normalizeText(KC::English, spiritualName));
    db.exec(q);
}

// Gives a category that stands alone: it joins a tree only when the caller adds it to the tree or
// to another category. The normalised name is filled in here by hand, so a changed name needs a
// changed nameLC too.
std::shared_ptr<GlossaryCategory> glossaryCategory(int id, const QString &name)
{
    auto category = std::make_shared<GlossaryCategory>();
    category->id = id;
    category->name = name;
    category->nameLC = KestrovaText::normalizeText(KC::English, name);
    return category;
}

// The full name differs from the short name on purpose, so the two can't be mixed up unnoticed. A
// null short name leaves shortName and shortNameLC empty and the full name as " (full)"; glossary
// 15 is made that way to have no letter.
std::shared_ptr<Glossary> glossary(int id, const QString &shortName)
{
    auto item = std::make_shared<Glossary>();
    item->id = id;
    item->name = shortName + QStringLiteral(" (full)");
    item->shortName = shortName;
    item->shortNameLC = KestrovaText::normalizeText(KC::English, shortName);
    return item;
}

// Fills the database in two parts: books and persons as rows, then the glossary tree as objects
// handed over in one call. Almost every expected store and scope below depends on these rows, so a
// book, author or glossary added here can turn a "C" into a "P" elsewhere.
void addTickLibrary(KestrovaDB &db)
{
    addBook(db, 200, KC::English, {QStringLiteral("First"), QStringLiteral("Second")}, g_bhagavatam);
    addBook(db, g_twoAuthorsBook, KC::English, {QStringLiteral("Only")}, g_biographies);
    addBook(db, 202, KC::English, {QStringLiteral("Alone")}, g_scriptures);
    // addBook() has already put book 201 into Biographies; this second row adds Gita, so one tick
    // on the book has to reach two branches of the tree.
    db.exec(QStringLiteral("INSERT INTO BookBaseCategories(bookId, categoryId) VALUES(201, %1)").arg(g_gita));
    person(db, g_secondAuthor, QStringLiteral("Bhakti Tirtha"));
    person(db, g_thirdAuthor, QStringLiteral("Bhrigu Muni"));
    // An added row gives book 201 a second author, while the UPDATE below replaces the author of
    // book 202. Author 13 therefore has 202 as the only book, and author 10 doesn't have it.
    db.exec(QStringLiteral("INSERT INTO BookBaseAuthors(bookId, authorId) VALUES(201, %1)").arg(g_secondAuthor));
    db.exec(QStringLiteral("UPDATE BookBaseAuthors SET authorId=%1 WHERE bookId=202").arg(g_thirdAuthor));

    GlossaryTree tree;
    auto scriptures = glossaryCategory(1, QStringLiteral("Scriptures"));
    auto commentaries = glossaryCategory(2, QStringLiteral("Commentaries"));
    auto philosophy = glossaryCategory(3, QStringLiteral("Philosophy"));
    tree.addCategory(scriptures);
    tree.addCategory(philosophy);
    // Commentaries is added to Scriptures and not to the tree itself, which makes it a
    // sub-category. The tree was given a shared pointer to Scriptures, so children added after
    // that call still belong to it.
    scriptures->addCategory(commentaries);
    scriptures->addGlossary(glossary(10, QStringLiteral("Bhagavad-gītā")));
    scriptures->addGlossary(glossary(14, QStringLiteral("Bhakti")));
    commentaries->addGlossary(glossary(11, QStringLiteral("Gītā Māhātmya")));
    philosophy->addGlossary(glossary(13, QStringLiteral("Nyāya")));
    philosophy->addGlossary(glossary(15, QString()));
    // The count is set by hand and has to match the glossaries added above: 10, 14, 11, 13 and 15
    // make 5.
    tree.glossariesCount = 5;
    db.setGlossaryTree(tree);
}

// dump() leaves unticked entries out before it calls this, so a "?" in its output means a state
// that is none of the three check states. An unticked state passed in directly would read "?0".
QString stateText(Qt::CheckState state)
{
    switch (state) {
    case Qt::PartiallyChecked:
        return QStringLiteral("P");
    case Qt::Checked:
        return QStringLiteral("C");
    default:
        return QStringLiteral("?%1").arg(int(state));
    }
}

// Any text other than "C" and "P" means unticked, a missing word included. A mistyped state in a
// test row is therefore read as "U" and not reported.
Qt::CheckState stateOf(const QString &text)
{
    if (text == QLatin1String("C"))
        return Qt::Checked;
    if (text == QLatin1String("P"))
        return Qt::PartiallyChecked;
    return Qt::Unchecked;
}

// The store as "LB=P c1=C a10=P b100=C s1.1=C g11=C f5=C" over every id and letter the library could give,
// kinds in that order, keys ascending; an empty store is the empty string.
QString dump(const CTCheckerMngrData &data, QStringList sections)
{
    QStringList out;
    // Unticked entries are skipped, so an id that was never set and one that was unticked again
    // look alike in the dump.
    const auto put = [&out](const QString &key, Qt::CheckState state) {
        if (state != Qt::Unchecked)
            out << key + QLatin1Char('=') + stateText(state);
    };
    // Only the Latin letters A to Z and a to z are asked for. A state stored under another letter
    // would not show, so the Cyrillic letters are checked one by one in store() instead.
    for (const char16_t first : {u'A', u'a'}) {
        for (char16_t letter = first; letter < first + 26; ++letter)
            put(QStringLiteral("L") + QChar(letter), data.getLetterCheckState(QChar(letter)));
    }
    // The store is asked for each id from 0 to 300, because the dump works through the getters
    // alone. The library's ids end at 202; an id above 300 would be missing from the dump without
    // any notice, so the limit has to grow with the library.
    const auto ids = [&put](const QString &kind, const std::function<Qt::CheckState(int)> &state) {
        for (int id = 0; id <= 300; ++id)
            put(kind + QString::number(id), state(id));
    };
    ids(QStringLiteral("c"), [&](int id) { return data.getCategoryCheckState(id); });
    ids(QStringLiteral("a"), [&](int id) { return data.getAuthorCheckState(id); });
    ids(QStringLiteral("b"), [&](int id) { return data.getBookCheckState(id); });
    // The list was passed by value, so sorting leaves the caller's alone. Plain text order gives
    // "1", "1.1", "1.1.1", "1.1.2-3", "2", "2.4-6", which is the order the expected strings use.
    sections.sort();
    for (const QString &code : sections)
        put(QStringLiteral("s") + code, data.getSectionCheckState(code));
    ids(QStringLiteral("g"), [&](int id) { return data.getGlossaryCheckState(id); });
    ids(QStringLiteral("f"), [&](int id) { return data.getFavoriteFolderCheckState(id); });
    return out.join(QLatin1Char(' '));
}

// The scope as "c=1,2 g=11 b=201,201 s=1,1.1", lists in walk order, empty lists left out.
QString scopeText(const std::vector<int> &categories, const std::vector<int> &glossaries, const std::vector<int> &books,
                  const QList<QString> &sections)
{
    QStringList parts;
    // Neither sorts nor removes duplicates: a book met twice in the walk has to stay visible as
    // "b=201,201", and a changed walk order has to fail the comparison.
    const auto list = [&parts](const QString &kind, const std::vector<int> &ids) {
        QStringList texts;
        for (int id : ids)
            texts << QString::number(id);
        if (!texts.isEmpty())
            parts << kind + QLatin1Char('=') + texts.join(QLatin1Char(','));
    };
    list(QStringLiteral("c"), categories);
    list(QStringLiteral("g"), glossaries);
    list(QStringLiteral("b"), books);
    if (!sections.isEmpty())
        parts << QStringLiteral("s=") + QStringList(sections).join(QLatin1Char(','));
    return parts.join(QLatin1Char(' '));
}

// A row's id as the catalogue gives it.
QVariant idOf(KC::CatalogItemType type, const QString &text)
{
    switch (type) {
    case KC::Letter:
        // An empty text becomes a null QChar, since at(0) on an empty string is out of range.
        return QVariant(text.isEmpty() ? QChar() : text.at(0));
    case KC::Section:
    case KC::FavoriteFolder:
        // Codes such as "1.1" and folder ids such as "f1" stay text; toInt() would turn both into
        // 0.
        return QVariant(text);
    default:
        return QVariant(text.toInt());
    }
}

// "+Glossary 1 10": the state, the type, the bookId ("-" for none) and the id of a work item.
WorkItem workItem(const QString &text)
{
    // The sign is cut off before splitting, so "+Glossary 1 10" gives the words "Glossary", "1"
    // and "10". value() is used instead of at(), which makes a missing word an empty string and
    // not an access out of range.
    const QStringList words = text.mid(1).split(QLatin1Char(' '));
    const KC::CatalogItemType type = KC::catalogItemTypeFromString(words.value(0));
    // "-" becomes an invalid QVariant, which is different from a book id of 0.
    const QVariant bookId = words.value(1) == QLatin1String("-") ? QVariant() : QVariant(words.value(1).toInt());
    // The order book, type, id, state is the one Worker::process() unpacks. Without a leading "+"
    // the item is an untick.
    return {bookId, QVariant(int(type)), idOf(type, words.value(2)),
            text.startsWith(QLatin1Char('+')) ? Qt::Checked : Qt::Unchecked};
}

// The row at a path such as "Category:1/Category:2/Book:100", every row above it expanded on the way, as
// the user opens a tree; an invalid index when a step is not there.
QModelIndex reveal(TreeViewProxyModel &proxy, const QString &path)
{
    // The proxy is read as one flat list in which the rows below a parent follow it with a greater
    // depth. Each step of the path is looked for among the rows after the previous match, so the
    // same book under another category is not taken by mistake.
    const QStringList steps = path.split(QLatin1Char('/'));
    int from = 0;
    QModelIndex found;
    for (int depth = 0; depth < steps.size(); ++depth) {
        const QString type = steps.at(depth).section(QLatin1Char(':'), 0, 0);
        // Everything after the first colon belongs to the id.
        const QString id = steps.at(depth).section(QLatin1Char(':'), 1);
        found = QModelIndex();
        // rowCount() is asked anew in each round because expand() in the previous step has
        // inserted rows.
        for (int row = from; row < proxy.rowCount(); ++row) {
            const QModelIndex index = proxy.index(row, 0);
            const int rowDepth = proxy.data(index, TreeViewProxyModel::DepthRole).toInt();
            // A row of smaller depth means the parent's rows have ended, so the step is missing
            // there. Rows of greater depth belong to siblings that are already open and are passed
            // over.
            if (rowDepth < depth)
                break;
            const auto rowType = KC::CatalogItemType(proxy.data(index, Role::Type).toInt());
            if (rowDepth == depth && KC::catalogItemTypeToString(rowType) == type
                && proxy.data(index, Role::Id).toString() == id) {
                found = index;
                break;
            }
        }
        if (!found.isValid())
            return {};
        // The last row of the path is not expanded, only those above it. A tick on it therefore
        // doesn't depend on its children being shown by this call.
        if (depth + 1 < steps.size())
            proxy.expand(found);
        // Children start directly below their parent: if Category:1 is row 1, the search for
        // Category:2 starts at row 2.
        from = found.row() + 1;
    }
    return found;
}

// "+path" ticks a row, "-path" unticks it, "all+" and "all-" tick or untick the whole tree.
bool applyStep(TreeViewProxyModel &proxy, const QString &step)
{
    // The two whole-tree steps are handled first, since the path branch would cut off the first
    // character and look for a row named "ll+". A step fails, and with it the test, when its row
    // isn't found or when the proxy refuses the state.
    if (step == QLatin1String("all+")) {
        proxy.checkAll();
        return true;
    }
    if (step == QLatin1String("all-")) {
        proxy.uncheckAll();
        return true;
    }
    const QModelIndex index = reveal(proxy, step.mid(1));
    return index.isValid()
           && proxy.setCheckState(index, step.startsWith(QLatin1Char('+')) ? Qt::Checked : Qt::Unchecked);
}

// A propagation object of its own on the second thread, deleted there.
class Worker
{
public:
    explicit Worker(SecondThread *second)
        : m_second(second)
        , m_worker(new CatalogTreeCheckerMngrThread)
    {
        // moveToThread() has to be called from the thread the object lives in, here the one that
        // has just created it, and only works for an object without a parent.
        m_worker->moveToThread(second->thread());
    }
    ~Worker()
    {
        // The pointer is copied so that the lambda doesn't need this. The blocking call returns
        // after the object is deleted, which needs a second thread that is still running its event
        // loop and a caller on a different thread. A Worker therefore has to go before m_second is
        // reset; as a local of the test function it does.
        CatalogTreeCheckerMngrThread *worker = m_worker;
        QMetaObject::invokeMethod(m_second, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    }
    // A copy would hold the same pointer and delete the propagation object a second time.
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Arrow calls such as worker->reset() reach the propagation object itself; dot calls such as
    // worker.process() are the helpers here that take or give text.
    CatalogTreeCheckerMngrThread *operator->() const { return m_worker; }

    void process(const QString &item)
    {
        // The names bind in the order workItem() fills the fields. The binding is a copy that
        // isn't const, so the three variants can be moved on.
        auto [bookId, type, id, state] = workItem(item);
        m_worker->processItem(std::move(bookId), std::move(type), std::move(id), state);
    }

    // Waits for the queued ticks before it walks, so a test may call it straight after process().
    // An exception from the walk passes through to the caller.
    QString scope()
    {
        std::vector<int> categories;
        std::vector<int> glossaries;
        std::vector<int> books;
        QList<QString> sections;
        m_worker->waitForCompletion();
        m_worker->getSelectedElements(categories, glossaries, books, sections);
        return scopeText(categories, glossaries, books, sections);
    }

private:
    // Borrowed from the fixture; only m_worker is owned by this class.
    SecondThread *m_second;
    CatalogTreeCheckerMngrThread *m_worker;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, so no row sees the ticks of another.
// Helpers stand outside the slots section, because each private slot would be run as a test, apart
// from the reserved names and the _data functions.
class TestTickPropagation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void store_data();
    void store();

    void categoriesTicks_data();
    void categoriesTicks();
    void authorsTicks_data();
    void authorsTicks();
    void namesTicks_data();
    void namesTicks();
    void glossaryTicks_data();
    void glossaryTicks();

    void failingItemIsSkipped_data();
    void failingItemIsSkipped();
    void resetDropsQueuedTicks();
    void resetWaitsForTheRunningWork();
    void scopeOfTreesWithoutOne_data();
    void scopeOfTreesWithoutOne();
    void stoppedSecondThread();

private:
    // Shared by the three catalogue tests, whose rows all have the columns runTicks() fetches.
    void addTickColumns();
    void runTicks(CatalogModelBase &model);
    QString dumpOf(const CTCheckerMngrData &data) const { return dump(data, m_sections); }

    // Members are destroyed in reverse order, so the second thread goes before the glossary holder
    // and the library, as in cleanup().
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    std::unique_ptr<RegisteredSecondThread> m_second;
    // The section codes dump() asks for. A code missing here would be ticked without showing in
    // any dump.
    QStringList m_sections;
};

// Per test, as after a sign-in: the library, the glossary tree holder and a running second thread with its
// connection.
void TestTickPropagation::init()
{
    // The library comes first, then the glossary holder is registered, and the second thread
    // starts last, so it finds both in place from its first moment.
    m_library = std::make_unique<ThreadLibrary>(&addTickLibrary);
    m_glossaries = std::make_unique<GlossaryTreeMngr>(nullptr);
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    m_second = std::make_unique<RegisteredSecondThread>();
    QVERIFY(m_second->started());

    // "zz" is no section of the library. It is listed because the "unknown section" row ticks it,
    // and its leftover state "szz=C" has to show in the dump.
    m_sections = {QStringLiteral("zz")};
    // UNION drops codes that occur in more than one table, so each code appears once in a dump.
    QSqlQuery q = KestrovaDB::getThreadDB()->exec(QStringLiteral(
        "SELECT code FROM BookSections1 UNION SELECT code FROM BookSections2 UNION SELECT code FROM BookSections3"));
    while (q.next())
        m_sections << q.value(0).toString();
}

void TestTickPropagation::cleanup()
{
    // The thread ends before the things it may use are taken away, and the registered pointer is
    // cleared before its object is deleted. After stoppedSecondThread() m_second is already empty,
    // and resetting it again does nothing.
    m_second.reset();
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    m_library.reset();
}

// ---- the store -----------------------------------------------------------------------------------------------

void TestTickPropagation::store_data()
{
    // Operations: "<kind> <key> <U|P|C>" for kind category, folder, author, glossary, book, letter, section
    // and "section@<book>"; "dropBook <id>"; "clear". Checks: "<type> <id> <U|P|C>" through getCheckState, an
    // id in quotes passed as text.
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QStringList>("warnings");

    // The same key 7 is used for five kinds and as a section code, so two kinds sharing one map
    // would overwrite each other. Book 7 is never set and has to stay unticked.
    QTest::newRow("each type its own map")
        << QStringList{"category 7 C", "author 7 P", "glossary 7 C", "folder 7 P", "letter S C", "section 7 P"}
        << QStringList{"Category 7 C", "Author 7 P", "Book 7 U", "Glossary 7 C", "FavoriteFolder 7 P", "Letter S C",
                       "Section 7 P", "Category 8 U"}
        << QStringList();
    QTest::newRow("unticking removes, also what was never there")
        << QStringList{"book 7 P", "book 7 U", "book 8 U", "category 7 C", "category 7 U"}
        << QStringList{"Book 7 U", "Book 8 U", "Category 7 U"} << QStringList();
    QTest::newRow("a later state overwrites")
        << QStringList{"category 7 P", "category 7 C", "author 7 C", "author 7 P", "section 1.1 C", "section 1.1 P"}
        << QStringList{"Category 7 C", "Author 7 P", "Section 1.1 P"} << QStringList();
    // Ш and Щ are neighbours in the alphabet and ш is the small form of Ш, so a lookup that
    // ignores case or is off by one fails here.
    QTest::newRow("letters exactly, case included")
        << QStringList{u"letter Ш C"_qs, "letter s P"}
        << QStringList{u"Letter Ш C"_qs, u"Letter ш U"_qs, u"Letter Щ U"_qs, "Letter S U", "Letter s P"}
        << QStringList();
    // "1.10" and "1" would match "1.1" in a comparison by prefix, and the en dash in "12.5–7" is a
    // different character from the hyphen in "12.5-7".
    QTest::newRow("section codes exactly")
        << QStringList{"section 1.1 C", u"section 12.5–7 P"_qs}
        << QStringList{"Section 1.1 C", "Section 1.10 U", "Section 1 U", u"Section 12.5–7 P"_qs,
                       "Section 12.5-7 U"}
        << QStringList();
    QTest::newRow("ids given as text") << QStringList{"book 100 C", "category 2 P"}
                                       << QStringList{"Book '100' C", "Category '2' P", "Book '101' U"}
                                       << QStringList();
    // Each of the three types is answered with "unticked" and one warning. The Book check adds
    // none, so store() counts three in all.
    QTest::newRow("types without a map")
        << QStringList{"category 1 C", "book 1 C", "folder 1 C", "glossary 1 C"}
        << QStringList{"InvalidCatalogItemType 1 U", "SRItemId 1 U", "FavoriteItemId 1 U", "Book 1 C"}
        << QStringList{"Unknown type(0x61869218): 0", "Unknown type(0x61869218): 6", "Unknown type(0x61869218): 9"};
    QTest::newRow("clear")
        << QStringList{"category 1 C", "folder 1 P", "author 1 C", "glossary 1 P", "letter A C", "book 1 C",
                       "section 1 P", "section@100 2 C", "clear"}
        << QStringList{"Category 1 U", "FavoriteFolder 1 U", "Author 1 U", "Glossary 1 U", "Letter A U", "Book 1 U",
                       "Section 1 U", "Section 2 U"}
        << QStringList();
    // Sections are held by code but dropped by book: 1 and 1.1 go with book 100, while 12 of book
    // 101 and the state of book 100 itself stay.
    QTest::newRow("dropping a book's sections")
        << QStringList{"section@100 1 C", "section@100 1.1 P", "section@101 12 C", "book 100 C", "dropBook 100"}
        << QStringList{"Section 1 U", "Section 1.1 U", "Section 12 C", "Book 100 C"} << QStringList();
    // Traced: section 1 is ticked and unticked, 2 is ticked, and dropping book 100 removes 2.
    // Section 1 is then set partly again, and dropping book 101, which had no sections, leaves it
    // alone.
    QTest::newRow("a section unticked is forgotten by its book")
        << QStringList{"section@100 1 C", "section@100 1 U", "section@100 2 C", "dropBook 100", "section@100 1 P",
                       "dropBook 101"}
        << QStringList{"Section 1 P", "Section 2 U"} << QStringList();
}

void TestTickPropagation::store()
{
    QFETCH(QStringList, operations);
    QFETCH(QStringList, checks);
    QFETCH(QStringList, warnings);

    // The store is used directly on the test's thread, with no manager or propagation object
    // between.
    CTCheckerMngrData data;
    for (const QString &operation : operations) {
        const QStringList words = operation.split(QLatin1Char(' '));
        const QString &kind = words.at(0);
        const QString key = words.value(1);
        const Qt::CheckState state = stateOf(words.value(2));
        // The kind "section" is compared whole before the prefix "section@" is tried; the prefix
        // has 8 characters, so mid(8) of "section@100" gives the book 100. An unknown kind fails
        // the test instead of being passed over.
        if (kind == QLatin1String("clear"))
            data.clear();
        else if (kind == QLatin1String("dropBook"))
            data.clearBookSections(key.toInt());
        else if (kind == QLatin1String("category"))
            data.setCategoryCheckState(key.toInt(), state);
        else if (kind == QLatin1String("folder"))
            data.setFavoriteFolderCheckState(key.toInt(), state);
        else if (kind == QLatin1String("author"))
            data.setAuthorCheckState(key.toInt(), state);
        else if (kind == QLatin1String("glossary"))
            data.setGlossaryCheckState(key.toInt(), state);
        else if (kind == QLatin1String("book"))
            data.setBookCheckState(key.toInt(), state);
        else if (kind == QLatin1String("letter"))
            data.setLetterCheckState(key.at(0), state);
        else if (kind == QLatin1String("section"))
            data.setSectionCheckState(key, state);
        else if (kind.startsWith(QLatin1String("section@")))
            data.setSectionCheckState(kind.mid(8).toInt(), key, state);
        else
            QFAIL(qPrintable(operation));
    }

    // Created after the operations, so only warnings raised by the checks are counted.
    LogWatch log(LogWatch::PassOn::Everything);
    for (const QString &check : checks) {
        const QStringList words = check.split(QLatin1Char(' '));
        const KC::CatalogItemType type = KC::catalogItemTypeFromString(words.at(0));
        const QString key = words.at(1);
        // "'100'" has 5 characters; taking 3 from position 1 leaves 100, which is passed as a
        // string. Ids without quotes go through idOf() and get their usual type.
        const QVariant id = key.startsWith(QLatin1Char('\'')) ? QVariant(key.mid(1, key.size() - 2)) : idOf(type, key);
        QVERIFY2(data.getCheckState(type, id) == stateOf(words.at(2)), qPrintable(check));
    }
    for (const QString &warning : warnings)
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    // The total has to match as well, so a warning that no row expects also fails, even where the
    // list is empty.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Unknown type")), int(warnings.size()));
}

// ---- propagation through the tree, and the scope --------------------------------------------------------------

void TestTickPropagation::addTickColumns()
{
    // Steps as applyStep reads them; the store as dump writes it; the scope as scopeText writes it.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("scope");
}

// The ticks go through the tree as the user sets them; the store and the scope are what the tree's manager
// answers once the second thread is through.
void TestTickPropagation::runTicks(CatalogModelBase &model)
{
    QFETCH(QStringList, steps);
    QFETCH(QString, store);
    QFETCH(QString, scope);

    // The model is loaded before the proxy and the manager see it. The manager is declared last
    // and so destroyed first, while the proxy and the model it was given still live.
    model.setLanguage(KC::English);
    model.reload(false);
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    CatalogTreeCheckerMngr manager;
    manager.setLanguage(KC::English);
    manager.setCatalogModel(&model);
    manager.setTreeViewProxyModel(&proxy);

    // Started after the setup, so the count of manager warnings at the end covers just the ticks
    // and the walks.
    LogWatch log(LogWatch::PassOn::Everything);
    for (const QString &step : steps)
        QVERIFY2(applyStep(proxy, step), qPrintable(step));
    QCOMPARE(dumpOf(*manager.data()), store);

    std::vector<int> categories;
    std::vector<int> glossaries;
    std::vector<int> books;
    QList<QString> sections;
    manager.getSelectedElements(categories, glossaries, books, sections);
    QCOMPARE(scopeText(categories, glossaries, books, sections), scope);

    // The narrower forms answer the same walk.
    std::vector<int> categories3;
    // Two overloads are compared with the full answer: one without glossaries, one without books
    // and sections. They use fresh lists, so nothing left from the first call can hide a
    // difference.
    std::vector<int> books3;
    QList<QString> sections3;
    manager.getSelectedElements(categories3, books3, sections3);
    QCOMPARE(categories3, categories);
    QCOMPARE(books3, books);
    QCOMPARE(sections3, sections);
    std::vector<int> categories2;
    std::vector<int> glossaries2;
    manager.getSelectedElements(categories2, glossaries2);
    QCOMPARE(categories2, categories);
    QCOMPARE(glossaries2, glossaries);

    // All of it on the second thread, and nothing failed.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("CatalogTreeCheckerMngr")), 0);
}

void TestTickPropagation::categoriesTicks_data()
{
    // Qt Test needs the columns before the first newRow(), so this call stays at the top of the
    // function.
    addTickColumns();
    const QString bhagavatam = QStringLiteral("Category:1/Category:2");
    const QString book100 = bhagavatam + QStringLiteral("/Book:100");
    const QString section111 = book100 + QStringLiteral("/Section:1/Section:1.1/Section:1.1.1");

    // Sub-categories and books are written, sections are not; a root has nothing above it, so Biographies
    // stays unticked although its book 201 is now ticked.
    QTest::newRow("a top-level category") << QStringList{"+Category:1"}
                                          << "c1=C c2=C c3=C b100=C b101=C b200=C b201=C b202=C" << "c=1,2,3";
    // Bhagavatam also holds book 100, so it is only partly ticked, and so is its parent. Partly
    // ticked categories aren't part of the scope; the walk goes down to the ticked book.
    QTest::newRow("one book of a category") << QStringList{"+Category:1/Category:2/Book:200"} << "c1=P c2=P b200=C"
                                            << "b=200";
    // With 200 and 100 both ticked the category becomes wholly ticked and stands for its books, so
    // the scope changes from books to "c=2".
    QTest::newRow("both books of a category")
        << QStringList{"+Category:1/Category:2/Book:200", "+" + book100} << "c1=P c2=C b100=C b200=C" << "c=2";
    QTest::newRow("every child of a root by hand")
        << QStringList{"+Category:1/Category:2/Book:200", "+" + book100, "+Category:1/Category:3",
                       "+Category:1/Book:202"}
        << "c1=C c2=C c3=C b100=C b101=C b200=C b201=C b202=C" << "c=1,2,3";
    // Book 201 shares Biographies with 103 and Gita with 101, so both become partly ticked. The
    // walk meets the book once under each of them, which gives "b=201,201".
    QTest::newRow("a book in two categories")
        << QStringList{"+Category:4/Book:201"} << "c1=P c3=P c4=P b201=C" << "b=201,201";
    // A tick on 1.1 goes down to 1.1.1 and 1.1.2-3. Section 1 has 1.1 as its only child and
    // becomes wholly ticked; the book still has section 2 unticked and becomes partly ticked.
    QTest::newRow("nested sections") << QStringList{"+" + book100 + "/Section:1/Section:1.1"}
                                     << "c1=P c2=P b100=P s1=C s1.1=C s1.1.1=C s1.1.2-3=C"
                                     << "s=1,1.1,1.1.1,1.1.2-3";
    // Unlike categories and books, partly ticked sections do enter the scope: 1 and 1.1 are listed
    // although only 1.1.1 is ticked.
    QTest::newRow("partly ticked sections add their own codes")
        << QStringList{"+" + section111} << "c1=P c2=P b100=P s1=P s1.1=P s1.1.1=C" << "s=1,1.1,1.1.1";
    // The other sections stay ticked, in the store as in the tree.
    QTest::newRow("a section unticked in a ticked book")
        << QStringList{"+" + book100, "-" + section111}
        << "c1=P c2=P b100=P s1=P s1.1=P s1.1.2-3=C s2=C s2.4-6=C"
        << "s=1,1.1,1.1.2-3,2,2.4-6";
    // Book 200 keeps its tick and is listed whole, while book 100 is replaced in the scope by the
    // sections that are left.
    QTest::newRow("a section unticked in a ticked category")
        << QStringList{"+" + bhagavatam, "-" + section111}
        << "c1=P c2=P b100=P b200=C s1=P s1.1=P s1.1.2-3=C s2=C s2.4-6=C" << "b=200 s=1,1.1,1.1.2-3,2,2.4-6";
    // Section states remain in the store once the book is wholly ticked again, but the walk stops
    // at the ticked book and lists it alone.
    QTest::newRow("a section unticked and ticked again")
        << QStringList{"+" + book100, "-" + section111, "+" + section111}
        << "c1=P c2=P b100=C s1=C s1.1=C s1.1.1=C s1.1.2-3=C s2=C s2.4-6=C" << "b=100";
    // Unticking the whole book has to clear what its sections still held, here 1.1.2-3 and 2.4-6.
    // If it didn't, 1.1.2-3 would come back into the scope with the later tick.
    QTest::newRow("only the later section is in scope")
        << QStringList{"+" + book100, "-" + section111, "-" + book100, "+" + book100 + "/Section:2/Section:2.4-6"}
        << "c1=P c2=P b100=P s2=C s2.4-6=C" << "s=2,2.4-6";
    // A book written from above keeps no section state of its own.
    QTest::newRow("a ticked category drops the sections of its books")
        << QStringList{"+" + book100 + "/Section:1/Section:1.1", "+" + bhagavatam} << "c1=P c2=C b100=C b200=C"
        << "c=2";
    // Unticking 101 leaves Gita and its parent partly ticked. The scope names 4 and 2 as whole
    // categories, then 201, the rest of Gita, and 202, which lies directly in Scriptures.
    QTest::newRow("everything, then one book unticked")
        << QStringList{"all+", "-Category:1/Category:3/Book:101"}
        << "c1=P c2=C c3=P c4=C b100=C b103=C b200=C b201=C b202=C" << "c=4,2 b=201,202";
    QTest::newRow("nothing after everything is unticked")
        << QStringList{"+" + book100 + "/Section:1/Section:1.1", "+Category:4/Book:201", "all-"} << QString()
        << QString();
}

void TestTickPropagation::categoriesTicks()
{
    CatalogCategoriesModel model;
    runTicks(model);
}

void TestTickPropagation::authorsTicks_data()
{
    addTickColumns();
    const QString author10 = QStringLiteral("Letter:S/Author:10");
    const QString book100 = author10 + QStringLiteral("/Book:100");

    // The book's other author is not looked at: an author's tick goes down and to its letter only.
    QTest::newRow("an author") << QStringList{"+Letter:B/Author:12"} << "LB=P a12=C b201=C" << "b=201";
    // The letter becomes wholly ticked, yet the scope lists books: its four lists have no place
    // for letters or authors.
    QTest::newRow("both authors of a letter") << QStringList{"+Letter:B/Author:12", "+Letter:B/Author:13"}
                                              << "LB=C a12=C a13=C b201=C b202=C" << "b=201,202";
    // Both authors change, each with its letter; the scope lists the book under each of them.
    QTest::newRow("a book with two authors") << QStringList{"+" + author10 + "/Book:201"}
                                             << "LB=P LS=P a10=P a12=C b201=C" << "b=201,201";
    // Book 201 is ticked from above here, so its other author 12 gets no state and the book is
    // listed once, in contrast to the row before.
    QTest::newRow("a letter") << QStringList{"+Letter:S"} << "LS=C a10=C b100=C b101=C b103=C b200=C b201=C"
                              << "b=200,201,103,101,100";
    QTest::newRow("a section") << QStringList{"+" + book100 + "/Section:2"} << "LS=P a10=P b100=P s2=C s2.4-6=C"
                               << "s=2,2.4-6";
    QTest::newRow("a section unticked in a ticked book")
        << QStringList{"+" + book100, "-" + book100 + "/Section:1/Section:1.1/Section:1.1.1"}
        << "LS=P a10=P b100=P s1=P s1.1=P s1.1.2-3=C s2=C s2.4-6=C" << "s=1,1.1,1.1.2-3,2,2.4-6";
    // The store has to equal that of the row "a letter", with no trace of s2 or s2.4-6.
    QTest::newRow("a ticked letter drops the sections of its books")
        << QStringList{"+" + book100 + "/Section:2", "+Letter:S"}
        << "LS=C a10=C b100=C b101=C b103=C b200=C b201=C" << "b=200,201,103,101,100";
}

void TestTickPropagation::authorsTicks()
{
    CatalogAuthorsModel model;
    runTicks(model);
}

void TestTickPropagation::namesTicks_data()
{
    addTickColumns();
    const QString book100 = QStringLiteral("Letter:V/Book:100");
    const QString section111 = book100 + QStringLiteral("/Section:1/Section:1.1/Section:1.1.1");

    // No letters go into the scope; the books follow in the order of the tree, 101 before 100.
    QTest::newRow("a letter") << QStringList{"+Letter:V"} << "LV=C b100=C b101=C" << "b=101,100";
    QTest::newRow("one book of a letter") << QStringList{"+Letter:B/Book:200"} << "LB=P b200=C" << "b=200";
    QTest::newRow("every book of a letter by hand")
        << QStringList{"+Letter:B/Book:200", "+Letter:B/Book:201", "+Letter:B/Book:202"}
        << "LB=C b200=C b201=C b202=C" << "b=200,201,202";
    QTest::newRow("nested sections") << QStringList{"+" + book100 + "/Section:1/Section:1.1"}
                                     << "LV=P b100=P s1=C s1.1=C s1.1.1=C s1.1.2-3=C" << "s=1,1.1,1.1.1,1.1.2-3";
    // Only book 100 loses its whole tick. Book 101 under the same letter stays as it was, so the
    // scope mixes one whole book with the sections left of the other.
    QTest::newRow("a section unticked in a ticked letter")
        << QStringList{"+Letter:V", "-" + section111}
        << "LV=P b100=P b101=C s1=P s1.1=P s1.1.2-3=C s2=C s2.4-6=C" << "b=101 s=1,1.1,1.1.2-3,2,2.4-6";
    QTest::newRow("only the later section is in scope")
        << QStringList{"+" + book100, "-" + section111, "-" + book100, "+" + book100 + "/Section:2/Section:2.4-6"}
        << "LV=P b100=P s2=C s2.4-6=C" << "s=2,2.4-6";
    QTest::newRow("a ticked letter drops the sections of its books")
        << QStringList{"+" + book100 + "/Section:2", "+Letter:V"} << "LV=C b100=C b101=C" << "b=101,100";
}

void TestTickPropagation::namesTicks()
{
    CatalogNamesModel model;
    runTicks(model);
}

// No catalogue model shows the glossary trees yet: the items go to a propagation object directly, as the
// tree's rows would give them (bookId is the glossary's category).
void TestTickPropagation::glossaryTicks_data()
{
    QTest::addColumn<KC::CatalogTab>("tab");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<int>("noLetter"); // warnings about a glossary of no letter

    // A ticked glossary category is listed together with its glossaries, whereas in the categories
    // tree a ticked category stands alone for its books.
    QTest::newRow("a sub-category") << KC::Glossaries << QStringList{"+Category - 2"} << "c1=P c2=C g11=C"
                                    << "c=2 g=11" << 0;
    QTest::newRow("a glossary") << KC::Glossaries << QStringList{"+Glossary 1 10"} << "c1=P g10=C" << "g=10" << 0;
    // A wholly ticked category lists its own glossaries, not those of its sub-categories.
    QTest::newRow("every child of a root by hand")
        << KC::Glossaries << QStringList{"+Glossary 1 10", "+Glossary 1 14", "+Glossary 2 11"}
        << "c1=C c2=C g10=C g11=C g14=C" << "c=1 g=10,14" << 0;
    // Has to give the same result as ticking the children one by one. The walk doesn't go on into
    // category 2, so neither "c=2" nor glossary 11 is listed.
    QTest::newRow("a root") << KC::Glossaries << QStringList{"+Category - 1"} << "c1=C c2=C g10=C g11=C g14=C"
                            << "c=1 g=10,14" << 0;
    // Glossary 11 is the only one in category 2, so that category loses its state altogether, and
    // its parent becomes partly ticked.
    QTest::newRow("a glossary unticked in a ticked root")
        << KC::Glossaries << QStringList{"+Category - 1", "-Glossary 2 11"} << "c1=P g10=C g14=C" << "g=10,14" << 0;
    // In the category tree glossary 15 is reached through its category, so the missing short name
    // doesn't matter here.
    QTest::newRow("another root") << KC::Glossaries << QStringList{"+Category - 3"} << "c3=C g13=C g15=C"
                                  << "c=3 g=13,15" << 0;

    // From here on the tree is by letters: ticks change the letter of a glossary and leave its
    // categories alone. The B stands for glossaries 10 and 14.
    QTest::newRow("a letter") << KC::GlossariesNames << QStringList{"+Letter - B"} << "LB=C g10=C g14=C"
                              << "g=10,14" << 0;
    QTest::newRow("the only glossary of a letter")
        << KC::GlossariesNames << QStringList{"+Glossary 2 11"} << "LG=C g11=C" << "g=11" << 0;
    QTest::newRow("one glossary of two") << KC::GlossariesNames << QStringList{"+Glossary 1 10"} << "LB=P g10=C"
                                         << "g=10" << 0;
    QTest::newRow("a letter, then one glossary unticked")
        << KC::GlossariesNames << QStringList{"+Letter - B", "-Glossary 1 14"} << "LB=P g10=C" << "g=10" << 0;
    // Such a glossary belongs to no letter: nothing above it changes and no walk reaches it.
    QTest::newRow("a glossary without a short name")
        << KC::GlossariesNames << QStringList{"+Glossary 3 15"} << "g15=C" << QString() << 1;
}

void TestTickPropagation::glossaryTicks()
{
    QFETCH(KC::CatalogTab, tab);
    QFETCH(QStringList, items);
    QFETCH(QString, store);
    QFETCH(QString, scope);
    QFETCH(int, noLetter);

    // The watch starts before the reset, so warnings raised there are counted as well.
    LogWatch log(LogWatch::PassOn::Everything);
    Worker worker(m_second->get());
    worker->reset(tab, KC::English);
    for (const QString &item : items)
        worker.process(item);
    worker->waitForCompletion();
    QCOMPARE(dumpOf(*worker->data()), store);
    QCOMPARE(worker.scope(), scope);
    // The warning about a missing letter is counted apart from the class's own warnings, so the
    // last row may raise it and still has to pass the check for none of the others.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("ERROR 0x17657892")), noLetter);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("CatalogTreeCheckerMngrThread")), 0);
}

// ---- failures and resets ----------------------------------------------------------------------------------

void TestTickPropagation::failingItemIsSkipped_data()
{
    QTest::addColumn<KC::CatalogTab>("tab");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("store"); // what the failing item wrote before it failed stays

    // Works in both book trees: 103 gives "c4=P" in the categories, where Biographies also holds
    // 201, and "LN=C" in the names, where it is the only book under N.
    const QString book103 = QStringLiteral("+Book 103 103");
    QTest::newRow("favourite folder") << KC::Categories << "+FavoriteFolder - f1"
                                      << "Invalid type(0x87864456)(FavoriteFolder)" << book103 << "c4=P b103=C";
    QTest::newRow("search-result row") << KC::Categories << "+SRItemId - 5" << "Invalid type(0x87864456)(SRItemId)"
                                       << book103 << "c4=P b103=C";
    QTest::newRow("letter in the categories") << KC::Categories << "+Letter - V"
                                              << "Unknown mode(0x85710759)(Categories)" << book103 << "c4=P b103=C";
    QTest::newRow("glossary in the categories") << KC::Categories << "+Glossary 1 10"
                                                << "Invalid mode(0x12376912)(Categories)" << book103 << "c4=P b103=C";
    // The tick on the section is written before its parent is looked for, so "szz=C" stays after
    // the failure.
    QTest::newRow("unknown section") << KC::Categories << "+Section 100 zz"
                                     << "selectParentSection: Section not found(code=\"zz\" language=1)" << book103
                                     << "c4=P b103=C szz=C";
    QTest::newRow("category in the names") << KC::Names << "+Category - 1" << "Unknown mode (0x25196712)(Names)"
                                           << book103 << "LN=C b103=C";
    // The book's own state is stored before the mode is found to be wrong, hence "b100=C" beside
    // the result of the next item.
    QTest::newRow("book in the glossaries") << KC::Glossaries << "+Book 100 100"
                                            << "Invalid mode(0x18956711)(Glossaries)" << "+Glossary 1 10"
                                            << "c1=P b100=C g10=C";
    QTest::newRow("unknown glossary category") << KC::Glossaries << "+Category - 99" << "GlossaryCategory not found!"
                                               << "+Glossary 1 10" << "c1=P g10=C";
    QTest::newRow("unknown glossary") << KC::Glossaries << "+Glossary 1 99" << "Glossary not found!"
                                      << "+Glossary 1 10" << "c1=P g10=C";
    // Glossary 10 does exist, but under category 1. The lookup goes through the category named in
    // the item, so category 3 doesn't find it.
    QTest::newRow("glossary under another category") << KC::Glossaries << "+Glossary 3 10" << "Glossary not found!"
                                                     << "+Glossary 1 10" << "c1=P g10=C";
}

// Both items in one run: the failure is logged and the run goes on with the next item.
void TestTickPropagation::failingItemIsSkipped()
{
    QFETCH(KC::CatalogTab, tab);
    QFETCH(QString, failing);
    QFETCH(QString, error);
    QFETCH(QString, next);
    QFETCH(QString, store);

    LogWatch log(LogWatch::PassOn::Everything);
    Worker worker(m_second->get());
    worker->reset(tab, KC::English);
    // Both items go in with one processItems() call, so the second shows that a failure doesn't
    // end the run.
    std::vector<WorkItem> items{workItem(failing), workItem(next)};
    worker->processItems(items);
    worker->waitForCompletion();
    QCOMPARE(dumpOf(*worker->data()), store);
    // The expected error has to appear once and be the only one of its kind, which also shows that
    // the second item raised none.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("CatalogTreeCheckerMngrThread::doIt: Error: ") + error), 1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("CatalogTreeCheckerMngrThread::doIt: Error: ")), 1);
    // A favourite folder is reported by a separate warning besides the error; for the other rows
    // that warning must be absent.
    const QString folderWarning = QStringLiteral("CatalogTreeCheckerMngrThread::doIt: FavoriteFolder not supported");
    QCOMPARE(log.count(QtWarningMsg, folderWarning), failing.contains(QLatin1String("FavoriteFolder")) ? 1 : 0);
}

// Ticks still queued when the tree changes belong to the old tree: they are dropped, and the run posted for
// them finds nothing to do.
void TestTickPropagation::resetDropsQueuedTicks()
{
    Worker worker(m_second->get());
    worker->reset(KC::Categories, KC::English);

    // The second thread is kept busy, so the runs of the ticks wait behind.
    QSemaphore entered;
    QSemaphore gate;
    bool opened = false;
    // Opens the gate at most once, so the guard below does nothing after the normal call.
    const auto open = [&] {
        if (!opened)
            gate.release();
        opened = true;
    };
    // If the test returns early, the second thread would stay blocked in acquire(), and the
    // blocking call in the Worker's destructor would never come back. The guard is declared after
    // the worker and so runs before that destructor.
    const auto openAtExit = qScopeGuard(open);
    QMetaObject::invokeMethod(
        m_second->get(),
        [&entered, &gate] {
            entered.release();
            gate.acquire();
        },
        Qt::QueuedConnection);
    // Returns once the second thread is inside the lambda, so none of the ticks queued from here
    // on can run before open().
    entered.acquire();
    worker.process(QStringLiteral("+Book 103 103"));
    worker.process(QStringLiteral("+Category - 1"));
    // The reset is called while the second thread is still held, so it has to return without
    // waiting for the queued ticks.
    worker->reset(KC::Names, KC::English);
    open();
    // Whatever was posted to the thread before has run by now.
    QMetaObject::invokeMethod(m_second->get(), [] {}, Qt::BlockingQueuedConnection);
    worker->waitForCompletion();
    // Had the tick on book 103 survived the reset, the names tree would show "LN=C b103=C" here.
    QCOMPARE(dumpOf(*worker->data()), QString());

    // The queue goes on with the new tree.
    worker.process(QStringLiteral("+Book 103 103"));
    worker->waitForCompletion();
    QCOMPARE(dumpOf(*worker->data()), QStringLiteral("LN=C b103=C"));
}

// A reset while a run is under way waits for it: the run ends in the tree it began in, with everything it
// had taken on, and what it wrote is gone with the reset.
void TestTickPropagation::resetWaitsForTheRunningWork()
{
    Worker worker(m_second->get());
    worker->reset(KC::Names, KC::English);

    LogWatch log(LogWatch::PassOn::Everything);
    // Holds the second thread at the moment it logs this message, which puts the run in the middle
    // of its first item.
    log.holdAt(QStringLiteral("CatalogTreeCheckerMngrThread::doIt: FavoriteFolder not supported"));
    // The three items have separate parts: the folder triggers the hold, book 103 writes something
    // for the reset to remove, and the category fails in the names tree but would succeed in the
    // categories tree.
    std::vector<WorkItem> items{workItem(QStringLiteral("+FavoriteFolder - f1")),
                                workItem(QStringLiteral("+Book 103 103")), workItem(QStringLiteral("+Category - 1"))};
    worker->processItems(items);
    QVERIFY(log.waitHeld());

    QSemaphore resetting;
    // The reset gets a thread of its own because it blocks until the run ends, and the run can't
    // end before this thread releases it.
    std::unique_ptr<QThread> resetter(QThread::create([&] {
        resetting.release();
        worker->reset(KC::Categories, KC::English);
    }));
    // Destroying a QThread that is still running is fatal, so an early return also has to release
    // the held run and join the thread. The guard is declared after the resetter and therefore
    // runs before it is destroyed.
    const auto joinAtExit = qScopeGuard([&] {
        log.reset();
        resetter->wait();
    });
    resetter->start();
    // After this the resetter thread is running and reset() is its next call; then the held run is
    // let go.
    resetting.acquire();
    log.reset();
    // The limit is in milliseconds; wait() gives false when the thread hasn't ended by then.
    QVERIFY(resetter->wait(60000));

    // Both errors must be there: the second one names the mode Names, so the last item was still
    // worked off in the old tree although a reset to Categories was waiting.
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("doIt: Error: Invalid type(0x87864456)(FavoriteFolder)")), 1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("doIt: Error: Unknown mode (0x25196712)(Names)")), 1);
    worker->waitForCompletion();
    QCOMPARE(dumpOf(*worker->data()), QString());

    // The same item now gives the categories result, with "c4=P" instead of "LN=C".
    worker.process(QStringLiteral("+Book 103 103"));
    worker->waitForCompletion();
    QCOMPARE(dumpOf(*worker->data()), QStringLiteral("c4=P b103=C"));
}

void TestTickPropagation::scopeOfTreesWithoutOne_data()
{
    QTest::addColumn<KC::CatalogTab>("tab");
    QTest::addColumn<QString>("error");

    // The error is thrown by the walk and not by the reset, which accepts these tabs.
    QTest::newRow("all favourites") << KC::AllFavorites << "Unknown mode(0x85761759)(AllFavorites)";
    QTest::newRow("favourites by books") << KC::FavoritesByBooks << "Unknown mode(0x85761759)(FavoritesByBooks)";
    QTest::newRow("search results") << KC::SearchResults << "Unknown mode(0x85761759)(SearchResults)";
    // The invalid tab has no name.
    QTest::newRow("before the first reset") << KC::InvalidCatalogTab << "Unknown mode(0x85761759)()";
}

// The walk throws to its caller and leaves the object usable.
void TestTickPropagation::scopeOfTreesWithoutOne()
{
    QFETCH(KC::CatalogTab, tab);
    QFETCH(QString, error);

    Worker worker(m_second->get());
    // For the invalid tab the object is left as constructed, which is the state before any reset.
    if (tab != KC::InvalidCatalogTab)
        worker->reset(tab, KC::English);
    std::vector<int> categories;
    std::vector<int> glossaries;
    std::vector<int> books;
    QList<QString> sections;
    try {
        // Called directly and not through Worker::scope(), so the lists can be checked after the
        // exception; they have to be still empty.
        worker->getSelectedElements(categories, glossaries, books, sections);
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    QCOMPARE(scopeText(categories, glossaries, books, sections), QString());

    worker->reset(KC::Categories, KC::English);
    worker.process(QStringLiteral("+Book 103 103"));
    QCOMPARE(worker.scope(), QStringLiteral("b=103"));
}

// Sign-out ends the second thread while the trees still live: ticks queued then, and ticks after, are worked
// off on the asking thread, the answers come, and the tree's manager goes without waiting for the thread.
void TestTickPropagation::stoppedSecondThread()
{
    CatalogCategoriesModel model;
    model.setLanguage(KC::English);
    model.reload(false);
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    // Held by pointer so that the test can destroy the manager at a chosen point, after the thread
    // has ended.
    auto manager = std::make_unique<CatalogTreeCheckerMngr>();
    manager->setLanguage(KC::English);
    manager->setCatalogModel(&model);
    manager->setTreeViewProxyModel(&proxy);
    LogWatch log(LogWatch::PassOn::Everything);

    // The thread is kept busy while the first tick is queued, then ends.
    QSemaphore entered;
    QSemaphore gate;
    QMetaObject::invokeMethod(
        m_second->get(),
        [&entered, &gate] {
            entered.release();
            gate.acquire();
            // Asked from inside the thread, so its event loop ends after this lambda has returned.
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    entered.acquire();
    // The result is kept and checked later: a QVERIFY failing here would return with the second
    // thread still blocked at the gate, and cleanup() would wait for it in vain.
    const bool ticked = applyStep(proxy, QStringLiteral("+Category:4/Book:103"));
    gate.release();
    // Ends the second thread while the model, the proxy and the manager still live. The gate has
    // to be open by now, or the thread could not finish.
    m_second.reset();
    QVERIFY(ticked);

    const QString gone = QStringLiteral("its thread no longer runs; the queued ticks are worked off here");
    QVERIFY(applyStep(proxy, QStringLiteral("+Category:1/Category:2/Book:100")));
    // Both ticks are there: 103 from before the thread ended gives "c4=P", and 100 from after it
    // gives "c1=P c2=P".
    QCOMPARE(dumpOf(*manager->data()), QStringLiteral("c1=P c2=P c4=P b100=C b103=C"));
    QCOMPARE(log.count(QtWarningMsg, gone), 1);

    std::vector<int> categories;
    std::vector<int> books;
    QList<QString> sections;
    manager->getSelectedElements(categories, books, sections);
    QCOMPARE(scopeText(categories, {}, books, sections), QStringLiteral("b=103,100"));

    // One more tick without the thread brings one more warning, so the count goes from 1 to 2.
    QVERIFY(applyStep(proxy, QStringLiteral("-Category:4/Book:103")));
    // The lists are emptied so that the comparison shows just the new answer.
    categories.clear();
    books.clear();
    sections.clear();
    manager->getSelectedElements(categories, books, sections);
    QCOMPARE(scopeText(categories, {}, books, sections), QStringLiteral("b=100"));
    QCOMPARE(log.count(QtWarningMsg, gone), 2);

    // Destroys the manager here, with its thread gone, so a wait for that thread would show as a
    // hang at this line.
    manager.reset();
}

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// below, after the class is complete.
KESTROVA_GUI_TEST_MAIN(TestTickPropagation)
#include "tst_tickpropagation.moc"
