#include "platform/PageScriptBridge.h"

#include "tabs/TabStatus.h"
#include "tabs/TabWebChannel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaMethod>
#include <QMetaObject>
#include <QQmlListProperty>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

// The message types of Qt's web channel protocol, as qwebchannel.js numbers them.
enum MessageType {
    PropertyUpdateMessage = 2,
    InitMessage = 3,
    IdleMessage = 4,
    InvokeMethodMessage = 6,
    SetPropertyMessage = 9,
    ResponseMessage = 10,
};

const QString kPublishedName = QStringLiteral("tabWebChannel");
const QString kType = QStringLiteral("type");
const QString kId = QStringLiteral("id");
const QString kData = QStringLiteral("data");
const QString kObject = QStringLiteral("object");
const QString kMethod = QStringLiteral("method");
const QString kArgs = QStringLiteral("args");
const QString kProperty = QStringLiteral("property");
const QString kValue = QStringLiteral("value");
const QString kMethods = QStringLiteral("methods");
const QString kSignals = QStringLiteral("signals");
const QString kProperties = QStringLiteral("properties");

std::function<void()> g_handshakeObserver;

QString unavailable()
{
    return QStringLiteral("Tab bridge is unavailable");
}

// A number a page passes where the program takes an int (a footnote's, a book's id): a whole number from 0 to
// the largest int, or a text of decimal digits alone once trimmed. Anything else would become some other
// number on the way.
std::optional<int> wholeNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < 0 || std::floor(number) != number
            || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(number);
    }
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// A form field gives a string; anything else a page passes is taken as its text, and a missing value as none.
QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}

bool isIndex(const QJsonValue &value, int index)
{
    return value.isDouble() && value.toDouble() == index;
}

// A value as a script literal: JSON text, which a script reads as the same value.
QString scriptLiteral(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// One call a page may make: a method the bridge declares itself, with the number of arguments it needs.
struct PageCall
{
    QString name;
    int index = -1;
    int arity = 0;
};

std::vector<PageCall> declaredCalls()
{
    const QMetaObject &meta = PageScriptBridge::staticMetaObject;
    std::vector<PageCall> calls;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Method && method.access() == QMetaMethod::Public)
            calls.push_back({QString::fromLatin1(method.name()), i, method.parameterCount()});
    }
    return calls;
}

} // namespace

class PageScriptRelay;

// Keeps the bridge's own channel and moves the page connections of the served view onto it, each behind a
// relay. The view's channel is where the engine connects a page; nothing stays there.
class PageScriptGate : public QObject
{
    Q_OBJECT

public:
    explicit PageScriptGate(PageScriptBridge *bridge);
    ~PageScriptGate() override;

    void serveView(QQuickItem *view);
    bool available() const { return m_bridge->tabStatus() && m_bridge->tabStatus()->webChannel(); }
    const std::vector<PageCall> &calls() const { return m_calls; }
    const PageCall *findCall(const QJsonValue &method) const;
    int clipboardProperty() const { return m_clipboardProperty; }
    int clipboardSignal() const { return m_clipboardSignal; }
    void report(const QString &reason) const;

private slots:
    void adoptPageConnections();

private:
    PageScriptRelay *relayOf(const QWebChannelAbstractTransport *page) const;
    void dropRelays();

    PageScriptBridge *m_bridge;
    const std::vector<PageCall> m_calls = declaredCalls();
    int m_clipboardProperty = -1;
    int m_clipboardSignal = -1;
    QWebChannel m_channel;
    QPointer<QQuickItem> m_view;
    QPointer<QQmlWebChannel> m_warnedChannel;
};

// Stands between one page connection and the bridge's channel. Toward the bridge it passes the handshake, the
// calls of the table with the arguments they take, and writes of the clipboard text; toward the page, the
// answers, with the description of the published object cut down to the table, and the changes of the
// clipboard text. Everything else is dropped both ways: QObject's own slots, signals and properties, signal
// connections, debug output, other objects.
class PageScriptRelay : public QWebChannelAbstractTransport
{
    Q_OBJECT

public:
    PageScriptRelay(QWebChannelAbstractTransport *page, PageScriptGate *gate)
        : QWebChannelAbstractTransport(gate)
        , m_page(page)
        , m_gate(gate)
    {
        connect(page, &QWebChannelAbstractTransport::messageReceived, this, &PageScriptRelay::receive);
        connect(page, &QObject::destroyed, this, &QObject::deleteLater);
    }

