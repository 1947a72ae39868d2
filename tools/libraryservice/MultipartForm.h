#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

// The fields of a "multipart/form-data" body, as the sign-in page posts e-mail and password.
class MultipartForm
{
public:
    // Null when the content type is not form data with a boundary, or the body does not follow it.
    static std::optional<MultipartForm> parse(const QByteArray &contentType, const QByteArray &body);

    // The body of the first field with this name; null when there is none.
    QByteArray value(const QByteArray &name) const;
    bool contains(const QByteArray &name) const;
    // Field names in body order.
    QList<QByteArray> names() const;

private:
    QList<QPair<QByteArray, QByteArray>> m_fields;
};
