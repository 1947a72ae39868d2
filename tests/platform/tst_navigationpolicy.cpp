#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationIdentity.h"
#include "app/ApplicationServices.h"
#include "pages/UrlCreatorImpl.h"
#include "platform/NavigationPolicy.h"
#include "search/FTSearchSettings.h"
#include "search/WBWSearchSettings.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <memory>

using KC = KestrovaConstants;
using NavigationPolicy::Action;
using NavigationPolicy::Signal;

Q_DECLARE_METATYPE(NavigationPolicy::Action)
Q_DECLARE_METATYPE(NavigationPolicy::Signal)

namespace {

const QString c_membershipWarning = QStringLiteral("Cannot verify native book navigation membership");

// A full-text search page address as the search page writes it.
QUrl searchUrl(const QString &query, KC::SearchSort sort, int tabId, KC::Language language = KC::English)
{
    auto request = std::make_shared<FTSearchSettings>(language, ContentType(false, true, false), query);
    request->categories = {1, 3};
    request->searchSort = sort;
    UrlCreatorImpl address;
    address.setSearch(request);
    address.tabId = tabId;
    return address.toUrl();
}

QUrl withFragment(QUrl url, const QString &fragment)
{
    url.setFragment(fragment);
    return url;
}

QUrl webSite(const QString &rest, const QString &prefix = QStringLiteral("https://"))
{
    return QUrl(prefix + organizationDomain() + rest);
}

} // namespace

class TestNavigationPolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bookNavigation_data();
    void bookNavigation();
    void bookNavigationWithoutLibraryIsRefused();
    void sortLinks_data();
    void sortLinks();
    void webSiteBookLinks_data();
    void webSiteBookLinks();
    void navigationDecision_data();
    void navigationDecision();
    void newWindow_data();
    void newWindow();
    void linksOutOfATabView_data();
    void linksOutOfATabView();
    void newWindowOfATabView_data();
    void newWindowOfATabView();

private:
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<TabStatusMngr> m_tabs;
    std::unique_ptr<TabStatus> m_tab;
};

void TestNavigationPolicy::initTestCase()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_tabs = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabs.get());
    m_tab = std::make_unique<TabStatus>();
}

void TestNavigationPolicy::cleanupTestCase()
{
    m_tab.reset();
    ApplicationServices::setTabStatusMngr(nullptr);
}

void TestNavigationPolicy::bookNavigation_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("withTab");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("warned");

    const auto row = [](const char *name, const QString &url, bool withTab, bool allowed, bool warned = false) {
        QTest::newRow(name) << QUrl(url) << withTab << allowed << warned;
    };
    row("search page without a tab", QStringLiteral("kestrova://ftsearch.en?query=a"), false, true);
    row("new tab page without a tab", QStringLiteral("kestrova://newtab.en"), false, true);
    row("author page without a tab", QStringLiteral("kestrova://openauthor.en/Author-10"), false, true);
    row("web page without a tab", QStringLiteral("https://example.org/books/1"), false, true);
    row("blank page", QStringLiteral("about:blank"), false, true);
    row("unknown page kind", QStringLiteral("kestrova://nosuchpage.en/Book-999"), false, true);

    row("present book", QStringLiteral("kestrova://openbook.en/Category-2/Book-100/Section-1?catalogTab=Categories"),
        true, true);
    row("present book in Sanskrit", QStringLiteral("kestrova://openbook.st/Book-102"), true, true);
    row("book missing from the library", QStringLiteral("kestrova://openbook.en/Book-999"), true, false);
    row("book without that language", QStringLiteral("kestrova://openbook.ru/Book-103"), true, false);
    row("book address without a book", QStringLiteral("kestrova://openbook.en/Category-2"), true, false);
    row("present book without a tab", QStringLiteral("kestrova://openbook.en/Book-100"), false, false);
    row("unknown language label", QStringLiteral("kestrova://openbook.xx/Book-100"), true, false);
    row("cover of a present book", QStringLiteral("kestrova://openbookcover.st/Category-1/Book-102"), true, true);
    row("cover of a missing edition", QStringLiteral("kestrova://openbookcover.en/Book-102"), true, false);
    row("cover image of a present book", QStringLiteral("kestrova://getbookcover.en/Book-100"), true, true);
    row("cover image of a missing book", QStringLiteral("kestrova://getbookcover.en/Book-999"), true, false);

    row("slug of a present book", QStringLiteral("kestrova://openbookslug.en/Book-sb"), true, true);
    row("slug of a book in another language only", QStringLiteral("kestrova://openbookslug.en/Book-gita-mula"),
        true, false, true);
    row("slug found in another language", QStringLiteral(
        "kestrova://openbookslug.en/Book-gita-mula?findInAnotherLanguageIfNotExists=1"), true, true);
    row("unknown slug", QStringLiteral("kestrova://openbookslug.en/Book-no-such-book"), true, false, true);
}

