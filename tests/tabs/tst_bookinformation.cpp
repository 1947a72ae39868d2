// What the reader's view bar and its two panels learn about the open book: who wrote it and where the catalogue
// places it, the first other language holding the section being read (each language's sections read once per
// book), and the other books of the work holding it. The hand-made library with a few books of this test's own.

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/BookSection.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QSqlQuery>

#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// Categories sorted before their parent in the catalogue order: Legends (50) > Purāṇas (51).
constexpr int g_legends = 50;
constexpr int g_puranas = 51;
// Persons: one with names but no spiritual name, one with a Russian spiritual name only.
constexpr int g_unnamed = 810;
constexpr int g_devi = 811;
// Russian books placed in the catalogue in several ways; book 800 has two authors and two commentators.
constexpr int g_twoCategories = 800;
constexpr int g_noCategory = 801;
constexpr int g_ancestorFirst = 802;
constexpr int g_descendantFirst = 803;
constexpr int g_descendantAfterAnother = 804;
// Books of three languages, Russian first, with one section per slug "s1", "s2" in each language they hold it.
constexpr int g_sanskritBeforeEnglish = 820; // languages ru;st;en, both sections everywhere
constexpr int g_englishBeforeSanskrit = 821; // languages ru;en;st, both sections everywhere
constexpr int g_sanskritLacksFirst = 822;    // languages ru;st;en, Sanskrit without "s1"
constexpr int g_noCounterpart = 823;         // languages ru;en, English holding only "s9"
// Starts with the same sections as 822 but is a book of its own, because the test that uses it
// rewrites its rows and the library is shared by the whole run.
constexpr int g_cached = 825;                // languages ru;st;en, Sanskrit without "s1"; changed by one test
constexpr int g_elsewhere = 826;             // a plain Russian book to open in between
// Editions: 830 (ru, en) and 831 (st) join the work of book 101 with a section of slug "12"; 832 holds that slug
// too, alone in a work of its own (31, named in Russian only).
constexpr int g_edition = 830;
constexpr int g_sanskritEdition = 831;
constexpr int g_loneWork = 31;
constexpr int g_loneEdition = 832;

// Builds an INSERT from a map of column to value. A QVariantMap is ordered by key, and keys() and
// the binding loop walk it in the same order, so each value meets its column: bookId 800 with
// authorId 810 becomes (authorId, bookId) VALUES(?, ?) bound to 810, 800. Table and column names
// go into the text as they are and must be valid SQL; values are bound, so quotes in them need no
// escaping.
void insertRow(KestrovaDB &db, const QString &table, const QVariantMap &values)
{
    QStringList placeholders;
    for (qsizetype i = 0; i < values.size(); ++i)
        placeholders << QStringLiteral("?");
    QSqlQuery q = db.query(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                               .arg(table, values.keys().join(QStringLiteral(", ")),
                                    placeholders.join(QStringLiteral(", "))));
    for (const QVariant &value : values)
        q.addBindValue(value);
    db.exec(q);
}

// Gives each category a range of its own, left to left + 1, whatever its parent: a child is tied
// to its parent by parentId alone, not by lying inside the parent's range. That lets addLibrary()
// put Purāṇas at 20, before its parent Legends at 30. A null parent makes a root of depth 0, any
// other a category of depth 1, so this serves two levels.
void category(KestrovaDB &db, int id, const QVariant &parent, int left, const QString &ru, const QString &en)
{
    insertRow(db, QStringLiteral("Categories"),
              {{"id", id}, {"parentId", parent}, {"depth", parent.isNull() ? 0 : 1}, {"left", left},
               {"right", left + 1}, {"leftEn", left}, {"rightEn", left + 1}, {"name_ru", ru}, {"name_en", en},
               {"name_st", en}, {"booksExists_ru", 1}, {"booksExists_en", 1}, {"booksExists_st", 1}});
}

void link(KestrovaDB &db, const char *table, const char *column, int bookId, int id)
{
    insertRow(db, QString::fromLatin1(table), {{"bookId", bookId}, {QString::fromLatin1(column), id}});
}

