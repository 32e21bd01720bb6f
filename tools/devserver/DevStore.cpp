// The whole SQLite store in one unit (over 500 lines on purpose): the schema,
// the seed and every statement on its tables read together, so a change to a
// table and to the queries on it stays in one place.
#include "DevStore.h"

#include "DevServer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace BrioDev {

namespace {
// Two lower-case digits per byte, high half first: the byte 0x5f gives "5f", so the text is twice
// as long as the data.
std::string Hex(const unsigned char *AData, std::size_t ALength) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < ALength; ++i) {
    out += digits[AData[i] >> 4];
    out += digits[AData[i] & 15];
  }
  return out;
}

void RandomBytes(unsigned char *AOut, int ALength) {
  if (RAND_bytes(AOut, ALength) != 1)
    throw std::runtime_error("no random bytes available");
}

// The count is not stored beside the hashes, so changing it makes every password already in a data
// folder fail to match.
constexpr int HashIterations = 20000;

// Derives 32 bytes with PBKDF2-HMAC-SHA256 and returns them as 64 hex digits. The salt goes in as
// its stored hex text, not as the 16 bytes behind it, and CheckPassword relies on the same form.
std::string HashPassword(const std::string &APassword, const std::string &ASalt) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(APassword.data(), static_cast<int>(APassword.size()),
                        reinterpret_cast<const unsigned char *>(ASalt.data()), static_cast<int>(ASalt.size()),
                        HashIterations, EVP_sha256(), sizeof out, out) != 1)
    throw std::runtime_error("password hashing failed");
  return Hex(out, sizeof out);
}

std::string NewSalt() {
  unsigned char salt[16];
  RandomBytes(salt, sizeof salt);
  return Hex(salt, sizeof salt);
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Changes ASCII letters only and ignores the locale, so an address gets the same key on every
// machine; bytes of UTF-8 sequences pass unchanged.
std::string Lower(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return AText;
}
} // namespace

// Draws 64 random bytes at a time and drops the values 248 to 255. Each of the 62 characters then
// stands for exactly four byte values, and the rest of a batch is discarded once the text is long
// enough.
std::string RandomAlnum(std::size_t ALength) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < ALength) {
    unsigned char b[64];
    RandomBytes(b, sizeof b);
    for (unsigned char c : b)
      if (c < 248 && out.size() < ALength) // 248 = 4 * 62: no bias
        out += alphabet[c % 62];
  }
  return out;
}

// 12 random bytes give 24 hex digits, the same form as the fixed ids in Demo.
std::string NewObjectID() {
  unsigned char b[12];
  RandomBytes(b, sizeof b);
  return Hex(b, sizeof b);
}

