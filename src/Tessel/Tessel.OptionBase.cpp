/*
 * Loads a settings document into FData and writes it back, falling back to defaults when loading
 * fails. Open decodes and parses the file; a missing one leads straight to ResetToDefault, an
 * unreadable one passes through SetAsideUnreadable first. ResetToDefault ends in the virtual Save,
 * so a derived class decides how the defaults are stored. Open clears FLeaveFile, a failed
 * set-aside sets it, and Save then writes nothing.
 */
#include "Tessel.OptionBase.h"

#include "Platform.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.SystemUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

TAppOptionBase::TAppOptionBase() = default;

TAppOptionBase::~TAppOptionBase() = default;

void TAppOptionBase::ResetToDefault() {
  // Comes first so that a default text that does not parse leaves an empty object, not the
  // previous settings.
  FData = TJson::object();
  try {
    CreateFileDirectory(GetFileName());
    if (auto defaults = ParseObject(GetDefaultJSON()))
      FData = std::move(*defaults);
    Save();
  } catch (...) {
    // Settings fall back to their defaults silently; the document stays an
    // object whatever failed.
  }
}

void TAppOptionBase::Open() {
  const QString fileName = GetFileName();
  FLeaveFile = false;
  if (!QFileInfo::exists(fileName)) {
    ResetToDefault();
    return;
  }
  QString reason;
  std::optional<TJson> parsed;
  {
    // The inner block closes the file before SetAsideUnreadable tries to move it; Windows can
    // refuse to move an open file.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
      reason = QStringLiteral("Cannot open the file: ") + file.errorString();
    } else {
      const QByteArray bytes = file.readAll();
      // readAll may return part of the data on an error, so this is checked before parsing;
      // otherwise a read error would be reported as bad JSON.
      if (file.error() != QFileDevice::NoError)
        reason = QStringLiteral("Cannot read the file: ") + file.errorString();
      else if (!(parsed = ParseObject(DecodeDocumentText(bytes))))
        reason = QStringLiteral("The file does not hold a JSON object.");
    }
  }
  if (!parsed) {
    // Must come before ResetToDefault, whose Save would replace the unreadable file.
    SetAsideUnreadable(QStringLiteral("TAppOptionBase.Open"), reason);
    ResetToDefault();
    return;
  }
  FData = std::move(*parsed);
}

void TAppOptionBase::SetAsideUnreadable(const QString &AWhere, const QString &AReason) {
  const QString fileName = GetFileName();
  QString outcome;
  try {
    const QString kept = SetAsideUnreadableFile(fileName);
    outcome = QStringLiteral(" Kept as ") + QFileInfo(kept).fileName() + QStringLiteral("; the defaults are used.");
  } catch (const std::exception &E) {
    FLeaveFile = true;
    outcome = QStringLiteral(" It cannot be kept aside (") + ExceptionMessage(E) +
              QStringLiteral("), so it is left as it is and not written over.");
  }
  RootLogger()->Error(AWhere + QLatin1Char(' ') + fileName + QStringLiteral("  ") + AReason + outcome);
}

void TAppOptionBase::Save() {
  if (FLeaveFile)
    return;
  const QString fileName = GetFileName();
  try {
    WriteFileAtomically(fileName, Platform::ToAnsi(RenderDocument()), false);
  } catch (const std::exception &E) {
    RootLogger()->Error(QStringLiteral("TAppOptionBase.Save ") + fileName + QStringLiteral("  ") + ExceptionMessage(E));
  }
}

void TAppOptionBase::Clear() {
  while (!FData.empty())
    FData.erase(FData.begin().key());
}

QString TAppOptionBase::RenderDocument() const {
  // Indents by two blanks and keeps non-ASCII characters unescaped. The replace handler
  // substitutes invalid UTF-8, where the default handler would throw.
  return QString::fromStdString(FData.dump(2, ' ', false, TJson::error_handler_t::replace));
}

QString TAppOptionBase::DecodeDocumentText(const QByteArray &ABytes) {
  if (const auto encoding = QStringConverter::encodingForData(ABytes)) {
    // The decoder skips the mark itself.
    QStringDecoder decoder(*encoding);
    return decoder.decode(ABytes);
  }
  return Platform::FromAnsi(ABytes);
}

std::optional<TAppOptionBase::TJson> TAppOptionBase::ParseObject(const QString &AText) {
  try {
    TJson parsed = TJson::parse(AText.toStdString());
    // The text [1] is valid JSON but no object, so it gives nothing, just like text that fails to
    // parse.
    if (parsed.is_object())
      return parsed;
  } catch (const TJson::exception &) {
  }
  return std::nullopt;
}

void TAppOptionBase::WriteFileAtomically(const QString &AFileName, const QByteArray &ABytes, bool AOwnerOnly) {
  // The old file stays untouched until commit. A throw before that destroys the QSaveFile, which
  // discards the temporary file.
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly))
    throw ETesselError(file.errorString());
  // The temporary file gets the permissions before it holds any byte, so
  // the content is never readable by others, not even for a moment.
  if (AOwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw ETesselError(QStringLiteral("Cannot restrict the file to its owner."));
  if (file.write(ABytes) != ABytes.size()) {
    const QString message = file.errorString();
    file.cancelWriting();
    throw ETesselError(message);
  }
  if (!file.commit())
    throw ETesselError(file.errorString());
}
