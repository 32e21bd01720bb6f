#include "UProgram.h"
#include "UBrioApplication.h"

#include "Platform.h"
#include "Tessel.CurlLibrary.h"
#include "Tessel.HandOver.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.LoadGate.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"
#include "UAppOptions.h"
#include "FormLanguageStringError.h"
#include "UAxureTemplates.h"
#include "UAxureWorker.h"
#include "UCaretRest.h"
#include "ULanguageManager.h"
#include "UOrcaHints.h"
#include "UStyleBook.h"
#include "UUserProfile.h"

#include <curl/curl.h>

#include <QEvent>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>

namespace {
// Starts the derivation of the profile's key on a thread of its own, when
// there is a profile to read.
Platform::SideThread StartProfileKey() {
  QString fileName = TUserProfile::FileNameIn(QString());
  if (!QFileInfo::exists(fileName))
    return {}; // nothing remembered yet
  return Platform::SideThread(
      [fileName = std::move(fileName)](const std::stop_token &) { TSecurityOptionBase::PrepareOpen(fileName); });
}

// A one-way gate between the start's threads: closed until opened, once.
class TStartGate {
public:
  void Open() {
    {
      const std::lock_guard lock(FLock);
      FOpen = true;
    }
    FOpened.notify_all();
  }
  // False when stopped before the gate opened.
  bool Wait(const std::stop_token &AStop = {}) {
    std::unique_lock lock(FLock);
    return FOpened.wait(lock, AStop, [this] { return FOpen; });
  }

private:
  std::mutex FLock;
  std::condition_variable_any FOpened;
  bool FOpen = false;
};

// Process-wide objects, created in start-up order and freed in reverse.
struct TUnits {
  // Qt takes the first thread that touches it for its main thread: this one,
  // before any other thread starts.
  QThread *MainThread = QThread::currentThread();
  // Reading the remembered accounts needs a key whose derivation is the
  // costliest step of the start: it runs beside the rest of the start.
  Platform::SideThread ProfileKey = StartProfileKey();
  // So does the font set-up: the system's font configuration first, then,
  // once the application object exists, the style book's look-ups (which
  // fill the toolkit's font database). The interface thread meanwhile does
  // what needs no font, and waits for it before the first view.
  TStartGate AppReady;
  TStartGate FontsReady;
  Platform::SideThread Fonts{[this](const std::stop_token &AStop) {
    Platform::PrepareFonts();
    if (AppReady.Wait(AStop))
      StyleBook::PrepareFonts();
    FontsReady.Open();
  }};

  TUnits() {
    TLogger::GetInstance(); // levels, registry and log folder
    InitLanguageManager({GetConfigDir(), GetLanguageDir()});
    InstallLanguageWindows();
    // libcurl is loaded and initialised by the first request that needs it.
    InitHttpUtils(); // request group and settings
    InitHintManager();
  }
  ~TUnits() {
    FinalizeTaskPool();
    FinalizeHintManager(); // done already after the event loop; harmless again
    FinalizeHttpUtils();   // done already after the event loop; harmless again
    curl_global_cleanup(); // only if a request loaded the library
    FinalizeLanguageManager();
  }
};
// Longest a request waits for the first frame (a window shown minimised,
// or a system that never paints it, must not keep requests back for long).
constexpr int FirstFrameWait = 1000;

// Calls AProc once, just after the window's first frame is drawn.
class TFirstFrameWatch : public QObject {
public:
  TFirstFrameWatch(QWidget *AWindow, std::function<void()> AProc) : FProc(std::move(AProc)) {
    AWindow->installEventFilter(this);
  }
  bool eventFilter(QObject *AObject, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Paint && FProc) {
      AObject->removeEventFilter(this);
      // After the whole frame, not in the middle of drawing it.
      QTimer::singleShot(0, this, [this] {
        if (auto proc = std::exchange(FProc, nullptr))
          proc();
      });
    }
    return false;
  }
  ~TFirstFrameWatch() override {
    if (auto proc = std::exchange(FProc, nullptr))
      proc(); // never painted: hold nothing back any longer
  }

private:
  std::function<void()> FProc;
};

// The installer's run of the program for Axure's templates: no window, no
// single-instance lock (the user's copy may be running), only the logger.
int RunTemplateSwitch(TTemplateCommand ACommand) {
  const int result = RunTemplateCommand(ACommand, TAxureTemplates::Default(), [](const QString &ALine) {
    // Whoever called us reads the output in the system's code page.
    std::fputs(Platform::ToAnsi(ALine + QLatin1Char('\n')).constData(), stdout);
  });
  std::fflush(stdout);
  return result;
}

} // namespace

int RunProgram(int argc, char *argv[], const TProgramRun &ARun) {
  const auto step = [&ARun](const char *AStep) {
    if (ARun.OnStep)
      ARun.OnStep(AStep);
  };
  Platform::PrepareProcess();
  // Looked at before anything of the ordinary start is set going.
  if (const TTemplateCommand command = TemplateCommandOf(argc, argv); command != TTemplateCommand::None)
    return RunTemplateSwitch(command);
  TUnits units;
  step("units");
  TLogger::GetInstance()->Info(QStringLiteral("application start."));
  step("log");
  // The application object exists first: a failed load shows a window.
  TBrioApplication app(argc, argv);
  units.AppReady.Open();
  // Whichever way the start ends, the font set-up is done with the
  // application object before it goes.
  const struct TFontsDone {
    TStartGate &Gate;
    ~TFontsDone() { Gate.Wait(); }
  } fontsDone{units.FontsReady};
  THandOverReceiver handOvers; // the interface thread takes steps from the others
  step("application");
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
  // Every control takes its look by name from here on.
  StyleBook::InstallAhead();
  CaretRest::Install();
  step("style book");
  // The window's first frame goes first; the requests it starts (preview
  // poll, sign-in, update check) load the HTTP library, and the notify
  // server its module, right after it.
  LoadGate::HoldBack(FirstFrameWait);
  // The window and its pictures need no font yet (its views, which do, come
  // when it shows): they are made, and the window takes its look, while the
  // fonts are still being set up.
  TForm_Main window(ARun.Setup);
  TFirstFrameWatch firstFrame(&window, [] {
    LoadGate::Release();
    // Its four threads only wait for work: nothing needs them before the
    // window shows.
    InitTaskPool();
  });
  window.ensurePolished();
  TForm_Main::PreparePictures();
  step("window");
  units.FontsReady.Wait();
  StyleBook::InstallFonts();
  step("fonts");
  // Logout, shutdown or kill: leave the ordinary way, so that closing the
  // window and destroying it save what they save.
  Platform::InstallTerminationHandler([&window] {
    window.close();
    QCoreApplication::quit();
  });
  if (ARun.OnWindow)
    ARun.OnWindow(window);
  // Shown from inside the event loop: the first show starts the session,
  // whose views may go with deleteLater, which Qt honours only for calls
  // made while a loop runs (before it, they would stay until the end).
  QTimer::singleShot(0, &window, [&window, &step] {
    window.show();
    step("show");
  });
  const int result = app.exec();
  // Cancel the requests still running and let their threads end while the
  // application object they hand their steps to still exists.
  FinalizeHttpUtils();
  // An upload run stopped by the window's end finishes its thread after it
  // (its connections freed there): it ends before the process does.
  TAxureWorker::WaitForRuns(5000);
  // Its callout is a widget: it goes while the application object exists.
  FinalizeHintManager();
  return result;
}
