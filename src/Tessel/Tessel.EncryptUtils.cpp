#include "Tessel.EncryptUtils.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Pbkdf2.h"

#include <QBuffer>
#include <QFileDevice>
#include <QRandomGenerator>

// The AES and DES block routines are marked deprecated in OpenSSL 3 but
// remain part of libcrypto itself, with no provider to load.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/des.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

// Layout and parameters of version 1 of the stream format.
constexpr unsigned char StreamVersion = 1;
constexpr int SaltLength = 16;
constexpr int IVLength = 16;
constexpr int KeyLength = 32;
// The pass phrase is a long random text, not something a person chose, so
// stretching adds little; a modest count keeps each save of the profile (on
// the interface thread) well under a frame.
#ifdef BRIO_FUZZING
constexpr int KdfIterations = 1; // fuzz builds only: files they write stay in their sandbox
#else
constexpr int KdfIterations = 10000;
#endif
constexpr int HeaderLength = 1 + SaltLength + IVLength;

bool RunKdf(const QString &APassPhrase, const unsigned char *ASalt, unsigned char *AKey) {
  const QByteArray pass = APassPhrase.toUtf8();
  return Pbkdf2HmacSha256(pass.constData(), static_cast<size_t>(pass.size()), ASalt, SaltLength, KdfIterations, AKey,
                          KeyLength);
}

// Keys derived in this run, by pass phrase and salt. Reading the profile at
// start needs the key of the file's salt; deriving it is the costliest step
// of the start, so it is done beforehand on a thread of its own
// (PrepareDecryption) and found here. A lookup of a key that is being
// derived waits for it rather than deriving it twice. Writing takes the
// latest key of its pass phrase, so a save derives none.
class TKeyCache {
public:
  static TKeyCache &Instance() {
    static TKeyCache instance;
    return instance;
  }

  bool Derive(const QString &APassPhrase, const unsigned char *ASalt, unsigned char *AKey) {
    std::unique_lock lock(FLock);
    for (;;) {
      TEntry *entry = Find(APassPhrase, ASalt);
      if (!entry)
        break;
      if (entry->Ready) {
        std::memcpy(AKey, entry->Key, KeyLength);
        return true;
      }
      FChanged.wait(lock); // another thread derives it; it may also fail and drop it
    }
    TEntry pending;
    pending.PassPhrase = APassPhrase;
    std::memcpy(pending.Salt, ASalt, SaltLength);
    FEntries.push_back(pending);
    lock.unlock();
    unsigned char key[KeyLength];
    const bool ok = RunKdf(APassPhrase, ASalt, key);
    lock.lock();
    if (ok)
      std::memcpy(AKey, key, KeyLength);
    if (TEntry *entry = Find(APassPhrase, ASalt)) {
      if (ok) {
        std::memcpy(entry->Key, key, KeyLength);
        entry->Ready = true;
      } else {
        FEntries.erase(FEntries.begin() + (entry - FEntries.data()));
      }
    }
    OPENSSL_cleanse(key, sizeof key);
    // The oldest keys go first; one still being derived stays for its waiters.
    for (auto it = FEntries.begin(); FEntries.size() > MaxEntries && it != FEntries.end();)
      it = it->Ready ? FEntries.erase(it) : it + 1;
    FChanged.notify_all();
    return ok;
  }

  // The salt and key of the latest key of the pass phrase that is ready.
  bool Latest(const QString &APassPhrase, unsigned char *ASalt, unsigned char *AKey) {
    const std::lock_guard lock(FLock);
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
      if (it->Ready && it->PassPhrase == APassPhrase) {
        std::memcpy(ASalt, it->Salt, SaltLength);
        std::memcpy(AKey, it->Key, KeyLength);
        return true;
      }
    }
    return false;
  }

private:
  struct TEntry {
    QString PassPhrase;
    unsigned char Salt[SaltLength] = {};
    unsigned char Key[KeyLength] = {};
    bool Ready = false;
  };
  static constexpr size_t MaxEntries = 8;

  TEntry *Find(const QString &APassPhrase, const unsigned char *ASalt) {
    for (TEntry &entry : FEntries)
      if (entry.PassPhrase == APassPhrase && std::memcmp(entry.Salt, ASalt, SaltLength) == 0)
        return &entry;
    return nullptr;
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TEntry> FEntries;
};

