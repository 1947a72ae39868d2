/*
 * Checks how failed library requests are judged, worded and tried again. The rules without state
 * run on ready-made replies: the marks on a reply first correct its network error, and the status
 * and error then decide whether it is a success, a failure worth a retry or a final one, and which
 * message is shown. The scheduling tests use a live retry object and need the event loop, because
 * waiting keys run together in a timed round. A key's count rises from one round to the next until
 * the key succeeds, everything is cleared or ten attempts are used up. The delay read from a
 * header takes the current time as an argument, so its cases need no waiting.
 */
#include "common/TestMain.h"

#include "app/NetworkFakes.h"
#include "update/UpdateConnectionRetry.h"

#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <climits>
#include <memory>

using kestrova::test::CannedReply;

namespace {

using Error = QNetworkReply::NetworkError;

// "Sun, 06 Nov 1994 08:49:37 GMT" in ms since the epoch.
constexpr qint64 g_httpDateMs = 784111777000;

// A finished reply as the web API client hands it on; a null mark leaves the property unset.
std::unique_ptr<QNetworkReply> finishedReply(int status, Error error, const QVariant &cancelled = {},
                                             const QVariant &recovery = {})
{
    CannedReply::Answer answer;
    answer.status = status;
    answer.error = error;
    if (error != QNetworkReply::NoError)
        answer.errorText = QStringLiteral("failed");
    const QNetworkRequest request(QUrl(QStringLiteral("https://library.invalid/base/persons")));
    auto reply = std::make_unique<CannedReply>(QNetworkAccessManager::GetOperation, request, answer, nullptr, true);
    // A QVariant holding false is valid, so it is set as a property. The tables can thus tell a
    // mark that is false from one that is absent.
    if (cancelled.isValid())
        reply->setProperty("KAPI_cancelled", cancelled);
    if (recovery.isValid())
        reply->setProperty("KAPI_connectionRecovery", recovery);
    return reply;
}

// Records the keys whose actions ran, in running order, whether the round had already taken every waiting
// action when each one ran, and when it ran by the clock once that is started.
struct RunLog
{
    // The three lists grow together, one entry for each run, so the same index in each of them
    // describes the same run.
    QStringList keys;
    QList<bool> pendingWhileRunning;
    QElapsedTimer clock;
    QList<qint64> ranAt;

    std::function<void()> action(UpdateConnectionRetry &retry, const QString &key)
    {
        // The log and the retry object are captured by reference and must both be alive when the
        // action runs; the key is copied.
        return [this, &retry, key] {
            keys << key;
            pendingWhileRunning << retry.hasPending();
            // An entry of -1 says that the clock had not been started when the action ran.
            ranAt << (clock.isValid() ? clock.elapsed() : -1);
        };
    }
};

} // namespace

// Each scheduling test builds its own retry object, so counts and waiting keys never pass from one
// test to another.
class TestUpdateConnectionRetry : public QObject
{
    Q_OBJECT

private slots:
    // A true recovery mark turns the failures here into a time-out and outranks the cancel mark.
    // Without it, an abort stays an abort only if the cancel mark is true, and becomes a time-out
    // otherwise. Other errors pass through unchanged.
    void networkError_data()
    {
        QTest::addColumn<Error>("error");
        QTest::addColumn<QVariant>("cancelled");
        QTest::addColumn<QVariant>("recovery");
        QTest::addColumn<Error>("expected");

        QTest::newRow("no error") << QNetworkReply::NoError << QVariant() << QVariant() << QNetworkReply::NoError;
        QTest::newRow("refused") << QNetworkReply::ConnectionRefusedError << QVariant() << QVariant()
                                 << QNetworkReply::ConnectionRefusedError;
        QTest::newRow("abort nobody asked for") << QNetworkReply::OperationCanceledError << QVariant() << QVariant()
                                                << QNetworkReply::TimeoutError;
        QTest::newRow("abort marked cancelled") << QNetworkReply::OperationCanceledError << QVariant(true)
                                                << QVariant() << QNetworkReply::OperationCanceledError;
        // A mark that is present but false counts the same as no mark.
        QTest::newRow("abort with the cancel mark false") << QNetworkReply::OperationCanceledError << QVariant(false)
                                                          << QVariant() << QNetworkReply::TimeoutError;
        QTest::newRow("recovery abort") << QNetworkReply::OperationCanceledError << QVariant() << QVariant(true)
                                        << QNetworkReply::TimeoutError;
        // With both marks set the recovery mark wins, so the failure remains one that can be
        // retried.
        QTest::newRow("recovery abort also marked cancelled") << QNetworkReply::OperationCanceledError
                                                              << QVariant(true) << QVariant(true)
                                                              << QNetworkReply::TimeoutError;
        QTest::newRow("recovery mark on a closed connection") << QNetworkReply::RemoteHostClosedError << QVariant()
                                                              << QVariant(true) << QNetworkReply::TimeoutError;
        QTest::newRow("recovery mark false") << QNetworkReply::SslHandshakeFailedError << QVariant() << QVariant(false)
                                             << QNetworkReply::SslHandshakeFailedError;
        // The cancel mark matters for aborts only and leaves other errors as they are.
        QTest::newRow("cancel mark on another error") << QNetworkReply::ContentNotFoundError << QVariant(true)
                                                      << QVariant() << QNetworkReply::ContentNotFoundError;
    }