void TestNavigationPolicy::bookNavigation()
{
    QFETCH(QUrl, url);
    QFETCH(bool, withTab);
    QFETCH(bool, allowed);
    QFETCH(bool, warned);

    kestrova::test::MessageLog log;
    QCOMPARE(NavigationPolicy::shouldAllowBookNavigation(url, withTab ? m_tab.get() : nullptr), allowed);
    QCOMPARE(log.count(QtWarningMsg, c_membershipWarning) > 0, warned);
}

void TestNavigationPolicy::bookNavigationWithoutLibraryIsRefused()
{
    const QUrl book(QStringLiteral("kestrova://openbook.en/Book-100"));
    DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
    ApplicationServices::setDBThreadMngr(nullptr);
    kestrova::test::MessageLog log;
    const bool allowed = NavigationPolicy::shouldAllowBookNavigation(book, m_tab.get());
    const bool otherPage =
        NavigationPolicy::shouldAllowBookNavigation(QUrl(QStringLiteral("kestrova://newtab.en")), m_tab.get());
    ApplicationServices::setDBThreadMngr(manager);
    QVERIFY(!allowed);
    QVERIFY(otherPage);
    QCOMPARE(log.count(QtWarningMsg, c_membershipWarning), 1);
    QVERIFY(NavigationPolicy::shouldAllowBookNavigation(book, m_tab.get()));
}

void TestNavigationPolicy::sortLinks_data()
{
    QTest::addColumn<QUrl>("source");
    QTest::addColumn<QUrl>("target");
    QTest::addColumn<QUrl>("viewUrl");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("intercepted");

    const QString query = QStringLiteral("dharma & karma");
    const QUrl page = searchUrl(query, KC::ByRelevance, 3);
    const QUrl byMatch = searchUrl(query, KC::ByMatch, 3);

    QTest::newRow("another sort order") << page << byMatch << page << false << true;
    QTest::newRow("from a position on the page") << withFragment(page, QStringLiteral("r12")) << byMatch
                                                 << withFragment(page, QStringLiteral("r12")) << false << true;
    QTest::newRow("another sort order in Russian")
        << searchUrl(query, KC::ByCatalog, 0, KC::Russian) << searchUrl(query, KC::ByMatch, 0, KC::Russian)
        << searchUrl(query, KC::ByCatalog, 0, KC::Russian) << false << true;

    // As the engine hands them over on a real click: with "/" for the empty path the page's links leave out,
    // and every letter outside ASCII encoded.
    const auto engineWritten = [](QUrl url) {
        url.setPath(QStringLiteral("/"));
        return QUrl::fromEncoded(url.toEncoded());
    };
    QTest::newRow("addresses as the engine writes them")
        << engineWritten(page) << engineWritten(byMatch) << engineWritten(page) << false << true;
    const QString russian = QStringLiteral("Крипа Муни");
    QTest::newRow("Russian query as the engine writes it")
        << searchUrl(russian, KC::ByRelevance, 1, KC::Russian)
        << engineWritten(searchUrl(russian, KC::ByCatalog, 1, KC::Russian))
        << engineWritten(searchUrl(russian, KC::ByRelevance, 1, KC::Russian)) << false << true;

    QTest::newRow("target with a fragment") << page << withFragment(byMatch, QStringLiteral("r1")) << page << false
                                            << false;
    QTest::newRow("while loading") << page << byMatch << page << true << false;
    QTest::newRow("same sort order") << page << page << page << false << false;
    QTest::newRow("another query") << page << searchUrl(QStringLiteral("karma"), KC::ByMatch, 3) << page << false
                                   << false;
    QTest::newRow("another language") << page << searchUrl(query, KC::ByMatch, 3, KC::Russian) << page << false
                                      << false;
    QTest::newRow("another tab id") << page << searchUrl(query, KC::ByMatch, 4) << page << false << false;
    QTest::newRow("view shows another page")
        << page << byMatch << searchUrl(QStringLiteral("karma"), KC::ByRelevance, 3) << false << false;
    QTest::newRow("no source") << QUrl() << byMatch << QUrl() << false << false;

    QUrl extra = byMatch;
    extra.setQuery(extra.query() + QStringLiteral("&searchId=5"));
    QTest::newRow("target with more in its address") << page << extra << page << false << false;

    auto wbw = std::make_shared<WBWSearchSettings>(KC::English);
    wbw->origin = QStringLiteral("dharma");
    UrlCreatorImpl wordByWord;
    wordByWord.setSearch(wbw);
    wordByWord.tabId = 3;
    const QUrl wbwPage = wordByWord.toUrl();
    wordByWord.setSearchSort(KC::ByMatch);
    QTest::newRow("word-by-word search") << wbwPage << wordByWord.toUrl() << wbwPage << false << false;
    QTest::newRow("to a book page") << page << QUrl(QStringLiteral("kestrova://openbook.en/Book-100")) << page
                                    << false << false;
}