    const QWebChannelAbstractTransport *page() const { return m_page; }

    void sendMessage(const QJsonObject &message) override
    {
        if (!m_page)
            return;
        switch (message.value(kType).toInt(-1)) {
        case ResponseMessage:
            // The answer to the handshake describes the published object; it is cut down whenever it comes.
            if (m_pendingInits.removeOne(message.value(kId)))
                m_page->sendMessage(publishedInit(message));
            else
                m_page->sendMessage(message);
            return;
        case PropertyUpdateMessage:
            // Sent even when nothing is left of it: the page answers every update before it gets the next.
            m_page->sendMessage(publishedUpdate(message));
            return;
        default:
            // Signals: the only one the channel sends unasked is QObject's destroyed.
            return;
        }
    }

private:
    void receive(const QJsonObject &message)
    {
        switch (message.value(kType).toInt(-1)) {
        case InitMessage: {
            // Without an id the channel would not answer it either.
            const QJsonValue id = message.value(kId);
            if (id.isUndefined())
                return;
            if (!m_pendingInits.contains(id))
                m_pendingInits.append(id);
            if (g_handshakeObserver)
                g_handshakeObserver();
            emit messageReceived(QJsonObject{{kType, InitMessage}, {kId, id}}, this);
            return;
        }
        case IdleMessage:
            emit messageReceived(QJsonObject{{kType, IdleMessage}}, this);
            return;
        case InvokeMethodMessage:
            call(message);
            return;
        case SetPropertyMessage:
            if (message.value(kObject) == kPublishedName && message.contains(kValue)
                && isIndex(message.value(kProperty), m_gate->clipboardProperty())) {
                emit messageReceived(QJsonObject{{kType, SetPropertyMessage},
                                                 {kObject, kPublishedName},
                                                 {kProperty, m_gate->clipboardProperty()},
                                                 {kValue, message.value(kValue)}},
                                     this);
            }
            return;
        default:
            return;
        }
    }

    void call(const QJsonObject &message)
    {
        // The channel itself answers no call without an id, so neither does the relay.
        const QJsonValue id = message.value(kId);
        if (id.isUndefined())
            return;
        if (!m_gate->available()) {
            refuse(id, unavailable());
            return;
        }
        const QJsonValue method = message.value(kMethod);
        const PageCall *found = message.value(kObject) == kPublishedName ? m_gate->findCall(method) : nullptr;
        const QJsonArray args = message.value(kArgs).toArray();
        if (!found || args.size() < found->arity) {
            const QString name = method.isString() ? method.toString() : method.toVariant().toString();
            refuse(id, QStringLiteral("Unsupported native method: %1").arg(found ? found->name : name));
            return;
        }
        // By index, so that the channel does not choose among methods by the count and kinds of arguments.
        QJsonArray used;
        for (int i = 0; i < found->arity; ++i)
            used.append(args.at(i));
        emit messageReceived(QJsonObject{{kType, InvokeMethodMessage},
                                         {kId, id},
                                         {kObject, kPublishedName},
                                         {kMethod, found->index},
                                         {kArgs, used}},
                             this);
    }

    void refuse(const QJsonValue &id, const QString &reason)
    {
        m_page->sendMessage(QJsonObject{{kType, ResponseMessage}, {kId, id}, {kData, QJsonValue::Null}});
        m_gate->report(reason);
    }

    QJsonObject publishedInit(QJsonObject message) const
    {
        const QJsonObject described = message.value(kData).toObject().value(kPublishedName).toObject();
        QJsonArray methods;
        for (const PageCall &call : m_gate->calls())
            methods.append(QJsonArray{call.name, call.index});
        QJsonArray properties;
        for (const QJsonValue &property : described.value(kProperties).toArray()) {
            if (isIndex(property.toArray().at(0), m_gate->clipboardProperty()))
                properties.append(property);
        }
        const QJsonObject published{{kMethods, methods}, {kSignals, QJsonArray()}, {kProperties, properties}};
        message.insert(kData, QJsonObject{{kPublishedName, published}});
        return message;
    }

