#include "ULanguageManager.h"

#include "FormLanguageStringError.h"
#include "Tessel.Logger.h"
#include "UModalDialogs.h"

TOrcaMessageStrs CurrentMessages;

namespace {
const QString DefaultLanguageKey = QStringLiteral("en-US");

std::unique_ptr<TLanguageManager> &GManager() {
  static std::unique_ptr<TLanguageManager> manager;
  return manager;
}
} // namespace

TLanguageManager::TLanguageManager(const TLanguageFolders &AFolders) {
  TLanguageFactory factory(AFolders);
  FConfig = factory.CreateConfig();
  FLanguageListLoader = factory.CreateListLoader(this);
  FMessageLoader = factory.CreateMessageLoader(this, this);
  LanguageErrorTexts = TLanguageErrorTexts::English();
}

TLanguageManager::~TLanguageManager() = default;

bool TLanguageManager::LoadDefaultLanguage() {
  try {
    SwitchLanguage(FLanguageListLoader->GetLanguageID(DefaultLanguageKey));
    if (!FLastErrorInfo.isEmpty())
      ShowStringError(FLastErrorInfo);
    return true;
  } catch (const std::exception &E) {
    HandleLoadError(E);
  } catch (...) {
    HandleLoadError(Exception(GeneralErrorMessage()));
  }
  return false;
}

void TLanguageManager::SwitchLanguage(const TOrcaLanguageID &ALanguage) {
  TesselAssert(FMessageLoader != nullptr, QStringLiteral("the message loader is missing"));
  const QString defaultKey = GetDefaultLanguageListByLocale(FCurrentLanguageLocale).value(0);
  const TOrcaLanguageID defaultLanguage = FLanguageListLoader->GetLanguageID(defaultKey);
  CurrentMessages = FMessageLoader->LoadLanguage(defaultLanguage, ALanguage);
  FCurrenLanguage = ALanguage;
  FCurrentLanguageLocale = TOrcaLanguageLocale::oslEnglish;
  FConfig->SaveDefaultLanguage(ALanguage);
}

bool TLanguageManager::IsDefaultLanguage(const QString &AKey) const {
  for (const auto locale :
       {TOrcaLanguageLocale::oslEnglish, TOrcaLanguageLocale::oslChinese, TOrcaLanguageLocale::oslJapanese})
    if (DefaultLanguageKeys(locale).contains(AKey))
      return true;
  return false;
}

TOrcaLanguageLocale TLanguageManager::GetLanguageLocale(const QString &AKey) const {
  for (const auto locale :
       {TOrcaLanguageLocale::oslEnglish, TOrcaLanguageLocale::oslChinese, TOrcaLanguageLocale::oslJapanese})
    if (DefaultLanguageKeys(locale).contains(AKey))
      return locale;
  RaiseGeneralError();
}

QStringList TLanguageManager::GetDefaultLanguageListByLocale(TOrcaLanguageLocale ALocale) const {
  return DefaultLanguageKeys(ALocale);
}

void TLanguageManager::CallbackLoadErrorInfo(bool AIsDefaultLanguage, const QString &AErrorInfo) {
  if (AIsDefaultLanguage)
    throw TLanguageResError(AErrorInfo);
  FLastErrorInfo = AErrorInfo;
}

void TLanguageManager::HandleLoadError(const std::exception &E) {
  const QString message = ExceptionMessage(E);
  RootLogger()->Error(message);
  if (dynamic_cast<const TLanguageResError *>(&E))
    ShowStringError(message);
  else if (dynamic_cast<const ETesselError *>(&E))
    ShowModalMessage(message);
  else
    ShowModalMessage(LanguageErrorTexts.ErrLoadDefaultLanguage);
}

void TLanguageManager::ShowStringError(const QString &AText) {
  {
    TFrmLanguageStringError window;
    window.SetErrorText(AText);
    ExecModalDialog(window);
  }
  FLastErrorInfo.clear();
}

TLanguageManager *LanguageManager() { return GManager().get(); }

void InitLanguageManager(const TLanguageFolders &AFolders) {
  GManager() = std::make_unique<TLanguageManager>(AFolders);
}

void FinalizeLanguageManager() { GManager().reset(); }

TOrcaLanguageLocale CurrentLanguageLocale() {
  const TLanguageManager *manager = LanguageManager();
  return manager ? manager->CurrentLocale() : TOrcaLanguageLocale::oslEnglish;
}
