/*
 * Checks how FavoriteLogic files a book's favourites under section indexes and keeps that filing
 * current. Each test works on a database copied from one template, with a FavoriteHelper
 * registered in ApplicationServices and a FavoriteLogic of its own. Favourites are loaded by book
 * id, language and section codes, or from a BookMngr cursor, and then read back by section index.
 * Later additions and deletions go through the helper, and the logic has to follow them without
 * another load. Messages sent to the error receiver collect in m_errors, so the tests can compare
 * exact texts.
 */
#include "common/TestMain.h"

#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoriteLogic.h"
#include "pages/BookMngr.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// A favourite from section `first` to section `last`, offsets 3 and 12.
std::shared_ptr<Favorite> spanning(std::optional<quint64> first, std::optional<quint64> last, int startOffset = 3)
{
    // Just the uuid and the two positions are filled in; book, language and section codes stay
    // unset. Passing nullopt gives an end without a section index.
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(QUuid::createUuid());
    favorite->startSelectedPosition().setSectionIndex(first);
    favorite->startSelectedPosition().setOffset(startOffset);
    favorite->endSelectedPosition().setSectionIndex(last);
    favorite->endSelectedPosition().setOffset(12);
    return favorite;
}

// Reduces a section's favourites to a set, so comparisons do not depend on the order in which they
// were filed.
std::set<QUuid> uuidsOf(const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    std::set<QUuid> uuids;
    for (const auto &favorite : favorites)
        uuids.insert(favorite->uuid());
    return uuids;
}

// One end of a selection in the form FavoriteHelper::addFavorite takes. The HTML is the same
// whatever the section, so what varies between ends is the code, the index and the offset.
QVariantMap position(const QString &code, int index, int offset)
{
    return {{QStringLiteral("sectionCode"), code},
            {QStringLiteral("sectionIndex"), index},
            {QStringLiteral("html"), QStringLiteral("<p>Текст раздела</p>")},
            {QStringLiteral("offset"), offset}};
}

} // namespace

// The template is built once, while the database copy, the helper and the error list are renewed
// for each test function and each data row.
class TestFavoriteLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void selectedType_data();
    void selectedType();
    void rangeFailures_data();
    void rangeFailures();
    void loadFilesEveryFavoriteOfTheBook();
    void loadFailures_data();
    void loadFailures();
    void followsAdditionsAndDeletions();
    void loadsTheBookOpenInTheCursor();

private:
    // A code's place in the returned vector is its section index: in book 100 in Russian, "1.1.1"
    // stands at 2 and "2.4-6" at 5. loadFailures shifts this vector to make the stored indexes
    // disagree.
    std::vector<QString> sectionCodes(int bookId, KC::Language language) const
    {
        return m_db->selectBookSectionCodes(bookId, language);
    }

    // Holds the template for the whole run; m_copyDir holds the copy of the current test.
    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
    // Messages without their titles, in order of arrival. Tests that expect a second message clear
    // the list first.
    QStringList m_errors;
};

// Runs once before the tests. The template is never opened for changes here, just copied, so what
// one test deletes does not reach the next.
void TestFavoriteLogic::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template);
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

// The helper is built on the open copy, so the database comes first. ApplicationServices gets a
// raw pointer and m_helper keeps the ownership. Clearing the errors last leaves out whatever the
// set-up itself reported.
void TestFavoriteLogic::init()
{
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
    m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    ApplicationServices::setFavoriteHelper(m_helper.get());
    m_errors.clear();
}

// Takes things down in reverse: the helper is unregistered before it is destroyed, so that
// ApplicationServices does not keep a dangling pointer, and the database is let go before its
// directory is removed.
void TestFavoriteLogic::cleanup()
{
    ApplicationServices::setFavoriteHelper(nullptr);
    m_helper.reset();
    m_db.reset();
    m_copyDir.reset();
}

// The expected value is 2 for a section holding an end of the favourite, 1 for a section strictly
// between the ends and 0 elsewhere. For 3 to 5 that gives 2, 1, 2 at places 3, 4 and 5. A
// favourite within one section has both ends there and gives 2, and one missing either index gives
// 0 throughout.
void TestFavoriteLogic::selectedType_data()
{
    QTest::addColumn<int>("first"); // -1: no section index
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("types"); // for sections 0 to 8

    QTest::newRow("sections 3 to 5") << 3 << 5 << QList<int>{0, 0, 0, 2, 1, 2, 0, 0, 0};
    QTest::newRow("section 7 alone") << 7 << 7 << QList<int>{0, 0, 0, 0, 0, 0, 0, 2, 0};
    QTest::newRow("sections 0 to 8") << 0 << 8 << QList<int>{2, 1, 1, 1, 1, 1, 1, 1, 2};
    QTest::newRow("no start index") << -1 << 5 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("no end index") << 3 << -1 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void TestFavoriteLogic::selectedType()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, types);
    const auto index = [](int value) { return value < 0 ? std::nullopt : std::optional<quint64>(value); };
    const auto favorite = spanning(index(first), index(last));
    QList<int> got;
    for (size_t section = 0; section < 9; ++section)
        got << FavoriteLogic::getSelectedType(favorite, section);
    QCOMPARE(got, types);
}

