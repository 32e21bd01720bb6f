// The client of the Brio service: its addresses, the access token, the ten
// operations, and the state the views share (teams, projects, selection).
//
// Every operation starts one self-freeing request and returns at once; its
// outcome reaches exactly one of the two procedures passed in (except a
// cancelled request and an unconfirmed QR code, which report nothing).
// CheckShouldUpdate and UploadProject run synchronously in the calling thread
// (the capture worker calls them from its own thread); every other operation
// reports on the interface thread. Destroying the model cancels what is
// still running.
#pragma once

#include "UBrioTypes.h"
#include "ULanguageTypes.h"

#include <QBuffer>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class THttpRequest;
class TBaseRequest;

// What the model remembers between runs (the team and project chosen last,
// the private deployment's address) is kept by the program's options, a layer
// above the model. The options hand the model these ways in when the program
// starts (see UAppOptions.cpp); a part left empty remembers nothing.
struct TBrioModelMemory {
  std::function<QString()> RememberedTeamID;
  std::function<QString()> RememberedProjectID;
  std::function<void(const QString &AAddress)> RememberPrivateAddress;
};
// Replaces the memory of every model, present and future.
void SetBrioModelMemory(TBrioModelMemory AMemory);

using TTextProc = std::function<void(const QString &AText)>;
using TNoArgProc = std::function<void()>;
using TSignInSuccessProc = std::function<void(std::unique_ptr<TBrioUserInfo> AUser)>;
using TTeamListProc = std::function<void(const std::vector<TTeam> &ATeams)>;
using TProjectListProc = std::function<void(const TBrioOlProject::TList &AProjects)>;
using TBoolProc = std::function<void(bool AValue)>;
using TPercentProc = std::function<void(int APercent)>;
using TQRCodeProc = std::function<void(const QString &ATicket, const QString &AQRCodeURL)>;
using TWeChatLoginProc = std::function<void(const TUserInfo &AUser)>;
using TQRImageProc = std::function<void(QBuffer *AImage)>;
using TPluginUpdateProc = std::function<void(bool AHasUpdate, const QString &APageURL, const QString &AMessage)>;

class TBrioModel : public QObject {
  Q_OBJECT
public:
  // Addresses for the interface locale current now.
  explicit TBrioModel(QObject *AOwner = nullptr);
  // Addresses for the given locale (tests choose the deployment this way).
  TBrioModel(TOrcaLanguageLocale ALocale, QObject *AOwner = nullptr);
  ~TBrioModel() override;

  // Operations.
  void SignIn(const QString &AEmail, const QString &APassword, TSignInSuccessProc ASuccess, TTextProc AFail);
  void LoadTeams(TTeamListProc ASuccess, TTextProc AFail);
  void LoadProjects(const QString &ATeamID, TProjectListProc ASuccess, TTextProc AFail);
  void CreateProject(const QString &AName, const QString &AType, const QString &ATeamID, bool AIsPublic,
                     TTextProc ASuccess, TTextProc AFail);
  // The two synchronous operations take an optional stop flag of the
  // caller's: once it turns true the transfer is aborted within about a
  // second and neither procedure is called. AFailureStatus, when given,
  // receives before AFail runs the HTTP status of the reply that failed the
  // upload, or 0 when no reply came (refused, reset, closed, timed out).
  void UploadProject(const QString &AAppID, const QString &AFileName, const QString &AClientHash, TTextProc ASuccess,
                     TPercentProc AProgress, TNoArgProc AFail, const std::atomic<bool> *AStop = nullptr,
                     long *AFailureStatus = nullptr);
  void CheckShouldUpdate(const QString &AAppID, const QString &AClientHash, TBoolProc ASuccess, TTextProc AFail,
                         const std::atomic<bool> *AStop = nullptr);
  void GetQRCode(TQRCodeProc ASuccess, TNoArgProc AFail);
  void CheckWeChatLogin(const QString &ATicket, TWeChatLoginProc ASuccess, TNoArgProc AFail);
  void DownloadQRCode(const QString &AURL, TQRImageProc ASuccess, TNoArgProc AFail);
  void CheckPluginUpldate(TPluginUpdateProc ASuccess, TTextProc AFail);

