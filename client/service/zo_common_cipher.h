#pragma once
// AES helpers (CBC, keys are the UTF-8 bytes of a key text), random texts, the local time as
// text and the audio server's address.

#include "zo_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>

// A key of the wrong length, a ciphertext that is not whole blocks, or the cipher itself failing.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The UTF-8 bytes of the key text (16, 24 or 32 of them pick AES-128, -192 or -256).
QByteArray getKey(const QString& keyText);
// 16 fresh bytes from the system's secure generator.
QByteArray getIV();

// AES-CBC with PKCS#7 padding under a fresh IV; lowercase hex of the IV followed by the ciphertext.
// Throws CipherError for a key that is not 16, 24 or 32 bytes long.
QString encrypt(const QString& keyText, const QString& plainText);
// IV (16 bytes) followed by whole 16-byte blocks of ciphertext; the padding stays in the result.
// Throws CipherError.
QByteArray decrypt(const QString& keyText, const QByteArray& ivAndCiphertext);
// The code printed on a pen (without its leading "E"): hex of IV and ciphertext under the
// device-code key. Nothing when the text is malformed or does not decrypt to UTF-8.
std::optional<QString> decryptstr(const QString& codeText);

// The same cipher on raw key bytes and a given IV (hex output, IV first), for callers and tests
// that hold bytes rather than a key text.
QByteArray encryptBytes(const QByteArray& key, const QByteArray& iv, const QByteArray& plain, bool pkcs7Padding = true);
QByteArray decryptBytes(const QByteArray& key, const QByteArray& ivAndCiphertext);

// 16 letters and digits from the system's secure generator.
QString generateRandomString();

// The local time now as "yyyy-MM-dd HH:mm:ss".
QString getcurrenttime();
QString formatLocalTime(const QDateTime& time);

// {"server": host, "port": 8701}: the test host while the debug switch is on, else the audio host.
QCoro::Task<Json> ResolveServer();
Json audioServerAddress(bool debugMode);
