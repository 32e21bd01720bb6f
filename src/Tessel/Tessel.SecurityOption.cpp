#include "Tessel.SecurityOption.h"

#include "BrioConfig.h"
#include "Platform.h"
#include "Tessel.EncryptUtils.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

void TSecurityOptionBase::Open() {
  const QString fileName = GetFileName();
  if (!QFileInfo::exists(fileName)) {
    ResetToDefault();
    return;
  }
  std::optional<TJson> parsed;
  {
    QFile file(fileName);
    QByteArray plain;
    QBuffer plainStream(&plain);
    if (file.open(QIODevice::ReadOnly) && plainStream.open(QIODevice::ReadWrite) &&
        TDesUtil::DecryptStream(plainStream, file, GetPassPhrase()))
      parsed = ParseObject(DecodeDocumentText(plain));
  }
  if (!parsed) {
    ResetToDefault();
    return;
  }
  FData = std::move(*parsed);
}

void TSecurityOptionBase::Save() {
  const QString fileName = GetFileName();
  try {
    QByteArray plain = Platform::ToAnsi(RenderDocument());
    QByteArray cipher;
    QBuffer plainStream(&plain);
    QBuffer cipherStream(&cipher);
    if (!plainStream.open(QIODevice::ReadOnly) || !cipherStream.open(QIODevice::ReadWrite) ||
        !TDesUtil::EntryptStream(plainStream, cipherStream, GetPassPhrase()))
      throw ETesselError(QStringLiteral("Cannot encrypt the document."));
    cipherStream.close();
    WriteFileAtomically(fileName, cipher, true);
  } catch (const std::exception &E) {
    RootLogger()->Error(QStringLiteral("TSecurityOptionBase.Save ") + fileName + QStringLiteral("  ") +
                        ExceptionMessage(E));
  }
}

QString TSecurityOptionBase::EncryptField(const QString &AValue) const {
  try {
    return DesEncryptToHex(AValue, GetFieldKey());
  } catch (const ECipherUnavailable &) {
    throw;
  } catch (...) {
    return QString();
  }
}

QString TSecurityOptionBase::DecryptField(const QString &AText) const {
  try {
    return DesDecryptFromHex(AText, GetFieldKey());
  } catch (const ECipherUnavailable &) {
    throw;
  } catch (...) {
    return QString();
  }
}

QString TSecurityOptionBase::GetPassPhrase() const { return QString::fromLatin1(BrioConfig::ProfilePassPhrase); }
void TSecurityOptionBase::PrepareOpen(const QString &AFileName) {
  TDesUtil::PrepareDecryption(AFileName, QString::fromLatin1(BrioConfig::ProfilePassPhrase));
}

QString TSecurityOptionBase::GetFieldKey() const { return QString::fromLatin1(BrioConfig::ProfileValueKey); }
