#pragma once

#include <update/ArchiveEntryReader.h>

#include <quazip/quazip.h>

#include <QBuffer>
#include <QByteArray>

// The bytes as a downloaded archive is opened: unzipped from memory and handed to `use`. An input that is no
// archive is passed over.
template <typename Use>
void withArchive(const QByteArray &bytes, Use &&use)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || zip.getZipError() != UNZ_OK)
        return;
    use(zip);
}

// A downloaded archive as the importers open it: every entry read whole through the entry reader under the
// given limits and handed to readEntry. Throws what the entry reader throws; an input that is no archive, or
// breaks off, ends the walk.
template <typename ReadEntry>
void readArchiveEntries(const QByteArray &bytes, const ArchiveLimits &limits, ReadEntry &&readEntry)
{
    withArchive(bytes, [&](QuaZip &zip) {
        ArchiveEntryReader reader(zip, limits);
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            if (zip.getZipError() != UNZ_OK)
                return;
            readEntry(reader.readCurrent(zip.getCurrentFileName()));
        }
    });
}
