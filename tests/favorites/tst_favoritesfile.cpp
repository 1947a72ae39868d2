/*
 * Tests loading and saving of a favourites file through FavoritesImportData, and the conversion of
 * one selected position to and from JSON. Small builders assemble the file as two tables, folders
 * and favourites, from a valid default row, so a test states just the cell it changes. The calls
 * under test run through failure(), which turns a thrown Exception into its message; an empty
 * string therefore stands for success. The load tests compare exact messages and sometimes a log
 * tag, while the save tests compare the bytes on disk and then load them again. The library
 * database is created once in initTestCase, and the tests that need one open it through openCopy
 * with a temporary directory of their own.
 */
#include "common/LogWatch.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"

#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoritesImportData.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrova::test::LogWatch;
using KC = KestrovaConstants;

namespace {

// Folders use the ids with 1111 and favourites those with 2222, so an id that lands in the wrong
// field shows up in a comparison.
const QUuid g_top(QStringLiteral("{0b6c1e5a-1111-4c2d-9e3f-000000000001}"));
const QUuid g_child(QStringLiteral("{0b6c1e5a-1111-4c2d-9e3f-000000000002}"));
const QUuid g_first(QStringLiteral("{0b6c1e5a-2222-4c2d-9e3f-000000000001}"));
const QUuid g_second(QStringLiteral("{0b6c1e5a-2222-4c2d-9e3f-000000000002}"));

// Common start of many refusals. Some cases expect it alone, others with a code in parentheses
// appended directly, without a space.
const QString g_badFormat = QStringLiteral("Неверный формат файла избранного");

// The form that save is expected to write, and the one the library's uuid column is queried with.
QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// Load has to accept this form as well; loadReadsEveryCell mixes both in one file.
QString braced(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithBraces);
}

// Returns the message of an Exception, or a null string when the call returns normally, so
// comparing with QString() asserts success. Exceptions of other types are not caught here and pass
// on to the caller.
QString failure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Rows are passed as a list: a QJsonArray braced around one array would be a copy of that array.
QJsonObject table(const QList<std::pair<const char *, const char *>> &columns, const QList<QJsonArray> &rows)
{
    // The column types are written into the file as text beside the names. Rows carry no names, so
    // a cell belongs to a column by its position alone.
    QJsonArray heads;
    for (const auto &[name, type] : columns)
        heads.append(
            QJsonObject{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("type"), QLatin1String(type)}});
    QJsonArray body;
    for (const QJsonArray &row : rows)
        body.append(row);
    return QJsonObject{{QStringLiteral("columns"), heads}, {QStringLiteral("rows"), body}};
}

// Each row must list its cells in this order: uuid, name, parentUuid. A null parentUuid makes a
// top-level folder.
QJsonObject folderTable(const QList<QJsonArray> &rows)
{
    return table({{"uuid", "String"}, {"name", "String"}, {"parentUuid", "String"}}, rows);
}

// This order fixes both the header and the cells of favoriteRow, so the two cannot drift apart.
// favoriteText has to stay last: the missing-column case cuts it off by keeping the first eight.
const QList<std::pair<const char *, const char *>> g_favoriteColumns = {
    {"uuid", "String"},  {"catalogUuid", "String"}, {"bookId", "Double"},
    {"language", "String"}, {"startSelectedPosition", "Object"}, {"endSelectedPosition", "Object"},
    {"title", "String"}, {"note", "String"}, {"favoriteText", "String"}};

// Takes any offset, negative ones included, so that it can also build positions load must refuse.
QJsonObject position(const QString &slug, int offset)
{
    return {{QStringLiteral("offset"), offset}, {QStringLiteral("sectionSlug"), slug}};
}

// A favourite row of the file with every cell set, and the named cells replaced.
QJsonArray favoriteRow(const QJsonObject &changes = {})
{
    // Valid as it stands when the file also holds g_oneFolder, because catalogUuid names that
    // folder. A case that changes one cell thus fails for that cell and no other.
    QJsonObject cells{{QStringLiteral("uuid"), text(g_first)},
                      {QStringLiteral("catalogUuid"), text(g_top)},
                      {QStringLiteral("bookId"), 100},
                      {QStringLiteral("language"), QStringLiteral("ru")},
                      {QStringLiteral("startSelectedPosition"), position(QStringLiteral("1/1/1"), 3)},
                      {QStringLiteral("endSelectedPosition"), position(QStringLiteral("1/1/2"), 12)},
                      {QStringLiteral("title"), QStringLiteral("t")},
                      {QStringLiteral("note"), QStringLiteral("n")},
                      {QStringLiteral("favoriteText"), QStringLiteral("x")}};
    // A change given as QJsonValue() stores a JSON null, and the cell stays in the row. A misspelt
    // key has no effect on the row, since the cells are picked by column name below.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        cells[it.key()] = it.value();
    QJsonArray row;
    for (const auto &column : g_favoriteColumns)
        row.append(cells.value(QLatin1String(column.first)));
    return row;
}

QJsonObject favoriteTable(const QList<QJsonArray> &rows)
{
    return table(g_favoriteColumns, rows);
}

// One top-level folder with the id that favoriteRow points to.
const QList<QJsonArray> g_oneFolder{QJsonArray{text(g_top), QStringLiteral("Top"), QJsonValue()}};

