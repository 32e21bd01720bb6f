#include "Tessel.HttpUtils.h"

#include "Tessel.HandOver.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <thread>
#include <utility>

// ---------------------------------------------------------------- group

TNetworkServiceGroup::~TNetworkServiceGroup() { AbortAllRequest(); }

void TNetworkServiceGroup::RegisterCallback(std::shared_ptr<IBeforeRequestCallback> ACallback) {
  std::lock_guard guard(FLock);
  FCallback = std::move(ACallback);
}

void TNetworkServiceGroup::AbortAllRequest() {
  // A request leaves the list (under this lock) before it is freed, so every
  // request reached here is alive while it is cancelled.
  std::lock_guard guard(FLock);
  for (TBaseRequest *request : FGroupList)
    request->Cancel();
}

// Start registers before it checks whether the request is already working, so a repeated Start
// gets here twice; the search keeps the entry single.
void TNetworkServiceGroup::AddRequest(TBaseRequest *ARequest) {
  std::lock_guard guard(FLock);
  if (std::find(FGroupList.begin(), FGroupList.end(), ARequest) == FGroupList.end())
    FGroupList.push_back(ARequest);
}

// Removing a request that is not listed changes nothing, which Detach relies on because it runs
// more than once for a request.
void TNetworkServiceGroup::RemoveRequest(TBaseRequest *ARequest) {
  std::lock_guard guard(FLock);
  FGroupList.erase(std::remove(FGroupList.begin(), FGroupList.end(), ARequest), FGroupList.end());
}

void TNetworkServiceGroup::BeforeRequest(TBaseRequest *ARequest) {
  std::shared_ptr<IBeforeRequestCallback> callback;
  {
    // Only the pointer copy is made under the lock. The hook runs outside it, so it may call the
    // group, whose mutex is not recursive, and the copy keeps the hook alive if RegisterCallback
    // replaces it meanwhile.
    std::lock_guard guard(FLock);
    callback = FCallback;
  }
  if (callback)
    callback->BeforeRequest(ARequest);
}

// Counts synchronous requests too, whereas RunningThreads counts only asynchronous ones. A
// finishing request leaves this count first, in Finish, and its thread leaves the other one
// afterwards.
int TNetworkServiceGroup::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FGroupList.size());
}

// Compares addresses without dereferencing them, so it may be asked about a request that has
// already been freed.
bool TNetworkServiceGroup::Contains(TBaseRequest *ARequest) const {
  std::lock_guard guard(FLock);
  return std::find(FGroupList.begin(), FGroupList.end(), ARequest) != FGroupList.end();
}

void TNetworkServiceGroup::ThreadStarted() {
  std::lock_guard guard(FLock);
  ++FRunningThreads;
}

void TNetworkServiceGroup::ThreadEnded() {
  {
    std::lock_guard guard(FLock);
    --FRunningThreads;
  }
  FThreadsDone.notify_all();
}

int TNetworkServiceGroup::RunningThreads() const {
  std::lock_guard guard(FLock);
  return FRunningThreads;
}

// A bound of 0 handles no events and just tells whether the count is zero. The waits are short
// slices, so the deadline is checked again even without a notification, and the call can overrun
// it by about one slice.
bool TNetworkServiceGroup::WaitForThreads(int AMilliseconds) {
  QDeadlineTimer deadline(AMilliseconds);
  const bool pumpEvents = IsInterfaceThread();
  std::unique_lock guard(FLock);
  while (FRunningThreads > 0 && !deadline.hasExpired()) {
    if (pumpEvents) {
      // A request thread may wait for the interface thread; let it through
      // (its callbacks see the cancel flag and do nothing).
      guard.unlock();
      // The group lock must be free here: handlers may start or cancel requests, and ending
      // threads need it in RemoveRequest and ThreadEnded.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      guard.lock();
      FThreadsDone.wait_for(guard, std::chrono::milliseconds(5));
    } else {
      FThreadsDone.wait_for(guard, std::chrono::milliseconds(50));
    }
  }
  return FRunningThreads == 0;
}