// A prepared statement; every value from outside is bound, never spliced.
class TDevStore::TStatement {
public:
  // The SQL text is compiled here and not needed afterwards, so callers may pass a temporary. When
  // preparing fails SQLite leaves FStmt null, so the destructor that does not run after a throw
  // has nothing to free.
  TStatement(sqlite3 *ADb, const char *ASql) : FDb(ADb) {
    if (sqlite3_prepare_v2(ADb, ASql, -1, &FStmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQL prepare failed: ") + sqlite3_errmsg(ADb));
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement &Bind(int AIndex, const std::string &AText) {
    // Parameters count from 1, whereas the columns read below count from 0. SQLITE_TRANSIENT makes
    // SQLite copy the text, so a temporary such as a fresh password hash may be bound.
    sqlite3_bind_text(FStmt, AIndex, AText.data(), static_cast<int>(AText.size()), SQLITE_TRANSIENT);
    return *this;
  }
  TStatement &Bind(int AIndex, int64_t AValue) {
    sqlite3_bind_int64(FStmt, AIndex, AValue);
    return *this;
  }
  TStatement &BindNull(int AIndex) {
    sqlite3_bind_null(FStmt, AIndex);
    return *this;
  }
  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    throw std::runtime_error(std::string("SQL step failed: ") + sqlite3_errmsg(FDb));
  }
  // Steps to the end and ignores rows. Statements that write go through here, so a broken
  // constraint surfaces as an exception from Step().
  void Run() {
    while (Step()) {
    }
  }
  std::string Text(int AColumn) {
    // The text is fetched before its length because column_bytes reports the size of the form
    // converted last. NULL reads as an empty string.
    const unsigned char *t = sqlite3_column_text(FStmt, AColumn);
    return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(FStmt, AColumn)) : std::string();
  }
  int64_t Int(int AColumn) { return sqlite3_column_int64(FStmt, AColumn); }
  bool IsNull(int AColumn) { return sqlite3_column_type(FStmt, AColumn) == SQLITE_NULL; }

private:
  sqlite3 *FDb;
  sqlite3_stmt *FStmt = nullptr;
};

// Opens or creates the file and makes sure every table exists. IF NOT EXISTS leaves tables of an
// older data folder as they are, so a column added to these statements does not appear there by
// itself.
TDevStore::TDevStore(const std::string &AFileName, std::function<int64_t()> ANow) : FNow(std::move(ANow)) {
  if (sqlite3_open_v2(AFileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. Its message belongs to that
    // connection and has to be copied before the close.
    const std::string msg = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw std::runtime_error("cannot open " + AFileName + ": " + msg);
  }
  // Waits up to five seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(FDb, 5000);
  Exec("PRAGMA journal_mode=WAL");
  // SQLite keeps this setting per connection, so it must be repeated at each opening for the
  // REFERENCES clauses to have effect.
  Exec("PRAGMA foreign_keys=ON");
  // Both account columns are UNIQUE yet may be NULL, and SQLite lets any number of NULLs coexist.
  // That is why InsertUser stores a missing address or number as NULL and not as an empty text.
  Exec("CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT UNIQUE, mobile TEXT UNIQUE,"
       " name TEXT NOT NULL, salt TEXT NOT NULL, password_hash TEXT NOT NULL, default_team TEXT NOT NULL DEFAULT '')");
  Exec("CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),"
       " created INTEGER NOT NULL)");
  Exec("CREATE TABLE IF NOT EXISTS teams(id TEXT PRIMARY KEY, name TEXT NOT NULL, seq INTEGER NOT NULL)");
  Exec("CREATE TABLE IF NOT EXISTS members(team_id TEXT NOT NULL REFERENCES teams(id),"
       " user_id INTEGER NOT NULL REFERENCES users(id), PRIMARY KEY(team_id, user_id))");
  Exec("CREATE TABLE IF NOT EXISTS projects(id TEXT PRIMARY KEY, team_id TEXT NOT NULL REFERENCES teams(id),"
       " name TEXT NOT NULL, app_type TEXT NOT NULL DEFAULT '', is_public INTEGER NOT NULL DEFAULT 0,"
       " is_app_set INTEGER NOT NULL DEFAULT 0, parent_id TEXT, last_client_hash TEXT NOT NULL DEFAULT '',"
       " seq INTEGER NOT NULL)");
  Exec("CREATE TABLE IF NOT EXISTS uploads(id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL,"
       " client_hash TEXT NOT NULL, archive TEXT NOT NULL, size INTEGER NOT NULL, created INTEGER NOT NULL)");
  // A ticket moves through its two numbers: user_id 0 means waiting, a positive user_id means
  // confirmed, and used = 1 means redeemed.
  Exec("CREATE TABLE IF NOT EXISTS tickets(ticket TEXT PRIMARY KEY, user_id INTEGER NOT NULL DEFAULT 0,"
       " used INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL)");
  Exec("CREATE TABLE IF NOT EXISTS resets(code TEXT PRIMARY KEY, user_id INTEGER NOT NULL, created INTEGER NOT NULL)");
  Exec("CREATE TABLE IF NOT EXISTS reports(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT NOT NULL,"
       " created INTEGER NOT NULL)");
}

TDevStore::~TDevStore() { sqlite3_close(FDb); }

// Lifetimes are measured with this clock, so an injected one moves tokens, reset codes and tickets
// together.
int64_t TDevStore::Now() const { return FNow ? FNow() : NowSeconds(); }

void TDevStore::SetTokenLifetime(int64_t ASeconds) {
  std::lock_guard g(FLock);
  FTokenLifetime = ASeconds;
}

bool TDevStore::IntegrityOk() {
  std::lock_guard g(FLock);
  TStatement s(FDb, "PRAGMA integrity_check");
  return s.Step() && s.Text(0) == "ok";
}

// Takes no lock itself: it runs in the constructor or under a caller's FLock. The message is
// copied before sqlite3_free releases it.
void TDevStore::Exec(const char *ASql) {
  char *err = nullptr;
  if (sqlite3_exec(FDb, ASql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    throw std::runtime_error("SQL failed: " + msg);
  }
}

bool TDevStore::IsEmpty() {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT COUNT(*) FROM users");
  return s.Step() && s.Int(0) == 0;
}

// Like the other insert helpers it expects the caller to hold FLock. The subquery numbers teams
// from 1 upward, and TeamsOf lists them in that order.
void TDevStore::InsertTeam(const std::string &AID, const std::string &AName) {
  TStatement s(FDb, "INSERT INTO teams(id, name, seq) VALUES(?1, ?2, (SELECT IFNULL(MAX(seq), 0) + 1 FROM teams))");
  s.Bind(1, AID).Bind(2, AName).Run();
}

void TDevStore::AddMember(int64_t AUserID, const std::string &ATeamID) {
  // Adding a member twice is ignored, but an unknown team or user still fails, as OR IGNORE does
  // not cover foreign keys.
  TStatement s(FDb, "INSERT OR IGNORE INTO members(team_id, user_id) VALUES(?1, ?2)");
  s.Bind(1, ATeamID).Bind(2, AUserID).Run();
}

void TDevStore::InsertProject(const TProjectRow &ARow) {
  TStatement s(FDb, "INSERT INTO projects(id, team_id, name, app_type, is_public, is_app_set, parent_id, seq)"
                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, (SELECT IFNULL(MAX(seq), 0) + 1 FROM projects))");
  s.Bind(1, ARow.ID).Bind(2, ARow.TeamID).Bind(3, ARow.Name).Bind(4, ARow.AppType);
  s.Bind(5, int64_t{ARow.IsPublic}).Bind(6, int64_t{ARow.IsAppSet});
  // A project outside any app set has a NULL parent; readers turn it back into an empty string.
  if (ARow.ParentID.empty())
    s.BindNull(7);
  else
    s.Bind(7, ARow.ParentID);
  s.Run();
}

// Returns the new row's id. The address is stored in lower case, which FindUserByAccount depends
// on, while the mobile number is kept as given.
int64_t TDevStore::InsertUser(const std::string &AEmail, const std::string &AMobile, const std::string &AName,
                              const std::string &APassword, const std::string &ADefaultTeam) {
  const std::string salt = NewSalt();
  TStatement s(FDb, "INSERT INTO users(email, mobile, name, salt, password_hash, default_team)"
                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  if (AEmail.empty())
    s.BindNull(1);
  else
    s.Bind(1, Lower(AEmail));
  if (AMobile.empty())
    s.BindNull(2);
  else
    s.Bind(2, AMobile);
  s.Bind(3, AName).Bind(4, salt).Bind(5, HashPassword(APassword, salt)).Bind(6, ADefaultTeam).Run();
  // Belongs to the connection, not to the statement, so FLock must still be held or another
  // thread's insert could be reported.
  return sqlite3_last_insert_rowid(FDb);
}

// All demo rows go in as one transaction. After a failure the users table is still empty, so
// IsEmpty() holds and the next start seeds again.
void TDevStore::Seed(const std::string &ADemoPassword) {
  std::lock_guard g(FLock);
  Exec("BEGIN");
  try {
    // Teams come first because members and projects refer to them and foreign keys are enforced.
    InsertTeam(Demo::TeamID, Demo::TeamName);
    InsertTeam(Demo::StudioTeamID, Demo::StudioTeamName);
    InsertTeam(Demo::OtherTeamID, "Other Team");
    // The first user of a fresh file gets id 1, which Demo::UserID promises, so this insert must
    // stay ahead of the other one.
    const int64_t demo = InsertUser(Demo::Email, Demo::Mobile, "Demo User", ADemoPassword, Demo::TeamID);
    const int64_t other = InsertUser(Demo::OtherUserEmail, "", "Other User", ADemoPassword, Demo::OtherTeamID);
    AddMember(demo, Demo::TeamID);
    AddMember(demo, Demo::StudioTeamID);
    AddMember(other, Demo::OtherTeamID);
    auto project = [](const char *AID, const char *ATeam, const char *AName, bool ASet, const char *AParent) {
      TProjectRow r;
      r.ID = AID;
      r.TeamID = ATeam;
      r.Name = AName;
      r.AppType = "web";
      r.IsAppSet = ASet;
      r.ParentID = AParent;
      return r;
    };
    // The order of these inserts sets seq and with it the order in which the projects are listed.
    InsertProject(project(Demo::ProjectID, Demo::TeamID, "Mobile Banking App", false, ""));
    InsertProject(project(Demo::AppSetID, Demo::TeamID, "Website Redesign", true, ""));
    InsertProject(project(Demo::SetMember1ID, Demo::TeamID, "Home Page", false, Demo::AppSetID));
    InsertProject(project(Demo::SetMember2ID, Demo::TeamID, "Checkout Flow", false, Demo::AppSetID));
    InsertProject(project(Demo::StudioProjectID, Demo::StudioTeamID, "Dashboard Concepts", false, ""));
    InsertProject(project(Demo::OtherProjectID, Demo::OtherTeamID, "Private Work", false, ""));
    Exec("COMMIT");
  } catch (...) {
    Exec("ROLLBACK");
    throw;
  }
}

namespace {
// Column order must match BRIO_USER_ROW below, which reads by position. The trailing space lets
// callers append a WHERE clause.
constexpr const char UserColumns[] = "SELECT id, IFNULL(email, ''), IFNULL(mobile, ''), name, default_team FROM users ";
} // namespace

#define BRIO_USER_ROW(s)                                                                                               \
  TUserRow { s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4) }

// One text is tried as an address, ignoring ASCII case, and as a mobile number, exactly. Missing
// values are NULL in the table, so an empty account matches nobody.
std::optional<TUserRow> TDevStore::FindUserByAccount(const std::string &AAccount) {
  std::lock_guard g(FLock);
  TStatement s(FDb, (std::string(UserColumns) + "WHERE email = ?1 OR mobile = ?2").c_str());
  s.Bind(1, Lower(AAccount)).Bind(2, AAccount);
  if (!s.Step())
    return std::nullopt;
  return BRIO_USER_ROW(s);
}

std::optional<TUserRow> TDevStore::FindUserByID(int64_t AID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, (std::string(UserColumns) + "WHERE id = ?1").c_str());
  s.Bind(1, AID);
  if (!s.Step())
    return std::nullopt;
  return BRIO_USER_ROW(s);
}

// An unknown user gives false. The lock covers only the read: the hashing is slow on purpose and
// would otherwise hold up every other query.
bool TDevStore::CheckPassword(int64_t AUserID, const std::string &APassword) {
  std::string salt, hash;
  {
    std::lock_guard g(FLock);
    TStatement s(FDb, "SELECT salt, password_hash FROM users WHERE id = ?1");
    s.Bind(1, AUserID);
    if (!s.Step())
      return false;
    salt = s.Text(0);
    hash = s.Text(1);
  }
  const std::string computed = HashPassword(APassword, salt);
  // CRYPTO_memcmp takes the same time wherever the first difference lies; it needs equal lengths,
  // hence the size test before it.
  return computed.size() == hash.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

// Creates the account together with a team of its own, which becomes the default team. Returns
// nothing when the address or number is taken.
std::optional<TUserRow> TDevStore::CreateUser(const std::string &AEmail, const std::string &AMobile,
                                              const std::string &AName, const std::string &APassword) {
  // Held across the check and the insert, so two sign-ups cannot both find the same address free.
  // The lookups lock FLock again on this thread, so it has to be a recursive mutex.
  std::lock_guard g(FLock);
  if ((!AEmail.empty() && FindUserByAccount(AEmail)) || (!AMobile.empty() && FindUserByAccount(AMobile)))
    return std::nullopt;
  Exec("BEGIN");
  try {
    const std::string team = NewObjectID();
    InsertTeam(team, AName + "'s Team");
    const int64_t id = InsertUser(AEmail, AMobile, AName, APassword, team);
    AddMember(id, team);
    Exec("COMMIT");
    return FindUserByID(id);
  } catch (...) {
    Exec("ROLLBACK");
    throw;
  }
}

void TDevStore::SetPassword(int64_t AUserID, const std::string &APassword) {
  std::lock_guard g(FLock);
  // Each change draws a new salt, so setting the same password again still stores a different
  // hash.
  const std::string salt = NewSalt();
  TStatement s(FDb, "UPDATE users SET salt = ?1, password_hash = ?2 WHERE id = ?3");
  s.Bind(1, salt).Bind(2, HashPassword(APassword, salt)).Bind(3, AUserID).Run();
  // A new password ends every session of the account.
  TStatement t(FDb, "DELETE FROM tokens WHERE user_id = ?1");
  t.Bind(1, AUserID).Run();
}

std::string TDevStore::IssueToken(int64_t AUserID) {
  std::lock_guard g(FLock);
  const std::string token = RandomAlnum(48);
  const int64_t now = Now();
  // Expired tokens are of no use to anyone: the table stays bounded by the
  // tokens issued within one lifetime.
  TStatement d(FDb, "DELETE FROM tokens WHERE created <= ?1");
  // Uses the same boundary as UserOfToken: with a lifetime of 2592000 seconds, a token created at
  // 1000 is expired from 2593000 on.
  d.Bind(1, now - FTokenLifetime).Run();
  TStatement s(FDb, "INSERT INTO tokens(token, user_id, created) VALUES(?1, ?2, ?3)");
  s.Bind(1, token).Bind(2, AUserID).Bind(3, now).Run();
  return token;
}

// Distinguishes an expired token from an unknown one through AExpired, which may be null. An
// expired token is reported as such only until the next IssueToken() deletes its row; from then on
// it counts as unknown.
std::optional<TUserRow> TDevStore::UserOfToken(const std::string &AToken, bool *AExpired) {
  if (AExpired)
    *AExpired = false;
  if (AToken.empty())
    return std::nullopt;
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT user_id, created FROM tokens WHERE token = ?1");
  s.Bind(1, AToken);
  if (!s.Step())
    return std::nullopt;
  if (s.Int(1) <= Now() - FTokenLifetime) {
    if (AExpired)
      *AExpired = true;
    return std::nullopt;
  }
  // Nested use of FLock again, as this lookup locks it too.
  return FindUserByID(s.Int(0));
}

std::string TDevStore::CreateResetCode(int64_t AUserID) {
  std::lock_guard g(FLock);
  const std::string code = RandomAlnum(32);
  TStatement s(FDb, "INSERT INTO resets(code, user_id, created) VALUES(?1, ?2, ?3)");
  s.Bind(1, code).Bind(2, AUserID).Bind(3, Now()).Run();
  return code;
}

// Deletes the code before judging its age, so any code works at most once and an expired one is
// cleared away as well.
std::optional<int64_t> TDevStore::TakeResetCode(const std::string &ACode) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT user_id, created FROM resets WHERE code = ?1");
  s.Bind(1, ACode);
  if (!s.Step())
    return std::nullopt;
  const int64_t user = s.Int(0);
  const int64_t created = s.Int(1);
  TStatement d(FDb, "DELETE FROM resets WHERE code = ?1");
  d.Bind(1, ACode).Run();
  // A code is still good at exactly 3600 seconds and refused from 3601 on.
  if (Now() - created > 3600)
    return std::nullopt;
  return user;
}

std::vector<TTeamRow> TDevStore::TeamsOf(int64_t AUserID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT t.id, t.name FROM teams t JOIN members m ON m.team_id = t.id"
                    " WHERE m.user_id = ?1 ORDER BY t.seq");
  s.Bind(1, AUserID);
  std::vector<TTeamRow> out;
  while (s.Step())
    out.push_back({s.Text(0), s.Text(1)});
  return out;
}

bool TDevStore::IsMember(int64_t AUserID, const std::string &ATeamID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT 1 FROM members WHERE user_id = ?1 AND team_id = ?2");
  s.Bind(1, AUserID).Bind(2, ATeamID);
  return s.Step();
}

namespace {
// BRIO_PROJECT_ROW reads these columns by position, so a column added here must be added there and
// in TProjectRow in the same place.
constexpr const char ProjectColumns[] = "SELECT id, team_id, name, app_type, is_public, is_app_set,"
                                        " IFNULL(parent_id, ''), last_client_hash FROM projects ";
} // namespace

#define BRIO_PROJECT_ROW(s)                                                                                            \
  TProjectRow { s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4) != 0, s.Int(5) != 0, s.Text(6), s.Text(7) }

