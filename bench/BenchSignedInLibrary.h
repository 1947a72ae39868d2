#pragma once

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"

#include <QString>

#include <memory>
#include <thread>

namespace kestrova::bench {

// The library as the program reaches it after a sign-in: the data directory's library file through the
// registered connection manager, and a signed-in user, so that the writers run.
class SignedInLibrary
{
public:
    explicit SignedInLibrary(const QString &dataDir)
    {
        KestrovaText::initTextTables();
        m_settings.setValue(QStringLiteral("Locations/Data"), dataDir);
        m_locations = std::make_unique<LocationInfo>(&m_settings, nullptr);
        ApplicationServices::setLocationInfo(m_locations.get());
        m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
        ApplicationServices::setDBThreadMngr(m_manager.get());
        ApplicationServices::setAuthorized(true);
    }

    ~SignedInLibrary()
    {
        ApplicationServices::setAuthorized(false);
        ApplicationServices::setDBThreadMngr(nullptr);
        m_manager.reset();
        ApplicationServices::setLocationInfo(nullptr);
    }

    SignedInLibrary(const SignedInLibrary &) = delete;
    SignedInLibrary &operator=(const SignedInLibrary &) = delete;

    LocationInfo *locations() const { return m_locations.get(); }

private:
    Settings m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
};

} // namespace kestrova::bench
