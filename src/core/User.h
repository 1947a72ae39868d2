#pragma once

#include <QJsonObject>
#include <QString>

// The signed-in account as the web service describes it.
struct User
{
    int id = 0;
    QString name;
    QString lastName;
    QString spiritualName;
    QString email;
    QString subscribeLevel; // as the service names it
    bool aiAccess = false;

    void fromJson(const QJsonObject &object);

    bool operator==(const User &other) const = default;
};
