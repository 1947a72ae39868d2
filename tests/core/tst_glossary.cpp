/*
 * Checks the glossary records, their CBOR storage and the lookups built on them, as Qt Test slots.
 * The helpers build categories and glossaries in memory, encode them through CborWriter, and read
 * bytes back through CborReader, so a test can compare objects, decoded values or raw bytes.
 * Table-driven slots take their rows from a matching _data slot, and the reader tables name the
 * record type as text for one shared helper to dispatch on. The rest covers parent links, letter
 * and id lookups over a tree, word matching and the id manager. The slots share no state: the
 * objects a test works on are built afresh in its body or its data slot.
 */
#include "common/TestMain.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"
#include "core/GlossariesIdMngr.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaText.h"

#include <QCborArray>
#include <QCborError>
#include <QCborMap>
#include <QCborValue>

#include <functional>
#include <limits>
#include <memory>

using Action = std::function<void()>;
// Lets a QVariant hold an Action, which addColumn and QFETCH need in order to carry a piece of
// code as a table cell.
Q_DECLARE_METATYPE(Action)

namespace {

// Fills the LC fields and also builds the expected values, so the storage tests compare like with
// like and do not pin what the normalisation itself yields.
QString normal(const QString &text)
{
    return KestrovaText::normalizeText(KestrovaConstants::English, text);
}

// The result has no parent and no children; links come only from a later addCategory or
// addGlossary.
std::shared_ptr<GlossaryCategory> makeCategory(int id, int order, const QString &name)
{
    auto category = std::make_shared<GlossaryCategory>();
    category->id = id;
    category->order = order;
    category->name = name;
    category->nameLC = normal(name);
    return category;
}

// The long name is derived from the short one, so "Gītā" gives "Gītā (full)". The two always
// differ, and a reader or writer that swapped them would be noticed.
std::shared_ptr<Glossary> makeGlossary(int id, int order, const QString &shortName)
{
    auto glossary = std::make_shared<Glossary>();
    glossary->id = id;
    glossary->order = order;
    glossary->name = shortName + QStringLiteral(" (full)");
    glossary->shortName = shortName;
    glossary->shortNameLC = normal(shortName);
    return glossary;
}

// Works for any type that has a CborWriter operator<<. The writer fills the local array through
// the pointer it is given.
template <typename T>
QByteArray encode(const T &value)
{
    QByteArray bytes;
    CborWriter writer(&bytes);
    writer << value;
    return bytes;
}

// Reads the bytes as the named record and writes it again, so the tables below can state what a
// reader made of its input as the form the writer gives for it.
QByteArray reread(const QString &kind, const QByteArray &bytes)
{
    CborReader reader(bytes);
    if (kind == QLatin1String("Glossary")) {
        Glossary glossary;
        reader >> glossary;
        return encode(glossary);
    }
    // A category is read through a shared_ptr that starts out null. The reader has to create the
    // object, or the dereference below has nothing to encode.
    if (kind == QLatin1String("GlossaryCategory")) {
        std::shared_ptr<GlossaryCategory> category;
        reader >> category;
        return encode(*category);
    }
    if (kind == QLatin1String("GlossaryTree")) {
        GlossaryTree tree;
        reader >> tree;
        return encode(tree);
    }
    if (kind == QLatin1String("GlossaryWord")) {
        GlossaryWord word;
        reader >> word;
        return encode(word);
    }
    if (kind == QLatin1String("WordCategory")) {
        GlossaryWord::WordCategory category;
        reader >> category;
        return encode(category);
    }
    if (kind == QLatin1String("GlossariesIdMngr")) {
        GlossariesIdMngr manager;
        reader >> manager;
        return encode(manager);
    }
    // Ends the process instead of throwing, so a mistyped kind in a table cannot pass for the
    // Exception that the callers catch.
    qFatal("unknown record kind");
}

// Builds the full text of a reader exception, for example "CborReader::enterMap: Is not map!".
QString readerError(const char *operation, const char *detail)
{
    return QStringLiteral("CborReader::%1: %2").arg(QLatin1String(operation), QLatin1String(detail));
}

// Takes the detail from Qt's own text for the code, so the expected messages follow the wording of
// the Qt in use.
QString readerError(const char *operation, QCborError::Code code)
{
    return QStringLiteral("CborReader::%1: %2").arg(QLatin1String(operation), QCborError{code}.toString());
}

// The form the writer gives for a glossary with only these two fields set. The pairs stand in the
// writer's order 1, 2, 3, 7, 8, which matters because the comparisons are sensitive to order.
QCborMap defaultGlossaryMap(qint64 id = 0, const QString &name = QString())
{
    return QCborMap{{1, id}, {2, name}, {3, QString()}, {7, 0}, {8, QString()}};
}

// Two roots; glossary 10 stands in two categories; one short name has no normal form at all.
std::shared_ptr<GlossaryTree> makeTree()
{
    auto tree = std::make_shared<GlossaryTree>();
    // The order values 1 to 9 number a walk that visits a category, then its own glossaries, then
    // its sub-categories. They are unique in the tree, so a test can tell by order which object it
    // was given.
    auto vedic = makeCategory(1, 1, QStringLiteral("Vedic Literature"));
    auto puranas = makeCategory(2, 3, QStringLiteral("Purāṇas"));
    auto minor = makeCategory(3, 5, QStringLiteral("Upa-purāṇas"));
    auto russian = makeCategory(4, 8, QStringLiteral("Словари"));
    vedic->addGlossary(makeGlossary(10, 2, QStringLiteral("Bhagavad-gītā")));
    vedic->addCategory(puranas);
    puranas->addGlossary(makeGlossary(11, 4, QStringLiteral("Ādi Purāṇa")));
    puranas->addCategory(minor);
    // A glossary object accepts one parent only, so standing in two categories takes two objects
    // with the same id. They differ in order: 2 under category 1 and 6 here.
    minor->addGlossary(makeGlossary(10, 6, QStringLiteral("Bhagavad-gītā")));
    minor->addGlossary(makeGlossary(12, 7, QStringLiteral("—")));
    russian->addGlossary(makeGlossary(13, 9, QStringLiteral("Санскрит")));
    tree->addCategory(vedic);
    tree->addCategory(russian);
    // Counts the distinct ids 10, 11, 12 and 13, not the five objects. It is set by hand here,
    // after the roots are linked.
    tree->glossariesCount = 4;
    return tree;
}

// A failed QCOMPARE returns from this helper only, so callers have to ask
// QTest::currentTestFailed() before they go on. The parent is not compared here, since it depends
// on where the glossary hangs.
void compareGlossary(const Glossary &actual, const Glossary &expected)
{
    QCOMPARE(actual.id, expected.id);
    QCOMPARE(actual.order, expected.order);
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.shortName, expected.shortName);
    QCOMPARE(actual.shortNameLC, expected.shortNameLC);
}

