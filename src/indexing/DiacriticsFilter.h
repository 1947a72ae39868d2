#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include "TokenFilter.h"

#include "core/KestrovaConstants.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <unordered_map>

// Takes the diacritical marks off each term by the rules of the term's own language, so that a word is
// found however its marks were typed.
class DiacriticsFilter : public Lucene::TokenFilter
{
public:
    using String = Lucene::String;

    explicit DiacriticsFilter(const boost::shared_ptr<Lucene::TokenStream> &input);
    ~DiacriticsFilter() override;

    LUCENE_CLASS(DiacriticsFilter);

    bool incrementToken() override;

    // The language of the first character that has one; English when none has (digits, IAST marks alone).
    KestrovaConstants::Language getLanguage(const wchar_t *text, int length) const;

private:
    Lucene::TermAttributePtr m_termAtt;
    std::wstring m_buffer;
    // The words of a book repeat: each one met since the last clearing with its result. The filter belongs
    // to one thread's saved chain, so it lives across documents.
    std::unordered_map<std::wstring, std::wstring> m_results;
};
