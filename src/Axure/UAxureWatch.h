// Noticing that the prototype Axure previews has changed, for the upload on
// every preview: its fingerprint (the one an upload run computes, so the two
// always agree) is taken now and then on a thread of its own and compared
// with a baseline, the fingerprint of the last upload. A change counts once
// two checks in a row have found the same new fingerprint: Axure writes a
// preview file by file, and a check in the middle of that sees a prototype
// that is about to change again.
//
// The checks ride on the preview poll (every three seconds) and cost what
// fetching every page and its data costs, so they are paced by their own
// price: after a check the watch waits a thousand times as long as the check
// took (at least until the next poll, at most a minute) before it checks
// again, which keeps a large prototype's checks to about a thousandth of
// the time. A check that found a new fingerprint is confirmed at the next
// poll, and CheckSoon (a preview page opened in the browser, a run ended)
// skips the wait once.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TPreviewChangeWatch : public QObject {
public:
  using TOnChanged = std::function<void(const QString &AFingerprint)>;

  // How long the watch rests after a check that took ACheckMs.
  static constexpr int CostFactor = 1000;
  static constexpr int LongestPauseMs = 60000;
  static qint64 PauseAfter(qint64 ACheckMs);

  explicit TPreviewChangeWatch(QObject *AOwner = nullptr);
  // A check in flight is told to stop; its result is dropped.
  ~TPreviewChangeWatch() override;

  // The preview root ("http://127.0.0.1:32767"). A new root forgets what
  // the checks had seen and drops a check in flight.
  void SetRootAddress(const QString &AURL);
  QString RootAddress() const { return FRoot; }
  // The fingerprint the prototype is compared with (empty: none known, so
  // any prototype counts as changed). A new one forgets a change seen once
  // and has the next poll check.
  void SetBaseline(const QString &AFingerprint);
  QString Baseline() const { return FBaseline; }

  // Every completed preview poll. With a preview present, a check starts
  // when one is due and none is in flight; without one, a change seen once
  // is forgotten.
  void Poll(bool AIsPreview);
  // The next poll checks, however recent the last check was.
  void CheckSoon() { FSoon = true; }
  // While held (a run is under way) no check starts and a check in flight
  // is dropped; the next poll after the hold checks.
  void SetHeld(bool AHeld);

  // Fired on the interface thread with the new fingerprint once two checks
  // in a row found it and it differs from the baseline. The baseline is
  // left as it is: the caller sets it when it has acted on the change.
  void SetOnChanged(TOnChanged AEvent) { FOnChanged = std::move(AEvent); }

  bool IsChecking() const { return FChecking; }
  int ChecksDone() const { return FChecksDone; }

private:
  struct TCore;
  void StartCheck();
  void CheckDone(int AGeneration, const QString &AFingerprint, qint64 AMs);
  void Forget();

  std::shared_ptr<TCore> FCore;
  QString FRoot;
  QString FBaseline;
  QString FCandidate; // seen by the last check, not yet confirmed
  bool FSoon = true;  // the first poll checks
  bool FHeld = false;
  bool FChecking = false;
  int FGeneration = 0; // a check of an older generation is dropped
  int FChecksDone = 0;
  qint64 FPauseMs = 0;
  QElapsedTimer FSinceCheck;
  TOnChanged FOnChanged;
};
