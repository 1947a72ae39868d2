/*
 * Converts between the folder's stored milliseconds and QDateTime; reading back gives local time.
 */
#include "core/FavoriteFolder.h"

QDateTime FavoriteFolder::timeOfChangeToDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(m_timeOfChange);
}

void FavoriteFolder::setTimeOfChange(const QDateTime &timeOfChange)
{
    m_timeOfChange = timeOfChange.toMSecsSinceEpoch();
}
