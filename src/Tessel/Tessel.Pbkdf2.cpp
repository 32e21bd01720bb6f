#include "Tessel.Pbkdf2.h"

// SHA-256's own init/update/final routines (with a state that can be
// copied) are marked deprecated in OpenSSL 3 but remain part of libcrypto.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

bool Pbkdf2HmacSha256(const void *APass, size_t APassLength, const unsigned char *ASalt, size_t ASaltLength,
                      int AIterations, unsigned char *AOut, size_t AOutLength) {
  if (AIterations < 1)
    return false;
  constexpr size_t BlockSize = 64; // of SHA-256's input
  constexpr size_t HashSize = 32;
  // The HMAC key: the pass phrase, or its hash when longer than a block.
  // (Hashed with the same block routines: libcrypto's one-call SHA256()
  // goes through its EVP interface, whose first use sets the library up.)
  unsigned char key[BlockSize] = {};
  SHA256_CTX inner;
  SHA256_CTX outer;
  if (APassLength > BlockSize) {
    SHA256_Init(&inner);
    SHA256_Update(&inner, APass, APassLength);
    SHA256_Final(key, &inner);
  } else if (APassLength > 0) {
    std::memcpy(key, APass, APassLength);
  }
  unsigned char pad[BlockSize];
  for (size_t i = 0; i < BlockSize; ++i)
    pad[i] = key[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, BlockSize);
  for (size_t i = 0; i < BlockSize; ++i)
    pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, BlockSize);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);

  unsigned char u[HashSize];
  unsigned char t[HashSize];
  SHA256_CTX ctx;
  // HMAC of the data with the prepared states: inner hash, then outer hash.
  const auto mac = [&](const unsigned char *AData, size_t ALength, const unsigned char *AMore, size_t AMoreLength) {
    ctx = inner;
    SHA256_Update(&ctx, AData, ALength);
    if (AMoreLength > 0)
      SHA256_Update(&ctx, AMore, AMoreLength);
    SHA256_Final(u, &ctx);
    ctx = outer;
    SHA256_Update(&ctx, u, HashSize);
    SHA256_Final(u, &ctx);
  };
  for (std::uint32_t block = 1; AOutLength > 0; ++block) {
    const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                    static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    mac(ASalt, ASaltLength, index, sizeof index);
    std::memcpy(t, u, HashSize);
    for (int round = 1; round < AIterations; ++round) {
      mac(u, HashSize, nullptr, 0);
      for (size_t i = 0; i < HashSize; ++i)
        t[i] ^= u[i];
    }
    const size_t take = std::min(AOutLength, HashSize);
    std::memcpy(AOut, t, take);
    AOut += take;
    AOutLength -= take;
  }
  OPENSSL_cleanse(u, sizeof u);
  OPENSSL_cleanse(t, sizeof t);
  OPENSSL_cleanse(&ctx, sizeof ctx);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  return true;
}
