#include "TestErrors.h"
#include "Tessel.Pbkdf2.h"
#include "Tessel.EncryptUtils.h"
#include "Tessel.Exceptions.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace {
const QString Key = QStringLiteral("k3y!Ab12-and-the-rest-is-ignored");

// A text whose characters have the given codes.
QString Chars(std::initializer_list<int> ACodes) {
  QString s;
  for (int c : ACodes)
    s.append(QChar(static_cast<char16_t>(c)));
  return s;
}

} // namespace

TEST(DesValueCipher, PublishedTestVector) {
  // FIPS 46 worked example: key 133457799BBCDFF1, block 0123456789ABCDEF.
  const QString key = Chars({0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
  const QString plain = Chars({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
  const QString hex = DesEncryptToHex(plain, key);
  ASSERT_EQ(hex.size(), 32); // a whole block of padding follows
  EXPECT_EQ(hex.left(16), QStringLiteral("85E813540F0AB405"));
  EXPECT_EQ(DesDecryptFromHex(hex, key), plain);
  // The raw form carries one character per cipher byte.
  const QString raw = DesEncryptText(plain, key);
  ASSERT_EQ(raw.size(), 16);
  EXPECT_EQ(raw.at(0).unicode(), 0x85);
  EXPECT_EQ(DesDecryptText(raw, key), plain);
}

TEST(DesValueCipher, LengthsAndRoundTrips) {
  struct Row {
    QString Value;
    int HexDigits;
  };
  const Row rows[] = {
      {QString(), 16},
      {QStringLiteral("a"), 16},
      {QStringLiteral("abcdefg"), 16},
      {QStringLiteral("abcdefgh"), 32},
      {QStringLiteral("abcdefghi"), 32},
      {QStringLiteral("user.name@example.com"), 48},
      {Chars({0xE9, 0xFF, 0x80, 0x09}), 16}, // 8-bit characters survive
  };
  for (const Row &r : rows) {
    const QString hex = DesEncryptToHex(r.Value, Key);
    EXPECT_EQ(hex.size(), r.HexDigits) << r.Value.toStdString();
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(DesDecryptFromHex(hex, Key), r.Value) << r.Value.toStdString();
  }
}

TEST(DesValueCipher, KeyAndCharacterNarrowing) {
  const QString value = QStringLiteral("secret");
  // Only the first 8 characters of the key count; a short key is filled with
  // code 0.
  EXPECT_EQ(DesEncryptToHex(value, QStringLiteral("abcdefgh")), DesEncryptToHex(value, QStringLiteral("abcdefghXYZ")));
  EXPECT_EQ(DesEncryptToHex(value, QStringLiteral("abc")),
            DesEncryptToHex(value, QStringLiteral("abc") + Chars({0, 0, 0, 0, 0})));
  EXPECT_NE(DesEncryptToHex(value, QStringLiteral("abcdefgh")), DesEncryptToHex(value, QStringLiteral("abcdefgj")));
  // The lowest bit of each key byte is DES parity and does not count.
  EXPECT_EQ(DesEncryptToHex(value, QStringLiteral("abcdefgh")), DesEncryptToHex(value, QStringLiteral("abcdefgi")));
  // Characters (of value and key) are narrowed to their low 8 bits.
  EXPECT_EQ(DesEncryptToHex(Chars({0x141, 0x142}), Key), DesEncryptToHex(QStringLiteral("AB"), Key));
  EXPECT_EQ(DesEncryptToHex(value, Chars({0x161}) + QStringLiteral("bcdefgh")),
            DesEncryptToHex(value, QStringLiteral("abcdefgh")));
}

TEST(DesValueCipher, TrailingLowCodesAreLostOnReading) {
  for (int code = 0; code <= 8; ++code) {
    const QString value = QStringLiteral("abc") + Chars({code, code});
    if (code == 0)
      continue; // cannot be stored, see below
    EXPECT_EQ(DesDecryptFromHex(DesEncryptToHex(value, Key), Key), QStringLiteral("abc")) << code;
  }
  // Code 9 and low codes inside the value are kept.
  const QString kept = QStringLiteral("a") + Chars({1, 0}) + QStringLiteral("b") + Chars({9});
  EXPECT_EQ(DesDecryptFromHex(DesEncryptToHex(kept, Key), Key), kept);
}

TEST(DesValueCipher, ValueEndingInCodeZeroIsRefused) {
  EXPECT_EQ(TestSupport::ErrorMessageOf([] { DesEncryptText(QStringLiteral("abc") + Chars({0}), Key); }),
            QStringLiteral("Error: the last char is NULL char."));
  EXPECT_EQ(TestSupport::ErrorMessageOf([] { DesEncryptToHex(Chars({0}), Key); }), QStringLiteral("Error: the last char is NULL char."));
}

TEST(DesValueCipher, LenientHexReading) {
  const QString value = QStringLiteral("password1");
  const QString hex = DesEncryptToHex(value, Key);
  struct Row {
    const char *Name;
    QString Hex;
    QString Expected;
  };
  const Row rows[] = {
      {"lower case", hex.toLower(), value},
      {"odd length: last digit ignored", hex + QStringLiteral("7"), value},
      {"partial block ignored", hex + QStringLiteral("0102030405"), value},
      {"only a partial block", hex.left(14), QString()},
      {"empty", QString(), QString()},
  };
  for (const Row &r : rows)
    EXPECT_EQ(DesDecryptFromHex(r.Hex, Key), r.Expected) << r.Name;
}

TEST(DesValueCipher, HexToInt) {
  EXPECT_EQ(HexToInt(QStringLiteral("FF")), 255);
  EXPECT_EQ(HexToInt(QStringLiteral("fF")), 255);
  EXPECT_EQ(HexToInt(QStringLiteral("0a")), 10);
  EXPECT_EQ(HexToInt(QStringLiteral("1234")), 0x1234);
  EXPECT_EQ(HexToInt(QString()), 0);
  for (const char *bad : {"G0", "-1", " 1", "0x"})
    EXPECT_EQ(TestSupport::ErrorMessageOf([bad] { HexToInt(QString::fromLatin1(bad)); }), QStringLiteral("Error: not a Hex String"))
        << bad;
  EXPECT_EQ(TestSupport::ErrorMessageOf([] { DesDecryptFromHex(QStringLiteral("00112233445566ZZ"), Key); }),
            QStringLiteral("Error: not a Hex String"));
}

TEST(StreamCipher, RoundTripReplacesAndRewinds) {
  const QString pass = QStringLiteral("a pass phrase of forty-four characters......");
  for (const QByteArray &text :
       {QByteArray(), QByteArray("{}"), QByteArray(1000, 'x'), QByteArray("0123456789abcdef")}) {
    QByteArray plain = text;
    QByteArray cipher = "stale content that must go away, longer than short outputs ........................";
    QBuffer in(&plain), out(&cipher);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    in.seek(plain.size());
    ASSERT_TRUE(TDesUtil::EntryptStream(in, out, pass));
    EXPECT_EQ(out.pos(), 0);
    // version, salt, IV, then whole AES blocks with at least one byte of padding
    EXPECT_EQ(cipher.at(0), 1);
    EXPECT_EQ(cipher.size(), 33 + (text.size() / 16 + 1) * 16);
    if (!text.isEmpty()) {
      EXPECT_FALSE(cipher.contains(text));
    }

    QByteArray back = "stale";
    QBuffer result(&back);
    ASSERT_TRUE(result.open(QIODevice::ReadWrite));
    out.seek(5);
    ASSERT_TRUE(TDesUtil::DecryptStream(result, out, pass));
    EXPECT_EQ(result.pos(), 0);
    EXPECT_EQ(back, text);
  }
}

// Streams written by earlier versions, which went through libcrypto's EVP
// interface, read the same, and theirs read ours: version, salt and IV,
// then AES-256-CBC with PKCS #7 padding under the key of 10,000 rounds of
// PBKDF2 with HMAC-SHA-256.
TEST(StreamCipher, SameStreamsAsLibcryptosEvpInterface) {
  const QString pass = QStringLiteral("a pass phrase of forty-four characters......");
  const QByteArray passBytes = pass.toUtf8();
  const auto evp = [&](const QByteArray &AIn, const unsigned char *ASalt, const unsigned char *AIV, bool AEncrypt,
                       QByteArray &AOut, bool APadding = true) {
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(passBytes.constData(), static_cast<int>(passBytes.size()), ASalt, 16, 10000, EVP_sha256(),
                          sizeof key, key) != 1)
      return false;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    AOut.resize(AIn.size() + 16);
    int written = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(AOut.data());
    const bool ok =
        EVP_CipherInit_ex2(ctx, EVP_aes_256_cbc(), key, AIV, AEncrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, APadding ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx, out, &written, reinterpret_cast<const unsigned char *>(AIn.constData()),
                         static_cast<int>(AIn.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out + written, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    AOut.resize(written + last);
    return ok;
  };
  for (const int length : {0, 1, 15, 16, 17, 1000}) {
    QByteArray text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
      text[i] = static_cast<char>(i * 13 + 5);
    // Ours, read through the EVP interface.
    QByteArray plain = text;
    QByteArray cipher;
    QBuffer in(&plain), out(&cipher);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_TRUE(TDesUtil::EntryptStream(in, out, pass));
    const auto *salt = reinterpret_cast<const unsigned char *>(cipher.constData()) + 1;
    QByteArray back;
    ASSERT_TRUE(evp(cipher.mid(33), salt, salt + 16, false, back)) << length;
    EXPECT_EQ(back, text) << length;

    // Theirs, read by ours.
    const unsigned char theirSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, static_cast<unsigned char>(length)};
    const unsigned char theirIV[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    QByteArray body;
    ASSERT_TRUE(evp(text, theirSalt, theirIV, true, body));
    QByteArray stream = QByteArray(1, '\x01') + QByteArray(reinterpret_cast<const char *>(theirSalt), 16) +
                        QByteArray(reinterpret_cast<const char *>(theirIV), 16) + body;
    QByteArray read;
    QBuffer streamIn(&stream), readOut(&read);
    ASSERT_TRUE(streamIn.open(QIODevice::ReadOnly));
    ASSERT_TRUE(readOut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(TDesUtil::DecryptStream(readOut, streamIn, pass)) << length;
    EXPECT_EQ(read, text) << length;
  }

  // Padding the EVP interface refuses is refused too: a count of 0 or over
  // a block, or bytes before the last that do not hold the count.
  for (const QByteArray &tail : {QByteArray("\x00", 1), QByteArray("\x11"), QByteArray("\x07\x02"),
                                 QByteArray("\x03\x03\x04\x03")}) {
    QByteArray padded(32 - tail.size(), 'p');
    padded += tail;
    const unsigned char salt[16] = {};
    const unsigned char iv[16] = {};
    QByteArray body;
    ASSERT_TRUE(evp(padded, salt, iv, true, body, false));
    QByteArray stream = QByteArray(1, '\x01') + QByteArray(32, '\0') + body;
    QByteArray read;
    QBuffer streamIn(&stream), readOut(&read);
    ASSERT_TRUE(streamIn.open(QIODevice::ReadOnly));
    ASSERT_TRUE(readOut.open(QIODevice::ReadWrite));
    EXPECT_FALSE(TDesUtil::DecryptStream(readOut, streamIn, pass)) << tail.toHex().toStdString();
  }
}

TEST(StreamCipher, FreshIVEachTimeUnderTheKeyOfTheLatestStream) {
  const QString pass = QStringLiteral("a pass phrase only this test uses");
  const auto encrypt = [&](const QByteArray &APlain) {
    QByteArray plain = APlain, cipher;
    QBuffer in(&plain), out(&cipher);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(TDesUtil::EntryptStream(in, out, pass));
    return cipher;
  };
  const auto decrypt = [&](QByteArray ACipher, QByteArray &APlain) {
    QBuffer in(&ACipher), out(&APlain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    return TDesUtil::DecryptStream(out, in, pass);
  };
  const auto salt = [](const QByteArray &AStream) { return AStream.mid(1, 16); };
  const auto iv = [](const QByteArray &AStream) { return AStream.mid(17, 16); };

  // The same text twice: a new IV and other bytes each time, the key (and
  // its salt) derived once.
  const QByteArray a = encrypt("same text");
  const QByteArray b = encrypt("same text");
  EXPECT_NE(iv(a), iv(b));
  EXPECT_NE(a.mid(33), b.mid(33));
  EXPECT_EQ(salt(a), salt(b));
  EXPECT_NE(salt(a), QByteArray(16, '\0'));

  // A stream read with another salt (here one that does not open: its salt
  // was changed) makes its key the one the next streams are written with,
  // as the profile read at start is rewritten with its own key.
  QByteArray other = a, plain;
  for (int i = 1; i <= 16; ++i)
    other[i] = static_cast<char>(other.at(i) ^ 0x33);
  EXPECT_FALSE(decrypt(other, plain) && plain == "same text");
  const QByteArray c = encrypt("after reading another file");
  EXPECT_EQ(salt(c), salt(other));
  ASSERT_TRUE(decrypt(c, plain));
  EXPECT_EQ(plain, "after reading another file");
  for (const QByteArray &stream : {a, b}) {
    ASSERT_TRUE(decrypt(stream, plain));
    EXPECT_EQ(plain, "same text");
  }

  // Another pass phrase has a key and salt of its own.
  QByteArray text("text"), elsewhere;
  QBuffer in(&text), out(&elsewhere);
  in.open(QIODevice::ReadOnly);
  out.open(QIODevice::ReadWrite);
  ASSERT_TRUE(TDesUtil::EntryptStream(in, out, QStringLiteral("yet another pass phrase of this test")));
  EXPECT_NE(salt(elsewhere), salt(c));
}

TEST(StreamCipher, MalformedInputFails) {
  QByteArray good, plainText("hello world");
  {
    QBuffer in(&plainText), out(&good);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    ASSERT_TRUE(TDesUtil::EntryptStream(in, out, QStringLiteral("k")));
  }
  QByteArray otherVersion = good;
  otherVersion[0] = 2;
  // The last IV byte lands on the last padding byte of the only block, so
  // the padding breaks for certain.
  QByteArray flipped = good;
  flipped[32] = static_cast<char>(flipped.at(32) ^ 0x5A);
  for (const QByteArray &bad : {QByteArray(), good.left(33), good.left(good.size() - 1), otherVersion, flipped,
                                QByteArray("plain text is not a cipher stream at all, really not.")}) {
    QByteArray cipher = bad, plain;
    QBuffer in(&cipher), out(&plain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    EXPECT_FALSE(TDesUtil::DecryptStream(out, in, QStringLiteral("k")));
  }
  // A stream that cannot be read or written fails instead of throwing.
  QBuffer closed, sink;
  sink.open(QIODevice::ReadWrite);
  EXPECT_FALSE(TDesUtil::EntryptStream(closed, sink, QStringLiteral("k")));
  EXPECT_FALSE(TDesUtil::DecryptStream(sink, closed, QStringLiteral("k")));
}

TEST(StreamCipher, KeyPreparedBeforehandOpensOnlyWithItsPassPhrase) {
  // The start derives the profile's key on a thread of its own while the
  // window is being made; opening the file then uses it, or waits for it.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pass = QStringLiteral("the pass phrase of the prepared file");
  QByteArray plain("{\"users\":[]}"), cipher;
  {
    QBuffer in(&plain), out(&cipher);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_TRUE(TDesUtil::EntryptStream(in, out, pass));
  }
  const QString fileName = dir.filePath(QStringLiteral("profile.dat"));
  QFile file(fileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(cipher);
  file.close();

  const auto decrypt = [&cipher](const QString &APass, QByteArray &APlain) {
    QByteArray copy = cipher;
    QBuffer in(&copy), out(&APlain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    return TDesUtil::DecryptStream(out, in, APass);
  };
  for (int round = 0; round < 3; ++round) {
    std::thread prepare([&] { TDesUtil::PrepareDecryption(fileName, pass); });
    QByteArray back, wrong;
    EXPECT_TRUE(decrypt(pass, back)) << round;
    EXPECT_EQ(back, plain) << round;
    EXPECT_FALSE(decrypt(QStringLiteral("another pass phrase"), wrong) && wrong == plain) << round;
    prepare.join();
  }
  // Missing files and files of another kind are passed over.
  TDesUtil::PrepareDecryption(dir.filePath(QStringLiteral("missing.dat")), pass);
  TDesUtil::PrepareDecryption(QStringLiteral(":/no/such/resource"), pass);
  QByteArray back;
  EXPECT_TRUE(decrypt(pass, back));
}

TEST(StreamCipher, ManyEncryptionsAtOnceAllReadBack) {
  // More keys are derived at once than the run keeps: every one of them must
  // still reach its own encryption.
  const QString pass = QStringLiteral("one pass phrase, many files");
  std::vector<QByteArray> plains(12), ciphers(12);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < plains.size(); ++i) {
    plains[i] = QByteArray("document ") + QByteArray::number(static_cast<int>(i));
    threads.emplace_back([&, i] {
      QBuffer in(&plains[i]), out(&ciphers[i]);
      in.open(QIODevice::ReadOnly);
      out.open(QIODevice::ReadWrite);
      EXPECT_TRUE(TDesUtil::EntryptStream(in, out, pass));
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  for (size_t i = 0; i < plains.size(); ++i) {
    QByteArray back;
    QBuffer in(&ciphers[i]), out(&back);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::ReadWrite);
    EXPECT_TRUE(TDesUtil::DecryptStream(out, in, pass)) << i;
    EXPECT_EQ(back, plains[i]) << i;
  }
}

// The key derivation must give the very bytes of the standard one: every
// profile written before depends on it.
TEST(KeyDerivation, MatchesPublishedVectorsAndTheLibrary) {
  // RFC 7914, section 11 (PBKDF2-HMAC-SHA256, 64 bytes: two blocks).
  struct TVector {
    const char *Pass;
    const char *Salt;
    int Iterations;
    const char *Hex;
  };
  const TVector vectors[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd5"
       "09112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d0"
       "78478f62b397f33c8d"},
  };
  for (const TVector &vector : vectors) {
    unsigned char out[64];
    ASSERT_TRUE(Pbkdf2HmacSha256(vector.Pass, std::strlen(vector.Pass),
                                                reinterpret_cast<const unsigned char *>(vector.Salt),
                                                std::strlen(vector.Salt), vector.Iterations, out, sizeof out));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex(), QByteArray(vector.Hex))
        << vector.Pass;
  }

  // Against the library's own routine: pass phrases shorter than, equal to
  // and longer than a hash block (the longer are hashed first), empty ones,
  // odd salt and output lengths.
  for (const int passLength : {0, 1, 63, 64, 65, 200})
    for (const int outLength : {16, 32, 33, 70}) {
      QByteArray pass(passLength, Qt::Uninitialized);
      for (int i = 0; i < passLength; ++i)
        pass[i] = static_cast<char>(i * 7 + 3);
      const unsigned char salt[13] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 255, 254, 253};
      QByteArray ours(outLength, '\0');
      QByteArray theirs(outLength, '\0');
      ASSERT_TRUE(Pbkdf2HmacSha256(pass.constData(), pass.size(), salt, sizeof salt, 3,
                                                  reinterpret_cast<unsigned char *>(ours.data()), outLength));
      ASSERT_EQ(PKCS5_PBKDF2_HMAC(pass.constData(), passLength, salt, sizeof salt, 3, EVP_sha256(), outLength,
                                  reinterpret_cast<unsigned char *>(theirs.data())),
                1);
      EXPECT_EQ(ours.toHex(), theirs.toHex()) << "pass " << passLength << " out " << outLength;
    }
}
