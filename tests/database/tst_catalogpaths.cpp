/*
 * Checks how a catalogue location (letter, category, author, book, section, favourites folder,
 * glossary, result item) is built from the library, written as a path such as
 * "/Category-1/Book-100", read back, passed as a QVariantList, turned into readable names and
 * cached. The tests are table driven: a _data slot fills rows, and the slot of the same name runs
 * once per row. Tests that need data call library(), which copies a template database made in
 * initTestCase() and registers the services on it. cleanup() drops that copy after the row, so SQL
 * changes made by one row never reach the next. The conversion tests skip library() and work on
 * text and variants alone.
 */
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/Exception.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/ItemPathCached.h"
#include "core/ItemPathCachedEx.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/DBException.h"
#include "database/DBThreadMngr.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <thread>

using namespace LibraryFixture;
using KC = KestrovaConstants;
using Items = std::vector<ParentHierarchyItem>;
// These declarations let the types travel through QTest::addColumn and QFETCH, which store values
// by metatype. They must stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(KC::Language)
Q_DECLARE_METATYPE(KC::CatalogTab)
Q_DECLARE_METATYPE(KC::CatalogItemType)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Goes through the data table as an int, since it has no metatype declaration. NotFound means the
// call threw DBNotFound, Plain means another Exception.
enum class Failure { None, NotFound, Plain };

// The form without braces is the one used both in path segments and in the uuid columns of the
// library, so the same text serves for expected paths and for SQL conditions.
QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// Type and id of every item, with the id's type, so int 5 and text "5" differ.
QStringList describe(const Items &items)
{
    QStringList out;
    for (const ParentHierarchyItem &item : items) {
        // The id is substituted last, so a percent sign inside it can't be taken for a
        // placeholder. A null QChar turns into a one-character string holding U+0000, which is why
        // expected values for an empty letter end in QChar() and not in nothing.
        out << QStringLiteral("%1:%2:%3")
                   .arg(int(item.type))
                   .arg(QString::fromLatin1(item.id.metaType().name()))
                   .arg(item.id.metaType() == QMetaType::fromType<QChar>() ? QString(item.id.value<QChar>())
                                                                           : item.id.toString());
    }
    return out;
}

ParentHierarchyItem item(KC::CatalogItemType type, const QVariant &id)
{
    return ParentHierarchyItem(type, id);
}

// The normalised name is filled in by hand next to the name; the two must stay in step when a test
// sets another name.
std::shared_ptr<GlossaryCategory> glossaryCategory(int id, const QString &name)
{
    auto c = std::make_shared<GlossaryCategory>();
    c->id = id;
    c->name = name;
    c->nameLC = KestrovaText::normalizeText(KC::English, name);
    return c;
}

// An empty short name is allowed: glossary 13 uses it to reach the case where no letter can be
// taken from the name.
std::shared_ptr<Glossary> glossary(int id, const QString &shortName)
{
    auto g = std::make_shared<Glossary>();
    g->id = id;
    g->shortName = shortName;
    g->shortNameLC = KestrovaText::normalizeText(KC::English, shortName);
    return g;
}

} // namespace

// The members from m_dir down are built in declaration order by library(). Implicit destruction
// runs in reverse, which is the same order cleanup() follows, so keep the declarations in this
// order when adding a service.
class TestCatalogPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each data row, not just after each test function, which is what
    // gives every row a fresh library.
    void cleanup();

    void pathFromTheLibrary_data();
    void pathFromTheLibrary();
    void folderGivenAsUuid();
    void bookInSeveralCategories_data();
    void bookInSeveralCategories();
    void pathFailures_data();
    void pathFailures();
    void glossaryPath_data();
    void glossaryPath();
    void pathText_data();
    void pathText();
    void writingPathText_data();
    void writingPathText();
    void listForm_data();
    void listForm();
    void ids_data();
    void ids();
    void readablePath_data();
    void readablePath();
    void cachedPath();

private:
    // Returns a reference to m_db itself, so it is good only until cleanup() resets that member.
    const std::shared_ptr<KestrovaDB> &library();

    // Holds the master file for the whole run. Tests change only the copy in m_dir.
    QTemporaryDir m_template;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestCatalogPaths::initTestCase()
{
    // Must come before the glossary helpers run, because they call normalizeText().
    KestrovaText::initTextTables();
    // The library is written once; every test that needs it gets its own copy of the file.
    QVERIFY(m_template.isValid());
    // library() copies the file under this same name, so the two places have to agree.
    createFile(m_template.filePath(QStringLiteral("Kestrova.db")));
}