// The end offset is 12 in every row, from spanning(). Start offset 12 within section 4 therefore
// makes an empty selection, while 5 to 4 is reversed by its sections although offset 3 is less
// than 12.
void TestFavoriteLogic::rangeFailures_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("startOffset");
    QTest::addColumn<QString>("error");
    QTest::newRow("no index") << -1 << 4 << 3 << "ERROR 0xAECD84FF";
    QTest::newRow("one section, end at start") << 4 << 4 << 12 << "ERROR 0xAECD8462";
    QTest::newRow("end before start") << 5 << 4 << 3 << "ERROR 0xAECD8463";
}

void TestFavoriteLogic::rangeFailures()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, startOffset);
    QFETCH(QString, error);
    FavoriteLogic logic(m_db, nullptr);
    const auto favorite =
        spanning(first < 0 ? std::nullopt : std::optional<quint64>(first), std::optional<quint64>(last), startOffset);
    try {
        logic.addFavoriteInMap(favorite);
        // Reached when addFavoriteInMap accepted the range instead of throwing.
        QFAIL("filed");
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // Section 4 is the end section of every row, so a favourite filed in part before the throw
    // would show here.
    QVERIFY(logic.getFavorites(4).empty());
}

void TestFavoriteLogic::loadFilesEveryFavoriteOfTheBook()
{
    FavoriteLogic logic(m_db, nullptr);
    // A new logic holds nothing until a book is loaded.
    QVERIFY(!logic.isExistsFovorites());
    // Book 100 in Russian: one favourite in section 1.1.1 (index 2), one in 2.4-6 (index 5).
    logic.loadFavorite(g_bhagavatamBook, KC::Russian, sectionCodes(g_bhagavatamBook, KC::Russian));
    QVERIFY(m_errors.isEmpty());
    QVERIFY(logic.isExistsFovorites());
    QCOMPARE(uuidsOf(logic.getFavorites(2)), std::set<QUuid>{g_favoriteReading});
    QCOMPARE(uuidsOf(logic.getFavorites(5)), std::set<QUuid>{g_favoriteVersesRange});
    QVERIFY(logic.getFavorites(3).empty());
    // The count follows what getFavorites handed out: one favourite for section 2, one for section
    // 5 and none for section 3, which makes 2.
    QCOMPARE(logic.returnedFavoriteCount(), 2u);
    logic.resetReturnedFavoriteCount();
    QCOMPARE(logic.returnedFavoriteCount(), 0u);

    // The same book again reads nothing: the favourites deleted behind its back are still there.
    m_db->exec(QStringLiteral("DELETE FROM Favorites"));
    logic.loadFavorite(g_bhagavatamBook, KC::Russian, sectionCodes(g_bhagavatamBook, KC::Russian));
    QCOMPARE(uuidsOf(logic.getFavorites(2)), std::set<QUuid>{g_favoriteReading});

    // Another book reads its own, here none.
    logic.loadFavorite(g_gitaBook, KC::English, sectionCodes(g_gitaBook, KC::English));
    QVERIFY(!logic.isExistsFovorites());
    QVERIFY(logic.getFavorites(2).empty());

    // Releasing a book that has no favourites is allowed and reports nothing.
    logic.release();
    QVERIFY(!logic.isExistsFovorites());
    QVERIFY(m_errors.isEmpty());
}

void TestFavoriteLogic::loadFailures_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("sql"); // run before the load
    QTest::addColumn<bool>("shiftCodes"); // the book's sections as if one had been inserted at the start
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("loaded"); // favourites filed after the load

    // With "0" put in front, "1.1.1" moves from 2 to 3 and "2.4-6" from 5 to 6, while the stored
    // rows keep 2 and 5. Code and index no longer agree, and the load is refused.
    QTest::newRow("stale section index") << g_bhagavatamBook << QString() << true
                                         << "Не удалось загрузить избранное: ERROR 0xABCD8461" << 0;
    // One bad favourite empties the whole load: the one in "1.1.1" is untouched, yet nothing stays
    // filed.
    QTest::newRow("index past the book") << g_bhagavatamBook
                                         << "UPDATE Favorites SET endSectionIndex=40 WHERE startSectionCode='2.4-6'"
                                         << false << "Не удалось загрузить избранное: ERROR 0xABCD8461" << 0;
    // A row without a start code is passed over silently, so the other favourite is still filed.
    QTest::newRow("empty start code skipped") << g_bhagavatamBook
                                              << "UPDATE Favorites SET startSectionCode='' WHERE "
                                                 "startSectionCode='2.4-6'"
                                              << false << QString() << 1;
    QTest::newRow("no open book") << 0 << QString() << false << "Не удалось загрузить избранное: ERROR 0x54FF8715" << 0;
}

