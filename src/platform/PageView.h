#pragma once

#include <QJSValue>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QUrl>

// A tab's page view as the tab reads and drives it: where it is, what it shows, and the calls the tab makes.
// The program's web view (KestrovaWebView.qml) is one; the tests' scripted views are others. The state is
// set by the view itself: a view written in QML binds it, one written in C++ calls the setters. The calls are
// requests: each is handed on as the signal named after it, which the view that shows the pages answers (the
// program's web view by passing it to the engine's view, a test's view to its scripted page). A view that
// answers none shows no page: a script then gets no answer and the rest does nothing. The view is a focus
// scope, so that the focus given to it reaches its page.
class PageView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    // The address of the document shown: a move to an anchor of it changes the address, not the document.
    Q_PROPERTY(QString documentUrl READ documentUrl NOTIFY urlChanged)
    // From the moment the view is given another page until that page has loaded, failed or been stopped: the
    // page shown meanwhile is still the one before.
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    // The last load failed; true until the next one starts.
    Q_PROPERTY(bool failed READ failed WRITE setFailed NOTIFY failedChanged)
    // While failed, the address whose load failed: the one the view names here, or else its own address (the engine's
    // view goes back to the page before a load that failed, and names here the address that failed).
    Q_PROPERTY(QUrl failedUrl READ failedUrl WRITE setFailedUrl NOTIFY failedUrlChanged)
    Q_PROPERTY(QPointF scrollPosition READ scrollPosition WRITE setScrollPosition NOTIFY scrollPositionChanged)
    Q_PROPERTY(QSizeF contentsSize READ contentsSize WRITE setContentsSize NOTIFY contentsSizeChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack WRITE setCanGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward WRITE setCanGoForward NOTIFY canGoForwardChanged)

public:
    explicit PageView(QQuickItem *parent = nullptr);

    const QUrl &url() const { return m_url; }
    QString documentUrl() const { return documentOf(m_url); }
    // The address of the document an address names, as text.
    Q_INVOKABLE static QString documentOf(const QUrl &address);
    // A view written in C++ that loads what it is given does it here, after the base has taken the address.
    virtual void setUrl(const QUrl &url);
    bool loading() const { return m_loading; }
    void setLoading(bool loading);
    bool failed() const { return m_failed; }
    void setFailed(bool failed);
    QUrl failedUrl() const { return m_failedUrl.isEmpty() ? m_url : m_failedUrl; }
    void setFailedUrl(const QUrl &url);
    QPointF scrollPosition() const { return m_scrollPosition; }
    void setScrollPosition(QPointF position);
    QSizeF contentsSize() const { return m_contentsSize; }
    void setContentsSize(QSizeF size);
    bool canGoBack() const { return m_canGoBack; }
    void setCanGoBack(bool can);
    bool canGoForward() const { return m_canGoForward; }
    void setCanGoForward(bool can);

    // callback(result), when given, is called with the script's answer.
    Q_INVOKABLE void runJavaScript(const QString &script, const QJSValue &callback = QJSValue());
    Q_INVOKABLE void reload();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();

signals:
    void urlChanged();
    void loadingChanged();
    void failedChanged();
    void failedUrlChanged();
    void scrollPositionChanged();
    void contentsSizeChanged();
    void canGoBackChanged();
    void canGoForwardChanged();
    void loadFailed(const QString &message);
    // The calls above, for the view to answer; callback, when callable, takes the script's answer.
    void javaScriptRequested(const QString &script, const QJSValue &callback);
    void reloadRequested();
    void stopRequested();
    void goBackRequested();
    void goForwardRequested();

private:
    QUrl m_url;
    bool m_loading = false;
    bool m_failed = false;
    QUrl m_failedUrl;
    QPointF m_scrollPosition;
    QSizeF m_contentsSize;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
};
