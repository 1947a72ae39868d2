#pragma once

#include <QByteArray>
#include <QSqlDatabase>

// A fingerprint of the library a search ran against: its file, its owner and the books present per
// language. A result whose fingerprint differs from the library's present one no longer matches it.
namespace BookLibrarySnapshot {

// The 32-byte SHA-256 fingerprint of the library in db, or an empty array when it cannot be taken. A row SQLite
// cannot read throws, as Rows::next does.
QByteArray capture(QSqlDatabase db);

} // namespace BookLibrarySnapshot
