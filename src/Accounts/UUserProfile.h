// The encrypted store of every account that has signed in on this computer:
// e-mail address, password and last token, newest first, and which of them
// was signed in last. The file is encrypted as a whole and each stored value
// once more on its own.
#pragma once

#include "Tessel.SecurityOption.h"
#include "UBrioTypes.h"

#include <memory>
#include <vector>

class TUserProfile : public TSecurityOptionBase {
public:
  using TUserList = std::vector<std::unique_ptr<TUserInfo>>;

  // Loads "BrioForAxure.dat" from the data folder (the program's data folder
  // when ADataDir is empty). Never fails: an unreadable file gives an empty
  // profile, and is kept beside under a dated name.
  explicit TUserProfile(const QString &ADataDir = QString());
  ~TUserProfile() override;

  QString GetFileName() const override;
  // The file of the profile in a data folder (the program's when empty).
  static QString FileNameIn(const QString &ADataDir);
  QString GetDefaultJSON() const override;
  void Open() override;
  // Writes the file; errors are logged and otherwise ignored. When the value
  // cipher fails the file on disk is left as it was.
  void Save() override;

  // Every remembered account, newest first, at most one per e-mail address.
  const TUserList &UserList() const { return FUserList; }
  // The account signed in last (an element of UserList), or none.
  TUserInfo *LastUser() const { return FLastUser; }
  // Remembers a copy of the account as the newest one and the last one,
  // replacing an entry with the same e-mail address; with none, forgets
  // which account was last. Accounts without e-mail address are ignored.
  // Does not save.
  void SetLastUser(const TUserInfo *AUser);

private:
  void ReadUser(const TJson &AObject, TUserInfo &AUser) const;
  TJson WriteUser(const TUserInfo &AUser) const;
  void LogCipherFailure(const QString &AMessage);

  QString FDataDir;
  TUserList FUserList;
  TUserInfo *FLastUser = nullptr;
  // The file could not be read because the value cipher failed: it is left
  // untouched for the rest of the run.
  bool FKeepFile = false;
  bool FCipherFailureLogged = false;
};
