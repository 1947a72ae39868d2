/*
 * Tests a table of typed columns that is read from and written to a JSON object with the keys
 * "columns" and "rows". Loading replaces the old content; after a failure it keeps the columns
 * read so far but no rows, while a refused addColumn or addRow leaves the table as it was. A
 * column is known by its name and type together, and a cell must be of its column's type or null.
 * Errors are compared through the exception text, and for a damaged table also through the tag of
 * the logged warning.
 */
#include "common/LogWatch.h"
#include "common/TestMain.h"

#include "core/Exception.h"
#include "favorites/JsonTable.h"

#include <QJsonDocument>

#include <functional>

using kestrova::test::LogWatch;

namespace {

const QString g_corrupt = QStringLiteral("Таблица в JSON файле повреждена!");

// A document that doesn't parse, or whose top level is no object, is a mistake in the test data,
// so the run is aborted instead of counted as a failed load.
QJsonObject parseObject(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad test document: %s", text.constData());
    return document.object();
}

QByteArray compact(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted and the compact form has no white space, so equal objects
    // give equal bytes and can be compared with a literal.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The exception text of the call, empty when it did not throw.
QString failure(const std::function<void()> &call)
{
    // Only the project's Exception is turned into text; one of another type passes through and
    // fails the test.
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A table of two columns that share a name, with one row.
JsonTable sharedNameTable()
{
    // Both columns have to be in place before the row, since a table with rows takes no new
    // column. The shared name is allowed because the types differ.
    JsonTable table;
    table.addColumn(QStringLiteral("a"), QJsonValue::String);
    table.addColumn(QStringLiteral("a"), QJsonValue::Double);
    table.addRow(QJsonArray{QStringLiteral("x"), 1});
    return table;
}

} // namespace

class TestJsonTable : public QObject
{
    Q_OBJECT

private slots:
    void load_data();
    void load();
    void refusedChangesChangeNothing_data();
    void refusedChangesChangeNothing();
    void lookups();
};

void TestJsonTable::load_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("error");
    // The warning that names the failed check, when the load fails with the corrupt-table text.
    QTest::addColumn<QString>("tag");
    // On failure this is the number of columns accepted before the bad one: an empty name in
    // second place leaves 1, while a bad first column leaves 0.
    QTest::addColumn<int>("columns");
    // Rows count only when all of them pass. A good row followed by a short one leaves 0, not 1.
    QTest::addColumn<int>("rows");
    // What toObject gives back after a successful load; empty for the document itself.
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("empty table") << QByteArray(R"({"columns":[],"rows":[]})") << QString() << QString() << 0 << 0
                                 << QByteArray();
    // A row needs as many cells as there are columns, so with no columns an empty row is valid and
    // is counted.
    QTest::newRow("no columns, one empty row")
        << QByteArray(R"({"columns":[],"rows":[[]]})") << QString() << QString() << 0 << 1 << QByteArray();
    QTest::newRow("no columns, a row with a cell")
        << QByteArray(R"({"columns":[],"rows":[[1]]})") << g_corrupt << QStringLiteral("ERROR 0xFD47C783") << 0 << 0
        << QByteArray();
    // Null fits each of the five types, and empty or false values must come back as they were, not
    // as null.
    QTest::newRow("every type, with values and nulls")
        << QByteArray(R"({"columns":[{"name":"b","type":"Bool"},{"name":"d","type":"Double"},)"
                      R"({"name":"s","type":"String"},{"name":"a","type":"Array"},{"name":"o","type":"Object"}],)"
                      R"("rows":[[true,2.5,"x",[1,"y"],{"k":[null]}],[null,null,null,null,null],)"
                      R"([false,-7,"",[],{}]]})")
        << QString() << QString() << 5 << 3 << QByteArray();
    QTest::newRow("two columns share a name")
        << QByteArray(R"({"columns":[{"name":"a","type":"String"},{"name":"a","type":"Double"}],"rows":[["x",1]]})")
        << QString() << QString() << 2 << 1 << QByteArray();
    // Only the known keys are kept, so "width" and "version" are gone when the table is written
    // again.
    QTest::newRow("other keys are ignored")
        << QByteArray(R"({"columns":[{"name":"a","type":"String","width":3}],"rows":[["x"]],"version":2})")
        << QString() << QString() << 1 << 1
        << QByteArray(R"({"columns":[{"name":"a","type":"String"}],"rows":[["x"]]})");

    QTest::newRow("columns missing") << QByteArray(R"({"rows":[]})") << g_corrupt << QStringLiteral("ERROR 0xFD47C450")
                                     << 0 << 0 << QByteArray();
    QTest::newRow("columns not an array") << QByteArray(R"({"columns":{},"rows":[]})") << g_corrupt
                                          << QStringLiteral("ERROR 0xFD47C451") << 0 << 0 << QByteArray();
    QTest::newRow("a column that is no object") << QByteArray(R"({"columns":["a"],"rows":[]})") << g_corrupt
                                                << QStringLiteral("ERROR 0xFD47C452") << 0 << 0 << QByteArray();
    // A missing name, a name that is no string and an empty one end in the same check as an entry
    // that is no object.
    QTest::newRow("a column without a name") << QByteArray(R"({"columns":[{"type":"String"}],"rows":[]})") << g_corrupt
                                             << QStringLiteral("ERROR 0xFD47C452") << 0 << 0 << QByteArray();
    QTest::newRow("a column named by a number")
        << QByteArray(R"({"columns":[{"name":1,"type":"String"}],"rows":[]})") << g_corrupt
        << QStringLiteral("ERROR 0xFD47C452") << 0 << 0 << QByteArray();
    QTest::newRow("an empty name after a good column")
        << QByteArray(R"({"columns":[{"name":"a","type":"Bool"},{"name":"","type":"Bool"}],"rows":[]})") << g_corrupt
        << QStringLiteral("ERROR 0xFD47C452") << 1 << 0 << QByteArray();
    // An unknown type name has an error text of its own and no corrupt-table warning, so the tag
    // stays empty.
    QTest::newRow("type names are case-sensitive")
        << QByteArray(R"({"columns":[{"name":"a","type":"string"}],"rows":[]})") << QStringLiteral("ERROR 0xAA547895")
        << QString() << 0 << 0 << QByteArray();
    QTest::newRow("null is no column type")
        << QByteArray(R"({"columns":[{"name":"a","type":"Bool"},{"name":"b","type":"Null"}],"rows":[]})")
        << QStringLiteral("ERROR 0xAA547895") << QString() << 1 << 0 << QByteArray();
    QTest::newRow("a column without a type") << QByteArray(R"({"columns":[{"name":"a"}],"rows":[]})")
                                             << QStringLiteral("ERROR 0xAA547895") << QString() << 0 << 0
                                             << QByteArray();
    // The columns are read before "rows" is looked at, so the one good column is already in the
    // table when the load fails.
    QTest::newRow("rows missing") << QByteArray(R"({"columns":[{"name":"a","type":"String"}]})") << g_corrupt
                                  << QStringLiteral("ERROR 0xFD47C780") << 1 << 0 << QByteArray();
    QTest::newRow("rows not an array") << QByteArray(R"({"columns":[{"name":"a","type":"String"}],"rows":{}})")
                                       << g_corrupt << QStringLiteral("ERROR 0xFD47C781") << 1 << 0 << QByteArray();
    QTest::newRow("a row that is no array")
        << QByteArray(R"({"columns":[{"name":"a","type":"String"}],"rows":[["x"],{"a":"y"}]})") << g_corrupt
        << QStringLiteral("ERROR 0xFD47C782") << 1 << 0 << QByteArray();
    QTest::newRow("a short row after a good one")
        << QByteArray(R"({"columns":[{"name":"a","type":"String"},{"name":"b","type":"String"}],)"
                      R"("rows":[["x","y"],["x"]]})")
        << g_corrupt << QStringLiteral("ERROR 0xFD47C783") << 2 << 0 << QByteArray();
    QTest::newRow("a long row") << QByteArray(R"({"columns":[{"name":"a","type":"String"}],"rows":[["x","y"]]})")
                                << g_corrupt << QStringLiteral("ERROR 0xFD47C783") << 1 << 0 << QByteArray();
    // In the tag t1 is the type of the cell and t2 that of the column, as QJsonValue::Type
    // numbers: 2 is Double and 3 is String. The good row ahead of it isn't kept.
    QTest::newRow("a number in a text column")
        << QByteArray(R"({"columns":[{"name":"a","type":"String"}],"rows":[["x"],[1]]})") << g_corrupt
        << QStringLiteral("ERROR 0xFD47C784 t1=2 t2=3") << 1 << 0 << QByteArray();
    // Array and Object don't stand in for each other: t1=5 is the object found, t2=4 the array the
    // column asks for.
    QTest::newRow("an object in an array column")
        << QByteArray(R"({"columns":[{"name":"a","type":"Bool"},{"name":"b","type":"Array"}],"rows":[[true,{}]]})")
        << g_corrupt << QStringLiteral("ERROR 0xFD47C784 t1=5 t2=4") << 2 << 0 << QByteArray();
}

// Every document is loaded into a table that already holds a column and a row, which it must replace.
void TestJsonTable::load()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, error);
    QFETCH(QString, tag);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QByteArray, written);

    const QJsonObject object = parseObject(document);
    LogWatch log;
    JsonTable table;
    table.addColumn(QStringLiteral("old"), QJsonValue::Bool);
    table.addRow(QJsonArray{true});
    // Set after the table is prepared, so only what the load itself logs is counted.
    const qsizetype mark = log.mark();
    QCOMPARE(failure([&] { table.loadFromObject(object); }), error);
    // The warning has to be counted before the constructor further down reads the same document,
    // which would log it once more.
    if (!tag.isEmpty())
        QCOMPARE(log.count(tag, mark), 1);
    // Checks that end in their own fixed text leave no corrupt-table warning behind.
    QCOMPARE(log.count(QStringLiteral("ERROR 0xFD47C"), mark), tag.isEmpty() ? 0 : 1);
    // Checked after failed loads too, because the state a failure leaves behind is part of what is
    // tested.
    QCOMPARE(table.columnCount(), qsizetype(columns));
    QCOMPARE(table.rowCount(), qsizetype(rows));
    // The old column must be gone even when the load fails at once, as it does with "columns"
    // missing.
    QCOMPARE(table.hasColumn(QStringLiteral("old"), QJsonValue::Bool), false);
    // A table without columns that holds one empty row is not empty.
    QCOMPARE(table.empty(), columns == 0 && rows == 0);

    // The constructor fails as the load does.
    QCOMPARE(failure([&] { JsonTable constructed(object); }), error);
    if (!error.isEmpty())
        return;
    // The comparison is byte by byte, so a document without a "written" text must itself be
    // compact, with its keys in sorted order.
    QCOMPARE(compact(table.toObject()), written.isEmpty() ? document : written);
    // Rows come back exactly as they were read, cell by cell.
    const QJsonArray readRows = object.value(QLatin1String("rows")).toArray();
    for (qsizetype r = 0; r < table.rowCount(); ++r) {
        const JsonTableRow row = table.row(unsigned(r));
        for (qsizetype c = 0; c < table.columnCount(); ++c)
            QCOMPARE(row.value(unsigned(c)), readRows.at(r).toArray().at(c));
    }
}

