#pragma once

#include "update/DatabaseUpdaterPrivate.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class KestrovaDB;
class QThread;

// What the interface runs one library update through. The worker lives on a thread of its own; the
// facade mirrors what it reports. Every live facade is in a registry that any thread may ask whether an
// update runs.
class DatabaseUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(qint64 progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qint64 progressTotal READ progressTotal NOTIFY progressTotalChanged)
    Q_PROPERTY(int progressInPercent READ progressInPercent NOTIFY progressInPercentChanged)
    Q_PROPERTY(qint64 bundleReceived READ bundleReceived NOTIFY bundleProgressChanged)
    Q_PROPERTY(qint64 bundleTotal READ bundleTotal NOTIFY bundleProgressChanged)
    Q_PROPERTY(QString bundlePhase READ bundlePhase NOTIFY bundleProgressChanged)
    Q_PROPERTY(bool isUpdateExists READ isUpdateExists NOTIFY statusChanged)
    Q_PROPERTY(QString databaseUpdateDate READ databaseUpdateDate NOTIFY statusChanged)

public:
    enum Status {
        Invalid = 0,
        LoadingCatalogs = 1,
        LoadingBooks = 2,
        LoadingGlossaries = 3,
        InstallGlossaries = 4,
        FinalAction = 5,
        Finished = 6,
        Failed = 7,
        Rejected = 8,
    };
    Q_ENUM(Status)

    explicit DatabaseUpdater(QObject *parent = nullptr);
    ~DatabaseUpdater() override;

    Status status() const { return Status(m_status.load()); }
    bool isActive() const;
    const QString &errorText() const { return m_errorText; }
    qint64 progress() const { return m_progress; }
    qint64 progressTotal() const { return m_progressTotal; }
    int progressInPercent() const { return m_progressInPercent; }
    qint64 bundleReceived() const { return m_bundleReceived; }
    qint64 bundleTotal() const { return m_bundleTotal; }
    const QString &bundlePhase() const { return m_bundlePhase; }
    bool isUpdateExists() const;
    QString databaseUpdateDate() const;

    // The sign-in token and subscription level the next start uses; by default those of the application.
    void setAccount(const QString &token, const QString &subscribeLevel);
    // The waits of the next start; by default the service's.
    void setTiming(const DatabaseUpdaterTiming &timing) { m_timing = timing; }

    // The worker of the running update, for work handed to it on its own thread (a library bundle); null
    // before the first start.
    DatabaseUpdaterPrivate *worker() const { return m_pImpl; }

    static bool isUpdateInProcess();
    static bool isUpdateInStatus(Status status);
    static void resetStatus(const std::shared_ptr<KestrovaDB> &db, bool withUpdateTime);
    static bool isActiveStatus(int status) { return status >= LoadingCatalogs && status <= FinalAction; }

public slots:
    void updateBase();
    void checkUpdateOnly();
    void reject();

signals:
    void statusChanged();
    void errorTextChanged();
    void progressChanged();
    void progressTotalChanged();
    void progressInPercentChanged();
    void bundleProgressChanged();

private slots:
    void handleStatusChanged(int status);
    void handleErrorTextChanged(const QString &s);
    void handleProgressChanged(qint64 progress);
    void handleProgressTotalChanged(qint64 progressTotal);

private:
    void init(bool checkOnly);
    void release();
    void updateProgressInPercent();

    QThread *m_thread = nullptr;
    DatabaseUpdaterPrivate *m_pImpl = nullptr;
    // Written on the GUI thread, read by any thread through the registry.
    std::atomic<int> m_status{Invalid};
    QString m_errorText;
    qint64 m_progress = 0;
    qint64 m_progressTotal = 0;
    int m_progressInPercent = 0;
    qint64 m_bundleReceived = 0;
    qint64 m_bundleTotal = 0;
    QString m_bundlePhase;
    bool m_checkRun = false;
    bool m_updateFound = false;
    bool m_accountSet = false;
    QString m_token;
    QString m_subscribeLevel;
    DatabaseUpdaterTiming m_timing;
};
