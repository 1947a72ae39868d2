#pragma once

#include "update/ArchiveEntryReader.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Sends the book archive requests of the web API client on network managers of its own and recovers
// downloads that went quiet: a download without data for the stall time-out, and the silent downloads of
// a manager whose connection the server gave up, are aborted with "KAPI_connectionRecovery" so the library
// update sends them again. A reply larger than the largest book archive the import admits is aborted with
// "KAPI_tooLarge" and "KAPI_cancelled": sending it again would bring the same bytes, so the update counts it
// as a failed book, not as a lost connection.
class BookDownloadTransport : public QObject
{
public:
    using NetworkFactory = std::function<QNetworkAccessManager *(QObject *parent)>;

    static constexpr int defaultStallTimeoutMs = 60000;
    // A book is held whole in memory until it is imported, and the import refuses an entry larger than this.
    static constexpr qint64 defaultMaxReplyBytes = ArchiveLimits::bookArchive().entryBytes;

    // One network manager with its bookkeeping.
    struct Generation
    {
        QPointer<QNetworkAccessManager> networkManager;
        int activeRequests = 0; // downloads issued here whose reply still exists
        int number = 0;
        bool retired = false; // takes no new downloads; the manager goes when the last reply does
    };

    // One running download.
    struct State
    {
        QPointer<QNetworkReply> reply;
        std::shared_ptr<Generation> generation;
        bool responded = false; // a status, a header or data arrived
    };

    BookDownloadTransport(QObject *parent, NetworkFactory networkFactory, int silentRequestDelayMs,
                          int stallTimeoutMs = defaultStallTimeoutMs, qint64 maxReplyBytes = defaultMaxReplyBytes);
    ~BookDownloadTransport() override;

    QNetworkReply *get(const QNetworkRequest &request);
    void retire(const std::shared_ptr<Generation> &generation);
    void cancelAll();
    void checkSilentRequests(const std::shared_ptr<Generation> &generation);

private:
    std::shared_ptr<Generation> currentGeneration();
    void finishCheck(QNetworkReply *reply);
    void release(QNetworkReply *reply, const std::shared_ptr<State> &state);
    static void updateResponded(State &state);
    static void dropManager(Generation &generation);

    NetworkFactory m_networkFactory;
    int m_silentRequestDelay;
    int m_stallTimeout;
    qint64 m_maxReplyBytes;
    int m_lastGenerationNumber = 0;
    std::shared_ptr<Generation> m_currentGeneration;
    QHash<QNetworkReply *, std::shared_ptr<State>> m_states;
};
