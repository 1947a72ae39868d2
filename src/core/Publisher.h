/*
 * Holds a publisher's id, 0 until one is read, and its name.
 */
#pragma once

#include "core/LanguageString.h"

#include <QJsonObject>

struct Publisher
{
    int id = 0;
    LanguageString name;

    void fromJson(const QJsonObject &object);
};
