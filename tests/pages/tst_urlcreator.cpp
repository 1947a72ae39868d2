/*
 * Checks that addresses of the kestrova scheme survive being written and read back, and that
 * malformed text is either refused or read in a stable way. Most tests fill a UrlCreatorImpl,
 * write it with toString or toUrl, parse the text with fromString and compare the fields; others
 * resolve slugs, build catalogue paths or change language against a database. One template library
 * is created at the start of the run, and init opens a fresh copy of it for each test function and
 * data row, so changes do not carry over. The last test drives the UrlCreator object instead and
 * counts the messages that reach the shared error receiver.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchSettings.h"
#include "search/FavoritesSearchSettings.h"
#include "search/GlossarySearchSettings.h"
#include "search/WBWSearchSettings.h"

#include "SampleLibrary.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

using kestrova::test::MessageLog;
using KC = KestrovaConstants;
using namespace LibraryFixture;

// Allows QueryType to be a typed data column for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stay at global scope, ahead of the first use as a column.
Q_DECLARE_METATYPE(UrlCreator::QueryType)

namespace {

using Items = std::vector<ParentHierarchyItem>;

// Gives a path a comparable form such as Category-3|Book-15|Section-1.2. Ids pass through
// QVariant::toString, so the number 15 and the text "15" look the same here; an empty path gives
// an empty string.
QString pathText(const Items &items)
{
    QStringList parts;
    for (const ParentHierarchyItem &item : items)
        parts << KC::catalogItemTypeToString(item.type) + QLatin1Char('-') + item.id.toString();
    return parts.join(QLatin1Char('|'));
}

// Full-text request with a filled scope, shared by the round trip, mutation and copy tests. The
// category ids are deliberately kept unsorted here, and one section code holds a slash, the
// character that also separates the parts of an address path.
std::shared_ptr<SearchSettings> fullText(const QString &query)
{
    auto request = std::make_shared<FTSearchSettings>(KC::English, ContentType(false, true, false), query);
    request->categories = {3, 1, 2};
    request->books = {15};
    request->sections = {QStringLiteral("1.2"), QStringLiteral("2/4-6")};
    request->searchInBook = 15;
    request->searchSort = KC::ByMatch;
    return request;
}

} // namespace

// QtTest finds the private slots by name: a slot ending in _data fills the table for its namesake,
// which then runs once per row. initTestCase runs once before the tests, while init and cleanup
// surround every single row.
class TestUrlCreator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void plainAddressesRoundTrip_data();
    void plainAddressesRoundTrip();
    void searchAddressesRoundTrip_data();
    void searchAddressesRoundTrip();
    void parsing_data();
    void parsing();
    void hostileTextNeverThrows_data();
    void hostileTextNeverThrows();
    void mutatedUrlsNeverThrow();
    void copiesShareNothing();
    void libraryIdsRoundTrip();
    void demoLibrarySlugsResolve();
    void slugResolution_data();
    void slugResolution();
    void pathBuilders();
    void anotherLanguage_data();
    void anotherLanguage();
    void correspondingSection_data();
    void correspondingSection();
    void webSiteLinks_data();
    void webSiteLinks();
    void qmlObjectReportsFailuresOnce();

private:
    // Holds the template file for the whole run; the directory is deleted together with the test
    // object.
    QTemporaryDir m_dir;
    QString m_template;
    // Declared before m_db because members are destroyed in reverse order: the database handle
    // goes first, then the directory its file lies in.
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;
    // Messages collected by the error receiver; init empties the list, so counts in a test start
    // from zero.
    QStringList m_errors;
};

// Builds the template once, since filling a library costs far more than copying its file for each
// row.
void TestUrlCreator::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    // Book 300 exists only in Sanskrit, in no category and with an empty short name; book 301 has a section tree whose parent
    // codes run in a circle.
    createFile(m_template, [](KestrovaDB &db) {
        // The digit at the end of a table name is the language number, so BookInfo3 belongs to
        // Sanskrit and BookSections1 below to English.
        addBook(db, 300, KC::Sanskrit, {QStringLiteral("Adi"), QStringLiteral("Madhya")});
        db.exec(QStringLiteral("UPDATE BookInfo3 SET shortName='' WHERE id=300"));
        db.exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=300"));
        addBook(db, 301, KC::English, {QStringLiteral("One"), QStringLiteral("Two")});
        // After both updates 301-1 has 301-2 as its parent and 301-2 has 301-1. Walking up from
        // either would go on for ever, and slugResolution expects an error for it.
        db.exec(QStringLiteral("UPDATE BookSections1 SET parentCode='301-2' WHERE code='301-1'"));
        db.exec(QStringLiteral("UPDATE BookSections1 SET parentCode='301-1' WHERE code='301-2'"));
    });
    // Keeps the second argument, the message text, and drops the first. The lambda captures this,
    // so it relies on the test object being alive whenever an error is reported.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

// Runs before each row. Working on a copy keeps the template unchanged, whatever a test writes to
// its library.
void TestUrlCreator::init()
{
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
    m_errors.clear();
}

// The database handle is released before its directory is deleted, because some platforms, Windows
// among them, refuse to remove a file that is still open.
void TestUrlCreator::cleanup()
{
    m_db.reset();
    m_copyDir.reset();
}

// Rows cover the address kinds that carry no search request. In these rows -1 stands for no
// catalogue tab, and 0 for no search id or tab id.
void TestUrlCreator::plainAddressesRoundTrip_data()
{
    QTest::addColumn<UrlCreator::QueryType>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("catalogTab");
    QTest::addColumn<QVariantList>("path"); // the list form
    QTest::addColumn<int>("searchId");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<int>("tabId");
    QTest::addColumn<QString>("text"); // the URL text, when it is fixed

    // Builds one path entry in the form setItemPath accepts as a list: a map with the type as a
    // number and the id as a variant, which may hold a number, a text or a letter.
    const auto item = [](KC::CatalogItemType type, const QVariant &id) {
        return QVariant(QVariantMap{{QStringLiteral("type"), int(type)}, {QStringLiteral("id"), id}});
    };
    // The three entries become the path parts in the same order, and the tab and tab id become
    // query items. The search id 0, the false flag and the empty redirect leave no trace in the
    // expected text.
    QTest::newRow("book from the categories")
        << UrlCreator::OpenBook << int(KC::English) << int(KC::Categories)
        << QVariantList{item(KC::Category, 3), item(KC::Book, 15), item(KC::Section, QStringLiteral("1.2"))} << 0
        << false << QString() << 2 << "kestrova://openbook.en/Category-3/Book-15/Section-1.2?catalogTab=Categories&tabId=2";
    // The section slug contains a slash that must not split the path, so 12/5–7 has to come back
    // as one Section part and not two. The expected text is left empty, which limits the row to
    // the round trip.
    QTest::newRow("slug link with a slash and an en dash")
        << UrlCreator::OpenBookSlug << int(KC::Russian) << int(KC::Names)
        << QVariantList{item(KC::Book, QStringLiteral("gopala's-gita")), item(KC::Section, QStringLiteral("12/5–7"))}
        << 0 << true << QString() << 0 << QString();
    // With nothing set but kind and language, the text is the bare host: values equal to their
    // defaults are not written.
    QTest::newRow("new tab") << UrlCreator::NewTab << int(KC::Russian) << -1 << QVariantList() << 0 << false
                             << QString() << 0 << "kestrova://newtab.ru";
    // The letter id is a QChar outside ASCII, so the encoded form of the address carries it as
    // percent escapes of its UTF-8 bytes.
    QTest::newRow("cover with a letter") << UrlCreator::OpenBookCover << int(KC::Sanskrit) << int(KC::Names)
                                         << QVariantList{item(KC::Letter, QChar(u'Ś')), item(KC::Book, 7)} << 4
                                         << false << QString() << 0 << QString();
    QTest::newRow("author") << UrlCreator::OpenAuthor << int(KC::English) << int(KC::Authors)
                            << QVariantList{item(KC::Letter, QChar(u'G')), item(KC::Author, 10)} << 0 << false
                            << QString() << 9 << QString();
    // A folder id has dashes of its own, so a path part must be cut at its first dash for the id
    // to come back whole.
    QTest::newRow("favourites folder") << UrlCreator::Favorites << int(KC::English) << int(KC::AllFavorites)
                                       << QVariantList{item(KC::FavoriteFolder,
                                                            QStringLiteral("6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0001"))}
                                       << 0 << false << QString() << 0 << QString();
    // The id mixes URL delimiters with the literal text %41. Decoding it once too often would turn
    // "a%41 b" into "aA b", which the path comparison would show.
    QTest::newRow("odd ids") << UrlCreator::OpenBook << int(KC::English) << int(KC::Names)
                             << QVariantList{item(KC::Book, 1), item(KC::Section, QStringLiteral("a%41 b?c#d&e=f+g"))}
                             << 0 << false << QString() << 0 << QString();
    // The target has its own query, an escaped ampersand and a tab id of 3. It must return
    // character for character, and its tabId must not be taken for that of the outer address,
    // which stays 0.
    QTest::newRow("redirect") << UrlCreator::Redirect << int(KC::English) << -1 << QVariantList() << 0 << false
                              << "kestrova://ftsearch.en?query=a%26b&exactMatch=true&tabId=3" << 0 << QString();
    // These kinds differ in nothing but their name here, so one row definition serves them and the
    // row is named after the kind's text in the address.
    for (const auto kind : {UrlCreator::GetBookCover, UrlCreator::GetPersonPhoto, UrlCreator::Glossary,
                            UrlCreator::Converter}) {
        QTest::newRow(qPrintable(UrlCreatorImpl::queryTypeToString(kind)))
            << kind << int(KC::English) << int(KC::Glossaries) << QVariantList{item(KC::Category, 4)} << 12 << false
            << QString() << 1 << QString();
    }
}

// Builds an address from the row, writes it in two forms and requires the parse of both to give
// back the same fields.
void TestUrlCreator::plainAddressesRoundTrip()
{
    QFETCH(UrlCreator::QueryType, kind);
    QFETCH(int, language);
    QFETCH(int, catalogTab);
    QFETCH(QVariantList, path);
    QFETCH(int, searchId);
    QFETCH(bool, flag);
    QFETCH(QString, redirect);
    QFETCH(int, tabId);
    QFETCH(QString, text);

    UrlCreatorImpl address;
    address.queryType = kind;
    address.setLanguage(KC::Language(language));
    address.catalogTab = KC::CatalogTab(catalogTab);
    address.setItemPath(path);
    address.searchId = searchId;
    address.findInAnotherLanguageIfNotExists = flag;
    if (!redirect.isEmpty())
        address.setRedirect(redirect);
    // An empty text column means that the exact wording is not fixed by the row; the round trip
    // below still applies.
    if (!text.isEmpty())
        QCOMPARE(address.toString(tabId), text);

    // The first form is the readable text, the second the percent-encoded bytes. Both circulate as
    // addresses, so reading either must give the same result.
    for (const QString &written : {address.toString(tabId), QString::fromUtf8(address.toUrl(tabId).toEncoded())}) {
        const UrlCreatorImpl parsed = UrlCreatorImpl::fromString(written);
        QVERIFY2(parsed.isValid(), qPrintable(written));
        QCOMPARE(parsed.queryType, kind);
        QCOMPARE(parsed.language(), KC::Language(language));
        QCOMPARE(parsed.catalogTab, KC::CatalogTab(catalogTab));
        // Paths are compared as text because an id set as a number may be held as another variant
        // type after parsing without being a different id.
        QCOMPARE(pathText(parsed.parentHierarchyItems()), pathText(address.parentHierarchyItems()));
        QCOMPARE(parsed.searchId, searchId);
        QCOMPARE(parsed.findInAnotherLanguageIfNotExists, flag);
        QCOMPARE(parsed.redirect(), redirect);
        QCOMPARE(parsed.tabId, tabId);
        // Writing the parsed address again must reproduce the first text, even when the encoded
        // form was the one read.
        QCOMPARE(parsed.toString(tabId), address.toString(tabId));
    }
}

// One row or more for each kind of search request. The column has the base type, and QtTest checks
// the exact type of a value, hence the explicit conversions to shared_ptr<SearchSettings>.
void TestUrlCreator::searchAddressesRoundTrip_data()
{
    QTest::addColumn<std::shared_ptr<SearchSettings>>("request");
    QTest::addColumn<UrlCreator::QueryType>("kind");
    QTest::addColumn<QString>("text");

    auto empty = std::make_shared<FTSearchSettings>(KC::Russian, ContentType(false, false, false), QString());
    // A full-text request writes its query and both match flags even when they are empty or false,
    // and the sort order too. The empty scope lists add no items.
    QTest::newRow("full text, empty query")
        << std::shared_ptr<SearchSettings>(empty) << UrlCreator::FTSearch
        << "kestrova://ftsearch.ru?query=&exactMatch=false&accountOfDiacritics=false&sort=ByRelevance";
    // The query holds +, &, =, % and #, which all have a meaning of their own in a URL. Left
    // unescaped, the text would be cut at the ampersand or the hash.
    QTest::newRow("full text with scope") << fullText(QStringLiteral("a+b & c=d 100% #1")) << UrlCreator::FTSearch
                                          << QString();
    auto wbw = std::make_shared<WBWSearchSettings>(KC::Sanskrit);
    wbw->origin = QStringLiteral("dharma kṣetre");
    wbw->originalChoise = KC::WordStartsWith;
    wbw->categories = {2};
    wbw->books = {100, 101};
    wbw->sections = {QStringLiteral("1.1.1")};
    QTest::newRow("word by word") << std::shared_ptr<SearchSettings>(wbw) << UrlCreator::WBWSearch << QString();
    auto translation = std::make_shared<WBWSearchSettings>(KC::English);
    translation->translate = QStringLiteral("field of dharma");
    // Unlike the full-text request above, the empty original is left out here. The spaces stay as
    // they are because toString gives the readable form.
    QTest::newRow("word by word translation") << std::shared_ptr<SearchSettings>(translation) << UrlCreator::WBWSearch
                                              << "kestrova://wbwsearch.en?translation=field of dharma";
    auto glossary = std::make_shared<GlossarySearchSettings>(KC::English);
    glossary->query = QStringLiteral("ātmā");
    glossary->categories = {1, 2};
    glossary->glossaries = {5};
    QTest::newRow("glossary") << std::shared_ptr<SearchSettings>(glossary) << UrlCreator::GlossarySearch << QString();
    auto favorites = std::make_shared<FavoritesSearchSettings>();
    favorites->language = KC::Russian;
    favorites->setQuery(QStringLiteral("стих & note"));
    QTest::newRow("favourites") << std::shared_ptr<SearchSettings>(favorites) << UrlCreator::FavoritesSearch
                                << QString();
}

// Sets a request on an address, writes and parses it, then compares the two requests by their own
// compare method.
void TestUrlCreator::searchAddressesRoundTrip()
{
    QFETCH(std::shared_ptr<SearchSettings>, request);
    QFETCH(UrlCreator::QueryType, kind);
    QFETCH(QString, text);
    UrlCreatorImpl address;
    address.setSearch(request);
    // Neither kind nor language was set by hand: setSearch takes both from the request.
    QCOMPARE(address.queryType, kind);
    QCOMPARE(address.language(), request->language);
    if (!text.isEmpty())
        QCOMPARE(address.toString(), text);
    // The tab id is passed when the text is written and does not belong to the request, so 6 has
    // to appear in the parsed address alone.
    const UrlCreatorImpl parsed = UrlCreatorImpl::fromString(address.toString(6));
    QVERIFY(parsed.isValid());
    QCOMPARE(parsed.queryType, kind);
    QCOMPARE(parsed.tabId, 6);
    // Stops the test before the next two lines would dereference a null request.
    QVERIFY(parsed.searchSettings());
    QCOMPARE(parsed.searchSettings()->compare(request), 0);
    // Compared in the other direction as well, since a compare that overlooks a difference one way
    // may still notice it the other way.
    QCOMPARE(request->compare(parsed.searchSettings()), 0);
}

// Each row fixes one rule of the parser. Bad values of single items mostly fall back to a default
// with a warning, whereas a bad scheme, kind, language or redirect target makes the whole address
// invalid.
void TestUrlCreator::parsing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    // What the parse gives, as "kind language tab tabId" and the request's or path's items.
    QTest::addColumn<QString>("fields");
    // The form depends on the kind: the query with its flags and categories for full text,
    // original|translation for word by word, "to" and the target for a redirect, otherwise the
    // path with spaces between its parts.
    QTest::addColumn<QString>("details");
    // Part of a message that must be logged exactly once; an empty text means that messages are
    // not checked in this row.
    QTest::addColumn<QString>("warning");

    // The fields read: kind openbook, language 1 for English, catalogue tab -1 for none, tab id 0
    // for none.
    QTest::newRow("kind and language only") << "kestrova://openbook.en" << true << "openbook 1 -1 0" << QString()
                                            << QString();
    // The host says English, but the language item says Russian, number 2, and is the one that
    // counts.
    QTest::newRow("language item wins over the host") << "kestrova://openbook.en?language=ru" << true
                                                      << "openbook 2 -1 0" << QString() << QString();
    // For a repeated tabId the first value, 4, is kept. The catalogue tab below follows the
    // opposite rule.
    QTest::newRow("first tab id wins") << "kestrova://newtab.en?tabId=4&tabId=9" << true << "newtab 1 -1 4"
                                       << QString() << QString();
    // An unreadable number does not spoil the address: it stays valid with tab id 0 and a warning
    // is logged.
    QTest::newRow("tab id not a number") << "kestrova://newtab.en?tabId=x" << true << "newtab 1 -1 0" << QString()
                                         << "fromUrl: Convert tab id error(value: x)";
    // 99999999999 consists of digits but exceeds the range of a 32-bit int, so it is handled like
    // text that is no number.
    QTest::newRow("tab id too long") << "kestrova://newtab.en?tabId=99999999999" << true << "newtab 1 -1 0"
                                     << QString() << "fromUrl: Convert tab id error";
    QTest::newRow("unknown catalogue tab") << "kestrova://newtab.en?catalogTab=Nowhere" << true << "newtab 1 -1 0"
                                           << QString() << "fromUrl: catalogTabFromString failed";
    // Authors has the number 1 and comes second, so the later item replaces the earlier one.
    QTest::newRow("last catalogue tab wins") << "kestrova://newtab.en?catalogTab=Names&catalogTab=Authors" << true
                                             << "newtab 1 1 0" << QString() << QString();
    QTest::newRow("search id not a number") << "kestrova://newtab.en?searchId=abc" << true << "newtab 1 -1 0"
                                            << QString() << "fromUrl: Convert search id error(value: abc)";
    QTest::newRow("flag 1") << "kestrova://openbookslug.en/Book-12?findInAnotherLanguageIfNotExists=1" << true
                            << "openbookslug 1 -1 0" << "flag Book-12" << QString();
    // This flag is set by 1 but not by the word true, although the full-text flags below do accept
    // that word.
    QTest::newRow("flag true is no flag") << "kestrova://openbookslug.en/Book-12?findInAnotherLanguageIfNotExists=true"
                                          << true << "openbookslug 1 -1 0" << "Book-12" << QString();
    // Here the word counts regardless of the capitals used, and so does a number other than zero,
    // such as 2.
    QTest::newRow("exact match TRUE and diacritics 2")
        << "kestrova://ftsearch.en?query=x&exactMatch=TRUE&accountOfDiacritics=2" << true << "ftsearch 1 -1 0"
        << "x exact diacritics" << QString();
    QTest::newRow("exact match 0") << "kestrova://ftsearch.en?query=x&exactMatch=0&accountOfDiacritics=yes" << true
                                   << "ftsearch 1 -1 0" << "x" << QString();
    // The id that cannot be read keeps its place as 0, giving 3,0,1 instead of a shorter list. The
    // expected text begins with a space because the query before it is empty.
    QTest::newRow("categories in order, a bad one as 0") << "kestrova://ftsearch.en?category=3&category=x&category=1"
                                                         << true << "ftsearch 1 -1 0" << " categories 3,0,1"
                                                         << QString();
    // A plus sign is kept literally in full-text queries, where it can be part of what the user
    // typed. The word by word items in the next row read it as a space.
    QTest::newRow("plus stays in a full-text query") << "kestrova://ftsearch.en?query=a+b" << true
                                                     << "ftsearch 1 -1 0" << "a+b" << QString();
    QTest::newRow("plus is a space in word by word") << "kestrova://wbwsearch.st?original=a+b&translation=c+d" << true
                                                     << "wbwsearch 3 -1 0" << "a b|c d" << QString();
    QTest::newRow("book slug stays text") << "kestrova://openbookslug.ru/Book-12/Section-1.1" << true
                                          << "openbookslug 2 -1 0" << "Book-12 Section-1.1" << QString();
    // A well-formed part of unknown type is skipped with a warning and the rest of the path is
    // kept; a part without a dash, as in the next row, invalidates the whole address.
    QTest::newRow("unknown item type dropped") << "kestrova://openbook.en/Foo-7/Book-3" << true << "openbook 1 -1 0"
                                               << "Book-3" << "parentHierarchyItemsFromPath: Invalid item type: Foo";
    QTest::newRow("part without a dash") << "kestrova://openbook.en/Book15" << false << QString() << QString()
                                         << "parentHierarchyItemsFromPath: ERROR 1";
    // The host has to consist of kind and language joined by a dot; with the language absent there
    // is nothing to fall back on.
    QTest::newRow("host without a dot") << "kestrova://openbook" << false << QString() << QString()
                                        << "fromUrl: Prase host error";
    QTest::newRow("unknown kind") << "kestrova://foo.en" << false << QString() << QString() << "Parse URL error:";
    QTest::newRow("unknown language") << "kestrova://openbook.xx" << false << QString() << QString()
                                      << "Parse URL error:";
    QTest::newRow("another scheme") << "https://openbook.en/Book-1" << false << QString() << QString()
                                    << "Parse URL error:";
    // A target within the program's own scheme is accepted. The rows after it show that a web
    // page, a local file or a further redirect makes the address invalid as a whole.
    QTest::newRow("redirect to a page of the program")
        << "kestrova://redirect.en?redirect=kestrova://newtab.en" << true << "redirect 1 -1 0"
        << "to kestrova://newtab.en" << QString();
    QTest::newRow("redirect elsewhere") << "kestrova://redirect.en?redirect=https://example.org/" << false << QString()
                                        << QString() << "Parse URL error:";
    QTest::newRow("redirect to a local file") << "kestrova://redirect.en?redirect=file:///etc/passwd" << false
                                              << QString() << QString() << "Parse URL error:";
    // Decoding %3F and %3D gives the target a query of its own with another redirect in it.
    // Refusing this keeps a redirect to a single step.
    QTest::newRow("redirect to a redirect")
        << "kestrova://redirect.en?redirect=kestrova://redirect.en%3Fredirect%3Dkestrova://newtab.en" << false
        << QString() << QString() << "Parse URL error:";
    // The target is an ordinary new tab page, yet it is refused for carrying a redirect item, so
    // the rule looks at the item and not just at the kind.
    QTest::newRow("redirect to a page naming a target of its own")
        << "kestrova://redirect.en?redirect=kestrova://newtab.en?redirect=kestrova://newtab.en" << false << QString()
        << QString() << "Parse URL error:";
}

// Parses the row's text and rebuilds the two expected strings from the result, so that one
// comparison covers several fields.
void TestUrlCreator::parsing()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QFETCH(QString, fields);
    QFETCH(QString, details);
    QFETCH(QString, warning);
    // Must exist before the parse, as it has to catch the messages logged during it.
    MessageLog log;
    const UrlCreatorImpl parsed = UrlCreatorImpl::fromString(url);
    QCOMPARE(parsed.isValid(), valid);
    // Warnings and critical messages are added up because rows name just the text, not the
    // severity. A sum of 2 would mean that the same fault was reported twice.
    if (!warning.isEmpty())
        QVERIFY2(log.count(QtWarningMsg, warning) + log.count(QtCriticalMsg, warning) == 1, qPrintable(warning));
    // A refused address must not keep fragments of what was read before the fault was found.
    if (!valid) {
        QVERIFY(parsed.empty());
        return;
    }
    QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                 .arg(UrlCreatorImpl::queryTypeToString(parsed.queryType))
                 .arg(int(parsed.language()))
                 .arg(int(parsed.catalogTab))
                 .arg(parsed.tabId),
             fields);
    QString got;
    // The type of the request decides first. An address without a request gives a null pointer,
    // which dynamic_cast passes on as null, so redirects and paths reach the branches below.
    if (const auto *ft = dynamic_cast<const FTSearchSettings *>(parsed.searchSettings().get())) {
        got = ft->query + (ft->contentType.exactMatch ? QStringLiteral(" exact") : QString())
              + (ft->contentType.accountOfDiacritics ? QStringLiteral(" diacritics") : QString());
        if (!ft->categories.empty()) {
            QStringList ids;
            for (int id : ft->categories)
                ids << QString::number(id);
            // Joined in stored order, so a reordering by the parser would show up.
            got += QStringLiteral(" categories ") + ids.join(QLatin1Char(','));
        }
    } else if (const auto *wbw = dynamic_cast<const WBWSearchSettings *>(parsed.searchSettings().get())) {
        got = wbw->origin + QLatin1Char('|') + wbw->translate;
    } else if (parsed.queryType == UrlCreator::Redirect) {
        got = QStringLiteral("to ") + parsed.redirect();
    } else {
        // Path parts are joined by spaces here, since the table writes them as "Book-12
        // Section-1.1".
        got = pathText(parsed.parentHierarchyItems()).replace(QLatin1Char('|'), QLatin1Char(' '));
        if (parsed.findInAnotherLanguageIfNotExists)
            got.prepend(QStringLiteral("flag "));
    }
    QCOMPARE(got, details);
}

// These texts have no expected outcome of their own; the test demands only what must hold for
// whatever the parser makes of them.
void TestUrlCreator::hostileTextNeverThrows_data()
{
    QTest::addColumn<QString>("text");
    // %ZZ and %G1 are not hexadecimal, and %E2%82 is the beginning of a three-byte UTF-8 sequence
    // whose last byte is absent.
    QTest::newRow("bad escapes") << "kestrova://openbook.en/Book-%ZZ/Section-%E2%82?catalogTab=%G1";
    QTest::newRow("bad escape in a query") << "kestrova://ftsearch.en?query=%&category=%FF%FE";
    // The numbers overflow in different ways: 18446744073709551616 is 2 to the power of 64, one
    // more than an unsigned 64-bit integer can hold, and 1e9999 is beyond the range of a double.
    QTest::newRow("overlong numbers") << "kestrova://openbook.en/Book-99999999999999999999999/Category-1e9999?tabId="
                                         "-99999999999999999999&searchId=18446744073709551616";
    QTest::newRow("empty labels") << "kestrova://.en";
    QTest::newRow("empty host") << "kestrova:///Book-1";
    QTest::newRow("only dots") << "kestrova://...";
    QTest::newRow("empty items") << "kestrova://newtab.en?&&=&tabId=&language=&catalogTab=";
    // Repeating the pair 5000 times yields 10000 list items, enough to make reading that grows
    // with the square of the length noticeable.
    QTest::newRow("many list items")
        << QStringLiteral("kestrova://ftsearch.en?query=x") + QStringLiteral("&category=1&section=a/b").repeated(5000);
    QTest::newRow("long path") << QStringLiteral("kestrova://openbook.en") + QStringLiteral("/Section-x").repeated(5000);
    // Two hundred targets nested in each other, which would lead to deep recursion if each level
    // were followed.
    QTest::newRow("nested redirects")
        << QStringLiteral("kestrova://redirect.en?redirect=") + QStringLiteral("kestrova://redirect.en?redirect=").repeated(200);
    // QStringLiteral keeps the characters after the NUL, while a plain char literal converted to
    // QString would end there.
    QTest::newRow("control characters") << QStringLiteral("kestrova://openbook.en/Book-\x01\x7f/Section-\u0000?tabId=\n");
    QTest::newRow("foreign redirect") << "kestrova://redirect.en?redirect=javascript:alert(1)";
}

// Each text must be either refused with an empty address or accepted in a form that is stable when
// written and read again. Exceptions are not caught, so one leaving the parser fails the test.
void TestUrlCreator::hostileTextNeverThrows()
{
    QFETCH(QString, text);
    const UrlCreatorImpl parsed = UrlCreatorImpl::fromString(text);
    if (!parsed.isValid()) {
        QVERIFY(parsed.empty());
        return;
    }
    // What is accepted comes back the same.
    const UrlCreatorImpl again = UrlCreatorImpl::fromString(parsed.toString());
    QVERIFY(again.isValid());
    // Compared with the first writing and not with the input, because the parser may drop or
    // replace parts of the input, for instance an unreadable tab id.
    QCOMPARE(again.toString(), parsed.toString());
}

// Applies the same rule as hostileTextNeverThrows to 20000 texts, each made from a valid address
// by a few random edits. Starting from valid addresses lets the damage reach the later stages of
// parsing.
void TestUrlCreator::mutatedUrlsNeverThrow()
{
    UrlCreatorImpl search;
    search.setSearch(fullText(QStringLiteral("a b")));
    const QStringList valid{
        search.toString(3),
        QStringLiteral("kestrova://openbook.en/Category-3/Book-15/Section-1.2?catalogTab=Categories&tabId=2"),
        QStringLiteral("kestrova://openbookslug.ru/Book-gita/Section-1%2F2?findInAnotherLanguageIfNotExists=1"),
        QStringLiteral("kestrova://wbwsearch.st?original=a+b&originalChoise=exact&category=2&book=1&section=1.1"),
        QStringLiteral("kestrova://ftsearch.en?query=x&exactMatch=true&accountOfDiacritics=false&sort=ByMatch"),
        QStringLiteral("kestrova://redirect.en?redirect=kestrova://newtab.en"),
    };
    // Mostly characters with a meaning in URLs, digits and hexadecimal letters, so that edits tend
    // to hit escapes, separators and numbers; the last two characters lie outside ASCII.
    const QString alphabet = QStringLiteral("%/?&=#:.-+ 0123456789abcdefABCDEF\u2013ş");
    // The fixed seed gives the same sequence in every run, so a text that fails once fails again.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 20000; ++round) {
        QString text = valid.at(int(random.bounded(valid.size())));
        const int edits = 1 + int(random.bounded(4));
        // One to four edits are made. Removals may use up the text, and then there is no position
        // left to pick, hence the check for empty.
        for (int edit = 0; edit < edits && !text.isEmpty(); ++edit) {
            const int at = int(random.bounded(text.size()));
            switch (random.bounded(3)) {
            case 0:
                text.remove(at, 1);
                break;
            case 1:
                // The position is below the current size, so a character is inserted before an
                // existing one and is not appended at the end.
                text.insert(at, alphabet.at(int(random.bounded(alphabet.size()))));
                break;
            default:
                text[at] = alphabet.at(int(random.bounded(alphabet.size())));
                break;
            }
        }
        const UrlCreatorImpl parsed = UrlCreatorImpl::fromString(text);
        if (!parsed.isValid()) {
            // The mutated text is the failure message, as it is all that is needed to repeat the
            // case.
            QVERIFY2(parsed.empty(), qPrintable(text));
            continue;
        }
        const UrlCreatorImpl again = UrlCreatorImpl::fromString(parsed.toString());
        QVERIFY2(again.isValid(), qPrintable(text));
        QCOMPARE(again.toString(), parsed.toString());
    }
}

// Pins down ownership of the search request: copying and assigning duplicate it, while the
// constructor taking a request keeps the pointer it is given.
void TestUrlCreator::copiesShareNothing()
{
    UrlCreatorImpl address;
    address.setSearch(fullText(QStringLiteral("first")));
    address.setItemPath(Items{{KC::Book, 1}});
    UrlCreatorImpl copy(address);
    // The cast holds because setSearch received a full-text request. Changing the query through
    // the copy would show in the original if both pointed to one object.
    static_cast<FTSearchSettings *>(copy.searchSettings().get())->query = QStringLiteral("second");
    copy.setItemPath(Items{{KC::Book, 2}});
    QCOMPARE(static_cast<FTSearchSettings *>(address.searchSettings().get())->query, QStringLiteral("first"));
    QCOMPARE(address.getBookId(), 1);
    UrlCreatorImpl assigned;
    // Assigned to an object that already exists, so the assignment operator is used and not the
    // copy constructor.
    assigned = copy;
    QCOMPARE(assigned.getBookId(), 2);
    QVERIFY(assigned.searchSettings() != copy.searchSettings());
    // Path and other fields come from the address, but the request is the very object passed in,
    // so later changes to it are seen by both.
    UrlCreatorImpl shared(address, address.searchSettings());
    QCOMPARE(shared.searchSettings(), address.searchSettings());
    UrlCreatorImpl moved(std::move(assigned));
    QCOMPARE(moved.getBookId(), 2);
    // Read after the move on purpose: the source must be left with an empty path, not with a
    // second copy of it.
    QVERIFY(assigned.parentHierarchyItems().empty());

    // A request of no page kind is refused and leaves the address as it was.
    UrlCreatorImpl plain;
    plain.queryType = UrlCreator::NewTab;
    // Overrides just the search type, giving a request that corresponds to no kind of address.
    struct NoKind : SearchSettings
    {
        KC::SearchType searchType() const override { return KC::InvalidSearchType; }
    };
    QVERIFY_THROWS_EXCEPTION(Exception, plain.setSearch(std::make_shared<NoKind>()));
    QCOMPARE(plain.queryType, UrlCreator::NewTab);
    // A full-text address holding another request writes no items of its own.
    UrlCreatorImpl mismatched;
    mismatched.setSearch(std::make_shared<WBWSearchSettings>(KC::English));
    // setSearch had chosen the word by word kind; overwriting it makes kind and request disagree,
    // which toString must survive.
    mismatched.queryType = UrlCreator::FTSearch;
    MessageLog log;
    // Kind, language and tab id can be written without looking into the request, so they remain
    // while the search items are left out.
    QCOMPARE(mismatched.toString(3), QStringLiteral("kestrova://ftsearch.en?tabId=3"));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("toUrl: cast search settings error")), 1);
    QCOMPARE(UrlCreatorImpl().toString(), QString());
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("toUrl: Invalid urlcreator")), 1);
}

// Every book and section slug and every section code of the fixture library comes back from both forms.
void TestUrlCreator::libraryIdsRoundTrip()
{
    // Sections are stored in one table per language, so the query is repeated with the language
    // number in the table name.
    for (const KC::Language language : KC::getAllLanguages()) {
        QSqlQuery sections(QStringLiteral("SELECT s.bookId, s.code, s.slug, b.slug FROM BookSections%1 s JOIN "
                                          "BookBase b ON b.id=s.bookId")
                               .arg(int(language)),
                           m_db->sqlDatabase());
        int count = 0;
        while (sections.next()) {
            ++count;
            // Both address forms are tried for each section: first number and code, then the two
            // slugs.
            for (const bool slugs : {false, true}) {
                UrlCreatorImpl address;
                address.queryType = slugs ? UrlCreator::OpenBookSlug : UrlCreator::OpenBook;
                address.setLanguage(language);
                address.setItemPath(slugs ? Items{{KC::Book, sections.value(3).toString()},
                                                  {KC::Section, sections.value(2).toString()}}
                                          : Items{{KC::Book, sections.value(0).toInt()},
                                                  {KC::Section, sections.value(1).toString()}});
                const UrlCreatorImpl parsed = UrlCreatorImpl::fromString(address.toString());
                QVERIFY2(parsed.isValid(), qPrintable(address.toString()));
                QCOMPARE(pathText(parsed.parentHierarchyItems()), pathText(address.parentHierarchyItems()));
            }
        }
        // Without this an empty table would let the test pass with nothing compared.
        QVERIFY(count > 0);
    }
}

// The generated demo library's books and sections, each as its slug link and resolved again.
void TestUrlCreator::demoLibrarySlugsResolve()
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Demo;
    const SampleLibrary sample = SampleLibrary::generate(options);
    // Uses a database of its own, placed in the per-test directory so that cleanup removes the
    // file. It is opened, given its tables by init and then filled, in that order.
    auto db = std::make_shared<KestrovaDB>();
    db->open(m_copyDir->filePath(QStringLiteral("demo.db")), 60000, QStringLiteral("WAL"));
    db->init();
    sample.writeLibrary(*db);
    int checked = 0;
    for (const KC::Language language : KC::getAllLanguages()) {
        QSqlQuery sections(QStringLiteral("SELECT bookId, code FROM BookSections%1").arg(int(language)),
                           db->sqlDatabase());
        while (sections.next()) {
            const int bookId = sections.value(0).toInt();
            const QString code = sections.value(1).toString();
            UrlCreatorImpl address;
            address.queryType = UrlCreator::OpenBook;
            address.setLanguage(language);
            address.setItemPath(Items{{KC::Book, bookId}, {KC::Section, code}});
            // Replaces ids by slugs in place and changes the kind, so the same object now
            // describes the slug link.
            address.toSlugMode(db);
            QCOMPARE(address.queryType, UrlCreator::OpenBookSlug);
            UrlCreatorImpl parsed = UrlCreatorImpl::fromString(address.toString());
            QCOMPARE(pathText(parsed.parentHierarchyItems()), pathText(address.parentHierarchyItems()));
            // Works in the other direction on the parsed copy. For the code to come back
            // unchanged, the slug link of a section has to lead to that section and no other.
            parsed.processSlugMode(db);
            QCOMPARE(parsed.queryType, UrlCreator::OpenBook);
            QCOMPARE(parsed.getBookId(), bookId);
            QCOMPARE(parsed.getSectionCode(), code);
            QCOMPARE(parsed.language(), language);
            // Resolving can add items such as a letter or parent sections, so the longer path gets
            // a round trip of its own.
            QCOMPARE(pathText(UrlCreatorImpl::fromString(parsed.toString()).parentHierarchyItems()),
                     pathText(parsed.parentHierarchyItems()));
            ++checked;
        }
    }
    // Shows that the demo library was really filled, as an empty one would skip the loop.
    QVERIFY(checked > 100);
}

// The resolved column holds either the language number and the full path or the text of the
// exception; the test tells them apart by whether processSlugMode throws.
void TestUrlCreator::slugResolution_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("path"); // "Type-id", slugs
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("resolved"); // language and path, or the failure
    // The book slug sb becomes book 100, preceded by its letter. The section slug 1/1/2-3 leads to
    // 1.1.2-3, and its parents 1 and 1.1 are put before it, outermost first.
    QTest::newRow("section chain") << int(KC::English) << QStringList{"Book-sb", "Section-1/1/2-3"} << false
                                   << "1 Letter-V|Book-100|Section-1|Section-1.1|Section-1.1.2-3";
    QTest::newRow("book only") << int(KC::Russian) << QStringList{"Book-" + g_quotedSlug} << false
                               << "2 Letter-т|Book-101";
    // Russian is asked for, yet the result starts with 3: the flag permits the search to go on in
    // other languages and the address takes over the one found. Book 300 has an empty short name
    // and gets no letter.
    QTest::newRow("only in Sanskrit, with the flag") << int(KC::Russian) << QStringList{"Book-book-300", "Section-300-2"}
                                                     << true << "3 Book-300|Section-300-2";
    QTest::newRow("only in Sanskrit, without the flag")
        << int(KC::Russian) << QStringList{"Book-book-300", "Section-300-2"} << false << "Книга не найдена!";
    // The flag widens the search but does not change the outcome when no language has the book.
    QTest::newRow("nowhere, with the flag") << int(KC::Russian) << QStringList{"Book-nothing"} << true
                                            << "Книга не найдена!";
    // A slug path may hold one book and one section; a second section, or another type such as
    // Author below, is refused instead of being ignored.
    QTest::newRow("two sections") << int(KC::English) << QStringList{"Book-sb", "Section-1", "Section-2"} << false
                                  << "Slug not supported (0x05784531)(Section)";
    QTest::newRow("an author") << int(KC::English) << QStringList{"Author-gopala-dasa", "Book-sb"} << false
                               << "Slug not supported (0x05784537)(Author)";
    QTest::newRow("no book") << int(KC::English) << QStringList{"Section-1"} << false
                             << "Create slug error (0x05784532)";
    // Uses the two sections that initTestCase made parents of each other. The search for parents
    // has to notice that it is back at 301-1 and stop.
    QTest::newRow("parent codes in a circle") << int(KC::English) << QStringList{"Book-book-301", "Section-301-1"}
                                              << false << "Section parent cycle at \"301-1\"";
}

// Turns the short row notation into a path, resolves it against the library copy and checks either
// the result or the failure.
void TestUrlCreator::slugResolution()
{
    QFETCH(int, language);
    QFETCH(QStringList, path);
    QFETCH(bool, flag);
    QFETCH(QString, resolved);
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBookSlug;
    address.setLanguage(KC::Language(language));
    address.findInAnotherLanguageIfNotExists = flag;
    Items items;
    for (const QString &part : path) {
        // Cut at the first dash, since slugs contain dashes too: Book-book-300 gives the type Book
        // and the slug book-300.
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        items.emplace_back(KC::catalogItemTypeFromString(part.left(dash)), part.mid(dash + 1));
    }
    address.setItemPath(std::move(items));
    try {
        address.processSlugMode(m_db);
    } catch (const std::exception &e) {
        // Read as UTF-8 because some of the expected messages are in Russian.
        QCOMPARE(QString::fromUtf8(e.what()), resolved);
        // A failed resolution must leave the kind alone, so the address still counts as a slug
        // link.
        QCOMPARE(address.queryType, UrlCreator::OpenBookSlug);
        return;
    }
    QCOMPARE(address.queryType, UrlCreator::OpenBook);
    // A resolved slug link is placed under the names tab, which is also where the letter in the
    // path belongs.
    QCOMPARE(address.catalogTab, KC::Names);
    QCOMPARE(QString::number(int(address.language())) + QLatin1Char(' ') + pathText(address.parentHierarchyItems()),
             resolved);
}

// Calls the path builders one after another on the same address, so each call also has to replace
// the kind, tab and path left by the one before.
void TestUrlCreator::pathBuilders()
{
    // A book without category falls back to the names tab.
    UrlCreatorImpl address;
    address.tryCreateCategoryPath(m_db, KC::Sanskrit, 300, KC::Book);
    QCOMPARE(address.catalogTab, KC::Names);
    QCOMPARE(address.queryType, UrlCreator::OpenBookCover);
    // The plain builder insists on the tab it is given and throws for a book without category,
    // where the call above falls back.
    QVERIFY_THROWS_EXCEPTION(DBNotFound, address.createPath(m_db, KC::Sanskrit, KC::Categories, 300, KC::Book));

    address.tryCreateCategoryPath(m_db, KC::Russian, g_bhagavatamBook, KC::Book);
    QCOMPARE(address.catalogTab, KC::Categories);
    address.createPath(m_db, KC::Russian, KC::FavoritesByBooks, g_bhagavatamBook, KC::Book);
    // The kind follows from the tab as well as from the item: a book under a favourites tab opens
    // the favourites page, not the cover.
    QCOMPARE(address.queryType, UrlCreator::Favorites);
    address.tryCreateCategorySRItemPath(m_db, KC::Russian, QStringLiteral("1.1.1"), 42);
    QCOMPARE(address.queryType, UrlCreator::OpenBook);
    // The extra item is appended behind the section, so getSectionCode must look for the section
    // by type and cannot rely on the last entry.
    QCOMPARE(address.parentHierarchyItems().back().type, KC::SRItemId);
    QCOMPARE(address.parentHierarchyItems().back().id.toInt(), 42);
    QCOMPARE(address.getSectionCode(), QStringLiteral("1.1.1"));
    address.tryCreateFavoritePath(m_db, KC::English, g_article, KC::Book, g_favoriteNotes);
    QCOMPARE(address.parentHierarchyItems().back().type, KC::FavoriteItemId);

    // A category names no page: tab and language are set, the kind stays.
    UrlCreatorImpl category;
    category.queryType = UrlCreator::NewTab;
    QVERIFY_THROWS_EXCEPTION(Exception, category.createPath(m_db, KC::English, KC::Categories, g_gita, KC::Category));
    QCOMPARE(category.queryType, UrlCreator::NewTab);
    QCOMPARE(category.catalogTab, KC::Categories);
    QCOMPARE(category.language(), KC::English);

    // Slug form needs a section.
    UrlCreatorImpl book;
    book.queryType = UrlCreator::OpenBook;
    book.setLanguage(KC::English);
    book.setItemPath(Items{{KC::Book, 15}});
    try {
        book.toSlugMode(m_db);
        QFAIL("made a slug");
    } catch (const std::exception &e) {
        // The message contains the book id 15 followed by two empty places, as the address has no
        // section to name.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Create slug error (0x05324532)(15;;)"));
    }
}

// Moves an open section to another language. Book 0 and an empty code mean that the row has no
// such path item.
void TestUrlCreator::anotherLanguage_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("result"); // the new section code, or the failure
    QTest::newRow("same section in English") << g_bhagavatamBook << "1.1.1" << int(KC::Russian) << int(KC::English)
                                             << "1.1.1";
    // The gita exists in Russian but not in Sanskrit, so there is no section to move to.
    QTest::newRow("book missing in the language") << g_gitaBook << "12.5–7" << int(KC::Russian) << int(KC::Sanskrit)
                                                  << "Corresponding section is unavailable in the requested language";
    QTest::newRow("no section") << g_bhagavatamBook << QString() << int(KC::Russian) << int(KC::English)
                                << "findBookWithDifferentLanguage: Section not found!";
    QTest::newRow("no book") << 0 << "1.1.1" << int(KC::Russian) << int(KC::English) << "UrlCreator not valid";
}

void TestUrlCreator::anotherLanguage()
{
    QFETCH(int, bookId);
    QFETCH(QString, code);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, result);
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(KC::Language(from));
    address.catalogTab = KC::Categories;
    Items items;
    // Leaving the item out differs from adding a book with id 0: the address then names no book at
    // all.
    if (bookId)
        items.emplace_back(KC::Book, bookId);
    if (!code.isEmpty())
        items.emplace_back(KC::Section, code);
    address.setItemPath(items);
    try {
        address.findBookWithDifferentLanguage(m_db, KC::Language(to));
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), result);
        // After a failure the address must still point to the language the reader came from.
        QCOMPARE(address.language(), KC::Language(from));
        return;
    }
    QCOMPARE(address.getSectionCode(), result);
    QCOMPARE(address.language(), KC::Language(to));
    // A book has the same id in each of its languages, so the move changes the language and
    // perhaps the section, but not the book.
    QCOMPARE(address.getBookId(), bookId);
}

// Sections are matched by chapter and poem, taken from the number fields or read from name or
// slug. Slugs are compared as text where no such numbers can be found.
void TestUrlCreator::correspondingSection_data()
{
    QTest::addColumn<QStringList>("source"); // name, slug, section, chapter, poem, other poems
    QTest::addColumn<QList<QStringList>>("candidates");
    QTest::addColumn<int>("match"); // index of the candidate, -1 none

    // The fields are kept as text since a row holds them as a string list. Numbers default to 0,
    // which leaves name and slug as the source of the address.
    const auto section = [](const QString &name, const QString &slug, int s = 0, int c = 0, int p = 0, int o = 0) {
        return QStringList{name, slug, QString::number(s), QString::number(c), QString::number(p), QString::number(o)};
    };
    // The source is chapter 2, poem 5. The range 2.1-3 ends at 3, while 2.4-6 covers 4 to 6, so
    // the second candidate, index 1, matches.
    QTest::newRow("numbered source, named range") << section("x", "x", 0, 2, 5)
                                                  << QList<QStringList>{section("2.1-3", ""), section("2.4-6", "")} << 1;
    // Poem 5 lies in 2.4-6 and is also 2.5 itself. With two possible answers none is given.
    QTest::newRow("two candidates hold the poem") << section("x", "x", 0, 2, 5)
                                                  << QList<QStringList>{section("2.4-6", ""), section("2.5", "")} << -1;
    // Source 2.5 gives chapter 2 and poem 5 by its name; the candidate has no name, but its slug
    // gives chapter 2 and poems 5 to 7.
    QTest::newRow("named source, slug range") << section("2.5", "")
                                              << QList<QStringList>{section("", "chapter-2.verses-5-7")} << 0;
    QTest::newRow("en dash range") << section("12.6", "")
                                   << QList<QStringList>{section(QStringLiteral("12.5–7"), "")} << 0;
    // The slugs differ in their word but agree in chapter 3, whereas glava-4 shares the word and
    // differs in the number. The number decides.
    QTest::newRow("chapter slug") << section("Intro", "glava-3")
                                  << QList<QStringList>{section("Other", "chapter-3"), section("x", "glava-4")} << 0;
    QTest::newRow("no address: equal slugs") << section("Preface", "preface")
                                             << QList<QStringList>{section("A", "intro"), section("B", "preface")}
                                             << 1;
    // Equal names are not enough for a match, and two empty slugs do not count as equal.
    QTest::newRow("no address, no slug") << section("Preface", "")
                                         << QList<QStringList>{section("A", ""), section("Preface", "")} << -1;
}

void TestUrlCreator::correspondingSection()
{
    QFETCH(QStringList, source);
    QFETCH(QList<QStringList>, candidates);
    QFETCH(int, match);
    const auto make = [](const QStringList &fields) {
        auto section = std::make_shared<BookSection>();
        section->name = fields.at(0);
        section->slug = fields.at(1);
        section->numberCodeSection = fields.at(2).toInt();
        section->numberCodeChapter = fields.at(3).toInt();
        section->numberCodePoem = fields.at(4).toInt();
        section->numberOtherPoems = fields.at(5).toInt();
        return section;
    };
    // The leading null checks that empty entries are passed over. It moves the candidates up by
    // one place in the list.
    std::vector<std::shared_ptr<BookSection>> list{nullptr};
    for (const QStringList &candidate : candidates)
        list.push_back(make(candidate));
    const std::shared_ptr<BookSection> found = findCorrespondingSection(*make(source), list);
    // One is added to make up for the null entry: match 1 is the second candidate, found at list
    // index 2.
    QCOMPARE(found, match < 0 ? nullptr : list.at(size_t(match) + 1));
}

// Links to book pages of the web site become slug addresses; an empty address column means that
// the link has to be refused.
void TestUrlCreator::webSiteLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("address"); // the address made, empty when refused
    // The path supplies language, book slug and section slug in turn. The segment after the
    // section is ignored, and the names tab is set.
    QTest::newRow("book and section") << "https://kestrova.org/ru/books/sb/glava-1/extra"
                                      << "kestrova://openbookslug.ru/Book-sb/Section-glava-1?catalogTab=Names";
    // Host names do not depend on case, so the capital WWW is accepted, as is plain http; without
    // a fourth segment the path ends at the book.
    QTest::newRow("www host, book only") << "http://WWW.kestrova.org/en/books/gita"
                                         << "kestrova://openbookslug.en/Book-gita?catalogTab=Names";
    QTest::newRow("not books") << "https://kestrova.org/ru/book/sb" << QString();
    QTest::newRow("no language") << "https://kestrova.org/xx/books/sb" << QString();
    QTest::newRow("too short") << "https://kestrova.org/ru/books" << QString();
    QTest::newRow("another host") << "https://example.org/ru/books/sb" << QString();
    // The host merely ends in the same letters, so comparing the end of the name without regard to
    // its dots would wrongly accept it.
    QTest::newRow("a host ending like ours") << "https://evilkestrova.org/ru/books/sb" << QString();
}

void TestUrlCreator::webSiteLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, address);
    UrlCreatorImpl url;
    // Kind and language are set beforehand so that a refused link can be seen to leave the kind
    // untouched.
    url.queryType = UrlCreator::NewTab;
    url.setLanguage(KC::English);
    QCOMPARE(url.fromWebBookUrl(QUrl(link)), !address.isEmpty());
    if (address.isEmpty())
        QCOMPARE(url.queryType, UrlCreator::NewTab);
    else
        QCOMPARE(url.toString(), address);
}

// Drives the object used from QML, whose methods return false on failure, and compares the
// messages that have reached the error receiver after each step.
void TestUrlCreator::qmlObjectReportsFailuresOnce()
{
    // The object works on the connection of its thread, as the program registers it.
    ThreadLibrary library;
    UrlCreator address;
    QVERIFY(!address.fromString(QStringLiteral("kestrova://nothing")));
    QVERIFY(address.fromString(QStringLiteral("kestrova://openbook.ru/Book-101/Section-12?tabId=5")));
    // The id 101 from the text is the fixture's gita, so the object holds a real book for the
    // calls that follow.
    QCOMPARE(address.getBookId(), g_gitaBook);

    // Failures of library operations are shown once each; the language move shows nothing.
    QVERIFY(!address.processSlugMode());
    // An openbook address has no slugs to resolve. The failure gives false and one message, not
    // one for each layer it passes through.
    QCOMPARE(m_errors, QStringList{"No slug mode(openbook)"});
    QVERIFY(!address.findBookWithDifferentLanguage(KC::Sanskrit));
    // The gita has no Sanskrit text, so the move fails, but the count stays at 1.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(!address.createPath(KC::English, KC::Categories, g_gita, KC::Category));
    QCOMPARE(m_errors.size(), 2);
    QCOMPARE(m_errors.last(), QStringLiteral("Invalid type(0x87965428)(Category)"));
    QVERIFY(address.tryCreateCategoryPath(KC::Sanskrit, g_sanskritBook, KC::Book));
    // The path just built ends at the book, and the slug form needs a section, so this adds the
    // third message; the successful call before it added none.
    QVERIFY(address.toSlugMode() == false);
    QCOMPARE(m_errors.size(), 3);

    // A redirect to the address, with its tab.
    QVERIFY(address.fromString(QStringLiteral("kestrova://newtab.en?tabId=5")));
    const UrlCreatorImpl redirect = UrlCreatorImpl::fromUrl(address.createRedirectUrl());
    QCOMPARE(redirect.queryType, UrlCreator::Redirect);
    // The tab id belongs to the target and is written inside it, which is why the redirect itself
    // has tab id 0 in the next check.
    QCOMPARE(redirect.redirect(), QStringLiteral("kestrova://newtab.en?tabId=5"));
    QCOMPARE(redirect.tabId, 0);
    // Set by property name, the way QML assigns it. A URL that cannot be parsed must clear the
    // former address and not leave it in place.
    address.setProperty("url", QUrl(QStringLiteral("nonsense:")));
    QVERIFY(!address.isValid());
    QCOMPARE(address.queryType(), UrlCreator::InvalidQuery);
}

// The moc file is included after this line because a class with Q_OBJECT that is declared in a
// source file needs its generated code in the same translation unit.
KESTROVA_TEST_MAIN(TestUrlCreator)
#include "tst_urlcreator.moc"
