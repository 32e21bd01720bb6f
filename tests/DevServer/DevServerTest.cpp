// The stand-in service, spoken to directly over HTTP the way the client does.
#include "DevServer.h"
#include "DevSignature.h"
#include "DevStore.h"
#include "DevText.h"
#include "DevZip.h"

#include "BrioConfig.h"
#include "TestSupport.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using BrioDev::TPairs;
using BrioDev::Demo::Email;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
// The three fields are split by bars, and the same name, version and platform come back as query
// pairs in the plugin update check further down. Call takes this as its default; passing nullptr
// instead leaves the header out, which sign-in answers with code 1001.
const char *const AppHeader = "brio-for-axure|1.0.0.6|windows";

// Joins the pairs in list order, so a repeated name stays repeated. Values are percent-encoded but
// names go out as they are, so names must be plain. The pair name and "New & Shiny" becomes
// name=New%20%26%20Shiny, which keeps the inner ampersand from starting a new pair. An empty list
// gives an empty string.
std::string Encode(const TPairs &APairs) {
  std::string out;
  for (const auto &[n, v] : APairs) {
    if (!out.empty())
      out += '&';
    out += n + "=" + httplib::detail::encode_query_param(v);
  }
  return out;
}

// Builds a zip archive in memory from (name, content) pairs.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>> &AEntries) {
  zip_error_t err;
  zip_error_init(&err);
  // An empty buffer source that libzip can write to: the archive grows inside it, and no file on
  // disk is involved.
  zip_source_t *src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t *z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (const auto &[name, content] : AEntries) {
    // The last argument 0 means libzip neither copies nor frees the content. It reads the bytes
    // when zip_close writes the archive, so AEntries must stay alive until then.
    zip_source_t *s = zip_source_buffer(z, content.data(), content.size(), 0);
    // The name goes in as given, which lets tests build entries such as "../escaped.html". A name
    // ending in a slash, with empty content, stands for a folder.
    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  // zip_close gives up the archive's reference to the source. This extra reference keeps the
  // finished bytes readable afterwards, and zip_source_free below releases it.
  zip_source_keep(src);
  zip_close(z);
  zip_source_open(src);
  // Seeking to the end and asking for the position gives the archive's length, so the string can
  // be sized before the single read from the start.
  zip_source_seek(src, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string out(static_cast<std::size_t>(size), '\0');
  zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

// Fixture that runs a real server on a local port inside the test process. Tests reach it over
// HTTP through the helpers below and look at its inner state through FServer. Restarting with the
// same FData is how they check what persists.
class DevServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FData = TestSupport::MakeTempDir(QStringLiteral("devserver")).toStdString();
    StartServer();
  }

  // Also used in the middle of a test to restart with other limits. The new server is built before
  // the assignment destroys the old one, so callers stop the old one first. FData does not change,
  // so the next server opens the same accounts, projects and tokens.
  void StartServer(std::size_t AMaxUpload = 64u * 1024u * 1024u,
                   const std::function<void(BrioDev::TDevServerOptions &)> &ATune = {}) {
    BrioDev::TDevServerOptions o;
    o.DataDir = FData;
    o.MaxUploadBytes = AMaxUpload;
    // The server asks for the time through this function, so adding to FNow moves its clock at
    // once and without sleeping. Between such steps the clock stands still.
    o.Clock = [this] { return FNow.load(); };
    // Runs after the settings above, so a test may override these too.
    if (ATune)
      ATune(o);
    FServer = std::make_unique<BrioDev::TDevServer>(o);
    FServer->Start();
    // The port is known only after Start, and a restart may get another one, so the client is made
    // anew each time.
    FClient = std::make_unique<httplib::Client>("127.0.0.1", FServer->Port());
  }

  // One API call. Signed calls add nonce and signature to the query (GET,
  // PUT) or the form (POST), as the client does.
  json Call(const std::string &AMethod, const std::string &APath, TPairs AQuery = {}, TPairs AForm = {},
            bool ASign = true, const std::string &AToken = "", const char *AApp = AppHeader) {
    // The nonce is added first so that the signature covers it, and the signature is computed
    // before it joins the list itself. Both lists are copies, so a caller can pass the same pairs
    // twice and get a fresh nonce each time.
    if (ASign) {
      TPairs &list = AMethod == "POST" ? AForm : AQuery;
      list.emplace_back("nonceStr", BrioDev::RandomAlnum(10));
      list.emplace_back("sign", BrioDev::SignatureOf(list));
    }
    httplib::Headers headers;
    // A null AApp and an empty AToken leave their header out altogether, which is a different case
    // from sending a wrong value.
    if (AApp)
      headers.emplace("X-ORCALINE-APP", AApp);
    if (!AToken.empty())
      headers.emplace("Authorization", "Bearer " + AToken);
    std::string target = "/api/v1/" + APath;
    if (!AQuery.empty())
      target += "?" + Encode(AQuery);
    const std::string body = Encode(AForm);
    const char *type = "application/x-www-form-urlencoded; charset=UTF-8";
    // A PUT carries its parameters in the query, so its form body is normally empty. Any method
    // other than GET and PUT is sent as a POST.
    httplib::Result r = AMethod == "GET"   ? FClient->Get(target, headers)
                        : AMethod == "PUT" ? FClient->Put(target, headers, body, type)
                                           : FClient->Post(target, headers, body, type);
    // The ASSERT macros return without a value and so can't be used in a function that returns
    // json. A failed request is recorded here and yields a null value instead.
    EXPECT_TRUE(r) << APath;
    if (!r)
      return json();
    // Refusals arrive with HTTP status 200 too; the outcome is the "code" field in the JSON body,
    // which the callers check.
    EXPECT_EQ(r->status, 200) << APath;
    return json::parse(r->body);
  }

  // Sign-in goes out unsigned, with ASign false. If it is refused there is no token string to
  // convert and the test fails here rather than in a later call.
  std::string SignIn() {
    const json r = Call("POST", "user/signin", {}, {{"email", Email}, {"password", BrioDev::Demo::Password()}}, false);
    return r["payload"]["token"].get<std::string>();
  }

  // An import is authorised by the token alone: no nonce or signature is added. AHash is stored
  // with the upload and is what shouldUpdate later compares against.
  json Upload(const std::string &AProject, const std::string &AZip, const std::string &AHash,
              const std::string &AToken) {
    httplib::MultipartFormDataItems items = {{"file", AZip, "brio_axure_pack_test_.zip", "application/zip"},
                                             {"clientHash", AHash, "", ""}};
    httplib::Headers headers = {{"X-ORCALINE-APP", AppHeader}, {"Authorization", "Bearer " + AToken}};
    auto r = FClient->Post(("/api/v1/app/" + AProject + "/importFromAxureHTML").c_str(), headers, items);
    EXPECT_TRUE(r);
    if (!r)
      return json();
    EXPECT_EQ(r->status, 200);
    return json::parse(r->body);
  }

  // A raw GET of an API target as given (query included).
  json GetRaw(const std::string &ATarget, const std::string &AToken) {
    auto r = FClient->Get(("/api/v1/" + ATarget).c_str(),
                          {{"X-ORCALINE-APP", AppHeader}, {"Authorization", "Bearer " + AToken}});
    EXPECT_TRUE(r) << ATarget;
    return r ? json::parse(r->body) : json();
  }

  // A null secret sends no header while "" sends an empty one, so the two can be tested apart. The
  // body is written already encoded: %40 is the at sign.
  httplib::Result Confirm(const std::string &ATicket, const char *ASecret) {
    httplib::Headers headers;
    if (ASecret)
      headers.emplace("X-Brio-Admin-Secret", ASecret);
    return FClient->Post("/admin/qrcode/confirm", headers, "ticket=" + ATicket + "&account=demo%40example.com",
                         "application/x-www-form-urlencoded");
  }

  // Seconds since the epoch, starting at the real time. It is atomic because server threads read
  // it while a test moves it. Members are destroyed in reverse order, so standing before FServer
  // keeps it alive until the server is gone.
  std::atomic<std::int64_t> FNow{
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()};
  std::string FData;
  std::unique_ptr<BrioDev::TDevServer> FServer;
  std::unique_ptr<httplib::Client> FClient;
};
} // namespace

