// The glossaries phase of the update worker: the checksum file, the archive streamed to disk, and its
// install into the library and the glossary index.

#include "update/DatabaseUpdaterPrivate.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "core/Exception.h"
#include "core/GlossariesIdMngr.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "update/GlossariesArchive.h"
#include "update/UpdateConnectionRetry.h"

#include <quazip/quazip.h>

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Fetches the checksum of the glossaries archive, compares it with the installed one and, if they
// differ, streams the archive to a local file, checks its MD5 and unpacks it into the database and
// the index. Each stage is started by a finished reply or a queued call, and the handlers check
// m_status first, since the phase may have moved on meanwhile. m_loadGlossaryReply names the one
// request whose answer counts, and m_state.glossariesMd5 carries the expected checksum from the
// first stage to the last.
const QString g_md5Path = QStringLiteral("/storage/desktop-dictionaries-update/glossaries.zip.md5");
const QString g_archivePath = QStringLiteral("/storage/desktop-dictionaries-update/glossaries.zip");
// 50 * 1024 * 1024, compared with an estimate of the batch's size, not with memory actually
// measured.
constexpr quint64 g_flushBytes = 52428800;
// The checksum is 32 hexadecimal digits; anything far longer is not one.
constexpr qint64 g_md5MaxBytes = 1024;
// Kept on the reply itself, so that the finished handlers can tell a download cut here from a
// broken connection.
const char *const g_propertyTooLarge = "glossariesTooLarge";

bool tooLarge(const QNetworkReply *reply)
{
    // A property that was never set reads as an invalid variant, which converts to false.
    return reply->property(g_propertyTooLarge).toBool();
}

// The reply finishes aborted, marked too large; once.
void refuseTooLarge(QNetworkReply *reply)
{
    if (tooLarge(reply) || reply->isFinished())
        return;
    // Marked before the abort, because abort() emits finished() at once and the handler reads the
    // mark.
    reply->setProperty(g_propertyTooLarge, true);
    reply->abort();
}

// Stops a download whose body goes past the cap, by the length it declares or by the bytes that came.
void capDownload(QNetworkReply *reply, qint64 maxBytes)
{
    // Both signals below end here; once the reply is finished or marked, further reports are
    // ignored, so the warning is logged once.
    const auto refuse = [reply, maxBytes](qint64 bytes) {
        if (bytes <= maxBytes || reply->isFinished() || tooLarge(reply))
            return;
        qWarning("Glossaries download aborted: %lld bytes exceed the limit of %lld", static_cast<long long>(bytes),
                 static_cast<long long>(maxBytes));
        refuseTooLarge(reply);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        // Without a declared length the header converts to 0, which passes; the progress signal
        // then does the watching.
        refuse(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    // The total is -1 while the length is unknown, so the larger value is what has come in: with a
    // cap of 1024, received 2000 and total -1 give 2000, and the download is refused.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [refuse](qint64 received, qint64 total) { refuse(std::max(received, total)); });
}

QUrl fileHostUrl(const QString &path)
{
    return QUrl(KestrovaAPI::baseUrlFromEnvironment() + path);
}

QString localArchivePath()
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    if (!locations)
        throw Exception("Data directory unknown");
    return locations->getDataLocation() + QStringLiteral("/glossaries.zip");
}

// Words and definitions read since the last flush, written in batches of about 50 MiB.
class InstallBatch
{
public:
    // The index is held by reference and has to outlive the batch.
    InstallBatch(const std::shared_ptr<KestrovaDB> &db, GlossaryIndex &index)
        : m_db(db)
        , m_index(index)
    {
    }

    void add(const std::shared_ptr<const GlossaryWord> &word)
    {
        // The fixed amounts stand for overhead per word, form and category. A word with forms of 5
        // and 7 characters and one category of 3 glossary ids counts 60 + 29 + 31 + 32 + 12 = 164.
        m_size += 60;
        for (const QString &form : word->words)
            m_size += quint64(form.size()) + 24;
        for (const GlossaryWord::WordCategory &category : word->categories)
            m_size += 32 + 4 * quint64(category.glossaryIds.size());
        m_words.push_back(word);
        flushWhenFull();
    }
    void add(KestrovaDB::GlossaryWordData data)
    {
        // Counted before the move below, after which the content of data can't be relied on.
        m_size += 36 + quint64(data.data.size());
        m_data.push_back(std::move(data));
        flushWhenFull();
    }
    // Writes words and definitions in separate transactions and empties each list only after its
    // commit. Adding flushes only once the limit is passed, so the user of the batch has to call
    // this at the end for the remainder.
    void flush()
    {
        if (!m_words.empty()) {
            DBTransaction transaction(m_db);
            m_db->insertGlossaryWords(m_words);
            // Indexed before the commit, so that if indexing throws, the commit of these words is
            // not reached.
            m_index.index(m_words);
            transaction.commit();
            m_words.clear();
        }
        if (!m_data.empty()) {
            DBTransaction transaction(m_db);
            m_db->insertGlossaryWordsData(m_data);
            transaction.commit();
            m_data.clear();
        }
        m_size = 0;
    }

private:
    void flushWhenFull()
    {
        if (m_size > g_flushBytes)
            flush();
    }

    std::shared_ptr<KestrovaDB> m_db;
    GlossaryIndex &m_index;
    quint64 m_size = 0;
    std::vector<std::shared_ptr<const GlossaryWord>> m_words;
    std::vector<KestrovaDB::GlossaryWordData> m_data;
};

} // namespace

