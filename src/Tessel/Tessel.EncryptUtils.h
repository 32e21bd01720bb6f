// Ciphers of the encrypted settings files.
//
// TDesUtil encrypts a whole stream with AES-256-CBC under a pass phrase. The
// output is self-describing:
//   byte 0       format version (1)
//   bytes 1-16   random salt of the key derivation
//   bytes 17-32  random initialisation vector
//   then         the cipher text (PKCS #7 padded)
// The 256-bit key is PBKDF2-HMAC-SHA256 of the pass phrase's UTF-8 bytes with
// the salt. A new salt and IV are drawn for every encryption. Keys derived
// are kept in memory for the run, by pass phrase and salt.
//
// The Des* routines are the value cipher: DES-ECB over the value's characters
// narrowed to 8 bits, padded as in PKCS #5, written as upper-case hex.
#pragma once

#include "Tessel.Exceptions.h"

#include <QIODevice>
#include <QString>

// The DES cipher itself failed (as opposed to a value it refuses): callers
// that store values must not go on with empty ones.
class ECipherUnavailable : public ETesselError {
public:
  using ETesselError::ETesselError;
};

class TDesUtil {
public:
  // Rewinds both streams, encrypts all of APlainText into ACipherText
  // (replacing what it held) and rewinds ACipherText. False when anything
  // fails.
  static bool EntryptStream(QIODevice &APlainText, QIODevice &ACipherText, const QString &AKey);
  // Rewinds both streams, decrypts all of ACipherText into APlainText
  // (replacing what it held) and rewinds APlainText. False when anything
  // fails, including a wrong pass phrase that breaks the padding.
  static bool DecryptStream(QIODevice &APlainText, QIODevice &ACipherText, const QString &AKey);
  // Derives now, on the calling thread, the key that decrypting the file
  // with AKey needs, and keeps it for this run, so that DecryptStream of that
  // file later finds it (or waits for it while it is still being derived).
  // Does nothing when the file is missing or not in this format.
  static void PrepareDecryption(const QString &AFileName, const QString &AKey);
};

// The DES-ECB cipher bytes of the padded value, one character (code 0-255)
// per byte. Only the first 8 characters of AKey count (low 8 bits each,
// filled up with code 0). Raises ETesselError "Error: the last char is NULL
// char." when the value ends in a character of code 0.
QString DesEncryptText(const QString &AValue, const QString &AKey);
// DesEncryptText written as two upper-case hex digits per character.
QString DesEncryptToHex(const QString &AValue, const QString &AKey);
// The value of a text of hex digits (either case); raises ETesselError
// "Error: not a Hex String" on any other character. The empty text is 0.
int HexToInt(const QString &AHex);
// Decodes consecutive pairs of hex digits (a last odd digit is ignored),
// then DesDecryptText.
QString DesDecryptFromHex(const QString &AHex, const QString &AKey);
// Decrypts each full block of 8 characters (a partial last block is
// ignored), then drops trailing characters while the last has a code from 0
// to 8 (the padding, and any such characters the value itself ended in).
QString DesDecryptText(const QString &ACipher, const QString &AKey);

// Test seam: while set, every DES operation of the value cipher fails as an
// unavailable cipher would.
void SetValueCipherFailureForTest(bool AFail);
