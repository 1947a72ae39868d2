#include "common/TestMain.h"

#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/Exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

const QFileDevice::Permissions g_ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner;
// Owner, group and other bits; the "user" bits only repeat the owner's for the current user.
const QFileDevice::Permissions g_permissionBits(0x7077);

enum class Owner { NoSettingsTable, NoRow, Row };

// A library database file with or without the owner setting.
void makeLibrary(const QString &path, Owner kind, const QString &owner = {})
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        if (kind == Owner::NoSettingsTable) {
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Other (x INTEGER)")));
        } else {
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Settings (key TEXT PRIMARY KEY, value TEXT)")));
            if (kind == Owner::Row) {
                QVERIFY(q.prepare(QStringLiteral("INSERT INTO Settings VALUES ('DBOwned', ?)")));
                q.addBindValue(owner);
                QVERIFY(q.exec());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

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
    m_settings->clear();
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
}

void TestLocationInfo::cleanup()
{
    m_locations.reset();
    m_settings.reset();
    m_dir.reset();
}

LocationInfo &TestLocationInfo::locations()
{
    if (!m_locations)
        m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    return *m_locations;
}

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
    locations().selectLegacyAccountLibrary(email);
    const QString accounts = m_dir->path() + QStringLiteral("/Accounts");
    const QString library = accounts + QLatin1Char('/') + hashedName(email.trimmed().toLower());
    QVERIFY(locations().isAccountLibrarySelected());
    QCOMPARE(locations().getDBFilePath(), library + QStringLiteral("/Kestrova.db"));
    QCOMPARE(locations().getIndexDir(KestrovaConstants::Russian), library + QStringLiteral("/Index_2"));
    QCOMPARE(locations().getWordByWordIndexDir(), library + QStringLiteral("/Index2"));
    QCOMPARE(locations().getGlossaryIndexDir(), library + QStringLiteral("/Index3"));
    QCOMPARE(locations().getLogDir(), m_dir->path() + QStringLiteral("/Log"));
    QCOMPARE(QFile::permissions(accounts) & g_permissionBits, g_ownerOnly);
    QCOMPARE(QFile::permissions(library) & g_permissionBits, g_ownerOnly);
}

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
    QTest::newRow("other owner") << int(Owner::Row);
    QTest::newRow("no owner") << int(Owner::NoRow);
}

void TestLocationInfo::legacyLibraryOfAnotherAccountIsLeftAlone()
{
    QFETCH(int, kind);
    const QString legacy = m_dir->filePath(QStringLiteral("Kestrova.db"));
    makeLibrary(legacy, Owner(kind), QStringLiteral("other@example.com"));
    const QByteArray before = [&] { QFile f(legacy); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    QVERIFY(locations().getDBFilePath().startsWith(m_dir->path() + QStringLiteral("/Accounts/")));
    QFile f(legacy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestLocationInfo::refusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("accounts is a symlink") << "symlink" << "Account libraries directory is a symlink";
    QTest::newRow("accounts cannot be created") << "file" << "Cannot create account libraries directory";
    QTest::newRow("library db is a directory") << "dbdir" << "Account library database is not a regular file";
    QTest::newRow("no settings table") << "notable" << "Cannot inspect account library owner: ";
    QTest::newRow("owned by another") << "mismatch" << "Account library owner mismatch";
}

void TestLocationInfo::refusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    const QString accounts = m_dir->filePath(QStringLiteral("Accounts"));
    const QString library = accounts + QLatin1Char('/') + hashedName(QStringLiteral("reader@example.com"));
    QTemporaryDir elsewhere;
    if (setup == QLatin1String("symlink")) {
        QVERIFY(QFile::link(elsewhere.path(), accounts));
    } else if (setup == QLatin1String("file")) {
        QFile file(accounts);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(library));
        const QString db = library + QStringLiteral("/Kestrova.db");
        if (setup == QLatin1String("dbdir"))
            QVERIFY(QDir().mkpath(db));
        else if (setup == QLatin1String("notable"))
            makeLibrary(db, Owner::NoSettingsTable);
        else
            makeLibrary(db, Owner::Row, QStringLiteral("other@example.com"));
    }

    expectThrow([&] { locations().selectLegacyAccountLibrary(QStringLiteral("Reader@example.com")); }, error);
    // A refused selection leaves the state as it was.
    QVERIFY(!locations().isAccountLibrarySelected());
    QCOMPARE(locations().getDBFilePath(), m_dir->filePath(QStringLiteral("Kestrova.db")));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void TestLocationInfo::selectionFreezeAndRelease()
{
    const QString once = QStringLiteral("Legacy account library can only be selected once before worker startup");
    expectThrow([&] { locations().selectLegacyAccountLibrary(QStringLiteral("   ")); }, once);

    locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com"));
    expectThrow([&] { locations().selectLegacyAccountLibrary(QStringLiteral("reader@example.com")); }, once);

    using kestrova::test::runOnOtherThread;
    expectThrow([&] { runOnOtherThread([this] { locations().freezeLibraryDirectory(); }); },
                QStringLiteral("Library paths must be frozen on the startup thread"));
    expectThrow([&] { runOnOtherThread([this] { locations().releaseLibraryDirectory(); }); },
                QStringLiteral("Library paths must be released on the startup thread"));

    locations().freezeLibraryDirectory();
    QVERIFY(locations().isLibraryDirectoryFrozen());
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
    const QString dir = QFileInfo(prepared.path()).canonicalFilePath();
    expectThrow([&] { locations().selectPreparedLibraryDirectory(QStringLiteral("relative/dir")); },
                QStringLiteral("Invalid prepared library directory"));
    expectThrow([&] { locations().selectPreparedLibraryDirectory(dir); },
                QStringLiteral("Prepared library database is missing"));
    makeLibrary(dir + QStringLiteral("/Kestrova.db"), Owner::NoRow);
    for (const char *name : {"Index_1", "Index_2", "Index_3", "Index2"})
        QVERIFY(QDir(dir).mkdir(QLatin1String(name)));
    expectThrow([&] { locations().selectPreparedLibraryDirectory(dir); },
                QStringLiteral("Prepared library index directory is missing"));
    QVERIFY(QDir(dir).mkdir(QStringLiteral("Index3")));

    locations().selectPreparedLibraryDirectory(dir);
    QVERIFY(locations().isPreparedLibrary());
    QCOMPARE(locations().getDBFilePath(), dir + QStringLiteral("/Kestrova.db"));
    expectThrow([&] { locations().selectPreparedLibraryDirectory(dir); },
                QStringLiteral("Library directory can only be selected once before worker startup"));
}

KESTROVA_TEST_MAIN(TestLocationInfo)
#include "tst_locationinfo.moc"
