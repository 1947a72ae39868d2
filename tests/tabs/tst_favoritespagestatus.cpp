/*
 * Drives the favourites pages from a requested address to the cards on the page, then announces
 * changes to favourites and folders to see how the open page follows. A request goes through the
 * scheme handler into a pool job that answers with a bare frame, while the search results reach
 * the page state on their own path; cards are then pulled from the page state one at a time. The
 * last tests put a QML page logic on top, with a JavaScript engine in place of the browser page.
 * One library, favourites helper and synchronisation serve the whole run, so each test starts from
 * a reset state and has to undo what it writes.
 */
#include "common/LogWatch.h"
#include "common/PageServices.h"
#include "common/PoolHold.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"
#include "search/FavoritesSearcher.h"
#include "search/Searcher.h"
#include "tabs/ContentRequest.h"
#include "tabs/FavoritesPageStatus.h"
#include "tabs/KestrovaSchemeHandler.h"
#include "tabs/SearcherHandOver.h"
#include "tabs/TabStatus.h"
#include "tabs/WBWSearchPageStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QQmlContext>
#include <QQuickItem>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QThreadPool>

#include <map>
#include <memory>
#include <vector>

using KC = KestrovaConstants;
using kestrova::test::LogWatch;
using kestrova::test::PageServices;
using kestrova::test::QmlScene;
using kestrova::test::PoolHold;

namespace {

namespace Fixture = LibraryFixture;

// Two top-level folders of the test's own: one with more favourites than three batches of cards, one with the
// favourites whose texts a page script must not take for script.
const QUuid g_folderMany(QStringLiteral("{1d0a6f52-77c1-4f0e-b1a2-00000000aa01}"));
const QUuid g_folderOdd(QStringLiteral("{1d0a6f52-77c1-4f0e-b1a2-00000000aa02}"));
// Cards reach the page twenty at a time, so 45 gives two full batches and a last one of five:
// enough to see a full batch, a scroll for more, and the cards running out in the middle of a
// batch.
constexpr int g_manyCount = 45;
const QUuid g_favoriteHostile(QStringLiteral("{1d0a6f52-77c1-4f0e-b1a2-00000000bb01}"));
const QUuid g_favoriteBare(QStringLiteral("{1d0a6f52-77c1-4f0e-b1a2-00000000bb02}"));
// A backtick, a template placeholder, a line separator and the end of a raw literal.
const QString g_hostileTitle = QStringLiteral("Tick ` and ${pwned = 1} \u2028 line \\` end");
// Begins with a backtick and a placeholder, which would end or fill a template literal, and goes
// on with a paragraph separator and a closing script tag.
const QString g_hostileNote = QStringLiteral("`${note}` \u2029 </script>");

// The number is padded to four decimal digits so that the last group keeps its twelve characters:
// 7 gives 0000000c0007. A number above 9999 would make the group too long and the uuid null.
QUuid manyUuid(int i)
{
    return QUuid(QStringLiteral("{1d0a6f52-77c1-4f0e-b1a2-0000000c%1}").arg(i, 4, 10, QLatin1Char('0')));
}

// Writes the row directly, with a NULL parent for a top-level folder. No signal of the favourites
// helper is involved, so a page already open does not learn of it.
void insertFolder(KestrovaDB &db, const QUuid &uuid, const QString &name, qint64 time)
{
    QSqlQuery q = db.query(QStringLiteral("INSERT INTO FavoritesCatalog (uuid, parentUuid, name, timeOfChange) "
                                          "VALUES (?, NULL, ?, ?)"));
    q.addBindValue(uuid.toString(QUuid::WithoutBraces));
    q.addBindValue(name);
    q.addBindValue(time);
    db.exec(q);
}

// All favourites made here share one passage, offsets 0 to 5 of section a1 in the fixture's
// article, and differ by uuid, folder, texts and time. The eight bound values must follow the
// order of the question marks: four before the fixed passage and four after it.
void insertFavorite(KestrovaDB &db, const QUuid &uuid, const QUuid &folder, const QString &title,
                    const QString &note, const QString &text, qint64 time)
{
    QSqlQuery q = db.query(QStringLiteral(
        "INSERT INTO Favorites (uuid, catalogUuid, bookId, language, startSectionSlug, startSectionCode, "
        "startSectionIndex, startOffset, endSectionSlug, endSectionCode, endSectionIndex, endOffset, title, note, "
        "favoriteText, timeOfChange) VALUES (?, ?, ?, ?, 'a1', 'a1', 0, 0, 'a1', 'a1', 0, 5, ?, ?, ?, ?)"));
    q.addBindValue(uuid.toString(QUuid::WithoutBraces));
    q.addBindValue(folder.toString(QUuid::WithoutBraces));
    q.addBindValue(Fixture::g_article);
    // English, while the by-books pages of these tests are opened in Russian: the rows added here
    // therefore leave the book and favourite counts expected on those pages alone.
    q.addBindValue(int(KC::English));
    q.addBindValue(title);
    q.addBindValue(note);
    q.addBindValue(text);
    q.addBindValue(time);
    db.exec(q);
}

// Runs once, handed to the library in initTestCase. The times are all different (7001 to 7045 for
// the cards of Many), yet the tests that depend on card order read it from the search results
// instead of working it out from these times.
void addTestFavorites(KestrovaDB &db)
{
    insertFolder(db, g_folderMany, QStringLiteral("Many"), 5000);
    insertFolder(db, g_folderOdd, QStringLiteral("Odd"), 6000);
    for (int i = 1; i <= g_manyCount; ++i)
        insertFavorite(db, manyUuid(i), g_folderMany, QStringLiteral("Card %1").arg(i), QString(),
                       QStringLiteral("text %1").arg(i), 7000 + i);
    insertFavorite(db, g_favoriteHostile, g_folderOdd, g_hostileTitle, g_hostileNote,
                   QStringLiteral("marked ` text ${x}"), 8000);
    // Null title and null note: copyFavorite uses this one to see that the missing parts leave no
    // blank lines or headings behind.
    insertFavorite(db, g_favoriteBare, g_folderOdd, QString(), QString(), QStringLiteral("only the text"), 8001);
}

// The page addresses a test opens, by name.
QUrl pageUrl(const QString &name)
{
    // Builds the address with the program's own address class, so the tests follow its format
    // without spelling it out. Paths are made from the database of the calling thread, which means
    // the library has to be open before any address is asked for.
    UrlCreatorImpl address;
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    const auto folder = [&](const QUuid &uuid) {
        address.createPath(db, KC::English, KC::AllFavorites, uuid.toString(QUuid::WithoutBraces),
                           KC::FavoriteFolder);
    };
    if (name == QLatin1String("root")) {
        address.setLanguage(KC::English);
        address.catalogTab = KC::AllFavorites;
        // The top level is a path of one folder item with an empty id. The changes test builds the
        // same path when it checks where a tab was sent after its folder was deleted.
        address.setItemPath(std::vector<ParentHierarchyItem>{{KC::FavoriteFolder, QString()}});
    } else if (name == QLatin1String("reading")) {
        folder(Fixture::g_folderReading);
    } else if (name == QLatin1String("verses")) {
        folder(Fixture::g_folderVerses);
    } else if (name == QLatin1String("notes")) {
        folder(Fixture::g_folderNotes);
    } else if (name == QLatin1String("many")) {
        folder(g_folderMany);
    } else if (name == QLatin1String("odd")) {
        folder(g_folderOdd);
    } else if (name == QLatin1String("books")) {
        address.setLanguage(KC::Russian);
        // The list of books has a tab but no item path; a path to a book, as in the next branch,
        // narrows the page to that book.
        address.catalogTab = KC::FavoritesByBooks;
    } else if (name == QLatin1String("book100")) {
        address.createPath(db, KC::Russian, KC::FavoritesByBooks, Fixture::g_bhagavatamBook, KC::Book);
    } else if (name == QLatin1String("search")) {
        auto request = std::make_shared<FavoritesSearchSettings>();
        request->language = KC::English;
        request->setQuery(QStringLiteral("Stihi"));
        address.setSearch(request);
        // Leaves before the query type is set below: that type belongs to the browsed pages, while
        // here the search request describes the whole address.
        return address.toUrl();
    }
    address.queryType = UrlCreator::Favorites;
    return address.toUrl();
}

// Decides which page state class is made for a page name, and which search settings pageJob looks
// for afterwards.
bool isSearchPage(const QString &name)
{
    return name == QLatin1String("search");
}

// Element ids by the names the tables use: a folder by its name, a favourite by "f" and its name.
QString elementIds(QString text)
{
    // Built on the first call and kept. The braces are part of the tokens, so {Notes} is not found
    // inside {fNotes} and the order of replacement does not matter.
    static const std::map<QString, QString> ids = {
        {QStringLiteral("{Reading}"), HTMLCreator::getFavoriteFolderItemId(Fixture::g_folderReading)},
        {QStringLiteral("{Verses}"), HTMLCreator::getFavoriteFolderItemId(Fixture::g_folderVerses)},
        {QStringLiteral("{Notes}"), HTMLCreator::getFavoriteFolderItemId(Fixture::g_folderNotes)},
        {QStringLiteral("{Many}"), HTMLCreator::getFavoriteFolderItemId(g_folderMany)},
        {QStringLiteral("{fReading}"), HTMLCreator::getFavoriteItemId(Fixture::g_favoriteReading)},
        {QStringLiteral("{fVersesRange}"), HTMLCreator::getFavoriteItemId(Fixture::g_favoriteVersesRange)},
        {QStringLiteral("{fVersesGita}"), HTMLCreator::getFavoriteItemId(Fixture::g_favoriteVersesGita)},
        {QStringLiteral("{fNotes}"), HTMLCreator::getFavoriteItemId(Fixture::g_favoriteNotes)},
        {QStringLiteral("{fLoose}"), HTMLCreator::getFavoriteItemId(Fixture::g_favoriteLoose)},
    };
    // Replaces every occurrence, so a whole expected event can be passed in: "update
    // {Reading},{Notes}" becomes the same text with two element ids. Text without a token comes
    // back unchanged.
    for (const auto &[token, id] : ids)
        text.replace(token, id);
    return text;
}

// Everything the handler did with one request.
struct Answers
{
    // Counts replies, redirects and failures alike, so that a request answered twice is noticed:
    // answered() accepts a count of exactly one.
    int calls = 0;
    // Stays at -1 unless fail() is called, which is how the tests tell a success from a refusal.
    int error = -1;
    QByteArray mimeType;
    QByteArray data;
};

// Records the outcome in an Answers object it does not own. The reply may come long after the
// request was sent, once the pool job is done, so both objects have to live until then.
class FakeRequest : public ContentRequest
{
public:
    FakeRequest(Answers &answers, const QUrl &url)
        : m_answers(answers)
        , m_url(url)
    {
    }

