#include "UAxureWorker.h"

#include "Tessel.HandOver.h"

#include "Platform.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.SystemUtils.h"
#include "Tessel.Tasks.h"
#include "UAxure.h"
#include "UAxureFetchAhead.h"
#include "UAxurePageChanges.h"
#include "UAxureReferences.h"
#include "UAxureResolver.h"
#include "UAxureSource.h"
#include "UAxureZip.h"

#include "Model.Brio.h"
#include "ULanguageManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

bool IsQuote(QChar AChar) { return AChar == QLatin1Char('"') || AChar == QLatin1Char('\''); }

// Leading and trailing blanks and control characters removed.
QString TrimControl(const QString &AText) {
  qsizetype begin = 0;
  qsizetype end = AText.size();
  while (begin < end && AText[begin].unicode() <= 0x20)
    ++begin;
  while (end > begin && AText[end - 1].unicode() <= 0x20)
    --end;
  return AText.mid(begin, end - begin);
}

// The part of an address from the last "." of its file name, e.g. ".png".
QString FileExtension(const QString &AURL) {
  const QString name = AURL.mid(AURL.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

bool IsImageExtension(const QString &AExtension) {
  static const QStringList images{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                  QStringLiteral(".gif"), QStringLiteral(".svg"),  QStringLiteral(".bmp")};
  return images.contains(AExtension.toLower());
}

QString MessageOf(const std::exception &E) { return ExceptionMessage(E); }

// Connections that fetch ahead of the run's own: the preview server answers
// each quickly, and most of a fetch's time is waiting for it. The
// fingerprint's files are small, so a fetch is mostly the round trip and the
// threads' hand-overs: a third lane keeps the server busy through them.
constexpr int FingerprintLanes = 3;
constexpr int CaptureLanes = 2;

// The waits before the tries of a dropped upload: a short break first, then
// longer ones for a line that needs a while to come back.
std::vector<int> &RetryWaits() {
  static std::vector<int> waits{2000, 5000, 15000};
  return waits;
}

} // namespace

// Everything a run touches lives here, shared between the worker and its
// thread, so that freeing the worker while the thread runs is safe.
struct TAxureWorker::TCore : std::enable_shared_from_this<TAxureWorker::TCore> {
  TCore() : FAxure(std::make_unique<TAxureResolver>()) { FStarted.start(); }

  // The run: the source made ready, then the stages. The served source is
  // gone (its server stopped, an unpacked zip removed) before the run's
  // last event is dispatched.
  void DoAxureThreadWorker();
  // One line in the log for the whole run, written before the run's last
  // event (whose handler may free the worker): what was uploaded where, how
  // big, how long, and how it ended ("uploaded", "not modified",
  // "cancelled", or "failed (reason)" in the log's words).
  void LogRun(const QString &AOutcome) const;
  // The pages changed since this computer's last upload of the project,
  // found before the run's last event; an upload keeps this run's digests.
  void NotePageChanges(bool AUploaded);
  // Ends a run that raised: its log line, the error in the log, and the
  // person told (ATell), unless the worker is gone.
  void EndWithError(const std::exception &AError, const std::function<void()> &ATell);
  void RunStages();
  // Fingerprint and change check; returns whether the prototype must be
  // uploaded, or nothing when the run already ended with an event.
  std::optional<bool> CheckProjectChange();
  QString CalcProjectMD5();
  QString CaptureAndPack();
  void DoUploadFileToBrio(const QString &AFileName);
  // Waits before the next try of the upload; raises at once when the run is
  // cancelled meanwhile.
  void WaitBeforeRetry(int ATry);

  QString Fetch(const QString &AURL);
  void CheckAbort() const;

  void DispatchStartEvent();
  void DispatchProgressEvent(const QString &AStage, int APercent);
  void DispatchEndEvent(const QString &AKey);
  void DispatchErrorEvent(const QString &AMessage);
  // The error event with a text of the language in effect (read on the
  // interface thread, where the language lives).
  void DispatchErrorText(TOrcaMessageID AID);
  // Runs the step on the interface thread and waits for it, unless the
  // worker goes away first.
  void RunOnInterfaceThread(const std::function<void()> &AStep);
  // The run's last event: the source released first.
  void DispatchFinal(const std::function<void()> &AStep);

  bool IsQuit() {
    std::lock_guard guard(FLock);
    return FQuit;
  }

  std::mutex FLock;
  std::condition_variable FCond;
  bool FQuit = false; // the worker is gone: report nothing more; guarded by FLock
  std::atomic<bool> FAbort{false};

  // Events: set and called on the interface thread.
  TWorkerStartEvent FOnStartEvent;
  TWorkerProgressEvent FOnProgressEvent;
  TWorkerEndEvent FOnEndEvent;
  TWorkerEvent FOnErrorEvent;

  // Written by the run's thread; guarded by FLock.
  QStringList FPageList;
  QString FProjectMD5;

  std::unique_ptr<TAxureResolver> FAxure;
  // The run's connections to the preview server, kept from one fetch to the
  // next. Used only by the thread that runs the stages.
  TFetchSession FFetch;
  QString FAppID;
  QElapsedTimer FStarted;
  TPageDigests FPageDigests; // the run's thread only
  TPageChanges FPageChanges; // guarded by FLock
  // An export folder or zip to serve first; the served source lives while
  // the run does.
  QString FSourcePath;
  std::unique_ptr<TAxureSource> FSource;
  QString FArchivePath;
  int FResourcePercent = 0; // the highest value reported in the resource stage
  int FFingerprintLanes = FingerprintLanes;
  std::atomic<qint64> FUploadSize{0};
  std::atomic<int> FArchiveEntries{0};
};

// ---------------------------------------------------------------------------
// Events

void TAxureWorker::TCore::RunOnInterfaceThread(const std::function<void()> &AStep) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || IsInterfaceThread()) {
    if (!IsQuit())
      AStep();
    return;
  }
  auto done = std::make_shared<bool>(false);
  std::shared_ptr<TCore> self = shared_from_this();
  std::unique_lock lock(FLock);
  if (FQuit)
    return;
  PostToThreadOf(app, [self, done, AStep] {
    if (!self->IsQuit()) {
      try {
        AStep();
      } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAxureWorker ") + MessageOf(e));
      } catch (...) {
        TLogger::GetInstance()->Error(QStringLiteral("TAxureWorker ") + GeneralErrorMessage());
      }
    }
    std::lock_guard guard(self->FLock);
    *done = true;
    self->FCond.notify_all();
  });
  FCond.wait(lock, [&] { return *done || FQuit; });
}

