#include "Model.Brio.h"

#include "BrioConfig.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "UAppOptions.h"
#include "ULanguageManager.h"

#include <optional>

namespace {
QString AppHeaderName() { return QStringLiteral("X-ORCALINE-APP"); }
QString AppHeaderValue() {
  return QStringLiteral("brio-for-axure|") + QLatin1String(BrioConfig::ClientVersion) + QStringLiteral("|windows");
}
QString ClientVersion() { return QLatin1String(BrioConfig::ClientVersion); }

QString Text(TOrcaMessageID AID) { return CurrentMessages[AID]; }

// The reply envelope as a JSON object; nullopt when the reply is not one.
std::optional<nlohmann::json> ParseEnvelope(const QString &AReply) {
  try {
    nlohmann::json j = nlohmann::json::parse(AReply.toStdString());
    if (j.is_object())
      return j;
  } catch (const nlohmann::json::exception &) {
  }
  TLogger::GetInstance()->Error(QStringLiteral("Service reply is not a JSON object: ") + AReply.left(200));
  return std::nullopt;
}

int32_t Code(const nlohmann::json &AEnvelope) { return JsonRead::Int(AEnvelope, "code"); }
QString Message(const nlohmann::json &AEnvelope) { return JsonRead::Text(AEnvelope, "message"); }
const nlohmann::json &Payload(const nlohmann::json &AEnvelope) {
  static const nlohmann::json none;
  const auto it = AEnvelope.find("payload");
  return it == AEnvelope.end() ? none : *it;
}

// Calls a procedure only when one was given.
template <typename F, typename... A> void Call(const F &AProc, A &&...AArgs) {
  if (AProc)
    AProc(std::forward<A>(AArgs)...);
}

TBrioModel *GModel = nullptr;
} // namespace

TBrioModel *BrioModel() {
  if (!GModel)
    GModel = new TBrioModel();
  return GModel;
}

void FreeBrioModel() {
  delete GModel;
  GModel = nullptr;
}

TBrioModel::TBrioModel(QObject *AOwner) : TBrioModel(CurrentLanguageLocale(), AOwner) {}

TBrioModel::TBrioModel(TOrcaLanguageLocale ALocale, QObject *AOwner)
    : QObject(AOwner), FLocale(ALocale), FToken(QLatin1String(BrioConfig::DefaultToken)),
      FEmptyProject(std::make_unique<TBrioOlProject>()) {
  InitServiceURLs(QString());
  FCurrentProject = FEmptyProject.get();
}

TBrioModel::~TBrioModel() {
  // Requests tied to the model are cancelled by its destroyed signal, which
  // QObject sends after this body; the lists go with the members.
  if (GModel == this)
    GModel = nullptr;
}

void TBrioModel::InitServiceURLs(const QString &AAddress) {
  std::lock_guard g(FLock);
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
  FLoginURL = FApiBase + QStringLiteral("user/signin");
  FLoadTeamsURL = FApiBase + QStringLiteral("team");
  FLoadProjectsURL = FApiBase + QStringLiteral("app/all/%s");
  FUploadProjectURL = FApiBase + QStringLiteral("app/%s/importFromAxureHTML");
  FCreateProjectURL = FApiBase + QStringLiteral("app/");
  FCheckShouldUpdateURL = FApiBase + QStringLiteral("app/%s/shouldUpdate");
  FGetQRCodeURL = FApiBase + QStringLiteral("user/getQRCode");
  FCheckWeChatLoginURL = FApiBase + QStringLiteral("user/wx");
  FFeedbackErrorURL = FApiBase + QStringLiteral("plugin/addLog");
  FCheckPluginUpdate = FApiBase + QStringLiteral("software/checkUpdateForBrioPlugin");
}

void TBrioModel::SetPrivateDeploymentApi(const QString &AAddress) {
  AppOptions()->BrioData()->SetPrivateAddress(AAddress);
  InitServiceURLs(AAddress);
}

#define BRIO_LOCKED_GET(Name, Field)                                                                                   \
  QString TBrioModel::Name() const {                                                                                   \
    std::lock_guard g(FLock);                                                                                          \
    return Field;                                                                                                      \
  }
#define BRIO_LOCKED_SET(Name, Field)                                                                                   \
  void TBrioModel::Set##Name(const QString &AValue) {                                                                  \
    std::lock_guard g(FLock);                                                                                          \
    Field = AValue;                                                                                                    \
  }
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
  if (AValue)
    FCurrentProject = AValue;
  else
    ChooseEmptyProject();
}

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
  FCurrentProject = FEmptyProject.get();
}

QString TBrioModel::Url(const QString &ATemplate, const QString &AID) const {
  std::lock_guard g(FLock);
  QString url = ATemplate;
  return url.replace(QStringLiteral("%s"), AID);
}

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
  ARequest->AddFreeNotifySelf(this);
  ARequest->Start();
}

void TBrioModel::SignIn(const QString &AEmail, const QString &APassword, TSignInSuccessProc ASuccess, TTextProc AFail) {
  THttpRequest *request;
  {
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
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgLoginError)); });
  Launch(request);
}

