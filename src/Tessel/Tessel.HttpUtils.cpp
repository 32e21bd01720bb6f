#include "Tessel.HttpUtils.h"

#include "Tessel.HandOver.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <thread>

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

void TNetworkServiceGroup::AddRequest(TBaseRequest *ARequest) {
  std::lock_guard guard(FLock);
  if (std::find(FGroupList.begin(), FGroupList.end(), ARequest) == FGroupList.end())
    FGroupList.push_back(ARequest);
}

void TNetworkServiceGroup::RemoveRequest(TBaseRequest *ARequest) {
  std::lock_guard guard(FLock);
  FGroupList.erase(std::remove(FGroupList.begin(), FGroupList.end(), ARequest), FGroupList.end());
}

void TNetworkServiceGroup::BeforeRequest(TBaseRequest *ARequest) {
  std::shared_ptr<IBeforeRequestCallback> callback;
  {
    std::lock_guard guard(FLock);
    callback = FCallback;
  }
  if (callback)
    callback->BeforeRequest(ARequest);
}

int TNetworkServiceGroup::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FGroupList.size());
}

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

bool TNetworkServiceGroup::WaitForThreads(int AMilliseconds) {
  QDeadlineTimer deadline(AMilliseconds);
  const bool pumpEvents = IsInterfaceThread();
  std::unique_lock guard(FLock);
  while (FRunningThreads > 0 && !deadline.hasExpired()) {
    if (pumpEvents) {
      // A request thread may wait for the interface thread; let it through
      // (its callbacks see the cancel flag and do nothing).
      guard.unlock();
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
}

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

void TBaseRequest::Detach() {
  try {
    NetworkServiceGroup()->RemoveRequest(this);
  } catch (...) {
  }
  {
    std::lock_guard guard(FGuard->Lock);
    FGuard->Request = nullptr;
  }
  if (!FOwnerConnection)
    return;
  // Qt's disconnect reads the owner again after releasing its own lock, so
  // it is only safe where the owner cannot be going away meanwhile: on the
  // interface thread, where owners live and die. From a request's thread it
  // is handed over; should the owner go first, the connection goes with it.
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || IsInterfaceThread()) {
    QObject::disconnect(FOwnerConnection);
    return;
  }
  PostToThreadOf(app, [connection = FOwnerConnection] { QObject::disconnect(connection); });
}

QString TBaseRequest::GetURL() const {
  if (FParameter->Count() == 0)
    return FURL;
  return FURL + QLatin1Char('?') + FParameter->ToURL();
}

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
  QObject::disconnect(FOwnerConnection);
  FOwnerComponent = AOwner;
  if (!AOwner)
    return;
  // The connection holds the guard, not the request: the request may be
  // gone (on its own thread) by the time the owner is destroyed.
  FOwnerConnection = QObject::connect(AOwner, &QObject::destroyed, [guardRef = FGuard] {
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
  if (FRequestMode == TRequestMode::dmSynchronize) {
    Run();
    return;
  }
  group->ThreadStarted();
  try {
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
  try {
    Execute();
  } catch (const std::exception &e) {
    RootLogger()->Error(QStringLiteral("HttpRequest ") + ExceptionMessage(e));
  } catch (...) {
    RootLogger()->Error(QStringLiteral("HttpRequest ") + GeneralErrorMessage());
  }
  Finish();
}

void TBaseRequest::Cancel() {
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
  try {
    AStep();
  } catch (const std::exception &e) {
    RootLogger()->Error(QStringLiteral("HttpRequest callback ") + ExceptionMessage(e));
  } catch (...) {
    RootLogger()->Error(QStringLiteral("HttpRequest callback ") + GeneralErrorMessage());
  }
}

// ---------------------------------------------------------------- text request

THttpRequest::THttpRequest(const QString &AURL)
    : TBaseRequest(AURL), FResponseHeader(std::make_unique<TParamHeaders>()) {}

THttpRequest::~THttpRequest() { Detach(); }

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
  FStream->close();
  FStream->setData(ABytes);
  FStream->open(QIODevice::ReadOnly);
}

void THttpRequest::SetOnLoadFailed(TOnLoadFailed AValue) {
  std::lock_guard guard(Lock());
  FOnLoadFailed = std::move(AValue);
}

void THttpRequest::SetOnLoadSuccess(TOnLoadSuccess AValue) {
  std::lock_guard guard(Lock());
  FOnLoadSuccess = std::move(AValue);
}

void THttpRequest::SetSuccessProc(TSuccessProc AValue) {
  std::lock_guard guard(Lock());
  FSuccessProc = std::move(AValue);
}

void THttpRequest::SetFailProc(TFailProc AValue) {
  std::lock_guard guard(Lock());
  FFailProc = std::move(AValue);
}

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
  const QString code = signature.SignatureURI(*list);
  if (inForm)
    list->AddFormHeader(setting->SignatureKey(), code, TFormHeaderType::FhText);
  else
    list->Add(setting->SignatureKey(), code);
}

void THttpRequest::CreateClientRequest() {
  std::unique_ptr<TAbstractClientRequest> transport =
      NewClientRequest(TServiceWorkMode::wmRead, FSignatureMode, ConnectTimeout(), ReadTimeout(),
                       HttpRequestSetting()->ProxyParams());
  transport->SetStopFlag(FStopFlag);
  transport->MakeRequest(this);
  std::lock_guard guard(Lock());
  FRequest = std::move(transport);
  if (FIsCancel)
    FRequest->SetCancel(true);
}

void THttpRequest::FreeClientRequest() {
  std::unique_ptr<TAbstractClientRequest> old;
  {
    std::lock_guard guard(Lock());
    old = std::move(FRequest);
  }
}

void THttpRequest::DoCancel() {
  std::lock_guard guard(Lock());
  if (FRequest)
    FRequest->SetCancel(true);
  FOnLoadSuccess = nullptr;
  FOnLoadFailed = nullptr;
  FSuccessProc = nullptr;
  FFailProc = nullptr;
}

void THttpRequest::Execute() {
  FIsWorking = true;
  QString reply;
  bool failed = false;
  QString message;
  try {
    Sign();
    CreateClientRequest();
    if (!FIsCancel) {
      // The transport is only freed on this thread, so no lock is needed to use it.
      TAbstractClientRequest *transport = FRequest.get();
      switch (FMethod) {
      case THttpMethod::HmPOST:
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
        FResponseHeader->Assign(*transport->ResponseHeaders());
        break;
      }
      if (FSignatureMode == TSignatureMode::smSignParameterAndContent && !TSignature().IsValidSignature(reply))
        RaiseGeneralError();
    }
    FreeClientRequest();
  } catch (const std::exception &e) {
    failed = true;
    message = ExceptionMessage(e);
  } catch (...) {
    failed = true;
    message = GeneralErrorMessage();
  }
  if (StopRequested())
    FIsCancel = true; // stopped by its caller: as silent as a cancel
  if (failed) {
    FreeClientRequest();
    // A cancelled request ends silently: its aborted transfer is no error.
    if (!FIsCancel) {
      RootLogger()->Error(QStringLiteral("HttpRequest error. URL = ") + GetURL() + QStringLiteral(" info = ") + message);
      DispatchError(THttpError::hEUnKnown);
    }
  }
  FIsWorking = false;
  if (!failed && !FIsCancel)
    DispatchSuccess(reply);
}

void THttpRequest::DispatchSuccess(const QString &AText) {
  if (FIsCancel)
    return;
  Deliver([this, &AText] {
    // Read when it runs: the owner may have been destroyed while this step
    // waited for the interface thread.
    TOnLoadSuccess event;
    TSuccessProc proc;
    {
      std::lock_guard guard(Lock());
      if (FIsCancel)
        return;
      event = FOnLoadSuccess;
      proc = FSuccessProc;
    }
    if (event)
      event(AText);
    if (proc)
      proc(AText);
  });
}

void THttpRequest::DispatchError(THttpError AError) {
  if (FIsCancel)
    return;
  Deliver([this, AError] {
    TOnLoadFailed event;
    TFailProc proc;
    {
      std::lock_guard guard(Lock());
      if (FIsCancel)
        return;
      event = FOnLoadFailed;
      proc = FFailProc;
    }
    if (event)
      event(AError);
    if (proc)
      proc(AError);
  });
}

// ---------------------------------------------------------------- downloader

TDownloader::TDownloader(const QString &AURL) : TBaseRequest(AURL) {}

TDownloader::~TDownloader() { Detach(); }

void TDownloader::SetOnProgress(TProgressEvent AValue) {
  std::lock_guard guard(Lock());
  FOnProgress = std::move(AValue);
}

void TDownloader::SetOnFailed(TFailedEvent AValue) {
  std::lock_guard guard(Lock());
  FOnFailed = std::move(AValue);
}

void TDownloader::SetOnComplete(TCompleteEvent AValue) {
  std::lock_guard guard(Lock());
  FOnComplete = std::move(AValue);
}

void TDownloader::SetOnProgressProc(TDownloadProgress AValue) {
  std::lock_guard guard(Lock());
  FOnProgressProc = std::move(AValue);
}

void TDownloader::SetOnFailedProc(TNotifyProc AValue) {
  std::lock_guard guard(Lock());
  FOnFailedProc = std::move(AValue);
}

void TDownloader::SetOnCompleteProc(TNotifyProc AValue) {
  std::lock_guard guard(Lock());
  FOnCompleteProc = std::move(AValue);
}

void TDownloader::Execute() { DoDownload(); }

void TDownloader::CreateClientRequest() {
  std::unique_ptr<TAbstractClientRequest> transport = NewClientRequest(
      FWorkMode, TSignatureMode::smNone, ConnectTimeout(), ReadTimeout(), HttpRequestSetting()->ProxyParams());
  transport->SetReceiveDataCallBack([this](int APercent) { DispatchProgress(APercent); });
  transport->SetStopFlag(FStopFlag);
  transport->MakeRequest(this);
  std::lock_guard guard(Lock());
  FRequest = std::move(transport);
  if (FIsCancel)
    FRequest->SetCancel(true);
}

void TDownloader::FreeClientRequest() {
  std::unique_ptr<TAbstractClientRequest> old;
  {
    std::lock_guard guard(Lock());
    old = std::move(FRequest);
  }
}

void TDownloader::DoCancel() {
  std::lock_guard guard(Lock());
  FOnProgress = nullptr;
  FOnFailed = nullptr;
  FOnComplete = nullptr;
  FOnProgressProc = nullptr;
  FOnFailedProc = nullptr;
  FOnCompleteProc = nullptr;
  if (FRequest)
    FRequest->SetCancel(true);
}

std::unique_ptr<QIODevice> TDownloader::CreateDownloadStream() {
  auto stream = std::make_unique<QBuffer>();
  stream->open(QIODevice::ReadWrite);
  return stream;
}

void TDownloader::BeforeTransfer() {
  FIsWorking = true;
  CreateClientRequest();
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
  bool failed = false;
  QString message;
  try {
    BeforeTransfer();
    try {
      Transfer();
      if (!FIsCancel)
        AfterTransfer();
    } catch (...) {
      AfterRequest();
      throw;
    }
    AfterRequest();
  } catch (const std::exception &e) {
    failed = true;
    message = ExceptionMessage(e);
  } catch (...) {
    failed = true;
    message = GeneralErrorMessage();
  }
  if (StopRequested())
    FIsCancel = true; // stopped by its caller: as silent as a cancel
  if (failed) {
    FreeClientRequest();
    if (!FIsCancel)
      RootLogger()->Error(message);
    FIsWorking = false;
    DispatchFailed();
  } else if (!FIsCancel && FIsWorking) {
    FIsWorking = false;
    DispatchComplete();
  }
}

void TDownloader::DispatchProgress(int APercent) {
  {
    std::lock_guard guard(Lock());
    if (FIsCancel || (!FOnProgress && !FOnProgressProc))
      return;
  }
  Deliver([this, APercent] {
    TProgressEvent event;
    TDownloadProgress proc;
    {
      std::lock_guard guard(Lock());
      if (FIsCancel)
        return;
      event = FOnProgress;
      proc = FOnProgressProc;
    }
    if (event)
      event(this, APercent);
    if (proc)
      proc(APercent);
  });
}

void TDownloader::DispatchFailed() {
  Deliver([this] {
    TFailedEvent event;
    TNotifyProc proc;
    {
      std::lock_guard guard(Lock());
      if (FIsCancel)
        return;
      event = FOnFailed;
      proc = FOnFailedProc;
    }
    if (event)
      event(this);
    if (proc)
      proc();
  });
}

void TDownloader::DispatchComplete() {
  Deliver([this] {
    TCompleteEvent event;
    TNotifyProc proc;
    {
      std::lock_guard guard(Lock());
      if (FIsCancel)
        return;
      event = FOnComplete;
      proc = FOnCompleteProc;
    }
    if (event)
      event(this);
    if (proc)
      proc();
  });
}

std::unique_ptr<QIODevice> TMemoryDownload::CreateDownloadStream() {
  auto stream = std::make_unique<QBuffer>();
  stream->open(QIODevice::ReadWrite);
  return stream;
}

TFileUploader::TFileUploader(const QString &AURL) : TDownloader(AURL) { FWorkMode = TServiceWorkMode::wmWrite; }

void TFileUploader::Transfer() { FResponse = FRequest->Post(nullptr); }