// Makes reply the only one whose answer counts and schedules the previous one for deletion; null
// just forgets the previous one.
void DatabaseUpdaterPrivate::setLoadGlossaryReply(QNetworkReply *reply)
{
    if (m_loadGlossaryReply) {
        disconnect(m_loadGlossaryReply, &QObject::destroyed, this, nullptr);
        m_loadGlossaryReply->deleteLater();
    }
    m_loadGlossaryReply = reply;
    // finishedGlossaryReply() schedules the deletion of a reply that is still the current one, so
    // its destruction has to clear the pointer.
    if (reply)
        connect(reply, &QObject::destroyed, this, &DatabaseUpdaterPrivate::loadGlossaryReplyDestroyed);
}

void DatabaseUpdaterPrivate::loadGlossaryReplyDestroyed()
{
    // Only the address is compared: when destroyed() is emitted, the object is no longer a
    // QNetworkReply. A newer reply in the member stays untouched.
    if (sender() == m_loadGlossaryReply)
        m_loadGlossaryReply = nullptr;
}

// Start of the phase and also the point every retry returns to, so a new attempt never checks an
// archive against a checksum from an earlier one.
void DatabaseUpdaterPrivate::loadGlossariesMd5()
{
    qDebug("DatabaseUpdaterPrivate::loadGlossariesMd5");
    // A retry within the phase keeps its status; one after a failed install comes back from
    // InstallGlossaries.
    if (m_status != LoadingGlossaries)
        setStatus(LoadingGlossaries);
    setProgress(0, 0);
    m_state.glossariesMd5.clear();
    markDirty();
    QNetworkRequest request(fileHostUrl(g_md5Path));
    // Milliseconds: the request is aborted when no data moves for 30 seconds.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_api->networkManager()->get(request);
    capDownload(reply, g_md5MaxBytes);
    connect(reply, &QNetworkReply::finished, this, &DatabaseUpdaterPrivate::handleGlossariesMd5Response);
    setLoadGlossaryReply(reply);
    // The books of the last batch left the list when they were written: a kill from here on must not
    // fetch them again.
    saveStatus(true);
}

// The finished reply of the running glossaries request, released later; null when it comes too late: the
// phase moved on, a newer request replaced it, or the update was rejected.
QNetworkReply *DatabaseUpdaterPrivate::finishedGlossaryReply(const char *handler)
{
    // Depends on sender(), so it works only when called from a slot that the reply's own signal
    // has started.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return nullptr;
    reply->deleteLater();
    if (m_status != LoadingGlossaries) {
        qWarning("DatabaseUpdaterPrivate::%s: Invalid status", handler);
        return nullptr;
    }
    if (reply != m_loadGlossaryReply) {
        qWarning("DatabaseUpdaterPrivate::%s: m_loadGlossaryReply != reply", handler);
        return nullptr;
    }
    return m_rejected ? nullptr : reply;
}

