/*
 * Checks the two catalogue models of the glossaries: one lists categories with their glossaries,
 * the other sorts glossaries by initial letter. Each test publishes a tree through the library to
 * the glossary holder, reloads a model with or without the filter, and compares its rows as short
 * strings. The models take tree and search result from that holder, so a publish or search must
 * come before the reload that should show it. Levels are made only when their rows are asked for,
 * so the order of some checks matters. Load errors gather in m_errors.
 */
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "models/CatalogGlossariesModel.h"
#include "models/CatalogGlossariesNamesModel.h"
#include "models/TreeViewProxyModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

using KC = KestrovaConstants;
using Role = CatalogModelBase::Role;

// The two models share their tests: a data row carries this value and makeModel() turns it into a
// model.
enum class Catalogue { Glossaries, Names };

// Roots in the tree's own order, which is not that of their names:
//   Scriptures (1): Gita Commentaries (2): Gītā Māhātmya (11); then Bhagavad-gītā (10), Bhakti (14)
//   Philosophy (3): Nyāya (13), Bhakti (14) once more, and "***" (15), of which no normal form is left
// Five distinct glossaries, as the archive reader counts them.
std::shared_ptr<GlossaryCategory> category(int id, const QString &name)
{
    auto item = std::make_shared<GlossaryCategory>();
    item->id = id;
    item->name = name;
    item->nameLC = KestrovaText::normalizeText(KC::English, name);
    return item;
}

std::shared_ptr<Glossary> glossary(int id, const QString &shortName)
{
    auto item = std::make_shared<Glossary>();
    item->id = id;
    // The full name differs from the short one, so a row that showed it would not match the
    // expected lists, which hold short names.
    item->name = shortName + QStringLiteral(" (full)");
    item->shortName = shortName;
    item->shortNameLC = KestrovaText::normalizeText(KC::English, shortName);
    return item;
}

GlossaryTree sampleTree()
{
    GlossaryTree tree;
    auto scriptures = category(1, QStringLiteral("Scriptures"));
    auto commentaries = category(2, QStringLiteral("Gita Commentaries"));
    auto philosophy = category(3, QStringLiteral("Philosophy"));
    tree.addCategory(scriptures);
    tree.addCategory(philosophy);
    scriptures->addCategory(commentaries);
    commentaries->addGlossary(glossary(11, QStringLiteral("Gītā Māhātmya")));
    scriptures->addGlossary(glossary(10, QStringLiteral("Bhagavad-gītā")));
    scriptures->addGlossary(glossary(14, QStringLiteral("Bhakti")));
    philosophy->addGlossary(glossary(13, QStringLiteral("Nyāya")));
    // A second object with the id of the one above, not the same pointer: rows of id 14 are told
    // apart only by the category they name, 1 or 3.
    philosophy->addGlossary(glossary(14, QStringLiteral("Bhakti")));
    philosophy->addGlossary(glossary(15, QStringLiteral("***")));
    // Set by hand, as distinct ids and not as entries: six glossaries are added above, and id 14
    // comes twice, which leaves 5. The tests compare totalCount() with this number.
    tree.glossariesCount = 5;
    return tree;
}

// A catalogue whose items a test can reach and load again, as a view that asks once more would.
template <typename Model>
class Reachable : public Model
{
public:
    using Model::Model;

    std::shared_ptr<TreeModelBase::TreeModelItem> itemOf(const QModelIndex &index) const
    {
        return this->getItem(index);
    }
    void listAgain(const std::shared_ptr<TreeModelBase::TreeModelItem> &item) const { this->loadChilds(item); }
};

using GlossariesModel = Reachable<CatalogGlossariesModel>;
using NamesModel = Reachable<CatalogGlossariesNamesModel>;