// Walks both trees in step. The parent is checked against the actual tree by pointer: each
// recursive call passes its own category down as the parent its children must point to, and a root
// passes nullptr. The parent links of the expected side are never looked at.
void compareCategory(const std::shared_ptr<GlossaryCategory> &actual, const GlossaryCategory &expected,
                     const std::shared_ptr<GlossaryCategory> &actualParent)
{
    QVERIFY(actual);
    QCOMPARE(actual->id, expected.id);
    QCOMPARE(actual->order, expected.order);
    QCOMPARE(actual->name, expected.name);
    QCOMPARE(actual->nameLC, expected.nameLC);
    QCOMPARE(actual->parent.lock(), actualParent);
    // The sizes have to match before the loop, because it indexes the actual vector with positions
    // from the expected one.
    QCOMPARE(actual->categories.size(), expected.categories.size());
    for (std::size_t i = 0; i < expected.categories.size(); ++i) {
        compareCategory(actual->categories[i], *expected.categories[i], actual);
        // The failed check returned from the nested call alone. Without this stop the loop would
        // carry on and pile up follow-on failures from one difference.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(actual->glossaries.size(), expected.glossaries.size());
    for (std::size_t i = 0; i < expected.glossaries.size(); ++i) {
        compareGlossary(*actual->glossaries[i], *expected.glossaries[i]);
        // Compares pointers, so a parent with equal fields but a different identity is still a
        // failure.
        QCOMPARE(actual->glossaries[i]->parent.lock(), actual);
        if (QTest::currentTestFailed())
            return;
    }
}

// Keeps the sequence of the list, so comparing the results checks the order of a lookup as well as
// its content.
QStringList shortNames(const std::vector<std::shared_ptr<const Glossary>> &glossaries)
{
    QStringList names;
    for (const auto &glossary : glossaries)
        names << glossary->shortName;
    return names;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test of its own: it fills the table for the slot of the same name, which then runs once
// per row.
class TestGlossary : public QObject
{
    Q_OBJECT

private slots:
    void treeRoundTrip();
    void recordsRoundTrip();
    void recordsHaveTheirStoredForm_data();
    void recordsHaveTheirStoredForm();
    void nullChildrenAreWrittenAsDefaultRecords();
    void readersTakeKeysInAnyOrderAndSkipUnknownOnes_data();
    void readersTakeKeysInAnyOrderAndSkipUnknownOnes();
    void missingKeyLeavesTheMemberAsItWas();

    void malformedBlobsThrow_data();
    void malformedBlobsThrow();
    void damagedBlobsFailCleanly();

    void linkingRefusesASecondParent_data();
    void linkingRefusesASecondParent();
    void categoryPairId();
    void glossariesByLetterFollowTheWalk();
    void containerFindsByIds();
    void containsWord_data();
    void containsWord();
    void idManagerHandsOutIdsPerKind();
    void idManagerSurvivesItsStoredForm();
};

// Checks the objects first and the bytes afterwards, because the object comparison names the field
// that differs. It also covers the parent links, which the reader has to rebuild since the stored
// maps have no entry for them.
void TestGlossary::treeRoundTrip()
{
    const std::shared_ptr<GlossaryTree> tree = makeTree();
    const QByteArray bytes = encode(*tree);

    GlossaryTree read;
    CborReader reader(bytes);
    reader >> read;

    QCOMPARE(read.glossariesCount, 4);
    QCOMPARE(read.categories.size(), tree->categories.size());
    for (std::size_t i = 0; i < tree->categories.size(); ++i) {
        // Roots belong to the tree and not to a category, so their parent must be empty.
        compareCategory(read.categories[i], *tree->categories[i], nullptr);
        if (QTest::currentTestFailed())
            return;
    }
    // Written again, the tree is byte for byte what was stored.
    QCOMPARE(encode(read), bytes);
}

void TestGlossary::recordsRoundTrip()
{
    Glossary glossary = *makeGlossary(305, 17, QStringLiteral("Śrīmad-Bhāgavatam"));
    Glossary readGlossary;
    CborReader glossaryReader(encode(glossary));
    glossaryReader >> readGlossary;
    compareGlossary(readGlossary, glossary);
    // The parent is not part of the stored record, so a glossary read on its own belongs to no
    // category.
    QVERIFY(readGlossary.parent.expired());

    GlossaryWord word;
    word.id = 77;
    // A null QString compares equal to an empty one, so the last form may come back as either.
    word.words = {QStringLiteral("ātmā"), QStringLiteral("Atma"), QString()};
    // Covers several ids, no ids at all, category id 0 and the lowest 32-bit value, which needs a
    // negative CBOR integer.
    word.categories = {{3, {10, 12}}, {4, {}}, {0, {std::numeric_limits<int>::min()}}};
    GlossaryWord readWord;
    CborReader wordReader(encode(word));
    wordReader >> readWord;
    QCOMPARE(readWord.id, word.id);
    QCOMPARE(readWord.words, word.words);
    QCOMPARE(readWord.categories.size(), word.categories.size());
    for (std::size_t i = 0; i < word.categories.size(); ++i) {
        QCOMPARE(readWord.categories[i].categoryId, word.categories[i].categoryId);
        QCOMPARE(readWord.categories[i].glossaryIds, word.categories[i].glossaryIds);
    }
}

// Pins the key numbers and their order, so a change that reads and writes consistently but no
// longer matches stored data fails here, where a round trip would still pass.
void TestGlossary::recordsHaveTheirStoredForm_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QCborValue>("expected");

    const auto glossary = makeGlossary(305, 4, QStringLiteral("Gītā"));
    QTest::newRow("Glossary") << encode(*glossary)
                              << QCborValue(QCborMap{{1, 305},
                                                     {2, QStringLiteral("Gītā (full)")},
                                                     {3, QStringLiteral("Gītā")},
                                                     {7, 4},
                                                     {8, normal(QStringLiteral("Gītā"))}});

    auto category = makeCategory(12, 3, QStringLiteral("Purāṇas"));
    // Links the children before encoding. The expected maps have no trace of the parent, only the
    // nesting under keys 4 and 5.
    category->addCategory(makeCategory(13, 5, QStringLiteral("Sub")));
    category->addGlossary(glossary);
    // A category without children still writes keys 4 and 5, each with an empty array.
    const QCborMap subMap{{1, 13}, {2, QStringLiteral("Sub")}, {4, QCborArray()}, {5, QCborArray()},
                          {7, 5}, {8, normal(QStringLiteral("Sub"))}};
    // The nested glossary is taken from encode() because the first row already pins its form. A
    // change to that form should therefore show up in the first row.
    const QCborMap categoryMap{{1, 12},
                               {2, QStringLiteral("Purāṇas")},
                               {4, QCborArray{subMap}},
                               {5, QCborArray{QCborValue::fromCbor(encode(*glossary))}},
                               {7, 3},
                               {8, normal(QStringLiteral("Purāṇas"))}};
    QTest::newRow("GlossaryCategory") << encode(*category) << QCborValue(categoryMap);

    GlossaryTree tree;
    tree.addCategory(category);
    tree.glossariesCount = 1;
    QTest::newRow("GlossaryTree") << encode(tree) << QCborValue(QCborMap{{4, QCborArray{categoryMap}}, {6, 1}});

    GlossaryWord word;
    word.id = 9;
    word.words = {QStringLiteral("dharma"), QStringLiteral("Dharma")};
    word.categories = {{12, {305, 306}}};
    QTest::newRow("GlossaryWord")
        << encode(word)
        << QCborValue(QCborMap{{1, 9},
                               {2, QCborArray{QStringLiteral("dharma"), QStringLiteral("Dharma")}},
                               {3, QCborArray{QCborMap{{1, 12}, {5, QCborArray{305, 306}}}}}});

    // Keys 1 to 3 hold the category, glossary and word ids, and keys 4 to 6 the matching counters.
    // Asking for "dharma" twice gives one pair and leaves the word counter at 1, while the
    // untouched glossary kind stores an empty map and 0.
    GlossariesIdMngr manager;
    manager.getCategoryId(QStringLiteral("vedic"));
    manager.getWordId(QStringLiteral("dharma"));
    manager.getWordId(QStringLiteral("dharma"));
    QTest::newRow("GlossariesIdMngr")
        << encode(manager)
        << QCborValue(QCborMap{{1, QCborMap{{QStringLiteral("vedic"), 1}}},
                               {2, QCborMap()},
                               {3, QCborMap{{QStringLiteral("dharma"), 1}}},
                               {4, 1},
                               {5, 0},
                               {6, 1}});
}

// Both comparisons are needed. A decoded 5 looks the same whether it was stored in one byte or in
// five, so only the byte comparison catches a longer encoding, while the value comparison gives a
// readable difference.
void TestGlossary::recordsHaveTheirStoredForm()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QCborValue, expected);
    // QCborValue keeps the order of the pairs, so this also checks that order.
    QCOMPARE(QCborValue::fromCbor(bytes), expected);
    // Definite lengths throughout: the canonical encoding of the same value is the stored one.
    QCOMPARE(bytes, expected.toCbor());
}

