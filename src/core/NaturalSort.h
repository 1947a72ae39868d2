#pragma once

#include <QString>

// Catalogue order: case-insensitive, runs of digits by their value ("Глава 2" before "Глава 10").
class NaturalSort
{
public:
    static int compare(const QString &a, const QString &b);
    static bool lessThan(const QString &a, const QString &b);
};
