#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include "CharTokenizer.h"

// A short book name is looked up as the reader typed it, so only white space separates its words.
class ShortNameTokenizer : public Lucene::CharTokenizer
{
public:
    using String = Lucene::String;

    explicit ShortNameTokenizer(const Lucene::ReaderPtr &input);
    ~ShortNameTokenizer() override;

    LUCENE_CLASS(ShortNameTokenizer);

protected:
    bool isTokenChar(wchar_t c) override;
};
