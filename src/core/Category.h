#pragma once

#include "core/LanguageString.h"

#include <QJsonObject>

// A node of the catalogue tree. The Russian catalogue has its own nested-set order; the other
// languages share the second one.
struct Category
{
    int id = 0;
    int parentId = 0; // 0 for a root
    int depth = 0;
    int left = 0;
    int right = 0;
    int leftEn = 0;
    int rightEn = 0;
    LanguageString name;

    void fromJson(const QJsonObject &object);
};