// Each handler is copied before it runs: it may free the worker, and with it
// the stored handler.
void TAxureWorker::TCore::DispatchStartEvent() {
  RunOnInterfaceThread([this] {
    if (TWorkerStartEvent event = FOnStartEvent)
      event();
  });
}

void TAxureWorker::TCore::DispatchProgressEvent(const QString &AStage, int APercent) {
  // Nobody listens when only the fingerprint is asked for (the watch of the
  // upload on every preview): no need to wait for the interface thread.
  if (!FOnProgressEvent)
    return;
  RunOnInterfaceThread([this, AStage, APercent] {
    if (TWorkerProgressEvent event = FOnProgressEvent)
      event(AStage, APercent);
  });
}

void TAxureWorker::TCore::DispatchFinal(const std::function<void()> &AStep) {
  FSource.reset();
  RunOnInterfaceThread(AStep);
}

void TAxureWorker::TCore::DispatchEndEvent(const QString &AKey) {
  DispatchFinal([this, AKey] {
    if (TWorkerEndEvent event = FOnEndEvent)
      event(AKey);
  });
}

void TAxureWorker::TCore::DispatchErrorEvent(const QString &AMessage) {
  DispatchFinal([this, AMessage] {
    if (TWorkerEvent event = FOnErrorEvent)
      event(AMessage);
  });
}

void TAxureWorker::TCore::DispatchErrorText(TOrcaMessageID AID) {
  DispatchFinal([this, AID] {
    if (TWorkerEvent event = FOnErrorEvent)
      event(CurrentMessages[AID]);
  });
}

// ---------------------------------------------------------------------------
// The run

