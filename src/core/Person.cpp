/*
 * Fills a person and its role set from JSON by walking the keys that are present instead of
 * looking up expected ones. An absent key leaves its field as it was, an unrecognised one is
 * logged and skipped, and a value of the wrong type turns into 0 or an empty string, so one bad
 * entry does not stop the rest.
 */
#include "core/Person.h"

#include <QtDebug>

void PersonRoles::fromJson(const QJsonArray &array)
{
    for (const QJsonValue &value : array) {
        // A bad element is dropped alone: ["author", 5, "editor"] adds two roles and logs one
        // warning.
        if (!value.isString()) {
            qWarning("fromJson: Is not string");
            continue;
        }
        // Nothing is cleared first, so roles from an earlier call stay.
        insert(value.toString());
    }
}

void Person::fromJson(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("id"))
            id = value.toInt();
        else if (key == QLatin1String("slug"))
            slug = value.toString();
        else if (key == QLatin1String("photo"))
            photo = value.toString();
        else if (key == QLatin1String("birthday_day"))
            birthdayDay = value.toInt();
        else if (key == QLatin1String("birthday_month"))
            birthdayMonth = value.toInt();
        else if (key == QLatin1String("birthday_year"))
            birthdayYear = value.toInt();
        else if (key == QLatin1String("name"))
            name.fromJson(value.toObject());
        else if (key == QLatin1String("last_name"))
            lastName.fromJson(value.toObject());
        else if (key == QLatin1String("middle_name"))
            middleName.fromJson(value.toObject());
        else if (key == QLatin1String("spiritual_name"))
            spiritualName.fromJson(value.toObject());
        else if (key == QLatin1String("description"))
            description.fromJson(value.toObject());
        else if (key == QLatin1String("roles")) {
            // The pointer is public and may have been reset. Copies of a person share the set, so
            // roles added here show up in them too.
            if (!roles)
                roles = std::make_shared<PersonRoles>();
            roles->fromJson(value.toArray());
        }
        else
            qWarning("fromJson: Unknown key: %s", key.toUtf8().constData());
    }
}