QByteArray file(const QJsonObject &root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Pass an empty folder list to get a folder table with columns and no rows, which is not the same
// as a file without that table.
QByteArray fileWith(const QList<QJsonArray> &favoriteRows, const QList<QJsonArray> &folderRows = g_oneFolder)
{
    return file({{QStringLiteral("favoriteCatalogs"), folderTable(folderRows)},
                 {QStringLiteral("favorites"), favoriteTable(favoriteRows)}});
}

QByteArray fileWithFavorite(const char *column, const QJsonValue &value)
{
    return fileWith({favoriteRow({{QLatin1String(column), value}})});
}

// Takes the reason from Qt's own parser, so the expectation follows the wording of the Qt in use.
// The %1 stays in the text as it is; loadRefuses puts the path there.
QString parseError(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    return QStringLiteral("Не удалось распарсить файл \"%1\". Ошибка: ") + error.errorString();
}

// The marker keeps a file that cannot be opened from passing for an empty one in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// True only when the open succeeds and the whole array is accepted. The file is closed on return,
// so the code under test sees it complete.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Leaves the slugs, title, note and quoted text unset. A save then has to find them in the library
// unless the test sets them itself.
std::shared_ptr<Favorite> makeFavorite(const QUuid &uuid, const QUuid &folder, int bookId, KC::Language language,
                                       int startOffset, int endOffset)
{
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(uuid);
    favorite->setFolderUuid(folder);
    favorite->setBookId(bookId);
    favorite->setLanguage(language);
    favorite->startSelectedPosition().setOffset(startOffset);
    favorite->endSelectedPosition().setOffset(endOffset);
    return favorite;
}

std::shared_ptr<FavoriteFolder> makeFolder(const QUuid &uuid, const QUuid &parent, const QString &name)
{
    auto folder = std::make_shared<FavoriteFolder>();
    folder->setUuid(uuid);
    folder->setParentUuid(parent);
    folder->setName(name);
    return folder;
}

// Lowers one of the process's limits while it lives.
class Limit
{
public:
    // Only the soft limit changes. The hard limit stays, which is what lets the destructor raise
    // the soft one again without special rights. Check set() before relying on the limit, or the
    // test may run without it.
    Limit(int resource, rlim_t value)
        : m_resource(resource)
    {
        getrlimit(m_resource, &m_previous);
        rlimit lowered = m_previous;
        lowered.rlim_cur = value;
        m_set = setrlimit(m_resource, &lowered) == 0;
    }
    // The limit covers the whole process, so the object should live just around the call under
    // test: test code that opens or writes files would be hit too.
    ~Limit() { setrlimit(m_resource, &m_previous); }
    bool set() const { return m_set; }

private:
    int m_resource;
    rlimit m_previous;
    bool m_set = false;
};

// What loadRefuses puts at the path before it loads: given bytes, nothing, a directory, a named
// pipe, or a file of a given size with no data written.
enum class LoadFrom { Bytes, Missing, Directory, Fifo, Sparse };
enum class SaveFailure { GoneFromLibrary, NoTemporaryFile, WriteFails };

} // namespace

// Lets the enums be used as test data columns. The macro has to stand at global scope, after the
// enums and before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(LoadFrom)
Q_DECLARE_METATYPE(SaveFailure)

class TestFavoritesFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests, and pairs a test with its rows by the _data
    // suffix, so the two names must be changed together.
    void initTestCase();

    void loadRefuses_data();
    void loadRefuses();
    void loadReadsEveryCell();
    void saveWritesTheCompactForm();
    void saveCompletesMissingTexts();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void positionFromJson_data();
    void positionFromJson();
    void positionToJson_data();
    void positionToJson();

private:
    // Holds the library file, which is removed together with this object after the last test.
    QTemporaryDir m_dir;
    QString m_library;
};

void TestFavoritesFile::initTestCase()
{
    KestrovaText::initTextTables();
    m_library = m_dir.filePath(QStringLiteral("library.db"));
    LibraryFixture::createFile(m_library);
}

