#pragma once

#include "app/BookDownloadTransport.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class KestrovaAPIResult;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The program's one client of the library web service's JSON API. A call returns a request id at once;
// the answer is kept as a KestrovaAPIResult under that id, announced by received(id), until the caller
// removes it or the store time passes.
class KestrovaAPI : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)

public:
    using NetworkFactory = BookDownloadTransport::NetworkFactory;

    static constexpr int defaultSilentRequestDelayMs = 30000;
    static constexpr int defaultStoreTimeMs = 60000;
    // How long a request may go without a byte moving, unless its path has a shorter limit of its own.
    static constexpr int defaultTransferTimeoutMs = 300000;
    // Where the stand-in service listens when the run script starts it.
    static constexpr const char *defaultBaseUrl = "http://127.0.0.1:8765";

    static const QByteArray applicationJson;

    explicit KestrovaAPI(QObject *parent);
    KestrovaAPI(QObject *parent, NetworkFactory bookNetworkFactory, int silentRequestDelayMs,
                NetworkFactory networkFactory, int storeTimeMs = defaultStoreTimeMs,
                int stallTimeoutMs = BookDownloadTransport::defaultStallTimeoutMs,
                qint64 maxBookBytes = BookDownloadTransport::defaultMaxReplyBytes,
                int transferTimeoutMs = defaultTransferTimeoutMs);
    ~KestrovaAPI() override;

    // The API root: KESTROVA_API_URL when set, else the stand-in's address; no trailing slash.
    static QString baseUrlFromEnvironment();
    QString baseUrl() const { return m_baseUrl; }
    // Plain http is allowed to loopback only; every other host needs https, since each request carries
    // the device id and, once signed in, the session token (and the sign-in the password).
    static bool isSafeUrl(const QUrl &url);

    QString token() const { return m_token; }
    // The value of the "device-id" header of every request of this client.
    const QByteArray &deviceId() const { return m_deviceId; }
    void setToken(const QString &token);
    void setStoreTime(int ms);
    // For requests the client does not shape itself; like the client's own, they follow no redirect that
    // leaves the origin. Replaced on sign-out and after a network failure: keep no pointer to it.
    QNetworkAccessManager *networkManager() const { return m_networkManager; }

    Q_INVOKABLE KestrovaAPIResult *getResult(int id) const;
    Q_INVOKABLE void removeResult(int id);
    Q_INVOKABLE int postMultiPart(const QString &query, const QVariant &data);
    Q_INVOKABLE int get(const QString &query);

    int get(const QString &path, const QByteArray &body, const QByteArray &contentType);
    int post(const QString &path, const QByteArray &body, const QByteArray &contentType);
    int post(const QString &path, std::unique_ptr<QHttpMultiPart> multiPart);
    int sendCustomRequest(const QString &path, const QByteArray &verb, const QByteArray &body,
                          const QByteArray &contentType);
    int deleteResource(const QString &path, const QByteArray &body, const QByteArray &contentType);
    int getBook(int bookId);

    void cancelBookDownloads();
    void clearSessionRequests();
    void reloadQNAM();
    void onReloadQNAM();
    // Whether a network failure has the manager replaced when the delay after it ends.
    bool isNetworkManagerReplacementDue() const { return m_reloadTimerId != 0; }

    static void addRequestCount();
    static int getRequestCountInMin();
    // The same at a given moment (seconds since the epoch).
    static int getRequestCountInMin(qint64 nowSecs);

signals:
    void tokenChanged();
    void received(int requestId);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void replyFinished();
    void resultDestroyed();

private:
    using Sender = std::function<QNetworkReply *(const QNetworkRequest &)>;

    // ownedByReply becomes a child of the reply, whether the request is sent or refused.
    int sendRequest(const QString &path, const QByteArray &contentType, const Sender &sender, bool book = false,
                    QObject *ownedByReply = nullptr);
    QNetworkRequest buildRequest(const QUrl &url, const QByteArray &contentType) const;
    int prepareReply(QNetworkReply *reply);
    void makeNetworkManager();
    QNetworkAccessManager *replaceNetworkManager();
    void alignExpiryTimer();
    int transferTimeoutOfGet(const QString &path) const;

    NetworkFactory m_networkFactory;
    QNetworkAccessManager *m_networkManager = nullptr;
    BookDownloadTransport *m_transport = nullptr;
    QByteArray m_deviceId;
    QString m_baseUrl;
    QString m_token;
    QByteArray m_tokenBytes;
    int m_lastRequestId = 0;
    int m_storeTime = defaultStoreTimeMs;
    int m_transferTimeoutMs = defaultTransferTimeoutMs;
    std::map<int, KestrovaAPIResult *> m_results;
    int m_expiryTimerId = 0;
    int m_reloadTimerId = 0;
    const QByteArray m_formDataPrefix = QByteArrayLiteral("form-data; name=\"");
    const QByteArray m_formDataSuffix = QByteArrayLiteral("\"");

    static std::deque<qint64> m_requestTimes;
    static QMutex m_requestTimesMutex;
};
