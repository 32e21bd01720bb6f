// Load and fault checks of the stand-in service (brio-devserver run as its own
// process, so its memory can be read and it can be killed):
//
//   1. concurrent uploads of different archives from as many clients, each
//      stored intact (every served file compared with its source);
//   2. one very large upload, beside `curl -F` of the same file to the service
//      and to a plain sink that reads and drops the body;
//   3. many signed requests from many concurrent clients, all answered right;
//   4. the service killed (SIGKILL) in the middle of an upload and while it
//      unpacks and publishes, then started again: the project serves one
//      whole upload, no staging leftovers, the database reads back whole.
//
// The service's peak resident memory (VmHWM) is printed after the load.
// Exit status 0 only when every check passed.
#include "DevServer.h"
#include "DevSignature.h"
#include "DevStore.h"

#include <curl/curl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <zip.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {
// The "|" signs separate the fields of the value. CurlF puts this header into a shell command, so
// it stands in single quotes there; unquoted, each "|" would start a pipe.
const char *const AppHeader = "X-ORCALINE-APP: brio-for-axure|1.0.0.6|windows";
// Raised by Fail under GPrintLock, also from client threads. main reads it without the lock at its
// end, when those threads have been joined, and takes the exit status from it.
int GFailures = 0;
std::mutex GPrintLock;

// Records a failed check and lets the run go on, so one run reports all the checks that fail.
// Errors that leave nothing to continue with are thrown instead and end in main's handler.
void Fail(const std::string &AWhat) {
  std::lock_guard g(GPrintLock);
  ++GFailures;
  std::cout << "FAIL: " << AWhat << std::endl;
}

double Seconds(Clock::time_point AStart) { return std::chrono::duration<double>(Clock::now() - AStart).count(); }

double MB(std::uint64_t ABytes) { return static_cast<double>(ABytes) / (1024.0 * 1024.0); }

// ---- the service process ----
struct TService {
  // -1 means no process; StopService then does nothing.
  pid_t Pid = -1;
  int Port = 0;
  fs::path Data;
  std::string Web() const { return "http://127.0.0.1:" + std::to_string(Port); }
};