void TestFavoriteLogic::loadFailures()
{
    QFETCH(int, bookId);
    QFETCH(QString, sql);
    QFETCH(bool, shiftCodes);
    QFETCH(QString, error);
    QFETCH(int, loaded);
    if (!sql.isEmpty())
        m_db->exec(sql);
    // Read for book 100 even in the row with book id 0, because the loop below needs the section
    // count. That row passes an empty list to loadFavorite instead.
    std::vector<QString> codes = sectionCodes(g_bhagavatamBook, KC::Russian);
    if (shiftCodes)
        codes.insert(codes.begin(), QStringLiteral("0"));

    FavoriteLogic logic(m_db, nullptr);
    logic.loadFavorite(bookId, KC::Russian, bookId ? codes : std::vector<QString>());
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(logic.isExistsFovorites(), loaded > 0);
    size_t filed = 0;
    // Each of the two favourites lies within one section, so the sum over sections equals the
    // number of favourites filed.
    for (size_t section = 0; section < codes.size(); ++section)
        filed += logic.getFavorites(section).size();
    QCOMPARE(filed, size_t(loaded));
}

void TestFavoriteLogic::followsAdditionsAndDeletions()
{
    FavoriteLogic logic(m_db, nullptr);
    logic.loadFavorite(g_bhagavatamBook, KC::Russian, sectionCodes(g_bhagavatamBook, KC::Russian));
    QVERIFY(m_errors.isEmpty());
    // Without the tab's page state the sections cannot be rebuilt; the favourites are filed all the same.
    const QString noPage = QStringLiteral("ERROR 0x45F20BE1");

    // Added across sections 1.1.2-3 (index 3) to 2 (index 4), in this book.
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    // Sections 3 and 4 each have to list the new favourite, since it starts in one and ends in the
    // other.
    m_helper->addFavorite(g_bhagavatamBook, KC::Russian, position("1.1.2-3", 3, 5), position("2", 4, 9),
                          QStringLiteral("t"), QString(), QString(), QString());
    QCOMPARE(added.size(), 1);
    // First emission, first argument, first favourite of the array: the helper chose the uuid, so
    // it is taken from the signal.
    const QUuid uuid = added.first().first().value<FavoriteConstArray>().front()->uuid();
    QCOMPARE(m_errors, QStringList{QStringLiteral("Не удалось загрузить избранное: ") + noPage});
    QCOMPARE(uuidsOf(logic.getFavorites(3)), std::set<QUuid>{uuid});
    QCOMPARE(uuidsOf(logic.getFavorites(4)), std::set<QUuid>{uuid});
    QCOMPARE(uuidsOf(logic.getFavorites(2)), std::set<QUuid>{g_favoriteReading});

    // Another language of the same book and another book are not this book's.
    m_helper->addFavorite(g_bhagavatamBook, KC::English, position("1.1.2-3", 3, 5), position("1.1.2-3", 3, 9),
                          QStringLiteral("t"), QString(), QString(), QString());
    m_helper->deleteFavorite(g_favoriteVersesGita.toString());
    // The English favourite also has section index 3, so it would appear here if the language were
    // not compared.
    QCOMPARE(uuidsOf(logic.getFavorites(3)), std::set<QUuid>{uuid});
    QCOMPARE(uuidsOf(logic.getFavorites(5)), std::set<QUuid>{g_favoriteVersesRange});

    // Deleted: out of every section it covered.
    m_errors.clear();
    m_helper->deleteFavorite(uuid.toString());
    // A deletion reports under a different prefix from an addition, with the same cause after it.
    QCOMPARE(m_errors, QStringList{QStringLiteral("Не удалось обновить избранное: ") + noPage});
    QVERIFY(logic.getFavorites(3).empty());
    QVERIFY(logic.getFavorites(4).empty());
    m_helper->deleteBookFavorites(g_bhagavatamBook, KC::Russian);
    QVERIFY(!logic.isExistsFovorites());
    QVERIFY(logic.getFavorites(2).empty());
    QVERIFY(logic.getFavorites(5).empty());
}

// This overload takes the book from the cursor. What a closed cursor does depends on what was
// loaded before: nothing at first, an error once a book has been filed.
void TestFavoriteLogic::loadsTheBookOpenInTheCursor()
{
    FavoriteLogic logic(m_db, nullptr);
    BookMngr book(m_db);
    // A closed cursor while nothing is loaded is what is loaded already.
    logic.loadFavorite(book);
    QVERIFY(m_errors.isEmpty());

    book.openBook(KC::Russian, g_bhagavatamBook);
    logic.loadFavorite(book);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(uuidsOf(logic.getFavorites(2)), std::set<QUuid>{g_favoriteReading});
    QCOMPARE(uuidsOf(logic.getFavorites(5)), std::set<QUuid>{g_favoriteVersesRange});

    // Now the closed cursor differs from the loaded book. The load fails with the code that book
    // id 0 gives in loadFailures, and the earlier book's favourites are dropped.
    book.close();
    logic.loadFavorite(book);
    QCOMPARE(m_errors, QStringList{"Не удалось загрузить избранное: ERROR 0x54FF8715"});
    QVERIFY(!logic.isExistsFovorites());
}

KESTROVA_TEST_MAIN(TestFavoriteLogic)
#include "tst_favoritelogic.moc"