// bytes matters only for LoadFrom::Bytes and size only for LoadFrom::Sparse. An empty tag means
// the log is not checked for that row.
void TestFavoritesFile::loadRefuses_data()
{
    QTest::addColumn<LoadFrom>("from");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size");
    // %1 stands for the file's path.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tag");

    const auto bytes = [](const char *name, const QByteArray &content, const QString &error,
                          const QString &tag = {}) {
        QTest::newRow(name) << LoadFrom::Bytes << content << qint64(0) << error << tag;
    };
    // Shared by several faults of a favourite: a book id that is not a positive whole int, and an
    // unknown or null language.
    const QString inFolder = g_badFormat + QStringLiteral("(0xF4512473)");

    bytes("not JSON", "{\"favorites\":", parseError("{\"favorites\":"));
    bytes("empty file", "", parseError(""));
    // The code is set by hand to get Qt's text for it. Unlike the rows that use parseError, this
    // one demands a particular reason, whatever the parser would answer.
    QJsonParseError deep;
    deep.error = QJsonParseError::DeepNesting;
    bytes("nesting too deep", "{\"favorites\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
          QStringLiteral("Не удалось распарсить файл \"%1\". Ошибка: ") + deep.errorString());
    bytes("an array at the top", "[]", g_badFormat);
    // The user's message carries no code here; the code goes to the log, which is why the tag is
    // checked.
    bytes("no tables", "{}", g_badFormat, QStringLiteral("ERROR 0xF9612473"));
    bytes("no folder table", file({{QStringLiteral("favorites"), favoriteTable({favoriteRow()})}}), g_badFormat,
          QStringLiteral("ERROR 0xF9612473"));
    // Two faults at once. The favourite's message is the expected one, so the favourites are read
    // before the lack of a folder table is reported.
    bytes("no folder table and a bad favourite",
          file({{QStringLiteral("favorites"), favoriteTable({favoriteRow({{QStringLiteral("bookId"), 0}})})}}),
          inFolder);
    // The key is present but holds an array instead of an object with columns and rows, and that
    // gives a different message from a missing table.
    bytes("folder table that is no table",
          file({{QStringLiteral("favoriteCatalogs"), QJsonArray()}, {QStringLiteral("favorites"), favoriteTable({})}}),
          QStringLiteral("Таблица в JSON файле повреждена!"), QStringLiteral("ERROR 0xFD47C450"));
    // mid(0, 8) keeps eight of the nine columns and drops favoriteText. There are no rows, so the
    // header alone must cause the refusal. The 3 in the message is the value of
    // QJsonValue::String.
    bytes("favourite column missing",
          file({{QStringLiteral("favoriteCatalogs"), folderTable({})},
                {QStringLiteral("favorites"), table(g_favoriteColumns.mid(0, 8), {})}}),
          QStringLiteral("Столбец \"favoriteText\" c типом \"3\" не найден в таблице!"));
    // A column is matched by name and type together: parentUuid is there, but as Object, and so
    // counts as not found.
    bytes("folder column of another type",
          file({{QStringLiteral("favoriteCatalogs"),
                 table({{"uuid", "String"}, {"name", "String"}, {"parentUuid", "Object"}}, {})},
                {QStringLiteral("favorites"), favoriteTable({})}}),
          QStringLiteral("Столбец \"parentUuid\" c типом \"3\" не найден в таблице!"));
    // The header is right and the cell is wrong: text is 3 among Qt's JSON types, while the column
    // promises a Double, which is 2. The log line is expected to name both.
    bytes("book id as text", fileWithFavorite("bookId", QStringLiteral("100")),
          QStringLiteral("Таблица в JSON файле повреждена!"), QStringLiteral("ERROR 0xFD47C784 t1=3 t2=2"));

    // Text that is no uuid, a null and the all-zero uuid share one code: a folder must have an id
    // of its own.
    bytes("folder uuid unreadable",
          fileWith({}, {QJsonArray{QStringLiteral("top"), QStringLiteral("Top"), QJsonValue()}}),
          g_badFormat + QStringLiteral("(0xF4512474)"));
    bytes("folder uuid null", fileWith({}, {QJsonArray{QJsonValue(), QStringLiteral("Top"), QJsonValue()}}),
          g_badFormat + QStringLiteral("(0xF4512474)"));
    bytes("folder uuid all zero",
          fileWith({}, {QJsonArray{text(QUuid()), QStringLiteral("Top"), QJsonValue()}}),
          g_badFormat + QStringLiteral("(0xF4512474)"));
    // A null parent is fine and means top level; text that cannot be read as a uuid must not be
    // taken for the same thing.
    bytes("parent uuid unreadable",
          fileWith({}, {QJsonArray{text(g_top), QStringLiteral("Top"), QStringLiteral("{x}")}}),
          g_badFormat + QStringLiteral("(0xF4512480)"));
    bytes("favourite uuid unreadable", fileWithFavorite("uuid", QStringLiteral("1234")),
          g_badFormat + QStringLiteral("(0xF4510074)"));
    bytes("favourite uuid null", fileWithFavorite("uuid", QJsonValue()), g_badFormat + QStringLiteral("(0xF4510074)"));
    // As with a folder's parent, null would be accepted here and only unreadable text is refused.
    bytes("folder of a favourite unreadable", fileWithFavorite("catalogUuid", QStringLiteral("top")),
          g_badFormat + QStringLiteral("(0xF4512483)"));
    // A book id has to be a whole number from 1 to 2147483647. 2.5 has a fraction, and 2147483648
    // is one past the largest int; loadReadsEveryCell shows that the largest int itself is
    // accepted.
    bytes("book id 2.5", fileWithFavorite("bookId", 2.5), inFolder);
    bytes("book id null", fileWithFavorite("bookId", QJsonValue()), inFolder);
    bytes("book id 2^31", fileWithFavorite("bookId", 2147483648.0), inFolder);
    bytes("book id 0", fileWithFavorite("bookId", 0), inFolder);
    bytes("language de", fileWithFavorite("language", QStringLiteral("de")), inFolder);
    bytes("language null", fileWithFavorite("language", QJsonValue()), inFolder);
    bytes("start position null", fileWithFavorite("startSelectedPosition", QJsonValue()),
          g_badFormat + QStringLiteral("(0xF4512471)"));
    bytes("end position without a slug",
          fileWithFavorite("endSelectedPosition", QJsonObject{{QStringLiteral("offset"), 10}}),
          g_badFormat + QStringLiteral("(0xF4512472)"));
    // A position the reader could not have marked; the exchange's own reading takes these as 0 or as they are.
    bytes("end position without an offset",
          fileWithFavorite("endSelectedPosition", QJsonObject{{QStringLiteral("sectionSlug"), QStringLiteral("2")}}),
          g_badFormat + QStringLiteral("(0xF4512476)"));
    // Expects the same code as a missing offset. selectedPositionFromJson accepts -3 in its own
    // test, so this check belongs to load and not to the conversion.
    bytes("negative offset", fileWithFavorite("endSelectedPosition", position(QStringLiteral("z"), -4)),
          g_badFormat + QStringLiteral("(0xF4512476)"));
    bytes("negative book id", fileWithFavorite("bookId", -100), inFolder);
    // Both cells are bad and the position's code is expected, which fixes the order of the checks
    // within a row.
    bytes("position read before the book id",
          fileWith({favoriteRow(
              {{QStringLiteral("bookId"), 0}, {QStringLiteral("startSelectedPosition"), QJsonValue()}})}),
          g_badFormat + QStringLiteral("(0xF4512471)"));
    // The first row is good, so reading must go on past it. Language codes are case-sensitive:
    // "en" is what save writes, while "EN" is refused.
    bytes("a bad second favourite",
          fileWith({favoriteRow(), favoriteRow({{QStringLiteral("language"), QStringLiteral("EN")}})}),
          inFolder);

    QTest::newRow("no such file") << LoadFrom::Missing << QByteArray() << qint64(0)
                                  << QStringLiteral("Не удалось открыть файл \"%1\". Ошибка: No such file or directory")
                                  << QString();
    // Expects the same text as the pipe: whatever is not a regular file is refused for that
    // reason, not with an error from reading it.
    QTest::newRow("a directory") << LoadFrom::Directory << QByteArray() << qint64(0)
                                 << QStringLiteral("Не удалось открыть файл \"%1\". Ошибка: это не обычный файл")
                                 << QString();
    // Opening a pipe for reading normally waits for a writer, so load has to notice what it is
    // without getting stuck.
    QTest::newRow("a pipe") << LoadFrom::Fifo << QByteArray() << qint64(0)
                            << QStringLiteral("Не удалось открыть файл \"%1\". Ошибка: это не обычный файл")
                            << QString();
    // Together with the next row this pins the limit as inclusive: maximumFileSize passes the size
    // check and one byte more does not.
    QTest::newRow("one byte over the size")
        << LoadFrom::Sparse << QByteArray() << FavoritesImportData::maximumFileSize + 1
        << QStringLiteral("Не удалось открыть файл \"%1\". Ошибка: файл больше 64 МиБ") << QString();
    // Read whole, and refused only for what it holds.
    QTest::newRow("exactly the size") << LoadFrom::Sparse << QByteArray() << FavoritesImportData::maximumFileSize
                                      << parseError(QByteArray(1, '\0')) << QString();
}

