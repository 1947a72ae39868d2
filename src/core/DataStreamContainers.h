#pragma once

#include <QDataStream>

#include <vector>

// Every data stream the library keeps in its database is written and read in the Qt 5.12 format.
inline constexpr QDataStream::Version g_storedDataStreamVersion = QDataStream::Qt_5_12;

// The shared rule of the container readers of stored data streams. A count at or above the
// container's limit (a negative count counts as huge) is refused with "Invalid elements count" and
// ReadCorruptData; an element that fails empties the container; an error of an earlier read is not
// hidden. The count comes from outside bytes, so it never decides alone how much memory is reserved.
namespace DataStreamContainers {

class StatusKeeper
{
public:
    // Starts from a clean status unless a device transaction is running.
    explicit StatusKeeper(QDataStream &stream);
    // Puts an earlier error back.
    ~StatusKeeper();

    StatusKeeper(const StatusKeeper &) = delete;
    StatusKeeper &operator=(const StatusKeeper &) = delete;

private:
    QDataStream &m_stream;
    QDataStream::Status m_oldStatus;
};

// Reads the element count; false (with the warning and ReadCorruptData) when it is not below limit.
bool readCount(QDataStream &stream, quint32 limit, quint32 &count);

// Elements worth reserving ahead for count announced elements: no more than the rest of a random-access
// device could hold at minElementBytes each, and a bounded number on a sequential device.
qsizetype reservation(const QDataStream &stream, quint32 count, qint64 minElementBytes);

void writeCount(QDataStream &stream, std::size_t count);

template <typename T, typename ReadElement>
QDataStream &readVector(QDataStream &stream, std::vector<T> &vector, quint32 limit, qint64 minElementBytes,
                        ReadElement readElement)
{
    StatusKeeper keeper(stream);
    vector.clear();
    quint32 count = 0;
    if (!readCount(stream, limit, count))
        return stream;
    vector.reserve(reservation(stream, count, minElementBytes));
    for (quint32 i = 0; i < count; ++i) {
        vector.emplace_back();
        readElement(stream, vector.back());
        if (stream.status() != QDataStream::Ok) {
            vector.clear();
            break;
        }
    }
    return stream;
}

// For std::map and std::unordered_map: a key, then the value read into that key's entry, so a
// repeated key keeps the last value.
template <typename Map, typename ReadKey, typename ReadValue>
QDataStream &readMap(QDataStream &stream, Map &map, quint32 limit, ReadKey readKey, ReadValue readValue)
{
    StatusKeeper keeper(stream);
    map.clear();
    quint32 count = 0;
    if (!readCount(stream, limit, count))
        return stream;
    for (quint32 i = 0; i < count; ++i) {
        typename Map::key_type key;
        readKey(stream, key);
        readValue(stream, map[key]);
        if (stream.status() != QDataStream::Ok) {
            map.clear();
            break;
        }
    }
    return stream;
}

} // namespace DataStreamContainers
