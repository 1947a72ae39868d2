#pragma once

#include "core/KestrovaConstants.h"
#include "search/ContentType.h"
#include "search/FTSearchSettings.h"
#include "search/SearchStatus.h"

#include <QString>

#include <memory>

namespace kestrova::test {

// A full-text search's record without an index behind it: the result records alone are read.
class PlainSearchStatus : public SearchStatus
{
public:
    PlainSearchStatus()
        : SearchStatus(std::make_shared<FTSearchSettings>(KestrovaConstants::Russian, ContentType(false, false, false),
                                                          QString()))
    {
    }
    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }
};

} // namespace kestrova::test
