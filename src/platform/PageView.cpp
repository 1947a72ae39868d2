#include "platform/PageView.h"

#include "core/PropertyChange.h"

PageView::PageView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope);
}

void PageView::setUrl(const QUrl &url)
{
    const QUrl failedBefore = failedUrl();
    assignAndNotify(this, m_url, url, &PageView::urlChanged);
    if (failedUrl() != failedBefore)
        emit failedUrlChanged();
}

void PageView::setLoading(bool loading)
{
    assignAndNotify(this, m_loading, loading, &PageView::loadingChanged);
}

void PageView::setFailed(bool failed)
{
    assignAndNotify(this, m_failed, failed, &PageView::failedChanged);
}

void PageView::setFailedUrl(const QUrl &url)
{
    const QUrl before = failedUrl();
    m_failedUrl = url;
    if (failedUrl() != before)
        emit failedUrlChanged();
}

void PageView::setScrollPosition(QPointF position)
{
    assignAndNotify(this, m_scrollPosition, position, &PageView::scrollPositionChanged);
}

void PageView::setContentsSize(QSizeF size)
{
    assignAndNotify(this, m_contentsSize, size, &PageView::contentsSizeChanged);
}

void PageView::setCanGoBack(bool can)
{
    assignAndNotify(this, m_canGoBack, can, &PageView::canGoBackChanged);
}

void PageView::setCanGoForward(bool can)
{
    assignAndNotify(this, m_canGoForward, can, &PageView::canGoForwardChanged);
}

QString PageView::documentOf(const QUrl &address)
{
    return address.adjusted(QUrl::RemoveFragment).toString();
}

void PageView::runJavaScript(const QString &script, const QJSValue &callback)
{
    emit javaScriptRequested(script, callback);
}

void PageView::reload()
{
    emit reloadRequested();
}

void PageView::stop()
{
    emit stopRequested();
}

void PageView::goBack()
{
    emit goBackRequested();
}

void PageView::goForward()
{
    emit goForwardRequested();
}