void TAxureWorker::TCore::CheckAbort() const {
  if (FAbort)
    RaiseSystemError(QStringLiteral("The upload was cancelled."));
}

QString TAxureWorker::TCore::Fetch(const QString &AURL) {
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  FFetch.Fetch(AURL, &body, &FAbort);
  return QString::fromUtf8(body.data());
}

void TAxureWorker::TCore::LogRun(const QString &AOutcome) const {
  const double seconds = static_cast<double>(FStarted.elapsed()) / 1000.0;
  TLogger::GetInstance()->Info(QStringLiteral("Upload run: project ") + FAppID + QStringLiteral(", from ") +
                               FAxure->RootAddress() + QStringLiteral(", ") + QString::number(FArchiveEntries) +
                               QStringLiteral(" files, ") + QString::number(FUploadSize.load()) +
                               QStringLiteral(" bytes, ") + QString::number(seconds, 'f', 1) + QStringLiteral(" s: ") +
                               AOutcome + QLatin1Char('.'));
}

void TAxureWorker::TCore::EndWithError(const std::exception &AError, const std::function<void()> &ATell) {
  // A cancelled run (freed, or told to stop) says so in its line; one freed
  // reports nothing more.
  LogRun(IsQuit() || FAbort ? QStringLiteral("cancelled")
                           : QString(QStringLiteral("failed (") + MessageOf(AError) + QLatin1Char(')')));
  if (IsQuit())
    return;
  TLogger::GetInstance()->Error(QStringLiteral("DoAxureThreadWorker ") + MessageOf(AError));
  ATell();
}

void TAxureWorker::TCore::NotePageChanges(bool AUploaded) {
  TPageChanges changes = PageChanges::Compare(FAppID, FPageDigests);
  QString fingerprint;
  {
    std::lock_guard guard(FLock);
    fingerprint = FProjectMD5;
  }
  if (AUploaded && !PageChanges::Remember(FAppID, FPageDigests, fingerprint))
    TLogger::GetInstance()->Error(QStringLiteral("Cannot keep the pages of the upload in ") +
                                  PageChanges::FileName(FAppID));
  std::lock_guard guard(FLock);
  FPageChanges = std::move(changes);
}

void TAxureWorker::TCore::DoAxureThreadWorker() {
  FStarted.start();
  DispatchStartEvent();
  if (!FSourcePath.isEmpty()) {
    // Unpacking a zip is the run's first step, shown as the check.
    try {
      DispatchProgressEvent(AxureWorkerKeys::StageChecking(), 0);
      FSource = std::make_unique<TAxureSource>(FSourcePath, AxureSource::TZipLimits{}, &FAbort);
      FAxure->SetRootAddress(FSource->RootAddress());
    } catch (const EAxureSourceError &e) {
      EndWithError(e, [this, e] {
        DispatchFinal([this, e] {
          if (TWorkerEvent event = FOnErrorEvent)
            event(e.Text());
        });
      });
      return;
    } catch (const std::exception &e) {
      EndWithError(e, [this] { DispatchErrorText(TOrcaMessageID::msgUploadFailed); });
      return;
    }
  }
  RunStages();
}

void TAxureWorker::TCore::RunStages() {
  // A failure of the checking stage (say the preview closed in the middle)
  // ends the run with the error event too, so the caller never waits forever.
  std::optional<bool> shouldUpdate;
  try {
    DispatchProgressEvent(AxureWorkerKeys::StageChecking(), 100);
    shouldUpdate = CheckProjectChange();
  } catch (const std::exception &e) {
    // The person sees a sentence of ours; the HTTP library's own words
    // ("Failed to connect to ... Couldn't connect to server") go to the log.
    EndWithError(e, [this] { DispatchErrorText(TOrcaMessageID::msgAxureServerError); });
    return;
  }
  if (!shouldUpdate)
    return; // the check's failure was reported
  if (!*shouldUpdate) {
    LogRun(QStringLiteral("not modified"));
    NotePageChanges(false);
    DispatchEndEvent(AxureWorkerKeys::NoneUpdate());
    return;
  }
  DispatchProgressEvent(AxureWorkerKeys::StageResource(), 0);
  try {
    const QString fileName = CaptureAndPack();
    DoUploadFileToBrio(fileName);
  } catch (const ESocketError &e) {
    // The preview went away or fell silent while it was being copied.
    EndWithError(e, [this] { DispatchErrorText(TOrcaMessageID::msgAxureServerError); });
  } catch (const std::exception &e) {
    EndWithError(e, [this] { DispatchErrorText(TOrcaMessageID::msgUploadFailed); });
  }
}