// Puts the row's kind of object at the path, loads it on another thread so that a blocked load can
// be noticed, then compares the message and, if the row has a tag, the log.
void TestFavoritesFile::loadRefuses()
{
    QFETCH(LoadFrom, from);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, error);
    QFETCH(QString, tag);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("favorites.kbm"));
    switch (from) {
    case LoadFrom::Bytes:
        QVERIFY(writeAll(path, bytes));
        break;
    case LoadFrom::Missing:
        break;
    case LoadFrom::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case LoadFrom::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case LoadFrom::Sparse: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Growing the file by resize writes no data, so the large cases stay cheap; the unwritten
        // part reads as zeros.
        QVERIFY(f.resize(size));
        break;
    }
    }

    LogWatch log;
    // Taken before the load starts, so only what is logged from here on is counted.
    const qsizetype mark = log.mark();
    QFuture<QString> loading =
        QtConcurrent::run([path] { return failure([&] { FavoritesImportData::load(path); }); });
    // A load stuck on the pipe is let go by a writer that comes and leaves, so a failure cannot hang the run.
    const auto release = qScopeGuard([&] {
        // With O_NONBLOCK the open fails at once if nobody is reading the pipe, hence the check of
        // fd. If the load is waiting, the open succeeds and wakes it, and the close gives it end
        // of file.
        if (!loading.isFinished() && from == LoadFrom::Fifo) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        // The guard is declared after dir, log and loading, so it runs before they are destroyed.
        // The worker has thus finished before the directory is removed, even when a check below
        // returns early.
        loading.waitForFinished();
    });
    // Gives up after a time limit and leaves the function on failure; the guard above then does
    // the clean-up.
    QTRY_VERIFY(loading.isFinished());
    QCOMPARE(loading.result(), QString(error).replace(QLatin1String("%1"), path));
    // Exactly one match is required, so a fault that is logged twice fails as well.
    if (!tag.isEmpty())
        QCOMPARE(log.count(tag, mark), 1);
}

