#pragma once

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"

#include "SampleLibrary.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <thread>

// The demo library as an update leaves it, generated once per test program; each test works on a fresh copy
// that every thread reaches through the registered connection manager (KestrovaDB::getThreadDB), beside the
// registered page builder.
class DemoLibrary
{
public:
    DemoLibrary()
    {
        KestrovaText::initTextTables();
        SampleLibraryOptions options;
        options.size = SampleLibraryOptions::Size::Demo;
        m_sample = std::make_unique<SampleLibrary>(SampleLibrary::generate(options));
        m_template = m_dir.filePath(QStringLiteral("template.db"));
        auto db = std::make_shared<KestrovaDB>();
        db->open(m_template, 60000, QStringLiteral("DELETE"));
        db->init();
        m_sample->writeLibrary(*db);
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    }

    ~DemoLibrary()
    {
        release();
        ApplicationServices::setHtmlCreator(nullptr);
    }

    DemoLibrary(const DemoLibrary &) = delete;
    DemoLibrary &operator=(const DemoLibrary &) = delete;

    // A copy of the library as generated, registered for every thread; the copy before is let go.
    std::shared_ptr<KestrovaDB> freshCopy()
    {
        release();
        m_copyDir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<Settings>();
        m_settings->setValue(QStringLiteral("Locations/Data"), m_copyDir->path());
        m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
        if (!QFile::copy(m_template, m_locations->getDBFilePath()))
            return nullptr;
        ApplicationServices::setLocationInfo(m_locations.get());
        m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
        ApplicationServices::setDBThreadMngr(m_manager.get());
        return KestrovaDB::getThreadDB();
    }

    const SampleLibrary &sample() const { return *m_sample; }
    // The generated file itself, for installations that copy it on their own.
    const QString &templatePath() const { return m_template; }

private:
    void release()
    {
        ApplicationServices::setDBThreadMngr(nullptr);
        m_manager.reset();
        ApplicationServices::setLocationInfo(nullptr);
        m_locations.reset();
        m_settings.reset();
        m_copyDir.reset();
    }

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<SampleLibrary> m_sample;
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
};