std::optional<TProjectRow> TDevStore::FindProject(const std::string &AID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, (std::string(ProjectColumns) + "WHERE id = ?1").c_str());
  s.Bind(1, AID);
  if (!s.Step())
    return std::nullopt;
  return BRIO_PROJECT_ROW(s);
}

// An empty parent selects the top level. In the seeded Demo Team that gives "Mobile Banking App"
// and the set "Website Redesign"; with the set's id it gives "Home Page" and "Checkout Flow".
std::vector<TProjectRow> TDevStore::ProjectsOf(const std::string &ATeamID, const std::string &AParentID) {
  std::lock_guard g(FLock);
  TStatement s(
      FDb, (std::string(ProjectColumns) + "WHERE team_id = ?1 AND IFNULL(parent_id, '') = ?2 ORDER BY seq").c_str());
  s.Bind(1, ATeamID).Bind(2, AParentID);
  std::vector<TProjectRow> out;
  while (s.Step())
    out.push_back(BRIO_PROJECT_ROW(s));
  return out;
}

// Leaves out the app sets but keeps their members: for the seeded Demo Team the result is "Mobile
// Banking App", "Home Page" and "Checkout Flow".
std::vector<TProjectRow> TDevStore::PlainProjectsOf(const std::string &ATeamID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, (std::string(ProjectColumns) + "WHERE team_id = ?1 AND is_app_set = 0 ORDER BY seq").c_str());
  s.Bind(1, ATeamID);
  std::vector<TProjectRow> out;
  while (s.Step())
    out.push_back(BRIO_PROJECT_ROW(s));
  return out;
}

