// The profile document: the bytes are encrypted with the profile's own
// cipher and stored as the profile file, so each run reaches the document
// parser and the reading of every account. The same bytes also go through
// the hex value decoder on their own.
#include "FuzzSupport.h"

#include "BrioConfig.h"
#include "Tessel.EncryptUtils.h"
#include "Tessel.Exceptions.h"
#include "UUserProfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray plain = FuzzSupport::Bytes(data, size);
  const QString dir = FuzzSupport::SandboxRoot() + QStringLiteral("/profile");
  QDir().mkpath(dir);

  QByteArray cipher;
  QBuffer plainStream(&plain);
  QBuffer cipherStream(&cipher);
  plainStream.open(QIODevice::ReadOnly);
  cipherStream.open(QIODevice::ReadWrite);
  if (TDesUtil::EntryptStream(plainStream, cipherStream, QString::fromLatin1(BrioConfig::ProfilePassPhrase))) {
    QFile file(dir + QStringLiteral("/BrioForAxure.dat"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(cipher);
      file.close();
      TUserProfile profile(dir);
      for (const auto &user : profile.UserList())
        (void)user->Email();
    }
  }

  const QString text = QString::fromUtf8(plain);
  try {
    (void)DesDecryptFromHex(text, QString::fromLatin1(BrioConfig::ProfileValueKey));
  } catch (const Exception &) {
  }
  try {
    (void)HexToInt(text.left(16));
  } catch (const Exception &) {
  }
  return 0;
}