void TestGlossary::nullChildrenAreWrittenAsDefaultRecords()
{
    auto category = makeCategory(5, 1, QStringLiteral("With holes"));
    // Pushed straight into the vectors, because addCategory and addGlossary throw on a null
    // pointer.
    category->categories.push_back(nullptr);
    category->glossaries.push_back(nullptr);
    const QByteArray bytes = encode(*category);

    std::shared_ptr<GlossaryCategory> read;
    CborReader reader(bytes);
    reader >> read;
    // The copy keeps the category's own fields and swaps each hole for a default object, which is
    // what the reader should find in its place.
    GlossaryCategory expected = *category;
    expected.categories = {std::make_shared<GlossaryCategory>()};
    expected.glossaries = {std::make_shared<Glossary>()};
    compareCategory(read, expected, nullptr);
}

void TestGlossary::readersTakeKeysInAnyOrderAndSkipUnknownOnes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QCborValue>("input");
    QTest::addColumn<QCborValue>("expected");

    // A value nested several levels deep. A reader that skips an unknown key has to pass over all
    // of it to land on the next key.
    const QCborValue deepValue(QCborMap{{1, QCborArray{1, QCborMap{{QStringLiteral("x"), -5}}, QStringLiteral("y")}}});

    // The unknown key comes first, so keys 2 and 1 are read correctly only if the skip stops
    // exactly behind the nested value. The keys left out of the input appear in the output with
    // their defaults.
    QTest::newRow("glossary, key 9 with nested value")
        << QStringLiteral("Glossary") << QCborValue(QCborMap{{9, deepValue}, {2, QStringLiteral("n")}, {1, 5}})
        << QCborValue(defaultGlossaryMap(5, QStringLiteral("n")));
    QTest::newRow("glossary, key 0 and a negative key")
        << QStringLiteral("Glossary")
        << QCborValue(QCborMap{{0, QStringLiteral("zero")}, {-1, QCborArray{}}, {8, QStringLiteral("lc")}})
        << QCborValue(QCborMap{{1, 0}, {2, QString()}, {3, QString()}, {7, 0}, {8, QStringLiteral("lc")}});
    // The nested glossary has only an id and comes back as a full default record with id 4. Key 4
    // is absent from the input, yet the writer still puts out an empty array for it.
    QTest::newRow("category, reversed keys and key 9")
        << QStringLiteral("GlossaryCategory")
        << QCborValue(QCborMap{{8, QStringLiteral("lc")}, {9, 1}, {5, QCborArray{QCborMap{{1, 4}}}}, {1, 2}})
        << QCborValue(QCborMap{{1, 2}, {2, QString()}, {4, QCborArray()}, {5, QCborArray{defaultGlossaryMap(4)}},
                               {7, 0}, {8, QStringLiteral("lc")}});
    QTest::newRow("tree, unknown keys around the categories")
        << QStringLiteral("GlossaryTree")
        << QCborValue(QCborMap{{0, deepValue}, {6, 3}, {9, deepValue}, {4, QCborArray()}})
        << QCborValue(QCborMap{{4, QCborArray()}, {6, 3}});
    // Unknown keys are placed inside a nested record here, and the ids come before the category
    // id. The output shows the nested pairs back in the writer's order.
    QTest::newRow("word, unknown keys inside its categories")
        << QStringLiteral("GlossaryWord")
        << QCborValue(QCborMap{{3, QCborArray{QCborMap{{9, deepValue}, {5, QCborArray{7}}, {1, 2}}}}, {2, QCborArray()}})
        << QCborValue(QCborMap{{1, 0}, {2, QCborArray()}, {3, QCborArray{QCborMap{{1, 2}, {5, QCborArray{7}}}}}});
    // Cut to eight bits, 260 would become 4, the key of the category counter. The row expects that
    // counter to stay 0 and key 6 to be read between the two unknown keys.
    QTest::newRow("manager, keys beyond eight bits")
        << QStringLiteral("GlossariesIdMngr")
        << QCborValue(QCborMap{{1000, 1}, {6, 8}, {260, QCborMap{{QStringLiteral("k"), 1}}}})
        << QCborValue(QCborMap{{1, QCborMap()}, {2, QCborMap()}, {3, QCborMap()}, {4, 0}, {5, 0}, {6, 8}});
}