// Returns the row as built here, without reading it back. An unknown team breaks the foreign key
// and throws.
TProjectRow TDevStore::CreateProject(const std::string &ATeamID, const std::string &AName, const std::string &AAppType,
                                     bool AIsPublic) {
  std::lock_guard g(FLock);
  TProjectRow r;
  r.ID = NewObjectID();
  r.TeamID = ATeamID;
  r.Name = AName;
  r.AppType = AAppType;
  r.IsPublic = AIsPublic;
  InsertProject(r);
  return r;
}

// Counts app sets too, so a freshly seeded store gives 6.
int TDevStore::ProjectCount() {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT COUNT(*) FROM projects");
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

void TDevStore::RecordUpload(const std::string &AProjectID, const std::string &AClientHash, const std::string &AArchive,
                             int64_t ASize) {
  std::lock_guard g(FLock);
  // The upload row and the project's last hash change together; a failure between them leaves
  // neither.
  Exec("BEGIN");
  try {
    TStatement s(FDb,
                 "INSERT INTO uploads(project_id, client_hash, archive, size, created) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, AProjectID).Bind(2, AClientHash).Bind(3, AArchive).Bind(4, ASize).Bind(5, Now()).Run();
    TStatement u(FDb, "UPDATE projects SET last_client_hash = ?1 WHERE id = ?2");
    u.Bind(1, AClientHash).Bind(2, AProjectID).Run();
    Exec("COMMIT");
  } catch (...) {
    Exec("ROLLBACK");
    throw;
  }
}

int TDevStore::UploadCount(const std::string &AProjectID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT COUNT(*) FROM uploads WHERE project_id = ?1");
  s.Bind(1, AProjectID);
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

// One more than the highest upload id of all projects, or 1 when there is none. Nothing is
// reserved: the number stays the same until RecordUpload() adds a row.
int64_t TDevStore::NextUploadNumber(const std::string &AProjectID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT IFNULL(MAX(id), 0) + 1 FROM uploads");
  (void)AProjectID;
  return s.Step() ? s.Int(0) : 1;
}

namespace {
// A QR code is shown for a short while; older tickets are dropped.
constexpr int64_t TicketLifetime = 600;
} // namespace

// Expired tickets are removed here, used or not, which keeps the table to those of one lifetime.
// The new row starts with the default values, waiting and unused.
std::string TDevStore::CreateTicket() {
  std::lock_guard g(FLock);
  const std::string ticket = RandomAlnum(32);
  const int64_t now = Now();
  TStatement d(FDb, "DELETE FROM tickets WHERE created <= ?1");
  d.Bind(1, now - TicketLifetime).Run();
  TStatement s(FDb, "INSERT INTO tickets(ticket, created) VALUES(?1, ?2)");
  s.Bind(1, ticket).Bind(2, now).Run();
  return ticket;
}

// Gives 0 while the ticket waits and the user's id once confirmed. Nothing comes back for a ticket
// that is unknown, used or at least 600 seconds old.
std::optional<int64_t> TDevStore::TicketState(const std::string &ATicket) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "SELECT user_id FROM tickets WHERE ticket = ?1 AND used = 0 AND created > ?2");
  s.Bind(1, ATicket).Bind(2, Now() - TicketLifetime);
  if (!s.Step())
    return std::nullopt;
  return s.Int(0);
}

// The UPDATE itself tests that the ticket is live. Until it is redeemed a second confirmation
// replaces the user.
bool TDevStore::ConfirmTicket(const std::string &ATicket, int64_t AUserID) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "UPDATE tickets SET user_id = ?1 WHERE ticket = ?2 AND used = 0 AND created > ?3");
  s.Bind(1, AUserID).Bind(2, ATicket).Bind(3, Now() - TicketLifetime).Run();
  // The count covers the connection's latest change, so it must be read before FLock is released.
  return sqlite3_changes(FDb) == 1;
}