// Covers what load must accept: both uuid forms, nulls where they are allowed, the largest int
// values, and empty text as distinct from null.
void TestFavoritesFile::loadReadsEveryCell()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("favorites.kbm"));
    // The second folder has a null name and points to the first, whose id is written without
    // braces while the reference has them. The parent must still come out as g_top.
    const QList<QJsonArray> folders{QJsonArray{text(g_top), QStringLiteral("Чтение"), QJsonValue()},
                                    QJsonArray{braced(g_child), QJsonValue(), braced(g_top)}};
    const QList<QJsonArray> favorites{
        favoriteRow({{QStringLiteral("uuid"), braced(g_first)},
                     {QStringLiteral("catalogUuid"), braced(g_child)},
                     {QStringLiteral("startSelectedPosition"), position(QStringLiteral("1/1/1"), 3)},
                     {QStringLiteral("endSelectedPosition"), position(QStringLiteral("2"), 0)},
                     {QStringLiteral("title"), QJsonValue()},
                     {QStringLiteral("note"), QJsonValue()},
                     {QStringLiteral("favoriteText"), QJsonValue()}}),
        favoriteRow({{QStringLiteral("uuid"), text(g_second)},
                     {QStringLiteral("catalogUuid"), QJsonValue()},
                     {QStringLiteral("bookId"), 2147483647},
                     {QStringLiteral("language"), QStringLiteral("st")},
                     {QStringLiteral("endSelectedPosition"), position(QStringLiteral("z"), 2147483647)},
                     {QStringLiteral("title"), QStringLiteral("")},
                     {QStringLiteral("note"), QStringLiteral("")},
                     {QStringLiteral("favoriteText"), QStringLiteral("слово")}})};
    QVERIFY(writeAll(path, fileWith(favorites, folders)));

    std::shared_ptr<FavoritesImportData> data;
    QCOMPARE(failure([&] { data = FavoritesImportData::load(path); }), QString());
    QCOMPARE(data->favoriteFolders().size(), size_t(2));
    const FavoriteFolder &top = *data->favoriteFolders().at(0);
    const FavoriteFolder &child = *data->favoriteFolders().at(1);
    QCOMPARE(top.uuid(), g_top);
    QCOMPARE(top.name(), QStringLiteral("Чтение"));
    QVERIFY(top.parentUuid().isNull());
    QCOMPARE(child.uuid(), g_child);
    // A null name is not refused and reads as an empty one.
    QCOMPARE(child.name(), QString());
    QCOMPARE(child.parentUuid(), g_top);

    QCOMPARE(data->favorites().size(), size_t(2));
    const Favorite &first = *data->favorites().at(0);
    QCOMPARE(first.uuid(), g_first);
    QCOMPARE(first.folderUuid(), g_child);
    QCOMPARE(first.bookId(), 100);
    QCOMPARE(first.language(), KC::Russian);
    QCOMPARE(first.startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("1/1/1")));
    QCOMPARE(first.startSelectedPosition().offset(), 3);
    QCOMPARE(first.endSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("2")));
    QCOMPARE(first.endSelectedPosition().offset(), 0);
    // The file has no section codes: the import finds them in the library.
    QCOMPARE(first.startSelectedPosition().sectionCode(), QString());
    QCOMPARE(first.startSelectedPosition().sectionIndex(), std::nullopt);
    // A null title becomes a title that is set but empty, whereas a null note or quoted text stays
    // unset. Code that tests these optionals depends on the difference.
    QCOMPARE(first.title(), std::optional<QString>(QString()));
    QCOMPARE(first.note(), std::nullopt);
    QCOMPARE(first.favoriteText(), std::nullopt);

    const Favorite &second = *data->favorites().at(1);
    QVERIFY(second.folderUuid().isNull());
    QCOMPARE(second.bookId(), 2147483647);
    QCOMPARE(second.language(), KC::Sanskrit);
    QCOMPARE(second.endSelectedPosition().offset(), 2147483647);
    // An empty string in the file is a note that is set, unlike the null of the first favourite.
    QCOMPARE(second.note(), std::optional<QString>(QString()));
    QCOMPARE(second.favoriteText(), std::optional<QString>(QStringLiteral("слово")));

    // Favourites without any folder.
    QVERIFY(writeAll(path, fileWith({favoriteRow({{QStringLiteral("catalogUuid"), QJsonValue()}})}, {})));
    // The folder table is present with no rows, which is allowed; loadRefuses covers the file
    // where the table is absent.
    QCOMPARE(failure([&] { data = FavoritesImportData::load(path); }), QString());
    QVERIFY(data->favoriteFolders().empty());
    QCOMPARE(data->favorites().size(), size_t(1));
}

