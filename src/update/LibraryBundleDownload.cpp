/*
 * Downloads a zip of books in two requests: a JSON manifest, checked field by field, then the
 * archive it names, written to a ".part" file and compared with the manifest's SHA-256. start()
 * sends the first request, finishManifest() goes on to requestArchive(), and finishArchive() ends
 * with ready() or a failure. An attempt ends by clearing m_running before its final signal, and
 * the reply handlers return at once when it is clear. An interrupted archive stays on disk and is
 * continued by a range request.
 */
#include "update/LibraryBundleDownload.h"

#include "update/ArchiveEntryReader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cmath>
#include <set>

namespace {

// Bounds both the declared archive size and the sum of the book sizes.
constexpr qint64 g_maxArchiveBytes = 17179869184;
// A book of a bundle is read as any book archive is.
constexpr qint64 g_maxBookBytes = ArchiveLimits::bookArchive().entryBytes;
constexpr qint64 g_maxBooks = 30000;
// Used for the size of one read and for the reply's own buffer, so a slow disk does not make the
// archive pile up in memory.
constexpr qint64 g_chunkBytes = 1048576;
constexpr int g_transferTimeoutMs = 120000;
constexpr int g_progressIntervalMs = 100;

bool isAllowedOrigin(const QUrl &url, bool allowLocalOrigin)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return allowLocalOrigin && scheme == QLatin1String("http")
           && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1"));
}

bool isSha256Text(const QJsonValue &value)
{
    // The separate length test matters because $ also matches before a final newline. Capitals are
    // refused, as the digest is later compared with lower-case hex text.
    static const QRegularExpression form(QStringLiteral("^[a-f0-9]{64}$"));
    const QString text = value.toString();
    return value.isString() && text.size() == 64 && form.match(text).hasMatch();
}

// A JSON number holding a whole value within [min, max].
bool wholeNumber(const QJsonValue &value, qint64 min, qint64 max, qint64 *out = nullptr)
{
    // JSON numbers arrive as doubles. 2.0 passes and 1.5 does not; out is written only on success.
    // The largest limit given as a literal here, 17179869184, is far below 2^53, so it converts
    // exactly.
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < double(min) || number > double(max))
        return false;
    if (out)
        *out = qint64(number);
    return true;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

// Returns an empty string for an accepted manifest, otherwise the reason for refusing it.
// requestArchive() reads the archive fields without checking them again and relies on this.
QString checkManifest(const QJsonObject &manifest, const QUrl &apiUrl, bool allowLocalOrigin)
{
    if (!isAllowedOrigin(apiUrl, allowLocalOrigin))
        return QStringLiteral("Unsafe API origin");

    qint64 bookCount = 0;
    // Accepts an update time up to 300 seconds ahead of the local clock, so a small difference
    // between the two clocks does not refuse the manifest.
    const qint64 latestTime = QDateTime::currentSecsSinceEpoch() + 300;
    if (manifest.value(QLatin1String("format")) != QJsonValue(QStringLiteral("kestrova-book-bundle"))
        || !wholeNumber(manifest.value(QLatin1String("version")), 1, 1)
        || !isSha256Text(manifest.value(QLatin1String("scope")))
        || !wholeNumber(manifest.value(QLatin1String("books_update_time")), 1, latestTime)
        || !wholeNumber(manifest.value(QLatin1String("book_count")), 1, g_maxBooks, &bookCount))
        return QStringLiteral("Invalid bundle metadata");

    const QJsonObject archive = manifest.value(QLatin1String("archive")).toObject();
    // The digest also becomes the name of the local file; being 64 hex digits, it cannot contain a
    // path separator.
    const QJsonValue sha256 = archive.value(QLatin1String("sha256"));
    qint64 archiveBytes = 0;
    if (!isSha256Text(sha256)
        || archive.value(QLatin1String("file")) != QJsonValue(sha256.toString() + QStringLiteral(".zip"))
        || !wholeNumber(archive.value(QLatin1String("bytes")), 1, g_maxArchiveBytes, &archiveBytes))
        return QStringLiteral("Invalid archive identity/size");

    const QJsonValue urlValue = archive.value(QLatin1String("url"));
    const QUrl archiveUrl(urlValue.toString(), QUrl::StrictMode);
    // The archive request carries the same token header as the manifest request, so scheme, host
    // and port must all match those of the API.
    if (!urlValue.isString() || !isAllowedOrigin(archiveUrl, allowLocalOrigin)
        || archiveUrl.scheme().toLower() != apiUrl.scheme().toLower() || archiveUrl.host() != apiUrl.host()
        || portOf(archiveUrl) != portOf(apiUrl) || archiveUrl.hasQuery())
        return QStringLiteral("Archive must use the authenticated API origin");

    // A missing or wrongly typed list becomes an empty array, which cannot match a book_count of
    // at least 1.
    const QJsonArray books = manifest.value(QLatin1String("books")).toArray();
    if (books.size() != bookCount)
        return QStringLiteral("Incomplete manifest");

    std::set<qint64> ids;
    qint64 total = 0;
    for (const QJsonValue &value : books) {
        const QJsonObject book = value.toObject();
        qint64 id = 0;
        qint64 bytes = 0;
        // The order matters: the id is read first, then inserted, which fails for a repeated id,
        // then used to build the expected path. Id 12 must have "books/12.zip".
        if (!value.isObject() || !wholeNumber(book.value(QLatin1String("id")), 1, 2147483647, &id)
            || !ids.insert(id).second
            || book.value(QLatin1String("path")) != QJsonValue(QStringLiteral("books/%1.zip").arg(id))
            || !wholeNumber(book.value(QLatin1String("bytes")), 1, g_maxBookBytes, &bytes)
            || !isSha256Text(book.value(QLatin1String("sha256"))))
            return QStringLiteral("Invalid/duplicate book entry");
        total += bytes;
        if (total > g_maxArchiveBytes)
            return QStringLiteral("Bundle is too large");
    }
    // Books of 100 and 200 bytes need an archive of at least 300; equality passes.
    if (total > archiveBytes)
        return QStringLiteral("Archive smaller than its stored entries");
    return QString();
}

} // namespace

