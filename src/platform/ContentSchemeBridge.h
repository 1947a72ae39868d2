#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <vector>

class KestrovaSchemeHandler;

// The engine's side of the program's URL scheme for one engine profile, which the page views of all tabs
// share: every request is handed, as a ContentRequest, to a content-scheme handler. The engine does not say
// which view a request comes from, so each view announces the pages it is about to load (it is asked about
// every navigation before the engine requests the page): a request for an announced page goes to the handler
// of the tab of the view that announced it, and is refused when that view shows no tab. Every other request
// (the style sheet, scripts, faces and pictures a page loads) goes to the default handler, which serves what
// needs no tab; without one it fails at once. The engine owns the request jobs and deletes a job whose request
// it cancels; the ContentRequest lives inside its job, so a handler that answers later finds its guarded
// pointer cleared and the answer goes nowhere.
class ContentSchemeBridge : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit ContentSchemeBridge(QObject *parent = nullptr);
    ~ContentSchemeBridge() override;

    // Not owned; answers the requests no view announced. Null: they fail.
    KestrovaSchemeHandler *handler() const;
    void setHandler(KestrovaSchemeHandler *handler);

    // The view's handler, not owned; the view makes a new one for every tab it is bound to. Null: the view's
    // pages are refused.
    void setViewHandler(const QObject *view, KestrovaSchemeHandler *handler);
    // The view is about to ask for the page: its request goes to the view's handler. A new page of the main
    // frame replaces what the view announced before.
    void expectPage(const QObject *view, const QUrl &url, bool mainFrame);
    // The view is gone: what it announced is dropped.
    void forgetView(const QObject *view);
    // Whether a page the view announced has not been asked for yet.
    bool expects(const QObject *view, const QUrl &url) const;

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The handler for a request of the address, and whether a view announced it: the view that announced it
    // first, and the announcement is used up, else the default handler.
    KestrovaSchemeHandler *route(const QUrl &url, bool *announced);

    // Told of every request as it comes, on the GUI thread, before it is answered; for measurements. Empty: none.
    static void setRequestObserver(std::function<void(const QUrl &)> observer);

    // The job error a ContentRequest failure code stands for; an unknown code is a plain failure.
    static QWebEngineUrlRequestJob::Error jobError(int code);

private:
    struct Expected
    {
        const QObject *view = nullptr;
        QUrl url;
    };

    void dropExpected(const QObject *view);

    QPointer<KestrovaSchemeHandler> m_handler;
    QHash<const QObject *, QPointer<KestrovaSchemeHandler>> m_views;
    std::vector<Expected> m_expected;
};