std::optional<int64_t> TDevStore::RedeemTicket(const std::string &ATicket) {
  std::lock_guard g(FLock);
  // The condition and the change are one statement: only one caller can
  // turn "confirmed, unused" into "used".
  TStatement s(FDb, "UPDATE tickets SET used = 1 WHERE ticket = ?1 AND used = 0 AND user_id > 0 AND created > ?2"
                    " RETURNING user_id");
  s.Bind(1, ATicket).Bind(2, Now() - TicketLifetime);
  if (!s.Step())
    return std::nullopt;
  const int64_t user = s.Int(0);
  // Steps past the returned row to the end, so that the statement completes and its change is
  // committed.
  s.Run();
  return user;
}

// Keeps the newest AKeep reports. With ids 1, 2 and 3 and AKeep 2, report 1 is deleted; with AKeep
// 0 nothing stays, not even the new one.
void TDevStore::AddReport(const std::string &AJson, std::size_t AKeep) {
  std::lock_guard g(FLock);
  TStatement s(FDb, "INSERT INTO reports(body, created) VALUES(?1, ?2)");
  s.Bind(1, AJson).Bind(2, Now()).Run();
  TStatement d(FDb, "DELETE FROM reports WHERE id NOT IN (SELECT id FROM reports ORDER BY id DESC LIMIT ?1)");
  d.Bind(1, static_cast<int64_t>(AKeep)).Run();
}

std::vector<std::string> TDevStore::Reports() {
  std::lock_guard g(FLock);
  // Ids only grow, so this order is oldest first.
  TStatement s(FDb, "SELECT body FROM reports ORDER BY id");
  std::vector<std::string> out;
  while (s.Step())
    out.push_back(s.Text(0));
  return out;
}

} // namespace BrioDev