void TestGlossary::readersTakeKeysInAnyOrderAndSkipUnknownOnes()
{
    QFETCH(QString, kind);
    QFETCH(QCborValue, input);
    QFETCH(QCborValue, expected);
    QCOMPARE(QCborValue::fromCbor(reread(kind, input.toCbor())), expected);
}

// Reading does not reset the target: only the members whose keys are present change. Reusing an
// object for a second read therefore keeps old values where the new data has gaps.
void TestGlossary::missingKeyLeavesTheMemberAsItWas()
{
    Glossary glossary;
    glossary.order = 42;
    glossary.shortName = QStringLiteral("kept");
    CborReader reader(QCborValue(QCborMap{{1, 7}}).toCbor());
    reader >> glossary;
    QCOMPARE(glossary.id, 7);
    QCOMPARE(glossary.order, 42);
    QCOMPARE(glossary.shortName, QStringLiteral("kept"));
}

// Each row gives the record type, the bytes and the exact message. The message names the reader
// operation, so a row also pins which read noticed the damage.
void TestGlossary::malformedBlobsThrow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // The integer messages differ by width. The text-key rows thereby show that a glossary reads
    // its keys as 8-bit integers and the id manager as 32-bit ones.
    const QString notInteger32 = readerError("operator>>(qint32 &i)", "Is not integer!");
    const QString notInteger8 = readerError("operator>>(qint8 &i)", "Is not integer!");
    const QString notString = readerError("operator>>(QString &s)", "Is not string!");
    const QString notArray = readerError("enterArray", "Is not array!");
    const QString notMap = readerError("enterMap", "Is not map!");
    const QString tooMany = QStringLiteral("Invalid elements count");
    const auto cbor = [](const QCborMap &map) { return QCborValue(map).toCbor(); };

    // With no bytes at all the reader reports a missing map and not an end of file.
    QTest::newRow("empty blob") << QStringLiteral("GlossaryTree") << QByteArray() << notMap;
    QTest::newRow("tree as array") << QStringLiteral("GlossaryTree") << QByteArray::fromHex("80") << notMap;
    QTest::newRow("text key") << QStringLiteral("Glossary") << cbor(QCborMap{{QStringLiteral("id"), 1}})
                              << notInteger8;
    QTest::newRow("text key of the manager")
        << QStringLiteral("GlossariesIdMngr") << cbor(QCborMap{{QStringLiteral("1"), 1}}) << notInteger32;
    QTest::newRow("id as text") << QStringLiteral("Glossary") << cbor(QCborMap{{1, QStringLiteral("305")}})
                                << notInteger32;
    QTest::newRow("name as integer") << QStringLiteral("Glossary") << cbor(QCborMap{{2, 5}}) << notString;
    // A float is refused even though the field is a number; nothing is rounded.
    QTest::newRow("order as float") << QStringLiteral("GlossaryCategory") << cbor(QCborMap{{7, 1.5}})
                                    << notInteger32;
    QTest::newRow("sub-categories as map")
        << QStringLiteral("GlossaryCategory") << cbor(QCborMap{{4, QCborMap()}}) << notArray;
    QTest::newRow("root category as integer")
        << QStringLiteral("GlossaryTree") << cbor(QCborMap{{4, QCborArray{5}}}) << notMap;
    QTest::newRow("word form as integer")
        << QStringLiteral("GlossaryWord") << cbor(QCborMap{{2, QCborArray{QStringLiteral("a"), 1}}}) << notString;
    QTest::newRow("id map value as text")
        << QStringLiteral("GlossariesIdMngr") << cbor(QCborMap{{3, QCborMap{{QStringLiteral("w"), QStringLiteral("1")}}}})
        << notInteger32;
    QTest::newRow("id map key as integer")
        << QStringLiteral("GlossariesIdMngr") << cbor(QCborMap{{1, QCborMap{{1, 1}}}}) << notString;

    // Counts beyond 2 GiB of elements, with nothing behind them.
    QTest::newRow("root category count") << QStringLiteral("GlossaryTree") << QByteArray::fromHex("a1049a08000001")
                                         << tooMany;
    // The bytes are a map of one pair, key 5, then an array head with a four-byte count.
    // 0x08000001 is 134217729 elements, which at 16 bytes for a shared_ptr on a 64-bit platform is
    // just over 2 GiB. The count must be refused before any element is read, or the error would be
    // an end of file.
    QTest::newRow("glossary count") << QStringLiteral("GlossaryCategory") << QByteArray::fromHex("a1059a08000001")
                                    << tooMany;
    // 0x05555556 is 89478486, and at 24 bytes for a QString that makes 2147483664, 16 bytes over 2
    // GiB. One element fewer would fit.
    QTest::newRow("word form count") << QStringLiteral("GlossaryWord") << QByteArray::fromHex("a1029a05555556")
                                     << tooMany;
    // 0x20000001 elements of four bytes come to 2147483652 bytes, one int over 2 GiB.
    QTest::newRow("glossary id count") << QStringLiteral("WordCategory") << QByteArray::fromHex("a1059a20000001")
                                       << tooMany;
    QTest::newRow("id map pair count") << QStringLiteral("GlossariesIdMngr")
                                       << QByteArray::fromHex("a101ba20000001") << tooMany;
    // Counts within the limits but with the data missing.
    QTest::newRow("root category count, no data")
        << QStringLiteral("GlossaryTree") << QByteArray::fromHex("a1049a08000000")
        << readerError("enterArray", QCborError::EndOfFile);
    // One pair fewer than the refused count above. It passes the limit, so the error changes to
    // the end of the data, and the two rows fix both sides of the boundary.
    QTest::newRow("id map pair count, no data")
        << QStringLiteral("GlossariesIdMngr") << QByteArray::fromHex("a101ba20000000")
        << readerError("enterMap", QCborError::EndOfFile);

    // The head 6a announces ten bytes of text and only two follow.
    QTest::newRow("truncated name") << QStringLiteral("Glossary") << QByteArray::fromHex("a1026a4268")
                                    << readerError("readString", QCborError::EndOfFile);
    // Five pairs are announced and the data stops after the first key, so the failure comes from
    // stepping to its value.
    QTest::newRow("key without value") << QStringLiteral("Glossary") << QByteArray::fromHex("a501")
                                       << readerError("next", QCborError::EndOfFile);
    // The first pair, 1 with 12, is complete. The second is missing altogether, and the reader
    // must not settle for what it has.
    QTest::newRow("fewer pairs than announced")
        << QStringLiteral("WordCategory") << QByteArray::fromHex("a2010c")
        << readerError("next", QCborError::EndOfFile);
    // The key is two bytes long, c3 28. The first opens a two-byte UTF-8 sequence and the second
    // cannot continue it, so the length is right but the text is not.
    QTest::newRow("invalid utf-8 in a key of the manager")
        << QStringLiteral("GlossariesIdMngr") << QByteArray::fromHex("a101a162c32801")
        << readerError("readString", QCborError::InvalidUtf8String);

    // Each category level is a map inside an array; a hostile blob nests them without end.
    QByteArray deepTree = QByteArray::fromHex("a104");
    // Each turn adds an array of one element holding a map with key 4. Together with the outer map
    // this makes one map more than the limit, so the blob is too deep even if arrays were not
    // counted. The empty array added afterwards ends the innermost level.
    for (int level = 0; level < CborReader::m_maxContainerDepth; ++level)
        deepTree += QByteArray::fromHex("81a104");
    deepTree += QByteArray::fromHex("80");
    QTest::newRow("categories nested past the limit")
        << QStringLiteral("GlossaryTree") << deepTree << readerError("enterMap", QCborError::NestingTooDeep);
    // Key 9 is unknown to a glossary, so the 10002 one-element arrays around a 0 go to the skip
    // and not to the container calls. The message shows that skipping has a depth limit of its
    // own.
    QTest::newRow("unknown key nested past the skip limit")
        << QStringLiteral("Glossary") << QByteArray::fromHex("a109") + QByteArray(10002, '\x81') + QByteArray(1, '\0')
        << readerError("skip", QCborError::NestingTooDeep);
}

