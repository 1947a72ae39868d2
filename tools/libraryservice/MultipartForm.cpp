/*
 * Splits a form body at its boundary into name and value pairs, and looks them up by name. Parsing
 * is all or nothing: the first departure from the format gives null, so a form that exists was
 * read up to its closing delimiter. Values stay raw bytes, with no character decoding.
 */
#include "libraryservice/MultipartForm.h"

namespace {

// The value of `key` among the "; "-separated parameters of a header value, without its quotes.
std::optional<QByteArray> parameter(const QByteArray &headerValue, const QByteArray &key)
{
    for (const QByteArray &item : headerValue.split(';')) {
        const QByteArray trimmed = item.trimmed();
        const qsizetype equals = trimmed.indexOf('=');
        if (equals < 0 || trimmed.left(equals).trimmed().toLower() != key)
            continue;
        QByteArray value = trimmed.mid(equals + 1).trimmed();
        // The size test keeps a lone quote, which both starts and ends with one, from being cut as
        // a pair.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<MultipartForm> MultipartForm::parse(const QByteArray &contentType, const QByteArray &body)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return std::nullopt;
    const std::optional<QByteArray> boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->isEmpty())
        return std::nullopt;

    const QByteArray delimiter = "--" + *boundary;
    // The body must open with the delimiter; text ahead of it is refused.
    if (!body.startsWith(delimiter))
        return std::nullopt;
    MultipartForm form;
    qsizetype position = delimiter.size();
    while (true) {
        if (body.mid(position, 2) == "--")
            return form; // closing delimiter
        if (body.mid(position, 2) != "\r\n")
            return std::nullopt;
        position += 2;
        // The search includes the line break before the delimiter because that break belongs to
        // the delimiter, not to the value.
        const qsizetype next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            return std::nullopt;
        const QByteArray part = body.mid(position, next - position);
        // Moves just past the delimiter, where the next round expects "--" or a line break. With
        // boundary "X" the delimiter "--X" has 3 bytes, so a match at 40 gives 45.
        position = next + 2 + delimiter.size();

        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        std::optional<QByteArray> name;
        // Splitting at "\n" leaves a "\r" on the lines, which the trimming below removes.
        for (const QByteArray &line : part.left(headerEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed().toLower() != "content-disposition")
                continue;
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (!value.toLower().startsWith("form-data"))
                return std::nullopt;
            name = parameter(value, "name");
        }
        if (!name)
            return std::nullopt;
        form.m_fields.append({*name, part.mid(headerEnd + 4)});
    }
}

QByteArray MultipartForm::value(const QByteArray &name) const
{
    for (const auto &field : m_fields) {
        if (field.first == name)
            return field.second;
    }
    return QByteArray();
}

// Tells a field sent with an empty value from one not sent, which value() returns as empty in both
// cases.
bool MultipartForm::contains(const QByteArray &name) const
{
    for (const auto &field : m_fields) {
        if (field.first == name)
            return true;
    }
    return false;
}

QList<QByteArray> MultipartForm::names() const
{
    QList<QByteArray> result;
    for (const auto &field : m_fields)
        result.append(field.first);
    return result;
}