QStringList TAxureWorker::PageNames(const QString &ADocumentText) {
  // The resolver's quoted-text walk: 1-based positions, the first step sees
  // no character, the last two characters are never looked at, and a text is
  // taken one step after its closing quote.
  QStringList names;
  const qsizetype length = ADocumentText.size();
  bool inQuote = false;
  bool closed = false;
  QString candidate;
  for (qsizetype j = 0; j < length - 1; ++j) {
    const QChar c = j >= 1 ? ADocumentText[j - 1] : QChar();
    if (closed) {
      if (candidate.contains(QStringLiteral(".html")))
        names << candidate;
      inQuote = false;
      closed = false;
      candidate.clear();
      continue;
    }
    if (inQuote) {
      if (IsQuote(c))
        closed = true;
      else
        candidate += c;
    } else if (IsQuote(c)) {
      inQuote = true;
    }
  }
  return names;
}

QString TAxureWorker::RemoveTimeStamp(const QString &AText) {
  // Only the first "new Date(" counts. Positions are 1-based: the first ")"
  // from S - 1 up to length - 2 ends the cut, else length - 1 does.
  const qsizetype s = AText.indexOf(QStringLiteral("new Date(")) + 1;
  if (s == 0)
    return AText;
  const qsizetype length = AText.size();
  qsizetype r = 0;
  for (qsizetype p = std::max<qsizetype>(1, s - 1); p <= length - 2; ++p) {
    if (AText[p - 1] == QLatin1Char(')')) {
      r = p;
      break;
    }
  }
  if (r == 0)
    r = length - 1;
  QString result = AText;
  if (r >= s)
    result.remove(s - 1, r - s + 1);
  return result;
}

QString TAxureWorker::TCore::CalcProjectMD5() {
  const QString root = FAxure->RootAddress();
  QStringList pages;
  {
    std::lock_guard guard(FLock);
    FPageList.clear();
  }
  Fetch(root + QStringLiteral("/start.html"));
  const QStringList names = PageNames(Fetch(root + QStringLiteral("/data/document.js")));
  // Every page and its data, in order; the data of a page is asked for only
  // once its page has been served, as a browser would.
  TFetchAhead ahead(FFingerprintLanes, TFetchAhead::TKind::Text, &FAbort);
  for (const QString &page : names) {
    QString folder = page;
    folder.remove(QStringLiteral(".html"));
    const QString pageURL = root + QLatin1Char('/') + page;
    const QString dataURL = root + QStringLiteral("/files/") + folder + QStringLiteral("/data.js");
    pages << pageURL << dataURL;
    ahead.Add(pageURL);
    ahead.Add(dataURL, false, pageURL);
  }
  QString accumulator;
  FPageDigests.clear();
  const qsizetype count = names.size();
  int lastPercent = -1;
  for (qsizetype i = 0; i < count; ++i) {
    CheckAbort();
    ahead.Take(pages[2 * i], FFetch); // the page itself is not part of the fingerprint
    const QString digest = MD5Hex(RemoveTimeStamp(QString::fromUtf8(ahead.Take(pages[2 * i + 1], FFetch))));
    accumulator += digest;
    QString name = names[i];
    FPageDigests.append({name.remove(QStringLiteral(".html")), digest});
    // Only a new value is reported: each report waits for the interface
    // thread, and a large prototype would report the same value many times.
    const int percent = static_cast<int>(i * 100 / count);
    if (percent != lastPercent) {
      lastPercent = percent;
      DispatchProgressEvent(AxureWorkerKeys::StageChecking(), percent);
    }
  }
  accumulator += MD5Hex(Fetch(root + QStringLiteral("/data/document.js")));
  const QString hash = MD5Hex(accumulator);
  std::lock_guard guard(FLock);
  FPageList = pages;
  FProjectMD5 = hash;
  return hash;
}

