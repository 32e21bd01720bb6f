// TDevServer wires the stand-in together: the store, the long-lived parts
// (capture, faults, nonces, the route families' own state) and, at every
// start, an HTTP server whose routes the families register through the
// shared road of DevRouter.h. What each route does is in its family's unit
// (DevRoutes.h lists them).
#include "DevServer.h"

#include "DevCapture.h"
#include "DevFaults.h"
#include "DevRouter.h"
#include "DevRoutes.h"
#include "DevStore.h"
#include "DevText.h"

#include "DevServerConfig.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace BrioDev {

// Seed() writes this into an empty store only, so a changed build setting does not reach accounts
// already in a data folder.
const char *Demo::Password() { return BrioDevServerConfig::DemoPassword; }

struct TDevServer::TImpl {
  // Declared first because Capture, Nonces and Release below are initialised from it, and members
  // are built in declaration order.
  TDevServerOptions Options;
  // Kept from one start to the next.
  TDevCapture Capture{Options};
  TDevFaults Faults;
  TNonceMemory Nonces{Options};
  TReportLimiter Reports;
  TPluginRelease Release{Options.LatestPluginVersion};
  std::mutex PublishLock;
  std::string AdminSecret;
  // Stays at the last bound port after Stop(), so the addresses remain readable; 0 until the first
  // successful Start().
  int BoundPort = 0;
  // One set per start.
  std::unique_ptr<TDevStore> Store;
  std::unique_ptr<httplib::Server> Server;
  std::unique_ptr<TDevRouter> Router;
  std::thread Thread;

  explicit TImpl(TDevServerOptions AOptions) : Options(std::move(AOptions)) {}

  std::string Web() const { return "http://127.0.0.1:" + std::to_string(BoundPort); }

  // Must run before MakeServer(), which dereferences Store and passes AdminSecret to the admin
  // routes.
  void OpenStore() {
    if (Options.DataDir.empty())
      throw std::runtime_error("a data folder is required");
    // With an error_code the call reports instead of throwing, and a folder that exists already is
    // no error, so each start can repeat it.
    std::error_code ec;
    fs::create_directories(PathFromUtf8(Options.DataDir), ec);
    if (ec)
      throw std::runtime_error("cannot create the data folder " + Options.DataDir + ": " + ec.message());
    Store = std::make_unique<TDevStore>(Utf8FromPath(PathFromUtf8(Options.DataDir) / "brio-devserver.sqlite3"), Options.Clock);
    Store->SetTokenLifetime(Options.TokenLifetimeSeconds);
    // Only a store without users is seeded; a later start on the same folder keeps its accounts
    // and projects.
    if (Store->IsEmpty())
      Store->Seed(Demo::Password());
    // If either step fails the store is closed again, because the methods of TDevServer take a set
    // Store as the sign that it can be queried.
    try {
      RecoverUploads(Options);
      AdminSecret = LoadAdminSecret(BrioDev::AdminSecretFile(Options));
    } catch (...) {
      Store.reset();
      throw;
    }
  }

  void MakeServer() {
    Server = std::make_unique<httplib::Server>();
    httplib::Server &s = *Server;
    // An idle keep-alive connection occupies a pool thread in httplib. One second frees it soon
    // for other clients and keeps Stop() from waiting long.
    s.set_keep_alive_timeout(1);
    // Replies go out in several writes; without this each waits for the
    // client's delayed acknowledgement (about 40 ms per request).
    s.set_tcp_nodelay(true);
    // Bodies go through our own readers, which keep what they need; the
    // library's limit only cuts off what no route could accept.
    s.set_payload_max_length(static_cast<std::size_t>(Options.MaxUploadBytes) + 64 * 1024);
    // At least two threads: a setting of 0 or 1 becomes 2, while the default of 16 stays.
    const int threads = std::max(Options.Threads, 2);
    // httplib calls this once it starts listening and then owns the pool. The count is captured by
    // value because the local variable is gone by then.
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // A port in use must fail instead of being shared (httplib's socket
    // header gives both systems' socket calls).
    s.set_socket_options([](socket_t sock) {
      int yes = 1;
#ifdef _WIN32
      // Windows lets SO_REUSEADDR share a bound port; this option refuses it.
      setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
#else
      // Lets a restart bind a port whose old connections still linger in TIME_WAIT.
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    // Runs on the pool's threads. The captured pointer stays valid because Stop() joins the
    // serving thread before TImpl is destroyed.
    s.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
      Capture.LogRequest(req, res, ClockNow(Options));
    });

    Router = std::make_unique<TDevRouter>(Options, s, *Store, Capture, Faults, Nonces);
    RegisterAccountRoutes(*Router);
    RegisterProjectRoutes(*Router);
    RegisterUploadRoutes(*Router, PublishLock);
    RegisterQRCodeRoutes(*Router);
    RegisterReportRoutes(*Router, Reports);
    RegisterSiteRoutes(*Router, Release);
    RegisterAdminRoutes(*Router, AdminSecret);
    // Kept last: httplib takes the first matching pattern in registration order, so one registered
    // earlier would hide the routes of the families.
    Router->Fallback();
  }
};

TDevServer::TDevServer(TDevServerOptions AOptions) : FImpl(std::make_unique<TImpl>(std::move(AOptions))) {}

// Stopping first is required: destroying a std::thread that is still joinable ends the process.
TDevServer::~TDevServer() { Stop(); }