LibraryBundleDownload::LibraryBundleDownload(QNetworkAccessManager *networkManager, QObject *parent)
    : QObject(parent)
    , m_networkManager(networkManager)
{
}

LibraryBundleDownload::~LibraryBundleDownload()
{
    disposeReply();
}

// error may be null; otherwise it is always written, and is empty on success.
bool LibraryBundleDownload::validateManifest(const QJsonObject &manifest, const QUrl &apiUrl, QString *error,
                                             bool allowLocalOrigin)
{
    const QString reason = checkManifest(manifest, apiUrl, allowLocalOrigin);
    if (error)
        *error = reason;
    return reason.isEmpty();
}

// Redirects are not followed, so the token is not sent on to another address; a redirect status
// ends the attempt as a failure. The timeout limits a stall in the transfer, not its total time,
// so a long download can go on while bytes keep coming.
QNetworkRequest LibraryBundleDownload::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setTransferTimeout(g_transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Api-Authorization", m_token);
    request.setRawHeader("Accept", "application/json");
    // Sizes and ranges are those of the file only when nothing is compressed on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void LibraryBundleDownload::start(const QUrl &apiUrl, const QByteArray &token, const QString &downloadDir,
                                  bool allowLocalOrigin)
{
    // Refused before any member is changed, so the running download goes on undisturbed.
    if (m_running) {
        emit failed(tr("Загрузка архива уже выполняется."));
        return;
    }
    // Must be set before the checks below, because fail() does nothing while it is false.
    m_running = true;
    m_apiUrl = apiUrl;
    m_token = token;
    m_downloadDir = downloadDir;
    m_allowLocalOrigin = allowLocalOrigin;
    m_manifestData.clear();
    m_manifest = QJsonObject();
    m_progressTimer.invalidate();

    if (!isAllowedOrigin(apiUrl, allowLocalOrigin) || token.isEmpty() || apiUrl.hasQuery() || apiUrl.hasFragment()) {
        fail(tr("Недопустимый адрес сервера или отсутствует авторизация."));
        return;
    }
    QUrl url = apiUrl;
    QString path = apiUrl.path();
    // "/api" and "/api/" both lead to "/api/books/bundle".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/books/bundle"));
    m_reply = m_networkManager->get(request(url));
    connect(m_reply, &QNetworkReply::readyRead, this, &LibraryBundleDownload::readManifest);
    connect(m_reply, &QNetworkReply::finished, this, &LibraryBundleDownload::finishManifest);
}

// Does nothing when no download is running. The partial file is closed but not removed, so a later
// start can continue it.
void LibraryBundleDownload::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    disposeReply();
    emit cancelled();
}

