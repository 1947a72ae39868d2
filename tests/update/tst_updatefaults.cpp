// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/NoRoom.h"
#include "common/TestMain.h"

#include "StandInService.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/BFIAction.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/WordByWordIndex.h"
#include "update/DatabaseUpdateStatus.h"
#include "update/DatabaseUpdater.h"

#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

using kestrova::test::MessageLog;

namespace {

using KC = KestrovaConstants;
using Status = DatabaseUpdater::Status;

constexpr int g_updateTimeoutMs = kestrova::test::g_workWaitMs;
// An account of the lowest subscription, which is offered fewer books than the reader.
const QString g_freeEmail = QStringLiteral("free@example.org");
const QString g_freePassword = QStringLiteral("free secret");

ServiceAccounts readers()
{
    const char *config = R"({
      "accounts": [
        {"id": 7, "email": "reader@example.org", "password": "reader secret", "name": "Ann", "last_name": "Lee",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": true},
        {"id": 9, "email": "free@example.org", "password": "free secret", "name": "Cy", "last_name": "Fox",
         "spiritual_name": "", "subscribe_level": "%2", "ai_access": false}
      ]
    })";
    return ServiceAccounts::fromJson(QString::fromUtf8(config)
                                         .arg(SampleLibrary::subscribeLevels().last(),
                                              SampleLibrary::subscribeLevels().first())
                                         .toUtf8());
}

// Waits far shorter than the service's, so that a run of ten or fifty-one attempts takes a moment.
DatabaseUpdaterTiming fastTiming()
{
    DatabaseUpdaterTiming timing;
    timing.saveStatusMs = 100;
    timing.connectionRetryMs = 50;
    timing.bookFailureRetryMs = 50;
    timing.requestWindowRetryMs = 100;
    timing.errorResendMs = 60;
    timing.retryAfterFallbackMs = 1500;
    // The stand-in answers on the test's own thread: on a busy machine a live download may hear nothing for
    // a good while, and taken for a stalled one it would be sent again as a connection failure, which changes
    // what a book is charged and how often it is asked for. Only a download that stalls on purpose reaches it.
    timing.bookStallMs = 5000;
    // Far above the sample's glossaries archive, and reached at once by a body that never ends.
    timing.glossariesArchiveMaxBytes = qint64(4) << 20;
    return timing;
}

QString connectionRetryText(const QString &message, int attempt)
{
    return message + QStringLiteral("\nПовторное подключение через 1 с — попытка %1 из 10. Уже загруженные книги "
                                    "сохраняются.")
                         .arg(attempt);
}

QString giveUpText(const QString &message)
{
    return message + QStringLiteral("\nНе удалось продолжить загрузку после 10 попыток. Загруженные книги и очередь "
                                    "оставшихся сохранены. Восстановите соединение и повторите обновление, чтобы "
                                    "продолжить загрузку.");
}

// An RFC 2822 date the given seconds from now, in the zone form the header is sent with.
QByteArray dateAhead(int seconds, const char *zone)
{
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc().addSecs(seconds), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss "))
               .toLatin1()
         + zone;
}

} // namespace

class TestUpdateFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bookRateLimitPausesDownloads_data();
    void bookRateLimitPausesDownloads();
    void bookFailuresRetryThenDefer_data();
    void bookFailuresRetryThenDefer();
    void connectionFailuresRetryThenGiveUp_data();
    void connectionFailuresRetryThenGiveUp();
    void glossariesChecksumMismatch_data();
    void glossariesChecksumMismatch();
    void rejectEndsEveryPhase_data();
    void rejectEndsEveryPhase();
    void changedBookIsTheOnlyOneFetchedAgain();
    void withdrawnBookIsRetainedAndDeactivated();
    void refusedBookInTheLastWrite_data();
    void refusedBookInTheLastWrite();
    void storingThatFailsEndsTheUpdate_data();
    void storingThatFailsEndsTheUpdate();
    // Last: its final cases send more requests than any other.
    void catalogueAndListFailuresAreSentAgain_data();
    void catalogueAndListFailuresAreSentAgain();

private:
    // What one update showed: its end, its last text, and every text and status it reported on the way.
    struct Outcome
    {
        Status status = DatabaseUpdater::Invalid;
        QString errorText;
        QStringList texts;
        QList<int> statuses;
    };

    struct Served
    {
        QString path;
        int status = 0;
        // When the request arrived, before its answer was sent; -1 when unknown. A wait the answer starts in the
        // updater lies after this, however late the service gets to the answer.
        qint64 receivedMs = -1;
    };

    Outcome runUpdate(DatabaseUpdater &updater, const DatabaseUpdaterTiming &timing = fastTiming());
    Outcome runUpdate(const DatabaseUpdaterTiming &timing = fastTiming());
    // Requests served on the exact path, or below it when it ends with "/".
    QList<Served> served(const QString &path) const;
    // Drops the requests served so far, with the arrivals of any not served yet: a later answer on the same path
    // is paired with its own arrival.
    void forgetServed()
    {
        m_served.clear();
        m_arrivals.clear();
    }
    std::shared_ptr<KestrovaDB> db() const { return KestrovaDB::getThreadDB(); }
    std::set<int> offeredIds(const QString &level) const { return offeredIds(level, *m_sample); }
    static std::set<int> offeredIds(const QString &level, const SampleLibrary &library)
    {
        return kestrova::test::offeredBookIds(library, level);
    }
    std::set<int> localIds() const;
    DatabaseUpdateStatus savedState() const;
    // The first book of the library, offered to every level.
    int faultyBook() const { return m_sample->books().first().id; }
    QString signIn(const QString &email, const QString &password) const;

    std::shared_ptr<const SampleLibrary> m_sample;
    std::shared_ptr<const SampleLibrary> m_tiered;
    std::unique_ptr<LibraryService> m_service;
    QString m_token;
    QString m_level;
    QList<Served> m_served;
    // The arrivals of requests not served yet, by path, oldest first.
    QHash<QString, QList<qint64>> m_arrivals;
    QElapsedTimer m_clock;
    // The context of a case's own connections to the service.
    std::unique_ptr<QObject> m_scope;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SampleAccountLibrary> m_account;
};