// Sections get disjoint ranges from their index: 1 gives 2 to 3, 2 gives 4 to 5. An index must
// therefore be unique within a book and language. The column index is bracketed because the word
// is an SQL keyword.
void addSection(KestrovaDB &db, int bookId, KC::Language language, const QString &code, const QString &slug, int index)
{
    insertRow(db, QStringLiteral("BookSections%1").arg(int(language)),
              {{"code", code}, {"bookId", bookId}, {"left", 2 * index}, {"right", 2 * index + 1}, {"depth", 1},
               {"[index]", index}, {"slug", slug}, {"name", code}, {"title", code}});
}

// One more language of a book made by addBook: its record, short name "B<id> <language>", and a section per slug,
// coded "<id><language>-<slug>".
void addLanguage(KestrovaDB &db, int bookId, KC::Language language, const QStringList &slugs)
{
    const QString tag = KC::languageToShortString(language);
    insertRow(db, QStringLiteral("BookInfo%1").arg(int(language)),
              {{"id", bookId}, {"name", QStringLiteral("Book %1 %2").arg(bookId).arg(tag)},
               {"shortName", QStringLiteral("B%1 %2").arg(bookId).arg(tag)}});
    // Numbers run from 1 over the slugs given, not over the Russian sections: book 822 in
    // Sanskrit, given only "s2", gets "822st-s2" at index 1 while the Russian "s2" is second.
    // Counterparts can thus be found by slug but not by position.
    int index = 0;
    for (const QString &slug : slugs)
        addSection(db, bookId, language, QStringLiteral("%1%2-%3").arg(bookId).arg(tag, slug), slug, ++index);
}

// A Russian book whose sections "<id>-1", "<id>-2" have the slugs given.
void addRussianBook(KestrovaDB &db, int bookId, const QStringList &slugs, int categoryId = g_scriptures)
{
    QStringList texts;
    for (const QString &slug : slugs)
        texts << QStringLiteral("Текст ") + slug;
    // The sections are coded by position, so the slugs are written afterwards, each to the code it
    // belongs to: the list {"12"} for book 830 gives section "830-1" the slug "12".
    addBook(db, bookId, KC::Russian, texts, categoryId);
    for (qsizetype i = 0; i < slugs.size(); ++i) {
        db.exec(QStringLiteral("UPDATE BookSections2 SET slug='%1' WHERE code='%2-%3'")
                    .arg(slugs.at(i))
                    .arg(bookId)
                    .arg(i + 1));
    }
}

void setLanguages(KestrovaDB &db, int bookId, const QString &languages)
{
    db.exec(QStringLiteral("UPDATE BookBase SET languages='%1' WHERE id=%2").arg(languages).arg(bookId));
}

