/*
 * Sends the program's requests to the web service and keeps each answer for a while under the
 * integer id its caller was given. The public request methods meet in sendRequest(), which checks
 * the address and adds the session headers, and prepareReply() assigns the id. When the reply
 * finishes, replyFinished() wraps it in a result, stores it in m_results and emits received(id);
 * the caller then reads it with getResult() until it is removed or a timer drops it for its age.
 * Books travel through a separate transport, so the ordinary network manager can be replaced,
 * which aborts whatever still runs on it, without touching them.
 */
#include "app/KestrovaAPI.h"

#include "app/DeviceId.h"
#include "app/KestrovaAPIResult.h"
#include "core/HandOver.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJSValue>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimerEvent>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace {

// The state of a request travels on its reply as dynamic properties, because replyFinished() has
// nothing but the sending reply to go by.
const char *const g_propertyId = "KAPI_id";
const char *const g_propertyBook = "KAPI_book";
const char *const g_propertyFinished = "KAPI_finished";
const char *const g_propertyCancelled = "KAPI_cancelled";
const char *const g_propertyTooLarge = "KAPI_tooLarge";

// Upper limits for particular GETs, not fixed values: transferTimeoutOfGet() takes the smaller of
// these and the client's general timeout. With a general timeout of 10000 ms, "/user" gets 10000,
// not 15000.
constexpr int g_userTransferTimeoutMs = 15000;
constexpr int g_listTransferTimeoutMs = 30000;
constexpr int g_expiryIntervalMs = 1000;
constexpr int g_reloadDelayMs = 1000;

