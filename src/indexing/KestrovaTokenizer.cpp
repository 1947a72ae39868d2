#include "indexing/KestrovaTokenizer.h"

#include <unicode/uchar.h>

#include <vector>

namespace {

// Devanagari vowel signs carry no Diacritic property in ICU, so combining marks of every kind count
// as well: without them a Sanskrit word breaks at its first vowel sign.
constexpr uint32_t wordCategories = U_GC_LU_MASK | U_GC_LL_MASK | U_GC_LT_MASK | U_GC_LM_MASK | U_GC_LO_MASK
    | U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK | U_GC_CO_MASK | U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK;

bool isWordCharacter(UChar32 code)
{
    return (U_GET_GC_MASK(code) & wordCategories) != 0 || u_hasBinaryProperty(code, UCHAR_DIACRITIC);
}

// Every character of every text passes here twice (once per text field), so the answers for the Basic
// Multilingual Plane are looked up once, at the first use in the process.
const std::vector<bool> &bmpWordCharacters()
{
    static const std::vector<bool> table = [] {
        std::vector<bool> answers(0x10000);
        for (UChar32 code = 0; code < 0x10000; ++code)
            answers[size_t(code)] = isWordCharacter(code);
        return answers;
    }();
    return table;
}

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
    if (code >= 0 && code < 0x10000)
        return bmpWordCharacters()[size_t(code)];
    return isWordCharacter(code);
}