// Handed to ThreadLibrary in initTestCase() to extend the library. The rows of a book must go in
// before the UPDATE and DELETE statements that change them, since a statement that matches no row
// passes silently.
void addLibrary(KestrovaDB &db)
{
    category(db, g_legends, QVariant(), 30, QStringLiteral("Предания"), QStringLiteral("Legends"));
    category(db, g_puranas, g_legends, 20, QStringLiteral("Пураны"), QStringLiteral("Purāṇas"));
    insertRow(db, QStringLiteral("Persons"),
              {{"id", g_unnamed}, {"slug", QStringLiteral("unnamed")}, {"roles", QStringLiteral("author;")},
               {"name_ru", QStringLiteral("Пётр")}, {"lastName_ru", QStringLiteral("Безымянный")}});
    insertRow(db, QStringLiteral("Persons"),
              {{"id", g_devi}, {"slug", QStringLiteral("devi")}, {"roles", QStringLiteral("commentator;")},
               {"spiritalName_ru", QStringLiteral("Бхакти Деви")}});

    addRussianBook(db, g_twoCategories, {QStringLiteral("s1")}, g_bhagavatam);
    link(db, "BookBaseCategories", "categoryId", g_twoCategories, g_biographies);
    link(db, "BookBaseAuthors", "authorId", g_twoCategories, g_unnamed);
    // The commentators are linked as 811 and then the translator, yet the test expects 11 before
    // 811, so the answer cannot simply repeat the order of linking.
    link(db, "BookBaseCommentators", "commentatorId", g_twoCategories, g_devi);
    link(db, "BookBaseCommentators", "commentatorId", g_twoCategories, g_translator);
    db.exec(QStringLiteral("UPDATE BookInfo2 SET name='Книга о двух местах' WHERE id=%1").arg(g_twoCategories));
    addRussianBook(db, g_noCategory, {QStringLiteral("s1")});
    // addRussianBook() places a book in Scriptures unless told otherwise, so the placement is
    // removed again to get a book of no category.
    db.exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=%1").arg(g_noCategory));
    addRussianBook(db, g_ancestorFirst, {QStringLiteral("s1")}, g_scriptures);
    link(db, "BookBaseCategories", "categoryId", g_ancestorFirst, g_gita);
    addRussianBook(db, g_descendantFirst, {QStringLiteral("s1")}, g_puranas);
    link(db, "BookBaseCategories", "categoryId", g_descendantFirst, g_legends);
    addRussianBook(db, g_descendantAfterAnother, {QStringLiteral("s1")}, g_puranas);
    link(db, "BookBaseCategories", "categoryId", g_descendantAfterAnother, g_legends);
    link(db, "BookBaseCategories", "categoryId", g_descendantAfterAnother, g_biographies);

    const QStringList both{QStringLiteral("s1"), QStringLiteral("s2")};
    for (const auto &[bookId, order, sanskrit] :
         {std::tuple{g_sanskritBeforeEnglish, "ru;st;en;", both}, std::tuple{g_englishBeforeSanskrit, "ru;en;st;", both},
          std::tuple{g_sanskritLacksFirst, "ru;st;en;", QStringList{QStringLiteral("s2")}},
          std::tuple{g_cached, "ru;st;en;", QStringList{QStringLiteral("s2")}}}) {
        // The rows go in as Russian, Sanskrit, English for all four books, so 820 and 821 differ
        // only in the languages string: a lookup in insertion order would answer Sanskrit for
        // both, but 821 must answer English.
        addRussianBook(db, bookId, both);
        addLanguage(db, bookId, KC::Sanskrit, sanskrit);
        addLanguage(db, bookId, KC::English, both);
        setLanguages(db, bookId, QString::fromLatin1(order));
    }
    // English exists here but shares no slug with the Russian sections, so a second language is
    // listed and still has nothing to offer.
    addRussianBook(db, g_noCounterpart, both);
    addLanguage(db, g_noCounterpart, KC::English, {QStringLiteral("s9")});
    setLanguages(db, g_noCounterpart, QStringLiteral("ru;en;"));
    addRussianBook(db, g_elsewhere, both);

    addRussianBook(db, g_edition, {QStringLiteral("12")});
    addLanguage(db, g_edition, KC::English, {QStringLiteral("12")});
    setLanguages(db, g_edition, QStringLiteral("ru;en;"));
    addBook(db, g_sanskritEdition, KC::Sanskrit, {QStringLiteral("Dvādaśa")});
    db.exec(QStringLiteral("UPDATE BookSections3 SET slug='12' WHERE bookId=%1").arg(g_sanskritEdition));
    insertRow(db, QStringLiteral("ArchiBooks"), {{"id", g_loneWork}, {"name_ru", QStringLiteral("Одинокий труд")}});
    // Has the slug "12" as well, but in another work: the lists for the work of book 101 would
    // show 832 if the slug alone decided.
    addRussianBook(db, g_loneEdition, {QStringLiteral("12")});
    for (const int bookId : {g_edition, g_sanskritEdition})
        db.exec(QStringLiteral("UPDATE BookBase SET archiBookId=%1 WHERE id=%2").arg(g_archiBook).arg(bookId));
    db.exec(QStringLiteral("UPDATE BookBase SET archiBookId=%1 WHERE id=%2").arg(g_loneWork).arg(g_loneEdition));
}

// The path holds the book and no section, so a tab opened from it has no current section until
// commitVisibleSection() is called; the last row of the editions test relies on that.
QUrl bookAddress(int bookId, KC::Language language)
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(language);
    address.catalogTab = KC::Categories;
    address.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookId}});
    return address.toUrl();
}

