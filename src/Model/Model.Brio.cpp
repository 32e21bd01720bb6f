/*
 * Builds requests to the Brio service, sends them and turns the JSON replies into results or an
 * error text in the interface language. InitServiceURLs fills the addresses that the operations
 * later copy through a lock; each operation then prepares a request, attaches its callbacks and
 * hands it to Launch. A reply goes through ParseEnvelope, except an upload's, which is passed on
 * raw. Replies about sign-in, teams and projects also change the model's own state. FLock guards
 * addresses and token, while the lists and the selection have no lock and rely on being used from
 * one thread.
 */
#include "Model.Brio.h"

#include "BrioConfig.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "ULanguageManager.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <optional>

namespace {
QString AppHeaderName() { return QStringLiteral("X-ORCALINE-APP"); }
// The value has three parts split by bars: product, client version, platform. With a version of
// 1.2 it would read "brio-for-axure|1.2|windows".
QString AppHeaderValue() {
  return QStringLiteral("brio-for-axure|") + QLatin1String(BrioConfig::ClientVersion) + QStringLiteral("|windows");
}
QString ClientVersion() { return QLatin1String(BrioConfig::ClientVersion); }

// Looked up when called, not when a request is prepared. The callbacks call it as they report, so
// an error text follows the language current at that moment.
QString Text(TOrcaMessageID AID) { return CurrentMessages[AID]; }

// The reply envelope; nullopt (logged) when the reply is not a JSON object.
std::optional<TBrioEnvelope> ParseEnvelope(const QString &AReply) {
  // The log entry is cut to the first 200 characters, so a long HTML error page sent instead of
  // JSON does not flood the log.
  std::optional<TBrioEnvelope> envelope = ReadBrioEnvelope(AReply);
  if (!envelope)
    TLogger::GetInstance()->Error(QStringLiteral("Service reply is not a JSON object: ") + AReply.left(200));
  return envelope;
}

// Calls a procedure only when one was given.
template <typename F, typename... A> void Call(const F &AProc, A &&...AArgs) {
  // Calling an empty std::function throws std::bad_function_call, so this test is what lets
  // callers pass no procedure for an outcome they don't care about.
  if (AProc)
    AProc(std::forward<A>(AArgs)...);
}

// Atomic so that BrioModel can read it without the mutex once a model exists. GModelCreation
// serialises creating and freeing; the model's destructor clears the pointer without taking it.
std::atomic<TBrioModel *> GModel{nullptr};
std::mutex GModelCreation;

// A function's own static, so it exists whenever the options hand theirs in,
// whatever the order in which the program's parts are set up.
TBrioModelMemory &Memory() {
  static TBrioModelMemory memory;
  return memory;
}

// A part that was not handed in gives an empty string, the same answer as nothing remembered, so
// callers need one test for both.
QString Recall(const std::function<QString()> &APart) { return APart ? APart() : QString(); }
} // namespace

void SetBrioModelMemory(TBrioModelMemory AMemory) { Memory() = std::move(AMemory); }

// Double-checked creation: the first load answers the usual call without locking. Two threads that
// both find null queue at the mutex, and the second load makes the later one use the model the
// earlier one created.
TBrioModel *BrioModel() {
  if (TBrioModel *model = GModel.load())
    return model;
  // The first call may come from any thread (the capture worker's, say):
  // exactly one model is made, and it belongs to the interface thread like
  // everything that uses it.
  std::lock_guard guard(GModelCreation);
  if (!GModel.load()) {
    auto *model = new TBrioModel();
    QCoreApplication *app = QCoreApplication::instance();
    // moveToThread must run in the thread that owns the object, which here is the creating one,
    // and needs an object without a parent, as this one is. It comes before the store, so no other
    // thread gets the model while it still belongs to the wrong thread. With no application object
    // yet, the model stays in the creating thread.
    if (app && model->thread() != app->thread())
      model->moveToThread(app->thread());
    GModel.store(model);
  }
  return GModel.load();
}

void FreeBrioModel() {
  std::lock_guard guard(GModelCreation);
  // The pointer is emptied before the destructor runs, so BrioModel cannot return the model being
  // deleted. The destructor must not take GModelCreation, which is held here and is not recursive.
  // With no model this deletes null, which does nothing.
  delete GModel.exchange(nullptr);
}

