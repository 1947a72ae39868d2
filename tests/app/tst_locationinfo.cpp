/*
 * Checks how LocationInfo chooses the data directory and, within it or elsewhere, the library of
 * an account. init() gives each test a fresh temporary data directory and cleared settings, and
 * locations() builds the LocationInfo at its first call, so a test can lay out files before that.
 * A typical test prepares a sound or damaged library file, selects an account, then compares the
 * reported paths and the bytes left on disk. A LocationInfo takes one selection: a further one
 * throws until releaseLibraryDirectory() has been called, which is why tests that select twice
 * release in between.
 */
#include "common/LibraryFileFaults.h"
#include "common/TestMain.h"

#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using kestrova::test::emptyTableList;
using kestrova::test::makeFirstPageOnly;
using kestrova::test::runOnFile;

namespace {

// Mode 0700, which is 0x7000 in Qt's bits. A directory that grants anything to the group or to
// others compares unequal after masking with g_permissionBits.
const QFileDevice::Permissions g_ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner;
// Owner, group and other bits; the "user" bits only repeat the owner's for the current user.
const QFileDevice::Permissions g_permissionBits(0x7077);

// What makeLibrary() writes: NoSettingsTable is a database with one unrelated table, NoRow has a
// Settings table without the DBOwned key, Row has that key too, and NoDatabase is plain text. The
// test table carries it as an int and casts it back.
enum class Owner { NoSettingsTable, NoRow, Row, NoDatabase };

// A library database file with or without the owner setting, or a file of the name that is no database.
void makeLibrary(const QString &path, Owner kind, const QString &owner = {})
{
    if (kind == Owner::NoDatabase) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 14 bytes repeated 600 times make 8400, well over SQLite's 100-byte header, so the file
        // is not merely too short to be a database.
        QVERIFY(file.write(QByteArray("not a library\n").repeated(600)) > 0);
        return;
    }
    {
        // The inner scope ends the lives of the connection and query objects before
        // removeDatabase() below; Qt warns of a connection still in use otherwise. The name
        // "fixture" is free again for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        if (kind == Owner::NoSettingsTable) {
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Other (x INTEGER)")));
        } else {
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Settings (key TEXT PRIMARY KEY, value TEXT)")));
            if (kind == Owner::Row) {
                // The owner is stored as given, without trimming or lower-casing, so a test can
                // store an address that differs in form from the one it selects.
                QVERIFY(q.prepare(QStringLiteral("INSERT INTO Settings VALUES ('DBOwned', ?)")));
                q.addBindValue(owner);
                QVERIFY(q.exec());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

// The directory name expected for an account: SHA-256 of the UTF-8 key as 64 hexadecimal digits in
// lower case. It does not normalise the key, so callers pass the address already trimmed and in
// lower case.
QString hashedName(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestLocationInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartChoosesAndStoresTheDataDirectory();
    void accountDirectoryIsPrivateAndNamedByTheKey_data();
    void accountDirectoryIsPrivateAndNamedByTheKey();
    void legacyLibraryOfTheAccountIsUsedInPlace();
    void legacyLibraryOfAnotherAccountIsLeftAlone_data();
    void legacyLibraryOfAnotherAccountIsLeftAlone();
    void refusals_data();
    void refusals();
    void damagedLibraryIsSetAsideWhole_data();
    void damagedLibraryIsSetAsideWhole();
    void noLibrarySinceASetAsideNamesTheReadersFile_data();
    void noLibrarySinceASetAsideNamesTheReadersFile();
    void selectionFreezeAndRelease();
    void preparedLibraryDirectory();

private:
    LocationInfo &locations();
    void expectThrow(const std::function<void()> &call, const QString &textPrefix);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
};

void TestLocationInfo::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<Settings>();
    // Drops what an earlier test may have stored, so the key set next is the only one a test
    // starts with.
    m_settings->clear();
    // With this key present LocationInfo takes the temporary directory;
    // firstStartChoosesAndStoresTheDataDirectory() removes it again to reach the other case.
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
}

void TestLocationInfo::cleanup()
{
    // LocationInfo was given a bare pointer to the settings, so it goes first. The directory goes
    // last, when nothing that points into it is left.
    m_locations.reset();
    m_settings.reset();
    m_dir.reset();
}

// Put off until the first call because the constructor reads the settings. After that the same
// object is returned until cleanup(), so a selection lasts across calls within one test.
LocationInfo &TestLocationInfo::locations()
{
    if (!m_locations)
        m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    return *m_locations;
}

// Runs the call and expects an Exception whose text begins with textPrefix, so details after the
// prefix, such as a path, do not matter. An exception of another type is not caught here.
void TestLocationInfo::expectThrow(const std::function<void()> &call, const QString &textPrefix)
{
    try {
        call();
        QFAIL(qPrintable(QStringLiteral("no exception, expected: ") + textPrefix));
    } catch (const Exception &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.startsWith(textPrefix), qPrintable(text));
    }
}

// With no stored location the constructor picks the Data directory under the application's data
// location, creates it and stores the choice. A second object then has to find the choice in the
// settings.
void TestLocationInfo::firstStartChoosesAndStoresTheDataDirectory()
{
    m_settings->remove(QStringLiteral("Locations/Data"));
    const QString expected = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).first()
                             + QStringLiteral("/Data");
    QString chosen;
    {
        const LocationInfo first(m_settings.get(), nullptr);
        chosen = first.getDataLocation();
        QCOMPARE(chosen, expected);
        QVERIFY(QFileInfo(chosen).isDir());
        QVERIFY(!QFile::exists(chosen + QStringLiteral("/kestrova.tmp")));
        QCOMPARE(m_settings->value(QStringLiteral("Locations/Data")).toString(), chosen);
        QCOMPARE(first.getDBFilePath(), chosen + QStringLiteral("/Kestrova.db"));
        QCOMPARE(first.getLogDir(), chosen + QStringLiteral("/Log"));
    }
    // Taking the directory away separates choosing from reading: the second object reports the
    // stored path, and since the directory stays missing, a stored location is not created again.
    QVERIFY(QDir(chosen).removeRecursively());
    const LocationInfo second(m_settings.get(), nullptr);
    QCOMPARE(second.getDataLocation(), chosen);
    QVERIFY(!QFileInfo::exists(chosen));
}