// Everything is set, so the library is never asked: a library that is not open would fail any question.
void TestFavoritesFile::saveWritesTheCompactForm()
{
    FavoritesImportData data;
    data.favoriteFolders().push_back(makeFolder(g_top, QUuid(), QStringLiteral("Чтение")));
    data.favoriteFolders().push_back(makeFolder(g_child, g_top, QStringLiteral("Стихи")));
    auto favorite = makeFavorite(g_first, g_child, 100, KC::Russian, 3, 12);
    favorite->startSelectedPosition().setSectionSlug(QStringLiteral("1/1/1"));
    // The section code and index are set on purpose: they do not appear in the expected text,
    // because the file keeps only the offset and the slug.
    favorite->startSelectedPosition().setSectionCode(QStringLiteral("1.1.1"));
    favorite->startSelectedPosition().setSectionIndex(2);
    favorite->endSelectedPosition().setSectionSlug(QStringLiteral("1/1/2"));
    favorite->setTitle(QStringLiteral("Заголовок"));
    // A note the library holds as NULL.
    favorite->setNote(QString());
    favorite->setFavoriteText(QStringLiteral("текст \"в кавычках\""));
    data.favorites().push_back(favorite);
    auto loose = makeFavorite(g_second, QUuid(), 7, KC::English, 0, 0);
    loose->startSelectedPosition().setSectionSlug(QStringLiteral("a"));
    loose->endSelectedPosition().setSectionSlug(QStringLiteral("a"));
    // A null string as title is written as "", while a null string as note is written as null, as
    // in the favourite above.
    loose->setTitle(QString());
    loose->setNote(QStringLiteral("n"));
    loose->setFavoriteText(QStringLiteral(""));
    data.favorites().push_back(loose);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("favorites.kbm"));
    // The old content is longer than the new, so any of it left behind would show in the byte
    // comparison.
    QVERIFY(writeAll(path, QByteArray(4096, 'x')));
    QCOMPARE(failure([&] { data.save(std::make_shared<KestrovaDB>(), path); }), QString());

    // QJsonObject keeps its keys sorted, which is why columns comes before rows and offset before
    // sectionSlug. The cells follow the column order instead. %1 and %2 are the two folders, %3
    // and %4 the two favourites.
    const QByteArray expected =
        QStringLiteral(
            R"({"favoriteCatalogs":{"columns":[{"name":"uuid","type":"String"},{"name":"name","type":"String"},)"
            R"({"name":"parentUuid","type":"String"}],"rows":[["%1","Чтение",null],["%2","Стихи","%1"]]},)"
            R"("favorites":{"columns":[{"name":"uuid","type":"String"},{"name":"catalogUuid","type":"String"},)"
            R"({"name":"bookId","type":"Double"},{"name":"language","type":"String"},)"
            R"({"name":"startSelectedPosition","type":"Object"},{"name":"endSelectedPosition","type":"Object"},)"
            R"({"name":"title","type":"String"},{"name":"note","type":"String"},)"
            R"({"name":"favoriteText","type":"String"}],"rows":[)"
            R"(["%3","%2",100,"ru",{"offset":3,"sectionSlug":"1/1/1"},{"offset":12,"sectionSlug":"1/1/2"},)"
            R"("Заголовок",null,"текст \"в кавычках\""],)"
            R"(["%4",null,7,"en",{"offset":0,"sectionSlug":"a"},{"offset":0,"sectionSlug":"a"},"","n",""]]}})")
            .arg(text(g_top), text(g_child), text(g_first), text(g_second))
            .toUtf8();
    QCOMPARE(readAll(path), expected);
    // Hidden files are listed too, so that a temporary file left beside the target is noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("favorites.kbm")});

    // Loads the saved file back: a null note comes out unset and an empty quoted text comes out
    // set, so both survive the round trip.
    std::shared_ptr<FavoritesImportData> read;
    QCOMPARE(failure([&] { read = FavoritesImportData::load(path); }), QString());
    QCOMPARE(read->favorites().at(0)->note(), std::nullopt);
    QCOMPARE(read->favorites().at(0)->favoriteText(), favorite->favoriteText());
    QCOMPARE(read->favorites().at(1)->favoriteText(), std::optional<QString>(QString()));
    QCOMPARE(read->favoriteFolders().at(1)->parentUuid(), g_top);
}

// Saves three favourites that lack nearly everything, one text, and nothing, and checks that only
// the gaps are filled from the library.
void TestFavoritesFile::saveCompletesMissingTexts()
{
    using namespace LibraryFixture;
    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = openCopy(m_library, dir.path());
    // With the note NULL in the library, the completed favourite must end with no note rather than
    // an empty one.
    db->exec(QStringLiteral("UPDATE Favorites SET note=NULL WHERE uuid='%1'").arg(text(g_favoriteReading)));

    FavoritesImportData data;
    // Nothing but the place: slugs and all three texts come from the library.
    auto bare = makeFavorite(g_favoriteReading, g_folderReading, g_bhagavatamBook, KC::Russian, 3, 12);
    // Only the quoted text is missing; what is set stays.
    auto partly = makeFavorite(g_favoriteLoose, QUuid(), g_gitaBook, KC::Russian, 1, 2);
    // Values the library is not expected to hold, so a save that overwrote what is already set
    // would be caught below.
    partly->startSelectedPosition().setSectionSlug(QStringLiteral("mine"));
    partly->endSelectedPosition().setSectionSlug(QStringLiteral("mine"));
    partly->setTitle(QStringLiteral("Мой"));
    partly->setNote(QStringLiteral("моя заметка"));
    // Not in the library at all, and nothing missing.
    auto stranger = makeFavorite(g_first, QUuid(), 5, KC::English, 0, 0);
    stranger->startSelectedPosition().setSectionSlug(QStringLiteral("s"));
    stranger->endSelectedPosition().setSectionSlug(QStringLiteral("s"));
    stranger->setTitle(QStringLiteral("t"));
    stranger->setNote(QStringLiteral("n"));
    stranger->setFavoriteText(QStringLiteral("x"));
    // data shares these objects with the local pointers, which is how the test can see what save
    // filled in.
    data.favorites() = {bare, partly, stranger};

    const QString path = dir.filePath(QStringLiteral("favorites.kbm"));
    QCOMPARE(failure([&] { data.save(db, path); }), QString());
    // Completed in place.
    QCOMPARE(bare->title(), std::optional<QString>(QStringLiteral("Первый стих")));
    QCOMPARE(bare->startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("1/1/1")));

    std::shared_ptr<FavoritesImportData> read;
    QCOMPARE(failure([&] { read = FavoritesImportData::load(path); }), QString());
    QCOMPARE(read->favorites().size(), size_t(3));
    const Favorite &first = *read->favorites().at(0);
    QCOMPARE(first.startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("1/1/1")));
    // The offsets given to makeFavorite stay 3 and 12; only the slugs are looked up, and here both
    // ends lie in the same section.
    QCOMPARE(first.endSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("1/1/1")));
    QCOMPARE(first.startSelectedPosition().offset(), 3);
    QCOMPARE(first.title(), std::optional<QString>(QStringLiteral("Первый стих")));
    QCOMPARE(first.note(), std::nullopt);
    QCOMPARE(first.favoriteText(), std::optional<QString>(QStringLiteral("marked text of 1.1.1")));
    const Favorite &second = *read->favorites().at(1);
    QCOMPARE(second.startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("mine")));
    QCOMPARE(second.title(), std::optional<QString>(QStringLiteral("Мой")));
    QCOMPARE(second.note(), std::optional<QString>(QStringLiteral("моя заметка")));
    QCOMPARE(second.favoriteText(), std::optional<QString>(QStringLiteral("marked text of 12")));
    // The favourite unknown to the library is written in its place and causes no failure, since
    // nothing had to be looked up for it.
    QCOMPARE(read->favorites().at(2)->uuid(), g_first);
}

