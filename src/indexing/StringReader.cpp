/*
 * Feeds Lucene characters from a shared wide string. Both read overloads advance the one cursor,
 * m_position, so single and bulk reads can be mixed.
 */
#include "indexing/StringReader.h"

#include <algorithm>

namespace kestrova {

StringReader::StringReader(const boost::shared_ptr<const std::wstring> &text)
    : m_text(text)
{
}

StringReader::~StringReader() = default;

int32_t StringReader::read()
{
    if (!m_text || m_position >= int(m_text->size()))
        return READER_EOF;
    return int32_t((*m_text)[m_position++]);
}

int32_t StringReader::read(wchar_t *buffer, int32_t offset, int32_t length)
{
    if (!m_text || m_position >= int(m_text->size()))
        return READER_EOF;
    // The end test above keeps the upper bound at 1 or more, as clamp needs. With 10 characters,
    // position 8 and length 4, count is 2.
    const int count = std::clamp(length, 0, int(m_text->size()) - m_position);
    std::copy_n(m_text->data() + m_position, count, buffer + offset);
    m_position += count;
    return count;
}

void StringReader::close()
{
    m_text.reset();
}

bool StringReader::markSupported()
{
    return false;
}

void StringReader::reset()
{
    m_position = 0;
}

int64_t StringReader::length()
{
    return m_text ? int64_t(m_text->size()) : 0;
}

} // namespace kestrova