namespace {
std::atomic<bool> GFinalized{false};

// Runs the step; the message of the error it raised, or nothing.
std::optional<QString> ErrorOf(const std::function<void()> &AStep) {
  try {
    AStep();
  } catch (const std::exception &e) {
    return ExceptionMessage(e);
  } catch (...) {
    return GeneralErrorMessage();
  }
  return std::nullopt;
}
} // namespace

TNetworkServiceGroup *NetworkServiceGroup() {
  // Lives for the whole process: a request thread that outlasts the bounded
  // wait at shutdown still finds it.
  static TNetworkServiceGroup *group = new TNetworkServiceGroup;
  return group;
}

void InitHttpUtils() {
  NetworkServiceGroup();
  HttpRequestSetting();
}

void FinalizeHttpUtils(int ABoundMilliseconds) {
  // The exchange lets only the first caller through; later calls return at once without waiting.
  if (GFinalized.exchange(true))
    return;
  TNetworkServiceGroup *group = NetworkServiceGroup();
  group->AbortAllRequest();
  if (!group->WaitForThreads(ABoundMilliseconds))
    RootLogger()->Error(QStringLiteral("HttpRequest shutdown: ") + QString::number(group->RunningThreads()) +
                        QStringLiteral(" request thread(s) still running."));
}

// ---------------------------------------------------------------- base request

TBaseRequest::TBaseRequest(const QString &AURL)
    : FParameter(std::make_unique<TParamHeaders>()), FHeader(std::make_unique<TParamHeaders>()),
      FFormHeader(std::make_unique<TParamHeaders>()), FGuard(std::make_shared<TGuard>()) {
  FGuard->Request = this;
  if (!AURL.isEmpty())
    SetURL(AURL);
}

TBaseRequest::~TBaseRequest() { Detach(); }

// Safe to repeat: Finish calls it, then the destructors do, and the later passes find nothing left
// to undo. Errors from the group are swallowed because a destructor must not throw.
void TBaseRequest::Detach() {
  try {
    NetworkServiceGroup()->RemoveRequest(this);
  } catch (...) {
  }
  // Taken under the lock: Cancel, on the owner's destruction, clears both.
  QMetaObject::Connection connection;
  QPointer<QObject> owner;
  {
    // Waits for a Cancel still running from the owner's destruction. Once Request is null, the
    // connected lambda can no longer reach this object.
    std::lock_guard guard(FGuard->Lock);
    FGuard->Request = nullptr;
    connection = std::exchange(FOwnerConnection, QMetaObject::Connection());
    owner = std::exchange(FOwnerComponent, QPointer<QObject>());
  }
  if (!connection && owner.isNull())
    return;
  // Qt's disconnect reads the owner again after releasing its own lock, so
  // it is only safe where the owner cannot be going away meanwhile: on the
  // interface thread, where owners live and die. From a request's thread it
  // is handed over; should the owner go first, the connection goes with it.
  // The weak reference to the owner is dropped there too: the owner's
  // destructor frees its count block after a check made inside Qt, which
  // orders it only against references dropped on the same thread.
  QCoreApplication *app = QCoreApplication::instance();
  // Without an application object there is no event loop to hand the work to, so the disconnect
  // happens right here.
  if (!app || IsInterfaceThread()) {
    QObject::disconnect(connection);
    return;
  }
  PostToThreadOf(app,
                 [connection = std::move(connection), owner = std::move(owner)] { QObject::disconnect(connection); });
}

QString TBaseRequest::GetURL() const {
  if (FParameter->Count() == 0)
    return FURL;
  return FURL + QLatin1Char('?') + FParameter->ToURL();
}

