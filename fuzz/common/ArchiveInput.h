#pragma once

#include <update/ArchiveEntryReader.h>

#include <quazip/quazip.h>

#include <QBuffer>
#include <QByteArray>

// A downloaded archive as the importers open it: unzipped from memory, every entry read whole through the
// entry reader under the given limits and handed to readEntry. Throws what the entry reader throws; an input
// that is no archive, or breaks off, ends the walk.
template <typename ReadEntry>
void readArchiveEntries(const QByteArray &bytes, const ArchiveLimits &limits, ReadEntry &&readEntry)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || zip.getZipError() != UNZ_OK)
        return;
    ArchiveEntryReader reader(zip, limits);
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (zip.getZipError() != UNZ_OK)
            return;
        readEntry(reader.readCurrent(zip.getCurrentFileName()));
    }
}
