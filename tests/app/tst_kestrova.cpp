#include "common/TestMain.h"
#include "common/UrlCatcher.h"

#include "SignedInApplication.h"

#include "common/LibraryFileFaults.h"
#include "common/NoRoom.h"
#include "common/SearchEnd.h"

#include "app/ApplicationServices.h"
#include "app/DPCalculate.h"
#include "app/Initializer.h"
#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/LocationInfo.h"
#include "app/SecondThread.h"
#include "app/TranslatorMngr.h"
#include "app/Settings.h"
#include "app/UserObject.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "update/DatabaseUpdater.h"
#include "favorites/FavoriteHelper.h"
#include "indexing/IndexWriterThread.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/SearchResults2.h"
#include "libraryservice/LibraryService.h"
#include "tabs/TabStatus.h"

#include "LibraryFixture.h"
#include "PageNoise.h"
#include "SampleLibrary.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>
#include <QUrlQuery>

#include <lucene++/LuceneHeaders.h>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

#include <memory>
#include <tuple>


using kestrova::test::app;
using kestrova::test::booksIndexed;
using kestrova::test::g_workWaitMs;
using kestrova::test::signInAs;
using kestrova::test::UrlCatcher;

namespace {

// Asked on the second thread itself, which opens its connection as it starts, before anything queued to it runs.
bool secondThreadHasItsConnection()
{
    bool open = false;
    kestrova::test::runOnThreadOf(app()->secondThread(), [&open] { open = app()->secondThread()->db() != nullptr; });
    return open;
}

} // namespace

// The application object of this process: it signs in and out against the stand-in service, as the login
// page and the main window drive it.
class TestKestrova : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void signInOpensAPrivateLibraryAndSignOutReleasesIt();
    void accountCheckAfterSignIn_data();
    void accountCheckAfterSignIn();
    void libraryOfAnotherOwnerIsRefused_data();
    void libraryOfAnotherOwnerIsRefused();
    void damagedLibraryIsSetAsideAndDownloadedAgain_data();
    void damagedLibraryIsSetAsideAndDownloadedAgain();
    void libraryThatListsNoTableIsNeverDeleted_data();
    void libraryThatListsNoTableIsNeverDeleted();
    void damageMetByTheFavouritesSyncKeepsItsJournal_data();
    void damageMetByTheFavouritesSyncKeepsItsJournal();
    void noRoomForTheFreshLibraryThenRoomAgain_data();
    void noRoomForTheFreshLibraryThenRoomAgain();
    void searchRightAfterASetAsideFindsNothingOfTheOldLibrary_data();
    void searchRightAfterASetAsideFindsNothingOfTheOldLibrary();
    void unreadableLibraryOfTheEarlierLayoutIsToldOnce();
    void reindexCounterDeletesTheFullTextIndexesOnce();
    void updateCountersResetTheUpdateStateOnce();
    void signOutWaitsForPoolJobs();
    void errorsFromAnyThreadReachTheGuiThread();
    void messagesCarryTheirTitles();
    void smallServices();
    void standInPortStaysTheTestsWhileTheServiceIsDown();
    void translatorReadsTheTextAsSelected_data();
    void translatorReadsTheTextAsSelected();
    void pageZoomFollowsTheWindowDensity();
    void currentTabDrivesBookModeAndColours();
    void copiedReaderTextLosesItsFormatting();

private:
    QString libraryDirectory(const QString &email) const;
    bool signInReader() const;
    bool freshLibraryWithUnsyncedFavourites(int count) const;

    std::shared_ptr<const SampleLibrary> m_library;
    std::unique_ptr<LibraryService> m_service;
};

void TestKestrova::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(11);
    m_service = kestrova::test::startStandInForApplication(m_library, kestrova::test::twoReaders());
    QVERIFY(m_service);
}

void TestKestrova::cleanupTestCase()
{
    m_service.reset();
}

