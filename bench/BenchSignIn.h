#pragma once

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/UserObject.h"
#include "libraryservice/ServiceAccounts.h"

#include "app/DeviceId.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QVariantMap>

namespace kestrova::bench {

// What the login page does before it opens the account's library: the stand-in's demo account signed in at the
// service, its user and token taken into the application. Whether the service accepted the sign-in.
inline bool signInDemoAccountAtService(Kestrova &app)
{
    const ServiceAccounts accounts = ServiceAccounts::demo();
    const ServiceAccount *demo = accounts.demoAccount();
    KestrovaAPI *api = app.api();
    const int id =
        api->postMultiPart("/auth/login", QVariantMap{{"email", demo->email}, {"password", demo->demoPassword}});
    const QDeadlineTimer deadline(30000);
    while (!api->getResult(id) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    KestrovaAPIResult *result = api->getResult(id);
    if (!result || !result->isSuccess())
        return false;
    app.user()->fromResult(result);
    api->setToken(result->getToken());
    return true;
}

// Signs the stand-in's demo account in as the login page does, for the child processes that prepare a signed-in
// profile. Returns the child's exit code: 0 signed in, 3 the service refused, 4 the account runtime did not open.
inline int signInDemoAccount(Kestrova &app)
{
    if (!signInDemoAccountAtService(app))
        return 3;
    return app.loginApplication(true) ? 0 : 4;
}

// Past the client, whose request count is the process's: the update's window must hold its own requests only.
inline QString signInOverHttp(const QString &baseUrl, const ServiceAccount &account)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto field = [form](const char *name, const QString &value) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + '"');
        part.setBody(value.toUtf8());
        form->append(part);
    };
    field("email", account.email);
    field("password", account.demoPassword);
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/auth/login")));
    request.setRawHeader("accept", KestrovaAPI::applicationJson);
    request.setRawHeader("device-id", DeviceId::get());
    QNetworkReply *reply = manager.post(request, form);
    form->setParent(reply);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray token = reply->isFinished() && reply->error() == QNetworkReply::NoError
                                 ? reply->rawHeader("api-token")
                                 : QByteArray();
    delete reply;
    return QString::fromUtf8(token);
}

} // namespace kestrova::bench
