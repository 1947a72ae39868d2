#pragma once

#include <QObject>
#include <QString>

#include <memory>

class KestrovaDB;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUrl;

// What the cover and the photo loaders share: one timer that schedules all their work, the sign-in state
// they follow, the pause while an update downloads books, and the checks of the addresses they fetch.
// Lives on the thread of its connection and network manager.
class BackgroundImageLoader : public QObject
{
    Q_OBJECT

public:
    // Waits in milliseconds: the service's by default, shorter in tests.
    struct Timing
    {
        int signedInMs = 10000;      // from sign-in to the first item
        int updatePauseMs = 10000;   // between looks while an update downloads books
        int nextItemMs = 10;         // from a finished or skipped item to the next
        int chooseFailureMs = 5000;  // after a failure while choosing the next item
        int stepFailureMs = 1000;    // after a failure while fetching or storing an image
        int retryMs = 5000;          // a photo the server failed to give is tried again after this,
        int retryMaxMs = 600000;     // doubled at every failure up to this
        int transferTimeoutMs = 60000; // a download silent this long is given up
    };

    // An image larger than this is not an image of this library: it is refused unread.
    static constexpr qint64 defaultMaxImageBytes = qint64(32) << 20;

    ~BackgroundImageLoader() override;

    bool isAuthorized() const { return m_isAuthorized; }
    void setTiming(const Timing &timing) { m_timing = timing; }
    void setMaxImageBytes(qint64 bytes) { m_maxImageBytes = bytes; }

    // The stored image format (KestrovaDB::ImageFormat) a lower-cased address text ends with; 0 for none.
    static int imageFormatOf(const QString &lowerText);
    // Images come over the web only: http or https, with a host and without credentials.
    static bool isWebAddress(const QUrl &url);

public slots:
    void onIsAuthorizedChanged(bool isAuthorized);

protected:
    BackgroundImageLoader(const char *name, const Timing &timing, QNetworkAccessManager *networkManager,
                          const std::shared_ptr<KestrovaDB> &db, QObject *parent);

    // Run first by the work slot: stops the timer and tells whether work may go on. Signed out, the
    // loader waits for the next sign-in; while an update downloads books, it looks again later.
    bool passGate();
    // Sends one GET; the reply, a child of the loader carrying the property "format", is handed to
    // `replyFinished` and released after it. An answer larger than the image limit is aborted and marked
    // "tooLarge".
    QNetworkReply *get(const QUrl &url, int format);
    virtual void replyFinished(QNetworkReply *reply) = 0;
    static bool isTooLarge(const QNetworkReply *reply);

    std::shared_ptr<KestrovaDB> m_db;
    QNetworkAccessManager *m_networkManager;
    QTimer *m_timer;
    bool m_isAuthorized;
    Timing m_timing;

private:
    // Marks the reply refused for its size; false when it was already.
    bool refuseLarge(QNetworkReply *reply);

    const char *m_name;
    qint64 m_maxImageBytes = defaultMaxImageBytes;
};
