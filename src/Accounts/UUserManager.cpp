#include "UUserManager.h"

#include "Model.Brio.h"

#include <QPointer>

namespace {
TUserManager *GUserManager = nullptr;
} // namespace

TUserManager::TUserManager(QObject *AOwner, const QString &ADataDir)
    : QObject(AOwner), FUserProfile(std::make_unique<TUserProfile>(ADataDir)) {
  if (FUserProfile->LastUser())
    SetCurrentUser(FUserProfile->LastUser());
}

TUserManager::~TUserManager() {
  if (FCurrentUser) {
    RememberAsLast(FCurrentUser.get());
    FCurrentUser.reset();
  }
  FUserProfile->Save();
}

void TUserManager::SignIn(const QString &AEmail, const QString &APassword,
                          std::function<void(const QString &AToken)> ASuccess, TFailProc AFail) {
  QPointer<TUserManager> self(this);
  BrioModel()->SignIn(
      AEmail, APassword,
      [self, ASuccess](std::unique_ptr<TBrioUserInfo> AUser) {
        if (self)
          ASuccess(AUser ? AUser->Token : QString());
      },
      [self, AFail](const QString &AMessage) {
        if (self && AFail)
          AFail(AMessage);
      });
}

void TUserManager::Login(QObject *, const QString &AEmail, const QString &APassword, TSuccessProc ASuccess,
                         TFailProc AFail) {
  SignIn(
      AEmail, APassword,
      [this, AEmail, APassword, ASuccess](const QString &AToken) {
        TUserInfo user;
        // Account names that are not e-mail addresses (mobile numbers)
        // leave the e-mail empty, so the profile does not remember them.
        user.SetEmail(AEmail);
        user.SetPassword(APassword);
        user.SetToken(AToken);
        SetCurrentUser(&user);
        if (ASuccess)
          ASuccess();
      },
      AFail);
}

void TUserManager::LoginRequest(QObject *, TUserInfo *AUser, TSuccessProc ASuccess, TFailProc AFail) {
  if (!AUser)
    return;
  std::function<TUserInfo *()> target;
  if (AUser == FCurrentUser.get()) {
    std::weak_ptr<TUserInfo> current = FCurrentUser;
    target = [current] { return current.lock().get(); };
  } else {
    target = [AUser] { return AUser; };
  }
  SignIn(
      AUser->Email(), AUser->Password(),
      [target, ASuccess](const QString &AToken) {
        // The current account may have been signed out meanwhile; the
        // weak reference then yields none and the token is dropped.
        if (TUserInfo *user = target())
          user->SetToken(AToken);
        if (ASuccess)
          ASuccess();
      },
      AFail);
}

void TUserManager::CheckOnlineLogin(QObject *AComponent, TSuccessProc ASuccess, TFailProc AFail) {
  if (FCurrentUser)
    LoginRequest(AComponent, FCurrentUser.get(), std::move(ASuccess), std::move(AFail));
  else if (AFail)
    AFail(QString());
}

void TUserManager::SetCurrentUser(const TUserInfo *AUser) {
  if (AUser) {
    // Work on a copy: the account handed in may be a profile entry that
    // remembering the current account replaces.
    TUserInfo incoming;
    incoming.Assign(*AUser);
    const bool same = AUser == FCurrentUser.get();
    if (FCurrentUser && !same)
      RememberAsLast(FCurrentUser.get());
    if (!FCurrentUser)
      FCurrentUser = std::make_shared<TUserInfo>();
    if (!same)
      FCurrentUser->Assign(incoming);
    RememberAsLast(FCurrentUser.get());
  } else if (FCurrentUser) {
    RememberAsLast(FCurrentUser.get());
    FCurrentUser.reset();
  }
  FUserProfile->Save();
}

void TUserManager::RememberAsLast(const TUserInfo *AUser) {
  // An account without e-mail address (a mobile number) is never
  // remembered; leaving the previous account as the last one would sign
  // someone else in at the next start, so none is last and the login view
  // shows.
  FUserProfile->SetLastUser(AUser->Email().isEmpty() ? nullptr : AUser);
}

void TUserManager::Logout() {
  if (FCurrentUser) {
    if (FCurrentUser->Email().isEmpty()) {
      // An account without e-mail address (a mobile number) was never
      // remembered; renaming the profile's last account after it would wipe
      // another account's address. Forget which account was last instead,
      // so the next start asks for a sign-in.
      FUserProfile->SetLastUser(nullptr);
    } else if (TUserInfo *last = FUserProfile->LastUser()) {
      last->SetEmail(FCurrentUser->Email());
    }
    FCurrentUser->ClearKeepEmail();
  }
  SetCurrentUser(nullptr);
  if (FOnLogoutEvent)
    FOnLogoutEvent(this);
}

QString TUserManager::LastUserEmail() const {
  const TUserInfo *last = FUserProfile->LastUser();
  return last ? last->Email() : QString();
}

TUserManager *UserManager() {
  if (!GUserManager)
    GUserManager = new TUserManager();
  return GUserManager;
}

void FreeUserManager() {
  delete GUserManager;
  GUserManager = nullptr;
}
