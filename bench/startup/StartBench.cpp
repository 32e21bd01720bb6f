// start-bench --since NS [--idle SECONDS] [--preview-port N] [--steps]
// start-minimal --since NS [--blank]
//
// start-bench runs the program's own start (its units, the application
// object, the default language, the single-instance lock, the style book,
// the main window, the fonts); with --steps it also prints when each step ended;
// start-minimal, built from this file with only Qt Widgets linked, shows a
// minimal Qt Widgets window of the same size with a line of text (--blank:
// without). Both print
//
//   shown_ms=R         from --since (the launch moment, in nanoseconds of
//                      the real-time clock) to the end of the window's first
//                      frame (its first paint, children included)
//   main_ms=R          the part of it from the start of main (the rest is
//                      loading the program and its libraries)
//   idle_cpu_percent=R with --idle: the process's processor time over that
//                      many seconds, after three seconds of settling, as a
//                      share of one core
//
// then quits. --preview-port is where the main window looks for a preview.
#ifndef BRIO_START_MINIMAL
#include "UProgram.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

qint64 NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Notes the first paint of the watched window, then measures idling if
// asked, then quits.
class TWatch : public QObject {
public:
  TWatch(qint64 ASince, int AIdleSeconds) : FSince(ASince), FIdleSeconds(AIdleSeconds) {}

  bool eventFilter(QObject *AObject, QEvent *AEvent) override {
    if (AEvent->type() == QEvent::Paint && !FShown) {
      FShown = true;
      // The window is shown once its whole first frame (children included)
      // is drawn and handed over: just after this paint event's round.
      QTimer::singleShot(0, this, [this] { Shown(); });
    }
    return QObject::eventFilter(AObject, AEvent);
  }

private:
  void Shown() {
    const qint64 now = NowNs();
    std::printf("shown_ms=%.1f main_ms=%.1f\n", static_cast<double>(now - FSince) / 1e6,
                static_cast<double>(now - FMainStart) / 1e6);
    std::fflush(stdout);
    if (FIdleSeconds <= 0)
      QCoreApplication::quit();
    else
      QTimer::singleShot(3000, this, [this] { StartIdle(); });
  }

  void StartIdle() {
    FCpu = CpuSeconds();
    FWall.start();
    QTimer::singleShot(FIdleSeconds * 1000, this, [this] {
      const double cpu = CpuSeconds() - FCpu;
      const double wall = static_cast<double>(FWall.nsecsElapsed()) / 1e9;
      std::printf("idle_cpu_percent=%.3f idle_s=%.1f cpu_s=%.3f\n", cpu / wall * 100.0, wall, cpu);
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  }

public:
  qint64 MainStart() const { return FMainStart; }

private:
  qint64 FSince;
  qint64 FMainStart = NowNs(); // made first thing in main
  int FIdleSeconds;
  bool FShown = false;
  double FCpu = 0;
  QElapsedTimer FWall;
};

#ifndef BRIO_START_MINIMAL
// The program's own start, step by step; with --steps each step's moment is
// printed (milliseconds from the start of main).
int RunBrio(int argc, char *argv[], TWatch &AWatch, int APreviewPort, bool ASteps) {
  TProgramRun run;
  run.Setup.NotifyPort = 0; // a free port: a running copy keeps the real one
  if (APreviewPort > 0)
    run.Setup.PreviewPort = APreviewPort;
  if (ASteps)
    run.OnStep = [&AWatch](const char *AStep) {
      std::printf("step %-14s %.2f ms\n", AStep, static_cast<double>(NowNs() - AWatch.MainStart()) / 1e6);
    };
  run.OnWindow = [&AWatch](TForm_Main &AWindow) { AWindow.installEventFilter(&AWatch); };
  return RunProgram(argc, argv, run);
}

#else

// A window of the program's size with one line of text (any program shows
// some, and the first text costs every Qt program its font set-up); with
// --blank, an empty window, the least any Qt Widgets program can show.
int RunMinimal(int argc, char *argv[], TWatch &AWatch, bool ABlank) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(304, 404);
  if (!ABlank) {
    auto *label = new QLabel(QStringLiteral("Hello"), &window);
    label->move(20, 20);
  }
  window.installEventFilter(&AWatch);
  window.show();
  return app.exec();
}

#endif

} // namespace

int main(int argc, char *argv[]) {
  qint64 since = NowNs();
  int idle = 0;
  int previewPort = 0;
  bool steps = false;
  bool blank = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--since" && i + 1 < argc)
      since = std::stoll(argv[++i]);
    else if (arg == "--idle" && i + 1 < argc)
      idle = std::stoi(argv[++i]);
    else if (arg == "--preview-port" && i + 1 < argc)
      previewPort = std::stoi(argv[++i]);
    else if (arg == "--steps")
      steps = true;
    else if (arg == "--blank")
      blank = true;
  }
  TWatch watch(since, idle);
#ifdef BRIO_START_MINIMAL
  Q_UNUSED(previewPort);
  Q_UNUSED(steps);
  return RunMinimal(argc, argv, watch, blank);
#else
  Q_UNUSED(blank);
  return RunBrio(argc, argv, watch, previewPort, steps);
#endif
}
