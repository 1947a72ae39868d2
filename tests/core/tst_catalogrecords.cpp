/*
 * Checks how catalog records are filled from JSON, how texts fall back between languages, how
 * AppVersion is parsed, ordered and packed, and how BookName passes through QDataStream. The
 * table-driven JSON cases share one path: json() parses a row's text, readRecord() reads the
 * object into a fresh record, and a dump() overload flattens that record into a QVariantMap, so a
 * single comparison serves six record types. Expected results are written as changes to a default
 * record's map. Warnings count as results too: init() makes an unannounced one fail the case, so a
 * row has to list those it expects.
 */
#include "common/TestMain.h"

#include "core/AppVersion.h"
#include "core/ArchiBook.h"
#include "core/BookName.h"
#include "core/Category.h"
#include "core/DataStreamContainers.h"
#include "core/Exception.h"
#include "core/LanguageString.h"
#include "core/Person.h"
#include "core/Publisher.h"
#include "core/User.h"

#include <QJsonDocument>
#include <QRegularExpression>

using KC = KestrovaConstants;

namespace {

// Keys the map by short code, so a row can state its expected texts in the spelling the JSON uses.
QVariantMap dump(const LanguageString &text)
{
    QVariantMap map;
    for (const auto &[language, value] : text)
        map.insert(KC::languageToShortString(language), value);
    return map;
}

// Keys here are the C++ field names, not the JSON ones: parent_id in a row's object shows up as
// parentId in its changes. A field left out of a dump() overload is never compared, so a new
// record field needs an entry here as well.
QVariantMap dump(const Category &c)
{
    return {{"id", c.id},         {"parentId", c.parentId}, {"depth", c.depth},     {"left", c.left},
            {"right", c.right},   {"leftEn", c.leftEn},     {"rightEn", c.rightEn}, {"name", dump(c.name)}};
}

QVariantMap dump(const Person &p)
{
    // Roles are dereferenced without a check, so even a default Person must hold a set;
    // rolesAreNotShared() covers that. They are listed in the set's own iteration order, which the
    // expected lists have to follow.
    return {{"id", p.id},
            {"birthdayDay", p.birthdayDay},
            {"birthdayMonth", p.birthdayMonth},
            {"birthdayYear", p.birthdayYear},
            {"slug", p.slug},
            {"photo", p.photo},
            {"name", dump(p.name)},
            {"lastName", dump(p.lastName)},
            {"middleName", dump(p.middleName)},
            {"spiritualName", dump(p.spiritualName)},
            {"description", dump(p.description)},
            {"roles", QStringList(p.roles->begin(), p.roles->end())}};
}

QVariantMap dump(const User &u)
{
    return {{"id", u.id},
            {"name", u.name},
            {"lastName", u.lastName},
            {"spiritualName", u.spiritualName},
            {"email", u.email},
            {"subscribeLevel", u.subscribeLevel},
            {"aiAccess", u.aiAccess}};
}

// Reads the object with the record named by kind, starting from a default record.
QVariantMap readRecord(const QString &kind, const QJsonObject &object)
{
    if (kind == QLatin1String("ArchiBook")) {
        ArchiBook r;
        r.fromJson(object);
        return {{"id", r.id}, {"name", dump(r.name)}};
    }
    if (kind == QLatin1String("Publisher")) {
        Publisher r;
        r.fromJson(object);
        return {{"id", r.id}, {"name", dump(r.name)}};
    }
    if (kind == QLatin1String("Category")) {
        Category r;
        r.fromJson(object);
        return dump(r);
    }
    if (kind == QLatin1String("Person")) {
        Person r;
        r.fromJson(object);
        return dump(r);
    }
    // The name is a plain QString here, not a LanguageString, so it goes into the map as it is.
    if (kind == QLatin1String("BookName")) {
        BookName r;
        r.fromJson(object);
        return {{"id", r.id}, {"name", r.name}};
    }
    if (kind == QLatin1String("User")) {
        User r;
        r.fromJson(object);
        return dump(r);
    }
    // qFatal does not return, so a misspelt kind in a row ends the whole run and no return value
    // is needed after it.
    qFatal("unknown record kind");
}

// Parses the JSON literal of a test row. Text that does not parse, or whose top level is not an
// object, ends the run at once, so a typo in a row can't pass for a reader that ignored its input.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad JSON in a test row: %s", text);
    return document.object();
}

} // namespace