TEST_F(DevServerTest, SignInByEmailOrMobileAndRefusals) {
  const json byEmail =
      Call("POST", "user/signin", {}, {{"email", Email}, {"password", BrioDev::Demo::Password()}}, false);
  ASSERT_EQ(byEmail["code"], 0);
  EXPECT_EQ(byEmail["payload"]["token"].get<std::string>().size(), 48u);
  EXPECT_EQ(byEmail["payload"]["user"]["id"], BrioDev::Demo::UserID);
  EXPECT_EQ(byEmail["payload"]["user"]["defaultBrioTeamID"], BrioDev::Demo::TeamID);
  // The mobile number travels in the "email" field; the server accepts either kind of account name
  // there.
  const json byMobile = Call("POST", "user/signin", {},
                             {{"email", BrioDev::Demo::Mobile}, {"password", BrioDev::Demo::Password()}}, false);
  EXPECT_EQ(byMobile["code"], 0);

  // A wrong password and an unknown account give the same 401, so the reply does not tell which
  // accounts exist. A field left out altogether is a malformed request, 400.
  EXPECT_EQ(Call("POST", "user/signin", {}, {{"email", Email}, {"password", "wrong-password"}}, false)["code"], 401);
  EXPECT_EQ(Call("POST", "user/signin", {}, {{"email", "nobody@example.com"}, {"password", "x"}}, false)["code"], 401);
  EXPECT_EQ(Call("POST", "user/signin", {}, {{"email", Email}}, false)["code"], 400);
  // The credentials are right here, so 1001 can only come from the absent app header.
  EXPECT_EQ(Call("POST", "user/signin", {}, {{"email", Email}, {"password", BrioDev::Demo::Password()}}, false, "",
                 nullptr)["code"],
            1001);
  // What the server saw is available to tests.
  const auto seen = FServer->LastRequest();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Method, "POST");
  EXPECT_EQ(seen->Path, "/api/v1/user/signin");
  EXPECT_EQ(seen->Form("email"), Email);
  EXPECT_FALSE(seen->HasHeader("X-ORCALINE-APP"));
}

TEST_F(DevServerTest, TokenAndSignatureChecks) {
  const std::string token = SignIn();
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 0);
  // The token is good and the signature is absent: 1002. The next two calls are properly signed
  // and fail on the token, 401.
  EXPECT_EQ(Call("GET", "team", {}, {}, false, token)["code"], 1002);
  EXPECT_EQ(Call("GET", "team", {}, {}, true, "not-a-token")["code"], 401);
  EXPECT_EQ(Call("GET", "team", {}, {}, true, "")["code"], 401);
  // The default token is no user's token.
  EXPECT_EQ(Call("GET", "team", {}, {}, true, BrioConfig::DefaultToken)["code"], 401);
  // A changed parameter breaks the signature.
  TPairs query = {{"source", "axure"}, {"needAppSet", "true"}, {"nonceStr", "Ab3dE6gH9k"}};
  // Signed while source is still "axure", then changed to "sketch". Call is told not to sign, as a
  // new signature would match the changed value and hide the 1003.
  query.emplace_back("sign", BrioDev::SignatureOf(query));
  query[0].second = "sketch";
  EXPECT_EQ(Call("GET", std::string("app/all/") + BrioDev::Demo::TeamID, query, {}, false, token)["code"], 1003);
}

