/*
 * Pins down the byte format that CborWriter produces and CborReader accepts, using hex written out
 * by hand as well as round trips. Values pass through encode() and decode(), which build a fresh
 * writer or reader for each call, so no stream state is shared between checks. Error cases travel
 * as stored calls: a data row holds a callable and the exact exception text, and one loop body
 * runs the callable and compares what() with that text. The remaining tests drive a reader by
 * hand, entering containers and stepping over elements, to check position, depth and memory use.
 */
#include "common/TestMain.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"

#include <QCborError>

#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

using IntMap = std::unordered_map<QString, int>;
using ReadCall = std::function<void(CborReader &)>;
using WriteCall = std::function<void(CborWriter &)>;
// Qt Test carries column values in QVariant, so a std::function type needs a metatype before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(ReadCall)
Q_DECLARE_METATYPE(WriteCall)

namespace {

// The writer appends to the local array through the pointer, so the result is exactly the bytes of
// this one value with nothing before them.
template <typename T>
QByteArray encode(const T &value)
{
    QByteArray bytes;
    CborWriter writer(&bytes);
    writer << value;
    return bytes;
}

// The value starts value-initialised, so an int target holds 0 rather than an indeterminate number
// before the read. Exceptions from the reader pass straight through to the caller.
template <typename T>
T decode(const QByteArray &bytes)
{
    CborReader reader(bytes);
    T value{};
    reader >> value;
    return value;
}

// Gives a data row a read of type T without naming T in the row. The value read is dropped,
// because these rows are only about the exception; T is fixed by the template argument, so the
// lambda captures nothing and all results share the type ReadCall.
template <typename T>
ReadCall readAs()
{
    return [](CborReader &reader) {
        T value{};
        reader >> value;
    };
}

// Expected text for failures that carry a Qt error code. The wording after the colon is taken from
// QCborError itself, so the tests do not repeat Qt's strings and follow them if they change.
QString readerError(const char *operation, QCborError::Code code)
{
    return QStringLiteral("CborReader::%1: %2").arg(QLatin1String(operation), QCborError{code}.toString());
}

// Expected text for checks whose wording is fixed in the reader, such as "CborReader::enterMap: Is
// not map!".
QString readerError(const char *operation, const char *detail)
{
    return QStringLiteral("CborReader::%1: %2").arg(QLatin1String(operation), QLatin1String(detail));
}

// Byte 0x81 opens an array of one element and the closing 0x00 is the integer 0, so depth 2 gives
// 81 81 00, which is [[0]]. The input is complete at any depth, which leaves nesting as the only
// reason to refuse it.
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '\x81') + QByteArray(1, '\0');
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the rows for
// the slot of the same name. Since Q_OBJECT is used in a .cpp file, the moc output has to be
// included at the end of it.
class TestCbor : public QObject
{
    Q_OBJECT

private slots:
    void integersHaveTheirShortestEncoding_data();
    void integersHaveTheirShortestEncoding();
    void integersReadTruncatedToTheirWidth_data();
    void integersReadTruncatedToTheirWidth();
    void stringsRoundTrip_data();
    void stringsRoundTrip();
    void containersRoundTrip();
    void readerAcceptsWhatQtMayWrite();
    void repeatedMapKeyKeepsTheLastValue();
    void skipPassesOverAWholeElement();
    void byteStringsReadAsTheyStand();

    void malformedInputThrows_data();
    void malformedInputThrows();
    void declaredCountReservesLittle();
    void nestingIsRefusedPastTheLimit();

    void miscountedContainerThrows_data();
    void miscountedContainerThrows();
};

// The rows sit on both sides of the points where the head grows: 23 still fits in the first byte,
// while 24 needs 0x18 and one more byte. A negative n is stored as -1 - n, so -25 becomes 24 and
// gives 38 18, and int min becomes 2^31 - 1 and gives 3a 7fffffff.
void TestCbor::integersHaveTheirShortestEncoding_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("0") << 0 << QByteArray("00");
    QTest::newRow("23") << 23 << QByteArray("17");
    QTest::newRow("24") << 24 << QByteArray("1818");
    QTest::newRow("256") << 256 << QByteArray("190100");
    QTest::newRow("65536") << 65536 << QByteArray("1a00010000");
    QTest::newRow("-1") << -1 << QByteArray("20");
    QTest::newRow("-25") << -25 << QByteArray("3818");
    QTest::newRow("int max") << std::numeric_limits<int>::max() << QByteArray("1a7fffffff");
    QTest::newRow("int min") << std::numeric_limits<int>::min() << QByteArray("3a7fffffff");
}

