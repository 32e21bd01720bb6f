/*
 * Loads libcrypto at run time and derives keys with its SHA-256 functions. Api publishes a table
 * of resolved entry points through an atomic pointer, and LoadLock guards the loading and its
 * error text. Callers must be ready for a null table, after which LoadError gives the reason.
 * Pbkdf2HmacSha256 gets the table from Api, builds HMAC from the plain hash calls and clears its
 * working buffers with Wipe.
 */
#include "Tessel.CryptoLibrary.h"

#include <QLibrary>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

std::mutex LoadLock;
CryptoLibrary::TApi Loaded;                   // filled once, under LoadLock
std::atomic<const CryptoLibrary::TApi *> Ready{nullptr};
QString Error;                                // guarded by LoadLock

// The names the library goes by, most likely first.
QLibrary *OpenLibrary(QString &AError) {
  struct TName {
    const char *Name;
    int Version;
  };
#ifdef Q_OS_WIN
  static constexpr TName names[] = {{"libcrypto-3-x64", -1}, {"libcrypto-3", -1}};
#else
  static constexpr TName names[] = {{"crypto", 3}};
#endif
  // When no name loads, AError holds the message for the last one tried.
  for (const TName &name : names) {
    auto *library = new QLibrary(QString::fromLatin1(name.Name), name.Version);
    if (library->load())
      return library;
    AError = library->errorString();
    delete library;
  }
  return nullptr;
}

template <typename T> void Resolve(QLibrary &ALibrary, const char *AName, T &AEntry, QString &AMissing) {
  AEntry = reinterpret_cast<T>(ALibrary.resolve(AName));
  // Only the first missing name is kept for the message; later lookups do not overwrite it.
  if (!AEntry && AMissing.isEmpty())
    AMissing = QString::fromLatin1(AName);
}

const CryptoLibrary::TApi *LoadLocked() {
  QString error;
  QLibrary *library = OpenLibrary(error);
  if (!library) {
    Error = QStringLiteral("libcrypto could not be loaded: ") + error;
    return nullptr;
  }
  // Entries are collected in a local table, so Loaded is written only when every one was found.
  CryptoLibrary::TApi api;
  QString missing;
  Resolve(*library, "PKCS5_PBKDF2_HMAC", api.PKCS5_PBKDF2_HMAC, missing);
  Resolve(*library, "EVP_sha256", api.sha256, missing);
  Resolve(*library, "EVP_aes_256_cbc", api.aes_256_cbc, missing);
  Resolve(*library, "EVP_CIPHER_CTX_new", api.CIPHER_CTX_new, missing);
  Resolve(*library, "EVP_CIPHER_CTX_free", api.CIPHER_CTX_free, missing);
  Resolve(*library, "EVP_EncryptInit_ex2", api.EncryptInit_ex2, missing);
  Resolve(*library, "EVP_DecryptInit_ex2", api.DecryptInit_ex2, missing);
  Resolve(*library, "EVP_CipherUpdate", api.CipherUpdate, missing);
  Resolve(*library, "EVP_CipherFinal_ex", api.CipherFinal_ex, missing);
  Resolve(*library, "RAND_bytes", api.RAND_bytes, missing);
  Resolve(*library, "DES_set_key_unchecked", api.DES_set_key_unchecked, missing);
  Resolve(*library, "DES_ecb_encrypt", api.DES_ecb_encrypt, missing);
  Resolve(*library, "SHA256_Init", api.SHA256_Init, missing);
  Resolve(*library, "SHA256_Update", api.SHA256_Update, missing);
  Resolve(*library, "SHA256_Final", api.SHA256_Final, missing);
  if (!missing.isEmpty()) {
    Error = QStringLiteral("libcrypto at ") + library->fileName() + QStringLiteral(" lacks ") + missing;
    library->unload();
    delete library;
    return nullptr;
  }
  // Never unloaded: contexts and keys made by it may live to the end.
  Loaded = api;
  Error.clear();
  return &Loaded;
}

} // namespace

