/*
 * Checks the proxy that lists a source tree as flat rows and keeps expansion and ticks for them.
 * Trees are written as short strings, parsed into Nodes and turned either into a
 * QStandardItemModel, which can be edited, or into a LazyTree, which counts what it was asked. A
 * test plays scripted steps on the proxy or changes the source, reads the rows and ticks back as
 * text, and compares them and the recorded signals with expected strings. Logs and spies are
 * mostly created after the setup steps, so that they hold just the signals of the step under test.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "models/TreeViewProxyModel.h"

#include <QAbstractItemModelTester>
#include <QCursor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>

#include <functional>
#include <memory>
#include <vector>

using kestrova::test::MessageLog;

namespace {

using Proxy = TreeViewProxyModel;

// A tree written as "A(A1(A1a A1b) A2) !B(B1) C": a name per row, its children in brackets after it, and
// "!" before a row that has no tick box. Names are unique, so tests reach rows by name.
struct Node
{
    QString name;
    bool checkable = true;
    Node *parent = nullptr;
    // Owns the children, while parent is a plain back pointer. Since the vector holds pointers,
    // its growth does not move the nodes, and the addresses that LazyTree puts into its indexes
    // stay good until the tree is replaced.
    std::vector<std::unique_ptr<Node>> children;
};

// Reads one level and returns at its closing bracket or at the end of the text. The position is
// shared by reference, so the caller goes on where the nested call stopped. In "A(A1 A2) B" the
// bracket after A starts a nested call that reads A1 and A2, and its return lets the outer call
// read B as a sibling of A.
void parseChildren(Node &parent, const QString &text, qsizetype &at)
{
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c == u' ') {
            ++at;
        } else if (c == u'(') {
            ++at;
            // The bracket belongs to the node read last, so a name must come before it; back()
            // needs a non-empty vector.
            parseChildren(*parent.children.back(), text, at);
        } else if (c == u')') {
            ++at;
            return;
        } else {
            auto node = std::make_unique<Node>();
            node->parent = &parent;
            // The mark is stepped over before the name begins, so "!B" is found and shown as "B".
            if (c == u'!') {
                node->checkable = false;
                ++at;
            }
            const qsizetype begin = at;
            while (at < text.size() && !QStringLiteral(" ()").contains(text.at(at)))
                ++at;
            node->name = text.mid(begin, at - begin);
            parent.children.push_back(std::move(node));
        }
    }
}

// The root returned is a nameless holder for the top-level rows. It has no parent, which is how
// LazyTree knows where to stop going up.
std::unique_ptr<Node> parseTree(const QString &text)
{
    auto root = std::make_unique<Node>();
    qsizetype at = 0;
    parseChildren(*root, text, at);
    return root;
}

// Builds the item with its whole subtree. appendRow passes each child to its parent, so the caller
// just has to hand the returned item to a model. The checkable setting becomes the
// ItemIsUserCheckable flag, the same one LazyTree::flags sets.
QStandardItem *standardItem(const Node &node)
{
    auto *item = new QStandardItem(node.name);
    item->setCheckable(node.checkable);
    for (const auto &child : node.children)
        item->appendRow(standardItem(*child));
    return item;
}

// Each top-level item is complete before it is appended, so a proxy already attached hears one
// insertion per top-level row and none for the rows beneath.
void fill(QStandardItemModel &model, const QString &text)
{
    const std::unique_ptr<Node> root = parseTree(text);
    for (const auto &child : root->children)
        model.appendRow(standardItem(*child));
}

// Answers null when no item has the name, and the first match otherwise, so a test should use
// names that occur once.
QStandardItem *itemNamed(QStandardItemModel &model, const QString &name)
{
    return name.isEmpty() ? model.invisibleRootItem()
                          : model.findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

// A source that makes a level only when asked for an index in it, as the library's tree models do, and
// keeps count of what it was asked, per parent name ("" for the root).
class LazyTree : public QAbstractItemModel
{
public:
    explicit LazyTree(const QString &text)
        : m_root(parseTree(text))
    {
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        const Node *node = nodeOf(parent);
        // Counted before the range check, so a request for a row that does not exist shows up too.
        ++made[node->name];
        // The test for negative rows comes first, as the conversion to size_t would turn -1 into a
        // huge number.
        if (row < 0 || column != 0 || size_t(row) >= node->children.size())
            return {};
        return createIndex(row, column, node->children[row].get());
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // By Qt's convention only column 0 has children.
        if (parent.column() > 0)
            return 0;
        const Node *node = nodeOf(parent);
        ++counted[node->name];
        return int(node->children.size());
    }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return index.isValid() && role == Qt::DisplayRole ? QVariant(nodeOf(index)->name) : QVariant();
    }
    // The base class gives no flags for an invalid index, and the tick box flag is added for valid
    // ones alone.
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = QAbstractItemModel::flags(index);
        if (index.isValid() && nodeOf(index)->checkable)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    // The index of a named row, made without counting.
    QModelIndex indexOf(const QString &name) const { return indexOf(find(*m_root, name)); }
    // Announces a change of the display role for the siblings first to last without changing
    // anything. Both rows must exist under the parent. The indexes come from indexOf, so the
    // announcement itself does not disturb the counters.
    void touch(const QString &parentName, int first, int last)
    {
        const Node *parent = parentName.isEmpty() ? m_root.get() : find(*m_root, parentName);
        emit dataChanged(indexOf(parent->children[first].get()), indexOf(parent->children[last].get()),
                         {Qt::DisplayRole});
    }
    // Replacing the root frees the old nodes, to which earlier indexes point. The swap is
    // therefore enclosed in a model reset, which tells listeners to drop those indexes.
    void reset(const QString &text)
    {
        beginResetModel();
        m_root = parseTree(text);
        endResetModel();
    }

    // Sorted by name, which lets tests compare keys() with a fixed list. Mutable because index and
    // rowCount are const.
    mutable QMap<QString, int> made;
    mutable QMap<QString, int> counted;

private:
    // An invalid index stands for the root, as in any Qt item model.
    const Node *nodeOf(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<const Node *>(index.internalPointer()) : m_root.get();
    }
    // Finds the row by searching the siblings, as a node does not store its place. The root, and
    // null from a failed search, give an invalid index; this is what makes the parent of a
    // top-level row invalid.
    QModelIndex indexOf(const Node *node) const
    {
        if (!node || node == m_root.get())
            return {};
        const auto &siblings = node->parent->children;
        for (size_t row = 0; row < siblings.size(); ++row) {
            if (siblings[row].get() == node)
                return createIndex(int(row), 0, const_cast<Node *>(node));
        }
        return {};
    }
    // Searches depth first, starting with the node itself, and answers null when the name does not
    // occur.
    static const Node *find(const Node &node, const QString &name)
    {
        if (node.name == name)
            return &node;
        for (const auto &child : node.children) {
            if (const Node *found = find(*child, name))
                return found;
        }
        return nullptr;
    }

    std::unique_ptr<Node> m_root;
};

QString nameAt(const QModelIndex &index)
{
    return index.data(Qt::DisplayRole).toString();
}

// Searches just the listed rows, so a row hidden under a collapsed parent is not found. The
// invalid index given then also serves tests that need "no row".
QModelIndex rowNamed(const Proxy &proxy, const QString &name)
{
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        if (nameAt(index) == name)
            return index;
    }
    return {};
}

// The listed rows in the notation the trees are written in, so a fully expanded proxy reads like its tree.
QString shown(const Proxy &proxy)
{
    // Builds the text from the depths alone. Going down the list, depth rises by one level at a
    // time, so one opening bracket is enough, but it can fall by several: depths 0, 1, 2, 0 for A,
    // A1, A1a, B give "A(A1(A1a)) B". A collapsed row gets no brackets, so it reads like a row
    // without children.
    QString text;
    int depth = 0;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        const int rowDepth = index.data(Proxy::DepthRole).toInt();
        if (row > 0 && rowDepth > depth)
            text += u'(';
        else if (rowDepth < depth)
            text += QString(depth - rowDepth, u')') + u' ';
        else if (row > 0)
            text += u' ';
        text += nameAt(index);
        depth = rowDepth;
    }
    // Closes the levels still open after the last row.
    return text + QString(depth, u')');
}

// The listed rows that are not Unchecked, as "name=state".
QString ticks(const Proxy &proxy)
{
    QStringList list;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        // Unchecked is 0 and fails the condition; what remains is 1 for PartiallyChecked and 2 for
        // Checked.
        if (const int state = index.data(Proxy::CheckStateRole).toInt())
            list.append(QStringLiteral("%1=%2").arg(nameAt(index)).arg(state));
    }
    return list.join(u' ');
}

// Plays a script on the proxy: "+A" expands row A, "-A" collapses it, "A=2" sets its tick, "*+" expands
// all and "*-" collapses all. Answers the first step it could not play.
QString play(Proxy &proxy, const QString &script)
{
    const QStringList steps = script.split(u' ', Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        if (step == QLatin1String("*+")) {
            proxy.expandAll();
            continue;
        }
        if (step == QLatin1String("*-")) {
            proxy.collapseAll();
            continue;
        }
        // A step with "=" is a tick, "A1=2" giving the name A1 and the state 2. Otherwise the
        // first character is the action and the rest the name.
        const bool tick = step.contains(u'=');
        const QString name = tick ? step.section(u'=', 0, 0) : step.mid(1);
        // Looked up anew for each step, because the steps before may have moved the row or listed
        // it for the first time. "+A +A1" works because A1 is searched for after A was expanded.
        const QModelIndex index = rowNamed(proxy, name);
        if (!index.isValid())
            return QStringLiteral("no row %1 for step %2").arg(name, step);
        // A refused tick or an expansion without effect is not reported as a failure; a step fails
        // here only when its row is not listed. Tests see the effect in the rows, ticks and
        // signals.
        if (tick)
            proxy.setCheckState(index, Qt::CheckState(step.section(u'=', 1).toInt()));
        else if (step.startsWith(u'+'))
            proxy.expand(index);
        else
            proxy.collapse(index);
    }
    return {};
}

// A macro because QVERIFY2 returns from the function it is written in, so that a failed step ends
// the test itself. Used inside a lambda, it leaves just the lambda. The loop makes it a single
// statement that takes a semicolon.
#define PLAY(proxy, script)                                                                                        \
    do {                                                                                                           \
        const QString failed = play(proxy, script);                                                                \
        QVERIFY2(failed.isEmpty(), qPrintable(failed));                                                            \
    } while (false)

// Checks the proxy against its source: the listed rows are exactly the source items whose ancestors are
// all expanded, in depth-first order, each mapping both ways, with its depth and hasChildren. Answers the
// first difference.
QString inconsistency(const Proxy &proxy)
{
    const QAbstractItemModel *source = proxy.sourceModel();
    if (!source)
        return proxy.rowCount() == 0 ? QString() : QStringLiteral("rows listed without a source");
    // The expected rows are collected from the source, asking the proxy only which rows are
    // expanded. The walk asks the source for counts and indexes, so it would spoil the counters of
    // a LazyTree; the tests use it with QStandardItemModel.
    QList<QModelIndex> expected;
    const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < source->rowCount(parent); ++row) {
            const QModelIndex child = source->index(row, 0, parent);
            expected.append(child);
            // A child the proxy fails to list maps to an invalid index. It is still expected, so
            // it shows up as a difference below.
            const QModelIndex listed = proxy.mapFromSource(child);
            if (listed.isValid() && proxy.isExpanded(listed))
                walk(child);
        }
    };
    walk(QModelIndex());
    // Must come before the loop, which reads expected[row] for each listed row.
    if (expected.size() != proxy.rowCount())
        return QStringLiteral("%1 rows listed, %2 expected").arg(proxy.rowCount()).arg(expected.size());
    for (int row = 0; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        const QModelIndex sourceIndex = proxy.mapToSource(index);
        if (sourceIndex != expected[row])
            return QStringLiteral("row %1 shows %2 instead of %3")
                .arg(row)
                .arg(nameAt(sourceIndex), nameAt(expected[row]));
        // Together with the comparison above, this checks the mapping in both directions for the
        // same row.
        if (proxy.mapFromSource(sourceIndex) != index)
            return QStringLiteral("row %1 does not map back").arg(row);
        // The depth is the number of valid ancestors: 0 for a top-level row, 2 for A1a in
        // A(A1(A1a)).
        int depth = 0;
        for (QModelIndex up = sourceIndex.parent(); up.isValid(); up = up.parent())
            ++depth;
        if (index.data(Proxy::DepthRole).toInt() != depth)
            return QStringLiteral("row %1 has the wrong depth").arg(row);
        if (index.data(Proxy::HasChildrenRole).toBool() != source->hasChildren(sourceIndex))
            return QStringLiteral("row %1 tells hasChildren wrongly").arg(row);
        // A row that lost its last child must have become collapsed as well.
        if (proxy.isExpanded(index) && source->rowCount(sourceIndex) == 0)
            return QStringLiteral("row %1 is expanded without children").arg(row);
    }
    return {};
}

#define VERIFY_CONSISTENT(proxy)                                                                                   \
    do {                                                                                                           \
        const QString difference = inconsistency(proxy);                                                           \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                                    \
    } while (false)

// What the proxy tells its listeners, as text: inserted and removed rows as "first-last"; changes as
// "name:role+role" (or "first-last:role" for a range); and, in order, the tick changes (rows named as in
// changes) with "+name" for itemChecked and "-name" for itemUnchecked.
class ProxyLog
{
public:
    // Connects at construction, so what the proxy signalled earlier is not in the lists.
    explicit ProxyLog(Proxy &proxy)
    {
        const auto range = [](int first, int last) { return QStringLiteral("%1-%2").arg(first).arg(last); };
        const auto rows = [](const QModelIndex &first, const QModelIndex &last) {
            return first == last ? nameAt(first) : nameAt(first) + u'-' + nameAt(last);
        };
        const auto change = [this, rows, &proxy](const QModelIndex &first, const QModelIndex &last,
                                                 const QList<int> &roles) {
            // Role numbers are turned into names in the order they were sent, so one signal with
            // two roles reads "B:hasChildren+isExpanded", while two signals would make two
            // entries.
            QStringList names;
            for (int role : roles)
                names.append(QString::fromUtf8(proxy.roleNames().value(role)));
            changed.append(rows(first, last) + u':' + names.join(u'+'));
            // Goes into the same list as itemChecked and itemUnchecked below, which lets a test
            // compare their order: the changed rows first, then the one "+name" or "-name".
            if (roles.contains(Proxy::CheckStateRole))
                ticks.append(rows(first, last));
        };
        // Lambdas connected without a receiver object stay connected as long as the proxy lives,
        // so the handles are kept for the destructor.
        m_connections = {
            QObject::connect(&proxy, &Proxy::rowsInserted,
                             [this, range](const QModelIndex &, int first, int last) {
                                 inserted.append(range(first, last));
                             }),
            QObject::connect(&proxy, &Proxy::rowsRemoved,
                             [this, range](const QModelIndex &, int first, int last) {
                                 removed.append(range(first, last));
                             }),
            QObject::connect(&proxy, &Proxy::dataChanged, change),
            QObject::connect(&proxy, &Proxy::itemChecked,
                             [this](const QModelIndex &index) { ticks.append(u'+' + nameAt(index)); }),
            QObject::connect(&proxy, &Proxy::itemUnchecked,
                             [this](const QModelIndex &index) { ticks.append(u'-' + nameAt(index)); }),
        };
    }
    // The lambdas write into this object, and the log is usually destroyed before the proxy it
    // listens to. A signal sent after that would reach freed lists.
    ~ProxyLog()
    {
        for (const QMetaObject::Connection &connection : m_connections)
            QObject::disconnect(connection);
    }
    // A copy would share the connections, whose lambdas still point at the first object, and would
    // cut them when destroyed.
    ProxyLog(const ProxyLog &) = delete;
    ProxyLog &operator=(const ProxyLog &) = delete;

    QStringList inserted;
    QStringList removed;
    QStringList changed;
    QStringList ticks;

private:
    QList<QMetaObject::Connection> m_connections;
};

using SourceStep = std::function<void(QStandardItemModel &, Proxy &)>;

const QString g_tree = QStringLiteral("A(A1(A1a A1b) A2 A3) B(B1) C");

// The text is captured by value, since the step is run after the data function that made it has
// returned.
SourceStep script(const QString &text)
{
    return [text](QStandardItemModel &, Proxy &proxy) { PLAY(proxy, text); };
}

// The second step runs even if the first failed, because a failing PLAY leaves only its own
// lambda.
SourceStep then(const SourceStep &first, const SourceStep &second)
{
    return [first, second](QStandardItemModel &model, Proxy &proxy) {
        first(model, proxy);
        second(model, proxy);
    };
}

// The items are created when the step runs and pass to the model. They go in with one call, so the
// proxy hears a single insertion for several names. They have no tick box, as QStandardItem is not
// checkable unless told so.
SourceStep insertRows(const QString &parent, int row, const QStringList &names)
{
    return [=](QStandardItemModel &model, Proxy &) {
        QList<QStandardItem *> items;
        for (const QString &name : names)
            items.append(new QStandardItem(name));
        itemNamed(model, parent)->insertRows(row, items);
    };
}

// The parent is looked up by name when the step runs, not when the data row is written; an empty
// name means the root.
SourceStep removeRows(const QString &parent, int row, int count)
{
    return [=](QStandardItemModel &model, Proxy &) { itemNamed(model, parent)->removeRows(row, count); };
}

} // namespace

// Lets the test data table carry a SourceStep as a column. The macro has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(SourceStep)

class TestTreeViewProxyModel : public QObject
{
    Q_OBJECT

private slots:
    void modelContractHoldsThroughChanges_data();
    void modelContractHoldsThroughChanges();
    void flatListAnswersAsAList();
    void expandListsChildrenBelowTheRow();
    void expandAndCollapseIgnoreWhatTheyCannotDo_data();
    void expandAndCollapseIgnoreWhatTheyCannotDo();
    void collapseKeepsOnlyChildrenWorthKeeping_data();
    void collapseKeepsOnlyChildrenWorthKeeping();
    void expandAllAndCollapseAllWalkTheWholeTree();
    void ticksFollowTheTriStateRule_data();
    void ticksFollowTheTriStateRule();
    void checkAllAndUncheckAllSignalOnce_data();
    void checkAllAndUncheckAllSignalOnce();
    void sourceInsertionsAreListed_data();
    void sourceInsertionsAreListed();
    void sourceRemovalsAreUnlisted_data();
    void sourceRemovalsAreUnlisted();
    void sourceMovesAreOnlyLogged();
    void sourceDataChangesReachListedRowsOnly_data();
    void sourceDataChangesReachListedRowsOnly();
    void sourceResetAndNewSourceStartAfresh();
    void lazySourceIsAskedOneLevelAtATime();
    void rolesAnswerPerRow_data();
    void rolesAnswerPerRow();
    void roleNamesAddSixToTheSources();
    void setDataExpandsAndTicks();
};

void TestTreeViewProxyModel::modelContractHoldsThroughChanges_data()
{
    QTest::addColumn<SourceStep>("step");
    QTest::addColumn<QString>("shown");

    QTest::newRow("expand all") << script("*+") << "A(A1(A1a A1b) A2 A3) B(B1) C";
    QTest::newRow("tick, then collapse all") << script("*+ A1a=2 B=2 A2=2 A1a=0 *-") << "A B C";
    // The rows of A come from memory on the second "+A", as A1 was expanded and ticked. Unticking
    // A afterwards must reach them all.
    QTest::newRow("collapse and expand again with ticks") << script("+A +A1 A1a=2 -A +A -A1 +A1 A=0")
                                                                  << "A(A1(A1a A1b) A2 A3) B C";
    QTest::newRow("check all and uncheck all")
        << SourceStep([](QStandardItemModel &, Proxy &proxy) {
               PLAY(proxy, "+A +A1");
               proxy.checkAll();
               proxy.uncheckAll();
           })
        << "A(A1(A1a A1b) A2 A3) B C";
    QTest::newRow("insert under the root before an expanded row")
        << then(script("+A"), insertRows("", 0, {"N"})) << "N A(A1 A2 A3) B C";
    QTest::newRow("insert under the root at the end") << then(script("+B"), insertRows("", 3, {"N", "O"}))
                                                      << "A B(B1) C N O";
    QTest::newRow("insert between expanded siblings")
        << then(script("+A +A1"), insertRows("A", 1, {"N"})) << "A(A1(A1a A1b) N A2 A3) B C";
    QTest::newRow("insert after the last child of an expanded parent")
        << then(script("+A +A1 +B"), insertRows("A1", 2, {"N"})) << "A(A1(A1a A1b N) A2 A3) B(B1) C";
    // The order matters: C has no children in g_tree, so expanding it before the insertion would
    // do nothing.
    QTest::newRow("insert under a collapsed parent without children")
        << then(insertRows("C", 0, {"N"}), script("+C")) << "A B C(N)";
    // The tick on A2 makes A keep its children when it collapses. N goes in before them in the
    // source, so the old order must not come back.
    QTest::newRow("insert under a collapsed parent with remembered children")
        << then(then(script("+A A2=2 -A"), insertRows("A", 0, {"N"})), script("+A")) << "A(N A1 A2 A3) B C";
    QTest::newRow("remove the last child of an expanded parent") << then(script("+B"), removeRows("B", 0, 1))
                                                                  << "A B C";
    QTest::newRow("remove an expanded row with its descendants") << then(script("+A +A1 +B"), removeRows("", 0, 1))
                                                                  << "B(B1) C";
    QTest::newRow("remove a top-level row after an expanded one")
        << then(script("+A +A1"), removeRows("", 1, 1)) << "A(A1(A1a A1b) A2 A3) C";
    QTest::newRow("remove the first child of an expanded parent")
        << then(script("+A +A1 +B"), removeRows("A", 0, 2)) << "A(A3) B(B1) C";
    QTest::newRow("remove under a collapsed parent") << removeRows("B", 0, 1) << "A B C";
    QTest::newRow("remove every top-level row") << removeRows("", 0, 3) << "";
    QTest::newRow("remove every top-level row while one is expanded") << then(script("+A"), removeRows("", 0, 3))
                                                                       << "";
    // A1 is expanded when A collapses, so its rows are remembered while hidden. Renaming A1a must
    // be harmless there, whereas the new name of B1 must show.
    QTest::newRow("rename rows hidden and listed")
        << then(script("+A +A1 -A +B"), [](QStandardItemModel &model, Proxy &) {
               itemNamed(model, "A1a")->setText("X");
               itemNamed(model, "B1")->setText("Y");
           })
        << "A B(Y) C";
    QTest::newRow("source reset") << then(script("+A"), [](QStandardItemModel &model, Proxy &) { model.clear(); })
                                  << "";
    QTest::newRow("no source") << then(script("+A"), [](QStandardItemModel &, Proxy &proxy) {
        proxy.setSourceModel(nullptr);
    }) << "";
}

void TestTreeViewProxyModel::modelContractHoldsThroughChanges()
{
    QFETCH(SourceStep, step);
    QFETCH(QString, shown);
    QStandardItemModel model;
    fill(model, g_tree);
    Proxy proxy;
    // Attached before the proxy gets its source, so that setting the source is checked along with
    // each later change. In Fatal mode a broken model contract aborts the program at the signal
    // that broke it.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&model);

    step(model, proxy);
    // A PLAY that fails within the step returns only from the step's lambda, so the test has to
    // stop itself here.
    if (QTest::currentTestFailed())
        return;

    // The leading colons reach the function, which the fetched column of the same name hides.
    QCOMPARE(::shown(proxy), shown);
    VERIFY_CONSISTENT(proxy);
}

void TestTreeViewProxyModel::flatListAnswersAsAList()
{
    QStandardItemModel model;
    Proxy proxy;
    proxy.setSourceModel(&model);
    QVERIFY(!proxy.hasChildren());

    // Filled after the source was set, so the rows reach the proxy through insertion signals.
    fill(model, QStringLiteral("A(A1) B"));
    QVERIFY(proxy.hasChildren());
    const QModelIndex first = proxy.index(0, 0);
    // A has a child in the source, yet as a row of a flat list it has none. The tree's view of it
    // is given by HasChildrenRole instead.
    QVERIFY(!proxy.hasChildren(first));
    QCOMPARE(proxy.rowCount(first), 0);
    QVERIFY(!proxy.index(0, 0, first).isValid());
    QVERIFY(!proxy.parent(first).isValid());
    QCOMPARE(proxy.sibling(1, 0, first), proxy.index(1, 0));
    QVERIFY(!proxy.sibling(2, 0, first).isValid());
    QVERIFY(!proxy.index(-1, 0).isValid());
    QCOMPARE(proxy.columnCount(), 1);
}

void TestTreeViewProxyModel::expandListsChildrenBelowTheRow()
{
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1(A1a) A2) B"));
    Proxy proxy;
    proxy.setSourceModel(&model);
    ProxyLog log(proxy);

    // A is row 0, so its children become rows 1 and 2 and B moves down. A1a stays out, since A1
    // itself is collapsed.
    proxy.expand(rowNamed(proxy, "A"));
    QCOMPARE(shown(proxy), "A(A1 A2) B");
    QVERIFY(proxy.isExpanded(rowNamed(proxy, "A")));
    QCOMPARE(log.inserted, QStringList{"1-2"});
    QCOMPARE(log.changed, QStringList{"A:isExpanded"});

    proxy.collapse(rowNamed(proxy, "A"));
    QCOMPARE(shown(proxy), "A B");
    QVERIFY(!proxy.isExpanded(rowNamed(proxy, "A")));
    QCOMPARE(log.removed, QStringList{"1-2"});
    // The second entry comes from the collapse, which reports the same role as the expansion did.
    QCOMPARE(log.changed, QStringList({"A:isExpanded", "A:isExpanded"}));
}

void TestTreeViewProxyModel::expandAndCollapseIgnoreWhatTheyCannotDo_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<QString>("row"); // "" for no index, "<source>" for an index of the source

    QTest::newRow("expand without an index") << "" << true << "";
    QTest::newRow("expand an expanded row") << "+A" << true << "A";
    QTest::newRow("expand a row without children") << "" << true << "B";
    // The index is valid but belongs to the source, so checking isValid() alone would not be
    // enough to refuse it.
    QTest::newRow("expand an index of another model") << "" << true << "<source>";
    QTest::newRow("collapse a collapsed row") << "" << false << "A";
    // A is expanded here, so a collapse that took "no index" for the root or the first row would
    // be noticed.
    QTest::newRow("collapse without an index") << "+A" << false << "";
}

void TestTreeViewProxyModel::expandAndCollapseIgnoreWhatTheyCannotDo()
{
    QFETCH(QString, setup);
    QFETCH(bool, expand);
    QFETCH(QString, row);
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1) B"));
    Proxy proxy;
    proxy.setSourceModel(&model);
    PLAY(proxy, setup);
    const QString before = shown(proxy);
    QSignalSpy inserted(&proxy, &Proxy::rowsInserted);
    QSignalSpy removed(&proxy, &Proxy::rowsRemoved);
    QSignalSpy changed(&proxy, &Proxy::dataChanged);

    // An empty name matches no row and gives the invalid index that two of the cases need.
    const QModelIndex index = row == QLatin1String("<source>") ? model.index(0, 0) : rowNamed(proxy, row);
    if (expand)
        proxy.expand(index);
    else
        proxy.collapse(index);

    QCOMPARE(shown(proxy), before);
    // Adding the counts is enough, as none can be negative: a sum of 0 means that each is 0.
    QCOMPARE(inserted.count() + removed.count() + changed.count(), 0);
}

void TestTreeViewProxyModel::collapseKeepsOnlyChildrenWorthKeeping_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("readAgain"); // the children come from the source again on the next expand
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("ticks");

    // Nothing about these children differs from a fresh read, so they are dropped on collapse and
    // the next expand asks the source again. A tick on a row with a tick box, or an expanded
    // child, is what makes them worth keeping.
    QTest::newRow("Unchecked with collapsed children")
        << "A(A1(A1a) A2) B" << "+A" << true << "A(A1 A2) B" << "";
    QTest::newRow("Checked") << "A(A1(A1a) A2) B" << "+A A=2" << false << "A(A1 A2) B" << "A=2 A1=2 A2=2";
    QTest::newRow("PartiallyChecked") << "A(A1(A1a) A2) B" << "+A A2=2" << false << "A(A1 A2) B" << "A=1 A2=2";
    // Here the expansion of A1 alone is the reason to keep them, and A1 must come back expanded.
    QTest::newRow("Unchecked with an expanded child")
        << "A(A1(A1a) A2) B" << "+A +A1" << false << "A(A1(A1a) A2) B" << "";
    QTest::newRow("PartiallyChecked with an expanded child and a ticked grandchild")
        << "A(A1(A1a A1b) A2) B" << "+A +A1 A1a=2 A2=2" << false << "A(A1(A1a A1b) A2) B" << "A=1 A1=1 A1a=2 A2=2";
    // A keeps its own state 1, but the tick on A1 is lost with the dropped children.
    QTest::newRow("without a tick box, ticked child") << "!A(A1 A2) B" << "+A A1=2" << true << "A(A1 A2) B" << "A=1";
    // Its children's ticks made it Checked, but only a row with a tick box hands its tick down.
    QTest::newRow("without a tick box, every child ticked")
        << "!A(A1 A2) B" << "+A A1=2 A2=2" << true << "A(A1 A2) B" << "A=2";
}

void TestTreeViewProxyModel::collapseKeepsOnlyChildrenWorthKeeping()
{
    QFETCH(QString, tree);
    QFETCH(QString, setup);
    QFETCH(bool, readAgain);
    QFETCH(QString, shown);
    QFETCH(QString, ticks);
    LazyTree source(tree);
    Proxy proxy;
    proxy.setSourceModel(&source);
    PLAY(proxy, setup);
    // A copy taken after the setup, so the differences below count just the collapse and the
    // second expand.
    const QMap<QString, int> madeBefore = source.made;

    proxy.collapse(rowNamed(proxy, "A"));
    QCOMPARE(::shown(proxy), "A B");
    proxy.expand(rowNamed(proxy, "A"));

    QCOMPARE(::shown(proxy), shown);
    QCOMPARE(::ticks(proxy), ticks);
    // Read again means one index per child of A; kept means the very same rows, the source not asked.
    QCOMPARE(source.made.value("A") - madeBefore.value("A"), readAgain ? 2 : 0);
    // Holds in both cases: a remembered A1 brings its rows along, and an A1 read anew comes back
    // collapsed, so its level is not needed.
    QCOMPARE(source.made.value("A1"), madeBefore.value("A1"));
}

void TestTreeViewProxyModel::expandAllAndCollapseAllWalkTheWholeTree()
{
    LazyTree source(QStringLiteral("A(A1(A1a) A2) !B(B1(B1a)) C"));
    Proxy proxy;
    proxy.setSourceModel(&source);
    QList<int> cursors;
    // Runs during each insertion or removal and notes the cursor shown at that moment, or -1 if
    // none is set. The cursor can be seen only from within the signal, as it is restored before
    // the call returns.
    const auto cursor = [&cursors] {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursors.append(cursor ? cursor->shape() : -1);
    };
    connect(&proxy, &Proxy::rowsInserted, this, cursor);
    connect(&proxy, &Proxy::rowsRemoved, this, cursor);

    proxy.expandAll();
    QCOMPARE(shown(proxy), "A(A1(A1a) A2) B(B1(B1a)) C");
    // Rows without children, such as A2 and C, are missing: their empty levels were not asked for
    // an index.
    QCOMPARE(source.made.keys(), QStringList({"", "A", "A1", "B", "B1"}));
    // One insertion for each of the expanded rows A, A1, B and B1, all under the wait cursor.
    QCOMPARE(cursors, QList<int>(4, Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());

    cursors.clear();
    // Ticks A1a as well and makes A PartiallyChecked, since A2 stays Unchecked.
    PLAY(proxy, "A1=2");
    proxy.collapseAll();
    QCOMPARE(shown(proxy), "A B C");
    // Four removals, so the nested rows A1 and B1 are collapsed with signals of their own and not
    // just hidden along with A and B.
    QCOMPARE(cursors, QList<int>(4, Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());

    // Only the ticked branch was kept: A and A1 come back from memory, B is read again.
    const QMap<QString, int> made = source.made;
    PLAY(proxy, "+A +A1 +B");
    QCOMPARE(shown(proxy), "A(A1(A1a) A2) B(B1) C");
    QCOMPARE(ticks(proxy), "A=1 A1=2 A1a=2");
    QCOMPARE(source.made.value("A"), made.value("A"));
    QCOMPARE(source.made.value("A1"), made.value("A1"));
    // One more index, for the single child B1. B1 was collapsed too, so it returns without its
    // child.
    QCOMPARE(source.made.value("B"), made.value("B") + 1);
}

// The rule the rows describe: a tick goes down to rows with a tick box, then the ancestors follow.
// A parent is Checked when all its children are, PartiallyChecked when some are, and Unchecked
// when none is. In the expected signals, plain names are changed rows, and a single "+name" or
// "-name" tells which row the user ticked.
void TestTreeViewProxyModel::ticksFollowTheTriStateRule_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("after"); // played after the tick, its signals recorded too
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QStringList>("heard");
    QTest::addColumn<int>("warnings");

    // P goes from 1 to 2, as all three children are now Checked. R stays at 1 because Q is
    // Unchecked, so R is not reported.
    QTest::newRow("last sibling ticked: parent Checked, grandparent unchanged")
        << "R(P(C1 C2 C3) Q)" << "+R +P C1=2 C2=2" << "C3" << 2 << "" << true << "R=1 P=2 C1=2 C2=2 C3=2"
        << QStringList{"C3", "P", "+C3"} << 0;
    QTest::newRow("every ancestor changes") << "R(P(C1 C2))" << "+R +P C1=2" << "C2" << 2 << "" << true
                                            << "R=2 P=2 C1=2 C2=2" << QStringList{"C2", "P", "R", "+C2"} << 0;
    QTest::newRow("the only Checked child unticked") << "R(P(C1 C2))" << "+R +P C1=2" << "C1" << 0 << "" << true
                                                     << "" << QStringList{"C1", "P", "R", "-C1"} << 0;
    // P, C1 and C2 are neighbours in the list and changed together, hence one range. G1 is not
    // listed, since C1 is collapsed, and R is reported apart because it lies above the range.
    QTest::newRow("expanded row: its visible subtree in one change")
        << "R(P(C1(G1) C2) Q)" << "+R +P" << "P" << 2 << "" << true << "R=1 P=2 C1=2 C2=2"
        << QStringList{"P-C2", "R", "+P"} << 0;
    // Once C1 is PartiallyChecked, P and R become so too, though neither has a Checked child.
    QTest::newRow("PartiallyChecked climbs without counting")
        << "R(P(C1(G1 G2)))" << "+R +P +C1" << "G1" << 2 << "" << true << "R=1 P=1 C1=1 G1=2"
        << QStringList{"G1", "C1", "P", "R", "+G1"} << 0;
    // After H1 is unticked, C2 has no Checked child and becomes Unchecked. P is then counted over
    // C1=1 and C2=0; neither is Checked, so P ends Unchecked although G1 below it still has its
    // tick.
    QTest::newRow("PartiallyChecked and Unchecked children make Unchecked")
        << "P(C1(G1 G2) C2(H1 H2))" << "+P +C1 +C2 G1=2 H1=2" << "H1" << 0 << "" << true << "C1=1 G1=2"
        << QStringList{"H1", "C2", "P", "-H1"} << 0;
    // Refused quietly, whereas the two invalid states below are refused with a warning.
    QTest::newRow("row without a tick box") << "!R(C1)" << "" << "R" << 2 << "" << false << "" << QStringList() << 0;
    QTest::newRow("ancestor without a tick box still gets a state")
        << "!R(C1 C2)" << "+R" << "C1" << 2 << "" << true << "R=1 C1=2" << QStringList{"C1", "R", "+C1"} << 0;
    QTest::newRow("PartiallyChecked refused") << "R(C1 C2)" << "+R" << "C1" << 1 << "" << false << ""
                                              << QStringList() << 1;
    QTest::newRow("unknown state refused") << "R(C1 C2)" << "+R" << "C1" << 7 << "" << false << "" << QStringList()
                                           << 1;
    // A2 has no tick box, so the tick passes it by along with its child A2a. The hidden rows
    // change without a signal, and "+A" then shows them with their new states.
    QTest::newRow("collapsed row ticks its remembered children, reports itself")
        << "A(A1(A1a) !A2(A2a) A3(A3a))" << "+A +A1 +A2 -A" << "A" << 2 << "+A" << true << "A=2 A1=2 A1a=2 A3=2"
        << QStringList{"A", "+A"} << 0;
    // The reported range R-B covers the listed rows R, A, A1 and B. The remembered A1a is unticked
    // silently, which shows once "+A1" lists it again.
    QTest::newRow("expanded row reaches the remembered children of its collapsed descendants")
        << "R(A(A1(A1a)) B)" << "+R +A +A1 A1a=2 -A1" << "R" << 0 << "+A1" << true << "" << QStringList{"R-B", "-R"}
        << 0;
    QTest::newRow("collapsed row unticks its remembered children")
        << "A(A1(A1a) A2)" << "+A +A1 A1a=2 -A" << "A" << 0 << "+A" << true << "" << QStringList{"A", "-A"} << 0;
    // The children of A were not made when A was ticked, so they take their state when first
    // listed. A2 has no tick box and stays Unchecked.
    QTest::newRow("children shown first under a Checked row are Checked, silently")
        << "R(A(A1 !A2) B)" << "+R" << "A" << 2 << "+A" << true << "R=1 A=2 A1=2" << QStringList{"A", "R", "+A"}
        << 0;
}

void TestTreeViewProxyModel::ticksFollowTheTriStateRule()
{
    QFETCH(QString, tree);
    QFETCH(QString, setup);
    QFETCH(QString, row);
    QFETCH(int, state);
    QFETCH(QString, after);
    QFETCH(bool, answer);
    QFETCH(QString, ticks);
    QFETCH(QStringList, heard);
    QFETCH(int, warnings);
    QStandardItemModel model;
    fill(model, tree);
    Proxy proxy;
    proxy.setSourceModel(&model);
    PLAY(proxy, setup);
    // The messages and signals are recorded from here on, leaving out those of the setup.
    MessageLog messages;
    ProxyLog log(proxy);

    // Through the model's data, as a view sets a tick: any number reaches it.
    QCOMPARE(proxy.setData(rowNamed(proxy, row), state, Proxy::CheckStateRole), answer);
    // Played with the log still listening, so a signal for a row that should change silently would
    // appear in the comparison.
    PLAY(proxy, after);

    QCOMPARE(::ticks(proxy), ticks);
    QCOMPARE(log.ticks, heard);
    QCOMPARE(messages.count(QtWarningMsg, "TreeViewProxyModel::setCheckState: Invalid checkState"), warnings);
}

void TestTreeViewProxyModel::checkAllAndUncheckAllSignalOnce_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("ticks");

    // B has no tick box, so checkAll and uncheckAll leave it and what lies under it alone.
    QTest::newRow("checkAll") << "+A +B" << true << "A=2 A1=2 A2=2 C=2";
    // The tick on B1 made its parent B Checked, as B1 is its only child. Both states survive,
    // since B has no tick box.
    QTest::newRow("uncheckAll") << "+A +B A=2 B1=2 C=2" << false << "B=2 B1=2";
}

void TestTreeViewProxyModel::checkAllAndUncheckAllSignalOnce()
{
    QFETCH(QString, setup);
    QFETCH(bool, check);
    QFETCH(QString, ticks);
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1 A2(A2a)) !B(B1) C"));
    Proxy proxy;
    proxy.setSourceModel(&model);
    PLAY(proxy, setup);
    QSignalSpy itemChecked(&proxy, &Proxy::itemChecked);
    QSignalSpy itemUnchecked(&proxy, &Proxy::itemUnchecked);
    QSignalSpy allChecked(&proxy, &Proxy::allChecked);
    QSignalSpy allUnchecked(&proxy, &Proxy::allUnchecked);

    if (check)
        proxy.checkAll();
    else
        proxy.uncheckAll();

    QCOMPARE(::ticks(proxy), ticks);
    QCOMPARE(allChecked.count(), check ? 1 : 0);
    QCOMPARE(allUnchecked.count(), check ? 0 : 1);
    // One signal for the whole action replaces those for single rows.
    QCOMPARE(itemChecked.count() + itemUnchecked.count(), 0);
    // The collapsed A2 was ticked with A, so its children appear as A2 does.
    PLAY(proxy, "+A2");
    QCOMPARE(rowNamed(proxy, "A2a").data(Proxy::CheckStateRole).toInt(), check ? 2 : 0);
    // Single ticks are signalled again afterwards.
    proxy.setCheckState(rowNamed(proxy, "C"), Qt::Checked);
    // After checkAll, C is already Checked, so this also shows that setting the same state again
    // is signalled.
    QCOMPARE(itemChecked.count(), 1);
}

void TestTreeViewProxyModel::sourceInsertionsAreListed_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("parent"); // "" for the root
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("inserted");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("ticksAfter");

    QTest::newRow("under the root, first") << "+A" << "" << 0 << QStringList{"N"} << "N A(A1 A2) B C"
                                           << QStringList{"0-0"} << QStringList() << "" << "N A(A1 A2) B C" << "";
    // Before the insertion the rows are A, A1, A1a, A2, B and C, that is 0 to 5. The two new rows
    // therefore become 6 and 7, although they are 3 and 4 in the source.
    QTest::newRow("under the root, last, after an expanded row")
        << "+A +A1" << "" << 3 << QStringList{"N", "O"} << "A(A1(A1a) A2) B C N O" << QStringList{"6-7"}
        << QStringList() << "" << "A(A1(A1a) A2) B C N O" << "";
    // Row 1 under A in the source is row 3 in the list, because the visible child A1a of the
    // sibling before it has to be passed.
    QTest::newRow("between expanded siblings") << "+A +A1" << "A" << 1 << QStringList{"N"} << "A(A1(A1a) N A2) B C"
                                               << QStringList{"3-3"} << QStringList() << "" << "A(A1(A1a) N A2) B C"
                                               << "";
    // N has no tick box and comes in Unchecked, and A keeps its Checked state all the same.
    QTest::newRow("after the last child of an expanded parent, unticked under a Checked one")
        << "+A A=2" << "A" << 2 << QStringList{"N"} << "A(A1 A2 N) B C" << QStringList{"3-3"} << QStringList() << ""
        << "A(A1 A2 N) B C" << "A=2 A1=2 A2=2";
    // Nothing is listed, but C now has something to expand, which a view must learn from the
    // change of hasChildren.
    QTest::newRow("first child of a collapsed parent") << "" << "C" << 0 << QStringList{"N"} << "A B C"
                                                       << QStringList() << QStringList{"C:hasChildren"} << "+C"
                                                       << "A B C(N)" << "";
    // The hasChildren answer stays the same, so nothing is signalled. After expanding again A
    // still has state 1, but the tick on A1 does not come back.
    QTest::newRow("under a collapsed parent with remembered ticks")
        << "+A A1=2 -A" << "A" << 2 << QStringList{"N"} << "A B C" << QStringList() << QStringList() << "+A"
        << "A(A1 A2 N) B C" << "A=1";
    // The remembered row forgets its children, which are read anew when it is expanded again.
    QTest::newRow("under a row remembered in a collapsed branch")
        << "+A +A1 -A" << "A1" << 1 << QStringList{"N"} << "A B C" << QStringList() << QStringList() << "+A +A1"
        << "A(A1(A1a N) A2) B C" << "";
}

void TestTreeViewProxyModel::sourceInsertionsAreListed()
{
    QFETCH(QString, setup);
    QFETCH(QString, parent);
    QFETCH(int, row);
    QFETCH(QStringList, names);
    QFETCH(QString, shown);
    QFETCH(QStringList, inserted);
    QFETCH(QStringList, changed);
    QFETCH(QString, after);
    QFETCH(QString, shownAfter);
    QFETCH(QString, ticksAfter);
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1(A1a) A2) B C"));
    Proxy proxy;
    proxy.setSourceModel(&model);
    PLAY(proxy, setup);
    ProxyLog log(proxy);

    insertRows(parent, row, names)(model, proxy);

    QCOMPARE(::shown(proxy), shown);
    QCOMPARE(log.inserted, inserted);
    QCOMPARE(log.changed, changed);
    // Checked again after the second script, as a stale remembered row would come to light only
    // when it is listed.
    VERIFY_CONSISTENT(proxy);
    PLAY(proxy, after);
    QCOMPARE(::shown(proxy), shownAfter);
    QCOMPARE(ticks(proxy), ticksAfter);
    VERIFY_CONSISTENT(proxy);
}

void TestTreeViewProxyModel::sourceRemovalsAreUnlisted_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("parent"); // "" for the root
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("ticksAfter");

    QTest::newRow("every top-level row, none expanded") << "" << "" << 0 << 3 << "" << QStringList{"0-2"}
                                                        << QStringList() << "" << "" << "";
    // The list is A, B, B1, C, so row 2 goes. Both roles of B change in one signal: it has no
    // child left and can no longer be expanded.
    QTest::newRow("the last child of an expanded parent")
        << "+B" << "B" << 0 << 1 << "A B C" << QStringList{"2-2"} << QStringList{"B:hasChildren+isExpanded"} << ""
        << "A B C" << "";
    // The rows A, A1, A1a, A2 and A3 are 0 to 4 and go in one removal, although the source removed
    // a single row.
    QTest::newRow("an expanded row with its visible descendants")
        << "+A +A1 +B" << "" << 0 << 1 << "B(B1) C" << QStringList{"0-4"} << QStringList() << "" << "B(B1) C" << "";
    // A2 moves from row 1 to row 0 of its parent. Collapsing and expanding it afterwards shows
    // whether the proxy still finds its children at the new place.
    QTest::newRow("a child before an expanded sibling")
        << "+A +A2 A3=2" << "A" << 0 << 1 << "A(A2(A2a) A3) B C" << QStringList{"1-1"} << QStringList() << "-A2 +A2"
        << "A(A2(A2a) A3) B C" << "A=1 A3=2";
    // A2 and A3 are rows 3 and 4, after A1 and its visible child.
    QTest::newRow("middle children") << "+A +A1" << "A" << 1 << 2 << "A(A1(A1a)) B C" << QStringList{"3-4"}
                                     << QStringList() << "" << "A(A1(A1a)) B C" << "";
    // The "+B" afterwards has to do nothing, as B has no children any more.
    QTest::newRow("the last child of a collapsed parent")
        << "" << "B" << 0 << 1 << "A B C" << QStringList() << QStringList{"B:hasChildren"} << "+B" << "A B C" << "";
    // A keeps its state 1, while A1 returns collapsed and without its tick, as its remembered
    // state is given up with the removal.
    QTest::newRow("a child of a collapsed parent with remembered ticks")
        << "+A +A1 A1a=2 -A" << "A" << 2 << 1 << "A B C" << QStringList() << QStringList() << "+A"
        << "A(A1 A2) B C" << "A=1";
    // Remembered rows must not keep the indexes of items the source no longer has.
    QTest::newRow("a child of a row remembered in a collapsed branch")
        << "+A +A1 -A" << "A1" << 0 << 1 << "A B C" << QStringList() << QStringList() << "+A +A1"
        << "A(A1 A2 A3) B C" << "";
}

void TestTreeViewProxyModel::sourceRemovalsAreUnlisted()
{
    QFETCH(QString, setup);
    QFETCH(QString, parent);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QString, shown);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, changed);
    QFETCH(QString, after);
    QFETCH(QString, shownAfter);
    QFETCH(QString, ticksAfter);
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1(A1a) A2(A2a) A3) B(B1) C"));
    Proxy proxy;
    proxy.setSourceModel(&model);
    PLAY(proxy, setup);
    ProxyLog log(proxy);

    // The same step function as in the model contract test, run at once here.
    removeRows(parent, row, count)(model, proxy);

    QCOMPARE(::shown(proxy), shown);
    QCOMPARE(log.removed, removed);
    QCOMPARE(log.changed, changed);
    VERIFY_CONSISTENT(proxy);
    PLAY(proxy, after);
    QCOMPARE(::shown(proxy), shownAfter);
    QCOMPARE(ticks(proxy), ticksAfter);
    VERIFY_CONSISTENT(proxy);
}

void TestTreeViewProxyModel::sourceMovesAreOnlyLogged()
{
    QStringListModel model({"a", "b", "c"});
    Proxy proxy;
    proxy.setSourceModel(&model);
    const QModelIndex first = proxy.index(0, 0);
    MessageLog messages;
    QSignalSpy inserted(&proxy, &Proxy::rowsInserted);
    QSignalSpy removed(&proxy, &Proxy::rowsRemoved);
    QSignalSpy moved(&proxy, &Proxy::rowsMoved);
    QSignalSpy layout(&proxy, &Proxy::layoutChanged);
    QSignalSpy reset(&proxy, &Proxy::modelReset);

    // Takes the first row to the end: the source now reads b, c, a.
    QVERIFY(model.moveRows(QModelIndex(), 0, 1, QModelIndex(), 3));

    QCOMPARE(messages.count(QtWarningMsg, "TreeViewProxyModel::onRowsMoved: NOT SUPPORTED"), 1);
    // None of the signals by which a model announces a new arrangement may be sent.
    QCOMPARE(inserted.count() + removed.count() + moved.count() + layout.count() + reset.count(), 0);
    QCOMPARE(proxy.rowCount(), 3);
    // The rows stay where they were: row 0 still stands for the source's row 0.
    QCOMPARE(proxy.mapToSource(first), model.index(0, 0));
    QCOMPARE(proxy.mapFromSource(model.index(2, 0)), proxy.index(2, 0));
}

void TestTreeViewProxyModel::sourceDataChangesReachListedRowsOnly_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<int>("warnings");

    QTest::newRow("one listed row") << "A" << 1 << 1 << QStringList{"A2:display"} << 0;
    // The listed children of A lie between A and B, so the range covers rows 0 to 5, more than the
    // two rows the source named.
    QTest::newRow("listed siblings, with the rows between") << "" << 0 << 1 << QStringList{"A-B:display"} << 0;
    // Two rows changed but there is one warning, as the change is refused as a whole.
    QTest::newRow("rows under a collapsed parent") << "B" << 0 << 1 << QStringList() << 1;
    QTest::newRow("rows under a collapsed row with remembered ticks") << "C" << 0 << 0 << QStringList() << 1;
}

void TestTreeViewProxyModel::sourceDataChangesReachListedRowsOnly()
{
    QFETCH(QString, parent);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QStringList, changed);
    QFETCH(int, warnings);
    LazyTree source(QStringLiteral("A(A1 A2(A2a) A3) B(B1 B2) C(C1)"));
    Proxy proxy;
    proxy.setSourceModel(&source);
    // Leaves A and A2 expanded, B never expanded, and C collapsed with C1 remembered because of
    // its tick.
    PLAY(proxy, "+A +A2 +C C1=2 -C");
    MessageLog messages;
    ProxyLog log(proxy);
    // Kept as numbers beside the log, which turns the roles into names.
    QList<QList<int>> roles;
    connect(&proxy, &Proxy::dataChanged, this,
            [&roles](const QModelIndex &, const QModelIndex &, const QList<int> &changed) { roles.append(changed); });

    source.touch(parent, first, last);

    QCOMPARE(log.changed, changed);
    // One entry with just the display role for each expected change, and an empty list when none
    // is expected.
    QCOMPARE(roles, QList<QList<int>>(changed.size(), QList<int>{Qt::DisplayRole}));
    QCOMPARE(messages.count(QtWarningMsg, "TreeViewProxyModel::onDataChanged: Error"), warnings);
}

void TestTreeViewProxyModel::sourceResetAndNewSourceStartAfresh()
{
    LazyTree source(QStringLiteral("A(A1 A2) B"));
    Proxy proxy;
    proxy.setSourceModel(&source);
    PLAY(proxy, "+A A1=2");
    QSignalSpy reset(&proxy, &Proxy::modelReset);

    // The old nodes are freed by this, so the proxy has to give up its rows together with A's
    // expansion and the tick on A1.
    source.reset(QStringLiteral("A(A1 A2) B C"));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(shown(proxy), "A B C");
    QCOMPARE(ticks(proxy), "");

    // Setting the same source again changes nothing.
    PLAY(proxy, "+A");
    // Setting the source as new would collapse A and send a reset, both of which are checked next.
    proxy.setSourceModel(&source);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(shown(proxy), "A(A1 A2) B C");

    LazyTree other(QStringLiteral("X(X1) Y"));
    proxy.setSourceModel(&other);
    QCOMPARE(reset.count(), 2);
    QCOMPARE(shown(proxy), "X Y");
    // The old source is no longer listened to.
    MessageLog messages;
    QSignalSpy changed(&proxy, &Proxy::dataChanged);
    source.touch("", 0, 0);
    source.reset(QStringLiteral("Z"));
    // The two resets from before are still counted, so 2 means that the old source caused neither
    // a reset nor a change.
    QCOMPARE(changed.count() + reset.count(), 2);
    QCOMPARE(messages.count(QtWarningMsg, "TreeViewProxyModel::"), 0);
    QCOMPARE(shown(proxy), "X Y");
}

void TestTreeViewProxyModel::lazySourceIsAskedOneLevelAtATime()
{
    LazyTree source(QStringLiteral("A(A1(A1a) A2(A2a)) B(B1)"));
    Proxy proxy;
    proxy.setSourceModel(&source);
    // Setting the source makes the top level and nothing below it.
    QCOMPARE(source.made.keys(), QStringList{""});
    // Start from zero, so that the counts below belong to the expansion alone.
    source.made.clear();
    source.counted.clear();

    proxy.expand(rowNamed(proxy, "A"));

    QCOMPARE(shown(proxy), "A(A1 A2) B");
    // One index per child of A, and nothing asked about the collapsed rows below.
    QCOMPARE(source.made, (QMap<QString, int>{{"A", 2}}));
    // Neither A1 nor A2 was counted, so expanding does not find out in advance whether the new
    // rows have children.
    QCOMPARE(source.counted.keys(), QStringList{"A"});

    // Whether a collapsed row has children is a count, not a level.
    QVERIFY(rowNamed(proxy, "A1").data(Proxy::HasChildrenRole).toBool());
    // The tick state is the proxy's own, so reading it for B adds nothing to the source's
    // counters.
    QVERIFY(!rowNamed(proxy, "B").data(Proxy::CheckStateRole).toInt());
    QCOMPARE(source.made.keys(), QStringList{"A"});
    // A1 appears because of the HasChildrenRole question above, and still no index was made in its
    // level.
    QCOMPARE(source.counted.keys(), QStringList({"A", "A1"}));
}

void TestTreeViewProxyModel::rolesAnswerPerRow_data()
{
    QTest::addColumn<QString>("row"); // "" for no index
    QTest::addColumn<QString>("role");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("depth") << "A1" << "depth" << QVariant(1);
    QTest::newRow("hasChildren") << "A1" << "hasChildren" << QVariant(true);
    QTest::newRow("hasChildren of a leaf") << "A2" << "hasChildren" << QVariant(false);
    QTest::newRow("isExpanded") << "A" << "isExpanded" << QVariant(true);
    QTest::newRow("checkable") << "A1" << "checkable" << QVariant(true);
    QTest::newRow("not checkable") << "A2" << "checkable" << QVariant(false);
    QTest::newRow("checkState") << "A1" << "checkState" << QVariant(int(Qt::Checked));
    QTest::newRow("the source's display") << "A1" << "display" << QVariant("A1");
    QTest::newRow("the source's own role") << "A1" << "id" << QVariant(17);
    QTest::newRow("unknown name") << "A1" << "nonexistent" << QVariant();
    QTest::newRow("depth of no row") << "" << "depth" << QVariant();
    QTest::newRow("isExpanded of no row") << "" << "isExpanded" << QVariant();
    QTest::newRow("checkState of no row") << "" << "checkState" << QVariant();
    // The one role here that answers false and not an empty value when there is no row.
    QTest::newRow("checkable of no row") << "" << "checkable" << QVariant(false);
}

void TestTreeViewProxyModel::rolesAnswerPerRow()
{
    QFETCH(QString, row);
    QFETCH(QString, role);
    QFETCH(QVariant, value);
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1(A1a) !A2)"));
    // The source gets names for its roles, as getData finds a role by its name.
    model.setItemRoleNames({{Qt::DisplayRole, "display"}, {Qt::UserRole + 1, "id"}});
    itemNamed(model, "A1")->setData(17, Qt::UserRole + 1);
    Proxy proxy;
    proxy.setSourceModel(&model);
    // Needed for the values in the table: "+A" lists A1 and A2, and the tick gives A1 its state.
    PLAY(proxy, "+A A1=2");

    const QVariant answer = proxy.getData(rowNamed(proxy, row), role);

    QCOMPARE(answer, value);
}

void TestTreeViewProxyModel::roleNamesAddSixToTheSources()
{
    const QHash<int, QByteArray> own{{10256, "depth"},     {10257, "hasChildren"}, {10258, "isExpanded"},
                                     {10259, "checkable"}, {10260, "checkState"},  {10261, "index"}};
    Proxy proxy;
    // Without a source the proxy offers its own six roles.
    QCOMPARE(proxy.roleNames(), own);

    QStandardItemModel model;
    const QHash<int, QByteArray> sources{{Qt::DisplayRole, "display"}, {Qt::UserRole + 1, "id"}};
    model.setItemRoleNames(sources);
    proxy.setSourceModel(&model);
    QHash<int, QByteArray> expected = own;
    // The expected names are the union of both sets, whose numbers do not overlap.
    expected.insert(sources);
    QCOMPARE(proxy.roleNames(), expected);
    fill(model, QStringLiteral("A"));
    // This role gives the proxy's own index of the row, not that of the source.
    QCOMPARE(proxy.getData(proxy.index(0, 0), "index"), QVariant::fromValue(proxy.index(0, 0)));
}

void TestTreeViewProxyModel::setDataExpandsAndTicks()
{
    QStandardItemModel model;
    fill(model, QStringLiteral("A(A1 A2)"));
    Proxy proxy;
    proxy.setSourceModel(&model);
    ProxyLog log(proxy);

    // Expanding through data lets a view do it without calling expand.
    QVERIFY(proxy.setData(rowNamed(proxy, "A"), true, Proxy::IsExpandedRole));
    QCOMPARE(shown(proxy), "A(A1 A2)");
    QVERIFY(proxy.setData(rowNamed(proxy, "A1"), int(Qt::Checked), Proxy::CheckStateRole));
    QCOMPARE(ticks(proxy), "A=1 A1=2");
    // PartiallyChecked results from the children and cannot be set. The refused attempt leaves no
    // trace in the log compared at the end.
    QVERIFY(!proxy.setData(rowNamed(proxy, "A2"), int(Qt::PartiallyChecked), Proxy::CheckStateRole));
    // Other roles are the source's business.
    QVERIFY(proxy.setData(rowNamed(proxy, "A2"), "B2", Qt::DisplayRole));
    // The new name is found in the source under A, so the value was written there and not kept in
    // the proxy.
    QCOMPARE(itemNamed(model, "B2")->parent(), itemNamed(model, "A"));
    QVERIFY(proxy.setData(rowNamed(proxy, "A"), false, Proxy::IsExpandedRole));
    QCOMPARE(shown(proxy), "A");
    // A1 changed, A followed to PartiallyChecked, then the tick was reported once. Expanding,
    // renaming and collapsing added nothing.
    QCOMPARE(log.ticks, QStringList({"A1", "A", "+A1"}));
}

// As the Q_OBJECT class is defined in this source file, its moc output has to be included below.
KESTROVA_GUI_TEST_MAIN(TestTreeViewProxyModel)
#include "tst_treeviewproxymodel.moc"
