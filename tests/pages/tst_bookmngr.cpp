/*
 * Qt Test suite for a cursor that walks the sections of a book, for the check whether a library
 * holds a book, and for two helpers that turn section codes into positions. A template database is
 * filled once, and init() opens a fresh copy before each test function and data row, so a test may
 * delete rows or drop a table without disturbing the next. The tests open a cursor, move it, and
 * compare positions, codes and texts, with errorOf() turning exceptions into comparable strings.
 * Positions count from 0, while section codes and order numbers count from 1. Many tests also
 * change the database under an open object, to tell what it remembers from what it asks again.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "core/BookEntity.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"

#include "LibraryFixture.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>

using KC = KestrovaConstants;
using namespace LibraryFixture;

using CursorCall = std::function<void(BookMngr &)>;
// Needed for CursorCall to serve as a test data column, in closedCursorRefusesEveryStep_data().
// The macro has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(CursorCall)

namespace {

// A Russian book of five sections, "<id>-1" to "<id>-5", each with its text.
constexpr int g_fiveSections = 200;
// Order matters: the section at position p must carry g_fiveTexts[p], so position 3 reads
// "Четыре".
const QStringList g_fiveTexts{QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три"),
                              QStringLiteral("Четыре"), QStringLiteral("Пять")};
// A Russian book without sections.
constexpr int g_noSections = 201;
// A Russian book stored under id 0, which no caller may ask about.
constexpr int g_bookZero = 0;

// The tests compare these four messages whole, so rewording one in the cursor means rewording it
// here. The first is for a cursor with no open book, the second for a book that the library does
// not hold or no longer holds.
const QString g_notOpen = QStringLiteral("Книга не открыта!");
const QString g_notInLibrary = QStringLiteral("Книга недоступна в текущей библиотеке.");
const QString g_endOfBook = QStringLiteral("End of book!");
const QString g_noSuchSection = QStringLiteral("Раздел книги не найдена");

QString code(int position)
{
    // Shifts from the zero-based position to the one-based number in the code: code(2) gives
    // "200-3".
    return QStringLiteral("%1-%2").arg(g_fiveSections).arg(position + 1);
}

// The text of the call's exception, empty when it returned.
QString errorOf(const std::function<void()> &call)
{
    // Catches std::exception and what derives from it; anything else thrown goes on to the test
    // framework. An exception with an empty message would look like a normal return.
    try {
        call();
    } catch (const std::exception &e) {
        // Decoded as UTF-8 because the expected messages contain Cyrillic.
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Reads the first entity alone. A null part or one without entities gives an empty string, so a
// missing text shows up as a failed comparison instead of a crash.
QString paragraphOf(const std::shared_ptr<const BookPart> &part)
{
    return part && !part->entities.empty() ? part->entities.front()->joinParagraphs() : QString();
}

// Every statement gets one row holding 1: an open connection that would vouch for any book if its driver
// were not checked.
class OneRowResult : public QSqlResult
{
public:
    explicit OneRowResult(const QSqlDriver *driver)
        : QSqlResult(driver)
    {
    }

protected:
    // The column number is ignored, so whichever column a query reads holds 1.
    QVariant data(int) override { return 1; }
    bool isNull(int) override { return false; }
    bool reset(const QString &) override
    {
        // QSqlQuery::next() gives up at once unless the result is both active and a select, so
        // both flags are set whatever the statement says.
        setActive(true);
        setSelect(true);
        // From this place the first next() calls fetchFirst(), which lands on row 0.
        setAt(QSql::BeforeFirstRow);
        return true;
    }
    bool fetch(int row) override
    {
        // After row 0 the default fetchNext() asks for row 1 and is refused here, which ends a
        // loop over next().
        if (row != 0)
            return false;
        setAt(0);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(0); }
    int size() override { return 1; }
    int numRowsAffected() override { return 0; }
    QSqlRecord record() const override
    {
        QSqlRecord row;
        row.append(QSqlField(QStringLiteral("one"), QMetaType::fromType<int>()));
        return row;
    }
};

class OneRowDriver : public QSqlDriver
{
public:
    // With no features claimed, QSqlResult emulates prepared statements: it writes the bound
    // values into the text and passes it to reset(). Statements with bound values therefore get
    // the row as well.
    bool hasFeature(DriverFeature) const override { return false; }
    bool open(const QString &, const QString &, const QString &, const QString &, int, const QString &) override
    {
        // QSqlQuery refuses to run on a driver that is not marked open, so without this flag the
        // one row would be out of reach.
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    // Allocated with new because the QSqlQuery built on this driver takes ownership of the result.
    QSqlResult *createResult() const override { return new OneRowResult(this); }
};

// Counts the times the index is asked.
class CountingIndex : public BookMngrGetSectionIndex
{
public:
    // The fixed 7 differs from the positions 4 and 0 that createItemTakesTheOrderNumberFirst()
    // expects from order numbers, so the source of a position is plain from its value.
    quint64 getIndex(const QString &) const override
    {
        ++asked;
        return 7;
    }
    // Mutable because getIndex() is const and still has to count.
    mutable int asked = 0;
};

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data supplies the rows for the slot
// of the same name without the suffix, and initTestCase(), init() and cleanup() are called around
// the tests.
class TestBookMngr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void walksBothWaysFromEverySection_data();
    void walksBothWaysFromEverySection();
    void getItemDoesNotMoveTheCursor();
    void seekToUnknownCodeLeavesTheCursor_data();
    void seekToUnknownCodeLeavesTheCursor();
    void bookWithoutSections();
    void sectionTextsAreReadOncePerOpening();
    void deletedBookRefusesEveryStep_data();
    void deletedBookRefusesEveryStep();
    void closedCursorRefusesEveryStep_data();
    void closedCursorRefusesEveryStep();
    void failedOpeningLeavesTheCursorClosed_data();
    void failedOpeningLeavesTheCursorClosed();
    void cursorWithoutConnection();
    void isBookInLibraryAnswers_data();
    void isBookInLibraryAnswers();
    void createItemTakesTheOrderNumberFirst_data();
    void createItemTakesTheOrderNumberFirst();
    void sectionsIndexesFromCodes_data();
    void sectionsIndexesFromCodes();
    void sectionsIndexesFromTheLibrary();
    void sectionIndexAsksTheLibraryEveryTime();

private:
    QTemporaryDir m_dir;
    QString m_template;
    // Declared before m_db so that, if the object is destroyed with both set, the connection goes
    // first and the directory holding its file after it.
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestBookMngr::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    // Adds the three books this suite defines itself. Tests also rely on g_sanskritBook and
    // g_bhagavatamBook, which are not added here.
    createFile(m_template, [](KestrovaDB &db) {
        addBook(db, g_fiveSections, KC::Russian, g_fiveTexts);
        addBook(db, g_noSections, KC::Russian, {});
        addBook(db, g_bookZero, KC::Russian, {QStringLiteral("Ноль")});
    });
}

void TestBookMngr::init()
{
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
}

void TestBookMngr::cleanup()
{
    // The order matters: the connection is released before its directory is removed, since some
    // platforms do not delete a file that is still open.
    m_db.reset();
    m_copyDir.reset();
}

void TestBookMngr::walksBothWaysFromEverySection_data()
{
    QTest::addColumn<QString>("start"); // "opened", "reset" or the code to seek
    QTest::addColumn<QList<int>>("forward");
    QTest::addColumn<QList<int>>("backward");

    // After positioning, the first getNext() gives the chosen section itself and the first
    // getPrevious() the one before it. So "seek 2" expects 2, 3, 4 forward and 1, 0 backward, and
    // a start at 0 leaves nothing to walk back to.
    QTest::newRow("just opened") << "opened" << QList<int>{0, 1, 2, 3, 4} << QList<int>{};
    QTest::newRow("reset") << "reset" << QList<int>{0, 1, 2, 3, 4} << QList<int>{};
    QTest::newRow("seek 0") << code(0) << QList<int>{0, 1, 2, 3, 4} << QList<int>{};
    QTest::newRow("seek 1") << code(1) << QList<int>{1, 2, 3, 4} << QList<int>{0};
    QTest::newRow("seek 2") << code(2) << QList<int>{2, 3, 4} << QList<int>{1, 0};
    QTest::newRow("seek 3") << code(3) << QList<int>{3, 4} << QList<int>{2, 1, 0};
    QTest::newRow("seek 4") << code(4) << QList<int>{4} << QList<int>{3, 2, 1, 0};
}

void TestBookMngr::walksBothWaysFromEverySection()
{
    QFETCH(QString, start);
    QFETCH(QList<int>, forward);
    QFETCH(QList<int>, backward);

    BookMngr cursor(m_db);
    cursor.openBook(KC::Russian, g_fiveSections);
    QCOMPARE(cursor.bookId(), g_fiveSections);
    QCOMPARE(cursor.language(), KC::Russian);
    if (start != QLatin1String("opened")) {
        // The whole book handed out first: positioning must forget what was shown before.
        for (int position = 0; position < 5; ++position)
            QCOMPARE(cursor.getNext()->sectionIndex, quint64(position));
        if (start == QLatin1String("reset"))
            cursor.resetPosition();
        else
            cursor.seekSection(start);
    }

    // Both directions in turn, one step past each end of the book.
    QList<int> gotForward;
    QList<int> gotBackward;
    // Takes one step and records the position it gave. A failed QCOMPARE in here returns from the
    // lambda, not from the test: the failure is recorded, but the loop below goes on.
    const auto step = [&](bool next, QList<int> &got) {
        const quint64 first = cursor.firstPosition();
        const quint64 last = cursor.lastPosition();
        std::shared_ptr<const BookMngr::Item> item;
        const QString error = errorOf([&] { item = next ? cursor.getNext() : cursor.getPrevious(); });
        // The item stays null when the call threw. That has to be the end of the book, and the
        // refused step must leave both bounds as they were.
        if (!item) {
            QCOMPARE(error, g_endOfBook);
            QCOMPARE(cursor.firstPosition(), first);
            QCOMPARE(cursor.lastPosition(), last);
            return;
        }
        const int position = int(item->sectionIndex);
        got << position;
        QCOMPARE(item->section->code, code(position));
        // The section's own order number runs one ahead of its position: position 0 has index 1.
        QCOMPARE(item->section->index, position + 1);
        QCOMPARE(paragraphOf(item->part), QStringLiteral("<p>%1</p>").arg(g_fiveTexts[position]));
    };
    // Six rounds cover the longest walk, five sections, plus a step past the end. For "seek 2"
    // round 0 gives 2 and 1, round 1 gives 3 and 0, round 2 gives 4 and the first refusal
    // backward; rounds 3 to 5 are refused both ways.
    for (int round = 0; round < 6; ++round) {
        step(true, gotForward);
        step(false, gotBackward);
    }
    QCOMPARE(gotForward, forward);
    QCOMPARE(gotBackward, backward);
    // The bounds now span all that was handed out. The lower one is the last section reached
    // backward or, with no step back possible, the starting section; for the rows above both come
    // to 0.
    QCOMPARE(cursor.lastPosition(), quint64(4));
    QCOMPARE(cursor.firstPosition(), quint64(backward.isEmpty() ? forward.front() : backward.back()));
}

void TestBookMngr::getItemDoesNotMoveTheCursor()
{
    BookMngr cursor(m_db);
    cursor.openBook(KC::Russian, g_fiveSections);
    QCOMPARE(cursor.getNext()->sectionIndex, quint64(0));

    // Reads ahead to position 3 while the cursor stands at 0. The bounds must stay 0 and 0
    // afterwards, and the next step must give 1, not 4.
    const auto item = cursor.getItem(3);
    QCOMPARE(item->sectionIndex, quint64(3));
    QCOMPARE(item->section->code, code(3));
    QCOMPARE(paragraphOf(item->part), QStringLiteral("<p>Четыре</p>"));
    // Five sections make 0 to 4 the valid range. Past it getItem() throws std::out_of_range,
    // unlike the walking calls, which report the end of the book.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, cursor.getItem(5));
    QCOMPARE(cursor.firstPosition(), quint64(0));
    QCOMPARE(cursor.lastPosition(), quint64(0));
    QCOMPARE(cursor.getNext()->sectionIndex, quint64(1));
}

void TestBookMngr::seekToUnknownCodeLeavesTheCursor_data()
{
    QTest::addColumn<QString>("code");
    // One past the last code of the book, which ends at "200-5".
    QTest::newRow("unknown") << "200-6";
    QTest::newRow("section of another book") << "1.1";
    QTest::newRow("empty") << "";
}

void TestBookMngr::seekToUnknownCodeLeavesTheCursor()
{
    QFETCH(QString, code);
    BookMngr cursor(m_db);
    cursor.openBook(KC::Russian, g_fiveSections);
    // The leading :: is needed because QFETCH declared a local variable named code, which hides
    // the helper function.
    cursor.seekSection(::code(2));
    QCOMPARE(cursor.getNext()->sectionIndex, quint64(2));

    // An unknown code is answered in three ways: findSection() returns NoPosition, getSection()
    // returns null, and seekSection() throws.
    QCOMPARE(cursor.findSection(code), BookMngr::NoPosition);
    QVERIFY(!cursor.getSection(code));
    QCOMPARE(errorOf([&] { cursor.seekSection(code); }), g_noSuchSection);
    // Section 2 was the last one shown, so its neighbours 3 and 1 must follow. A failed seek that
    // had reset the cursor would give 0 here.
    QCOMPARE(cursor.getNext()->sectionIndex, quint64(3));
    QCOMPARE(cursor.getPrevious()->sectionIndex, quint64(1));
}

void TestBookMngr::bookWithoutSections()
{
    BookMngr cursor(m_db);
    // A book with no sections still opens and reports its id. Walking then ends at once in both
    // directions, while getItem(0) is already out of range.
    cursor.openBook(KC::Russian, g_noSections);
    QCOMPARE(cursor.bookId(), g_noSections);
    QVERIFY(cursor.sections().empty());
    QCOMPARE(errorOf([&] { cursor.getNext(); }), g_endOfBook);
    QCOMPARE(errorOf([&] { cursor.getPrevious(); }), g_endOfBook);
    QCOMPARE(errorOf([&] { cursor.seekSection(QStringLiteral("201-1")); }), g_noSuchSection);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, cursor.getItem(0));
}

void TestBookMngr::sectionTextsAreReadOncePerOpening()
{
    // Section 3 has no text; the texts change behind the open cursor's back.
    m_db->exec(QStringLiteral("DELETE FROM BookParts2 WHERE sectionCode='200-3'"));
    // Set up before the first read of section 200-3, so that the message from that read is
    // counted.
    kestrova::test::MessageLog log;
    const QString missingRead = QStringLiteral("Book part not found by code: 200-3");

    BookMngr cursor(m_db);
    cursor.openBook(KC::Russian, g_fiveSections);
    // Fills the cache with one absent text, at position 2, and one present text, at position 1,
    // before the database is changed.
    const auto missing = cursor.getItem(2);
    QCOMPARE(missing->section->code, code(2));
    QVERIFY(!missing->part);
    const auto kept = cursor.getItem(1)->part;
    QVERIFY(kept);

    // Turns both facts around in the database: 200-3 receives a copy of the first section's text,
    // and 200-2 loses its own. The open cursor must go on giving its earlier answers.
    m_db->exec(QStringLiteral("INSERT INTO BookParts2(sectionCode, title, data) "
                              "SELECT '200-3', title, data FROM BookParts2 WHERE sectionCode='200-1'"));
    m_db->exec(QStringLiteral("DELETE FROM BookParts2 WHERE sectionCode='200-2'"));
    for (int position = 0; position < 5; ++position) {
        const auto item = cursor.getNext();
        if (position == 2)
            QVERIFY(!item->part);
        // Compares the shared pointers, so it must be the very same object and not a second read
        // with equal text.
        if (position == 1)
            QCOMPARE(item->part, kept);
    }
    cursor.seekSection(code(3));
    QVERIFY(!cursor.getPrevious()->part);
    QVERIFY(!cursor.getItem(2)->part);
    // Position 2 was asked for four times: by getItem() twice, getNext() and getPrevious(). A
    // single message shows that the absence of a text is remembered too.
    QCOMPARE(log.count(QtDebugMsg, missingRead), 1);

    // The cache lives as long as the opening.
    cursor.openBook(KC::Russian, g_fiveSections);
    // Opening again reads afresh: position 2 now has the copied "Один", and position 1 has no
    // text.
    QCOMPARE(paragraphOf(cursor.getItem(2)->part), QStringLiteral("<p>Один</p>"));
    QVERIFY(!cursor.getItem(1)->part);
}

void TestBookMngr::deletedBookRefusesEveryStep_data()
{
    QTest::addColumn<QString>("deletion");
    // Either deletion must be enough by itself: the row for the book in one language, or the row
    // for the book as a whole.
    QTest::newRow("edition of the language") << "DELETE FROM BookInfo2 WHERE id=200";
    QTest::newRow("book") << "DELETE FROM BookBase WHERE id=200";
}

void TestBookMngr::deletedBookRefusesEveryStep()
{
    QFETCH(QString, deletion);
    BookMngr cursor(m_db);
    cursor.openBook(KC::Russian, g_fiveSections);
    cursor.seekSection(code(2));
    QCOMPARE(cursor.getNext()->sectionIndex, quint64(2));

    m_db->exec(deletion);
    // The calls that have to check the library again. Seeking to position 4 and resetting are
    // among them, so the position checks at the end would notice a refused call that had moved the
    // cursor.
    const QList<std::pair<const char *, CursorCall>> steps{
        {"getNext", [](BookMngr &c) { c.getNext(); }},
        {"getPrevious", [](BookMngr &c) { c.getPrevious(); }},
        {"getItem", [](BookMngr &c) { c.getItem(0); }},
        {"seekSection", [](BookMngr &c) { c.seekSection(code(4)); }},
        {"resetPosition", [](BookMngr &c) { c.resetPosition(); }},
        {"ensureOpen", [](BookMngr &c) { c.ensureOpen(); }},
    };
    for (const auto &[name, call] : steps) {
        // The init-capture gives the lambda a plain reference, because C++17 does not let a lambda
        // capture a structured binding directly.
        const QString error = errorOf([&, &call = call] { call(cursor); });
        // The steps share one test row, so the message names the call that gave the wrong error.
        if (error != g_notInLibrary)
            QFAIL(qPrintable(QStringLiteral("%1 gave \"%2\"").arg(QLatin1String(name), error)));
    }
    // Still open, answering from memory, where it was.
    QCOMPARE(cursor.bookId(), g_fiveSections);
    // Lookups by code still work after the deletion, and both bounds stay at 2, where the single
    // getNext() left them.
    QCOMPARE(cursor.findSection(code(3)), quint64(3));
    QCOMPARE(cursor.getSection(code(3))->code, code(3));
    QCOMPARE(cursor.firstPosition(), quint64(2));
    QCOMPARE(cursor.lastPosition(), quint64(2));
}

void TestBookMngr::closedCursorRefusesEveryStep_data()
{
    QTest::addColumn<bool>("openedBefore");
    QTest::addColumn<CursorCall>("step");
    const QList<std::pair<const char *, CursorCall>> steps{
        {"getNext", [](BookMngr &c) { c.getNext(); }},
        {"getPrevious", [](BookMngr &c) { c.getPrevious(); }},
        {"getItem", [](BookMngr &c) { c.getItem(0); }},
        {"seekSection", [](BookMngr &c) { c.seekSection(code(0)); }},
        {"resetPosition", [](BookMngr &c) { c.resetPosition(); }},
        {"ensureOpen", [](BookMngr &c) { c.ensureOpen(); }},
    };
    // Gives twelve rows: six calls, on a cursor that was never opened and on one that was closed.
    for (bool openedBefore : {false, true}) {
        for (const auto &[name, call] : steps)
            QTest::addRow("%s, %s", openedBefore ? "closed" : "never opened", name) << openedBefore << call;
    }
}

void TestBookMngr::closedCursorRefusesEveryStep()
{
    QFETCH(bool, openedBefore);
    QFETCH(CursorCall, step);
    BookMngr cursor(m_db);
    // Moves to position 3 before closing, so that a close() which left the old book or position
    // behind would fail the checks below.
    if (openedBefore) {
        cursor.openBook(KC::Russian, g_fiveSections);
        cursor.seekSection(code(3));
        cursor.getNext();
        cursor.close();
    }
    QCOMPARE(errorOf([&] { step(cursor); }), g_notOpen);
    QCOMPARE(cursor.bookId(), 0);
    QCOMPARE(cursor.language(), KC::InvalidLanguage);
    QCOMPARE(cursor.findSection(code(0)), BookMngr::NoPosition);
    QVERIFY(!cursor.getSection(code(0)));
    QVERIFY(cursor.sections().empty());
    // The bounds of a closed cursor: 0 for the first position and NoPosition for the last, as
    // nothing has been shown.
    QCOMPARE(cursor.firstPosition(), quint64(0));
    QCOMPARE(cursor.lastPosition(), BookMngr::NoPosition);
}

void TestBookMngr::failedOpeningLeavesTheCursorClosed_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("error");
    // The two rows fail at different lookups: here the book itself is not found, in the next row
    // the book exists but has no Russian edition. The second text also ties the test to
    // g_sanskritBook being 102 and Russian being 2.
    QTest::newRow("no such book") << 999 << KC::Russian << "Book base not found";
    QTest::newRow("no edition in the language") << g_sanskritBook << KC::Russian
                                                << "Book info not found (bookId=102 language=2)";
}

void TestBookMngr::failedOpeningLeavesTheCursorClosed()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, error);
    BookMngr cursor(m_db);
    // Starts from a cursor that is open and has moved, so the failed opening must also drop the
    // earlier book instead of going back to it.
    cursor.openBook(KC::Russian, g_fiveSections);
    cursor.getNext();
    try {
        cursor.openBook(language, bookId);
        QFAIL("opened");
    } catch (const DBNotFound &e) {
        // Compares the beginning alone, so the message may carry further detail; on failure the
        // whole text is printed.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
    }
    QCOMPARE(cursor.bookId(), 0);
    QVERIFY(!cursor.bookBase());
    QVERIFY(!cursor.bookInfo());
    QCOMPARE(cursor.findSection(code(0)), BookMngr::NoPosition);
    QCOMPARE(errorOf([&] { cursor.getNext(); }), g_notOpen);
}

void TestBookMngr::cursorWithoutConnection()
{
    // A null connection is accepted by the constructor and refused by openBook(). The cursor stays
    // closed, so the next step reports a book that is not open, not one outside the library.
    BookMngr cursor(nullptr);
    QCOMPARE(errorOf([&] { cursor.openBook(KC::Russian, g_fiveSections); }), g_notInLibrary);
    QCOMPARE(cursor.bookId(), 0);
    QCOMPARE(errorOf([&] { cursor.getNext(); }), g_notOpen);
}

void TestBookMngr::isBookInLibraryAnswers_data()
{
    QTest::addColumn<QString>("connection"); // "library", "closed", "none", "other driver", "no BookInfo2"
    QTest::addColumn<int>("bookId");
    // An int and not the enum, so that rows can pass the out-of-range values 0 and 4.
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("inLibrary");
    QTest::addColumn<QString>("warning"); // logged by the call; empty for none

    QTest::newRow("in the language") << "library" << g_fiveSections << 2 << true << "";
    QTest::newRow("Sanskrit-only book in Sanskrit") << "library" << g_sanskritBook << 3 << true << "";
    QTest::newRow("Sanskrit-only book in Russian") << "library" << g_sanskritBook << 2 << false << "";
    QTest::newRow("no such book") << "library" << 999 << 2 << false << "";
    QTest::newRow("language 0") << "library" << g_fiveSections << 0 << false << "";
    QTest::newRow("language 4") << "library" << g_fiveSections << 4 << false << "";
    // This book is stored in Russian, so the refusal must come from the rule on ids and not from a
    // missing row.
    QTest::newRow("book id 0, stored") << "library" << g_bookZero << 2 << false << "";
    QTest::newRow("negative book id") << "library" << -200 << 2 << false << "";
    QTest::newRow("closed connection") << "closed" << g_fiveSections << 2 << false << "";
    QTest::newRow("no connection") << "none" << g_fiveSections << 2 << false << "";
    QTest::newRow("driver not QSQLITE") << "other driver" << g_fiveSections << 2 << false << "";
    // The one row that expects a warning: a query that fails is logged, while the refusals above
    // must be silent.
    QTest::newRow("failing query") << "no BookInfo2" << g_fiveSections << 2 << false << "no such table: BookInfo2";
}

void TestBookMngr::isBookInLibraryAnswers()
{
    QFETCH(QString, connection);
    QFETCH(int, bookId);
    QFETCH(int, language);
    QFETCH(bool, inLibrary);
    QFETCH(QString, warning);

    const QString name = QStringLiteral("isBookInLibrary-") + connection;
    {
        // The inner scope destroys the handle and the probe query before removeDatabase() runs
        // below; Qt warns that the connection is still in use when either is alive. For "none" the
        // handle stays default-constructed and invalid.
        QSqlDatabase db;
        if (connection == QLatin1String("library") || connection == QLatin1String("no BookInfo2")) {
            db = m_db->sqlDatabase();
            if (connection == QLatin1String("no BookInfo2"))
                m_db->exec(QStringLiteral("DROP TABLE BookInfo2"));
        } else if (connection == QLatin1String("closed")) {
            // A second connection to this test's own file, opened once to show that it works and
            // then closed, so being closed is the reason left for refusing.
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_copyDir->filePath(QStringLiteral("Kestrova.db")));
            QVERIFY(db.open());
            db.close();
        } else if (connection == QLatin1String("other driver")) {
            // The connection takes ownership of the driver, which goes when the connection is
            // removed.
            db = QSqlDatabase::addDatabase(new OneRowDriver, name);
            QVERIFY(db.open());
            // The stand-in vouches for anything, so only the driver check can say no.
            QSqlQuery probe(db);
            QVERIFY(probe.exec(QStringLiteral("SELECT 1")) && probe.next());
        }

        // Created after the connection is prepared, so messages from the setup are not counted.
        kestrova::test::MessageLog log;
        QCOMPARE(isBookInLibrary(db, bookId, KC::Language(language)), inLibrary);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("isBookInLibrary")), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(log.count(QtWarningMsg, warning), 1);
    }
    // The "library", "no BookInfo2" and "none" rows register no connection under this name, hence
    // the check.
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

void TestBookMngr::createItemTakesTheOrderNumberFirst_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<quint64>("position");
    QTest::addColumn<int>("asked");
    // A positive order number gives the position as one less, 5 becoming 4, and the index is not
    // asked. Zero and negative numbers do not count as an order, so the index is asked once and
    // its 7 is used.
    QTest::newRow("order number 5") << 5 << quint64(4) << 0;
    QTest::newRow("order number 1") << 1 << quint64(0) << 0;
    QTest::newRow("no order number") << 0 << quint64(7) << 1;
    QTest::newRow("negative order number") << -3 << quint64(7) << 1;
}

void TestBookMngr::createItemTakesTheOrderNumberFirst()
{
    QFETCH(int, order);
    QFETCH(quint64, position);
    QFETCH(int, asked);
    auto section = std::make_shared<BookSection>();
    section->code = QStringLiteral("x");
    section->index = order;
    const auto part = std::make_shared<const BookPart>();
    CountingIndex index;
    const auto item = BookMngr::createItem(KC::English, index, section, part);
    QCOMPARE(item->sectionIndex, position);
    QCOMPARE(index.asked, asked);
    // Converted to a pointer to const because QCOMPARE wants one type on both sides. The item must
    // hold the very section and part passed in, not copies.
    QCOMPARE(item->section, std::shared_ptr<const BookSection>(section));
    QCOMPARE(item->part, part);
}

void TestBookMngr::sectionsIndexesFromCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("position"); // -1: not held
    QTest::newRow("first") << "a" << 0;
    QTest::newRow("second") << "b" << 1;
    // The repeated "a" still takes up position 2, so "c" comes at 3 and not at 2.
    QTest::newRow("after a repeated code") << "c" << 3;
    QTest::newRow("not held") << "x" << -1;
    QTest::newRow("case differs") << "A" << -1;
}

void TestBookMngr::sectionsIndexesFromCodes()
{
    QFETCH(QString, code);
    QFETCH(int, position);
    // "a" is listed twice and keeps its first place.
    BookMngrSectionsIndexes indexes(std::vector<QString>{"a", "b", "a", "c"});
    QCOMPARE(indexes.hasSection(code), position >= 0);
    if (position >= 0) {
        QCOMPARE(indexes.getIndex(code), quint64(position));
        QCOMPARE(indexes.getSectionCode(position), code);
    } else {
        QCOMPARE(errorOf([&] { indexes.getIndex(code); }),
                 QStringLiteral("Section \"%1\" not found(Error 0x88454170)").arg(code));
    }
    // Calling init() again must change nothing: "a" still maps to 0, position 2 still gives "a",
    // and with four entries position 4 is out of range.
    indexes.init();
    QCOMPARE(indexes.getIndex(QStringLiteral("a")), quint64(0));
    QCOMPARE(indexes.getSectionCode(2), QStringLiteral("a"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, indexes.getSectionCode(4));
}

void TestBookMngr::sectionsIndexesFromTheLibrary()
{
    // Built from the database this time. The book is expected to have six codes, at positions 0 to
    // 5, and a code such as "1.1.2-3" is looked up as a whole.
    const BookMngrSectionsIndexes indexes(m_db, g_bhagavatamBook, KC::English);
    QCOMPARE(indexes.getIndex(QStringLiteral("1")), quint64(0));
    QCOMPARE(indexes.getIndex(QStringLiteral("1.1.2-3")), quint64(3));
    QCOMPARE(indexes.getIndex(QStringLiteral("2.4-6")), quint64(5));
    QCOMPARE(indexes.getSectionCode(4), QStringLiteral("2"));
    QVERIFY(!indexes.hasSection(QStringLiteral("12")));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, indexes.getSectionCode(6));
}

void TestBookMngr::sectionIndexAsksTheLibraryEveryTime()
{
    // Unlike the cursor, this helper keeps no list of its own, which the deletion below brings
    // out.
    const BookMngrSectionIndex index(m_db, g_fiveSections, KC::Russian);
    QCOMPARE(index.getIndex(code(3)), quint64(3));
    QCOMPARE(index.getIndex(code(4)), quint64(4));
    QCOMPARE(errorOf([&] { index.getIndex(QStringLiteral("1.1")); }), QStringLiteral("Error 0x88454169"));

    // Removes the section at position 3. Its code is then unknown, and "200-5" moves from 4 to 3,
    // so the position follows the sections present at the time of asking.
    m_db->exec(QStringLiteral("DELETE FROM BookSections2 WHERE code='200-4'"));
    QCOMPARE(errorOf([&] { index.getIndex(code(3)); }), QStringLiteral("Error 0x88454169"));
    QCOMPARE(index.getIndex(code(4)), quint64(3));
}

// The class is declared in a .cpp file, so the moc output for Q_OBJECT has to be included here,
// after the class definition.
KESTROVA_TEST_MAIN(TestBookMngr)
#include "tst_bookmngr.moc"