TBrioModel::TBrioModel(QObject *AOwner) : TBrioModel(CurrentLanguageLocale(), AOwner) {}

// The empty project is made in the initialiser list and selected in the body, so CurrentProject is
// non-null from the start. FLocale is set here and never afterwards: a later change of interface
// language does not move an existing model to the other deployment.
TBrioModel::TBrioModel(TOrcaLanguageLocale ALocale, QObject *AOwner)
    : QObject(AOwner), FLocale(ALocale), FToken(QLatin1String(BrioConfig::DefaultToken)),
      FEmptyProject(std::make_unique<TBrioOlProject>()) {
  InitServiceURLs(QString());
  FCurrentProject = FEmptyProject.get();
}

TBrioModel::~TBrioModel() {
  // Requests tied to the model are cancelled by its destroyed signal, which
  // QObject sends after this body; the lists go with the members.
  TBrioModel *self = this;
  // Clears the shared pointer only if it points to this very model. A model constructed directly,
  // beside the shared one, can therefore go away without making BrioModel forget the shared one.
  GModel.compare_exchange_strong(self, nullptr);
}

// Holds the lock for the whole rebuild, so another thread cannot read an address halfway through
// the change. The mutex is not recursive: calling a locking getter such as ApiBase or Token from
// in here would deadlock.
void TBrioModel::InitServiceURLs(const QString &AAddress) {
  std::lock_guard g(FLock);
  // An empty address means the public service, whose web, API, account and help hosts are chosen
  // by locale. A private deployment instead derives all its addresses from the one typed, apart
  // from the support e-mail.
  if (AAddress.isEmpty()) {
    const bool chinese = FLocale == TOrcaLanguageLocale::oslChinese;
    const QString web = QLatin1String(chinese ? BrioConfig::ServiceCnWeb : BrioConfig::ServiceWeb);
    const QString api = QLatin1String(chinese ? BrioConfig::ServiceCnApi : BrioConfig::ServiceApi);
    const QString account = QLatin1String(chinese ? BrioConfig::ServiceCnAccount : BrioConfig::ServiceAccount);
    const QString help = QLatin1String(chinese ? BrioConfig::ServiceCnHelp : BrioConfig::ServiceHelp);
    FHomepage = web + QStringLiteral("/?home=1");
    FWebSite = web;
    FSupportURL = web + QStringLiteral("/support");
    FApiBase = api + QStringLiteral("/v1/");
    FRegisterURL = account + QStringLiteral("/signup?next=") + web + QStringLiteral("/app");
    if (chinese)
      FRegisterURL += QStringLiteral("?hmsr=brio-axure");
    FForgotPasswordURL = account + QStringLiteral("/forgotpassword?next=") + web + QStringLiteral("/app");
    FTutorialURL = help + (chinese ? QStringLiteral("/p/234") : QStringLiteral("/p/323"));
    FSupportEmail = QLatin1String(chinese ? BrioConfig::SupportEmailCn : BrioConfig::SupportEmail);
  } else {
    // The address is used exactly as typed.
    FHomepage = AAddress;
    FWebSite = AAddress;
    FApiBase = AAddress + QStringLiteral("/apiforapp/v1/");
    FSupportURL = AAddress + QStringLiteral("/support");
    FRegisterURL = AAddress + QStringLiteral("/signup?/next=/app");
    FForgotPasswordURL = AAddress + QStringLiteral("/forgotpassword?/next=/app");
    FTutorialURL = AAddress + QStringLiteral("/help/p/234");
    FSupportEmail = QLatin1String(BrioConfig::SupportEmailCn);
  }
  // Both branches must have set FApiBase before this point, as every address below is built on it.
  // A typed address of "host" gives the base "host/apiforapp/v1/" and so the sign-in address
  // "host/apiforapp/v1/user/signin".
  FLoginURL = FApiBase + QStringLiteral("user/signin");
  FLoadTeamsURL = FApiBase + QStringLiteral("team");
  // The "%s" is a marker that Url replaces with a team or project ID, not a printf format. For
  // team 42 the path ends in "app/all/42".
  FLoadProjectsURL = FApiBase + QStringLiteral("app/all/%s");
  FUploadProjectURL = FApiBase + QStringLiteral("app/%s/importFromAxureHTML");
  FCreateProjectURL = FApiBase + QStringLiteral("app/");
  FCheckShouldUpdateURL = FApiBase + QStringLiteral("app/%s/shouldUpdate");
  FGetQRCodeURL = FApiBase + QStringLiteral("user/getQRCode");
  FCheckWeChatLoginURL = FApiBase + QStringLiteral("user/wx");
  FFeedbackErrorURL = FApiBase + QStringLiteral("plugin/addLog");
  FCheckPluginUpdate = FApiBase + QStringLiteral("software/checkUpdateForBrioPlugin");
}

