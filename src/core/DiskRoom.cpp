#include "core/DiskRoom.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool DiskRoom::lacking(const QString &directory, qint64 bytes)
{
    QByteArray path = QFile::encodeName(directory + QStringLiteral("/.room-XXXXXX"));
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        const int error = errno;
        return error == ENOSPC || error == EDQUOT;
    }
    // Gone at once: nothing of the probe outlives it, whatever happens next.
    ::unlink(path.constData());
    const int error = ::posix_fallocate(fd, 0, off_t(bytes));
    ::close(fd);
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}
