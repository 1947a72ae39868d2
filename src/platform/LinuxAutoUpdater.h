#pragma once

#include "platform/AutoUpdater.h"

class UpdateChecker;

// Looks for newer versions in the Linux update list of the desktop update service and shows the found
// release's page in the system browser. It downloads and installs nothing, and never acts on its own.
class LinuxAutoUpdater : public AutoUpdater
{
    Q_OBJECT

public:
    // Where the list lies below the service's address; the interface language's short code follows.
    static const char *const listPath;

    LinuxAutoUpdater(const QString &serviceUrl, QObject *parent);

    UpdateChecker *checker() const { return m_checker; }

public slots:
    void checkForUpdateInformation() override;
    // Opens the release page of the last good list; nothing while a check runs or after a failed one.
    void checkForUpdates() override;
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyChecksForUpdates() override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() override { return false; }
    bool justUpdated() override { return false; }

private slots:
    void updateCheckerFinished();

private:
    UpdateChecker *m_checker = nullptr;
};
