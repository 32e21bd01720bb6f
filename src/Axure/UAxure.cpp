#include "UAxure.h"

#include "NotifyServerModule.h"
#include "Tessel.CurlLibrary.h"
#include "Tessel.HandOver.h"
#include "Tessel.LoadGate.h"
#include "Tessel.Logger.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDevice>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#ifdef __linux__
#include <pthread.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int PollInterval = 3000;
constexpr long SecondClientConnectTimeoutMs = 10000;
constexpr qint64 MaxReservedBody = 64 * 1024 * 1024;
// How long destruction waits for polls in flight; a cancelled transfer ends
// within about a second.
constexpr auto PollShutdownWait = std::chrono::seconds(5);
// A poll ends within this time whatever the preview server does (accepts and
// never answers, sends an endless body); a stale answer is worth nothing.
constexpr int PollTimeoutMs = 2500;

// ---------------------------------------------------------------------------
// FetchURL

struct TTransfer {
  QIODevice *Target = nullptr;
  const std::atomic<bool> *Abort = nullptr;
  const std::atomic<bool> *Stop = nullptr; // a second reason to end, for fetches ahead
  QByteArray StatusLine;
};

size_t WriteBody(char *AData, size_t ASize, size_t ACount, void *AUser) {
  auto *transfer = static_cast<TTransfer *>(AUser);
  const size_t bytes = ASize * ACount;
  if (!transfer->Target)
    return bytes; // read and discarded
  return transfer->Target->write(AData, static_cast<qint64>(bytes)) == static_cast<qint64>(bytes) ? bytes : 0;
}

size_t ReadHeader(char *AData, size_t ASize, size_t ACount, void *AUser) {
  auto *transfer = static_cast<TTransfer *>(AUser);
  const size_t bytes = ASize * ACount;
  const QByteArrayView line(AData, static_cast<qsizetype>(bytes));
  if (line.startsWith("HTTP/")) {
    transfer->StatusLine = line.trimmed().toByteArray(); // the last one wins after redirects
  } else if (line.size() > 15 && qstrnicmp(line.data(), "content-length:", 15) == 0) {
    // Room for the whole body at once, instead of growing it step by step;
    // only as much as a real file may need, whatever the server claims.
    auto *buffer = qobject_cast<QBuffer *>(transfer->Target);
    bool ok = false;
    const qint64 length = line.sliced(15).trimmed().toLongLong(&ok);
    if (buffer && ok && length > 0 && length <= MaxReservedBody && buffer->size() == 0)
      buffer->buffer().reserve(static_cast<qsizetype>(length));
  }
  return bytes;
}

// A bound on the fetches of the thread that sets it (a preview poll's own
// thread): libcurl calls Progress at least about once a second, whatever the
// server does, so a fetch past the bound ends within a second of it.
thread_local QDeadlineTimer GFetchDeadline(QDeadlineTimer::Forever);

int Progress(void *AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto *transfer = static_cast<TTransfer *>(AUser);
  if (GFetchDeadline.hasExpired())
    return 1;
  return (transfer->Abort && transfer->Abort->load()) || (transfer->Stop && transfer->Stop->load()) ? 1 : 0;
}

bool IsSocketLevel(CURLcode ACode) {
  switch (ACode) {
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_CONNECT:
  case CURLE_OPERATION_TIMEDOUT:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
  case CURLE_ABORTED_BY_CALLBACK:
    return true;
  default:
    return false;
  }
}

struct TCurlHandle {
  CURL *Handle = curl_easy_init();
  QByteArray Agent = AxureUserAgent().toUtf8();
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  ~TCurlHandle() { curl_easy_cleanup(Handle); }

  // The options that stay the same for every fetch of one client.
  void Setup(bool AFirstClient) {
    if (!Handle) {
      const QString why = CurlLibrary::LoadError();
      RaiseSystemError(QStringLiteral("Cannot create an HTTP client.") +
                       (why.isEmpty() ? QString() : QStringLiteral(" ") + why));
    }
    CURL *h = Handle;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // the preview is local; never through a proxy
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, Agent.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, ErrorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Small requests and replies on a kept-alive connection: no waiting for
    // acknowledgements.
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    // A preview that stops answering ends the fetch instead of holding it
    // for ever (the second client keeps its own, longer connection limit).
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, FetchLowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, FetchLowSpeedSeconds);
    if (AFirstClient) {
      curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, FetchConnectTimeoutMs);
    } else {
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, SecondClientConnectTimeoutMs);
    }
  }
};

