// The capture's zip archive, written to disk while the capture runs.
//
// Entries are packed on threads of the archive's own (one per core), so the
// caller can fetch the next file meanwhile, and written to a temporary file
// beside the archive in the order they were added. Only the entries still
// being packed are held in memory, so the memory used does not grow with
// the prototype. Finish writes the directory and renames the temporary file
// into place; an archive that is never finished leaves no file behind.
//
// Data that does not shrink is stored rather than deflated: files of the
// already-compressed kinds (PNG, JPEG, GIF, fonts, media, archives) and any
// file whose first bytes barely compress. Every zip reader handles stored
// entries, and the content of an entry is the same either way.
#pragma once

#include "Tessel.Exceptions.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The archive itself failed (it cannot be written): nothing more can be added.
class EArchiveError : public ETesselError {
public:
  using ETesselError::ETesselError;
};

class TAxureZip {
public:
  enum class TMethod { Stored = 0, Deflated = 8 };

  // AFileName: where Finish puts the archive. AThreads: packing threads,
  // 0 for one per core. AMaxPending: how many added bytes may wait to be
  // packed and written before Add waits, 0 for the default. Raises when the
  // temporary file cannot be created.
  explicit TAxureZip(const QString &AFileName, int AThreads = 0, qint64 AMaxPending = 0);
  // An unfinished archive is dropped: its temporary file is removed.
  ~TAxureZip();
  TAxureZip(const TAxureZip &) = delete;
  TAxureZip &operator=(const TAxureZip &) = delete;

  // Adds an entry; an entry of the same name added earlier is replaced in
  // the finished archive (its place in the directory stays the earlier
  // one's). Waits while much is still being packed. Once packing or
  // writing has failed, raises EArchiveError with the reason.
  void Add(const QString &AName, QByteArray AContent);
  // Writes the directory and puts the archive in place, replacing any file
  // of that name. Returns the archive's size in bytes. The archive cannot be
  // changed afterwards. Raises EArchiveError on failure.
  qint64 Finish();

  // How the entry would be packed: stored for the compressed kinds named by
  // the extension and for data whose first bytes do not shrink.
  static TMethod MethodFor(const QString &AName, const QByteArray &AContent);
  // Raw Deflate of the bytes (no header).
  static QByteArray Deflate(const QByteArray &AContent);

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
