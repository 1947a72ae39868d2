#pragma once

#include "Lucene.h"

#include <functional>
#include <string>

// Calls visit(term, documents) for every term of the field, in term order. The documents enumeration is shared
// by the calls and positioned nowhere: the visitor seeks it to the term when it wants the term's documents.
// Both enumerations are closed at the end, also when the reader or the visitor throws.
void forEachFieldTerm(const Lucene::IndexReaderPtr &reader, const std::wstring &field,
                      const std::function<void(const Lucene::TermPtr &, const Lucene::TermDocsPtr &)> &visit);
