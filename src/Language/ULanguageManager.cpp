/*
 * Picks the interface language, loads its texts and keeps the choice for the next start. Starting
 * up and changing the language later both end in SwitchLanguage, which loads before it alters any
 * state. Missing texts come back through CallbackLoadErrorInfo during that load: for a default
 * language they abort it with an exception, otherwise they wait in FLastErrorInfo and are shown
 * once the switch is done. What the user sees goes through the installed notices, each of which
 * may be absent.
 */
#include "ULanguageManager.h"

#include "Platform.h"
#include "Tessel.Logger.h"

#include <QLocale>

TOrcaMessageStrs CurrentMessages;

namespace {
const QString DefaultLanguageKey = QStringLiteral("en-US");

std::unique_ptr<TLanguageManager> &GManager() {
  static std::unique_ptr<TLanguageManager> manager;
  return manager;
}

// Installed once at the start, before any language is loaded, on the
// interface thread that alone reads them.
TLanguageNotices &GNotices() {
  static TLanguageNotices notices;
  return notices;
}

void ShowMessage(const QString &AText) {
  if (GNotices().ShowMessage)
    GNotices().ShowMessage(AText);
}
} // namespace

// Replaces the whole set, so a member left empty here turns off one installed earlier.
void SetLanguageNotices(TLanguageNotices ANotices) { GNotices() = std::move(ANotices); }

// Both loaders receive pointers back to this manager, so it has to stay at one address for as long
// as they live.
TLanguageManager::TLanguageManager(const TLanguageFolders &AFolders) {
  TLanguageFactory factory(AFolders);
  FConfig = factory.CreateConfig();
  FLanguageListLoader = factory.CreateListLoader(this);
  FMessageLoader = factory.CreateMessageLoader(this, this);
  LanguageErrorTexts = TLanguageErrorTexts::English();
}

TLanguageManager::~TLanguageManager() = default;

QString TLanguageManager::SystemLanguageKey(const QStringList &AUiLanguages) {
  if (AUiLanguages.isEmpty())
    return DefaultLanguageKey;
  // Only the first entry counts. "zh_Hant_TW" becomes "zh-hant-tw", contains "-hant" and gives
  // zh-TW; "zh_SG" matches none of the four marks and gives zh-CN.
  const QString name = AUiLanguages.first().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  // The hyphen keeps longer codes apart: "ja" and "ja-jp" match, "jav" does not.
  const auto is = [&name](const char *ALanguage) {
    const QString language = QLatin1String(ALanguage);
    return name == language || name.startsWith(language + QLatin1Char('-'));
  };
  if (is("ja"))
    return QStringLiteral("ja-JP");
  if (is("zh")) {
    // Traditional script, or a region that writes it.
    for (const char *traditional : {"-hant", "-tw", "-hk", "-mo"})
      if (name.contains(QLatin1String(traditional)))
        return QStringLiteral("zh-TW");
    return QStringLiteral("zh-CN");
  }
  return DefaultLanguageKey;
}

bool TLanguageManager::LoadDefaultLanguage() {
  try {
    const QString stored = FConfig->GetDefaultLanguageID().LangKey.trimmed();
    // A remembered key that has left the list is treated like none at all.
    QString key = !stored.isEmpty() && FLanguageListLoader->CheckLanguageExist(stored)
                      ? stored
                      : SystemLanguageKey(Platform::UiLanguages());
    try {
      SwitchLanguage(FLanguageListLoader->GetLanguageID(key));
    } catch (const TLanguageResError &) {
      // Has to be caught ahead of std::exception, whose handler would start the English fallback
      // instead.
      throw; // a built-in set lacks texts: reported as such
    } catch (const std::exception &E) {
      // A language of the list whose file went away, say: the program
      // still starts, in English.
      if (key == DefaultLanguageKey)
        throw;
      RootLogger()->Error(QStringLiteral("TLanguageManager.LoadDefaultLanguage ") + key + QLatin1Char(' ') +
                          ExceptionMessage(E));
      // Drops any report from the failed language, so that it is not shown for English.
      FLastErrorInfo.clear();
      SwitchLanguage(FLanguageListLoader->GetLanguageID(DefaultLanguageKey));
    }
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
  // An empty list yields an empty key here, which is then looked up like any other.
  const QString defaultKey = GetDefaultLanguageListByLocale(FCurrentLanguageLocale).value(0);
  const TOrcaLanguageID defaultLanguage = FLanguageListLoader->GetLanguageID(defaultKey);
  // Assigned only after the load has returned, so an exception leaves the old texts and language
  // in place.
  CurrentMessages = FMessageLoader->LoadLanguage(defaultLanguage, ALanguage);
  FCurrenLanguage = ALanguage;
  // The locale picks the service's deployment and what error reports say
  // (fixed when the model is made); the interface language must not move
  // an account to another deployment, so it stays the English one.
  FCurrentLanguageLocale = TOrcaLanguageLocale::oslEnglish;
  // Starting in the remembered language therefore saves nothing; a changed display name alone is
  // enough to save again.
  const TOrcaLanguageID stored = FConfig->GetDefaultLanguageID();
  if (stored.LangKey != ALanguage.LangKey || stored.LangDisplay != ALanguage.LangDisplay)
    FConfig->SaveDefaultLanguage(ALanguage);
}

bool TLanguageManager::ApplyLanguage(const QString &AKey) {
  try {
    SwitchLanguage(FLanguageListLoader->GetLanguageID(AKey));
  } catch (const std::exception &E) {
    RootLogger()->Error(QStringLiteral("TLanguageManager.ApplyLanguage ") + AKey + QLatin1Char(' ') +
                        ExceptionMessage(E));
    return false;
  }
  // Gaps in an additional language are reported, yet the switch still counts as applied.
  if (!FLastErrorInfo.isEmpty())
    ShowStringError(FLastErrorInfo);
  if (GNotices().LanguageChanged)
    GNotices().LanguageChanged();
  return true;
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

// The exception passes through the loader that is calling and ends SwitchLanguage before it
// assigns anything.
void TLanguageManager::CallbackLoadErrorInfo(bool AIsDefaultLanguage, const QString &AErrorInfo) {
  if (AIsDefaultLanguage)
    throw TLanguageResError(AErrorInfo);
  FLastErrorInfo = AErrorInfo;
}

void TLanguageManager::HandleLoadError(const std::exception &E) {
  const QString message = ExceptionMessage(E);
  RootLogger()->Error(message);
  // The narrower type is tested first, because a TLanguageResError is an ETesselError too.
  if (dynamic_cast<const TLanguageResError *>(&E))
    ShowStringError(message);
  else if (dynamic_cast<const ETesselError *>(&E))
    ShowMessage(message);
  else
    ShowMessage(LanguageErrorTexts.ErrLoadDefaultLanguage);
}

// The report is cleared even when no window is installed, so a later switch does not show it
// again.
void TLanguageManager::ShowStringError(const QString &AText) {
  if (GNotices().ShowStringError)
    GNotices().ShowStringError(AText);
  FLastErrorInfo.clear();
}

TLanguageManager *LanguageManager() { return GManager().get(); }

void InitLanguageManager(const TLanguageFolders &AFolders) {
  // On a repeated call the new manager is built before the old one is freed.
  GManager() = std::make_unique<TLanguageManager>(AFolders);
}

void FinalizeLanguageManager() { GManager().reset(); }

TOrcaLanguageLocale CurrentLanguageLocale() {
  const TLanguageManager *manager = LanguageManager();
  return manager ? manager->CurrentLocale() : TOrcaLanguageLocale::oslEnglish;
}
