/*
 * Checks that UserObject signals a property when its value really changes and stays silent
 * otherwise, whether the value comes from a setter, a record, a server reply or clear(). A filled
 * record or a canned JSON reply is fed to the object, and ChangeLog notes every signal together
 * with a copy of the object's state at that moment. The expected lists are compared in order, so
 * the sequence of the signals is tested as well as their number. Where a test needs a filled
 * object to start from, it attaches the log after the filling, so that only the step under test is
 * recorded.
 */
#include "common/TestMain.h"

#include "NetworkFakes.h"

#include "app/KestrovaAPIResult.h"
#include "app/UserObject.h"

#include <QSignalSpy>

#include <memory>

using kestrova::test::CannedReply;

namespace {

// In the order fromUser signals them, which the index checks below rely on: entry 0 is the id, 4
// the email, 5 the subscribeLevel.
const QStringList g_fields{"id", "name", "lastName", "spiritualName", "email", "subscribeLevel", "aiAccess"};

// Every field differs from that of a default User, so loading this record into a fresh UserObject
// signals all seven. Each call makes a new record; tests compare the contents, not the pointers.
std::shared_ptr<const User> someUser()
{
    auto user = std::make_shared<User>();
    user->id = 7;
    user->name = QStringLiteral("Ann");
    user->lastName = QStringLiteral("Lee");
    user->spiritualName = QStringLiteral("Ananda");
    user->email = QStringLiteral("Reader@Example.org");
    user->subscribeLevel = QStringLiteral("gold");
    user->aiAccess = true;
    return user;
}

// Each change signal as it comes, with the whole object as it stood then.
struct ChangeLog
{
    struct Entry
    {
        QString field;
        User seen;
    };
    QList<Entry> entries;

    // The lambdas keep the address of this log, and the connections end with the object, not with
    // the log. So the log must stay where it was built, and the object must not signal once the
    // log is gone.
    explicit ChangeLog(UserObject &object)
    {
        QObject::connect(&object, &UserObject::idChanged, &object, [this, &object] { add("id", object); });
        QObject::connect(&object, &UserObject::nameChanged, &object, [this, &object] { add("name", object); });
        QObject::connect(&object, &UserObject::lastNameChanged, &object, [this, &object] { add("lastName", object); });
        QObject::connect(&object, &UserObject::spiritualNameChanged, &object,
                         [this, &object] { add("spiritualName", object); });
        QObject::connect(&object, &UserObject::emailChanged, &object, [this, &object] { add("email", object); });
        QObject::connect(&object, &UserObject::subscribeLevelChanged, &object,
                         [this, &object] { add("subscribeLevel", object); });
        QObject::connect(&object, &UserObject::aiAccessChanged, &object, [this, &object] { add("aiAccess", object); });
    }

    // Runs inside the emitting call, as the connections are direct within one thread. The record
    // is copied by value, so later changes to the object leave earlier entries as they were.
    void add(const QString &field, const UserObject &object) { entries.append({field, *object.toUser()}); }

    QStringList fields() const
    {
        QStringList result;
        for (const Entry &entry : entries)
            result << entry.field;
        return result;
    }
};

// The reply is built in memory with status 200, so what a test reads from the result depends on
// the body it passes.
std::unique_ptr<KestrovaAPIResult> envelope(const QByteArray &body)
{
    CannedReply::Answer answer;
    answer.status = 200;
    answer.body = body;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:1/auth/login")));
    auto *reply = new CannedReply(QNetworkAccessManager::PostOperation, request, answer, nullptr, true);
    return std::make_unique<KestrovaAPIResult>(reply, 1, 0, nullptr);
}

} // namespace

class TestUserObject : public QObject
{
    Q_OBJECT

private slots:
    void settersSignalOnlyRealChanges_data();
    void settersSignalOnlyRealChanges();
    void fieldsChangeOneAfterTheOther();
    void fromResultReadsTheData();
    void fromResultWithoutResult();
    void roundTripIsSilent();
};

void TestUserObject::settersSignalOnlyRealChanges_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("other"); // differs from value, however little

    // Each value must differ from the default of a fresh UserObject, or the first write would be
    // silent: 7 against 0 here, true against false for aiAccess.
    QTest::newRow("id") << "id" << QVariant(7) << QVariant(-7);
    QTest::newRow("name") << "name" << QVariant("Ann") << QVariant("Ann ");
    QTest::newRow("lastName") << "lastName" << QVariant("Lee") << QVariant("");
    QTest::newRow("spiritualName") << "spiritualName" << QVariant("Ananda") << QVariant("Ānanda");
    QTest::newRow("email, letter case") << "email" << QVariant("reader@example.org")
                                        << QVariant("Reader@example.org");
    QTest::newRow("subscribeLevel") << "subscribeLevel" << QVariant("gold") << QVariant("Gold");
    QTest::newRow("aiAccess") << "aiAccess" << QVariant(true) << QVariant(false);
}