// Splits at the first "?" and each piece at its first "=". For "base?a=1&b=2=3&c" the base is
// "base", a gets "1", b gets "2=3", and "c" becomes a value with an empty name. Without a "?" the
// parameters already set are kept.
void TBaseRequest::SetURL(const QString &AValue) {
  const qsizetype mark = AValue.indexOf(QLatin1Char('?'));
  if (mark < 0) {
    FURL = AValue;
    return;
  }
  FURL = AValue.left(mark);
  const QString query = AValue.mid(mark + 1);
  if (query.isEmpty())
    return;
  for (const QString &piece : query.split(QLatin1Char('&'))) {
    const qsizetype eq = piece.indexOf(QLatin1Char('='));
    if (eq < 0)
      AddParameter(QString(), piece);
    else
      AddParameter(piece.left(eq), piece.mid(eq + 1));
  }
}

void TBaseRequest::AddFreeNotifySelf(QObject *AOwner) {
  std::lock_guard guard(FGuard->Lock);
  // Dropping the old connection first leaves at most one owner able to cancel the request; passing
  // null just removes the current one.
  QObject::disconnect(FOwnerConnection);
  FOwnerComponent = AOwner;
  if (!AOwner)
    return;
  // The connection holds the guard, not the request: the request may be
  // gone (on its own thread) by the time the owner is destroyed.
  FOwnerConnection = QObject::connect(AOwner, &QObject::destroyed, [guardRef = FGuard] {
    // Runs directly in the thread destroying the owner. The lock is held across Cancel, so the
    // request cannot finish detaching, and thus cannot be freed, until Cancel returns; Cancel
    // locks again, which the recursive mutex allows.
    std::lock_guard lock(guardRef->Lock);
    if (guardRef->Request)
      guardRef->Request->Cancel();
  });
}

void TBaseRequest::Start() {
  TNetworkServiceGroup *group = NetworkServiceGroup();
  group->AddRequest(this);
  group->BeforeRequest(this);
  // Claimed here, not on the worker, so a second Start right away is ignored.
  if (FIsWorking.exchange(true))
    return;
  // With AutoRelease, Run has deleted this object by the time it returns, so no member may be
  // touched after it.
  if (FRequestMode == TRequestMode::dmSynchronize) {
    Run();
    return;
  }
  // Counted before the thread exists, so WaitForThreads cannot see zero while a thread is about to
  // run. If creation throws, the handler takes the count back.
  group->ThreadStarted();
  try {
    // The group is captured by value because the request may already be deleted when ThreadEnded
    // is called.
    std::thread([this, group] {
      Run();
      group->ThreadEnded();
    }).detach();
  } catch (...) {
    group->ThreadEnded();
    FIsWorking = false;
    throw;
  }
}

void TBaseRequest::Run() {
  // An exception leaving a thread function would end the process, so errors stop here and Finish
  // still runs.
  if (const std::optional<QString> error = ErrorOf([this] { Execute(); }))
    RootLogger()->Error(QStringLiteral("HttpRequest ") + *error);
  Finish();
}

void TBaseRequest::Cancel() {
  // Setting the flag and reaching the transport under one lock pairs with UseTransport: either the
  // transport is already stored and DoCancel stops it, or UseTransport sees the flag when it
  // stores it.
  std::lock_guard guard(FGuard->Lock);
  FIsCancel = true;
  QObject::disconnect(FOwnerConnection);
  FOwnerComponent.clear();
  try {
    DoCancel();
  } catch (...) {
  }
  FIsWorking = false;
}

void TBaseRequest::Finish() {
  Detach();
  if (FAutoRelease)
    delete this;
}

void TBaseRequest::Deliver(const std::function<void()> &AStep) {
  if (FRequestMode == TRequestMode::dmAsynchronous) {
    Synchronize(AStep);
    return;
  }
  // A throwing callback is only logged, so in synchronous mode it cannot turn a good exchange into
  // a failed one.
  if (const std::optional<QString> error = ErrorOf(AStep))
    RootLogger()->Error(QStringLiteral("HttpRequest callback ") + *error);
}

