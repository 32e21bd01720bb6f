// Languages, locales and the interfaces between the language manager and
// its loaders.
#pragma once

#include "Tessel.Exceptions.h"
#include "UMessageID.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum class TOrcaLangCode { zh_CN, zh_TW, en_US, ja_JP };

enum class TOrcaLanguageLocale { oslEnglish, oslChinese, oslJapanese };

// A language; two denote the same language when their keys are equal.
struct TOrcaLanguageID {
  TOrcaLangCode LangCode = TOrcaLangCode::zh_CN;
  QString LangKey;     // "en-US"
  QString LangDisplay; // "English"
};

// A built-in language lacks texts.
class TLanguageResError : public ETesselError {
public:
  using ETesselError::ETesselError;
};

// The four built-in languages, in their fixed order.
const std::vector<TOrcaLanguageID> &BuiltInLanguages();
// The keys that count as built-in, per locale.
QStringList DefaultLanguageKeys(TOrcaLanguageLocale ALocale);

class ILanguageDefaultLocale {
public:
  virtual ~ILanguageDefaultLocale() = default;
  virtual bool IsDefaultLanguage(const QString &AKey) const = 0;
  virtual TOrcaLanguageLocale GetLanguageLocale(const QString &AKey) const = 0;
  virtual QStringList GetDefaultLanguageListByLocale(TOrcaLanguageLocale ALocale) const = 0;
};

class IMessageLoaderErrorCallback {
public:
  virtual ~IMessageLoaderErrorCallback() = default;
  // Receives the report of missing texts after a load.
  virtual void CallbackLoadErrorInfo(bool AIsDefaultLanguage, const QString &AErrorInfo) = 0;
};

class ILanguageListLoader {
public:
  virtual ~ILanguageListLoader() = default;
  virtual std::vector<TOrcaLanguageID> GetApplyLanguages() = 0;
  virtual bool CheckLanguageExist(const QString &AKey) = 0;
  // Fails with "UnKnown Error." for an unknown key.
  virtual TOrcaLanguageID GetLanguageID(const QString &AKey) = 0;
};

class ILanguageConfig {
public:
  virtual ~ILanguageConfig() = default;
  virtual TOrcaLanguageID GetDefaultLanguageID() = 0;
  virtual void SaveDefaultLanguage(const TOrcaLanguageID &ALanguage) = 0;
};

class ILanguageMessageLoader {
public:
  virtual ~ILanguageMessageLoader() = default;
  virtual TOrcaMessageStrs LoadLanguage(const TOrcaLanguageID &ADefaultLanguage, const TOrcaLanguageID &ALanguage) = 0;
  virtual QString GetMsgKey(TOrcaMessageID AID) const = 0;
};

class ILanguageFactory {
public:
  virtual ~ILanguageFactory() = default;
  virtual std::unique_ptr<ILanguageConfig> CreateConfig() = 0;
  virtual std::unique_ptr<ILanguageListLoader> CreateListLoader(ILanguageDefaultLocale *ADefaultLocale) = 0;
  virtual std::unique_ptr<ILanguageMessageLoader> CreateMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                                                                      IMessageLoaderErrorCallback *ACallback) = 0;
};
