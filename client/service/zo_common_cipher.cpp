/*
 * Encrypts and decrypts with AES-CBC through the library that zoAesLibrary returns, beside small
 * helpers for random text, time text and the audio address. encrypt and decrypt turn a key text
 * into bytes and pass on to encryptBytes and decryptBytes, which check sizes and join or split IV
 * and ciphertext. Both end in runCipher, which drives one cipher context from setup to the final
 * block. Failures travel as CipherError, except in decryptstr, which turns them into an empty
 * optional.
 */
#include "zo_common_cipher.h"

#include "build_settings.h"
#include "zo_aes_library.h"
#include "zo_globalvar.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <memory>

namespace {

constexpr int kBlock = 16;

void checkKeySize(const QByteArray& key)
{
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw CipherError("the key must be 16, 24 or 32 bytes long");
}

const EVP_CIPHER* cipherFor(const ZoAesLibrary& aes, const QByteArray& key)
{
    checkKeySize(key);
    switch (key.size()) {
    case 16:
        return aes.aes128cbc();
    case 24:
        return aes.aes192cbc();
    case 32:
        return aes.aes256cbc();
    default:
        throw CipherError("the key must be 16, 24 or 32 bytes long");
    }
}

// Carries the library table along, since a context has to be freed by the library that made it.
struct CtxFree {
    const ZoAesLibrary* aes;
    void operator()(EVP_CIPHER_CTX* c) const { aes->ctxFree(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Expects an IV of 16 bytes: the library gets a bare pointer and cannot check the length, so both
// callers make sure of it first.
QByteArray runCipher(bool encrypting, const QByteArray& key, const QByteArray& iv, const QByteArray& in, bool padding)
{
    // Checked before the library is looked up, so a wrong key is reported as such even where the
    // library cannot be loaded.
    checkKeySize(key);
    const ZoAesLibrary* aes = zoAesLibrary();
    if (!aes)
        throw CipherError("the crypto library cannot be loaded");
    const EVP_CIPHER* cipher = cipherFor(*aes, key);
    Ctx ctx(aes->ctxNew(), CtxFree{aes});
    if (!ctx)
        throw CipherError("cannot create a cipher context");
    auto k = reinterpret_cast<const unsigned char*>(key.constData());
    auto v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (aes->cipherInit(ctx.get(), cipher, nullptr, k, v, encrypting ? 1 : 0) != 1)
        throw CipherError("cannot set up the cipher");
    aes->setPadding(ctx.get(), padding ? 1 : 0);
    // PKCS#7 adds 1 to 16 bytes, so one spare block is enough: 32 bytes in become 48 out, 20
    // become 32.
    QByteArray out(in.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto o = reinterpret_cast<unsigned char*>(out.data());
    // The update may hold back the last block; the final step writes it behind the bytes already
    // there, so the true length is the sum of both counts.
    if (aes->cipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())) != 1 ||
        aes->cipherFinal(ctx.get(), o + written, &tail) != 1)
        throw CipherError("the cipher failed");
    out.truncate(written + tail);
    return out;
}

bool isHex(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

QByteArray getKey(const QString& keyText)
{
    return keyText.toUtf8();
}

QByteArray getIV()
{
    QByteArray iv(kBlock, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(iv.data()), kBlock / int(sizeof(quint32)));
    return iv;
}

QByteArray encryptBytes(const QByteArray& key, const QByteArray& iv, const QByteArray& plain, bool pkcs7Padding)
{
    if (iv.size() != kBlock)
        throw CipherError("the IV must be 16 bytes long");
    if (!pkcs7Padding && plain.size() % kBlock != 0)
        throw CipherError("without padding the text must be whole 16-byte blocks");
    return (iv + runCipher(true, key, iv, plain, pkcs7Padding)).toHex();
}

QString encrypt(const QString& keyText, const QString& plainText)
{
    return QString::fromLatin1(encryptBytes(getKey(keyText), getIV(), plainText.toUtf8()));
}

QByteArray decrypt(const QString& keyText, const QByteArray& ivAndCiphertext)
{
    return decryptBytes(getKey(keyText), ivAndCiphertext);
}

QByteArray decryptBytes(const QByteArray& key, const QByteArray& ivAndCiphertext)
{
    checkKeySize(key);  // the key is checked before the data
    if (ivAndCiphertext.size() < kBlock)
        throw CipherError("fewer than 16 bytes: no IV");
    const QByteArray cipherText = ivAndCiphertext.mid(kBlock);
    if (cipherText.size() % kBlock != 0)
        throw CipherError("the ciphertext is not whole 16-byte blocks");
    // With padding off the pad bytes stay in the result, and a wrong key gives garbled bytes
    // rather than an error.
    return runCipher(false, key, ivAndCiphertext.left(kBlock), cipherText, false);
}

std::optional<QString> decryptstr(const QString& codeText)
{
    // 32 hex digits are the IV alone, the least that decryptBytes accepts. fromHex skips
    // characters that are not hex digits, so such text has to be refused here.
    if (codeText.size() < 2 * kBlock || codeText.size() % 2 != 0 || !isHex(codeText))
        return std::nullopt;
    QByteArray plain;
    try {
        plain = decrypt(QString::fromUtf8(velnor::build::kDeviceCodeKey), QByteArray::fromHex(codeText.toLatin1()));
    } catch (const CipherError&) {
        return std::nullopt;
    }
    // Pens pad with bytes of 6 (a ten-byte number) or with zero bytes.
    plain.replace('\x06', '\0');
    // Both kinds of padding are zero bytes by now: ten digits followed by six bytes of 6 come out
    // as the ten digits.
    while (!plain.isEmpty() && plain.back() == '\0')
        plain.chop(1);
    // Stateless makes a UTF-8 sequence cut short at the end an error, instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(plain);
    if (decoder.hasError())
        return std::nullopt;
    return text.trimmed();
}

QString generateRandomString()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Leaves out the literal's closing zero: 26 + 26 + 10 = 62 characters, and bounded yields 0 to
    // 61.
    constexpr int kCount = int(sizeof(kChars)) - 1;
    QString out;
    out.reserve(16);
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < 16; ++i)
        out += QLatin1Char(kChars[rng->bounded(kCount)]);
    return out;
}

QString formatLocalTime(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString getcurrenttime()
{
    return formatLocalTime(QDateTime::currentDateTime());
}

Json audioServerAddress(bool debugMode)
{
    const char* host = debugMode ? velnor::build::kAudioHostTest : velnor::build::kAudioHost;
    return Json{{"server", host}, {"port", velnor::build::kAudioPort}};
}

QCoro::Task<Json> ResolveServer()
{
    co_return audioServerAddress(g_debugMode);
}