void TestGlossary::malformedBlobsThrow()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        reread(kind, bytes);
        QFAIL("read without an exception");
    } catch (const Exception &e) {
        // The whole text is compared, so an exception raised for another reason does not pass.
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

// Takes whole encoded records and breaks them in two ways: cutting them short at every length, and
// overwriting one byte at a time. The three record types bring nested containers, text-keyed maps
// and plain id lists into play.
void TestGlossary::damagedBlobsFailCleanly()
{
    GlossariesIdMngr manager;
    for (const char *key : {"a", "b", "c"}) {
        manager.getCategoryId(QLatin1String(key));
        manager.getWordId(QLatin1String(key));
    }
    GlossaryWord word;
    word.id = 3;
    word.words = {QStringLiteral("ātmā")};
    word.categories = {{1, {2, 3}}};
    const std::vector<std::pair<QString, QByteArray>> blobs{{QStringLiteral("GlossaryTree"), encode(*makeTree())},
                                                            {QStringLiteral("GlossariesIdMngr"), encode(manager)},
                                                            {QStringLiteral("GlossaryWord"), encode(word)}};
    for (const auto &[kind, blob] : blobs) {
        // Every cut ends inside a definite-length map: no prefix may pass as a whole record.
        for (qsizetype length = 0; length < blob.size(); ++length) {
            // Starts with the empty blob and stops one byte short of the full record, which would
            // read without an error.
            const QByteArray prefix = blob.left(length);
            bool thrown = false;
            try {
                reread(kind, prefix);
            } catch (const Exception &) {
                thrown = true;
            }
            // Names the record and the cut length, since one slot goes through many cuts and the
            // failure would otherwise not say which.
            QVERIFY2(thrown, qPrintable(QStringLiteral("%1 cut at %2 read as a whole record").arg(kind).arg(length)));
        }
        // A damaged byte anywhere either still reads or throws the reader's exception, never anything else.
        for (qsizetype position = 0; position < blob.size(); ++position) {
            // In CBOR these are the integer 0, the heads of an integer, a text, an array and a map
            // with an eight-byte value or length, and the break code. The long heads take the
            // bytes that follow as a length, which gives huge counts.
            for (const char damage : {'\x00', '\x1b', '\x7b', '\x9b', '\xbb', '\xff'}) {
                QByteArray damaged = blob;
                damaged[position] = damage;
                try {
                    // The result is dropped because both outcomes are fine: a changed letter may
                    // still give a valid record. Any other exception type, such as std::bad_alloc,
                    // gets past the handler below and out of the slot.
                    reread(kind, damaged);
                } catch (const Exception &) {
                }
            }
        }
    }
}

// The rows hold code that must throw. Each action builds its own objects and keeps the first
// parent alive in a local variable, because an expired parent would not count as one. The code in
// the message tells the refusing call: 0x77845414 for a category under a category, 0x77845415 for
// a glossary and 0x51845414 for a root.
void TestGlossary::linkingRefusesASecondParent_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("message");

    QTest::newRow("category to a second category") << Action([] {
        auto child = makeCategory(3, 0, QStringLiteral("child"));
        auto first = makeCategory(1, 0, QStringLiteral("first"));
        auto second = makeCategory(2, 0, QStringLiteral("second"));
        first->addCategory(child);
        second->addCategory(child);
    }) << QStringLiteral("ERROR 0x77845414");
    // Even the same parent is refused the second time, so a child cannot be listed twice in one
    // category.
    QTest::newRow("category to the same category twice") << Action([] {
        auto child = makeCategory(3, 0, QStringLiteral("child"));
        auto parent = makeCategory(1, 0, QStringLiteral("parent"));
        parent->addCategory(child);
        parent->addCategory(child);
    }) << QStringLiteral("ERROR 0x77845414");
    QTest::newRow("glossary to a second category") << Action([] {
        auto glossary = makeGlossary(7, 0, QStringLiteral("g"));
        auto first = makeCategory(1, 0, QStringLiteral("first"));
        auto second = makeCategory(2, 0, QStringLiteral("second"));
        first->addGlossary(glossary);
        second->addGlossary(glossary);
    }) << QStringLiteral("ERROR 0x77845415");
    // A root must have no parent category, so the tree makes its own check, with its own code.
    QTest::newRow("sub-category as a root") << Action([] {
        auto child = makeCategory(3, 0, QStringLiteral("child"));
        auto parent = makeCategory(1, 0, QStringLiteral("parent"));
        parent->addCategory(child);
        GlossaryTree tree;
        tree.addCategory(child);
    }) << QStringLiteral("ERROR 0x51845414");
    // A loop would keep every walk of the tree going for ever.
    QTest::newRow("category under itself") << Action([] {
        // This category has no parent yet, so the second-parent rule alone would let it through;
        // linking to itself has to be refused separately.
        auto category = makeCategory(1, 0, QStringLiteral("self"));
        category->addCategory(category);
    }) << QStringLiteral("ERROR 0x77845414");
    QTest::newRow("category under its own grandchild") << Action([] {
        auto top = makeCategory(1, 0, QStringLiteral("top"));
        auto middle = makeCategory(2, 0, QStringLiteral("middle"));
        auto bottom = makeCategory(3, 0, QStringLiteral("bottom"));
        top->addCategory(middle);
        middle->addCategory(bottom);
        // The top category still has no parent. The refusal has to come from its being an ancestor
        // of the bottom one, two levels up.
        bottom->addCategory(top);
    }) << QStringLiteral("ERROR 0x77845414");
    QTest::newRow("null category") << Action([] {
        makeCategory(1, 0, QStringLiteral("parent"))->addCategory(nullptr);
    }) << QStringLiteral("ERROR 0x77845414");
    QTest::newRow("null glossary") << Action([] {
        makeCategory(1, 0, QStringLiteral("parent"))->addGlossary(nullptr);
    }) << QStringLiteral("ERROR 0x77845415");
}