// Every failure of the phase starts it again from the checksum.
void DatabaseUpdaterPrivate::restartGlossaries()
{
    // Checked when the delayed retry runs, since the update may have been rejected or have moved
    // on while it waited.
    if (!m_rejected && m_status == LoadingGlossaries)
        loadGlossariesMd5();
}

void DatabaseUpdaterPrivate::handleGlossariesMd5Response()
{
    QNetworkReply *reply = finishedGlossaryReply("handleGlossariesMd5Response");
    if (!reply)
        return;
    const auto again = [this] { restartGlossaries(); };
    // A body over the cap was cut by this side: a failure of the answer, not of the connection.
    if (!tooLarge(reply) && deferConnectionReply(reply, QStringLiteral("glossary-md5"), again))
        return;
    try {
        if (tooLarge(reply))
            throw Exception(QStringLiteral("Glossaries checksum is larger than %1 bytes").arg(g_md5MaxBytes));
        if (reply->error() != QNetworkReply::NoError)
            throw Exception(reply->errorString());
        // The body is kept whole, so the file has to hold the digits and nothing else: the
        // archive's hash is later compared with all of it.
        const QByteArray body = reply->readAll();
        if (body.isEmpty())
            throw Exception("Invalid md5");
        m_state.glossariesMd5 = body;
        markDirty();
        const QByteArray installed = m_db->getSettingsValue(QStringLiteral("GlossariesMD5"), QByteArray()).toByteArray();
        // Hexadecimal digits may come in either case, so both sides are lowered. With nothing
        // installed the stored value is empty, and the body, which can't be empty here, counts as
        // changed.
        m_glossariesChanged = body.toLower() != installed.toLower();
        // A run that only checks finishes here as well, leaving its finding in
        // m_glossariesChanged.
        if (!m_checkOnly && m_glossariesChanged)
            loadGlossaries();
        else
            completeUpdate(Finished, QString());
    } catch (const std::exception &e) {
        qWarning("DatabaseUpdaterPrivate::handleGlossariesMd5Response: %s", e.what());
        // Another attempt is scheduled only when addError() returns true.
        if (addError())
            resendLater(reply, again);
    }
}

void DatabaseUpdaterPrivate::loadGlossaries()
{
    qDebug("DatabaseUpdaterPrivate::loadGlossaries");
    if (m_status != LoadingGlossaries) {
        qWarning("DatabaseUpdaterPrivate::loadGlossaries: Invalid status");
        return;
    }
    // The file is opened before the request is sent, so that the first bytes have somewhere to go.
    if (!openGlossariesArchive()) {
        if (addError())
            resendLater(nullptr, [this] { restartGlossaries(); });
        return;
    }
    QNetworkRequest request(fileHostUrl(g_archivePath));
    request.setTransferTimeout(60000);
    QNetworkReply *reply = m_api->networkManager()->get(request);
    capDownload(reply, m_timing.glossariesArchiveMaxBytes);
    connect(reply, &QNetworkReply::finished, this, &DatabaseUpdaterPrivate::loadGlossariesFinished);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) { setProgress(received, total); });
    connect(reply, &QNetworkReply::readyRead, this, &DatabaseUpdaterPrivate::loadGlossariesReadyRead);
    setLoadGlossaryReply(reply);
}

bool DatabaseUpdaterPrivate::openGlossariesArchive()
{
    QString path;
    try {
        path = localArchivePath();
    } catch (const std::exception &e) {
        qCritical("openGlossariesArchive: %s", e.what());
        return false;
    }
    m_glossariesArchiveFile = std::make_unique<QFile>(path);
    // Truncated so that nothing of an earlier attempt remains, and opened for reading too because
    // the same handle is later hashed and unpacked.
    if (!m_glossariesArchiveFile->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        qCritical("openGlossariesArchive: Open file \"%s\" error", qUtf8Printable(path));
        removeGlossariesArchive();
        return false;
    }
    return true;
}