void TBaseRequest::UseTransport(std::unique_ptr<TAbstractClientRequest> ATransport) {
  // The transport is fully prepared before it is stored, so Cancel never meets a half-configured
  // one and is not held up by the preparation.
  ATransport->SetStopFlag(FStopFlag);
  ATransport->MakeRequest(this);
  std::lock_guard guard(Lock());
  FRequest = std::move(ATransport);
  if (FIsCancel)
    FRequest->SetCancel(true);
}

void TBaseRequest::FreeClientRequest() {
  // Declared outside the inner block so that the transport is destroyed after the lock is
  // released, and Cancel need not wait for its teardown. A second call finds a null pointer and
  // does nothing.
  std::unique_ptr<TAbstractClientRequest> old;
  {
    std::lock_guard guard(Lock());
    old = std::move(FRequest);
  }
}

void TBaseRequest::CancelTransport() {
  std::lock_guard guard(Lock());
  if (FRequest)
    FRequest->SetCancel(true);
}

std::optional<QString> TBaseRequest::RunExchange(const std::function<void()> &AExchange) {
  std::optional<QString> error = ErrorOf(AExchange);
  // Checked after success as well: if the flag turns true just as a reply arrives, that reply is
  // not reported.
  if (StopRequested())
    FIsCancel = true; // stopped by its caller: as silent as a cancel
  return error;
}

// ---------------------------------------------------------------- text request

THttpRequest::THttpRequest(const QString &AURL)
    : TBaseRequest(AURL), FResponseHeader(std::make_unique<TParamHeaders>()) {}

// Must detach while the callbacks still exist: a Cancel from the group or the owner calls the
// virtual DoCancel, which writes to them.
THttpRequest::~THttpRequest() { Detach(); }

// A null stream gives an empty body. The device is read completely here, so it is not needed once
// this returns.
void THttpRequest::SetStream(QIODevice *AStream) {
  QByteArray bytes;
  if (AStream) {
    AStream->seek(0);
    bytes = AStream->readAll();
  }
  SetStream(bytes);
}

void THttpRequest::SetStream(const QByteArray &ABytes) {
  if (!FStream)
    FStream = std::make_unique<QBuffer>();
  // QBuffer ignores setData while it is open, so it is closed first; reopening puts the read
  // position back to the start.
  FStream->close();
  FStream->setData(ABytes);
  FStream->open(QIODevice::ReadOnly);
}

void THttpRequest::SetOnLoadFailed(TOnLoadFailed AValue) { SetLocked(FOnLoadFailed, std::move(AValue)); }

void THttpRequest::SetOnLoadSuccess(TOnLoadSuccess AValue) { SetLocked(FOnLoadSuccess, std::move(AValue)); }

void THttpRequest::SetSuccessProc(TSuccessProc AValue) { SetLocked(FSuccessProc, std::move(AValue)); }

void THttpRequest::SetFailProc(TFailProc AValue) { SetLocked(FFailProc, std::move(AValue)); }

// Runs before the transport is created, so the transport receives the signed lists. POST carries
// nonce and signature as form fields, GET, DELETE and PUT as URL parameters; HmHeader with signing
// raises an error, which ends the request as failed.
void THttpRequest::Sign() {
  if (FSignatureMode == TSignatureMode::smNone)
    return;
  bool inForm = false;
  switch (FMethod) {
  case THttpMethod::HmPOST:
    inForm = true;
    break;
  case THttpMethod::HmGET:
  case THttpMethod::HmDelete:
  case THttpMethod::HmPut:
    break;
  case THttpMethod::HmHeader:
    RaiseGeneralError();
  }
  const THttpRequestSetting *setting = HttpRequestSetting();
  TSignature signature;
  TParamHeaders *list = inForm ? GetFormHeader() : GetParameter();
  const QString nonce = TSignature::BuildRandcode();
  if (inForm)
    list->AddFormHeader(setting->SignatureNonceStr(), nonce, TFormHeaderType::FhText);
  else
    list->Add(setting->SignatureNonceStr(), nonce);
  // The nonce is already in the list and so is covered by the signature; the signature itself is
  // added only afterwards.
  const QString code = signature.SignatureURI(*list);
  if (inForm)
    list->AddFormHeader(setting->SignatureKey(), code, TFormHeaderType::FhText);
  else
    list->Add(setting->SignatureKey(), code);
}