bool DeriveKey(const QString &APassPhrase, const unsigned char *ASalt, unsigned char *AKey) {
  return TKeyCache::Instance().Derive(APassPhrase, ASalt, AKey);
}

// AES-256 in CBC mode with PKCS #7 padding, the stream format's cipher,
// through libcrypto's own block routines rather than its EVP interface: that
// interface sets the library's configuration, providers and algorithm
// tables up at its first use, more than a millisecond at every start, where
// the remembered accounts are read while the window is being made. False
// when decrypting finds no valid padding (a wrong key, a damaged file).
bool AesCbc(const unsigned char *AKey, const unsigned char *AIV, const QByteArray &AIn, QByteArray &AOut,
            bool AEncrypt) {
  constexpr int BlockSize = 16;
  AES_KEY schedule;
  if ((AEncrypt ? AES_set_encrypt_key(AKey, KeyLength * 8, &schedule)
                : AES_set_decrypt_key(AKey, KeyLength * 8, &schedule)) != 0)
    return false;
  unsigned char iv[IVLength];
  std::memcpy(iv, AIV, IVLength);
  // Encrypting pads a copy of the plain text; the cipher text is read as it is.
  QByteArray padded;
  if (AEncrypt) {
    padded = AIn;
    const int pad = BlockSize - static_cast<int>(padded.size() % BlockSize);
    padded.append(pad, static_cast<char>(pad));
  }
  const QByteArray &in = AEncrypt ? padded : AIn;
  bool ok = !in.isEmpty() && in.size() % BlockSize == 0;
  AOut.resize(in.size());
  if (ok)
    AES_cbc_encrypt(reinterpret_cast<const unsigned char *>(in.constData()),
                    reinterpret_cast<unsigned char *>(AOut.data()), static_cast<size_t>(in.size()), &schedule, iv,
                    AEncrypt ? AES_ENCRYPT : AES_DECRYPT);
  if (ok && !AEncrypt) {
    // 1 to 16 bytes, each holding their count.
    const int pad = static_cast<unsigned char>(AOut.back());
    ok = pad >= 1 && pad <= BlockSize;
    for (int i = 1; ok && i <= pad; ++i)
      ok = static_cast<unsigned char>(AOut.at(AOut.size() - i)) == pad;
    if (ok)
      AOut.chop(pad);
  }
  if (AEncrypt)
    OPENSSL_cleanse(padded.data(), static_cast<size_t>(padded.size()));
  if (!ok) {
    OPENSSL_cleanse(AOut.data(), static_cast<size_t>(AOut.size()));
    AOut.clear();
  }
  OPENSSL_cleanse(&schedule, sizeof schedule);
  OPENSSL_cleanse(iv, sizeof iv);
  return ok;
}

bool ReadWhole(QIODevice &ADevice, QByteArray &ABytes) {
  if (!ADevice.isReadable() || !ADevice.seek(0))
    return false;
  ABytes = ADevice.readAll();
  return true;
}

// Replaces what the stream holds by the bytes and rewinds it.
bool ReplaceContent(QIODevice &ADevice, const QByteArray &ABytes) {
  if (!ADevice.isWritable() || !ADevice.seek(0))
    return false;
  if (auto *file = qobject_cast<QFileDevice *>(&ADevice)) {
    if (!file->resize(0))
      return false;
  } else if (auto *buffer = qobject_cast<QBuffer *>(&ADevice)) {
    buffer->buffer().clear();
  }
  if (ADevice.write(ABytes) != ABytes.size())
    return false;
  return ADevice.seek(0);
}

// DES through libcrypto's own block routines rather than the EVP interface:
// OpenSSL 3 serves DES over EVP only from its separately loaded "legacy"
// module, which FIPS-configured systems and some builds do not have, and
// without it no stored value could be written or read.
class TDesCipher {
public:
  static TDesCipher &Instance() {
    static TDesCipher instance;
    return instance;
  }

