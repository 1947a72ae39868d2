/*
 * Reads a publisher key by key: absent keys leave their fields alone, unknown ones are logged, and
 * an id that is not a whole number becomes 0.
 */
#include "core/Publisher.h"

#include <QtDebug>

void Publisher::fromJson(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("id"))
            id = it.value().toInt();
        else if (key == QLatin1String("name"))
            name.fromJson(it.value().toObject());
        else
            qWarning("fromJson: Unknown key: %s", key.toUtf8().constData());
    }
}
