/*
 * Checks a model that runs an SQL statement set as a property and offers its columns as named
 * roles to QML. Before each test init() opens a new library and stores three searches, so a test
 * may delete rows or close the library without disturbing the next. The statements go through
 * setProperty(), as QML would send them, or arrive as a finished QSqlQuery. Either way a failure
 * must log a warning and leave no old rows behind. Every model is local to its test and is gone
 * before cleanup() closes the library.
 */
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/SqlQueryModel.h"
#include "database/KestrovaDB.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlRecord>

#include <memory>

namespace {

// The row id grows with each insertion, so the last search comes first: row 0 is g_history.at(2)
// and row 2 is g_history.at(0). The tests compute the expected text as 2 - row.
const QString g_newestFirst = QStringLiteral("SELECT query FROM QueriesHistory ORDER BY rowId DESC");
// Oldest first, as they were searched for.
const QStringList g_history{QStringLiteral("Кришна"), QStringLiteral("bhakti yoga"), QStringLiteral("śrī")};

} // namespace

class TestSqlQueryModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsOfTheStatementByColumnName();
    void failedStatementLeavesTheModelEmpty_data();
    void failedStatementLeavesTheModelEmpty();
    void differentColumnsChangeTheRoles();
    void deletedRowsAreGoneOnTheNextSelect();
    void builtQuery();
    void noLibraryOpen();
    void listViewShowsTheRows();

private:
    // Opened and closed around every single test; getThreadDB() relies on it being open.
    std::unique_ptr<ThreadLibrary> m_library;
};

// Draws without a graphics card. The choice has to be made before the first Quick window exists,
// which is why it stands here and not in the list view test.
void TestSqlQueryModel::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void TestSqlQueryModel::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    // The order of insertion matters, because the statements sort by row id.
    for (const QString &text : g_history)
        KestrovaDB::getThreadDB()->addHistoryQuery(text);
}

void TestSqlQueryModel::cleanup()
{
    m_library.reset();
}

void TestSqlQueryModel::rowsOfTheStatementByColumnName()
{
    SqlQueryModel model;
    QSignalSpy changed(&model, &SqlQueryModel::queryChanged);
    QVERIFY(model.setProperty("query", g_newestFirst));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.property("query").toString(), g_newestFirst);
    QCOMPARE(model.rowCount(), 3);

    const QHash<int, QByteArray> roles = model.roleNames();
    const QHash<int, QByteArray> standardRoles = QSqlQueryModel().roleNames();
    QCOMPARE(roles.value(Qt::DisplayRole), QByteArray("display"));
    // The column roles are added to the roles of QSqlQueryModel; none of those may be lost or
    // renamed.
    for (auto role = standardRoles.cbegin(); role != standardRoles.cend(); ++role)
        QCOMPARE(roles.value(role.key()), role.value());
    QCOMPARE(roles.value(Qt::UserRole), QByteArray("query"));
    // Exactly one more role, as the statement has one column. Column roles start at Qt::UserRole
    // and follow the order of the columns.
    QCOMPARE(roles.size(), standardRoles.size() + 1);
    const int queryRole = roles.key("query");
    for (int row = 0; row < 3; ++row) {
        const QString expected = g_history.at(2 - row);
        QCOMPARE(model.data(model.index(row, 0), Qt::DisplayRole).toString(), expected);
        QCOMPARE(model.data(model.index(row, 0), queryRole).toString(), expected);
        QCOMPARE(model.data(row, QStringLiteral("query")).toString(), expected);
    }
    // Access by name knows the columns only: "display" is a role name, yet gives an invalid value
    // just like an unknown name.
    QVERIFY(!model.data(0, QStringLiteral("display")).isValid());
    QVERIFY(!model.data(0, QStringLiteral("text")).isValid());
}

// A missing table, a missing column and a syntax error: in each case the database rejects the
// statement and there is no result to show.
void TestSqlQueryModel::failedStatementLeavesTheModelEmpty_data()
{
    QTest::addColumn<QString>("statement");

    QTest::newRow("no such table") << QStringLiteral("SELECT query FROM QueriesFuture");
    QTest::newRow("no such column") << QStringLiteral("SELECT answer FROM QueriesHistory");
    QTest::newRow("not SQL") << QStringLiteral("SELEC query FROM QueriesHistory");
}

void TestSqlQueryModel::failedStatementLeavesTheModelEmpty()
{
    QFETCH(QString, statement);

    SqlQueryModel model;
    // Filled by a good statement first, so the test proves that old rows and columns are dropped,
    // not just that none appear.
    model.setProperty("query", g_newestFirst);
    QCOMPARE(model.rowCount(), 3);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SqlQueryModel::setQuery: Error: .+")));
    // The pattern matches any text, so every warning other than the one ignored above fails the
    // test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    model.setProperty("query", statement);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.data(0, QStringLiteral("query")).isValid());
    QCOMPARE(model.roleNames(), QSqlQueryModel().roleNames());
}

