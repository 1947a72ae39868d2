#include "common/TestMain.h"

#include "core/BookSection.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "pages/FindTextHelper.h"
#include "search/SRBook.h"
#include "search/SRSection.h"

#include "LibraryFixture.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// A Russian book of five sections, "200-1" to "200-5"; the search found hits in sections 2, 4 and 5.
constexpr int g_book = 200;
const QStringList g_hitCodes{QStringLiteral("200-2"), QStringLiteral("200-4"), QStringLiteral("200-5")};

QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The found book as the search hands it over: sections in the order of relevance, not of the book.
std::shared_ptr<FTSRBook> resultBook(int bookId, const QStringList &codes)
{
    auto book = std::make_shared<FTSRBook>(nullptr, bookId);
    for (const QString &code : codes)
        book->addSection(std::make_shared<FTSRSection>(book, code));
    return book;
}

// "code/match" of the match cursor, "none" before the first positioning.
QString where(const FindTextHelper &helper)
{
    if (!helper.current())
        return QStringLiteral("none");
    return QStringLiteral("%1/%2").arg(helper.current()->sectionCode()).arg(helper.matchIndex());
}

} // namespace

class TestFindTextHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linksFoundSectionsInBookOrder();
    void refusesSectionsTheOpenBookLacks_data();
    void refusesSectionsTheOpenBookLacks();
    void withoutHitsNothingMoves();
    void isValidForItsOpenBookOnly_data();
    void isValidForItsOpenBookOnly();
    void seekCursor_data();
    void seekCursor();
    void findNextPosition_data();
    void findNextPosition();
    void stepsMatchByMatch_data();
    void stepsMatchByMatch();
    void countsArrivingLaterAreUsed();
    void matchNumberCountsTheParagraphsBefore_data();
    void matchNumberCountsTheParagraphsBefore();

private:
    // A helper over the hit sections, listed out of book order, with the match counts given in book order
    // (as the highlighter fills them; 0: not rendered yet).
    std::unique_ptr<FindTextHelper> hitsHelper(const QList<int> &counts = {0, 0, 0})
    {
        auto helper = std::make_unique<FindTextHelper>(
            m_cursor.get(), resultBook(g_book, {g_hitCodes[1], g_hitCodes[2], g_hitCodes[0]}));
        for (int i = 0; i < g_hitCodes.size(); ++i)
            helper->getSection(g_hitCodes[i])->matchCount = counts.value(i);
        return helper;
    }

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<BookMngr> m_cursor;
};

void TestFindTextHelper::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template, [](KestrovaDB &db) {
        addBook(db, g_book, KC::Russian,
                {QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три"), QStringLiteral("Четыре"),
                 QStringLiteral("Пять")});
    });
}

void TestFindTextHelper::init()
{
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
    m_cursor = std::make_unique<BookMngr>(m_db);
    m_cursor->openBook(KC::Russian, g_book);
}

void TestFindTextHelper::cleanup()
{
    m_cursor.reset();
    m_db.reset();
    m_copyDir.reset();
}

void TestFindTextHelper::linksFoundSectionsInBookOrder()
{
    const auto found = resultBook(g_book, {QStringLiteral("200-5"), QStringLiteral("200-2"), QStringLiteral("200-4")});
    FindTextHelper helper(m_cursor.get(), found);
    QVERIFY(helper.isValid());
    QCOMPARE(helper.bookId(), g_book);
    QCOMPARE(where(helper), QStringLiteral("none"));
    QVERIFY(!helper.getSection(QStringLiteral("200-1")));
    QVERIFY(!helper.getSection(QStringLiteral("200-3")));

    const auto second = helper.getSection(QStringLiteral("200-2"));
    const auto fourth = helper.getSection(QStringLiteral("200-4"));
    const auto fifth = helper.getSection(QStringLiteral("200-5"));
    QVERIFY(second && fourth && fifth);
    QCOMPARE(second->order, 2);
    QCOMPARE(fifth->order, 5);
    QVERIFY(!second->previous());
    QCOMPARE(second->next(), fourth);
    QCOMPARE(fourth->previous(), second);
    QCOMPARE(fourth->next(), fifth);
    QCOMPARE(fifth->previous(), fourth);
    QVERIFY(!fifth->next());
    QCOMPARE(second->matchCount, 0);
    QVERIFY(second->paragraphMatchCounts.empty());

    // Each found section now holds the open book's record; no library is reachable here to read one.
    for (const auto &section : found->sections) {
        QCOMPARE(helper.getSection(section->sectionCode)->srSection, section);
        std::shared_ptr<const BookSection> held;
        QCOMPARE(errorOf([&] { held = section->bookSection(); }), QString());
        QCOMPARE(held, m_cursor->getSection(section->sectionCode));
    }
}

