/*
 * Feeds page, image and resource addresses to KestrovaSchemeHandler through a fake ContentRequest
 * and checks what comes back: data and type, or an error number, plus the warning logged and the
 * address the tab keeps. The answer arrives either before handleContentRequest returns or later,
 * from a thread-pool job that reports through this thread's event loop, so tests spin the loop and
 * then drain the pool. One library, filled once with covers and a photo, one message log and one
 * temporary working directory are shared by all tests. They must be set up before the first
 * request and taken down only after the pool is idle.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/ContentRequest.h"
#include "tabs/KestrovaSchemeHandler.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <vector>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// Everything the handler did with one request. The test keeps it, so it outlives a request deleted early.
struct Answers
{
    // Counts reply, redirect and fail together, so a request answered twice shows up even when the
    // two answers differ in kind.
    int calls = 0;
    // Stays -1 unless fail is called. Zero cannot serve as the "no error" value, because it is one
    // of the error numbers the handler reports.
    int error = -1;
    QByteArray mimeType;
    QByteArray data;
    QUrl redirectedTo;
};

// Stands in for the page view's request.
class FakeRequest : public ContentRequest
{
public:
    // Keeps a reference to the answers, not a copy, so the Answers object must be declared before
    // the request and outlive it.
    FakeRequest(Answers &answers, const QByteArray &method, const QUrl &url, const QUrl &initiator)
        : m_answers(answers)
        , m_method(method)
        , m_url(url)
        , m_initiator(initiator)
    {
    }

    QByteArray requestMethod() const override { return m_method; }
    QUrl requestUrl() const override { return m_url; }
    QUrl initiator() const override { return m_initiator; }
    // A later answer overwrites the data of an earlier one; the counter is what reveals the
    // repeat.
    void reply(const QByteArray &mimeType, const QByteArray &data) override
    {
        ++m_answers.calls;
        m_answers.mimeType = mimeType;
        m_answers.data = data;
    }
    void redirect(const QUrl &url) override
    {
        ++m_answers.calls;
        m_answers.redirectedTo = url;
    }
    void fail(int error) override
    {
        ++m_answers.calls;
        m_answers.error = error;
    }

private:
    Answers &m_answers;
    QByteArray m_method;
    QUrl m_url;
    QUrl m_initiator;
};

// Used as the initiator where a request should look like it comes from an open page, as images and
// style sheets do. Rows that pass an empty initiator stand for addresses opened without one.
const QString g_pageInitiator = QStringLiteral("kestrova://openbook.ru/Book-100");
// Plain text serves as image data: the tests compare bytes and the reported type, so nothing has
// to decode as a picture. The texts differ, which tells from the answer alone which stored row was
// served.
const QByteArray g_editionCover = QByteArrayLiteral("English edition cover of book 100");
const QByteArray g_bookCover = QByteArrayLiteral("cover of book 100 in every language");
const QByteArray g_photo = QByteArrayLiteral("photograph of person 10");
// What a path climbing out of the web folder would reach in the working directory, if it were served.
const QByteArray g_outside = QByteArrayLiteral("outside the web folder");

// Takes the items as an rvalue so that a braced list can be written in the call and moved into the
// address. With no items the address has a page kind and language but an empty item path.
QString pageUrl(UrlCreator::QueryType kind, KC::Language language, std::vector<ParentHierarchyItem> &&items = {})
{
    UrlCreatorImpl address;
    address.queryType = kind;
    address.setLanguage(language);
    address.setItemPath(std::move(items));
    return address.toString();
}

// Written by hand instead of through the setters, as a kind, the language ru and a query. For
// FTSearch the host becomes the kind's name followed by ".ru".
QString searchUrl(UrlCreator::QueryType kind)
{
    return QStringLiteral("kestrova://%1.ru?query=krishna").arg(UrlCreatorImpl::queryTypeToString(kind));
}

// Sets no queryType, unlike pageUrl; the language and the redirect target are all it gives the
// address. The target is passed unencoded, so any encoding seen in the answer was done on the way.
QString redirectUrl(const QString &target)
{
    UrlCreatorImpl address;
    address.setLanguage(KC::Russian);
    address.setRedirect(target);
    return address.toString();
}

// Appends the path exactly as given. The climbing rows depend on this: dots and percent signs must
// not be cleaned up before the handler's side sees them.
QString resourceUrl(const QString &path)
{
    return QStringLiteral("kestrova://openbook.ru/resource/web/") + path;
}

// Reads both Qt resources (":/...") and ordinary files, relative ones from the working directory.
// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots: initTestCase first, cleanupTestCase last, and requests once for
// each row that requests_data adds. The shared members are read by the tests and not rebuilt
// between them.
class TestSchemeHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Paired with requests by the _data suffix; renaming one without the other separates the rows
    // from the test that fetches them.
    void requests_data();
    void requests();
    void coverFallsBackToTheBookCover();
    void coverInUnknownFormat();
    void missingCover();
    void redirectPage();
    void requestGoneBeforeItsJob();

private:
    // Serves one request and waits until the pool is idle: the answer must have come exactly once.
    void serve(KestrovaSchemeHandler &handler, Answers &answers, const QString &url);

    // Made once the test runner has installed its own message handler, to which it passes every line on.
    std::unique_ptr<kestrova::test::MessageLog> m_log;
    // Held by pointer, like the log and the tab manager, so that initTestCase and cleanupTestCase
    // decide the order of creation and release instead of the member order.
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<TabStatusMngr> m_tabs;
    // Removed with the test object, after cleanupTestCase has moved the process out of it. Some
    // platforms refuse to delete a directory that is still the current one.
    QTemporaryDir m_workDir;
    QString m_previousWorkDir;
};

void TestSchemeHandler::initTestCase()
{
    // Comes first so that warnings from the rest of the setup already pass through the log.
    m_log = std::make_unique<kestrova::test::MessageLog>();
    KestrovaText::initTextTables();
    m_library = std::make_unique<ThreadLibrary>();
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    m_tabs = std::make_unique<TabStatusMngr>();
    // Hands over a plain pointer while m_tabs keeps ownership, so the registration has to be
    // cleared before m_tabs is reset.
    ApplicationServices::setTabStatusMngr(m_tabs.get());

    // This is the main thread's connection. Pool jobs read the same rows through their own
    // connections, so all rows are written here, before any request is served.
    KestrovaDB &db = *KestrovaDB::getThreadDB();
    // Book 100: a cover of its own for the English edition and one for the book; book 101: a Russian
    // cover in a format no page knows; book 102: none at all. Person 10 has a photograph, person 11 none.
    db.upsertCover(g_bhagavatamBook, KC::English, KestrovaDB::JPEG, g_editionCover);
    // Without a language argument this stores the cover of the book itself. It is PNG while the
    // English edition's is JPEG, so the reported type also shows which of the two was chosen.
    db.upsertCover(g_bhagavatamBook, KestrovaDB::PNG, g_bookCover);
    // Plain SQL is used for this row, while the other covers go through upsertCover with a named
    // format. The data is one zero byte, so the cover exists and is not empty: a request for it
    // has to fail on the format, not on absence.
    db.exec(QStringLiteral("INSERT INTO %1 (bookId, format, data) VALUES (%2, 3, x'00')")
                .arg(coversTable(KC::Russian))
                .arg(g_gitaBook));
    db.upsertPersonPhoto(g_author, KestrovaDB::PNG, g_photo, QStringLiteral("/photos/10.png"));

    // The climbing paths would end in these files, and in resources outside the web folder.
    QVERIFY(m_workDir.isValid());
    // The names match the ends of two climbing rows: "%2e%2e/%2e%2e/x" and "..%2f..%2fsomething".
    // Two steps up from ":/web/" leave the resource tree, and what remains is a relative name in
    // the working directory.
    for (const QString &name : {QStringLiteral("x"), QStringLiteral("something")}) {
        QFile file(m_workDir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(g_outside);
    }
    // Remembered before the change, so that cleanupTestCase can return to it.
    m_previousWorkDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir.path()));
    // Shows that the bait can be read by its relative name. Otherwise "Resource not found" in the
    // climbing rows would prove nothing, as there would be nothing to find. The icon check below
    // does the same for the rows that climb one step, from ":/web/" to ":/icons/".
    QCOMPARE(resource(QStringLiteral("something")), g_outside);
    QVERIFY(QFile::exists(QStringLiteral(":/icons/WindowIcon.png")));
}

void TestSchemeHandler::cleanupTestCase()
{
    // The pool threads end here, and close their library connections, before the library goes.
    QThreadPool::globalInstance()->waitForDone();
    // Leaves the temporary directory before it is deleted along with the test object.
    QDir::setCurrent(m_previousWorkDir);
    // Cleared before the reset below, so the application services never hold a pointer to a
    // destroyed manager.
    ApplicationServices::setTabStatusMngr(nullptr);
    m_tabs.reset();
    ApplicationServices::setHtmlCreator(nullptr);
    m_library.reset();
    // Goes last, so warnings given while the library closes are still caught.
    m_log.reset();
}

// Used by the tests that need a GET from an open page. A failed check in here returns from this
// function only; the calling test goes on to its own checks.
void TestSchemeHandler::serve(KestrovaSchemeHandler &handler, Answers &answers, const QString &url)
{
    // Lives on the stack, which is enough because the function waits for the answer before it
    // returns.
    FakeRequest request(answers, KestrovaSchemeHandler::GET, QUrl(url), QUrl(g_pageInitiator));
    handler.handleContentRequest(&request);
    // Runs the event loop while it waits. A blocking wait alone would not do, since a job's answer
    // is delivered on this thread.
    QTRY_COMPARE(answers.calls, 1);
    QThreadPool::globalInstance()->waitForDone();
    // Delivers whatever the finished jobs have queued, so that a second answer would be counted
    // before the final comparison.
    QCoreApplication::processEvents();
    QCOMPARE(answers.calls, 1);
}

// Each row gives the request (method, initiator, url, withTab) and then the expected outcome. The
// order of the streamed values must match the order of the columns, as Qt Test checks their types
// and not their meaning: swapping withTab and byJob would compile and run.
void TestSchemeHandler::requests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("initiator");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("withTab");
    // True when the answer must still be outstanding as handleContentRequest returns; false when
    // it must already be there.
    QTest::addColumn<bool>("byJob");
    // In the rows below, 0 goes with a foreign initiator, 1 with a wrong method or a page or image
    // that could not be made, 2 with a resource that was not found and 3 with an address that was
    // refused.
    QTest::addColumn<int>("error"); // -1: answered
    QTest::addColumn<QByteArray>("mimeType");
    // A part that the answer must contain, not the whole of it. Empty in the failing rows, where
    // it matches whatever data there is.
    QTest::addColumn<QByteArray>("content");
    // Whether the tab must hold the requested address afterwards. Otherwise its address must still
    // be empty.
    QTest::addColumn<bool>("recorded");
    // The warning expected exactly once more than before. Empty means that the log is not checked
    // for the row.
    QTest::addColumn<QString>("logged");

    const QByteArray get = KestrovaSchemeHandler::GET;
    const QByteArray html = KestrovaSchemeHandler::textHTML;
    const QByteArray none;

    // Page resources: answered at once, never parsed as a page address, never recorded.
    const QByteArray css =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("app.css"), QMimeDatabase::MatchExtension).name().toUtf8();
    // The expected type comes from the same kind of lookup by file extension in QMimeDatabase, not
    // from a literal, because the database can differ between systems.
    QTest::newRow("style sheet") << get << g_pageInitiator << resourceUrl(QStringLiteral("css/app.css")) << true
                                 << false << -1 << css << resource(QStringLiteral(":/web/css/app.css")) << false
                                 << QString();
    QTest::newRow("web font") << get << g_pageInitiator << resourceUrl(QStringLiteral("fonts/PTSans-Regular.woff2"))
                              << true << false << -1 << QByteArrayLiteral("font/woff2")
                              << resource(QStringLiteral(":/web/fonts/PTSans-Regular.woff2")) << false << QString();
    // An unknown suffix must give the general binary type instead of an error. The resource must
    // hold the text "class TestSchemeHandler", which is also how the test class is declared here,
    // so a rename may have to reach both. The empty initiator is accepted as well.
    QTest::newRow("suffix of no type") << get << QString() << resourceUrl(QStringLiteral("test/unknown.kestrovadata"))
                                       << true << false << -1 << QByteArrayLiteral("application/octet-stream")
                                       << QByteArrayLiteral("class TestSchemeHandler") << false << QString();
    QTest::newRow("resource by POST") << QByteArrayLiteral("POST") << g_pageInitiator
                                      << resourceUrl(QStringLiteral("css/app.css")) << true << false << 1 << none
                                      << none << false << QStringLiteral("Invalid method");
    // The same address as the style sheet row, so only the initiator can cause the refusal.
    QTest::newRow("resource for another scheme")
        << get << QStringLiteral("https://x") << resourceUrl(QStringLiteral("css/app.css")) << true << false << 0
        << none << none << false << QStringLiteral("Invalid initiator");
    QTest::newRow("missing resource") << get << g_pageInitiator << resourceUrl(QStringLiteral("css/missing.css"))
                                      << true << false << 2 << none << none << false
                                      << QStringLiteral("Resource not found");
    // A folder that does exist, since app.css lies in it, must be answered like a missing file.
    QTest::newRow("resource folder") << get << g_pageInitiator << resourceUrl(QStringLiteral("css")) << true << false
                                     << 2 << none << none << false << QStringLiteral("Resource not found");
    // Climbing out of the web folder, to the program's other resources or to the working directory.
    QTest::newRow("climbing to other resources")
        << get << g_pageInitiator << resourceUrl(QStringLiteral("../icons/WindowIcon.png")) << true << false << 2
        << none << none << false << QStringLiteral("Resource not found");
    // The same climb as the row before, with each dot written as %2e. A check that looks for ".."
    // in the encoded text would not see it.
    QTest::newRow("encoded dots to other resources")
        << get << g_pageInitiator << resourceUrl(QStringLiteral("%2e%2e/icons/WindowIcon.png")) << true << false << 2
        << none << none << false << QStringLiteral("Resource not found");
    // With the slashes encoded, the whole climb is a single path segment until it is decoded to
    // "../../something".
    QTest::newRow("encoded slashes out of the resources")
        << get << g_pageInitiator << resourceUrl(QStringLiteral("..%2f..%2fsomething")) << true << false << 2 << none
        << none << false << QStringLiteral("Resource not found");
    QTest::newRow("encoded dots out of the resources")
        << get << g_pageInitiator << resourceUrl(QStringLiteral("%2e%2e/%2e%2e/x")) << true << false << 2 << none
        << none << false << QStringLiteral("Resource not found");

    // Requests refused before any page is built.
    const QString reader = pageUrl(UrlCreator::OpenBook, KC::Russian, {{KC::Book, g_bhagavatamBook}});
    // The reader address is also used by rows that succeed with GET, so the method alone explains
    // the error.
    QTest::newRow("page by POST") << QByteArrayLiteral("POST") << QString() << reader << true << false << 1 << none
                                  << none << false << QStringLiteral("Invalid method");
    QTest::newRow("page for another scheme")
        << get << QStringLiteral("https://x") << pageUrl(UrlCreator::NewTab, KC::Russian) << true << false << 0 << none
        << none << false << QStringLiteral("Invalid initiator");
    QTest::newRow("no page kind") << get << QString() << QStringLiteral("kestrova://nosuchpage.ru/Book-100") << true
                                  << false << 3 << none << none << false << QStringLiteral("Invalid request");
    // The page kind is valid and only the language part, xx, is unknown. The row above has it the
    // other way round.
    QTest::newRow("no language") << get << QString() << QStringLiteral("kestrova://openbook.xx/Book-100") << true
                                 << false << 3 << none << none << false << QStringLiteral("Invalid request");
    QTest::newRow("redirect out of the scheme")
        << get << g_pageInitiator << redirectUrl(QStringLiteral("https://example.org/")) << true << false << 3 << none
        << none << false << QStringLiteral("Invalid request");

    // Frame pages, written at once.
    QTest::newRow("reader page") << get << QString() << reader << true << false << -1 << html
                                 << QByteArrayLiteral("/resource/web/js/book.js") << true << QString();
    // The same page with a null tab must still be served. The tab object that requests creates is
    // then not passed on, so its address stays empty.
    QTest::newRow("reader page without a tab") << get << QString() << reader << false << false << -1 << html
                                               << QByteArrayLiteral("/resource/web/js/book.js") << false << QString();
    UrlCreatorImpl slug = UrlCreatorImpl::fromString(
        pageUrl(UrlCreator::OpenBook, KC::Russian, {{KC::Book, g_gitaBook}, {KC::Section, QStringLiteral("12")}}));
    // Needs the library, as the rewriting to a slug address takes a database. The comparison below
    // makes sure the address really changed kind; otherwise the slug row would just repeat the
    // plain reader page.
    slug.toSlugMode(KestrovaDB::getThreadDB());
    QCOMPARE(slug.queryType, UrlCreator::OpenBookSlug);
    QTest::newRow("reader page by slug") << get << QString() << slug.toString() << true << false << -1 << html
                                         << QByteArrayLiteral("/resource/web/js/book.js") << true << QString();
    QTest::newRow("new tab page") << get << QString() << pageUrl(UrlCreator::NewTab, KC::Russian) << true << false << -1
                                  << html << QByteArrayLiteral("<div class=\"new-tab\">") << true << QString();
    // A tab is present but must not keep the redirect address: it is a step on the way to the
    // target and not a page of its own. The encoding and escaping of a target are checked in
    // redirectPage.
    QTest::newRow("redirect page") << get << g_pageInitiator << redirectUrl(reader) << true << false << -1 << html
                                   << (QByteArrayLiteral("content=\"0; URL=") + reader.toUtf8() + '"') << false
                                   << QString();

    // Built by a job on the pool.
    QTest::newRow("cover page") << get << QString()
                                << pageUrl(UrlCreator::OpenBookCover, KC::Russian, {{KC::Book, g_gitaBook}}) << true
                                << true << -1 << html << QByteArrayLiteral("<div class=\"page cover-book\">") << true
                                << QString();
    // The tab holds the address even though the page fails. The id 999 must stay unused in the
    // library for this row and for the missing author below.
    QTest::newRow("cover page of a missing book")
        << get << QString() << pageUrl(UrlCreator::OpenBookCover, KC::Russian, {{KC::Book, 999}}) << true << true << 1
        << none << none << true << QStringLiteral("SchemeHandlerJob: Handle request error: openBookCover: Not found: ");
    // Images belong to a page that is already open, so they are built by a job like the cover page
    // but leave the tab's address alone.
    QTest::newRow("edition cover") << get << g_pageInitiator
                                   << pageUrl(UrlCreator::GetBookCover, KC::English, {{KC::Book, g_bhagavatamBook}})
                                   << true << true << -1 << KestrovaSchemeHandler::imageJPEG << g_editionCover << false
                                   << QString();
    QTest::newRow("person photo") << get << g_pageInitiator
                                  << pageUrl(UrlCreator::GetPersonPhoto, KC::Russian, {{KC::Author, g_author}}) << true
                                  << true << -1 << KestrovaSchemeHandler::imagePNG << g_photo << false << QString();
    // Person with no photo stored in initTestCase. Unlike a book cover there is nothing to fall
    // back to, so the job fails.
    QTest::newRow("missing person photo")
        << get << g_pageInitiator << pageUrl(UrlCreator::GetPersonPhoto, KC::Russian, {{KC::Author, g_translator}})
        << true << true << 1 << none << none << false
        << QStringLiteral("SchemeHandlerJob: Handle request error: Person photo not found");

    QTest::newRow("author page") << get << QString()
                                 << pageUrl(UrlCreator::OpenAuthor, KC::Russian, {{KC::Author, g_author}}) << true
                                 << true << -1 << html << QByteArrayLiteral("<div class=\"page author\">") << true
                                 << QString();
    QTest::newRow("author page of a missing person")
        << get << QString() << pageUrl(UrlCreator::OpenAuthor, KC::Russian, {{KC::Author, 999}}) << true << true << 1
        << none << none << true << QStringLiteral("SchemeHandlerJob: Handle request error: getAuthorPage: Not found: ");
    // Nothing to show again yet: the empty frame, which the page state fills once it has loaded.
    QTest::newRow("full-text search") << get << QString() << searchUrl(UrlCreator::FTSearch) << true << false << -1
                                      << html << QByteArrayLiteral("<div id=\"content\">\n</div>\n") << true
                                      << QString();
    // The search pages need their page state in the tab, which a tab of no page does not have.
    QTest::newRow("word-by-word search") << get << QString() << searchUrl(UrlCreator::WBWSearch) << true << false << 1
                                         << none << none << true << QStringLiteral("ERROR 0x54652386");
    // Fails before the handler returns, with no job involved, yet the address is already recorded
    // in the tab.
    QTest::newRow("glossary search") << get << g_pageInitiator << searchUrl(UrlCreator::GlossarySearch) << true << false
                                     << 1 << none << none << true << QStringLiteral("ERROR 0x56278591");
    // Differs from the glossary search in both respects: the failure comes from a job, and the tab
    // does not keep the address.
    QTest::newRow("glossary without a glossary")
        << get << QString() << pageUrl(UrlCreator::Glossary, KC::Russian) << true << true << 1 << none << none << false
        << QStringLiteral("SchemeHandlerJob: Handle request error: Glossary not found!(0x54878852)");
    // Written by a job like the others; the tab keeps the address it had.
    QTest::newRow("converter") << get << QString() << pageUrl(UrlCreator::Converter, KC::Russian) << true << true << -1
                               << html << QByteArrayLiteral("<div class=\"converter-page\">") << false << QString();
    // Another page that fails at once and is recorded all the same.
    QTest::newRow("favorites") << get << QString() << pageUrl(UrlCreator::Favorites, KC::Russian) << true << false << 1
                               << none << none << true << QStringLiteral("error: ERROR 0x56286527");
    QTest::newRow("favorites search") << get << QString() << searchUrl(UrlCreator::FavoritesSearch) << true << false
                                      << 1 << none << none << true << QStringLiteral("error: ERROR 0x56286527");
}

void TestSchemeHandler::requests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, initiator);
    QFETCH(QString, url);
    QFETCH(bool, withTab);
    QFETCH(bool, byJob);
    QFETCH(int, error);
    QFETCH(QByteArray, mimeType);
    QFETCH(QByteArray, content);
    QFETCH(bool, recorded);
    QFETCH(QString, logged);

    // Declared before the handler that points to it, so it is destroyed after it. The request
    // comes last and is destroyed first, once the pool is idle.
    TabStatus tab;
    KestrovaSchemeHandler handler(withTab ? &tab : nullptr, nullptr);
    Answers answers;
    FakeRequest request(answers, method, QUrl(url), QUrl(initiator));
    // The log is shared by all tests and several rows expect the same text, such as "Resource not
    // found", so the increase is compared and not the total.
    const int loggedBefore = logged.isEmpty() ? 0 : m_log->count(QtWarningMsg, logged);
    handler.handleContentRequest(&request);
    // A job answers on this thread, so never before the handler has returned.
    QCOMPARE(answers.calls, byJob ? 0 : 1);
    // Passes at once when the answer is already there; for a job it runs the event loop until the
    // answer is delivered.
    QTRY_COMPARE(answers.calls, 1);
    // The answer can arrive while jobs are still finishing. Waiting here and then processing
    // events brings out a late second answer, and keeps jobs from running on into the next row.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(answers.calls, 1);

    QCOMPARE(answers.error, error);
    QCOMPARE(answers.mimeType, mimeType);
    // On failure the first 300 bytes of the answer are printed, enough to recognise a page without
    // flooding the output.
    QVERIFY2(answers.data.contains(content), answers.data.left(300).constData());
    // Holds for the redirect page too: it is answered as HTML with a refresh, not through
    // ContentRequest::redirect.
    QVERIFY(answers.redirectedTo.isEmpty());
    // Both sides are QUrl objects, so the comparison is between parsed addresses and not between
    // strings.
    QCOMPARE(tab.url(), recorded ? QUrl(url) : QUrl());
    if (!logged.isEmpty())
        QCOMPARE(m_log->count(QtWarningMsg, logged), loggedBefore + 1);
}

void TestSchemeHandler::coverFallsBackToTheBookCover()
{
    // No Russian cover of its own: the book's cover, in the book cover's format.
    KestrovaSchemeHandler handler(nullptr, nullptr);
    Answers answers;
    // Book 100 has an edition cover only in English, so asking in Russian leaves the book's own
    // cover.
    serve(handler, answers, pageUrl(UrlCreator::GetBookCover, KC::Russian, {{KC::Book, g_bhagavatamBook}}));
    QCOMPARE(answers.error, -1);
    // PNG belongs to the book's cover. JPEG here would mean the English edition's cover had been
    // served for the wrong language.
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::imagePNG);
    QCOMPARE(answers.data, g_bookCover);
}

void TestSchemeHandler::coverInUnknownFormat()
{
    KestrovaSchemeHandler handler(nullptr, nullptr);
    Answers answers;
    const QString logged = QStringLiteral("SchemeHandlerJob: Handle request error: Unknown image format");
    const int before = m_log->count(QtWarningMsg, logged);
    // Asks in Russian because the odd cover was stored in the Russian table; in another language
    // the request would not meet that row.
    serve(handler, answers, pageUrl(UrlCreator::GetBookCover, KC::Russian, {{KC::Book, g_gitaBook}}));
    QCOMPARE(answers.error, int(ContentRequest::RequestFailed));
    // The stored byte must not reach the page along with the error.
    QVERIFY(answers.data.isEmpty());
    QCOMPARE(m_log->count(QtWarningMsg, logged), before + 1);
}

void TestSchemeHandler::missingCover()
{
    // Neither an edition cover nor a book cover.
    KestrovaSchemeHandler handler(nullptr, nullptr);
    Answers answers;
    const QString logged = QStringLiteral("SchemeHandlerJob: Handle request error: Book cover not found");
    const int before = m_log->count(QtWarningMsg, logged);
    // Other covers exist in the library, but none is stored for this book, so neither the edition
    // lookup nor the fallback finds one.
    serve(handler, answers, pageUrl(UrlCreator::GetBookCover, KC::Sanskrit, {{KC::Book, g_sanskritBook}}));
    QCOMPARE(answers.error, int(ContentRequest::RequestFailed));
    QCOMPARE(m_log->count(QtWarningMsg, logged), before + 1);
}

void TestSchemeHandler::redirectPage()
{
    // The target is written encoded and escaped for the attribute.
    KestrovaSchemeHandler handler(nullptr, nullptr);
    Answers answers;
    // The target holds what needs treatment: Cyrillic letters, a space and an ampersand. The
    // letter к becomes %D0%BA, its two UTF-8 bytes, the space becomes %20 and the & before tabId
    // becomes &amp;.
    serve(handler, answers, redirectUrl(QStringLiteral("kestrova://ftsearch.ru?query=кришна дас&tabId=3")));
    QCOMPARE(answers.error, -1);
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::textHTML);
    // Compares the whole document, so a change to the markup around the address has to be made
    // here as well.
    QCOMPARE(answers.data, QByteArrayLiteral("<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
                                             "content=\"0; URL=kestrova://ftsearch.ru?query=%D0%BA%D1%80%D0%B8%D1%88"
                                             "%D0%BD%D0%B0%20%D0%B4%D0%B0%D1%81&amp;tabId=3\"/>"));
}

void TestSchemeHandler::requestGoneBeforeItsJob()
{
    KestrovaSchemeHandler handler(nullptr, nullptr);
    Answers answers;
    // The warning expected when a job's request no longer exists. It is the only visible trace,
    // since nobody is left to answer.
    const QString logged = QStringLiteral("SchemeHandlerJob: job=0");
    const int before = m_log->count(QtWarningMsg, logged);
    // Allocated on the heap so that it can be deleted in mid-flight; answers stays on the stack
    // and can still be inspected. The address is the one the edition cover row gets served, so the
    // lack of an answer comes from the deletion and not from a failing page.
    auto *request = new FakeRequest(
        answers, KestrovaSchemeHandler::GET,
        QUrl(pageUrl(UrlCreator::GetBookCover, KC::English, {{KC::Book, g_bhagavatamBook}})), QUrl(g_pageInitiator));
    handler.handleContentRequest(request);
    // The view cancels the navigation: the request goes while its job may still run.
    delete request;
    QThreadPool::globalInstance()->waitForDone();
    // Idle pool threads are not enough: the warning may come only once this thread's event loop
    // runs, so the check retries while processing events.
    QTRY_COMPARE(m_log->count(QtWarningMsg, logged), before + 1);
    // Checked after the warning has appeared, when the job's result has been dealt with. Earlier,
    // zero would only mean that nothing had arrived yet.
    QCOMPARE(answers.calls, 0);
}

// Supplies the main function for the class. The .moc include after it is needed because a class
// with Q_OBJECT is declared in a source file and not in a header.
KESTROVA_GUI_TEST_MAIN(TestSchemeHandler)
#include "tst_schemehandler.moc"
