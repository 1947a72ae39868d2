#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QVariantList>

#include <functional>

class ContentSchemeBridge;
class DrawingItemVisibility;
class KestrovaSchemeHandler;
class OutsideRequestBlocker;
class PageScriptBridge;
class ReaderActivation;
class QImage;
class QQuickItem;
class TabStatus;

// The C++ side of one page view: the engine profile the view's page lives in, the content scheme and the
// script channel of the tab the view shows, the navigation decisions and the downloads. The views that install
// the same scripts (all the tabs' views) share one profile, kept in memory only, so that their pages share the
// engine's processes and caches and nothing of a page outlives the views; the pages a view asks for reach its
// own tab's handler. A view given an origin (the
// AI chat's) gets a profile of its own. The profile refuses every request for http, https, ws, wss and file:
// book HTML enters the pages as it stands, and nothing in it may reach the network or the disk. A view bound to
// no tab may be given one origin of its own (the AI chat's), whose http or https requests alone pass. A web link
// the reader clicks in a tab's page is handed to the system browser instead.
class KestrovaWebViewHost : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("tabs/TabStatus.h")
    Q_PROPERTY(TabStatus *tabStatus READ tabStatus WRITE setTabStatus NOTIFY tabStatusChanged)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(bool interceptBookLinks READ interceptBookLinks WRITE setInterceptBookLinks
                   NOTIFY interceptBookLinksChanged)
    // The address the view shows; a book page among them is checked again when the library changes.
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QUrl navigationSource READ navigationSource NOTIFY navigationSourceChanged)
    // The one origin (scheme, host and port) a view bound to no tab may reach; every other request of the
    // network or the disk is still refused, so that what the page holds (a session token) reaches no other
    // host. Empty, or while a tab is bound: none.
    Q_PROPERTY(QUrl allowedOrigin READ allowedOrigin WRITE setAllowedOrigin NOTIFY allowedOriginChanged)

public:
    explicit KestrovaWebViewHost(QObject *parent = nullptr);
    ~KestrovaWebViewHost() override;

    TabStatus *tabStatus() const;
    void setTabStatus(TabStatus *tab);
    QQuickWebEngineProfile *profile() const { return m_profile; }
    bool interceptBookLinks() const { return m_interceptBookLinks; }
    void setInterceptBookLinks(bool intercept);
    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url);
    // Where the last main-frame navigation came from: the address the view showed when it was asked.
    const QUrl &navigationSource() const { return m_navigationSource; }
    const QUrl &allowedOrigin() const { return m_allowedOrigin; }
    // Kept as the origin alone; an address without a host or of another scheme than http or https allows nothing.
    void setAllowedOrigin(const QUrl &origin);
    // The handler of the bound tab, made by setTabStatus; null without a tab.
    KestrovaSchemeHandler *schemeHandler() const;

    // Whether the view may carry out a navigation the engine asks about; source is the address the view
    // shows, loading whether a load was running before this one. A refused navigation is reported by one
    // of the signals below, after the engine has been answered.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame, bool linkClicked, const QUrl &source,
                                      bool loading);
    // The view opens no windows of its own; the request is only reported, or, for a web link the reader asked
    // to open from a tab's page, handed to the system browser.
    Q_INVOKABLE void refuseNewWindow(const QUrl &url, bool userInitiated = false);
    // Replaces the scripts of the pages of the engine's view with the entries {sourceCode | sourceUrl,
    // injectionPoint}: "start" runs a script before the page's own markup, anything else once the document is
    // parsed. A "qrc:" source is read from the resources; an entry left without text is skipped. The first call,
    // before the view's first page, puts the view in the profile of the views with the same scripts, which runs
    // them in every page; the view's own collection holds what a later call adds after them. A later call that
    // drops one of the profile's scripts moves the view to a profile of its own, which reloads its page.
    Q_INVOKABLE void installUserScripts(QObject *view, const QVariantList &entries);
    Q_INVOKABLE void logLoadFailure(const QString &message, const QUrl &url) const;
    // The page process ended while the view showed url or was loading it. True: the view is to show the page
    // again by itself; false: the page may be what ends its process, and the view shows the failure.
    Q_INVOKABLE bool restoreAfterPageProcessEnd(const QUrl &url, int terminationStatus, int exitCode);
    // The view loads the page it showed again, its page process having ended while no load was under way: the page
    // is no new one for the tab, whose address keeps the place the reader is at in it.
    Q_INVOKABLE void showingAgain(const QUrl &url);
    // The entry of the engine's view's history at the offset from the current one, {address, index}; empty when
    // there is none. The engine counts the entry a move in the history goes to as the current one from the move's
    // start, before it is there.
    Q_INVOKABLE QVariant historyEntry(QObject *view, int offset) const;
    // The index of the entry of the address a move in that history goes to: the current entry when it is of the
    // address, else the nearest one; -1 when none is.
    Q_INVOKABLE int historyIndexOf(QObject *view, const QUrl &url) const;
    // Moves the engine's view to the entry of its history at the index, when the entry is still of the address.
    Q_INVOKABLE bool goToHistoryEntry(QObject *view, int index, const QUrl &url) const;
    // The view began to load url, or has shown it.
    Q_INVOKABLE void pageLoadStarted(const QUrl &url);
    Q_INVOKABLE void pageLoaded(const QUrl &url);
    // Milliseconds of the steady clock the pages shown again are timed by: the system's (std::chrono::steady_clock
    // since its epoch), or a clock a test puts in place (null brings the system's back).
    using Clock = std::function<qint64()>;
    static void setClock(Clock clock);
    // Whether a picture of the view holds one colour only: the engine has not drawn the page into the view
    // yet (a null picture counts as blank).
    Q_INVOKABLE bool pictureBlank(const QImage &picture) const;
    // The engine's view item, which must have a web channel of its own: its pages reach the bound tab's
    // script object through it. The reader's clicks and keys in it are what lets a web link of its pages out.
    Q_INVOKABLE void serveView(QQuickItem *view);
    // A download request of the profile, inside the profile's signal: the engine drops a request that is
    // not taken before the signal returns. True when the download goes ahead; a request another view of the
    // profile took already is left to it.
    Q_INVOKABLE bool startDownload(QObject *download);
    // The context menu a view of the program showed last, null once it is gone: a menu of any view replaces
    // the one before, so that a single one is ever open.
    Q_INVOKABLE QObject *contextMenu() const;
    Q_INVOKABLE void setContextMenu(QObject *menu);

