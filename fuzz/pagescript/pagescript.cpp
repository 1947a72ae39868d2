#include "common/FuzzSupport.h"

#include <platform/PageScriptBridge.h>
#include <tabs/TabStatus.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaMethod>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QSet>
#include <QWebChannelAbstractTransport>

#include <cstdio>
#include <cstdlib>

bool Fuzz::needsGuiApplication()
{
    return true;
}

namespace {

// What the bridge needs of the engine's page view: its web channel, the signal that it changed, and a way to
// write to the page's console.
class PageView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject *webChannel READ webChannel NOTIFY webChannelChanged)

public:
    QObject *webChannel() { return &m_channel; }
    QQmlWebChannel &channel() { return m_channel; }
    Q_INVOKABLE void runJavaScript(const QString &) {}

signals:
    void webChannelChanged();

private:
    QQmlWebChannel m_channel;
};

// One page's end of the engine's transport: what the page sends comes in through it, what it is sent is kept.
class Page : public QWebChannelAbstractTransport
{
    Q_OBJECT

public:
    void sendMessage(const QJsonObject &message) override { received.append(message); }
    void send(const QJsonObject &message) { emit messageReceived(message, this); }

    QList<QJsonObject> received;
};

struct Served
{
    Served()
    {
        bridge.setTabStatus(&tab);
        bridge.serveView(&view);
        const QMetaObject &meta = PageScriptBridge::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            if (meta.method(i).methodType() == QMetaMethod::Method)
                calls.insert(QString::fromLatin1(meta.method(i).name()));
        }
    }

    TabStatus tab;
    PageScriptBridge bridge;
    PageView view;
    QSet<QString> calls;
};

[[noreturn]] void finding(const char *what, const QJsonObject &message)
{
    fprintf(stderr, "%s: %s\n", what, QJsonDocument(message).toJson(QJsonDocument::Compact).constData());
    std::abort();
}

// The page learns of the published object only what the table holds: its calls, no signal of QObject's, and
// no property but the clipboard text.
void checkDescription(const Served &served, const QJsonObject &message)
{
    const QJsonObject published =
        message.value(QLatin1String("data")).toObject().value(QLatin1String("tabWebChannel")).toObject();
    if (published.isEmpty())
        return;
    for (const QJsonValue &method : published.value(QLatin1String("methods")).toArray()) {
        if (!served.calls.contains(method.toArray().at(0).toString()))
            finding("A method outside the table was published", message);
    }
    if (!published.value(QLatin1String("signals")).toArray().isEmpty())
        finding("A signal was published", message);
    const int clipboard = PageScriptBridge::staticMetaObject.indexOfProperty("clipboardText");
    for (const QJsonValue &property : published.value(QLatin1String("properties")).toArray()) {
        if (property.toArray().at(0).toInt(-1) != clipboard)
            finding("A property beside the clipboard text was published", message);
    }
}

} // namespace

// What one page sends on its channel, one message of Qt's web channel protocol a line (lines that are no JSON
// object are passed over), through the engine's transport to the bridge of a view serving a tab. The page
// connects as the engine connects it: to the view's channel, from which the bridge takes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run, as the program keeps its views.
    static Served &served = *new Served;
    auto *page = new Page;
    served.view.channel().connectTo(page);
    emit served.view.webChannelChanged();
    Fuzz::run([&] {
        for (const QByteArray &line : Fuzz::bytes(data, size).split('\n')) {
            const QJsonDocument message = QJsonDocument::fromJson(line);
            if (message.isObject())
                page->send(message.object());
        }
        QCoreApplication::sendPostedEvents();
    });
    for (const QJsonObject &message : std::as_const(page->received))
        checkDescription(served, message);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

#include "pagescript.moc"
