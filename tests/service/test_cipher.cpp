// AES helpers, random texts, the time text and the audio server's address.

#include "build_settings.h"
#include "service/zo_common_cipher.h"
#include "service/zo_globalvar.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTest>
#include <set>

namespace {
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }
const char* kIv = "000102030405060708090a0b0c0d0e0f";

// Only the last byte is read as the pad count; the other pad bytes are not compared. An empty text
// encrypts to one block of sixteen 0x10 bytes, so n is 16 and the result is empty. A count outside
// 1 to 16, or larger than the data, gives a marker that matches none of the expected texts.
QByteArray unpad(const QByteArray& b)
{
    const int n = b.isEmpty() ? 0 : int(uchar(b.back()));
    return (n >= 1 && n <= 16 && n <= b.size()) ? b.left(b.size() - n) : QByteArray("<bad padding>");
}
}  // namespace

class TestCipher : public QObject {
    Q_OBJECT
private slots:
    void publishedVectors_data();
    void publishedVectors();
    void roundTrips_data();
    void roundTrips();
    void encryptShape();
    void badKeysAndData();
    void decryptstrAccepts_data();
    void decryptstrAccepts();
    void decryptstrRefuses_data();
    void decryptstrRefuses();
    void randomStrings();
    void timeText();
    void audioServer();
};

void TestCipher::publishedVectors_data()
{
    // NIST SP 800-38A, F.2.1 / F.2.3 / F.2.5, first two blocks.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // 64 hex digits are 32 bytes, two blocks. The second block depends on the first one's cipher
    // text, so it shows that the chaining works and not just the single block.
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    QTest::newRow("AES-128") << hex("2b7e151628aed2a6abf7158809cf4f3c") << plain
                             << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    QTest::newRow("AES-192") << hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b") << plain
                             << hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a");
    QTest::newRow("AES-256") << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4") << plain
                             << hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
}

void TestCipher::publishedVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    // encryptBytes gives hex text with the 16 bytes of IV in front of the cipher text. With
    // padding off, 32 bytes in make 16 + 32 bytes out, and mid(16) leaves the part that the
    // standard prints.
    const QByteArray out = QByteArray::fromHex(encryptBytes(key, hex(kIv), plain, false));
    QCOMPARE(out.mid(16), cipher);
    // decrypt keeps every byte it is given, padding or not.
    QCOMPARE(decryptBytes(key, hex(kIv) + cipher), plain);
    // With padding a whole extra block follows.
    QCOMPARE(QByteArray::fromHex(encryptBytes(key, hex(kIv), plain)).size(), 16 + 48);
}

void TestCipher::roundTrips_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("128") << QStringLiteral("0123456789abcdef");
    QTest::newRow("192") << QStringLiteral("0123456789abcdef01234567");
    QTest::newRow("256") << QStringLiteral("0123456789abcdef0123456789abcdef");
    // Twelve characters but 32 bytes, so this row passes only while a key's length is counted in
    // bytes.
    QTest::newRow("256, multi-byte characters") << QStringLiteral("密钥密钥密钥密钥密钥01");  // 30 + 2 bytes
}

void TestCipher::roundTrips()
{
    QFETCH(QString, key);
    QCOMPARE(getKey(key).size() % 8, 0);
    // The lengths cover the edges of the padding: nothing (a block of padding alone), less than a
    // block, exactly 16 bytes (a second block of padding alone) and several blocks in which
    // characters take three bytes.
    for (const QString& text : {QString(), QStringLiteral("a"), QStringLiteral("exactly sixteen!"), QStringLiteral("你好，世界 with more than one block")}) {
        const QString out = encrypt(key, text);
        // The two functions are not mirror images: encrypt returns hex text, while decrypt takes
        // raw bytes with the IV first and leaves the padding on. Hence fromHex before it and unpad
        // after it.
        const QByteArray plain = decrypt(key, QByteArray::fromHex(out.toLatin1()));
        QCOMPARE(QString::fromUtf8(unpad(plain)), text);
        QCOMPARE(plain.size() % 16, 0);
    }
}

void TestCipher::encryptShape()
{
    const QString key = QStringLiteral("0123456789abcdef");
    const QString empty = encrypt(key, QString());
    // 16 bytes of IV and one block of padding are 32 bytes, or 64 hex digits.
    QCOMPARE(empty.size(), 64);
    // 32 digits of IV, then 64 for the block of text and the block of padding.
    QCOMPARE(encrypt(key, QStringLiteral("0123456789abcdef")).size(), 32 + 64);
    const QString a = encrypt(key, QStringLiteral("same"));
    const QString b = encrypt(key, QStringLiteral("same"));
    QVERIFY(a != b);
    // The first 32 digits are the IV. It is drawn anew for each call, which is what makes equal
    // texts encrypt differently.
    QVERIFY(a.left(32) != b.left(32));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(a).hasMatch());
    QCOMPARE(getIV().size(), 16);
    QVERIFY(getIV() != getIV());
    // 16 + 32 bytes in, 32 bytes out, padding included.
    QCOMPARE(decrypt(key, QByteArray(48, 'x')).size(), 32);
}

