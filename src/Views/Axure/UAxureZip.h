// The capture's zip archive, built in memory.
//
// Each entry is deflated as soon as it is added, and its compressed bytes are
// handed to libzip, which lays out the archive when it is finished. An
// entry's bytes are released as soon as libzip has copied them into the
// archive, so the peak memory stays near the archive's own size instead of
// inputs plus archive.
#pragma once

#include <QByteArray>
#include <QString>

struct zip;
struct zip_source;

class TAxureZip {
public:
  TAxureZip();
  ~TAxureZip();
  TAxureZip(const TAxureZip &) = delete;
  TAxureZip &operator=(const TAxureZip &) = delete;

  // Adds a Deflate entry; an entry of the same name is replaced. Raises on
  // failure. ANameUtf8 is the entry's name.
  void Add(const QString &AName, const QByteArray &AContent);
  qint64 Count() const;
  // Lays out the archive (its directory is written) and writes it to
  // AFileName through a temporary file that is renamed at the end, so a
  // half-written archive never carries the final name. The archive cannot be
  // changed afterwards. Returns the archive's size in bytes.
  qint64 SaveToFile(const QString &AFileName);

  // Raw Deflate of the bytes (no header), at zlib's default level.
  static QByteArray Deflate(const QByteArray &AContent);

private:
  zip_source *FBuffer = nullptr; // the archive's bytes
  zip *FArchive = nullptr;
};
