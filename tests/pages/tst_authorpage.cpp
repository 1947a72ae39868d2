/*
 * Fills one library with four persons and eight books, then builds author pages from it and
 * compares them byte for byte. The helpers at the top write the rows, and the order of their calls
 * matters because a book's first edition clears its authors. Most tests go through getAuthorPage()
 * with an address from authorAddress(); two call the processPersonBooks() overloads directly with
 * books made in memory. The cursor test listens in on the page build through a translator, and the
 * last test repeats a build with the English interface installed.
 */
#include "common/EnglishInterface.h"
// The author page over a few persons and books added to the hand-made library, compared whole with the
// expected document; its two list helpers on their own; and the busy cursor, which only a build on the
// GUI thread shows.

#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTranslator>

#include <memory>
#include <optional>

using namespace LibraryFixture;
using KC = KestrovaConstants;

namespace {

// Persons of the tests' own.
constexpr int g_noBooks = 30;     // no photo, no books
constexpr int g_twoLists = 31;    // wrote 511 and 512 (Russian), commented 513 (English)
constexpr int g_oneLanguage = 32; // wrote 511 and 512, commented 514, all Russian
constexpr int g_editions = 33;    // wrote 515 to 518, books of several editions; no photo

// Everything before the page body. The class "light" comes from the colour mode, so initTestCase()
// has to set that before any page is compared.
const QByteArray g_frame = "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
                           "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
                           "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n"
                           "  <script type=\"application/javascript\" src=\"/resource/web/js/qwebchannel.js\"></script>\n"
                           "  <script type=\"application/javascript\" src=\"/resource/web/js/myscript.js\"></script>\n"
                           "</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner light\">\n"
                           "<div id=\"content\">\n";
// Closes the "content" and "page" divs that g_frame leaves open.
const QByteArray g_end = "</div>\n</div>\n</body>\n</html>\n";

// Values are bound by position, so they must stand in the order of the question marks.
void exec(KestrovaDB &db, const QString &statement, const QVariantList &values = {})
{
    QSqlQuery q = db.query(statement);
    for (const QVariant &value : values)
        q.addBindValue(value);
    db.exec(q);
}

// The English name also fills the Sanskrit column, while the description goes to Russian and
// English only. That is why a Sanskrit page shows "Ānanda" but an empty description.
void person(KestrovaDB &db, int id, const QString &photo, const QString &nameRu, const QString &nameEn,
            const QString &description)
{
    exec(db,
         QStringLiteral("INSERT INTO Persons (id, slug, photo, roles, spiritalName_ru, spiritalName_en, "
                        "spiritalName_st, description_ru, description_en) VALUES (?, ?, ?, 'author;', ?, ?, ?, ?, ?)"),
         {id, QStringLiteral("p%1").arg(id), photo, nameRu, nameEn, nameEn, description, description});
}

// An edition of a book: the first one makes the book (in the first category, or in none), the others add to it.
void edition(KestrovaDB &db, int id, KC::Language language, const QString &name, const QString &shortName,
             bool inCategory = true)
{
    // Whether the book exists decides the path: for 515 the English call creates the book, and the
    // Russian call after it adds just a row to BookInfo2.
    QSqlQuery exists = db.query(QStringLiteral("SELECT id FROM BookBase WHERE id = ?"));
    exists.addBindValue(id);
    db.exec(exists);
    if (exists.next()) {
        // Later editions touch neither authors nor categories, so inCategory has an effect only on
        // the call that creates the book.
        exec(db, QStringLiteral("INSERT INTO BookInfo%1 (id, name, shortName, shortNameLC) VALUES (?, ?, ?, ?)")
                     .arg(int(language)),
             {id, name, shortName, KestrovaText::normalizeText(language, shortName)});
        return;
    }
    addBook(db, id, language, {QStringLiteral("x")});
    // Replaces the names addBook() gave the row; the normalized short name has to be written along
    // with the short name to stay in step with it.
    exec(db, QStringLiteral("UPDATE BookInfo%1 SET name = ?, shortName = ?, shortNameLC = ? WHERE id = ?").arg(int(language)),
         {name, shortName, KestrovaText::normalizeText(language, shortName), id});
    // The fixture's author wrote every book it adds; these belong to the tests' persons alone.
    exec(db, QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId = ?"), {id});
    // A book without a category gets a different cover link, through a letter of the names tab.
    if (!inCategory)
        exec(db, QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId = ?"), {id});
}

void wrote(KestrovaDB &db, int personId, int bookId)
{
    // The columns are book first, person second, the reverse of the parameters.
    exec(db, QStringLiteral("INSERT INTO BookBaseAuthors (bookId, authorId) VALUES (?, ?)"), {bookId, personId});
}

void commented(KestrovaDB &db, int personId, int bookId)
{
    // Commentators have a table of their own, so a person's commented books are counted and listed
    // apart from the written ones.
    exec(db, QStringLiteral("INSERT INTO BookBaseCommentators (bookId, commentatorId) VALUES (?, ?)"),
         {bookId, personId});
}

void addAuthors(KestrovaDB &db)
{
    // Library texts hold markup and character references of their own.
    person(db, g_noBooks, QString(), QStringLiteral("Ананда <i>Дас</i>"), QStringLiteral("Ānanda <i>Dāsa</i>"),
           QStringLiteral("<p>Ученик &amp; слуга</p>"));
    person(db, g_twoLists, QStringLiteral("/photos/31.jpg"), QStringLiteral("Бхакта"), QStringLiteral("Bhakta"),
           QStringLiteral("Писал и комментировал."));
    // The null description must come out as an empty description div, not as a missing one.
    person(db, g_oneLanguage, QStringLiteral("/photos/32.jpg"), QStringLiteral("Гуру"), QStringLiteral("Guru"),
           QString());
    person(db, g_editions, QString(), QStringLiteral("Мадхава"), QStringLiteral("Mādhava"), QString());

    // The short names sort against the ids: the fetch gives 512 first.
    edition(db, 511, KC::Russian, QStringLiteral("Первая книга"), QStringLiteral("Я"));
    edition(db, 512, KC::Russian, QStringLiteral("Вторая книга"), QStringLiteral("А"));
    // The one English book of person 31, so that the page has a line for each of two languages.
    edition(db, 513, KC::English, QStringLiteral("Commented Book"), QStringLiteral("Commented"));
    edition(db, 514, KC::Russian, QStringLiteral("Комментарий к гите"), QStringLiteral("Комментарий"));
    // The first of two editions under one id: the page must show them as one title with two links.
    edition(db, 515, KC::English, QStringLiteral("Both Ways"), QStringLiteral("Both"));
    edition(db, 515, KC::Russian, QStringLiteral("В обе стороны"), QStringLiteral("Обе"));
    edition(db, 516, KC::Russian, QStringLiteral("Русская и санскрит"), QStringLiteral("Русская"));
    edition(db, 516, KC::Sanskrit, QStringLiteral("Rusa-saṃskṛta"), QStringLiteral("Rusa"));
    // In no category: the link goes through the names tab, under the short name's first letter.
    edition(db, 517, KC::English, QStringLiteral("&amp; Company"), QStringLiteral("&Co"), false);
    // The editions are added Sanskrit first and English last, yet the page must link them as
    // English, Russian, Sanskrit.
    edition(db, 518, KC::Sanskrit, QStringLiteral("Tri-mārga"), QStringLiteral("Tri"));
    edition(db, 518, KC::Russian, QStringLiteral("Три пути"), QStringLiteral("Три"));
    edition(db, 518, KC::English, QStringLiteral("Three Ways"), QStringLiteral("Three"));

    // These rows must follow the edition() calls: the first edition of a book deletes its authors,
    // and would take a row written earlier with it.
    wrote(db, g_twoLists, 511);
    wrote(db, g_twoLists, 512);
    commented(db, g_twoLists, 513);
    // Books 511 and 512 have two authors, so each must appear on the pages of both persons.
    wrote(db, g_oneLanguage, 511);
    wrote(db, g_oneLanguage, 512);
    commented(db, g_oneLanguage, 514);
    // Out of id order on purpose: the page must still list 515, 516, 517, 518.
    for (const int book : {518, 516, 515, 517})
        wrote(db, g_editions, book);
}

// Makes the address a page is asked for with. The tab and its id reappear in the photo link as
// "catalogTab=Authors&amp;tabId=3", and the language there is the page's.
UrlCreatorImpl authorAddress(int id, KC::Language language)
{
    UrlCreatorImpl url;
    url.queryType = UrlCreator::OpenAuthor;
    url.setLanguage(language);
    url.catalogTab = KC::Authors;
    url.tabId = 3;
    // The person is found through this one path entry; missingPerson() replaces it to get an
    // address without an author.
    url.setItemPath(std::vector<ParentHierarchyItem>{{KC::Author, id}});
    return url;
}

// The cover page address of an edition in the first category.
QByteArray cover(const char *language, int bookId)
{
    return "kestrova://openbookcover." + QByteArray(language) + "/Category-1/Book-" + QByteArray::number(bookId)
           + "?catalogTab=Categories";
}

// Watches the application cursor while a page is built: at the label of the book count, asked for once every
// list is read; and, on the GUI thread, at every event it handles afterwards.
class CursorWatch : public QTranslator
{
public:
    // Both fields are mutable because translate() is const. No value means that no override cursor
    // was set at the last request, or that the label was never asked for.
    mutable std::optional<Qt::CursorShape> atBuild;
    mutable int asked = 0;
    bool seenAfterwards = false;

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // Context and source text must both match, so the test depends on this exact label; if it
        // is reworded, asked stays 0 and the test fails.
        if (qstrcmp(context, "HTMLCreator") == 0 && QString::fromUtf8(sourceText) == QStringLiteral("Книги:")) {
            ++asked;
            // Null when no override cursor is set, so it must be checked before the shape is read.
            const QCursor *cursor = QGuiApplication::overrideCursor();
            atBuild = cursor ? std::optional(cursor->shape()) : std::nullopt;
        }
        // A null string makes Qt go on to the next translator and finally to the source text, so
        // watching does not change the page.
        return QString();
    }
    // No translation data is loaded, so the base class would report itself empty, and
    // installTranslator() returns false for an empty translator.
    bool isEmpty() const override { return false; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Remembers a single sighting: once set it stays set, however many events follow.
        if (QGuiApplication::overrideCursor())
            seenAfterwards = true;
        // The base filter lets the event through, so watching does not swallow it.
        return QTranslator::eventFilter(watched, event);
    }
};

} // namespace

class TestAuthorPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void page_data();
    void page();
    void missingPerson_data();
    void missingPerson();
    void booksByIdWithLaterEditionsWinning();
    void editionOfUnknownLanguage();
    void busyCursorOnlyOnTheGuiThread_data();
    void busyCursorOnlyOnTheGuiThread();
    void countsInTheEnglishInterface();

private:
    // One library for all tests of the class. They only read from it, so no copy per test is
    // needed.
    std::unique_ptr<ThreadLibrary> m_library;
};

