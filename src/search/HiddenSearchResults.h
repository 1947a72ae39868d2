#pragma once

#include <boost/dynamic_bitset.hpp>

#include <cstdint>

// The result items the user has hidden on one results page by unticking books or sections in the result
// tree, by document number. The bits cover the numbers changed one by one; every number past them shares
// one state, so hiding or showing everything costs nothing however large the index is.
class HiddenSearchResults
{
public:
    HiddenSearchResults() = default;

    bool isHidden(int docNumber) const;
    void setHidden(int docNumber, bool hidden);
    bool isAllVisible() const;
    void setAllHidden();
    void setAllVisible();

private:
    boost::dynamic_bitset<std::uint64_t> m_bits;
    bool m_hiddenBeyond = false;
};
