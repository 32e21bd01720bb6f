// The texts the language machinery itself needs, which cannot come from a
// language file because they report that the files are broken.
#pragma once

#include <QString>

struct TLanguageErrorTexts {
  QString ErrLoadDefaultLanguage;
  QString ErrSwitchLanguage;
  QString ErrLoadLanguageList;
  QString ErrLanguageFileNotFound;
  QString ErrStringResourceMissing;
  QString ErrStringResourceHeader;
  QString ErrKeywordMissing; // "%s" stands for the key

  static TLanguageErrorTexts English();
  static TLanguageErrorTexts Chinese();
};

// The set in use; the language manager fills it with the English set.
extern TLanguageErrorTexts LanguageErrorTexts;
