#include "search/HiddenSearchResults.h"

#include <cstddef>

bool HiddenSearchResults::isHidden(int docNumber) const
{
    // A negative number names no item; like every number past the bits it takes the shared state.
    if (docNumber < 0 || static_cast<std::size_t>(docNumber) >= m_bits.size())
        return m_hiddenBeyond;
    return m_bits.test(static_cast<std::size_t>(docNumber));
}

void HiddenSearchResults::setHidden(int docNumber, bool hidden)
{
    if (docNumber < 0)
        return;
    const auto index = static_cast<std::size_t>(docNumber);
    if (index >= m_bits.size()) {
        // Already in that state: growing would only spend memory.
        if (hidden == m_hiddenBeyond)
            return;
        m_bits.resize(index + 1, m_hiddenBeyond);
    }
    m_bits.set(index, hidden);
}

bool HiddenSearchResults::isAllVisible() const
{
    return !m_hiddenBeyond && m_bits.none();
}

void HiddenSearchResults::setAllHidden()
{
    m_bits.set();
    m_hiddenBeyond = true;
}

void HiddenSearchResults::setAllVisible()
{
    m_bits.reset();
    m_hiddenBeyond = false;
}