void TestCbor::integersHaveTheirShortestEncoding()
{
    QFETCH(int, value);
    QFETCH(QByteArray, hex);
    const QByteArray bytes = encode(qint32(value));
    QCOMPARE(bytes.toHex(), hex);
    QCOMPARE(decode<qint32>(bytes), value);
}

// Integers too wide for the target keep their low bits instead of raising an error. For 257, or
// 0x101, eight bits leave 1. For -129 the stored number is 128, its complement ends in 0x7f, and
// qint8 gets 127.
void TestCbor::integersReadTruncatedToTheirWidth_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<int>("as32");
    QTest::addColumn<int>("as8");
    QTest::newRow("257") << QByteArray("190101") << 257 << 1;
    QTest::newRow("2^32 + 5") << QByteArray("1b0000000100000005") << 5 << 5;
    QTest::newRow("2^64 - 1") << QByteArray("1bffffffffffffffff") << -1 << -1;
    QTest::newRow("-129") << QByteArray("3880") << -129 << 127;
    // The most negative CBOR integers have no 64-bit signed value at all.
    QTest::newRow("-2^63 - 1") << QByteArray("3b8000000000000000") << -1 << -1;
    // The stored number is 2^64 - 1, whose complement is 0 in 64 bits, so both widths read 0.
    QTest::newRow("-2^64") << QByteArray("3bffffffffffffffff") << 0 << 0;
}

void TestCbor::integersReadTruncatedToTheirWidth()
{
    QFETCH(QByteArray, hex);
    QFETCH(int, as32);
    QFETCH(int, as8);
    const QByteArray bytes = QByteArray::fromHex(hex);
    QCOMPARE(decode<qint32>(bytes), as32);
    // The cast brings the qint8 to the type of the column, since QCOMPARE wants both sides alike
    // and should compare numbers, not characters.
    QCOMPARE(int(decode<qint8>(bytes)), as8);
}

void TestCbor::stringsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("abc");
    QTest::newRow("cyrillic") << QStringLiteral("Бхагавад-гита, Ёжик");
    QTest::newRow("iast") << QStringLiteral("Śrīmad-Bhāgavatam ṛ ṁ ḥ");
    // The zero character must survive, so neither side may treat the text as ending at a NUL.
    QTest::newRow("embedded nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // One code point here takes two UTF-16 units in the QString but four bytes in UTF-8, so
    // lengths must be counted in bytes on the wire.
    QTest::newRow("surrogate pair") << QString::fromUcs4(U"\U0001F600 x");
    // U+0101 takes two bytes in UTF-8, so this is 200000 bytes, a length past the two-byte form.
    QTest::newRow("long") << QString(100000, QChar(0x0101));
}

void TestCbor::stringsRoundTrip()
{
    QFETCH(QString, text);
    const QByteArray bytes = encode(text);
    QCOMPARE(decode<QString>(bytes), text);
    // One definite-length text string holding the UTF-8 form.
    const QByteArray utf8 = text.toUtf8();
    QVERIFY(bytes.endsWith(utf8));
    // The top three bits hold the major type, and 0x60 there means text string. The next check
    // excludes 0x7f, which has the same type bits but starts a string of indefinite length sent in
    // chunks.
    QCOMPARE(quint8(bytes.at(0)) & 0xe0, 0x60);
    QVERIFY(quint8(bytes.at(0)) != 0x7f);
}

void TestCbor::containersRoundTrip()
{
    const std::vector<int> ints{1, -1, 300};
    // 83 opens three elements, then come 01, 20 for -1, and 19 012c for 300.
    QCOMPARE(encode(ints).toHex(), QByteArray("83012019012c"));
    QCOMPARE(decode<std::vector<int>>(encode(ints)), ints);

    QCOMPARE(encode(std::vector<int>()).toHex(), QByteArray("80"));
    QVERIFY(decode<std::vector<int>>(QByteArray::fromHex("80")).empty());

    const std::vector<QString> texts{QStringLiteral("a"), QString(), QStringLiteral("ātmā")};
    QCOMPARE(decode<std::vector<QString>>(encode(texts)), texts);

    const std::vector<std::vector<int>> nested{{1}, {}, {2, 3}};
    // Read as 83, then 81 01, then 80 for the empty inner list, then 82 02 03. Inner lists have
    // their own counts.
    QCOMPARE(encode(nested).toHex(), QByteArray("83810180820203"));
    QCOMPARE(decode<std::vector<std::vector<int>>>(encode(nested)), nested);

    // Exact bytes are compared for one pair only, because the iteration order of an unordered_map
    // is not fixed. The larger map below is compared after decoding.
    QCOMPARE(encode(IntMap{{QStringLiteral("a"), 1}}).toHex(), QByteArray("a1616101"));
    IntMap map;
    // The values run from -300 to 393, so the map mixes signs and integer widths.
    for (int i = 0; i < 100; ++i)
        map.emplace(QStringLiteral("key %1").arg(i), i * 7 - 300);
    const QByteArray mapBytes = encode(map);
    QCOMPARE(mapBytes.left(2).toHex(), QByteArray("b864")); // definite length, 100 pairs
    QCOMPARE(decode<IntMap>(mapBytes), map);
    QVERIFY(decode<IntMap>(QByteArray::fromHex("a0")).empty());
}