void TestKestrova::cleanup()
{
    // A refused sign-in leaves the process waiting for a restart; a sign-out brings back the login state.
    if (app()->runtimeReady() || app()->startupRestartRequired()) {
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
}

QString TestKestrova::libraryDirectory(const QString &email) const
{
    const QByteArray hash = QCryptographicHash::hash(email.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256);
    return app()->locationInfo()->getDataLocation() + "/Accounts/" + QString::fromLatin1(hash.toHex());
}

void TestKestrova::signInOpensAPrivateLibraryAndSignOutReleasesIt()
{
    Settings *settings = app()->settings();
    QSignalSpy ready(app(), &Kestrova::startupReady);
    QSignalSpy initialized(app(), &Kestrova::runtimeInitialized);
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    const QString token = app()->api()->token();
    QVERIFY(app()->loginApplication(true));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(initialized.count(), 1);
    QVERIFY(app()->runtimeReady());

    // The account's own library, owned by it.
    const QString directory = libraryDirectory("reader@example.org");
    QCOMPARE(QFileInfo(app()->locationInfo()->getDBFilePath()).absolutePath(), directory);
    QCOMPARE(QFileInfo(directory).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(app()->db()->getSettingsValue("DatabaseVersion").toInt(), 12);
    QCOMPARE(app()->db()->getSettingsValue("DBOwned").toString(), QStringLiteral("reader@example.org"));
    QCOMPARE(ApplicationServices::dbThreadMngr(), app()->dbThreadMngr());
    QVERIFY(app()->favoriteHelper());
    QCOMPARE(ApplicationServices::favoriteHelper(), app()->favoriteHelper());

    // Token and user saved; the token only encrypted, with a key that lies in an owner-only file.
    const QByteArray stored = settings->value("Login/Token").toByteArray();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains(token.toUtf8()));
    QCOMPARE(settings->value("User/id").toInt(), 7);
    QCOMPARE(settings->value("User/email").toString(), QStringLiteral("reader@example.org"));
    const QFileInfo key(app()->locationInfo()->getDataLocation() + "/Login.key");
    QVERIFY(key.isFile() && !key.isSymLink());
    QCOMPARE(key.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());

    // The account check asks the service and ends; the second thread has its own connection.
    QTRY_VERIFY(!app()->initializer());
    QVERIFY(app()->secondThread()->thread()->isRunning());
    QVERIFY(secondThreadHasItsConnection());

    QSignalSpy authorized(app(), &Kestrova::isAuthorizedChanged);
    QSignalSpy closing(app(), &Kestrova::accountRuntimeClosing);
    QSignalSpy loginRequired(app(), &Kestrova::startupLoginRequired);
    app()->setIsAuthorized(true);
    app()->setIsAuthorized(true);
    QCOMPARE(authorized.count(), 1);
    SecondThread *second = app()->secondThread();
    // The main page unloads the window on the second, and shows the login page on the last.
    QStringList order;
    QObject recorder;
    connect(app(), &Kestrova::isAuthorizedChanged, &recorder, [&] { order << "isAuthorizedChanged"; });
    connect(app(), &Kestrova::accountRuntimeClosing, &recorder, [&] { order << "accountRuntimeClosing"; });
    connect(app(), &Kestrova::initializerChanged, &recorder, [&] { order << "initializerChanged"; });
    connect(app(), &Kestrova::runtimeInitialized, &recorder, [&] { order << "runtimeInitialized"; });
    connect(app(), &Kestrova::startupChanged, &recorder, [&] { order << "startupChanged"; });
    connect(app(), &Kestrova::startupLoginRequired, &recorder, [&] { order << "startupLoginRequired"; });
    app()->logout();
    app()->logout();
    QCOMPARE(authorized.count(), 2);
    QCOMPARE(closing.count(), 1);
    QVERIFY(!settings->contains("Login/Token"));
    QVERIFY(!settings->childGroups().contains("User"));
    QVERIFY(app()->api()->token().isEmpty());
    QTRY_COMPARE(loginRequired.count(), 1);
    QCOMPARE(order, QStringList({"isAuthorizedChanged", "accountRuntimeClosing", "initializerChanged",
                                 "runtimeInitialized", "startupChanged", "startupLoginRequired"}));
    QVERIFY(!app()->runtimeReady());
    QVERIFY(!app()->db());
    QVERIFY(!ApplicationServices::dbThreadMngr());
    QVERIFY(!app()->favoriteHelper());
    QVERIFY(!ApplicationServices::favoriteHelper());
    QVERIFY(!app()->locationInfo()->isAccountLibrarySelected());
    QVERIFY(app()->secondThread() != second);
    QVERIFY(!app()->secondThread()->thread()->isRunning());
    QCOMPARE(app()->user()->id(), 0);
    // The books stay.
    QVERIFY(QFileInfo::exists(directory + "/Kestrova.db"));

    // Another account then gets a runtime of its own.
    QVERIFY(signInAs("other@example.org", "other secret"));
    QVERIFY(app()->loginApplication(false));
    QCOMPARE(QFileInfo(app()->locationInfo()->getDBFilePath()).absolutePath(), libraryDirectory("other@example.org"));
    QVERIFY(!settings->contains("Login/Token"));
    QVERIFY(secondThreadHasItsConnection());
}

void TestKestrova::accountCheckAfterSignIn_data()
{
    QTest::addColumn<int>("status"); // of the service's answer to "/user"; 0 = a normal answer
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("warning");
    QTest::newRow("account confirmed") << 0 << true << "";
    QTest::newRow("service unavailable") << 503 << true
                                         << "Could not refresh saved account; opening only its cached library";
    QTest::newRow("session rejected 401") << 401 << false << "Saved account session rejected; refusing cached library";
    QTest::newRow("session rejected 403") << 403 << false << "Saved account session rejected; refusing cached library";
}

// The account check runs while the main window is already shown; a rejected session takes the saved sign-in
// away and asks for a restart, and the books stay.
void TestKestrova::accountCheckAfterSignIn()
{
    QFETCH(int, status);
    QFETCH(bool, kept);
    QFETCH(QString, warning);
    QVERIFY(QDir(libraryDirectory("reader@example.org")).removeRecursively());
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    if (status)
        m_service->addFault(QStringLiteral("status=%1,path=/user,count=1").arg(status));
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QSignalSpy activity(app(), &Kestrova::startupActivity);
    QVERIFY(app()->loginApplication(true));
    QVERIFY(app()->settings()->contains("Login/Token"));
    QTRY_VERIFY(!app()->initializer());

    QCOMPARE(app()->settings()->contains("Login/Token"), kept);
    QCOMPARE(app()->settings()->childGroups().contains("User"), kept);
    QCOMPARE(app()->startupRestartRequired(), !kept);
    QCOMPARE(activity.count(), kept ? 0 : 1);
    if (!kept) {
        QCOMPARE(app()->startupError(), QStringLiteral("Сохранённая сессия принадлежит другому аккаунту. Книги не "
                                                       "удалены. Закройте приложение и войдите снова."));
        QVERIFY(app()->api()->token().isEmpty());
        QCOMPARE(app()->user()->id(), 0);
    }
    QVERIFY(QFileInfo::exists(libraryDirectory("reader@example.org") + "/Kestrova.db"));
}

void TestKestrova::libraryOfAnotherOwnerIsRefused_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("withBooks");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("shown");
    QTest::newRow("another owner") << "someone@example.org" << false
                                   << "Cannot open authenticated account library: Account library owner mismatch"
                                   << "Не удалось открыть библиотеку аккаунта. Данные сохранены; закройте и "
                                      "повторно откройте приложение.";
    QTest::newRow("books without owner") << "" << true << "initAfterLogin: error: ERROR 0x87895521"
                                         << "ERROR 0x87895521";
}

// A library found under the account's name is checked as found, and a refused one stays as it was.
void TestKestrova::libraryOfAnotherOwnerIsRefused()
{
    QFETCH(QString, owner);
    QFETCH(bool, withBooks);
    QFETCH(QString, logged);
    QFETCH(QString, shown);
    // As an earlier run or a copied folder may have left it.
    QVERIFY(QDir(libraryDirectory("reader@example.org")).removeRecursively());
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));
    const QString path = app()->locationInfo()->getDBFilePath();
    app()->db()->setSettingsValue("DBOwned", owner);
    if (withBooks)
        app()->db()->exec(QStringLiteral("INSERT INTO BookInfo2(id) VALUES(1)"));
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());

    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + QRegularExpression::escape(logged)));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("showError: Msg: " + QRegularExpression::escape(shown)));
    QVERIFY(!app()->loginApplication(false));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(1).toString(), shown);
    // Later sign-ins in this state are refused at once.
    QVERIFY(!app()->loginApplication(false));
    QCOMPARE(errors.count(), 1);

    KestrovaDB kept;
    kept.open(path, 1000, QStringLiteral("WAL"));
    QCOMPARE(kept.getSettingsValue("DBOwned").toString(), owner);
}

