/*
 * Hands out download replies and watches them until they are destroyed, aborting those that stall,
 * grow too large or stay silent. get() books a reply under the current generation, a network
 * manager with a count of its living replies, and the reply's signals later lead to finishCheck()
 * and release(). When a connection was given up unanswered, retire() sets the generation aside, so
 * the next get() builds a new manager, and checkSilentRequests() later aborts replies that still
 * heard nothing. Markers are set on a reply before abort(), because abort() can emit finished
 * before it returns.
 */
#include "app/BookDownloadTransport.h"

#include "core/HandOver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {
const char *const g_propertyConnectionRecovery = "KAPI_connectionRecovery";
const char *const g_propertyCancelled = "KAPI_cancelled";
const char *const g_propertyId = "KAPI_id";
const char *const g_propertyTooLarge = "KAPI_tooLarge";
} // namespace

// Limits below 1 are raised to 1, so a time-out of -5 becomes 1 ms. A byte limit of at least 1
// also lets an absent length, which reads as 0, pass the size check.
BookDownloadTransport::BookDownloadTransport(QObject *parent, NetworkFactory networkFactory, int silentRequestDelayMs,
                                             int stallTimeoutMs, qint64 maxReplyBytes)
    : QObject(parent)
    , m_networkFactory(std::move(networkFactory))
    , m_silentRequestDelay(std::max(1, silentRequestDelayMs))
    , m_stallTimeout(std::max(1, stallTimeoutMs))
    , m_maxReplyBytes(std::max<qint64>(1, maxReplyBytes))
{
}

BookDownloadTransport::~BookDownloadTransport()
{
    // Must run while the members still exist, since aborting a reply can call back into this
    // object.
    cancelAll();
}

std::shared_ptr<BookDownloadTransport::Generation> BookDownloadTransport::currentGeneration()
{
    // A manager is made on first use and again after retire() or cancelAll() cleared the current
    // one, so the numbers run 1, 2, 3. Without a factory, or when it returns null, a plain manager
    // is used.
    if (!m_currentGeneration) {
        auto generation = std::make_shared<Generation>();
        QNetworkAccessManager *manager = m_networkFactory ? m_networkFactory(this) : nullptr;
        generation->networkManager = manager ? manager : new QNetworkAccessManager(this);
        generation->number = ++m_lastGenerationNumber;
        m_currentGeneration = std::move(generation);
    }
    return m_currentGeneration;
}

QNetworkReply *BookDownloadTransport::get(const QNetworkRequest &request)
{
    const std::shared_ptr<Generation> generation = currentGeneration();
    QNetworkReply *reply = generation->networkManager->get(request);
    ++generation->activeRequests;

    // The handlers below share this state, so it and its generation outlive the table entry, which
    // finishCheck() removes before the reply is destroyed.
    auto state = std::make_shared<State>();
    state->reply = reply;
    state->generation = generation;
    m_states.insert(reply, state);

    // Only body bytes count as life: a server that sends its headers and then nothing is stalled too.
    auto *stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(m_stallTimeout);
    connect(stall, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(g_propertyConnectionRecovery, true);
        reply->abort();
    });
    // The network thread can be the last to let go of the reply's connections, and with them of what their calls
    // hold.
    connect(reply, &QNetworkReply::readyRead, stall, HandOver::carried([reply, stall] {
        // Each arrival restarts the whole interval: with 60000 ms, data at second 50 moves the
        // deadline to second 110.
        if (reply->bytesAvailable() > 0)
            stall->start();
    }));
    connect(reply, &QNetworkReply::finished, stall, HandOver::carried([stall] { stall->stop(); }));
    stall->start();

    // The declared length stops a reply before its body comes; the bytes that arrived stop one whose length
    // is missing or wrong. The body waits in the reply until it ends, so what is available is what arrived.
    const qint64 maxBytes = m_maxReplyBytes;
    const auto refuseOversized = [reply, maxBytes](qint64 bytes) {
        if (bytes <= maxBytes || reply->isFinished())
            return;
        qWarning("Book transport request=%d aborted: %lld bytes exceed the limit of %lld",
                 reply->property(g_propertyId).toInt(), static_cast<long long>(bytes),
                 static_cast<long long>(maxBytes));
        reply->setProperty(g_propertyTooLarge, true);
        reply->setProperty(g_propertyCancelled, true);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, HandOver::carried([reply, refuseOversized] {
        refuseOversized(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    }));
    connect(reply, &QNetworkReply::readyRead, this, HandOver::carried([reply, refuseOversized] {
        refuseOversized(reply->bytesAvailable());
    }));
    // An unknown total comes as -1, so the received count decides. With a limit of 100, progress
    // of (40, -1) passes, while (40, 150) is refused before the rest arrives.
    connect(reply, &QNetworkReply::downloadProgress, this,
            HandOver::carried(
                [refuseOversized](qint64 received, qint64 total) { refuseOversized(std::max(received, total)); }));

    connect(reply, &QNetworkReply::metaDataChanged, this, HandOver::carried([state] { updateResponded(*state); }));
    connect(reply, &QNetworkReply::readyRead, this, HandOver::carried([state] { updateResponded(*state); }));
    connect(reply, &QNetworkReply::downloadProgress, this, HandOver::carried([state](qint64 received, qint64) {
        if (received > 0)
            state->responded = true;
    }));
    connect(reply, &QNetworkReply::finished, this, HandOver::carried([this, reply] { finishCheck(reply); }));
    // Bound to destruction, not to finished: the manager owns its replies, so it may go only after
    // the last of them is gone.
    connect(reply, &QObject::destroyed, this, HandOver::carried([this, reply, state] { release(reply, state); }));
    return reply;
}

