#pragma once

#include "platform/AutoUpdater.h"

// The updater of a build whose updates come from elsewhere (an application store, the system's packages): it
// never finds anything, and the settings dialog shows the version alone.
class StoreAutoUpdater : public AutoUpdater
{
    Q_OBJECT

public:
    using AutoUpdater::AutoUpdater;

public slots:
    void checkForUpdateInformation() override;
    void checkForUpdates() override {}
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyChecksForUpdates() override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() override { return false; }
    bool justUpdated() override { return false; }
};