void TestJsonTable::refusedChangesChangeNothing_data()
{
    QTest::addColumn<bool>("addColumn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonArray>("row");
    QTest::addColumn<QString>("error");

    // The table already has rows: the empty name and the duplicate are reported before that.
    QTest::newRow("column with an empty name") << true << QString() << int(QJsonValue::String) << QJsonArray()
                                               << QStringLiteral("JsonTableSaver::addColumn: name.isEmpty()");
    // The type appears in the message as its QJsonValue::Type number, here 2 for Double. The name
    // "a" with another type would not be a duplicate.
    QTest::newRow("column of the same name and type")
        << true << QStringLiteral("a") << int(QJsonValue::Double) << QJsonArray()
        << QStringLiteral("Столбец \"a\" c типом \"2\" уже существует!");
    QTest::newRow("column added after a row") << true << QStringLiteral("b") << int(QJsonValue::String) << QJsonArray()
                                              << QStringLiteral("Нельзя добавить новый столбец в непустую таблицу!");
    QTest::newRow("short row") << false << QString() << 0 << QJsonArray{QStringLiteral("y")}
                               << QStringLiteral("ERROR 0xF547A457");
    QTest::newRow("long row") << false << QString() << 0 << QJsonArray{QStringLiteral("y"), 2, 3}
                              << QStringLiteral("ERROR 0xF547A457");
    // No conversion takes place: the text "2" is refused in a number column, just as a number is
    // in a text column.
    QTest::newRow("text in the number column")
        << false << QString() << 0 << QJsonArray{QStringLiteral("y"), QStringLiteral("2")}
        << QStringLiteral("ERROR 0xF547A458");
    QTest::newRow("number in the text column")
        << false << QString() << 0 << QJsonArray{2, 2} << QStringLiteral("ERROR 0xF547A458");
    // The one row of this test that succeeds, marked by its empty error text.
    QTest::newRow("nulls are taken in every column")
        << false << QString() << 0 << QJsonArray{QJsonValue(), QJsonValue()} << QString();
}

void TestJsonTable::refusedChangesChangeNothing()
{
    QFETCH(bool, addColumn);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QJsonArray, row);
    QFETCH(QString, error);

    JsonTable table = sharedNameTable();
    const QJsonObject before = table.toObject();
    // addRow is given the array by move, so it gets a copy of its own, which isn't read again
    // afterwards.
    QJsonArray added = row;
    const QString thrown = failure([&] {
        if (addColumn)
            table.addColumn(name, QJsonValue::Type(type));
        else
            table.addRow(std::move(added));
    });
    QCOMPARE(thrown, error);
    if (!error.isEmpty()) {
        // A refused change must not leave part of itself behind, so the whole table is compared,
        // not just its row count.
        QCOMPARE(table.toObject(), before);
        return;
    }
    // The row from sharedNameTable plus the new one, which is why the nulls are looked up at index
    // 1.
    QCOMPARE(table.rowCount(), qsizetype(2));
    QCOMPARE(table.row(1).value(0), QJsonValue());
    QCOMPARE(table.row(1).value(1), QJsonValue());
    // What addRow took is what a loaded copy of the table reads.
    QCOMPARE(JsonTable(table.toObject()).toObject(), table.toObject());
}

