// The HTTP request framework: one short-lived, self-freeing object per
// exchange. Include this header to use the whole framework.
//
// Typical use (e.g. the service model):
//
//   auto *request = new THttpRequest(url);        // never on the stack
//   request->SetMethod(THttpMethod::HmPOST);
//   request->SetBodyType(TBodyType::btRaw);       // or SetStream(jsonBytes)
//   request->SetSignatureMode(TSignatureMode::smSignParameter);
//   request->AddHeader(QStringLiteral("Authorization"), token);
//   request->AddFormHeader(QStringLiteral("name"), value, TFormHeaderType::FhText);
//   request->SetSuccessProc([](const QString &AReply) { ... });
//   request->SetFailProc([](THttpError) { ... });
//   request->AddFreeNotifySelf(this);             // our destruction cancels it
//   request->Start();                             // do not touch it afterwards
//
// Exactly one of success or failure is reported, unless the request is
// cancelled (Cancel, or the owner given to AddFreeNotifySelf is destroyed):
// then it reports nothing. With dmAsynchronous (the default) the exchange runs
// on a thread of its own and every callback runs on the interface thread
// while that thread waits; with dmSynchronize the exchange and its callbacks
// run in the thread that calls Start, before Start returns. With AutoRelease
// (the default) the request frees itself after reporting.
#pragma once

#include "Tessel.HttpParams.h"
#include "Tessel.HttpSignature.h"
#include "Tessel.HttpTransport.h"

#include <QBuffer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

class TBaseRequest;
class TDownloader;

using TProgressEvent = std::function<void(TDownloader *Sender, int Percent)>;
using TFailedEvent = std::function<void(TDownloader *Sender)>;
using TCompleteEvent = std::function<void(TDownloader *Sender)>;
using TOnLoadFailed = std::function<void(THttpError Error)>;
using TOnLoadSuccess = std::function<void(const QString &WebSource)>;
using TDownloadProgress = std::function<void(int Percent)>;
using TSuccessProc = std::function<void(const QString &Reply)>;
using TFailProc = std::function<void(THttpError Error)>;
using TNotifyProc = std::function<void()>;

// A hook that sees every request just before it starts.
class IBeforeRequestCallback {
public:
  virtual ~IBeforeRequestCallback() = default;
  virtual void BeforeRequest(TBaseRequest *ARequest) = 0;
};

// The requests started and not yet finished. Thread-safe.
class TNetworkServiceGroup {
public:
  TNetworkServiceGroup() = default;
  ~TNetworkServiceGroup();
  TNetworkServiceGroup(const TNetworkServiceGroup &) = delete;
  TNetworkServiceGroup &operator=(const TNetworkServiceGroup &) = delete;

  void RegisterCallback(std::shared_ptr<IBeforeRequestCallback> ACallback);
  // Cancels every request in the list; they end silently and free themselves.
  void AbortAllRequest();
  void AddRequest(TBaseRequest *ARequest);
  void RemoveRequest(TBaseRequest *ARequest);
  void BeforeRequest(TBaseRequest *ARequest);
  int Count() const;
  bool Contains(TBaseRequest *ARequest) const;

  // Request threads: counted so shutdown can wait for them.
  void ThreadStarted();
  void ThreadEnded();
  int RunningThreads() const;
  // Waits up to the bound for every request thread to end; on the interface
  // thread it keeps handling events meanwhile, so a thread handing a step
  // over is not left blocked. True when none is left.
  bool WaitForThreads(int AMilliseconds);

private:
  mutable std::mutex FLock;
  std::vector<TBaseRequest *> FGroupList; // not owning
  std::shared_ptr<IBeforeRequestCallback> FCallback;
  std::condition_variable FThreadsDone;
  int FRunningThreads = 0;
};

// The process-wide group. It lives as long as the process; FinalizeHttpUtils
// shuts it down.
TNetworkServiceGroup *NetworkServiceGroup();
// Creates the group and the request settings (at start-up, before any thread).
void InitHttpUtils();
// Cancels every running request and waits, up to the bound, for their threads
// to end. Call on the interface thread while the application object still
// exists. Safe to call more than once.
void FinalizeHttpUtils(int ABoundMilliseconds = 5000);

class TBaseRequest : public IRequest {
public:
  explicit TBaseRequest(const QString &AURL = QString());
  ~TBaseRequest() override;
  TBaseRequest(const TBaseRequest &) = delete;
  TBaseRequest &operator=(const TBaseRequest &) = delete;

  // The full address: base address, and "?" plus the encoded parameters when
  // there are any.
  QString URL() const { return GetURL(); }
  // The part before the first "?" becomes the base address; the query string
  // is split into parameters as given (not decoded), replacing earlier ones
  // of the same names.
  void SetURL(const QString &AValue);

