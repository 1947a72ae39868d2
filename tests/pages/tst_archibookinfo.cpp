/*
 * Builds a small library in which three books of one work share the section slug "12", then checks
 * what ArchiBookInfo::get() returns for it. The template file is made once, and each test works on
 * its own copy, opened before the test and dropped after it. The tests pass a section looked up
 * from that copy, or one made by hand, and compare the items: the edition shown, the languages
 * holding the section and, when asked for, the link.
 */
#include "common/TestMain.h"

#include "LibraryFixture.h"

#include "core/ArchiBook.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/ArchiBookInfo.h"
#include "pages/UrlCreatorImpl.h"

#include <QTemporaryDir>

#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

class TestArchiBookInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editionsOfAWork_data();
    void editionsOfAWork();
    void linksOpenTheSectionInEachBook();
    void unknownWork();

private:
    // Reads from the current test's copy, so it may be called only between init() and cleanup().
    std::shared_ptr<const BookSection> section(const QString &code, KC::Language language) const
    {
        return m_db->selectBookSection(code, language).first;
    }

    QTemporaryDir m_dir;
    // Path of the filled database inside m_dir; the tests copy it and do not open it themselves.
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    // Declared after m_copyDir, so it is also destroyed first if cleanup() has not run.
    std::shared_ptr<KestrovaDB> m_db;
};

void TestArchiBookInfo::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    // The work holds three books with a section under the slug "12": book 100 in Russian and Sanskrit
    // only, book 101 in Russian and English, book 102 in Sanskrit only.
    createFile(m_template, [](KestrovaDB &db) {
        // Puts the book into the work; the other two books need no such update here.
        db.exec(QStringLiteral("UPDATE BookBase SET archiBookId=%1 WHERE id=%2").arg(g_archiBook).arg(g_bhagavatamBook));
        // Without its English row the book has to be shown in another language on an English page.
        db.exec(QStringLiteral("DELETE FROM BookInfo1 WHERE id=%1").arg(g_bhagavatamBook));
        // The section codes differ between the books ("1" here, "st1" below), so what the books
        // have in common is the slug.
        for (const int language : {2, 3})
            db.exec(QStringLiteral("UPDATE BookSections%1 SET slug='12' WHERE bookId=%2 AND code='1'")
                        .arg(language)
                        .arg(g_bhagavatamBook));
        db.exec(QStringLiteral("UPDATE BookSections3 SET slug='12' WHERE bookId=%1 AND code='st1'").arg(g_sanskritBook));
    });
}

void TestArchiBookInfo::init()
{
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
}

void TestArchiBookInfo::cleanup()
{
    // The database goes before the directory that holds its file, since an open file can block
    // removal on some platforms.
    m_db.reset();
    m_copyDir.reset();
}

void TestArchiBookInfo::editionsOfAWork_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("work"); // its name in the language; works have no Sanskrit names
    // Per book: id, the language of the edition shown, the languages holding the section.
    QTest::addColumn<QStringList>("books");
    // "100 2 2,3" reads: book 100, shown in its Russian edition (2), with the section in Russian
    // and Sanskrit (2 and 3).
    QTest::newRow("Russian") << int(KC::Russian) << "Гита" << QStringList{"100 2 2,3", "101 2 1,2", "102 3 3"};
    // Book 100 has the section in 2 and 3 but not in 1, so 2 is shown; book 102 has just 3.
    QTest::newRow("English: the lowest language where there is none")
        << int(KC::English) << "Gita" << QStringList{"100 2 2,3", "101 1 1,2", "102 3 3"};
    // Book 101 holds 1 and 2 but no 3, so its English edition is shown.
    QTest::newRow("Sanskrit: English where there is none")
        << int(KC::Sanskrit) << QString() << QStringList{"100 3 2,3", "101 1 1,2", "102 3 3"};
}

void TestArchiBookInfo::editionsOfAWork()
{
    QFETCH(int, language);
    QFETCH(QString, work);
    QFETCH(QStringList, books);
    // With the link flag false, no item may carry a url, which the loop below checks.
    const auto answer = ArchiBookInfo::get(m_db, KC::Language(language), g_archiBook, g_gitaBook,
                                           section(QStringLiteral("12"), KC::Russian), false, 0);
    QCOMPARE(answer->archiBook->id, g_archiBook);
    QStringList names;
    // The cast reaches the plain map under the name type, so a name in a further language would
    // show up as a second part after "|", and an empty map gives an empty string.
    for (const auto &[each, name] : *static_cast<const std::map<KC::Language, QString> *>(&answer->archiBook->name))
        names << name;
    QCOMPARE(names.join(QLatin1Char('|')), work);
    QStringList got;
    for (const ArchiBookInfoItem &item : answer->items) {
        QStringList languages;
        for (const KC::Language each : item.languages)
            languages << QString::number(int(each));
        got << QStringLiteral("%1 %2 %3").arg(item.bookInfo->id).arg(int(item.bookInfo->language)).arg(languages.join(','));
        QVERIFY(!item.url);
    }
    // The order of the items is compared too: by book id.
    QCOMPARE(got, books);
}

void TestArchiBookInfo::linksOpenTheSectionInEachBook()
{
    const auto answer = ArchiBookInfo::get(m_db, KC::Russian, g_archiBook, g_gitaBook,
                                           section(QStringLiteral("12"), KC::Russian), true, 9);
    QStringList links;
    for (const ArchiBookInfoItem &item : answer->items) {
        QVERIFY(item.url);
        QCOMPARE(item.url->queryType, UrlCreator::OpenBookSlug);
        // The link keeps the language of the page, even for book 102, which has the section in
        // Sanskrit only.
        QCOMPARE(item.url->language(), KC::Russian);
        QCOMPARE(item.url->searchId, 9);
        links << item.url->toString();
    }
    QCOMPARE(links, (QStringList{"kestrova://openbookslug.ru/Book-sb/Section-12?catalogTab=Names&searchId=9",
                                 "kestrova://openbookslug.ru/Book-gopala's-gita/Section-12?catalogTab=Names&searchId=9",
                                 "kestrova://openbookslug.ru/Book-gita-mula/Section-12?catalogTab=Names&searchId=9"}));
}

void TestArchiBookInfo::unknownWork()
{
    QVERIFY_THROWS_EXCEPTION(DBNotFound, ArchiBookInfo::get(m_db, KC::Russian, 999, g_gitaBook,
                                                            section(QStringLiteral("12"), KC::Russian), false, 0));
    // A section no book of the work holds: the work alone.
    auto lonely = std::make_shared<BookSection>();
    // Made by hand rather than read from the library; get() must return normally with no items
    // instead of throwing.
    lonely->slug = QStringLiteral("nowhere");
    QVERIFY(ArchiBookInfo::get(m_db, KC::Russian, g_archiBook, g_gitaBook, lonely, false, 0)->items.empty());
}

KESTROVA_TEST_MAIN(TestArchiBookInfo)
#include "tst_archibookinfo.moc"