void TestAuthorPage::initTestCase()
{
    // The library is filled by addAuthors() and must exist before the first page is built.
    m_library = std::make_unique<ThreadLibrary>(&addAuthors);
    ApplicationServices::setZoomFactor(1.0);
    ApplicationServices::setColorMode(KC::Light);
}

void TestAuthorPage::cleanupTestCase()
{
    // Dropped as the last step of the run instead of waiting for the test object's destructor.
    m_library.reset();
}

// Each row gives only what lies between g_frame and g_end. The labels are Russian in every row
// because they follow the interface language, while names, titles and descriptions follow the
// language column.
void TestAuthorPage::page_data()
{
    QTest::addColumn<int>("person");
    QTest::addColumn<int>("language");
    QTest::addColumn<QByteArray>("body");

    // The markup in the name and the "&amp;" in the description must reach the page as stored;
    // escaping them again would show the tags as text.
    QTest::newRow("no photo and no books: a count of 0, no languages, no sections")
        << g_noBooks << int(KC::Russian)
        << QByteArray("<div class=\"page author\"><div class=\"author-top\"><div><h1 class=\"author-name\">Ананда "
                      "<i>Дас</i></h1><div class=\"author-statistics\"><div class=\"author-statistics-one\">Книги: "
                      "<b>0</b></div></div><div class=\"author-description\"><p>Ученик &amp; слуга</p></div></div>"
                      "</div></div>");
    QTest::newRow("page language picks the texts")
        << g_noBooks << int(KC::English)
        << QByteArray("<div class=\"page author\"><div class=\"author-top\"><div><h1 class=\"author-name\">Ānanda "
                      "<i>Dāsa</i></h1><div class=\"author-statistics\"><div class=\"author-statistics-one\">Книги: "
                      "<b>0</b></div></div><div class=\"author-description\"><p>Ученик &amp; слуга</p></div></div>"
                      "</div></div>");
    // The name is there because person() stores the English one as the Sanskrit one too.
    QTest::newRow("texts missing in the page language are empty")
        << g_noBooks << int(KC::Sanskrit)
        << QByteArray("<div class=\"page author\"><div class=\"author-top\"><div><h1 class=\"author-name\">Ānanda "
                      "<i>Dāsa</i></h1><div class=\"author-statistics\"><div class=\"author-statistics-one\">Книги: "
                      "<b>0</b></div></div><div class=\"author-description\"></div></div></div></div>");
    // Two Russian books and one English make the total of 3. The language lines stand in the order
    // of the language numbers, English before Russian, not by size or by list.
    QTest::newRow("photo; written in Russian, commented in English; groups by id")
        << g_twoLists << int(KC::Russian)
        << QByteArray("<div class=\"page author\"><div class=\"author-top\"><div><img class=\"author-image\" "
                      "src=\"kestrova://getpersonphoto.ru/Author-31?catalogTab=Authors&amp;tabId=3\"></div><div><h1 "
                      "class=\"author-name\">Бхакта</h1><div class=\"author-statistics\"><div "
                      "class=\"author-statistics-one\">Книги: <b>3</b></div><div class=\"author-statistics-one\">На "
                      "английском: <b>1</b></div><div class=\"author-statistics-one\">На русском: <b>2</b></div></div>"
                      "<div class=\"author-description\">Писал и комментировал.</div></div></div>"
                      "<div class=\"author-section\"><h2 class=\"author-section-title\">Книги <span "
                      "class=\"author-section-title-note\">(2)</span></h2><div><div>"
                      "<div class=\"flex\">Первая книга&nbsp;—&nbsp;<div><a href=\"")
               + cover("ru", 511)
               + "\">рус</a></div></div><div class=\"flex\">Вторая книга&nbsp;—&nbsp;<div><a href=\"" + cover("ru", 512)
               + "\">рус</a></div></div></div></div></div>"
                 "<div class=\"author-section\"><h2 class=\"author-section-title\">Комментарии <span "
                 "class=\"author-section-title-note\">(1)</span></h2><div><div>"
                 "<div class=\"flex\">Commented Book&nbsp;—&nbsp;<div><a href=\""
               + cover("en", 513) + "\">eng</a></div></div></div></div></div></div>";
    // Two written and one commented book give a single Russian line of 3. The titles stay Russian
    // on this English page since the books have no other edition, and the photo link says "en"
    // while the cover links say "ru".
    QTest::newRow("counts of one language add up over both lists")
        << g_oneLanguage << int(KC::English)
        << QByteArray("<div class=\"page author\"><div class=\"author-top\"><div><img class=\"author-image\" "
                      "src=\"kestrova://getpersonphoto.en/Author-32?catalogTab=Authors&amp;tabId=3\"></div><div><h1 "
                      "class=\"author-name\">Guru</h1><div class=\"author-statistics\"><div "
                      "class=\"author-statistics-one\">Книги: <b>3</b></div><div class=\"author-statistics-one\">На "
                      "русском: <b>3</b></div></div><div class=\"author-description\"></div></div></div>"
                      "<div class=\"author-section\"><h2 class=\"author-section-title\">Книги <span "
                      "class=\"author-section-title-note\">(2)</span></h2><div><div>"
                      "<div class=\"flex\">Первая книга&nbsp;—&nbsp;<div><a href=\"")
               + cover("ru", 511)
               + "\">рус</a></div></div><div class=\"flex\">Вторая книга&nbsp;—&nbsp;<div><a href=\"" + cover("ru", 512)
               + "\">рус</a></div></div></div></div></div>"
                 "<div class=\"author-section\"><h2 class=\"author-section-title\">Комментарии <span "
                 "class=\"author-section-title-note\">(1)</span></h2><div><div>"
                 "<div class=\"flex\">Комментарий к гите&nbsp;—&nbsp;<div><a href=\""
               + cover("ru", 514) + "\">рус</a></div></div></div></div></div></div>";

    // Books 515 (en, ru), 516 (ru, st), 517 (en, in no category), 518 (en, ru, st): four groups, eight editions.
    const auto editionsPage = [](const char *name, const QByteArray &titles515,
                                 const QByteArray &title516, const QByteArray &title518) {
        // The statistics count editions and the section heading counts books: English 515, 517,
        // 518, Russian 515, 516, 518 and Sanskrit 516, 518 make 3 + 3 + 2 = 8, against 4 groups.
        // The links are the same on all three pages; only the titles passed in differ. Book 517
        // has one edition, so its title is fixed here.
        return "<div class=\"page author\"><div class=\"author-top\"><div><h1 class=\"author-name\">" + QByteArray(name)
               + "</h1><div class=\"author-statistics\"><div class=\"author-statistics-one\">Книги: <b>8</b></div>"
                 "<div class=\"author-statistics-one\">На английском: <b>3</b></div><div "
                 "class=\"author-statistics-one\">На русском: <b>3</b></div><div class=\"author-statistics-one\">На "
                 "санскрите: <b>2</b></div></div><div class=\"author-description\"></div></div></div>"
                 "<div class=\"author-section\"><h2 class=\"author-section-title\">Книги <span "
                 "class=\"author-section-title-note\">(4)</span></h2><div><div>"
                 "<div class=\"flex\">"
               + titles515 + "&nbsp;—&nbsp;<div><a href=\"" + cover("en", 515)
               + "\">eng</a></div><div><span>&nbsp;|&nbsp;</span><a href=\"" + cover("ru", 515)
               + "\">рус</a></div></div><div class=\"flex\">" + title516 + "&nbsp;—&nbsp;<div><a href=\""
               + cover("ru", 516) + "\">рус</a></div><div><span>&nbsp;|&nbsp;</span><a href=\"" + cover("st", 516)
               + "\">san</a></div></div><div class=\"flex\">&amp; Company&nbsp;—&nbsp;<div><a "
                 "href=\"kestrova://openbookcover.en/Letter-C/Book-517?catalogTab=Names\">eng</a></div></div>"
                 "<div class=\"flex\">"
               + title518 + "&nbsp;—&nbsp;<div><a href=\"" + cover("en", 518)
               + "\">eng</a></div><div><span>&nbsp;|&nbsp;</span><a href=\"" + cover("ru", 518)
               + "\">рус</a></div><div><span>&nbsp;|&nbsp;</span><a href=\"" + cover("st", 518)
               + "\">san</a></div></div></div></div></div></div>";
    };
    QTest::newRow("editions, Russian page: Russian titles")
        << g_editions << int(KC::Russian)
        << editionsPage("Мадхава", "В обе стороны", "Русская и санскрит", "Три пути");
    // Book 516 has no English edition, so it keeps its Russian title.
    QTest::newRow("editions, English page: English titles, else the first edition's")
        << g_editions << int(KC::English)
        << editionsPage("Mādhava", "Both Ways", "Русская и санскрит", "Three Ways");
    // Book 515 has no Sanskrit edition and takes the English title; 516 and 518 have Sanskrit
    // ones.
    QTest::newRow("editions, Sanskrit page: Sanskrit titles, else English over Russian")
        << g_editions << int(KC::Sanskrit) << editionsPage("Mādhava", "Both Ways", "Rusa-saṃskṛta", "Tri-mārga");
}

