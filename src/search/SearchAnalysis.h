#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace Lucene {
class Analyzer;
}

// How the searches read the words of a request: with the analysis chain of the language, as the index wrote
// its fields.
namespace SearchAnalysis {

// English for English and Sanskrit, Russian for Russian; throws Exception "Invalid language" for any other.
boost::shared_ptr<Lucene::Analyzer> analyzerFor(KestrovaConstants::Language language);
// The words of the text as the analyzer makes them for that field, in order.
std::vector<std::wstring> analyse(const boost::shared_ptr<Lucene::Analyzer> &analyzer, const std::wstring &field,
                                  const QString &text);

} // namespace SearchAnalysis
