/*
 * Checks how a KestrovaAPIResult reads a finished network reply: the JSON envelope, the error
 * text, the hash of the data part, the token header, and what happens when the reply is absent or
 * destroyed. The envelope() helpers wrap a CannedReply, whose outcome is laid down beforehand, in
 * a result object, so the tests call the accessors at once and wait for nothing. A MessageLog
 * created after the envelope counts the warnings the accessors log, so those counts depend on
 * which accessors a test calls and how often. Table-driven tests take their rows from the slot of
 * the same name ending in _data.
 */
#include "common/TestMain.h"

#include "NetworkFakes.h"

#include "app/KestrovaAPIResult.h"

#include <QCryptographicHash>
#include <QPointer>

#include <memory>

using kestrova::test::CannedReply;
using kestrova::test::MessageLog;

namespace {

// An envelope around a finished reply with this outcome.
std::unique_ptr<KestrovaAPIResult> envelope(const CannedReply::Answer &answer, int id = 1)
{
    // The reply is built straight from this request with no access manager involved, so nothing is
    // sent to the address.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:1/user")));
    // Not deleted here: the result becomes its parent, which lostReplyIsForgotten() checks.
    auto *reply = new CannedReply(QNetworkAccessManager::GetOperation, request, answer, nullptr, true);
    // networkFailureWithoutBody() expects this 1234 back from time(), so the two have to change
    // together.
    return std::make_unique<KestrovaAPIResult>(reply, id, 1234, nullptr);
}

// Sets only status and body and leaves the error fields at their defaults, so what the accessors
// return depends on the body alone.
std::unique_ptr<KestrovaAPIResult> envelope(const QByteArray &body)
{
    CannedReply::Answer answer;
    answer.status = 200;
    answer.body = body;
    return envelope(answer);
}

// Lets a row show the exact JSON text that is hashed instead of a digest nobody can read.
QByteArray md5(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5);
}

} // namespace

class TestKestrovaAPIResult : public QObject
{
    Q_OBJECT

private slots:
    void readsTheEnvelope_data();
    void readsTheEnvelope();
    void networkFailureWithoutBody();
    void dataHash_data();
    void dataHash();
    void tokenComesOnlyFromTheHeader_data();
    void tokenComesOnlyFromTheHeader();
    void withoutReply();
    void lostReplyIsForgotten();
};

void TestKestrovaAPIResult::readsTheEnvelope_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("mapSize");
    QTest::addColumn<int>("listSize");
    QTest::addColumn<QString>("warning"); // logged by each accessor; empty for none

    // The data object has the keys id and name, so the map has 2 entries while the list view of
    // the same data is empty.
    QTest::newRow("success with object")
        << QByteArray(R"({"success": true, "message": "", "data": {"id": 7, "name": "Ann"}})") << true << QString()
        << QString() << 0 << 2 << 0 << QString();
    // Only a JSON true counts as success: the text "true" here and the number 1 in the next row
    // both read as false. The data is still readable, with 3 list entries.
    QTest::newRow("success as text") << QByteArray(R"({"success": "true", "data": [1, 2, 3]})") << false << QString()
                                     << QString() << 0 << 0 << 3 << QString();
    QTest::newRow("success as number") << QByteArray(R"({"success": 1})") << false << QString() << QString() << 0 << 0
                                       << 0 << QString();
    // The error count is the number of keys, not of messages: email and password make 2 although
    // the list under password is empty.
    QTest::newRow("failure with details")
        << QByteArray(R"({"success": false, "message": "Нет доступа", "code": "STATUS_NOT_FOUND",
                         "errors": {"email": ["bad"], "password": []}})")
        << false << QStringLiteral("Нет доступа") << QStringLiteral("STATUS_NOT_FOUND") << 2 << 0 << 0 << QString();
    // A key of an unexpected type reads like a missing one: empty text, no errors, and neither map
    // nor list entries for the 3.
    QTest::newRow("keys of the wrong type") << QByteArray(R"({"message": 5, "code": true, "errors": [1], "data": 3})")
                                            << false << QString() << QString() << 0 << 0 << 0 << QString();
    QTest::newRow("not JSON") << QByteArray("<html>Bad gateway</html>") << false << QString() << QString() << 0 << 0
                              << 0 << QStringLiteral("KestrovaAPIResult: Parse JSON error:");
    QTest::newRow("root is an array") << QByteArray(R"([{"success": true}])") << false << QString() << QString() << 0
                                      << 0 << 0 << QStringLiteral("KestrovaAPIResult: root is not object");
}