void TestFindTextHelper::refusesSectionsTheOpenBookLacks_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<bool>("closeCursor");
    QTest::newRow("section of another book") << QStringList{"200-2", "1.1"} << false;
    QTest::newRow("unknown section") << QStringList{"200-9"} << false;
    QTest::newRow("no book open") << QStringList{"200-2"} << true;
}

void TestFindTextHelper::refusesSectionsTheOpenBookLacks()
{
    QFETCH(QStringList, codes);
    QFETCH(bool, closeCursor);
    if (closeCursor)
        m_cursor->close();
    const auto found = resultBook(g_book, codes);
    QCOMPARE(errorOf([&] { FindTextHelper(m_cursor.get(), found); }), QStringLiteral("ERROR 0x78175912"));
}

void TestFindTextHelper::withoutHitsNothingMoves()
{
    FindTextHelper helper(m_cursor.get(), g_book);
    QVERIFY(helper.isValid());
    for (int position = 1; position <= 5; ++position) {
        const QString code = QStringLiteral("200-%1").arg(position);
        QVERIFY(!helper.getSection(code));
        QVERIFY(!helper.seekCursor(code, 0, true));
        QVERIFY(!helper.seekCursor(code, -1, false));
        QVERIFY(!helper.findNextPosition(code));
    }
    QVERIFY(!helper.getNextMatch());
    QVERIFY(!helper.getPreviousMatch());
    QCOMPARE(where(helper), QStringLiteral("none"));
}

void TestFindTextHelper::isValidForItsOpenBookOnly_data()
{
    QTest::addColumn<int>("helperBook");
    QTest::addColumn<int>("openBook"); // 0: the cursor is closed
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<bool>("valid");
    QTest::newRow("its book") << g_book << g_book << KC::Russian << true;
    QTest::newRow("another book opened") << g_book << int(g_bhagavatamBook) << KC::Russian << false;
    QTest::newRow("cursor closed") << g_book << 0 << KC::Russian << false;
    QTest::newRow("hits of another book") << int(g_gitaBook) << g_book << KC::Russian << false;
    QTest::newRow("same book reopened in another language") << int(g_bhagavatamBook) << int(g_bhagavatamBook)
                                                            << KC::English << true;
}

void TestFindTextHelper::isValidForItsOpenBookOnly()
{
    QFETCH(int, helperBook);
    QFETCH(int, openBook);
    QFETCH(KC::Language, language);
    QFETCH(bool, valid);
    FindTextHelper byId(m_cursor.get(), helperBook);
    if (openBook)
        m_cursor->openBook(language, openBook);
    else
        m_cursor->close();
    QCOMPARE(byId.isValid(), valid);
}

void TestFindTextHelper::seekCursor_data()
{
    QTest::addColumn<int>("count"); // of section 200-4
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("match");
    QTest::addColumn<bool>("toFirst");
    QTest::addColumn<QString>("after"); // "" when refused: the cursor stays at 200-2/0

    QTest::newRow("section without hits") << 3 << "200-3" << 0 << true << "";
    QTest::newRow("unknown code") << 3 << "nope" << 0 << false << "";
    QTest::newRow("first: fitting match") << 3 << "200-4" << 1 << true << "200-4/1";
    QTest::newRow("first: match past the count") << 3 << "200-4" << 3 << true << "200-4/0";
    QTest::newRow("first: last match") << 3 << "200-4" << -1 << true << "200-4/-1";
    QTest::newRow("first: not rendered") << 0 << "200-4" << 2 << true << "200-4/0";
    QTest::newRow("last: fitting match") << 3 << "200-4" << 1 << false << "200-4/1";
    QTest::newRow("last: match past the count") << 3 << "200-4" << 7 << false << "200-4/2";
    QTest::newRow("last: last match") << 3 << "200-4" << -1 << false << "200-4/-1";
    QTest::newRow("last: not rendered, a match") << 0 << "200-4" << 0 << false << "";
    QTest::newRow("last: not rendered, last match") << 0 << "200-4" << -1 << false << "200-4/-1";
}