    QByteArray requestMethod() const override { return KestrovaSchemeHandler::GET; }
    QUrl requestUrl() const override { return m_url; }
    QUrl initiator() const override { return QUrl(QStringLiteral("kestrova://newtab.en/")); }
    void reply(const QByteArray &mimeType, const QByteArray &data) override
    {
        ++m_answers.calls;
        m_answers.mimeType = mimeType;
        m_answers.data = data;
    }
    // Adds to the count but keeps no address: a redirected request would look like a success
    // without data.
    void redirect(const QUrl &) override { ++m_answers.calls; }
    void fail(int error) override
    {
        ++m_answers.calls;
        m_answers.error = error;
    }

private:
    Answers &m_answers;
    QUrl m_url;
};

// Keeps a request and its answers together on the heap. The handler holds the address of the
// request and the request a reference to the answers, so an exchange must not move once it was
// sent.
struct Exchange
{
    explicit Exchange(const QUrl &url)
        : request(answers, url)
    {
    }
    // Declared before the request that refers to it: members are destroyed in reverse order, so
    // the reference stays valid for as long as the request exists.
    Answers answers;
    FakeRequest request;
};

// A searcher of another kind, for a job that must refuse it.
class OtherSearcher : public Searcher
{
public:
    // A type other than the favourites one, on a class not derived from FavoritesSearcher.
    // Settings and results are null and a search does nothing, so what the tests see comes from
    // the statuses they set by hand.
    KC::SearchType searchType() const override { return KC::WordByWord; }
    std::shared_ptr<const SearchSettings> settings() const override { return {}; }
    std::shared_ptr<const SearchResults2> results() const override { return {}; }
    void search(const std::shared_ptr<const SearchSettings> &) override {}
    void getNumberOfResults(int &, int &, int &) override {}
};

// Stands in for the tab item when a page state moves the tab elsewhere.
class TabItemStandIn : public QObject
{
    Q_OBJECT

public:
    // Callable by name with a QVariant, the form in which C++ code calls a function of a QML item.
    // The addresses are kept in the order of the calls.
    Q_INVOKABLE void openUrl(const QVariant &url) { opened << url.toUrl(); }
    QList<QUrl> opened;
};

// A request to the account service that stays unanswered until the test fails it.
class HeldReply : public QNetworkReply
{
public:
    // A bare QNetworkReply knows nothing of its request, so the address, operation and open mode
    // are set here, as the creator of a custom reply has to do.
    HeldReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void fail()
    {
        // Makes a second call harmless. HeldSync goes through its whole list on each round of
        // waiting, so a reply that has failed but is not deleted yet is met again and must not
        // emit its signals twice.
        if (isFinished())
            return;
        // The error and the finished flag are set before the signals go out, because the slots ask
        // the reply for both.
        setError(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
        setFinished(true);
        emit errorOccurred(error());
        emit finished();
    }

    // An aborted request ends like a refused one: a caller that aborts still gets the finished
    // signal it may be waiting for.
    void abort() override { fail(); }

protected:
    // For a QIODevice, 0 means no data at the moment and -1 the end of the stream, so a held reply
    // looks slow rather than empty.
    qint64 readData(char *, qint64) override { return isFinished() ? -1 : 0; }
};

using HeldReplies = QList<QPointer<HeldReply>>;

// The network of the web client: nothing leaves the process, every request is held.
class HeldNetwork : public QNetworkAccessManager
{
public:
    // The list is shared rather than owned: HeldSync looks at it from outside while the manager,
    // made by a factory inside the web client, adds to it.
    HeldNetwork(std::shared_ptr<HeldReplies> held, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_held(std::move(held))
    {
    }

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        // The manager is the reply's parent, so replies still held are deleted with it. The list
        // stores guarded pointers, which turn null when that happens or when the client deletes a
        // reply earlier.
        auto *reply = new HeldReply(operation, request, this);
        m_held->append(reply);
        return reply;
    }

private:
    std::shared_ptr<HeldReplies> m_held;
};

// The program's favourites synchronisation, signed out, whose runs meet a service that does not answer: a run
// started is active until the test fails every request it sends; the retry it then schedules is called off. It
// has a favourites helper of its own, so that the changes the tests announce to the page do not reach it.
class HeldSync
{
public:
    // The client is given a factory that makes the holding network. The lambda copies the shared
    // pointer to the list, so the list lives as long as any manager or factory still uses it.
    explicit HeldSync(Settings *settings)
        : m_api(nullptr, KestrovaAPI::NetworkFactory(), KestrovaAPI::defaultSilentRequestDelayMs,
                [held = m_held](QObject *parent) { return new HeldNetwork(held, parent); })
        , m_helper(KestrovaDB::getThreadDB(), nullptr)
        , manager(settings, &m_api, KestrovaDB::getThreadDB(), &m_helper, nullptr)
    {
    }

    // Returns whether the wanted state was reached. Starting is immediate; ending may take several
    // rounds of the event loop, since a run can send a further request after one has failed.
    bool setActive(bool active)
    {
        if (active) {
            // Calls the timer's slot directly instead of waiting for the timer. A run already
            // active is left alone, so asking twice does not start a second one.
            if (!manager.active())
                manager.onTimerStartSyncTimeout();
            return manager.active();
        }
        // Fails what is held, lets events run and looks again, for up to a minute. If no run is
        // active, the first round ends the wait.
        const bool ended = QTest::qWaitFor(
            [this] {
                for (const QPointer<HeldReply> &reply : std::as_const(*m_held)) {
                    if (reply)
                        reply->fail();
                }
                return !manager.active();
            },
            60000);
        // Without this the retry scheduled after the failed run could start a new one in the
        // middle of a later test.
        manager.stopSyncTimer();
        return ended;
    }

private:
    // Declared first because members are initialised in this order and the client's factory, built
    // next, copies this pointer. Moved below the client, it would be copied before it exists.
    std::shared_ptr<HeldReplies> m_held = std::make_shared<HeldReplies>();
    KestrovaAPI m_api;
    FavoriteHelper m_helper;

public:
    // Last of the members, since it is given pointers to the client and the helper: it is built
    // after them and destroyed before them.
    FavoritesSyncManager manager;
};

// The application object as the favourites logic reads it.
class ApplicationStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(FavoritesSyncManager *favoritesSyncMngr READ favoritesSyncMngr CONSTANT)

public:
    // The property is declared constant, so QML may read it once and keep the value. The
    // synchronisation therefore has to be created before the scene is, as initTestCase does; until
    // then the property is null.
    FavoritesSyncManager *favoritesSyncMngr() const { return sync ? &sync->manager : nullptr; }
    std::unique_ptr<HeldSync> sync;
};

// The favourites page as its scripts see it: two columns of cards 100 pixels high, each new card into the
// shorter one, and a log of the calls.
const char *const g_pageScript =
    "var columns = [[], []];\n"
    "var appended = [];\n"
    "var calls = [];\n"
    "function idOf(html) { var m = /id=\"([^\"]*)\"/.exec(html); return m ? m[1] : ''; }\n"
    "function heightOf(c) { return columns[c].length * 100; }\n"
    "function contentHeight() { return Math.max(heightOf(0), heightOf(1)); }\n"
    "function showPage() { calls.push('showPage'); }\n"
    "function appendFavorite(html) {\n"
    "    var c = heightOf(0) <= heightOf(1) ? 0 : 1;\n"
    "    columns[c].push({ id: idOf(html), html: html });\n"
    "    appended.push(idOf(html));\n"
    "}\n"
    "function find(id) {\n"
    "    for (var c = 0; c < 2; ++c)\n"
    "        for (var i = 0; i < columns[c].length; ++i)\n"
    "            if (columns[c][i].id === id)\n"
    "                return [c, i];\n"
    "    return null;\n"
    "}\n"
    "function replaceElement(id, html) {\n"
    "    var at = find(id);\n"
    "    calls.push((at ? 'replace ' : 'missing ') + id);\n"
    "    if (at)\n"
    "        columns[at[0]][at[1]] = { id: idOf(html), html: html };\n"
    "}\n"
    "function removeElements(ids) {\n"
    "    for (var k = 0; k < ids.length; ++k) {\n"
    "        var at = find(ids[k]);\n"
    "        if (at)\n"
    "            columns[at[0]].splice(at[1], 1);\n"
    "    }\n"
    "    calls.push('remove ' + ids.join(','));\n"
    "}\n"
    "function htmlOf(id) { var at = find(id); return at ? columns[at[0]][at[1]].html : null; }\n"
    "function shown() {\n"
    "    var ids = [];\n"
    "    for (var c = 0; c < 2; ++c)\n"
    "        for (var i = 0; i < columns[c].length; ++i)\n"
    "            ids.push(columns[c][i].id);\n"
    "    return ids;\n"
    "}\n";

// Stands in for the tab item's script queue and for the page the scripts run in.
class PageModel : public QObject
{
    Q_OBJECT

public:
    // Resetting here gives the model a page before the first script arrives.
    PageModel() { reset(); }

    // A new engine is a new page: the columns, the call log and any variable a script left behind
    // are gone, pwned among them. init() calls this before each test.
    void reset()
    {
        queued.clear();
        direct.clear();
        errors.clear();
        m_page = std::make_unique<QJSEngine>();
        m_page->evaluate(QString::fromLatin1(g_pageScript));
    }

    // A script of the tab's queue.
    Q_INVOKABLE void run(const QString &script)
    {
        queued << script;
        // The text is noted first and then run, so a script that fails is still found in the list
        // of queued ones.
        evaluate(script);
    }
    // A script run at once, outside the queue.
    Q_INVOKABLE void runDirect(const QString &script)
    {
        direct << script;
        evaluate(script);
    }
    // The scene asks for this after each queued script and sets the view's content size from it.
    // That is what makes the logic's distance to the end of the page follow the cards: 20 cards in
    // two columns give 1000.
    Q_INVOKABLE int contentHeight() const { return call(QStringLiteral("contentHeight()")).toInt(); }

    QStringList appended() const { return call(QStringLiteral("appended")).toVariant().toStringList(); }
    QStringList shown() const { return call(QStringLiteral("shown()")).toVariant().toStringList(); }
    QStringList calls() const { return call(QStringLiteral("calls")).toVariant().toStringList(); }
    QString htmlOf(const QString &id) const
    {
        // The id goes through a JSON array so that it is quoted and escaped properly; a JSON
        // document holds no bare string in this API, hence the array and its first element:
        // htmlOf(["x"][0]). For an id not on the page the script returns null, which arrives here
        // as the text null.
        const QByteArray list = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
        return call(QStringLiteral("htmlOf(%1[0])").arg(QString::fromUtf8(list))).toString();
    }
    // Asks with typeof, because naming a variable that was never set would be an error. True would
    // mean that text from a title or note was run as script.
    bool pwned() const { return call(QStringLiteral("typeof pwned !== 'undefined'")).toBool(); }
    // Counts calls, not scripts: a batch is one script with up to twenty calls in it. The number
    // covers everything queued since the last reset, so cards removed later do not lower it.
    int appendCalls() const
    {
        int n = 0;
        for (const QString &script : queued)
            n += script.count(QStringLiteral("appendFavorite("));
        return n;
    }

    QStringList queued;
    QStringList direct;
    // Errors of the page's scripts. cleanup() fails the test when there is one, so a broken script
    // shows even in a test that does not look for it.
    QStringList errors;

private:
    void evaluate(const QString &script)
    {
        // An exception comes back from the engine as an error value and would otherwise pass
        // unnoticed. The first 200 characters of the script are kept to identify it.
        const QJSValue result = m_page->evaluate(script);
        if (result.isError())
            errors << result.toString() + QStringLiteral(" in: ") + script.left(200);
    }
    // For the questions the tests ask the page. Unlike evaluate() it keeps no errors, so looking
    // at the page does not change what cleanup() checks.
    QJSValue call(const QString &expression) const { return m_page->evaluate(expression); }

