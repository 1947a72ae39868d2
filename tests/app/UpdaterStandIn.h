#pragma once

#include "update/DatabaseUpdater.h"

#include <QObject>
#include <QString>

// Stands in for the update facade, so that a dialog can be shown in any state without running an update: the
// settings dialog's library button and the update dialog each read their part of it. The calls are counted.
// A facade that never starts: its own members hide those of the real one.
class UpdaterStandIn : public DatabaseUpdater
{
    Q_OBJECT
    Q_PROPERTY(int status MEMBER status NOTIFY statusChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY statusChanged)
    Q_PROPERTY(bool isUpdateExists MEMBER isUpdateExists NOTIFY statusChanged)
    Q_PROPERTY(QString databaseUpdateDate MEMBER databaseUpdateDate NOTIFY statusChanged)
    Q_PROPERTY(QString errorText MEMBER errorText NOTIFY errorTextChanged)
    Q_PROPERTY(int progress MEMBER progress NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal MEMBER progressTotal NOTIFY progressChanged)
    Q_PROPERTY(int progressInPercent MEMBER progressInPercent NOTIFY progressChanged)
    Q_PROPERTY(qint64 bundleReceived MEMBER bundleReceived NOTIFY bundleProgressChanged)
    Q_PROPERTY(qint64 bundleTotal MEMBER bundleTotal NOTIFY bundleProgressChanged)
    Q_PROPERTY(QString bundlePhase MEMBER bundlePhase NOTIFY bundleProgressChanged)

public:
    int status = DatabaseUpdater::Invalid;
    bool isUpdateExists = false;
    QString databaseUpdateDate;
    QString errorText;
    int progress = 0;
    int progressTotal = 0;
    int progressInPercent = 0;
    qint64 bundleReceived = 0;
    qint64 bundleTotal = 0;
    QString bundlePhase;
    int checks = 0;
    int rejects = 0;

    bool isActive() const { return DatabaseUpdater::isActiveStatus(status); }

public slots:
    void checkUpdateOnly() { ++checks; }
    void updateBase() {}
    void reject() { ++rejects; }

signals:
    void statusChanged();
    void errorTextChanged();
    void progressChanged();
    void bundleProgressChanged();
};