    void networkError()
    {
        QFETCH(Error, error);
        QFETCH(QVariant, cancelled);
        QFETCH(QVariant, recovery);
        QFETCH(Error, expected);

        const auto reply = finishedReply(0, error, cancelled, recovery);
        QCOMPARE(UpdateConnectionRetry::networkError(*reply), expected);
    }

    // A status of 400 or more settles the outcome, and below that the error does. No row is both
    // retryable and a success; a row with both false is a final failure, such as 404 or an abort
    // marked cancelled.
    void replyRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Error>("error");
        QTest::addColumn<QVariant>("cancelled");
        QTest::addColumn<QVariant>("recovery");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<bool>("success");

        // The default marks are invalid variants, which finishedReply leaves unset, so only the
        // rows about aborts need to name them.
        const auto row = [](const char *name, int status, Error error, bool retryable, bool success,
                            const QVariant &cancelled = {}, const QVariant &recovery = {}) {
            QTest::newRow(name) << status << error << cancelled << recovery << retryable << success;
        };

        // The HTTP errors as Qt reports them: the status decides, whatever the error beside it.
        row("408", 408, QNetworkReply::UnknownContentError, true, false);
        row("502", 502, QNetworkReply::UnknownServerError, true, false);
        row("503", 503, QNetworkReply::ServiceUnavailableError, true, false);
        row("504", 504, QNetworkReply::UnknownServerError, true, false);
        row("400", 400, QNetworkReply::ProtocolInvalidOperationError, false, false);
        row("401", 401, QNetworkReply::AuthenticationRequiredError, false, false);
        row("403", 403, QNetworkReply::ContentAccessDenied, false, false);
        row("404", 404, QNetworkReply::ContentNotFoundError, false, false);
        // Not every temporary-looking status is retried: 429 and 500 are final here, while 408,
        // 502, 503 and 504 are not.
        row("429", 429, QNetworkReply::UnknownContentError, false, false);
        row("500", 500, QNetworkReply::InternalServerError, false, false);
        // A closed connection alone would be retried, so this row shows that the status outranks
        // the error.
        row("500 on a closed connection", 500, QNetworkReply::RemoteHostClosedError, false, false);
        row("504 of a recovery abort", 504, QNetworkReply::OperationCanceledError, true, false, {}, true);
        // The status alone is enough to deny success, even when no network error was reported.
        row("400 without an error", 400, QNetworkReply::NoError, false, false);