// Forks, runs the program on port 0 and learns the real port by polling its log for the line that
// announces the address. Returns as soon as that line is found; otherwise the child is killed and
// reaped before the exception leaves.
TService StartService(const std::string &AProgram, const fs::path &AData, const fs::path &ALog) {
  TService s;
  s.Data = AData;
  // The restarts of part 4 use the same log path. A line left from the killed process would be
  // taken for the new one and give a dead port.
  fs::remove(ALog);
  s.Pid = fork();
  if (s.Pid == 0) {
    FILE *log = std::fopen(ALog.c_str(), "w");
    if (log) {
      dup2(fileno(log), STDOUT_FILENO);
      dup2(fileno(log), STDERR_FILENO);
    }
    // The list of a variadic call has to end with a null of pointer type, hence the cast.
    execl(AProgram.c_str(), AProgram.c_str(), "--port", "0", "--data", AData.c_str(), "--quiet",
          static_cast<char *>(nullptr));
    // Reached only when execl failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be written twice.
    _exit(127);
  }
  const std::string marker = "service on http://127.0.0.1:";
  // 200 rounds of 50 ms, about ten seconds in all. The log is opened anew each round because the
  // child may not have created it yet.
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(ALog);
    std::string line;
    while (std::getline(in, line)) {
      const auto at = line.find(marker);
      if (at != std::string::npos) {
        // atoi stops at the first character that is no digit, so text after the port does no harm.
        s.Port = std::atoi(line.c_str() + at + marker.size());
        return s;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(s.Pid, SIGKILL);
  waitpid(s.Pid, nullptr, 0);
  throw std::runtime_error("brio-devserver did not start; see " + ALog.string());
}

// Waiting after the signal both reaps the child and guarantees it has ended when this returns, so
// its data folder can then be reused or deleted.
void StopService(TService &AService, int ASignal = SIGTERM) {
  if (AService.Pid <= 0)
    return;
  kill(AService.Pid, ASignal);
  waitpid(AService.Pid, nullptr, 0);
  AService.Pid = -1;
}

// Peak and current resident memory of a process, in megabytes.
std::pair<double, double> Memory(pid_t APid) {
  // The figures exist only while the process does; for one that is gone the file cannot be opened
  // and both results are 0. The kernel gives kilobytes, hence the division by 1024.
  std::ifstream in("/proc/" + std::to_string(APid) + "/status");
  double peak = 0, now = 0;
  std::string key;
  // Reads word by word. Values and units of other lines pass through as keys that match nothing.
  while (in >> key) {
    if (key == "VmHWM:")
      in >> peak;
    else if (key == "VmRSS:")
      in >> now;
  }
  return {peak / 1024.0, now / 1024.0};
}

// ---- HTTP through libcurl, the way the client speaks ----
struct TReply {
  // Result tells whether the transfer itself worked, Status what the service answered. Status
  // stays 0 when no answer came, so callers that need success test both.
  CURLcode Result = CURLE_OK;
  long Status = 0;
  std::string Body;
  std::string Cookie;
  // A body that is not JSON gives a null value instead of an exception; is_object() is false for
  // it.
  json Envelope() const {
    try {
      return json::parse(Body);
    } catch (...) {
      return json();
    }
  }
};

// libcurl hands over the body in pieces. Returning any other number than the bytes received would
// make it abort the transfer.
std::size_t Collect(char *AData, std::size_t ASize, std::size_t ACount, void *AUser) {
  static_cast<std::string *>(AUser)->append(AData, ASize * ACount);
  return ASize * ACount;
}

std::size_t CollectCookie(char *AData, std::size_t ASize, std::size_t ACount, void *AUser) {
  const std::string line(AData, ASize * ACount);
  // Called once for each header line. Keeps only the name and value, without the attributes: in
  // "Set-Cookie: sid=abc; Path=/" the ";" is at 19, so 19 - 12 = 7 characters from position 12
  // give "sid=abc". A later cookie replaces an earlier one.
  if (line.rfind("Set-Cookie: ", 0) == 0)
    *static_cast<std::string *>(AUser) = line.substr(12, line.find(';') - 12);
  return ASize * ACount;
}

std::string Escape(CURL *ACurl, const std::string &AText) {
  char *e = curl_easy_escape(ACurl, AText.data(), static_cast<int>(AText.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// Only the values are escaped; names go in as they are. {"name", "load 0"}, {"appType", "web"}
// becomes "name=load%200&appType=web".
std::string Encode(CURL *ACurl, const BrioDev::TPairs &APairs) {
  std::string out;
  for (const auto &[n, v] : APairs)
    out += (out.empty() ? "" : "&") + n + "=" + Escape(ACurl, v);
  return out;
}

// Call this last, when the pairs are complete: the signature covers what is in the list at that
// moment, the nonce included, and pairs added later would not be covered.
void Sign(BrioDev::TPairs &APairs) {
  APairs.emplace_back("nonceStr", BrioDev::RandomAlnum(10));
  APairs.emplace_back("sign", BrioDev::SignatureOf(APairs));
}

// One exchange on a reusable handle. AMethod GET, POST or PUT; ABody is
// URL-encoded form data.
TReply Exchange(CURL *ACurl, const std::string &AMethod, const std::string &AURL, const std::string &AToken,
                const std::string &ABody = {}, const std::string &ACookie = {}) {
  TReply r;
  // Clears what the previous exchange set, such as its method and its freed header list, but keeps
  // the open connection, so a client's requests can share one.
  curl_easy_reset(ACurl);
  curl_easy_setopt(ACurl, CURLOPT_URL, AURL.c_str());
  // Exchanges run on many threads at once, and libcurl's signal-based timeouts do not suit a
  // threaded program.
  curl_easy_setopt(ACurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(ACurl, CURLOPT_PROXY, "");
  curl_easy_setopt(ACurl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(ACurl, CURLOPT_WRITEDATA, &r.Body);
  curl_easy_setopt(ACurl, CURLOPT_HEADERFUNCTION, CollectCookie);
  curl_easy_setopt(ACurl, CURLOPT_HEADERDATA, &r.Cookie);
  curl_easy_setopt(ACurl, CURLOPT_TIMEOUT, 300L);
  curl_slist *headers = curl_slist_append(nullptr, AppHeader);
  if (!AToken.empty())
    headers = curl_slist_append(headers, ("Authorization: Bearer " + AToken).c_str());
  if (!ACookie.empty())
    headers = curl_slist_append(headers, ("Cookie: " + ACookie).c_str());
  // POSTFIELDS turns the request into a POST and does not copy the text, so ABody has to live
  // until the transfer is done. For PUT only the method word is changed; the body is sent the same
  // way.
  if (AMethod != "GET") {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
    curl_easy_setopt(ACurl, CURLOPT_POSTFIELDS, ABody.c_str());
    if (AMethod == "PUT")
      curl_easy_setopt(ACurl, CURLOPT_CUSTOMREQUEST, "PUT");
  }
  curl_easy_setopt(ACurl, CURLOPT_HTTPHEADER, headers);
  r.Result = curl_easy_perform(ACurl);
  curl_easy_getinfo(ACurl, CURLINFO_RESPONSE_CODE, &r.Status);
  // The handle only points at the list, so it may be freed no earlier than after the transfer.
  curl_slist_free_all(headers);
  return r;
}

std::string SignIn(const TService &AService, const std::string &APassword) {
  CURL *curl = curl_easy_init();
  const std::string body = "email=" + Escape(curl, BrioDev::Demo::Email) + "&password=" + Escape(curl, APassword);
  const TReply r = Exchange(curl, "POST", AService.Web() + "/api/v1/user/signin", "", body);
  curl_easy_cleanup(curl);
  const json e = r.Envelope();
  // An answer without a code counts as a failure, as the default of -1 is not 0.
  if (!e.is_object() || e.value("code", -1) != 0)
    throw std::runtime_error("sign-in failed: " + r.Body);
  return e["payload"]["token"];
}

std::string CreateProject(const TService &AService, const std::string &AToken, const std::string &AName) {
  CURL *curl = curl_easy_init();
  // The list starts empty, so the query carries just the nonce and the signature. The project's
  // fields travel in the body and are not part of what is signed.
  BrioDev::TPairs query;
  Sign(query);
  const std::string body = Encode(curl, {{"name", AName},
                                         {"appType", "web"},
                                         {"teamID", BrioDev::Demo::TeamID},
                                         {"source", "axure"},
                                         {"isPublic", "false"}});
  const TReply r = Exchange(curl, "PUT", AService.Web() + "/api/v1/app/?" + Encode(curl, query), AToken, body);
  curl_easy_cleanup(curl);
  const json e = r.Envelope();
  if (!e.is_object() || e.value("code", -1) != 0)
    throw std::runtime_error("project creation failed: " + r.Body);
  return e["payload"]["_id"];
}

// The upload as the client sends it: multipart, the file streamed from disk,
// no "Expect: 100-continue". AOnProgress sees the bytes sent so far and the
// total; returning false aborts.
struct TUploadResult {
  TReply Reply;
  double Seconds = 0;
};

TUploadResult Upload(const TService &AService, const std::string &AToken, const std::string &AProject,
                     const fs::path &AArchive, const std::string &AHash,
                     std::function<bool(curl_off_t, curl_off_t)> AOnProgress = {}) {
  TUploadResult u;
  CURL *curl = curl_easy_init();
  curl_mime *mime = curl_mime_init(curl);
  curl_mimepart *part = curl_mime_addpart(mime);
  curl_mime_name(part, "file");
  // Only the name is stored here; libcurl reads the file during the transfer. The archive has to
  // stay on disk until then, and its size does not weigh on this process's memory.
  curl_mime_filedata(part, AArchive.c_str());
  curl_mime_type(part, "application/x-zip-compressed");
  part = curl_mime_addpart(mime);
  curl_mime_name(part, "clientHash");
  curl_mime_data(part, AHash.c_str(), CURL_ZERO_TERMINATED);
  const std::string url = AService.Web() + "/api/v1/app/" + AProject + "/importFromAxureHTML";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &u.Reply.Body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 1800L);
  // No Content-Type is added, because libcurl writes it itself with the boundary of this form.
  curl_slist *headers = curl_slist_append(nullptr, AppHeader);
  headers = curl_slist_append(headers, ("Authorization: Bearer " + AToken).c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (AOnProgress) {
    // Progress is off by default, and the callback below would not be called without this.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // The address of the parameter is enough, since curl_easy_perform calls back only before it
    // returns.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &AOnProgress);
    // curl_easy_setopt is variadic and needs a plain function pointer; the "+" converts the lambda
    // to one. The two download figures come first and are ignored, and a result other than 0
    // aborts the transfer.
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION,
        +[](void *AUser, curl_off_t, curl_off_t, curl_off_t ATotal, curl_off_t ANow) -> int {
          auto &f = *static_cast<std::function<bool(curl_off_t, curl_off_t)> *>(AUser);
          return f(ANow, ATotal) ? 0 : 1;
        });
  }
  const auto start = Clock::now();
  u.Reply.Result = curl_easy_perform(curl);
  // The transfer ends with the service's reply, so this time includes the work the service does
  // before answering, not just the sending.
  u.Seconds = Seconds(start);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &u.Reply.Status);
  curl_slist_free_all(headers);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return u;
}

// ---- archives and their sources ----
struct TTree {
  fs::path Root;
  // The checks compare with these values and do not read the source files again, which is why main
  // can delete a source tree once its archive is written and checked.
  std::map<std::string, std::uint64_t> Hashes; // relative name -> FNV-1a 64
  std::uint64_t Bytes = 0;
};

// A running hash: the result depends on the bytes alone and not on how they are cut into pieces.
// That lets a file written in blocks be compared with the same file arriving in network chunks.
struct TFnv {
  // Both sides of each comparison begin with this value, so changing it changes all hashes alike.
  std::uint64_t H = 1469598103934665603ull;
  void Add(const char *AData, std::size_t ALength) {
    for (std::size_t i = 0; i < ALength; ++i) {
      // Without the cast, bytes from 128 up would be negative where char is signed and would flip
      // the upper bits too.
      H ^= static_cast<unsigned char>(AData[i]);
      H *= 1099511628211ull;
    }
  }
};

std::uint64_t HashFile(const fs::path &AFile) {
  std::ifstream in(AFile, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  TFnv fnv;
  // The last read usually comes up short and ends the loop, but gcount still gives its bytes. A
  // file that cannot be opened yields the starting value, the same as an empty file.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    fnv.Add(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  return fnv.H;
}

// A prototype-like tree of incompressible files (so the archive is as large
// as its contents), different for every seed.
TTree MakeTree(const fs::path &ARoot, std::uint64_t ASeed, int AFiles, std::uint64_t ABytesPerFile) {
  TTree t;
  t.Root = ARoot;
  fs::create_directories(ARoot / "files");
  // The generator below never leaves a state of 0; the "+ 1" avoids that start for seed 0.
  // Multiplying spreads neighbouring seeds far apart.
  std::uint64_t x = ASeed * 0x9E3779B97F4A7C15ull + 1;
  std::vector<std::uint64_t> block(1 << 17);
  // Writes one file and hashes it on the way, in blocks of 2^17 words of 8 bytes, which is 1 MiB.
  // The state x runs on from file to file, so the files of a tree differ from each other.
  auto write = [&](const std::string &ARel, std::uint64_t ASize) {
    std::ofstream out(ARoot / ARel, std::ios::binary);
    TFnv fnv;
    for (std::uint64_t left = ASize; left > 0;) {
      for (auto &w : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w = x;
      }
      // The block is always filled whole, but only what is left of the file is written. A size of
      // 2.5 MiB takes rounds of 1, 1 and 0.5 MiB.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
      out.write(reinterpret_cast<const char *>(block.data()), static_cast<std::streamsize>(n));
      fnv.Add(reinterpret_cast<const char *>(block.data()), n);
      left -= n;
    }
    t.Hashes[ARel] = fnv.H;
    t.Bytes += ASize;
  };
  {
    // The seed is in the text, so the start pages of two trees differ as well and cannot be
    // mistaken for each other.
    const std::string start = "<html><body>prototype " + std::to_string(ASeed) + "</body></html>";
    std::ofstream(ARoot / "start.html", std::ios::binary) << start;
    TFnv fnv;
    fnv.Add(start.data(), start.size());
    t.Hashes["start.html"] = fnv.H;
    t.Bytes += start.size();
  }
  for (int i = 0; i < AFiles; ++i)
    write("files/part" + std::to_string(i) + ".bin", ABytesPerFile);
  return t;
}

void ZipTree(const TTree &ATree, const fs::path &AArchive) {
  int error = 0;
  zip_t *z = zip_open(AArchive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z)
    throw std::runtime_error("cannot create " + AArchive.string());
  // zip_source_file does not read the contents yet; that happens in zip_close. The tree has to
  // exist until then, and read errors show up there.
  for (const auto &[rel, hash] : ATree.Hashes) {
    zip_source_t *src = zip_source_file(z, (ATree.Root / rel).c_str(), 0, -1);
    const zip_int64_t index = zip_file_add(z, rel.c_str(), src, ZIP_FL_ENC_UTF_8);
    // Stored without compression: random bytes would not shrink, and trying would only cost time.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0)
    throw std::runtime_error("cannot write " + AArchive.string());
}

// Every source file served by the project's page, byte for byte.
bool ServedIntact(const TService &AService, const std::string &AToken, const std::string &AProject,
                  const TTree &ATree) {
  // Opens the project's page with the token first, which must redirect and set a cookie, and then
  // fetches each file with that cookie. Stops at the first file that fails.
  CURL *curl = curl_easy_init();
  const TReply page = Exchange(curl, "GET", AService.Web() + "/gotomyapps?appID=" + AProject + "&token=" + AToken, "");
  bool ok = page.Status == 302 && !page.Cookie.empty();
  for (const auto &[rel, hash] : ATree.Hashes) {
    if (!ok)
      break;
    TFnv fnv;
    // Exchange leaves the handle with options that point at its own header list and buffers, so
    // these have to go before the handle is used again.
    curl_easy_reset(curl);
    const std::string url = AService.Web() + "/view/" + AProject + "/" + rel;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_COOKIE, page.Cookie.c_str());
    // The body goes straight into the hash, so even the files of the large upload are not held in
    // memory.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fnv);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char *AData, std::size_t ASize, std::size_t ACount, void *AUser) {
          static_cast<TFnv *>(AUser)->Add(AData, ASize * ACount);
          return ASize * ACount;
        });
    long status = 0;
    ok = curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
         status == 200 && fnv.H == hash;
  }
  curl_easy_cleanup(curl);
  return ok;
}

// The published folder holds exactly the tree's files.
bool OnDiskExactly(const fs::path &ASite, const TTree &ATree) {
  // Three things together prove equality: a file not in the tree fails the lookup, an altered one
  // fails the hash, and a missing one makes the count too small.
  std::size_t files = 0;
  std::error_code ec;
  // The forms with an error code do not throw. A folder that does not exist sets ec, and the
  // result is then false.
  for (auto it = fs::recursive_directory_iterator(ASite, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file())
      continue;
    ++files;
    const std::string rel = fs::relative(it->path(), ASite).generic_string();
    const auto found = ATree.Hashes.find(rel);
    if (found == ATree.Hashes.end() || HashFile(it->path()) != found->second)
      return false;
  }
  return !ec && files == ATree.Hashes.size();
}

// `curl -F` of a file to an address: seconds, or a negative value on failure.
double CurlF(const std::string &AURL, const fs::path &AFile, const std::string &AToken) {
  // The reply body is dropped and curl prints only status and time, for example "200 1.25". The
  // "*" is quoted so that the shell does not expand it to file names.
  std::string cmd = "curl -s -S --noproxy '*' -o /dev/null -w '%{http_code} %{time_total}' -F 'file=@" +
                    AFile.string() + "' -F clientHash=big -H '" + AppHeader + "'";
  if (!AToken.empty())
    cmd += " -H 'Authorization: Bearer " + AToken + "'";
  cmd += " '" + AURL + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return -1;
  char line[128] = {0};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  pclose(p);
  int code = 0;
  double seconds = -1;
  // Anything but a complete line with status 200 counts as a failure. When no answer arrives, curl
  // prints 000, which reads as 0.
  if (!got || std::sscanf(line, "%d %lf", &code, &seconds) != 2 || code != 200)
    return -1;
  return seconds;
}

bool IntegrityOk(const fs::path &ADb) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(ADb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails, and it has to be closed all the same.
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt *st = nullptr;
  // A sound database answers with the single row "ok"; a damaged one lists its problems instead.
  // The && order matters: the column may be read only after a step that gave a row.
  bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW &&
            std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0;
  // Finalizing comes before closing, because a connection with an open statement refuses to close.
  // A null statement is accepted here.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

bool NoLeftovers(const fs::path &AData, const std::string &AProject) {
  // Nothing may be left in the staging folder, and the project's folder may hold nothing but
  // "current". A folder that cannot be read counts as a failure, not as empty.
  std::error_code ec;
  if (!fs::is_empty(AData / "staging", ec) || ec)
    return false;
  for (const auto &e : fs::directory_iterator(AData / "sites" / AProject, ec)) {
    const std::string name = e.path().filename().string();
    if (name != "current")
      return false;
  }
  return !ec;
}

struct TArgs {
  std::string Server = "build/bin/brio-devserver";
  // Created when needed and deleted with everything in it at the end of main. It stays behind when
  // an exception ends the run.
  fs::path Work;
  std::string Password;
  int Uploads = 20;
  int UploadMB = 20;
  int BigMB = 600;
  int Requests = 1000;
  int Clients = 50;
};

TArgs ParseArgs(int argc, char **argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    // Takes the next argument and moves i past it, so it must be called exactly once for each
    // option that has a value.
    auto v = [&] {
      if (i + 1 >= argc)
        throw std::runtime_error(k + " needs a value");
      return std::string(argv[++i]);
    };
    if (k == "--server")
      a.Server = v();
    else if (k == "--work")
      a.Work = v();
    else if (k == "--password")
      a.Password = v();
    else if (k == "--uploads")
      a.Uploads = std::stoi(v());
    else if (k == "--upload-mb")
      a.UploadMB = std::stoi(v());
    else if (k == "--big-mb")
      a.BigMB = std::stoi(v());
    else if (k == "--requests")
      a.Requests = std::stoi(v());
    else if (k == "--clients")
      a.Clients = std::stoi(v());
    else
      throw std::runtime_error("unknown argument " + k);
  }
  if (a.Work.empty())
    throw std::runtime_error("--work DIR is required");
  if (a.Password.empty())
    a.Password = BrioDev::Demo::Password();
  return a;
}
} // namespace

// The handler belongs to the whole function. Status 2 means the run could not be carried through,
// 1 that checks failed, 0 that all passed.
int main(int argc, char **argv) try {
  const TArgs args = ParseArgs(argc, argv);
  // Has to come before the first thread is started.
  curl_global_init(CURL_GLOBAL_ALL);
  // With CURLOPT_NOSIGNAL libcurl leaves SIGPIPE to the program. Part 4 kills the service while
  // data is being sent, and the signal could otherwise end this process.
  signal(SIGPIPE, SIG_IGN);
  fs::create_directories(args.Work);
  const fs::path data = args.Work / "service";
  const fs::path log = args.Work / "service.log";
  TService service = StartService(args.Server, data, log);
  std::cout << "service pid " << service.Pid << " on " << service.Web() << std::endl;
  const std::string token = SignIn(service, args.Password);

  // 1. Concurrent uploads of different archives.
  const int perArchive = 4;
  // With the default of 20 MB and four files per archive, each file gets 20971520 / 4 = 5242880
  // bytes.
  const std::uint64_t fileBytes = static_cast<std::uint64_t>(args.UploadMB) * 1024 * 1024 / perArchive;
  std::vector<TTree> trees;
  std::vector<fs::path> archives;
  std::vector<std::string> projects;
  std::uint64_t archiveBytes = 0;
  for (int i = 0; i < args.Uploads; ++i) {
    // Seeds from 1000 up, clear of the 7, 11 and 12 used further down, so each tree has contents
    // of its own and a mix-up between projects would show.
    trees.push_back(MakeTree(args.Work / ("src" + std::to_string(i)), 1000 + i, perArchive, fileBytes));
    archives.push_back(args.Work / ("up" + std::to_string(i) + ".zip"));
    ZipTree(trees.back(), archives.back());
    archiveBytes += fs::file_size(archives.back());
    projects.push_back(CreateProject(service, token, "load " + std::to_string(i)));
  }
  {
    std::vector<std::thread> clients;
    std::atomic<int> failed{0};
    const auto start = Clock::now();
    // The vectors are complete by now and only read while the threads run, so they can be captured
    // by reference; i keeps changing and is copied.
    for (int i = 0; i < args.Uploads; ++i)
      clients.emplace_back([&, i] {
        const TUploadResult u = Upload(service, token, projects[i], archives[i], "load" + std::to_string(i));
        const json e = u.Reply.Envelope();
        if (u.Reply.Result != CURLE_OK || u.Reply.Status != 200 || !e.is_object() || e.value("code", -1) != 0) {
          ++failed;
          Fail("upload " + std::to_string(i) + ": " + curl_easy_strerror(u.Reply.Result) + " " + u.Reply.Body);
        }
      });
    for (auto &t : clients)
      t.join();
    // Taken before the files are fetched back, so the rate is that of the uploads alone.
    const double wall = Seconds(start);
    int intact = 0;
    for (int i = 0; i < args.Uploads; ++i)
      if (ServedIntact(service, token, projects[i], trees[i]))
        ++intact;
      else
        Fail("upload " + std::to_string(i) + " not served intact");
    const auto [peak, now] = Memory(service.Pid);
    std::printf("concurrent uploads: %d x %.1f MB from %d clients in %.2f s = %.1f MB/s; failed %d; intact %d/%d; "
                "service peak RSS %.1f MB (now %.1f MB)\n",
                args.Uploads, MB(archiveBytes) / args.Uploads, args.Uploads, wall, MB(archiveBytes) / wall,
                failed.load(), intact, args.Uploads, peak, now);
  }
  for (int i = 0; i < args.Uploads; ++i) {
    fs::remove_all(trees[i].Root);
    fs::remove(archives[i]);
  }

  // 2. One very large upload, and curl -F of the same file to the service
  //    and to a plain sink.
  const TTree big = MakeTree(args.Work / "big", 7, args.BigMB / 10 > 0 ? args.BigMB / 10 : 1,
                             static_cast<std::uint64_t>(args.BigMB) * 1024 * 1024 / std::max(args.BigMB / 10, 1));
  const fs::path bigZip = args.Work / "big.zip";
  // At the default of 600 MB the tree has 600 / 10 = 60 files of 10 MiB; below 10 MB it has a
  // single file.
  ZipTree(big, bigZip);
  const std::uint64_t bigBytes = fs::file_size(bigZip);
  const std::string bigProject = CreateProject(service, token, "big");
  {
    // Part 3 asks shouldUpdate with the same client hash "big" and expects "no", so the two values
    // have to stay equal.
    const TUploadResult u = Upload(service, token, bigProject, bigZip, "big");
    const json e = u.Reply.Envelope();
    const bool ok = u.Reply.Result == CURLE_OK && u.Reply.Status == 200 && e.is_object() && e.value("code", -1) == 0;
    if (!ok)
      Fail("big upload: " + std::string(curl_easy_strerror(u.Reply.Result)) + " " + u.Reply.Body);
    // Not checked after a failed upload, so that one fault is not counted twice.
    const bool intact = ok && ServedIntact(service, token, bigProject, big);
    if (ok && !intact)
      Fail("big upload not served intact");
    const auto [peak, now] = Memory(service.Pid);
    std::printf("large upload: %.1f MB in %.2f s = %.1f MB/s (received, unpacked, published); intact %s; "
                "service peak RSS %.1f MB (now %.1f MB)\n",
                MB(bigBytes), u.Seconds, MB(bigBytes) / u.Seconds, intact ? "yes" : "no", peak, now);
    // The peak covers the service's whole life so far, the concurrent uploads included. With the
    // default sizes a service that kept the large body in memory would exceed the limit.
    if (peak >= 200)
      Fail("service peak memory not below 200 MB");
  }
  {
    httplib::Server sink;
    // 2^40 bytes, so that httplib's own limit does not cut the upload short.
    sink.set_payload_max_length(static_cast<std::size_t>(1) << 40);
    sink.Post(".*", [](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
      auto drop = [](const char *, std::size_t) { return true; };
      // httplib reads multipart bodies through a pair of callbacks, one for each part's header and
      // one for its data. Returning true from both keeps the reading going while the data is
      // dropped.
      if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData &) { return true; }, drop);
      else
        reader(drop);
      res.set_content("{}", "application/json");
    });
    // Binding comes before the thread starts, so the port is known here.
    const int port = sink.bind_to_any_port("127.0.0.1");
    std::thread t([&] { sink.listen_after_bind(); });
    // Waits for the accept loop, so that neither the upload nor the later stop() comes before the
    // server runs.
    while (!sink.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double toSink = CurlF("http://127.0.0.1:" + std::to_string(port) + "/sink", bigZip, "");
    const double toService = CurlF(service.Web() + "/api/v1/app/" + bigProject + "/importFromAxureHTML", bigZip, token);
    // stop() makes listen_after_bind return; without it the join would wait for ever.
    sink.stop();
    t.join();
    std::printf("curl -F of the same %.1f MB: to a plain sink %.2f s = %.1f MB/s; to the service %.2f s = %.1f MB/s\n",
                MB(bigBytes), toSink, MB(bigBytes) / toSink, toService, MB(bigBytes) / toService);
    if (toSink < 0 || toService < 0)
      Fail("curl -F failed");
  }

  // 3. Signed requests from concurrent clients.
  {
    // wrong counts each bad answer; refused counts those among them in which the service itself
    // gave an error code.
    std::atomic<int> wrong{0}, refused{0};
    std::vector<std::thread> clients;
    // Whole requests per client, at least one: 1000 from 50 clients is 20 each, while 1000 from 30
    // clients is 33 each and 990 in all. The printed total uses the product for that reason.
    const int each = std::max(args.Requests / args.Clients, 1);
    const auto start = Clock::now();
    for (int c = 0; c < args.Clients; ++c)
      clients.emplace_back([&, c] {
        // One handle per thread, because a handle may not be used by two threads at once.
        CURL *curl = curl_easy_init();
        for (int i = 0; i < each; ++i) {
          BrioDev::TPairs q;
          std::string path;
          // Client and round are added so that the clients do not all ask the same thing at once:
          // client 0 begins with kind 0, client 1 with kind 1, and each goes through all four in
          // turn.
          const int kind = (c + i) % 4;
          if (kind == 0) {
            path = "team";
          } else if (kind == 1) {
            path = std::string("app/all/") + BrioDev::Demo::TeamID;
            q = {{"source", "axure"}, {"needAppSet", "true"}};
          } else if (kind == 2) {
            path = "app/" + bigProject + "/shouldUpdate";
            q = {{"clientHash", "big"}, {"source", "axure"}};
          } else {
            path = "software/checkUpdateForBrioPlugin";
            q = {{"name", "brio-for-axure"}, {"version", "1.0.0.6"}, {"platform", "windows"}};
          }
          Sign(q);
          const TReply r = Exchange(curl, "GET", service.Web() + "/api/v1/" + path + "?" + Encode(curl, q), token);
          const json e = r.Envelope();
          bool right = r.Result == CURLE_OK && r.Status == 200 && e.is_object() && e.value("code", -1) == 0;
          if (right && kind == 0)
            right = e["payload"].size() == 2;
          // Only a lower bound, because the number of projects depends on --uploads: the load
          // projects and "big" were all created in this team.
          if (right && kind == 1)
            right = e["payload"].size() >= 2;
          // The default of true makes an answer without the field count as wrong.
          if (right && kind == 2)
            right = e["payload"].value("shouldUpdate", true) == false;
          if (!right) {
            if (e.is_object() && e.value("code", 0) != 0)
              ++refused;
            ++wrong;
            Fail("signed request " + path + ": " + r.Body.substr(0, 200));
          }
        }
        curl_easy_cleanup(curl);
      });
    for (auto &t : clients)
      t.join();
    const double wall = Seconds(start);
    std::printf("signed requests: %d from %d clients in %.2f s = %.0f requests/s; wrong %d (refused %d)\n",
                each * args.Clients, args.Clients, wall, each * args.Clients / wall, wrong.load(), refused.load());
  }
  {
    const auto [peak, now] = Memory(service.Pid);
    std::printf("service peak RSS after the load: %.1f MB (now %.1f MB)\n", peak, now);
  }

  // 4. Killed in the middle of an upload, and while unpacking and publishing.
  {
    const std::string project = CreateProject(service, token, "kill");
    const TTree v1 = MakeTree(args.Work / "v1", 11, 3, 1024 * 1024);
    const fs::path v1Zip = args.Work / "v1.zip";
    ZipTree(v1, v1Zip);
    // 20 files of 5 MiB, about 100 MiB against the 3 MiB of v1, so the 40% round strikes after
    // some 40 MiB have been sent.
    const TTree v2 = MakeTree(args.Work / "v2", 12, 20, 5 * 1024 * 1024);
    const fs::path v2Zip = args.Work / "v2.zip";
    ZipTree(v2, v2Zip);
    if (Upload(service, token, project, v1Zip, "v1").Reply.Envelope().value("code", -1) != 0)
      Fail("kill test: first upload failed");
    // The upload the project is known to hold. It moves to v2 the first time v2 is found whole and
    // never goes back, since the later rounds send v2 again.
    const TTree *expected = &v1;
    struct TRound {
      const char *What;
      double AtFraction; // of the body sent; 1.0 means after it was all sent
      int DelayMs;       // after that point
    };
    const TRound rounds[] = {
        {"mid-upload (40%)", 0.4, 0},     {"mid-upload (90%)", 0.9, 0},       {"body sent", 1.0, 0},
        {"body sent + 30 ms", 1.0, 30},   {"body sent + 120 ms", 1.0, 120},   {"body sent + 400 ms", 1.0, 400},
        {"body sent + 700 ms", 1.0, 700}, {"body sent + 1000 ms", 1.0, 1000}, {"body sent + 3000 ms", 1.0, 3000}};
    for (const TRound &round : rounds) {
      // The callback runs many times after the mark is passed. This flag lets it start the killer
      // once; assigning to a thread that is still joinable would end the program.
      std::atomic<bool> killed{false};
      std::thread killer;
      const pid_t pid = service.Pid;
      // The result is ignored: the kill is meant to break the transfer, though in the rounds with
      // a long delay the upload may finish first.
      Upload(service, token, project, v2Zip, "v2", [&](curl_off_t ANow, curl_off_t ATotal) {
        // The total is 0 until libcurl knows it, and without the test for that any fraction would
        // count as reached.
        if (!killed && ATotal > 0 && static_cast<double>(ANow) >= round.AtFraction * static_cast<double>(ATotal)) {
          killed = true;
          // The delay runs on a thread of its own, so the transfer goes on meanwhile. pid and
          // round are copied because the thread may outlast this call.
          killer = std::thread([pid, round] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round.DelayMs));
            kill(pid, SIGKILL);
          });
        }
        return true;
      });
      if (killer.joinable())
        killer.join();
      // The upload ended before the mark was reached. The process has to be killed here, or
      // waitpid below would wait for one that is still serving.
      if (!killed)
        kill(pid, SIGKILL);
      // Only when the old process is gone may a new one open the same data folder.
      waitpid(pid, nullptr, 0);
      service.Pid = -1;
      service = StartService(args.Server, data, log);
      const std::string again = SignIn(service, args.Password);
      const fs::path site = data / "sites" / project / "current";
      // At most one of the two can be true, because the trees differ in every file's contents.
      const bool whole1 = OnDiskExactly(site, v1), whole2 = OnDiskExactly(site, v2);
      if (whole2)
        expected = &v2;
      // The files have to be right on disk and also come back right over HTTP, from whichever
      // upload was found.
      const bool served = (whole1 || whole2) && ServedIntact(service, again, project, whole2 ? v2 : v1);
      const bool clean = NoLeftovers(data, project);
      const bool db = IntegrityOk(data / "brio-devserver.sqlite3");
      std::printf("killed %s: serves %s, intact %s, leftovers %s, database %s\n", round.What,
                  whole2 ? "the new upload" : (whole1 ? "the previous upload" : "NEITHER"), served ? "yes" : "no",
                  clean ? "none" : "FOUND", db ? "ok" : "DAMAGED");
      if (!served || !clean || !db)
        Fail(std::string("kill ") + round.What);
      // In these rounds the kill falls while the body is still being sent, so the earlier upload
      // must still be there. Once v2 has been published by a later kind of round, this no longer
      // applies.
      if (round.AtFraction < 1.0 && !whole1 && expected == &v1)
        Fail("a partial upload replaced the previous one");
    }
  }

  // The service has to be gone before its folder is deleted, or it could still write there.
  StopService(service);
  fs::remove_all(args.Work);
  curl_global_cleanup();
  std::printf("%s (%d failed checks)\n", GFailures ? "FAILED" : "all checks passed", GFailures);
  return GFailures ? 1 : 0;
} catch (const std::exception &e) {
  std::cerr << "devserver-bench: " << e.what() << std::endl;
  return 2;
}