// A tab showing the reader page, wired as the tab's content view wires it; the book is not opened yet.
class Reader
{
public:
    // The address is set before the status is attached, so a test can call openBook() straight
    // after building a Reader. Tab and status are given pointers to each other and must stay in
    // place while the Reader lives.
    Reader(int bookId, KC::Language language)
    {
        tab.setUrl(bookAddress(bookId, language));
        status.setTabStatus(&tab);
        tab.setPageStatus(&status);
        status.initialize();
    }

    // The book of the address opened, as the page logic opens it once the frame has loaded.
    bool open(int bookId, KC::Language language)
    {
        tab.setUrl(bookAddress(bookId, language));
        return status.openBook();
    }

    // Read by name through the meta-object, as QML reads it. A name that does not exist would
    // yield a default-made language and no error, so the string has to follow the property.
    KC::Language otherLanguage() const { return status.property("anotherBookLanguage").value<KC::Language>(); }

    // Declared before status so that it outlives it: members are destroyed in reverse order, and
    // status was given a pointer to this tab.
    TabStatus tab;
    OpenBookStatus status;
};

// The people of the information map as "id:name".
QStringList people(const QVariant &list)
{
    QStringList answer;
    for (const QVariant &person : list.toList()) {
        const QVariantMap map = person.toMap();
        answer << QStringLiteral("%1:%2").arg(map.value(QStringLiteral("id")).toInt())
                      .arg(map.value(QStringLiteral("name")).toString());
    }
    return answer;
}

// The books of the editions map as "id:name:languages".
QStringList editions(const QVariant &list)
{
    QStringList answer;
    for (const QVariant &book : list.toList()) {
        const QVariantMap map = book.toMap();
        // The languages keep the order of the answer; nothing is sorted here. For book 830 the
        // tests expect "en,ru" although its record says "ru;en;", so the expected strings fix that
        // order too.
        QStringList languages;
        for (const QVariant &language : map.value(QStringLiteral("languages")).toList())
            languages << KC::languageToShortString(language.value<KC::Language>());
        answer << QStringLiteral("%1:%2:%3")
                      .arg(map.value(QStringLiteral("id")).toInt())
                      .arg(map.value(QStringLiteral("name")).toString(), languages.join(QLatin1Char(',')));
    }
    return answer;
}

} // namespace

// The library, registry and events are made once and shared by all tests, and just the recorded
// errors are cleared in between. A test that changes the library must therefore keep to a book no
// other test opens, as 825 is.
class TestBookInformation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void informationNamesPeopleAndPlacements_data();
    void informationNamesPeopleAndPlacements();
    void otherLanguageFollowsTheBookRecordsOrder_data();
    void otherLanguageFollowsTheBookRecordsOrder();
    void otherLanguagesAreReadOncePerBook();
    void editionsListTheOtherBooksOfTheWork_data();
    void editionsListTheOtherBooksOfTheWork();

private:
    std::unique_ptr<ThreadLibrary> m_library;
    KestrovaEvents m_events;
    std::unique_ptr<TabStatusMngr> m_tabs;
    QStringList m_errors;
};

void TestBookInformation::initTestCase()
{
    KestrovaText::initTextTables();
    m_library = std::make_unique<ThreadLibrary>(addLibrary);
    ApplicationServices::setEvents(&m_events);
    m_tabs = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabs.get());
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    // The receiver captures this, so cleanupTestCase() has to unset it before the object goes.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

// Takes things down in the reverse order of the set-up. The registry is unregistered before m_tabs
// is reset, so ApplicationServices holds no pointer to a destroyed object, and the library goes
// last.
void TestBookInformation::cleanupTestCase()
{
    ApplicationServices::setErrorReceiver(nullptr);
    ApplicationServices::setHtmlCreator(nullptr);
    ApplicationServices::setTabStatusMngr(nullptr);
    m_tabs.reset();
    ApplicationServices::setEvents(nullptr);
    m_library.reset();
}

// Qt Test calls this before each row of a data-driven test too, so an error expected by one row
// cannot fail the next.
void TestBookInformation::init()
{
    m_errors.clear();
}

