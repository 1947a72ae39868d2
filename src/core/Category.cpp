/*
 * Fills a catalogue node by walking the keys the JSON object holds, so an absent key leaves its
 * field as it was and an unknown one is only logged.
 */
#include "core/Category.h"

#include <QtDebug>

void Category::fromJson(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        // toInt() falls back to 0 for anything that is not a number, so a null parent_id makes the
        // node a root.
        if (key == QLatin1String("id"))
            id = value.toInt();
        else if (key == QLatin1String("parent_id"))
            parentId = value.toInt();
        else if (key == QLatin1String("depth"))
            depth = value.toInt();
        else if (key == QLatin1String("left"))
            left = value.toInt();
        else if (key == QLatin1String("right"))
            right = value.toInt();
        else if (key == QLatin1String("left_en"))
            leftEn = value.toInt();
        else if (key == QLatin1String("right_en"))
            rightEn = value.toInt();
        else if (key == QLatin1String("name"))
            name.fromJson(value.toObject());
        else
            qWarning("fromJson: Unknown key: %s", key.toUtf8().constData());
    }
}