void TestCbor::readerAcceptsWhatQtMayWrite()
{
    // Indefinite lengths have no count to check; they are read element by element.
    QCOMPARE(decode<std::vector<int>>(QByteArray::fromHex("9f0102ff")), (std::vector<int>{1, 2}));
    QCOMPARE(decode<IntMap>(QByteArray::fromHex("bf616101ff")), (IntMap{{QStringLiteral("a"), 1}}));

    // A target that is not empty is emptied first.
    CborReader reader(QByteArray::fromHex("8107"));
    std::vector<int> target{9, 9, 9};
    reader >> target;
    QCOMPARE(target, std::vector<int>{7});
}

void TestCbor::repeatedMapKeyKeepsTheLastValue()
{
    QCOMPARE(decode<IntMap>(QByteArray::fromHex("a2616101616102")), (IntMap{{QStringLiteral("a"), 2}}));
    using ListMap = std::unordered_map<QString, std::vector<int>>;
    // The second list is [3] after [1, 2] under the same key. The result must be {3}, so a
    // repeated key replaces the old list and does not append to it.
    QCOMPARE(decode<ListMap>(QByteArray::fromHex("a2616182010261618103")),
             (ListMap{{QStringLiteral("a"), {3}}}));
}

void TestCbor::skipPassesOverAWholeElement()
{
    // [ {"x": [1, [2, "y"]]}, 5 ]
    CborReader reader(QByteArray::fromHex("82a1617882018202617905"));
    reader.enterArray();
    // The reader stands on the map, and one skip must pass the map with both arrays inside it.
    // Stopping early would make the following read meet something other than 5.
    reader.skip(10000);
    qint32 value = 0;
    reader >> value;
    QCOMPARE(value, 5);
    reader.leaveArray();
}

void TestCbor::byteStringsReadAsTheyStand()
{
    // The array holds the three bytes 00 ff 61 and then an empty byte string, 40. The bytes
    // include a zero and one that is not valid UTF-8, so they must come back without conversion.
    CborReader reader(QByteArray::fromHex("824300ff6140"));
    reader.enterArray();
    QCOMPARE(reader.readByteArray(), QByteArray::fromHex("00ff61"));
    // Reading a byte string leaves the step to the following element to the caller, so next()
    // follows each successful read.
    reader.next();
    // Asking a byte-string question of another element is an error, not an assertion.
    QVERIFY_THROWS_EXCEPTION(Exception, reader.readString());
    // The refused readString() must not move the reader, since the same element is read here with
    // the right call.
    QCOMPARE(reader.readByteArray(), QByteArray());
    reader.next();
    reader.leaveArray();

    CborReader wrong(QByteArray::fromHex("6161"));
    try {
        wrong.readByteArray();
        // QFAIL does not raise an Exception, so the handler below sees only what the reader threw.
        QFAIL("read a text string as bytes");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), readerError("readByteArray", "Is not byte array!"));
    }
}