void TestLocationInfo::accountDirectoryIsPrivateAndNamedByTheKey_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("as typed") << "  Reader@Example.COM\t";
    QTest::newRow("plain") << "reader@example.com";
    QTest::newRow("cyrillic") << "Читатель@Пример.рф";
}

void TestLocationInfo::accountDirectoryIsPrivateAndNamedByTheKey()
{
    QFETCH(QString, email);
    // The data directory holds no Kestrova.db of its own here, so the selection goes to a
    // directory under Accounts.
    locations().selectLegacyAccountLibrary(email);
    const QString accounts = m_dir->path() + QStringLiteral("/Accounts");
    const QString library = accounts + QLatin1Char('/') + hashedName(email.trimmed().toLower());
    QVERIFY(locations().isAccountLibrarySelected());
    QCOMPARE(locations().getDBFilePath(), library + QStringLiteral("/Kestrova.db"));
    QCOMPARE(locations().getIndexDir(KestrovaConstants::Russian), library + QStringLiteral("/Index_2"));
    QCOMPARE(locations().getWordByWordIndexDir(), library + QStringLiteral("/Index2"));
    QCOMPARE(locations().getGlossaryIndexDir(), library + QStringLiteral("/Index3"));
    // The log directory does not follow the account: it stays in the data directory.
    QCOMPARE(locations().getLogDir(), m_dir->path() + QStringLiteral("/Log"));
    QCOMPARE(QFile::permissions(accounts) & g_permissionBits, g_ownerOnly);
    QCOMPARE(QFile::permissions(library) & g_permissionBits, g_ownerOnly);
}