public slots:
    // The library's set of books changed: a book page that is no longer allowed is left.
    void revalidateBookNavigation();

signals:
    void tabStatusChanged();
    void profileChanged();
    void interceptBookLinksChanged();
    void urlChanged();
    void navigationSourceChanged();
    void allowedOriginChanged();
    void bookAccessDenied();
    void sortUrlRequested(const QUrl &url);
    void bookUrlRequested(const QUrl &url);
    void newWindowRequested(const QUrl &url);

private:
    void setNavigationSource(const QUrl &source);
    void openInBrowser(const QUrl &url);
    void applyAllowedOrigin();
    // Leaves the tabs' profile for one of the view's own.
    void useOwnProfile();
    // Moves the view to the shared profile of the views with these scripts.
    void joinTabProfile(const QVariantList &scripts);

    QQuickWebEngineProfile *m_profile = nullptr;
    ContentSchemeBridge *m_bridge = nullptr;
    PageScriptBridge *m_scriptBridge = nullptr;
    ReaderActivation *m_activation = nullptr;
    // Owned by the engine's view it follows.
    QPointer<DrawingItemVisibility> m_drawingVisibility;
    OutsideRequestBlocker *m_blocker = nullptr;
    bool m_sharedProfile = false;
    bool m_scriptsPlaced = false;
    // The engine's view's own script collection, once asked for.
    QPointer<QObject> m_viewScripts;
    QPointer<TabStatus> m_tab;
    QPointer<KestrovaSchemeHandler> m_schemeHandler;
    bool m_interceptBookLinks = false;
    QUrl m_url;
    QUrl m_navigationSource;
    QUrl m_allowedOrigin;
    // The document shown again after its page process ended, how often in a row it was shown again without loading
    // in between, and when it had loaded again (-1: not yet).
    QString m_restoredDocument;
    int m_restoresInARow = 0;
    qint64 m_restoredLoadedAt = -1;
};
