/*
 * Turns the base writer's refusal to close a container into an exception, and gives single values
 * the same insertion syntax as whole containers.
 */
#include "core/CborWriter.h"

#include "core/Exception.h"

void CborWriter::endArray()
{
    if (!QCborStreamWriter::endArray())
        handleError(QStringLiteral("endArray"));
}

void CborWriter::endMap()
{
    if (!QCborStreamWriter::endMap())
        handleError(QStringLiteral("endMap"));
}

void CborWriter::handleError(const QString &operation)
{
    throw Exception(QStringLiteral("CborWriter::%1: error").arg(operation));
}

CborWriter &operator<<(CborWriter &writer, qint32 i)
{
    // The cast picks the signed overload of append(), so negative numbers keep their sign.
    writer.append(qint64(i));
    return writer;
}

CborWriter &operator<<(CborWriter &writer, const QString &s)
{
    writer.append(s);
    return writer;
}
