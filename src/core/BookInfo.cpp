#include "core/BookInfo.h"

#include "core/DataStreamContainers.h"

namespace {
// 2^31 bytes over the size of a File.
constexpr quint32 g_filesLimit = 26843545;
// Three string lengths and two integers.
constexpr qint64 g_minFileBytes = 20;
} // namespace

QDataStream &operator<<(QDataStream &stream, const BookInfo::File &file)
{
    return stream << file.file << file.name << file.extension << qint32(file.size) << qint32(file.order);
}

QDataStream &operator>>(QDataStream &stream, BookInfo::File &file)
{
    qint32 size = 0;
    qint32 order = 0;
    stream >> file.file >> file.name >> file.extension >> size >> order;
    file.size = size;
    file.order = order;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const std::vector<BookInfo::File> &files)
{
    DataStreamContainers::writeCount(stream, files.size());
    for (const BookInfo::File &file : files)
        stream << file;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, std::vector<BookInfo::File> &files)
{
    return DataStreamContainers::readVector(stream, files, g_filesLimit, g_minFileBytes,
                                            [](QDataStream &s, BookInfo::File &file) { s >> file; });
}
