#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QuaZip;

// How much one archive may inflate to. Archives come from the network and their headers can lie, so
// the limits are checked against the bytes actually read as well as against the headers.
struct ArchiveLimits
{
    qint64 entryBytes = 0;
    qint64 totalBytes = 0;

    // A book archive: each entry at most the largest book a library bundle admits.
    static constexpr ArchiveLimits bookArchive() { return {qint64(512) << 20, qint64(1) << 30}; }
    // The glossaries archive: many small files, one definition or word each, and one tree.
    static constexpr ArchiveLimits glossariesArchive() { return {qint64(256) << 20, qint64(8) << 30}; }
};

// Reads the entries of an open archive whole into memory, one at a time, within the limits, and
// verifies each entry's checksum, which the unzip layer reports only when the entry is closed.
class ArchiveEntryReader
{
public:
    ArchiveEntryReader(QuaZip &zip, const ArchiveLimits &limits);

    // The archive's current entry. Throws Exception: "Open file error. Error code: %1",
    // "Archive entry too large: %1" (the entry's name), "Error read zip archive. Error code: %1".
    QByteArray readCurrent(const QString &name);

private:
    QuaZip &m_zip;
    ArchiveLimits m_limits;
    qint64 m_totalRead = 0;
};
