#include "indexing/KestrovaTokenizer.h"

#include <unicode/uchar.h>

namespace {

// Devanagari vowel signs carry no Diacritic property in ICU, so combining marks of every kind count
// as well: without them a Sanskrit word breaks at its first vowel sign.
constexpr uint32_t wordCategories = U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LM_MASK | U_GC_LO_MASK
    | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK | U_GC_CO_MASK | U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK;

} // namespace

KestrovaTokenizer::KestrovaTokenizer(const Lucene::ReaderPtr &input)
    : CharTokenizer(input)
{
}

KestrovaTokenizer::KestrovaTokenizer(const Lucene::AttributeSourcePtr &source, const Lucene::ReaderPtr &input)
    : CharTokenizer(source, input)
{
}

KestrovaTokenizer::KestrovaTokenizer(const Lucene::AttributeFactoryPtr &factory, const Lucene::ReaderPtr &input)
    : CharTokenizer(factory, input)
{
}

KestrovaTokenizer::~KestrovaTokenizer() = default;

bool KestrovaTokenizer::isTokenChar(wchar_t c)
{
    const auto code = static_cast<UChar32>(c);
    return (U_GET_GC_MASK(code) & wordCategories) != 0 || u_hasBinaryProperty(code, UCHAR_DIACRITIC);
}
