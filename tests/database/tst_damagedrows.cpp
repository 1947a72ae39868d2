// A row SQLite cannot read, met after the first row of a read, is damage and not the end of the rows: the read
// throws as a failed statement does, and the application is told, so that no caller takes a short read for the
// whole.

#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "PageNoise.h"

#include "app/ApplicationServices.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "database/Rows.h"
#include "database/SQLiteDatabase.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

using KC = KestrovaConstants;

// Enough rows of each kind that a table spans several leaf pages.
constexpr int g_items = 402;

// Unsynchronised folders and favourites, and a Russian book of as many sections.
void addMany(KestrovaDB &db)
{
    LibraryFixture::addUnsyncedFavorites(db, g_items);
    QStringList texts;
    for (int i = 0; i < g_items; ++i)
        texts << QStringLiteral("Стих %1").arg(i);
    LibraryFixture::addBook(db, 300, KC::Russian, texts);
}

} // namespace

class TestDamagedRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowThatCannotBeReadIsThrown_data();
    void rowThatCannotBeReadIsThrown();
    void libraryReadsMeetDamageOnALaterPage_data();
    void libraryReadsMeetDamageOnALaterPage();
    void everyReadOfRowsStepsThroughTheCheck();

private:
    QTemporaryDir m_dir;
    QString m_template;
    QStringList m_damageReports;
};

void TestDamagedRows::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    LibraryFixture::createFile(m_template, addMany);
}

void TestDamagedRows::init()
{
    m_damageReports.clear();
    ApplicationServices::setLibraryDamageReceiver(
        [this](const QString &path, const QString &) { m_damageReports << path; });
}

void TestDamagedRows::cleanup()
{
    ApplicationServices::setLibraryDamageReceiver(nullptr);
}

void TestDamagedRows::rowThatCannotBeReadIsThrown_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("every row") << "loop" << true;
    QTest::newRow("one row, and whether there is another") << "single row" << true;
    QTest::newRow("every row, on Qt's connection alone") << "loop on Qt's connection" << true;
    // The neighbour that already worked: the end of the rows is no error.
    QTest::newRow("every row of an intact file") << "loop" << false;
    QTest::newRow("one row of an intact file") << "single row" << false;
}

// Three rows, each on a page of its own; with noise on the second row's page the first row reads well, and the
// second cannot be read.
void TestDamagedRows::rowThatCannotBeReadIsThrown()
{
    QFETCH(QString, shape);
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.db"));
    {
        SQLiteDatabase db;
        db.open(path, 1000);
        db.exec(QStringLiteral("CREATE TABLE Big(id INTEGER PRIMARY KEY, payload BLOB)"));
        for (int id = 1; id <= 3; ++id)
            db.exec(QStringLiteral("INSERT INTO Big VALUES(%1, randomblob(3000))").arg(id));
    }
    const QList<qint64> pages = PageNoise::leafPages(path, QStringLiteral("Big"));
    QCOMPARE(pages.size(), 3);
    if (damaged)
        QVERIFY(PageNoise::write(path, pages.at(1)));

    SQLiteDatabase db;
    db.open(path, 1000);
    QSqlQuery q = db.exec(QStringLiteral("SELECT id, length(payload) FROM Big ORDER BY id"), true);
    int read = 0;
    try {
        if (shape == "single row") {
            QVERIFY(Rows::next(db, q));
            ++read;
            QCOMPARE(q.value(0).toInt(), 1);
            QCOMPARE(Rows::next(db, q), true);
            ++read;
        } else if (shape == "loop on Qt's connection") {
            while (Rows::next(db.sqlDatabase(), q))
                ++read;
        } else {
            while (Rows::next(db, q))
                ++read;
        }
        QVERIFY2(!damaged, qPrintable(QStringLiteral("%1 rows read, and no error").arg(read)));
        QCOMPARE(read, shape == "single row" ? 2 : 3);
        QVERIFY(m_damageReports.isEmpty());
    } catch (const DBDamaged &e) {
        QVERIFY2(damaged, e.what());
        QCOMPARE(read, 1);
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("SELECT id, length(payload) FROM Big")), e.what());
        // Told to the application, which sets the library aside, whoever met it.
        QCOMPARE(m_damageReports, QStringList{path});
    }
}