// An empty address is handed to the memory as well, so going back to the public service is passed
// on like any other choice. Token, lists and selection are left as they are.
void TBrioModel::SetPrivateDeploymentApi(const QString &AAddress) {
  Call(Memory().RememberPrivateAddress, AAddress);
  InitServiceURLs(AAddress);
}

// Returns a copy made while the lock is held. A reference would outlive the guard and could be
// read while another thread assigns the field.
#define BRIO_LOCKED_GET(Name, Field)                                                                                   \
  QString TBrioModel::Name() const {                                                                                   \
    std::lock_guard g(FLock);                                                                                          \
    return Field;                                                                                                      \
  }
// Name is pasted after "Set", so the pair Token and FToken defines SetToken.
#define BRIO_LOCKED_SET(Name, Field)                                                                                   \
  void TBrioModel::Set##Name(const QString &AValue) {                                                                  \
    std::lock_guard g(FLock);                                                                                          \
    Field = AValue;                                                                                                    \
  }
// FeedbackError, SupportURL and SupportEmail are fields that InitServiceURLs fills, so a value
// given to their setters lasts until the addresses are next rebuilt. The token is not touched by a
// rebuild.
BRIO_LOCKED_GET(WebSite, FWebSite)
BRIO_LOCKED_GET(Homepage, FHomepage)
BRIO_LOCKED_GET(RegisterURL, FRegisterURL)
BRIO_LOCKED_GET(ForgotPasswordURL, FForgotPasswordURL)
BRIO_LOCKED_GET(TutorialURL, FTutorialURL)
BRIO_LOCKED_GET(FeedbackError, FFeedbackErrorURL)
BRIO_LOCKED_SET(FeedbackError, FFeedbackErrorURL)
BRIO_LOCKED_GET(SupportURL, FSupportURL)
BRIO_LOCKED_SET(SupportURL, FSupportURL)
BRIO_LOCKED_GET(SupportEmail, FSupportEmail)
BRIO_LOCKED_SET(SupportEmail, FSupportEmail)
BRIO_LOCKED_GET(ApiBase, FApiBase)
BRIO_LOCKED_GET(Token, FToken)
BRIO_LOCKED_SET(Token, FToken)
#undef BRIO_LOCKED_GET
#undef BRIO_LOCKED_SET

void TBrioModel::SetCurrentProject(TBrioOlProject *AValue) {
  // The pointer is stored without ownership or a check that it belongs to ProjectList. A project
  // owned elsewhere must outlive its selection.
  if (AValue)
    FCurrentProject = AValue;
  else
    ChooseEmptyProject();
}

// The list owns its projects through pointers, so growing it does not move them, and
// CurrentProject and other pointers to them stay valid. The new project is not selected; that
// takes a call to SetCurrentProject.
TBrioOlProject *TBrioModel::AppendProject(std::unique_ptr<TBrioOlProject> AProject) {
  if (!AProject)
    return nullptr;
  FProjectList.push_back(std::move(AProject));
  return FProjectList.back().get();
}

void TBrioModel::ChooseEmptyProject() {
  // One empty project serves every time none is chosen; it is reset so it
  // never carries anything over.
  FEmptyProject = std::make_unique<TBrioOlProject>();
  // The assignment above destroyed the previous empty project, which may have been the selected
  // one. The selection has to be renewed right away, and a pointer to the old empty project kept
  // elsewhere is no longer valid.
  FCurrentProject = FEmptyProject.get();
}