// Appends what the reply has ready to the archive file. loadGlossariesFinished() calls it directly
// as well; sender() is still the reply there, because that slot was started by its signal.
void DatabaseUpdaterPrivate::loadGlossariesReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    if (!m_glossariesArchiveFile) {
        qWarning("DatabaseUpdaterPrivate::loadGlossariesReadReady: m_glossariesArchiveFile=0");
        // Read and dropped, so that the data doesn't pile up in the reply.
        reply->readAll();
        return;
    }
    // Nothing past the cap reaches the disk, whatever the reply's progress has said so far.
    if (tooLarge(reply)
        || m_glossariesArchiveFile->size() + reply->bytesAvailable() > m_timing.glossariesArchiveMaxBytes) {
        // The whole portion is dropped, not just its excess: with a cap of 1000, 900 bytes on disk
        // and 200 waiting, the file stays at 900.
        reply->readAll();
        refuseTooLarge(reply);
        return;
    }
    m_glossariesArchiveFile->write(reply->readAll());
}

void DatabaseUpdaterPrivate::loadGlossariesFinished()
{
    QNetworkReply *reply = finishedGlossaryReply("handleGlossariesResponse");
    if (!reply)
        return;
    const auto again = [this] { restartGlossaries(); };
    // When the retry has been deferred, the partial file is of no use: the next attempt downloads
    // the archive from the start.
    if (!tooLarge(reply) && deferConnectionReply(reply, QStringLiteral("glossary-archive"), again)) {
        removeGlossariesArchive();
        return;
    }
    const auto tooLargeError = [this] {
        return Exception(QStringLiteral("Glossaries archive is larger than %1 bytes").arg(m_timing.glossariesArchiveMaxBytes));
    };
    try {
        if (tooLarge(reply))
            throw tooLargeError();
        if (reply->error() != QNetworkReply::NoError)
            throw Exception(reply->errorString());
        if (!m_glossariesArchiveFile)
            throw Exception("Archive file not open!");
        // Takes in whatever arrived after the last readyRead; without it the end of the archive
        // could be absent from the file and from the hash.
        loadGlossariesReadyRead();
        if (tooLarge(reply))
            throw tooLargeError();
        m_glossariesArchiveFile->flush();
        // Writing left the position at the end of the file, and addData() reads from the current
        // position onwards.
        m_glossariesArchiveFile->seek(0);
        QCryptographicHash md5(QCryptographicHash::Md5);
        md5.addData(m_glossariesArchiveFile.get());
        if (md5.result().toHex().toLower() != m_state.glossariesMd5.toLower())
            throw Exception("Invalid archive md5 hash");
        // Queued, so that the reply's handler returns before the long install begins;
        // installGlossary() therefore checks the status again.
        QMetaObject::invokeMethod(this, &DatabaseUpdaterPrivate::installGlossary, Qt::QueuedConnection);
    } catch (const std::exception &e) {
        qWarning("DatabaseUpdaterPrivate::handleGlossariesResponse: %s", e.what());
        if (addError())
            resendLater(reply, again);
    }
}

