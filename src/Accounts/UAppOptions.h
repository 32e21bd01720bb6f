// The per-user data folder and the application options: the few choices
// that survive a restart, kept in "options.oco" in the data folder.
#pragma once

#include "Tessel.RttiUtils.h"

#include <QString>

#include <memory>
#include <vector>

// The data folder and its sub-folders, by plain concatenation (nothing is
// created here). When the roaming folder is unknown the data folder is
// "BrioForAxure" at the root.
QString GetAppDataDir();
QString GetConfigDir();
QString GetLanguageDir();

// A key and its value.
class TMapBean {
public:
  QString Key;
  QString Value;

  static const TRttiType *RttiType();
};

// An owning list of key/value pairs in insertion order.
class TMapEntity {
public:
  using ElementType = TMapBean;

  // The value of the first pair with exactly this key; empty when none.
  QString Get(const QString &AKey) const;
  // Sets the value of every pair with this key, or appends a new pair.
  void Push(const QString &AKey, const QString &AValue);

  void Add(TMapBean *AItem); // takes ownership
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  const TMapBean *Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }

private:
  std::vector<std::unique_ptr<TMapBean>> FItems;
};

class TTeamData {
public:
  QString TeamID; // the team chosen last

  static const TRttiType *RttiType();
};

class TProjectData {
public:
  QString ProjectID; // the project chosen or created last

  static const TRttiType *RttiType();
};

class TContextData {
public:
  bool HasUsed = false; // a team and a project have been confirmed once
  qint32 WindowX = 0;   // where the user last dragged the window
  qint32 WindowY = 0;
  bool UploadOnPreview = false; // upload by itself whenever the preview changes

  static const TRttiType *RttiType();
};

class TBrioData {
public:
  TBrioData();
  ~TBrioData();

  // A project identifier per team identifier.
  TMapEntity *LastSelectProjectID() const { return FLastSelectProjectID.get(); }
  const QString &PrivateAddress() const { return FPrivateAddress; }
  void SetPrivateAddress(const QString &AValue) { FPrivateAddress = AValue; }

  void SetLastSelectProjectID(const QString &ATeamID, const QString &AProjectID);
  QString GetLastSelectProjectID(const QString &ATeamID) const;

  static const TRttiType *RttiType();

private:
  std::unique_ptr<TMapEntity> FLastSelectProjectID;
  QString FPrivateAddress;
};

class TAppOptions {
public:
  TAppOptions();
  ~TAppOptions();
  TAppOptions(const TAppOptions &) = delete;
  TAppOptions &operator=(const TAppOptions &) = delete;

  TTeamData *Team() const { return FTeam.get(); }
  TProjectData *Project() const { return FProject.get(); }
  TBrioData *BrioData() const { return FBrioData.get(); }
  TContextData *Context() const { return FContext.get(); }

  // Writes the options file; a failure is logged and otherwise ignored.
  void Save() const;
  void Clear() {}

  // The file format, for the accessor and for tests.
  QByteArray ToJson() const;
  // Options read from the file; defaults when it is missing, unreadable or
  // malformed. A file that exists but cannot be read is kept beside under a
  // dated name (options.oco.unreadable-2026-12-14) and one line is logged;
  // when it cannot be moved, these options never write over it.
  static std::unique_ptr<TAppOptions> LoadFromFile(const QString &AFileName);
  // Replaces the file as a whole; false on failure, with the system's reason
  // in AError when given.
  bool SaveToFile(const QString &AFileName, QString *AError = nullptr) const;
  static QString FileName(); // GetAppDataDir() + "/options.oco"

  static const TRttiType *RttiType();

private:
  std::unique_ptr<TTeamData> FTeam;
  std::unique_ptr<TProjectData> FProject;
  std::unique_ptr<TBrioData> FBrioData;
  std::unique_ptr<TContextData> FContext;
  // The file on disk could not be read nor moved aside: leave it alone.
  bool FLeaveFile = false;
};

// The process-wide options, loaded from the file on the first call.
TAppOptions *AppOptions();
// Frees the options (the main window does this when it goes away); the next
// AppOptions() loads them again.
void FreeAppOptions();