QString TAxureWorker::EntryName(const QString &ARoot, const QString &AURL) {
  QString name = AURL;
  name.remove(ARoot + QLatin1Char('/'));
  // Whatever the preview's references hold, a name stays inside the
  // archive: no leading "/", no "." or ".." segment (a ".." climbs one
  // folder and stops at the top), and "\" counts as a separator as it does
  // for Windows tools.
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QStringList parts = name.split(separators);
  if (parts.size() == 1 && parts[0] != QStringLiteral(".") && parts[0] != QStringLiteral(".."))
    return name;
  QStringList kept;
  for (const QString &part : parts) {
    if (part.isEmpty() || part == QStringLiteral("."))
      continue;
    if (part == QStringLiteral("..")) {
      if (!kept.isEmpty())
        kept.removeLast();
      continue;
    }
    kept << part;
  }
  return kept.join(QLatin1Char('/'));
}

namespace {

// Where a file's relative references start from: its own folder for a page
// or a style sheet; for a script, the folder of the page that loads it
// (Axure's pages, and so its scripts' documents, sit at the preview's root).
QString ReferenceBase(const QString &ARoot, const QString &AURL, const QHash<QString, QString> &AScriptBases) {
  if (TAxureReferences::IsDocument(AURL) || TAxureReferences::IsStyleSheet(AURL))
    return TAxureReferences::Folder(AURL);
  return AScriptBases.value(AURL, ARoot);
}

} // namespace

