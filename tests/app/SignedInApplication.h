#pragma once

#include "ApplicationMain.h"
#include "StandInService.h"

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/UserObject.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <QNetworkProxy>
#include <QUrl>

#include <memory>

namespace kestrova::test {

// The port the application's web client was made for (see reserveStandInPort).
inline quint16 applicationPort()
{
    return QUrl(Kestrova::instance()->api()->baseUrl()).port();
}

// A tiny sample library of the seed. Given a port, the absolute addresses inside its archives point there.
inline std::shared_ptr<const SampleLibrary> tinySampleLibrary(quint32 seed, quint16 port = 0)
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = seed;
    if (port != 0)
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    return std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
}

// The stand-in on the port the application's web client was made for; null when it could not listen. (The
// machine's proxy settings are cleared for every test; an application proxy would also replace the engine's.)
inline std::unique_ptr<LibraryService> startStandInForApplication(const std::shared_ptr<const SampleLibrary> &library,
                                                                  const ServiceAccounts &accounts)
{
    return startStandIn(library, accounts, applicationPort());
}

// Whether the index writers have read every book the download queued for them.
inline bool booksIndexed()
{
    Kestrova *app = Kestrova::instance();
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        if (!app->db() || app->db()->selectBookForIndexingCount(language) != 0)
            return false;
    }
    return true;
}

// What the login page does before it calls loginApplication: the account's token and user data from the
// stand-in, in place of any earlier token. Whether the service accepted the sign-in.
inline bool signInAs(const QString &email, const QString &password)
{
    Kestrova *app = Kestrova::instance();
    KestrovaAPI *api = app->api();
    api->setToken(QString());
    const int id = api->postMultiPart("/auth/login", QVariantMap{{"email", email}, {"password", password}});
    KestrovaAPIResult *result = waitFor(*api, id);
    if (!result || !result->isSuccess())
        return false;
    app->user()->fromResult(result);
    api->setToken(result->getToken());
    return true;
}

} // namespace kestrova::test
