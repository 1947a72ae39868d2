#pragma once

#include "libraryservice/ServiceAccounts.h"
#include "libraryservice/ServiceFault.h"
#include "libraryservice/ServiceStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpSocket;
class SampleLibrary;
struct SampleBook;
struct SampleBundle;

// The local stand-in of the library web service: every path the program uses, answered on 127.0.0.1 the
// way the program sends and reads them, over a sample library, with switchable faults for the program's
// error handling. Runs on the thread that made it; usable in-process from tests and from its own program.
class LibraryService : public QObject
{
    Q_OBJECT

public:
    // The port the run command uses; the generator's default addresses point here.
    static constexpr quint16 defaultPort = 8765;

    explicit LibraryService(QObject *parent = nullptr);
    ~LibraryService() override;

    // The built-in demo accounts until replaced.
    void setAccounts(ServiceAccounts accounts);
    const ServiceAccounts &accounts() const { return m_accounts; }
    // The SQLite file for sessions and favourites; ":memory:" (the default) keeps them for this object only.
    // Takes effect at the next start().
    void setStatePath(const QString &path);
    // The library served; may be replaced while running. Without one the library paths answer 503.
    void setLibrary(std::shared_ptr<const SampleLibrary> library);
    const SampleLibrary *library() const { return m_library.get(); }

    // Listens on 127.0.0.1; port 0 takes a free port. Returns the port, or 0 when it cannot listen.
    // Throws Exception when the state file cannot be opened.
    quint16 start(quint16 port = 0);
    // Closes the listener and every open connection, stalled ones included. The state stays.
    void stop();
    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", the base the program prepends to every path.
    QString baseUrl() const;

    void addFault(const ServiceFault &fault);
    // The text form ("status=503,path=/base/persons,count=2"); throws Exception when it does not parse.
    void addFault(const QString &text);
    void clearFaults();
    QList<ServiceFault> faults() const { return m_faults; }

    // Change times that replace the library's, so that a client's next update finds the book among the
    // changed ones and loads it again; its archive stays as it was. They outlive setLibrary, and one whose
    // book the library lacks has no effect. Like the faults, used on the service's own thread only.
    // `changeTime` is in seconds since the epoch, at least 1; 0 takes the next second. Returns the time
    // set. Throws Exception when there is no library, the library lacks the book, or the time is negative.
    qint64 markBookChanged(int bookId, qint64 changeTime = 0);
    // The text form "ID" or "ID=TIME"; throws Exception when it does not parse or names no book.
    qint64 markBookChanged(const QString &text);
    void clearChangedBooks();
    // Book id -> the change time set.
    QMap<int, qint64> changedBooks() const { return m_changedBooks; }

    // The Linux update list of the desktop update service, GET /app-update/list/linux/<language> ("ru", "en" or
    // "st"): {"version": ..., "url": ...}, served without the client's headers. Until set: version "1.0.0", older
    // than the program, and the stand-in's own release page at /app-update/release/linux. An empty url names
    // that page.
    void setAppUpdate(const QString &version, const QString &url = QString());
    QString appUpdateVersion() const { return m_appUpdateVersion; }
    QString appUpdateUrl() const;

    // The account's favourites sync state, read and set in-process; the state file opens on first use.
    // The account's sync status; none until a device has reported one.
    std::optional<ServiceStore::SyncStatus> syncStatus(int accountId) const;
    // Replaces the account's sync status, e.g. with another device's run started some time ago.
    void setSyncStatus(int accountId, const ServiceStore::SyncStatus &status);
    // The account's folders, with their data texts as the client sent them.
    QList<ServiceStore::Item> favoriteFolders(int accountId) const;
    // Stores folders in the account as a device's update would, e.g. what clients of another make left there.
    void putFavoriteFolders(int accountId, const QList<ServiceStore::Item> &folders);
    // The account's favourites, with their data texts as the client sent them.
    QList<ServiceStore::Item> favorites(int accountId) const;

    // One request as it arrived at a service path (the control paths are not recorded).
    struct ReceivedRequest
    {
        QString method;         // "GET", "POST", "DELETE", ...
        QString path;           // without the query
        QByteArray deviceId;    // the "device-id" header, empty when missing
        QByteArray contentType; // the "Content-Type" header, verbatim, empty when missing
        QByteArray body;
    };
    // The requests received since the start or the last clearing, oldest first, faulted ones included; the
    // newest 10,000.
    QList<ReceivedRequest> receivedRequests() const { return m_received; }
    void clearReceivedRequests() { m_received.clear(); }

    // The AI chat under "/api" (ai-chat.md beside this file). Unhealthy, "/api/health" answers 503, so that a
    // client's start-up can be made to fail and then recover.
    void setAiHealthy(bool healthy) { m_aiHealthy = healthy; }
    bool aiHealthy() const { return m_aiHealthy; }

