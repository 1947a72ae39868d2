#include "platform/NavigationPolicy.h"

#include "app/ApplicationIdentity.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "pages/UrlCreatorImpl.h"
#include "search/SearchSettings.h"
#include "tabs/TabStatus.h"

#include <QRegularExpression>

#include <exception>

namespace {

// The page kind named by the first label of the host, without parsing the rest: most addresses the view
// meets are not the program's, and parsing those would only log.
UrlCreator::QueryType kindOf(const QUrl &url)
{
    if (url.scheme() != UrlCreatorImpl::schemeName)
        return UrlCreator::InvalidQuery;
    return UrlCreatorImpl::queryTypeFromString(url.host().section(QLatin1Char('.'), 0, 0));
}

bool isBookKind(UrlCreator::QueryType kind)
{
    switch (kind) {
    case UrlCreator::OpenBook:
    case UrlCreator::OpenBookSlug:
    case UrlCreator::OpenBookCover:
    case UrlCreator::GetBookCover:
        return true;
    default:
        return false;
    }
}

bool bookInLibrary(const QUrl &url, UrlCreator::QueryType kind, TabStatus *tab)
{
    UrlCreatorImpl address = UrlCreatorImpl::fromUrl(url);
    if (address.queryType != kind || address.language() == KestrovaConstants::InvalidLanguage || !tab)
        return false;
    const std::shared_ptr<KestrovaDB> db = tab->db();
    if (!db)
        return false;
    if (kind == UrlCreator::OpenBookSlug)
        address.processSlugMode(db);
    return isBookInLibrary(db->sqlDatabase(), address.getBookId(), address.language());
}

const QRegularExpression &webSiteBookLink()
{
    // The slug of a section stops at a query or fragment; the book slug need not, since an address without
    // a section may carry either straight after it.
    static const QRegularExpression expression(QRegularExpression::anchoredPattern(
        QStringLiteral("https://(www\\.)?%1/(ru|en|st)/books/[^/]+(/[^/?#]+)?([?#].*)?")
            .arg(QRegularExpression::escape(organizationDomain()))));
    return expression;
}

bool isWebLink(const QUrl &url)
{
    return (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

namespace NavigationPolicy {

QUrl engineAddress(const QUrl &url)
{
    QUrl normal = url.adjusted(QUrl::RemoveFragment);
    if (normal.path().isEmpty() && !normal.host().isEmpty())
        normal.setPath(QStringLiteral("/"));
    return normal;
}

bool shouldAllowBookNavigation(const QUrl &url, TabStatus *tab)
{
    const UrlCreator::QueryType kind = kindOf(url);
    if (!isBookKind(kind))
        return true;
    try {
        return bookInLibrary(url, kind, tab);
    } catch (const std::exception &e) {
        qWarning("Cannot verify native book navigation membership: %s", e.what());
    } catch (...) {
        qWarning("Cannot verify native book navigation membership");
    }
    return false;
}

bool shouldInterceptSortUrl(const QUrl &source, const QUrl &target, const QUrl &viewUrl, bool loading)
{
    if (loading
        || engineAddress(source).toEncoded() != engineAddress(viewUrl).toEncoded()
        || target.hasFragment())
        return false;
    if (kindOf(source) != UrlCreator::FTSearch || kindOf(target) != UrlCreator::FTSearch)
        return false;
    UrlCreatorImpl from = UrlCreatorImpl::fromUrl(source);
    const UrlCreatorImpl to = UrlCreatorImpl::fromUrl(target);
    if (from.queryType != UrlCreator::FTSearch || to.queryType != UrlCreator::FTSearch || from.tabId != to.tabId
        || !from.searchSettings() || !to.searchSettings())
        return false;
    if (from.searchSettings()->compare(to.searchSettings()) != 2)
        return false;
    // Only a link the page itself would write for the new order qualifies; anything else the page added to
    // the address would be lost by re-sorting.
    from.setSearchSort(to.searchSettings()->searchSort);
    return engineAddress(from.toUrl()).toEncoded() == engineAddress(target).toEncoded();
}

bool shouldInterceptBookUrl(const QUrl &url, bool interceptBookLinks)
{
    return interceptBookLinks && webSiteBookLink().match(url.toString()).hasMatch();
}

Decision decideNavigation(const NavigationRequest &request)
{
    if (request.mainFrame && !shouldAllowBookNavigation(request.url, request.tab))
        return {Action::Cancel, Signal::BookAccessDenied, {}};

    // A view that has shown nothing yet has no page the click came from.
    const QUrl source = request.source == QUrl(QStringLiteral("about:blank")) ? QUrl() : request.source;
    if (request.mainFrame && request.linkClicked
        && shouldInterceptSortUrl(source, request.url, request.source, request.loading))
        return {Action::Cancel, Signal::SortUrlRequested, request.url};

    if (shouldInterceptBookUrl(request.url, request.interceptBookLinks))
        return {Action::Cancel, Signal::BookUrlRequested, request.url};

    // A page of the program inside a tab's page would be served as the tab's page: its address, kind and logic
    // would become the tab's while the view still shows the page around it.
    if (request.tabView && !request.mainFrame && request.url.scheme() == UrlCreatorImpl::schemeName)
        return {Action::Cancel, Signal::None, {}};

    // The outside request guard refuses such a page anyway; refused here, the view shows no failure for it.
    if (request.tabView && request.mainFrame && request.linkClicked
        && request.url.scheme() != UrlCreatorImpl::schemeName) {
        if (isWebLink(request.url))
            return {Action::Cancel, Signal::BrowserUrlRequested, request.url};
        return {Action::Cancel, Signal::None, {}};
    }

    return {};
}

Decision decideNewWindow(const QUrl &url, bool interceptBookLinks, bool tabView, bool userInitiated)
{
    if (shouldInterceptBookUrl(url, interceptBookLinks))
        return {Action::Cancel, Signal::BookUrlRequested, url};
    // A tab's page opens nothing the reader did not ask for: a script alone opens no tab and no browser.
    if (tabView && !userInitiated)
        return {Action::Cancel, Signal::None, {}};
    if (tabView && url.scheme() != UrlCreatorImpl::schemeName) {
        if (isWebLink(url))
            return {Action::Cancel, Signal::BrowserUrlRequested, url};
        return {Action::Cancel, Signal::None, {}};
    }
    return {Action::Cancel, Signal::NewWindowRequested, url};
}

} // namespace NavigationPolicy
