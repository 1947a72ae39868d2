#include "platform/KestrovaWebViewHost.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "platform/ContentSchemeBridge.h"
#include "platform/DownloadTarget.h"
#include "platform/DrawingItemVisibility.h"
#include "platform/EngineFlags.h"
#include "platform/NavigationPolicy.h"
#include "platform/PageScriptBridge.h"
#include "platform/PageView.h"
#include "platform/ReaderActivation.h"
#include "tabs/KestrovaSchemeHandler.h"
#include "tabs/TabStatus.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QQuickItem>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

// The pages of a view are the program's own, and the book HTML inside them comes from the service as it is:
// nothing in them is let out to the network or onto the disk, whatever it links to. The one exception is the
// origin a tab-less view is given, and only requests of exactly that origin.
class OutsideRequestBlocker : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void setAllowedOrigin(const QUrl &origin) { m_origin = origin; }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        const bool network = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        // A socket reaches any host just as a fetch does, and no page of the program needs one.
        const bool socket = scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
        if (!network && !socket && scheme != QLatin1String("file"))
            return;
        if (network && !m_origin.isEmpty() && scheme == m_origin.scheme()
            && url.host().compare(m_origin.host(), Qt::CaseInsensitive) == 0
            && url.port(defaultPort(scheme)) == m_origin.port(defaultPort(scheme)))
            return;
        qDebug() << "KestrovaWebView: refused request" << url << "from" << info.firstPartyUrl();
        info.block(true);
    }

private:
    static int defaultPort(const QString &scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

    QUrl m_origin;
};