void TestCipher::badKeysAndData()
{
    QVERIFY_THROWS_EXCEPTION(CipherError, encrypt(QStringLiteral("short"), QStringLiteral("x")));
    // Sixteen characters are still refused here, because the last one takes two bytes in UTF-8.
    QVERIFY_THROWS_EXCEPTION(CipherError, encrypt(QStringLiteral("0123456789abcde\u00e9"), QStringLiteral("x")));  // 17 bytes
    QVERIFY_THROWS_EXCEPTION(CipherError, decrypt(QStringLiteral("short"), QByteArray(32, 0)));
    // 15 bytes cannot even hold the IV; the next line has a whole IV, but its 10 bytes of cipher
    // text are no whole block.
    QVERIFY_THROWS_EXCEPTION(CipherError, decrypt(QStringLiteral("0123456789abcdef"), QByteArray(15, 0)));
    QVERIFY_THROWS_EXCEPTION(CipherError, decrypt(QStringLiteral("0123456789abcdef"), QByteArray(16 + 10, 0)));
}

void TestCipher::decryptstrAccepts_data()
{
    // The codes are made at run time with the key of the build and a fresh IV, so the rows hold
    // for whatever key is set and hold no fixed cipher text.
    const QByteArray key(velnor::build::kDeviceCodeKey);
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    const QString ten = QString::fromLatin1(encryptBytes(key, getIV(), "8612345678"));
    QTest::newRow("ten bytes, pad of 6") << ten << "8612345678";
    QTest::newRow("upper-case digits") << ten.toUpper() << "8612345678";
    QTest::newRow("26 bytes, pad of 6") << QString::fromLatin1(encryptBytes(key, getIV(), "Kavo86123456789012345ABCDE")) << "Kavo86123456789012345ABCDE";
    // 15 digits and 17 zero bytes make 32, already whole blocks, so the normal padding is switched
    // off.
    QTest::newRow("zero padding") << QString::fromLatin1(encryptBytes(key, getIV(), QByteArray("861234567890123") + QByteArray(17, '\0'), false))
                                  << "861234567890123";
    // These 19 bytes get a pad of 13, and the byte 13 is a carriage return, itself white space to
    // Qt. The pad has to go together with the blanks.
    QTest::newRow("blanks trimmed") << QString::fromLatin1(encryptBytes(key, getIV(), "  861234567890123 \t")) << "861234567890123";
    // 14 bytes get a pad of 2, and both pad bytes stay in the result. decryptstr does not strip
    // padding in general, and this row pins that.
    QTest::newRow("other pad values stay") << QString::fromLatin1(encryptBytes(key, getIV(), "0123456789abcd")) << QStringLiteral("0123456789abcd\u0002\u0002");
}

void TestCipher::decryptstrAccepts()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const auto out = decryptstr(code);
    QVERIFY(out.has_value());
    QCOMPARE(*out, expected);
}

void TestCipher::decryptstrRefuses_data()
{
    const QByteArray key(velnor::build::kDeviceCodeKey);
    // 15 bytes and a pad of 1 are one block; with the IV that is 32 bytes or 64 digits. The rows
    // below damage this one valid code in a single way each.
    const QString good = QString::fromLatin1(encryptBytes(key, getIV(), "861234567890123"));
    QTest::addColumn<QString>("code");
    QTest::newRow("empty") << QString();
    // 30 digits end inside the IV, which takes 32.
    QTest::newRow("short") << good.left(30);
    QTest::newRow("odd length") << good.left(good.size() - 1);
    // Digit 40 lies past the IV, in the cipher text. QByteArray::fromHex skips characters that are
    // not hex digits, so it would not report the g by itself.
    QTest::newRow("not hex") << QString(good).replace(40, 1, QStringLiteral("g"));
    QTest::newRow("not whole blocks") << good.left(32 + 20);
    QTest::newRow("bad UTF-8") << QString::fromLatin1(encryptBytes(key, getIV(), "\xff\xfe\x80 pen"));
}

void TestCipher::decryptstrRefuses()
{
    QFETCH(QString, code);
    // A refusal is an empty optional, not a CipherError; an exception would fail the test.
    QVERIFY(!decryptstr(code).has_value());
}

void TestCipher::randomStrings()
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{16}$"));
    // The set drops repeats, so its final size shows whether there were any. With 62 characters in
    // 16 places, 2000 independent draws practically never meet by chance.
    std::set<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString s = generateRandomString();
        QVERIFY2(shape.match(s).hasMatch(), qPrintable(s));
        seen.insert(s);
    }
    // Calls in the same clock tick do not repeat.
    QCOMPARE(seen.size(), size_t(2000));
}

void TestCipher::timeText()
{
    QCOMPARE(formatLocalTime(QDateTime(QDate(2025, 3, 2), QTime(9, 5, 3))), QStringLiteral("2025-03-02 09:05:03"));
    QCOMPARE(formatLocalTime(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))), QStringLiteral("2025-12-31 23:59:59"));
    // Ten characters of date, a space and eight of time. Only the length is checked, since the
    // clock moves on.
    QCOMPARE(getcurrenttime().size(), 19);
}

void TestCipher::audioServer()
{
    const bool before = g_debugMode;
    for (bool debug : {false, true}) {
        // The flag has to be set before ResolveServer is called, as it decides between the two
        // hosts; the port is the number 8701 in both cases.
        g_debugMode = debug;
        const Json a = QCoro::waitFor(ResolveServer());
        QCOMPARE(a["port"], Json(8701));
        QCOMPARE(QString::fromStdString(a["server"]),
                 QString::fromUtf8(debug ? velnor::build::kAudioHostTest : velnor::build::kAudioHost));
    }
    g_debugMode = before;
}

QTEST_MAIN(TestCipher)
#include "test_cipher.moc"