// Every model made here is one of the Reachable classes, which itemOf() and listAgain() count on
// when they cast back.
std::unique_ptr<CatalogModelBase> makeModel(Catalogue catalogue)
{
    std::unique_ptr<CatalogModelBase> model;
    if (catalogue == Catalogue::Glossaries)
        model = std::make_unique<GlossariesModel>(nullptr);
    else
        model = std::make_unique<NamesModel>(nullptr);
    // The glossaries are English whatever the tab; the catalogue only needs a language to reload.
    model->setLanguage(KC::English);
    return model;
}

std::shared_ptr<TreeModelBase::TreeModelItem> itemOf(const CatalogModelBase &model, const QModelIndex &index)
{
    if (const auto *glossaries = dynamic_cast<const GlossariesModel *>(&model))
        return glossaries->itemOf(index);
    // A static cast without a check: a model that did not come from makeModel() must not be passed
    // in.
    return static_cast<const NamesModel &>(model).itemOf(index);
}

void listAgain(const CatalogModelBase &model, const std::shared_ptr<TreeModelBase::TreeModelItem> &item)
{
    if (const auto *glossaries = dynamic_cast<const GlossariesModel *>(&model))
        glossaries->listAgain(item);
    else
        static_cast<const NamesModel &>(model).listAgain(item);
}

// Walks down one level per entry: {0, 1} is the second child of the first root. An empty path
// gives the invalid index, which stands for the root itself. A row that does not exist also gives
// an invalid index, and the next step would then start from the root again.
QModelIndex at(const QAbstractItemModel &model, const QList<int> &rows)
{
    QModelIndex index;
    for (int row : rows)
        index = model.index(row, 0, index);
    return index;
}

// A row as "type id display bookId", with "-" for a bookId the row does not answer.
QString describe(const QAbstractItemModel &model, const QModelIndex &index)
{
    const QVariant bookId = model.data(index, Role::BookId);
    // Example: "7 10 Bhagavad-gītā 1" is a row of type 7, id 10, its name, and category 1 as the
    // bookId. A letter's id is the character itself, so its row reads "1 B B -".
    return QStringList{model.data(index, Role::Type).toString(), model.data(index, Role::Id).toString(),
                       model.data(index, Role::Display).toString(),
                       bookId.isValid() ? bookId.toString() : QStringLiteral("-")}
        .join(QLatin1Char(' '));
}

QStringList rowsUnder(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row)
        rows << describe(model, model.index(row, 0, parent));
    return rows;
}

// Counts the rows of all levels and makes each level on the way down. The sample tree gives 9 in
// the category catalogue: 2 roots, 3 and 3 rows below them and 1 in the sub-category.
int countAll(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    int rows = 0;
    for (int row = 0; row < model.rowCount(parent); ++row)
        rows += 1 + countAll(model, model.index(row, 0, parent));
    return rows;
}

const QString g_errorPrefix = QStringLiteral("Ошибка при загрузке каталога: ");

} // namespace

// Lets QTest store the enum in a data column. The macro has to stand at global scope, so it comes
// after the unnamed namespace.
Q_DECLARE_METATYPE(Catalogue)

class TestGlossaryCatalogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void contractHoldsInBothModes_data();
    void contractHoldsInBothModes();
    void levelsCountsAndRoles_data();
    void levelsCountsAndRoles();
    void rowsAnswerNoMoreThanTheirRoles();
    void glossaryRowHasNoLevelBelow_data();
    void glossaryRowHasNoLevelBelow();
    void searchModeListsTheFoundRows_data();
    void searchModeListsTheFoundRows();
    void missingSearchResultIsReported_data();
    void missingSearchResultIsReported();
    void otherTreesReplaceTheRows_data();
    void otherTreesReplaceTheRows();

private:
    // Writes the tree into the library and has the holder read it afresh, as after an update.
    void publish(const GlossaryTree &tree);

    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    QStringList m_errors;
};

void TestGlossaryCatalogs::initTestCase()
{
    m_library = std::make_unique<ThreadLibrary>();
}

