#pragma once

#include <QByteArray>
#include <QString>

// AES-128-CBC over OpenSSL's EVP interface. The cipher runs without padding of its own; the PKCS #7
// padding is added and checked here so that the bytes match those of a raw block cipher.
class CryptHelper
{
public:
    CryptHelper() = default;

    // The key and IV are the MD5 digests of the texts' UTF-8 bytes; an empty text clears them.
    void setKey(const QString &text);
    void setIV(const QString &text);
    bool hasKey() const { return !m_key.isEmpty(); }
    bool hasIV() const { return !m_iv.isEmpty(); }

    QByteArray encode(const QByteArray &data) const;
    QByteArray encode(QByteArray &&data) const;
    QByteArray decode(const QByteArray &data) const;
    QByteArray decode(QByteArray &&data) const;

    // In place; length must be a multiple of the block size.
    bool encode(unsigned char *data, unsigned int length) const;
    bool decode(unsigned char *data, unsigned int length) const;

    void getPadding(QByteArray &data, int blockSize) const;
    bool removePadding(QByteArray &data) const;

private:
    bool crypt(bool encrypt, unsigned char *data, unsigned int length) const;

    QByteArray m_key;
    QByteArray m_iv;
};