    std::unique_ptr<QJSEngine> m_page;
};

// A tab item over a stand-in web view holding one favourites logic.
QByteArray sceneQml(const QByteArray &logicType)
{
    // The two routes of a script meet different parts of the model: one marked as immediate goes
    // to the view and on to runDirect, the others to run, followed by the new content size. The
    // callback of a queued script is put off with Qt.callLater, since a browser also answers after
    // the caller has returned. The view is 300 pixels high, which the scroll positions in the
    // tests count on.
    return QByteArray("import QtQuick\n"
                      "import Kestrova 1.0\n"
                      "import \"qrc:/TabItem/PageLogic\"\n"
                      "\n"
                      "PageHost {\n"
                      "    id: root\n"
                      "    width: 400\n"
                      "    height: 300\n"
                      "    property alias logic: logic\n"
                      "    webView: view\n"
                      "\n"
                      "    onScriptRequested: function(script, callback, atOnce) {\n"
                      "        if (atOnce) {\n"
                      "            view.runJavaScript(script, callback)\n"
                      "            return\n"
                      "        }\n"
                      "        pageModel.run(script)\n"
                      "        view.contentsSize = Qt.size(400, pageModel.contentHeight())\n"
                      "        if (typeof callback === \"function\")\n"
                      "            Qt.callLater(callback)\n"
                      "    }\n"
                      "\n"
                      "    PageView {\n"
                      "        id: view\n"
                      "        anchors.fill: parent\n"
                      "        contentsSize: Qt.size(400, 0)\n"
                      "        property int reloads: 0\n"
                      "        onJavaScriptRequested: function(script, callback) { pageModel.runDirect(script) }\n"
                      "        onReloadRequested: ++reloads\n"
                      "    }\n"
                      "    ")
           + logicType
           + " {\n"
             "        id: logic\n"
             "        tabItem: root\n"
             "    }\n"
             "}\n";
}

// The events a page state sent, in order: "reload", "update <ids>", "remove <ids>", "open <url>".
class PageEvents : public QObject
{
public:
    // Records from its construction on, so the tests create it after the cards were handed out and
    // before the change they are about.
    PageEvents(FavoritesPageStatus *page, TabItemStandIn *tabItem)
        : m_tabItem(tabItem)
    {
        connect(page, &FavoritesPageStatus::needReloadPage, this, [this] { m_events << QStringLiteral("reload"); });
        // One signal gives one event, however many elements it names: two cards redrawn together
        // read "update a,b". Two events therefore mean two signals.
        connect(page, &FavoritesPageStatus::needUpdateElements, this, [this](const QVariant &elements) {
            QStringList ids;
            for (const QVariant &element : elements.toList()) {
                ids << element.toMap().value(QStringLiteral("elementId")).toString();
                htmls << element.toMap().value(QStringLiteral("html")).toString();
            }
            m_events << QStringLiteral("update ") + ids.join(QLatin1Char(','));
        });
        connect(page, &FavoritesPageStatus::needRemoveElements, this, [this](const QVariant &text) {
            // The signal carries the inside of a script array, quoted ids with commas between
            // them, and brackets make it JSON. Text that does not parse is recorded as "<not a
            // list>", which matches no expected event, instead of passing as an empty removal.
            const QJsonDocument list = QJsonDocument::fromJson("[" + text.toString().toUtf8() + "]");
            QStringList ids;
            for (const QJsonValue &id : list.array())
                ids << id.toString();
            m_events << QStringLiteral("remove ") + (list.isNull() ? QStringLiteral("<not a list>")
                                                                    : ids.join(QLatin1Char(',')));
        });
    }

    QStringList events() const
    {
        QStringList all = m_events;
        for (const QUrl &url : m_tabItem->opened)
            all << QStringLiteral("open ") + url.toString();
        return all;
    }
    // The html of the redrawn elements of all updates in one flat list, in the order they were
    // announced.
    QStringList htmls;

private:
    TabItemStandIn *m_tabItem;
    QStringList m_events;
};

// A record in memory, not in the library. A null parent uuid stands for the top level.
std::shared_ptr<const FavoriteFolder> folderRecord(const QUuid &uuid, const QUuid &parent, const QString &name)
{
    auto folder = std::make_shared<FavoriteFolder>();
    folder->setUuid(uuid);
    folder->setParentUuid(parent);
    folder->setName(name);
    return folder;
}

// Reads the stored favourite with its texts, for changes where the record has to match a card on
// the page.
std::shared_ptr<Favorite> favoriteRecord(const QUuid &uuid)
{
    return KestrovaDB::getThreadDB()->selectFavorite(
        uuid, KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote
                  | KestrovaDB::SelectFavoriteText);
}

// Makes a record with no row behind it: language, book and folder are what the page needs to
// decide whether such a favourite belongs on it. Title and texts stay unset.
std::shared_ptr<const Favorite> favoriteRecord(const QUuid &uuid, KC::Language language, int bookId,
                                               const QUuid &folder)
{
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(uuid);
    favorite->setLanguage(language);
    favorite->setBookId(bookId);
    favorite->setFolderUuid(folder);
    return favorite;
}

} // namespace

// The favourites pages: the content handler's requests for them and their page job, the page states that hand
// out the cards and keep an open page in step with changed favourites and folders, and their page logics.
class TestFavoritesPageStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The content handler and the page job.
    void refusedRequests_data();
    void refusedRequests();
    void pageJob_data();
    void pageJob();
    void jobFailures_data();
    void jobFailures();

    // The page state.
    void cardsInPageOrder_data();
    void cardsInPageOrder();
    void waitForResults_data();
    void waitForResults();
    void wrongSearchEnd();
    void changes_data();
    void changes();
    void folderAddedIntoShownSubFolder();
    void folderCardsCountWhatTheyHold_data();
    void folderCardsCountWhatTheyHold();
    void removalKeepsTheCursor_data();
    void removalKeepsTheCursor();
    void changeIgnoredWhileReloadPending();
    void libraryUpdateReloads();
    void copyFavorite_data();
    void copyFavorite();
    void exportInfo_data();
    void exportInfo();
    void namesForExport_data();
    void namesForExport();

    // The page logics.
    void batchesOfTwenty();
    void refillWaitsForARunningScript();
    void userTextsStayText();
    void delayedReload_data();
    void delayedReload();
    void removedCardsRefill();

private:
    // The helpers below hand out plain pointers; the objects belong to the vectors further down
    // and live until cleanup().
    TabStatus *newTab(TabItemStandIn **tabItem = nullptr);
    FavoritesPageStatus *newPage(TabStatus *tab, bool search);
    KestrovaSchemeHandler *newHandler(TabStatus *tab);
    Answers &send(KestrovaSchemeHandler *handler, const QUrl &url);
    bool answered(const Answers &answers) const;
    // A tab showing the named page with its results in its page state.
    FavoritesPageStatus *openPage(const QString &name, TabStatus **tab = nullptr, TabItemStandIn **tabItem = nullptr);
    // Stays partly null when the scene or its logic could not be made, so the tests check the page
    // before using the rest. That page is the logic's own status object and is not in m_pages.
    struct LogicTab
    {
        TabStatus *tab = nullptr;
        QQuickItem *root = nullptr;
        QObject *logic = nullptr;
        FavoritesPageStatus *page = nullptr;
        KestrovaSchemeHandler *handler = nullptr;
    };
    LogicTab newLogicTab(bool search = false);
    // Opens the page in the logic's tab as the content view does: loading while the request is answered.
    bool loadPage(const LogicTab &logicTab, const QString &name);
    QObject *view(const LogicTab &logicTab) const;

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<PageServices> m_services;
    std::unique_ptr<FavoriteHelper> m_helper;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<ApplicationStandIn> m_app;
    std::unique_ptr<QmlScene> m_scene;
    // The scene refers to this object through a context property, which is why cleanupTestCase
    // destroys the scene explicitly while the model still exists.
    PageModel m_pageModel;

    // Requests and their answers. A job may still write to them, so they are cleared once the pool
    // is idle.
    std::vector<std::unique_ptr<Exchange>> m_exchanges;
    std::vector<std::unique_ptr<KestrovaSchemeHandler>> m_handlers;
    std::vector<std::unique_ptr<QQuickItem>> m_roots;
    std::vector<std::unique_ptr<PageStatus>> m_pages;
    std::vector<std::unique_ptr<TabStatus>> m_tabs;
    std::vector<std::unique_ptr<TabItemStandIn>> m_tabItems;
    QStringList m_errors; // "title|message"
    // The position in the log where the current test began. Counts are taken from here, so lines
    // of earlier tests do not add to them.
    qsizetype m_mark = 0;
};

// The order follows the dependencies: the library first, then the objects that use its settings
// and database, then the names registered for QML, and the scene at the end because its items look
// these up.
void TestFavoritesPageStatus::initTestCase()
{
    // FAVORITES_TEST_LOG=1 shows the page states' and the logics' own lines as well.
    m_log = std::make_unique<LogWatch>(qEnvironmentVariableIsSet("FAVORITES_TEST_LOG") ? LogWatch::PassOn::Everything
                                                                                      : LogWatch::PassOn::Warnings);
    m_library = std::make_unique<ThreadLibrary>(&addTestFavorites);
    ApplicationServices::setSettings(&m_library->settings());
    // Errors meant for the user land in m_errors instead of on a screen. A message without a title
    // begins with the bar, as in "|ERROR 0x58413556".
    m_services = std::make_unique<PageServices>(
        [this](const QString &title, const QString &message) { m_errors << title + QLatin1Char('|') + message; });
    m_helper = std::make_unique<FavoriteHelper>(KestrovaDB::getThreadDB(), nullptr);
    ApplicationServices::setFavoriteHelper(m_helper.get());
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<ApplicationStandIn>();
    // Needs the settings and the thread's database, so it comes after the library; the scene reads
    // it, so it comes before the scene.
    m_app->sync = std::make_unique<HeldSync>(&m_library->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::PlainIcons);
    // Set before any item is created, since the text from sceneQml uses the name pageModel.
    m_scene->engine().rootContext()->setContextProperty(QStringLiteral("pageModel"), &m_pageModel);
    QVERIFY(m_scene->showWindow(QSize(400, 300), QmlScene::Wait::Shown));
}

// Takes things down in the reverse direction. Jobs are waited for first, because they use the
// library, and a service is unregistered before its object is destroyed, so that no code finds a
// pointer to a deleted one.
void TestFavoritesPageStatus::cleanupTestCase()
{
    QThreadPool::globalInstance()->waitForDone();
    m_scene.reset();
    m_app->sync.reset();
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    ApplicationServices::setFavoriteHelper(nullptr);
    m_helper.reset();
    m_services.reset();
    ApplicationServices::setSettings(nullptr);
    m_library.reset();
    // The log watch goes last, so messages from the teardown of everything else still pass through
    // it.
    m_log.reset();
}

void TestFavoritesPageStatus::init()
{
    m_pageModel.reset();
    m_scene->warnings().clear();
    // A test that failed half way may have left a run active; this ends it, so that the next one
    // does not find its reloads put off.
    QVERIFY(m_app->sync->setActive(false));
    m_errors.clear();
    // Taken at the end, so what was logged while the synchronisation was stopping does not count
    // for the test.
    m_mark = m_log->mark();
}

void TestFavoritesPageStatus::cleanup()
{
    // Jobs hold requests, handlers and searchers, so the pool must be idle before any of these is
    // destroyed. The events after it deliver what the jobs still had queued for this thread.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // Objects given to deleteLater() wait for the event loop to regain control, which does not
    // happen between test functions, so their deletion is requested here and again after the
    // vectors are emptied.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Read before the objects go, so lines logged while bindings lose their targets do not fail
    // the test.
    const QStringList qmlWarnings = m_log->qmlWarningsSince(m_mark);
    // Users before the used: the scene items and handlers refer to tabs, page states to their tab,
    // and tabs to their tab item.
    m_roots.clear();
    m_handlers.clear();
    m_exchanges.clear();
    m_pages.clear();
    m_tabs.clear();
    m_tabItems.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The checks stand at the end because a failed one returns from the function; earlier, it
    // would leave the objects of this test to the next one.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_pageModel.errors.isEmpty(), qPrintable(m_pageModel.errors.join(QLatin1Char('\n'))));
}

TabStatus *TestFavoritesPageStatus::newTab(TabItemStandIn **tabItem)
{
    m_tabs.push_back(std::make_unique<TabStatus>());
    m_tabItems.push_back(std::make_unique<TabItemStandIn>());
    m_tabs.back()->setTabItem(m_tabItems.back().get());
    if (tabItem)
        *tabItem = m_tabItems.back().get();
    return m_tabs.back().get();
}

// The tab and the page state are introduced to each other before initialize() runs. newLogicTab
// keeps the same order for a page state that a QML logic made.
FavoritesPageStatus *TestFavoritesPageStatus::newPage(TabStatus *tab, bool search)
{
    FavoritesPageStatus *page = search ? new FavoritesSearchPageStatus : new FavoritesPageStatus;
    m_pages.emplace_back(page);
    page->setTabStatus(tab);
    tab->setPageStatus(page);
    page->initialize();
    return page;
}

// The tab may be null; refusedRequests relies on that.
KestrovaSchemeHandler *TestFavoritesPageStatus::newHandler(TabStatus *tab)
{
    m_handlers.push_back(std::make_unique<KestrovaSchemeHandler>(tab, nullptr));
    return m_handlers.back().get();
}