namespace {

// The first download, as the update dialog runs it, to its end: empty when it finished, else whether it failed or
// was still under way, with what it last told the reader (the test's log may be cut before it).
QString downloadLibrary()
{
    DatabaseUpdater updater;
    updater.updateBase();
    const bool ended = QTest::qWaitFor([&] { return updater.status() >= DatabaseUpdater::Finished; },
                                       g_workWaitMs);
    if (updater.status() == DatabaseUpdater::Finished)
        return {};
    return QStringLiteral("%1 (status %2) at %3 of %4 books: %5")
        .arg(ended ? QStringLiteral("failed") : QStringLiteral("still under way"))
        .arg(int(updater.status()))
        .arg(updater.progress())
        .arg(updater.progressTotal())
        .arg(updater.errorText());
}

int bookCount(KestrovaDB &db)
{
    QSqlQuery query = db.exec(QStringLiteral("SELECT count(*) FROM BookBase"));
    return query.next() ? query.value(0).toInt() : -1;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page nearest the middle of the file of a queue of books the index writers read as they start, and the size
// of a page: where a failing disk may leave 4 KiB of noise that the look at sign-in does not meet, and every start
// of a writer does.
std::pair<qint64, qint64> queuePageInTheMiddle(const QString &path)
{
    QList<qint64> pages;
    qint64 pageSize = 0;
    {
        KestrovaDB db;
        db.open(path, 1000, QStringLiteral("WAL"));
        QSqlQuery q = db.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name LIKE 'BFI%'"));
        while (q.next())
            pages << q.value(0).toLongLong();
        QSqlQuery size = db.exec(QStringLiteral("PRAGMA page_size"));
        pageSize = size.next() ? size.value(0).toLongLong() : 0;
    }
    if (pages.isEmpty() || pageSize <= 0)
        return {-1, pageSize};
    const qint64 middle = QFileInfo(path).size() / pageSize / 2;
    return {*std::min_element(pages.cbegin(), pages.cend(),
                              [&](qint64 a, qint64 b) { return qAbs(a - middle) < qAbs(b - middle); }),
            pageSize};
}

// Leaves the library file as a crash, a full disk or a failing disk may leave it.
bool damage(const QString &path, const QString &how)
{
    QFile file(path);
    const qint64 size = file.size();
    if (how == "empty")
        return file.resize(0);
    if (how == "cut to 100 bytes")
        return file.resize(100);
    if (how == "cut to half")
        return file.resize(size / 2);
    if (how == "4 KiB damaged in the middle") {
        const auto [page, pageSize] = queuePageInTheMiddle(path);
        return pageSize == PageNoise::g_pageSize && PageNoise::write(path, page);
    }
    if (how == "table list emptied")
        return kestrova::test::emptyTableList(path);
    if (how == "Favorites dropped" || how == "BookInfo2 dropped") {
        KestrovaDB db;
        db.open(path, 1000, QStringLiteral("WAL"));
        db.exec(QStringLiteral("DROP TABLE ") + how.section(' ', 0, 0));
        return true;
    }
    return how == "none";
}

QString setAsideText(const QString &keptAs)
{
    return QStringLiteral("Файл библиотеки повреждён и не читается. Он сохранён как «%1»; библиотека будет загружена "
                          "заново. Избранное, которое не успело синхронизироваться с аккаунтом, осталось только в "
                          "сохранённом файле.")
        .arg(keptAs);
}

// A disk with no room for more than the first 64 KiB of any file: a fresh library (its schema alone takes several
// times that) cannot be made.
class NoRoom : public kestrova::test::NoRoom
{
public:
    NoRoom()
        : kestrova::test::NoRoom(64 * 1024)
    {
    }
};

// The names of the library's files in its directory that are not indexes.
QStringList libraryFiles(const QString &directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The books a full-text search for a word of the sample library's finds in the language, run as a page state runs
// it; -1 when the search does not end.
int booksFound(KestrovaConstants::Language language)
{
    FTSearchThreadManager *pool = ApplicationServices::ftSearchThreadManager();
    if (!pool)
        return -1;
    FTSearchThread *searcher = pool->getSearchThread(nullptr);
    QSignalSpy statuses(searcher, &Searcher::statusChanged);
    const QString word = language == KestrovaConstants::Russian ? QStringLiteral("время") : QStringLiteral("time");
    searcher->search(std::make_shared<FTSearchSettings>(language, ContentType(ContentType::E), word));
    const bool ended = kestrova::test::waitForSearchEnd(statuses);
    const auto results = std::dynamic_pointer_cast<const BooksSearchResults>(searcher->results());
    const int found = results ? int(results->books.size()) : 0;
    pool->pushSearchThread(searcher);
    return ended ? found : -1;
}

} // namespace

bool TestKestrova::signInReader() const
{
    return signInAs("reader@example.org", "reader secret") && app()->loginApplication(false);
}

// The reader's fresh library, made by a sign-in, with as many folders and favourites made on this device and not yet
// sent, and the reader signed out.
bool TestKestrova::freshLibraryWithUnsyncedFavourites(int count) const
{
    const QString directory = libraryDirectory("reader@example.org");
    if (!QDir(directory).removeRecursively() || !signInReader())
        return false;
    app()->logout();
    if (!QTest::qWaitFor([] { return !app()->runtimeReady() && !app()->logoutInProgress(); },
                         kestrova::test::g_workWaitMs))
        return false;
    const auto db = std::make_shared<KestrovaDB>();
    db->open(directory + "/Kestrova.db", 1000, QStringLiteral("WAL"));
    LibraryFixture::addUnsyncedFavorites(*db, count);
    return true;
}

void TestKestrova::damagedLibraryIsSetAsideAndDownloadedAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("metOnRead"); // found only when the damaged page is read, after the sign-in
    // The neighbour that already worked: a library that can be read stays as it is, and nothing is said.
    QTest::newRow("intact") << "none" << false;
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("cut to 100 bytes") << "cut to 100 bytes" << false;
    QTest::newRow("cut to half") << "cut to half" << false;
    QTest::newRow("4 KiB damaged in the middle") << "4 KiB damaged in the middle" << true;
    QTest::newRow("a table dropped") << "Favorites dropped" << false;
    QTest::newRow("a catalogue table dropped") << "BookInfo2 dropped" << false;
}

// A library the program cannot read would keep the reader out of it at every sign-in: it is kept beside a fresh
// one as it was, the reader is told where, and the first download fills the fresh one. Damage the look at sign-in
// cannot see is met as the library is read; the window then opens again on the fresh library.
void TestKestrova::damagedLibraryIsSetAsideAndDownloadedAgain()
{
    QFETCH(QString, how);
    QFETCH(bool, metOnRead);
    const QString directory = libraryDirectory("reader@example.org");
    const QString path = directory + "/Kestrova.db";
    QVERIFY(QDir(directory).removeRecursively());
    QVERIFY(signInReader());
    QCOMPARE(downloadLibrary(), QString());
    const int books = bookCount(*app()->db());
    QVERIFY(books > 0);
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    QVERIFY(damage(path, how));
    const QByteArray damaged = contents(path);

    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QSignalSpy ready(app(), &Kestrova::startupReady);
    QVERIFY(signInReader());
    // As the main page does when the window opens: the index writers read the books the download queued.
    app()->setIsAuthorized(true);
    if (how == "none") {
        QTRY_VERIFY_WITH_TIMEOUT(booksIndexed(), g_workWaitMs);
        QCOMPARE(bookCount(*app()->db()), books);
        QVERIFY(QDir(directory).entryList({"*damaged*"}).isEmpty());
        QCOMPARE(warnings.count(), 0);
        QCOMPARE(ready.count(), 1);
        return;
    }

    // The reader is told where the damaged library is kept: beside the fresh one, under a name of its own.
    QTRY_COMPARE_WITH_TIMEOUT(warnings.count(), 1, g_workWaitMs);
    const QStringList kept = QDir(directory).entryList({"Kestrova.damaged-*.db"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(QRegularExpression("^Kestrova\\.damaged-\\d{8}-\\d{6}\\.db$").match(kept.first()).hasMatch(),
             qPrintable(kept.first()));
    const QString keptPath = directory + "/" + kept.first();
    QCOMPARE(warnings.first().at(1).toString(), setAsideText(keptPath));
    QCOMPARE(errors.count(), 0);
    if (metOnRead) {
        // Met by the index writers as they read the books; the window opened again on the fresh library. The
        // session wrote to the library before, so it is kept with those writes: its books, and its damage.
        QCOMPARE(ready.count(), 2);
        KestrovaDB old;
        old.open(keptPath, 1000, QStringLiteral("WAL"));
        QCOMPARE(bookCount(old), books);
        QString check;
        try {
            QSqlQuery query = old.exec(QStringLiteral("PRAGMA quick_check"));
            check = query.next() ? query.value(0).toString() : QString();
        } catch (const DBDamaged &e) {
            check = QString::fromUtf8(e.what());
        }
        QVERIFY2(check != QStringLiteral("ok"), qPrintable(check));
    } else {
        QCOMPARE(ready.count(), 1);
        QCOMPARE(contents(keptPath), damaged);
    }

    // Signed in on a fresh library, which the first download fills as it did the first time.
    QVERIFY(app()->runtimeReady());
    QVERIFY(!app()->startupRestartRequired());
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::NeedsUpdate);
    QCOMPARE(bookCount(*app()->db()), 0);
    QCOMPARE(downloadLibrary(), QString());
    QCOMPARE(bookCount(*app()->db()), books);
    QCOMPARE(app()->db()->getSettingsValue("DBOwned").toString(), QStringLiteral("reader@example.org"));
    QTRY_VERIFY_WITH_TIMEOUT(booksIndexed(), g_workWaitMs);
}

void TestKestrova::libraryThatListsNoTableIsNeverDeleted_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("setAside"); // else the file held nothing, and the reader is told of an earlier set-aside
    QTest::newRow("page 1 an empty leaf") << "table list emptied" << true;
    QTest::newRow("an empty file") << "empty" << true;
    QTest::newRow("an earlier version's unfinished file") << "earlier version's first page" << false;
}

// A file under the library's name that lists no table is not the program's own unfinished work: a fresh library
// takes that name only once it is whole. Unless it provably holds nothing, it is the reader's, with whatever it
// still holds (here two folders never sent to the account): set aside whole, its indexes gone with it, and the
// reader told where it is kept. What an earlier version left of a making that stopped holds nothing: it goes, and the
// reader is told of the file an earlier start set aside, which holds their folders.
void TestKestrova::libraryThatListsNoTableIsNeverDeleted()
{
    QFETCH(QString, how);
    QFETCH(bool, setAside);
    using kestrova::test::g_workWaitMs;
    const QString directory = libraryDirectory("reader@example.org");
    const QString path = directory + "/Kestrova.db";
    QVERIFY(freshLibraryWithUnsyncedFavourites(2));
    QString readersFile = path;
    if (setAside) {
        QVERIFY(damage(path, how));
    } else {
        // Set aside by an earlier start, whose making of a fresh library then stopped.
        readersFile = directory + "/Kestrova.damaged-20261201-101010.db";
        QVERIFY(QFile::rename(path, readersFile));
        QVERIFY(kestrova::test::makeFirstPageOnly(path));
    }
    const QByteArray readers = contents(readersFile);
    const QStringList indexes{"Index_1", "Index_2", "Index_3", "Index2", "Index3"};
    for (const QString &index : indexes)
        QVERIFY(QDir().mkpath(directory + "/" + index + "/segment"));

    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QVERIFY(signInReader());
    QTRY_COMPARE_WITH_TIMEOUT(warnings.count(), 1, g_workWaitMs);
    const QStringList kept = QDir(directory).entryList({"Kestrova.damaged-*.db"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = directory + "/" + kept.first();
    if (!setAside)
        QCOMPARE(keptPath, readersFile);
    QCOMPARE(warnings.first().at(1).toString(), setAsideText(keptPath));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(contents(keptPath), readers);
    if (how != "empty") {
        for (const char *folder : {"Папка 0", "Папка 1"})
            QVERIFY2(readers.contains(QByteArray(folder)), folder);
    }
    for (const QString &index : indexes)
        QVERIFY2(!QFileInfo::exists(directory + "/" + index + "/segment"), qPrintable(index));

    // The reader goes on in a fresh library.
    QVERIFY(app()->runtimeReady());
    QCOMPARE(app()->locationInfo()->getDBFilePath(), path);
    QVERIFY(app()->db()->selectFavoriteFolders(std::nullopt).empty());
}

// The two ways a damaged library is set aside after a sign-in: found as the library is chosen, or met as it is read.
void addSetAsideRoads()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("metOnRead");
    QTest::newRow("found at sign-in") << "cut to half" << false;
    QTest::newRow("met as the library is read") << "4 KiB damaged in the middle" << true;
}

void TestKestrova::noRoomForTheFreshLibraryThenRoomAgain_data()
{
    addSetAsideRoads();
}

// The damaged library is set aside and the disk has no room for a fresh one: the reader learns where theirs is kept,
// at this start and at every later one, until there is room and the fresh library is made; the program's own
// unfinished file is never taken for theirs, so nothing else is ever set aside.
void TestKestrova::noRoomForTheFreshLibraryThenRoomAgain()
{
    QFETCH(QString, how);
    QFETCH(bool, metOnRead);
    const QString directory = libraryDirectory("reader@example.org");
    const QString path = directory + "/Kestrova.db";
    QVERIFY(QDir(directory).removeRecursively());
    QVERIFY(signInReader());
    QCOMPARE(downloadLibrary(), QString());
    const int books = bookCount(*app()->db());
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    QVERIFY(damage(path, how));
    const QByteArray damaged = contents(path);

    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    const QString failed = QStringLiteral("Не удалось открыть библиотеку аккаунта. Данные сохранены; закройте и "
                                          "повторно откройте приложение.");
    QString keptPath;
    // One start with no room: the reader is told where their library is kept, then that it could not be opened.
    const auto startWithNoRoom = [&](int start) {
        warnings.clear();
        errors.clear();
        std::unique_ptr<NoRoom> noRoom;
        QMetaObject::Connection damageMet;
        const auto noMoreDamage = qScopeGuard([&] { QObject::disconnect(damageMet); });
        QVERIFY(signInAs("reader@example.org", "reader secret"));
        if (metOnRead && start == 1) {
            // No room from the moment the damage is met, as the library opened on it is closed.
            damageMet = connect(app(), &Kestrova::accountRuntimeClosing, [&] {
                if (!noRoom)
                    noRoom = std::make_unique<NoRoom>();
            });
            QVERIFY(app()->loginApplication(false));
            app()->setIsAuthorized(true);
        } else {
            noRoom = std::make_unique<NoRoom>();
            QVERIFY(!app()->loginApplication(false));
        }
        QTRY_VERIFY_WITH_TIMEOUT(app()->startupRestartRequired(), g_workWaitMs);
        QTRY_COMPARE(errors.count(), 1);
        QObject::disconnect(damageMet);
        noRoom.reset();
        QCOMPARE(errors.first().at(1).toString(), failed);
        const QStringList kept = QDir(directory).entryList({"Kestrova.damaged-*.db"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        if (keptPath.isEmpty())
            keptPath = directory + "/" + kept.first();
        QCOMPARE(directory + "/" + kept.first(), keptPath);
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.first().at(1).toString(), setAsideText(keptPath));
        // Nothing of the program's own under the library's name, nor half made beside it.
        for (const QString &name : libraryFiles(directory))
            QVERIFY2(name.startsWith(kept.first()), qPrintable(name));
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    };
    startWithNoRoom(1);
    if (QTest::currentTestFailed())
        return;
    if (!metOnRead)
        QCOMPARE(contents(keptPath), damaged);
    startWithNoRoom(2);
    if (QTest::currentTestFailed())
        return;

    // Room again: the one message names the reader's file, and the fresh library is made and filled.
    warnings.clear();
    errors.clear();
    QVERIFY(signInReader());
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.first().at(1).toString(), setAsideText(keptPath));
    QCOMPARE(QDir(directory).entryList({"Kestrova.damaged-*.db"}, QDir::Files),
             QStringList{QFileInfo(keptPath).fileName()});
    QCOMPARE(downloadLibrary(), QString());
    QCOMPARE(bookCount(*app()->db()), books);
    QCOMPARE(errors.count(), 0);
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    // And nothing more is said.
    QVERIFY(signInReader());
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(QDir(directory).entryList({"Kestrova.damaged-*.db"}, QDir::Files),
             QStringList{QFileInfo(keptPath).fileName()});
}

void TestKestrova::searchRightAfterASetAsideFindsNothingOfTheOldLibrary_data()
{
    addSetAsideRoads();
}

// The search indexes were made from the library set aside: they go with it, and the fresh library's searches find
// nothing until its own books are downloaded and indexed.
void TestKestrova::searchRightAfterASetAsideFindsNothingOfTheOldLibrary()
{
    QFETCH(QString, how);
    QFETCH(bool, metOnRead);
    const QString directory = libraryDirectory("reader@example.org");
    const QString path = directory + "/Kestrova.db";
    const auto found = [] {
        int books = 0;
        for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
            const int inLanguage = booksFound(language);
            if (inLanguage < 0)
                return -1;
            books += inLanguage;
        }
        return books;
    };
    QVERIFY(QDir(directory).removeRecursively());
    QVERIFY(signInReader());
    app()->setIsAuthorized(true);
    QCOMPARE(downloadLibrary(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(booksIndexed(), g_workWaitMs);
    const int books = bookCount(*app()->db());
    // The search finds the library's books while it is there.
    QVERIFY(found() > 0);
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    QVERIFY(damage(path, how));

    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QSignalSpy ready(app(), &Kestrova::startupReady);
    QVERIFY(signInReader());
    if (metOnRead) {
        // The index writers meet the damage as they start reading.
        app()->setIsAuthorized(true);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, g_workWaitMs);
        // The fresh library's books stay unindexed until the search below.
        app()->setIsAuthorized(false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(warnings.count(), 1, g_workWaitMs);
    QVERIFY(app()->runtimeReady());
    QCOMPARE(bookCount(*app()->db()), 0);
    QCOMPARE(found(), 0);
    // Downloaded again, not yet indexed: the books are there, and nothing of the old indexes finds them.
    QCOMPARE(downloadLibrary(), QString());
    QCOMPARE(bookCount(*app()->db()), books);
    QCOMPARE(found(), 0);
    // Indexed anew, they are found again.
    app()->setIsAuthorized(true);
    QTRY_VERIFY_WITH_TIMEOUT(booksIndexed(), g_workWaitMs);
    QVERIFY(found() > 0);
}

// A library of the earlier layout in the data directory that cannot be read is no account's to set aside: it stays,
// and the reader is told once where it is, not at every sign-in.
void TestKestrova::unreadableLibraryOfTheEarlierLayoutIsToldOnce()
{
    const QString legacy = app()->locationInfo()->getDataLocation() + "/Kestrova.db";
    const auto cleanup = qScopeGuard([&] {
        QFile::remove(legacy);
        app()->settings()->remove("Locations/UnreadableLibraryTold");
    });
    {
        QFile file(legacy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray("not a library\n").repeated(600)) > 0);
    }
    const QByteArray before = contents(legacy);
    const QString told = QStringLiteral("Библиотека «%1», оставшаяся от прежней версии программы, повреждена и не "
                                        "читается. Файл оставлен на месте.")
                             .arg(legacy);
    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    for (int start = 0; start < 3; ++start) {
        QVERIFY(signInReader());
        QCOMPARE(QFileInfo(app()->locationInfo()->getDBFilePath()).absolutePath(),
                 libraryDirectory("reader@example.org"));
        app()->logout();
        QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    }
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.first().at(1).toString(), told);
    QCOMPARE(contents(legacy), before);
}

void TestKestrova::damageMetByTheFavouritesSyncKeepsItsJournal_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("timesPath"); // the request after which the sync reads the table
    QTest::newRow("the folders") << "FavoritesCatalog" << "/favorites/folders/get-time-info";
    QTest::newRow("the favourites") << "Favorites" << "/favorites/items/get-time-info";
}

// Folders and favourites made on this device and not yet sent, with noise over the last page of their table: the
// sync, which reads the table whole to learn what to send, meets the damage after the first rows. It sends nothing
// of a short read and removes none of the journal: the library is set aside with every entry, and the reader told.
void TestKestrova::damageMetByTheFavouritesSyncKeepsItsJournal()
{
    QFETCH(QString, table);
    QFETCH(QString, timesPath);
    constexpr int readerId = 7;
    constexpr int unsynced = 402;
    const QString directory = libraryDirectory("reader@example.org");
    const QString path = directory + "/Kestrova.db";
    QVERIFY(freshLibraryWithUnsyncedFavourites(unsynced));
    QVERIFY(PageNoise::overLastLeaf(path, table));
    QVERIFY(m_service->favoriteFolders(readerId).isEmpty());
    QVERIFY(m_service->favorites(readerId).isEmpty());
    m_service->clearReceivedRequests();

    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QVERIFY(signInReader());
    app()->setIsAuthorized(true);
    const auto received = [&](const QString &requestPath) {
        const QList<LibraryService::ReceivedRequest> requests = m_service->receivedRequests();
        return std::any_of(requests.cbegin(), requests.cend(),
                           [&](const LibraryService::ReceivedRequest &r) { return r.path == requestPath; });
    };
    // Either the reader is told, or (as the sync once did) the run ends having sent what it read.
    QTRY_VERIFY_WITH_TIMEOUT(warnings.count() > 0 || received("/favorites/status/completed"), g_workWaitMs);
    QVERIFY(received(timesPath));
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(errors.count(), 0);
    const QStringList kept = QDir(directory).entryList({"Kestrova.damaged-*.db"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = directory + "/" + kept.first();
    QVERIFY2(warnings.first().at(1).toString().contains(keptPath), qPrintable(warnings.first().at(1).toString()));

    // Nothing of the damaged library reached the account, and its journal still holds every entry.
    QVERIFY(!received("/favorites/folders/add"));
    QVERIFY(!received("/favorites/items/add"));
    QVERIFY(m_service->favoriteFolders(readerId).isEmpty());
    QVERIFY(m_service->favorites(readerId).isEmpty());
    KestrovaDB old;
    old.open(keptPath, 1000, QStringLiteral("WAL"));
    QCOMPARE(old.selectFavoriteFoldersToSync().size(), size_t(unsynced));
    QCOMPARE(old.selectFavoritesToSync().size(), size_t(unsynced));
    QVERIFY(old.needFavoritesSync());

    // The reader goes on in a fresh library.
    QVERIFY(app()->runtimeReady());
    QCOMPARE(app()->locationInfo()->getDBFilePath(), path);
    QVERIFY(app()->db()->selectFavoriteFolders(std::nullopt).empty());
}

// The counter belongs to the installation: an old one makes the next library opened drop its full-text
// indexes once; the writers build them again from every book. After that nothing is dropped.
void TestKestrova::reindexCounterDeletesTheFullTextIndexesOnce()
{
    const QString directory = libraryDirectory("reader@example.org");
    const auto makeIndexes = [&] {
        for (const char *name : {"Index_1", "Index_2", "Index_3", "Index2"})
            QVERIFY(QDir().mkpath(directory + "/" + name + "/segment"));
    };
    const auto exists = [&](const char *name) { return QFileInfo::exists(directory + "/" + name + "/segment"); };
    // The documents a writer's index holds now; -1 while it has none to read.
    const auto documents = [&](KestrovaConstants::Language language) {
        try {
            return int(app()->getIndexWriter(language)->getReader()->numDocs());
        } catch (const std::exception &) {
            return -1;
        }
    };
    QVERIFY(QDir(directory).removeRecursively());
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));
    KestrovaText::initTextTables();
    LibraryFixture::addBook(*app()->db(), 500, KestrovaConstants::Russian, {"Первая глава", "Вторая глава"});
    LibraryFixture::addBook(*app()->db(), 501, KestrovaConstants::Sanskrit, {"Prathamo 'dhyāyaḥ"});
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());

