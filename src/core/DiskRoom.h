#pragma once

#include <QString>

// Whether a disk has room for more. A write refused for want of room (a full disk, a quota, a limit on a file's
// size) says so only in the error of the call that met it, which the layers above it may have turned into text.
namespace DiskRoom {

// Whether the disk of the directory refuses a file of the given size for want of room. False when it takes it, and
// when it refuses it for another reason. The size by default is about what a write of a batch of books takes.
bool lacking(const QString &directory, qint64 bytes = qint64(16) << 20);

} // namespace DiskRoom