// Made on first use: the conversions need no library. Reached as the program reaches it, through the
// registered connection manager.
const std::shared_ptr<KestrovaDB> &TestCatalogPaths::library()
{
    // Later calls within a row get the same connection, so a change made with exec() is seen by
    // the path built afterwards.
    if (m_db)
        return m_db;
    m_dir = std::make_unique<QTemporaryDir>();
    // QFile::copy() fails if the source is missing or the target exists. QVERIFY can't be used
    // here because it returns without a value, and this function returns a reference; hence the
    // abort.
    if (!QFile::copy(m_template.filePath(QStringLiteral("Kestrova.db")), m_dir->filePath(QStringLiteral("Kestrova.db"))))
        qFatal("The library copy failed");
    m_settings = std::make_unique<Settings>();
    // The data folder is set before LocationInfo is created on these settings, so the database is
    // looked up in the temporary copy and not in a real user's folder.
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
    m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    ApplicationServices::setLocationInfo(m_locations.get());
    // The manager is made for the current thread, the one that asks for its connection two lines
    // below. Both services have to be registered before getThreadDB() is called.
    m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
    ApplicationServices::setDBThreadMngr(m_manager.get());
    m_db = KestrovaDB::getThreadDB();
    return m_db;
}

void TestCatalogPaths::cleanup()
{
    // Teardown runs against the order of construction: first the connection, then each service is
    // unregistered before its object is destroyed, so ApplicationServices never points at a dead
    // object. The folder goes last, after the users of the file in it. When a row never called
    // library(), the resets act on null pointers and do nothing.
    m_db.reset();
    ApplicationServices::setDBThreadMngr(nullptr);
    m_manager.reset();
    ApplicationServices::setLocationInfo(nullptr);
    m_locations.reset();
    m_settings.reset();
    m_dir.reset();
}

void TestCatalogPaths::pathFromTheLibrary_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<KC::CatalogTab>("tab");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<KC::CatalogItemType>("type");
    QTest::addColumn<QString>("path");

    // Only the section code is given; the rest is found upwards. 1.1.1 leads to 1.1 and 1, then to
    // book 100, then to its category 2 and that category's parent 1.
    QTest::newRow("section, three levels, categories")
        << KC::Russian << KC::Categories << QVariant(QStringLiteral("1.1.1")) << KC::Section
        << QStringLiteral("/Category-1/Category-2/Book-100/Section-1/Section-1.1/Section-1.1.1");
    // "1.1.2-3" is one section covering a range, and its parent is 1.1. The dash in the code also
    // tests the reading back, where only the first dash of a segment separates type from id.
    QTest::newRow("section under an author")
        << KC::English << KC::Authors << QVariant(QStringLiteral("1.1.2-3")) << KC::Section
        << QStringLiteral("/Letter-S/Author-10/Book-100/Section-1/Section-1.1/Section-1.1.2-3");
    QTest::newRow("en dash section by name") << KC::English << KC::Names << QVariant(QStringLiteral("12.5–7"))
                                              << KC::Section << QStringLiteral("/Letter-V/Book-101/Section-12/Section-12.5–7");
    QTest::newRow("book by category") << KC::Russian << KC::Categories << QVariant(g_bhagavatamBook) << KC::Book
                                      << QStringLiteral("/Category-1/Category-2/Book-100");
    QTest::newRow("root category book") << KC::English << KC::Categories << QVariant(g_article) << KC::Book
                                        << QStringLiteral("/Category-4/Book-103");
    QTest::newRow("Sanskrit-only book among favourites")
        << KC::Sanskrit << KC::FavoritesByBooks << QVariant(g_sanskritBook) << KC::Book
        << QStringLiteral("/Category-1/Book-102");
    // With no tab there is nothing to place above the book, so the path starts at the book itself.
    QTest::newRow("book without a tab") << KC::Russian << KC::InvalidCatalogTab << QVariant(g_gitaBook) << KC::Book
                                        << QStringLiteral("/Book-101");
    // The letter follows the language: author 10 stands under Ш here and under S in the English
    // row above.
    QTest::newRow("author by letter") << KC::Russian << KC::Authors << QVariant(g_author) << KC::Author
                                      << QStringLiteral("/Letter-Ш/Author-10");
    QTest::newRow("category") << KC::Russian << KC::Categories << QVariant(g_gita) << KC::Category
                              << QStringLiteral("/Category-1/Category-3");
    // Favourites belong to no language. The id is passed as text because the reading back yields
    // text, and the test compares id types as well; the QUuid form has its own test.
    QTest::newRow("nested favourites folder")
        << KC::InvalidLanguage << KC::AllFavorites << QVariant(text(g_folderVerses)) << KC::FavoriteFolder
        << QStringLiteral("/FavoriteFolder-%1/FavoriteFolder-%2").arg(text(g_folderReading), text(g_folderVerses));
    QTest::newRow("top favourites folder") << KC::InvalidLanguage << KC::AllFavorites << QVariant(text(g_folderNotes))
                                           << KC::FavoriteFolder
                                           << QStringLiteral("/FavoriteFolder-%1").arg(text(g_folderNotes));
}

