// auto-upload-bench --service URL --preview-port N --idle SECONDS [--on]
//
// The program's own start (the same path as main), driven the way a person
// does: signs the stand-in's demo account in through the login view, takes
// the team and project the selection page offers, and in the main view,
// with --on, switches the upload on every preview on in the settings menu;
// the preview then counts as changed (nothing was uploaded from here), is
// uploaded once by itself (or found unchanged at the service, from the
// second run on), and the success dialog is closed. After three
// seconds of settling it measures the process's processor time over
// SECONDS and prints
//
//   idle_cpu_percent=R idle_s=W cpu_s=C checks=K uploads=U
//
// (K: the watch's checks during the measurement, U: the automatic runs
// before it), then quits. The stand-in service and the preview server run
// in processes of their own, so only the program is measured. The data
// folders are the environment's: run it with a HOME of its own.
#include "DevServer.h"
#include "From_Main.h"
#include "Model.Brio.h"
#include "UAxureWatch.h"
#include "UProgram.h"
#include "UViewManager.h"
#include "View.Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class T = QWidget> T *Named(QWidget *AParent, const char *AName) {
  return AParent ? AParent->findChild<T *>(QLatin1String(AName)) : nullptr;
}

bool Visible(QWidget *AParent, const char *AName) {
  QWidget *widget = Named(AParent, AName);
  return widget && widget->isVisible();
}

void Click(QWidget *AWidget) {
  if (AWidget)
    QTest::mouseClick(AWidget, Qt::LeftButton, {}, AWidget->rect().center());
}

// Steps taken one after another, each once its condition holds; looked at
// every 20 ms from the event loop.
class TScript : public QObject {
public:
  struct TStep {
    const char *Name;
    std::function<bool()> Ready;
    std::function<void()> Act;
    int TimeoutMs = 120000;
  };

  void Add(TStep AStep) { FSteps.push_back(std::move(AStep)); }
  void Start() {
    FTimer.setInterval(20);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FClock.start();
    FTimer.start();
  }

private:
  void Tick() {
    if (FNext >= FSteps.size()) {
      FTimer.stop();
      return;
    }
    TStep &step = FSteps[FNext];
    if (step.Ready()) {
      ++FNext;
      FClock.restart();
      step.Act();
    } else if (FClock.elapsed() > step.TimeoutMs) {
      std::fprintf(stderr, "auto-upload-bench: gave up waiting for %s\n", step.Name);
      QCoreApplication::exit(1);
    }
  }

  std::vector<TStep> FSteps;
  std::size_t FNext = 0;
  QTimer FTimer;
  QElapsedTimer FClock;
};

} // namespace

int main(int argc, char *argv[]) {
  QString service;
  int previewPort = 0;
  int idleSeconds = 30;
  bool on = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--service" && i + 1 < argc)
      service = QString::fromLocal8Bit(argv[++i]);
    else if (arg == "--preview-port" && i + 1 < argc)
      previewPort = std::stoi(argv[++i]);
    else if (arg == "--idle" && i + 1 < argc)
      idleSeconds = std::stoi(argv[++i]);
    else if (arg == "--on")
      on = true;
  }
  if (service.isEmpty() || previewPort <= 0) {
    std::fprintf(stderr, "usage: auto-upload-bench --service URL --preview-port N --idle SECONDS [--on]\n");
    return 2;
  }

  TScript script;
  QPointer<TForm_Main> form;
  int uploads = 0;
  double cpu = 0;
  int checks = 0;
  QElapsedTimer wall;
  const auto idle = [] { return ViewManager() && !ViewManager()->Indicator(); };
  const auto view = [&]() -> TFrame_Main * { return form ? form->MainView() : nullptr; };

  script.Add({"the login view", [&] { return form && Visible(form, "Edt_Account") && idle(); },
              [&] {
                auto *account = Named<QLineEdit>(form, "Edt_Account");
                auto *password = Named<QLineEdit>(form, "Edt_Password");
                QTest::mouseClick(account, Qt::LeftButton);
                QTest::keyClicks(account, QString::fromUtf8(BrioDev::Demo::Email));
                QTest::mouseClick(password, Qt::LeftButton);
                QTest::keyClicks(password, QString::fromUtf8(BrioDev::Demo::Password()));
                QTest::keyClick(password, Qt::Key_Return);
              }});
  script.Add({"the selection page", [&] { return Visible(form, "Comb_Team") && Visible(form, "Btn_Start") && idle(); },
              [&] { Click(Named(form, "Btn_Start")); }});
  script.Add({"the main view with the preview", [&] { return view() && Visible(view(), "Lay_Upload") && idle(); },
              [&] {
                if (on)
                  Click(Named(view(), "Img_Setting"));
              }});
  if (on) {
    script.Add({"the settings menu", [&] { return view()->SettingPopup()->isVisible(); },
                [&] { Click(Named(view()->SettingPopup(), "Rect_AutoUpload")); }});
    // The first run uploads; a later one against the same service finds
    // the project unchanged and only says so.
    // A fresh home has no baseline until the automatic run sets one.
    script.Add({"the automatic run's end",
                [&] {
                  TPreviewChangeWatch *watch = view()->AutoUploadWatch();
                  return watch && !watch->Baseline().isEmpty() && !view()->IsUploading();
                },
                [&] {
                  ++uploads;
                  Click(Named(form, "Img_UploadSucceedClose"));
                }});
  }
  script.Add({"settling", [&] { return !Visible(form, "Lab_ViewProject"); },
              [&] {
                QTimer::singleShot(3000, [&] {
                  cpu = CpuSeconds();
                  checks = view()->AutoUploadWatch() ? view()->AutoUploadWatch()->ChecksDone() : 0;
                  wall.start();
                  QTimer::singleShot(idleSeconds * 1000, [&] {
                    const double used = CpuSeconds() - cpu;
                    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
                    TPreviewChangeWatch *watch = view()->AutoUploadWatch();
                    std::printf("idle_cpu_percent=%.3f idle_s=%.1f cpu_s=%.3f checks=%d uploads=%d\n",
                                used / seconds * 100.0, seconds, used, watch ? watch->ChecksDone() - checks : 0,
                                uploads);
                    std::fflush(stdout);
                    if (view()->IsUploading())
                      std::fprintf(stderr, "auto-upload-bench: an upload ran while idle\n");
                    form->close();
                  });
                });
              }});

  TProgramRun run;
  run.Setup.NotifyPort = 0; // a free port: a running copy keeps the real one
  run.Setup.PreviewPort = previewPort;
  run.Setup.Templates = {};
  run.OnWindow = [&](TForm_Main &AWindow) {
    BrioModel()->SetPrivateDeploymentApi(service);
    form = &AWindow;
    script.Start();
  };
  return RunProgram(argc, argv, run);
}
