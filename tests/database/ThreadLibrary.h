#pragma once

#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <thread>

// The library as the program has it after a sign-in: the hand-made fixture library in a data directory of
// its own, with what `more` adds, reached by every thread through the registered connection manager
// (KestrovaDB::getThreadDB).
class ThreadLibrary
{
public:
    explicit ThreadLibrary(const std::function<void(KestrovaDB &)> &more = {})
    {
        KestrovaText::initTextTables();
        m_settings.setValue(QStringLiteral("Locations/Data"), m_dir.path());
        m_locations = std::make_unique<LocationInfo>(&m_settings, nullptr);
        ApplicationServices::setLocationInfo(m_locations.get());
        LibraryFixture::createFile(m_locations->getDBFilePath(), more);
        m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
        ApplicationServices::setDBThreadMngr(m_manager.get());
    }

    ~ThreadLibrary()
    {
        ApplicationServices::setDBThreadMngr(nullptr);
        m_manager.reset();
        ApplicationServices::setLocationInfo(nullptr);
    }

    ThreadLibrary(const ThreadLibrary &) = delete;
    ThreadLibrary &operator=(const ThreadLibrary &) = delete;

    QString path() const { return m_locations->getDBFilePath(); }
    // The settings the locations are read from; not registered.
    Settings &settings() { return m_settings; }

private:
    QTemporaryDir m_dir;
    Settings m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
};
