#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

class KestrovaSchemeHandler;

// The engine's side of the program's URL scheme for one page view: every request the view's pages make is
// handed, as a ContentRequest, to the content-scheme handler of the tab the view shows. The engine owns the
// request jobs and deletes a job whose request it cancels; the ContentRequest lives inside its job, so a
// handler that answers later finds its guarded pointer cleared and the answer goes nowhere.
class ContentSchemeBridge : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit ContentSchemeBridge(QObject *parent = nullptr);
    ~ContentSchemeBridge() override;

    // Not owned; the view makes a new handler for every tab it is bound to. Without one, every request
    // fails at once.
    KestrovaSchemeHandler *handler() const;
    void setHandler(KestrovaSchemeHandler *handler);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The job error a ContentRequest failure code stands for; an unknown code is a plain failure.
    static QWebEngineUrlRequestJob::Error jobError(int code);

private:
    QPointer<KestrovaSchemeHandler> m_handler;
};