// One GET on a handle that keeps its connection for the next one; returns
// the curl code and fills AError with a readable message.
CURLcode Get(TCurlHandle &ACurl, const QByteArray &AURL, TTransfer &ATransfer, QString &AError, long &AStatus) {
  CURL *h = ACurl.Handle;
  ACurl.ErrorBuffer[0] = 0;
  curl_easy_setopt(h, CURLOPT_URL, AURL.constData());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ATransfer);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ATransfer);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ATransfer);
  const CURLcode code = curl_easy_perform(h);
  AStatus = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &AStatus);
  if (code != CURLE_OK) {
    AError = QString::fromUtf8(ACurl.ErrorBuffer[0] ? ACurl.ErrorBuffer : curl_easy_strerror(code));
    if (code == CURLE_ABORTED_BY_CALLBACK)
      AError = QStringLiteral("The request was cancelled.");
  }
  return code;
}

void Rewind(QIODevice *ATarget) {
  if (auto *buffer = qobject_cast<QBuffer *>(ATarget)) {
    buffer->buffer().clear();
    buffer->seek(0);
  } else if (auto *file = qobject_cast<QFileDevice *>(ATarget)) {
    file->seek(0);
    file->resize(0);
  } else {
    ATarget->seek(0);
  }
}

} // namespace

QString AxureUserAgent() {
  return QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                        "Chrome/73.0.3683.103 Safari/537.36");
}

struct TFetchSession::TImpl {
  std::unique_ptr<TCurlHandle> First;
  std::unique_ptr<TCurlHandle> Second;
  // The last address fetched, as given and as checked: a session that
  // fetches one address again and again (the preview poll) parses it once.
  QString LastURL;
  QByteArray LastAddress;

  TCurlHandle &Client(bool AFirst) {
    std::unique_ptr<TCurlHandle> &client = AFirst ? First : Second;
    if (!client) {
      client = std::make_unique<TCurlHandle>();
      client->Setup(AFirst);
    }
    return *client;
  }
};

TFetchSession::TFetchSession() : FImpl(std::make_unique<TImpl>()) {}

TFetchSession::~TFetchSession() = default;

namespace {

QString StatusText(const TTransfer &ATransfer, long AStatus) {
  return ATransfer.StatusLine.isEmpty() ? QStringLiteral("HTTP error %1").arg(AStatus)
                                        : QString::fromLatin1(ATransfer.StatusLine);
}

QByteArray CheckedAddress(const QString &AURL) {
  const QUrl url(AURL, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
    RaiseSystemError(QStringLiteral("Invalid URL: ") + AURL);
  return url.toEncoded();
}

} // namespace

const QByteArray &TFetchSession::Address(const QString &AURL) {
  if (FImpl->LastAddress.isEmpty() || AURL != FImpl->LastURL) {
    QByteArray address = CheckedAddress(AURL); // raises for an invalid one
    FImpl->LastURL = AURL;
    FImpl->LastAddress = std::move(address);
  }
  return FImpl->LastAddress;
}

void TFetchSession::Fetch(const QString &AURL, QIODevice *AResponseContent, const std::atomic<bool> *AAbort,
                          const std::atomic<bool> *AStop) {
  const QByteArray normalized = Address(AURL);
  TTransfer first{AResponseContent, AAbort, AStop, {}};
  QString error;
  long status = 0;
  const CURLcode code = Get(FImpl->Client(true), normalized, first, error, status);
  if (code == CURLE_OK)
    return;
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    if (!AResponseContent)
      throw EHttpStatusError(static_cast<int>(status), StatusText(first, status));
  } else if (IsSocketLevel(code)) {
    throw ESocketError(error);
  } else if (!AResponseContent) {
    RaiseSystemError(error);
  }

  // Anything else: a lenient client that takes whatever the server answers.
  Rewind(AResponseContent);
  TTransfer second{AResponseContent, AAbort, AStop, {}};
  const CURLcode retry = Get(FImpl->Client(false), normalized, second, error, status);
  if (retry == CURLE_OK)
    return;
  if (IsSocketLevel(retry))
    throw ESocketError(error);
  RaiseSystemError(error);
}