void TestFavoritesFile::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<SaveFailure>("cause");
    // %1 stands for the path; what follows it is the system's reason.
    QTest::addColumn<QString>("start");

    // The empty start accepts any message, so this row asks only that some reason is given.
    QTest::newRow("favourite gone from the library") << SaveFailure::GoneFromLibrary << QString();
    QTest::newRow("no temporary file") << SaveFailure::NoTemporaryFile
                                       << QStringLiteral("Не удалось открыть файл \"%1\" для записи. Ошибка: ");
    QTest::newRow("writing fails") << SaveFailure::WriteFails
                                   << QStringLiteral("Не удалось записать файл \"%1\". Ошибка: ");
}

// Makes a save fail in one of three ways, then checks the start of the message, that the old file
// is unchanged and that nothing was left beside it.
void TestFavoritesFile::failedSaveKeepsTheOldFile()
{
    QFETCH(SaveFailure, cause);
    QFETCH(QString, start);

    QTemporaryDir dir;
    const std::shared_ptr<KestrovaDB> db = LibraryFixture::openCopy(m_library, dir.path());
    // Kept apart from the library's directory, so the listing at the end should hold nothing but
    // the saved file.
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("favorites.kbm"));
    const QByteArray old("the old file");
    QVERIFY(writeAll(path, old));

    FavoritesImportData data;
    data.favoriteFolders().push_back(makeFolder(g_top, QUuid(), QStringLiteral("Top")));
    auto favorite = makeFavorite(g_first, g_top, 100, KC::Russian, 0, 0);
    favorite->startSelectedPosition().setSectionSlug(QStringLiteral("s"));
    favorite->endSelectedPosition().setSectionSlug(QStringLiteral("s"));
    favorite->setTitle(QStringLiteral("t"));
    favorite->setNote(QStringLiteral("n"));
    // Without the quoted text save has to ask the library about g_first, which is not there. In
    // the other cases the favourite is complete, so the failure can only come from the file.
    if (cause != SaveFailure::GoneFromLibrary)
        favorite->setFavoriteText(QStringLiteral("x"));
    data.favorites().push_back(favorite);

    // Declared outside the branches so that the limits are lifted before the checks, which
    // themselves need to open files.
    QString thrown;
    if (cause == SaveFailure::NoTemporaryFile) {
        // Every descriptor below the limit is taken: no file can be opened, not even a temporary one.
        const int lowest = ::open("/dev/null", O_RDONLY);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        // The system hands out the lowest free descriptor, and the limit is one above the highest
        // allowed. If lowest is 12, then 0 to 11 are in use and 12 is refused. The library was
        // opened earlier and keeps its descriptors.
        const Limit limit(RLIMIT_NOFILE, rlim_t(lowest));
        QVERIFY(limit.set());
        thrown = failure([&] { data.save(db, path); });
    } else if (cause == SaveFailure::WriteFails) {
        // The temporary file may not grow past a few bytes; the signal would end the process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        // Declared before limit and so undone after it: the size limit is gone by the time the
        // signal can end the process again.
        const auto restore = qScopeGuard([previous] { std::signal(SIGXFSZ, previous); });
        // Eight bytes are fewer than even the first key of the file needs. With the signal
        // ignored, the write past them returns an error that save can report.
        const Limit limit(RLIMIT_FSIZE, 8);
        QVERIFY(limit.set());
        thrown = failure([&] { data.save(db, path); });
    } else {
        thrown = failure([&] { data.save(db, path); });
    }
    QVERIFY2(!thrown.isEmpty(), "the save did not fail");
    const QString expectedStart = QString(start).replace(QLatin1String("%1"), path);
    QVERIFY2(thrown.startsWith(expectedStart), qPrintable(thrown));
    // The fixed part alone is not enough: the system's reason must follow it. Its wording is left
    // open.
    QVERIFY2(thrown.size() > expectedStart.size(), "no reason given");
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("favorites.kbm")});
}