void TestAuthorPage::page()
{
    QFETCH(int, person);
    QFETCH(int, language);
    QFETCH(QByteArray, body);

    const QByteArray page = HTMLCreator().getAuthorPage(authorAddress(person, KC::Language(language)));
    const QByteArray expected = g_frame + body + g_end;
    // The pages are long, so the place of the first difference is printed before the comparison
    // fails.
    if (page != expected) {
        qsizetype at = 0;
        // Both sizes are checked, so if one page is the beginning of the other the loop stops at
        // the shorter one's end.
        while (at < page.size() && at < expected.size() && page.at(at) == expected.at(at))
            ++at;
        // The position counts bytes, not letters: a Cyrillic letter takes two in UTF-8, so the
        // printed part can begin or end inside one.
        qWarning("first difference at byte %lld:\n got: %s\nwant: %s", qint64(at), page.mid(at, 200).constData(),
                 expected.mid(at, 200).constData());
    }
    QCOMPARE(page, expected);
}

// Id 0 is a marker for the test below, not an id that is looked up.
void TestAuthorPage::missingPerson_data()
{
    QTest::addColumn<int>("person");
    QTest::newRow("an id the library does not hold") << 999;
    QTest::newRow("an address without an author") << 0;
}

void TestAuthorPage::missingPerson()
{
    QFETCH(int, person);
    // For the marker 0 the path is replaced by one that holds a book and no author; both cases
    // must end in the same error.
    UrlCreatorImpl url = authorAddress(person, KC::Russian);
    if (person == 0)
        url.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, g_gitaBook}});
    // Caught by hand because the message is compared as well as the type. If nothing is thrown,
    // QFAIL ends the test.
    try {
        HTMLCreator().getAuthorPage(url);
        QFAIL("a page was built");
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Person not found"));
    }
}

