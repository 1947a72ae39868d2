#include "core/AppVersion.h"

#include "core/Exception.h"

#include <QStringList>

AppVersion::AppVersion(quint16 major, quint16 minor, quint16 patch)
    // Braces: glibc's sysmacros may define major() and minor() as function-like macros.
    : major{major}
    , minor{minor}
    , patch{patch}
{
}

bool AppVersion::isValid() const
{
    return major != 0 || minor != 0 || patch != 0;
}

bool AppVersion::operator==(const AppVersion &other) const
{
    return major == other.major && minor == other.minor && patch == other.patch;
}

bool AppVersion::operator>(const AppVersion &other) const
{
    return toArray() > other.toArray();
}

QString AppVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

AppVersion AppVersion::fromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        throw Exception(QStringLiteral("Invalid version format: ") + text);

    std::array<quint16, 3> numbers{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint number = parts[i].toUInt(&ok);
        if (!ok || number > 0xFFFF || parts[i].startsWith(QLatin1Char('-')))
            throw Exception(QStringLiteral("Parse version error. Version: ") + text);
        numbers[std::size_t(i)] = quint16(number);
    }
    return AppVersion(numbers[0], numbers[1], numbers[2]);
}

std::array<quint16, 3> AppVersion::toArray() const
{
    return {major, minor, patch};
}

quint64 AppVersion::toUint64() const
{
    return quint64(major) | quint64(minor) << 16 | quint64(patch) << 32;
}

AppVersion AppVersion::fromUint64(quint64 packed)
{
    return AppVersion(quint16(packed), quint16(packed >> 16), quint16(packed >> 32));
}