void TestCatalogPaths::pathFromTheLibrary()
{
    QFETCH(KC::Language, language);
    QFETCH(KC::CatalogTab, tab);
    QFETCH(QVariant, id);
    QFETCH(KC::CatalogItemType, type);
    QFETCH(QString, path);

    // Starts as true, so the check for false below proves that the call wrote to it.
    bool more = true;
    const Items items = ParentHierarchyItem::getParentHierarchyItems(library(), language, tab, id, type, {}, &more);
    QCOMPARE(ParentHierarchyItem::parentHierarchyItemsToPath(items, false), path);
    // The item itself comes last, as it was given.
    QCOMPARE(items.back().type, type);
    QCOMPARE(items.back().id, id);
    // In these two tabs a book is reached through a category. False means that no further category
    // is left to show the book under, and in the fixture file these books have just one.
    if (type == KC::Book && (tab == KC::Categories || tab == KC::FavoritesByBooks))
        QVERIFY(!more);
    // Written and read again, the path is the same.
    bool ok = false;
    // describe() includes the id type, so this also demands that a book id comes back as int and a
    // section code as QString.
    QCOMPARE(describe(ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, &ok)), describe(items));
    QVERIFY(ok);
}

void TestCatalogPaths::folderGivenAsUuid()
{
    // The favourites tree hands a folder over as a QUuid; its ancestors are written as text.
    const Items items = ParentHierarchyItem::getParentHierarchyItems(library(), KC::InvalidLanguage, KC::AllFavorites,
                                                                     QVariant(g_folderVerses), KC::FavoriteFolder, {},
                                                                     nullptr);
    QCOMPARE(items.size(), std::size_t(2));
    QCOMPARE(items.front().id, QVariant(text(g_folderReading)));
    QCOMPARE(items.back().id, QVariant(g_folderVerses));
    QUuid folder;
    // The outputs that aren't wanted are passed as null. The list holds two folders with
    // differently typed ids, a QString and a QUuid, and the inner one has to come out as a QUuid.
    ParentHierarchyItem::getIds(nullptr, nullptr, nullptr, nullptr, &folder, nullptr, items);
    QCOMPARE(folder, g_folderVerses);
}

void TestCatalogPaths::bookInSeveralCategories_data()
{
    // "used" lists categories under which the book has already been shown. The call picks the
    // first one not in it, and "more" tells whether yet another remains. A chosen value of 0
    // stands for the case where none is left.
    QTest::addColumn<std::vector<int>>("used");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("more");
    // Book 100 is in Bhagavatam, Gita and Biographies; the Russian catalogue orders them so.
    QTest::newRow("none used") << std::vector<int>{} << g_bhagavatam << true;
    QTest::newRow("first used") << std::vector<int>{g_bhagavatam} << g_gita << true;
    // The list is deliberately not in catalogue order: 3 and 2 are used, so 4 is chosen and
    // nothing remains after it.
    QTest::newRow("two used") << std::vector<int>{g_gita, g_bhagavatam} << g_biographies << false;
    // The choice restarts from the top and does not continue after the used one: with 3 used,
    // category 2 is chosen, and 4 is still left, so "more" is true.
    QTest::newRow("middle used") << std::vector<int>{g_gita} << g_bhagavatam << true;
    QTest::newRow("all used") << std::vector<int>{g_bhagavatam, g_gita, g_biographies} << 0 << false;
}

void TestCatalogPaths::bookInSeveralCategories()
{
    QFETCH(std::vector<int>, used);
    QFETCH(int, chosen);
    QFETCH(bool, more);

    // Biographies is inserted before Gita, the opposite of the expected order, so the order of the
    // rows in the table can't produce the right answer by chance.
    for (int category : {g_biographies, g_gita})
        library()->exec(QStringLiteral("INSERT INTO BookBaseCategories VALUES(%1, %2)").arg(g_bhagavatamBook).arg(category));
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
    // comparison.
    bool reported = !more;
    const auto build = [&] {
        return ParentHierarchyItem::getParentHierarchyItems(library(), KC::Russian, KC::Categories, g_bhagavatamBook,
                                                            KC::Book, used, &reported);
    };
    // Even when the call throws, it must first have set the flag to false; here it started as
    // true.
    if (chosen == 0) {
        QVERIFY_THROWS_EXCEPTION(DBNotFound, build());
        QCOMPARE(reported, false);
        return;
    }
    const Items items = build();
    QCOMPARE(reported, more);
    // The book is last, so its category is the item before it. For Biographies, a root category,
    // that is also the first item; for the other two, category 1 stands in front.
    QCOMPARE(items.at(items.size() - 2).type, KC::Category);
    QCOMPARE(items.at(items.size() - 2).id.toInt(), chosen);
    QCOMPARE(items.front().type, KC::Category);
}