// The answers may be filled before this returns, when the request is refused, or later by the job.
// The reference stays valid when more requests are sent, since the vector moves pointers and not
// the exchanges.
Answers &TestFavoritesPageStatus::send(KestrovaSchemeHandler *handler, const QUrl &url)
{
    m_exchanges.push_back(std::make_unique<Exchange>(url));
    handler->handleContentRequest(&m_exchanges.back()->request);
    return m_exchanges.back()->answers;
}

// Waits for the first answer and then insists that it is the only one so far. After 30 seconds
// without any it returns false.
bool TestFavoritesPageStatus::answered(const Answers &answers) const
{
    return QTest::qWaitFor([&answers] { return answers.calls > 0; }, 30000) && answers.calls == 1;
}

// Waits for two things, the frame and the results, because they arrive separately and neither
// implies the other. Returns null when one of them fails, which the callers check.
FavoritesPageStatus *TestFavoritesPageStatus::openPage(const QString &name, TabStatus **tabOut,
                                                      TabItemStandIn **tabItem)
{
    TabStatus *tab = newTab(tabItem);
    FavoritesPageStatus *page = newPage(tab, isSearchPage(name));
    const Answers &answers = send(newHandler(tab), pageUrl(name));
    if (!answered(answers) || answers.error != -1
        || !QTest::qWaitFor([page] { return page->searchResults() != nullptr; }, 30000))
        return nullptr;
    if (tabOut)
        *tabOut = tab;
    return page;
}

// Here the page state comes from the logic, read from its status property, instead of from
// newPage. The tab learns of both the logic and the page state before initialize().
TestFavoritesPageStatus::LogicTab TestFavoritesPageStatus::newLogicTab(bool search)
{
    LogicTab result;
    result.tab = newTab();
    result.root = m_scene->createItem(QUrl(QStringLiteral("qrc:/favoritespagestatus/Root.qml")),
                                      sceneQml(search ? "FavoritesSearchLogic" : "FavoritesLogic"));
    if (!result.root)
        return result;
    m_roots.emplace_back(result.root);
    result.logic = result.root->property("logic").value<QObject *>();
    result.page = qobject_cast<FavoritesPageStatus *>(result.logic->property("status").value<QObject *>());
    if (!result.page)
        return result;
    result.logic->setProperty("tabStatus", QVariant::fromValue(result.tab));
    result.tab->setPageLogic(result.logic);
    result.tab->setPageStatus(result.page);
    result.page->initialize();
    result.handler = newHandler(result.tab);
    return result;
}

// The loading flag is up while the request is answered and goes down afterwards. batchesOfTwenty
// expects the first cards to be on the page as soon as this returns.
bool TestFavoritesPageStatus::loadPage(const LogicTab &logicTab, const QString &name)
{
    logicTab.tab->setPageLoading(true);
    const Answers &answers = send(logicTab.handler, pageUrl(name));
    if (!answered(answers) || answers.error != -1)
        return false;
    // The frame is answered after the searcher's status was sent; the load ends after both arrived.
    QCoreApplication::processEvents();
    logicTab.tab->setPageLoading(false);
    return true;
}

QObject *TestFavoritesPageStatus::view(const LogicTab &logicTab) const
{
    return logicTab.root->property("webView").value<QObject *>();
}

// ---- the content handler and the page job ---------------------------------------------------------------

void TestFavoritesPageStatus::refusedRequests_data()
{
    QTest::addColumn<QString>("place"); // "no tab", "no page", "wbw"
    QTest::addColumn<QString>("error");

    QTest::newRow("no tab") << "no tab" << "ERROR 0x97687751";
    QTest::newRow("a tab without a page state") << "no page" << "ERROR 0x56286527";
    // Expects the same error as a missing page state: a page state of the wrong kind is as useless
    // to the handler as none.
    QTest::newRow("a tab of a word-by-word page") << "wbw" << "ERROR 0x56286527";
}

// Sends a browsing address and a search address through one handler, hence the counts of 2 in the
// log checks.
void TestFavoritesPageStatus::refusedRequests()
{
    QFETCH(QString, place);
    QFETCH(QString, error);

    TabStatus *tab = place == QLatin1String("no tab") ? nullptr : newTab();
    if (place == QLatin1String("wbw")) {
        auto *other = new WBWSearchPageStatus;
        m_pages.emplace_back(other);
        // Put into the tab without being initialised: the handler has to turn it away by its kind
        // alone.
        tab->setPageStatus(other);
    }
    KestrovaSchemeHandler *handler = newHandler(tab);
    for (const QString &name : {QStringLiteral("root"), QStringLiteral("search")}) {
        const Answers &answers = send(handler, pageUrl(name));
        // Refused on the spot, with nothing kept for a job.
        QCOMPARE(answers.calls, 1);
        QCOMPARE(answers.error, int(ContentRequest::RequestFailed));
        // Throws because no searcher was stored for the tab, so the refusal came before one was
        // put aside for a job. Without a tab the id 0 is used.
        QVERIFY_THROWS_EXCEPTION(Exception, handler->takeSearcher(tab ? tab->id() : 0));
    }
    // Compared letter for letter with the log line, its spelling included.
    QCOMPARE(m_log->count(QStringLiteral("KestrovaSchemeHandler: Procces request error: ") + error, m_mark), 2);
    if (place != QLatin1String("no tab")) {
        // The page state it found is named in the warning.
        QCOMPARE(m_log->count(QStringLiteral("ERROR 0x56286527 ")
                                  + (place == QLatin1String("wbw") ? QStringLiteral("WBWSearchPageStatus")
                                                                   : QStringLiteral("QObject(0x0)")),
                              m_mark),
                 2);
    }
    QVERIFY(m_errors.isEmpty());
}

// The counts come from the fixture and the favourites added by this test. On the top level the
// favourites are 5 + 45 + 2 = 52, those inside folders included, while a folder's page counts what
// lies directly in it.
void TestFavoritesPageStatus::pageJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");   // in the frame
    QTest::addColumn<bool>("exportButton");
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("books");
    QTest::addColumn<int>("favorites");

    // Top level: four folders and every favourite of the library.
    QTest::newRow("all favourites") << "root" << "Избранное" << true << 4 << 0 << 5 + g_manyCount + 2;
    QTest::newRow("a folder with a sub-folder") << "reading" << "Чтение" << true << 1 << 0 << 1;
    QTest::newRow("by books, the books") << "books" << "Избранное" << true << 0 << 2 << 0;
    QTest::newRow("by books, one book") << "book100" << "Шримад-Бхагаватам. Песнь 1" << true << 0 << 0 << 2;
    // The query is found in the name of one folder, "Stihi ātman", and in no favourite. A search
    // page has no export button.
    QTest::newRow("a text search") << "search" << "Избранное" << false << 1 << 0 << 0;
}

// Follows one request in two steps, before and after the job runs, and checks which thread the
// searcher belongs to at either point.
void TestFavoritesPageStatus::pageJob()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(bool, exportButton);
    QFETCH(int, folders);
    QFETCH(int, books);
    QFETCH(int, favorites);

    TabStatus *tab = newTab();
    FavoritesPageStatus *page = newPage(tab, isSearchPage(name));
    KestrovaSchemeHandler *handler = newHandler(tab);
    const QUrl url = pageUrl(name);
    // The job waits in the pool's queue while the searcher is looked at: a job already running would have taken it.
    PoolHold hold;
    const Answers &answers = send(handler, url);

    // Recorded at once; the searcher is the page's and waits, on no thread, for the job.
    QVERIFY(hold.holding());
    QCOMPARE(tab->url(), url);
    QCOMPARE(answers.calls, 0);
    // Guarded, since the searcher passes through another thread and its deletion there would
    // otherwise leave a dangling pointer.
    const QPointer<Searcher> searcher = page->searcher();
    QVERIFY(qobject_cast<FavoritesSearcher *>(searcher.data()));
    // In Qt an object can be pushed to another thread only from the one it lives in, but one
    // without a thread can be claimed by any. Left on the GUI thread, it could not be taken over
    // by the job.
    QCOMPARE(searcher->thread(), nullptr);

    hold.release();
    QVERIFY(answered(answers));
    QCOMPARE(answers.error, -1);
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::textHTML);
    // Only the frame: the two columns and the buttons, no card.
    const QString frame = QString::fromUtf8(answers.data);
    QVERIFY(frame.contains(QStringLiteral("id=\"favorite-column-1\"")));
    QVERIFY(frame.contains(QStringLiteral("<div class=\"favorite-page-title\">") + title + QStringLiteral("</div>")));
    QCOMPARE(frame.contains(QStringLiteral("favoriteExportClicked")), exportButton);
    QVERIFY(!frame.contains(QStringLiteral("class=\"favorite-item\"")));
    QVERIFY(searcher);
    // Back on the GUI thread, where the page state that owns it lives and may delete it.
    QCOMPARE(searcher->thread(), QCoreApplication::instance()->thread());

    // The search the job ran was the one the address names.
    const UrlCreatorImpl address = UrlCreatorImpl::fromUrl(url);
    const auto request = std::dynamic_pointer_cast<const FavoritesSearchSettings>(searcher->settings());
    QVERIFY(request);
    QCOMPARE(request->language, address.language());
    if (isSearchPage(name)) {
        QCOMPARE(request->searchByText(), std::optional<QString>(QStringLiteral("Stihi")));
    } else {
        QVERIFY(request->showFavoritesPageSettings());
        QCOMPARE(request->showFavoritesPageSettings()->catalogTab, address.catalogTab);
        QCOMPARE(ParentHierarchyItem::parentHierarchyItemsToPath(request->showFavoritesPageSettings()->path, false),
                 ParentHierarchyItem::parentHierarchyItemsToPath(address.parentHierarchyItems(), false));
    }
    // The results come with a queued status of the searcher, so they may arrive after the frame.
    QTRY_VERIFY(page->searchResults());
    QCOMPARE(int(page->searchResults()->foundFolders().size()), folders);
    QCOMPARE(int(page->searchResults()->foundbooks().size()), books);
    QCOMPARE(int(page->searchResults()->foundFavorites().size()), favorites);
    // The tab's title is the same for all of these pages, while the title inside the frame names
    // the folder or the book.
    QCOMPARE(page->tabTitle(), QStringLiteral("Избранное"));
    QVERIFY(m_errors.isEmpty());
}

// Each row removes or replaces something between the moment the request is accepted and the moment
// its job starts.
void TestFavoritesPageStatus::jobFailures_data()
{
    QTest::addColumn<QString>("gone");
    QTest::addColumn<QString>("error");

    QTest::newRow("the tab's handler is gone") << "handler" << "ERROR 0x85496584";
    QTest::newRow("the cache holds a searcher of another kind") << "kind" << "ERROR 0x41885356";
    QTest::newRow("the page state went with its searcher") << "page" << "Searcher no longer exists";
}

// The pool is held while the damage is done, so the job meets it from its first step. The request
// has to fail once, with the expected line in the log, and not stay unanswered.
void TestFavoritesPageStatus::jobFailures()
{
    QFETCH(QString, gone);
    QFETCH(QString, error);

    TabStatus *tab = newTab();
    FavoritesPageStatus *page = newPage(tab, false);
    KestrovaSchemeHandler *handler = newHandler(tab);
    QPointer<Searcher> other;
    const Answers *answers = nullptr;
    {
        // Its destructor at the end of this block releases the pool. The answers are kept by
        // pointer because they are needed after the block.
        PoolHold hold;
        QVERIFY(hold.holding());
        answers = &send(handler, pageUrl(QStringLiteral("root")));
        if (gone == QLatin1String("handler")) {
            m_handlers.clear();
        } else if (gone == QLatin1String("kind")) {
            auto *searcher = new OtherSearcher;
            other = searcher;
            // Detached from this thread first, in the state the job expects of a stored searcher.
            // It is saved under the tab's id, where the job will look for the favourites searcher.
            SearcherHandOver::release(searcher);
            handler->saveSearcher(tab->id(), searcher);
        } else {
            // Destroys the page state and with it the searcher; from here on the local page
            // pointer must not be used, which the check at the end of the test respects.
            m_pages.clear();
        }
    }
    QVERIFY(answered(*answers));
    QCOMPARE(answers->error, int(ContentRequest::RequestFailed));
    QCOMPARE(m_log->count(QStringLiteral("SchemeHandlerJob: Handle request error: ") + error, m_mark), 1);
    if (other) {
        // Refused, and given back to the GUI thread, where it can be deleted.
        QCOMPARE(other->thread(), QCoreApplication::instance()->thread());
        delete other.data();
    }
    if (gone != QLatin1String("page"))
        QVERIFY(!page->searchResults());
}

