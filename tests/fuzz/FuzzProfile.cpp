// The profile document. Every input is read as the decrypted document text
// (byte-order mark, JSON object) and each account's hex values are decoded,
// as the profile does after its file cipher. Inputs that hold a JSON object
// then go the whole way: encrypted with the profile's own cipher, stored as
// the profile file and loaded by TUserProfile, whose reading of the accounts
// only such documents reach. Every other input ends the same way there (the
// file is kept beside, the default written), so only a few of them (by size)
// take that road. In the everyday replay fewer inputs go the whole way, as
// the file cipher's key derivation is deliberately slow; a libFuzzer build
// derives keys cheaply.
#include "FuzzSupport.h"

#include "BrioConfig.h"
#include "Tessel.EncryptUtils.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "UUserProfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace {
// Reaches the document parsing steps the profile inherits.
class TDocumentProbe : public TAppOptionBase {
public:
  QString GetFileName() const override { return QString(); }
  QString GetDefaultJSON() const override { return QStringLiteral("{}"); }
  static std::optional<TJson> Read(const QByteArray &ABytes) { return ParseObject(DecodeDocumentText(ABytes)); }
};

void DecodeValue(const TAppOptionBase::TJson &AValue) {
  if (!AValue.is_string())
    return;
  try {
    (void)DesDecryptFromHex(QString::fromStdString(AValue.get<std::string>()),
                            QString::fromLatin1(BrioConfig::ProfileValueKey));
  } catch (const Exception &) {
  }
}

void LoadAsProfileFile(QByteArray APlain) {
  const QString dir = FuzzSupport::SandboxRoot() + QStringLiteral("/profile");
  QDir().mkpath(dir);
  QByteArray cipher;
  QBuffer plainStream(&APlain);
  QBuffer cipherStream(&cipher);
  plainStream.open(QIODevice::ReadOnly);
  cipherStream.open(QIODevice::ReadWrite);
  if (!TDesUtil::EntryptStream(plainStream, cipherStream, QString::fromLatin1(BrioConfig::ProfilePassPhrase)))
    return;
  QFile file(dir + QStringLiteral("/BrioForAxure.dat"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return;
  file.write(cipher);
  file.close();
  TUserProfile profile(dir);
  for (const auto &user : profile.UserList())
    (void)user->Email();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = [] {
    // One log line per damaged document says nothing about the input, and a
    // long run would fill the sandbox with them.
    RootLogger()->SetLevel(TLevel::OFF());
    return true;
  }();
  (void)quiet;
  const QByteArray plain = FuzzSupport::Bytes(data, size);
  const auto document = TDocumentProbe::Read(plain);
  if (document) {
    if (const auto last = document->find("lastUser"); last != document->end())
      DecodeValue(*last);
    if (const auto users = document->find("users"); users != document->end() && users->is_array())
      for (const auto &user : *users)
        if (user.is_object())
          for (const char *name : {"email", "token", "password"})
            if (const auto value = user.find(name); value != user.end())
              DecodeValue(*value);
  }
  try {
    (void)HexToInt(QString::fromUtf8(plain).left(16));
  } catch (const Exception &) {
  }
#ifdef BRIO_FUZZING
  if (document || size % 64 == 0)
    LoadAsProfileFile(plain);
#else
  if (size % 8 == 0)
    LoadAsProfileFile(plain);
#endif
  return 0;
}