void BookDownloadTransport::updateResponded(State &state)
{
    QNetworkReply *reply = state.reply;
    if (!reply)
        return;
    if (reply->bytesAvailable() > 0) {
        state.responded = true;
        return;
    }
    // A status of 0 is no answer, and headers are consulted only when there is no status at all.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() ? status.toInt() >= 1 : !reply->rawHeaderList().isEmpty())
        state.responded = true;
}

void BookDownloadTransport::finishCheck(QNetworkReply *reply)
{
    // After cancelAll() has emptied the table, an aborted reply finds no entry here and so cannot
    // retire its generation.
    const auto it = m_states.find(reply);
    if (it == m_states.end())
        return;
    const std::shared_ptr<State> state = it.value();
    m_states.erase(it);
    // The server gave up a connection of this manager without answering: its other requests on that
    // manager may never hear anything either.
    if (reply->error() == QNetworkReply::ContentReSendError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0)
        retire(state->generation);
}

void BookDownloadTransport::release(QNetworkReply *reply, const std::shared_ptr<State> &state)
{
    // The reply is only a key here, as its object is being destroyed. A new reply may already have
    // the same address, so the entry goes only if it still holds this state.
    const auto it = m_states.find(reply);
    if (it != m_states.end() && it.value() == state)
        m_states.erase(it);
    Generation &generation = *state->generation;
    --generation.activeRequests;
    if (generation.activeRequests <= 0 && generation.retired)
        dropManager(generation);
}

void BookDownloadTransport::dropManager(Generation &generation)
{
    // Deferred, because the caller can be inside a signal of a reply this manager owns. Clearing
    // the pointer makes a second call do nothing.
    if (generation.networkManager)
        generation.networkManager->deleteLater();
    generation.networkManager.clear();
}

void BookDownloadTransport::retire(const std::shared_ptr<Generation> &generation)
{
    // Several replies of one generation can fail in turn; only the first failure starts a check.
    if (!generation || generation->retired)
        return;
    generation->retired = true;
    if (generation == m_currentGeneration)
        m_currentGeneration.reset();
    qInfo("Book transport generation=%d retired; checking silent peers in %d ms", generation->number,
          m_silentRequestDelay);
    // The delay leaves the other requests time to answer. The lambda keeps the generation alive,
    // and the timer never fires once this object is gone.
    QTimer::singleShot(m_silentRequestDelay, this, [this, generation] { checkSilentRequests(generation); });
    if (generation->activeRequests <= 0)
        dropManager(*generation);
}

void BookDownloadTransport::checkSilentRequests(const std::shared_ptr<Generation> &generation)
{
    // Walks a snapshot, since an abort can re-enter finishCheck() and change m_states. For the
    // same reason each entry is looked up again before its reply is touched.
    const QList<std::shared_ptr<State>> states = m_states.values();
    for (const std::shared_ptr<State> &state : states) {
        if (state->generation != generation || !state->reply)
            continue;
        QNetworkReply *reply = state->reply;
        const auto it = m_states.constFind(reply);
        if (it == m_states.constEnd() || it.value() != state || reply->isFinished())
            continue;
        updateResponded(*state);
        if (state->responded)
            continue;
        qInfo("Book transport generation=%d recovering silent request=%d", generation->number,
              reply->property(g_propertyId).toInt());
        reply->setProperty(g_propertyConnectionRecovery, true);
        reply->abort();
    }
}

void BookDownloadTransport::cancelAll()
{
    // The table is emptied before the first abort, so the finished handlers cannot start a
    // recovery. The snapshot keeps the states alive meanwhile.
    const QList<std::shared_ptr<State>> states = m_states.values();
    m_states.clear();
    const std::shared_ptr<Generation> former = std::move(m_currentGeneration);
    m_currentGeneration.reset();
    if (former)
        former->retired = true;
    for (const std::shared_ptr<State> &state : states) {
        state->generation->retired = true;
        if (QNetworkReply *reply = state->reply) {
            reply->setProperty(g_propertyCancelled, true);
            reply->abort();
        }
    }
    // Managers whose replies are still being torn down go when their last reply does (release).
    if (former && former->activeRequests <= 0)
        dropManager(*former);
}