void TFetchSession::FetchFile(const QString &AURL, QIODevice *AResponseContent, const std::atomic<bool> *AAbort,
                              const std::atomic<bool> *AStop) {
  const QByteArray normalized = Address(AURL);
  TTransfer first{AResponseContent, AAbort, AStop, {}};
  QString error;
  long status = 0;
  CURLcode code = Get(FImpl->Client(true), normalized, first, error, status);
  const TTransfer *answered = &first;
  TTransfer second{AResponseContent, AAbort, AStop, {}};
  if (code == CURLE_HTTP_RETURNED_ERROR)
    throw EHttpStatusError(static_cast<int>(status), StatusText(first, status));
  if (code != CURLE_OK && !IsSocketLevel(code)) {
    // The same second try as Fetch, for a reply the first client could
    // not take; its status decides all the same.
    Rewind(AResponseContent);
    code = Get(FImpl->Client(false), normalized, second, error, status);
    answered = &second;
  }
  if (code != CURLE_OK) {
    if (IsSocketLevel(code))
      throw ESocketError(error);
    RaiseSystemError(error);
  }
  if (status < 200 || status > 299)
    throw EHttpStatusError(static_cast<int>(status), StatusText(*answered, status));
}

void FetchURL(const QString &AURL, QIODevice *AResponseContent, const std::atomic<bool> *AAbort) {
  TFetchSession().Fetch(AURL, AResponseContent, AAbort);
}

// ---------------------------------------------------------------------------
// TAxurePreviewListener

struct TAxurePreviewListener::TShared {
  std::mutex Lock;
  std::condition_variable Cond;
  bool Quit = false; // the listener is going away; guarded by Lock
  // The poll worker: one thread for the listener's life, started by the
  // first poll, asked for one poll at a time. Worker is used on the
  // interface thread only; the rest is guarded by Lock.
  std::thread Worker;
  bool PollAsked = false;
  QString PollURL;
  bool WorkerEnded = false;
  std::atomic<bool> Abort{false};
  std::atomic<bool> IsPreviewState{false};
  TNotifyEvent OnActivateEvent; // guarded by Lock
  // Only used on the interface thread, and only while Quit is false.
  TAxurePreviewListener *Owner = nullptr;
};

namespace {

// The notify server module's entry points, loaded once and kept.
struct TNotifyModule {
  TBrioNotifyServerStart Start = nullptr;
  TBrioNotifyServerStop Stop = nullptr;
  QString Error; // why it could not be loaded
};

// Beside the program first (a build, or an install that keeps everything in
// one folder), then where the install puts modules.
const TNotifyModule &NotifyModule() {
  static const TNotifyModule module = [] {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(BRIO_NOTIFY_MODULE_NAME);
    QString error;
    const QStringList paths{dir + QLatin1Char('/') + name,
                            dir + QLatin1Char('/') + QLatin1String(BrioConfig::ModuleDir) + QLatin1Char('/') + name};
    for (const QString &path : paths) {
      QLibrary library(path); // never unloaded: a server's threads run its code
      if (!library.load()) {
        error += (error.isEmpty() ? QString() : QStringLiteral("; ")) + library.errorString();
        continue;
      }
      TNotifyModule found;
      found.Start = reinterpret_cast<TBrioNotifyServerStart>(library.resolve(BRIO_NOTIFY_SERVER_START));
      found.Stop = reinterpret_cast<TBrioNotifyServerStop>(library.resolve(BRIO_NOTIFY_SERVER_STOP));
      if (found.Start && found.Stop)
        return found;
      error += (error.isEmpty() ? QString() : QStringLiteral("; ")) + library.fileName() +
               QStringLiteral(" is not the notify server module");
    }
    TNotifyModule missing;
    missing.Error = error;
    return missing;
  }();
  return module;
}

} // namespace

struct TAxurePreviewListener::TNotifyServer {
  // What the server's connection threads call back with; outlives them.
  std::weak_ptr<TShared> Shared;
  TBrioNotifyServer *Server = nullptr;
  int Port = 0;