TEST_F(DevServerTest, TeamsProjectsAndCreation) {
  const std::string token = SignIn();
  const json teams = Call("GET", "team", {}, {}, true, token);
  ASSERT_EQ(teams["payload"].size(), 2u);
  EXPECT_EQ(teams["payload"][0]["id"], BrioDev::Demo::TeamID);
  EXPECT_EQ(teams["payload"][1]["name"], BrioDev::Demo::StudioTeamName);

  const std::string path = std::string("app/all/") + BrioDev::Demo::TeamID;
  const json projects = Call("GET", path, {{"source", "axure"}, {"needAppSet", "true"}}, {}, true, token);
  ASSERT_EQ(projects["code"], 0);
  // An app set counts as one entry of the list, with its members nested under appSets rather than
  // listed beside it.
  ASSERT_EQ(projects["payload"].size(), 2u);
  EXPECT_EQ(projects["payload"][0]["_id"], BrioDev::Demo::ProjectID);
  EXPECT_EQ(projects["payload"][1]["isAppSet"], true);
  ASSERT_EQ(projects["payload"][1]["appSets"].size(), 2u);
  EXPECT_EQ(projects["payload"][1]["appSets"][0]["_id"], BrioDev::Demo::SetMember1ID);

  // Another user's team is unknown to this user.
  EXPECT_EQ(
      Call("GET", std::string("app/all/") + BrioDev::Demo::OtherTeamID, {{"source", "axure"}}, {}, true, token)["code"],
      404);

  // Taken before the one creation that succeeds, so that the final count shows the three refused
  // ones added nothing.
  const int before = FServer->ProjectCount();
  const json created = Call("PUT", "app/", {},
                            {{"name", "New & Shiny"},
                             {"appType", "web"},
                             {"teamID", BrioDev::Demo::TeamID},
                             {"source", "axure"},
                             {"isPublic", "false"}},
                            true, token);
  ASSERT_EQ(created["code"], 0);
  // Kept to find the project again after the restart below.
  const std::string id = created["payload"]["_id"];
  EXPECT_EQ(id.size(), 24u);
  EXPECT_EQ(created["payload"]["name"], "New & Shiny");
  // Refusals change nothing.
  EXPECT_EQ(Call("PUT", "app/", {}, {{"name", " "}, {"teamID", BrioDev::Demo::TeamID}, {"isPublic", "true"}}, true,
                 token)["code"],
            400);
  EXPECT_EQ(Call("PUT", "app/", {}, {{"name", "X"}, {"teamID", BrioDev::Demo::OtherTeamID}, {"isPublic", "true"}}, true,
                 token)["code"],
            404);
  // The quotes and SQL words must be handled as plain values. The team text matches no team, hence
  // 404, and the projects table is still there for the count below.
  EXPECT_EQ(Call("PUT", "app/", {},
                 {{"name", "X'); DROP TABLE projects;--"}, {"teamID", "x' OR '1'='1"}, {"isPublic", "true"}}, true,
                 token)["code"],
            404);
  EXPECT_EQ(FServer->ProjectCount(), before + 1);

  // The store survives a restart.
  FServer->Stop();
  StartServer();
  const json again = Call("GET", path, {{"source", "axure"}, {"needAppSet", "true"}}, {}, true, token);
  // The two demo entries plus the new project, which comes last.
  ASSERT_EQ(again["payload"].size(), 3u);
  EXPECT_EQ(again["payload"][2]["_id"], id);
}

TEST_F(DevServerTest, UploadShouldUpdateAndViewing) {
  const std::string token = SignIn();
  const std::string project = BrioDev::Demo::ProjectID;
  auto shouldUpdate = [&](const std::string &AHash) {
    const json r =
        Call("GET", "app/" + project + "/shouldUpdate", {{"clientHash", AHash}, {"source", "axure"}}, {}, true, token);
    EXPECT_EQ(r["code"], 0);
    return r["payload"]["shouldUpdate"].get<bool>();
  };
  // Nothing has been uploaded yet, so there is no stored hash to match and the answer is true.
  EXPECT_TRUE(shouldUpdate("H1"));

  const std::string zip = MakeZip({{"start.html", "<html>start page</html>"},
                                   {"index.html", "<html>index</html>"},
                                   {"files/home/data.js", "var x = 1;"},
                                   {"images/", ""}});
  const json up = Upload(project, zip, "H1", token);
  ASSERT_EQ(up["code"], 0) << up.dump();
  EXPECT_EQ(FServer->LastClientHash(project), "H1");
  EXPECT_EQ(FServer->UploadCount(project), 1);
  // The hash of the last upload was H1, so the same hash means nothing new. H2 differs, so an
  // upload is wanted again.
  EXPECT_FALSE(shouldUpdate("H1"));
  EXPECT_TRUE(shouldUpdate("H2"));

  // The project page redirects into the prototype and serves it.
  auto page = FClient->Get(("/gotomyapps?appID=" + project + "&token=" + token).c_str());
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 302);
  // The archive holds both start.html and index.html, and start.html is preferred.
  EXPECT_EQ(page->get_header_value("Location"), "/view/" + project + "/start.html");
  const std::string cookie = page->get_header_value("Set-Cookie");
  // Keeps the name=value part and drops the attributes after the first semicolon, since a Cookie
  // header carries the pair alone. Without a semicolon the whole text is kept.
  const std::string cookiePair = cookie.substr(0, cookie.find(';'));
  auto start = FClient->Get(("/view/" + project + "/start.html").c_str(), {{"Cookie", cookiePair}});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
  EXPECT_EQ(start->body, "<html>start page</html>");
  auto data = FClient->Get(("/view/" + project + "/files/home/data.js").c_str(), {{"Cookie", cookiePair}});
  ASSERT_TRUE(data);
  EXPECT_EQ(data->body, "var x = 1;");
  // Without the cookie, or with a wrong token, nothing is shown.
  EXPECT_EQ(FClient->Get(("/view/" + project + "/start.html").c_str())->status, 403);
  EXPECT_EQ(FClient->Get(("/gotomyapps?appID=" + project + "&token=bad").c_str())->status, 403);
  // The encoded dots decode to "..", so the path aims above the project's folder at the database
  // file. A valid cookie does not help: the answer is 404.
  EXPECT_EQ(
      FClient->Get(("/view/" + project + "/%2e%2e/%2e%2e/brio-devserver.sqlite3").c_str(), {{"Cookie", cookiePair}})
          ->status,
      404);
}

TEST_F(DevServerTest, BadUploadsChangeNothing) {
  FServer->Stop();
  // Restarted with an upload limit of 4096 bytes, so that small bodies are enough to exceed it.
  StartServer(4096);
  const std::string token = SignIn();
  const std::string project = BrioDev::Demo::ProjectID;
  // The state to be preserved: content "v1", hash "GOOD", one upload. The checks after the loop
  // expect exactly this.
  ASSERT_EQ(Upload(project, MakeZip({{"start.html", "v1"}}), "GOOD", token)["code"], 0);

  struct TCase {
    const char *What;
    std::string Zip;
    int Code;
  };
  const TCase cases[] = {
      {"not a zip", "this is not an archive at all, just text", 415},
      {"parent escape", MakeZip({{"start.html", "v2"}, {"../escaped.html", "x"}}), 422},
      {"nested escape", MakeZip({{"a/../../escaped.html", "x"}}), 422},
      {"absolute", MakeZip({{"/tmp/escaped.html", "x"}}), 422},
      {"backslash", MakeZip({{"..\\escaped.html", "x"}}), 422},
      {"drive letter", MakeZip({{"C:escaped.html", "x"}}), 422},
      {"oversized", MakeZip({{"big.bin", std::string(5000, 'x')}}) + std::string(5000, 'y'), 413},
      // Past what any route accepts: cut off while reading, still an envelope.
      {"far oversized", MakeZip({{"big.bin", "x"}}) + std::string(200000, 'y'), 413},
  };
  for (const TCase &c : cases) {
    const json r = Upload(project, c.Zip, "BAD", token);
    EXPECT_EQ(r["code"], c.Code) << c.What << ": " << r.dump();
    EXPECT_FALSE(r["message"].get<std::string>().empty()) << c.What;
  }
  EXPECT_EQ(FServer->LastClientHash(project), "GOOD");
  EXPECT_EQ(FServer->UploadCount(project), 1);
  EXPECT_EQ(TestSupport::ReadAll(QString::fromStdString(FServer->SiteFolder(project) + "/start.html")), "v1");
  // Where "../escaped.html" would have landed if it had been joined to the site folder.
  EXPECT_FALSE(fs::exists(BrioDev::PathFromUtf8(FServer->SiteFolder(project)).parent_path() / "escaped.html"));
  EXPECT_FALSE(fs::exists("/tmp/escaped.html"));

  // Unknown project, app set, missing token.
  EXPECT_EQ(Upload("ffffffffffffffffffffffff", MakeZip({{"a", "b"}}), "X", token)["code"], 404);
  EXPECT_EQ(Upload(BrioDev::Demo::AppSetID, MakeZip({{"a", "b"}}), "X", token)["code"], 400);
  EXPECT_EQ(Upload(BrioDev::Demo::OtherProjectID, MakeZip({{"a", "b"}}), "X", token)["code"], 403);
  EXPECT_EQ(Upload(project, MakeZip({{"a", "b"}}), "X", "")["code"], 401);
}

