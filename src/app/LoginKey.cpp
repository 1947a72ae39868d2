/*
 * Keeps one secret per data directory in a file and hands it out as 64 hex digits. get() reads
 * first and lets the outcome decide: a good file is used as it is, a missing or wrong-sized one is
 * replaced by a newly made secret, and a refused one stays untouched and gives an empty result. A
 * new secret is returned only after it was written and flushed, so the caller gets no key that
 * failed to reach the file.
 */
#include "app/LoginKey.h"

#include <QByteArray>
#include <QFile>
#include <QtDebug>

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int g_secretBytes = 32;
const char *const g_fileName = "/Login.key";

enum class Found { Secret, Missing, Damaged, Refused };

// Reads the secret through no symlink, from a regular file of this user that nobody else may read.
Found readSecret(const QByteArray &path, QByteArray *secret)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Found::Missing;
        qWarning("LoginKey: cannot open the key file: %s", std::strerror(errno));
        return Found::Refused;
    }
    Found found = Found::Damaged;
    struct stat info = {};
    // fstat() asks about the descriptor already open, so the file checked is the very file read
    // below, even if the name is changed in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        qWarning("LoginKey: the key file is not an owner-only regular file; no session is saved or restored");
        found = Found::Refused;
    } else {
        // One byte more than the 64 digits makes an overlong file show: 65 bytes read is not 64,
        // so it counts as Damaged, as a file of 10 bytes does.
        char buffer[2 * g_secretBytes + 1];
        const ssize_t read = ::read(fd, buffer, sizeof buffer);
        if (read == 2 * g_secretBytes) {
            *secret = QByteArray(buffer, int(read));
            found = Found::Secret;
        }
    }
    ::close(fd);
    return found;
}

QByteArray makeSecret(const QByteArray &path)
{
    unsigned char random[g_secretBytes];
    if (RAND_bytes(random, sizeof random) != 1) {
        qWarning("LoginKey: no random bytes for the key");
        return {};
    }
    const QByteArray secret = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    // O_EXCL with O_NOFOLLOW: never write through a link someone placed under the name.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        qWarning("LoginKey: cannot create the key file: %s", std::strerror(errno));
        return {};
    }
    const bool written = ::write(fd, secret.constData(), size_t(secret.size())) == secret.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        qWarning("LoginKey: cannot write the key file");
        ::unlink(path.constData());
        return {};
    }
    return secret;
}

} // namespace

QString LoginKey::get(const QString &dataDirectory)
{
    const QByteArray path = QFile::encodeName(dataDirectory + QLatin1String(g_fileName));
    QByteArray secret;
    switch (readSecret(path, &secret)) {
    case Found::Secret:
    case Found::Refused:
        break;
    case Found::Damaged:
        // Cut short by a crash while it was made: a session saved with it cannot have been saved either.
        ::unlink(path.constData());
        // The unlink has to come first, because makeSecret() creates with O_EXCL and fails while
        // the name exists.
        secret = makeSecret(path);
        break;
    case Found::Missing:
        secret = makeSecret(path);
        break;
    }
    return QString::fromLatin1(secret);
}