// The message names the reader method that gave up, so each row fixes not just that input is
// refused but at which step. The hex column is decoded in malformedInputThrows().
void TestCbor::malformedInputThrows_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<ReadCall>("read");
    QTest::addColumn<QString>("message");

    const QString notInteger32 = readerError("operator>>(qint32 &i)", "Is not integer!");
    const QString notInteger8 = readerError("operator>>(qint8 &i)", "Is not integer!");
    const QString notString = readerError("operator>>(QString &s)", "Is not string!");
    const QString notArray = readerError("enterArray", "Is not array!");
    const QString notMap = readerError("enterMap", "Is not map!");
    const QString tooMany = QStringLiteral("Invalid elements count");

    QTest::newRow("string as qint32") << QByteArray("6161") << readAs<qint32>() << notInteger32;
    QTest::newRow("string as qint8") << QByteArray("6161") << readAs<qint8>() << notInteger8;
    QTest::newRow("integer as string") << QByteArray("01") << readAs<QString>() << notString;
    QTest::newRow("byte string as string") << QByteArray("4161") << readAs<QString>() << notString;
    // This is the half-precision float 1.0. It has a whole value, yet it is refused because the
    // type decides and no conversion is tried.
    QTest::newRow("float as qint32") << QByteArray("f93c00") << readAs<qint32>() << notInteger32;
    QTest::newRow("map as array") << QByteArray("a0") << readAs<std::vector<int>>() << notArray;
    QTest::newRow("array as map") << QByteArray("80") << readAs<IntMap>() << notMap;
    // The first element reads well and the second does not, so the error comes from the element's
    // own operator, not from the array code.
    QTest::newRow("wrong element") << QByteArray("82016161") << readAs<std::vector<int>>() << notInteger32;
    QTest::newRow("wrong map key") << QByteArray("a10101") << readAs<IntMap>() << notString;

    // With no bytes there is no element of the wanted type, so the type check answers first and
    // the message is not one about the end of data.
    QTest::newRow("empty as qint32") << QByteArray() << readAs<qint32>() << notInteger32;
    QTest::newRow("empty as string") << QByteArray() << readAs<QString>() << notString;
    QTest::newRow("empty as array") << QByteArray() << readAs<std::vector<int>>() << notArray;
    QTest::newRow("lone break byte") << QByteArray("ff") << readAs<qint32>() << notInteger32;
    QTest::newRow("reserved encoding") << QByteArray("1c") << readAs<qint32>() << notInteger32;

    // The head promises four bytes and two follow. The element never becomes a valid integer, so
    // this too ends in the type check, unlike the truncated string below, whose head is complete.
    QTest::newRow("truncated integer") << QByteArray("1a0001") << readAs<qint32>() << notInteger32;
    QTest::newRow("truncated string") << QByteArray("781061") << readAs<QString>()
                                      << readerError("readString", QCborError::EndOfFile);
    // The declared length is 2^64 - 1, which must be refused by size before the missing bytes
    // matter.
    QTest::newRow("string longer than any buffer")
        << QByteArray("7bffffffffffffffff61") << readAs<QString>()
        << readerError("readString", QCborError::DataTooLarge);
    // c3 opens a two-byte sequence, but 28 is not a continuation byte.
    QTest::newRow("invalid utf-8") << QByteArray("62c328") << readAs<QString>()
                                   << readerError("readString", QCborError::InvalidUtf8String);
    // Two of three elements are present, so the failure appears on stepping past the second. With
    // no element at all, as in the next row, entering the array already fails.
    QTest::newRow("truncated array") << QByteArray("830102") << readAs<std::vector<int>>()
                                     << readerError("next", QCborError::EndOfFile);
    QTest::newRow("empty truncated array") << QByteArray("81") << readAs<std::vector<int>>()
                                           << readerError("enterArray", QCborError::EndOfFile);
    QTest::newRow("truncated map value") << QByteArray("a26161016162") << readAs<IntMap>()
                                         << readerError("next", QCborError::EndOfFile);
    QTest::newRow("unterminated indefinite array") << QByteArray("9f0102") << readAs<std::vector<int>>()
                                                   << readerError("next", QCborError::EndOfFile);

    // Counts are checked against 2 GiB of elements before anything is entered or reserved.
    QTest::newRow("int count past the limit") << QByteArray("9a20000001") << readAs<std::vector<int>>() << tooMany;
    // 0x05555556 is 89478486. With a QString of 24 bytes that makes 2^31 + 16, while one string
    // fewer would stay below the limit.
    QTest::newRow("string count past the limit")
        << QByteArray("9a05555556") << readAs<std::vector<QString>>() << tooMany;
    QTest::newRow("largest count") << QByteArray("9bffffffffffffffff") << readAs<std::vector<int>>() << tooMany;
    QTest::newRow("nested count past the limit")
        << QByteArray("819a20000001") << readAs<std::vector<std::vector<int>>>() << tooMany;
    QTest::newRow("pair count past the limit") << QByteArray("ba20000001") << readAs<IntMap>() << tooMany;
    // 0x20000000 ints are exactly 2 GiB and pass the count check, so the error changes to the one
    // for the missing first element.
    QTest::newRow("int count at the limit, no elements")
        << QByteArray("9a20000000") << readAs<std::vector<int>>()
        << readerError("enterArray", QCborError::EndOfFile);

    // There are 10002 arrays against an argument of 10000, and the input is otherwise complete, so
    // depth alone causes the error.
    QTest::newRow("skip too deep") << nestedArrays(10002).toHex()
                                   << ReadCall([](CborReader &reader) { reader.skip(10000); })
                                   << readerError("skip", QCborError::NestingTooDeep);
    QTest::newRow("skip truncated") << QByteArray("820161")
                                    << ReadCall([](CborReader &reader) { reader.skip(10000); })
                                    << readerError("skip", QCborError::EndOfFile);
}

