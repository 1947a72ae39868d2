/*
 * Runs three favourites models (the tree by books, the folder tree and the folder picker) against
 * a real fixture library and checks their rows, signals, log lines and error messages. The models
 * are built without arguments, so init() registers a FavoriteHelper and an error receiver with
 * ApplicationServices before a test body creates one. Tests change favourites and folders mostly
 * through that helper, whose signals the models answer, and sometimes through the database
 * directly to get past those signals. The results are read back as text: seen() lists what a
 * TreeViewProxyModel shows, dump() walks the source model itself. Signal spies are created after
 * the setup, so that their counts cover just the change under test.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/DBNormalizedText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "models/FavoritesByBooksModel.h"
#include "models/FavoritesCatalogModel.h"
#include "models/FavoritesDlgCatalogModel.h"
#include "models/TreeViewProxyModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardItemModel>

#include <functional>
#include <memory>
#include <optional>

using kestrova::test::MessageLog;
using namespace LibraryFixture;

namespace {

using KC = KestrovaConstants;
using Role = CatalogModelBase::Role;
using DlgRole = FavoritesDlgCatalogModel::Role;
using Tester = QAbstractItemModelTester;

// A section as the reader page has it, for favourites added through the service.
const QString g_html = QStringLiteral("<p>Один <b>два</b> &amp; три</p>");

// Describes one end of a selection. The offset counts characters of the HTML source, markup and
// entities included: in g_html "два" starts at 11 and "три" at 25. Text that does not occur would
// give -1.
QVariantMap position(const QString &code, int index, const QString &at)
{
    return {{QStringLiteral("sectionCode"), code},
            {QStringLiteral("sectionIndex"), index},
            {QStringLiteral("html"), g_html},
            {QStringLiteral("offset"), int(g_html.indexOf(at))}};
}

// The helper takes folder and favourite ids as strings in this form, and the id roles are compared
// with it as strings, so braces would make equal ids look different.
QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// The rows as the tree view shows them: indented by depth, "v" expanded, ">" collapsed with children,
// "." a leaf.
QStringList seen(const TreeViewProxyModel &proxy)
{
    QStringList rows;
    // The proxy is a flat list of the visible rows of all depths, so one loop without recursion
    // covers the tree. Rows under a collapsed row are absent.
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        const int depth = proxy.data(index, TreeViewProxyModel::DepthRole).toInt();
        // The expanded state is tested first, because an expanded row has children too and would
        // otherwise be marked as collapsed.
        const QString mark = proxy.data(index, TreeViewProxyModel::IsExpandedRole).toBool()     ? QStringLiteral("v ")
                             : proxy.data(index, TreeViewProxyModel::HasChildrenRole).toBool() ? QStringLiteral("> ")
                                                                                                : QStringLiteral(". ");
        // Two spaces for each level: a row at depth 2 that is expanded comes out as "    v Том 9".
        rows << QString(depth * 2, QLatin1Char(' ')) + mark + proxy.data(index, Qt::DisplayRole).toString();
    }
    return rows;
}

// Expands, one after the other, the first listed row carrying each label.
void expand(TreeViewProxyModel &proxy, const QStringList &labels)
{
    // A parent has to come before its child in the list, since the child's row exists in the proxy
    // only once the parent is expanded.
    for (const QString &label : labels) {
        bool found = false;
        // The row count is read anew on each pass and the loop ends at the first match, so the
        // rows that the expansion inserts are not walked by the same search.
        for (int row = 0; row < proxy.rowCount() && !found; ++row) {
            const QModelIndex index = proxy.index(row, 0);
            if (proxy.data(index, Qt::DisplayRole).toString() == label) {
                proxy.expand(index);
                found = true;
            }
        }
        // A failed check returns from this helper only; the calling test goes on with the failure
        // recorded.
        QVERIFY2(found, qPrintable(label));
    }
}

// The source index of the first listed row carrying the label.
QModelIndex sourceOf(const TreeViewProxyModel &proxy, const QString &label)
{
    // Used where a test needs to call the source model, which does not accept indexes of the
    // proxy.
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        if (proxy.data(index, Qt::DisplayRole).toString() == label)
            return proxy.mapToSource(index);
    }
    // An invalid index says that no listed row has the label; a row hidden below a collapsed one
    // counts as not listed. Callers check isValid().
    return {};
}

// The whole tree, every level loaded, with the catalogue roles of each row.
void dump(const QAbstractItemModel &model, const QModelIndex &parent, int depth, QStringList &rows)
{
    // Asking the source model for its rows at each level makes it load them, so a dump also
    // changes what the model has in memory.
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // Invalid for categories and for books, whose own id is already in the Id role. It is
        // printed as "-" to keep it apart from a real id.
        const QVariant bookId = model.data(index, Role::BookId);
        // Book 100 at depth 2 gives "    Том 9 [4 100 - book]". The arg() call with several
        // strings fills all markers in one pass, so a percent sign in a row's name cannot be taken
        // for a marker.
        rows << QStringLiteral("%1%2 [%3 %4 %5 %6]")
                    .arg(QString(depth * 2, QLatin1Char(' ')), model.data(index, Qt::DisplayRole).toString(),
                         model.data(index, Role::Type).toString(), model.data(index, Role::Id).toString(),
                         bookId.isValid() ? bookId.toString() : QStringLiteral("-"),
                         model.data(index, Role::IsBook).toBool() ? QStringLiteral("book") : QStringLiteral("-"));
        dump(model, index, depth + 1, rows);
    }
}

// Starts at the invalid index, which stands for the root in Qt's item models, with no indentation.
QStringList dump(const QAbstractItemModel &model)
{
    QStringList rows;
    dump(model, QModelIndex(), 0, rows);
    return rows;
}

// Every row of the Russian tree, expanded.
const QStringList g_russianTree{
    "v Писания",
    "  v Шримад-Бхагаватам",
    "    v Том 9",
    "      v Песнь первая",
    "        v Вопросы мудрецов",
    "          . Текст 1",
    "      v Песнь вторая",
    "        . Тексты 4–6",
    "  v Бхагавад-гита",
    "    v том 10",
    "      . Глава двенадцатая",
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its _data
// partner, so a row that deletes or adds something leaves nothing behind for the next one.
class TestFavoritesModels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Favourites by books.
    void byBooksShowsOnlyWhatLeadsToAFavorite_data();
    void byBooksShowsOnlyWhatLeadsToAFavorite();
    void byBooksDeletionTrimsTheExpandedTree_data();
    void byBooksDeletionTrimsTheExpandedTree();
    void byBooksOtherLanguageDeletionReadsNothing();
    void byBooksCollapsedCountDrops_data();
    void byBooksCollapsedCountDrops();
    void byBooksAdditionEmptiesTheTree_data();
    void byBooksAdditionEmptiesTheTree();
    void byBooksWithoutFavorites();
    void byBooksSearchMode();

    // Folder tree.
    void folderTreeRowsAndRoles_data();
    void folderTreeRowsAndRoles();
    void folderTreeFollowsAdditions_data();
    void folderTreeFollowsAdditions();
    void folderTreeFollowsRenames();
    void folderTreeCountFollowsFavorites();
    void folderTreeFollowsDeletions_data();
    void folderTreeFollowsDeletions();
    void folderTreeCountsEachVanishedSubFolder();
    void folderTreeSearchMode();

    // Folder picker.
    void pickerRowsAndDepthRule();
    void pickerRolesAndFlags();
    void pickerCreatesFolders_data();
    void pickerCreatesFolders();
    void pickerCreateFailures();
    void pickerRenames_data();
    void pickerRenames();
    void pickerRemovesFolders();
    void pickerHasFoldersOrFavorites_data();
    void pickerHasFoldersOrFavorites();
    void pickerRebuildsOnlyForChangesMadeElsewhere_data();
    void pickerRebuildsOnlyForChangesMadeElsewhere();
    void pickerPathToFolder_data();
    void pickerPathToFolder();

private:
    std::shared_ptr<const Favorite> addFavorite(int bookId, KC::Language language, const QString &code, int index);
    void deleteFavorite(const QUuid &uuid);

    // Declared ahead of the members that work on it: destruction runs in reverse order, so the
    // library outlives the database handle and the helper, just as in cleanup().
    std::unique_ptr<ThreadLibrary> m_library;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
    // Messages the error receiver got, in order of arrival. Its first argument is dropped. Most
    // tests end by checking that this list is empty.
    QStringList m_errors;
};

// Builds the surroundings from the bottom up: the library first, then this thread's database
// handle, then the helper that works on that handle.
void TestFavoritesModels::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_db = KestrovaDB::getThreadDB();
    m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    // Only the raw pointer is registered; m_helper keeps the ownership, which is why cleanup() has
    // to take the pointer back before the helper is destroyed.
    ApplicationServices::setFavoriteHelper(m_helper.get());
    m_errors.clear();
    // The lambda captures this and writes to m_errors, so it must not stay registered after the
    // test object is gone. cleanup() replaces it with an empty receiver.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

// Undoes init() from the outside in. The receiver and the helper pointer are withdrawn first, so
// that ApplicationServices holds no pointer to a destroyed helper; then the handle is released
// before the library it belongs to.
void TestFavoritesModels::cleanup()
{
    ApplicationServices::setErrorReceiver({});
    ApplicationServices::setFavoriteHelper(nullptr);
    m_helper.reset();
    m_db.reset();
    m_library.reset();
}

// Adds a favourite the way the reader page would and returns the object the helper announced. The
// result is null unless there was exactly one announcement, so callers check it before use.
std::shared_ptr<const Favorite> TestFavoritesModels::addFavorite(int bookId, KC::Language language, const QString &code,
                                                                 int index)
{
    // A spy records only from its creation on, and it is read straight after the call, so this
    // relies on the helper emitting the signal before addFavorite() returns.
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    // The selection runs from the start of "два" (offset 11) to the start of "три" (offset 25).
    // The text between them, without tags and with the entity as one character, is the "два & "
    // passed here.
    m_helper->addFavorite(bookId, language, position(code, index, QStringLiteral("два")),
                          position(code, index, QStringLiteral("три")), QStringLiteral("t"), QStringLiteral("n"),
                          QStringLiteral("два & "), QString());
    if (added.size() != 1)
        return nullptr;
    // The signal carries an array of favourites; one call adds one, so its first element is the
    // new favourite.
    return added.first().first().value<FavoriteConstArray>().front();
}

// Deletes through the helper, so that the models hear of it, and checks that there was one
// announcement. Tests that want the models left unaware run SQL on the database instead.
void TestFavoritesModels::deleteFavorite(const QUuid &uuid)
{
    QSignalSpy deleted(m_helper.get(), &FavoriteHelper::favoritesDeleted);
    m_helper->deleteFavorite(text(uuid));
    QCOMPARE(deleted.size(), 1);
}

// ---- Favourites by books --------------------------------------------------------------------------------

void TestFavoritesModels::byBooksShowsOnlyWhatLeadsToAFavorite_data()
{
    QTest::addColumn<KC::Language>("language");
    // Rows in the form dump() gives, so order, depth, type, ids and the book mark are all fixed by
    // one comparison.
    QTest::addColumn<QStringList>("tree");

    // Display [type id bookId isBook]: the book rows answer no bookId, the section rows their book's.
    QTest::newRow("ru") << KC::Russian
                        << QStringList{"Писания [2 1 - -]",
                                       "  Шримад-Бхагаватам [2 2 - -]",
                                       "    Том 9 [4 100 - book]",
                                       "      Песнь первая [5 1 100 -]",
                                       "        Вопросы мудрецов [5 1.1 100 -]",
                                       "          Текст 1 [5 1.1.1 100 -]",
                                       "      Песнь вторая [5 2 100 -]",
                                       "        Тексты 4–6 [5 2.4-6 100 -]",
                                       "  Бхагавад-гита [2 3 - -]",
                                       "    том 10 [4 101 - book]",
                                       "      Глава двенадцатая [5 12 101 -]"};
    // English catalogue order puts Biographies first; Bhagavatam has no English favourite.
    QTest::newRow("en") << KC::English
                        << QStringList{"Biographies [2 4 - -]",
                                       "  Notes [4 103 - book]",
                                       "    Early Years [5 a1 103 -]",
                                       "Scriptures [2 1 - -]",
                                       "  Bhagavad-gītā [2 3 - -]",
                                       "    volume 10 [4 101 - book]",
                                       "      Chapter Twelve [5 12 101 -]",
                                       "        Тексты 5–7 [5 12.5–7 101 -]"};
    // No rows at all are expected here, although the total count the test checks is still 5,
    // because that count does not depend on the language.
    QTest::newRow("st: none in the language") << KC::Sanskrit << QStringList();
}

void TestFavoritesModels::byBooksShowsOnlyWhatLeadsToAFavorite()
{
    QFETCH(KC::Language, language);
    QFETCH(QStringList, tree);

    // Created before the model is loaded, as the message about missing favourites is written
    // during reload().
    MessageLog log;
    FavoritesByBooksModel model;
    // The tester follows the model's signals from now on and reports a breach of Qt's item-model
    // rules as a test failure, so it is attached before the first load.
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    QCOMPARE(model.mode(), KC::FavoritesByBooks);
    // The language has to be set before reload(), which fills the tree for the language in force.
    // The argument false asks for the normal tree, true for search results.
    model.setLanguage(language);
    model.reload(false);

    QCOMPARE(dump(model), tree);
    // The title counts every favourite of every language.
    QCOMPARE(model.totalCount(), 5);
    // An empty tree is reported as a debug line and not through the error receiver, which the last
    // check of this test confirms.
    if (tree.isEmpty())
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Избранное отсутствует")), 1);
    // Qt's item flags selectable (1), user-checkable (16) and enabled (32) add up to 49. Only the
    // top-level rows are looked at.
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(int(model.flags(model.index(row, 0))), 49);
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::byBooksDeletionTrimsTheExpandedTree_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QUuid>("favorite");
    // The number of rowsRemoved signals, not of rows: a row that goes with its whole subtree
    // counts once.
    QTest::addColumn<int>("removals");
    QTest::addColumn<QStringList>("after");

    // Keeps the first eight rows. The three that go are Бхагавад-гита, its book and its chapter,
    // and one signal for the topmost of them covers all three.
    QTest::newRow("last of a book and of its category") << KC::Russian << g_favoriteLoose << 1
                                                        << g_russianTree.mid(0, 8);
    QStringList otherBranch = g_russianTree;
    // Takes out rows 3 to 5: Песнь первая, the chapter below it and Текст 1. Том 9 stays because
    // Песнь вторая still leads to a favourite.
    otherBranch.remove(3, 3);
    QTest::newRow("one of two branches of a book") << KC::Russian << g_favoriteReading << 1 << otherBranch;
    // This favourite is an English one, as the last row of this table shows, so a Russian model
    // must stay quiet and keep its tree.
    QTest::newRow("another language's") << KC::Russian << g_favoriteNotes << 0 << g_russianTree;
    // The root row Biographies goes together with its book and chapter, so the removal is
    // announced at the top level.
    QTest::newRow("last of a root category") << KC::English << g_favoriteNotes << 1
                                             << QStringList{"v Scriptures", "  v Bhagavad-gītā", "    v volume 10",
                                                            "      v Chapter Twelve", "        . Тексты 5–7"};
}

// What the reader had expanded stays expanded: only rows that no longer lead to a favourite go.
void TestFavoritesModels::byBooksDeletionTrimsTheExpandedTree()
{
    QFETCH(KC::Language, language);
    QFETCH(QUuid, favorite);
    QFETCH(int, removals);
    QFETCH(QStringList, after);

    FavoritesByBooksModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    // The proxy is connected before the load, so it has to pick up the rows from the model's
    // signals.
    proxy.setSourceModel(&model);
    model.setLanguage(language);
    model.reload(false);
    // Expanding everything makes the model load all its levels; the removal below then concerns
    // rows that really exist.
    proxy.expandAll();
    // Confirms the starting point of the Russian rows of the table. Without it a wrong tree could
    // pass as the result of a deletion.
    if (language == KC::Russian)
        QCOMPARE(seen(proxy), g_russianTree);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    deleteFavorite(favorite);

    QCOMPARE(seen(proxy), after);
    QCOMPARE(removed.size(), removals);
    // Together with the check of the expanded rows, no insertions and no changes show that the
    // tree was trimmed in place and not emptied and filled again.
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size(), 0);
    QVERIFY(m_errors.isEmpty());
}

// A deletion in another language does not even read the sets again: what was changed behind the service's
// back shows only with the next deletion in the model's language.
void TestFavoritesModels::byBooksOtherLanguageDeletionReadsNothing()
{
    FavoritesByBooksModel model;
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    proxy.expandAll();

    // Plain SQL emits no signal, so the database now has no Russian favourite in the Gita book
    // while the model still believes it has one.
    m_db->exec(QStringLiteral("DELETE FROM Favorites WHERE uuid='%1'").arg(text(g_favoriteLoose)));
    // This deletion is announced, but for an English favourite. If the model read its sets again
    // here, the row removed by SQL would already be missing from the checks below.
    deleteFavorite(g_favoriteNotes);
    QVERIFY(model.bookContainsFavorites(g_gitaBook));
    QVERIFY(model.categoryContainsFavorites(g_gita));
    QCOMPARE(seen(proxy), g_russianTree);

    // A Russian favourite goes, so the sets are read again and both losses appear together.
    deleteFavorite(g_favoriteReading);
    QVERIFY(!model.bookContainsFavorites(g_gitaBook));
    QVERIFY(!model.categoryContainsFavorites(g_gita));
    // Of the eleven rows three go with Песнь первая, whose favourite was just deleted, and three
    // with Бхагавад-гита, which lost its favourite by SQL. Five are left.
    QCOMPARE(seen(proxy), (QStringList{"v Писания", "  v Шримад-Бхагаватам", "    v Том 9", "      v Песнь вторая",
                                       "        . Тексты 4–6"}));
}

void TestFavoritesModels::byBooksCollapsedCountDrops_data()
{
    QTest::addColumn<QStringList>("expanded");
    // The label of a row that is listed but stays collapsed, with two children that the model has
    // counted and not made.
    QTest::addColumn<QString>("collapsed");
    QTest::addColumn<QUuid>("favorite");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("book: a top-level section goes")
        << QStringList{"Писания", "Шримад-Бхагаватам"} << "Том 9" << g_favoriteReading
        << QStringList{"v Писания", "  v Шримад-Бхагаватам", "    v Том 9", "      > Песнь вторая",
                       "  > Бхагавад-гита"};
    // Here the whole tree is collapsed. The child that goes is Бхагавад-гита, the second of two,
    // and still the removal is announced for row 0; the later expansion shows that
    // Шримад-Бхагаватам is the one left.
    QTest::newRow("category: a sub-category goes")
        << QStringList() << "Писания" << g_favoriteLoose
        << QStringList{"v Писания", "  > Шримад-Бхагаватам"};
}

// The rows under a collapsed row were never made; the first ones are announced as gone, and expanding the
// row later lists what is left.
void TestFavoritesModels::byBooksCollapsedCountDrops()
{
    QFETCH(QStringList, expanded);
    QFETCH(QString, collapsed);
    QFETCH(QUuid, favorite);
    QFETCH(QStringList, after);

    // No item-model tester on the source here: its probe of the rows around a removal would make the
    // collapsed level in the middle of the announcement.
    FavoritesByBooksModel model;
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    // Opens just enough to list the row under test and leaves that row itself closed.
    expand(proxy, expanded);
    // Persistent, because it is used again after the deletion, when an ordinary index could be out
    // of date.
    const QPersistentModelIndex row = sourceOf(proxy, collapsed);
    QVERIFY(row.isValid());
    // The count must be known although the row is collapsed: the change from 2 to 1 is what the
    // model has to announce.
    QCOMPARE(model.rowCount(row), 2);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    deleteFavorite(favorite);
    QCOMPARE(removed.size(), 1);
    // The signal names the collapsed row as the parent and the range 0 to 0, which is one row. A
    // view relies on this range to keep its own count in step.
    QCOMPARE(removed.first().at(0).value<QModelIndex>(), QModelIndex(row));
    QCOMPARE(removed.first().at(1).toInt(), 0);
    QCOMPARE(removed.first().at(2).toInt(), 0);
    QCOMPARE(model.rowCount(row), 1);

    // Only now are the children made, from the favourites still there, so a wrong guess about
    // which child had gone would show in this list.
    expand(proxy, {collapsed});
    QCOMPARE(seen(proxy), after);
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::byBooksAdditionEmptiesTheTree_data()
{
    QTest::addColumn<KC::Language>("modelLanguage");
    QTest::addColumn<KC::Language>("favoriteLanguage");

    // A favourite in the model's own language adds rows after the reload; one in another language
    // changes nothing but the total count.
    QTest::newRow("same language") << KC::English << KC::English;
    QTest::newRow("another language") << KC::Russian << KC::English;
}

// Unlike a deletion, an addition is not worked into the existing rows. The model drops the whole
// tree, whatever the language of the new favourite, and waits for the next reload().
void TestFavoritesModels::byBooksAdditionEmptiesTheTree()
{
    QFETCH(KC::Language, modelLanguage);
    QFETCH(KC::Language, favoriteLanguage);

    FavoritesByBooksModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    model.setLanguage(modelLanguage);
    model.reload(false);
    proxy.expandAll();
    // Makes sure there are rows to lose; otherwise the check for an empty tree below would pass
    // without proof.
    QVERIFY(proxy.rowCount() > 0);
    // The rows as loaded before the addition, for the case in which the reload has to bring back
    // the same tree.
    const QStringList before = dump(model);

    // Section 2.4-6 of book 100, in which the English tree has had no favourite until now.
    QVERIFY(addFavorite(g_bhagavatamBook, favoriteLanguage, QStringLiteral("2.4-6"), 5));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(proxy.rowCount(), 0);

    // The catalogue reloads the empty tree when it shows it again.
    model.reload(false);
    // Five favourites of the fixture and the new one, counted across languages in both cases.
    QCOMPARE(model.totalCount(), 6);
    const QStringList rows = dump(model);
    if (modelLanguage == favoriteLanguage) {
        // Exactly one match: the book row has to appear, since it now leads to an English
        // favourite, and must not appear twice.
        QVERIFY2(rows.filter(QStringLiteral("[4 100 - book]")).size() == 1, qPrintable(rows.join('\n')));
        QVERIFY2(rows.filter(QStringLiteral("[5 2.4-6 100 -]")).size() == 1, qPrintable(rows.join('\n')));
    } else {
        // The new favourite is English, so the Russian tree has to come back row for row.
        QCOMPARE(rows, before);
    }
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::byBooksWithoutFavorites()
{
    MessageLog log;
    // Done before the model exists, so this covers loading from an empty table and not the
    // reaction to a deletion.
    m_db->deleteAllFavorites();
    FavoritesByBooksModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.setLanguage(KC::Russian);
    model.reload(false);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.totalCount(), 0);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("Избранное отсутствует")), 1);
    // Having no favourites is a normal state: the debug line above is expected, an error entry is
    // not.
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Неизвестная ошибка")), 0);
    QVERIFY(m_errors.isEmpty());
}

// The found categories that hold favourites, then the found books that have some; both expand as usual.
void TestFavoritesModels::byBooksSearchMode()
{
    // Puts together search results of both kinds. The category hits are copied out of
    // CatalogSearch here and written back after the book search, so the table holds both even if a
    // search replaces its content.
    m_db->searchByCategories(KC::English, DBNormalizedText(QStringLiteral("gita")));
    QList<std::pair<int, int>> hits;
    QSqlQuery query = m_db->exec(QStringLiteral("SELECT id, type FROM CatalogSearch"));
    while (query.next())
        hits.append({query.value(0).toInt(), query.value(1).toInt()});
    // "volume" finds books 100 and 101; 100 has no English favourite.
    m_db->searchBooks(KC::English, DBNormalizedText(QStringLiteral("volume")));
    // OR IGNORE passes over a hit that would break a uniqueness rule of the table, so writing back
    // one that is still there does no harm to the setup.
    for (const auto &[id, type] : std::as_const(hits))
        m_db->exec(QStringLiteral("INSERT OR IGNORE INTO CatalogSearch (id, type) VALUES (%1, %2)").arg(id).arg(type));

    FavoritesByBooksModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.setLanguage(KC::English);
    // With true the model takes its top-level rows from the search results and not from the root
    // categories.
    model.reload(true);
    // Book 101 is listed twice, once below its found category and once as a hit of its own. Book
    // 100 was found as well, but without an English favourite it gets no row.
    QCOMPARE(dump(model), (QStringList{"Bhagavad-gītā [2 3 - -]",
                                       "  volume 10 [4 101 - book]",
                                       "    Chapter Twelve [5 12 101 -]",
                                       "      Тексты 5–7 [5 12.5–7 101 -]",
                                       "volume 10 [4 101 - book]",
                                       "  Chapter Twelve [5 12 101 -]",
                                       "    Тексты 5–7 [5 12.5–7 101 -]"}));

    // A deletion trims the found rows too.
    deleteFavorite(g_favoriteVersesGita);
    // One favourite held up both copies of book 101 and the category above one of them, so its
    // deletion leaves no row.
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(m_errors.isEmpty());
}

// ---- Favourite folder tree ------------------------------------------------------------------------------

void TestFavoritesModels::folderTreeRowsAndRoles_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("totalCount");

    // Чтение is marked as expanded because the test opens it. The first row stands for all
    // favourites and is no stored folder, which is why it is also there in the empty case.
    QTest::newRow("fixture") << false << QStringList{". Всё избранное", "v Чтение", "  . Stihi ātman", ". Notes"} << 5;
    QTest::newRow("no folders, no favourites") << true << QStringList{". Всё избранное"} << 0;
}

void TestFavoritesModels::folderTreeRowsAndRoles()
{
    QFETCH(bool, empty);
    QFETCH(QStringList, rows);
    QFETCH(int, totalCount);

    MessageLog log;
    if (empty)
        m_db->deleteAllFavorites();
    FavoritesCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    QCOMPARE(model.mode(), KC::AllFavorites);
    model.setLanguage(KC::Russian);
    model.reload(false);
    // In the empty case there is no such folder, and expand() would fail on a label it cannot
    // find.
    if (!empty)
        expand(proxy, {QStringLiteral("Чтение")});
    QCOMPARE(seen(proxy), rows);
    QCOMPARE(model.totalCount(), totalCount);

    const QModelIndex all = model.index(0, 0);
    QCOMPARE(model.data(all, Role::Type).toInt(), int(KC::FavoriteFolder));
    // A valid, empty string and not a missing value; this empty id is how the all-favourites row
    // is told from a real folder.
    QCOMPARE(model.data(all, Role::Id), QVariant(QString()));
    QCOMPARE(model.data(all, Role::Display).toString(), QStringLiteral("Всё избранное"));
    QVERIFY(!model.data(all, Role::BookId).isValid());
    QCOMPARE(int(model.flags(all)), 49);
    // The row is a leaf even though it stands for the favourites of all folders, which are listed
    // beside it and not below it.
    QVERIFY(!model.hasChildren(all));
    // Answered for any index.
    QCOMPARE(model.data(QModelIndex(), Role::IsBook), QVariant(false));
    // This role hands back the index it was asked for, so an invalid index comes back as it is,
    // while the id of an invalid index is no value at all.
    QCOMPARE(model.data(QModelIndex(), Role::GetIndex).value<QModelIndex>(), QModelIndex());
    QVERIFY(!model.data(QModelIndex(), Role::Id).isValid());
    // The path the tab gets for the all-favourites row: its type with the empty id.
    QCOMPARE(model.getParentHierarchyByIndex(all),
             (QVariantList{QVariantMap{{"type", int(KC::FavoriteFolder)}, {"id", QString()}}}));
    if (empty)
        return;

    const QModelIndex reading = model.index(1, 0);
    const QModelIndex verses = model.index(0, 0, reading);
    QCOMPARE(model.data(reading, Role::Id).toString(), text(g_folderReading));
    QCOMPARE(model.data(verses, Qt::DisplayRole).toString(), QStringLiteral("Stihi ātman"));
    QCOMPARE(model.data(verses, Role::IsBook), QVariant(false));
    QCOMPARE(int(model.flags(verses)), 49);
    // The path runs from the outermost folder to the row itself, each step with its type and id.
    // The all-favourites row is not part of it.
    QCOMPARE(model.getParentHierarchyByIndex(verses),
             (QVariantList{QVariantMap{{"type", int(KC::FavoriteFolder)}, {"id", text(g_folderReading)}},
                           QVariantMap{{"type", int(KC::FavoriteFolder)}, {"id", text(g_folderVerses)}}}));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("categoryItem->favoriteFolder=0")), 0);
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::folderTreeFollowsAdditions_data()
{
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QUuid>("parent");
    QTest::addColumn<QStringList>("after");
    // The number of rowsInserted signals. It is 0 where the parent's own row has not been made,
    // since there is nothing to attach the new row to.
    QTest::addColumn<int>("insertions");

    // Rows whose new folder lands in a made level are also probed by the item-model tester; a tester would
    // make a collapsed level while its insertion is announced.
    QTest::newRow("top level") << QStringList() << QUuid()
                               << QStringList{". Всё избранное", "> Чтение", ". Notes", ". Новая"} << 1;
    // The new folder comes after the existing sub-folder, so the sub-folders are not sorted by
    // name on insertion.
    QTest::newRow("in an expanded folder")
        << QStringList{"Чтение"} << g_folderReading
        << QStringList{". Всё избранное", "v Чтение", "  . Stihi ātman", "  . Новая", ". Notes"} << 1;
    // The branch mark appears; the row is made when the folder is expanded.
    QTest::newRow("in a collapsed folder") << QStringList() << g_folderNotes
                                           << QStringList{". Всё избранное", "> Чтение", "> Notes"} << 1;
    // Stihi ātman lies inside Чтение, which is collapsed, so the model has no row for the parent.
    // The visible rows stay as they were, and a debug line is all that is left of the
    // announcement.
    QTest::newRow("under a folder whose level is not loaded")
        << QStringList() << g_folderVerses << QStringList{". Всё избранное", "> Чтение", ". Notes"} << 0;
}

void TestFavoritesModels::folderTreeFollowsAdditions()
{
    QFETCH(QStringList, expanded);
    QFETCH(QUuid, parent);
    QFETCH(QStringList, after);
    QFETCH(int, insertions);

    MessageLog log;
    FavoritesCatalogModel model;
    std::optional<Tester> tester;
    // True for the first two rows of the table, where the new folder lands in a level that has
    // been made. In the other two the tester would itself load a level and change the case under
    // test.
    if (parent.isNull() || expanded.contains(QStringLiteral("Чтение")))
        tester.emplace(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    expand(proxy, expanded);
    seen(proxy); // every shown row has its count

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Goes through the helper, so the model learns of the folder from the signal just as it would
    // of one made in another window.
    m_helper->createFolder(parent, QStringLiteral("Новая"));
    QCOMPARE(seen(proxy), after);
    QCOMPARE(inserted.size(), insertions);
    QCOMPARE(removed.size(), 0);
    if (insertions == 0)
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("FavoritesCatalogModel::onFavoriteFoldersAdded: parent folder "
                                                      "not found")),
                 1);

    // The rows agree with a fresh load of the same folders.
    expand(proxy, {QStringLiteral("Чтение")});
    // Only in this case has Notes a sub-folder that could be compared.
    if (parent == g_folderNotes)
        expand(proxy, {QStringLiteral("Notes")});
    const QStringList live = seen(proxy);
    // A second model loads the same folders from the database. Comparing the two catches an
    // insertion that puts a row in another place, or marks it differently, than a reload would.
    FavoritesCatalogModel fresh;
    TreeViewProxyModel freshProxy;
    freshProxy.setSourceModel(&fresh);
    fresh.setLanguage(KC::Russian);
    fresh.reload(false);
    expand(freshProxy, {QStringLiteral("Чтение")});
    if (parent == g_folderNotes)
        expand(freshProxy, {QStringLiteral("Notes")});
    QCOMPARE(live, seen(freshProxy));
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::folderTreeFollowsRenames()
{
    FavoritesCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    proxy.expandAll();

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    m_helper->renameFolder(text(g_folderVerses), QStringLiteral("Стихи"));
    QCOMPARE(changed.size(), 1);
    // Чтение is row 1, after the all-favourites row, and Stihi ātman is its first child.
    const QModelIndex verses = model.index(0, 0, model.index(1, 0));
    QCOMPARE(changed.first().at(0).value<QModelIndex>(), verses);
    // In Qt an empty list of roles means that any role may have changed, so views read the whole
    // row again.
    QVERIFY(changed.first().at(2).value<QList<int>>().isEmpty());
    // The renamed folder keeps its place, and the expanded parent stays expanded.
    QCOMPARE(seen(proxy), (QStringList{". Всё избранное", "v Чтение", "  . Стихи", ". Notes"}));
}

// The number beside the catalogue's title follows favourites added and deleted anywhere, without a reload.
void TestFavoritesModels::folderTreeCountFollowsFavorites()
{
    FavoritesCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.setLanguage(KC::Russian);
    model.reload(false);
    const int before = model.totalCount();
    // Ties the starting number to the database, so that the steps of one below start from a true
    // count.
    QCOMPARE(before, m_db->selectFavoritesCount());

    const std::shared_ptr<const Favorite> added = addFavorite(g_bhagavatamBook, KC::Russian, QStringLiteral("2.4-6"), 5);
    // addFavorite() returns null when the announcement did not come, and the object is used for
    // its uuid below.
    QVERIFY(added);
    QCOMPARE(model.totalCount(), before + 1);
    deleteFavorite(added->uuid());
    QCOMPARE(model.totalCount(), before);
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::folderTreeFollowsDeletions_data()
{
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QUuid>("folder");
    QTest::addColumn<QStringList>("after");

    // The sub-folder goes along with its parent, yet the test expects one removal, because a row
    // takes its subtree with it.
    QTest::newRow("an expanded folder with its sub-folder")
        << QStringList{"Чтение"} << g_folderReading << QStringList{". Всё избранное", ". Notes"};
    QTest::newRow("a shown sub-folder") << QStringList{"Чтение"} << g_folderVerses
                                        << QStringList{". Всё избранное", ". Чтение", ". Notes"};
    // The branch mark goes with the last sub-folder.
    QTest::newRow("the sub-folder of a collapsed folder")
        << QStringList() << g_folderVerses << QStringList{". Всё избранное", ". Чтение", ". Notes"};
}

void TestFavoritesModels::folderTreeFollowsDeletions()
{
    QFETCH(QStringList, expanded);
    QFETCH(QUuid, folder);
    QFETCH(QStringList, after);

    // The item-model tester only where the removed row was made: its probe around a removal would make a
    // collapsed level while the removal is announced.
    FavoritesCatalogModel model;
    std::optional<Tester> tester;
    // The tester is left out for the row with nothing expanded, which is the collapsed case.
    if (!expanded.isEmpty())
        tester.emplace(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    expand(proxy, expanded);
    // Called for its effect on the model: listing the rows makes it count the children of Чтение,
    // so the collapsed case also starts from a known count.
    seen(proxy);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    m_helper->removeFolder(text(folder));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(seen(proxy), after);
    // The favourites of the removed folders went with them, and the count beside the title says so at once.
    const int left = m_db->selectFavoritesCount();
    // Guards the fixture: had the folder held no favourites, the equal counts below would say
    // nothing about the deletion.
    QVERIFY(left < 5);
    QCOMPARE(model.totalCount(), left);
    // The count kept up to date by the signals must be the same as the one a reload reads from the
    // database.
    model.reload(false);
    QCOMPARE(model.totalCount(), left);
    QVERIFY(m_errors.isEmpty());
}

// A sync run or an import may delete several sub-folders of one collapsed folder in one announcement.
void TestFavoritesModels::folderTreeCountsEachVanishedSubFolder()
{
    // Made before the model exists, so that the model finds all three when it loads and nothing is
    // inserted later.
    const std::shared_ptr<FavoriteFolder> first = m_helper->createFolder(g_folderNotes, QStringLiteral("A"));
    const std::shared_ptr<FavoriteFolder> second = m_helper->createFolder(g_folderNotes, QStringLiteral("B"));
    const std::shared_ptr<FavoriteFolder> third = m_helper->createFolder(g_folderNotes, QStringLiteral("C"));

    FavoritesCatalogModel model;
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    model.setLanguage(KC::Russian);
    model.reload(false);
    // Row 2, after the all-favourites row and Чтение. It is never expanded before the deletion, so
    // its children are counted but not made.
    const QModelIndex notes = model.index(2, 0);
    QCOMPARE(model.rowCount(notes), 3);

    // removeFolder() would announce one folder at a time, so the deletion and the signal are done
    // by hand. The database comes first: whatever the model reads on the signal must already be
    // the new state.
    m_db->deleteFavoriteFolders({first->uuid(), second->uuid()});
    emit m_helper->favoriteFoldersDeleted({first, second});
    // Three less two. A model that took off one row for each announcement, and not for each folder
    // in it, would say 2 here.
    QCOMPARE(model.rowCount(notes), 1);
    expand(proxy, {QStringLiteral("Notes")});
    QCOMPARE(seen(proxy), (QStringList{". Всё избранное", "> Чтение", "v Notes", "  . C"}));
}

void TestFavoritesModels::folderTreeSearchMode()
{
    FavoritesCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.setLanguage(KC::Russian);

    // A search-mode reload without a folder search fails and shows why.
    m_helper->resetSearch();
    // The failure leaves an empty tree and one message. It is reported to the error receiver and
    // not thrown at the caller.
    model.reload(true);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(QStringLiteral("ERROR 0x55781465")), qPrintable(m_errors.first()));
    // The first part expects an error, so the list is emptied to let the last check speak for the
    // rest alone.
    m_errors.clear();

    // The lower-case text finds Чтение, so the search does not depend on case.
    m_helper->search(QStringLiteral("чтение"));
    model.reload(true);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Чтение"));
    // A found folder still opens into its sub-folders.
    QCOMPARE(model.rowCount(model.index(0, 0)), 1);

    // A top-level folder made meanwhile is appended, as in normal mode.
    m_helper->createFolder(QUuid(), QStringLiteral("Позже"));
    // Позже does not match the search text and gets a row all the same: the model appends new
    // top-level folders without asking the search.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("Позже"));
    QVERIFY(m_errors.isEmpty());
}

// ---- Folder picker --------------------------------------------------------------------------------------

// Folders can be made at the first three levels only; deeper folders from elsewhere are still listed.
void TestFavoritesModels::pickerRowsAndDepthRule()
{
    // With Чтение at level 1 and Stihi ātman at level 2, this folder is at level 3 and the next
    // one at level 4, one deeper than the picker itself lets the user go.
    const std::shared_ptr<FavoriteFolder> third = m_helper->createFolder(g_folderVerses, QStringLiteral("Третья"));
    m_helper->createFolder(third->uuid(), QStringLiteral("Четвёртая"));

    FavoritesDlgCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    // The constructor loads nothing; the rows come with init(), which the dialog calls each time
    // it opens.
    QCOMPARE(model.rowCount(), 0);
    model.init();
    proxy.expandAll();
    // Третья has no create row below it, since that would make a folder at level 4, but its
    // existing sub-folder is listed. Notes can be expanded without any sub-folder, because its
    // create row is a child.
    QCOMPARE(seen(proxy), (QStringList{". Всё избранное",
                                       ". Создать папку",
                                       "v Чтение",
                                       "  . Создать папку",
                                       "  v Stihi ātman",
                                       "    . Создать папку",
                                       "    v Третья",
                                       "      . Четвёртая",
                                       "v Notes",
                                       "  . Создать папку"}));
    QVERIFY(m_errors.isEmpty());

    m_db->deleteAllFavorites();
    FavoritesDlgCatalogModel empty;
    empty.init();
    // What remains without folders is the root row and the top-level create row, so a first folder
    // can still be made.
    QCOMPARE(empty.rowCount(), 2);
}

void TestFavoritesModels::pickerRolesAndFlags()
{
    MessageLog log;
    FavoritesDlgCatalogModel model;
    model.init();
    // Fixes numbers as well as names: the numbers start at Qt::UserRole, which is 256, and a QML
    // delegate reaches the roles through these names.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{256, "isRootCatalogItem"},
                                                         {257, "isCreateFolderItem"},
                                                         {258, "isFolderItem"},
                                                         {259, "id"},
                                                         {260, "display"}}));
    // The top level has a fixed order: the root row at 0, the create row at 1, and the folders
    // from 2 on.
    const QModelIndex root = model.index(0, 0);
    const QModelIndex create = model.index(1, 0);
    const QModelIndex reading = model.index(2, 0);
    QCOMPARE(model.data(root, DlgRole::IsRootCatalogItem), QVariant(true));
    QCOMPARE(model.data(root, DlgRole::IsFolderItem), QVariant(false));
    QCOMPARE(model.data(create, DlgRole::IsCreateFolderItem), QVariant(true));
    QCOMPARE(model.data(reading, DlgRole::IsFolderItem), QVariant(true));
    QCOMPARE(model.data(reading, DlgRole::IsCreateFolderItem), QVariant(false));
    QCOMPARE(model.data(reading, DlgRole::Id), QVariant(text(g_folderReading)));
    QCOMPARE(model.data(reading, DlgRole::Display), QVariant(QStringLiteral("Чтение")));
    QCOMPARE(model.data(create, Qt::DisplayRole), QVariant(QStringLiteral("Создать папку")));
    QCOMPARE(model.data(root, DlgRole::Display), QVariant(QStringLiteral("Всё избранное")));

    // Neither row stands for a stored folder, so asking for its id gives no value and logs a
    // warning. Code that walks the rows should ask IsFolderItem first.
    QVERIFY(!model.data(create, DlgRole::Id).isValid());
    QVERIFY(!model.data(root, DlgRole::Id).isValid());
    const QString noId = QStringLiteral("FavoritesDlgCatalogModel::data: id not exists for ");
    // Exactly one, as the id of each of these two rows is read a single time in this test; another
    // read above would change the count.
    QCOMPARE(log.count(QtWarningMsg, noId + QStringLiteral("CreateFolderItem")), 1);
    QCOMPARE(log.count(QtWarningMsg, noId + QStringLiteral("RootCatalogItem")), 1);
    QVERIFY(!model.data(QModelIndex(), DlgRole::Display).isValid());
    // Selectable, never ticked.
    for (const QModelIndex &index : {root, create, reading})
        QCOMPARE(int(model.flags(index)), 33);
}

void TestFavoritesModels::pickerCreatesFolders_data()
{
    // Labels to expand from the outside in; the last one is the folder that gets the new
    // sub-folder. An empty list means the top level.
    QTest::addColumn<QStringList>("parents");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("after");

    // Row 4 follows the root row, the create row, Чтение and Notes. The new folder is marked as
    // having children at once because of its own create row.
    QTest::newRow("top level") << QStringList() << 4
                               << QStringList{". Всё избранное", ". Создать папку", "> Чтение", "> Notes",
                                              "> Новая папка"};
    // Row 2 among the children of Чтение: the create row is 0 and Stihi ātman is 1.
    QTest::newRow("in a top-level folder, after its sub-folders")
        << QStringList{"Чтение"} << 2
        << QStringList{". Всё избранное", ". Создать папку", "v Чтение", "  . Создать папку", "  > Stihi ātman",
                       "  > Новая папка", "> Notes"};
    // The new folder is at level 3, where no create row is offered below, so it is shown as a
    // leaf, unlike the new folders of the other two cases.
    QTest::newRow("in a second-level folder")
        << QStringList{"Чтение", "Stihi ātman"} << 1
        << QStringList{". Всё избранное", ". Создать папку", "v Чтение", "  . Создать папку", "  v Stihi ātman",
                       "    . Создать папку", "    . Новая папка", "> Notes"};
}

void TestFavoritesModels::pickerCreatesFolders()
{
    QFETCH(QStringList, parents);
    QFETCH(int, row);
    QFETCH(QStringList, after);

    MessageLog log;
    FavoritesDlgCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    model.init();
    expand(proxy, parents);

    // The create row of the innermost expanded folder, as the dialog maps it to the source.
    QModelIndex parent;
    // Чтение is row 2 of the top level, behind the root and create rows; Stihi ātman is row 1 of
    // its parent, behind the create row alone.
    for (const QString &label : parents)
        parent = model.index(label == parents.first() ? 2 : 1, 0, parent);
    // Inside a folder the create row comes first; at the top level the root row is before it.
    const QModelIndex create = model.index(parent.isValid() ? 0 : 1, 0, parent);
    QCOMPARE(model.data(create, DlgRole::IsCreateFolderItem), QVariant(true));

    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoriteFoldersAdded);
    // The answer holds the index of the new row when it worked and the value false when it did
    // not, so callers have to look at which of the two they got.
    const QVariant answer = model.createFolder(create, QStringLiteral("Новая папка"));
    const QModelIndex made = answer.value<QModelIndex>();
    QVERIFY(made.isValid());
    QCOMPARE(made.row(), row);
    QCOMPARE(made.parent(), parent);
    QCOMPARE(model.data(made, DlgRole::Display).toString(), QStringLiteral("Новая папка"));
    QCOMPARE(seen(proxy), after);

    // Stored under the right parent, journalled and announced.
    QCOMPARE(added.size(), 1);
    const QUuid uuid = QUuid::fromString(model.data(made, DlgRole::Id).toString());
    const std::shared_ptr<FavoriteFolder> stored = m_db->selectFavoriteFolder(uuid);
    QCOMPARE(stored->name(), QStringLiteral("Новая папка"));
    // A top-level folder is stored with a null parent id.
    QCOMPARE(stored->parentUuid(),
             parent.isValid() ? QUuid::fromString(model.data(parent, DlgRole::Id).toString()) : QUuid());

    // The model's own change does not make the next opening rebuild the tree.
    QVERIFY(!model.needReload());
    // The second init() has to keep the rows. A rebuild would lose the expanded folders and the
    // selection the user has just made in the dialog.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.init();
    QCOMPARE(removed.size(), 0);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("FavoritesDlgCatalogModel::init: items actual")), 1);
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::pickerCreateFailures()
{
    FavoritesDlgCatalogModel model;
    model.init();
    // A row of another model whose parent is not one of the picker's rows.
    QStandardItemModel other;
    auto *top = new QStandardItem(QStringLiteral("top"));
    top->appendRow(new QStandardItem(QStringLiteral("child")));
    other.appendRow(top);
    // The index needs a valid parent that the picker does not know. A top-level row would not do,
    // since an invalid parent is also what the picker's own top-level rows have.
    const QModelIndex foreign = other.index(0, 0, other.index(0, 0));

    const QVariant answer = model.createFolder(foreign, QStringLiteral("x"));
    QCOMPARE(answer, QVariant(false));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(QStringLiteral("Не удалось создать папку: ")), qPrintable(m_errors.first()));
    QVERIFY2(m_errors.first().contains(QStringLiteral("ERROR 0x1987541F")), qPrintable(m_errors.first()));
    // Two fixed rows and two folders, as before; the next check says the same of the database. A
    // failed creation must change neither.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(m_db->selectFavoriteFoldersCount(QUuid()), 2);

    // The service refuses: the flag that hides its signals is down again afterwards.
    m_errors.clear();
    // The trigger makes SQLite abort any insert into the folder table, so the failure comes from
    // inside the helper and after the model has begun its own change.
    m_db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON FavoritesCatalog BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END"));
    QCOMPARE(model.createFolder(model.index(1, 0), QStringLiteral("x")), QVariant(false));
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(model.rowCount(), 4);
    m_db->exec(QStringLiteral("DROP TRIGGER refuse"));
    // The same call from outside, now that inserts work again. Were the model still ignoring the
    // helper's signals, it would miss this folder and needReload() would stay false.
    m_helper->createFolder(QUuid(), QStringLiteral("elsewhere"));
    QVERIFY(model.needReload());
}

void TestFavoritesModels::pickerRenames_data()
{
    // The row at the top level to rename; -1 stands for an invalid index.
    QTest::addColumn<int>("row");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("error");
    // The name Чтение has in the database afterwards, whichever row the rename was tried on.
    QTest::addColumn<QString>("stored");

    QTest::newRow("new name") << 2 << QVariant(QStringLiteral("Читаю")) << int(DlgRole::Display) << true << QString()
                              << "Читаю";
    QTest::newRow("through the display role") << 2 << QVariant(QStringLiteral("Читаю")) << int(Qt::DisplayRole) << true
                                              << QString() << "Читаю";
    // The name is stored letter for letter: tags are not stripped and the entity is not decoded.
    QTest::newRow("markup stays text") << 2 << QVariant(QStringLiteral("<b>Жирная</b> &amp; папка"))
                                       << int(DlgRole::Display) << true << QString() << "<b>Жирная</b> &amp; папка";
    // A false answer comes in two kinds. The same name and a foreign role are refused silently,
    // while the root row and an invalid index, further down, also produce an error message.
    QTest::newRow("same name") << 2 << QVariant(QStringLiteral("Чтение")) << int(DlgRole::Display) << false << QString()
                               << "Чтение";
    QTest::newRow("another role") << 2 << QVariant(QStringLiteral("Читаю")) << int(DlgRole::Id) << false << QString()
                                  << "Чтение";
    QTest::newRow("the root row") << 0 << QVariant(QStringLiteral("Читаю")) << int(DlgRole::Display) << false
                                  << "ERROR 0x5987541C" << "Чтение";
    QTest::newRow("an unusable index") << -1 << QVariant(QStringLiteral("Читаю")) << int(DlgRole::Display) << false
                                       << "ERROR 0x5987541F" << "Чтение";
}

void TestFavoritesModels::pickerRenames()
{
    QFETCH(int, row);
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(bool, answer);
    QFETCH(QString, error);
    QFETCH(QString, stored);

    FavoritesDlgCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.init();
    // Kept to tell a real write from a refused one, which must leave the time of change as it was.
    const qint64 before = m_db->selectFavoriteFolder(g_folderReading)->timeOfChange();
    const QModelIndex index = row < 0 ? QModelIndex() : model.index(row, 0);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy announced(m_helper.get(), &FavoriteHelper::favoriteFoldersChanged);
    QCOMPARE(model.setData(index, value, role), answer);
    const std::shared_ptr<FavoriteFolder> folder = m_db->selectFavoriteFolder(g_folderReading);
    QCOMPARE(folder->name(), stored);
    QCOMPARE(model.data(model.index(2, 0), DlgRole::Display).toString(), stored);
    if (answer) {
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>(), index);
        // The signal carries the very role that was passed in, either the picker's Display or Qt's
        // display role.
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{role});
        QCOMPARE(announced.size(), 1);
        // Not strictly greater, because both times may fall on the same tick of the clock.
        QVERIFY(folder->timeOfChange() >= before);
    } else {
        QCOMPARE(changed.size(), 0);
        QCOMPARE(announced.size(), 0);
        QCOMPARE(folder->timeOfChange(), before);
    }
    if (error.isEmpty()) {
        QVERIFY(m_errors.isEmpty());
    } else {
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().startsWith(QStringLiteral("Не удалось переименовать папку: ")),
                 qPrintable(m_errors.first()));
        QVERIFY2(m_errors.first().contains(error), qPrintable(m_errors.first()));
    }
    // Neither the model's own rename nor a refused one may mark the tree as out of date.
    QVERIFY(!model.needReload());
}

void TestFavoritesModels::pickerRemovesFolders()
{
    FavoritesDlgCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    model.init();
    expand(proxy, {QStringLiteral("Чтение")});

    // With everything below it: the sub-folder and the favourites of both.
    QVERIFY(model.removeFolder(model.index(2, 0)));
    QCOMPARE(seen(proxy), (QStringList{". Всё избранное", ". Создать папку", "> Notes"}));
    // The rows went, and these checks make sure the stored folders and favourites went too, while
    // the favourite in Notes was left alone.
    QVERIFY(!m_db->hasFavoriteFolder(g_folderReading));
    QVERIFY(!m_db->hasFavoriteFolder(g_folderVerses));
    QVERIFY(!m_db->hasFavorite(g_favoriteReading));
    QVERIFY(!m_db->hasFavorite(g_favoriteVersesGita));
    QVERIFY(m_db->hasFavorite(g_favoriteNotes));
    QVERIFY(!model.needReload());
    QVERIFY(m_errors.isEmpty());

    // The create row and an invalid index are both refused with a message of their own, so the
    // caller gets false and the user sees the reason.
    QVERIFY(!model.removeFolder(model.index(1, 0)));
    QVERIFY(!model.removeFolder(QModelIndex()));
    QCOMPARE(m_errors.size(), 2);
    QVERIFY2(m_errors.at(0).startsWith(QStringLiteral("Не удалось удалить папку: ")), qPrintable(m_errors.at(0)));
    QVERIFY(m_errors.at(0).contains(QStringLiteral("ERROR 0x1988B402")));
    QVERIFY(m_errors.at(1).contains(QStringLiteral("ERROR 0x1988B401")));
    // The root row, the create row and Notes: the two refused calls took nothing away.
    QCOMPARE(model.rowCount(), 3);
}

void TestFavoritesModels::pickerHasFoldersOrFavorites_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("answer");

    QTest::newRow("a sub-folder, no favourite of its own") << "Чтение" << true;
    QTest::newRow("favourites, no sub-folder") << "Notes" << true;
    QTest::newRow("an empty folder") << "Пустая" << false;
    // The answer is about stored folders, so it is false here although the library does have
    // folders and favourites.
    QTest::newRow("the root row") << "Всё избранное" << false;
    QTest::newRow("a create row") << "Создать папку" << false;
}

void TestFavoritesModels::pickerHasFoldersOrFavorites()
{
    QFETCH(QString, folder);
    QFETCH(bool, answer);

    // Leaves Чтение with a sub-folder but no favourite directly in it, as the first row of the
    // table needs.
    deleteFavorite(g_favoriteReading);
    m_helper->createFolder(QUuid(), QStringLiteral("Пустая"));
    FavoritesDlgCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    model.init();
    // Nothing is expanded, so the label of the create row finds the one at the top level.
    const QModelIndex index = sourceOf(proxy, folder);
    QVERIFY(index.isValid());
    QCOMPARE(model.hasFoldersOrFavorites(index), answer);
    QVERIFY(m_errors.isEmpty());

    // False again, but this time with an error message: an unusable index is not the same as an
    // empty folder.
    QVERIFY(!model.hasFoldersOrFavorites(QModelIndex()));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(QStringLiteral("Произошла ошибка: ")), qPrintable(m_errors.first()));
    QVERIFY(m_errors.first().contains(QStringLiteral("ERROR 0x1988B401")));
}

void TestFavoritesModels::pickerRebuildsOnlyForChangesMadeElsewhere_data()
{
    // A keyword that picks the branch below. "Elsewhere" means a call on the helper; the others,
    // apart from the favourite, go through the model itself.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rebuilt");

    QTest::newRow("folder added elsewhere") << "add elsewhere" << true;
    QTest::newRow("folder renamed elsewhere") << "rename elsewhere" << true;
    QTest::newRow("folder removed elsewhere") << "remove elsewhere" << true;
    // The picker lists folders and no favourites, so its rows are still right after this change.
    QTest::newRow("favourite deleted") << "delete favourite" << false;
    QTest::newRow("own create") << "create" << false;
    QTest::newRow("own rename") << "rename" << false;
    QTest::newRow("own remove") << "remove" << false;
}

void TestFavoritesModels::pickerRebuildsOnlyForChangesMadeElsewhere()
{
    QFETCH(QString, change);
    QFETCH(bool, rebuilt);

    MessageLog log;
    FavoritesDlgCatalogModel model;
    Tester tester(&model, Tester::FailureReportingMode::QtTest);
    model.init();
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("FavoritesDlgCatalogModel::init: load root items")), 1);
    // Row 3, behind the root row, the create row and Чтение. It is taken before the change because
    // the renaming and removing branches need it.
    const QModelIndex notes = model.index(3, 0);

    if (change == QLatin1String("add elsewhere"))
        m_helper->createFolder(QUuid(), QStringLiteral("Извне"));
    else if (change == QLatin1String("rename elsewhere"))
        m_helper->renameFolder(text(g_folderNotes), QStringLiteral("Извне"));
    else if (change == QLatin1String("remove elsewhere"))
        m_helper->removeFolder(text(g_folderNotes));
    else if (change == QLatin1String("delete favourite"))
        deleteFavorite(g_favoriteNotes);
    else if (change == QLatin1String("create"))
        QVERIFY(model.createFolder(model.index(1, 0), QStringLiteral("Своя")).value<QModelIndex>().isValid());
    else if (change == QLatin1String("rename"))
        QVERIFY(model.setData(notes, QStringLiteral("Своя"), DlgRole::Display));
    else if (change == QLatin1String("remove"))
        QVERIFY(model.removeFolder(notes));
    QCOMPARE(model.needReload(), rebuilt);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.init();
    // A rebuild removes the old top-level rows in one step and inserts the new ones in one step,
    // hence a single signal of each kind, whatever the number of rows.
    QCOMPARE(removed.size(), rebuilt ? 1 : 0);
    QCOMPARE(inserted.size(), rebuilt ? 1 : 0);
    // The first init() has already logged this line once, so a rebuild makes it two.
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("FavoritesDlgCatalogModel::init: load root items")), rebuilt ? 2 : 1);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("FavoritesDlgCatalogModel::init: items actual")), rebuilt ? 0 : 1);
    QVERIFY(!model.needReload());

    // Either way the rows are those of the library now.
    FavoritesDlgCatalogModel fresh;
    // Compares the top level with that of a newly loaded picker; the folders changed in this test
    // are all at that level.
    fresh.init();
    QCOMPARE(model.rowCount(), fresh.rowCount());
    for (int row = 0; row < fresh.rowCount(); ++row)
        QCOMPARE(model.data(model.index(row, 0), Qt::DisplayRole), fresh.data(fresh.index(row, 0), Qt::DisplayRole));
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesModels::pickerPathToFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QVariant>("path");
    QTest::addColumn<bool>("error");

    // The path starts at the top-level folder and ends with the folder asked for; a top-level
    // folder is its own whole path.
    QTest::newRow("second level") << text(g_folderVerses)
                                  << QVariant(QVariantList{text(g_folderReading), text(g_folderVerses)}) << false;
    // The last element is the text as given.
    const QString braced = g_folderVerses.toString();
    QTest::newRow("second level, with braces") << braced << QVariant(QVariantList{text(g_folderReading), braced})
                                               << false;
    QTest::newRow("top level") << text(g_folderNotes) << QVariant(QVariantList{text(g_folderNotes)}) << false;
    // A newly created id belongs to no folder. The answer is then an invalid value, not an empty
    // list, and there is one error message.
    QTest::newRow("unknown folder") << text(QUuid::createUuid()) << QVariant() << true;
}

void TestFavoritesModels::pickerPathToFolder()
{
    QFETCH(QString, folder);
    QFETCH(QVariant, path);
    QFETCH(bool, error);

    FavoritesDlgCatalogModel model;
    model.init();
    const QVariant answer = model.getPathToFolder(folder);
    QCOMPARE(answer, path);
    QCOMPARE(m_errors.size(), error ? 1 : 0);

    if (error)
        return;
    // The dialog expands along the path comparing each row's id with the next element.
    TreeViewProxyModel proxy;
    proxy.setSourceModel(&model);
    QModelIndex parent;
    // Goes down one level for each id of the path, with the row just found as the parent of the
    // next search.
    for (const QVariant &id : answer.toList()) {
        // Compared as ids and not as text, because the last element may have braces while the
        // model's ids have none.
        const QUuid uuid = QUuid::fromString(id.toString());
        QModelIndex found;
        for (int row = 0; row < model.rowCount(parent) && !found.isValid(); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            // The folder check comes first: asking the root or a create row for its id would log a
            // warning and give no value.
            if (model.data(index, DlgRole::IsFolderItem).toBool()
                && QUuid::fromString(model.data(index, DlgRole::Id).toString()) == uuid)
                found = index;
        }
        // A step that is not found would leave an invalid parent, and the next search would start
        // again at the top level.
        QVERIFY2(found.isValid(), qPrintable(id.toString()));
        parent = found;
    }
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
KESTROVA_TEST_MAIN(TestFavoritesModels)

#include "tst_favoritesmodels.moc"