        row("connection refused", 0, QNetworkReply::ConnectionRefusedError, true, false);
        row("remote host closed", 0, QNetworkReply::RemoteHostClosedError, true, false);
        row("host not found", 0, QNetworkReply::HostNotFoundError, true, false);
        row("time-out", 0, QNetworkReply::TimeoutError, true, false);
        row("temporary network failure", 0, QNetworkReply::TemporaryNetworkFailureError, true, false);
        row("network session failed", 0, QNetworkReply::NetworkSessionFailedError, true, false);
        row("unknown network error", 0, QNetworkReply::UnknownNetworkError, true, false);
        row("proxy refused", 0, QNetworkReply::ProxyConnectionRefusedError, true, false);
        row("proxy closed", 0, QNetworkReply::ProxyConnectionClosedError, true, false);
        row("proxy not found", 0, QNetworkReply::ProxyNotFoundError, true, false);
        row("proxy time-out", 0, QNetworkReply::ProxyTimeoutError, true, false);
        row("content re-send", 0, QNetworkReply::ContentReSendError, true, false);
        // A good status does not hide an error that came later: the connection broke after the
        // 200, so the reply is a failure to retry.
        row("closed after a 200", 200, QNetworkReply::RemoteHostClosedError, true, false);

        row("SSL handshake failed", 0, QNetworkReply::SslHandshakeFailedError, false, false);
        row("protocol failure", 0, QNetworkReply::ProtocolFailure, false, false);
        // This row and the next differ in the cancel mark alone, and the mark turns a retryable
        // abort into a final one.
        row("abort marked cancelled", 0, QNetworkReply::OperationCanceledError, false, false, true);
        row("the same abort unmarked", 0, QNetworkReply::OperationCanceledError, true, false);
        row("recovery abort", 0, QNetworkReply::OperationCanceledError, true, false, {}, true);
        row("recovery abort also marked cancelled", 0, QNetworkReply::OperationCanceledError, true, false, true,
            true);