void TBrioModel::HandleSignIn(const QString &AReply, const TSignInSuccessProc &ASuccess, const TTextProc &AFail) {
  const auto envelope = ParseEnvelope(AReply);
  if (!envelope)
    return Call(AFail, Text(TOrcaMessageID::msgLoginError));
  if (Code(*envelope) != 0)
    return Call(AFail, Message(*envelope));
  const nlohmann::json &payload = Payload(*envelope);
  SetToken(JsonRead::Text(payload, "token"));
  auto user = std::make_unique<TBrioUserInfo>();
  const nlohmann::json &account = JsonRead::Object(payload, "user");
  user->ID = JsonRead::Int(account, "id");
  user->DefaultBrioTeamID = JsonRead::Text(account, "defaultBrioTeamID");
  user->Token = Token();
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
  if (Code(*envelope) != 0)
    return Call(AFail, Message(*envelope));
  for (const nlohmann::json &element : JsonRead::Array(*envelope, "payload"))
    FTeamList.push_back(TTeam{JsonRead::Text(element, "name"), JsonRead::Text(element, "id")});
  if (FTeamList.empty()) {
    FCurrentTeam = TTeam();
  } else {
    FCurrentTeam = FTeamList.front();
    const QString remembered = AppOptions()->Team()->TeamID;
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
  if (Code(*envelope) != 0)
    return Call(AFail, Message(*envelope));
  for (const nlohmann::json &element : JsonRead::Array(*envelope, "payload")) {
    auto project = std::make_unique<TBrioOlProject>();
    project->ParseFromJson(element);
    FProjectList.push_back(std::move(project));
  }
  const QString remembered = AppOptions()->Project()->ProjectID;
  TBrioOlProject *chosen = nullptr;
  auto consider = [&](TBrioOlProject *ACandidate) {
    if (!chosen || ACandidate->ID == remembered)
      chosen = ACandidate;
  };
  for (const auto &project : FProjectList) {
    if (project->IsAppSet) {
      for (const auto &member : project->AppSets())
        consider(member.get());
    } else {
      consider(project.get());
    }
  }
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
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope)
      return Call(AFail, Text(TOrcaMessageID::msgCreateProjectFailed));
    if (Code(*envelope) != 0)
      return Call(AFail, Message(*envelope));
    Call(ASuccess, JsonRead::Text(Payload(*envelope), "_id"));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgCreateProjectFailed)); });
  Launch(request);
}

void TBrioModel::UploadProject(const QString &AAppID, const QString &AFileName, const QString &AClientHash,
                               TTextProc ASuccess, TPercentProc AProgress, TNoArgProc AFail) {
  auto *uploader = new TFileUploader(Url(FUploadProjectURL, AAppID));
  uploader->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token());
  uploader->AddHeader(AppHeaderName(), AppHeaderValue());
  uploader->AddFormHeader(QStringLiteral("file"), AFileName, TFormHeaderType::FhFile);
  uploader->AddFormHeader(QStringLiteral("clientHash"), AClientHash, TFormHeaderType::FhText);
  uploader->SetRequestMode(TRequestMode::dmSynchronize);
  uploader->SetOnProgressProc([AProgress](int APercent) { Call(AProgress, APercent); });
  // The reply text goes to the caller as sent; the caller reads the envelope.
  uploader->SetOnCompleteProc([uploader, ASuccess] { Call(ASuccess, uploader->Response()); });
  uploader->SetOnFailedProc([AFail] { Call(AFail); });
  Launch(uploader);
}

void TBrioModel::CheckShouldUpdate(const QString &AAppID, const QString &AClientHash, TBoolProc ASuccess,
                                   TTextProc AFail) {
  THttpRequest *request = NewRequest(Url(FCheckShouldUpdateURL, AAppID), true);
  request->SetMethod(THttpMethod::HmGET);
  request->SetRequestMode(TRequestMode::dmSynchronize);
  request->AddParameter(QStringLiteral("clientHash"), AClientHash);
  request->AddParameter(QStringLiteral("source"), QStringLiteral("axure"));
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope)
      return Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed));
    if (Code(*envelope) != 0)
      return Call(AFail, Message(*envelope));
    Call(ASuccess, JsonRead::Bool(Payload(*envelope), "shouldUpdate"));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed)); });
  Launch(request);
}

void TBrioModel::GetQRCode(TQRCodeProc ASuccess, TNoArgProc AFail) {
  THttpRequest *request = NewRequest(Url(FGetQRCodeURL, QString()), true);
  request->SetMethod(THttpMethod::HmGET);
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope || Code(*envelope) != 0)
      return Call(AFail);
    const nlohmann::json &payload = Payload(*envelope);
    Call(ASuccess, JsonRead::Text(payload, "ticket"), JsonRead::Text(payload, "QRCodeURL"));
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail); });
  Launch(request);
}

void TBrioModel::CheckWeChatLogin(const QString &ATicket, TWeChatLoginProc ASuccess, TNoArgProc AFail) {
  THttpRequest *request = NewRequest(Url(FCheckWeChatLoginURL, QString()), true);
  request->SetMethod(THttpMethod::HmGET);
  request->AddParameter(QStringLiteral("ticket"), ATicket);
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope || Code(*envelope) != 0)
      return Call(AFail);
    const nlohmann::json &payload = Payload(*envelope);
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
  request->SetSuccessProc([ASuccess, AFail](const QString &AReply) {
    const auto envelope = ParseEnvelope(AReply);
    if (!envelope)
      return Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed));
    switch (Code(*envelope)) {
    case 0:
      return Call(ASuccess, false, QString(), Message(*envelope));
    case 1: // an update is available
      return Call(ASuccess, true, JsonRead::Text(Payload(*envelope), "pageURL"), Message(*envelope));
    default:
      return Call(AFail, Message(*envelope));
    }
  });
  request->SetFailProc([AFail](THttpError) { Call(AFail, Text(TOrcaMessageID::msgCheckUpdateFailed)); });
  Launch(request);
}