namespace {

QString userScriptPath(const QString &source)
{
    const QUrl url(source);
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return source;
}

QString userScriptText(const QVariantMap &entry)
{
    const QString code = entry.value(QStringLiteral("sourceCode")).toString();
    if (!code.isEmpty())
        return code;
    const QString source = entry.value(QStringLiteral("sourceUrl")).toString();
    if (source.isEmpty())
        return {};
    QFile file(userScriptPath(source));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "KestrovaWebView: cannot read user script" << source;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Shared by every view of the process; all of them live on the GUI thread.
QPointer<QObject> g_contextMenu;

KestrovaWebViewHost::Clock &restoreClock()
{
    static KestrovaWebViewHost::Clock clock;
    return clock;
}

qint64 restoreClockNow()
{
    if (restoreClock())
        return restoreClock()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A page shown again whose process ends within this time of its load is taken for what ends it.
constexpr qint64 g_suspectAfterRestoreMs = 10 * 60 * 1000;
// A page is shown again at most this often in a row without loading in between: its load may be what ends it.
constexpr int g_restoresInARow = 3;

} // namespace

namespace {

// A profile kept in memory only, with the program's scheme and the request guard: nothing a page holds
// outlives the profile, and nothing of the book HTML reaches the disk.
QQuickWebEngineProfile *makeProfile(QObject *parent, ContentSchemeBridge **bridge, OutsideRequestBlocker **blocker)
{
    QQuickWebEngineProfile *profile = nullptr;
    // The first profile starts the engine, which reads its flags then.
    EngineFlags::startEngine([&] { profile = new QQuickWebEngineProfile(parent); });
    profile->setOffTheRecord(true);
    *bridge = new ContentSchemeBridge(profile);
    profile->installUrlSchemeHandler(KestrovaSchemeHandler::schemeName().toLatin1(), *bridge);
    *blocker = new OutsideRequestBlocker(profile);
    profile->setUrlRequestInterceptor(*blocker);
    return profile;
}

// The scripts of the entries {sourceCode | sourceUrl, injectionPoint}, in list order; an entry left without text
// is skipped.
QList<QWebEngineScript> scriptsOf(const QVariantList &entries, const QString &namePrefix)
{
    QList<QWebEngineScript> scripts;
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const QString text = userScriptText(entry);
        if (text.isEmpty())
            continue;
        QWebEngineScript script;
        script.setName(namePrefix + QString::number(scripts.size()));
        script.setSourceCode(text);
        script.setInjectionPoint(entry.value(QStringLiteral("injectionPoint")).toString() == QLatin1String("start")
                                     ? QWebEngineScript::DocumentCreation
                                     : QWebEngineScript::DocumentReady);
        // The page scripts call these by name, so they share the page's own world.
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        scripts.append(script);
    }
    return scripts;
}

void replaceScripts(QObject *collection, const QList<QWebEngineScript> &scripts)
{
    // The collection's class is not public; its invokables are.
    QMetaObject::invokeMethod(collection, "clear");
    if (!scripts.isEmpty())
        QMetaObject::invokeMethod(collection, "insert", Q_ARG(QList<QWebEngineScript>, scripts));
}

// A profile shared by the views that install the same scripts (all the tabs' views, with the page library),
// made for the first of them and given up with the last one: the views share its page processes, and the
// engine's caches and the pages' storage, which go with it when the last view is closed (at sign-out at the
// latest). Its guard allows no origin. The scripts are the profile's own rather than each view's: the engine
// hands a profile's scripts to every page process it starts, while a view's own may miss a page that a link
// opens in a process the view's pages already share with others.
struct TabProfile
{
    QPointer<QQuickWebEngineProfile> profile;
    ContentSchemeBridge *bridge = nullptr;
    OutsideRequestBlocker *blocker = nullptr;
    QVariantList scripts;
    int views = 0;
};

void setTabProfileScripts(TabProfile &kept, const QVariantList &scripts);

std::vector<TabProfile> &tabProfiles()
{
    static std::vector<TabProfile> shared;
    return shared;
}

TabProfile &acquireTabProfile(const QVariantList &scripts)
{
    std::vector<TabProfile> &shared = tabProfiles();
    auto found = std::find_if(shared.begin(), shared.end(),
                              [&](const TabProfile &kept) { return kept.profile && kept.scripts == scripts; });
    if (found == shared.end()) {
        TabProfile made;
        made.profile = makeProfile(nullptr, &made.bridge, &made.blocker);
        // What a page needs without a tab: the page resources and the pictures.
        made.bridge->setHandler(new KestrovaSchemeHandler(nullptr, made.bridge));
        setTabProfileScripts(made, scripts);
        shared.push_back(made);
        found = std::prev(shared.end());
    }
    ++found->views;
    return *found;
}

TabProfile *tabProfileOf(const QQuickWebEngineProfile *profile)
{
    for (TabProfile &kept : tabProfiles()) {
        if (kept.profile == profile)
            return &kept;
    }
    return nullptr;
}

const QVariantList &tabProfileScripts(const QQuickWebEngineProfile *profile)
{
    static const QVariantList none;
    const TabProfile *kept = tabProfileOf(profile);
    return kept ? kept->scripts : none;
}

void setTabProfileScripts(TabProfile &kept, const QVariantList &scripts)
{
    kept.scripts = scripts;
    replaceScripts(kept.profile->property("userScripts").value<QObject *>(),
                   scriptsOf(scripts, QStringLiteral("kestrova-page-script-")));
}

void releaseTabProfile(const QQuickWebEngineProfile *profile)
{
    std::vector<TabProfile> &shared = tabProfiles();
    auto found = std::find_if(shared.begin(), shared.end(),
                              [&](const TabProfile &kept) { return kept.profile == profile; });
    if (found == shared.end() || --found->views > 0)
        return;
    // The views go in the same round of deletions; their pages must be gone before the profile.
    if (found->profile)
        found->profile->deleteLater();
    shared.erase(found);
}

bool startsWith(const QVariantList &entries, const QVariantList &head)
{
    return entries.size() >= head.size() && std::equal(head.begin(), head.end(), entries.begin());
}

} // namespace

KestrovaWebViewHost::KestrovaWebViewHost(QObject *parent)
    : QObject(parent)
    , m_scriptBridge(new PageScriptBridge(this))
    , m_activation(new ReaderActivation(this))
{
    const TabProfile &shared = acquireTabProfile({});
    m_profile = shared.profile;
    m_bridge = shared.bridge;
    m_blocker = shared.blocker;
    m_sharedProfile = true;
    m_bridge->setViewHandler(this, nullptr);
    if (KestrovaEvents *events = ApplicationServices::events())
        connect(events, &KestrovaEvents::booksForIndexingChanged, this, &KestrovaWebViewHost::revalidateBookNavigation);
}

KestrovaWebViewHost::~KestrovaWebViewHost()
{
    if (m_bridge)
        m_bridge->forgetView(this);
    if (m_sharedProfile)
        releaseTabProfile(m_profile);
    else if (m_profile)
        // The engine's view is deleted after this host (it is declared after it) and uses the profile until its
        // page is gone.
        m_profile->deleteLater();
}

void KestrovaWebViewHost::useOwnProfile()
{
    if (!m_sharedProfile)
        return;
    if (m_viewScripts)
        qWarning() << "KestrovaWebView: the view's own scripts stay with the profile it leaves";
    m_bridge->forgetView(this);
    releaseTabProfile(m_profile);
    m_sharedProfile = false;
    m_profile = makeProfile(nullptr, &m_bridge, &m_blocker);
    m_bridge->setViewHandler(this, m_schemeHandler);
    emit profileChanged();
}

void KestrovaWebViewHost::joinTabProfile(const QVariantList &scripts)
{
    if (!m_sharedProfile || tabProfileScripts(m_profile) == scripts)
        return;
    m_bridge->forgetView(this);
    QQuickWebEngineProfile *left = m_profile;
    // Taken before the old one is let go, which may drop it from the list.
    const TabProfile joined = acquireTabProfile(scripts);
    releaseTabProfile(left);
    m_profile = joined.profile;
    m_bridge = joined.bridge;
    m_blocker = joined.blocker;
    m_bridge->setViewHandler(this, m_schemeHandler);
    emit profileChanged();
}

TabStatus *KestrovaWebViewHost::tabStatus() const
{
    return m_tab;
}

KestrovaSchemeHandler *KestrovaWebViewHost::schemeHandler() const
{
    return m_schemeHandler;
}

void KestrovaWebViewHost::setTabStatus(TabStatus *tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    // The old handler may be further up the stack: the address it records in its tab runs QML, which may
    // rebind the view.
    if (m_schemeHandler)
        m_schemeHandler->deleteLater();
    m_schemeHandler = tab ? new KestrovaSchemeHandler(tab, this) : nullptr;
    m_bridge->setViewHandler(this, m_schemeHandler);
    m_scriptBridge->setTabStatus(tab);
    applyAllowedOrigin();
    emit tabStatusChanged();
}

void KestrovaWebViewHost::setAllowedOrigin(const QUrl &origin)
{
    QUrl kept;
    const QString scheme = origin.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !origin.host().isEmpty()) {
        kept.setScheme(scheme);
        kept.setHost(origin.host());
        kept.setPort(origin.port());
    } else if (!origin.isEmpty()) {
        qWarning() << "KestrovaWebView: no origin allowed for" << origin;
    }
    if (kept == m_allowedOrigin)
        return;
    // The tabs' profile allows no origin: a view that may reach one has a profile of its own.
    if (!kept.isEmpty())
        useOwnProfile();
    m_allowedOrigin = kept;
    applyAllowedOrigin();
    emit allowedOriginChanged();
}

