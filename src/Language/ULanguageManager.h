// Applies the interface language: loads its texts into CurrentMessages,
// remembers it, and reports texts that are missing. The language applied is
// always the built-in English.
#pragma once

#include "ULanguageErrorMessageID.h"
#include "ULanguageMessageLoader.h"
#include "ULanguageTypes.h"
#include "UMessageID.h"

#include <exception>
#include <memory>

class TLanguageManager : public ILanguageDefaultLocale, public IMessageLoaderErrorCallback {
public:
  explicit TLanguageManager(const TLanguageFolders &AFolders);
  ~TLanguageManager() override;
  TLanguageManager(const TLanguageManager &) = delete;
  TLanguageManager &operator=(const TLanguageManager &) = delete;

  // Applies "en-US"; false when that failed (the failure has been reported).
  bool LoadDefaultLanguage();

  TOrcaLanguageLocale CurrentLocale() const { return FCurrentLanguageLocale; }
  const TOrcaLanguageID &CurrentLanguageID() const { return FCurrenLanguage; }

  bool IsDefaultLanguage(const QString &AKey) const override;
  // Fails with "UnKnown Error." for a key that is not built in.
  TOrcaLanguageLocale GetLanguageLocale(const QString &AKey) const override;
  QStringList GetDefaultLanguageListByLocale(TOrcaLanguageLocale ALocale) const override;
  void CallbackLoadErrorInfo(bool AIsDefaultLanguage, const QString &AErrorInfo) override;

  // Logs the failure and shows it: the missing-strings window for missing
  // built-in texts, a message box otherwise.
  virtual void HandleLoadError(const std::exception &E);
  virtual void ShowStringError(const QString &AText);

  ILanguageConfig *Config() const { return FConfig.get(); }
  ILanguageListLoader *LanguageListLoader() const { return FLanguageListLoader.get(); }
  ILanguageMessageLoader *MessageLoader() const { return FMessageLoader.get(); }

protected:
  void SwitchLanguage(const TOrcaLanguageID &ALanguage);

private:
  std::unique_ptr<ILanguageConfig> FConfig;
  std::unique_ptr<ILanguageMessageLoader> FMessageLoader;
  std::unique_ptr<ILanguageListLoader> FLanguageListLoader;
  TOrcaLanguageLocale FCurrentLanguageLocale = TOrcaLanguageLocale::oslEnglish;
  TOrcaLanguageID FCurrenLanguage;
  QString FLastErrorInfo;
};

// The interface texts in effect, by identifier; empty until the default
// language has been loaded.
extern TOrcaMessageStrs CurrentMessages;

// The process-wide manager: created at start-up with the program's folders,
// freed at the end. Null outside that span.
TLanguageManager *LanguageManager();
void InitLanguageManager(const TLanguageFolders &AFolders);
void FinalizeLanguageManager();
// The manager's locale, or oslEnglish when there is no manager.
TOrcaLanguageLocale CurrentLanguageLocale();