void TestNavigationPolicy::sortLinks()
{
    QFETCH(QUrl, source);
    QFETCH(QUrl, target);
    QFETCH(QUrl, viewUrl);
    QFETCH(bool, loading);
    QFETCH(bool, intercepted);

    QCOMPARE(NavigationPolicy::shouldInterceptSortUrl(source, target, viewUrl, loading), intercepted);
}

void TestNavigationPolicy::webSiteBookLinks_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("intercepted");

    QTest::newRow("book") << webSite(QStringLiteral("/en/books/sb")) << true;
    QTest::newRow("book with www") << webSite(QStringLiteral("/ru/books/sb"), QStringLiteral("https://www.")) << true;
    QTest::newRow("section") << webSite(QStringLiteral("/st/books/sb/1-2")) << true;
    QTest::newRow("section with www") << webSite(QStringLiteral("/en/books/sb/1-2"), QStringLiteral("https://www."))
                                      << true;
    QTest::newRow("book with query") << webSite(QStringLiteral("/en/books/sb?lang=ru")) << true;
    QTest::newRow("book with fragment") << webSite(QStringLiteral("/en/books/sb#top")) << true;
    QTest::newRow("section with query") << webSite(QStringLiteral("/en/books/sb/1-2?a=b/c")) << true;
    QTest::newRow("section with fragment") << webSite(QStringLiteral("/en/books/sb/1-2#v3")) << true;
    QTest::newRow("slug with escapes") << webSite(QStringLiteral("/en/books/gopala%27s-gita")) << true;

    QTest::newRow("slash after the book slug") << webSite(QStringLiteral("/en/books/sb/")) << false;
    QTest::newRow("further path level") << webSite(QStringLiteral("/en/books/sb/1-2/3")) << false;
    QTest::newRow("slash after the section slug") << webSite(QStringLiteral("/en/books/sb/1-2/")) << false;
    QTest::newRow("empty section slug") << webSite(QStringLiteral("/en/books/sb//1")) << false;
    QTest::newRow("no book slug") << webSite(QStringLiteral("/en/books/")) << false;
    QTest::newRow("not the books path") << webSite(QStringLiteral("/en/book/sb")) << false;
    QTest::newRow("unknown language") << webSite(QStringLiteral("/de/books/sb")) << false;
    QTest::newRow("language in capitals") << webSite(QStringLiteral("/EN/books/sb")) << false;
    QTest::newRow("plain http") << webSite(QStringLiteral("/en/books/sb"), QStringLiteral("http://")) << false;
    QTest::newRow("other subdomain") << webSite(QStringLiteral("/en/books/sb"), QStringLiteral("https://m.")) << false;
    QTest::newRow("with a port") << QUrl(QStringLiteral("https://%1:8443/en/books/sb").arg(organizationDomain()))
                                 << false;
    QTest::newRow("dot taken literally")
        << QUrl(QStringLiteral("https://%1/en/books/sb").arg(organizationDomain().replace(QLatin1Char('.'),
                                                                                          QLatin1Char('x'))))
        << false;
    QTest::newRow("only inside another address")
        << QUrl(QStringLiteral("https://example.org/?to=https://%1/en/books/sb").arg(organizationDomain())) << false;
    QTest::newRow("program page") << QUrl(QStringLiteral("kestrova://openbook.en/Book-100")) << false;
}

void TestNavigationPolicy::webSiteBookLinks()
{
    QFETCH(QUrl, url);
    QFETCH(bool, intercepted);

    QCOMPARE(NavigationPolicy::shouldInterceptBookUrl(url, true), intercepted);
    QVERIFY(!NavigationPolicy::shouldInterceptBookUrl(url, false));
}