// QTest runs the private slots as test functions and ties each X_data() to X() by name alone.
// Rename both together, or the rows are no longer supplied and QFETCH fails.
class TestCatalogRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void jsonReaders_data();
    void jsonReaders();
    void absentMembersKeepFields();
    void languageStringMerges();
    void getByLanguageOrAny_data();
    void getByLanguageOrAny();
    void rolesAreNotShared();

    void appVersionFromString_data();
    void appVersionFromString();
    void appVersionOrder_data();
    void appVersionOrder();
    void appVersionPacking_data();
    void appVersionPacking();

    void bookNameStream_data();
    void bookNameStream();
    void bookNameTruncated();
};

// QTest calls this before each row. The setting has to be made here because QTest drops it when a
// test function ends.
void TestCatalogRecords::init()
{
    // Every warning a case expects is announced with ignoreMessage; any other one fails the case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Each row gives a record kind, the object to read, the fields that must change and the warnings
// that must appear. A field missing from changes is still checked: it must equal its default.
void TestCatalogRecords::jsonReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QVariantMap>("changes"); // fields that differ from the default record
    QTest::addColumn<QStringList>("warnings");

    // An unknown language code produces two warnings, this one from the lookup and then the
    // reader's own with the code in it, so rows list both for each such code.
    const QString unknownLanguage = QStringLiteral("languageFromShortString: Not found");

    QTest::newRow("ArchiBook keys") << "ArchiBook" << json(R"({"id": 7, "name": {"ru": "Гита", "en": "Gita"}})")
                                    << QVariantMap{{"id", 7}, {"name", QVariantMap{{"ru", "Гита"}, {"en", "Gita"}}}}
                                    << QStringList();
    // An unknown key is logged and skipped; id and name from the same object still arrive.
    QTest::newRow("Publisher keys and an unknown one")
        << "Publisher" << json(R"({"id": 3, "name": {"st": "Bhakti"}, "city": "Москва"})")
        << QVariantMap{{"id", 3}, {"name", QVariantMap{{"st", "Bhakti"}}}}
        << QStringList{"fromJson: Unknown key: city"};

    QTest::newRow("Category every key")
        << "Category"
        << json(R"({"id": 5, "parent_id": 2, "depth": 3, "left": 10, "right": 21, "left_en": 30,
                    "right_en": 41, "name": {"ru": "Веды"}})")
        << QVariantMap{{"id", 5},      {"parentId", 2},     {"depth", 3},     {"left", 10},
                       {"right", 21},  {"leftEn", 30},      {"rightEn", 41},  {"name", QVariantMap{{"ru", "Веды"}}}}
        << QStringList();
    // "de" is dropped with its two warnings while "ru" and "en" beside it are kept.
    QTest::newRow("Category unknown key and unknown language")
        << "Category" << json(R"({"id": 5, "name": {"ru": "Веды", "en": "Vedas", "de": "Veden"}, "colour": 1})")
        << QVariantMap{{"id", 5}, {"name", QVariantMap{{"ru", "Веды"}, {"en", "Vedas"}}}}
        << QStringList{"fromJson: Unknown key: colour", unknownLanguage, "fromJson: Unknown language: de"};
    // Keys are compared exactly: the service's own spelling only.
    QTest::newRow("Category keys are case-sensitive")
        << "Category" << json(R"({"Id": 5, "parentId": 2})") << QVariantMap()
        << QStringList{"fromJson: Unknown key: Id", "fromJson: Unknown key: parentId"};
    // A value that is not a whole number within int range reads as 0 without a warning: 2.5 has a
    // fraction, and 3000000000 is above 2147483647. The string "5" is not converted either.
    QTest::newRow("Category wrong types read as 0")
        << "Category"
        << json(R"({"id": "5", "parent_id": 2.5, "depth": true, "left": 3000000000, "right": null,
                    "left_en": [1], "right_en": {"v": 1}})")
        << QVariantMap() << QStringList();
    QTest::newRow("name that is no object adds nothing")
        << "Category" << json(R"({"name": "Веды"})") << QVariantMap() << QStringList();
    QTest::newRow("a number under a language is passed over silently")
        << "Category" << json(R"({"name": {"ru": 12, "en": "Vedas"}})")
        << QVariantMap{{"name", QVariantMap{{"en", "Vedas"}}}} << QStringList();
    // Sanskrit's code here is "st", so "sa" is refused just as "RU" is. The lookup warning stands
    // twice because each ignoreMessage call covers one occurrence only.
    QTest::newRow("short codes are case-sensitive")
        << "Category" << json(R"({"name": {"RU": "Веды", "sa": "Veda"}})") << QVariantMap()
        << QStringList{unknownLanguage, "fromJson: Unknown language: RU", unknownLanguage,
                       "fromJson: Unknown language: sa"};

    // The roles come in as translator, author and are expected as author, translator: the set
    // orders them, and the order of the JSON array is lost.
    QTest::newRow("Person every key")
        << "Person"
        << json(R"({"id": 11, "slug": "prabhupada", "photo": "p/11.jpg", "birthday_day": 1,
                    "birthday_month": 9, "birthday_year": 1896, "name": {"en": "Abhay"},
                    "last_name": {"en": "De"}, "middle_name": {"en": "Charan"},
                    "spiritual_name": {"ru": "Прабхупада", "en": "Prabhupada"},
                    "description": {"ru": "Ачарья"}, "roles": ["translator", "author"]})")
        << QVariantMap{{"id", 11},
                       {"slug", "prabhupada"},
                       {"photo", "p/11.jpg"},
                       {"birthdayDay", 1},
                       {"birthdayMonth", 9},
                       {"birthdayYear", 1896},
                       {"name", QVariantMap{{"en", "Abhay"}}},
                       {"lastName", QVariantMap{{"en", "De"}}},
                       {"middleName", QVariantMap{{"en", "Charan"}}},
                       {"spiritualName", QVariantMap{{"ru", "Прабхупада"}, {"en", "Prabhupada"}}},
                       {"description", QVariantMap{{"ru", "Ачарья"}}},
                       {"roles", QStringList{"author", "translator"}}}
        << QStringList();
    // The number 3 is logged and passed over without ending the loop, and the second "author"
    // falls on the entry already in the set.
    QTest::newRow("Person roles: duplicates once, non-strings logged")
        << "Person" << json(R"({"roles": ["author", 3, "author"]})")
        << QVariantMap{{"roles", QStringList{"author"}}} << QStringList{"fromJson: Is not string"};
    // A known key with a value of the wrong type leaves the default and logs nothing. Only unknown
    // keys, unknown languages and non-string entries in the roles array are reported in these
    // rows.
    QTest::newRow("Person wrong types")
        << "Person"
        << json(R"({"slug": 5, "photo": null, "birthday_year": "1896", "roles": "author",
                    "spiritual_name": ["Prabhupada"]})")
        << QVariantMap() << QStringList();
    // The service sends camel case nowhere; "spiritualName" is not "spiritual_name".
    QTest::newRow("Person misspelt key")
        << "Person" << json(R"({"spiritualName": {"en": "x"}})") << QVariantMap()
        << QStringList{"fromJson: Unknown key: spiritualName"};

    QTest::newRow("BookName keys") << "BookName" << json(R"({"id": 345, "name": "Бхагавад-гита"})")
                                   << QVariantMap{{"id", 345}, {"name", "Бхагавад-гита"}} << QStringList();
    // An object under name leaves the name empty and silent; only the unknown title is logged.
    QTest::newRow("BookName name is a plain string")
        << "BookName" << json(R"({"name": {"ru": "Гита"}, "title": "x"})") << QVariantMap()
        << QStringList{"fromJson: Unknown key: title"};

    QTest::newRow("User every key")
        << "User"
        << json(R"({"id": 42, "name": "Иван", "last_name": "Петров", "spiritual_name": "Ишвара дас",
                    "email": "ivan@example.org", "subscribe_level": "premium", "ai_access": true})")
        << QVariantMap{{"id", 42},
                       {"name", "Иван"},
                       {"lastName", "Петров"},
                       {"spiritualName", "Ишвара дас"},
                       {"email", "ivan@example.org"},
                       {"subscribeLevel", "premium"},
                       {"aiAccess", true}}
        << QStringList();
    // Only a JSON true grants access: neither the string "true" nor the number 1 is converted.
    QTest::newRow("User ai_access as a string stays false")
        << "User" << json(R"({"ai_access": "true"})") << QVariantMap() << QStringList();
    QTest::newRow("User ai_access as a number stays false")
        << "User" << json(R"({"ai_access": 1})") << QVariantMap() << QStringList();
    // The key is logged in UTF-8.
    QTest::newRow("User unknown keys, one of them Cyrillic")
        << "User" << json(R"({"id": 1, "пароль": "x", "token": "y"})") << QVariantMap{{"id", 1}}
        << QStringList{"fromJson: Unknown key: token", "fromJson: Unknown key: пароль"};
    QTest::newRow("empty object") << "User" << QJsonObject() << QVariantMap() << QStringList();
}

