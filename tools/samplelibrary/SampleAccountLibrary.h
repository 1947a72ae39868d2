#pragma once

#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "database/DBThreadMngr.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/WordByWordIndex.h"

#include <QString>

#include <memory>

class KestrovaDB;

// A data directory holding an account's library file (made when absent), and the services a running
// program registers for the import and the update: the connection manager, the events hub and the
// word-by-word and glossary indexes. Registered with ApplicationServices while the object lives, for
// the thread that makes it.
class SampleAccountLibrary
{
public:
    explicit SampleAccountLibrary(const QString &dataDir);
    ~SampleAccountLibrary();

    SampleAccountLibrary(const SampleAccountLibrary &) = delete;
    SampleAccountLibrary &operator=(const SampleAccountLibrary &) = delete;

    QString dbFilePath() const { return m_locations->getDBFilePath(); }
    // The connection of the calling thread.
    std::shared_ptr<KestrovaDB> db() const;
    KestrovaEvents &events() { return m_events; }
    WordByWordIndex &wordByWordIndex() { return m_wordByWordIndex; }
    GlossaryIndex &glossaryIndex() { return m_glossaryIndex; }

private:
    Settings m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
    KestrovaEvents m_events;
    WordByWordIndex m_wordByWordIndex;
    GlossaryIndex m_glossaryIndex;
};