// ---- the page state -------------------------------------------------------------------------------------

void TestFavoritesPageStatus::cardsInPageOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("first"); // the element ids of the first cards; "" for a book card

    QTest::newRow("folders before favourites")
        << "reading" << QStringList{elementIds("{Verses}"), elementIds("{fReading}")};
    // A book card does not begin with an id attribute, so the pattern captures nothing: two books
    // give two empty entries.
    QTest::newRow("books") << "books" << QStringList{QString(), QString()};
}

void TestFavoritesPageStatus::cardsInPageOrder()
{
    QFETCH(QString, name);
    QFETCH(QStringList, first);

    FavoritesPageStatus *page = openPage(name);
    QVERIFY(page);
    static const QRegularExpression idPattern(QStringLiteral("^<div id=\"([^\"]*)\""));
    QStringList ids;
    // An empty string marks the end of the cards, the same sign the page logic has to go by.
    for (QString card = page->getNextFavoriteItem(); !card.isEmpty(); card = page->getNextFavoriteItem()) {
        QVERIFY(card.startsWith(QStringLiteral("<div")));
        // Anchored to the start of the card, so an id further inside it is not taken for the
        // card's own.
        ids << idPattern.match(card).captured(1);
    }
    QCOMPARE(ids, first);
    // At the end it stays at the end.
    QCOMPARE(page->getNextFavoriteItem(), QString());
    QVERIFY(m_errors.isEmpty());
}

void TestFavoritesPageStatus::waitForResults_data()
{
    QTest::addColumn<bool>("arrive");

    QTest::newRow("the status arrives during the wait") << true;
    QTest::newRow("nothing arrives") << false;
}

// Asks for a card before the page state has any results. In both rows it notes the wait in the
// log; what differs is whether the results turn up during it.
void TestFavoritesPageStatus::waitForResults()
{
    QFETCH(bool, arrive);

    TabStatus *tab = newTab();
    // No request goes through the handler here, so the tab is given its address by hand; the
    // search below takes its path from it.
    tab->setUrl(pageUrl(QStringLiteral("notes")));
    FavoritesPageStatus *page = newPage(tab, false);
    auto *searcher = new FavoritesSearcher;
    page->setSearcher(searcher);
    if (arrive) {
        // Searched here: its statuses are queued to the page state and not delivered yet.
        searcher->search(std::make_shared<FavoritesSearchSettings>(
            KC::English, KC::AllFavorites, tab->address().parentHierarchyItems()));
    }
    QVERIFY(!page->searchResults());

    // The call itself has to wait and let the queued statuses in, since the test does not return
    // to the event loop between the search and this line.
    const QString card = page->getNextFavoriteItem();
    QCOMPARE(m_log->count(QStringLiteral("ERROR 0x58413555"), m_mark), 1);
    if (arrive) {
        QVERIFY(card.startsWith(QStringLiteral("<div id=\"") + elementIds("{fNotes}")));
        QVERIFY(m_errors.isEmpty());
        return;
    }
    QCOMPARE(card, QString());
    QCOMPARE(m_log->count(QStringLiteral("getNextFavoriteItem: ERROR 0x58413556"), m_mark), 1);
    // The failure is logged and also shown to the user, with an empty title.
    QCOMPARE(m_errors, QStringList{QStringLiteral("|ERROR 0x58413556")});
}

// Three ends a search can have other than success. The list of errors is emptied between them,
// because each comparison expects exactly one entry.
void TestFavoritesPageStatus::wrongSearchEnd()
{
    FavoritesPageStatus *page = openPage(QStringLiteral("notes"));
    QVERIFY(page);
    // The end of a search from a searcher of another kind: shown, and the results are dropped.
    auto *other = new OtherSearcher;
    page->setSearcher(other);
    // Sets the status without any search having run; the page state learns of it through the
    // searcher's signal, as it would from a real one.
    other->setStatus(KC::SearchFinished);
    QTRY_VERIFY(!page->searchResults());
    QCOMPARE(m_errors, QStringList{QStringLiteral("|ERROR 0xFA486541")});
    QCOMPARE(m_log->count(QStringLiteral("FavoritesPageStatus::searchThreadStatusChanged: ERROR 0xFA486541"), m_mark),
             1);
    // A favourites searcher that reports an end without results.
    m_errors.clear();
    auto *empty = new FavoritesSearcher;
    page->setSearcher(empty);
    // This searcher never searched, so its results are null although its status says finished.
    empty->setStatus(KC::SearchFinished);
    QTRY_COMPARE(m_errors, QStringList{QStringLiteral("|searchResults=0")});
    // A searcher's failure is shown with its title.
    m_errors.clear();
    emit empty->error(QStringLiteral("disk"));
    QTRY_COMPARE(m_errors, QStringList{QStringLiteral("Ошибка при поиске|disk")});
}

// The table pairs a page with a change and the events the page must send, an empty list meaning
// that the page is not concerned. The changes are announced by signal, not made in the library.
void TestFavoritesPageStatus::changes_data()
{
    QTest::addColumn<QString>("name");   // the page shown
    QTest::addColumn<QString>("signal"); // which change
    QTest::addColumn<QString>("what");   // the change, by the names below
    QTest::addColumn<QStringList>("events");

    const QString reload = QStringLiteral("reload");
    // Short for the address of the tab's all-favourites page, which contains the tab's id and is
    // therefore unknown here. changes() puts the short form in its place before comparing.
    const QString openAll = QStringLiteral("open all");

    // Folders added.
    QTest::newRow("folder added at the top, all favourites shown")
        << "root" << "foldersAdded" << "top" << QStringList{reload};
    QTest::newRow("folder added into the folder shown") << "reading" << "foldersAdded" << "into reading"
                                                        << QStringList{reload};
    QTest::newRow("folder added elsewhere") << "notes" << "foldersAdded" << "into verses" << QStringList{};
    QTest::newRow("folder added, books shown") << "books" << "foldersAdded" << "top" << QStringList{};
    // Folders changed.
    QTest::newRow("sub-folder renamed") << "root" << "foldersChanged" << "rename notes"
                                        << QStringList{elementIds("update {Notes}")};
    QTest::newRow("sub-folder renamed, search page") << "search" << "foldersChanged" << "rename verses"
                                                     << QStringList{elementIds("update {Verses}")};
    QTest::newRow("folder not shown renamed") << "notes" << "foldersChanged" << "rename verses" << QStringList{};
    // Folders deleted.
    QTest::newRow("the folder shown deleted") << "verses" << "foldersDeleted" << "verses" << QStringList{openAll};
    QTest::newRow("a sub-folder deleted") << "root" << "foldersDeleted" << "notes"
                                          << QStringList{elementIds("remove {Notes}")};
    // Verses lies inside Reading, so the top level has no card for it; the card of Reading is
    // redrawn instead, because it tells how much the folder holds.
    QTest::newRow("the sub-folder of a sub-folder deleted")
        << "root" << "foldersDeleted" << "verses" << QStringList{elementIds("update {Reading}")};
    QTest::newRow("a sub-folder deleted, search page") << "search" << "foldersDeleted" << "verses"
                                                       << QStringList{elementIds("remove {Verses}")};
    // Favourites added.
    QTest::newRow("added, all favourites shown") << "root" << "added" << "into notes" << QStringList{reload};
    QTest::newRow("added into the folder shown") << "notes" << "added" << "into notes" << QStringList{reload};
    QTest::newRow("added elsewhere") << "notes" << "added" << "into reading" << QStringList{};
    QTest::newRow("added, the books shown") << "books" << "added" << "book 101 ru" << QStringList{reload};
    QTest::newRow("added into the book shown") << "book100" << "added" << "book 100 ru" << QStringList{reload};
    QTest::newRow("added into another book") << "book100" << "added" << "book 101 ru" << QStringList{};
    QTest::newRow("added, search page") << "search" << "added" << "into notes" << QStringList{};
    // Favourites changed.
    QTest::newRow("retitled in the folder shown") << "reading" << "changed" << "retitle reading"
                                                  << QStringList{elementIds("update {fReading}")};
    QTest::newRow("moved out of the folder shown") << "reading" << "changed" << "move reading to notes"
                                                   << QStringList{elementIds("remove {fReading}")};
    QTest::newRow("moved into the folder shown") << "notes" << "changed" << "move reading to notes"
                                                 << QStringList{reload};
    // Both folders have cards on the top level and the favourite stays in view, yet the move
    // changes its place, so a reload is expected and not an update.
    QTest::newRow("moved between sub-folders shown") << "root" << "changed" << "move reading to notes"
                                                     << QStringList{reload};
    QTest::newRow("retitled, all favourites shown") << "root" << "changed" << "retitle reading"
                                                    << QStringList{elementIds("update {fReading}")};
    QTest::newRow("retitled elsewhere") << "notes" << "changed" << "retitle reading" << QStringList{};
    QTest::newRow("retitled in the book shown") << "book100" << "changed" << "retitle reading"
                                                << QStringList{elementIds("update {fReading}")};
    QTest::newRow("retitled, search page") << "search" << "changed" << "retitle reading" << QStringList{};
    // Favourites deleted.
    QTest::newRow("deleted from the folder shown") << "reading" << "deleted" << "reading"
                                                   << QStringList{elementIds("remove {fReading}")};
    // The records are announced as reading, then notes, but the removal names notes first: the ids
    // do not follow the order of the deletion. The library still holds both favourites, so no
    // folder count changes and no folder card is redrawn; folderCardsCountWhatTheyHold deletes for
    // real and expects that update too.
    QTest::newRow("deleted, all favourites shown") << "root" << "deleted" << "reading and notes"
                                                   << QStringList{elementIds("remove {fNotes},{fReading}")};
    QTest::newRow("deleted from a sub-folder shown") << "reading" << "deleted" << "verses range" << QStringList{reload};
    QTest::newRow("deleted from the book shown") << "book100" << "deleted" << "reading"
                                                 << QStringList{elementIds("remove {fReading}")};
    QTest::newRow("deleted from a book listed") << "books" << "deleted" << "loose" << QStringList{reload};
    // The page lists the books of one language, so a favourite in another language leaves it as it
    // is.
    QTest::newRow("deleted in another language") << "books" << "deleted" << "verses gita" << QStringList{};
    QTest::newRow("deleted, search page") << "search" << "deleted" << "reading" << QStringList{};
}