// A library found directly in the data directory is used where it is if its stored owner is the
// account, and then no Accounts directory is made. The stored address differs in case and outer
// spaces, so the stored side is normalised for the comparison too.
void TestLocationInfo::legacyLibraryOfTheAccountIsUsedInPlace()
{
    makeLibrary(m_dir->filePath(QStringLiteral("Kestrova.db")), Owner::Row, QStringLiteral(" READER@example.com "));
    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    QVERIFY(locations().isAccountLibrarySelected());
    QCOMPARE(locations().getDBFilePath(), m_dir->filePath(QStringLiteral("Kestrova.db")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("Accounts"))));
}

void TestLocationInfo::legacyLibraryOfAnotherAccountIsLeftAlone_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("owner");
    // True where getUnreadableLegacyLibrary() must name the file. A readable library of someone
    // else, or one without an owner, is passed over without being named.
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("other owner") << int(Owner::Row) << "other@example.com" << false;
    QTest::newRow("no owner") << int(Owner::NoRow) << "" << false;
    // Nobody's, since it names no owner: it is no account's to set aside.
    QTest::newRow("no database") << int(Owner::NoDatabase) << "" << true;
    // The reader's own, with its table list written over: it lists no table and names no owner any more.
    QTest::newRow("no table, the rows still in it") << int(Owner::Row) << "reader@example.com" << true;
}

