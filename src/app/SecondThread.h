#pragma once

#include <QObject>

#include <memory>

class BookCoversLoader;
class KestrovaDB;
class PersonPhotoLoader;
class QNetworkAccessManager;
class QThread;

// The long-lived worker thread of an account's runtime, "KestrovaSecondThread", with a library connection
// and a network manager of its own, where covers and photographs are fetched in the background. Services
// move their workers onto `thread` and use `db` there.
// Runs at most once: sign-out deletes it and makes a fresh one for the next account.
class SecondThread : public QObject
{
    Q_OBJECT

public:
    explicit SecondThread(QObject *parent = nullptr);
    ~SecondThread() override;

    void init();

    QThread *thread() const { return m_thread; }
    // Set once the thread has started; null when its connection could not be opened. Used on that thread.
    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    QNetworkAccessManager *networkManager() const { return m_networkManager; }
    // Made with the connection; used on the thread.
    BookCoversLoader *coversLoader() const { return m_coversLoader; }
    PersonPhotoLoader *photoLoader() const { return m_photoLoader; }

private slots:
    void threadStarted();
    void threadFinished();

private:
    QThread *m_thread;
    std::shared_ptr<KestrovaDB> m_db;
    QNetworkAccessManager *m_networkManager = nullptr;
    BookCoversLoader *m_coversLoader = nullptr;
    PersonPhotoLoader *m_photoLoader = nullptr;
};
