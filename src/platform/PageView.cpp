#include "platform/PageView.h"

namespace {

template<typename Value, typename Signal>
void assign(PageView *view, Value &member, const Value &value, Signal changed)
{
    if (member == value)
        return;
    member = value;
    emit(view->*changed)();
}

} // namespace

PageView::PageView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope);
}

void PageView::setUrl(const QUrl &url)
{
    assign(this, m_url, url, &PageView::urlChanged);
}

void PageView::setLoading(bool loading)
{
    assign(this, m_loading, loading, &PageView::loadingChanged);
}

void PageView::setFailed(bool failed)
{
    assign(this, m_failed, failed, &PageView::failedChanged);
}

void PageView::setScrollPosition(QPointF position)
{
    assign(this, m_scrollPosition, position, &PageView::scrollPositionChanged);
}

void PageView::setContentsSize(QSizeF size)
{
    assign(this, m_contentsSize, size, &PageView::contentsSizeChanged);
}

void PageView::setCanGoBack(bool can)
{
    assign(this, m_canGoBack, can, &PageView::canGoBackChanged);
}

void PageView::setCanGoForward(bool can)
{
    assign(this, m_canGoForward, can, &PageView::canGoForwardChanged);
}

void PageView::runJavaScript(const QString &, const QJSValue &)
{
}

void PageView::reload()
{
}

void PageView::stop()
{
}

void PageView::goBack()
{
}

void PageView::goForward()
{
}
