#pragma once
// The AES functions of the system's crypto library (OpenSSL's libcrypto), resolved when first
// needed instead of loaded with the program: the library takes a few milliseconds to load, and a
// start that deciphers nothing (the login page, a signed-in start until its first recording)
// never pays them.

#include <openssl/evp.h>

struct ZoAesLibrary {
    decltype(&EVP_CIPHER_CTX_new) ctxNew;
    decltype(&EVP_CIPHER_CTX_free) ctxFree;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding;
    decltype(&EVP_CipherInit_ex) cipherInit;
    decltype(&EVP_CipherUpdate) cipherUpdate;
    decltype(&EVP_CipherFinal_ex) cipherFinal;
    decltype(&EVP_aes_128_cbc) aes128cbc;
    decltype(&EVP_aes_192_cbc) aes192cbc;
    decltype(&EVP_aes_256_cbc) aes256cbc;
    decltype(&EVP_aes_128_ecb) aes128ecb;
    decltype(&EVP_aes_192_ecb) aes192ecb;
    decltype(&EVP_aes_256_ecb) aes256ecb;
};

// The functions, loaded on the first call (thread-safe); null when the library or one of them
// cannot be found.
const ZoAesLibrary* zoAesLibrary();