// Replaces the installed glossaries with the content of the archive. The old data is deleted first
// and the new is written in several transactions, so a failure part way is answered by emptying
// the glossary data and, where permitted, starting over from the checksum.
void DatabaseUpdaterPrivate::installGlossary()
{
    if (m_status != LoadingGlossaries) {
        qWarning("DatabaseUpdaterPrivate::installGlossary: Invalid status");
        return;
    }
    // From here on a late reply of the loading stage is turned away by finishedGlossaryReply(),
    // and glossaryComplete() accepts the result.
    setStatus(InstallGlossaries);
    GlossaryIndex *index = ApplicationServices::glossaryIndex();
    try {
        if (!m_glossariesArchiveFile || !m_glossariesArchiveFile->isOpen())
            throw Exception("Archive file not open!");
        if (!index)
            throw Exception("Glossary index is not available");
        // Hashing left the position at the end of the file.
        m_glossariesArchiveFile->seek(0);
        QuaZip zip(m_glossariesArchiveFile.get());
        if (!zip.open(QuaZip::mdUnzip) || zip.getZipError() != UNZ_OK)
            throw Exception(QStringLiteral("Open zip error. Error code: %1").arg(zip.getZipError()));
        const int entries = zip.getEntriesCount();
        setProgress(0, entries);

        // Cleared before the old data goes: if the process dies half way, the next update finds an
        // empty checksum, sees a difference and installs again.
        m_db->setGlossariesMD5(QByteArray());
        m_db->deleteGlossaryWords();
        m_db->deleteGlossaryWordsData();

        const auto ids = std::make_shared<GlossariesIdMngr>();
        InstallBatch batch(m_db, *index);
        index->initIndexing();
        index->deleteAll();
        readGlossariesArchive(zip, ids,
                              {.entry =
                                   [this](int n) {
                                       // An exception is the way out of the reader between
                                       // entries. The handler below then clears what was written,
                                       // and because m_rejected is set it schedules no retry.
                                       if (m_rejected)
                                           throw Exception("rejected");
                                       setProgress(n);
                                   },
                               .tree =
                                   [this](const std::shared_ptr<GlossaryTree> &tree) {
                                       m_db->setGlossaryTree(*tree);
                                       if (KestrovaEvents *events = ApplicationServices::events())
                                           events->emitGlossaryTreeChanged();
                                   },
                               .word = [&batch](const std::shared_ptr<const GlossaryWord> &word) { batch.add(word); },
                               .definition = [&batch](KestrovaDB::GlossaryWordData &&data) {
                                   batch.add(std::move(data));
                               }});
        // Writes the remainder that stayed under the limit; it has to be stored before the
        // checksum declares the install complete.
        batch.flush();
        m_db->setGlossariesIdMngr(*ids);
        // Stored after the words, definitions and ids, because a matching checksum makes later
        // updates pass over the archive.
        m_db->setGlossariesMD5(m_state.glossariesMd5);
        setProgress(entries);
        index->finishIndexing();
        clearErrors();
        QMetaObject::invokeMethod(this, &DatabaseUpdaterPrivate::glossaryComplete, Qt::QueuedConnection);
    } catch (const std::exception &e) {
        qWarning("DatabaseUpdaterPrivate::installGlossary: %s", e.what());
        try {
            // Checksum, ids, tree, words and definitions are emptied in one transaction, so they
            // are committed together.
            DBTransaction transaction(m_db);
            m_db->setGlossariesMD5(QByteArray());
            m_db->setGlossariesIdMngr(GlossariesIdMngr());
            m_db->setGlossaryTree(GlossaryTree());
            m_db->deleteGlossaryWords();
            m_db->deleteGlossaryWordsData();
            transaction.commit();
            if (KestrovaEvents *events = ApplicationServices::events())
                events->emitGlossaryTreeChanged();
        } catch (const std::exception &cleanup) {
            // A failed cleanup is only logged, so the decision about a retry below is still
            // reached.
            qWarning("DatabaseUpdaterPrivate::installGlossary: %s", cleanup.what());
        }
        if (!m_rejected && addError()) {
            resendLater(nullptr, [this] {
                // The status is still InstallGlossaries after a failure here, which
                // restartGlossaries() would turn down, so this retry makes its own check.
                if (!m_rejected && (m_status == InstallGlossaries || m_status == LoadingGlossaries))
                    loadGlossariesMd5();
            });
        }
    }
}

void DatabaseUpdaterPrivate::glossaryComplete()
{
    // The call was queued, so the update may have ended or started again before it ran.
    if (m_status != InstallGlossaries) {
        qWarning("DatabaseUpdaterPrivate::glossaryComplete: Invalid status");
        return;
    }
    completeUpdate(Finished, QString());
}

void DatabaseUpdaterPrivate::removeGlossariesArchive()
{
    if (!m_glossariesArchiveFile)
        return;
    // The name is taken before the reset, which closes the file; some platforms refuse to delete
    // one that is open. A second call finds no file object and does nothing.
    const QString path = m_glossariesArchiveFile->fileName();
    m_glossariesArchiveFile.reset();
    if (QFile::remove(path))
        qDebug("removeGlossariesArchive: \"%s\" was deleted", qUtf8Printable(path));
    else
        qDebug("removeGlossariesArchive: error delete: %s", qUtf8Printable(path));
}