void TestBookInformation::informationNamesPeopleAndPlacements_data()
{
    QTest::addColumn<int>("bookId"); // 0: no book open
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("bookName");
    QTest::addColumn<QStringList>("authors");
    QTest::addColumn<QStringList>("commentators");
    QTest::addColumn<QStringList>("categories");
    QTest::addColumn<QString>("error"); // the map is invalid when set

    const QString author = QStringLiteral("10:Шри Гопала Даса");
    const QString scriptures = QStringLiteral("Писания");
    // Names come from the spiritual name in the page language: 810 has only a first and last name
    // in Russian, so "810:" is expected with nothing after the colon.
    QTest::newRow("two categories, a person without a spiritual name")
        << g_twoCategories << KC::Russian << "Книга о двух местах" << QStringList{author, "810:"}
        << QStringList{"11:", "811:Бхакти Деви"} << QStringList{"Писания • Шримад-Бхагаватам", "Жизнеописания"}
        << QString();
    QTest::newRow("ancestor first: both paths")
        << g_ancestorFirst << KC::Russian << "Book 802" << QStringList{author} << QStringList()
        << QStringList{scriptures, "Писания • Бхагавад-гита"} << QString();
    // The ancestor lies on the first path: the search for a further category finds none and the list ends.
    QTest::newRow("descendant first: its path alone")
        << g_descendantFirst << KC::Russian << "Book 803" << QStringList{author} << QStringList()
        << QStringList{"Предания • Пураны"} << QString();
    // Biographies is linked last but expected first, so the order is not that of linking. Legends,
    // though linked directly, gets no line of its own: it already stands on the path to Purāṇas.
    QTest::newRow("descendant first after another category")
        << g_descendantAfterAnother << KC::Russian << "Book 804" << QStringList{author} << QStringList()
        << QStringList{"Жизнеописания", "Предания • Пураны"} << QString();
    QTest::newRow("names in the page language")
        << g_bhagavatamBook << KC::English << "Śrīmad-Bhāgavatam. Canto 1" << QStringList{"10:Śrī Gopāla Dāsa"}
        << QStringList() << QStringList{"Scriptures • Śrīmad-Bhāgavatam"} << QString();
    // The book opens, but without a placement the whole answer is refused: its name and people are
    // not returned either.
    QTest::newRow("no category") << g_noCategory << KC::Russian << QString() << QStringList() << QStringList()
                                 << QStringList() << "Book category not found!";
    QTest::newRow("no book open") << 0 << KC::Russian << QString() << QStringList() << QStringList()
                                  << QStringList() << "Book not open";
}

void TestBookInformation::informationNamesPeopleAndPlacements()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, bookName);
    QFETCH(QStringList, authors);
    QFETCH(QStringList, commentators);
    QFETCH(QStringList, categories);
    QFETCH(QString, error);

    // With id 0 the tab still carries the address of book 800; what is left out is just the call
    // to openBook().
    Reader reader(bookId == 0 ? g_twoCategories : bookId, language);
    if (bookId != 0)
        QVERIFY(reader.status.openBook());
    kestrova::test::MessageLog log;
    QVariant info;
    // Called by name, as QML calls it. The return type has to match the method's declaration, or
    // invokeMethod() returns false. Caller and object share a thread, so the call is direct and
    // info is filled on return.
    QVERIFY(QMetaObject::invokeMethod(&reader.status, "getBookInfo", Q_RETURN_ARG(QVariant, info)));

    if (!error.isEmpty()) {
        QVERIFY(!info.isValid());
        // One failure must show up in two places: at the receiver as the bare text, and in the log
        // with the method's name in front, as in "OpenBookStatus::getBookInfo: Book not open".
        QCOMPARE(m_errors, QStringList{error});
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("OpenBookStatus::getBookInfo: ") + error), 1);
        return;
    }
    const QVariantMap map = info.toMap();
    // keys() comes sorted from the map, so the expected list is alphabetical, and the comparison
    // also fails on an additional or missing entry.
    QCOMPARE(map.keys(), (QStringList{"authors", "bookName", "categories", "commentators"}));
    QCOMPARE(map.value(QStringLiteral("bookName")).toString(), bookName);
    QCOMPARE(people(map.value(QStringLiteral("authors"))), authors);
    QCOMPARE(people(map.value(QStringLiteral("commentators"))), commentators);
    QCOMPARE(map.value(QStringLiteral("categories")).toStringList(), categories);
    QVERIFY(m_errors.isEmpty());
}

