// The local stand-in for the Brio collaboration service.
//
// It speaks the service's HTTP interface (API under "/api/v1/" and, for the
// private-deployment form of the addresses, "/apiforapp/v1/"), keeps users,
// teams, projects and uploads in SQLite inside a data folder, and serves the
// web pages (sign-up, password reset, support, help, uploaded prototypes) on
// the same port.
//
// Use from tests:
//
//   BrioDev::TDevServerOptions o;
//   o.DataDir = tempFolder;                 // created when missing
//   BrioDev::TDevServer server(o);          // Port 0: an ephemeral port
//   server.Start();                         // throws std::runtime_error
//   server.ApiBase();                       // "http://127.0.0.1:<port>/api/v1/"
//   server.AddFault({BrioDev::TFaultKind::NonJson, "app/all"});
//   server.HoldRequests("user/signin");     // ... ReleaseHeld()
//   auto r = server.LastRequest();          // what the server saw
//   server.ConfirmQRCode(ticket, account);  // or POST /admin/qrcode/confirm
//                                           // with server.AdminSecret()
//   server.Stop();                          // also done by the destructor
//
// Memory stays bounded whatever clients send: upload bodies stream into the
// data folder's "staging" folder, other bodies are capped, and only a bounded
// number of requests is kept for inspection.
//
// Every method is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BrioDev {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct TCapturedRequest {
  struct TFilePart {
    std::string Field;
    std::string FileName;
    std::string ContentType;
    std::string Content; // empty when the part was longer than the capture keeps
    std::uint64_t Size = 0;
  };

  std::string Method;
  std::string Path;           // decoded path, without the query
  std::string Target;         // the request target as sent, query included
  std::string RawQuery;       // the query as sent, without "?"
  std::string Body;           // raw body (empty for multipart bodies: see FormFields/Files)
  std::uint64_t BodySize = 0; // bytes of the body as received
  TPairs Headers;             // in the order received
  TPairs QueryParams;         // decoded, in the order sent
  TPairs FormFields;          // decoded URL-encoded body fields in order, or multipart text parts
  std::vector<TFilePart> Files;

  // Case-insensitive header lookup; empty when absent.
  std::string Header(const std::string &AName) const;
  bool HasHeader(const std::string &AName) const;
  std::string Query(const std::string &AName) const;
  bool HasQuery(const std::string &AName) const;
  std::string Form(const std::string &AName) const;
  bool HasForm(const std::string &AName) const;
};

enum class TFaultKind {
  NonJson,   // 200 with a body that is not JSON
  NotObject, // 200 with a JSON array instead of the envelope
  Code,      // 200 with the envelope carrying Value as "code" and Message
  Status,    // HTTP status Value with an envelope body
  Delay,     // wait Value milliseconds, then apply the next matching fault or answer normally
  Drop,      // send the status line and headers, then close the connection
  Body,      // 200 with Message as the whole body (a hand-made reply)
};

struct TFault {
  TFaultKind Kind = TFaultKind::NonJson;
  // Applies to requests whose path contains this text (empty: every API request).
  std::string PathContains;
  int Value = 0;
  std::string Message = "injected fault";
  // How many requests it applies to; -1 for all until cleared.
  int Count = -1;
};

struct TDevServerOptions {
  std::string DataDir; // required
  int Port = 0;        // 0 picks an ephemeral port
  std::string Host = "127.0.0.1";
  std::string LatestPluginVersion = "1.0.0.6";
  // Largest archive an upload may carry. Archives stream to disk, so this
  // bounds disk use, not memory.
  std::uint64_t MaxUploadBytes = 2ull * 1024u * 1024u * 1024u;
  std::uint64_t MaxUnpackedBytes = 8ull * 1024u * 1024u * 1024u;
  std::size_t MaxArchiveEntries = 100000;
  // Largest body of any other request, held in memory while it is handled.
  std::size_t MaxFormBytes = 1024u * 1024u;
  bool LogRequests = false; // print one line per request on standard output
  int Threads = 16;         // requests handled at once; more wait for a turn

  // Requests kept for LastRequest() and Requests() (0 keeps none), within a
  // memory budget; a body or file part longer than CaptureContentBytes is
  // kept as its size only.
  std::size_t CaptureCount = 500;
  std::size_t CaptureBudgetBytes = 32u * 1024u * 1024u;
  std::size_t CaptureContentBytes = 4u * 1024u * 1024u;

  // Access tokens expire this long after sign-in.
  std::int64_t TokenLifetimeSeconds = 30 * 24 * 3600;
  // A nonce seen within this window is a replay; at most MaxRememberedNonces
  // are remembered (the oldest go first).
  std::int64_t NonceWindowSeconds = 15 * 60;
  std::size_t MaxRememberedNonces = 200000;

  // Anonymous error reports: size of one, reports per client address and
  // minute, and how many are stored (the oldest go first).
  std::size_t MaxReportBytes = 64u * 1024u;
  int ReportsPerMinute = 10;
  std::size_t MaxStoredReports = 1000;