void TestLocationInfo::legacyLibraryOfAnotherAccountIsLeftAlone()
{
    QFETCH(int, kind);
    QFETCH(QString, owner);
    QFETCH(bool, unreadable);
    const QString legacy = m_dir->filePath(QStringLiteral("Kestrova.db"));
    makeLibrary(legacy, Owner(kind), owner);
    // The reader's address marks the row to be damaged. With its table list intact, this library
    // would be used in place, as in the test before.
    if (owner == QLatin1String("reader@example.com"))
        QVERIFY(emptyTableList(legacy));
    // Read after the damage was done, so the comparison at the end shows that the selection itself
    // changed no byte.
    const QByteArray before = [&] { QFile f(legacy); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    QVERIFY(locations().getDBFilePath().startsWith(m_dir->path() + QStringLiteral("/Accounts/")));
    QCOMPARE(locations().getUnreadableLegacyLibrary(), unreadable ? legacy : QString());
    QFile f(legacy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestLocationInfo::refusals_data()
{
    // A word that refusals() turns into files on disk before the LocationInfo is built.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("accounts is a symlink") << "symlink" << "Account libraries directory is a symlink";
    QTest::newRow("accounts cannot be created") << "file" << "Cannot create account libraries directory";
    QTest::newRow("library db is a directory") << "dbdir" << "Account library database is not a regular file";
    QTest::newRow("owned by another") << "mismatch" << "Account library owner mismatch";
}

void TestLocationInfo::refusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    const QString accounts = m_dir->filePath(QStringLiteral("Accounts"));
    const QString library = accounts + QLatin1Char('/') + hashedName(QStringLiteral("reader@example.com"));
    QTemporaryDir elsewhere;
    // The link leads to a real, empty directory, so the refusal is for the link itself. The last
    // line of the test checks that nothing was written through it.
    if (setup == QLatin1String("symlink")) {
        QVERIFY(QFile::link(elsewhere.path(), accounts));
    } else if (setup == QLatin1String("file")) {
        // A plain file under the name Accounts leaves no room for a directory of that name.
        QFile file(accounts);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // Both remaining rows need the account's directory in place: "dbdir" puts a directory
        // where the database file belongs, "mismatch" a sound library that belongs to another
        // address.
        QVERIFY(QDir().mkpath(library));
        const QString db = library + QStringLiteral("/Kestrova.db");
        if (setup == QLatin1String("dbdir"))
            QVERIFY(QDir().mkpath(db));
        else
            makeLibrary(db, Owner::Row, QStringLiteral("other@example.com"));
    }

    // The capital R matters in the last two rows: the directory was named from the lower-case
    // address, and the selection must still find it.
    expectThrow([&] { locations().selectLegacyAccountLibrary(QStringLiteral("Reader@example.com")); }, error);
    // A refused selection leaves the state as it was.
    QVERIFY(!locations().isAccountLibrarySelected());
    QCOMPARE(locations().getDBFilePath(), m_dir->filePath(QStringLiteral("Kestrova.db")));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

// Each word in the first column names a kind of file that the make lambda in the test lays down;
// the second tells whether that file must be moved away.
void TestLocationInfo::damagedLibraryIsSetAsideWhole_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("setAside");
    // The neighbours that already worked: a library that can be read, of an older or the current schema, stays.
    QTest::newRow("intact") << "intact" << false;
    QTest::newRow("intact, of the current schema") << "current" << false;
    QTest::newRow("empty, with its logs beside it") << "empty" << true;
    // SQLite's file header is 100 bytes long, so the header survives and everything after it is
    // gone.
    QTest::newRow("cut to 100 bytes") << "cut" << true;
    QTest::newRow("no database") << "text" << true;
    QTest::newRow("no settings table") << "notable" << true;
    QTest::newRow("a table of the current schema missing") << "dropped" << true;
    // SQLite lists no table in these and reports no error, but the reader's rows are still in their bytes.
    QTest::newRow("no table: the table list written over as an empty one") << "list emptied" << true;
    QTest::newRow("no table: one page, a table's bytes left on it") << "one page emptied" << true;
}

// The account's library that cannot be read goes aside, under a name of its own beside it, with the logs SQLite
// keeps under its name; the account then starts a fresh one. One that can be read stays where it is.
void TestLocationInfo::damagedLibraryIsSetAsideWhole()
{
    QFETCH(QString, how);
    QFETCH(bool, setAside);
    const QString library = m_dir->filePath(QStringLiteral("Accounts/") + hashedName(QStringLiteral("reader@example.com")));
    const QString db = library + QStringLiteral("/Kestrova.db");
    const QStringList logs{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // A lambda because the same damage is laid down twice, the second time after the first file
    // has been moved away.
    const auto make = [&] {
        QVERIFY(QDir().mkpath(library));
        if (how == QLatin1String("intact") || how == QLatin1String("cut")) {
            makeLibrary(db, Owner::Row, QStringLiteral("reader@example.com"));
            if (how == QLatin1String("cut"))
                QVERIFY(QFile::resize(db, 100));
        } else if (how == QLatin1String("current") || how == QLatin1String("dropped")
                   || how == QLatin1String("list emptied")) {
            {
                // The inner scope lets go of the database object before emptyTableList() works on
                // the same file.
                const auto current = std::make_shared<KestrovaDB>();
                // DELETE is the SQLite journal mode that leaves no -wal file beside the database,
                // so reading the one file compares the whole library.
                current->open(db, 1000, QStringLiteral("DELETE"));
                current->init();
                // One missing table is enough for the library to count as damaged, though the
                // others are there.
                if (how == QLatin1String("dropped"))
                    current->exec(QStringLiteral("DROP TABLE BFI3"));
            }
            if (how == QLatin1String("list emptied"))
                QVERIFY(emptyTableList(db));
        } else if (how == QLatin1String("one page emptied")) {
            // A view lives in the table list alone: one page, whose bytes stay once the list is written over.
            QVERIFY(runOnFile(db, QStringLiteral("CREATE VIEW Reader AS SELECT 'reader@example.com'")));
            // One page at SQLite's usual size of 4096 bytes; this makes sure the row really tests
            // a file with no second page.
            QCOMPARE(QFileInfo(db).size(), 4096);
            QVERIFY(emptyTableList(db));
        } else if (how == QLatin1String("empty")) {
            QFile file(db);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each log contains its own suffix, so the check after the move can tell whether it
            // went to the right name.
            for (const QString &log : logs) {
                QFile beside(db + log);
                QVERIFY(beside.open(QIODevice::WriteOnly));
                beside.write(log.toUtf8() + " of the damaged library");
            }
        } else {
            makeLibrary(db, how == QLatin1String("text") ? Owner::NoDatabase : Owner::NoSettingsTable);
        }
    };
    make();
    const QByteArray before = contents(db);

    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    QVERIFY(locations().isAccountLibrarySelected());
    // The reported path is the usual name in both cases; when the old file was moved away, this is
    // where the fresh library will be made.
    QCOMPARE(locations().getDBFilePath(), db);
    const QString kept = locations().getSetAsideLibrary();
    // A readable library must keep its place and its bytes, and nothing is reported as set aside;
    // the rest of the test is about moved files.
    if (!setAside) {
        QCOMPARE(kept, QString());
        QCOMPARE(contents(db), before);
        return;
    }
    // Selecting only moves the old file away and does not create the fresh library yet.
    QVERIFY(!QFileInfo::exists(db));
    QCOMPARE(QFileInfo(kept).absolutePath(), library);
    // The first name carries date and time alone, such as Kestrova.damaged-20261218-010203.db,
    // with no number after them.
    QVERIFY2(QRegularExpression(QStringLiteral("^Kestrova\\.damaged-\\d{8}-\\d{6}\\.db$"))
                 .match(QFileInfo(kept).fileName())
                 .hasMatch(),
             qPrintable(kept));
    QCOMPARE(contents(kept), before);
    if (how == QLatin1String("empty")) {
        for (const QString &log : logs) {
            QVERIFY(!QFileInfo::exists(db + log));
            QCOMPARE(contents(kept + log), log.toUtf8() + " of the damaged library");
        }
    }

    // Damaged again, in the same second: set aside under another name, and the first one stays as it was.
    locations().releaseLibraryDirectory();
    QVERIFY(locations().getSetAsideLibrary().isEmpty());
    make();
    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    const QString second = locations().getSetAsideLibrary();
    // Only a difference is required, since the clock may or may not have moved on to the next
    // second.
    QVERIFY(!second.isEmpty() && second != kept);
    QCOMPARE(contents(second), before);
    QCOMPARE(contents(kept), before);
}

void TestLocationInfo::noLibrarySinceASetAsideNamesTheReadersFile_data()
{
    QTest::addColumn<QString>("left"); // what the making of the fresh library left under the library's name
    QTest::newRow("nothing") << "nothing";
    // As an earlier version left it when the disk had no room: SQLite's first page, and no table.
    QTest::newRow("its first page, with its logs") << "first page";
}

// The reader's library was set aside and the fresh one never finished: the selection names the newest file it
// set aside, by the time and number in its name, and takes nothing of its own making for a damaged library.
void TestLocationInfo::noLibrarySinceASetAsideNamesTheReadersFile()
{
    QFETCH(QString, left);
    const QString library = m_dir->filePath(QStringLiteral("Accounts/") + hashedName(QStringLiteral("reader@example.com")));
    const QString db = library + QStringLiteral("/Kestrova.db");
    QVERIFY(QDir().mkpath(library));
    // The last name is the one to be found. The time decides first, which rules out
    // 20261217-235959. Then the number counts as a number: 10 is above 2 although the text "-10"
    // sorts before "-2", and the name without a number comes before both.
    const QStringList kept{QStringLiteral("Kestrova.damaged-20261217-235959.db"),
                           QStringLiteral("Kestrova.damaged-20261218-010203-2.db"),
                           QStringLiteral("Kestrova.damaged-20261218-010203.db"),
                           QStringLiteral("Kestrova.damaged-20261218-010203-10.db")};
    for (const QString &name : kept) {
        QFile file(library + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(name.toUtf8()) > 0);
    }
    // Puts a database that is not empty but has no table under the library's name, to be told
    // apart from a damaged library of the reader's.
    if (left == QLatin1String("first page")) {
        QVERIFY(makeFirstPageOnly(db));
        QVERIFY(QFileInfo(db).size() > 0);
        // Indexes of a library no longer there, which the fresh one must not find.
        QVERIFY(QDir().mkpath(library + QStringLiteral("/Index_2/segment")));
    }

    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    QCOMPARE(locations().getDBFilePath(), db);
    QCOMPARE(locations().getSetAsideLibrary(), library + QStringLiteral("/Kestrova.damaged-20261218-010203-10.db"));
    QStringList names = kept;
    names.sort();
    // Exactly the four old files remain: the unfinished file and its logs are removed, not kept as
    // a fifth one. Only files are listed, so the index directory is checked separately.
    QCOMPARE(QDir(library).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    QVERIFY(!QFileInfo::exists(library + QStringLiteral("/Index_2")));

    // Once the fresh library is there, nothing is named.
    locations().releaseLibraryDirectory();
    {
        // A library with its full set of tables now stands under the usual name. The four old
        // files are still there, and the next selection must no longer report them.
        const auto fresh = std::make_shared<KestrovaDB>();
        fresh->open(db, 1000, QStringLiteral("DELETE"));
        fresh->init();
    }
    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    QCOMPARE(locations().getSetAsideLibrary(), QString());
}

void TestLocationInfo::selectionFreezeAndRelease()
{
    const QString once = QStringLiteral("Legacy account library can only be selected once before worker startup");
    // A blank address is refused with the same text as a repeated selection. The refusal does not
    // use up the one selection, so the next call succeeds.
    expectThrow([&] { locations().selectLegacyAccountLibrary(QStringLiteral("   ")); }, once);

    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    // Refused even for the account already selected.
    expectThrow([&] { locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com")); }, once);

    using kestrova::test::runOnOtherThread;
    // Freezing and releasing belong to the thread the LocationInfo was built on, here the test's
    // own. The refusal is raised on the other thread and has to arrive here for expectThrow() to
    // see it.
    expectThrow([&] { runOnOtherThread([this] { locations().freezeLibraryDirectory(); }); },
                QStringLiteral("Library paths must be frozen on the startup thread"));
    expectThrow([&] { runOnOtherThread([this] { locations().releaseLibraryDirectory(); }); },
                QStringLiteral("Library paths must be released on the startup thread"));

    locations().freezeLibraryDirectory();
    QVERIFY(locations().isLibraryDirectoryFrozen());
    // One release undoes both the freeze and the selection, so the path is back in the data
    // directory and another account can be chosen.
    locations().releaseLibraryDirectory();
    QVERIFY(!locations().isLibraryDirectoryFrozen());
    QVERIFY(!locations().isAccountLibrarySelected());
    QCOMPARE(locations().getDBFilePath(), m_dir->filePath(QStringLiteral("Kestrova.db")));

    locations().selectLegacyAccountLibrary(QStringLiteral("second@example.com"));
    QVERIFY(locations().getDBFilePath().contains(hashedName(QStringLiteral("second@example.com"))));
}

void TestLocationInfo::preparedLibraryDirectory()
{
    QTemporaryDir prepared;
    // The expected path is built from the canonical form, so it holds where the temporary
    // directory is reached through a symlink.
    const QString dir = QFileInfo(prepared.path()).canonicalFilePath();
    // The checks are met one after another: first the form of the path, then the database file,
    // then the index directories. No refused call uses up the selection, so the same object serves
    // to the end.
    expectThrow([&] { locations().selectPreparedLibraryDirectory(QStringLiteral("relative/dir")); },
                QStringLiteral("Invalid prepared library directory"));
    expectThrow([&] { locations().selectPreparedLibraryDirectory(dir); },
                QStringLiteral("Prepared library database is missing"));
    // The library has no owner row, which does not stop it from being taken as a prepared one.
    makeLibrary(dir + QStringLiteral("/Kestrova.db"), Owner::NoRow);
    // Four of the five index directories; Index3 is left out, so a single missing one must be
    // enough to refuse.
    for (const char *name : {"Index_1", "Index_2", "Index_3", "Index2"})
        QVERIFY(QDir(dir).mkdir(QLatin1String(name)));
    expectThrow([&] { locations().selectPreparedLibraryDirectory(dir); },
                QStringLiteral("Prepared library index directory is missing"));
    QVERIFY(QDir(dir).mkdir(QStringLiteral("Index3")));

    locations().selectPreparedLibraryDirectory(dir);
    QVERIFY(locations().isPreparedLibrary());
    QCOMPARE(locations().getDBFilePath(), dir + QStringLiteral("/Kestrova.db"));
    // A second selection is refused even for the same directory, with a text other than that for
    // accounts.
    expectThrow([&] { locations().selectPreparedLibraryDirectory(dir); },
                QStringLiteral("Library directory can only be selected once before worker startup"));
}

KESTROVA_TEST_MAIN(TestLocationInfo)
#include "tst_locationinfo.moc"
