// Program entry: initialise the units, log the start, make sure only one
// copy runs, then show the main window and run the event loop.
#include "From_Main.h"
#include "UBrioApplication.h"

#include "Platform.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"
#include "UAppOptions.h"
#include "UStyleBook.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"

#include <curl/curl.h>

namespace {
// Process-wide objects, created in start-up order and freed in reverse.
struct TUnits {
  TUnits() {
    TLogger::GetInstance(); // levels, registry and log folder
    InitLanguageManager({GetConfigDir(), GetLanguageDir()});
    curl_global_init(CURL_GLOBAL_DEFAULT); // before any thread exists
    InitHttpUtils();                       // request group and settings
    InitHintManager();
    InitTaskPool();
  }
  ~TUnits() {
    FinalizeTaskPool();
    FinalizeHintManager(); // done already after the event loop; harmless again
    FinalizeHttpUtils();   // done already after the event loop; harmless again
    curl_global_cleanup();
    FinalizeLanguageManager();
  }
};
} // namespace

int main(int argc, char *argv[]) {
  TUnits units;
  TLogger::GetInstance()->Info(QStringLiteral("application start."));
  // The application object exists first: a failed load shows a window.
  TBrioApplication app(argc, argv);
  StyleBook::Install(); // every control takes its look by name from here on
  if (!LanguageManager()->LoadDefaultLanguage()) {
    TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
    return 1;
  }

  Platform::SingleInstanceLock instanceLock(QStringLiteral("Orcaline_Brio_3345FD7C-C6DB-48E4-87A4-CE0914614E0E"));
  if (!instanceLock.TryAcquire())
    return 0; // another copy runs: leave silently

  TForm_Main window;
  window.show();
  const int result = app.exec();
  // Cancel the requests still running and let their threads end while the
  // application object they hand their steps to still exists.
  FinalizeHttpUtils();
  // Its callout is a widget: it goes while the application object exists.
  FinalizeHintManager();
  return result;
}