// Calls the grouping helper with a fetch function of its own, so the result depends on no library
// rows.
void TestAuthorPage::booksByIdWithLaterEditionsWinning()
{
    const auto info = [](int id, KC::Language language, const char *name) {
        auto book = std::make_shared<BookInfo>();
        book->id = id;
        book->language = language;
        book->name = QString::fromUtf8(name);
        return book;
    };
    // Records the calls, to show that each language is fetched once and in which order.
    std::vector<KC::Language> asked;
    // Russian returns the gita twice and out of id order, English returns nothing, and Sanskrit
    // returns one book.
    const auto fetch = [&](KC::Language language) {
        asked.push_back(language);
        std::vector<std::shared_ptr<BookInfo>> books;
        if (language == KC::Russian)
            books = {info(g_gitaBook, KC::Russian, "gita"), info(g_bhagavatamBook, KC::Russian, "bhagavatam"),
                     info(g_gitaBook, KC::Russian, "gita again")};
        else if (language == KC::Sanskrit)
            books = {info(g_sanskritBook, KC::Sanskrit, "mula")};
        return books;
    };

    // The counters are added to, not reset; the groups are appended.
    std::vector<HTMLCreator::PersonBookGroup> groups(1);
    // Starts above zero so that a reset would show: 5 + 3 Russian + 1 Sanskrit = 9.
    int total = 5;
    std::map<KC::Language, int> perLanguage{{KC::Sanskrit, 1}};
    HTMLCreator().processPersonBooks(groups, total, perLanguage, KC::English, fetch);

    // The page language is English, yet Russian is fetched first.
    QCOMPARE(asked, (std::vector<KC::Language>{KC::Russian, KC::English, KC::Sanskrit}));
    // Every edition returned counts, the replaced one too; an empty answer makes no entry.
    QCOMPARE(total, 9);
    // Sanskrit goes from 1 to 2. There is no English key, since its answer was empty.
    QCOMPARE(perLanguage, (std::map<KC::Language, int>{{KC::Russian, 3}, {KC::Sanskrit, 2}}));
    // The empty group put in beforehand plus three books; the two gita editions share one group.
    QCOMPARE(groups.size(), size_t(4));
    // Sorted by id although the fetch gave the gita first, and the gita carries the name of its
    // second edition.
    const std::vector<std::pair<QString, int>> wanted{{QStringLiteral("bhagavatam"), g_bhagavatamBook},
                                                      {QStringLiteral("gita again"), g_gitaBook},
                                                      {QStringLiteral("mula"), g_sanskritBook}};
    for (size_t i = 0; i < wanted.size(); ++i) {
        // Skips the group that was there before the call.
        const auto &[title, editions] = groups[i + 1];
        QCOMPARE(title, wanted[i].first);
        // The second gita edition has the same language as the first, so it replaces it instead of
        // adding a link.
        QCOMPARE(editions.size(), size_t(1));
        QCOMPARE(std::get<0>(editions.front())->id, wanted[i].second);
        QCOMPARE(std::get<1>(editions.front()).queryType, UrlCreator::OpenBookCover);
        QCOMPARE(std::get<1>(editions.front()).getBookId(), wanted[i].second);
    }
}