void TestKestrovaAPIResult::readsTheEnvelope()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(int, errors);
    QFETCH(int, mapSize);
    QFETCH(int, listSize);
    QFETCH(QString, warning);

    // The envelope is built before the MessageLog, so the count at the end covers the accessor
    // calls only.
    const auto result = envelope(body);
    MessageLog messages;
    QCOMPARE(result->body(), body);
    QVERIFY(!result->isHttpError());
    QCOMPARE(result->isSuccess(), success);
    QCOMPARE(result->getMessage(), message);
    QCOMPARE(result->getCode(), code);
    QCOMPARE(result->getErrors().size(), errors);
    QCOMPARE(result->dataToMap().size(), mapSize);
    QCOMPARE(result->dataToList().size(), listSize);
    // A reply that went through has no error text of its own, so an empty message stays empty.
    QCOMPARE(result->getErrorText(), message);
    // Seven of the calls above look into the JSON and log the warning once each: isSuccess,
    // getMessage, getCode, getErrors, dataToMap, dataToList and getErrorText. body() and
    // isHttpError() add none. Another accessor call above changes this number.
    if (!warning.isEmpty())
        QCOMPARE(messages.count(QtWarningMsg, warning), 7);
}

void TestKestrovaAPIResult::networkFailureWithoutBody()
{
    CannedReply::Answer answer;
    answer.error = QNetworkReply::ConnectionRefusedError;
    answer.errorText = QStringLiteral("Connection refused");
    const auto result = envelope(answer, 9);
    MessageLog messages;
    QCOMPARE(result->id(), 9);
    QCOMPARE(result->time(), 1234);
    QVERIFY(result->isHttpError());
    QCOMPARE(result->getHttpErrorCode(), int(QNetworkReply::ConnectionRefusedError));
    // From here isSuccess(), getMessage() and getErrorText() try to parse the empty body, which
    // makes the three warnings counted at the end; the HTTP error accessors log none.
    QVERIFY(!result->isSuccess());
    QVERIFY(result->getMessage().isEmpty());
    // With no message from the service, getErrorText() falls back to the text of the network
    // error.
    QCOMPARE(result->getErrorText(), QStringLiteral("Connection refused"));
    QCOMPARE(result->getHttpError(), QStringLiteral("Connection refused"));
    // Nothing to parse is tried again on every call, with a warning each time.
    QCOMPARE(messages.count(QtWarningMsg, "KestrovaAPIResult: Parse JSON error"), 3);
}

void TestKestrovaAPIResult::dataHash_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<bool>("warning");

    // Missing and null data give an empty hash silently; a number or a text gives an empty hash
    // too, but with a warning.
    QTest::newRow("no data") << QByteArray(R"({"success": true})") << QByteArray() << false;
    QTest::newRow("null data") << QByteArray(R"({"data": null})") << QByteArray() << false;
    QTest::newRow("number") << QByteArray(R"({"data": 12})") << QByteArray() << true;
    QTest::newRow("text") << QByteArray(R"({"data": "x"})") << QByteArray() << true;
    // Empty containers are still data and get the hash of their two characters, not an empty one.
    QTest::newRow("empty array") << QByteArray(R"({"data": []})") << md5("[]") << false;
    QTest::newRow("empty object") << QByteArray(R"({"data": {}})") << md5("{}") << false;
    // The hash follows the data, not the way the service wrote it.
    QTest::newRow("object, spaced and unordered") << QByteArray("{\"data\": {\"b\": [2, 3],\n \"a\": \"ё\"}}")
                                                  << md5(R"({"a":"ё","b":[2,3]})") << false;
}

