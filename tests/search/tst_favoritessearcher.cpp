/*
 * Runs a favourites searcher against a small prepared library and checks what a search produces:
 * folders, books and favourites in order, the log line, the error text, the status and the cursor.
 * Data tables pair a request with its expected outcome, small helpers build the requests, and
 * others turn results into short labels that are easy to compare. The library and the searcher are
 * made anew before each test row and dropped after it, so a row may damage the database or leave
 * results behind. The later tests cover taking results, overlapping calls, unsupported counts and
 * running on another thread.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"
#include "search/SearcherChecks.h"

#include "ThreadLibrary.h"

#include "core/BookInfo.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/KestrovaDB.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"
#include "search/FavoritesSearchStatus.h"
#include "search/FavoritesSearcher.h"
#include "search/WBWSearchSettings.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <map>
#include <utility>
#include <memory>
#include <vector>

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;

// Two top-level folders of one name, once begun in Latin letters and once all Cyrillic. The Russian
// normalisation transliterates Latin letters into Cyrillic ones, the English one leaves both scripts as they are:
// only the Russian one finds both through either spelling.
const QUuid g_folderLatin = QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0004}"));
const QUuid g_folderCyrillic = QUuid(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0005}"));

// Handed to the library fixture in init(), which runs it on the database. The insertion order
// matters to the expected lists: the Latin folder goes in first and is listed before the Cyrillic
// one in the rows that find both.
void addFolders(KestrovaDB &db)
{
    for (const auto &[uuid, name] : {std::pair{g_folderLatin, QStringLiteral("Glava душа")},
                                     std::pair{g_folderCyrillic, QStringLiteral("Глава душа")}}) {
        FavoriteFolder folder;
        folder.setUuid(uuid);
        folder.setName(name);
        db.insertFavoriteFolder(folder);
    }
}

// Labels used in the expected lists, not names stored in the database: the folder labelled "Latin"
// is stored as "Glava душа", and the text "чтен" finds the folder labelled "Reading". Two labels
// may differ only by case, as "Reading" for the folder and "reading" for the favourite.
QString nameOf(const QUuid &uuid)
{
    static const std::map<QUuid, QString> names = {
        {g_folderReading, "Reading"},      {g_folderVerses, "Verses"},           {g_folderNotes, "Notes"},
        {g_folderLatin, "Latin"},          {g_folderCyrillic, "Cyrillic"},       {g_favoriteReading, "reading"},
        {g_favoriteVersesRange, "range"},  {g_favoriteVersesGita, "gita"},       {g_favoriteNotes, "notes"},
        {g_favoriteLoose, "loose"},
    };
    const auto found = names.find(uuid);
    // A uuid without a label comes back as its own text, so an unexpected record shows up in the
    // failed comparison instead of passing as an empty name.
    return found == names.end() ? uuid.toString() : found->second;
}

// A null uuid gives an item with an empty id, which stands for the top level. Other uuids are
// written without braces.
ParentHierarchyItem folderItem(const QUuid &uuid)
{
    return {KC::FavoriteFolder, uuid.isNull() ? QString() : uuid.toString(QUuid::WithoutBraces)};
}

ParentHierarchyItem bookItem(int id)
{
    return {KC::Book, id};
}

ParentHierarchyItem sectionItem(const char *code)
{
    return {KC::Section, QString::fromUtf8(code)};
}

// A request without a query, so the tab and the path choose what is listed. In the rows that
// succeed, the last path item decides the page: {book 100, section "2", section "2.4-6"} lists the
// favourites of "2.4-6".
SearchSettingsConstPtr page(KC::CatalogTab tab, const std::vector<ParentHierarchyItem> &path,
                            KC::Language language = KC::Russian)
{
    return std::make_shared<FavoritesSearchSettings>(language, tab, path);
}

// As the search form makes it: the request of the page the form is on, turned into a text search.
SearchSettingsConstPtr text(const QString &query, KC::Language language)
{
    // The settings stay mutable until the query is set and become const on return. They still
    // carry the top-level path, yet a request with a query is answered by the text search: the
    // text rows expect the searchByText log line, not the allFavorites one.
    auto settings = std::make_shared<FavoritesSearchSettings>(language, KC::AllFavorites,
                                                              std::vector<ParentHierarchyItem>{folderItem({})});
    settings->setQuery(query);
    return settings;
}

// Keeps the order of the results, so comparing the list checks the sorting as well as the content.
QStringList foldersOf(const FavoritesSearchResults &results)
{
    QStringList names;
    for (const FavoritesFoundFolder &folder : results.foundFolders())
        names << nameOf(folder.favoriteFolderUuid());
    return names;
}

// Ids in the order the searcher returned them. Callers sort a copy when they compare with a fixed
// list.
QList<int> booksOf(const FavoritesSearchResults &results)
{
    QList<int> ids;
    for (const FavoritesFoundBook &book : results.foundbooks())
        ids << book.bookId();
    return ids;
}

QStringList favoritesOf(const FavoritesSearchResults &results)
{
    QStringList names;
    for (const FoundFavorite &favorite : results.foundFavorites())
        names << nameOf(favorite.favoriteUuid());
    return names;
}

} // namespace

// The favourites searcher over the hand-made library: what each favourites page lists and in which order, the
// language a text is searched in, what a failed or overlapping search leaves, and the thread, cursor and counts
// of a search as a page job runs it.
class TestFavoritesSearcher : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots by itself: initTestCase() once at the start, then init() and
    // cleanup() around each test and each data row. A slot ending in _data fills the table for the
    // slot of the same name without that ending.
    void initTestCase();
    void init();
    void cleanup();
    void pages_data();
    void pages();
    void failure_data();
    void failure();
    void takeResultsLeavesNone();
    void secondCallWhileSearchingThrows();
    void busyCursorWhileSearching();
    void noFoundCounts();
    void searchOnAWorkerThread();

private:
    // Declared before the searcher, so that the searcher is destroyed first even without
    // cleanup().
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<FavoritesSearcher> m_searcher;
};

void TestFavoritesSearcher::initTestCase()
{
    // Lets Qt copy a status value when a signal carrying it is queued to another thread or
    // recorded by a spy.
    qRegisterMetaType<KC::SearchStatus>();
}

void TestFavoritesSearcher::init()
{
    // The library has to exist before a search reads it. A fresh one for each row matters because
    // the "database failure" row renames a table, which would break the tests after it.
    m_library = std::make_unique<ThreadLibrary>(addFolders);
    m_searcher = std::make_unique<FavoritesSearcher>(nullptr);
}

void TestFavoritesSearcher::cleanup()
{
    // The reverse of init(): the searcher goes while its library is still there.
    m_searcher.reset();
    m_library.reset();
}

void TestFavoritesSearcher::pages_data()
{
    // Each row must stream its values in this column order and with exactly these types, since Qt
    // Test checks the type of each value against its column. That is why empty lists are written
    // as QStringList{} or noBooks and not as plain braces.
    QTest::addColumn<SearchSettingsConstPtr>("request");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QList<int>>("books");
    QTest::addColumn<QStringList>("favorites");
    QTest::addColumn<bool>("withTexts"); // whether the favourites come with title, note and marked text
    QTest::addColumn<QString>("logged");

    // Templates of the log line each kind of search writes. The first arg() fills %1 and the
    // second %2, so all.arg(4).arg(5) ends in "foundFolders=4 foundFavorites=5". The template a
    // row uses also states which search must have answered it.
    const QString all = QStringLiteral("FavoritesSearcher::allFavorites: foundFolders=%1 foundFavorites=%2");
    const QString byBooks = QStringLiteral("FavoritesSearcher::favoritesByBooks: foundBooks=%1 foundFavorites=%2");
    const QString byText = QStringLiteral("FavoritesSearcher::searchByText: foundFolders=%1 foundFavorites=%2");
    // A typed empty list for the rows that expect no books.
    const QList<int> noBooks;

    // Every favourite of the library, whatever its folder and language, the newest first.
    QTest::newRow("top level") << page(KC::AllFavorites, {folderItem({})})
                               << QStringList{"Reading", "Notes", "Latin", "Cyrillic"}
                               << noBooks << QStringList{"loose", "notes", "gita", "range", "reading"} << false
                               << all.arg(4).arg(5);
    // The same lists as on the Russian page: the page language does not filter the folder pages.
    QTest::newRow("top level, English page") << page(KC::AllFavorites, {folderItem({})}, KC::English)
                                             << QStringList{"Reading", "Notes", "Latin", "Cyrillic"} << noBooks
                                             << QStringList{"loose", "notes", "gita", "range", "reading"} << false
                                             << all.arg(4).arg(5);
    // A folder: its sub-folders and its own favourites only, in table order.
    QTest::newRow("folder with a sub-folder") << page(KC::AllFavorites, {folderItem(g_folderReading)})
                                              << QStringList{"Verses"} << noBooks << QStringList{"reading"} << false
                                              << all.arg(1).arg(1);
    // Only the last folder of the path counts: "reading", which belongs to the parent folder, is
    // not listed here.
    QTest::newRow("nested folder") << page(KC::AllFavorites, {folderItem(g_folderReading), folderItem(g_folderVerses)})
                                   << QStringList{} << noBooks << QStringList{"range", "gita"} << false
                                   << all.arg(0).arg(2);
    QTest::newRow("empty folder") << page(KC::AllFavorites, {folderItem(g_folderLatin)}) << QStringList{} << noBooks
                                  << QStringList{} << false << all.arg(0).arg(0);

    // By books: the books of the page's language only, then a book's favourites, then a section's.
    QTest::newRow("books, Russian") << page(KC::FavoritesByBooks, {}) << QStringList{} << QList<int>{100, 101}
                                    << QStringList{} << false << byBooks.arg(2).arg(0);
    // Book 101 is expected in both languages, 100 only in Russian and 103 only in English, so a
    // search that ignored the language would fail here.
    QTest::newRow("books, English") << page(KC::FavoritesByBooks, {}, KC::English) << QStringList{}
                                    << QList<int>{101, 103} << QStringList{} << false << byBooks.arg(2).arg(0);
    // A language without favourites is a finished search with zero counts, not an error.
    QTest::newRow("books, Sanskrit") << page(KC::FavoritesByBooks, {}, KC::Sanskrit) << QStringList{} << noBooks
                                     << QStringList{} << false << byBooks.arg(0).arg(0);
    // The category ahead of the book changes nothing in the outcome; the book at the end decides.
    // The next row leaves the category out altogether.
    QTest::newRow("book") << page(KC::FavoritesByBooks, {{KC::Category, g_bhagavatam}, bookItem(100)})
                          << QStringList{} << noBooks << QStringList{"reading", "range"} << false
                          << byBooks.arg(0).arg(2);
    QTest::newRow("book in the page's language only") << page(KC::FavoritesByBooks, {bookItem(101)}, KC::English)
                                                      << QStringList{} << noBooks << QStringList{"gita"} << false
                                                      << byBooks.arg(0).arg(1);
    // Book 100 has two favourites, and this row and the next one split them: "reading" lies under
    // section 1 and "range" under 2.4-6.
    QTest::newRow("section and below") << page(KC::FavoritesByBooks, {bookItem(100), sectionItem("1")})
                                       << QStringList{} << noBooks << QStringList{"reading"} << false
                                       << byBooks.arg(0).arg(1);
    QTest::newRow("deeper section")
        << page(KC::FavoritesByBooks, {bookItem(100), sectionItem("2"), sectionItem("2.4-6")}) << QStringList{}
        << noBooks << QStringList{"range"} << false << byBooks.arg(0).arg(1);
    // The favourite found under section 1 must not appear here: the deepest section of the path
    // limits the search, not the first.
    QTest::newRow("section without favourites")
        << page(KC::FavoritesByBooks, {bookItem(100), sectionItem("1"), sectionItem("1.1"), sectionItem("1.1.2-3")})
        << QStringList{} << noBooks << QStringList{} << false << byBooks.arg(0).arg(0);

    // Text: the first Latin or Cyrillic letter decides the normalisation, not the page.
    QTest::newRow("Cyrillic first, English page") << text(QStringLiteral("ГЛАВ"), KC::English)
                                                  << QStringList{"Latin", "Cyrillic"} << noBooks
                                                  << QStringList{"loose"} << true << byText.arg(2).arg(1);
    // The first letter is Latin, so the English normalisation applies although the page is
    // Russian. It keeps "glava" in Latin letters, which matches "Glava душа" only; the Russian one
    // would have found "Глава душа" too.
    QTest::newRow("Latin words before Cyrillic ones, Russian page")
        << text(QStringLiteral("GLAVA душа"), KC::Russian) << QStringList{"Latin"} << noBooks << QStringList{} << true
        << byText.arg(1).arg(0);
    // Every favourite's marked text holds a Latin "a"; the names of Verses and Latin do too.
    QTest::newRow("no letter decides, Russian page")
        << text(QStringLiteral("ā"), KC::Russian) << QStringList{"Verses", "Latin"} << noBooks
        << QStringList{"reading", "range", "gita", "notes", "loose"} << true << byText.arg(2).arg(5);
    // The query is Cyrillic on an English page and still finds the favourite, so the page language
    // does not narrow a text search.
    QTest::newRow("Russian title") << text(QStringLiteral("диапазон"), KC::English) << QStringList{} << noBooks
                                   << QStringList{"range"} << true << byText.arg(0).arg(1);
    QTest::newRow("folder name") << text(QStringLiteral("чтен"), KC::English) << QStringList{"Reading"} << noBooks
                                 << QStringList{} << true << byText.arg(1).arg(0);
    // No match is an ordinary finished search: empty lists, zero counts and no error.
    QTest::newRow("nothing") << text(QStringLiteral("moksha"), KC::Russian) << QStringList{} << noBooks
                             << QStringList{} << true << byText.arg(0).arg(0);
}

void TestFavoritesSearcher::pages()
{
    QFETCH(SearchSettingsConstPtr, request);
    QFETCH(QStringList, folders);
    QFETCH(QList<int>, books);
    QFETCH(QStringList, favorites);
    QFETCH(bool, withTexts);
    QFETCH(QString, logged);

    // Must exist before the search starts, since the line checked at the end is written during it.
    kestrova::test::MessageLog log;
    const auto results = kestrova::test::finishedSearch<FavoritesSearchResults>(*m_searcher, request);
    QVERIFY(results);
    QCOMPARE(results->searchType(), KC::FavoritesSearch);
    QCOMPARE(results->status->searchType(), KC::FavoritesSearch);
    // The status must be of the favourites type itself, not just a base status that reports the
    // right search type.
    QVERIFY(std::dynamic_pointer_cast<FavoritesSearchStatus>(results->status));
    QVERIFY(results->status->librarySnapshot.isEmpty());

    QCOMPARE(foldersOf(*results), folders);
    QCOMPARE(favoritesOf(*results), favorites);
    // The books come in no order the query fixes: the one the library gave is kept.
    QList<int> libraryOrder;
    // Asks the library directly for the same language, to learn the order in which it gives the
    // books.
    for (const auto &info : KestrovaDB::getThreadDB()->selectBooksInfoWithFavorites(request->language))
        libraryOrder << info->id;
    QList<int> found = booksOf(*results);
    // Folder and text pages return no books, while the library query may still return some: on a
    // Russian folder page it gives 100 and 101. The comparison is therefore skipped for an empty
    // list, and a list that is empty by mistake still fails against the expected ids below.
    if (!found.isEmpty())
        QCOMPARE(found, libraryOrder);
    // The expected ids are written in ascending order, so the order is taken out before comparing
    // the content.
    std::sort(found.begin(), found.end());
    QCOMPARE(found, books);
    for (const FavoritesFoundBook &book : results->foundbooks())
        QCOMPARE(book.language(), request->language);
    for (const FoundFavorite &favorite : results->foundFavorites()) {
        const Favorite &record = *favorite.favorite();
        // With withTexts true all three texts must be present. With false the condition holds as
        // soon as one of them is missing.
        QCOMPARE(bool(record.title()) && bool(record.note()) && bool(record.favoriteText()), withTexts);
        // The start position is filled in for both kinds of search, with or without the texts.
        QVERIFY(!record.startSelectedPosition().sectionCode().isEmpty());
    }
    QCOMPARE(log.count(QtDebugMsg, logged), 1);
}

void TestFavoritesSearcher::failure_data()
{
    QTest::addColumn<SearchSettingsConstPtr>("request");
    QTest::addColumn<QString>("message"); // empty: the database layer's own

    // The explicit conversion gives the value the exact type of the column; a pointer to the
    // derived settings would be refused as another type. A request of the wrong kind and a null
    // request end in the same error, because neither can be used as favourites settings.
    QTest::newRow("request of another kind") << SearchSettingsConstPtr(std::make_shared<WBWSearchSettings>(KC::Russian))
                                             << "ERROR 0x88796581";
    QTest::newRow("no request") << SearchSettingsConstPtr() << "ERROR 0x88796581";
    // Default settings hold neither a page nor a query, so there is nothing to choose a search by.
    QTest::newRow("neither page nor text")
        << SearchSettingsConstPtr(std::make_shared<FavoritesSearchSettings>()) << "ERROR 0x87414578";
    QTest::newRow("tab of another catalogue") << page(KC::Categories, {folderItem({})}) << "ERROR 0x87414579";
    // An empty path is an error only on this tab. On the FavoritesByBooks tab it is the normal
    // request for the list of books.
    QTest::newRow("folder page without a path") << page(KC::AllFavorites, {}) << "ERROR 0x87414580";
    QTest::newRow("folder page ending in a book")
        << page(KC::AllFavorites, {folderItem(g_folderReading), bookItem(100)}) << "ERROR 0x87414581";
    // The empty folder id is accepted as the only item of a path, as in the "top level" row, but
    // not underneath another folder.
    QTest::newRow("top level below a folder") << page(KC::AllFavorites, {folderItem(g_folderReading), folderItem({})})
                                              << "ERROR 0x87414582";
    // A section code needs a book earlier in the path to belong to; a category does not supply
    // one.
    QTest::newRow("section without its book")
        << page(KC::FavoritesByBooks, {{KC::Category, g_bhagavatam}, sectionItem("1")}) << "ERROR 0x66745130";
    // A non-empty path on this tab has to end in a book or a section. A folder and a category fail
    // that in the same way, hence the same code in both rows.
    QTest::newRow("book page ending in a folder") << page(KC::FavoritesByBooks, {folderItem(g_folderReading)})
                                                  << "ERROR 0x66745131";
    QTest::newRow("book page ending in a category") << page(KC::FavoritesByBooks, {{KC::Category, g_bhagavatam}})
                                                    << "ERROR 0x66745131";
    QTest::newRow("database failure") << page(KC::AllFavorites, {folderItem(g_folderReading)}) << QString();
}

// A failed search is told and logged once, sets the status back and leaves the results of the search before,
// which the page still shows; the cursor is released.
void TestFavoritesSearcher::failure()
{
    QFETCH(SearchSettingsConstPtr, request);
    QFETCH(QString, message);

    // Gives the searcher results to keep. It runs before the table is renamed and before the
    // signals are connected, so it succeeds and leaves no trace in the events.
    const auto before = kestrova::test::finishedSearch<FavoritesSearchResults>(
        *m_searcher, page(KC::AllFavorites, {folderItem({})}));
    QVERIFY(before);

    if (message.isEmpty()) {
        // The search below runs on this same thread, so it reads through the connection whose
        // table is renamed here.
        const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
        db->exec(QStringLiteral("ALTER TABLE FavoritesCatalog RENAME TO FavoritesCatalogGone"));
        // The text of a database error is not fixed in the table. Reading the same folder directly
        // provokes the error first, and its message becomes the one the searcher must pass on.
        try {
            db->selectFavoriteFolders(g_folderReading);
            QFAIL("the folders were read without their table");
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY(!message.isEmpty());
    }

    QStringList events;
    connect(m_searcher.get(), &Searcher::statusChanged, this,
            [&](KC::SearchStatus status) { events << QStringLiteral("status %1").arg(int(status)); });
    connect(m_searcher.get(), &Searcher::error, this, [&](const QString &text) { events << text; });
    kestrova::test::MessageLog log;
    m_searcher->search(request);
    // The two lambdas refer to local variables, so they are detached before those go out of scope.
    disconnect(m_searcher.get(), nullptr, this, nullptr);

    // The full sequence in order: searching is announced, the error is told, and then the status
    // falls back. A second error signal or an additional status change would make the list longer
    // and fail.
    QCOMPARE(events, (QStringList{"status 1", message, "status 0"}));
    QCOMPARE(m_searcher->status(), KC::InvalidSearchStatus);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("FavoritesSearcher error: ") + message), 1);
    QVERIFY(!QGuiApplication::overrideCursor());
    // Compares pointers: it must be the same object as before, not an equal copy. The next line
    // checks that the object was not emptied in place.
    QCOMPARE(kestrova::test::resultsOf<FavoritesSearchResults>(*m_searcher), before);
    QCOMPARE(favoritesOf(*before).size(), 5);
    // The request is the failed one, or none when it was not a favourites request.
    const bool favoritesRequest = std::dynamic_pointer_cast<const FavoritesSearchSettings>(request) != nullptr;
    // A favourites request with a faulty path is kept as the very same pointer. A null request or
    // one of another kind leaves no settings at all, not those of the search before.
    QCOMPARE(m_searcher->settings(), favoritesRequest ? request : SearchSettingsConstPtr());
}

void TestFavoritesSearcher::takeResultsLeavesNone()
{
    const auto first = kestrova::test::finishedSearch<FavoritesSearchResults>(
        *m_searcher, page(KC::AllFavorites, {folderItem(g_folderReading)}));
    QVERIFY(first);
    // Taking moves ownership to the caller: it is the same object the search made, and a second
    // call then returns null. The status is not touched and still says the search is finished.
    const std::shared_ptr<FavoritesSearchResults> taken = m_searcher->takeResults();
    QCOMPARE(std::shared_ptr<const FavoritesSearchResults>(taken), first);
    QVERIFY(!m_searcher->results());
    QVERIFY(!m_searcher->takeResults());
    QCOMPARE(m_searcher->status(), KC::SearchFinished);

    // The next search makes results of its own, under a new id; the taken ones stay as they were.
    const auto second = kestrova::test::finishedSearch<FavoritesSearchResults>(
        *m_searcher, text(QStringLiteral("note"), KC::English));
    QVERIFY(second);
    // Ids grow from search to search, so the results taken earlier can be told from newer ones.
    QVERIFY(second->searchId > taken->searchId);
    QCOMPARE(foldersOf(*taken), QStringList{"Verses"});
    QCOMPARE(favoritesOf(*taken), QStringList{"reading"});
}

void TestFavoritesSearcher::secondCallWhileSearchingThrows()
{
    const auto first = page(KC::AllFavorites, {folderItem(g_folderReading)});
    // The refused second call must throw to its caller and not raise the error signal, which would
    // look like a failure of the search still running.
    QSignalSpy errors(m_searcher.get(), &Searcher::error);
    const auto call = kestrova::test::searchWithASecondCall(*m_searcher, first, page(KC::FavoritesByBooks, {}));

    QVERIFY(call.answeredAtOnce);
    QCOMPARE(call.thrown, QStringLiteral("ERROR 0x84526489"));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    // The refused request must not replace the running one. It asked for the books page, so a
    // mix-up would also show as books in the results, which the last check rules out.
    QCOMPARE(m_searcher->settings(), first);
    const auto results = kestrova::test::resultsOf<FavoritesSearchResults>(*m_searcher);
    QVERIFY(results);
    QCOMPARE(results->status->settings, first);
    QCOMPARE(foldersOf(*results), QStringList{"Verses"});
    QVERIFY(results->foundbooks().empty());
}

void TestFavoritesSearcher::busyCursorWhileSearching()
{
    // Both recorded shapes must be the busy cursor, and no override may remain once the call has
    // returned.
    QCOMPARE(kestrova::test::cursorShapesOf(*m_searcher, page(KC::FavoritesByBooks, {})),
             (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The favourites pages show no found counts: the searcher never publishes any.
void TestFavoritesSearcher::noFoundCounts()
{
    // The spies are set up before the first search, so a count published by the successful or the
    // failed search would be caught.
    QSignalSpy books(m_searcher.get(), &Searcher::numberBooksFoundChanged);
    QSignalSpy items(m_searcher.get(), &Searcher::numberItemsFoundChanged);
    QSignalSpy totals(m_searcher.get(), &Searcher::totalFreqChanged);
    kestrova::test::MessageLog log;
    QVERIFY(kestrova::test::finishedSearch<FavoritesSearchResults>(*m_searcher, page(KC::FavoritesByBooks, {})));
    // An empty path on this tab makes the search fail, so that the failing way is covered as well
    // as the successful one.
    m_searcher->search(page(KC::AllFavorites, {}));
    QCOMPARE(m_searcher->status(), KC::InvalidSearchStatus);

    // Three different non-zero values: if the call wrote to one of them, reset them or swapped
    // them, the comparison would show it.
    int b = 3;
    int i = 4;
    int t = 5;
    m_searcher->getNumberOfResults(b, i, t);
    QCOMPARE((QList<int>{b, i, t}), (QList<int>{3, 4, 5}));
    // None of the three counts can be negative, so a zero sum means that each of them is zero.
    QCOMPARE(books.count() + items.count() + totals.count(), 0);
    QCOMPARE(m_searcher->numberBooksFound() + m_searcher->numberItemsFound() + m_searcher->totalFreq(), 0);
    // Asked at the end of each search and once here.
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("FavoritesSearcher::getNumberOfResults not supported")), 3);
}

// As a page job runs it: the searcher moved to a pool thread for the call and back afterwards, the library read
// through that thread's own connection.
void TestFavoritesSearcher::searchOnAWorkerThread()
{
    QThread worker;
    worker.start();
    QThread *gui = QThread::currentThread();
    // Stays null if the searching status is never announced, and then the comparison with the
    // worker thread fails.
    QThread *signalled = nullptr;
    // The direct connection runs the lambda on the thread that emits the signal. The automatic
    // kind would queue it to the thread of this test object and so record the GUI thread.
    connect(
        m_searcher.get(), &Searcher::statusChanged, this,
        [&](KC::SearchStatus status) {
            if (status == KC::Searching)
                signalled = QThread::currentThread();
        },
        Qt::DirectConnection);
    // An object can be pushed away only from the thread it currently lives on. So this move is
    // made here, and the move back is made inside the call, on the worker.
    m_searcher->moveToThread(&worker);
    kestrova::test::runOnThreadOf(m_searcher.get(), [&] {
        m_searcher->search(page(KC::FavoritesByBooks, {}, KC::English));
        m_searcher->moveToThread(gui);
    });
    // The variable written on the worker is read only after wait() has returned, when that thread
    // has ended and can no longer write to it.
    worker.quit();
    worker.wait();

    QCOMPARE(signalled, &worker);
    QCOMPARE(m_searcher->thread(), gui);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    const auto results = kestrova::test::resultsOf<FavoritesSearchResults>(*m_searcher);
    QVERIFY(results);
    QList<int> found = booksOf(*results);
    // The query fixes no order for the books, so they are sorted before the comparison.
    std::sort(found.begin(), found.end());
    QCOMPARE(found, (QList<int>{101, 103}));
    // The cursor was set and restored through the GUI thread.
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
}

// The tests read QGuiApplication::overrideCursor(), so they need a GUI application, not just a
// core one. The class with Q_OBJECT is defined in this source file, which is why its moc output is
// included after it.
KESTROVA_GUI_TEST_MAIN(TestFavoritesSearcher)

#include "tst_favoritessearcher.moc"