// Callers pass one of the address fields by reference without holding the lock; the text is first
// read here, by the copy made under it. That is why even addresses without "%s" go through this
// method, with an empty ID that changes nothing.
QString TBrioModel::Url(const QString &ATemplate, const QString &AID) const {
  std::lock_guard g(FLock);
  QString url = ATemplate;
  return url.replace(QStringLiteral("%s"), AID);
}

// Token takes FLock itself, so this must not be called with the lock held. The caller still sets
// the method and callbacks and must pass the request to Launch, which ties it to the model and
// starts it.
THttpRequest *TBrioModel::NewRequest(const QString &AURL, bool AWithToken) {
  auto *request = new THttpRequest(AURL);
  if (AWithToken)
    request->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token());
  request->AddHeader(AppHeaderName(), AppHeaderValue());
  request->SetSignatureMode(TSignatureMode::smSignParameter);
  request->SetBodyType(TBodyType::btFormUrlencoded);
  return request;
}

void TBrioModel::Launch(TBaseRequest *ARequest) {
  // Tied to the model before it starts, because a synchronous request does its whole work inside
  // Start. The callbacks that capture the model depend on this tie. As requests free themselves,
  // ARequest must not be used after Start.
  ARequest->AddFreeNotifySelf(this);
  ARequest->Start();
}

void TBrioModel::SignIn(const QString &AEmail, const QString &APassword, TSignInSuccessProc ASuccess, TTextProc AFail) {
  THttpRequest *request;
  {
    // The lock covers just the reading of the address and ends with the block, before Launch,
    // where it would otherwise be held while the request starts. NewRequest is not used because
    // sign-in goes out unsigned and without a bearer token.
    std::lock_guard g(FLock);
    request = new THttpRequest(FLoginURL);
  }
  request->AddHeader(AppHeaderName(), AppHeaderValue());
  request->SetMethod(THttpMethod::HmPOST);
  request->SetSignatureMode(TSignatureMode::smNone);
  request->SetBodyType(TBodyType::btFormUrlencoded);
  request->AddFormHeader(QStringLiteral("email"), AEmail, TFormHeaderType::FhText);
  request->AddFormHeader(QStringLiteral("password"), APassword, TFormHeaderType::FhText);
  request->SetSuccessProc([this, ASuccess, AFail](const QString &AReply) { HandleSignIn(AReply, ASuccess, AFail); });
  // The kind of transport error is dropped: a refused connection and a timeout both give the
  // general sign-in message. A refusal by the service itself arrives as a reply and is dealt with
  // in HandleSignIn.
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgLoginError)); });
  Launch(request);
}

void TBrioModel::HandleSignIn(const QString &AReply, const TSignInSuccessProc &ASuccess, const TTextProc &AFail) {
  const auto envelope = ParseEnvelope(AReply);
  if (!envelope)
    return Call(AFail, Text(TOrcaMessageID::msgLoginError));
  if (!envelope->Succeeded())
    return Call(AFail, envelope->FailureText(Text(TOrcaMessageID::msgLoginError)));
  const nlohmann::json &payload = envelope->Payload;
  // Stored first, because the user record below takes its token from the model. From here on,
  // requests made by NewRequest and UploadProject carry the new token.
  SetToken(JsonRead::Text(payload, "token"));
  auto user = std::make_unique<TBrioUserInfo>();
  const nlohmann::json &account = JsonRead::Object(payload, "user");
  user->ID = JsonRead::Int(account, "id");
  user->DefaultBrioTeamID = JsonRead::Text(account, "defaultBrioTeamID");
  user->Token = Token();
  // Ownership of the user passes to the procedure. Without one, the record is freed on return, but
  // the model remains signed in with the new token.
  if (ASuccess)
    ASuccess(std::move(user));
}

void TBrioModel::LoadTeams(TTeamListProc ASuccess, TTextProc AFail) {
  THttpRequest *request = NewRequest(Url(FLoadTeamsURL, QString()), true);
  request->SetMethod(THttpMethod::HmGET);
  request->SetSuccessProc([this, ASuccess, AFail](const QString &AReply) { HandleTeams(AReply, ASuccess, AFail); });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgTeamGetTeamInfoFailedHint)); });
  Launch(request);
}

