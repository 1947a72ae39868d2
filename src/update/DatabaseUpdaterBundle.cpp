// The update worker's import of a library bundle: one archive holding every book to load, checked
// against its manifest, then verified and imported book by book.

#include "update/DatabaseUpdaterPrivate.h"

#include "core/Exception.h"
#include "update/ArchiveEntryReader.h"
#include "update/DatabaseBooksSaver.h"
#include "update/LibraryBundleDownload.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>

#include <set>

namespace {

// Takes a downloaded library archive through a chain of event loop steps. Its manifest is compared
// with the books still to load, its entry names with the manifest, and then each book is read
// twice: once to check size and hash, once to be handed to the saver. The checking pass runs to
// its end before the import starts, so a damaged book is found while nothing from the archive has
// been imported. m_bundlePhase and m_bundleIndex hold the pass and position between steps, and a
// failure on the way ends the update instead of skipping a book.
const QString g_manifestEntry = QStringLiteral("manifest.json");

} // namespace

void DatabaseUpdaterPrivate::setBundleDownload(LibraryBundleDownload *download)
{
    m_bundleDownload = download;
    // Started with the download, so that the first restart() in prepareBundleImport logs how long
    // the download took.
    m_bundleTimer.start();
}

void DatabaseUpdaterPrivate::prepareBundleImport(const QString &archivePath, const QJsonObject &manifest)
{
    if (m_rejected || m_status != LoadingBooks)
        return;
    // Without a preceding setBundleDownload the timer starts here, and the line below logs about 0
    // ms.
    if (!m_bundleTimer.isValid())
        m_bundleTimer.start();
    qInfo("Library bundle: download and archive checksum complete in %lld ms", m_bundleTimer.restart());
    try {
        m_bundleBooks = manifest.value(QLatin1String("books")).toArray();
        std::set<int> ids;
        // Names the archive must hold, the manifest's own included: three books with different
        // paths make four names.
        std::set<QString> expected{g_manifestEntry};
        for (const QJsonValue &book : std::as_const(m_bundleBooks)) {
            ids.insert(book.toObject().value(QLatin1String("id")).toInt());
            expected.insert(book.toObject().value(QLatin1String("path")).toString());
        }
        // Compared as sets, so the order of the books is free, but one id too many or too few
        // refuses the bundle.
        if (ids != m_state.booksToLoad)
            throw Exception("Bundle entitlement list changed; retry update to refresh catalog");

        m_bundleZip = std::make_unique<QuaZip>(archivePath);
        if (!m_bundleZip->open(QuaZip::mdUnzip) || !m_bundleZip->goToFirstFile())
            throw Exception("Invalid library ZIP");
        std::set<QString> met;
        // Each name has to be expected and new to met, so after the loop met can differ from
        // expected only by names that are absent.
        for (bool more = true; more; more = m_bundleZip->goToNextFile()) {
            const QString name = m_bundleZip->getCurrentFileName();
            if (!expected.count(name) || !met.insert(name).second)
                throw Exception("Unexpected/duplicate library ZIP entry");
        }
        // goToNextFile() returns false both at the end of the list and on a read error; the error
        // code tells the two apart.
        if (m_bundleZip->getZipError() != UNZ_OK || met != expected)
            throw Exception("Incomplete library ZIP");

        QByteArray bundled;
        try {
            if (!m_bundleZip->setCurrentFile(g_manifestEntry, QuaZip::csSensitive))
                throw Exception("no manifest entry");
            constexpr qint64 limit = LibraryBundleDownload::maxManifestBytes;
            bundled = ArchiveEntryReader(*m_bundleZip, {limit, limit}).readCurrent(g_manifestEntry);
        } catch (const std::exception &e) {
            // The detailed cause goes to the log here, and the outer handler sees one general
            // message.
            qWarning("Bundled manifest: %s", e.what());
            throw Exception("Invalid bundled manifest");
        }
        // The server's copy has an "archive" member that the bundled one is compared without. The
        // rest is compared as parsed JSON, so spacing and key order don't matter.
        QJsonObject server = manifest;
        server.remove(QLatin1String("archive"));
        if (QJsonDocument::fromJson(bundled).object() != server)
            throw Exception("Bundled manifest does not match server manifest");

        // Taken over only after all the checks above, so a refused archive leaves the stored
        // update time as it was.
        m_state.booksUpdateTime = qint64(manifest.value(QLatin1String("books_update_time")).toDouble());
        markDirty();
        m_bundleIndex = 0;
        // Phase 1 verifies the books, phase 0 imports them.
        m_bundlePhase = 1;
        scheduleBundleStep();
    } catch (const std::exception &e) {
        qWarning("Bundle preparation failed: %s", e.what());
        completeUpdate(Failed, tr("Не удалось проверить архив библиотеки. Повторите обновление."));
    }
}