void TestNavigationPolicy::navigationDecision_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("linkClicked");
    QTest::addColumn<QUrl>("source");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("interceptBookLinks");
    QTest::addColumn<bool>("withTab");
    QTest::addColumn<Action>("action");
    QTest::addColumn<Signal>("signal");

    const QUrl missing(QStringLiteral("kestrova://openbook.en/Book-999"));
    const QUrl present(QStringLiteral("kestrova://openbook.en/Book-100"));
    const QUrl page = searchUrl(QStringLiteral("yoga"), KC::ByRelevance, 2);
    const QUrl byMatch = searchUrl(QStringLiteral("yoga"), KC::ByMatch, 2);
    const QUrl blank(QStringLiteral("about:blank"));
    const QUrl webBook = webSite(QStringLiteral("/en/books/sb/1"));

    QTest::newRow("missing book in the main frame")
        << missing << true << true << page << false << false << true << Action::Cancel << Signal::BookAccessDenied;
    QTest::newRow("missing book in a subframe")
        << missing << false << true << page << false << false << true << Action::Allow << Signal::None;
    QTest::newRow("book without a tab") << present << true << false << blank << false << false << false
                                        << Action::Cancel << Signal::BookAccessDenied;
    QTest::newRow("present book") << present << true << true << page << false << false << true << Action::Allow
                                  << Signal::None;
    QTest::newRow("first page into a blank view") << page << true << false << blank << false << false << false
                                                  << Action::Allow << Signal::None;

    QTest::newRow("sort link") << byMatch << true << true << page << false << false << true << Action::Cancel
                               << Signal::SortUrlRequested;
    QTest::newRow("sort address typed") << byMatch << true << false << page << false << false << true
                                        << Action::Allow << Signal::None;
    QTest::newRow("sort link in a subframe") << byMatch << false << true << page << false << false << true
                                             << Action::Allow << Signal::None;
    QTest::newRow("sort link while loading") << byMatch << true << true << page << true << false << true
                                             << Action::Allow << Signal::None;
    QTest::newRow("sort link with a fragment") << withFragment(byMatch, QStringLiteral("r2")) << true << true << page
                                               << false << false << true << Action::Allow << Signal::None;

    QTest::newRow("web-site book link") << webBook << true << true << page << false << true << true << Action::Cancel
                                        << Signal::BookUrlRequested;
    QTest::newRow("web-site book link in a subframe") << webBook << false << false << page << false << true << false
                                                      << Action::Cancel << Signal::BookUrlRequested;
    QTest::newRow("web-site book link not intercepted") << webBook << true << true << page << false << false << true
                                                        << Action::Allow << Signal::None;
    QTest::newRow("refused book before its link") << missing << true << true << page << false << true << true
                                                  << Action::Cancel << Signal::BookAccessDenied;
    QTest::newRow("web page") << QUrl(QStringLiteral("https://example.org/")) << true << true << page << false
                              << true << true << Action::Allow << Signal::None;
}

void TestNavigationPolicy::navigationDecision()
{
    QFETCH(QUrl, url);
    QFETCH(bool, mainFrame);
    QFETCH(bool, linkClicked);
    QFETCH(QUrl, source);
    QFETCH(bool, loading);
    QFETCH(bool, interceptBookLinks);
    QFETCH(bool, withTab);
    QFETCH(Action, action);
    QFETCH(Signal, signal);

    NavigationPolicy::NavigationRequest request;
    request.url = url;
    request.mainFrame = mainFrame;
    request.linkClicked = linkClicked;
    request.source = source;
    request.loading = loading;
    request.interceptBookLinks = interceptBookLinks;
    request.tab = withTab ? m_tab.get() : nullptr;
    const NavigationPolicy::Decision decision = NavigationPolicy::decideNavigation(request);
    QCOMPARE(decision.action, action);
    QCOMPARE(decision.signal, signal);
    const bool carriesUrl = signal == Signal::SortUrlRequested || signal == Signal::BookUrlRequested;
    QCOMPARE(decision.url, carriesUrl ? url : QUrl());
}

void TestNavigationPolicy::newWindow_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("interceptBookLinks");
    QTest::addColumn<Signal>("signal");

    const QUrl webBook = webSite(QStringLiteral("/en/books/sb"));
    QTest::newRow("web page") << QUrl(QStringLiteral("https://example.org/a")) << true << Signal::NewWindowRequested;
    QTest::newRow("program page") << QUrl(QStringLiteral("kestrova://openbook.en/Book-999")) << false
                                  << Signal::NewWindowRequested;
    QTest::newRow("web-site book link not intercepted") << webBook << false << Signal::NewWindowRequested;
    QTest::newRow("web-site book link intercepted") << webBook << true << Signal::BookUrlRequested;
}