void TestGlossaryCatalogs::init()
{
    m_errors.clear();
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
    m_glossaries = std::make_unique<GlossaryTreeMngr>(nullptr);
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    // The library outlives a single test, so whatever tree the last one left there is overwritten
    // with the sample. publish() uses the holder, which must therefore exist by now.
    publish(sampleTree());
}

void TestGlossaryCatalogs::cleanup()
{
    // Unregistered before it is destroyed, so ApplicationServices is at no time left with a
    // pointer to a dead holder.
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    ApplicationServices::setErrorReceiver({});
}

void TestGlossaryCatalogs::cleanupTestCase()
{
    m_library.reset();
}

void TestGlossaryCatalogs::publish(const GlossaryTree &tree)
{
    // The library is written first, because the holder reads it again when told of the change.
    KestrovaDB::getThreadDB()->setGlossaryTree(tree);
    m_glossaries->handleGlossaryTreeChanged();
}

void TestGlossaryCatalogs::contractHoldsInBothModes_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<bool>("searchMode"); // the mode shown first

    const std::pair<const char *, Catalogue> catalogues[] = {{"glossaries", Catalogue::Glossaries},
                                                             {"names", Catalogue::Names}};
    for (const auto &[name, catalogue] : catalogues) {
        QTest::addRow("%s", name) << catalogue << false;
        QTest::addRow("%s, filtered", name) << catalogue << true;
    }
}

// The testers watch every level being made, through the proxy as the tree view shows it, and a reload into
// the other mode and back.
void TestGlossaryCatalogs::contractHoldsInBothModes()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(bool, searchMode);

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
    // Both testers are attached while the models are still empty, so they see every later insert
    // and reset. In QtTest mode a broken rule of the model interface counts as a test failure.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    TreeViewProxyModel proxy;
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(model.get());
    // Each data row loads both modes, so a search result must be there before the first reload,
    // whichever mode comes first.
    m_glossaries->search(u"gita"_qs);
    model->reload(searchMode);
    QVERIFY(model->rowCount() > 0);
    QCOMPARE(model->totalCount(), 5);

    proxy.expandAll();
    // Once expanded, the proxy is one flat list: its top-level rows equal all rows of the source
    // tree, parents and children together.
    QCOMPARE(proxy.rowCount(), countAll(*model));
    proxy.checkAll();
    QCOMPARE(proxy.data(proxy.index(proxy.rowCount() - 1, 0), TreeViewProxyModel::CheckStateRole).toInt(),
             int(Qt::Checked));

    model->reload(!searchMode);
    QVERIFY(model->rowCount() > 0);
    // A reload drops what was expanded: only the source's top-level rows are left in the flat
    // list.
    QCOMPARE(proxy.rowCount(), model->rowCount());
    model->reload(searchMode);
    QCOMPARE(model->searchMode(), searchMode);
    QVERIFY(!model->loadFailed());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

void TestGlossaryCatalogs::levelsCountsAndRoles_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QList<int>>("path"); // rows from the root down to the parent
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("categories: roots in the tree's order")
        << Catalogue::Glossaries << QList<int>{} << QStringList{"2 1 Scriptures -", "2 3 Philosophy -"};
    QTest::newRow("categories: sub-categories before glossaries")
        << Catalogue::Glossaries << QList<int>{0}
        << QStringList{"2 2 Gita Commentaries -", u"7 10 Bhagavad-gītā 1"_qs, "7 14 Bhakti 1"};
    QTest::newRow("categories: a sub-category's glossary")
        << Catalogue::Glossaries << QList<int>{0, 0} << QStringList{u"7 11 Gītā Māhātmya 2"_qs};
    // The same glossary under another category names that category; one without a normal form is listed too.
    QTest::newRow("categories: glossaries of the second root")
        << Catalogue::Glossaries << QList<int>{1} << QStringList{u"7 13 Nyāya 3"_qs, "7 14 Bhakti 3", "7 15 *** 3"};
    QTest::newRow("categories: a glossary has no children")
        << Catalogue::Glossaries << QList<int>{0, 1} << QStringList{};
    // The letter follows the short name, whatever the category: Bhagavad-gītā and both entries of
    // Bhakti share B, Gītā Māhātmya gives G and Nyāya N.
    QTest::newRow("names: letters ascending, none for a name without a normal form")
        << Catalogue::Names << QList<int>{} << QStringList{"1 B B -", "1 G G -", "1 N N -"};
    // As the tree lists a letter: depth first from its last root.
    QTest::newRow("names: a letter's glossaries from every category")
        << Catalogue::Names << QList<int>{0}
        << QStringList{"7 14 Bhakti 3", u"7 10 Bhagavad-gītā 1"_qs, "7 14 Bhakti 1"};
    QTest::newRow("names: a glossary of a sub-category")
        << Catalogue::Names << QList<int>{1} << QStringList{u"7 11 Gītā Māhātmya 2"_qs};
    QTest::newRow("names: a glossary has no children") << Catalogue::Names << QList<int>{2, 0} << QStringList{};
}

