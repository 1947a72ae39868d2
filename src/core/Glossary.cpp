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
    reader.enterMap();
    while (reader.hasNext()) {
        qint8 key = 0;
        reader >> key;
        switch (key) {
        case IdKey:
            reader >> glossary.id;
            break;
        case NameKey:
            reader >> glossary.name;
            break;
        case ShortNameKey:
            reader >> glossary.shortName;
            break;
        case OrderKey:
            reader >> glossary.order;
            break;
        case ShortNameLCKey:
            reader >> glossary.shortNameLC;
            break;
        default:
            reader.skip(10000);
            break;
        }
    }
    reader.leaveMap();
    return reader;
}

CborWriter &operator<<(CborWriter &writer, const std::shared_ptr<Glossary> &glossary)
{
    if (!glossary)
        return writer << Glossary();
    return writer << *glossary;
}

CborReader &operator>>(CborReader &reader, std::shared_ptr<Glossary> &glossary)
{
    glossary = std::make_shared<Glossary>();
    return reader >> *glossary;
}
