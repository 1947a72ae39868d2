#include "common/EnglishInterface.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <stdexcept>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

UrlCreatorImpl coverOf(int bookId, KC::Language language, UrlCreator::QueryType kind = UrlCreator::OpenBookCover)
{
    UrlCreatorImpl url;
    url.queryType = kind;
    url.setLanguage(language);
    url.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookId}});
    return url;
}

void person(KestrovaDB &db, int id, const QString &name)
{
    db.exec(QStringLiteral("INSERT INTO Persons (id, slug, roles, spiritalName_ru, spiritalName_en) VALUES (%1, "
                           "'p%1', 'author;', '%2', '%2')")
                .arg(id)
                .arg(name));
}

} // namespace

class TestCoverPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wrongAddresses_data();
    void wrongAddresses();
    void bookWithItsWorkAndImprint();
    void fewRelatedBooksAndNoCover();
    void imprintInTheEnglishInterface();

private:
    std::unique_ptr<ThreadLibrary> m_library;
};

void TestCoverPage::initTestCase()
{
    KestrovaText::initTextTables();
    m_library = std::make_unique<ThreadLibrary>();
    KestrovaDB &db = *KestrovaDB::getThreadDB();
    // Book 101: three authors, listed 10, 12, 13; one commentator; an imprint; four more books in its work.
    person(db, 12, QStringLiteral("Second"));
    person(db, 13, QStringLiteral("Third"));
    db.exec(QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId=101"));
    for (const int author : {10, 12, 13})
        db.exec(QStringLiteral("INSERT INTO BookBaseAuthors (bookId, authorId) VALUES (101, %1)").arg(author));
    db.exec(QStringLiteral("INSERT INTO BookBaseCommentators (bookId, commentatorId) VALUES (101, 12)"));
    db.exec(QStringLiteral("UPDATE BookInfo2 SET publisherId=20, publishingYear=1990, pagesCount=500, bookCopies=0 "
                           "WHERE id=101"));
    for (int id = 700; id < 704; ++id) {
        addBook(db, id, KC::English, {QStringLiteral("x")});
        db.exec(QStringLiteral("UPDATE BookBase SET archiBookId=30 WHERE id=%1").arg(id));
    }
    // Book 100: no cover, three more books in its own work.
    db.exec(QStringLiteral("UPDATE BookBase SET cover='', archiBookId=32 WHERE id=100"));
    for (const int language : {1, 2, 3})
        db.exec(QStringLiteral("UPDATE BookInfo%1 SET cover='' WHERE id=100").arg(language));
    for (int id = 710; id < 713; ++id) {
        addBook(db, id, KC::Russian, {QStringLiteral("y")});
        db.exec(QStringLiteral("UPDATE BookBase SET archiBookId=32 WHERE id=%1").arg(id));
    }
}

void TestCoverPage::wrongAddresses_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("section");
    QTest::addColumn<bool>("empty");
    QTest::newRow("reader address") << int(UrlCreator::OpenBook) << false << false;
    QTest::newRow("path ending in a section") << int(UrlCreator::OpenBookCover) << true << false;
    QTest::newRow("empty path") << int(UrlCreator::OpenBookCover) << false << true;
}

void TestCoverPage::wrongAddresses()
{
    QFETCH(int, kind);
    QFETCH(bool, section);
    QFETCH(bool, empty);
    UrlCreatorImpl url = coverOf(101, KC::Russian, UrlCreator::QueryType(kind));
    if (section)
        url.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, 101}, {KC::Section, QStringLiteral("12")}});
    if (empty)
        url.setItemPath(std::vector<ParentHierarchyItem>());
    try {
        HTMLCreator().getBookCoverPage(url);
        QFAIL("a page was built");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid arguments(0x08963458)"));
    }
}

