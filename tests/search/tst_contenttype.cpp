/*
 * Checks ContentType as a value that can be reached three ways: from a type code, from three
 * flags, or by parsing a field name. Table-driven tests pin the mapping between these forms for
 * the codes 65 to 72 (A to H), then what names, codes and suffixes outside it give. Further tests
 * cover how setters recompute the code, how equality and ordering treat code and suffix, and which
 * shared lists the class hands out in each thread. The helpers turn values into Qt strings or
 * plain integers so that failures print readably.
 */
#include "common/TestMain.h"

#include "search/ContentType.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Goes through std::wstring because toString() returns one; QString lets QCOMPARE print both sides
// on a mismatch.
QString nameOf(const ContentType &contentType)
{
    return QString::fromStdWString(contentType.toString());
}

// Sets the suffix after construction, so a code outside A to H can carry one too; the constructor
// from flags would give a letter in its place.
ContentType withSuffix(int code, const QString &suffix)
{
    // The braces matter: with parentheses the line would declare a function taking a parameter
    // named code.
    ContentType contentType{ContentType::Type(code)};
    contentType.suffix = suffix.toStdWString();
    return contentType;
}

// A failing QCOMPARE returns from this helper only: the failure is recorded, but the calling test
// goes on to its next line.
void verifyFlags(const ContentType &contentType, bool exactMatch, bool accountOfDiacritics, bool equalizeSpelling)
{
    QCOMPARE(contentType.exactMatch, exactMatch);
    QCOMPARE(contentType.accountOfDiacritics, accountOfDiacritics);
    QCOMPARE(contentType.equalizeSpelling, equalizeSpelling);
}

// Flattens a list to its codes, with -1 after each type that has a suffix. Comparing the result
// with plain codes therefore also proves that no suffix is present: an E with a suffix would give
// 69, -1 and not 69.
std::vector<int> codesOf(const std::vector<ContentType> &types)
{
    std::vector<int> codes;
    for (const ContentType &type : types) {
        codes.push_back(type.type);
        if (!type.suffix.empty())
            codes.push_back(-1);
    }
    return codes;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test runs once
// per row. The class has no fields, so each test builds its own values.
class TestContentType : public QObject
{
    Q_OBJECT

private slots:
    void letters_data();
    void letters();
    void parsing_data();
    void parsing();
    void setters_data();
    void setters();
    void setTypeRederivesFlags();
    void outsideLetters_data();
    void outsideLetters();
    void equalityAndOrder_data();
    void equalityAndOrder();
    void orderedMapKeys();
    void lists();
    void listsPerThread();
};

// The code is 65 plus 4 for exact match, 2 for diacritics and 1 for spelling. G, for example, is
// 65 + 4 + 2 = 71, with spelling off.
void TestContentType::letters_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("exactMatch");
    QTest::addColumn<bool>("accountOfDiacritics");
    QTest::addColumn<bool>("equalizeSpelling");
    QTest::newRow("A") << 65 << false << false << false;
    QTest::newRow("B") << 66 << false << false << true;
    QTest::newRow("C") << 67 << false << true << false;
    QTest::newRow("D") << 68 << false << true << true;
    QTest::newRow("E") << 69 << true << false << false;
    QTest::newRow("F") << 70 << true << false << true;
    QTest::newRow("G") << 71 << true << true << false;
    QTest::newRow("H") << 72 << true << true << true;
}

// Builds the same type from its code and from its flags and expects equal values, then adds a
// suffix, which changes the name but not the code: E alone is "E", with the suffix it is
// "cts1Ewwt".
void TestContentType::letters()
{
    QFETCH(int, code);
    QFETCH(bool, exactMatch);
    QFETCH(bool, accountOfDiacritics);
    QFETCH(bool, equalizeSpelling);
    const QString letter = QChar(char16_t(code));

    const ContentType fromCode{ContentType::Type(code)};
    verifyFlags(fromCode, exactMatch, accountOfDiacritics, equalizeSpelling);
    QVERIFY(fromCode.suffix.empty());
    QCOMPARE(nameOf(fromCode), letter);

    const ContentType fromFlags(exactMatch, accountOfDiacritics, equalizeSpelling);
    QCOMPARE(int(fromFlags.type), code);
    QVERIFY(fromFlags.suffix.empty());
    QVERIFY(fromFlags == fromCode);

    const ContentType wordField(exactMatch, accountOfDiacritics, equalizeSpelling, L"wwt");
    QCOMPARE(int(wordField.type), code);
    QCOMPARE(nameOf(wordField), QStringLiteral("cts1") + letter + QStringLiteral("wwt"));

    // Writing the name and parsing it back must lose nothing, with or without a suffix.
    for (const ContentType &original : {fromCode, wordField}) {
        const ContentType parsed(original.toString());
        QVERIFY(parsed == original);
        verifyFlags(parsed, exactMatch, accountOfDiacritics, equalizeSpelling);
    }
}

