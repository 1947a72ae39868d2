#pragma once

#include <QDebug>
#include <QString>
#include <QVariantMap>

#include <optional>

// A place in one language edition of a book.
class SelectedPosition
{
public:
    const std::optional<QString> &sectionSlug() const { return m_sectionSlug; }
    const QString &sectionCode() const { return m_sectionCode; }
    const std::optional<quint64> &sectionIndex() const { return m_sectionIndex; }
    // Counted in characters of the section's plain text.
    int offset() const { return m_offset; }

    void setSectionSlug(const std::optional<QString> &sectionSlug) { m_sectionSlug = sectionSlug; }
    void setSectionCode(const QString &sectionCode) { m_sectionCode = sectionCode; }
    void setSectionIndex(const std::optional<quint64> &sectionIndex) { m_sectionIndex = sectionIndex; }
    void setOffset(int offset) { m_offset = offset; }

    // Reads one key of a position map as the page reports it into `value`; a missing key or one that does
    // not convert is logged and leaves `value` as it was.
    template<typename T>
    static bool getValue(const QVariantMap &map, const char *key, T &value)
    {
        const auto found = map.constFind(QLatin1String(key));
        if (found == map.constEnd()) {
            qWarning("SelectedPosition::getValue: \"%s\" not exists in map", key);
            return false;
        }
        QVariant converted = *found;
        if (!converted.convert(QMetaType::fromType<T>())) {
            qWarning("SelectedPosition::getValue: \"%s\" not can convert", key);
            return false;
        }
        value = converted.value<T>();
        return true;
    }

private:
    std::optional<QString> m_sectionSlug;
    QString m_sectionCode;
    std::optional<quint64> m_sectionIndex; // position in reading order, when known
    int m_offset = 0;
};

QDebug operator<<(QDebug debug, const SelectedPosition &position);