    app()->settings()->setValue("REINDEX", 13);
    makeIndexes();
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));
    QVERIFY(!exists("Index_1") && !exists("Index_2") && !exists("Index_3"));
    QVERIFY(exists("Index2"));
    QCOMPARE(app()->settings()->value("REINDEX").toInt(), 14);
    // As the main page does once the account is confirmed: the writers work only for a signed-in user.
    app()->setIsAuthorized(true);
    QTRY_COMPARE_WITH_TIMEOUT(documents(KestrovaConstants::Russian), 2, g_workWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(documents(KestrovaConstants::Sanskrit), 1, g_workWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(documents(KestrovaConstants::English), 0, g_workWaitMs);
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages())
        QTRY_COMPARE(app()->db()->selectBookForIndexingCount(language), 0);

    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    makeIndexes();
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));
    QVERIFY(exists("Index_1") && exists("Index_2") && exists("Index_3"));
}

// RELOADBOOKS asks the next update for every book again, UPDATEBOOKS only for a fresh start; each once.
void TestKestrova::updateCountersResetTheUpdateStateOnce()
{
    const auto stateOf = [] {
        const std::shared_ptr<KestrovaDB> db = app()->db();
        return QStringLiteral("%1|%2|%3")
            .arg(int(db->getDatabaseStatus()))
            .arg(QString::fromLatin1(db->getSettingsValue("DatabaseUpdateStatus", QByteArray()).toByteArray().toHex()))
            .arg(db->getSettingsValue("BooksUpdateTime", 0).toLongLong());
    };
    const auto writeState = [] {
        const std::shared_ptr<KestrovaDB> db = app()->db();
        db->setDatabaseStatus(KestrovaDB::Complete);
        db->setSettingsValue("DatabaseUpdateStatus", QByteArray("\x01"));
        db->setSettingsValue("BooksUpdateTime", qint64(1765700000));
    };
    const auto restart = [] {
        app()->logout();
        return QTest::qWaitFor([] { return !app()->runtimeReady() && !app()->logoutInProgress(); })
            && signInAs("reader@example.org", "reader secret") && app()->loginApplication(false);
    };
    QVERIFY(QDir(libraryDirectory("reader@example.org")).removeRecursively());
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));

    for (const auto &[reload, update, expected] :
         {std::tuple{21, 3, u"0||0"_qs}, std::tuple{22, 2, u"0||1765700000"_qs}, std::tuple{22, 3, u"2|01|1765700000"_qs}}) {
        writeState();
        app()->settings()->setValue("RELOADBOOKS", reload);
        app()->settings()->setValue("UPDATEBOOKS", update);
        QVERIFY(restart());
        QCOMPARE(stateOf(), expected);
        QCOMPARE(app()->settings()->value("RELOADBOOKS").toInt(), 22);
        QCOMPARE(app()->settings()->value("UPDATEBOOKS").toInt(), 3);
    }
}

