/*
 * Loads libcrypto at run time and fills one table with the AES functions, which callers get
 * complete or not at all.
 */
#include "zo_aes_library.h"

#include <QLibrary>

namespace {

ZoAesLibrary* loadAesLibrary()
{
    // The library's own version: the functions' types above are its 3.x ones.
    static QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
    // A failed load gives null instead of an error.
    if (!library.load())
        return nullptr;
    static ZoAesLibrary functions;
    bool all = true;
    auto resolve = [&all](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
        // One missing function makes the whole result null, so callers need not check single
        // entries.
        all = all && slot;
    };
    resolve(functions.ctxNew, "EVP_CIPHER_CTX_new");
    resolve(functions.ctxFree, "EVP_CIPHER_CTX_free");
    resolve(functions.setPadding, "EVP_CIPHER_CTX_set_padding");
    resolve(functions.cipherInit, "EVP_CipherInit_ex");
    resolve(functions.cipherUpdate, "EVP_CipherUpdate");
    resolve(functions.cipherFinal, "EVP_CipherFinal_ex");
    resolve(functions.aes128cbc, "EVP_aes_128_cbc");
    resolve(functions.aes192cbc, "EVP_aes_192_cbc");
    resolve(functions.aes256cbc, "EVP_aes_256_cbc");
    resolve(functions.aes128ecb, "EVP_aes_128_ecb");
    resolve(functions.aes192ecb, "EVP_aes_192_ecb");
    resolve(functions.aes256ecb, "EVP_aes_256_ecb");
    return all ? &functions : nullptr;
}

}  // namespace

const ZoAesLibrary* zoAesLibrary()
{
    // The language initializes a local static once, even with several threads calling. A failure
    // is remembered too: later calls return null without trying again.
    static ZoAesLibrary* const functions = loadAesLibrary();
    return functions;
}
