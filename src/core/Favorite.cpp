/*
 * Converts the stored milliseconds to a QDateTime in local time, and back.
 */
#include "core/Favorite.h"

QDateTime Favorite::timeOfChangeToDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(m_timeOfChange);
}

void Favorite::setTimeOfChange(const QDateTime &timeOfChange)
{
    m_timeOfChange = timeOfChange.toMSecsSinceEpoch();
}
