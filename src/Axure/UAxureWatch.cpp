#include "UAxureWatch.h"

#include "Tessel.HandOver.h"
#include "UAxureWorker.h"

#include <QCoreApplication>

#ifdef __linux__
#include <pthread.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// A check that is told to stop ends within about a second; one that does
// not is left to end by itself.
constexpr auto CheckShutdownWait = std::chrono::seconds(3);
} // namespace

// What the check's thread shares with the watch: it outlives the watch when
// a check is still under way as the watch goes.
struct TPreviewChangeWatch::TCore {
  std::mutex Lock;
  std::condition_variable Cond;
  TPreviewChangeWatch *Owner = nullptr; // guarded by Lock; null once the watch is gone
  std::thread Thread;                   // the interface thread only
  bool Running = false;                 // guarded by Lock
  // The fingerprint is the upload run's own: the same fetches in the same
  // order, the same connections kept from one check to the next.
  TAxureWorker Fingerprint;
};

qint64 TPreviewChangeWatch::PauseAfter(qint64 ACheckMs) {
  return std::clamp<qint64>(ACheckMs * CostFactor, 0, LongestPauseMs);
}

TPreviewChangeWatch::TPreviewChangeWatch(QObject *AOwner) : QObject(AOwner), FCore(std::make_shared<TCore>()) {
  FCore->Owner = this;
  // Nobody waits for a check: one connection, no threads fetching ahead.
  FCore->Fingerprint.SetFingerprintLanes(0);
}

TPreviewChangeWatch::~TPreviewChangeWatch() {
  std::unique_lock lock(FCore->Lock);
  FCore->Owner = nullptr;
  FCore->Fingerprint.Cancel();
  if (!FCore->Thread.joinable())
    return;
  const bool ended = FCore->Cond.wait_for(lock, CheckShutdownWait, [this] { return !FCore->Running; });
  std::thread thread = std::move(FCore->Thread);
  lock.unlock();
  if (ended)
    thread.join();
  else
    thread.detach(); // it holds the core and hands nothing over
}

void TPreviewChangeWatch::SetRootAddress(const QString &AURL) {
  if (AURL == FRoot)
    return;
  FRoot = AURL;
  Forget();
}

void TPreviewChangeWatch::SetBaseline(const QString &AFingerprint) {
  if (AFingerprint == FBaseline)
    return;
  FBaseline = AFingerprint;
  // What the checks have seen is judged afresh, at the next poll.
  FCandidate.clear();
  FSoon = true;
}

void TPreviewChangeWatch::SetHeld(bool AHeld) {
  if (AHeld == FHeld)
    return;
  FHeld = AHeld;
  if (AHeld)
    Forget();
  else
    FSoon = true;
}

void TPreviewChangeWatch::Forget() {
  ++FGeneration; // a check in flight no longer counts
  FChecking = false;
  FCandidate.clear();
  FSoon = true;
}

void TPreviewChangeWatch::Poll(bool AIsPreview) {
  if (!AIsPreview) {
    FCandidate.clear();
    return;
  }
  if (FHeld || FChecking || FRoot.isEmpty())
    return;
  const bool due = FSoon || !FCandidate.isEmpty() || !FSinceCheck.isValid() || FSinceCheck.elapsed() >= FPauseMs;
  if (due)
    StartCheck();
}

void TPreviewChangeWatch::StartCheck() {
  std::shared_ptr<TCore> core = FCore;
  {
    std::lock_guard guard(core->Lock);
    if (core->Running) {
      // A dropped check has not ended yet: the interface thread never waits
      // for one, the next poll tries again.
      FSoon = true;
      return;
    }
    core->Running = true;
  }
  if (core->Thread.joinable())
    core->Thread.join(); // it has ended its work: nothing left to wait for
  FSoon = false;
  FChecking = true;
  const int generation = FGeneration;
  core->Thread = std::thread([core, root = FRoot, generation] {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "brio-watch"); // for the system's tools
#endif
    QElapsedTimer took;
    took.start();
    QString fingerprint;
    try {
      core->Fingerprint.SetRootAddress(root);
      fingerprint = core->Fingerprint.CalcProjectMD5();
    } catch (...) {
      fingerprint.clear(); // the preview went away or is being written: no fingerprint this time
    }
    const qint64 ms = took.elapsed();
    {
      std::lock_guard guard(core->Lock);
      if (core->Owner) {
        PostToThreadOf(QCoreApplication::instance(), [core, generation, fingerprint, ms] {
          TPreviewChangeWatch *owner = nullptr;
          {
            std::lock_guard inner(core->Lock);
            owner = core->Owner;
          }
          if (owner)
            owner->CheckDone(generation, fingerprint, ms);
        });
      }
      core->Running = false;
    }
    core->Cond.notify_all();
  });
}

void TPreviewChangeWatch::CheckDone(int AGeneration, const QString &AFingerprint, qint64 AMs) {
  if (AGeneration != FGeneration)
    return;
  FChecking = false;
  ++FChecksDone;
  FSinceCheck.start();
  FPauseMs = PauseAfter(AMs);
  if (AFingerprint.isEmpty() || AFingerprint == FBaseline) {
    FCandidate.clear();
    return;
  }
  if (AFingerprint != FCandidate) {
    FCandidate = AFingerprint; // seen once: the next poll looks again
    return;
  }
  FCandidate.clear();
  if (TOnChanged event = FOnChanged)
    event(AFingerprint);
}