void TBrioModel::HandleTeams(const QString &AReply, const TTeamListProc &ASuccess, const TTextProc &AFail) {
  // The list is emptied whatever the reply says.
  FTeamList.clear();
  const auto envelope = ParseEnvelope(AReply);
  if (!envelope)
    return Call(AFail, Text(TOrcaMessageID::msgTeamGetTeamInfoFailedHint));
  if (!envelope->Succeeded())
    return Call(AFail, envelope->FailureText(Text(TOrcaMessageID::msgTeamGetTeamInfoFailedHint)));
  // A successful reply whose payload is not an array counts as an empty team list, not as a
  // failure. The conditional yields a temporary, which the const reference keeps alive to the end
  // of the method.
  const nlohmann::json &teams = envelope->Payload.is_array() ? envelope->Payload : nlohmann::json::array();
  for (const nlohmann::json &element : teams)
    FTeamList.push_back(TTeam{JsonRead::Text(element, "name"), JsonRead::Text(element, "id")});
  if (FTeamList.empty()) {
    FCurrentTeam = TTeam();
  } else {
    // The first team is the default and the remembered one replaces it if it is still in the list.
    // With teams 1, 2 and 3 and 2 remembered, 2 is chosen; if 5 is remembered, 1 stays.
    // FCurrentTeam is a copy, so clearing the list later does not invalidate it.
    FCurrentTeam = FTeamList.front();
    const QString remembered = Recall(Memory().RememberedTeamID);
    if (!remembered.isEmpty())
      for (const TTeam &team : FTeamList)
        if (team.ID == remembered)
          FCurrentTeam = team;
  }
  Call(ASuccess, FTeamList);
}

void TBrioModel::LoadProjects(const QString &ATeamID, TProjectListProc ASuccess, TTextProc AFail) {
  THttpRequest *request = NewRequest(Url(FLoadProjectsURL, ATeamID), true);
  request->SetMethod(THttpMethod::HmGET);
  request->AddParameter(QStringLiteral("source"), QStringLiteral("axure"));
  request->AddParameter(QStringLiteral("needAppSet"), QStringLiteral("true"));
  request->SetSuccessProc([this, ASuccess, AFail](const QString &AReply) { HandleProjects(AReply, ASuccess, AFail); });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgTeamGetProjectInfoFailedHint)); });
  Launch(request);
}

void TBrioModel::HandleProjects(const QString &AReply, const TProjectListProc &ASuccess, const TTextProc &AFail) {
  // The old projects go whatever the reply says; the selection must never be
  // left pointing at one of them.
  FProjectList.clear();
  ChooseEmptyProject();
  const auto envelope = ParseEnvelope(AReply);
  if (!envelope)
    return Call(AFail, Text(TOrcaMessageID::msgTeamGetProjectInfoFailedHint));
  if (!envelope->Succeeded())
    return Call(AFail, envelope->FailureText(Text(TOrcaMessageID::msgTeamGetProjectInfoFailedHint)));
  if (envelope->Payload.is_array()) {
    try {
      for (const nlohmann::json &element : envelope->Payload) {
        auto project = std::make_unique<TBrioOlProject>();
        project->ParseFromJson(element);
        // Added after parsing, so a project whose parsing throws never enters the list. The ones
        // added before it are removed by the handler below.
        FProjectList.push_back(std::move(project));
      }
    } catch (const std::exception &E) {
      // An unreadable list: none of it is kept.
      TLogger::GetInstance()->Error(QStringLiteral("LoadProjects ") + ExceptionMessage(E));
      // No pointer is left hanging by this: the empty project was selected before parsing began,
      // and none of these projects has been chosen yet.
      FProjectList.clear();
      return Call(AFail, Text(TOrcaMessageID::msgTeamGetProjectInfoFailedHint));
    }
  }
  const QString remembered = Recall(Memory().RememberedProjectID);
  TBrioOlProject *chosen = nullptr;
  // Takes the first candidate as the default and lets a later one replace it only if its ID is the
  // remembered one. With 7, 8 and 9 on offer and 8 remembered, 7 is taken, 8 replaces it and 9
  // changes nothing.
  auto consider = [&](TBrioOlProject *ACandidate) {
    if (!chosen || ACandidate->ID == remembered)
      chosen = ACandidate;
  };
  for (const auto &project : FProjectList) {
    // An app set is a container and is never selected itself; its members are offered in its
    // place. A set without members offers nothing.
    if (project->IsAppSet) {
      for (const auto &member : project->AppSets())
        consider(member.get());
    } else {
      consider(project.get());
    }
  }
  // With no candidate, the empty project selected at the start of the method remains current, so
  // CurrentProject is still not null.
  if (chosen)
    FCurrentProject = chosen;
  Call(ASuccess, FProjectList);
}

