#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class FavoriteHelper;
class FavoritesSyncManagerImpl;
class KestrovaAPI;
class KestrovaDB;
class QTimer;
class Settings;

// Decides when favourites are synchronised with the account and owns the one run at a time: the switch kept in
// the settings, the sign-in gate, one timer that waits a second after the last change and backs off after
// errors, and the wait while a library update loads books. GUI thread only.
class FavoritesSyncManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    FavoritesSyncManager(Settings *settings, KestrovaAPI *apiClient, const std::shared_ptr<KestrovaDB> &db,
                         FavoriteHelper *favoriteHelper, QObject *parent);
    ~FavoritesSyncManager() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // A run is working, not merely waiting for another device's run to end.
    bool active() const;

    // Whether local favourites changed since the last completed synchronisation.
    Q_INVOKABLE bool isNeedFavoritesSync();

    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    FavoriteHelper *favoriteHelper() const { return m_favoriteHelper; }
    // The timer and the current run, for those who watch the schedule.
    const QTimer *syncTimer() const { return m_syncTimer; }
    FavoritesSyncManagerImpl *run() const { return m_impl; }

    void startSyncTimer(const std::chrono::milliseconds &interval);
    void stopSyncTimer();
    void deleteImpl();

signals:
    void enabledChanged();
    void activeChanged();

public slots:
    void setIsAuthorized(bool isAuthorized);
    void onFavoritesChanged();
    void onTimerStartSyncTimeout();
    void onSyncFinished();
    void onSyncError();
    void onTimerRestartActiveChanged();

private:
    Settings *m_settings;
    KestrovaAPI *m_apiClient;
    std::shared_ptr<KestrovaDB> m_db;
    FavoriteHelper *m_favoriteHelper;
    QTimer *m_syncTimer;
    FavoritesSyncManagerImpl *m_impl = nullptr;
    bool m_isAuthorized = false;
    bool m_enabled;
};