void TestDamagedRows::libraryReadsMeetDamageOnALaterPage_data()
{
    QTest::addColumn<QString>("table"); // the b-tree the noise goes over
    QTest::addColumn<QString>("read");
    QTest::newRow("folders") << "FavoritesCatalog" << "folders";
    QTest::newRow("folders' times of change, for the sync") << "FavoritesCatalog" << "folder times";
    // The migration reads the uuids alone, from the index of the primary key. Neighbours that already worked: it
    // reads inside its write transaction, where SQLite refuses the next write after a read that met damage.
    QTest::newRow("folders, queued by the migration at sign-in")
        << "sqlite_autoindex_FavoritesCatalog_1" << "queue all";
    QTest::newRow("favourites") << "Favorites" << "favourites";
    QTest::newRow("favourites' times of change, for the sync") << "Favorites" << "favourite times";
    QTest::newRow("favourites, queued by the migration at sign-in") << "sqlite_autoindex_Favorites_1" << "queue all";
    QTest::newRow("the folders' journal") << "FavoritesCatalogToSync" << "folder journal";
    QTest::newRow("the favourites' journal") << "FavoritesToSync" << "favourite journal";
    QTest::newRow("the sections of a book") << "BookSections2" << "sections";
    QTest::newRow("the sections of a language") << "BookSections2" << "all sections";
    // The neighbour that already worked: every row of an intact library.
    QTest::newRow("intact") << "" << "folders";
}

// Each of these reads once took the rows before the damaged page for all of them: the sync sent what it had read
// and emptied its journal, the migration queued what it had read.
void TestDamagedRows::libraryReadsMeetDamageOnALaterPage()
{
    QFETCH(QString, table);
    QFETCH(QString, read);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestrova.db"));
    QVERIFY(QFile::copy(m_template, path));
    if (!table.isEmpty())
        QVERIFY(PageNoise::overLastLeaf(path, table));

    const auto db = std::make_shared<KestrovaDB>();
    db->open(path, 1000, QStringLiteral("WAL"));
    const std::map<QString, std::function<size_t()>> reads{
        {"folders", [&] { return db->selectFavoriteFolders(std::nullopt).size(); }},
        {"folder times", [&] { return db->selectFavoriteFoldersTimeOfChangeInfo().size(); }},
        {"favourites", [&] { return db->selectFavorites(std::nullopt, false, {}).size(); }},
        {"favourite times", [&] { return db->selectFavoritesTimeOfChangeInfo().size(); }},
        {"folder journal", [&] { return db->selectFavoriteFoldersToSync().size(); }},
        {"favourite journal", [&] { return db->selectFavoritesToSync().size(); }},
        {"queue all",
         [&] {
             // A library of the version before the journal: the migration queues every folder and favourite.
             db->exec(QStringLiteral("DELETE FROM FavoritesCatalogToSync"));
             db->exec(QStringLiteral("DELETE FROM FavoritesToSync"));
             db->setSettingsValue(QStringLiteral("DatabaseVersion"), 11);
             db->init();
             return db->selectFavoriteFoldersToSync().size() + db->selectFavoritesToSync().size();
         }},
        {"sections", [&] { return db->selectBookSectionCodes(300, KC::Russian).size(); }},
        {"all sections",
         [&] {
             const auto sections = db->selectBookSections(KC::Russian);
             const auto book = sections.find(300);
             return book == sections.end() ? size_t(0) : book->second.size();
         }},
    };
    const std::function<size_t()> &reader = reads.at(read);
    try {
        const size_t count = reader();
        QVERIFY2(table.isEmpty(), qPrintable(QStringLiteral("%1 rows read, and no error").arg(count)));
        QCOMPARE(count, size_t(g_items) + (read == "folders" ? 3 : 0));
    } catch (const DBDamaged &e) {
        QVERIFY2(!table.isEmpty(), e.what());
        QCOMPARE(m_damageReports, QStringList{path});
    }
}

// No read of rows in the program stops at a false that may hide an error: every one steps through Rows::next.
void TestDamagedRows::everyReadOfRowsStepsThroughTheCheck()
{
    const QRegularExpression bareStep(QStringLiteral("\\.(next|previous)\\(\\)"));
    QStringList found;
    QDirIterator files(QStringLiteral(KESTROVA_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    int sqlFiles = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        if (file.endsWith(QStringLiteral("/database/Rows.cpp")))
            continue;
        QFile source(file);
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(source.readAll());
        if (!text.contains(QStringLiteral("QSql")))
            continue;
        ++sqlFiles;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (bareStep.match(lines.at(i)).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines.at(i).trimmed());
        }
    }
    QVERIFY(sqlFiles > 10);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

KESTROVA_TEST_MAIN(TestDamagedRows)
#include "tst_damagedrows.moc"
