/*
 * Packs named byte arrays into a ZIP archive in memory, writing the entries in the order given
 * with the same date and permissions for each; an error reported on the way is thrown as an
 * Exception, so no partial archive is returned.
 */
#include "SampleZip.h"

#include "core/Exception.h"

#include <QBuffer>
#include <QDateTime>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

QByteArray SampleZip::create(const QList<Entry> &entries, int level)
{
    QByteArray bytes;
    {
        // The buffer writes into bytes, so it and the archive object end with this scope, before
        // bytes is returned.
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate))
            throw Exception(QStringLiteral("Sample archive: create error %1").arg(zip.getZipError()));
        // The date and time fields are written from the components, so the local time zone does not matter.
        const QDateTime fixedTime(QDate(2024, 1, 1), QTime(0, 0));
        for (const Entry &entry : entries) {
            QuaZipNewInfo info(entry.first);
            info.dateTime = fixedTime;
            // The Unix permissions rw-r--r-- sit in the upper 16 bits of this field.
            info.externalAttr = 0644u << 16;
            QuaZipFile file(&zip);
            const int method = level > 0 ? Z_DEFLATED : 0;
            if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, method, level))
                throw Exception(QStringLiteral("Sample archive: entry %1 open error %2").arg(entry.first).arg(file.getZipError()));
            if (file.write(entry.second) != entry.second.size())
                throw Exception(QStringLiteral("Sample archive: entry %1 write error").arg(entry.first));
            file.close();
            // close() returns nothing, and finishing the entry can still fail, so the error is
            // asked for afterwards.
            if (file.getZipError() != 0)
                throw Exception(QStringLiteral("Sample archive: entry %1 close error %2").arg(entry.first).arg(file.getZipError()));
        }
        zip.close();
        if (zip.getZipError() != 0)
            throw Exception(QStringLiteral("Sample archive: close error %1").arg(zip.getZipError()));
    }
    return bytes;
}