void TestUpdateFaults::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();
    // Two books offered to every level: the fewest that still leave a book to go on while the other fails.
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 5;
    options.books = 2;
    m_sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    m_level = SampleLibrary::subscribeLevels().last();
    QCOMPARE(offeredIds(SampleLibrary::subscribeLevels().first()), offeredIds(m_level));
    // And a third book for the highest level alone.
    options.books = 3;
    m_tiered = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    QVERIFY(offeredIds(SampleLibrary::subscribeLevels().first(), *m_tiered) != offeredIds(m_level, *m_tiered));
    QVERIFY(m_sample->glossariesArchive().size() * 4 < fastTiming().glossariesArchiveMaxBytes);
    m_clock.start();

    // One service and one session for every case: the web API client holds back book downloads once the
    // process has sent 500 requests in a minute, so no request is spent that a case does not need.
    m_service = kestrova::test::startStandIn(m_sample, readers());
    QVERIFY(m_service);
    connect(m_service.get(), &LibraryService::requestReceived, this,
            [this](const QString &, const QString &path) { m_arrivals[path].append(m_clock.elapsed()); });
    // The requests of one path are answered in the order they came.
    connect(m_service.get(), &LibraryService::requestServed, this,
            [this](const QString &, const QString &path, int status) {
                QList<qint64> &arrivals = m_arrivals[path];
                m_served.append({path, status, arrivals.isEmpty() ? -1 : arrivals.takeFirst()});
            });
    m_token = signIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret"));
    QVERIFY(!m_token.isEmpty());
}

void TestUpdateFaults::cleanupTestCase()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

void TestUpdateFaults::init()
{
    m_service->setLibrary(m_sample);
    m_service->clearFaults();
    m_service->clearChangedBooks();
    forgetServed();
    m_scope = std::make_unique<QObject>();

    // A signed-in account whose library has never been updated.
    m_dir = std::make_unique<QTemporaryDir>();
    m_account = std::make_unique<SampleAccountLibrary>(m_dir->path());
}

void TestUpdateFaults::cleanup()
{
    m_account.reset();
    m_dir.reset();
    m_scope.reset();
}

QString TestUpdateFaults::signIn(const QString &email, const QString &password) const
{
    KestrovaAPI api(nullptr);
    const int id = api.postMultiPart("/auth/login", QVariantMap{{"email", email}, {"password", password}});
    KestrovaAPIResult *result = kestrova::test::waitFor(api, id);
    return result ? result->getToken() : QString();
}

TestUpdateFaults::Outcome TestUpdateFaults::runUpdate(DatabaseUpdater &updater, const DatabaseUpdaterTiming &timing)
{
    Outcome outcome;
    QObject watcher;
    connect(&updater, &DatabaseUpdater::errorTextChanged, &watcher, [&] {
        if (!updater.errorText().isEmpty())
            outcome.texts << updater.errorText();
    });
    connect(&updater, &DatabaseUpdater::statusChanged, &watcher, [&] { outcome.statuses << updater.status(); });
    updater.setTiming(timing);
    updater.updateBase();
    // An update that never ends shows in the status the caller checks.
    static_cast<void>(
        QTest::qWaitFor([&] { return updater.status() >= DatabaseUpdater::Finished; }, g_updateTimeoutMs));
    outcome.status = updater.status();
    outcome.errorText = updater.errorText();
    return outcome;
}

TestUpdateFaults::Outcome TestUpdateFaults::runUpdate(const DatabaseUpdaterTiming &timing)
{
    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    return runUpdate(updater, timing);
}

QList<TestUpdateFaults::Served> TestUpdateFaults::served(const QString &path) const
{
    QList<Served> result;
    for (const Served &entry : m_served) {
        if (path.endsWith(QLatin1Char('/')) ? entry.path.startsWith(path) : entry.path == path)
            result.append(entry);
    }
    return result;
}

std::set<int> TestUpdateFaults::localIds() const
{
    const std::unordered_set<int> local = db()->selectBookBaseIdsMap();
    return std::set<int>(local.begin(), local.end());
}

DatabaseUpdateStatus TestUpdateFaults::savedState() const
{
    DatabaseUpdateStatus state;
    DatabaseUpdateStatus::fromBlob(
        db()->getSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray()).toByteArray(), state);
    return state;
}

// --- rate limit on books -----------------------------------------------------------------------------------

void TestUpdateFaults::bookRateLimitPausesDownloads_data()
{
    QTest::addColumn<int>("form");
    // The wait the message announces, in whole seconds.
    QTest::addColumn<int>("shownFrom");
    QTest::addColumn<int>("shownTo");

    QTest::newRow("seconds") << int(ServiceFault::RetryAfter::Seconds) << 1 << 1;
    // Two seconds ahead, to the second: the wait is over one second and at most three.
    QTest::newRow("date with a numeric zone") << int(ServiceFault::RetryAfter::Date) << 1 << 3;
    QTest::newRow("date in GMT") << int(ServiceFault::RetryAfter::HttpDate) << 1 << 3;
    // The fallback wait of fastTiming().
    QTest::newRow("no header") << int(ServiceFault::RetryAfter::None) << 2 << 2;
}

