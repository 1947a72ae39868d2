/*
 * Copies the recognised keys of an account object into the matching fields and logs the names of
 * others. Absent keys change nothing, so reading into a filled user merges the two.
 */
#include "core/User.h"

#include <QtDebug>

void User::fromJson(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        // A key that is present with null still overwrites its field, with 0, false or an empty
        // string.
        const QJsonValue value = it.value();
        if (key == QLatin1String("id"))
            id = value.toInt();
        else if (key == QLatin1String("name"))
            name = value.toString();
        else if (key == QLatin1String("last_name"))
            lastName = value.toString();
        else if (key == QLatin1String("spiritual_name"))
            spiritualName = value.toString();
        else if (key == QLatin1String("email"))
            email = value.toString();
        else if (key == QLatin1String("subscribe_level"))
            subscribeLevel = value.toString();
        else if (key == QLatin1String("ai_access"))
            aiAccess = value.toBool();
        else
            qWarning("fromJson: Unknown key: %s", key.toUtf8().constData());
    }
}