  void AddHeader(const QString &AName, const QString &AValue) { FHeader->Add(AName, AValue); }
  void AddParameter(const QString &AName, const QString &AValue) { FParameter->Add(AName, AValue); }
  void AddFormHeader(const QString &AName, const QString &AValue, TFormHeaderType AType) {
    FFormHeader->AddFormHeader(AName, AValue, AType);
  }
  // The request is cancelled (silently) when AOwner is destroyed.
  void AddFreeNotifySelf(QObject *AOwner);

  // Registers with the group and runs the exchange (see the file comment).
  // Does nothing while the request is already working.
  void Start();
  // Marks the request cancelled, forgets the owner and stops the transfer at
  // its next step; nothing is reported afterwards. Thread-safe.
  void Cancel();

  // A flag of the caller's that stops the exchange like Cancel once it turns
  // true (checked at every progress step of the transfer, at least once a
  // second). Meant for synchronous requests, whose caller outlives them.
  void SetStopFlag(const std::atomic<bool> *AFlag) { FStopFlag = AFlag; }
  bool StopRequested() const { return FStopFlag && FStopFlag->load(); }

  const std::shared_ptr<void> &Ref() const { return FRef; }
  void SetRef(std::shared_ptr<void> AValue) { FRef = std::move(AValue); }
  TRequestMode RequestMode() const { return FRequestMode; }
  void SetRequestMode(TRequestMode AValue) { FRequestMode = AValue; }
  bool AutoRelease() const { return FAutoRelease; }
  void SetAutoRelease(bool AValue) { FAutoRelease = AValue; }
  int ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int AValue) { FReadTimeout = AValue; }
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int AValue) { FConnectTimeout = AValue; }
  bool IsWorking() const { return FIsWorking.load(); }
  bool IsCancel() const { return FIsCancel.load(); }
  QObject *OwnerComponent() const { return FOwnerComponent.data(); }

  // IRequest
  QString GetURL() const override;
  TParamHeaders *GetParameter() override { return FParameter.get(); }
  TParamHeaders *GetHeader() override { return FHeader.get(); }
  TParamHeaders *GetFormHeader() override { return FFormHeader.get(); }
  TBodyType GetBodyType() const override { return TBodyType::btFormData; }

protected:
  virtual void Execute() = 0;
  // Frees the transport object (on the request's thread).
  virtual void FreeClientRequest();
  virtual void CreateClientRequest() = 0;
  virtual void DoCancel() {}
  // Leaves the group and, with AutoRelease, frees the request.
  virtual void Finish();

  // Hands the request to a new transport object and keeps it; a request
  // cancelled meanwhile marks it cancelled at once.
  void UseTransport(std::unique_ptr<TAbstractClientRequest> ATransport);
  // Marks the transport object, if there is one, cancelled (under the lock).
  void CancelTransport();
  // Runs the exchange and returns the message of the error it raised, if
  // any. A request whose caller stopped it counts as cancelled from then on.
  std::optional<QString> RunExchange(const std::function<void()> &AExchange);

  // Runs the step on the interface thread (dmAsynchronous, waiting for it)
  // or at once (dmSynchronize); exceptions of callbacks are logged.
  void Deliver(const std::function<void()> &AStep);
  // Delivers one report: the method event with its arguments, then the
  // procedure with its own. Both are read when the step runs, since the
  // owner may have been destroyed while it waited for the interface thread;
  // a cancelled request reports nothing.
  template <typename TEvent, typename TEventArgs, typename TProc, typename TProcArgs>
  void Report(const TEvent &AEvent, TEventArgs AEventArgs, const TProc &AProc, TProcArgs AProcArgs) {
    Deliver([&] {
      TEvent event;
      TProc proc;
      {
        std::lock_guard guard(Lock());
        if (FIsCancel)
          return;
        event = AEvent;
        proc = AProc;
      }
      if (event)
        std::apply(event, AEventArgs);
      if (proc)
        std::apply(proc, AProcArgs);
    });
  }
  // Sets a callback under the lock, since Cancel may be clearing it.
  template <typename T> void SetLocked(T &AField, T AValue) {
    std::lock_guard guard(Lock());
    AField = std::move(AValue);
  }
  // Ends every link through which others reach this request (group, owner).
  // The most-derived destructor calls it first.
  void Detach();

  // Guards the transport pointer and the callbacks between the request's
  // thread and Cancel.
  std::recursive_mutex &Lock() { return FGuard->Lock; }

  std::atomic<bool> FIsWorking{false};
  std::atomic<bool> FIsCancel{false};
  const std::atomic<bool> *FStopFlag = nullptr;
  // The transport object, while the exchange runs; freed only on the
  // request's thread, so that thread uses it without the lock.
  std::unique_ptr<TAbstractClientRequest> FRequest;

