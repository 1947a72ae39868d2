/*
 * Opens an account database under a data directory and registers the services that other code
 * finds through ApplicationServices, then clears them in reverse order. The registered pointers
 * refer to members, so they hold only while the object lives.
 */
#include "SampleAccountLibrary.h"

#include "app/ApplicationServices.h"
#include "database/KestrovaDB.h"

#include <QDir>

#include <thread>

SampleAccountLibrary::SampleAccountLibrary(const QString &dataDir)
{
    QDir().mkpath(dataDir);
    m_settings.setValue(QStringLiteral("Locations/Data"), dataDir);
    m_locations = std::make_unique<LocationInfo>(&m_settings, nullptr);
    ApplicationServices::setLocationInfo(m_locations.get());
    {
        // Opens and initialises the database through a pointer released at the end of the block,
        // before the connection manager is made.
        const auto library = std::make_shared<KestrovaDB>();
        library->open(m_locations->getDBFilePath(), 60000, QStringLiteral("WAL"));
        library->init();
    }
    m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
    ApplicationServices::setDBThreadMngr(m_manager.get());
    ApplicationServices::setEvents(&m_events);
    m_wordByWordIndex.init();
    ApplicationServices::setWordByWordIndex(&m_wordByWordIndex);
    m_glossaryIndex.init();
    ApplicationServices::setGlossaryIndex(&m_glossaryIndex);
}

SampleAccountLibrary::~SampleAccountLibrary()
{
    ApplicationServices::setGlossaryIndex(nullptr);
    ApplicationServices::setWordByWordIndex(nullptr);
    ApplicationServices::setEvents(nullptr);
    ApplicationServices::setDBThreadMngr(nullptr);
    // Destroyed only after it is no longer registered.
    m_manager.reset();
    ApplicationServices::setLocationInfo(nullptr);
}

std::shared_ptr<KestrovaDB> SampleAccountLibrary::db() const
{
    return KestrovaDB::getThreadDB();
}