// A level is counted before it is made, and the count agrees with the rows made; each row answers its roles.
void TestGlossaryCatalogs::levelsCountsAndRoles()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QList<int>, path);
    QFETCH(QStringList, rows);

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
    QSignalSpy total(model.get(), &CatalogModelBase::totalCountChanged);
    model->reload(false);
    // Distinct glossaries and not rows: in the names catalogue 14 is listed twice and 15 under no
    // letter, so the five rows below the letters match this 5 only by chance.
    QCOMPARE(model->totalCount(), 5);
    QCOMPARE(total.size(), 1);

    const QModelIndex parent = at(*model, path);
    // Catches a path that leads nowhere, since the rows of the root would then be compared
    // instead.
    QCOMPARE(parent.isValid(), !path.isEmpty());
    QCOMPARE(model->rowCount(parent), rows.size());
    if (parent.isValid()) {
        // Must stay between rowCount() and rowsUnder(): the count has been given and still no
        // child item exists, while asking for the rows below makes them.
        QVERIFY(itemOf(*model, parent)->childs.empty());
        QCOMPARE(model->hasChildren(parent), !rows.isEmpty());
    }
    QCOMPARE(rowsUnder(*model, parent), rows);

    for (int row = 0; row < rows.size(); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const int type = model->data(index, Role::Type).toInt();
        QCOMPARE(model->data(index, Role::IsBook), QVariant(false));
        QCOMPARE(model->data(index, Qt::DisplayRole), model->data(index, Role::Display));
        QCOMPARE(model->data(index, Role::GetIndex).value<QModelIndex>(), index);
        // The type of the id goes by the kind of row, a character for a letter and an integer for
        // categories and glossaries, so a caller has to look at the row's type before reading it.
        QCOMPARE(model->data(index, Role::Id).metaType(),
                 type == KC::Letter ? QMetaType::fromType<QChar>() : QMetaType::fromType<int>());
        if (type == KC::Letter)
            QCOMPARE(model->data(index, Role::Display).metaType(), QMetaType::fromType<QChar>());
        QCOMPARE(int(model->flags(index)), int(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
        QCOMPARE(model->parent(index), parent);
    }
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

void TestGlossaryCatalogs::rowsAnswerNoMoreThanTheirRoles()
{
    for (const Catalogue catalogue : {Catalogue::Glossaries, Catalogue::Names}) {
        const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
        model->reload(false);
        QCOMPARE(model->data(QModelIndex(), Role::IsBook), QVariant(false));
        QCOMPARE(model->data(QModelIndex(), Role::GetIndex).value<QModelIndex>(), QModelIndex());
        for (const int role : {int(Role::Type), int(Role::Id), int(Role::Display), int(Role::BookId)})
            QCOMPARE(model->data(QModelIndex(), role), QVariant());
        QCOMPARE(int(model->flags(QModelIndex())), int(Qt::NoItemFlags));
        QCOMPARE(model->roleNames().size(), 6);
        QCOMPARE(model->data(model->index(0, 0), Qt::ToolTipRole), QVariant());
    }

    // A glossary row outlives the tree it was read from when a new tree comes: it still shows its name, but
    // no longer claims a category that is gone.
    NamesModel names(nullptr);
    names.setLanguage(KC::English);
    names.reload(false);
    const QModelIndex glossary = names.index(0, 0, names.index(1, 0));
    QCOMPARE(describe(names, glossary), u"7 11 Gītā Māhātmya 2"_qs);
    // There is no reload after this, so the model keeps its old rows. Only the category can no
    // longer be named, and the bookId turns from 2 into "-".
    publish(GlossaryTree());
    QCOMPARE(describe(names, glossary), u"7 11 Gītā Māhātmya -"_qs);
}

void TestGlossaryCatalogs::glossaryRowHasNoLevelBelow_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QList<int>>("path");

    QTest::newRow("glossaries") << Catalogue::Glossaries << QList<int>{1, 0};
    QTest::newRow("names") << Catalogue::Names << QList<int>{2, 0};
}

// The view never asks, since a glossary counts no children; asked all the same, the level is refused, shown
// once and left unloaded.
void TestGlossaryCatalogs::glossaryRowHasNoLevelBelow()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QList<int>, path);

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
    model->reload(false);
    const QModelIndex index = at(*model, path);
    // Makes sure the path ends at a glossary; both data rows lead to Nyāya, once through
    // Philosophy and once through the letter N.
    QCOMPARE(model->data(index, Role::Type).toInt(), int(KC::Glossary));
    QVERIFY(!model->hasChildren(index));
    // Nothing has been reported so far, so the one error below can only come from listAgain().
    QVERIFY(m_errors.isEmpty());

    const auto item = itemOf(*model, index);
    listAgain(*model, item);
    QVERIFY(!item->childsLoaded());
    QCOMPARE(m_errors, QStringList{g_errorPrefix + u"Invalid type"_qs});
    QVERIFY(model->loadFailed());
}

