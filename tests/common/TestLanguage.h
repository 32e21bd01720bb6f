// For test suites that need the English texts in CurrentMessages: a
// language manager over fresh folders, English loaded. Header-only so only
// the test executables that link the language library use it.
#pragma once

#include "TestSupport.h"
#include "ULanguageManager.h"

#include <gtest/gtest.h>

namespace TestSupport {
inline void LoadEnglishTexts() {
  const QString root = MakeTempDir(QStringLiteral("lang"));
  InitLanguageManager({root + QStringLiteral("/config"), root + QStringLiteral("/language")});
  ASSERT_TRUE(LanguageManager()->LoadDefaultLanguage());
}
} // namespace TestSupport