// A page job still running on the pool keeps its connection and library until it ends.
void TestKestrova::signOutWaitsForPoolJobs()
{
    QVERIFY(QDir(libraryDirectory("reader@example.org")).removeRecursively());
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));
    std::atomic<bool> started = false;
    std::atomic<bool> helperGoneFirst = false;
    QFuture<int> job = QtConcurrent::run([&started, &helperGoneFirst] {
        started = true;
        // The favourites service goes before sign-out waits for the pool's jobs, so no job outlives it.
        const QDeadlineTimer deadline(60000);
        while (ApplicationServices::favoriteHelper() && !deadline.hasExpired())
            QThread::msleep(5);
        helperGoneFirst = ApplicationServices::favoriteHelper() == nullptr;
        return KestrovaDB::getThreadDB()->getSettingsValue("DatabaseVersion").toInt();
    });
    QTRY_VERIFY(started);
    QVERIFY(ApplicationServices::favoriteHelper());
    app()->logout();
    QTRY_VERIFY_WITH_TIMEOUT(!app()->runtimeReady() && !app()->logoutInProgress(), g_workWaitMs);
    QVERIFY(job.isFinished());
    QVERIFY(helperGoneFirst);
    QCOMPARE(job.result(), 12);
}

void TestKestrova::errorsFromAnyThreadReachTheGuiThread()
{
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    QThread *emittedOn = nullptr;
    connect(app(), &Kestrova::errorMessage, this, [&] { emittedOn = QThread::currentThread(); });
    QTest::ignoreMessage(QtCriticalMsg, "showError: Msg: from a worker");
    kestrova::test::runOnOtherThread([] { ApplicationServices::qShowError(QString(), "from a worker"); });
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(emittedOn, app()->thread());
    QCOMPARE(errors.first(), (QVariantList{QString(), QString("from a worker")}));
}