TEST(DevZip, EntryNamesAndUnpackLimits) {
  // Dots are refused only as a whole path segment, so "..hidden" and "x..y" pass. A trailing slash
  // is allowed because it marks a folder.
  for (const char *ok : {"start.html", "files/page 1/data.js", "images/", "a/b/c.png", "..hidden", "x..y"})
    EXPECT_TRUE(BrioDev::IsSafeEntryName(ok)) << ok;
  // "a/.." is refused although it would stay inside the target: any ".." segment is enough. Empty
  // segments, a leading "./", backslashes, drive letters and control characters are refused as
  // well.
  for (const char *bad : {"", "/abs", "../x", "a/../../x", "a/..", "./x", "a\\b", "C:x", "a//b", "a\x01"})
    EXPECT_FALSE(BrioDev::IsSafeEntryName(bad)) << bad;

  // The "out" folder does not exist yet. Unpacking has to create it, and the check after the first
  // refusal can then see that nothing was left behind.
  const fs::path target = BrioDev::PathFromUtf8(TestSupport::MakeTempDir().toStdString()) / "out";
  std::string error;
  std::size_t files = 0;
  // 300000 zero bytes make a tiny archive, so the limit must apply to the unpacked size: 300000 is
  // over the 100000 allowed, though one file is well under the 100 allowed.
  const std::string bomb = MakeZip({{"zeros.bin", std::string(300000, '\0')}});
  EXPECT_EQ(BrioDev::UnpackArchive(bomb, target, {100, 100000}, error, files), BrioDev::TUnzipResult::TooLarge);
  EXPECT_FALSE(fs::exists(target));
  // Here the sizes are trivial and the number of files decides: three entries against a limit of
  // two.
  EXPECT_EQ(BrioDev::UnpackArchive(MakeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}}), target, {2, 100000}, error, files),
            BrioDev::TUnzipResult::TooLarge);
  EXPECT_EQ(BrioDev::UnpackArchive(MakeZip({{"a", "1"}, {"d/b", "2"}}), target, {}, error, files),
            BrioDev::TUnzipResult::Ok);
  // Files are counted, not folders: "a" and "d/b" make two, although the folder d was created as
  // well.
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(TestSupport::ReadAll(QString::fromStdString(BrioDev::Utf8FromPath(target / "d/b"))), "2");
}

TEST_F(DevServerTest, FaultsAreInjectedAndCounted) {
  const std::string token = SignIn();
  // The values are the kind of fault, the path it applies to, a number (code, status or
  // milliseconds), a text, and how many requests it hits.
  FServer->AddFault({BrioDev::TFaultKind::NonJson, "/team", 0, "", 1});
  // Sent without app header, token or signature and still answered with 200: the fault replies
  // before those checks.
  auto raw = FClient->Get("/api/v1/team");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  EXPECT_THROW((void)!json::parse(raw->body).is_null(), json::exception);
  // Count 1: the next request is normal again.
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 0);

  // A count of -1 has no end, so both calls below get code 7 and ClearFaults is needed to remove
  // it.
  FServer->AddFault({BrioDev::TFaultKind::Code, "/team", 7, "maintenance", -1});
  const json coded = Call("GET", "team", {}, {}, true, token);
  EXPECT_EQ(coded["code"], 7);
  EXPECT_EQ(coded["message"], "maintenance");
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 7);
  FServer->ClearFaults();

  // An empty path matches any request.
  FServer->AddFault({BrioDev::TFaultKind::Status, "", 503, "down", 1});
  EXPECT_EQ(FClient->Get("/api/v1/team")->status, 503);
  FServer->AddFault({BrioDev::TFaultKind::NotObject, "", 0, "", 1});
  EXPECT_TRUE(json::parse(FClient->Get("/api/v1/team")->body).is_array());
  FServer->AddFault({BrioDev::TFaultKind::Drop, "", 0, "", 1});
  auto dropped = FClient->Get("/api/v1/team");
  // A dropped connection may show up as no result at all or as a body that stops short, so either
  // is accepted.
  EXPECT_TRUE(!dropped || dropped->body.size() < 4096);
  FServer->AddFault({BrioDev::TFaultKind::Delay, "", 300, "", 1});
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 0);
  // The delay is 300 ms. Asking for 250 leaves room for timer rounding. The reply itself is the
  // normal one.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  // A long delay does not hold up stopping the server.
  FServer->AddFault({BrioDev::TFaultKind::Delay, "", 60000, "", 1});
  std::thread slow([this] { FClient->Get("/api/v1/team"); });
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->RequestCount() >= 9; }));
  FServer->Stop();
  slow.join();
}