void TBrioModel::CreateProject(const QString &AName, const QString &AType, const QString &ATeamID, bool AIsPublic,
                               TTextProc ASuccess, TTextProc AFail) {
  THttpRequest *request = NewRequest(Url(FCreateProjectURL, QString()), true);
  request->SetMethod(THttpMethod::HmPut);
  request->AddFormHeader(QStringLiteral("name"), AName, TFormHeaderType::FhText);
  request->AddFormHeader(QStringLiteral("appType"), AType, TFormHeaderType::FhText);
  request->AddFormHeader(QStringLiteral("teamID"), ATeamID, TFormHeaderType::FhText);
  request->AddFormHeader(QStringLiteral("source"), QStringLiteral("axure"), TFormHeaderType::FhText);
  request->AddFormHeader(QStringLiteral("isPublic"), AIsPublic ? QStringLiteral("true") : QStringLiteral("false"),
                         TFormHeaderType::FhText);
  // Doesn't capture the model, and so changes nothing in it: the caller gets the new project's ID
  // and has to add the project with AppendProject and select it.
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope)
      return Call(AFail, Text(TOrcaMessageID::msgCreateProjectFailed));
    if (!envelope->Succeeded())
      return Call(AFail, envelope->FailureText(Text(TOrcaMessageID::msgCreateProjectFailed)));
    Call(ASuccess, JsonRead::Text(envelope->Payload, "_id"));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgCreateProjectFailed)); });
  Launch(request);
}

// Blocks the calling thread until the transfer ends, so AStop and AFailureStatus need to stay
// valid only until this returns. It must be called without FLock held, since Url and Token both
// take it.
void TBrioModel::UploadProject(const QString &AAppID, const QString &AFileName, const QString &AClientHash,
                               TTextProc ASuccess, TPercentProc AProgress, TNoArgProc AFail,
                               const std::atomic<bool> *AStop, long *AFailureStatus) {
  auto *uploader = new TFileUploader(Url(FUploadProjectURL, AAppID));
  uploader->SetStopFlag(AStop);
  uploader->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token());
  uploader->AddHeader(AppHeaderName(), AppHeaderValue());
  // FhFile marks the value as the name of a file to send, whereas the hash beside it is sent as
  // plain text.
  uploader->AddFormHeader(QStringLiteral("file"), AFileName, TFormHeaderType::FhFile);
  uploader->AddFormHeader(QStringLiteral("clientHash"), AClientHash, TFormHeaderType::FhText);
  // Has to be set before Launch, since it decides how Start runs.
  uploader->SetRequestMode(TRequestMode::dmSynchronize);
  uploader->SetOnProgressProc([AProgress](int APercent) { Call(AProgress, APercent); });
  // The reply text goes to the caller as sent; the caller reads the envelope.
  uploader->SetOnCompleteProc([uploader, ASuccess] { Call(ASuccess, uploader->Response()); });
  // The status is written before AFail is called, so that AFail can already read it, for instance
  // to decide on a retry. The uploader is alive while its own callback runs, which is why its raw
  // pointer can be captured.
  uploader->SetOnFailedProc([uploader, AFail, AFailureStatus] {
    if (AFailureStatus)
      *AFailureStatus = uploader->FailureStatus();
    Call(AFail);
  });
  Launch(uploader);
}

void TBrioModel::CheckShouldUpdate(const QString &AAppID, const QString &AClientHash, TBoolProc ASuccess,
                                   TTextProc AFail, const std::atomic<bool> *AStop) {
  THttpRequest *request = NewRequest(Url(FCheckShouldUpdateURL, AAppID), true);
  request->SetStopFlag(AStop);
  request->SetMethod(THttpMethod::HmGET);
  request->SetRequestMode(TRequestMode::dmSynchronize);
  request->AddParameter(QStringLiteral("clientHash"), AClientHash);
  request->AddParameter(QStringLiteral("source"), QStringLiteral("axure"));
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope)
      return Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed));
    if (!envelope->Succeeded())
      return Call(AFail, envelope->FailureText(Text(TOrcaMessageID::msgCheckUpdateFailed)));
    // A false here means that the service answered and wants no upload. A check that could not be
    // completed goes to AFail instead, so the caller can tell the two apart.
    Call(ASuccess, JsonRead::Bool(envelope->Payload, "shouldUpdate"));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed)); });
  Launch(request);
}