void THttpRequest::CreateClientRequest() {
  UseTransport(NewClientRequest(TServiceWorkMode::wmRead, FSignatureMode, ConnectTimeout(), ReadTimeout(),
                                HttpRequestSetting()->ProxyParams()));
}

void THttpRequest::DoCancel() {
  // Clearing the callbacks cannot destroy one that is running, because Report calls its own
  // copies.
  std::lock_guard guard(Lock());
  CancelTransport();
  FOnLoadSuccess = nullptr;
  FOnLoadFailed = nullptr;
  FSuccessProc = nullptr;
  FFailProc = nullptr;
}

void THttpRequest::Execute() {
  FIsWorking = true;
  QString reply;
  const std::optional<QString> error = RunExchange([this, &reply] {
    Sign();
    CreateClientRequest();
    // A cancel that came during signing or set-up skips the transfer altogether.
    if (!FIsCancel) {
      // The transport is only freed on this thread, so no lock is needed to use it.
      TAbstractClientRequest *transport = FRequest.get();
      switch (FMethod) {
      case THttpMethod::HmPOST:
        // The body pointer is null here, and for PUT, if SetStream was never called.
        reply = transport->Post(FStream.get());
        break;
      case THttpMethod::HmGET:
        reply = transport->Get();
        break;
      case THttpMethod::HmDelete:
        reply = transport->Delete();
        break;
      case THttpMethod::HmPut:
        reply = transport->Put(FStream.get());
        break;
      case THttpMethod::HmHeader:
        transport->Header();
        // The headers are copied because the transport is freed before the success callback runs.
        // The reply text stays empty for this method.
        FResponseHeader->Assign(*transport->ResponseHeaders());
        break;
      }
      // Only this mode checks the reply; a reply that fails the check is reported as hEUnKnown and
      // its text is not delivered.
      if (FSignatureMode == TSignatureMode::smSignParameterAndContent && !TSignature().IsValidSignature(reply))
        RaiseGeneralError();
    }
    FreeClientRequest();
  });
  if (error) {
    // An error jumps over the release inside the exchange, so the transport is freed here instead.
    FreeClientRequest();
    // A cancelled request ends silently: its aborted transfer is no error.
    if (!FIsCancel) {
      RootLogger()->Error(QStringLiteral("HttpRequest error. URL = ") + GetURL() + QStringLiteral(" info = ") + *error);
      DispatchError(THttpError::hEUnKnown);
    }
  }
  // Cleared before the success report, so a success callback sees IsWorking as false.
  FIsWorking = false;
  if (!error && !FIsCancel)
    DispatchSuccess(reply);
}

void THttpRequest::DispatchSuccess(const QString &AText) {
  if (FIsCancel)
    return;
  // The tuples only refer to AText. That holds because Deliver returns after the step has run,
  // while the reply still lives in Execute.
  Report(FOnLoadSuccess, std::tie(AText), FSuccessProc, std::tie(AText));
}

void THttpRequest::DispatchError(THttpError AError) {
  if (FIsCancel)
    return;
  Report(FOnLoadFailed, std::tuple(AError), FFailProc, std::tuple(AError));
}

// ---------------------------------------------------------------- downloader

TDownloader::TDownloader(const QString &AURL) : TBaseRequest(AURL) {}

TDownloader::~TDownloader() { Detach(); }

void TDownloader::SetOnProgress(TProgressEvent AValue) { SetLocked(FOnProgress, std::move(AValue)); }

void TDownloader::SetOnFailed(TFailedEvent AValue) { SetLocked(FOnFailed, std::move(AValue)); }

void TDownloader::SetOnComplete(TCompleteEvent AValue) { SetLocked(FOnComplete, std::move(AValue)); }

void TDownloader::SetOnProgressProc(TDownloadProgress AValue) { SetLocked(FOnProgressProc, std::move(AValue)); }

