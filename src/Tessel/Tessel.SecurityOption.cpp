/*
 * Keeps the settings document encrypted on disk and also encrypts single field values. Open
 * decrypts the file into memory, then decodes and parses it with the base class's helpers; Save
 * renders, encrypts and writes in that order. The document uses the key from GetPassPhrase, the
 * fields the one from GetFieldKey. The inherited ResetToDefault stores through this Save, so the
 * defaults are encrypted too.
 */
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
  FLeaveFile = false;
  if (!QFileInfo::exists(fileName)) {
    ResetToDefault();
    return;
  }
  // The reasons are fixed texts: nothing of the content reaches the log.
  QString reason;
  std::optional<TJson> parsed;
  {
    QFile file(fileName);
    QByteArray plain;
    QBuffer plainStream(&plain);
    // Only the last step can fill parsed. An earlier failure leaves it empty, and its reason is
    // the one logged.
    if (!file.open(QIODevice::ReadOnly))
      reason = QStringLiteral("Cannot open the file: ") + file.errorString();
    else if (!plainStream.open(QIODevice::ReadWrite) || !TDesUtil::DecryptStream(plainStream, file, GetPassPhrase()))
      reason = QStringLiteral("The file cannot be decrypted.");
    else if (!(parsed = ParseObject(DecodeDocumentText(plain))))
      reason = QStringLiteral("The decrypted file does not hold a JSON object.");
  }
  if (!parsed) {
    SetAsideUnreadable(QStringLiteral("TSecurityOptionBase.Open"), reason);
    ResetToDefault();
    return;
  }
  FData = std::move(*parsed);
}

void TSecurityOptionBase::Save() {
  if (FLeaveFile)
    return;
  const QString fileName = GetFileName();
  try {
    QByteArray plain = Platform::ToAnsi(RenderDocument());
    QByteArray cipher;
    QBuffer plainStream(&plain);
    QBuffer cipherStream(&cipher);
    // Encryption finishes in memory first, so a failure throws before the file on disk is touched.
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
  // ECipherUnavailable is passed on so that callers can tell it from other failures, which give an
  // empty string.
  try {
    return DesEncryptToHex(AValue, GetFieldKey());
  } catch (const ECipherUnavailable &) {
    throw;
  } catch (...) {
    return QString();
  }
}

QString TSecurityOptionBase::DecryptField(const QString &AText) const {
  // An empty result can stand for a failure, so it does not prove that the stored value was empty.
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
  // Names the same constant as GetPassPhrase; change both together, or the preparation no longer
  // matches the phrase Open uses.
  TDesUtil::PrepareDecryption(AFileName, QString::fromLatin1(BrioConfig::ProfilePassPhrase));
}

QString TSecurityOptionBase::GetFieldKey() const { return QString::fromLatin1(BrioConfig::ProfileValueKey); }
