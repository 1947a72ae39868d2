/*
 * Turns the progress of a library update into one binary blob and back, so that an interrupted run
 * can resume. The two stream operators fix the layout: seven flags, two id lists led by their
 * counts, then the time, the glossaries' MD5 and the subscription level; a change in one has to be
 * made in the other. toBlob() and fromBlob() wrap them and set the same stream version. Damage met
 * while reading stays in the stream's status, which fromBlob() checks once at the end.
 */
#include "update/DatabaseUpdateStatus.h"

#include <QIODevice>

#include <functional>

namespace {

// More ids than any library holds: a count this large is damage, not a list to allocate.
constexpr qint32 g_countLimit = 0x20000000;

// Reads a count and then that many ids. When the stream ends early, clear takes back what was
// inserted: a count of 3 followed by two ids leaves an empty list.
template <typename Insert>
void readIds(QDataStream &stream, Insert insert, const std::function<void()> &clear)
{
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return;
    if (count < 0 || count >= g_countLimit) {
        qWarning("Invalid elements count");
        // QDataStream keeps the first error it is given, so the reads that follow cannot hide this
        // one from fromBlob().
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (qint32 i = 0; i < count; ++i) {
        qint32 id = 0;
        stream >> id;
        if (stream.status() != QDataStream::Ok) {
            clear();
            return;
        }
        insert(id);
    }
}

} // namespace

QDataStream &operator<<(QDataStream &stream, const DatabaseUpdateStatus &status)
{
    stream << status.categoriesLoaded << status.personsLoaded << status.publishersLoaded << status.archiBooksLoaded
           << status.availableIdsProcessed << status.changedIdsProcessed << status.updateCompleted;
    stream << qint32(status.booksToLoad.size());
    for (const int id : status.booksToLoad)
        stream << qint32(id);
    stream << qint32(status.missingBookIds.size());
    for (const int id : status.missingBookIds)
        stream << qint32(id);
    stream << qint64(status.booksUpdateTime) << status.glossariesMd5 << status.subscribeLevel;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, DatabaseUpdateStatus &status)
{
    stream >> status.categoriesLoaded >> status.personsLoaded >> status.publishersLoaded >> status.archiBooksLoaded
        >> status.availableIdsProcessed >> status.changedIdsProcessed >> status.updateCompleted;
    status.booksToLoad.clear();
    readIds(stream, [&status](int id) { status.booksToLoad.insert(id); }, [&status] { status.booksToLoad.clear(); });
    status.missingBookIds.clear();
    readIds(stream, [&status](int id) { status.missingBookIds.push_back(id); },
            [&status] { status.missingBookIds.clear(); });
    qint64 time = 0;
    stream >> time >> status.glossariesMd5 >> status.subscribeLevel;
    status.booksUpdateTime = time;
    return stream;
}

QByteArray DatabaseUpdateStatus::toBlob() const
{
    QByteArray blob;
    QDataStream stream(&blob, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << *this;
    return blob;
}

bool DatabaseUpdateStatus::fromBlob(const QByteArray &blob, DatabaseUpdateStatus &status)
{
    status = DatabaseUpdateStatus();
    if (blob.isEmpty())
        return false;
    QDataStream stream(blob);
    stream.setVersion(streamVersion);
    stream >> status;
    if (stream.status() != QDataStream::Ok) {
        // The fields read before the damage go too, so the caller is not left with half a record.
        status = DatabaseUpdateStatus();
        return false;
    }
    return true;
}
