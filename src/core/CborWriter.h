#pragma once

#include <QByteArray>
#include <QCborStreamWriter>
#include <QString>

#include <unordered_map>
#include <vector>

// A CBOR stream writer whose container ends throw when the number of items written differs from the
// number announced, so a miscounted record writer fails at once instead of storing a broken blob.
class CborWriter : public QCborStreamWriter
{
public:
    using QCborStreamWriter::QCborStreamWriter;

    void endArray();
    void endMap();

    [[noreturn]] void handleError(const QString &operation);
};

CborWriter &operator<<(CborWriter &writer, qint32 i);
CborWriter &operator<<(CborWriter &writer, const QString &s);

template <typename T>
CborWriter &operator<<(CborWriter &writer, const std::vector<T> &vector)
{
    writer.startArray(vector.size());
    for (const T &element : vector)
        writer << element;
    writer.endArray();
    return writer;
}

template <typename K, typename V>
CborWriter &operator<<(CborWriter &writer, const std::unordered_map<K, V> &map)
{
    writer.startMap(map.size());
    for (const auto &[key, value] : map)
        writer << key << value;
    writer.endMap();
    return writer;
}