void TestCatalogPaths::pathFailures_data()
{
    // "change" is SQL run on this row's copy to damage the data before the path is built. An empty
    // text leaves the library as it is.
    QTest::addColumn<QString>("change");
    QTest::addColumn<KC::CatalogTab>("tab");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<KC::CatalogItemType>("type");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");

    const int notFound = int(Failure::NotFound);
    const int plain = int(Failure::Plain);
    // Glossaries are located by the overload that takes a glossary and its tree manager, as
    // glossaryPath() does. Asking for one by id throws.
    QTest::newRow("glossary needs the other form") << QString() << KC::Glossaries << QVariant(3) << KC::Glossary
                                                   << plain << QStringLiteral("ERROR 0x58465451");
    QTest::newRow("book in a tab without books") << QString() << KC::SearchResults << QVariant(g_gitaBook) << KC::Book
                                                 << plain << QStringLiteral("Unknown error 0x87962234");
    QTest::newRow("book without category")
        << QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=101") << KC::Categories << QVariant(g_gitaBook)
        << KC::Book << notFound << QStringLiteral("Book category not found!");
    QTest::newRow("book without authors")
        << QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId=101") << KC::Authors << QVariant(g_gitaBook)
        << KC::Book << notFound << QStringLiteral("Book authors not found!");
    // The test asks in Russian and this book exists only in Sanskrit, so the search for its
    // category finds nothing and the message is the same as for a book with no category.
    QTest::newRow("book without edition in the language")
        << QString() << KC::Categories << QVariant(g_sanskritBook) << KC::Book << notFound
        << QStringLiteral("Book category not found!");
    QTest::newRow("unknown section") << QString() << KC::Categories << QVariant(QStringLiteral("9.9")) << KC::Section
                                     << notFound
                                     << QStringLiteral("selectParentSection: Section not found(code=\"9.9\" language=2)");
    // After the change the chain is 1.1, 1, 1.1.1 and then 1.1 again. The message names the code
    // met for the second time, here the starting one. Without the cycle check the climb would
    // never end.
    QTest::newRow("section chain loops")
        << QStringLiteral("UPDATE BookSections2 SET parentCode='1.1.1' WHERE code='1'") << KC::Categories
        << QVariant(QStringLiteral("1.1")) << KC::Section << notFound
        << QStringLiteral("Section path has a cycle (code=\"1.1\")");
    // Book 100 is in category 2, whose parent is 1; the change makes 2 the parent of 1, so the
    // climb goes 2, 1, 2 and stops at id 2.
    QTest::newRow("category chain loops") << QStringLiteral("UPDATE Categories SET parentId=2 WHERE id=1")
                                          << KC::Categories << QVariant(g_bhagavatamBook) << KC::Book << notFound
                                          << QStringLiteral("Category path has a cycle (id=2)");
    // The shortest possible cycle: the first step up already leads back to the start.
    QTest::newRow("category is its own parent") << QStringLiteral("UPDATE Categories SET parentId=4 WHERE id=4")
                                                << KC::Categories << QVariant(g_biographies) << KC::Category << notFound
                                                << QStringLiteral("Category path has a cycle (id=4)");
    // The outer folder is hung under its own child, so the climb goes from the verses folder to
    // the reading folder and back.
    QTest::newRow("folder chain loops")
        << QStringLiteral("UPDATE FavoritesCatalog SET parentUuid='%1' WHERE uuid='%2'")
               .arg(text(g_folderVerses), text(g_folderReading))
        << KC::AllFavorites << QVariant(text(g_folderVerses)) << KC::FavoriteFolder << notFound
        << QStringLiteral("Favorite folder path has a cycle (uuid=%1)").arg(text(g_folderVerses));
    QTest::newRow("unknown folder") << QString() << KC::AllFavorites
                                    << QVariant(QStringLiteral("6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0009")) << KC::FavoriteFolder
                                    << notFound
                                    << QStringLiteral("Favorite folder (uuid=6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0009) not exists");
}

void TestCatalogPaths::pathFailures()
{
    QFETCH(QString, change);
    QFETCH(KC::CatalogTab, tab);
    QFETCH(QVariant, id);
    QFETCH(KC::CatalogItemType, type);
    QFETCH(int, failure);
    QFETCH(QString, message);

    if (!change.isEmpty())
        library()->exec(change);
    // Folders are asked for without a language, as in the successful rows. Russian explains the
    // "language=2" in the message for the unknown section.
    const KC::Language language = tab == KC::AllFavorites ? KC::InvalidLanguage : KC::Russian;
    const auto build = [&] {
        ParentHierarchyItem::getParentHierarchyItems(library(), language, tab, id, type, {}, nullptr);
    };
    // Stays empty if nothing is thrown, and the comparison then fails because each row expects a
    // message.
    QString thrown;
    bool wasNotFound = false;
    // DBNotFound is caught first, so an exception that reaches the second handler leaves
    // wasNotFound false. This tells the two kinds of failure apart even when only the message
    // would match.
    try {
        build();
    } catch (const DBNotFound &e) {
        wasNotFound = true;
        thrown = QString::fromUtf8(e.what());
    } catch (const Exception &e) {
        thrown = QString::fromUtf8(e.what());
    }
    QCOMPARE(thrown, message);
    QCOMPARE(wasNotFound, failure == int(Failure::NotFound));
}

