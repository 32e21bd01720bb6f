/*
 * Registers routes on the HTTP server and takes each request through a fixed series of steps. For
 * API routes, Handle describes and remembers the request, applies faults, refuses unusable bodies,
 * runs Check and only then calls the handler, whose reply leaves through Send. Page follows the
 * same start without Check and answers in HTML. Handlers run later than their registration and use
 * this object, so it must live as long as the server can call them.
 */
#include "DevRouter.h"

#include "DevCapture.h"
#include "DevFaults.h"
#include "DevPages.h"
#include "DevSignature.h"
#include "DevText.h"

#include "BrioConfig.h"

namespace BrioDev {

namespace {
// The group is non-capturing, so the first group of an operation's own path is still number 1 in
// Req.matches.
constexpr const char ApiPrefix[] = R"(/(?:api|apiforapp)/v1/)";

std::string BearerToken(const TCapturedRequest &ASeen) {
  const std::string h = ASeen.Header("Authorization");
  const std::string prefix = "Bearer ";
  // Another scheme, or no header, gives an empty token.
  return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
}
} // namespace

bool TNonceMemory::Fresh(const std::string &ANonce, std::int64_t ANow) {
  std::lock_guard g(FLock);
  // Times are in order, so only the front needs checking. With a window of 60 seconds, a nonce
  // seen at 100 is still known at 159 and forgotten at 160.
  while (!FOrder.empty() && FOrder.front().first <= ANow - FOptions.NonceWindowSeconds) {
    // Queue and set must shrink together: a nonce left only in the set would be refused for good.
    FNonces.erase(FOrder.front().second);
    FOrder.pop_front();
  }
  // The insert is test and record in one. A repeat does not renew the time, so the window runs
  // from the first sighting.
  if (!FNonces.insert(ANonce).second)
    return false;
  FOrder.emplace_back(ANow, ANonce);
  while (FOrder.size() > FOptions.MaxRememberedNonces) {
    FNonces.erase(FOrder.front().second);
    FOrder.pop_front();
  }
  return true;
}

std::int64_t TDevRouter::Now() const { return ClockNow(FOptions); }

std::string TDevRouter::ApiPattern(const std::string &APath) { return std::string(ApiPrefix) + APath; }

void TDevRouter::ReadBody(const httplib::Request &AReq, httplib::Response &ARes, const httplib::ContentReader &AReader,
                          TBody &AOut, std::size_t ATextCap, const std::filesystem::path &AStoreDir,
                          std::uint64_t AFileCap) const {
  // The qualifier is needed, as the member of the same name hides the free function.
  BrioDev::ReadBody(AReq, ARes, AReader, TBodyLimits{ATextCap, AStoreDir, AFileCap, FCapture.HeadBytes()}, AOut);
  // Only after the read are the size and completeness final; LogRequest relies on them.
  FCapture.NoteBody(AReq, AOut);
}

void TDevRouter::Send(httplib::Response &ARes, const TReply &AReply) {
  // Refusals also travel with HTTP status 200; a bad token shows as 401 in the envelope's code
  // only.
  ARes.status = 200;
  ARes.set_content(
      nlohmann::json{{"code", AReply.Code}, {"message", AReply.Message}, {"payload", AReply.Payload}}.dump(),
      "application/json; charset=utf-8");
}

std::optional<TReply> TDevRouter::Check(const TRule &ARule, const TCapturedRequest &ASeen,
                                        std::optional<TUserRow> &AUser, bool ARecordNonce) {
  if (ARule.AppHeader && ASeen.Header("X-ORCALINE-APP").rfind("brio-for-axure|", 0) != 0)
    return Refuse(Code::BadClient, "unknown client: the X-ORCALINE-APP header is missing or wrong");
  if (ARule.Signed) {
    // POST requests are signed over their form fields, the others over the query.
    const TPairs &signedList = ASeen.Method == "POST" ? ASeen.FormFields : ASeen.QueryParams;
    const TSignCheck check = CheckSignature(signedList);
    if (check == TSignCheck::Unsigned)
      return Refuse(Code::Unsigned, "the request is not signed");
    if (check == TSignCheck::Repeated)
      return Refuse(Code::RepeatedParameter, "the request names a parameter more than once");
    if (check == TSignCheck::Bad)
      return Refuse(Code::BadSignature, "the request signature is wrong");
    // Comes after the signature check, so a wrongly signed request cannot use up a nonce. With
    // ARecordNonce false the memory is neither asked nor changed.
    if (ARecordNonce && !FNonces.Fresh(Lookup(signedList, "nonceStr"), Now()))
      return Refuse(Code::Replayed, "the request was sent before: a signed request is accepted only once");
  }
  const std::string token = BearerToken(ASeen);
  // Under AnyToken the default token skips the lookup and leaves AUser empty, so such handlers
  // must cope without a user. Another token must belong to one.
  if (ARule.Auth == TAuth::User || (ARule.Auth == TAuth::AnyToken && token != BrioConfig::DefaultToken)) {
    bool expired = false;
    AUser = FStore.UserOfToken(token, &expired);
    // Tested first, since an expired token also yields no user and would otherwise get the general
    // refusal.
    if (!AUser && expired)
      return Refuse(Code::TokenExpired, "your session has expired: please sign in again");
    if (!AUser)
      return Refuse(Code::BadToken, "please sign in again: the access token is missing or invalid");
  }
  return std::nullopt;
}

void TDevRouter::Handle(const httplib::Request &AReq, httplib::Response &ARes, const TRule &ARule, TBody &ABody,
                        const TApiHandler &AHandler) {
  const TCapturedRequest seen = FCapture.Describe(AReq, ABody);
  // Before the faults, so that requests answered by a fault can be inspected too.
  FCapture.Remember(seen);
  if (FFaults.Apply(AReq, ARes))
    return;
  try {
    // Both body checks precede Check, which would otherwise judge a signature over form fields
    // that may be incomplete.
    if (ABody.TooLarge)
      return Send(ARes, Refuse(Code::TooLarge, ABody.TooLargeMessage));
    if (!ABody.Complete)
      return Send(ARes, Refuse(Code::BadInput, "the request body could not be read"));
    TCall call{AReq, seen, std::nullopt, ABody};
    if (auto refusal = Check(ARule, seen, call.User))
      return Send(ARes, *refusal);
    // Inside the try because building the JSON can throw as well, for instance on text that is not
    // valid UTF-8.
    Send(ARes, AHandler(call));
  } catch (const std::exception &e) {
    Send(ARes, Refuse(Code::ServerError, std::string("server error: ") + e.what()));
  }
}

void TDevRouter::Api(const char *AMethod, const std::string &APath, TRule ARule, TApiHandler AHandler) {
  const std::string pattern = ApiPattern(APath);
  const std::string method = AMethod;
  if (method == "GET") {
    // Rule and handler are captured by value, as they must outlive this call. A GET has no content
    // reader; its body is already in the request.
    FServer.Get(pattern, [this, ARule, AHandler](const httplib::Request &req, httplib::Response &res) {
      TBody body;
      body.Text = req.body;
      body.Size = req.body.size();
      Handle(req, res, ARule, body, AHandler);
    });
    return;
  }
  auto handler = [this, ARule, AHandler](const httplib::Request &req, httplib::Response &res,
                                         const httplib::ContentReader &reader) {
    TBody body;
    body.TooLargeMessage = "the request is larger than " + HumanSize(FOptions.MaxFormBytes);
    ReadBody(req, res, reader, body, FOptions.MaxFormBytes);
    Handle(req, res, ARule, body, AHandler);
  };
  // AMethod must be one of the three names: another one would register nothing.
  if (method == "POST")
    FServer.Post(pattern, handler);
  else if (method == "PUT")
    FServer.Put(pattern, handler);
}

void TDevRouter::Page(const char *AMethod, const std::string &APattern, TPageHandler AHandler) {
  // Shared by both methods, which differ only in how the body is obtained.
  auto handle = [this, AHandler](const httplib::Request &req, httplib::Response &res, TBody &body) {
    const TCapturedRequest seen = FCapture.Describe(req, body);
    FCapture.Remember(seen);
    if (FFaults.Apply(req, res))
      return;
    try {
      if (body.TooLarge || !body.Complete) {
        res.status = 413;
        return res.set_content(BrioDev::Page("Error", "<p>The form is too large.</p>"), "text/html; charset=utf-8");
      }
      AHandler(req, seen, res);
    } catch (const std::exception &e) {
      // Unlike the API, pages report failure through the HTTP status itself. The message is
      // escaped because it is placed inside markup.
      res.status = 500;
      res.set_content(BrioDev::Page("Error", "<p>" + HtmlEscape(e.what()) + "</p>"), "text/html; charset=utf-8");
    }
  };
  if (std::string(AMethod) == "GET") {
    FServer.Get(APattern, [handle](const httplib::Request &req, httplib::Response &res) {
      // The default body counts as complete and within limits, so a GET passes the check above.
      TBody body;
      handle(req, res, body);
    });
  } else {
    FServer.Post(APattern, [this, handle](const httplib::Request &req, httplib::Response &res,
                                          const httplib::ContentReader &reader) {
      TBody body;
      ReadBody(req, res, reader, body, FOptions.MaxFormBytes);
      handle(req, res, body);
    });
  }
}

void TDevRouter::Fallback() {
  // Without a route of its own the library would keep the whole body in
  // memory.
  auto nowhere = [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
    TBody body;
    // A text cap of 0 and no folder: the body is read through, but nothing of it is meant to stay.
    ReadBody(req, res, reader, body, 0);
    FCapture.Remember(FCapture.Describe(req, body));
    res.status = 404;
    res.set_content(BrioDev::Page("Not found", "<p>No such page.</p>"), "text/html; charset=utf-8");
  };
  // The library tries routes in the order they were registered, so this pattern would hide any
  // route added after it.
  FServer.Post(".*", nowhere);
  FServer.Put(".*", nowhere);
  FServer.Patch(".*", nowhere);
  FServer.Delete(".*", nowhere);
}

} // namespace BrioDev
