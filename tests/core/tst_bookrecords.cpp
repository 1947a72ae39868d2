/*
 * Checks the book records and above all their stored form: what bytes a value is written as, that
 * reading them gives the value back, and what a reader does with counts, cuts and changed bytes it
 * cannot accept. The cases build values with the make… helpers, turn them into bytes with written
 * or streamBytes, read them with readBack or a stream of their own, and compare. They all use one
 * stream version. The failing cases look at the stream's status, at whether the container is left
 * empty, or at the room it reserved.
 */
#include "common/TestMain.h"

#include "core/Book.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/DataStreamContainers.h"
#include "core/SectionsCatalogPositions.h"

#include <QBuffer>
#include <QRegularExpression>

#include <functional>
#include <limits>

using EntityPtr = std::shared_ptr<const BookEntity>;
using Files = std::vector<BookInfo::File>;

namespace {

// Limits of the stored container forms.
constexpr quint32 g_stringsLimit = 89478485;
constexpr quint32 g_filesLimit = 26843545;
constexpr quint32 g_positionsLimit = 536870912;

// Writes with the stored stream version; fill writes the values.
QByteArray streamBytes(const std::function<void(QDataStream &)> &fill)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Has to precede the first value, since the version decides how values are encoded.
    out.setVersion(g_storedDataStreamVersion);
    fill(out);
    return bytes;
}

template <typename T>
QByteArray written(const T &value)
{
    return streamBytes([&](QDataStream &out) { out << value; });
}

// Reads one value from bytes; the status and whether the stream reached its end come back too.
template <typename T>
T readBack(const QByteArray &bytes, QDataStream::Status *status = nullptr, bool *atEnd = nullptr)
{
    QDataStream in(bytes);
    in.setVersion(g_storedDataStreamVersion);
    T value{};
    in >> value;
    if (status)
        *status = in.status();
    if (atEnd)
        *atEnd = in.atEnd();
    return value;
}

// Text with Cyrillic, IAST and a surrogate pair, and the empty and null strings a stream keeps apart.
QString sampleText(int i)
{
    // The remainder walks through five kinds of text, so a list of five or more holds all of them;
    // four already reach the empty one (2) and the null one (3).
    switch (i % 5) {
    case 0:
        return QStringLiteral("Шри Кришна %1").arg(i);
    case 1:
        return QStringLiteral("kṛṣṇa-līlā %1").arg(i);
    case 2:
        return QStringLiteral("");
    case 3:
        return QString();
    default:
        return QStringLiteral("𝕂 <b>%1</b>").arg(i);
    }
}

// The two numbers are counts: 3 and 4 give attr-0 to attr-2 and the texts 0 to 3, the last of them
// null.
EntityPtr makeEntity(BookEntity::Type type, int attributes, int paragraphs)
{
    std::map<QString, QString> attributeMap;
    // Inserted in descending order: the stream still lists names ascending.
    for (int i = attributes - 1; i >= 0; --i)
        attributeMap.emplace(QStringLiteral("attr-%1").arg(i), sampleText(i));
    std::vector<QString> paragraphList;
    for (int i = 0; i < paragraphs; ++i)
        paragraphList.push_back(sampleText(i));
    return std::make_shared<const BookEntity>(type, attributeMap, std::move(paragraphList));
}

Files makeFiles(int count)
{
    Files files;
    for (int i = 0; i < count; ++i) {
        // Sizes start below zero, -7, then 999996 and 1999999, so a negative number is stored too;
        // odd files have an extension and even ones a null string.
        files.push_back(BookInfo::File{QStringLiteral("https://example.org/f/%1.pdf").arg(i), sampleText(i),
                                       i % 2 ? QStringLiteral("epub") : QString(), i * 1000003 - 7, i});
    }
    return files;
}

