// The road every request of the stand-in takes, shared by all route
// families: the body is read within limits, the request is kept for
// inspection, injected faults come first, and an API operation is checked
// (client header, signature, fresh nonce, token) before its handler runs; the
// handler's reply goes out in the service's envelope.
//
// A route family registers its routes with Api (operations under "/api/v1/"
// and "/apiforapp/v1/") and Page (web pages); a route with a road of its own
// (the upload, the administrative call) builds it from ReadBody, Check,
// Handle and Send.
#pragma once

#include "DevBody.h"
#include "DevServer.h"
#include "DevStore.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace BrioDev {

class TDevCapture;
class TDevFaults;

// Envelope codes of refusals; 0 is success and 1 means "update available".
namespace Code {
constexpr int BadInput = 400;
constexpr int BadToken = 401;
constexpr int Forbidden = 403;
constexpr int NotFound = 404;
constexpr int Gone = 410;
constexpr int TooLarge = 413;
constexpr int NotZip = 415;
constexpr int UnsafeArchive = 422;
constexpr int ServerError = 500;
constexpr int BadClient = 1001;
constexpr int Unsigned = 1002;
constexpr int BadSignature = 1003;
constexpr int RepeatedParameter = 1004;
constexpr int Replayed = 1005;
constexpr int TokenExpired = 1006;
constexpr int TooManyRequests = 429;
} // namespace Code

// What an operation answers, sent as {"code", "message", "payload"}.
struct TReply {
  int Code = 0;
  std::string Message = "ok";
  nlohmann::json Payload = nlohmann::json::object();
};

inline TReply Refuse(int ACode, std::string AMessage) {
  return TReply{ACode, std::move(AMessage), nlohmann::json::object()};
}

// Who may call an operation: anyone, any client token (the default token
// included), or a signed-in user.
enum class TAuth { None, AnyToken, User };

// The checks an operation asks for.
struct TRule {
  bool AppHeader = true;
  bool Signed = true;
  TAuth Auth = TAuth::User;
};

// One call of an operation, as its handler sees it.
struct TCall {
  const httplib::Request &Req;
  const TCapturedRequest &Seen;
  std::optional<TUserRow> User; // set when the rule asked for a user
  TBody &Body;
};

using TApiHandler = std::function<TReply(TCall &)>;
using TPageHandler = std::function<void(const httplib::Request &, const TCapturedRequest &, httplib::Response &)>;

// The nonces of signed requests seen within the window, so that a request is
// accepted only once. Only the newest MaxRememberedNonces are remembered, so
// memory stays bounded. Thread-safe.
class TNonceMemory {
public:
  explicit TNonceMemory(const TDevServerOptions &AOptions) : FOptions(AOptions) {}
  // False when the nonce was seen within the window.
  bool Fresh(const std::string &ANonce, std::int64_t ANow);

private:
  const TDevServerOptions &FOptions;
  std::mutex FLock;
  std::deque<std::pair<std::int64_t, std::string>> FOrder; // (time seen, nonce), oldest first
  std::unordered_set<std::string> FNonces;
};

// One per running server; the handlers it registers refer to it.
class TDevRouter {
public:
  TDevRouter(const TDevServerOptions &AOptions, httplib::Server &AServer, TDevStore &AStore, TDevCapture &ACapture,
             TDevFaults &AFaults, TNonceMemory &ANonces)
      : FOptions(AOptions), FServer(AServer), FStore(AStore), FCapture(ACapture), FFaults(AFaults), FNonces(ANonces) {}

  const TDevServerOptions &Options() const { return FOptions; }
  httplib::Server &Server() const { return FServer; }
  TDevStore &Store() const { return FStore; }
  TDevCapture &Capture() const { return FCapture; }
  // The port is known once the server is bound, before the first request.
  void SetPort(int APort) { FPort = APort; }
  std::string Web() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  std::int64_t Now() const;

  // An API operation ("GET", "POST" or "PUT") at a path below the API prefix
  // (a regular expression; its groups reach the handler as Req.matches).
  void Api(const char *AMethod, const std::string &APath, TRule ARule, TApiHandler AHandler);
  // A web page ("GET" or "POST"): captured and subject to faults like the API.
  void Page(const char *AMethod, const std::string &APattern, TPageHandler AHandler);
  // Bodies sent anywhere else are read and dropped. Registered last.
  void Fallback();

  // The pattern of an API path, under either prefix.
  static std::string ApiPattern(const std::string &APath);
  // Reads a body with the limits of an ordinary form, or with the given
  // folder and cap for its file parts.
  void ReadBody(const httplib::Request &AReq, httplib::Response &ARes, const httplib::ContentReader &AReader,
                TBody &AOut, std::size_t ATextCap, const std::filesystem::path &AStoreDir = {},
                std::uint64_t AFileCap = 0) const;
  // Header, signature, nonce and token checks; a refusal, or nothing when the
  // call may go on (AUser is then set when the rule asked for a user).
  std::optional<TReply> Check(const TRule &ARule, const TCapturedRequest &ASeen, std::optional<TUserRow> &AUser,
                              bool ARecordNonce = true);
  // The common road of an API request whose body has been read.
  void Handle(const httplib::Request &AReq, httplib::Response &ARes, const TRule &ARule, TBody &ABody,
              const TApiHandler &AHandler);
  static void Send(httplib::Response &ARes, const TReply &AReply);

private:
  const TDevServerOptions &FOptions;
  httplib::Server &FServer;
  TDevStore &FStore;
  TDevCapture &FCapture;
  TDevFaults &FFaults;
  TNonceMemory &FNonces;
  int FPort = 0;
};

} // namespace BrioDev
