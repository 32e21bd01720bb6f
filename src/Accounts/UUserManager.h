// The signed-in account of the running program, kept in step with the
// encrypted profile of remembered accounts.
#pragma once

#include "UBrioTypes.h"
#include "UUserProfile.h"

#include <QObject>

#include <functional>
#include <memory>

class TUserManager : public QObject {
  Q_OBJECT
public:
  using TSuccessProc = std::function<void()>;
  using TFailProc = std::function<void(const QString &AMessage)>;
  using TNotifyEvent = std::function<void(QObject *ASender)>;

  // Loads the profile from the data folder (the program's data folder when
  // ADataDir is empty); the account signed in last becomes the current one.
  explicit TUserManager(QObject *AOwner = nullptr, const QString &ADataDir = QString());
  // Remembers the current account and saves the profile.
  ~TUserManager() override;

  // Signs in with the account name and password exactly as given; on success
  // the account becomes current and is remembered. AComponent names the
  // caller only.
  void Login(QObject *AComponent, const QString &AEmail, const QString &APassword, TSuccessProc ASuccess,
             TFailProc AFail);
  // Signs the account in again with its stored e-mail and password and
  // replaces its token. The account must outlive the request unless it is
  // the current account, which the manager looks after itself.
  void LoginRequest(QObject *AComponent, TUserInfo *AUser, TSuccessProc ASuccess, TFailProc AFail);
  // LoginRequest for the current account; without one, AFail("") at once.
  void CheckOnlineLogin(QObject *AComponent, TSuccessProc ASuccess, TFailProc AFail);
  // Makes a copy of the account current (with none: signs out without an
  // event) and saves the profile.
  void SetCurrentUser(const TUserInfo *AUser);
  // Forgets password and token of the current account, signs out, saves the
  // profile and raises OnLogout.
  void Logout();

  // The signed-in account, or none.
  TUserInfo *CurrentUser() const { return FCurrentUser.get(); }
  // The e-mail address of the profile's last account, or the empty text.
  QString LastUserEmail() const;
  const TNotifyEvent &OnLogout() const { return FOnLogoutEvent; }
  void SetOnLogout(TNotifyEvent AEvent) { FOnLogoutEvent = std::move(AEvent); }

  const TUserProfile &UserProfile() const { return *FUserProfile; }

private:
  void SignIn(const QString &AEmail, const QString &APassword, std::function<void(const QString &AToken)> ASuccess,
              TFailProc AFail);
  // Makes the account the profile's last one (none for an account without
  // e-mail address).
  void RememberAsLast(const TUserInfo *AUser);

  // Shared so that a sign-in reply arriving after a sign-out finds out that
  // its account is gone instead of writing into freed memory.
  std::shared_ptr<TUserInfo> FCurrentUser;
  std::unique_ptr<TUserProfile> FUserProfile;
  TNotifyEvent FOnLogoutEvent;
};

// The one user manager, created on first use.
TUserManager *UserManager();
// Frees the one user manager (the main window does so when it goes away).
void FreeUserManager();