// Keys and signs vary: five entries are 0.0 = 0, 0.1 = 1, 0.2 = -2, 1.3 = 3 and 1.4 = -4.
SectionsCatalogPositions makePositions(int count)
{
    SectionsCatalogPositions positions;
    for (int i = 0; i < count; ++i)
        positions.set(QStringLiteral("%1.%2").arg(i / 3).arg(i), i % 2 ? i : -i);
    return positions;
}

bool sameEntity(const EntityPtr &a, const EntityPtr &b)
{
    // Two null pointers do not count as the same, so a reader that gave back no entity cannot
    // pass.
    if (!a || !b)
        return false;
    if (a->type != b->type || a->attributes != b->attributes || a->paragraphs != b->paragraphs)
        return false;
    // The stream keeps a null string apart from an empty one.
    for (std::size_t i = 0; i < a->paragraphs.size(); ++i) {
        // QString's comparison takes null and empty for equal, so the difference has to be asked
        // for. The sizes are known to match from the check above.
        if (a->paragraphs[i].isNull() != b->paragraphs[i].isNull())
            return false;
    }
    return true;
}

// Texts are compared by value, so a null name and an empty one pass as equal here, unlike the
// paragraphs in sameEntity.
bool sameFiles(const Files &a, const Files &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].file != b[i].file || a[i].name != b[i].name || a[i].extension != b[i].extension
            || a[i].size != b[i].size || a[i].order != b[i].order)
            return false;
    }
    return true;
}

// The bytes of an entity whose paragraph list announces count strings and holds the given ones.
QByteArray entityWithParagraphs(qint32 count, const QStringList &present)
{
    return streamBytes([&](QDataStream &out) {
        // The order of a stored entity: type, attribute count, here none, then the paragraph
        // count, which need not agree with what follows.
        out << qint8(BookEntity::Text) << qint32(0) << count;
        for (const QString &paragraph : present)
            out << paragraph;
    });
}

// Swallows every message while it lives.
class QuietMessages
{
public:
    // Qt Test sees messages through the handler replaced here, so while this object lives the
    // failOnWarning set in init does not act. The handler belongs to the whole process, which is
    // why the destructor puts the old one back.
    QuietMessages()
        : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}))
    {
    }
    ~QuietMessages() { qInstallMessageHandler(m_previous); }
    QuietMessages(const QuietMessages &) = delete;
    QuietMessages &operator=(const QuietMessages &) = delete;

private:
    QtMessageHandler m_previous;
};

} // namespace

// Qt Test finds the private slots by name: it calls a case once for each row that its _data slot
// adds, and init before each of those runs.
class TestBookRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void entityTypeTexts_data();
    void entityTypeTexts();
    void paragraphs_data();
    void paragraphs();
    void numberCodes_data();
    void numberCodes();
    void bookSectionsAndId();
    void catalogPositions();

    void entityBytes();
    void roundTrip_data();
    void roundTrip();
    void nullEntityIsWrittenEmpty();

    void countLimits_data();
    void countLimits();
    void truncatedStreams_data();
    void truncatedStreams();
    void corruptedStreams_data();
    void corruptedStreams();
    void failingElementEmptiesContainer();
    void repeatedKeyKeepsLastValue();
    void earlierErrorStaysVisible_data();
    void earlierErrorStaysVisible();
};

void TestBookRecords::init()
{
    // Every warning a case expects is announced with ignoreMessage; any other one fails the case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// The types are bare numbers and not enum names because these numbers are what a stored entity
// holds: Text goes out as the byte 08 in entityBytes. Renumbering the enum would fail here.
void TestBookRecords::entityTypeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("unallocated") << "unallocated" << 1;
    QTest::newRow("sanskrit") << "sanskrit" << 2;
    QTest::newRow("diacritic") << "diacritic" << 3;
    QTest::newRow("word-by-word") << "word-by-word" << 4;
    QTest::newRow("literary") << "literary" << 5;
    QTest::newRow("comment") << "comment" << 6;
    QTest::newRow("comment-plus") << "comment-plus" << 7;
    QTest::newRow("text") << "text" << 8;
    QTest::newRow("quote-sanskrit") << "quote-sanskrit" << 9;
    QTest::newRow("quote-sanskrit-translate") << "quote-sanskrit-translate" << 10;
}

