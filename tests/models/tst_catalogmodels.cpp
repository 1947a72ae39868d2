/*
 * Checks the catalogue tree models on small libraries: when levels load, what rows report, and how
 * a model and the flattened proxy over it recover from a level that cannot be loaded.
 * initTestCase() writes three template databases once, and library() opens a new copy for each
 * model, so a test may close the connection or rename a table. A test sets the language, then
 * calls reload(), which brings in the root rows; deeper levels follow as they are asked for, or at
 * once with load-all. Load errors arrive in m_errors through a receiver that init() sets and
 * cleanup() takes away.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "core/KestrovaText.h"
#include "database/DBNormalizedText.h"
#include "database/KestrovaDB.h"
#include "models/CatalogAuthorsModel.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogNamesModel.h"
#include "models/TreeViewProxyModel.h"

#include "SampleLibrary.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>

using kestrova::test::MessageLog;
using namespace LibraryFixture;

namespace {

using KC = KestrovaConstants;
using Role = CatalogModelBase::Role;

// Chooses what makeModel() builds. CategoriesLoadAll is the same model class as Categories, with
// setLoadAll(true) called on it.
enum class Catalogue { Categories, CategoriesLoadAll, Authors, Names };

// A catalogue that counts its own level loads and lets a test reach an item after its row is gone.
template <typename Model>
class Counting : public Model
{
public:
    using Model::Model;

    // The shared pointer keeps the item alive after its row is removed, which
    // lettersRefuseSearchMode() needs. The this-> is required because the base class is a template
    // parameter and its members are not found otherwise.
    std::shared_ptr<TreeModelBase::TreeModelItem> itemOf(const QModelIndex &index) const { return this->getItem(index); }
    // Takes the item and not an index, so a load can be asked for even when no row of the model
    // leads to the item any more.
    void countAgain(const std::shared_ptr<TreeModelBase::TreeModelItem> &item) const { this->loadChildCount(item); }
    void listAgain(const std::shared_ptr<TreeModelBase::TreeModelItem> &item) const { this->loadChilds(item); }

    // Mutable because the overrides that raise the two counters are const.
    mutable int counts = 0;
    mutable int lists = 0;

protected:
    int countChilds(const CatalogModelBase::CatalogItem &item) const override
    {
        // Raised before the real count runs, so an attempt that fails is counted too.
        ++counts;
        return Model::countChilds(item);
    }
    void fillChilds(const std::shared_ptr<CatalogModelBase::CatalogItem> &item) const override
    {
        // Also raised first: halfLoadedLevelIsDroppedAndLoadedAgain() expects one list after a
        // load that broke off.
        ++lists;
        Model::fillChilds(item);
    }
};

// Returns the base type, so a test that needs the counters or itemOf() has to cast back to the
// right Counting class, as lettersRefuseSearchMode() does.
std::unique_ptr<CatalogModelBase> makeModel(Catalogue catalogue, const std::shared_ptr<KestrovaDB> &db)
{
    switch (catalogue) {
    case Catalogue::Categories:
        return std::make_unique<Counting<CatalogCategoriesModel>>(db, nullptr);
    case Catalogue::CategoriesLoadAll: {
        auto model = std::make_unique<Counting<CatalogCategoriesModel>>(db, nullptr);
        // Set before the model is handed out, so it already holds at the caller's first reload().
        model->setLoadAll(true);
        return model;
    }
    case Catalogue::Authors:
        return std::make_unique<Counting<CatalogAuthorsModel>>(db, nullptr);
    case Catalogue::Names:
        return std::make_unique<Counting<CatalogNamesModel>>(db, nullptr);
    }
    // Each value of the enum returns above; this is left for a number outside it.
    return nullptr;
}

// The index at a path of rows from the root.
QModelIndex at(const QAbstractItemModel &model, const QList<int> &rows)
{
    // An invalid index stands for the root, so an empty path gives the root. Every row named on
    // the way must exist, because a step that finds nothing would make the next one start from the
    // top again. Asking for an index also loads the level it is in.
    QModelIndex index;
    for (int row : rows)
        index = model.index(row, 0, index);
    return index;
}

// Section codes in the order a depth-first, pre-order walk meets them, as the update numbers them.
void walk(const QAbstractItemModel &model, const QModelIndex &parent, QStringList &codes)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // The code is added before going down, which makes the order pre-order: section 1, then
        // 1.1, then 1.1.1. Categories and books are walked through but add nothing.
        if (model.data(index, Role::Type).toInt() == KC::Section)
            codes << model.data(index, Role::Id).toString();
        if (model.hasChildren(index))
            walk(model, index, codes);
    }
}

QStringList walkOf(CatalogCategoriesModel &model)
{
    QStringList codes;
    walk(model, QModelIndex(), codes);
    return codes;
}

// As the interface language sets it: natural order depends on it.
void setLocale(KC::Language language)
{
    // Sanskrit takes the English locale. The default locale is shared by the whole program, so
    // cleanup() sets it back to the C locale.
    QLocale::setDefault(KC::languageToLocale(language == KC::Russian ? KC::Russian : KC::English));
}

} // namespace

class TestCatalogModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void itemModelContractHolds_data();
    void itemModelContractHolds();
    void levelsLoadOnlyWhenAsked();
    void rolesAndFlagsPerRow_data();
    void rolesAndFlagsPerRow();
    void searchModeListsTheFoundRows_data();
    void searchModeListsTheFoundRows();
    void lettersRefuseSearchMode_data();
    void lettersRefuseSearchMode();
    void pathsFromDatabaseAndModelAgree();
    void reloadReplacesRootRowsWithoutReset();
    void failedLevelIsShownOnceAndRetried();
    void halfLoadedLevelIsDroppedAndLoadedAgain();
    void failedLevelIsEmptiedUnderViewsAndRetried();
    void modelWithoutLibraryReportsItsLoads();
    void sectionsAreNumberedInCatalogueOrder_data();
    void sectionsAreNumberedInCatalogueOrder();
    void preloadedAndLazyWalksAgree();

private:
    // Gives an open connection to a new copy of the named library; a name other than "fixture" or
    // "tiny" gives the demo one.
    std::shared_ptr<KestrovaDB> library(const QString &name) const;

    // Holds the three templates and all the copies, and is deleted together with the test object.
    QTemporaryDir m_dir;
    QString m_fixturePath;
    QString m_tinyPath;
    QString m_demoPath;
    // The messages received since init(). Tests compare its size before and after a step to see
    // whether an error was shown again.
    QStringList m_errors;
};

void TestCatalogModels::initTestCase()
{
    KestrovaText::initTextTables();
    // A second English book in Gita, whose short name sorts before the first one's.
    m_fixturePath = m_dir.filePath(QStringLiteral("fixture.db"));
    // The titles become sections 200-1 and 200-2, which the rows of the names catalogue and the
    // English section order further down rely on.
    createFile(m_fixturePath, [](KestrovaDB &db) { addBook(db, 200, KC::English, {"Preface", "Vows"}, g_gita); });

    const auto generate = [this](SampleLibraryOptions::Size size, const QString &name) {
        SampleLibraryOptions options;
        options.size = size;
        const QString path = m_dir.filePath(name);
        // The connection belongs to this call and is gone when the lambda returns, before
        // library() makes a copy of the file.
        auto db = std::make_shared<KestrovaDB>();
        db->open(path, 60000, QStringLiteral("WAL"));
        db->init();
        SampleLibrary::generate(options).writeLibrary(*db);
        return path;
    };
    // Tiny is small enough to be walked whole in each catalogue and language; the demo library
    // serves the long walk in preloadedAndLazyWalksAgree().
    m_tinyPath = generate(SampleLibraryOptions::Size::Tiny, QStringLiteral("tiny.db"));
    m_demoPath = generate(SampleLibraryOptions::Size::Demo, QStringLiteral("demo.db"));
}

void TestCatalogModels::init()
{
    m_errors.clear();
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

void TestCatalogModels::cleanup()
{
    // The receiver holds a pointer to this object, so it must not stay installed after the test.
    ApplicationServices::setErrorReceiver({});
    QLocale::setDefault(QLocale::c());
}

// A copy of its own for each model, so no test sees what another wrote.
std::shared_ptr<KestrovaDB> TestCatalogModels::library(const QString &name) const
{
    const QString source = name == QLatin1String("fixture") ? m_fixturePath
                         : name == QLatin1String("tiny")    ? m_tinyPath
                                                            : m_demoPath;
    // A new directory name for each call keeps the copies apart, along with the files SQLite puts
    // beside a database.
    const QString directory = m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(directory);
    return openCopy(source, directory);
}

void TestCatalogModels::itemModelContractHolds_data()
{
    QTest::addColumn<QString>("libraryName");
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<KC::Language>("language");

    // Two libraries and four catalogues give eight rows for each language.
    const std::pair<const char *, Catalogue> catalogues[] = {{"categories", Catalogue::Categories},
                                                             {"categories preloaded", Catalogue::CategoriesLoadAll},
                                                             {"authors", Catalogue::Authors},
                                                             {"names", Catalogue::Names}};
    for (const char *name : {"fixture", "tiny"}) {
        for (const auto &[catalogueName, catalogue] : catalogues) {
            for (const KC::Language language : KC::getAllLanguages()) {
                QTest::addRow("%s %s %s", name, catalogueName, qPrintable(KC::languageToShortString(language)))
                    << QString::fromLatin1(name) << catalogue << language;
            }
        }
    }
}

// The tester walks every level and checks parents, rows and data against each other.
void TestCatalogModels::itemModelContractHolds()
{
    QFETCH(QString, libraryName);
    QFETCH(Catalogue, catalogue);
    QFETCH(KC::Language, language);

    setLocale(language);
    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue, library(libraryName));
    // Attached before the first reload, so that the tester follows the insertion of the root rows
    // too and not just the finished tree.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The proxy is connected while the model is still empty and has to pick up its rows from the
    // signals of reload(). It is declared after the model, so it is destroyed before it.
    proxy.setSourceModel(model.get());
    model->setLanguage(language);
    model->reload(false);
    QVERIFY(model->rowCount() > 0);
    // With nothing expanded the flat list shows the root rows alone.
    QCOMPARE(proxy.rowCount(), model->rowCount());

    // Through the proxy as the tree view shows it: every row listed once, ticks over the whole tree.
    proxy.expandAll();
    int rows = 0;
    // A std::function, because the lambda has to call itself for each level.
    const std::function<void(const QModelIndex &)> count = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            ++rows;
            count(model->index(row, 0, parent));
        }
    };
    count(QModelIndex());
    // Once all is expanded, the flat list must be as long as the whole tree counted level by
    // level: no row left out, none listed twice.
    QCOMPARE(proxy.rowCount(), rows);
    QSignalSpy checked(&proxy, &TreeViewProxyModel::itemChecked);
    QSignalSpy allChecked(&proxy, &TreeViewProxyModel::allChecked);
    proxy.checkAll();
    QCOMPARE(allChecked.size(), 1);
    // Ticking everything is told by one allChecked signal and not by an itemChecked for each row.
    // The last flat row is then looked at to see that the tick reached the end of the tree.
    QCOMPARE(checked.size(), 0);
    QCOMPARE(proxy.data(proxy.index(rows - 1, 0), TreeViewProxyModel::CheckStateRole).toInt(), int(Qt::Checked));
    proxy.collapseAll();
    QCOMPARE(proxy.rowCount(), model->rowCount());

    // A second reload replaces the rows while proxy and testers are attached, so the removal is
    // checked as well as the insertion.
    model->reload(false);
    QCOMPARE(proxy.rowCount(), model->rowCount());
    QVERIFY(!model->loadFailed());
    QVERIFY(m_errors.isEmpty());
}

void TestCatalogModels::levelsLoadOnlyWhenAsked()
{
    Counting<CatalogCategoriesModel> model(library("fixture"), nullptr);
    model.setLanguage(KC::Russian);
    model.reload(false);
    QCOMPARE(model.rowCount(), 2);
    // The root rows come without a call to either counted method; lists is still 0 further down.
    QCOMPARE(model.counts, 0);

    // A collapsed row costs one count, asked once however often the view repaints.
    const QModelIndex scriptures = model.index(0, 0);
    QVERIFY(model.hasChildren(scriptures));
    QCOMPARE(model.rowCount(scriptures), 2);
    QCOMPARE(model.rowCount(scriptures), 2);
    // One hasChildren() and two rowCount() calls came to a single count, so its result is kept
    // with the item.
    QCOMPARE(model.counts, 1);
    QCOMPARE(model.lists, 0);
    // The number of children is known while no child item exists yet.
    QVERIFY(model.itemOf(scriptures)->childs.empty());

    // Expanding makes the whole level with one list; its rows are counted only when asked.
    const QModelIndex bhagavatam = model.index(0, 0, scriptures);
    QVERIFY(model.index(1, 0, scriptures).isValid());
    // The index of row 0 made the level, and the index of row 1 found it ready. Making rows does
    // not count what is below them, so counts stays at 1.
    QCOMPARE(model.lists, 1);
    QCOMPARE(model.counts, 1);
    QVERIFY(model.hasChildren(bhagavatam));
    // Asking about this one row costs a second count and still makes no items under it or under
    // the row beside it.
    QCOMPARE(model.counts, 2);
    QVERIFY(model.itemOf(bhagavatam)->childs.empty());
    QVERIFY(model.itemOf(model.index(1, 0, scriptures))->childs.empty());
}

void TestCatalogModels::rolesAndFlagsPerRow_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QList<int>>("path");
    QTest::addColumn<int>("type");
    // The variant's type matters here: a number for categories, authors and books, a text for
    // sections, a single character for letters.
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("bookId");

    // An invalid variant, expected as the book id of rows that belong to no book: categories,
    // letters and authors.
    const QVariant none;
    QTest::newRow("category") << Catalogue::Categories << KC::Russian << QList<int>{0} << int(KC::Category)
                              << QVariant(g_scriptures) << QVariant(u"Писания"_qs) << none;
    // The path starts at 1 and not 0 because the English catalogue puts Biographies first, so
    // Scriptures is its second root row; in Russian it is the first.
    QTest::newRow("sub-category") << Catalogue::Categories << KC::English << QList<int>{1, 0} << int(KC::Category)
                                  << QVariant(g_bhagavatam) << QVariant(u"Śrīmad-Bhāgavatam"_qs) << none;
    QTest::newRow("book") << Catalogue::Categories << KC::Russian << QList<int>{0, 0, 0} << int(KC::Book)
                          << QVariant(g_bhagavatamBook) << QVariant(u"Том 9"_qs) << QVariant(g_bhagavatamBook);
    QTest::newRow("section") << Catalogue::Categories << KC::Russian << QList<int>{0, 0, 0, 0} << int(KC::Section)
                             << QVariant(u"1"_qs) << QVariant(u"Песнь первая"_qs) << QVariant(g_bhagavatamBook);
    QTest::newRow("sub-section") << Catalogue::Categories << KC::English << QList<int>{1, 0, 0, 0, 0}
                                 << int(KC::Section) << QVariant(u"1.1"_qs) << QVariant(u"Questions by the Sages"_qs)
                                 << QVariant(g_bhagavatamBook);
    // Rows 0 and 1 of Scriptures are its two sub-categories, so its own book follows as row 2.
    // Sanskrit uses the English order of categories.
    QTest::newRow("books after sub-categories") << Catalogue::Categories << KC::Sanskrit << QList<int>{1, 2}
                                                << int(KC::Book) << QVariant(g_sanskritBook) << QVariant(u"Gītā"_qs)
                                                << QVariant(g_sanskritBook);
    QTest::newRow("author letter") << Catalogue::Authors << KC::Russian << QList<int>{0} << int(KC::Letter)
                                   << QVariant(QChar(u'Ш')) << QVariant(QChar(u'Ш')) << none;
    QTest::newRow("author") << Catalogue::Authors << KC::English << QList<int>{0, 0} << int(KC::Author)
                            << QVariant(g_author) << QVariant(u"Śrī Gopāla Dāsa"_qs) << none;
    QTest::newRow("author's book") << Catalogue::Authors << KC::Russian << QList<int>{0, 0, 0} << int(KC::Book)
                                   << QVariant(g_bhagavatamBook) << QVariant(u"Том 9"_qs) << QVariant(g_bhagavatamBook);
    QTest::newRow("name letter") << Catalogue::Names << KC::English << QList<int>{0} << int(KC::Letter)
                                 << QVariant(QChar(u'B')) << QVariant(QChar(u'B')) << none;
    // The second English book is called B200, so it is the first book under the first letter, B.
    QTest::newRow("name's book") << Catalogue::Names << KC::English << QList<int>{0, 0} << int(KC::Book)
                                 << QVariant(200) << QVariant(u"B200"_qs) << QVariant(200);
    QTest::newRow("name's section") << Catalogue::Names << KC::English << QList<int>{0, 0, 1} << int(KC::Section)
                                    << QVariant(u"200-2"_qs) << QVariant(u"Vows"_qs) << QVariant(200);
}

void TestCatalogModels::rolesAndFlagsPerRow()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(KC::Language, language);
    QFETCH(QList<int>, path);
    QFETCH(int, type);
    QFETCH(QVariant, id);
    QFETCH(QVariant, display);
    QFETCH(QVariant, bookId);

    setLocale(language);
    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue, library("fixture"));
    model->setLanguage(language);
    model->reload(false);
    // Walking the path loads each level on the way, so the roles below are read from rows made by
    // lazy loading.
    const QModelIndex index = at(*model, path);
    QVERIFY(index.isValid());

    QCOMPARE(model->data(index, Role::Type), QVariant(type));
    QCOMPARE(model->data(index, Role::IsBook), QVariant(type == KC::Book));
    QCOMPARE(model->data(index, Role::Id), id);
    // Numeric variants of different types can compare equal, so the type is compared separately.
    QCOMPARE(model->data(index, Role::Id).metaType(), id.metaType());
    QCOMPARE(model->data(index, Role::Display), display);
    // Views that ask for the standard role must get the same text as QML gets through the model's
    // own role.
    QCOMPARE(model->data(index, Qt::DisplayRole), display);
    QCOMPARE(model->data(index, Role::BookId), bookId);
    QCOMPARE(model->data(index, Role::GetIndex).value<QModelIndex>(), index);
    QCOMPARE(model->data(index, Qt::ToolTipRole), QVariant());
    QCOMPARE(int(model->flags(index)), int(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));

    // The invalid index is answered too: it gives itself back, has no type and carries no flags.
    QCOMPARE(model->data(QModelIndex(), Role::GetIndex).value<QModelIndex>(), QModelIndex());
    QCOMPARE(model->data(QModelIndex(), Role::Type), QVariant());
    QCOMPARE(int(model->flags(QModelIndex())), int(Qt::NoItemFlags));
    QCOMPARE(model->roleNames().value(Role::BookId), QByteArray("bookId"));
    // The six are the roles read above: Type, IsBook, Id, Display, BookId and GetIndex.
    QCOMPARE(model->roleNames().size(), 6);
}

void TestCatalogModels::searchModeListsTheFoundRows_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QString>("bookText");  // matched against short names
    QTest::addColumn<QString>("otherText"); // against category or author names
    // In these strings 2 is a category, 3 an author and 4 a book, so "2:3" is the category with id
    // 3.
    QTest::addColumn<QStringList>("rows");  // "type:id" of the root rows

    QTest::newRow("categories: categories, then books")
        << Catalogue::Categories << "volume" << "gita" << QStringList{"2:3", "4:100", "4:101"};
    // The books found by "volume" are in the scratch table too, but this catalogue shows only the
    // author.
    QTest::newRow("authors: the authors, no letters") << Catalogue::Authors << "volume" << "gopala" << QStringList{"3:10"};
    // "gita" plays no part in this row, since no category or author search runs for names. Book
    // 200 is not found because its short name is B200.
    QTest::newRow("names: the books") << Catalogue::Names << "volume" << "gita" << QStringList{"4:100", "4:101"};
    QTest::newRow("nothing found") << Catalogue::Names << "nothing such" << "nothing such" << QStringList();
}

void TestCatalogModels::searchModeListsTheFoundRows()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QString, bookText);
    QFETCH(QString, otherText);
    QFETCH(QStringList, rows);

    setLocale(KC::English);
    const std::shared_ptr<KestrovaDB> db = library("fixture");
    // Each search replaces the scratch table, as the filter search runs them one after the other and
    // gathers their hits.
    QList<std::pair<int, int>> hits;
    // Copies the hits out of the scratch table, because searchBooks() is about to replace them.
    const auto gather = [&db, &hits] {
        QSqlQuery query = db->exec(QStringLiteral("SELECT id, type FROM CatalogSearch"));
        while (query.next())
            hits.append({query.value(0).toInt(), query.value(1).toInt()});
    };
    if (catalogue == Catalogue::Categories)
        db->searchByCategories(KC::English, DBNormalizedText(otherText));
    if (catalogue == Catalogue::Authors)
        db->searchByAuthors(KC::English, DBNormalizedText(otherText));
    gather();
    db->searchBooks(KC::English, DBNormalizedText(bookText));
    // Puts the earlier hits back beside the books. OR IGNORE lets a hit that is already in the
    // table pass without an error.
    for (const auto &[id, type] : std::as_const(hits))
        db->exec(QStringLiteral("INSERT OR IGNORE INTO CatalogSearch (id, type) VALUES (%1, %2)").arg(id).arg(type));

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue, db);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->setLanguage(KC::English);
    model->reload(true);
    QStringList found;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        found << model->data(index, Role::Type).toString() + ':' + model->data(index, Role::Id).toString();
        // Found rows keep their normal children.
        if (model->data(index, Role::Type).toInt() != KC::Section)
            QVERIFY(model->hasChildren(index));
    }
    // The order counts as well as the content: the categories must stand before the books. On a
    // mismatch the rows found are printed.
    QVERIFY2(found == rows, qPrintable(found.join(' ')));
    QVERIFY(m_errors.isEmpty());

    // Leaving search mode brings the normal root rows back on the same model.
    model->reload(false);
    QVERIFY(model->rowCount() > 0);
    QVERIFY(!model->searchMode());
}

void TestCatalogModels::lettersRefuseSearchMode_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    // Counting and listing refuse with different messages, so the text shows which of the two was
    // reached.
    QTest::addColumn<QString>("countError");
    QTest::addColumn<QString>("listError");

    QTest::newRow("authors") << Catalogue::Authors << "unknown error 0x77896519" << "unknown error 0x77896521";
    QTest::newRow("names") << Catalogue::Names << "error 0x88478965" << "error 0x88478966";
}

// Letter rows exist only in normal mode; one that outlives its reload into search mode refuses to load.
void TestCatalogModels::lettersRefuseSearchMode()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QString, countError);
    QFETCH(QString, listError);

    const QString prefix = u"Ошибка при загрузке каталога: "_qs;
    // A new model for each turn, so a failure noted by the count cannot be mistaken for one noted
    // by the list.
    for (const bool count : {true, false}) {
        const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue, library("fixture"));
        model->setLanguage(KC::English);
        model->reload(false);
        // The two Counting classes have no common base with itemOf(), so the call is a generic
        // lambda that gets the concrete type. The static_cast holds because the data has only the
        // authors and names catalogues.
        const auto reach = [&model](const auto &call) {
            if (auto *authors = dynamic_cast<Counting<CatalogAuthorsModel> *>(model.get()))
                call(*authors);
            else
                call(static_cast<Counting<CatalogNamesModel> &>(*model));
        };
        std::shared_ptr<TreeModelBase::TreeModelItem> letter;
        // Taken in normal mode, where the first root row is a letter. The shared pointer keeps the
        // item after reload(true) has removed the row.
        reach([&](auto &m) { letter = m.itemOf(m.index(0, 0)); });
        QVERIFY(letter);
        model->reload(true);

        m_errors.clear();
        reach([&](auto &m) { count ? m.countAgain(letter) : m.listAgain(letter); });
        // A refused load must not mark the item as loaded, or a wrong number or an empty level
        // would be kept as if it were real.
        QVERIFY(count ? !letter->childCountLoaded() : !letter->childsLoaded());
        QCOMPARE(m_errors, QStringList{prefix + (count ? countError : listError)});
        QVERIFY(model->loadFailed());
    }
}

void TestCatalogModels::pathsFromDatabaseAndModelAgree()
{
    CatalogCategoriesModel model(library("fixture"), nullptr);
    model.setLanguage(KC::Russian);
    model.reload(false);
    // Scriptures > Bhagavatam > book 100 > section 1.
    const QModelIndex section = at(model, {0, 0, 0, 0});
    // The list runs from the root down and includes the asked row itself: two categories, the book
    // and the section.
    const QVariantList byIndex = model.getParentHierarchyByIndex(section);
    QCOMPARE(byIndex.size(), 4);
    QCOMPARE(byIndex.first().toMap().value("type").toInt(), int(KC::Category));
    QCOMPARE(byIndex.first().toMap().value("id").toInt(), g_scriptures);
    QCOMPARE(byIndex.last().toMap().value("type").toInt(), int(KC::Section));
    QCOMPARE(byIndex.last().toMap().value("id").toString(), u"1"_qs);

    // Starts from nothing but an id and a type, so the parents come from the database and no row
    // needs to be loaded.
    const QVariantList fromDatabase = model.getParentHierarchy(u"1"_qs, KC::Section);
    QCOMPARE(fromDatabase.size(), byIndex.size());
    for (qsizetype i = 0; i < byIndex.size(); ++i) {
        QCOMPARE(fromDatabase.at(i).toMap().value("type").toInt(), byIndex.at(i).toMap().value("type").toInt());
        // Compared as text, because the ids on one path are of two kinds: numbers for categories
        // and books, text for sections.
        QCOMPARE(fromDatabase.at(i).toMap().value("id").toString(), byIndex.at(i).toMap().value("id").toString());
    }
    QVERIFY(model.getParentHierarchyByIndex(QModelIndex()).isEmpty());
}

void TestCatalogModels::reloadReplacesRootRowsWithoutReset()
{
    CatalogNamesModel model(library("fixture"), nullptr);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy language(&model, &CatalogModelBase::languageChanged);

    model.setLanguage(KC::English);
    model.setLanguage(KC::English);
    // Setting the language it already has sends no signal.
    QCOMPARE(language.size(), 1);
    model.reload(false);
    const int rows = model.rowCount();
    QVERIFY(rows > 0);
    // There were no rows before the first reload, so no removal is announced, only one insertion.
    QCOMPARE(removed.size(), 0);
    QCOMPARE(inserted.size(), 1);

    model.reload(false);
    QCOMPARE(removed.size(), 1);
    // Argument 2 of rowsRemoved is the last row, so all root rows went in one piece, from the
    // first to rows - 1.
    QCOMPARE(removed.last().at(2).toInt(), rows - 1);
    QCOMPARE(inserted.size(), 2);

    MessageLog log;
    model.setLanguage(KC::InvalidLanguage);
    model.reload(false);
    QCOMPARE(model.rowCount(), 0);
    // With an invalid language the old rows are still taken away, but none come in and the
    // insertion count stays at 2. The model warns instead of showing rows of the earlier language.
    QCOMPARE(removed.size(), 2);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(log.count(QtWarningMsg, "CatalogModelBase::reload: invalid language ERROR 0x5478F416"), 1);
    // Checked over all the reloads above: a reset would make views drop their whole state, while
    // row signals let them follow the change.
    QCOMPARE(reset.size(), 0);

    QSignalSpy total(&model, &CatalogModelBase::totalCountChanged);
    QCOMPARE(model.totalCount(), -1);
    // The value is -1 already, so only the change to 4 sends the signal.
    model.setTotalCount(-1);
    model.setTotalCount(4);
    QCOMPARE(total.size(), 1);
}

void TestCatalogModels::failedLevelIsShownOnceAndRetried()
{
    const std::shared_ptr<KestrovaDB> db = library("fixture");
    // Read while the connection is open, since it is needed to open the same file again.
    const QString path = db->sqlDatabase().databaseName();
    CatalogCategoriesModel model(db, nullptr);
    model.setLanguage(KC::Russian);
    model.reload(false);
    const QModelIndex scriptures = model.index(0, 0);

    db->close();
    QCOMPARE(model.rowCount(scriptures), 0);
    // The second call tries a level that has already failed. It answers 0 as well, but the error
    // is not shown a second time.
    QCOMPARE(model.rowCount(scriptures), 0);
    QVERIFY(!model.hasChildren(scriptures));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(u"Ошибка при загрузке каталога: "_qs), qUtf8Printable(m_errors.first()));
    QVERIFY(model.loadFailed());
    QVERIFY(db->autoOverrideCursor());

    db->open(path, 60000, QStringLiteral("WAL"));
    // The same index works again without a reload: a failed count is not kept, so the next
    // question goes to the database.
    QCOMPARE(model.rowCount(scriptures), 2);
    QCOMPARE(m_errors.size(), 1);
    model.reload(false);
    QVERIFY(!model.loadFailed());
}

// Scriptures in Russian has two sub-categories and no book of its own: its sub-category rows are made, then
// the query of its books is refused. No row of the failed level is handed out, so the next attempt frees
// nothing an index still points at; once the library answers, the level loads whole under the tester.
void TestCatalogModels::halfLoadedLevelIsDroppedAndLoadedAgain()
{
    const std::shared_ptr<KestrovaDB> db = library("fixture");
    Counting<CatalogCategoriesModel> model(db, nullptr);
    model.setLanguage(KC::Russian);
    model.reload(false);
    // Persistent, so that it stays attached to the row while the levels under it are dropped and
    // made again.
    const QPersistentModelIndex scriptures = model.index(0, 0);
    QCOMPARE(model.rowCount(scriptures), 2);

    QSqlQuery sql(db->sqlDatabase());
    // With the table renamed the query of the books fails, while the query of the sub-categories,
    // which runs before it, still works. This is how the level comes to break off half-way.
    QVERIFY(sql.exec(QStringLiteral("ALTER TABLE BookBaseCategories RENAME TO HeldBookBaseCategories")));
    const QModelIndex first = model.index(0, 0, scriptures);
    // Checked before the second index() below, which finds the level still not loaded.
    QCOMPARE(model.lists, 1);
    QVERIFY(!first.isValid());
    QVERIFY(!model.index(1, 0, scriptures).isValid());
    // The two sub-category items already made are dropped too; keeping them would show part of a
    // level as if it were whole.
    QVERIFY(model.itemOf(scriptures)->childs.empty());
    QVERIFY(!model.itemOf(scriptures)->childsLoaded());
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(u"Ошибка при загрузке каталога: "_qs), qUtf8Printable(m_errors.first()));
    QVERIFY(model.loadFailed());
    // The level and its count agree while the library refuses: no row is shown.
    QCOMPARE(model.rowCount(scriptures), 0);

    QVERIFY(sql.exec(QStringLiteral("ALTER TABLE HeldBookBaseCategories RENAME TO BookBaseCategories")));
    // The testers are attached after the table is back, so they watch the level load whole.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    QCOMPARE(model.rowCount(scriptures), 2);
    const QModelIndex bhagavatam = model.index(0, 0, scriptures);
    const QModelIndex gita = model.index(1, 0, scriptures);
    QCOMPARE(model.data(bhagavatam, Role::Type).toInt(), int(KC::Category));
    QCOMPARE(model.data(gita, Role::Id).toInt(), g_gita);
    QCOMPARE(model.parent(gita), QModelIndex(scriptures));
    QVERIFY(model.rowCount(gita) > 0);
    proxy.expandAll();
    QVERIFY(proxy.rowCount() > model.rowCount());
    // Still the one error from the first failure: the successful retry reports nothing.
    QCOMPARE(m_errors.size(), 1);
}

// Gita has told its count when the query of its books is refused, as the views fetch its rows: they are told
// the rows are gone, the row keeps its expander, and expanding it once the library answers brings the rows back,
// announced. The catalogue and the flattened tree stay whole under the tester through the failure, a retry that
// fails and the retry that succeeds.
void TestCatalogModels::failedLevelIsEmptiedUnderViewsAndRetried()
{
    const std::shared_ptr<KestrovaDB> db = library("fixture");
    CatalogCategoriesModel model(db, nullptr);
    model.setLanguage(KC::Russian);
    model.reload(false);
    const QPersistentModelIndex scriptures = model.index(0, 0);
    const QPersistentModelIndex gita = model.index(1, 0, scriptures);
    QCOMPARE(model.data(gita, Role::Id).toInt(), g_gita);
    // Counted while the library still answers. From here on the model has promised this many rows,
    // so taking them back has to be announced.
    const int books = model.rowCount(gita);
    QVERIFY(books > 0);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Looks for a signal about the whole level under Gita in one piece, rows 0 to books - 1.
    // Signals for other parents may stand in the spy too, so a plain count would not do.
    const auto announced = [&](const QSignalSpy &spy) {
        return std::any_of(spy.begin(), spy.end(), [&](const QList<QVariant> &arguments) {
            return arguments.at(0).toModelIndex() == gita && arguments.at(1).toInt() == 0
                   && arguments.at(2).toInt() == books - 1;
        });
    };

    QSqlQuery sql(db->sqlDatabase());
    QVERIFY(sql.exec(QStringLiteral("ALTER TABLE BookBaseCategories RENAME TO HeldBookBaseCategories")));
    // Attaching the testers and the proxy makes them fetch rows, and that sets off the failing
    // load; no explicit call is needed before the next check.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&model);
    QVERIFY(announced(removed));
    QCOMPARE(model.rowCount(gita), 0);
    // No rows but still expandable: without its expander the user could not ask for the level
    // again.
    QVERIFY(model.hasChildren(gita));
    QVERIFY(!m_errors.isEmpty());
    for (const QString &error : std::as_const(m_errors))
        QVERIFY2(error.startsWith(u"Ошибка при загрузке каталога: "_qs), qUtf8Printable(error));
    // More than one error may have come by now, as several levels can fail. What matters later is
    // that the number no longer grows.
    const qsizetype errors = m_errors.size();

    // Expanded while the library still refuses: tried again, shown once, nothing to show.
    proxy.expand(proxy.index(0, 0));
    // With Scriptures open, the flat list has Scriptures at 0, Bhagavatam at 1 and Gita at 2.
    QCOMPARE(proxy.data(proxy.index(2, 0), Role::Id).toInt(), g_gita);
    const int rows = proxy.rowCount();
    proxy.expand(proxy.index(2, 0));
    // A row whose level cannot be loaded does not stay expanded, so the next expand() counts as a
    // new attempt.
    QVERIFY(!proxy.isExpanded(proxy.index(2, 0)));
    QCOMPARE(proxy.rowCount(), rows);
    QCOMPARE(m_errors.size(), errors);

    QVERIFY(sql.exec(QStringLiteral("ALTER TABLE HeldBookBaseCategories RENAME TO BookBaseCategories")));
    proxy.expand(proxy.index(2, 0));
    // The views were told that the rows had gone, so their return has to be announced over the
    // same range.
    QVERIFY(announced(inserted));
    QVERIFY(proxy.isExpanded(proxy.index(2, 0)));
    QCOMPARE(model.rowCount(gita), books);
    QCOMPARE(proxy.rowCount(), rows + books);
    // Gita is at flat row 2, so its first book appears right after it at row 3.
    QCOMPARE(proxy.data(proxy.index(3, 0), Role::Type).toInt(), int(KC::Book));
    QCOMPARE(model.parent(model.index(books - 1, 0, gita)), QModelIndex(gita));
    QCOMPARE(m_errors.size(), errors);
}

// Made by QML before a library is open: the model keeps no connection and says so when it loads.
void TestCatalogModels::modelWithoutLibraryReportsItsLoads()
{
    MessageLog log;
    CatalogNamesModel model;
    // Made without a connection, the model has none of its own; the reload below must then end in
    // a message and no rows.
    QVERIFY(!model.database());
    model.setLanguage(KC::English);
    model.reload(false);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(m_errors, QStringList{u"Ошибка при загрузке каталога: No library is open"_qs});
    QVERIFY(model.loadFailed());
}

void TestCatalogModels::sectionsAreNumberedInCatalogueOrder_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QStringList>("codes");

    // Russian follows the Russian catalogue; the others the English one, where Biographies comes first.
    // Sub-categories before books, books by short name, sections by index.
    QTest::newRow("ru") << KC::Russian << QStringList{"1", "1.1", "1.1.1", "1.1.2-3", "2", "2.4-6", "12", "12.5–7"};
    // a1 comes first because Biographies leads the English catalogue, and 200-1 and 200-2 come
    // before 12 because the short name B200 sorts before that of the other Gita book.
    QTest::newRow("en") << KC::English
                        << QStringList{"a1", "1", "1.1", "1.1.1", "1.1.2-3", "2", "2.4-6", "200-1", "200-2", "12", "12.5–7"};
    QTest::newRow("st") << KC::Sanskrit << QStringList{"1", "1.1", "1.1.1", "1.1.2-3", "2", "2.4-6", "st1", "st1.1"};
}

// The library update numbers the sections of a language in the order a preloading catalogue meets them.
void TestCatalogModels::sectionsAreNumberedInCatalogueOrder()
{
    QFETCH(KC::Language, language);
    QFETCH(QStringList, codes);

    setLocale(language);
    // The same codes are expected with and without preloading, each on a new model and library
    // copy, so neither turn can use levels loaded by the other.
    for (const bool loadAll : {true, false}) {
        CatalogCategoriesModel model(library("fixture"), nullptr);
        model.setLanguage(language);
        // Set before reload(), which is where preloading happens.
        model.setLoadAll(loadAll);
        model.reload(false);
        QCOMPARE(walkOf(model), codes);
        QVERIFY(!model.loadFailed());
    }
}

void TestCatalogModels::preloadedAndLazyWalksAgree()
{
    for (const KC::Language language : KC::getAllLanguages()) {
        setLocale(language);
        Counting<CatalogCategoriesModel> preloaded(library("demo"), nullptr);
        preloaded.setLanguage(language);
        preloaded.setLoadAll(true);
        preloaded.reload(false);
        // Has a library copy of its own and leaves load-all off, so its levels are loaded by the
        // walk itself.
        Counting<CatalogCategoriesModel> lazy(library("demo"), nullptr);
        lazy.setLanguage(language);
        lazy.reload(false);

        const QStringList sequence = walkOf(preloaded);
        // Two empty or very short walks would agree as well, so the library has to be large enough
        // for the comparison to mean something.
        QVERIFY(sequence.size() > 100);
        QCOMPARE(walkOf(lazy), sequence);
    }
}

KESTROVA_TEST_MAIN(TestCatalogModels)
#include "tst_catalogmodels.moc"
