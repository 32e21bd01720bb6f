// Property files: lines of "name=value", read with any of the common
// byte-order marks and written back with CR LF line ends and no mark.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringConverter>

#include <memory>
#include <vector>

class QIODevice;

// Removes every character with a code below 33 at both ends of the text.
QString TrimControls(const QString &AText);

// Decodes bytes: a byte-order mark for UTF-8, UTF-16 LE or UTF-16 BE selects
// the encoding and is dropped; otherwise ADefault applies.
QString DecodeTextWithBom(const QByteArray &ABytes, QStringConverter::Encoding ADefault);

class TProperties {
public:
  struct TPropertyItem {
    QString Name;
    QString Value;
  };

  TProperties() = default;
  TProperties(const TProperties &) = delete;
  TProperties &operator=(const TProperties &) = delete;

  QString GetProperty(const QString &AName, const QString &ADefaultValue = QString()) const;
  // Replaces the value of an existing item in place, or appends a new item.
  void SetProperty(const QString &AName, const QString &AValue);
  void Clear();

  // Adds the lines read from the device's current position to its end.
  // On any failure the set is left as it was before the call.
  void LoadFromStream(QIODevice &AStream);
  // Raises ETesselError when the file cannot be opened or read.
  void LoadFromFile(const QString &AFileName);
  // Writes every item from position 0 of the device.
  void SaveToStream(QIODevice &AStream) const;
  // Replaces the file as a whole (a crash never leaves half a file).
  void SaveToFile(const QString &AFileName) const;

  // Parses property text that is already decoded (used by LoadFromStream).
  void LoadFromText(const QString &AText);
  // The bytes SaveToStream writes.
  QByteArray SaveToBytes() const;

  QStringConverter::Encoding DefaultEncoding() const { return FDefaultEncoding; }
  void SetDefaultEncoding(QStringConverter::Encoding AEncoding) { FDefaultEncoding = AEncoding; }

  int Count() const { return int(FList.size()); }
  const TPropertyItem &Item(int AIndex) const { return *FList.at(std::size_t(AIndex)); }

private:
  std::vector<std::unique_ptr<TPropertyItem>> FList;
  QHash<QString, TPropertyItem *> FHashMap;
  QStringConverter::Encoding FDefaultEncoding = QStringConverter::Utf8;
};