  // ECB over whole blocks, no padding of its own (the caller pads).
  QByteArray Run(const QByteArray &AData, const QString &AKey, bool AEncrypt) const {
    if (FailForTest.load() || AData.size() % 8 != 0)
      throw ECipherUnavailable(QStringLiteral("Error: DES cipher failed."));
    DES_cblock key = {};
    for (int i = 0; i < 8 && i < AKey.size(); ++i)
      key[i] = static_cast<unsigned char>(AKey.at(i).unicode() & 0xFF);
    DES_key_schedule schedule;
    // Unchecked: parity bits are ignored and weak keys are allowed, as the
    // standard itself does.
    DES_set_key_unchecked(&key, &schedule);
    QByteArray out(AData.size(), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(AData.constData());
    auto *to = reinterpret_cast<unsigned char *>(out.data());
    // Each block goes straight through the block routine as two 32-bit
    // halves, each read and written least significant byte first (what the
    // library's ECB helper does around it). The helper itself is not used:
    // its unit links in the library's whole set-up (error queue, object
    // table, providers), 1.6 MB of code and 16,000 relocations that
    // every start of the program would pay for before main.
    DES_LONG halves[2];
    for (qsizetype at = 0; at < AData.size(); at += 8) {
      for (int h = 0; h < 2; ++h)
        halves[h] = LoadLittle32(in + at + 4 * h);
      DES_encrypt1(halves, &schedule, AEncrypt ? DES_ENCRYPT : DES_DECRYPT);
      for (int h = 0; h < 2; ++h)
        StoreLittle32(halves[h], to + at + 4 * h);
    }
    OPENSSL_cleanse(halves, sizeof halves);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    return out;
  }

  static DES_LONG LoadLittle32(const unsigned char *AFrom) {
    return static_cast<DES_LONG>(AFrom[0]) | static_cast<DES_LONG>(AFrom[1]) << 8 |
           static_cast<DES_LONG>(AFrom[2]) << 16 | static_cast<DES_LONG>(AFrom[3]) << 24;
  }
  static void StoreLittle32(DES_LONG AValue, unsigned char *ATo) {
    for (int i = 0; i < 4; ++i)
      ATo[i] = static_cast<unsigned char>((AValue >> (8 * i)) & 0xFF);
  }

  static inline std::atomic<bool> FailForTest{false};
};

// Each character narrowed to its low 8 bits.
QByteArray Narrow(const QString &AText) {
  QByteArray bytes(AText.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < AText.size(); ++i)
    bytes[i] = static_cast<char>(AText.at(i).unicode() & 0xFF);
  return bytes;
}

} // namespace

bool TDesUtil::EntryptStream(QIODevice &APlainText, QIODevice &ACipherText, const QString &AKey) {
  QByteArray plain;
  if (!ReadWhole(APlainText, plain))
    return false;
  unsigned char header[HeaderLength];
  header[0] = StreamVersion;
  unsigned char *salt = header + 1;
  unsigned char *iv = salt + SaltLength;
  // Random bytes come from the system's source (getrandom, the system's
  // generator on Windows): libcrypto's own generator sets the library's
  // configuration and providers up at its first use, more than a
  // millisecond at the start that rewrites the profile.
  const auto fillRandom = [](unsigned char *AOut) {
    static_assert(SaltLength == IVLength && IVLength % sizeof(quint32) == 0);
    quint32 random[IVLength / sizeof(quint32)];
    QRandomGenerator::system()->fillRange(random);
    std::memcpy(AOut, random, sizeof random);
    OPENSSL_cleanse(random, sizeof random);
  };
  // Every stream gets a fresh IV. Its key is the one this run already
  // derived for the pass phrase (at start, the key of the profile just read),
  // with that key's salt, so that a save derives nothing on the interface
  // thread: CBC under one key is sound with a fresh random IV each time.
  // Only a run that has read nothing yet derives a key for a new salt.
  fillRandom(iv);
  unsigned char key[KeyLength];
  if (!TKeyCache::Instance().Latest(AKey, salt, key)) {
    fillRandom(salt);
    if (!DeriveKey(AKey, salt, key))
      return false;
  }
  QByteArray body;
  const bool ok = AesCbc(key, iv, plain, body, true);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok)
    return false;
  APlainText.seek(0);
  return ReplaceContent(ACipherText, QByteArray(reinterpret_cast<const char *>(header), HeaderLength) + body);
}

