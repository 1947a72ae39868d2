/*
 * Guards reads of stored containers: the stream's status is set aside and restored around a read,
 * and the announced count is checked before it is used to size anything.
 */
#include "core/DataStreamContainers.h"

#include <QIODevice>
#include <QtDebug>

#include <algorithm>

namespace DataStreamContainers {

namespace {
// What a sequential device may have reserved ahead; the vector grows past it as elements arrive.
constexpr qsizetype g_sequentialReservation = 4096;
} // namespace

StatusKeeper::StatusKeeper(QDataStream &stream)
    : m_stream(stream)
    , m_oldStatus(stream.status())
{
    const QIODevice *device = stream.device();
    // Inside a device transaction an earlier error has to stay visible, so that the commit can
    // still see it.
    if (!device || !device->isTransactionStarted())
        m_stream.resetStatus();
}

StatusKeeper::~StatusKeeper()
{
    if (m_oldStatus != QDataStream::Ok) {
        // setStatus() has no effect while an error is already set, so a newer error must be
        // cleared before the older one can return.
        m_stream.resetStatus();
        m_stream.setStatus(m_oldStatus);
    }
}

bool readCount(QDataStream &stream, quint32 limit, quint32 &count)
{
    qint32 raw = 0;
    stream >> raw;
    count = quint32(raw);
    if (count >= limit) {
        qWarning("Invalid elements count");
        stream.setStatus(QDataStream::ReadCorruptData);
        count = 0;
        return false;
    }
    return true;
}

qsizetype reservation(const QDataStream &stream, quint32 count, qint64 minElementBytes)
{
    const QIODevice *device = stream.device();
    qint64 fits = g_sequentialReservation;
    if (device && !device->isSequential())
        fits = device->bytesAvailable() / std::max<qint64>(minElementBytes, 1);
    // With 1000 elements announced, 400 bytes left and 8 bytes each, fits is 50 and 50 is
    // returned.
    return qsizetype(std::min<qint64>(qint64(count), std::max<qint64>(fits, 0)));
}

void writeCount(QDataStream &stream, std::size_t count)
{
    stream << qint32(count);
}

} // namespace DataStreamContainers
