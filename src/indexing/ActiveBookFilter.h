#pragma once

#include <QSqlDatabase>

#include <boost/shared_ptr.hpp>

#include <string>

namespace Lucene {
class Filter;
}

// Lets a search of an index see only the books the library holds now in that language: an index may still
// carry books that have left the library since it was written.
namespace ActiveBookFilter {

// A filter admitting the documents whose field holds the id of a book in the library's BookInfo<language>
// and BookBase. Throws std::runtime_error when the library cannot be read or names a book id out of range.
// The books are read every time; while they stay the same, the same filter is returned, which keeps the
// documents it admits per index segment, so the next search over the same reader does not walk them again.
boost::shared_ptr<Lucene::Filter> create(QSqlDatabase database, int language, const std::wstring &field);

} // namespace ActiveBookFilter
