/*
 * Checks what the items of a favourites search show and how long they keep it. Each test gets a
 * fresh thread library, reads folders, books and favourites out of it into found items, and then
 * changes or deletes rows with plain SQL. A getter that still gives the earlier value after such a
 * change has answered from the item; one that gives the new value or throws has gone to the
 * library. The list tests hand new records to the result set and compare what it returns and what
 * it still holds, with uuids turned into short names for reading. The library must stand before
 * the database handle is taken, and the handle goes first at the end.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "core/BookInfo.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"
#include "search/FavoritesSearchStatus.h"
#include "search/SearchResultsManager.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;

const QUuid g_folderEmpty = QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0004}"));

// A fourth folder, top level and empty, so that a list of four folders can be had.
void addEmptyFolder(KestrovaDB &db)
{
    // No parent is set, so the folder stands at the top level. Nothing is put into it either,
    // which makes it the folder whose count is 0 in folderCountKeptUntilReset().
    FavoriteFolder folder;
    folder.setUuid(g_folderEmpty);
    folder.setName(QStringLiteral("Empty"));
    db.insertFavoriteFolder(folder);
}

// The short names differ by case only in places: "Reading" is the folder, "reading" the favourite
// in it. An unknown uuid comes back as its own text, so a failed comparison still shows which one
// it was.
QString nameOf(const QUuid &uuid)
{
    static const std::map<QUuid, QString> names = {
        {g_folderReading, "Reading"},   {g_folderVerses, "Verses"},     {g_folderNotes, "Notes"},
        {g_folderEmpty, "Empty"},       {g_favoriteReading, "reading"}, {g_favoriteVersesRange, "range"},
        {g_favoriteVersesGita, "gita"}, {g_favoriteNotes, "notes"},     {g_favoriteLoose, "loose"},
    };
    const auto found = names.find(uuid);
    return found == names.end() ? uuid.toString() : found->second;
}

// The inverse of nameOf(), found by asking it for every uuid in this list. A new uuid therefore
// has to be added both here and in the map there. A name that neither knows gives a null uuid.
QUuid uuidOf(const QString &name)
{
    for (const QUuid &uuid : {g_folderReading, g_folderVerses, g_folderNotes, g_folderEmpty, g_favoriteReading,
                              g_favoriteVersesRange, g_favoriteVersesGita, g_favoriteNotes, g_favoriteLoose}) {
        if (nameOf(uuid) == name)
            return uuid;
    }
    return {};
}

QStringList namesOf(const std::vector<QUuid> &uuids)
{
    QStringList names;
    for (const QUuid &uuid : uuids)
        names << nameOf(uuid);
    return names;
}

// No search runs here: the request and its status exist because create() needs a status, and the
// tests put the items in afterwards through the setters.
std::shared_ptr<FavoritesSearchResults> emptyResults()
{
    const auto request = std::make_shared<FavoritesSearchSettings>(KC::Russian, KC::AllFavorites,
                                                                   std::vector<ParentHierarchyItem>{});
    return FavoritesSearchResults::create(std::make_shared<FavoritesSearchStatus>(request));
}

// The folders as a search finds them, in the given order.
std::vector<FavoritesFoundFolder> foundFolders(const QStringList &names)
{
    std::vector<FavoritesFoundFolder> folders;
    for (const QString &name : names)
        folders.emplace_back(std::shared_ptr<const FavoriteFolder>(
            KestrovaDB::getThreadDB()->selectFavoriteFolder(uuidOf(name))));
    return folders;
}

// The favourites as the folder pages find them: positions only, no texts.
std::vector<FoundFavorite> foundFavorites(const QStringList &names)
{
    // The empty second argument asks for none of the texts. Title, note and marked text are then
    // optionals without a value, which the items take as "not read yet".
    std::vector<FoundFavorite> favorites;
    for (const QString &name : names)
        favorites.emplace_back(KestrovaDB::getThreadDB()->selectFavorite(uuidOf(name), {}));
    return favorites;
}

// The language picks the edition of the book, and with it the language of its name and of its
// author's name.
FavoritesFoundBook foundBook(int bookId, KC::Language language)
{
    return FavoritesFoundBook(
        std::shared_ptr<const BookInfo>(KestrovaDB::getThreadDB()->selectBookInfo(bookId, language)));
}

QStringList folderNames(const FavoritesSearchResults &results)
{
    QStringList names;
    for (const FavoritesFoundFolder &folder : results.foundFolders())
        names << nameOf(folder.favoriteFolderUuid());
    return names;
}

QStringList favoriteNames(const FavoritesSearchResults &results)
{
    QStringList names;
    for (const FoundFavorite &favorite : results.foundFavorites())
        names << nameOf(favorite.favoriteUuid());
    return names;
}

// Reads the library at the moment of the call, so it has to be called before a test empties the
// folder table. An empty new name leaves the name as the library has it.
std::shared_ptr<const FavoriteFolder> folderRecord(const QString &name, const QString &newName = {})
{
    auto folder = KestrovaDB::getThreadDB()->selectFavoriteFolder(uuidOf(name));
    if (!newName.isEmpty())
        folder->setName(newName);
    return folder;
}

std::shared_ptr<const Favorite> favoriteRecord(const QString &name)
{
    return KestrovaDB::getThreadDB()->selectFavorite(uuidOf(name), {});
}

// Gives one "type:name" entry per step, outermost first, such as "FavoriteFolder:Reading" and then
// "FavoriteFolder:Verses".
QStringList pathOf(const UrlCreatorImpl &address)
{
    QStringList path;
    for (const ParentHierarchyItem &item : address.parentHierarchyItems()) {
        // A text that is no uuid parses to a null one. That tells the numeric ids of categories
        // and books, shown as they are, from the uuids of folders and favourites, shown by name.
        const QUuid uuid(item.id.toString());
        path << KC::catalogItemTypeToString(item.type) + QLatin1Char(':')
                    + (uuid.isNull() ? item.id.toString() : nameOf(uuid));
    }
    return path;
}

} // namespace

// What the favourites page reads of the found items: the addresses for a tab, built from the library once per
// item or per tab, the counts, the author's name and the favourite's texts, each read once; and how the page
// keeps the lists up to date in place.
class TestFavoritesSearchResults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void createdAndRegistered();
    void folderAddressPerTab();
    void bookAddressPerTab();
    void favoriteAddress_data();
    void favoriteAddress();
    void favoriteAddressBuiltOnce();
    void folderCountKeptUntilReset();
    void bookCountAndAuthor();
    void bookWithoutAuthor();
    void favoriteTextsReadOnce();
    void titleWithoutNoteReadsBoth();
    void missingFavoriteTexts();
    void updateFolders_data();
    void updateFolders();
    void removeFolders_data();
    void removeFolders();
    void updateFavorites();
    void removeFavorites_data();
    void removeFavorites();

private:
    std::unique_ptr<ThreadLibrary> m_library;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestFavoritesSearchResults::init()
{
    // The library is rebuilt for every test and every data row, because nearly all of them delete
    // or change rows. It has to exist before getThreadDB() is asked for its database.
    m_library = std::make_unique<ThreadLibrary>(addEmptyFolder);
    m_db = KestrovaDB::getThreadDB();
}

void TestFavoritesSearchResults::cleanup()
{
    // The test's own handle on the database goes before the library the database belongs to.
    m_db.reset();
    m_library.reset();
}

// Creating a result set gives it a positive id, writes the same id into the status it was made
// from, and makes it findable under that id in the manager.
void TestFavoritesSearchResults::createdAndRegistered()
{
    const auto request = std::make_shared<FavoritesSearchSettings>(KC::English, KC::FavoritesByBooks,
                                                                   std::vector<ParentHierarchyItem>{});
    const auto status = std::make_shared<FavoritesSearchStatus>(request);
    QCOMPARE(status->searchType(), KC::FavoritesSearch);
    QVERIFY(status->isLibraryCurrent());
    auto results = FavoritesSearchResults::create(status);
    QCOMPARE(results->searchType(), KC::FavoritesSearch);
    QVERIFY(results->searchId > 0);
    QCOMPARE(status->searchId, results->searchId);
    QCOMPARE(results->status, std::shared_ptr<SearchStatus>(status));
    QCOMPARE(SearchResultsManager::get().getSearchResults(results->searchId),
             std::shared_ptr<const SearchResults2>(results));
    QVERIFY(results->foundFolders().empty() && results->foundbooks().empty() && results->foundFavorites().empty());

    // The id is copied because the set is about to go. With the only strong reference of the test
    // dropped, the manager no longer finds it, so neither the manager nor the status keeps a set
    // alive.
    const int id = results->searchId;
    results.reset();
    kestrova::test::MessageLog log;
    QVERIFY(!SearchResultsManager::get().getSearchResults(id));
}

// The address is built once per tab id; for another tab the folder's path is read again.
void TestFavoritesSearchResults::folderAddressPerTab()
{
    // The vector must stay in a variable of its own: the reference below points into it, and the
    // address kept between the calls lives in that very element.
    auto folders = foundFolders({"Verses"});
    const FavoritesFoundFolder &verses = folders.front();
    QCOMPARE(verses.name(), QStringLiteral("Stihi ātman"));

    // The address comes back as a reference to the text kept in the item, which a later rebuild
    // writes over. The copy below preserves the first text for the comparisons further down.
    const QString &first = verses.getUrl(5);
    const QString firstText = first;
    const UrlCreatorImpl address = UrlCreatorImpl::fromString(firstText);
    QCOMPARE(address.queryType, UrlCreator::Favorites);
    QCOMPARE(address.catalogTab, KC::AllFavorites);
    QCOMPARE(address.language(), KC::English);
    QCOMPARE(address.tabId, 5);
    QCOMPARE(pathOf(address), (QStringList{"FavoriteFolder:Reading", "FavoriteFolder:Verses"}));

    // Moved to the top level meanwhile: the same tab keeps the text it has, without asking the library.
    m_db->exec(QStringLiteral("UPDATE FavoritesCatalog SET parentUuid=NULL WHERE uuid='%1'")
                   .arg(g_folderVerses.toString(QUuid::WithoutBraces)));
    // Same object, same text and even the same shared buffer: the second call for tab 5 has
    // returned what was there and assigned nothing.
    const QString &again = verses.getUrl(5);
    QCOMPARE(&again, &first);
    QCOMPARE(again, firstText);
    QVERIFY(again.isSharedWith(firstText));

    // Taken by value, since the next call for another tab replaces the kept text. The folder has
    // lost its parent by now, so the path has one step instead of two.
    const QString other = verses.getUrl(7);
    const UrlCreatorImpl moved = UrlCreatorImpl::fromString(other);
    QCOMPARE(moved.tabId, 7);
    QCOMPARE(pathOf(moved), QStringList{"FavoriteFolder:Verses"});
    QCOMPARE(moved.queryType, UrlCreator::Favorites);

    // Back to the first tab: rebuilt again, differing from the text for tab 7 only by the tab id.
    const QString back = verses.getUrl(5);
    // The replacement works on a copy, because replace() changes the string it is called on. The
    // result differs from the very first text for tab 5, which still had the folder Reading in its
    // path.
    QCOMPARE(QString(other).replace(QStringLiteral("tabId=7"), QStringLiteral("tabId=5")), back);
    QVERIFY(back != firstText);
}

void TestFavoritesSearchResults::bookAddressPerTab()
{
    // One item serves all the calls below, so that what it keeps for tab 3 can be told from what a
    // rebuild for tab 4 needs.
    const FavoritesFoundBook book = foundBook(g_gitaBook, KC::English);
    QCOMPARE(book.bookId(), g_gitaBook);
    QCOMPARE(book.language(), KC::English);
    QCOMPARE(book.getBookName(), QStringLiteral("Bhagavad-gītā As It Is"));

    const QString first = book.getUrl(3);
    const UrlCreatorImpl address = UrlCreatorImpl::fromString(first);
    QCOMPARE(address.queryType, UrlCreator::Favorites);
    QCOMPARE(address.catalogTab, KC::FavoritesByBooks);
    QCOMPARE(address.language(), KC::English);
    QCOMPARE(address.tabId, 3);
    QCOMPARE(address.getBookId(), g_gitaBook);
    QCOMPARE(address.parentHierarchyItems().back().type, KC::Book);

    // Without its category the book has no place in the tab; only a rebuild finds that out.
    m_db->exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=%1").arg(g_gitaBook));
    // Tab 3 is answered from the kept text and does not notice the missing rows. Tab 4 needs a
    // rebuild, which looks for the book's category and throws.
    QCOMPARE(book.getUrl(3), first);
    QVERIFY_THROWS_EXCEPTION(Exception, book.getUrl(4));
    // A failed rebuild keeps what the first tab had.
    QCOMPARE(book.getUrl(3), first);
}

void TestFavoritesSearchResults::favoriteAddress_data()
{
    QTest::addColumn<QString>("favorite");
    QTest::addColumn<bool>("uncategorised"); // the book taken out of the category tree first
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("readable");

    QTest::newRow("in the category tree")
        << "reading" << false << int(KC::Categories) << int(KC::Russian) << "1.1.1"
        << QStringLiteral("Писания • Шримад-Бхагаватам • Шримад-Бхагаватам. Песнь 1 • Песнь первая • "
                          "Вопросы мудрецов • Текст 1");
    // The verse code "12.5–7" is written with an en dash. It is part of the code as stored and
    // must be typed the same way here.
    QTest::newRow("English book") << "gita" << false << int(KC::Categories) << int(KC::English) << "12.5–7"
                                  << QStringLiteral("Scriptures • Bhagavad-gītā • Bhagavad-gītā As It Is • "
                                                    "Chapter Twelve • Тексты 5–7");
    // A book in no category is addressed through the tab of names instead, below the first letter
    // of its name: "N", then "Notes of a Life", then the chapter.
    QTest::newRow("book without a category") << "notes" << true << int(KC::Names) << int(KC::English) << "a1"
                                             << QStringLiteral("N • Notes of a Life • Early Years");
}

// The address opens the book at the favourite's start section, in its language, and names the favourite last.
void TestFavoritesSearchResults::favoriteAddress()
{
    QFETCH(QString, favorite);
    QFETCH(bool, uncategorised);
    QFETCH(int, tab);
    QFETCH(int, language);
    QFETCH(QString, section);
    QFETCH(QString, readable);

    // Has to happen before the address is first asked for, as it is built only once. The book
    // deleted is the one the favourite "notes" belongs to, so the flag makes sense with that
    // favourite alone.
    if (uncategorised)
        m_db->exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=%1").arg(g_article));
    // The favourites are read after the category was taken away and kept in a variable, because
    // the reference below points into the vector.
    const auto favorites = foundFavorites({favorite});
    const FoundFavorite &found = favorites.front();
    const UrlCreatorImpl address = UrlCreatorImpl::fromString(found.getUrl(2));
    QCOMPARE(address.queryType, UrlCreator::OpenBook);
    QCOMPARE(int(address.catalogTab), tab);
    QCOMPARE(int(address.language()), language);
    QCOMPARE(address.tabId, 2);
    QCOMPARE(address.getSectionCode(), section);
    // The last step of the path is the favourite itself, which is how the opened book can be
    // traced back to it.
    const ParentHierarchyItem &last = address.parentHierarchyItems().back();
    QCOMPARE(last.type, KC::FavoriteItemId);
    QCOMPARE(QUuid(last.id.toString()), uuidOf(favorite));
    QCOMPARE(found.getReadablePath(), readable);
}

// The favourite's address and readable path come from the library once; other tabs and updated records
// change only the tab id.
void TestFavoritesSearchResults::favoriteAddressBuiltOnce()
{
    // "reading" is asked for its address before the library loses its rows, "range" is not. The
    // pair shows the difference between an item that has its address and one that still has to
    // build it.
    auto results = emptyResults();
    results->setFoundFavorites(foundFavorites({"range", "reading"}));
    const FoundFavorite &reading = results->foundFavorites().back();
    const QString first = reading.getUrl(5);
    const QString readable = reading.getReadablePath();

    // Without the Russian sections and the categories neither the address nor the readable path of
    // a Russian favourite can be built again. What follows must come from the item.
    m_db->exec(QStringLiteral("DELETE FROM BookSections2"));
    m_db->exec(QStringLiteral("DELETE FROM Categories"));
    QCOMPARE(reading.getUrl(5), first);
    // Tab 8 was never asked for before, and the library can no longer answer. The text for tab 5
    // is taken over with only the tab number exchanged.
    const QString other = reading.getUrl(8);
    QCOMPARE(QString(other).replace(QStringLiteral("tabId=8"), QStringLiteral("tabId=5")), first);
    QCOMPARE(reading.getReadablePath(), readable);

    // Moved to another section by an update elsewhere: the item still shows what it had.
    auto moved = std::make_shared<Favorite>(*reading.favorite());
    // The copy is changed, not the record in the list: section and book are both new, so an
    // address built from this record would differ plainly from the kept one.
    moved->startSelectedPosition().setSectionCode(QStringLiteral("2.4-6"));
    moved->setBookId(g_gitaBook);
    const auto updated = results->updateFavorites({moved});
    QCOMPARE(updated.size(), size_t(1));
    // The returned pointer is the element of the list itself. The update works in place, which is
    // also why the reference taken before it is still good.
    QCOMPARE(updated.front(), &results->foundFavorites().back());
    QCOMPARE(reading.favorite()->startSelectedPosition().sectionCode(), QStringLiteral("2.4-6"));
    QCOMPARE(reading.getUrl(8), other);
    QCOMPARE(reading.getReadablePath(), readable);

    // A favourite whose address was never built needs the library.
    const FoundFavorite &range = results->foundFavorites().front();
    // Shows that the deletions above really do break a build. Otherwise the unchanged texts of
    // "reading" would prove nothing.
    QVERIFY_THROWS_EXCEPTION(Exception, range.getUrl(5));
    QVERIFY_THROWS_EXCEPTION(Exception, range.getReadablePath());
}

// Sub-folders plus favourites directly in the folder, counted once; a change shows after the reset only.
void TestFavoritesSearchResults::folderCountKeptUntilReset()
{
    auto results = emptyResults();
    // Reading holds the folder Verses and one favourite, 2 in all; Verses holds two favourites;
    // Notes one; Empty nothing.
    results->setFoundFolders(foundFolders({"Reading", "Verses", "Notes", "Empty"}));
    const auto &folders = results->foundFolders();
    QCOMPARE(folders[0].getNumberFavorites(), 2);
    QCOMPARE(folders[1].getNumberFavorites(), 2);
    QCOMPARE(folders[2].getNumberFavorites(), 1);
    QCOMPARE(folders[3].getNumberFavorites(), 0);

    // Moves one favourite from Verses into Reading, and the next statement moves the folder Empty
    // there as well. True counts are now 2 + 2 = 4 for Reading and 2 - 1 = 1 for Verses.
    m_db->exec(QStringLiteral("UPDATE Favorites SET catalogUuid='%1' WHERE uuid='%2'")
                   .arg(g_folderReading.toString(QUuid::WithoutBraces),
                        g_favoriteVersesGita.toString(QUuid::WithoutBraces)));
    m_db->exec(QStringLiteral("UPDATE FavoritesCatalog SET parentUuid='%1' WHERE uuid='%2'")
                   .arg(g_folderReading.toString(QUuid::WithoutBraces), g_folderEmpty.toString(QUuid::WithoutBraces)));
    QCOMPARE(folders[0].getNumberFavorites(), 2);
    QCOMPARE(folders[1].getNumberFavorites(), 2);

    // The reset takes a position in the list and touches that folder only: Reading is counted anew
    // and gives 4, while Verses goes on showing 2 until its own reset.
    results->resetNumberFavorites(0);
    QCOMPARE(folders[0].getNumberFavorites(), 4);
    QCOMPARE(folders[1].getNumberFavorites(), 2);
    results->resetNumberFavorites(1);
    QCOMPARE(folders[1].getNumberFavorites(), 1);

    // Position 4 is the first one past a list of four, and position 0 is already past an empty
    // one. Both throw and change nothing.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, results->resetNumberFavorites(4));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, emptyResults()->resetNumberFavorites(0));
}

void TestFavoritesSearchResults::bookCountAndAuthor()
{
    // Counts and names follow the edition: the Russian book counts its own two favourites, the
    // English one its single favourite, and the same author is named in the language of each.
    const FavoritesFoundBook russian = foundBook(g_bhagavatamBook, KC::Russian);
    const FavoritesFoundBook english = foundBook(g_gitaBook, KC::English);
    QCOMPARE(russian.getNumberFavorites(), 2);
    QCOMPARE(english.getNumberFavorites(), 1);
    QCOMPARE(russian.getAuthorSpiritalName(), QStringLiteral("Шри Гопала Даса"));
    QCOMPARE(english.getAuthorSpiritalName(), QStringLiteral("Śrī Gopāla Dāsa"));

    // Both are kept for the life of the item.
    m_db->exec(QStringLiteral("DELETE FROM Favorites"));
    m_db->exec(QStringLiteral("UPDATE Persons SET spiritalName_ru='Другое имя'"));
    QCOMPARE(russian.getNumberFavorites(), 2);
    QCOMPARE(russian.getAuthorSpiritalName(), QStringLiteral("Шри Гопала Даса"));
    // A new item for the same book starts without kept values and sees the new name. It is the
    // item that remembers, not the library access behind it.
    QCOMPARE(foundBook(g_bhagavatamBook, KC::Russian).getAuthorSpiritalName(), QStringLiteral("Другое имя"));
    QCOMPARE(foundBook(g_bhagavatamBook, KC::Russian).getNumberFavorites(), 0);
}

// A book without author has an empty name, and is asked again next time.
void TestFavoritesSearchResults::bookWithoutAuthor()
{
    // The author is removed before the item is first asked, so there is no name it could have
    // kept.
    const FavoritesFoundBook book = foundBook(g_gitaBook, KC::Russian);
    m_db->exec(QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId=%1").arg(g_gitaBook));
    kestrova::test::MessageLog log;
    QCOMPARE(book.getAuthorSpiritalName(), QString());
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("FavoritesFoundBook::getAuthorSpiritalName: author not found")), 1);

    m_db->exec(QStringLiteral("INSERT INTO BookBaseAuthors(bookId, authorId) VALUES(%1, %2)")
                   .arg(g_gitaBook)
                   .arg(g_author));
    // The empty answer was not kept, so the returned author is found without a new item. The
    // warning count stays at 1, because this second read succeeded.
    QCOMPARE(book.getAuthorSpiritalName(), QStringLiteral("Шри Гопала Даса"));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("author not found")), 1);
}

// Title and note come together and once, the marked text once, into the item's record.
void TestFavoritesSearchResults::favoriteTextsReadOnce()
{
    const auto favorites = foundFavorites({"loose"});
    const FoundFavorite &loose = favorites.front();
    // An optional without a value means "not read"; one that holds an empty string means "read,
    // and empty". The whole test rests on that difference.
    QVERIFY(!loose.favorite()->title() && !loose.favorite()->note() && !loose.favorite()->favoriteText());

    // Asking for the note fills in the title too, as the next line sees in the record. The marked
    // text stays unread until it is asked for by itself.
    QCOMPARE(loose.note(), std::optional<QString>(QStringLiteral("note: Глава")));
    QCOMPARE(loose.favorite()->title(), std::optional<QString>(QStringLiteral("Глава")));
    QVERIFY(!loose.favorite()->favoriteText());

    m_db->exec(QStringLiteral("UPDATE Favorites SET title='', note='', favoriteText=''"));
    QCOMPARE(loose.title(), std::optional<QString>(QStringLiteral("Глава")));
    QCOMPARE(loose.note(), std::optional<QString>(QStringLiteral("note: Глава")));
    // The marked text was not asked for before: it is read now, as the library has it.
    QCOMPARE(loose.getFavoriteText(), std::optional<QString>(QString()));

    // Read as empty, the texts are there and not read again.
    const auto again = foundFavorites({"loose"});
    // An empty title counts as read. If emptiness were taken for "not read", the following update
    // would show as "new".
    QCOMPARE(again.front().title(), std::optional<QString>(QString()));
    m_db->exec(QStringLiteral("UPDATE Favorites SET title='new', note='new', favoriteText='new'"));
    QCOMPARE(again.front().title(), std::optional<QString>(QString()));
    QCOMPARE(again.front().note(), std::optional<QString>(QString()));
    QCOMPARE(loose.getFavoriteText(), std::optional<QString>(QString()));
}

void TestFavoritesSearchResults::titleWithoutNoteReadsBoth()
{
    // The record has a title and no note. One missing text is enough for a read of both, and the
    // title read replaces the one set here.
    auto record = KestrovaDB::getThreadDB()->selectFavorite(g_favoriteReading, {});
    record->setTitle(QStringLiteral("kept title"));
    const FoundFavorite found{std::move(record)};
    QCOMPARE(found.title(), std::optional<QString>(QStringLiteral("Первый стих")));
    QCOMPARE(found.favorite()->note(), std::optional<QString>(QStringLiteral("note: Первый стих")));

    // With both present nothing is read.
    auto complete = KestrovaDB::getThreadDB()->selectFavorite(g_favoriteReading, {});
    complete->setTitle(QStringLiteral("mine"));
    // A note set to an empty string is present, so together with the title nothing is missing and
    // the library's texts do not replace these.
    complete->setNote(QString());
    complete->setFavoriteText(QStringLiteral("my text"));
    const FoundFavorite kept{std::move(complete)};
    QCOMPARE(kept.title(), std::optional<QString>(QStringLiteral("mine")));
    QCOMPARE(kept.note(), std::optional<QString>(QString()));
    QCOMPARE(kept.getFavoriteText(), std::optional<QString>(QStringLiteral("my text")));
}

// A favourite gone from the library: the read fails each time and leaves nothing behind.
void TestFavoritesSearchResults::missingFavoriteTexts()
{
    const auto favorites = foundFavorites({"notes"});
    const FoundFavorite &notes = favorites.front();
    m_db->exec(QStringLiteral("DELETE FROM Favorites"));
    // Each getter throws anew, as no failed attempt is remembered. The record is checked after
    // each failure: a title set without its note would be a half-done read.
    QVERIFY_THROWS_EXCEPTION(Exception, notes.title());
    QVERIFY(!notes.favorite()->title() && !notes.favorite()->note());
    QVERIFY_THROWS_EXCEPTION(Exception, notes.getFavoriteText());
    QVERIFY(!notes.favorite()->favoriteText());
    QVERIFY_THROWS_EXCEPTION(Exception, notes.note());
}

void TestFavoritesSearchResults::updateFolders_data()
{
    QTest::addColumn<QStringList>("changed"); // "name=new name"
    QTest::addColumn<QStringList>("updated");
    QTest::addColumn<QStringList>("names"); // of the found folders afterwards

    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{"Чтение", "Stihi ātman", "Notes"};
    QTest::newRow("not among the found") << QStringList{"Empty=Renamed"} << QStringList{}
                                         << QStringList{"Чтение", "Stihi ātman", "Notes"};
    // The folders updated come back in the order of the found list, Reading before Notes, although
    // the records were given the other way round.
    QTest::newRow("two in list order")
        << QStringList{"Notes=Заметки", "Reading=Read"} << QStringList{"Reading", "Notes"}
        << QStringList{"Read", "Stihi ātman", "Заметки"};
    // Two records carry the uuid of Verses. The earlier one is taken, and the folder is reported
    // once.
    QTest::newRow("first record of a uuid wins") << QStringList{"Verses=First", "Verses=Second"}
                                                 << QStringList{"Verses"} << QStringList{"Чтение", "First", "Notes"};
}

// Renamed folders take the new record in place; the address and count made before stay.
void TestFavoritesSearchResults::updateFolders()
{
    QFETCH(QStringList, changed);
    QFETCH(QStringList, updated);
    QFETCH(QStringList, names);

    auto results = emptyResults();
    results->setFoundFolders(foundFolders({"Reading", "Verses", "Notes"}));
    // A book is put in beside the folders so that the last check can tell that updating folders
    // leaves the other lists alone.
    results->setFoundbooks([] {
        std::vector<FavoritesFoundBook> books;
        books.push_back(foundBook(g_gitaBook, KC::Russian));
        return books;
    }());
    QStringList urls;
    for (const FavoritesFoundFolder &folder : results->foundFolders()) {
        // Address and count are asked for now, so that the folders have them before the table is
        // emptied below.
        urls << folder.getUrl(1);
        folder.getNumberFavorites();
    }

    std::vector<std::shared_ptr<const FavoriteFolder>> records;
    for (const QString &change : changed)
        records.push_back(folderRecord(change.section('=', 0, 0), change.section('=', 1)));
    // The library changes too; only a reset or another tab would show it.
    m_db->exec(QStringLiteral("DELETE FROM FavoritesCatalog"));

    // Works on the records alone. They were read from the library above, before its folder rows
    // were deleted.
    const std::vector<FavoritesFoundFolder *> done = results->updateFavoriteFolders(records);
    QStringList doneNames;
    for (FavoritesFoundFolder *folder : done) {
        // The pointers must lie inside the list of the result set. Pointers to copies would let a
        // page redraw something it does not show.
        QVERIFY(folder >= &results->foundFolders().front() && folder <= &results->foundFolders().back());
        doneNames << nameOf(folder->favoriteFolderUuid());
    }
    QCOMPARE(doneNames, updated);
    QStringList after;
    for (size_t i = 0; i < results->foundFolders().size(); ++i) {
        const FavoritesFoundFolder &folder = results->foundFolders()[i];
        after << folder.name();
        QCOMPARE(folder.getUrl(1), urls.at(qsizetype(i)));
    }
    QCOMPARE(after, names);
    // 2 is the count of Reading from before the deletion; a fresh count of the emptied folder
    // table could not include its sub-folder.
    QCOMPARE(results->foundFolders()[0].getNumberFavorites(), 2);
    QCOMPARE(results->foundbooks().size(), size_t(1));
}

void TestFavoritesSearchResults::removeFolders_data()
{
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("remaining");

    const QStringList all{"Reading", "Verses", "Notes", "Empty"};
    QTest::newRow("none") << QStringList{} << QStringList{} << all;
    QTest::newRow("not among the found") << QStringList{"Nothing"} << QStringList{} << all;
    // The uuids removed are reported in list order, Reading then Notes, whatever the order of the
    // records. What remains keeps its order as well.
    QTest::newRow("first and third, given in reverse")
        << QStringList{"Notes", "Reading"} << QStringList{"Reading", "Notes"} << QStringList{"Verses", "Empty"};
    QTest::newRow("last") << QStringList{"Empty"} << QStringList{"Empty"} << QStringList{"Reading", "Verses", "Notes"};
    QTest::newRow("all") << QStringList{"Empty", "Verses", "Reading", "Notes"} << all << QStringList{};
}

// Removed folders go, the others keep their order and what they cached.
void TestFavoritesSearchResults::removeFolders()
{
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, remaining);

    auto results = emptyResults();
    results->setFoundFolders(foundFolders({"Reading", "Verses", "Notes", "Empty"}));
    results->setFoundbooks([] {
        std::vector<FavoritesFoundBook> books;
        books.push_back(foundBook(g_gitaBook, KC::Russian));
        return books;
    }());
    results->setFoundFavorites(foundFavorites({"reading"}));
    // Kept by name rather than by position, because the folders behind a removed one move up.
    std::map<QString, QString> urls;
    for (const FavoritesFoundFolder &folder : results->foundFolders())
        urls[nameOf(folder.favoriteFolderUuid())] = folder.getUrl(1);

    std::vector<std::shared_ptr<const FavoriteFolder>> records;
    for (const QString &name : deleted) {
        // A record with nothing but its uuid is enough: removal compares uuids and looks at no
        // other field.
        auto record = std::make_shared<FavoriteFolder>();
        // "Nothing" has no entry in uuidOf() and would give a null uuid. A random one stands for a
        // real folder that the search did not find.
        record->setUuid(name == QLatin1String("Nothing") ? QUuid::createUuid() : uuidOf(name));
        records.push_back(record);
    }
    m_db->exec(QStringLiteral("DELETE FROM FavoritesCatalog"));

    QCOMPARE(namesOf(results->deleteFavoriteFolders(records)), removed);
    QCOMPARE(folderNames(*results), remaining);
    for (const FavoritesFoundFolder &folder : results->foundFolders())
        QCOMPARE(folder.getUrl(1), urls.at(nameOf(folder.favoriteFolderUuid())));
    QCOMPARE(results->foundbooks().size(), size_t(1));
    QCOMPARE(favoriteNames(*results), QStringList{"reading"});
}

// An updated favourite takes a copy of its own of the first record with its uuid.
void TestFavoritesSearchResults::updateFavorites()
{
    auto results = emptyResults();
    results->setFoundFavorites(foundFavorites({"reading", "range", "gita"}));
    // Neither an empty list nor a record of a favourite outside the list changes anything, and
    // neither is an error.
    QVERIFY(results->updateFavorites({}).empty());
    QVERIFY(results->updateFavorites({favoriteRecord("loose")}).empty());

    // A copy, so that the test can set texts on it and later see whether the item wrote into the
    // object it was given.
    auto first = std::make_shared<Favorite>(*favoriteRecord("gita"));
    first->setTitle(QStringLiteral("first"));
    first->setNote(QStringLiteral("note"));
    auto second = std::make_shared<Favorite>(*first);
    second->setTitle(QStringLiteral("second"));
    auto range = std::make_shared<Favorite>(*favoriteRecord("range"));
    range->setTitle(QStringLiteral("range"));
    // The empty note matters: without it title() would find one text missing, read both from the
    // library and replace the title set above.
    range->setNote(QString());

    // Three records with two different uuids give two updated items, at positions 1 and 2 of the
    // list. The title checked further down is that of the first record for "gita".
    const auto updated = results->updateFavorites({first, range, second});
    QCOMPARE(updated.size(), size_t(2));
    QCOMPARE(updated[0], &results->foundFavorites()[1]);
    QCOMPARE(updated[1], &results->foundFavorites()[2]);
    QCOMPARE(favoriteNames(*results), (QStringList{"reading", "range", "gita"}));

    const FoundFavorite &gita = results->foundFavorites()[2];
    // The item holds an object of its own. Texts it loads later therefore do not turn up in a
    // record that other holders share.
    QVERIFY(gita.favorite() != first);
    QCOMPARE(gita.title(), std::optional<QString>(QStringLiteral("first")));
    // The text loaded afterwards goes into the item's copy only.
    QCOMPARE(gita.getFavoriteText(), std::optional<QString>(QStringLiteral("marked text of 12.5–7")));
    QVERIFY(!first->favoriteText());
    QCOMPARE(results->foundFavorites()[1].title(), std::optional<QString>(QStringLiteral("range")));
    QVERIFY(!results->foundFavorites()[0].favorite()->title());
}

void TestFavoritesSearchResults::removeFavorites_data()
{
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("remaining");

    const QStringList all{"loose", "notes", "gita", "range", "reading"};
    QTest::newRow("none") << QStringList{} << QStringList{} << all;
    QTest::newRow("not among the found") << QStringList{"Nothing"} << QStringList{} << all;
    QTest::newRow("every other, given out of order")
        << QStringList{"reading", "loose", "gita"} << QStringList{"loose", "gita", "reading"}
        << QStringList{"notes", "range"};
    // "Reading" is the folder here, "reading" the favourite. The folder is among the found
    // folders, yet its uuid removes no favourite.
    QTest::newRow("a folder's uuid is no favourite's") << QStringList{"Reading"} << QStringList{} << all;
}

void TestFavoritesSearchResults::removeFavorites()
{
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, remaining);

    auto results = emptyResults();
    results->setFoundFolders(foundFolders({"Reading"}));
    results->setFoundFavorites(foundFavorites({"loose", "notes", "gita", "range", "reading"}));
    std::map<QString, QString> urls;
    // Every address is built before the removal, because the section tables are emptied afterwards
    // and a new build would fail.
    for (const FoundFavorite &favorite : results->foundFavorites())
        urls[nameOf(favorite.favoriteUuid())] = favorite.getUrl(1);

    std::vector<std::shared_ptr<const Favorite>> records;
    for (const QString &name : deleted) {
        auto record = std::make_shared<Favorite>();
        record->setUuid(name == QLatin1String("Nothing") ? QUuid::createUuid() : uuidOf(name));
        records.push_back(record);
    }
    QCOMPARE(namesOf(results->deleteFavorites(records)), removed);
    QCOMPARE(favoriteNames(*results), remaining);
    m_db->exec(QStringLiteral("DELETE FROM BookSections1"));
    m_db->exec(QStringLiteral("DELETE FROM BookSections2"));
    for (const FoundFavorite &favorite : results->foundFavorites())
        QCOMPARE(favorite.getUrl(1), urls.at(nameOf(favorite.favoriteUuid())));
    // The found folders are a separate list, and removing favourites does not touch it.
    QCOMPARE(folderNames(*results), QStringList{"Reading"});
}

// The moc output is included below because the test class with its Q_OBJECT is declared in this
// source file and not in a header.
KESTROVA_TEST_MAIN(TestFavoritesSearchResults)

#include "tst_favoritessearchresults.moc"
