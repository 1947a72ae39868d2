/*
 * Wraps each step of Qt's CBOR stream reader in a check that ends in handleError(), which throws,
 * so callers need no status tests of their own. Containers are entered only after a type check and
 * a depth check. The extraction operators check the type, take the value and then advance, so a
 * chain of them reads consecutive elements.
 */
#include "core/CborReader.h"

void CborReader::next(int maxRecursion)
{
    if (!QCborStreamReader::next(maxRecursion))
        handleError(QStringLiteral("next"));
}

void CborReader::skip(int maxRecursion)
{
    // Calls the base directly, so that a failure is reported as skip and not as next.
    if (!QCborStreamReader::next(maxRecursion))
        handleError(QStringLiteral("skip"));
    checkError();
}

void CborReader::enterArray()
{
    const QString operation = QStringLiteral("enterArray");
    if (!isArray())
        handleError(operation, QStringLiteral("Is not array!"));
    checkDepth(operation);
    if (!enterContainer())
        handleError(operation);
}

void CborReader::leaveArray()
{
    // Qt allows this only once hasNext() has returned false, so callers must read or skip the
    // remaining elements first.
    if (!leaveContainer())
        handleError(QStringLiteral("leaveArray"));
    // Leaving also positions the reader on whatever follows the container, so lastError() is read
    // even after a successful return.
    checkError();
}

void CborReader::enterMap()
{
    const QString operation = QStringLiteral("enterMap");
    if (!isMap())
        handleError(operation, QStringLiteral("Is not map!"));
    checkDepth(operation);
    if (!enterContainer())
        handleError(operation);
}

void CborReader::leaveMap()
{
    if (!leaveContainer())
        handleError(QStringLiteral("leaveMap"));
    checkError();
}

QString CborReader::readString()
{
    // The base asserts on a wrong type instead of failing.
    if (!isString())
        handleError(QStringLiteral("readString"), QStringLiteral("Is not string!"));
    auto result = QCborStreamReader::readString();
    // EndOfString is not Ok either: a second call after the last chunk throws.
    if (result.status != QCborStreamReader::Ok)
        handleError(QStringLiteral("readString"));
    return std::move(result.data);
}

QByteArray CborReader::readByteArray()
{
    if (!isByteArray())
        handleError(QStringLiteral("readByteArray"), QStringLiteral("Is not byte array!"));
    auto result = QCborStreamReader::readByteArray();
    if (result.status != QCborStreamReader::Ok)
        handleError(QStringLiteral("readByteArray"));
    return std::move(result.data);
}

void CborReader::checkError()
{
    if (lastError() != QCborError::NoError)
        handleError(QStringLiteral("checkError"), QStringLiteral("checkError"));
}

void CborReader::handleError(const QString &operation)
{
    handleError(operation, lastError().toString());
}

void CborReader::handleError(const QString &operation, const QString &message)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the operation text is
    // not taken for a placeholder.
    throw Exception(QStringLiteral("CborReader::%1: %2").arg(operation, message));
}

void CborReader::checkDepth(const QString &operation)
{
    // Called before the container is entered, so the depth counts only those already open: with
    // 1023 open one more is allowed, with 1024 it is refused.
    if (containerDepth() >= m_maxContainerDepth)
        handleError(operation, QCborError{QCborError::NestingTooDeep}.toString());
}

namespace {

// The integer's two's-complement bits, for any CBOR integer: the base's toInteger() overflows on the
// most negative values a stream can hold.
quint64 integerBits(const CborReader &reader)
{
    if (reader.isUnsignedInteger())
        return reader.toUnsignedInteger();
    // A QCborNegativeInteger holds the absolute value. For -5 that is 5, and 0 - 5 in unsigned
    // arithmetic wraps to the bits of -5 without signed overflow.
    return quint64(0) - quint64(reader.toNegativeInteger());
}

} // namespace

CborReader &operator>>(CborReader &reader, qint32 &i)
{
    if (!reader.isInteger())
        reader.handleError(QStringLiteral("operator>>(qint32 &i)"), QStringLiteral("Is not integer!"));
    // Keeps the low 32 bits: 4294967295 and -1 both give -1.
    i = static_cast<qint32>(integerBits(reader));
    reader.next(10000);
    reader.checkError();
    return reader;
}

CborReader &operator>>(CborReader &reader, qint8 &i)
{
    if (!reader.isInteger())
        reader.handleError(QStringLiteral("operator>>(qint8 &i)"), QStringLiteral("Is not integer!"));
    // Keeps the low 8 bits, so 255 and -1 both give -1.
    i = static_cast<qint8>(integerBits(reader));
    reader.next(10000);
    reader.checkError();
    return reader;
}

CborReader &operator>>(CborReader &reader, QString &s)
{
    if (!reader.isString())
        reader.handleError(QStringLiteral("operator>>(QString &s)"), QStringLiteral("Is not string!"));
    s = reader.readString();
    reader.next(10000);
    reader.checkError();
    return reader;
}
