#pragma once

#include <QUrl>

class TabStatus;

// What the page view may load, decided without the view: every navigation request and new-window request of
// the engine passes through here, and the view only carries out the answer. Three things are protected: a book
// page of the program's scheme is shown only while the book is in the library; a click that only re-sorts the
// current full-text search page goes to the main window, which loads it under a scene cover; and, where the
// view asks for it, links to book pages of the web site open the book in the program instead.
namespace NavigationPolicy {

// False for a page of a book, book cover or book image that is not in the tab's library, or whose presence
// cannot be checked (no tab, no library, an address that does not parse or names an unknown slug). Any other
// address is allowed, with or without a tab.
bool shouldAllowBookNavigation(const QUrl &url, TabStatus *tab);

// A program address as the engine writes it when it asks for the page: without its fragment, and with "/" for
// the empty path that the pages' own links leave out.
QUrl engineAddress(const QUrl &url);

// True when the click leads from the full-text search page the view shows to the same search, of the same
// tab, in another sort order only. The addresses are compared as the engine writes them: a program address
// without a path and the same address with "/" are one address.
bool shouldInterceptSortUrl(const QUrl &source, const QUrl &target, const QUrl &viewUrl, bool loading);

// True, when switched on, for a link to a book page (and optionally one of its sections) of the web site.
bool shouldInterceptBookUrl(const QUrl &url, bool interceptBookLinks);

enum class Action { Allow, Cancel };

// What the view reports after cancelling; the address goes with the last four. A browser request
// is carried out by the view itself: the address goes to the system browser.
// A browser request of a navigation is carried out by the view's host only when the reader's own input asked
// for it.
enum class Signal { None, BookAccessDenied, SortUrlRequested, BookUrlRequested, NewWindowRequested, BrowserUrlRequested };

struct Decision
{
    Action action = Action::Allow;
    Signal signal = Signal::None;
    QUrl url;
};

// One navigation request as the engine asks it.
struct NavigationRequest
{
    QUrl url;
    bool mainFrame = true;
    bool linkClicked = false;
    // The address the view shows when the request arrives; "about:blank" counts as none.
    QUrl source;
    // Whether a load was running before this request, as the view last heard it from its loading reports:
    // by the time the engine asks, its own loading state already counts the load it is asking about.
    bool loading = false;
    bool interceptBookLinks = false;
    // The view shows a tab's pages: no page of another scheme than the program's opens in it.
    bool tabView = false;
    TabStatus *tab = nullptr;
};

Decision decideNavigation(const NavigationRequest &request);

// A link or script opening a new window: never opened by the view, always reported (a web-site book link as
// a book request when those are intercepted). In a tab's view only what the reader asked for is reported: the
// program's own pages, and a web link, which goes to the system browser; anything else is dropped.
Decision decideNewWindow(const QUrl &url, bool interceptBookLinks, bool tabView = false, bool userInitiated = false);

} // namespace NavigationPolicy
