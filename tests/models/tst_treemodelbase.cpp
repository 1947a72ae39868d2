/*
 * Checks how TreeModelBase loads, reports and edits its levels, through a small model whose rows
 * come from a table. The base class calls the model's load hooks when a question needs a level,
 * the hooks fill the items, and the counters they raise show a test which question caused a load.
 * Tests that count loads, or need a level to stay unmade, run without QAbstractItemModelTester,
 * because its walk would make the levels first. Refused edits are recognised by the critical
 * messages that MessageLog catches.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "models/TreeModelBase.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <map>
#include <optional>

using kestrova::test::MessageLog;

namespace {

// Items named after their path ("1", "1.2", ...); each level has the number of rows its table says, and
// the model counts its own loads.
class NumberedTree : public TreeModelBase
{
public:
    struct Item : TreeModelItem
    {
        QString name;
    };

    NumberedTree()
        : TreeModelBase(nullptr, nullptr)
    {
    }
    using TreeModelBase::loadRootItems;

    // The cast yields null when getItem gives no Item for the index, and the answer is then an
    // empty QVariant.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto item = std::dynamic_pointer_cast<Item>(getItem(index));
        return item && role == Qt::DisplayRole ? QVariant(item->name) : QVariant();
    }

    // The parent is left unset here; loadChilds links the children it makes, while the tests hand
    // unlinked items to insertItem.
    static std::shared_ptr<Item> make(const QString &name)
    {
        auto item = std::make_shared<Item>();
        item->name = name;
        return item;
    }
    std::shared_ptr<TreeModelItem> itemOf(const QModelIndex &index) const { return getItem(index); }

    // A name without an entry counts as 0 rows, which ends the tree: "1.1" has one child, and
    // "1.1.1" is not in the table. Tests change the root's number between loads.
    std::map<QString, int> rows{{"", 3}, {"1", 2}, {"1.1", 1}, {"2", 0}, {"3", 2}};
    // Mutable because the load hooks that raise the counters are const.
    mutable int counts = 0;
    mutable int lists = 0;

protected:
    // Declaring this overload hides the base's loadRootItems() that the tests call, so the
    // using-declaration above makes it reachable again.
    void loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override
    {
        for (int i = 1; i <= rows[QString()]; ++i)
            items.push_back(make(QString::number(i)));
    }
    // Gives the number of rows without making the items, so asking for a count leaves childs
    // empty. The loaded mark is what keeps a second rowCount from coming here again.
    void loadChildCount(const std::shared_ptr<TreeModelItem> &item) const override
    {
        ++counts;
        item->childCount = childRows(item);
        item->setChildCountLoaded();
    }
    // Makes one level and no deeper. The level is marked as loaded even when it has no rows, so
    // "made but empty" differs from "never made".
    void loadChilds(const std::shared_ptr<TreeModelItem> &item) const override
    {
        ++lists;
        const QString name = std::static_pointer_cast<Item>(item)->name;
        for (int i = 1; i <= childRows(item); ++i) {
            auto child = make(name + '.' + QString::number(i));
            child->parent = item;
            item->childs.push_back(child);
        }
        item->setChildsLoaded();
    }

private:
    int childRows(const std::shared_ptr<TreeModelItem> &item) const
    {
        const auto found = rows.find(std::static_pointer_cast<Item>(item)->name);
        return found == rows.end() ? 0 : found->second;
    }
};

// Lists the names in the order forEach visits them, so a comparison checks the order as well as
// the content.
QStringList names(NumberedTree &model)
{
    QStringList list;
    model.forEach([&list](const TreeModelBase::ItemInfo &info) {
        list << std::static_pointer_cast<NumberedTree::Item>(info.item)->name;
    });
    return list;
}

} // namespace

class TestTreeModelBase : public QObject
{
    Q_OBJECT

private slots:
    void levelsAreMadeWhenFirstAsked();
    void reloadRemovesThenInserts();
    void insertItemKeepsLoadedLevelsInStep_data();
    void insertItemKeepsLoadedLevelsInStep();
    void removeItemAndRemoveIf();
    void traversalsAreBreadthFirstOverLoadedItems();
};

void TestTreeModelBase::levelsAreMadeWhenFirstAsked()
{
    NumberedTree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.loadRootItems();

    // A second model without a tester, as the tester's own questions would raise the counters
    // checked below.
    NumberedTree lazy;
    lazy.loadRootItems();
    const QModelIndex first = lazy.index(0, 0);
    QCOMPARE(lazy.rowCount(first), 2);
    QCOMPARE(lazy.rowCount(first), 2);
    QCOMPARE(lazy.counts, 1);
    QCOMPARE(lazy.lists, 0);
    QVERIFY(lazy.itemOf(first)->childs.empty());
    // Asking for an index in the level is what makes it, hence one list load from here on.
    QCOMPARE(lazy.data(lazy.index(1, 0, first), Qt::DisplayRole).toString(), u"1.2"_qs);
    QCOMPARE(lazy.lists, 1);
    QVERIFY(!lazy.hasChildren(lazy.index(1, 0)));
    QVERIFY(lazy.hasChildren());
    // The inner calls go from "1" to "1.1" to "1.1.1", whose parent must be "1.1" again.
    QCOMPARE(lazy.parent(lazy.index(0, 0, lazy.index(0, 0, first))), lazy.index(0, 0, first));
    QVERIFY(!lazy.index(-1, 0).isValid());
    QVERIFY(!lazy.index(3, 0).isValid());
}

void TestTreeModelBase::reloadRemovesThenInserts()
{
    NumberedTree model;
    model.rows[QString()] = 5;
    model.loadRootItems();
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The table changes from 5 to 0 rows, so the reload has rows 0 to 4 to remove and nothing to
    // insert, and an empty insertion must not be signalled.
    model.rows[QString()] = 0;
    model.loadRootItems();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    QCOMPARE(removed.first().at(2).toInt(), 4);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(model.rowCount(), 0);
    // Clearing an empty model must stay silent: neither another removal nor a reset.
    model.clear();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(reset.size(), 0);
}

void TestTreeModelBase::insertItemKeepsLoadedLevelsInStep_data()
{
    QTest::addColumn<bool>("expandFirst");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("inserted");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("children");

    // With two children listed, rows 0 to 2 are valid places and 3 is refused. A level that was
    // never made refuses even row 0, with a different error.
    QTest::newRow("level never made") << false << 0 << false << "TreeModelBase::insertItem: Error 2" << QStringList();
    QTest::newRow("first") << true << 0 << true << QString() << QStringList{"new", "1.1", "1.2"};
    QTest::newRow("appended") << true << 2 << true << QString() << QStringList{"1.1", "1.2", "new"};
    QTest::newRow("past the end") << true << 3 << false << "TreeModelBase::insertItem: Error 3"
                                  << QStringList{"1.1", "1.2"};
}

void TestTreeModelBase::insertItemKeepsLoadedLevelsInStep()
{
    QFETCH(bool, expandFirst);
    QFETCH(int, row);
    QFETCH(bool, inserted);
    QFETCH(QString, error);
    QFETCH(QStringList, children);

    NumberedTree model;
    model.loadRootItems();
    QPersistentModelIndex first = model.index(0, 0);
    // The tester walks every level, so it watches only where the level is made anyway.
    std::optional<QAbstractItemModelTester> tester;
    if (expandFirst) {
        tester.emplace(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.index(0, 0, first).isValid());
    }
    QSignalSpy signal(&model, &QAbstractItemModel::rowsInserted);
    MessageLog log;
    QCOMPARE(model.insertItem(first, size_t(row), NumberedTree::make("new")), inserted);
    QCOMPARE(signal.size(), inserted ? 1 : 0);
    if (!error.isEmpty())
        QCOMPARE(log.count(QtCriticalMsg, error), 1);
    // Read from the items themselves, since asking the model for rows could load the level that
    // one case needs unmade.
    QStringList listed;
    for (const auto &child : model.itemOf(first)->childs)
        listed << std::static_pointer_cast<NumberedTree::Item>(child)->name;
    QCOMPARE(listed, children);
    // Skipped for the unmade level: its count would come from the table as 2 while no child is
    // listed.
    if (expandFirst)
        QCOMPARE(model.rowCount(first), int(children.size()));

    QVERIFY(model.insertItem(QModelIndex(), 3, NumberedTree::make("4")));
    QCOMPARE(model.rowCount(), 4);
}

void TestTreeModelBase::removeItemAndRemoveIf()
{
    NumberedTree model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.loadRootItems();
    const QPersistentModelIndex first = model.index(0, 0);
    QVERIFY(model.removeItem(model.index(1, 0, first)));
    QCOMPARE(model.rowCount(first), 1);
    QVERIFY(model.removeItem(model.index(2, 0)));
    QCOMPARE(model.rowCount(), 2);

    MessageLog log;
    QVERIFY(!model.removeItem(QModelIndex()));
    QCOMPARE(log.count(QtCriticalMsg, "TreeModelBase::removeItem: Error 1"), 1);

    // Each root row goes with its own signal, always for row 0 as the next slides up.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Matches the roots "1" and "2". The remaining child "1.1" goes along with "1" and adds no
    // signal, hence two signals in all.
    model.removeIf([](const TreeModelBase::ItemInfo &info) { return !info.parent.isValid(); });
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(removed.size(), 2);
    for (const QList<QVariant> &signal : removed)
        QCOMPARE(signal.at(1).toInt(), 0);
}

void TestTreeModelBase::traversalsAreBreadthFirstOverLoadedItems()
{
    NumberedTree model;
    model.loadRootItems();
    QVERIFY(model.index(0, 0, model.index(0, 0)).isValid()); // "1" made, "1.1" only listed
    QVERIFY(model.index(0, 0, model.index(2, 0)).isValid()); // "3" made
    // The traversal must not load anything: "1.1" has a row in the table, but its level was not
    // made, so "1.1.1" is missing from the names.
    const int lists = model.lists;
    QCOMPARE(names(model), (QStringList{"1", "2", "3", "1.1", "1.2", "3.1", "3.2"}));
    QCOMPARE(model.lists, lists);

    // A match among the roots is found before the first root's matching child.
    const auto found = model.findItem([](const TreeModelBase::ItemInfo &info) {
        const QString name = std::static_pointer_cast<NumberedTree::Item>(info.item)->name;
        return name == u"1.1"_qs || name == u"3"_qs;
    });
    QVERIFY(found);
    QCOMPARE(std::static_pointer_cast<NumberedTree::Item>(found->item)->name, u"3"_qs);
    QVERIFY(!model.findItem([](const TreeModelBase::ItemInfo &) { return false; }));

    // Takes "1.1" and "3.1" from two different parents; "1" stays, as its name has no dot.
    model.removeIf([](const TreeModelBase::ItemInfo &info) {
        return std::static_pointer_cast<NumberedTree::Item>(info.item)->name.endsWith(u".1"_qs);
    });
    QCOMPARE(names(model), (QStringList{"1", "2", "3", "1.2", "3.2"}));
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
KESTROVA_TEST_MAIN(TestTreeModelBase)
#include "tst_treemodelbase.moc"