void KestrovaWebViewHost::applyAllowedOrigin()
{
    // A tab's pages are the program's own: the origin of a chat never applies to them.
    if (!m_sharedProfile)
        m_blocker->setAllowedOrigin(m_tab ? QUrl() : m_allowedOrigin);
}

void KestrovaWebViewHost::setInterceptBookLinks(bool intercept)
{
    if (intercept == m_interceptBookLinks)
        return;
    m_interceptBookLinks = intercept;
    emit interceptBookLinksChanged();
}

void KestrovaWebViewHost::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

void KestrovaWebViewHost::setNavigationSource(const QUrl &source)
{
    if (source == m_navigationSource)
        return;
    m_navigationSource = source;
    emit navigationSourceChanged();
}

bool KestrovaWebViewHost::acceptNavigation(const QUrl &url, bool mainFrame, bool linkClicked, const QUrl &source,
                                           bool loading)
{
    NavigationPolicy::NavigationRequest request;
    request.url = url;
    request.mainFrame = mainFrame;
    request.linkClicked = linkClicked;
    request.source = source;
    request.loading = loading;
    request.interceptBookLinks = m_interceptBookLinks;
    request.tabView = !m_tab.isNull();
    request.tab = m_tab;
    const NavigationPolicy::Decision decision = NavigationPolicy::decideNavigation(request);

    // The engine asks for the page once it has this answer; the request must reach this view's tab.
    if (decision.action == NavigationPolicy::Action::Allow && url.scheme() == KestrovaSchemeHandler::schemeName())
        m_bridge->expectPage(this, url, mainFrame);

    if (mainFrame && decision.signal != NavigationPolicy::Signal::BookAccessDenied)
        setNavigationSource(source == QUrl(QStringLiteral("about:blank")) ? QUrl() : source);

    // A click or key lets one page or window of the page's through, as the engine's own activation does.
    const bool readerAsked = mainFrame && m_activation->consume();

    // The listeners navigate elsewhere; the engine must have its answer before that.
    const QUrl target = decision.url;
    switch (decision.signal) {
    case NavigationPolicy::Signal::None:
        if (decision.action == NavigationPolicy::Action::Cancel)
            qInfo() << "KestrovaWebView: navigation refused:" << url.scheme() << url.host()
                    << (mainFrame ? "in the page" : "in a frame");
        break;
    case NavigationPolicy::Signal::BookAccessDenied:
        QMetaObject::invokeMethod(this, &KestrovaWebViewHost::bookAccessDenied, Qt::QueuedConnection);
        break;
    case NavigationPolicy::Signal::SortUrlRequested:
        QMetaObject::invokeMethod(this, [this, target] { emit sortUrlRequested(target); }, Qt::QueuedConnection);
        break;
    case NavigationPolicy::Signal::BookUrlRequested:
        QMetaObject::invokeMethod(this, [this, target] { emit bookUrlRequested(target); }, Qt::QueuedConnection);
        break;
    case NavigationPolicy::Signal::NewWindowRequested:
        QMetaObject::invokeMethod(this, [this, target] { emit newWindowRequested(target); }, Qt::QueuedConnection);
        break;
    case NavigationPolicy::Signal::BrowserUrlRequested:
        // A script can make its navigation look like a click on a link; only the reader's own input lets it out.
        if (readerAsked)
            openInBrowser(target);
        else
            qInfo() << "KestrovaWebView: a page script's web link was not opened:" << target.host();
        break;
    }
    return decision.action == NavigationPolicy::Action::Allow;
}