void TestGlossary::linkingRefusesASecondParent()
{
    QFETCH(Action, action);
    QFETCH(QString, message);
    try {
        action();
        QFAIL("linked without an exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

// The pair id is the id of the parent category, a space and the id of the glossary, so 305 under
// 12 gives "12 305". It can be had only while the glossary has a living parent.
void TestGlossary::categoryPairId()
{
    auto category = makeCategory(12, 0, QStringLiteral("c"));
    auto glossary = makeGlossary(305, 0, QStringLiteral("g"));
    QVERIFY_THROWS_EXCEPTION(Exception, glossary->getCategoryPairId());
    category->addGlossary(glossary);
    QCOMPARE(glossary->getCategoryPairId(), QByteArray("12 305"));

    // Zero and negative ids are written as they stand; neither is taken as a sign of a missing id.
    auto negative = makeCategory(-4, 0, QStringLiteral("n"));
    auto zero = makeGlossary(0, 0, QStringLiteral("z"));
    negative->addGlossary(zero);
    QCOMPARE(zero->getCategoryPairId(), QByteArray("-4 0"));

    // Once the category is gone the glossary belongs nowhere, and may be placed again.
    category.reset();
    // The glossary refers to its parent weakly and the local pointer was the only owner, so the
    // reset destroyed the category while the glossary lives on.
    try {
        glossary->getCategoryPairId();
        QFAIL("no exception for an expired category");
    } catch (const Exception &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("ERROR 0x74754335"));
    }
    // Linking looks at whether the old parent still exists, not at whether there ever was one.
    auto other = makeCategory(13, 0, QStringLiteral("other"));
    other->addGlossary(glossary);
    QCOMPARE(glossary->getCategoryPairId(), QByteArray("13 305"));
}

void TestGlossary::glossariesByLetterFollowTheWalk()
{
    const std::shared_ptr<GlossaryTree> tree = makeTree();
    // Groups by the first character of the normalised short name, in upper case, so "Ādi Purāṇa"
    // falls under A.
    const auto byLetters = tree->getGlossariesByLetters();
    QStringList keys;
    for (const auto &entry : byLetters)
        keys << QString(entry.first);
    // ‘—’ normalises to nothing and is left out; the map is ordered by code unit.
    QCOMPARE(keys, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QString(QChar(0x0421))}));
    // A category's own glossaries come before those of its sub-categories.
    QCOMPARE(byLetters.at(QChar(u'B')).size(), std::size_t(2));
    // Both entries are glossary 10. The order values 2 and 6 tell the one directly under category
    // 1 from the one two levels further down.
    QCOMPARE(byLetters.at(QChar(u'B')).front()->order, 2);
    QCOMPARE(byLetters.at(QChar(u'B')).back()->order, 6);

    // The letter may be given in either case, and both return the same list in the same order as
    // the map.
    QCOMPARE(shortNames(tree->getGlossariesByLetter(QChar(u'b'))), shortNames(byLetters.at(QChar(u'B'))));
    QCOMPARE(shortNames(tree->getGlossariesByLetter(QChar(u'B'))), shortNames(byLetters.at(QChar(u'B'))));
    QCOMPARE(shortNames(tree->getGlossariesByLetter(QChar(u'A'))), QStringList{QStringLiteral("Ādi Purāṇa")});
    QVERIFY(tree->getGlossariesByLetter(QChar(u'z')).empty());

    // A second tree shows the walk across roots: the last root comes first. The order fields are
    // all 0, so they cannot explain the sequence. The inner category is linked before its parent's
    // glossaries, yet Alpha 4 still follows Alpha 2 and 3.
    GlossaryTree order;
    auto first = makeCategory(1, 0, QStringLiteral("first"));
    auto second = makeCategory(2, 0, QStringLiteral("second"));
    auto inner = makeCategory(3, 0, QStringLiteral("inner"));
    first->addGlossary(makeGlossary(1, 0, QStringLiteral("Alpha 1")));
    second->addCategory(inner);
    second->addGlossary(makeGlossary(2, 0, QStringLiteral("Alpha 2")));
    second->addGlossary(makeGlossary(3, 0, QStringLiteral("Alpha 3")));
    inner->addGlossary(makeGlossary(4, 0, QStringLiteral("Alpha 4")));
    order.addCategory(first);
    order.addCategory(second);
    QCOMPARE(shortNames(order.getGlossariesByLetter(QChar(u'a'))),
             (QStringList{QStringLiteral("Alpha 2"), QStringLiteral("Alpha 3"), QStringLiteral("Alpha 4"),
                          QStringLiteral("Alpha 1")}));
}

