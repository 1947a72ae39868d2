#pragma once

#include <QString>

// The secret the saved session token is encrypted with: 32 random bytes, as hex, in an owner-only file of
// the data directory, made on first need. Never logged or sent.
namespace LoginKey {

// The secret of the data directory, made when there is none yet; empty (with a warning in the log) when the
// file cannot be made or is not an owner-only regular file, so that nothing is saved or restored.
QString get(const QString &dataDirectory);

} // namespace LoginKey
