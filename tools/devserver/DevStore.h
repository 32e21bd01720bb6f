// Persistent state of the stand-in service: SQLite, prepared statements only.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace BrioDev {

struct TUserRow {
  int64_t ID = 0;
  std::string Email;
  std::string Mobile;
  std::string Name;
  std::string DefaultTeamID;
};

struct TTeamRow {
  std::string ID;
  std::string Name;
};

struct TProjectRow {
  std::string ID;
  std::string TeamID;
  std::string Name;
  std::string AppType;
  bool IsPublic = false;
  bool IsAppSet = false;
  std::string ParentID;
  std::string LastClientHash;
};

class TDevStore {
public:
  // ANow gives the time in seconds since the epoch (empty: the system clock).
  explicit TDevStore(const std::string &AFileName, std::function<int64_t()> ANow = {});
  ~TDevStore();
  TDevStore(const TDevStore &) = delete;
  TDevStore &operator=(const TDevStore &) = delete;

  bool IsEmpty();
  void Seed(const std::string &ADemoPassword);

  // Users and tokens.
  std::optional<TUserRow> FindUserByAccount(const std::string &AAccount);
  std::optional<TUserRow> FindUserByID(int64_t AID);
  bool CheckPassword(int64_t AUserID, const std::string &APassword);
  // Creates the user with a team of their own; nullopt when the account exists.
  std::optional<TUserRow> CreateUser(const std::string &AEmail, const std::string &AMobile, const std::string &AName,
                                     const std::string &APassword);
  void SetPassword(int64_t AUserID, const std::string &APassword);
  std::string IssueToken(int64_t AUserID);
  // Tokens older than this are refused and, on the next issue, deleted.
  void SetTokenLifetime(int64_t ASeconds);
  // The token's user; nullopt for an unknown or expired token (AExpired
  // tells which).
  std::optional<TUserRow> UserOfToken(const std::string &AToken, bool *AExpired = nullptr);

  // Password-reset codes.
  std::string CreateResetCode(int64_t AUserID);
  std::optional<int64_t> TakeResetCode(const std::string &ACode);

  // Teams and projects.
  std::vector<TTeamRow> TeamsOf(int64_t AUserID);
  bool IsMember(int64_t AUserID, const std::string &ATeamID);
  std::optional<TProjectRow> FindProject(const std::string &AID);
  // Projects of a team under a parent ("" for the top level), in creation order.
  std::vector<TProjectRow> ProjectsOf(const std::string &ATeamID, const std::string &AParentID);
  std::vector<TProjectRow> PlainProjectsOf(const std::string &ATeamID);
  TProjectRow CreateProject(const std::string &ATeamID, const std::string &AName, const std::string &AAppType,
                            bool AIsPublic);
  int ProjectCount();

  // Uploads.
  void RecordUpload(const std::string &AProjectID, const std::string &AClientHash, const std::string &AArchive,
                    int64_t ASize);
  int UploadCount(const std::string &AProjectID);
  int64_t NextUploadNumber(const std::string &AProjectID);

  // QR-code tickets: 0 waiting, >0 confirmed for that user; nullopt unknown,
  // used or expired.
  std::string CreateTicket();
  std::optional<int64_t> TicketState(const std::string &ATicket);
  bool ConfirmTicket(const std::string &ATicket, int64_t AUserID);
  // Marks a confirmed ticket used and returns its user, in one step: of two
  // concurrent redemptions exactly one gets the user.
  std::optional<int64_t> RedeemTicket(const std::string &ATicket);

  // Error reports; only the newest AKeep are kept.
  void AddReport(const std::string &AJson, std::size_t AKeep);
  // Whether the database file reads back whole.
  bool IntegrityOk();
  std::vector<std::string> Reports();

private:
  class TStatement;
  void Exec(const char *ASql);
  void AddMember(int64_t AUserID, const std::string &ATeamID);
  void InsertTeam(const std::string &AID, const std::string &AName);
  void InsertProject(const TProjectRow &ARow);
  int64_t InsertUser(const std::string &AEmail, const std::string &AMobile, const std::string &AName,
                     const std::string &APassword, const std::string &ADefaultTeam);

  int64_t Now() const;

  sqlite3 *FDb = nullptr;
  std::function<int64_t()> FNow;
  int64_t FTokenLifetime = 30 * 24 * 3600;
  std::recursive_mutex FLock;
};

// Random text of letters and digits, and 24 lower-case hexadecimal digits.
std::string RandomAlnum(std::size_t ALength);
std::string NewObjectID();

} // namespace BrioDev