void TestCatalogRecords::jsonReaders()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, object);
    QFETCH(QVariantMap, changes);
    QFETCH(QStringList, warnings);

    // Messages must be announced before the read that logs them. QTest also fails the row if an
    // announced message never comes, so the list is exact in both directions.
    for (const QString &warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());

    // The baseline comes from reading an empty object, so the rows need not spell out defaults.
    // Changes are then laid over it; a nested map such as name is replaced whole, not merged.
    QVariantMap expected = readRecord(kind, QJsonObject());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // Catches a misspelt field name in the row itself and prints it, instead of leaving it to
        // show up as a puzzling difference between two maps.
        QVERIFY2(expected.contains(it.key()), qPrintable(it.key()));
        expected.insert(it.key(), it.value());
    }
    QCOMPARE(readRecord(kind, object), expected);
}

// Reads two objects into the same record. A member absent from the second must keep what the first
// one set, so a partial object works as an update and not as a reset.
void TestCatalogRecords::absentMembersKeepFields()
{
    Person person;
    person.fromJson(json(R"({"id": 11, "slug": "a", "spiritual_name": {"ru": "Имя"}, "roles": ["author"]})"));
    person.fromJson(json(R"({"photo": "p.jpg", "roles": ["editor"]})"));
    QCOMPARE(person.id, 11);
    QCOMPARE(person.slug, QStringLiteral("a"));
    QCOMPARE(person.photo, QStringLiteral("p.jpg"));
    QCOMPARE(dump(person.spiritualName), (QVariantMap{{"ru", "Имя"}}));
    // Roles add up: the reader inserts into the set it has.
    QCOMPARE(QStringList(person.roles->begin(), person.roles->end()), (QStringList{"author", "editor"}));

    User user;
    user.fromJson(json(R"({"id": 1, "email": "a@b.c", "ai_access": true})"));
    user.fromJson(json(R"({"name": "Иван"})"));
    QCOMPARE(user.email, QStringLiteral("a@b.c"));
    QVERIFY(user.aiAccess);
}