void TestBookRecords::entityTypeTexts()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QCOMPARE(int(BookPart::entityTypeFromString(text)), type);
    QCOMPARE(BookPart::entityTypeToString(BookEntity::Type(type)), text);

    // Case-sensitive, whole text only.
    QCOMPARE(int(BookPart::entityTypeFromString(text.toUpper())), 0);
    QCOMPARE(int(BookPart::entityTypeFromString(text + QLatin1Char(' '))), 0);
    QCOMPARE(int(BookPart::entityTypeFromString(QStringLiteral("Text"))), 0);
    QCOMPARE(int(BookPart::entityTypeFromString(QString())), 0);
    for (const int unknown : {0, 11, -1, 127})
        QVERIFY(BookPart::entityTypeToString(BookEntity::Type(unknown)).isEmpty());
}

void TestBookRecords::paragraphs_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("joined");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("no separator") << QStringList{"<p>Шри ", "Кришна</p>"} << "<p>Шри Кришна</p>";
    // Sizes count UTF-16 code units: the surrogate pair counts twice.
    QTest::newRow("surrogate pair and empties") << QStringList{"", "𝕂", QString(), "ā"} << "𝕂ā";
}

void TestBookRecords::paragraphs()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, joined);
    const BookEntity entity(BookEntity::Text, {}, std::vector<QString>(texts.begin(), texts.end()));
    QCOMPARE(entity.joinParagraphs(), joined);
    // In the surrogate pair row that is 2 + 1 = 3 units, as the empty and the null paragraph add
    // nothing.
    QCOMPARE(entity.paragraphsDataSize(), int(joined.size()));
}

// A zero part is left out together with its dot, so 1, 0, 3 gives 1.3 and not 1.0.3.
void TestBookRecords::numberCodes_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("poem");
    QTest::addColumn<QString>("text");
    QTest::newRow("all") << 1 << 2 << 3 << "1.2.3";
    QTest::newRow("no section") << 0 << 2 << 3 << "2.3";
    QTest::newRow("no chapter") << 1 << 0 << 3 << "1.3";
    QTest::newRow("poem only") << 0 << 0 << 40 << "40";
    QTest::newRow("none") << 0 << 0 << 0 << "";
}

void TestBookRecords::numberCodes()
{
    QFETCH(int, section);
    QFETCH(int, chapter);
    QFETCH(int, poem);
    QFETCH(QString, text);
    BookSection s;
    s.numberCodeSection = section;
    s.numberCodeChapter = chapter;
    s.numberCodePoem = poem;
    s.numberOtherPoems = 9; // not one of the codes
    QCOMPARE(s.numberCodesToString(), text);
}

void TestBookRecords::bookSectionsAndId()
{
    Book book;
    QVERIFY(book.info);
    book.setId(345);
    QCOMPARE(book.info->id, 345);
    QCOMPARE(book.id(), 345);

    auto make = [](const QString &code, const QString &title) {
        auto section = std::make_shared<BookSection>();
        section->code = code;
        section->title = title;
        return section;
    };
    // A repeated code keeps the first section and a null entry is passed over, so four entries
    // give a map of two.
    book.sections = {make("1", "first"), make("2", "second"), make("1", "duplicate"), nullptr};
    const auto map = book.getSectionMap();
    QCOMPARE(map.size(), std::size_t(2));
    QCOMPARE(map.at("1")->title, QStringLiteral("first"));
    // Compared as pointers: the map shares the book's sections instead of holding copies.
    QCOMPARE(map.at("2").get(), book.sections[1].get());

    // Default records start empty.
    const BookBase base;
    QVERIFY(base.id == 0 && !base.isArticle && base.authors.empty() && base.languages.empty());
    QCOMPARE(book.info->language, KestrovaConstants::InvalidLanguage);
}

