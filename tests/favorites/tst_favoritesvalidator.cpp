#include "common/TestMain.h"

#include "LibraryFixture.h"

#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoritesValidator.h"

#include <QTemporaryDir>

#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

class TestFavoritesValidator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sectionBySlug_data();
    void sectionBySlug();
    void restoreFavoriteSection_data();
    void restoreFavoriteSection();

private:
    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestFavoritesValidator::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    // Book 200 has two sections under one slug.
    createFile(m_template, [](KestrovaDB &db) {
        addBook(db, 200, KC::Russian, {QStringLiteral("Первый"), QStringLiteral("Второй")});
        db.exec(QStringLiteral("UPDATE BookSections2 SET slug='twice' WHERE bookId=200"));
    });
}

void TestFavoritesValidator::init()
{
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
}

void TestFavoritesValidator::cleanup()
{
    m_db.reset();
    m_copyDir.reset();
}

void TestFavoritesValidator::sectionBySlug_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<bool>("withoutStoredIndex");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");

    QTest::newRow("stored index") << g_bhagavatamBook << "1/1/2-3" << false << "1.1.2-3" << 3 << QString();
    QTest::newRow("first section") << g_bhagavatamBook << "1" << false << "1" << 0 << QString();
    QTest::newRow("no stored index: place in the book") << g_bhagavatamBook << "2/4-6" << true << "2.4-6" << 5
                                                        << QString();
    QTest::newRow("unknown slug") << g_bhagavatamBook << "9/9" << false << QString() << 0
                                  << "Раздел книги не найден! (ERROR 0xE7841469)";
    QTest::newRow("slug of another book") << g_gitaBook << "1/1/1" << false << QString() << 0
                                          << "Раздел книги не найден! (ERROR 0xE7841469)";
    QTest::newRow("slug of two sections") << 200 << "twice" << false << QString() << 0
                                          << "Невозможно создать избранное для этого раздела книги!";
}

void TestFavoritesValidator::sectionBySlug()
{
    QFETCH(int, bookId);
    QFETCH(QString, slug);
    QFETCH(bool, withoutStoredIndex);
    QFETCH(QString, code);
    QFETCH(int, index);
    QFETCH(QString, error);
    if (withoutStoredIndex)
        m_db->exec(QStringLiteral("UPDATE BookSections2 SET [index]=0 WHERE bookId=%1").arg(bookId));
    QString foundCode;
    unsigned long long foundIndex = 99;
    try {
        FavoritesValidator::getUniqueSectionCodeAndIndex(m_db, KC::Russian, bookId, slug, foundCode, foundIndex);
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
        return;
    }
    QVERIFY(error.isEmpty());
    QCOMPARE(foundCode, code);
    QCOMPARE(foundIndex, static_cast<unsigned long long>(index));
    QCOMPARE(FavoritesValidator::getUniqueSectionCode(m_db, KC::Russian, bookId, slug), code);
}

void TestFavoritesValidator::restoreFavoriteSection_data()
{
    QTest::addColumn<QString>("startSlug");
    QTest::addColumn<QString>("endSlug");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QList<int>>("indexes");
    QTest::newRow("one section") << "1/1/1" << "1/1/1" << QStringList{"1.1.1", "1.1.1"} << QList<int>{2, 2};
    QTest::newRow("two sections") << "1/1/1" << "2/4-6" << QStringList{"1.1.1", "2.4-6"} << QList<int>{2, 5};
}

void TestFavoritesValidator::restoreFavoriteSection()
{
    QFETCH(QString, startSlug);
    QFETCH(QString, endSlug);
    QFETCH(QStringList, codes);
    QFETCH(QList<int>, indexes);
    Favorite favorite;
    favorite.setBookId(g_bhagavatamBook);
    favorite.setLanguage(KC::English);
    favorite.startSelectedPosition().setSectionSlug(startSlug);
    favorite.startSelectedPosition().setOffset(4);
    favorite.endSelectedPosition().setSectionSlug(endSlug);
    favorite.endSelectedPosition().setOffset(9);
    FavoritesValidator::restoreFavoriteSection(m_db, favorite);
    const SelectedPosition &start = favorite.startSelectedPosition();
    const SelectedPosition &end = favorite.endSelectedPosition();
    QCOMPARE(QStringList({start.sectionCode(), end.sectionCode()}), codes);
    QCOMPARE(QList<int>({int(start.sectionIndex().value_or(99)), int(end.sectionIndex().value_or(99))}), indexes);
    // Offsets and slugs stay as they came.
    QCOMPARE(start.offset(), 4);
    QCOMPARE(end.offset(), 9);
    QCOMPARE(end.sectionSlug(), std::optional<QString>(endSlug));
}

KESTROVA_TEST_MAIN(TestFavoritesValidator)
#include "tst_favoritesvalidator.moc"