// The text is compared in full, so changing a message in the reader means changing its row here.
void TestCbor::malformedInputThrows()
{
    QFETCH(QByteArray, hex);
    QFETCH(ReadCall, read);
    QFETCH(QString, message);
    CborReader reader(QByteArray::fromHex(hex));
    try {
        read(reader);
        QFAIL("read without an exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestCbor::declaredCountReservesLittle()
{
    // 536870912 ints would be 2 GiB; the three that are really there must not cost that much.
    CborReader reader(QByteArray::fromHex("9a20000000010203"));
    std::vector<int> target;
    // The read fails after the third element, and the vector is then examined as the reader left
    // it. Its capacity shows whether the declared count was trusted for the reservation.
    QVERIFY_THROWS_EXCEPTION(Exception, reader >> target);
    QVERIFY(target.capacity() <= CborReader::m_maxReservation);
}

// Exactly the limit may be entered and one more is refused. The input has limit + 1 arrays, so the
// last enterArray() does face a real array and fails on depth, not on type or end of data.
void TestCbor::nestingIsRefusedPastTheLimit()
{
    const int limit = CborReader::m_maxContainerDepth;
    CborReader reader(nestedArrays(limit + 1));
    for (int depth = 0; depth < limit; ++depth)
        reader.enterArray();
    QCOMPARE(reader.containerDepth(), limit);
    try {
        reader.enterArray();
        QFAIL("entered past the limit");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), readerError("enterArray", QCborError::NestingTooDeep));
    }

    // The same number of open arrays must also stop a map: the depth counts containers of both
    // kinds together.
    CborReader mapReader(QByteArray(limit, '\x81') + QByteArray::fromHex("a0"));
    for (int depth = 0; depth < limit; ++depth)
        mapReader.enterArray();
    QVERIFY_THROWS_EXCEPTION(Exception, mapReader.enterMap());
}

// The writer takes the count first and notices a mismatch only when the container is closed, so
// each callable must run through to endArray() or endMap().
void TestCbor::miscountedContainerThrows_data()
{
    QTest::addColumn<WriteCall>("write");
    QTest::addColumn<QString>("message");
    QTest::newRow("array short") << WriteCall([](CborWriter &w) {
        w.startArray(2);
        w << 1;
        w.endArray();
    }) << QStringLiteral("CborWriter::endArray: error");
    QTest::newRow("array long") << WriteCall([](CborWriter &w) {
        w.startArray(1);
        w << 1 << 2;
        w.endArray();
    }) << QStringLiteral("CborWriter::endArray: error");
    // Map counts are in pairs: startMap(2) calls for four items, and the two written here make one
    // pair.
    QTest::newRow("map short") << WriteCall([](CborWriter &w) {
        w.startMap(2);
        w << 1 << QStringLiteral("a");
        w.endMap();
    }) << QStringLiteral("CborWriter::endMap: error");
    QTest::newRow("map long") << WriteCall([](CborWriter &w) {
        w.startMap(1);
        w << 1 << 2 << 3 << 4;
        w.endMap();
    }) << QStringLiteral("CborWriter::endMap: error");
    // A lone key is an error even though a single pair was declared, because one item is not a
    // whole pair.
    QTest::newRow("map with half a pair") << WriteCall([](CborWriter &w) {
        w.startMap(1);
        w << 1;
        w.endMap();
    }) << QStringLiteral("CborWriter::endMap: error");
}

void TestCbor::miscountedContainerThrows()
{
    QFETCH(WriteCall, write);
    QFETCH(QString, message);
    QByteArray bytes;
    CborWriter writer(&bytes);
    try {
        write(writer);
        QFAIL("wrote without an exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

KESTROVA_TEST_MAIN(TestCbor)
#include "tst_cbor.moc"
