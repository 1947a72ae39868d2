#pragma once

#include <QDataStream>
#include <QJsonObject>
#include <QString>

// A book's id with its name.
struct BookName
{
    int id = 0;
    QString name;

    void fromJson(const QJsonObject &object);

    bool operator==(const BookName &other) const = default;
};

QDataStream &operator<<(QDataStream &stream, const BookName &bookName);
QDataStream &operator>>(QDataStream &stream, BookName &bookName);