// A hold keeps the reply back, before any fault, until it is released; a
// release with nothing held yet drops the hold, and stopping ends one.
TEST_F(DevServerTest, HeldRequestsWaitForTheReleaseThenMeetTheirFaults) {
  const std::string token = SignIn();
  FServer->HoldRequests("/team");
  FServer->AddFault({BrioDev::TFaultKind::Code, "/team", 7, "after the hold", 1});
  // Atomic because it is read while the thread runs. The reply string needs no such care, being
  // read only after join.
  std::atomic<bool> answered{false};
  std::string reply;
  std::thread held([&] {
    // The thread has a client of its own, so the main thread can go on using FClient while this
    // request waits.
    httplib::Client client("127.0.0.1", FServer->Port());
    if (auto r = client.Get("/api/v1/team"))
      reply = r->body;
    answered = true;
  });
  // Without this wait the release below could come before the request and merely drop the hold.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->HeldCount() == 1; }));
  // Other requests go by.
  EXPECT_EQ(Call("GET", std::string("app/all/") + BrioDev::Demo::TeamID, {}, {}, true, token)["code"], 0);
  EXPECT_FALSE(answered);
  FServer->ReleaseHeld();
  held.join();
  ASSERT_FALSE(reply.empty());
  // The request carried no token or signature, so 7 shows that the fault was applied after the
  // release. The call in between had another path and did not use up the fault's single count.
  EXPECT_EQ(json::parse(reply)["code"], 7);
  EXPECT_EQ(FServer->HeldCount(), 0u);

  // Released before the request came: it is not held.
  FServer->HoldRequests("/team");
  FServer->ReleaseHeld();
  // Made on the main thread, so the test would hang here if the hold were still in force.
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 0);

  FServer->HoldRequests("");
  // The port is captured by value, so the thread does not touch FServer while the main thread
  // stops it.
  std::thread stopped([port = FServer->Port()] { httplib::Client("127.0.0.1", port).Get("/api/v1/team"); });
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->HeldCount() == 1; }));
  // Stop has to let the held request go, otherwise the join below would wait without end.
  FServer->Stop();
  stopped.join();
}

TEST_F(DevServerTest, QRCodePluginCheckAndReports) {
  // The QR code calls are made before anyone has signed in, so they accept the default token that
  // the team list refuses with 401.
  const json qr = Call("GET", "user/getQRCode", {}, {}, true, BrioConfig::DefaultToken);
  ASSERT_EQ(qr["code"], 0);
  const std::string ticket = qr["payload"]["ticket"];
  const std::string image = qr["payload"]["QRCodeURL"];
  EXPECT_EQ(image, FServer->WebAddress() + "/qrcode/" + ticket + ".png");
  // QRCodeURL is a full address. Cutting off the web address leaves the path the client expects.
  auto png = FClient->Get(image.substr(FServer->WebAddress().size()).c_str());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->body.substr(0, 4), "\x89PNG");

  // Polling an unconfirmed ticket gives wxCode 0 and does not use it up, so the same ticket can be
  // polled again.
  EXPECT_EQ(Call("GET", "user/wx", {{"ticket", ticket}}, {}, true, BrioConfig::DefaultToken)["payload"]["wxCode"], 0);
  // An account that does not exist can't confirm, and the failed attempt leaves the ticket open
  // for the real one below.
  EXPECT_FALSE(FServer->ConfirmQRCode(ticket, "nobody@example.com"));
  // Confirming takes the admin secret, kept for the owner only.
  for (const char *secret : {static_cast<const char *>(nullptr), "", "wrong-secret"}) {
    auto refused = Confirm(ticket, secret);
    ASSERT_TRUE(refused);
    // Unlike the API replies, an admin refusal sets the HTTP status as well as the code in the
    // body.
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(json::parse(refused->body)["code"], 403);
  }
  EXPECT_EQ(Call("GET", "user/wx", {{"ticket", ticket}}, {}, true, BrioConfig::DefaultToken)["payload"]["wxCode"], 0);
#ifndef _WIN32
  // Windows keeps the file in the user's own profile; it has no mode bits.
  struct stat info {};
  ASSERT_EQ(::stat(FServer->AdminSecretFile().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  auto admin = Confirm(ticket, FServer->AdminSecret().c_str());
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->status, 200);
  EXPECT_EQ(json::parse(admin->body)["code"], 0);
  // The first poll after confirming hands out the token and uses up the ticket. The next poll gets
  // 410, the same answer as for a ticket that never existed.
  const json done = Call("GET", "user/wx", {{"ticket", ticket}}, {}, true, BrioConfig::DefaultToken);
  EXPECT_EQ(done["payload"]["wxCode"], 1);
  EXPECT_EQ(done["payload"]["user"]["email"], Email);
  EXPECT_EQ(done["payload"]["token"].get<std::string>().size(), 48u);
  EXPECT_EQ(Call("GET", "user/wx", {{"ticket", ticket}}, {}, true, BrioConfig::DefaultToken)["code"], 410);
  EXPECT_EQ(Call("GET", "user/wx", {{"ticket", "unknown"}}, {}, true, BrioConfig::DefaultToken)["code"], 410);

  const TPairs plugin = {{"name", "brio-for-axure"}, {"version", "1.0.0.6"}, {"platform", "windows"}};
  EXPECT_EQ(Call("GET", "software/checkUpdateForBrioPlugin", plugin, {}, true, BrioConfig::DefaultToken)["code"], 0);
  FServer->SetLatestPluginVersion("1.0.0.10");
  const json update = Call("GET", "software/checkUpdateForBrioPlugin", plugin, {}, true, BrioConfig::DefaultToken);
  EXPECT_EQ(update["code"], 1);
  EXPECT_EQ(update["payload"]["pageURL"], FServer->PluginPageURL());

  httplib::MultipartFormDataItems items = {{"version", "1.0.0.6", "", ""}, {"script", "it broke", "", ""}};
  // Error reports are accepted without app header, token or signature. The version in the query is
  // stored in the same JSON record as the form fields.
  auto log = FClient->Post("/api/v1/plugin/addLog?clientversion=1.0.0.6", items);
  ASSERT_TRUE(log);
  EXPECT_EQ(json::parse(log->body)["code"], 0);
  ASSERT_EQ(FServer->FeedbackReports().size(), 1u);
  const json report = json::parse(FServer->FeedbackReports()[0]);
  EXPECT_EQ(report["script"], "it broke");
  EXPECT_EQ(report["clientversion"], "1.0.0.6");
}

TEST_F(DevServerTest, SignUpPageCreatesAccount) {
  auto r = FClient->Post("/signup", "account=new%40example.com&name=New&password=secret99",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("Account created"), std::string::npos);
  const json in = Call("POST", "user/signin", {}, {{"email", "new@example.com"}, {"password", "secret99"}}, false);
  ASSERT_EQ(in["code"], 0);
  const json teams = Call("GET", "team", {}, {}, true, in["payload"]["token"]);
  // A new account starts with one team, so it has somewhere to create projects.
  EXPECT_EQ(teams["payload"].size(), 1u);
  // The same account again is refused; markup in the input is escaped.
  auto again =
      FClient->Post("/signup", "account=new%40example.com&password=secret99", "application/x-www-form-urlencoded");
  EXPECT_NE(again->body.find("exists already"), std::string::npos);
  // The account decodes to a script tag. It may appear in the page only in escaped form, so the
  // raw tag must not be found.
  auto bad = FClient->Post("/signup", "account=%3Cscript%3E&password=secret99", "application/x-www-form-urlencoded");
  EXPECT_EQ(bad->body.find("<script>"), std::string::npos);
  for (const char *page : {"/", "/support", "/help/p/323", "/forgotpassword", "/app"})
    EXPECT_EQ(FClient->Get(page)->status, 200) << page;
}