void TestFavoritesFile::positionFromJson_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("offset");

    // Parses real JSON text rather than building values in code, so numbers arrive just as they
    // would from a file.
    const auto object = [](const QByteArray &json) { return QJsonValue(QJsonDocument::fromJson(json).object()); };
    const QString notObject = g_badFormat + QStringLiteral("(0xF4512471)");
    const QString noSlug = g_badFormat + QStringLiteral("(0xF4512472)");

    // These rows share the slug "s"; only the offset differs, and no error is expected.
    const auto read = [&](const char *name, const QByteArray &json, int offset) {
        QTest::newRow(name) << object(json) << QString() << QStringLiteral("s") << offset;
    };
    const auto refused = [](const char *name, const QJsonValue &value, const QString &error) {
        QTest::newRow(name) << value << error << QString() << 0;
    };
    read("slug and offset", R"({"offset":10,"sectionSlug":"s"})", 10);
    read("no offset", R"({"sectionSlug":"s"})", 0);
    read("negative offset", R"({"offset":-3,"sectionSlug":"s"})", -3);
    read("offset in exponent form", R"({"offset":1e3,"sectionSlug":"s"})", 1000);
    // An offset that is not a whole number within int, or is not a number at all, becomes 0 and is
    // no error. So 2.5, 2147483648 and "7" all give 0, while 1e3 is a whole number and gives 1000.
    read("fractional offset", R"({"offset":2.5,"sectionSlug":"s"})", 0);
    read("offset past 32 bits", R"({"offset":2147483648,"sectionSlug":"s"})", 0);
    read("offset as text", R"({"offset":"7","sectionSlug":"s"})", 0);
    refused("no slug", object(R"({"offset":10})"), noSlug);
    // An empty slug, or one that is not text, is treated like a missing one, because a position
    // cannot be found without it.
    refused("empty slug", object(R"({"offset":10,"sectionSlug":""})"), noSlug);
    refused("slug as a number", object(R"({"offset":10,"sectionSlug":5})"), noSlug);
    refused("null", QJsonValue(), notObject);
    refused("text", QJsonValue(QStringLiteral("s")), notObject);
    refused("array", QJsonValue(QJsonArray{10, QStringLiteral("s")}), notObject);
}

void TestFavoritesFile::positionFromJson()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    QFETCH(QString, slug);
    QFETCH(int, offset);

    // Filled beforehand with values that differ from the expected ones. An offset of 0 must
    // therefore have been written by the call, not left over.
    SelectedPosition position;
    position.setSectionSlug(QStringLiteral("old"));
    position.setSectionCode(QStringLiteral("1.2"));
    position.setSectionIndex(7);
    position.setOffset(99);
    QCOMPARE(failure([&] { FavoritesImportData::selectedPositionFromJson(value, position); }), error);
    // After a refusal the content of position is not checked, so callers cannot take it from here
    // that it is unchanged.
    if (!error.isEmpty())
        return;
    QCOMPARE(position.sectionSlug(), std::optional<QString>(slug));
    QCOMPARE(position.offset(), offset);
    // The conversion sets the slug and offset and must leave the section code and index alone,
    // since the JSON has neither.
    QCOMPARE(position.sectionCode(), QStringLiteral("1.2"));
    QCOMPARE(position.sectionIndex(), std::optional<quint64>(7));
}

void TestFavoritesFile::positionToJson_data()
{
    // Separate from slug because a string column cannot tell a slug that was never set from one
    // that is set and empty.
    QTest::addColumn<bool>("hasSlug");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("error");

    // The dash in the slug is not ASCII; it must be written as plain UTF-8 and not as an escape.
    QTest::newRow("slug and offset") << true << QStringLiteral("12/5–7") << 42
                                     << QByteArray(R"({"offset":42,"sectionSlug":"12/5–7"})") << QString();
    QTest::newRow("no slug") << false << QString() << 42 << QByteArray() << QStringLiteral("ERROR 0xC4876413");
    // Such a position could not be read back.
    QTest::newRow("empty slug") << true << QString() << 42 << QByteArray() << QStringLiteral("ERROR 0xC4876413");
}

void TestFavoritesFile::positionToJson()
{
    QFETCH(bool, hasSlug);
    QFETCH(QString, slug);
    QFETCH(int, offset);
    QFETCH(QByteArray, written);
    QFETCH(QString, error);

    SelectedPosition position;
    if (hasSlug)
        position.setSectionSlug(slug);
    // Set so that the comparison would fail if the code or index found its way into the JSON.
    position.setSectionCode(QStringLiteral("1.2"));
    position.setSectionIndex(7);
    position.setOffset(offset);
    QJsonObject object;
    QCOMPARE(failure([&] { object = FavoritesImportData::selectedPositionToJson(position); }), error);
    // After an error there is no object to compare; the message has already been checked.
    if (error.isEmpty())
        QCOMPARE(QJsonDocument(object).toJson(QJsonDocument::Compact), written);
}

// The Q_OBJECT class is defined in a source file and not in a header, so its moc file has to be
// included here, after the class, for the test to link.
KESTROVA_TEST_MAIN(TestFavoritesFile)
#include "tst_favoritesfile.moc"