void TDownloader::SetOnFailedProc(TNotifyProc AValue) { SetLocked(FOnFailedProc, std::move(AValue)); }

void TDownloader::SetOnCompleteProc(TNotifyProc AValue) { SetLocked(FOnCompleteProc, std::move(AValue)); }

void TDownloader::Execute() { DoDownload(); }

void TDownloader::CreateClientRequest() {
  std::unique_ptr<TAbstractClientRequest> transport = NewClientRequest(
      FWorkMode, TSignatureMode::smNone, ConnectTimeout(), ReadTimeout(), HttpRequestSetting()->ProxyParams());
  // Capturing this is sound because the request owns the transport and frees it before it goes
  // away itself.
  transport->SetReceiveDataCallBack([this](int APercent) { DispatchProgress(APercent); });
  UseTransport(std::move(transport));
}

void TDownloader::DoCancel() {
  std::lock_guard guard(Lock());
  FOnProgress = nullptr;
  FOnFailed = nullptr;
  FOnComplete = nullptr;
  FOnProgressProc = nullptr;
  FOnFailedProc = nullptr;
  FOnCompleteProc = nullptr;
  CancelTransport();
}

std::unique_ptr<QIODevice> TDownloader::CreateDownloadStream() {
  auto stream = std::make_unique<QBuffer>();
  // Opened for both directions so that the completion callback can read back what the transfer
  // wrote.
  stream->open(QIODevice::ReadWrite);
  return stream;
}

void TDownloader::BeforeTransfer() {
  FIsWorking = true;
  CreateClientRequest();
  // The old stream is destroyed before the new one is made; a plain assignment would do it the
  // other way round and could clash in an override that reopens the same target.
  FDownloadStream.reset();
  FDownloadStream = CreateDownloadStream();
}

void TDownloader::Transfer() { FRequest->Get(FDownloadStream.get()); }

void TDownloader::AfterRequest() { FreeClientRequest(); }

void TDownloader::DoDownload() {
  if (GetURL().isEmpty()) {
    FIsWorking = false;
    DispatchFailed();
    return;
  }
  FFailureStatus = 0;
  const std::optional<QString> error = RunExchange([this] {
    BeforeTransfer();
    try {
      Transfer();
      if (!FIsCancel)
        AfterTransfer();
    } catch (...) {
      if (FRequest)
        FFailureStatus = FRequest->LastStatus();
      AfterRequest();
      throw;
    }
    AfterRequest();
  });
  if (error) {
    FreeClientRequest();
    if (!FIsCancel)
      RootLogger()->Error(*error);
    FIsWorking = false;
    DispatchFailed();
  } else if (!FIsCancel && FIsWorking) {
    FIsWorking = false;
    DispatchComplete();
  }
}

void TDownloader::DispatchProgress(int APercent) {
  {
    // Without a listener the transfer is spared a wait for the interface thread. The lock is
    // released before Report: the interface thread could be blocked in Cancel on this lock while
    // this thread waits for it.
    std::lock_guard guard(Lock());
    if (FIsCancel || (!FOnProgress && !FOnProgressProc))
      return;
  }
  Report(FOnProgress, std::tuple(this, APercent), FOnProgressProc, std::tuple(APercent));
}

void TDownloader::DispatchFailed() { Report(FOnFailed, std::tuple(this), FOnFailedProc, std::tuple()); }

// The sender is still alive in the callback because the request is freed only in Finish, after
// Execute returns.
void TDownloader::DispatchComplete() { Report(FOnComplete, std::tuple(this), FOnCompleteProc, std::tuple()); }

// The mode must be set before Start, since CreateClientRequest passes it to the new transport.
TFileUploader::TFileUploader(const QString &AURL) : TDownloader(AURL) { FWorkMode = TServiceWorkMode::wmWrite; }

// No body stream is passed, as the content comes from the form fields. The reply is stored before
// completion is reported, so the callback can read Response.
void TFileUploader::Transfer() { FResponse = FRequest->Post(nullptr); }
