#include "indexing/ShortNameTokenizer.h"

// UnicodeUtils.h uses MiscUtils without including it.
#include "MiscUtils.h"
#include "UnicodeUtils.h"

ShortNameTokenizer::ShortNameTokenizer(const Lucene::ReaderPtr &input)
    : CharTokenizer(input)
{
}

ShortNameTokenizer::~ShortNameTokenizer() = default;

bool ShortNameTokenizer::isTokenChar(wchar_t c)
{
    return !Lucene::UnicodeUtil::isSpace(c);
}