void TestUpdateFaults::bookRateLimitPausesDownloads()
{
    QFETCH(int, form);
    QFETCH(int, shownFrom);
    QFETCH(int, shownTo);
    const auto retryAfter = ServiceFault::RetryAfter(form);
    const QByteArray value = retryAfter == ServiceFault::RetryAfter::Seconds ? QByteArray("1")
                           : retryAfter == ServiceFault::RetryAfter::Date    ? dateAhead(2, "+0000")
                           : retryAfter == ServiceFault::RetryAfter::HttpDate ? dateAhead(2, "GMT")
                                                                             : QByteArray();

    // One book a minute: the first request goes through, the others of the batch are turned away once.
    ServiceFault limit;
    limit.kind = ServiceFault::Kind::RateLimit;
    limit.path = QStringLiteral("/books/download/");
    limit.limit = 1;
    limit.retryAfter = retryAfter;
    limit.retryAfterText = value;
    m_service->addFault(limit);
    connect(m_service.get(), &LibraryService::requestServed, m_scope.get(),
            [this](const QString &, const QString &, int status) {
                if (status == 429)
                    m_service->clearFaults();
            });

    const Outcome outcome = runUpdate();
    QCOMPARE(outcome.status, DatabaseUpdater::Finished);
    QCOMPARE(localIds(), offeredIds(m_level));

    // Every book is asked for at once; the ones turned away are asked for once more, and only after the wait.
    const QList<Served> books = served(QStringLiteral("/books/download/"));
    const qsizetype batch = qsizetype(offeredIds(m_level).size());
    QVERIFY(books.size() > batch);
    // Each book's wait counts from its own refusal: on a slow machine the refusals of one batch lie far apart,
    // and a book may be asked for again before the updater has even read a later refusal of another. Both ends are
    // arrivals at the service: the refusal's comes before the updater hears of it.
    std::map<QString, qint64> refusals;
    for (const Served &entry : books) {
        QVERIFY(entry.receivedMs >= 0);
        const auto refusal = refusals.find(entry.path);
        if (refusal != refusals.end()) {
            QCOMPARE(entry.status, 200);
            QVERIFY2(entry.receivedMs - refusal->second >= 900,
                     qPrintable(QStringLiteral("%1 ms").arg(entry.receivedMs - refusal->second)));
        } else if (entry.status == 429) {
            refusals[entry.path] = entry.receivedMs;
        }
    }
    QVERIFY(!refusals.empty());
    // A turned-away book counts no failure: it is asked for once more, not again and again.
    QCOMPARE(std::count_if(books.begin(), books.end(), [](const Served &entry) { return entry.status == 200; }), batch);

    static const QRegularExpression waitText(
        QStringLiteral("^Сервер временно ограничил частоту загрузки\\. Повторим запрос через (\\d+) с\\.$"));
    QVERIFY(!outcome.texts.isEmpty());
    for (const QString &text : outcome.texts) {
        const QRegularExpressionMatch match = waitText.match(text);
        QVERIFY2(match.hasMatch(), qUtf8Printable(text));
        QVERIFY2(match.captured(1).toInt() >= shownFrom && match.captured(1).toInt() <= shownTo,
                 qUtf8Printable(text));
    }
    QVERIFY(outcome.errorText.isEmpty());
}

// --- book failures -----------------------------------------------------------------------------------------

void TestUpdateFaults::bookFailuresRetryThenDefer_data()
{
    QTest::addColumn<QString>("fault"); // %1: the book
    QTest::addColumn<int>("failures"); // -1: every answer
    QTest::addColumn<QString>("message"); // %1: the book
    // Whether the library refuses to store the book (its archive reads well): the write says why.
    QTest::addColumn<bool>("refused");
    // What the warning of each failure names, once a failure; empty: not looked at.
    QTest::addColumn<QString>("logged");

    const QString other = QStringLiteral("Не удалось получить или обработать данные книги %1. Повторяем загрузку.");
    QTest::newRow("500 every time") << "status=500,book=%1" << -1
                                    << "Сервер ответил ошибкой HTTP 500 при загрузке книги %1. Повторяем запрос."
                                    << false << QString();
    QTest::newRow("404 twice") << "status=404,book=%1" << 2 << "Книга %1 пока недоступна на сервере. Повторяем запрос."
                               << false << QString();
    QTest::newRow("401 every time")
        << "status=401,book=%1" << -1
        << "Сервер отклонил доступ к книге %1. Проверяем авторизацию и повторяем запрос." << false << QString();
    QTest::newRow("truncated archive twice") << "truncate,book=%1" << 2 << other << false << QString();
    QTest::newRow("garbled archive once") << "garble,book=%1" << 1 << other << false << QString();
    QTest::newRow("wrong base id every time") << "wrong-id,book=%1" << -1 << other << false << QString();
    // The archive reads well; the library refuses to store the book, which must not hold back the others.
    QTest::newRow("section code twice every time")
        << "duplicate-section,book=%1" << -1 << other << true << QString();
    // Refused as it is read, before anything is written.
    QTest::newRow("unknown language every time")
        << "language=de,book=%1" << -1 << other << false << "Unknown or missing book language";
}

