#pragma once

#include <QObject>
#include <QString>

// The program's one way to look for newer versions of itself. The application object makes one updater for
// the whole run; the settings dialog asks it and shows what it answers.
class AutoUpdater : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~AutoUpdater() override = default;

public slots:
    // Answered by one of the three signals, during the call or later.
    virtual void checkForUpdateInformation() = 0;
    // Leads the user to the newer version the way this updater can.
    virtual void checkForUpdates() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyChecksForUpdates() = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() = 0;
    virtual bool justUpdated() = 0;

signals:
    void findValidUpdate(const QString &version);
    void notFindUpdate();
    void errorCheckingUpdate();
};
