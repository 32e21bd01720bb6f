#include "DevServer.h"

#include "DevPages.h"
#include "DevPng.h"
#include "DevSignature.h"
#include "DevStore.h"
#include "DevZip.h"

#include "BrioConfig.h"
#include "DevServerConfig.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace BrioDev {

const char *Demo::Password() { return BrioDevServerConfig::DemoPassword; }

namespace {

std::string LowerAscii(std::string AText) {
  for (char &c : AText)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return AText;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string UrlDecode(const std::string &AText) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < AText.size() && HexValue(AText[i + 1]) >= 0 && HexValue(AText[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(AText[i + 1]) * 16 + HexValue(AText[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// "a=1&b=x%20y" into decoded pairs, in order.
TPairs ParseUrlEncoded(const std::string &AText) {
  TPairs out;
  std::size_t start = 0;
  while (start < AText.size()) {
    std::size_t end = AText.find('&', start);
    if (end == std::string::npos)
      end = AText.size();
    const std::string piece = AText.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string::npos)
        out.emplace_back(UrlDecode(piece), std::string());
      else
        out.emplace_back(UrlDecode(piece.substr(0, eq)), UrlDecode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return out;
}

std::string Lookup(const TPairs &APairs, const std::string &AName, bool ACaseless = false) {
  for (const auto &[name, value] : APairs)
    if (ACaseless ? LowerAscii(name) == LowerAscii(AName) : name == AName)
      return value;
  return std::string();
}

bool Contains(const TPairs &APairs, const std::string &AName, bool ACaseless = false) {
  for (const auto &p : APairs)
    if (ACaseless ? LowerAscii(p.first) == LowerAscii(AName) : p.first == AName)
      return true;
  return false;
}

// Dotted version numbers compared part by part ("1.0.10" > "1.0.9").
int CompareVersions(const std::string &A, const std::string &B) {
  std::istringstream a(A), b(B);
  for (;;) {
    std::string pa, pb;
    const bool ha = static_cast<bool>(std::getline(a, pa, '.'));
    const bool hb = static_cast<bool>(std::getline(b, pb, '.'));
    if (!ha && !hb)
      return 0;
    long va = 0, vb = 0;
    try {
      va = ha ? std::stol(pa) : 0;
      vb = hb ? std::stol(pb) : 0;
    } catch (...) {
      return pa.compare(pb) < 0 ? -1 : (pa == pb ? 0 : 1);
    }
    if (va != vb)
      return va < vb ? -1 : 1;
  }
}

std::string ContentTypeOf(const fs::path &APath) {
  const std::string ext = LowerAscii(APath.extension().string());
  static const std::pair<const char *, const char *> types[] = {{".html", "text/html; charset=utf-8"},
                                                                {".htm", "text/html; charset=utf-8"},
                                                                {".js", "application/javascript"},
                                                                {".css", "text/css"},
                                                                {".json", "application/json"},
                                                                {".png", "image/png"},
                                                                {".jpg", "image/jpeg"},
                                                                {".jpeg", "image/jpeg"},
                                                                {".gif", "image/gif"},
                                                                {".svg", "image/svg+xml"},
                                                                {".bmp", "image/bmp"},
                                                                {".ico", "image/x-icon"},
                                                                {".woff", "font/woff"},
                                                                {".woff2", "font/woff2"},
                                                                {".ttf", "font/ttf"},
                                                                {".txt", "text/plain; charset=utf-8"},
                                                                {".xml", "application/xml"}};
  for (const auto &[e, t] : types)
    if (ext == e)
      return t;
  return "application/octet-stream";
}

std::string ReadFile(const fs::path &APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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

struct TReply {
  int Code = 0;
  std::string Message = "ok";
  json Payload = json::object();
};

TReply Refuse(int ACode, std::string AMessage) { return TReply{ACode, std::move(AMessage), json::object()}; }

enum class TAuth { None, AnyToken, User };

struct TRule {
  bool AppHeader = true;
  bool Signed = true;
  TAuth Auth = TAuth::User;
};

// A file part of a request body, streamed to disk when the route stores files.
struct TBodyFile {
  std::string Field;
  std::string FileName;
  std::string ContentType;
  fs::path Path; // empty when the part was not stored
  std::uint64_t Size = 0;
  std::string Head; // the first bytes, for the capture
};

// A request body as read by a handler. Stored parts that nobody took over are
// removed with it.
struct TBody {
  std::uint64_t Size = 0;
  bool Complete = true; // read to its end
  bool TooLarge = false;
  bool WriteFailed = false;
  std::string TooLargeMessage = "the request is too large";
  std::string Text; // the whole body, unless multipart
  TPairs Fields;    // multipart text parts
  std::vector<TBodyFile> Files;

  TBody() = default;
  TBody(const TBody &) = delete;
  TBody &operator=(const TBody &) = delete;
  ~TBody() {
    std::error_code ec;
    for (const TBodyFile &f : Files)
      if (!f.Path.empty())
        fs::remove(f.Path, ec);
  }
};

struct TCall {
  const httplib::Request &Req;
  const TCapturedRequest &Seen;
  std::optional<TUserRow> User;
  TBody &Body;
};

constexpr const char ApiPrefix[] = R"(/(?:api|apiforapp)/v1/)";
constexpr std::size_t MaxLogEntries = 500;
constexpr std::size_t MaxParts = 64; // parts of one multipart body
constexpr const char AdminSecretHeader[] = "X-Brio-Admin-Secret";

std::string HumanSize(std::uint64_t ABytes) {
  const std::uint64_t mb = 1024u * 1024u;
  if (ABytes >= mb && ABytes % mb == 0)
    return std::to_string(ABytes / mb) + " MB";
  return std::to_string(ABytes) + " bytes";
}

// Rough memory held by a captured request.
std::size_t Footprint(const TCapturedRequest &AReq) {
  std::size_t n = sizeof AReq + AReq.Method.size() + AReq.Path.size() + AReq.Target.size() + AReq.RawQuery.size() +
                  AReq.Body.size();
  for (const TPairs *list : {&AReq.Headers, &AReq.QueryParams, &AReq.FormFields})
    for (const auto &[name, value] : *list)
      n += name.size() + value.size() + 64;
  for (const auto &f : AReq.Files)
    n += f.Field.size() + f.FileName.size() + f.ContentType.size() + f.Content.size() + 128;
  return n;
}

} // namespace

std::string TCapturedRequest::Header(const std::string &AName) const { return Lookup(Headers, AName, true); }
bool TCapturedRequest::HasHeader(const std::string &AName) const { return Contains(Headers, AName, true); }
std::string TCapturedRequest::Query(const std::string &AName) const { return Lookup(QueryParams, AName); }
bool TCapturedRequest::HasQuery(const std::string &AName) const { return Contains(QueryParams, AName); }
std::string TCapturedRequest::Form(const std::string &AName) const { return Lookup(FormFields, AName); }
bool TCapturedRequest::HasForm(const std::string &AName) const { return Contains(FormFields, AName); }

struct TDevServer::TImpl {
  TDevServerOptions Options;
  std::unique_ptr<TDevStore> Store;
  std::unique_ptr<httplib::Server> Server;
  std::thread Thread;
  int BoundPort = 0;
  std::string AdminSecret;

  mutable std::mutex Lock; // faults, captures, log, nonces, report rates, settings
  std::condition_variable StopSignal;
  bool Stopping = false;
  std::vector<TFault> Faults;
  std::deque<TCapturedRequest> Captured;
  std::size_t CapturedBytes = 0;
  std::size_t CapturedTotal = 0;
  std::deque<TRequestLogEntry> Log;
  std::deque<std::pair<std::int64_t, std::string>> NonceOrder; // (time seen, nonce), oldest first
  std::unordered_set<std::string> Nonces;
  std::unordered_map<std::string, std::deque<std::int64_t>> ReportTimes; // per client address
  std::string LatestVersion;
  std::mutex UploadLock;

  explicit TImpl(TDevServerOptions AOptions)
      : Options(std::move(AOptions)), LatestVersion(Options.LatestPluginVersion) {}

  std::string Web() const { return "http://127.0.0.1:" + std::to_string(BoundPort); }

  std::int64_t Now() const {
    return Options.Clock
               ? Options.Clock()
               : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                     .count();
  }

  fs::path StagingDir() const { return fs::path(Options.DataDir) / "staging"; }
  fs::path SiteRoot(const std::string &AProjectID) const { return fs::path(Options.DataDir) / "sites" / AProjectID; }

  std::size_t HeadBytes() const { return Options.CaptureCount ? Options.CaptureContentBytes + 1 : 0; }

  // ---- request bodies ----
  // Reads the whole body, whatever its size, keeping at most ATextCap bytes
  // of it in memory. With AStoreDir set, file parts stream into that folder
  // instead, up to AFileCap bytes each. A body over a limit is still read to
  // its end, so the client gets the refusal as a proper reply.
  void ReadBody(const httplib::Request &AReq, httplib::Response &ARes, const httplib::ContentReader &AReader,
                std::size_t ATextCap, const fs::path &AStoreDir, std::uint64_t AFileCap, TBody &AOut) {
    const std::size_t headCap = HeadBytes();
    bool ok = false;
    if (AReq.is_multipart_form_data()) {
      std::ofstream out;
      TBodyFile *file = nullptr;
      std::string *text = nullptr;
      std::size_t inMemory = 0;
      std::size_t parts = 0;
      // The last bytes reach the disk at the flush: a full disk shows there.
      auto finishFile = [&] {
        if (!out.is_open())
          return;
        out.flush();
        if (!out)
          AOut.WriteFailed = true;
        out.close();
      };
      ok = AReader(
          [&](const httplib::MultipartFormData &APart) {
            finishFile();
            file = nullptr;
            text = nullptr;
            // Parts are counted and their names charged to the cap, so a body
            // of countless tiny parts cannot fill memory (or the disk with
            // staging files) either.
            inMemory += APart.name.size() + APart.filename.size() + APart.content_type.size();
            if (++parts > MaxParts || inMemory > ATextCap) {
              if (!AOut.TooLarge)
                AOut.TooLargeMessage = "the form has too many parts";
              AOut.TooLarge = true;
              return true;
            }
            if (APart.filename.empty()) {
              AOut.Fields.emplace_back(APart.name, std::string());
              text = &AOut.Fields.back().second;
              return true;
            }
            AOut.Files.push_back({APart.name, APart.filename, APart.content_type, {}, 0, {}});
            file = &AOut.Files.back();
            if (!AStoreDir.empty() && !AOut.TooLarge && !AOut.WriteFailed) {
              file->Path = AStoreDir / ("upload-" + RandomAlnum(16) + ".zip");
              out.open(file->Path, std::ios::binary | std::ios::trunc);
              if (!out)
                AOut.WriteFailed = true;
            }
            return true;
          },
          [&](const char *AData, std::size_t ALength) {
            AOut.Size += ALength;
            if (file) {
              file->Size += ALength;
              if (file->Head.size() < headCap)
                file->Head.append(AData, std::min(ALength, headCap - file->Head.size()));
              if (!AStoreDir.empty()) {
                if (file->Size > AFileCap) {
                  AOut.TooLarge = true;
                  out.close();
                } else if (out.is_open()) {
                  out.write(AData, static_cast<std::streamsize>(ALength));
                  if (!out) {
                    AOut.WriteFailed = true;
                    out.close();
                  }
                }
              } else if ((inMemory += ALength) > ATextCap) {
                AOut.TooLarge = true;
              }
            } else if (text) {
              if ((inMemory += ALength) > ATextCap)
                AOut.TooLarge = true;
              else
                text->append(AData, ALength);
            }
            return true;
          });
      finishFile();
    } else {
      ok = AReader([&](const char *AData, std::size_t ALength) {
        AOut.Size += ALength;
        if (AOut.Text.size() + ALength > ATextCap)
          AOut.TooLarge = true;
        else if (!AOut.TooLarge)
          AOut.Text.append(AData, ALength);
        return true;
      });
    }
    if (!ok && ARes.status == 413)
      AOut.TooLarge = true;
    AOut.Complete = ok;
    // The reply is ours to give, whatever the library set while reading.
    ARes.status = -1;
  }

  // ---- capture and faults ----
  TCapturedRequest Describe(const httplib::Request &AReq, const TBody &ABody) const {
    TCapturedRequest c;
    c.Method = AReq.method;
    c.Path = AReq.path;
    c.Target = AReq.target;
    const std::size_t q = AReq.target.find('?');
    if (q != std::string::npos)
      c.RawQuery = AReq.target.substr(q + 1);
    c.QueryParams = ParseUrlEncoded(c.RawQuery);
    for (const auto &[name, value] : AReq.headers)
      c.Headers.emplace_back(name, value);
    c.BodySize = ABody.Size;
    if (AReq.is_multipart_form_data()) {
      c.FormFields = ABody.Fields;
      for (const TBodyFile &f : ABody.Files) {
        TCapturedRequest::TFilePart part{f.Field, f.FileName, f.ContentType, std::string(), f.Size};
        if (f.Size <= Options.CaptureContentBytes && f.Head.size() == f.Size)
          part.Content = f.Head;
        c.Files.push_back(std::move(part));
      }
    } else if (!ABody.TooLarge) {
      c.Body = ABody.Text;
      if (LowerAscii(AReq.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
        c.FormFields = ParseUrlEncoded(ABody.Text);
    }
    return c;
  }

  // Keeps the request for inspection, within the count and memory budget.
  void Remember(const TCapturedRequest &ASeen) {
    std::lock_guard g(Lock);
    ++CapturedTotal;
    if (Options.CaptureCount == 0)
      return;
    TCapturedRequest kept = ASeen;
    if (kept.Body.size() > Options.CaptureContentBytes)
      kept.Body.clear();
    CapturedBytes += Footprint(kept);
    Captured.push_back(std::move(kept));
    while (!Captured.empty() && (Captured.size() > Options.CaptureCount ||
                                 (CapturedBytes > Options.CaptureBudgetBytes && Captured.size() > 1))) {
      CapturedBytes -= Footprint(Captured.front());
      Captured.pop_front();
    }
  }

  void LogRequest(const httplib::Request &AReq, const httplib::Response &ARes) {
    std::uint64_t size = 0;
    if (AReq.has_header("Content-Length"))
      size = std::strtoull(AReq.get_header_value("Content-Length").c_str(), nullptr, 10);
    TRequestLogEntry e{AReq.method, AReq.path, ARes.status, size, Now()};
    if (Options.LogRequests)
      std::cout << e.Method << ' ' << e.Path << " -> " << e.Status << " (" << e.Size << " bytes)" << std::endl;
    std::lock_guard g(Lock);
    Log.push_back(std::move(e));
    while (Log.size() > MaxLogEntries)
      Log.pop_front();
  }

  // Applies the matching faults in order: delays wait and go on to the next
  // matching fault. True when the response is complete.
  bool ApplyFault(const httplib::Request &AReq, httplib::Response &ARes) {
    std::size_t from = 0;
    for (;;) {
      std::optional<TFault> hit;
      {
        std::lock_guard g(Lock);
        for (std::size_t i = from; i < Faults.size(); ++i) {
          TFault &f = Faults[i];
          if (!f.PathContains.empty() && AReq.path.find(f.PathContains) == std::string::npos)
            continue;
          hit = f;
          if (f.Count > 0 && --f.Count == 0)
            Faults.erase(Faults.begin() + static_cast<std::ptrdiff_t>(i));
          else
            ++i;
          from = i;
          break;
        }
      }
      if (!hit)
        return false;
      const TFault &f = *hit;
      switch (f.Kind) {
      case TFaultKind::Delay: {
        std::unique_lock g(Lock);
        if (StopSignal.wait_for(g, std::chrono::milliseconds(f.Value), [this] { return Stopping; }))
          return false;
        continue;
      }
      case TFaultKind::NonJson:
        ARes.status = 200;
        ARes.set_content("<html><body>Service temporarily unavailable</body></html>", "text/html");
        return true;
      case TFaultKind::Body:
        ARes.status = 200;
        ARes.set_content(f.Message, "application/json");
        return true;
      case TFaultKind::NotObject:
        ARes.status = 200;
        ARes.set_content("[1,2,3]", "application/json");
        return true;
      case TFaultKind::Code:
        ARes.status = 200;
        ARes.set_content(json{{"code", f.Value}, {"message", f.Message}, {"payload", json::object()}}.dump(),
                         "application/json");
        return true;
      case TFaultKind::Status:
        ARes.status = f.Value;
        ARes.set_content(json{{"code", f.Value}, {"message", f.Message}, {"payload", json::object()}}.dump(),
                         "application/json");
        return true;
      case TFaultKind::Drop:
        // Headers promise a body that never comes: the client sees the
        // connection close in the middle of the reply.
        ARes.status = 200;
        ARes.set_content_provider(4096, "application/json",
                                  [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
        return true;
      }
      return false;
    }
  }

  static void Send(httplib::Response &ARes, const TReply &AReply) {
    ARes.status = 200;
    ARes.set_content(json{{"code", AReply.Code}, {"message", AReply.Message}, {"payload", AReply.Payload}}.dump(),
                     "application/json; charset=utf-8");
  }

  static std::string BearerToken(const TCapturedRequest &ASeen) {
    const std::string h = ASeen.Header("Authorization");
    const std::string prefix = "Bearer ";
    return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
  }

  // False when the nonce was seen within the window. Only the newest
  // MaxRememberedNonces are remembered, so memory stays bounded.
  bool FreshNonce(const std::string &ANonce) {
    const std::int64_t now = Now();
    std::lock_guard g(Lock);
    while (!NonceOrder.empty() && NonceOrder.front().first <= now - Options.NonceWindowSeconds) {
      Nonces.erase(NonceOrder.front().second);
      NonceOrder.pop_front();
    }
    if (!Nonces.insert(ANonce).second)
      return false;
    NonceOrder.emplace_back(now, ANonce);
    while (NonceOrder.size() > Options.MaxRememberedNonces) {
      Nonces.erase(NonceOrder.front().second);
      NonceOrder.pop_front();
    }
    return true;
  }

  // Header, signature and token checks shared by the API operations.
  std::optional<TReply> Check(const TRule &ARule, const TCapturedRequest &ASeen, std::optional<TUserRow> &AUser,
                              bool ARecordNonce = true) {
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
      if (ARecordNonce && !FreshNonce(Lookup(signedList, "nonceStr")))
        return Refuse(Code::Replayed, "the request was sent before: a signed request is accepted only once");
    }
    const std::string token = BearerToken(ASeen);
    if (ARule.Auth == TAuth::User || (ARule.Auth == TAuth::AnyToken && token != BrioConfig::DefaultToken)) {
      bool expired = false;
      AUser = Store->UserOfToken(token, &expired);
      if (!AUser && expired)
        return Refuse(Code::TokenExpired, "your session has expired: please sign in again");
      if (!AUser)
        return Refuse(Code::BadToken, "please sign in again: the access token is missing or invalid");
    }
    return std::nullopt;
  }

  // The common road of an API request whose body has been read.
  void Handle(const httplib::Request &AReq, httplib::Response &ARes, const TRule &ARule, TBody &ABody,
              const std::function<TReply(TCall &)> &AHandler) {
    const TCapturedRequest seen = Describe(AReq, ABody);
    Remember(seen);
    if (ApplyFault(AReq, ARes))
      return;
    try {
      if (ABody.TooLarge)
        return Send(ARes, Refuse(Code::TooLarge, ABody.TooLargeMessage));
      if (!ABody.Complete)
        return Send(ARes, Refuse(Code::BadInput, "the request body could not be read"));
      TCall call{AReq, seen, std::nullopt, ABody};
      if (auto refusal = Check(ARule, seen, call.User))
        return Send(ARes, *refusal);
      Send(ARes, AHandler(call));
    } catch (const std::exception &e) {
      Send(ARes, Refuse(Code::ServerError, std::string("server error: ") + e.what()));
    }
  }

  void Api(const char *AMethod, const std::string &APath, TRule ARule, std::function<TReply(TCall &)> AHandler) {
    const std::string pattern = std::string(ApiPrefix) + APath;
    const std::string method = AMethod;
    if (method == "GET") {
      Server->Get(pattern, [this, ARule, AHandler](const httplib::Request &req, httplib::Response &res) {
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
      body.TooLargeMessage = "the request is larger than " + HumanSize(Options.MaxFormBytes);
      ReadBody(req, res, reader, Options.MaxFormBytes, {}, 0, body);
      Handle(req, res, ARule, body, AHandler);
    };
    if (method == "POST")
      Server->Post(pattern, handler);
    else if (method == "PUT")
      Server->Put(pattern, handler);
  }

  // The upload: the archive streams into the staging folder, but only for a
  // caller who may upload into the project; anyone else's body is read and
  // dropped.
  void UploadRoute(const std::string &APath, TRule ARule, std::function<TReply(TCall &)> AHandler) {
    Server->Post(std::string(ApiPrefix) + APath, [this, ARule, AHandler](const httplib::Request &req,
                                                                         httplib::Response &res,
                                                                         const httplib::ContentReader &reader) {
      TBody body;
      body.TooLargeMessage = req.is_multipart_form_data()
                                 ? "the archive is larger than the service accepts (" +
                                       HumanSize(Options.MaxUploadBytes) + "); make the prototype smaller"
                                 : "the upload must be a multipart form with the archive in a part named \"file\"";
      fs::path storeDir;
      try {
        TBody none;
        const TCapturedRequest head = Describe(req, none);
        std::optional<TUserRow> user;
        TProjectRow project;
        TCall call{req, head, std::nullopt, none};
        if (!Check(ARule, head, user, false)) {
          call.User = user;
          if (!AccessibleProject(call, req.matches[1], project) && !project.IsAppSet)
            storeDir = StagingDir();
        }
      } catch (const std::exception &) {
        storeDir.clear();
      }
      ReadBody(req, res, reader, Options.MaxFormBytes, storeDir, Options.MaxUploadBytes, body);
      Handle(req, res, ARule, body, AHandler);
    });
  }

  // Web pages: captured and subject to faults like the API.
  void Web(const char *AMethod, const std::string &APattern,
           std::function<void(const httplib::Request &, const TCapturedRequest &, httplib::Response &)> AHandler) {
    auto handle = [this, AHandler](const httplib::Request &req, httplib::Response &res, TBody &body) {
      const TCapturedRequest seen = Describe(req, body);
      Remember(seen);
      if (ApplyFault(req, res))
        return;
      try {
        if (body.TooLarge || !body.Complete) {
          res.status = 413;
          return res.set_content(Page("Error", "<p>The form is too large.</p>"), "text/html; charset=utf-8");
        }
        AHandler(req, seen, res);
      } catch (const std::exception &e) {
        res.status = 500;
        res.set_content(Page("Error", "<p>" + HtmlEscape(e.what()) + "</p>"), "text/html; charset=utf-8");
      }
    };
    if (std::string(AMethod) == "GET") {
      Server->Get(APattern, [handle](const httplib::Request &req, httplib::Response &res) {
        TBody body;
        handle(req, res, body);
      });
    } else {
      Server->Post(APattern, [this, handle](const httplib::Request &req, httplib::Response &res,
                                            const httplib::ContentReader &reader) {
        TBody body;
        ReadBody(req, res, reader, Options.MaxFormBytes, {}, 0, body);
        handle(req, res, body);
      });
    }
  }

  // ---- API operations ----
  json ProjectJson(const TProjectRow &AProject, int ADepth) {
    json p = {{"_id", AProject.ID},
              {"name", AProject.Name},
              {"appType", AProject.AppType},
              {"isPublic", AProject.IsPublic},
              {"isAppSet", AProject.IsAppSet}};
    if (AProject.IsAppSet) {
      json children = json::array();
      if (ADepth < 8)
        for (const TProjectRow &child : Store->ProjectsOf(AProject.TeamID, AProject.ID))
          children.push_back(ProjectJson(child, ADepth + 1));
      p["appSets"] = children;
    }
    return p;
  }

  std::optional<TReply> AccessibleProject(const TCall &ACall, const std::string &AID, TProjectRow &AOut) {
    auto project = Store->FindProject(AID);
    if (!project)
      return Refuse(Code::NotFound, "no project with the id " + AID);
    if (!Store->IsMember(ACall.User->ID, project->TeamID))
      return Refuse(Code::Forbidden, "you are not a member of this project's team");
    AOut = *project;
    return std::nullopt;
  }

  static json UserJson(const TUserRow &AUser) {
    return {{"id", AUser.ID},
            {"email", AUser.Email},
            {"mobile", AUser.Mobile},
            {"name", AUser.Name},
            {"defaultBrioTeamID", AUser.DefaultTeamID}};
  }

  TReply SignIn(TCall &ACall) {
    const std::string account = ACall.Seen.Form("email");
    const std::string password = ACall.Seen.Form("password");
    if (account.empty() || password.empty())
      return Refuse(Code::BadInput, "account and password are required");
    auto user = Store->FindUserByAccount(account);
    if (!user || !Store->CheckPassword(user->ID, password))
      return Refuse(Code::BadToken, "wrong account or password");
    TReply r;
    r.Payload = {{"token", Store->IssueToken(user->ID)}, {"user", UserJson(*user)}};
    return r;
  }

  TReply LoadTeams(TCall &ACall) {
    TReply r;
    r.Payload = json::array();
    for (const TTeamRow &t : Store->TeamsOf(ACall.User->ID))
      r.Payload.push_back({{"id", t.ID}, {"name", t.Name}});
    return r;
  }

  TReply LoadProjects(TCall &ACall) {
    const std::string team = ACall.Req.matches[1];
    if (!Store->IsMember(ACall.User->ID, team))
      return Refuse(Code::NotFound, "no team with the id " + team + " among your teams");
    TReply r;
    r.Payload = json::array();
    if (ACall.Seen.Query("needAppSet") == "true") {
      for (const TProjectRow &p : Store->ProjectsOf(team, ""))
        r.Payload.push_back(ProjectJson(p, 0));
    } else {
      for (const TProjectRow &p : Store->PlainProjectsOf(team))
        r.Payload.push_back(ProjectJson(p, 0));
    }
    return r;
  }

  TReply CreateProject(TCall &ACall) {
    std::string name = ACall.Seen.Form("name");
    const auto first = name.find_first_not_of(" \t\r\n");
    name =
        first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
    const std::string team = ACall.Seen.Form("teamID");
    const std::string isPublic = ACall.Seen.Form("isPublic");
    if (name.empty())
      return Refuse(Code::BadInput, "the project needs a name");
    if (name.size() > 200)
      return Refuse(Code::BadInput, "the project name is too long");
    if (isPublic != "true" && isPublic != "false")
      return Refuse(Code::BadInput, "isPublic must be true or false");
    if (!Store->IsMember(ACall.User->ID, team))
      return Refuse(Code::NotFound, "no team with the id " + team + " among your teams");
    const TProjectRow p = Store->CreateProject(team, name, ACall.Seen.Form("appType"), isPublic == "true");
    TReply r;
    r.Payload = ProjectJson(p, 0);
    return r;
  }

  TReply ShouldUpdate(TCall &ACall) {
    TProjectRow project;
    if (auto refusal = AccessibleProject(ACall, ACall.Req.matches[1], project))
      return *refusal;
    if (project.IsAppSet)
      return Refuse(Code::BadInput, "an app set holds no prototype");
    const std::string hash = ACall.Seen.Query("clientHash");
    TReply r;
    r.Payload = {{"shouldUpdate", project.LastClientHash.empty() || project.LastClientHash != hash}};
    return r;
  }

  TReply Import(TCall &ACall) {
    TProjectRow project;
    if (auto refusal = AccessibleProject(ACall, ACall.Req.matches[1], project))
      return *refusal;
    if (project.IsAppSet)
      return Refuse(Code::BadInput, "an app set cannot hold a prototype");
    TBodyFile *file = nullptr;
    for (auto &f : ACall.Body.Files)
      if (f.Field == "file") {
        file = &f;
        break;
      }
    if (!file)
      return Refuse(Code::BadInput, "the upload has no file part named \"file\"");
    if (ACall.Body.WriteFailed || file->Path.empty())
      return Refuse(Code::ServerError, "the archive could not be stored (is the disk full?)");
    const std::string hash = ACall.Seen.Form("clientHash");

    // Unpacked beside the published copy, then swapped in by renames, so the
    // previous upload is served whole until the new one is complete.
    const fs::path root = SiteRoot(project.ID);
    const std::string stamp = RandomAlnum(8);
    const fs::path staging = root / ("staging-" + stamp);
    std::string error;
    std::size_t files = 0;
    const TUnzipResult unpacked =
        UnpackArchiveFile(file->Path, staging, {Options.MaxArchiveEntries, Options.MaxUnpackedBytes}, error, files);
    switch (unpacked) {
    case TUnzipResult::Ok:
      break;
    case TUnzipResult::NotZip:
      return Refuse(Code::NotZip, error);
    case TUnzipResult::UnsafeName:
      return Refuse(Code::UnsafeArchive, error);
    case TUnzipResult::TooLarge:
      return Refuse(Code::TooLarge, error);
    case TUnzipResult::Failed:
      return Refuse(Code::ServerError, error);
    }
    std::error_code ec;
    std::lock_guard g(UploadLock);
    const fs::path archiveDir = fs::path(Options.DataDir) / "uploads" / project.ID;
    fs::create_directories(archiveDir, ec);
    const fs::path archive = archiveDir / (std::to_string(Store->NextUploadNumber(project.ID)) + "-" + stamp + ".zip");
    fs::rename(file->Path, archive, ec);
    if (ec) {
      fs::remove_all(staging, ec);
      return Refuse(Code::ServerError, "the archive could not be stored");
    }
    file->Path.clear();
    const fs::path current = root / "current";
    const fs::path old = root / ("old-" + stamp);
    const bool hadCurrent = fs::exists(current);
    if (hadCurrent)
      fs::rename(current, old, ec);
    if (!ec)
      fs::rename(staging, current, ec);
    if (ec) {
      std::error_code ignored;
      if (hadCurrent && !fs::exists(current))
        fs::rename(old, current, ignored);
      fs::remove_all(staging, ignored);
      fs::remove(archive, ignored);
      return Refuse(Code::ServerError, "the prototype could not be published");
    }
    fs::remove_all(old, ec);
    Store->RecordUpload(project.ID, hash, archive.string(), static_cast<int64_t>(file->Size));
    TReply r;
    r.Message = "upload succeeded";
    r.Payload = {{"_id", project.ID}, {"clientHash", hash}, {"files", files}};
    return r;
  }

  TReply GetQRCode(TCall &) {
    const std::string ticket = Store->CreateTicket();
    TReply r;
    r.Payload = {{"ticket", ticket}, {"QRCodeURL", Web() + "/qrcode/" + ticket + ".png"}};
    return r;
  }

  TReply CheckWeChat(TCall &ACall) {
    const std::string ticket = ACall.Seen.Query("ticket");
    const auto state = Store->TicketState(ticket);
    if (!state)
      return Refuse(Code::Gone, "the QR code is unknown, expired or was used already");
    TReply r;
    if (*state == 0) {
      r.Payload = {{"wxCode", 0}};
      return r;
    }
    // One step decides which poll gets the sign-in; any other finds the
    // ticket used.
    const auto redeemed = Store->RedeemTicket(ticket);
    if (!redeemed)
      return Refuse(Code::Gone, "the QR code is unknown, expired or was used already");
    const auto user = Store->FindUserByID(*redeemed);
    if (!user)
      return Refuse(Code::NotFound, "the confirming account no longer exists");
    r.Payload = {{"wxCode", 1}, {"token", Store->IssueToken(user->ID)}, {"user", UserJson(*user)}};
    return r;
  }

  TReply CheckPlugin(TCall &ACall) {
    std::string latest;
    {
      std::lock_guard g(Lock);
      latest = LatestVersion;
    }
    const std::string version = ACall.Seen.Query("version");
    if (version.empty())
      return Refuse(Code::BadInput, "version is required");
    TReply r;
    if (CompareVersions(version, latest) < 0) {
      r.Code = 1;
      r.Message = "Version " + latest + " is available.";
      r.Payload = {{"pageURL", Web() + "/download?version=" + latest}, {"version", latest}};
    } else {
      r.Message = "You are using the latest version.";
    }
    return r;
  }

  // False when the address sent its share of reports within the last minute.
  bool ReportAllowed(const std::string &AAddress) {
    const std::int64_t now = Now();
    std::lock_guard g(Lock);
    auto prune = [now](std::deque<std::int64_t> &ATimes) {
      while (!ATimes.empty() && ATimes.front() <= now - 60)
        ATimes.pop_front();
    };
    if (ReportTimes.size() > 10000)
      for (auto it = ReportTimes.begin(); it != ReportTimes.end();) {
        prune(it->second);
        it = it->second.empty() ? ReportTimes.erase(it) : std::next(it);
      }
    std::deque<std::int64_t> &times = ReportTimes[AAddress];
    prune(times);
    if (times.size() >= static_cast<std::size_t>(std::max(Options.ReportsPerMinute, 0)))
      return false;
    times.push_back(now);
    return true;
  }

  TReply AddLog(TCall &ACall) {
    json report = json::object();
    std::size_t size = 0;
    for (const auto &[name, value] : ACall.Seen.FormFields) {
      report[name] = value;
      size += name.size() + value.size();
    }
    if (size > Options.MaxReportBytes)
      return Refuse(Code::TooLarge, "the report is larger than " + HumanSize(Options.MaxReportBytes));
    if (!ReportAllowed(ACall.Req.remote_addr))
      return Refuse(Code::TooManyRequests, "too many error reports from this computer: try again in a minute");
    report["clientversion"] = ACall.Seen.Query("clientversion");
    Store->AddReport(report.dump(), Options.MaxStoredReports);
    TReply r;
    r.Message = "report received";
    return r;
  }

  void RegisterApi() {
    using namespace std::placeholders;
    Api("POST", "user/signin", {true, false, TAuth::None}, [this](TCall &c) { return SignIn(c); });
    Api("GET", "team", {}, [this](TCall &c) { return LoadTeams(c); });
    Api("GET", "app/all/([^/]+)", {}, [this](TCall &c) { return LoadProjects(c); });
    Api("PUT", "app/?", {}, [this](TCall &c) { return CreateProject(c); });
    UploadRoute("app/([^/]+)/importFromAxureHTML", {true, false, TAuth::User}, [this](TCall &c) { return Import(c); });
    Api("GET", "app/([^/]+)/shouldUpdate", {}, [this](TCall &c) { return ShouldUpdate(c); });
    Api("GET", "user/getQRCode", {true, true, TAuth::AnyToken}, [this](TCall &c) { return GetQRCode(c); });
    Api("GET", "user/wx", {true, true, TAuth::AnyToken}, [this](TCall &c) { return CheckWeChat(c); });
    Api("GET", "software/checkUpdateForBrioPlugin", {true, true, TAuth::AnyToken},
        [this](TCall &c) { return CheckPlugin(c); });
    Api("POST", "plugin/addLog", {false, false, TAuth::None}, [this](TCall &c) { return AddLog(c); });
  }

  // ---- web pages ----
  void RegisterWeb();

  fs::path SecretFile() const { return fs::path(Options.DataDir) / "admin-secret"; }

  // Writes AText into AFile when no such file exists yet, created readable
  // and writable by its owner alone (on Windows the folder's access rights
  // keep it private). Leaves an existing file alone.
  static void CreateOwnerOnlyFile(const fs::path &AFile, const std::string &AText) {
#ifdef _WIN32
    const int fd = ::_wopen(AFile.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
      return;
    const bool written = ::_write(fd, AText.data(), static_cast<unsigned>(AText.size())) == static_cast<int>(AText.size());
    ::_close(fd);
#else
    const int fd = ::open(AFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
      return;
    const bool written = ::write(fd, AText.data(), AText.size()) == static_cast<ssize_t>(AText.size());
    ::close(fd);
#endif
    if (!written) {
      std::error_code ec;
      fs::remove(AFile, ec);
      throw std::runtime_error("cannot write " + AFile.string());
    }
  }

  // The admin secret lives in the data folder, readable by its owner only;
  // it is made on the first start and kept.
  void LoadAdminSecret() {
    const fs::path file = SecretFile();
    CreateOwnerOnlyFile(file, RandomAlnum(40));
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    std::string secret = ReadFile(file);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
      secret.pop_back();
    if (secret.size() < 16)
      throw std::runtime_error("the admin secret in " + file.string() + " is missing or too short");
    AdminSecret = secret;
  }

  // A start after a crash: unfinished uploads are dropped, and a project
  // caught between the two renames of publishing gets its previous copy back.
  void Recover() {
    std::error_code ec;
    fs::remove_all(StagingDir(), ec);
    fs::create_directories(StagingDir(), ec);
    if (ec)
      throw std::runtime_error("cannot create " + StagingDir().string() + ": " + ec.message());
    const fs::path sites = fs::path(Options.DataDir) / "sites";
    if (!fs::is_directory(sites, ec))
      return;
    for (const auto &site : fs::directory_iterator(sites, ec)) {
      if (!site.is_directory(ec))
        continue;
      std::vector<fs::path> olds;
      for (const auto &entry : fs::directory_iterator(site.path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("staging-", 0) == 0)
          fs::remove_all(entry.path(), ec);
        else if (name.rfind("old-", 0) == 0)
          olds.push_back(entry.path());
      }
      const fs::path current = site.path() / "current";
      if (!fs::exists(current) && !olds.empty()) {
        auto newest = std::max_element(olds.begin(), olds.end(), [](const fs::path &a, const fs::path &b) {
          std::error_code e;
          return fs::last_write_time(a, e) < fs::last_write_time(b, e);
        });
        fs::rename(*newest, current, ec);
        olds.erase(newest);
      }
      for (const fs::path &old : olds)
        fs::remove_all(old, ec);
    }
  }

  bool ConfirmTicket(const std::string &ATicket, const std::string &AAccount) {
    const auto user = Store->FindUserByAccount(AAccount);
    return user && Store->ConfirmTicket(ATicket, user->ID);
  }
};

void TDevServer::TImpl::RegisterWeb() {
  auto html = [](httplib::Response &res, const std::string &APage) {
    res.set_content(APage, "text/html; charset=utf-8");
  };
  Web("GET", "/", [=, this](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    html(res, HomePage(Web()));
  });
  Web("GET", "/app",
      [=](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) { html(res, AppPage()); });
  Web("GET", "/support", [=](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    html(res, SupportPage(BrioConfig::SupportEmail));
  });
  Web("GET", R"(/help(?:/p/(\d+))?/?)",
      [=](const httplib::Request &req, const TCapturedRequest &, httplib::Response &res) {
        html(res, HelpPage(req.matches[1]));
      });
  Web("GET", "/download", [=](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
    html(res, DownloadPage(seen.Query("version")));
  });
  Web("GET", "/signup", [=](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    html(res, SignUpPage(std::string()));
  });
  Web("POST", "/signup", [=, this](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
    const std::string account = seen.Form("account");
    const std::string password = seen.Form("password");
    std::string name = seen.Form("name");
    const bool isMobile = IsMobileAccount(account);
    if (!isMobile && !IsEmailAccount(account))
      return html(res, SignUpPage("Enter an e-mail address or an 11-digit mobile number."));
    if (password.size() < 6)
      return html(res, SignUpPage("The password needs at least 6 characters."));
    if (name.empty())
      name = account;
    const auto user = Store->CreateUser(isMobile ? "" : account, isMobile ? account : "", name, password);
    if (!user)
      return html(res, SignUpPage("An account with this address exists already."));
    html(res, MessagePage("Account created", "You can now sign in to Brio for Axure as " + account + "."));
  });
  Web("GET", "/forgotpassword", [=](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    html(res, ForgotPasswordPage());
  });
  Web("POST", "/forgotpassword",
      [=, this](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
        // The reply is the same whether or not the account exists.
        if (const auto user = Store->FindUserByAccount(seen.Form("account"))) {
          const std::string link = Web() + "/resetpassword?code=" + Store->CreateResetCode(user->ID);
          std::cout << "Password reset link for " << seen.Form("account") << ": " << link << std::endl;
        }
        html(res,
             MessagePage("Check your mail",
                         "If the account exists, a reset link was sent (this stand-in prints it on its console)."));
      });
  Web("GET", "/resetpassword", [=](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
    html(res, ResetPasswordPage(seen.Query("code"), std::string()));
  });
  Web("POST", "/resetpassword",
      [=, this](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
        const std::string password = seen.Form("password");
        if (password.size() < 6)
          return html(res, ResetPasswordPage(seen.Form("code"), "The password needs at least 6 characters."));
        const auto user = Store->TakeResetCode(seen.Form("code"));
        if (!user)
          return html(res, MessagePage("Link expired", "This reset link is unknown, used or expired."));
        Store->SetPassword(*user, password);
        html(res, MessagePage("Password changed", "Sign in to Brio for Axure with your new password."));
      });
  Web("GET", R"(/qrcode/([A-Za-z0-9]+)\.png)",
      [](const httplib::Request &req, const TCapturedRequest &, httplib::Response &res) {
        res.set_content(QRCodePicture(req.matches[1]), "image/png");
      });
  // Administrative: confirm a QR-code sign-in as the given account. Only a
  // caller holding the admin secret may do it: anyone else on the machine
  // could otherwise sign in as anyone.
  Server->Post("/admin/qrcode/confirm",
               [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                 TBody body;
                 ReadBody(req, res, reader, Options.MaxFormBytes, {}, 0, body);
                 const TCapturedRequest seen = Describe(req, body);
                 Remember(seen);
                 const std::string given = seen.Header(AdminSecretHeader);
                 if (AdminSecret.empty() || given.size() != AdminSecret.size() ||
                     CRYPTO_memcmp(given.data(), AdminSecret.data(), given.size()) != 0) {
                   Send(res, Refuse(Code::Forbidden, std::string("the header ") + AdminSecretHeader +
                                                         " must carry the secret kept in " + SecretFile().string()));
                   res.status = 403;
                   return;
                 }
                 std::string ticket = seen.Form("ticket"), account = seen.Form("account");
                 if (ticket.empty())
                   ticket = seen.Query("ticket");
                 if (account.empty())
                   account = seen.Query("account");
                 const bool ok = ConfirmTicket(ticket, account);
                 Send(res, ok ? TReply{} : Refuse(Code::NotFound, "unknown ticket or account"));
               });
  Web("GET", "/gotomyapps", [=, this](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
    const std::string appID = seen.Query("appID");
    const auto user = Store->UserOfToken(seen.Query("token"));
    const auto project = Store->FindProject(appID);
    if (!user || !project || !Store->IsMember(user->ID, project->TeamID)) {
      res.status = 403;
      return html(res, MessagePage("Not available", "Sign in again in Brio for Axure, then open the project."));
    }
    const fs::path site = SiteRoot(appID) / "current";
    std::string start;
    for (const char *candidate : {"start.html", "index.html"})
      if (fs::is_regular_file(site / candidate)) {
        start = candidate;
        break;
      }
    if (start.empty())
      return html(res, MessagePage(project->Name, "Nothing has been uploaded to this project yet."));
    res.set_header("Set-Cookie",
                   "brio_view=" + seen.Query("token") + "; Path=/view/" + appID + "/; HttpOnly; SameSite=Lax");
    res.set_redirect("/view/" + appID + "/" + start);
  });
  Web("GET", R"(/view/([0-9a-f]{24})/(.*))",
      [=, this](const httplib::Request &req, const TCapturedRequest &seen, httplib::Response &res) {
        const std::string appID = req.matches[1];
        std::string token;
        std::istringstream cookies(seen.Header("Cookie"));
        for (std::string item; std::getline(cookies, item, ';');) {
          const auto start = item.find_first_not_of(' ');
          if (start != std::string::npos && item.compare(start, 10, "brio_view=") == 0)
            token = item.substr(start + 10);
        }
        const auto user = Store->UserOfToken(token);
        const auto project = Store->FindProject(appID);
        if (!user || !project || !Store->IsMember(user->ID, project->TeamID)) {
          res.status = 403;
          return html(res, MessagePage("Not available", "Open the project from Brio for Axure."));
        }
        const std::string rel = req.matches[2];
        if (!IsSafeEntryName(rel) || rel.back() == '/') {
          res.status = 404;
          return html(res, MessagePage("Not found", "No such page."));
        }
        const fs::path site = SiteRoot(appID) / "current";
        const fs::path file = site / fs::path(rel);
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(file, ec);
        const fs::path base = fs::weakly_canonical(site, ec);
        const auto [end, _] = std::mismatch(base.begin(), base.end(), canonical.begin(), canonical.end());
        if (ec || end != base.end() || !fs::is_regular_file(canonical)) {
          res.status = 404;
          return html(res, MessagePage("Not found", "No such page."));
        }
        // Streamed from the file: a prototype may hold files of any size.
        auto in = std::make_shared<std::ifstream>(canonical, std::ios::binary);
        const std::uint64_t size = fs::file_size(canonical, ec);
        if (ec || !*in) {
          res.status = 404;
          return html(res, MessagePage("Not found", "No such page."));
        }
        res.set_content_provider(static_cast<std::size_t>(size), ContentTypeOf(canonical),
                                 [in](std::size_t AOffset, std::size_t ALength, httplib::DataSink &ASink) {
                                   std::vector<char> buffer(std::min<std::size_t>(ALength, 256 * 1024));
                                   in->seekg(static_cast<std::streamoff>(AOffset));
                                   in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                   const std::streamsize got = in->gcount();
                                   return got > 0 && ASink.write(buffer.data(), static_cast<std::size_t>(got));
                                 });
      });

  // Bodies sent anywhere else are read and dropped, never held: without a
  // route of its own the library would keep the whole body in memory.
  auto nowhere = [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
    TBody body;
    ReadBody(req, res, reader, 0, {}, 0, body);
    Remember(Describe(req, body));
    res.status = 404;
    res.set_content(Page("Not found", "<p>No such page.</p>"), "text/html; charset=utf-8");
  };
  Server->Post(".*", nowhere);
  Server->Put(".*", nowhere);
  Server->Patch(".*", nowhere);
  Server->Delete(".*", nowhere);
}

TDevServer::TDevServer(TDevServerOptions AOptions) : FImpl(std::make_unique<TImpl>(std::move(AOptions))) {}

TDevServer::~TDevServer() { Stop(); }

void TDevServer::Start() {
  TImpl &d = *FImpl;
  if (d.Server)
    throw std::runtime_error("the server is running already");
  if (d.Options.DataDir.empty())
    throw std::runtime_error("a data folder is required");
  std::error_code ec;
  fs::create_directories(d.Options.DataDir, ec);
  if (ec)
    throw std::runtime_error("cannot create the data folder " + d.Options.DataDir + ": " + ec.message());
  d.Store =
      std::make_unique<TDevStore>((fs::path(d.Options.DataDir) / "brio-devserver.sqlite3").string(), d.Options.Clock);
  d.Store->SetTokenLifetime(d.Options.TokenLifetimeSeconds);
  if (d.Store->IsEmpty())
    d.Store->Seed(Demo::Password());
  try {
    d.Recover();
    d.LoadAdminSecret();
  } catch (...) {
    d.Store.reset();
    throw;
  }
  {
    std::lock_guard g(d.Lock);
    d.Stopping = false;
  }

  d.Server = std::make_unique<httplib::Server>();
  httplib::Server &s = *d.Server;
  s.set_keep_alive_timeout(1);
  // Replies go out in several writes; without this each waits for the
  // client's delayed acknowledgement (about 40 ms per request).
  s.set_tcp_nodelay(true);
  // Bodies go through our own readers, which keep what they need; the
  // library's limit only cuts off what no route could accept.
  s.set_payload_max_length(static_cast<std::size_t>(d.Options.MaxUploadBytes) + 64 * 1024);
  const int threads = std::max(d.Options.Threads, 2);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // A port in use must fail instead of being shared (httplib's socket
  // header gives both systems' socket calls).
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    // Windows lets SO_REUSEADDR share a bound port; this option refuses it.
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&yes), sizeof yes);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  });
  s.set_logger([&d](const httplib::Request &req, const httplib::Response &res) { d.LogRequest(req, res); });
  d.RegisterApi();
  d.RegisterWeb();

  const int port = d.Options.Port == 0 ? s.bind_to_any_port(d.Options.Host) : d.Options.Port;
  if (port <= 0 || (d.Options.Port != 0 && !s.bind_to_port(d.Options.Host, d.Options.Port))) {
    d.Server.reset();
    d.Store.reset();
    throw std::runtime_error("cannot listen on " + d.Options.Host + ":" + std::to_string(d.Options.Port) +
                             " (is the port in use?)");
  }
  d.BoundPort = port;
  d.Thread = std::thread([&s] { s.listen_after_bind(); });
  // stop() before the server runs would be lost.
  while (!s.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TDevServer::Stop() {
  TImpl &d = *FImpl;
  if (!d.Server)
    return;
  {
    std::lock_guard g(d.Lock);
    d.Stopping = true;
  }
  d.StopSignal.notify_all();
  d.Server->stop();
  if (d.Thread.joinable())
    d.Thread.join();
  d.Server.reset();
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

void TDevServer::AddFault(const TFault &AFault) {
  std::lock_guard g(FImpl->Lock);
  FImpl->Faults.push_back(AFault);
}

void TDevServer::ClearFaults() {
  std::lock_guard g(FImpl->Lock);
  FImpl->Faults.clear();
}

std::optional<TCapturedRequest> TDevServer::LastRequest() const {
  std::lock_guard g(FImpl->Lock);
  if (FImpl->Captured.empty())
    return std::nullopt;
  return FImpl->Captured.back();
}

std::vector<TRequestLogEntry> TDevServer::RecentLog() const {
  std::lock_guard g(FImpl->Lock);
  return {FImpl->Log.begin(), FImpl->Log.end()};
}

std::vector<TCapturedRequest> TDevServer::Requests() const {
  std::lock_guard g(FImpl->Lock);
  return {FImpl->Captured.begin(), FImpl->Captured.end()};
}

std::size_t TDevServer::RequestCount() const {
  std::lock_guard g(FImpl->Lock);
  return FImpl->CapturedTotal;
}

void TDevServer::ClearRequests() {
  std::lock_guard g(FImpl->Lock);
  FImpl->Captured.clear();
  FImpl->CapturedBytes = 0;
  FImpl->CapturedTotal = 0;
}

void TDevServer::SetLatestPluginVersion(const std::string &AVersion) {
  std::lock_guard g(FImpl->Lock);
  FImpl->LatestVersion = AVersion;
}

std::string TDevServer::PluginPageURL() const {
  std::lock_guard g(FImpl->Lock);
  return FImpl->Web() + "/download?version=" + FImpl->LatestVersion;
}

bool TDevServer::ConfirmQRCode(const std::string &ATicket, const std::string &AAccount) {
  return FImpl->Store && FImpl->ConfirmTicket(ATicket, AAccount);
}

std::string TDevServer::IssueToken(const std::string &AAccount) {
  if (!FImpl->Store)
    return std::string();
  const auto user = FImpl->Store->FindUserByAccount(AAccount);
  return user ? FImpl->Store->IssueToken(user->ID) : std::string();
}

std::string TDevServer::LastClientHash(const std::string &AProjectID) const {
  const auto p = FImpl->Store ? FImpl->Store->FindProject(AProjectID) : std::nullopt;
  return p ? p->LastClientHash : std::string();
}

int TDevServer::UploadCount(const std::string &AProjectID) const {
  return FImpl->Store ? FImpl->Store->UploadCount(AProjectID) : 0;
}

std::string TDevServer::SiteFolder(const std::string &AProjectID) const {
  return (FImpl->SiteRoot(AProjectID) / "current").string();
}

std::vector<std::string> TDevServer::FeedbackReports() const {
  return FImpl->Store ? FImpl->Store->Reports() : std::vector<std::string>();
}

int TDevServer::ProjectCount() const { return FImpl->Store ? FImpl->Store->ProjectCount() : 0; }

bool TDevServer::StoreIntegrityOk() const { return FImpl->Store && FImpl->Store->IntegrityOk(); }

std::string TDevServer::AdminSecret() const { return FImpl->AdminSecret; }

std::string TDevServer::AdminSecretFile() const { return FImpl->SecretFile().string(); }

} // namespace BrioDev