// Opens the page, takes all of its cards, emits the one signal of the row and compares the events.
// The signals go out on this thread and are handled before emit returns, so the events can be read
// without waiting.
void TestFavoritesPageStatus::changes()
{
    QFETCH(QString, name);
    QFETCH(QString, signal);
    QFETCH(QString, what);
    QFETCH(QStringList, events);

    TabStatus *tab = nullptr;
    TabItemStandIn *tabItem = nullptr;
    FavoritesPageStatus *page = openPage(name, &tab, &tabItem);
    QVERIFY(page);
    // Every card handed out, as after the reader scrolled to the end.
    while (!page->getNextFavoriteItem().isEmpty()) {
    }
    PageEvents seen(page, tabItem);

    const auto favorite = [](const QUuid &uuid) -> std::shared_ptr<const Favorite> { return favoriteRecord(uuid); };
    if (signal == QLatin1String("foldersAdded")) {
        const QUuid parent = what == QLatin1String("top")            ? QUuid()
                             : what == QLatin1String("into reading") ? Fixture::g_folderReading
                                                                     : Fixture::g_folderVerses;
        // A new uuid, so that the folder is unknown to the page and the decision rests on its
        // parent.
        emit m_helper->favoriteFoldersAdded({folderRecord(QUuid::createUuid(), parent, QStringLiteral("New"))});
    } else if (signal == QLatin1String("foldersChanged")) {
        const bool notes = what.endsWith(QLatin1String("notes"));
        emit m_helper->favoriteFoldersChanged({folderRecord(
            notes ? Fixture::g_folderNotes : Fixture::g_folderVerses, notes ? QUuid() : Fixture::g_folderReading,
            QStringLiteral("Renamed <b>"))});
        // The card carries the new name, as text.
        if (!events.isEmpty())
            QVERIFY(seen.htmls.value(0).contains(QStringLiteral(">Renamed &lt;b&gt;</a>")));
    } else if (signal == QLatin1String("foldersDeleted")) {
        const bool notes = what == QLatin1String("notes");
        emit m_helper->favoriteFoldersDeleted({folderRecord(notes ? Fixture::g_folderNotes : Fixture::g_folderVerses,
                                                            notes ? QUuid() : Fixture::g_folderReading, QString())});
    } else if (signal == QLatin1String("added")) {
        std::shared_ptr<const Favorite> added;
        if (what == QLatin1String("into notes"))
            added = favoriteRecord(QUuid::createUuid(), KC::English, Fixture::g_article, Fixture::g_folderNotes);
        else if (what == QLatin1String("into reading"))
            added = favoriteRecord(QUuid::createUuid(), KC::Russian, Fixture::g_bhagavatamBook,
                                   Fixture::g_folderReading);
        else
            added = favoriteRecord(QUuid::createUuid(), KC::Russian,
                                   what.contains(QLatin1String("100")) ? Fixture::g_bhagavatamBook
                                                                       : Fixture::g_gitaBook,
                                   QUuid());
        emit m_helper->favoritesAdded({added});
    } else if (signal == QLatin1String("changed")) {
        // A changed favourite is announced as a pair. Before and after differ in one field, the
        // title or the folder, and comparing them tells the page whether the card stays, goes or
        // arrives.
        const std::shared_ptr<const Favorite> before = favorite(Fixture::g_favoriteReading);
        auto after = std::make_shared<Favorite>(*before);
        if (what == QLatin1String("retitle reading"))
            after->setTitle(QStringLiteral("Новый <заголовок>"));
        else
            after->setFolderUuid(Fixture::g_folderNotes);
        emit m_helper->favoritesChanged({ChangedFavorite{before, after}});
        if (what == QLatin1String("retitle reading") && !events.isEmpty())
            QVERIFY(seen.htmls.value(0).contains(QStringLiteral("Новый &lt;заголовок&gt;")));
    } else if (signal == QLatin1String("deleted")) {
        FavoriteConstArray deleted;
        // The text is tested at both ends, so "reading and notes" adds both favourites and
        // "reading" one.
        if (what.startsWith(QLatin1String("reading")))
            deleted.push_back(favorite(Fixture::g_favoriteReading));
        if (what.endsWith(QLatin1String("notes")))
            deleted.push_back(favorite(Fixture::g_favoriteNotes));
        if (what == QLatin1String("verses range"))
            deleted.push_back(favorite(Fixture::g_favoriteVersesRange));
        if (what == QLatin1String("verses gita"))
            deleted.push_back(favorite(Fixture::g_favoriteVersesGita));
        if (what == QLatin1String("loose"))
            deleted.push_back(favorite(Fixture::g_favoriteLoose));
        emit m_helper->favoritesDeleted(deleted);
    }

    // The tab is sent to its own all-favourites page.
    UrlCreatorImpl allFavorites;
    allFavorites.queryType = UrlCreator::Favorites;
    allFavorites.setLanguage(KC::English);
    allFavorites.catalogTab = KC::AllFavorites;
    // The address must lead back to the same tab; with another id the replacement below would not
    // match and the comparison would show the full address.
    allFavorites.tabId = tab->id();
    allFavorites.setItemPath(std::vector<ParentHierarchyItem>{{KC::FavoriteFolder, QString()}});
    QStringList got = seen.events();
    got.replaceInStrings(QStringLiteral("open ") + allFavorites.toUrl().toString(), QStringLiteral("open all"));
    QCOMPARE(got, events);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// Unlike the rows of changes(), this uses the helper's own createFolder, so the new folder is in
// the library when the page counts again.
void TestFavoritesPageStatus::folderAddedIntoShownSubFolder()
{
    // The folder Notes is shown on the top level with its one favourite; a folder made in it counts.
    TabItemStandIn *tabItem = nullptr;
    FavoritesPageStatus *page = openPage(QStringLiteral("root"), nullptr, &tabItem);
    QVERIFY(page);
    // Two cards are enough to reach Notes. The "<" in the searched text ends the word, so another
    // plural form of it does not pass for this one.
    const QString before = page->getNextFavoriteItem() + page->getNextFavoriteItem();
    QVERIFY(before.contains(QStringLiteral("1 элемент<")));
    PageEvents seen(page, tabItem);
    const std::shared_ptr<FavoriteFolder> made = m_helper->createFolder(Fixture::g_folderNotes, QStringLiteral("Sub"));
    QCOMPARE(seen.events(), QStringList{elementIds("update {Notes}")});
    QVERIFY(seen.htmls.value(0).contains(QStringLiteral("2 элемента<")));
    // The library is shared by the whole run; a folder left here would add to the counts of other
    // tests.
    m_helper->removeFolder(made->uuid());
}

// Here the library itself is changed before the page hears of it, since the numbers on the folder
// cards come from what the folders then hold.
void TestFavoritesPageStatus::folderCardsCountWhatTheyHold_data()
{
    QTest::addColumn<QString>("name");       // the page shown
    QTest::addColumn<QString>("change");     // made in the library, then announced as its maker does
    QTest::addColumn<QStringList>("events"); // the ids an update names, in the order of the page
    QTest::addColumn<QStringList>("counts"); // each folder card redrawn, by its name in elementIds, and its count

    QTest::newRow("favourite deleted, all favourites shown")
        << "root" << "delete notes" << QStringList{elementIds("remove {fNotes}"), elementIds("update {Notes}")}
        << QStringList{"{Notes} 0 элементов"};
    QTest::newRow("favourite deleted from the folder shown")
        << "notes" << "delete notes" << QStringList{elementIds("remove {fNotes}")} << QStringList{};
    // Verses holds two favourites, so one more gives 3. The new favourite itself gets no card on
    // this page, which shows the folder above.
    QTest::newRow("favourite added into a sub-folder shown")
        << "reading" << "add into verses" << QStringList{elementIds("update {Verses}")}
        << QStringList{"{Verses} 3 элемента"};
    QTest::newRow("favourite added into the folder shown")
        << "reading" << "add into reading" << QStringList{"reload"} << QStringList{};
    // Reading held one favourite and the folder Verses, 2 in all, and keeps 1; Notes goes from 1
    // to 2. Both cards come in a single update, and the favourites on the page are left alone.
    QTest::newRow("folder moved from one sub-folder shown into another")
        << "root" << "move verses to notes" << QStringList{elementIds("update {Reading},{Notes}")}
        << QStringList{"{Reading} 1 элемент", "{Notes} 2 элемента"};
    QTest::newRow("folder moved out of the folder shown")
        << "reading" << "move verses to top" << QStringList{"reload"} << QStringList{};
    QTest::newRow("folder moved into the folder shown")
        << "notes" << "move verses to notes" << QStringList{"reload"} << QStringList{};
}

// The folder cards count what the folders hold after a change made on the page or applied by a sync: the page
// state redraws those whose count changed, or reads the page again where cards come or go.
void TestFavoritesPageStatus::folderCardsCountWhatTheyHold()
{
    QFETCH(QString, name);
    QFETCH(QString, change);
    QFETCH(QStringList, events);
    QFETCH(QStringList, counts);

    TabItemStandIn *tabItem = nullptr;
    FavoritesPageStatus *page = openPage(name, nullptr, &tabItem);
    QVERIFY(page);
    while (!page->getNextFavoriteItem().isEmpty()) {
    }
    PageEvents seen(page, tabItem);
    // Gathers the element id and count of each redrawn card by a connection of its own, because
    // PageEvents records ids and html but does not read the cards.
    QStringList redrawn;
    connect(page, &FavoritesPageStatus::needUpdateElements, this, [&redrawn](const QVariant &elements) {
        // Takes the text from the start of the card's text block up to the next tag, which for a
        // folder is its count.
        static const QRegularExpression count(QStringLiteral("favorite-item-text-block\">([^<]*)<"));
        for (const QVariant &element : elements.toList()) {
            const QVariantMap map = element.toMap();
            redrawn << map.value(QStringLiteral("elementId")).toString() + QLatin1Char(' ')
                           + count.match(map.value(QStringLiteral("html")).toString()).captured(1);
        }
    });

    KestrovaDB &db = *KestrovaDB::getThreadDB();
    // Copies of what the changes below destroy, read beforehand for the guard to write back.
    const std::shared_ptr<const Favorite> notes = favoriteRecord(Fixture::g_favoriteNotes);
    const std::shared_ptr<FavoriteFolder> verses = db.selectFavoriteFolder(Fixture::g_folderVerses);
    const QUuid added = QUuid::createUuid();
    // A failed comparison returns from the function at once, so the library is put right by a
    // guard. It refers to the locals above and is declared after them, so it runs while they still
    // exist.
    const auto restore = qScopeGuard([&] {
        // Each step looks first or is harmless to repeat, as one guard serves rows that delete,
        // add or move.
        if (!db.hasFavorite(notes->uuid()))
            db.insertFavorite(*notes);
        if (db.hasFavorite(added))
            db.deleteFavorite(added);
        db.updateFavoriteFolder(*verses);
        // Empties the two tables as well, so nothing these changes noted for a synchronisation
        // remains for later tests.
        db.exec(QStringLiteral("DELETE FROM FavoritesToSync"));
        db.exec(QStringLiteral("DELETE FROM FavoritesCatalogToSync"));
    });
    if (change == QLatin1String("delete notes")) {
        // As the card's menu deletes it.
        m_helper->deleteFavorite(Fixture::g_favoriteNotes.toString(QUuid::WithoutBraces));
    } else if (change.startsWith(QLatin1String("add into "))) {
        // As a sync applies another device's.
        insertFavorite(db, added, change.endsWith(QLatin1String("verses")) ? Fixture::g_folderVerses
                                                                           : Fixture::g_folderReading,
                       QStringLiteral("Новое"), QString(), QStringLiteral("new text"), 9000);
        emit m_helper->favoritesAdded({favoriteRecord(added)});
    } else {
        auto moved = std::make_shared<FavoriteFolder>(*verses);
        moved->setParentUuid(change.endsWith(QLatin1String("top")) ? QUuid() : Fixture::g_folderNotes);
        // A later time than the stored one, as a genuine change would have.
        moved->setTimeOfChange(verses->timeOfChange() + 1);
        // Stored first and announced second: the page counts while it handles the signal and would
        // otherwise still find the folder in its old place.
        db.updateFavoriteFolder(*moved);
        emit m_helper->favoriteFoldersChanged({moved});
    }

    QCOMPARE(seen.events(), events);
    QStringList expected;
    for (const QString &count : std::as_const(counts))
        expected << elementIds(count);
    QCOMPARE(redrawn, expected);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// Five cards are out, so the next position is 5 counted from 0. Deleting 1, 3 and 7 takes two from
// before it, which moves it to 3; the rest then begins 2, 4, 5, 6, 8 and position 3 is card 6.
// Deleting 6 and 7 leaves the position at 5, where card 8 now stands.
void TestFavoritesPageStatus::removalKeepsTheCursor_data()
{
    QTest::addColumn<QList<int>>("deleted"); // of the folder Many, by number
    QTest::addColumn<QList<int>>("removed"); // the cards taken from the page
    QTest::addColumn<int>("next");           // the number of the next card

    // Five cards handed out.
    QTest::newRow("two shown and one not yet shown") << QList<int>{1, 3, 7} << QList<int>{1, 3, 7} << 6;
    QTest::newRow("the last one shown") << QList<int>{5} << QList<int>{5} << 6;
    QTest::newRow("every card shown") << QList<int>{1, 2, 3, 4, 5} << QList<int>{1, 2, 3, 4, 5} << 6;
    QTest::newRow("only cards not shown yet") << QList<int>{6, 7} << QList<int>{6, 7} << 8;
    // An empty list is the cue to delete a favourite of another folder instead, which must neither
    // send an event nor move the position.
    QTest::newRow("none of the page's") << QList<int>{} << QList<int>{} << 6;
}

// Calls the page state's method directly with records of its own making, and the library keeps all
// 45 favourites for the tests that follow.
void TestFavoritesPageStatus::removalKeepsTheCursor()
{
    QFETCH(QList<int>, deleted);
    QFETCH(QList<int>, removed);
    QFETCH(int, next);

    TabItemStandIn *tabItem = nullptr;
    FavoritesPageStatus *page = openPage(QStringLiteral("many"), nullptr, &tabItem);
    QVERIFY(page);
    const auto uuidAt = [&page](int index) {
        return page->searchResults()->foundFavorites().at(std::size_t(index)).favoriteUuid();
    };
    // Numbers in the table count the cards in page order: 1 is the first card handed out.
    std::vector<QUuid> order;
    for (std::size_t i = 0; i < page->searchResults()->foundFavorites().size(); ++i)
        order.push_back(uuidAt(int(i)));
    for (int i = 0; i < 5; ++i)
        QVERIFY(!page->getNextFavoriteItem().isEmpty());

    PageEvents seen(page, tabItem);
    FavoriteConstArray records;
    for (const int number : deleted)
        records.push_back(
            favoriteRecord(order.at(std::size_t(number - 1)), KC::English, Fixture::g_article, g_folderMany));
    if (deleted.isEmpty())
        records.push_back(favoriteRecord(Fixture::g_favoriteNotes));
    page->deleteFavorites(records);

    QStringList ids;
    // Cards not handed out yet are named in the removal too. That does no harm on the page, where
    // an id that is not found is passed over.
    for (const int number : removed)
        ids << HTMLCreator::getFavoriteItemId(order.at(std::size_t(number - 1)));
    QCOMPARE(seen.events(), removed.isEmpty() ? QStringList{} : QStringList{QStringLiteral("remove ") + ids.join(',')});
    const QString card = page->getNextFavoriteItem();
    QVERIFY2(card.startsWith(QStringLiteral("<div id=\"")
                             + HTMLCreator::getFavoriteItemId(order.at(std::size_t(next - 1)))),
             qPrintable(card.left(80)));
}

// A page about to be read again need not follow changes. Three announcements that concern this
// page are made, and neither events nor results may show a trace of them.
void TestFavoritesPageStatus::changeIgnoredWhileReloadPending()
{
    TabItemStandIn *tabItem = nullptr;
    FavoritesPageStatus *page = openPage(QStringLiteral("reading"), nullptr, &tabItem);
    QVERIFY(page);
    while (!page->getNextFavoriteItem().isEmpty()) {
    }
    QSignalSpy flag(page, &FavoritesPageStatus::delayedPageReloadChanged);
    page->setDelayedPageReload(true);
    // Setting the same value again must not signal a second time.
    page->setDelayedPageReload(true);
    QCOMPARE(flag.count(), 1);
    PageEvents seen(page, tabItem);
    emit m_helper->favoritesDeleted({favoriteRecord(Fixture::g_favoriteReading)});
    emit m_helper->favoriteFoldersDeleted(
        {folderRecord(Fixture::g_folderVerses, Fixture::g_folderReading, QString())});
    emit m_helper->favoritesAdded(
        {favoriteRecord(QUuid::createUuid(), KC::Russian, Fixture::g_bhagavatamBook, Fixture::g_folderReading)});
    QCOMPARE(seen.events(), QStringList{});
    // Nothing was taken from the results either.
    QCOMPARE(page->searchResults()->foundFavorites().size(), std::size_t(1));
    QCOMPARE(page->searchResults()->foundFolders().size(), std::size_t(1));
    page->setDelayedPageReload(false);
    // The same deletion again, now with the flag down. It can still be carried out because the
    // first one left the favourite in the results.
    emit m_helper->favoritesDeleted({favoriteRecord(Fixture::g_favoriteReading)});
    QCOMPARE(seen.events(), QStringList{elementIds("remove {fReading}")});
}

// The database update is announced by the program's event object, not by the favourites helper,
// and the reload may come a little later.
void TestFavoritesPageStatus::libraryUpdateReloads()
{
    FavoritesPageStatus *page = openPage(QStringLiteral("reading"));
    QVERIFY(page);
    QSignalSpy reload(page, &FavoritesPageStatus::needReloadPage);
    m_events->emitDatabaseUpdateFinished();
    QTRY_COMPARE(reload.count(), 1);
}

void TestFavoritesPageStatus::copyFavorite_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("error");

    // The parts are separated by blank lines and the note has a heading of its own. This uuid is
    // given with braces and the next one without, so both forms have to be understood.
    QTest::newRow("title, text and note")
        << "reading" << Fixture::g_favoriteReading.toString()
        << "Первый стих\n\nmarked text of 1.1.1\n\nЗаметка:\nnote: Первый стих" << "";
    QTest::newRow("no title and no note") << "odd" << g_favoriteBare.toString(QUuid::WithoutBraces) << "only the text"
                                          << "";
    // This favourite exists in the library, but copying takes from the results of the page, so it
    // counts as unknown here.
    QTest::newRow("not on the page") << "reading" << Fixture::g_favoriteNotes.toString() << "" << "ERROR 0x861FF641";
    QTest::newRow("no uuid") << "reading" << "" << "" << "ERROR 0x861FF641";
    QTest::newRow("no results") << "" << Fixture::g_favoriteReading.toString() << "" << "ERROR 0x5841AC55";
}

void TestFavoritesPageStatus::copyFavorite()
{
    QFETCH(QString, name);
    QFETCH(QString, uuid);
    QFETCH(QString, clipboard);
    QFETCH(QString, error);

    FavoritesPageStatus *page = name.isEmpty() ? newPage(newTab(), false) : openPage(name);
    QVERIFY(page);
    // A known text beforehand shows that a failed copy leaves the clipboard as it was, instead of
    // emptying it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    page->copyFavorite(uuid);
    if (error.isEmpty()) {
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QVERIFY(m_errors.isEmpty());
        return;
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(m_errors, QStringList{QLatin1Char('|') + error});
    QCOMPARE(m_log->count(QStringLiteral("copyFavorite: ") + error, m_mark), 1);
}

// At most one of the three values is set for a page: the flag for all favourites, the book or the
// folder. A search page sets none of them.
void TestFavoritesPageStatus::exportInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allFavorites");
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("folder");

    QTest::newRow("all favourites") << "root" << true << 0 << "";
    QTest::newRow("a folder") << "verses" << false << 0 << Fixture::g_folderVerses.toString(QUuid::WithoutBraces);
    QTest::newRow("a book") << "book100" << false << Fixture::g_bhagavatamBook << "";
    QTest::newRow("the search page") << "search" << false << 0 << "";
}

void TestFavoritesPageStatus::exportInfo()
{
    QFETCH(QString, name);
    QFETCH(bool, allFavorites);
    QFETCH(int, bookId);
    QFETCH(QString, folder);

    FavoritesPageStatus *page = openPage(name);
    QVERIFY(page);
    const QVariantMap info = page->getPageInfo().toMap();
    // Exactly three entries, so a further one added to the information has to be entered here as
    // well.
    QCOMPARE(info.size(), 3);
    QCOMPARE(info.value(QStringLiteral("allFavorites")), QVariant(allFavorites));
    QCOMPARE(info.value(QStringLiteral("bookId")), QVariant(bookId));
    QCOMPARE(info.value(QStringLiteral("favoriteFolderUuid")), QVariant(folder));
}

void TestFavoritesPageStatus::namesForExport_data()
{
    QTest::addColumn<QString>("name");   // the page; "" for none searched yet
    QTest::addColumn<QString>("kind");   // "folder" or "book"
    QTest::addColumn<QString>("which");  // uuid, or "<id> <language>"
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");

    QTest::newRow("a folder on the page") << "root" << "folder" << Fixture::g_folderNotes.toString() << "Notes" << "";
    // Export may ask for a folder or a book without a card on the page; the name is then expected
    // from elsewhere than the results. Having no results at all is an error all the same.
    QTest::newRow("a folder not on the page")
        << "root" << "folder" << Fixture::g_folderVerses.toString(QUuid::WithoutBraces) << "Stihi ātman" << "";
    QTest::newRow("no folder") << "root" << "folder" << "" << "" << "ERROR 0xF7847547";
    QTest::newRow("a folder, nothing searched") << "" << "folder" << Fixture::g_folderNotes.toString() << ""
                                                << "ERROR 0x5841F781";
    QTest::newRow("a book listed") << "books" << "book" << "101 2" << "Бхагавад-гита как она есть" << "";
    QTest::newRow("a book not listed") << "root" << "book" << "103 1" << "Notes of a Life" << "";
    QTest::newRow("a book, nothing searched") << "" << "book" << "101 2" << "" << "ERROR 0x5841F782";
}

// The two kinds share one table: a folder is given by its uuid, a book by two numbers with a space
// between them, which are taken apart here.
void TestFavoritesPageStatus::namesForExport()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, which);
    QFETCH(QString, answer);
    QFETCH(QString, error);

    FavoritesPageStatus *page = name.isEmpty() ? newPage(newTab(), false) : openPage(name);
    QVERIFY(page);
    QString got;
    if (kind == QLatin1String("folder")) {
        got = page->getFavoriteFolderName(which);
    } else {
        const QStringList parts = which.split(QLatin1Char(' '));
        got = page->getBookName(parts.at(0).toInt(), KC::Language(parts.at(1).toInt()));
    }
    QCOMPARE(got, answer);
    // Also checks the successful rows, where the list of errors has to be empty.
    QCOMPARE(m_errors, error.isEmpty() ? QStringList{} : QStringList{QLatin1Char('|') + error});
}

