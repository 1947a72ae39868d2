#include "core/BookName.h"

#include <QtDebug>

void BookName::fromJson(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == QLatin1String("id"))
            id = it.value().toInt();
        else if (key == QLatin1String("name"))
            name = it.value().toString();
        else
            qWarning("fromJson: Unknown key: %s", key.toUtf8().constData());
    }
}

QDataStream &operator<<(QDataStream &stream, const BookName &bookName)
{
    return stream << qint32(bookName.id) << bookName.name;
}

QDataStream &operator>>(QDataStream &stream, BookName &bookName)
{
    qint32 id = 0;
    stream >> id >> bookName.name;
    bookName.id = id;
    return stream;
}