// A second read replaces texts for languages it names and keeps the others: "en" goes from one to
// uno, "ru" stays, "st" is added.
void TestCatalogRecords::languageStringMerges()
{
    LanguageString text;
    text.fromJson(json(R"({"ru": "один", "en": "one"})"));
    text.fromJson(json(R"({"en": "uno", "st": "eka"})"));
    QCOMPARE(dump(text), (QVariantMap{{"ru", "один"}, {"en", "uno"}, {"st", "eka"}}));
    // Ascending language order: English 1, Russian 2, Sanskrit 3.
    QCOMPARE(text.begin()->first, KC::English);

    // The stand-in for a missing language is null, so the database binds SQL NULL.
    QVERIFY(LanguageString::m_emptyString.isNull());
}

void TestCatalogRecords::getByLanguageOrAny_data()
{
    QTest::addColumn<QVariantMap>("texts");
    // The language travels as an int and is cast back to KC::Language in the test.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");
    const QVariantMap ruEn{{"ru", "Гита"}, {"en", "Gita"}};
    QTest::newRow("present") << ruEn << int(KC::Russian) << "Гита";
    // Sanskrit is missing, so the first entry in language order is used: English (1) comes before
    // Russian (2), giving "Gita".
    QTest::newRow("missing: smallest language present") << ruEn << int(KC::Sanskrit) << "Gita";
    QTest::newRow("missing, only Sanskrit") << QVariantMap{{"st", "Gītā"}} << int(KC::English) << "Gītā";
    // Present counts, even when empty: the text is there for that language.
    QTest::newRow("present but empty") << QVariantMap{{"ru", ""}, {"en", "Gita"}} << int(KC::Russian) << "";
    QTest::newRow("empty map") << QVariantMap() << int(KC::Russian) << QString();
}