void TestCatalogPaths::glossaryPath_data()
{
    QTest::addColumn<KC::CatalogTab>("tab");
    QTest::addColumn<int>("categoryId");
    QTest::addColumn<int>("glossaryId");
    QTest::addColumn<QString>("path");

    QTest::newRow("three categories deep") << KC::Glossaries << 3 << 12 << QStringLiteral("/Category-1/Category-2/Category-3/Glossary-12");
    QTest::newRow("root category") << KC::Glossaries << 1 << 10 << QStringLiteral("/Category-1/Glossary-10");
    // By letter, the category chain is left out, and the letter comes from the normalised name:
    // "Ādi Purāṇa" stands under a plain A.
    QTest::newRow("by letter") << KC::GlossariesNames << 3 << 12 << QStringLiteral("/Letter-A/Glossary-12");
    // No short name gives a null letter, so the expected path holds a U+0000 character after
    // "Letter-".
    QTest::newRow("glossary without short name") << KC::GlossariesNames << 4 << 13 << QStringLiteral("/Letter-%1/Glossary-13").arg(QChar());
    // Category 0 tells the test to make a glossary that is in no category of the tree; its path is
    // then the glossary alone.
    QTest::newRow("glossary without category") << KC::Glossaries << 0 << 14 << QStringLiteral("/Glossary-14");
    // An empty path marks a row where the call has to throw, because this tab doesn't show
    // glossaries.
    QTest::newRow("other tab") << KC::Categories << 1 << 10 << QString();
}

void TestCatalogPaths::glossaryPath()
{
    QFETCH(KC::CatalogTab, tab);
    QFETCH(int, categoryId);
    QFETCH(int, glossaryId);
    QFETCH(QString, path);

    // Scriptures (1) > Commentaries (2) > Notes (3); Philosophy (4).
    GlossaryTree tree;
    auto scriptures = glossaryCategory(1, QStringLiteral("Scriptures"));
    auto commentaries = glossaryCategory(2, QStringLiteral("Commentaries"));
    auto notes = glossaryCategory(3, QStringLiteral("Notes"));
    auto philosophy = glossaryCategory(4, QStringLiteral("Philosophy"));
    tree.addCategory(scriptures);
    tree.addCategory(philosophy);
    scriptures->addCategory(commentaries);
    commentaries->addCategory(notes);
    scriptures->addGlossary(glossary(10, QStringLiteral("Bhagavad-gītā")));
    notes->addGlossary(glossary(12, QStringLiteral("Ādi Purāṇa")));
    philosophy->addGlossary(glossary(13, QString()));
    // The tree is stored in the library before the manager is created and asked for its container.
    library()->setGlossaryTree(tree);

    // Declared before the manager, which gets a pointer to it, so that it is destroyed after the
    // manager.
    KestrovaEvents events;
    GlossaryTreeMngr holder(&events);
    std::shared_ptr<const GlossaryContainer> container;
    holder.pGetGlossaryTreeAndGlossaryContainer(nullptr, &container);
    // The glossary is taken from the loaded container by category and id, not from the objects
    // built above, so its place in the tree is the one the manager knows.
    const std::shared_ptr<const Glossary> target =
        categoryId ? container->getGlossary(categoryId, glossaryId) : glossary(glossaryId, QStringLiteral("Loose"));
    QVERIFY(target);

    const auto build = [&] {
        return ParentHierarchyItem::getParentHierarchyItems(library(), KC::English, tab, target, holder);
    };
    if (path.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(Exception, build());
        return;
    }
    const Items items = build();
    QCOMPARE(ParentHierarchyItem::parentHierarchyItemsToPath(items, false), path);
    QCOMPARE(items.back().type, KC::Glossary);
}

void TestCatalogPaths::pathText_data()
{
    // Expected items have the form of describe(): type number, id type, id. "asText" selects the
    // slug form, where ids are kept as text; the plain form turns ids of books, categories and
    // authors into int.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ok");

    const QString folder = text(g_folderVerses);
    QTest::newRow("category, book, section")
        << QStringLiteral("/Category-12/Book-345/Section-1.2") << false
        << QStringList{QStringLiteral("2:int:12"), QStringLiteral("4:int:345"), QStringLiteral("5:QString:1.2")} << true;
    QTest::newRow("book slug in slug form") << QStringLiteral("/Book-abc") << true << QStringList{QStringLiteral("4:QString:abc")} << true;
    // Text that is no number gives id 0, and the path still counts as read. A caller in plain form
    // can't rely on ok to notice a slug.
    QTest::newRow("book slug in plain form") << QStringLiteral("/Book-abc") << false << QStringList{QStringLiteral("4:int:0")} << true;
    // The segment is split at its first dash only; a split at the last one would cut the uuid
    // apart.
    QTest::newRow("uuid keeps its dashes") << QStringLiteral("/FavoriteFolder-") + folder << false
                                           << QStringList{QStringLiteral("8:QString:") + folder} << true;
    QTest::newRow("range code and en dash") << QStringLiteral("/Section-2.4-6/Section-12.5–7") << false
                                            << QStringList{QStringLiteral("5:QString:2.4-6"), QStringLiteral("5:QString:12.5–7")}
                                            << true;
    // Just the first character is kept as the letter, so "Шри" becomes Ш.
    QTest::newRow("letter") << QStringLiteral("/Letter-Шри/Author-10") << false
                            << QStringList{QStringLiteral("1:QChar:Ш"), QStringLiteral("3:int:10")} << true;
    QTest::newRow("empty letter") << QStringLiteral("/Letter-") << false << QStringList{QStringLiteral("1:QChar:") + QChar()} << true;
    // 99999999999 exceeds the largest int, 2147483647. The result is 0 and not a wrapped number,
    // again with ok true.
    QTest::newRow("number beyond int") << QStringLiteral("/Category-99999999999") << false << QStringList{QStringLiteral("2:int:0")} << true;
    // A segment without a dash spoils the whole path: even the good "Book-1" before it is dropped,
    // and ok is false.
    QTest::newRow("segment without dash") << QStringLiteral("/Book-1/Category12") << false << QStringList{} << false;
    // An unknown type is milder: in plain form that segment is skipped and the others are kept.
    // The slug form below keeps it, with type number 0.
    QTest::newRow("unknown type dropped") << QStringLiteral("/Colour-5/Book-7") << false << QStringList{QStringLiteral("4:int:7")} << true;
    QTest::newRow("unknown type kept as text") << QStringLiteral("/Colour-5") << true << QStringList{QStringLiteral("0:QString:5")} << true;
    QTest::newRow("quote in a slug") << QStringLiteral("/Book-gopala's-gita/Section-12") << true
                                     << QStringList{QStringLiteral("4:QString:gopala's-gita"), QStringLiteral("5:QString:12")} << true;
    QTest::newRow("empty text") << QString() << false << QStringList{} << true;
    QTest::newRow("lone slash") << QStringLiteral("/") << false << QStringList{} << true;
}

