#pragma once

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"

#include "SampleLibrary.h"

#include <QString>

#include <functional>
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

    // A connection of its own to the library file, opened and initialised, for writing a library into it.
    std::shared_ptr<KestrovaDB> openLibraryFile() const
    {
        auto db = std::make_shared<KestrovaDB>();
        db->open(m_locations->getDBFilePath(), 60000, QStringLiteral("WAL"));
        db->init();
        return db;
    }

private:
    Settings m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
};

// Generates the library and has `write` write it into the library file of `library`; returns its books.
inline int generateInto(const SignedInLibrary &library, const SampleLibraryOptions &options,
                        const std::function<void(const SampleLibrary &sample, KestrovaDB &db)> &write)
{
    const SampleLibrary sample = SampleLibrary::generate(options);
    const std::shared_ptr<KestrovaDB> db = library.openLibraryFile();
    write(sample, *db);
    return sample.stats().books;
}

} // namespace kestrova::bench
