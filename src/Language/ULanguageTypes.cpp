/*
 * Holds the fixed table of built-in languages and, for each locale, the keys among them that count
 * as built in: two for Chinese, one each for English and Japanese.
 */
#include "ULanguageTypes.h"

const std::vector<TOrcaLanguageID> &BuiltInLanguages() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<TOrcaLanguageID> languages = {
      {TOrcaLangCode::zh_CN, QStringLiteral("zh-CN"), QStringLiteral("简体中文")},
      {TOrcaLangCode::zh_TW, QStringLiteral("zh-TW"), QStringLiteral("繁體中文")},
      {TOrcaLangCode::en_US, QStringLiteral("en-US"), QStringLiteral("English")},
      {TOrcaLangCode::ja_JP, QStringLiteral("ja-JP"), QStringLiteral("日本語")},
  };
  return languages;
}

QStringList DefaultLanguageKeys(TOrcaLanguageLocale ALocale) {
  switch (ALocale) {
  case TOrcaLanguageLocale::oslEnglish:
    return {QStringLiteral("en-US")};
  case TOrcaLanguageLocale::oslChinese:
    return {QStringLiteral("zh-CN"), QStringLiteral("zh-TW")};
  case TOrcaLanguageLocale::oslJapanese:
    return {QStringLiteral("ja-JP")};
  }
  return {};
}