void TestNavigationPolicy::newWindow()
{
    QFETCH(QUrl, url);
    QFETCH(bool, interceptBookLinks);
    QFETCH(Signal, signal);

    const NavigationPolicy::Decision decision = NavigationPolicy::decideNewWindow(url, interceptBookLinks);
    QCOMPARE(decision.action, Action::Cancel);
    QCOMPARE(decision.signal, signal);
    QCOMPARE(decision.url, url);
}

void TestNavigationPolicy::linksOutOfATabView_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("linkClicked");
    QTest::addColumn<Action>("action");
    QTest::addColumn<Signal>("signal");

    const QUrl web(QStringLiteral("https://example.org/a?b=1"));
    QTest::newRow("https link") << web << true << true << Action::Cancel << Signal::BrowserUrlRequested;
    QTest::newRow("http link") << QUrl(QStringLiteral("http://example.org/")) << true << true << Action::Cancel
                               << Signal::BrowserUrlRequested;
    QTest::newRow("mail link") << QUrl(QStringLiteral("mailto:reader@example.org")) << true << true
                               << Action::Cancel << Signal::None;
    QTest::newRow("file link") << QUrl(QStringLiteral("file:///etc/hostname")) << true << true << Action::Cancel
                               << Signal::None;
    QTest::newRow("web link without a host") << QUrl(QStringLiteral("https:")) << true << true << Action::Cancel
                                             << Signal::None;
    // Left to the request guard, which refuses it.
    QTest::newRow("web page without a click") << web << true << false << Action::Allow << Signal::None;
    QTest::newRow("web page in a subframe") << web << false << true << Action::Allow << Signal::None;
    QTest::newRow("program page") << QUrl(QStringLiteral("kestrova://openbook.en/Book-100")) << true << true
                                  << Action::Allow << Signal::None;
    // It would be served as the tab's own page.
    QTest::newRow("program page in a subframe") << QUrl(QStringLiteral("kestrova://openbook.en/Book-100")) << false
                                                << false << Action::Cancel << Signal::None;
}

void TestNavigationPolicy::linksOutOfATabView()
{
    QFETCH(QUrl, url);
    QFETCH(bool, mainFrame);
    QFETCH(bool, linkClicked);
    QFETCH(Action, action);
    QFETCH(Signal, signal);

    NavigationPolicy::NavigationRequest request;
    request.url = url;
    request.mainFrame = mainFrame;
    request.linkClicked = linkClicked;
    request.source = QUrl(QStringLiteral("kestrova://openbook.en/Book-100"));
    request.tabView = true;
    request.tab = m_tab.get();
    const NavigationPolicy::Decision decision = NavigationPolicy::decideNavigation(request);
    QCOMPARE(decision.action, action);
    QCOMPARE(decision.signal, signal);
    QCOMPARE(decision.url, signal == Signal::BrowserUrlRequested ? url : QUrl());
}

void TestNavigationPolicy::newWindowOfATabView_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<Signal>("signal");

    const QUrl web(QStringLiteral("https://example.org/a"));
    QTest::newRow("program page") << QUrl(QStringLiteral("kestrova://openbook.en/Book-100")) << true
                                  << Signal::NewWindowRequested;
    QTest::newRow("program page opened by a script") << QUrl(QStringLiteral("kestrova://openbook.en/Book-100"))
                                                     << false << Signal::None;
    QTest::newRow("web page asked for by the reader") << web << true << Signal::BrowserUrlRequested;
    QTest::newRow("web page opened by a script") << web << false << Signal::None;
    QTest::newRow("mail address") << QUrl(QStringLiteral("mailto:reader@example.org")) << true << Signal::None;
}

void TestNavigationPolicy::newWindowOfATabView()
{
    QFETCH(QUrl, url);
    QFETCH(bool, userInitiated);
    QFETCH(Signal, signal);

    const NavigationPolicy::Decision decision = NavigationPolicy::decideNewWindow(url, false, true, userInitiated);
    QCOMPARE(decision.action, Action::Cancel);
    QCOMPARE(decision.signal, signal);
    QCOMPARE(decision.url, signal == Signal::None ? QUrl() : url);
}

KESTROVA_GUI_TEST_MAIN(TestNavigationPolicy)
#include "tst_navigationpolicy.moc"