void TestUserObject::settersSignalOnlyRealChanges()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QVariant, other);

    UserObject user;
    ChangeLog changes(user);
    // Through the property, as QML writes it; the setters behind it are the C++ ones.
    QVERIFY(user.setProperty(field.toLatin1().constData(), value));
    QVERIFY(user.setProperty(field.toLatin1().constData(), value));
    // Two writes of the same value leave one entry; the write of the other value below adds the
    // second.
    QCOMPARE(changes.fields(), QStringList{field});
    QCOMPARE(user.property(field.toLatin1().constData()), value);
    QVERIFY(user.setProperty(field.toLatin1().constData(), other));
    QCOMPARE(changes.fields(), (QStringList{field, field}));
}

void TestUserObject::fieldsChangeOneAfterTheOther()
{
    UserObject user;
    ChangeLog changes(user);

    user.fromUser(someUser());
    QCOMPARE(changes.fields(), g_fields);
    // A handler of an early signal sees the later fields still old.
    QCOMPARE(changes.entries.at(0).seen.id, 7);
    QVERIFY(changes.entries.at(0).seen.name.isEmpty());
    QCOMPARE(changes.entries.at(4).seen.email, QStringLiteral("Reader@Example.org"));
    QVERIFY(changes.entries.at(4).seen.subscribeLevel.isEmpty());
    QVERIFY(!changes.entries.at(5).seen.aiAccess);

    // Only what differs is signalled.
    auto changed = std::make_shared<User>(*someUser());
    // Differs from the loaded address in the case of one letter only, which still counts as a
    // change. The five fields left alone must not appear in the log.
    changed->email = QStringLiteral("reader@example.org");
    changed->aiAccess = false;
    changes.entries.clear();
    user.fromUser(changed);
    QCOMPARE(changes.fields(), (QStringList{"email", "aiAccess"}));

    changes.entries.clear();
    user.clear();
    // aiAccess is missing because the step before already made it false, so clearing it changes
    // nothing.
    QCOMPARE(changes.fields(), (QStringList{"id", "name", "lastName", "spiritualName", "email", "subscribeLevel"}));
    // Entry 1 is the name signal: the id is already 0 while the last name still stands, so clear()
    // too goes field by field.
    QCOMPARE(changes.entries.at(1).seen.id, 0);
    QCOMPARE(changes.entries.at(1).seen.lastName, QStringLiteral("Lee"));
    QVERIFY(*user.toUser() == User());

    changes.entries.clear();
    user.clear();
    QVERIFY(changes.entries.isEmpty());
}

void TestUserObject::fromResultReadsTheData()
{
    UserObject user;
    user.fromUser(someUser());
    ChangeLog changes(user);

    // A reply without "ai_access" takes the right away; a key the record does not know is only logged.
    const auto result = envelope(R"({"success": true, "data": {"id": 7, "name": "Ann", "last_name": "Lee",
        "spiritual_name": "Ananda", "email": "Reader@Example.org", "subscribe_level": "silver", "extra": 1}})");
    // Must be announced before the call that logs it, and the test fails if the message does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, "fromJson: Unknown key: extra");
    user.fromResult(result.get());
    QCOMPARE(changes.fields(), (QStringList{"subscribeLevel", "aiAccess"}));
    QCOMPARE(user.subscribeLevel(), QStringLiteral("silver"));
    QVERIFY(!user.aiAccess());

    // "data" that is no object reads as an empty user.
    changes.entries.clear();
    // The temporary result lives until the end of this statement, so it is still there throughout
    // the call.
    user.fromResult(envelope(R"({"success": true, "data": [1]})").get());
    QCOMPARE(changes.fields(), (QStringList{"id", "name", "lastName", "spiritualName", "email", "subscribeLevel"}));
}

void TestUserObject::fromResultWithoutResult()
{
    UserObject user;
    user.fromUser(someUser());
    ChangeLog changes(user);
    // A null result gives this warning and leaves the object as it was, rather than emptying it.
    QTest::ignoreMessage(QtWarningMsg, "UserObject::fromResult: no result");
    user.fromResult(nullptr);
    QVERIFY(changes.entries.isEmpty());
    QVERIFY(*user.toUser() == *someUser());
}

void TestUserObject::roundTripIsSilent()
{
    UserObject user;
    user.fromUser(someUser());
    ChangeLog changes(user);
    const std::shared_ptr<User> copy = user.toUser();
    QVERIFY(*copy == *someUser());
    QVERIFY(copy != user.toUser()); // a new record each time
    // The record is a different object with equal contents, so silence here shows that values are
    // compared, not pointers.
    user.fromUser(copy);
    QVERIFY(changes.entries.isEmpty());
}

KESTROVA_TEST_MAIN(TestUserObject)
#include "tst_userobject.moc"