void TestGlossary::containerFindsByIds()
{
    const std::shared_ptr<GlossaryTree> tree = makeTree();
    // A second category with id 2 comes later in the walk than the first one (depth first, last root
    // first) and does not replace it.
    auto duplicate = makeCategory(2, 0, QStringLiteral("Duplicate"));
    duplicate->addGlossary(makeGlossary(11, 0, QStringLiteral("Duplicate 11")));
    duplicate->addGlossary(makeGlossary(40, 0, QStringLiteral("Only here")));
    // Put at the front by hand, because the walk starts at the last root and so reaches this one
    // after the real category 2.
    tree->categories.insert(tree->categories.begin(), duplicate);
    const GlossaryContainer container(tree);

    QCOMPARE(container.getGlossaryCategory(4)->name, QStringLiteral("Словари"));
    QCOMPARE(container.getGlossaryCategory(2)->name, QStringLiteral("Purāṇas"));
    // Both categories with id 2 hold a glossary 11, and the pair lookup returns the one met first
    // in the walk.
    QCOMPARE(container.getGlossary(2, 11)->shortName, QStringLiteral("Ādi Purāṇa"));
    // Glossary 40 stands only in the later duplicate. Pairs are therefore found on their own, not
    // through the category that the lookup for id 2 returns.
    QCOMPARE(container.getGlossary(2, 40)->shortName, QStringLiteral("Only here"));
    QVERIFY(!container.getGlossaryCategory(99));

    // The category id picks between the two objects for glossary 10, which the order values tell
    // apart.
    QCOMPARE(container.getGlossary(1, 10)->order, 2);
    QCOMPARE(container.getGlossary(3, 10)->order, 6);
    QVERIFY(!container.getGlossary(4, 10)); // glossary 10 is not under category 4
    QVERIFY(!container.getGlossary(99, 10));
    QCOMPARE(container.getGlossaries(10).size(), std::size_t(2));
    // The lookup by glossary id alone returns both objects for 11, although the pair lookup
    // answers with just one of them.
    QCOMPARE(container.getGlossaries(11).size(), std::size_t(2));
    QVERIFY(container.getGlossaries(99).empty());

    // A category holding only sub-categories has no entry of its own.
    auto parent = makeCategory(20, 0, QStringLiteral("Parent only"));
    auto child = makeCategory(21, 0, QStringLiteral("Child"));
    parent->addCategory(child);
    child->addGlossary(makeGlossary(50, 0, QStringLiteral("Leaf")));
    auto small = std::make_shared<GlossaryTree>();
    small->addCategory(parent);
    const GlossaryContainer smallContainer(small);
    QVERIFY(!smallContainer.getGlossaryCategory(20));
    // Compares the pointers, so the container must hand out the tree's own object and not a copy.
    QCOMPARE(smallContainer.getGlossaryCategory(21), std::shared_ptr<const GlossaryCategory>(child));
}