void TestCatalogPaths::pathText()
{
    QFETCH(QString, path);
    QFETCH(bool, asText);
    QFETCH(QStringList, expected);
    QFETCH(bool, ok);

    // Expected messages must be announced before the call that logs them. Qt Test also fails the
    // row if an announced message doesn't appear, so the warnings themselves are under test.
    if (!ok)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("parentHierarchyItemsFromPath: ERROR 1. path: \"%1\"").arg(path)));
    if (path.contains(QLatin1String("Colour")) && !asText)
        QTest::ignoreMessage(QtCriticalMsg, "parentHierarchyItemsFromPath: Invalid item type: Colour");
    bool reported = !ok;
    QCOMPARE(describe(ParentHierarchyItem::parentHierarchyItemsFromPath(path, asText, &reported)), expected);
    QCOMPARE(reported, ok);
}

void TestCatalogPaths::writingPathText_data()
{
    QTest::addColumn<QVariantList>("items");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("path");

    // The column is a QVariantList because Items has no metatype declaration. The test turns it
    // back into items, so ids here also survive a trip through the list form.
    const auto list = [](std::initializer_list<ParentHierarchyItem> items) {
        return ParentHierarchyItem::parentHierarchyItemsToVariant(Items(items));
    };
    QTest::newRow("plain form") << list({item(KC::Category, 12), item(KC::Book, 345), item(KC::Section, QStringLiteral("1.2"))})
                                << false << QStringLiteral("/Category-12/Book-345/Section-1.2");
    QTest::newRow("letter and text ids") << list({item(KC::Letter, QChar(u'Ш')), item(KC::FavoriteItemId, text(g_favoriteLoose))})
                                         << false << QStringLiteral("/Letter-Ш/FavoriteItemId-") + text(g_favoriteLoose);
    QTest::newRow("slug form") << list({item(KC::Book, g_quotedSlug), item(KC::Section, QStringLiteral("12.5–7"))}) << true
                               << QStringLiteral("/Book-gopala's-gita/Section-12.5–7");
    // The slug form accepts int ids too and simply writes their digits.
    QTest::newRow("slug form writes numbers as text") << list({item(KC::Category, 3), item(KC::SRItemId, 17)}) << true
                                                      << QStringLiteral("/Category-3/SRItemId-17");
    QTest::newRow("empty path") << QVariantList() << false << QString();
}

void TestCatalogPaths::writingPathText()
{
    QFETCH(QVariantList, items);
    QFETCH(bool, asText);
    QFETCH(QString, path);
    QCOMPARE(ParentHierarchyItem::parentHierarchyItemsToPath(ParentHierarchyItem::parentHierarchyItemsFromVariant(items), asText),
             path);

    // An item of no type is still written, with an empty type text.
    QTest::ignoreMessage(QtCriticalMsg, "parentHierarchyItemsToPath: Invalid item type");
    QCOMPARE(ParentHierarchyItem::parentHierarchyItemsToPath({item(KC::InvalidCatalogItemType, 5)}, false), QStringLiteral("/-5"));
}