    QJsonObject publishedUpdate(QJsonObject message) const
    {
        const QString property = QString::number(m_gate->clipboardProperty());
        const QString signal = QString::number(m_gate->clipboardSignal());
        QJsonArray kept;
        for (const QJsonValue &value : message.value(kData).toArray()) {
            const QJsonObject update = value.toObject();
            if (update.value(kObject) != kPublishedName)
                continue;
            QJsonObject properties;
            QJsonObject emitted;
            if (const QJsonObject all = update.value(kProperties).toObject(); all.contains(property))
                properties.insert(property, all.value(property));
            if (const QJsonObject all = update.value(kSignals).toObject(); all.contains(signal))
                emitted.insert(signal, all.value(signal));
            if (!properties.isEmpty() || !emitted.isEmpty())
                kept.append(QJsonObject{{kObject, kPublishedName}, {kSignals, emitted}, {kProperties, properties}});
        }
        message.insert(kData, kept);
        return message;
    }

    QPointer<QWebChannelAbstractTransport> m_page;
    PageScriptGate *m_gate;
    QList<QJsonValue> m_pendingInits;
};

PageScriptGate::PageScriptGate(PageScriptBridge *bridge)
    : m_bridge(bridge)
{
    const QMetaObject &meta = PageScriptBridge::staticMetaObject;
    m_clipboardProperty = meta.indexOfProperty("clipboardText");
    m_clipboardSignal = meta.property(m_clipboardProperty).notifySignalIndex();
    m_channel.registerObject(kPublishedName, bridge);
}

PageScriptGate::~PageScriptGate()
{
    // Before the channel goes, so that it lets go of them itself.
    dropRelays();
}

const PageCall *PageScriptGate::findCall(const QJsonValue &method) const
{
    for (const PageCall &call : m_calls) {
        if (method.isString() ? method.toString() == call.name : isIndex(method, call.index))
            return &call;
    }
    return nullptr;
}

void PageScriptGate::report(const QString &reason) const
{
    const QString text = QStringLiteral("Native bridge: ") + reason;
    if (!m_view) {
        qWarning("%s", qUtf8Printable(text));
        return;
    }
    QMetaObject::invokeMethod(m_view, "runJavaScript",
                              Q_ARG(QString, QStringLiteral("console.error(%1)").arg(scriptLiteral(text))));
}

void PageScriptBridge::setHandshakeObserver(std::function<void()> observer)
{
    g_handshakeObserver = std::move(observer);
}