void TestBookInformation::otherLanguageFollowsTheBookRecordsOrder_data()
{
    QTest::addColumn<int>("bookId");
    // Number of the Russian section within the book, from which the test makes its code: 1 in book
    // 820 becomes "820-1".
    QTest::addColumn<int>("section");
    QTest::addColumn<KC::Language>("expected");

    QTest::newRow("Sanskrit listed first") << g_sanskritBeforeEnglish << 1 << KC::Sanskrit;
    QTest::newRow("English listed first") << g_englishBeforeSanskrit << 1 << KC::English;
    // Section 1 has the slug "s1". Sanskrit is listed first but holds only "s2", so the search
    // goes on to English; in the next row section 2 has "s2" and Sanskrit answers.
    QTest::newRow("first listed lacks the section") << g_sanskritLacksFirst << 1 << KC::English;
    QTest::newRow("first listed holds the next section") << g_sanskritLacksFirst << 2 << KC::Sanskrit;
    QTest::newRow("no language holds it") << g_noCounterpart << 1 << KC::InvalidLanguage;
}

void TestBookInformation::otherLanguageFollowsTheBookRecordsOrder()
{
    QFETCH(int, bookId);
    QFETCH(int, section);
    QFETCH(KC::Language, expected);

    Reader reader(bookId, KC::Russian);
    QVERIFY(reader.status.openBook());
    // The other language depends on the section being read, so one is committed before the
    // property is checked.
    QVERIFY(reader.status.commitVisibleSection(QStringLiteral("%1-%2").arg(bookId).arg(section)));
    QCOMPARE(reader.otherLanguage(), expected);
    QVERIFY(m_errors.isEmpty());
}

void TestBookInformation::otherLanguagesAreReadOncePerBook()
{
    const auto section = [](int index) { return QStringLiteral("%1-%2").arg(g_cached).arg(index); };
    Reader reader(g_cached, KC::Russian);
    QVERIFY(reader.status.openBook());
    // Sanskrit, listed first, lacks the section; English has it.
    QVERIFY(reader.status.commitVisibleSection(section(1)));
    QCOMPARE(reader.otherLanguage(), KC::English);

    // The library changes under the open book: Sanskrit gains the section and English loses every section.
    KestrovaDB &db = *KestrovaDB::getThreadDB();
    // Index 0 gives the range 0 to 1, clear of the "s2" that addLanguage() put at index 1 with the
    // range 2 to 3.
    addSection(db, g_cached, KC::Sanskrit, QStringLiteral("825st-s1"), QStringLiteral("s1"), 0);
    db.exec(QStringLiteral("DELETE FROM BookSections1 WHERE bookId=%1").arg(g_cached));

    // Both languages were read with the book: every later section is answered from what was read then.
    QVERIFY(reader.status.commitVisibleSection(section(2)));
    // Sanskrit holds "s2" before and after the change, so this check proves little alone; the step
    // moves the reader off section 1, which makes the next commit a real change of section.
    QCOMPARE(reader.otherLanguage(), KC::Sanskrit);
    QVERIFY(reader.status.commitVisibleSection(section(1)));
    // A fresh read would give Sanskrit here, as English has no sections of this book left in the
    // library.
    QCOMPARE(reader.otherLanguage(), KC::English);
    QVERIFY(reader.status.openBook()); // the same book rewound keeps them
    QVERIFY(reader.status.commitVisibleSection(section(1)));
    QCOMPARE(reader.otherLanguage(), KC::English);

    // After another book the sections are read again, as the library has them now.
    QVERIFY(reader.open(g_elsewhere, KC::Russian));
    QVERIFY(reader.open(g_cached, KC::Russian));
    QVERIFY(reader.status.commitVisibleSection(section(1)));
    // The same section as before, now with the other answer: Sanskrit has gained "s1" and comes
    // before English in "ru;st;en;".
    QCOMPARE(reader.otherLanguage(), KC::Sanskrit);
    QVERIFY(m_errors.isEmpty());
}

