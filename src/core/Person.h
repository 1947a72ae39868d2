#pragma once

#include "core/LanguageString.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <set>

// The role that marks the persons listed as authors.
inline const QString g_authorRole = QStringLiteral("author");

// The roles of a person, each once, in ascending order.
class PersonRoles : public std::set<QString>
{
public:
    // Adds every string of the array.
    void fromJson(const QJsonArray &array);
};

// An author, commentator, translator or editor.
struct Person
{
    int id = 0;
    int birthdayDay = 0; // each part of the birth date 0 when not given
    int birthdayMonth = 0;
    int birthdayYear = 0;
    QString slug;
    QString photo;
    LanguageString name;
    LanguageString lastName;
    LanguageString middleName;
    LanguageString spiritualName; // the name catalogues show and sort by
    LanguageString description;
    std::shared_ptr<PersonRoles> roles = std::make_shared<PersonRoles>();

    void fromJson(const QJsonObject &object);
};