void TestCatalogRecords::getByLanguageOrAny()
{
    QFETCH(QVariantMap, texts);
    QFETCH(int, language);
    QFETCH(QString, expected);
    LanguageString text;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        text.emplace(KC::languageFromShortString(it.key()), it.value().toString());
    // Bound as a reference on purpose: the address check below needs the very object the method
    // returned, not a copy.
    const QString &result = text.getByLanguageOrAny(KC::Language(language));
    QCOMPARE(result, expected);
    // QCOMPARE treats a null and an empty QString as equal, so the value alone can't show which
    // string came back. Comparing addresses proves it is the shared m_emptyString.
    if (texts.isEmpty())
        QCOMPARE(&result, &LanguageString::m_emptyString);
}

// Guards against default records pointing at one common set: a role read into one person would
// then turn up in another. The set must also exist from the start, since the code here
// dereferences it unchecked.
void TestCatalogRecords::rolesAreNotShared()
{
    Person a;
    Person b;
    a.fromJson(json(R"({"roles": ["author"]})"));
    QVERIFY(b.roles);
    QVERIFY(b.roles->empty());
}

// An empty error marks a text that must parse. Where an error is given, the three numbers are not
// compared.
void TestCatalogRecords::appVersionFromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<QString>("error");

    // Two messages for two stages: a wrong number of parts gives the format error, while three
    // parts of which one is no valid number give the parse error. So "2.1" is a format error, but
    // "1..2", with an empty middle part, is a parse error.
    const QString format = QStringLiteral("Invalid version format: ");
    const QString parse = QStringLiteral("Parse version error. Version: ");
    QTest::newRow("plain") << "2.1.28" << 2 << 1 << 28 << QString();
    QTest::newRow("blank in front") << " 2.1.28" << 2 << 1 << 28 << QString();
    // Each part is read as an unsigned number is, blanks around it and a plus sign allowed.
    QTest::newRow("blank behind") << "2.1.28 " << 2 << 1 << 28 << QString();
    QTest::newRow("plus sign") << "+2.1.28" << 2 << 1 << 28 << QString();
    QTest::newRow("largest parts") << "65535.0.65535" << 65535 << 0 << 65535 << QString();
    QTest::newRow("two parts") << "2.1" << 0 << 0 << 0 << format + "2.1";
    QTest::newRow("four parts") << "2.1.28.1" << 0 << 0 << 0 << format + "2.1.28.1";
    QTest::newRow("empty") << "" << 0 << 0 << 0 << format;
    // 70000 must be refused, not cut to 16 bits, which would give 4464.
    QTest::newRow("part above 65535") << "2.70000.1" << 0 << 0 << 0 << parse + "2.70000.1";
    QTest::newRow("empty part") << "1..2" << 0 << 0 << 0 << parse + "1..2";
    QTest::newRow("negative part") << "1.-2.3" << 0 << 0 << 0 << parse + "1.-2.3";
    // The minus sign itself is refused, even though the value would be zero.
    QTest::newRow("minus zero") << "-0.1.2" << 0 << 0 << 0 << parse + "-0.1.2";
    QTest::newRow("letters") << "2.1.28b" << 0 << 0 << 0 << parse + "2.1.28b";
    QTest::newRow("hexadecimal") << "0x2.1.1" << 0 << 0 << 0 << parse + "0x2.1.1";
}

void TestCatalogRecords::appVersionFromString()
{
    QFETCH(QString, text);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(QString, error);
    if (!error.isEmpty()) {
        try {
            AppVersion::fromString(text);
            QFAIL("no exception");
        } catch (const Exception &e) {
            // The message carries the text exactly as it was passed in, so it is compared whole,
            // after decoding what() from UTF-8.
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
        return;
    }
    const AppVersion version = AppVersion::fromString(text);
    QVERIFY(version == AppVersion(quint16(major), quint16(minor), quint16(patch)));
    // Compares the numbers and not the text, since inputs such as "+2.1.28" or "2.1.28 " are not
    // in the form toString() writes.
    QCOMPARE(AppVersion::fromString(version.toString()).toArray(), version.toArray());
}

void TestCatalogRecords::appVersionOrder_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("greater");
    QTest::addColumn<bool>("equal");
    // 28 is greater than 9 as a number, though "28" sorts before "9" as text.
    QTest::newRow("patch decides, numerically") << "2.1.28" << "2.1.9" << true << false;
    // False in both columns means the left version is the smaller one.
    QTest::newRow("major decides first") << "1.9.9" << "2.0.0" << false << false;
    QTest::newRow("minor before patch") << "2.2.0" << "2.1.99" << true << false;
    QTest::newRow("equal is not greater") << "3.0.1" << "3.0.1" << false << true;
}