QString TAxureWorker::TCore::CaptureAndPack() {
  DispatchProgressEvent(AxureWorkerKeys::StageResource(), 0);
  FResourcePercent = 0;
  const QString root = FAxure->RootAddress();
  std::deque<QString> pending{root + QStringLiteral("/start.html"), root + QStringLiteral("/index.html")};
  QSet<QString> pendingSet{pending.begin(), pending.end()};
  // Every address is announced in the order it will be taken, so that the
  // next files arrive while this one is scanned and packed.
  TFetchAhead ahead(CaptureLanes, TFetchAhead::TKind::File, &FAbort);
  for (const QString &address : pending)
    ahead.Add(address);
  QSet<QString> doneSet;
  qsizetype doneCount = 0;
  // The completeness pass: files named in ways the resolver does not
  // follow, fetched after everything it finds, each once, and kept only
  // when the preview has them.
  std::deque<QString> later;
  QSet<QString> laterSet;
  for (const QString &page : TAxureReferences::EntryPages()) {
    later.push_back(root + QLatin1Char('/') + page);
    laterSet.insert(later.back());
    ahead.Add(later.back(), true);
  }
  // The page folder a script's references start from, by the script's
  // address: the first page that led to it.
  QHash<QString, QString> scriptBases;
  const auto noteScript = [&](const QString &AFound, const QString &AFrom) {
    if (!TAxureReferences::IsScannable(AFound) || TAxureReferences::IsDocument(AFound) ||
        TAxureReferences::IsStyleSheet(AFound) || scriptBases.contains(AFound))
      return;
    scriptBases.insert(AFound, TAxureReferences::IsDocument(AFrom) ? TAxureReferences::Folder(AFrom)
                                                                   : scriptBases.value(AFrom, root));
  };
  const auto findMore = [&](const QString &AURL, const QString &AText) {
    if (!TAxureReferences::IsScannable(AURL))
      return;
    const QString base = ReferenceBase(root, AURL, scriptBases);
    for (const QString &reference : TAxureReferences::Find(AText)) {
      const QString url = TAxureReferences::Resolve(root, base, reference);
      if (url.isEmpty())
        continue;
      noteScript(url, AURL);
      if (!doneSet.contains(url) && !laterSet.contains(url)) {
        later.push_back(url);
        laterSet.insert(url);
        ahead.Add(url, true);
      }
    }
  };
  const auto reportProgress = [&](bool AFinal) {
    // The share of known files done; it never moves back, although the
    // number of known files grows as pages are read. Only a new value is
    // reported: each report waits for the interface thread.
    const qsizetype total = static_cast<qsizetype>(pending.size() + later.size()) + doneCount;
    const int percent = AFinal ? 100 : static_cast<int>(doneCount * 100 / total);
    if (percent > FResourcePercent) {
      FResourcePercent = percent;
      DispatchProgressEvent(AxureWorkerKeys::StageResource(), FResourcePercent);
    }
  };
  // Entries are packed and written out while the next files are fetched.
  const QString fileName = FArchivePath;
  TAxureZip archive(fileName);
  QSet<QString> entryNames;
  // Fetches one file into the archive and returns its text when it names
  // other files. Raises ESocketError when the preview stops answering
  // (refused, broken, silent): the capture cannot be complete then.
  const auto capture = [&](const QString &AURL, bool AText) -> QString {
    QByteArray bytes = ahead.Take(AURL, FFetch);
    const QString name = EntryName(root, AURL);
    if (name.isEmpty())
      RaiseSystemError(QStringLiteral("No file name in the address."));
    // The bytes go to the archive whole, not shared: its threads then
    // hold the only reference and free them once written.
    const QString text = AText ? QString::fromUtf8(bytes) : QString();
    archive.Add(name, std::move(bytes));
    entryNames.insert(name); // a second copy of a name replaces the first
    return text;
  };

  while (!pending.empty()) {
    const QString address = pending.front();
    Platform::DebugOutput(address);
    pending.pop_front();
    pendingSet.remove(address);
    doneSet.insert(address);
    ++doneCount;
    try {
      const bool resolve = !IsImageExtension(FileExtension(address));
      const QString text = capture(address, resolve);
      if (resolve) {
        TTaskList found;
        FAxure->Resolve(address, text, &found);
        for (const TTaskPtr &task : found) {
          const QString url = TrimControl(task->URL());
          noteScript(url, address);
          if (!doneSet.contains(url) && !pendingSet.contains(url)) {
            pending.push_back(url);
            pendingSet.insert(url);
            ahead.Add(url);
          }
        }
        findMore(address, text);
      }
      reportProgress(false);
    } catch (const EArchiveError &) {
      throw; // the archive cannot be written: the run cannot succeed
    } catch (const ESocketError &e) {
      // The preview is gone, silent, or the run was cancelled: a partial
      // copy under the full fingerprint would pass for the prototype.
      if (FAbort)
        throw;
      throw ESocketError(QStringLiteral("The preview stopped answering. ") + MessageOf(e));
    } catch (const std::exception &e) {
      if (FAbort)
        throw;
      TLogger::GetInstance()->Error(address + QStringLiteral("  ") + MessageOf(e));
    }
  }

  while (!later.empty()) {
    const QString address = later.front();
    later.pop_front();
    if (doneSet.contains(address))
      continue;
    doneSet.insert(address);
    ++doneCount;
    Platform::DebugOutput(address);
    try {
      findMore(address, capture(address, TAxureReferences::IsScannable(address)));
    } catch (const EArchiveError &) {
      throw;
    } catch (const ESocketError &e) {
      if (FAbort)
        throw;
      throw ESocketError(QStringLiteral("The preview stopped answering. ") + MessageOf(e));
    } catch (const std::exception &) {
      if (FAbort)
        throw;
      // A guess the preview does not have: nothing to keep, nothing to say.
    }
    reportProgress(false);
  }
  CheckAbort();
  reportProgress(true);
  FUploadSize = archive.Finish();
  FArchiveEntries = static_cast<int>(entryNames.size());
  return fileName;
}

std::optional<bool> TAxureWorker::TCore::CheckProjectChange() {
  const QString hash = CalcProjectMD5();
  CheckAbort();
  // The request runs here, on this thread, and reports before it returns.
  std::optional<bool> answer;
  std::optional<QString> failure;
  BrioModel()->CheckShouldUpdate(
      FAppID, hash, [&](bool AValue) { answer = AValue; }, [&](const QString &AText) { failure = AText; }, &FAbort);
  CheckAbort(); // stopped while the service was asked: nothing was reported
  if (failure) {
    LogRun(QStringLiteral("failed (the change check was refused: ") + *failure + QLatin1Char(')'));
    DispatchErrorEvent(*failure);
    return std::nullopt;
  }
  if (!answer)
    RaiseGeneralError(); // neither outcome reported
  return answer;
}