void TestGlossaryCatalogs::searchModeListsTheFoundRows_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");

    // "gita" finds a category and two glossaries, "philosophy" only a category.
    QTest::newRow("glossaries: categories, then glossaries")
        << Catalogue::Glossaries << "Gita"
        << QStringList{"2 2 Gita Commentaries -", u"7 10 Bhagavad-gītā 1"_qs, u"7 11 Gītā Māhātmya 2"_qs};
    QTest::newRow("names: the glossaries only")
        << Catalogue::Names << "Gita" << QStringList{u"7 10 Bhagavad-gītā 1"_qs, u"7 11 Gītā Māhātmya 2"_qs};
    QTest::newRow("glossaries: a found category alone") << Catalogue::Glossaries << "philosophy"
                                                        << QStringList{"2 3 Philosophy -"};
    QTest::newRow("names: nothing for a found category") << Catalogue::Names << "philosophy" << QStringList{};
    // The filtered list has no letters, so the glossary stands at the top level once for each
    // category, told apart by the last field.
    QTest::newRow("names: one glossary under two categories")
        << Catalogue::Names << "bhakti" << QStringList{"7 14 Bhakti 1", "7 14 Bhakti 3"};
    // A search without a match still leaves a result, an empty one, and raises no error; a missing
    // result is another case, tested further down.
    QTest::newRow("glossaries: nothing found") << Catalogue::Glossaries << "nothing such" << QStringList{};
}

void TestGlossaryCatalogs::searchModeListsTheFoundRows()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->reload(false);
    const QStringList normalRoots = rowsUnder(*model);

    m_glossaries->search(filter);
    model->reload(true);
    QCOMPARE(rowsUnder(*model), rows);
    // The title still counts the whole library.
    QCOMPARE(model->totalCount(), 5);
    // A found category keeps its children.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // Category 2 has one glossary below it and category 3 has three, whether or not those
        // match the filter themselves.
        if (model->data(index, Role::Type).toInt() == KC::Category)
            QVERIFY(model->rowCount(index) > 0);
    }

    // The holder still has its search result; the mode alone decides that the whole tree is listed
    // again.
    model->reload(false);
    QVERIFY(!model->searchMode());
    QCOMPARE(rowsUnder(*model), normalRoots);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

