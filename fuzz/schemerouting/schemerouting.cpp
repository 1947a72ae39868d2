#include "common/FuzzSupport.h"

#include <ThreadLibrary.h>

#include <pages/UrlCreatorImpl.h>
#include <platform/ContentSchemeBridge.h>
#include <platform/NavigationPolicy.h>
#include <tabs/KestrovaSchemeHandler.h>
#include <tabs/TabStatus.h>

#include <QList>
#include <QObject>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void finding(const char *what, const QUrl &url)
{
    fprintf(stderr, "%s: %s\n", what, url.toEncoded().constData());
    std::abort();
}

constexpr int g_views = 3;

// The page views of three tabs sharing the profile's scheme, each with a handler of its own, and the default
// handler; the library open behind the tabs, so that book addresses are looked up in it.
struct Views
{
    Views()
    {
        bridge.setHandler(&fallback);
        for (int i = 0; i < g_views; ++i)
            handlers[std::size_t(i)] = std::make_unique<KestrovaSchemeHandler>(&tab, nullptr);
    }

    ThreadLibrary library;
    TabStatus tab;
    KestrovaSchemeHandler fallback{nullptr, nullptr};
    std::array<QObject, g_views> views;
    std::array<std::unique_ptr<KestrovaSchemeHandler>, g_views> handlers;
    ContentSchemeBridge bridge;
};

// What the engine asks of the view's policy for the address, under the flags of the byte: never a crash, a
// program page inside a tab's page never loads there, a new window never opens in the view, and the address
// the engine writes is written the same way again.
void decide(const QUrl &url, unsigned flags, TabStatus *tab)
{
    const QUrl written = NavigationPolicy::engineAddress(url);
    if (NavigationPolicy::engineAddress(written) != written)
        finding("The engine's address changed when written again", url);

    NavigationPolicy::NavigationRequest request;
    request.url = url;
    request.mainFrame = flags & 1;
    request.linkClicked = flags & 2;
    request.loading = flags & 4;
    request.interceptBookLinks = flags & 8;
    request.tabView = flags & 16;
    request.tab = flags & 32 ? tab : nullptr;
    request.source = url.adjusted(QUrl::RemoveQuery);
    const NavigationPolicy::Decision decision = NavigationPolicy::decideNavigation(request);
    if (request.tabView && !request.mainFrame && url.scheme() == UrlCreatorImpl::schemeName
        && decision.action == NavigationPolicy::Action::Allow)
        finding("A program page loads inside a tab's page", url);
    NavigationPolicy::shouldInterceptSortUrl(request.source, url, request.source, request.loading);

    if (NavigationPolicy::decideNewWindow(url, flags & 8, flags & 16, flags & 64).action
        != NavigationPolicy::Action::Cancel)
        finding("A new window opens in the view", url);
}

} // namespace

// What the views announce and what the engine then asks for, one step a line: a letter, a view's digit and an
// address. "e" and "m" announce a page of a frame or of the main frame, "r" is a request of the engine,
// "f" a view that goes, "n" a view bound to no tab; any other letter asks the view's navigation policy about
// the address under the flags the letter's bits give. A request goes to the handler of the view that
// announced the page first, and uses the announcement up; else to the default handler.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run, as the program keeps its views.
    static Views &views = *new Views;
    // What each view announced and not yet asked for, in order, as the engine writes the addresses.
    std::vector<std::pair<int, QUrl>> announced;
    std::array<bool, g_views> bound{};
    for (int i = 0; i < g_views; ++i) {
        views.bridge.setViewHandler(&views.views[std::size_t(i)], views.handlers[std::size_t(i)].get());
        bound[std::size_t(i)] = true;
    }
    Fuzz::run([&] {
        for (const QByteArray &line : Fuzz::bytes(data, size).split('\n')) {
            if (line.size() < 2)
                continue;
            const char step = line.at(0);
            const int i = (unsigned char)line.at(1) % g_views;
            const QObject *view = &views.views[std::size_t(i)];
            const QUrl url(QString::fromUtf8(line.mid(2)));
            const QUrl key = NavigationPolicy::engineAddress(url);
            switch (step) {
            case 'e':
            case 'm':
                views.bridge.expectPage(view, url, step == 'm');
                if (step == 'm')
                    std::erase_if(announced, [i](const auto &page) { return page.first == i; });
                announced.emplace_back(i, key);
                if (!views.bridge.expects(view, url))
                    finding("An announced page is not expected", url);
                break;
            case 'r': {
                bool wasAnnounced = false;
                KestrovaSchemeHandler *handler = views.bridge.route(url, &wasAnnounced);
                const auto first = std::find_if(announced.begin(), announced.end(),
                                                [&](const auto &page) { return page.second == key; });
                if (wasAnnounced != (first != announced.end()))
                    finding("A request was routed as announced when it was not, or the other way", url);
                KestrovaSchemeHandler *expected = &views.fallback;
                if (first != announced.end()) {
                    const int owner = first->first;
                    expected = bound[std::size_t(owner)] ? views.handlers[std::size_t(owner)].get() : nullptr;
                    announced.erase(first);
                }
                if (handler != expected)
                    finding("A request went to another view's handler", url);
                break;
            }
            case 'f':
                views.bridge.forgetView(view);
                std::erase_if(announced, [i](const auto &page) { return page.first == i; });
                views.bridge.setViewHandler(view, views.handlers[std::size_t(i)].get());
                bound[std::size_t(i)] = true;
                break;
            case 'n':
                views.bridge.setViewHandler(view, nullptr);
                bound[std::size_t(i)] = false;
                break;
            default:
                decide(url, (unsigned char)step, &views.tab);
                break;
            }
        }
    });
    for (int i = 0; i < g_views; ++i)
        views.bridge.forgetView(&views.views[std::size_t(i)]);
    return 0;
}