void LibraryBundleDownload::readManifest()
{
    if (!m_running || !m_reply)
        return;
    // Checked before the bytes are taken, so m_manifestData never grows past the limit.
    if (m_manifestData.size() + m_reply->bytesAvailable() > maxManifestBytes) {
        fail(tr("Слишком большой список книг."));
        return;
    }
    m_manifestData += m_reply->readAll();
}

void LibraryBundleDownload::finishManifest()
{
    if (!m_running || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before error(), because Qt reports a 404 as a network error too, and this answer must
    // end in unavailable() rather than failed().
    if (status == 404) {
        m_running = false;
        disposeReply();
        emit unavailable();
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError || status != 200) {
        fail(tr("Не удалось получить архив библиотеки (HTTP %1). Повторите загрузку.").arg(status));
        return;
    }
    // Takes what is still buffered. It may call fail(), which clears m_reply, hence the second
    // look at m_running.
    readManifest();
    if (!m_running)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(m_manifestData, &parseError);
    QString reason;
    if (parseError.error != QJsonParseError::NoError)
        reason = parseError.errorString();
    else if (!document.isObject())
        reason = QStringLiteral("not a JSON object");
    else
        validateManifest(document.object(), m_apiUrl, &reason, m_allowLocalOrigin);
    if (!reason.isEmpty()) {
        qWarning("Library bundle manifest refused: %s", qUtf8Printable(reason));
        fail(tr("Сервер вернул некорректный список книг."));
        return;
    }
    m_manifest = document.object();
    // The finished reply must go before requestArchive() stores a new one in m_reply.
    disposeReply();
    requestArchive();
}

void LibraryBundleDownload::requestArchive()
{
    const QJsonObject archive = m_manifest.value(QLatin1String("archive")).toObject();
    const QString sha256 = archive.value(QLatin1String("sha256")).toString();
    m_archiveBytes = qint64(archive.value(QLatin1String("bytes")).toDouble());
    if (!QDir().mkpath(m_downloadDir)) {
        fail(tr("Не удалось создать папку загрузки."));
        return;
    }
    // Named by the digest, so a part left from a different archive is not continued by mistake.
    m_filePath = QDir(m_downloadDir).filePath(sha256 + QStringLiteral(".part"));
    if (QFileInfo(m_filePath).isSymLink()) {
        fail(tr("Недопустимый файл загрузки."));
        return;
    }
    m_file.setFileName(m_filePath);
    // ReadWrite creates the file if needed and keeps what it already holds; WriteOnly alone would
    // empty it.
    if (!m_file.open(QIODevice::ReadWrite)) {
        fail(tr("Не удалось открыть файл загрузки."));
        return;
    }
    m_receivedBytes = m_file.size();
    // A file of full length with the right digest is ready without a second request. One with a
    // wrong digest falls through and is emptied below.
    if (m_receivedBytes == m_archiveBytes && verifyFile()) {
        m_file.close();
        m_running = false;
        emit progress(m_archiveBytes, m_archiveBytes);
        emit ready(m_filePath, m_manifest);
        return;
    }
    // With an archive of 1000 bytes, a file of 1200, or of 1000 with a wrong digest, starts again
    // from 0, while one of 400 is kept and continued.
    if (m_receivedBytes >= m_archiveBytes) {
        if (!m_file.resize(0)) {
            fail(tr("Не удалось очистить повреждённый файл загрузки."));
            return;
        }
        m_receivedBytes = 0;
    }
    // Opening leaves the position at the start, so without this the new bytes would overwrite the
    // kept part.
    if (!m_file.seek(m_receivedBytes)) {
        fail(tr("Не удалось продолжить запись архива."));
        return;
    }

    QNetworkRequest archiveRequest = request(QUrl(archive.value(QLatin1String("url")).toString(), QUrl::StrictMode));
    archiveRequest.setRawHeader("Accept", "application/zip");
    // With 400 bytes on disk this asks for "bytes=400-". If-Range asks for the rest only if the
    // server's entity tag is still this digest; otherwise the whole file comes with status 200.
    if (m_receivedBytes > 0) {
        archiveRequest.setRawHeader("Range", "bytes=" + QByteArray::number(m_receivedBytes) + '-');
        archiveRequest.setRawHeader("If-Range", '"' + sha256.toLatin1() + '"');
    }
    m_rangeChecked = false;
    m_reply = m_networkManager->get(archiveRequest);
    m_reply->setReadBufferSize(g_chunkBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &LibraryBundleDownload::readArchive);
    connect(m_reply, &QNetworkReply::finished, this, &LibraryBundleDownload::finishArchive);
}

void LibraryBundleDownload::readArchive()
{
    if (!m_running || !m_reply)
        return;
    // The headers are checked once, before the first byte is written. Until then m_receivedBytes
    // is the length of the part kept from before.
    if (!m_rangeChecked) {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200) {
            // Status 200 brings the whole file, so the old part is dropped; otherwise the new copy
            // would be added after it.
            if (m_receivedBytes > 0) {
                if (!m_file.resize(0) || !m_file.seek(0)) {
                    fail(tr("Не удалось перезапустить загрузку."));
                    return;
                }
                m_receivedBytes = 0;
            }
        } else if (status == 206) {
            // For 400 bytes kept out of 1000, the header must be exactly "bytes 400-999/1000".
            const QByteArray expected = "bytes " + QByteArray::number(m_receivedBytes) + '-'
                                        + QByteArray::number(m_archiveBytes - 1) + '/'
                                        + QByteArray::number(m_archiveBytes);
            if (m_reply->rawHeader("Content-Range") != expected) {
                fail(tr("Сервер вернул неверный диапазон архива."));
                return;
            }
        } else {
            fail(tr("Ошибка загрузки архива (HTTP %1).").arg(status));
            return;
        }
        bool isNumber = false;
        const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&isNumber);
        // Expects only what is still to come: 600 in that example, or all 1000 after a status of
        // 200, which has reset m_receivedBytes. A missing length is refused as well.
        if (!isNumber || length != m_archiveBytes - m_receivedBytes) {
            fail(tr("Размер ответа не совпадает с архивом."));
            return;
        }
        m_rangeChecked = true;
    }
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(g_chunkBytes);
        // The size is tested before writing, so the file cannot grow past the declared length. The
        // file position serves as the count, since m_receivedBytes is not advanced here.
        if (m_file.pos() + chunk.size() > m_archiveBytes || m_file.write(chunk) != chunk.size()) {
            fail(tr("Ошибка записи или неверный размер архива."));
            return;
        }
    }
    reportProgress(m_file.pos());
}

