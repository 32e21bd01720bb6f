#include "UUserProfile.h"

#include "Tessel.Clock.h"
#include "Tessel.EncryptUtils.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "UAppOptions.h"

#include <QDate>

#include <algorithm>

namespace {
const QString DateFormat = QStringLiteral("yyyy-MM-dd");

// A string member; a missing member reads as the empty text, a member of
// another kind is an error.
QString StringMember(const TAppOptionBase::TJson &AObject, const char *AKey) {
  if (!AObject.is_object())
    throw ETesselError(QStringLiteral("Not an object."));
  const auto it = AObject.find(AKey);
  if (it == AObject.end())
    return QString();
  if (!it->is_string())
    throw ETesselError(QStringLiteral("Not a string."));
  return QString::fromStdString(it->get<std::string>());
}

QDateTime ParseSaveDate(const QString &AText, const QDateTime &ANow) {
  QDate date = QDate::fromString(AText, DateFormat);
  if (!date.isValid())
    date = QDate::fromString(AText, QStringLiteral("yyyy-M-d"));
  return date.isValid() ? QDateTime(date, QTime(0, 0)) : ANow;
}
} // namespace

TUserProfile::TUserProfile(const QString &ADataDir) : FDataDir(ADataDir.isEmpty() ? GetAppDataDir() : ADataDir) {
  Open();
}

TUserProfile::~TUserProfile() = default;

QString TUserProfile::GetFileName() const { return FileNameIn(FDataDir); }
QString TUserProfile::FileNameIn(const QString &ADataDir) {
  return (ADataDir.isEmpty() ? GetAppDataDir() : ADataDir) + QStringLiteral("/BrioForAxure.dat");
}

QString TUserProfile::GetDefaultJSON() const { return QStringLiteral("{\"lastUser\":\"\"}"); }

void TUserProfile::Open() {
  TSecurityOptionBase::Open();
  FLastUser = nullptr;
  FUserList.clear();
  FKeepFile = false;
  try {
    const QString lastEmail = DecryptField(StringMember(FData, "lastUser"));
    const auto users = FData.find("users");
    if (users != FData.end()) {
      if (!users->is_array())
        throw ETesselError(QStringLiteral("\"users\" is not an array."));
      for (const TJson &element : *users) {
        auto user = std::make_unique<TUserInfo>();
        ReadUser(element, *user);
        FUserList.push_back(std::move(user));
      }
    }

    // Accounts saved "in the future" mean the clock was set back since:
    // forget them all rather than trust a file of unknown age.
    const QDateTime now = TClock::Now();
    QDateTime saveDate = now;
    try {
      const QString saveDateText = StringMember(FData, "lastSaveDate");
      if (!saveDateText.isEmpty())
        saveDate = ParseSaveDate(saveDateText, now);
    } catch (...) {
      // An unreadable save date counts as now.
    }
    if (saveDate > now)
      FUserList.clear();

    for (const auto &user : FUserList)
      if (user->Email() == lastEmail) {
        FLastUser = user.get();
        break;
      }
  } catch (const ECipherUnavailable &E) {
    // The file may well hold good accounts we cannot read now: never
    // overwrite it in this run.
    FKeepFile = true;
    FLastUser = nullptr;
    FUserList.clear();
    LogCipherFailure(E.Message());
  } catch (...) {
    // A readable document without the profile's shape: the next save would
    // replace the accounts it may still hold, so it is kept beside first.
    FLastUser = nullptr;
    FUserList.clear();
    SetAsideUnreadable(QStringLiteral("TUserProfile.Open"), QStringLiteral("The file does not hold a profile."));
  }
}

void TUserProfile::Save() {
  if (FKeepFile)
    return;
  try {
    // Every value is encrypted before the document is touched: a failing
    // cipher leaves both the document and the file as they were.
    TJson users = TJson::array();
    for (const auto &user : FUserList)
      users.push_back(WriteUser(*user));
    const std::string lastUser = FLastUser ? EncryptField(FLastUser->Email()).toStdString() : std::string();
    Clear();
    FData["version"] = "1.0";
    FData["lastSaveDate"] = TClock::Now().date().toString(DateFormat).toStdString();
    FData.erase("users");
    FData["users"] = std::move(users);
    if (FLastUser)
      FData["lastUser"] = lastUser;
    TSecurityOptionBase::Save();
  } catch (const ECipherUnavailable &E) {
    LogCipherFailure(E.Message());
  } catch (const std::exception &E) {
    RootLogger()->Error(QStringLiteral("TUserProfile.Save ") + ExceptionMessage(E));
  }
}

void TUserProfile::LogCipherFailure(const QString &AMessage) {
  // Once, not at every save of the run.
  if (FCipherFailureLogged)
    return;
  FCipherFailureLogged = true;
  RootLogger()->Error(QStringLiteral("TUserProfile: the value cipher failed, the profile file is left as it was. ") +
                      AMessage);
}

void TUserProfile::SetLastUser(const TUserInfo *AUser) {
  if (!AUser) {
    FLastUser = nullptr;
    return;
  }
  if (AUser->Email().isEmpty())
    return;
  // Copy first: the account handed in may be the very entry replaced below.
  auto entry = std::make_unique<TUserInfo>();
  entry->Assign(*AUser);
  const auto same = std::find_if(FUserList.begin(), FUserList.end(),
                                 [&](const auto &AItem) { return AItem->Email() == entry->Email(); });
  if (same != FUserList.end())
    FUserList.erase(same);
  FLastUser = entry.get();
  FUserList.insert(FUserList.begin(), std::move(entry));
}

void TUserProfile::ReadUser(const TJson &AObject, TUserInfo &AUser) const {
  AUser.Clear();
  try {
    AUser.SetEmail(DecryptField(StringMember(AObject, "email")));
    AUser.SetToken(DecryptField(StringMember(AObject, "token")));
    AUser.SetPassword(DecryptField(StringMember(AObject, "password")));
  } catch (const ECipherUnavailable &) {
    throw;
  } catch (...) {
    AUser.ClearKeepEmail();
  }
}

TAppOptionBase::TJson TUserProfile::WriteUser(const TUserInfo &AUser) const {
  TJson user = TJson::object();
  user["email"] = EncryptField(AUser.Email()).toStdString();
  user["password"] = EncryptField(AUser.Password()).toStdString();
  user["token"] = EncryptField(AUser.Token()).toStdString();
  return user;
}