void TestCatalogPaths::listForm_data()
{
    QTest::addColumn<QVariantMap>("element");
    QTest::addColumn<QString>("expected");

    // An invalid type leaves the key out of the map, for the row that checks an element without a
    // type.
    const auto map = [](QVariant type, QVariant id) {
        QVariantMap m;
        if (type.isValid())
            m.insert(QStringLiteral("type"), type);
        m.insert(QStringLiteral("id"), id);
        return m;
    };
    QTest::newRow("letter as QChar") << map(1, QChar(u'A')) << QStringLiteral("1:QChar:A");
    // As in path text, a letter is one character: "Bh" is cut to B, and empty text becomes a null
    // QChar.
    QTest::newRow("letter as text") << map(1, QStringLiteral("Bh")) << QStringLiteral("1:QChar:B");
    QTest::newRow("letter as empty text") << map(1, QString()) << QStringLiteral("1:QChar:") + QChar();
    QTest::newRow("book id") << map(4, 100) << QStringLiteral("4:int:100");
    QTest::newRow("book slug") << map(4, QStringLiteral("sb")) << QStringLiteral("4:QString:sb");
    // Numbers in QML may arrive as double, so 101.0 has to become the int 101, or later
    // comparisons by id type would fail.
    QTest::newRow("book id from QML as double") << map(4, 101.0) << QStringLiteral("4:int:101");
    // The type decides the id's form: a section code is always text, so the number 12 becomes
    // "12", while the category below given as "3" becomes the int 3. A book may have either, an id
    // or a slug.
    QTest::newRow("section code given as number") << map(5, 12) << QStringLiteral("5:QString:12");
    QTest::newRow("category given as text") << map(2, QStringLiteral("3")) << QStringLiteral("2:int:3");
    QTest::newRow("type given as text") << map(QStringLiteral("8"), text(g_folderNotes)) << QStringLiteral("8:QString:") + text(g_folderNotes);
    // A missing type is read as 0, and the id keeps its int type.
    QTest::newRow("no type") << map(QVariant(), 7) << QStringLiteral("0:int:7");
}

void TestCatalogPaths::listForm()
{
    QFETCH(QVariantMap, element);
    QFETCH(QString, expected);
    const Items items = ParentHierarchyItem::parentHierarchyItemsFromVariant({element});
    QCOMPARE(describe(items), QStringList{expected});
    // And back: the map holds the type as int and the id as read.
    const QVariantMap written = ParentHierarchyItem::parentHierarchyItemsToVariant(items).at(0).toMap();
    QCOMPARE(written.value(QStringLiteral("type")).metaType(), QMetaType::fromType<int>());
    QCOMPARE(written.value(QStringLiteral("id")), items.front().id);
}

void TestCatalogPaths::ids_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bookId");
    QTest::addColumn<int>("authorId");
    QTest::addColumn<QString>("sectionCode");
    QTest::addColumn<int>("srItemId");
    QTest::addColumn<QUuid>("folder");
    QTest::addColumn<QUuid>("favorite");

    // Of nested sections, the last one wins, since it is the place the path leads to. The same
    // goes for folders below.
    QTest::newRow("nested sections: the inner one") << QStringLiteral("/Letter-S/Author-10/Book-100/Section-1/Section-1.1")
                                                    << 100 << 10 << QStringLiteral("1.1") << 0 << QUuid() << QUuid();
    QTest::newRow("search result item") << QStringLiteral("/Category-2/Book-100/Section-2.4-6/SRItemId-17")
                                        << 100 << 0 << QStringLiteral("2.4-6") << 17 << QUuid() << QUuid();
    // Kinds that don't occur give 0, an empty text or a null uuid.
    QTest::newRow("no book") << QStringLiteral("/Category-1/Category-3") << 0 << 0 << QString() << 0 << QUuid() << QUuid();
    QTest::newRow("nested folders: the inner one, and the favourite")
        << QStringLiteral("/FavoriteFolder-%1/FavoriteFolder-%2/FavoriteItemId-%3")
               .arg(text(g_folderReading), text(g_folderVerses), text(g_favoriteVersesRange))
        << 0 << 0 << QString() << 0 << g_folderVerses << g_favoriteVersesRange;
    // Books follow the opposite rule from sections and folders: the first one in the path is
    // taken, so 100 and not 101.
    QTest::newRow("two books: the one nearest the root") << QStringLiteral("/Book-100/Book-101") << 100 << 0 << QString()
                                                         << 0 << QUuid() << QUuid();
}

void TestCatalogPaths::ids()
{
    QFETCH(QString, path);
    QFETCH(int, bookId);
    QFETCH(int, authorId);
    QFETCH(QString, sectionCode);
    QFETCH(int, srItemId);
    QFETCH(QUuid, folder);
    QFETCH(QUuid, favorite);

    const Items items = ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, nullptr);
    // Stale values from an earlier path are reset first.
    int book = -1, author = -1, srItem = -1;
    QString code = QStringLiteral("stale");
    QUuid folderUuid = QUuid::createUuid(), favoriteUuid = QUuid::createUuid();
    ParentHierarchyItem::getIds(&book, &author, &code, &srItem, &folderUuid, &favoriteUuid, items);
    QCOMPARE(book, bookId);
    QCOMPARE(author, authorId);
    QCOMPARE(code, sectionCode);
    QCOMPARE(srItem, srItemId);
    QCOMPARE(folderUuid, folder);
    QCOMPARE(favoriteUuid, favorite);

    // The list overload gives the same; unwanted ids may be left out.
    int listBook = -1;
    QString listCode;
    ParentHierarchyItem::getIds(&listBook, nullptr, &listCode, nullptr, nullptr, nullptr,
                                ParentHierarchyItem::parentHierarchyItemsToVariant(items));
    QCOMPARE(listBook, bookId);
    QCOMPARE(listCode, sectionCode);
}