void TestUpdateFaults::bookFailuresRetryThenDefer()
{
    QFETCH(QString, fault);
    QFETCH(int, failures);
    QFETCH(QString, message);
    QFETCH(bool, refused);
    QFETCH(QString, logged);
    const int book = faultyBook();
    const QString bookPath = QStringLiteral("/books/download/%1").arg(book);
    message = message.arg(book);
    m_service->addFault(fault.arg(book) + (failures < 0 ? QString() : QStringLiteral(",count=%1").arg(failures)));
    MessageLog log;

    const Outcome outcome = runUpdate();
    QVERIFY2(outcome.texts.contains(message), qUtf8Printable(outcome.texts.join('|')));
    // Each failure is logged once, by the read or by the write, and charged to the book alone.
    const int logs = failures < 0 ? 10 : failures;
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("processBook error: bookId=%1 ").arg(book)), refused ? 0 : logs);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Save buffered books error: book %1: ").arg(book)),
             refused ? logs : 0);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Save buffered books error: ")), refused ? logs : 0);
    if (!logged.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, logged), logs);

    if (failures >= 0) {
        QCOMPARE(served(bookPath).size(), failures + 1);
        QCOMPARE(outcome.status, DatabaseUpdater::Finished);
        QVERIFY(outcome.errorText.isEmpty());
        QCOMPARE(localIds(), offeredIds(m_level));
        return;
    }

    // Ten answers, then the book waits for the next update while everything else goes on.
    QCOMPARE(served(bookPath).size(), 10);
    QVERIFY(outcome.texts.contains(
        QStringLiteral("Книга %1 не загружена после нескольких попыток. Остальные книги сохраняются. ").arg(book)
        + message));
    QCOMPARE(outcome.status, DatabaseUpdater::Failed);
    QCOMPARE(outcome.errorText,
             QStringLiteral("Не удалось загрузить 1 книг. Остальные книги сохранены. Повторите обновление."));
    for (const Status phase : {DatabaseUpdater::LoadingGlossaries, DatabaseUpdater::InstallGlossaries,
                               DatabaseUpdater::FinalAction})
        QVERIFY(outcome.statuses.contains(phase));
    std::set<int> others = offeredIds(m_level);
    others.erase(book);
    QCOMPARE(localIds(), others);
    QCOMPARE(db()->getGlossariesMD5().toLower(), m_sample->glossariesMd5File().toLower());
    QCOMPARE(db()->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong(), 0);
    // The next update asks for it again, and stores it once it comes whole.
    QCOMPARE(savedState().booksToLoad, std::set<int>{book});
    m_service->clearFaults();
    forgetServed();
    const Outcome next = runUpdate();
    QCOMPARE(next.status, DatabaseUpdater::Finished);
    QVERIFY(next.errorText.isEmpty());
    QCOMPARE(localIds(), offeredIds(m_level));
    QVERIFY(!served(QStringLiteral("/books/download/%1").arg(book)).isEmpty());
}

// --- storing --------------------------------------------------------------------------------------------------

void TestUpdateFaults::storingThatFailsEndsTheUpdate_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    const QString noRoom = QStringLiteral("Недостаточно места на диске: загруженные книги не удаётся сохранить. "
                                          "Освободите место и повторите обновление; уже сохранённые книги останутся.");
    // No room from the moment the books are asked for: no file may grow at all, and the word-by-word index, written
    // with the books' rows before they are committed, is the first to be refused.
    QTest::newRow("no room for the search index") << "index" << noRoom;
    // Room for what is there, none for more: the library's log, which the books' rows are committed to, can grow no
    // more.
    QTest::newRow("no room for the library's log") << "log" << noRoom;
    // Not for want of room: the library refuses every write of books as a whole, at its commit, however many
    // downloads succeed between two writes.
    QTest::newRow("every write refused at its commit") << "refused"
                                                       << QStringLiteral("Произошла ошибка при загрузке книг!");
}

// A write of downloaded books that fails is not mended by downloading them again: the update ends, failed, saying
// why, after as many downloads as its retry rules allow; what it stored stays, and the next update goes on from there.
void TestUpdateFaults::storingThatFailsEndsTheUpdate()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    const QString library = m_account->dbFilePath();
    std::unique_ptr<kestrova::test::NoRoom> noRoom;
    bool hadNoRoom = false;
    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    if (how == QLatin1String("refused")) {
        // A row that names a parent that never comes, checked only as the write commits.
        db()->exec(QStringList{
            QStringLiteral("CREATE TABLE NoParent (id INTEGER PRIMARY KEY)"),
            QStringLiteral("CREATE TABLE Orphan (parent INTEGER REFERENCES NoParent(id) DEFERRABLE INITIALLY DEFERRED)"),
            QStringLiteral("CREATE TRIGGER OrphanOfEveryBook AFTER INSERT ON BookBase BEGIN INSERT INTO Orphan "
                           "VALUES (NEW.id + 1000000); END")});
    } else {
        // Once the lists of books are stored and the first book is asked for, before any book comes.
        connect(m_service.get(), &LibraryService::requestReceived, m_scope.get(),
                [&](const QString &, const QString &path) {
                    if (hadNoRoom || !path.startsWith(QLatin1String("/books/download/")))
                        return;
                    hadNoRoom = true;
                    const qint64 log = QFileInfo(library + QStringLiteral("-wal")).size();
                    noRoom = std::make_unique<kestrova::test::NoRoom>(how == QLatin1String("log") ? rlim_t(log)
                                                                                                   : rlim_t(0));
                });
    }
    MessageLog log;
    const Outcome outcome = runUpdate(updater);
    noRoom.reset();
    if (how != QLatin1String("refused"))
        QVERIFY(hadNoRoom);

    QCOMPARE(outcome.status, DatabaseUpdater::Failed);
    QCOMPARE(outcome.errorText, reason);
    // Without room no archive is downloaded again; a refused write downloads its books again until the update's
    // limit of failures, counted whatever downloads succeed between.
    const int allowed = how == QLatin1String("refused") ? 51 : 1;
    for (const int book : offeredIds(m_level)) {
        const int downloads = int(served(QStringLiteral("/books/download/%1").arg(book)).size());
        QVERIFY2(downloads >= 1 && downloads <= allowed, qPrintable(QString::number(downloads)));
    }
    QVERIFY(localIds().empty());

    // With room again, or a library that takes the books, the next update stores them all.
    if (how == QLatin1String("refused"))
        db()->exec(QStringLiteral("DROP TRIGGER OrphanOfEveryBook"));
    forgetServed();
    const Outcome next = runUpdate();
    QCOMPARE(next.status, DatabaseUpdater::Finished);
    QVERIFY(next.errorText.isEmpty());
    QCOMPARE(localIds(), offeredIds(m_level));
}

