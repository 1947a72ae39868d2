#pragma once

#include "NetworkFakes.h"

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "libraryservice/LibraryService.h"

#include <QtGlobal>

#include <memory>

namespace kestrova::test {

// The stand-in service on loopback with the given library and accounts, on the given port (0: a free one);
// the client's base address (KESTROVA_API_URL) points at it until cleared. Null when it could not listen.
inline std::unique_ptr<LibraryService> startStandIn(const std::shared_ptr<const SampleLibrary> &library,
                                                   const ServiceAccounts &accounts, quint16 port = 0)
{
    auto service = std::make_unique<LibraryService>();
    service->setAccounts(accounts);
    service->setLibrary(library);
    if (service->start(port) == 0)
        return nullptr;
    qputenv("KESTROVA_API_URL", service->baseUrl().toUtf8());
    return service;
}

// Signs the test reader in and returns the session token (empty when refused).
inline QString signInReader(KestrovaAPI &api)
{
    const int id = api.postMultiPart("/auth/login", QVariantMap{{"email", "reader@example.org"},
                                                                {"password", "reader secret"}});
    KestrovaAPIResult *result = waitFor(api, id);
    return result ? result->getToken() : QString();
}

} // namespace kestrova::test