    // Paths of the glossaries files, served without authorisation.
    static QString glossariesArchivePath();
    static QString glossariesMd5Path();

signals:
    // Every request at a service path as it arrives, before anything of its answer is decided or sent.
    void requestReceived(const QString &method, const QString &path);
    // Every request, once its answer has begun (status 0 when none was sent: a silent or dropped request). A
    // stall with a delay counts when its headers leave; one whose client goes first is never announced.
    void requestServed(const QString &method, const QString &path, int status);

public:
    // An answer before it is sent; public for the helpers in the source file.
    struct Reply
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // A book archive answer, which the book faults may rewrite.
        int bookId = 0;
        // A range answer of the bundle archive: the first byte sent and the whole archive.
        qint64 rangeStart = -1;
        QByteArray wholeBody;
    };

private:
    enum class Access {
        Open,    // glossaries and images: plain requests without the client's headers
        Public,  // sign-in: the client's headers, no token yet
        Account, // the client's headers and a valid token
        Bundle,  // the bundle download: a valid token, its own accept header
        Ai,      // the AI chat: a valid token as a bearer credential, from an account with AI access
    };

    struct Context
    {
        const QHttpServerRequest &request;
        QString path;
        QString argument; // the <arg> of the route, if any
        const ServiceAccount *account = nullptr;
    };

    using Handler = std::function<Reply(const Context &)>;

    void addRoutes();
    void addRoute(const QString &rule, int methods, Access access, Handler handler);
    void addArgumentRoute(const QString &rule, int methods, Access access, Handler handler);
    void serve(const QHttpServerRequest &request, QHttpServerResponder &&responder, Access access,
               const Handler &handler, const QString &argument);
    std::optional<Reply> checkAccess(Access access, Context &context) const;
    std::optional<Reply> rateLimited(const QString &path);
    ServiceFault *findFault(ServiceFault::Phase phase, const QString &path);
    // The answer of a Status or Envelope fault.
    static Reply faultReply(const ServiceFault &fault);
    // Opens the state file when it is not open yet.
    ServiceStore &store() const;
    bool applyBodyFault(ServiceFault &fault, Reply &reply) const;
    void deliver(QHttpServerResponder &&responder, Reply &&reply, ServiceFault *fault, const QString &method,
                 const QString &path);
    void hold(QTcpSocket *socket);
    static void consume(ServiceFault &fault);

    Reply login(const Context &context);
    Reply user(const Context &context) const;
    Reply catalogue(const Context &context) const;
    Reply bookList(const Context &context) const;
    Reply bookArchive(const Context &context) const;
    Reply glossaries(bool md5) const;
    Reply image(const Context &context) const;
    Reply bundleManifest(const Context &context);
    Reply bundleArchive(const Context &context);
    const SampleBundle *bundleFor(const ServiceAccount &account, QString *key);

    Reply syncStatusGet(const Context &context) const;
    Reply syncStatusStarted(const Context &context);
    Reply syncStatusCompleted(const Context &context);
    Reply syncStatusError(const Context &context);
    Reply timeInfo(const Context &context, int table) const;
    Reply foldersGet(const Context &context) const;
    Reply itemsPut(const Context &context, int table, const char *key, bool many);
    Reply itemsDelete(const Context &context, int table);
    Reply favoriteGet(const Context &context) const;

    // The library's books offered to the level that changed after `time`, with the marked change times.
    QList<SampleBook> offeredBooksChangedAfter(qint64 time, const QString &accountLevel) const;

    Reply aiHealth() const;
    Reply aiChat(const Context &context) const;

    Reply appUpdateList(const Context &context) const;
    Reply appUpdateRelease() const;

    Reply controlFaults(const Context &context);
    Reply controlChangedBooks(const Context &context);

    std::unique_ptr<QHttpServer> m_server;
    mutable std::unique_ptr<ServiceStore> m_store;
    QString m_statePath = QStringLiteral(":memory:");
    mutable QString m_storePath; // the file m_store has open
    QList<ReceivedRequest> m_received;
    ServiceAccounts m_accounts;
    std::shared_ptr<const SampleLibrary> m_library;
    QList<ServiceFault> m_faults;
    QMap<int, qint64> m_changedBooks; // book id -> change time
    QList<QPointer<QTcpSocket>> m_heldSockets;
    QHash<QString, std::shared_ptr<const SampleBundle>> m_bundles; // by archive key
    quint16 m_port = 0;
    QString m_appUpdateVersion = QStringLiteral("1.0.0");
    QString m_appUpdateUrl; // empty: the stand-in's own release page
    bool m_aiHealthy = true;
};