// Two forms are accepted: a lone letter A to H, or "cts1", a letter and at least one more
// character. What follows the letter is suffix as it stands, so "cts1Bcts1A" is B with the suffix
// "cts1A". "cts1E" is rejected, since E without a suffix is written "E". Rejected names have code
// 0 in the table.
void TestContentType::parsing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("exactMatch");
    QTest::addColumn<bool>("accountOfDiacritics");
    QTest::addColumn<bool>("equalizeSpelling");
    QTest::newRow("lone E") << "E" << 69 << "" << true << false << false;
    QTest::newRow("word field E") << "cts1Ewwo" << 69 << "wwo" << true << false << false;
    QTest::newRow("one-character suffix") << "cts1Dx" << 68 << "x" << false << true << true;
    QTest::newRow("suffix that looks like a name") << "cts1Bcts1A" << 66 << "cts1A" << false << false << true;
    QTest::newRow("prefix without suffix") << "cts1E" << 0 << "" << false << false << false;
    QTest::newRow("letter after H") << "I" << 0 << "" << false << false << false;
    QTest::newRow("character before A") << "@" << 0 << "" << false << false << false;
    QTest::newRow("lower-case letter") << "e" << 0 << "" << false << false << false;
    QTest::newRow("ordinary field") << "bid" << 0 << "" << false << false << false;
    QTest::newRow("empty") << "" << 0 << "" << false << false << false;
    QTest::newRow("two letters") << "AB" << 0 << "" << false << false << false;
    QTest::newRow("bare prefix") << "cts1" << 0 << "" << false << false << false;
    QTest::newRow("other prefix") << "xts1Ewwo" << 0 << "" << false << false << false;
    QTest::newRow("fifth after H") << "cts1Iwwo" << 0 << "" << false << false << false;
    QTest::newRow("fifth lower-case") << "cts1ewwo" << 0 << "" << false << false << false;
}

void TestContentType::parsing()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, suffix);
    QFETCH(bool, exactMatch);
    QFETCH(bool, accountOfDiacritics);
    QFETCH(bool, equalizeSpelling);

    const ContentType parsed(name.toStdWString());
    QCOMPARE(int(parsed.type), code);
    QCOMPARE(QString::fromStdWString(parsed.suffix), suffix);
    verifyFlags(parsed, exactMatch, accountOfDiacritics, equalizeSpelling);
    // An accepted name comes back unchanged; a rejected one is not remembered and gives an empty
    // name.
    QCOMPARE(nameOf(parsed), code == 0 ? QString() : name);
}

// A setter changes one flag and recomputes the code from all three. G (71) without exact match
// loses 4 and becomes C (67). From no type, even switching off a flag that is already off yields a
// letter: all flags off is A (65).
void TestContentType::setters_data()
{
    QTest::addColumn<int>("startCode");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<bool>("value");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("no type, exact match off") << 0 << "exactMatch" << false << 65;
    QTest::newRow("no type, diacritics on") << 0 << "diacritics" << true << 67;
    QTest::newRow("E, diacritics on") << 69 << "diacritics" << true << 71;
    QTest::newRow("G, exact match off") << 71 << "exactMatch" << false << 67;
    QTest::newRow("H, spelling off") << 72 << "spelling" << false << 71;
    QTest::newRow("A, spelling on") << 65 << "spelling" << true << 66;
    QTest::newRow("F, exact match already on") << 70 << "exactMatch" << true << 70;
}

