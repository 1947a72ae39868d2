/*
 * Keeps a position for each section code and saves the table to a data stream as a count followed
 * by code and position pairs. Reading hands the entry limit and one reader each for code and
 * position to the shared container helper, so both operators must keep the same field order and
 * widths.
 */
#include "core/SectionsCatalogPositions.h"

#include "core/DataStreamContainers.h"

#include <limits>

namespace {
// 2^31 bytes over the size of a position.
constexpr quint32 g_positionsLimit = 536870912;
} // namespace

void SectionsCatalogPositions::set(const QString &code, int position)
{
    m_positions.insert_or_assign(code, position);
}

bool SectionsCatalogPositions::insert(const QString &code, int position)
{
    return m_positions.emplace(code, position).second;
}

int SectionsCatalogPositions::get(const QString &code) const
{
    const auto it = m_positions.find(code);
    return it == m_positions.end() ? std::numeric_limits<int>::max() : it->second;
}

QDataStream &operator<<(QDataStream &stream, const SectionsCatalogPositions &positions)
{
    DataStreamContainers::writeCount(stream, positions.m_positions.size());
    // The hash map's order is unspecified, so equal tables may be written as different bytes.
    for (const auto &[code, position] : positions.m_positions)
        stream << code << qint32(position);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, SectionsCatalogPositions &positions)
{
    return DataStreamContainers::readMap(
        stream, positions.m_positions, g_positionsLimit, [](QDataStream &s, QString &code) { s >> code; },
        [](QDataStream &s, int &position) {
            // Read at the 32-bit width used for writing, whatever the size of int.
            qint32 value = 0;
            s >> value;
            position = value;
        });
}
