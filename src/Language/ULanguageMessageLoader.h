// The three loaders of the localisation: the list of languages, the
// remembered language and the texts of one language, and their factory.
#pragma once

#include "ULanguageTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where the loaders find their files: the configuration folder (the
// remembered language) and the language folder (additional languages).
struct TLanguageFolders {
  QString ConfigDir;
  QString LanguageDir;
};

// The language list: the built-in languages plus those that "language.xml"
// adds. Kept after the first successful read.
class TLanguageListLoader : public ILanguageListLoader {
public:
  TLanguageListLoader(QString ALanguageDir, ILanguageDefaultLocale *ADefaultLocale);
  std::vector<TOrcaLanguageID> GetApplyLanguages() override;
  bool CheckLanguageExist(const QString &AKey) override;
  TOrcaLanguageID GetLanguageID(const QString &AKey) override;

private:
  std::vector<TOrcaLanguageID> ReadLanguageFile(const QString &AFileName) const;

  QString FLanguageDir;
  ILanguageDefaultLocale *FDefaultLocale;
  std::vector<TOrcaLanguageID> FLanguages;
  bool FLoaded = false;
};

// The language last applied, in "language.property"; migrates the older
// "language.ini" once when it is created.
class TLanguageConfig : public ILanguageConfig {
public:
  explicit TLanguageConfig(QString AConfigDir);
  TOrcaLanguageID GetDefaultLanguageID() override;
  // Failures are logged, never raised.
  void SaveDefaultLanguage(const TOrcaLanguageID &ALanguage) override;

  QString PropertyFileName() const;
  QString IniFileName() const;

private:
  void Migrate();
  QString FConfigDir;
};

// The texts of one language, with the default language standing in for
// texts that another language lacks.
class TLanguageMessageLoader : public ILanguageMessageLoader {
public:
  TLanguageMessageLoader(QString ALanguageDir, ILanguageDefaultLocale *ADefaultLocale,
                         IMessageLoaderErrorCallback *ACallback);
  TOrcaMessageStrs LoadLanguage(const TOrcaLanguageID &ADefaultLanguage, const TOrcaLanguageID &ALanguage) override;
  QString GetMsgKey(TOrcaMessageID AID) const override;

  // The resource that holds a built-in language's texts: "LANGUAGE_EN_US".
  static QString ResourceName(const QString &ALangKey);
  // The bytes of a built-in text resource; raises when there is none.
  static QByteArray ReadResource(const QString &AResourceName);
  // Tests replace a resource's bytes, or make it missing with std::nullopt.
  static void OverrideResourceForTesting(const QString &AResourceName, std::optional<QByteArray> ABytes);
  static void ClearResourceOverridesForTesting();

private:
  QString FLanguageDir;
  ILanguageDefaultLocale *FDefaultLocale;
  IMessageLoaderErrorCallback *FCallback;
};

class TLanguageFactory : public ILanguageFactory {
public:
  explicit TLanguageFactory(TLanguageFolders AFolders);
  std::unique_ptr<ILanguageConfig> CreateConfig() override;
  std::unique_ptr<ILanguageListLoader> CreateListLoader(ILanguageDefaultLocale *ADefaultLocale) override;
  std::unique_ptr<ILanguageMessageLoader> CreateMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                                                              IMessageLoaderErrorCallback *ACallback) override;

private:
  TLanguageFolders FFolders;
};