        row("200", 200, QNetworkReply::NoError, false, true);
        row("304", 304, QNetworkReply::NoError, false, true);
        // The last status below the 400 boundary, which still counts as a success when there is no
        // error.
        row("399", 399, QNetworkReply::NoError, false, true);
        // A reply without any HTTP status is a success as long as it carries no error.
        row("no status", 0, QNetworkReply::NoError, false, true);
    }

    void replyRules()
    {
        QFETCH(int, status);
        QFETCH(Error, error);
        QFETCH(QVariant, cancelled);
        QFETCH(QVariant, recovery);
        QFETCH(bool, retryable);
        QFETCH(bool, success);

        const auto reply = finishedReply(status, error, cancelled, recovery);
        QCOMPARE(UpdateConnectionRetry::isRetryableFailure(*reply), retryable);
        QCOMPARE(UpdateConnectionRetry::isSuccess(*reply), success);
    }

    // The status is looked at first: 502 beside a closed connection reads as an unavailable
    // server. With status 0 or 200 the error picks the text, and errors without a wording of their
    // own fall to the general one with their number.
    void connectionMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Error>("error");
        QTest::addColumn<QString>("expected");

        // The texts are written out here in full, so a change of wording in the tested code has to
        // be repeated in this table.
        const QString unavailable = QStringLiteral("Сервер библиотеки временно недоступен (HTTP %1).");
        const QString refused = QStringLiteral("Сервер библиотеки отклонил соединение.");
        const QString closed = QStringLiteral("Соединение с сервером библиотеки оборвалось.");
        const QString notFound =
            QStringLiteral("Не удалось найти сервер библиотеки. Проверьте подключение к интернету и DNS.");
        const QString late = QStringLiteral(
            "Сервер библиотеки не ответил вовремя. Возможны проблемы с соединением или нагрузкой сервера.");
        const QString other = QStringLiteral(
            "Не удалось связаться с сервером библиотеки (сетевая ошибка %1). Проверьте подключение к интернету.");

        QTest::newRow("503") << 503 << QNetworkReply::ServiceUnavailableError << unavailable.arg(503);
        QTest::newRow("408") << 408 << QNetworkReply::UnknownContentError << unavailable.arg(408);
        QTest::newRow("status before a network error") << 502 << QNetworkReply::RemoteHostClosedError
                                                       << unavailable.arg(502);
        QTest::newRow("refused") << 0 << QNetworkReply::ConnectionRefusedError << refused;
        QTest::newRow("proxy refused") << 0 << QNetworkReply::ProxyConnectionRefusedError << refused;
        QTest::newRow("closed") << 0 << QNetworkReply::RemoteHostClosedError << closed;
        QTest::newRow("closed after a 200") << 200 << QNetworkReply::RemoteHostClosedError << closed;
        QTest::newRow("proxy closed") << 0 << QNetworkReply::ProxyConnectionClosedError << closed;
        QTest::newRow("content re-send") << 0 << QNetworkReply::ContentReSendError << closed;
        QTest::newRow("host not found") << 0 << QNetworkReply::HostNotFoundError << notFound;
        QTest::newRow("proxy not found") << 0 << QNetworkReply::ProxyNotFoundError << notFound;
        QTest::newRow("time-out") << 0 << QNetworkReply::TimeoutError << late;
        QTest::newRow("proxy time-out") << 0 << QNetworkReply::ProxyTimeoutError << late;
        // The number shown is the value of Qt's error enumerator, here 7, so that the user can
        // report it.
        QTest::newRow("temporary failure") << 0 << QNetworkReply::TemporaryNetworkFailureError << other.arg(7);
        QTest::newRow("session failed") << 0 << QNetworkReply::NetworkSessionFailedError << other.arg(8);
        QTest::newRow("unknown network error") << 0 << QNetworkReply::UnknownNetworkError << other.arg(99);
        // A handshake failure is not retried, yet it still gets a message: the wording does not
        // depend on whether a retry follows.
        QTest::newRow("SSL handshake") << 0 << QNetworkReply::SslHandshakeFailedError << other.arg(6);
    }

    void connectionMessage()
    {
        QFETCH(int, status);
        QFETCH(Error, error);
        QFETCH(QString, expected);

        QCOMPARE(UpdateConnectionRetry::connectionMessage(status, error), expected);
    }

    // An abort that nobody asked for reads as a time-out in the message as well.
    void connectionMessageOfAnUnrequestedAbort()
    {
        // connectionMessage receives only a status and an error and cannot see the marks on a
        // reply. The error must go through networkError first, which makes the abort a time-out.
        const auto reply = finishedReply(0, QNetworkReply::OperationCanceledError);
        QCOMPARE(UpdateConnectionRetry::connectionMessage(0, UpdateConnectionRetry::networkError(*reply)),
                 QStringLiteral("Сервер библиотеки не ответил вовремя. Возможны проблемы с соединением или "
                                "нагрузкой сервера."));
    }

    // Milliseconds are rounded up to whole seconds and never shown as less than one: 1999 gives 2,
    // 2001 gives 3, and both 1 and 0 give 1.
    void retryText_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("seconds");

        QTest::newRow("two seconds") << 2000 << 2 << QStringLiteral("2");
        QTest::newRow("just under two") << 1999 << 3 << QStringLiteral("2");
        QTest::newRow("just over two") << 2001 << 4 << QStringLiteral("3");
        QTest::newRow("one second") << 1000 << 5 << QStringLiteral("1");
        QTest::newRow("just over one") << 1001 << 6 << QStringLiteral("2");
        QTest::newRow("one ms") << 1 << 10 << QStringLiteral("1");
        QTest::newRow("nothing") << 0 << 10 << QStringLiteral("1");
        // 2147483.647 seconds round up to 2147484. Adding 999 to the delay in int before dividing
        // would overflow on this row.
        QTest::newRow("longest") << INT_MAX << 9 << QStringLiteral("2147484");
    }

    void retryText()
    {
        QFETCH(int, delayMs);
        QFETCH(int, attempt);
        QFETCH(QString, seconds);

        QCOMPARE(UpdateConnectionRetry::retryText(delayMs, attempt),
                 QStringLiteral("Повторное подключение через %1 с — попытка %2 из 10. Уже загруженные книги "
                                "сохраняются.")
                     .arg(seconds)
                     .arg(attempt));
    }

    void giveUpText()
    {
        // The 10 in this text is the same limit that attemptsTwoToTenThenGiveUp checks, so the two
        // have to change together.
        QCOMPARE(UpdateConnectionRetry::giveUpText(),
                 QStringLiteral("Не удалось продолжить загрузку после 10 попыток. Загруженные книги и очередь "
                                "оставшихся сохранены. Восстановите соединение и повторите обновление, чтобы "
                                "продолжить загрузку."));
    }

    // The request that failed first counts as attempt 1, so the first retry is number 2 and the
    // last is number 10. That makes nine runs of the action in all.
    void attemptsTwoToTenThenGiveUp()
    {
        const int interval = 20;
        UpdateConnectionRetry retry(nullptr, interval);
        int runs = 0;
        const auto action = [&runs] { ++runs; };

        for (int attempt = 2; attempt <= 10; ++attempt) {
            const UpdateConnectionRetry::RetryDecision decision = retry.schedule(QStringLiteral("book-7"), action);
            QVERIFY(decision.scheduled);
            QCOMPARE(decision.attempt, attempt);
            // The delay is the time left until the round, so it may be a little under the
            // interval, but it is at least 1 ms.
            QVERIFY2(decision.delayMs >= 1 && decision.delayMs <= interval,
                     qPrintable(QString::number(decision.delayMs)));
            QVERIFY(retry.hasPending());
            // Waiting here spins the event loop, without which the timer could not fire. Attempt 2
            // brings the first run and attempt 10 the ninth.
            QTRY_COMPARE(runs, attempt - 1);
            QVERIFY(!retry.hasPending());
        }

        // The tenth failure: the update gives up, and so does every later failure of the key.
        for (int late = 0; late < 2; ++late) {
            // A refused failure keeps reporting attempt 10 with a delay of 0 and leaves nothing
            // waiting, however often it is repeated.
            const UpdateConnectionRetry::RetryDecision decision = retry.schedule(QStringLiteral("book-7"), action);
            QVERIFY(!decision.scheduled);
            QCOMPARE(decision.attempt, 10);
            QCOMPARE(decision.delayMs, 0);
            QVERIFY(!retry.hasPending());
        }
        QCOMPARE(runs, 9);

        // Another key has counts of its own. Its round runs whatever waits, so the given-up key would run with
        // it: one run more, not two.
        const UpdateConnectionRetry::RetryDecision other = retry.schedule(QStringLiteral("book-8"), action);
        QVERIFY(other.scheduled);
        QCOMPARE(other.attempt, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!retry.hasPending(), 60000);
        QCOMPARE(runs, 10);
    }

    // A key that fails again while it is still waiting keeps its count, its first action and its
    // place in the round; the later actions are dropped.
    void pendingKeyKeepsItsCount()
    {
        UpdateConnectionRetry retry(nullptr, 200);
        QStringList ran;
        const QString key = QStringLiteral("changed-ids");

        const auto first = retry.schedule(key, [&ran] { ran << QStringLiteral("first"); });
        const auto second = retry.schedule(key, [&ran] { ran << QStringLiteral("second"); });
        const auto third = retry.schedule(key, [&ran] { ran << QStringLiteral("third"); });
        // None of the three calls lets the event loop run, so they all fall into the same waiting
        // period and all report attempt 2.
        for (const auto &decision : {first, second, third}) {
            QVERIFY(decision.scheduled);
            QCOMPARE(decision.attempt, 2);
        }
        // The repeated failures do not put the common firing time off.
        QVERIFY(second.delayMs <= first.delayMs);
        QVERIFY(third.delayMs <= second.delayMs);

        QTRY_VERIFY(!retry.hasPending());
        QCOMPARE(ran, QStringList{QStringLiteral("first")});

        const auto next = retry.schedule(key, [] {});
        QVERIFY(next.scheduled);
        // The three failures counted as one, so the next attempt is 3. Had each of them been
        // counted, it would be 5.
        QCOMPARE(next.attempt, 3);
    }

    void successResetsCount()
    {
        UpdateConnectionRetry retry(nullptr, 5);
        const QString key = QStringLiteral("book-12");
        const QString other = QStringLiteral("persons");

        // Up to the last attempt the policy allows, so that a reset is what lets the key go on.
        for (int attempt = 2; attempt <= 10; ++attempt) {
            QCOMPARE(retry.schedule(key, [] {}).attempt, attempt);
            QTRY_VERIFY(!retry.hasPending());
        }
        // The second key is given a count before the reset, so that its next attempt of 3 can show
        // that the reset did not touch it.
        QCOMPARE(retry.schedule(other, [] {}).attempt, 2);
        QTRY_VERIFY(!retry.hasPending());

        // Without this call the next failure of the key would be refused, as its ten attempts are
        // used up.
        retry.succeeded(key);
        const auto decision = retry.schedule(key, [] {});
        QVERIFY(decision.scheduled);
        QCOMPARE(decision.attempt, 2);
        // Only the key that succeeded starts afresh.
        QCOMPARE(retry.schedule(other, [] {}).attempt, 3);
        QTRY_VERIFY(!retry.hasPending());
    }

    // Two requests failing 1.5 s from each other under the 2 s interval, scaled down.
    void keysFailingInTurnRunTogether()
    {
        // The first failure sets the round for 400 ms. The second key fails at about 300 ms and
        // moves the round to about 700 ms, so that it too gets its full wait; otherwise it would
        // run after only 100 ms. This differs from a repeated failure of a key already waiting,
        // which moves nothing.
        const int interval = 400;
        UpdateConnectionRetry retry(nullptr, interval);
        RunLog log;

        const QString categories = QStringLiteral("categories");
        const auto first = retry.schedule(categories, log.action(retry, categories));
        QVERIFY(first.scheduled);
        QVERIFY(first.delayMs <= interval);
        // Blocking, so the timer cannot fire in between however long the pause turns out.
        QThread::msleep(interval * 3 / 4);
        // The clock starts after the pause and just before the second failure, so the recorded
        // times count from that failure.
        log.clock.start();
        const auto second = retry.schedule(QStringLiteral("persons"), log.action(retry, QStringLiteral("persons")));
        QVERIFY(second.scheduled);
        QCOMPARE(second.attempt, 2);
        QVERIFY(second.delayMs <= interval);
        // Even if the pause outlasted the first interval, nothing has run yet, because a timer
        // needs the event loop to fire.
        QVERIFY(log.keys.isEmpty());

        QTRY_COMPARE(log.keys.size(), 2);
        // A full interval after the second failure (a little allowance for the timer's ms rounding).
        QVERIFY2(log.ranAt.first() >= interval - 5, qPrintable(QString::number(log.ranAt.first())));
        QCOMPARE(log.keys, (QStringList{QStringLiteral("categories"), QStringLiteral("persons")}));
        // Both were taken in one round.
        QCOMPARE(log.pendingWhileRunning, (QList<bool>{false, false}));
    }

    // Keys compare by character code, not by number, by letter case or by time of failure. B comes
    // before a, so Book-9 leads, and book-12 precedes book-7 because 1 is less than 7. All three
    // rows schedule the same keys and expect the same order.
    void keysRunInCaseSensitiveOrder_data()
    {
        QTest::addColumn<QStringList>("scheduled");

        QTest::newRow("book 7 first") << QStringList{"book-7", "book-12", "categories", "available-ids",
                                                     "glossary-md5", "Book-9"};
        QTest::newRow("book 12 first") << QStringList{"book-12", "glossary-md5", "Book-9", "book-7",
                                                      "available-ids", "categories"};
        QTest::newRow("reverse order") << QStringList{"glossary-md5", "categories", "book-7", "book-12",
                                                      "available-ids", "Book-9"};
    }

    void keysRunInCaseSensitiveOrder()
    {
        QFETCH(QStringList, scheduled);

        UpdateConnectionRetry retry(nullptr, 10);
        RunLog log;
        // The event loop does not run inside this loop, so the short interval cannot end early and
        // split the keys over two rounds.
        for (const QString &key : std::as_const(scheduled))
            QVERIFY(retry.schedule(key, log.action(retry, key)).scheduled);

        QTRY_COMPARE(log.keys.size(), scheduled.size());
        QCOMPARE(log.keys, (QStringList{"Book-9", "available-ids", "book-12", "book-7", "categories",
                                        "glossary-md5"}));
    }

    // A re-sent request that fails again is waited for in the next round, with its count raised.
    void actionMayScheduleAgain()
    {
        UpdateConnectionRetry retry(nullptr, 10);
        QList<int> attempts;
        int runs = 0;
        // Declared before it is assigned because the lambda refers to itself. It is captured by
        // reference, so it must stay alive until the last run.
        std::function<void()> action;
        action = [&] {
            ++runs;
            // Runs 1 and 2 schedule the key again, as attempts 3 and 4. Run 3 does not, which ends
            // the chain and leaves nothing waiting.
            if (runs < 3)
                attempts << retry.schedule(QStringLiteral("archibooks"), action).attempt;
        };

        QCOMPARE(retry.schedule(QStringLiteral("archibooks"), action).attempt, 2);
        QTRY_COMPARE(runs, 3);
        QCOMPARE(attempts, (QList<int>{3, 4}));
        QVERIFY(!retry.hasPending());
    }

    void clearStopsEverything()
    {
        const int interval = 20;
        UpdateConnectionRetry retry(nullptr, interval);
        RunLog log;
        // Stands for one failure of a key: schedules the logging action and returns the attempt
        // number it was given.
        const auto failed = [&](const QString &key) { return retry.schedule(key, log.action(retry, key)).attempt; };
        const QString book = QStringLiteral("book-7");

        QCOMPARE(failed(book), 2);
        QTRY_COMPARE(log.keys.size(), 1);
        // Two keys are now waiting, one with a raised count and one that is new, so clear has both
        // actions and counts to drop.
        QCOMPARE(failed(book), 3);
        QCOMPARE(failed(QStringLiteral("glossary-archive")), 2);

        retry.clear();
        QVERIFY(!retry.hasPending());
        // A later key runs alone: what was cleared would have run in its round or before.
        const QString later = QStringLiteral("categories");
        QCOMPARE(failed(later), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!retry.hasPending(), 60000);
        // The log holds the first run of the book and the later key. A second book or a glossary
        // entry would mean that a cleared action had survived.
        QCOMPARE(log.keys, (QStringList{book, later}));

        // The counts went too.
        QCOMPARE(failed(book), 2);
        QTRY_COMPARE_WITH_TIMEOUT(log.keys.size(), 3, 60000);
    }

    // Intervals below 1 are raised to 1 ms, so a zero or negative setting still gives a working
    // retry with a positive delay.
    void shortIntervals_data()
    {
        QTest::addColumn<int>("interval");

        QTest::newRow("1") << 1;
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -20;
    }

    void shortIntervals()
    {
        QFETCH(int, interval);

        UpdateConnectionRetry retry(nullptr, interval);
        int runs = 0;
        const auto decision = retry.schedule(QStringLiteral("publishers"), [&runs] { ++runs; });
        QVERIFY(decision.scheduled);
        QCOMPARE(decision.delayMs, 1);
        QTRY_COMPARE(runs, 1);
    }

    // Digits are read as seconds and anything else as a date, measured against the given time. The
    // result is at least 1000 ms and at most INT_MAX, and a value that cannot be read gives 60000.
    void retryAfterDelay_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("expected");

        const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
        const qint64 at = g_httpDateMs;

        QTest::newRow("0") << QByteArray("0") << at << 1000;
        QTest::newRow("1") << QByteArray("1") << at << 1000;
        QTest::newRow("2") << QByteArray("2") << at << 2000;
        QTest::newRow("120 with spaces around") << QByteArray("  120  ") << at << 120000;
        QTest::newRow("120 with a tab and a line end") << QByteArray("\t120\r\n") << at << 120000;
        QTest::newRow("leading zeros") << QByteArray("0005") << at << 5000;
        // 2147483 seconds are 2147483000 ms and still fit in an int. One second more would exceed
        // INT_MAX by 353 ms, so the next row is capped.
        QTest::newRow("largest in range") << QByteArray("2147483") << at << 2147483000;
        QTest::newRow("first above") << QByteArray("2147484") << at << INT_MAX;
        QTest::newRow("3000000") << QByteArray("3000000") << at << INT_MAX;
        // A number too long for any integer type is still a number: it gives the cap and not the
        // default for unreadable values.
        QTest::newRow("longer than any integer") << QByteArray("123456789012345678901234567890") << at << INT_MAX;
        // A minus sign makes the value unreadable, so it gives the default minute and not the
        // one-second minimum of a time already past.
        QTest::newRow("-5") << QByteArray("-5") << at << 60000;
        QTest::newRow("fraction") << QByteArray("1.5") << at << 60000;
        QTest::newRow("seconds with a unit") << QByteArray("120s") << at << 60000;
        QTest::newRow("missing") << QByteArray() << at << 60000;
        QTest::newRow("blank") << QByteArray("   ") << at << 60000;
        QTest::newRow("garbage") << QByteArray("soon, maybe") << at << 60000;
        QTest::newRow("a zone alone") << QByteArray("GMT") << at << 60000;

        // The time is set 1500 ms before the date, and the result keeps the milliseconds without
        // rounding to seconds.
        QTest::newRow("GMT date 1.5 s ahead") << date << at - 1500 << 1500;
        QTest::newRow("GMT date 90 s ahead") << date << at - 90000 << 90000;
        QTest::newRow("GMT date exactly 1 s ahead") << date << at - 1000 << 1000;
        QTest::newRow("GMT date 1.001 s ahead") << date << at - 1001 << 1001;
        QTest::newRow("GMT date now") << date << at << 1000;
        // A date that has passed is readable, so it gives the minimum of one second and not the
        // default.
        QTest::newRow("GMT date in the past") << date << at + 3600000 << 1000;
        QTest::newRow("GMT date with spaces around") << QByteArray("  " + date + "  ") << at - 1500 << 1500;
        // The wait is 2147483646 ms here and is returned as it is. The next row reaches INT_MAX
        // exactly, and the one after goes far beyond it and is cut to the same value.
        QTest::newRow("GMT date just below the cap") << date << at - (INT_MAX - 1) << INT_MAX - 1;
        QTest::newRow("GMT date at the cap") << date << at - INT_MAX << INT_MAX;
        QTest::newRow("GMT date years ahead") << QByteArray("Tue, 01 Jan 2030 00:00:00 GMT") << at << INT_MAX;
        QTest::newRow("GMT followed by more") << QByteArray(date + " extra") << at - 1500 << 60000;
        // That day was a Sunday, so the weekday contradicts the date and the whole value counts as
        // unreadable.
        QTest::newRow("date with a wrong weekday") << QByteArray("Mon, 06 Nov 1994 08:49:37 GMT") << at - 1500
                                                   << 60000;

        QTest::newRow("zone +0000") << QByteArray("Sun, 06 Nov 1994 08:49:37 +0000") << at - 1500 << 1500;
        // 11:49:37 at +0300 is 08:49:37 GMT, the same moment as the constant, so a time 2000 ms
        // earlier gives 2000. The next row reaches that moment from the other side, with 03:49:37
        // at -0500.
        QTest::newRow("zone +0300") << QByteArray("Sun, 06 Nov 1994 11:49:37 +0300") << at - 2000 << 2000;
        QTest::newRow("zone -0500") << QByteArray("Sun, 06 Nov 1994 03:49:37 -0500") << at - 2000 << 2000;
        // The moment passed 1 ms ago once the zone is applied, so the minimum holds. Ignoring the
        // zone would put it three hours ahead.
        QTest::newRow("zone +0300 in the past") << QByteArray("Sun, 06 Nov 1994 11:49:37 +0300") << at + 1 << 1000;
    }

    void retryAfterDelay()
    {
        QFETCH(QByteArray, value);
        QFETCH(qint64, now);
        QFETCH(int, expected);

        // The leading colons are needed because this slot has the same name and would otherwise
        // hide the free function under test.
        QCOMPARE(::retryAfterDelay(value, now), expected);
    }
};

KESTROVA_TEST_MAIN(TestUpdateConnectionRetry)

#include "tst_updateconnectionretry.moc"