void TestCoverPage::bookWithItsWorkAndImprint()
{
    const QString page = QString::fromUtf8(HTMLCreator().getBookCoverPage(coverOf(101, KC::Russian)));
    QVERIFY(page.contains(QStringLiteral("<script type=\"application/javascript\" src=\"/resource/web/js/coverbook.js\">")));
    QVERIFY(page.contains(QStringLiteral("<div class=\"page cover-book\"><div class=\"cover-book-top\"><div><img "
                                         "class=\"cover-book-image\" src=\"kestrova://getbookcover.ru/Book-101\"></div>")));
    QVERIFY(page.contains(QStringLiteral("<h1 class=\"book-name\">Бхагавад-гита как она есть</h1><div "
                                         "class=\"book-original-name\">gopala's-gita</div><div "
                                         "class=\"cover-book-author\">Third</div>")));
    QVERIFY(page.contains(QStringLiteral("<a class=\"button cover-book-read-link\" href=\"kestrova://openbook.ru/Book-101\">"
                                         "Читать</a></div></div>")));
    // Five other books of the work: the last two hidden until the list is expanded.
    QVERIFY(page.contains(QStringLiteral("Связанные книги&nbsp;<span class=\"gray-text-color "
                                         "cover-book-section-title-ex-info\">(5)</span></h2>")));
    QCOMPARE(page.count(QStringLiteral("<div class=\"flex cover-book-book-item\">")), 3);
    QCOMPARE(page.count(QStringLiteral("<div class=\"flex cover-book-book-item hide\">")), 2);
    QVERIFY(page.contains(QStringLiteral("data-button-type=\"expand\"")));
    QVERIFY(page.contains(QStringLiteral("data-button-type=\"collapse\" class=\"link hide\"")));
    QVERIFY(page.contains(QStringLiteral("gita-mula&nbsp;—&nbsp;<div><a href=\"kestrova://openbookcover.st/")));
    QVERIFY(page.contains(QStringLiteral(">san</a></div></div>")));
    // The imprint: authors from the last listed, one commentator, no print run.
    QVERIFY(page.contains(QStringLiteral("<tr><td>Авторы:</td><td>Third Second Шри Гопала Даса </td></tr>")));
    QVERIFY(page.contains(QStringLiteral("<tr><td>Комментатор:</td><td>Second </td></tr>")));
    QVERIFY2(page.contains(QStringLiteral("<tr><td>Язык перевода:</td><td>Русский</td></tr><tr><td>Издательство:</td><td>"
                                         "Кестрова</td></tr><tr><td>Год издания:</td><td>1990</td></tr><tr><td>"
                                         "Количество страниц:</td><td>500</td></tr></tbody></table></div></div></div>\n"
                                         "</div>\n</body>\n</html>\n")),
             qPrintable(page.mid(page.indexOf(QStringLiteral("Язык")))));
    QVERIFY(!page.contains(QStringLiteral("Тираж:")));
}

void TestCoverPage::fewRelatedBooksAndNoCover()
{
    const QString page = QString::fromUtf8(HTMLCreator().getBookCoverPage(coverOf(100, KC::English)));
    QVERIFY(page.contains(QStringLiteral("<div class=\"cover-book-top\"><div></div><div>")));
    QCOMPARE(page.count(QStringLiteral("<div class=\"flex cover-book-book-item\">")), 3);
    QVERIFY(!page.contains(QStringLiteral(" hide\"")));
    QVERIFY(!page.contains(QStringLiteral("<button")));
    // A Russian-only book shown under its base name, linked in its one language.
    QVERIFY(page.contains(QStringLiteral("book-710&nbsp;—&nbsp;<div><a href=\"kestrova://openbookcover.ru/")));
    QVERIFY(page.contains(QStringLiteral("<tr><td>Автор:</td>")));
    QVERIFY(!page.contains(QStringLiteral("Комментатор")));
}

KESTROVA_TEST_MAIN(TestCoverPage)
// With the English interface the page's own texts are English; the book's names stay as the library has them.
void TestCoverPage::imprintInTheEnglishInterface()
{
    kestrova::test::EnglishInterface english;
    QVERIFY(english.isInstalled());
    const QString page = QString::fromUtf8(HTMLCreator().getBookCoverPage(coverOf(101, KC::Russian)));
    QVERIFY(page.contains(QStringLiteral("<h1 class=\"book-name\">Бхагавад-гита как она есть</h1>")));
    QVERIFY(page.contains(QStringLiteral("href=\"kestrova://openbook.ru/Book-101\">Read</a>")));
    QVERIFY(page.contains(QStringLiteral("Related books&nbsp;<span")));
    QVERIFY(page.contains(QStringLiteral("<h2 class=\"cover-book-section-title\">Publication details</h2>")));
    QVERIFY(page.contains(QStringLiteral("<tr><td>Authors:</td><td>Third Second Шри Гопала Даса </td></tr>")));
    QVERIFY(page.contains(QStringLiteral("<tr><td>Commentator:</td><td>Second </td></tr>")));
    QVERIFY2(page.contains(QStringLiteral("<tr><td>Language of the translation:</td><td>Russian</td></tr><tr><td>"
                                          "Publisher:</td><td>Кестрова</td></tr><tr><td>Year of publication:</td><td>"
                                          "1990</td></tr><tr><td>Number of pages:</td><td>500</td></tr>")),
             qPrintable(page.mid(page.indexOf(QStringLiteral("Language")))));
    static const QRegularExpression russianLabel(QStringLiteral("<td>[^<]*\\p{Cyrillic}[^<]*:</td>"));
    QVERIFY2(!page.contains(russianLabel), qPrintable(russianLabel.match(page).captured()));
}

#include "tst_coverpage.moc"
