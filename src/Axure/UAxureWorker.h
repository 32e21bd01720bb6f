// One upload of the prototype Axure is previewing, on a background thread of
// its own: fingerprint the preview (the client hash), ask the service whether
// the project's last upload has the same fingerprint, and only if not, fetch
// every file of the preview, pack them into one zip archive in memory, write
// it to the temporary folder and upload it into the current project.
//
// The four events reach the interface thread in the order they are
// dispatched, and the worker thread waits while a handler runs. A run that
// has started ends with exactly one end or error event. The owner frees the
// worker in its end or error handler (or at any other time on the interface
// thread: a run in progress then stops quietly and reports nothing more).
#pragma once

#include "UAxurePageChanges.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

using TWorkerStartEvent = std::function<void()>;
using TWorkerProgressEvent = std::function<void(const QString &AStage, int APercent)>;
using TWorkerEndEvent = std::function<void(const QString &AKey)>;
using TWorkerEvent = std::function<void(const QString &AMessage)>;

// Stage keys of the progress event and end keys of the end event.
namespace AxureWorkerKeys {
inline QString StageChecking() { return QStringLiteral("stage_checking"); }
inline QString StageResource() { return QStringLiteral("stage_resource"); }
inline QString StageUpload() { return QStringLiteral("stage_upload"); }
// The upload's line dropped (or the service answered 5xx): the same archive
// goes again after a wait; the percent is the try about to come (1 to
// RetryCount).
inline QString StageRetry() { return QStringLiteral("stage_retry"); }
inline QString NoneUpdate() { return QStringLiteral("key_none_update"); }
inline QString UploadSuccess() { return QStringLiteral("key_upload_success"); }
} // namespace AxureWorkerKeys

class TAxureResolver;

class TAxureWorker {
public:
  TAxureWorker();
  // Frees the page list and the resolver. A run still in progress is told to
  // stop; it reports nothing more and touches nothing of this object.
  ~TAxureWorker();
  TAxureWorker(const TAxureWorker &) = delete;
  TAxureWorker &operator=(const TAxureWorker &) = delete;

  // Interface thread: takes the preview root (e.g. "http://127.0.0.1:32767",
  // no trailing slash) and the current project of the service model, starts
  // the run on a new thread and returns at once. Once per worker.
  void StartWorker(const QString &AURL);
  // Interface thread: the same run for an export folder or a zip of one
  // (UAxureSource): the run's thread first makes it ready (unpacks a zip)
  // and serves it on 127.0.0.1, then captures it as it captures a preview.
  // A source that holds no export ends the run with the error event.
  void StartWorkerFromSource(const QString &APath);
  // Where the archive is written (default: ArchiveFileName() in the
  // temporary folder). Before the run starts.
  void SetArchivePath(const QString &APath);
  QString ArchivePath() const;
  // Stops a run in progress as freeing the worker would, but the run still
  // ends with its error event, once everything it made ready is gone.
  void Cancel();

  void SetOnStartEvent(TWorkerStartEvent AEvent);
  void SetOnProgressEvent(TWorkerProgressEvent AEvent);
  void SetOnEndEvent(TWorkerEndEvent AEvent);
  void SetOnErrorEvent(TWorkerEvent AEvent);

  // The page and page-data addresses of the last fingerprint, in fetch order,
  // and its client hash. Read them when no run is in progress, or from an
  // event handler.
  QStringList PageList() const;
  QString ProjectMD5() const;
  // After the end event: the pages changed since this computer last
  // uploaded the project (compared at an upload and at "not modified").
  TPageChanges PageChanges() const;
  // The size in bytes of the archive being uploaded, known from the upload
  // stage's first progress event on; 0 before.
  qint64 UploadSize() const;
  // How many entries the last capture packed; 0 before.
  int ArchiveEntries() const;

  // The two stages on the calling thread, without the service (for tests and
  // benchmarks). The preview root is the one of StartWorker, or this one.
  void SetRootAddress(const QString &AURL);
  // Fetches the pages, page-data files and document index and returns the
  // client hash (also kept as ProjectMD5). Raises when a fetch fails.
  QString CalcProjectMD5();
  // The connections that fetch ahead of the fingerprint's own (3 by
  // default, for speed); 0 fetches everything on its own connection, the
  // least processor time for a fingerprint that need not be quick.
  void SetFingerprintLanes(int ALanes);
  // Captures the preview into the archive and returns the archive's path.
  QString CaptureAndPack();
  // Uploads an archive into the project AAppID as the run's last stage does,
  // with the client hash of the last fingerprint; the outcome arrives as the
  // end or error event.
  void UploadArchive(const QString &AAppID, const QString &AFileName);

  // The archive's file name in the temporary folder.
  static QString ArchiveFileName();
  // How often a dropped upload is sent again, and the waits before each try
  // (2, 5 and 15 seconds; tests shorten them, an empty list restores them).
  static constexpr int RetryCount = 3;
  static void SetRetryWaitsForTesting(const std::vector<int> &AMilliseconds);
  // Waits (at most the time given) until every run's thread has ended, its
  // last event delivered and what it held freed; true when none is left.
  // Called before the process ends.
  static bool WaitForRuns(int AMilliseconds);
  // The quoted texts of the document index that name pages, in order.
  static QStringList PageNames(const QString &ADocumentText);
  // A page-data text without its first time stamp ("new Date(...)").
  static QString RemoveTimeStamp(const QString &AText);
  // The archive entry name of an address under the preview root: relative,
  // "/"-separated, with no "." or ".." segment. Empty when nothing is left.
  static QString EntryName(const QString &ARoot, const QString &AURL);

  struct TCore;

private:
  static void StartRun(std::shared_ptr<TCore> ACore);
  std::shared_ptr<TCore> FCore;
};
