#pragma once

#include "pages/UrlCreatorImpl.h"

#include <QString>
#include <QtGlobal>

namespace kestrova::test {

// The page address a test writes out in full; a mistyped one stops the run at once rather than testing an
// empty address.
inline UrlCreatorImpl address(const QString &text)
{
    UrlCreatorImpl result = UrlCreatorImpl::fromString(text);
    if (!result.isValid())
        qFatal("Not an address: %s", qPrintable(text));
    return result;
}

} // namespace kestrova::test