void PageScriptGate::serveView(QQuickItem *view)
{
    if (view == m_view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    dropRelays();
    m_view = view;
    if (!view)
        return;
    // The view's class is not public; its signals are reached by name.
    const QMetaObject *meta = view->metaObject();
    const QMetaMethod adopt = staticMetaObject.method(staticMetaObject.indexOfSlot("adoptPageConnections()"));
    for (const char *signal : {"webChannelChanged()", "loadingChanged(QWebEngineLoadingInfo)"}) {
        const int index = meta->indexOfSignal(signal);
        if (index < 0)
            qWarning("PageScriptBridge: the view has no signal %s", signal);
        else
            connect(view, meta->method(index), this, adopt);
    }
    adoptPageConnections();
}

void PageScriptGate::adoptPageConnections()
{
    QObject *assigned = m_view ? m_view->property("webChannel").value<QObject *>() : nullptr;
    auto *channel = qobject_cast<QQmlWebChannel *>(assigned);
    if (!channel) {
        qWarning("PageScriptBridge: the view has no web channel");
        return;
    }
    if (!channel->QWebChannel::registeredObjects().isEmpty() && m_warnedChannel != channel) {
        m_warnedChannel = channel;
        qWarning("PageScriptBridge: the view's web channel publishes objects of its own, which its pages lose");
    }
    QQmlListProperty<QObject> transports = channel->transports();
    QList<QWebChannelAbstractTransport *> pages;
    for (qsizetype i = 0, count = transports.count(&transports); i < count; ++i) {
        if (auto *page = qobject_cast<QWebChannelAbstractTransport *>(transports.at(&transports, i)))
            pages.append(page);
    }
    for (QWebChannelAbstractTransport *page : pages) {
        channel->disconnectFrom(page);
        if (!relayOf(page))
            m_channel.connectTo(new PageScriptRelay(page, this));
    }
}

PageScriptRelay *PageScriptGate::relayOf(const QWebChannelAbstractTransport *page) const
{
    for (PageScriptRelay *relay : findChildren<PageScriptRelay *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (relay->page() == page)
            return relay;
    }
    return nullptr;
}

void PageScriptGate::dropRelays()
{
    qDeleteAll(findChildren<PageScriptRelay *>(QString(), Qt::FindDirectChildrenOnly));
}

PageScriptBridge::PageScriptBridge(QObject *parent)
    : QObject(parent)
    , m_gate(std::make_unique<PageScriptGate>(this))
{
}

PageScriptBridge::~PageScriptBridge() = default;

void PageScriptBridge::setTabStatus(TabStatus *tab)
{
    if (m_tab == tab)
        return;
    if (m_tab) {
        disconnect(m_tab, nullptr, this, nullptr);
        if (TabWebChannel *channel = m_tab->webChannel())
            disconnect(channel, nullptr, this, nullptr);
    }
    m_tab = tab;
    if (tab) {
        connect(tab, &QObject::destroyed, this, &PageScriptBridge::clipboardTextChanged);
        if (TabWebChannel *channel = tab->webChannel())
            connect(channel, &TabWebChannel::clipboardTextChanged, this, &PageScriptBridge::clipboardTextChanged);
    }
    emit clipboardTextChanged();
}

void PageScriptBridge::serveView(QQuickItem *view)
{
    m_gate->serveView(view);
}

QString PageScriptBridge::clipboardText() const
{
    TabWebChannel *channel = tabChannel();
    return channel ? channel->clipboardText() : QString();
}

void PageScriptBridge::setClipboardText(const QString &text)
{
    if (TabWebChannel *channel = tabChannel())
        channel->setClipboardText(text);
}

void PageScriptBridge::showFootNote(const QJsonValue &number, const QJsonValue &content)
{
    TabWebChannel *channel = availableChannel();
    if (!channel)
        return;
    const std::optional<int> footnote = wholeNumber(number);
    if (!footnote) {
        refuse(QStringLiteral("Invalid footnote number"));
        return;
    }
    channel->showFootNote(*footnote, textOf(content));
}

QVariant PageScriptBridge::convertText(const QJsonValue &text, const QJsonValue &sourceEncoding,
                                       const QJsonValue &targetEncoding, const QJsonValue &useM)
{
    TabWebChannel *channel = availableChannel();
    if (!channel)
        return {};
    return channel->convertText(textOf(text), textOf(sourceEncoding), textOf(targetEncoding),
                                useM.toVariant().toBool());
}

QVariant PageScriptBridge::isExistsFovoritesInOpenedBook()
{
    TabWebChannel *channel = availableChannel();
    if (!channel)
        return {};
    return channel->isExistsFovoritesInOpenedBook();
}

void PageScriptBridge::favoriteMessageButtonClicked(const QJsonValue &favoriteUuid)
{
    if (TabWebChannel *channel = availableChannel())
        channel->favoriteMessageButtonClicked(textOf(favoriteUuid));
}

void PageScriptBridge::favoriteFolderMenuClicked(const QJsonValue &favoriteFolderUuid)
{
    if (TabWebChannel *channel = availableChannel())
        channel->favoriteFolderMenuClicked(textOf(favoriteFolderUuid));
}

void PageScriptBridge::favoriteBookMenuClicked(const QJsonValue &bookId)
{
    TabWebChannel *channel = availableChannel();
    if (!channel)
        return;
    const std::optional<int> id = wholeNumber(bookId);
    if (!id) {
        refuse(QStringLiteral("Invalid book id"));
        return;
    }
    channel->favoriteBookMenuClicked(*id);
}

void PageScriptBridge::favoriteItemMenuClicked(const QJsonValue &favoriteUuid)
{
    if (TabWebChannel *channel = availableChannel())
        channel->favoriteItemMenuClicked(textOf(favoriteUuid));
}

void PageScriptBridge::favoriteExportClicked()
{
    if (TabWebChannel *channel = availableChannel())
        channel->favoriteExportClicked();
}

void PageScriptBridge::favoriteImportClicked()
{
    if (TabWebChannel *channel = availableChannel())
        channel->favoriteImportClicked();
}

TabWebChannel *PageScriptBridge::tabChannel() const
{
    return m_tab ? m_tab->webChannel() : nullptr;
}

TabWebChannel *PageScriptBridge::availableChannel() const
{
    TabWebChannel *channel = tabChannel();
    if (!channel)
        refuse(unavailable());
    return channel;
}

void PageScriptBridge::refuse(const QString &reason) const
{
    m_gate->report(reason);
}

#include "PageScriptBridge.moc"