void TAxureWorker::TCore::DoUploadFileToBrio(const QString &AFileName) {
  QString hash;
  {
    std::lock_guard guard(FLock);
    hash = FProjectMD5;
  }
  CheckAbort();
  std::optional<QString> reply;
  bool failed = false;
  long status = 0;
  int tries = 0;
  for (;;) {
    ++tries;
    reply.reset();
    failed = false;
    status = 0;
    int lastPercent = 0;
    BrioModel()->UploadProject(
        FAppID, AFileName, hash, [&](const QString &AReply) { reply = AReply; },
        [&](int APercent) {
          lastPercent = std::max(lastPercent, APercent);
          DispatchProgressEvent(AxureWorkerKeys::StageUpload(), lastPercent);
        },
        [&] { failed = true; }, &FAbort, &status);
    // Freeing the worker aborts the transfer itself, not only what follows.
    CheckAbort();
    // A line that dropped or a service in trouble (no reply, or a 5xx one)
    // is worth another try with the same archive; a refusal is not.
    const bool dropped = failed && (status == 0 || status >= 500);
    if (!dropped || tries > RetryCount)
      break;
    DispatchProgressEvent(AxureWorkerKeys::StageRetry(), tries);
    WaitBeforeRetry(tries - 1);
  }
  const QString triesText =
      tries > 1 ? QStringLiteral(" after ") + QString::number(tries) + QStringLiteral(" tries") : QString();
  if (failed) {
    if (tries > 1)
      QFile::remove(AFileName); // every try used: the archive is of no more use
    LogRun(QStringLiteral("failed (the upload request failed: ") +
           (status == 0 ? QStringLiteral("no reply") : QStringLiteral("HTTP ") + QString::number(status)) +
           triesText + QLatin1Char(')'));
    // The text of the language in effect, read where the language lives.
    DispatchFinal([this] {
      if (TWorkerEvent event = FOnErrorEvent)
        event(CurrentMessages[TOrcaMessageID::msgUploadFailed]);
    });
    return;
  }
  if (!reply)
    RaiseGeneralError();
  // The same envelope rules as every other reply of the service.
  const std::optional<TBrioEnvelope> envelope = ReadBrioEnvelope(*reply);
  if (!envelope)
    RaiseSystemError(QStringLiteral("The service's reply cannot be read."));
  if (!envelope->Succeeded()) {
    LogRun(QStringLiteral("failed (the service refused the archive: ") + envelope->Message + QLatin1Char(')'));
    // Without a message of its own, the text of the language in effect.
    DispatchFinal([this, message = envelope->Message] {
      if (TWorkerEvent event = FOnErrorEvent)
        event(message.isEmpty() ? CurrentMessages[TOrcaMessageID::msgUploadFailed] : message);
    });
    return;
  }
  LogRun(QStringLiteral("uploaded") + (tries > 1 ? QStringLiteral(" (") + triesText.mid(1) + QLatin1Char(')') : QString()));
  NotePageChanges(true);
  DispatchEndEvent(AxureWorkerKeys::UploadSuccess());
}

// ---------------------------------------------------------------------------
// TAxureWorker

TAxureWorker::TAxureWorker() : FCore(std::make_shared<TCore>()) {
  FCore->FArchivePath = Platform::TempDir() + QLatin1Char('/') + ArchiveFileName();
}

TAxureWorker::~TAxureWorker() {
  std::lock_guard guard(FCore->FLock);
  FCore->FQuit = true;
  FCore->FAbort = true;
  FCore->FCond.notify_all();
}

QString TAxureWorker::ArchiveFileName() { return QStringLiteral("brio_axure_pack_test_.zip"); }

void TAxureWorker::SetRetryWaitsForTesting(const std::vector<int> &AMilliseconds) {
  RetryWaits() = AMilliseconds.empty() ? std::vector<int>{2000, 5000, 15000} : AMilliseconds;
}