void TestKestrovaAPIResult::dataHash()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, hash);
    QFETCH(bool, warning);

    const auto result = envelope(body);
    MessageLog messages;
    QCOMPARE(result->getDataHash(), hash);
    QVERIFY(hash.isEmpty() || hash.size() == 16); // raw digest, not hexadecimal
    // The zero is checked as well, so rows that can be hashed, or have no data, must not log this
    // warning.
    QCOMPARE(messages.count(QtWarningMsg, "KestrovaAPIResult::getDataHash: Invalid data"), warning ? 1 : 0);
    // The static overloads must give the same hash as the member for the same array or object;
    // rows with other data skip both checks.
    if (result->getData().isArray())
        QCOMPARE(KestrovaAPIResult::getDataHash(result->getData().toArray()), hash);
    if (result->getData().isObject())
        QCOMPARE(KestrovaAPIResult::getDataHash(result->getData().toObject()), hash);
}

void TestKestrovaAPIResult::tokenComesOnlyFromTheHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("token");

    QTest::newRow("header") << QByteArray("Api-Token") << QByteArray(R"({"success": true})")
                            << QStringLiteral("tök-1");
    // A token in the body is ignored, and so is a header whose name merely ends in Api-Token, as
    // in the next row.
    QTest::newRow("only in the body") << QByteArray() << QByteArray(R"({"success": true, "token": "tök-1"})")
                                      << QString();
    QTest::newRow("another header") << QByteArray("X-Api-Token") << QByteArray(R"({"success": true})") << QString();
}

void TestKestrovaAPIResult::tokenComesOnlyFromTheHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QString, token);

    CannedReply::Answer answer;
    answer.status = 200;
    answer.body = body;
    if (!header.isEmpty())
        answer.headers.append({header, QStringLiteral("tök-1").toUtf8()});
    QCOMPARE(envelope(answer)->getToken(), token);
}

// A result without a reply counts as an HTTP error, yet its code is 0, the value of
// QNetworkReply::NoError. Only isHttpError() tells the two apart.
void TestKestrovaAPIResult::withoutReply()
{
    KestrovaAPIResult result(nullptr);
    QCOMPARE(result.id(), 0);
    QCOMPARE(result.time(), 0);
    QVERIFY(!result.reply());
    QVERIFY(result.body().isEmpty());
    QVERIFY(result.isHttpError());
    QCOMPARE(result.getHttpErrorCode(), 0);
    QVERIFY(result.getHttpError().isEmpty());
    QVERIFY(result.getErrorText().isEmpty());
    QVERIFY(result.getToken().isEmpty());
}

void TestKestrovaAPIResult::lostReplyIsForgotten()
{
    const auto result = envelope(QByteArray(R"({"success": true, "data": [1]})"));
    // QPointer turns null when the reply is deleted, so it can be asked afterwards whether the
    // reply is still there.
    QPointer<QNetworkReply> reply = result->reply();
    QVERIFY(reply);
    QCOMPARE(reply->parent(), result.get());
    // Has to come before the delete, which logs the message at once; QtTest also fails the test if
    // the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "KestrovaAPIResult::replyDestroyed");
    delete reply;
    QVERIFY(!result->reply());
    QVERIFY(result->isHttpError());
    // The body was read at once and stays.
    QVERIFY(result->isSuccess());
    QCOMPARE(result->dataToList().size(), 1);

    // The reply goes with its envelope, without a warning.
    auto other = envelope(QByteArray("{}"));
    QPointer<QNetworkReply> otherReply = other->reply();
    other.reset();
    QVERIFY(!otherReply);
}

KESTROVA_TEST_MAIN(TestKestrovaAPIResult)
#include "tst_kestrovaapiresult.moc"