void TestKestrova::messagesCarryTheirTitles()
{
    QSignalSpy messages(app(), &Kestrova::message);
    QSignalSpy warnings(app(), &Kestrova::warningMessage);
    app()->showMessage("x");
    app()->showMessage("t", "x");
    QTest::ignoreMessage(QtWarningMsg, "showWarning: Title: t; Msg: w");
    app()->showWarning("t", "w");
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0), (QVariantList{QString(), QString("x")}));
    QCOMPARE(messages.at(1), (QVariantList{QString("t"), QString("x")}));
    QCOMPARE(warnings.count(), 1);
}

// Tests run side by side, so the port the web client was made for must stay this process's while its stand-in is
// down: another program's socket cannot take it, and the stand-in starts on it again.
void TestKestrova::standInPortStaysTheTestsWhileTheServiceIsDown()
{
    const quint16 port = kestrova::test::applicationPort();
    m_service->stop();
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(other >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const int bound = ::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int error = errno;
    ::close(other);
    QCOMPARE(m_service->start(port), port);
    QCOMPARE(bound, -1);
    QCOMPARE(error, EADDRINUSE);
}

void TestKestrova::smallServices()
{
    QTest::ignoreMessage(QtWarningMsg, "getCursorPosition: Screen 'no such screen' not found");
    QCOMPARE(app()->getCursorPosition("no such screen"), QPoint(0, 0));

    app()->setClipboardText("<p>Śrī <b>Kṛṣṇa</b></p>", true);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Śrī Kṛṣṇa"));
    app()->setClipboardText("<b>bold</b>");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("<b>bold</b>"));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    app()->settings()->setValue("Translator/ServiceUrl", "https://translator.example.org/");
    app()->translateUsingGoogleTranslator("ātmā & co");
    QDesktopServices::unsetUrlHandler("https");
    app()->settings()->remove("Translator/ServiceUrl");
    QCOMPARE(catcher.urls.size(), 1);
    const QUrlQuery query(catcher.urls.first());
    QCOMPARE(query.queryItemValue("sl"), QStringLiteral("auto"));
    QCOMPARE(query.queryItemValue("tl"),
             KestrovaConstants::languageToShortString(app()->translatorMngr()->language()));
    QCOMPARE(query.queryItemValue("text", QUrl::FullyDecoded), QStringLiteral("ātmā & co"));
    QCOMPARE(app()->sVersion(), QStringLiteral("2.1.28"));
}