void KestrovaWebViewHost::refuseNewWindow(const QUrl &url, bool userInitiated)
{
    // The engine tells a window the reader asked for; the input is used up all the same.
    m_activation->consume();
    const NavigationPolicy::Decision decision =
        NavigationPolicy::decideNewWindow(url, m_interceptBookLinks, !m_tab.isNull(), userInitiated);
    const QUrl target = decision.url;
    if (decision.signal == NavigationPolicy::Signal::None)
        qInfo() << "KestrovaWebView: no window opened for" << url.scheme() << url.host();
    else if (decision.signal == NavigationPolicy::Signal::BookUrlRequested)
        QMetaObject::invokeMethod(this, [this, target] { emit bookUrlRequested(target); }, Qt::QueuedConnection);
    else if (decision.signal == NavigationPolicy::Signal::NewWindowRequested)
        QMetaObject::invokeMethod(this, [this, target] { emit newWindowRequested(target); }, Qt::QueuedConnection);
    else if (decision.signal == NavigationPolicy::Signal::BrowserUrlRequested)
        openInBrowser(target);
}

void KestrovaWebViewHost::openInBrowser(const QUrl &url)
{
    // After the engine has its answer: the browser may take its time to start.
    QMetaObject::invokeMethod(
        this,
        [url] {
            qInfo() << "KestrovaWebView: web link handed to the system browser:" << url.host();
            if (!QDesktopServices::openUrl(url))
                qWarning() << "KestrovaWebView: the system browser did not take" << url.host();
        },
        Qt::QueuedConnection);
}

