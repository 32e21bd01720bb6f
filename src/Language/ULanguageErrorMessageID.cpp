/*
 * Defines the shared LanguageErrorTexts, whose strings are empty until a set is assigned, and the
 * two functions that return a full set in English or Chinese. Both fill the struct by position, so
 * their strings must keep the order of its fields.
 */
#include "ULanguageErrorMessageID.h"

TLanguageErrorTexts LanguageErrorTexts;

TLanguageErrorTexts TLanguageErrorTexts::English() {
  return {QStringLiteral("Error loading default language."),
          QStringLiteral("Error switching language."),
          QStringLiteral("Error loading language type."),
          QStringLiteral("Language file not found."),
          QStringLiteral("String resource is missing"),
          QStringLiteral("Failed to load Orcaline string resource as the following resource is missing:"),
          QStringLiteral("Keyword: %s is missing")};
}

TLanguageErrorTexts TLanguageErrorTexts::Chinese() {
  return {
      QStringLiteral("加载默认语言出错"), QStringLiteral("Orcaline切换语言环境出错"),
      QStringLiteral("获取语言类型出错"), QStringLiteral("语言文件未找到"),
      QStringLiteral("字符串资源缺失"),   QStringLiteral("获取Orcaline所需要的字符串资源失败，以下字符串资源缺失："),
      QStringLiteral("关键字:  %s 缺失")};
}
