#pragma once

#include "NetworkFakes.h"

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <QtGlobal>

#include <memory>
#include <set>

namespace kestrova::test {

// Two readers of the highest subscription: reader@example.org ("reader secret", id 7, with AI access)
// and other@example.org ("other secret", id 8).
inline ServiceAccounts twoReaders()
{
    const char *config = R"({
      "accounts": [
        {"id": 7, "email": "reader@example.org", "password": "reader secret", "name": "Ann", "last_name": "Lee",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": true},
        {"id": 8, "email": "other@example.org", "password": "other secret", "name": "Bob", "last_name": "Roe",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false}
      ]
    })";
    return ServiceAccounts::fromJson(QString::fromUtf8(config).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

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

// The ids of the library's books offered to an account of the level.
inline std::set<int> offeredBookIds(const SampleLibrary &library, const QString &level)
{
    std::set<int> ids;
    for (const SampleBook &book : library.books()) {
        if (SampleLibrary::isOffered(book, level))
            ids.insert(book.id);
    }
    return ids;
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
