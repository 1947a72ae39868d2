#pragma once

#include <QDebug>
#include <QString>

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

private:
    std::optional<QString> m_sectionSlug;
    QString m_sectionCode;
    std::optional<quint64> m_sectionIndex; // position in reading order, when known
    int m_offset = 0;
};

QDebug operator<<(QDebug debug, const SelectedPosition &position);