void TestJsonTable::lookups()
{
    const JsonTable table = sharedNameTable();
    // Two columns named "a" are told apart by type alone, and their indexes follow the order in
    // which they were added.
    QCOMPARE(table.columnIndex(QStringLiteral("a"), QJsonValue::String), 0u);
    QCOMPARE(table.columnIndex(QStringLiteral("a"), QJsonValue::Double), 1u);
    // findColumn answers a miss with nullopt where columnIndex throws. Names are matched with
    // case, so "A" isn't found either.
    QCOMPARE(table.findColumn(QStringLiteral("a"), QJsonValue::Bool), std::nullopt);
    QCOMPARE(table.findColumn(QStringLiteral("A"), QJsonValue::String), std::nullopt);
    QCOMPARE(failure([&] { table.columnIndex(QStringLiteral("a"), QJsonValue::Object); }),
             QStringLiteral("Столбец \"a\" c типом \"5\" не найден в таблице!"));

    QCOMPARE(table.row(0).value(0), QJsonValue(QStringLiteral("x")));
    // The table has one row and two columns, so 1 and 2 are the first indexes out of range; each
    // has to throw, and with its own text.
    QCOMPARE(failure([&] { table.row(1); }), QStringLiteral("ERROR 0xFA547894"));
    QCOMPARE(failure([&] { table.row(0).value(2); }), QStringLiteral("ERROR 0xF547A423"));

    // Written compact with the keys in order: "columns" before "rows", "name" before "type".
    QCOMPARE(compact(table.toObject()),
             QByteArray(R"({"columns":[{"name":"a","type":"String"},{"name":"a","type":"Double"}],"rows":[["x",1]]})"));
    // Both keys are written even when there is nothing in them, since a load refuses a document
    // that lacks either.
    QCOMPARE(compact(JsonTable().toObject()), QByteArray(R"({"columns":[],"rows":[]})"));

    // addColumn takes any type; only the five have a name in the file.
    JsonTable untyped;
    // A Null column is accepted here and fails only when the table is written, because its type
    // has no name to store.
    untyped.addColumn(QStringLiteral("n"), QJsonValue::Null);
    QCOMPARE(failure([&] { untyped.toObject(); }), QStringLiteral("ERROR 0xAA547894"));
}

KESTROVA_TEST_MAIN(TestJsonTable)
#include "tst_jsontable.moc"
