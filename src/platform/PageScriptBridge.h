#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class PageScriptGate;
class QQuickItem;
class TabStatus;
class TabWebChannel;

// What the page scripts of one web view know as "tabWebChannel": the footnote, converter and favourites calls
// and the clipboard text, passed on to the channel of the bound tab. The object is published on a channel of
// its own that no page reaches directly; every page connection of the view is moved behind a filter that lets
// through the calls declared here (the Q_INVOKABLE methods below), the clipboard text and the answers, and
// nothing QObject would publish of itself.
//
// A refused call answers the page with null, as a call that returns nothing does, and writes
// "Native bridge: " and the reason to the page's console.
class PageScriptBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString clipboardText READ clipboardText WRITE setClipboardText NOTIFY clipboardTextChanged)

public:
    explicit PageScriptBridge(QObject *parent = nullptr);
    ~PageScriptBridge() override;

    TabStatus *tabStatus() const { return m_tab; }
    void setTabStatus(TabStatus *tab);

    // Serves the pages of a WebEngineView item (the engine's view itself). The view needs a WebChannel of its
    // own, which makes the engine give its pages qt.webChannelTransport, and which should publish nothing: the
    // engine connects the pages to it, and the bridge takes those connections from it when the view is served,
    // when it gets another channel and when a load starts. A page that opened its channel before finds
    // nothing on it. Serving another view, or none, cuts the pages of the previous one off.
    void serveView(QQuickItem *view);

    // Told of every handshake a page starts on a served view's channel, on the GUI thread; for measurements.
    // Empty: none.
    static void setHandshakeObserver(std::function<void()> observer);

    QString clipboardText() const;
    void setClipboardText(const QString &text);

    // The page passes what it has: the attributes of a footnote element, the values of form fields. A footnote
    // number and a book id are accepted as a whole number from 0 to 2147483647, or as a text of decimal digits
    // alone once trimmed.
    Q_INVOKABLE void showFootNote(const QJsonValue &number, const QJsonValue &content);
    Q_INVOKABLE QVariant convertText(const QJsonValue &text, const QJsonValue &sourceEncoding,
                                     const QJsonValue &targetEncoding, const QJsonValue &useM);
    Q_INVOKABLE QVariant isExistsFovoritesInOpenedBook();
    Q_INVOKABLE void favoriteMessageButtonClicked(const QJsonValue &favoriteUuid);
    Q_INVOKABLE void favoriteFolderMenuClicked(const QJsonValue &favoriteFolderUuid);
    Q_INVOKABLE void favoriteBookMenuClicked(const QJsonValue &bookId);
    Q_INVOKABLE void favoriteItemMenuClicked(const QJsonValue &favoriteUuid);
    Q_INVOKABLE void favoriteExportClicked();
    Q_INVOKABLE void favoriteImportClicked();

signals:
    void clipboardTextChanged();

private:
    TabWebChannel *tabChannel() const;
    // Null when there is no channel to pass the call to; the page is told why.
    TabWebChannel *availableChannel() const;
    void refuse(const QString &reason) const;

    QPointer<TabStatus> m_tab;
    std::unique_ptr<PageScriptGate> m_gate;
};