void TestFindTextHelper::seekCursor()
{
    QFETCH(int, count);
    QFETCH(QString, code);
    QFETCH(int, match);
    QFETCH(bool, toFirst);
    QFETCH(QString, after);
    const auto helper = hitsHelper({2, count, 1});
    QVERIFY(helper->seekCursor(QStringLiteral("200-2"), 0, true));
    QCOMPARE(helper->seekCursor(code, match, toFirst), !after.isEmpty());
    QCOMPARE(where(*helper), after.isEmpty() ? QStringLiteral("200-2/0") : after);
}

void TestFindTextHelper::findNextPosition_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("after"); // "" when refused: the cursor stays at 200-2/1
    QTest::newRow("before the first hits") << "200-1" << "200-2/0";
    QTest::newRow("section with hits") << "200-2" << "200-2/0";
    QTest::newRow("between hits") << "200-3" << "200-4/0";
    QTest::newRow("last section with hits") << "200-4" << "200-4/0";
    QTest::newRow("after the last hits") << "200-5" << "";
    QTest::newRow("unknown code") << "nope" << "";
}

void TestFindTextHelper::findNextPosition()
{
    QFETCH(QString, code);
    QFETCH(QString, after);
    // Hits in sections 2 and 4 only, so the book goes on after the last of them.
    FindTextHelper helper(m_cursor.get(), resultBook(g_book, {QStringLiteral("200-4"), QStringLiteral("200-2")}));
    helper.getSection(QStringLiteral("200-2"))->matchCount = 2;
    helper.getSection(QStringLiteral("200-4"))->matchCount = 3;
    QVERIFY(helper.seekCursor(QStringLiteral("200-2"), 1, true));
    QCOMPARE(helper.findNextPosition(code), !after.isEmpty());
    QCOMPARE(where(helper), after.isEmpty() ? QStringLiteral("200-2/1") : after);
}

void TestFindTextHelper::stepsMatchByMatch_data()
{
    QTest::addColumn<QList<int>>("counts"); // of 200-2, 200-4, 200-5
    QTest::addColumn<QString>("start");     // placed with seekCursor(code, match, true)
    QTest::addColumn<QString>("steps");     // n: getNextMatch, p: getPreviousMatch
    QTest::addColumn<QStringList>("trail"); // the cursor after each step; "stop" when refused and unmoved

    QTest::newRow("forward over counted matches")
        << QList<int>{2, 3, 1} << "200-2/0" << "nnnnnn"
        << QStringList{"200-2/1", "200-4/0", "200-4/1", "200-4/2", "200-5/0", "stop"};
    QTest::newRow("backward over counted matches")
        << QList<int>{2, 3, 1} << "200-5/0" << "pppppp"
        << QStringList{"200-4/2", "200-4/1", "200-4/0", "200-2/1", "200-2/0", "stop"};
    QTest::newRow("match 2 of 3 to the next section") << QList<int>{3, 0, 0} << "200-2/2" << "n"
                                                      << QStringList{"200-4/0"};
    QTest::newRow("forward over unrendered sections") << QList<int>{0, 0, 0} << "200-2/0" << "nnn"
                                                      << QStringList{"200-4/0", "200-5/0", "stop"};
    QTest::newRow("backward into unrendered sections") << QList<int>{0, 0, 0} << "200-5/0" << "ppp"
                                                       << QStringList{"200-4/-1", "200-2/-1", "stop"};
    QTest::newRow("back from the last match of a counted section")
        << QList<int>{0, 3, 0} << "200-4/-1" << "pppp" << QStringList{"200-4/1", "200-4/0", "200-2/-1", "stop"};
    QTest::newRow("forward from the last match") << QList<int>{0, 3, 0} << "200-4/-1" << "n"
                                                 << QStringList{"200-5/0"};
    QTest::newRow("back from the last of one match") << QList<int>{1, 1, 0} << "200-4/-1" << "p"
                                                     << QStringList{"200-2/0"};
    QTest::newRow("there and back") << QList<int>{2, 1, 0} << "200-2/1" << "npn"
                                    << QStringList{"200-4/0", "200-2/1", "200-4/0"};
    QTest::newRow("no wrap at the end") << QList<int>{1, 1, 2} << "200-5/1" << "nnp"
                                        << QStringList{"stop", "stop", "200-5/0"};
    QTest::newRow("no wrap at the start") << QList<int>{2, 1, 2} << "200-2/0" << "ppn"
                                          << QStringList{"stop", "stop", "200-2/1"};
}