// One book per turn of the event loop, so that a rejection is seen between books.
void DatabaseUpdaterPrivate::scheduleBundleStep()
{
    QTimer::singleShot(0, this, &DatabaseUpdaterPrivate::continueBundleImport);
}

void DatabaseUpdaterPrivate::continueBundleImport()
{
    // A step may still be queued when releaseBundle() drops the archive or the status moves on; it
    // ends here and queues no other.
    if (!m_bundleZip || m_status != LoadingBooks)
        return;
    if (m_rejected) {
        completeUpdate(Rejected, tr("Обновление базы прервано"));
        return;
    }
    const qsizetype count = m_bundleBooks.size();
    try {
        if (m_bundleIndex >= count) {
            // The end of the verifying pass doesn't return: with the index back at 0, the code
            // below imports the first book in this same turn.
            if (m_bundlePhase == 1) {
                qInfo("Library bundle: verified %lld books in %lld ms", qint64(count), m_bundleTimer.restart());
                m_bundleIndex = 0;
                m_bundlePhase = 0;
                emit bundleProgressChanged(0, 0, QStringLiteral("import"));
                setProgress(0, int(count));
            } else {
                // The saver may still hold books in its buffer, so they are written out before the
                // load is checked for completion.
                m_booksSaver->saveBufferedBooks();
                qInfo("Library bundle: imported %lld books in %lld ms", qint64(count), m_bundleTimer.restart());
                m_bundleZip.reset();
                m_bundleBooks = QJsonArray();
                emit bundleProgressChanged(0, 0, QString());
                checkIsLoadBooksFihish();
                return;
            }
        }
        const QJsonObject book = m_bundleBooks.at(m_bundleIndex).toObject();
        // Both passes read through the same checks, so the bytes imported are themselves hashed,
        // not merely those seen in the first pass.
        QByteArray bytes = readBundleEntry(book);
        if (m_bundlePhase == 1) {
            emit bundleProgressChanged(m_bundleIndex + 1, count, QStringLiteral("verify"));
        } else {
            // The book is a ZIP of its own, opened from memory. QBuffer works on bytes without
            // copying, so bytes has to outlive both buffer and zip.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QuaZip zip(&buffer);
            m_booksSaver->processBook(zip, book.value(QLatin1String("id")).toInt());
            saveStatus(false);
        }
        ++m_bundleIndex;
        scheduleBundleStep();
    } catch (const std::exception &e) {
        qWarning("Bundle import failed at book index %lld: %s", qint64(m_bundleIndex), e.what());
        // When endIfNoRoom() returns true, the general failure below is not reported.
        if (!endIfNoRoom())
            completeUpdate(Failed, tr("Ошибка проверки или установки книги из архива. Загрузка базы не завершена."));
    }
}

// Moves the archive to the book's entry and returns its content only if the header's size, the
// number of bytes read and the SHA-256 all agree with the manifest; otherwise it throws.
QByteArray DatabaseUpdaterPrivate::readBundleEntry(const QJsonObject &book)
{
    const QString path = book.value(QLatin1String("path")).toString();
    const qint64 size = qint64(book.value(QLatin1String("bytes")).toDouble());
    QuaZipFileInfo64 info;
    if (!m_bundleZip->setCurrentFile(path, QuaZip::csSensitive) || !m_bundleZip->getCurrentFileInfo(&info))
        throw Exception("Missing bundled book");
    // A wrong size in the header is refused before anything is unpacked.
    if (info.uncompressedSize != quint64(size))
        throw Exception("Bundled book size mismatch");
    QByteArray bytes;
    try {
        // The header's size was checked, but a header can lie: what is read stops at the manifest's size.
        bytes = ArchiveEntryReader(*m_bundleZip, {size, size}).readCurrent(path);
    } catch (const std::exception &e) {
        qWarning("Bundled book %s: %s", qUtf8Printable(path), e.what());
        throw Exception("Bundled book integrity mismatch");
    }
    // toHex() gives lower-case digits and the comparison is exact, so the manifest's hash has to
    // be lower case too.
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (bytes.size() != size || sha256 != book.value(QLatin1String("sha256")).toString())
        throw Exception("Bundled book integrity mismatch");
    return bytes;
}

void DatabaseUpdaterPrivate::releaseBundle()
{
    // Worked out before the members are cleared, so that a call with nothing to release emits no
    // progress signal.
    const bool existed = m_bundleDownload || m_bundleZip || !m_bundleBooks.isEmpty();
    if (m_bundleDownload) {
        // Disconnected before the cancel, so that signals sent by the cancelled download no longer
        // reach this object.
        disconnect(m_bundleDownload, nullptr, this, nullptr);
        // Invoked through the meta-object system, so cancel() runs in the thread the download
        // lives in.
        QMetaObject::invokeMethod(m_bundleDownload, &LibraryBundleDownload::cancel);
        m_bundleDownload.clear();
    }
    m_bundleZip.reset();
    m_bundleBooks = QJsonArray();
    if (existed)
        emit bundleProgressChanged(0, 0, QString());
}
