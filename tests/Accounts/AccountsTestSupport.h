// Helpers of the account tests: reading and forging profile files with the
// program's own secrets.
#pragma once

#include "BrioConfig.h"
#include "Tessel.EncryptUtils.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>

#include <nlohmann/json.hpp>

namespace AccountsTest {
using TJson = nlohmann::ordered_json;

inline QString Field(const QString &AValue) {
  return DesEncryptToHex(AValue, QString::fromLatin1(BrioConfig::ProfileValueKey));
}
inline QString Unfield(const std::string &AHex) {
  return DesDecryptFromHex(QString::fromStdString(AHex), QString::fromLatin1(BrioConfig::ProfileValueKey));
}

// The document text inside a profile file; empty when it cannot be read.
inline QByteArray DecryptFile(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QByteArray plain;
  QBuffer out(&plain);
  out.open(QIODevice::ReadWrite);
  if (!TDesUtil::DecryptStream(out, file, QString::fromLatin1(BrioConfig::ProfilePassPhrase)))
    return {};
  return plain;
}

inline TJson ReadDocument(const QString &AFileName) {
  return TJson::parse(DecryptFile(AFileName).toStdString(), nullptr, false);
}

inline void WriteDocument(const QString &AFileName, const QByteArray &APlain) {
  QByteArray plain = APlain, cipher;
  QBuffer in(&plain), out(&cipher);
  in.open(QIODevice::ReadOnly);
  out.open(QIODevice::ReadWrite);
  TDesUtil::EntryptStream(in, out, QString::fromLatin1(BrioConfig::ProfilePassPhrase));
  TestSupport::WriteAll(AFileName, cipher);
}

inline void WriteDocument(const QString &AFileName, const TJson &ADocument) {
  WriteDocument(AFileName, QByteArray::fromStdString(ADocument.dump(2)));
}

// One stored account as the program writes it.
inline TJson StoredUser(const QString &AEmail, const QString &APassword, const QString &AToken) {
  return TJson{{"email", Field(AEmail).toStdString()},
               {"password", Field(APassword).toStdString()},
               {"token", Field(AToken).toStdString()}};
}
} // namespace AccountsTest