TEST(DevServer, TakenPortFails) {
  BrioDev::TDevServerOptions o;
  o.DataDir = TestSupport::MakeTempDir().toStdString();
  BrioDev::TDevServer first(o);
  first.Start();
  // The second server asks for the port the first one really got. It has a data folder of its own,
  // so the failure can only come from the port.
  o.Port = first.Port();
  o.DataDir = TestSupport::MakeTempDir().toStdString();
  BrioDev::TDevServer second(o);
  EXPECT_THROW(second.Start(), std::runtime_error);
}

// A signed name sent twice would be signed as two pairs while a handler reads
// one of them: such a request is refused however it was signed.
TEST_F(DevServerTest, RepeatedSignedNamesAreRefused) {
  const std::string token = SignIn();
  const std::string path = std::string("app/") + BrioDev::Demo::ProjectID + "/shouldUpdate";
  // Builds a complete and valid query with its own nonce, so the altered cases below differ from
  // an accepted one just by the extra pair.
  auto signedQuery = [](const std::string &AHash) {
    TPairs q = {{"clientHash", AHash}, {"source", "axure"}, {"nonceStr", BrioDev::RandomAlnum(10)}};
    q.emplace_back("sign", BrioDev::SignatureOf(q));
    return Encode(q);
  };
  struct TCase {
    const char *What;
    std::string Query;
    int Code;
  };
  const TCase cases[] = {
      {"as signed", signedQuery("GOOD"), 0},
      {"a name put in front", "clientHash=EVIL&" + signedQuery("GOOD"), 1004},
      {"a name put behind", signedQuery("GOOD") + "&clientHash=EVIL", 1004},
      {"the nonce twice", "nonceStr=AAAAAAAAAA&" + signedQuery("GOOD"), 1004},
      {"the signature twice", signedQuery("GOOD") + "&sign=00000000000000000000000000000000", 1004},
  };
  for (const TCase &c : cases) {
    const json r = GetRaw(path + "?" + c.Query, token);
    EXPECT_EQ(r["code"], c.Code) << c.What << ": " << r.dump();
    EXPECT_FALSE(r["message"].get<std::string>().empty()) << c.What;
  }
  const auto pairs = BrioDev::TPairs{{"a", "1"}, {"a", "2"}, {"nonceStr", "x"}};
  TPairs withSign = pairs;
  withSign.emplace_back("sign", BrioDev::SignatureOf(pairs));
  // The signature was computed over both "a" pairs and so matches them; the repetition is reported
  // all the same.
  EXPECT_EQ(BrioDev::CheckSignature(withSign), BrioDev::TSignCheck::Repeated);
}

// A captured request sent again is refused within the window; tokens expire.
TEST_F(DevServerTest, ReplaysAndExpiredTokensAreRefused) {
  const std::string token = SignIn();
  // Built once and sent twice unchanged, so the second request has the same nonce and a correct
  // signature. Only the memory of used nonces can refuse it, with 1005.
  TPairs q = {{"nonceStr", BrioDev::RandomAlnum(10)}};
  q.emplace_back("sign", BrioDev::SignatureOf(q));
  EXPECT_EQ(GetRaw("team?" + Encode(q), token)["code"], 0);
  const json replay = GetRaw("team?" + Encode(q), token);
  EXPECT_EQ(replay["code"], 1005);
  EXPECT_FALSE(replay["message"].get<std::string>().empty());
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 0); // a fresh nonce is fine

  // Default lifetime: 30 days. A day before the end the token works, after it not.
  EXPECT_EQ(BrioDev::TDevServerOptions().TokenLifetimeSeconds, 30 * 24 * 3600);
  FNow += 29 * 24 * 3600;
  EXPECT_EQ(Call("GET", "team", {}, {}, true, token)["code"], 0);
  // Together with the 29 days above the token is now exactly 30 days old, as the clock does not
  // move by itself. An age equal to the lifetime already counts as expired.
  FNow += 24 * 3600;
  const json expired = Call("GET", "team", {}, {}, true, token);
  EXPECT_EQ(expired["code"], 1006);
  EXPECT_NE(expired["message"].get<std::string>().find("expired"), std::string::npos);
  // The project page takes its token from the link and must apply the same expiry.
  EXPECT_EQ(
      FClient->Get(("/gotomyapps?appID=" + std::string(BrioDev::Demo::ProjectID) + "&token=" + token).c_str())->status,
      403);
  EXPECT_EQ(Call("GET", "team", {}, {}, true, SignIn())["code"], 0);
}

// Two polls racing for one confirmed ticket: exactly one gets a token.
TEST_F(DevServerTest, ConfirmedTicketIsRedeemedOnce) {
  // A race may happen to go well once, so it is run three times, each with a new ticket.
  for (int round = 0; round < 3; ++round) {
    const std::string ticket =
        Call("GET", "user/getQRCode", {}, {}, true, BrioConfig::DefaultToken)["payload"]["ticket"];
    ASSERT_TRUE(FServer->ConfirmQRCode(ticket, Email));
    // Sized before the threads start and not resized afterwards. Each thread writes its own
    // element, so no lock is needed.
    std::vector<json> replies(6);
    std::vector<std::thread> polls;
    std::atomic<int> ready{0};
    for (std::size_t i = 0; i < replies.size(); ++i)
      polls.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", FServer->Port());
        // Each poll has its own nonce. With a shared one, five of the six would be refused as
        // replays and the ticket itself would not be tested.
        TPairs q = {{"ticket", ticket}, {"nonceStr", BrioDev::RandomAlnum(10)}};
        q.emplace_back("sign", BrioDev::SignatureOf(q));
        ++ready;
        // Spins until all six threads have arrived, so that their requests leave as close together
        // as possible.
        while (ready < static_cast<int>(replies.size())) {
        }
        auto r = client.Get(
            ("/api/v1/user/wx?" + Encode(q)).c_str(),
            {{"X-ORCALINE-APP", AppHeader}, {"Authorization", std::string("Bearer ") + BrioConfig::DefaultToken}});
        if (r)
          replies[i] = json::parse(r->body);
      });
    for (auto &t : polls)
      t.join();
    int tokens = 0, gone = 0;
    for (const json &r : replies) {
      if (r.value("code", -1) == 0 && r["payload"].value("wxCode", 0) == 1)
        ++tokens;
      else if (r.value("code", -1) == 410)
        ++gone;
    }
    EXPECT_EQ(tokens, 1) << "round " << round;
    // With six polls this is one token and five answers of 410. Checking both sums also rules out
    // a poll that ended in some other error.
    EXPECT_EQ(gone, static_cast<int>(replies.size()) - 1) << "round " << round;
  }
}

