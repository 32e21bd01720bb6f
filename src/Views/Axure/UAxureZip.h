// The capture's zip archive, built in memory.
//
// Each entry is deflated soon after it is added, on a thread of the archive's
// own so the caller can fetch the next file meanwhile, and its compressed
// bytes are handed to libzip, which lays out the archive when it is finished.
// An entry's bytes are released as soon as libzip has copied them into the
// archive, so the peak memory stays near the archive's own size instead of
// inputs plus archive. Entries reach libzip in the order they were added.
#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

struct zip;
struct zip_source;

class TAxureZip {
public:
  // ABackground false: every entry is deflated within Add.
  explicit TAxureZip(bool ABackground = true);
  // Drops what is still queued and waits for the compression thread.
  ~TAxureZip();
  TAxureZip(const TAxureZip &) = delete;
  TAxureZip &operator=(const TAxureZip &) = delete;

  // Adds a Deflate entry; an entry of the same name is replaced. Waits while
  // much is still queued. A failure to add an entry raises here or, when it
  // happens on the compression thread, from SaveToFile.
  void Add(const QString &AName, const QByteArray &AContent);
  // Lays out the archive (its directory is written) and writes it to
  // AFileName through a temporary file that is renamed at the end, so a
  // half-written archive never carries the final name. The archive cannot be
  // changed afterwards. Returns the archive's size in bytes.
  qint64 SaveToFile(const QString &AFileName);

  // Raw Deflate of the bytes (no header), at zlib's default level.
  static QByteArray Deflate(const QByteArray &AContent);

private:
  void AddNow(const QString &AName, const QByteArray &AContent);
  void CompressLoop();
  // zip_close: the archive's bytes are laid out in FBuffer.
  void CloseArchive();
  // Waits for the queue to empty and the compression thread to close the
  // archive and end.
  void Drain();

  zip_source *FBuffer = nullptr; // the archive's bytes
  zip *FArchive = nullptr;

  std::mutex FLock;
  std::condition_variable FCond;
  std::deque<std::pair<QString, QByteArray>> FQueue; // guarded by FLock
  qint64 FQueuedBytes = 0;                           // guarded by FLock
  bool FStop = false;                                // guarded by FLock
  bool FCloseOnStop = false;                         // guarded by FLock
  QString FError;                                    // the first failure of the thread; guarded by FLock
  std::thread FThread;
};
