// Applies the interface language: loads its texts into CurrentMessages,
// remembers it, and reports texts that are missing. At the first start the
// language is the system's when it is one of the built-in four, else
// English; afterwards it is the one last applied ("language.property"),
// which the user changes from the settings menu.
#pragma once

#include "ULanguageErrorMessageID.h"
#include "ULanguageMessageLoader.h"
#include "ULanguageTypes.h"
#include "UMessageID.h"

#include <exception>
#include <functional>
#include <memory>

// How the manager shows what it has to tell a person. The language library
// knows no windows: a program with windows installs its dialogs here
// (InstallLanguageWindows in the controls library), a console program its
// own lines; with nothing installed the failure is only logged.
struct TLanguageNotices {
  // A message box with the text.
  std::function<void(const QString &AText)> ShowMessage;
  // The missing-strings window with its text.
  std::function<void(const QString &AText)> ShowStringError;
  // After a language was applied: every open window takes the new texts.
  std::function<void()> LanguageChanged;
};
void SetLanguageNotices(TLanguageNotices ANotices);

class TLanguageManager : public ILanguageDefaultLocale, public IMessageLoaderErrorCallback {
public:
  explicit TLanguageManager(const TLanguageFolders &AFolders);
  ~TLanguageManager() override;
  TLanguageManager(const TLanguageManager &) = delete;
  TLanguageManager &operator=(const TLanguageManager &) = delete;

  // Applies the language last applied, or at the first start the system's
  // (English when it is none of the built-in four); English when the one
  // remembered cannot be applied. False when even that failed (the failure
  // has been reported).
  bool LoadDefaultLanguage();
  // Applies the language of the list with this key and remembers it; every
  // open window and view is sent a LanguageChange event to take the new
  // texts. False, with the texts unchanged, when it cannot be applied.
  bool ApplyLanguage(const QString &AKey);
  // The built-in language for the system's interface languages (most
  // preferred first): the first one's if it is one of the four (Chinese by
  // script or region), else "en-US".
  static QString SystemLanguageKey(const QStringList &AUiLanguages);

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
