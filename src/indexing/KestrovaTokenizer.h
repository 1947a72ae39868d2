#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include "CharTokenizer.h"

// Words of letters, digits, private-use glyphs and marks, so that IAST, Cyrillic with the books' own glyphs
// and Devanagari reach the index whole; characters reach the terms as they are.
class KestrovaTokenizer : public Lucene::CharTokenizer
{
public:
    using String = Lucene::String;

    explicit KestrovaTokenizer(const Lucene::ReaderPtr &input);
    KestrovaTokenizer(const Lucene::AttributeSourcePtr &source, const Lucene::ReaderPtr &input);
    KestrovaTokenizer(const Lucene::AttributeFactoryPtr &factory, const Lucene::ReaderPtr &input);
    ~KestrovaTokenizer() override;

    LUCENE_CLASS(KestrovaTokenizer);

protected:
    bool isTokenChar(wchar_t c) override;
};