  // Seconds since the epoch; empty means the system clock. Tests move time.
  std::function<std::int64_t()> Clock;
};

// One line of the request log.
struct TRequestLogEntry {
  std::string Method;
  std::string Path;
  int Status = 0;             // of the reply (a client that went away gets none)
  std::uint64_t Size = 0;     // request body bytes, as announced by Content-Length
  bool EndedEarly = false;    // the connection ended before the whole body came
  std::uint64_t Received = 0; // body bytes that came (of a multipart body, its parts' contents)
  std::int64_t Time = 0;      // seconds since the epoch

  // As printed: "POST /api/v1/team -> 200 (12 bytes)", or for a body that
  // did not all come, "POST … -> ended early after 1199808 of 3000000
  // bytes: refused, nothing stored".
  std::string Line() const;
};

// The seeded demo data; the same ids in every fresh data folder.
namespace Demo {
inline constexpr const char Email[] = "demo@example.com";
inline constexpr const char Mobile[] = "13800000000";
inline constexpr int UserID = 1;
inline constexpr const char TeamID[] = "5f1e00000000000000000001";
inline constexpr const char TeamName[] = "Demo Team";
inline constexpr const char StudioTeamID[] = "5f1e00000000000000000002";
inline constexpr const char StudioTeamName[] = "Design Studio";
inline constexpr const char ProjectID[] = "5f1e00000000000000000101";       // "Mobile Banking App" (Demo Team)
inline constexpr const char AppSetID[] = "5f1e00000000000000000102";        // "Website Redesign" app set (Demo Team)
inline constexpr const char SetMember1ID[] = "5f1e00000000000000000103";    // "Home Page", in the app set
inline constexpr const char SetMember2ID[] = "5f1e00000000000000000104";    // "Checkout Flow", in the app set
inline constexpr const char StudioProjectID[] = "5f1e00000000000000000201"; // "Dashboard Concepts" (Design Studio)
inline constexpr const char OtherUserEmail[] = "other@example.com";         // a user in neither demo team
inline constexpr const char OtherTeamID[] = "5f1e00000000000000000003";
inline constexpr const char OtherProjectID[] = "5f1e00000000000000000301";
// The demo password (a build setting).
const char *Password();
} // namespace Demo

class TDevServer {
public:
  explicit TDevServer(TDevServerOptions AOptions);
  ~TDevServer();
  TDevServer(const TDevServer &) = delete;
  TDevServer &operator=(const TDevServer &) = delete;

  // Opens the store (seeding a fresh one), binds and starts serving on a
  // thread. Throws std::runtime_error when the port is taken or the data
  // folder cannot be used.
  void Start();
  void Stop();
  bool IsRunning() const;

  int Port() const;
  std::string WebAddress() const; // "http://127.0.0.1:<port>"
  std::string ApiBase() const;    // WebAddress() + "/api/v1/"
  // Lines telling a person how to sign in.
  std::string SignInInstructions() const;

  void AddFault(const TFault &AFault);
  void ClearFaults();

  // Holds the next ACount requests whose path contains the text (empty: any
  // request) once they have been received and kept for inspection, before
  // any fault or answer, until ReleaseHeld (or Stop). A test holds the reply
  // to look at what the client shows while it waits.
  void HoldRequests(const std::string &APathContains, int ACount = 1);
  // Lets every held request go on to its faults and answer, and drops the
  // holds that have not caught a request yet, so that it may be called
  // before the request has arrived.
  void ReleaseHeld();
  // Requests waiting in a hold now.
  std::size_t HeldCount() const;

  std::optional<TCapturedRequest> LastRequest() const;
  // The newest requests (at most 500): method, path, status, size, time.
  std::vector<TRequestLogEntry> RecentLog() const;
  std::vector<TCapturedRequest> Requests() const;
  std::size_t RequestCount() const;
  void ClearRequests();

  void SetLatestPluginVersion(const std::string &AVersion);
  std::string PluginPageURL() const;

  // Confirms a QR-code ticket for the account (e-mail or mobile), as the
  // administrative call "POST /admin/qrcode/confirm" does. False when the
  // ticket or the account is unknown.
  //
  // The administrative call needs the header "X-Brio-Admin-Secret" with the
  // secret kept in AdminSecretFile() (readable by its owner only, made on
  // the first start and kept).
  bool ConfirmQRCode(const std::string &ATicket, const std::string &AAccount);
  // Issues a fresh token for an account, as a sign-in would; empty if unknown.
  std::string IssueToken(const std::string &AAccount);
  std::string AdminSecret() const;
  std::string AdminSecretFile() const;

  // Inspection of the store.
  std::string LastClientHash(const std::string &AProjectID) const;
  int UploadCount(const std::string &AProjectID) const;
  std::string SiteFolder(const std::string &AProjectID) const; // unpacked prototype
  std::vector<std::string> FeedbackReports() const;            // JSON texts, oldest first
  int ProjectCount() const;
  bool StoreIntegrityOk() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

} // namespace BrioDev