// --- connection failures -----------------------------------------------------------------------------------

void TestUpdateFaults::connectionFailuresRetryThenGiveUp_data()
{
    QTest::addColumn<QString>("fault");    // %1: the book
    QTest::addColumn<int>("failures");     // -1: every answer
    QTest::addColumn<QString>("path");     // where the requests are counted; %1: the book
    QTest::addColumn<int>("requests");     // requests expected there
    QTest::addColumn<QString>("message");

    const QString http = QStringLiteral("Сервер библиотеки временно недоступен (HTTP %1).");
    const QString closed = QStringLiteral("Соединение с сервером библиотеки оборвалось.");
    const QString silent = QStringLiteral(
        "Сервер библиотеки не ответил вовремя. Возможны проблемы с соединением или нагрузкой сервера.");
    const QString book = QStringLiteral("/books/download/%1");
    QTest::newRow("502 on a book twice") << "status=502,book=%1" << 2 << book << 3 << http.arg(502);
    QTest::newRow("503 on a book every time") << "status=503,book=%1" << -1 << book << 10 << http.arg(503);
    QTest::newRow("504 on a catalogue twice")
        << "status=504,path=/base/persons" << 2 << "/base/persons" << 3 << http.arg(504);
    QTest::newRow("book cut short twice") << "cut,book=%1" << 2 << book << 3 << closed;
    QTest::newRow("catalogue cut short every time")
        << "cut,path=/base/categories" << -1 << "/base/categories" << 10 << closed;
    QTest::newRow("book stalled once") << "stall,book=%1" << 1 << book << 2 << silent;
}

void TestUpdateFaults::connectionFailuresRetryThenGiveUp()
{
    QFETCH(QString, fault);
    QFETCH(int, failures);
    QFETCH(QString, path);
    QFETCH(int, requests);
    QFETCH(QString, message);
    const int book = faultyBook();
    m_service->addFault(fault.arg(book) + (failures < 0 ? QString() : QStringLiteral(",count=%1").arg(failures)));

    const Outcome outcome = runUpdate();
    QCOMPARE(served(path.arg(book)).size(), requests);
    // Every attempt after the first is announced, in order.
    const int lastAttempt = failures < 0 ? 10 : failures + 1;
    qsizetype from = 0;
    for (int attempt = 2; attempt <= lastAttempt; ++attempt) {
        from = outcome.texts.indexOf(connectionRetryText(message, attempt), from);
        QVERIFY2(from >= 0,
                 qUtf8Printable(QStringLiteral("attempt %1 in: %2").arg(attempt).arg(outcome.texts.join('|'))));
    }

    if (failures >= 0) {
        QCOMPARE(outcome.status, DatabaseUpdater::Finished);
        QVERIFY(outcome.errorText.isEmpty());
        QCOMPARE(localIds(), offeredIds(m_level));
        return;
    }

    QCOMPARE(outcome.status, DatabaseUpdater::Failed);
    QCOMPARE(outcome.errorText, giveUpText(message));
    QCOMPARE(db()->getDatabaseStatus(), KestrovaDB::NeedsUpdate);

    // Once the connection is back, the next update goes on from where this one stopped.
    const std::set<int> before = localIds();
    m_service->clearFaults();
    forgetServed();
    const Outcome next = runUpdate();
    QCOMPARE(next.status, DatabaseUpdater::Finished);
    QVERIFY(next.errorText.isEmpty());
    QCOMPARE(localIds(), offeredIds(m_level));
    // Books written before the connection went are not fetched again.
    QCOMPARE(served(QStringLiteral("/books/download/")).size(), qsizetype(offeredIds(m_level).size() - before.size()));
}

// --- catalogues and book lists -----------------------------------------------------------------------------