void TDevServer::Start() {
  TImpl &d = *FImpl;
  if (d.Server)
    throw std::runtime_error("the server is running already");
  d.OpenStore();
  d.Faults.Resume();
  d.MakeServer();
  httplib::Server &s = *d.Server;
  // With port 0 the system picks the port and the socket is bound by this very call, which returns
  // a negative number on failure. A fixed port is only copied here and bound in the condition
  // below.
  const int port = d.Options.Port == 0 ? s.bind_to_any_port(d.Options.Host) : d.Options.Port;
  if (port <= 0 || (d.Options.Port != 0 && !s.bind_to_port(d.Options.Host, d.Options.Port))) {
    // Back to the stopped state, so that a later Start() passes the check at its top and can try
    // again.
    d.Server.reset();
    d.Router.reset();
    d.Store.reset();
    throw std::runtime_error("cannot listen on " + d.Options.Host + ":" + std::to_string(d.Options.Port) +
                             " (is the port in use?)");
  }
  // The port is set here and in the router before the serving thread exists, so no handler can see
  // an old value.
  d.BoundPort = port;
  d.Router->SetPort(port);
  // The lambda holds a plain reference to the server; Stop() joins the thread before it releases
  // the object.
  d.Thread = std::thread([&s] { s.listen_after_bind(); });
  // stop() before the server runs would be lost.
  while (!s.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does nothing when the server is not running, so an explicit call followed by the destructor is
// fine.
void TDevServer::Stop() {
  TImpl &d = *FImpl;
  if (!d.Server)
    return;
  // Comes before the join, which waits for handlers still at work, those held up by a fault
  // included.
  d.Faults.Stop();
  d.Server->stop();
  if (d.Thread.joinable())
    d.Thread.join();
  // Released in reverse order of construction: the server holds the handlers, and the router was
  // built on the store. Capture, faults, nonces and the admin secret stay for the next start.
  d.Server.reset();
  d.Router.reset();
  d.Store.reset();
}

bool TDevServer::IsRunning() const { return FImpl->Server && FImpl->Server->is_running(); }
int TDevServer::Port() const { return FImpl->BoundPort; }
std::string TDevServer::WebAddress() const { return FImpl->Web(); }
std::string TDevServer::ApiBase() const { return FImpl->Web() + "/api/v1/"; }

std::string TDevServer::SignInInstructions() const {
  std::ostringstream s;
  s << "Brio stand-in service on " << WebAddress() << " (API " << ApiBase() << ")\n"
    << "Sign in with " << Demo::Email << " (or the mobile number " << Demo::Mobile << ") and the password "
    << Demo::Password() << "\n"
    << "Create more accounts at " << WebAddress() << "/signup";
  return s.str();
}

void TDevServer::AddFault(const TFault &AFault) { FImpl->Faults.Add(AFault); }
void TDevServer::ClearFaults() { FImpl->Faults.Clear(); }
void TDevServer::HoldRequests(const std::string &APathContains, int ACount) { FImpl->Faults.Hold(APathContains, ACount); }
void TDevServer::ReleaseHeld() { FImpl->Faults.ReleaseHeld(); }
std::size_t TDevServer::HeldCount() const { return FImpl->Faults.HeldCount(); }

std::optional<TCapturedRequest> TDevServer::LastRequest() const { return FImpl->Capture.Last(); }
std::vector<TRequestLogEntry> TDevServer::RecentLog() const { return FImpl->Capture.RecentLog(); }
std::vector<TCapturedRequest> TDevServer::Requests() const { return FImpl->Capture.All(); }
std::size_t TDevServer::RequestCount() const { return FImpl->Capture.Total(); }
void TDevServer::ClearRequests() { FImpl->Capture.Clear(); }

void TDevServer::SetLatestPluginVersion(const std::string &AVersion) { FImpl->Release.SetVersion(AVersion); }
std::string TDevServer::PluginPageURL() const { return FImpl->Release.PageURL(FImpl->Web()); }

bool TDevServer::ConfirmQRCode(const std::string &ATicket, const std::string &AAccount) {
  // False as well while the server is stopped, since there is no store to look in.
  return FImpl->Store && ConfirmTicket(*FImpl->Store, ATicket, AAccount);
}

std::string TDevServer::IssueToken(const std::string &AAccount) {
  if (!FImpl->Store)
    return std::string();
  const auto user = FImpl->Store->FindUserByAccount(AAccount);
  // Gives an empty string for an unknown account, the same answer as for a stopped server.
  return user ? FImpl->Store->IssueToken(user->ID) : std::string();
}

std::string TDevServer::LastClientHash(const std::string &AProjectID) const {
  const auto p = FImpl->Store ? FImpl->Store->FindProject(AProjectID) : std::nullopt;
  return p ? p->LastClientHash : std::string();
}

int TDevServer::UploadCount(const std::string &AProjectID) const {
  return FImpl->Store ? FImpl->Store->UploadCount(AProjectID) : 0;
}

// Worked out from the options alone, so it also answers while the server is stopped.
std::string TDevServer::SiteFolder(const std::string &AProjectID) const {
  return Utf8FromPath(PublishedSite(FImpl->Options, AProjectID));
}

std::vector<std::string> TDevServer::FeedbackReports() const {
  return FImpl->Store ? FImpl->Store->Reports() : std::vector<std::string>();
}

int TDevServer::ProjectCount() const { return FImpl->Store ? FImpl->Store->ProjectCount() : 0; }

bool TDevServer::StoreIntegrityOk() const { return FImpl->Store && FImpl->Store->IntegrityOk(); }

// Empty until the first start has loaded it; kept after Stop().
std::string TDevServer::AdminSecret() const { return FImpl->AdminSecret; }

// The namespace must be spelled out, because inside the class this method hides the free function
// of the same name.
std::string TDevServer::AdminSecretFile() const { return Utf8FromPath(BrioDev::AdminSecretFile(FImpl->Options)); }

} // namespace BrioDev