// The book's language is left unset and its address is empty; the list must still be written, with
// blank links and labels.
void TestAuthorPage::editionOfUnknownLanguage()
{
    auto book = std::make_shared<BookInfo>();
    book->id = 1;
    const std::vector<HTMLCreator::PersonBookGroup> groups{
        {QStringLiteral("Name"), {{book, UrlCreatorImpl()}, {book, UrlCreatorImpl()}}}};
    QByteArray page = "x";
    // One pass for each of the two editions, as each logs both warnings. They must be announced
    // before the call, and QTest fails the test if an announced message does not arrive.
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtWarningMsg, "toUrl: Invalid urlcreator");
        QTest::ignoreMessage(QtWarningMsg, "Language not supported(0x45856523)");
    }
    HTMLCreator().processPersonBooks(page, QStringLiteral("Title"), groups);
    // The leading "x" shows that the helper appends to the page. The count is 1 because it counts
    // groups, not editions, and the separator stands only before the second link.
    QCOMPARE(page, QByteArray("x<div class=\"author-section\"><h2 class=\"author-section-title\">Title <span "
                              "class=\"author-section-title-note\">(1)</span></h2><div><div><div class=\"flex\">Name"
                              "&nbsp;—&nbsp;<div><a href=\"\"></a></div><div><span>&nbsp;|&nbsp;</span><a href=\"\">"
                              "</a></div></div></div></div></div>"));

    // With no groups not even the heading may be written, so a person without comments gets no
    // empty section.
    const QByteArray before = page;
    HTMLCreator().processPersonBooks(page, QStringLiteral("Title"), {});
    QCOMPARE(page, before);
}