void LibraryBundleDownload::finishArchive()
{
    if (!m_running || !m_reply)
        return;
    // Drains the last bytes. For a reply that ended without any data, this is also where its
    // status and length are first checked.
    readArchive();
    if (!m_running)
        return;
    if (m_reply->error() == QNetworkReply::NoError && m_file.size() == m_archiveBytes) {
        // A complete file with a wrong digest is removed, as there is nothing in it worth
        // continuing.
        if (!verifyFile()) {
            m_file.close();
            m_file.remove();
            fail(tr("Контрольная сумма архива не совпала. Повторите загрузку."));
            return;
        }
        m_running = false;
        disposeReply();
        emit progress(m_archiveBytes, m_archiveBytes);
        emit ready(m_filePath, m_manifest);
        return;
    }
    // What arrived stays on disk: the next start resumes from it.
    fail(tr("Загрузка прервана. Скачанная часть сохранена для повторной попытки."));
}

// Hashes the file from its start and leaves the position moved, so a caller that goes on writing
// must seek first. False means a mismatch or a failed flush, seek or read.
bool LibraryBundleDownload::verifyFile()
{
    if (!m_file.flush() || !m_file.seek(0))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&m_file))
        return false;
    const QString expected = m_manifest.value(QLatin1String("archive")).toObject().value(QLatin1String("sha256")).toString();
    return QString::fromLatin1(hash.result().toHex()) == expected;
}

void LibraryBundleDownload::reportProgress(qint64 received)
{
    // The timer is invalid at the start of a download, so the first report goes out at once; later
    // ones keep the interval, except the one that reaches the full size.
    if (m_progressTimer.isValid() && m_progressTimer.elapsed() < g_progressIntervalMs && received != m_archiveBytes)
        return;
    m_progressTimer.start();
    emit progress(received, m_archiveBytes);
}

// Does nothing once the attempt has ended, so a late error cannot add a second final signal.
void LibraryBundleDownload::fail(const QString &message)
{
    if (!m_running)
        return;
    m_running = false;
    disposeReply();
    emit failed(message);
}

void LibraryBundleDownload::disposeReply()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Cleared and disconnected before abort(), which emits finished() and would otherwise
        // re-enter the handlers. deleteLater() is needed because this can run inside a signal of
        // that same reply.
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    // Closing writes out buffered data and leaves the file on disk for the next attempt.
    if (m_file.isOpen())
        m_file.close();
}
