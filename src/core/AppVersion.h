#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The program's version, compared with the one the update feed offers.
struct AppVersion
{
    quint16 major = 0;
    quint16 minor = 0;
    quint16 patch = 0;

    AppVersion() = default;
    AppVersion(quint16 major, quint16 minor, quint16 patch);

    // True when any part is non-zero.
    bool isValid() const;

    bool operator==(const AppVersion &other) const;
    bool operator>(const AppVersion &other) const;

    QString toString() const;
    // "major.minor.patch"; throws Exception on any other form.
    static AppVersion fromString(const QString &text);

    std::array<quint16, 3> toArray() const;

    // Packed with major in the lowest 16 bits; the packed number does not sort like the versions.
    quint64 toUint64() const;
    static AppVersion fromUint64(quint64 packed);
};