// The answer to a request that must not leave the machine: it fails on the next turn of the event loop,
// so the caller gets its request id first and then an envelope like for any network failure.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(const QUrl &url, QObject *parent)
        : QNetworkReply(parent)
    {
        setUrl(url);
        setOperation(QNetworkAccessManager::CustomOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setError(QNetworkReply::ProtocolInvalidOperationError,
                 QStringLiteral("Refused to send a request to %1://%2: only https, or plain http to a loopback "
                                "host, may carry the session")
                     .arg(url.scheme(), url.host()));
        // Queued, because finished() emitted from the constructor would come before prepareReply()
        // has set the id and connected to it. With the reply as context, the call is dropped if
        // the reply is deleted first.
        QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
    }

    // Finishes at once; the queued finish() then finds the reply finished and emits nothing more.
    void abort() override { finish(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    void finish()
    {
        if (isFinished())
            return;
        // Set before the signals, so that their handlers already see a finished reply.
        setFinished(true);
        emit errorOccurred(error());
        emit finished();
    }
};

} // namespace

const QByteArray KestrovaAPI::applicationJson = QByteArrayLiteral("application/json");
// Static, so the count covers the requests of all clients in the process; each access holds
// m_requestTimesMutex.
std::deque<qint64> KestrovaAPI::m_requestTimes;
QMutex KestrovaAPI::m_requestTimesMutex;

// Empty factories and the declared defaults for the rest; makeNetworkManager() answers an empty
// factory with a plain QNetworkAccessManager.
KestrovaAPI::KestrovaAPI(QObject *parent)
    : KestrovaAPI(parent, NetworkFactory(), defaultSilentRequestDelayMs, NetworkFactory())
{
}

KestrovaAPI::KestrovaAPI(QObject *parent, NetworkFactory bookNetworkFactory, int silentRequestDelayMs,
                         NetworkFactory networkFactory, int storeTimeMs, int stallTimeoutMs, qint64 maxBookBytes,
                         int transferTimeoutMs)
    : QObject(parent)
    , m_networkFactory(std::move(networkFactory))
    , m_storeTime(storeTimeMs)
    , m_transferTimeoutMs(transferTimeoutMs)
{
    makeNetworkManager();
    m_transport = new BookDownloadTransport(this, std::move(bookNetworkFactory), std::max(1, silentRequestDelayMs),
                                            stallTimeoutMs, maxBookBytes);
    m_deviceId = DeviceId::get();
    m_baseUrl = baseUrlFromEnvironment();
    // A refused address does not make construction fail. sendRequest() checks each full address
    // again and answers with a RefusedReply, so callers still get an id and later a received().
    if (!isSafeUrl(QUrl(m_baseUrl, QUrl::TolerantMode)))
        qCritical("KestrovaAPI: the web service address \"%s\" is refused: it must be https, or plain http to a "
                  "loopback host; no request will be sent",
                  qUtf8Printable(m_baseUrl));
}

KestrovaAPI::~KestrovaAPI()
{
    // Done here while the client's members still exist: the transport is a child object, and
    // QObject deletes children only after this class's members are gone.
    m_transport->cancelAll();
}

QString KestrovaAPI::baseUrlFromEnvironment()
{
    QString base = qEnvironmentVariable("KESTROVA_API_URL").trimmed();
    if (base.isEmpty())
        base = QString::fromLatin1(defaultBaseUrl);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Decides whether an address may carry the token: https to a host, or plain http to this machine.
// An address without a host fails, whatever its scheme.
bool KestrovaAPI::isSafeUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    // No name lookup takes place: QHostAddress parses numeric addresses only, so another host name
    // yields a null address, which is not loopback, and is refused.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// Overwrites m_networkManager without deleting the one before; replaceNetworkManager() saves that
// pointer first. An empty factory, or one that returns null, leads to the default manager.
void KestrovaAPI::makeNetworkManager()
{
    m_networkManager = m_networkFactory ? m_networkFactory(this) : nullptr;
    if (!m_networkManager)
        m_networkManager = new QNetworkAccessManager(this);
    // On the manager as well as on each request: requests that others send on it carry the session too.
    m_networkManager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// Returns the former manager for the caller to delete, with nothing running on it any more: a reply that
// outlives its manager never finishes (its caller would wait for ever) and keeps the freed manager's address.
QNetworkAccessManager *KestrovaAPI::replaceNetworkManager()
{
    QNetworkAccessManager *former = m_networkManager;
    // First, so that a caller who sends again from its received() handler reaches the new manager.
    makeNetworkManager();

    // The client's own replies are its children until they finish; book downloads run on managers of the
    // transport and refused replies on none, so neither matches. The manager's children are the replies of
    // callers that use it directly.
    QList<QPointer<QNetworkReply>> running;
    for (QNetworkReply *reply : findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
        if (reply->manager() == former)
            running.append(reply);
    }
    for (QNetworkReply *reply : former->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
        running.append(reply);
    // Each abort finishes its reply at once; a handler may delete replies further down the list.
    for (const QPointer<QNetworkReply> &reply : std::as_const(running)) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
    return former;
}

void KestrovaAPI::setToken(const QString &token)
{
    if (token == m_token)
        return;
    // Requests already sent keep the token they were built with; the new one goes into the
    // requests built from here on.
    m_token = token;
    m_tokenBytes = token.toUtf8();
    emit tokenChanged();
}

void KestrovaAPI::setStoreTime(int ms)
{
    // Applies to answers already stored as well, since timerEvent() compares their age with the
    // current value on each tick.
    m_storeTime = ms;
}

// Null while the request is still running, and again once its answer was removed or has expired.
// The client may delete the result later, so callers should look it up by id rather than keep the
// pointer.
KestrovaAPIResult *KestrovaAPI::getResult(int id) const
{
    const auto it = m_results.find(id);
    return it == m_results.end() ? nullptr : it->second;
}

void KestrovaAPI::removeResult(int id)
{
    const auto it = m_results.find(id);
    if (it == m_results.end())
        return;
    // Deferred, so that a received() handler can remove the very result it is reading. The map
    // entry goes at once, and resultDestroyed() later finds nothing to erase.
    it->second->deleteLater();
    m_results.erase(it);
}

// --- requests ---------------------------------------------------------------------------------------------

int KestrovaAPI::transferTimeoutOfGet(const QString &path) const
{
    // An exact match: "/user" with a query string after it gets the general timeout.
    if (path == QLatin1String("/user"))
        return std::min(g_userTransferTimeoutMs, m_transferTimeoutMs);
    // The question mark is part of the prefix, so the list "/books/books?..." is limited while
    // "/books/books/5" keeps the general timeout.
    if (path.startsWith(QLatin1String("/base/")) || path.startsWith(QLatin1String("/books/books?")))
        return std::min(g_listTransferTimeoutMs, m_transferTimeoutMs);
    return m_transferTimeoutMs;
}

int KestrovaAPI::get(const QString &query)
{
    const int timeout = transferTimeoutOfGet(query);
    return sendRequest(query, QByteArray(), [this, timeout](const QNetworkRequest &built) {
        // A copy, because the sender receives the request as const; the value set here replaces
        // the general timeout from buildRequest().
        QNetworkRequest request = built;
        request.setTransferTimeout(timeout);
        return m_networkManager->get(request);
    });
}

// A GET with a body goes out as a custom verb and so bypasses transferTimeoutOfGet(): the general
// timeout applies whatever the path.
int KestrovaAPI::get(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    return sendCustomRequest(path, QByteArrayLiteral("GET"), body, contentType);
}

int KestrovaAPI::post(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    return sendRequest(path, contentType, [this, body](const QNetworkRequest &request) {
        return m_networkManager->post(request, body);
    });
}

int KestrovaAPI::post(const QString &path, std::unique_ptr<QHttpMultiPart> multiPart)
{
    // The network manager reads the parts while sending, so they must live as long as the reply.
    // sendRequest() makes the reply their parent, also when the request is refused, and they are
    // freed with it.
    QHttpMultiPart *body = multiPart.release();
    return sendRequest(
        path, QByteArray(),
        [this, body](const QNetworkRequest &request) { return m_networkManager->post(request, body); }, false,
        body);
}

int KestrovaAPI::postMultiPart(const QString &query, const QVariant &data)
{
    QVariant value = data;
    // A JavaScript object from QML can arrive wrapped in a QJSValue and has to be unwrapped before
    // it converts to a map. Data that is no map only logs a warning, and the form is posted
    // without parts.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    QVariantMap map;
    if (value.canConvert<QVariantMap>())
        map = value.toMap();
    else
        qWarning("KestrovaAPI::postMultiPart: Convert to QVariantMap error");

    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it.value().canConvert<QByteArray>())
            qWarning("KestrovaAPI::postMultiPart: Convert to QByteArray error");
        QHttpPart part;
        part.setRawHeader("Content-Disposition", m_formDataPrefix + it.key().toUtf8() + m_formDataSuffix);
        // Values are sent in their byte array form, so {id: 5} becomes a part "id" with the body
        // "5"; a value that does not convert is sent as an empty part.
        part.setBody(it.value().toByteArray());
        multiPart->append(part);
    }
    return post(query, std::move(multiPart));
}

int KestrovaAPI::sendCustomRequest(const QString &path, const QByteArray &verb, const QByteArray &body,
                                   const QByteArray &contentType)
{
    return sendRequest(path, contentType, [this, verb, body](const QNetworkRequest &request) {
        return m_networkManager->sendCustomRequest(request, verb, body);
    });
}

int KestrovaAPI::deleteResource(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    return sendCustomRequest(path, QByteArrayLiteral("DELETE"), body, contentType);
}

// The reply comes from the transport and is marked as a book, so an unknown network error on it
// does not cause the ordinary manager to be replaced.
int KestrovaAPI::getBook(int bookId)
{
    return sendRequest(
        QStringLiteral("/books/download/%1").arg(bookId), QByteArray(),
        [this](const QNetworkRequest &request) { return m_transport->get(request); }, true);
}

// The common path of all requests. The sender runs before this returns and must yield a reply,
// which is used without a null check; a refused address never reaches the sender but still gets a
// reply and an id.
int KestrovaAPI::sendRequest(const QString &path, const QByteArray &contentType, const Sender &sender, bool book,
                             QObject *ownedByReply)
{
    const QUrl url(m_baseUrl + path, QUrl::TolerantMode);
    qDebug("KestrovaAPI::sendRequest %s %s", qUtf8Printable(url.host()), qUtf8Printable(url.path()));
    QNetworkReply *reply = nullptr;
    // The joined address is tested, not the base alone, and only requests that pass are counted.
    if (isSafeUrl(url)) {
        reply = sender(buildRequest(url, contentType));
        addRequestCount();
    } else {
        qWarning("KestrovaAPI::sendRequest: refused %s://%s: neither https nor plain http to loopback",
                 qUtf8Printable(url.scheme()), qUtf8Printable(url.host()));
        reply = new RefusedReply(url, this);
    }
    if (book)
        reply->setProperty(g_propertyBook, true);
    if (ownedByReply)
        ownedByReply->setParent(reply);
    return prepareReply(reply);
}

QNetworkRequest KestrovaAPI::buildRequest(const QUrl &url, const QByteArray &contentType) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    // Redirects keep the raw headers, the token among them: follow none that leaves the origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("accept", applicationJson);
    request.setRawHeader("device-id", m_deviceId);
    // Without a token the header is left out altogether, not sent empty.
    if (!m_tokenBytes.isEmpty())
        request.setRawHeader("Api-Authorization", m_tokenBytes);
    return request;
}

int KestrovaAPI::prepareReply(QNetworkReply *reply)
{
    const int id = ++m_lastRequestId;
    // Takes the reply away from its manager's children. It then survives the manager's deletion,
    // and replaceNetworkManager() finds it among the client's own children.
    reply->setParent(this);
    reply->setProperty(g_propertyId, id);
    // The network thread can be the last to let go of this connection.
    connect(reply, &QNetworkReply::finished, this, HandOver::carried([this] { replyFinished(); }));
    return id;
}

// --- answers ----------------------------------------------------------------------------------------------

void KestrovaAPI::replyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // A book refused for its size was cancelled on purpose too, but its caller waits for that outcome.
    if (reply->property(g_propertyCancelled).toBool() && !reply->property(g_propertyTooLarge).toBool()) {
        // The caller cancelled, so no result is stored and received() is not emitted.
        reply->deleteLater();
        return;
    }
    if (reply->property(g_propertyFinished).toBool())
        return;
    // Marks the reply as answered, so that a repeated finished() does not build a second result
    // around it.
    reply->setProperty(g_propertyFinished, true);

    // A manager that failed this way tends to fail every later request too; book downloads have their own.
    if (reply->error() == QNetworkReply::UnknownNetworkError && !reply->property(g_propertyBook).toBool())
        reloadQNAM();

    const int id = reply->property(g_propertyId).toInt();
    auto *result = new KestrovaAPIResult(reply, id, QDateTime::currentMSecsSinceEpoch(), this);
    connect(result, &QObject::destroyed, this, &KestrovaAPI::resultDestroyed);
    const auto [it, inserted] = m_results.try_emplace(id, result);
    if (!inserted) {
        it->second->deleteLater();
        // The newer answer takes the place of one still stored under the id. Destroying the old
        // one does not disturb the new entry, because resultDestroyed() compares pointers, not
        // ids.
        it->second = result;
    }
    // Emitted once the result is stored, so handlers can fetch it at once. The timer is aligned
    // afterwards, because a handler may already have removed the last result and then no timer is
    // needed.
    emit received(id);
    alignExpiryTimer();
}