void TestUpdateFaults::catalogueAndListFailuresAreSentAgain_data()
{
    QTest::addColumn<QString>("fault");
    // Failed answers before the fault is lifted; -1: every answer. A rate limit is lifted by the test after
    // its first refusal, the others count themselves.
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("logged");  // the warning of each failed answer
    QTest::addColumn<int>("resendMs"); // the wait the updater sets from a failed answer to the same request again
    QTest::addColumn<QString>("message"); // the end; empty: Finished

    const QString catalog = QStringLiteral("Process received catalog error: Response error: ");
    const QString list = QStringLiteral("Process received books ids error: Response error: ");
    const QString glossaries = QStringLiteral("/storage/desktop-dictionaries-update/");
    const int resend = fastTiming().errorResendMs;
    QTest::newRow("429 on the catalogues") << "ratelimit=2,path=/base/,retry-after-value=1" << 1 << "/base/"
                                           << catalog + "Too Many Attempts." << 1000 << QString();
    QTest::newRow("500 on a catalogue twice") << "status=500,path=/base/persons,count=2" << 2 << "/base/persons"
                                              << catalog + "Internal Server Error" << resend << QString();
    QTest::newRow("failed envelope on a catalogue twice")
        << "envelope,path=/base/archi_books,count=2" << 2 << "/base/archi_books"
        << catalog + "Сервис временно не может выполнить запрос" << resend << QString();
    QTest::newRow("429 on the book lists") << "ratelimit=1,path=/books/books,retry-after-value=1" << 1
                                           << "/books/books" << list + "Too Many Attempts." << 1000 << QString();
    QTest::newRow("500 on the book lists twice") << "status=500,path=/books/books,count=2" << 2 << "/books/books"
                                                 << list + "Internal Server Error" << resend << QString();
    QTest::newRow("failed envelope on the book lists twice")
        << "envelope,path=/books/books,count=2" << 2 << "/books/books"
        << list + "Сервис временно не может выполнить запрос" << resend << QString();
    QTest::newRow("empty every-book list twice")
        << "empty-list,count=2" << 2 << "/books/books"
        << QStringLiteral("Process received books ids error: Received books array is empty") << resend << QString();
    // The checksum goes through, the archive is refused.
    QTest::newRow("429 on the glossaries") << "ratelimit=1,path=" + glossaries + ",retry-after-value=1" << 1
                                           << glossaries << "handleGlossariesResponse: " << 1000 << QString();
    // A body that never ends is cut at the cap and fails as the download's error.
    QTest::newRow("endless glossaries checksum twice")
        << "endless,path=" + LibraryService::glossariesMd5Path() + ",count=2" << 2 << glossaries
        << "handleGlossariesMd5Response: Glossaries checksum is larger than 1024 bytes" << resend << QString();
    QTest::newRow("endless glossaries archive twice")
        << "endless,path=" + LibraryService::glossariesArchivePath() + ",count=2" << 2 << glossaries
        << "handleGlossariesResponse: Glossaries archive is larger than 4194304 bytes" << resend << QString();
    QTest::newRow("500 on the glossaries checksum twice")
        << "status=500,path=" + LibraryService::glossariesMd5Path() + ",count=2" << 2 << glossaries
        << "handleGlossariesMd5Response: " << resend << QString();
    // Last: each sends over fifty requests, and a case after them would find its book downloads held back.
    QTest::newRow("500 on a catalogue every time") << "status=500,path=/base/publishers" << -1 << "/base/publishers"
                                                   << catalog + "Internal Server Error" << resend
                                                   << "Не удалось загрузить справочники!";
    QTest::newRow("failed envelope on the book lists every time")
        << "envelope,path=/books/books" << -1 << "/books/books"
        << list + "Сервис временно не может выполнить запрос" << resend << "Произошла ошибка при загрузке книг!";
}

void TestUpdateFaults::catalogueAndListFailuresAreSentAgain()
{
    QFETCH(QString, fault);
    QFETCH(int, failures);
    QFETCH(QString, path);
    QFETCH(QString, logged);
    QFETCH(int, resendMs);
    QFETCH(QString, message);
    m_service->addFault(fault);
    const bool rateLimit = fault.startsWith(QLatin1String("ratelimit"));
    if (rateLimit) {
        connect(m_service.get(), &LibraryService::requestServed, m_scope.get(),
                [this](const QString &, const QString &, int status) {
                    if (status == 429)
                        m_service->clearFaults();
                });
    }
    MessageLog log;

    const Outcome outcome = runUpdate();
    // Sent again, but not at once into a service that is failing or asking to slow down: every failed answer but
    // the one that ended the update had its request sent again after the wait the row names (the rate limit's
    // own delay, else the short pause).
    const int failed = log.count(QtWarningMsg, logged);
    const int resent = log.count(QtInfoMsg, QStringLiteral("Failed request; sent again in "));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Failed request; sent again in %1 ms").arg(resendMs)), resent);
    QCOMPARE(resent, message.isEmpty() ? failed : failed - 1);
    // The wait itself is what the log above names; the service only counts the refusals it gave.
    const QList<Served> requests = served(path);
    int refused = 0;
    for (const Served &request : requests) {
        if (request.status >= 400)
            ++refused;
    }
    if (failures < 0) {
        // Errors are counted from the last success of any request, so the fifty-first in a row ends the update.
        QVERIFY(log.count(QtWarningMsg, logged) >= 51);
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Current error count: 51")), 1);
        QCOMPARE(log.count(QtInfoMsg, QStringLiteral("Current error count: 52")), 0);
    } else {
        QCOMPARE(log.count(QtWarningMsg, logged), rateLimit ? refused : failures);
        QVERIFY(log.count(QtWarningMsg, logged) > 0);
    }
    QVERIFY(outcome.texts.contains(QStringLiteral("Произошла ошибка, повторная попытка...")));

    if (message.isEmpty()) {
        QCOMPARE(outcome.status, DatabaseUpdater::Finished);
        QVERIFY(outcome.errorText.isEmpty());
        QCOMPARE(localIds(), offeredIds(m_level));
    } else {
        // The fifty-first error in a row ends the update.
        QCOMPARE(outcome.status, DatabaseUpdater::Failed);
        QCOMPARE(outcome.errorText, message);
        QVERIFY(localIds().empty());
    }
}

// --- glossaries --------------------------------------------------------------------------------------------

void TestUpdateFaults::glossariesChecksumMismatch_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failures"); // -1: every answer

    QTest::newRow("checksum with a line break twice") << "md5-newline" << 2;
    QTest::newRow("checksum with a line break every time") << "md5-newline" << -1;
    QTest::newRow("wrong checksum every time") << "md5-wrong" << -1;
}