// ---- the page logics ------------------------------------------------------------------------------------

// A script still running when the refill ticks puts the refill off, not out: a page shorter than its view would
// otherwise stay short, since no scroll would come to go on.
void TestFavoritesPageStatus::refillWaitsForARunningScript()
{
    const LogicTab logicTab = newLogicTab();
    QVERIFY(logicTab.page);
    // Far taller than every card together.
    logicTab.root->setProperty("height", 1000000);
    QVERIFY(loadPage(logicTab, QStringLiteral("many")));
    // The first batch comes with the load itself; the remaining 25 cards are up to the timer.
    QCOMPARE(m_pageModel.appendCalls(), 20);
    QObject *timer = logicTab.logic->findChild<QObject *>(QStringLiteral("refillTimer"));
    QVERIFY(timer);
    QVERIFY(timer->property("running").toBool());

    // Set by hand, so the logic believes a script is still running for as long as the test wants.
    logicTab.root->setProperty("activeScriptCount", 1);
    // Causes a tick now instead of waiting for the interval. The timer has to keep running
    // afterwards and no card may be added.
    QMetaObject::invokeMethod(timer, "triggered");
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(m_pageModel.appendCalls(), 20);

    logicTab.root->setProperty("activeScriptCount", 0);
    QTRY_COMPARE(m_pageModel.appendCalls(), g_manyCount);
    // The page is still far shorter than the view, so what stops the timer here is the end of the
    // cards.
    QTRY_VERIFY(!timer->property("running").toBool());
}

