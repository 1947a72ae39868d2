#pragma once

#include "core/KestrovaConstants.h"

#include <QSignalSpy>
#include <QTest>

namespace kestrova::test {

// Whether the searcher whose statusChanged the spy follows has ended a search it started.
inline bool searchEnded(const QSignalSpy &statuses)
{
    bool started = false;
    for (const QList<QVariant> &arguments : statuses) {
        const auto status = arguments.at(0).value<KestrovaConstants::SearchStatus>();
        if (status == KestrovaConstants::Searching)
            started = true;
        else if (started)
            return true;
    }
    return false;
}

// Waits, handling events, until the search the spy follows has ended; whether it did in time.
inline bool waitForSearchEnd(const QSignalSpy &statuses)
{
    return QTest::qWaitFor([&statuses] { return searchEnded(statuses); }, 60000);
}

} // namespace kestrova::test