void TestCatalogRecords::appVersionOrder()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, greater);
    QFETCH(bool, equal);
    const AppVersion l = AppVersion::fromString(left);
    const AppVersion r = AppVersion::fromString(right);
    QCOMPARE(l > r, greater);
    QCOMPARE(l == r, equal);
}

void TestCatalogRecords::appVersionPacking_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<quint64>("packed");
    QTest::addColumn<bool>("valid");
    // The major part sits in the lowest 16 bits, minor in the next and patch above them: 28 *
    // 4294967296 + 1 * 65536 + 2 = 120259149826. Packed values therefore don't sort like versions:
    // 0.0.1 packs to 4294967296, more than 2.0.0, which packs to 2. Unpack before comparing.
    QTest::newRow("2.1.28") << "2.1.28" << Q_UINT64_C(120259149826) << true;
    // All parts zero is the one row that counts as not valid; a single non-zero part is enough, as
    // 0.0.1 shows.
    QTest::newRow("0.0.0") << "0.0.0" << Q_UINT64_C(0) << false;
    QTest::newRow("0.0.1") << "0.0.1" << Q_UINT64_C(4294967296) << true;
    QTest::newRow("largest") << "65535.65535.65535" << Q_UINT64_C(0xFFFFFFFFFFFF) << true;
}

void TestCatalogRecords::appVersionPacking()
{
    QFETCH(QString, version);
    QFETCH(quint64, packed);
    QFETCH(bool, valid);
    const AppVersion v = AppVersion::fromString(version);
    QCOMPARE(v.toString(), version);
    QCOMPARE(v.toUint64(), packed);
    QVERIFY(AppVersion::fromUint64(packed) == v);
    // Sets the top 16 bits as well; fromUint64() must ignore them and still give the same version.
    QCOMPARE(v.isValid(), valid);
    // Bits above the third part are not a version.
    QVERIFY(AppVersion::fromUint64(packed | Q_UINT64_C(0xABCD) << 48) == v);
}

void TestCatalogRecords::bookNameStream_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("cyrillic") << 345 << "Бхагавад-гита";
    QTest::newRow("negative id, empty name") << -1 << "";
    // QDataStream writes a null QString with a length of 0xFFFFFFFF and an empty one with 0, so
    // the two stay distinct in the stored bytes.
    QTest::newRow("null name") << 0 << QString();
    // The largest int for the id, and a last letter outside the basic plane, which takes two
    // UTF-16 units.
    QTest::newRow("surrogate pair") << 2147483647 << "Śrī 𝕂";
}

// Pins the stored byte layout and not just the round trip: if writer and reader changed together,
// a round trip would still pass, but data already stored could no longer be read.
void TestCatalogRecords::bookNameStream()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    const BookName original{id, name};

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Writer, expected bytes and reader all use the stored version, because the encoding of Qt
        // types may depend on it.
        out.setVersion(g_storedDataStreamVersion);
        out << original;
    }
    // id as a big-endian qint32 first, then the QString form.
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out.setVersion(g_storedDataStreamVersion);
        out << qint32(id) << name;
    }
    QCOMPARE(bytes, expected);

    QDataStream in(bytes);
    in.setVersion(g_storedDataStreamVersion);
    BookName read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Nothing may be left over, or the next value in a longer stream would be read from the wrong
    // place.
    QVERIFY(in.atEnd());
    QVERIFY(read == original);
    // Checked separately because QString's == takes null and empty as equal.
    QCOMPARE(read.name.isNull(), name.isNull());
}

// Cuts the stream at every length short of the full one. For this record that is 0 to 15 of 16
// bytes: 4 for the id, 4 for the string length and 8 for four UTF-16 letters. The cuts thus fall
// inside each field as well as between them, and each must leave ReadPastEnd as the status.
void TestCatalogRecords::bookNameTruncated()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << BookName{7, QStringLiteral("Гита")};
    }
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        QDataStream in(bytes.left(size));
        BookName read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    }
}

// The moc include that follows is needed because a Q_OBJECT class is defined in this .cpp; it must
// come after the class.
KESTROVA_TEST_MAIN(TestCatalogRecords)
#include "tst_catalogrecords.moc"
