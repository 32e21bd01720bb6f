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

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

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

struct TCall {
  const httplib::Request &Req;
  const TCapturedRequest &Seen;
  std::optional<TUserRow> User;
};

constexpr const char ApiPrefix[] = R"(/(?:api|apiforapp)/v1/)";
constexpr std::size_t MaxCaptured = 500;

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

  mutable std::mutex Lock; // faults, captures, settings
  std::condition_variable StopSignal;
  bool Stopping = false;
  std::vector<TFault> Faults;
  std::deque<TCapturedRequest> Captured;
  std::size_t CapturedTotal = 0;
  std::string LatestVersion;
  std::mutex UploadLock;

  explicit TImpl(TDevServerOptions AOptions)
      : Options(std::move(AOptions)), LatestVersion(Options.LatestPluginVersion) {}

  std::string Web() const { return "http://127.0.0.1:" + std::to_string(BoundPort); }

  // ---- capture and faults ----
  TCapturedRequest Capture(const httplib::Request &AReq) {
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
    if (AReq.is_multipart_form_data()) {
      for (const auto &[field, part] : AReq.files) {
        if (part.filename.empty())
          c.FormFields.emplace_back(field, part.content);
        else
          c.Files.push_back({field, part.filename, part.content_type, part.content});
      }
    } else {
      c.Body = AReq.body;
      if (LowerAscii(AReq.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
        c.FormFields = ParseUrlEncoded(AReq.body);
    }
    std::lock_guard g(Lock);
    Captured.push_back(c);
    ++CapturedTotal;
    while (Captured.size() > MaxCaptured)
      Captured.pop_front();
    return c;
  }

  // Applies a matching fault. True when the response is complete.
  bool ApplyFault(const httplib::Request &AReq, httplib::Response &ARes) {
    std::optional<TFault> hit;
    {
      std::lock_guard g(Lock);
      for (auto it = Faults.begin(); it != Faults.end(); ++it) {
        if (!it->PathContains.empty() && AReq.path.find(it->PathContains) == std::string::npos)
          continue;
        hit = *it;
        if (it->Count > 0 && --it->Count == 0)
          Faults.erase(it);
        break;
      }
    }
    if (!hit)
      return false;
    const TFault &f = *hit;
    switch (f.Kind) {
    case TFaultKind::Delay: {
      std::unique_lock g(Lock);
      StopSignal.wait_for(g, std::chrono::milliseconds(f.Value), [this] { return Stopping; });
      return false;
    }
    case TFaultKind::NonJson:
      ARes.set_content("<html><body>Service temporarily unavailable</body></html>", "text/html");
      return true;
    case TFaultKind::Body:
      ARes.set_content(f.Message, "application/json");
      return true;
    case TFaultKind::NotObject:
      ARes.set_content("[1,2,3]", "application/json");
      return true;
    case TFaultKind::Code:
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
      ARes.set_content_provider(4096, "application/json",
                                [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
      return true;
    }
    return false;
  }

  static void Send(httplib::Response &ARes, const TReply &AReply) {
    ARes.set_content(json{{"code", AReply.Code}, {"message", AReply.Message}, {"payload", AReply.Payload}}.dump(),
                     "application/json; charset=utf-8");
  }

  static std::string BearerToken(const TCapturedRequest &ASeen) {
    const std::string h = ASeen.Header("Authorization");
    const std::string prefix = "Bearer ";
    return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
  }

  // Header, signature and token checks shared by the API operations.
  std::optional<TReply> Check(const TRule &ARule, const TCapturedRequest &ASeen, std::optional<TUserRow> &AUser) {
    if (ARule.AppHeader && ASeen.Header("X-ORCALINE-APP").rfind("brio-for-axure|", 0) != 0)
      return Refuse(Code::BadClient, "unknown client: the X-ORCALINE-APP header is missing or wrong");
    if (ARule.Signed) {
      // POST requests are signed over their form fields, the others over the query.
      const TSignCheck check = CheckSignature(ASeen.Method == "POST" ? ASeen.FormFields : ASeen.QueryParams);
      if (check == TSignCheck::Unsigned)
        return Refuse(Code::Unsigned, "the request is not signed");
      if (check == TSignCheck::Bad)
        return Refuse(Code::BadSignature, "the request signature is wrong");
    }
    const std::string token = BearerToken(ASeen);
    if (ARule.Auth == TAuth::User || (ARule.Auth == TAuth::AnyToken && token != BrioConfig::DefaultToken)) {
      AUser = Store->UserOfToken(token);
      if (!AUser)
        return Refuse(Code::BadToken, "please sign in again: the access token is missing or invalid");
    }
    return std::nullopt;
  }

  void Api(const char *AMethod, const std::string &APath, TRule ARule, std::function<TReply(TCall &)> AHandler) {
    const std::string pattern = std::string(ApiPrefix) + APath;
    auto handler = [this, ARule, AHandler](const httplib::Request &req, httplib::Response &res) {
      const TCapturedRequest seen = Capture(req);
      if (ApplyFault(req, res))
        return;
      try {
        TCall call{req, seen, std::nullopt};
        if (auto refusal = Check(ARule, seen, call.User)) {
          Send(res, *refusal);
          return;
        }
        Send(res, AHandler(call));
      } catch (const std::exception &e) {
        Send(res, Refuse(Code::ServerError, std::string("server error: ") + e.what()));
      }
    };
    const std::string method = AMethod;
    if (method == "GET")
      Server->Get(pattern, handler);
    else if (method == "POST")
      Server->Post(pattern, handler);
    else if (method == "PUT")
      Server->Put(pattern, handler);
  }

  // Web pages: captured and subject to faults like the API.
  void Web(const char *AMethod, const std::string &APattern,
           std::function<void(const httplib::Request &, const TCapturedRequest &, httplib::Response &)> AHandler) {
    auto handler = [this, AHandler](const httplib::Request &req, httplib::Response &res) {
      const TCapturedRequest seen = Capture(req);
      if (ApplyFault(req, res))
        return;
      try {
        AHandler(req, seen, res);
      } catch (const std::exception &e) {
        res.status = 500;
        res.set_content(Page("Error", "<p>" + HtmlEscape(e.what()) + "</p>"), "text/html; charset=utf-8");
      }
    };
    if (std::string(AMethod) == "GET")
      Server->Get(APattern, handler);
    else
      Server->Post(APattern, handler);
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

  fs::path SiteRoot(const std::string &AProjectID) const { return fs::path(Options.DataDir) / "sites" / AProjectID; }

  TReply Import(TCall &ACall) {
    TProjectRow project;
    if (auto refusal = AccessibleProject(ACall, ACall.Req.matches[1], project))
      return *refusal;
    if (project.IsAppSet)
      return Refuse(Code::BadInput, "an app set cannot hold a prototype");
    const TCapturedRequest::TFilePart *file = nullptr;
    for (const auto &f : ACall.Seen.Files)
      if (f.Field == "file")
        file = &f;
    if (!file)
      return Refuse(Code::BadInput, "the upload has no file part named \"file\"");
    if (file->Content.size() > Options.MaxUploadBytes)
      return Refuse(Code::TooLarge, "the archive is larger than " + std::to_string(Options.MaxUploadBytes) + " bytes");
    const std::string hash = ACall.Seen.Form("clientHash");

    std::lock_guard g(UploadLock);
    const fs::path root = SiteRoot(project.ID);
    const std::string stamp = RandomAlnum(8);
    const fs::path staging = root / ("staging-" + stamp);
    std::string error;
    std::size_t files = 0;
    const TUnzipResult unpacked =
        UnpackArchive(file->Content, staging, {Options.MaxArchiveEntries, Options.MaxUnpackedBytes}, error, files);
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
    const fs::path archiveDir = fs::path(Options.DataDir) / "uploads" / project.ID;
    fs::create_directories(archiveDir, ec);
    const fs::path archive = archiveDir / (std::to_string(Store->NextUploadNumber(project.ID)) + "-" + stamp + ".zip");
    {
      std::ofstream out(archive, std::ios::binary);
      out.write(file->Content.data(), static_cast<std::streamsize>(file->Content.size()));
      out.close();
      if (!out) {
        fs::remove_all(staging, ec);
        fs::remove(archive, ec);
        return Refuse(Code::ServerError, "the archive could not be stored");
      }
    }
    const fs::path current = root / "current";
    const fs::path old = root / ("old-" + stamp);
    if (fs::exists(current))
      fs::rename(current, old, ec);
    fs::rename(staging, current, ec);
    if (ec) {
      fs::remove_all(staging, ec);
      return Refuse(Code::ServerError, "the prototype could not be published");
    }
    fs::remove_all(old, ec);
    Store->RecordUpload(project.ID, hash, archive.string(), static_cast<int64_t>(file->Content.size()));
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
      return Refuse(Code::Gone, "the QR code is unknown or was used already");
    TReply r;
    if (*state == 0) {
      r.Payload = {{"wxCode", 0}};
      return r;
    }
    const auto user = Store->FindUserByID(*state);
    if (!user)
      return Refuse(Code::NotFound, "the confirming account no longer exists");
    Store->UseTicket(ticket);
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

  TReply AddLog(TCall &ACall) {
    json report = json::object();
    std::size_t size = 0;
    for (const auto &[name, value] : ACall.Seen.FormFields) {
      report[name] = value;
      size += name.size() + value.size();
    }
    if (size > 1024 * 1024)
      return Refuse(Code::TooLarge, "the report is too large");
    report["clientversion"] = ACall.Seen.Query("clientversion");
    Store->AddReport(report.dump());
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
    Api("POST", "app/([^/]+)/importFromAxureHTML", {true, false, TAuth::User}, [this](TCall &c) { return Import(c); });
    Api("GET", "app/([^/]+)/shouldUpdate", {}, [this](TCall &c) { return ShouldUpdate(c); });
    Api("GET", "user/getQRCode", {true, true, TAuth::AnyToken}, [this](TCall &c) { return GetQRCode(c); });
    Api("GET", "user/wx", {true, true, TAuth::AnyToken}, [this](TCall &c) { return CheckWeChat(c); });
    Api("GET", "software/checkUpdateForBrioPlugin", {true, true, TAuth::AnyToken},
        [this](TCall &c) { return CheckPlugin(c); });
    Api("POST", "plugin/addLog", {false, false, TAuth::None}, [this](TCall &c) { return AddLog(c); });
  }

  // ---- web pages ----
  void RegisterWeb();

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
  // Administrative: confirm a QR-code sign-in as the given account. The
  // server listens on the loopback interface only.
  Server->Post("/admin/qrcode/confirm", [this](const httplib::Request &req, httplib::Response &res) {
    const TCapturedRequest seen = Capture(req);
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
        res.set_content(ReadFile(canonical), ContentTypeOf(canonical));
      });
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
  d.Store = std::make_unique<TDevStore>((fs::path(d.Options.DataDir) / "brio-devserver.sqlite3").string());
  if (d.Store->IsEmpty())
    d.Store->Seed(Demo::Password());
  {
    std::lock_guard g(d.Lock);
    d.Stopping = false;
  }

  d.Server = std::make_unique<httplib::Server>();
  httplib::Server &s = *d.Server;
  s.set_keep_alive_timeout(1);
  s.set_payload_max_length(d.Options.MaxUploadBytes + 1024 * 1024);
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
  if (d.Options.LogRequests)
    s.set_logger([](const httplib::Request &req, const httplib::Response &res) {
      std::cout << req.method << ' ' << req.path << " -> " << res.status << std::endl;
    });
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

} // namespace BrioDev
