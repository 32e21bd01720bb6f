// The records the service client fills from the service's replies and that
// the views, the user manager and the profile pass around.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

// Typed reading of reply members. A member that is missing, or that holds a
// value of another kind, reads as the empty text, 0, false or an empty
// object/array, so a malformed reply never throws out of a handler.
namespace JsonRead {
QString Text(const nlohmann::json &AObject, const char *AName);
int32_t Int(const nlohmann::json &AObject, const char *AName);
bool Bool(const nlohmann::json &AObject, const char *AName);
// The member if it is an object, else an empty object.
const nlohmann::json &Object(const nlohmann::json &AObject, const char *AName);
// The member if it is an array, else an empty array.
const nlohmann::json &Array(const nlohmann::json &AObject, const char *AName);
} // namespace JsonRead

struct TTeam {
  QString Name;
  QString ID;

  bool operator==(const TTeam &) const = default;
};

// A project, or an app set: a folder of projects that is not itself a target.
class TBrioOlProject {
public:
  using TList = std::vector<std::unique_ptr<TBrioOlProject>>;

  TBrioOlProject() = default;
  TBrioOlProject(const TBrioOlProject &) = delete;
  TBrioOlProject &operator=(const TBrioOlProject &) = delete;

  QString Name;
  QString ID;
  bool IsAppSet = false;
  bool Collapse = true;

  // The projects inside an app set; owned.
  TList &AppSets() { return FAppSets; }
  const TList &AppSets() const { return FAppSets; }

  // Fills the record from one project element of a reply. The children of an
  // app set are replaced only when the element lists them.
  void ParseFromJson(const nlohmann::json &AObject);

  nlohmann::json AsJSONObject() const;
  QString AsJSON(bool AIndent = false, bool AUniversalTime = false) const;

  // Expires when this object is destroyed; lets a holder of a plain
  // reference (see TBrioOlProjectRef) find out that the list it was given
  // has been reloaded.
  std::weak_ptr<const void> LifeToken() const { return FLife; }

private:
  TList FAppSets;
  std::shared_ptr<const void> FLife = std::make_shared<char>('\0');
};

// A reference to a project that does not keep it alive and reads as null
// once the project is gone (for example after the model reloaded its list).
class TBrioOlProjectRef {
public:
  TBrioOlProjectRef() = default;
  explicit TBrioOlProjectRef(TBrioOlProject *AProject)
      : FProject(AProject), FLife(AProject ? AProject->LifeToken() : std::weak_ptr<const void>()) {}

  TBrioOlProject *Get() const { return FLife.expired() ? nullptr : FProject; }
  // True when a project was given and has since been destroyed.
  bool Expired() const { return FProject && FLife.expired(); }

private:
  TBrioOlProject *FProject = nullptr;
  std::weak_ptr<const void> FLife;
};

// A remembered or signed-in account.
class TUserInfo {
public:
  const QString &Token() const { return FToken; }
  void SetToken(const QString &AValue) { FToken = AValue; }
  const QString &Email() const { return FEmail; }
  // Keeps only a valid e-mail address; anything else stores the empty text.
  void SetEmail(const QString &AValue);
  const QString &Password() const { return FPassword; }
  void SetPassword(const QString &AValue) { FPassword = AValue; }

  void Clear();
  void ClearKeepEmail();
  void Assign(const TUserInfo &AOther);

  nlohmann::json AsJSONObject() const;
  QString AsJSON(bool AIndent = false, bool AUniversalTime = false) const;

private:
  QString FToken;
  QString FEmail;
  QString FPassword;
};

// The result of a password sign-in.
class TBrioUserInfo {
public:
  int32_t ID = 0;
  QString Token;
  QString DefaultBrioTeamID;

  nlohmann::json AsJSONObject() const;
  QString AsJSON(bool AIndent = false, bool AUniversalTime = false) const;
};