// Keeps m_results free of dangling pointers when a result is deleted by something other than
// removeResult(). Only the pointer is compared, since the object is already being destroyed.
void KestrovaAPI::resultDestroyed()
{
    const QObject *destroyed = sender();
    for (auto it = m_results.begin(); it != m_results.end(); ++it) {
        if (it->second == destroyed) {
            m_results.erase(it);
            return;
        }
    }
}

// Keeps the expiry timer running only while answers are stored; 0 stands for no timer. Calling it
// when nothing has changed does nothing.
void KestrovaAPI::alignExpiryTimer()
{
    if (!m_results.empty() && m_expiryTimerId == 0) {
        m_expiryTimerId = startTimer(g_expiryIntervalMs, Qt::CoarseTimer);
    } else if (m_results.empty() && m_expiryTimerId != 0) {
        killTimer(m_expiryTimerId);
        m_expiryTimerId = 0;
    }
}

void KestrovaAPI::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_expiryTimerId && m_expiryTimerId != 0) {
        if (m_results.empty()) {
            alignExpiryTimer();
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Ids are collected first, because removeResult() erases from the map this loop walks
        // through.
        std::vector<int> expired;
        for (const auto &[id, result] : m_results) {
            // With a store time of 5000 ms, an answer aged exactly 5000 stays and one aged 5001
            // goes. The check runs about once a second, so an answer can outlive its time by
            // roughly that much.
            if (now - result->time() > m_storeTime)
                expired.push_back(id);
        }
        for (const int id : expired)
            removeResult(id);
        alignExpiryTimer();
    } else if (event->timerId() == m_reloadTimerId && m_reloadTimerId != 0) {
        // The timer id is still set during the replacement, so a reloadQNAM() called from a
        // handler of an aborted reply does not start another timer.
        onReloadQNAM();
        killTimer(m_reloadTimerId);
        m_reloadTimerId = 0;
    } else {
        QObject::timerEvent(event);
    }
}