void TestSqlQueryModel::differentColumnsChangeTheRoles()
{
    SqlQueryModel model;
    model.setProperty("query", g_newestFirst);
    QCOMPARE(model.roleNames().value(Qt::UserRole), QByteArray("query"));

    // Three renamed columns take Qt::UserRole to Qt::UserRole + 2, and the earlier name "query"
    // must vanish.
    model.setProperty("query", QStringLiteral("SELECT rowid AS id, query AS text, length(query) AS size "
                                              "FROM QueriesHistory ORDER BY rowid"));
    const QHash<int, QByteArray> roles = model.roleNames();
    QCOMPARE(roles.value(Qt::UserRole), QByteArray("id"));
    QCOMPARE(roles.value(Qt::UserRole + 1), QByteArray("text"));
    QCOMPARE(roles.value(Qt::UserRole + 2), QByteArray("size"));
    QVERIFY(!roles.contains(Qt::UserRole + 3));
    // The second argument is what key() returns for a name it does not find, so -1 means that no
    // role is called "query".
    QCOMPARE(roles.key("query", -1), -1);
    QVERIFY(!model.data(0, QStringLiteral("query")).isValid());
    QCOMPARE(model.data(0, QStringLiteral("text")).toString(), g_history.first());
    // SQLite counts characters and QString counts UTF-16 units. Both give 6 for "Кришна", as each
    // of its letters is one unit.
    QCOMPARE(model.data(0, QStringLiteral("size")).toInt(), g_history.first().size());
    QCOMPARE(model.data(model.index(1, 0), Qt::UserRole + 1).toString(), g_history.at(1));

    // Two columns of one name: both keep their roles, the name reaches the later one.
    model.setProperty("query", QStringLiteral("SELECT 'first' AS twin, 'second' AS twin"));
    QCOMPARE(model.roleNames().value(Qt::UserRole), QByteArray("twin"));
    QCOMPARE(model.roleNames().value(Qt::UserRole + 1), QByteArray("twin"));
    QCOMPARE(model.data(0, QStringLiteral("twin")).toString(), QStringLiteral("second"));
}

void TestSqlQueryModel::deletedRowsAreGoneOnTheNextSelect()
{
    SqlQueryModel model;
    model.setProperty("query", g_newestFirst);
    QCOMPARE(model.rowCount(), 3);

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    // A statement without a result set goes through the same property; it must run and raise no
    // warning.
    model.setProperty("query", QStringLiteral("DELETE FROM QueriesHistory"));
    model.setProperty("query", g_newestFirst);
    QCOMPARE(model.rowCount(), 0);
    // An empty result still has its column, so the role stays. After a failed statement it would
    // be gone.
    QCOMPARE(model.roleNames().value(Qt::UserRole), QByteArray("query"));
}

// Covers statements with bound values, which the plain text property can't carry.
void TestSqlQueryModel::builtQuery()
{
    SqlQueryModel model;
    QSignalSpy changed(&model, &SqlQueryModel::queryChanged);
    QSqlQuery query(KestrovaDB::getThreadDB()->sqlDatabase());
    QVERIFY(query.prepare(QStringLiteral("SELECT query AS text FROM QueriesHistory WHERE query <> ? ORDER BY rowid")));
    query.addBindValue(g_history.at(1));
    QVERIFY(query.exec());
    // The query is prepared, bound and executed before it is handed over, and must not be used
    // after the move. Leaving out the middle entry makes row 1 show g_history.at(2).
    model.setQuery(std::move(query));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(0, QStringLiteral("text")).toString(), g_history.at(0));
    QCOMPARE(model.data(1, QStringLiteral("text")).toString(), g_history.at(2));

    QSqlQuery broken(KestrovaDB::getThreadDB()->sqlDatabase());
    // Has already failed when the model gets it, so the model must recognise the error from the
    // query itself and drop its two rows.
    QVERIFY(!broken.exec(QStringLiteral("SELECT nothing FROM nowhere")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SqlQueryModel::setQuery: Error: .+")));
    model.setQuery(std::move(broken));
    QCOMPARE(model.rowCount(), 0);
}

void TestSqlQueryModel::noLibraryOpen()
{
    SqlQueryModel model;
    model.setProperty("query", g_newestFirst);
    QCOMPARE(model.rowCount(), 3);

    // Takes away the means to reach a library while the model still shows rows.
    ApplicationServices::setDBThreadMngr(nullptr);
    // Attached after the first statement, so the single signal expected below comes from the
    // failing one.
    QSignalSpy changed(&model, &SqlQueryModel::queryChanged);
    QTest::ignoreMessage(QtWarningMsg, "SqlQueryModel::setQuery: Error: KestrovaDB::getThreadDB: no library is open "
                                       "ERROR 0x3D1B7A21");
    // The same text as before must not be skipped as unchanged: it is run again, fails, and leaves
    // the "query" property empty.
    model.setProperty("query", g_newestFirst);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.property("query").toString(), QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.roleNames().key("query", -1), -1);
}

void TestSqlQueryModel::listViewShowsTheRows()
{
    SqlQueryModel model;
    model.setProperty("query", g_newestFirst);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            required property var history
            width: 200; height: 120; visible: true
            ListView {
                objectName: "list"
                anchors.fill: parent
                model: history
                delegate: Text { required property string query; text: query; height: 20 }
            }
        }
    )",
                      QUrl());
    // "history" is a required property, so it has to be supplied at creation. The delegate's own
    // required "query" is filled from the role of that name.
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("history"), QVariant::fromValue(&model)}}));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *list = window->findChild<QQuickItem *>(QStringLiteral("list"));
    QVERIFY(list);
    QTRY_COMPARE(list->property("count").toInt(), 3);
    for (int row = 0; row < 3; ++row) {
        QQuickItem *item = nullptr;
        // itemAtIndex() gives null for a row without a delegate. Three rows of 20 need 60 of the
        // 120 available, so all of them exist.
        QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row)));
        QVERIFY(item);
        QCOMPARE(item->property("text").toString(), g_history.at(2 - row));
        QVERIFY(item->isVisible());
    }
    // The view must let go of the model before the library connection closes.
    root.reset();
}

KESTROVA_GUI_TEST_MAIN(TestSqlQueryModel)
#include "tst_sqlquerymodel.moc"
