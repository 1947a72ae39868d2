#pragma once

#include "Lucene.h"
#include "Reader.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace kestrova {

// A reader over a text that several index fields share: each field reads it through its own reader, and
// none of them copies it.
class StringReader : public Lucene::Reader
{
public:
    explicit StringReader(const boost::shared_ptr<const std::wstring> &text);
    ~StringReader() override;

    // What LUCENE_CLASS would give, which only compiles inside namespace Lucene.
    static std::wstring _getClassName() { return L"StringReader"; }
    std::wstring getClassName() override { return _getClassName(); }

    int32_t read() override;
    int32_t read(wchar_t *buffer, int32_t offset, int32_t length) override;
    // Lets go of the text; every read after it reports the end.
    void close() override;
    bool markSupported() override;
    // Back to the first character.
    void reset() override;
    int64_t length() override;

private:
    boost::shared_ptr<const std::wstring> m_text;
    int m_position = 0;
};

} // namespace kestrova