void TestGlossaryCatalogs::missingSearchResultIsReported_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QString>("error");

    // Each model reports a code of its own, so the message tells which of the two lacked the
    // result.
    QTest::newRow("glossaries") << Catalogue::Glossaries << "ERROR 0x55781465";
    QTest::newRow("names") << Catalogue::Names << "ERROR 0x55611465";
}

// A filter reload after the holder dropped its result (a new tree, a reset) shows an error and an empty root;
// the next search fills it again.
void TestGlossaryCatalogs::missingSearchResultIsReported()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QString, error);

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
    model->reload(false);
    QVERIFY(model->rowCount() > 0);
    m_glossaries->search(u"gita"_qs);
    // Searching first and dropping the result afterwards puts the holder in the state after a
    // reset, not in one where no search was ever made.
    m_glossaries->resetSearch();

    model->reload(true);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(m_errors, QStringList{g_errorPrefix + error});
    QVERIFY(model->loadFailed());
    // The count does not depend on the filter result, so it survives the failed load.
    QCOMPARE(model->totalCount(), 5);

    m_glossaries->search(u"gita"_qs);
    model->reload(true);
    // Two glossaries match "gita" in both catalogues; the category that matches too is a row only
    // where categories are listed, which makes 3 there.
    QCOMPARE(model->rowCount(), 2 + (catalogue == Catalogue::Glossaries ? 1 : 0));
    QVERIFY(!model->loadFailed());
    // Still the one error from before: the successful reload clears loadFailed() and reports
    // nothing.
    QCOMPARE(m_errors.size(), 1);
}

void TestGlossaryCatalogs::otherTreesReplaceTheRows_data()
{
    QTest::addColumn<Catalogue>("catalogue");
    QTest::addColumn<QStringList>("rowsOfOneCategory"); // a tree of one empty category

    QTest::newRow("glossaries") << Catalogue::Glossaries << QStringList{"2 7 Lexicons -"};
    QTest::newRow("names") << Catalogue::Names << QStringList{};
}

// A reload reads the tree the holder has now: an empty tree leaves no rows and a count of none, told to the
// title; a category without glossaries is listed only where categories are.
void TestGlossaryCatalogs::otherTreesReplaceTheRows()
{
    QFETCH(Catalogue, catalogue);
    QFETCH(QStringList, rowsOfOneCategory);

    const std::unique_ptr<CatalogModelBase> model = makeModel(catalogue);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy total(model.get(), &CatalogModelBase::totalCountChanged);
    publish(GlossaryTree());
    model->reload(false);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->totalCount(), 0);
    // The count is announced even for an empty tree, so a title that listens is set from the first
    // load on.
    QCOMPARE(total.size(), 1);

    publish(sampleTree());
    model->reload(false);
    QCOMPARE(model->rowCount(), catalogue == Catalogue::Glossaries ? 2 : 3);
    QCOMPARE(model->totalCount(), 5);

    GlossaryTree oneCategory;
    oneCategory.addCategory(category(7, QStringLiteral("Lexicons")));
    publish(oneCategory);
    model->reload(false);
    QCOMPARE(rowsUnder(*model), rowsOfOneCategory);
    QCOMPARE(model->totalCount(), 0);
    if (model->rowCount() > 0)
        QVERIFY(!model->hasChildren(model->index(0, 0)));
    // One signal for each of the three reloads, with counts of 0, 5 and 0.
    QCOMPARE(total.size(), 3);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
}

KESTROVA_TEST_MAIN(TestGlossaryCatalogs)

#include "tst_glossarycatalogs.moc"