private:
  struct TGuard {
    std::recursive_mutex Lock;
    TBaseRequest *Request = nullptr; // cleared when the request goes away
  };
  void Run();

  std::shared_ptr<void> FRef;
  QPointer<QObject> FOwnerComponent;
  QMetaObject::Connection FOwnerConnection;
  QString FURL;
  TRequestMode FRequestMode = TRequestMode::dmAsynchronous;
  bool FAutoRelease = true;
  int FReadTimeout = 180000;
  int FConnectTimeout = 10000;
  std::unique_ptr<TParamHeaders> FParameter;
  std::unique_ptr<TParamHeaders> FHeader;
  std::unique_ptr<TParamHeaders> FFormHeader;
  std::shared_ptr<TGuard> FGuard;
};

// A text request (GET, POST, PUT, DELETE or HEAD); the reply as a string.
// Every failure is logged as "HttpRequest error. URL = <url> info = <message>"
// and reported as hEUnKnown.
class THttpRequest : public TBaseRequest {
public:
  explicit THttpRequest(const QString &AURL = QString());
  ~THttpRequest() override;

  // Copies the whole stream, from its start, as the body of POST and PUT.
  void SetStream(QIODevice *AStream);
  void SetStream(const QByteArray &ABytes);

  THttpMethod Method() const { return FMethod; }
  void SetMethod(THttpMethod AValue) { FMethod = AValue; }
  TBodyType BodyType() const { return FBodyType; }
  void SetBodyType(TBodyType AValue) { FBodyType = AValue; }
  TSignatureMode SignatureMode() const { return FSignatureMode; }
  void SetSignatureMode(TSignatureMode AValue) { FSignatureMode = AValue; }
  // Filled by HEAD only.
  TParamHeaders *ResponseHeader() const { return FResponseHeader.get(); }

  void SetOnLoadFailed(TOnLoadFailed AValue);
  void SetOnLoadSuccess(TOnLoadSuccess AValue);
  void SetSuccessProc(TSuccessProc AValue);
  void SetFailProc(TFailProc AValue);

  TBodyType GetBodyType() const override { return FBodyType; }

protected:
  void Execute() override;
  void CreateClientRequest() override;
  void DoCancel() override;
  void DispatchSuccess(const QString &AText);
  void DispatchError(THttpError AError);

private:
  void Sign();

  THttpMethod FMethod = THttpMethod::HmGET;
  TOnLoadFailed FOnLoadFailed;
  TOnLoadSuccess FOnLoadSuccess;
  std::unique_ptr<QBuffer> FStream;
  TSuccessProc FSuccessProc;
  TFailProc FFailProc;
  TSignatureMode FSignatureMode = TSignatureMode::smNone;
  std::unique_ptr<TParamHeaders> FResponseHeader;
  TBodyType FBodyType = TBodyType::btFormData;
};

// A streaming transfer with progress in percent. Progress events are
// delivered only when the percent changes.
class TDownloader : public TBaseRequest {
public:
  explicit TDownloader(const QString &AURL = QString());
  ~TDownloader() override;

  void SetOnProgress(TProgressEvent AValue);
  void SetOnFailed(TFailedEvent AValue);
  void SetOnComplete(TCompleteEvent AValue);
  void SetOnProgressProc(TDownloadProgress AValue);
  void SetOnFailedProc(TNotifyProc AValue);
  void SetOnCompleteProc(TNotifyProc AValue);
  TServiceWorkMode WorkMode() const { return FWorkMode; }
  // After a failure (read in the failure callback): the HTTP status of the
  // reply that failed it, or 0 when no reply came (the connection was
  // refused, reset or closed, or timed out).
  long FailureStatus() const { return FFailureStatus; }

protected:
  void Execute() override;
  void CreateClientRequest() override;
  void DoCancel() override;

  virtual void DoDownload();
  virtual void BeforeTransfer();
  virtual void Transfer();
  virtual void AfterRequest();
  virtual void AfterTransfer() {}
  virtual std::unique_ptr<QIODevice> CreateDownloadStream();

  void DispatchProgress(int APercent);
  void DispatchFailed();
  void DispatchComplete();

  std::unique_ptr<QIODevice> FDownloadStream;
  TServiceWorkMode FWorkMode = TServiceWorkMode::wmRead;
  long FFailureStatus = 0;

private:
  TProgressEvent FOnProgress;
  TFailedEvent FOnFailed;
  TCompleteEvent FOnComplete;
  TDownloadProgress FOnProgressProc;
  TNotifyProc FOnFailedProc;
  TNotifyProc FOnCompleteProc;
};

// Downloads into memory (the downloader's own stream is a memory stream);
// MemoryStream is valid inside the completion callback.
class TMemoryDownload : public TDownloader {
public:
  using TDownloader::TDownloader;
  QBuffer *MemoryStream() const { return dynamic_cast<QBuffer *>(FDownloadStream.get()); }
};

// Uploads its form fields (usually with an FhFile field) as a multipart POST
// and keeps the reply text; progress counts the sending, then the reply.
class TFileUploader : public TDownloader {
public:
  explicit TFileUploader(const QString &AURL = QString());
  const QString &Response() const { return FResponse; }

protected:
  void Transfer() override;

private:
  QString FResponse;
};
