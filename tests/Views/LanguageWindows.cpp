// The views' tests run with the language manager's windows, as the program
// does: applying a language sends every window a LanguageChange event.
#include "FormLanguageStringError.h"

namespace {
const bool Installed = (InstallLanguageWindows(), true);
} // namespace