// Uploads stream to disk; only a bounded record of requests is kept.
TEST_F(DevServerTest, UploadsStreamToDiskAndCapturesStayBounded) {
  FServer->Stop();
  // Room for three requests and 1000 bytes of content each, so that four uploads of a large
  // archive exceed both.
  StartServer(64u * 1024u * 1024u, [](BrioDev::TDevServerOptions &o) {
    o.CaptureCount = 3;
    o.CaptureContentBytes = 1000;
  });
  EXPECT_GE(BrioDev::TDevServerOptions().MaxUploadBytes, 2ull * 1024 * 1024 * 1024);
  const std::string token = SignIn();
  const std::string project = BrioDev::Demo::ProjectID;
  std::string big(3u * 1024u * 1024u, '\0');
  // Varied bytes rather than zeros, so that comparing the served file with this text below would
  // notice lost or misplaced chunks.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string zip = MakeZip({{"start.html", "<p>big</p>"}, {"files/blob.bin", big}});
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(Upload(project, zip, "H" + std::to_string(i), token)["code"], 0);

  const auto kept = FServer->Requests();
  EXPECT_EQ(kept.size(), 3u);
  ASSERT_EQ(kept.back().Files.size(), 1u);
  EXPECT_EQ(kept.back().Files[0].Size, zip.size()); // too long to keep: its size only
  EXPECT_TRUE(kept.back().Files[0].Content.empty());
  EXPECT_EQ(kept.back().Form("clientHash"), "H3");
  // One sign-in and four uploads. The counter goes on counting while the kept record stays at
  // three.
  EXPECT_EQ(FServer->RequestCount(), 5u);
  // A request is logged once its reply has gone out.
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->RecentLog().size() == 5u; }));
  const auto log = FServer->RecentLog();
  EXPECT_EQ(log.back().Method, "POST");
  EXPECT_EQ(log.back().Status, 200);
  // The logged size is that of the whole multipart body, with its boundaries and part headers, so
  // it is larger than the archive alone.
  EXPECT_GT(log.back().Size, zip.size());
  EXPECT_EQ(log.back().Time, FNow.load());

  // The archive is kept as sent and served unpacked; the staging folder is empty.
  EXPECT_EQ(TestSupport::ReadAll(QString::fromStdString(FServer->SiteFolder(project) + "/files/blob.bin")),
            QByteArray::fromStdString(big));
  const fs::path uploads = BrioDev::PathFromUtf8(FData) / "uploads" / project;
  std::size_t archives = 0;
  for (const auto &entry : fs::directory_iterator(uploads)) {
    ++archives;
    EXPECT_EQ(fs::file_size(entry.path()), zip.size());
  }
  // Each upload keeps its own archive, so earlier ones are not overwritten although the site shows
  // just the latest.
  EXPECT_EQ(archives, 4u);
  EXPECT_TRUE(fs::is_empty(BrioDev::PathFromUtf8(FData) / "staging"));
  // A refused caller's body is read and dropped, never stored.
  EXPECT_EQ(Upload(project, zip, "X", "not-a-token")["code"], 401);
  EXPECT_TRUE(fs::is_empty(BrioDev::PathFromUtf8(FData) / "staging"));
  // A body of countless parts is refused without a file per part.
  httplib::MultipartFormDataItems many;
  // The parts hold one byte each and stay far below the 64 MiB upload limit, so the 413 comes from
  // their number.
  for (int i = 0; i < 500; ++i)
    many.push_back({"file", "x", "part" + std::to_string(i) + ".zip", "application/zip"});
  auto manyParts = FClient->Post(("/api/v1/app/" + project + "/importFromAxureHTML").c_str(),
                                 {{"X-ORCALINE-APP", AppHeader}, {"Authorization", "Bearer " + token}}, many);
  ASSERT_TRUE(manyParts);
  EXPECT_EQ(json::parse(manyParts->body)["code"], 413);
  EXPECT_TRUE(fs::is_empty(BrioDev::PathFromUtf8(FData) / "staging"));
  // Bodies sent to no route are dropped as well.
  auto nowhere = FClient->Post("/nowhere", std::string(200000, 'z'), "application/octet-stream");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->status, 404);
}

// Sends a request's head and the first bytes of its body over a socket of
// its own, then closes the connection without reading a reply.
void SendAndCut(int APort, const std::string &AHead, const std::string &ABodyStart) {
#ifdef _WIN32
  using TSocket = SOCKET;
  const auto closeSocket = [](TSocket ASocket) { ::closesocket(ASocket); };
#else
  using TSocket = int;
  const auto closeSocket = [](TSocket ASocket) { ::close(ASocket); };
#endif
  const TSocket peer = ::socket(AF_INET, SOCK_STREAM, 0);
  // A failed socket call gives -1 on POSIX and the all-ones unsigned value on Windows; the cast
  // covers both.
  ASSERT_NE(peer, static_cast<TSocket>(-1));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(APort));
  ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  const std::string bytes = AHead + ABodyStart;
  // send may accept fewer bytes than offered, so the loop goes on from where it stopped. For
  // 1200000 bytes in pieces of at most 65536 that is at least 19 calls. The length is cast to int
  // because Winsock takes one.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const auto n = ::send(peer, bytes.data() + sent, static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 65536)), 0);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  closeSocket(peer);
}

