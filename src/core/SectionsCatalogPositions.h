#pragma once

#include <QDataStream>
#include <QHashFunctions> // std::hash<QString>
#include <QString>

#include <unordered_map>

// Section code to the section's place in the catalogue order of one language (all sections of all
// books); the catalogue-order sort of search results reads it.
class SectionsCatalogPositions
{
public:
    // Replaces an earlier position.
    void set(const QString &code, int position);
    // Keeps an earlier position; true when this one was stored.
    bool insert(const QString &code, int position);
    // The largest int for an unknown code, so such sections sort last.
    int get(const QString &code) const;

    bool operator==(const SectionsCatalogPositions &other) const = default;

private:
    std::unordered_map<QString, int> m_positions;

    friend QDataStream &operator<<(QDataStream &stream, const SectionsCatalogPositions &positions);
    friend QDataStream &operator>>(QDataStream &stream, SectionsCatalogPositions &positions);
};

QDataStream &operator<<(QDataStream &stream, const SectionsCatalogPositions &positions);
QDataStream &operator>>(QDataStream &stream, SectionsCatalogPositions &positions);
