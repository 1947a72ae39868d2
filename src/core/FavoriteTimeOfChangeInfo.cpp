/*
 * Pairs an item's uuid with its time of change, both stored as given.
 */
#include "core/FavoriteTimeOfChangeInfo.h"

FavoriteTimeOfChangeInfo::FavoriteTimeOfChangeInfo(const QUuid &uuid, qint64 timeOfChange)
    : m_uuid(uuid)
    , m_timeOfChange(timeOfChange)
{
}