bool TDesUtil::DecryptStream(QIODevice &APlainText, QIODevice &ACipherText, const QString &AKey) {
  QByteArray cipher;
  if (!ReadWhole(ACipherText, cipher))
    return false;
  // A header, then at least one whole block.
  if (cipher.size() < HeaderLength + 16 || (cipher.size() - HeaderLength) % 16 != 0 ||
      static_cast<unsigned char>(cipher.at(0)) != StreamVersion)
    return false;
  const auto *salt = reinterpret_cast<const unsigned char *>(cipher.constData()) + 1;
  const unsigned char *iv = salt + SaltLength;
  unsigned char key[KeyLength];
  if (!DeriveKey(AKey, salt, key))
    return false;
  QByteArray plain;
  const bool ok = AesCbc(key, iv, cipher.mid(HeaderLength), plain, false);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok)
    return false;
  ACipherText.seek(0);
  return ReplaceContent(APlainText, plain);
}

void TDesUtil::PrepareDecryption(const QString &AFileName, const QString &AKey) {
  // Plain standard streams: this runs on a thread of its own before the
  // application object exists, and the first thread to make a Qt object
  // (a QFile is one) becomes Qt's main thread.
  std::ifstream file(std::filesystem::path(AFileName.toStdU16String()), std::ios::binary);
  char header[1 + SaltLength];
  if (!file.read(header, sizeof header) || static_cast<unsigned char>(header[0]) != StreamVersion)
    return;
  unsigned char key[KeyLength];
  if (!DeriveKey(AKey, reinterpret_cast<const unsigned char *>(header) + 1, key))
    return;
  OPENSSL_cleanse(key, sizeof key);
}

QString DesEncryptText(const QString &AValue, const QString &AKey) {
  if (!AValue.isEmpty() && AValue.back().unicode() == 0)
    RaiseSystemError(QStringLiteral("Error: the last char is NULL char."));
  QByteArray data = Narrow(AValue);
  const int pad = 8 - static_cast<int>(data.size() % 8);
  data.append(pad, static_cast<char>(pad));
  return QString::fromLatin1(TDesCipher::Instance().Run(data, AKey, true));
}

QString DesEncryptToHex(const QString &AValue, const QString &AKey) {
  return QString::fromLatin1(Narrow(DesEncryptText(AValue, AKey)).toHex().toUpper());
}

int HexToInt(const QString &AHex) {
  unsigned value = 0;
  for (const QChar c : AHex) {
    const char16_t u = c.unicode();
    unsigned digit;
    if (u >= u'0' && u <= u'9')
      digit = u - u'0';
    else if (u >= u'A' && u <= u'F')
      digit = u - u'A' + 10;
    else if (u >= u'a' && u <= u'f')
      digit = u - u'a' + 10;
    else
      RaiseSystemError(QStringLiteral("Error: not a Hex String"));
    value = value * 16 + digit;
  }
  return static_cast<int>(value);
}

QString DesDecryptFromHex(const QString &AHex, const QString &AKey) {
  QString cipher;
  cipher.reserve(AHex.size() / 2);
  for (qsizetype i = 0; i + 1 < AHex.size(); i += 2)
    cipher.append(QChar(static_cast<char16_t>(HexToInt(AHex.mid(i, 2)))));
  return DesDecryptText(cipher, AKey);
}

QString DesDecryptText(const QString &ACipher, const QString &AKey) {
  QByteArray data = Narrow(ACipher);
  data.truncate(data.size() - data.size() % 8);
  QString plain = data.isEmpty() ? QString() : QString::fromLatin1(TDesCipher::Instance().Run(data, AKey, false));
  while (!plain.isEmpty() && plain.back().unicode() <= 8)
    plain.chop(1);
  return plain;
}

void SetValueCipherFailureForTest(bool AFail) { TDesCipher::FailForTest = AFail; }