void KestrovaWebViewHost::installUserScripts(QObject *view, const QVariantList &entries)
{
    if (!view)
        return;
    QVariantList own = entries;
    if (m_sharedProfile) {
        // Before the view's first page its profile may still change without a reload: it joins the views
        // whose scripts are the same.
        TabProfile *kept = tabProfileOf(m_profile);
        if (!m_scriptsPlaced) {
            joinTabProfile(entries);
        } else if (kept && kept->views == 1 && !m_viewScripts) {
            // The profile serves this view alone: its scripts become the view's. The engine gives a view's own
            // scripts to a page a navigation opens in a page process the view already used only until the page
            // before is gone, so a page of another host may miss them; the profile's reach every page.
            setTabProfileScripts(*kept, entries);
        }
        const QVariantList &common = tabProfileScripts(m_profile);
        if (startsWith(entries, common)) {
            // The profile runs its scripts first; the view adds what follows them.
            own = entries.mid(common.size());
        } else if (!m_viewScripts) {
            // The profile's scripts would still run in the view's pages.
            qInfo() << "KestrovaWebView: the view leaves its shared profile for scripts of its own";
            useOwnProfile();
        } else {
            qWarning() << "KestrovaWebView: the scripts of the view's profile still run before its own";
        }
    }
    m_scriptsPlaced = true;
    // The engine's view makes its collection for the profile it has at the time and keeps it when it is given
    // another one, so the collection is asked for only once the view has something of its own to run.
    if (own.isEmpty() && !m_viewScripts)
        return;
    if (!m_viewScripts)
        m_viewScripts = view->property("userScripts").value<QObject *>();
    if (m_viewScripts)
        replaceScripts(m_viewScripts, scriptsOf(own, QStringLiteral("kestrova-user-script-")));
}

void KestrovaWebViewHost::logLoadFailure(const QString &message, const QUrl &url) const
{
    qWarning() << "KestrovaWebView navigation failed:" << message << url;
}

void KestrovaWebViewHost::setClock(Clock clock)
{
    restoreClock() = std::move(clock);
}

// The tabs share the page process, which ends for reasons of its own (memory, a driver, the system) or because of
// one page: each view shows its page again in a new process, as a browser does. A page shown again is taken for
// the cause when the process ends again within ten minutes of its load, or for the third time in a row before it
// has loaded; its view shows the failure and the reader decides. Any other end, and one long after, brings the
// page back again.
bool KestrovaWebViewHost::restoreAfterPageProcessEnd(const QUrl &url, int terminationStatus, int exitCode)
{
    qInfo() << "KestrovaWebView: the page process ended, status" << terminationStatus << "exit code" << exitCode
            << "showing" << url;
    if (url.isEmpty())
        return false;
    const QString document = PageView::documentOf(url);
    const qint64 now = restoreClockNow();
    if (document != m_restoredDocument
        || (m_restoredLoadedAt >= 0 && now - m_restoredLoadedAt >= g_suspectAfterRestoreMs)) {
        m_restoredDocument = document;
        m_restoresInARow = 1;
        m_restoredLoadedAt = -1;
        return true;
    }
    if (m_restoredLoadedAt >= 0 || m_restoresInARow >= g_restoresInARow)
        return false;
    ++m_restoresInARow;
    return true;
}

