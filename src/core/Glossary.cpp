/*
 * Stores a glossary as a map of numbered fields, reads it back, and builds the text that names it
 * within its category. The parent link is not stored: a glossary just read has none until the
 * reader of its category sets it, and getCategoryPairId throws until then.
 */
#include "core/Glossary.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/Exception.h"
#include "core/GlossaryCategory.h"

namespace {

enum GlossaryKey : qint8 { IdKey = 1, NameKey = 2, ShortNameKey = 3, OrderKey = 7, ShortNameLCKey = 8 };

} // namespace

QByteArray Glossary::getCategoryPairId() const
{
    // The lock keeps the category alive while its id is read, and gives null both for a link never
    // set and for a category already gone. Category 3 with glossary 12 gives "3 12".
    const std::shared_ptr<GlossaryCategory> category = parent.lock();
    if (!category)
        throw Exception("ERROR 0x74754335");
    return QByteArray::number(category->id) + ' ' + QByteArray::number(id);
}

CborWriter &operator<<(CborWriter &writer, const Glossary &glossary)
{
    writer.startMap(5);
    writer << IdKey << glossary.id;
    writer << NameKey << glossary.name;
    writer << ShortNameKey << glossary.shortName;
    writer << OrderKey << glossary.order;
    writer << ShortNameLCKey << glossary.shortNameLC;
    writer.endMap();
    return writer;
}

CborReader &operator>>(CborReader &reader, Glossary &glossary)
{
    readKeyedMap<qint8>(reader, [&](qint8 key) {
        switch (key) {
        case IdKey:
            reader >> glossary.id;
            return true;
        case NameKey:
            reader >> glossary.name;
            return true;
        case ShortNameKey:
            reader >> glossary.shortName;
            return true;
        case OrderKey:
            reader >> glossary.order;
            return true;
        case ShortNameLCKey:
            reader >> glossary.shortNameLC;
            return true;
        default:
            return false;
        }
    });
    return reader;
}

CborWriter &operator<<(CborWriter &writer, const std::shared_ptr<Glossary> &glossary)
{
    // A null pointer still writes one complete value, with id 0 and empty names.
    if (!glossary)
        return writer << Glossary();
    return writer << *glossary;
}

CborReader &operator>>(CborReader &reader, std::shared_ptr<Glossary> &glossary)
{
    // Reading into a fresh object leaves the glossary the pointer held before unchanged for its
    // other owners.
    glossary = std::make_shared<Glossary>();
    return reader >> *glossary;
}