void TestAuthorPage::busyCursorOnlyOnTheGuiThread_data()
{
    QTest::addColumn<bool>("guiThread");
    QTest::newRow("GUI thread") << true;
    QTest::newRow("page job thread") << false;
}

// Runs the same build on either thread and compares what the watcher saw during it and after it.
void TestAuthorPage::busyCursorOnlyOnTheGuiThread()
{
    QFETCH(bool, guiThread);
    CursorWatch watch;
    // Installed before the build, because the label lookup during the build is the moment at which
    // the cursor is read.
    QCoreApplication::installTranslator(&watch);
    QByteArray page;
    const HTMLCreator creator;
    // Writes to the local page by reference. The lines after it read page and watch at once, so
    // the build must have ended by then on the other thread too.
    const auto build = [&] { page = creator.getAuthorPage(authorAddress(g_twoLists, KC::Russian)); };
    if (guiThread)
        build();
    else
        kestrova::test::runOnOtherThread(build);
    // Taken off right after the build, so later lookups cannot change the count or the recorded
    // cursor.
    QCoreApplication::removeTranslator(&watch);
    // Shows that a real page was built, so that a missing cursor is not just the result of a build
    // that did nothing.
    QVERIFY(page.contains("Книги: <b>3</b>"));

    // Whatever a build leaves for the GUI thread to do runs now, watched.
    qApp->installEventFilter(&watch);
    // Posted events are delivered first, then whatever else is waiting; a cursor left for the
    // event loop to restore would be seen by the filter.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&watch);

    // The label is asked for once, on the building thread.
    QCOMPARE(watch.asked, 1);
    // A value must be present exactly when the build ran on the GUI thread. This also guards the
    // dereference below, as a failed comparison leaves the test.
    QCOMPARE(watch.atBuild.has_value(), guiThread);
    if (guiThread)
        QCOMPARE(*watch.atBuild, Qt::BusyCursor);
    // The cursor has to be restored before the build returns, not by a later event.
    QVERIFY(!watch.seenAfterwards);
    // Covers the case in which no event came and the filter had nothing to look at.
    QVERIFY(!QGuiApplication::overrideCursor());
}

