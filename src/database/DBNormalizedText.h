#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

// The search text of a filter select. Normalised in place on first use, so one object handed to several
// selects of one search is normalised once; therefore not to be shared between threads.
struct DBNormalizedText
{
    explicit DBNormalizedText(const QString &searchText, bool isNormalized = false);

    // Replaces the text by its search form, unless that was done already.
    void normalize(KestrovaConstants::Language language) const;

    mutable bool normalized = false;
    mutable QString text;
};