void TestCatalogPaths::readablePath_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // The letter is shown in upper case even if the path has it in lower case: ш becomes Ш.
    QTest::newRow("letter and author") << KC::Russian << QStringLiteral("/Letter-ш/Author-10")
                                       << QStringLiteral("Ш • Шри Гопала Даса");
    QTest::newRow("categories, book and section")
        << KC::Russian << QStringLiteral("/Category-1/Category-2/Book-100/Section-1.1")
        << QStringLiteral("Писания • Шримад-Бхагаватам • Шримад-Бхагаватам. Песнь 1 • Вопросы мудрецов");
    // The result item has no name of its own, and no separator may be left behind for it.
    QTest::newRow("no trailing separator for a result item")
        << KC::English << QStringLiteral("/Book-101/Section-12.5–7/SRItemId-4")
        << QStringLiteral("Bhagavad-gītā As It Is • Тексты 5–7");
    QTest::newRow("favourite item adds nothing") << KC::English << QStringLiteral("/Category-4/FavoriteItemId-%1").arg(text(g_favoriteNotes))
                                                 << QStringLiteral("Biographies");
    // Two cases in one: author 11 contributes an empty name but keeps its separator, and category
    // 4 falls back to the name it has in the English row above.
    QTest::newRow("category without a name in the language") << KC::Sanskrit << QStringLiteral("/Author-11/Category-4")
                                                             << QStringLiteral(" • Biographies");
    // A null text marks a row where the call has to throw.
    QTest::newRow("folder has no readable name") << KC::Russian << QStringLiteral("/FavoriteFolder-%1").arg(text(g_folderNotes))
                                                 << QString();
}

void TestCatalogPaths::readablePath()
{
    QFETCH(KC::Language, language);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const Items items = ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, nullptr);
    // Tests for null and not for empty, so a row could still expect an empty readable path by
    // giving "".
    if (expected.isNull()) {
        QVERIFY_THROWS_EXCEPTION(Exception, ParentHierarchyItem::toReadablePath(library(), language, items));
        return;
    }
    QCOMPARE(ParentHierarchyItem::toReadablePath(library(), language, items), expected);
}

void TestCatalogPaths::cachedPath()
{
    ItemPathCachedEx path;
    path.add(KC::Category, g_bhagavatam);
    path.add(KC::Book, g_bhagavatamBook);
    const QVariantList list = path.variantList();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1).toMap().value(QStringLiteral("id")).toInt(), g_bhagavatamBook);

    // A path that came in list form (from QML) grows in that form and is read as items on demand.
    ItemPathCachedEx fromQml;
    fromQml.setVariantList(list);
    // The section is added while only the list has been set, so this covers growing a path before
    // its items were ever asked for.
    fromQml.add(KC::Section, QStringLiteral("1"));
    QCOMPARE(fromQml.variantList().size(), 3);
    QCOMPARE(describe(fromQml.items()),
             (QStringList{QStringLiteral("2:int:2"), QStringLiteral("4:int:100"), QStringLiteral("5:QString:1")}));
    // The ids are worked out from the path on request, so refreshIds() comes before they are read,
    // here and again after setItems().
    fromQml.refreshIds();
    QCOMPARE(fromQml.bookId(), g_bhagavatamBook);
    QCOMPARE(fromQml.sectionCode(), QStringLiteral("1"));
    QCOMPARE(fromQml.authorId(), 0);

    // Adding to the item form drops the list form, which is then built again in full.
    fromQml.add(KC::SRItemId, 5);
    QCOMPARE(fromQml.variantList().size(), 4);
    QCOMPARE(fromQml.variantList().at(3).toMap().value(QStringLiteral("type")).toInt(), int(KC::SRItemId));

    // A new path replaces the old one in both forms.
    fromQml.setItems({item(KC::Author, g_author)});
    QCOMPARE(fromQml.variantList().size(), 1);
    fromQml.refreshIds();
    QCOMPARE(fromQml.authorId(), g_author);
    // Book 100 from the old path must not linger: the new path holds only an author.
    QCOMPARE(fromQml.bookId(), 0);

    // Moving hands both forms over.
    ItemPathCachedEx moved(std::move(path));
    QCOMPARE(moved.items().size(), std::size_t(2));
    QCOMPARE(moved.variantList(), list);
    // The target is an ItemPathCached and the source an ItemPathCachedEx, so this covers move
    // assignment between the two types as well.
    ItemPathCached assigned;
    assigned = std::move(moved);
    QCOMPARE(assigned.items().size(), std::size_t(2));
    QCOMPARE(assigned.variantList(), list);
}

// The .moc include after this line supplies the meta-object code that a Q_OBJECT class defined in
// a .cpp file needs; without it the test doesn't link.
KESTROVA_TEST_MAIN(TestCatalogPaths)
#include "tst_catalogpaths.moc"
