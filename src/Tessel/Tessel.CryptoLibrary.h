// OpenSSL's libcrypto is loaded when it is first used, not when the program
// starts: loading and relocating it costs more than a millisecond before
// main, and the first run (no profile yet) needs none of it before the
// window shows. When a profile exists, the first use is the derivation of
// its key, on a thread of its own beside the rest of the start.
//
// The ciphers call the library through Api(), never by linking it.
#pragma once

// The DES block routines are marked deprecated in OpenSSL 3 but remain part
// of libcrypto itself, with no provider to load.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QString>

#include <cstddef>

namespace CryptoLibrary {

// The entry points the program uses, named as in libcrypto without their
// prefix where it is plain.
struct TApi {
  int (*PKCS5_PBKDF2_HMAC)(const char *, int, const unsigned char *, int, int, const EVP_MD *, int,
                           unsigned char *) = nullptr;
  const EVP_MD *(*sha256)() = nullptr;
  const EVP_CIPHER *(*aes_256_cbc)() = nullptr;
  EVP_CIPHER_CTX *(*CIPHER_CTX_new)() = nullptr;
  void (*CIPHER_CTX_free)(EVP_CIPHER_CTX *) = nullptr;
  int (*EncryptInit_ex2)(EVP_CIPHER_CTX *, const EVP_CIPHER *, const unsigned char *, const unsigned char *,
                         const OSSL_PARAM *) = nullptr;
  int (*DecryptInit_ex2)(EVP_CIPHER_CTX *, const EVP_CIPHER *, const unsigned char *, const unsigned char *,
                         const OSSL_PARAM *) = nullptr;
  int (*CipherUpdate)(EVP_CIPHER_CTX *, unsigned char *, int *, const unsigned char *, int) = nullptr;
  int (*CipherFinal_ex)(EVP_CIPHER_CTX *, unsigned char *, int *) = nullptr;
  int (*RAND_bytes)(unsigned char *, int) = nullptr;
  void (*DES_set_key_unchecked)(const_DES_cblock *, DES_key_schedule *) = nullptr;
  void (*DES_ecb_encrypt)(const_DES_cblock *, DES_cblock *, DES_key_schedule *, int) = nullptr;
  int (*SHA256_Init)(SHA256_CTX *) = nullptr;
  int (*SHA256_Update)(SHA256_CTX *, const void *, size_t) = nullptr;
  int (*SHA256_Final)(unsigned char *, SHA256_CTX *) = nullptr;
};

// The library's functions, loading it at the first call (from any thread;
// calls made meanwhile wait for that one load). Null when it cannot be
// loaded: LoadError() tells why, and a later call tries again.
const TApi *Api();
QString LoadError();

// PBKDF2 with HMAC-SHA256 (RFC 8018), the same bytes as the library's
// PKCS5_PBKDF2_HMAC with EVP_sha256(). The HMAC's keyed inner and outer
// hash states are made once instead of at every round, which makes it two
// to three times faster (the profile's key takes ten thousand rounds, and
// is derived at every start and every save). False when the library cannot
// be loaded.
bool Pbkdf2HmacSha256(const void *APass, size_t APassLength, const unsigned char *ASalt, size_t ASaltLength,
                      int AIterations, unsigned char *AOut, size_t AOutLength);

// Clears secret bytes in a way the compiler does not drop, without needing
// the library (a key may have to be wiped after a failed load).
void Wipe(void *AData, size_t ASize);

} // namespace CryptoLibrary