  // Rebuilds every address for a private deployment at the address as typed
  // (handed to the memory to keep); an empty address gives the public service.
  void SetPrivateDeploymentApi(const QString &AAddress);

  // Addresses.
  QString WebSite() const;
  QString Homepage() const;
  QString RegisterURL() const;
  QString ForgotPasswordURL() const;
  QString TutorialURL() const;
  QString FeedbackError() const;
  void SetFeedbackError(const QString &AValue);
  QString SupportURL() const;
  void SetSupportURL(const QString &AValue);
  QString SupportEmail() const;
  void SetSupportEmail(const QString &AValue);
  // The API base, e.g. ".../v1/" (for tests and diagnostics).
  QString ApiBase() const;

  // The access token sent as bearer token.
  QString Token() const;
  void SetToken(const QString &AValue);

  // Shared state, written on the interface thread.
  const std::vector<TTeam> &TeamList() const { return FTeamList; }
  const TBrioOlProject::TList &ProjectList() const { return FProjectList; }
  // Adds a project (one just created) at the end of ProjectList and returns
  // it; the other projects stay where they are.
  TBrioOlProject *AppendProject(std::unique_ptr<TBrioOlProject> AProject);
  const TTeam &CurrentTeam() const { return FCurrentTeam; }
  void SetCurrentTeam(const TTeam &AValue) { FCurrentTeam = AValue; }
  // Never null: an element of ProjectList, a member of one of its app sets,
  // or the model's empty project.
  TBrioOlProject *CurrentProject() const { return FCurrentProject; }
  void SetCurrentProject(TBrioOlProject *AValue);
  bool NeedPluginUpdate() const { return FNeedPluginUpdate; }
  void SetNeedPluginUpdate(bool AValue) { FNeedPluginUpdate = AValue; }
  QString PluginPageURL() const { return FPluginPageURL; }
  void SetPluginPageURL(const QString &AValue) { FPluginPageURL = AValue; }

private:
  void InitServiceURLs(const QString &AAddress);
  THttpRequest *NewRequest(const QString &AURL, bool AWithToken);
  void Launch(TBaseRequest *ARequest);
  void ChooseEmptyProject();
  QString Url(const QString &ATemplate, const QString &AID) const;

  // Reply handlers (interface thread unless synchronous).
  void HandleSignIn(const QString &AReply, const TSignInSuccessProc &ASuccess, const TTextProc &AFail);
  void HandleTeams(const QString &AReply, const TTeamListProc &ASuccess, const TTextProc &AFail);
  void HandleProjects(const QString &AReply, const TProjectListProc &ASuccess, const TTextProc &AFail);

  TOrcaLanguageLocale FLocale;
  mutable std::mutex FLock; // addresses and token: the capture worker reads them from its thread
  QString FWebSite;
  QString FToken;
  QString FApiBase;
  QString FLoginURL;
  QString FLoadTeamsURL;
  QString FLoadProjectsURL;
  QString FUploadProjectURL;
  QString FCreateProjectURL;
  QString FCheckShouldUpdateURL;
  QString FGetQRCodeURL;
  QString FCheckWeChatLoginURL;
  QString FRegisterURL;
  QString FForgotPasswordURL;
  QString FTutorialURL;
  QString FFeedbackErrorURL;
  QString FCheckPluginUpdate;
  std::vector<TTeam> FTeamList;
  TBrioOlProject::TList FProjectList;
  TTeam FCurrentTeam;
  TBrioOlProject *FCurrentProject = nullptr;
  std::unique_ptr<TBrioOlProject> FEmptyProject;
  bool FNeedPluginUpdate = false;
  QString FPluginPageURL;
  QString FSupportURL;
  QString FSupportEmail;
  QString FHomepage;
};

// The one model, created on first use.
TBrioModel *BrioModel();
// Frees the model (the main window does this when it goes away); the next
// BrioModel() creates a new one.
void FreeBrioModel();
