#include "core/BookEntity.h"

#include "core/DataStreamContainers.h"

namespace {

// Limits of the stored container forms: 2^31 bytes over the element's size.
constexpr quint32 g_stringsLimit = 89478485;
// A QString takes at least its 4-byte length in a stream.
constexpr qint64 g_minStringBytes = 4;

void writeStrings(QDataStream &stream, const std::vector<QString> &strings)
{
    DataStreamContainers::writeCount(stream, strings.size());
    for (const QString &string : strings)
        stream << string;
}

void writeStringMap(QDataStream &stream, const std::map<QString, QString> &map)
{
    DataStreamContainers::writeCount(stream, map.size());
    for (const auto &[key, value] : map)
        stream << key << value;
}

void readString(QDataStream &stream, QString &string)
{
    stream >> string;
}

} // namespace

BookEntity::BookEntity(Type type)
    : type(type)
{
}

BookEntity::BookEntity(Type type, const std::map<QString, QString> &attributes, std::vector<QString> &&paragraphs)
    : type(type)
    , attributes(attributes)
    , paragraphs(std::move(paragraphs))
{
}

int BookEntity::paragraphsDataSize() const
{
    qsizetype size = 0;
    for (const QString &paragraph : paragraphs)
        size += paragraph.size();
    return int(size);
}

QString BookEntity::joinParagraphs() const
{
    QString text;
    text.reserve(paragraphsDataSize());
    for (const QString &paragraph : paragraphs)
        text += paragraph;
    return text;
}

QDataStream &operator<<(QDataStream &stream, const std::shared_ptr<const BookEntity> &entity)
{
    // A missing entity is written as an empty one rather than dereferenced.
    static const BookEntity empty;
    const BookEntity &e = entity ? *entity : empty;
    stream << qint8(e.type);
    writeStringMap(stream, e.attributes);
    writeStrings(stream, e.paragraphs);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, std::shared_ptr<const BookEntity> &entity)
{
    auto e = std::make_shared<BookEntity>();
    entity = e;
    qint8 type = 0;
    stream >> type;
    e->type = BookEntity::Type(type);
    DataStreamContainers::readMap(stream, e->attributes, g_stringsLimit, readString, readString);
    DataStreamContainers::readVector(stream, e->paragraphs, g_stringsLimit, g_minStringBytes, readString);
    return stream;
}

namespace {
constexpr quint32 g_entitiesLimit = 0x7FFFFFF + 1;
// An empty entity: its type and two zero counts.
constexpr qint64 g_minEntityBytes = 9;
} // namespace

QDataStream &operator<<(QDataStream &stream, const std::vector<std::shared_ptr<const BookEntity>> &entities)
{
    DataStreamContainers::writeCount(stream, entities.size());
    for (const auto &entity : entities)
        stream << entity;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, std::vector<std::shared_ptr<const BookEntity>> &entities)
{
    return DataStreamContainers::readVector(stream, entities, g_entitiesLimit, g_minEntityBytes,
                                            [](QDataStream &s, std::shared_ptr<const BookEntity> &entity) {
                                                s >> entity;
                                            });
}