void TestBookRecords::catalogPositions()
{
    SectionsCatalogPositions positions;
    QCOMPARE(positions.get(QStringLiteral("1.1")), std::numeric_limits<int>::max());
    QVERIFY(positions.insert(QStringLiteral("1.1"), 5));
    // insert keeps the position already there and answers false, whereas set below replaces it: 5
    // stays, then becomes 9.
    QVERIFY(!positions.insert(QStringLiteral("1.1"), 9));
    QCOMPARE(positions.get(QStringLiteral("1.1")), 5);
    positions.set(QStringLiteral("1.1"), 9);
    QCOMPARE(positions.get(QStringLiteral("1.1")), 9);
    QCOMPARE(positions.get(QStringLiteral("1.2")), std::numeric_limits<int>::max());
}

// Pins the stored bytes themselves. roundTrip would still pass if writer and reader changed
// together, and values already stored would then no longer be read.
void TestBookRecords::entityBytes()
{
    // A text entity with nothing in it: the type byte and two zero counts.
    QCOMPARE(written(EntityPtr(std::make_shared<const BookEntity>(BookEntity::Text))),
             QByteArray::fromHex("08" "00000000" "00000000"));

    // Attributes go out in ascending name order, then the paragraph count and the paragraphs.
    const EntityPtr entity = std::make_shared<const BookEntity>(
        BookEntity::Comment, std::map<QString, QString>{{"b", "2"}, {"a", "1"}},
        std::vector<QString>{QStringLiteral("Ом")});
    // The map was given b before a, so the sorting is checked as well. The strings are encoded by
    // the same stream class; what is pinned is the order and width of the parts.
    const QByteArray expected = streamBytes([](QDataStream &out) {
        out << qint8(6) << qint32(2) << QStringLiteral("a") << QStringLiteral("1") << QStringLiteral("b")
            << QStringLiteral("2") << qint32(1) << QStringLiteral("Ом");
    });
    QCOMPARE(written(entity), expected);

    // A file: three strings, then size and order.
    const BookInfo::File file{"f", "n", "e", -2, 3};
    QCOMPARE(written(file), streamBytes([](QDataStream &out) {
                 out << QStringLiteral("f") << QStringLiteral("n") << QStringLiteral("e") << qint32(-2)
                     << qint32(3);
             }));
    QCOMPARE(written(Files{}), QByteArray::fromHex("00000000"));
    QCOMPARE(written(SectionsCatalogPositions()), QByteArray::fromHex("00000000"));
}

void TestBookRecords::roundTrip_data()
{
    QTest::addColumn<QString>("form");
    // What the size means depends on the form: n attributes and n + 1 paragraphs for an entity,
    // the number of elements for files and positions, and for a single file the last of that many.
    QTest::addColumn<int>("size");
    QTest::newRow("entity, empty") << "entity" << 0;
    QTest::newRow("entity, one") << "entity" << 1;
    QTest::newRow("entity, several") << "entity" << 7;
    QTest::newRow("file") << "file" << 3;
    QTest::newRow("download files, none") << "files" << 0;
    QTest::newRow("download files, several") << "files" << 6;
    QTest::newRow("positions, none") << "positions" << 0;
    QTest::newRow("positions, many") << "positions" << 500;
}