// A text matches when its normalised form equals the normalised form of a whole word. The rows
// "atm" and "atman" guard against a match on a mere part, in either direction.
void TestGlossary::containsWord_data()
{
    QTest::addColumn<QStringList>("forms");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("contained");
    const QStringList forms{QStringLiteral("Dharma"), QStringLiteral("Atma")};
    QTest::newRow("case ignored") << forms << QStringLiteral("DHARMA") << true;
    QTest::newRow("diacritics ignored") << forms << QStringLiteral("ātmā") << true;
    QTest::newRow("punctuation ignored") << forms << QStringLiteral("  atma!") << true;
    QTest::newRow("prefix only") << forms << QStringLiteral("atm") << false;
    QTest::newRow("longer") << forms << QStringLiteral("atman") << false;
    QTest::newRow("no forms") << QStringList() << QStringLiteral("dharma") << false;
}

void TestGlossary::containsWord()
{
    QFETCH(QStringList, forms);
    QFETCH(QString, text);
    QFETCH(bool, contained);
    GlossaryWord word;
    word.words.assign(forms.cbegin(), forms.cend());
    QCOMPARE(word.containsWord(text), contained);
}

// Ids start at 1 and rise by one for each new key; a known key returns its old id. The repeated
// "a" uses up no number, so "d" gets 4.
void TestGlossary::idManagerHandsOutIdsPerKind()
{
    GlossariesIdMngr manager;
    QCOMPARE(manager.getCategoryId(QStringLiteral("a")), 1);
    QCOMPARE(manager.getCategoryId(QStringLiteral("b")), 2);
    QCOMPARE(manager.getCategoryId(QStringLiteral("c")), 3);
    QCOMPARE(manager.getCategoryId(QStringLiteral("a")), 1);
    QCOMPARE(manager.getCategoryId(QStringLiteral("d")), 4);
    // Each kind counts on its own.
    QCOMPARE(manager.getGlossaryId(QStringLiteral("a")), 1);
    QCOMPARE(manager.getWordId(QStringLiteral("x")), 1);

    // The const reference selects the const overloads, which throw for an unknown key where the
    // others would hand out a new id.
    const GlossariesIdMngr &lookup = manager;
    QCOMPARE(lookup.getCategoryId(QStringLiteral("c")), 3);
    QCOMPARE(lookup.getWordId(QStringLiteral("x")), 1);
    // Returns an empty text when nothing was thrown, so a missing exception shows up as a failed
    // comparison.
    const auto message = [](const Action &action) {
        try {
            action();
        } catch (const Exception &e) {
            return QByteArray(e.what());
        }
        return QByteArray();
    };
    QCOMPARE(message([&] { lookup.getCategoryId(QStringLiteral("zz")); }), QByteArray("Glossary id not found!"));
    QCOMPARE(message([&] { lookup.getGlossaryId(QStringLiteral("b")); }), QByteArray("Glossary id not found!"));
    QCOMPARE(message([&] { lookup.getWordId(QStringLiteral("a")); }), QByteArray("Word id not found!"));
    // Looking up hands nothing out.
    QCOMPARE(manager.getGlossaryId(QStringLiteral("b")), 2);
}

void TestGlossary::idManagerSurvivesItsStoredForm()
{
    GlossariesIdMngr manager;
    for (int i = 0; i < 50; ++i) {
        manager.getCategoryId(QStringLiteral("category %1").arg(i));
        manager.getWordId(QStringLiteral("слово %1").arg(i));
    }
    // One glossary against fifty categories and fifty words, so counters that were swapped or
    // shared in storage would give wrong ids below.
    manager.getGlossaryId(QStringLiteral("only"));

    GlossariesIdMngr read;
    CborReader reader(encode(manager));
    reader >> read;
    // Looks up through the const overloads, so a key lost in storage throws and is not quietly
    // given a fresh id.
    const GlossariesIdMngr &lookup = read;
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(lookup.getCategoryId(QStringLiteral("category %1").arg(i)), i + 1);
        QCOMPARE(lookup.getWordId(QStringLiteral("слово %1").arg(i)), i + 1);
    }
    // The counters come back too: new keys continue after the stored ones.
    QCOMPARE(read.getCategoryId(QStringLiteral("new")), 51);
    QCOMPARE(read.getGlossaryId(QStringLiteral("new")), 2);
    QCOMPARE(read.getWordId(QStringLiteral("new")), 51);

    // A stored counter at the top of the range must not wrap into ids already taken.
    GlossariesIdMngr full;
    // Written by hand because the state cannot be reached by counting: one stored word with id 5
    // and a word counter at the highest int.
    CborReader fullReader(QCborValue(QCborMap{{3, QCborMap{{QStringLiteral("w"), 5}}},
                                               {6, std::numeric_limits<int>::max()}})
                              .toCbor());
    fullReader >> full;
    // A known word is still answered, because that needs no new number.
    QCOMPARE(full.getWordId(QStringLiteral("w")), 5);
    // A new word would need the highest int plus one, so the manager must throw.
    QVERIFY_THROWS_EXCEPTION(Exception, full.getWordId(QStringLiteral("another")));
}

KESTROVA_TEST_MAIN(TestGlossary)
#include "tst_glossary.moc"