void TestContentType::setters()
{
    QFETCH(int, startCode);
    QFETCH(QString, setter);
    QFETCH(bool, value);
    QFETCH(int, expectedCode);

    // The suffix is there to show that recomputing the code leaves it alone.
    ContentType contentType = withSuffix(startCode, QStringLiteral("wwo"));
    if (setter == QLatin1String("exactMatch"))
        contentType.setExactMatch(value);
    else if (setter == QLatin1String("diacritics"))
        contentType.setAccountOfDiacritics(value);
    else
        contentType.setEqualizeSpelling(value);

    QCOMPARE(int(contentType.type), expectedCode);
    QCOMPARE(QString::fromStdWString(contentType.suffix), QStringLiteral("wwo"));
    // The expected flags come from the constructor by code, which letters() checks against literal
    // values.
    const ContentType expected{ContentType::Type(expectedCode)};
    verifyFlags(contentType, expected.exactMatch, expected.accountOfDiacritics, expected.equalizeSpelling);
}

// Works in the other direction from the setters: the code is given and all three flags follow.
// Going from F to C must clear exact match and spelling as well as set diacritics, so no flag may
// survive from the earlier type.
void TestContentType::setTypeRederivesFlags()
{
    ContentType contentType;
    QCOMPARE(int(contentType.type), 0);
    verifyFlags(contentType, false, false, false);
    QVERIFY(contentType.suffix.empty());
    QVERIFY(nameOf(contentType).isEmpty());

    contentType.setType(ContentType::F);
    verifyFlags(contentType, true, false, true);
    QCOMPARE(nameOf(contentType), QStringLiteral("F"));

    contentType.setType(ContentType::C);
    verifyFlags(contentType, false, true, false);

    contentType.setType(ContentType::None);
    verifyFlags(contentType, false, false, false);
    QVERIFY(nameOf(contentType).isEmpty());
}

// 64 and 73 are the neighbours of the valid range 65 to 72 and catch a bound that is off by one.
void TestContentType::outsideLetters_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("none") << 0;
    QTest::newRow("just below A") << 64;
    QTest::newRow("just above H") << 73;
    QTest::newRow("far above") << 80;
    QTest::newRow("negative") << -1;
}

// Such a code is kept as given, not turned into 0, but it has no flags and no name.
void TestContentType::outsideLetters()
{
    QFETCH(int, code);

    const ContentType constructed{ContentType::Type(code)};
    QCOMPARE(int(constructed.type), code);
    verifyFlags(constructed, false, false, false);
    QVERIFY(nameOf(constructed).isEmpty());

    // Starts from H, where all flags are on, so that flags left over from before would show.
    ContentType changed(true, true, true, L"wwo");
    changed.setType(ContentType::Type(code));
    QCOMPARE(int(changed.type), code);
    verifyFlags(changed, false, false, false);
    // A suffix alone does not make a field name.
    QVERIFY(nameOf(changed).isEmpty());
}

// The code decides first and the suffix only on a tie, so 65 with "zzz" precedes 66 with none. The
// character 0x0101 must sort after "b" (0x62); comparing low bytes alone would put it before.
// Codes 80 and 81 differ although neither has flags or a name.
void TestContentType::equalityAndOrder_data()
{
    QTest::addColumn<int>("leftCode");
    QTest::addColumn<QString>("leftSuffix");
    QTest::addColumn<int>("rightCode");
    QTest::addColumn<QString>("rightSuffix");
    QTest::addColumn<int>("order");
    QTest::newRow("suffixes differ") << 65 << "wwo" << 65 << "wwt" << -1;
    QTest::newRow("code before suffix") << 65 << "zzz" << 66 << "" << -1;
    QTest::newRow("prefix sorts first") << 65 << "ww" << 65 << "wwo" << -1;
    QTest::newRow("empty suffix first") << 69 << "" << 69 << "w" << -1;
    QTest::newRow("wide characters by value") << 65 << QString(QChar(0x0101)) << 65 << "b" << 1;
    QTest::newRow("higher code later") << 72 << "" << 65 << "" << 1;
    QTest::newRow("same letter and suffix") << 69 << "wwo" << 69 << "wwo" << 0;
    QTest::newRow("same code outside letters") << 80 << "" << 80 << "" << 0;
    QTest::newRow("codes outside letters differ") << 80 << "" << 81 << "" << -1;
}