namespace CryptoLibrary {

const TApi *Api() {
  // Once the table is published, callers take this path without the lock; acquire pairs with the
  // release store below, so they see it completely filled.
  if (const TApi *api = Ready.load(std::memory_order_acquire))
    return api;
  std::lock_guard lock(LoadLock);
  // Another thread may have finished loading while this one waited. The lock already gives the
  // ordering, so a relaxed load is enough.
  if (const TApi *api = Ready.load(std::memory_order_relaxed))
    return api;
  const TApi *api = LoadLocked();
  // After a failure this stores null again, so the next call tries to load once more.
  Ready.store(api, std::memory_order_release);
  return api;
}

QString LoadError() {
  std::lock_guard lock(LoadLock);
  return Error;
}

bool Pbkdf2HmacSha256(const void *APass, size_t APassLength, const unsigned char *ASalt, size_t ASaltLength,
                      int AIterations, unsigned char *AOut, size_t AOutLength) {
  const TApi *api = Api();
  if (!api || AIterations < 1)
    return false;
  constexpr size_t BlockSize = 64; // of SHA-256's input
  constexpr size_t HashSize = 32;
  // The HMAC key: the pass phrase, or its hash when longer than a block.
  unsigned char key[BlockSize] = {};
  // A pass phrase of 65 bytes becomes a 32-byte hash followed by 32 zero bytes; one of 64 bytes or
  // fewer is copied and padded with zeros.
  if (APassLength > BlockSize) {
    SHA256_CTX ctx;
    api->SHA256_Init(&ctx);
    api->SHA256_Update(&ctx, APass, APassLength);
    api->SHA256_Final(key, &ctx);
    Wipe(&ctx, sizeof ctx);
  } else if (APassLength > 0) {
    std::memcpy(key, APass, APassLength);
  }
  unsigned char pad[BlockSize];
  SHA256_CTX inner;
  SHA256_CTX outer;
  for (size_t i = 0; i < BlockSize; ++i)
    pad[i] = key[i] ^ 0x36;
  // The hash states after the two padded key blocks are kept and copied for each HMAC, so the key
  // blocks are not hashed again in every round.
  api->SHA256_Init(&inner);
  api->SHA256_Update(&inner, pad, BlockSize);
  for (size_t i = 0; i < BlockSize; ++i)
    pad[i] = key[i] ^ 0x5c;
  api->SHA256_Init(&outer);
  api->SHA256_Update(&outer, pad, BlockSize);
  Wipe(key, sizeof key);
  Wipe(pad, sizeof pad);

  unsigned char u[HashSize];
  unsigned char t[HashSize];
  SHA256_CTX ctx;
  // HMAC of U with the prepared states: inner hash, then outer hash.
  const auto mac = [&](const unsigned char *AData, size_t ALength, const unsigned char *AMore, size_t AMoreLength) {
    ctx = inner;
    api->SHA256_Update(&ctx, AData, ALength);
    if (AMoreLength > 0)
      api->SHA256_Update(&ctx, AMore, AMoreLength);
    // The input may be u itself; it has been consumed by the updates above before the digest
    // overwrites it.
    api->SHA256_Final(u, &ctx);
    ctx = outer;
    api->SHA256_Update(&ctx, u, HashSize);
    api->SHA256_Final(u, &ctx);
  };
  // Each pass yields up to 32 bytes. For an output of 48, block 1 gives 32 and block 2 the
  // remaining 16; a length of 0 writes nothing and succeeds.
  for (std::uint32_t block = 1; AOutLength > 0; ++block) {
    // The block number follows the salt as four bytes, highest first, so block 1 is 0, 0, 0, 1.
    const unsigned char index[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                    static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    mac(ASalt, ASaltLength, index, sizeof index);
    std::memcpy(t, u, HashSize);
    // Starts at 1 because the salted call above was the first iteration; with AIterations of 1 the
    // loop does not run.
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
  Wipe(u, sizeof u);
  Wipe(t, sizeof t);
  Wipe(&ctx, sizeof ctx);
  Wipe(&inner, sizeof inner);
  Wipe(&outer, sizeof outer);
  return true;
}

void Wipe(void *AData, size_t ASize) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores to buffers that
  // are not read again.
  auto *bytes = static_cast<volatile unsigned char *>(AData);
  for (size_t i = 0; i < ASize; ++i)
    bytes[i] = 0;
}

} // namespace CryptoLibrary