// With the English interface every count of the page reads in English; the names stay as the library has them.
void TestAuthorPage::countsInTheEnglishInterface()
{
    // Must be in place before the page is built, because the labels are looked up during the
    // build.
    kestrova::test::EnglishInterface english;
    QVERIFY(english.isInstalled());
    const QString page = QString::fromUtf8(HTMLCreator().getAuthorPage(authorAddress(g_twoLists, KC::English)));
    QVERIFY2(page.contains(QStringLiteral("<div class=\"author-statistics\"><div class=\"author-statistics-one\">"
                                          "Books: <b>3</b></div><div class=\"author-statistics-one\">In English: <b>1"
                                          "</b></div><div class=\"author-statistics-one\">In Russian: <b>2</b></div>"
                                          "</div>")),
             qPrintable(page));
    // Matches a letter of the Cyrillic script, so one untranslated label is enough to fail the
    // check.
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    // The search for Cyrillic covers only the part from the statistics to the description. Below
    // that, Russian titles such as "Первая книга" are library text and remain on an English page.
    const int statistics = page.indexOf(QStringLiteral("author-statistics"));
    QVERIFY(!page.mid(statistics, page.indexOf(QStringLiteral("author-description")) - statistics).contains(cyrillic));
}

// The GUI main is needed because the tests read the override cursor of QGuiApplication.
KESTROVA_GUI_TEST_MAIN(TestAuthorPage)
#include "tst_authorpage.moc"