void TestBookRecords::roundTrip()
{
    QFETCH(QString, form);
    QFETCH(int, size);
    // Starts as a failure, and atEnd as false, so the checks at the end cannot pass unless
    // readBack has set both.
    QDataStream::Status status = QDataStream::ReadCorruptData;
    bool atEnd = false;

    if (form == QLatin1String("entity")) {
        // Size 7 gives type 7, seven attributes and eight paragraphs, enough for the five kinds of
        // sampleText; size 0 gives type 0 with one paragraph.
        const EntityPtr original = makeEntity(BookEntity::Type(size % 11), size, size + 1);
        const EntityPtr read = readBack<EntityPtr>(written(original), &status, &atEnd);
        QVERIFY(sameEntity(read, original));
        QVERIFY(read != original);
    } else if (form == QLatin1String("file")) {
        const BookInfo::File original = makeFiles(size).back();
        QVERIFY(sameFiles({readBack<BookInfo::File>(written(original), &status, &atEnd)}, {original}));
    } else if (form == QLatin1String("files")) {
        const Files original = makeFiles(size);
        QVERIFY(sameFiles(readBack<Files>(written(original), &status, &atEnd), original));
    } else if (form == QLatin1String("positions")) {
        const SectionsCatalogPositions original = makePositions(size);
        const auto read = readBack<SectionsCatalogPositions>(written(original), &status, &atEnd);
        QVERIFY(read == original);
        QCOMPARE(read.get(QStringLiteral("0.1")), size > 1 ? 1 : std::numeric_limits<int>::max());
    } else {
        QFAIL("unknown form");
    }
    QCOMPARE(status, QDataStream::Ok);
    // Bytes left over would mean that the next value in a longer stream is read from the wrong
    // place.
    QVERIFY(atEnd);
}

void TestBookRecords::nullEntityIsWrittenEmpty()
{
    // The null pointer leaves no mark of its own: it is stored as type 0 with two zero counts, so
    // it comes back as an empty entity and not as null.
    QCOMPARE(written(EntityPtr()), QByteArray::fromHex("00" "00000000" "00000000"));
    // Reading always gives a new entity.
    QDataStream::Status status;
    const EntityPtr read = readBack<EntityPtr>(written(EntityPtr()), &status);
    QVERIFY(read);
    QCOMPARE(status, QDataStream::Ok);
}

void TestBookRecords::countLimits_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<qint32>("count");
    QTest::addColumn<bool>("refused");
    const struct
    {
        const char *form;
        quint32 limit;
    } forms[] = {{"paragraphs", g_stringsLimit},
                 {"attributes", g_stringsLimit},
                 {"files", g_filesLimit},
                 {"positions", g_positionsLimit}};
    for (const auto &f : forms) {
        QTest::addRow("%s: limit - 1 is read", f.form) << f.form << qint32(f.limit - 1) << false;
        QTest::addRow("%s: limit is refused", f.form) << f.form << qint32(f.limit) << true;
        QTest::addRow("%s: negative is refused", f.form) << f.form << qint32(-1) << true;
        QTest::addRow("%s: most negative is refused", f.form) << f.form << std::numeric_limits<qint32>::min() << true;
    }
}

// A count just below the limit but with no elements behind it must fail as a short stream, and must
// not reserve room for the announced elements first (up to 2 GB from four forged bytes).
void TestBookRecords::countLimits()
{
    QFETCH(QString, form);
    QFETCH(qint32, count);
    QFETCH(bool, refused);
    // An announced message that does not come fails the case, so a refused row must warn; in the
    // other rows init's rule lets no warning through.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, "Invalid elements count");
    // Refusal and shortage are told apart by the status: a forbidden count is corrupt data, an
    // allowed one with too few elements runs past the end.
    const QDataStream::Status expectedStatus = refused ? QDataStream::ReadCorruptData : QDataStream::ReadPastEnd;
    QDataStream::Status status = QDataStream::Ok;

    if (form == QLatin1String("paragraphs")) {
        const EntityPtr entity = readBack<EntityPtr>(entityWithParagraphs(count, {"a", "b"}), &status);
        QVERIFY(entity && entity->paragraphs.empty());
        // Two paragraphs are present, so growing step by step stays within 16, while room for
        // 89478484 announced ones would not.
        QVERIFY(entity->paragraphs.capacity() <= 16);
    } else if (form == QLatin1String("attributes")) {
        const QByteArray bytes = streamBytes([&](QDataStream &out) { out << qint8(5) << count << QStringLiteral("k"); });
        const EntityPtr entity = readBack<EntityPtr>(bytes, &status);
        QVERIFY(entity && entity->attributes.empty());
        // The type stands before the count and is kept although the attributes fail.
        QCOMPARE(entity->type, BookEntity::Literary);
    } else if (form == QLatin1String("files")) {
        const QByteArray bytes = streamBytes([&](QDataStream &out) { out << count << makeFiles(1).front(); });
        QDataStream in(bytes);
        in.setVersion(g_storedDataStreamVersion);
        Files files = makeFiles(3); // replaced, not appended to
        const std::size_t capacityBefore = files.capacity();
        in >> files;
        status = in.status();
        QVERIFY(files.empty());
        // Emptying a vector may leave its old room in place, so that much is allowed; growth
        // towards the announced count is not.
        QVERIFY(files.capacity() <= std::max<std::size_t>(capacityBefore, 16));
    } else {
        const QByteArray bytes = streamBytes([&](QDataStream &out) { out << count << QStringLiteral("1.1") << qint32(4); });
        QDataStream in(bytes);
        in.setVersion(g_storedDataStreamVersion);
        SectionsCatalogPositions positions = makePositions(2);
        in >> positions;
        status = in.status();
        QVERIFY(positions == SectionsCatalogPositions());
    }
    QCOMPARE(status, expectedStatus);
}