// --- housekeeping -----------------------------------------------------------------------------------------

void KestrovaAPI::cancelBookDownloads()
{
    m_transport->cancelAll();
}

void KestrovaAPI::clearSessionRequests()
{
    cancelBookDownloads();
    // The answers of the session that ends. The envelopes of the requests aborted with the manager come later
    // and stay: they are how their callers learn that those requests ended.
    std::vector<int> ids;
    ids.reserve(m_results.size());
    for (const auto &entry : m_results)
        ids.push_back(entry.first);
    // Can be deleted on the spot because replaceNetworkManager() has already aborted what was
    // running on it. Those aborts run the callers' handlers inside this call, and requests they
    // send go to the new manager.
    delete replaceNetworkManager();
    // Handlers run by the aborts may have removed some of these already; removeResult() ignores an
    // id it does not find.
    for (const int id : ids)
        removeResult(id);
}

// Waits a second instead of replacing the manager inside the handler of one of its own replies.
// Failures that arrive while the timer is pending share the one replacement.
void KestrovaAPI::reloadQNAM()
{
    if (m_reloadTimerId == 0)
        m_reloadTimerId = startTimer(g_reloadDelayMs, Qt::CoarseTimer);
}

void KestrovaAPI::onReloadQNAM()
{
    replaceNetworkManager()->deleteLater();
}

void KestrovaAPI::addRequestCount()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QMutexLocker locker(&m_requestTimesMutex);
    m_requestTimes.push_back(now);
}

int KestrovaAPI::getRequestCountInMin()
{
    return getRequestCountInMin(QDateTime::currentSecsSinceEpoch());
}

// Drops the times older than 60 seconds and counts the rest: at 1000, an entry of 939 goes and one
// of 940 still counts. Dropped entries are gone for good, so a later call with a smaller nowSecs
// does not see them.
int KestrovaAPI::getRequestCountInMin(qint64 nowSecs)
{
    QMutexLocker locker(&m_requestTimesMutex);
    while (!m_requestTimes.empty() && m_requestTimes.front() < nowSecs - 60)
        m_requestTimes.pop_front();
    return int(m_requestTimes.size());
}