void TestContentType::equalityAndOrder()
{
    QFETCH(int, leftCode);
    QFETCH(QString, leftSuffix);
    QFETCH(int, rightCode);
    QFETCH(QString, rightSuffix);
    QFETCH(int, order);

    const ContentType left = withSuffix(leftCode, leftSuffix);
    const ContentType right = withSuffix(rightCode, rightSuffix);
    // Both directions are checked, so equal values must also be unordered: neither is less than
    // the other.
    QCOMPARE(left == right, order == 0);
    QCOMPARE(right == left, order == 0);
    QCOMPARE(left != right, order != 0);
    QCOMPARE(left < right, order < 0);
    QCOMPARE(right < left, order > 0);
}

// Five assignments leave four entries: the key built from flags equals the one parsed from
// "cts1Ewwo", so 5 replaces 1. The rest come out by code, then suffix, whatever the order of
// insertion.
void TestContentType::orderedMapKeys()
{
    std::map<ContentType, int> fields;
    fields[ContentType(std::wstring(L"cts1Ewwo"))] = 1;
    fields[ContentType(std::wstring(L"A"))] = 2;
    fields[ContentType(std::wstring(L"cts1Awwt"))] = 3;
    fields[ContentType(std::wstring(L"cts1Awwo"))] = 4;
    fields[ContentType(true, false, false, L"wwo")] = 5;

    QStringList names;
    for (const auto &[key, value] : fields)
        names << nameOf(key) + QLatin1Char('=') + QString::number(value);
    QCOMPARE(names, QStringList({"A=2", "cts1Awwo=4", "cts1Awwt=3", "cts1Ewwo=5"}));
}

void TestContentType::lists()
{
    const std::vector<ContentType> &all = ContentType::getAllContentTypes();
    QCOMPARE(codesOf(all), std::vector<int>({65, 66, 67, 68, 69, 70, 71, 72}));
    for (const ContentType &type : all)
        QCOMPARE(ContentType(type.exactMatch, type.accountOfDiacritics, type.equalizeSpelling), type);

    // The allowed types are A and E, which differ only in exact match; diacritics and spelling are
    // off in both.
    const std::vector<ContentType> &allowed = ContentType::getAllowedContentTypes();
    QCOMPARE(codesOf(allowed), std::vector<int>({65, 69}));
    verifyFlags(allowed[1], true, false, false);

    // Repeated calls in one thread return the same object, not a fresh list.
    QCOMPARE(&ContentType::getAllContentTypes(), &all);
    QCOMPARE(&ContentType::getAllowedContentTypes(), &allowed);
}

// A second thread must get list objects of its own, with the same contents as those of the main
// thread.
void TestContentType::listsPerThread()
{
    const std::vector<ContentType> *mainAll = &ContentType::getAllContentTypes();
    const std::vector<ContentType> *mainAllowed = &ContentType::getAllowedContentTypes();

    const std::vector<ContentType> *otherAll = nullptr;
    const std::vector<ContentType> *otherAllowed = nullptr;
    std::vector<ContentType> otherAllCopy;
    std::vector<ContentType> otherAllowedCopy;
    std::thread other([&] {
        otherAll = &ContentType::getAllContentTypes();
        otherAllowed = &ContentType::getAllowedContentTypes();
        // Copied while the thread is running, because its own lists may end with it. After the
        // join the pointers are only compared, never followed.
        otherAllCopy = *otherAll;
        otherAllowedCopy = *otherAllowed;
    });
    other.join();

    QVERIFY(otherAll != mainAll);
    QVERIFY(otherAllowed != mainAllowed);
    QVERIFY(otherAllCopy == *mainAll);
    QVERIFY(otherAllowedCopy == *mainAllowed);
}

// The moc include that follows supplies the meta-object code for the Q_OBJECT class declared in
// this .cpp; the program does not link without it.
KESTROVA_TEST_MAIN(TestContentType)
#include "tst_contenttype.moc"