// A body whose connection breaks off is logged as what happened (the
// request ended early, with the bytes that came), not as the reply the
// stand-in would have given; a whole body is logged as before.
TEST_F(DevServerTest, ARequestCutOffIsLoggedAsEndedEarlyWithTheBytesThatCame) {
  const std::string token = SignIn();
  const std::string project = BrioDev::Demo::ProjectID;
  const std::string port = std::to_string(FServer->Port());
  const std::string boundary = "----brio-cut-test";
  const std::string partHead = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.zip\"\r\n"
                               "Content-Type: application/zip\r\n\r\n";
  // The header promises 3000000 bytes and 1200000 are sent, so the server is still waiting for
  // 1800000 when the connection closes.
  constexpr std::size_t Announced = 3000000, Sent = 1200000;
  struct TCase {
    const char *Name;
    std::string Path;
    std::string Type;
    std::string BodyStart;
    std::uint64_t FewestReceived; // a multipart parser holds back what may be a boundary
  };
  const TCase cases[] = {
      {"an upload", "/api/v1/app/" + project + "/importFromAxureHTML", "multipart/form-data; boundary=" + boundary,
       partHead + std::string(Sent - partHead.size(), 'z'), Sent - partHead.size() - 1024},
      {"a form", "/api/v1/user/signin", "application/x-www-form-urlencoded", std::string(Sent, 'a'), Sent},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    FServer->ClearRequests();
    // The log length before sending. The entry is written on a server thread after the break, so
    // the test waits for the log to grow before reading its last entry.
    const std::size_t logged = FServer->RecentLog().size();
    SendAndCut(FServer->Port(),
               "POST " + c.Path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-ORCALINE-APP: " + AppHeader +
                   "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: " + c.Type +
                   "\r\nContent-Length: " + std::to_string(Announced) + "\r\n\r\n",
               c.BodyStart);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->RecentLog().size() > logged; }));
    const BrioDev::TRequestLogEntry e = FServer->RecentLog().back();
    EXPECT_EQ(e.Path, c.Path);
    EXPECT_TRUE(e.EndedEarly);
    // Size is what the request announced and Received what arrived; only for a whole body are the
    // two equal, as checked at the end.
    EXPECT_EQ(e.Size, Announced);
    EXPECT_LE(e.Received, Sent);
    EXPECT_GE(e.Received, c.FewestReceived);
    EXPECT_EQ(e.Line(), "POST " + c.Path + " -> ended early after " + std::to_string(e.Received) + " of " +
                            std::to_string(Announced) + " bytes: refused, nothing stored");
  }
  EXPECT_EQ(FServer->UploadCount(project), 0);
  EXPECT_TRUE(fs::is_empty(BrioDev::PathFromUtf8(FData) / "staging"));

  // The same upload whole.
  const std::string zip = MakeZip({{"start.html", "<p>whole</p>"}});
  const std::size_t logged = FServer->RecentLog().size();
  ASSERT_EQ(Upload(project, zip, "W", token)["code"], 0);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return FServer->RecentLog().size() > logged; }));
  const BrioDev::TRequestLogEntry whole = FServer->RecentLog().back();
  EXPECT_FALSE(whole.EndedEarly);
  EXPECT_EQ(whole.Received, whole.Size);
  EXPECT_EQ(whole.Line(), "POST /api/v1/app/" + project + "/importFromAxureHTML -> 200 (" + std::to_string(whole.Size) +
                              " bytes)");
}

// What a crash leaves behind is cleared at the next start, and a project
// caught between the two renames of publishing gets its previous copy back.
TEST_F(DevServerTest, StartClearsWhatACrashLeft) {
  const std::string token = SignIn();
  const std::string project = BrioDev::Demo::ProjectID;
  ASSERT_EQ(Upload(project, MakeZip({{"start.html", "v1"}}), "V1", token)["code"], 0);
  const std::string secret = FServer->AdminSecret();
  FServer->Stop();
  // Asked after Stop: the server object still exists and knows its paths. Working on the folders
  // while it ran would interfere with it.
  const fs::path root = BrioDev::PathFromUtf8(FServer->SiteFolder(project)).parent_path();
  // Publishing moves "current" aside and then moves the new copy in. This is the state after the
  // first step, when the project has no live folder.
  fs::rename(root / "current", root / "old-crashed");
  // A half-unpacked site, and below it a partly received archive: the two other leftovers a start
  // has to remove.
  fs::create_directories(root / "staging-crashed/files");
  TestSupport::WriteAll(QString::fromStdString(BrioDev::Utf8FromPath(BrioDev::PathFromUtf8(FData) / "staging/upload-x.zip")), "PK partial");
  StartServer();
  // The old copy was moved back to "current", not deleted with the other leftovers, so the project
  // is served as before the crash.
  EXPECT_EQ(TestSupport::ReadAll(QString::fromStdString(FServer->SiteFolder(project) + "/start.html")), "v1");
  EXPECT_FALSE(fs::exists(root / "old-crashed"));
  EXPECT_FALSE(fs::exists(root / "staging-crashed"));
  EXPECT_TRUE(fs::is_empty(BrioDev::PathFromUtf8(FData) / "staging"));
  EXPECT_TRUE(FServer->StoreIntegrityOk());
  EXPECT_EQ(FServer->AdminSecret(), secret); // kept across starts
  EXPECT_EQ(FServer->LastClientHash(project), "V1");
}

// Anonymous reports: size per report, rate per address, stored count.
TEST_F(DevServerTest, ErrorReportsAreBounded) {
  FServer->Stop();
  StartServer(64u * 1024u * 1024u, [](BrioDev::TDevServerOptions &o) {
    o.MaxReportBytes = 1000;
    o.ReportsPerMinute = 3;
    o.MaxStoredReports = 2;
  });
  // Returns the code from the reply, or -1 when there was none, which matches no expected value.
  auto report = [&](const std::string &AText) {
    httplib::MultipartFormDataItems items = {{"version", "1.0.0.6", "", ""}, {"script", AText, "", ""}};
    auto r = FClient->Post("/api/v1/plugin/addLog?clientversion=1.0.0.6", items);
    EXPECT_TRUE(r);
    return r ? json::parse(r->body)["code"].get<int>() : -1;
  };
  // Refused for size: 2000 is over the 1000 allowed. These two refusals don't use up the rate,
  // since three more reports are accepted right after them.
  EXPECT_EQ(report(std::string(2000, 'x')), 413);
  EXPECT_EQ(report(std::string(2u * 1024u * 1024u, 'x')), 413); // past what any form may hold
  EXPECT_EQ(report("one"), 0);
  EXPECT_EQ(report("two"), 0);
  EXPECT_EQ(report("three"), 0);
  // The clock has not moved, so this is the fourth report in the same minute, over the limit of
  // three.
  EXPECT_EQ(report("four"), 429);
  // 61 seconds put the earlier reports outside the one-minute window.
  FNow += 61;
  EXPECT_EQ(report("five"), 0);
  const auto stored = FServer->FeedbackReports();
  // Four reports were accepted: one, two, three and five. With room for two the oldest give way,
  // leaving three and five; "four" was refused and not stored.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(json::parse(stored[0])["script"], "three");
  EXPECT_EQ(json::parse(stored[1])["script"], "five");
}