  ~TNotifyServer() {
    if (Server)
      NotifyModule().Stop(Server); // waits for the handlers in flight
  }

  static void HandleRequest(void *AContext) {
    auto *self = static_cast<TNotifyServer *>(AContext);
    if (auto shared = self->Shared.lock()) {
      TNotifyEvent event;
      {
        std::lock_guard guard(shared->Lock);
        if (!shared->Quit)
          event = shared->OnActivateEvent;
      }
      if (event)
        event(nullptr);
    }
  }
};

TAxurePreviewListener::TAxurePreviewListener(QObject *AOwner, int ANotifyPort, TAxureTemplates ATemplates)
    : QObject(AOwner), FTimer(new QTimer(this)), FNotifyPort(ANotifyPort), FTemplates(std::move(ATemplates)),
      FShared(std::make_shared<TShared>()) {
  FShared->Owner = this;
  FTimer->setInterval(PollInterval);
  connect(FTimer, &QTimer::timeout, this, &TAxurePreviewListener::OnTimer);
}

TAxurePreviewListener::~TAxurePreviewListener() {
  if (!FIsQuit) {
    TLogger::GetInstance()->Error(QStringLiteral("TAxurePreviewListener destroyed without Stop"));
    Stop();
  }
  // No request may reach us once we are gone.
  FHttpServer.reset();
  std::thread worker;
  {
    std::unique_lock lock(FShared->Lock);
    FShared->Quit = true;
    FShared->Abort = true; // a transfer in flight ends within about a second
    FShared->Cond.notify_all();
    if (!FShared->Worker.joinable())
      return;
    const bool ended = FShared->Cond.wait_for(lock, PollShutdownWait, [this] { return FShared->WorkerEnded; });
    worker = std::move(FShared->Worker);
    if (!ended) {
      // Stuck outside the transfer (never seen): it keeps the shared state
      // alive and hands nothing over once it goes on.
      worker.detach();
      return;
    }
  }
  worker.join();
}

void TAxurePreviewListener::Start() {
  if (FIsQuit)
    RaiseGeneralError();
  StartRunAxurePreviewChangeNotify();
  StartPoll();
  FIsRunning = true;
}

void TAxurePreviewListener::Stop() {
  FTimer->stop();
  FIsQuit = true;
}

void TAxurePreviewListener::SetEnable(bool AValue) {
  FEnable = AValue;
  if (AValue && !FIsQuit)
    FTimer->start();
  else
    FTimer->stop();
}

bool TAxurePreviewListener::IsPreviewState() const { return FShared->IsPreviewState; }

void TAxurePreviewListener::SetIsPreviewState(bool AValue) { FShared->IsPreviewState = AValue; }

void TAxurePreviewListener::SetOnActivateEvent(TNotifyEvent AEvent) {
  std::lock_guard guard(FShared->Lock);
  FShared->OnActivateEvent = std::move(AEvent);
}

int TAxurePreviewListener::NotifyServerPort() const { return FHttpServer ? FHttpServer->Port : 0; }

bool TAxurePreviewListener::IsTimerActive() const { return FTimer->isActive(); }

void TAxurePreviewListener::SetPollInterval(int AMilliseconds) { FTimer->setInterval(AMilliseconds); }

void TAxurePreviewListener::StartRunAxurePreviewChangeNotify() {
  // While the program starts, after its first frame: the server's module
  // and the libraries it brings are loaded then.
  LoadGate::WhenReleased(this, [this] {
    // Two steps, each on its own: a template that cannot be prepared (a
    // standard user may not write into Axure's program folder) must not keep
    // the notify server from starting, and polling goes on regardless.
    try {
      InjectNotifyScript();
    } catch (const std::exception &e) {
      TLogger::GetInstance()->Error(QStringLiteral("InjectNotifyScript ") + ExceptionMessage(e));
    }
    try {
      StartNotifyServer();
    } catch (const std::exception &e) {
      TLogger::GetInstance()->Error(QStringLiteral("StartNotifyServer ") + ExceptionMessage(e));
    }
  });
}

