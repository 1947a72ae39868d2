#pragma once

#include "core/LanguageString.h"

#include <QJsonObject>

// A work; the library may hold several editions of it as books.
struct ArchiBook
{
    int id = 0;
    LanguageString name;

    void fromJson(const QJsonObject &object);
};
