/*
 * Checks text encryption with a key and an IV that are both set from strings. Most tests start
 * from the helper built by ready(), encode some bytes and decode them again, or break one
 * condition and expect an empty result. Where a warning is expected, it is announced just before
 * the call that logs it.
 */
#include "common/TestMain.h"

#include "core/CryptHelper.h"

class TestCryptHelper : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void knownCiphertext();
    void missingKeyOrIV();
    void badLengthOrPadding_data();
    void badLengthOrPadding();
    void keyDerivation();

private:
    static CryptHelper ready();
};

CryptHelper TestCryptHelper::ready()
{
    CryptHelper c;
    c.setKey(QStringLiteral("key text"));
    c.setIV(QStringLiteral("iv text"));
    return c;
}

void TestCryptHelper::roundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("encryptedSize");
    // Sizes lie around the 16-byte block. PKCS #7 adds at least one byte, so 15 bytes fill one
    // block, while 16 need a second block of padding alone.
    for (const auto &[size, encrypted] : {std::pair{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}})
        QTest::addRow("%d bytes", size) << size << encrypted;
}

void TestCryptHelper::roundTrip()
{
    QFETCH(int, size);
    QFETCH(int, encryptedSize);
    const CryptHelper c = ready();
    QByteArray plain;
    for (int i = 0; i < size; ++i)
        plain.append(char('a' + i % 26));
    const QByteArray encrypted = c.encode(plain);
    QCOMPARE(encrypted.size(), encryptedSize);
    // For size 0 both sides are empty and equal, hence the exception.
    QVERIFY(encrypted.left(size) != plain || size == 0);
    QCOMPARE(c.decode(encrypted), plain);
}

// The bytes must be those of plain AES-128-CBC with PKCS #7 padding, so that a token saved by another
// build of the program still decodes. Reference: OpenSSL's command line,
//   printf token | openssl enc -aes-128-cbc -K <md5 of "key text"> -iv <md5 of "iv text"> | xxd -p
void TestCryptHelper::knownCiphertext()
{
    const CryptHelper c = ready();
    QCOMPARE(c.encode(QByteArrayLiteral("token")).toHex(), QByteArray("535f504163087a4f52b60d418a60aa46"));
}

void TestCryptHelper::missingKeyOrIV()
{
    CryptHelper noKey;
    noKey.setIV(QStringLiteral("iv"));
    // This must come before the call; Qt Test also fails the test if the announced message never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, "ERROR 0x85974114");
    QVERIFY(noKey.encode(QByteArrayLiteral("x")).isEmpty());

    CryptHelper clearedKey = ready();
    clearedKey.setKey(QString());
    QTest::ignoreMessage(QtWarningMsg, "ERROR 0x85974124");
    // The input is a whole block, so its length cannot be the reason for the empty result.
    QVERIFY(clearedKey.decode(QByteArray(16, 'x')).isEmpty());

    CryptHelper noIV;
    noIV.setKey(QStringLiteral("key"));
    QTest::ignoreMessage(QtWarningMsg, "ERROR 0x85974113");
    QVERIFY(noIV.encode(QByteArrayLiteral("x")).isEmpty());
}

// The last byte gives the number of padding bytes and must be 1 to 16, so 0 and 17 fall outside.
// In the third row the count is 3, but the last three bytes are 3, 2, 3 and do not agree.
void TestCryptHelper::badLengthOrPadding_data()
{
    // Plain blocks are encrypted raw (no padding added), so decode sees exactly this last block.
    QTest::addColumn<QByteArray>("plainBlock");
    QTest::newRow("ends in 0") << QByteArray(15, 'a') + char(0);
    QTest::newRow("ends in 17") << QByteArray(15, 'a') + char(17);
    QTest::newRow("3 with a stray byte") << QByteArray(13, 'a') + QByteArray("\x03\x02\x03", 3);
}

void TestCryptHelper::badLengthOrPadding()
{
    QFETCH(QByteArray, plainBlock);
    const CryptHelper c = ready();
    QByteArray block = plainBlock;
    // This overload encrypts in place, so the copy is overwritten and the fetched row stays as it
    // was.
    QVERIFY(c.encode(reinterpret_cast<unsigned char *>(block.data()), 16));
    QVERIFY(c.decode(block).isEmpty());
}

void TestCryptHelper::keyDerivation()
{
    const CryptHelper c = ready();
    QTest::ignoreMessage(QtWarningMsg, "ERROR 0x85974125");
    // 15 bytes are not a whole number of blocks.
    QVERIFY(c.decode(QByteArray(15, 'x')).isEmpty());

    CryptHelper same = ready();
    CryptHelper other;
    other.setKey(QStringLiteral("key texT"));
    other.setIV(QStringLiteral("iv text"));
    const QByteArray encrypted = c.encode(QByteArrayLiteral("secret"));
    QCOMPARE(same.encode(QByteArrayLiteral("secret")), encrypted);
    QVERIFY(other.encode(QByteArrayLiteral("secret")) != encrypted);
    QVERIFY(other.decode(encrypted) != QByteArrayLiteral("secret"));

    QByteArray padded("abc");
    // Three bytes padded to a block of 8 need five more, each holding the value 5. removePadding()
    // shortens the array itself and reports success.
    c.getPadding(padded, 8);
    QCOMPARE(padded, QByteArray("abc\x05\x05\x05\x05\x05"));
    QVERIFY(c.removePadding(padded));
    QCOMPARE(padded, QByteArray("abc"));
}

KESTROVA_TEST_MAIN(TestCryptHelper)
#include "tst_crypthelper.moc"