void TestKestrova::translatorReadsTheTextAsSelected_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written"); // what the address carries for the text

    QTest::newRow("plus signs") << QStringLiteral("C++") << QByteArray("text=C%2B%2B");
    QTest::newRow("plus between words") << QStringLiteral("1 + 1") << QByteArray("text=1%20%2B%201");
    QTest::newRow("delimiters of a query") << QStringLiteral("a=b&c#d") << QByteArray("text=a%3Db%26c%23d");
    QTest::newRow("percent sign") << QStringLiteral("50%") << QByteArray("text=50%25");
}

// The translator decodes its query as a form does, where "+" stands for a space.
void TestKestrova::translatorReadsTheTextAsSelected()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    app()->settings()->setValue("Translator/ServiceUrl", "https://translator.example.org/");
    app()->translateUsingGoogleTranslator(text);
    QDesktopServices::unsetUrlHandler("https");
    app()->settings()->remove("Translator/ServiceUrl");
    QCOMPARE(catcher.urls.size(), 1);
    const QByteArray address = catcher.urls.first().toEncoded();
    QVERIFY2(address.endsWith("&" + written), address.constData());
    QByteArray formValue = address.mid(address.lastIndexOf("&text=") + 6);
    formValue.replace('+', ' ');
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(formValue)), text);
    QVERIFY2(address.startsWith("https://translator.example.org/?sl=auto&tl="), address.constData());
}