void TBrioModel::GetQRCode(TQRCodeProc ASuccess, TNoArgProc AFail) {
  THttpRequest *request = NewRequest(Url(FGetQRCodeURL, QString()), true);
  request->SetMethod(THttpMethod::HmGET);
  // Both failures, an unreadable reply and a refusal, are reported alike and without a text. On
  // success, the ticket is what CheckWeChatLogin expects and the address is what DownloadQRCode
  // loads.
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope || !envelope->Succeeded())
      return Call(AFail);
    const nlohmann::json &payload = envelope->Payload;
    Call(ASuccess, JsonRead::Text(payload, "ticket"), JsonRead::Text(payload, "QRCodeURL"));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail); });
  Launch(request);
}

// Asks once per call; repeating it is up to the caller. The token is handed over inside the user
// and, unlike in HandleSignIn, is not stored in the model, so the caller must pass it to SetToken
// for later requests to use it.
void TBrioModel::CheckWeChatLogin(const QString &ATicket, TWeChatLoginProc ASuccess, TNoArgProc AFail) {
  THttpRequest *request = NewRequest(Url(FCheckWeChatLoginURL, QString()), true);
  request->SetMethod(THttpMethod::HmGET);
  request->AddParameter(QStringLiteral("ticket"), ATicket);
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope || !envelope->Succeeded())
      return Call(AFail);
    const nlohmann::json &payload = envelope->Payload;
    // Not confirmed yet: the caller polls again.
    if (JsonRead::Int(payload, "wxCode") == 0)
      return;
    TUserInfo user;
    user.SetEmail(JsonRead::Text(JsonRead::Object(payload, "user"), "email"));
    user.SetToken(JsonRead::Text(payload, "token"));
    Call(ASuccess, user);
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail); });
  Launch(request);
}

// Takes a complete address from the caller, so Url is not involved, and adds no Authorization
// header, so the access token is not sent to whatever host the address names.
void TBrioModel::DownloadQRCode(const QString &AURL, TQRImageProc ASuccess, TNoArgProc AFail) {
  auto *download = new TMemoryDownload(AURL);
  download->AddHeader(QStringLiteral("Accept"),
                      QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"));
  download->AddHeader(QStringLiteral("User-Agent"), QLatin1String(HttpClientUserAgent));
  download->AddHeader(AppHeaderName(), AppHeaderValue());
  download->SetOnCompleteProc([download, ASuccess] { Call(ASuccess, download->MemoryStream()); });
  download->SetOnFailedProc([AFail] { Call(AFail); });
  Launch(download);
}

void TBrioModel::CheckPluginUpldate(TPluginUpdateProc ASuccess, TTextProc AFail) {
  THttpRequest *request = NewRequest(Url(FCheckPluginUpdate, QString()), true);
  request->SetMethod(THttpMethod::HmGET);
  request->AddParameter(QStringLiteral("name"), QStringLiteral("brio-for-axure"));
  request->AddParameter(QStringLiteral("version"), ClientVersion());
  request->AddParameter(QStringLiteral("platform"), QStringLiteral("windows"));
  // Has three outcomes: success means no update, code 1 means an update with its page address, and
  // anything else is a failure. Code 1 must be tested before the general failure path, or an
  // available update would be reported as an error. The result is not written to NeedPluginUpdate
  // or PluginPageURL; that is left to the caller.
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope)
      return Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed));
    if (envelope->Succeeded())
      return Call(ASuccess, false, QString(), envelope->Message);
    if (envelope->HasCode(1)) // an update is available
      return Call(ASuccess, true, JsonRead::Text(envelope->Payload, "pageURL"), envelope->Message);
    Call(AFail, envelope->FailureText(Text(TOrcaMessageID::msgCheckUpdateFailed)));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed)); });
  Launch(request);
}
