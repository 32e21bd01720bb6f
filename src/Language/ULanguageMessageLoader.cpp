/*
 * Reads and writes the files behind the interface language. The config keeps the last applied
 * language in a property file, the list loader joins the built-in languages with those of an XML
 * file, and the message loader turns one language into a table of texts by identifier. Built-in
 * texts come from resources compiled into the library, added ones from the language folder with
 * the default language filling the gaps. The config and the list loader log their read and write
 * failures and carry on with a fallback, while the message loader raises them or reports them to
 * its callback.
 */
#include "ULanguageMessageLoader.h"

#include "Platform.h"
#include "Tessel.Exceptions.h"
#include "Tessel.FileReader.h"
#include "Tessel.Logger.h"
#include "Tessel.SystemUtils.h"
#include "ULanguageErrorMessageID.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

// The resources live in this static library; register them before use.
static void InitLanguageResources() {
  // The static's initialiser runs once, however many callers arrive, so repeated calls cost
  // nothing.
  static const bool done = [] {
    Q_INIT_RESOURCE(Language);
    return true;
  }();
  (void)done;
}

namespace {
// Keyed by upper-case resource name. An entry holding std::nullopt means "pretend it is missing",
// which differs from having no entry, where the real resource is read.
QHash<QString, std::optional<QByteArray>> &ResourceOverrides() {
  static QHash<QString, std::optional<QByteArray>> overrides;
  return overrides;
}

// Lets a language file leave a text empty on purpose; a value that is merely blank is reported as
// missing.
const QString IgnoreDataValue = QStringLiteral("__IgnoreDataValue__");

// The value of a key in one section of an INI file, as the Windows profile
// reader gives it: section and key names ignore case, the value is trimmed
// and loses one pair of surrounding quotes. Empty when absent.
QString ReadIniValue(const QString &AText, const QString &ASection, const QString &AKey) {
  // Stays false until the wanted header is met, so keys above the first section are ignored.
  bool inSection = false;
  // CR LF stands first in the pattern so that it counts as one line break, not two.
  const QStringList lines = AText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      // A header without its closing bracket, such as "[Default", matches no section and ends the
      // current one.
      inSection = close > 0 && line.mid(1, close - 1).trimmed().compare(ASection, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection || line.startsWith(QLatin1Char(';')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines with no "=" and lines with nothing before it. Only the first "=" separates, so a
    // value may contain more of them.
    if (eq <= 0 || line.left(eq).trimmed().compare(AKey, Qt::CaseInsensitive) != 0)
      continue;
    QString value = line.mid(eq + 1).trimmed();
    // The length check keeps a lone quote character from being taken for both ends of a pair.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    // The first match wins, even when its value is empty.
    return value;
  }
  return {};
}

// Maps the three older names, compared exactly after trimming, to current keys:
// "ChineseTraditional" becomes "zh-TW". Other keys are returned untouched.
QString ConvertLegacyKey(const QString &AKey) {
  const QString key = AKey.trimmed();
  if (key == QLatin1String("Chinese"))
    return QStringLiteral("zh-CN");
  if (key == QLatin1String("ChineseTraditional"))
    return QStringLiteral("zh-TW");
  if (key == QLatin1String("English"))
    return QStringLiteral("en-US");
  return AKey;
}
} // namespace

// ---- TLanguageListLoader ----

TLanguageListLoader::TLanguageListLoader(QString ALanguageDir, ILanguageDefaultLocale *ADefaultLocale)
    : FLanguageDir(std::move(ALanguageDir)), FDefaultLocale(ADefaultLocale) {
  TesselAssert(FDefaultLocale != nullptr, QStringLiteral("TLanguageListLoader needs the default locale"));
}

// Raises when the file cannot be opened or is not well-formed, and GetApplyLanguages then falls
// back to the built-in list.
std::vector<TOrcaLanguageID> TLanguageListLoader::ReadLanguageFile(const QString &AFileName) const {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    RaiseSystemError(file.errorString());
  // The built-in languages go in first and the first entry with a key wins, so the file can add
  // languages but not rename a built-in one.
  std::vector<TOrcaLanguageID> languages = BuiltInLanguages();
  QXmlStreamReader xml(&file);
  // The root element is at depth 1 and its children at depth 2. An empty element still yields a
  // start and an end token, so the count stays balanced.
  int depth = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      if (depth != 2)
        continue; // the root, or something inside a language element
      // Every child of the root counts, whatever its name.
      const QXmlStreamAttributes attributes = xml.attributes();
      TOrcaLanguageID language;
      language.LangKey = TrimControls(attributes.value(QLatin1String("langKey")).toString());
      language.LangDisplay = TrimControls(attributes.value(QLatin1String("langDisplay")).toString());
      const bool known = std::any_of(languages.begin(), languages.end(),
                                     [&](const TOrcaLanguageID &AItem) { return AItem.LangKey == language.LangKey; });
      if (!known)
        languages.push_back(language);
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  // An error anywhere discards the whole list, including the entries read before it.
  if (xml.hasError())
    RaiseSystemError(xml.errorString());
  return languages;
}

// A missing file counts as a successful read: the built-in list is then kept, and a file added
// later is not noticed by this object.
std::vector<TOrcaLanguageID> TLanguageListLoader::GetApplyLanguages() {
  if (FLoaded)
    return FLanguages;
  const QString fileName = FLanguageDir + QStringLiteral("/language.xml");
  try {
    std::vector<TOrcaLanguageID> languages = QFile::exists(fileName) ? ReadLanguageFile(fileName) : BuiltInLanguages();
    if (languages.empty())
      languages = BuiltInLanguages();
    // Set only after reading has succeeded, so a failed read leaves both members as they were.
    FLanguages = std::move(languages);
    FLoaded = true;
    return FLanguages;
  } catch (const std::exception &E) {
    const QString message = ExceptionMessage(E);
    RootLogger()->Error(message.isEmpty() ? QStringLiteral("TLanguageIDLoader.GetLanguages error.")
                                          : QStringLiteral("TLanguageIDLoader.GetLanguages ") + message);
  } catch (...) {
    RootLogger()->Error(QStringLiteral("TLanguageIDLoader.GetLanguages error."));
  }
  // Not remembered: the next call reads the file again.
  return BuiltInLanguages();
}

bool TLanguageListLoader::CheckLanguageExist(const QString &AKey) {
  const auto languages = GetApplyLanguages();
  return std::any_of(languages.begin(), languages.end(),
                     [&](const TOrcaLanguageID &AItem) { return AItem.LangKey == AKey; });
}

// The key must match exactly, including case. An unknown key raises, which is how
// LoadDefaultLanguage and ApplyLanguage learn that a language is not available.
TOrcaLanguageID TLanguageListLoader::GetLanguageID(const QString &AKey) {
  for (const TOrcaLanguageID &language : GetApplyLanguages())
    if (language.LangKey == AKey)
      return language;
  RaiseGeneralError();
}

// ---- TLanguageConfig ----

TLanguageConfig::TLanguageConfig(QString AConfigDir) : FConfigDir(std::move(AConfigDir)) { Migrate(); }

QString TLanguageConfig::PropertyFileName() const { return FConfigDir + QStringLiteral("/language.property"); }
QString TLanguageConfig::IniFileName() const { return FConfigDir + QStringLiteral("/language.ini"); }

void TLanguageConfig::Migrate() {
  try {
    // An existing property file ends the migration, so the older file cannot overwrite a newer
    // choice.
    if (QFile::exists(PropertyFileName()) || !QFile::exists(IniFileName()))
      return;
    QFile file(IniFileName());
    if (!file.open(QIODevice::ReadOnly))
      return;
    const QByteArray bytes = file.readAll();
    // Without a byte-order mark an INI file is in the system's code page.
    const bool hasMark =
        bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const QString text = hasMark ? DecodeTextWithBom(bytes, QStringConverter::Utf8) : Platform::FromAnsi(bytes);
    TOrcaLanguageID language;
    language.LangKey = ConvertLegacyKey(ReadIniValue(text, QStringLiteral("Default"), QStringLiteral("langKey")));
    language.LangDisplay = ReadIniValue(text, QStringLiteral("Default"), QStringLiteral("langDisplay"));
    // Also runs when the INI file has no key. The property file then holds an empty key, which
    // LoadDefaultLanguage treats as nothing remembered.
    SaveDefaultLanguage(language);
  } catch (...) {
    // The older setting is only a convenience.
  }
}

TOrcaLanguageID TLanguageConfig::GetDefaultLanguageID() {
  TOrcaLanguageID language;
  try {
    TProperties props;
    props.LoadFromFile(PropertyFileName());
    language.LangKey = props.GetProperty(QStringLiteral("langKey"));
    language.LangDisplay = props.GetProperty(QStringLiteral("langDisplay"));
  } catch (const std::exception &) {
    // Drops a half-read pair, so the caller gets both values or neither.
    language = TOrcaLanguageID();
  }
  return language;
}

void TLanguageConfig::SaveDefaultLanguage(const TOrcaLanguageID &ALanguage) {
  try {
    // Every start applies the language and so lands here: a file that
    // already says the same is left as it is (no write, no disk sync).
    if (QFile::exists(PropertyFileName())) {
      const TOrcaLanguageID stored = GetDefaultLanguageID();
      if (stored.LangKey == ALanguage.LangKey && stored.LangDisplay == ALanguage.LangDisplay)
        return;
    }
    TProperties props;
    props.SetProperty(QStringLiteral("langKey"), ALanguage.LangKey);
    props.SetProperty(QStringLiteral("langDisplay"), ALanguage.LangDisplay);
    // The folder has to be there before the file can be written into it.
    CreateDirectories(FConfigDir);
    props.SaveToFile(PropertyFileName());
  } catch (const std::exception &E) {
    RootLogger()->Error(QStringLiteral("TLanguageConfig.SaveDefaultLanguage") + ExceptionMessage(E));
  } catch (...) {
    RootLogger()->Error(QStringLiteral("TLanguageConfig.SaveDefaultLanguage"));
  }
}

// ---- TLanguageMessageLoader ----

TLanguageMessageLoader::TLanguageMessageLoader(QString ALanguageDir, ILanguageDefaultLocale *ADefaultLocale,
                                               IMessageLoaderErrorCallback *ACallback)
    : FLanguageDir(std::move(ALanguageDir)), FDefaultLocale(ADefaultLocale), FCallback(ACallback) {
  // LoadLanguage uses both pointers without further checks, so a null one is stopped here.
  TesselAssert(FDefaultLocale != nullptr, QStringLiteral("TLanguageMessageLoader needs the default locale"));
  TesselAssert(FCallback != nullptr, QStringLiteral("TLanguageMessageLoader needs the error callback"));
  InitLanguageResources();
}

QString TLanguageMessageLoader::GetMsgKey(TOrcaMessageID AID) const { return ::GetMsgKey(AID); }

// For example "zh-TW" gives "LANGUAGE_ZH_TW".
QString TLanguageMessageLoader::ResourceName(const QString &ALangKey) {
  // Resource names ignore case: "language_en_US" is "LANGUAGE_EN_US".
  return (QStringLiteral("language_") + QString(ALangKey).replace(QLatin1Char('-'), QLatin1Char('_'))).toUpper();
}

// Static, so it can run before any loader exists; that is why it registers the resources itself.
// The name is upper-cased just as OverrideResourceForTesting does it, or an override would not be
// found.
QByteArray TLanguageMessageLoader::ReadResource(const QString &AResourceName) {
  InitLanguageResources();
  const QString name = AResourceName.toUpper();
  const auto overridden = ResourceOverrides().constFind(name);
  if (overridden != ResourceOverrides().constEnd()) {
    if (!overridden.value())
      throw Exception(QStringLiteral("Resource ") + name + QStringLiteral(" not found"));
    return *overridden.value();
  }
  QFile file(QStringLiteral(":/languages/") + name);
  if (!file.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Resource ") + name + QStringLiteral(" not found"));
  return file.readAll();
}

void TLanguageMessageLoader::OverrideResourceForTesting(const QString &AResourceName,
                                                        std::optional<QByteArray> ABytes) {
  ResourceOverrides().insert(AResourceName.toUpper(), std::move(ABytes));
}

void TLanguageMessageLoader::ClearResourceOverridesForTesting() { ResourceOverrides().clear(); }

// Builds the full table for one language. ADefaultLanguage must be a built-in one: the nested call
// below then takes the resource branch and ends, while a default from the language folder would
// call itself again without end.
TOrcaMessageStrs TLanguageMessageLoader::LoadLanguage(const TOrcaLanguageID &ADefaultLanguage,
                                                      const TOrcaLanguageID &ALanguage) {
  const bool builtIn = FDefaultLocale->IsDefaultLanguage(ALanguage.LangKey);

  TProperties props;
  TOrcaMessageStrs substitutes;
  if (builtIn) {
    QByteArray bytes = ReadResource(ResourceName(ALanguage.LangKey));
    // QBuffer works on the byte array it is given and does not own it, so bytes has to live as
    // long as the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    props.LoadFromStream(buffer);
  } else {
    // The key comes from a file on disk: it names a file in the language
    // folder and nothing else.
    const QString key = ALanguage.LangKey;
    // With the key "de" the file is "de.property" in the language folder; a key such as "../de" or
    // "C:de" is refused before the disk is looked at.
    const bool plainName = !key.isEmpty() && !key.contains(QLatin1Char('/')) && !key.contains(QLatin1Char('\\')) &&
                           !key.contains(QLatin1Char(':')) && key != QLatin1String("..") && key != QLatin1String(".");
    const QString fileName = FLanguageDir + QLatin1Char('/') + key + QStringLiteral(".property");
    if (!plainName || !QFile::exists(fileName))
      RaiseSystemError(LanguageErrorTexts.ErrLanguageFileNotFound);
    // Gaps in the default language are reported as built-in ones, and with TLanguageManager as the
    // callback that raises, so an added language cannot load on top of an incomplete default.
    substitutes = LoadLanguage(ADefaultLanguage, ADefaultLanguage);
    props.LoadFromFile(fileName);
  }

  TOrcaMessageStrs texts;
  QString errors;
  // Goes by the program's identifiers, not by the file's contents, so surplus keys in a file are
  // ignored and one pass collects every missing key.
  for (const TOrcaMessageID id : AllOrcaMessageIDs()) {
    const QString key = GetMsgKey(id);
    QString value = props.GetProperty(key);
    if (TrimControls(value).isEmpty()) {
      // Each gap adds one line, such as "Keyword: KEY is missing", ending in CR LF.
      errors +=
          QString(LanguageErrorTexts.ErrKeywordMissing).replace(QStringLiteral("%s"), key) + QStringLiteral("\r\n");
      if (!builtIn)
        value = substitutes[id];
    }
    if (TrimControls(value) == IgnoreDataValue)
      value.clear();
    // Turns the four typed characters \r\n into a real line break. Texts taken from the
    // substitutes went through this in the nested call, so they pass unchanged.
    value.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
    texts[id] = value;
  }
  // Called once with the whole report. For a built-in language TLanguageManager raises here and
  // the table is not returned; otherwise it keeps the report and loading completes.
  if (!errors.isEmpty())
    FCallback->CallbackLoadErrorInfo(builtIn, errors);
  return texts;
}

// ---- TLanguageFactory ----

TLanguageFactory::TLanguageFactory(TLanguageFolders AFolders) : FFolders(std::move(AFolders)) {}

// Creating the config already runs the migration, so the older setting is in place before the
// first read.
std::unique_ptr<ILanguageConfig> TLanguageFactory::CreateConfig() {
  return std::make_unique<TLanguageConfig>(FFolders.ConfigDir);
}

std::unique_ptr<ILanguageListLoader> TLanguageFactory::CreateListLoader(ILanguageDefaultLocale *ADefaultLocale) {
  return std::make_unique<TLanguageListLoader>(FFolders.LanguageDir, ADefaultLocale);
}

// The loader keeps both pointers without owning them, so the objects behind them must outlive it.
std::unique_ptr<ILanguageMessageLoader> TLanguageFactory::CreateMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                                                                              IMessageLoaderErrorCallback *ACallback) {
  return std::make_unique<TLanguageMessageLoader>(FFolders.LanguageDir, ADefaultLocale, ACallback);
}