void TAxureWorker::TCore::WaitBeforeRetry(int ATry) {
  const std::vector<int> &waits = RetryWaits();
  const int wait = waits.empty() ? 0 : waits[std::min<std::size_t>(static_cast<std::size_t>(ATry), waits.size() - 1)];
  {
    std::unique_lock lock(FLock);
    FCond.wait_for(lock, std::chrono::milliseconds(wait), [this] { return FQuit || FAbort.load(); });
  }
  CheckAbort();
}

namespace {
// The runs' threads still going: the process waits for them before it ends,
// since a run's last steps (and the freeing of what it holds, connections
// among them) come after its last event, and libraries the process takes
// down at its end must not go while they run.
std::mutex RunsLock;
std::condition_variable RunsEnded;
int RunsActive = 0;
} // namespace

void TAxureWorker::StartRun(std::shared_ptr<TCore> ACore) {
  {
    std::lock_guard guard(RunsLock);
    ++RunsActive;
  }
  std::thread([core = std::move(ACore)]() mutable {
    core->DoAxureThreadWorker();
    core.reset(); // the run's share: a worker already freed goes here, on this thread
    {
      std::lock_guard guard(RunsLock);
      --RunsActive;
    }
    RunsEnded.notify_all();
  }).detach();
}

bool TAxureWorker::WaitForRuns(int AMilliseconds) {
  std::unique_lock lock(RunsLock);
  return RunsEnded.wait_for(lock, std::chrono::milliseconds(AMilliseconds), [] { return RunsActive == 0; });
}

void TAxureWorker::StartWorker(const QString &AURL) {
  FCore->FAxure->SetRootAddress(AURL);
  // Read here, on the interface thread that owns the model's selection.
  FCore->FAppID = BrioModel()->CurrentProject()->ID;
  StartRun(FCore);
}

void TAxureWorker::StartWorkerFromSource(const QString &APath) {
  FCore->FSourcePath = APath;
  FCore->FAppID = BrioModel()->CurrentProject()->ID;
  StartRun(FCore);
}

void TAxureWorker::SetArchivePath(const QString &APath) { FCore->FArchivePath = APath; }
QString TAxureWorker::ArchivePath() const { return FCore->FArchivePath; }

void TAxureWorker::Cancel() {
  {
    std::lock_guard guard(FCore->FLock);
    FCore->FAbort = true;
  }
  FCore->FCond.notify_all(); // a wait for the next try of the upload ends at once
}

void TAxureWorker::SetOnStartEvent(TWorkerStartEvent AEvent) { FCore->FOnStartEvent = std::move(AEvent); }
void TAxureWorker::SetOnProgressEvent(TWorkerProgressEvent AEvent) { FCore->FOnProgressEvent = std::move(AEvent); }
void TAxureWorker::SetOnEndEvent(TWorkerEndEvent AEvent) { FCore->FOnEndEvent = std::move(AEvent); }
void TAxureWorker::SetOnErrorEvent(TWorkerEvent AEvent) { FCore->FOnErrorEvent = std::move(AEvent); }

QStringList TAxureWorker::PageList() const {
  std::lock_guard guard(FCore->FLock);
  return FCore->FPageList;
}

TPageChanges TAxureWorker::PageChanges() const {
  std::lock_guard guard(FCore->FLock);
  return FCore->FPageChanges;
}

QString TAxureWorker::ProjectMD5() const {
  std::lock_guard guard(FCore->FLock);
  return FCore->FProjectMD5;
}

qint64 TAxureWorker::UploadSize() const { return FCore->FUploadSize; }
int TAxureWorker::ArchiveEntries() const { return FCore->FArchiveEntries; }

void TAxureWorker::SetRootAddress(const QString &AURL) { FCore->FAxure->SetRootAddress(AURL); }

void TAxureWorker::SetFingerprintLanes(int ALanes) { FCore->FFingerprintLanes = std::max(0, ALanes); }

QString TAxureWorker::CalcProjectMD5() { return FCore->CalcProjectMD5(); }

QString TAxureWorker::CaptureAndPack() { return FCore->CaptureAndPack(); }

void TAxureWorker::UploadArchive(const QString &AAppID, const QString &AFileName) {
  FCore->FAppID = AAppID;
  FCore->FUploadSize = QFileInfo(AFileName).size();
  FCore->DoUploadFileToBrio(AFileName);
}