void TestKestrova::pageZoomFollowsTheWindowDensity()
{
    Settings *settings = app()->settings();
    settings->setZoomFactor(1.25);
    QSignalSpy zoom(app(), &Kestrova::webviewZoomFactorChanged);
    {
        DPCalculate window(settings);
        window.setDefaultDp(2.0);
        app()->setMainWindowDPCalculate(&window);
        QCOMPARE(app()->webviewZoomFactor(), 2.5);
        settings->setZoomFactor(1.0);
        QCOMPARE(app()->webviewZoomFactor(), 2.0);
        window.setDefaultDp(1.0);
        QCOMPARE(app()->webviewZoomFactor(), 1.0);
        QCOMPARE(zoom.count(), 3);
    }
    // The window went with its scaling object.
    QVERIFY(!app()->mainWindowDPCalculate());
    QTest::ignoreMessage(QtCriticalMsg, "m_mainWindowDPCalculate=0");
    settings->setZoomFactor(1.5);
    QCOMPARE(app()->webviewZoomFactor(), 1.0);
}

void TestKestrova::currentTabDrivesBookModeAndColours()
{
    app()->settings()->setColorMode(KestrovaConstants::Dark);
    QSignalSpy tabs(app(), &Kestrova::curTabStatusChanged);
    QSignalSpy bookModes(app(), &Kestrova::curTabBookModeChanged);
    auto reader = std::make_unique<TabStatus>();
    reader->setBookMode(true);
    app()->setCurTabStatus(reader.get());
    app()->setCurTabStatus(reader.get());
    QCOMPARE(tabs.count(), 1);
    QCOMPARE(tabs.at(0).at(0).value<TabStatus *>(), nullptr);
    QCOMPARE(tabs.at(0).at(1).value<TabStatus *>(), reader.get());
    QVERIFY(app()->curTabBookMode());
    QCOMPARE(app()->currentColorMode(), KestrovaConstants::Dark);

    reader->setBookMode(false);
    QVERIFY(!app()->curTabBookMode());
    QCOMPARE(app()->currentColorMode(), KestrovaConstants::Light);
    reader->setBookMode(true);
    QCOMPARE(bookModes.count(), 3);

    // A closed tab is no longer current, and its book mode goes with it.
    reader.reset();
    QCOMPARE(app()->curTabStatus(), nullptr);
    QCOMPARE(tabs.count(), 2);
    QCOMPARE(tabs.at(1).at(0).value<TabStatus *>(), nullptr);
    QCOMPARE(tabs.at(1).at(1).value<TabStatus *>(), nullptr);
    QVERIFY(!app()->curTabBookMode());
    QCOMPARE(app()->currentColorMode(), KestrovaConstants::Light);
}

void TestKestrova::copiedReaderTextLosesItsFormatting()
{
    QVERIFY(QDir(libraryDirectory("reader@example.org")).removeRecursively());
    QVERIFY(signInAs("reader@example.org", "reader secret"));
    QVERIFY(app()->loginApplication(false));
    TabStatus tab;
    app()->setCurTabStatus(&tab);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto copy = [clipboard](const QString &html, const QString &text) {
        auto *data = new QMimeData;
        data->setHtml(html);
        data->setText(text);
        clipboard->setMimeData(data);
    };

    // Copied while another part of the window has the focus: kept as it came.
    copy(QStringLiteral("<b>Śrī</b> text"), QStringLiteral("Śrī text"));
    QVERIFY(clipboard->mimeData()->hasHtml());

    tab.setWebViewActiveFocus(true);
    copy(QStringLiteral("<b>Kṛṣṇa</b> text"), QStringLiteral("Kṛṣṇa text"));
    QTRY_VERIFY(!clipboard->mimeData()->hasHtml());
    QCOMPARE(clipboard->text(), QStringLiteral("Kṛṣṇa text"));
    app()->setCurTabStatus(nullptr);
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    return kestrova::test::execOnApplication<TestKestrova>(argc, argv);
}

#include "tst_kestrova.moc"
