#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// ZIP archives that come out byte for byte the same from the same entries: a fixed entry time, no
// extra fields, UTF-8 names flagged as such.
class SampleZip
{
public:
    using Entry = QPair<QString, QByteArray>;

    // `level` 0 stores the entries uncompressed. Throws Exception when the archive cannot be written.
    static QByteArray create(const QList<Entry> &entries, int level = 6);
};
