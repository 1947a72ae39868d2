#pragma once

// A web page made as the program's page view makes one, for the tests that load a page builder's output into the
// real engine: the program's web resources served on its scheme (the page names the channel's client and the
// common script itself), a channel, and the page's script errors kept.

#include "platform/EngineFlags.h"

#include <QBuffer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace kestrova::test {

// Answers "/resource/web/..." from the program's resources and every other request with the page.
class SchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QByteArray page;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString path = job->requestUrl().path();
        QByteArray data = page;
        QByteArray mime = QByteArrayLiteral("text/html");
        if (path.startsWith(QLatin1String("/resource/web/"))) {
            QFile file(QStringLiteral(":/web/") + path.mid(int(qstrlen("/resource/web/"))));
            if (!file.open(QIODevice::ReadOnly)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            data = file.readAll();
            mime = path.endsWith(QLatin1String(".css")) ? QByteArrayLiteral("text/css")
                   : path.endsWith(QLatin1String(".js")) ? QByteArrayLiteral("application/javascript")
                                                           : QByteArrayLiteral("application/octet-stream");
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    }
};

// Keeps the page's script errors and warnings.
class ConsolePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

    QStringList errors;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                  const QString &) override
    {
        if (level != InfoMessageLevel)
            errors.append(message);
    }
};

struct ResourcePage
{
    SchemeHandler *handler = nullptr;
    QWebEngineProfile *profile = nullptr;
    ConsolePage *page = nullptr;
    QWebChannel *channel = nullptr;
};

// The parts, owned by `owner`.
inline ResourcePage makeResourcePage(QObject *owner)
{
    ResourcePage made;
    made.handler = new SchemeHandler(owner);
    // Off the record: nothing reaches the disk. The engine starts with the program's flags.
    EngineFlags::startEngine([&] { made.profile = new QWebEngineProfile(owner); });
    made.profile->installUrlSchemeHandler("kestrova", made.handler);
    auto *page = new ConsolePage(made.profile, owner);
    made.channel = new QWebChannel(owner);
    page->setWebChannel(made.channel, QWebEngineScript::MainWorld);
    made.page = page;
    return made;
}

} // namespace kestrova::test
