/*
 * Inflates the current entry of an open zip into a byte array under two limits, one for each entry
 * and one for everything this object has read. The declared size can refuse an entry early, but
 * the count of the bytes read decides. The running total is not reset, so a reader belongs to one
 * archive.
 */
#include "update/ArchiveEntryReader.h"

#include "core/Exception.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>

ArchiveEntryReader::ArchiveEntryReader(QuaZip &zip, const ArchiveLimits &limits)
    : m_zip(zip)
    , m_limits(limits)
{
}

QByteArray ArchiveEntryReader::readCurrent(const QString &name)
{
    // With the book limits and 700 MiB already read, 1024 - 700 leaves 324 MiB, less than the 512
    // MiB one entry may have.
    const qint64 allowed = std::max<qint64>(0, std::min(m_limits.entryBytes, m_limits.totalBytes - m_totalRead));
    const auto tooLarge = [&name] { return Exception(QStringLiteral("Archive entry too large: %1").arg(name)); };

    QuaZipFileInfo64 info;
    if (m_zip.getCurrentFileInfo(&info) && info.uncompressedSize > quint64(allowed))
        throw tooLarge();

    QuaZipFile file(&m_zip);
    if (!file.open(QIODevice::ReadOnly) || file.getZipError() != UNZ_OK)
        throw Exception(QStringLiteral("Open file error. Error code: %1").arg(m_zip.getZipError()));

    // The declared size is only a hint: the bytes are counted as they come.
    QByteArray data;
    // The reservation stops at 16 MiB, so a false header cannot claim more memory up front.
    data.reserve(qsizetype(std::min<quint64>(info.uncompressedSize, quint64(1) << 24)));
    constexpr qint64 chunk = 1 << 16;
    for (;;) {
        // The extra byte exposes an overrun: with 100 bytes allowed, 101 are asked for, and
        // getting them all throws.
        const qint64 want = std::min(chunk, allowed - qint64(data.size()) + 1);
        const qsizetype before = data.size();
        data.resize(before + qsizetype(want));
        const qint64 got = file.read(data.data() + before, want);
        if (got < 0)
            throw Exception(QStringLiteral("Error read zip archive. Error code: %1").arg(file.getZipError()));
        data.resize(before + qsizetype(got));
        if (data.size() > allowed)
            throw tooLarge();
        if (got == 0)
            break;
    }

    file.close();
    if (file.getZipError() != UNZ_OK)
        throw Exception(QStringLiteral("Error read zip archive. Error code: %1").arg(file.getZipError()));
    m_totalRead += data.size();
    return data;
}