void TestBookRecords::truncatedStreams_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("entity") << "entity";
    QTest::newRow("download files") << "files";
    QTest::newRow("positions") << "positions";
}

// Every proper prefix of a stored value reads as a short stream with an empty container.
void TestBookRecords::truncatedStreams()
{
    QFETCH(QString, form);
    const bool entity = form == QLatin1String("entity");
    const bool files = form == QLatin1String("files");
    const QByteArray bytes = entity ? written(makeEntity(BookEntity::Literary, 3, 4))
        : files                     ? written(makeFiles(4))
                                    : written(makePositions(5));
    // Starts at 0, the empty input, and stops one byte short of the whole value, which would read
    // without an error.
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        QDataStream::Status status = QDataStream::Ok;
        const QByteArray prefix = bytes.left(size);
        if (entity) {
            const EntityPtr read = readBack<EntityPtr>(prefix, &status);
            QVERIFY(read);
            // The container that was cut is empty; the one before it may be whole.
            QVERIFY2(read->paragraphs.empty(), qPrintable(QString::number(size)));
        } else if (files) {
            QVERIFY2(readBack<Files>(prefix, &status).empty(), qPrintable(QString::number(size)));
        } else {
            QVERIFY2(readBack<SectionsCatalogPositions>(prefix, &status) == SectionsCatalogPositions(),
                     qPrintable(QString::number(size)));
        }
        QVERIFY2(status != QDataStream::Ok, qPrintable(QString::number(size)));
    }
}

void TestBookRecords::corruptedStreams_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<uchar>("fill");
    // Counts are stored with the high byte first. Setting that byte in the count of four files
    // gives a negative number with FF, 2130706436 with 7F, which is above the limit, and 16777220
    // with 01, which is below it and has to fail for want of data instead.
    for (const uchar fill : {uchar(0xFF), uchar(0x7F), uchar(0x01)}) {
        QTest::addRow("entity, bytes set to %02x", fill) << "entity" << fill;
        QTest::addRow("download files, bytes set to %02x", fill) << "files" << fill;
        QTest::addRow("positions, bytes set to %02x", fill) << "positions" << fill;
    }
}

// A stored value with any one byte overwritten never crashes the reader and never makes it reserve
// more elements than the bytes could hold.
void TestBookRecords::corruptedStreams()
{
    QFETCH(QString, form);
    QFETCH(uchar, fill);
    const bool entity = form == QLatin1String("entity");
    const bool files = form == QLatin1String("files");
    const QByteArray bytes = entity ? written(makeEntity(BookEntity::Literary, 3, 4))
        : files                     ? written(makeFiles(4))
                                    : written(makePositions(5));
    const QuietMessages quiet; // refusals warn, as they should
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        QByteArray corrupted = bytes;
        corrupted[at] = char(fill);
        if (entity) {
            const EntityPtr read = readBack<EntityPtr>(corrupted);
            QVERIFY(read);
            // A stored string takes at least the four bytes of its length, so a quarter of the
            // bytes is the most strings that could be there.
            QVERIFY(qsizetype(read->paragraphs.capacity()) <= bytes.size() / 4);
        } else if (files) {
            // A file takes at least 20 bytes: three string lengths of four and two numbers of
            // four.
            QVERIFY(qsizetype(readBack<Files>(corrupted).capacity()) <= bytes.size() / 20);
        } else {
            readBack<SectionsCatalogPositions>(corrupted);
        }
    }
}