void TestUpdateFaults::glossariesChecksumMismatch()
{
    QFETCH(QString, fault);
    QFETCH(int, failures);
    m_service->addFault(fault + (failures < 0 ? QString() : QStringLiteral(",count=%1").arg(failures)));
    MessageLog log;
    DatabaseUpdaterTiming timing = fastTiming();
    timing.errorResendMs = 20;

    const Outcome outcome = runUpdate(timing);
    const int attempts = failures < 0 ? 51 : failures;
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("handleGlossariesResponse: Invalid archive md5 hash")), attempts);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("handleGlossariesResponse:")), attempts);
    QCOMPARE(served(LibraryService::glossariesArchivePath()).size(), failures < 0 ? 51 : failures + 1);
    // The books are in whatever happens to the glossaries.
    QCOMPARE(localIds(), offeredIds(m_level));

    if (failures >= 0) {
        QCOMPARE(outcome.status, DatabaseUpdater::Finished);
        QCOMPARE(db()->getGlossariesMD5().toLower(), m_sample->glossariesMd5File().toLower());
        return;
    }
    QCOMPARE(outcome.status, DatabaseUpdater::Failed);
    QCOMPARE(outcome.errorText, QStringLiteral("Не удалось загрузить словари!"));
    QVERIFY(db()->getGlossariesMD5().isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("glossaries.zip"))));
}

// --- rejection ---------------------------------------------------------------------------------------------

void TestUpdateFaults::rejectEndsEveryPhase_data()
{
    QTest::addColumn<QString>("fault");
    // The request whose answer holds the update in the phase; empty: none.
    QTest::addColumn<QString>("held");
    // Whether the library stays locked for writing from that answer until the rejection, so that the update
    // waits inside the phase.
    QTest::addColumn<bool>("lock");
    // The phase the update is rejected in.
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("end");

    const QString md5 = LibraryService::glossariesMd5Path();
    const QString archive = LibraryService::glossariesArchivePath();
    QTest::newRow("catalogues") << "silent,path=/base/archi_books" << "/base/archi_books" << false
                                << int(DatabaseUpdater::LoadingCatalogs) << int(DatabaseUpdater::Rejected);
    QTest::newRow("books") << "silent,path=/books/download/" << "/books/download/" << false
                           << int(DatabaseUpdater::LoadingBooks) << int(DatabaseUpdater::Rejected);
    QTest::newRow("glossaries download") << "silent,path=" + md5 << md5 << false
                                         << int(DatabaseUpdater::LoadingGlossaries) << int(DatabaseUpdater::Rejected);
    // The archive trickles in, so the library is locked before the install can begin.
    QTest::newRow("glossaries install") << "trickle=1024,interval=100,path=" + archive << archive << true
                                        << int(DatabaseUpdater::InstallGlossaries) << int(DatabaseUpdater::Rejected);
    QTest::newRow("final phase") << QString() << QString() << false << int(DatabaseUpdater::FinalAction)
                                 << int(DatabaseUpdater::Finished);
}

void TestUpdateFaults::rejectEndsEveryPhase()
{
    QFETCH(QString, fault);
    QFETCH(QString, held);
    QFETCH(bool, lock);
    QFETCH(int, phase);
    QFETCH(int, end);
    if (!fault.isEmpty())
        m_service->addFault(fault);

    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    QSqlDatabase writer = db()->sqlDatabase();
    bool locked = false;
    bool rejected = false;
    const auto reject = [&] {
        if (rejected)
            return;
        rejected = true;
        updater.reject();
        if (locked)
            QVERIFY(QSqlQuery(writer).exec(QStringLiteral("ROLLBACK")));
        locked = false;
    };
    QObject watcher;
    connect(m_service.get(), &LibraryService::requestServed, &watcher,
            [&](const QString &, const QString &path, int) {
                if (held.isEmpty() || rejected || locked
                    || !(held.endsWith(QLatin1Char('/')) ? path.startsWith(held) : path == held))
                    return;
                if (!lock) {
                    reject();
                    return;
                }
                QSqlQuery query(writer);
                QVERIFY2(query.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(query.lastError().text()));
                locked = true;
            });
    connect(&updater, &DatabaseUpdater::statusChanged, &watcher, [&] {
        if (updater.status() == phase && (lock ? locked : held.isEmpty()))
            reject();
    });
    DatabaseUpdaterTiming timing = fastTiming();
    // No timed save may want the library while it is locked.
    timing.saveStatusMs = 600000;

    const Outcome outcome = runUpdate(updater, timing);
    QVERIFY(rejected);
    QVERIFY(!locked);
    QCOMPARE(int(outcome.status), end);
    if (end == DatabaseUpdater::Rejected) {
        QCOMPARE(outcome.errorText, QStringLiteral("Обновление базы прервано"));
        // The update ran its final phase straight from the phase it was rejected in.
        const qsizetype final = outcome.statuses.indexOf(DatabaseUpdater::FinalAction);
        QVERIFY(final > 0);
        QCOMPARE(outcome.statuses.at(final - 1), phase);
    } else {
        QVERIFY(outcome.errorText.isEmpty());
        QVERIFY(db()->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong() > 0);
    }
    // A rejection is the user's choice: the library does not ask for an update at the next start.
    QCOMPARE(db()->getDatabaseStatus(), KestrovaDB::Complete);

    m_service->clearFaults();
    const Outcome next = runUpdate();
    QCOMPARE(next.status, DatabaseUpdater::Finished);
    QCOMPARE(localIds(), offeredIds(m_level));
    QCOMPARE(db()->getGlossariesMD5().toLower(), m_sample->glossariesMd5File().toLower());
    QVERIFY(db()->selectGlossaryWordsCount() > 0);
}

