#include "UProgram.h"
#include "UBrioApplication.h"

#include "Platform.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"
#include "UAppOptions.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "UStyleBook.h"
#include "UUserProfile.h"

#include <curl/curl.h>

#include <thread>

namespace {
// Process-wide objects, created in start-up order and freed in reverse.
struct TUnits {
  // Reading the remembered accounts needs a key whose derivation is the
  // costliest step of the start: it runs beside the rest of the start.
  std::jthread ProfileKey{[] { TSecurityOptionBase::PrepareOpen(TUserProfile::FileNameIn(QString())); }};

  TUnits() {
    TLogger::GetInstance(); // levels, registry and log folder
    InitLanguageManager({GetConfigDir(), GetLanguageDir()});
    // libcurl is loaded and initialised by the first request that needs it.
    InitHttpUtils(); // request group and settings
    InitHintManager();
    InitTaskPool();
  }
  ~TUnits() {
    FinalizeTaskPool();
    FinalizeHintManager(); // done already after the event loop; harmless again
    FinalizeHttpUtils();   // done already after the event loop; harmless again
    curl_global_cleanup(); // only if a request loaded the library
    FinalizeLanguageManager();
  }
};
} // namespace

int RunProgram(int argc, char *argv[], const TProgramRun &ARun) {
  const auto step = [&ARun](const char *AStep) {
    if (ARun.OnStep)
      ARun.OnStep(AStep);
  };
  TUnits units;
  step("units");
  TLogger::GetInstance()->Info(QStringLiteral("application start."));
  step("log");
  // The application object exists first: a failed load shows a window.
  TBrioApplication app(argc, argv);
  step("application");
  StyleBook::Install(); // every control takes its look by name from here on
  step("style book");
  if (!LanguageManager()->LoadDefaultLanguage()) {
    TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
    return 1;
  }
  step("language");

  Platform::SingleInstanceLock instanceLock(QStringLiteral("Orcaline_Brio_3345FD7C-C6DB-48E4-87A4-CE0914614E0E"));
  if (!instanceLock.TryAcquire())
    return 0; // another copy runs: leave silently
  if (!instanceLock.Error().isEmpty())
    TLogger::GetInstance()->Error(QStringLiteral("SingleInstanceLock ") + instanceLock.Error());
  step("instance lock");

  TForm_Main window(ARun.Setup);
  step("window");
  // Logout, shutdown or kill: leave the ordinary way, so that closing the
  // window and destroying it save what they save.
  Platform::InstallTerminationHandler([&window] {
    window.close();
    QCoreApplication::quit();
  });
  if (ARun.OnWindow)
    ARun.OnWindow(window);
  window.show();
  step("show");
  const int result = app.exec();
  // Cancel the requests still running and let their threads end while the
  // application object they hand their steps to still exists.
  FinalizeHttpUtils();
  // Its callout is a widget: it goes while the application object exists.
  FinalizeHintManager();
  return result;
}