void TestBookRecords::failingElementEmptiesContainer()
{
    // The second file's name is an odd number of bytes long: no UTF-16 string.
    QByteArray bytes = streamBytes([](QDataStream &out) { out << qint32(3) << makeFiles(1).front(); });
    // The first string here, two bytes long, is a proper A, so the reader is already inside the
    // second element when it fails; the whole file before it must go as well.
    bytes += QByteArray::fromHex("00000002" "0041" "00000003" "004142");
    QDataStream::Status status;
    QVERIFY(readBack<Files>(bytes, &status).empty());
    QCOMPARE(status, QDataStream::ReadCorruptData);

    // Five paragraphs announced, two present.
    const EntityPtr entity = readBack<EntityPtr>(entityWithParagraphs(5, {"one", "two"}), &status);
    QVERIFY(entity->paragraphs.empty());
    QCOMPARE(status, QDataStream::ReadPastEnd);
}

void TestBookRecords::repeatedKeyKeepsLastValue()
{
    // The count is of pairs on the stream, not of different names: three pairs, k, j and k, leave
    // two attributes. A reader that used emplace would keep k as 1.
    const QByteArray attributes = streamBytes([](QDataStream &out) {
        out << qint8(8) << qint32(3) << QStringLiteral("k") << QStringLiteral("1") << QStringLiteral("j")
            << QStringLiteral("x") << QStringLiteral("k") << QStringLiteral("2") << qint32(0);
    });
    QDataStream::Status status;
    const EntityPtr entity = readBack<EntityPtr>(attributes, &status);
    QCOMPARE(status, QDataStream::Ok);
    QVERIFY((entity->attributes == std::map<QString, QString>{{"j", "x"}, {"k", "2"}}));

    const QByteArray positions = streamBytes([](QDataStream &out) {
        out << qint32(2) << QStringLiteral("1.1") << qint32(4) << QStringLiteral("1.1") << qint32(9);
    });
    // 9 and not 4: the reader has to act like set, not like insert.
    QCOMPARE(readBack<SectionsCatalogPositions>(positions, &status).get(QStringLiteral("1.1")), 9);
    QCOMPARE(status, QDataStream::Ok);
}

void TestBookRecords::earlierErrorStaysVisible_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::newRow("plain stream") << false;
    QTest::newRow("inside a transaction") << true;
}

// A reader neither hides an earlier failure from its caller nor, inside a transaction, reads on
// past it.
void TestBookRecords::earlierErrorStaysVisible()
{
    QFETCH(bool, inTransaction);
    const Files original = makeFiles(2);
    QBuffer buffer;
    buffer.setData(written(original));
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(g_storedDataStreamVersion);
    if (inTransaction)
        in.startTransaction();
    // Comes after startTransaction because that resets the status; set earlier, the error would be
    // gone before the read.
    in.setStatus(QDataStream::ReadCorruptData);

    Files files;
    in >> files;
    QCOMPARE(in.status(), QDataStream::ReadCorruptData);
    // Inside a transaction QDataStream's own reads give nothing once the status is bad; on a plain
    // stream they carry on, so the files come out whole while the error stays.
    if (inTransaction)
        QVERIFY(files.empty());
    else
        QVERIFY(sameFiles(files, original));
}

// Runs without a GUI, under QCoreApplication. The moc output is included below because the class
// with Q_OBJECT is declared in this source file.
KESTROVA_TEST_MAIN(TestBookRecords)
#include "tst_bookrecords.moc"