void TestFindTextHelper::stepsMatchByMatch()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, start);
    QFETCH(QString, steps);
    QFETCH(QStringList, trail);
    const auto helper = hitsHelper(counts);
    const QStringList place = start.split(QLatin1Char('/'));
    QVERIFY(helper->seekCursor(place[0], place[1].toInt(), true));
    QCOMPARE(where(*helper), start);

    QStringList got;
    for (QChar step : steps) {
        const QString before = where(*helper);
        const bool moved = step == QLatin1Char('n') ? helper->getNextMatch() : helper->getPreviousMatch();
        if (moved) {
            got << where(*helper);
        } else {
            QCOMPARE(where(*helper), before);
            got << QStringLiteral("stop");
        }
    }
    QCOMPARE(got, trail);
}

void TestFindTextHelper::countsArrivingLaterAreUsed()
{
    const auto helper = hitsHelper();
    QVERIFY(!helper->getNextMatch());
    QVERIFY(!helper->getPreviousMatch());
    QVERIFY(helper->findNextPosition(QStringLiteral("200-3")));
    QCOMPARE(where(*helper), QStringLiteral("200-4/0"));
    QVERIFY(helper->getPreviousMatch());
    QCOMPARE(where(*helper), QStringLiteral("200-2/-1"));
    // The highlighter renders the section and counts three matches: the last one is 2, the one before 1.
    helper->getSection(QStringLiteral("200-2"))->matchCount = 3;
    QVERIFY(helper->getPreviousMatch());
    QCOMPARE(where(*helper), QStringLiteral("200-2/1"));
    QVERIFY(helper->getPreviousMatch());
    QCOMPARE(where(*helper), QStringLiteral("200-2/0"));
    QVERIFY(!helper->getPreviousMatch());
    QCOMPARE(where(*helper), QStringLiteral("200-2/0"));
}

void TestFindTextHelper::matchNumberCountsTheParagraphsBefore_data()
{
    QTest::addColumn<int>("entity");
    QTest::addColumn<int>("paragraph");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("error");
    // Counts per paragraph: entity 0: 1, 3, 2; entity 1: 4; entity 2: none.
    QTest::newRow("first paragraph") << 0 << 0 << 0 << "";
    QTest::newRow("second paragraph") << 0 << 1 << 1 << "";
    QTest::newRow("third paragraph") << 0 << 2 << 4 << "";
    QTest::newRow("another entity") << 1 << 0 << 0 << "";
    QTest::newRow("paragraph past the list") << 0 << 3 << 0 << "ERROR 0x75386744";
    QTest::newRow("entity without paragraphs") << 2 << 0 << 0 << "ERROR 0x75386744";
    QTest::newRow("entity past the lists") << 3 << 0 << 0 << "ERROR 0x75386743";
}

void TestFindTextHelper::matchNumberCountsTheParagraphsBefore()
{
    QFETCH(int, entity);
    QFETCH(int, paragraph);
    QFETCH(int, number);
    QFETCH(QString, error);
    const auto helper = hitsHelper();
    const auto section = helper->getSection(QStringLiteral("200-4"));
    QCOMPARE(errorOf([&] { section->getMatchNumber(0, 0); }), QStringLiteral("ERROR 0x75386743"));
    section->paragraphMatchCounts = {{1, 3, 2}, {4}, {}};
    int got = -1;
    QCOMPARE(errorOf([&] { got = section->getMatchNumber(entity, paragraph); }), error);
    if (error.isEmpty())
        QCOMPARE(got, number);
}

KESTROVA_TEST_MAIN(TestFindTextHelper)
#include "tst_findtexthelper.moc"