void TestBookInformation::editionsListTheOtherBooksOfTheWork_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("section"); // empty: none current
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariantMap>("work"); // "archiBookId" and "archiBookName"; empty: an empty answer
    QTest::addColumn<QStringList>("books");

    const QVariantMap gita{{"archiBookId", g_archiBook}, {"archiBookName", "Гита"}};
    // The open book 101 is left out, and 831, which has only a Sanskrit record, appears under the
    // name from there.
    QTest::newRow("Russian page: short names, languages of each")
        << g_gitaBook << KC::Russian << "12" << 2 << gita << QStringList{"830:B830:en,ru", "831:B831:st"};
    QTest::newRow("English page")
        << g_gitaBook << KC::English << "12" << 2 << QVariantMap{{"archiBookId", g_archiBook}, {"archiBookName", "Gita"}}
        << QStringList{"830:B830 en:en,ru", "831:B831:st"};
    QTest::newRow("another edition open") << g_edition << KC::Russian << "830-1" << 2 << gita
                                          << QStringList{"101:том 10:en,ru", "831:B831:st"};
    // A missing work name gives an empty string, not an empty answer. The listed books have no
    // Sanskrit record and appear under their English short names, although both have Russian ones
    // too.
    QTest::newRow("work without a name in the page language")
        << g_sanskritEdition << KC::Sanskrit << "831-1" << 2
        << QVariantMap{{"archiBookId", g_archiBook}, {"archiBookName", ""}}
        << QStringList{"101:volume 10:en,ru", "830:B830 en:en,ru"};
    // The work is still named, with an empty list; this differs from the last two rows, whose
    // answer is an empty map.
    QTest::newRow("slug no other book holds") << g_gitaBook << KC::Russian << "12.5–7" << 0 << gita << QStringList();
    QTest::newRow("alone in its work") << g_loneEdition << KC::Russian << "832-1" << 0
                                       << QVariantMap{{"archiBookId", g_loneWork}, {"archiBookName", "Одинокий труд"}}
                                       << QStringList();
    QTest::newRow("book of no work") << g_bhagavatamBook << KC::Russian << "1.1.1" << 0 << QVariantMap()
                                     << QStringList();
    // Book 101 belongs to a work, but with no current section there is no slug to look for, so the
    // answer is as empty as for a book of no work.
    QTest::newRow("no current section") << g_gitaBook << KC::Russian << QString() << 0 << QVariantMap()
                                        << QStringList();
}

void TestBookInformation::editionsListTheOtherBooksOfTheWork()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, section);
    QFETCH(int, count);
    QFETCH(QVariantMap, work);
    QFETCH(QStringList, books);

    Reader reader(bookId, language);
    QVERIFY(reader.status.openBook());
    if (!section.isEmpty())
        QVERIFY(reader.status.commitVisibleSection(section));
    // Read before getArchiBookInfo() is called, so the count has to come from opening the book and
    // committing the section, not from the panel's request.
    QCOMPARE(reader.status.property("archiBookCount").toInt(), count);

    QVariantMap map;
    QVERIFY(QMetaObject::invokeMethod(&reader.status, "getArchiBookInfo", Q_RETURN_ARG(QVariantMap, map)));
    if (work.isEmpty()) {
        QVERIFY(map.isEmpty());
    } else {
        QCOMPARE(map.keys(), (QStringList{"archiBookId", "archiBookName", "books"}));
        QCOMPARE(map.value(QStringLiteral("archiBookId")).toInt(), work.value(QStringLiteral("archiBookId")).toInt());
        QCOMPARE(map.value(QStringLiteral("archiBookName")).toString(),
                 work.value(QStringLiteral("archiBookName")).toString());
        // The open book is never among them.
        QCOMPARE(editions(map.value(QStringLiteral("books"))), books);
    }
    // The count is what the panel lists.
    QCOMPARE(books.size(), count);
    // An empty map or list is a normal answer here, so nothing may reach the receiver even in the
    // rows that find no other book.
    QVERIFY(m_errors.isEmpty());
}

KESTROVA_GUI_TEST_MAIN(TestBookInformation)
#include "tst_bookinformation.moc"