// --- the last write ------------------------------------------------------------------------------------

void TestUpdateFaults::refusedBookInTheLastWrite_data()
{
    QTest::addColumn<QString>("held"); // the fault that keeps the third book away; %1: the book
    QTest::addColumn<int>("end");

    QTest::newRow("stopped") << "silent,book=%1" << int(DatabaseUpdater::Rejected);
    QTest::newRow("connection lost") << "status=503,book=%1" << int(DatabaseUpdater::Failed);
}

// Two of three books are in the buffer, one of them a book the library refuses, and the third never comes: the
// book phase ends early, stopped by the reader or by a connection that stays lost, and the last write meets the
// refusal. The refused book is charged to itself and stays to be loaded, the good one is stored, the update
// ends as the stop or the lost connection ends it, and the word-by-word index is finished.
void TestUpdateFaults::refusedBookInTheLastWrite()
{
    QFETCH(QString, held);
    QFETCH(int, end);
    m_service->setLibrary(m_tiered);
    const std::set<int> offered = offeredIds(m_level, *m_tiered);
    QCOMPARE(offered.size(), size_t(3));
    const int refused = *offered.begin();
    const int good = *std::next(offered.begin());
    const int missing = *offered.rbegin();
    m_service->addFault(QStringLiteral("duplicate-section,book=%1").arg(refused));
    m_service->addFault(held.arg(missing));
    MessageLog log;

    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    const bool stop = end == DatabaseUpdater::Rejected;
    // The reader stops the update once both books that come are buffered.
    QTimer buffered;
    buffered.setInterval(10);
    connect(&buffered, &QTimer::timeout, &updater, [&] {
        if (log.count(QtDebugMsg, QStringLiteral("DatabaseBooksSaver: Process book finished")) < 2)
            return;
        buffered.stop();
        updater.reject();
    });
    if (stop)
        buffered.start();
    DatabaseUpdaterTiming timing = fastTiming();
    // Only the end writes the buffer: no timed save, and a held download is not given up on its own.
    timing.saveStatusMs = 600000;
    timing.bookStallMs = 600000;

    const Outcome outcome = runUpdate(updater, timing);
    QCOMPARE(int(outcome.status), end);
    if (stop) {
        QCOMPARE(outcome.errorText, QStringLiteral("Обновление базы прервано"));
    } else {
        QVERIFY2(outcome.errorText.contains(QStringLiteral("Не удалось продолжить загрузку после 10 попыток")),
                 qUtf8Printable(outcome.errorText));
        QVERIFY2(!outcome.errorText.contains(QStringLiteral("0x45F7641A")), qUtf8Printable(outcome.errorText));
    }
    QCOMPARE(localIds(), std::set<int>{good});
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Save buffered books error: book %1: ").arg(refused)), 1);
    QCOMPARE(savedState().booksToLoad, (std::set<int>{refused, missing}));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("WordByWordIndex::finishIndexing: Ok!")), 1);
}

// --- later updates -----------------------------------------------------------------------------------------

void TestUpdateFaults::changedBookIsTheOnlyOneFetchedAgain()
{
    QCOMPARE(runUpdate().status, DatabaseUpdater::Finished);
    const int book = faultyBook();
    m_service->markBookChanged(book);
    forgetServed();

    const Outcome outcome = runUpdate();
    QCOMPARE(outcome.status, DatabaseUpdater::Finished);
    const QList<Served> books = served(QStringLiteral("/books/download/"));
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first().path, QStringLiteral("/books/download/%1").arg(book));
    // The glossaries have not changed: their checksum is asked for, their archive is not fetched.
    QCOMPARE(served(LibraryService::glossariesMd5Path()).size(), 1);
    QCOMPARE(served(LibraryService::glossariesArchivePath()).size(), 0);
    QCOMPARE(localIds(), offeredIds(m_level));
}

void TestUpdateFaults::withdrawnBookIsRetainedAndDeactivated()
{
    m_service->setLibrary(m_tiered);
    QCOMPARE(runUpdate().status, DatabaseUpdater::Finished);
    QCOMPARE(localIds(), offeredIds(m_level, *m_tiered));

    // The same library on an account of the lowest level: one book is no longer offered to it.
    const QString freeLevel = SampleLibrary::subscribeLevels().first();
    const QString token = signIn(g_freeEmail, g_freePassword);
    QVERIFY(!token.isEmpty());
    std::set<int> withdrawn;
    for (const int id : offeredIds(m_level, *m_tiered)) {
        if (!offeredIds(freeLevel, *m_tiered).count(id))
            withdrawn.insert(id);
    }
    QCOMPARE(withdrawn.size(), size_t(1));
    const int book = *withdrawn.begin();

    DatabaseUpdater updater;
    updater.setAccount(token, freeLevel);
    const Outcome outcome = runUpdate(updater);
    QCOMPARE(outcome.status, DatabaseUpdater::Finished);
    QCOMPARE(localIds(), offeredIds(freeLevel, *m_tiered));

    QSqlQuery query(db()->sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("SELECT id FROM Retained_BookBase")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), book);
    QVERIFY(!query.next());
    // It leaves the full-text indexes as well.
    bool queued = false;
    for (const KC::Language language : KC::getAllLanguages()) {
        for (const auto &[id, action] : db()->selectBooksForIndexing(language))
            queued = queued || (id == book && action == BFIAction::Remove);
    }
    QVERIFY(queued);
}

KESTROVA_TEST_MAIN(TestUpdateFaults)
#include "tst_updatefaults.moc"
