#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QCborStreamReader>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

// A CBOR stream reader that turns every failure into an Exception naming the operation, so a record
// reader is a straight run of reads. The bytes come from the library database and are treated as
// untrusted: counts, lengths and nesting are checked before anything is allocated or recursed into.
class CborReader : public QCborStreamReader
{
public:
    using QCborStreamReader::QCborStreamReader;

    // Deeper containers are refused on entry: record readers recurse once per level.
    static constexpr int m_maxContainerDepth = 1024;
    // A declared count only sizes the first allocation up to this many elements; the rest grows as
    // elements actually arrive, so a few hostile bytes cannot claim gigabytes.
    static constexpr std::size_t m_maxReservation = 1024;

    void next(int maxRecursion = 10000);
    void skip(int maxRecursion);

    void enterArray();
    void leaveArray();
    void enterMap();
    void leaveMap();

    // One chunk of the current string; the reader stays on the element until the next next().
    QString readString();
    QByteArray readByteArray();

    // An error the stream reports although the step itself succeeded.
    void checkError();

    [[noreturn]] void handleError(const QString &operation);
    [[noreturn]] void handleError(const QString &operation, const QString &message);

private:
    void checkDepth(const QString &operation);
};

CborReader &operator>>(CborReader &reader, qint32 &i);
CborReader &operator>>(CborReader &reader, qint8 &i);
CborReader &operator>>(CborReader &reader, QString &s);

// Reads a map of keyed members: readMember reads the value of a key it knows and returns true; the value
// of any other key is skipped, so newer writers may add members.
template <typename Key, typename ReadMember>
void readKeyedMap(CborReader &reader, ReadMember readMember)
{
    reader.enterMap();
    while (reader.hasNext()) {
        Key key = 0;
        reader >> key;
        if (!readMember(key))
            reader.skip(10000);
    }
    reader.leaveMap();
}

// The limit keeps a declared count from ever meaning more than 2 GiB of elements.
template <typename T>
CborReader &operator>>(CborReader &reader, std::vector<T> &vector)
{
    vector.clear();
    if (!reader.isArray())
        reader.handleError(QStringLiteral("enterArray"), QStringLiteral("Is not array!"));
    if (reader.isLengthKnown()) {
        const quint64 count = reader.length();
        if (count > 2147483648ull / sizeof(T))
            throw Exception("Invalid elements count");
        vector.reserve(std::min<std::size_t>(count, CborReader::m_maxReservation));
    }
    reader.enterArray();
    while (reader.hasNext()) {
        vector.emplace_back();
        reader >> vector.back();
    }
    reader.leaveArray();
    return reader;
}

template <typename K, typename V>
CborReader &operator>>(CborReader &reader, std::unordered_map<K, V> &map)
{
    map.clear();
    if (!reader.isMap())
        reader.handleError(QStringLiteral("enterMap"), QStringLiteral("Is not map!"));
    if (reader.isLengthKnown() && reader.length() > 2147483648ull / sizeof(V))
        throw Exception("Invalid elements count");
    reader.enterMap();
    while (reader.hasNext()) {
        K key{};
        reader >> key;
        reader >> map[key];
    }
    reader.leaveMap();
    return reader;
}
