#pragma once

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/UserObject.h"
#include "libraryservice/ServiceAccounts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QVariantMap>

namespace kestrova::bench {

// Signs the stand-in's demo account in as the login page does, for the child processes that prepare a signed-in
// profile. Returns the child's exit code: 0 signed in, 3 the service refused, 4 the account runtime did not open.
inline int signInDemoAccount(Kestrova &app)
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
        return 3;
    app.user()->fromResult(result);
    api->setToken(result->getToken());
    return app.loginApplication(true) ? 0 : 4;
}

} // namespace kestrova::bench