void TAxurePreviewListener::InjectNotifyScript() {
  const TTemplateResults results = PrepareTemplates(FTemplates);
  for (const TTemplateResult &result : results) {
    if (result.Outcome == TTemplateResult::TOutcome::Changed)
      TLogger::GetInstance()->Info(QStringLiteral("InjectNotifyScript prepared ") +
                                   QDir::toNativeSeparators(result.Path));
  }
  // At every start the same templates fail the same way: once is enough.
  LogFailuresOnce(results, FTemplates.ReportedFile, QStringLiteral("InjectNotifyScript"));
}

void TAxurePreviewListener::StartNotifyServer() {
  if (FHttpServer)
    return; // already up from an earlier Start
  const TNotifyModule &module = NotifyModule();
  if (!module.Start)
    throw ENetworkServerError(QStringLiteral("The notify server module could not be loaded: ") + module.Error);
  auto server = std::make_unique<TNotifyServer>();
  server->Shared = FShared;
  // Every request, whatever its method or path, only brings the window forward.
  server->Server = module.Start(FNotifyPort, &TNotifyServer::HandleRequest, server.get(), &server->Port);
  if (!server->Server) {
    if (FNotifyPort == 0)
      throw ENetworkServerError(QStringLiteral("Could not bind the notify server to 127.0.0.1."));
    throw ENetworkServerError(QStringLiteral("Could not bind socket. Address 127.0.0.1:") +
                              QString::number(FNotifyPort) + QStringLiteral(" already in use."));
  }
  FHttpServer = std::move(server);
}

void TAxurePreviewListener::OnTimer() {
  FTimer->stop();
  StartPoll();
}

void TAxurePreviewListener::StartPoll() {
  // One poll at a time: the one in flight starts the timer again when it
  // ends, so nothing is lost by not starting another.
  if (FPollInFlight)
    return;
  FPollInFlight = true;
  std::lock_guard guard(FShared->Lock);
  FShared->PollURL = FURL;
  FShared->PollAsked = true;
  if (FShared->Worker.joinable())
    FShared->Cond.notify_all();
  else
    FShared->Worker = std::thread(&TAxurePreviewListener::PollWorker, FShared);
}

void TAxurePreviewListener::PollWorker(const std::shared_ptr<TShared> &AShared) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "brio-poll"); // for the system's tools
#endif
  TShared &shared = *AShared;
  // One session for all polls: the connection to the preview server is kept
  // between them (a dropped one is made again by the next poll).
  TFetchSession session;
  for (;;) {
    QString url;
    {
      std::unique_lock lock(shared.Lock);
      shared.Cond.wait(lock, [&] { return shared.Quit || shared.PollAsked; });
      if (shared.Quit)
        break;
      shared.PollAsked = false;
      url = shared.PollURL;
    }
    bool isPreview = false;
    try {
      GFetchDeadline = QDeadlineTimer(PollTimeoutMs);
      session.Fetch(url, nullptr, &shared.Abort);
      isPreview = true;
    } catch (...) {
      isPreview = false;
    }
    shared.IsPreviewState = isPreview;
    if (shared.Abort)
      continue; // the listener is going away: nothing to hand over
    // The result goes to the interface thread; the next poll is asked for
    // from there once it ran, so the worker only waits for that.
    PostToThreadOf(QCoreApplication::instance(), [AShared, isPreview] {
      TAxurePreviewListener *owner = nullptr;
      {
        std::lock_guard guard(AShared->Lock);
        if (!AShared->Quit)
          owner = AShared->Owner;
      }
      if (owner)
        owner->PollDone(isPreview);
    });
  }
  {
    std::lock_guard guard(shared.Lock);
    shared.WorkerEnded = true;
  }
  shared.Cond.notify_all();
}

void TAxurePreviewListener::PollDone(bool AIsPreview) {
  FPollInFlight = false;
  QPointer<TAxurePreviewListener> self(this);
  if (FOnAxurePreviewState) {
    try {
      FOnAxurePreviewState(AIsPreview);
    } catch (const std::exception &e) {
      TLogger::GetInstance()->Error(QStringLiteral("DispatchPreviewState ") + ExceptionMessage(e));
    }
  }
  // The handler may have destroyed us.
  if (!self)
    return;
  // Polling goes on after a poll whatever Enable says meanwhile; only a
  // stopped listener stays quiet.
  if (!FIsQuit)
    FTimer->start();
}
