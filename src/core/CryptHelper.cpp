/*
 * Encrypts and decrypts through one routine, crypt(), which works in place on whole 16-byte
 * blocks. The byte-array overloads of encode() pad the data before it, and those of decode() check
 * and strip the padding after it; the pointer overloads leave padding to the caller. Both setKey()
 * and setIV() must have been given a non-empty text first, or crypt() logs a code and fails.
 */
#include "core/CryptHelper.h"

#include <QCryptographicHash>
#include <QtDebug>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int g_blockSize = 16;

QByteArray digestOf(const QString &text)
{
    if (text.isEmpty())
        return {};
    // MD5 yields exactly 16 bytes, the size crypt() demands of both the key and the IV.
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

} // namespace

void CryptHelper::setKey(const QString &text)
{
    m_key = digestOf(text);
}

void CryptHelper::setIV(const QString &text)
{
    m_iv = digestOf(text);
}

QByteArray CryptHelper::encode(const QByteArray &data) const
{
    // Works on a copy, because the other overload overwrites its argument.
    return encode(QByteArray(data));
}

QByteArray CryptHelper::encode(QByteArray &&data) const
{
    // Makes room for the padding up front: 20 bytes grow to 32, and 32 grow to 48.
    data.reserve(data.size() + g_blockSize - data.size() % g_blockSize);
    getPadding(data, g_blockSize);
    if (!encode(reinterpret_cast<unsigned char *>(data.data()), static_cast<unsigned int>(data.size())))
        data.clear();
    return std::move(data);
}

QByteArray CryptHelper::decode(const QByteArray &data) const
{
    return decode(QByteArray(data));
}

QByteArray CryptHelper::decode(QByteArray &&data) const
{
    // Padding can be checked only after decryption. An empty result is ambiguous: a failure gives
    // it, and so does an encrypted empty text.
    if (data.isEmpty()
        || !decode(reinterpret_cast<unsigned char *>(data.data()), static_cast<unsigned int>(data.size()))
        || !removePadding(data)) {
        return {};
    }
    return std::move(data);
}

bool CryptHelper::encode(unsigned char *data, unsigned int length) const
{
    return crypt(true, data, length);
}

bool CryptHelper::decode(unsigned char *data, unsigned int length) const
{
    return crypt(false, data, length);
}

void CryptHelper::getPadding(QByteArray &data, int blockSize) const
{
    // Between 1 and blockSize, never 0: 32 bytes get 16 more of value 16, so the last byte always
    // tells how much to remove.
    const int n = blockSize - static_cast<int>(data.size() % blockSize);
    data.append(n, static_cast<char>(n));
}

bool CryptHelper::removePadding(QByteArray &data) const
{
    if (data.isEmpty())
        return false;
    const int n = static_cast<unsigned char>(data.back());
    if (n < 1 || n > g_blockSize || n > data.size())
        return false;
    // Each of the last n bytes must equal n: an ending of 3, 3, 3 loses three bytes, while 1, 2, 3
    // is refused with the data left whole.
    for (qsizetype i = data.size() - n; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != n)
            return false;
    }
    data.chop(n);
    return true;
}

bool CryptHelper::crypt(bool encrypt, unsigned char *data, unsigned int length) const
{
    if (m_iv.size() != g_blockSize) {
        qWarning(encrypt ? "ERROR 0x85974113" : "ERROR 0x85974123");
        return false;
    }
    if (m_key.size() != g_blockSize) {
        qWarning(encrypt ? "ERROR 0x85974114" : "ERROR 0x85974124");
        return false;
    }
    if (length % g_blockSize != 0) {
        qWarning(encrypt ? "ERROR 0x85974115" : "ERROR 0x85974125");
        return false;
    }
    if (length == 0)
        return true;

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const auto *key = reinterpret_cast<const unsigned char *>(m_key.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(m_iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return false;
    // Must precede the first update. With EVP's own padding on, encryption would produce one more
    // block than the caller's buffer holds.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

    // EVP allows the input and output to be the same buffer.
    int moved = 0;
    if (EVP_CipherUpdate(ctx.get(), data, &moved, data, static_cast<int>(length)) != 1)
        return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), data + moved, &tail) != 1)
        return false;
    return static_cast<unsigned int>(moved + tail) == length;
}
