// Watching Axure's preview: a poll of the preview's document index every
// three seconds (on one worker thread that keeps its connection to the
// preview server between polls) decides whether a preview is on, and a tiny
// notify server
// (reached by a script we add to Axure's start-page templates) brings our
// window forward when a preview page opens in the browser.
//
// FetchURL is shared with the capture worker.
#pragma once

#include "BrioConfig.h"
#include "Tessel.Exceptions.h"
#include "UAxureTemplates.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;
class QTimer;

// The connection itself failed: refused, reset, closed without a reply, timed
// out, or the fetch was cancelled. FetchURL never retries these.
class ESocketError : public ETesselError {
public:
  using ETesselError::ETesselError;
};

// The first client got an error status (400 and above).
class EHttpStatusError : public ETesselError {
public:
  EHttpStatusError(int AStatus, const QString &AMessage) : ETesselError(AMessage), FStatus(AStatus) {}
  int Status() const { return FStatus; }

private:
  int FStatus;
};

// Fetches AURL with GET into AResponseContent (the body is discarded when it
// is null). Any thread. Raises on failure:
// - the URL is parsed and re-serialised first; an invalid one raises;
// - the first client follows redirects and raises EHttpStatusError for an
//   error status and ESocketError when the connection fails;
// - on any other error of the first client, when a target stream is given,
//   the stream is rewound (and emptied) and a second, lenient client tries
//   again with a 10 s connection time-out: every reply it gets counts as
//   success, whatever its status. Without a target stream the first error is
//   the result.
// When AAbort is given and becomes true, a transfer in progress ends soon
// with ESocketError.
//
// Every fetch is bounded, since the preview is a local server and one that
// makes no progress is gone: a connection not made within
// FetchConnectTimeoutMs, or a transfer slower than FetchLowSpeedBytes a
// second for FetchLowSpeedSeconds (a server that accepts and then says
// nothing included), ends with ESocketError.
constexpr long FetchConnectTimeoutMs = 5000;
constexpr long FetchLowSpeedBytes = 1024;
constexpr long FetchLowSpeedSeconds = 5;

void FetchURL(const QString &AURL, QIODevice *AResponseContent = nullptr, const std::atomic<bool> *AAbort = nullptr);

// FetchURL for one address after another on one thread: the connections to
// the server are kept open between fetches instead of one per address.
class TFetchSession {
public:
  TFetchSession();
  ~TFetchSession();
  TFetchSession(const TFetchSession &) = delete;
  TFetchSession &operator=(const TFetchSession &) = delete;

  // The same as FetchURL. AStop, when given, ends the transfer as AAbort does.
  void Fetch(const QString &AURL, QIODevice *AResponseContent = nullptr, const std::atomic<bool> *AAbort = nullptr,
             const std::atomic<bool> *AStop = nullptr);
  // FetchURL for a file that is kept only when the server has it: every
  // final status outside 2xx raises EHttpStatusError (the reply's body is
  // never taken for the file), from either client. Connection failures
  // raise ESocketError as for Fetch.
  void FetchFile(const QString &AURL, QIODevice *AResponseContent, const std::atomic<bool> *AAbort = nullptr,
                 const std::atomic<bool> *AStop = nullptr);

private:
  // AURL checked and encoded for the wire; raises for an invalid one.
  const QByteArray &Address(const QString &AURL);

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The user agent of both clients.
QString AxureUserAgent();

using TOnAxurePreviewState = std::function<void(bool AIsPreview)>;
// A notify event; the sender is null when the event comes from outside.
using TNotifyEvent = std::function<void(QObject *ASender)>;

class TAxurePreviewListener : public QObject {
  Q_OBJECT
public:
  // ANotifyPort: the notify server's port (0 picks a free one, for tests).
  // ATemplates: where the templates are looked for (none: {}).
  explicit TAxurePreviewListener(QObject *AOwner, int ANotifyPort = BrioConfig::NotifyPort,
                                 TAxureTemplates ATemplates = TAxureTemplates::Default());
  // Stops the notify server, aborts a poll in flight and joins the poll
  // worker, waiting at most a few seconds; a worker that outlives the wait
  // touches nothing of ours.
  ~TAxurePreviewListener() override;

  // Prepares the templates it can (logging each one it cannot once), starts
  // the notify server whatever the templates did, starts one poll at once
  // and marks the listener running. Raises "UnKnown Error." after Stop.
  void Start();
  // Stops polling for good. The notify server stays up until destruction.
  void Stop();

  bool Enable() const { return FEnable; }
  // Starts (true) or pauses (false) the poll timer.
  void SetEnable(bool AValue);
  QString URL() const { return FURL; }
  void SetURL(const QString &AValue) { FURL = AValue; }
  bool IsPreviewState() const;
  void SetIsPreviewState(bool AValue);
  bool IsRunning() const { return FIsRunning; }

  // Fired on the interface thread after every completed poll.
  void SetOnAxurePreviewState(TOnAxurePreviewState AEvent) { FOnAxurePreviewState = std::move(AEvent); }
  // Fired on a notify-server thread, once per request to the notify server;
  // the handler must be safe there. Set it before Start.
  void SetOnActivateEvent(TNotifyEvent AEvent);

  // The port the notify server listens on; 0 while it is not running.
  int NotifyServerPort() const;
  bool IsTimerActive() const;
  // Milliseconds between the end of one poll and the start of the next.
  void SetPollInterval(int AMilliseconds);

private:
  struct TShared;
  struct TNotifyServer;

  void StartRunAxurePreviewChangeNotify();
  void InjectNotifyScript();
  void StartNotifyServer();
  void OnTimer();
  void StartPoll();
  void PollDone(bool AIsPreview);
  static void PollWorker(const std::shared_ptr<TShared> &AShared);

  QString FURL;
  QTimer *FTimer = nullptr;
  bool FIsQuit = false;
  bool FPollInFlight = false; // interface thread only
  TOnAxurePreviewState FOnAxurePreviewState;
  std::unique_ptr<TNotifyServer> FHttpServer;
  bool FEnable = false;
  bool FIsRunning = false;
  int FNotifyPort;
  TAxureTemplates FTemplates;
  std::shared_ptr<TShared> FShared;
};
