#include "Tessel.FileReader.h"

#include "Tessel.Exceptions.h"

#include <QFile>
#include <QSaveFile>

QString TrimControls(const QString &AText) {
  qsizetype start = 0;
  qsizetype end = AText.size();
  while (start < end && AText.at(start).unicode() < 33)
    ++start;
  while (end > start && AText.at(end - 1).unicode() < 33)
    --end;
  return (start == 0 && end == AText.size()) ? AText : AText.mid(start, end - start);
}

QString DecodeTextWithBom(const QByteArray &ABytes, QStringConverter::Encoding ADefault) {
  QStringConverter::Encoding encoding = ADefault;
  qsizetype skip = 0;
  if (ABytes.startsWith("\xEF\xBB\xBF")) {
    encoding = QStringConverter::Utf8;
    skip = 3;
  } else if (ABytes.startsWith("\xFF\xFE")) {
    encoding = QStringConverter::Utf16LE;
    skip = 2;
  } else if (ABytes.startsWith("\xFE\xFF")) {
    encoding = QStringConverter::Utf16BE;
    skip = 2;
  }
  // The decoder must not look for a mark of its own: the mark was handled
  // above and a second one belongs to the text.
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  return decoder.decode(QByteArrayView(ABytes).sliced(skip));
}

QString TProperties::GetProperty(const QString &AName, const QString &ADefaultValue) const {
  const auto it = FHashMap.constFind(AName);
  return it == FHashMap.constEnd() ? ADefaultValue : it.value()->Value;
}

void TProperties::SetProperty(const QString &AName, const QString &AValue) {
  if (TPropertyItem *item = FHashMap.value(AName, nullptr)) {
    item->Value = AValue;
    return;
  }
  auto item = std::make_unique<TPropertyItem>(TPropertyItem{AName, AValue});
  FHashMap.insert(AName, item.get());
  FList.push_back(std::move(item));
}

void TProperties::Clear() {
  FHashMap.clear();
  FList.clear();
}

void TProperties::LoadFromText(const QString &AText) {
  const auto isBreak = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
  const qsizetype size = AText.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i <= size; ++i) {
    if (i < size && !isBreak(AText.at(i)))
      continue;
    const QString line = AText.mid(start, i - start);
    // CR LF is one line end; a lone CR or LF is one too.
    if (i + 1 < size && AText.at(i) == QLatin1Char('\r') && AText.at(i + 1) == QLatin1Char('\n'))
      ++i;
    start = i + 1;

    // A comment needs its ";" in the very first column.
    if (TrimControls(line).isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? QString() : TrimControls(line.left(eq));
    if (!name.isEmpty())
      SetProperty(name, TrimControls(line.mid(eq + 1)));
  }
}

void TProperties::LoadFromStream(QIODevice &AStream) {
  if (!AStream.isReadable())
    RaiseSystemError(QStringLiteral("Stream read error"));
  LoadFromText(DecodeTextWithBom(AStream.readAll(), FDefaultEncoding));
}

void TProperties::LoadFromFile(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    RaiseSystemError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    RaiseSystemError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  LoadFromText(DecodeTextWithBom(bytes, FDefaultEncoding));
}

QByteArray TProperties::SaveToBytes() const {
  QString text;
  for (const auto &item : FList) {
    // A name that begins with ";" would read back as a comment, and one that
    // begins with U+FEFF at the start of the file as a byte-order mark: the
    // item or part of its name would be lost. A leading blank keeps them
    // (reading trims the blank).
    if (item->Name.startsWith(QLatin1Char(';')) || item->Name.startsWith(QChar(0xFEFF)))
      text += QLatin1Char(' ');
    text += item->Name + QLatin1Char('=') + item->Value + QStringLiteral("\r\n");
  }
  QStringEncoder encoder(FDefaultEncoding, QStringConverter::Flag::Stateless);
  return encoder.encode(text);
}

void TProperties::SaveToStream(QIODevice &AStream) const {
  if (!AStream.isSequential() && !AStream.seek(0))
    RaiseSystemError(AStream.errorString());
  const QByteArray bytes = SaveToBytes();
  if (AStream.write(bytes) != bytes.size())
    RaiseSystemError(AStream.errorString());
}

void TProperties::SaveToFile(const QString &AFileName) const {
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly))
    RaiseSystemError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
  SaveToStream(file);
  if (!file.commit())
    RaiseSystemError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
}