// With 100 pixels to a card and two columns, 20 cards make a page of 1000 and 40 one of 2000. The
// view is 300 high, so a scroll position of the content height less 300 is the very end.
void TestFavoritesPageStatus::batchesOfTwenty()
{
    const LogicTab logicTab = newLogicTab();
    QVERIFY(logicTab.page);
    QObject *webView = view(logicTab);
    QVERIFY(loadPage(logicTab, QStringLiteral("many")));

    // The page is shown outside the queue, then the first twenty cards in one script.
    QCOMPARE(m_pageModel.direct, QStringList{QStringLiteral("showPage()")});
    QCOMPARE(m_pageModel.queued.size(), 1);
    QCOMPARE(m_pageModel.appendCalls(), 20);
    // Twenty cards fill ten rows, well past the view: the refill stops on its first tick.
    QTRY_COMPARE(m_log->count(QStringLiteral("FavoritesLogic: addContentIsNeed timer stopped"), m_mark), 1);
    QCOMPARE(m_pageModel.appendCalls(), 20);

    // Scrolled to the end: twenty more, and the refill runs until the end is far enough again.
    webView->setProperty("scrollPosition", QPointF(0, m_pageModel.contentHeight() - 300));
    // Checked without waiting: the scroll itself brings the batch, and the timer is left to go on
    // from there.
    QCOMPARE(m_pageModel.appendCalls(), 40);
    QTRY_COMPARE(m_log->count(QStringLiteral("FavoritesLogic: addContentIsNeed timer stopped"), m_mark), 2);
    webView->setProperty("scrollPosition", QPointF(0, m_pageModel.contentHeight() - 300));
    // The last batch has the five cards that are left: 20 + 20 + 5. The columns now hold 23 and 22
    // cards, which makes the page 2300 high.
    QCOMPARE(m_pageModel.appendCalls(), g_manyCount);
    // At the end: nothing more, said once.
    webView->setProperty("scrollPosition", QPointF(0, m_pageModel.contentHeight() - 250));
    // A different position from the line above, since setting the same value again would signal no
    // change and the logic would not be asked a second time.
    webView->setProperty("scrollPosition", QPointF(0, m_pageModel.contentHeight() - 260));
    QCOMPARE(m_pageModel.appendCalls(), g_manyCount);
    QCOMPARE(m_log->count(QStringLiteral("FavoritesLogic.qml: appendFavorite: Nothing found"), m_mark), 1);

    // Every card once, in the order of the results.
    QStringList expected;
    for (const FoundFavorite &favorite : logicTab.page->searchResults()->foundFavorites())
        expected << HTMLCreator::getFavoriteItemId(favorite.favoriteUuid());
    QCOMPARE(m_pageModel.appended(), expected);
    QCOMPARE(logicTab.tab->pageStatus()->tabTitle(), QStringLiteral("Избранное"));
}

// Passes a title and a note full of script syntax all the way to the page, once as a new card and
// once as a replacement, because the two travel in different scripts.
void TestFavoritesPageStatus::userTextsStayText()
{
    const LogicTab logicTab = newLogicTab();
    QVERIFY(logicTab.page);
    QVERIFY(loadPage(logicTab, QStringLiteral("odd")));
    const QString hostileId = HTMLCreator::getFavoriteItemId(g_favoriteHostile);
    QTRY_VERIFY(m_pageModel.shown().contains(hostileId));
    // Looked at here and not left to cleanup(), as a text that breaks the script would otherwise
    // show up as a card missing for no visible reason.
    QVERIFY2(m_pageModel.errors.isEmpty(), qPrintable(m_pageModel.errors.join('\n')));

    // The card reached the page as it was built: the title as text, nothing of it run.
    const auto &favorites = logicTab.page->searchResults()->foundFavorites();
    const auto hostile = std::find_if(favorites.cbegin(), favorites.cend(), [](const FoundFavorite &favorite) {
        return favorite.favoriteUuid() == g_favoriteHostile;
    });
    QVERIFY(hostile != favorites.cend());
    // Built again by the same creator with the same tab id, so any difference to what the page
    // holds must have come from carrying it through the script.
    const QString built = PageStatus::htmlCreator()->getFavoritesItem(logicTab.tab->id(), *hostile);
    QCOMPARE(m_pageModel.htmlOf(hostileId), built);
    QVERIFY(built.contains(QStringLiteral("${pwned = 1} \u2028 line \\` end")));
    QVERIFY(!m_pageModel.pwned());

    // So does a card replaced after the title was changed to another such text.
    const std::shared_ptr<const Favorite> before = favoriteRecord(g_favoriteHostile);
    auto after = std::make_shared<Favorite>(*before);
    // Made to close a template literal, assign a variable and open another literal. Inserted raw,
    // it would be a valid script and set pwned without any error to give it away.
    after->setTitle(QStringLiteral("`); pwned = 2; (`${1}"));
    emit m_helper->favoritesChanged({ChangedFavorite{before, after}});
    // The page logs "missing" instead when it has no element of that id, so this also shows that
    // the right card was addressed.
    QVERIFY(m_pageModel.calls().contains(QStringLiteral("replace ") + hostileId));
    QVERIFY(m_pageModel.htmlOf(hostileId).contains(QStringLiteral("`); pwned = 2; (`${1}")));
    QVERIFY(!m_pageModel.pwned());
}

// The log lines tell which reason held the reload back. With both at once, the delay is put down
// to the sync, and the reload to the page being shown again.
void TestFavoritesPageStatus::delayedReload_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("syncing");
    QTest::addColumn<QString>("delayLog");
    QTest::addColumn<QString>("reloadLog");

    QTest::newRow("visible, not syncing: at once") << false << false << "" << "";
    QTest::newRow("hidden: when shown")
        << true << false << "Страница будет перезагружена позже: страница не показывается"
                                        << "Отложенная перезагрузка страницы";
    QTest::newRow("syncing: when the sync ends")
        << false << true << "Страница будет перезагружена позже: идёт синхронизация избранного"
        << "Перезагрузка страницы после окончания синхронизации избранного";
    QTest::newRow("hidden and syncing: when shown after the sync")
        << true << true << "Страница будет перезагружена позже: идёт синхронизация избранного"
        << "Отложенная перезагрузка страницы";
}

// Announces a favourite that calls for a reload while the page is hidden, a sync is running, or
// both, and follows the reload counter of the view until the reason is gone.
void TestFavoritesPageStatus::delayedReload()
{
    QFETCH(bool, hidden);
    QFETCH(bool, syncing);
    QFETCH(QString, delayLog);
    QFETCH(QString, reloadLog);

    const LogicTab logicTab = newLogicTab();
    QVERIFY(logicTab.page);
    QObject *webView = view(logicTab);
    QVERIFY(loadPage(logicTab, QStringLiteral("reading")));
    // The logic counts as hidden by its own visibility as an item, which the test switches.
    QQuickItem *logic = qobject_cast<QQuickItem *>(logicTab.logic);
    QVERIFY(logic);
    if (hidden)
        logic->setVisible(false);
    // Done after the page is loaded, so the state can affect the reload and not the load.
    QVERIFY(m_app->sync->setActive(syncing));

    emit m_helper->favoritesAdded(
        {favoriteRecord(QUuid::createUuid(), KC::Russian, Fixture::g_bhagavatamBook, Fixture::g_folderReading)});
    if (delayLog.isEmpty()) {
        // Nothing held it back, so the reload has happened by the time emit returns and no flag is
        // left set.
        QCOMPARE(webView->property("reloads").toInt(), 1);
        QVERIFY(!logicTab.page->delayedPageReload());
        return;
    }
    QCOMPARE(webView->property("reloads").toInt(), 0);
    QVERIFY(logicTab.page->delayedPageReload());
    QCOMPARE(m_log->count(delayLog, m_mark), 1);
    // More changes meanwhile neither reload nor ask again.
    emit m_helper->favoritesAdded(
        {favoriteRecord(QUuid::createUuid(), KC::Russian, Fixture::g_bhagavatamBook, Fixture::g_folderReading)});
    // Still one line: the second change found the delay already noted and added nothing.
    QCOMPARE(m_log->count(delayLog, m_mark), 1);

    if (hidden && syncing) {
        // Shown while the sync runs, then the sync ends while hidden again: still waiting.
        logic->setVisible(true);
        QCOMPARE(webView->property("reloads").toInt(), 0);
        logic->setVisible(false);
        QVERIFY(m_app->sync->setActive(false));
        QCOMPARE(webView->property("reloads").toInt(), 0);
        // Now both reasons are gone, and it is the showing of the page that sets off the reload.
        logic->setVisible(true);
    } else if (hidden) {
        logic->setVisible(true);
    } else {
        QVERIFY(m_app->sync->setActive(false));
    }
    QCOMPARE(webView->property("reloads").toInt(), 1);
    QVERIFY(!logicTab.page->delayedPageReload());
    QCOMPARE(m_log->count(reloadLog, m_mark), 1);
    // Once: hiding and showing again, or another sync, reloads nothing more.
    logic->setVisible(false);
    logic->setVisible(true);
    QVERIFY(m_app->sync->setActive(true));
    QVERIFY(m_app->sync->setActive(false));
    QCOMPARE(webView->property("reloads").toInt(), 1);
}

// Removing cards shortens the page, so its end may come near without any scrolling. The logic has
// to notice this after a removal as it does after a scroll.
void TestFavoritesPageStatus::removedCardsRefill()
{
    const LogicTab logicTab = newLogicTab();
    QVERIFY(logicTab.page);
    QObject *webView = view(logicTab);
    QVERIFY(loadPage(logicTab, QStringLiteral("many")));
    QTRY_COMPARE(m_log->count(QStringLiteral("FavoritesLogic: addContentIsNeed timer stopped"), m_mark), 1);
    webView->setProperty("scrollPosition", QPointF(0, m_pageModel.contentHeight() - 300));
    QTRY_COMPARE(m_log->count(QStringLiteral("FavoritesLogic: addContentIsNeed timer stopped"), m_mark), 2);
    QCOMPARE(m_pageModel.appendCalls(), 40);
    // Near the end, but not near enough for more.
    webView->setProperty("scrollPosition", QPointF(0, m_pageModel.contentHeight() - 300 - 200));
    QCOMPARE(m_pageModel.appendCalls(), 40);

    // Ten cards of the end of the page deleted: the space they leave is filled with the cards not shown yet.
    const QStringList shownBefore = m_pageModel.appended();
    FavoriteConstArray deleted;
    const std::vector<FoundFavorite> &found = logicTab.page->searchResults()->foundFavorites();
    // Results 30 to 39 are the last ten of the 40 cards on the page, five in either column.
    // Without them the page is 1500 high, less than the view at position 1500 needs.
    for (std::size_t i = 30; i < 40; ++i)
        deleted.push_back(favoriteRecord(found.at(i).favoriteUuid(), KC::English, Fixture::g_article, g_folderMany));
    emit m_helper->favoritesDeleted(deleted);
    // Ten cards leave in one script, not in ten.
    QCOMPARE(m_pageModel.queued.filter(QStringLiteral("removeElements([")).size(), 1);
    // The count covers all cards ever appended, 40 before and five now, and does not fall with the
    // removal.
    QTRY_COMPARE(m_pageModel.appendCalls(), g_manyCount);
    QStringList expected = shownBefore;
    // Keeps the first 30 cards; the loop adds whatever the results still hold beyond them, which
    // makes 35.
    expected.erase(expected.begin() + 30, expected.end());
    for (const FoundFavorite &favorite : logicTab.page->searchResults()->foundFavorites()) {
        const QString id = HTMLCreator::getFavoriteItemId(favorite.favoriteUuid());
        if (!expected.contains(id))
            expected << id;
    }
    QCOMPARE(m_pageModel.shown().size(), g_manyCount - 10);
    QStringList shown = m_pageModel.shown();
    // Both lists are sorted because the page reports its cards column by column, an order that
    // depends on the column heights at the time they were added.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
}

// Supplies the main function. The moc output is included after it because classes with Q_OBJECT
// are declared in this source and not in a header.
KESTROVA_GUI_TEST_MAIN(TestFavoritesPageStatus)
#include "tst_favoritespagestatus.moc"