void KestrovaWebViewHost::showingAgain(const QUrl &url)
{
    if (m_schemeHandler)
        m_schemeHandler->showingAgain(url);
}

namespace {

QWebEngineHistory *historyOf(QObject *view)
{
    return view ? view->property("history").value<QWebEngineHistory *>() : nullptr;
}

} // namespace

QVariant KestrovaWebViewHost::historyEntry(QObject *view, int offset) const
{
    const QWebEngineHistory *history = historyOf(view);
    const int index = history ? history->currentItemIndex() + offset : -1;
    if (index < 0 || index >= history->count())
        return QVariantMap();
    return QVariantMap{{QStringLiteral("address"), history->itemAt(index).url().toString()},
                       {QStringLiteral("index"), index}};
}

int KestrovaWebViewHost::historyIndexOf(QObject *view, const QUrl &url) const
{
    const QWebEngineHistory *history = historyOf(view);
    if (!history)
        return -1;
    const int current = history->currentItemIndex();
    int nearest = -1;
    for (int index = 0; index < history->count(); ++index) {
        if (history->itemAt(index).url() == url && (nearest < 0 || qAbs(index - current) < qAbs(nearest - current)))
            nearest = index;
    }
    return nearest;
}

bool KestrovaWebViewHost::goToHistoryEntry(QObject *view, int index, const QUrl &url) const
{
    QWebEngineHistory *history = historyOf(view);
    if (!history || index < 0 || index >= history->count() || history->itemAt(index).url() != url)
        return false;
    history->goToItem(history->itemAt(index));
    return true;
}

void KestrovaWebViewHost::pageLoadStarted(const QUrl &url)
{
    // Another page: the one shown again is no longer in this view.
    if (!m_restoredDocument.isEmpty() && PageView::documentOf(url) != m_restoredDocument)
        m_restoredDocument.clear();
}

void KestrovaWebViewHost::pageLoaded(const QUrl &url)
{
    if (!m_restoredDocument.isEmpty() && m_restoredLoadedAt < 0 && PageView::documentOf(url) == m_restoredDocument)
        m_restoredLoadedAt = restoreClockNow();
}

bool KestrovaWebViewHost::pictureBlank(const QImage &picture) const
{
    if (picture.isNull())
        return true;
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        if (std::any_of(line, line + pixels.width(), [first](QRgb pixel) { return pixel != first; }))
            return false;
    }
    return true;
}

void KestrovaWebViewHost::serveView(QQuickItem *view)
{
    m_scriptBridge->serveView(view);
    m_activation->watch(view);
    delete m_drawingVisibility.data();
    m_drawingVisibility = view ? new DrawingItemVisibility(view) : nullptr;
}

bool KestrovaWebViewHost::startDownload(QObject *download)
{
    // Every view of a shared profile hears of its downloads; the first to hear takes the request.
    if (!download || download->property("kestrovaDownloadTaken").toBool())
        return false;
    download->setProperty("kestrovaDownloadTaken", true);
    return DownloadTarget::start(qobject_cast<QWebEngineDownloadRequest *>(download));
}

QObject *KestrovaWebViewHost::contextMenu() const
{
    return g_contextMenu.data();
}

void KestrovaWebViewHost::setContextMenu(QObject *menu)
{
    g_contextMenu = menu;
}

void KestrovaWebViewHost::revalidateBookNavigation()
{
    if (!m_url.isEmpty() && !NavigationPolicy::shouldAllowBookNavigation(m_url, m_tab))
        emit bookAccessDenied();
}
